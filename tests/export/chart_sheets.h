// Test sheets for the chart tests: a caption row and data rows of three named columns, written
// with their column ranges as the row writer records them, and a column chart over them.
#pragma once

#include <string>
#include <vector>

#include "export/xls_charts.h"
#include "export/xls_workbook_writer.h"
#include "platform/text_conv.h"

namespace dv::test {

// The columns the test sheets export: a caption row, then `rows` data rows.
inline const std::vector<std::u16string> kColumns = {u"Region", u"Units", u"Revenue"};

inline TxlsSheetHead Sheet(const std::u16string& title, int index) {
  TxlsSheetHead head;
  head.Index = index;
  head.Title = title;
  return head;
}

// Writes the caption row and `rows` data rows into columns start_col.., widening the column
// ranges for every data cell as the row writer does.
inline void WriteData(TxlsWorkbookWriter& writer, int rows, std::uint16_t start_col = 0) {
  for (std::size_t c = 0; c < kColumns.size(); ++c)
    writer.WriteLabelSST(0, start_col + c, kColumns[c], TxlsWorkbookWriter::kDefaultXF);
  for (int r = 1; r <= rows; ++r) {
    writer.WriteLabelSST(r, start_col, u"North " + Utf8ToUtf16(std::to_string(r)),
                         TxlsWorkbookWriter::kDefaultXF);
    writer.WriteNumber(r, start_col + 1, r * 3, TxlsWorkbookWriter::kDefaultXF);
    writer.WriteNumber(r, start_col + 2, r * 100.5, TxlsWorkbookWriter::kDefaultXF);
    for (std::size_t c = 0; c < kColumns.size(); ++c)
      writer.ColumnRanges().Widen(kColumns[c], r, start_col + c);
  }
}

inline TxlsChart RevenueChart() {
  TxlsChart chart;
  chart.Title = u"Revenue by region";
  chart.CategoryLabelsColumn = u"region";  // names compare ignoring case
  TxlsChartSeries series;
  series.Title = u"Revenue";
  series.DataColumn = u"REVENUE";
  chart.Series.push_back(series);
  return chart;
}

}  // namespace dv::test
