// Charts written into a workbook, read back record by record: the chart's drawing shape, its OBJ
// and its chart substream inside the worksheet substream, the series' references into the cells
// written for their columns, the anchor of automatic and custom positions, SUPBOOK and
// EXTERNSHEET that count only the sheets written, unique shape ids across sheets; and the whole
// workbook opened by xlrd and printed by LibreOffice with the chart on the page.
#include "export/xls_charts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export/xls_workbook_writer.h"
#include "platform/text_conv.h"
#include "tests/export/biff_walker.h"
#include "tests/export/chart_sheets.h"
#include "tests/export/fixed_width_measurer.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::RevenueChart;
using test::Sheet;
using test::StreamRecord;
using test::StreamRecords;
using test::U16;
using test::U32;
using test::WriteData;

constexpr std::uint16_t kChartsDefaultXF = TxlsWorkbookWriter::kDefaultXF;

// Record identifiers the tests look for.
constexpr std::uint16_t kBOF = 0x0809;
constexpr std::uint16_t kEOF = 0x000A;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSupbook = 0x01AE;
constexpr std::uint16_t kExternSheet = 0x0017;
constexpr std::uint16_t kDrawingGroup = 0x00EB;
constexpr std::uint16_t kDrawing = 0x00EC;
constexpr std::uint16_t kObj = 0x005D;
constexpr std::uint16_t kBegin = 0x1033;
constexpr std::uint16_t kEnd = 0x1034;
constexpr std::uint16_t kAI = 0x1051;
constexpr std::uint16_t kSeriesText = 0x100D;
constexpr std::uint16_t kLegend = 0x1015;
constexpr std::uint16_t kObjectLink = 0x1027;
constexpr std::uint16_t kChartFormat = 0x1014;
constexpr std::uint16_t kChart3d = 0x103A;
constexpr std::uint16_t kAreaFormat = 0x100A;
constexpr std::uint16_t kWindow2 = 0x023E;

struct Written {
  test::TempDir dir;
  std::string path = dir.File("book.xls");
  std::string stream;
  std::vector<StreamRecord> records;
};

// One workbook; `sheets` writes its sheets.
void WriteBook(Written& book, const std::function<void(TxlsWorkbookWriter&)>& sheets) {
  test::FixedWidthMeasurer measurer;
  TxlsWorkbookWriter writer(measurer);
  writer.OpenWorkbookFile(book.path);
  writer.WriteGlobalsHead();
  sheets(writer);
  writer.FinishGlobals();
  writer.CloseWorkbookFile(true);
  book.stream = test::WorkbookStream(test::ReadFileBytes(book.path));
  book.records = StreamRecords(book.stream);
}

void OneChartSheet(TxlsWorkbookWriter& writer, const std::vector<TxlsChart>& charts,
                   int rows = 10) {
  writer.WriteSheetHead(Sheet(u"Sales", 0));
  WriteData(writer, rows);
  TxlsSheetTail tail;
  tail.Charts = charts;
  writer.WriteSheetTail(tail);
}

// The records of a substream starting at index `first` (a BOF) up to its own EOF, nested
// substreams included.
std::vector<StreamRecord> Substream(const std::vector<StreamRecord>& records, std::size_t first) {
  std::vector<StreamRecord> out;
  int depth = 0;
  for (std::size_t i = first; i < records.size(); ++i) {
    out.push_back(records[i]);
    if (records[i].id == kBOF) ++depth;
    if (records[i].id == kEOF && --depth == 0) break;
  }
  return out;
}

// The worksheet substreams in stream order (each with its chart substreams inside).
std::vector<std::vector<StreamRecord>> Worksheets(const std::vector<StreamRecord>& records) {
  std::vector<std::vector<StreamRecord>> sheets;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].id == kBOF && U16(records[i].data, 2) == 0x0010) {
      sheets.push_back(Substream(records, i));
      i += sheets.back().size() - 1;
    }
  }
  return sheets;
}

// The chart substreams inside a worksheet substream.
std::vector<std::vector<StreamRecord>> Charts(const std::vector<StreamRecord>& sheet) {
  std::vector<std::vector<StreamRecord>> charts;
  for (std::size_t i = 1; i < sheet.size(); ++i) {
    if (sheet[i].id == kBOF && U16(sheet[i].data, 2) == 0x0020)
      charts.push_back(Substream(sheet, i));
  }
  return charts;
}

