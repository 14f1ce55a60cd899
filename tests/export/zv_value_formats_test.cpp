// Number and date-time texts of the export under two locale settings (a "C"-like one and one
// with "," as the decimal and "." as the thousands separator), reading texts in either form,
// and the nine format texts with their defaults.
#include "export/zv_value_formats.h"

#include <gtest/gtest.h>

#include <string>

namespace dv {
namespace {

// Only the fields set here differ from the default settings, so anything else, such as the short
// day and month names, reads the same in both locales. The name arrays count from 0: index 2 is
// March among the months and, with Sunday at 0, Tuesday among the days, the two names the date
// tests need.
TZanvoLocaleSettings German() {
  TZanvoLocaleSettings s;
  s.DecimalSeparator = ",";
  s.ThousandSeparator = ".";
  s.DateSeparator = ".";
  s.ShortDateFormat = "dd/mm/yyyy";
  s.LongDateFormat = "dddd, d. mmmm yyyy";
  s.ShortTimeFormat = "hh:nn";
  s.LongTimeFormat = "hh:nn:ss";
  s.CurrencyString = "\u20ac";
  // Placement 3 puts the symbol after the amount with a blank between, which gives the default
  // "#,###,##0.00 €" expected further down.
  s.CurrencyFormat = 3;
  s.LongMonthNames[2] = "M\u00e4rz";
  s.LongDayNames[2] = "Dienstag";
  return s;
}

// Reads the literal under the default settings, so test values are written with "." whatever
// locale they are formatted in later. Going from text rather than through a double keeps all
// digits of 12345678901234567890.125. A text that can't be read fails the test but does not stop
// it.
TZanvoNumber Number(const char* text) {
  TZanvoNumber number;
  EXPECT_TRUE(ZanvoTextToNumber(text, DefaultLocaleSettings(), number)) << text;
  return number;
}

// In a format, "," and "." are fixed placeholders for grouping and the decimal point; the locale
// decides only which characters come out. One format therefore serves both expected texts.
TEST(ZanvoFormatFloat, UnderTwoLocales) {
  struct Case {
    const char* name;
    const char* format;
    const char* value;  // an exact decimal text
    const char* c_text;
    const char* german_text;
  };
  // Rounding happens before the digits are laid out, so a carry can lengthen the number: 9.96
  // under "0.0" becomes 10.0, and 9.99 under "0.0E+00" becomes 10.0, which is rescaled to 1.0E+01.
  // A negative section supplies its own sign, hence "(5)" without a minus.
  const Case cases[] = {
      {"integer with thousands", "#,###,##0", "1234567", "1,234,567", "1.234.567"},
      {"below a thousand", "#,###,##0", "12", "12", "12"},
      {"zero keeps its one digit", "#,###,##0", "0", "0", "0"},
      {"two decimals", "#,###,##0.00", "1234.5", "1,234.50", "1.234,50"},
      {"negative", "#,###,##0.00", "-1234.5", "-1,234.50", "-1.234,50"},
      {"rounded half away from zero", "0.00", "2.345", "2.35", "2,35"},
      {"negative rounded half away from zero", "0.00", "-2.345", "-2.35", "-2,35"},
      {"rounded to zero shows no sign", "0.00", "-0.001", "0.00", "0,00"},
      {"carry into the integer part", "0.0", "9.96", "10.0", "10,0"},
      {"optional decimals", "0.##", "2.5", "2.5", "2,5"},
      {"optional decimals of a whole number", "0.##", "3", "3", "3"},
      {"no integer digit required", "#.00", "0.5", ".50", ",50"},
      {"leading zeros", "000", "7", "007", "007"},
      {"sections: negative", "0;(0);zero", "-5", "(5)", "(5)"},
      {"sections: zero", "0;(0);zero", "0", "zero", "zero"},
      {"scientific", "0.00E+00", "12345", "1.23E+04", "1,23E+04"},
      {"scientific, small", "0.0E-0", "0.00012", "1.2E-4", "1,2E-4"},
      {"scientific, rounding carries", "0.0E+00", "9.99", "1.0E+01", "1,0E+01"},
      {"quoted and plain literals", "'No. '0\" pcs\"", "42", "No. 42 pcs", "No. 42 pcs"},
      {"64-bit integer keeps all digits", "#,##0", "9223372036854775807",
       "9,223,372,036,854,775,807", "9.223.372.036.854.775.807"},
      {"exact decimal keeps all digits", "0.00", "12345678901234567890.125",
       "12345678901234567890.13", "12345678901234567890,13"},
      {"empty format: shortest text", "", "-1234.5", "-1234.5", "-1234,5"},
      {"empty format: large", "", "1E20", "1E20", "1E20"},
  };
  const TZanvoLocaleSettings german = German();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TZanvoNumber number = Number(c.value);
    EXPECT_EQ(ZanvoFormatFloat(c.format, number, DefaultLocaleSettings()), c.c_text);
    EXPECT_EQ(ZanvoFormatFloat(c.format, number, german), c.german_text);
  }
  // The double overload. 0.125 is exact in binary, so this is a true tie: half away from zero
  // gives 0.13, where half to even would give 0.12.
  EXPECT_EQ(ZanvoFormatFloat("0.00", 0.125, DefaultLocaleSettings()), "0.13");
  // The magnitude of INT64_MIN, 9223372036854775808, does not fit a signed 64-bit integer, so code
  // that simply negated the value before writing its digits would overflow here.
  EXPECT_EQ(ZanvoFormatFloat("#,##0", TZanvoNumber::FromInt64(INT64_MIN), german),
            "-9.223.372.036.854.775.808");
}

TEST(ZanvoTextToFloat, ReadsTheLocaleFormThenTheLocaleFreeOne) {
  struct Case {
    const char* text;
    bool c_ok;
    double c_value;
    bool german_ok;
    double german_value;
  };
  // Under the German settings "1.5" fails the first reading, because "," is the decimal separator
  // there, and succeeds in the locale-free one. "1.234,5" fits neither reading and is refused
  // instead of being taken for 1234.5. Blanks around a number are ignored; an exponent beyond the
  // range of a double is a failure, not infinity.
  const Case cases[] = {
      {"1.5", true, 1.5, true, 1.5},  // what data sources give reads under every locale
      {"1,5", false, 0, true, 1.5},    {" -2.5e3 ", true, -2500, true, -2500},
      {"1,234.5", false, 0, false, 0},  // thousands separators are not read
      {"1.234,5", false, 0, false, 0}, {"12a", false, 0, false, 0},
      {"", false, 0, false, 0},        {".", false, 0, false, 0},
      {"1e99999", false, 0, false, 0},
  };
  const TZanvoLocaleSettings german = German();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 0;
    EXPECT_EQ(ZanvoTextToFloat(c.text, DefaultLocaleSettings(), value), c.c_ok);
    // The value is compared only after a successful reading; what a failed one leaves in it is not
    // fixed by this test.
    if (c.c_ok) {
      EXPECT_DOUBLE_EQ(value, c.c_value);
    }
    EXPECT_EQ(ZanvoTextToFloat(c.text, german, value), c.german_ok);
    if (c.german_ok) {
      EXPECT_DOUBLE_EQ(value, c.german_value);
    }
  }
}

