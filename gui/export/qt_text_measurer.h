// The desktop program's text measurer for workbook exports: text widths (automatic column
// widths) and font metrics (the row heights that place pictures) from QFontMetrics, for the
// font name, size, bold and italic written into the workbook, on the primary screen's
// resolution. Programs without a GUI keep the export's fixed estimate.
//
// InstallQtTextMeasurer is called once at start-up, after the application object exists; the
// measurer stays installed until that object is destroyed. The export calls it from the thread
// that writes the workbook (the GUI thread in this program).
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <optional>

#include "export/xls_text_measurer.h"

namespace dv {

class TQtTextMeasurer : public TxlsTextMeasurer {
 public:
  int TextWidth(const TxlsFont& font, std::u16string_view text) override;
  TxlsFontMetrics FontMetrics(const TxlsFont& font) override;

 private:
  // The metrics of the font measured last (a column's cells mostly share one font).
  const QFontMetrics& MetricsOf(const TxlsFont& font);

  std::optional<TxlsFont> font_;
  std::optional<QFontMetrics> metrics_;
};

// Installs one TQtTextMeasurer for every export of the program (InstallZanvoTextMeasurer) and
// removes it again when the application object is destroyed.
void InstallQtTextMeasurer();

}  // namespace dv
