/*
 * Writes Excel charts into a worksheet: the drawing shape that places each one, its OBJ record and
 * the chart substream with its series and axes. ChartDrawingObjects packs this into two callbacks
 * per chart, one building the shape and one writing the records, which the sheet drawing calls
 * later with the numbers it assigns. Series refer to cells through the reference table written by
 * SaveChartReferences, so the sheet index used here must match that table. Ranges given by column
 * name come from TxlsColumnList, which has to be filled through Widen before the chart records are
 * written.
 */
#include "export/xls_charts.h"

#include <algorithm>
#include <cstring>

#include "export/biff_records.h"
#include "export/xls_workbook_writer.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// Chart record identifiers.
constexpr std::uint16_t kHeader = 0x0014;
constexpr std::uint16_t kFooter = 0x0015;
constexpr std::uint16_t kHCenter = 0x0083;
constexpr std::uint16_t kVCenter = 0x0084;
constexpr std::uint16_t kSetup = 0x00A1;
constexpr std::uint16_t kPrintSize = 0x0033;
constexpr std::uint16_t kFbi = 0x1060;
constexpr std::uint16_t kProtect = 0x0012;
constexpr std::uint16_t kUnits = 0x1001;
constexpr std::uint16_t kChart = 0x1002;
// Begin and End records carry no data. They enclose the records that belong to the record just
// before them, so each Begin needs its End at the same level.
constexpr std::uint16_t kBegin = 0x1033;
constexpr std::uint16_t kEnd = 0x1034;
constexpr std::uint16_t kScl = 0x00A0;
constexpr std::uint16_t kPlotGrowth = 0x1064;
constexpr std::uint16_t kFrame = 0x1032;
constexpr std::uint16_t kLineFormat = 0x1007;
constexpr std::uint16_t kAreaFormat = 0x100A;
constexpr std::uint16_t kSeries = 0x1003;
constexpr std::uint16_t kAI = 0x1051;
constexpr std::uint16_t kSeriesText = 0x100D;
constexpr std::uint16_t kDataFormat = 0x1006;
constexpr std::uint16_t kDataFormat3d = 0x105F;
constexpr std::uint16_t kSerToCrt = 0x1045;
constexpr std::uint16_t kShtProps = 0x1044;
constexpr std::uint16_t kDefaultText = 0x1024;
constexpr std::uint16_t kText = 0x1025;
constexpr std::uint16_t kPos = 0x104F;
constexpr std::uint16_t kFontX = 0x1026;
constexpr std::uint16_t kAxesUsed = 0x1046;
constexpr std::uint16_t kAxisParent = 0x1041;
constexpr std::uint16_t kAxis = 0x101D;
constexpr std::uint16_t kCatSerRange = 0x1020;
constexpr std::uint16_t kAxcExt = 0x1062;
constexpr std::uint16_t kTick = 0x101E;
constexpr std::uint16_t kValueRange = 0x101F;
constexpr std::uint16_t kAxisLineFormat = 0x1021;
constexpr std::uint16_t kPlotArea = 0x1035;
constexpr std::uint16_t kChartFormat = 0x1014;
constexpr std::uint16_t kBar = 0x1017;
constexpr std::uint16_t kLine = 0x1018;
constexpr std::uint16_t kPie = 0x1019;
constexpr std::uint16_t kArea = 0x101A;
constexpr std::uint16_t kSurface = 0x103F;
constexpr std::uint16_t kRadar = 0x103E;
constexpr std::uint16_t kRadarArea = 0x1040;
constexpr std::uint16_t kChart3d = 0x103A;
constexpr std::uint16_t kLegend = 0x1015;
constexpr std::uint16_t kObjectLink = 0x1027;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kSIIndex = 0x1065;

// AI link types.
constexpr std::uint8_t kLinkTitle = 0;
constexpr std::uint8_t kLinkValues = 1;
constexpr std::uint8_t kLinkCategories = 2;
constexpr std::uint8_t kLinkBubbleSizes = 3;

constexpr std::uint16_t kChartShapeType = 201;

// Titles and series texts keep their count in one byte.
constexpr std::size_t kMaxChartText = 255;
// The last zero-based row and column of a BIFF8 sheet, which has 65536 rows and 256 columns.
// ChartAnchor clamps to them.
constexpr std::int64_t kLastRow = 65535;
constexpr std::int64_t kLastCol = 255;

