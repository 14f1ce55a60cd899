// Small Windows metafiles written record by record, for the tests of the workbook's picture
// store and of the BLOB viewer: a WMF (with its placeable head) and an EMF, each 96 x 64 pixels
// at 96 pixels an inch, a blue rectangle over the whole picture with a red one over its left
// half, drawn without outlines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace dv::test {

namespace metafile_detail {
inline void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8 & 0xFF);
}
inline void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
}  // namespace metafile_detail

inline constexpr std::uint32_t kMetafileRed = 0x000000FF;  // COLORREF 0x00BBGGRR
inline constexpr std::uint32_t kMetafileBlue = 0x00FF0000;

// The WMF records after the placeable head: the window (1440 x 960 units), a null pen, the
// blue and the red brush with their rectangles.
inline std::string WmfRecords() {
  using metafile_detail::Put16;
  using metafile_detail::Put32;
  std::string body;
  std::uint32_t max_record = 0;
  auto record = [&](std::uint16_t function, std::initializer_list<std::uint16_t> words) {
    const std::uint32_t size = 3 + static_cast<std::uint32_t>(words.size());
    max_record = std::max(max_record, size);
    Put32(body, size);
    Put16(body, function);
    for (std::uint16_t w : words) Put16(body, w);
  };
  record(0x020B, {0, 0});                  // META_SETWINDOWORG y, x
  record(0x020C, {960, 1440});             // META_SETWINDOWEXT y, x
  record(0x02FA, {5, 0, 0, 0, 0});         // META_CREATEPENINDIRECT PS_NULL
  record(0x012D, {0});                     // META_SELECTOBJECT
  record(0x02FC, {0, 0x0000, 0x00FF, 0});  // META_CREATEBRUSHINDIRECT solid blue
  record(0x012D, {1});
  record(0x041B, {960, 1440, 0, 0});       // META_RECTANGLE bottom, right, top, left
  record(0x02FC, {0, 0x00FF, 0x0000, 0});  // solid red
  record(0x012D, {2});
  record(0x041B, {960, 720, 0, 0});
  record(0x0000, {});  // META_EOF
  std::string head;
  Put16(head, 1);       // memory metafile
  Put16(head, 9);       // head size in words
  Put16(head, 0x0300);  // version
  Put32(head, static_cast<std::uint32_t>((18 + body.size()) / 2));
  Put16(head, 3);  // objects
  Put32(head, max_record);
  Put16(head, 0);
  return head + body;
}

inline std::string WmfFile() {
  using metafile_detail::Put16;
  using metafile_detail::Put32;
  std::string placeable;
  Put32(placeable, 0x9AC6CDD7);
  Put16(placeable, 0);  // handle
  for (std::uint16_t side : {0, 0, 1440, 960}) Put16(placeable, side);
  Put16(placeable, 1440);  // units per inch
  Put32(placeable, 0);
  std::uint16_t checksum = 0;
  for (std::size_t at = 0; at < 20; at += 2)
    checksum ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(placeable[at]) |
                                           static_cast<std::uint8_t>(placeable[at + 1]) << 8);
  Put16(placeable, checksum);
  return placeable + WmfRecords();
}

// A WMF whose drawing leaves part of its frame empty, as drawing programs write one: a
// frame of 2000 x 1000 units at 1440 an inch (133 x 67 pixels at 96 an inch), the anisotropic
// mapping of that window, a yellow rectangle (100..1200 x 100..900) and a blue circle (centre
// 1600, 600, radius 300) without outlines, and the word "VEC" in red over the rectangle.
// LibreOffice draws it with the rectangle from (6.7, 6.7) to (80, 60) and the circle round,
// centred at (106.7, 40) with a radius of 20 pixels.
inline constexpr std::uint32_t kMetafileYellow = 0x0000FFFF;

