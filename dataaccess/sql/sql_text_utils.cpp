/*
 * Reads and writes dates, times and numbers as text, and does a few small jobs on SQL text. The
 * parsers cut fixed character positions with Part, turn each piece into a number or a default with
 * NumberOr, clamp it and hand whole days and milliseconds to ComposeDateTime. The date writers go
 * the other way: they split or decode the value and format the pieces, with an empty text when
 * that fails. The two directions are not exact inverses, because bad input is bent into range and
 * milliseconds are dropped.
 */
#include "dataaccess/sql/sql_text_utils.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "dataaccess/sql/sql_tokens.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// Changes A-Z only, whatever the locale, so the bytes of non-ASCII UTF-8 characters pass through
// untouched.
char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char16_t LowerAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Characters first..first+count-1 (1-based) of the text, as far as it has them.
std::string_view Part(std::string_view text, std::size_t first, std::size_t count) {
  // substr throws when its start lies beyond the end, so a missing part is answered as empty here.
  // first must be at least 1.
  if (first > text.size()) return {};
  return text.substr(first - 1, count);
}

// A decimal number, or the default when the text is not one.
std::int64_t NumberOr(std::string_view text, std::int64_t default_value) {
  std::int64_t v = 0;
  return TryTextToInt64(text, v) ? v : default_value;
}

std::int64_t Clamp(std::int64_t v, std::int64_t low, std::int64_t high) {
  return v < low ? low : (v > high ? high : v);
}

// Days since 1899-12-30 of the "yyyy-mm-dd" at the front of the text, clamped into range.
std::int64_t LenientDateDays(std::string_view text) {
  // Each part is taken as a 16-bit unsigned value (stored dates rely on that); the year is
  // then kept inside 1..9999, the range of the date type (a larger year would not encode).
  const int year =
      static_cast<int>(Clamp(static_cast<std::uint16_t>(NumberOr(Part(text, 1, 4), 1)), 1, 9999));
  const int month =
      static_cast<int>(Clamp(static_cast<std::uint16_t>(NumberOr(Part(text, 6, 2), 1)), 1, 12));
  // Year and month must be settled first, since they set the upper limit of the day: 31 becomes 28
  // for 2003-02.
  const int day = static_cast<int>(
      Clamp(static_cast<std::uint16_t>(NumberOr(Part(text, 9, 2), 1)), 1, MonthDays(month, year)));
  TDateTime date;
  TryEncodeDate(year, month, day, date);
  return static_cast<std::int64_t>(date.Value);
}

// Milliseconds of the "hh:nn:ss" at the front of the text, each part clamped into range.
std::int64_t LenientTimeMsec(std::string_view text) {
  const std::int64_t hour = Clamp(NumberOr(Part(text, 1, 2), 0), 0, 23);
  const std::int64_t minute = Clamp(NumberOr(Part(text, 4, 2), 0), 0, 59);
  const std::int64_t second = Clamp(NumberOr(Part(text, 7, 2), 0), 0, 59);
  return ((hour * 60 + minute) * 60 + second) * 1000;
}

