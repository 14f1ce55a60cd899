// The literals of the synchronization script: the text each fetched value becomes.
#include "compare/engine/sync_literals.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "platform/exceptions.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using namespace std::string_literals;

TRawValue Raw(const std::optional<std::string>& value) {
  return value ? TRawValue::Of(*value) : TRawValue::Null();
}

// ---- MyValueLiteral ---------------------------------------------------------------------------

struct LiteralCase {
  const char* name;
  std::optional<std::string> value;  // nullopt: NULL
  TMyFieldType type;
  std::string expected;
};

TEST(MyValueLiteralTest, WritesEachValueAsAnExactLiteral) {
  const std::vector<LiteralCase> cases = {
      {"null number", std::nullopt, myftInteger, "NULL"},
      {"null text", std::nullopt, myftVarChar, "NULL"},
      {"null bytes", std::nullopt, myftBlob, "NULL"},
      {"integer", "42", myftInteger, "42"},
      {"zero", "0", myftTinyInt, "0"},
      {"negative", "-17", myftSmallInt, "-17"},
      {"bigint unsigned max", "18446744073709551615", myftBigInt, "18446744073709551615"},
      {"bigint min", "-9223372036854775808", myftBigInt, "-9223372036854775808"},
      // A DECIMAL keeps every digit: never through a double.
      {"decimal", "12345678901234567890.0123456789", myftDecimal,
       "12345678901234567890.0123456789"},
      {"negative decimal", "-0.50", myftDecimal, "-0.50"},
      {"double with exponent", "1.5e-300", myftDouble, "1.5e-300"},
      {"double with upper exponent", "-2.25E+10", myftDouble, "-2.25E+10"},
      // Approximate numbers as doubles: a bare 2.5 is a DECIMAL, which an integer column takes
      // rounded half away from zero (3), where the server converts a double half to even (2).
      {"float read as double", "0.10000000149011612", myftFloat, "0.10000000149011612e0"},
      {"double of a half", "2.5", myftDouble, "2.5e0"},
      {"whole double", "-7", myftDouble, "-7e0"},
      {"bit as number", "5", myftBit, "5"},
      // A number column holding what is not a number is quoted, never written bare.
      {"number column with a word", "abc", myftInteger, "'abc'"},
      {"number column with an expression", "1+1", myftDecimal, "'1+1'"},
      {"number column with a comment", "1 -- x", myftDouble, "'1 -- x'"},
      {"number column with an empty text", "", myftInteger, "''"},
      {"number column with a quote", "1'2", myftInteger, "'1''2'"},
      {"bytes", "\x00\xFF"s, myftBlob, "X'00FF'"},
      {"bytes of a varbinary", "a'\\"s, myftVarBinary, "X'61275C'"},
      {"bytes of a binary", "\x01\x02\x03"s, myftBinary, "X'010203'"},
      {"long blob", "\x7F\x80"s, myftLongBlob, "X'7F80'"},
      // Digits in a binary column are bytes, not a number.
      {"digits in a blob", "12", myftBlob, "X'3132'"},
      {"empty bytes", "", myftBlob, "X''"},
      {"empty bytes of a varbinary", "", myftVarBinary, "X''"},
      {"plain text", "hello world", myftVarChar, "'hello world'"},
      {"empty text", "", myftVarChar, "''"},
      {"digits in a text column stay text", "007", myftVarChar, "'007'"},
      {"text with a quote", "it's", myftVarChar, "'it''s'"},
      {"text of quotes only", "''", myftText, "''''''"},
      {"text with a double quote", "say \"hi\"", myftChar, "'say \"hi\"'"},
      {"text with non-ASCII letters",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xF0\x9F\x98\x80",
       myftText,
       "'Gr\xC3\xBC\xC3\x9F"
       "e \xF0\x9F\x98\x80'"},
      {"text with a backslash", "a\\b", myftVarChar, "_utf8mb4 X'615C62'"},
      {"backslash before a quote", "\\'", myftVarChar, "_utf8mb4 X'5C27'"},
      {"text with a newline", "a\nb", myftText, "_utf8mb4 X'610A62'"},
      {"text with CR LF", "a\r\nb", myftMediumText, "_utf8mb4 X'610D0A62'"},
      {"text with a tab", "a\tb", myftVarChar, "_utf8mb4 X'610962'"},
      {"text with a NUL byte", "a\x00z"s, myftVarChar, "_utf8mb4 X'61007A'"},
      {"text with DEL", "a\x7F", myftVarChar, "_utf8mb4 X'617F'"},
      {"text with Ctrl-Z", "\x1A", myftLongText, "_utf8mb4 X'1A'"},
      {"enum", "small", myftEnum, "'small'"},
      {"set", "a,b", myftSet, "'a,b'"},
      {"date", "2024-02-29", myftDate, "'2024-02-29'"},
      {"zero date", "0000-00-00", myftDate, "'0000-00-00'"},
      {"datetime with fraction", "2024-02-29 23:59:59.123456", myftDateTime,
       "'2024-02-29 23:59:59.123456'"},
      {"timestamp", "1970-01-01 00:00:01", myftTimestamp, "'1970-01-01 00:00:01'"},
      {"negative time", "-838:59:59", myftTime, "'-838:59:59'"},
      {"year", "2024", myftYear, "'2024'"},
  };
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MyValueLiteral(Raw(c.value), c.type, "_utf8mb4"), c.expected);
  }
}