inline std::string FramedWmfFile() {
  using metafile_detail::Put16;
  using metafile_detail::Put32;
  std::string body;
  std::uint32_t max_record = 0;
  auto record = [&](std::uint16_t function, std::initializer_list<std::uint16_t> words,
                    const std::string& bytes = {}) {
    const std::uint32_t size =
        3 + static_cast<std::uint32_t>(words.size()) + static_cast<std::uint32_t>(bytes.size() / 2);
    max_record = std::max(max_record, size);
    Put32(body, size);
    Put16(body, function);
    for (std::uint16_t w : words) Put16(body, w);
    body += bytes;
  };
  record(0x0103, {8});                     // META_SETMAPMODE MM_ANISOTROPIC
  record(0x020B, {0, 0});                  // META_SETWINDOWORG y, x
  record(0x020C, {1000, 2000});            // META_SETWINDOWEXT y, x
  record(0x02FA, {5, 0, 0, 0, 0});         // META_CREATEPENINDIRECT PS_NULL
  record(0x012D, {0});                     // META_SELECTOBJECT
  record(0x02FC, {0, 0xFFFF, 0x0000, 0});  // META_CREATEBRUSHINDIRECT solid yellow
  record(0x012D, {1});
  record(0x041B, {900, 1200, 100, 100});   // META_RECTANGLE bottom, right, top, left
  record(0x02FC, {0, 0x0000, 0x00FF, 0});  // solid blue
  record(0x012D, {2});
  record(0x0418, {900, 1900, 300, 1300});  // META_ELLIPSE bottom, right, top, left
  std::string face = "Arial";
  face.resize(32, '\0');
  // META_CREATEFONTINDIRECT: height -300, width, escapement, orientation, weight 700, then
  // italic, underline, strike-out, character set, precisions, quality, pitch and the face.
  record(0x02FB, {static_cast<std::uint16_t>(-300), 0, 0, 0, 700, 0, 0, 0, 0}, face);
  record(0x012D, {3});
  record(0x0209, {0x00FF, 0x0000});  // META_SETTEXTCOLOR red
  record(0x0102, {1});               // META_SETBKMODE TRANSPARENT
  record(0x0521, {3}, std::string("VEC\0", 4) + std::string("\x90\x01\x2C\x01", 4));
  record(0x0000, {});  // META_EOF
  std::string head;
  Put16(head, 1);
  Put16(head, 9);
  Put16(head, 0x0300);
  Put32(head, static_cast<std::uint32_t>((18 + body.size()) / 2));
  Put16(head, 4);  // objects
  Put32(head, max_record);
  Put16(head, 0);
  std::string placeable;
  Put32(placeable, 0x9AC6CDD7);
  Put16(placeable, 0);
  for (std::uint16_t side : {0, 0, 2000, 1000}) Put16(placeable, side);
  Put16(placeable, 1440);
  Put32(placeable, 0);
  std::uint16_t checksum = 0;
  for (std::size_t at = 0; at < 20; at += 2)
    checksum ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(placeable[at]) |
                                           static_cast<std::uint8_t>(placeable[at + 1]) << 8);
  Put16(placeable, checksum);
  return placeable + head + body;
}

inline std::string EmfFile() {
  using metafile_detail::Put32;
  std::string body;
  std::uint32_t records = 1;
  auto record = [&](std::uint32_t type, std::initializer_list<std::uint32_t> values) {
    Put32(body, type);
    Put32(body, 8 + 4 * static_cast<std::uint32_t>(values.size()));
    for (std::uint32_t v : values) Put32(body, v);
    ++records;
  };
  record(38, {1, 5, 0, 0, 0});           // EMR_CREATEPEN PS_NULL
  record(37, {1});                       // EMR_SELECTOBJECT
  record(39, {2, 0, kMetafileBlue, 0});  // EMR_CREATEBRUSHINDIRECT
  record(37, {2});
  record(43, {0, 0, 96, 64});  // EMR_RECTANGLE left, top, right, bottom
  record(39, {3, 0, kMetafileRed, 0});
  record(37, {3});
  record(43, {0, 0, 48, 64});
  record(14, {0, 16, 20});  // EMR_EOF
  std::string head;
  Put32(head, 1);                                             // EMR_HEADER
  Put32(head, 88);                                            // its size
  for (std::uint32_t v : {0, 0, 95, 63}) Put32(head, v);      // bounds, device pixels
  for (std::uint32_t v : {0, 0, 2540, 1693}) Put32(head, v);  // frame, 0.01 mm
  Put32(head, 0x464D4520);                                    // " EMF"
  Put32(head, 0x00010000);
  Put32(head, static_cast<std::uint32_t>(88 + body.size()));
  Put32(head, records);
  Put32(head, 4);  // handles (16 bits) and the reserved 16 bits
  Put32(head, 0);  // description
  Put32(head, 0);
  Put32(head, 0);     // palette entries
  Put32(head, 1024);  // device, pixels
  Put32(head, 768);
  Put32(head, 271);  // device, millimetres
  Put32(head, 203);
  return head + body;
}

}  // namespace dv::test
