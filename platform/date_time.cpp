/*
 * Converts between calendar dates, clock times, ISO-style text and a TDateTime, a double that
 * counts days from 1899-12-30 with the time of day as its fraction. Date arithmetic runs on day
 * numbers from 1970-01-01, shifted by kUnixEpochDays on the way in and out. ComposeDateTime and
 * TrySplitDateTime are the two ends of the day-plus-milliseconds form, and the encoding, decoding
 * and text routines go through them for the time part. The Try functions report bad input by
 * returning false, while the Encode and Decode wrappers turn that into EConvertError. No state is
 * kept between calls.
 */
#include "platform/date_time.h"

#include <cmath>
#include <cstdio>

#include "platform/exceptions.h"

namespace dv {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date, and back (exact for any year here).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so a leap day falls last in the
  // shifted year.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years, which keeps yoe within
  // 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March. For 1 January, m + 9 is 10, so (153 * 10 + 2) / 5 + 1 -
  // 1 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days before dividing by 365. The last term matters only on the
  // era's final day: doe 146096 would otherwise give year 400 instead of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0: doy 306 gives 1532 / 153 = 10, which the lines below turn into
  // day 1 of January.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

// 1970-01-01 counted from 1899-12-30.
constexpr std::int64_t kUnixEpochDays = 25569;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads exactly `count` digits at text[pos].
bool ReadDigits(std::string_view text, size_t& pos, size_t count, int& value) {
  // On failure neither pos nor value changes; pos advances only after the whole group has been
  // read.
  if (pos + count > text.size()) return false;
  int v = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  pos += count;
  value = v;
  return true;
}

// "hh:nn[:ss[.fraction]]" at text[pos..]; the whole rest must be consumed.
bool ReadTime(std::string_view text, size_t pos, std::int64_t& msec) {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  // The order of the tests matters: each bounds check must precede the text[pos++] that also
  // consumes the separator.
  if (!ReadDigits(text, pos, 2, hour) || pos >= text.size() || text[pos++] != ':' ||
      !ReadDigits(text, pos, 2, minute))
    return false;
  if (pos < text.size()) {
    if (text[pos++] != ':' || !ReadDigits(text, pos, 2, second)) return false;
    if (pos < text.size()) {
      if (text[pos++] != '.' || pos >= text.size()) return false;
      // Round to milliseconds from the first four digits; stay inside the second.
      int scaled = 0;
      size_t digits = 0;
      for (; pos < text.size(); ++pos, ++digits) {
        // Digits after the fourth don't affect the result but must still be digits.
        if (!IsDigit(text[pos])) return false;
        if (digits < 4) scaled = scaled * 10 + (text[pos] - '0');
      }
      // Pads short fractions to four places, so ".5" becomes 5000 and then 500 ms.
      for (; digits < 4; ++digits) scaled *= 10;
      millisecond = (scaled + 5) / 10;
      // ".9996" rounds to 1000 ms; capping it avoids a carry into seconds, minutes and possibly
      // the date.
      if (millisecond > 999) millisecond = 999;
    }
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  msec = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  return true;
}

}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  // The range checks also make the unsigned casts below valid.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInAMonth(year, month))
    return false;
  result = TDateTime(static_cast<double>(
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
      kUnixEpochDays));
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    return false;
  result = ComposeDateTime(0, ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond);
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  TDateTime result;
  if (!TryEncodeTime(hour, minute, second, millisecond, result))
    throw EConvertError("Invalid argument to time encode");
  return result;
}