std::vector<const StreamRecord*> OfId(const std::vector<StreamRecord>& records, std::uint16_t id) {
  std::vector<const StreamRecord*> found;
  for (const StreamRecord& record : records)
    if (record.id == id) found.push_back(&record);
  return found;
}

std::vector<std::uint16_t> Ids(const std::vector<StreamRecord>& records) {
  std::vector<std::uint16_t> ids;
  for (const StreamRecord& record : records) ids.push_back(record.id);
  return ids;
}

// An AI's reference: link type, then for a 3-D area the sheet index and zero-based bounds.
struct Reference {
  int link = -1;
  bool has_area = false;
  int sheet = -1, first_row = -1, last_row = -1, first_col = -1, last_col = -1;
  bool operator==(const Reference&) const = default;
};

Reference ReferenceOf(const StreamRecord& ai) {
  Reference ref;
  ref.link = static_cast<std::uint8_t>(ai.data[0]);
  if (U16(ai.data, 6) == 0) {
    EXPECT_EQ(ai.data.size(), 8u);
    EXPECT_EQ(ai.data[1], 1);
    return ref;
  }
  EXPECT_EQ(ai.data.size(), 19u);
  EXPECT_EQ(ai.data[1], 2);
  EXPECT_EQ(U16(ai.data, 6), 11);
  EXPECT_EQ(static_cast<std::uint8_t>(ai.data[8]), 0x3B);
  ref.has_area = true;
  ref.sheet = U16(ai.data, 9);
  ref.first_row = U16(ai.data, 11);
  ref.last_row = U16(ai.data, 13);
  ref.first_col = U16(ai.data, 15);
  ref.last_col = U16(ai.data, 17);
  return ref;
}

Reference Area(int link, int sheet, int first_row, int last_row, int first_col, int last_col) {
  return {link, true, sheet, first_row, last_row, first_col, last_col};
}
Reference NoArea(int link) {
  return {link, false, -1, -1, -1, -1, -1};
}

// The references of the chart's series, in order: values, categories per series.
std::vector<Reference> SeriesReferences(const std::vector<StreamRecord>& chart) {
  std::vector<Reference> refs;
  for (const StreamRecord* ai : OfId(chart, kAI)) {
    Reference ref = ReferenceOf(*ai);
    if (ref.link == 1 || ref.link == 2) refs.push_back(ref);
  }
  return refs;
}

// ---- The chart substream --------------------------------------------------------------------

