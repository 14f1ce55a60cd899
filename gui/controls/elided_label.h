// A one-line label for a note of any length (a status that names an address or a file): the
// note never makes its window wider. Its layout may give it less room than its text needs, down
// to none; then the text is shown shortened at its end ("...") and the label's tip holds the
// whole text.
//
//   auto* note = new TElidedLabel(parent);
//   note->SetNote("Source database: connecting to ...");
//
// text() is always the whole text. GUI thread only.
#pragma once

#include <QLabel>

namespace dv {

class TElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TElidedLabel(QWidget* parent = nullptr);

  // The text, and the same as the tip (shown when the text is shortened); empty clears both.
  void SetNote(const QString& text);
  // Whether the text is shown shortened at the label's present width.
  bool IsElided() const;

  // The height of one line and no width: the label takes what its layout can spare.
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace dv
