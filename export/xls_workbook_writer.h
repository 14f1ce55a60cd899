// The Excel 97-2003 workbook writer: writes a BIFF8 record stream "Workbook" (one workbook
// globals substream, then one worksheet substream per sheet) and stores it in a compound
// document. Sheets, their explicit cells, merged ranges and hyperlinks come in as plain values
// (TxlsSheetHead, TxlsSheetTail) from the export component that drives the writer.
//
// Calling order: OpenWorkbookFile; WriteGlobalsHead; for every sheet WriteSheetHead, the cell
// writers for its rows (with MeasureColumnWidth for every value when the sheet's
// AutoCalcColWidth is set, then PatchColumnWidths), WriteSheetTail; FinishGlobals;
// CloseWorkbookFile(true). CloseWorkbookFile(false) (or destroying the writer) abandons the
// workbook at any point: nothing is written at the file name, and an existing file there is left
// as it was. A second OpenWorkbookFile after closing starts from fresh tables and counters.
//
// Memory: the worksheet records go straight to a private temporary file (0600, removed from its
// folder as soon as it is open), so memory does not grow with the rows; only the shared strings
// and the cell formats are held until FinishGlobals. FinishGlobals builds the globals tables
// (fonts, formats, XFs, styles, sheets, shared strings) in memory and inserts them in front of
// the globals EOF by moving the worksheet bytes back through a bounded buffer; the finished
// stream is handed to TCompoundFileWriter (platform/compound_file.h) by CloseWorkbookFile.
//
// Limits: a worksheet holds rows 0..65535 and columns 0..255 (zero-based); a cell outside them
// raises EXlsError naming the row or column (nothing wraps). Sheet titles are 1 to 31
// characters, without []:*?/\, and unique ignoring case. Page headers and footers are cut at 255
// characters; records never outgrow the 8224-byte record buffer (merged ranges are spread over
// several MERGEDCELLS records, over-long hyperlink titles and tips are cut, a hyperlink target
// too long for one record is refused).
//
// Not thread-safe: one thread writes a workbook.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "export/xls_charts.h"
#include "export/xls_drawings.h"
#include "export/xls_format_tables.h"
#include "export/xls_formats.h"
#include "export/xls_shared_strings.h"
#include "export/xls_text_measurer.h"
#include "export/zv_value_formats.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/variant.h"

namespace dv {

// A workbook the writer refuses to write (a cell outside the grid, a bad sheet title, a record
// that cannot hold its content).
class EXlsError : public Exception {
 public:
  using Exception::Exception;
};

// ---- The sheet's user collections (rows and columns one-based; 0 makes an item invalid) ------

enum class TxlsCellType { ctBoolean, ctDateTime, ctNumeric, ctString };

// An explicit cell of a sheet. Value: the member of the cell's type is the one written.
struct TxlsCell {
  // DateTimeFormat starts as the settings' short date format and long time format joined by a
  // blank, in the workbook's number-format notation (XlsDateTimeFormat); DateTimeValue as the
  // current local date and time.
  explicit TxlsCell(const TZanvoLocaleSettings& settings = DefaultLocaleSettings());

  TxlsCellType CellType = TxlsCellType::ctString;
  std::uint16_t Col = 0;
  std::uint16_t Row = 0;
  std::u16string DateTimeFormat;
  std::u16string NumericFormat = u"###,###,#0.00";
  TxlsFormat Format;
  bool BooleanValue = false;
  TDateTime DateTimeValue;
  double NumericValue = 0;
  std::u16string StringValue;

  // The value of the cell's type: a Boolean, a date-time, a double or a UTF-16 text.
  TVariant Value() const;
  // Converts value to the cell's type and keeps it there. A value that does not convert (Null,
  // a text that is no number or date, a number outside the dates 0001-01-01 .. 9999-12-31)
  // resets that typed value to its default instead: False, the current date and time, 0 or the
  // empty text.
  void SetValue(const TVariant& value);

  bool IsValid() const { return Col > 0 && Row > 0; }
};

// A date-time format text of the export's locale settings (letters as ZanvoFormatDateTime reads
// them: "n" minutes, "/" the date separator, ":" the time separator, "z" milliseconds) in the
// notation of a workbook's number formats: minutes "m", the separators as the settings' texts,
// milliseconds "0"; quoted text and AM/PM markers as they are.
std::u16string XlsDateTimeFormat(std::string_view format, const TZanvoLocaleSettings& settings);
// The current local date and time.
TDateTime XlsNow();

struct TxlsMergedCells {
  std::uint16_t FirstCol = 0;
  std::uint16_t FirstRow = 0;
  std::uint16_t LastCol = 0;
  std::uint16_t LastRow = 0;

