// Reading the size of WMF and EMF pictures, and their BLIP data.
#include "export/xls_metafile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dv {

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kWmfHeadSize = 18;
constexpr std::uint16_t kMetaSetWindowExt = 0x020C;
constexpr std::uint16_t kMetaEof = 0x0000;
constexpr std::uint32_t kEmrHeader = 1;
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::size_t kEmfHeadSize = 88;
constexpr double kEmuPerInch = 914400;
constexpr double kPixelsPerInch = 96;
// Sides longer than this many pixels are no picture of a worksheet.
constexpr double kMaxSide = 1 << 20;

// Reads little-endian and does no bounds check, so callers test the length first. Each char goes
// through uint8_t because a signed char of 0x80 or more would spread its sign bits over the other
// byte.
std::uint16_t U16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}
std::int16_t I16(std::string_view bytes, std::size_t at) {
  return static_cast<std::int16_t>(U16(bytes, at));
}
std::uint32_t U32(std::string_view bytes, std::size_t at) {
  // The high half is widened to unsigned before the shift, because a uint16_t would promote to int
  // and could shift into the sign bit.
  return U16(bytes, at) | static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}
std::int32_t I32(std::string_view bytes, std::size_t at) {
  return static_cast<std::int32_t>(U32(bytes, at));
}

void PutU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(value >> shift & 0xFF);
}

// Sets the sizes from a width and height in inches; false when they are no picture's.
bool SetSize(TxlsMetafile& metafile, double width_inches, double height_inches) {
  const double width = width_inches * kPixelsPerInch, height = height_inches * kPixelsPerInch;
  // Written as a negated "all good" test so that NaN is refused too, along with zero and negative
  // sides. The metafile's sizes are untouched when this returns false.
  if (!(width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide)) return false;
  // A very thin picture keeps at least one pixel: 0.3 pixels would round to 0 and becomes 1.
  metafile.Width = std::max(1, static_cast<int>(std::lround(width)));
  metafile.Height = std::max(1, static_cast<int>(std::lround(height)));
  metafile.WidthEmu = static_cast<std::int32_t>(std::lround(width_inches * kEmuPerInch));
  metafile.HeightEmu = static_cast<std::int32_t>(std::lround(height_inches * kEmuPerInch));
  return true;
}

