// The bar that closes and opens the panel below it.
#include "gui/controls/collapse_splitter.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>

namespace dv {

// Toggles a panel between no height and open_height_, with open_ as the state that Apply turns
// into arrow, tip and height. The button and the bar both go through Toggle and SetOpen; the
// constructor calls Apply directly, so the panel is opened without a call of OnChanged.
TCollapseSplitter::TCollapseSplitter(QWidget* panel, int open_height, QWidget* parent)
    : QWidget(parent), panel_(panel), open_height_(open_height) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  button_ = new QToolButton(this);
  button_->setObjectName(QStringLiteral("buCollapse"));
  button_->setFocusPolicy(Qt::TabFocus);
  // A font height of 16 gives 16 / 2 + 4 = 12: a bar 12 high, a button of 48 by 12.
  const int height = fontMetrics().height() / 2 + 4;
  button_->setFixedSize(4 * height, height);
  button_->setIconSize(QSize(height, height - 2));
  layout->addStretch(1);
  layout->addWidget(button_);
  layout->addStretch(1);
  setFixedHeight(height);
  setCursor(Qt::PointingHandCursor);
  connect(button_, &QToolButton::clicked, this, [this] { Toggle(); });
  Apply();
}

void TCollapseSplitter::SetOpen(bool open) {
  if (open == open_) return;
  open_ = open;
  Apply();
  // Called last, so the handler finds the panel already resized.
  if (OnChanged) OnChanged(open_);
}

void TCollapseSplitter::SetOpenHeight(int height) {
  open_height_ = height;
  if (open_) Apply();
}

void TCollapseSplitter::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Toggle();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void TCollapseSplitter::Apply() {
  button_->setArrowType(open_ ? Qt::DownArrow : Qt::UpArrow);
  button_->setToolTip(open_ ? tr("Hide") : tr("Show"));
  if (!panel_) return;
  if (open_) {
    panel_->setFixedHeight(open_height_);
    panel_->show();
  } else {
    // Opening fixed both limits at the open height, so both must be lowered.
    panel_->setMinimumHeight(0);
    panel_->setMaximumHeight(0);
    panel_->hide();
  }
}

}  // namespace dv
