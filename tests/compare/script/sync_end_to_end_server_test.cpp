// Synchronization from comparison to executed script on the test server: the script makes the
// destination equal to the origin (or does exactly what its options ask), whatever the column
// types, values, names and foreign keys; the texts and the order of its statements; rows that
// changed between the comparison and the script.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compare/engine/data_compare.h"
#include "metadata/mysql/my_table.h"
#include "platform/string_list.h"
#include "tests/compare/sync_fixture.h"

namespace dv {
namespace {

using test::KindCounts;
using test::PtTableSync;
using test::StatementKind;
using test::StatementKinds;
using test::SyncDatabases;
using test::ToolInstalled;
using test::ToolRun;

// A bit mask with one bit per difference kind, used wherever a script has to insert, update and
// delete. In this test cmptAdditional marks rows that only the origin holds (inserted),
// cmptMissing rows that only the destination holds (deleted) and cmptDifferent rows with equal
// keys and other values (updated).
constexpr TcmpTypes kSyncEndToEndAllKinds =
    CmpTypeBit(cmptDifferent) | CmpTypeBit(cmptMissing) | CmpTypeBit(cmptAdditional);

// Starts each item on its own indented line, so a list can be appended straight to a message such
// as "errors:"; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += "\n  " + item;
  return text;
}

// ---- The tables of the full fixture -----------------------------------------------------------

struct FixtureTable {
  // Raw name without quotes. It is the key of the Dumps and count maps, so anything put into SQL
  // text has to go through QuoteMySqlName first.
  std::string name;
  // In key order and already quoted, inner backquotes doubled, because the UseOnlyCompareKey case
  // compares them literally with the names it cuts out of WHERE conditions.
  std::vector<std::string> keys;  // quoted key columns
  // pt-table-sync cannot read a table with a non-ASCII name or a backquote in a column name.
  bool tool_can_check = true;
};

// The single list that the dumps, checksums and tool runs loop over. A table added to
// MakeFullFixture is checked only if it is listed here too, and the new-table cases expect exactly
// one CREATE per entry.
const std::vector<FixtureTable>& FixtureTables() {
  // The non-ASCII name is split into two literals because a C++ hex escape takes every hex digit
  // that follows it: written in one piece, the "a" of "ame" would be read as part of the escape
  // \xB1.
  static const std::vector<FixtureTable> tables = {
      {"parent", {"`id`"}},
      {"child", {"`id`"}},
      {"composite", {"`k1`", "`k2`"}},
      {"types", {"`id`"}},
      {"odd `name", {"`id`"}},
      {"\xC3\xB1"
       "ame",
       {"`key col`"},
       false},  // "ñame"
      {"same", {"`id`"}},
  };
  // The list is a function-local static, built on the first call, so the returned reference stays
  // valid for the rest of the run.
  return tables;
}

// All columns of `types` except the generated `gen`, for which the server refuses an explicit
// value. `id` stands first and `u` last, with 29 columns between them; each value string of the
// fixture must supply exactly those 29 in this order.
const char kTypesColumns[] =
    "`id`, `ti`, `tiu`, `si`, `siu`, `mi`, `miu`, `i`, `iu`, `bi`, `biu`, `f`, `d`, `dc`, `dt`, "
    "`dtm`, `ts`, `tm`, `y`, `ch`, `vc`, `tx`, `bl`, `bn`, `vb`, `en`, `st`, `bt`, `js`, `geo`, "
    "`u`";

// Source and target: a parent/child pair whose rows can only be synchronized children first
// for deletions and parents first for the rest; a composite key; every column type with
// extreme values, NULLs on either side, texts with quotes, backslashes, control characters
// and 4-byte characters; odd table and column names; a table of identical rows.
void MakeFullFixture(SyncDatabases& db) {
  // The first argument of Exec picks the side, true for the source and false for the target, while
  // ExecBoth runs the text on both. `parent` has to be created and filled before `child`, or the
  // foreign key rejects the statement.
  db.ExecBoth("CREATE TABLE `parent` (`id` INT NOT NULL PRIMARY KEY, `name` VARCHAR(40) NULL)");
  db.ExecBoth(
      "CREATE TABLE `child` (`id` INT NOT NULL PRIMARY KEY, `parent_id` INT NOT NULL, "
      "`note` VARCHAR(40) NULL, CONSTRAINT `fk_child_parent` FOREIGN KEY (`parent_id`) "
      "REFERENCES `parent` (`id`) ON DELETE RESTRICT ON UPDATE RESTRICT)");
  // Parent 3 and its child 11 exist only in the source; parent 4 and its children 13, 14 only
  // in the target.
  db.Exec(true, "INSERT INTO `parent` VALUES (1, 'one'), (2, 'two'), (3, 'three')");
  // Against the source this gives one row of each kind: 1 is identical, 2 differs in `name`, 3 is
  // only in the source and 4 only in the target.
  db.Exec(false, "INSERT INTO `parent` VALUES (1, 'one'), (2, 'TWO'), (4, 'four')");
  db.Exec(true, "INSERT INTO `child` VALUES (10, 1, 'a'), (11, 3, 'of three'), (12, 2, NULL)");
  // Row 12 holds NULL in the source and 'x' here. Rows 13 and 14 refer to parent 4, so a script
  // that deletes parent 4 before both of them is stopped by ON DELETE RESTRICT.
  db.Exec(false,
          "INSERT INTO `child` VALUES (10, 1, 'a'), (12, 2, 'x'), (13, 4, 'of four'), "
          "(14, 4, NULL)");

  // Rows are matched on both key columns together: (1, 'a'), (1, 'b') and (1, 'c') share `k1` and
  // are still three rows. `idx_v` is a plain index, which the DropIndexes case expects to see
  // dropped and created again.
  db.ExecBoth(
      "CREATE TABLE `composite` (`k1` INT NOT NULL, `k2` VARCHAR(20) NOT NULL, `v` DOUBLE NULL, "
      "`w` VARCHAR(20) NULL, PRIMARY KEY (`k1`, `k2`), KEY `idx_v` (`v`))");
  db.Exec(true,
          "INSERT INTO `composite` VALUES (1, 'a', 1.0, 'x'), (1, 'b', 2.5, NULL), "
          "(2, 'a', NULL, 'y'), (3, 'it''s', 3, 'z'), (4, '\xF0\x9F\x98\x80', 4, 'four')");
  // Compared with the source, (1, 'a') and (2, 'a') are identical, (1, 'b') and (3, 'it''s')
  // differ, (1, 'c') and (5, ...) exist only here, and key 4 is absent. That is the KindCounts{2,
  // 2, 2, 1} asserted later.
  db.Exec(false,
          "INSERT INTO `composite` VALUES (1, 'a', 1.0, 'x'), (1, 'b', 2.5, 'changed'), "
          "(1, 'c', 9, 'only target'), (2, 'a', NULL, 'y'), (3, 'it''s', -3, 'z'), "
          "(5, 'back\\\\slash', NULL, NULL)");

  // `gen` is computed from `i`, so it differs whenever `i` does but must not be written. The three
  // secondary indexes separate the cases of DropIndexes: `idx_vc` and `idx_i_bi` are plain, `uq_u`
  // is unique and has to stay.
  db.ExecBoth(
      "CREATE TABLE `types` (`id` INT NOT NULL PRIMARY KEY, `ti` TINYINT NULL, "
      "`tiu` TINYINT UNSIGNED NULL, `si` SMALLINT NULL, `siu` SMALLINT UNSIGNED NULL, "
      "`mi` MEDIUMINT NULL, `miu` MEDIUMINT UNSIGNED NULL, `i` INT NULL, `iu` INT UNSIGNED NULL, "
      "`bi` BIGINT NULL, `biu` BIGINT UNSIGNED NULL, `f` FLOAT NULL, `d` DOUBLE NULL, "
      "`dc` DECIMAL(30,10) NULL, `dt` DATE NULL, `dtm` DATETIME(6) NULL, "
      "`ts` TIMESTAMP NULL DEFAULT NULL, `tm` TIME(3) NULL, `y` YEAR NULL, `ch` CHAR(10) NULL, "
      "`vc` VARCHAR(100) NULL, `tx` TEXT NULL, `bl` BLOB NULL, `bn` BINARY(4) NULL, "
      "`vb` VARBINARY(20) NULL, `en` ENUM('a','b c','d''e') NULL, `st` SET('x','y','z') NULL, "
      "`bt` BIT(10) NULL, `js` JSON NULL, `geo` GEOMETRY NULL, "
      "`gen` BIGINT AS (`i` * 2) VIRTUAL, `u` INT NULL, "
      "KEY `idx_vc` (`vc`), KEY `idx_i_bi` (`i`, `bi`), UNIQUE KEY `uq_u` (`u`))");
  // Each of these strings holds the values between `id` and `u`. The TIMESTAMP values here and in
  // the maximum stay about a day inside the limits of the type, so that they remain in range
  // whatever the time zone of the session.
  const std::string minimum =
      "-128, 0, -32768, 0, -8388608, 0, -2147483648, 0, -9223372036854775808, 0, 0.1, "
      "-1.7976931348623157e308, -99999999999999999999.9999999999, '1000-01-01', "
      "'1000-01-01 00:00:00.000000', '1970-01-02 00:00:00', '-838:59:59.000', 1901, 'a', "
      "'it''s', 'plain text', X'00', X'00000000', X'', 'a', '', 0, '[]', "
      "ST_GeomFromText('POINT(0 0)')";
  // Text escapes pass through two readers, the C++ compiler and then the SQL parser: \\n in this
  // source reaches the server as \n and is stored as a line feed, and four backslashes are stored
  // as one.
  const std::string maximum =
      "127, 255, 32767, 65535, 8388607, 16777215, 2147483647, 4294967295, 9223372036854775807, "
      "18446744073709551615, 3.4028234663852886e38, 2.2250738585072014e-308, "
      "99999999999999999999.9999999999, '9999-12-31', '9999-12-31 23:59:59.999999', "
      "'2038-01-18 03:14:07', '838:59:59.000', 2155, 'abcdefghij', "
      "'q''\\\\\\n\xF0\x9F\x98\x80 \"dq\"', 'line1\\nline2\\r\\n\\ttab\\0nul \xF0\x9D\x84\x9E', "
      "X'00FF10275C270D0A', X'FFFEFDFC', X'FF005C', 'd''e', 'x,z', b'1111111111', "
      "'{\"k\": \"q\\\\\\\"uote\", \"n\": [1, 2.5]}', "
      "ST_GeomFromText('LINESTRING(0 0, 1 1, 2 5)')";
  // Ordinary values, each different from its counterpart in the maximum and none of them NULL, so
  // that the rows built from them differ in every column from rows of maxima or NULLs.
  const std::string others =
      "1, 1, 1, 1, 1, 1, 1, 7, 1, 1, 1.5, 1.5, 1.5, '2000-01-01', '2000-01-01 00:00:00.5', "
      "'2000-01-01 00:00:00', '00:00:01.5', 2000, 'b', 'b', 'b', X'01', X'01020304', X'01', "
      "'b c', 'y', 5, '{}', ST_GeomFromText('POINT(1 1)')";
  const std::string nulls =
      "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
      "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL";
  // Texts that break careless quoting: a backslash just before the closing quote, escaped quotes,
  // a lone backslash byte and a quote byte in the binary columns, and a JSON string that itself
  // contains a backslash escape.
  const std::string odd_texts =
      "-1, 3, -2, 4, -3, 5, 3, 3, -4, 6, -2.5e-10, 1e300, -0.0000000001, '2024-02-29', "
      "'2024-02-29 12:34:56.000001', '2024-02-29 12:34:56', '00:00:00.001', 2024, "
      "'\xC3\xA9\xF0\x9F\x98\x80', 'end\\\\', 'tab\\there \\'\\' and \\\\\\\\ and \"', "
      "X'5C', X'27000000', X'0D0A', 'b c', 'x,y,z', 512, '\"\\\\u00e9 \xF0\x9F\x98\x80\"', "
      "ST_GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 0))')";
  // Naming the columns is what lets the statement leave out `gen`; a bare VALUES list would have
  // to cover that column as well.
  const std::string insert = std::string("INSERT INTO `types` (") + kTypesColumns + ") VALUES ";
  // Every row's `u` (under a unique index) is its id on both sides.
  const auto row = [](int id, const std::string& values) {
    // For id 5 this gives "(5, <29 values>, 5)". As `u` repeats the id, no insert or update of the
    // script can meet a `u` value that another row still holds, in whatever order the rows are
    // written.
    return "(" + std::to_string(id) + ", " + values + ", " + std::to_string(id) + ")";
  };
  // The source gets ids 1, 2, 3, 4, 5 and 7, the target 1, 2, 3, 4, 6 and 7. That makes two
  // identical rows, three different ones, one only in the target and one only in the source, or
  // KindCounts{2, 3, 1, 1}.
  db.Exec(true, insert + row(1, minimum) + ", " + row(2, maximum) + ", " + row(3, nulls) + ", " +
                    row(4, others) + ", " + row(5, odd_texts) + ", " + row(7, maximum));
  // Row 2 differs in every column, row 3 is NULL only in the source, row 4 only in the target,
  // row 5 only in the source, row 6 only in the target; rows 1 and 7 are identical.
  const std::string target_odd =
      "-2, 9, -9, 9, -9, 9, 9, 9, -9, 9, 0.25, -1e-300, 0.5, '2001-01-01', "
      "'2001-01-01 00:00:00.999999', '2001-01-01 00:00:01', '-00:00:00.999', 1999, "
      "'\\'', '\\\\\\'', '\xF0\x9F\x98\x80\\n', X'', X'5C5C5C5C', X'', 'a', 'z', 1, 'null', "
      "ST_GeomFromText('POINT(-1 -1)')";
  db.Exec(false, insert + row(1, minimum) + ", " + row(2, others) + ", " + row(3, target_odd) +
                     ", " + row(4, nulls) + ", " + row(6, target_odd) + ", " + row(7, maximum));

  // The name contains one backquote, doubled inside the quotes. The list of fixture tables carries
  // it undoubled, so this table fails as soon as some statement or lookup forgets to quote or
  // unquote.
  db.ExecBoth("CREATE TABLE `odd ``name` (`id` INT NOT NULL PRIMARY KEY, `c` VARCHAR(20) NULL)");
  db.Exec(true, "INSERT INTO `odd ``name` VALUES (1, 'a'), (2, 'b')");
  db.Exec(false, "INSERT INTO `odd ``name` VALUES (1, 'x'), (3, 'c')");

  // Here the key column has a space in its name, another column a backquote and a third a
  // non-ASCII letter, so column lists, SET clauses and WHERE conditions all have to quote
  // properly.
  db.ExecBoth(
      "CREATE TABLE `\xC3\xB1"
      "ame` (`key col` INT NOT NULL PRIMARY KEY, "
      "`v``al` VARCHAR(20) NULL, `\xC3\xBC` INT NULL)");
  db.Exec(true,
          "INSERT INTO `\xC3\xB1"
          "ame` VALUES (1, 'a', 1), (2, 'b', NULL)");
  db.Exec(false,
          "INSERT INTO `\xC3\xB1"
          "ame` VALUES (1, 'a', 2), (3, 'c', 3)");

  // A table without differences: the script must leave it alone, and the tool run that expects
  // differences has to skip it.
  db.ExecBoth("CREATE TABLE `same` (`id` INT NOT NULL PRIMARY KEY, `v` INT NULL)");
  db.ExecBoth("INSERT INTO `same` VALUES (1, 1), (2, NULL)");
}

using Dumps = std::map<std::string, std::vector<std::string>>;

// Takes the rows of each fixture table on one side as text, stored under the raw table name. The
// result is a copy, so a dump taken before the script can be compared with one taken after it.
Dumps DumpAll(SyncDatabases& db, bool is_source) {
  Dumps dumps;
  for (const FixtureTable& table : FixtureTables())
    dumps[table.name] = db.Dump(is_source, table.name);
  return dumps;
}

// Every table of the destination holds exactly the rows the origin held.
void ExpectTablesEqual(const Dumps& expected, const Dumps& got, const std::string& what) {
  // The loop follows the expected map, so a table found only in the other map goes unreported.
  // Both maps come from DumpAll in this file and therefore have the same keys.
  for (const auto& [table, rows] : expected) {
    const auto found = got.find(table);
    // Ends the helper when the table is absent, because the next line dereferences the iterator. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(found, got.end()) << table;
    EXPECT_EQ(found->second, rows) << what << ": table " << table << "\nexpected:" << Joined(rows)
                                   << "\ngot:" << Joined(found->second);
  }
}

void ExpectOnlyIdentical(const std::map<std::string, KindCounts>& counts) {
  // The identical count is left out of the sum, so an empty table passes as well; equality of the
  // rows themselves is checked by the dumps.
  for (const auto& [table, kinds] : counts) {
    EXPECT_EQ(kinds.different + kinds.missing + kinds.additional, 0)
        << "table " << table << ": " << testing::PrintToString(kinds);
  }
}

// The pair that refers to the other comes first in the list, so that only a script that orders
// its statements by the foreign key can succeed.
void ExpectChildPairBeforeParent(SyncDatabases& db) {
  // Positions are compared as iterators into this one vector. Both names must have been found
  // first, since an end iterator would make the comparison of positions meaningless.
  const std::vector<std::string> names = db.PairNames();
  const auto child = std::find(names.begin(), names.end(), "child");
  const auto parent = std::find(names.begin(), names.end(), "parent");
  ASSERT_NE(child, names.end());
  ASSERT_NE(parent, names.end());
  ASSERT_LT(child, parent) << "the fixture relies on the list order child, parent";
}

// ---- 1. The whole fixture, source to target ---------------------------------------------------

TEST(SyncEndToEndTest, ScriptMakesTheTargetEqualToTheSource) {
  SyncDatabases db;
  MakeFullFixture(db);
  ExpectChildPairBeforeParent(db);
  // Taken before anything is compared or executed. It is the expected content of the target and at
  // the same time the proof that the source was not touched.
  const Dumps source = DumpAll(db, true);

  // KindCounts lists identical, different, missing and additional rows in that order, so {1, 1, 2,
  // 1} for `child` means row 10 is identical, row 12 differs, rows 13 and 14 are only in the
  // target and row 11 only in the source.
  const std::map<std::string, KindCounts> first = db.Compare();
  // The fixture really holds every kind of difference.
  EXPECT_EQ(first.at("types"), (KindCounts{2, 3, 1, 1}));
  EXPECT_EQ(first.at("composite"), (KindCounts{2, 2, 2, 1}));
  EXPECT_EQ(first.at("parent"), (KindCounts{1, 1, 1, 1}));
  EXPECT_EQ(first.at("child"), (KindCounts{1, 1, 2, 1}));

  // The cross-check sees the differences before the script (so that its silence afterwards
  // means something).
  const bool tool = ToolInstalled();
  // Leaves out the tables the tool cannot read, and `same`, which has nothing to report. Exit
  // status 2 is how pt-table-sync says that it found differences; 0 means it found none.
  for (const FixtureTable& table : FixtureTables()) {
    if (!tool || !table.tool_can_check || table.name == "same") continue;
    const ToolRun before = PtTableSync(db, table.name);
    EXPECT_EQ(before.status, 2) << "pt-table-sync before, on " << table.name << ":\n"
                                << before.output;
  }

  // A reference into the engine, so the assignments below take effect without being stored back.
  // They have to come before CreateScript. An interval of 3 makes COMMITs fall between the rows of
  // a table and not just at its end.
  TSyncOptions& options = db.Engine().SyncOptions();
  options.STypes = kSyncEndToEndAllKinds;
  options.CommitAfter = 3;
  db.Engine().CreateScript();
  const std::string script = db.ScriptText();
  // Each error is collected as text instead of ending the test, so that the message can show the
  // script next to all of them.
  const std::vector<std::string> errors = db.ExecuteScript();
  EXPECT_TRUE(errors.empty()) << "errors:" << Joined(errors) << "\nscript:\n" << script;

  ExpectTablesEqual(source, DumpAll(db, false), "target after the script");
  ExpectTablesEqual(source, DumpAll(db, true), "source after the script (unchanged)");
  // Asks the engine itself for a second opinion: after a correct script a new comparison may find
  // identical rows only. The dumps above and the checksums below do not depend on that comparison.
  ExpectOnlyIdentical(db.Compare());
  for (const FixtureTable& table : FixtureTables())
    EXPECT_EQ(db.Checksum(false, table.name), db.Checksum(true, table.name)) << table.name;

  // GTEST_SKIP returns from the test body, so this must stay below the checks that need no tool;
  // moved up, it would silently drop them on a machine without pt-table-sync.
  if (!tool) {
    GTEST_SKIP() << "pt-table-sync is not installed (scripts/install-deps.sh installs "
                    "percona-toolkit): only its cross-check was skipped";
  }
  // Now `same` is included too. Status 0 with empty output means the tool would change nothing in
  // any table it can read.
  for (const FixtureTable& table : FixtureTables()) {
    if (!table.tool_can_check) continue;
    const ToolRun run = PtTableSync(db, table.name);
    EXPECT_EQ(run.status, 0) << "pt-table-sync on " << table.name << ":\n" << run.output;
    EXPECT_EQ(run.output, "") << "pt-table-sync on " << table.name;
  }
}

// A child that moves from a parent that goes to a parent that comes: the move must happen
// after the new parent is inserted and before the old one is deleted.
TEST(SyncEndToEndTest, ChildMovedFromADeletedParentToANewOne) {
  // Child 10 refers to parent 4 in the target and to parent 3 in the source. With foreign key
  // checks on, only this order works: insert parent 3, update child 10 from 4 to 3, delete parent
  // 4. Running all deletions first would fail, because child 10 still points to parent 4.
  SyncDatabases db;
  db.ExecBoth("CREATE TABLE `parent` (`id` INT NOT NULL PRIMARY KEY)");
  db.ExecBoth(
      "CREATE TABLE `child` (`id` INT NOT NULL PRIMARY KEY, `parent_id` INT NOT NULL, "
      "FOREIGN KEY (`parent_id`) REFERENCES `parent` (`id`) ON DELETE RESTRICT)");
  db.Exec(true, "INSERT INTO `parent` VALUES (1), (3)");
  db.Exec(true, "INSERT INTO `child` VALUES (10, 3)");
  db.Exec(false, "INSERT INTO `parent` VALUES (1), (4)");
  db.Exec(false, "INSERT INTO `child` VALUES (10, 4)");
  db.Compare();
  db.Engine().SyncOptions().STypes = kSyncEndToEndAllKinds;
  db.Engine().SyncOptions().CommitAfter = 100;
  db.Engine().CreateScript();
  const std::string script = db.ScriptText();
  const std::vector<std::string> errors = db.ExecuteScript();
  EXPECT_TRUE(errors.empty()) << "errors:" << Joined(errors) << "\nscript:\n" << script;
  // Both tables are compared, since a script could get the child right and still leave parent 4
  // behind.
  EXPECT_EQ(db.Dump(false, "parent"), db.Dump(true, "parent"));
  EXPECT_EQ(db.Dump(false, "child"), db.Dump(true, "child"));
}

// ---- 2. Options ------------------------------------------------------------------------------

// What the fixture held before the script, and its first comparison.
struct Before {
  // Both sides are kept because the expected result depends on the direction: with TargetToSource
  // it is the old target that both sides must hold afterwards.
  Dumps source;
  Dumps target;
  std::map<std::string, KindCounts> counts;
  std::map<std::string, std::string> target_create;  // SHOW CREATE TABLE per table
};

// One run of the fixture under one set of options. The test fills in the common settings, lets
// `options` change them, runs the script and then hands the state from before and the split script
// to `check`.
struct OptionCase {
  const char* name;
  // Sets the options after the comparison (the defaults: every kind, CommitAfter 100).
  std::function<void(TMyDataCompare&)> options;
  // Checks after the script ran without an error.
  std::function<void(SyncDatabases&, const Before&, const std::vector<std::string>& statements)>
      check;
  // Set before the comparison.
  bool lock_tables = false;
};

// GoogleTest finds this overload by argument lookup and prints the case by its name in messages,
// where it would otherwise print the raw bytes of the struct.
void PrintTo(const OptionCase& c, std::ostream* out) {
  *out << c.name;
}

// Ends with a new comparison on the same engine, so a check that still needs the results of the
// first one has to read them from `before`.
void ExpectTargetEqualsSource(SyncDatabases& db, const Before& before) {
  ExpectTablesEqual(before.source, DumpAll(db, false), "target");
  ExpectTablesEqual(before.source, DumpAll(db, true), "source (unchanged)");
  ExpectOnlyIdentical(db.Compare());
}

// The second comparison finds, per table, the kinds the first found moved as the options said.
void ExpectCounts(SyncDatabases& db, const Before& before,
                  const std::function<KindCounts(const KindCounts&)>& expected) {
  // The rule is applied to the old counts of each table, for instance {1, 1, 2, 1} of `child`
  // turned into {2, 1, 2, 0} when only inserts are written. at() throws if a table has dropped out
  // of the comparison.
  const std::map<std::string, KindCounts> after = db.Compare();
  for (const auto& [table, counts] : before.counts) {
    EXPECT_EQ(after.at(table), expected(counts)) << "table " << table;
  }
}

// std::includes requires both ranges in ascending order, so the callers depend on Dump returning
// its rows sorted. Repeated rows count: a row held twice in `small` must occur at least twice in
// `large`.
bool IsSubset(const std::vector<std::string>& small, const std::vector<std::string>& large) {
  return std::includes(large.begin(), large.end(), small.begin(), small.end());
}

// A backquoted name at the start of text (inner backquotes doubled), with its quotes.
std::string LeadingQuotedName(const std::string& text) {
  if (text.empty() || text[0] != '`') return {};
  // A backquote followed by another one is an escaped character and both are skipped; a single one
  // closes the name. From "`a``b` x" the pair at 2 and 3 is passed over, the backquote at 5
  // closes, and the first six characters are returned. A name that is not closed gives an empty
  // string.
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] != '`') continue;
    if (i + 1 < text.size() && text[i + 1] == '`') {
      ++i;
      continue;
    }
    return text.substr(0, i + 1);
  }
  return {};
}

