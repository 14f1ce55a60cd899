// A text measurer for tests: widths and heights follow from the font's size alone, so that
// column widths and row heights come out the same on every machine.
#pragma once

#include <string_view>

#include "export/xls_text_measurer.h"

namespace dv::test {

// Every character 10 pixels wide at 10 points ('.' 2 pixels), in proportion to the font's size;
// fonts 4/3 pixels per point high with a fifth of that as internal leading and descent.
class FixedWidthMeasurer : public TxlsTextMeasurer {
 public:
  int TextWidth(const TxlsFont& font, std::u16string_view text) override {
    int width = 0;
    for (char16_t c : text) width += c == u'.' ? 2 : 10;
    return width * font.Size / 10;
  }
  TxlsFontMetrics FontMetrics(const TxlsFont& font) override {
    TxlsFontMetrics metrics;
    metrics.Height = font.Size * 4 / 3;
    metrics.InternalLeading = metrics.Height / 5;
    metrics.Descent = metrics.Height / 5;
    metrics.ExternalLeading = 1;
    metrics.VerticalResolution = 96;
    return metrics;
  }
};

}  // namespace dv::test
