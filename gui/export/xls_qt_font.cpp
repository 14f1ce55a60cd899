/*
 * Converts fonts between the workbook's type and Qt's. A TFont record is the step between them in
 * each direction.
 */
#include "gui/export/xls_qt_font.h"

#include <QFontInfo>
#include <algorithm>
#include <cmath>

#include "platform/font.h"

namespace dv {

TxlsFont XlsFontFromQFont(const QFont& font, const QColor& color) {
  TFont record;
  record.Name = font.family().toStdU16String();
  // A font sized in pixels has no point size of its own: the one it is shown at.
  const double points = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
  // Whole points only: 10.5 becomes 11, while 0.4 rounds to 0 and is raised to 1.
  record.Size = std::max(1, static_cast<int>(std::lround(points)));
  record.Bold = font.bold();
  record.Italic = font.italic();
  record.Underline = font.underline();
  record.StrikeOut = font.strikeOut();
  // Drops the alpha byte and keeps red, green and blue.
  record.Color = color.rgb() & 0xFFFFFFu;
  TxlsFont result;
  result.Assign(record);
  return result;
}

QFont XlsFontToQFont(const TxlsFont& font) {
  TFont record;
  font.AssignTo(record);
  QFont result(QString::fromStdU16String(record.Name));
  // Qt does not accept a point size of 0 or less, hence the lower limit.
  result.setPointSize(std::max(1, record.Size));
  result.setBold(record.Bold);
  result.setItalic(record.Italic);
  result.setUnderline(record.Underline);
  result.setStrikeOut(record.StrikeOut);
  return result;
}

QColor XlsFontColor(const TxlsFont& font) {
  TFont record;
  font.AssignTo(record);
  return QColor::fromRgb(static_cast<QRgb>(record.Color));
}

}  // namespace dv
