// Workbooks with notes, pictures and a background, read by independent readers: xlrd reads the
// notes (author and text, also a text over several CONTINUE records), LibreOffice opens the
// workbook and prints the picture into its PDF, and both compound-file readers agree on the
// stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/xls_workbook_writer.h"
#include "platform/text_conv.h"
#include "tests/export/drawing_test_support.h"
#include "tests/export/fixed_width_measurer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xls_readers.h"

namespace dv {
namespace {

// Each test builds a small workbook through WriteBook, inside a temporary directory of its own,
// and hands the path to outside programs instead of parsing the bytes itself. WriteBook drives the
// writer in one fixed order: pictures, globals head, sheet head, one cell, sheet tail, globals
// finish, close. The text "cell" in A1 is the common probe, since a reader that loses its place in
// the records would not return it. What differs between tests is the notes, images, background and
// extra pictures passed in.
constexpr std::uint16_t kRealReadersDefaultXF = TxlsWorkbookWriter::kDefaultXF;

// Row and Col count from 1, so Note(5, 3) comes back from xlrd under the zero-based key {4, 2}.
TxlsNote Note(std::uint16_t row, std::uint16_t col, std::vector<std::u16string> lines,
              std::u16string author) {
  TxlsNote note;
  note.Row = row;
  note.Col = col;
  note.Lines = std::move(lines);
  note.Author = std::move(author);
  return note;
}

// Writes one sheet "Data" with a cell, the notes and images given, and returns the path.
std::string WriteBook(const std::string& dir, const std::vector<TxlsNote>& notes,
                      const std::vector<TxlsImage>& images, const TxlsGraphic& background = {},
                      std::vector<TxlsPicture> pictures = {}) {
  test::FixedWidthMeasurer measurer;
  test::PngTestDecoder decoder;
  // The red picture always takes index 0, so a caller's own pictures start at index 1. The vector
  // is taken by value, which leaves the caller's copy unchanged.
  pictures.insert(pictures.begin(), TxlsPicture{});
  pictures[0].Name = u"Red";
  pictures[0].Data = test::RedPng();
  TxlsWorkbookWriter writer(measurer);
  const std::string path = dir + "/book.xls";
  writer.OpenWorkbookFile(path);
  writer.DrawingGroup().SetPictures(pictures, &decoder);
  writer.WriteGlobalsHead();
  TxlsSheetHead head;
  head.Title = u"Data";
  // The head is written before the tail that holds the images, so it has to be told in advance
  // whether there will be any.
  head.HasImages = !images.empty();
  head.Background = background;
  writer.WriteSheetHead(head);
  writer.WriteLabelSST(0, 0, u"cell", kRealReadersDefaultXF);
  TxlsSheetTail tail;
  tail.Notes = notes;
  tail.Images = images;
  writer.WriteSheetTail(tail);
  writer.FinishGlobals();
  // The file must be closed before the path is returned, because the readers open it by name.
  writer.CloseWorkbookFile(true);
  return path;
}

TEST(XlsDrawingsRealReaders, XlrdReadsNotesWithTheirAuthorAndWholeText) {
  test::TempDir dir;
  // With the emoji's surrogate pair and " end" the text has 9000 + 2 + 4 = 9006 UTF-16 units, more
  // than the 8224 data bytes a BIFF8 record can hold even at one byte per unit.
  std::u16string long_text(9000, u'x');
  long_text += u"\U0001F600 end";
  const std::string path =
      WriteBook(dir.Path(),
                {Note(1, 1, {u"first line", u"second \u00E9 line"}, u"Ann Author"),
                 Note(5, 3, {long_text}, u""), Note(0, 3, {u"invalid: row 0"}, u"x")},
                {});
  const test::XlrdBook book = test::XlrdDump(path);
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(book.warnings.empty()) << book.warnings.front();
  ASSERT_EQ(book.sheets.size(), 1u);
  const auto& notes = book.sheets[0].notes;
  // Three notes go in and two come out: row 0 is outside the 1-based range, and the writer drops
  // that note without spoiling the others.
  ASSERT_EQ(notes.size(), 2u);
  ASSERT_TRUE(notes.count({0, 0}));
  EXPECT_EQ(notes.at({0, 0}).author, "Ann Author");
  EXPECT_EQ(notes.at({0, 0}).text, "first line\nsecond \xC3\xA9 line");
  ASSERT_TRUE(notes.count({4, 2}));
  EXPECT_EQ(notes.at({4, 2}).author, "");
  EXPECT_EQ(notes.at({4, 2}).text, Utf16ToUtf8(long_text));
  EXPECT_EQ(book.sheets[0].Cell(0, 0)->value, "cell");
}

TEST(XlsDrawingsRealReaders, LibreOfficeOpensANoteAndPrintsThePicture) {
  test::TempDir dir;
  TxlsImage image;
  image.Row = 3;
  image.Col = 2;
  // The store holds this picture as "Red", so the image is found only if names match regardless of
  // case.
  image.PictureName = u"red";
  image.Title = u"Red square";
  const std::string path = WriteBook(dir.Path(), {Note(1, 1, {u"a note"}, u"Ann")}, {image});

  // Both compound-file readers see the same stream.
  std::uint64_t ole = 0;
  for (const auto& stream : test::OleList(path))
    if (stream.name == "Workbook") ole = stream.size;
  // A missing stream leaves the size at 0, so this keeps the comparison below from passing on two
  // empty results.
  EXPECT_GT(ole, 0u);
  EXPECT_EQ(test::OleStream(path, "Workbook"), test::GsfCat(path, "Workbook"));

  const std::string csv =
      test::ReadFileBytes(test::LibreOfficeConvert(path, "csv", dir.File("csv")));
  EXPECT_EQ(csv.substr(0, 4), "cell") << csv;

  const std::string pdf = test::LibreOfficeConvert(path, "pdf", dir.File("pdf"));
  const std::vector<test::PdfImage> images = test::PdfImages(pdf);
  bool found = false;
  for (const test::PdfImage& shown : images) {
    if (shown.type == "image" && shown.width == 40 && shown.height == 20) found = true;
  }
  EXPECT_TRUE(found) << images.size() << " images in the PDF, none of 40 x 20 pixels";
  EXPECT_NE(test::PdfText(pdf).find("cell"), std::string::npos);

  // The note, as LibreOffice keeps it: an annotation of the cell with its text.
  const std::string content =
      test::OdsContentXml(test::LibreOfficeConvert(path, "ods", dir.File("ods")));
  const std::size_t annotation = content.find("<office:annotation");
  ASSERT_NE(annotation, std::string::npos) << content;
  const std::size_t text = content.find("a note", annotation);
  // If the note's text is missing, find returns npos, the largest size_t, and the comparison
  // fails.
  EXPECT_LT(text, content.find("</office:annotation>", annotation));
  EXPECT_LT(text, content.find(">cell<", annotation)) << "the note of the cell A1";

  // Without the picture the PDF shows no image: the image came from the picture store.
  test::TempDir plain;
  // The red picture is still stored in this workbook; only the image that places it on the sheet
  // is gone.
  const std::string plain_pdf = test::LibreOfficeConvert(
      WriteBook(plain.Path(), {Note(1, 1, {u"a note"}, u"Ann")}, {}), "pdf", plain.File("pdf"));
  EXPECT_TRUE(test::PdfImages(plain_pdf).empty());
}

TEST(XlsDrawingsRealReaders, APictureStoreLongerThanARecordRunsOverContinueRecords) {
  test::TempDir dir;
  std::vector<TxlsPicture> pictures(1);
  pictures[0].Name = u"Noise";
  pictures[0].Data = test::NoisePng(200, 100);
  // Guards the premise of the test: 60000 / 8224 is about 7.3, so the picture data alone needs at
  // least eight records.
  ASSERT_GT(pictures[0].Data.size(), 60000u);
  TxlsImage image;
  image.Row = 2;
  image.Col = 2;
  image.PictureName = u"Noise";
  const std::string path = WriteBook(dir.Path(), {}, {image}, {}, pictures);

  const test::XlrdBook book = test::XlrdDump(path);
  EXPECT_TRUE(book.warnings.empty()) << book.warnings.front();
  const std::string pdf = test::LibreOfficeConvert(path, "pdf", dir.File("pdf"));
  bool found = false;
  for (const test::PdfImage& shown : test::PdfImages(pdf)) {
    if (shown.type == "image" && shown.width == 200 && shown.height == 100) found = true;
  }
  EXPECT_TRUE(found) << "the picture stored second, after the drawing group's first record";
}

TEST(XlsDrawingsRealReaders, ReadersAcceptASheetBackground) {
  test::TempDir dir;
  // The background is given as 64 x 64 pixels directly, not through a name in the picture store.
  TxlsGraphic background{u"", 64, 64, test::BitmapPixels(64, 64, 200, 180, 20)};
  const std::string path = WriteBook(dir.Path(), {}, {}, background);
  const test::XlrdBook book = test::XlrdDump(path);
  EXPECT_TRUE(book.warnings.empty()) << book.warnings.front();
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(book.sheets[0].Cell(0, 0)->value, "cell");
  const std::string csv =
      test::ReadFileBytes(test::LibreOfficeConvert(path, "csv", dir.File("csv")));
  EXPECT_EQ(csv.substr(0, 4), "cell") << csv;
}

}  // namespace
}  // namespace dv