// A record's data, built field by field.
class TRecordData {
 public:
  // Each appender returns the object itself, so a record can be written as one chain in file
  // order. The temporary at the head of a chain lives until the surrounding Write call has
  // finished.
  TRecordData& U8(std::uint8_t value) {
    AppendBiffU8(data_, value);
    return *this;
  }
  TRecordData& U16(std::uint16_t value) {
    AppendBiffU16(data_, value);
    return *this;
  }
  TRecordData& U32(std::uint32_t value) {
    AppendBiffU32(data_, value);
    return *this;
  }
  TRecordData& F64(double value) {
    // PutBiffDouble stores into existing memory, so the eight bytes are made here first and then
    // appended.
    std::uint8_t bytes[8];
    PutBiffDouble(bytes, value);
    data_.insert(data_.end(), bytes, bytes + 8);
    return *this;
  }
  TRecordData& Zeros(std::size_t count) {
    data_.insert(data_.end(), count, 0);
    return *this;
  }
  // Adds the code units alone; a count or option byte has to be appended before it by the caller,
  // as WriteSeriesText does.
  TRecordData& Utf16(std::u16string_view text) {
    AppendBiffUtf16(data_, text);
    return *this;
  }
  TRecordData& Bytes(const std::vector<std::uint8_t>& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const std::vector<std::uint8_t>& Data() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
};

// Passes one record to the workbook writer: ask for a buffer of the exact size, fill it, then
// write that many bytes under the identifier. The buffer has to be requested anew for each record.
void Write(TxlsWorkbookWriter& writer, std::uint16_t id, const TRecordData& record) {
  const std::vector<std::uint8_t>& data = record.Data();
  std::span<std::uint8_t> buffer = writer.RecordBuffer(data.size());
  // An empty vector may have a null data pointer, which memcpy must not be given even for a size
  // of 0.
  if (!data.empty()) std::memcpy(buffer.data(), data.data(), data.size());
  writer.WriteRecord(id, data.size());
}

void WriteEmpty(TxlsWorkbookWriter& writer, std::uint16_t id) {
  writer.RecordBuffer(0);
  writer.WriteRecord(id, 0);
}

// At most max_length code units, never ending between the halves of a surrogate pair.
std::u16string_view CutText(std::u16string_view text, std::size_t max_length) {
  if (text.size() <= max_length) return text;
  std::size_t length = max_length;
  // With a limit of 255 and a pair at units 254 and 255, the last unit kept would be the first
  // half, so the cut moves back to 254 units. The result is a view into the caller's text, not a
  // copy.
  if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  return text.substr(0, length);
}

// The colour is given twice, as an RGB value and as a palette index, and callers have to supply
// both. The data is always 12 bytes.
void WriteLineFormat(TxlsWorkbookWriter& writer, std::uint32_t color, std::uint16_t pattern,
                     std::uint16_t weight, std::uint16_t flags, std::uint16_t color_index) {
  Write(writer, kLineFormat,
        TRecordData().U32(color).U16(pattern).U16(weight).U16(flags).U16(color_index));
}

// Foreground and background follow the same scheme as the line format: both RGB values first, both
// palette indexes at the end, 16 bytes in all.
void WriteAreaFormat(TxlsWorkbookWriter& writer, std::uint32_t foreground, std::uint32_t background,
                     std::uint16_t pattern, std::uint16_t flags, std::uint16_t foreground_index,
                     std::uint16_t background_index) {
  Write(writer, kAreaFormat,
        TRecordData()
            .U32(foreground)
            .U32(background)
            .U16(pattern)
            .U16(flags)
            .U16(foreground_index)
            .U16(background_index));
}

// The two modes say how the coordinates are to be read, so the same numbers mean different places
// under different modes.
void WritePos(TxlsWorkbookWriter& writer, std::uint16_t top_left_mode,
              std::uint16_t bottom_right_mode, std::uint32_t x1, std::uint32_t y1, std::uint32_t x2,
              std::uint32_t y2) {
  Write(writer, kPos,
        TRecordData().U16(top_left_mode).U16(bottom_right_mode).U32(x1).U32(y1).U32(x2).U32(y2));
}

// The same 32 bytes serve the default texts, the legend and the chart title. What the text is and
// where it stands comes from the Begin group that each caller writes directly after it.
void WriteText(TxlsWorkbookWriter& writer) {
  Write(writer, kText,
        TRecordData()
            .U8(2)   // horizontal alignment
            .U8(2)   // vertical alignment
            .U16(1)  // background mode
            .U32(0)  // colour
            .U32(1643)
            .U32(82)
            .U32(714)
            .U32(397)
            .U16(0x0081)
            .U16(77)  // colour index
            .U16(0x3D20)
            .U16(0));  // rotation
}

// Both axes use this one record, so a change here alters the category and the value axis alike.
void WriteTick(TxlsWorkbookWriter& writer) {
  Write(writer, kTick,
        TRecordData()
            .U8(2)  // major
            .U8(0)  // minor
            .U8(3)  // label position
            .U8(1)  // background mode
            .U32(0)
            .Zeros(16)
            .U16(0x0023)
            .U16(77)
            .U16(0));
}

// AI without a formula.
void WriteNoReference(TxlsWorkbookWriter& writer, std::uint8_t link_type) {
  // The last word is the formula length. Zero there means that no formula bytes follow, and the
  // record ends after 8 bytes.
  Write(writer, kAI, TRecordData().U8(link_type).U8(1).U16(0).U16(0).U16(0));
}

// AI with a 3-D area over range (one-based) of the sheet at extern_sheet_index; without a
// formula when the range is not valid.
void WriteReference(TxlsWorkbookWriter& writer, std::uint8_t link_type,
                    std::uint16_t extern_sheet_index, const TxlsDataRange& range) {
  // An invalid range still yields an AI record, so the series keeps its full set of links whatever
  // ranges the caller configured.
  if (!range.IsValid()) {
    WriteNoReference(writer, link_type);
    return;
  }
  // The word 11 is the length of the formula after it: 1 byte for the token, 2 for the sheet
  // reference and 8 for the four bounds. Bounds are stored from zero and rows come before columns,
  // so rows 2 to 11 of column 3 are written as 1, 10, 2, 2.
  Write(writer, kAI,
        TRecordData()
            .U8(link_type)
            .U8(2)   // a reference in a worksheet
            .U16(0)  // option flags
            .U16(0)  // number format
            .U16(11)
            .U8(0x3B)  // 3-D area
            .U16(extern_sheet_index)
            .U16(static_cast<std::uint16_t>(range.Row1 - 1))
            .U16(static_cast<std::uint16_t>(range.Row2 - 1))
            .U16(static_cast<std::uint16_t>(range.Col1 - 1))
            .U16(static_cast<std::uint16_t>(range.Col2 - 1)));
}

void WriteSeriesText(TxlsWorkbookWriter& writer, std::u16string_view title) {
  // The count below is one byte and counts UTF-16 units, so the text is cut before the cast. The
  // option byte is always 1, also for plain Latin text, because the characters are always written
  // as UTF-16.
  title = CutText(title, kMaxChartText);
  Write(writer, kSeriesText,
        TRecordData().U16(0).U8(static_cast<std::uint8_t>(title.size())).U8(1).Utf16(title));
}

// Styles listed here get an additional kChart3d record in WriteChart. A new 3-D style that is not
// added falls into the default and is written as a flat chart.
bool Is3d(TxlsChartStyle style) {
  switch (style) {
    case TxlsChartStyle::xcsColumn3d:
    case TxlsChartStyle::xcsBar3d:
    case TxlsChartStyle::xcsLine3d:
    case TxlsChartStyle::xcsPie3d:
    case TxlsChartStyle::xcsArea3d:
    case TxlsChartStyle::xcsSurface3d:
      return true;
    default:
      return false;
  }
}

bool IsPie(TxlsChartStyle style) {
  return style == TxlsChartStyle::xcsPie || style == TxlsChartStyle::xcsPie3d;
}

// Writes the one record that names the chart type. Flat and 3-D variants share it, since the depth
// comes from the kChart3d record that WriteChart adds afterwards. There is no default branch, so a
// new style needs its own case or its chart gets no type record.
void WriteChartType(TxlsWorkbookWriter& writer, TxlsChartStyle style) {
  switch (style) {
    case TxlsChartStyle::xcsColumn:
    case TxlsChartStyle::xcsColumn3d:
      // Columns and bars are the same record type; only the last word tells vertical from
      // horizontal.
      Write(writer, kBar, TRecordData().U16(0).U16(150).U16(0));
      break;
    case TxlsChartStyle::xcsBar:
    case TxlsChartStyle::xcsBar3d:
      Write(writer, kBar, TRecordData().U16(0).U16(150).U16(1));  // horizontal bars
      break;
    case TxlsChartStyle::xcsLine:
    case TxlsChartStyle::xcsLineMark:
    case TxlsChartStyle::xcsLine3d:
      writer.WriteWordRecord(kLine, 0);
      break;
    case TxlsChartStyle::xcsPie:
    case TxlsChartStyle::xcsPie3d:
      Write(writer, kPie, TRecordData().U16(0).U16(0).U16(1));
      break;
    case TxlsChartStyle::xcsArea:
    case TxlsChartStyle::xcsArea3d:
      writer.WriteWordRecord(kArea, 0);
      break;
    case TxlsChartStyle::xcsSurface:
    case TxlsChartStyle::xcsSurface3d:
      writer.WriteWordRecord(kSurface, 0);
      break;
    case TxlsChartStyle::xcsRadar:
      writer.WriteWordRecord(kRadar, 0);
      break;
    case TxlsChartStyle::xcsRadarArea:
      writer.WriteWordRecord(kRadarArea, 0);
      break;
  }
}

// Writes one series as a Series record and its group: title, values, categories and bubble sizes
// as AI records in that order, then the formatting. The index numbers the series within the chart.
void WriteSeries(TxlsWorkbookWriter& writer, std::uint16_t extern_sheet_index,
                 const TxlsChart& chart, const TxlsChartSeries& series, std::uint16_t index,
                 const TxlsColumnList& columns) {
  Write(writer, kSeries,
        TRecordData()
            .U16(1)    // category type: numbers
            .U16(1)    // value type: numbers
            .U16(13)   // category count
            .U16(13)   // value count
            .U16(1)    // bubble type
            .U16(0));  // bubble count
  WriteEmpty(writer, kBegin);
  WriteNoReference(writer, kLinkTitle);
  // The title is stored as literal text right after its AI record, which therefore holds no
  // formula. An empty title leaves the text record out.
  if (!series.Title.empty()) WriteSeriesText(writer, series.Title);

  TxlsDataRange values = series.DataRange;
  if (series.DataRangeType == TxlsRangeType::rtColumn) {
    // GetColumnRange leaves the range alone when the name is unknown. Resetting it first keeps the
    // series' own DataRange from being used in place of a column that does not exist.
    values = {};
    columns.GetColumnRange(series.DataColumn, values);
  }
  WriteReference(writer, kLinkValues, extern_sheet_index, values);

  // The category labels belong to the chart, so every series repeats the same reference. The
  // column name is resolved as for the values, including the reset.
  TxlsDataRange categories = chart.CategoryLabels;
  if (chart.CategoryLabelsType == TxlsRangeType::rtColumn) {
    categories = {};
    columns.GetColumnRange(chart.CategoryLabelsColumn, categories);
  }
  WriteReference(writer, kLinkCategories, extern_sheet_index, categories);
  WriteNoReference(writer, kLinkBubbleSizes);

  Write(writer, kDataFormat, TRecordData().U16(0xFFFF).U16(index).U16(index).U16(0));
  WriteEmpty(writer, kBegin);
  writer.WriteWordRecord(kDataFormat3d, 0);
  // With automatic colours both records are left out and the choice stays with the application
  // showing the chart. Otherwise the series colour enters as the foreground palette index, while
  // the RGB fields hold fixed greys.
  if (!chart.AutoColor) {
    WriteLineFormat(writer, 0, 0, 0, 0, 8);
    WriteAreaFormat(writer, 0xA0A0A0, 0x909090, 1, 0, XlsColorPaletteIndex(series.Color), 8);
  }
  WriteEmpty(writer, kEnd);
  writer.WriteWordRecord(kSerToCrt, 0);
  WriteEmpty(writer, kEnd);
}

}  // namespace

