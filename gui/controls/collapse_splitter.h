// A thin bar with an arrow button that closes and opens the panel below it, as a splitter that
// collapses: closed, the panel takes no height (minimum and maximum 0, hidden, so its controls
// take no focus either) and the space goes to the rest of the page; opened, the panel gets its
// open height back. A click on the button or anywhere on the bar toggles; Space or Enter on the
// focused button does too. The arrow points the way the panel goes: down while open, up while
// closed.
//
//   auto* bar = new TCollapseSplitter(panel, panel->sizeHint().height(), page);
//   layout->addWidget(bar);
//   layout->addWidget(panel);
//   bar->OnChanged = [](bool open) { ... };  // after each open or close
//
// The panel is not owned; it must outlive the bar or be its sibling. GUI thread only.
#pragma once

#include <QWidget>
#include <functional>

class QToolButton;

namespace dv {

class TCollapseSplitter : public QWidget {
  Q_OBJECT

 public:
  TCollapseSplitter(QWidget* panel, int open_height, QWidget* parent = nullptr);

  bool IsOpen() const { return open_; }
  // Closes or opens the panel (nothing when it already is so).
  void SetOpen(bool open);
  void Toggle() { SetOpen(!open_); }
  int OpenHeight() const { return open_height_; }
  // A new open height, applied at once while the panel is open.
  void SetOpenHeight(int height);

  QWidget* Panel() const { return panel_; }
  QToolButton* Button() const { return button_; }

  // After the panel was closed or opened.
  std::function<void(bool open)> OnChanged;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Apply();

  QWidget* panel_;
  QToolButton* button_;
  int open_height_;
  bool open_ = true;
};

}  // namespace dv
