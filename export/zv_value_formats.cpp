/*
 * Converts texts to numbers and dates and back, guided by locale settings and format strings.
 * Numbers pass through TZanvoNumber, read as 0.Digits x 10^Exponent, so rounding works on decimal
 * digits and not on binary fractions. ParseNumber fills it and SplitFixed cuts it into integer and
 * fraction digits; ZanvoFormatFloat measures a format section with Analyse, then walks it again to
 * write the text. AppendDateTime writes dates and calls itself for formats held in the settings,
 * while ReadDate and ReadTime read them. TZanvoFormats keeps a set of formats, some with defaults
 * derived from its settings.
 */
#include "export/zv_value_formats.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/format.h"
#include "platform/text_conv.h"
#include "platform/variant.h"

namespace dv {

namespace {

// Exponents beyond this are no number here: they would only make texts of absurd length.
constexpr long kMaxExponent = 5000;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// Control characters such as tab and line feed count as blanks too. The cast matters where char is
// signed: bytes from 0x80 up, as in UTF-8 text, would otherwise be negative and pass for blanks.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}
// Changes ASCII letters only, so the result does not depend on the C locale and the bytes of
// multi-byte characters stay as they are.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The result is a view into the caller's text and lives no longer than that text. A text of blanks
// alone gives an empty view.
std::string_view TrimView(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Reads a sign, digits, a separator with more digits and an exponent; blanks may surround the
// number but not split it, and thousands marks are refused. All digits go into one string while
// integer_digits remembers where the separator stood. "0012.50" collects "001250" with
// integer_digits 4; without the outer zeros that leaves Digits "125" and Exponent 4 - 2 = 2, which
// is 0.125 x 10^2. Malformed text leaves number untouched, but an exponent out of range leaves it
// reset.
bool ParseNumber(std::string_view text, std::string_view separator, TZanvoNumber& number) {
  text = TrimView(text);
  size_t i = 0;
  const size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  long integer_digits = 0;
  bool any = false;
  while (i < n && IsDigit(text[i])) {
    digits += text[i++];
    ++integer_digits;
    any = true;
  }
  if (!separator.empty() && text.substr(i, separator.size()) == separator) {
    i += separator.size();
    while (i < n && IsDigit(text[i])) {
      digits += text[i++];
      any = true;
    }
  }
  // One digit on either side of the separator is enough: "5." and ".5" are numbers, a lone "." is
  // not.
  if (!any) return false;
  long exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    if (i >= n || !IsDigit(text[i])) return false;
    while (i < n && IsDigit(text[i])) {
      exponent = exponent * 10 + (text[i++] - '0');
      // Checked within the loop so that a long run of exponent digits cannot overflow. The bound
      // is wider than the final one because zeros in the digits can still bring the exponent down:
      // "0.0001e5003" ends at exactly 5000 and is accepted.
      if (exponent > kMaxExponent * 10) return false;
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (i != n) return false;
  const size_t lead = digits.find_first_not_of('0');
  number = TZanvoNumber{};
  if (lead == std::string::npos) return true;  // zero, whatever its sign
  digits.erase(0, lead);
  digits.erase(digits.find_last_not_of('0') + 1);
  // Goes below zero when zeros follow the separator: "0.05" has the digits "005", integer_digits 1
  // and lead 2, so Digits is "5" and Exponent -1.
  const long value_exponent = integer_digits - static_cast<long>(lead) + exponent;
  if (value_exponent > kMaxExponent || value_exponent < -kMaxExponent) return false;
  number.Negative = negative;
  number.Digits = std::move(digits);
  number.Exponent = static_cast<int>(value_exponent);
  return true;
}

// Adds one to a string of decimal digits.
void Increment(std::string& digits) {
  // A 9 becomes 0 and carries to the left. If the carry passes the first digit a 1 goes in front,
  // so "99" gives "100" and an empty string gives "1"; SplitFixed needs the latter to round 0.5 to
  // 1 at no decimals.
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// The value rounded half away from zero to decimals places, as its integer digits (no leading
// zeros; empty for 0) and exactly decimals fraction digits.
void SplitFixed(const TZanvoNumber& number, int decimals, std::string& integer_part,
                std::string& fraction) {
  std::string scaled;  // round(|value| x 10^decimals)
  // The number of leading digits that survive. For 12.345 (Digits "12345", Exponent 2) and 2
  // decimals it is 4: "1234" is kept, the next digit 5 rounds it to "1235", and the parts are "12"
  // and "35". A negative count means the value is under a tenth of the last place and rounds to 0.
  const long keep = static_cast<long>(number.Exponent) + decimals;
  if (keep >= 0 && !number.IsZero()) {
    const size_t length = number.Digits.size();
    scaled = number.Digits.substr(0, std::min<size_t>(static_cast<size_t>(keep), length));
    // Restores the trailing zeros that Digits does not hold: 1200 is "12" with Exponent 4, so at
    // no decimals it grows back to "1200".
    scaled.resize(static_cast<size_t>(keep), '0');
    if (static_cast<size_t>(keep) < length && number.Digits[static_cast<size_t>(keep)] >= '5')
      Increment(scaled);
  }
  // Makes sure one integer digit stands before the fraction, so the cuts below stay within the
  // string: 0.05 at 2 decimals is "5", padded to "005" and cut into "0" and "05". The lone zero is
  // dropped afterwards.
  if (scaled.size() < static_cast<size_t>(decimals) + 1)
    scaled.insert(0, static_cast<size_t>(decimals) + 1 - scaled.size(), '0');
  integer_part = scaled.substr(0, scaled.size() - static_cast<size_t>(decimals));
  fraction = scaled.substr(scaled.size() - static_cast<size_t>(decimals));
  const size_t lead = integer_part.find_first_not_of('0');
  integer_part.erase(0, lead == std::string::npos ? integer_part.size() : lead);
}

// A semicolon inside quotes does not split, and an unclosed quote reaches to the end of the
// format. The result has at least one section, perhaps an empty one, so the caller can take the
// first without a check.
std::vector<std::string_view> SplitSections(std::string_view format) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(start));
  return sections;
}

// What the placeholders of one section ask for. "#,##0.0#" gives 4 integer placeholders, at least
// 1 integer digit, at most 2 and at least 1 decimals, and thousands set.
struct SectionLayout {
  int integer_placeholders = 0;
  int min_integer_digits = 0;
  int max_decimals = 0;
  int min_decimals = 0;
  bool thousands = false;
  bool scientific = false;
  int exponent_digits = 0;
};

// Whether position i of a section starts an exponent marker (E+ or E-, either case).
bool IsExponentMarker(std::string_view section, size_t i) {
  return (section[i] == 'E' || section[i] == 'e') && i + 1 < section.size() &&
         (section[i + 1] == '+' || section[i + 1] == '-');
}

// Must read quotes, the point and the exponent marker as the writing loop of ZanvoFormatFloat
// does, because the digits prepared from these counts are consumed there. A change to one walk
// needs the same change in the other.
SectionLayout Analyse(std::string_view section) {
  SectionLayout layout;
  bool point = false;
  bool exponent = false;
  int first_zero = -1;
  char quote = 0;
  for (size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '0' || c == '#') {
      if (exponent) {
        ++layout.exponent_digits;
      } else if (point) {
        ++layout.max_decimals;
        // A 0 makes the places before it mandatory as well: "#.#0" has min_decimals 2.
        if (c == '0') layout.min_decimals = layout.max_decimals;
      } else {
        if (c == '0' && first_zero < 0) first_zero = layout.integer_placeholders;
        ++layout.integer_placeholders;
      }
    } else if (c == '.' && !exponent) {
      point = true;
    } else if (c == ',' && !point && !exponent) {
      // One comma before the point is enough to group the whole integer part; where it stands
      // among the placeholders makes no difference.
      layout.thousands = true;
    } else if (!exponent && IsExponentMarker(section, i)) {
      exponent = true;
      layout.scientific = true;
      // Steps over the sign of the marker, which belongs to the E.
      ++i;
    }
  }
  // The leftmost 0 makes the placeholders to its right mandatory too, so "0##" asks for at least
  // three integer digits and "##0" for one.
  if (first_zero >= 0) layout.min_integer_digits = layout.integer_placeholders - first_zero;
  return layout;
}

// Expects bare digits without a sign. A separator goes in wherever the digits still to come are a
// multiple of three, so "1234567" is broken after the 1 and after the 4.
std::string GroupThousands(const std::string& digits, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

// The shortest text of a number, with the settings' decimal separator: fixed notation for
// exponents from -4 to 15, else d.dddE[-]x.
std::string ShortestText(const TZanvoNumber& number, const TZanvoLocaleSettings& settings) {
  if (number.IsZero()) return "0";
  std::string out = number.Negative ? "-" : "";
  const std::string& d = number.Digits;
  const int e = number.Exponent;
  if (e > 15 || e < -4) {
    out += d[0];
    if (d.size() > 1) out += settings.DecimalSeparator + d.substr(1);
    // Exponent counts from a point in front of the first digit, while d.ddd has its point behind
    // it, hence the minus 1: 1.5 x 10^20 has Digits "15" and Exponent 21 and is written with E20.
    out += "E" + std::to_string(e - 1);
  } else if (e <= 0) {
    // A negative exponent is the number of zeros after the separator: 0.00012 has Digits "12" and
    // Exponent -3, so three zeros come before the 12.
    out += "0" + settings.DecimalSeparator + std::string(static_cast<size_t>(-e), '0') + d;
  } else if (static_cast<size_t>(e) >= d.size()) {
    out += d + std::string(static_cast<size_t>(e) - d.size(), '0');
  } else {
    out += d.substr(0, static_cast<size_t>(e)) + settings.DecimalSeparator +
           d.substr(static_cast<size_t>(e));
  }
  return out;
}

// ---- Dates ---------------------------------------------------------------------------------

std::string TwoDigits(int value) {
  std::string s = std::to_string(value);
  return s.size() < 2 ? "0" + s : s;
}

// Filled once by ZanvoFormatDateTime and handed unchanged to nested formats, so all of them
// describe the same moment. has_time is false at exactly midnight.
struct DateParts {
  TDateTimeParts parts;
  int day_of_week = 0;  // Sunday 0
  bool has_time = false;
};

// at must not be greater than text.size(), because the unsigned subtraction would wrap round.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view what) {
  return text.size() - at >= what.size() && SameText(text.substr(at, what.size()), what);
}

// Looks through the whole format in advance, since the hour is usually written before its AM/PM
// mark is reached. Marks inside quotes do not count.
bool UsesTwelveHours(std::string_view format) {
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
               StartsWithNoCase(format, i, "ampm")) {
      return true;
    }
  }
  return false;
}

