// The workbook writer's record stream, read back record by record: the fixed globals and sheet
// records in their order, the BOUNDSHEET offsets and DIMENSIONS patched at the end, the cell,
// merged-range, hyperlink, header and footer records, automatic column widths and row heights,
// and what the writer refuses (cells beyond the grid, bad sheet titles, over-long hyperlink
// targets) without leaving anything at the file name.
#include "export/xls_workbook_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/text_conv.h"
#include "tests/export/biff_walker.h"
#include "tests/export/fixed_width_measurer.h"
#include "tests/support/file_checks.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::FixedWidthMeasurer;
using test::StreamRecord;
using test::StreamRecords;
using test::U16;
using test::U32;

// The index is the sheet's zero-based place in the workbook; tests that write several sheets
// number them in order.
TxlsSheetHead Sheet(const std::u16string& title, int index = 0) {
  TxlsSheetHead head;
  head.Index = index;
  head.Title = title;
  return head;
}

TxlsFormat FontFormat(const std::u16string& name, int size) {
  TxlsFormat format;
  format.Font.Name = name;
  format.Font.Size = size;
  return format;
}

// Writes a workbook: open, globals head, what `sheets` writes, finish, commit; returns the
// records of its Workbook stream.
class Workbook {
 public:
  Workbook() : writer(measurer) {}

  std::vector<StreamRecord> Write(const std::function<void(TxlsWorkbookWriter&)>& sheets) {
    writer.OpenWorkbookFile(path);
    writer.WriteGlobalsHead();
    sheets(writer);
    writer.FinishGlobals();
    writer.CloseWorkbookFile(true);
    // Reads the committed file back from disk, so the container is tested together with the
    // records. The stream is kept because a test compares its size with the end of the last
    // record.
    stream = test::WorkbookStream(test::ReadFileBytes(path));
    return StreamRecords(stream);
  }

  FixedWidthMeasurer measurer;
  TxlsWorkbookWriter writer;
  test::TempDir dir;
  std::string path = dir.File("book.xls");
  std::string stream;
};

void OneSheet(TxlsWorkbookWriter& writer, const TxlsSheetHead& head, const TxlsSheetTail& tail,
              const std::function<void(TxlsWorkbookWriter&)>& rows = {}) {
  writer.WriteSheetHead(head);
  // The default rows is an empty std::function, which would throw if called.
  if (rows) rows(writer);
  writer.WriteSheetTail(tail);
}

// Returns pointers into records, so the vector must outlive the result and must not change
// meanwhile.
std::vector<const StreamRecord*> OfId(const std::vector<StreamRecord>& records, std::uint16_t id) {
  std::vector<const StreamRecord*> found;
  for (const StreamRecord& record : records) {
    if (record.id == id) found.push_back(&record);
  }
  return found;
}

// The records of the worksheet substream that starts at offset.
std::vector<StreamRecord> SheetRecords(const std::vector<StreamRecord>& records,
                                       std::size_t offset) {
  std::vector<StreamRecord> sheet;
  bool in = false;
  for (const StreamRecord& record : records) {
    // The offset must be exactly where a record starts. If none starts there the result is empty,
    // which is how a wrong BOUNDSHEET offset shows.
    if (record.offset == offset) in = true;
    if (!in) continue;
    sheet.push_back(record);
    // 0x000A is the EOF record; it is kept as the last one of the sheet.
    if (record.id == 0x000A) break;
  }
  return sheet;
}

// Appends byte by byte, so zero bytes stay in the string; a literal would end at the first.
std::string ByteString(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}
// Two bytes, low one first: 0x0600 becomes 00 06. A 32-bit field is written as two words, low word
// first.
std::string Word(std::uint16_t value) {
  return ByteString({value & 0xFF, value >> 8});
}

