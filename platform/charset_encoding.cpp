/*
 * Converts text between UTF-16 or UTF-8 and the bytes of server character sets along two paths. A
 * connection's set is chosen by index: single-byte sets go through a 256-entry code table one way
 * and a reverse table built from it the other way, and the remaining valid indexes are handled as
 * UTF-8. A column's set is chosen by name: its form decides whether the bytes go through those
 * same tables, are assembled into code units here, or are passed to iconv one character at a time,
 * and the result is UTF-8. The reverse tables are the only state shared between calls.
 */
#include "platform/charset_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// The position in this list is the index, so the order must follow TMyCharsetType exactly. The
// empty first entry is what gives myctUnknown its empty name.
constexpr std::array<const char*, kLastCharset + 1> kCharsetNames = {
    "",       "latin1", "armscii8", "ascii",   "cp850", "cp852",    "cp866", "cp1250",  "cp1251",
    "cp1256", "cp1257", "dec8",     "geostd8", "greek", "hebrew",   "hp8",   "keybcs2", "koi8r",
    "koi8u",  "latin2", "latin5",   "latin7",  "macce", "macroman", "swe7",  "utf8",    "utf8mb4"};

// Table slots are computed as index - myctLatin1, which needs the single-byte indexes to be
// contiguous: 24 - 1 + 1 = 24 slots.
static_assert(detail::kSingleByteCharsetCount == myctSwe7 - myctLatin1 + 1);

constexpr char kUnknownCharset[] = "Unknown character set!";
constexpr unsigned char kMissingByte = '?';

void CheckIndex(TMyCharsetType index) {
  if (static_cast<unsigned>(index) > kLastCharset) throw Exception(kUnknownCharset);
}

// False for 0, 25 and 26, which the conversions by index then treat as UTF-8.
bool IsSingleByte(TMyCharsetType index) {
  return index >= myctLatin1 && index <= myctSwe7;
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}
bool IsSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// UTF-16 code unit to byte for one single-byte set: 64 KB, built on the first conversion to
// that set and kept. Conversions run on several worker threads at once, hence the once flags.
using ReverseTable = std::array<unsigned char, 0x10000>;

// The index must be a single-byte one, because it selects the slot unchecked. Threads that arrive
// during the first build wait in call_once, and a finished table is never replaced, so the
// returned reference stays valid without a lock.
const ReverseTable& GetReverseTable(TMyCharsetType index) {
  static std::array<std::once_flag, detail::kSingleByteCharsetCount> built;
  static std::array<std::unique_ptr<ReverseTable>, detail::kSingleByteCharsetCount> tables;
  const int slot = index - myctLatin1;
  std::call_once(built[slot], [slot] {
    const char16_t* codes = detail::kCharsetCodeTables[slot];
    auto table = std::make_unique<ReverseTable>();
    table->fill(kMissingByte);
    // A code of 0 marks a byte the set leaves undefined, except for byte 0 itself, which really is
    // U+0000. Without this test undefined bytes would compete for U+0000.
    auto take = [&](int b) {
      if ((b == 0 || codes[b] != 0) && !IsSurrogate(codes[b])) {
        (*table)[codes[b]] = static_cast<unsigned char>(b);
      }
    };
    // When two bytes share a character the higher byte wins, except that a byte of the ASCII
    // range is never displaced (the server's own rule: armscii8 sends U+0027 as 0x27, not 0xFF,
    // which would break the quoting of every statement).
    for (int b = 0x80; b <= 0xFF; ++b) take(b);
    // Runs after the upper half so that its writes win, and downwards so that the lower of two
    // ASCII-range bytes sharing a character is the one that stays.
    for (int b = 0x7F; b >= 0; --b) take(b);
    // Stored only once complete. If the allocation above throws, the once flag stays unset and the
    // next call builds again.
    tables[slot] = std::move(table);
  });
  return *tables[slot];
}

