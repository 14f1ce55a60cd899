#include "compare/core/destination_form.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/date_time.h"

namespace dv {

namespace {

bool IsDigitChar(char c) {
  return c >= '0' && c <= '9';
}

// A number text (plain decimal, or with an exponent as DOUBLE values are read) as its sign,
// integer digits and fraction digits, without leading or trailing zeros of no weight.
struct TPlainNumber {
  bool Negative = false;
  std::string Integer;
  std::string Fraction;
};

bool ParsePlainNumber(std::string_view text, TPlainNumber& number) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number.Negative = text[i++] == '-';
  std::string digits;
  std::size_t integer_digits = 0;
  while (i < text.size() && IsDigitChar(text[i])) digits.push_back(text[i++]);
  integer_digits = digits.size();
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigitChar(text[i])) digits.push_back(text[i++]);
  }
  if (digits.empty()) return false;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const std::size_t start = i;
    while (i < text.size() && IsDigitChar(text[i]) && i - start < 6)
      exponent = exponent * 10 + (text[i++] - '0');
    if (i == start) return false;
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return false;
  // The point moved by the exponent.
  long long point = static_cast<long long>(integer_digits) + exponent;
  if (point < 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  if (point > static_cast<long long>(digits.size()))
    digits.append(static_cast<std::size_t>(point) - digits.size(), '0');
  number.Integer = digits.substr(0, static_cast<std::size_t>(point));
  number.Fraction = digits.substr(static_cast<std::size_t>(point));
  while (!number.Integer.empty() && number.Integer.front() == '0') number.Integer.erase(0, 1);
  while (!number.Fraction.empty() && number.Fraction.back() == '0') number.Fraction.pop_back();
  return true;
}

// Adds 1 to a string of decimal digits; true when it overflowed (all nines: "1" then zeros).
bool IncrementDigits(std::string& digits) {
  for (std::size_t i = digits.size(); i > 0; --i) {
    if (digits[i - 1] != '9') {
      ++digits[i - 1];
      return false;
    }
    digits[i - 1] = '0';
  }
  return true;
}

// The number rounded half away from zero to scale digits after the point (half to even where
// half_to_even), written with exactly that many (none and no point for scale 0); no "-" before
// a zero.
std::string RoundedNumberText(TPlainNumber number, int scale, bool half_to_even = false) {
  const auto digits = static_cast<std::size_t>(scale);
  std::string integer = number.Integer.empty() ? "0" : number.Integer;
  std::string fraction = number.Fraction;
  bool round_up = fraction.size() > digits && fraction[digits] >= '5';
  // Exactly half (the parse drops trailing zeros): up only from an odd last digit.
  if (round_up && half_to_even && fraction.size() == digits + 1 && fraction[digits] == '5') {
    const char last = digits > 0 ? fraction[digits - 1] : integer.back();
    round_up = (last - '0') % 2 == 1;
  }
  fraction.resize(digits, '0');
  if (round_up && IncrementDigits(fraction) && IncrementDigits(integer)) integer.insert(0, "1");
  const bool zero = integer.find_first_not_of('0') == std::string::npos &&
                    fraction.find_first_not_of('0') == std::string::npos;
  std::string text = number.Negative && !zero ? "-" : "";
  text += integer;
  if (digits > 0) text += "." + fraction;
  return text;
}

// ---- Dates and times ----

struct TDateTimeParts {
  int Year = 0;
  int Month = 0;
  int Day = 0;
  long Hour = 0;  // TIME: any number of hours
  int Minute = 0;
  int Second = 0;
  std::string Fraction;   // digits after the point
  bool Negative = false;  // TIME
};

// Up to max_digits digits at i into value; false when there are none.
bool ReadDigits(std::string_view text, std::size_t& i, std::size_t max_digits, long& value) {
  const std::size_t start = i;
  value = 0;
  while (i < text.size() && IsDigitChar(text[i]) && i - start < max_digits)
    value = value * 10 + (text[i++] - '0');
  return i > start;
}