void AppendDateTime(std::string& out, std::string_view format, const DateParts& v,
                    const TZanvoLocaleSettings& settings, int depth) {
  if (depth > 2) return;  // a settings format that names itself
  // Decided for each format text on its own: a nested time format follows its own AM/PM mark and
  // not that of the format which called it.
  const bool twelve = UsesTwelveHours(format);
  // Set by H and kept across separators, quoted text and AM/PM marks, so mm means minutes in
  // "h:mm" but the month in "mm/dd". The other field letters clear it.
  bool after_hour = false;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    const char u = Upper(c);
    size_t run = 1;
    while (i + run < format.size() && Upper(format[i + run]) == u) ++run;
    const TDateTimeParts& p = v.parts;
    switch (u) {
      case '"':
      case '\'': {
        const size_t end = format.find(c, i + 1);
        // Without a closing quote the rest of the format is literal text.
        const size_t stop = end == std::string_view::npos ? format.size() : end;
        out.append(format.substr(i + 1, stop - i - 1));
        i = end == std::string_view::npos ? format.size() : end + 1;
        continue;
      }
      case '/':
        out += settings.DateSeparator;
        i += 1;
        continue;
      case ':':
        out += settings.TimeSeparator;
        i += 1;
        continue;
      case 'C':
        AppendDateTime(out, settings.ShortDateFormat, v, settings, depth + 1);
        // At midnight only the date is written, with neither the blank nor the time.
        if (v.has_time) {
          out += ' ';
          AppendDateTime(out, settings.LongTimeFormat, v, settings, depth + 1);
        }
        after_hour = false;
        i += 1;
        continue;
      case 'D':
        if (run == 1)
          out += std::to_string(p.Day);
        else if (run == 2)
          out += TwoDigits(p.Day);
        else if (run == 3)
          out += settings.ShortDayNames[static_cast<size_t>(v.day_of_week)];
        else if (run == 4)
          out += settings.LongDayNames[static_cast<size_t>(v.day_of_week)];
        else if (run == 5)
          AppendDateTime(out, settings.ShortDateFormat, v, settings, depth + 1);
        else
          AppendDateTime(out, settings.LongDateFormat, v, settings, depth + 1);
        after_hour = false;
        break;
      case 'M':
        // Only one or two letters can mean minutes; "mmm" and longer runs give the month's name
        // even straight after an hour.
        if (after_hour && run <= 2) {
          out += run == 1 ? std::to_string(p.Minute) : TwoDigits(p.Minute);
        } else if (run == 1) {
          out += std::to_string(p.Month);
        } else if (run == 2) {
          out += TwoDigits(p.Month);
        } else if (run == 3) {
          out += settings.ShortMonthNames[static_cast<size_t>(p.Month - 1)];
        } else {
          out += settings.LongMonthNames[static_cast<size_t>(p.Month - 1)];
        }
        after_hour = false;
        break;
      case 'Y':
        if (run <= 2) {
          out += TwoDigits(p.Year % 100);
        } else {
          // Three or more letters give at least four digits, so the year 987 becomes "0987".
          std::string year = std::to_string(p.Year);
          out += std::string(year.size() < 4 ? 4 - year.size() : 0, '0') + year;
        }
        after_hour = false;
        break;
      case 'H': {
        int hour = p.Hour;
        if (twelve) {
          // On the twelve-hour clock both 0 and 12 show as 12, and 13 shows as 1.
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        out += run == 1 ? std::to_string(hour) : TwoDigits(hour);
        after_hour = true;
        break;
      }
      case 'N':
        out += run == 1 ? std::to_string(p.Minute) : TwoDigits(p.Minute);
        after_hour = false;
        break;
      case 'S':
        out += run == 1 ? std::to_string(p.Second) : TwoDigits(p.Second);
        after_hour = false;
        break;
      case 'Z':
        // One or two letters write the plain number, three or more pad it to three digits: 7 ms is
        // "7" with "z" and "007" with "zzz".
        if (run < 3) {
          out += std::to_string(p.Millisecond);
        } else {
          std::string ms = std::to_string(p.Millisecond);
          out += std::string(3 - ms.size(), '0') + ms;
        }
        after_hour = false;
        break;
      case 'T':
        AppendDateTime(out, run == 1 ? settings.ShortTimeFormat : settings.LongTimeFormat, v,
                       settings, depth + 1);
        after_hour = false;
        break;
      case 'A': {
        // The run length is of no use here, as the marks mix letters, so each mark moves i by its
        // own length. The case of the first letter sets the case of the output for "am/pm" and
        // "a/p"; "ampm" takes the settings' texts as they are. Any other A is copied as a literal.
        const bool pm = p.Hour >= 12;
        if (StartsWithNoCase(format, i, "am/pm")) {
          const bool lower = format[i] == 'a';
          out += pm ? (lower ? "pm" : "PM") : (lower ? "am" : "AM");
          i += 5;
        } else if (StartsWithNoCase(format, i, "a/p")) {
          const bool lower = format[i] == 'a';
          out += pm ? (lower ? "p" : "P") : (lower ? "a" : "A");
          i += 3;
        } else if (StartsWithNoCase(format, i, "ampm")) {
          out += pm ? settings.TimePMString : settings.TimeAMString;
          i += 4;
        } else {
          out += c;
          i += 1;
        }
        continue;
      }
      default:
        out += c;
        i += 1;
        continue;
    }
    // Reached only by the cases that end in break, which use up the whole run; those that continue
    // have already moved i themselves.
    i += run;
  }
}

