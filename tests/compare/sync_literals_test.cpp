// The literals of the synchronization script: the text each fetched value becomes, and - on the
// test server - that every kind of literal gives back exactly the bytes it was made from, with
// and without NO_BACKSLASH_ESCAPES.
#include "compare/sync_literals.h"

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

// Checks how fetched values are written into SQL text, first by comparing strings and then on the
// server. The pure tests run tables of cases through MyValueLiteral, MyCharsetBytesLiteral,
// IsNumberLiteral and WithoutControls and need no connection. LiteralRoundTrip makes a database of
// its own, stores a value, fetches it, turns it into a literal and inserts that into a second
// table, where the bytes must match the first. The round trip changes the sql_mode of its one
// session, so its tests put the mode back to DEFAULT before they go on.
TRawValue Raw(const std::optional<std::string>& value) {
  return value ? TRawValue::Of(*value) : TRawValue::Null();
}

// ---- MyValueLiteral ---------------------------------------------------------------------------

struct LiteralCase {
  // Shown by SCOPED_TRACE when the case fails, so it should tell the cases apart.
  const char* name;
  std::optional<std::string> value;  // nullopt: NULL
  // Chooses the form together with the value: the text 12 is a quoted text in a VARCHAR column but
  // X'3132' in a BLOB.
  TMyFieldType type;
  std::string expected;
};

// The cases pin down the order of the choice. NULL wins over the type. A number type gives the
// text bare if it is a number and quoted if not. A binary type gives hexadecimal whatever the
// bytes are. Other types give a quoted text with its quotes doubled, unless it holds a backslash
// or a control character; then it becomes hexadecimal with an introducer. So it's becomes 'it''s',
// while a\b becomes _utf8mb4 X'615C62', which reads the same whether or not the server treats
// backslash as an escape.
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
      {"float read as double", "0.10000000149011612", myftFloat, "0.10000000149011612"},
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
  // The same introducer is passed for each case, yet it may appear only before the hexadecimal
  // form of a text; the expected strings for numbers, bytes and quoted texts prove that it is left
  // out there.
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MyValueLiteral(Raw(c.value), c.type, "_utf8mb4"), c.expected);
  }
}

// The introducer is copied from the argument and not fixed to utf8mb4. One value, a and a
// backslash, is written as a text and as a blob to show that only the text names a character set.
TEST(MyValueLiteralTest, HexTextsCarryTheGivenIntroducer) {
  EXPECT_EQ(MyValueLiteral(TRawValue::Of("a\\"), myftVarChar, "_utf8"), "_utf8 X'615C'");
  // Bytes and plain texts have none.
  EXPECT_EQ(MyValueLiteral(TRawValue::Of("a\\"), myftBlob, "_utf8"), "X'615C'");
  EXPECT_EQ(MyValueLiteral(TRawValue::Of("ab"), myftVarChar, "_utf8"), "'ab'");
}

// A default string_view has a null data pointer and length zero. The test fails if NULL were told
// from that pointer or length instead of from the value's own null state, which would turn empty
// texts into NULL.
TEST(MyValueLiteralTest, EmptyTextIsNotNull) {
  EXPECT_EQ(MyValueLiteral(TRawValue::Of(std::string_view()), myftVarChar, "_utf8mb4"), "''");
  EXPECT_EQ(MyValueLiteral(TRawValue::Null(), myftVarChar, "_utf8mb4"), "NULL");
}

// ---- MyCharsetBytesLiteral --------------------------------------------------------------------