// "h:m[:s[.f]]" from i to the end (hours of up to max_hour_digits digits).
bool ParseClock(std::string_view text, std::size_t i, std::size_t max_hour_digits,
                TDateTimeParts& parts) {
  long hour = 0;
  long minute = 0;
  long second = 0;
  if (!ReadDigits(text, i, max_hour_digits, hour)) return false;
  if (i >= text.size() || text[i] != ':') return false;
  ++i;
  if (!ReadDigits(text, i, 2, minute)) return false;
  if (i < text.size() && text[i] == ':') {
    ++i;
    if (!ReadDigits(text, i, 2, second)) return false;
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && IsDigitChar(text[i])) parts.Fraction.push_back(text[i++]);
    }
  }
  if (i != text.size() || minute > 59 || second > 59) return false;
  parts.Hour = hour;
  parts.Minute = static_cast<int>(minute);
  parts.Second = static_cast<int>(second);
  return true;
}

// A date or date-time text: "YYYY-M-D" with an optional time of day after a blank or "T"
// ("h:m", "h:m:s", "h:m:s.f"), digits of each part without their leading zeros allowed, as
// the server reads a text written into a date column.
bool ParseDateTime(std::string_view text, TDateTimeParts& parts) {
  std::size_t i = 0;
  long year = 0;
  long month = 0;
  long day = 0;
  const std::size_t year_start = i;
  if (!ReadDigits(text, i, 4, year) || i - year_start != 4) return false;
  if (i >= text.size() || text[i] != '-') return false;
  ++i;
  if (!ReadDigits(text, i, 2, month) || i >= text.size() || text[i] != '-') return false;
  ++i;
  if (!ReadDigits(text, i, 2, day)) return false;
  if (month > 12 || day > 31 ||
      (month > 0 && day > DaysInAMonth(static_cast<int>(year), static_cast<int>(month))))
    return false;
  parts.Year = static_cast<int>(year);
  parts.Month = static_cast<int>(month);
  parts.Day = static_cast<int>(day);
  if (i == text.size()) return true;
  if (text[i] != ' ' && text[i] != 'T') return false;
  if (!ParseClock(text, i + 1, 2, parts)) return false;
  return parts.Hour <= 23;
}

// A TIME text: "[-]h:mm:ss[.f]" (any number of hours, as the server writes TIME).
bool ParseTime(std::string_view text, TDateTimeParts& parts) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    parts.Negative = true;
    ++i;
  }
  return ParseClock(text, i, 3, parts);
}

// Cuts the fraction to digits, or rounds it (half up on the magnitude) with TIME_ROUND_FRACTIONAL;
// true when the rounding carries into the seconds.
bool FitFraction(std::string& fraction, int digits, bool round) {
  const auto size = static_cast<std::size_t>(digits);
  const bool round_up = round && fraction.size() > size && fraction[size] >= '5';
  fraction.resize(size, '0');
  return round_up && IncrementDigits(fraction);
}

// One second more, carried through minutes and hours (and, with a date, days, months, years);
// false where a date would leave the values the server keeps.
bool AddSecond(TDateTimeParts& parts, bool with_date) {
  if (++parts.Second < 60) return true;
  parts.Second = 0;
  if (++parts.Minute < 60) return true;
  parts.Minute = 0;
  ++parts.Hour;
  if (!with_date || parts.Hour < 24) return true;
  parts.Hour = 0;
  if (parts.Month == 0 || parts.Day == 0) return false;  // a zero date has no next day
  if (++parts.Day <= DaysInAMonth(parts.Year, parts.Month)) return true;
  parts.Day = 1;
  if (++parts.Month <= 12) return true;
  parts.Month = 1;
  return ++parts.Year <= 9999;
}

std::string TwoDigits(long value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%02ld", value);
  return buffer;
}

std::string DateText(const TDateTimeParts& parts) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", parts.Year, parts.Month, parts.Day);
  return buffer;
}

