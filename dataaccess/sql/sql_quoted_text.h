// Reading quoted SQL text: where a quoted string or name that opens at a quote character ends,
// and what it stands for. The one reader beside the one writer (sql_string_literal.h): every
// walker of statement or catalogue text that must step over '...', "..." or `...` (finding a
// statement's words, a definition's parentheses, an ENUM value list, a trigger's body) asks here,
// so that a backslash or a doubled quote means the same to all of them.
//
// The rule, MySQL's:
// - inside the run a doubled quote character stands for one and does not close it, in every
//   kind of run;
// - inside single- and double-quoted strings a backslash takes the next character, so that an
//   escaped quote or an escaped backslash does not close the run, unless the session runs with
//   sql_mode NO_BACKSLASH_ESCAPES (backslash_escapes false); inside backquoted names a backslash
//   is always an ordinary character, and so is a backslash that ends the text;
// - a run that is never closed runs to the end of the text.
// The caller decides which characters open a run (some walkers know only string quotes); the
// reader takes the character at the opening position as the quote.
//
// The same routines serve UTF-8 (std::string_view, byte by byte: every character that matters
// is ASCII, so the bytes of other characters pass as they are) and UTF-16 (std::u16string_view).
// Pure functions: safe in any thread; nothing at or after the text's end is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

// Where a quoted run ends.
struct TQuotedRun {
  std::size_t end = 0;  // the index just after the closing quote; the text's size when not closed
  bool closed = false;  // false when the text ended before the closing quote
};

// Whether a backslash inside a run opened by quote takes the next character.
constexpr bool BackslashEscapesIn(char32_t quote, bool backslash_escapes) {
  return backslash_escapes && quote != U'`';
}

// The run that opens at text[open] (which must be inside the text).
TQuotedRun SkipQuotedText(std::string_view text, std::size_t open, bool backslash_escapes);
TQuotedRun SkipQuotedText(std::u16string_view text, std::size_t open, bool backslash_escapes);

// What the value of a run holds of its backslash escapes (doubled quotes always give one).
enum class TQuotedValue : std::uint8_t {
  // Every escape kept as written, backslash and all (for a reader that only needs the name or
  // the text's shape).
  kAsWritten,
  // The escapes decoded as the server decodes them: \0 \b \n \r \t \Z give NUL, backspace, line
  // feed, carriage return, tab and character 26; \% and \_ keep their backslash (the server
  // keeps it, for LIKE patterns); any other character after a backslash stands for itself.
  kDecoded,
};

// The run that opens at text[open], and its value: the characters between the quotes (up to
// the text's end when it is not closed), with doubled quotes and, where backslashes escape,
// the escapes taken as form says.
TQuotedRun ReadQuotedText(std::string_view text, std::size_t open, bool backslash_escapes,
                          TQuotedValue form, std::string& value);
TQuotedRun ReadQuotedText(std::u16string_view text, std::size_t open, bool backslash_escapes,
                          TQuotedValue form, std::u16string& value);

// One quoted string ('...' or "...") that makes up the whole text: true with its value decoded
// (kDecoded above; with backslash_escapes false a backslash is an ordinary character). False for
// any other text (value then untouched).
bool DecodeSQLString(std::u16string_view text, bool backslash_escapes, std::u16string& value);

// A text longer than one character that begins with quote: the characters after it up to the
// first quote that is not doubled (to the end when there is none), doubled quotes taken as one
// and backslashes as ordinary characters; whatever follows the closing quote is dropped. Any
// other text is returned as it is.
std::u16string DequoteWideStr(std::u16string_view text, char16_t quote);

// The members of an ENUM or SET type text as the server writes it (enum('a','it''s')): each
// single-quoted value from the first "(" up to the ")" that ends the list, read with backslash
// escapes (kDecoded); commas and brackets inside a value are part of it. None without "(".
std::vector<std::u16string> EnumTypeMembers(std::u16string_view type_text);

}  // namespace dv