// Bytes of a column's own set come back as exactly those bytes: hexadecimal with the set's
// introducer, quoted only where every session character set gives the same bytes.
TEST(MyCharsetBytesLiteralTest, WritesTheBytesOfTheColumnsSet) {
  // The bytes are a std::string because a case may start with a NUL byte; a plain C string would
  // end there.
  struct Case {
    std::string bytes;
    const char* charset;
    const char* expected;
  };
  // The set matters as much as the bytes. An empty value is '' for sjis but X'' with an introducer
  // for utf16, and [a] is hexadecimal for swe7 because those byte values stand for letters there.
  // A backslash or control character leads to hexadecimal here too.
  const std::vector<Case> cases = {
      {"it's", "latin1", "'it''s'"},
      {"", "sjis", "''"},
      {"a\\", "sjis", "_sjis X'615C'"},                   // the backslash of C:\temp
      {"\x81\x5f", "sjis", "_sjis X'815F'"},
      {"\xa4", "dec8", "_dec8 X'A4'"},                     // a byte the set leaves undefined
      {"\xe4", "latin1", "_latin1 X'E4'"},
      {"a\tb", "latin1", "_latin1 X'610962'"},              // control characters
      {"[a]", "swe7", "_swe7 X'5B615D'"},                   // letters, not brackets
      {std::string("\0a", 2), "ucs2", "_ucs2 X'0061'"},     // no ASCII text
      {"", "utf16", "_utf16 X''"},
      {"abc", "utf8mb3", "'abc'"},
  };
  // The set's name is streamed as the failure label, since these cases have no name of their own.
  for (const Case& c : cases)
    EXPECT_EQ(MyCharsetBytesLiteral(TRawValue::Of(c.bytes), c.charset), c.expected) << c.charset;
  EXPECT_EQ(MyCharsetBytesLiteral(TRawValue::Null(), "sjis"), "NULL");
}

// ---- IsNumberLiteral --------------------------------------------------------------------------

TEST(IsNumberLiteralTest, AcceptsOnlyPlainNumbers) {
  // The accepted form is one optional sign, digits with at most one point and at least one digit
  // on either side of it, then optionally e or E with its own optional sign and at least one whole
  // digit. The entire text has to match: 5. and .5 pass, but a lone point, 1e+ and 1e5.5 do not.
  // This matters because a number is written without quotes; 1 -- x written bare would turn the
  // rest of its line into a comment.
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
  // The text is traced in quotes so that the cases differing only by a leading or trailing blank
  // can be told apart.
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE("\"" + text + "\"");
    EXPECT_EQ(IsNumberLiteral(text), expected);
  }
}

// ---- WithoutControls --------------------------------------------------------------------------

TEST(WithoutControlsTest, ReplacesEveryControlCharacterByABlank) {
  // Each control byte becomes exactly one blank, so CR LF gives two and is not folded into one.
  // Bytes 0x01 and 0x1F test the low range and 0x7F the single one above it. With its line break
  // replaced, DELETE FROM x stays on the line of the name before it and cannot begin a line of its
  // own.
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
    // Also holds the case table to the rule of one byte out for one byte in; an expected text of
    // another length fails here.
    EXPECT_EQ(result.size(), text.size());
  }
}

// ---- Round trip on the server -----------------------------------------------------------------

// One kind of value: the column type, the expression that stores the value, and the select
// expression that reads it back as the comparison reads it.
struct RoundTripCase {
  const char* name;
  // Pasted behind the column name in both CREATE TABLE statements, so it may carry a character set
  // of its own, as the latin1 case does.
  const char* column;
  // Handed to MyValueLiteral as it stands; nothing derives it from the column, so the two must be
  // kept in step by hand.
  TMyFieldType type;
  std::string stored;      // SQL expression of the original value
  // FLOAT is read as c + 0e0 because the server shows a plain FLOAT with too few digits to rebuild
  // it. BIT is read as c + 0 to get a number: the 16 bits of the test value, 0x3132, arrive as
  // 12594 and not as two raw bytes.
  const char* read = "c";  // how the value is fetched
};

// GoogleTest builds a new object for each TEST_F, so the tests do not share tables.
class LiteralRoundTrip : public ::testing::Test {
 protected:
  LiteralRoundTrip() : database_(test::UniqueName("literals")) {
    session_.Exec("CREATE DATABASE " + QuoteMySqlName(database_) + " CHARACTER SET utf8mb4");
  }
  // A destructor that lets an exception out ends the whole test program, so a failed drop is
  // ignored.
  ~LiteralRoundTrip() override {
    try {
      session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(database_));
    } catch (const std::exception&) {
    }
  }
  // The full name lets the tests work without a USE statement.
  std::string Name(const std::string& table) const {
    return QuoteMySqlName(database_) + "." + QuoteMySqlName(table);
  }

  // One session serves the whole test, since SET SESSION has to hold for the statements after it.
  test::PlainSession session_;
  std::string database_;
};