TEST(XlsCharts, ChartSubstreamFollowsItsShapeAndObjInTheWorksheet) {
  Written book;
  TxlsChart chart = RevenueChart();
  chart.AutoColor = false;
  chart.Series[0].Color = TxlsColor::clrRed;
  WriteBook(book, [&](TxlsWorkbookWriter& w) { OneChartSheet(w, {chart}); });

  const auto sheets = Worksheets(book.records);
  ASSERT_EQ(sheets.size(), 1u);
  const std::vector<StreamRecord>& sheet = sheets[0];
  // WINDOW2 ... MSODRAWING, OBJ, chart BOF ... chart EOF, then the sheet's own EOF.
  auto drawing = std::find_if(sheet.begin(), sheet.end(),
                              [](const StreamRecord& r) { return r.id == kDrawing; });
  ASSERT_NE(drawing, sheet.end());
  ASSERT_LT(std::find_if(sheet.begin(), sheet.end(),
                         [](const StreamRecord& r) { return r.id == kWindow2; }),
            drawing);
  const StreamRecord& obj = *(drawing + 1);
  ASSERT_EQ(obj.id, kObj);
  // Common object data (sub-record 0x15 of its proper 18 bytes): chart, object id 1; then the end.
  EXPECT_EQ(obj.data.size(), 26u);
  EXPECT_EQ(U16(obj.data, 0), 0x0015);
  EXPECT_EQ(U16(obj.data, 2), 18);
  EXPECT_EQ(U16(obj.data, 4), 5);
  EXPECT_EQ(U16(obj.data, 6), 1);
  EXPECT_EQ(U32(obj.data, 22), 0u);
  ASSERT_EQ((drawing + 2)->id, kBOF);
  EXPECT_EQ(U16((drawing + 2)->data, 2), 0x0020);

  const auto charts = Charts(sheet);
  ASSERT_EQ(charts.size(), 1u);
  const std::vector<StreamRecord>& c = charts[0];
  EXPECT_EQ(sheet.back().id, kEOF);
  EXPECT_EQ(&sheet.back() - &sheet[0],
            static_cast<std::ptrdiff_t>((drawing - sheet.begin()) + 2 + c.size()))
      << "the sheet's EOF follows the chart substream at once";

  // The whole record sequence of a column chart with one series, a legend and a title.
  const std::vector<std::uint16_t> expected = {
      0x0809, 0x0014, 0x0015, 0x0083, 0x0084, 0x00A1, 0x0033, 0x1060, 0x1060, 0x1060, 0x0012,
      0x1001, 0x1002, kBegin, 0x00A0, 0x1064, 0x1032, kBegin, 0x1007, 0x100A, kEnd,
      // the series
      0x1003, kBegin, kAI, kSeriesText, kAI, kAI, kAI, 0x1006, kBegin, 0x105F, 0x1007, 0x100A, kEnd,
      0x1045, kEnd,
      // sheet properties, default texts 2 and 3
      0x1044, 0x1024, 0x1025, kBegin, 0x104F, 0x1026, kAI, kEnd, 0x1024, 0x1025, kBegin, 0x104F,
      0x1026, kAI, kEnd,
      // axes
      0x1046, 0x1041, kBegin, 0x104F, 0x101D, kBegin, 0x1020, 0x1062, 0x101E, kEnd, 0x101D, kBegin,
      0x101F, 0x101E, 0x1021, 0x1007, kEnd, 0x1035, 0x1032, kBegin, 0x1007, 0x100A, kEnd,
      // chart group, bars, legend
      0x1014, kBegin, 0x1017, 0x1015, kBegin, 0x104F, 0x1025, kBegin, 0x104F, kAI, kEnd, kEnd, kEnd,
      kEnd,
      // title
      0x1025, kBegin, 0x104F, 0x1026, kAI, kSeriesText, 0x1027, kEnd, kEnd, 0x0200, 0x1065, 0x1065,
      0x1065, 0x000A};
  EXPECT_EQ(Ids(c), expected);

  // References: values in the cells written for "Revenue", categories in those of "Region".
  EXPECT_EQ(SeriesReferences(c),
            (std::vector<Reference>{Area(1, 0, 1, 10, 2, 2), Area(2, 0, 1, 10, 0, 0)}));
  const auto texts = OfId(c, kSeriesText);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(static_cast<std::uint8_t>(texts[0]->data[2]), 7);
  EXPECT_EQ(test::Utf16At(texts[0]->data, 4, 7), u"Revenue");
  EXPECT_EQ(test::Utf16At(texts[1]->data, 4, 17), u"Revenue by region");
  // The series colour goes to its area's foreground index.
  const auto areas = OfId(c, kAreaFormat);
  ASSERT_GE(areas.size(), 2u);
  EXPECT_EQ(U16(areas[1]->data, 12), XlsColorPaletteIndex(TxlsColor::clrRed));
  // BOF type chart, DIMENSIONS of the chart as it stands.
  EXPECT_EQ(U16(c[0].data, 2), 0x0020);
  const StreamRecord& dimensions = c[c.size() - 5];
  EXPECT_EQ(dimensions.data.size(), 14u);
  EXPECT_EQ(U32(dimensions.data, 4), 13u);
}

struct ChartCase {
  const char* name;
  std::function<void(TxlsChart&)> change;
  std::function<void(const std::vector<StreamRecord>&)> check;
};