TEST(ZanvoFormatDateTime, Specifiers) {
  // Tuesday, 5 March 2024, 14:07:09.045
  const TDateTime value = ComposeDateTime(static_cast<std::int64_t>(EncodeDate(2024, 3, 5).Value),
                                          ((14 * 60 + 7) * 60 + 9) * 1000 + 45);
  struct Case {
    const char* format;
    const char* c_text;
    const char* german_text;
  };
  // "/" stands for the locale's date separator, "-" by default and "." in German. "mm" means the
  // month except right after an hour, so "hh:mm" gives 14:07 and not 14:03. "ddddd" and "dddddd"
  // expand to the short and long date formats, and the empty format gives the short date followed
  // by the long time.
  const Case cases[] = {
      {"yyyy/mm/dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045", "2024.03.05 14:07:09.045"},
      {"d/m/yy", "5-3-24", "5.3.24"},
      {"dddd d mmmm", "Tuesday 5 March", "Dienstag 5 M\u00e4rz"},
      {"ddd mmm", "Tue Mar", "Tue Mar"},
      {"hh:mm", "14:07", "14:07"},  // minutes right after an hour
      {"h:nn am/pm", "2:07 pm", "2:07 pm"},
      {"h AMPM", "2 PM", "2 PM"},
      {"'at' t", "at 14:07", "at 14:07"},
      {"ddddd", "2024-03-05", "05.03.2024"},
      {"dddddd", "Tuesday, March 5, 2024", "Dienstag, 5. M\u00e4rz 2024"},
      {"", "2024-03-05 14:07:09", "05.03.2024 14:07:09"},
  };
  const TZanvoLocaleSettings german = German();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(ZanvoFormatDateTime(c.format, value, DefaultLocaleSettings()), c.c_text);
    EXPECT_EQ(ZanvoFormatDateTime(c.format, value, german), c.german_text);
  }
  // A date alone shows no time with "c"; a value outside the calendar gives nothing.
  EXPECT_EQ(ZanvoFormatDateTime("c", EncodeDate(2024, 3, 5), german), "05.03.2024");
  // The value counts days, and 1e10 of them lie millions of years past any four-digit year.
  EXPECT_EQ(ZanvoFormatDateTime("yyyy", TDateTime(1e10), german), "");
  // A settings format naming itself ends.
  TZanvoLocaleSettings loop = german;
  // "c" expands to the short date format, which now asks for the short date again. Expansion has
  // to be cut off, or it would recurse without end; the expected result is an empty text.
  loop.ShortDateFormat = "ddddd";
  EXPECT_EQ(ZanvoFormatDateTime("c", EncodeDate(2024, 3, 5), loop), "");
}