// The 18-byte head of a WMF's records: type 1 (memory) or 2 (disk), 9 words, version 1 or 3.
bool IsWmfHead(std::string_view records) {
  if (records.size() < kWmfHeadSize) return false;
  const std::uint16_t type = U16(records, 0), words = U16(records, 2), version = U16(records, 4);
  return (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

// The first window extent of a WMF's records (x, y), walking the records after the head.
std::optional<std::array<std::int32_t, 2>> WindowExtent(std::string_view records) {
  for (std::size_t at = kWmfHeadSize; at + 6 <= records.size();) {
    // Record sizes count 16-bit words. Doubling in 64 bits keeps a huge size from wrapping round
    // to a small one that would pass the check below.
    const std::uint64_t size = static_cast<std::uint64_t>(U32(records, at)) * 2;
    const std::uint16_t function = U16(records, at + 4);
    // A record is at least its 6-byte head (size and function). Refusing less also guarantees that
    // the walk advances; a size of 0 would otherwise loop forever.
    if (size < 6 || at + size > records.size()) return std::nullopt;
    if (function == kMetaSetWindowExt && size >= 10) {
      // The record stores the vertical extent before the horizontal one, so the two are exchanged
      // to return x, y.
      return std::array<std::int32_t, 2>{I16(records, at + 8), I16(records, at + 6)};
    }
    if (function == kMetaEof) return std::nullopt;
    at += static_cast<std::size_t>(size);
  }
  return std::nullopt;
}

// Takes the size from the placeable header when there is one, else from the first window extent.
std::optional<TxlsMetafile> ReadWmf(std::string_view bytes) {
  TxlsMetafile metafile;
  metafile.Kind = TxlsMetafileKind::WMF;
  if (bytes.size() >= kPlaceableSize + kWmfHeadSize && U32(bytes, 0) == kPlaceableKey) {
    // The placeable header is only used for the size and bounds; Records starts at the WMF head
    // behind it.
    const std::string_view records = bytes.substr(kPlaceableSize);
    if (!IsWmfHead(records)) return std::nullopt;
    const std::int32_t left = I16(bytes, 6), top = I16(bytes, 8), right = I16(bytes, 10),
                       bottom = I16(bytes, 12);
    const std::uint16_t inch = U16(bytes, 14);
    // inch is the number of units per inch and a divisor below. Bounds 0, 0, 2880, 1440 with 1440
    // units make 2 by 1 inches, or 192 by 96 pixels.
    if (inch == 0) return std::nullopt;
    if (!SetSize(metafile, std::abs(right - left) / static_cast<double>(inch),
                 std::abs(bottom - top) / static_cast<double>(inch)))
      return std::nullopt;
    metafile.Bounds = {left, top, right, bottom};
    metafile.Records.assign(records);
    return metafile;
  }
  if (!IsWmfHead(bytes)) return std::nullopt;
  const auto extent = WindowExtent(bytes);
  if (!extent) return std::nullopt;
  // Extents can be negative when an axis is flipped; only their length matters here.
  const std::int32_t width = std::abs((*extent)[0]), height = std::abs((*extent)[1]);
  // Without a placeable header one unit is taken as one pixel at 96 per inch, so an extent of 100
  // by 50 gives 100 by 50 pixels.
  if (!SetSize(metafile, width / kPixelsPerInch, height / kPixelsPerInch)) return std::nullopt;
  metafile.Bounds = {0, 0, width, height};
  metafile.Records.assign(bytes);
  return metafile;
}

std::optional<TxlsMetafile> ReadEmf(std::string_view bytes) {
  // The length test comes first because the reads after it rely on 88 bytes being there.
  if (bytes.size() < kEmfHeadSize || U32(bytes, 0) != kEmrHeader || U32(bytes, 40) != kEmfSignature)
    return std::nullopt;
  const std::uint32_t head_size = U32(bytes, 4);
  if (head_size < kEmfHeadSize || head_size > bytes.size()) return std::nullopt;
  TxlsMetafile metafile;
  metafile.Kind = TxlsMetafileKind::EMF;
  metafile.Bounds = {I32(bytes, 8), I32(bytes, 12), I32(bytes, 16), I32(bytes, 20)};
  // The frame, in 0.01 mm, inclusive-inclusive.
  const double frame_width = std::abs(static_cast<double>(I32(bytes, 32)) - I32(bytes, 24));
  // Converting to double before subtracting avoids integer overflow for extreme frame values. 2540
  // units make an inch, so a frame from 0 to 5080 is 2 inches, or 192 pixels.
  const double frame_height = std::abs(static_cast<double>(I32(bytes, 36)) - I32(bytes, 28));
  if (!SetSize(metafile, frame_width / 2540, frame_height / 2540)) return std::nullopt;
  // The file's own length when it gives one that fits.
  const std::uint32_t length = U32(bytes, 48);
  // Bytes after the stated length are cut off; a length shorter than the header or longer than the
  // input is ignored and all bytes are kept.
  metafile.Records.assign(length >= head_size && length <= bytes.size() ? bytes.substr(0, length)
                                                                        : bytes);
  return metafile;
}

}  // namespace

// An EMF that ReadEmf refuses cannot pass as a WMF: it starts with the 32-bit value 1, so its
// second word is 0 where a WMF head needs 9.
std::optional<TxlsMetafile> ReadMetafile(std::string_view bytes) {
  if (auto emf = ReadEmf(bytes)) return emf;
  return ReadWmf(bytes);
}

// Builds a 34-byte header (uncompressed size, bounds, size in EMU, stream size, two flag bytes)
// followed by the zlib stream. Kind is not part of the result.
std::string MetafileBlipData(const TxlsMetafile& metafile) {
  const std::string& records = metafile.Records;
  // zlib: a head without a dictionary, stored blocks of at most 65535 bytes, the Adler-32 sum.
  std::string stream = "\x78\x01";
  std::size_t at = 0;
  // The body runs at least once, so empty records still give the final block a valid stream needs.
  // 70000 bytes become a block of 65535 with flag 0 and one of 4465 with flag 1.
  do {
    const std::size_t length = std::min<std::size_t>(65535, records.size() - at);
    stream += static_cast<char>(at + length == records.size() ? 1 : 0);
    stream += static_cast<char>(length & 0xFF);
    stream += static_cast<char>(length >> 8);
    // A stored block repeats its length as a one's complement, low byte first like the length
    // itself; a decoder rejects the block if the two disagree.
    stream += static_cast<char>(~length & 0xFF);
    stream += static_cast<char>(~length >> 8 & 0xFF);
    stream.append(records, at, length);
    at += length;
  } while (at < records.size());
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : records) {
    // Reducing at each byte keeps both sums below 65521, so each fits its 16-bit half of the
    // checksum.
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // The checksum goes high byte first, as zlib requires, unlike the little-endian fields around
  // it.
  for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>((b << 16 | a) >> shift);

  std::string data;
  PutU32(data, static_cast<std::uint32_t>(records.size()));
  for (std::int32_t side : metafile.Bounds) PutU32(data, static_cast<std::uint32_t>(side));
  PutU32(data, static_cast<std::uint32_t>(metafile.WidthEmu));
  PutU32(data, static_cast<std::uint32_t>(metafile.HeightEmu));
  // The stream must be complete, checksum included, before its size is written: 70000 bytes in two
  // blocks give 2 + 10 + 70000 + 4 = 70016.
  PutU32(data, static_cast<std::uint32_t>(stream.size()));
  data += '\0';    // DEFLATE
  data += '\xFE';  // no filter
  data += stream;
  return data;
}

}  // namespace dv
