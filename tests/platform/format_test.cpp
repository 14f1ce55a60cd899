/*
 * Checks text formatting and the conversions between numbers and text, mostly through tables of
 * input and expected result. Well-formed formats pass through ExpectAll and Run into Format, while
 * malformed or mismatched ones have a table of their own and must raise EConvertError. FormatW is
 * tested on UTF-16 formats with arguments in either encoding. The float tests also work as a pair:
 * what FloatToStr writes is read back by TryStrToFloat and must give the same value. The TryStr
 * functions report bad input through their result, so their tables split into accepted and
 * rejected texts.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace dv {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN is not equal to itself, so a parsed NaN is checked with std::isnan and kept out of the
// tables that compare values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FormatCase {
  const char* format;
  std::vector<TVarRec> args;
  std::string expected;
};

std::string Run(const FormatCase& c) {
  return Format(c.format, std::span<const TVarRec>(c.args.data(), c.args.size()));
}

// The exception is caught per case, so a format that raises by mistake is reported with its text
// and the remaining cases still run.
void ExpectAll(const std::vector<FormatCase>& cases) {
  for (const FormatCase& c : cases) {
    try {
      EXPECT_EQ(Run(c), c.expected) << "format: " << c.format;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "format: " << c.format << " raised " << e.what();
    }
  }
}

// Precision is the least number of digits, without the sign, and width pads the finished text: -42
// under %8.5d becomes "-00042" and then gets two spaces. A width that is too small cuts nothing.
// Under %u and %x a negative value shows as its 64-bit pattern, so -1 gives sixteen F digits.
TEST(Format, Integers) {
  ExpectAll({
      {"%d", {42}, "42"},
      {"%d", {-42}, "-42"},
      {"[%5d]", {42}, "[   42]"},
      {"[%-5d]", {42}, "[42   ]"},
      {"[%2d]", {12345}, "[12345]"},
      {"%.5d", {-42}, "-00042"},
      {"[%8.5d]", {-42}, "[  -00042]"},
      {"%.0d", {0}, "0"},
      {"%.d", {7}, "7"},
      {"%d", {std::numeric_limits<long long>::min()}, "-9223372036854775808"},
      {"%d", {std::numeric_limits<unsigned long long>::max()}, "18446744073709551615"},
      {"%D", {3}, "3"},
      {"%u", {42u}, "42"},
      {"%u", {-1}, "18446744073709551615"},
      {"%U", {7}, "7"},
      {"%x", {255}, "FF"},
      {"%X", {48879}, "BEEF"},
      {"%.4x", {255}, "00FF"},
      {"%x", {0}, "0"},
      {"%x", {-1}, "FFFFFFFFFFFFFFFF"},
      {"[%-6.3x]", {10u}, "[00A   ]"},
  });
}

// For %e and %g the precision counts significant digits, for %f, %n and %m decimals. So 9.96 under
// %.2e rounds to 10 and shows as "1.0E+001". Under %.3g three digits cannot hold the four places
// of 1234.5, which gives "1.23E3", while %.4g gives "1235".
TEST(Format, Floats) {
  ExpectAll({
      // e: total significant digits, exponent with sign and at least three digits.
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e", {1234.5}, "1.23E+003"},
      {"%.3E", {-0.00012345}, "-1.23E-004"},
      {"%.2e", {9.96}, "1.0E+001"},
      {"%e", {0.0}, "0.00000000000000E+000"},
      {"%.1e", {1e300}, "1E+300"},
      {"%.4e", {1e-300}, "1.000E-300"},
      // f: decimals, rounded half away from zero on the exact binary value.
      {"%f", {3.14159}, "3.14"},
      {"%.0f", {2.5}, "3"},
      {"%.0f", {-2.5}, "-3"},
      {"%.0f", {0.5}, "1"},
      {"%.0f", {0.4}, "0"},
      {"%.2f", {0.125}, "0.13"},
      {"%.2f", {2.675}, "2.67"},  // 2.67499999999999982236431605997495353221893310546875
      {"%.3f", {1.0}, "1.000"},
      {"%.1f", {-0.04}, "0.0"},  // no minus sign for a value that shows as zero
      {"%f", {-0.0}, "0.00"},
      {"%f", {1e20}, "100000000000000000000.00"},
      {"%.20f", {0.1}, "0.10000000000000000555"},
      {"[%8.3f]", {3.14159}, "[   3.142]"},
      {"[%-8.1F]", {-3.14159}, "[-3.1    ]"},
      // g: shortest of fixed and scientific, trailing zeros dropped.
      {"%g", {1234.5}, "1234.5"},
      {"%g", {0.1}, "0.1"},
      {"%g", {100.0}, "100"},
      {"%g", {0.1 + 0.2}, "0.3"},
      {"%g", {1e20}, "1E20"},
      {"%g", {0.00001}, "0.00001"},
      {"%g", {0.000001}, "1E-6"},
      {"%G", {-1.5e-10}, "-1.5E-10"},
      {"%.3g", {1234.5}, "1.23E3"},
      {"%.4g", {1234.5}, "1235"},
      {"%g", {0.0}, "0"},
      {"%g", {123456789012345.0}, "123456789012345"},
      {"%g", {1234567890123456.0}, "1.23456789012346E15"},
      // n and m: thousands separators.
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%.0n", {-1234.5}, "-1,235"},
      {"%n", {999.999}, "1,000.00"},
      {"%n", {12.0}, "12.00"},
      {"%N", {-123456.0}, "-123,456.00"},
      {"%m", {1234.5}, "1,234.50"},
      {"%.1M", {-0.25}, "-0.3"},
      // Values without digits.
      {"%f", {kNaN}, "NAN"},
      {"%e", {kInf}, "INF"},
      {"[%5g]", {-kInf}, "[ -INF]"},
      {"%n", {kInf}, "INF"},
  });
}

// Width and precision count characters and not bytes: "Grü" takes four bytes in UTF-8, yet a width
// of 4 still adds a space. Counting bytes would also let a precision cut a character in half.
TEST(Format, Strings) {
  ExpectAll({
      {"%s", {"abc"}, "abc"},
      {"%S", {std::string("xyz")}, "xyz"},
      {"%.2s", {"abcdef"}, "ab"},
      {"%.9s", {"abc"}, "abc"},
      {"[%5s]", {"abc"}, "[  abc]"},
      {"[%-5s]", {"abc"}, "[abc  ]"},
      {"[%2s]", {"abcd"}, "[abcd]"},
      {"[%s]", {""}, "[]"},
      {"%s", {u"Grüße"}, "Grüße"},               // UTF-16 argument
      {"%.3s", {"Grüße"}, "Grü"},                // precision counts characters
      {"[%4s]", {"Grü"}, "[ Grü]"},              // so does the width
      {"%.1s", {u"\U0001F600x"}, "\U0001F600"},  // a surrogate pair is one character
      {"Größe: %d", {3}, "Größe: 3"},
  });
}

// Indexes start at 0, and an explicit one moves the position for what follows: "%1:s %s" takes
// arguments 1 and 2. A star takes its number from the arguments before the value is taken, so
// "%-*.*f" uses 8 as width, 1 as precision and then 3.14159. In "%1:*d" the index applies to the
// star: argument 1 is the width 4, argument 2 the value 7.
TEST(Format, IndexStarAndPercent) {
  ExpectAll({
      {"%1:s %0:s", {"a", "b"}, "b a"},
      {"%1:s %s", {"a", "b", "c"}, "b c"},
      {"%0:s-%0:s", {"x"}, "x-x"},
      {"%2:d %0:d %d", {1, 2, 3}, "3 1 2"},
      {"[%*d]", {5, 42}, "[   42]"},
      {"[%-*.*f]", {8, 1, 3.14159}, "[3.1     ]"},
      {"%.*s", {2, "abc"}, "ab"},
      {"[%1:*d]", {0, 4, 7}, "[   7]"},
      {"[%*s]", {3u, "a"}, "[  a]"},
      {"100%%", {}, "100%"},
      {"%%%d%%", {5}, "%5%"},
      {"", {}, ""},
      {"no specifiers", {1}, "no specifiers"},
  });
}

TEST(Format, Pointer) {
  int x = 0;
  const void* p = &x;
  // A pointer shows two hexadecimal digits per byte, padded with zeros: 16 digits where pointers
  // have 8 bytes, otherwise 8 digits for 4 bytes.
  const std::string digits = sizeof(void*) == 8 ? "000000000000BEEF" : "0000BEEF";
  ExpectAll({
      {"%p", {reinterpret_cast<const void*>(std::uintptr_t{0xBEEF})}, digits},
      {"%P", {static_cast<const void*>(nullptr)}, std::string(2 * sizeof(void*), '0')},
      {"[%-20p]",
       {reinterpret_cast<const void*>(std::uintptr_t{0xBEEF})},
       "[" + digits + std::string(20 - digits.size(), ' ') + "]"},
  });
  // The address of a local variable differs between runs, so its length is all that can be
  // checked.
  EXPECT_EQ(Format("%p", {p}).size(), 2 * sizeof(void*));
}

TEST(Format, WideFormat) {
  EXPECT_EQ(FormatW(u"%s=%d", {"Grüße", 5}), u"Grüße=5");  // UTF-8 argument
  EXPECT_EQ(FormatW(u"%s|%.1s|[%3s]", {u"Ä", u"\U0001F600x", u"\U0001F600"}),
            u"Ä|\U0001F600|[  \U0001F600]");
  // After 2.5 and 255 have been used, "%0:g" goes back to the first argument.
  EXPECT_EQ(FormatW(u"%.2f %x %0:g %%", {2.5, 255}), u"2.50 FF 2.5 %");
  // Argument 1 is the integer 255, and %g does not take integers.
  EXPECT_THROW(FormatW(u"%1:g", {2.5, 255}), EConvertError);
  // Text around the specifiers is copied as it is, even an unpaired surrogate.
  const std::u16string odd = std::u16string(1, char16_t{0xD800}) + u"%d";
  EXPECT_EQ(FormatW(odd, {1}), std::u16string(1, char16_t{0xD800}) + u"1");
}

// Needs no expected text: the error message follows from the format itself.
struct BadCase {
  const char* format;
  std::vector<TVarRec> args;
};

TEST(Format, MalformedOrMismatchedRaisesConvertError) {
  int x = 0;
  const void* p = &x;
  // An index counts from 0, so "%2:d" with two arguments points past the end, and it must stand
  // before the minus sign, which rules out "%-1:d". Kinds are not converted: %f refuses the
  // integer 1 and %d refuses 1.5. The huge star widths would turn into small or negative numbers
  // if they were narrowed before the range check.
  const BadCase cases[] = {
      // Truncated specifiers.
      {"%", {1}},
      {"abc%", {1}},
      {"%5", {1}},
      {"%1:", {1}},
      {"%-", {1}},
      {"%.", {1}},
      {"%.5", {1}},
      {"%-5", {1}},
      {"%*", {1}},
      // Unknown or misplaced type characters.
      {"%q", {1}},
      {"%ld", {1}},
      {"%5-d", {1}},
      {"%-1:d", {1, 2}},
      {"%1:%", {1, 2}},
      {"%\xC3\xA9", {1}},
      {"% d", {1}},
      // Missing arguments.
      {"%d", {}},
      {"%d %d", {1}},
      {"%2:d", {1, 2}},
      {"%*d", {5}},
      {"%.*f", {2}},
      {"%*:d", {}},
      // Arguments of the wrong kind.
      {"%d", {1.5}},
      {"%u", {"1"}},
      {"%x", {1.0}},
      {"%f", {1}},
      {"%e", {"1"}},
      {"%g", {1u}},
      {"%n", {p}},
      {"%m", {1}},
      {"%s", {1}},
      {"%s", {1.0}},
      {"%s", {p}},
      {"%p", {"x"}},
      {"%p", {1}},
      {"%*d", {"5", 1}},
      {"%.*f", {1.0, 1.0}},
      {"%*:d", {"x"}},
      // Absurd sizes.
      {"%*d", {-5, 1}},
      {"%.*d", {-1, 1}},
      {"%200000d", {1}},
      {"%.200000f", {1.0}},
      {"%99999999999999999999d", {1}},
      {"%*s", {std::numeric_limits<long long>::max(), "a"}},
      {"%*s", {std::numeric_limits<unsigned long long>::max(), "a"}},
      {"%100001:d", {1}},
  };
  for (const BadCase& c : cases) {
    try {
      const std::string out =
          Format(c.format, std::span<const TVarRec>(c.args.data(), c.args.size()));
      ADD_FAILURE() << "format: " << c.format << " gave " << out;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(),
                std::string("Format '") + c.format + "' invalid or incompatible with argument");
    }
  }
}

// A format given in UTF-16 is quoted in UTF-8, and in full, although only its second specifier
// lacks an argument.
TEST(Format, ErrorNamesTheWholeFormat) {
  try {
    FormatW(u"Größe: %d of %s", {1});
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Format 'Größe: %d of %s' invalid or incompatible with argument");
  }
}

TEST(Format, LargeButAllowedSizes) {
  // A width of 100000 is accepted, whereas 200000 is among the refused sizes above.
  EXPECT_EQ(Format("%100000d", {1}).size(), 100000u);
  const std::string fixed = Format("%.1000f", {1e-300});
  // One zero, the point and 1000 decimals make 1002 characters. The first nonzero digit of 1e-300
  // is the 300th decimal, so the 302 characters compared next are "0.", 299 zeros and the 1.
  EXPECT_EQ(fixed.size(), 1002u);
  EXPECT_EQ(fixed.substr(0, 302), "0." + std::string(299, '0') + "1");
  EXPECT_EQ(Format("%.30e", {0.5}), "5.00000000000000000000000000000E-001");
}

// --- Float and integer text --------------------------------------------------------------------

TEST(FloatToStr, ShortestTextInGeneralLayout) {
  struct Case {
    double value;
    const char* text;
  };
  // The text has as many digits as are needed to read the same value back, so 0.1 + 0.2 needs 17
  // digits here where %g shows 0.3. Whole numbers keep the plain layout up to 15 digits; 1E15 is
  // the first power of ten to switch.
  const Case cases[] = {
      {3, "3"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {100, "100"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {-1.25e-7, "-1.25E-7"},
      {0.0, "0"},
      {-0.0, "0"},
      {1.7976931348623157e308, "1.7976931348623157E308"},
      {5e-324, "5E-324"},
      {kNaN, "NAN"},
      {kInf, "INF"},
      {-kInf, "-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
}

TEST(FloatToStr, ReadsBackToTheSameValue) {
  // Includes values at the edges: 4.9e-324 is the smallest double above zero,
  // 2.2250738585072014e-308 the smallest with full precision, and 9007199254740993 lies between
  // two doubles and is rounded before the test sees it.
  const double values[] = {1.0 / 3,
                           -2.0 / 7,
                           6.02214076e23,
                           1.602176634e-19,
                           4.9e-324,
                           2.2250738585072014e-308,
                           9007199254740993.0,
                           123.456,
                           -0.001};
  for (double v : values) {
    double back = 0;
    // Stops the test on failure, because comparing a value that was not read would mean nothing.
    ASSERT_TRUE(TryStrToFloat(FloatToStr(v), back)) << FloatToStr(v);
    EXPECT_EQ(back, v) << FloatToStr(v);
  }
}

TEST(TryStrToFloat, AcceptsNumbersWithPointOrComma) {
  struct Case {
    const char* text;
    double value;
  };
  // Point and comma both mark the decimals and never group thousands. A number too small for a
  // double reads as zero, and a zero stays zero however large its exponent.
  const Case cases[] = {
      {"1.5", 1.5},    {"1,5", 1.5},  {"  -2.25\t", -2.25}, {"+3", 3},
      {".5", 0.5},     {"5.", 5},     {"1e3", 1000},        {"1E-3", 0.001},
      {"2.5e+2", 250}, {"0", 0},      {"007", 7},           {"-1e-400", 0},
      {"1e-400", 0},   {"INF", kInf}, {"-inf", -kInf},      {"0e999999999999", 0},
      {"1,25E2", 125}, {"1E5", 1e5},
  };
  for (const Case& c : cases) {
    // Starts from a number that is not in the table, so a call that returns true without storing a
    // result is noticed.
    double value = -123;
    EXPECT_TRUE(TryStrToFloat(c.text, value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  double value = 0;
  EXPECT_TRUE(TryStrToFloat("nan", value));
  EXPECT_TRUE(std::isnan(value));
}

TEST(TryStrToFloat, RejectsAnythingElse) {
  // Too large is an error where too small was not: 1e400 is refused. "1,000.5" fails because it
  // holds two decimal marks, and digits outside ASCII are not read, as the last entry shows.
  const char* cases[] = {"",       " ",   "abc",   "1.2.3", "1,2.3", "1,000.5",  "1e",
                         "e5",     "1e+", "1.5x",  "- 1",   "0x10",  "1 2",      "1e400",
                         "-1e400", ".",   "+",     "--1",   "1..2",  "infinity", "nan(1)",
                         "1_000",  "$10", "1e5.5", "١"};
  for (const char* text : cases) {
    double value = 0;
    EXPECT_FALSE(TryStrToFloat(text, value)) << text;
  }
}

TEST(TryStrToInt64, DecimalAndHexadecimal) {
  struct Case {
    const char* text;
    std::int64_t value;
  };
  // The sign stands before the hexadecimal prefix, so "-$10" is -16. Leading zeros do not count
  // towards the 16 digits that fit into 64 bits. The lowest value needs care when parsing, since
  // its magnitude is one more than the largest positive number.
  const Case cases[] = {
      {"0", 0},
      {"-5", -5},
      {"+7", 7},
      {" 42 ", 42},
      {"007", 7},
      {"$FF", 255},
      {"0x1f", 31},
      {"0XAB", 171},
      {"-$10", -16},
      {"$000000000000000000FF", 255},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"$7FFFFFFFFFFFFFFF", std::numeric_limits<std::int64_t>::max()},
      {"$FFFFFFFFFFFFFFFF", -1},  // hexadecimal is the 64-bit pattern
  };
  for (const Case& c : cases) {
    std::int64_t value = -123;
    EXPECT_TRUE(TryStrToInt64(c.text, value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(TryStrToInt64, RejectsOverflowAndJunk) {
  // Holds the first value past either end of the range, a hexadecimal number of 65 bits, prefixes
  // and signs without digits, and signs after the prefix.
  const char* cases[] = {"",
                         " ",
                         "-",
                         "+",
                         "$",
                         "0x",
                         "9223372036854775808",
                         "-9223372036854775809",
                         "99999999999999999999999",
                         "$10000000000000000",
                         "12a",
                         "1.0",
                         "0x-5",
                         "$+5",
                         "- 5",
                         "1 2",
                         "$G",
                         "x10",
                         "1e3",
                         "--1",
                         "0b101"};
  for (const char* text : cases) {
    std::int64_t value = 0;
    EXPECT_FALSE(TryStrToInt64(text, value)) << text;
  }
}

}  // namespace
}  // namespace dv
