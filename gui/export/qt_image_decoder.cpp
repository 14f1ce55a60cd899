/*
 * Turns the raw bytes of a picture file into what a workbook stores: a PNG or JPEG picture, or a
 * bitmap of 24-bit pixels. Both decoding methods first pass the bytes through ReadPicture, which
 * finds the format and decodes the image with Qt, and both give nothing when that fails. From
 * there DecodePicture keeps or re-encodes the file, while DecodeBitmap flattens the image onto a
 * canvas and packs its rows.
 */
#include "gui/export/qt_image_decoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <limits>
#include <string>

namespace dv {

namespace {

struct TReadPicture {
  QImage Image;
  QByteArray Format;  // as Qt names it: "png", "jpeg", "bmp", "gif", ...
};

// The picture in bytes, its format found from its content; nothing when Qt cannot read it.
std::optional<TReadPicture> ReadPicture(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  // Wraps the caller's memory without copying it. That holds because the buffer and the reader end
  // with this function, while bytes is still alive.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  TReadPicture picture;
  // Asked before read() moves the buffer on, and in lower case so that the comparisons in
  // DecodePicture match.
  picture.Format = reader.format().toLower();
  picture.Image = reader.read();
  if (picture.Image.isNull() || picture.Format.isEmpty()) return std::nullopt;
  return picture;
}

}  // namespace

std::optional<TxlsDecodedPicture> TQtImageDecoder::DecodePicture(std::string_view bytes, int) {
  std::optional<TReadPicture> read = ReadPicture(bytes);
  if (!read) return std::nullopt;
  TxlsDecodedPicture picture;
  picture.Width = read->Image.width();
  picture.Height = read->Image.height();
  if (read->Format == "png" || read->Format == "jpeg" || read->Format == "jpg") {
    picture.Type = read->Format == "png" ? TxlsBlipType::PNG : TxlsBlipType::JPEG;
    // The original bytes go in, so a JPEG loses no quality by being encoded again.
    picture.Bytes = std::string(bytes);
    return picture;
  }
  QByteArray png;
  QBuffer out(&png);
  if (!out.open(QIODevice::WriteOnly)) return std::nullopt;
  QImageWriter writer(&out, "png");
  if (!writer.write(read->Image)) return std::nullopt;
  picture.Type = TxlsBlipType::PNG;
  picture.Bytes = std::string(png.constData(), static_cast<std::size_t>(png.size()));
  return picture;
}

std::optional<TxlsDecodedBitmap> TQtImageDecoder::DecodeBitmap(std::string_view bytes, int) {
  std::optional<TReadPicture> read = ReadPicture(bytes);
  if (!read) return std::nullopt;
  const int width = read->Image.width();
  const int height = read->Image.height();
  // RGB32 keeps each pixel as one QRgb, which the cast of the scan lines below relies on.
  QImage canvas(width, height, QImage::Format_RGB32);
  if (canvas.isNull()) return std::nullopt;
  canvas.fill(Qt::white);
  {
    // The block ends the painter before the canvas is read.
    QPainter painter(&canvas);
    painter.drawImage(0, 0, read->Image);
  }
  // Rows bottom-up, blue-green-red, each padded to a multiple of 4 bytes.
  const std::size_t row_size = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  TxlsDecodedBitmap bitmap;
  bitmap.Width = width;
  bitmap.Height = height;
  // Zero-filled, so the padding needs no writing. At width 5 a row has 15 bytes of colour and (15
  // + 3) / 4 * 4 = 16 in all, one of them padding.
  bitmap.Pixels.assign(row_size * static_cast<std::size_t>(height), '\0');
  char* row = bitmap.Pixels.data();
  for (int y = height - 1; y >= 0; --y, row += row_size) {
    const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<char>(qBlue(line[x]));
      row[3 * x + 1] = static_cast<char>(qGreen(line[x]));
      row[3 * x + 2] = static_cast<char>(qRed(line[x]));
    }
  }
  return bitmap;
}

}  // namespace dv