std::string ClockText(const TDateTimeParts& parts) {
  std::string text =
      TwoDigits(parts.Hour) + ":" + TwoDigits(parts.Minute) + ":" + TwoDigits(parts.Second);
  if (!parts.Fraction.empty()) text += "." + parts.Fraction;
  return text;
}

bool ToDateTime(std::string_view value, const TDestinationForm& form, std::string& result) {
  TDateTimeParts parts;
  if (!ParseDateTime(value, parts)) return false;
  // A DATE keeps the day and drops the time, fraction and all (never rounded into the next
  // day, whatever the session's TIME_ROUND_FRACTIONAL).
  if (form.Kind == TDestinationKind::Date) {
    result = DateText(parts);
    return true;
  }
  if (FitFraction(parts.Fraction, form.Size, form.RoundFraction) && !AddSecond(parts, true))
    return false;
  result = DateText(parts) + " " + ClockText(parts);
  return true;
}

bool ToTime(std::string_view value, const TDestinationForm& form, std::string& result) {
  TDateTimeParts parts;
  // A date-time gives its time of day.
  if (!ParseDateTime(value, parts)) {
    parts = TDateTimeParts();
    if (!ParseTime(value, parts)) return false;
  }
  if (FitFraction(parts.Fraction, form.Size, form.RoundFraction)) AddSecond(parts, false);
  if (parts.Hour > 838) return false;
  const bool zero = parts.Hour == 0 && parts.Minute == 0 && parts.Second == 0 &&
                    parts.Fraction.find_first_not_of('0') == std::string::npos;
  result = (parts.Negative && !zero ? "-" : "") + ClockText(parts);
  return true;
}

// ---- Numbers ----

// A double as the server writes it: the shortest digits that read back as the value, placed
// without an exponent where the point falls from 14 zeros before the first digit to 15 digits
// into the number (or inside the digits), else as "1e15", "1.5e-16" (no "+", no leading zeros
// in the exponent).
std::string ServerDoubleText(double value) {
  if (value == 0) return "0";
  char buffer[64];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string text(buffer, written.ptr);
  const bool negative = text.front() == '-';
  const std::size_t e = text.find('e');
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (text[i] != '.') digits.push_back(text[i]);
  }
  const long point = std::strtol(text.c_str() + e + 1, nullptr, 10) + 1;  // digits before it
  const long length = static_cast<long>(digits.size());
  std::string result = negative ? "-" : "";
  if (point >= -14 && (point <= 15 || length > point)) {
    if (point <= 0) {
      result += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point < length) {
      result += digits.substr(0, static_cast<std::size_t>(point)) + "." +
                digits.substr(static_cast<std::size_t>(point));
    } else {
      result += digits + std::string(static_cast<std::size_t>(point - length), '0');
    }
    return result;
  }
  result += digits.substr(0, 1);
  if (length > 1) result += "." + digits.substr(1);
  return result + "e" + std::to_string(point - 1);
}

bool ToFloat(std::string_view value, std::string& result) {
  TPlainNumber number;
  if (!ParsePlainNumber(value, number)) return false;  // strtod reads more than numbers
  const std::string copy(value);
  char* end = nullptr;
  const double read = std::strtod(copy.c_str(), &end);
  const auto single = static_cast<float>(read);
  if (!(single == single) || single - single != 0) return false;  // NaN or out of range
  // The double the single-precision value is, as the row statement reads it (a FLOAT column
  // is read as "+ 0e0").
  result = ServerDoubleText(static_cast<double>(single));
  return true;
}

bool ToYear(std::string_view value, const TDestinationForm& form, std::string& result) {
  TPlainNumber number;
  if (!ParsePlainNumber(value, number) || number.Negative) return false;
  const std::string rounded = RoundedNumberText(number, 0);
  if (rounded.size() > 4) return false;
  const long year = std::strtol(rounded.c_str(), nullptr, 10);
  // A text of four digits is the year itself; shorter texts and numbers of two digits are years
  // 1970 to 2069; the number 0 is the zero year, the texts "0" and "00" the year 2000.
  const bool four_digit_text = form.OriginText && value.size() == 4;
  long held = year;
  if (year == 0) {
    held = form.OriginText && !four_digit_text ? 2000 : 0;
  } else if (year < 100 && !four_digit_text) {
    held = year < 70 ? 2000 + year : 1900 + year;
  } else if (year < 1901 || year > 2155) {
    return false;
  }
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04ld", held);
  result = buffer;
  return true;
}