// Works in two passes: the first adds up the exact output size, the second writes without bounds
// checks. Both must therefore test the same cases in the same order; a change to one alone would
// overrun the buffer or leave zero bytes at its end.
std::string EncodeUtf8(std::u16string_view text) {
  size_t length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Runs of ASCII, a byte a unit, are taken whole (a long statement is mostly one).
    if (const size_t end = AsciiRunEnd(text, i); end > i) {
      length += end - i;
      // Stops one short of the run's end because the loop's own increment adds the last step.
      i = end - 1;
      continue;
    }
    const char16_t c = text[i];
    if (c < 0x80) {
      length += 1;
    } else if (c < 0x800) {
      length += 2;
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      length += 4;
      ++i;
    } else if (IsSurrogate(c)) {
      // An unpaired surrogate takes one byte, the "?" written by the second pass.
      length += 1;
    } else {
      length += 3;
    }
  }
  std::string out(length, '\0');
  size_t o = 0;
  auto put = [&](unsigned value) { out[o++] = static_cast<char>(value); };
  for (size_t i = 0; i < text.size(); ++i) {
    if (const size_t end = AsciiRunEnd(text, i); end > i) {
      char* at = out.data() + o;
      for (size_t k = i; k < end; ++k) *at++ = static_cast<char>(text[k]);
      o += end - i;
      i = end - 1;
      continue;
    }
    const char16_t c = text[i];
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      // U+00E9 gives C3 A9: the top bits 3 go into the lead byte, the low six bits 0x29 into the
      // second.
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
      // written as F0 9F 98 80.
      const char32_t cp = 0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
      put(0xF0 | (cp >> 18));
      put(0x80 | ((cp >> 12) & 0x3F));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
    } else if (IsSurrogate(c)) {
      put(kMissingByte);
    } else {
      put(0xE0 | (c >> 12));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string CharsetName(TMyCharsetType index) {
  CheckIndex(index);
  return kCharsetNames[index];
}

TMyCharsetType CharsetByName(std::string_view name) {
  if (name.empty()) return myctUnknown;
  // Starts after the empty name of myctUnknown. Sets known only by name, such as gbk, are not
  // found and also give myctUnknown.
  for (unsigned i = myctLatin1; i <= kLastCharset; ++i) {
    if (SameText(name, kCharsetNames[i])) return static_cast<TMyCharsetType>(i);
  }
  return myctUnknown;
}

// The span refers to the static table itself, so it stays valid for the whole run of the program.
std::span<const char16_t, 256> CharsetCodeTable(TMyCharsetType index) {
  if (!IsSingleByte(index)) throw Exception("Code page is not defined");
  return std::span<const char16_t, 256>(detail::kCharsetCodeTables[index - myctLatin1], 256);
}

std::string CharsetToServer(std::u16string_view text, TMyCharsetType index) {
  CheckIndex(index);
  // No character set chosen means the system code page, which is UTF-8 on this platform.
  if (!IsSingleByte(index)) return EncodeUtf8(text);
  const ReverseTable& table = GetReverseTable(index);
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(table[text[i]]);
  return out;
}

std::u16string CharsetFromServer(std::string_view bytes, TMyCharsetType index) {
  CheckIndex(index);
  if (!IsSingleByte(index)) return Utf8ToUtf16(bytes);
  const char16_t* codes = detail::kCharsetCodeTables[index - myctLatin1];
  std::u16string out(bytes.size(), u'\0');
  // The cast to unsigned char matters: where char is signed, bytes from 0x80 up would index before
  // the table.
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = codes[static_cast<unsigned char>(bytes[i])];
  return out;
}

namespace {

bool NameIs(std::string_view name, std::initializer_list<std::string_view> names) {
  for (const std::string_view candidate : names) {
    if (SameText(name, candidate)) return true;
  }
  return false;
}

// Replaces surrogates and values above 0x10FFFF with U+FFFD first, so that arbitrary 32-bit input,
// as utf32 data may hold, still gives well-formed UTF-8.
void AppendCodePoint(std::string& out, char32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The C library's name of a set that has no table here; empty when it has none.
const char* ConverterName(std::string_view name) {
  // tis620 is the one single-byte set in this list; the others are those CharsetFormOf reports as
  // MultiByte.
  static constexpr std::pair<std::string_view, const char*> kNames[] = {
      {"sjis", "CP932"},  {"cp932", "CP932"},   {"ujis", "EUC-JP"},     {"eucjpms", "EUC-JP-MS"},
      {"gbk", "GBK"},     {"gb2312", "EUC-CN"}, {"gb18030", "GB18030"}, {"big5", "BIG5"},
      {"euckr", "CP949"}, {"tis620", "TIS-620"}};
  for (const auto& [server, library] : kNames) {
    if (SameText(name, server)) return library;
  }
  return nullptr;
}

// Through the C library's converter; undecodable characters give U+FFFD.
std::string ConvertWithLibrary(std::string_view bytes, std::string_view name) {
  std::string out;
  const char* library = ConverterName(name);
  // An unlisted name and a failed iconv_open end in the same value. The loop then keeps ASCII
  // bytes and turns each other byte into U+FFFD.
  iconv_t converter = library ? iconv_open("UTF-8", library) : reinterpret_cast<iconv_t>(-1);
  const bool multi = CharsetFormOf(name) == TCharsetForm::MultiByte;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = multi ? MultiByteCharLength(name, bytes, at) : 1;
    const auto first = static_cast<unsigned char>(bytes[at]);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
      if (first < 0x80) {
        out.push_back(static_cast<char>(first));
      } else {
        AppendCodePoint(out, 0xFFFD);
      }
      at += 1;
      continue;
    }
    // Four bytes hold the longest character MultiByteCharLength reports, a four-byte gb18030 one.
    char input[4];
    const std::size_t size = std::min<std::size_t>(length, sizeof input);
    std::copy_n(bytes.data() + at, size, input);
    char output[16];
    char* in = input;
    char* put = output;
    std::size_t in_left = size;
    std::size_t out_left = sizeof output;
    // Returns the converter to its initial state, so that a character that failed before cannot
    // influence this one.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // Covers invalid sequences as well as a character cut off by the end of the data. Whatever
    // reached the output buffer is dropped.
    if (iconv(converter, &in, &in_left, &put, &out_left) == static_cast<std::size_t>(-1) ||
        in_left != 0) {
      AppendCodePoint(out, 0xFFFD);
      // Skips only the lead byte, so that the following byte is tried as a new start. In gbk, 81
      // 20 gives U+FFFD and then the space, which skipping both bytes would lose.
      at += 1;
      continue;
    }
    out.append(output, static_cast<std::size_t>(put - output));
    at += size;
  }
  if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
  return out;
}

}  // namespace

