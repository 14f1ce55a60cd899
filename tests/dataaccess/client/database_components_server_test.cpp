// The connection and transaction components against the suite's private MariaDB server,
// directly and through our HTTP tunnel script: connecting, statements, transactions and the
// statement monitor.
#include "dataaccess/client/database_components.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/client/statement_monitor.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::GetTestServer;

using test::ConfigureTestDatabase;
using test::Transport;
using test::UniqueName;

std::string ComponentsTransportName(const ::testing::TestParamInfo<Transport>& info) {
  return info.param == Transport::kDirect ? "Direct" : "Tunnel";
}

// Records the statements reported to the monitor list while it lives (through a transaction's
// AddMonitor).
class MonitorRecorder {
 public:
  // The list gets the address of monitor_ and the handler captures this, so a recorder must stay
  // where it was built; copying or moving one would leave the list pointing at the wrong object.
  explicit MonitorRecorder(TZTransact& transact) : transact_(transact) {
    monitor_.OnMonitorEvent = [this](TZMonitor*, const std::u16string& statement,
                                     const std::string& result) {
      statements.push_back(Utf16ToUtf8(statement));
      results.push_back(result);
    };
    transact_.AddMonitor(&monitor_);
  }
  // Takes the monitor off the list before monitor_ is destroyed. The recorders are locals of a
  // test body, so they go before the fixture's transact_ does.
  ~MonitorRecorder() { transact_.DeleteMonitor(&monitor_); }
  // Filled in step with results: entry i of one belongs to entry i of the other.
  std::vector<std::string> statements;
  std::vector<std::string> results;

 private:
  TZTransact& transact_;
  TZMonitor monitor_;
};

// A database and transaction pair on the test database, and a second pair that looks from
// outside (what another session sees).
class DatabaseComponents : public ::testing::TestWithParam<Transport> {
 protected:
  // Only wires the pair under test and leaves it unconnected, so that a test can first set
  // options, install handlers or add a monitor. The observer connects at once and directly for
  // both transports, so tables and checks do not depend on the tunnel.
  void SetUp() override {
    ConfigureTestDatabase(database_, GetParam());
    transact_.SetDatabase(&database_);
    ConfigureTestDatabase(observer_database_, Transport::kDirect);
    observer_.SetDatabase(&observer_database_);
    observer_.Connect();
  }
  // Drops through observer_, because a test may leave transact_ disconnected. IF EXISTS covers a
  // table whose creation failed after its name was noted.
  void TearDown() override {
    for (const std::string& table : tables_)
      observer_.ExecSql(u"DROP TABLE IF EXISTS " + Utf8ToUtf16(QuoteNameForHandle(nullptr, table)));
  }
  // InnoDB is named explicitly because the commit and rollback tests need an engine with
  // transactions. Creating through observer_ leaves transact_ unconnected and the new table
  // outside its transactions.
  std::string Table(const std::string& definition) {
    const std::string name = UniqueName("dc");
    tables_.push_back(name);
    observer_.ExecSql(
        Utf8ToUtf16("CREATE TABLE `" + name + "` (" + definition + ") ENGINE=InnoDB"));
    return name;
  }
  // SelectValue puts SELECT in front of the text it is given, so the text starts at the column
  // list. observer_ is a session of its own with TransactSafe left off, so each count sees what is
  // committed at that moment.
  std::string Count(const std::string& table) {
    std::u16string value;
    observer_.SelectValue(Utf8ToUtf16("COUNT(*) FROM `" + table + "`"), value);
    return Utf16ToUtf8(value);
  }

  TZMySqlDatabase database_;
  TZMySqlTransact transact_;
  TZMySqlDatabase observer_database_;
  TZMySqlTransact observer_;
  std::vector<std::string> tables_;
};

INSTANTIATE_TEST_SUITE_P(Transports, DatabaseComponents,
                         ::testing::Values(Transport::kDirect, Transport::kTunnel),
                         ComponentsTransportName);