  bool IsValid() const { return FirstCol > 0 && FirstRow > 0 && LastCol > 0 && LastRow > 0; }
};

enum class TxlsHyperlinkStyle { hlsURL, hlsLocalFile };

struct TxlsHyperlink {
  std::uint16_t Col = 0;
  std::uint16_t Row = 0;
  TxlsFormat Format;
  TxlsHyperlinkStyle Style = TxlsHyperlinkStyle::hlsURL;
  std::u16string Target;  // the URL or the file path
  std::u16string Title;   // the cell text
  std::u16string ScreenTip;

  bool IsValid() const {
    return Col >= 1 && Col <= 256 && Row > 0 && !Title.empty() && !Target.empty();
  }
};

// ---- What the writer reads of a sheet --------------------------------------------------------

// Read by WriteSheetHead.
struct TxlsSheetHead {
  int Index = 0;  // the sheet definition's index among the component's sheets
  std::u16string Title;
  std::uint16_t DefColWidth = 8;  // characters
  double DefRowHeight = 12.75;    // points
  std::u16string PageHeader;
  std::u16string PageFooter;
  // The exported columns' widths in characters, the first at column StartDataCol (zero-based).
  std::vector<int> ColumnWidths;
  std::uint16_t StartDataCol = 0;
  bool AutoCalcColWidth = false;
  // The sheet holds pictures: the cell writers keep the row heights that place them.
  bool HasImages = false;
  // The sheet's background picture (BITMAP); nothing when empty.
  TxlsGraphic Background;
};

// Read by WriteSheetTail.
struct TxlsSheetTail {
  std::vector<TxlsCell> Cells;
  std::vector<TxlsMergedCells> MergedCells;
  std::vector<TxlsHyperlink> Hyperlinks;
  // The sheet drawing (export/xls_drawings.h), written after the hyperlinks.
  std::vector<TxlsNote> Notes;
  std::vector<TxlsImage> Images;
  // Written as drawing objects with their chart substreams after the hyperlinks; their series
  // find their cells in the writer's column ranges (ColumnRanges).
  std::vector<TxlsChart> Charts;
};

// One worksheet written: its place in the stream and the bounds of its cells (zero-based, -1
// until a cell is written).
struct TxlsBoundSheet {
  int SheetIndex = 0;
  std::u16string Name;
  std::uint64_t BOFPosition = 0;
  std::uint64_t BoundSheetPosition = 0;  // inside the block of globals tables
  std::uint64_t DimensionsPosition = 0;
  std::int32_t FirstRow = -1;
  std::int32_t LastRow = -1;
  std::int32_t FirstCol = -1;
  std::int32_t LastCol = -1;
};

// ---- The writer ------------------------------------------------------------------------------

class TxlsWorkbookWriter {
 public:
  static constexpr std::size_t kRecordBufferSize = 8224;
  static constexpr std::int64_t kMaxRows = 65536;
  static constexpr std::int64_t kMaxCols = 256;
  static constexpr std::uint16_t kDefaultXF = 15;

  // BOF substream types.
  static constexpr std::uint16_t kBOFGlobals = 0x0005;
  static constexpr std::uint16_t kBOFWorksheet = 0x0010;
  static constexpr std::uint16_t kBOFChart = 0x0020;

  // The measurer must outlive the writer.
  explicit TxlsWorkbookWriter(TxlsTextMeasurer& measurer);
  ~TxlsWorkbookWriter();
  TxlsWorkbookWriter(const TxlsWorkbookWriter&) = delete;
  TxlsWorkbookWriter& operator=(const TxlsWorkbookWriter&) = delete;

  // Creates the writer state and the temporary stream file; the workbook goes to path (UTF-8)
  // when it is closed with commit. EFileError when no temporary file can be made.
  void OpenWorkbookFile(const std::string& path);
  void WriteGlobalsHead();
  // EXlsError for a title that is empty, longer than 31 characters, holds one of []:*?/\ or
  // equals (ignoring case) the title of a sheet already written.
  void WriteSheetHead(const TxlsSheetHead& sheet);
  void WriteSheetTail(const TxlsSheetTail& tail);
  void FinishGlobals();
  // commit: store the finished workbook at the path (after FinishGlobals; else EXlsError);
  // raises the compound file's EFileError when it cannot. Without commit nothing is stored. The
  // writer state is freed in both cases, also when storing fails.
  void CloseWorkbookFile(bool commit);
  bool IsOpen() const { return state_ != nullptr; }

