// What the drawing tests share: a picture decoder that knows PNG (size from the header, the bytes
// kept as they are) and 24-bit BMP files (their pixel rows), a small PNG and BMP files to feed it,
// a reader of Office drawing records and of a written workbook's picture store.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/biff_records.h"
#include "export/xls_drawings.h"

namespace dv::test {

// A 40 x 20 pixel PNG, all one red.
inline std::string RedPng() {
  static const unsigned char kBytes[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x14, 0x08, 0x02, 0x00, 0x00,
      0x00, 0x70, 0x24, 0xE8, 0xEC, 0x00, 0x00, 0x00, 0x24, 0x49, 0x44, 0x41, 0x54, 0x78,
      0xDA, 0x63, 0x38, 0x21, 0x27, 0x37, 0x20, 0x88, 0x61, 0xD4, 0xE2, 0x51, 0x8B, 0x47,
      0x2D, 0x1E, 0xB5, 0x78, 0xD4, 0xE2, 0x51, 0x8B, 0x47, 0x2D, 0x1E, 0xB5, 0x78, 0xE4,
      0x58, 0x0C, 0x00, 0x52, 0xE1, 0x2C, 0xAE, 0x4E, 0xE1, 0x05, 0xB0, 0x00, 0x00, 0x00,
      0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(kBytes), sizeof kBytes);
}

// Little-endian values inside a record (0 beyond its end).
inline std::uint16_t MsoU16(std::string_view bytes, std::size_t at) {
  if (at + 2 > bytes.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}
inline std::uint32_t MsoU32(std::string_view bytes, std::size_t at) {
  return MsoU16(bytes, at) | static_cast<std::uint32_t>(MsoU16(bytes, at + 2)) << 16;
}

inline std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// A PNG of width x height pixels of pseudo-random colours, its image data stored without
// compression (so that its size is about 3 x width x height bytes).
inline std::string NoisePng(int width, int height) {
  std::string raw;
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < 3 * width; ++x) {
      seed = seed * 1103515245u + 12345u;
      raw += static_cast<char>(seed >> 16);
    }
  }
  auto big_endian = [](std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
  };
  auto crc = [](std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  std::string zlib = "\x78\x01";
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
    zlib += static_cast<char>(at + length == raw.size() ? 1 : 0);
    zlib += static_cast<char>(length & 0xFF);
    zlib += static_cast<char>(length >> 8);
    zlib += static_cast<char>(~length & 0xFF);
    zlib += static_cast<char>((~length >> 8) & 0xFF);
    zlib += raw.substr(at, length);
  }
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  big_endian(zlib, b << 16 | a);
  std::string png = "\x89PNG\r\n\x1A\n";
  auto chunk = [&](std::string_view type, const std::string& data) {
    big_endian(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type) + data;
    png += typed;
    big_endian(png, crc(typed));
  };
  std::string header;
  big_endian(header, static_cast<std::uint32_t>(width));
  big_endian(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  chunk("IHDR", header);
  chunk("IDAT", zlib);
  chunk("IEND", "");
  return png;
}

// The rows of a 24-bit bitmap of width x height, every pixel of the colour (blue, green, red),
// each row padded to 4 bytes.
inline std::string BitmapPixels(int width, int height, std::uint8_t blue, std::uint8_t green,
                                std::uint8_t red) {
  const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  std::string pixels;
  for (int y = 0; y < height; ++y) {
    std::string line;
    for (int x = 0; x < width; ++x)
      line += {static_cast<char>(blue), static_cast<char>(green), static_cast<char>(red)};
    line.resize(row, '\0');
    pixels += line;
  }
  return pixels;
}

// A BMP file (BITMAPINFOHEADER, 24 bits) around those pixels.
inline std::string BmpFile(int width, int height, const std::string& pixels) {
  std::vector<std::uint8_t> head;
  auto u16 = [&](std::uint16_t v) { AppendBiffU16(head, v); };
  auto u32 = [&](std::uint32_t v) { AppendBiffU32(head, v); };
  head.push_back('B');
  head.push_back('M');
  u32(static_cast<std::uint32_t>(54 + pixels.size()));
  u32(0);
  u32(54);
  u32(40);
  u32(static_cast<std::uint32_t>(width));
  u32(static_cast<std::uint32_t>(height));
  u16(1);
  u16(24);
  u32(0);
  u32(static_cast<std::uint32_t>(pixels.size()));
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  return std::string(head.begin(), head.end()) + pixels;
}

class PngTestDecoder : public TxlsImageDecoder {
 public:
  std::optional<TxlsDecodedPicture> DecodePicture(std::string_view bytes, int) override {
    if (bytes.size() < 24 || bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1A\n", 8) ||
        bytes.substr(12, 4) != "IHDR") {
      return std::nullopt;
    }
    TxlsDecodedPicture picture;
    picture.Width = static_cast<int>(BigEndian32(bytes, 16));
    picture.Height = static_cast<int>(BigEndian32(bytes, 20));
    picture.Type = TxlsBlipType::PNG;
    picture.Bytes = std::string(bytes);
    return picture;
  }
  std::optional<TxlsDecodedBitmap> DecodeBitmap(std::string_view bytes, int) override {
    if (bytes.size() < 54 || bytes.substr(0, 2) != "BM" || MsoU16(bytes, 28) != 24) {
      return std::nullopt;
    }
    TxlsDecodedBitmap bitmap;
    bitmap.Width = static_cast<int>(MsoU32(bytes, 18));
    bitmap.Height = static_cast<int>(MsoU32(bytes, 22));
    const std::uint32_t offset = MsoU32(bytes, 10);
    if (offset > bytes.size()) return std::nullopt;
    bitmap.Pixels = std::string(bytes.substr(offset));
    return bitmap;
  }
};

// One Office drawing record read back: header fields, data, and (for containers, version 15)
// the children found in the data.
struct MsoRecord {
  std::uint16_t version = 0;
  std::uint16_t instance = 0;
  std::uint16_t type = 0;
  std::uint32_t length = 0;
  std::string data;
  std::vector<MsoRecord> children;
  bool complete = true;  // the data held all length bytes

