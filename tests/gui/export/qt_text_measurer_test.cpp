// The desktop program measures exported texts with its own fonts: after the program's start-up
// an export with automatic column widths sizes each column to QFontMetrics' width of its widest
// text in the cell's font (plus the "I" and the rounding up to whole characters the workbook
// writer adds); a program without a GUI keeps the fixed estimate of 7 pixels a character at 10
// points. Also the font metrics behind the row heights, and workbook fonts to and from QFont.
#include "gui/export/qt_text_measurer.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QString>
#include <algorithm>
#include <string>
#include <vector>

#include "export/zanvo_export.h"
#include "gui/export/xls_qt_font.h"
#include "gui/wizard/program_setup.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xls_readers.h"

namespace dv {
namespace {

// The texts of both columns: one of wide letters, a longer one of narrow letters, and a mixed.
const std::vector<std::string> kTexts = {"WWWWWWWWWWWWWWWW", "iiiiiiiiiiiiiiiiiii",
                                         "Mixed text 1234"};

// The second column's cells are written in this font; the first in the default one.
TxlsFont SerifBold() {
  TxlsFont font;
  font.Name = u"DejaVu Serif";
  font.Size = 14;
  font.Style.Include(TxlsFontStyle::xfsBold);
  return font;
}

// Exports both columns with automatic widths and returns the two widths in characters as the
// workbook holds them.
std::vector<double> ExportedWidths(const std::string& file) {
  TzvCustomSource source;
  for (const char* name : {"a", "b"}) {
    TzvCustomColumn* column = source.Columns().Add();
    column->SetColumnName(name);
    column->SetCaption(name);
    column->SetColumnType(TZanvoColType::ectString);
  }
  source.OnGetNextRecord = [](TObject*, int rec_no, bool& eof) {
    eof = rec_no >= static_cast<int>(kTexts.size());
  };
  source.OnGetColumnValue = [](TObject*, int rec_no, TzvCustomColumn*, TVariant& value) {
    value = kTexts.at(rec_no - 1);
  };
  source.Eof = false;
  TZanvo3XLS xls;
  xls.ExportSource = TZanvoSource::esCustom;
  xls.SetCustomSource(&source);
  xls.SetAutoCalcColWidth(true);
  xls.OnGetDataParams = [](TObject*, int, int col, int, TxlsFormat& format, std::string&) {
    if (col == 1) format.Font = SerifBold();
  };
  xls.FileName = file;
  xls.Execute();
  const test::XlrdBook book = test::XlrdDump(file);
  EXPECT_TRUE(book.warnings.empty()) << book.warnings.front();
  std::vector<double> widths;
  for (int c = 0; c < 2; ++c) {
    const auto& columns = book.sheets.at(0).columns;
    widths.push_back(columns.contains(c) ? columns.at(c).width / 256.0 : -1);
  }
  return widths;
}

TEST(QtTextMeasurer, ColumnWidthsFollowTheFontsAfterStartUpAndTheEstimateWithout) {
  test::TempDir dir;
  // A program without a GUI: the estimate, 7 pixels a character at 10 points (the "0" too),
  // for each text followed by "I".
  InstallZanvoTextMeasurer(nullptr);
  const auto estimate = [](int size) {
    int widest = 0;
    for (const std::string& text : kTexts) {
      const int pixels = static_cast<int>(text.size() + 1) * 7 * size / 10;
      widest = std::max(widest, (pixels + 6) / 7);
    }
    return static_cast<double>(widest);
  };
  EXPECT_EQ(ExportedWidths(dir.File("estimate.xls")),
            (std::vector<double>{estimate(10), estimate(14)}));

  // The desktop program's start-up.
  const TDesktopProgramSetup setup;
  const std::vector<double> widths = ExportedWidths(dir.File("measured.xls"));

  QFont arial("arial");
  arial.setPointSize(10);
  QFont serif("DejaVu Serif");
  serif.setPointSize(14);
  serif.setBold(true);
  const double zero = QFontMetrics(arial).horizontalAdvance("0");
  const QFont fonts[] = {arial, serif};
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const QFontMetrics metrics(fonts[c]);
    int widest = 0;
    for (const std::string& text : kTexts)
      widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(text)));
    // At least the widest text; at most that, the "I" and less than one "0" of rounding.
    EXPECT_GE(widths[c], widest / zero);
    EXPECT_LT(widths[c], (widest + metrics.horizontalAdvance("I")) / zero + 1);
    EXPECT_NE(widths[c], estimate(c == 0 ? 10 : 14));
  }
  InstallZanvoTextMeasurer(nullptr);
}

