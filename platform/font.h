// A font as the front end's font system describes it: face name, size in points, the four
// style flags, the colour as 0xRRGGBB and the character set. The core converts its own font
// records from and to this; the desktop program converts it from and to its toolkit's fonts.
#pragma once

#include <cstdint>
#include <string>

namespace dv {

struct TFont {
  std::u16string Name;
  int Size = 10;  // points
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  std::uint32_t Color = 0x000000;  // 0xRRGGBB
  std::uint8_t Charset = 1;        // the default character set
};

}  // namespace dv
