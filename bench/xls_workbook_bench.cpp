// Writes an Excel workbook of one sheet with 65,000 rows of 10 columns (five texts, of which
// two repeat from small sets and three are new in every row, and five numbers) through the
// workbook writer, from opening the file to storing it. The goal is under one second.
//
//   xls_workbook_bench [--benchmark_repetitions=N ...]
//
// Besides the time it reports peak_rss_mb, the process's peak resident memory after the runs
// (the shared strings are the only part that grows with the rows). For the whole program's
// peak memory, run it under /usr/bin/time -v and read "Maximum resident set size":
//
//   /usr/bin/time -v build-bench/bench/xls_workbook_bench --benchmark_filter=WriteWorkbook
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "export/xls_workbook_writer.h"

namespace {

constexpr int kRows = 65000;
constexpr int kColumns = 10;

// Seven pixels per character in every font, as a simple screen font would measure.
class FixedWidthMeasurer : public dv::TxlsTextMeasurer {
 public:
  int TextWidth(const dv::TxlsFont&, std::u16string_view text) override {
    return 7 * static_cast<int>(text.size());
  }
  dv::TxlsFontMetrics FontMetrics(const dv::TxlsFont&) override { return {16, 3, 3, 0, 96}; }
};

std::u16string Number(int value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

void WriteWorkbook(benchmark::State& state) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "xls_workbook_bench.xls").string();
  const std::vector<std::u16string> cities = {u"Berlin", u"Lisboa", u"Oslo", u"Praha",
                                              u"Zürich", u"Kraków", u"Gent", u"Turku"};
  FixedWidthMeasurer measurer;
  dv::TxlsWorkbookWriter writer(measurer);
  for (auto _ : state) {
    writer.OpenWorkbookFile(path);
    writer.WriteGlobalsHead();
    dv::TxlsSheetHead head;
    head.Title = u"Rows";
    head.ColumnWidths.assign(kColumns, 10);
    head.AutoCalcColWidth = true;
    writer.WriteSheetHead(head);
    const std::uint16_t money = writer.RegisterCellFormat(dv::TxlsFormat{}, u"#,##0.00");
    for (int row = 0; row < kRows; ++row) {
      const std::u16string texts[5] = {
          u"Customer " + Number(row), cities[row % cities.size()], u"Order " + Number(row * 7 + 3),
          u"Status " + Number(row % 5), u"Note for row " + Number(row) + u" of the export"};
      for (int col = 0; col < kColumns; ++col) {
        if (col % 2 == 0) {
          const std::u16string& text = texts[col / 2];
          writer.WriteLabelSST(row, col, text, 15);
          writer.MeasureColumnWidth(15, text, col);
        } else {
          writer.WriteNumber(row, col, row * 1.25 + col, col == 3 ? money : 15);
        }
      }
    }
    writer.PatchColumnWidths();
    writer.WriteSheetTail({});
    writer.FinishGlobals();
    writer.CloseWorkbookFile(true);
  }
  state.counters["cells"] = static_cast<double>(kRows) * kColumns;
  state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
  std::filesystem::remove(path);
}
BENCHMARK(WriteWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
