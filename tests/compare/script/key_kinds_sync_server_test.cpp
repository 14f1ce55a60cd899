// Synchronization with compare keys of every kind the server can hold: binary strings, ENUM and
// SET members, YEAR, BIT, temporal values, UUID and INET6, texts under case- and
// accent-insensitive, padding and non-padding collations, and keys that are not unique. For each
// key kind and each option mode (everything, only inserts, only deletes, only updates) the
// destination must end holding exactly what the mode promises, with no statement failing; keys
// the server holds equal ('abc', 'ABC', 'abc ') are one row, never two.
//
// The expected contents are computed by the server from the tables as they were before the
// synchronization, matching keys with <=> (the column's own collation).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compare/engine/data_compare.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "tests/compare/sync_fixture.h"

namespace dv {
namespace {

using test::SyncDatabases;

struct KeyKindCase {
  const char* name;
  std::string columns;         // table t on both sides
  std::string target_columns;  // when the target differs (collations)
  std::vector<std::string> keys;
  std::string source_rows;  // VALUES lists
  std::string target_rows;
  bool tool_can_check = true;  // pt-table-sync handles the key
};

void PrintTo(const KeyKindCase& c, std::ostream* out) {
  *out << c.name;
}

const std::vector<KeyKindCase>& KeyKindCases() {
  static const std::vector<KeyKindCase> cases = {
      {"BinaryPrimaryKey",
       "k BINARY(3) PRIMARY KEY, v INT",
       "",
       {"k"},
       "(X'000102',1),(X'FF0000',2),('ab',3),(X'00',4)",
       "(X'000102',1),(X'FF0000',9),('ac',5),(X'00',4)"},
      {"VarbinaryAndDateUnique",
       "k VARBINARY(8) NOT NULL, d DATE NOT NULL, v INT, UNIQUE(k, d)",
       "",
       {"k", "d"},
       "('a','2020-01-01',1),('a','9999-12-31',2),('A','9999-12-31',3),(X'00','2000-02-29',4)",
       "('a','2020-01-01',1),('a','9999-12-31',7),('b','9999-12-31',3),(X'0000','2000-02-29',4)"},
      {"EnumAndIntPrimaryKey",
       "e ENUM('z','a','m') NOT NULL, i INT NOT NULL, v INT, "
       "PRIMARY KEY(e, i)",
       "",
       {"e", "i"},
       "('z',1,1),('a',1,2),('m',2,3),('a',2,4)",
       "('z',1,1),('a',1,5),('m',1,3),('a',2,4)"},
      {"SetAndVarcharWithoutKey",
       "s SET('x','y','z'), c VARCHAR(10), v INT",
       "",
       {"s", "c"},
       "('x,y','p',1),('z','p',2),('','q',3)",
       "('x,y','p',1),('z','p',5),('y','q',3)"},
      {"YearPrimaryKey",
       "y YEAR PRIMARY KEY, v INT",
       "",
       {"y"},
       "(0,1),(1999,2),(2155,3)",
       "(0,1),(1999,5),(2001,3)"},
      {"BitPrimaryKey",
       "b BIT(8) PRIMARY KEY, v INT",
       "",
       {"b"},
       "(b'0',1),(b'11111111',2),(b'1010',3)",
       "(b'0',1),(b'11111111',5),(b'1011',3)"},
      {"TimePrimaryKey",
       "t TIME(2) PRIMARY KEY, v INT",
       "",
       {"t"},
       "('-838:00:00',1),('-00:00:01.5',2),('00:00:00',3),('100:00:00',4)",
       "('-838:00:00',1),('-00:00:01.5',7),('10:00:00',3),('100:00:00',4)",
       false},  // pt-table-sync cannot chunk on negative times
      {"TimestampPrimaryKey",
       "ts TIMESTAMP(3) NOT NULL PRIMARY KEY, v INT",
       "",
       {"ts"},
       "('2020-03-29 01:30:00.5',1),('2021-01-01 00:00:00',2),('1970-01-02 00:00:00',3)",
       "('2020-03-29 01:30:00.5',1),('2021-01-01 00:00:00',5),('1999-01-01 00:00:00',3)"},
      {"DatetimeAndDecimalKey",
       "d DATETIME(1) NOT NULL, m DECIMAL(10,3) NOT NULL, v INT, "
       "PRIMARY KEY(d, m)",
       "",
       {"d", "m"},
       "('0000-00-00 00:00:00',0,1),('2020-01-01 10:00:00.5',-1.5,2),('2020-01-01 10:00:00.5',2,3)",
       "('0000-00-00 00:00:00',0,1),('2020-01-01 10:00:00.5',-1.5,8),('2021-01-01 00:00:00',2,3)"},
      {"UuidPrimaryKey",
       "u UUID PRIMARY KEY, v INT",
       "",
       {"u"},
       "('ffffffff-0000-0000-0000-000000000001',1),('00000000-0000-0000-0000-ffffffffffff',2),"
       "('00000001-0000-0000-0000-000000000000',3)",
       "('ffffffff-0000-0000-0000-000000000001',1),('00000000-0000-0000-0000-ffffffffffff',5),"
       "('00000002-0000-0000-0000-000000000000',3)"},
      {"Inet6PrimaryKey",
       "a INET6 PRIMARY KEY, v INT",
       "",
       {"a"},
       "('::1',1),('ff::1',2),('1::',3)",
       "('::1',1),('ff::1',5),('2::',3)"},
      // Case, accent and trailing blanks: one key for the server.
      {"CaseInsensitiveText",
       "k VARCHAR(10) COLLATE utf8mb4_general_ci PRIMARY KEY, v INT",
       "",
       {"k"},
       "('abc',1),('\xc3\xa9t\xc3\xa9',2),('x ',3),('abc\t',4),('b',5),('Q',6)",
       "('ABC',1),('ete',2),('x',3),('abc\t',4),('c',5),('q',7)"},
      {"ExpansionsUnderUnicode",
       "k VARCHAR(10) COLLATE utf8mb4_unicode_ci PRIMARY KEY, v INT",
       "",
       {"k"},
       "('stra\xc3\x9f"
       "e',1),('a',2),('z',3)",
       "('strasse',1),('A',5),('y',3)"},
      {"CharCaseInsensitive",
       "k CHAR(5) COLLATE utf8mb4_general_ci PRIMARY KEY, v INT",
       "",
       {"k"},
       "('ab',1),('Cd',2),('e',3)",
       "('AB',1),('cd',5),('f',3)"},
      {"NoPadCollationKeepsBlanks",
       "k VARCHAR(10) COLLATE utf8mb4_general_nopad_ci PRIMARY KEY, v INT",
       "",
       {"k"},
       "('abc',1),('abc ',2),('X',3)",
       "('ABC',1),('abc  ',2),('x',4)"},
      // The sides order differently: matched as the destination's collation has it.
      {"TargetCollationDecides",
       "k VARCHAR(10) COLLATE utf8mb4_bin PRIMARY KEY, v INT",
       "k VARCHAR(10) COLLATE utf8mb4_general_ci PRIMARY KEY, v INT",
       {"k"},
       "('abc',1),('Zeta',2),('b',3),('\xc3\xa9',4)",
       "('ABC',1),('zeta',5),('c',3),('E',4)"},
  };
  return cases;
}

// What each mode leaves in the destination: the source rows and target rows, by key.
struct ModeCase {
  const char* name;
  TcmpTypes types;
  // SELECT of the expected rows of t from the tables s (the source) and d (the target, before).
  const char* expected;
};

constexpr TcmpTypes kAll =
    CmpTypeBit(cmptDifferent) | CmpTypeBit(cmptMissing) | CmpTypeBit(cmptAdditional);

const std::vector<ModeCase>& Modes() {
  static const std::vector<ModeCase> modes = {
      {"Everything", kAll, "SELECT * FROM s"},
      {"OnlyInserts", CmpTypeBit(cmptAdditional),
       "SELECT * FROM d UNION ALL SELECT * FROM s WHERE NOT EXISTS (SELECT 1 FROM d WHERE {ON})"},
      {"OnlyDeletes", CmpTypeBit(cmptMissing),
       "SELECT * FROM d WHERE EXISTS (SELECT 1 FROM s WHERE {ON})"},
      {"OnlyUpdates", CmpTypeBit(cmptDifferent),
       "SELECT s.* FROM s JOIN d ON {ON} UNION ALL "
       "SELECT * FROM d WHERE NOT EXISTS (SELECT 1 FROM s WHERE {ON})"},
  };
  return modes;
}

std::string KeyCondition(const std::vector<std::string>& keys) {
  std::string condition;
  for (const std::string& key : keys)
    condition += (condition.empty() ? "" : " AND ") + ("s." + key + " <=> d." + key);
  return condition;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
    text.replace(at, from.size(), to);
  return text;
}

using KeyKindParam = std::tuple<KeyKindCase, ModeCase, bool>;
class KeyKindSync : public testing::TestWithParam<KeyKindParam> {};

TEST_P(KeyKindSync, DestinationHoldsWhatTheModePromises) {
  const auto& [c, mode, only_compare_key] = GetParam();
  SyncDatabases db;
  db.Exec(true, "CREATE TABLE t (" + c.columns + ")");
  db.Exec(false,
          "CREATE TABLE t (" + (c.target_columns.empty() ? c.columns : c.target_columns) + ")");
  db.Exec(true, "INSERT INTO t VALUES " + c.source_rows);
  db.Exec(false, "INSERT INTO t VALUES " + c.target_rows);
  // The expected target, made by the server beside the source table (the target's own
  // collation decides which keys match).
  db.Exec(true, "CREATE TABLE d LIKE " + db.Qualified(false, "t"));
  db.Exec(true, "INSERT INTO d SELECT * FROM " + db.Qualified(false, "t"));
  db.Exec(true, "CREATE TABLE s LIKE " + db.Qualified(false, "t"));
  db.Exec(true, "INSERT INTO s SELECT * FROM t");
  db.Exec(true,
          "CREATE TABLE expected AS " + Replaced(mode.expected, "{ON}", KeyCondition(c.keys)));

  TMyDataCompare& engine = db.Prepare();
  TCompareTable* pair = engine.TableList().FindByName("t", true);
  ASSERT_NE(pair, nullptr);
  for (int i = 0; i < pair->Fields().Count(); ++i) {
    TCompareField* field = pair->Fields().GetItem(i);
    field->SetIsKey(std::find(c.keys.begin(), c.keys.end(), field->BareName(true)) != c.keys.end());
  }
  ASSERT_EQ(pair->Fields().KeyCount(), static_cast<int>(c.keys.size())) << "a key was refused";
  ASSERT_EQ(pair->CompareKeyProblem(), "");
  db.Compare();
  TSyncOptions& options = engine.SyncOptions();
  options.STypes = mode.types;
  options.CommitAfter = 2;
  options.UseOnlyCompareKey = only_compare_key;
  engine.CreateScript();
  const std::string script = db.ScriptText();
  const std::vector<std::string> errors = db.ExecuteScript();
  EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors) << "\nscript:\n" << script;
  EXPECT_EQ(db.Dump(false, "t"), db.Dump(true, "expected", "t")) << "script:\n" << script;
  if (mode.types == kAll) {
    // Byte for byte what the source holds (the server's own checksum), and nothing left to do.
    EXPECT_EQ(db.Checksum(true, "t"), db.Checksum(false, "t"));
    const test::KindCounts after = db.Compare().at("t");
    EXPECT_EQ(after.different + after.missing + after.additional, 0)
        << testing::PrintToString(after);
    if (c.tool_can_check && !only_compare_key && test::ToolInstalled()) {
      const test::ToolRun run = test::PtTableSync(db, "t");
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(run.output, "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyKindSync,
                         testing::Combine(testing::ValuesIn(KeyKindCases()),
                                          testing::ValuesIn(Modes()), testing::Bool()),
                         [](const testing::TestParamInfo<KeyKindParam>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name +
                                  (std::get<2>(info.param) ? "_KeyOnly" : "");
                         });

// Why a TEXT key column is refused, and what the user can do instead.
constexpr const char* kTextKeyRefusal =
    "table `b`: column `k` cannot be part of the compare key: it is text in the source and text "
    "in the target, and the server orders TEXT, BLOB, JSON and geometry values by their first "
    "bytes only (max_sort_length), while the comparison reads both tables in the order of the "
    "key; untick Key Field for it and tick fields that identify a row instead (in a template: "
    "its _CompareKey lines), or give the column a type such as VARCHAR or VARBINARY in both "
    "databases";

// A key that would need a TEXT column is refused by name: the pair is not compared and gets no
// statements, the other pairs are compared and synchronized.
TEST(KeyKindRefusal, PairWithAnIncomparableKeyColumnIsLeftAloneTheOthersRun) {
  SyncDatabases db;
  db.ExecBoth("CREATE TABLE a (k INT PRIMARY KEY, v INT)");
  db.ExecBoth("CREATE TABLE b (k TEXT NOT NULL, n INT NOT NULL, v INT, PRIMARY KEY (k(10), n))");
  db.Exec(true, "INSERT INTO a VALUES (1,1),(2,2)");
  db.Exec(false, "INSERT INTO a VALUES (1,5)");
  db.Exec(true, "INSERT INTO b VALUES ('x',1,1)");
  db.Exec(false, "INSERT INTO b VALUES ('x',1,2),('y',1,1)");
  TMyDataCompare& engine = db.Prepare();
  TCompareTable* b = engine.TableList().FindByName("b", true);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->CompareKeyProblem(), kTextKeyRefusal);
  EXPECT_FALSE(engine.CanCompare());
  const auto counts = db.Compare();
  EXPECT_EQ(counts.at("a").additional, 1);
  EXPECT_EQ(counts.at("b").identical + counts.at("b").different + counts.at("b").missing, 0);
  engine.SyncOptions().STypes = kAll;
  engine.SyncOptions().CommitAfter = 10;
  engine.CreateScript();
  EXPECT_TRUE(db.ExecuteScript().empty());
  EXPECT_EQ(db.Dump(false, "a"), db.Dump(true, "a"));
  EXPECT_EQ(db.Dump(false, "b").size(), 2u) << "the refused pair was changed";

  // With no pair left to compare, nothing runs and the reasons are named.
  engine.TableList().Delete(engine.TableList().FindByName("a", true)->Index());
  try {
    engine.Compare();
    FAIL() << "compared without a usable key";
  } catch (const EDataCompare& error) {
    EXPECT_NE(std::string(error.what()).find("table `b`: column `k`"), std::string::npos);
  }
}

// A key column the automatic pairing leaves without a partner, or of a kind no key can use,
// refuses its pair with why (the two columns' types, or no column of its name in the target)
// and what the user can do on the page where the pairs are made: what that page allows (a
// partner of another type only of the same kind, another key, no target table). A table name
// with a backquote is quoted as in the other refusals.
TEST(KeyKindRefusal, UnpairedKeyColumnIsNamedWithWhyAndWhatToDo) {
  const struct {
    const char* name;
    const char* table;
    const char* source_columns;
    const char* target_columns;
    const char* problem;
  } cases[] = {
      {"kinds that cannot be paired", "d`k", "k INT PRIMARY KEY, v INT",
       "k VARCHAR(10) PRIMARY KEY, v INT",
       "table `d``k`: column `k` cannot be part of the compare key: it is int(11) in the source "
       "and varchar(10) in the target, values of kinds that cannot be paired; tick Key Field "
       "for other fields that identify a row, or clear the table's target table to leave it "
       "out, or give the column one kind of type in both databases"},
      {"types of one kind", "dk", "k INT PRIMARY KEY, v INT", "k BIGINT PRIMARY KEY, v INT",
       "table `dk`: column `k` cannot be part of the compare key: it is int(11) in the source "
       "and bigint(20) in the target, and fields of different types are paired only by hand; "
       "choose `k` in its Target Fields column and tick Key Field, tick Key Field for other "
       "fields that identify a row, or clear the table's target table to leave it out"},
      {"no column of its name in the target", "dk", "k INT, n INT, v INT, PRIMARY KEY (k, n)",
       "k INT, m INT, v INT, PRIMARY KEY (k, m)",
       "table `dk`: column `n` cannot be part of the compare key: the target table has no "
       "column of that name; choose its partner in the Target Fields column, tick Key Field "
       "for other fields that identify a row, or clear the table's target table to leave it "
       "out"},
      {"TEXT against TEXT", "b", "k TEXT NOT NULL, v INT, PRIMARY KEY (k(10))",
       "k TEXT NOT NULL, v INT, PRIMARY KEY (k(10))", kTextKeyRefusal},
      {"MEDIUMTEXT against LONGTEXT", "b", "k MEDIUMTEXT NOT NULL, v INT, PRIMARY KEY (k(10))",
       "k LONGTEXT NOT NULL, v INT, PRIMARY KEY (k(10))",
       "table `b`: column `k` cannot be part of the compare key: it is mediumtext in the "
       "source and longtext in the target, and the server orders TEXT, BLOB, JSON and geometry "
       "values by their first bytes only (max_sort_length), while the comparison reads both "
       "tables in the order of the key; untick Key Field for it and tick fields that identify "
       "a row instead (in a template: its _CompareKey lines), or give the column a type such as "
       "VARCHAR or VARBINARY in both databases"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncDatabases db;
    db.Exec(true, "CREATE TABLE " + QuoteMySqlName(c.table) + " (" + c.source_columns + ")");
    db.Exec(false, "CREATE TABLE " + QuoteMySqlName(c.table) + " (" + c.target_columns + ")");
    TMyDataCompare& engine = db.Prepare();
    TCompareTable* pair = engine.TableList().FindByName(c.table, true);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->CompareKeyProblem(), c.problem);
    EXPECT_FALSE(engine.CanCompare());
  }
}

// New rows carry every value of the origin row: TEXT and BLOB columns too when they are not
// compared, and the destination's own NOT NULL columns without a default get a neutral value of
// their kind, so that no INSERT fails on a strict server.
TEST(KeyKindInserts, EveryValueAndNeutralValuesForUnpairedColumns) {
  SyncDatabases db;
  const std::string shared =
      "k INT PRIMARY KEY, txt TEXT NOT NULL, bl BLOB NOT NULL, js JSON NOT NULL, v INT";
  db.Exec(true, "CREATE TABLE t (" + shared + ")");
  db.Exec(false,
          "CREATE TABLE t (" + shared +
              ", u_int INT NOT NULL, u_dec DECIMAL(5,2) NOT NULL, u_vc VARCHAR(5) NOT NULL, "
              "u_txt TEXT NOT NULL, u_dt DATETIME NOT NULL, u_ts TIMESTAMP NOT NULL, "
              "u_d DATE NOT NULL, u_t TIME NOT NULL, u_y YEAR NOT NULL, "
              "u_e ENUM('p','q') NOT NULL, u_s SET('p','q') NOT NULL, u_bit BIT(3) NOT NULL, "
              "u_bool BOOLEAN NOT NULL, u_bin VARBINARY(4) NOT NULL, u_json JSON NOT NULL, "
              "u_uuid UUID NOT NULL, u_null INT NULL, u_def INT NOT NULL DEFAULT 7)");
  db.Exec(true, "INSERT INTO t VALUES (1,'long text','\\0bytes','{\"a\":1}',1),(2,'','','[]',2)");
  TMyDataCompare& engine = db.Prepare();
  engine.CompareBlobs = false;
  db.Compare();
  engine.SyncOptions().STypes = kAll;
  engine.SyncOptions().CommitAfter = 10;
  engine.CreateScript();
  const std::string script = db.ScriptText();
  const std::vector<std::string> errors = db.ExecuteScript();
  EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors) << "\nscript:\n" << script;
  EXPECT_EQ(
      db.Session().Column("SELECT CONCAT_WS('|', k, txt, HEX(bl), js, v, u_int, u_vc, "
                          "u_e, u_s, u_y, u_t, u_json, u_null, u_def) FROM " +
                          db.Qualified(false, "t") + " ORDER BY k"),
      (std::vector<std::string>{"1|long text|006279746573|{\"a\":1}|1|0||p||0000|00:00:00|null|7",
                                "2|||[]|2|0||p||0000|00:00:00|null|7"}));
}

}  // namespace
}  // namespace dv
