// Conversions between field values and SQL texts by field type and database kind (the value
// helpers of the row buffer and the datasets).
//
// Texts are UTF-16 unless stated. Nothing here raises for bad input: numbers that do not
// convert take their default, date parts are clamped, and a value that cannot be converted to
// text gives an empty text. The texts carry no quotes; quoting for statements is the business
// of the literal helpers. Pure functions: safe in any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dataaccess/sql/sql_tokens.h"
#include "platform/date_time.h"
#include "platform/field_types.h"
#include "platform/variant.h"

namespace dv {

// The body of a string literal for a session with backslash escapes: QuoteSQLString without
// the enclosing quotes.
std::u16string EscapeMySqlText(std::u16string_view text);
// "0x" and every character's code in upper-case hexadecimal of at least two digits; an empty
// text gives "NULL".
std::u16string HexLiteral(std::u16string_view text);
// "mm/dd/yyyy hh:nn:ss", or "mm/dd/yyyy" when the time of day is 0.
std::u16string DateTimeToUsText(TDateTime value);
// "mm/dd/yyyy".
std::u16string DateToUsText(TDateTime value);
// Decimal digits with leading zeros up to width (a minus sign counts in the width).
std::u16string ZeroPadWide(std::int32_t number, int width);
// "hh:mm:ss" of the time of day, followed by "." and the fraction of the second as microseconds
// without trailing zeros when the milliseconds are not 0 (12:30:45.12). Negative: "00:00:00".
std::u16string TimeToFractionText(TDateTime value);
// The date, then a blank and the time of day as TimeToFractionText when it is not 0.
std::u16string DateTimeToFractionText(TDateTime value);
// "hh:nn:ss" read as ParseDateTimeOrTime does, then a fraction of a second after "." or ","
// at the 9th character; 0 for texts of 7 characters or fewer.
TDateTime ParseTimeWithFraction(std::u16string_view text);
// A date part as ParseDateTime reads it when the text has at least 10 characters, then the
// time with its fraction from the 12th character on when more than 7 characters remain.
TDateTime ParseDateTimeWithFraction(std::u16string_view text);

// The Variant of a column's text by field type and database kind:
//   ftSmallint, ftInteger: a 32-bit integer (0 when the text is not one);
//   ftBoolean: true when the text begins with T, t, Y, y or 1;
//   ftFloat, ftCurrency: a double (any separator, 0 when not a number);
//   ftBCD: a currency (0 when not a number);
//   ftDate, ftDateTime: "0000-00-00" and "0000-00-00 00:00:00" give the integer -1 (the zero
//     date mark, 1899-12-29 as a date); others a date-time (PostgreSQL: with fraction);
//   ftTime: a date-time (PostgreSQL: with fraction);
//   every other type: the text as a UTF-16 string.
TVariant TextToFieldValue(std::u16string_view text, TFieldType field_type,
                          std::uint8_t database_kind);
// The text of a value by field type and database kind; Unassigned and Null give "NULL":
//   ftSmallint, ftInteger: decimal; ftBoolean: "t"/"f" (PostgreSQL), "1"/"0" (MS SQL),
//   "Y"/"N" (others); ftFloat: FloatToDotText; ftCurrency: PostgreSQL MoneyText + "::money",
//   others FloatToDotText; ftBCD: the exact currency text; ftDate: InterBase mm/dd/yyyy,
//   others yyyy-mm-dd; ftTime: PostgreSQL with fraction, others hh:nn:ss; ftDateTime:
//   InterBase DateTimeToUsText, PostgreSQL DateTimeToFractionText, others
//   DateTimeToSqlDateText; every other type: the value's text.
std::u16string FieldValueToText(const TVariant& value, TFieldType field_type,
                                std::uint8_t database_kind);
// FloatToDotText cut two characters after the point (a text in exponent form is kept whole).
std::u16string MoneyText(double value);
// PostgreSQL bytea text: no data gives "NULL"; bytes 32..126 other than "'" and "\" copied,
// every other byte as two backslashes and three octal digits; quoted when quote is set.
std::string EscapeByteaText(std::optional<std::string_view> data, bool quote);

}  // namespace dv
