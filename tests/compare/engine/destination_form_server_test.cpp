// The rules of a value as the destination's column holds it (destination_form.h), held against
// the server's own conversion: each origin value is written into a column of the destination's
// type on the private server, in a strict session with and without TIME_ROUND_FRACTIONAL, as
// the synchronization script writes it (texts quoted, numbers bare, doubles with an exponent),
// and read back as the comparison reads that column; the rules must give the same text, and
// tell whether what the server stored is the value whole (the server notes some losses, not
// all: a fraction of a year is rounded silently, a zero seventh digit of fraction noted though
// nothing is lost).
#include "compare/core/destination_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

struct FormCase {
  const char* column;  // the destination's column type
  TDestinationForm form;
  const char* value;   // as the origin's row statement reads it
  // The destination holds the value whole (DestinationKeepsValue of what the server stored):
  // nothing rounded or cut, whether or not the server notes it.
  bool kept;
  bool text = false;   // the origin's column holds text (its literal is quoted, as dates' are)
};

TDestinationForm Form(TDestinationKind kind, int size = 0, bool round = false, bool text = false) {
  TDestinationForm form;
  form.Kind = kind;
  form.Size = size;
  form.RoundFraction = round;
  form.OriginText = text;
  return form;
}

using K = TDestinationKind;

// The form for an origin of FLOAT or DOUBLE values.
TDestinationForm Doubles(TDestinationKind kind, int size = 0) {
  TDestinationForm form = Form(kind, size);
  form.OriginApproximate = true;
  return form;
}