TEST(XlsWorkbookWriter, GlobalsHeadAndSheetHeadHoldTheirFixedRecordsInOrder) {
  Workbook book;
  TxlsSheetHead head = Sheet(u"Data");
  head.ColumnWidths = {8, 12};
  std::vector<StreamRecord> records =
      book.Write([&](TxlsWorkbookWriter& w) { OneSheet(w, head, {}); });

  const std::string bof_globals = Word(0x0600) + Word(0x0005) + Word(0x0DBB) + Word(0x07CC) +
                                  std::string(4, '\0') + Word(0x0206) + Word(0);
  std::string write_access(112, ' ');
  // The 17 bytes are a 2-byte length, an option byte of 0 for 8-bit characters and 14 characters;
  // spaces fill the record up to its fixed 112 bytes.
  write_access.replace(0, 17, Word(14) + '\0' + "ORV Zanvo 3.45");
  const std::string window1 = Word(120) + Word(120) + Word(23820) + Word(15720) + Word(0x0038) +
                              Word(0) + Word(0) + Word(1) + Word(600);
  const std::vector<std::pair<std::uint16_t, std::string>> globals = {
      {0x0809, bof_globals}, {0x005C, write_access}, {0x0042, Word(1252)}, {0x0161, Word(0)},
      {0x009C, Word(14)},    {0x0019, Word(0)},      {0x0012, Word(0)},    {0x0013, Word(0)},
      {0x01AF, Word(0)},     {0x01BC, Word(0)},      {0x003D, window1},    {0x0040, Word(0)},
      {0x008D, Word(0)},     {0x0022, Word(0)},      {0x000E, Word(1)},    {0x01B7, Word(0)},
      {0x00DA, Word(0)}};
  // Makes sure that the loop below stays inside records.
  ASSERT_GT(records.size(), globals.size());
  for (std::size_t i = 0; i < globals.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].id, globals[i].first);
    EXPECT_EQ(records[i].data, globals[i].second);
  }
  EXPECT_EQ(records[0].offset, 0u);

  // The inserted tables end with the sheets, the country and the shared strings, then the EOF.
  auto boundsheet = std::find_if(records.begin(), records.end(),
                                 [](const StreamRecord& r) { return r.id == 0x0085; });
  ASSERT_NE(boundsheet, records.end());
  // Skips the 4-byte stream offset, which is tested further down by reading the sheet from it. The
  // rest is two zero bytes, the length 4, and 1 for 16-bit characters.
  EXPECT_EQ(boundsheet->data.substr(4),
            ByteString({0, 0, 4, 1}) + Word('D') + Word('a') + Word('t') + Word('a'));
  auto next = boundsheet + 1;
  ASSERT_LT(next + 2, records.end());
  EXPECT_EQ(next->id, 0x008C);
  EXPECT_EQ(next->data, Word(1) + Word(1));
  EXPECT_EQ((next + 1)->id, 0x00FC);
  EXPECT_EQ((next + 1)->data, std::string(8, '\0'));  // no text: both counts 0
  EXPECT_EQ((next + 2)->id, 0x000A);

  double delta = 0.001;
  // Copies the double as it lies in memory, so the expected bytes assume a little-endian host.
  std::string delta_bytes(reinterpret_cast<const char*>(&delta), 8);
  const std::string bof_sheet = Word(0x0600) + Word(0x0010) + Word(0x0DBB) + Word(0x07CC) +
                                std::string(4, '\0') + Word(0x0206) + Word(0);
  // Widths of 8 and 12 characters with "0" 10 pixels wide: (W + 1 + 1/10) * 256.
  const std::string colinfo_a = Word(0) + Word(0) + Word(2330) + Word(15) + Word(0) + '\0';
  const std::string colinfo_b = Word(1) + Word(1) + Word(3354) + Word(15) + Word(0) + '\0';
  const std::string selection = ByteString({3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::vector<std::pair<std::uint16_t, std::string>> sheet = {
      {0x0809, bof_sheet},
      {0x000D, Word(1)},
      {0x000C, Word(100)},
      {0x000F, Word(1)},
      {0x0011, Word(0)},
      {0x0010, delta_bytes},
      {0x005F, Word(1)},
      {0x002A, Word(0)},
      {0x002B, Word(0)},
      {0x0082, Word(1)},
      {0x0080, std::string(8, '\0')},
      {0x0055, Word(8)},
      {0x0225, Word(0) + Word(255)},
      {0x0081, Word(0x04C1)},
      {0x0014, ""},
      {0x0015, ""},
      {0x0083, Word(0)},
      {0x0084, Word(0)},
      {0x007D, colinfo_a},
      {0x007D, colinfo_b},
      {0x0200, std::string(14, '\0')},  // no cell
      {0x023E, Word(0x06B6) + std::string(16, '\0')},
      {0x001D, selection},
      {0x000A, ""}};
  // Follows the offset patched into BOUNDSHEET, so a wrong one makes the size check below fail.
  std::vector<StreamRecord> written = SheetRecords(records, U32(boundsheet->data, 0));
  ASSERT_EQ(written.size(), sheet.size());
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(written[i].id, sheet[i].first);
    EXPECT_EQ(written[i].data, sheet[i].second);
  }
  // An EOF record is a 4-byte header without data, so nothing may follow the last sheet in the
  // stream.
  EXPECT_EQ(written.back().offset + 4, book.stream.size());
}

TEST(XlsWorkbookWriter, BoundSheetOffsetsPointAtTheirSheetsAndDimensionsHoldTheCells) {
  Workbook book;
  std::vector<StreamRecord> records = book.Write([](TxlsWorkbookWriter& w) {
    OneSheet(w, Sheet(u"First", 0), {}, [](TxlsWorkbookWriter& w) {
      // The cells are not in order and no single one has both lowest row and column: rows 3 to 10
      // and columns 1 to 5 must come together from all three.
      w.WriteNumber(3, 2, 1.5, 15);
      w.WriteLabelSST(10, 5, u"text", 15);
      w.WriteBlank(4, 1, 15);
    });
    OneSheet(w, Sheet(u"Empty", 1), {});
    TxlsSheetTail tail;
    // Less one, this cell is row 19, column 7. With the boolean at row 7, column 9 the used range
    // is rows 7 to 19 and columns 7 to 9, so cells of the tail count as well.
    TxlsCell cell;  // one-based: row 20, column 8
    cell.Row = 20;
    cell.Col = 8;
    cell.CellType = TxlsCellType::ctNumeric;
    tail.Cells.push_back(cell);
    OneSheet(w, Sheet(u"Third", 2), tail,
             [](TxlsWorkbookWriter& w) { w.WriteBoolErr(7, 9, true, 15); });
  });

  std::vector<const StreamRecord*> boundsheets = OfId(records, 0x0085);
  ASSERT_EQ(boundsheets.size(), 3u);
  const std::vector<std::u16string> names = {u"First", u"Empty", u"Third"};
  // first row, last row + 1, first column, last column + 1, reserved
  const std::vector<std::string> dimensions = {
      Word(3) + Word(0) + Word(11) + Word(0) + Word(1) + Word(6) + Word(0), std::string(14, '\0'),
      Word(7) + Word(0) + Word(20) + Word(0) + Word(7) + Word(10) + Word(0)};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string& data = boundsheets[i]->data;
    // Byte 6 holds the title's length in characters and the text starts at byte 8, after the
    // option byte.
    EXPECT_EQ(test::Utf16At(data, 8, static_cast<std::uint8_t>(data[6])), names[i]);
    std::vector<StreamRecord> sheet = SheetRecords(records, U32(data, 0));
    ASSERT_FALSE(sheet.empty()) << "no record at the BOUNDSHEET offset";
    EXPECT_EQ(sheet.front().id, 0x0809);
    // 0x0010 marks a worksheet substream, so the offset does not lead to the globals' own BOF.
    EXPECT_EQ(U16(sheet.front().data, 2), 0x0010);
    std::vector<const StreamRecord*> dimension = OfId(sheet, 0x0200);
    ASSERT_EQ(dimension.size(), 1u);
    EXPECT_EQ(dimension[0]->data, dimensions[i]);
  }
}

