// Character sets of a MySQL connection: their names and small integer indexes, and the
// conversion of text between UTF-16 (inside the system) and the bytes the server exchanges.
//
// Indexes are stored in templates and settings, so their meaning never changes; new character
// sets are appended after the last one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dv {

enum TMyCharsetType : std::uint8_t {
  myctUnknown = 0,  // no character set chosen: the system code page (UTF-8 here)
  myctLatin1 = 1,
  myctArmscii8 = 2,
  myctAscii = 3,
  myctCp850 = 4,
  myctCp852 = 5,
  myctCp866 = 6,
  myctCp1250 = 7,
  myctCp1251 = 8,
  myctCp1256 = 9,
  myctCp1257 = 10,
  myctDec8 = 11,
  myctGeostd8 = 12,
  myctGreek = 13,
  myctHebrew = 14,
  myctHp8 = 15,
  myctKeybcs2 = 16,
  myctKoi8r = 17,
  myctKoi8u = 18,
  myctLatin2 = 19,
  myctLatin5 = 20,
  myctLatin7 = 21,
  myctMacce = 22,
  myctMacroman = 23,
  myctSwe7 = 24,
  myctUtf8 = 25,     // the server's three-byte "utf8"
  myctUtf8mb4 = 26,  // full UTF-8, characters beyond the basic plane included
};

inline constexpr TMyCharsetType kLastCharset = myctUtf8mb4;

// The name the server knows the character set by; empty for myctUnknown.
// An index above kLastCharset raises Exception "Unknown character set!".
std::string CharsetName(TMyCharsetType index);

// The first index whose name equals name ignoring (ASCII) case; myctUnknown for an unknown or
// empty name.
TMyCharsetType CharsetByName(std::string_view name);

// UTF-16 text to the bytes of the character set. The single-byte sets give exactly one byte per
// code unit, "?" for every character the set lacks (surrogate halves included); myctUnknown,
// myctUtf8 and myctUtf8mb4 encode UTF-8 (a valid surrogate pair becomes one four-byte sequence,
// an unpaired surrogate becomes "?"). Raises Exception "Unknown character set!" for an index
// above kLastCharset.
std::string CharsetToServer(std::u16string_view text, TMyCharsetType index);

// Bytes of the character set to UTF-16 text. The single-byte sets give one code unit per byte
// (U+0000 for a byte the set leaves undefined); myctUnknown, myctUtf8 and myctUtf8mb4 decode
// UTF-8, a malformed sequence giving U+FFFD. Raises Exception "Unknown character set!" for an
// index above kLastCharset.
std::u16string CharsetFromServer(std::string_view bytes, TMyCharsetType index);

// The 256-entry byte-to-UTF-16 table of a single-byte character set (indexes 1 to 24).
// Raises Exception "Code page is not defined" for the other indexes.
std::span<const char16_t, 256> CharsetCodeTable(TMyCharsetType index);

// ---- Character sets of columns, by the server's name ----
// A column's values may be read as their exact bytes, in the column's own character set, which
// can be any set the server knows (also those without an index above: sjis, gbk, ucs2, ...).

// How the characters of a server character set are encoded: one byte each; UTF-8; fixed two or
// four-byte code units (ucs2 and utf16 big-endian, utf16le little-endian, utf32 big-endian);
// or one to four bytes whose first byte tells the length (the East Asian sets).
enum class TCharsetForm : std::uint8_t { SingleByte, Utf8, Utf16BE, Utf16LE, Utf32BE, MultiByte };
TCharsetForm CharsetFormOf(std::string_view name);

// The length of the character that starts at bytes[at] in a set of form MultiByte (at least 1,
// at most what is left).
std::size_t MultiByteCharLength(std::string_view name, std::string_view bytes, std::size_t at);

// Bytes of a server character set (by name) as UTF-8 text, for showing them: the sets with an
// index through their tables, the Unicode forms exactly, the others through the C library's
// converters; a byte that cannot be decoded gives U+FFFD.
std::string ServerCharsetToUtf8(std::string_view bytes, std::string_view name);

namespace detail {
inline constexpr int kSingleByteCharsetCount = 24;
// Generated from the server's definitions (charset_tables.cpp); row i is index i + 1.
extern const char16_t kCharsetCodeTables[kSingleByteCharsetCount][256];
}  // namespace detail

}  // namespace dv
