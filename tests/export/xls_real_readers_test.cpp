// Workbooks the writer makes, read by independent readers: xlrd (values, types, number formats,
// fonts, column widths, merged ranges), LibreOffice (the sheet as CSV, the printed page as PDF
// text) and two compound-file readers (olefile and gsf), which must agree on the container.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "export/xls_workbook_writer.h"
#include "platform/date_time.h"
#include "platform/text_conv.h"
#include "tests/export/fixed_width_measurer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xls_readers.h"

namespace dv {
namespace {

using test::FixedWidthMeasurer;
using test::XlrdCellType;

constexpr std::uint16_t kDefaultXF = TxlsWorkbookWriter::kDefaultXF;

TxlsSheetHead DataSheet() {
  TxlsSheetHead head;
  head.Title = u"Data";
  return head;
}

// Writes a workbook of one sheet into dir and returns its path.
std::string WriteWorkbook(const std::string& dir,
                          const std::function<void(TxlsWorkbookWriter&)>& rows,
                          const TxlsSheetHead& head = DataSheet(), const TxlsSheetTail& tail = {}) {
  // The measurer comes first because the writer is built from it; locals are destroyed in reverse
  // order, so it also outlives the writer.
  FixedWidthMeasurer measurer;
  TxlsWorkbookWriter writer(measurer);
  const std::string path = dir + "/book.xls";
  writer.OpenWorkbookFile(path);
  // The writer refuses calls out of order: globals head, then sheet head, cells and sheet tail,
  // then FinishGlobals. The callback runs between sheet head and tail, so it may write cells and
  // register formats but must not open a sheet.
  writer.WriteGlobalsHead();
  writer.WriteSheetHead(head);
  rows(writer);
  writer.WriteSheetTail(tail);
  writer.FinishGlobals();
  // True commits the workbook to path. The readers need the finished file, so this must come
  // before the path is returned.
  writer.CloseWorkbookFile(true);
  return path;
}

// The size of the stream "Workbook" as both compound-file readers see it (they must agree).
std::uint64_t WorkbookStreamSize(const std::string& path) {
  // Both sizes start at 0, so a stream that just one reader lists shows up as unequal sizes.
  std::uint64_t ole = 0, gsf = 0;
  for (const auto& stream : test::OleList(path))
    if (stream.name == "Workbook") ole = stream.size;
  for (const auto& stream : test::GsfList(path))
    if (stream.name == "Workbook") gsf = stream.size;
  EXPECT_EQ(ole, gsf);
  // Equal sizes could still hide sectors chained in a different order, so the bytes are compared
  // too.
  EXPECT_EQ(test::OleStream(path, "Workbook"), test::GsfCat(path, "Workbook"));
  return ole;
}

// Splits at line feeds. A final line feed adds no empty line: "a\nb\n" gives {"a", "b"}, while
// "a\n\n" gives {"a", ""}, and an empty text gives no lines. Quoted CSV fields are not parsed, so
// a line feed inside a cell would divide it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line feed runs to the end of the text; start then passes the size and
    // the loop ends.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The piece is a view, not a single unit, so an emoji is repeated as a whole surrogate pair: 37
// times gives 74 UTF-16 units.
std::u16string Repeat(std::u16string_view piece, std::size_t times) {
  std::u16string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// ---- Sizes and shapes -------------------------------------------------------------------------

// The texts of the SST case: the first one ends with an emoji whose two halves would fall on
// both sides of the SST record's end, the others are emoji runs that cross CONTINUE records at
// every alignment.
std::vector<std::u16string> EmojiTexts() {
  std::vector<std::u16string> texts = {Repeat(u"a", 4106) + u"\U0001F600" + u"b"};
  // The emoji counts run from 1 to 37 (i = 36 gives 37, i = 37 gives 1). The number at the end
  // makes each text unique, so each gets an entry of its own, and its one to three digits shift
  // where the next entry starts.
  for (int i = 1; i <= 400; ++i)
    texts.push_back(Repeat(u"\U0001F600", static_cast<std::size_t>(i % 37 + 1)) +
                    Utf8ToUtf16(std::to_string(i)));
  return texts;
}

// Long texts: a first text of more than 4,107 characters, one of the most a cell holds, one cut
// to it.
const std::vector<std::u16string>& LongTexts() {
  // Built once and shared, since the callback that writes the cells and the one that checks them
  // need the same texts.
  static const std::vector<std::u16string> texts = {Repeat(u"x", 5000), Repeat(u"y", 32767),
                                                    Repeat(u"z", 40000)};
  return texts;
}

// One workbook to write and what the readers must find in it.
struct SizeCase {
  const char* name;
  // Writes cells into the sheet that WriteWorkbook has already opened, and leaves closing it to
  // WriteWorkbook.
  std::function<void(TxlsWorkbookWriter&)> rows;
  // The readers' findings: xlrd's sheet, the Workbook stream's size, LibreOffice's CSV of the
  // sheet (empty when the case is not converted).
  std::function<void(const test::XlrdSheet&, std::uint64_t stream_size, const std::string& csv)>
      check;
  // False skips the LibreOffice conversion; check then gets an empty csv and must not look at it.
  bool convert = true;
};

TEST(XlsRealReaders, SizesAndShapesAreReadBackByEveryReader) {
  const std::vector<SizeCase> cases = {
      {"empty sheet: a stream small enough for the mini stream", [](TxlsWorkbookWriter&) {},
       [](const test::XlrdSheet& sheet, std::uint64_t size, const std::string& csv) {
         EXPECT_EQ(sheet.nrows, 0);
         // A compound file keeps streams under 4,096 bytes in its mini stream, so this bound
         // proves that the case exercises that path.
         EXPECT_LT(size, 4096u);
         // Accepts an empty CSV as well as one of blank lines, but no cell text.
         EXPECT_EQ(csv.find_first_not_of('\n'), std::string::npos) << csv;
       }},
      {"one cell", [](TxlsWorkbookWriter& w) { w.WriteLabelSST(0, 0, u"x", kDefaultXF); },
       [](const test::XlrdSheet& sheet, std::uint64_t, const std::string& csv) {
         // The assertion guards the pointer used below. Inside a lambda a failed ASSERT leaves
         // just the lambda, so the loop goes on with the next case.
         ASSERT_NE(sheet.Cell(0, 0), nullptr);
         EXPECT_EQ(sheet.Cell(0, 0)->type, XlrdCellType::Text);
         EXPECT_EQ(sheet.Cell(0, 0)->value, "x");
         EXPECT_EQ(Lines(csv), std::vector<std::string>{"x"});
       }},
      {"65,536 rows",
       [](TxlsWorkbookWriter& w) {
         // Fills column 0 down to the last row that the format allows, each cell holding its own
         // row number.
         for (int r = 0; r < 65536; ++r) w.WriteNumber(r, 0, r, kDefaultXF);
       },
       [](const test::XlrdSheet& sheet, std::uint64_t, const std::string& csv) {
         EXPECT_EQ(sheet.nrows, 65536);
         ASSERT_NE(sheet.Cell(65535, 0), nullptr);
         // The xlrd dump gives numbers as Python floats, hence "65535.0", while the CSV below
         // shows the same cell as "65535".
         EXPECT_EQ(sheet.Cell(65535, 0)->value, "65535.0");
         const std::vector<std::string> lines = Lines(csv);
         ASSERT_EQ(lines.size(), 65536u);
         EXPECT_EQ(lines.back(), "65535");
       }},
      {"256 columns",
       [](TxlsWorkbookWriter& w) {
         for (int c = 0; c < 256; ++c)
           w.WriteLabelSST(0, c, u"c" + Utf8ToUtf16(std::to_string(c)), kDefaultXF);
       },
       [](const test::XlrdSheet& sheet, std::uint64_t, const std::string& csv) {
         EXPECT_EQ(sheet.ncols, 256);
         ASSERT_NE(sheet.Cell(0, 255), nullptr);
         EXPECT_EQ(sheet.Cell(0, 255)->value, "c255");
         const std::vector<std::string> lines = Lines(csv);
         ASSERT_EQ(lines.size(), 1u);
         // 256 fields are parted by 255 commas. This count holds because none of the texts
         // contains a comma.
         EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ','), 255);
       }},
      {"a stream over 10 MB: the FAT needs DIFAT sectors",
       [](TxlsWorkbookWriter& w) {
         // Each NUMBER record takes 18 bytes, 4 of header and 14 of data, so 655,360 cells make
         // 11,796,480 bytes, above the 10,485,760 that check asks for.
         for (int r = 0; r < 65536; ++r)
           for (int c = 0; c < 10; ++c) w.WriteNumber(r, c, r * 10 + c + 0.5, kDefaultXF);
       },
       [](const test::XlrdSheet& sheet, std::uint64_t size, const std::string&) {
         EXPECT_GT(size, 10u * 1024 * 1024);
         EXPECT_EQ(sheet.nrows, 65536);
         ASSERT_NE(sheet.Cell(65535, 9), nullptr);
         // Row 65535, column 9 holds 65535 * 10 + 9 + 0.5 = 655359.5.
         EXPECT_EQ(sheet.Cell(65535, 9)->value, "655359.5");
       },
       false},
      {"emoji where the shared strings are cut into records",
       [](TxlsWorkbookWriter& w) {
         const std::vector<std::u16string> texts = EmojiTexts();
         for (std::size_t i = 0; i < texts.size(); ++i)
           w.WriteLabelSST(static_cast<std::int64_t>(i), 0, texts[i], kDefaultXF);
       },
       [](const test::XlrdSheet& sheet, std::uint64_t, const std::string& csv) {
         const std::vector<std::u16string> texts = EmojiTexts();
         for (std::size_t i = 0; i < texts.size(); ++i) {
           const test::XlrdCell* cell = sheet.Cell(static_cast<int>(i), 0);
           ASSERT_NE(cell, nullptr) << i;
           EXPECT_EQ(cell->value, Utf16ToUtf8(texts[i])) << i;
         }
         EXPECT_EQ(Lines(csv).front(), Utf16ToUtf8(texts[0]));
       }},
      {"long texts",
       [](TxlsWorkbookWriter& w) {
         for (std::size_t i = 0; i < LongTexts().size(); ++i)
           w.WriteLabelSST(static_cast<std::int64_t>(i), 0, LongTexts()[i], kDefaultXF);
         // Just the text of 40,000 characters is cut; the one of 32,767 is exactly at the limit
         // and stays whole.
         EXPECT_EQ(w.SharedStrings().CutCount(), 1u);
       },
       [](const test::XlrdSheet& sheet, std::uint64_t, const std::string& csv) {
         const std::vector<std::string> expected = {
             Utf16ToUtf8(LongTexts()[0]), Utf16ToUtf8(LongTexts()[1]), std::string(32767, 'z')};
         for (int i = 0; i < 3; ++i) {
           ASSERT_NE(sheet.Cell(i, 0), nullptr) << i;
           EXPECT_EQ(sheet.Cell(i, 0)->value, expected[static_cast<std::size_t>(i)]) << i;
         }
         EXPECT_EQ(Lines(csv), expected);
       }},
  };
  // A fresh folder for each case keeps one case's workbook and CSV out of the next.
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = WriteWorkbook(dir.Path(), c.rows);
    const std::uint64_t size = WorkbookStreamSize(path);
    const test::XlrdBook book = test::XlrdDump(path);
    // The message after << is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(book.warnings.empty()) << book.warnings.front();
    // xlrd reports BIFF8 as 80.
    EXPECT_EQ(book.biff_version, 80);
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].name, "Data");
    std::string csv;
    if (c.convert) csv = test::ReadFileBytes(test::LibreOfficeConvert(path, "csv", dir.File("lo")));
    c.check(book.sheets[0], size, csv);
  }
}