// ---- INET6 ----

// Four dotted decimal numbers into bytes.
bool ParseIpv4(std::string_view text, std::uint8_t* bytes) {
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    long value = 0;
    if (!ReadDigits(text, i, 3, value) || value > 255) return false;
    bytes[part] = static_cast<std::uint8_t>(value);
  }
  return i == text.size();
}

bool ParseIpv6(std::string_view text, std::array<std::uint16_t, 8>& words) {
  std::vector<std::uint16_t> head;
  std::vector<std::uint16_t> tail;
  std::vector<std::uint16_t>* part = &head;
  bool gap = false;
  std::size_t i = 0;
  if (text.starts_with("::")) {
    gap = true;
    part = &tail;
    i = 2;
  }
  while (i < text.size()) {
    // A dotted IPv4 address ends the text.
    const std::size_t colon = text.find(':', i);
    const std::string_view piece =
        text.substr(i, colon == std::string_view::npos ? colon : colon - i);
    if (colon == std::string_view::npos && piece.find('.') != std::string_view::npos) {
      std::uint8_t bytes[4];
      if (!ParseIpv4(piece, bytes)) return false;
      part->push_back(static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
      part->push_back(static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]));
      i = text.size();
      break;
    }
    if (piece.empty() || piece.size() > 4) return false;
    unsigned value = 0;
    for (const char c : piece) {
      const int digit = IsDigitChar(c)           ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    part->push_back(static_cast<std::uint16_t>(value));
    if (colon == std::string_view::npos) {
      i = text.size();
    } else if (colon + 1 < text.size() && text[colon + 1] == ':') {
      if (gap) return false;
      gap = true;
      part = &tail;
      i = colon + 2;
    } else {
      i = colon + 1;
      if (i == text.size()) return false;
    }
  }
  const std::size_t count = head.size() + tail.size();
  if (gap ? count > 7 : count != 8) return false;
  words.fill(0);
  for (std::size_t k = 0; k < head.size(); ++k) words[k] = head[k];
  for (std::size_t k = 0; k < tail.size(); ++k) words[8 - tail.size() + k] = tail[k];
  return true;
}

std::string Inet6Text(const std::array<std::uint16_t, 8>& words) {
  // The longest run of zero words (the first of equal ones), even a single one, is written "::".
  int gap_start = -1;
  int gap_length = 0;
  for (int k = 0; k < 8;) {
    if (words[static_cast<std::size_t>(k)] != 0) {
      ++k;
      continue;
    }
    int end = k;
    while (end < 8 && words[static_cast<std::size_t>(end)] == 0) ++end;
    if (end - k > gap_length) {
      gap_start = k;
      gap_length = end - k;
    }
    k = end;
  }
  char buffer[64];
  // IPv4-compatible and IPv4-mapped addresses end in their dotted IPv4 address.
  if (gap_start == 0 && (gap_length == 6 || (gap_length == 5 && words[5] == 0xffff))) {
    std::snprintf(buffer, sizeof buffer, "::%s%u.%u.%u.%u", gap_length == 5 ? "ffff:" : "",
                  words[6] >> 8, words[6] & 0xff, words[7] >> 8, words[7] & 0xff);
    return buffer;
  }
  std::string text;
  for (int k = 0; k < 8; ++k) {
    if (k == gap_start) {
      text += "::";
      k += gap_length - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ":";
    std::snprintf(buffer, sizeof buffer, "%x", words[static_cast<std::size_t>(k)]);
    text += buffer;
  }
  return text;
}

}  // namespace