TEST(XlsWorkbookWriter, CellRecordsCarryTheirValuesAndFormats) {
  Workbook book;
  std::uint16_t date_xf = 0;
  std::vector<StreamRecord> records = book.Write([&](TxlsWorkbookWriter& w) {
    OneSheet(w, Sheet(u"Cells"), {}, [&](TxlsWorkbookWriter& w) {
      // The format is registered while a sheet is open, although the XF table belongs to the
      // globals in front of it: the tables are inserted there when the globals are finished.
      date_xf = w.RegisterCellFormat(TxlsFormat{}, u"yyyy-mm-dd");
      w.WriteLabelSST(0, 0, u"alpha", 15);
      w.WriteLabelSST(0, 1, u"beta", 15);
      w.WriteLabelSST(1, 0, u"alpha", 15);
      w.WriteNumber(1, 1, -2.25, 15);
      w.WriteDateTime(2, 0, EncodeDate(2024, 2, 29), date_xf);
      w.WriteBoolErr(2, 1, true, 15);
      w.WriteBlank(3, 3, 15);
      // Sums rows 1 to 3 of the formula's own column and puts the result in row 4, column 1, all
      // counted from zero.
      w.WriteFormula(4, 1, 15, TxlsAggregate::aggSum, 1, 3);
    });
  });
  // Index 15 is the default XF, so a format with its own number format must come after it.
  ASSERT_GT(date_xf, 15);
  std::vector<const StreamRecord*> labels = OfId(records, 0x00FD);
  ASSERT_EQ(labels.size(), 3u);
  // Row, column, XF and a 32-bit index into the shared strings. The third label repeats "alpha"
  // and so gets index 0 again.
  EXPECT_EQ(labels[0]->data, Word(0) + Word(0) + Word(15) + Word(0) + Word(0));
  EXPECT_EQ(labels[1]->data, Word(0) + Word(1) + Word(15) + Word(1) + Word(0));
  EXPECT_EQ(labels[2]->data, Word(1) + Word(0) + Word(15) + Word(0) + Word(0));
  std::vector<const StreamRecord*> numbers = OfId(records, 0x0203);
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_EQ(numbers[0]->data.substr(0, 6), Word(1) + Word(1) + Word(15));
  EXPECT_EQ(test::F64(numbers[0]->data, 6), -2.25);
  EXPECT_EQ(numbers[1]->data.substr(0, 6), Word(2) + Word(0) + Word(date_xf));
  EXPECT_EQ(test::F64(numbers[1]->data, 6), 45351.0);  // 2024-02-29 in the 1900 date system
  std::vector<const StreamRecord*> booleans = OfId(records, 0x0205);
  ASSERT_EQ(booleans.size(), 1u);
  EXPECT_EQ(booleans[0]->data, Word(2) + Word(1) + Word(15) + ByteString({1, 0}));
  std::vector<const StreamRecord*> blanks = OfId(records, 0x0201);
  ASSERT_EQ(blanks.size(), 1u);
  EXPECT_EQ(blanks[0]->data, Word(3) + Word(3) + Word(15));
  std::vector<const StreamRecord*> formulas = OfId(records, 0x0006);
  ASSERT_EQ(formulas.size(), 1u);
  // The stored result is zero and option 0x0002 asks the reader to calculate on load. The 13 bytes
  // of tokens are an area of 9 (0x25, two rows, two columns with both relative flags set) and a
  // call of 4 (0x42, one argument, function 4, SUM).
  EXPECT_EQ(formulas[0]->data, Word(4) + Word(1) + Word(15) + std::string(8, '\0') + Word(0x0002) +
                                   std::string(4, '\0') + Word(13) + '\x25' + Word(1) + Word(3) +
                                   Word(0xC001) + Word(0xC001) + '\x42' + '\x01' + Word(4));
  // The shared strings: 3 uses, 2 texts, in order of first use.
  std::vector<const StreamRecord*> sst = OfId(records, 0x00FC);
  ASSERT_EQ(sst.size(), 1u);
  // Uses and entries are 32-bit counts; each text then has its length, option byte 1 and 16-bit
  // characters.
  EXPECT_EQ(sst[0]->data, Word(3) + Word(0) + Word(2) + Word(0) + Word(5) + '\x01' + Word('a') +
                              Word('l') + Word('p') + Word('h') + Word('a') + Word(4) + '\x01' +
                              Word('b') + Word('e') + Word('t') + Word('a'));
}

// Cells of the tail are one-based and become zero-based in the records, and each cell's type
// chooses its record.
TEST(XlsWorkbookWriter, ExplicitCellsOfTheTail) {
  Workbook book;
  TxlsSheetTail tail;
  TxlsCell empty_text;  // a text cell without text: BLANK with its format's XF
  empty_text.Row = 1;
  empty_text.Col = 1;
  empty_text.Format = FontFormat(u"Tahoma", 12);
  tail.Cells.push_back(empty_text);
  TxlsCell row_zero;  // not valid: skipped
  row_zero.Row = 0;
  row_zero.Col = 3;
  row_zero.StringValue = u"skipped";
  tail.Cells.push_back(row_zero);
  TxlsCell text;
  text.Row = 2;
  text.Col = 3;
  text.StringValue = u"hello";
  tail.Cells.push_back(text);
  TxlsCell boolean;
  boolean.CellType = TxlsCellType::ctBoolean;
  boolean.Row = 3;
  boolean.Col = 1;
  boolean.BooleanValue = true;
  tail.Cells.push_back(boolean);
  TxlsCell number;
  number.CellType = TxlsCellType::ctNumeric;
  number.Row = 4;
  number.Col = 2;
  number.NumericValue = 12.5;
  tail.Cells.push_back(number);
  std::vector<StreamRecord> records =
      book.Write([&](TxlsWorkbookWriter& w) { OneSheet(w, Sheet(u"Tail"), tail); });

  std::vector<const StreamRecord*> blanks = OfId(records, 0x0201);
  ASSERT_EQ(blanks.size(), 1u);
  EXPECT_EQ(blanks[0]->data.substr(0, 4), Word(0) + Word(0));
  // Tahoma 12 is not the default font, so even a cell without text must carry an XF of its own.
  EXPECT_NE(U16(blanks[0]->data, 4), 15);
  std::vector<const StreamRecord*> labels = OfId(records, 0x00FD);
  // One label proves that the cell in row 0 was skipped, not moved to another row.
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0]->data.substr(0, 4), Word(1) + Word(2));
  std::vector<const StreamRecord*> booleans = OfId(records, 0x0205);
  ASSERT_EQ(booleans.size(), 1u);
  EXPECT_EQ(booleans[0]->data.substr(0, 4), Word(2) + Word(0));
  // The value 1, then 0 for a boolean rather than an error code.
  EXPECT_EQ(booleans[0]->data.substr(6), ByteString({1, 0}));
  std::vector<const StreamRecord*> numbers = OfId(records, 0x0203);
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(numbers[0]->data.substr(0, 4), Word(3) + Word(1));
  EXPECT_EQ(test::F64(numbers[0]->data, 6), 12.5);
  // The numeric cell's number format makes its XF differ from the text cells'.
  EXPECT_NE(U16(numbers[0]->data, 4), U16(labels[0]->data, 4));
}