// The COMMITs of each block (from one header to the next) come after every commit_after row
// statements and after the last one; index statements have their own COMMIT.
void ExpectCommitSpacing(const std::vector<std::string>& statements, int commit_after) {
  // Counts the row statements since the last COMMIT. With an interval of 1 each of them is
  // followed by its own COMMIT; with 1000, more than the fixture needs, the only COMMIT accepted
  // is the one that closes a block.
  int since_commit = 0;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const std::string kind = StatementKind(statements[i]);
    if (kind == "#") {
      // A header opens a new block, and a block may not hand uncommitted rows to the next one.
      EXPECT_EQ(since_commit, 0) << "block before statement " << i << " ends without COMMIT";
      since_commit = 0;
    } else if (kind == "INSERT" || kind == "UPDATE" || kind == "DELETE") {
      ++since_commit;
      EXPECT_LE(since_commit, commit_after) << "statement " << i << ": " << statements[i];
    } else if (kind == "COMMIT") {
      // A COMMIT before the interval is full is accepted only as the last statement of its block,
      // which means that the script ends there or the next statement is a header.
      EXPECT_TRUE(since_commit == commit_after ||
                  (i + 1 == statements.size() || StatementKind(statements[i + 1]) == "#"))
          << "COMMIT " << i << " after " << since_commit << " statements";
      since_commit = 0;
    }
  }
  EXPECT_EQ(since_commit, 0) << "the script ends without COMMIT";
}

