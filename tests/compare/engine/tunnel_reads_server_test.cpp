// Reading table pairs through the HTTP tunnel (our script served by PHP's built-in server): a
// side with a unique key is read in keyset batches of RecordsPerFetch rows, and the comparison,
// the re-reading of rows by number and a whole synchronization give what the direct connection
// gives; a side whose key is not unique is read with the one statement, whose rows the script
// streams: a table larger than the script's memory is read whole, and a read that the script or
// the web server cannot finish fails with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "compare/engine/row_reader.h"
#include "dataaccess/client/statement_monitor.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/compare/compare_fixture.h"
#include "tests/compare/sync_fixture.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/private_tunnel_server.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::CompareDatabases;
using test::CompareSettings;
using test::MyTransport;
using test::ResultRow;

// The row statements read from a table (by default "t") while it is registered: every reader
// statement is reported to the monitors, from the readers' fetching threads too.
class TableReads {
 public:
  explicit TableReads(const std::string& table = "t") : from_(" FROM `" + table + "`") {
    monitor_.OnMonitorEvent = [this](TZMonitor*, const std::u16string& statement,
                                     const std::string&) {
      const std::string text = Utf16ToUtf8(statement);
      if (text.rfind("SELECT ", 0) != 0 || text.find(from_) == std::string::npos) return;
      std::lock_guard<std::mutex> lock(mutex_);
      statements_.push_back(text);
    };
    MonitorList().AddMonitor(&monitor_);
  }
  ~TableReads() { MonitorList().DeleteMonitor(&monitor_); }
  TableReads(const TableReads&) = delete;
  TableReads& operator=(const TableReads&) = delete;

  std::vector<std::string> Statements() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statements_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    statements_.clear();
  }
  // How many of the statements end with the text.
  std::size_t Ending(const std::string& end) {
    std::size_t count = 0;
    for (const std::string& statement : Statements()) {
      if (statement.size() >= end.size() &&
          statement.compare(statement.size() - end.size(), end.size(), end) == 0)
        ++count;
    }
    return count;
  }
  std::size_t Containing(const std::string& part) {
    std::size_t count = 0;
    for (const std::string& statement : Statements())
      if (statement.find(part) != std::string::npos) ++count;
    return count;
  }

 private:
  const std::string from_;
  TZMonitor monitor_;
  std::mutex mutex_;
  std::vector<std::string> statements_;
};

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += "\n  " + item;
  return text;
}

std::int64_t TunnelReadsCount(const std::vector<ResultRow>& rows, TcmpType kind) {
  return std::count_if(rows.begin(), rows.end(),
                       [kind](const ResultRow& row) { return row.kind == kind; });
}

constexpr int kRowsPerStatement = 7;

// ---- Classification --------------------------------------------------------------------------

struct TunnelCase {
  const char* name;
  std::string source_columns;  // CREATE TABLE column lists
  std::string target_columns;
  std::vector<std::string> keys;
  std::vector<std::string> source_rows;
  std::vector<std::string> target_rows;
  bool batched;  // the key is unique: read in keyset batches
};

void PrintTo(const TunnelCase& c, std::ostream* out) {
  *out << c.name;
}

// Rows (id, text) for ids from..to, the text made from the id; a text changed for every id
// divisible by change (0: none).
std::vector<std::string> IntRows(int from, int to, int skip_every, int change) {
  std::vector<std::string> rows;
  for (int id = from; id <= to; ++id) {
    if (skip_every > 0 && id % skip_every == 0) continue;
    const bool changed = change > 0 && id % change == 0;
    rows.push_back("(" + std::to_string(id) + ", 'v" + std::to_string(id) +
                   (changed ? "x" : "") + "')");
  }
  return rows;
}

