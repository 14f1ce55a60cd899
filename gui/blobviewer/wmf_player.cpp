// A WMF player on QPainter, written from the metafile record format: each record is its size in
// 16-bit words (32 bits), its function (16 bits) and its parameters, little-endian; most
// records give their coordinates in reverse order (y before x, bottom right before top left).
#include "gui/blobviewer/wmf_player.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <optional>
#include <variant>
#include <vector>

namespace dv {

namespace {

// The head is nine 16-bit words, the length IsHead insists on, so the records Walk visits begin at
// byte 18.
constexpr std::size_t kHeadSize = 18;
// More saved states than this are not kept (a file cannot make the player grow without end).
constexpr std::size_t kMaxSavedStates = 1024;
// Object numbers and the head's object count are 16-bit words, so the count itself cannot pass
// this limit; it is Create that could, by appending a slot for record after record.
constexpr std::size_t kMaxObjects = 65535;

// The high byte of a bitmap record's function is also its parameter count in words when it carries
// no bitmap, which Blit relies on: kDibStretchBlt is 0x0B41, and 0x0B is 11 words.
enum : std::uint16_t {
  kEof = 0x0000,
  kSaveDc = 0x001E,
  kCreatePalette = 0x00F7,
  kSetBkMode = 0x0102,
  kSetMapMode = 0x0103,
  kSetPolyFillMode = 0x0106,
  kSetTextCharExtra = 0x0108,
  kRestoreDc = 0x0127,
  kInvertRegion = 0x012A,
  kPaintRegion = 0x012B,
  kSelectClipRegion = 0x012C,
  kSelectObject = 0x012D,
  kSetTextAlign = 0x012E,
  kDibCreatePatternBrush = 0x0142,
  kDeleteObject = 0x01F0,
  kCreatePatternBrush = 0x01F9,
  kSetBkColor = 0x0201,
  kSetTextColor = 0x0209,
  kSetWindowOrg = 0x020B,
  kSetWindowExt = 0x020C,
  kSetViewportOrg = 0x020D,
  kSetViewportExt = 0x020E,
  kOffsetWindowOrg = 0x020F,
  kOffsetViewportOrg = 0x0211,
  kLineTo = 0x0213,
  kMoveTo = 0x0214,
  kOffsetClipRgn = 0x0220,
  kFillRegion = 0x0228,
  kCreatePenIndirect = 0x02FA,
  kCreateFontIndirect = 0x02FB,
  kCreateBrushIndirect = 0x02FC,
  kPolygon = 0x0324,
  kPolyline = 0x0325,
  kScaleWindowExt = 0x0410,
  kScaleViewportExt = 0x0412,
  kExcludeClipRect = 0x0415,
  kIntersectClipRect = 0x0416,
  kEllipse = 0x0418,
  kFloodFill = 0x0419,
  kRectangle = 0x041B,
  kSetPixel = 0x041F,
  kFrameRegion = 0x0429,
  kTextOut = 0x0521,
  kPolyPolygon = 0x0538,
  kExtFloodFill = 0x0548,
  kRoundRect = 0x061C,
  kPatBlt = 0x061D,
  kCreateRegion = 0x06FF,
  kArc = 0x0817,
  kPie = 0x081A,
  kChord = 0x0830,
  kBitBlt = 0x0922,
  kDibBitBlt = 0x0940,
  kExtTextOut = 0x0A32,
  kStretchBlt = 0x0B23,
  kDibStretchBlt = 0x0B41,
  kSetDibToDev = 0x0D33,
  kStretchDib = 0x0F43,
};

// Modes 2 to 6, the fixed physical scales, have no names here; ApplyMapping picks them out by
// range. The window and viewport extents count only in modes 7 and 8.
enum : int { kMmText = 1, kMmIsotropic = 7, kMmAnisotropic = 8 };

// The records that draw: the picture's frame of a file without a placeable head is the window
// in force before the first of them.
bool Draws(std::uint16_t function) {
  static constexpr std::uint16_t kDrawing[] = {
      kEof,           kLineTo,     kPolyline,    kPolygon,    kPolyPolygon, kRectangle,
      kRoundRect,     kEllipse,    kArc,         kPie,        kChord,       kSetPixel,
      kTextOut,       kExtTextOut, kPatBlt,      kBitBlt,     kStretchBlt,  kDibBitBlt,
      kDibStretchBlt, kStretchDib, kSetDibToDev, kFillRegion, kFrameRegion, kPaintRegion,
      kInvertRegion,  kFloodFill,  kExtFloodFill};
  return std::find(std::begin(kDrawing), std::end(kDrawing), function) != std::end(kDrawing);
}

// The bytes go through uint8_t first, because a plain char of 0x80 or more may be negative and
// would spread its sign over the high bits. Bytes 34 12 give 0x1234. The caller makes sure that at
// + 1 lies inside the view.
std::uint16_t U16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}
std::uint32_t U32(std::string_view bytes, std::size_t at) {
  // The high half is widened before the shift: as a promoted int, a value of 0x8000 or more would
  // be shifted into the sign bit.
  return U16(bytes, at) | static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}

// One record: its function and the bytes of its parameters.
struct TRecord {
  // Params leaves out the six bytes of size and function. It is a view into the metafile's own
  // bytes, so a record is usable only as long as they are.
  std::uint16_t Function = 0;
  std::string_view Params;