TEST_F(LiteralRoundTrip, EveryLiteralGivesBackTheSameBytesInBothModes) {
  const std::vector<RoundTripCase> cases = {
      {"int", "INT", myftInteger, "-2147483648"},
      {"bigint unsigned", "BIGINT UNSIGNED", myftBigInt, "18446744073709551615"},
      {"decimal", "DECIMAL(40,12)", myftDecimal, "-1234567890123456789012345678.000000000001"},
      {"double with exponent", "DOUBLE", myftDouble, "1.2345678901234567e-300"},
      {"large double", "DOUBLE", myftDouble, "-1.7976931348623157e308"},
      {"float", "FLOAT", myftFloat, "16777217", "c + 0e0"},
      {"small float", "FLOAT", myftFloat, "0.1", "c + 0e0"},
      {"bit", "BIT(16)", myftBit, "b'0011000100110010'", "c + 0"},
      {"bytes", "VARBINARY(20)", myftVarBinary, "X'00FF27005C0A'"},
      {"digit bytes", "VARBINARY(20)", myftVarBinary, "X'3132'"},
      {"empty bytes", "VARBINARY(20)", myftVarBinary, "X''"},
      {"binary", "BINARY(4)", myftBinary, "X'00000027'"},
      {"blob", "BLOB", myftBlob, "X'5C5C0D0A1A00'"},
      {"plain text", "VARCHAR(40)", myftVarChar, "'it''s \"quoted\"'"},
      {"empty text", "VARCHAR(40)", myftVarChar, "''"},
      {"non-ASCII text", "TEXT", myftText, "_utf8mb4 X'4772C3BCC39F6520F09F9880'"},
      {"backslash", "VARCHAR(40)", myftVarChar, "_utf8mb4 X'615C27625C'"},
      {"newline", "TEXT", myftText, "_utf8mb4 X'6C696E65310D0A6C696E6532'"},
      {"nul byte", "VARCHAR(40)", myftVarChar, "_utf8mb4 X'61007A'"},
      {"latin1 backslash", "VARCHAR(40) CHARACTER SET latin1", myftVarChar, "_latin1 X'E95C0A'"},
      {"char", "CHAR(10)", myftChar, "'ab''c'"},
      {"enum", "ENUM('a''b','c\\\\d')", myftEnum, "_utf8mb4 X'635C64'"},
      {"set", "SET('x','y','z')", myftSet, "'x,z'"},
      {"date", "DATE", myftDate, "'2024-02-29'"},
      {"datetime", "DATETIME(6)", myftDateTime, "'2024-02-29 23:59:59.123456'"},
      {"timestamp", "TIMESTAMP NULL", myftTimestamp, "'2001-09-09 01:46:40'"},
      {"time", "TIME", myftTime, "'-838:59:59'"},
      {"year", "YEAR", myftYear, "2024"},
      {"geometry", "GEOMETRY", myftGeometry, "ST_GeomFromText('POINT(1 2)')"},
  };
  // The server's default mode (strict), and the same with NO_BACKSLASH_ESCAPES.
  const std::vector<std::string> modes = {"DEFAULT",
                                          "CONCAT(@@GLOBAL.sql_mode, ',NO_BACKSLASH_ESCAPES')"};
  // Numbers the tables o0 and c0, o1 and c1 and so on, so that no case meets a table of an earlier
  // one.
  int index = 0;
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string origin = Name("o" + std::to_string(index));
    const std::string copy = Name("c" + std::to_string(index));
    ++index;
    // The tables and the original value need backslash escapes on: the ENUM member is declared
    // with two backslashes and must be stored with one, or the value X'635C64' would match no
    // member.
    session_.Exec("SET SESSION sql_mode = DEFAULT");
    session_.Exec("CREATE TABLE " + origin + " (c " + c.column + ") CHARACTER SET utf8mb4");
    // Column m holds the index of the mode that inserted the row, which keeps the two copies
    // apart.
    session_.Exec("CREATE TABLE " + copy + " (m INT, c " + c.column + ") CHARACTER SET utf8mb4");
    session_.Exec("INSERT INTO " + origin + " VALUES (" + c.stored + ")");
    const std::vector<std::string> fetched =
        session_.Column("SELECT " + std::string(c.read) + " FROM " + origin);
    // Stops the test here, because the next line reads the first element.
    ASSERT_EQ(fetched.size(), 1u);
    const std::string literal = MyValueLiteral(TRawValue::Of(fetched[0]), c.type, "_utf8mb4");
    // The stored bytes, and the value as the comparison reads it (numbers as text: HEX of a
    // number would round it to an integer).
    const std::string probe = "CONCAT(HEX(c), '/', HEX(CONCAT(" + std::string(c.read) + ")))";
    // Taken once and compared with both copies. The BIT value gives 3132/3132353934: its bytes,
    // then the digits of 12594 in hexadecimal.
    const std::string original = session_.Column("SELECT " + probe + " FROM " + origin).at(0);
    for (std::size_t m = 0; m < modes.size(); ++m) {
      SCOPED_TRACE("sql_mode " + modes[m] + ", literal " + literal);
      session_.Exec("SET SESSION sql_mode = " + modes[m]);
      const std::string escapes_off =
          session_.Column("SELECT @@SESSION.sql_mode LIKE '%NO_BACKSLASH_ESCAPES%'").at(0);
      // Proves that the mode really took effect. It also fails on a server whose global mode
      // already has the flag, because DEFAULT takes over the global mode and both passes would
      // then test the same thing.
      ASSERT_EQ(escapes_off, m == 1 ? "1" : "0");
      try {
        session_.Exec("INSERT INTO " + copy + " VALUES (" + std::to_string(m) + ", " + literal +
                      ")");
      } catch (const Exception& error) {
        ADD_FAILURE() << error.Message();
        // A rejected literal fails the test but still lets the other mode run; the checks below
        // would find no row.
        continue;
      }
      EXPECT_EQ(
          session_.Column("SELECT " + probe + " FROM " + copy + " WHERE m = " + std::to_string(m)),
          std::vector<std::string>{original});
      // The literal also finds the row again, as the condition of an UPDATE or DELETE does.
      EXPECT_EQ(session_.Column("SELECT COUNT(*) FROM " + copy + " WHERE m = " + std::to_string(m) +
                                " AND c = " + literal),
                std::vector<std::string>{"1"});
    }
    session_.Exec("SET SESSION sql_mode = DEFAULT");
  }
}

