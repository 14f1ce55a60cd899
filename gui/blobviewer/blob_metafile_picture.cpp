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

std::int32_t Word(std::string_view bytes, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::uint32_t DoubleWord(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(Word(bytes, at))) |
         static_cast<std::uint32_t>(static_cast<std::uint16_t>(Word(bytes, at + 2))) << 16;
}

// The picture's frame in the device coordinates libwmf draws in (points, its own mapping of
// logical units), so that the SVG shows the frame and the drawing where it stands in it; nothing
// when the mapping cannot be told. libwmf maps a logical point to (point - window origin) *
// scale - viewport origin, the scale by the mapping mode: 72 / units per inch for a placeable
// file that sets none, 1 for MM_TEXT, the fixed units of the metric and English modes, and the
// viewport extent (1024 until set) over the window extent for the (an)isotropic modes. The
// frame is the placeable head's bounds, or for a file without that head the window (origin and
// extent); the mapping is the one in force at the first drawing record.
std::optional<wmfD_Rect> WmfFrame(const TxlsMetafile& metafile, bool placeable,
                                  std::uint16_t units_per_inch) {
  const std::string_view records = metafile.Records;
  constexpr std::size_t kHeadSize = 18;
  enum : int {
    kText = 1,
    kLoMetric,
    kHiMetric,
    kLoEnglish,
    kHiEnglish,
    kTwips,
    kIsotropic,
    kAnisotropic,
    kPlaceable = 100
  };
  int map_mode = placeable ? kPlaceable : kText;
  double window_x = 0, window_y = 0, window_width = 0, window_height = 0;
  double viewport_x = 0, viewport_y = 0, viewport_width = 1024, viewport_height = 1024;
  for (std::size_t at = kHeadSize; at + 6 <= records.size();) {
    const std::uint64_t size = static_cast<std::uint64_t>(DoubleWord(records, at)) * 2;
    if (size < 6 || at + size > records.size()) return std::nullopt;
    const auto function = static_cast<std::uint16_t>(Word(records, at + 4));
    const std::size_t words = static_cast<std::size_t>((size - 6) / 2);
    const auto parameter = [&](std::size_t i) { return Word(records, at + 6 + 2 * i); };
    bool drawing = false;
    switch (function) {
      case 0x0103:  // META_SETMAPMODE
        if (words >= 1) map_mode = parameter(0);
        break;
      case 0x020B:  // META_SETWINDOWORG y, x
        if (words >= 2) window_x = parameter(1), window_y = parameter(0);
        break;
      case 0x020C:  // META_SETWINDOWEXT y, x
        if (words >= 2) window_width = parameter(1), window_height = parameter(0);
        break;
      case 0x020D:  // META_SETVIEWPORTORG y, x
        if (words >= 2) viewport_x = parameter(1), viewport_y = parameter(0);
        break;
      case 0x020E:  // META_SETVIEWPORTEXT y, x
        if (words >= 2) viewport_width = parameter(1), viewport_height = parameter(0);
        break;
      case 0x0000:  // META_EOF
        drawing = true;
        break;
      default:
        // Objects, colours, modes, palettes, clipping and saved states do not move the
        // mapping; any other record draws.
        drawing = !(function == 0x001E || function == 0x0127 ||                // SAVEDC, RESTOREDC
                    (function & 0xFF) == 0x2D || (function & 0xFF) == 0xF0 ||  // SELECT, DELETE
                    (function & 0xFF) >= 0xF7 ||                               // CREATE...
                    (function >= 0x0100 && function <= 0x0109) ||              // SET... modes
                    function == 0x0201 || function == 0x0209 || function == 0x0231 ||
                    function == 0x012E || function == 0x012C || function == 0x0234 ||
                    function == 0x0035 || function == 0x0416 || function == 0x0415 ||
                    function == 0x0626 || function == 0x0220);
        break;
    }
    if (drawing) break;
    at += static_cast<std::size_t>(size);
  }
  double scale_x = 1, scale_y = 1;
  switch (map_mode) {
    case kPlaceable:
      if (units_per_inch == 0) return std::nullopt;
      scale_x = scale_y = 72.0 / units_per_inch;
      break;
    case kText:
      break;
    case kLoMetric:
      scale_x = scale_y = 72.0 / 254;
      break;
    case kHiMetric:
      scale_x = scale_y = 72.0 / 2540;
      break;
    case kLoEnglish:
      scale_x = scale_y = 0.72;
      break;
    case kHiEnglish:
      scale_x = scale_y = 0.072;
      break;
    case kTwips:
      scale_x = scale_y = 0.05;
      break;
    case kIsotropic:
    case kAnisotropic:
      if (window_width == 0 || window_height == 0) return std::nullopt;
      scale_x = viewport_width / window_width;
      scale_y = viewport_height / window_height;
      break;
    default:
      return std::nullopt;
  }
  double left = metafile.Bounds[0], top = metafile.Bounds[1], right = metafile.Bounds[2],
         bottom = metafile.Bounds[3];
  if (!placeable) {
    if (window_width == 0 || window_height == 0) return std::nullopt;
    left = window_x;
    top = window_y;
    right = window_x + window_width;
    bottom = window_y + window_height;
  }
  const auto device_x = [&](double x) { return (x - window_x) * scale_x - viewport_x; };
  const auto device_y = [&](double y) { return (y - window_y) * scale_y - viewport_y; };
  wmfD_Rect frame{};
  frame.TL.x = static_cast<float>(std::min(device_x(left), device_x(right)));
  frame.BR.x = static_cast<float>(std::max(device_x(left), device_x(right)));
  frame.TL.y = static_cast<float>(std::min(device_y(top), device_y(bottom)));
  frame.BR.y = static_cast<float>(std::max(device_y(top), device_y(bottom)));
  if (!(frame.BR.x > frame.TL.x) || !(frame.BR.y > frame.TL.y)) return std::nullopt;
  return frame;
}

// libwmf's SVG device over the WMF in bytes, the frame of the picture filling width x height;
// empty when libwmf cannot read it.
QByteArray WmfToSvg(const QByteArray& bytes, const TxlsMetafile& metafile) {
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
  if (wmf_mem_open(api, reinterpret_cast<unsigned char*>(input.data()), input.size()) ==
      wmf_E_None) {
    if (wmf_scan(api, 0, &bounds) == wmf_E_None) {
      // libwmf's own frame is what the records draw on (their bounds), stretched over the
      // picture: a drawing that leaves part of its frame empty came out stretched and moved.
      const std::string_view head(bytes.constData(), static_cast<std::size_t>(bytes.size()));
      const bool placeable = head.size() >= 22 && DoubleWord(head, 0) == 0x9AC6CDD7;
      const auto units_per_inch =
          placeable ? static_cast<std::uint16_t>(Word(head, 14)) : std::uint16_t{0};
      device->bbox = WmfFrame(metafile, placeable, units_per_inch).value_or(bounds);
      device->width = static_cast<unsigned int>(std::max(metafile.Width, 1));
      device->height = static_cast<unsigned int>(std::max(metafile.Height, 1));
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
      metafile->Kind == TxlsMetafileKind::WMF ? WmfToSvg(bytes, *metafile) : EmfToSvg(bytes);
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
