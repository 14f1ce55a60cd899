/*
 * Fixes the exact results of the helpers that turn database texts into values and back. HelperAt
 * builds date-time inputs and Iso renders results, so the date-time tests at the start underpin
 * many later expectations. After them come TVariant conversions and comparisons, text, number and
 * date routines, and SQL texts; two parameterized tables then cover whole field values by field
 * type and database kind. Bad input is treated in two ways: variant conversions raise
 * EConvertError, while the text routines mostly clamp or fall back to a default.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/datasets/row_buffer.h"
#include "dataaccess/sql/sql_text_utils.h"
#include "dataaccess/sql/sql_value_texts.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "platform/variant.h"

namespace dv {
namespace {

// Days and time go to ComposeDateTime separately because a plain sum is wrong before 1899-12-30:
// day -1 at 06:00 is -1.25, not -0.75.
TDateTime HelperAt(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                   int millisecond = 0) {
  std::int64_t days = static_cast<std::int64_t>(EncodeDate(year, month, day).Value);
  // For 12:34:56 this gives 45,296 seconds, or 45,296,000 milliseconds.
  return ComposeDateTime(days, ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond);
}

// The text leaves out a midnight time and zero milliseconds, so an expected "2003-01-02" also
// proves that the time of day is zero.
std::string Iso(TDateTime value) {
  return DateTimeToIsoString(value);
}

// --- Date-time values ------------------------------------------------------------------------

TEST(DateTime, EncodesTheClassLibraryConvention) {
  // Day 0 is 1899-12-30 and whole numbers count days from it. The first and last supported days
  // are -693593 and 2958465.
  EXPECT_EQ(EncodeDate(1899, 12, 30).Value, 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1).Value, 2.0);
  EXPECT_EQ(EncodeDate(1899, 12, 29).Value, -1.0);
  EXPECT_EQ(EncodeDate(1, 1, 1).Value, -693593.0);
  EXPECT_EQ(EncodeDate(9999, 12, 31).Value, 2958465.0);
  EXPECT_EQ(EncodeTime(12, 0, 0, 0).Value, 0.5);
  // Before 1899-12-30 the fraction still counts forward from midnight.
  EXPECT_EQ(HelperAt(1899, 12, 29, 6).Value, -1.25);
  // The sign applies to the day only: -1.25 is day -1 plus a quarter of a day. With -0.25 the day
  // is 0, so it means 06:00 on 1899-12-30, the same moment as 0.25.
  EXPECT_EQ(Iso(TDateTime(-1.25)), "1899-12-29 06:00:00");
  EXPECT_EQ(Iso(TDateTime(-0.25)), "1899-12-30 06:00:00");
  EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  // The Try form reports failure by its result and must leave the output as it was; the arbitrary
  // 7 makes a stray write visible.
  TDateTime untouched(7);
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, untouched));
  EXPECT_EQ(untouched.Value, 7.0);
}

TEST(DateTime, MillisecondsRoundTripExactly) {
  // Every millisecond of a day, on dates before and after the epoch, decodes to its parts.
  for (int year : {1, 1800, 1899, 1900, 2024, 9999}) {
    // The step samples the day at about 86,660 points for each year. As 997 shares no factor with
    // 1000, the samples also vary in their millisecond part.
    for (std::int64_t ms = 0; ms < kMSecsPerDay; ms += 997) {
      // Precision is lowest for the dates farthest from day 0. Near 2,958,000 days a double still
      // resolves about 0.04 ms, so the nearest millisecond stays unambiguous.
      const TDateTime value = ComposeDateTime(
          static_cast<std::int64_t>(EncodeDate(year, year == 9999 ? 12 : 3, 1).Value), ms);
      // -1 is no valid time of day, so an output that was not written cannot match the first
      // sample, which is 0.
      std::int64_t days = 0, msec = -1;
      ASSERT_TRUE(TrySplitDateTime(value, days, msec));
      // Stops at the first mismatch instead of reporting thousands of them.
      ASSERT_EQ(msec, ms) << year;
    }
  }
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(HelperAt(2003, 1, 2, 23, 59, 59, 999), h, m, s, ms);
  EXPECT_EQ((std::vector<int>{h, m, s, ms}), (std::vector<int>{23, 59, 59, 999}));
  int y = 0, mo = 0, d = 0;
  DecodeDate(HelperAt(1600, 2, 29, 1), y, mo, d);
  EXPECT_EQ((std::vector<int>{y, mo, d}), (std::vector<int>{1600, 2, 29}));
}

TEST(DateTime, RejectsValuesOutsideTheRange) {
  std::int64_t days = 0, ms = 0;
  // The last two values lie one day outside each end of the range. NaN, infinity and huge values
  // have to be refused before any conversion to an integer, which C++ leaves undefined for them.
  // Rendering then gives an empty text, while DecodeDate raises.
  for (double v : {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 1e300, -693594.0,
                   2958466.0}) {
    EXPECT_FALSE(TrySplitDateTime(TDateTime(v), days, ms)) << v;
    EXPECT_EQ(DateTimeToIsoString(TDateTime(v)), "");
  }
  int y = 0, m = 0, d = 0;
  EXPECT_THROW(DecodeDate(TDateTime(1e300), y, m, d), EConvertError);
}

TEST(DateTime, ReadsIsoTexts) {
  struct Case {
    const char* text;
    std::string iso;  // empty: not read
  };
  // Seconds and fraction may be missing, but each part needs its full number of digits. Digits
  // beyond milliseconds are cut, not rounded: 23:59:59.9996 becomes .999 and so cannot spill into
  // the next day. A time alone lands on day 0.
  for (const Case& c : std::vector<Case>{{"2003-01-02", "2003-01-02"},
                                         {" 2003-01-02 12:34:56 ", "2003-01-02 12:34:56"},
                                         {"2003-01-02T12:34", "2003-01-02 12:34:00"},
                                         {"1700-06-30 23:59:59.9996", "1700-06-30 23:59:59.999"},
                                         {"12:30:45.12", "1899-12-30 12:30:45.120"},
                                         {"2003-02-29", ""},
                                         {"2003-01-02 24:00:00", ""},
                                         {"2003-1-2", ""},
                                         {"12:30:", ""},
                                         {"", ""}}) {
    SCOPED_TRACE(c.text);
    TDateTime value(-5);
    EXPECT_EQ(TryIsoStringToDateTime(c.text, value), !c.iso.empty());
    if (!c.iso.empty()) {
      EXPECT_EQ(Iso(value), c.iso);
    }
  }
}

// --- TVariant --------------------------------------------------------------------------------

TEST(Variant, KindsOfConstructedValues) {
  EXPECT_EQ(TVariant().VarType(), varEmpty);
  EXPECT_EQ(TVariant::Null().VarType(), varNull);
  EXPECT_EQ(TVariant(true).VarType(), varBoolean);
  EXPECT_EQ(TVariant(5).VarType(), varInteger);
  EXPECT_EQ(TVariant(static_cast<short>(5)).VarType(), varInteger);
  // An unsigned 32-bit value may exceed the signed 32-bit range, so it is stored in the wider
  // kind, whereas a short fits varInteger.
  EXPECT_EQ(TVariant(5u).VarType(), varInt64);
  EXPECT_EQ(TVariant(5LL).VarType(), varInt64);
  EXPECT_EQ(TVariant(5ULL).VarType(), varUInt64);
  EXPECT_EQ(TVariant(1.5).VarType(), varDouble);
  EXPECT_EQ(TVariant(Currency::FromScaled(15000)).VarType(), varCurrency);
  EXPECT_EQ(TVariant(TDateTime(1.5)).VarType(), varDate);
  EXPECT_EQ(TVariant("abc").VarType(), varString);
  EXPECT_EQ(TVariant(u"abc").VarType(), varUString);
  // The explicit length keeps the zero byte, at which a plain literal would end.
  EXPECT_EQ(TVariant::FromBytes(std::string("\0\xff", 2)).VarType(), varBytes);
}

TEST(Variant, ConvertsLocaleFree) {
  EXPECT_EQ(TVariant("1.5").AsDouble(), 1.5);
  EXPECT_EQ(TVariant(u" -42 ").AsInt64(), -42);
  EXPECT_EQ(TVariant("9223372036854775807").AsInt64(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(TVariant("18446744073709551615").AsUInt64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(TVariant(2.5).AsInt64(), 2);  // half to even
  EXPECT_EQ(TVariant(3.5).AsInt64(), 4);
  EXPECT_EQ(TVariant(-2.5).AsInt64(), -2);
  // Currency holds a count of ten-thousandths, so 25000 is 2.5 and -35000 is -3.5. Both follow the
  // half-to-even rule and give 2 and -4.
  EXPECT_EQ(TVariant(Currency::FromScaled(25000)).AsInt64(), 2);
  EXPECT_EQ(TVariant(Currency::FromScaled(-35000)).AsInt64(), -4);
  // The fifth decimal does not fit the scale and is rounded: 123456.7 ten-thousandths become
  // 123457.
  EXPECT_EQ(TVariant("12.34567").AsCurrency().Scaled, 123457);
  EXPECT_EQ(TVariant(1.5).AsCurrency().Scaled, 15000);
  EXPECT_EQ(TVariant(Currency::FromScaled(-12345)).AsString(), "-1.2345");
  EXPECT_EQ(TVariant(0.1).AsString(), "0.1");
  EXPECT_EQ(TVariant(true).AsString(), "True");
  EXPECT_EQ(TVariant(true).AsInt64(), 1);
  EXPECT_TRUE(TVariant("TRUE").AsBoolean());
  EXPECT_FALSE(TVariant("0").AsBoolean());
  EXPECT_EQ(TVariant(HelperAt(2003, 1, 2, 12, 34, 56)).AsString(), "2003-01-02 12:34:56");
  EXPECT_EQ(Iso(TVariant("2003-01-02 12:34:56").AsDateTime()), "2003-01-02 12:34:56");
  EXPECT_EQ(TVariant(u"\u00e9").AsString(), "\xc3\xa9");
  EXPECT_EQ(TVariant("\xc3\xa9").AsWideString(), u"\u00e9");
  EXPECT_EQ(TVariant::FromBytes(std::string("a\0b", 3)).AsBytes(), std::string("a\0b", 3));
  // An unassigned variant converts to an empty text or 0, unlike Null, which raises for both
  // conversions.
  EXPECT_EQ(TVariant().AsString(), "");
  EXPECT_EQ(TVariant().AsInt64(), 0);
}

TEST(Variant, RaisesWhenAValueCannotBeConverted) {
  EXPECT_THROW(TVariant("abc").AsInt64(), EConvertError);
  EXPECT_THROW(TVariant("1,5").AsDouble(), EConvertError);  // "." is the separator
  EXPECT_THROW(TVariant("").AsDouble(), EConvertError);
  // Common C number parsers accept this word as infinity; here it is not a number.
  EXPECT_THROW(TVariant("INF").AsDouble(), EConvertError);
  EXPECT_THROW(TVariant::Null().AsString(), EConvertError);
  EXPECT_THROW(TVariant::Null().AsInt64(), EConvertError);
  // Above 2,147,483,647, the largest 32-bit signed value, so it raises instead of wrapping around.
  EXPECT_THROW(TVariant(3000000000LL).AsInteger(), EConvertError);
  EXPECT_THROW(TVariant(std::numeric_limits<std::uint64_t>::max()).AsInt64(), EConvertError);
  EXPECT_THROW(TVariant(-1).AsUInt64(), EConvertError);
  // The range has to be checked before the cast, since converting such a double to an integer is
  // undefined.
  EXPECT_THROW(TVariant(1e300).AsInt64(), EConvertError);
  EXPECT_THROW(TVariant(std::nan("")).AsInt64(), EConvertError);
  EXPECT_THROW(TVariant(1e300).AsCurrency(), EConvertError);
  // The value itself fits a double, but multiplied by 10,000 it exceeds the 64-bit count.
  EXPECT_THROW(TVariant("1e20").AsCurrency(), EConvertError);
  EXPECT_THROW(TVariant("maybe").AsBoolean(), EConvertError);
  EXPECT_THROW(TVariant("2003-13-01").AsDateTime(), EConvertError);
  EXPECT_THROW(TVariant(TDateTime(1e300)).AsString(), EConvertError);
}

TEST(Variant, ComparesNumbersExactlyAndTextsByCodePoint) {
  const std::uint64_t big = 18446744073709551615ULL;
  // Casting -1 to unsigned would produce exactly this big value and make the two equal.
  EXPECT_EQ(TVariant::Compare(TVariant(big), TVariant(-1)), 1);
  // The integer is 2^53 + 1, which a double cannot hold. Comparing both as doubles would round it
  // to 9007199254740992 and report equality.
  EXPECT_EQ(TVariant::Compare(TVariant(9007199254740993LL), TVariant(9007199254740992.0)), 1);
  EXPECT_TRUE(TVariant(2) == TVariant(2.0));
  EXPECT_TRUE(TVariant(2) == TVariant(Currency::FromScaled(20000)));
  EXPECT_TRUE(TVariant(1) == TVariant(true));
  EXPECT_TRUE(TVariant("10") == TVariant(10));
  EXPECT_EQ(TVariant::Compare(TVariant("9"), TVariant(10)), -1);   // numerically
  EXPECT_EQ(TVariant::Compare(TVariant("9"), TVariant("10")), 1);  // as texts
  EXPECT_TRUE(TVariant("abc") == TVariant(u"abc"));
  EXPECT_FALSE(TVariant("abc") == TVariant("ABC"));
  // U+FF5E sorts after U+1F600 by code point, though not by UTF-16 code unit.
  EXPECT_EQ(TVariant::Compare(TVariant(u"\U0001F600"), TVariant(u"\uff5e")), 1);
  EXPECT_TRUE(TVariant::Null() == TVariant::Null());
  EXPECT_FALSE(TVariant::Null() == TVariant());
  // The order is unassigned, then Null, then values; Null is below even a negative number.
  EXPECT_EQ(TVariant::Compare(TVariant(), TVariant::Null()), -1);
  EXPECT_EQ(TVariant::Compare(TVariant::Null(), TVariant(-5)), -1);
  EXPECT_TRUE(TVariant(HelperAt(2003, 1, 2)) == TVariant("2003-01-02"));
  // The equality operator answers false when the text cannot be read as a number, where Compare
  // raises for the same pair.
  EXPECT_FALSE(TVariant("abc") == TVariant(1));
  EXPECT_THROW(TVariant::Compare(TVariant("abc"), TVariant(1)), EConvertError);
}

TEST(Variant, ConvertsInManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // One counter per thread: each thread writes only its own element, so no lock is needed.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop changes t while threads start. The
    // counters are captured by reference and must outlive the threads.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 2000; ++i) {
        // i * 8 + t is different for every thread and round, so a result leaking over from another
        // thread is noticed. The fraction .25 is exact in binary and adds 2500 to the scaled
        // value.
        const TVariant v(std::to_string(i * 8 + t) + ".25");
        if (v.AsCurrency().Scaled != (i * 8 + t) * 10000LL + 2500) ++failures[t];
        if (TVariant(v.AsDouble()).AsString() != std::to_string(i * 8 + t) + ".25") ++failures[t];
      }
    });
  }
  // All threads must be finished before the counters are read, and destroying a thread that is
  // still joinable would end the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(8, 0));
}

// --- Text, number and date routines ----------------------------------------------------------

TEST(ValueHelpers, SeparateCompactTimestamp) {
  // With 8 or 14 digits the year has four digits; with 4, 6, 10 or 12 it has two. That is why
  // "2003" is split into "20-03" and not taken as a year. Text that already has separators comes
  // back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2003-01-02", "2003-01-02"},
      {"20030102123456", "2003-01-02 12:34:56"},
      {"0301021234", "03-01-02 12:34"},
      {"030102", "03-01-02"},
      {"20030102", "2003-01-02"},
      {"030102123456", "03-01-02 12:34:56"},
      {"2003", "20-03"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(SeparateCompactTimestamp(text), expected) << text;
}

TEST(ValueHelpers, ParseDateTimeClampsEveryPart) {
  // No text here raises an error. Parts without digits count as 0 and are then lifted to the
  // lowest valid value, so "xxxx" becomes year 1. The day is limited by the month after clamping:
  // February 31 gives 29 in 2004 and 28 in 2003. Missing time parts are 0.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0000-00-00", "0001-01-01"},
      {"2004-02-31", "2004-02-29"},
      {"2003-02-31", "2003-02-28"},
      {"", "0001-01-01"},
      {"2003-01-02 12:34:56", "2003-01-02 12:34:56"},
      {"2003-99-99 99:99:99", "2003-12-31 23:59:59"},
      {"xxxx-01-02 ab:30:cd", "0001-01-02 00:30:00"},
      {"2003-01-02 1", "2003-01-02 01:00:00"},
      {"-001-01-01", "9999-01-01"},  // 65535 as 16-bit year, kept inside the date range
      // The time of day on a date before 1899-12-30 stays on that date.
      {"0000-00-00 12:00:00", "0001-01-01 12:00:00"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Iso(ParseDateTime(text)), expected) << text;
}

TEST(ValueHelpers, ParseDateTimeOrTimeReadsATimeAlone) {
  // The parts are clamped singly, without carrying over: hour 25 becomes 23 and minute 61 becomes
  // 59, while the seconds stay 0.
  EXPECT_EQ(ParseDateTimeOrTime("25:61:00").Value, EncodeTime(23, 59, 0, 0).Value);
  EXPECT_EQ(ParseDateTimeOrTime("").Value, 0.0);
  EXPECT_EQ(ParseDateTimeOrTime("12:30").Value, 0.0);  // 7 characters or fewer
  EXPECT_EQ(Iso(ParseDateTimeOrTime("2003-01-02")), "2003-01-02");
  EXPECT_EQ(Iso(ParseDateTimeOrTime("1850-01-02 10:20:30")), "1850-01-02 10:20:30");
}

TEST(ValueHelpers, IsoTexts) {
  // The two routines differ on day 0: this one writes a zero date, DateTimeToIsoText leaves the
  // date out. A value of 0 therefore gives "0000-00-00" in one and an empty text in the other.
  EXPECT_EQ(DateTimeToSqlDateText(TDateTime(0.5)), "0000-00-00 12:00:00");
  EXPECT_EQ(DateTimeToSqlDateText(TDateTime(0)), "0000-00-00");
  EXPECT_EQ(DateTimeToIsoText(TDateTime(0.5)), "12:00:00");
  EXPECT_EQ(DateTimeToIsoText(TDateTime(0)), "");
  EXPECT_EQ(DateTimeToIsoText(HelperAt(2003, 1, 2)), "2003-01-02");
  EXPECT_EQ(DateTimeToIsoText(HelperAt(2003, 1, 2, 0, 0, 1)), "2003-01-02 00:00:01");
  EXPECT_EQ(DateTimeToSqlDateText(HelperAt(1800, 5, 6, 7, 8, 9)), "1800-05-06 07:08:09");
  EXPECT_EQ(DateToIsoText(HelperAt(987, 6, 5, 4)), "0987-06-05");
  // Milliseconds are dropped rather than rounded, so 6.789 seconds stay 06.
  EXPECT_EQ(TimeToIsoText(HelperAt(2003, 1, 2, 4, 5, 6, 789)), "04:05:06");
  EXPECT_EQ(DateToIsoText(TDateTime(std::nan(""))), "");
}

TEST(ValueHelpers, PrefixAndSuffixTests) {
  // Either text may be the prefix of the other, and letter case counts. An empty text matches only
  // another empty one.
  EXPECT_TRUE(StartsWithEither("bit(1)", "bit"));
  EXPECT_TRUE(StartsWithEither("bi", "bit"));
  EXPECT_FALSE(StartsWithEither("", "bit"));
  EXPECT_FALSE(StartsWithEither("bit", ""));
  EXPECT_TRUE(StartsWithEither("", ""));
  EXPECT_FALSE(StartsWithEither("Bit", "bit"));
  EXPECT_TRUE(EndsWithEither("abc", "bc"));
  EXPECT_TRUE(EndsWithEither("bc", "abc"));
  EXPECT_FALSE(EndsWithEither("abc", "b"));
  // Here an empty text does match, unlike in StartsWithEither.
  EXPECT_TRUE(EndsWithEither("", "abc"));
  EXPECT_TRUE(SameTextAscii("PRIMARY", "primary"));
  EXPECT_FALSE(SameTextAscii("\xc3\xa9", "\xc3\x89"));  // only ASCII letters fold
  EXPECT_FALSE(SameTextAscii("ab", "abc"));
  EXPECT_TRUE(SameTextAscii(u"Key_Name", u"KEY_NAME"));
}

TEST(ValueHelpers, NumbersIgnoreTheLocale) {
  EXPECT_EQ(FloatToDotText(1.5), "1.5");
  EXPECT_EQ(FloatToDotText(0.1 + 0.2), "0.30000000000000004");  // reads back exactly
  EXPECT_EQ(FloatToDotText(0.3), "0.3");
  EXPECT_EQ(FloatToDotText(-2.25), "-2.25");
  // Large values switch to an exponent written with a capital E and no plus sign.
  EXPECT_EQ(FloatToDotText(1e20), "1E20");
  EXPECT_EQ(FloatToDotText(100), "100");
  EXPECT_EQ(StrToFloatDefAnySeparator("1,25", 9), 1.25);
  EXPECT_EQ(StrToFloatDefAnySeparator("1.25", 9), 1.25);
  EXPECT_EQ(StrToFloatDefAnySeparator("x", 9), 9);
  // Comma and point are each accepted as the decimal separator, but not both in one number, so
  // thousands separators lead to the default.
  EXPECT_EQ(StrToFloatDefAnySeparator("1,000.5", 9), 9);
  // Empty text means 0 and does not use the default, which is kept for unreadable text.
  EXPECT_EQ(StrToFloatDefAnySeparator("", 9), 0);
  EXPECT_EQ(StrToFloatAnySeparator("x"), 0);
  EXPECT_EQ(StrToFloatAnySeparator("-3,5e2"), -350);
  EXPECT_EQ(TextToFloatDef("1.5", 7), 1.5);
  EXPECT_EQ(TextToFloatDef("1,5", 7), 7);
  // 123456.5 ten-thousandths round up to 123457; half to even, as used by AsInt64, would give
  // 123456.
  EXPECT_EQ(TextToCurrencyDef("12.34565", Currency{}).Scaled, 123457);
  // The lowest 64-bit count has no positive counterpart, so the same digits without the sign
  // overflow by one and return the default.
  EXPECT_EQ(TextToCurrencyDef("-922337203685477.5808", Currency{}).Scaled,
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(TextToCurrencyDef("922337203685477.5808", Currency::FromScaled(3)).Scaled, 3);
  EXPECT_EQ(TextToCurrencyDef("abc", Currency::FromScaled(3)).Scaled, 3);
  EXPECT_EQ(ZeroPad(5, 3), "005");
  // The width is a minimum, so longer numbers are not cut.
  EXPECT_EQ(ZeroPad(65535, 2), "65535");
  EXPECT_EQ(ZeroPadWide(7, 2), u"07");
  // The minus sign counts towards the width of 3, leaving room for one zero.
  EXPECT_EQ(ZeroPadWide(-5, 3), u"-05");
  EXPECT_EQ(MaxOf(-1, 2), 2);
  EXPECT_EQ(MinOf(-1, 2), -1);
}

TEST(ValueHelpers, MonthDays) {
  // The month comes first, then the year. 1900 is divisible by 100 but not by 400 and is no leap
  // year; 2000 is one.
  EXPECT_EQ(MonthDays(2, 1900), 28);
  EXPECT_EQ(MonthDays(2, 2000), 29);
  EXPECT_EQ(MonthDays(2, 2004), 29);
  EXPECT_EQ(MonthDays(2, 2003), 28);
  // Month numbers outside 1 to 12 give 30 instead of an error.
  EXPECT_EQ(MonthDays(13, 2001), 30);
  EXPECT_EQ(MonthDays(0, 2001), 30);
  EXPECT_EQ(MonthDays(12, 2001), 31);
  EXPECT_EQ(MonthDays(4, 2001), 30);
}

TEST(ValueHelpers, BytesToString) {
  // A null pointer gives an empty text even with a positive length, and so does a negative length
  // with valid data.
  EXPECT_EQ(BytesToString(nullptr, 5), "");
  EXPECT_EQ(BytesToString("abc", 2), "ab");
  EXPECT_EQ(BytesToString("a\0b", 3), std::string("a\0b", 3));
  EXPECT_EQ(BytesToString("abc", -1), "");
}

// --- SQL text chores -------------------------------------------------------------------------

TEST(ValueHelpers, DecimalsOfTypeText) {
  EXPECT_EQ(DecimalsOfTypeText(u"decimal(10,2)"), 2);
  EXPECT_EQ(DecimalsOfTypeText(u"decimal(10,0)"), 0);
  EXPECT_EQ(DecimalsOfTypeText(u"float(7,4) unsigned"), 4);
  EXPECT_EQ(DecimalsOfTypeText(u"double(16,3) unsigned zerofill"), 3);
  // A single number is the total width, not the decimals, so the default of 4 applies. An explicit
  // 0, as in decimal(10,0), is kept apart from a missing value.
  EXPECT_EQ(DecimalsOfTypeText(u"decimal(12)"), 4);
  EXPECT_EQ(DecimalsOfTypeText(u"decimal(12) unsigned"), 4);
  EXPECT_EQ(DecimalsOfTypeText(u"double"), 4);
  EXPECT_EQ(DecimalsOfTypeText(u""), 4);
}

TEST(ValueHelpers, IndexOfTextCI) {
  const std::vector<std::u16string> list = {u"Alpha", u"beta", u"BETA"};
  // The first match in list order wins, so "beta" at 1 is found before the exact "BETA" at 2.
  EXPECT_EQ(IndexOfTextCI(list, u"BETA"), 1);
  EXPECT_EQ(IndexOfTextCI(list, u"alpha"), 0);
  EXPECT_EQ(IndexOfTextCI(list, u"gamma"), -1);
  EXPECT_EQ(IndexOfTextCI({}, u""), -1);
}

TEST(ValueHelpers, StripTrailingSemicolons) {
  EXPECT_EQ(StripTrailingSemicolons(u";"), u"");
  EXPECT_EQ(StripTrailingSemicolons(u";;;"), u"");
  EXPECT_EQ(StripTrailingSemicolons(u"SELECT 1;;"), u"SELECT 1");
  EXPECT_EQ(StripTrailingSemicolons(u"SELECT 1; ;"), u"SELECT 1");
  // Blanks between and before the semicolons go too, and so does the leading tab. Without a
  // trailing semicolon the text stays as it is, including its outer blanks.
  EXPECT_EQ(StripTrailingSemicolons(u"\tSELECT 1 ;\r\n;"), u"SELECT 1");
  EXPECT_EQ(StripTrailingSemicolons(u" SELECT 1 "), u" SELECT 1 ");
  EXPECT_EQ(StripTrailingSemicolons(u""), u"");
}

// --- SQL value texts -------------------------------------------------------------------------

TEST(ValueHelpers, EscapeMySqlText) {
  // The single quote is doubled, whereas line feed, tab and backslash get a backslash form.
  // Backslashes are doubled once more in these C++ literals.
  EXPECT_EQ(EscapeMySqlText(u"a\nb'c\\d\t"), u"a\\nb''c\\\\d\\t");
  // The length is given because the text starts with a zero character.
  EXPECT_EQ(EscapeMySqlText(std::u16string(u"\0\r\x1a\"", 4)), u"\\0\\r\\Z\\\"");
  EXPECT_EQ(EscapeMySqlText(u"`x`_%\u00e9"), u"`x`_%\u00e9");
  EXPECT_EQ(EscapeMySqlText(u""), u"");
}

TEST(ValueHelpers, EscapeByteaText) {
  // A byte that needs escaping becomes two backslashes and three octal digits: 0xFF is 377, the
  // quote 047, the backslash 134. Other printable bytes stay as they are.
  EXPECT_EQ(EscapeByteaText(std::string_view("\xff", 1), false), "\\\\377");
  EXPECT_EQ(EscapeByteaText(std::string_view("a'\\\0~", 5), true), "'a\\\\047\\\\134\\\\000~'");
  EXPECT_EQ(EscapeByteaText(std::string_view(), true), "''");
  // A missing value becomes the bare word NULL even when quotes are requested, which keeps it
  // distinct from the empty value ''.
  EXPECT_EQ(EscapeByteaText(std::nullopt, true), "NULL");
}

TEST(ValueHelpers, HexLiteral) {
  EXPECT_EQ(HexLiteral(u"AB"), u"0x4142");
  // Characters up to U+00FF take two hex digits and this larger one takes four, so the number of
  // digits does not tell the number of characters.
  EXPECT_EQ(HexLiteral(u"\x01\u00ff\u263a"), u"0x01FF263A");
  EXPECT_EQ(HexLiteral(u""), u"NULL");
}

TEST(ValueHelpers, UsAndFractionTexts) {
  EXPECT_EQ(DateToUsText(HelperAt(2003, 1, 2, 3, 4, 5)), u"01/02/2003");
  EXPECT_EQ(DateTimeToUsText(HelperAt(2003, 1, 2, 3, 4, 5)), u"01/02/2003 03:04:05");
  EXPECT_EQ(DateTimeToUsText(HelperAt(2003, 1, 2)), u"01/02/2003");
  // Trailing zeros of the milliseconds are dropped, but leading ones must stay: 120 ms is .12 and
  // 1 ms is .001. A zero fraction also loses its point.
  EXPECT_EQ(TimeToFractionText(EncodeTime(12, 30, 45, 120)), u"12:30:45.12");
  EXPECT_EQ(TimeToFractionText(EncodeTime(12, 30, 45, 1)), u"12:30:45.001");
  EXPECT_EQ(TimeToFractionText(EncodeTime(12, 30, 45, 0)), u"12:30:45");
  EXPECT_EQ(TimeToFractionText(TDateTime(-0.5)), u"00:00:00");
  EXPECT_EQ(DateTimeToFractionText(HelperAt(2003, 1, 2, 3, 4, 5, 600)), u"2003-01-02 03:04:05.6");
  EXPECT_EQ(DateTimeToFractionText(HelperAt(2003, 1, 2)), u"2003-01-02");
  // Dates before 1899-12-30 keep their time of day.
  EXPECT_EQ(DateTimeToFractionText(HelperAt(1800, 1, 1, 6)), u"1800-01-01 06:00:00");
  EXPECT_EQ(Iso(ParseTimeWithFraction(u"12:30:45.12")), "1899-12-30 12:30:45.120");
  EXPECT_EQ(Iso(ParseTimeWithFraction(u"12:30:45,5")), "1899-12-30 12:30:45.500");
  // Cut to 999 ms; rounding would carry the time to midnight of the next day.
  EXPECT_EQ(Iso(ParseTimeWithFraction(u"23:59:59.99999")), "1899-12-30 23:59:59.999");
  // A fraction that is not made of digits only is ignored, while the whole seconds before it are
  // kept.
  EXPECT_EQ(Iso(ParseTimeWithFraction(u"12:30:45.1e3")), "1899-12-30 12:30:45");
  EXPECT_EQ(ParseTimeWithFraction(u"12:30:4").Value, 0.0);
  EXPECT_EQ(Iso(ParseDateTimeWithFraction(u"2003-01-02 12:30:45.25")), "2003-01-02 12:30:45.250");
  EXPECT_EQ(Iso(ParseDateTimeWithFraction(u"1700-01-02 12:30:45")), "1700-01-02 12:30:45");
  EXPECT_EQ(Iso(ParseDateTimeWithFraction(u"2003-01-02")), "2003-01-02");
  // At most two decimals are kept and none are padded, so -1.5 does not become -1.50. A tiny value
  // keeps its exponent form instead of turning into 0.
  EXPECT_EQ(MoneyText(1.2345), u"1.23");
  EXPECT_EQ(MoneyText(-1.5), u"-1.5");
  EXPECT_EQ(MoneyText(12), u"12");
  EXPECT_EQ(MoneyText(1.5e-10), u"1.5E-10");
}

struct TextToValueCase {
  const char* name;
  std::u16string text;
  TFieldType type;
  std::uint8_t kind;
  TVariant expected;
};

void PrintTo(const TextToValueCase& c, std::ostream* os) {
  *os << c.name;
}

class TextToFieldValueCases : public ::testing::TestWithParam<TextToValueCase> {};

TEST_P(TextToFieldValueCases, GivesTheVariant) {
  const TVariant value = TextToFieldValue(GetParam().text, GetParam().type, GetParam().kind);
  // The kind is compared separately because equality converts between kinds: an integer 1 equals
  // true, so a wrong kind would pass the next check alone.
  EXPECT_EQ(value.VarType(), GetParam().expected.VarType());
  EXPECT_TRUE(value == GetParam().expected) << value.AsString();
}

// A zero date gives the integer -1 rather than a date, with or without a zero time. Unreadable or
// too large integers give 0; 99999999999 exceeds 32 bits. Large integers stay text, so unsigned
// values above the signed 64-bit limit survive. An unreadable currency is a double 0, while the
// BCD type gives a Currency: 12.3456 is 123456 ten-thousandths.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToFieldValueCases,
    ::testing::Values(
        TextToValueCase{"ZeroDateTime", u"0000-00-00", ftDateTime, dkMySql, TVariant(-1)},
        TextToValueCase{"ZeroDateTimeWithTime", u"0000-00-00 00:00:00", ftDate, dkMySql,
                        TVariant(-1)},
        TextToValueCase{"DateTime", u"2003-01-02 12:34:56", ftDateTime, dkMySql,
                        TVariant(HelperAt(2003, 1, 2, 12, 34, 56))},
        TextToValueCase{"DateTimePostgreSql", u"2003-01-02 12:34:56.5", ftDateTime, dkPostgreSql,
                        TVariant(HelperAt(2003, 1, 2, 12, 34, 56, 500))},
        TextToValueCase{"Time", u"25:61:00", ftTime, dkMySql, TVariant(EncodeTime(23, 59, 0, 0))},
        TextToValueCase{"BooleanYes", u"yes", ftBoolean, dkMySql, TVariant(true)},
        TextToValueCase{"BooleanOne", u"1", ftBoolean, dkMySql, TVariant(true)},
        TextToValueCase{"BooleanNo", u"no", ftBoolean, dkMySql, TVariant(false)},
        TextToValueCase{"BooleanEmpty", u"", ftBoolean, dkMySql, TVariant(false)},
        TextToValueCase{"Integer", u"-42", ftInteger, dkMySql, TVariant(-42)},
        TextToValueCase{"IntegerNotANumber", u"4x", ftSmallint, dkMySql, TVariant(0)},
        TextToValueCase{"IntegerTooLarge", u"99999999999", ftInteger, dkMySql, TVariant(0)},
        TextToValueCase{"FloatComma", u"1,5", ftFloat, dkMySql, TVariant(1.5)},
        TextToValueCase{"CurrencyNotANumber", u"x", ftCurrency, dkMySql, TVariant(0.0)},
        TextToValueCase{"Bcd", u"12.3456", ftBCD, dkMySql, TVariant(Currency::FromScaled(123456))},
        TextToValueCase{"Largeint", u"18446744073709551615", ftLargeint, dkMySql,
                        TVariant(u"18446744073709551615")},
        TextToValueCase{"WideString", u"\u00e9", ftWideString, dkMySql, TVariant(u"\u00e9")}),
    [](const auto& info) { return std::string(info.param.name); });

struct ValueToTextCase {
  const char* name;
  TVariant value;
  TFieldType type;
  std::uint8_t kind;
  std::u16string expected;
};

void PrintTo(const ValueToTextCase& c, std::ostream* os) {
  *os << c.name;
}

class FieldValueToTextCases : public ::testing::TestWithParam<ValueToTextCase> {};

TEST_P(FieldValueToTextCases, GivesTheText) {
  // The result is plain text without surrounding quotes, so these expectations do not show
  // complete string or date literals.
  EXPECT_EQ(FieldValueToText(GetParam().value, GetParam().type, GetParam().kind),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldValueToTextCases,
    ::testing::Values(
        ValueToTextCase{"Null", TVariant::Null(), ftInteger, dkMySql, u"NULL"},
        ValueToTextCase{"Unassigned", TVariant(), ftString, dkMySql, u"NULL"},
        ValueToTextCase{"BooleanMySql", TVariant(true), ftBoolean, dkMySql, u"Y"},
        ValueToTextCase{"BooleanPostgreSql", TVariant(false), ftBoolean, dkPostgreSql, u"f"},
        ValueToTextCase{"BooleanMsSql", TVariant(true), ftBoolean, dkMsSql, u"1"},
        ValueToTextCase{"Integer", TVariant(-7), ftInteger, dkMySql, u"-7"},
        ValueToTextCase{"IntegerFromText", TVariant("12"), ftSmallint, dkMySql, u"12"},
        ValueToTextCase{"IntegerUnconvertible", TVariant("abc"), ftInteger, dkMySql, u""},
        ValueToTextCase{"Float", TVariant(0.1 + 0.2), ftFloat, dkMySql, u"0.30000000000000004"},
        ValueToTextCase{"CurrencyPostgreSql", TVariant(1.2345), ftCurrency, dkPostgreSql,
                        u"1.23::money"},
        ValueToTextCase{"Currency", TVariant(1.2345), ftCurrency, dkMySql, u"1.2345"},
        ValueToTextCase{"Bcd", TVariant(Currency::FromScaled(125000)), ftBCD, dkMySql, u"12.5"},
        ValueToTextCase{"Date", TVariant(HelperAt(2003, 1, 2, 3)), ftDate, dkMySql, u"2003-01-02"},
        ValueToTextCase{"DateInterBase", TVariant(HelperAt(2003, 1, 2)), ftDate, dkInterBase,
                        u"01/02/2003"},
        ValueToTextCase{"Time", TVariant(HelperAt(2003, 1, 2, 3, 4, 5, 60)), ftTime, dkMySql,
                        u"03:04:05"},
        ValueToTextCase{"TimePostgreSql", TVariant(HelperAt(2003, 1, 2, 3, 4, 5, 60)), ftTime,
                        dkPostgreSql, u"03:04:05.06"},
        ValueToTextCase{"DateTime", TVariant(HelperAt(2003, 1, 2, 3, 4, 5)), ftDateTime, dkMySql,
                        u"2003-01-02 03:04:05"},
        ValueToTextCase{"DateTimeZeroDay", TVariant(0.5), ftDateTime, dkMySql,
                        u"0000-00-00 12:00:00"},
        ValueToTextCase{"DateTimeInterBase", TVariant(HelperAt(2003, 1, 2, 3, 4, 5)), ftDateTime,
                        dkInterBase, u"01/02/2003 03:04:05"},
        ValueToTextCase{"DateTimeFromText", TVariant("2003-01-02"), ftDateTime, dkMySql,
                        u"2003-01-02"},
        ValueToTextCase{"DateOutOfRange", TVariant(1e300), ftDate, dkMySql, u""},
        ValueToTextCase{"String", TVariant(u"x'y"), ftString, dkMySql, u"x'y"},
        ValueToTextCase{"LargeUnsigned", TVariant(18446744073709551615ULL), ftLargeint, dkMySql,
                        u"18446744073709551615"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueHelpers, RecordTypeSets) {
  TZUpdateRecordTypes shown = {ztModified, ztInserted, ztUnmodified};
  EXPECT_TRUE(shown.Contains(ztInserted));
  EXPECT_FALSE(shown.Contains(ztDeleted));
  shown.Exclude(ztInserted);
  shown.Include(ztDeleted);
  // Sets compare by content, so the order in the braces does not matter.
  EXPECT_EQ(shown, (TZUpdateRecordTypes{ztDeleted, ztModified, ztUnmodified}));
  EXPECT_TRUE(TZUpdateRecordTypes().Empty());
  // Pins the numeric value, so reordering the enumeration in a way that shifts it fails here.
  EXPECT_EQ(static_cast<int>(ztUnmodified), 3);
}

}  // namespace
}  // namespace dv