// The events must nest: the transaction announces itself, has the database connect, and reports
// success only after the database has done so.
TEST_P(DatabaseComponents, ConnectingTheTransactionConnectsTheDatabaseOnce) {
  std::vector<std::string> events;
  database_.BeforeConnect = [&](TObject*) { events.push_back("database before"); };
  database_.AfterConnect = [&](TObject*) { events.push_back("database after"); };
  transact_.OnBeforeConnect = [&](TObject*) { events.push_back("transact before"); };
  transact_.OnAfterConnect = [&](TObject*) { events.push_back("transact after"); };
  MonitorRecorder monitor(transact_);
  transact_.Connect();
  EXPECT_TRUE(transact_.Connected());
  EXPECT_TRUE(database_.Connected());
  EXPECT_EQ(events, (std::vector<std::string>{"transact before", "database before",
                                              "database after", "transact after"}));
  ASSERT_FALSE(monitor.statements.empty());
  EXPECT_EQ(monitor.statements[0], "CONNECT dv_test");
  EXPECT_EQ(monitor.results[0], "OK.");
  EXPECT_FALSE(transact_.GetServerVersionText().empty());
  transact_.CheckConnection();

  transact_.Connect();  // nothing when connected
  EXPECT_EQ(events.size(), 4u);

  database_.Disconnect();
  EXPECT_FALSE(transact_.Connected());
  EXPECT_FALSE(database_.Connected());
  EXPECT_EQ(monitor.statements.back(), "DISCONNECT dv_test");
  // Connecting the database connects its transactions.
  database_.SetConnected(true);
  EXPECT_TRUE(transact_.Connected());
}

TEST_P(DatabaseComponents, StatementsRunAndTheMonitorSeesEachWithItsResult) {
  const std::string table = Table("id INT PRIMARY KEY, v VARCHAR(20)");
  transact_.Connect();
  MonitorRecorder monitor(transact_);
  int data_changes = 0;
  transact_.OnDataChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &transact_);
    ++data_changes;
  };
  EXPECT_EQ(transact_.ExecSql(Utf8ToUtf16("INSERT INTO `" + table + "` VALUES (1, 'a'), (2, 'b')")),
            2);
  // The leading line break and blanks and the closing semicolon are stripped before sending, as
  // the list in sent shows, and the lower-case verb still counts as a change of data.
  EXPECT_EQ(transact_.ExecSql(Utf8ToUtf16("\n  update `" + table + "` SET v = 'c' WHERE id = 2;")),
            1);
  // A SELECT returns its row count, here 2, and does not raise OnDataChange, so the counter stays
  // at 2: one for the INSERT with its two rows, one for the UPDATE.
  EXPECT_EQ(transact_.ExecSql(Utf8ToUtf16("SELECT * FROM `" + table + "`")), 2);
  EXPECT_EQ(data_changes, 2);
  std::u16string value;
  transact_.SelectValue(Utf8ToUtf16("v FROM `" + table + "` WHERE id = 2"), value);
  EXPECT_EQ(value, u"c");
  EXPECT_TRUE(transact_.Query()->Sql().empty());

  try {
    transact_.ExecSql(Utf8ToUtf16("INSERT INTO `" + table + "` VALUES (1, 'dup')"));
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("Duplicate entry"), std::string::npos) << e.Message();
    // 1062 is the server's number for a duplicate key. The tunnel passes on the text but not the
    // number, so the client's general code 2000 is given instead.
    EXPECT_EQ(e.ErrorCode(), GetParam() == Transport::kTunnel ? 2000 : 1062);
  }
  EXPECT_THROW(transact_.SelectValue(u"FROM nowhere", value), EDatabaseError);
  EXPECT_TRUE(transact_.Query()->Sql().empty());

  // Every statement, the failed ones with their error text.
  const std::vector<std::string> sent = {
      "INSERT INTO `" + table + "` VALUES (1, 'a'), (2, 'b')",
      "update `" + table + "` SET v = 'c' WHERE id = 2",
      "SELECT * FROM `" + table + "`",
      "SELECT v FROM `" + table + "` WHERE id = 2",
      "INSERT INTO `" + table + "` VALUES (1, 'dup')",
      "SELECT FROM nowhere",
  };
  ASSERT_EQ(monitor.statements, sent);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(monitor.results[i], "OK.");
  EXPECT_NE(monitor.results[4].find("Duplicate entry"), std::string::npos);
  EXPECT_NE(monitor.results[5].find("SQL syntax"), std::string::npos);
}

