// The Excel export of a table pair's result: one Excel 97-2003 workbook (TZanvo3XLS fed by a
// TzvCustomSource) with one data row per result in result order, identical ones included; the
// source values of every field pair and then the target values of every field pair side by
// side; each data cell filled in the colour of its result kind (different: clrLime, missing:
// clrRose, additional: clrLightBlue, identical: clrWhite), solid, with medium borders all
// round; the values of a different result's field pair that differ are bold in both of its
// columns (never key pairs, nor binary pairs, whose values both read "<BLOB>"; TEXT pairs are).
//
// Worksheet layout: row 0 "Result of the comparing of the tables: <source> and <target>", row 1
// "Date: <now>", row 2 the captions ("<field> (source)" over the source half, "<field>
// (target)" over the target half, localized as sExportSourceColumn and sExportTargetColumn),
// data from row 3. A result
// larger than one worksheet goes on in further worksheets ("Sheet 2", ...), each with the same
// header and captions, RowsPerSheet data rows each: BIFF8 holds 65,536 rows, and a row is never
// wrapped or dropped. More columns than a worksheet holds (256, i.e. 128 field pairs) are
// refused before anything is written; so is an empty file name.
//
// Values, by the type and precision of their side's column: integers (BIGINT and YEAR included)
// and DECIMAL values as worksheet numbers (number format "0", or "0.00" with the column's scale),
// FLOAT and DOUBLE as numbers ("General"), DATE as dates ("yyyy-mm-dd"), DATETIME and TIMESTAMP
// of at most three fraction digits as dates ("yyyy-mm-dd hh:mm:ss", with ".0" to ".000" by the
// column's fraction digits), TIME of at most three as durations: numbers of days ("[h]:mm:ss",
// with the fraction likewise). An integer or DECIMAL value of more than 15 significant digits
// (from the first digit that is not zero to the last one), which a worksheet number does not
// keep, is written as text (number format "@") with the server's exact text; the column's other
// values stay numbers. A DATETIME, TIMESTAMP or TIME column with digits below a millisecond
// is text throughout, every value of it the same kind of cell (the text of a DATETIME or
// TIMESTAMP has a fixed width: it sorts in time order). A value that is no worksheet number, date
// or duration at all is text in any column, as NULL's mark is: a zero date ("0000-00-00"), a
// date before 1900, a negative TIME. Character and TEXT values are
// texts; binary values (BLOB, BINARY, VARBINARY) "<BLOB>", NULL "<NULL>" (both as text);
// everything else (BIT, ENUM, SET, ...) the text the results view shows. A side the result lacks is
// left empty. A value longer than a cell holds (32,767 characters) is cut there by the exporter.
// Every export column is tied to its field pair when the columns are made, and the rows are re-read
// with every field pair's value (TCompareTable::SeekRow), so whether BLOBs are compared never moves
// a value into another column.
//
// Reading: each side is read once, in key order, while the rows are written (SeekRow walks
// forward); rows through the HTTP tunnel are fetched records_per_fetch at a time.
//
// GUI thread only (the pair must not be compared meanwhile).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QString;

namespace dv {

class TCompareField;
class TCompareTable;

class TResultExport {
 public:
  // The grid of a BIFF8 worksheet, and the rows before the data (two header lines, captions).
  static constexpr int kSheetRows = 65536;
  static constexpr int kSheetColumns = 256;
  static constexpr int kHeadRows = 3;

  TResultExport(TCompareTable& pair, std::int64_t records_per_fetch);

  // Data rows of one worksheet (at most kSheetRows - kHeadRows, at least 1).
  int RowsPerSheet = kSheetRows - kHeadRows;

  // The number of worksheets the pair's result fills (1 for an empty result).
  int SheetCount() const;

  // Writes the workbook at file_name (the name as given: the dialog adds the extension);
  // show_file: hand the finished file to the installed file service ("open"). Raises Exception
  // for an empty file name or too many columns (nothing written), and passes on the errors of
  // the reads and of the exporter (which then writes nothing at file_name).
  void Execute(const std::string& file_name, bool show_file);

  // The first header line.
  std::string HeaderLine() const;
  // The caption of the column of a field of one side; a TIMESTAMP column's (in_utc) says that its
  // values are in UTC.
  static std::string ColumnCaption(const std::string& field_name, bool is_source,
                                   bool in_utc = false);

 private:
  // One value as written: its text and the number format of its cell.
  struct TCell {
    std::string Text;
    std::string Format;
  };
  struct TRecord {
    std::int64_t Index = -1;  // in the pair's results
    int Kind = 0;
    std::vector<TCell> Source;  // per field pair; empty without that side
    std::vector<TCell> Target;
    std::vector<bool> Differs;  // per field pair, for a different result
  };
  // Reads the rows of result index into record_.
  void Load(std::int64_t index);
  // The cell of field pair k of the current row of one side.
  TCell ReadCell(const TCompareField& field, int k, bool is_source);

  TCompareTable& pair_;
  std::int64_t records_per_fetch_;
  TRecord record_;
};

// Makes sure a file service is installed that opens a finished workbook with the desktop's
// program for it and prints one through the print spooler (TDesktopFileService; keeps one a
// test or the program installed).
void EnsureExportFileService();

}  // namespace dv