// The CREATE TABLE statement of a table in the script (empty when there is none).
std::string CreateTableStatement(const std::vector<std::string>& statements,
                                 const std::string& table) {
  // The closing backquote and the " (" belong to the searched text, so `t` does not match the
  // statement for `t_new`. rfind with position 0 looks at the start of the statement only.
  const std::string head = "CREATE TABLE " + QuoteMySqlName(table) + " (";
  for (const std::string& statement : statements)
    if (statement.rfind(head, 0) == 0) return statement;
  return {};
}

// A new table of each pair in the destination; then the plain script with the same options into
// the destination tables themselves: each new table holds exactly what its table holds then.
void ExpectNewTablesHoldTheDestinationRows(SyncDatabases& db, const Before&,
                                           const std::vector<std::string>& statements) {
  // With TargetToSource the rows are written to the source, and true is also how the helpers of
  // SyncDatabases name the source side, so the option can be passed on as the side argument.
  const bool destination = db.Engine().SyncOptions().TargetToSource;
  int creates = 0;
  for (const std::string& statement : statements) creates += StatementKind(statement) == "CREATE";
  EXPECT_EQ(creates, static_cast<int>(FixtureTables().size()));
  // The second script is built from the same comparison. That works because the first one wrote to
  // the "_new" tables only, leaving the compared tables as they were. STypes and the direction
  // stay as the case set them, which makes the plain result the right model for each of them.
  db.Engine().SyncOptions().ToNewTable = false;
  db.Engine().CreateScript();
  const std::vector<std::string> errors = db.ExecuteScript();
  ASSERT_TRUE(errors.empty()) << "plain script:" << Joined(errors);
  // The new tables take the values of the columns the script writes (generated columns are
  // the server's).
  for (const FixtureTable& table : FixtureTables()) {
    const std::string new_table = table.name + "_new";
    EXPECT_EQ(db.ColumnNames(destination, new_table, true),
              db.ColumnNames(destination, table.name, false))
        << "table " << table.name;
    // Comparing with the destination table after the plain script, and not with the origin, is
    // what makes this check usable for the insert-only case, where the two sides still differ at
    // the end.
    EXPECT_EQ(db.Dump(destination, new_table), db.Dump(destination, table.name, new_table))
        << "table " << table.name << "\nnew table: " << db.ShowCreate(destination, new_table)
        << "\nits statement: " << CreateTableStatement(statements, new_table);
  }
}