  // Cell formats: the XF index of a format with a number-format text (from the format tables);
  // the writer keeps the format's font for measuring. A default format gets kDefaultXF from the
  // caller without registering.
  std::uint16_t RegisterCellFormat(const TxlsFormat& format,
                                   const std::u16string& number_format = u"");

  // ---- Cell writers of the current sheet: zero-based row and column, an XF index. Each widens
  // the sheet's bounds (UpdateDimensions); a row beyond 65535 or a column beyond 255 raises
  // EXlsError.
  void WriteLabelSST(std::int64_t row, std::int64_t col, std::u16string_view text,
                     std::uint16_t xf);
  void WriteBoolErr(std::int64_t row, std::int64_t col, bool value, std::uint16_t xf);
  void WriteNumber(std::int64_t row, std::int64_t col, double value, std::uint16_t xf);
  // A date-time is a NUMBER (days in the 1900 date system); xf should carry a date format.
  void WriteDateTime(std::int64_t row, std::int64_t col, TDateTime value, std::uint16_t xf);
  void WriteBlank(std::int64_t row, std::int64_t col, std::uint16_t xf);
  // A FORMULA at (row, col) with the aggregate over rows first_row..last_row of column col.
  void WriteFormula(std::int64_t row, std::int64_t col, std::uint16_t xf, TxlsAggregate aggregate,
                    std::int64_t first_row, std::int64_t last_row);

  // ---- Column widths and row heights of the current sheet
  // Raises the width of the exported column at column_position (0 = the first exported column)
  // to what the text needs in the XF's font.
  void MeasureColumnWidth(std::uint16_t xf, std::u16string_view text, std::size_t column_position);
  // Writes the measured widths into the sheet's COLINFO records (after its rows).
  void PatchColumnWidths();
  // Keeps the tallest height (twips) of a row whose cell has a font other than the default.
  void UpdateRowHeight(std::uint16_t xf, std::int64_t row);
  const std::vector<int>& ColumnWidths() const;
  const std::map<std::int64_t, int>& RowHeights() const;
  // The cells written for each exported column of the current sheet, by column name (cleared
  // by WriteSheetHead; the row writer widens it for every data cell): what the charts' series
  // refer to.
  TxlsColumnList& ColumnRanges();

  // ---- The record writer
  // Zero-fills the first size bytes of the record buffer and gives them for building a record;
  // EXlsError when size exceeds the buffer.
  std::span<std::uint8_t> RecordBuffer(std::size_t size);
  // Writes a record of the first size bytes of the record buffer.
  void WriteRecord(std::uint16_t id, std::size_t size);
  void WriteWordRecord(std::uint16_t id, std::uint16_t value);
  void WriteBOF(std::uint16_t substream_type);
  void WriteEOF();
  // Widens the bounds of the bound sheet with sheet_index (zero-based row and column); an index
  // without a bound sheet is ignored.
  void UpdateDimensions(int sheet_index, std::int64_t row, std::int64_t col);

  const std::vector<TxlsBoundSheet>& BoundSheets() const;
  TxlsFormatTables& FormatTables();
  // The workbook's drawings: its pictures (SetPictures after OpenWorkbookFile) and the drawing,
  // shape and object ids every drawing object of the workbook takes.
  TxlsDrawingGroup& DrawingGroup();
  TsstStrings& SharedStrings();
  // The current stream position (the stream's size while no patch is under way).
  std::uint64_t StreamPosition();

 private:
  struct TState;

  TState& State() const;
  void CheckCell(std::int64_t row, std::int64_t col) const;
  void WriteCellHead(std::uint8_t* data, std::int64_t row, std::int64_t col, std::uint16_t xf);
  void WriteBytes(const void* data, std::size_t size);
  void Seek(std::uint64_t position);
  void WriteStringRecord(std::uint16_t id, std::u16string_view text);
  void WriteColInfoBlock(const TxlsSheetHead& sheet);
  void WriteExplicitCells(const std::vector<TxlsCell>& cells);
  void WriteMergedCells(const std::vector<TxlsMergedCells>& ranges);
  void WriteWindow2();
  void WriteSelection();
  void WriteHyperlink(const TxlsHyperlink& link);
  const TxlsFont* FontOf(std::uint16_t xf) const;
  void InsertGlobalsTables(const std::string& block);

  TxlsTextMeasurer& measurer_;
  std::unique_ptr<TState> state_;
};

}  // namespace dv
