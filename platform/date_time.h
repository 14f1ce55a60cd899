// Date and time values in the class library's convention.
//
// A TDateTime is a double: the whole part counts days since 1899-12-30, the fraction is the
// time of day. Before that day the value is negative and its fraction still counts forward
// from midnight, so -1.25 is 1899-12-29 06:00 (not 1899-12-28 18:00). Whole days and the time
// of day are therefore split with TrySplitDateTime and joined with ComposeDateTime, never by
// plain addition.
//
// Times are held to the millisecond: splitting rounds the value to whole milliseconds in exact
// integer arithmetic, so a value built from parts decodes to the same parts again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dv {

// A distinct type (so that a Variant can tell a date from a number) that behaves like the
// double it wraps.
struct TDateTime {
  double Value = 0;

  constexpr TDateTime() = default;
  constexpr TDateTime(double value) : Value(value) {}
  constexpr operator double() const { return Value; }
};

inline constexpr std::int64_t kMSecsPerDay = 86'400'000;
// Day numbers of 0001-01-01 and 9999-12-31, the range every routine here accepts.
inline constexpr std::int64_t kMinDateDays = -693'593;
inline constexpr std::int64_t kMaxDateDays = 2'958'465;

// A date and time split into its parts.
struct TDateTimeParts {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

bool IsLeapYear(int year);
// Days of a month in a year; 0 for a month outside 1..12.
int DaysInAMonth(int year, int month);

// Year 1..9999, month 1..12, day 1..days of that month; false (result untouched) otherwise.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// As TryEncodeDate; raises EConvertError "Invalid argument to date encode".
TDateTime EncodeDate(int year, int month, int day);
// Hour 0..23, minute 0..59, second 0..59, millisecond 0..999.
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);
// As TryEncodeTime; raises EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);

// The value rounded to whole milliseconds and split into whole days since 1899-12-30 and
// milliseconds since midnight (0..86399999). False for NaN, infinities and values outside
// 0001-01-01 .. 9999-12-31 23:59:59.999.
bool TrySplitDateTime(TDateTime value, std::int64_t& days, std::int64_t& msec_of_day);
// Joins days and milliseconds of the day (0..86399999, clamped) following the convention above.
TDateTime ComposeDateTime(std::int64_t days, std::int64_t msec_of_day);

// Split into parts; false under the same conditions as TrySplitDateTime.
bool TryDecodeDateTime(TDateTime value, TDateTimeParts& parts);
// Both raise EConvertError "Invalid date-time value" where TryDecodeDateTime answers false.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);

// "yyyy-mm-dd", followed by " hh:nn:ss" when the time of day is not midnight and by ".zzz"
// when the milliseconds are not 0. Empty for a value TrySplitDateTime rejects.
std::string DateTimeToIsoString(TDateTime value);
// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.fraction]]" (also with "T" between date and time)
// and "hh:nn[:ss[.fraction]]"; surrounding blanks are allowed. The fraction is rounded to
// milliseconds. False for anything else and for dates or times out of range.
bool TryIsoStringToDateTime(std::string_view text, TDateTime& value);

}  // namespace dv