TcmpTypes Kinds(std::initializer_list<TcmpType> kinds) {
  // Starts from no kind at all and sets one bit per entry, so an empty list gives a mask that
  // selects nothing and a repeated kind changes nothing.
  TcmpTypes types = 0;
  for (const TcmpType kind : kinds) types |= CmpTypeBit(kind);
  return types;
}

const std::vector<OptionCase>& OptionCases() {
  // Built on the first call, so the test instantiation further down does not depend on the order
  // in which static objects are initialized.
  static const std::vector<OptionCase> cases = {
      {"OnlyInserts", [](TMyDataCompare& e) { e.SyncOptions().STypes = Kinds({cmptAdditional}); },
       [](SyncDatabases& db, const Before& before, const std::vector<std::string>&) {
         // An inserted row turns from additional into identical, while differing and missing rows
         // stay what they were: {2, 3, 1, 1} of `types` becomes {3, 3, 1, 0}.
         ExpectCounts(db, before, [](const KindCounts& c) {
           return KindCounts{c.identical + c.additional, c.different, c.missing, 0};
         });
         // The counts alone would not show an old row replaced by another, so each row the target
         // held before must still be there unchanged.
         for (const auto& [table, rows] : before.target)
           EXPECT_TRUE(IsSubset(rows, db.Dump(false, table))) << table;
       }},
      {"OnlyDeletes", [](TMyDataCompare& e) { e.SyncOptions().STypes = Kinds({cmptMissing}); },
       [](SyncDatabases& db, const Before& before, const std::vector<std::string>&) {
         // Deleted rows vanish from the counts without becoming identical: `child` goes from {1,
         // 1, 2, 1} to {1, 1, 0, 1}.
         ExpectCounts(db, before, [](const KindCounts& c) {
           return KindCounts{c.identical, c.different, 0, c.additional};
         });
         // The reverse of the insert case: what is left in the target must be a part of what it
         // held, so nothing was added or altered.
         for (const auto& [table, rows] : before.target)
           EXPECT_TRUE(IsSubset(db.Dump(false, table), rows)) << table;
       }},
      {"OnlyUpdates", [](TMyDataCompare& e) { e.SyncOptions().STypes = Kinds({cmptDifferent}); },
       [](SyncDatabases& db, const Before& before, const std::vector<std::string>&) {
         // Updated rows become identical and rows held by one side only are left alone: {2, 3, 1,
         // 1} of `types` becomes {5, 0, 1, 1}.
         ExpectCounts(db, before, [](const KindCounts& c) {
           return KindCounts{c.identical + c.different, 0, c.missing, c.additional};
         });
       }},
      {"TargetToSource", [](TMyDataCompare& e) { e.SyncOptions().TargetToSource = true; },
       [](SyncDatabases& db, const Before& before, const std::vector<std::string>& statements) {
         // The roles are swapped: the source must now hold the old rows of the target, and the
         // target itself must not have changed.
         ExpectTablesEqual(before.target, DumpAll(db, true), "source");
         ExpectTablesEqual(before.target, DumpAll(db, false), "target (unchanged)");
         ExpectOnlyIdentical(db.Compare());
         // Without this the loop below would pass on an empty script, having looked at no header.
         ASSERT_FALSE(statements.empty());
         for (const std::string& statement : statements) {
           if (StatementKind(statement) != "#") continue;
           EXPECT_NE(statement.find("\" Type: Target to source"), std::string::npos) << statement;
         }
       }},
      {"ToNewTable",
       [](TMyDataCompare& e) {
         e.SyncOptions().ToNewTable = true;
         e.SyncOptions().TablePostfix = "_new";
       },
       ExpectNewTablesHoldTheDestinationRows},
      {"ToNewTableOnlyInserts",
       [](TMyDataCompare& e) {
         e.SyncOptions().ToNewTable = true;
         e.SyncOptions().TablePostfix = "_new";
         e.SyncOptions().STypes = Kinds({cmptAdditional});
       },
       ExpectNewTablesHoldTheDestinationRows},
      {"ToNewTableTargetToSource",
       [](TMyDataCompare& e) {
         e.SyncOptions().ToNewTable = true;
         e.SyncOptions().TablePostfix = "_new";
         e.SyncOptions().TargetToSource = true;
       },
       ExpectNewTablesHoldTheDestinationRows},
      {"DropIndexes", [](TMyDataCompare& e) { e.SyncOptions().DropIndexes = true; },
       [](SyncDatabases& db, const Before& before, const std::vector<std::string>& statements) {
         ExpectTargetEqualsSource(db, before);
         // SHOW CREATE TABLE has to match to the letter, so the dropped indexes must come back
         // with the same names, columns and order.
         for (const auto& [table, create] : before.target_create)
           EXPECT_EQ(db.ShowCreate(false, table), create) << table;
         // A set, because the order in which tables and indexes are handled is not what this case
         // checks.
         std::set<std::string> drops;
         for (const std::string& statement : statements)
           if (StatementKind(statement) == "DROP") drops.insert(statement);
         // Plain indexes only: not PRIMARY, not the unique one, not the one backing the
         // foreign key.
         EXPECT_EQ(drops, (std::set<std::string>{"DROP INDEX `idx_v` ON `composite`;",
                                                 "DROP INDEX `idx_vc` ON `types`;",
                                                 "DROP INDEX `idx_i_bi` ON `types`;"}));
       }},
      {"CommitAfter1", [](TMyDataCompare& e) { e.SyncOptions().CommitAfter = 1; },
       [](SyncDatabases& db, const Before& before, const std::vector<std::string>& statements) {
         ExpectTargetEqualsSource(db, before);
         ExpectCommitSpacing(statements, 1);
       }},
      {"CommitAfter1000", [](TMyDataCompare& e) { e.SyncOptions().CommitAfter = 1000; },
       [](SyncDatabases& db, const Before& before, const std::vector<std::string>& statements) {
         ExpectTargetEqualsSource(db, before);
         ExpectCommitSpacing(statements, 1000);
       }},
      {"LockTables", [](TMyDataCompare&) {},
       [](SyncDatabases& db, const Before& before, const std::vector<std::string>&) {
         // The comparison was seen to leave both databases locked, so an empty answer here shows
         // that the locks were released by the time the script had run.
         for (const bool side : {true, false}) {
           EXPECT_EQ(db.Session().Column("SHOW OPEN TABLES FROM " + QuoteMySqlName(db.Name(side)) +
                                         " WHERE In_use > 0"),
                     std::vector<std::string>{})
               << "locks left on the " << (side ? "source" : "target");
         }
         // The final check compares once more; with the option still on, that comparison would run
         // with locking again.
         db.Engine().LockTables = false;
         ExpectTargetEqualsSource(db, before);
       },
       true},
      {"UseOnlyCompareKey", [](TMyDataCompare& e) { e.SyncOptions().UseOnlyCompareKey = true; },
       [](SyncDatabases& db, const Before& before, const std::vector<std::string>& statements) {
         ExpectTargetEqualsSource(db, before);
         // Keyed by the quoted name, the same form that LeadingQuotedName cuts from a statement,
         // so that `odd ``name` is found as well.
         std::map<std::string, std::vector<std::string>> keys;
         for (const FixtureTable& table : FixtureTables())
           keys[QuoteMySqlName(table.name)] = table.keys;
         // Counts the examined statements, so that the case fails if the script had no UPDATE or
         // DELETE to look at.
         int checked = 0;
         for (const std::string& statement : statements) {
           const std::string kind = StatementKind(statement);
           if (kind != "UPDATE" && kind != "DELETE") continue;
           ++checked;
           // Skips "UPDATE " (7 characters) or "DELETE FROM " (12 characters), after which the
           // quoted table name begins.
           const std::string table = LeadingQuotedName(statement.substr(kind == "UPDATE" ? 7 : 12));
           ASSERT_TRUE(keys.count(table)) << statement;
           const std::size_t where = statement.rfind("WHERE ");
           const std::size_t limit = statement.rfind(" LIMIT 1;");
           ASSERT_NE(where, std::string::npos) << statement;
           ASSERT_NE(limit, std::string::npos) << statement;
           // The text between "WHERE " (6 characters) and " LIMIT 1;". Both are searched from the
           // end, so that an assigned value earlier in an UPDATE cannot be taken for the start of
           // the condition.
           const std::string condition = statement.substr(where + 6, limit - where - 6);
           std::vector<std::string> columns;
           // Cuts the condition at each " AND " (5 characters). This simple cut holds because no
           // key value of the fixture contains that text. For "`k1`=1 AND `k2`='c'" the parts give
           // `k1` and `k2`; after the last part `at` lies beyond the end and the loop stops.
           for (std::size_t at = 0; at <= condition.size();) {
             std::size_t end = condition.find(" AND ", at);
             if (end == std::string::npos) end = condition.size();
             const std::string part = condition.substr(at, end - at);
             columns.push_back(part.rfind("IsNull(", 0) == 0 ? LeadingQuotedName(part.substr(7))
                                                             : LeadingQuotedName(part));
             at = end + 5;
           }
           // Exact equality of the lists rejects a condition that lacks a key column as much as
           // one that also tests other columns.
           EXPECT_EQ(columns, keys[table]) << statement;
         }
         EXPECT_GT(checked, 0);
       }},
  };
  return cases;
}