TEST(XlsCharts, StylesLegendAndTitleChangeOnlyTheirRecords) {
  auto has = [](const std::vector<StreamRecord>& c, std::uint16_t id) {
    return !OfId(c, id).empty();
  };
  auto chart_type = [](const std::vector<StreamRecord>& c) {
    // The record after the BEGIN that follows CHARTFORMAT.
    for (std::size_t i = 0; i + 2 < c.size(); ++i)
      if (c[i].id == kChartFormat) return c[i + 2];
    return StreamRecord{};
  };
  const std::vector<ChartCase> cases = {
      {"no legend: no LEGEND block, the rest unchanged",
       [](TxlsChart& chart) { chart.ShowLegend = false; },
       [&](const std::vector<StreamRecord>& c) {
         EXPECT_FALSE(has(c, kLegend));
         EXPECT_TRUE(has(c, kObjectLink));
       }},
      {"empty title: no title block", [](TxlsChart& chart) { chart.Title.clear(); },
       [&](const std::vector<StreamRecord>& c) {
         EXPECT_FALSE(has(c, kObjectLink));
         EXPECT_EQ(OfId(c, kSeriesText).size(), 1u);  // the series' only
         EXPECT_TRUE(has(c, kLegend));
       }},
      {"legend at the top",
       [](TxlsChart& chart) { chart.LegendPlacement = TxlsChartLegendPlacement::clpTop; },
       [&](const std::vector<StreamRecord>& c) {
         ASSERT_TRUE(has(c, kLegend));
         EXPECT_EQ(OfId(c, kLegend)[0]->data[16], 2);
       }},
      {"3-D pie: CHARTFORMAT flags 1, PIE, CHART3D",
       [](TxlsChart& chart) { chart.Style = TxlsChartStyle::xcsPie3d; },
       [&](const std::vector<StreamRecord>& c) {
         EXPECT_EQ(U16(OfId(c, kChartFormat)[0]->data, 16), 1);
         EXPECT_EQ(chart_type(c).id, 0x1019);
         EXPECT_EQ(U16(chart_type(c).data, 4), 1);
         ASSERT_TRUE(has(c, kChart3d));
         EXPECT_EQ(OfId(c, kChart3d)[0]->data.size(), 14u);
       }},
      {"bar: horizontal BAR, flat", [](TxlsChart& chart) { chart.Style = TxlsChartStyle::xcsBar; },
       [&](const std::vector<StreamRecord>& c) {
         EXPECT_EQ(U16(OfId(c, kChartFormat)[0]->data, 16), 0);
         EXPECT_EQ(chart_type(c).id, 0x1017);
         EXPECT_EQ(U16(chart_type(c).data, 4), 1);
         EXPECT_FALSE(has(c, kChart3d));
       }},
      {"3-D line: LINE and CHART3D",
       [](TxlsChart& chart) { chart.Style = TxlsChartStyle::xcsLine3d; },
       [&](const std::vector<StreamRecord>& c) {
         EXPECT_EQ(chart_type(c).id, 0x1018);
         EXPECT_TRUE(has(c, kChart3d));
       }},
      {"surface, radar, filled radar, area",
       [](TxlsChart& chart) { chart.Style = TxlsChartStyle::xcsRadarArea; },
       [&](const std::vector<StreamRecord>& c) { EXPECT_EQ(chart_type(c).id, 0x1040); }},
      {"automatic colours: the series' DATAFORMAT holds no line or area format",
       [](TxlsChart& chart) { chart.AutoColor = true; },
       [&](const std::vector<StreamRecord>& c) {
         // Frame, axis line, plot area: 3 line formats, 2 area formats, none of the series.
         EXPECT_EQ(OfId(c, 0x1007).size(), 3u);
         EXPECT_EQ(OfId(c, kAreaFormat).size(), 2u);
       }},
      {"a series title of 300 characters is cut to the 255 its count holds",
       [](TxlsChart& chart) { chart.Series[0].Title = std::u16string(300, u'x'); },
       [&](const std::vector<StreamRecord>& c) {
         const StreamRecord* text = OfId(c, kSeriesText)[0];
         EXPECT_EQ(static_cast<std::uint8_t>(text->data[2]), 255);
         EXPECT_EQ(text->data.size(), 4u + 510u);
       }},
  };
  for (const ChartCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    TxlsChart chart = RevenueChart();
    test_case.change(chart);
    Written book;
    WriteBook(book, [&](TxlsWorkbookWriter& w) { OneChartSheet(w, {chart}); });
    const auto sheets = Worksheets(book.records);
    ASSERT_EQ(sheets.size(), 1u);
    const auto charts = Charts(sheets[0]);
    ASSERT_EQ(charts.size(), 1u);
    // BEGIN and END pair up in every variant.
    int depth = 0;
    for (const StreamRecord& record : charts[0]) {
      if (record.id == kBegin) ++depth;
      if (record.id == kEnd) {
        ASSERT_GT(depth--, 0);
      }
    }
    EXPECT_EQ(depth, 0);
    test_case.check(charts[0]);
  }
}

// ---- References -----------------------------------------------------------------------------

