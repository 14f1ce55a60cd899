// A one-line label that shortens its text to its width.
#include "gui/controls/elided_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace dv {

// Draws the text shortened to the present width at each paint and leaves the stored text whole, so
// a resize needs no other work.
TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

void TElidedLabel::SetNote(const QString& text) {
  setText(text);
  setToolTip(text);
}

bool TElidedLabel::IsElided() const {
  return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QSize TElidedLabel::minimumSizeHint() const {
  // The base class's width would keep the layout from making the label narrower than its text.
  return {0, QLabel::minimumSizeHint().height()};
}

void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect();
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
  // visualAlignment swaps left and right in a right-to-left layout.
  style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()),
                        palette(), isEnabled(), shown, foregroundRole());
}

}  // namespace dv