// The order of day, month and year in a date format ("DMY", "MDY", "YMD"); "YMD" when the
// format does not name all three.
std::string DateOrder(std::string_view format) {
  std::string order;
  char quote = 0;
  for (char c : format) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    const char u = Upper(c);
    // Only the first appearance of a letter counts, so "dd.mm.yyyy" gives "DMY".
    if ((u == 'D' || u == 'M' || u == 'Y') && order.find(u) == std::string::npos) order += u;
  }
  return order.size() == 3 ? order : "YMD";
}

// Takes digits only, with no sign and no blanks, and refuses an empty text. The callers allow 2 or
// 4 digits, which keeps the sum far from overflow. On failure value may already have been changed.
bool ReadDigits(std::string_view text, int max_digits, int& value) {
  if (text.empty() || text.size() > static_cast<size_t>(max_digits)) return false;
  value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// separator must not be empty, as find would then match at the same place forever; both callers
// check that first. Neighbouring separators yield an empty part, which ReadDigits refuses later.
std::vector<std::string_view> SplitBy(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool ReadDate(std::string_view text, const TZanvoLocaleSettings& settings, TDateTime& value) {
  if (settings.DateSeparator.empty()) return false;
  const auto parts = SplitBy(text, settings.DateSeparator);
  if (parts.size() != 3) return false;
  // The fields are expected in the order of the short date format, so "03/04/2024" is 3 April
  // under "dd/mm/yyyy" and 4 March under "mm/dd/yyyy" when "/" is the separator.
  const std::string order = DateOrder(settings.ShortDateFormat);
  int year = 0, month = 0, day = 0;
  size_t year_digits = 0;
  for (size_t k = 0; k < 3; ++k) {
    const char which = order[k];
    int* target = which == 'D' ? &day : which == 'M' ? &month : &year;
    if (!ReadDigits(parts[k], which == 'Y' ? 4 : 2, *target)) return false;
    if (which == 'Y') year_digits = parts[k].size();
  }
  // Short years from 0 to 49 go to 2000-2049 and from 50 to 99 to 1950-1999. The count of digits
  // written decides, not the value, so "0049" stays the year 49.
  if (year_digits <= 2) year += year < 50 ? 2000 : 1900;
  return TryEncodeDate(year, month, day, value);
}

bool ReadTime(std::string_view text, const TZanvoLocaleSettings& settings, TDateTime& value) {
  if (settings.TimeSeparator.empty()) return false;
  text = TrimView(text);
  int am_pm = 0;  // 1 AM, 2 PM
  for (int k = 1; k <= 2; ++k) {
    const std::string& marker = k == 1 ? settings.TimeAMString : settings.TimePMString;
    // Something must stand before the mark, so a text that is nothing but the mark is not
    // stripped. The mark may follow the time with or without a blank.
    if (!marker.empty() && text.size() > marker.size() &&
        SameText(text.substr(text.size() - marker.size()), marker)) {
      am_pm = k;
      text = TrimView(text.substr(0, text.size() - marker.size()));
      break;
    }
  }
  const auto parts = SplitBy(text, settings.TimeSeparator);
  if (parts.size() < 2 || parts.size() > 3) return false;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  if (!ReadDigits(parts[0], 2, hour) || !ReadDigits(parts[1], 2, minute)) return false;
  if (parts.size() == 3) {
    std::string_view seconds = parts[2];
    std::string_view fraction;
    // A point is accepted as the fraction mark under any settings; the settings' decimal separator
    // is tried only when there is no point.
    size_t mark = seconds.find('.');
    size_t mark_length = 1;
    if (mark == std::string_view::npos && !settings.DecimalSeparator.empty()) {
      mark = seconds.find(settings.DecimalSeparator);
      mark_length = settings.DecimalSeparator.size();
    }
    if (mark != std::string_view::npos) {
      fraction = seconds.substr(mark + mark_length);
      seconds = seconds.substr(0, mark);
      if (fraction.empty()) return false;
      for (char c : fraction)
        if (!IsDigit(c)) return false;
    }
    if (!ReadDigits(seconds, 2, second)) return false;
    // Milliseconds rounded half up from the fraction's digits.
    std::string digits(fraction.substr(0, 4));
    // Three digits are kept and the fourth rounds them: ".5" is filled up to "5000" and gives 500,
    // ".1235" gives 124, and ".9996" gives 1000, which is carried below. Without a fraction the
    // result is 0.
    digits.resize(4, '0');
    millisecond = std::atoi(digits.substr(0, 3).c_str()) + (digits[3] >= '5' ? 1 : 0);
  }
  if (am_pm != 0) {
    if (hour < 1 || hour > 12) return false;
    // 12 counts as 0 before the PM half-day is added, so 12 AM becomes hour 0 and 12 PM hour 12.
    hour %= 12;
    if (am_pm == 2) hour += 12;
  }
  // A fraction rounded up to a whole second carries into the seconds.
  const bool carry = millisecond == 1000;
  if (!TryEncodeTime(hour, minute, second, carry ? 0 : millisecond, value)) return false;
  if (carry) {
    std::int64_t days = 0, msec = 0;
    // Adding to the milliseconds of the day spares a separate carry from second 59 into the
    // minutes. A time that would round up to the next midnight, such as 23:59:59.9996, is refused.
    if (!TrySplitDateTime(value, days, msec) || msec + 1000 >= kMSecsPerDay) return false;
    value = ComposeDateTime(days, msec + 1000);
  }
  return true;
}

}  // namespace

// ---- Settings and numbers ------------------------------------------------------------------

const TEnumInfo& ZanvoColTypeInfo() {
  static const TEnumInfo info{"TZanvoColType",
                              {"ectInteger", "ectBigint", "ectFloat", "ectCurrency", "ectDate",
                               "ectTime", "ectDateTime", "ectString", "ectBoolean", "ectUnknown"},
                              0};
  return info;
}

// One instance, built on the first call and kept until the program ends, so callers may hold on to
// the reference.
const TZanvoLocaleSettings& DefaultLocaleSettings() {
  static const TZanvoLocaleSettings settings;
  return settings;
}

TZanvoNumber TZanvoNumber::FromInt64(std::int64_t value) {
  TZanvoNumber number;
  if (value == 0) return number;
  number.Negative = value < 0;
  // The negation is done in unsigned arithmetic because the smallest int64 has no positive
  // counterpart; this way it yields 2^63 as it should.
  const std::uint64_t magnitude =
      number.Negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  // Has to be read before the trailing zeros are cut: 1200 has Exponent 4 and then Digits "12".
  number.Exponent = static_cast<int>(digits.size());
  digits.erase(digits.find_last_not_of('0') + 1);
  number.Digits = std::move(digits);
  return number;
}

// Goes by way of the decimal text of FloatToStr, so later rounding sees the digits that text
// shows. False when the text does not parse as a number.
bool TZanvoNumber::FromDouble(double value, TZanvoNumber& number) {
  return ParseNumber(FloatToStr(value), ".", number);
}

// With a comma as the settings' separator both "1,5" and "1.5" give 1.5. The settings' own
// separator is tried first, the point only after that fails.
bool ZanvoTextToNumber(std::string_view text, const TZanvoLocaleSettings& settings,
                       TZanvoNumber& number) {
  return ParseNumber(text, settings.DecimalSeparator, number) || ParseNumber(text, ".", number);
}

bool ZanvoTextToFloat(std::string_view text, const TZanvoLocaleSettings& settings, double& value) {
  TZanvoNumber number;
  if (!ZanvoTextToNumber(text, settings, number)) return false;
  if (number.IsZero()) {
    value = 0;
    return true;
  }
  // Gives TryTextToFloat one fixed form with a point, whatever separator the text had: "12,5" read
  // with a comma becomes "0.125e2".
  const std::string canonical = std::string(number.Negative ? "-" : "") + "0." + number.Digits +
                                "e" + std::to_string(number.Exponent);
  return TryTextToFloat(canonical, value);
}

// Tries the whole text as a date, then as a time, then as a date and a time, and last as an ISO
// text, so the forms of the settings take precedence.
bool ZanvoTextToDateTime(std::string_view text, const TZanvoLocaleSettings& settings,
                         TDateTime& value) {
  const std::string_view trimmed = TrimView(text);
  if (trimmed.empty()) return false;
  TDateTime date, time;
  if (ReadDate(trimmed, settings, date)) {
    value = date;
    return true;
  }
  if (ReadTime(trimmed, settings, time)) {
    value = time;
    return true;
  }
  // Splits at the first blank, so a mark after a second blank stays with the time, as in "1/2/2024
  // 10:30 PM".
  const size_t blank = trimmed.find(' ');
  if (blank != std::string_view::npos && ReadDate(trimmed.substr(0, blank), settings, date) &&
      ReadTime(trimmed.substr(blank + 1), settings, time)) {
    std::int64_t days = 0, unused = 0, msec = 0;
    if (!TrySplitDateTime(date, days, unused) || !TrySplitDateTime(time, unused, msec))
      return false;
    value = ComposeDateTime(days, msec);
    return true;
  }
  return TryIsoStringToDateTime(trimmed, value);
}

// Works in two passes: the chosen section is measured, the digits are rounded and padded to suit
// it, and then the section is walked again with its placeholders replaced by those digits.
std::string ZanvoFormatFloat(std::string_view format, const TZanvoNumber& number,
                             const TZanvoLocaleSettings& settings) {
  if (format.empty()) return ShortestText(number, settings);
  const auto sections = SplitSections(format);
  size_t chosen = 0;
  bool show_sign = true;
  // The sections stand for positive, negative and zero. An empty or absent one falls back to the
  // first. The second section gets no minus of its own, so "0;(0)" shows -5 as "(5)", while "0"
  // shows "-5".
  if (number.IsZero() && sections.size() >= 3 && !sections[2].empty()) {
    chosen = 2;
  } else if (number.Negative && sections.size() >= 2 && !sections[1].empty()) {
    chosen = 1;
    show_sign = false;
  }
  const std::string_view section = sections[chosen];
  const SectionLayout layout = Analyse(section);

  // The digits to show: integer part, fraction and (scientific) exponent.
  std::string integer_part, fraction;
  long exponent = 0;
  if (layout.scientific && !number.IsZero()) {
    TZanvoNumber mantissa = number;
    // The mantissa gets as many integer digits as the section has integer placeholders, at least
    // one. For 12345 in "0.00E+00" places is 1, exponent 5 - 1 = 4 and the mantissa 1.2345, cut
    // into "1" and "23", which gives "1.23E+04" with a point as separator.
    const int places = std::max(layout.integer_placeholders, 1);
    exponent = static_cast<long>(number.Exponent) - places;
    mantissa.Exponent = places;
    SplitFixed(mantissa, layout.max_decimals, integer_part, fraction);
    if (integer_part.size() > static_cast<size_t>(places)) {  // 9.99 became 10.0
      ++exponent;
      // Cuts the original digits again with the point one place further left: at one decimal, 9.99
      // is now taken as 0.999 and rounds to "1" and "0", with the exponent one higher.
      mantissa.Exponent = places - 1;
      SplitFixed(mantissa, layout.max_decimals, integer_part, fraction);
    }
  } else {
    SplitFixed(number, layout.max_decimals, integer_part, fraction);
  }
  // Must be judged before the padding below, while a zero integer part is still empty. It keeps
  // -0.001 in "0.00" from appearing with a minus.
  const bool rounded_zero =
      integer_part.empty() && fraction.find_first_not_of('0') == std::string::npos;
  // Zeros in optional places go, those in mandatory places stay: 1.5 in "0.0#" is cut as "50" and
  // ends as "5".
  while (fraction.size() > static_cast<size_t>(layout.min_decimals) && fraction.back() == '0')
    fraction.pop_back();
  if (integer_part.size() < static_cast<size_t>(layout.min_integer_digits))
    integer_part.insert(0, static_cast<size_t>(layout.min_integer_digits) - integer_part.size(),
                        '0');
  // Comes after the padding so that the added zeros are grouped too: 5 in "0,000" becomes "0005"
  // and then "0,005" with a comma as separator.
  if (layout.thousands) integer_part = GroupThousands(integer_part, settings.ThousandSeparator);

  std::string out;
  bool integer_written = false;
  bool point = false;
  bool in_exponent = false;
  bool exponent_written = false;
  size_t fraction_index = 0;
  char quote = 0;
  for (size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        out += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '0' || c == '#') {
      if (in_exponent) {
        // The first exponent placeholder writes the whole exponent, padded to the number of
        // placeholders; the rest write nothing.
        if (!exponent_written) {
          std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
          if (digits.size() < static_cast<size_t>(layout.exponent_digits))
            digits.insert(0, static_cast<size_t>(layout.exponent_digits) - digits.size(), '0');
          out += digits;
          exponent_written = true;
        }
      } else if (point) {
        // After the trimming above there may be fewer digits than placeholders; the surplus ones
        // write nothing.
        if (fraction_index < fraction.size()) out += fraction[fraction_index++];
      } else if (!integer_written) {
        // The first integer placeholder writes the whole integer part, even when it has more
        // digits than there are placeholders, so no digit is lost: 12345 in "0" is "12345".
        out += integer_part;
        integer_written = true;
      }
    } else if (c == '.' && !point && !in_exponent) {
      // A section such as ".00" has no integer placeholder, so the integer part is written here;
      // otherwise 12.5 would lose its 12.
      if (!integer_written) {
        out += integer_part;
        integer_written = true;
      }
      point = true;
      // With no fraction digits left the separator is dropped too, so 3 in "0.##" is "3".
      if (!fraction.empty()) out += settings.DecimalSeparator;
    } else if (c == ',' && !in_exponent) {
      // a thousands mark, shown through the integer part
    } else if (!in_exponent && layout.scientific && IsExponentMarker(section, i)) {
      if (!integer_written) {
        out += integer_part;
        integer_written = true;
      }
      out += c;
      // A negative exponent shows its minus under both markers; a plus appears only when the
      // marker is E+.
      if (exponent < 0)
        out += '-';
      else if (section[i + 1] == '+')
        out += '+';
      in_exponent = true;
      ++i;
    } else {
      out += c;
    }
  }
  // The minus goes in front of literals as well, so "$0.00" shows -5 as "-$5.00" with a point as
  // separator.
  if (number.Negative && show_sign && !rounded_zero) out.insert(0, "-");
  return out;
}