TEST(XlsCharts, SeriesReferToTheCellsWrittenForTheirColumnsOrToTheirCustomRanges) {
  TxlsChart chart = RevenueChart();
  TxlsChartSeries units;
  units.DataColumn = u"Units";
  chart.Series.push_back(units);
  TxlsChartSeries custom;
  custom.DataRangeType = TxlsRangeType::rtCustom;
  custom.DataRange = {3, 4, 2, 6};  // columns C..D, rows 2..6
  chart.Series.push_back(custom);
  TxlsChartSeries unknown;
  unknown.DataColumn = u"Not exported";
  chart.Series.push_back(unknown);
  TxlsChartSeries reversed;
  reversed.DataRangeType = TxlsRangeType::rtCustom;
  reversed.DataRange = {3, 3, 9, 2};
  chart.Series.push_back(reversed);

  Written book;
  WriteBook(book, [&](TxlsWorkbookWriter& w) {
    w.WriteSheetHead(Sheet(u"Sales", 0));
    WriteData(w, 7, 2);  // columns C..E, data rows 1..7
    TxlsSheetTail tail;
    tail.Charts = {chart};
    w.WriteSheetTail(tail);
  });
  const auto charts = Charts(Worksheets(book.records)[0]);
  ASSERT_EQ(charts.size(), 1u);
  const Reference categories = Area(2, 0, 1, 7, 2, 2);
  EXPECT_EQ(SeriesReferences(charts[0]),
            (std::vector<Reference>{
                Area(1, 0, 1, 7, 4, 4), categories,  // Revenue
                Area(1, 0, 1, 7, 3, 3), categories,  // Units
                Area(1, 0, 1, 5, 2, 3), categories,  // the custom range, zero-based
                NoArea(1), categories,               // a column that wrote no cell
                NoArea(1), categories,               // a reversed range
            }));
}

TEST(XlsCharts, ColumnRangesFollowTheirColumnNamesAndStartAfreshWithEverySheet) {
  TxlsColumnList list;
  TxlsDataRange range{9, 9, 9, 9};
  list.GetColumnRange(u"Amount", range);
  EXPECT_EQ(range, (TxlsDataRange{9, 9, 9, 9})) << "a name without an entry leaves the range";
  list.Widen(u"Amount", 5, 3);
  list.Widen(u"AMOUNT", 2, 3);
  list.Widen(u"amount", 40, 4);
  list.GetColumnRange(u"Amount", range);
  EXPECT_EQ(range, (TxlsDataRange{4, 5, 3, 41}));
  EXPECT_EQ(list.Count(), 1u);

  // A chart on the second sheet whose columns that sheet did not write has no references, even
  // though the first sheet wrote them.
  Written book;
  WriteBook(book, [&](TxlsWorkbookWriter& w) {
    OneChartSheet(w, {RevenueChart()});
    w.WriteSheetHead(Sheet(u"Empty", 1));
    TxlsSheetTail tail;
    tail.Charts = {RevenueChart()};
    w.WriteSheetTail(tail);
  });
  const auto sheets = Worksheets(book.records);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(SeriesReferences(Charts(sheets[0])[0]),
            (std::vector<Reference>{Area(1, 0, 1, 10, 2, 2), Area(2, 0, 1, 10, 0, 0)}));
  EXPECT_EQ(SeriesReferences(Charts(sheets[1])[0]), (std::vector<Reference>{NoArea(1), NoArea(2)}));
}

// ---- Globals --------------------------------------------------------------------------------

