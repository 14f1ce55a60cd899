/*
 * Turns field values into the text a given database kind expects, and reads field texts back into
 * values. FieldValueToText deals with null and conversion errors around FieldText, which picks the
 * format by field type and then by database kind. TextToFieldValue switches on the field type too
 * and falls back to a default where a number cannot be read. The date and time helpers keep
 * fractions of a second for PostgreSQL and write month-first dates for InterBase.
 */
#include "dataaccess/sql/sql_value_texts.h"

#include <cstdio>
#include <limits>

#include "dataaccess/sql/sql_string_literal.h"
#include "dataaccess/sql/sql_text_utils.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// Copies each byte into one UTF-16 unit without decoding, so only ASCII may be passed.
std::u16string Widen(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// "hh:mm:ss[.micro]" of milliseconds since midnight.
std::u16string FractionTimeText(std::int64_t msec) {
  const std::int64_t ms = msec % 1000;
  const std::int64_t seconds = msec / 1000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  std::string out = buf;
  if (ms != 0) {
    // Six digits keep the leading zeros: 5 ms is 005000, cut to 005, and 250 ms becomes 25. As ms
    // is not 0 here, at least one digit remains.
    std::snprintf(buf, sizeof buf, "%06d", static_cast<int>(ms * 1000));
    std::string micro = buf;
    while (!micro.empty() && micro.back() == '0') micro.pop_back();
    out += '.';
    out += micro;
  }
  return Widen(out);
}

// "mm/dd/yyyy" and, with time, " hh:nn:ss".
std::u16string UsText(TDateTime value, bool with_time) {
  TDateTimeParts p;
  if (!TryDecodeDateTime(value, p)) return {};
  char buf[32];
  if (with_time) {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", p.Month, p.Day, p.Year, p.Hour,
                  p.Minute, p.Second);
  } else {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", p.Month, p.Day, p.Year);
  }
  return Widen(buf);
}

bool IsZeroDateText(std::u16string_view text) {
  return text == u"0000-00-00" || text == u"0000-00-00 00:00:00";
}

// The text carries no added quotes or escapes. A database kind not named in a case takes the last
// return of that case.
std::u16string FieldText(const TVariant& value, TFieldType field_type, std::uint8_t database_kind) {
  switch (field_type) {
    case ftSmallint:
    case ftInteger:
      return Utf8ToUtf16(std::to_string(value.AsInt64()));
    case ftBoolean: {
      const bool b = value.AsBoolean();
      if (database_kind == dkPostgreSql) return b ? u"t" : u"f";
      if (database_kind == dkMsSql) return b ? u"1" : u"0";
      return b ? u"Y" : u"N";
    }
    case ftFloat:
      return Widen(FloatToDotText(value.AsDouble()));
    case ftCurrency:
      if (database_kind == dkPostgreSql) return MoneyText(value.AsDouble()) + u"::money";
      return Widen(FloatToDotText(value.AsDouble()));
    case ftBCD:
      return Widen(CurrToStr(value.AsCurrency()));
    case ftDate:
      if (database_kind == dkInterBase) return DateToUsText(value.AsDateTime());
      return Widen(DateToIsoText(value.AsDateTime()));
    case ftTime:
      if (database_kind == dkPostgreSql) return TimeToFractionText(value.AsDateTime());
      return Widen(TimeToIsoText(value.AsDateTime()));
    case ftDateTime:
      if (database_kind == dkInterBase) return DateTimeToUsText(value.AsDateTime());
      if (database_kind == dkPostgreSql) return DateTimeToFractionText(value.AsDateTime());
      // A whole-day part of 0 becomes 0000-00-00 here, while the PostgreSQL branch above writes it
      // as 1899-12-30.
      return Widen(DateTimeToSqlDateText(value.AsDateTime()));
    default:
      return value.AsWideString();
  }
}

}  // namespace

std::u16string EscapeMySqlText(std::u16string_view text) {
  return QuoteSQLString(text, false);
}

// Writes the code of each character, with two digits up to U+00FF: AB gives 0x4142. An empty text
// gives the word NULL, since 0x alone would hold no digits.
std::u16string HexLiteral(std::u16string_view text) {
  if (text.empty()) return u"NULL";
  std::string out = "0x";
  char buf[8];
  for (char16_t c : text) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(c));
    out += buf;
  }
  return Widen(out);
}