  // Nothing is lost in the division for records from Walk: their size is a number of words
  // doubled, less six bytes, and so is even.
  std::size_t Words() const { return Params.size() / 2; }
  // Parameter word i as a signed and an unsigned value; the caller checks i < Words().
  int S(std::size_t i) const { return static_cast<std::int16_t>(U16(Params, 2 * i)); }
  unsigned U(std::size_t i) const { return U16(Params, 2 * i); }
  // y_at is the word of y, with x in the word after it: words 20, 10 give the point (10, 20).
  QPointF Point(std::size_t y_at) const { return QPointF(S(y_at + 1), S(y_at)); }
  // bottom, right, top, left from word at.
  QRectF Box(std::size_t at) const {
    // Normalizing puts the corners in order, so a file that names them the other way round still
    // gives a box of positive width and height.
    return QRectF(QPointF(S(at + 3), S(at + 2)), QPointF(S(at + 1), S(at))).normalized();
  }
};

// Walks the records after the head, calling visit(record) until it returns false, EOF or a
// record whose length does not fit.
template <typename Visit>
void Walk(std::string_view records, Visit visit) {
  for (std::size_t at = kHeadSize; at + 6 <= records.size();) {
    // Doubled in 64 bits, since 32 could wrap: a size of 0x80000003 words would come out as 6
    // bytes and pass the check below.
    const std::uint64_t size = static_cast<std::uint64_t>(U32(records, at)) * 2;
    // A size under six bytes cannot hold the record's own size and function, and a size of 0 would
    // keep the loop on the same record for ever. The subtraction cannot wrap, as the loop's
    // condition keeps at below the end.
    if (size < 6 || size > records.size() - at) return;
    TRecord record{U16(records, at + 4),
                   records.substr(at + 6, static_cast<std::size_t>(size) - 6)};
    // The visitor sees the EOF record too, before the walk ends on it.
    if (!visit(record) || record.Function == kEof) return;
    at += static_cast<std::size_t>(size);
  }
}

// COLORREF 0x00BBGGRR from two words; a palette index (which the player does not keep) is black.
QColor Colour(const TRecord& record, std::size_t at) {
  // Red is the low byte of the first word, green its high byte, blue the low byte of the second:
  // words 0x8040, 0x0020 give red 0x40, green 0x80, blue 0x20. The caller checks that both words
  // exist.
  const unsigned low = record.U(at), high = record.U(at + 1);
  if ((high >> 8) == 0x01) return Qt::black;
  return QColor(static_cast<int>(low & 0xFF), static_cast<int>(low >> 8),
                static_cast<int>(high & 0xFF));
}

// A device-independent bitmap (its info head, colours and bits) as an image.
struct TDib {
  // Null when the bitmap could not be read; callers test for that before drawing.
  QImage Image;
  // The order of rows in the file, not in Image, whose row 0 is the top one either way. Blit needs
  // it to know from which edge the source y is counted.
  bool BottomUp = true;
};

// Leaves the decoding to Qt's BMP reader: all that is worked out here is where the pixels begin,
// so that a 14-byte file head can be put before the bytes. Each early return gives a null Image.
TDib ReadDib(std::string_view dib) {
  TDib out;
  if (dib.size() < 12) return out;
  const std::uint32_t head = U32(dib, 0);
  std::uint64_t colours = 0, colour_size = 4, masks = 0;
  if (head == 12) {
    // The 12-byte head has its bit count at byte 10 and colours of three bytes each. It has no
    // signed height, so BottomUp keeps its default.
    const unsigned bits = U16(dib, 10);
    colours = bits <= 8 ? 1u << bits : 0;
    colour_size = 3;
  } else if (head >= 40 && head <= dib.size()) {
    const unsigned bits = U16(dib, 14);
    // These offsets reach byte 35 and are readable because the branch demands a head of at least
    // 40 bytes that lies wholly in the data.
    const std::uint32_t compression = U32(dib, 16), used = U32(dib, 32);
    // A count of 0 stands for a full table at 8 bits or fewer, 256 colours for 8 bits, and for no
    // table above that. A count that is given is taken as it is, even at higher depths.
    colours = used ? used : (bits <= 8 ? 1u << bits : 0);
    // With the 40-byte head, compression 3 puts three 4-byte masks between head and colours, and
    // compression 6 four. Longer heads are taken to hold the masks themselves, so nothing is added
    // for them.
    if (head == 40 && compression == 3) masks = 12;
    if (head == 40 && compression == 6) masks = 16;
    // A negative height marks rows stored from the top down.
    out.BottomUp = static_cast<std::int32_t>(U32(dib, 8)) > 0;
  } else {
    return out;
  }
  // A 40-byte head at 8 bits with a full table gives 40 + 0 + 256 * 4 = 1064, which becomes 1078
  // in the file once its head is added. The 64-bit sum keeps a huge colour count from wrapping
  // past the check below.
  const std::uint64_t bits_at = head + masks + colours * colour_size;
  if (bits_at > dib.size()) return out;
  // The file head a BMP file has before the same bytes.
  QByteArray file("BM");
  // Appends the low 32 bits, lowest byte first, whatever the byte order of the machine.
  const auto put32 = [&file](std::uint64_t value) {
    for (int shift = 0; shift < 32; shift += 8)
      file.append(static_cast<char>(value >> shift & 0xFF));
  };
  put32(14 + dib.size());
  put32(0);
  put32(14 + bits_at);
  file.append(dib.data(), static_cast<qsizetype>(dib.size()));
  out.Image = QImage::fromData(file, "BMP");
  return out;
}

// Bytes of the file's text in the Windows ANSI code page (1252).
QString AnsiText(std::string_view bytes) {
  // Only bytes 0x80 to 0x9F need a table; the others have the same number in Unicode. Codes the
  // page leaves unassigned stand for themselves, such as 0x81.
  static const char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  // Each byte becomes exactly one QChar. Text counts on that when it pairs the file's advances,
  // one for each byte, with the characters.
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    text.append(byte >= 0x80 && byte < 0xA0 ? QChar(kHigh[byte - 0x80]) : QChar(byte));
  }
  return text;
}

// Kept as the file's numbers rather than as a QFont, because the size in pixels depends on the
// mapping in force when text is drawn. The zero defaults make Text use the application's font at
// 16 pixels.
struct TFontSpec {
  int Height = 0, Width = 0, Escapement = 0, Weight = 0;
  bool Italic = false, Underline = false, StrikeOut = false;
  QString Face;
};

struct TPenSpec {
  // In Qt a pen of width 0 is one pixel wide under any scale. Other widths are in logical units
  // and grow with the mapping.
  QPen Pen{Qt::black, 0};
};

struct TBrushSpec {
  QBrush Brush{Qt::white};
  bool DevicePattern = false;  // a bitmap pattern, tiled in device pixels
};

// Turned into pixels when it is selected or filled, not when it is created, so the mapping of that
// later moment decides where it lies.
struct TRegionSpec {
  QRegion Region;  // logical units
};

// An object of the table that the player does not draw with (a palette, an old-style pattern).
struct TPlaceholder {};

using TWmfObject = std::variant<TPlaceholder, TPenSpec, TBrushSpec, TFontSpec, TRegionSpec>;

// What SAVEDC keeps.
struct TState {
  int MapMode = kMmText;
  // The extents are width and height pairs, held as points because they may be negative: that is
  // how a file turns an axis over.
  QPointF WindowOrg, WindowExt, ViewportOrg, ViewportExt;
  // The selected objects are copies, not indexes into the table, so deleting an object, or reusing
  // its slot, leaves the selected one in force.
  TPenSpec Pen;
  TBrushSpec Brush;
  TFontSpec Font;
  QColor TextColour = Qt::black, BkColour = Qt::white;
  bool OpaqueBk = true;
  Qt::FillRule FillRule = Qt::OddEvenFill;
  // Bit 1 draws at Position and then moves it; the bits under mask 6 choose left, right or centre,
  // those under mask 24 top, bottom or baseline. Text takes them apart.
  unsigned TextAlign = 0;
  int CharExtra = 0;
  // In logical units, and part of the saved state, so RESTOREDC brings the pen's place back as
  // well.
  QPointF Position;
  std::optional<QRegion> Clip;  // device pixels; none: the whole picture
};

