// The Excel export of a table pair's result: one Excel 97-2003 workbook (TZanvo3XLS fed by a
// TzvCustomSource) with one data row per result in result order, identical ones included; the
// source values of every field pair and then the target values of every field pair side by
// side; each data cell filled in the colour of its result kind (different: clrLime, missing:
// clrRose, additional: clrLightBlue, identical: clrWhite), solid, with medium borders all
// round; the values of a different result's field pair that differ are bold in both of its
// columns (never key and BLOB pairs, as in the results view).
//
// Worksheet layout: row 0 "Result of the comparing of the tables: <source> and <target>", row 1
// "Date: <now>", row 2 the captions (the fields' names of each side), data from row 3. A result
// larger than one worksheet goes on in further worksheets ("Sheet 2", ...), each with the same
// header and captions, RowsPerSheet data rows each: BIFF8 holds 65,536 rows, and a row is never
// wrapped or dropped. More columns than a worksheet holds (256, i.e. 128 field pairs) are
// refused before anything is written; so is an empty file name.
//
// Values: the texts the results view shows ("<NULL>", "<BLOB>" for any large text or binary
// value, "0000-00-00" for a zero date, otherwise the exact text of the server), written as
// texts; a side the result lacks is left empty. Every export column is tied to its field pair
// when the columns are made, and the rows are re-read with every field pair's value
// (TCompareTable::SeekRow), so whether BLOBs are compared never moves a value into another
// column.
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

 private:
  struct TRecord {
    std::int64_t Index = -1;  // in the pair's results
    int Kind = 0;
    std::vector<std::string> Source;  // per field pair; empty without that side
    std::vector<std::string> Target;
    std::vector<bool> Differs;  // per field pair, for a different result
  };
  // Reads the rows of result index into record_.
  void Load(std::int64_t index);

  TCompareTable& pair_;
  std::int64_t records_per_fetch_;
  TRecord record_;
};

// Makes sure a file service is installed that opens a finished workbook with the desktop's
// program for it (keeps one a test or the program installed).
void EnsureExportFileService();

}  // namespace dv
