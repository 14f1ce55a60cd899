// Every one-line edit box of the program shows the start of its text while it does not have the
// focus: a file name, a folder or an address longer than its box reads from its beginning (as
// "https://<your web ser..." rather than "s://<your web server>/orvproxy.php"), also in a
// greyed box. Qt leaves the cursor at the end of a text set by the program, and where the user
// left it on leaving the box, and a box scrolls to show its cursor.
//
// One object watches the whole application (an event filter of qApp) while it lives: a
// QLineEdit (also the one of an editable combo box) gets its cursor moved to the start when the
// program sets its text or moves its cursor while the box is not its window's focus, when it is
// first shown, and when the user leaves it for another control. An edit of the text (typed,
// pasted, inserted by the program) leaves the cursor where the edit put it, and a selection the
// program makes stays. Spin boxes are left as they are
// (their cursor marks the part that the arrows change). Nothing changes while the box has the
// focus, nor when it only loses it to another window or a popup (the user comes back to the
// cursor where it was).
//
//   new TLineEditStartKeeper(window);   // lives as long as the window, then stops watching
//
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QObject>

class QLineEdit;

namespace dv {

class TLineEditStartKeeper : public QObject {
  Q_OBJECT

 public:
  explicit TLineEditStartKeeper(QObject* parent = nullptr);
  ~TLineEditStartKeeper() override;

  // Whether the box is its window's focus (the control that has the keyboard, or gets it back
  // when the window is active again).
  static bool HoldsFocus(const QLineEdit& edit);
  // Moves the cursor of a box that does not hold the focus and has no selection to the start of
  // its text.
  static void ShowStart(QLineEdit& edit);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Watch(QLineEdit& edit);

  // The property that marks the boxes this watcher watches (a box may outlive its watcher, or
  // be watched by the watchers of two windows).
  QByteArray kept_property_;
};

}  // namespace dv