// Plays records one at a time in file order: some change state_, some fill or empty slots of
// objects_, and the rest draw with both. state_ is the authority and the painter mirrors it
// through ApplyMapping, ApplyClip and ApplyBackground, so a change to those parts of the state
// needs its Apply call. Between records the painter's world transform is transform_; a method that
// sets another one puts it back.
class TPlayer {
 public:
  TPlayer(QPainter& painter, QSize size, QRectF frame, double units_per_inch, bool placeable)
      : painter_(painter), size_(size), frame_(frame), units_per_inch_(units_per_inch) {
    // A placeable picture is played as programs play it into a rectangle: its window fills the
    // frame unless the file sets another mode.
    if (placeable) state_.MapMode = kMmAnisotropic;
    // Window and viewport both start as the frame, which makes the first scale 1 and lets the
    // frame fill the picture. If the file then sets a window extent twice the frame's in mode 8,
    // the scale becomes 0.5 and the larger window still fills it.
    state_.WindowOrg = state_.ViewportOrg = frame.topLeft();
    state_.WindowExt = state_.ViewportExt = QPointF(frame.width(), frame.height());
    painter_.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                            QPainter::SmoothPixmapTransform);
    ApplyMapping();
    ApplyBackground();
  }

  // Gives the table its empty slots in advance; Create then fills them from the lowest up.
  void SetObjectCount(std::size_t count) { objects_.resize(std::min(count, kMaxObjects)); }

  void Play(const TRecord& r);

 private:
  // Logical units to pixels.
  void ApplyMapping() {
    // Works in two steps: window to viewport units by kx and ky, then frame units to pixels by px
    // and py. It must run after each change of mode, origin or extent, since drawing, clipping and
    // text all read transform_.
    double kx = 1, ky = 1;
    const int mode = state_.MapMode;
    if (mode == kMmIsotropic || mode == kMmAnisotropic) {
      const QPointF we = state_.WindowExt, ve = state_.ViewportExt;
      // An extent of 0 counts as scale 1 instead of dividing by zero, which also covers a file
      // that has set only part of its mapping.
      kx = we.x() != 0 ? ve.x() / we.x() : 1;
      ky = we.y() != 0 ? ve.y() / we.y() : 1;
      if (mode == kMmIsotropic) {
        // Both axes take the smaller scale, and each keeps its own direction: 2 and -0.5 become
        // 0.5 and -0.5.
        const double k = std::min(std::abs(kx), std::abs(ky));
        kx = std::copysign(k, kx);
        ky = std::copysign(k, ky);
      }
    } else if (mode >= 2 && mode <= 6) {
      // 0.1 mm, 0.01 mm, 0.01 inch, 0.001 inch, 1/1440 inch; the y axis points up.
      static const double kInches[] = {0.1 / 25.4, 0.01 / 25.4, 0.01, 0.001, 1.0 / 1440};
      // Turns a physical unit into frame units: at 1440 units per inch, mode 4 (0.01 inch) gives
      // 14.4.
      kx = units_per_inch_ * kInches[mode - 2];
      ky = -kx;
    }
    // The frame's width and height are not zero, which PlayWmf checks. They may be negative for a
    // frame taken from the window, and px or py then turns that axis over.
    const double px = size_.width() / frame_.width(), py = size_.height() / frame_.height();
    const QPointF wo = state_.WindowOrg, vo = state_.ViewportOrg;
    transform_ = QTransform(kx * px, 0, 0, ky * py, (vo.x() - wo.x() * kx - frame_.left()) * px,
                            (vo.y() - wo.y() * ky - frame_.top()) * py);
    painter_.setWorldTransform(transform_);
  }

  // Clip is in device pixels while QPainter reads a region through its world transform, so the
  // transform is taken off while the clip is set. The painter's clip is replaced, not narrowed;
  // narrowing is done on state_.Clip beforehand.
  void ApplyClip() {
    painter_.setWorldTransform(QTransform());
    if (state_.Clip)
      painter_.setClipRegion(*state_.Clip);
    else
      painter_.setClipping(false);
    painter_.setWorldTransform(transform_);
  }

  // QPainter uses these for the gaps of hatched brushes and dashed pens. Text switches the mode
  // off and fills its own background.
  void ApplyBackground() {
    painter_.setBackgroundMode(state_.OpaqueBk ? Qt::OpaqueMode : Qt::TransparentMode);
    painter_.setBackground(state_.BkColour);
  }

  // Without a clip this is the whole picture, so that intersecting and excluding a box have
  // something to start from.
  QRegion CurrentClip() const {
    return state_.Clip ? *state_.Clip : QRegion(0, 0, size_.width(), size_.height());
  }

  QRect DeviceRect(const QRectF& logical) const {
    const QRectF r = transform_.mapRect(logical);
    // QRect's second corner is the last pixel inside, hence the -1: edges at 10 and 20 give pixels
    // 10 to 19. mapRect puts the edges in order, so a mapping with an axis turned over needs no
    // special case.
    return QRect(
        QPoint(static_cast<int>(std::lround(r.left())), static_cast<int>(std::lround(r.top()))),
        QPoint(static_cast<int>(std::lround(r.right())) - 1,
               static_cast<int>(std::lround(r.bottom())) - 1));
  }

  // Fills the shape (when fill) with the brush, then draws its line with the pen; box is the
  // box a rectangle, an ellipse or an arc is given by, none for shapes given by their points.
  void Draw(const QPainterPath& shape, bool fill, std::optional<QRectF> box = std::nullopt);

  // A new object takes the lowest free slot, and later records name objects by that number. The
  // creating methods therefore store something even for a record too short to read: skipping one
  // would shift the numbers of the objects after it.
  void Create(TWmfObject object) {
    for (auto& slot : objects_) {
      if (!slot) {
        slot = std::move(object);
        return;
      }
    }
    if (objects_.size() < kMaxObjects) objects_.push_back(std::move(object));
  }

  // nullptr for a number beyond the table or a slot that was emptied. The pointer goes into
  // objects_, so it is to be used before another Create, which may move the table.
  const TWmfObject* Object(unsigned index) const {
    return index < objects_.size() && objects_[index] ? &*objects_[index] : nullptr;
  }

  void CreatePen(const TRecord& r);
  void CreateBrush(const TRecord& r);
  void CreateFont(const TRecord& r);
  void CreateRegion(const TRecord& r);
  void Select(unsigned index);
  void Restore(int which);
  void Arc(const TRecord& r, int kind);
  void Text(QPointF at, std::string_view bytes, unsigned options, std::optional<QRectF> box,
            const std::vector<int>& dx);
  void TextOut(const TRecord& r);
  void ExtTextOut(const TRecord& r);
  void FillRect(const QRectF& logical, std::uint32_t rop);
  void Blit(const TRecord& r);
  void FillRegion(const QRegion& logical, const QBrush& brush);

  QPainter& painter_;
  QSize size_;
  QRectF frame_;
  double units_per_inch_;
  QTransform transform_;
  TState state_;
  std::vector<TState> saved_;
  std::vector<std::optional<TWmfObject>> objects_;
};

