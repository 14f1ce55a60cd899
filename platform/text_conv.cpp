#include "platform/text_conv.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace dv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[pos]; advances pos. Returns kReplacement on error.
char32_t DecodeUtf8(std::string_view text, size_t& pos, bool* ok = nullptr) {
  auto fail = [&](size_t consumed) {
    pos += consumed;
    if (ok) *ok = false;
    return kReplacement;
  };
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len;
  char32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return fail(1);
  }
  if (pos + len > text.size()) return fail(1);
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return fail(1);
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are malformed.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return fail(1);
  pos += len;
  return cp;
}

// Four UTF-16 units at text[at] as one 64-bit word (the order of the units in it does not
// matter to the tests below, which look at every unit alike).
std::uint64_t FourUnits(const char16_t* text) {
  std::uint64_t word;
  std::memcpy(&word, text, sizeof word);
  return word;
}

constexpr std::uint64_t kUnitLows = 0x0001000100010001ULL;
constexpr std::uint64_t kUnitHighs = 0x8000800080008000ULL;

// Whether one of the four units of a word is 0.
bool HasZeroUnit(std::uint64_t word) {
  return ((word - kUnitLows) & ~word & kUnitHighs) != 0;
}

}  // namespace

std::size_t AsciiRunEnd(std::u16string_view text, std::size_t from) {
  const char16_t* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
  constexpr std::uint64_t kNotAscii = 0xFF80FF80FF80FF80ULL;
  while (i + 8 <= size && ((FourUnits(data + i) | FourUnits(data + i + 4)) & kNotAscii) == 0)
    i += 8;
  while (i < size && data[i] < 0x80) ++i;
  return i;
}

std::size_t FindEitherUnit(std::u16string_view text, std::size_t from, char16_t a, char16_t b) {
  const char16_t* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
  const std::uint64_t pattern_a = kUnitLows * a, pattern_b = kUnitLows * b;
  while (i + 4 <= size) {
    const std::uint64_t word = FourUnits(data + i);
    if (HasZeroUnit(word ^ pattern_a) || HasZeroUnit(word ^ pattern_b)) break;
    i += 4;
  }
  while (i < size && data[i] != a && data[i] != b) ++i;
  return i;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// Windows-1252 0x80..0x9F; 0 marks the five unassigned codes (kept as C1 controls).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = DecodeUtf8(text, pos);
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A run of ASCII goes over as it is, byte for unit.
    if (const std::size_t end = AsciiRunEnd(text, i); end > i) {
      const std::size_t at = out.size();
      out.resize(at + (end - i));
      char* put = out.data() + at;
      for (std::size_t k = i; k < end; ++k) *put++ = static_cast<char>(text[k]);
      i = end - 1;
      continue;
    }
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

bool DecodeUtf8At(std::string_view text, size_t& pos, char32_t& code_point) {
  bool ok = true;
  code_point = DecodeUtf8(text, pos, &ok);
  return ok;
}

bool IsValidUtf8(std::string_view text) {
  size_t pos = 0;
  bool ok = true;
  while (pos < text.size() && ok) DecodeUtf8(text, pos, &ok);
  return ok;
}

std::string Windows1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    char32_t cp = b;
    if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0) cp = kCp1252High[b - 0x80];
    AppendUtf8(out, cp);
  }
  return out;
}

std::string DecodeTextFileBytes(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const bool little_endian = bytes.substr(0, 2) == "\xFF\xFE";
  if (little_endian || bytes.substr(0, 2) == "\xFE\xFF") {
    // UTF-16 with its byte-order mark, as Windows programs save text "as Unicode"; a lone last
    // byte is no character.
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto first = static_cast<unsigned char>(bytes[i]);
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      units.push_back(little_endian ? static_cast<char16_t>(first | (second << 8))
                                    : static_cast<char16_t>((first << 8) | second));
    }
    if (bytes.size() % 2 != 0) units.push_back(u'\xFFFD');
    return Utf16ToUtf8(units);
  }
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Windows1252ToUtf8(bytes);
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 'a' + 'A');
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 'a' + 'A');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t ca = a[i], cb = b[i];
    if (ca >= u'a' && ca <= u'z') ca = static_cast<char16_t>(ca - u'a' + u'A');
    if (cb >= u'a' && cb <= u'z') cb = static_cast<char16_t>(cb - u'a' + u'A');
    if (ca != cb) return false;
  }
  return true;
}

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

std::string ShownText(std::string_view text, std::size_t shown) {
  std::size_t end = std::min(text.size(), shown);
  // Back to the first byte of a character cut at the end.
  if (end < text.size())
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string out;
  out.reserve(end + 32);
  for (const char c : text.substr(0, end))
    out += static_cast<unsigned char>(c) < ' ' || c == 0x7F ? '?' : c;
  if (end < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

char32_t UnicodeUpper(char32_t code) {
  if (code < 0x80) return code >= 'a' && code <= 'z' ? code - 32 : code;
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!made) made = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    return made;
  }();
  if (!locale) return code;
  const wint_t upper = towupper_l(static_cast<wint_t>(code), locale);
  if (upper == 0 || upper > 0x10FFFF || (upper >= 0xD800 && upper <= 0xDFFF)) return code;
  return static_cast<char32_t>(upper);
}

std::u16string Trim(std::u16string_view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && text[first] <= u' ') ++first;
  while (last > first && text[last - 1] <= u' ') --last;
  return std::u16string(text.substr(first, last - first));
}

}  // namespace dv
