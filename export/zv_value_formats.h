// Value formats of the export: the locale settings numbers and dates are shown and read with
// (TZanvoLocaleSettings), the nine format texts an export applies to its columns
// (TZanvoFormats), and the conversions behind them: number and date-time formatting with format
// texts, and reading numbers and date-times from texts.
//
// Locale settings are passed in, never taken from the process: the front end fills a
// TZanvoLocaleSettings from the user's settings and hands it to the TZanvoFormats of the
// export component; without that, DefaultLocaleSettings() (a "C"-like locale: "." decimal and
// "," thousands separators, ISO dates) applies.
//
// Format texts (outside input: they come from option files and the user):
//   numbers (ZanvoFormatFloat): up to three sections separated by ";" (positive; negative; zero),
//     "0" digit, "#" optional digit, "." decimal separator, "," anywhere among the integer
//     placeholders: thousands separators, "E+00"/"E-00" scientific notation, text in single
//     or double quotes and every other character as it stands. An empty format gives the
//     shortest text of the number. Rounding is half away from zero, done on the decimal digits
//     of the value, so 64-bit integers and exact DECIMAL texts keep all their digits.
//   dates (ZanvoFormatDateTime): c, d, dd, ddd, dddd, ddddd (short date), dddddd (long date),
//     m, mm, mmm, mmmm (minutes right after an hour), yy, yyyy, h, hh, n, nn, s, ss, z, zzz,
//     t (short time), tt (long time), am/pm, a/p, ampm (12-hour clock), "/" the date separator,
//     ":" the time separator, quoted text; letters in any case. An empty format is "c".
// Reading: a number or date-time text is read in the form the settings give first, then in the
// locale-free form the data sources produce ("." decimal separator, ISO dates), so a value read
// from a server keeps converting whatever the user's locale is.
//
// Plain values and free functions: safe from any thread as long as each object is used by one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/persistent.h"

namespace dv {

// The type of a column's values.
enum TZanvoColType : std::uint8_t {
  ectInteger,
  ectBigint,
  ectFloat,
  ectCurrency,
  ectDate,
  ectTime,
  ectDateTime,
  ectString,
  ectBoolean,
  ectUnknown,
};
const TEnumInfo& ZanvoColTypeInfo();

// The locale settings of number and date-time texts. Texts are UTF-8.
struct TZanvoLocaleSettings {
  std::string DecimalSeparator = ".";
  std::string ThousandSeparator = ",";
  std::string DateSeparator = "-";
  std::string TimeSeparator = ":";
  std::string ShortDateFormat = "yyyy/mm/dd";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string CurrencyString;
  // Where the currency symbol goes: 0 before the amount, 1 after it, 2 before it with a space,
  // 3 after it with a space.
  int CurrencyFormat = 0;
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  // Sunday first.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
};

// The "C"-like settings used when the program installs none ("/" in ShortDateFormat is the
// DateSeparator "-", so dates read 2024-05-31).
const TZanvoLocaleSettings& DefaultLocaleSettings();

// A decimal number held as its digits: the value is 0.Digits x 10^Exponent, with no leading
// zero in Digits; zero has no digits.
struct TZanvoNumber {
  bool Negative = false;
  std::string Digits;
  int Exponent = 0;

  bool IsZero() const { return Digits.empty(); }
  static TZanvoNumber FromInt64(std::int64_t value);
  // The shortest text that reads back to the same double; false for NaN and infinities.
  static bool FromDouble(double value, TZanvoNumber& number);
};

// [blanks][sign]digits[separator digits][(e|E)[sign]digits][blanks] with the settings'
// decimal separator, then with "."; no thousands separators. False for anything else.
bool ZanvoTextToNumber(std::string_view text, const TZanvoLocaleSettings& settings,
                       TZanvoNumber& number);
// The same read as a double; false also when it is out of the double's range.
bool ZanvoTextToFloat(std::string_view text, const TZanvoLocaleSettings& settings, double& value);
// A date (in the order of ShortDateFormat, parts separated by DateSeparator), a date and a time,
// or a time alone (hours, minutes, optional seconds and fraction separated by TimeSeparator,
// optionally followed by the AM or PM text); then the ISO forms of TryIsoStringToDateTime.
// A one- or two-digit year is 2000..2049 below 50, else 1950..1999. A time alone gives a value
// on 30 December 1899 (day 0).
bool ZanvoTextToDateTime(std::string_view text, const TZanvoLocaleSettings& settings,
                         TDateTime& value);

std::string ZanvoFormatFloat(std::string_view format, const TZanvoNumber& number,
                             const TZanvoLocaleSettings& settings);
std::string ZanvoFormatFloat(std::string_view format, double value,
                             const TZanvoLocaleSettings& settings);
// An empty text for a value outside 0001-01-01 .. 9999-12-31.
std::string ZanvoFormatDateTime(std::string_view format, TDateTime value,
                                const TZanvoLocaleSettings& settings);

// The nine texts an export formats its values with. Each setter does nothing when the text
// equals the current one. Setting the empty text restores the default, except for FloatFormat
// (stored empty) and NullString (stored with leading and trailing characters below 33
// removed). The defaults of the date, time and currency texts come from the locale settings.
class TZanvoFormats : public TPersistent {
 public:
  static constexpr std::string_view kDefaultIntegerFormat = "#,###,##0";
  static constexpr std::string_view kDefaultFloatFormat = "#,###,##0.00";
  static constexpr std::string_view kDefaultBooleanTrue = "true";
  static constexpr std::string_view kDefaultBooleanFalse = "false";

  explicit TZanvoFormats(const TZanvoLocaleSettings& settings = DefaultLocaleSettings());

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Copies the locale settings and then the nine texts through the setters.
  void Assign(const TPersistent& source) override;

  // The settings values are shown and read with. Installing others moves every text that stands
  // at its old default to the new default.
  const TZanvoLocaleSettings& LocaleSettings() const { return settings_; }
  void SetLocaleSettings(const TZanvoLocaleSettings& settings);

  // The default texts under the current settings.
  std::string DefaultDateFormat() const;
  std::string DefaultTimeFormat() const;
  std::string DefaultDateTimeFormat() const;
  std::string DefaultCurrencyFormat() const;

  const std::string& IntegerFormat() const { return integer_format_; }
  void SetIntegerFormat(const std::string& value);
  const std::string& FloatFormat() const { return float_format_; }
  void SetFloatFormat(const std::string& value);
  const std::string& DateFormat() const { return date_format_; }
  void SetDateFormat(const std::string& value);
  const std::string& TimeFormat() const { return time_format_; }
  void SetTimeFormat(const std::string& value);
  const std::string& DateTimeFormat() const { return date_time_format_; }
  void SetDateTimeFormat(const std::string& value);
  const std::string& CurrencyFormat() const { return currency_format_; }
  void SetCurrencyFormat(const std::string& value);
  const std::string& BooleanTrue() const { return boolean_true_; }
  void SetBooleanTrue(const std::string& value);
  const std::string& BooleanFalse() const { return boolean_false_; }
  void SetBooleanFalse(const std::string& value);
  const std::string& NullString() const { return null_string_; }
  void SetNullString(const std::string& value);

 private:
  static void SetText(std::string& field, const std::string& value, std::string_view fallback);

  TZanvoLocaleSettings settings_;
  std::string integer_format_;
  std::string float_format_;
  std::string date_format_;
  std::string time_format_;
  std::string date_time_format_;
  std::string currency_format_;
  std::string boolean_true_;
  std::string boolean_false_;
  std::string null_string_;
};

}  // namespace dv
