// Keys of another type held to the server itself, on generated values: for each pair of key
// column types, a few hundred values and spellings (boundaries, random values, the spellings a
// user writes) go into the source, and the target holds what its server makes of a part of them
// (written as the script writes them), some with another value, beside rows of its own. A whole
// console run must leave the target as its server holds the source, without touching a row whose
// key it holds equal to a source key (each target row has a child whose foreign key cascades
// deletes), and a second run must find nothing to do. Two source keys the target's server holds
// as one are refused by name, the pair left as it was. Once more, for the pairs of dates and
// times, with the target's sql_mode holding TIME_ROUND_FRACTIONAL. The expected rows come from the server alone, never from the
// program's rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/console/console_fixture.h"
#include "tests/console/console_template.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/private_server.h"

namespace dv {
namespace {

using test::PlainSession;

// How a value of the source's column type is written in a statement.
enum class Spelling { Bare, Quoted, Hex };

struct TypePair {
  const char* name;
  const char* source_type;
  const char* target_type;
  Spelling spelling;  // of the source's values
  std::function<std::vector<std::string>(std::mt19937&)> values;
};

std::string Pick(std::mt19937& random, int low, int high) {
  return std::to_string(std::uniform_int_distribution<int>(low, high)(random));
}

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// Numbers: integers at the boundaries of the usual types, powers of ten, fractions, and the
// spellings of texts (leading zeros and blanks, a sign, an exponent).
std::vector<std::string> Numbers(std::mt19937& random, bool texts) {
  std::vector<std::string> values = {"0",        "1",          "-1",         "7",
                                     "100000",   "1000000",    "10000000",   "1e10",
                                     "2.5",      "0.1",        "0.5",        "1.2345",
                                     "1.2349",   "99.995",     "-0.001",     "16777217",
                                     "2147483647", "-2147483648", "9007199254740993",
                                     "123456789", "0.000009999999747378752", "3.4e5"};
  if (texts) {
    for (const char* text : {"01", "007", " 7", "  3", "+7", "7.0", "1e5", "1E2", "0.10"})
      values.emplace_back(text);
  }
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 120; ++i) {
    const int digits = std::uniform_int_distribution<int>(0, 8)(random);
    std::string whole = Pick(random, 0, 99999);
    std::string fraction;
    for (int d = 0; d < digits; ++d) fraction += Pick(random, 0, 9);
    std::string value = (unit(random) < 0.2 ? "-" : "") + whole;
    if (!fraction.empty()) value += "." + fraction;
    values.push_back(value);
  }
  for (int i = 0; i < 40; ++i) values.push_back(std::to_string(std::uniform_int_distribution<long long>(
                                   -4000000000LL, 4000000000LL)(random)));
  return values;
}

// Dates and date-times: month ends, leap days, the last fraction of a day, and the spellings of
// texts (compact, other separators, years of two digits, hours of one digit).
std::vector<std::string> Temporal(std::mt19937& random, bool texts, bool time_of_day) {
  std::vector<std::string> values = {"2024-01-01",
                                     "2024-02-29",
                                     "2024-12-31 23:59:59.5",
                                     "2024-01-01 23:59:59.999999",
                                     "2024-01-01 10:00:00.4",
                                     "2024-01-01 10:00:00.6",
                                     "2023-02-28 23:59:59.5",
                                     "2024-06-30 12:00:00.125",
                                     "1999-12-31 23:59:59"};
  if (texts) {
    for (const char* text : {"20240101", "2024/01/02", "2024.01.06", "24-1-3", "240105",
                             "20240102100000", "24-01-06 1:2:3", "2024-1-2 10:00", "2024-01-02T10:00:05"})
      values.emplace_back(text);
  }
  for (int i = 0; i < 160; ++i) {
    std::string value = Pick(random, 1990, 2030) + "-" + TwoDigits(std::stoi(Pick(random, 1, 12))) +
                        "-" + TwoDigits(std::stoi(Pick(random, 1, 28)));
    if (time_of_day) {
      value += " " + TwoDigits(std::stoi(Pick(random, 0, 23))) + ":" +
               TwoDigits(std::stoi(Pick(random, 0, 59))) + ":" +
               TwoDigits(std::stoi(Pick(random, 0, 59)));
      const int digits = std::uniform_int_distribution<int>(0, 6)(random);
      if (digits > 0) {
        value += ".";
        for (int d = 0; d < digits; ++d) value += Pick(random, 0, 9);
      }
    }
    values.push_back(value);
  }
  return values;
}

std::vector<std::string> Times(std::mt19937& random) {
  std::vector<std::string> values = {"10",  "1000", "1 10:00", "00:00:10", "838:59:58.5",
                                     "-10:59:59.5", "10:00:00.6", "23:59:59.999999"};
  for (int i = 0; i < 150; ++i) {
    std::string value = Pick(random, 0, 200) + ":" + TwoDigits(std::stoi(Pick(random, 0, 59))) +
                        ":" + TwoDigits(std::stoi(Pick(random, 0, 59)));
    if (i % 2 == 0) value += "." + Pick(random, 0, 999999);
    values.push_back(value);
  }
  return values;
}

std::vector<std::string> Hex(std::mt19937& random, int max_bytes) {
  std::vector<std::string> values = {"", "61", "6162", "616200", "6220", "62", "00", "FF"};
  for (int i = 0; i < 150; ++i) {
    std::string value;
    const int bytes = std::uniform_int_distribution<int>(1, max_bytes)(random);
    for (int b = 0; b < bytes; ++b) {
      char text[4];
      std::snprintf(text, sizeof text, "%02X", std::uniform_int_distribution<int>(0, 255)(random));
      value += text;
    }
    values.push_back(value);
  }
  return values;
}

std::vector<std::string> Addresses(std::mt19937& random) {
  std::vector<std::string> values = {"::1", "0::1", "0:0:0:0:0:0:0:1", "2001:db8::a16f:6bac",
                                     "2001:DB8::A16F:6BAC", "::ffff:1.2.3.4", "::"};
  for (int i = 0; i < 120; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "2001:db8:%x::%x:%x", std::stoi(Pick(random, 0, 65535)),
                  std::stoi(Pick(random, 0, 65535)), std::stoi(Pick(random, 0, 65535)));
    values.emplace_back(text);
  }
  return values;
}