// Carries no state of its own; each case creates its own databases in the test body, so the cases
// do not influence each other.
class SyncOptionsTest : public testing::TestWithParam<OptionCase> {};

TEST_P(SyncOptionsTest, ScriptDoesWhatTheOptionsSay) {
  const OptionCase& c = GetParam();
  SyncDatabases db;
  MakeFullFixture(db);
  Before before;
  // The dumps and table definitions are read before the comparison, which in the LockTables case
  // leaves the tables locked behind it.
  before.source = DumpAll(db, true);
  before.target = DumpAll(db, false);
  for (const FixtureTable& table : FixtureTables())
    before.target_create[table.name] = db.ShowCreate(false, table.name);
  db.Engine().LockTables = c.lock_tables;
  before.counts = db.Compare();
  // Proves that locks exist at this point. Otherwise the later check that none are left would also
  // pass if the option did nothing.
  if (c.lock_tables) {
    for (const bool side : {true, false}) {
      EXPECT_FALSE(db.Session()
                       .Column("SHOW OPEN TABLES FROM " + QuoteMySqlName(db.Name(side)) +
                               " WHERE In_use > 0")
                       .empty())
          << "no locks on the " << (side ? "source" : "target") << " after the comparison";
    }
  }
  TSyncOptions& options = db.Engine().SyncOptions();
  options.STypes = kSyncEndToEndAllKinds;
  options.CommitAfter = 100;
  // Has to follow the common settings above: run earlier, the STypes or CommitAfter of a case
  // would be overwritten by them.
  c.options(db.Engine());
  db.Engine().CreateScript();
  const std::string script = db.ScriptText();
  const std::vector<std::string> errors = db.ExecuteScript();
  // Stops here on an error, because the checks describe the state after a complete script and
  // would only add misleading failures.
  ASSERT_TRUE(errors.empty()) << "errors:" << Joined(errors) << "\nscript:\n" << script;
  c.check(db, before, test::ScriptStatements(script));
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncOptionsTest, testing::ValuesIn(OptionCases()),
                         [](const testing::TestParamInfo<OptionCase>& info) {
                           // The name becomes part of the test name, so it must be unique among
                           // the cases and consist of letters, digits and underscores only.
                           return std::string(info.param.name);
                         });

// ---- 3. Script texts --------------------------------------------------------------------------

const std::string kHeaderT = "\r\n# Synchronize for \"t\" Type: Source to target\r\n";

TEST(SyncScriptTextTest, CommitsAfterEveryCommitAfterStatementsWritten) {
  SyncDatabases db;
  db.ExecBoth("CREATE TABLE `t` (`id` INT NOT NULL PRIMARY KEY, `v` VARCHAR(10) NULL)");
  db.Exec(true, "INSERT INTO `t` VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')");
  db.Exec(false, "INSERT INTO `t` VALUES (2, 'x')");
  EXPECT_EQ(db.Compare().at("t"), (KindCounts{0, 1, 0, 3}));
  // The results come in key order, one per compared row, so index 1 is the row with id 2. It lies
  // between the inserted rows 1 and 3 but is of a kind the script leaves out.
  const TCompareResultList& results = db.Engine().TableList().GetItem(0)->Results();
  ASSERT_EQ(results.Count(), 4);
  EXPECT_EQ(results.GetItem(1).ResultType, cmptDifferent);
  db.Engine().SyncOptions().STypes = CmpTypeBit(cmptAdditional);
  db.Engine().SyncOptions().CommitAfter = 2;
  db.Engine().CreateScript();
  // The interval counts statements written and not rows passed. Rows 1 and 3 fill the first group
  // of two although the skipped row 2 lies between them; counting rows would have put the first
  // COMMIT right after row 1. The rest, row 4 alone, gets the closing COMMIT.
  EXPECT_EQ(db.ScriptText(), kHeaderT +
                                 "\r\nINSERT INTO `t` (`id`, `v`)\r\nVALUES (1, 'a');"
                                 "\r\nINSERT INTO `t` (`id`, `v`)\r\nVALUES (3, 'c');"
                                 "\r\nCOMMIT;\r\n"
                                 "\r\nINSERT INTO `t` (`id`, `v`)\r\nVALUES (4, 'd');"
                                 "\r\nCOMMIT;\r\n");
}