TEST(ZanvoTextToDateTime, ReadsTheLocaleOrderThenIso) {
  struct Case {
    const char* text;
    bool german_ok;
    const char* iso;  // DateTimeToIsoString of the value read
  };
  // The order of day, month and year comes from the short date format. A time alone falls on day
  // zero, 1899-12-30. Fractions round to milliseconds and may carry: 09,9996 becomes 10 seconds,
  // but 23:59:59,9996 would carry into the next day and is refused. In "2:07:09,5 PM" the hour
  // becomes 14 and ",5" is 500 ms.
  const Case cases[] = {
      {"05.03.2024", true, "2024-03-05"},
      {"5.3.24", true, "2024-03-05"},
      {"05.03.2024 14:07", true, "2024-03-05 14:07:00"},
      {"05.03.2024 2:07:09,5 PM", true, "2024-03-05 14:07:09.500"},
      {"14:07:09", true, "1899-12-30 14:07:09"},
      {"14:07:09,9996", true, "1899-12-30 14:07:10"},
      {"23:59:59,9996", false, ""},
      {"2024-03-05 14:07:09.045", true, "2024-03-05 14:07:09.045"},  // ISO, as sources give it
      {"31.02.2024", false, ""},
      {"05.03", false, ""},
      {"25:00", false, ""},
      {"abc", false, ""},
  };
  const TZanvoLocaleSettings german = German();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDateTime value;
    // A wrong verdict ends the whole test here, so a value that was never read is not compared.
    ASSERT_EQ(ZanvoTextToDateTime(c.text, german, value), c.german_ok);
    if (c.german_ok) {
      EXPECT_EQ(DateTimeToIsoString(value), c.iso);
    }
  }
  // The default settings read year-month-day.
  TDateTime value;
  ASSERT_TRUE(ZanvoTextToDateTime("2024-03-05", DefaultLocaleSettings(), value));
  EXPECT_EQ(DateTimeToIsoString(value), "2024-03-05");
  // Both the default order and ISO put the year first, so a text that starts with the day has no
  // reading left.
  EXPECT_FALSE(ZanvoTextToDateTime("05.03.2024", DefaultLocaleSettings(), value));
}

