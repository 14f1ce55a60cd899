// The hexadecimal page's lines: offsets, byte columns and the character column.
#include "gui/blobviewer/blob_hex_view.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

// Each missing byte of a short line is replaced by three blanks, so the character column stays
// aligned: four bytes leave 12 * 3. The explicit lengths matter where the data holds a zero byte,
// at which a plain C string would end.
TEST(BlobHexView, LinesOfSixteenBytesWithOffsetDigitsAndCharacters) {
  const struct {
    const char* name;
    QByteArray bytes;
    QString text;
  } cases[] = {
      {"nothing", QByteArray(), ""},
      {"a short line is padded to the character column", QByteArray("Hi\x00\n", 4),
       "00000000: 48 69 00 0A" + QString(12 * 3, ' ') + "  Hi.."},
      {"bytes outside printable ASCII show as dots", QByteArray("\x7F\x80\xFF ~", 5),
       "00000000: 7F 80 FF 20 7E" + QString(11 * 3, ' ') + "  ... ~"},
      {"the seventeenth byte starts the line at offset 10", QByteArray("0123456789abcdefZ"),
       "00000000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n"
       "00000010: 5A" +
           QString(15 * 3, ' ') + "  Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(BlobHexText(c.bytes), c.text) << c.name;

  TBlobHexView view;
  // 40 bytes make lines of 16, 16 and 8; the last starts at offset 32, written 00000020, and no
  // line break follows it.
  view.LoadFromBytes(QByteArray(40, 'x'));
  EXPECT_EQ(view.toPlainText().split('\n').size(), 3);
  EXPECT_TRUE(view.toPlainText().split('\n').last().startsWith("00000020: 78 78"));
  EXPECT_TRUE(view.isReadOnly());
}

}  // namespace
}  // namespace dv