std::vector<std::string> Uuids(std::mt19937& random) {
  std::vector<std::string> values = {"A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11",
                                     "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
                                     "a0eebc999c0b4ef8bb6d6bb9bd380a12"};
  for (int i = 0; i < 120; ++i) {
    std::string text;
    for (int d = 0; d < 32; ++d) {
      text += "0123456789abcdefABCDEF"[std::uniform_int_distribution<int>(0, 21)(random)];
      if (i % 2 == 0 && (d == 7 || d == 11 || d == 15 || d == 19)) text += '-';
    }
    values.push_back(text);
  }
  return values;
}

std::vector<std::string> Members(std::mt19937& random, bool sets) {
  std::vector<std::string> values = {"a", "A", "b", "c ", "B", "a,b", "b,a", "a,a", "", "c"};
  const char* members[] = {"a", "b", "c", "A", "B", "C"};
  for (int i = 0; i < 40; ++i) {
    std::string value = members[std::uniform_int_distribution<int>(0, 5)(random)];
    if (sets && i % 2 == 0) value += std::string(",") + members[std::uniform_int_distribution<int>(0, 5)(random)];
    values.push_back(value);
  }
  return values;
}

// Short texts of a few letters, with blanks at either end and in other letter cases.
std::vector<std::string> ShortTexts(std::mt19937& random) {
  std::vector<std::string> values = {"", " ", "a", "a ", "ab", "ab  ", " ab", "AB", "abcd"};
  for (int i = 0; i < 120; ++i) {
    std::string value;
    const int letters = std::uniform_int_distribution<int>(1, 4)(random);
    for (int l = 0; l < letters; ++l) value += "abcAB "[std::uniform_int_distribution<int>(0, 5)(random)];
    values.push_back(value);
  }
  return values;
}