std::string ZanvoFormatFloat(std::string_view format, double value,
                             const TZanvoLocaleSettings& settings) {
  TZanvoNumber number;
  // A value whose text does not parse as a number is returned as that text, without regard to the
  // format.
  if (!TZanvoNumber::FromDouble(value, number)) return FloatToStr(value);
  return ZanvoFormatFloat(format, number, settings);
}

std::string ZanvoFormatDateTime(std::string_view format, TDateTime value,
                                const TZanvoLocaleSettings& settings) {
  DateParts v;
  std::int64_t days = 0, msec = 0;
  // A value that cannot be split or decoded gives an empty text.
  if (!TrySplitDateTime(value, days, msec) || !TryDecodeDateTime(value, v.parts)) return {};
  // Day 0 gives 6 and day 1 gives 0. Adding 7 and taking the remainder again is needed for earlier
  // days, because % keeps the sign in C++: for day -8, -2 becomes 5, a Friday.
  v.day_of_week = static_cast<int>(((days + 6) % 7 + 7) % 7);  // day 0 was a Saturday
  v.has_time = msec != 0;
  std::string out;
  AppendDateTime(out, format.empty() ? std::string_view("c") : format, v, settings, 0);
  return out;
}

// ---- TZanvoFormats -------------------------------------------------------------------------

