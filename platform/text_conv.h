// Conversions between UTF-8, UTF-16 and Windows-1252 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dv {

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// True when text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);
// Reads the UTF-8 character at text[pos] into code_point and moves pos past it; a malformed
// byte gives false and moves pos by one.
bool DecodeUtf8At(std::string_view text, size_t& pos, char32_t& code_point);
// Appends a code point as UTF-8.
void AppendUtf8(std::string& out, char32_t code_point);
// Where the run of ASCII units (below 0x80) that begins at `from` ends: the index of the first
// unit of 0x80 or more, or the text's size. Reads several units at a time: a long statement is
// mostly such a run.
std::size_t AsciiRunEnd(std::u16string_view text, std::size_t from);
// The index of the first unit at or after `from` that is `a` or `b`, or the text's size.
std::size_t FindEitherUnit(std::u16string_view text, std::size_t from, char16_t a, char16_t b);
// Windows-1252 bytes to UTF-8 (old files written in the ANSI code page).
std::string Windows1252ToUtf8(std::string_view text);
// Reads text from a file's bytes: a UTF-8 byte-order mark is dropped; bytes that begin with a
// UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian) are UTF-16 (an unpaired
// surrogate or a lone last byte becomes U+FFFD); other bytes that are not valid UTF-8 are taken
// as Windows-1252.
std::string DecodeTextFileBytes(std::string_view bytes);

// ASCII-only case helpers (locale-free).
std::string AsciiUpper(std::string_view text);
// The capital of one Unicode letter (C.UTF-8 rules; ASCII without a locale); any other code
// point, and a letter whose capital would be a surrogate, as it is.
char32_t UnicodeUpper(char32_t code);
std::string AsciiLower(std::string_view text);
bool SameText(std::string_view a, std::string_view b);        // ASCII case-insensitive equality
bool SameText(std::u16string_view a, std::u16string_view b);  // the same for UTF-16 text
int CompareText(std::string_view a, std::string_view b);      // ASCII case-insensitive order
std::string Trim(std::string_view text);                      // drops leading/trailing chars <= ' '
std::u16string Trim(std::u16string_view text);                // the same for UTF-16 text

// A text from outside (a file's value, a name) as a one-line message shows it: control
// characters as '?'; a text longer than `shown` bytes by its first bytes up to there (never cut
// inside a UTF-8 character), then "..." and its whole length ("... (5242880 bytes)"). The
// default is the longest name a server may hold (64 characters of up to 4 bytes): a legal name
// is always shown whole.
std::string ShownText(std::string_view text, std::size_t shown = 256);

}  // namespace dv
