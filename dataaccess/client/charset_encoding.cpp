/*
 * Converts UTF-16 text to and from the bytes of a chosen character set, and maps sets to their
 * names and back. Single-byte sets use code tables: reading bytes is a direct lookup, while
 * writing them uses a reverse table built on first need. The other accepted sets are handled as
 * UTF-8.
 */
#include "dataaccess/client/charset_encoding.h"

#include <array>
#include <memory>
#include <mutex>

#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// Indexed by the enum value, so the names must stand in the order of TMyCharsetType; CharsetByName
// returns the position at which it finds a name.
constexpr std::array<const char*, kLastCharset + 1> kCharsetNames = {
    "",       "latin1", "armscii8", "ascii",   "cp850", "cp852",    "cp866", "cp1250",  "cp1251",
    "cp1256", "cp1257", "dec8",     "geostd8", "greek", "hebrew",   "hp8",   "keybcs2", "koi8r",
    "koi8u",  "latin2", "latin5",   "latin7",  "macce", "macroman", "swe7",  "utf8",    "utf8mb4"};

// Table slots are computed as index minus myctLatin1, so there must be exactly one table for each
// set from latin1 to swe7.
static_assert(detail::kSingleByteCharsetCount == myctSwe7 - myctLatin1 + 1);

constexpr char kUnknownCharset[] = "Unknown character set!";
constexpr unsigned char kMissingByte = '?';

void CheckIndex(TMyCharsetType index) {
  // The cast turns a negative value into a huge one, so a single comparison rejects both ends of
  // the range.
  if (static_cast<unsigned>(index) > kLastCharset) throw Exception(kUnknownCharset);
}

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

const ReverseTable& GetReverseTable(TMyCharsetType index) {
  static std::array<std::once_flag, detail::kSingleByteCharsetCount> built;
  static std::array<std::unique_ptr<ReverseTable>, detail::kSingleByteCharsetCount> tables;
  const int slot = index - myctLatin1;
  // Other threads wait here until the table is complete. If building throws, the flag stays unset
  // and the next call tries again.
  std::call_once(built[slot], [slot] {
    const char16_t* codes = detail::kCharsetCodeTables[slot];
    auto table = std::make_unique<ReverseTable>();
    // Characters the set lacks keep this value and are sent as a question mark.
    table->fill(kMissingByte);
    auto take = [&](int b) {
      // A code of 0 counts only for byte 0; at other bytes it would let them claim U+0000.
      if ((b == 0 || codes[b] != 0) && !IsSurrogate(codes[b])) {
        (*table)[codes[b]] = static_cast<unsigned char>(b);
      }
    };
    // When two bytes share a character the higher byte wins, except that a byte of the ASCII
    // range is never displaced (the server's own rule: armscii8 sends U+0027 as 0x27, not 0xFF,
    // which would break the quoting of every statement).
    for (int b = 0x80; b <= 0xFF; ++b) take(b);
    // Runs after the upper half because the last write wins; counting down lets the lower of two
    // ASCII bytes with the same code win.
    for (int b = 0x7F; b >= 0; --b) take(b);
    tables[slot] = std::move(table);
  });
  return *tables[slot];
}

// The first pass measures and the second writes. Both must keep the same branches in the same
// order, or put would run past the end of the string. A lone surrogate becomes a single question
// mark.
std::string EncodeUtf8(std::u16string_view text) {
  size_t length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      length += 1;
    } else if (c < 0x800) {
      length += 2;
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      length += 4;
      ++i;
    } else if (IsSurrogate(c)) {
      length += 1;
    } else {
      length += 3;
    }
  }
  std::string out(length, '\0');
  size_t o = 0;
  auto put = [&](unsigned value) { out[o++] = static_cast<char>(value); };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
      const char32_t cp = 0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
      put(0xF0 | (cp >> 18));
      put(0x80 | ((cp >> 12) & 0x3F));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
    } else if (IsSurrogate(c)) {
      put(kMissingByte);
    } else {
      // U+20AC is written as E2 82 AC.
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

// An unknown name gives myctUnknown and no exception, whereas CharsetName throws on an index out
// of range.
TMyCharsetType CharsetByName(std::string_view name) {
  if (name.empty()) return myctUnknown;
  for (unsigned i = myctLatin1; i <= kLastCharset; ++i) {
    if (SameText(name, kCharsetNames[i])) return static_cast<TMyCharsetType>(i);
  }
  return myctUnknown;
}

// The span views the static table without copying it; sets outside the single-byte range have none
// and throw.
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
  // Gives one byte for each UTF-16 unit, so a surrogate pair becomes two question marks.
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(table[text[i]]);
  return out;
}

std::u16string CharsetFromServer(std::string_view bytes, TMyCharsetType index) {
  CheckIndex(index);
  if (!IsSingleByte(index)) return Utf8ToUtf16(bytes);
  const char16_t* codes = detail::kCharsetCodeTables[index - myctLatin1];
  std::u16string out(bytes.size(), u'\0');
  // Without the cast, bytes from 0x80 up could become negative indexes where char is signed.
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = codes[static_cast<unsigned char>(bytes[i])];
  return out;
}

}  // namespace dv