void TPlayer::CreatePen(const TRecord& r) {
  TPenSpec made;
  // The words are style, width, an unused second width and the colour in two words. A shorter
  // record still stores a pen, the default black one.
  if (r.Words() >= 5) {
    const unsigned style = r.U(0);
    const double width = std::abs(r.S(1));
    QPen& pen = made.Pen;
    pen = QPen(Colour(r, 3), width);
    // The low four bits choose the line; a value without a case keeps QPen's solid line.
    switch (style & 0x0F) {
      case 1:
        pen.setStyle(Qt::DashLine);
        break;
      case 2:
      case 8:
        pen.setStyle(Qt::DotLine);
        break;
      case 3:
        pen.setStyle(Qt::DashDotLine);
        break;
      case 4:
        pen.setStyle(Qt::DashDotDotLine);
        break;
      case 5:
        // The cap and join set below do not change the line style, so the pen stays invisible and
        // Draw skips the outline.
        pen = QPen(Qt::NoPen);
        break;
      default:
        break;
    }
    // The round cap, and the round join further down, are set explicitly because a QPen starts
    // with a square cap and a bevelled join.
    switch (style & 0x0F00) {
      case 0x0100:
        pen.setCapStyle(Qt::SquareCap);
        break;
      case 0x0200:
        pen.setCapStyle(Qt::FlatCap);
        break;
      default:
        pen.setCapStyle(Qt::RoundCap);
        break;
    }
    switch (style & 0xF000) {
      case 0x1000:
        pen.setJoinStyle(Qt::BevelJoin);
        break;
      case 0x2000:
        pen.setJoinStyle(Qt::MiterJoin);
        break;
      default:
        pen.setJoinStyle(Qt::RoundJoin);
        break;
    }
  }
  Create(made);
}

void TPlayer::CreateBrush(const TRecord& r) {
  TBrushSpec made;
  // The words are style, colour in two words and hatch. A short record stores the default white
  // brush.
  if (r.Words() >= 4) {
    const QColor colour = Colour(r, 1);
    switch (r.U(0)) {
      case 1:  // BS_NULL
        made.Brush = QBrush(Qt::NoBrush);
        break;
      case 2: {  // BS_HATCHED
        static const Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                  Qt::FDiagPattern, Qt::BDiagPattern,
                                                  Qt::CrossPattern, Qt::DiagCrossPattern};
        // The hatch number indexes the table above, so its order matters; a number past the end
        // gives a solid brush.
        const unsigned hatch = r.U(3);
        made.Brush = QBrush(colour, hatch < 6 ? kHatches[hatch] : Qt::SolidPattern);
        break;
      }
      default:
        made.Brush = QBrush(colour);
        break;
    }
  }
  Create(made);
}

void TPlayer::CreateFont(const TRecord& r) {
  TFontSpec made;
  // Nine words are the 18 bytes before the face name. They make the flag bytes at 10 to 12
  // readable and keep substr(18) from throwing when the record ends without a name.
  if (r.Words() >= 9) {
    made.Height = r.S(0);
    made.Width = r.S(1);
    made.Escapement = r.S(2);
    made.Weight = r.S(4);
    const std::string_view flags = r.Params.substr(10);
    made.Italic = flags[0] != 0;
    made.Underline = flags[1] != 0;
    made.StrikeOut = flags[2] != 0;
    std::string_view face = r.Params.substr(18, 32);
    // The name ends at its first zero byte or, without one, after at most 32 bytes, as find then
    // gives npos and the size is the smaller.
    face = face.substr(0, std::min(face.find('\0'), face.size()));
    made.Face = AnsiText(face);
  }
  Create(made);
}

// The union of rects[from, to), halving: one rectangle added at a time would take a time
// that grows with the square of their number.
QRegion Unite(const std::vector<QRect>& rects, std::size_t from, std::size_t to) {
  if (to - from == 0) return {};
  if (to - from == 1) return QRegion(rects[from]);
  // Five rectangles split into [0, 2) and [2, 5). The depth of the recursion grows with the
  // logarithm of their number, so a large region does not use up the stack.
  const std::size_t middle = from + (to - from) / 2;
  return Unite(rects, from, middle) | Unite(rects, middle, to);
}

// A region object: its head (22 bytes, the scan count at 10), then its scans, each a count of
// x values, top, bottom, the left/right pairs and the count again.
void TPlayer::CreateRegion(const TRecord& r) {
  TRegionSpec made;
  std::vector<QRect> rects;
  const std::string_view bytes = r.Params;
  if (bytes.size() >= 22) {
    const unsigned scans = U16(bytes, 10);
    std::size_t at = 22;
    for (unsigned scan = 0; scan < scans && at + 6 <= bytes.size(); ++scan) {
      // Counts x values, not pairs: a count of 2 is one left/right pair.
      const unsigned count = U16(bytes, at);
      const int top = static_cast<std::int16_t>(U16(bytes, at + 2));
      const int bottom = static_cast<std::int16_t>(U16(bytes, at + 4));
      const std::size_t end = at + 6 + 2 * static_cast<std::size_t>(count);
      // The two extra bytes are the repeated count. A scan that does not fit ends the reading, and
      // the scans before it are kept.
      if (end + 2 > bytes.size()) break;
      // Stepping over whole pairs leaves out the last value of an odd count.
      for (std::size_t x = at + 6; x + 4 <= end; x += 4) {
        const int left = static_cast<std::int16_t>(U16(bytes, x));
        const int right = static_cast<std::int16_t>(U16(bytes, x + 2));
        if (right > left && bottom > top) rects.emplace_back(left, top, right - left, bottom - top);
      }
      at = end + 2;
    }
  }
  // A short record or one without usable scans gives an empty region, which still takes its slot.
  made.Region = Unite(rects, 0, rects.size());
  Create(made);
}

void TPlayer::Select(unsigned index) {
  const TWmfObject* object = Object(index);
  // An empty or unknown number leaves the state as it was, and so does a TPlaceholder, which none
  // of the tests below matches.
  if (!object) return;
  if (const auto* pen = std::get_if<TPenSpec>(object)) state_.Pen = *pen;
  if (const auto* brush = std::get_if<TBrushSpec>(object)) state_.Brush = *brush;
  if (const auto* font = std::get_if<TFontSpec>(object)) state_.Font = *font;
  if (const auto* region = std::get_if<TRegionSpec>(object)) {
    // Selecting a region makes it the clip, as SELECTCLIPREGION does. It is fixed in pixels here,
    // so later changes of the mapping do not move it.
    state_.Clip = transform_.map(region->Region);
    ApplyClip();
  }
}

void TPlayer::Restore(int which) {
  std::size_t keep;
  // A negative number counts back from the newest state, a positive one names a state from 1 up.
  // With three saved, -1 and 3 both give keep = 2, and 1 gives keep = 0. Numbers out of range, and
  // 0, change nothing.
  if (which < 0) {
    const auto levels = static_cast<std::size_t>(-which);
    if (levels > saved_.size()) return;
    keep = saved_.size() - levels;
  } else {
    if (which == 0 || static_cast<std::size_t>(which) > saved_.size()) return;
    keep = static_cast<std::size_t>(which) - 1;
  }
  // Copied before the resize, which destroys this state along with those saved after it.
  state_ = saved_[keep];
  saved_.resize(keep);
  // The mapping comes first, because ApplyClip ends by giving the painter transform_, which must
  // already be the restored one.
  ApplyMapping();
  ApplyClip();
  ApplyBackground();
}

