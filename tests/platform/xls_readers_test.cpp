// The readers the workbook tests rely on, proved on workbooks LibreOffice itself wrote: what
// each reader says about them, and that a file none of them can read fails the call loudly.
#include "tests/support/xls_readers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::CompoundStream;
using test::GsfCat;
using test::GsfList;
using test::LibreOfficeConvert;
using test::LibreOfficeCsvAllSheets;
using test::OleList;
using test::OleStream;
using test::PdfText;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using test::XlrdCellType;
using test::XlrdDump;
using test::XlsReaderError;

// Turns a cell type into a word so that a failed comparison prints date rather than a number.
// There is no default branch, which lets a compiler warn when an enumerator is not handled; the ?
// covers a value outside the enumeration.
const char* TypeName(XlrdCellType type) {
  switch (type) {
    case XlrdCellType::Text:
      return "text";
    case XlrdCellType::Number:
      return "number";
    case XlrdCellType::Date:
      return "date";
    case XlrdCellType::Boolean:
      return "boolean";
    case XlrdCellType::Blank:
      return "blank";
    case XlrdCellType::Error:
      return "error";
  }
  return "?";
}

// Compares without regard to order, since two readers may list the streams differently. Checking
// the counts first lets the one-way search suffice, provided that names are not repeated within a.
bool SameStreams(const std::vector<CompoundStream>& a, const std::vector<CompoundStream>& b) {
  if (a.size() != b.size()) return false;
  for (const auto& s : a) {
    bool found = false;
    for (const auto& t : b) found = found || (s.name == t.name && s.size == t.size);
    if (!found) return false;
  }
  return true;
}