// ---- Column ranges ------------------------------------------------------------------------------

void TxlsColumnList::Widen(std::u16string_view name, std::int64_t row, std::int64_t col) {
  // Grows the rectangle of cells known for a column so that it includes one more cell, with row
  // and col counted from zero. Names are compared with SameText here and in Find, so both agree on
  // what is the same column.
  auto it = std::find_if(columns_.begin(), columns_.end(), [&](const TxlsColumn& column) {
    return SameText(std::u16string_view(column.Name), name);
  });
  if (it == columns_.end()) {
    columns_.push_back({});
    columns_.back().Name = name;
    // Adding an element may move the vector's storage, so the iterator is taken again before it is
    // used.
    it = columns_.end() - 1;
  }
  TxlsColumn* column = &*it;
  const auto r = static_cast<std::int32_t>(row);
  const auto c = static_cast<std::int32_t>(col);
  // A negative bound means not set yet and takes the cell's value directly; a set bound only moves
  // outwards. Cells at rows 3 and 7 of column 2 give rows 3 to 7 and columns 2 to 2.
  if (column->FirstRow < 0 || r < column->FirstRow) column->FirstRow = r;
  if (column->LastRow < 0 || r > column->LastRow) column->LastRow = r;
  if (column->FirstCol < 0 || c < column->FirstCol) column->FirstCol = c;
  if (column->LastCol < 0 || c > column->LastCol) column->LastCol = c;
}