const std::vector<TypePair>& TypePairs() {
  using R = std::mt19937;
  static const std::vector<TypePair> pairs = {
      {"dbl_flt", "DOUBLE", "FLOAT", Spelling::Bare, [](R& r) { return Numbers(r, false); }},
      {"int_flt", "BIGINT", "FLOAT", Spelling::Bare, [](R& r) { return Numbers(r, false); }},
      {"dec_flt", "DECIMAL(20,6)", "FLOAT", Spelling::Bare, [](R& r) { return Numbers(r, false); }},
      {"txt_flt", "VARCHAR(40)", "FLOAT", Spelling::Quoted, [](R& r) { return Numbers(r, true); }},
      {"dec_dec", "DECIMAL(20,4)", "DECIMAL(20,2)", Spelling::Bare,
       [](R& r) { return Numbers(r, false); }},
      {"dbl_dec", "DOUBLE", "DECIMAL(20,2)", Spelling::Bare, [](R& r) { return Numbers(r, false); }},
      {"txt_int", "VARCHAR(40)", "BIGINT", Spelling::Quoted, [](R& r) { return Numbers(r, true); }},
      {"dec_int", "DECIMAL(20,4)", "BIGINT", Spelling::Bare, [](R& r) { return Numbers(r, false); }},
      {"int_txt", "BIGINT", "VARCHAR(40) COLLATE utf8mb4_bin", Spelling::Bare,
       [](R& r) { return Numbers(r, false); }},
      {"big_dbl", "BIGINT UNSIGNED", "DOUBLE", Spelling::Bare, [](R&) {
         return std::vector<std::string>{"18446744073709551615", "9007199254740993",
                                         "9007199254740992", "1", "0", "4294967296",
                                         "12345678901234567890"};
       }},
      {"int_year", "INT", "YEAR", Spelling::Bare, [](R& r) {
         std::vector<std::string> v = {"0", "1", "24", "69", "70", "99", "1901", "2155"};
         for (int i = 0; i < 60; ++i) v.push_back(Pick(r, 0, 99));
         return v;
       }},
      {"year_int", "YEAR", "INT", Spelling::Bare, [](R& r) {
         std::vector<std::string> v = {"0000", "1901", "2155", "2024"};
         for (int i = 0; i < 60; ++i) v.push_back(Pick(r, 1901, 2155));
         return v;
       }},
      {"txt_year", "VARCHAR(10)", "YEAR", Spelling::Quoted, [](R& r) {
         std::vector<std::string> v = {"0", "00", "0000", "0024", "24", "69", "70", "2024", "1901"};
         for (int i = 0; i < 60; ++i) v.push_back(Pick(r, 0, 2155));
         return v;
       }},
      {"dt6_date", "DATETIME(6)", "DATE", Spelling::Quoted, [](R& r) { return Temporal(r, false, true); }},
      {"dt6_dt", "DATETIME(6)", "DATETIME", Spelling::Quoted, [](R& r) { return Temporal(r, false, true); }},
      {"dt6_dt2", "DATETIME(6)", "DATETIME(2)", Spelling::Quoted,
       [](R& r) { return Temporal(r, false, true); }},
      {"date_dt", "DATE", "DATETIME", Spelling::Quoted, [](R& r) { return Temporal(r, false, false); }},
      {"txt_date", "VARCHAR(40)", "DATE", Spelling::Quoted, [](R& r) { return Temporal(r, true, false); }},
      {"txt_dt", "VARCHAR(40)", "DATETIME", Spelling::Quoted, [](R& r) { return Temporal(r, true, true); }},
      {"dt6_time", "DATETIME(6)", "TIME", Spelling::Quoted, [](R& r) { return Temporal(r, false, true); }},
      {"txt_time", "VARCHAR(40)", "TIME", Spelling::Quoted, [](R& r) { return Times(r); }},
      {"time6_time", "TIME(6)", "TIME", Spelling::Quoted, [](R& r) { return Times(r); }},
      {"vb_bin", "VARBINARY(8)", "BINARY(8)", Spelling::Hex, [](R& r) { return Hex(r, 8); }},
      {"vb_char", "VARBINARY(10)", "CHAR(10)", Spelling::Hex, [](R& r) { return Hex(r, 4); }},
      {"char_bin", "CHAR(4)", "BINARY(4)", Spelling::Quoted, [](R& r) { return ShortTexts(r); }},
      {"vc_char", "VARCHAR(10) COLLATE utf8mb4_bin", "CHAR(10) COLLATE utf8mb4_bin",
       Spelling::Quoted, [](R& r) { return ShortTexts(r); }},
      {"date_txt", "DATE", "VARCHAR(20) COLLATE utf8mb4_bin", Spelling::Quoted,
       [](R& r) { return Temporal(r, false, false); }},
      {"txt_inet6", "VARCHAR(40)", "INET6", Spelling::Quoted, [](R& r) { return Addresses(r); }},
      {"txt_uuid", "CHAR(36)", "UUID", Spelling::Quoted, [](R& r) { return Uuids(r); }},
      {"bin_txt_enum", "VARCHAR(10) COLLATE utf8mb4_bin", "ENUM('a','b','c')", Spelling::Quoted,
       [](R& r) { return Members(r, false); }},
      {"bin_txt_set", "VARCHAR(10) COLLATE utf8mb4_bin", "SET('a','b','c')", Spelling::Quoted,
       [](R& r) { return Members(r, true); }},
      {"txt_bit", "VARCHAR(5)", "BIT(8)", Spelling::Quoted, [](R& r) {
         std::vector<std::string> v = {"5", "6", "a", "0"};
         for (int i = 0; i < 30; ++i) v.push_back(Pick(r, 0, 9));
         return v;
       }},
      // Types that hold every source value as it is, compared and ordered alike: keys of one
      // type, merged without asking the server, which still decides what the target is to hold.
      {"int_bigint", "INT", "BIGINT", Spelling::Bare, [](R& r) { return Numbers(r, false); }},
      {"uint_bigint", "INT UNSIGNED", "BIGINT", Spelling::Bare,
       [](R& r) { return Numbers(r, false); }},
      {"dec_wider", "DECIMAL(12,2)", "DECIMAL(16,2)", Spelling::Bare,
       [](R& r) { return Numbers(r, false); }},
      {"vc_longer", "VARCHAR(6) COLLATE utf8mb4_general_ci",
       "VARCHAR(12) COLLATE utf8mb4_general_ci", Spelling::Quoted,
       [](R& r) { return ShortTexts(r); }},
      {"char_longer", "CHAR(5) COLLATE utf8mb4_general_ci", "CHAR(10) COLLATE utf8mb4_general_ci",
       Spelling::Quoted, [](R& r) { return ShortTexts(r); }},
      {"dt2_dt6", "DATETIME(2)", "DATETIME(6)", Spelling::Quoted,
       [](R& r) { return Temporal(r, false, true); }},
      {"time_time6", "TIME", "TIME(6)", Spelling::Quoted, [](R& r) { return Times(r); }},
      {"vb_longer", "VARBINARY(4)", "VARBINARY(8)", Spelling::Hex, [](R& r) { return Hex(r, 4); }},
  };
  return pairs;
}