TEST(XlsWorkbookWriter, CellsBeyondTheGridAreRefusedByRowOrColumn) {
  struct Case {
    const char* name;
    std::function<void(TxlsWorkbookWriter&)> write;
    const char* message;  // part of the error text; nullptr: accepted
  };
  // The returned lambda copies row and col, because it runs long after this call has ended.
  const auto tail_cell = [](std::uint16_t row, std::uint16_t col) {
    return [=](TxlsWorkbookWriter& w) {
      TxlsSheetTail tail;
      TxlsCell cell;
      cell.Row = row;
      cell.Col = col;
      cell.StringValue = u"x";
      tail.Cells.push_back(cell);
      w.WriteSheetTail(tail);
    };
  };
  const auto merged = [](std::uint16_t last_row, std::uint16_t last_col) {
    return [=](TxlsWorkbookWriter& w) {
      TxlsSheetTail tail;
      // The members are in the order first column, first row, last column, last row, so the column
      // comes before the row, unlike in this helper's parameters.
      tail.MergedCells.push_back({1, 1, last_col, last_row});
      w.WriteSheetTail(tail);
    };
  };
  // The writer's cell calls count from zero and the messages from one: row 65536 is reported as
  // "row 65537" and row -1 as "row 0". Tail cells and merged ranges are one-based already, so
  // column 256 is the last one accepted there.
  const std::vector<Case> cases = {
      {"last row and column", [](TxlsWorkbookWriter& w) { w.WriteNumber(65535, 255, 1, 15); },
       nullptr},
      {"row 65537", [](TxlsWorkbookWriter& w) { w.WriteNumber(65536, 0, 1, 15); }, "row 65537"},
      {"text in row 100001", [](TxlsWorkbookWriter& w) { w.WriteLabelSST(100000, 0, u"x", 15); },
       "row 100001"},
      {"negative row", [](TxlsWorkbookWriter& w) { w.WriteBlank(-1, 0, 15); }, "row 0"},
      {"column 257", [](TxlsWorkbookWriter& w) { w.WriteBoolErr(0, 256, true, 15); }, "column 257"},
      {"formula range beyond the rows",
       [](TxlsWorkbookWriter& w) { w.WriteFormula(0, 0, 15, TxlsAggregate::aggSum, 0, 70000); },
       "row 70001"},
      {"explicit cell in column 300", tail_cell(1, 300), "column 300"},
      {"explicit cell in column 256", tail_cell(1, 256), nullptr},
      {"merged range to column 257", merged(2, 257), "column 257"},
      {"merged range to row 65535", merged(65535, 2), nullptr},
      {"more columns than the sheet has",
       [](TxlsWorkbookWriter& w) {
         TxlsSheetHead head = Sheet(u"Wide");
         head.StartDataCol = 250;
         // Seven columns from zero-based 250 on reach index 256, which is column 257 counted from
         // one.
         head.ColumnWidths.assign(7, 8);
         // Closes the sheet "Grid" first; otherwise the new head would be refused for being inside
         // a sheet and the column would not be tested.
         w.WriteSheetTail({});
         w.WriteSheetHead(head);
       },
       "column 257"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedWidthMeasurer measurer;
    TxlsWorkbookWriter writer(measurer);
    test::TempDir dir;
    const std::string path = dir.File("book.xls");
    // An older workbook at the same name shows whether a refused export touches the target.
    test::WriteFileBytes(path, "the old file");
    writer.OpenWorkbookFile(path);
    writer.WriteGlobalsHead();
    writer.WriteSheetHead(Sheet(u"Grid"));
    if (c.message == nullptr) {
      EXPECT_NO_THROW(c.write(writer));
      continue;
    }
    try {
      c.write(writer);
      ADD_FAILURE() << "accepted";
    } catch (const EXlsError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    // Closing without commit after a refusal must drop the unfinished output and leave the old
    // file as it was.
    writer.CloseWorkbookFile(false);
    EXPECT_EQ(test::ReadFileBytes(path), "the old file");
    // The old file must be the folder's only entry, so temporary files have to be gone too.
    EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"book.xls"});
  }
}

