// Drawing WMF values with our own player and EMF values through libemf2svg into SVG, and Qt SVG
// into pixels.
#include "gui/blobviewer/blob_metafile_picture.h"

#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "export/xls_metafile.h"
#include "gui/blobviewer/wmf_player.h"

extern "C" {
#include <emf2svg.h>
}

namespace dv {

namespace {

constexpr int kMaxSide = 4096;

std::optional<TxlsMetafile> Metafile(const QByteArray& bytes) {
  return ReadMetafile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// libemf2svg's conversion of the EMF in bytes; empty when it cannot read it.
QByteArray EmfToSvg(const QByteArray& bytes) {
  generatorOptions options{};
  // Plain SVG elements, without a namespace prefix (a prefix is copied and never freed).
  options.nameSpace = nullptr;
  options.verbose = false;
  options.emfplus = true;
  options.svgDelimiter = true;
  QByteArray input = bytes;
  char* text = nullptr;
  size_t length = 0;
  const int converted =
      emf2svg(input.data(), static_cast<size_t>(input.size()), &text, &length, &options);
  QByteArray svg;
  if (converted != 0 && text) svg = QByteArray(text, static_cast<qsizetype>(length));
  std::free(text);
  return svg;
}

// Whether the SVG refers to something outside itself: any href that is not a data: URL.
bool RefersOutside(const QByteArray& svg) {
  static const QRegularExpression kHref(QStringLiteral("href\\s*=\\s*[\"']?\\s*([^\"'\\s>]*)"),
                                        QRegularExpression::CaseInsensitiveOption);
  const QString text = QString::fromUtf8(svg);
  for (auto match = kHref.globalMatch(text); match.hasNext();) {
    if (!match.next().captured(1).startsWith(QStringLiteral("data:"), Qt::CaseInsensitive))
      return true;
  }
  return false;
}

}  // namespace

bool IsMetafilePicture(const QByteArray& bytes) {
  return Metafile(bytes).has_value();
}

QImage DrawMetafilePicture(const QByteArray& bytes) {
  const std::optional<TxlsMetafile> metafile = Metafile(bytes);
  if (!metafile) return {};
  QSize size(metafile->Width, metafile->Height);
  if (size.width() > kMaxSide || size.height() > kMaxSide)
    size.scale(kMaxSide, kMaxSide, Qt::KeepAspectRatio);
  QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  if (metafile->Kind == TxlsMetafileKind::WMF) {
    // The placeable head, when there is one, is the 22 bytes before the records.
    TWmfFrame frame;
    frame.Placeable = static_cast<std::size_t>(bytes.size()) > metafile->Records.size();
    frame.Bounds = metafile->Bounds;
    if (frame.Placeable)
      frame.UnitsPerInch = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[14]) |
                                                      static_cast<unsigned char>(bytes[15]) << 8);
    const bool played = PlayWmf(metafile->Records, frame, painter, image.size());
    painter.end();
    return played ? image : QImage();
  }
  const QByteArray svg = EmfToSvg(bytes);
  if (svg.isEmpty() || RefersOutside(svg)) return {};
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
  painter.end();
  return image;
}

}  // namespace dv