// The metafile's coordinates name pixels, the painter's the corners between them: a pen's line
// runs through the centres of the pixels its points name (half a pixel right and down), and the
// line of a shape given by a box through the centres of the box's outer pixels, so that it
// stays inside the fill as the box's own pixels do. Device pixels to device pixels.
QTransform OntoPixelCentres(const std::optional<QRectF>& device_box) {
  if (!device_box) return QTransform::fromTranslate(0.5, 0.5);
  const QRectF d = device_box->normalized();
  const auto axis = [](double from, double length, double& scale, double& offset) {
    // A box from 10 to 30 has inner 19, scale 0.95 and offset 1, so its edges land on 10.5 and
    // 29.5, the centres of pixels 10 and 29. A side shorter than one pixel shrinks to its middle.
    const double inner = std::max(length - 1, 0.0);
    scale = length > 0 ? inner / length : 1;
    offset = from + (length - inner) / 2 - from * scale;
  };
  double sx, dx, sy, dy;
  axis(d.left(), d.width(), sx, dx);
  axis(d.top(), d.height(), sy, dy);
  return QTransform(sx, 0, 0, sy, dx, dy);
}

void TPlayer::Draw(const QPainterPath& shape, bool fill, std::optional<QRectF> box) {
  if (fill && state_.Brush.Brush.style() != Qt::NoBrush) {
    QBrush brush = state_.Brush.Brush;
    // A pattern is tiled in device pixels, so the inverse cancels the world transform that would
    // otherwise stretch it with the shape.
    if (state_.Brush.DevicePattern) brush.setTransform(transform_.inverted());
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(brush);
    painter_.drawPath(shape);
  }
  const QPen& pen = state_.Pen.Pen;
  if (pen.style() == Qt::NoPen) return;
  if (box) box = transform_.mapRect(*box);
  // Qt applies the left factor first: logical units to pixels, then the shift onto pixel centres.
  // That is why box was mapped to pixels above.
  const QTransform onto_pixels = transform_ * OntoPixelCentres(box);
  // A pen of a pixel or less draws one pixel wide and unsmoothed, as the metafile's own
  // drawing does: smoothed, a line running nearly along a row of pixels is spread thin over
  // two rows wherever it passes from one to the next, which shows as lighter spots on an
  // ellipse's outline about its quarter points.
  const double scale = std::max(std::abs(onto_pixels.m11()), std::abs(onto_pixels.m22()));
  // The larger of the two scales decides: a pen of 3 units at 0.25 is 0.75 pixels and is drawn as
  // one. Width 0 always passes.
  const bool one_pixel = pen.widthF() * scale <= 1;
  painter_.setWorldTransform(onto_pixels);
  painter_.setPen(pen);
  painter_.setBrush(Qt::NoBrush);
  if (one_pixel) painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.drawPath(shape);
  if (one_pixel) painter_.setRenderHint(QPainter::Antialiasing, true);
  // Records that follow expect the plain mapping again.
  painter_.setWorldTransform(transform_);
}

// ARC (kind 0), PIE (1), CHORD (2): the ellipse in the box, from the radial through the start
// point counter-clockwise (as the picture shows it) to the radial through the end point.
void TPlayer::Arc(const TRecord& r, int kind) {
  if (r.Words() < 8) return;
  // The words are the end point, the start point and the box, each with y before x.
  const QPointF end = r.Point(0), start = r.Point(2);
  const QRectF box = r.Box(4);
  // An empty box has no ellipse, and its width or height would be a zero divisor in angle.
  if (box.isEmpty()) return;
  const QPointF centre = box.center();
  const auto angle = [&](QPointF p) {
    // Qt's angles go counter-clockwise on a y-down device, over the ellipse's own proportions.
    const double x = (p.x() - centre.x()) / box.width(), y = (p.y() - centre.y()) / box.height();
    return std::atan2(-y, x) * 180 / std::numbers::pi;
  };
  const double from = angle(start);
  double sweep = angle(end) - from;
  // From 90 to 0 degrees is -90, so the counter-clockwise way is 270. Start and end on the same
  // radial give 360, the whole ellipse.
  if (sweep <= 0) sweep += 360;
  // A mapping that turns the y axis over turns the direction over too.
  if (transform_.determinant() < 0) sweep -= 360;
  QPainterPath path;
  if (kind == 1) {
    // From the centre, arcTo first draws the radial to the arc's start, and closing the path draws
    // the other one.
    path.moveTo(centre);
    path.arcTo(box, from, sweep);
    path.closeSubpath();
  } else {
    // Moves to the arc's start first; arcTo alone would add a line to it from the path's origin.
    path.arcMoveTo(box, from);
    path.arcTo(box, from, sweep);
    if (kind == 2) path.closeSubpath();
  }
  Draw(path, kind != 0, box);
}

void TPlayer::Text(QPointF at, std::string_view bytes, unsigned options, std::optional<QRectF> box,
                   const std::vector<int>& dx) {
  const QString text = AnsiText(bytes);
  const TFontSpec& made = state_.Font;
  // Text is laid out in pixels without the world transform, so that a turned axis does not mirror
  // the letters; the scales are applied by hand instead. m11 and m22 suffice because ApplyMapping
  // never rotates or shears.
  const double sx = std::abs(transform_.m11()), sy = std::abs(transform_.m22());
  QFont font = QGuiApplication::font();
  if (!made.Face.isEmpty()) font.setFamily(made.Face);
  // A negative height is the characters' own height (the em), a positive one the cell's.
  // No glyph larger than this is drawn (a damaged height would make the rasterizer work long).
  constexpr double kMaxPixels = 8192;
  // A height of -12 at scale 2 asks for 24 pixels; a height of 0 gives 16.
  const double wanted = std::min(kMaxPixels, made.Height == 0 ? 16 : std::abs(made.Height) * sy);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(wanted))));
  // The font is measured at the wanted size and then reduced by the ratio found: 20 pixels wanted
  // and a cell of 25 give 20 * 20 / 25 = 16.
  if (made.Height > 0) {
    const double cell = QFontMetricsF(font).height();
    if (cell > 0)
      font.setPixelSize(std::max(1, static_cast<int>(std::lround(wanted * wanted / cell))));
  }
  if (made.Weight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp(made.Weight, 1, 1000)));
  font.setItalic(made.Italic);
  font.setUnderline(made.Underline);
  font.setStrikeOut(made.StrikeOut);
  font.setKerning(false);
  if (made.Width != 0) {
    // Measured only now, since size, weight and slant change the average. A width of 6 at scale 2
    // against an average of 10 gives a stretch of 120 percent.
    const double average = QFontMetricsF(font).averageCharWidth();
    if (average > 0)
      font.setStretch(std::clamp(
          static_cast<int>(std::lround(100 * std::abs(made.Width) * sx / average)), 1, 4000));
  }
  // Explicit advances already say where each character goes, so the extra spacing applies only
  // without them.
  if (state_.CharExtra != 0 && dx.empty())
    font.setLetterSpacing(QFont::AbsoluteSpacing, state_.CharExtra * sx);
  const QFontMetricsF metrics(font);

  std::vector<double> advances;
  double width = 0;
  // Advances are scaled to pixels. Their sum takes the place of the measured width for the
  // alignment, the background and the move of Position.
  if (!dx.empty()) {
    for (int d : dx) advances.push_back(d * sx);
    for (double a : advances) width += a;
  } else {
    width = metrics.horizontalAdvance(text);
  }

  const bool update_position = (state_.TextAlign & 1) != 0;
  const QPointF origin = transform_.map(update_position ? state_.Position : at);
  double x = 0;
  // x is where the text begins relative to the origin, along the baseline and before any rotation.
  switch (state_.TextAlign & 6) {
    case 6:
      x = -width / 2;
      break;
    case 2:
      x = -width;
      break;
    default:
      break;
  }
  double baseline = 0;
  // QPainter draws from the baseline, so top alignment puts it one ascent below the origin, and
  // bottom alignment one descent above.
  switch (state_.TextAlign & 24) {
    case 24:
      break;
    case 8:
      baseline = -metrics.descent();
      break;
    default:
      baseline = metrics.ascent();
      break;
  }

  painter_.save();
  painter_.setWorldTransform(QTransform());
  // The background is filled as one box below; left opaque, QPainter would also paint one behind
  // each drawText.
  painter_.setBackgroundMode(Qt::TransparentMode);
  if (box) {
    // Done before the translation and rotation, so the box stays upright when the text is turned.
    // The clip is narrowed, not replaced, and restore() brings the former one back.
    const QRect device = DeviceRect(*box);
    if (options & 2) painter_.fillRect(device, state_.BkColour);       // ETO_OPAQUE
    if (options & 4) painter_.setClipRect(device, Qt::IntersectClip);  // ETO_CLIPPED
  }
  painter_.translate(origin);
  // Escapement is in tenths of a degree counter-clockwise and QPainter turns clockwise, hence the
  // sign: 900 makes the text run upwards.
  painter_.rotate(-made.Escapement / 10.0);
  if (state_.OpaqueBk)
    painter_.fillRect(QRectF(x, baseline - metrics.ascent(), width, metrics.height()),
                      state_.BkColour);
  painter_.setFont(font);
  painter_.setPen(state_.TextColour);
  if (advances.empty()) {
    painter_.drawText(QPointF(x, baseline), text);
  } else {
    double pen = x;
    // One character at a time, each placed by the sum of the advances before it, so the font's own
    // widths do not matter.
    for (qsizetype i = 0; i < text.size(); ++i) {
      painter_.drawText(QPointF(pen, baseline), QString(text[i]));
      if (static_cast<std::size_t>(i) < advances.size())
        pen += advances[static_cast<std::size_t>(i)];
    }
  }
  painter_.restore();
  // Back from pixels to logical units: 60 pixels at m11 = 0.5 move the position by 120. m11 keeps
  // its sign here so that the move follows the axis, and the test on sx avoids dividing by zero.
  if (update_position && sx > 0) state_.Position.rx() += width / transform_.m11();
}