std::string Literal(const std::string& value, Spelling spelling) {
  if (spelling == Spelling::Bare) return value;
  if (spelling == Spelling::Hex) return "X'" + value + "'";
  std::string text = "'";
  for (const char c : value) text += c == '\'' ? std::string("''") : std::string(1, c);
  return text + "'";
}

class HeldKeysOnGeneratedValues : public ::testing::Test {
 protected:
  PlainSession& Session() { return session_; }
  std::string Db(const char* name) const { return prefix_ + name; }
  std::string T(const char* db, const TypePair& pair) const {
    return "`" + Db(db) + "`.`" + pair.name + "`";
  }
  // The target's rows of a table (or of its expected copy) and its children, as hexadecimal.
  std::vector<std::string> Rows(const std::string& table) {
    return session_.Column("SELECT CONCAT(HEX(CAST(k AS CHAR)), ':', c) FROM " + table +
                           " ORDER BY 1");
  }
  std::vector<std::string> Children(const TypePair& pair) {
    return session_.Column("SELECT HEX(CAST(k AS CHAR)) FROM `" + Db("t") + "`.`ch_" + pair.name +
                           "` ORDER BY 1");
  }

  // Builds the tables of every pair; returns per pair one twin (two source values the target's
  // server holds as one, as literals), empty where there is none.
  std::vector<std::pair<std::string, std::string>> Build();
  // Runs the console program on the template; its exit code, output and the log's last run.
  test::ConsoleRun Run(std::string& log) {
    const test::ConsoleRun run = test::RunConsole({job_}, folder_.Program());
    log = test::LastRunOfLog(test::ReadFileBytes(folder_.MainLog()));
    return run;
  }
  void Check(const char* sql_mode, bool temporal_only);

  // The type pairs of the run.
  std::vector<TypePair> pairs_;
  test::PrivateServer server_;
  PlainSession session_{server_.Facts()};
  std::string prefix_ = "hk_";
  test::ConsoleFolder folder_;
  std::string job_;
};