TEST(XlsCharts, ExternSheetCountsOnlyTheSheetsWritten) {
  // Sheet definitions 0, 2 and 3 are written, 1 is not; the chart sits on definition 3, the
  // third sheet written.
  Written book;
  WriteBook(book, [&](TxlsWorkbookWriter& w) {
    for (auto [title, index] : {std::pair{u"First", 0}, std::pair{u"Third", 2}}) {
      w.WriteSheetHead(Sheet(title, index));
      WriteData(w, 3);
      w.WriteSheetTail({});
    }
    w.WriteSheetHead(Sheet(u"Fourth", 3));
    WriteData(w, 4);
    TxlsSheetTail tail;
    tail.Charts = {RevenueChart()};
    w.WriteSheetTail(tail);
  });
  const auto supbook = OfId(book.records, kSupbook);
  const auto extern_sheet = OfId(book.records, kExternSheet);
  ASSERT_EQ(supbook.size(), 1u);
  ASSERT_EQ(extern_sheet.size(), 1u);
  EXPECT_EQ(supbook[0]->data, std::string("\x03\x00\x01\x04", 4));
  const std::string& refs = extern_sheet[0]->data;
  ASSERT_EQ(refs.size(), 2u + 6 * 3);
  EXPECT_EQ(U16(refs, 0), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(U16(refs, 2 + 6 * i), 0) << i;
    EXPECT_EQ(U16(refs, 4 + 6 * i), i) << i;
    EXPECT_EQ(U16(refs, 6 + 6 * i), i) << i;
  }
  // The globals order: COUNTRY, SUPBOOK, EXTERNSHEET, MSODRAWINGGROUP, SST; all before the
  // globals EOF.
  std::vector<std::uint16_t> order;
  for (const StreamRecord& record : book.records) {
    if (record.id == kEOF) break;
    if (record.id == 0x008C || record.id == kSupbook || record.id == kExternSheet ||
        record.id == kDrawingGroup || record.id == 0x00FC)
      order.push_back(record.id);
  }
  EXPECT_EQ(order,
            (std::vector<std::uint16_t>{0x008C, kSupbook, kExternSheet, kDrawingGroup, 0x00FC}));
  // The chart's references use the sheet's place among the sheets written (2), not its
  // definition index (3).
  const auto sheets = Worksheets(book.records);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(SeriesReferences(Charts(sheets[2])[0]),
            (std::vector<Reference>{Area(1, 2, 1, 4, 2, 2), Area(2, 2, 1, 4, 0, 0)}));
  // And that place is the third BOUNDSHEET, the sheet named "Fourth".
  const auto bound = OfId(book.records, kBoundSheet);
  ASSERT_EQ(bound.size(), 3u);
  EXPECT_EQ(test::Utf16At(bound[2]->data, 8, 6), u"Fourth");
}

TEST(XlsCharts, WithoutChartsNoExternSheetNorDrawingGroup) {
  Written book;
  WriteBook(book, [&](TxlsWorkbookWriter& w) {
    w.WriteSheetHead(Sheet(u"Sales", 0));
    WriteData(w, 3);
    w.WriteSheetTail({});
  });
  EXPECT_TRUE(OfId(book.records, kSupbook).empty());
  EXPECT_TRUE(OfId(book.records, kExternSheet).empty());
  EXPECT_TRUE(OfId(book.records, kDrawingGroup).empty());
  EXPECT_TRUE(OfId(book.records, kDrawing).empty());
}

// ---- Drawing shapes -------------------------------------------------------------------------

// The Office drawing records inside the MSODRAWING records of a sheet, flattened: every atom and
// container header in order (containers are entered).
struct DrawingRecord {
  std::uint16_t type = 0;
  std::uint16_t instance = 0;
  std::string data;  // atoms only
};

std::vector<DrawingRecord> DrawingRecords(const std::vector<StreamRecord>& sheet) {
  std::string bytes;
  for (const StreamRecord* record : OfId(sheet, kDrawing)) bytes += record->data;
  std::vector<DrawingRecord> out;
  std::size_t at = 0;
  while (at + 8 <= bytes.size()) {
    const std::uint16_t head = U16(bytes, at);
    const std::uint16_t type = U16(bytes, at + 2);
    const std::uint32_t length = U32(bytes, at + 4);
    const bool container = (head & 0x0F) == 0x0F;
    out.push_back({type, static_cast<std::uint16_t>(head >> 4),
                   container ? "" : bytes.substr(at + 8, length)});
    at += 8 + (container ? 0 : length);
  }
  EXPECT_EQ(at, bytes.size());
  return out;
}