TZanvoFormats::TZanvoFormats(const TZanvoLocaleSettings& settings)
    : settings_(settings),
      integer_format_(kDefaultIntegerFormat),
      float_format_(kDefaultFloatFormat),
      date_format_(DefaultDateFormat()),
      time_format_(DefaultTimeFormat()),
      date_time_format_(DefaultDateTimeFormat()),
      currency_format_(DefaultCurrencyFormat()),
      boolean_true_(kDefaultBooleanTrue),
      boolean_false_(kDefaultBooleanFalse) {}

const TClassInfo& TZanvoFormats::StaticClassInfo() {
  using F = TZanvoFormats;
  // The properties go through the setters, so texts set by way of the class info get the same
  // defaults and trimming as those set in code. The locale settings are not among them.
  static const TClassInfo info =
      TClassInfoBuilder<F>("TZanvoFormats", &TPersistent::StaticClassInfo())
          .StringAccessor(
              "IntegerFormat", [](F& f) { return f.IntegerFormat(); },
              [](F& f, const std::string& v) { f.SetIntegerFormat(v); })
          .StringAccessor(
              "FloatFormat", [](F& f) { return f.FloatFormat(); },
              [](F& f, const std::string& v) { f.SetFloatFormat(v); })
          .StringAccessor(
              "DateFormat", [](F& f) { return f.DateFormat(); },
              [](F& f, const std::string& v) { f.SetDateFormat(v); })
          .StringAccessor(
              "TimeFormat", [](F& f) { return f.TimeFormat(); },
              [](F& f, const std::string& v) { f.SetTimeFormat(v); })
          .StringAccessor(
              "DateTimeFormat", [](F& f) { return f.DateTimeFormat(); },
              [](F& f, const std::string& v) { f.SetDateTimeFormat(v); })
          .StringAccessor(
              "CurrencyFormat", [](F& f) { return f.CurrencyFormat(); },
              [](F& f, const std::string& v) { f.SetCurrencyFormat(v); })
          .StringAccessor(
              "BooleanTrue", [](F& f) { return f.BooleanTrue(); },
              [](F& f, const std::string& v) { f.SetBooleanTrue(v); })
          .StringAccessor(
              "BooleanFalse", [](F& f) { return f.BooleanFalse(); },
              [](F& f, const std::string& v) { f.SetBooleanFalse(v); })
          .StringAccessor(
              "NullString", [](F& f) { return f.NullString(); },
              [](F& f, const std::string& v) { f.SetNullString(v); })
          .Build();
  return info;
}