std::u16string DateTimeToUsText(TDateTime value) {
  std::int64_t days = 0, msec = 0;
  if (!TrySplitDateTime(value, days, msec)) return {};
  // Midnight is written as the date alone.
  return UsText(value, msec != 0);
}

std::u16string DateToUsText(TDateTime value) {
  return UsText(value, false);
}

std::u16string ZeroPadWide(std::int32_t number, int width) {
  const bool negative = number < 0;
  // Widened to 64 bits before the sign is turned, because the smallest 32-bit number has no
  // positive counterpart.
  std::string digits = std::to_string(negative ? -static_cast<std::int64_t>(number)
                                               : static_cast<std::int64_t>(number));
  const std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
  // The sign counts towards the width: -5 at width 3 is -05.
  const std::size_t have = digits.size() + (negative ? 1 : 0);
  if (have < wanted) digits.insert(0, wanted - have, '0');
  if (negative) digits.insert(0, 1, '-');
  return Widen(digits);
}

std::u16string TimeToFractionText(TDateTime value) {
  std::int64_t days = 0, msec = 0;
  if (value.Value < 0 || !TrySplitDateTime(value, days, msec)) return u"00:00:00";
  return FractionTimeText(msec);
}

std::u16string DateTimeToFractionText(TDateTime value) {
  std::int64_t days = 0, msec = 0;
  if (!TrySplitDateTime(value, days, msec)) return {};
  // The time of day, also for dates before 1899-12-30 (whose values are negative).
  std::u16string out = Widen(DateToIsoText(value));
  if (msec != 0) out += u' ' + FractionTimeText(msec);
  return out;
}

TDateTime ParseTimeWithFraction(std::u16string_view text) {
  if (text.size() <= 7) return TDateTime(0);
  // Through the UTF-8 readers: the parts are ASCII digits; anything else does not convert.
  std::string ascii;
  ascii.reserve(text.size());
  for (char16_t c : text) ascii += c < 0x80 ? static_cast<char>(c) : '?';
  std::int64_t msec = 0, days = 0;
  // ParseDateTimeOrTime of a text shorter than 10 reads just the time; use its milliseconds.
  std::string head = ascii.substr(0, 8);
  // The cut to 8 characters matters: with its fraction, 12:34:56.5 has 10 characters and would be
  // read as a date.
  TrySplitDateTime(ParseDateTimeOrTime(head), days, msec);
  if (ascii.size() > 9 && (ascii[8] == ',' || ascii[8] == '.')) {
    std::string_view digits(ascii);
    digits.remove_prefix(9);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
      digits.remove_suffix(1);
    // A fraction followed by something other than blanks or tabs, such as the offset in
    // 12:34:56.5+02, is dropped whole, and the time keeps its full seconds.
    bool all_digits = !digits.empty();
    for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
    if (all_digits) {
      // Rounded to milliseconds, at most .999 so that the time stays inside its second.
      int scaled = 0;
      // Four digits are taken, missing ones as 0, and the fourth decides the rounding: .5 gives
      // 5000 and so 500 ms, .1236 gives 124, and .9996 gives 1000, which is held at 999. Later
      // digits are ignored.
      for (std::size_t i = 0; i < 4; ++i)
        scaled = scaled * 10 + (i < digits.size() ? digits[i] - '0' : 0);
      const int fraction = (scaled + 5) / 10;
      msec += fraction > 999 ? 999 : fraction;
    }
  }
  return ComposeDateTime(0, msec);
}

TDateTime ParseDateTimeWithFraction(std::u16string_view text) {
  std::int64_t days = 0, msec = 0, ignored = 0;
  std::u16string_view rest = text;
  // Ten characters or more are taken to start with a date, so a bare time with a fraction belongs
  // in ParseTimeWithFraction.
  if (text.size() >= 10) {
    std::string date;
    for (char16_t c : text.substr(0, 10)) date += c < 0x80 ? static_cast<char>(c) : '?';
    TrySplitDateTime(ParseDateTime(date), days, ignored);
    // The character between date and time is skipped whatever it is, a blank or a T.
    rest = text.size() > 11 ? text.substr(11) : std::u16string_view();
  }
  if (rest.size() > 7) TrySplitDateTime(ParseTimeWithFraction(rest), ignored, msec);
  return ComposeDateTime(days, msec);
}