const std::vector<FormCase>& FormCases() {
  static const std::vector<FormCase> cases = {
      // Dates and times: a date is midnight, fractions are cut or rounded with their carry, texts
      // of fewer digits are read as dates.
      {"DATETIME", Form(K::DateTime), "2024-01-01", true},
      {"DATETIME", Form(K::DateTime), "2024-01-01 10:00:00.400000", false},
      {"DATETIME", Form(K::DateTime), "2024-01-01 10:00:00.600000", false},
      {"DATETIME", Form(K::DateTime, 0, true), "2024-01-01 10:00:00.600000", false},
      {"DATETIME", Form(K::DateTime, 0, true), "2024-12-31 23:59:59.500000", false},
      {"DATETIME", Form(K::DateTime, 0, true), "2024-02-28 23:59:59.5", false},
      {"DATETIME(2)", Form(K::DateTime, 2), "2024-01-01 10:00:00.129", false},
      {"DATETIME(2)", Form(K::DateTime, 2, true), "2024-01-01 10:00:00.125", false},
      {"DATETIME(3)", Form(K::DateTime, 3), "2024-01-01", true, true},
      {"DATETIME", Form(K::DateTime, 0, false, true), "2024-1-2 10:00", true, true},
      {"DATETIME", Form(K::DateTime, 0, false, true), "2024-01-02 10:00", true, true},
      {"DATETIME", Form(K::DateTime, 0, false, true), "2024-01-02T10:00:05", true, true},
      {"TIMESTAMP(3)", Form(K::DateTime, 3, true), "2024-01-01 10:00:00.1235", false},
      {"DATE", Form(K::Date), "2024-01-01 00:00:00", true},
      // A DATE drops the time of day, never rounding it into the next day.
      {"DATE", Form(K::Date, 0, true), "2024-01-01 23:59:59.5", false},
      {"DATE", Form(K::Date, 0, true), "2024-12-31 23:59:59.999999", false},
      {"TIME", Form(K::Time), "10:00:00.600000", false},
      {"TIME", Form(K::Time, 0, true), "10:00:00.600000", false},
      {"TIME", Form(K::Time, 0, true), "-10:59:59.5", false},
      {"TIME(1)", Form(K::Time, 1), "2024-01-01 10:00:00.25", false},
      {"TIME", Form(K::Time, 0, true), "838:59:58.5", false},
      // The date of a date-time is lost in a TIME, even at midnight; a seventh digit of
      // fraction is cut (the server notes both, and a zero seventh digit, which loses nothing).
      {"TIME", Form(K::Time), "2024-01-01 10:00:00", false},
      {"TIME", Form(K::Time), "2024-01-01 00:00:00", false},
      {"DATETIME", Form(K::DateTime, 0, false, true), "2024-01-01 10:00:00.0000001", false, true},
      {"DATETIME(6)", Form(K::DateTime, 6, false, true), "2024-01-01 10:00:00.0000001", false,
       true},
      {"DATETIME(6)", Form(K::DateTime, 6, false, true), "2024-01-01 10:00:00.0000000", true,
       true},
      // Bytes padded to a BINARY's length.
      {"BINARY(8)", Form(K::Binary, 8), "ab", true, true},
      {"BINARY(4)", Form(K::Binary, 4), "", true, true},
      // Numbers: DECIMAL rounds half away from zero, FLOAT keeps the nearest single, integers and
      // YEAR take numbers and texts.
      {"DECIMAL(10,2)", Form(K::Decimal, 2), "1.2345", false},
      {"DECIMAL(10,2)", Form(K::Decimal, 2), "1.235", false},
      {"DECIMAL(10,2)", Form(K::Decimal, 2), "-1.235", false},
      {"DECIMAL(10,2)", Form(K::Decimal, 2), "-0.001", false},
      {"DECIMAL(10,2)", Form(K::Decimal, 2), "99.995", false},
      {"DECIMAL(10,0)", Form(K::Decimal, 0), "2.5", false},
      {"DECIMAL(10,3)", Form(K::Decimal, 3), "1.5e-2", true},
      {"DECIMAL(10,2)", Form(K::Decimal, 2), "007.1", true, true},
      {"FLOAT", Form(K::Float), "0.1", false},
      {"FLOAT", Form(K::Float), "0.100000001", false},
      {"FLOAT", Form(K::Float), "-2.5", true},
      {"FLOAT", Form(K::Float), "123456789", false},
      {"FLOAT", Form(K::Float), "3.4e5", true},
      // As the server writes a double: without an exponent from 14 zeros after the point to 15
      // digits before it (or digits on both sides of it).
      {"FLOAT", Form(K::Float), "100000", true},
      {"FLOAT", Form(K::Float), "1000000", true},
      {"FLOAT", Form(K::Float), "1e7", true},
      {"FLOAT", Form(K::Float), "1e10", true},
      {"FLOAT", Form(K::Float), "1e15", false},
      {"FLOAT", Form(K::Float), "1e16", false},
      {"FLOAT", Form(K::Float), "3.4e38", false},
      {"FLOAT", Form(K::Float), "9.999999747378752e-6", true, true},
      {"FLOAT", Form(K::Float), "0.0001", false},
      {"FLOAT", Form(K::Float), "1e-10", false, true},
      {"FLOAT", Form(K::Float), "1.5e-30", false, true},
      {"FLOAT", Form(K::Float), "-1e15", false, true},
      {"FLOAT", Form(K::Float), "0", true},
      {"INT", Form(K::Integer), "01", true, true},
      {"INT", Form(K::Integer), "001", true, true},
      {"INT", Form(K::Integer), "-7", true, true},
      {"INT", Form(K::Integer), "1.5", false},
      {"INT", Form(K::Integer), "-2.5", false},
      {"BIGINT", Form(K::Integer), "2.4999", false},
      // A double (written as one, 2.5e0) half to even; other fractions to the nearest.
      {"BIGINT UNSIGNED", Doubles(K::Integer), "2.5", false},
      {"INT", Doubles(K::Integer), "3.5", false},
      {"INT", Doubles(K::Integer), "-2.5", false},
      {"INT", Doubles(K::Integer), "0.5", false},
      {"INT", Doubles(K::Integer), "2.25", false},
      {"INT", Doubles(K::Integer), "2.500001", false},
      {"INT", Doubles(K::Integer), "1e5", true},
      {"DECIMAL(10,0)", Doubles(K::Decimal), "2.5", false},
      {"DECIMAL(10,2)", Doubles(K::Decimal, 2), "0.125", false},
      {"YEAR", Form(K::Year), "24", true},
      {"YEAR", Form(K::Year), "70", true},
      {"YEAR", Form(K::Year), "0", true},
      {"YEAR", Form(K::Year), "1999", true},
      {"YEAR", Form(K::Year, 0, false, true), "24", true, true},
      {"YEAR", Form(K::Year, 0, false, true), "0", true, true},
      {"YEAR", Form(K::Year, 0, false, true), "2155", true, true},
      // A fraction of a year is rounded away without a note.
      {"YEAR", Form(K::Year, 0, false, true), "2024.4", false, true},
      {"YEAR", Form(K::Year, 0, false, true), "2024.6", false, true},
      {"YEAR", Form(K::Year, 0, false, true), "2024.0", true, true},
      {"YEAR", Form(K::Year), "1999.5", false},
      // INET6: the form the server writes (the longest run of zero words compressed, a single
      // one too; IPv4 ends).
      {"INET6", Form(K::Inet6, 0, false, true), "0:0:0:0:0:0:0:1", true, true},
      {"INET6", Form(K::Inet6, 0, false, true), "0::1", true, true},
      {"INET6", Form(K::Inet6, 0, false, true), "2001:DB8:0:0:0:0:0:1", true, true},
      {"INET6", Form(K::Inet6, 0, false, true), "1:0:0:2:0:0:0:3", true, true},
      {"INET6", Form(K::Inet6, 0, false, true), "1:0:2:3:4:5:6:7", true, true},
      {"INET6", Form(K::Inet6, 0, false, true), "0:0:0:0:0:0:0:0", true, true},
      {"INET6", Form(K::Inet6, 0, false, true), "::ffff:1.2.3.4", true, true},
      {"INET6", Form(K::Inet6, 0, false, true), "::1.2.3.4", true, true},
  };
  return cases;
}

