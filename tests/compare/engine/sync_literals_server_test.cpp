// The literals of the synchronization script on the private server: every kind of literal gives
// back exactly the bytes it was made from, with and without NO_BACKSLASH_ESCAPES.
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

// ---- Round trip on the server -----------------------------------------------------------------

// One kind of value: the column type, the expression that stores the value, and the select
// expression that reads it back as the comparison reads it.
struct RoundTripCase {
  const char* name;
  const char* column;
  // Passed to MyValueLiteral on its own, so it has to agree with the SQL type in column: nothing
  // derives one from the other.
  TMyFieldType type;
  std::string stored;      // SQL expression of the original value
  // FLOAT cases use c + 0e0 because the server prints a bare FLOAT with too few digits; as a
  // double, a stored 0.1 reads 0.10000000149011612. The BIT case uses c + 0 because its two raw
  // bytes 0x31 0x32 would read as the text 12, while the number is 12594.
  const char* read = "c";  // how the value is fetched
};

class LiteralRoundTrip : public ::testing::Test {
 protected:
  // The fixture is built anew for each test, so each test gets a database of its own. The body
  // needs both members, the session to send the statement and the name to put in it.
  LiteralRoundTrip() : database_(test::UniqueName("literals")) {
    session_.Exec("CREATE DATABASE " + QuoteMySqlName(database_) + " CHARACTER SET utf8mb4");
  }
  // The body runs before the members are destroyed, so the session is still there for the drop. A
  // failed drop is swallowed because an exception leaving a destructor would end the whole test
  // program.
  ~LiteralRoundTrip() override {
    try {
      session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(database_));
    } catch (const std::exception&) {
    }
  }
  // Tables are always addressed with their database, since the session never selects a default
  // one.
  std::string Name(const std::string& table) const {
    return QuoteMySqlName(database_) + "." + QuoteMySqlName(table);
  }

  test::PlainSession session_;
  std::string database_;
};

TEST_F(LiteralRoundTrip, EveryLiteralGivesBackTheSameBytesInBothModes) {
  // Text with awkward bytes is stored through hexadecimal, so the original does not itself depend
  // on escaping. X'615C27625C' is a\'b\, whose last backslash would swallow the closing quote of a
  // quoted literal in the default mode.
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
  // Numbers the tables (o0 and c0, then o1 and c1), as the case names contain blanks and hyphens.
  // The tables stay until the fixture drops the database.
  int index = 0;
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string origin = Name("o" + std::to_string(index));
    const std::string copy = Name("c" + std::to_string(index));
    ++index;
    // The previous case ended in the other mode, and the column definitions contain escapes: the
    // ENUM member 'c\\d' means c\d only while backslashes escape. Otherwise it would keep both
    // backslashes and the stored X'635C64' would match no member.
    session_.Exec("SET SESSION sql_mode = DEFAULT");
    session_.Exec("CREATE TABLE " + origin + " (c " + c.column + ") CHARACTER SET utf8mb4");
    // m holds the index of the mode a row was inserted under, so one copy table serves both modes
    // and each row can be checked alone.
    session_.Exec("CREATE TABLE " + copy + " (m INT, c " + c.column + ") CHARACTER SET utf8mb4");
    session_.Exec("INSERT INTO " + origin + " VALUES (" + c.stored + ")");
    const std::vector<std::string> fetched =
        session_.Column("SELECT " + std::string(c.read) + " FROM " + origin);
    ASSERT_EQ(fetched.size(), 1u);
    // Built once, before the modes are tried: the same text has to work in both, as a script
    // cannot know the sql_mode it will run under.
    const std::string literal = MyValueLiteral(TRawValue::Of(fetched[0]), c.type, "_utf8mb4");
    // The stored bytes, and the value as the comparison reads it (numbers as text: HEX of a
    // number would round it to an integer).
    const std::string probe = "CONCAT(HEX(c), '/', HEX(CONCAT(" + std::string(c.read) + ")))";
    // Taken from the origin table with the same probe later used on the copy. The bytes X'3132'
    // give 3132/3132, for example.
    const std::string original = session_.Column("SELECT " + probe + " FROM " + origin).at(0);
    for (std::size_t m = 0; m < modes.size(); ++m) {
      SCOPED_TRACE("sql_mode " + modes[m] + ", literal " + literal);
      session_.Exec("SET SESSION sql_mode = " + modes[m]);
      const std::string escapes_off =
          session_.Column("SELECT @@SESSION.sql_mode LIKE '%NO_BACKSLASH_ESCAPES%'").at(0);
      // Without this check a mode that did not take effect would let both passes test the same
      // setting. The comparison with 1 relies on the order of the entries in modes.
      ASSERT_EQ(escapes_off, m == 1 ? "1" : "0");
      try {
        session_.Exec("INSERT INTO " + copy + " VALUES (" + std::to_string(m) + ", " + literal +
                      ")");
      } catch (const Exception& error) {
        // A refused literal is recorded without ending the test, so the other mode and the
        // remaining cases still run. The checks below are skipped because they need the inserted
        // row.
        ADD_FAILURE() << error.Message();
        continue;
      }
      // Comparing the whole result list also fails when the row is missing or present twice.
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

// NULL has its own test because the round trip above wraps each fetched string with TRawValue::Of
// and so never produces one.
TEST_F(LiteralRoundTrip, NullStaysNullInBothModes) {
  const std::string table = Name("n");
  session_.Exec("CREATE TABLE " + table + " (m INT, c VARCHAR(10), b BLOB, d DOUBLE)");
  int mode = 0;
  for (const char* sql_mode : {"DEFAULT", "CONCAT(@@GLOBAL.sql_mode, ',NO_BACKSLASH_ESCAPES')"}) {
    session_.Exec("SET SESSION sql_mode = " + std::string(sql_mode));
    // One column each for text, bytes and numbers, as their literals are written differently. A
    // quoted 'NULL' would be stored in c as a four-letter word and fail the count below.
    session_.Exec("INSERT INTO " + table + " VALUES (" + std::to_string(mode++) + ", " +
                  MyValueLiteral(TRawValue::Null(), myftVarChar, "_utf8mb4") + ", " +
                  MyValueLiteral(TRawValue::Null(), myftBlob, "_utf8mb4") + ", " +
                  MyValueLiteral(TRawValue::Null(), myftDouble, "_utf8mb4") + ")");
  }
  session_.Exec("SET SESSION sql_mode = DEFAULT");
  // The count reaches 2 only if the rows of both modes are NULL in all three columns.
  EXPECT_EQ(session_.Column("SELECT COUNT(*) FROM " + table +
                            " WHERE c IS NULL AND b IS NULL AND d IS NULL"),
            std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace dv