TEST(XlsWorkbookWriter, SheetTitlesAreCheckedBeforeTheSheetIsWritten) {
  struct Case {
    std::u16string title;
    const char* message;  // part of the error text; nullptr: accepted
  };
  // The limit is 31 characters. Titles are compared without regard to case, for letters beyond
  // ASCII too, so "äpfel" clashes with "Äpfel".
  const std::vector<Case> cases = {
      {u"Data 2", nullptr},
      {std::u16string(31, u'x'), nullptr},
      {u"Überblick", nullptr},
      {u"", "must not be empty"},
      {std::u16string(32, u'x'), "longer than 31"},
      {u"a[b", "'['"},
      {u"a]b", "']'"},
      {u"a:b", "':'"},
      {u"a*b", "'*'"},
      {u"a?b", "'?'"},
      {u"a/b", "'/'"},
      {u"a\\b", "'\\'"},
      {u"DATA", "used twice"},   // the first sheet is "Data"
      {u"äpfel", "used twice"},  // the second is "Äpfel"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.title));
    FixedWidthMeasurer measurer;
    TxlsWorkbookWriter writer(measurer);
    test::TempDir dir;
    writer.OpenWorkbookFile(dir.File("book.xls"));
    writer.WriteGlobalsHead();
    writer.WriteSheetHead(Sheet(u"Data", 0));
    writer.WriteSheetTail({});
    writer.WriteSheetHead(Sheet(u"Äpfel", 1));
    writer.WriteSheetTail({});
    // Taken between two sheets, so any byte that the refused head writes would move it.
    const std::uint64_t before = writer.StreamPosition();
    if (c.message == nullptr) {
      EXPECT_NO_THROW(writer.WriteSheetHead(Sheet(c.title, 2)));
      continue;
    }
    try {
      writer.WriteSheetHead(Sheet(c.title, 2));
      ADD_FAILURE() << "accepted";
    } catch (const EXlsError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    // A title is refused before anything is written or listed, so neither the stream nor the list
    // of sheets may change.
    EXPECT_EQ(writer.StreamPosition(), before);
    EXPECT_EQ(writer.BoundSheets().size(), 2u);
  }
}

TEST(XlsWorkbookWriter, MergedRangesFillAsManyRecordsAsTheyNeed) {
  struct Case {
    const char* name;
    int valid;                        // ranges (r, r, c, c) for r = 1.., c = r % 200 + 1
    int invalid;                      // ranges with LastRow 0, between the valid ones
    std::vector<std::size_t> counts;  // per MERGEDCELLS record
  };
  // A record holds a 2-byte count and 8 bytes per range: 1027 ranges make 8218 bytes, and one more
  // would make 8226, above the limit of 8224.
  const std::vector<Case> cases = {
      {"none valid", 0, 2, {}},
      {"one of two valid", 1, 1, {1}},
      {"a full record", 1027, 0, {1027}},
      {"one more than a record holds", 1028, 3, {1027, 1}},
      {"three records", 2500, 10, {1027, 1027, 446}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxlsSheetTail tail;
    for (int i = 0; i < std::max(c.valid, c.invalid); ++i) {
      const auto r = static_cast<std::uint16_t>(i + 1);
      const auto col = static_cast<std::uint16_t>(i % 200 + 1);
      // The ranges without a last row come between valid ones, so the counts are right only if
      // they are skipped before the records are divided.
      if (i < c.invalid) tail.MergedCells.push_back({col, r, col, 0});
      if (i < c.valid) tail.MergedCells.push_back({col, r, static_cast<std::uint16_t>(col + 1), r});
    }
    Workbook book;
    std::vector<StreamRecord> records =
        book.Write([&](TxlsWorkbookWriter& w) { OneSheet(w, Sheet(u"Merged"), tail); });
    std::vector<const StreamRecord*> merged = OfId(records, 0x00E5);
    ASSERT_EQ(merged.size(), c.counts.size());
    // Runs on across the records, so a range lost or repeated where one record ends and the next
    // begins shifts the ones that follow.
    int next = 0;  // the valid range expected next
    for (std::size_t i = 0; i < merged.size(); ++i) {
      const std::string& data = merged[i]->data;
      ASSERT_EQ(U16(data, 0), c.counts[i]);
      ASSERT_EQ(data.size(), 2 + 8 * c.counts[i]);
      for (std::size_t k = 0; k < c.counts[i]; ++k, ++next) {
        const std::uint16_t r = static_cast<std::uint16_t>(next);
        // Zero-based form of the column given above: for range 200 that is row 200, column 0, from
        // the one-based row 201, column 1.
        const std::uint16_t col = static_cast<std::uint16_t>(next % 200);
        ASSERT_EQ(data.substr(2 + 8 * k, 8), Word(r) + Word(r) + Word(col) + Word(col + 1))
            << "range " << next;
      }
    }
    EXPECT_EQ(next, c.valid);
  }
}

TEST(XlsWorkbookWriter, HeaderAndFooterAreBiff8StringsOfAtMost255Characters) {
  const std::u16string emoji = u"\U0001F600";
  struct Case {
    const char* name;
    std::u16string text;
    std::string data;  // the record's data
  };
  std::string wide_greek = Word(3) + '\x01' + Word(0x03A3) + Word(0x03B5) + Word(0x03BB);
  std::string cut_wide = Word(254) + '\x01';
  // 254 letters and an emoji make 256 units. A cut at 255 would keep half the emoji, so the text
  // ends at 254 and the length says so.
  for (int i = 0; i < 254; ++i) cut_wide += Word(0x0416);
  // An empty text gives a record without data. Otherwise a 16-bit length and an option byte come
  // first: 0 for one byte per character, 1 when a character beyond U+00FF makes the whole text
  // 16-bit.
  const std::vector<Case> cases = {
      {"empty", u"", ""},
      {"ASCII", u"Page &P", Word(7) + '\0' + "Page &P"},
      {"Latin-1 stays 8-bit", u"Caf\u00E9 \u00FF", Word(6) + '\0' + "Caf\xE9 \xFF"},
      {"beyond Latin-1 is UTF-16", u"\u03A3\u03B5\u03BB", wide_greek},
      {"cut at 255", std::u16string(300, u'x'), Word(255) + '\0' + std::string(255, 'x')},
      {"a surrogate pair is not cut in half", std::u16string(254, u'\u0416') + emoji, cut_wide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxlsSheetHead head = Sheet(u"Page");
    // Header and footer get the same text because both records must be encoded alike.
    head.PageHeader = c.text;
    head.PageFooter = c.text;
    Workbook book;
    std::vector<StreamRecord> records =
        book.Write([&](TxlsWorkbookWriter& w) { OneSheet(w, head, {}); });
    std::vector<const StreamRecord*> headers = OfId(records, 0x0014);
    std::vector<const StreamRecord*> footers = OfId(records, 0x0015);
    ASSERT_EQ(headers.size(), 1u);
    ASSERT_EQ(footers.size(), 1u);
    EXPECT_EQ(headers[0]->data, c.data);
    EXPECT_EQ(footers[0]->data, c.data);
  }
}

TEST(XlsWorkbookWriter, HyperlinksAreLabelledAndLinkedWithinOneRecord) {
  TxlsHyperlink url;
  url.Row = 2;
  url.Col = 3;
  url.Title = u"t";
  url.Target = u"u";
  // A link without a target is dropped as a whole: the counts below expect three labels and three
  // links from the four entries.
  TxlsHyperlink no_target = url;  // neither labelled nor linked
  no_target.Row = 5;
  no_target.Target.clear();
  TxlsHyperlink file;
  file.Style = TxlsHyperlinkStyle::hlsLocalFile;
  file.Row = 3;
  file.Col = 1;
  file.Title = u"report";
  file.Target = u"/data/r\u00E9sum\u00E9.txt";
  file.ScreenTip = u"Open it";
  TxlsHyperlink long_title;
  long_title.Row = 4;
  long_title.Col = 1;
  long_title.Title = std::u16string(4100, u'T');
  long_title.Target = u"http://example.com/";
  // As 16-bit text this tip needs about 12,000 bytes, so it must be cut to fit one record.
  long_title.ScreenTip = std::u16string(6000, u'S');
  TxlsSheetTail tail;
  tail.Hyperlinks = {url, no_target, file, long_title};
  Workbook book;
  std::vector<StreamRecord> records =
      book.Write([&](TxlsWorkbookWriter& w) { OneSheet(w, Sheet(u"Links"), tail); });

  std::vector<const StreamRecord*> labels = OfId(records, 0x00FD);
  ASSERT_EQ(labels.size(), 3u);
  // Links are given one-based: row 2, column 3 is row 1, column 2 in the record.
  EXPECT_EQ(labels[0]->data.substr(0, 4), Word(1) + Word(2));
  EXPECT_EQ(labels[1]->data.substr(0, 4), Word(2) + Word(0));
  EXPECT_EQ(labels[2]->data.substr(0, 4), Word(3) + Word(0));

  std::vector<const StreamRecord*> links = OfId(records, 0x01B8);
  ASSERT_EQ(links.size(), 3u);
  const std::string hyperlink_class = ByteString({0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                                  0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B});
  const std::string url_moniker = ByteString({0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11, 0x8C,
                                              0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B});
  // The cell range comes first, as first and last row, then first and last column. The title's
  // length counts characters with the closing zero (2 for "t"), but the target's length counts
  // bytes (4 for "u").
  EXPECT_EQ(links[0]->data, Word(1) + Word(1) + Word(2) + Word(2) + hyperlink_class + Word(2) +
                                Word(0) + Word(0x17) + Word(0) + Word(2) + Word(0) + Word('t') +
                                Word(0) + url_moniker + Word(4) + Word(0) + Word('u') + Word(0));
  EXPECT_EQ(links[0]->data.size(), 64u);

  // The file link: 2t + 2g + 94 + a bytes, a the 8-bit path with its zero.
  const std::string& f = links[1]->data;
  const std::size_t t = 6, g = file.Target.size();
  // For a title of 6 and a path of 16 characters: 12 + 32 + 94 + 17 = 155 bytes.
  ASSERT_EQ(f.size(), 2 * t + 2 * g + 94 + (g + 1));
  // The title starts at byte 36 and ends with a zero character, so the file moniker begins at 36 +
  // 14 = 50. The offsets below count from there.
  const std::size_t moniker = 36 + 2 * (t + 1);
  EXPECT_EQ(f.substr(moniker, 16),
            ByteString({0x03, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}));
  EXPECT_EQ(U32(f, moniker + 18), g + 1);
  // The path is stored twice: here in 8-bit characters with a closing zero, and further down in
  // 16-bit characters without one.
  EXPECT_EQ(f.substr(moniker + 22, g + 1), std::string("/data/r\xE9sum\xE9.txt") + '\0');
  EXPECT_EQ(U16(f, moniker + 23 + g), 0xFFFF);
  EXPECT_EQ(U16(f, moniker + 25 + g), 0xDEAD);
  // The outer length covers the path's 2 * g bytes and the 6 bytes of the two fields between it
  // and the path.
  EXPECT_EQ(U32(f, moniker + 47 + g), 2 * g + 6);
  EXPECT_EQ(U32(f, moniker + 51 + g), 2 * g);
  EXPECT_EQ(U16(f, moniker + 55 + g), 3);
  EXPECT_EQ(test::Utf16At(f, moniker + 57 + g, g), file.Target);

  // The long title is cut in the link (the cell keeps it whole): the record stays in the buffer.
  const std::string& l = links[2]->data;
  EXPECT_LE(l.size(), 8224u);
  // The title is shortened by whole 2-byte characters and no more than needed, so the record must
  // end within two bytes of the limit.
  EXPECT_GE(l.size(), 8222u);
  const std::size_t shown = U32(l, 32) - 1;
  // The fixed parts take 60 bytes. With a target of 19 characters the whole title would need 60 +
  // 8200 + 38 = 8298 bytes, and at most 4063 of its 4100 characters fit.
  EXPECT_EQ(l.size(), 60 + 2 * shown + 2 * long_title.Target.size());
  EXPECT_EQ(test::Utf16At(l, 36, shown), std::u16string(shown, u'T'));

  std::vector<const StreamRecord*> tips = OfId(records, 0x0800);
  // The first link has no screen tip and gets no such record, so two remain, in the order of their
  // links.
  ASSERT_EQ(tips.size(), 2u);
  EXPECT_EQ(tips[0]->data, Word(0x0800) + Word(2) + Word(2) + Word(0) + Word(0) + Word('O') +
                               Word('p') + Word('e') + Word('n') + Word(' ') + Word('i') +
                               Word('t') + Word(0));
  EXPECT_LE(tips[1]->data.size(), 8224u);
  // A tip that was cut must still end in a zero character.
  EXPECT_EQ(U16(tips[1]->data, tips[1]->data.size() - 2), 0);

  // The records follow WINDOW2 and SELECTION.
  auto position = [&](const StreamRecord* record) { return record->offset; };
  EXPECT_GT(position(links[0]), position(OfId(records, 0x001D)[0]));
  // The labels belong to the cell table, which stands before WINDOW2, while the link records come
  // after it; one list in the tail feeds both places.
  EXPECT_GT(position(OfId(records, 0x023E)[0]), position(labels[2]));
}

TEST(XlsWorkbookWriter, HyperlinkTargetTooLongForOneRecordIsRefused) {
  for (TxlsHyperlinkStyle style : {TxlsHyperlinkStyle::hlsURL, TxlsHyperlinkStyle::hlsLocalFile}) {
    SCOPED_TRACE(static_cast<int>(style));
    TxlsHyperlink link;
    link.Style = style;
    link.Row = 7;
    link.Col = 2;
    link.Title = u"far";
    // 5,000 characters take 10,000 bytes in 16-bit form, more than a record holds even without a
    // title. A title can be shortened, but a shortened target would lead elsewhere, so the link is
    // refused.
    link.Target = std::u16string(5000, u'a');
    TxlsSheetTail tail;
    tail.Hyperlinks.push_back(link);
    FixedWidthMeasurer measurer;
    TxlsWorkbookWriter writer(measurer);
    test::TempDir dir;
    writer.OpenWorkbookFile(dir.File("book.xls"));
    writer.WriteGlobalsHead();
    writer.WriteSheetHead(Sheet(u"Links"));
    try {
      writer.WriteSheetTail(tail);
      ADD_FAILURE() << "accepted";
    } catch (const EXlsError& error) {
      // The message names the cell as the caller gave it, counted from one.
      EXPECT_NE(std::string(error.what()).find("row 7, column 2"), std::string::npos)
          << error.what();
    }
  }
}

TEST(XlsWorkbookWriter, AutomaticColumnWidthsRoundUpWhatTheTextNeeds) {
  struct Case {
    const char* name;
    std::u16string text;  // measured with "I" after it; "0" is 10 pixels wide
    int font_size;        // of the cell's format; 0: the default XF
    int held;             // the width before measuring, characters
    std::uint16_t width;  // in the COLINFO record afterwards
  };
  // "abc" with its "I" is 40 pixels, 4 characters of 10, so 4 * 256 = 1024. "abc." comes to 4.2
  // and rounds up to 5, or 1280. Size 20 doubles "abc" to 8, or 2048. The cap of 255 gives 65,280,
  // which still fits the 16-bit field.
  const std::vector<Case> cases = {
      {"4.2 times \"0\" needs 5 characters", u"abc.", 0, 2, 1280},
      {"exactly 4 times keeps 4", u"abc", 0, 2, 1024},
      {"a narrower text keeps the width held", u"a", 0, 6, 1536},
      {"the cell's font counts", u"abc", 20, 2, 2048},
      {"at most 255 characters", std::u16string(400, u'w'), 0, 2, 255 * 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxlsSheetHead head = Sheet(u"Widths");
    head.AutoCalcColWidth = true;
    // The widths belong to sheet columns 2 and 3, so the cell goes to column 3 while its measuring
    // call uses 1, the place in ColumnWidths.
    head.StartDataCol = 2;
    head.ColumnWidths = {3, c.held};
    Workbook book;
    std::vector<StreamRecord> records = book.Write([&](TxlsWorkbookWriter& w) {
      OneSheet(w, head, {}, [&](TxlsWorkbookWriter& w) {
        const std::uint16_t xf =
            c.font_size == 0 ? 15 : w.RegisterCellFormat(FontFormat(u"arial", c.font_size));
        w.WriteLabelSST(0, 3, c.text, xf);
        w.MeasureColumnWidth(xf, c.text, 1);
        // The COLINFO records were written with the sheet head, before the cells were known, so
        // the measured widths have to be patched into them.
        w.PatchColumnWidths();
      });
    });
    std::vector<const StreamRecord*> colinfo = OfId(records, 0x007D);
    ASSERT_EQ(colinfo.size(), 2u);
    // The column that was not measured keeps its 3 characters. With automatic widths the record
    // holds just W * 256, without the margins added to fixed widths.
    EXPECT_EQ(colinfo[0]->data, Word(2) + Word(2) + Word(3 * 256) + Word(15) + Word(0) + '\0');
    EXPECT_EQ(colinfo[1]->data, Word(3) + Word(3) + Word(c.width) + Word(15) + Word(0) + '\0');
  }
}

TEST(XlsWorkbookWriter, RowHeightsKeepTheTallestNonDefaultFontWhileTheSheetHoldsImages) {
  Workbook book;
  std::map<std::int64_t, int> with_images, without_images;
  book.Write([&](TxlsWorkbookWriter& w) {
    TxlsSheetTail tail;
    auto cell = [](std::uint16_t row, std::uint16_t col, const TxlsFormat& format) {
      TxlsCell c;
      c.Row = row;
      c.Col = col;
      c.StringValue = u"x";
      c.Format = format;
      return c;
    };
    // Row 1 mixes sizes, with the tallest font in the middle, so neither the first nor the last
    // cell may decide. Row 2 has the default font in other letter case and row 3 the default
    // format, so neither gets a height.
    tail.Cells = {cell(1, 1, FontFormat(u"Tahoma", 10)), cell(1, 2, FontFormat(u"Tahoma", 14)),
                  cell(1, 3, FontFormat(u"Tahoma", 10)), cell(2, 1, FontFormat(u"ARIAL", 10)),
                  cell(3, 1, TxlsFormat{})};
    TxlsSheetHead head = Sheet(u"Pictures", 0);
    head.HasImages = true;
    OneSheet(w, head, tail);
    with_images = w.RowHeights();
    TxlsSheetHead plain = Sheet(u"Plain", 1);
    OneSheet(w, plain, tail);
    // Same cells without images: the heights kept for the first sheet must be gone, and no new
    // ones may be collected.
    without_images = w.RowHeights();
  });
  // 14 points: 18 pixels high, 3 of internal leading and descent, 1 of external leading:
  // 2 * 3 + (18 - 6) + 1 + 1 = 20 pixels, 300 twips at 96 pixels per inch.
  EXPECT_EQ(with_images, (std::map<std::int64_t, int>{{0, 300}}));
  EXPECT_TRUE(without_images.empty());
}

TEST(XlsWorkbookWriter, AFailedExportLeavesTheOldFileAndASuccessfulOneReplacesIt) {
  FixedWidthMeasurer measurer;
  TxlsWorkbookWriter writer(measurer);
  test::TempDir dir;
  const std::string path = dir.File("book.xls");
  test::WriteFileBytes(path, "the old file");

  writer.OpenWorkbookFile(path);
  writer.WriteGlobalsHead();
  writer.WriteSheetHead(Sheet(u"Data"));
  writer.WriteNumber(0, 0, 1, 15);
  // Closing with commit before the globals are finished is refused, and stores nothing.
  EXPECT_THROW(writer.CloseWorkbookFile(true), EXlsError);
  // The refused close still ends the export, which is why the same writer can open the file again
  // below.
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(test::ReadFileBytes(path), "the old file");

  writer.OpenWorkbookFile(path);
  writer.WriteGlobalsHead();
  writer.WriteSheetHead(Sheet(u"Data"));
  writer.WriteNumber(0, 0, 1, 15);
  writer.WriteSheetTail({});
  writer.FinishGlobals();
  // The workbook is complete here, but without commit it must not replace the old file.
  writer.CloseWorkbookFile(false);
  EXPECT_EQ(test::ReadFileBytes(path), "the old file");
  EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"book.xls"});

  // A second workbook with the same writer starts afresh: one sheet, its own strings.
  writer.OpenWorkbookFile(path);
  writer.WriteGlobalsHead();
  writer.WriteSheetHead(Sheet(u"Data"));
  writer.WriteLabelSST(0, 0, u"new", 15);
  writer.WriteSheetTail({});
  writer.FinishGlobals();
  writer.CloseWorkbookFile(true);
  std::vector<StreamRecord> records =
      StreamRecords(test::WorkbookStream(test::ReadFileBytes(path)));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().id, 0x0809);
  EXPECT_EQ(records.back().id, 0x000A);
  EXPECT_EQ(OfId(records, 0x0085).size(), 1u);
  std::vector<const StreamRecord*> sst = OfId(records, 0x00FC);
  ASSERT_EQ(sst.size(), 1u);
  // The first count of the SST is the number of uses; more than 1 would mean that texts of an
  // earlier export were kept.
  EXPECT_EQ(U32(sst[0]->data, 0), 1u);
  EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"book.xls"});
}