std::vector<std::pair<std::string, std::string>> HeldKeysOnGeneratedValues::Build() {
  for (const char* db : {"s", "t", "x"}) {
    session_.Exec("DROP DATABASE IF EXISTS `" + Db(db) + "`");
    session_.Exec("CREATE DATABASE `" + Db(db) + "` CHARACTER SET utf8mb4");
  }
  // The template (the writer pairs the tables of equal names it finds: one of a plain key), with
  // a pair per table of the type pairs written by hand: key k, value c.
  for (const char* db : {"s", "t"})
    session_.Exec("CREATE TABLE `" + Db(db) + "`.`plain` (k INT PRIMARY KEY, c INT)");
  test::ConsoleTemplate job = test::TemplateOnServer(server_.Facts(), Db("s"), Db("t"));
  job.threads = 2;
  job_ = folder_.File("job.vkt");
  test::WriteConsoleTemplate(job, job_);
  std::string sections;
  int number = 1;
  for (const TypePair& pair : pairs_) {
    sections += "\n[Table" + std::to_string(100 + number++) + "]\n#SourceTable#=" + pair.name +
                "\n#TargetTable#=" + pair.name + "\nk=k\nk_CompareKey=1\nc=c\n";
  }
  test::WriteFileBytes(job_, test::ReadFileBytes(job_) + sections);

  std::mt19937 random(20261218);
  std::vector<std::pair<std::string, std::string>> twins;
  for (const TypePair& pair : pairs_) {
    SCOPED_TRACE(pair.name);
    session_.Exec("CREATE TABLE " + T("s", pair) + " (k " + pair.source_type +
                  " NOT NULL PRIMARY KEY, c INT)");
    // What the target's column makes of each source value: n is the value's number.
    session_.Exec("CREATE TABLE `" + Db("x") + "`.`h_" + pair.name + "` (n INT PRIMARY KEY, k " +
                  pair.target_type + " NOT NULL)");
    std::vector<std::string> kept;  // literals of the source values, by number
    for (const std::string& value : pair.values(random)) {
      const std::string literal = Literal(value, pair.spelling);
      const std::string n = std::to_string(kept.size());
      try {
        session_.Exec("INSERT INTO " + T("s", pair) + " VALUES (" + literal + ", " + n + ")");
      } catch (const Exception&) {
        continue;  // the source cannot hold it, or holds it already
      }
      // The source's value as read back, written as the script writes it.
      const std::string read = Literal(
          session_.Column(std::string("SELECT ") + (pair.spelling == Spelling::Hex ? "HEX(k)" : "k") +
                          " FROM " + T("s", pair) + " WHERE c = " + n)
              .at(0),
          pair.spelling);
      try {
        session_.Exec("INSERT INTO `" + Db("x") + "`.`h_" + pair.name + "` VALUES (" + n + ", " +
                      read + ")");
      } catch (const Exception&) {
        // The target's server refuses it: not a value a synchronization can write.
        session_.Exec("DELETE FROM " + T("s", pair) + " WHERE c = " + n);
        kept.push_back({});
        continue;
      }
      kept.push_back(read);
    }
    // Of source values the target holds as one, the first stays; one such pair is kept aside.
    const std::string h = "`" + Db("x") + "`.`h_" + pair.name + "`";
    const std::vector<std::string> groups = session_.Column(
        "SELECT GROUP_CONCAT(n ORDER BY n) FROM " + h + " GROUP BY k HAVING COUNT(*) > 1");
    std::pair<std::string, std::string> twin;
    for (const std::string& group : groups) {
      std::vector<std::string> numbers;
      std::size_t at = 0;
      while (at <= group.size()) {
        const std::size_t comma = group.find(',', at);
        numbers.push_back(group.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      if (twin.first.empty())
        twin = {kept.at(std::stoul(numbers[0])), kept.at(std::stoul(numbers[1]))};
      for (std::size_t i = 1; i < numbers.size(); ++i) {
        session_.Exec("DELETE FROM " + T("s", pair) + " WHERE c = " + numbers[i]);
        session_.Exec("DELETE FROM " + h + " WHERE n = " + numbers[i]);
      }
    }
    twins.push_back(twin);
    // The target: two of three source rows as its server holds them, every fourth of them with
    // another value.
    session_.Exec("CREATE TABLE " + T("t", pair) + " (k " + pair.target_type +
                  " NOT NULL PRIMARY KEY, c INT) ENGINE=InnoDB");
    session_.Exec("INSERT INTO " + T("t", pair) + " SELECT k, IF(n % 4 = 1, n + 1000, n) FROM " +
                  h + " WHERE n % 3 <> 2");
    session_.Exec("CREATE TABLE `" + Db("t") + "`.`ch_" + pair.name + "` (k " + pair.target_type +
                  " NOT NULL, FOREIGN KEY (k) REFERENCES `" + pair.name +
                  "` (k) ON DELETE CASCADE) ENGINE=InnoDB");
    session_.Exec("INSERT INTO `" + Db("t") + "`.`ch_" + pair.name + "` SELECT k FROM " +
                  T("t", pair));
    // Rows of the target's own: source rows taken away again.
    session_.Exec("DELETE FROM " + T("s", pair) + " WHERE c % 7 = 3");
    session_.Exec("DELETE FROM " + h + " WHERE n % 7 = 3");
    // What the target is to hold once synchronized.
    session_.Exec("CREATE TABLE " + T("x", pair) + " LIKE " + T("t", pair));
    session_.Exec("INSERT INTO " + T("x", pair) + " SELECT k, n FROM " + h);
  }
  return twins;
}

void HeldKeysOnGeneratedValues::Check(const char* sql_mode, bool temporal_only) {
  SCOPED_TRACE(sql_mode);
  // temporal_only: the pairs of a date or time on a side, which the sql_mode can change.
  for (const TypePair& pair : TypePairs()) {
    const std::string types = std::string(pair.source_type) + " " + pair.target_type;
    if (!temporal_only || types.find("DATE") != std::string::npos ||
        types.find("TIME") != std::string::npos)
      pairs_.push_back(pair);
  }
  // The console's sessions take the global mode; the test's own writes as the target's do.
  session_.Exec(std::string("SET GLOBAL sql_mode = '") + sql_mode + "'");
  session_.Exec(std::string("SET SESSION sql_mode = '") + sql_mode + "'");
  const auto twins = Build();
  std::vector<std::vector<std::string>> kept_children;
  for (const TypePair& pair : pairs_) {
    kept_children.push_back(session_.Column(
        "SELECT HEX(CAST(c.k AS CHAR)) FROM `" + Db("t") + "`.`ch_" + pair.name + "` c JOIN " + T("x", pair) +
        " e ON c.k = e.k ORDER BY 1"));
  }
  std::string log;
  const test::ConsoleRun first = Run(log);
  EXPECT_EQ(first.exit_code, 0) << first.out;
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    const TypePair& pair = pairs_[i];
    SCOPED_TRACE(pair.name);
    EXPECT_EQ(Rows(T("t", pair)), Rows(T("x", pair)));
    // No row whose key the target holds equal to a source key was deleted.
    EXPECT_EQ(Children(pair), kept_children[i]);
  }
  const test::ConsoleRun second = Run(log);
  EXPECT_EQ(second.exit_code, 0) << second.out;
  EXPECT_NE(log.find("0 of 0 statements executed successfully"), std::string::npos) << log;

  // Twins back in the source: each such pair refused by name, its target as it was.
  std::vector<std::vector<std::string>> before;
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    const TypePair& pair = pairs_[i];
    before.push_back(Rows(T("t", pair)));
    if (twins[i].first.empty()) continue;
    session_.Exec("DELETE FROM " + T("s", pair));
    session_.Exec("INSERT INTO " + T("s", pair) + " VALUES (" + twins[i].first + ", 1), (" +
                  twins[i].second + ", 2)");
  }
  const test::ConsoleRun refused = Run(log);
  EXPECT_EQ(refused.exit_code, 1) << refused.out;
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    const TypePair& pair = pairs_[i];
    SCOPED_TRACE(pair.name);
    if (twins[i].first.empty()) continue;
    EXPECT_NE(refused.out.find(std::string("ERROR: table `") + pair.name + "`: keys "),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(Rows(T("t", pair)), before[i]);
  }
}

TEST_F(HeldKeysOnGeneratedValues, TheTargetsServerDecidesWhichKeysAreOne) {
  Check("STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION", false);
}

TEST_F(HeldKeysOnGeneratedValues, TheTargetsServerDecidesAlsoWhenItRoundsFractions) {
  Check("STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION,"
        "TIME_ROUND_FRACTIONAL",
        true);
}

}  // namespace
}  // namespace dv