  // The first record of that type in this tree (depth first, this one included); nullptr when
  // none.
  const MsoRecord* Find(std::uint16_t wanted) const {
    if (type == wanted) return this;
    for (const MsoRecord& child : children) {
      if (const MsoRecord* found = child.Find(wanted)) return found;
    }
    return nullptr;
  }
  void FindAll(std::uint16_t wanted, std::vector<const MsoRecord*>& found) const {
    if (type == wanted) found.push_back(this);
    for (const MsoRecord& child : children) child.FindAll(wanted, found);
  }
};

// The records in bytes, one after the other; a record longer than what is left is marked
// incomplete and ends the list.
inline std::vector<MsoRecord> MsoRecords(std::string_view bytes) {
  std::vector<MsoRecord> records;
  std::size_t at = 0;
  while (at + 8 <= bytes.size()) {
    MsoRecord record;
    const std::uint16_t head = MsoU16(bytes, at);
    record.version = head & 0x0F;
    record.instance = head >> 4;
    record.type = MsoU16(bytes, at + 2);
    record.length = MsoU32(bytes, at + 4);
    const std::size_t left = bytes.size() - at - 8;
    record.complete = record.length <= left;
    record.data = std::string(bytes.substr(at + 8, std::min<std::size_t>(record.length, left)));
    if (record.version == 15) record.children = MsoRecords(record.data);
    records.push_back(std::move(record));
    if (!records.back().complete) break;
    at += 8 + records.back().length;
  }
  return records;
}

// The sub-records of an OBJ record: (type, data); the walk stops at the end sub-record.
struct ObjSubRecord {
  std::uint16_t type = 0;
  std::string data;
};
inline std::vector<ObjSubRecord> ObjSubRecords(std::string_view obj) {
  std::vector<ObjSubRecord> subs;
  std::size_t at = 0;
  while (at + 4 <= obj.size()) {
    ObjSubRecord sub{MsoU16(obj, at), std::string(obj.substr(at + 4, MsoU16(obj, at + 2)))};
    at += 4 + MsoU16(obj, at + 2);
    subs.push_back(sub);
    if (sub.type == 0) break;
  }
  return subs;
}

// One picture of a written workbook's picture store: the types its BSE names, the BLIP size the
// BSE gives, and the BLIP itself.
struct StoredPicture {
  int win_type = 0;
  int mac_type = 0;
  std::uint32_t bse_size = 0;
  MsoRecord blip;
};

// The picture store of a workbook, from its "Workbook" stream (the MSODRAWINGGROUP record and
// the CONTINUE records after it), in store order.
inline std::vector<StoredPicture> PictureStore(std::string_view stream) {
  std::string group;
  bool in = false;
  for (std::size_t at = 0; at + 4 <= stream.size();) {
    const std::uint16_t id = MsoU16(stream, at);
    const std::size_t size = MsoU16(stream, at + 2);
    if (at + 4 + size > stream.size()) break;
    in = id == kBiffMSODrawingGroup || (in && id == kBiffContinue);
    if (in) group += stream.substr(at + 4, size);
    at += 4 + size;
  }
  std::vector<StoredPicture> stored;
  for (const MsoRecord& top : MsoRecords(group)) {
    const MsoRecord* store = top.Find(0xF001);
    if (store == nullptr) continue;
    for (const MsoRecord& bse : store->children) {
      if (bse.data.size() < 36) continue;
      auto blips = MsoRecords(std::string_view(bse.data).substr(36));
      if (blips.empty()) continue;
      stored.push_back({static_cast<std::uint8_t>(bse.data[0]),
                        static_cast<std::uint8_t>(bse.data[1]), MsoU32(bse.data, 20),
                        std::move(blips[0])});
    }
  }
  return stored;
}

}  // namespace dv::test