TEST_P(DatabaseComponents, TransactSafeCommitsAndRollsBack) {
  const std::string table = Table("id INT PRIMARY KEY");
  // Both are set before Connect, so the transaction is opened as part of connecting and BEGIN is
  // the last statement reported. With AutoCommit off, nothing is committed until Commit is called.
  transact_.SetTransactSafe(true);
  transact_.SetAutoCommit(false);
  MonitorRecorder monitor(transact_);
  transact_.Connect();
  EXPECT_EQ(monitor.statements.back(), "BEGIN");
  int commits = 0, rollbacks = 0;
  transact_.OnCommit = [&](TObject*) { ++commits; };
  transact_.OnRollback = [&](TObject*) { ++rollbacks; };

  transact_.ExecSql(Utf8ToUtf16("INSERT INTO `" + table + "` VALUES (1)"));
  EXPECT_EQ(Count(table), "0");  // not visible outside before the commit
  transact_.Rollback();
  EXPECT_EQ(rollbacks, 1);
  EXPECT_EQ(Count(table), "0");

  transact_.ExecSql(Utf8ToUtf16("INSERT INTO `" + table + "` VALUES (2)"));
  transact_.ExecSql(Utf8ToUtf16("INSERT INTO `" + table + "` VALUES (3)"));
  transact_.Commit();
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(Count(table), "2");
  // Taken after the observer's count, so the slice below starts exactly at the INSERT of 4.
  const std::size_t before = monitor.statements.size();
  // No StartTransaction comes before this INSERT. Commit has already led to the next transaction,
  // which is why the disconnect can undo row 4 and the count stays at 2.
  transact_.ExecSql(Utf8ToUtf16("INSERT INTO `" + table + "` VALUES (4)"));
  transact_.Disconnect();  // ends with a rollback
  EXPECT_EQ(std::vector<std::string>(monitor.statements.begin() + before, monitor.statements.end()),
            (std::vector<std::string>{"INSERT INTO `" + table + "` VALUES (4)", "ROLLBACK",
                                      "DISCONNECT dv_test"}));
  EXPECT_EQ(Count(table), "2");
}

// AutoCommit is on by default, so an update is made final at once and a new transaction is opened
// behind it, which keeps the session inside one.
TEST_P(DatabaseComponents, AutoCommitWithTransactSafeSendsCommitAndBeginAfterAnUpdate) {
  const std::string table = Table("id INT PRIMARY KEY, v INT");
  observer_.ExecSql(Utf8ToUtf16("INSERT INTO `" + table + "` VALUES (1, 0)"));
  transact_.SetTransactSafe(true);
  transact_.Connect();
  MonitorRecorder monitor(transact_);
  const std::string update = "UPDATE `" + table + "` SET v = 5";
  // By default the server counts changed rows, not matched ones: v goes from 0 to 5, so one row
  // counts. A row that held 5 already would give 0.
  EXPECT_EQ(transact_.ExecSql(Utf8ToUtf16(update)), 1);
  EXPECT_EQ(monitor.statements, (std::vector<std::string>{update, "COMMIT", "BEGIN"}));
  std::u16string value;
  observer_.SelectValue(Utf8ToUtf16("v FROM `" + table + "`"), value);
  EXPECT_EQ(value, u"5");

  // Switching TransactSafe while connected ends or starts the session's transaction.
  monitor.statements.clear();
  // Switching off sends ROLLBACK, so work not yet committed would be dropped, not kept. Only
  // statements was cleared above, so its indexes no longer match those of results.
  transact_.SetTransactSafe(false);
  transact_.SetTransactSafe(true);
  EXPECT_EQ(monitor.statements, (std::vector<std::string>{"ROLLBACK", "BEGIN"}));
}

TEST_P(DatabaseComponents, WithoutTransactSafeNoTransactionStatementsAreSent) {
  const std::string table = Table("id INT PRIMARY KEY");
  MonitorRecorder monitor(transact_);
  transact_.Connect();
  transact_.ExecSql(Utf8ToUtf16("INSERT INTO `" + table + "` VALUES (1)"));
  // Commit and Rollback are accepted without error but send nothing. The server stored the row
  // when the INSERT ran, so the Rollback cannot take it back and the count is 1.
  transact_.Commit();
  transact_.Rollback();
  EXPECT_EQ(Count(table), "1");
  for (const std::string& statement : monitor.statements) {
    EXPECT_NE(statement, "BEGIN");
    EXPECT_NE(statement, "COMMIT");
    EXPECT_NE(statement, "ROLLBACK");
  }
}