void TPlayer::TextOut(const TRecord& r) {
  if (r.Words() < 1) return;
  const std::size_t count = r.U(0);
  // The string is padded to whole words and the point follows it: 5 characters take 3 words, y is
  // word 4, and the record needs 6 words.
  const std::size_t padded = (count + 1) / 2;
  if (r.Words() < 1 + padded + 2) return;
  Text(r.Point(1 + padded), r.Params.substr(2, count), 0, std::nullopt, {});
}

void TPlayer::ExtTextOut(const TRecord& r) {
  if (r.Words() < 4) return;
  const QPointF at = r.Point(0);
  const std::size_t count = r.U(2);
  const unsigned options = r.U(3);
  std::size_t word = 4;
  std::optional<QRectF> box;
  // The box is present only when the text is to be opaque or clipped (options 2 and 4). Unlike
  // other boxes it comes as left, top, right, bottom, so Box cannot read it.
  if (options & 6) {
    if (r.Words() < word + 4) return;
    box = QRectF(QPointF(r.S(word), r.S(word + 1)), QPointF(r.S(word + 2), r.S(word + 3)))
              .normalized();
    word += 4;
  }
  const std::size_t padded = (count + 1) / 2;
  if (r.Words() < word + padded) return;
  const std::string_view bytes = r.Params.substr(2 * word, count);
  word += padded;
  std::vector<int> dx;
  // The advances are optional; they are used only when there is one for each character, otherwise
  // the font's own spacing applies.
  if (r.Words() >= word + count) {
    for (std::size_t i = 0; i < count; ++i) dx.push_back(r.S(word + i));
  }
  // With no characters, only the opaque box is left to draw; Text is not needed and Position
  // stays.
  if (count == 0) {
    if (box && (options & 2)) {
      painter_.save();
      painter_.setWorldTransform(QTransform());
      painter_.fillRect(DeviceRect(*box), state_.BkColour);
      painter_.restore();
    }
    return;
  }
  Text(at, bytes, options, box, dx);
}

void TPlayer::FillRect(const QRectF& logical, std::uint32_t rop) {
  QBrush brush;
  // Two operations have a fixed colour that does not depend on the brush; the default paints the
  // selected brush.
  switch (rop) {
    case 0x00000042:
      brush = QBrush(Qt::black);
      break;  // BLACKNESS
    case 0x00FF0062:
      brush = QBrush(Qt::white);
      break;  // WHITENESS
    case 0x00550009:
    case 0x00AA0029:
      return;  // DSTINVERT, the destination kept
    default:
      brush = state_.Brush.Brush;
      if (state_.Brush.DevicePattern) brush.setTransform(transform_.inverted());
      break;
  }
  painter_.fillRect(logical, brush);
}

// DIBBITBLT, DIBSTRETCHBLT and STRETCHDIB: a bitmap drawn into its destination box, or without
// a bitmap, the box filled by the raster operation.
void TPlayer::Blit(const TRecord& r) {
  const std::uint32_t rop = r.U(0) | static_cast<std::uint32_t>(r.U(1)) << 16;
  // Without a bitmap the record has exactly as many words as its function's high byte says: 9 for
  // 0x0940.
  const bool no_bitmap = r.Words() == static_cast<std::size_t>(r.Function >> 8);
  std::size_t at;  // word of ySrc or of the source height
  int src_w = 0, src_h = 0, src_x = 0, src_y = 0;
  QRectF dest;
  if (r.Function == kDibBitBlt) {
    // Without a bitmap, one more word stands between the raster operation and the source position.
    at = no_bitmap ? 3 : 2;
    if (r.Words() < at + 6) return;
    src_y = r.S(at);
    src_x = r.S(at + 1);
    src_h = r.S(at + 2);
    src_w = r.S(at + 3);
    // This record has a single size, shared by source and destination.
    dest = QRectF(r.S(at + 5), r.S(at + 4), src_w, src_h);
    at += 6;
  } else {
    // STRETCHDIB always has a word between the raster operation and the source size, so its
    // coordinates start at word 3 either way.
    at = r.Function == kStretchDib ? 3 : (no_bitmap ? 3 : 2);
    if (r.Words() < at + 8) return;
    src_h = r.S(at);
    src_w = r.S(at + 1);
    src_y = r.S(at + 2);
    src_x = r.S(at + 3);
    dest = QRectF(r.S(at + 7), r.S(at + 6), r.S(at + 5), r.S(at + 4));
    at += 8;
  }
  dest = dest.normalized();
  if (no_bitmap && r.Function != kStretchDib) {
    FillRect(dest, rop);
    return;
  }
  // The bitmap is the rest of the record. The length checks above keep 2 * at within Params, so
  // substr cannot throw.
  const TDib dib = ReadDib(r.Params.substr(2 * at));
  if (dib.Image.isNull()) return;
  // In a bottom-up bitmap the source y counts from the bottom edge, in QImage from the top: height
  // 100, y 10 and 30 rows give top = 60.
  const int top = dib.BottomUp ? dib.Image.height() - src_y - src_h : src_y;
  painter_.drawImage(dest, dib.Image, QRectF(src_x, top, src_w, src_h).normalized());
}

