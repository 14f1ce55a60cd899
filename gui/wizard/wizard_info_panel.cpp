// The wizard's header strip: painting of title, comment, picture and gradient.
#include "gui/wizard/wizard_info_panel.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace dv {
namespace {

// a * b / c rounded to the nearest, as the gradient's integer steps are.
int MulDiv(int a, int b, int c) {
  // A zero divisor gives -1; the callers below divide by 254 or 255 and do not meet it.
  if (c == 0) return -1;
  // Widened before multiplying, so that a large a * b does not overflow int.
  const long long product = static_cast<long long>(a) * b;
  // Division truncates towards zero, so half the divisor is added first, with the product's sign
  // for the positive divisors used here: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 * 1 / 2 gives (-7
  // - 1) / 2 = -4.
  const long long half = (product < 0) != (c < 0) ? -std::abs(c / 2) : std::abs(c / 2);
  return static_cast<int>((product + half) / c);
}

}  // namespace

TWizardInfoPanel::TWizardInfoPanel(QWidget* parent) : QWidget(parent) {
  resize(220, 60);
  QFont bold = font();
  bold.setBold(true);
  setFont(bold);
  // Taken after setFont, so the comment keeps the caption's family and size and just loses the
  // bold.
  comments_font_ = QWidget::font();
  comments_font_.setBold(false);
  // In a layout the height stays at sizeHint's 60 pixels while the width grows.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TWizardInfoPanel::SetCaption(const QString& value) {
  if (value == caption_) return;
  caption_ = value;
  update();
}

void TWizardInfoPanel::SetColor(const QColor& value) {
  if (value == color_) return;
  color_ = value;
  update();
}

void TWizardInfoPanel::SetColorStart(const QColor& value) {
  if (value == color_start_) return;
  color_start_ = value;
  update();
}

void TWizardInfoPanel::SetColorEnd(const QColor& value) {
  if (value == color_end_) return;
  color_end_ = value;
  update();
}

void TWizardInfoPanel::SetImage(const QImage& value) {
  image_ = value;
  update();
}

void TWizardInfoPanel::SetComments(const QStringList& value) {
  comments_ = value;
  update();
}

void TWizardInfoPanel::SetCommentsFont(const QFont& value) {
  if (value == comments_font_) return;
  comments_font_ = value;
  update();
}

void TWizardInfoPanel::SetPageIndex(int value) {
  // The upper bound is left to CurrentComment, so the index may be set before the comments are.
  page_index_ = value < 0 ? 0 : value;
  update();
}

QString TWizardInfoPanel::CurrentComment() const {
  if (comments_.isEmpty()) return QStringLiteral("Some comment text");
  return comments_.at(std::min(page_index_, static_cast<int>(comments_.size()) - 1));
}

std::array<QColor, 256> TWizardInfoPanel::GradientTable() const {
  const QRgb start = color_start_.rgb();
  const QRgb end = color_end_.rgb();
  std::array<QColor, 256> table;
  for (int i = 0; i < 256; ++i) {
    auto channel = [i](int from, int to) {
      // The divisor is 254, so entry 255 lies one step past the end colour: from 0 to 255 it comes
      // to 256, which the mask wraps to 0 to stay within QColor's range.
      return (from + MulDiv(i, to - from, kGradientSteps - 1)) & 0xFF;
    };
    table[i] = QColor(channel(qRed(start), qRed(end)), channel(qGreen(start), qGreen(end)),
                      channel(qBlue(start), qBlue(end)));
  }
  return table;
}

QImage TWizardInfoPanel::DrawnImage() const {
  // The null test also guards the pixel read below, which needs at least one row.
  if (image_.isNull() || image_.hasAlphaChannel()) return image_;
  QImage drawn = image_.convertToFormat(QImage::Format_ARGB32);
  // Pixels of this colour become transparent wherever they stand, inside the motif as well as
  // around it.
  const QRgb transparent = drawn.pixel(0, drawn.height() - 1);
  for (int y = 0; y < drawn.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(drawn.scanLine(y));
    for (int x = 0; x < drawn.width(); ++x)
      if (line[x] == transparent) line[x] = qRgba(0, 0, 0, 0);
  }
  return drawn;
}

void TWizardInfoPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect r = rect();
  // 1. A frame in the panel colour, then the panel colour inside it.
  painter.fillRect(r, color_);
  r.adjust(1, 1, -1, -1);
  // 2. The shadow line above the strip.
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  // 3. A band of one text line's height, centred vertically.
  painter.setFont(font());
  const int line_height = QFontMetrics(font()).height();
  QRect band = r;
  // setTop moves the upper edge alone; setHeight then places the lower one. At height 60 with
  // 16-pixel lines the top is (58 + 1 + 1 - 16) / 2 = 22.
  band.setTop((r.bottom() + 1 + r.top() - line_height) / 2);
  band.setHeight(line_height);
  // 4. The picture at the right of the band.
  if (!image_.isNull()) {
    const QImage drawn = DrawnImage();
    // QRect's right edge is inclusive, hence the + 1.
    const int left = band.right() + 1 - drawn.width();
    const int top = (band.height() - drawn.height()) / 2 + band.top();
    painter.drawImage(left, top, drawn);
  }
  // 5. The caption on one line.
  QRect text = rect().adjusted(20, 8, 0, 0);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption_);
  // 6.-7. The comment word-wrapped below, centred in the height that is left.
  text.setTop(text.top() + line_height);
  text.setLeft(text.left() + 20);
  text.setBottom(height() - 7);
  painter.setFont(comments_font_);
  const QString comment = CurrentComment();
  QRect measured =
      painter.boundingRect(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, comment);
  // Half of the free height goes above the text; a comment taller than the space gives a negative
  // shift and moves up.
  measured.translate(0, (text.bottom() - measured.bottom()) / 2);
  painter.drawText(measured, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, comment);
  // 8. The gradient strip along the bottom edge.
  const auto table = GradientTable();
  const int strip_top = height() - 6;
  const int strip_width = width();
  for (int i = 0; i <= kGradientSteps; ++i) {
    // Both edges are computed from i, so neighbouring steps meet without gaps. At width 220 step 3
    // runs from 3 to 3 and paints nothing; step 255 starts at the width itself, outside the
    // widget.
    const int x1 = MulDiv(i, strip_width, kGradientSteps);
    const int x2 = MulDiv(i + 1, strip_width, kGradientSteps);
    painter.fillRect(QRect(x1, strip_top, x2 - x1, 5), table[i]);
  }
}

}  // namespace dv
