// Drawing WMF and EMF values through libwmf and libemf2svg into SVG, and Qt SVG into pixels.
#include "gui/blobviewer/blob_metafile_picture.h"

#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "export/xls_metafile.h"

extern "C" {
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
}

namespace dv {

namespace {

constexpr int kMaxSide = 4096;

std::optional<TxlsMetafile> Metafile(const QByteArray& bytes) {
  return ReadMetafile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// libwmf's SVG device over the WMF in bytes; empty when libwmf cannot read it.
QByteArray WmfToSvg(const QByteArray& bytes) {
  wmfAPI* api = nullptr;
  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  const unsigned long flags =
      WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    return {};
  }
  QByteArray svg;
  // libwmf reads the buffer only; its interface takes it without const.
  QByteArray input = bytes;
  wmf_svg_t* device = WMF_SVG_GetData(api);
  wmfD_Rect bounds{};
  unsigned int width = 0, height = 0;
  if (wmf_mem_open(api, reinterpret_cast<unsigned char*>(input.data()), input.size()) ==
      wmf_E_None) {
    if (wmf_scan(api, 0, &bounds) == wmf_E_None &&
        wmf_display_size(api, &width, &height, 96, 96) == wmf_E_None) {
      device->bbox = bounds;
      device->width = width;
      device->height = height;
      device->flags |= WMF_SVG_INLINE_IMAGES;
      static char kDescription[] = "BLOB value";
      device->Description = kDescription;
      device->out = wmf_stream_create(api, nullptr);
      if (device->out) {
        const bool played = wmf_play(api, 0, &bounds) == wmf_E_None;
        char* text = nullptr;
        unsigned long length = 0;
        wmf_stream_destroy(api, device->out, &text, &length);
        device->out = nullptr;
        if (played && text) svg = QByteArray(text, static_cast<qsizetype>(length));
        // The memory stream's buffer belongs to the API handle.
        if (text) wmf_free(api, text);
      }
    }
    wmf_mem_close(api);
  }
  wmf_api_destroy(api);
  return svg;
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
  const QByteArray svg =
      metafile->Kind == TxlsMetafileKind::WMF ? WmfToSvg(bytes) : EmfToSvg(bytes);
  if (svg.isEmpty() || RefersOutside(svg)) return {};
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  QSize size(metafile->Width, metafile->Height);
  if (size.width() > kMaxSide || size.height() > kMaxSide)
    size.scale(kMaxSide, kMaxSide, Qt::KeepAspectRatio);
  QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
  painter.end();
  return image;
}

}  // namespace dv
