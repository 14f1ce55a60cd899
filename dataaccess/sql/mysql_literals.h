// MySQL text for values and names: the literal of a field's value for generated INSERT, UPDATE
// and DELETE statements, quoted identifiers, and hexadecimal byte texts.
//
// A literal written here, compared with or stored into a column of the type the field stands
// for, gives that column's value again exactly; the field holds its value as platform/field.h
// describes:
// - NULL (also an unassigned value) gives NULL;
// - integer and Boolean fields give the exact decimal number (64-bit signed and unsigned;
//   Booleans 1 and 0); DOUBLE the shortest text that reads back as the same double; FLOAT (held
//   widened from single precision) the shortest text of that widened double, which is the value
//   the server compares the column with; DECIMAL and currency their exact text. Numbers are
//   never quoted and never pass through a locale ("." is the decimal point); a number text that
//   is not a plain decimal number raises EConvertError, as do NaN and infinities;
// - date and time fields holding the server's text give that text quoted, exactly as it is
//   (fractional seconds, "0000-00-00", zero parts, times beyond 24 hours and negative times);
//   a TDateTime value gives '0000-00-00' for -1 (the zero date), 'hh:nn:ss' for a time field
//   or a value strictly between 0 and 1, 'yyyy-mm-dd' for a whole day and
//   'yyyy-mm-dd hh:nn:ss' otherwise, with ".zzz" milliseconds when they are not 0 (a time
//   field holding more than a day counts the hours on: '36:00:00');
// - binary fields and raw bytes give 0x and the bytes in hexadecimal, unquoted; no bytes give
//   '' (0x alone is no literal);
// - texts (memos included: a hexadecimal literal would be compared byte-wise and miss the
//   column's character set and collation) give the quoted literal of QuoteSQLString.
// A field typed as a variant (or of a type with no SQL meaning) is written by its value's kind.
//
// Texts go to the connection's character set afterwards and are sent with their length (a
// literal may hold NUL). Pure functions: safe in any thread.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "dataaccess/sql/sql_string_literal.h"
#include "platform/field.h"
#include "platform/variant.h"

namespace dv {

// The literal of the field's current value (see above); empty for no field.
// no_backslash_escapes: the session runs with sql_mode NO_BACKSLASH_ESCAPES (texts then double
// their single quotes only).
std::u16string FieldToSqlValue(const TField* field, bool no_backslash_escapes = false);
std::u16string FieldToSqlValue(const TField& field, bool no_backslash_escapes = false);

// QuoteMySqlName (quoted names) and QuoteSQLString come from sql_string_literal.h; their
// reader, DecodeSQLString and DequoteWideStr, from sql_quoted_text.h.

// The text every BLOB at or above the size limit of StreamToHex gives.
inline constexpr std::string_view kBlobTooLongText = "'-- BLOB string is too long --'";

// text = prefix + two upper-case hexadecimal digits per byte of the whole stream (read from its
// start, or from where it stands when it cannot seek) + suffix; when the stream holds
// size_limit bytes or more, text = kBlobTooLongText instead. Raises EFileError when the stream
// fails while reading.
void StreamToHex(std::istream& stream, std::string_view prefix, std::string_view suffix,
                 std::string& text, std::int64_t size_limit);

// [sign]digits[.digits] or [sign].digits with an optional exponent: a text that reads as one
// number literal and nothing else.
bool IsPlainNumberText(std::u16string_view text);
bool IsPlainNumberText(std::string_view text);
// The same without an exponent: [sign]digits[.digits] or [sign].digits.
bool IsDecimalText(std::string_view text);
// The unquoted number literal of a value (Booleans 1 and 0, integers exactly, doubles in their
// shortest exact form, currency and decimal texts as they are); EConvertError for a value that
// is no number.
std::u16string MySqlNumberLiteral(const TVariant& value);
// 0x and the bytes in hexadecimal; '' for no bytes.
std::u16string MySqlBinaryLiteral(std::string_view bytes);

// Two upper-case hexadecimal digits.
std::string ByteToHex(std::uint8_t byte);

}  // namespace dv
