// A workbook with charts opened by independent readers: xlrd reads its cells (it passes over
// the chart substreams), LibreOffice prints it with the charts' titles on the page and links
// the series to the cells they were written from.
#include <gtest/gtest.h>

#include <string>

#include "export/xls_charts.h"
#include "export/xls_workbook_writer.h"
#include "tests/export/chart_sheets.h"
#include "tests/export/fixed_width_measurer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xls_readers.h"

namespace dv {
namespace {

using test::RevenueChart;
using test::Sheet;
using test::WriteData;

constexpr std::uint16_t kDefaultXF = TxlsWorkbookWriter::kDefaultXF;

TEST(XlsChartsRealReaders, XlrdAndLibreOfficeOpenAWorkbookWithCharts) {
  test::TempDir dir;
  const std::string path = dir.File("book.xls");
  test::FixedWidthMeasurer measurer;
  TxlsWorkbookWriter w(measurer);
  TxlsChart column = RevenueChart();
  TxlsChart pie = RevenueChart();
  pie.Title = u"Units share";
  pie.Style = TxlsChartStyle::xcsPie3d;
  pie.Series[0].Title = u"Units";
  pie.Series[0].DataColumn = u"Units";
  pie.Position.AutoPosition.Placement = TxlsChartPlacement::cpRight;
  pie.AutoColor = false;
  w.OpenWorkbookFile(path);
  w.WriteGlobalsHead();
  {
    // A sheet without charts first, so the chart's sheet is the second one written.
    w.WriteSheetHead(Sheet(u"Plain", 0));
    w.WriteLabelSST(0, 0, u"plain", kDefaultXF);
    w.WriteSheetTail({});
    w.WriteSheetHead(Sheet(u"Sales", 2));
    WriteData(w, 6);
    TxlsSheetTail tail;
    tail.Charts = {column, pie};
    TxlsNote note;  // a note in the same drawing as the charts
    note.Row = 3;
    note.Col = 1;
    note.Lines = {u"best region"};
    tail.Notes = {note};
    w.WriteSheetTail(tail);
  }
  w.FinishGlobals();
  w.CloseWorkbookFile(true);

  const test::XlrdBook xlrd = test::XlrdDump(path);
  EXPECT_TRUE(xlrd.warnings.empty()) << xlrd.warnings.front();
  const test::XlrdSheet* sales = xlrd.Sheet("Sales");
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->nrows, 7);
  EXPECT_EQ(sales->ncols, 3);
  ASSERT_NE(sales->Cell(6, 0), nullptr);
  EXPECT_EQ(sales->Cell(6, 0)->value, "North 6");
  ASSERT_EQ(sales->notes.count({2, 0}), 1u);
  EXPECT_EQ(sales->notes.at({2, 0}).text, "best region");

  const std::string page = test::PdfText(test::LibreOfficeConvert(path, "pdf", dir.File("pdf")));
  EXPECT_NE(page.find("Revenue by region"), std::string::npos) << page;
  EXPECT_NE(page.find("Units share"), std::string::npos) << page;
  EXPECT_NE(page.find("North 6"), std::string::npos) << page;

  // LibreOffice's own document resolves the series to the cells of "Sales" (the second sheet
  // written, sheet definition 2): revenue and units, with the regions as categories.
  const std::string document =
      test::ReadFileBytes(test::LibreOfficeConvert(path, "fods", dir.File("fods")));
  for (const char* range :
       {"\"Sales.C2:Sales.C7\"", "\"Sales.B2:Sales.B7\"", "\"Sales.A2:Sales.A7\""}) {
    EXPECT_NE(document.find(std::string("cell-range-address=") + range), std::string::npos)
        << range;
  }
  EXPECT_EQ(document.find("Plain.A"), std::string::npos);
  EXPECT_NE(document.find("chart:class=\"chart:bar\""), std::string::npos);
  EXPECT_NE(document.find("chart:class=\"chart:circle\""), std::string::npos);
}

}  // namespace
}  // namespace dv