TCharsetForm CharsetFormOf(std::string_view name) {
  if (NameIs(name, {"utf8", "utf8mb3", "utf8mb4"})) return TCharsetForm::Utf8;
  if (NameIs(name, {"ucs2", "utf16"})) return TCharsetForm::Utf16BE;
  if (NameIs(name, {"utf16le"})) return TCharsetForm::Utf16LE;
  if (NameIs(name, {"utf32"})) return TCharsetForm::Utf32BE;
  if (NameIs(name,
             {"big5", "cp932", "eucjpms", "euckr", "gb2312", "gbk", "gb18030", "sjis", "ujis"}))
    return TCharsetForm::MultiByte;
  // Also the answer for an unknown name, so callers cannot take it as proof that the set exists.
  return TCharsetForm::SingleByte;
}

// Judges by the lead byte, plus the second one for gb18030, and does not validate trail bytes;
// ConvertWithLibrary leaves that to iconv.
std::size_t MultiByteCharLength(std::string_view name, std::string_view bytes, std::size_t at) {
  if (at >= bytes.size()) return 0;
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 1;
  if (NameIs(name, {"sjis", "cp932"})) {
    // The gap from 0xA0 to 0xDF holds the half-width katakana, which are single bytes.
    if ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) length = 2;
  } else if (NameIs(name, {"ujis", "eucjpms"})) {
    if (lead == 0x8F) {
      length = 3;
    } else if (lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE)) {
      length = 2;
    }
  } else if (NameIs(name, {"gb18030"})) {
    if (lead >= 0x81 && lead <= 0xFE) {
      // A digit as second byte marks the four-byte form: 81 30 81 30 is one character, 81 40 a
      // two-byte one. A lead byte at the very end counts as two and is cut to one below.
      const bool four = at + 1 < bytes.size() && bytes[at + 1] >= '0' && bytes[at + 1] <= '9';
      length = four ? 4 : 2;
    }
  } else if (lead >= 0x81 && lead <= 0xFE) {
    length = 2;
  }
  // Keeps a truncated last character inside the data, so callers may copy this many bytes
  // unchecked.
  return std::min(length, bytes.size() - at);
}

std::string ServerCharsetToUtf8(std::string_view bytes, std::string_view name) {
  std::string out;
  switch (CharsetFormOf(name)) {
    case TCharsetForm::Utf8:
      return EncodeUtf8(Utf8ToUtf16(bytes));  // malformed sequences become U+FFFD
    case TCharsetForm::Utf16BE:
    case TCharsetForm::Utf16LE: {
      const bool big = CharsetFormOf(name) == TCharsetForm::Utf16BE;
      std::u16string units;
      // Takes whole pairs only. Of five bytes, two units are read here and the fifth becomes one
      // U+FFFD below.
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        // The bytes 00 41 give U+0041 when big-endian, 41 00 when little-endian.
        units.push_back(static_cast<char16_t>(big ? (a << 8) | b : (b << 8) | a));
      }
      out = EncodeUtf8(units);
      if (bytes.size() % 2 != 0) AppendCodePoint(out, 0xFFFD);
      return out;
    }
    case TCharsetForm::Utf32BE: {
      // Four bytes make one code, highest first: 00 01 F6 00 gives 0x1F600. One to three bytes
      // left over give a single U+FFFD after the loop.
      for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        char32_t code = 0;
        for (std::size_t k = 0; k < 4; ++k)
          code = (code << 8) | static_cast<unsigned char>(bytes[i + k]);
        AppendCodePoint(out, code);
      }
      if (bytes.size() % 4 != 0) AppendCodePoint(out, 0xFFFD);
      return out;
    }
    case TCharsetForm::SingleByte: {
      const TMyCharsetType index = CharsetByName(name);
      if (IsSingleByte(index)) return EncodeUtf8(CharsetFromServer(bytes, index));
      // A single-byte set without a table, such as tis620, goes on to the library converter.
      break;
    }
    case TCharsetForm::MultiByte:
      break;
  }
  return ConvertWithLibrary(bytes, name);
}

}  // namespace dv