// (k1, k2, v) rows: each k1 with the texts, so that the batches end inside a group of k1.
std::vector<std::string> GroupRows(int groups, const std::vector<std::string>& texts,
                                   int skip_every, const std::string& value) {
  std::vector<std::string> rows;
  int n = 0;
  for (int k1 = 1; k1 <= groups; ++k1) {
    for (const std::string& text : texts) {
      ++n;
      if (skip_every > 0 && n % skip_every == 0) continue;
      rows.push_back("(" + std::to_string(k1) + ", '" + text + "', '" +
                     (n % 5 == 0 ? value : "v") + "')");
    }
  }
  return rows;
}

std::vector<TunnelCase> TunnelCases() {
  const std::string ci = "k1 INT NOT NULL, k2 VARCHAR(10) COLLATE utf8mb4_general_ci NOT NULL, "
                         "v VARCHAR(10), PRIMARY KEY (k1, k2)";
  const std::string nopad =
      "k1 INT NOT NULL, k2 VARCHAR(10) COLLATE utf8mb4_general_nopad_ci NOT NULL, "
      "v VARCHAR(10), PRIMARY KEY (k1, k2)";
  // A nullable first key column; the unique id makes the key unique. NULLs come first.
  std::vector<std::string> nullable_source;
  std::vector<std::string> nullable_target;
  for (int id = 1; id <= 40; ++id) {
    const std::string g = id % 3 == 0 ? "NULL" : std::to_string(id % 4);
    const std::string row = "(" + g + ", " + std::to_string(id) + ", 'v" + std::to_string(id);
    if (id % 11 != 0) nullable_source.push_back(row + "')");
    if (id % 13 != 0) nullable_target.push_back(row + (id % 6 == 0 ? "x')" : "')"));
  }
  return {
      {"IntKey", "id INT NOT NULL PRIMARY KEY, v VARCHAR(10)",
       "id INT NOT NULL PRIMARY KEY, v VARCHAR(10)", {"id"},
       IntRows(1, 60, 9, 4), IntRows(3, 64, 10, 6), true},
      // 'a' = 'A' and 'b' = 'b ' in the collation: the source writes them one way, the target the
      // other; the key texts differ in case and trailing spaces within a k1 group.
      {"TwoColumnsCaseInsensitive", ci, ci, {"k1", "k2"},
       GroupRows(6, {"a", "B", "b c", "D ", "e", "f", "\xE2\x82\xAC"}, 7, "s"),
       GroupRows(6, {"A", "b", "B C ", "d", "E", "f", "\xE2\x82\xAC "}, 8, "t"), true},
      // Without padding 'a' and 'a ' are two keys, 'a ' after 'a'.
      {"TwoColumnsNoPad", nopad, nopad, {"k1", "k2"},
       GroupRows(5, {"a", "a ", "A  ", "b", "b  "}, 6, "s"),
       GroupRows(5, {"A", "a ", "a  ", "B", "c"}, 4, "t"), true},
      {"NullableKeyColumn", "g INT NULL, id INT NOT NULL UNIQUE, v VARCHAR(10)",
       "g INT NULL, id INT NOT NULL UNIQUE, v VARCHAR(10)", {"g", "id"}, nullable_source,
       nullable_target, true},
      // Different collations on the sides: matched by the hash method.
      {"HashMethod", "k VARCHAR(10) COLLATE utf8mb4_bin NOT NULL PRIMARY KEY, v VARCHAR(10)",
       "k VARCHAR(10) COLLATE utf8mb4_general_ci NOT NULL PRIMARY KEY, v VARCHAR(10)", {"k"},
       {"('a', '1')", "('b', '2')", "('C', '3')", "('d', '4')", "('e', '5')", "('f', '6')",
        "('g', '7')", "('h', '8')", "('I', '9')", "('j', '10')", "('k', '11')", "('L', '12')",
        "('m', '13')", "('n', '14')", "('o', '15')"},
       {"('A', '1')", "('b', '2x')", "('c', '3')", "('e', '5')", "('f', '6')", "('G', '7')",
        "('h', '8')", "('i', '9')", "('j', '10')", "('kk', '11')", "('l', '12x')", "('m', '13')",
        "('p', '16')", "('q', '17')"},
       true},
      // The same key value on several rows: one statement, whatever the tunnel.
      {"NonUniqueKey", "k INT NOT NULL, v VARCHAR(10), KEY (k)",
       "k INT NOT NULL, v VARCHAR(10), KEY (k)", {"k"},
       {"(1, 'a')", "(1, 'a')", "(2, 'b')", "(2, 'c')", "(3, 'd')", "(3, 'd')", "(3, 'd')",
        "(4, 'e')", "(5, 'f')", "(5, 'g')", "(6, 'h')", "(7, 'i')", "(8, 'j')", "(8, 'j')",
        "(9, 'k')", "(10, 'l')"},
       {"(1, 'a')", "(2, 'b')", "(2, 'c')", "(3, 'd')", "(3, 'x')", "(4, 'e')", "(4, 'e')",
        "(5, 'f')", "(6, 'h')", "(6, 'h')", "(8, 'j')", "(9, 'k')", "(10, 'm')", "(11, 'n')"},
       false},
  };
}