void TZanvoFormats::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TZanvoFormats*>(&source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  // Comes first because the setters below may fall back to defaults that are derived from the
  // settings.
  settings_ = other->settings_;
  SetIntegerFormat(other->integer_format_);
  SetFloatFormat(other->float_format_);
  SetDateFormat(other->date_format_);
  SetTimeFormat(other->time_format_);
  SetDateTimeFormat(other->date_time_format_);
  SetCurrencyFormat(other->currency_format_);
  SetBooleanTrue(other->boolean_true_);
  SetBooleanFalse(other->boolean_false_);
  SetNullString(other->null_string_);
}

void TZanvoFormats::SetLocaleSettings(const TZanvoLocaleSettings& settings) {
  // The old defaults must be taken before settings_ is replaced. A format still equal to its old
  // default moves to the new one and any other stays. Only the texts are compared, so a format set
  // by hand to the default's text moves along as well.
  const std::string old_date = DefaultDateFormat();
  const std::string old_time = DefaultTimeFormat();
  const std::string old_date_time = DefaultDateTimeFormat();
  const std::string old_currency = DefaultCurrencyFormat();
  settings_ = settings;
  if (date_format_ == old_date) date_format_ = DefaultDateFormat();
  if (time_format_ == old_time) time_format_ = DefaultTimeFormat();
  if (date_time_format_ == old_date_time) date_time_format_ = DefaultDateTimeFormat();
  if (currency_format_ == old_currency) currency_format_ = DefaultCurrencyFormat();
}

