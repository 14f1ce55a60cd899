// One page of the wizard window as its Next and Back see it. The window keeps its pages in a list
// in their order and walks it through this interface:
//
//   Next: the current page's Leave(kNext) does the page's work (connect, compare, create the
//         script, synchronize); then the window moves to the first following page that is not
//         Skipped (none after the last page: it stays) and calls that page's Enter(kNext).
//   Back: the current page's Leave(kBack); then the window moves to the first preceding page that
//         is not Skipped and calls its Enter(kBack).
//
// Leave refuses the move by raising: the silent abort (EAbort) keeps the user on the page without
// a word, any other error is shown and keeps the user there too (a connect that fails, a declined
// question). An error raised by Enter is shown, and the move stands. Shown is called whenever the
// page has become the current one, whichever way (Next, Back, or the window setting the page), and
// when the window sets its texts anew while it is current; it brings what the page shows up to
// date and raises nothing. Skipped is asked at each move, so it follows the settings as they are
// then.
//
// Each page class of the wizard implements it; the window owns the pages. GUI thread only.
#pragma once

namespace dv {

// Which button moves the user away from or onto a page.
enum class TPageMove {
  kNext,
  kBack,
};

class TWizardPage {
 public:
  virtual ~TWizardPage();

  // Next and Back pass over the page with the settings as they are now.
  virtual bool Skipped() const { return false; }
  // The user arrived at the page by the move (after the window's own updates).
  virtual void Enter(TPageMove move);
  // The user leaves the page by the move; raises to stay.
  virtual void Leave(TPageMove move);
  // The page is the current one now (see above).
  virtual void Shown() {}
};

}  // namespace dv
