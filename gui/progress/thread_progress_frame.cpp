// The progress frame of one worker slot.
#include "gui/progress/thread_progress_frame.h"

#include <QFrame>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace dv {

namespace {

// The bar's range when the maximum does not fit into an int.
constexpr int kScaledRange = 1 << 30;

}  // namespace

// Builds the child controls with this widget as their parent, so Qt deletes them together with the
// frame.
TThreadProgressFrame::TThreadProgressFrame(int index, QWidget* parent)
    : QWidget(parent), index_(index) {
  setObjectName(QStringLiteral("Frame%1").arg(index));
  setProperty("dvFrame", true);
  laAction = new TElidedLabel(this);
  laAction->setObjectName("laAction");
  laAction->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // With the Ignored policy the label's text width does not count in the layout, so a long action
  // text cannot widen the frame.
  laAction->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  Gauge = new QProgressBar(this);
  Gauge->setObjectName("Gauge");
  Gauge->setOrientation(Qt::Horizontal);
  Gauge->setTextVisible(false);
  Gauge->setFixedSize(kGaugeWidth, 17);
  Bevel1 = new QFrame(this);
  Bevel1->setObjectName("Bevel1");
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setFixedHeight(2);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 5, 0, 0);
  layout->setSpacing(3);
  layout->addWidget(laAction);
  layout->addWidget(Gauge);
  // The stretch takes the spare height and so keeps the separator at the bottom edge.
  layout->addStretch();
  layout->addWidget(Bevel1);
  setFixedHeight(kDesignHeight);
  resize(kDesignWidth, kDesignHeight);
  // Shows the initial maximum of 100 and position of 0.
  UpdateGauge();
}

QString TThreadProgressFrame::Action() const {
  return laAction->text();
}

void TThreadProgressFrame::SetAction(const QString& text) {
  laAction->setText(text);
}

void TThreadProgressFrame::SetMax(std::int64_t value) {
  max_ = value;
  UpdateGauge();
}

void TThreadProgressFrame::SetPosition(std::int64_t value) {
  position_ = value;
  UpdateGauge();
}

void TThreadProgressFrame::UpdateGauge() {
  // QProgressBar takes a range of 0..0 as busy, so an empty bar is 0 in a range of 0..1.
  int range = 1;
  int shown = 0;
  if (max_ > 0) {
    // std::clamp needs its lower bound not above its upper one, which the check for a positive
    // maximum guarantees.
    const std::int64_t clipped = std::clamp<std::int64_t>(position_, 0, max_);
    if (max_ <= std::numeric_limits<int>::max()) {
      range = static_cast<int>(max_);
      shown = static_cast<int>(clipped);
    } else {
      range = kScaledRange;
      // The product can reach about 2^93, hence the 128-bit step. Maximum 4000000000 and position
      // 1000000000 give 2^30 / 4 = 268435456.
      shown = static_cast<int>(static_cast<unsigned __int128>(clipped) * kScaledRange /
                               static_cast<unsigned __int128>(max_));
    }
  }
  // The range goes first because QProgressBar ignores a value outside its current range.
  if (Gauge->maximum() != range) Gauge->setRange(0, range);
  Gauge->setValue(shown);
}

}  // namespace dv