// The constructor calls this and the other defaults in its initializer list, so settings_ has to
// be declared before the format fields in the class.
std::string TZanvoFormats::DefaultDateFormat() const {
  return settings_.ShortDateFormat;
}

std::string TZanvoFormats::DefaultTimeFormat() const {
  return settings_.ShortTimeFormat;
}

std::string TZanvoFormats::DefaultDateTimeFormat() const {
  return settings_.ShortDateFormat + " " + settings_.ShortTimeFormat;
}

std::string TZanvoFormats::DefaultCurrencyFormat() const {
  // A symbol holding characters the number format reads ("руб.") goes in quotes.
  std::string symbol = settings_.CurrencyString;
  if (symbol.find_first_of("0#.,;Ee'\"") != std::string::npos) {
    std::string quoted = "\"";
    // Double quotes within the symbol are left out, since the first one would end the quoted text
    // and the format has no way to escape it.
    for (char c : symbol)
      if (c != '"') quoted += c;
    symbol = quoted + "\"";
  }
  const std::string amount(kDefaultFloatFormat);
  // Selects the symbol before or after the amount, without a blank (0 and 1) or with one (2 and
  // 3). Values outside 0 to 3 act like 0.
  switch (settings_.CurrencyFormat) {
    case 1:
      return amount + symbol;
    case 2:
      return symbol + " " + amount;
    case 3:
      return amount + " " + symbol;
    default:
      return symbol + amount;
  }
}

