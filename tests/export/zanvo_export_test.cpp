// The XLS exporter end to end, as the desktop program drives it: a custom source feeds
// TZanvo3XLS, which writes the workbook that xlrd, LibreOffice (CSV, recalculated, and PDF) and
// the test's record walker read back. Also the record loop's range and events, the failures
// that must leave an existing file alone, the opening of the result through the installed
// file service, and the text export of a descendant that supplies its own writer.
#include "export/zanvo_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/text_conv.h"
#include "tests/export/drawing_test_support.h"
#include "tests/export/fixed_width_measurer.h"
#include "tests/export/memory_sources.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xls_readers.h"

namespace dv {
namespace {

using test::XlrdCellType;

// A custom source over rows of values, as the desktop program fills one from a comparison.
class TableSource {
 public:
  // The handlers below capture this, so a TableSource must stay where it was built: a copy or a
  // moved object would leave them reading the old one. Each column's caption equals its name,
  // which is why the tests look for the column names in the caption row.
  TableSource(std::vector<std::pair<std::string, TZanvoColType>> columns,
              std::vector<std::vector<TVariant>> rows)
      : rows_(std::move(rows)) {
    for (const auto& [name, type] : columns) {
      TzvCustomColumn* column = source_.Columns().Add();
      column->SetColumnName(name);
      column->SetCaption(name);
      column->SetColumnType(type);
    }
    // Eof becomes true once the given number has reached the row count: with 3 rows, 0 to 2 leave
    // it false and 3 sets it. An empty table reports the end at 0, before a value is asked for.
    source_.OnGetNextRecord = [this](TObject*, int rec_no, bool& eof) {
      eof = rec_no >= static_cast<int>(rows_.size());
    };
    // Record numbers count from 1 here, so record 1 is rows_[0]. Using at() turns a number or
    // column outside the table into an exception instead of a read past the end. A row may hold
    // more values than there are columns; the extra ones are not asked for.
    source_.OnGetColumnValue = [this](TObject*, int rec_no, TzvCustomColumn* column,
                                      TVariant& value) {
      value = rows_.at(rec_no - 1).at(column->Index());
    };
  }
  // Clears Eof on each call, so one table can feed several exports in a row, as the descendant's
  // test does with its values table. The source stays a member of this object, so the table has to
  // outlive the exporter bound to it.
  TzvCustomSource& Source() {
    source_.Eof = false;
    return source_;
  }

 private:
  TzvCustomSource source_;
  std::vector<std::vector<TVariant>> rows_;
};

// The measurer and the file service are installed process-wide by pointer, while their objects
// belong to a fixture or a test body. Installing in SetUp and clearing in TearDown keeps a pointer
// to a finished test's object from reaching the next test.
class ZanvoExportTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallZanvoTextMeasurer(&measurer_); }
  // Runs before the fixture's members are destroyed, so measurer_ is still alive when it is
  // uninstalled. The file service is cleared as well because the record range test installs a
  // local one.
  void TearDown() override {
    InstallZanvoTextMeasurer(nullptr);
    InstallZanvoFileService(nullptr);
  }

  // An exporter over source writing dir/name.
  void Bind(TZanvo3XLS& xls, TableSource& table, const std::string& name = "result.xls") {
    // Selecting esCustom and handing over the source belong together: the missing-source tests
    // show that the first without the second makes Execute fail. The exporter gets a pointer, so
    // the table must live until Execute has returned.
    xls.ExportSource = TZanvoSource::esCustom;
    xls.SetCustomSource(&table.Source());
    xls.FileName = dir_.File(name);
  }

  // GoogleTest builds a new fixture for each test, so the default name result.xls is shared only
  // by the exports inside one test.
  test::TempDir dir_;
  test::FixedWidthMeasurer measurer_;
};

// Row i holds the number i and the text "name i", counted from 1, so a value read back tells which
// record it came from. Tests that declare a single column use the same rows and see just the
// number.
std::vector<std::vector<TVariant>> Numbered(int count) {
  std::vector<std::vector<TVariant>> rows;
  for (int i = 1; i <= count; ++i) rows.push_back({i, "name " + std::to_string(i)});
  return rows;
}

// The FORMULA records of a workbook: (row, column, first row, last row) of each.
struct FormulaRange {
  // Rows and columns are zero-based, as the file stores them: sheet row 3 here is the row a user
  // sees as 4. The defaulted comparison lets a whole list of ranges be checked with one EXPECT_EQ.
  int row, col, first, last;
  bool operator==(const FormulaRange&) const = default;
};
// Reads a little-endian 16-bit number: bytes 03 01 give 0x0103, which is 259. The casts matter
// where char is signed, since a byte of 0x80 or more would otherwise become negative and spoil the
// result. The caller makes sure that both bytes exist.
int U16At(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
}
// Walks the workbook stream record by record; each one is a 2-byte id, a 2-byte data length and
// the data. Reading the stored area directly shows which rows the exporter named, apart from what
// a spreadsheet program makes of them when it recalculates.
std::vector<FormulaRange> Formulas(const std::string& path) {
  std::vector<FormulaRange> found;
  const std::string stream = test::OleStream(path, "Workbook");
  // The bound is written as an addition because the sizes are unsigned: stream.size() - 4 would
  // wrap to a huge number for a stream shorter than a record header.
  for (std::size_t at = 0; at + 4 <= stream.size();) {
    const int id = U16At(stream, at);
    const std::size_t size = U16At(stream, at + 2);
    // A length that runs past the end stops the walk, so the reads below stay inside the stream.
    if (at + 4 + size > stream.size()) break;
    const std::size_t d = at + 4;
    // In a FORMULA record the row, column, cell format, result, flags, a reserved field and the
    // formula length take 2+2+2+8+2+4+2 = 22 bytes. Byte 22 is the first token, and for an area
    // its first and last rows follow at 23 and 25, so 27 bytes are the least that hold both. The
    // numbers mean something only when the formula starts with an area, as the aggregates here do.
    if (id == 0x0006 && size >= 27)
      found.push_back(
          {U16At(stream, d), U16At(stream, d + 2), U16At(stream, d + 23), U16At(stream, d + 25)});
    // The step covers the header too, so it is at least 4 and the loop moves on even over records
    // without data.
    at += 4 + size;
  }
  return found;
}

// ---- The desktop program's path ---------------------------------------------------------------

