// One worker slot of the progress dialog: a one-line action text over a horizontal gauge, with a
// separator line along the bottom. The dialog stacks one frame per worker and names them
// "Frame0", "Frame1", ... from the top.
//
// The gauge keeps its maximum and position as 64-bit values (row counts of large tables): what
// GetMax and GetPosition return is exactly what was set. The bar itself shows the position
// clipped to 0..maximum, scaled into the int range of QProgressBar when the maximum exceeds it;
// a maximum of 0 or less shows an empty bar (never Qt's busy animation).
//
// GUI thread only; worker threads reach a frame through the dialog's Post* calls.
#pragma once

#include <QWidget>
#include <cstdint>

#include "gui/controls/elided_label.h"

class QFrame;
class QProgressBar;

namespace dv {

class TThreadProgressFrame : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDesignWidth = 329;
  static constexpr int kDesignHeight = 47;
  static constexpr int kGaugeWidth = 313;

  // Index: the worker slot (the dialog's frame index); it names the frame "Frame<index>".
  TThreadProgressFrame(int index, QWidget* parent);

  int Index() const { return index_; }

  // The action text (the label's text), empty after creation.
  QString Action() const;
  void SetAction(const QString& text);
  std::int64_t GetMax() const { return max_; }
  void SetMax(std::int64_t value);
  std::int64_t GetPosition() const { return position_; }
  void SetPosition(std::int64_t value);

  // Shows its text shortened at its end when the frame is too narrow for it; text() stays the
  // whole text.
  TElidedLabel* laAction;
  QProgressBar* Gauge;
  QFrame* Bevel1;

 private:
  // Puts max_ and position_ onto the bar.
  void UpdateGauge();

  int index_;
  std::int64_t max_ = 100;
  std::int64_t position_ = 0;
};

}  // namespace dv