// Each case brings a newly opened writer into one state through before; the refused call must then
// throw EXlsError.
TEST(XlsWorkbookWriter, CallsOutOfOrderAreRefused) {
  struct Case {
    const char* name;
    std::function<void(TxlsWorkbookWriter&)> before;  // after OpenWorkbookFile
    std::function<void(TxlsWorkbookWriter&)> refused;
  };
  // Shared steps: head stops after the globals head, and sheet goes on to leave a sheet open.
  const auto head = [](TxlsWorkbookWriter& w) { w.WriteGlobalsHead(); };
  const auto sheet = [](TxlsWorkbookWriter& w) {
    w.WriteGlobalsHead();
    w.WriteSheetHead(Sheet(u"One"));
  };
  const std::vector<Case> cases = {
      {"a sheet before the globals head", [](TxlsWorkbookWriter&) {},
       [](TxlsWorkbookWriter& w) { w.WriteSheetHead(Sheet(u"One")); }},
      {"a cell outside a sheet", head, [](TxlsWorkbookWriter& w) { w.WriteNumber(0, 0, 1, 15); }},
      {"a sheet inside a sheet", sheet,
       [](TxlsWorkbookWriter& w) { w.WriteSheetHead(Sheet(u"Two")); }},
      {"finishing inside a sheet", sheet, [](TxlsWorkbookWriter& w) { w.FinishGlobals(); }},
      {"finishing twice",
       [&](TxlsWorkbookWriter& w) {
         // Finishes a workbook without sheets, which is allowed once; the second call is the one
         // that must be refused.
         head(w);
         w.FinishGlobals();
       },
       [](TxlsWorkbookWriter& w) { w.FinishGlobals(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedWidthMeasurer measurer;
    TxlsWorkbookWriter writer(measurer);
    test::TempDir dir;
    writer.OpenWorkbookFile(dir.File("book.xls"));
    c.before(writer);
    EXPECT_THROW(c.refused(writer), EXlsError);
  }
}

TEST(XlsWorkbookWriter, AFullStreamFileRaisesTheWriteError) {
  FixedWidthMeasurer measurer;
  TxlsWorkbookWriter writer(measurer);
  test::TempDir dir;
  const std::string path = dir.File("book.xls");
  test::WriteFileBytes(path, "the old file");
  writer.OpenWorkbookFile(path);
  writer.WriteGlobalsHead();
  writer.WriteSheetHead(Sheet(u"Data"));
  {
    // The limit holds for this block only, so closing the writer and reading the old file back run
    // without it.
    test::FileSizeLimit limit(1 << 20);
    try {
      // 655,360 number cells go far beyond the limit. If output is buffered, the error may come
      // later than the cell that caused it, so the tail and FinishGlobals are inside the try as
      // well.
      for (int row = 0; row < 65536; ++row) {
        for (int col = 0; col < 10; ++col) writer.WriteNumber(row, col, row, 15);
      }
      writer.WriteSheetTail({});
      writer.FinishGlobals();
      ADD_FAILURE() << "a stream of 9 MB was written under a limit of 1 MB";
    } catch (const EFileError& error) {
      // A failed write raises EFileError, not the EXlsError used for refused input, so callers can
      // tell a full disk from bad data.
      EXPECT_EQ(std::string(error.what()), "Error writing output file");
    }
  }
  // After a write error the writer must still close without throwing, and the old file must be
  // unchanged.
  writer.CloseWorkbookFile(false);
  EXPECT_EQ(test::ReadFileBytes(path), "the old file");
}

}  // namespace
}  // namespace dv
