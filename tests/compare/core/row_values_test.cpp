// The value helpers of the row comparison: number texts in numeric order and in one canonical
// form, the canonical form of temporal texts, the 128-bit row hash and the tagged value sequence it
// hashes, CHAR trimming and the upper-casing of IgnoreCase.
#include "compare/core/row_values.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compare/core/row_hashing.h"

namespace dv {
namespace {

using namespace std::string_view_literals;

// ---- number texts ------------------------------------------------------------------------------

struct NumberOrderCase {
  std::string_view a;
  std::string_view b;
  int expected;  // sign of a - b
};

class NumberTextOrder : public ::testing::TestWithParam<NumberOrderCase> {};

TEST_P(NumberTextOrder, OrdersByValueBothWays) {
  const NumberOrderCase& c = GetParam();
  EXPECT_EQ(CompareNumberText(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  EXPECT_EQ(CompareNumberText(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberTextOrder,
    ::testing::Values(
        // Longer is not smaller, and digits are not letters.
        NumberOrderCase{"10", "9", 1}, NumberOrderCase{"100", "99", 1},
        NumberOrderCase{"2", "2", 0},
        // Signs: the larger magnitude is the smaller negative number.
        NumberOrderCase{"-1", "-2", 1}, NumberOrderCase{"-10", "-9", -1},
        NumberOrderCase{"-1", "0", -1}, NumberOrderCase{"-0", "0", 0},
        NumberOrderCase{"+5", "5", 0}, NumberOrderCase{"-0.000", "0", 0},
        // Leading zeros carry no value.
        NumberOrderCase{"007", "7", 0}, NumberOrderCase{"-007", "-8", 1},
        NumberOrderCase{"0010", "9", 1},
        // Beyond 64 bits, at the signed and unsigned limits.
        NumberOrderCase{"18446744073709551615", "18446744073709551614", 1},
        NumberOrderCase{"18446744073709551616", "18446744073709551615", 1},
        NumberOrderCase{"9223372036854775808", "9223372036854775807", 1},
        NumberOrderCase{"-9223372036854775808", "9223372036854775807", -1},
        NumberOrderCase{"-9223372036854775809", "-9223372036854775808", -1},
        NumberOrderCase{"99999999999999999999999999999", "100000000000000000000000000000", -1},
        // Equal as doubles, different as decimals.
        NumberOrderCase{"9007199254740993", "9007199254740992", 1},
        NumberOrderCase{"12345678901234567890.0000000001", "12345678901234567890.0000000002", -1},
        NumberOrderCase{"-12345678901234567890.0000000001", "-12345678901234567890", -1},
        // Fractions: scale does not count, digits are compared by place.
        NumberOrderCase{"5.00", "5.000", 0}, NumberOrderCase{"5.1", "5.10", 0},
        NumberOrderCase{"1.5", "1.25", 1}, NumberOrderCase{"-1.5", "-1.25", -1},
        NumberOrderCase{"0.5", ".5", 0}, NumberOrderCase{"5.", "5", 0},
        NumberOrderCase{"0.09", "0.1", -1}, NumberOrderCase{"1.0000000001", "1", 1},
        // Exponents (floating-point texts).
        NumberOrderCase{"1e3", "999", 1}, NumberOrderCase{"1.5E2", "150", 0},
        NumberOrderCase{"-2e-3", "-0.001", -1}, NumberOrderCase{"1e-7", "0", 1},
        NumberOrderCase{"1.0000001192092896", "1.0000002384185791", -1}));

struct CanonicalCase {
  std::string_view text;
  std::string_view expected;
};

class CanonicalNumber : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalNumber, GivesOneFormPerValue) {
  EXPECT_EQ(CanonicalNumberText(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CanonicalNumber,
    ::testing::Values(
        CanonicalCase{"0", "0"}, CanonicalCase{"+5", "5"}, CanonicalCase{"007", "7"},
        CanonicalCase{"-0", "0"}, CanonicalCase{"-0.000", "0"}, CanonicalCase{"+0.0", "0"},
        CanonicalCase{"5.000", "5"}, CanonicalCase{"5.00", "5"}, CanonicalCase{"5.10", "5.1"},
        CanonicalCase{"0.50", "0.5"}, CanonicalCase{".5", "0.5"}, CanonicalCase{"-.5", "-0.5"},
        CanonicalCase{"5.", "5"}, CanonicalCase{"-007.0100", "-7.01"}, CanonicalCase{"100", "100"},
        CanonicalCase{"-100.00", "-100"},
        CanonicalCase{"18446744073709551615", "18446744073709551615"},
        CanonicalCase{"12345678901234567890.0000000001", "12345678901234567890.0000000001"},
        // Not plain decimal texts: unchanged.
        CanonicalCase{"1e3", "1e3"}, CanonicalCase{"1.5E2", "1.5E2"}, CanonicalCase{"", ""},
        CanonicalCase{"-", "-"}, CanonicalCase{".", "."}, CanonicalCase{"abc", "abc"},
        CanonicalCase{" 5", " 5"}, CanonicalCase{"5 ", "5 "}, CanonicalCase{"1-2", "1-2"}));

// Dates, date-times, time stamps and TIME values: one form per instant or duration, whatever
// digits of fraction the column writes; every other digit keeps its difference.
class CanonicalTemporal : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalTemporal, GivesOneFormPerInstantOrDuration) {
  const std::string_view form = CanonicalTemporalText(GetParam().text);
  EXPECT_EQ(form, GetParam().expected) << GetParam().text;
  // A part of the text itself, valid as long as the value.
  if (!form.empty())
    EXPECT_TRUE(form.data() >= GetParam().text.data() &&
                form.data() + form.size() <= GetParam().text.data() + GetParam().text.size())
        << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CanonicalTemporal,
    ::testing::Values(
        CanonicalCase{"2024-01-01 10:00:00.000000", "2024-01-01 10:00:00"},
        CanonicalCase{"2024-01-01 10:00:00", "2024-01-01 10:00:00"},
        CanonicalCase{"2024-01-01 10:00:00.123000", "2024-01-01 10:00:00.123"},
        CanonicalCase{"2024-01-01 10:00:00.123", "2024-01-01 10:00:00.123"},
        CanonicalCase{"2024-01-01 10:00:00.400000", "2024-01-01 10:00:00.4"},
        CanonicalCase{"2024-01-01 10:00:00.000001", "2024-01-01 10:00:00.000001"},
        CanonicalCase{"2024-01-10 10:00:00", "2024-01-10 10:00:00"},
        // A date-time at midnight: the day, as a DATE column writes it.
        CanonicalCase{"0000-00-00 00:00:00.000000", "0000-00-00"},
        CanonicalCase{"0000-00-00 00:00:00", "0000-00-00"},
        CanonicalCase{"2024-01-01 00:00:00", "2024-01-01"},
        CanonicalCase{"2024-01-01 00:00:00.000", "2024-01-01"},
        CanonicalCase{"2024-01-01 00:00:00.5", "2024-01-01 00:00:00.5"},
        CanonicalCase{"2024-01-01 00:00:01", "2024-01-01 00:00:01"},
        CanonicalCase{"00:00:00", "00:00:00"},
        CanonicalCase{"2024-01-10", "2024-01-10"}, CanonicalCase{"0000-00-00", "0000-00-00"},
        CanonicalCase{"01:00:00.000", "01:00:00"}, CanonicalCase{"10:00:00.100", "10:00:00.1"},
        CanonicalCase{"10:00:10", "10:00:10"}, CanonicalCase{"838:59:59.000000", "838:59:59"},
        CanonicalCase{"-838:59:59", "-838:59:59"}, CanonicalCase{"-01:00:00.000", "-01:00:00"},
        CanonicalCase{"-00:00:00.000", "00:00:00"}, CanonicalCase{"-00:00:00", "00:00:00"},
        CanonicalCase{"-00:00:00.500", "-00:00:00.5"}, CanonicalCase{"-00:00:01", "-00:00:01"},
        // No fraction of seconds to drop: unchanged.
        CanonicalCase{"", ""}, CanonicalCase{"-", "-"}, CanonicalCase{".", "."},
        CanonicalCase{".000", ".000"}, CanonicalCase{"abc.00", "abc.00"},
        CanonicalCase{"10:00:00.00x", "10:00:00.00x"}, CanonicalCase{"100", "100"}));

TEST(NumericKeysTest, NullSortsFirstThenNumericOrder) {
  const TRawValue null = TRawValue::Null();
  EXPECT_EQ(CompareNumericKeys(null, null), 0);
  EXPECT_EQ(CompareNumericKeys(null, TRawValue::Of("-99999999999999999999")), -1);
  EXPECT_EQ(CompareNumericKeys(TRawValue::Of("-99999999999999999999"), null), 1);
  // The empty text is a value, not NULL.
  EXPECT_EQ(CompareNumericKeys(null, TRawValue::Of("")), -1);
  EXPECT_EQ(CompareNumericKeys(TRawValue::Of("-5"), TRawValue::Of("-10")), 1);
  EXPECT_EQ(CompareNumericKeys(TRawValue::Of("18446744073709551615"),
                               TRawValue::Of("9223372036854775808")),
            1);
}

// ---- hashes ----------------------------------------------------------------------------------

struct KnownHash {
  std::string_view bytes;
  std::uint64_t low;
  std::uint64_t high;
};

// Reference values of MurmurHash3 x64 128 with seed 0 (h1 as Low, h2 as High), from the
// published example of a widely used binding ("foo") and an independent implementation that
// reproduces it; they cover no block, one exact block, blocks with a tail longer than eight
// bytes, and bytes above 0x7F (sign extension of the tail).
constexpr KnownHash kKnownHashes[] = {
    {""sv, 0, 0},
    {"foo"sv, 0xe271865701f54561ULL, 0x7eaf87e42bba7d87ULL},
    {"0123456789abcdef"sv, 0x4be06d94cf4ad1a7ULL, 0x87c35b5c63a708daULL},
    {"The quick brown fox jumps over the lazy dog"sv, 0xe34bbc7bbc071b6cULL, 0x7a433ca9c49a9347ULL},
    {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
     "\xc3\xa9\xc3\xa9"sv,
     0xa6f79fb4517ad1c4ULL, 0x77b31d2ec45554b0ULL},
    {"\xff\x00\x80\xfe\x7f\x01\xc3\xa9\xf0\x9f"sv, 0x652751758f157c8fULL, 0x784393931b7a54aaULL},
};

TEST(Hash128Test, MatchesReferenceValues) {
  for (const KnownHash& known : kKnownHashes) {
    const THash128 hash = Hash128(known.bytes);
    EXPECT_EQ(hash.Low, known.low) << "length " << known.bytes.size();
    EXPECT_EQ(hash.High, known.high) << "length " << known.bytes.size();
  }
}

TEST(Hash128Test, EveryByteAndTheLengthCount) {
  // An appended zero byte and a changed last byte of a tail or a block change the hash.
  const std::string base = "0123456789abcdefXYZ";
  const THash128 hash = Hash128(base);
  EXPECT_NE(Hash128(base + '\0'), hash);
  for (std::size_t i = 0; i < base.size(); ++i) {
    std::string changed = base;
    changed[i] = static_cast<char>(changed[i] ^ 0x80);
    EXPECT_NE(Hash128(changed), hash) << "byte " << i;
  }
}

// A labelled sequence of values.
struct Sequence {
  std::string label;
  std::vector<TRawValue> values;
};

THash128 HashOf(const std::vector<TRawValue>& values) {
  TValueHasher hasher;
  for (const TRawValue& value : values) hasher.Add(value);
  return hasher.Hash();
}

TEST(ValueHasherTest, SeparatesNullEmptyAndSplitValues) {
  const TRawValue null = TRawValue::Null();
  const auto v = [](std::string_view text) { return TRawValue::Of(text); };
  const std::string long_a(256, 'a');
  const std::string long_ab = long_a + "b";
  const std::vector<Sequence> sequences = {
      {"nothing", {}},
      {"NULL", {null}},
      {"''", {v("")}},
      {"NULL,NULL", {null, null}},
      {"'',''", {v(""), v("")}},
      {"NULL,''", {null, v("")}},
      {"'',NULL", {v(""), null}},
      {"'\\0'", {v("\0"sv)}},
      {"'\\0\\0'", {v("\0\0"sv)}},
      {"'\\0',''", {v("\0"sv), v("")}},
      {"'ab','c'", {v("ab"), v("c")}},
      {"'a','bc'", {v("a"), v("bc")}},
      {"'abc'", {v("abc")}},
      {"'abc',NULL", {v("abc"), null}},
      // A multiply-by-13 text hash gives these two the same value.
      {"'AN'", {v("AN")}},
      {"'BA'", {v("BA")}},
      // Lengths above one byte.
      {"256a,'b'", {v(long_a), v("b")}},
      {"256a+'b'", {v(long_ab)}},
      {"256a+'b',''", {v(long_ab), v("")}},
  };
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    for (std::size_t j = i + 1; j < sequences.size(); ++j) {
      EXPECT_NE(HashOf(sequences[i].values), HashOf(sequences[j].values))
          << sequences[i].label << " and " << sequences[j].label;
    }
  }
}

TEST(ValueHasherTest, SameValuesHashAlikeAndClearStartsOver) {
  TValueHasher hasher;
  EXPECT_TRUE(hasher.Empty());
  hasher.Add(TRawValue::Null());
  // A NULL is a value of the sequence.
  EXPECT_FALSE(hasher.Empty());
  EXPECT_NE(hasher.Hash(), TValueHasher().Hash());

  hasher.Clear();
  EXPECT_TRUE(hasher.Empty());
  EXPECT_EQ(hasher.Hash(), TValueHasher().Hash());

  // Equal bytes from different buffers hash alike.
  std::string first = "same";
  std::string second = "same";
  hasher.Add(TRawValue::Of(first));
  hasher.Add(TRawValue::Of("x"));
  EXPECT_EQ(hasher.Hash(), HashOf({TRawValue::Of(second), TRawValue::Of("x")}));
}

TEST(ValueHasherTest, EmptyViewIsTheEmptyTextNotNull) {
  // A default string_view has no data pointer; it is still the empty text.
  const TRawValue empty = TRawValue::Of(std::string_view());
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(empty.Size, 0u);
  EXPECT_EQ(HashOf({empty}), HashOf({TRawValue::Of("")}));
  EXPECT_NE(HashOf({empty}), HashOf({TRawValue::Null()}));
}

// ---- CHAR trimming -------------------------------------------------------------------------

struct TrimCase {
  std::string_view text;
  std::string_view expected;
};

class TrimRight : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimRight, RemovesOnlyTrailingBlanks) {
  const std::string_view trimmed = TrimRightBlanks(GetParam().text);
  EXPECT_EQ(trimmed, GetParam().expected);
  // A view into the same text.
  EXPECT_EQ(trimmed.data(), GetParam().text.data());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimRight,
    ::testing::Values(TrimCase{"", ""}, TrimCase{"   ", ""}, TrimCase{"ab", "ab"},
                      TrimCase{"ab  ", "ab"},
                      // The server keeps control characters at the end of a CHAR value.
                      TrimCase{"ab\t\r\n", "ab\t\r\n"}, TrimCase{"ab\0\0"sv, "ab\0\0"sv},
                      TrimCase{"ab \x1f "sv, "ab \x1f"sv}, TrimCase{"ab\t  ", "ab\t"},
                      TrimCase{"  ab", "  ab"}, TrimCase{"a b ", "a b"},
                      // Bytes above 0x7F belong to characters, whatever the sign of char.
                      TrimCase{"a\xc3\xa9", "a\xc3\xa9"}, TrimCase{"a\xa0", "a\xa0"},
                      TrimCase{"a\xff", "a\xff"}));

// ---- upper-casing ----------------------------------------------------------------------------

struct UpperCase {
  const char* label;
  std::string_view text;
  std::string_view expected;
};

class Utf8UpperCase : public ::testing::TestWithParam<UpperCase> {};

TEST_P(Utf8UpperCase, UpperCasesCodePointsAndKeepsMalformedBytes) {
  const std::string upper = Utf8Upper(GetParam().text);
  EXPECT_EQ(upper, std::string(GetParam().expected)) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8UpperCase,
    ::testing::Values(
        UpperCase{"ascii", "abc xyz", "ABC XYZ"},
        UpperCase{"ascii unchanged", "ABC 09_-~", "ABC 09_-~"}, UpperCase{"empty", "", ""},
        UpperCase{"embedded zero", "a\0b"sv, "A\0B"sv},
        UpperCase{"latin-1 accents", "\xc3\xa9\xc3\xa0\xc3\xbc\xc3\xb1",
                  "\xc3\x89\xc3\x80\xc3\x9c\xc3\x91"},                    // éàüñ -> ÉÀÜÑ
        UpperCase{"y diaeresis leaves latin-1", "\xc3\xbf", "\xc5\xb8"},  // ÿ -> Ÿ
        UpperCase{"sharp s has no one-letter capital",
                  "stra\xc3\x9f"
                  "e",
                  "STRA\xc3\x9f"
                  "E"},
        UpperCase{"greek", "\xce\xb1\xce\xb2\xce\xb3", "\xce\x91\xce\x92\xce\x93"},  // αβγ -> ΑΒΓ
        UpperCase{"greek tonos and final sigma", "\xce\xad\xcf\x82",
                  "\xce\x88\xce\xa3"},                                          // ές -> ΈΣ
        UpperCase{"cyrillic", "\xd1\x91\xd0\xb6", "\xd0\x81\xd0\x96"},          // ёж -> ЁЖ
        UpperCase{"four-byte letter", "\xf0\x90\x90\xa8", "\xf0\x90\x90\x80"},  // U+10428
        UpperCase{"emoji unchanged", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        UpperCase{"lone high byte",
                  "a\xff"
                  "b",
                  "A\xff"
                  "B"},
        UpperCase{"latin-1 byte, not UTF-8", "caf\xe9", "CAF\xe9"},
        UpperCase{"lead byte without continuation",
                  "\xc3"
                  "a",
                  "\xc3"
                  "A"},
        UpperCase{"truncated at the end", "a\xc3", "A\xc3"},
        UpperCase{"truncated four-byte",
                  "\xf0\x9f\x98"
                  "a",
                  "\xf0\x9f\x98"
                  "A"},
        UpperCase{"lone continuation", "\x80z", "\x80Z"},
        UpperCase{"overlong letter", "\xc1\xa1", "\xc1\xa1"},  // not 'a', so not 'A'
        UpperCase{"overlong zero", "\xc0\x80", "\xc0\x80"},
        UpperCase{"overlong three-byte", "\xe0\x81\xa1", "\xe0\x81\xa1"},
        UpperCase{"five-byte form", "\xf8\x88\x80\x80\x80", "\xf8\x88\x80\x80\x80"}));

// Texts in their column's own character set: the normal forms keep every two different texts
// apart that the set itself holds apart, and fold only letters.
struct CharsetFormCase {
  const char* name;
  const char* charset;
  std::string text;
  std::string trimmed;
  std::string upper;  // of the text
};

class InCharset : public ::testing::TestWithParam<CharsetFormCase> {};

TEST_P(InCharset, TrimsAndUpperCasesByTheSetsCharacters) {
  const CharsetFormCase& c = GetParam();
  EXPECT_EQ(std::string(TrimRightBlanksIn(c.text, c.charset)), c.trimmed);
  EXPECT_EQ(UpperIn(c.text, c.charset), c.upper);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InCharset,
    ::testing::Values(
        CharsetFormCase{"latin1 letters", "latin1", "a\xe4\x01 ", "a\xe4\x01", "A\xc4\x01 "},
        CharsetFormCase{"latin1 is cp1252", "latin1", "\xff\xdf\xb5", "\xff\xdf\xb5",
                        "\x9f\xdf\xb5"},  // ÿ -> Ÿ; ß and µ have no capital in the set
        CharsetFormCase{"greek", "greek", "\xe1\xa4", "\xe1\xa4", "\xc1\xa4"},  // α, undefined
        CharsetFormCase{"koi8r", "koi8r", "\xc1", "\xc1", "\xe1"},              // а -> А
        CharsetFormCase{"set without table", "tis620", "a\xa1", "a\xa1", "A\xa1"},
        CharsetFormCase{"sjis backslash and wide letters", "sjis",
                        "\\\x81\x5f\x82\x61"
                        "a ",
                        "\\\x81\x5f\x82\x61"
                        "a",
                        "\\\x81\x5f\x82\x61"
                        "A "},
        CharsetFormCase{"sjis trail byte is no letter", "sjis", "\x81\x61", "\x81\x61", "\x81\x61"},
        CharsetFormCase{"gbk trail byte is no letter", "gbk",
                        "\x81\x61"
                        "b",
                        "\x81\x61"
                        "b",
                        "\x81\x61"
                        "B"},
        CharsetFormCase{"gb18030 four bytes", "gb18030",
                        "\x81\x30\x81\x30"
                        "a",
                        "\x81\x30\x81\x30"
                        "a",
                        "\x81\x30\x81\x30"
                        "A"},
        CharsetFormCase{"ucs2 by units", "ucs2", std::string("\x20\x00\x00\x20", 4),
                        std::string("\x20\x00", 2), "\xe2\x80\x80 "},  // U+2000 kept
        CharsetFormCase{"utf16le by units", "utf16le", std::string("\xe4\x00\x09\x00\x20\x00", 6),
                        std::string("\xe4\x00\x09\x00", 4), "\xc3\x84\x09 "},
        CharsetFormCase{"utf32 by units", "utf32",
                        std::string("\x00\x00\x03\xb1\x00\x00\x00\x20", 8),
                        std::string("\x00\x00\x03\xb1", 4), "\xce\x91 "},
        CharsetFormCase{"utf8mb4", "utf8mb4", "\xc3\xa4 ", "\xc3\xa4", "\xc3\x84 "}),
    [](const ::testing::TestParamInfo<CharsetFormCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace dv
