// The desktop program's pictures in an Excel export: after the program's start-up
// (TDesktopProgramSetup, as its main makes it) an exporter holding pictures given as PNG, JPEG,
// BMP, GIF and ICO files and a background file writes each of them: PNG and JPEG files stored
// as they are, the others as PNG, and LibreOffice prints every one into its PDF (pdfimages
// lists them). A file that is no picture fails the export with an error naming it.
#include "gui/export/qt_image_decoder.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "export/biff_records.h"
#include "export/zanvo_export.h"
#include "gui/wizard/program_setup.h"
#include "platform/text_conv.h"
#include "tests/export/drawing_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xls_readers.h"

namespace dv {
namespace {

// A picture of width x height pixels whose colours run from corner to corner.
QImage Gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 96));
  }
  return image;
}

// A GIF of width x height pixels, a blue left half and a yellow right half. Qt reads GIF but
// does not write it: the codes are written here 8 bits each (smallest code size 7), with a clear
// code every 100 pixels so that the code width never grows.
std::string GifFile(int width, int height) {
  std::string gif = "GIF89a";
  auto u16 = [&gif](int value) {
    gif += static_cast<char>(value & 0xFF);
    gif += static_cast<char>(value >> 8 & 0xFF);
  };
  u16(width);
  u16(height);
  gif += std::string("\x80\x00\x00", 3);              // a colour table of 2 entries
  gif += std::string("\x00\x00\xFF\xFF\xFF\x00", 6);  // blue, yellow
  gif += '\x2C';
  u16(0);
  u16(0);
  u16(width);
  u16(height);
  gif += '\x00';
  gif += '\x07';  // smallest code size
  std::string codes;
  int in_run = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (in_run == 0) codes += static_cast<char>(128);  // clear
      codes += static_cast<char>(x < width / 2 ? 0 : 1);
      in_run = (in_run + 1) % 100;
    }
  }
  codes += static_cast<char>(129);  // end of information
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::string block = codes.substr(at, 255);
    gif += static_cast<char>(block.size());
    gif += block;
  }
  gif += '\x00';
  gif += '\x3B';
  return gif;
}

// A one-column custom source of two rows.
class TwoRows {
 public:
  TwoRows() {
    TzvCustomColumn* column = source_.Columns().Add();
    column->SetColumnName("ID");
    column->SetCaption("ID");
    column->SetColumnType(TZanvoColType::ectInteger);
    source_.OnGetNextRecord = [](TObject*, int rec_no, bool& eof) { eof = rec_no >= 2; };
    source_.OnGetColumnValue = [](TObject*, int rec_no, TzvCustomColumn*, TVariant& value) {
      value = rec_no;
    };
  }
  void Bind(TZanvo3XLS& xls, const std::string& file_name) {
    source_.Eof = false;
    xls.ExportSource = TZanvoSource::esCustom;
    xls.SetCustomSource(&source_);
    xls.FileName = file_name;
  }

 private:
  TzvCustomSource source_;
};

void AddPicture(TZanvo3XLS& xls, const std::u16string& name, const std::string& file,
                std::uint16_t row) {
  TxlsPicture& picture = xls.Pictures.Add();
  picture.Name = name;
  picture.FileName = Utf8ToUtf16(file);
  TxlsImage& image = xls.Images.Add();
  image.Col = 3;
  image.Row = row;
  image.PictureName = name;
}