TEST_F(ZanvoExportTest, ThousandRowsWithHeaderCaptionsColouredCellsAggregatesAndPageFooter) {
  std::vector<std::vector<TVariant>> rows;
  double sum = 0;
  // Record i gets the amount i + 0.5, so the column adds up to 1000 * 1001 / 2 + 1000 * 0.5 =
  // 501000, the total expected in the last CSV line. Each tenth name carries blanks in front and
  // behind.
  for (int i = 1; i <= 1000; ++i) {
    // Whitespace differences must show: blanks around values are kept.
    const std::string name =
        i % 10 == 0 ? "  padded " + std::to_string(i) + " " : "row " + std::to_string(i);
    // The amount goes in as text such as "1.5", so the number cells checked later also show that
    // the exporter converts text by the column's type.
    rows.push_back({i, name, std::to_string(i) + ".5"});
    sum += i + 0.5;
  }
  TableSource table({{"ID", TZanvoColType::ectInteger},
                     {"NAME", TZanvoColType::ectString},
                     {"AMOUNT", TZanvoColType::ectFloat}},
                    rows);
  TZanvo3XLS xls;
  Bind(xls, table);
  // The tab splits this line over columns 0 and 1. Two header lines and the caption row fill sheet
  // rows 0 to 2, so record n lands on zero-based row n + 2.
  xls.Header().Add("Data comparison\tleft = right");
  xls.Header().Add("second line");
  xls.Options.SetSheetTitle("Differences");
  TxlsFieldFormat& total = xls.FieldFormats.Add();
  total.FieldName = u"AMOUNT";
  total.Aggregate = TxlsAggregate::aggSum;
  // The ID aggregate is added after the one for AMOUNT, yet the formula for column 0 is expected
  // first: the formulas are written in column order, not in the order of FieldFormats.
  TxlsFieldFormat& highest = xls.FieldFormats.Add();
  highest.FieldName = u"ID";
  highest.Aggregate = TxlsAggregate::aggMax;
  // The program writes every data cell as text and colours the cells that differ.
  xls.OnGetExportText = [](TObject* sender, int, std::u16string&) {
    // The text is left as it came. The check pins what a handler may rely on: the sender is the
    // sheet being written, not the exporter the event was set on.
    EXPECT_NE(dynamic_cast<TxlsSheet*>(sender), nullptr);
  };
  xls.OnGetDataParams = [](TObject*, int, int col, int row, TxlsFormat& format,
                           std::string& format_text) {
    // The first record sits on sheet row 3, so it counts as odd whether the row is numbered within
    // the sheet or from the first record. The four sides are set by one chained assignment because
    // each side has a style of its own.
    if (row % 2 == 1) {
      format.Fill.Pattern = TxlsPattern::ptSolid;
      format.Fill.Foreground = TxlsColor::clrYellow;
      format.Borders.Left.Style = format.Borders.Right.Style = format.Borders.Top.Style =
          format.Borders.Bottom.Style = TxlsBorderStyle::bstThin;
    }
    // Column 1 is NAME. It becomes bold text in odd and even rows alike, independent of the
    // colouring above.
    if (col == 1) {
      format.Font.Style.Include(TxlsFontStyle::xfsBold);
      format_text = "@";
    }
  };
  int exported = 0;
  // Keeps the latest number reported, so after the run it holds the last record's number, 1000.
  xls.OnExportedRecord = [&](TObject*, int rec_no) { exported = rec_no; };
  xls.Execute();
  EXPECT_EQ(exported, 1000);
  EXPECT_EQ(xls.Sheets.Count(), 0);  // the temporary sheet definition is gone

  const auto book = test::XlrdDump(xls.FileName);
  // An ASSERT rather than an EXPECT, because the next line reads sheets[0] and must not do so on
  // an empty list.
  ASSERT_EQ(book.sheets.size(), 1u);
  const auto& sheet = book.sheets[0];
  EXPECT_EQ(sheet.name, "Differences");
  EXPECT_EQ(sheet.Cell(0, 0)->value, "Data comparison");
  EXPECT_EQ(sheet.Cell(0, 1)->value, "left = right");
  EXPECT_EQ(sheet.Cell(1, 0)->value, "second line");
  EXPECT_EQ(sheet.Cell(2, 1)->value, "NAME");
  // A font weight of 700 is bold and 400 is normal. The captions are bold through the options'
  // default caption format, since nothing here sets it.
  EXPECT_EQ(book.FormatOf(*sheet.Cell(2, 1)).font.weight, 700);
  // The record value reaches the sheet as a real number in the integer column; the reader prints
  // numbers as floating point, hence "1.0" rather than "1".
  EXPECT_EQ(sheet.Cell(3, 0)->type, XlrdCellType::Number);
  EXPECT_EQ(sheet.Cell(3, 0)->value, "1.0");
  // Record 10 is on row 10 + 2 = 12 and keeps its outer blanks; by the same count record 1000 is
  // on row 1002, the last data row.
  EXPECT_EQ(sheet.Cell(12, 1)->value, "  padded 10 ");
  EXPECT_EQ(sheet.Cell(1002, 2)->value, "1000.5");
  const auto& coloured = book.FormatOf(*sheet.Cell(3, 1));  // row 3: odd
  // Pattern 1 is a solid fill and border style 1 a thin line. This cell is in an odd row and in
  // column 1, so it shows both branches of the handler at once.
  EXPECT_EQ(coloured.fill_pattern, 1);
  EXPECT_EQ(coloured.borders.left, 1);
  EXPECT_EQ(coloured.borders.bottom, 1);
  EXPECT_EQ(coloured.font.weight, 700);
  EXPECT_EQ(coloured.number_format, "@");
  // The second record, column 0: neither branch of the handler applies. Format changes made for
  // the cells of the row above must not carry over to it.
  const auto& plain = book.FormatOf(*sheet.Cell(4, 0));
  EXPECT_EQ(plain.fill_pattern, 0);
  EXPECT_EQ(plain.font.weight, 400);

  // The aggregates cover exactly the data rows, as LibreOffice recalculates them.
  EXPECT_EQ(Formulas(xls.FileName),
            (std::vector<FormulaRange>{{1003, 0, 3, 1002}, {1003, 2, 3, 1002}}));
  const std::string csv =
      test::ReadFileBytes(test::LibreOfficeConvert(xls.FileName, "csv", dir_.File("csv")));
  EXPECT_NE(csv.find("  padded 10 "), std::string::npos);
  // The search for a line break starts at the last character but one, so the break that ends the
  // file is passed over. For "a\nb\n" it starts at index 2, finds index 1 and returns "b\n".
  // Without an earlier break, npos + 1 wraps to 0 and the whole text is taken.
  std::string last_line = csv.substr(csv.rfind('\n', csv.size() - 2) + 1);
  while (!last_line.empty() && (last_line.back() == '\n' || last_line.back() == '\r'))
    last_line.pop_back();
  // Shown through the columns' default formats: MAX(ID) and SUM(AMOUNT).
  EXPECT_EQ(last_line, "\"1,000\",,\"501,000.00\"") << "sum " << sum;

  // The words come from the default page footer, "Page &P of &N". The page total is left out of
  // the check because it depends on how LibreOffice breaks the sheet into pages.
  const std::string pdf =
      test::PdfText(test::LibreOfficeConvert(xls.FileName, "pdf", dir_.File("pdf")));
  EXPECT_NE(pdf.find("Page 1 of "), std::string::npos);
}

// A cell that gets the text format "@" keeps its value as text in a number or date column (a
// number with more digits than a double holds); the column's other cells are numbers and dates.
TEST_F(ZanvoExportTest, ACellWithTheTextFormatIsWrittenAsTextWhateverItsColumn) {
  TableSource table({{"AMOUNT", TZanvoColType::ectFloat}, {"DAY", TZanvoColType::ectDate}},
                    {{std::string("12345678901234567890.5"), std::string("1899-12-31")},
                     {std::string("2.5"), std::string("2024-05-31")}});
  TZanvo3XLS xls;
  Bind(xls, table);
  // The format is chosen by row alone, so both columns get "@" in the first record and "General"
  // in the second. Each column thus shows the two outcomes side by side.
  xls.OnGetDataParams = [](TObject*, int, int, int row, TxlsFormat&, std::string& format_text) {
    format_text = row == 1 ? "@" : "General";
  };
  xls.Execute();
  const auto book = test::XlrdDump(xls.FileName);
  ASSERT_EQ(book.sheets.size(), 1u);
  const auto& sheet = book.sheets[0];
  struct Case {
    int row, col;
    XlrdCellType type;
    const char* value;
  };
  // 2024-05-31 is day 152 of its year, and 1 January 2024 has the serial number 45292, so the date
  // becomes 45292 + 151 = 45443. The first record keeps its digits and its date text exactly as
  // given.
  for (const Case c :
       {Case{1, 0, XlrdCellType::Text, "12345678901234567890.5"},
        Case{1, 1, XlrdCellType::Text, "1899-12-31"}, Case{2, 0, XlrdCellType::Number, "2.5"},
        Case{2, 1, XlrdCellType::Number, "45443.0"}}) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    const test::XlrdCell* cell = sheet.Cell(c.row, c.col);
    // Ends the test if the cell is absent, since the lines below follow the pointer.
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->type, c.type);
    EXPECT_EQ(cell->value, c.value);
  }
}