class TunnelledComparison : public ::testing::TestWithParam<TunnelCase> {};

TEST_P(TunnelledComparison, ClassifiesEveryRowAsTheDirectConnectionDoes) {
  const TunnelCase& c = GetParam();
  const CompareSettings settings{.keys = c.keys};

  TableReads reads;
  CompareDatabases direct;
  direct.MakeTable(true, c.source_columns, c.source_rows);
  direct.MakeTable(false, c.target_columns, c.target_rows);
  direct.Prepare(settings);
  direct.Engine().RecordsPerFetch = kRowsPerStatement;
  const std::vector<ResultRow> expected = direct.Compare(settings);
  // A case worth comparing: rows of every kind.
  for (const TcmpType kind : {cmptIdentical, cmptDifferent, cmptMissing, cmptAdditional})
    ASSERT_GT(TunnelReadsCount(expected, kind), 0) << test::KindName(kind);
  // The direct connection streams each side with one statement.
  EXPECT_EQ(reads.Containing(" LIMIT "), 0u) << Joined(reads.Statements());

  reads.Clear();
  CompareDatabases tunnel;
  tunnel.SetTransport(MyTransport::kTunnel);
  tunnel.MakeTable(true, c.source_columns, c.source_rows);
  tunnel.MakeTable(false, c.target_columns, c.target_rows);
  tunnel.Prepare(settings);
  tunnel.Engine().RecordsPerFetch = kRowsPerStatement;
  EXPECT_EQ(tunnel.Compare(settings), expected);

  const std::string limit = " LIMIT " + std::to_string(kRowsPerStatement);
  if (c.batched) {
    // Per side: full batches, then the one with fewer rows (perhaps none); all but the first
    // start after the last key read.
    const std::size_t batches = c.source_rows.size() / kRowsPerStatement + 1 +
                                c.target_rows.size() / kRowsPerStatement + 1;
    EXPECT_EQ(reads.Ending(limit), batches) << Joined(reads.Statements());
    EXPECT_EQ(reads.Containing(" WHERE "), batches - 2) << Joined(reads.Statements());
  } else {
    EXPECT_EQ(reads.Containing(" LIMIT "), 0u) << Joined(reads.Statements());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TunnelledComparison, ::testing::ValuesIn(TunnelCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Rows again by number ---------------------------------------------------------------------

// After a tunnelled comparison, rows read again by number (forward, and back to an earlier row,
// which starts the read over) are the rows of those positions in key order.
TEST(TunnelledRowsByNumber, SeekRowStandsOnTheRowOfThatNumberAcrossBatches) {
  const CompareSettings settings{.keys = {"k1", "k2"}};
  const std::vector<std::string> texts = {"a", "B", "c", "D", "e"};
  std::vector<std::string> rows;
  std::vector<std::string> keys_in_order;  // "k1/k2" of each row number
  for (int k1 = 1; k1 <= 5; ++k1) {
    for (const std::string& text : texts) {
      rows.push_back("(" + std::to_string(k1) + ", '" + text + "', 'v')");
      keys_in_order.push_back(std::to_string(k1) + "/" + text);
    }
  }
  TableReads reads;
  CompareDatabases databases;
  databases.SetTransport(MyTransport::kTunnel);
  const std::string columns =
      "k1 INT NOT NULL, k2 VARCHAR(5) COLLATE utf8mb4_general_ci NOT NULL, v VARCHAR(5), "
      "PRIMARY KEY (k1, k2)";
  databases.MakeTables(columns, rows, rows);
  databases.Prepare(settings);
  databases.Engine().RecordsPerFetch = kRowsPerStatement;
  databases.Compare(settings);
  auto& pair = dynamic_cast<TMyCompareTable&>(databases.Pair());

  reads.Clear();
  const auto key_at = [&pair](bool is_source) {
    return std::string(pair.SideValue(is_source, 0).View()) + "/" +
           std::string(pair.SideValue(is_source, 1).View());
  };
  for (const std::int64_t rec_no : {0, 3, 6, 7, 8, 13, 14, 20, 24, 2, 9, 21}) {
    for (const bool is_source : {true, false}) {
      ASSERT_TRUE(pair.SeekRow(is_source, rec_no)) << rec_no;
      EXPECT_EQ(pair.CurrentRowNo(is_source), rec_no);
      EXPECT_EQ(key_at(is_source), keys_in_order[static_cast<std::size_t>(rec_no)]) << rec_no;
    }
  }
  EXPECT_FALSE(pair.SeekRow(true, 25));
  pair.CloseDataSets();
  EXPECT_GT(reads.Containing(" WHERE "), 0u) << Joined(reads.Statements());
  EXPECT_EQ(reads.Containing(" LIMIT "), reads.Ending(" LIMIT 7")) << Joined(reads.Statements());
}

// ---- Synchronization --------------------------------------------------------------------------

// Compared, scripted and executed through the tunnel with small batches: a unique key (rows
// fetched by key) and a key that is not unique (rows read again by number) both end identical.
TEST(TunnelledSynchronization, ScriptMadeThroughTheTunnelMakesTheTablesIdentical) {
  test::SyncDatabases db;
  db.SetTransport(MyTransport::kTunnel);
  db.ExecBoth(
      "CREATE TABLE `t` (`k1` INT NOT NULL, `k2` VARCHAR(10) COLLATE utf8mb4_general_ci NOT NULL,"
      " `v` VARCHAR(20) NULL, PRIMARY KEY (`k1`, `k2`))");
  db.ExecBoth("CREATE TABLE `dup` (`k` INT NOT NULL, `v` VARCHAR(20) NULL, KEY (`k`))");
  std::string source_rows;
  std::string target_rows;
  for (int n = 0; n < 60; ++n) {
    const std::string k1 = std::to_string(n / 6);
    const std::string k2 = std::string(1, static_cast<char>('a' + n % 6));
    const std::string row = "(" + k1 + ", '" + k2 + "', 'v" + std::to_string(n) + "')";
    if (n % 9 != 4) source_rows += (source_rows.empty() ? "" : ", ") + row;
    if (n % 8 != 3) {
      const std::string target_row =
          n % 5 == 0 ? "(" + k1 + ", '" + k2 + "', 'changed')" : row;
      target_rows += (target_rows.empty() ? "" : ", ") + target_row;
    }
  }
  db.Exec(true, "INSERT INTO `t` VALUES " + source_rows);
  db.Exec(false, "INSERT INTO `t` VALUES " + target_rows);
  db.Exec(true, "INSERT INTO `dup` VALUES (1, 'a'), (1, 'a'), (2, 'b'), (3, 'c'), (3, 'd'), "
                "(4, NULL), (5, 'e'), (6, 'f'), (7, 'g'), (8, 'h'), (9, 'i')");
  db.Exec(false, "INSERT INTO `dup` VALUES (1, 'a'), (2, 'x'), (3, 'c'), (4, NULL), (4, NULL), "
                 "(6, 'f'), (7, 'g'), (8, 'h'), (10, 'j')");
  TCompareTables& pairs = db.Prepare().TableList();
  for (int i = 0; i < pairs.Count(); ++i) {
    TCompareFields& fields = pairs.GetItem(i)->Fields();
    if (pairs.GetItem(i)->BareName(true) != "dup") continue;
    for (int f = 0; f < fields.Count(); ++f)
      fields.GetItem(f)->SetIsKey(fields.GetItem(f)->BareName(true) == "k");
  }
  TableReads reads;
  db.Engine().RecordsPerFetch = kRowsPerStatement;
  const auto counts = db.Compare();
  ASSERT_GT(counts.at("t").different, 0);
  ASSERT_GT(counts.at("t").missing, 0);
  ASSERT_GT(counts.at("t").additional, 0);
  EXPECT_GT(reads.Containing(" WHERE "), 0u) << Joined(reads.Statements());

  TSyncOptions& options = db.Engine().SyncOptions();
  options.STypes = CmpTypeBit(cmptDifferent) | CmpTypeBit(cmptMissing) |
                   CmpTypeBit(cmptAdditional);
  options.CommitAfter = 10;
  db.Engine().CreateScript();
  const std::vector<std::string> errors = db.ExecuteScript();
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  for (const char* table : {"t", "dup"})
    EXPECT_EQ(db.Dump(false, table), db.Dump(true, table)) << table;
}

// ---- Reads larger than the script's memory ---------------------------------------------------

// Our tunnel script on a PHP server of its own with PHP's memory_limit at 8M (or the one given),
// reaching the test server.
class OwnTunnelServer : public test::PrivateTunnelServer {
 public:
  explicit OwnTunnelServer(const std::string& memory_limit = "8M")
      : test::PrivateTunnelServer("", {"memory_limit=" + memory_limit}) {}
};

// "INSERT INTO big SELECT ..." rows (k, v) for k in 1..rows, v 1000 characters made from k; the
// rows whose k is a multiple of duplicate_every come twice.
std::string BigRows(int rows, int duplicate_every) {
  const std::string select =
      "SELECT seq, CONCAT(seq, ':', REPEAT(CHAR(65 + seq % 26), 990)) "
      "FROM seq_1_to_" +
      std::to_string(rows);
  return "INSERT INTO `big` " + select + " UNION ALL " + select + " WHERE seq % " +
         std::to_string(duplicate_every) + " = 0";
}

// Scripts every kind of difference, a COMMIT every 50 statements, and runs the script; the
// errors it reported.
std::vector<std::string> SynchronizeEveryKind(test::SyncDatabases& db) {
  TSyncOptions& options = db.Engine().SyncOptions();
  options.STypes = CmpTypeBit(cmptDifferent) | CmpTypeBit(cmptMissing) | CmpTypeBit(cmptAdditional);
  options.CommitAfter = 50;
  db.Engine().CreateScript();
  return db.ExecuteScript();
}

// A table of 20 MB whose key is not unique, through a script that may use 8 MB: compared and
// synchronized through the tunnel, it ends identical. The script streams the rows; holding
// the result whole it ran out of memory.
TEST(TunnelledLargeRead, NonUniqueKeyTableLargerThanTheScriptsMemoryIsComparedAndSynchronized) {
  OwnTunnelServer server;
  constexpr int kRows = 20000;
  test::SyncDatabases db;
  db.SetTransport(MyTransport::kTunnel);
  db.SetTunnelUrl(server.Url());
  db.ExecBoth("CREATE TABLE `big` (`k` INT NOT NULL, `v` VARCHAR(1000) NULL, KEY (`k`))");
  db.Exec(true, BigRows(kRows, 500));
  db.Exec(false, BigRows(kRows, 500));
  // Rows only the source has, rows changed on the target, and rows only the target has.
  db.Exec(false, "DELETE FROM `big` WHERE k % 997 = 0");
  db.Exec(false, "UPDATE `big` SET v = 'changed' WHERE k % 991 = 0");
  db.Exec(false, "INSERT INTO `big` VALUES (30001, 'a'), (30002, 'b'), (30002, 'b')");
  TCompareTables& pairs = db.Prepare().TableList();
  ASSERT_EQ(pairs.Count(), 1);
  TCompareFields& fields = pairs.GetItem(0)->Fields();
  for (int f = 0; f < fields.Count(); ++f)
    fields.GetItem(f)->SetIsKey(fields.GetItem(f)->BareName(true) == "k");

  TableReads reads("big");
  const auto counts = db.Compare();
  int source_only = 0;
  int different = 0;
  for (int k = 1; k <= kRows; ++k) {
    const int copies = k % 500 == 0 ? 2 : 1;
    if (k % 997 == 0)
      source_only += copies;
    else if (k % 991 == 0)
      different += copies;
  }
  EXPECT_EQ(counts.at("big").additional, source_only);
  EXPECT_EQ(counts.at("big").different, different);
  EXPECT_EQ(counts.at("big").missing, 3);
  EXPECT_EQ(counts.at("big").identical, kRows + kRows / 500 - source_only - different);
  // Both sides are read, each with the one statement (no keyset batches).
  EXPECT_GE(reads.Statements().size(), 2u) << Joined(reads.Statements());
  EXPECT_EQ(reads.Containing(" LIMIT "), 0u) << Joined(reads.Statements());

  const std::vector<std::string> errors = SynchronizeEveryKind(db);
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  const std::vector<std::string> source = db.Dump(true, "big");
  const std::vector<std::string> target = db.Dump(false, "big");
  EXPECT_EQ(source.size(), static_cast<std::size_t>(kRows + kRows / 500));
  EXPECT_TRUE(source == target) << "the target differs from the source after the script";
}

// A table whose key is unique is read in batches of rows, each answered whole; a batch holding a
// row of 3 MB fits a script that may use 16 MB: its rows are written out one by one, not held
// twice over in a reply. The comparison and the script of the small differences around it end
// with the tables identical.
TEST(TunnelledLargeRead, BatchWithARowOfMegabytesFitsTheScriptsMemory) {
  OwnTunnelServer server("16M");
  test::SyncDatabases db;
  db.SetTransport(MyTransport::kTunnel);
  db.SetTunnelUrl(server.Url());
  db.ExecBoth("CREATE TABLE `t` (`k` INT NOT NULL PRIMARY KEY, `v` LONGTEXT NULL)");
  db.ExecBoth("INSERT INTO `t` SELECT seq, REPEAT(CHAR(65 + seq % 26), 900) FROM seq_1_to_3000");
  db.ExecBoth("UPDATE `t` SET v = REPEAT('m', 3000000) WHERE k = 1500");
  db.Exec(false, "UPDATE `t` SET v = 'changed' WHERE k IN (1499, 1501)");
  db.Exec(false, "DELETE FROM `t` WHERE k = 2000");

  TableReads reads;
  const auto counts = db.Compare();
  EXPECT_GT(reads.Containing(" LIMIT "), 0u) << Joined(reads.Statements());
  EXPECT_EQ(counts.at("t").different, 2);
  EXPECT_EQ(counts.at("t").additional, 1);
  EXPECT_EQ(counts.at("t").identical, 2997);

  const std::vector<std::string> errors = SynchronizeEveryKind(db);
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_TRUE(db.Dump(true, "t") == db.Dump(false, "t"))
      << "the target differs from the source after the script";
}

// A streamed read that cannot be finished fails with its reason after the rows that came; it
// never ends as if it were complete: the script running out of memory on a row too large for it
// says so, a statement the server ends in the middle says what the server said, and a web
// server that goes away in the middle is told as a reply ended early.
TEST(TunnelledLargeRead, ReadThatCannotBeFinishedFailsWithItsReasonNeverAsComplete) {
  enum class TEnd { kByItself, kKillQuery, kKillWebServer };  // after the first row
  struct Case {
    const char* name;
    int large_value;  // bytes of the third row's value (0: a table of 40 MB instead)
    TEnd end;
    std::string error;  // part of the message
  };
  const Case cases[] = {
      {"ScriptOutOfMemory", 5000000, TEnd::kByItself,
       "http: the tunnel script ran out of memory (PHP memory_limit 8M)"},
      {"StatementKilled", 0, TEnd::kKillQuery, "http: Query execution was interrupted"},
      {"WebServerGone", 0, TEnd::kKillWebServer,
       "http: the web server ended the reply early, after "},
  };
  constexpr int kRows = 40000;
  test::PlainSession session;
  const std::string name = test::UniqueName("tread");
  session.Exec("CREATE DATABASE `" + name + "`");
  session.Exec("USE `" + name + "`");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnTunnelServer server;
    session.Exec("DROP TABLE IF EXISTS `big`");
    session.Exec("CREATE TABLE `big` (`k` INT NOT NULL, `v` LONGTEXT, KEY (`k`))");
    if (c.large_value > 0) {
      session.Exec("INSERT INTO `big` VALUES (1, 'a'), (2, 'b'), (3, REPEAT('x', " +
                   std::to_string(c.large_value) + ")), (4, 'd')");
    } else {
      session.Exec(BigRows(kRows, kRows + 1));
    }
    TMyDatabase database;
    test::ConfigureMyDatabase(database, MyTransport::kTunnel, name);
    database.HttpProxy = server.Url();
    ASSERT_TRUE(database.Connect());
    TMyRowReader reader;
    reader.Open(database, u"SELECT k, v FROM `big` ORDER BY k");
    ASSERT_FALSE(reader.AtEnd());
    EXPECT_EQ(std::string(reader.Value(0).View()), "1");
    if (c.end == TEnd::kKillWebServer) server.KillWorkers();
    if (c.end == TEnd::kKillQuery) {
      const std::vector<std::string> ids = session.Column(
          "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE "
          "'SELECT k, v FROM `big`%'");
      ASSERT_EQ(ids.size(), 1u);
      session.Exec("KILL QUERY " + ids[0]);
    }
    std::int64_t rows = 0;
    std::string error;
    try {
      for (; !reader.AtEnd(); reader.Next()) rows = reader.RowNo() + 1;
    } catch (const EDatabaseError& e) {
      error = e.Message();
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_FALSE(reader.Active());
    if (c.large_value > 0)
      EXPECT_EQ(rows, 2);  // the rows before the one too large
    else
      EXPECT_LT(rows, kRows);
  }
  session.Exec("DROP DATABASE `" + name + "`");
}

// Rows read again by number through a read that the web server ended while it waited (PHP's
// built-in server gives up on a reply it could not write for 10 s) are read from the start
// again: the row asked for comes, not the web server's ending.
TEST(TunnelledLargeRead, RowsReadAgainAfterTheWebServerEndedAWaitingReadComeFromANewRead) {
  OwnTunnelServer server;
  constexpr int kRows = 20000;
  const CompareSettings settings{.keys = {"k"}};
  CompareDatabases databases;
  databases.SetTransport(MyTransport::kTunnel);
  databases.SetTunnelUrl(server.Url());
  databases.MakeTables("k INT NOT NULL, v VARCHAR(1000), KEY (k)", {}, {});
  for (const bool is_source : {true, false}) {
    databases.Session().Exec("INSERT INTO " + databases.Table(is_source) +
                             " SELECT seq, REPEAT('v', 990) FROM seq_1_to_" +
                             std::to_string(kRows));
  }
  databases.Prepare(settings);
  databases.Compare(settings);
  auto& pair = dynamic_cast<TMyCompareTable&>(databases.Pair());
  ASSERT_TRUE(pair.SeekRow(true, 0));
  EXPECT_EQ(std::string(pair.SideValue(true, 0).View()), "1");
  std::this_thread::sleep_for(std::chrono::seconds(13));
  ASSERT_TRUE(pair.SeekRow(true, kRows - 1));
  EXPECT_EQ(std::string(pair.SideValue(true, 0).View()), std::to_string(kRows));
  pair.CloseDataSets();
}

}  // namespace
}  // namespace dv