TEST(QtImageDecoder, EveryPictureFileAndTheBackgroundReachTheWorkbookAndItsPrint) {
  const TDesktopProgramSetup setup;
  test::TempDir dir;
  // Sizes tell the pictures apart in the PDF.
  const std::string png = dir.File("one.png"), jpeg = dir.File("two.jpg"),
                    bmp = dir.File("three.bmp"), gif = dir.File("four.gif"),
                    ico = dir.File("five.ico"), back = dir.File("back.jpeg");
  ASSERT_TRUE(Gradient(40, 20).save(QString::fromStdString(png), "PNG"));
  ASSERT_TRUE(Gradient(48, 24).save(QString::fromStdString(jpeg), "JPEG"));
  ASSERT_TRUE(Gradient(56, 28).save(QString::fromStdString(bmp), "BMP"));
  test::WriteFileBytes(gif, GifFile(64, 32));
  ASSERT_TRUE(Gradient(72, 36).save(QString::fromStdString(ico), "ICO"));
  ASSERT_TRUE(Gradient(30, 30).save(QString::fromStdString(back), "JPEG"));

  TwoRows rows;
  TZanvo3XLS xls;
  rows.Bind(xls, dir.File("pictures.xls"));
  AddPicture(xls, u"png", png, 4);
  AddPicture(xls, u"jpeg", jpeg, 7);
  AddPicture(xls, u"bmp", bmp, 10);
  AddPicture(xls, u"gif", gif, 13);
  AddPicture(xls, u"ico", ico, 16);
  xls.Background.FileName = Utf8ToUtf16(back);
  xls.Execute();

  // PNG and JPEG as they are, the others converted to PNG.
  const auto stored = test::PictureStore(test::OleStream(xls.FileName, "Workbook"));
  ASSERT_EQ(stored.size(), 5u);
  // A PNG or JPEG BLIP: identifier and tag (17 bytes), then the file.
  auto file = [&](std::size_t i) { return stored[i].blip.data.substr(17); };
  EXPECT_EQ(stored[0].win_type, static_cast<int>(TxlsBlipType::PNG));
  EXPECT_EQ(file(0), test::ReadFileBytes(png));
  EXPECT_EQ(stored[1].win_type, static_cast<int>(TxlsBlipType::JPEG));
  EXPECT_EQ(file(1), test::ReadFileBytes(jpeg));
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(stored[i].win_type, static_cast<int>(TxlsBlipType::PNG)) << i;
    EXPECT_EQ(file(i).substr(0, 8), "\x89PNG\r\n\x1A\n") << i;
  }

  const std::string pdf = test::LibreOfficeConvert(xls.FileName, "pdf", dir.File("pdf"));
  const std::set<std::pair<int, int>> pictures = {{40, 20}, {48, 24}, {56, 28}, {64, 32}, {72, 36}};
  std::set<std::pair<int, int>> printed;
  int background_tiles = 0;
  std::string listed;
  for (const test::PdfImage& image : test::PdfImages(pdf)) {
    if (image.type != "image") continue;
    const std::pair<int, int> size{image.width, image.height};
    if (pictures.contains(size)) {
      printed.insert(size);
    } else {
      // LibreOffice tiles the page with the background, scaled to its own resolution: square
      // like the 30 x 30 picture.
      listed += std::to_string(image.width) + "x" + std::to_string(image.height) + " ";
      EXPECT_EQ(image.width, image.height) << "an image that is neither picture nor background";
      ++background_tiles;
    }
  }
  EXPECT_EQ(printed, pictures);
  EXPECT_GT(background_tiles, 0) << "no background printed; other images: " << listed;
}

// Files the desktop program's decoder cannot read: the export fails naming the picture or the
// background and its file, and writes nothing.
TEST(QtImageDecoder, AFileThatIsNoPictureFailsTheExportNamingIt) {
  const TDesktopProgramSetup setup;
  test::TempDir dir;
  const std::string good = dir.File("good.png");
  ASSERT_TRUE(Gradient(8, 8).save(QString::fromStdString(good), "PNG"));
  const std::string broken_gif = dir.File("broken.gif");
  test::WriteFileBytes(broken_gif, GifFile(16, 16).substr(0, 13));  // cut after the header
  const std::string text_bmp = dir.File("notes.bmp");
  test::WriteFileBytes(text_bmp, "BM these are notes, not a picture");
  struct Case {
    const char* name;
    std::string picture, background, message;
  };
  const Case cases[] = {
      {"a cut GIF picture", broken_gif, "",
       "Picture \"logo\" (file " + broken_gif +
           ") cannot be written: it is no picture this program can read"},
      {"a text file as the background", good, text_bmp,
       "The sheet background (file " + text_bmp +
           ") cannot be written: it is no picture this program can read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoRows rows;
    TZanvo3XLS xls;
    rows.Bind(xls, dir.File("out.xls"));
    AddPicture(xls, u"logo", c.picture, 4);
    xls.Background.FileName = Utf8ToUtf16(c.background);
    try {
      xls.Execute();
      ADD_FAILURE() << "the export succeeded";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
    EXPECT_TRUE(test::ReadFileBytes(xls.FileName).empty()) << "nothing written";
  }
}

}  // namespace
}  // namespace dv