// Row heights of a sheet with pictures come from these metrics: QFontMetrics' height, descent
// and leading, and the height above the em square as internal leading.
TEST(QtTextMeasurer, FontMetricsAreQtsForTheWorkbookFont) {
  TxlsFont plain;
  plain.Name = u"DejaVu Sans";
  plain.Size = 10;
  const TxlsFont fonts[] = {plain, SerifBold()};
  TQtTextMeasurer measurer;
  int last_height = 0;
  for (const TxlsFont& font : fonts) {
    QFont qt(QString::fromStdU16String(font.Name));
    qt.setPointSize(font.Size);
    qt.setBold(font.Style.Contains(TxlsFontStyle::xfsBold));
    const QFontMetrics expected(qt);
    const TxlsFontMetrics metrics = measurer.FontMetrics(font);
    EXPECT_EQ(metrics.Height, expected.ascent() + expected.descent());
    EXPECT_EQ(metrics.Descent, expected.descent());
    EXPECT_EQ(metrics.ExternalLeading, std::max(0, expected.leading()));
    EXPECT_EQ(metrics.InternalLeading, metrics.Height - QFontInfo(qt).pixelSize());
    EXPECT_GT(metrics.InternalLeading, 0);
    EXPECT_GT(metrics.Height, last_height);  // 14 points are taller than 10
    last_height = metrics.Height;
  }
}

// QFont with its colour to a workbook font and back: the 15 standard colours survive, others
// become black; style flags, size and name both ways.
TEST(XlsQtFont, WorkbookFontsFromAndToQFont) {
  struct Case {
    const char* name;
    QColor color;
    TxlsColor xls_color;
    bool bold, italic, underline, strike_out;
  };
  const Case cases[] = {
      {"red bold", QColor(255, 0, 0), TxlsColor::clrRed, true, false, false, false},
      {"navy italic", QColor(0, 0, 128), TxlsColor::clrDarkBlue, false, true, false, false},
      {"silver underlined", QColor(192, 192, 192), TxlsColor::clrGray25Percent, false, false, true,
       false},
      {"orange struck out", QColor(255, 102, 0), TxlsColor::clrBlack, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFont font("Courier New");
    font.setPointSize(13);
    font.setBold(c.bold);
    font.setItalic(c.italic);
    font.setUnderline(c.underline);
    font.setStrikeOut(c.strike_out);
    const TxlsFont xls = XlsFontFromQFont(font, c.color);
    EXPECT_EQ(xls.Name, u"Courier New");
    EXPECT_EQ(xls.Size, 13);
    EXPECT_EQ(xls.Color, c.xls_color);
    EXPECT_EQ(xls.Style.Contains(TxlsFontStyle::xfsBold), c.bold);
    EXPECT_EQ(xls.Style.Contains(TxlsFontStyle::xfsItalic), c.italic);
    EXPECT_EQ(xls.Style.Contains(TxlsFontStyle::xfsStrikeOut), c.strike_out);
    EXPECT_EQ(xls.Underline,
              c.underline ? TxlsFontUnderline::fulSingle : TxlsFontUnderline::fulNone);
    EXPECT_EQ(xls.Charset, 1);

    const QFont back = XlsFontToQFont(xls);
    EXPECT_EQ(back.family(), font.family());
    EXPECT_EQ(back.pointSize(), 13);
    EXPECT_EQ(back.bold(), c.bold);
    EXPECT_EQ(back.italic(), c.italic);
    EXPECT_EQ(back.underline(), c.underline);
    EXPECT_EQ(back.strikeOut(), c.strike_out);
    EXPECT_EQ(XlsFontColor(xls), c.xls_color == TxlsColor::clrBlack ? QColor(0, 0, 0) : c.color);
  }
}

}  // namespace
}  // namespace dv