bool TrySplitDateTime(TDateTime value, std::int64_t& days, std::int64_t& msec_of_day) {
  const double v = value.Value;
  // The bounds keep the product below 2^53 and reject NaN.
  if (!(v > static_cast<double>(kMinDateDays - 2) && v < static_cast<double>(kMaxDateDays + 2)))
    return false;
  // Rounding to whole milliseconds before splitting lets a value a hair below midnight move to the
  // next day instead of yielding an hour of 24.
  const std::int64_t total = std::llround(v * static_cast<double>(kMSecsPerDay));
  const std::int64_t d = total / kMSecsPerDay;  // truncated towards zero
  const std::int64_t ms = total % kMSecsPerDay;
  if (d < kMinDateDays || d > kMaxDateDays) return false;
  days = d;
  // The fraction's size is the time even for negative values: -1.25 is day -1 at 06:00, not 18:00
  // of the day before.
  msec_of_day = ms < 0 ? -ms : ms;
  return true;
}

TDateTime ComposeDateTime(std::int64_t days, std::int64_t msec_of_day) {
  if (msec_of_day < 0) msec_of_day = 0;
  // Out-of-range times are clamped into the given day rather than carried over.
  if (msec_of_day >= kMSecsPerDay) msec_of_day = kMSecsPerDay - 1;
  const double fraction = static_cast<double>(msec_of_day) / static_cast<double>(kMSecsPerDay);
  const double whole = static_cast<double>(days);
  // Before day 0 the time is subtracted, mirroring TrySplitDateTime: day -1 at 06:00 becomes
  // -1.25.
  return TDateTime(days < 0 ? whole - fraction : whole + fraction);
}

bool TryDecodeDateTime(TDateTime value, TDateTimeParts& parts) {
  std::int64_t days = 0, ms = 0;
  if (!TrySplitDateTime(value, days, ms)) return false;
  CivilFromDays(days - kUnixEpochDays, parts.Year, parts.Month, parts.Day);
  parts.Millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  parts.Second = static_cast<int>(ms % 60);
  ms /= 60;
  parts.Minute = static_cast<int>(ms % 60);
  parts.Hour = static_cast<int>(ms / 60);
  return true;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  TDateTimeParts parts;
  if (!TryDecodeDateTime(value, parts)) throw EConvertError("Invalid date-time value");
  year = parts.Year;
  month = parts.Month;
  day = parts.Day;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
  TDateTimeParts parts;
  if (!TryDecodeDateTime(value, parts)) throw EConvertError("Invalid date-time value");
  hour = parts.Hour;
  minute = parts.Minute;
  second = parts.Second;
  millisecond = parts.Millisecond;
}

// Returns an empty string for a value that can't be decoded. Midnight is written as a date alone,
// and milliseconds appear only when nonzero.
std::string DateTimeToIsoString(TDateTime value) {
  TDateTimeParts p;
  if (!TryDecodeDateTime(value, p)) return {};
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
  if (p.Hour != 0 || p.Minute != 0 || p.Second != 0 || p.Millisecond != 0) {
    n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), " %02d:%02d:%02d", p.Hour,
                       p.Minute, p.Second);
    if (p.Millisecond != 0)
      std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%03d", p.Millisecond);
  }
  return buf;
}

bool TryIsoStringToDateTime(std::string_view text, TDateTime& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::int64_t msec = 0;
  // A colon in third place marks a time without a date, which is stored on day 0.
  if (text.size() >= 3 && text[2] == ':') {
    if (!ReadTime(text, 0, msec)) return false;
    value = ComposeDateTime(0, msec);
    return true;
  }
  size_t pos = 0;
  int year = 0, month = 0, day = 0;
  if (!ReadDigits(text, pos, 4, year) || pos >= text.size() || text[pos++] != '-' ||
      !ReadDigits(text, pos, 2, month) || pos >= text.size() || text[pos++] != '-' ||
      !ReadDigits(text, pos, 2, day))
    return false;
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date)) return false;
  if (pos < text.size()) {
    if (text[pos] != ' ' && text[pos] != 'T') return false;
    // A separator with no time after it fails here, because ReadTime needs at least hours and
    // minutes.
    if (!ReadTime(text, pos + 1, msec)) return false;
  }
  value = ComposeDateTime(static_cast<std::int64_t>(date.Value), msec);
  return true;
}

}  // namespace dv
