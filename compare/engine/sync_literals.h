// MySQL literals of fetched values, for the statements of a synchronization script. A literal
// gives back exactly the value that was read: numbers as the server wrote them (FLOAT and
// DOUBLE values with an exponent, so that the server reads them as the doubles they are), bytes in
// hexadecimal, texts quoted - or, when they hold backslashes or control characters, or bytes
// that are no text of a Unicode set, in hexadecimal with a character-set introducer, so that
// the literal means the same whether or not the session runs with NO_BACKSLASH_ESCAPES.
#pragma once

#include <string>
#include <string_view>

#include "compare/core/row_values.h"
#include "metadata/mysql/my_type_texts.h"

namespace dv {

// The literal of a value of a column of that type; texts must be UTF-8. introducer: the
// character-set introducer of hexadecimal texts ("_utf8mb4", or "_utf8" for old servers).
// NULL gives "NULL".
std::string MyValueLiteral(TRawValue value, TMyFieldType type, std::string_view introducer);

// The literal of a text given as the exact bytes of its column's character set (the server's
// name, a plain word): "_<charset> X'<hex>'", which the server takes as those bytes without
// any conversion, whatever the session's character sets and sql_mode; a text of printable
// ASCII characters other than the backslash, in a set that holds them as ASCII does, is quoted
// as it is (any session character set converts it to the same bytes). In a Unicode set
// (utf8mb4, utf8mb3, ucs2, utf16, utf16le, utf32) a value that is a valid text of the set is
// quoted as UTF-8 text too, single quotes doubled, so that a script shows it as it reads:
// converted from the session's Unicode set into the column's it gives the same bytes again.
// That holds for every character but the control characters (below U+0020, and U+007F) and
// the backslash (whose meaning depends on the sql_mode), which keep a value in bytes, and the
// characters beyond the basic plane when the session's set cannot carry them
// (four_byte_characters False: a utf8mb3 session). NULL gives "NULL".
std::string MyCharsetBytesLiteral(TRawValue value, std::string_view charset,
                                  bool four_byte_characters = true);

// Whether a text is a plain number as the server writes one (digits, one sign, a point, an
// exponent).
bool IsNumberLiteral(std::string_view text);

// The text with every control character (below U+0020, and U+007F) replaced by a blank: a name
// written into a comment line of a script can never end that line.
std::string WithoutControls(std::string_view text);

// A value's literal as a message shows it: without controls, and a text longer than
// kMessageValueLength characters cut there (on a character's border) with "..." after it.
inline constexpr std::size_t kMessageValueLength = 200;
std::string MessageValueText(std::string_view literal);

// A table's name as a message's "table `%s`" shows it: without controls, with every backquote
// doubled as in a quoted name, so that `d``t` reads as the one name it is.
std::string MessageTableName(std::string_view name);

}  // namespace dv