// The date and time defaults come from the short formats of the settings, and the date-time
// default joins these two with a blank; the long time format, with its seconds, is not used.
TEST(ZanvoFormats, DefaultsAndSetters) {
  TZanvoFormats formats(German());
  EXPECT_EQ(formats.IntegerFormat(), "#,###,##0");
  EXPECT_EQ(formats.FloatFormat(), "#,###,##0.00");
  EXPECT_EQ(formats.DateFormat(), "dd/mm/yyyy");
  EXPECT_EQ(formats.TimeFormat(), "hh:nn");
  EXPECT_EQ(formats.DateTimeFormat(), "dd/mm/yyyy hh:nn");
  EXPECT_EQ(formats.CurrencyFormat(), "#,###,##0.00 \u20ac");
  EXPECT_EQ(formats.BooleanTrue(), "true");
  EXPECT_EQ(formats.BooleanFalse(), "false");
  EXPECT_EQ(formats.NullString(), "");

  struct Case {
    const char* name;
    void (TZanvoFormats::*set)(const std::string&);
    const std::string& (TZanvoFormats::*get)() const;
    const char* after_empty;
  };
  // Setting an empty text brings back the default, with one exception: FloatFormat stays empty,
  // which ZanvoFormatFloat takes as a request for the shortest text. NullString also ends up
  // empty, but that is its default.
  const Case cases[] = {
      {"IntegerFormat", &TZanvoFormats::SetIntegerFormat, &TZanvoFormats::IntegerFormat,
       "#,###,##0"},
      {"FloatFormat", &TZanvoFormats::SetFloatFormat, &TZanvoFormats::FloatFormat, ""},
      {"DateFormat", &TZanvoFormats::SetDateFormat, &TZanvoFormats::DateFormat, "dd/mm/yyyy"},
      {"TimeFormat", &TZanvoFormats::SetTimeFormat, &TZanvoFormats::TimeFormat, "hh:nn"},
      {"DateTimeFormat", &TZanvoFormats::SetDateTimeFormat, &TZanvoFormats::DateTimeFormat,
       "dd/mm/yyyy hh:nn"},
      {"CurrencyFormat", &TZanvoFormats::SetCurrencyFormat, &TZanvoFormats::CurrencyFormat,
       "#,###,##0.00 \u20ac"},
      {"BooleanTrue", &TZanvoFormats::SetBooleanTrue, &TZanvoFormats::BooleanTrue, "true"},
      {"BooleanFalse", &TZanvoFormats::SetBooleanFalse, &TZanvoFormats::BooleanFalse, "false"},
      {"NullString", &TZanvoFormats::SetNullString, &TZanvoFormats::NullString, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (formats.*c.set)(" x ");
    // NullString is trimmed when set, the other eight texts keep their blanks.
    EXPECT_EQ((formats.*c.get)(), std::string(c.name) == "NullString" ? "x" : " x ");
    (formats.*c.set)("");
    EXPECT_EQ((formats.*c.get)(), c.after_empty);
  }
}

TEST(ZanvoFormats, CurrencyDefaultFollowsThePlacement) {
  struct Case {
    int placement;
    const char* symbol;
    const char* format;
  };
  // Even placements put the symbol before the amount, odd ones after it; 2 and 3 add a blank. A
  // symbol containing a point is quoted, since a bare "." in a format would be read as the decimal
  // point.
  const Case cases[] = {
      {0, "$", "$#,###,##0.00"},
      {1, "\u20ac", "#,###,##0.00\u20ac"},
      {2, "CHF", "CHF #,###,##0.00"},
      {3, "\u20ac", "#,###,##0.00 \u20ac"},
      {3, "\u0440\u0443\u0431.", "#,###,##0.00 \"\u0440\u0443\u0431.\""},  // a point in the symbol
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TZanvoLocaleSettings settings;
    settings.CurrencyString = c.symbol;
    settings.CurrencyFormat = c.placement;
    TZanvoFormats formats(settings);
    EXPECT_EQ(formats.CurrencyFormat(), c.format);
    // Finds where the amount starts, in bytes. With the symbol in front that is its length, plus
    // one for the blank of placement 2: "CHF 1,234.50" gives 3 + 1 = 4. With the symbol behind it
    // is 0.
    EXPECT_EQ(ZanvoFormatFloat(formats.CurrencyFormat(), 1234.5, settings).find("1,234.50"),
              c.placement % 2 == 0 ? std::string(c.symbol).size() + (c.placement == 2) : size_t{0});
  }
}

TEST(ZanvoFormats, NewSettingsMoveOnlyTheTextsAtTheirDefaults) {
  TZanvoFormats formats;
  EXPECT_EQ(formats.DateFormat(), "yyyy/mm/dd");
  // Must be set before the settings change: a text that differs from its default at that moment
  // counts as the user's own and is kept. The date-time text still follows the new settings and
  // does not pick up this time format.
  formats.SetTimeFormat("hh:nn:ss.zzz");
  formats.SetLocaleSettings(German());
  EXPECT_EQ(formats.DateFormat(), "dd/mm/yyyy");
  EXPECT_EQ(formats.DateTimeFormat(), "dd/mm/yyyy hh:nn");
  EXPECT_EQ(formats.TimeFormat(), "hh:nn:ss.zzz");
  EXPECT_EQ(formats.LocaleSettings().DecimalSeparator, ",");

  // Assigning copies the settings and the nine texts.
  formats.SetNullString("NULL");
  // An empty float format differs from the default, so the copy shows that Assign does not replace
  // it with "#,###,##0.00".
  formats.SetFloatFormat("");
  TZanvoFormats copy;
  copy.Assign(formats);
  EXPECT_EQ(copy.LocaleSettings().DecimalSeparator, ",");
  EXPECT_EQ(copy.TimeFormat(), "hh:nn:ss.zzz");
  EXPECT_EQ(copy.DateFormat(), "dd/mm/yyyy");
  EXPECT_EQ(copy.FloatFormat(), "");
  EXPECT_EQ(copy.NullString(), "NULL");
  // The published properties are the nine texts.
  EXPECT_NE(GetPropInfo(copy, "NullString"), nullptr);
  // A published property added to or removed from the class changes this count.
  EXPECT_EQ(GetPropList(copy).size(), 9u);
}

}  // namespace
}  // namespace dv
