/*
 * Measures texts and font heights for workbook exports with Qt's font metrics. Both measuring
 * methods go through MetricsOf, which builds new metrics only when the font differs from the last
 * one, and the install function hands one shared measurer to the export.
 */
#include "gui/export/qt_text_measurer.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <algorithm>
#include <cmath>

#include "export/zanvo_export.h"
#include "gui/export/xls_qt_font.h"

namespace dv {

// The returned reference is good until a call with a different font replaces the metrics.
const QFontMetrics& TQtTextMeasurer::MetricsOf(const TxlsFont& font) {
  if (!font_ || !font_->IsEqual(font)) {
    metrics_.emplace(XlsFontToQFont(font));
    font_ = font;
  }
  return *metrics_;
}

int TQtTextMeasurer::TextWidth(const TxlsFont& font, std::u16string_view text) {
  return MetricsOf(font).horizontalAdvance(
      QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

TxlsFontMetrics TQtTextMeasurer::FontMetrics(const TxlsFont& font) {
  const QFontMetrics& metrics = MetricsOf(font);
  TxlsFontMetrics result;
  result.Height = metrics.ascent() + metrics.descent();
  result.Descent = metrics.descent();
  result.ExternalLeading = std::max(0, metrics.leading());
  // The part of the height above the font's em square.
  const int em = QFontInfo(XlsFontToQFont(font)).pixelSize();
  // A height of 20 over an em of 16 gives 4.
  result.InternalLeading = std::max(0, result.Height - em);
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen != nullptr && screen->logicalDotsPerInchY() > 0)
    result.VerticalResolution = static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
  return result;
}

void InstallQtTextMeasurer() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return;
  static TQtTextMeasurer measurer;
  InstallZanvoTextMeasurer(&measurer);
  // Qt's font classes need the application object, so the export must let go of the measurer when
  // that object goes.
  QObject::connect(application, &QObject::destroyed, [] { InstallZanvoTextMeasurer(nullptr); });
}

}  // namespace dv