bool DestinationFormText(std::string_view value, const TDestinationForm& form,
                         std::string& result) {
  switch (form.Kind) {
    case TDestinationKind::None:
      return false;
    case TDestinationKind::Date:
    case TDestinationKind::DateTime:
      return ToDateTime(value, form, result);
    case TDestinationKind::Time:
      return ToTime(value, form, result);
    case TDestinationKind::Binary:
      if (value.size() > static_cast<std::size_t>(form.Size)) return false;
      result.assign(value);
      result.resize(static_cast<std::size_t>(form.Size), '\0');
      return true;
    case TDestinationKind::Decimal:
    case TDestinationKind::Integer: {
      TPlainNumber number;
      if (!ParsePlainNumber(value, number)) return false;
      // The server converts a double into an integer half to even, anything else (a DECIMAL,
      // a text, a double into a DECIMAL) half away from zero.
      const bool integer = form.Kind == TDestinationKind::Integer;
      result =
          RoundedNumberText(number, integer ? 0 : form.Size, integer && form.OriginApproximate);
      return true;
    }
    case TDestinationKind::Float:
      return ToFloat(value, result);
    case TDestinationKind::Year:
      return ToYear(value, form, result);
    case TDestinationKind::Inet6: {
      std::array<std::uint16_t, 8> words{};
      if (!ParseIpv6(value, words)) return false;
      result = Inet6Text(words);
      return true;
    }
  }
  return false;
}

namespace {

// The parts of a date, date-time or time text, the fraction without trailing zeros (a time of
// zero is the same without its "-").
bool TemporalParts(std::string_view text, TDateTimeParts& parts) {
  if (!ParseDateTime(text, parts)) {
    parts = TDateTimeParts();
    if (!ParseTime(text, parts)) return false;
  }
  while (!parts.Fraction.empty() && parts.Fraction.back() == '0') parts.Fraction.pop_back();
  if (parts.Hour == 0 && parts.Minute == 0 && parts.Second == 0 && parts.Fraction.empty())
    parts.Negative = false;
  return true;
}

bool SameTemporal(std::string_view a, std::string_view b) {
  TDateTimeParts x;
  TDateTimeParts y;
  return TemporalParts(a, x) && TemporalParts(b, y) && x.Year == y.Year && x.Month == y.Month &&
         x.Day == y.Day && x.Hour == y.Hour && x.Minute == y.Minute && x.Second == y.Second &&
         x.Fraction == y.Fraction && x.Negative == y.Negative;
}

bool SameNumber(std::string_view a, std::string_view b) {
  TPlainNumber x;
  TPlainNumber y;
  if (!ParsePlainNumber(a, x) || !ParsePlainNumber(b, y)) return false;
  const bool x_zero = x.Integer.empty() && x.Fraction.empty();
  const bool y_zero = y.Integer.empty() && y.Fraction.empty();
  if (x_zero || y_zero) return x_zero && y_zero;
  return x.Negative == y.Negative && x.Integer == y.Integer && x.Fraction == y.Fraction;
}

}  // namespace

bool DestinationKeepsValue(std::string_view value, std::string_view held,
                           const TDestinationForm& form) {
  switch (form.Kind) {
    case TDestinationKind::None:
      return false;
    case TDestinationKind::Binary:  // padded with zero bytes
    case TDestinationKind::Inet6:   // the same address, written otherwise
      return true;
    case TDestinationKind::Year: {
      // A year of two digits is the year the user means; a fraction is rounded away.
      TPlainNumber number;
      return ParsePlainNumber(value, number) && number.Fraction.empty();
    }
    case TDestinationKind::Decimal:
    case TDestinationKind::Integer:
    case TDestinationKind::Float:
      return SameNumber(value, held);
    case TDestinationKind::Date:
    case TDestinationKind::DateTime:
    case TDestinationKind::Time:
      // The same date (none for a time), time of day and fraction to its last digit: a date
      // the destination holds at midnight is kept, a date-time's date in a TIME, its time of
      // day in a DATE and digits of fraction past the column's (or the server's six) are not.
      return SameTemporal(value, held);
  }
  return false;
}

}  // namespace dv
