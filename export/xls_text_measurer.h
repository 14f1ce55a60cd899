// Text metrics for the workbook writer: the widths of texts in a font (automatic column widths)
// and a font's vertical metrics (the row heights that place pictures). The writer knows no
// fonts of its own; the front end installs a measurer over its font system, tests a fixed-width
// one. The writer calls it only from the thread that writes the workbook.
#pragma once

#include <string_view>

#include "export/xls_formats.h"

namespace dv {

// A font's vertical metrics in pixels on the screen, and the screen's pixels per inch
// vertically.
struct TxlsFontMetrics {
  int Height = 0;
  int InternalLeading = 0;
  int Descent = 0;
  int ExternalLeading = 0;
  int VerticalResolution = 96;
};

class TxlsTextMeasurer {
 public:
  virtual ~TxlsTextMeasurer() = default;
  // The width in pixels of text drawn in font on the screen.
  virtual int TextWidth(const TxlsFont& font, std::u16string_view text) = 0;
  virtual TxlsFontMetrics FontMetrics(const TxlsFont& font) = 0;
};

}  // namespace dv
