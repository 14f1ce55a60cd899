// Charts of the XLS export: the chart model (TxlsChart with its series, data ranges and
// position), the per-sheet column ranges the series refer to (TxlsColumnList), the anchor of a
// chart's shape on its sheet, and the records a chart is written as: its drawing shape, its OBJ
// record and the chart substream (BOF of type chart ... EOF) embedded in the worksheet substream
// right after the OBJ.
//
// Calling order (driven by TxlsWorkbookWriter): WriteSheetHead clears the writer's column-range
// list; the row writer widens the entry of a column name for every data cell it writes
// (TxlsColumnList::Widen); WriteSheetTail writes the sheet's drawing with one shape, one OBJ and
// one chart substream per chart of TxlsSheetTail::Charts, after the sheet's notes and images,
// with ids from the workbook's drawing ids (export/xls_drawings.h); FinishGlobals adds SUPBOOK
// and EXTERNSHEET (one reference per sheet written, in the order the sheets were written) when a
// written sheet holds a chart.
//
// Data references: a series refers to cells of its own sheet through a 3-D area whose
// EXTERNSHEET index is the sheet's position among the sheets written (sheet definitions that
// were not exported take no EXTERNSHEET entry and shift nothing). A reference whose range is not
// known (a column name that wrote no cell, a custom range with a zero or reversed bound) is
// written without a formula, so the series is empty rather than pointing at a wrong cell. The
// one-based ranges hold columns up to 255 and rows up to 65535: cells written in the last
// column (256) or the last row (65536) make a range that cannot be said, and its reference is
// written without a formula the same way.
//
// These are plain values, like the other inputs of the writer; the writer copies nothing it does
// not write at once. Not thread-safe: one thread writes a workbook.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "export/xls_drawings.h"
#include "export/xls_formats.h"

namespace dv {

class TxlsWorkbookWriter;
struct TxlsBoundSheet;

enum class TxlsRangeType : std::uint8_t { rtColumn, rtCustom };
enum class TxlsChartPlacement : std::uint8_t { cpBottom, cpRight };
enum class TxlsChartPositionType : std::uint8_t { cptAuto, cptCustom };
// The ordinal is the BIFF8 legend placement.
enum class TxlsChartLegendPlacement : std::uint8_t {
  clpBottom,
  clpCorner,
  clpTop,
  clpRight,
  clpLeft
};
enum class TxlsChartStyle : std::uint8_t {
  xcsColumn,
  xcsColumn3d,
  xcsBar,
  xcsBar3d,
  xcsLine,
  xcsLineMark,
  xcsLine3d,
  xcsPie,
  xcsPie3d,
  xcsArea,
  xcsArea3d,
  xcsSurface,
  xcsSurface3d,
  xcsRadar,
  xcsRadarArea,
};

// A block of cells, one-based; 0 is "not set".
struct TxlsDataRange {
  std::uint8_t Col1 = 0;
  std::uint8_t Col2 = 0;
  std::uint16_t Row1 = 0;
  std::uint16_t Row2 = 0;