TEST(XlsCharts, ShapesAreAnchoredAndTheirIdsUniqueAcrossSheets) {
  TxlsChart right = RevenueChart();
  right.Position.AutoPosition.Placement = TxlsChartPlacement::cpRight;
  TxlsChart custom = RevenueChart();
  custom.Position.PositionType = TxlsChartPositionType::cptCustom;
  custom.Position.CustomPosition = {2, 6, 3, 15};
  Written book;
  WriteBook(book, [&](TxlsWorkbookWriter& w) {
    w.WriteSheetHead(Sheet(u"One", 0));
    WriteData(w, 20);                            // rows 0..20, columns 0..2
    w.WriteLabelSST(0, 3, u"note", kChartsDefaultXF);  // widens the cells to column 3
    TxlsSheetTail tail;
    tail.Charts = {RevenueChart(), right};
    w.WriteSheetTail(tail);
    w.WriteSheetHead(Sheet(u"Two", 1));
    WriteData(w, 2);
    tail.Charts = {custom};
    w.WriteSheetTail(tail);
  });
  const auto sheets = Worksheets(book.records);
  ASSERT_EQ(sheets.size(), 2u);

  struct Shape {
    std::uint32_t id;
    std::vector<int> anchor;  // first col, first row, last col, last row
  };
  auto shapes_of = [](const std::vector<StreamRecord>& sheet) {
    std::vector<Shape> shapes;
    std::vector<DrawingRecord> records = DrawingRecords(sheet);
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].type != 0xF00A || records[i].instance != 201) continue;
      Shape shape{U32(records[i].data, 0), {}};
      for (std::size_t j = i + 1; j < records.size(); ++j) {
        if (records[j].type != 0xF010) continue;
        EXPECT_EQ(records[j].data.size(), 18u);
        for (int k : {2, 6, 10, 14}) shape.anchor.push_back(U16(records[j].data, k));
        break;
      }
      shapes.push_back(shape);
    }
    return shapes;
  };
  const std::vector<Shape> one = shapes_of(sheets[0]);
  const std::vector<Shape> two = shapes_of(sheets[1]);
  ASSERT_EQ(one.size(), 2u);
  ASSERT_EQ(two.size(), 1u);
  // Below the cells (rows 0..20, columns 0..3): rows 21..31, columns 0..5.
  EXPECT_EQ(one[0].anchor, (std::vector<int>{0, 21, 5, 31}));
  // Right of them: columns 4..9, rows 0..10.
  EXPECT_EQ(one[1].anchor, (std::vector<int>{4, 0, 9, 10}));
  // X1 = 2, Y1 = 3, X2 = 6, Y2 = 15: columns 1..5, rows 2..14.
  EXPECT_EQ(two[0].anchor, (std::vector<int>{1, 2, 5, 14}));

  std::vector<std::uint32_t> ids = {one[0].id, one[1].id, two[0].id};
  // The group shapes count too.
  for (const auto& sheet : sheets) {
    for (const DrawingRecord& r : DrawingRecords(sheet))
      if (r.type == 0xF00A && r.instance == 0) ids.push_back(U32(r.data, 0));
  }
  std::vector<std::uint32_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "ids repeat";

  // Each drawing names its own id and counts its shapes; the group's drawing group agrees.
  std::vector<std::uint32_t> drawing_ids;
  for (const auto& sheet : sheets) {
    for (const DrawingRecord& r : DrawingRecords(sheet)) {
      if (r.type != 0xF008) continue;
      drawing_ids.push_back(r.instance);
      const std::uint32_t last_id = U32(r.data, 4);
      EXPECT_EQ(last_id / 1024, r.instance);
    }
  }
  EXPECT_EQ(drawing_ids, (std::vector<std::uint32_t>{1, 2}));
  const auto group = OfId(book.records, kDrawingGroup);
  ASSERT_EQ(group.size(), 1u);
  const std::string& dgg = group[0]->data;
  ASSERT_EQ(U16(dgg, 10), 0xF006);
  EXPECT_EQ(U32(dgg, 16), *std::max_element(ids.begin(), ids.end()) + 1);  // largest id + 1
  EXPECT_EQ(U32(dgg, 20), 3u);                                             // two clusters + 1
  EXPECT_EQ(U32(dgg, 24), 5u);                                             // shapes saved: 3 + 2
  EXPECT_EQ(U32(dgg, 28), 2u);                                             // drawings
  // Each object id counts from 1 within its sheet's drawing.
  const auto objs = OfId(sheets[0], kObj);
  ASSERT_EQ(objs.size(), 2u);
  EXPECT_EQ(U16(objs[0]->data, 6), 1);
  EXPECT_EQ(U16(objs[1]->data, 6), 2);
}

