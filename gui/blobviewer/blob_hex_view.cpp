// TBlobHexView: the BLOB viewer's hexadecimal page.
#include "gui/blobviewer/blob_hex_view.h"

#include <QFontDatabase>
#include <algorithm>

namespace dv {

namespace {
constexpr int kBytesPerLine = 16;
constexpr char kDigits[] = "0123456789ABCDEF";
}  // namespace

QString BlobHexText(const QByteArray& bytes) {
  const qsizetype size = bytes.size();
  QByteArray text;
  // offset ":" + 3 characters a byte + 2 + 16 characters + newline
  text.reserve((size / kBytesPerLine + 1) * (9 + 3 * kBytesPerLine + 2 + kBytesPerLine + 1));
  for (qsizetype line = 0; line < size; line += kBytesPerLine) {
    if (line != 0) text += '\n';
    // The offset has at least eight digits and is never cut: 0x1F0 becomes 000001F0, and a
    // nine-digit offset would make its line one character wider.
    text += QByteArray::number(static_cast<qulonglong>(line), 16).toUpper().rightJustified(8, '0');
    text += ':';
    const qsizetype end = std::min(size, line + kBytesPerLine);
    // This loop always runs through 16 columns, so the character column starts at the same place
    // on a short last line. With 7 bytes in it, the other 9 columns add 27 spaces.
    for (qsizetype i = line; i < line + kBytesPerLine; ++i) {
      if (i < end) {
        // Plain char may be signed. Without the cast a byte such as 0xFF could become -1, and its
        // shifted value would index before the start of kDigits.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
      } else {
        text += "   ";
      }
    }
    text += "  ";
    for (qsizetype i = line; i < end; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      text += (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '.';
    }
  }
  return QString::fromLatin1(text);
}

TBlobHexView::TBlobHexView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void TBlobHexView::LoadFromBytes(const QByteArray& bytes) {
  setPlainText(BlobHexText(bytes));
}

}  // namespace dv