// Covers a text, a binary and a number column, where a quoted 'NULL' or an empty literal would be
// stored as a value or refused.
TEST_F(LiteralRoundTrip, NullStaysNullInBothModes) {
  const std::string table = Name("n");
  session_.Exec("CREATE TABLE " + table + " (m INT, c VARCHAR(10), b BLOB, d DOUBLE)");
  int mode = 0;
  for (const char* sql_mode : {"DEFAULT", "CONCAT(@@GLOBAL.sql_mode, ',NO_BACKSLASH_ESCAPES')"}) {
    session_.Exec("SET SESSION sql_mode = " + std::string(sql_mode));
    session_.Exec("INSERT INTO " + table + " VALUES (" + std::to_string(mode++) + ", " +
                  MyValueLiteral(TRawValue::Null(), myftVarChar, "_utf8mb4") + ", " +
                  MyValueLiteral(TRawValue::Null(), myftBlob, "_utf8mb4") + ", " +
                  MyValueLiteral(TRawValue::Null(), myftDouble, "_utf8mb4") + ")");
  }
  session_.Exec("SET SESSION sql_mode = DEFAULT");
  // Two is one row per mode; a row counts only if its three values are all NULL.
  EXPECT_EQ(session_.Column("SELECT COUNT(*) FROM " + table +
                            " WHERE c IS NULL AND b IS NULL AND d IS NULL"),
            std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace dv