TEST(XlsCharts, ChartsFollowTheNotesOfTheirSheetInOneDrawing) {
  TxlsNote note;
  note.Row = 2;
  note.Col = 2;
  note.Lines = {u"checked"};
  Written book;
  WriteBook(book, [&](TxlsWorkbookWriter& w) {
    w.WriteSheetHead(Sheet(u"Sales", 0));
    WriteData(w, 5);
    TxlsSheetTail tail;
    tail.Notes = {note};
    tail.Charts = {RevenueChart(), RevenueChart()};
    w.WriteSheetTail(tail);
  });
  const auto sheets = Worksheets(book.records);
  ASSERT_EQ(sheets.size(), 1u);
  const std::vector<StreamRecord>& sheet = sheets[0];
  // OBJ: the note (type 25, id 1), then the charts (type 5, ids 2 and 3), each chart's
  // substream right after its OBJ; the NOTE record after the last chart, before the sheet's EOF.
  std::vector<std::pair<int, int>> objects;
  std::size_t last_chart_eof = 0, note_record = 0;
  for (std::size_t i = 1; i < sheet.size(); ++i) {
    if (sheet[i].id == kObj) {
      objects.emplace_back(U16(sheet[i].data, 4), U16(sheet[i].data, 6));
      if (U16(sheet[i].data, 4) == 5) {
        ASSERT_EQ(sheet[i + 1].id, kBOF);
        last_chart_eof = i + Substream(sheet, i + 1).size();
      }
    }
    if (sheet[i].id == 0x001C) note_record = i;
  }
  EXPECT_EQ(objects, (std::vector<std::pair<int, int>>{{25, 1}, {5, 2}, {5, 3}}));
  EXPECT_GT(note_record, last_chart_eof);
  EXPECT_EQ(note_record + 1, sheet.size() - 1);
  // The NOTE names its object id 1.
  EXPECT_EQ(U16(sheet[note_record].data, 6), 1);

  // One drawing, every shape id once.
  std::vector<std::uint32_t> ids;
  int drawings = 0;
  for (const DrawingRecord& r : DrawingRecords(sheet)) {
    if (r.type == 0xF00A) ids.push_back(U32(r.data, 0));
    if (r.type == 0xF008) {
      ++drawings;
      EXPECT_EQ(U32(r.data, 0), 4u);  // the group, the note, two charts
    }
  }
  EXPECT_EQ(drawings, 1);
  ASSERT_EQ(ids.size(), 4u);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(XlsCharts, AnchorsOfAutomaticAndCustomPositions) {
  TxlsBoundSheet cells;  // rows 0..20, columns 0..3
  cells.FirstRow = 0;
  cells.LastRow = 20;
  cells.FirstCol = 0;
  cells.LastCol = 3;
  TxlsBoundSheet empty;  // no cell written
  struct Case {
    const char* name;
    std::function<void(TxlsChartPosition&)> set;
    const TxlsBoundSheet* sheet;
    TxlsChartAnchor expected;  // first col, -, first row, -, last col, -, last row
  };
  auto anchor = [](int first_col, int first_row, int last_col, int last_row) {
    TxlsChartAnchor a;
    a.FirstCol = first_col;
    a.FirstRow = first_row;
    a.LastCol = last_col;
    a.LastRow = last_row;
    return a;
  };
  const std::vector<Case> cases = {
      {"bottom, defaults", [](TxlsChartPosition&) {}, &cells, anchor(0, 21, 5, 31)},
      {"bottom, moved and sized",
       [](TxlsChartPosition& p) {
         p.AutoPosition = {TxlsChartPlacement::cpBottom, 4, 2, 1, 3};
       },
       &cells, anchor(2, 22, 5, 26)},
      {"right, defaults",
       [](TxlsChartPosition& p) { p.AutoPosition.Placement = TxlsChartPlacement::cpRight; }, &cells,
       anchor(4, 0, 9, 10)},
      {"right, moved left beyond the grid's edge stays at column 0 + 1",
       [](TxlsChartPosition& p) {
         p.AutoPosition.Placement = TxlsChartPlacement::cpRight;
         p.AutoPosition.Left = -10;
         p.AutoPosition.Top = -3;
       },
       &cells, anchor(1, 0, 6, 10)},
      {"bottom of a sheet without cells: its -1 bounds count as 0", [](TxlsChartPosition&) {},
       &empty, anchor(0, 1, 5, 11)},
      {"automatic without a sheet: zeros", [](TxlsChartPosition&) {}, nullptr, anchor(0, 0, 0, 0)},
      {"custom",
       [](TxlsChartPosition& p) {
         p.PositionType = TxlsChartPositionType::cptCustom;
         p.CustomPosition = {2, 6, 3, 15};
       },
       nullptr, anchor(1, 2, 5, 14)},
      {"custom with unset corners stays inside the grid",
       [](TxlsChartPosition& p) { p.PositionType = TxlsChartPositionType::cptCustom; }, &cells,
       anchor(0, 0, 0, 0)},
      {"bottom below the last row stays on it",
       [](TxlsChartPosition& p) { p.AutoPosition.Top = 70000; }, &cells,
       anchor(0, 65535, 5, 65535)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxlsChart chart;
    c.set(chart.Position);
    EXPECT_EQ(ChartAnchor(chart, c.sheet), c.expected);
  }
}

}  // namespace
}  // namespace dv