// Returns null for an unknown name. The pointer refers into the list and may become invalid when
// Widen adds another column.
const TxlsColumn* TxlsColumnList::Find(std::u16string_view name) const {
  for (const TxlsColumn& column : columns_) {
    if (SameText(std::u16string_view(column.Name), name)) return &column;
  }
  return nullptr;
}

// Converts the zero-based bounds of a column to the one-based range that WriteReference expects:
// rows 3 to 7 become 4 to 8. An unknown name leaves range untouched, so callers set it to a known
// state first.
void TxlsColumnList::GetColumnRange(std::u16string_view name, TxlsDataRange& range) const {
  const TxlsColumn* column = Find(name);
  if (column == nullptr) return;
  range.Col1 = static_cast<std::uint8_t>(column->FirstCol + 1);
  range.Col2 = static_cast<std::uint8_t>(column->LastCol + 1);
  range.Row1 = static_cast<std::uint16_t>(column->FirstRow + 1);
  range.Row2 = static_cast<std::uint16_t>(column->LastRow + 1);
}

// ---- Anchor -------------------------------------------------------------------------------------

TxlsChartAnchor ChartAnchor(const TxlsChart& chart, const TxlsBoundSheet* sheet) {
  auto m = [](std::int64_t x) { return std::max<std::int64_t>(x, 0); };
  auto row = [](std::int64_t r) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(r, 0, kLastRow));
  };
  auto col = [](std::int64_t c) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(c, 0, kLastCol));
  };
  TxlsChartAnchor anchor;
  const TxlsChartPosition& position = chart.Position;
  if (position.PositionType == TxlsChartPositionType::cptCustom) {
    const TxlsChartCustomPosition& custom = position.CustomPosition;
    // Custom positions count from one, with Y for rows and X for columns. A Y1 of 0 gives -1 and
    // is clamped to row 0.
    anchor.FirstRow = row(std::int64_t{custom.Y1} - 1);
    anchor.FirstCol = col(std::int64_t{custom.X1} - 1);
    anchor.LastRow = row(std::int64_t{custom.Y2} - 1);
    anchor.LastCol = col(std::int64_t{custom.X2} - 1);
    return anchor;
  }
  // Only automatic placement needs the sheet. Without one the anchor keeps its default values.
  if (sheet == nullptr) return anchor;
  const TxlsChartAutoPosition& automatic = position.AutoPosition;
  std::int64_t first_row = 0;
  std::int64_t first_col = 0;
  if (automatic.Placement == TxlsChartPlacement::cpBottom) {
    // Below the data: a last row of 20 and a Top of 1 give row 22, which leaves one row free. The
    // sum is held at 0 or more before the 1 is added, so a large negative Top ends at row 1.
    first_row = m(std::int64_t{sheet->LastRow} + automatic.Top) + 1;
    first_col = m(std::int64_t{sheet->FirstCol} + automatic.Left);
  } else {
    first_row = m(automatic.Top);
    // Any placement other than cpBottom puts the chart to the right of the data. A last column of
    // 5 and a Left of 1 give column 7, while Top counts from the top of the sheet.
    first_col = m(std::int64_t{sheet->LastCol} + automatic.Left) + 1;
  }
  anchor.FirstRow = row(first_row);
  anchor.FirstCol = col(first_col);
  // The end is computed from the unclamped start and clamped afterwards. A first row of 65530 with
  // a Height of 15 would end at 65545 and is stored as 65535.
  anchor.LastRow = row(m(first_row + automatic.Height));
  anchor.LastCol = col(m(first_col + automatic.Width));
  return anchor;
}

