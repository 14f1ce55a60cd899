// Workbook fonts (TxlsFont) and Qt fonts: a QFont with its colour becomes a workbook font and
// back, through the core's front-end font record (TFont), so that the workbook's colour mapping
// (the 15 standard font colours; others black) applies. Qt fonts have no character set: a font
// from Qt has the default one (1), and one given to Qt loses it. GUI thread.
#pragma once

#include <QColor>
#include <QFont>

#include "export/xls_formats.h"

namespace dv {

TxlsFont XlsFontFromQFont(const QFont& font, const QColor& color);
// Family, point size, bold, italic, underline (any kind) and strike-out.
QFont XlsFontToQFont(const TxlsFont& font);
// The RGB colour of the font's TxlsColor.
QColor XlsFontColor(const TxlsFont& font);

}  // namespace dv
