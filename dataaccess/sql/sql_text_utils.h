// Text, number and date routines of the data access layer, and its small SQL text chores.
//
// Date-time texts are in the MySQL form "yyyy-mm-dd hh:nn:ss" ("0000-00-00" is the zero
// date). Numbers are read and written with "." as the decimal separator whatever the user's
// locale: where the class library would use the locale's separator, these routines use ".".
// All functions are pure, never raise for bad input (they take the stated defaults) and may
// run in any thread. Texts are UTF-8 (std::string) or UTF-16 (std::u16string) as declared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "platform/variant.h"

namespace dv {

// --- Text, number and date routines (8-bit texts) -------------------------------------------

// Separators put into the digit-only time stamps some servers deliver: 20030102123456 gives
// 2003-01-02 12:34:56, 030102 gives 03-01-02, 20030102 gives 2003-01-02. A text holding a "-"
// is returned unchanged.
std::string SeparateCompactTimestamp(std::string_view text);
// Exactly length bytes of data; no data (or a length below 1) gives an empty string.
std::string BytesToString(const void* data, std::ptrdiff_t length);
// "yyyy-mm-dd hh:nn:ss" read leniently: unreadable date parts count as 1, unreadable time
// parts as 0, and every part is clamped into its range ("0000-00-00" is 0001-01-01, 2004-02-31
// is 2004-02-29). The time is read when the text is longer than 11 characters.
TDateTime ParseDateTime(std::string_view text);
// As ParseDateTime, but the date part only when the text has at least 10 characters, and the
// time part when what follows the date (or the whole text) has more than 7 characters: 25:61:00
// is 23:59:00, an empty text 0.
TDateTime ParseDateTimeOrTime(std::string_view text);
// Decimal digits with leading zeros up to width.
std::string ZeroPad(std::uint16_t number, int width);
// "yyyy-mm-dd"; "hh:nn:ss" (milliseconds dropped). Empty for a value outside 0001..9999.
std::string DateToIsoText(TDateTime value);
std::string TimeToIsoText(TDateTime value);
// The date text when the whole-day part is not 0, then the time text when the time of day is
// not 0 (after a blank when a date precedes); 0 gives an empty text.
std::string DateTimeToIsoText(TDateTime value);
// As DateTimeToIsoText, but a whole-day part of 0 gives "0000-00-00".
std::string DateTimeToSqlDateText(TDateTime value);
// True when the shorter text is a tail of the longer one (case-sensitive); an empty text is a
// tail of any text.
bool EndsWithEither(std::string_view a, std::string_view b);
// False when exactly one is empty; otherwise true when both agree over the length of the
// shorter one (case-sensitive).
bool StartsWithEither(std::string_view a, std::string_view b);
// Equal when ASCII letters are compared without regard to case.
bool SameTextAscii(std::string_view a, std::string_view b);
bool SameTextAscii(std::u16string_view a, std::u16string_view b);
// Every "," and "." is read as the decimal point; an empty text or one that does not convert
// gives 0.
double StrToFloatAnySeparator(std::string_view text);
// Every "," and "." is read as the decimal point; an empty text gives 0, one that does not
// convert the default.
double StrToFloatDefAnySeparator(std::string_view text, double default_value);
// The text read as a number ("." decimal separator), else the default.
double TextToFloatDef(std::string_view text, double default_value);
// The text read exactly as a currency amount ("." decimal separator), else the default.
Currency TextToCurrencyDef(std::string_view text, Currency default_value);
// The shortest text that reads back to the same value, "." as the decimal point, laid out
// like %g: 1.5, 0.3, 0.30000000000000004, 1E20 (FloatToStr).
std::string FloatToDotText(double value);
// 31 for months 1, 3, 5, 7, 8, 10, 12; February 28 or 29 by the Gregorian rule; 30 for every
// other month number (0 and 13 included).
int MonthDays(int month, int year);
inline std::int32_t MaxOf(std::int32_t a, std::int32_t b) {
  return a > b ? a : b;
}
inline std::int32_t MinOf(std::int32_t a, std::int32_t b) {
  return a < b ? a : b;
}

// --- SQL text chores (UTF-16 texts) ---------------------------------------------------------

// The scale of a numeric type text: its third token when cut at "(", ")", " ", "," and ".",
// read as an integer; 4 when there is none or it is not a number. decimal(10,2) gives 2,
// double 4, decimal(12) 4.
int DecimalsOfTypeText(std::u16string_view type_text);
// The first index whose string equals the text (SameTextAscii); -1 if none.
int IndexOfTextCI(const std::vector<std::u16string>& list, std::u16string_view text);
// While the text ends with ";": that character is removed and the text trimmed of blanks and
// control characters at both ends. A text of only semicolons becomes empty.
std::u16string StripTrailingSemicolons(std::u16string_view text);

}  // namespace dv