// ---- Shape and OBJ ------------------------------------------------------------------------------

const std::vector<TxlsChartShapeProperty>& ChartShapeProperties() {
  // Built on the first call and shared by all later ones. The entries stand in ascending order of
  // identifier, and ChartShapeContainer copies them in that order.
  static const std::vector<TxlsChartShapeProperty> properties = {
      {0x007F, 0x01040104}, {0x00BF, 0x00080008}, {0x0181, 0x0800004E},
      {0x0183, 0x0800004D}, {0x01BF, 0x00100010}, {0x01C0, 0x0800004D},
      {0x01FF, 0x00080008}, {0x023F, 0x00020000}, {0x03BF, 0x00080000},
  };
  return properties;
}

// Builds the drawing container for one chart: the shape itself, its properties, the anchor and the
// client data, added in the order they are saved. The caller owns the result.
std::unique_ptr<TmsoContainer> ChartShapeContainer(std::uint32_t shape_id,
                                                   const TxlsChartAnchor& anchor) {
  TmsoOPTDataList properties;
  for (const TxlsChartShapeProperty& property : ChartShapeProperties())
    properties.push_back({property.Id, property.Value, {}});
  TmsoAnchor cells;
  cells.FirstCol = anchor.FirstCol;
  cells.FirstColOffset = anchor.FirstColOffset;
  cells.FirstRow = anchor.FirstRow;
  cells.FirstRowOffset = anchor.FirstRowOffset;
  cells.LastCol = anchor.LastCol;
  cells.LastColOffset = anchor.LastColOffset;
  cells.LastRow = anchor.LastRow;
  cells.LastRowOffset = anchor.LastRowOffset;

  auto shape = std::make_unique<TmsoContainer>(kmsoSpContainer);
  shape->Add(MsoSp(kChartShapeType, shape_id, 0x0A00));  // has an anchor, has a shape type
  shape->Add(std::make_unique<TmsoOPT>(std::move(properties)));
  shape->Add(MsoClientAnchor(0, cells));  // moves and sizes with the cells
  shape->Add(MsoClientData());
  return shape;
}