void TPlayer::FillRegion(const QRegion& logical, const QBrush& brush) {
  painter_.save();
  // The rectangles are mapped to pixels first and filled without the transform, so a bitmap
  // pattern already tiles in device pixels and needs no inverse, unlike in Draw.
  painter_.setWorldTransform(QTransform());
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(brush);
  for (const QRect& rect : transform_.map(logical)) painter_.drawRect(rect);
  painter_.restore();
}

void TPlayer::Play(const TRecord& r) {
  // Parameter words may be read only after a check against n, here or in the method called; a
  // setting or drawing record that is too short is skipped.
  const std::size_t n = r.Words();
  switch (r.Function) {
    case kSaveDc:
      if (saved_.size() < kMaxSavedStates) saved_.push_back(state_);
      break;
    case kRestoreDc:
      if (n >= 1) Restore(r.S(0));
      break;
    case kSetMapMode:
      // The comma keeps both steps under the if, so that the state and the painter's transform
      // change together or not at all. The records below follow the same pattern.
      if (n >= 1) state_.MapMode = r.S(0), ApplyMapping();
      break;
    case kSetWindowOrg:
      if (n >= 2) state_.WindowOrg = r.Point(0), ApplyMapping();
      break;
    case kSetWindowExt:
      if (n >= 2) state_.WindowExt = r.Point(0), ApplyMapping();
      break;
    case kSetViewportOrg:
      if (n >= 2) state_.ViewportOrg = r.Point(0), ApplyMapping();
      break;
    case kSetViewportExt:
      if (n >= 2) state_.ViewportExt = r.Point(0), ApplyMapping();
      break;
    case kOffsetWindowOrg:
      if (n >= 2) state_.WindowOrg += r.Point(0), ApplyMapping();
      break;
    case kOffsetViewportOrg:
      if (n >= 2) state_.ViewportOrg += r.Point(0), ApplyMapping();
      break;
    case kScaleWindowExt:
    case kScaleViewportExt:
      // yDenom, yNum, xDenom, xNum
      if (n >= 4 && r.S(0) != 0 && r.S(2) != 0) {
        QPointF& ext = r.Function == kScaleWindowExt ? state_.WindowExt : state_.ViewportExt;
        // Each axis is multiplied by its numerator and divided by its denominator: 1000 with 1
        // over 2 becomes 500. The condition above keeps zero denominators out.
        ext = QPointF(ext.x() * r.S(3) / r.S(2), ext.y() * r.S(1) / r.S(0));
        ApplyMapping();
      }
      break;
    case kSetBkColor:
      if (n >= 2) state_.BkColour = Colour(r, 0), ApplyBackground();
      break;
    case kSetBkMode:
      if (n >= 1) state_.OpaqueBk = r.U(0) == 2, ApplyBackground();
      break;
    case kSetTextColor:
      if (n >= 2) state_.TextColour = Colour(r, 0);
      break;
    case kSetPolyFillMode:
      if (n >= 1) state_.FillRule = r.U(0) == 2 ? Qt::WindingFill : Qt::OddEvenFill;
      break;
    case kSetTextAlign:
      if (n >= 1) state_.TextAlign = r.U(0);
      break;
    case kSetTextCharExtra:
      if (n >= 1) state_.CharExtra = r.S(0);
      break;
    case kCreatePenIndirect:
      CreatePen(r);
      break;
    case kCreateBrushIndirect:
      CreateBrush(r);
      break;
    case kCreateFontIndirect:
      CreateFont(r);
      break;
    case kCreateRegion:
      CreateRegion(r);
      break;
    case kDibCreatePatternBrush: {
      TBrushSpec made;
      // A pattern that cannot be read becomes a brush that paints nothing, yet still takes its
      // slot. The bitmap itself starts after two words.
      made.Brush = QBrush(Qt::NoBrush);
      if (n >= 2) {
        const QImage pattern = ReadDib(r.Params.substr(4)).Image;
        if (!pattern.isNull()) {
          made.Brush = QBrush(pattern);
          made.DevicePattern = true;
        }
      }
      Create(made);
      break;
    }
    case kCreatePalette:
    case kCreatePatternBrush:
      // Stored only to keep the numbers of later objects right.
      Create(TPlaceholder{});
      break;
    case kSelectObject:
      if (n >= 1) Select(r.U(0));
      break;
    case kDeleteObject:
      // Empties the slot without removing it, so the other numbers stay valid and the next Create
      // can use it again.
      if (n >= 1 && r.U(0) < objects_.size()) objects_[r.U(0)].reset();
      break;
    case kSelectClipRegion: {
      // A number that does not lead to a region removes the clip, so drawing reaches the whole
      // picture again.
      const TWmfObject* object = n >= 1 ? Object(r.U(0)) : nullptr;
      const auto* region = object ? std::get_if<TRegionSpec>(object) : nullptr;
      if (region)
        state_.Clip = transform_.map(region->Region);
      else
        state_.Clip.reset();
      ApplyClip();
      break;
    }
    case kIntersectClipRect:
      // CurrentClip is read before the assignment, so each box narrows what earlier clip records
      // left.
      if (n >= 4) state_.Clip = CurrentClip() & DeviceRect(r.Box(0)), ApplyClip();
      break;
    case kExcludeClipRect:
      if (n >= 4) state_.Clip = CurrentClip() - DeviceRect(r.Box(0)), ApplyClip();
      break;
    case kOffsetClipRgn:
      if (n >= 2 && state_.Clip) {
        const QPointF offset = r.Point(0);
        // An offset is a distance, so only the scales apply and not the origin: 10 units at 0.2
        // move the clip by 2 pixels. Without a clip there is nothing to move.
        state_.Clip->translate(static_cast<int>(std::lround(offset.x() * transform_.m11())),
                               static_cast<int>(std::lround(offset.y() * transform_.m22())));
        ApplyClip();
      }
      break;
    case kMoveTo:
      if (n >= 2) state_.Position = r.Point(0);
      break;
    case kLineTo:
      if (n >= 2) {
        const QPointF to = r.Point(0);
        QPainterPath line(state_.Position);
        line.lineTo(to);
        Draw(line, false);
        // Moved after drawing, so the next LINETO goes on from here. Polylines and polygons leave
        // Position alone.
        state_.Position = to;
      }
      break;
    case kPolyline:
    case kPolygon:
      // n is tested first because the count is itself a word. Three points need 1 + 2 * 3 = 7
      // words. In these lists x comes before y, the reverse of single points.
      if (n >= 1 && n >= 1 + 2 * static_cast<std::size_t>(r.U(0))) {
        QPolygonF polygon;
        for (unsigned i = 0; i < r.U(0); ++i) polygon << QPointF(r.S(1 + 2 * i), r.S(2 + 2 * i));
        QPainterPath path;
        path.setFillRule(state_.FillRule);
        path.addPolygon(polygon);
        if (r.Function == kPolygon) path.closeSubpath();
        Draw(path, r.Function == kPolygon);
      }
      break;
    case kPolyPolygon:
      if (n >= 1) {
        const std::size_t polygons = r.U(0);
        if (n < 1 + polygons) break;
        // The points of all polygons follow the list of counts: two polygons of 3 and 4 points
        // have theirs from word 3 on, and the record needs 3 + 14 = 17 words.
        std::size_t point = 1 + polygons;
        // One path takes all the polygons, so the fill rule works across them and an inner one can
        // cut a hole in an outer one.
        QPainterPath path;
        path.setFillRule(state_.FillRule);
        for (std::size_t p = 0; p < polygons; ++p) {
          const std::size_t count = r.U(1 + p);
          // A count that does not fit drops the whole record, including the polygons already read.
          if (n < point + 2 * count) return;
          QPolygonF polygon;
          for (std::size_t i = 0; i < count; ++i, point += 2)
            polygon << QPointF(r.S(point), r.S(point + 1));
          path.addPolygon(polygon);
          path.closeSubpath();
        }
        Draw(path, true);
      }
      break;
    case kRectangle:
    case kEllipse:
      if (n >= 4) {
        QPainterPath path;
        if (r.Function == kRectangle)
          path.addRect(r.Box(0));
        else
          path.addEllipse(r.Box(0));
        // The box goes along so that Draw keeps the outline on the box's outer pixels.
        Draw(path, true, r.Box(0));
      }
      break;
    case kRoundRect:
      if (n >= 6) {
        QPainterPath path;
        // The first two words are the height and width of the corner ellipse; Qt wants radii, so
        // they are halved.
        path.addRoundedRect(r.Box(2), std::abs(r.S(1)) / 2.0, std::abs(r.S(0)) / 2.0);
        Draw(path, true, r.Box(2));
      }
      break;
    case kArc:
      Arc(r, 0);
      break;
    case kPie:
      Arc(r, 1);
      break;
    case kChord:
      Arc(r, 2);
      break;
    case kSetPixel:
      if (n >= 4) {
        // The colour takes the first two words and the point follows. One device pixel is set
        // whatever the scale, the one that contains the mapped point, hence floor and not
        // rounding.
        const QPointF at = transform_.map(r.Point(2));
        painter_.save();
        painter_.setWorldTransform(QTransform());
        painter_.fillRect(
            QRect(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())), 1, 1),
            Colour(r, 0));
        painter_.restore();
      }
      break;
    case kTextOut:
      TextOut(r);
      break;
    case kExtTextOut:
      ExtTextOut(r);
      break;
    case kPatBlt:
      // rop, height, width, y, x
      if (n >= 6)
        FillRect(QRectF(r.S(5), r.S(4), r.S(3), r.S(2)).normalized(),
                 r.U(0) | static_cast<std::uint32_t>(r.U(1)) << 16);
      break;
    case kDibBitBlt:
    case kDibStretchBlt:
    case kStretchDib:
      Blit(r);
      break;
    case kFillRegion:
      // region, brush
      if (n >= 2) {
        // The brush is the one the record names, not the selected one. Both numbers are checked
        // for their kind, since a file may point them at any object.
        const TWmfObject* region = Object(r.U(0));
        const TWmfObject* brush = Object(r.U(1));
        if (region && brush && std::holds_alternative<TRegionSpec>(*region) &&
            std::holds_alternative<TBrushSpec>(*brush))
          FillRegion(std::get<TRegionSpec>(*region).Region, std::get<TBrushSpec>(*brush).Brush);
      }
      break;
    case kPaintRegion:
      if (n >= 1) {
        const TWmfObject* region = Object(r.U(0));
        if (region && std::holds_alternative<TRegionSpec>(*region))
          FillRegion(std::get<TRegionSpec>(*region).Region, state_.Brush.Brush);
      }
      break;
    default:
      // Escapes, palettes, raster-operation modes and the rest change nothing drawn here.
      break;
  }
}