// The ASCII characters of a UTF-16 text (others become "?", which no number holds).
std::string AsciiOf(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

// --- Text, number and date routines ---------------------------------------------------------

std::string SeparateCompactTimestamp(std::string_view text) {
  std::string out(text);
  if (out.find('-') != std::string::npos) return out;
  const std::size_t length = out.size();
  // 14 or 8 digits carry a four-digit year, so the first dash goes to position 5. Other lengths
  // are taken to start with a two-digit year, with the first dash at 3.
  const std::size_t p = length == 14 || length == 8 ? 5 : 3;
  // (threshold, separator, position) in the growing text, 1-based. A separator is inserted
  // only inside the text: 20030102 gets no trailing blank.
  struct Step {
    std::size_t threshold;
    char separator;
    std::size_t position;
  };
  // The positions count the separators already put in, so the order of the steps matters:
  // 20030102123456 gets its separators at 5, 8, 11, 14 and 17.
  const Step steps[] = {
      {2, '-', p}, {4, '-', p + 3}, {6, ' ', p + 6}, {8, ':', p + 9}, {10, ':', p + 12}};
  for (const Step& step : steps) {
    // The threshold is compared with the original digit count, the position with the grown text:
    // 20030102 passes the threshold 6, but position 11 lies beyond its 10 characters, so no blank
    // is added.
    if (length > step.threshold && step.position <= out.size())
      out.insert(step.position - 1, 1, step.separator);
  }
  return out;
}

std::string BytesToString(const void* data, std::ptrdiff_t length) {
  if (data == nullptr || length <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(length));
}

TDateTime ParseDateTime(std::string_view text) {
  const std::int64_t days = LenientDateDays(text);
  // Character 11 is skipped whatever it is. A partial time counts here: "2003-01-02 12:34" gives
  // 12:34:00, where ParseDateTimeOrTime gives midnight.
  const std::int64_t msec = text.size() > 11 ? LenientTimeMsec(Part(text, 12, 8)) : 0;
  return ComposeDateTime(days, msec);
}

TDateTime ParseDateTimeOrTime(std::string_view text) {
  std::int64_t days = 0;
  std::string_view rest = text;
  // Fewer than 10 characters cannot hold the date, so the whole text is tried as a time: 12:34:56
  // leaves days at 0.
  if (text.size() >= 10) {
    days = LenientDateDays(text);
    rest = Part(text, 12, 8);
  }
  const std::int64_t msec = rest.size() > 7 ? LenientTimeMsec(rest) : 0;
  return ComposeDateTime(days, msec);
}

std::string ZeroPad(std::uint16_t number, int width) {
  std::string digits = std::to_string(number);
  if (width > 0 && digits.size() < static_cast<std::size_t>(width))
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

std::string DateToIsoText(TDateTime value) {
  TDateTimeParts p;
  if (!TryDecodeDateTime(value, p)) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
  return buf;
}

std::string TimeToIsoText(TDateTime value) {
  TDateTimeParts p;
  if (!TryDecodeDateTime(value, p)) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
  return buf;
}

std::string DateTimeToIsoText(TDateTime value) {
  std::int64_t days = 0, msec = 0;
  if (!TrySplitDateTime(value, days, msec)) return {};
  // Day 0 is 1899-12-30 and counts as "no date" here, so 0.5 gives 12:00:00 and 1.5 gives
  // 1899-12-31 12:00:00.
  std::string out = days != 0 ? DateToIsoText(value) : std::string();
  // The milliseconds decide, not the finished text: half a second after midnight still adds
  // 00:00:00.
  if (msec != 0) {
    if (!out.empty()) out += ' ';
    out += TimeToIsoText(value);
  }
  return out;
}

std::string DateTimeToSqlDateText(TDateTime value) {
  std::int64_t days = 0, msec = 0;
  if (!TrySplitDateTime(value, days, msec)) return {};
  std::string out = days != 0 ? DateToIsoText(value) : std::string("0000-00-00");
  if (msec != 0) out += ' ' + TimeToIsoText(value);
  return out;
}

bool EndsWithEither(std::string_view a, std::string_view b) {
  return a.size() >= b.size() ? a.ends_with(b) : b.ends_with(a);
}

bool StartsWithEither(std::string_view a, std::string_view b) {
  // Without this test an empty text would count as the start of the other one, since starts_with
  // accepts an empty prefix.
  if (a.empty() != b.empty()) return false;
  return a.size() >= b.size() ? a.starts_with(b) : b.starts_with(a);
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

double StrToFloatAnySeparator(std::string_view text) {
  return StrToFloatDefAnySeparator(text, 0);
}

double StrToFloatDefAnySeparator(std::string_view text, double default_value) {
  if (text.empty()) return 0;
  std::string dotted(text);
  // Digit grouping is not recognised: 1,234 is read as 1.234.
  for (char& c : dotted)
    if (c == ',') c = '.';
  double v = 0;
  return TryTextToFloat(dotted, v) ? v : default_value;
}

double TextToFloatDef(std::string_view text, double default_value) {
  double v = 0;
  return TryTextToFloat(text, v) ? v : default_value;
}

Currency TextToCurrencyDef(std::string_view text, Currency default_value) {
  Currency v;
  return TryStrToCurr(text, v) ? v : default_value;
}

std::string FloatToDotText(double value) {
  return FloatToStr(value);
}

int MonthDays(int month, int year) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    default:
      return 30;
  }
}

// --- SQL text chores ------------------------------------------------------------------------

int DecimalsOfTypeText(std::u16string_view type_text) {
  std::u16string text(type_text);
  std::u16string token;
  // Each StrTok call overwrites token, so just the third one survives: decimal(10,2) yields
  // decimal, 10, then 2. When the text runs out early, token ends up empty and the default below
  // applies.
  for (int i = 0; i < 3; ++i) StrTok(text, u"() ,.", token);
  std::int64_t v = 0;
  if (token.empty() || !TryTextToInt64(AsciiOf(token), v) || v < INT32_MIN || v > INT32_MAX)
    return 4;
  return static_cast<int>(v);
}

int IndexOfTextCI(const std::vector<std::u16string>& list, std::u16string_view text) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (SameTextAscii(list[i], text)) return static_cast<int>(i);
  return -1;
}

std::u16string StripTrailingSemicolons(std::u16string_view text) {
  // Trimming happens only after a semicolon was removed, so "a ; ;" becomes "a", while "a; ",
  // which ends with a blank, is returned as it is.
  while (!text.empty() && text.back() == u';') {
    text.remove_suffix(1);
    while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  }
  return std::u16string(text);
}

}  // namespace dv