// The OBJ record has to come before the chart substream, and the WriteObject callback calls the
// two in that order.
void WriteChartObject(TxlsWorkbookWriter& writer, std::uint16_t object_id) {
  WriteObjRecord(writer, kObjChart, object_id);
}

// ---- Chart substream
// ------------------------------------------------------------------------------

void WriteChart(TxlsWorkbookWriter& writer, std::uint16_t extern_sheet_index,
                const TxlsChart& chart, const TxlsColumnList& columns) {
  // Opens the chart's own substream, which WriteEOF closes at the end. Everything between is a
  // fixed sequence in which Begin and End must balance; an early return in the middle would leave
  // groups and the substream open.
  writer.WriteBOF(TxlsWorkbookWriter::kBOFChart);
  WriteEmpty(writer, kHeader);
  WriteEmpty(writer, kFooter);
  writer.WriteWordRecord(kHCenter, 0);
  writer.WriteWordRecord(kVCenter, 0);
  Write(writer, kSetup,
        TRecordData()
            .U16(0)   // paper size
            .U16(18)  // scale
            .U16(1)   // first page
            .U16(1)   // fit width
            .U16(1)   // fit height
            .U16(0x003B)
            .U16(0)  // resolution
            .U16(0x08A0)
            .F64(0.0)  // header margin
            .F64(0.0)  // footer margin
            .U16(1));  // copies
  writer.WriteWordRecord(kPrintSize, 3);
  static constexpr std::pair<std::uint16_t, std::uint16_t> kFontBases[] = {
      {240, 0}, {200, 1}, {200, 0}};
  // The three font records differ only in height and scale.
  for (const auto& [height, scale] : kFontBases) {
    Write(writer, kFbi, TRecordData().U16(0x1635).U16(0x111C).U16(height).U16(scale).U16(0));
  }
  writer.WriteWordRecord(kProtect, 0);
  writer.WriteWordRecord(kUnits, 0);
  Write(writer, kChart, TRecordData().U32(0x0000F000).U32(0).U32(0x00EFFFE8).U32(0x00B27FD0));
  // This group stays open until the title has been written, so frame, series, axes and legend all
  // lie inside it.
  WriteEmpty(writer, kBegin);  // chart
  Write(writer, kScl, TRecordData().U16(1).U16(1));
  Write(writer, kPlotGrowth, TRecordData().U32(0x00010000).U32(0x00010000));
  // This frame belongs to the chart as a whole. The plot area gets its own frame further down,
  // after the kPlotArea record.
  Write(writer, kFrame, TRecordData().U16(0).U16(2));
  WriteEmpty(writer, kBegin);
  WriteLineFormat(writer, 0, 0, 0xFFFF, 0x0009, 77);
  WriteAreaFormat(writer, 0xFFFFFF, 0, 1, 1, 78, 77);
  WriteEmpty(writer, kEnd);

  // The position in the list becomes the series index in the file. A chart without series writes
  // nothing here, and the rest of the structure stays the same.
  for (std::size_t i = 0; i < chart.Series.size(); ++i) {
    WriteSeries(writer, extern_sheet_index, chart, chart.Series[i], static_cast<std::uint16_t>(i),
                columns);
  }

  Write(writer, kShtProps, TRecordData().U16(0x000A).U8(0).U8(0));
  // Two default text groups that differ only in their number. Each is a DefaultText record
  // followed by a text and its group.
  for (std::uint16_t i = 2; i <= 3; ++i) {
    writer.WriteWordRecord(kDefaultText, i);
    WriteText(writer);
    WriteEmpty(writer, kBegin);
    WritePos(writer, 2, 2, 0, 0, 0, 0);
    writer.WriteWordRecord(kFontX, 0);
    WriteNoReference(writer, kLinkTitle);
    WriteEmpty(writer, kEnd);
  }
  // There is one set of axes. Its parent group holds both axes, the plot area, the chart type and
  // the legend, also for pie charts.
  writer.WriteWordRecord(kAxesUsed, 1);
  Write(writer, kAxisParent, TRecordData().U16(0).U32(490).U32(895).U32(2606).U32(2456));
  WriteEmpty(writer, kBegin);  // axis parent
  WritePos(writer, 2, 2, 129, 719, 2968, 3105);

  // The first word tells the axes apart, 0 for categories and 1 for values. Each axis then has a
  // group with its own scaling record.
  Write(writer, kAxis, TRecordData().U16(0).Zeros(16));  // category axis
  WriteEmpty(writer, kBegin);
  Write(writer, kCatSerRange, TRecordData().U16(1).U16(1).U16(1).U16(1));
  Write(writer, kAxcExt,
        TRecordData().U16(0).U16(0).U16(1).U16(0).U16(1).U16(0).U16(0).U16(0).U16(0x00EF));
  WriteTick(writer);
  WriteEmpty(writer, kEnd);

  Write(writer, kAxis, TRecordData().U16(1).Zeros(16));  // value axis
  WriteEmpty(writer, kBegin);
  Write(writer, kValueRange,
        TRecordData().F64(0.0).F64(0.0).F64(0.0).F64(0.0).F64(0.0).U16(0x001F));
  WriteTick(writer);
  // States which part of the axis the line format directly after it applies to, so the two records
  // must stay together.
  writer.WriteWordRecord(kAxisLineFormat, 1);
  WriteLineFormat(writer, 0, 0, 0xFFFF, 0x0009, 77);
  WriteEmpty(writer, kEnd);

  // An empty record that marks the next frame as that of the plot area. Without it the frame would
  // not be tied to the plot.
  WriteEmpty(writer, kPlotArea);
  Write(writer, kFrame, TRecordData().U16(0).U16(3));
  WriteEmpty(writer, kBegin);
  WriteLineFormat(writer, 0x808080, 0, 0, 0, 23);
  WriteAreaFormat(writer, 0xC0C0C0, 0, 1, 0, 22, 79);
  WriteEmpty(writer, kEnd);

  // The word after the 16 zero bytes is 1 for the two pie styles and 0 for the others.
  Write(writer, kChartFormat, TRecordData().Zeros(16).U16(IsPie(chart.Style) ? 1 : 0).U16(0));
  WriteEmpty(writer, kBegin);  // chart format
  WriteChartType(writer, chart.Style);
  // Follows the type record inside the same chart format group, and turns the shared flat type
  // into its 3-D form.
  if (Is3d(chart.Style)) {
    Write(writer, kChart3d,
          TRecordData().U16(20).U16(15).U16(30).U16(100).U16(100).U16(150).U16(0x0015));
  }
  // The legend sits inside the chart format group, so it must be written before that group is
  // closed. The placement is stored as the enumerator's own number, which ties the values of that
  // enumeration to the file format.
  if (chart.ShowLegend) {
    Write(writer, kLegend,
          TRecordData()
              .U32(3239)
              .U32(1947)
              .U32(710)
              .U32(333)
              .U8(static_cast<std::uint8_t>(chart.LegendPlacement))
              .U8(1)  // spacing
              .U16(0x001F));
    WriteEmpty(writer, kBegin);
    // Repeats the 3239 and 1947 of the Legend record, so the two places have to change together.
    WritePos(writer, 5, 2, 3239, 1947, 0, 0);
    WriteText(writer);
    // The legend's text has a group nested in the legend's own group, hence the two End records in
    // a row below.
    WriteEmpty(writer, kBegin);
    WritePos(writer, 2, 2, 0, 0, 0, 0);
    WriteNoReference(writer, kLinkTitle);
    WriteEmpty(writer, kEnd);
    WriteEmpty(writer, kEnd);
  }
  WriteEmpty(writer, kEnd);  // chart format
  WriteEmpty(writer, kEnd);  // axis parent

  // Written after the axis parent has been closed but still inside the chart group, because the
  // title belongs to the chart and not to the axes. An empty title leaves the whole group out.
  if (!chart.Title.empty()) {
    WriteText(writer);
    WriteEmpty(writer, kBegin);
    WritePos(writer, 2, 2, 0, 0, 52, 22);
    writer.WriteWordRecord(kFontX, 0);
    WriteNoReference(writer, kLinkTitle);
    // Shares the series text record, so a title is also cut to 255 UTF-16 units.
    WriteSeriesText(writer, chart.Title);
    Write(writer, kObjectLink, TRecordData().U16(1).U16(0).U16(0));  // the chart's title
    WriteEmpty(writer, kEnd);
  }
  WriteEmpty(writer, kEnd);  // chart

  Write(writer, kDimensions, TRecordData().U32(0).U32(13).U16(0).U16(1).U16(0));
  // No cell records are written with these three index records: the substream holds references to
  // the sheet's cells, not copies of their values.
  for (std::uint16_t i = 1; i <= 3; ++i) writer.WriteWordRecord(kSIIndex, i);
  writer.WriteEOF();
}