TEST_P(DatabaseComponents, StatementsWhileDisconnectedRaiseNotConnectedYetAndSendNothing) {
  MonitorRecorder monitor(transact_);
  std::u16string value;
  for (const auto& run : std::vector<std::function<void()>>{
           [&] { transact_.ExecSql(u"SELECT 1"); }, [&] { transact_.SelectValue(u"1", value); },
           [&] { transact_.Commit(); }, [&] { transact_.Rollback(); },
           [&] { transact_.StartTransaction(); }}) {
    try {
      run();
      // ADD_FAILURE records the failure and goes on, so the remaining calls are still tried; FAIL
      // would return from the test at the first one.
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), "Not connected yet");
    }
  }
  EXPECT_TRUE(monitor.statements.empty());
}

TEST_P(DatabaseComponents, LoginPromptLeavesTheDatabaseDisconnectedWithoutError) {
  database_.SetLoginPrompt(true);
  // The database's own Connect returns quietly here. The transaction needs a live connection, so
  // for the same state it raises an error with a general message.
  database_.Connect();
  EXPECT_FALSE(database_.Connected());
  try {
    transact_.Connect();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Server connection error");
  }
  EXPECT_FALSE(transact_.Connected());
}

TEST_P(DatabaseComponents, AFailedConnectRaisesTheServersMessageAndStaysDisconnected) {
  database_.SetPassword("wrong");
  try {
    transact_.Connect();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("Access denied"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(transact_.Connected());
  EXPECT_EQ(transact_.MySqlSession()->Handle()->kind, myapi::THandleKind::kClosed);
  database_.SetPassword(GetTestServer().password);
  database_.Disconnect();
  transact_.Connect();
  EXPECT_TRUE(transact_.Connected());
}

TEST_P(DatabaseComponents, ListsTablesAndColumns) {
  const std::string table = Table("id INT PRIMARY KEY, label VARCHAR(12)");
  transact_.Connect();
  std::vector<std::u16string> names;
  database_.GetTableNames(Utf8ToUtf16(table), names);
  EXPECT_EQ(names, std::vector<std::u16string>{Utf8ToUtf16(table)});
  std::vector<std::u16string> types;
  database_.GetColumnList(Utf8ToUtf16(table), types);
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[1], u"varchar(12)");
  EXPECT_THROW(database_.GetColumnList(u"no_such_table_here", types), EDatabaseError);
}

TEST_P(DatabaseComponents, CreatesAndDropsADatabase) {
  TZMySqlDatabase creator;
  ConfigureTestDatabase(creator, GetParam());
  const std::string name = UniqueName("dc_db");
  creator.SetDatabase(name);
  int created = 0, dropped = 0;
  creator.AfterCreate = [&](TObject*) { ++created; };
  creator.AfterDrop = [&](TObject*) { ++dropped; };
  creator.CreateDatabase(u"");
  EXPECT_EQ(created, 1);
  EXPECT_TRUE(creator.Connected());
  // CreateDatabase leaves the object connected, and a second call raises because the name now
  // exists. Dropping disconnects again, so the final check goes through observer_.
  EXPECT_THROW(creator.CreateDatabase(u""), EDatabaseError);
  creator.DropDatabase();
  EXPECT_EQ(dropped, 1);
  EXPECT_FALSE(creator.Connected());
  std::u16string count;
  observer_.SelectValue(
      Utf8ToUtf16("COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + name + "'"),
      count);
  EXPECT_EQ(count, u"0");
}

TEST_P(DatabaseComponents, HostSetToItsOwnValueKeepsTheConnection) {
  transact_.Connect();
  // The setters compare with the current value and keep the connection when it is equal.
  database_.SetHost(database_.Host());
  database_.SetDatabase(database_.Database());
  EXPECT_TRUE(database_.Connected());
  EXPECT_TRUE(transact_.Connected());
  // One added blank is enough to count as a new host: the text is compared as it stands, and the
  // open connection is given up together with its transaction.
  database_.SetHost(database_.Host() + " ");
  EXPECT_FALSE(database_.Connected());
  EXPECT_FALSE(transact_.Connected());
}

}  // namespace
}  // namespace dv