TEST_F(ZanvoExportTest, AggregateRangeStartsBelowTheCaptionsWhateverTheHeaderTakes) {
  struct Case {
    const char* name;
    int header_lines;
    int header_rows;
    bool captions;
    int first_data_row;
  };
  // With HeaderRows at 0 the number of header lines decides how many rows the header takes; any
  // other value decides by itself, even when it is smaller than the number of lines. So 3 lines
  // with HeaderRows 1 take one row, the captions the next, and data starts on row 2.
  const Case cases[] = {
      {"no header", 0, 0, true, 1},
      {"two lines", 2, 0, true, 3},
      {"rows beyond the lines", 1, 4, true, 5},
      {"rows beyond the lines, no captions", 1, 4, false, 4},
      {"rows fewer than the lines", 3, 1, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableSource table({{"ID", TZanvoColType::ectInteger}, {"NAME", TZanvoColType::ectString}},
                      Numbered(5));
    TZanvo3XLS xls;
    Bind(xls, table, std::string(c.name) + ".xls");
    for (int i = 0; i < c.header_lines; ++i) xls.Header().Add("header " + std::to_string(i));
    xls.HeaderRows = static_cast<std::uint16_t>(c.header_rows);
    xls.SetAllowCaptions(c.captions);
    TxlsFieldFormat& sum = xls.FieldFormats.Add();
    sum.FieldName = u"ID";
    sum.Aggregate = TxlsAggregate::aggSum;
    xls.Execute();
    // Five records end four rows below the first, and the formula stands right under them. For
    // "two lines" the data fills rows 3 to 7 and the formula is on row 8.
    const int last = c.first_data_row + 4;
    EXPECT_EQ(Formulas(xls.FileName),
              (std::vector<FormulaRange>{{last + 1, 0, c.first_data_row, last}}));
  }
}

// ---- Values and cells ------------------------------------------------------------------------

TEST_F(ZanvoExportTest, DataCellsByColumnType) {
  // All values go in as text, so the kind of each cell read back depends on the column type and on
  // whether the text can be read as that type. Text that cannot, such as "n/a" or "maybe", is kept
  // as text and raises no error.
  TableSource table({{"N", TZanvoColType::ectFloat},
                     {"D", TZanvoColType::ectDate},
                     {"B", TZanvoColType::ectBoolean}},
                    {{"12.5", "1900-01-02", "TRUE"},
                     {"n/a", "1900-03-01", "false"},
                     {"NULL", "2024-01-02", "maybe"},
                     {"", "", ""},
                     {" 7 ", "", ""}});
  TZanvo3XLS xls;
  Bind(xls, table);
  // Makes the word NULL the text for null values. It appears here as an ordinary string in the
  // number column, to see that it is neither converted nor dropped.
  xls.Formats().SetNullString("NULL");
  xls.Execute();
  const auto book = test::XlrdDump(xls.FileName);
  const auto& s = book.sheets.at(0);
  struct Expect {
    int row, col;
    XlrdCellType type;
    std::string value;
  };
  // The dates lie on both sides of 1 March 1900. Spreadsheets count a 29 February 1900 that never
  // existed, so days counted from 30 December 1899 agree with theirs from 61 on, while earlier
  // ones must be written one lower: 3 becomes 2, and 61 stays 61.
  const Expect expected[] = {
      {1, 0, XlrdCellType::Number, "12.5"},
      {2, 0, XlrdCellType::Text, "n/a"},
      {3, 0, XlrdCellType::Text, "NULL"},  // the null text stays text in a number column
      {4, 0, XlrdCellType::Blank, ""},
      {5, 0, XlrdCellType::Text, " 7 "},    // blanks kept: not a number as it stands
      {1, 1, XlrdCellType::Number, "2.0"},  // 2 January 1900 is day 3, written as 2
      {2, 1, XlrdCellType::Number, "61.0"},
      {3, 1, XlrdCellType::Number, "45293.0"},
      {1, 2, XlrdCellType::Boolean, "1"},
      {2, 2, XlrdCellType::Boolean, "0"},
      {3, 2, XlrdCellType::Text, "maybe"},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(std::to_string(e.row) + "," + std::to_string(e.col));
    const auto* cell = s.Cell(e.row, e.col);
    // The empty value of record 4 must still have a cell, of the blank type; an absent cell would
    // end the test here.
    ASSERT_NE(cell, nullptr);
    // The reader reports a number with a date format as a date. Both count as a number here,
    // because the stored value is what the table lists.
    EXPECT_EQ(cell->type == XlrdCellType::Date ? XlrdCellType::Number : cell->type, e.type);
    EXPECT_EQ(cell->value, e.value);
  }
}

// A time column holds times of day and durations, as date-time values (days and a fraction of
// a day). A duration of a day or more is written as its number of days, shown with hours that
// count on past a day; a time of day stays a text in the column's format.
TEST_F(ZanvoExportTest, TimeColumnWritesDurationsOfADayOrMoreWithTheirWholeHours) {
  // In hours the values are 25.5, 156, 1470 and 10.5. The first two are days below 61, where a
  // calendar date would be written one lower; a duration must keep its number unchanged, so 1.0625
  // has to come back as 1.0625.
  TableSource table({{"T", TZanvoColType::ectTime}}, {{TVariant(TDateTime(1.0625))},
                                                      {TVariant(TDateTime(6.5))},
                                                      {TVariant(TDateTime(61.25))},
                                                      {TVariant(TDateTime(0.4375))}});
  TZanvo3XLS xls;
  Bind(xls, table);
  xls.Execute();
  const auto book = test::XlrdDump(xls.FileName);
  const auto& sheet = book.sheets.at(0);
  struct Case {
    int row;
    XlrdCellType type;
    const char* value;
  };
  for (const Case c :
       {Case{1, XlrdCellType::Number, "1.0625"}, Case{2, XlrdCellType::Number, "6.5"},
        Case{3, XlrdCellType::Number, "61.25"}, Case{4, XlrdCellType::Text, "10:30"}}) {
    SCOPED_TRACE(c.row);
    const test::XlrdCell* cell = sheet.Cell(c.row, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->type == XlrdCellType::Date ? XlrdCellType::Number : cell->type, c.type);
    EXPECT_EQ(cell->value, c.value);
    // The brackets in the format make the hours run past 24 instead of starting again each day.
    // The time of day in row 4 is a text cell, so its number format is not looked at.
    if (c.type == XlrdCellType::Number) EXPECT_EQ(book.FormatOf(*cell).number_format, "[hh]:mm");
  }
  const std::string csv =
      test::ReadFileBytes(test::LibreOfficeConvert(xls.FileName, "csv", dir_.File("csv")));
  // Checks the display as a whole and in row order: 1.0625 days is 25:30 and 61.25 days is 61.25 *
  // 24 = 1470 hours. The text cell for 0.4375 must look the same as a formatted time would, 10:30.
  EXPECT_NE(csv.find("25:30\n156:00\n1470:00\n10:30"), std::string::npos) << csv;
}

TEST_F(ZanvoExportTest, NumbersReadWithTheInjectedDecimalSeparator) {
  // The same text, "12,5", is read under both separators. With the comma it is the number 12.5;
  // with the point it is not a number and stays as it was, so the comma is not taken for a
  // thousands separator.
  for (const char separator : {'.', ','}) {
    SCOPED_TRACE(separator);
    TableSource table({{"N", TZanvoColType::ectFloat}}, {{"12,5"}});
    TZanvo3XLS xls;
    // The separator is part of the file name, so each pass reads back its own workbook.
    Bind(xls, table, std::string("sep") + separator + ".xls");
    xls.LocaleSettings.DecimalSeparator = separator;
    xls.Execute();
    const auto book = test::XlrdDump(xls.FileName);
    const auto* cell = book.sheets.at(0).Cell(1, 0);
    EXPECT_EQ(cell->type, separator == ',' ? XlrdCellType::Number : XlrdCellType::Text);
    EXPECT_EQ(cell->value, separator == ',' ? "12.5" : "12,5");
  }
}

TEST_F(ZanvoExportTest, HeaderLineSplitAtTabsAndAskedForEveryColumn) {
  TableSource table({{"ID", TZanvoColType::ectInteger}}, Numbered(1));
  TZanvo3XLS xls;
  Bind(xls, table);
  xls.Header().Add("Result\tx");
  // One header line with three header rows leaves rows 1 and 2 without text of their own, which
  // gives the handler an empty row to fill and leaves another one empty.
  xls.HeaderRows = 3;
  xls.StartDataCol = 2;
  std::vector<int> columns;
  // The event is raised for each of the 256 columns an XLS sheet can have, not just for those with
  // text. That is how a handler can put text into a cell for which the header lines have none, as
  // it does at row 2, column 0.
  xls.OnGetHeaderParams = [&](TObject*, int, int col, int row, TxlsFormat&, std::u16string& s) {
    if (row == 0) columns.push_back(col);
    if (row == 2 && col == 0) s = u"filled";
  };
  xls.Execute();
  // Stops here on a wrong count, so back() below is never called on an empty list.
  ASSERT_EQ(columns.size(), 256u);
  EXPECT_EQ(columns.back(), 255);
  const auto book = test::XlrdDump(xls.FileName);
  const auto& s = book.sheets.at(0);
  EXPECT_EQ(s.Cell(0, 0)->value, "Result");
  EXPECT_EQ(s.Cell(0, 1)->value, "x");
  // A header cell whose text is still empty after the event is not written at all, so the reader
  // finds no cell. An empty data value differs: it gives a blank cell.
  EXPECT_EQ(s.Cell(1, 0), nullptr);
  EXPECT_EQ(s.Cell(2, 0)->value, "filled");
  EXPECT_EQ(s.Cell(3, 2)->value, "ID");  // captions in the fourth row, from StartDataCol
  // Three header rows and the caption row put the first record on row 4. StartDataCol moves
  // captions and data to column 2, while the header text still starts in column 0.
  EXPECT_EQ(s.Cell(4, 2)->value, "1.0");
}

TEST_F(ZanvoExportTest, RowStripesAlternateAndOverrideFieldFormats) {
  TableSource table({{"ID", TZanvoColType::ectInteger}}, Numbered(6));
  TZanvo3XLS xls;
  Bind(xls, table);
  xls.StripType = TxlsStripType::ssRow;
  // Two styles that differ in separate properties: the first has only a fill, the second only
  // italics. A row that mixed them, or took the wrong one, would show in one of the checks below.
  xls.StripStyles.Add().Fill.Pattern = TxlsPattern::ptSolid;
  xls.StripStyles.Add().Font.Style.Include(TxlsFontStyle::xfsItalic);
  xls.FieldFormats.Add().FieldName = u"ID";
  // The size of 20 must not show up in the result. It is there to prove that the stripe's format
  // replaces the field's format as a whole instead of being merged with it.
  xls.FieldFormats.Items(0).Font.Size = 20;
  xls.Execute();
  const auto book = test::XlrdDump(xls.FileName);
  const auto& s = book.sheets.at(0);
  for (int record = 0; record < 6; ++record) {
    const auto& format = book.FormatOf(*s.Cell(1 + record, 0));
    // Records 0, 2 and 4 take the first style and 1, 3 and 5 the second, so the fill and the
    // italics never meet in one row.
    EXPECT_EQ(format.fill_pattern, record % 2 == 0 ? 1 : 0) << record;
    EXPECT_EQ(format.font.italic, record % 2 == 1) << record;
    // Heights are in twentieths of a point: 200 is the default 10 points, where the field format's
    // 20 points would give 400.
    EXPECT_EQ(format.font.height, 200) << record;
  }
}

// ---- The record loop ---------------------------------------------------------------------------

TEST_F(ZanvoExportTest, RecordRangeAcceptAbortAndContinue) {
  // The flags select what the handlers below do in a case, and the last three fields hold what is
  // expected. A count of 0 means no limit. The number in exported is the last one the event
  // reported, or 0 if it reported none.
  struct Case {
    const char* name;
    int skip, count;
    bool current_only, reject_third, abort_after_second, continue_on_stop;
    std::vector<std::string> written;  // first column of the data rows
    std::vector<int> skipped;
    int exported;
  };
  // Skipped records are reported by their own numbers, while the exported number starts after
  // them: with 2 skipped and 5 wanted, records 3 to 7 are written and the last number is 5. A
  // rejected record uses up the count, so a count of 4 with the third rejected writes 1, 2 and 4
  // and still ends at 4.
  const Case cases[] = {
      {"all",
       0,
       0,
       false,
       false,
       false,
       false,
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
       {},
       10},
      {"skip 2, five records",
       2,
       5,
       false,
       false,
       false,
       false,
       {"3", "4", "5", "6", "7"},
       {1, 2},
       5},
      {"current record only", 0, 0, true, false, false, false, {"1"}, {}, 0},
      {"third rejected, still counted", 0, 4, false, true, false, false, {"1", "2", "4"}, {}, 4},
      {"abort after the second", 0, 0, false, false, true, false, {"1", "2"}, {}, 2},
      {"stop answered with continue",
       0,
       0,
       false,
       false,
       true,
       true,
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
       {},
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The column is declared as a string so that the numbers come back as "1" and not "1.0", and
    // can be compared directly with the expected lists.
    TableSource table({{"ID", TZanvoColType::ectString}}, Numbered(10));
    TZanvo3XLS xls;
    Bind(xls, table, std::string(c.name) + ".xls");
    xls.SkipRecCount = c.skip;
    xls.ExportRecCount = c.count;
    xls.CurrentRecordOnly = c.current_only;
    // The footer doubles as the mark where the data rows end when the sheet is read back.
    xls.Footer().Add("end");
    xls.ShowFile = true;
    std::vector<int> skipped;
    int exported = 0;
    xls.OnSkippedRecord = [&](TObject*, int rec_no) { skipped.push_back(rec_no); };
    // The event comes before the row is written, and clearing accept keeps it out of the sheet.
    // The next accepted record moves up into its place, so no empty row is left.
    xls.OnBeforeExportRow = [&](TObject*, TZanvoRow& row, bool& accept) {
      if (c.reject_third && row.Items(0).Value == "3") accept = false;
    };
    // Abort is called from inside the loop, after record 2 has been written. The export then
    // either ends there or, if OnStopExport allows it, goes on as if nothing had been asked.
    xls.OnExportedRecord = [&](TObject*, int rec_no) {
      exported = rec_no;
      if (c.abort_after_second && rec_no == 2) xls.Abort();
    };
    if (c.continue_on_stop)
      xls.OnStopExport = [](TObject*, bool& can_continue) { can_continue = true; };
    // Stands in for the desktop's file service and writes down each request, so no program is
    // started. It is built anew in each pass, which keeps the calls of one case out of the next.
    struct Opener : TZanvoFileService {
      std::vector<std::string> calls;
      void PerformFileVerb(const std::string& verb, const std::string& file) override {
        calls.push_back(verb + " " + file);
      }
    } opener;
    InstallZanvoFileService(&opener);
    xls.Execute();
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(exported, c.exported);
    const auto book = test::XlrdDump(xls.FileName);
    const auto& s = book.sheets.at(0);
    std::vector<std::string> written;
    int row = 1;
    // Runs until the footer or the first absent cell. Afterwards row points at the footer, or at
    // nothing when it was not written, and the check below tells the two apart.
    for (; s.Cell(row, 0) && s.Cell(row, 0)->value != "end"; ++row)
      written.push_back(s.Cell(row, 0)->value);
    EXPECT_EQ(written, c.written);
    EXPECT_NE(s.Cell(row, 0), nullptr) << "the footer follows the data";
    // A stop between records still leaves a finished workbook with the rows so far and the footer,
    // but it is not opened, although ShowFile is set. If the stop was answered with continue, the
    // export counts as complete and the file is opened.
    const bool aborted = c.abort_after_second && !c.continue_on_stop;
    EXPECT_EQ(xls.Aborted(), aborted);
    EXPECT_EQ(opener.calls, aborted ? std::vector<std::string>{}
                                    : std::vector<std::string>{"open " + xls.FileName});
  }
}

TEST_F(ZanvoExportTest, SheetDefinitionsEachWriteTheirWorksheet) {
  // Two tables with different columns and row counts, so a sheet filled from the wrong source
  // would show at once in its row count or its values.
  TableSource first({{"ID", TZanvoColType::ectInteger}}, Numbered(3));
  TableSource second({{"NAME", TZanvoColType::ectString}}, {{"a"}, {"b"}});
  TZanvo3XLS xls;
  xls.FileName = dir_.File("sheets.xls");
  TxlsSheet* a = xls.Sheets.Add();
  TxlsSheet* skipped = xls.Sheets.Add();
  TxlsSheet* b = xls.Sheets.Add();
  // The default titles count positions in the collection: the third definition is "Sheet 3", and
  // switching the second one off later does not renumber it.
  EXPECT_EQ(a->Title, u"Sheet 1");
  EXPECT_EQ(b->Title, u"Sheet 3");
  a->ExportSource = b->ExportSource = TZanvoSource::esCustom;
  a->SetCustomSource(&first.Source());
  b->SetCustomSource(&second.Source());
  b->Title = u"Names";
  skipped->Exported = false;
  std::vector<int> before, after;
  xls.OnBeforeExportSheet = [&](TObject*, int i) { before.push_back(i); };
  xls.OnAfterExportSheet = [&](TObject*, int i) { after.push_back(i); };
  xls.Execute();
  // The events pass the index of the definition, not that of the worksheet. Definition 1 is not
  // exported and raises neither event, so the numbers go from 0 to 2 while the workbook has two
  // sheets next to each other.
  EXPECT_EQ(before, (std::vector<int>{0, 2}));
  EXPECT_EQ(after, before);
  const auto book = test::XlrdDump(xls.FileName);
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_EQ(book.sheets[0].name, "Sheet 1");
  // The caption row and three records.
  EXPECT_EQ(book.sheets[0].nrows, 4);
  EXPECT_EQ(book.sheets[1].name, "Names");
  EXPECT_EQ(book.sheets[1].Cell(2, 0)->value, "b");
  // Definitions the program added stay after the export, the switched-off one included. Only the
  // temporary one, made when there is none, is removed again.
  EXPECT_EQ(xls.Sheets.Count(), 3);
}

TEST(ZanvoExportSources, DestroyedSourceIsForgottenByTheExporterAndItsSheets) {
  TComponent form;
  auto* source = new TzvCustomSource(&form);
  auto* other = new TzvCustomSource(&form);
  // Declared after form, so it is destroyed first, while its owner still exists. The two sources
  // are created with form as their owner too; source is deleted by hand below, ahead of that
  // owner.
  TZanvo3XLS xls(&form);
  xls.SetCustomSource(source);
  TxlsSheet* sheet = xls.Sheets.Add();
  sheet->SetCustomSource(source);
  TxlsSheet* kept = xls.Sheets.Add();
  kept->SetCustomSource(other);
  // Deleting the source has to reach the exporter and each sheet that refers to it, or they would
  // keep a dangling pointer. The sheet with the other source must not be touched by that.
  delete source;
  EXPECT_EQ(xls.CustomSource(), nullptr);
  EXPECT_EQ(sheet->CustomSource(), nullptr);
  EXPECT_EQ(kept->CustomSource(), other);
  // The same answer must come through the property table, which reads the object by the property's
  // name instead of calling the getter directly.
  EXPECT_EQ(GetPropInfo(xls, "CustomSource")->get_object(xls), nullptr);
}

TEST(XLSOptions, DefaultsAndTitles) {
  TXLSOptions options;
  EXPECT_EQ(options.SheetTitle(), "Sheet 1");
  EXPECT_EQ(options.PageFooter, u"Page &P of &N");
  EXPECT_TRUE(options.CaptionsFormat.Font.Style.Contains(TxlsFontStyle::xfsBold));
  EXPECT_EQ(options.HyperlinkFormat.Font.Color, TxlsColor::clrBlue);
  // An empty title is replaced by "Sheet1" without a blank, which is not the same text as the
  // initial "Sheet 1".
  options.SetSheetTitle("");
  EXPECT_EQ(options.SheetTitle(), "Sheet1");
}

// ---- Failures leave the old file ----------------------------------------------------------------

TEST_F(ZanvoExportTest, FailedOrStoppedExportLeavesTheOldFileAndReports) {
  struct Case {
    const char* name;
    std::function<void(TZanvo3XLS&)> arrange;
    std::string message;
  };
  // The cases fail at different stages: while cells are written, while the source is read, in the
  // header, when the sheet definitions are checked and when the worksheet gets its title. A slash
  // is not allowed in a worksheet name, so "a/b" is refused.
  const Case cases[] = {
      {"an event raising",
       [](TZanvo3XLS& x) {
         // Fails in the middle of the data, when hundreds of rows have already been produced, so
         // an exporter that wrote straight into the target would have damaged it by then.
         x.OnGetDataParams = [](TObject*, int, int, int row, TxlsFormat&, std::string&) {
           if (row == 500) throw EConvertError("handler failed");
         };
       },
       "handler failed"},
      {"the source raising",
       [](TZanvo3XLS& x) {
         // Replaces the handler that the table installed. The table is built anew in each pass, so
         // the later cases have the normal handler again.
         x.CustomSource()->OnGetColumnValue = [](TObject*, int rec_no, TzvCustomColumn*,
                                                 TVariant&) {
           if (rec_no == 3) throw EDatabaseError("connection lost");
         };
       },
       "connection lost"},
      {"stopped in the header",
       [](TZanvo3XLS& x) {
         x.Header().Add("title");
         // A stop in the header raises an error and leaves the old file, unlike a stop after a
         // record, which keeps the rows so far as a finished workbook.
         x.OnGetHeaderParams = [&x](TObject*, int, int, int, TxlsFormat&, std::u16string&) {
           x.Abort();
         };
       },
       "Export aborted"},
      {"a sheet without its source",
       [](TZanvo3XLS& x) { x.Sheets.Add()->ExportSource = TZanvoSource::esCustom; },
       "Sheet Sheet 1 define with error: Export source (CustomSource) is not assigned"},
      {"a title the workbook refuses", [](TZanvo3XLS& x) { x.Options.SetSheetTitle("a/b"); },
       "a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableSource table({{"ID", TZanvoColType::ectInteger}}, Numbered(1000));
    TZanvo3XLS xls;
    Bind(xls, table);
    // Puts known contents at the target before the export, so that any write to it would be
    // noticed afterwards.
    test::WriteFileBytes(xls.FileName, "the previous result");
    c.arrange(xls);
    try {
      xls.Execute();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      // A search within the text rather than a comparison, because some cases list only the part
      // of the message that names the cause.
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
    EXPECT_EQ(test::ReadFileBytes(xls.FileName), "the previous result");
    // The temporary sheet definition must be gone after a failure too, so the count is 0. The one
    // case whose message starts with "Sheet" added a definition itself, and that one stays; rfind
    // with position 0 tests for the start of the text.
    EXPECT_EQ(xls.Sheets.Count(), c.message.rfind("Sheet", 0) == 0 ? 1 : 0);
  }
}

// The record loop of the stream-based exporters (no concrete one writes rows yet: the base
// writes none, so what is checked is the loop and the file it leaves).
TEST_F(ZanvoExportTest, StreamExportLoopAndItsFailureLeaveTheOldFile) {
  struct Case {
    const char* name;
    int skip, count;
    bool raise_on_third;
    std::vector<int> exported;
    std::vector<int> skipped;
  };
  // This loop numbers exported records from 0, where the workbook's numbers them from 1, so five
  // records give 0 to 4. Skipped records are numbered from 1 in both.
  const Case cases[] = {
      {"all", 0, 0, false, {0, 1, 2, 3, 4}, {}},
      {"skip 2, two records", 2, 2, false, {0, 1}, {1, 2}},
      {"a handler raising", 0, 0, true, {0, 1, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableSource table({{"ID", TZanvoColType::ectString}}, Numbered(5));
    TZanvo3Text text;
    text.ExportSource = TZanvoSource::esCustom;
    text.SetCustomSource(&table.Source());
    text.FileName = dir_.File(std::string(c.name) + ".txt");
    test::WriteFileBytes(text.FileName, "old");
    text.SkipRecCount = c.skip;
    text.ExportRecCount = c.count;
    std::vector<int> exported, skipped;
    bool ended = false;
    // The number is recorded before the throw, so the record that fails, number 2, is the last one
    // in the expected list.
    text.OnExportedRecord = [&](TObject*, int rec_no) {
      exported.push_back(rec_no);
      if (c.raise_on_third && rec_no == 2) throw EConvertError("handler failed");
    };
    text.OnSkippedRecord = [&](TObject*, int rec_no) { skipped.push_back(rec_no); };
    // The end event is expected after a failure as well, so a program can undo there what it set
    // up for the export.
    text.OnEndExport = [&](TObject*) { ended = true; };
    if (c.raise_on_third)
      EXPECT_THROW(text.Execute(), EConvertError);
    else
      text.Execute();
    EXPECT_EQ(exported, c.exported);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_TRUE(ended);
    // A successful run replaces the old contents even though nothing was written, which gives an
    // empty file. A failed run leaves "old" in place.
    EXPECT_EQ(test::ReadFileBytes(text.FileName), c.raise_on_third ? "old" : "");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      ++files;
    // Each case adds one file under its own name, so after case n the folder must hold n files.
    // The index is the distance of c from the start of the array, which works because the loop
    // takes c by reference.
    EXPECT_EQ(files, static_cast<std::size_t>(&c - cases + 1)) << "no temporary file left";
  }
}

// ---- A descendant's text export -----------------------------------------------------------------

// The writer a descendant supplies: a line per row, a backslash before every character its
// exporter calls special.
class LineWriter : public TZanvoWriter {
 public:
  using TZanvoWriter::TZanvoWriter;
  // The set is fetched from the exporter once per line. The backslash goes in front of each
  // special character, and the line break at the end is written after the loop, so it is never
  // escaped.
  void WriteLine(const std::string& text) {
    const TZanvoCharSet special = Owner().GetSpecialCharacters();
    for (const char c : text) {
      // The cast keeps bytes above 127 from turning into a negative index, which would be
      // converted to a huge position outside the set.
      if (special[static_cast<unsigned char>(c)]) Stream() << '\\';
      Stream() << c;
    }
    Stream() << '\n';
  }
};

// A text exporter as a descendant writes one: the captions and then every formatted row on a
// line of its writer, each value followed by "|" and, with AutoCalcColWidth, right-aligned to
// its column's width.
class LineExport : public TZanvo3FormatText {
 public:
  using TZanvo3FormatText::TZanvo3FormatText;
  TZanvoCharSet Special;
  void SetAutoCalcColWidth(bool value) { auto_calc_col_width_ = value; }

  // Names the writer class for the base, which creates the writer when the export starts and drops
  // it at the end; this exporter never builds one itself.
  TZanvoWriterClass GetWriterClass() override { return ZanvoWriterClass<LineWriter>(); }
  TZanvoCharSet GetSpecialCharacters() const override { return Special; }
  void WriteCaptionRow() override { WriteLine(GetCaptionRowText()); }
  void WriteDataRow() override { WriteLine(GetDataRowText(true)); }
  // The base builds the caption row from these texts, so padding and the closing "|" added here
  // appear in it without a row builder of its own. The data rows get theirs in the same way from
  // GetColData.
  std::string GetColCaption(int col_no) override {
    return Cell(TZanvo3FormatText::GetColCaption(col_no), col_no);
  }
  std::string GetColData(const TZanvoCol& col) override { return Cell(col.Value, col.ColumnIndex); }

 private:
  // Pads on the left up to the column width and then adds the bar, which the width does not
  // include: "-0.13" in a column of width 8 gets three blanks. Longer text is not cut. The writer
  // escapes afterwards, so added backslashes can make a cell wider than its column.
  std::string Cell(std::string text, int col_no) {
    const auto width = static_cast<std::size_t>(Columns().Items(col_no)->Width);
    // The size comparison also protects the subtraction: both numbers are unsigned, and a text
    // longer than the width would otherwise ask for an enormous number of blanks.
    if (auto_calc_col_width_ && text.size() < width) text.insert(0, width - text.size(), ' ');
    return text + "|";
  }
  // Valid only while an export runs, since Writer() is null outside of it. Casting to a reference
  // throws if the writer is of another class, where a pointer cast would give null.
  void WriteLine(const std::string& text) { dynamic_cast<LineWriter&>(*Writer()).WriteLine(text); }
};

// Splits at line breaks. A break at the end of the file adds no empty line, a last line without a
// break is kept, and an empty file gives an empty list. When no break is left, substr cuts the
// oversized length to the rest of the text.
std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string bytes = test::ReadFileBytes(path);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\n', at);
    lines.push_back(bytes.substr(at, end - at));
    at = end == std::string::npos ? bytes.size() : end + 1;
  }
  return lines;
}

// The date pattern has slashes, yet the expected dates read 31.05.2024: a slash in the pattern
// stands for the date separator, so both settings are needed to get points.
TZanvoLocaleSettings GermanLocale() {
  TZanvoLocaleSettings german;
  german.DecimalSeparator = ",";
  german.ThousandSeparator = ".";
  german.DateSeparator = ".";
  german.ShortDateFormat = "dd/mm/yyyy";
  return german;
}

TEST_F(ZanvoExportTest, StreamExportWritesFormattedRowsThroughTheDescendantsWriter) {
  test::MemoryDataSet people({{"ID", ftInteger, 0}, {"NAME", ftString, 10}},
                             {{TVariant(1), TVariant(u"ann")},
                              {TVariant(2), TVariant::Null()},
                              {TVariant(1234567), TVariant(u"bob")}});
  people.Open();
  TableSource values({{"N", ectFloat}, {"D", ectDate}, {"S", ectString}},
                     {{"1234.5", "2024-05-31", "x.y"}, {"-0.125", "1999-12-01", R"(say "hi"\)"}});
  // A width of 1 is narrower than the contents of any column, so the wide columns in the auto
  // width case can only come from measuring. In the other cases the width is never used, since
  // nothing is padded.
  for (int i = 0; i < 3; ++i) values.Source().Columns().Items(i)->SetWidth(1);
  test::TextListView list;
  list.columns = {"K"};
  list.widths = {8};
  list.items = {{"a"}, {"b"}, {"c"}};

  enum Source { kPeople, kValues, kList };
  struct Case {
    const char* name;
    Source source;
    std::vector<std::string> lines;
    std::vector<int> skipped = {};
    bool german = false;
    int skip = 0, count = 0;
    bool auto_width = false;
    const char* special = "";
  };
  // -0.125 can be held exactly in binary, so -0.13 shows that halves are rounded away from zero.
  // With measured widths the columns become 8, 10 and 9 wide, from "1,234.50", the date and the
  // nine characters of the quoted text. Those come from the records, so measuring must finish
  // before the caption row is written.
  const Case cases[] = {
      {.name = "null values as NullString",
       .source = kPeople,
       .lines = {"ID|NAME|", "1|ann|", "2|(none)|", "1,234,567|bob|"}},
      {.name = "numbers and dates in the default locale",
       .source = kValues,
       .lines = {"N|D|S|", "1,234.50|2024-05-31|x.y|", R"(-0.13|1999-12-01|say "hi"\|)"}},
      {.name = "numbers and dates under an injected locale",
       .source = kValues,
       .lines = {"N|D|S|", "1.234,50|31.05.2024|x.y|", R"(-0,13|01.12.1999|say "hi"\|)"},
       .german = true},
      {.name = "the descendant's special characters",
       .source = kValues,
       .lines = {"N|D|S|", R"(-0.13|1999-12-01|say \"hi\"\\|)"},
       .skipped = {1},
       .skip = 1,
       .special = "\"\\"},
      {.name = "widths measured over the records before the captions",
       .source = kValues,
       .lines = {"       N|         D|        S|", "1,234.50|2024-05-31|      x.y|",
                 R"(   -0.13|1999-12-01|say "hi"\|)"},
       .auto_width = true},
      {.name = "more skipped than the list's 3 items",
       .source = kList,
       .lines = {"K|"},
       .skipped = {1, 2, 3},
       .skip = 5},
      {.name = "more counted than the list's 3 items",
       .source = kList,
       .lines = {"K|", "b|", "c|"},
       .skipped = {1},
       .skip = 1,
       .count = 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineExport text;
    switch (c.source) {
      case kPeople:
        text.ExportSource = esDataSet;
        text.SetDataSet(&people);
        text.Formats().SetNullString("(none)");
        break;
      case kValues:
        text.ExportSource = esCustom;
        text.SetCustomSource(&values.Source());
        break;
      case kList:
        text.ExportSource = esListView;
        text.SetListView(&list);
        break;
    }
    if (c.german) text.LocaleSettings = GermanLocale();
    text.SkipRecCount = c.skip;
    text.ExportRecCount = c.count;
    text.SetAutoCalcColWidth(c.auto_width);
    // Walks the characters up to the terminating zero, so the default empty string marks none and
    // nothing is escaped.
    for (const char* s = c.special; *s; ++s) text.Special.set(static_cast<unsigned char>(*s));
    std::vector<int> skipped;
    text.OnSkippedRecord = [&](TObject*, int rec_no) { skipped.push_back(rec_no); };
    text.FileName = dir_.File(std::string(c.name) + ".txt");
    text.Execute();
    EXPECT_EQ(FileLines(text.FileName), c.lines);
    // For a list the range is cut to its 3 items: skipping 5 reports 1, 2 and 3 and no item beyond
    // them.
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(text.Writer(), nullptr) << "the writer lives only while the export runs";
    EXPECT_EQ(text.SkipRecCount, c.skip) << "the settings keep what was set";
    EXPECT_EQ(text.ExportRecCount, c.count);
  }
}

// The workbook's sheet loop clamps a list view's record range like the stream export: on the
// temporary sheet made from the exporter's settings and on a sheet definition of its own.
TEST_F(ZanvoExportTest, WorkbookSheetLoopClampsTheRecordRangeToTheListsItems) {
  struct Case {
    const char* name;
    bool sheet_definition;
    int skip, count;
    std::vector<int> skipped;
    std::vector<std::string> written;
  };
  // With 3 items, skipping 5 leaves a sheet with the captions alone, and skipping 1 with 7 wanted
  // leaves "b" and "c". Both ways of defining the sheet are tried because the range is set on
  // different objects: the exporter or the sheet definition.
  const Case cases[] = {
      {"temporary sheet, more skipped than items", false, 5, 0, {1, 2, 3}, {}},
      {"temporary sheet, more counted than items", false, 1, 7, {1}, {"b", "c"}},
      {"sheet definition, more skipped than items", true, 4, 0, {1, 2, 3}, {}},
      {"sheet definition, more counted than items", true, 2, 9, {1, 2}, {"c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TextListView list;
    list.columns = {"K"};
    list.widths = {8};
    list.items = {{"a"}, {"b"}, {"c"}};
    TZanvo3XLS xls;
    xls.FileName = dir_.File(std::string(c.name) + ".xls");
    TxlsSheet* sheet = nullptr;
    // With a definition of its own the sheet supplies the source and the record range, and the
    // exporter's own settings are left at their defaults.
    if (c.sheet_definition) {
      sheet = xls.Sheets.Add();
      sheet->ExportSource = esListView;
      sheet->SetListView(&list);
      sheet->SkipRecCount = c.skip;
      sheet->ExportRecCount = c.count;
    } else {
      xls.ExportSource = esListView;
      xls.SetListView(&list);
      xls.SkipRecCount = c.skip;
      xls.ExportRecCount = c.count;
    }
    std::vector<int> skipped;
    xls.OnSkippedRecord = [&](TObject*, int rec_no) { skipped.push_back(rec_no); };
    xls.Execute();
    EXPECT_EQ(skipped, c.skipped);
    const auto book = test::XlrdDump(xls.FileName);
    const auto& s = book.sheets.at(0);
    std::vector<std::string> written;
    // There is no footer and no aggregate here, so the first absent cell below the captions ends
    // the data.
    for (int row = 1; s.Cell(row, 0); ++row) written.push_back(s.Cell(row, 0)->value);
    EXPECT_EQ(written, c.written);
    // The range is cut for the run only. The object on which it was set must still hold the
    // original numbers, or a second export over a longer list would miss records.
    EXPECT_EQ(sheet ? sheet->SkipRecCount : xls.SkipRecCount, c.skip);
    EXPECT_EQ(sheet ? sheet->ExportRecCount : xls.ExportRecCount, c.count);
  }
}

TEST_F(ZanvoExportTest, OutputFolderCreatedOrReported) {
  // An ordinary file takes the name the second case needs for its folder, so creating that folder
  // is bound to fail.
  test::WriteFileBytes(dir_.File("plain"), "a file, not a folder");
  struct Case {
    std::string file;
    bool written;
  };
  // The first path lacks two levels of folders, so both have to be created, not just the last.
  const Case cases[] = {
      {dir_.File("new/deeper/result.xls"), true},
      {dir_.File("plain/result.xls"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TableSource table({{"ID", TZanvoColType::ectInteger}}, Numbered(2));
    TZanvo3XLS xls;
    Bind(xls, table);
    // Replaces the path that Bind set, since these cases are about the folder.
    xls.FileName = c.file;
    if (c.written) {
      xls.Execute();
      EXPECT_EQ(test::XlrdDump(c.file).sheets.at(0).nrows, 3);
    } else {
      try {
        xls.Execute();
        ADD_FAILURE() << "no error";
      } catch (const EZanvoError& e) {
        EXPECT_EQ(e.Ident(), 34025);
        // The message names the folder that could not be made, not the workbook that was to go
        // into it.
        EXPECT_EQ(e.Message(),
                  "Directory \"" + dir_.File("plain") + "\" not found and cannot be created");
      }
    }
  }
}

TEST_F(ZanvoExportTest, ErrorTextsComeFromTheStringTableAndItsHook) {
  TZanvo3XLS xls;
  // Neither a file name nor a source has been given; the file name is reported, so it is checked
  // first.
  try {
    xls.Execute();
    ADD_FAILURE();
  } catch (const EZanvoError& e) {
    EXPECT_EQ(e.Ident(), 34023);
    EXPECT_EQ(e.Message(), "Result file name not present");
  }
  // Only the inner text is translated, and the outer "define with error" text stays built in. The
  // %s is filled in after the hook has run, so a translation has to keep it to show the name of
  // the missing source.
  TZanvoLocale::Instance().OnLocalize = [](int ident, std::string& text) {
    if (ident == 34014) text = "Quelle %s fehlt";
  };
  xls.FileName = dir_.File("x.xls");
  xls.ExportSource = TZanvoSource::esCustom;
  xls.Sheets.Add()->Title = u"T";
  xls.Sheets.Items(0)->ExportSource = TZanvoSource::esCustom;
  try {
    xls.Execute();
    ADD_FAILURE();
  } catch (const EZanvoError& e) {
    EXPECT_EQ(e.Message(), "Sheet T define with error: Quelle CustomSource fehlt");
  }
  // The string table is one object for the whole process. A hook left behind would change the
  // texts the next test expects to be the built-in ones.
  TZanvoLocale::Instance().OnLocalize = nullptr;
  EXPECT_FALSE(std::filesystem::exists(dir_.File("x.xls")));
}


// An exporter whose source is missing names it: the plain text exporter with error 34014; a
// workbook with error 34015, which names the sheet and gives the first error's text. The texts
// are the built-in ones when no hook translates them, and no file is written.
TEST_F(ZanvoExportTest, AMissingSourceIsNamedWithItsSheet) {
  struct Case {
    const char* situation;
    std::function<void(TZanvo3XLS&)> arrange;  // the workbook cases
    int ident;
    const char* message;
  };
  // In the last case the sheet is the temporary one, so the expected text leaves out the part with
  // its title. That works because the message is only searched for this text.
  const Case cases[] = {
      {"a sheet without its custom source",
       [](TZanvo3XLS& xls) {
         xls.ExportSource = TZanvoSource::esCustom;
         xls.Sheets.Add()->Title = u"Sheet 1";
         xls.Sheets.Items(0)->ExportSource = TZanvoSource::esCustom;
       },
       34015, "Sheet Sheet 1 define with error: Export source (CustomSource) is not assigned"},
      {"a sheet of a dataset without one",
       [](TZanvo3XLS& xls) {
         xls.ExportSource = TZanvoSource::esCustom;
         xls.Sheets.Add()->Title = u"Daten";
         xls.Sheets.Items(0)->ExportSource = TZanvoSource::esDataSet;
       },
       34015, "Sheet Daten define with error: Export source (DataSet) is not assigned"},
      {"no sheet and no source",
       [](TZanvo3XLS& xls) { xls.ExportSource = TZanvoSource::esDataSet; }, 34015,
       "define with error: Export source (DataSet) is not assigned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    TZanvo3XLS xls;
    xls.FileName = dir_.File("missing.xls");
    // Each arrangement gives a source kind without a source object; the file name is already set,
    // so the export gets past that check and fails on the source.
    c.arrange(xls);
    try {
      xls.Execute();
      ADD_FAILURE() << "exported without a source";
    } catch (const EZanvoError& e) {
      EXPECT_EQ(e.Ident(), c.ident);
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(std::filesystem::exists(xls.FileName));
  }

  TZanvo3Text text;
  text.ExportSource = TZanvoSource::esCustom;
  text.FileName = dir_.File("missing.txt");
  try {
    text.Execute();
    ADD_FAILURE() << "exported without a source";
  } catch (const EZanvoError& e) {
    // Without sheets there is nothing to wrap the error in: the text exporter reports 34014 with
    // the bare text that the workbook cases carry inside 34015.
    EXPECT_EQ(e.Ident(), 34014);
    EXPECT_EQ(e.Message(), "Export source (CustomSource) is not assigned");
  }
  EXPECT_FALSE(std::filesystem::exists(text.FileName));
}

// ---- Notes, pictures and charts ---------------------------------------------------------------

// The exporter's notes, images of its pictures and charts over its columns reach the workbook:
// xlrd reads the note, LibreOffice prints the picture and the chart, whose series are the cells
// the data rows wrote for the column it names.
TEST_F(ZanvoExportTest, NotesPicturesAndChartsReachTheWorkbook) {
  // The column is called "id" here while the chart's series asks for "ID", so the lookup must
  // ignore case as well.
  TableSource table({{"id", TZanvoColType::ectInteger}, {"name", TZanvoColType::ectString}},
                    Numbered(6));
  test::PngTestDecoder decoder;
  InstallZanvoImageDecoder(&decoder);
  // Locals are destroyed in reverse order, so this guard clears the installed pointer before
  // decoder goes away, also when an ASSERT leaves the test early.
  struct Uninstall {
    ~Uninstall() { InstallZanvoImageDecoder(nullptr); }
  } uninstall;
  TZanvo3XLS xls;
  Bind(xls, table);
  xls.Pictures.Add().Data = test::RedPng();
  xls.Pictures.SetName(0, u"logo");
  TxlsImage& image = xls.Images.Add();
  image.Col = 4;
  image.Row = 2;
  image.PictureName = u"LOGO";  // names compare ignoring case
  TxlsNote& note = xls.Notes.Add();
  // Note positions count from 1, while the reader counts from 0: row 2, column 1 is found at (1,
  // 0), the first data cell.
  note.Row = 2;
  note.Col = 1;
  note.Lines = {u"checked"};
  note.Author = u"MyDelvora";
  TxlsChart chart;
  chart.Title = u"Ids by row";
  TxlsChartSeries series;
  series.Title = u"Ids";
  series.DataColumn = u"ID";
  chart.Series.push_back(series);
  xls.Charts.push_back(chart);
  xls.Execute();

  const test::XlrdBook book = test::XlrdDump(xls.FileName);
  // The text after the check is evaluated only on failure, when the list has at least one entry,
  // so front() is never called on an empty one.
  EXPECT_TRUE(book.warnings.empty()) << book.warnings.front();
  ASSERT_EQ(book.sheets.size(), 1u);
  const auto& notes = book.sheets[0].notes;
  // Makes sure the note exists, because at() below would throw for a missing key.
  ASSERT_TRUE(notes.contains({1, 0}));
  EXPECT_EQ(notes.at({1, 0}).text, "checked");
  EXPECT_EQ(notes.at({1, 0}).author, "MyDelvora");

  // The PDF shows that the picture and the chart are really drawn; the cells behind the series
  // cannot be seen there, so they are read from the ODS conversion below.
  const std::string pdf = test::LibreOfficeConvert(xls.FileName, "pdf", dir_.File("pdf"));
  EXPECT_FALSE(test::PdfImages(pdf).empty());
  EXPECT_NE(test::PdfText(pdf).find("Ids by row"), std::string::npos);
  // Caption row 1, data rows 2 to 7 of column A.
  const std::string content =
      test::OdsContentXml(test::LibreOfficeConvert(xls.FileName, "ods", dir_.File("ods")));
  EXPECT_NE(content.find(".A2:"), std::string::npos) << content.substr(0, 2000);
  EXPECT_NE(content.find(".A7"), std::string::npos);
}

// A picture or background the exporter cannot write is never dropped in silence: without a
// decoder (a program with no GUI), with a file that cannot be read, or with bytes the decoder
// cannot read, the export fails with an error that names the picture and its file, and a
// workbook already at FileName stays as it was.
TEST_F(ZanvoExportTest, APictureThatCannotBeWrittenFailsTheExportNamingIt) {
  const std::string png = dir_.File("logo.png");
  test::WriteFileBytes(png, test::RedPng());
  const std::string corrupt = dir_.File("broken.png");
  // Keeps the first 7 bytes of the PNG, one short of its 8-byte signature, so the file looks like
  // a picture at first but cannot be decoded.
  test::WriteFileBytes(corrupt, test::RedPng().substr(0, 7) + "not a picture");
  const std::string bmp = dir_.File("back.bmp");
  test::WriteFileBytes(bmp, test::BmpFile(2, 2, test::BitmapPixels(2, 2, 1, 2, 3)));
  struct Case {
    const char* name;
    bool decoder;
    std::string picture_file;     // of the picture "logo"; none when empty
    std::string picture_bytes;    // of the picture "logo" given directly
    std::string background_file;  // none when empty
    std::string message;
  };
  auto message = [](const std::string& what, const std::string& reason) {
    return what + " cannot be written: " + reason;
  };
  const std::string no_decoder = "this program has no picture decoder";
  const std::string unreadable = "it is no picture this program can read";
  // Only the path is made up here; the file is never written, which gives the case of a file that
  // cannot be opened.
  const std::string missing = dir_.File("none.png");
  // Each case gives a picture file, picture bytes or a background, and leaves the other two empty.
  // The same broken file serves once as a picture and once as the background, so the messages must
  // differ in what they name.
  const Case cases[] = {
      {"no decoder, a picture file", false, png, "", "",
       message("Picture \"logo\" (file " + png + ")", no_decoder)},
      {"no decoder, picture bytes", false, "", test::RedPng(), "",
       message("Picture \"logo\" (given as bytes)", no_decoder)},
      {"no decoder, a background file", false, "", "", bmp,
       message("The sheet background (file " + bmp + ")", no_decoder)},
      {"a corrupt picture file", true, corrupt, "", "",
       message("Picture \"logo\" (file " + corrupt + ")", unreadable)},
      {"a missing picture file", true, missing, "", "",
       message("Picture \"logo\" (file " + missing + ")", "the file cannot be opened")},
      {"a background file the decoder cannot read", true, "", "", corrupt,
       message("The sheet background (file " + corrupt + ")", unreadable)},
  };
  test::PngTestDecoder decoder;
  struct Uninstall {
    ~Uninstall() { InstallZanvoImageDecoder(nullptr); }
  } uninstall;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Passing null removes the decoder, which puts the export in the position of a program that
    // never installed one.
    InstallZanvoImageDecoder(c.decoder ? &decoder : nullptr);
    TableSource table({{"id", TZanvoColType::ectInteger}}, {{1}, {2}});
    TZanvo3XLS xls;
    Bind(xls, table);
    test::WriteFileBytes(xls.FileName, "the earlier workbook");
    // The background cases add no picture, so the error they raise can only come from the
    // background.
    if (!c.picture_file.empty() || !c.picture_bytes.empty()) {
      TxlsPicture& picture = xls.Pictures.Add();
      picture.Name = u"logo";
      picture.FileName = Utf8ToUtf16(c.picture_file);
      picture.Data = c.picture_bytes;
      // The picture is just data under a name; this image refers to it by that name and gives it a
      // place on the sheet.
      TxlsImage& image = xls.Images.Add();
      image.Col = 2;
      image.Row = 1;
      image.PictureName = u"logo";
    }
    xls.Background.FileName = Utf8ToUtf16(c.background_file);
    try {
      xls.Execute();
      ADD_FAILURE() << "the export succeeded";
    } catch (const Exception& error) {
      // The whole message is compared, since the user needs it to find the picture and its file.
      EXPECT_EQ(error.Message(), c.message);
    }
    EXPECT_EQ(test::ReadFileBytes(xls.FileName), "the earlier workbook");
  }
}

// New pictures and images take the first free "Picture_%d" / "Image_%d"; a picture's name is
// never empty nor another's; a new note starts with the owner's note format.
TEST_F(ZanvoExportTest, PictureImageAndNoteCollectionsNameAndFormatNewItems) {
  TZanvo3XLS xls;
  EXPECT_EQ(xls.Pictures.Add().Name, u"Picture_0");
  EXPECT_EQ(xls.Pictures.Add().Name, u"Picture_1");
  xls.Pictures.SetName(0, u"logo");
  // Renaming the first picture freed "Picture_0", and the lowest free number is taken, not the
  // count of pictures, which would have given "Picture_2".
  EXPECT_EQ(xls.Pictures.Add().Name, u"Picture_0");
  struct Refusal {
    std::u16string name;
    std::string message;
  };
  // Picture 2 is now called "Picture_0". The refused names are an empty one and two that belong to
  // pictures 1 and 0 in other letter case, so the comparison ignores case; the message repeats the
  // name as it was typed.
  for (const Refusal& r : {Refusal{u"", "A picture name cannot be empty"},
                           Refusal{u"PICTURE_1", "A picture PICTURE_1 already exists"},
                           Refusal{u"Logo", "A picture Logo already exists"}}) {
    try {
      xls.Pictures.SetName(2, r.name);
      ADD_FAILURE() << r.message;
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), r.message);
    }
  }
  EXPECT_EQ(xls.Pictures[2].Name, u"Picture_0");
  // The search for a name already in use must leave out the picture being renamed, or setting a
  // name again unchanged would be refused.
  xls.Pictures.SetName(2, u"Picture_0");  // its own name again

  EXPECT_EQ(xls.Images.Add().Title, u"Image_0");
  // "IMAGE_1" takes the number 1 in spite of its capitals and frees 0. The next two images
  // therefore become "Image_0" and "Image_2".
  xls.Images[0].Title = u"IMAGE_1";
  EXPECT_EQ(xls.Images.Add().Title, u"Image_0");
  EXPECT_EQ(xls.Images.Add().Title, u"Image_2");

  xls.Options.NoteFormat.Font.Name = u"Courier";
  EXPECT_EQ(xls.Notes.Add().Format.Font.Name, u"Courier");
  TxlsSheet* sheet = xls.Sheets.Add();
  // A sheet's notes take their format from that sheet's own options, not from the exporter's, so
  // the two settings are checked through different properties.
  sheet->Options.NoteFormat.Font.Size = 12;
  EXPECT_EQ(sheet->Notes.Add().Format.Font.Size, 12);
}

}  // namespace
}  // namespace dv