// ---- Globals
// -------------------------------------------------------------------------------------

void SaveChartReferences(std::ostream& out, std::uint16_t sheet_count) {
  // EXTERNSHEET entries point at SUPBOOK number 0, so the SUPBOOK record comes first. Both take
  // the same sheet count, which makes extern_sheet_index the zero-based position of a sheet in the
  // workbook.
  TbiffSupbookInternal(sheet_count).SaveToStream(out);
  TbiffExternSheet(sheet_count).SaveToStream(out);
}

// ---- The charts in the sheet drawing ---------------------------------------------------------

std::vector<TxlsSheetDrawingObject> ChartDrawingObjects(std::uint16_t extern_sheet_index,
                                                        const std::vector<TxlsChart>& charts,
                                                        const TxlsColumnList& columns,
                                                        const TxlsBoundSheet& sheet) {
  std::vector<TxlsSheetDrawingObject> objects;
  for (const TxlsChart& chart : charts) {
    TxlsSheetDrawingObject object;
    // The callbacks keep references to the chart, the sheet and the columns, so all of them must
    // outlive the returned objects, and the chart list must not be resized meanwhile. The sheet's
    // bounds are read when the callback runs, so rows added until then still move an automatically
    // placed chart.
    object.BuildShape = [&chart, &sheet](std::uint32_t shape_id) {
      return ChartShapeContainer(shape_id, ChartAnchor(chart, &sheet));
    };
    // The sheet index is copied, while the column ranges are looked up only when this runs. Cells
    // passed to Widen before that moment are therefore included in the series.
    object.WriteObject = [&chart, &columns, extern_sheet_index](TxlsWorkbookWriter& writer,
                                                                std::uint16_t object_id) {
      WriteChartObject(writer, object_id);
      WriteChart(writer, extern_sheet_index, chart, columns);
    };
    objects.push_back(std::move(object));
  }
  return objects;
}

}  // namespace dv