// ---- Formats, layout, page footer -------------------------------------------------------------

TEST(XlsRealReaders, FormatsWidthsMergedRangesAndFooterAreReadBack) {
  test::TempDir dir;
  TxlsSheetHead head = DataSheet();
  head.Title = u"Übersicht";
  head.ColumnWidths = {20, 5};
  head.PageHeader = u"Vergleich \u20AC";
  // &P and &N are the header and footer codes for the page number and the page count, so the
  // printed page must read "Page 1 of 1".
  head.PageFooter = u"Page &P of &N";
  TxlsSheetTail tail;
  TxlsMergedCells merged;
  // Merged ranges are given one-based with both ends included: columns 1 to 2 of row 4.
  merged.FirstCol = 1;
  merged.FirstRow = 4;
  merged.LastCol = 2;
  merged.LastRow = 4;
  tail.MergedCells.push_back(merged);
  // Formats can be registered only with a live writer, so the callback fills these in before it
  // writes the cells that use them.
  std::uint16_t bold_xf = 0, number_xf = 0, date_xf = 0;
  const std::string path = WriteWorkbook(
      dir.Path(),
      [&](TxlsWorkbookWriter& w) {
        TxlsFormat bold;
        bold.Font.Style.Include(TxlsFontStyle::xfsBold);
        bold_xf = w.RegisterCellFormat(bold);
        number_xf = w.RegisterCellFormat(TxlsFormat(), u"0.00");
        date_xf = w.RegisterCellFormat(TxlsFormat(), u"yyyy-mm-dd");
        w.WriteLabelSST(0, 0, u"Name", bold_xf);
        w.WriteLabelSST(0, 1, u"Wert", bold_xf);
        w.WriteLabelSST(1, 0, u"  spaced  ", kDefaultXF);
        w.WriteNumber(1, 1, 1.5, number_xf);
        w.WriteBoolErr(2, 0, true, kDefaultXF);
        // The file stores a date as a plain number; xlrd reports the cell as a date because of the
        // number format behind date_xf.
        w.WriteDateTime(2, 1, EncodeDate(2024, 2, 29), date_xf);
        w.WriteLabelSST(3, 0, u"merged", kDefaultXF);
      },
      head, tail);

  const test::XlrdBook book = test::XlrdDump(path);
  EXPECT_TRUE(book.warnings.empty()) << book.warnings.front();
  const test::XlrdSheet* sheet = book.Sheet("Übersicht");
  ASSERT_NE(sheet, nullptr);
  ASSERT_NE(sheet->Cell(0, 0), nullptr);
  EXPECT_EQ(book.FormatOf(*sheet->Cell(0, 0)).font.weight, 700);
  // The cell with the default XF must stay at normal weight, which shows that the bold font did
  // not spread.
  EXPECT_EQ(book.FormatOf(*sheet->Cell(1, 0)).font.weight, 400);
  // Values keep their whitespace.
  EXPECT_EQ(sheet->Cell(1, 0)->value, "  spaced  ");
  ASSERT_NE(sheet->Cell(1, 1), nullptr);
  EXPECT_EQ(sheet->Cell(1, 1)->type, XlrdCellType::Number);
  EXPECT_EQ(book.FormatOf(*sheet->Cell(1, 1)).number_format, "0.00");
  ASSERT_NE(sheet->Cell(2, 0), nullptr);
  EXPECT_EQ(sheet->Cell(2, 0)->type, XlrdCellType::Boolean);
  ASSERT_NE(sheet->Cell(2, 1), nullptr);
  EXPECT_EQ(sheet->Cell(2, 1)->type, XlrdCellType::Date);
  EXPECT_EQ(sheet->Cell(2, 1)->value, "45351.0");  // 2024-02-29 in the 1900 date system
  // Date mode 0 is the 1900 date system, on which the serial number 45351 above depends.
  EXPECT_EQ(book.datemode, 0);
  ASSERT_TRUE(sheet->columns.contains(0));
  // 20 characters, plus the cell margins: (20 + 1 + 1 / the width of "0" in pixels) x 256.
  EXPECT_EQ(sheet->columns.at(0).width, std::lround((20 + 1 + 1.0 / 10) * 256));
  // xlrd counts from zero and leaves the end out, so one-based row 4, columns 1 to 2 comes back as
  // rows 3 to 4, columns 0 to 2.
  EXPECT_EQ(sheet->merged_ranges, (std::vector<test::XlrdMergedRange>{{3, 4, 0, 2}}));

  const std::string csv =
      test::ReadFileBytes(test::LibreOfficeConvert(path, "csv", dir.File("lo")));
  const std::vector<std::string> lines = Lines(csv);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Name,Wert");
  // The CSV holds what the sheet displays, so the format "0.00" turns 1.5 into 1.50.
  EXPECT_EQ(lines[1], "  spaced  ,1.50");
  // LibreOffice shows the boolean as it formats it; xlrd told its type above.
  EXPECT_TRUE(lines[2].ends_with(",2024-02-29")) << lines[2];
  // The PDF goes through page layout, which is where the header and footer appear; the CSV does
  // not hold them.
  const std::string page = test::PdfText(test::LibreOfficeConvert(path, "pdf", dir.File("pdf")));
  EXPECT_NE(page.find("Page 1 of 1"), std::string::npos) << page;
  EXPECT_NE(page.find("Vergleich \xE2\x82\xAC"), std::string::npos) << page;
}

}  // namespace
}  // namespace dv