class DestinationFormOnServer : public ::testing::Test {
 protected:
  DestinationFormOnServer() : database_(test::UniqueName("dest_form")) {
    session_.Exec("CREATE DATABASE " + QuoteMySqlName(database_) + " CHARACTER SET utf8mb4");
  }
  ~DestinationFormOnServer() override {
    try {
      session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(database_));
    } catch (const std::exception&) {
    }
  }

  test::PlainSession session_;
  std::string database_;
};

TEST_F(DestinationFormOnServer, EveryRuleGivesWhatTheServerStores) {
  const std::string table = QuoteMySqlName(database_) + ".t";
  for (const FormCase& c : FormCases()) {
    SCOPED_TRACE(std::string(c.column) + " <- " + c.value +
                 (c.form.RoundFraction ? " (TIME_ROUND_FRACTIONAL)" : ""));
    session_.Exec(std::string("SET SESSION sql_mode = 'STRICT_TRANS_TABLES") +
                  (c.form.RoundFraction ? ",TIME_ROUND_FRACTIONAL'" : "'"));
    session_.Exec("DROP TABLE IF EXISTS " + table);
    session_.Exec("CREATE TABLE " + table + " (c " + c.column + ")");
    // Texts and temporal values are written quoted, numbers bare.
    const std::string value = c.value;
    const bool quoted = c.text || value.find(':') != std::string::npos ||
                        value.find('-', 1) != std::string::npos;
    // An approximate number as the script writes it: as a double.
    const std::string literal = quoted ? "'" + value + "'"
                                : c.form.OriginApproximate && value.find('e') == std::string::npos
                                    ? value + "e0"
                                    : value;
    try {
      session_.Exec("INSERT INTO " + table + " VALUES (" + literal + ")");
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    // Read back as the comparison reads the column (FLOAT as a double).
    const bool single = std::string(c.column) == "FLOAT";
    const std::vector<std::string> stored =
        session_.Column(std::string("SELECT ") + (single ? "c + 0e0" : "c") + " FROM " + table);
    ASSERT_EQ(stored.size(), 1u);
    std::string held;
    ASSERT_TRUE(DestinationFormText(c.value, c.form, held));
    EXPECT_EQ(held, stored[0]);
    // Whether what the server stored is the value whole: a column other than a key compares
    // equal in that form only then.
    EXPECT_EQ(DestinationKeepsValue(c.value, stored[0], c.form), c.kept) << stored[0];
  }
  session_.Exec("SET SESSION sql_mode = DEFAULT");
}

}  // namespace
}  // namespace dv