// An empty value means a return to the default. fallback may view a temporary string made in the
// caller's argument list; it lives until this call returns, so it is copied here and must not be
// kept as a view.
void TZanvoFormats::SetText(std::string& field, const std::string& value,
                            std::string_view fallback) {
  if (value == field) return;
  field = value.empty() ? std::string(fallback) : value;
}

void TZanvoFormats::SetIntegerFormat(const std::string& value) {
  SetText(integer_format_, value, kDefaultIntegerFormat);
}
// Does not use SetText, so an empty format is kept; ZanvoFormatFloat then writes the shortest text
// of the number.
void TZanvoFormats::SetFloatFormat(const std::string& value) {
  if (value != float_format_) float_format_ = value;
}
void TZanvoFormats::SetDateFormat(const std::string& value) {
  SetText(date_format_, value, DefaultDateFormat());
}
void TZanvoFormats::SetTimeFormat(const std::string& value) {
  SetText(time_format_, value, DefaultTimeFormat());
}
void TZanvoFormats::SetDateTimeFormat(const std::string& value) {
  SetText(date_time_format_, value, DefaultDateTimeFormat());
}
void TZanvoFormats::SetCurrencyFormat(const std::string& value) {
  SetText(currency_format_, value, DefaultCurrencyFormat());
}
void TZanvoFormats::SetBooleanTrue(const std::string& value) {
  SetText(boolean_true_, value, kDefaultBooleanTrue);
}
void TZanvoFormats::SetBooleanFalse(const std::string& value) {
  SetText(boolean_false_, value, kDefaultBooleanFalse);
}
// Has no default to fall back on, so an empty text stays empty. Outer blanks are removed before
// the text is stored.
void TZanvoFormats::SetNullString(const std::string& value) {
  if (value != null_string_) null_string_ = Trim(value);
}

}  // namespace dv