TEST(MyValueLiteralTest, HexTextsCarryTheGivenIntroducer) {
  EXPECT_EQ(MyValueLiteral(TRawValue::Of("a\\"), myftVarChar, "_utf8"), "_utf8 X'615C'");
  // Bytes and plain texts have none.
  EXPECT_EQ(MyValueLiteral(TRawValue::Of("a\\"), myftBlob, "_utf8"), "X'615C'");
  EXPECT_EQ(MyValueLiteral(TRawValue::Of("ab"), myftVarChar, "_utf8"), "'ab'");
}

TEST(MyValueLiteralTest, EmptyTextIsNotNull) {
  EXPECT_EQ(MyValueLiteral(TRawValue::Of(std::string_view()), myftVarChar, "_utf8mb4"), "''");
  EXPECT_EQ(MyValueLiteral(TRawValue::Null(), myftVarChar, "_utf8mb4"), "NULL");
}

// ---- MyCharsetBytesLiteral --------------------------------------------------------------------

// Bytes of a column's own set come back as exactly those bytes: hexadecimal with the set's
// introducer, quoted only where every session character set gives the same bytes.
TEST(MyCharsetBytesLiteralTest, WritesTheBytesOfTheColumnsSet) {
  struct Case {
    std::string bytes;
    const char* charset;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"it's", "latin1", "'it''s'"},
      {"", "sjis", "''"},
      {"a\\", "sjis", "_sjis X'615C'"},                   // the backslash of C:\temp
      {"\x81\x5f", "sjis", "_sjis X'815F'"},
      {"\xa4", "dec8", "_dec8 X'A4'"},                     // a byte the set leaves undefined
      {"\xe4", "latin1", "_latin1 X'E4'"},
      {"a\tb", "latin1", "_latin1 X'610962'"},              // control characters
      {"[a]", "swe7", "_swe7 X'5B615D'"},                   // letters, not brackets
      {"abc", "utf8mb3", "'abc'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MyCharsetBytesLiteral(TRawValue::Of(c.bytes), c.charset), c.expected) << c.charset;
  EXPECT_EQ(MyCharsetBytesLiteral(TRawValue::Null(), "sjis"), "NULL");
}

// A valid text of a Unicode set is quoted as the text it is (UTF-8, quotes doubled), so that a
// script shows it readably; bytes that are no text of the set, control characters and the
// backslash keep the byte form.
TEST(MyCharsetBytesLiteralTest, UnicodeTextsAreQuotedAsText) {
  struct Case {
    std::string bytes;
    const char* charset;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"\xC3\x84rger", "utf8mb4", "'\xC3\x84rger'"},
      {"\xE6\x97\xA5\xE6\x9C\xAC 'x' \xF0\x9F\x98\x80", "utf8mb4",
       "'\xE6\x97\xA5\xE6\x9C\xAC ''x'' \xF0\x9F\x98\x80'"},
      {"\xE2\x82\xAC", "utf8mb3", "'\xE2\x82\xAC'"},
      {"\xE2\x82\xAC", "utf8", "'\xE2\x82\xAC'"},
      {"", "utf8mb4", "''"},
      {"", "utf16", "''"},
      {std::string("\0a", 2), "ucs2", "'a'"},
      {std::string("\x00\xE4\x20\xAC", 4), "ucs2", "'\xC3\xA4\xE2\x82\xAC'"},
      {std::string("\xD8\x3D\xDE\x00", 4), "utf16", "'\xF0\x9F\x98\x80'"},
      {std::string("\x3D\xD8\x00\xDE", 4), "utf16le", "'\xF0\x9F\x98\x80'"},
      {std::string("\x00\x01\xF6\x00", 4), "utf32", "'\xF0\x9F\x98\x80'"},
      {std::string("\x00\x00\x00\x27", 4), "utf32", "''''"},
      // Kept in bytes: what the set cannot hold, what is no text of it, what a reader cannot
      // see or a session reads by its sql_mode.
      {"\xF0\x9F\x98\x80", "utf8mb3", "_utf8mb3 X'F09F9880'"},
      {"\xC3", "utf8mb4", "_utf8mb4 X'C3'"},
      {"\xC0\xAF", "utf8mb4", "_utf8mb4 X'C0AF'"},        // overlong
      {"\xED\xA0\x80", "utf8mb4", "_utf8mb4 X'EDA080'"},  // a surrogate
      {std::string("\xD8\x3D\xDE\x00", 4), "ucs2", "_ucs2 X'D83DDE00'"},
      {std::string("\xD8\x3D", 2), "utf16", "_utf16 X'D83D'"},
      {std::string("\xDE\x00\xD8\x3D", 4), "utf16", "_utf16 X'DE00D83D'"},
      {std::string("\x00\x61\x00", 3), "utf16", "_utf16 X'006100'"},
      {std::string("\x00\x11\x00\x00", 4), "utf32", "_utf32 X'00110000'"},
      {"\xC3\xA4\n", "utf8mb4", "_utf8mb4 X'C3A40A'"},
      {"\xC3\xA4\x7F", "utf8mb4", "_utf8mb4 X'C3A47F'"},
      {"C:\\\xC3\xA4", "utf8mb4", "_utf8mb4 X'433A5CC3A4'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MyCharsetBytesLiteral(TRawValue::Of(c.bytes), c.charset), c.expected)
        << c.charset << " " << c.expected;
  }
  // A session without four-byte characters (utf8mb3) gets them in bytes.
  EXPECT_EQ(MyCharsetBytesLiteral(TRawValue::Of("\xC3\xA4\xF0\x9F\x98\x80"), "utf8mb4", false),
            "_utf8mb4 X'C3A4F09F9880'");
  EXPECT_EQ(MyCharsetBytesLiteral(TRawValue::Of("\xC3\xA4"), "utf8mb4", false), "'\xC3\xA4'");
}

// ---- IsNumberLiteral --------------------------------------------------------------------------

TEST(IsNumberLiteralTest, AcceptsOnlyPlainNumbers) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0", true},
      {"42", true},
      {"-42", true},
      {"+42", true},
      {"3.14", true},
      {"-0.001", true},
      {"5.", true},
      {".5", true},
      {"1e10", true},
      {"1E10", true},
      {"1.5e-300", true},
      {"-2.25E+10", true},
      {"18446744073709551615", true},
      {"", false},
      {"-", false},
      {"+", false},
      {".", false},
      {"-.", false},
      {"e5", false},
      {".e5", false},
      {"1e", false},
      {"1e+", false},
      {"1e5.5", false},
      {"1.2.3", false},
      {"--1", false},
      {"+-1", false},
      {"1-", false},
      {" 1", false},
      {"1 ", false},
      {"1 -- x", false},
      {"1+1", false},
      {"0x1F", false},
      {"1,5", false},
      {"inf", false},
      {"NaN", false},
      {"1\n", false},
      {"1\0"s, false},
      {"abc", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE("\"" + text + "\"");
    EXPECT_EQ(IsNumberLiteral(text), expected);
  }
}

// ---- WithoutControls --------------------------------------------------------------------------

TEST(WithoutControlsTest, ReplacesEveryControlCharacterByABlank) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain name", "plain name"},
      {"a\r\nb", "a  b"},
      {"line\nDELETE FROM x", "line DELETE FROM x"},
      {"\ttab", " tab"},
      {"nul\0end"s, "nul end"},
      {"del\x7F", "del "},
      {"\x01\x1F", "  "},
      // Letters beyond ASCII are kept byte for byte.
      {"T\xC3\xA4"
       "belle\xF0\x9F\x98\x80",
       "T\xC3\xA4"
       "belle\xF0\x9F\x98\x80"},
      {"`quoted``name`", "`quoted``name`"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const std::string result = WithoutControls(text);
    EXPECT_EQ(result, expected);
    EXPECT_EQ(result.size(), text.size());
  }
}

}  // namespace
}  // namespace dv