TVariant TextToFieldValue(std::u16string_view text, TFieldType field_type,
                          std::uint8_t database_kind) {
  switch (field_type) {
    case ftSmallint:
    case ftInteger: {
      std::int64_t v = 0;
      // A number outside the 32-bit range is treated like an unreadable one: 3000000000 gives 0,
      // not a wrapped value. Both integer types share this range.
      if (!TryTextToInt64(Utf16ToUtf8(text), v) || v < std::numeric_limits<std::int32_t>::min() ||
          v > std::numeric_limits<std::int32_t>::max())
        v = 0;
      return TVariant(static_cast<std::int32_t>(v));
    }
    case ftBoolean: {
      // The first character alone decides: true, Yes and 1 are true, and an empty text is false.
      const char16_t c = text.empty() ? u'\0' : text.front();
      return TVariant(c == u'T' || c == u't' || c == u'Y' || c == u'y' || c == u'1');
    }
    case ftFloat:
    case ftCurrency:
      return TVariant(StrToFloatDefAnySeparator(Utf16ToUtf8(text), 0));
    case ftBCD:
      return TVariant(TextToCurrencyDef(Utf16ToUtf8(text), Currency{}));
    case ftDate:
    case ftDateTime:
      // Tested before parsing, which would clamp the zero date to 0001-01-01. The variant then
      // holds the integer -1 and not a date, so a caller must expect both.
      if (IsZeroDateText(text)) return TVariant(std::int32_t{-1});
      if (database_kind == dkPostgreSql) return TVariant(ParseDateTimeWithFraction(text));
      return TVariant(ParseDateTime(Utf16ToUtf8(text)));
    case ftTime:
      if (database_kind == dkPostgreSql) return TVariant(ParseTimeWithFraction(text));
      return TVariant(ParseDateTimeOrTime(Utf16ToUtf8(text)));
    default:
      return TVariant(std::u16string(text));
  }
}

std::u16string FieldValueToText(const TVariant& value, TFieldType field_type,
                                std::uint8_t database_kind) {
  // NULL comes back as plain text, so a string field that holds the word NULL gives the same
  // result.
  if (value.IsEmpty() || value.IsNull()) return u"NULL";
  try {
    return FieldText(value, field_type, database_kind);
  } catch (const EConvertError&) {
    return {};
  }
}

std::u16string MoneyText(double value) {
  std::string text = FloatToDotText(value);
  const std::size_t point = text.find('.');
  // The text is cut, not rounded: 12.349 becomes 12.34. A text with an exponent is left whole,
  // since cutting 1.2345E-7 would lose the exponent and leave 1.23.
  if (point != std::string::npos && text.find('E') == std::string::npos && text.size() > point + 3)
    text.resize(point + 3);
  return Widen(text);
}

std::string EscapeByteaText(std::optional<std::string_view> data, bool quote) {
  // Absent data gives NULL without quotes even when quote is set, whereas empty data then gives
  // ''.
  if (!data) return "NULL";
  std::string out;
  out.reserve(data->size() + 2);
  if (quote) out += '\'';
  for (char ch : *data) {
    const unsigned b = static_cast<unsigned char>(ch);
    if (b >= 32 && b <= 126 && ch != '\'' && ch != '\\') {
      out += ch;
    } else {
      // One byte becomes two backslashes and three octal digits: byte 0 gives \\000, a single
      // quote \\047, a backslash \\134 and byte 255 \\377. Where the string literal treats the
      // backslash as an escape, it uses up one and leaves the other for the bytea reader.
      out += "\\\\";
      out += static_cast<char>('0' + ((b >> 6) & 3));
      out += static_cast<char>('0' + ((b >> 3) & 7));
      out += static_cast<char>('0' + (b & 7));
    }
  }
  if (quote) out += '\'';
  return out;
}

}  // namespace dv