bool IsHead(std::string_view records) {
  if (records.size() < kHeadSize) return false;
  const unsigned type = U16(records, 0), words = U16(records, 2), version = U16(records, 4);
  // Besides telling a metafile from other data, the length test at the start lets PlayWmf read the
  // object count at byte 10.
  return (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

// A file without a placeable head: the window in force at its first drawing record, or its
// first window extent from the origin.
std::optional<QRectF> WindowFrame(std::string_view records) {
  QPointF origin, extent;
  bool has_extent = false;
  Walk(records, [&](const TRecord& r) {
    // Stops at the first drawing record, so windows set later, for parts of the picture, do not
    // change the frame.
    if (Draws(r.Function)) return false;
    if (r.Function == kSetWindowOrg && r.Words() >= 2) origin = r.Point(0);
    if (r.Function == kSetWindowExt && r.Words() >= 2) extent = r.Point(0), has_extent = true;
    return true;
  });
  if (!has_extent) {
    // No extent came before the drawing: the second pass takes the first extent anywhere in the
    // file, and an origin found by the first pass is dropped.
    origin = QPointF();
    Walk(records, [&](const TRecord& r) {
      if (r.Function == kSetWindowExt && r.Words() >= 2) extent = r.Point(0), has_extent = true;
      return !has_extent;
    });
  }
  if (!has_extent || extent.x() == 0 || extent.y() == 0) return std::nullopt;
  // Deliberately not normalized: a negative extent stays negative, and ApplyMapping uses its sign
  // to turn the picture the way the window runs.
  return QRectF(origin.x(), origin.y(), extent.x(), extent.y());
}

}  // namespace

// Gives false, with nothing drawn and the painter untouched, when the head is not a metafile's,
// the size is empty or no frame can be found. True means the records were walked, not that each
// was understood.
bool PlayWmf(std::string_view records, const TWmfFrame& frame, QPainter& painter, QSize size) {
  if (!IsHead(records) || size.isEmpty()) return false;
  QRectF rect;
  // The resolution assumed without a placeable head; it matters only for the physical mapping
  // modes 2 to 6.
  double units_per_inch = 96;
  if (frame.Placeable) {
    const auto& b = frame.Bounds;
    rect = QRectF(QPointF(b[0], b[1]), QPointF(b[2], b[3])).normalized();
    units_per_inch = frame.UnitsPerInch;
  } else if (const auto window = WindowFrame(records)) {
    rect = *window;
  }
  // Catches a file without a usable window too, as rect is then still empty. The sizes are
  // divisors in ApplyMapping, so they must not be zero.
  if (rect.width() == 0 || rect.height() == 0 || units_per_inch <= 0) return false;
  // The player leaves its own transform, clip and background in the painter; this pair of save and
  // restore gives the caller's back.
  painter.save();
  TPlayer player(painter, size, rect, units_per_inch, frame.Placeable);
  // Comes before the first record, so that the first objects created go into the slots the head
  // announces.
  player.SetObjectCount(U16(records, 10));
  Walk(records, [&player](const TRecord& record) {
    player.Play(record);
    return true;
  });
  painter.restore();
  return true;
}

}  // namespace dv