  // Every bound set and the first not after the last.
  bool IsValid() const { return Col1 > 0 && Row1 > 0 && Col1 <= Col2 && Row1 <= Row2; }
  bool operator==(const TxlsDataRange&) const = default;
};

struct TxlsChartSeries {
  TxlsColor Color = TxlsColor::clrAqua;  // used when the chart's AutoColor is off
  std::u16string DataColumn;             // the name of an exported column
  TxlsDataRange DataRange;
  TxlsRangeType DataRangeType = TxlsRangeType::rtColumn;
  std::u16string Title;  // at most 255 characters are written
};

// In rows and columns, relative to the sheet's data.
struct TxlsChartAutoPosition {
  TxlsChartPlacement Placement = TxlsChartPlacement::cpBottom;
  int Height = 10;
  int Left = 0;
  int Top = 0;
  int Width = 5;
};

// One-based columns (X) and rows (Y) of the chart's corners.
struct TxlsChartCustomPosition {
  std::uint8_t X1 = 0;
  std::uint8_t X2 = 0;
  std::uint16_t Y1 = 0;
  std::uint16_t Y2 = 0;
};

struct TxlsChartPosition {
  TxlsChartAutoPosition AutoPosition;
  TxlsChartCustomPosition CustomPosition;
  TxlsChartPositionType PositionType = TxlsChartPositionType::cptAuto;
};

struct TxlsChart {
  bool AutoColor = true;
  TxlsDataRange CategoryLabels;
  TxlsRangeType CategoryLabelsType = TxlsRangeType::rtColumn;
  std::u16string CategoryLabelsColumn;
  TxlsChartLegendPlacement LegendPlacement = TxlsChartLegendPlacement::clpRight;
  TxlsChartPosition Position;
  std::vector<TxlsChartSeries> Series;
  bool ShowLegend = true;
  TxlsChartStyle Style = TxlsChartStyle::xcsColumn;
  std::u16string Title;  // at most 255 characters are written
};

// ---- Column ranges of the sheet being written -------------------------------------------------

// The cells written for one exported column: zero-based bounds, -1 until the first cell.
struct TxlsColumn {
  std::u16string Name;
  std::int32_t FirstRow = -1;
  std::int32_t FirstCol = -1;
  std::int32_t LastRow = -1;
  std::int32_t LastCol = -1;
};

// Column names compare ignoring case.
class TxlsColumnList {
 public:
  void Clear() { columns_.clear(); }
  // Widens the entry of name (added when missing) by the cell at zero-based (row, col).
  void Widen(std::u16string_view name, std::int64_t row, std::int64_t col);
  // The entry of name; nullptr when there is none.
  const TxlsColumn* Find(std::u16string_view name) const;
  // The one-based range of the cells written for name into range; a name without an entry
  // leaves range unchanged.
  void GetColumnRange(std::u16string_view name, TxlsDataRange& range) const;
  std::size_t Count() const { return columns_.size(); }

 private:
  std::vector<TxlsColumn> columns_;
};

// ---- Anchor and records ------------------------------------------------------------------------

// The cells a drawing shape covers (zero-based) with the offsets inside its corner cells.
struct TxlsChartAnchor {
  std::uint16_t FirstCol = 0;
  std::uint16_t FirstColOffset = 0;
  std::uint16_t FirstRow = 0;
  std::uint16_t FirstRowOffset = 0;
  std::uint16_t LastCol = 0;
  std::uint16_t LastColOffset = 0;
  std::uint16_t LastRow = 0;
  std::uint16_t LastRowOffset = 0;
  bool operator==(const TxlsChartAnchor&) const = default;
};

// The rectangle of the chart's shape. A custom position is taken as it stands (one-based corners
// made zero-based); an automatic one lies below (cpBottom) or right of (cpRight) the cells of
// sheet, moved by Left and Top and sized by Width and Height. Without a sheet an automatic
// position gives all zeros. Every bound is kept inside the grid (rows 0..65535, columns 0..255).
TxlsChartAnchor ChartAnchor(const TxlsChart& chart, const TxlsBoundSheet* sheet);

// One property of the chart's shape (id, value): what its property table holds, in order.
struct TxlsChartShapeProperty {
  std::uint16_t Id = 0;
  std::uint32_t Value = 0;
};
const std::vector<TxlsChartShapeProperty>& ChartShapeProperties();

// The chart's shape container (Office drawing records) with shape id shape_id and the anchor:
// the shape (type 201, flags 0x0A00), the properties, the client anchor and the client data.
std::unique_ptr<TmsoContainer> ChartShapeContainer(std::uint32_t shape_id,
                                                   const TxlsChartAnchor& anchor);

// The chart's OBJ record (object type 5) with object_id.
void WriteChartObject(TxlsWorkbookWriter& writer, std::uint16_t object_id);

// The chart substream of chart: its references point into the sheet at EXTERNSHEET index
// extern_sheet_index, their ranges found by column name in columns.
void WriteChart(TxlsWorkbookWriter& writer, std::uint16_t extern_sheet_index,
                const TxlsChart& chart, const TxlsColumnList& columns);

// SUPBOOK and EXTERNSHEET with one reference per sheet written (sheet_count of them).
void SaveChartReferences(std::ostream& out, std::uint16_t sheet_count);

// ---- The charts in the sheet drawing ---------------------------------------------------------

// The charts of the sheet being written as objects of its drawing (export/xls_drawings.h), after
// its notes and images: each chart's shape anchored on sheet (ids from the drawing), then its
// OBJ and its chart substream referring to the sheet at extern_sheet_index. The objects refer to
// charts, columns and sheet, which must outlive them.
std::vector<TxlsSheetDrawingObject> ChartDrawingObjects(std::uint16_t extern_sheet_index,
                                                        const std::vector<TxlsChart>& charts,
                                                        const TxlsColumnList& columns,
                                                        const TxlsBoundSheet& sheet);

}  // namespace dv