// What stops CreateScript before it writes anything (a COMMIT interval below one, new tables
// without a postfix) names the option; what stops it inside a pair (the source table dropped
// since the comparison, the user's stop) still tells the pair's end to the handlers, in the
// script and in the new-table mode alike.
TEST(SyncScriptTextTest, RefusalsFailuresAndStopsOfScriptCreation) {
  struct Case {
    const char* situation;
    // Runs after the valid settings and the handlers are in place, and spoils just what its case
    // is about.
    std::function<void(SyncDatabases&, TMyDataCompare&)> arrange;
    const char* error;  // part of the message; "" for the silent abort
    std::vector<std::string> before, after;  // pairs told before and after their statements
  };
  // Raises the abort flag the first time the engine reports progress, in the way a user pressing
  // stop would.
  const auto stop = [](SyncDatabases&, TMyDataCompare& engine) {
    engine.OnScriptCreating = [](TObject*, std::int64_t, std::int64_t, TCompareTable*,
                                 bool& abort) { abort = true; };
  };
  const auto drop_source = [](SyncDatabases& db, TMyDataCompare&) {
    db.Exec(true, "DROP TABLE `t`");
  };
  const auto new_tables = [](TMyDataCompare& engine, const char* postfix) {
    engine.SyncOptions().ToNewTable = true;
    engine.SyncOptions().TablePostfix = postfix;
  };
  // Cases refused before any pair is begun expect two empty lists; those stopped inside the pair
  // expect "t" in both. The lambdas that capture by reference use the helpers above, which live as
  // long as this function.
  const Case cases[] = {
      {"CommitAfter 0",
       [](SyncDatabases&, TMyDataCompare& engine) { engine.SyncOptions().CommitAfter = 0; },
       "Commit after must be more then zero", {}, {}},
      {"new tables without a postfix",
       [&](SyncDatabases&, TMyDataCompare& engine) { new_tables(engine, ""); },
       "Postfix is not specified", {}, {}},
      {"stopped by the user", stop, "", {"t"}, {"t"}},
      {"the source table dropped", drop_source, "doesn't exist", {"t"}, {"t"}},
      {"new tables, stopped by the user",
       [&](SyncDatabases& db, TMyDataCompare& engine) {
         new_tables(engine, "_copy");
         stop(db, engine);
       },
       "", {"t"}, {"t"}},
      {"new tables, the source table dropped",
       [&](SyncDatabases& db, TMyDataCompare& engine) {
         new_tables(engine, "_copy");
         drop_source(db, engine);
       },
       "doesn't exist", {"t"}, {"t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    SyncDatabases db;
    db.ExecBoth("CREATE TABLE `t` (`id` INT NOT NULL PRIMARY KEY, `v` VARCHAR(10) NULL)");
    db.Exec(true, "INSERT INTO `t` VALUES (1, 'a'), (2, 'b')");
    db.Exec(false, "INSERT INTO `t` VALUES (2, 'x')");
    db.Compare();
    TMyDataCompare& engine = db.Engine();
    engine.SyncOptions().STypes = kSyncEndToEndAllKinds;
    engine.SyncOptions().CommitAfter = 100;
    std::vector<std::string> before, after;
    // Records the pairs as the engine announces them. Together with the handler below it shows
    // whether each announced start also got its end, even when CreateScript leaves by an
    // exception.
    engine.OnBeforeScriptCreate = [&](TObject*, TCompareTable* pair) {
      before.push_back(pair->BareName(true));
    };
    engine.OnAfterScriptCreate = [&](TObject*, TCompareTable* pair) {
      after.push_back(pair->BareName(true));
    };
    c.arrange(db, engine);
    // Stays in place if CreateScript returns normally, and then fails either check below: it is
    // not empty and contains none of the expected messages.
    std::string error = "(nothing raised)";
    try {
      engine.CreateScript();
    } catch (const EAbort&) {
      error = "";
    } catch (const std::exception& raised) {
      error = raised.what();
    }
    // An empty expected text stands for the silent abort, which must arrive as EAbort; for the
    // others a part of the message is enough, since the server words some of them.
    if (*c.error)
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    else
      EXPECT_EQ(error, "");
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(after, c.after);
  }
}

// The statements of an ordered list of tables are written pair by pair: a table of the list
// that no pair holds is named.
TEST(SyncScriptTextTest, AnOrderedTableWithoutAPairIsNamed) {
  SyncDatabases db;
  db.ExecBoth("CREATE TABLE `t` (`id` INT NOT NULL PRIMARY KEY)");
  // Created on the target only, so the comparison has no partner for it and makes no pair.
  db.Exec(false, "CREATE TABLE `unpaired` (`id` INT NOT NULL PRIMARY KEY)");
  db.Compare();
  TMyDataCompare& engine = db.Engine();
  engine.TargetDB->MyTables().Refresh();
  // The list entry needs a real table object, so that it is the absent pair that stops SyncTables
  // and not an incomplete entry.
  TMetaTable* unpaired = engine.TargetDB->FindTable("unpaired", false);
  ASSERT_NE(unpaired, nullptr);
  TStringList order;
  engine.OrderTables(order, false);
  // Added behind the tables that OrderTables put in the list, so the valid entry for `t` comes
  // first and the error has to name the other one.
  order.AddObject("unpaired", unpaired);
  try {
    engine.SyncTables(order);
    // Reached only if SyncTables accepted the list. Without it the test would pass when nothing is
    // raised.
    ADD_FAILURE() << "an order with a table without a pair was written";
  } catch (const EDataCompare& error) {
    EXPECT_EQ(error.Message(), "TMyDataCompare.SyncTables: Table unpaired not found");
  }
}

TEST(SyncScriptTextTest, OnlyIdenticalRowsGiveTheHeaderAlone) {
  SyncDatabases db;
  db.ExecBoth("CREATE TABLE `t` (`id` INT NOT NULL PRIMARY KEY, `v` VARCHAR(10) NULL)");
  db.ExecBoth("INSERT INTO `t` VALUES (1, 'a'), (2, NULL)");
  db.Compare();
  db.Engine().SyncOptions().STypes = kSyncEndToEndAllKinds;
  // The smallest interval allowed: even so no COMMIT may appear, because no row statement was
  // written that would need one.
  db.Engine().SyncOptions().CommitAfter = 1;
  db.Engine().CreateScript();
  EXPECT_EQ(db.ScriptText(), kHeaderT);
}

// The file is UTF-16 with its byte-order mark; NULLs of the destination row are found with
// IsNull, NULLs of the origin row assigned; UPDATE and DELETE touch one row; texts with a
// backslash or a control character are written in hexadecimal with their character set.
TEST(SyncScriptTextTest, ByteOrderMarkNullConditionsAndOneRowStatements) {
  SyncDatabases db;
  db.ExecBoth(
      "CREATE TABLE `t` (`id` INT NOT NULL PRIMARY KEY, `c` VARCHAR(10) NULL, `d` INT NULL)");
  // Row 1 has NULL only in the destination, row 3 only in the origin, and row 4 is new with a
  // backslash and a line feed. Row 2 exists only in the target, with NULL in both columns, so its
  // deletion needs two NULL conditions.
  db.Exec(true, "INSERT INTO `t` VALUES (1, 'x', 5), (3, NULL, 1), (4, 'a\\\\b\\n', 0)");
  db.Exec(false, "INSERT INTO `t` VALUES (1, NULL, 5), (2, NULL, NULL), (3, 'y''s', 1)");
  db.Compare();
  db.Engine().SyncOptions().STypes = kSyncEndToEndAllKinds;
  db.Engine().SyncOptions().CommitAfter = 100;
  db.Engine().CreateScript();
  // Read as raw bytes, since the mark has to be checked as stored: FF FE announces UTF-16 with the
  // low byte first.
  const std::string bytes = db.ScriptBytes();
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  // Deletions come in a block of their own, so the header appears twice. A condition `c`=NULL
  // would match no row in SQL, hence IsNull. The WHERE lists the old value of every column, so an
  // UPDATE finds nothing if the row has changed since. The bytes 61 5C 62 0A are a, backslash, b
  // and line feed.
  EXPECT_EQ(db.ScriptText(),
            kHeaderT + "\r\nDELETE FROM `t` WHERE `id`=2 AND IsNull(`c`) AND IsNull(`d`) LIMIT 1;" +
                "\r\nCOMMIT;\r\n" + kHeaderT +
                "\r\nUPDATE `t` \r\nSET `c`='x', `d`=5 \r\nWHERE `id`=1 AND IsNull(`c`) AND `d`=5 "
                "LIMIT 1;"
                "\r\nUPDATE `t` \r\nSET `c`=NULL, `d`=1 \r\nWHERE `id`=3 AND `c`='y''s' AND "
                "`d`=1 LIMIT 1;"
                "\r\nINSERT INTO `t` (`id`, `c`, `d`)\r\nVALUES (4, _utf8mb4 X'615C620A', 0);"
                "\r\nCOMMIT;\r\n");
  const std::vector<std::string> errors = db.ExecuteScript();
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ(db.Dump(false, "t"), db.Dump(true, "t"));
}

// Texts of a Unicode column are written as the quoted texts they are, so that the script reads
// as the data does, and still come through byte for byte; a backslash or a control character
// keeps a value in bytes, as does every non-ASCII value of another set.
TEST(SyncScriptTextTest, UnicodeTextsAreQuotedReadablyAndStoredExactly) {
  SyncDatabases db;
  db.ExecBoth(
      "CREATE TABLE `u` (`id` INT NOT NULL PRIMARY KEY, `m` VARCHAR(40) CHARACTER SET utf8mb4, "
      "`w` VARCHAR(20) CHARACTER SET ucs2, `l` VARCHAR(20) CHARACTER SET latin1)");
  // Introducer and hexadecimal bytes store exactly these characters, whatever character set the
  // connection uses. Row 1 holds readable text in each set; row 2 has a backslash in `m` and a
  // line feed in `w`, which rule out the quoted form there.
  db.Exec(true,
          "INSERT INTO `u` VALUES (1, _utf8mb4 X'4772C3BCC39F652C206974277320F09F9880', "
          "_ucs2 X'00C4007220AC', _latin1 X'636166E9'), "
          "(2, _utf8mb4 X'615CC3A4', _ucs2 X'00E4000A', 'plain')");
  db.Exec(false, "INSERT INTO `u` VALUES (1, 'old', 'old', 'old')");
  db.Compare();
  db.Engine().SyncOptions().STypes = kSyncEndToEndAllKinds;
  db.Engine().SyncOptions().CommitAfter = 100;
  db.Engine().CreateScript();
  const std::string header = "\r\n# Synchronize for \"u\" Type: Source to target\r\n";
  // In row 1 the utf8mb4 and ucs2 values appear as quoted text, the quote doubled, while the
  // latin1 value with its byte E9 stays in hexadecimal. In row 2 it is the other way round: `m`
  // and `w` are written as bytes and the pure ASCII 'plain' is quoted.
  EXPECT_EQ(db.ScriptText(), header +
                                 "\r\nUPDATE `u` \r\nSET `m`='Gr\xC3\xBC\xC3\x9F"
                                 "e, it''s \xF0\x9F\x98\x80', "
                                 "`w`='\xC3\x84r\xE2\x82\xAC', `l`=_latin1 X'636166E9' \r\n"
                                 "WHERE `id`=1 AND `m`='old' AND `w`='old' AND `l`='old' LIMIT 1;"
                                 "\r\nINSERT INTO `u` (`id`, `m`, `w`, `l`)\r\n"
                                 "VALUES (2, _utf8mb4 X'615CC3A4', _ucs2 X'00E4000A', 'plain');"
                                 "\r\nCOMMIT;\r\n");
  const std::vector<std::string> errors = db.ExecuteScript();
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  // HEX shows the bytes in the character set of each column, so a value converted wrongly on the
  // way cannot look right: the euro sign must come out as 20AC in `w`.
  const std::string bytes = "SELECT CONCAT_WS('|', id, HEX(m), HEX(w), HEX(l)) FROM ";
  const std::vector<std::string> expected = {
      "1|4772C3BCC39F652C206974277320F09F9880|00C4007220AC|636166E9",
      "2|615CC3A4|00E4000A|706C61696E"};
  EXPECT_EQ(db.Session().Column(bytes + db.Qualified(false, "u") + " ORDER BY id"), expected);
  EXPECT_EQ(db.Session().Column(bytes + db.Qualified(true, "u") + " ORDER BY id"), expected);
}

// One expected sequence of statement kinds. A row held only by the target adds a deletion block
// with its own header in front of the index statements.
struct IndexCase {
  const char* name;
  bool with_missing_row;
  std::vector<std::string> kinds;
};

TEST(SyncScriptTextTest, DropIndexesDropsPlainIndexesBeforeTheRowsAndRecreatesThemAfter) {
  // The indexes are dropped after the deletions and before the first insert, and created again
  // after the last one. Each of the three steps ends with its own COMMIT.
  const std::vector<IndexCase> cases = {
      {"inserts only",
       false,
       {"#", "DROP", "DROP", "COMMIT", "INSERT", "COMMIT", "CREATE", "CREATE", "COMMIT"}},
      {"with a delete",
       true,
       {"#", "DELETE", "COMMIT", "#", "DROP", "DROP", "COMMIT", "INSERT", "COMMIT", "CREATE",
        "CREATE", "COMMIT"}},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    SyncDatabases db;
    db.ExecBoth(
        "CREATE TABLE `t` (`id` INT NOT NULL PRIMARY KEY, `u` INT NULL, `p1` INT NULL, "
        "`p2` VARCHAR(10) NULL, UNIQUE KEY `uq` (`u`), KEY `ip1` (`p1`), KEY `ip2` (`p2`, `p1`))");
    db.Exec(true, "INSERT INTO `t` VALUES (1, 1, 1, 'a'), (2, 2, 2, 'b')");
    db.Exec(false, "INSERT INTO `t` VALUES (1, 1, 1, 'a')");
    if (c.with_missing_row) db.Exec(false, "INSERT INTO `t` VALUES (3, 3, 3, 'c')");
    // Taken before the script, to show afterwards that the recreated indexes left the table
    // definition exactly as it was.
    const std::string create = db.ShowCreate(false, "t");
    db.Compare();
    db.Engine().SyncOptions().STypes = kSyncEndToEndAllKinds;
    db.Engine().SyncOptions().CommitAfter = 100;
    db.Engine().SyncOptions().DropIndexes = true;
    db.Engine().CreateScript();
    const std::vector<std::string> statements = db.Statements();
    EXPECT_EQ(StatementKinds(statements), c.kinds) << "script:" << Joined(statements);
    std::set<std::string> drops;
    for (const std::string& statement : statements)
      if (StatementKind(statement) == "DROP") drops.insert(statement);
    // `uq` must not be among them: it is a unique index, and the option is about plain ones.
    EXPECT_EQ(drops,
              (std::set<std::string>{"DROP INDEX `ip1` ON `t`;", "DROP INDEX `ip2` ON `t`;"}));
    const std::vector<std::string> errors = db.ExecuteScript();
    EXPECT_TRUE(errors.empty()) << Joined(errors);
    EXPECT_EQ(db.ShowCreate(false, "t"), create);
    EXPECT_EQ(db.Dump(false, "t"), db.Dump(true, "t"));
  }
}

// Returns the order as plain names, so that it can be compared with the order in which the script
// names the tables.
std::vector<std::string> OrderOf(TMyDataCompare& engine) {
  TStringList order;
  engine.OrderTables(order, false);
  std::vector<std::string> names;
  for (int i = 0; i < order.Count(); ++i) names.push_back(order.Strings(i));
  return names;
}

// The tables named by the headers of the script, in order, each once.
std::vector<std::string> HeaderTables(const std::vector<std::string>& statements) {
  std::vector<std::string> tables;
  for (const std::string& statement : statements) {
    if (StatementKind(statement) != "#") continue;
    // The header encloses the table name in double quotes, so `# Synchronize for "t" Type: ...`
    // gives t. This simple cut suits names without a double quote, as in the order cases.
    const std::size_t begin = statement.find('"') + 1;
    const std::string table = statement.substr(begin, statement.find('"', begin) - begin);
    // A table can have two headers, one for its deletions and one for the rest; the place of the
    // first one counts.
    if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
  }
  return tables;
}

struct OrderCase {
  const char* name;
  // Run in this order, so a referenced table must come before the one that refers to it. The cycle
  // cannot be written that way and closes with ALTER TABLE once both tables exist.
  std::vector<std::string> ddl;  // both sides
  std::vector<std::string> source_rows;
  // The order of the pairs in the list. It differs from the expected order in each case, so an
  // implementation that keeps the list as it is fails.
  std::vector<std::string> pair_order;
  std::vector<std::string> order;
};

TEST(SyncScriptTextTest, OrderTablesPutsReferencedTablesFirst) {
  // In the chain c refers to a and a to b, which gives b, a, c. In the cycle neither a nor b can
  // come first by the rule; the independent c is placed ahead, and the two follow in list order.
  const std::vector<OrderCase> cases = {
      {"chain",
       {"CREATE TABLE `b` (`id` INT NOT NULL PRIMARY KEY)",
        "CREATE TABLE `a` (`id` INT NOT NULL PRIMARY KEY, `b_id` INT NULL, "
        "FOREIGN KEY (`b_id`) REFERENCES `b` (`id`))",
        "CREATE TABLE `c` (`id` INT NOT NULL PRIMARY KEY, `a_id` INT NULL, "
        "FOREIGN KEY (`a_id`) REFERENCES `a` (`id`))"},
       {"INSERT INTO `b` VALUES (1)", "INSERT INTO `a` VALUES (1, 1)",
        "INSERT INTO `c` VALUES (1, 1)"},
       {"a", "b", "c"},
       {"b", "a", "c"}},
      {"cycle",
       {"CREATE TABLE `a` (`id` INT NOT NULL PRIMARY KEY, `b_id` INT NULL)",
        "CREATE TABLE `b` (`id` INT NOT NULL PRIMARY KEY, `a_id` INT NULL, "
        "FOREIGN KEY (`a_id`) REFERENCES `a` (`id`))",
        "ALTER TABLE `a` ADD FOREIGN KEY (`b_id`) REFERENCES `b` (`id`)",
        "CREATE TABLE `c` (`id` INT NOT NULL PRIMARY KEY)"},
       {"INSERT INTO `a` VALUES (1, NULL)", "INSERT INTO `b` VALUES (1, NULL)",
        "INSERT INTO `c` VALUES (1)"},
       {"a", "b", "c"},
       {"c", "a", "b"}},
      // Names that differ only in case are two tables on this server (lower_case_table_names
      // 0): placing T1 must not take the reference of a to t1 away.
      {"names differing in case",
       {"CREATE TABLE `T1` (`id` INT NOT NULL PRIMARY KEY)",
        "CREATE TABLE `t1` (`id` INT NOT NULL PRIMARY KEY)",
        "CREATE TABLE `a` (`id` INT NOT NULL PRIMARY KEY, `t1_id` INT NULL, "
        "FOREIGN KEY (`t1_id`) REFERENCES `t1` (`id`))"},
       {"INSERT INTO `T1` VALUES (1)", "INSERT INTO `t1` VALUES (2)",
        "INSERT INTO `a` VALUES (1, 2)"},
       {"T1", "a", "t1"},
       {"T1", "t1", "a"}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    SyncDatabases db;
    // With another value of this setting the server would treat T1 and t1 as one table, and the
    // case about names differing in case could not be set up.
    ASSERT_EQ(db.Session().Column("SELECT @@lower_case_table_names"),
              std::vector<std::string>{"0"});
    for (const std::string& ddl : c.ddl) db.ExecBoth(ddl);
    for (const std::string& row : c.source_rows) db.Exec(true, row);
    ASSERT_EQ(db.PairNames(), c.pair_order);
    // Checked twice, first as the direct answer of OrderTables and later in the headers of the
    // script, so a script that ignores the order is noticed as well.
    EXPECT_EQ(OrderOf(db.Engine()), c.order);
    db.Compare();
    db.Engine().SyncOptions().STypes = kSyncEndToEndAllKinds;
    db.Engine().SyncOptions().CommitAfter = 100;
    db.Engine().CreateScript();
    EXPECT_EQ(HeaderTables(db.Statements()), c.order);
    // The target starts empty and receives inserts only, so executing the script proves that each
    // referenced row exists before the row that refers to it.
    const std::vector<std::string> errors = db.ExecuteScript();
    EXPECT_TRUE(errors.empty()) << Joined(errors);
    for (const std::string& table : c.pair_order)
      EXPECT_EQ(db.Dump(false, table), db.Dump(true, table)) << table;
  }
}

// ---- 4. Rows changed after the comparison -----------------------------------------------------

struct ChangeCase {
  const char* name;
  // The compare key is the primary key (rows can be found again by key) or a column without
  // any index (rows are found again by their position in key order).
  bool primary_key;
  // Runs after the results were stored, so the engine meets a table that no longer matches them.
  std::string change;  // on the target, between Compare and CreateScript
  // The row a statement needs is gone: the script must stop. Otherwise it may also go on, with
  // the statements of exactly the rows the comparison saw.
  bool must_fail;
};

TEST(SyncChangedRowsTest, RowsChangedAfterTheComparisonNeverGiveAStatementForAnotherRow) {
  // Rows 3 and 5 differ. By key they are found wherever they stand, so losing row 2 does no harm.
  // By position each change shifts the rows: with row 2 gone the third place holds id 4, and with
  // id 0 added it holds id 2, so going on would write a statement for the wrong row.
  const std::vector<ChangeCase> cases = {
      {"key: the differing row deleted", true, "DELETE FROM `t` WHERE `id` = 3", true},
      {"key: an identical row before it deleted", true, "DELETE FROM `t` WHERE `id` = 2", false},
      {"key: a row inserted before it", true, "INSERT INTO `t` VALUES (0, 'new')", false},
      {"position: the differing row deleted", false, "DELETE FROM `t` WHERE `id` = 3", true},
      {"position: an identical row before it deleted", false, "DELETE FROM `t` WHERE `id` = 2",
       true},
      {"position: a row inserted before it", false, "INSERT INTO `t` VALUES (0, 'new')", true},
  };
  // Each condition carries the value seen by the comparison, 'X' or 'Y', besides the key; the
  // assigned values are those of the source.
  const std::vector<std::string> right_updates = {
      "UPDATE `t` \r\nSET `v`='c' \r\nWHERE `id`=3 AND `v`='X' LIMIT 1;",
      "UPDATE `t` \r\nSET `v`='e' \r\nWHERE `id`=5 AND `v`='Y' LIMIT 1;"};
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SyncDatabases db;
    db.ExecBoth(std::string("CREATE TABLE `t` (`id` INT NOT NULL") +
                (c.primary_key ? " PRIMARY KEY" : "") + ", `v` VARCHAR(10) NULL)");
    db.Exec(true, "INSERT INTO `t` VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e')");
    db.Exec(false, "INSERT INTO `t` VALUES (1, 'a'), (2, 'b'), (3, 'X'), (4, 'd'), (5, 'Y')");
    if (!c.primary_key) {
      // Without an index there is no key for the engine to take, so the pairs are prepared first
      // and `id` is marked by hand. This has to happen before Compare, which matches the rows by
      // it.
      TCompareField* id = db.Prepare().TableList().GetItem(0)->Fields().FindByName("id", true);
      ASSERT_NE(id, nullptr);
      id->SetIsKey(true);
    }
    EXPECT_EQ(db.Compare().at("t"), (KindCounts{3, 2, 0, 0}));
    db.Exec(false, c.change);
    db.Engine().SyncOptions().STypes = kSyncEndToEndAllKinds;
    db.Engine().SyncOptions().CommitAfter = 100;
    bool failed = false;
    try {
      db.Engine().CreateScript();
    } catch (const EDataCompare& error) {
      failed = true;
      EXPECT_EQ(error.Message(),
                "The rows of table \"t\" changed after the comparison; compare the tables again");
    } catch (const std::exception& error) {
      ADD_FAILURE() << "another error: " << error.what();
    }
    std::vector<std::string> updates;
    // The script is read even after an error, since what counts is also what was written before
    // the engine noticed the change.
    for (const std::string& statement : db.Statements()) {
      const std::string kind = StatementKind(statement);
      if (kind == "#" || kind == "COMMIT") continue;
      updates.push_back(statement);
    }
    // Where stopping is optional, either outcome is accepted, but each completely: an error with
    // no row statement at all, or no error and exactly the two right updates. A script that stops
    // after the statement for row 3 would fail.
    if (c.must_fail || failed) {
      EXPECT_TRUE(failed) << "no error; script:\n" << db.ScriptText();
      EXPECT_TRUE(updates.empty()) << "row statements:" << Joined(updates);
    } else {
      EXPECT_EQ(updates, right_updates);
    }
  }
}

}  // namespace
}  // namespace dv