// A CSV file made into a workbook by LibreOffice, then read back by every reader.
TEST(XlsReaders, ReadAWorkbookLibreOfficeMadeFromCsv) {
  TempDir dir;
  const std::string csv =
      "name,count,price\n"
      "\"comma, and \"\"quotes\"\"\",3,0.1\n"
      "-7,Größe €,12345678.5\n";
  WriteFileBytes(dir.File("data.csv"), csv);
  const std::string xls = LibreOfficeConvert(dir.File("data.csv"), "xls", dir.Path());
  EXPECT_EQ(xls, dir.File("data.xls"));

  const auto book = XlrdDump(xls);
  // The message is built only when the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(book.warnings.empty()) << book.warnings.front();
  EXPECT_EQ(book.biff_version, 80);
  EXPECT_EQ(book.datemode, 0);
  ASSERT_EQ(book.sheets.size(), 1u);
  const auto& sheet = book.sheets[0];
  EXPECT_EQ(sheet.name, "data");
  EXPECT_EQ(sheet.nrows, 3);
  EXPECT_EQ(sheet.ncols, 3);
  EXPECT_FALSE(sheet.cells_cut);
  // Rows and columns count from 0. Numbers arrive as text in Python's float form, so the 3 of the
  // CSV reads 3.0.
  struct {
    int row, col;
    XlrdCellType type;
    std::string value;
  } const cells[] = {
      {0, 0, XlrdCellType::Text, "name"},
      {0, 2, XlrdCellType::Text, "price"},
      {1, 0, XlrdCellType::Text, "comma, and \"quotes\""},
      {1, 1, XlrdCellType::Number, "3.0"},
      {1, 2, XlrdCellType::Number, "0.1"},
      {2, 0, XlrdCellType::Number, "-7.0"},
      {2, 1, XlrdCellType::Text, "Größe €"},
      {2, 2, XlrdCellType::Number, "12345678.5"},
  };
  for (const auto& expected : cells) {
    SCOPED_TRACE(testing::Message() << "cell " << expected.row << "," << expected.col);
    const auto* cell = sheet.Cell(expected.row, expected.col);
    ASSERT_NE(cell, nullptr);
    EXPECT_STREQ(TypeName(cell->type), TypeName(expected.type));
    EXPECT_EQ(cell->value, expected.value);
    EXPECT_EQ(book.FormatOf(*cell).number_format, "General");
  }
  // Rows 0 to 2 exist, so row 3 is the first past the end and gives null rather than an error.
  EXPECT_EQ(sheet.Cell(3, 0), nullptr);

  // Back to CSV: the same texts and numbers.
  const std::string back = LibreOfficeConvert(xls, "csv", dir.File("csv"));
  // The name joins the workbook's stem and the sheet's name, both data here.
  EXPECT_EQ(back, dir.File("csv/data-data.csv"));
  EXPECT_EQ(ReadFileBytes(back), csv);

  const std::string text = PdfText(LibreOfficeConvert(xls, "pdf", dir.File("pdf")));
  // Only substrings are looked for, because the workbook does not fix the layout of text extracted
  // from a PDF.
  for (const char* shown : {"comma, and \"quotes\"", "Größe €", "12345678.5", "0.1"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << " not in:\n" << text;

  // The compound file: both readers see the same streams, a Workbook stream opening with BOF.
  const auto ole = OleList(xls);
  const auto gsf = GsfList(xls);
  EXPECT_TRUE(SameStreams(ole, gsf));
  // The size stays 0 when no stream has that name, so the ASSERT below stops the test before the
  // stream is read.
  std::uint64_t workbook_size = 0;
  for (const auto& s : ole)
    if (s.name == "Workbook") workbook_size = s.size;
  ASSERT_GT(workbook_size, 4u);
  const std::string workbook = OleStream(xls, "Workbook");
  EXPECT_EQ(workbook.size(), workbook_size);
  // A BIFF8 stream opens with the record number 0x0809, stored low byte first, hence 09 08.
  EXPECT_EQ(workbook.substr(0, 2), std::string("\x09\x08", 2));
  EXPECT_EQ(GsfCat(xls, "Workbook"), workbook);
  bool summary = false;
  for (const auto& s : ole) summary = summary || s.name == "\x05SummaryInformation";
  EXPECT_TRUE(summary);
}

// Cell formats, merged ranges, column widths and every sheet as CSV, from a workbook LibreOffice
// wrote from a flat OpenDocument file.
TEST(XlsReaders, ReadFormatsAndEverySheet) {
  TempDir dir;
  // The sheet Prices has a bold italic header, a date, a number with two decimals on yellow with a
  // bottom border, a wide first column and a merge of two cells; Notes é has one cell of two
  // paragraphs. Tags are broken before their closing bracket so that the line breaks add no text
  // to the cells.
  WriteFileBytes(dir.File("styled.fods"), R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:date-style style:name="N1"><number:year number:style="long"/><number:text>-</number:text
  ><number:month number:style="long"/><number:text>-</number:text
  ><number:day number:style="long"/></number:date-style>
 <number:number-style style:name="N2"><number:number number:decimal-places="2"
  number:min-integer-digits="1"/></number:number-style>
 <style:style style:name="co1" style:family="table-column"
  ><style:table-column-properties style:column-width="5cm"/></style:style>
 <style:style style:name="ce1" style:family="table-cell"
  ><style:text-properties fo:font-weight="bold" fo:font-style="italic"/></style:style>
 <style:style style:name="ce2" style:family="table-cell" style:data-style-name="N1"/>
 <style:style style:name="ce3" style:family="table-cell" style:data-style-name="N2"
  ><style:table-cell-properties fo:background-color="#ffff00"
    fo:border-bottom="0.74pt solid #000000"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="Prices">
 <table:table-column table:style-name="co1"/><table:table-column table:number-columns-repeated="2"/>
 <table:table-row>
  <table:table-cell table:style-name="ce1" office:value-type="string"
   ><text:p>Item</text:p></table:table-cell>
  <table:table-cell table:style-name="ce1" office:value-type="string"
   ><text:p>Due</text:p></table:table-cell>
  <table:table-cell table:style-name="ce1" office:value-type="string"
   ><text:p>Price</text:p></table:table-cell>
 </table:table-row>
 <table:table-row>
  <table:table-cell office:value-type="string"><text:p>tea</text:p></table:table-cell>
  <table:table-cell table:style-name="ce2" office:value-type="date" office:date-value="2024-01-02"/>
  <table:table-cell table:style-name="ce3" office:value-type="float" office:value="2.5"/>
 </table:table-row>
 <table:table-row>
  <table:table-cell table:number-columns-spanned="2" office:value-type="string"
   ><text:p>merged note</text:p></table:table-cell>
  <table:covered-table-cell/>
 </table:table-row>
</table:table>
<table:table table:name="Notes é">
 <table:table-row><table:table-cell office:value-type="string"><text:p>line one</text:p
  ><text:p>tab&#9;here\</text:p></table:table-cell></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>
)");
  const std::string xls = LibreOfficeConvert(dir.File("styled.fods"), "xls", dir.Path());
  const auto book = XlrdDump(xls);
  ASSERT_EQ(book.sheets.size(), 2u);
  const auto* prices = book.Sheet("Prices");
  ASSERT_NE(prices, nullptr);

  const auto* header = prices->Cell(0, 0);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(book.FormatOf(*header).font.weight, 700);
  EXPECT_TRUE(book.FormatOf(*header).font.italic);
  // The unstyled cell is the control: it shows that bold and italic belong to the header's own
  // format and are not reported for everything.
  const auto* plain = prices->Cell(1, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(book.FormatOf(*plain).font.weight, 400);
  EXPECT_FALSE(book.FormatOf(*plain).font.italic);

  const auto* due = prices->Cell(1, 1);
  ASSERT_NE(due, nullptr);
  EXPECT_STREQ(TypeName(due->type), "date");
  // 1 January 2024 is day 45292, so the day after it is 45293.
  EXPECT_EQ(due->value, "45293.0");  // 2 January 2024 counted from 1900
  // The backslashes belong to the format as stored and mark each hyphen as a literal character.
  EXPECT_EQ(book.FormatOf(*due).number_format, "yyyy\\-mm\\-dd");

  const auto* price = prices->Cell(1, 2);
  ASSERT_NE(price, nullptr);
  const auto& price_format = book.FormatOf(*price);
  EXPECT_EQ(price_format.number_format, "0.00");
  EXPECT_EQ(price_format.fill_pattern, 1);  // solid
  // The format holds a palette index, not a colour, so the index must be present before at() can
  // look it up; #ffff00 becomes 255, 255, 0.
  ASSERT_TRUE(book.palette.count(price_format.pattern_colour));
  EXPECT_EQ(book.palette.at(price_format.pattern_colour), (std::array<int, 3>{255, 255, 0}));
  EXPECT_EQ(price_format.borders.bottom, 1);  // thin
  EXPECT_EQ(price_format.borders.top, 0);

  ASSERT_EQ(prices->merged_ranges.size(), 1u);
  // The ends are exclusive: row 2 up to 3 and columns 0 up to 2 make the one merged pair in the
  // third row.
  EXPECT_EQ(prices->merged_ranges[0], (test::XlrdMergedRange{2, 3, 0, 2}));
  ASSERT_TRUE(prices->columns.count(0) && prices->columns.count(1));
  // Just a ratio is checked, as the first column is set to 5 cm while the second has the default
  // width, which the source file does not state.
  EXPECT_GT(prices->columns.at(0).width, 2 * prices->columns.at(1).width);

  const auto* notes = book.Sheet("Notes é");
  ASSERT_NE(notes, nullptr);
  ASSERT_NE(notes->Cell(0, 0), nullptr);
  EXPECT_EQ(notes->Cell(0, 0)->value, "line one\ntab\there\\");

  const auto files = LibreOfficeCsvAllSheets(xls, dir.File("csv"));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].sheet, "Prices");
  EXPECT_EQ(files[0].path, dir.File("csv/styled-Prices.csv"));
  // The CSV holds the cells as displayed, so 2.5 appears as 2.50 and the date in its own format.
  // The merged range keeps its text in the first cell and leaves the covered one empty.
  EXPECT_EQ(ReadFileBytes(files[0].path), "Item,Due,Price\ntea,2024-01-02,2.50\nmerged note,,\n");
  EXPECT_EQ(files[1].sheet, "Notes é");
  // The line break forces the quotes; the backslash stands right before the closing one and does
  // not escape it.
  EXPECT_EQ(ReadFileBytes(files[1].path), "\"line one\ntab\there\\\"\n");
}

// A file that is no workbook: every reader refuses it with its reason, none returns nothing.
TEST(XlsReaders, AFileThatIsNoWorkbookFailsEveryReader) {
  TempDir dir;
  WriteFileBytes(dir.File("junk.xls"), "name,count\nnot,a workbook\n");
  // says is a fragment of the message expected from that reader, so an error for an unrelated
  // reason does not pass. The two gsf calls differ: listing fails on the file, reading on the
  // member it asks for.
  struct {
    const char* reader;
    std::function<void()> read;
    const char* says;
  } const cases[] = {
      {"xlrd", [&] { XlrdDump(dir.File("junk.xls")); }, "xlrd could not read"},
      {"LibreOffice", [&] { LibreOfficeConvert(dir.File("junk.xls"), "csv", dir.Path()); },
       "source file could not be loaded"},
      {"olefile", [&] { OleList(dir.File("junk.xls")); }, "olefile could not read"},
      {"gsf", [&] { GsfList(dir.File("junk.xls")); }, "as a compound file"},
      {"gsf cat", [&] { GsfCat(dir.File("junk.xls"), "Workbook"); }, "has no member"},
      {"pdftotext", [&] { PdfText(dir.File("junk.xls")); }, "pdftotext could not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    try {
      c.read();
      // Records a failure and goes on, so one silent reader does not hide the results of the rest.
      // An exception of another type is not caught here and fails the test.
      ADD_FAILURE() << "no error";
    } catch (const XlsReaderError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace dv
