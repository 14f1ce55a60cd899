// WMF and EMF pictures in an Excel export: with no picture decoder installed (a program without
// a GUI), an exporter holding a metafile writes it into the picture store as a metafile BLIP
// (its head with bounds and size, the records as a DEFLATE stream), read back here record by
// record, and LibreOffice draws it where the image stands (its PDF, drawn to pixels, shows the
// picture's red and blue).
#include "export/xls_metafile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/biff_records.h"
#include "export/xls_drawings.h"
#include "export/zanvo_export.h"
#include "platform/text_conv.h"
#include "tests/export/drawing_test_support.h"
#include "tests/export/memory_sources.h"
#include "tests/export/metafile_pictures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xls_readers.h"

namespace dv {
namespace {

// The data of a zlib stream made of stored blocks, checked against its Adler-32 sum; "!" for
// anything else.
std::string InflateStored(std::string_view zlib) {
  if (zlib.size() < 6 ||
      (static_cast<std::uint8_t>(zlib[0]) << 8 | static_cast<std::uint8_t>(zlib[1])) % 31 != 0)
    return "!";
  std::string out;
  std::size_t at = 2;
  for (bool last = false; !last;) {
    if (at + 5 > zlib.size()) return "!";
    const auto head = static_cast<std::uint8_t>(zlib[at]);
    if ((head & 0x06) != 0) return "!";  // a compressed block
    last = head & 1;
    const std::uint16_t length = test::MsoU16(zlib, at + 1);
    if (static_cast<std::uint16_t>(~length) != test::MsoU16(zlib, at + 3)) return "!";
    at += 5;
    if (at + length > zlib.size()) return "!";
    out.append(zlib.substr(at, length));
    at += length;
  }
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : out) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  if (at + 4 != zlib.size() || test::BigEndian32(zlib, at) != (b << 16 | a)) return "!";
  return out;
}

// An exporter of two rows with the picture "drawing" placed at B2.
void ExportWithPicture(const std::string& file, const std::string& picture_file) {
  TzvCustomSource source;
  test::FillWithTwoIds(source);
  TZanvo3XLS xls;
  xls.ExportSource = esCustom;
  xls.SetCustomSource(&source);
  xls.FileName = file;
  TxlsPicture& picture = xls.Pictures.Add();
  picture.Name = u"drawing";
  picture.FileName = Utf8ToUtf16(picture_file);
  TxlsImage& image = xls.Images.Add();
  image.Col = 2;
  image.Row = 2;
  image.PictureName = u"drawing";
  xls.Execute();
}

TEST(XlsMetafilePictures, WmfAndEmfAreStoredAsMetafilesThatLibreOfficeDraws) {
  InstallZanvoImageDecoder(nullptr);  // metafiles need none
  struct Case {
    const char* name;
    std::string file;
    int win_type;
    std::uint16_t blip_type, blip_instance;
    std::string records;  // what the BLIP must hold
    std::vector<std::int32_t> bounds;
    std::int32_t width_emu, height_emu;
  };
  const std::string wmf = test::WmfFile();
  const Case cases[] = {
      {"wmf", wmf, 3, 0xF01B, 0x216, wmf.substr(22), {0, 0, 1440, 960}, 914400, 609600},
      {"emf",
       test::EmfFile(),
       2,
       0xF01A,
       0x3D4,
       test::EmfFile(),
       {0, 0, 95, 63},
       914400,
       1693 * 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string picture = dir.File(std::string("drawing.") + c.name);
    test::WriteFileBytes(picture, c.file);
    const std::string xls = dir.File("pictures.xls");
    ASSERT_NO_THROW(ExportWithPicture(xls, picture));

    const auto stored = test::PictureStore(test::OleStream(xls, "Workbook"));
    ASSERT_EQ(stored.size(), 1u);
    const test::StoredPicture& p = stored[0];
    EXPECT_EQ(p.win_type, c.win_type);
    EXPECT_EQ(p.mac_type, 4) << "PICT";
    EXPECT_EQ(p.blip.type, c.blip_type);
    EXPECT_EQ(p.blip.instance, c.blip_instance);
    EXPECT_EQ(p.bse_size, 8 + p.blip.length);
    // After the 16-byte identifier: the metafile head of 34 bytes, then the records.
    const std::string& blip = p.blip.data;
    ASSERT_GE(blip.size(), 16u + 34u);
    const std::string_view head = std::string_view(blip).substr(16, 34);
    EXPECT_EQ(test::MsoU32(head, 0), c.records.size()) << "uncompressed size";
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(static_cast<std::int32_t>(test::MsoU32(head, 4 + 4 * i)), c.bounds[i]) << i;
    EXPECT_EQ(static_cast<std::int32_t>(test::MsoU32(head, 20)), c.width_emu);
    EXPECT_EQ(static_cast<std::int32_t>(test::MsoU32(head, 24)), c.height_emu);
    EXPECT_EQ(test::MsoU32(head, 28), blip.size() - 50) << "stored size";
    EXPECT_EQ(static_cast<std::uint8_t>(head[32]), 0x00) << "DEFLATE";
    EXPECT_EQ(static_cast<std::uint8_t>(head[33]), 0xFE) << "no filter";
    EXPECT_EQ(InflateStored(std::string_view(blip).substr(50)), c.records);

    // LibreOffice draws it: at 72 dots an inch the 1 x 2/3 inch picture is 72 x 48 pixels,
    // half of them red, half blue.
    const std::string pdf = test::LibreOfficeConvert(xls, "pdf", dir.File("pdf"));
    const test::PdfRaster page = test::PdfFirstPage(pdf, 72);
    EXPECT_GT(page.Count(255, 0, 0), 1200) << "red pixels";
    EXPECT_GT(page.Count(0, 0, 255), 1200) << "blue pixels";
  }
}

}  // namespace
}  // namespace dv
