// The catalogue statement routines the MySQL schema classes share, with their transaction
// bracket, and the refresh of collections, against the suite's private MariaDB server.
#include "metadata/mysql/my_meta_common.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataaccess/client/database_components.h"
#include "dataaccess/client/statement_monitor.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/model/meta_object_model.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_host.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"
#include "tests/metadata/statement_log.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::GetTestServer;
using test::UniqueName;

// ---------------------------------------------------------------------------------------------
// Catalogue statements against the test server

using test::StatementLog;

// Fills in the connection settings only. Connecting is left to the caller, so the same routine
// serves a database that has to stay closed.
void PointAtTestServer(TMyDatabase& database) {
  const test::TestServer& server = GetTestServer();
  database.SetHost(server.host);
  database.SetPort(std::to_string(server.port));
  database.SetLogin(server.user);
  database.SetPassword(server.password);
  database.SetName(server.database);
}

// An independent plain session (every statement commits on its own) for setting up tables
// and for reading what other sessions committed.
class MetaCommonSession {
 public:
  MetaCommonSession() {
    test::ConfigureTestDatabase(database_, test::Transport::kDirect);
    transact_.SetDatabase(&database_);
    transact_.Connect();
  }
  void Exec(const std::string& sql) { transact_.ExecSql(Utf8ToUtf16(sql)); }
  // COUNT(*) without grouping returns exactly one row, so the first field is read without testing
  // for the end. The number covers rows other sessions have committed as well as this session's
  // own.
  std::int64_t Count(const std::string& table) {
    TZMySqlQuery query;
    query.SetDatabase(&database_);
    query.SetTransaction(&transact_);
    query.SetSqlText(Utf8ToUtf16("SELECT COUNT(*) FROM " + QuoteMySqlName(table)));
    query.Open();
    return query.Fields(0)->AsInteger();
  }

 private:
  // Members are destroyed in reverse order, so the transaction, which was given a pointer to this
  // database, goes first.
  TZMySqlDatabase database_;
  TZMySqlTransact transact_;
};

// Works with two sessions: database, which the routines under test use, and session_, which
// prepares tables and sees only what database has committed. Comparing the row counts of the two
// shows whether a transaction is still open or has ended.
class MyCatalogQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PointAtTestServer(database);
    ASSERT_TRUE(database.Connect());
    ASSERT_TRUE(database.GetConnected());
  }
  void TearDown() override {
    // A transaction a test left open holds the metadata locks of the tables it read: the
    // session goes first, or the DROP waits for it.
    database.Disconnect();
    // Goes on to the next table even when a drop fails, so one locked table does not leave the
    // others behind. IF EXISTS covers a table the test dropped itself.
    for (const std::string& table : tables_) {
      try {
        session_.Exec("DROP TABLE IF EXISTS " + QuoteMySqlName(table));
      } catch (const std::exception&) {
      }
    }
  }
  // An InnoDB table (id INT) holding the given ids.
  std::string MakeTable(const std::vector<int>& ids) {
    const std::string table = UniqueName("mmc");
    // Noted before the CREATE, so TearDown also removes the table when one of the inserts throws.
    tables_.push_back(table);
    session_.Exec("CREATE TABLE " + QuoteMySqlName(table) + " (id INT) ENGINE=InnoDB");
    for (int id : ids)
      session_.Exec("INSERT INTO " + QuoteMySqlName(table) + " VALUES (" + std::to_string(id) +
                    ")");
    return table;
  }
  std::int64_t CommittedCount(const std::string& table) { return session_.Count(table); }
  // Drops the table from the other session, failing instead of waiting for a lock.
  void DropAtOnce(const std::string& table) {
    // The value is in seconds: after five of them the server gives up waiting for the metadata
    // lock and rejects the DROP with an error.
    session_.Exec("SET SESSION lock_wait_timeout = 5");
    session_.Exec("DROP TABLE " + QuoteMySqlName(table));
  }

  TMyDatabase database;

 private:
  MetaCommonSession session_;
  std::vector<std::string> tables_;
};

// The routine returns the number of rows, with or without a callback, and passes the caller's
// integer unchanged to each call. The rows were inserted as 3, 1, 2, so ORDER BY is what makes the
// expected sequence 1, 2, 3 certain.
TEST_F(MyCatalogQueryTest, ExecForEachRowVisitsEveryRow) {
  const std::string table = MakeTable({3, 1, 2});
  EXPECT_EQ(ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table)), 3);

  std::vector<std::string> seen;
  std::vector<std::int32_t> args;
  const std::int32_t count =
      ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table) + " ORDER BY id", 42,
                     [&](TDataSet& dataset, std::int32_t arg) {
                       seen.push_back(dataset.Fields(0)->AsString());
                       args.push_back(arg);
                     });
  EXPECT_EQ(count, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(args, (std::vector<std::int32_t>{42, 42, 42}));

  bool called = false;
  EXPECT_EQ(ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table) + " WHERE id > 9",
                           0, [&](TDataSet&, std::int32_t) { called = true; }),
            0);
  EXPECT_FALSE(called);
}

TEST_F(MyCatalogQueryTest, ExecForEachRowPassesErrorsOn) {
  const std::string table = MakeTable({1, 2});
  EXPECT_THROW(ExecForEachRow(&database, "SELECT * FROM no_such_table_mmc"), EDatabaseError);
  int calls = 0;
  EXPECT_THROW(ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table), 0,
                              [&](TDataSet&, std::int32_t) {
                                if (++calls == 2) throw std::runtime_error("stop here");
                              }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
  // The session is still usable.
  EXPECT_EQ(ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table)), 2);
}

TEST_F(MyCatalogQueryTest, OpenCatalogQueryLeavesTheQueryOpenEvenWithoutRows) {
  const std::string table = MakeTable({5, 6});
  CatalogQueryRecord rec;
  // The counter may stand anywhere when the test starts, so the query names are checked relative
  // to it: the first open takes before + 1, the second before + 2.
  const std::int32_t before = CatalogQueryCounter();
  // False means no rows, not failure: the query is open at its end and the caller still has to
  // close it.
  EXPECT_FALSE(OpenCatalogQuery(&database,
                                "SELECT id FROM " + QuoteMySqlName(table) + " WHERE id < 0", rec));
  ASSERT_NE(rec.Query, nullptr);
  EXPECT_TRUE(rec.Query->Active());
  EXPECT_TRUE(rec.Query->Eof());
  EXPECT_EQ(CatalogQueryCounter(), before + 1);
  EXPECT_EQ(rec.Query->Name(), "ZMySQL_OpenQuery_" + std::to_string(before + 1));
  CloseCatalogQuery(&database, rec);
  EXPECT_EQ(rec.Query, nullptr);

  EXPECT_TRUE(OpenCatalogQuery(
      &database, "SELECT id FROM " + QuoteMySqlName(table) + " ORDER BY id DESC", rec, true));
  ASSERT_NE(rec.Query, nullptr);
  EXPECT_EQ(rec.Query->Fields(0)->AsString(), "6");
  EXPECT_EQ(rec.Query->RecordCount(), 2);
  EXPECT_EQ(rec.Query->Name(), "ZMySQL_OpenQuery_" + std::to_string(before + 2));
  CloseCatalogQuery(&database, rec);
  EXPECT_EQ(rec.Query, nullptr);
  // A second close finds nothing to do.
  CloseCatalogQuery(&database, rec);
}

TEST_F(MyCatalogQueryTest, OpenCatalogQueryThatFailsKeepsNothing) {
  CatalogQueryRecord rec;
  // The exception leaves rec without a query, so the close after it finds nothing to free and must
  // not throw. A caller can therefore close without asking how the open ended.
  EXPECT_THROW(OpenCatalogQuery(&database, "SELECT * FROM no_such_table_mmc", rec), EDatabaseError);
  EXPECT_EQ(rec.Query, nullptr);
  CloseCatalogQuery(&database, rec);
}

// A transaction the caller already runs is neither joined with BEGIN nor ended with COMMIT:
// a row it inserted can still be rolled back after every routine ran.
TEST_F(MyCatalogQueryTest, ActiveTransactionIsLeftAlone) {
  ASSERT_TRUE(database.Transaction().TransactSafe());
  const std::string table = MakeTable({1});
  database.SetInTransaction(true);
  ASSERT_TRUE(database.InTransaction());
  database.Transaction().ExecSql(
      Utf8ToUtf16("INSERT INTO " + QuoteMySqlName(table) + " VALUES (2)"));
  {
    // The log starts after the caller's transaction has begun and inserted its row, so a BEGIN or
    // COMMIT counted here can only come from the routines.
    StatementLog log;
    EXPECT_EQ(ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table)), 2);
    CatalogQueryRecord rec;
    EXPECT_TRUE(OpenCatalogQuery(&database, "SELECT id FROM " + QuoteMySqlName(table), rec));
    EXPECT_TRUE(rec.WasInTransaction);
    CloseCatalogQuery(&database, rec);
    TMetaCollection collection(MetaItemFactory<TMetaNamedItem>(), nullptr, true);
    RefreshMyCollection(&database, collection, "SELECT id FROM " + QuoteMySqlName(table), false, 0,
                        {}, {});
    EXPECT_EQ(collection.Count(), 2);
    EXPECT_EQ(log.CountOf("COMMIT"), 0);
    EXPECT_EQ(log.CountOf("BEGIN"), 0);
    EXPECT_TRUE(database.InTransaction());
  }
  // Inside the transaction there are two rows, outside still one. After the rollback the inside
  // count falls to one as well; had one of the routines committed, it would have stayed at two.
  EXPECT_EQ(CommittedCount(table), 1);
  database.Transaction().Rollback();
  EXPECT_EQ(ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table)), 1);
  database.SetInTransaction(false);
}

// Without an active transaction the routines start one and commit it, also when the
// statement fails; the open-close pair commits at the close. Nothing they read stays locked.
TEST_F(MyCatalogQueryTest, OwnTransactionIsStartedAndCommitted) {
  const std::string table = MakeTable({1});
  ASSERT_FALSE(database.InTransaction());
  {
    // Each block has a log of its own, so the commits of one routine are not counted with those of
    // the next.
    StatementLog log;
    EXPECT_EQ(ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table)), 1);
    EXPECT_FALSE(database.InTransaction());
    EXPECT_EQ(log.CountOf("COMMIT"), 1);
  }
  {
    StatementLog log;
    CatalogQueryRecord rec;
    EXPECT_TRUE(OpenCatalogQuery(&database, "SELECT id FROM " + QuoteMySqlName(table), rec));
    EXPECT_FALSE(rec.WasInTransaction);
    EXPECT_TRUE(database.InTransaction());
    EXPECT_EQ(log.CountOf("COMMIT"), 0);
    // A row written inside the open query's transaction is committed by the close.
    database.Transaction().ExecSql(
        Utf8ToUtf16("INSERT INTO " + QuoteMySqlName(table) + " VALUES (2)"));
    // Row 2 becomes visible to the other session only with the close: the count is 1 before it and
    // 2 after it.
    EXPECT_EQ(CommittedCount(table), 1);
    CloseCatalogQuery(&database, rec);
    EXPECT_EQ(log.CountOf("COMMIT"), 1);
    EXPECT_EQ(CommittedCount(table), 2);
    EXPECT_FALSE(database.InTransaction());
  }
  {
    StatementLog log;
    TMetaCollection collection(MetaItemFactory<TMetaNamedItem>(), nullptr, true);
    RefreshMyCollection(&database, collection, "SELECT id FROM " + QuoteMySqlName(table), false, 0,
                        {}, {});
    EXPECT_EQ(collection.Count(), 2);
    EXPECT_EQ(log.CountOf("COMMIT"), 1);
  }
  {
    StatementLog log;
    EXPECT_THROW(ExecForEachRow(&database, "SELECT * FROM no_such_table_mmc"), EDatabaseError);
    // The commit is sent although the statement threw; otherwise the failed call would leave its
    // transaction open behind the caller's back.
    EXPECT_EQ(log.CountOf("COMMIT"), 1);
    EXPECT_FALSE(database.InTransaction());
  }
  // Another session may change the table at once (it would wait for a metadata lock held by
  // an uncommitted read).
  EXPECT_NO_THROW(DropAtOnce(table));
}

// The keep-alive check pings inside a transaction: one of its own, started and ended (which
// commits) around the ping, when the caller holds none; the caller's when it holds one; none
// without transactions. A session the server dropped raises nothing and leaves no transaction
// held.
TEST_F(MyCatalogQueryTest, KeepAliveCheckPingsInATransactionOfItsOwn) {
  // The pings the session has sent (counted by the server; the count is read without one).
  auto pings = [&] {
    // KeepAlive is switched off just for the reading and then restored, since a ping sent by the
    // reading itself would add to the number it returns.
    const bool keep_alive = database.KeepAlive;
    database.KeepAlive = false;
    std::string count;
    ExecForEachRow(&database, "SHOW SESSION STATUS LIKE 'Com_admin_commands'", 0,
                   [&](TDataSet& row, std::int32_t) { count = row.Fields(1)->AsString(); });
    database.KeepAlive = keep_alive;
    return std::stoi(count);
  };
  struct Case {
    const char* situation;
    bool caller_holds_one;
    bool use_transactions;
    int commits;  // sent by the check
  };
  const Case cases[] = {
      {"no transaction held", false, true, 1},
      {"the caller's transaction", true, true, 0},
      {"no transactions used", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    // The transaction state is set up before the first count, so pings or commits sent for that
    // are not charged to the check. The pings grow by one in all three cases; a commit is sent
    // just where the check opened the transaction itself.
    database.SetUseTransactions(c.use_transactions);
    if (c.caller_holds_one) database.SetInTransaction(true);
    const int pings_before = pings();
    {
      StatementLog log;
      database.KeepAliveCheck();
      EXPECT_EQ(log.CountOf("COMMIT"), c.commits);
    }
    EXPECT_EQ(pings(), pings_before + 1);
    EXPECT_EQ(database.InTransaction(), c.caller_holds_one);
    if (c.caller_holds_one) database.SetInTransaction(false);
  }
  database.SetUseTransactions(true);

  std::string id;
  ExecForEachRow(&database, "SELECT CONNECTION_ID()", 0,
                 [&](TDataSet& row, std::int32_t) { id = row.Fields(0)->AsString(); });
  test::PlainSession other;
  other.Exec("KILL CONNECTION " + id);
  EXPECT_NO_THROW(database.KeepAliveCheck());
  EXPECT_FALSE(database.InTransaction());
  // Closed here, where an error from the dead connection can be ignored; TearDown calls Disconnect
  // without a catch.
  try {
    database.Disconnect();
  } catch (const std::exception&) {
    // The session is gone already.
  }
}

TEST_F(MyCatalogQueryTest, MissingOrClosedDatabaseSendsNothing) {
  TMyDatabase closed;
  // This database has settings and a name but is never connected. Its name appears in the message,
  // while a null database gives an empty one.
  PointAtTestServer(closed);
  const std::string closed_message =
      "Database '" + GetTestServer().database + "' is not assigned or not opened.";
  const std::string missing_message = "Database '' is not assigned or not opened.";
  TMetaCollection collection(MetaItemFactory<TMetaNamedItem>(), nullptr, true);
  collection.AddItem()->SetName("keep");
  // The cast gives both entries of the list one type; with a bare nullptr the type of the loop's
  // list could not be deduced.
  for (TMyDatabase* db : {&closed, static_cast<TMyDatabase*>(nullptr)}) {
    const std::string& message = db ? closed_message : missing_message;
    StatementLog log;
    bool called = false;
    auto expect_message = [&](const std::function<void()>& call) {
      try {
        call();
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), message);
      }
    };
    expect_message([&] {
      ExecForEachRow(db, "SELECT 1", 0, [&](TDataSet&, std::int32_t) { called = true; });
    });
    CatalogQueryRecord rec;
    expect_message([&] { OpenCatalogQuery(db, "SELECT 1", rec); });
    EXPECT_EQ(rec.Query, nullptr);
    // rec holds no query at this point, yet the close still reports the database. On a connected
    // database the same call passes quietly.
    expect_message([&] { CloseCatalogQuery(db, rec); });
    expect_message([&] {
      RefreshMyCollection(db, collection, "SELECT 1", false, 0, {},
                          [&](TMetaNamedItem&, TDataSet&) { called = true; });
    });
    EXPECT_FALSE(called);
    EXPECT_TRUE(log.statements.empty());
    ASSERT_EQ(collection.Count(), 1);
    EXPECT_EQ(collection.GetItem(0)->Name(), "keep");
  }
  EXPECT_FALSE(closed.GetConnected());
}

// ---------------------------------------------------------------------------------------------
// Collection refresh

class MyRefreshTest : public MyCatalogQueryTest {
 protected:
  // The factory makes TMetaObject items here, which is what permits the cast to TMetaObject where
  // a test marks an item as refreshed.
  MyRefreshTest() : collection(MetaItemFactory<TMetaObject>(), nullptr, true) {}

  void Fill(const std::vector<std::string>& names) {
    for (const std::string& name : names) collection.AddItem()->SetName(name);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < collection.Count(); ++i) names.push_back(collection.GetItem(i)->Name());
    return names;
  }
  // A statement whose rows are (name, value) in the given order.
  static std::string Rows(const std::vector<std::string>& names) {
    // For C and A this gives SELECT 'C' AS n, 1 AS v UNION ALL SELECT 'A' AS n, 2 AS v. The number
    // tells two rows with the same name apart. Names go in unescaped, so they must not hold a
    // quote, and an empty list gives an empty text instead of a statement.
    std::string sql;
    int n = 0;
    for (const std::string& name : names) {
      if (!sql.empty()) sql += " UNION ALL ";
      sql += "SELECT '" + name + "' AS n, " + std::to_string(++n) + " AS v";
    }
    return sql;
  }
  void Refresh(const std::vector<std::string>& rows, const TRowFilter& filter = {},
               bool only_unrefreshed = false) {
    // The fill callback writes down name and value, so filled shows which items were given data
    // and in what order. It grows over repeated calls until a test clears it.
    RefreshMyCollection(&database, collection, Rows(rows), only_unrefreshed, 0, filter,
                        [this](TMetaNamedItem& item, TDataSet& dataset) {
                          filled.push_back(item.Name() + "=" + dataset.Fields(1)->AsString());
                        });
  }

  TMetaCollection collection;
  std::vector<std::string> filled;
};

// The list A, B, C meets the rows C, A. Both rows are placed first, which leaves three items with
// B left over; the closing event therefore sees 3, and B is deleted afterwards, leaving C, A.
TEST_F(MyRefreshTest, FollowsTheRowOrder) {
  Fill({"A", "B", "C"});
  TMetaNamedItem* a = collection.GetItem(0);
  std::vector<std::string> events;
  collection.OnListCount = [&](TObject* sender, int count) {
    EXPECT_EQ(sender, &collection);
    events.push_back("count " + std::to_string(count));
  };
  collection.OnItemRefreshed = [&](TMetaNamedItem* item, int rec_no, bool& stop) {
    EXPECT_FALSE(stop);
    events.push_back(item->Name() + " " + std::to_string(rec_no));
  };
  collection.OnListRefreshed = [&](TObject* sender) {
    EXPECT_EQ(sender, &collection);
    // Called before the items left over are deleted.
    events.push_back("done " + std::to_string(collection.Count()));
  };
  Refresh({"C", "A"});
  EXPECT_EQ(Names(), (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(collection.GetItem(1), a);  // A stands where the rows put it: same instance
  EXPECT_EQ(filled, (std::vector<std::string>{"C=1", "A=2"}));
  EXPECT_EQ(events, (std::vector<std::string>{"count 2", "C 1", "A 2", "done 3"}));
  EXPECT_FALSE(collection.Stopped());
}

TEST_F(MyRefreshTest, InsertsMovesAndDeletes) {
  struct Case {
    std::vector<std::string> before;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {{}, {"X", "Y"}},
      {{"A", "B", "C"}, {"A", "B", "C"}},
      {{"A", "B", "C"}, {"C", "B", "A"}},
      {{"A", "B", "C"}, {"D", "B", "E"}},
      {{"A", "B", "C"}, {"A"}},
      {{"A"}, {"B", "A", "C"}},
      // A name twice in the rows gives two items; nothing stale is kept.
      {{"A", "B", "C"}, {"A", "A"}},
  };
  for (const Case& c : cases) {
    // Starts each case from nothing: items of the last case would otherwise be matched against the
    // new rows, and filled would keep its old entries.
    collection.Clear();
    filled.clear();
    Fill(c.before);
    Refresh(c.rows);
    EXPECT_EQ(Names(), c.rows) << ::testing::PrintToString(c.before) << " -> "
                               << ::testing::PrintToString(c.rows);
    EXPECT_EQ(filled.size(), c.rows.size());
  }
}

TEST_F(MyRefreshTest, RowFilterRejectingEveryRowEmptiesTheCollection) {
  Fill({"A", "B"});
  int asked = 0;
  // The filter sees all three rows, but a rejected row is not filled and does not save an existing
  // item of that name, so A and B are deleted.
  Refresh({"A", "B", "C"}, [&](TMyDatabase& db, TDataSet&) {
    EXPECT_EQ(&db, &database);
    ++asked;
    return false;
  });
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(collection.Count(), 0);
  EXPECT_TRUE(filled.empty());

  Refresh({"A", "B", "C"},
          [](TMyDatabase&, TDataSet& dataset) { return dataset.Fields(0)->AsString() != "B"; });
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(MyRefreshTest, StopFlagEndsTheRefresh) {
  Fill({"A", "B", "C", "D"});
  // Record numbers count from 1. At row 2 the fill has already run for B, so B stays and is in
  // filled; the row for C is never reached, and C is deleted along with D.
  collection.OnItemRefreshed = [](TMetaNamedItem*, int rec_no, bool& stop) { stop = rec_no == 2; };
  Refresh({"A", "B", "C"});
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(collection.Stopped());
  EXPECT_EQ(filled, (std::vector<std::string>{"A=1", "B=2"}));
}

TEST_F(MyRefreshTest, OnlyUnrefreshedFillsNewItemsOfACachedDatabase) {
  Fill({"A", "B"});
  // A is marked as having its data. Without caching, the restricted refresh fills nothing, though
  // it still adds C to the list. With caching it fills the items not marked: B and the C added
  // before, but not A.
  static_cast<TMetaObject*>(collection.GetItem(0))->SetRefreshed(true);

  database.SetCached(false);
  Refresh({"A", "B", "C"}, {}, true);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(filled.empty());

  database.SetCached(true);
  Refresh({"A", "B", "C"}, {}, true);
  EXPECT_EQ(filled, (std::vector<std::string>{"B=2", "C=3"}));
}

// D is inserted and filled, then the fill of A throws. The items left over are not deleted after
// that, so the collection stands as D, A, B, C.
TEST_F(MyRefreshTest, FailureKeepsWhatWasFilled) {
  Fill({"A", "B", "C"});
  int calls = 0;
  EXPECT_THROW(RefreshMyCollection(&database, collection, Rows({"D", "A", "B"}), false, 0, {},
                                   [&](TMetaNamedItem&, TDataSet&) {
                                     if (++calls == 2) throw std::runtime_error("fill failed");
                                   }),
               std::runtime_error);
  EXPECT_EQ(Names(), (std::vector<std::string>{"D", "A", "B", "C"}));

  // With 7 where the other calls pass 0, the refresh raises an exception and all four items stay,
  // although the single row A would otherwise have removed three of them.
  EXPECT_THROW(RefreshMyCollection(&database, collection, Rows({"A"}), false, 7, {}, {}),
               Exception);
  EXPECT_EQ(collection.Count(), 4);
}

// ---------------------------------------------------------------------------------------------
// Host variants

TEST(MyHostCatalogQueryOnServer, OpensAndClosesOnTheHostSession) {
  const test::TestServer& server = GetTestServer();
  TMyHost host;
  host.SetHost(server.host);
  host.SetPort(std::to_string(server.port));
  host.SetLogin(server.user);
  host.SetPassword(server.password);
  ASSERT_TRUE(host.Connect());

  // The host routines draw on the same counter and name prefix as those for a database.
  const std::int32_t before = CatalogQueryCounter();
  CatalogQueryRecord rec;
  EXPECT_TRUE(OpenHostCatalogQuery(&host, "SELECT 'a' UNION ALL SELECT 'b'", rec));
  ASSERT_NE(rec.Query, nullptr);
  EXPECT_EQ(rec.Query->Name(), "ZMySQL_OpenQuery_" + std::to_string(before + 1));
  EXPECT_EQ(rec.Query->Fields(0)->AsString(), "a");
  EXPECT_EQ(rec.Query->RecordCount(), 2);
  CloseHostCatalogQuery(&host, rec);
  EXPECT_EQ(rec.Query, nullptr);

  EXPECT_FALSE(OpenHostCatalogQuery(&host, "SELECT 1 FROM DUAL WHERE 1 = 0", rec, true));
  ASSERT_NE(rec.Query, nullptr);
  EXPECT_EQ(CatalogQueryCounter(), before + 2);
  CloseHostCatalogQuery(&host, rec);
  EXPECT_EQ(rec.Query, nullptr);

  EXPECT_THROW(OpenHostCatalogQuery(&host, "SELECT * FROM no_such_db_mmc.t", rec), EDatabaseError);
  EXPECT_EQ(rec.Query, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Literals for the session

// A text made a literal for the database's session reads back as that text, whatever it
// holds and whether the session takes backslash escapes or not: a text that merely looks
// quoted is quoted like any other.
TEST_F(MyCatalogQueryTest, QuotedTextsReadBackAsThemselves) {
  // The single backslash is the hard case: with escapes on, it must be doubled or it would swallow
  // the closing quote; with NO_BACKSLASH_ESCAPES a doubled one would read back as two.
  const std::string texts[] = {"plain", "it's", "'already quoted'", "''", "'", "",
                               "a\\b", "x' OR '1'='1", "\"double\"", "Zo\xC3\xAB \\'", "\\"};
  for (const char* mode : {"", "NO_BACKSLASH_ESCAPES"}) {
    SCOPED_TRACE(std::string("sql_mode ") + mode);
    // An empty mode leaves backslash escapes on. The statement goes through database because the
    // mode belongs to the session, and MyQuoteIfNeeded is handed that same database to build the
    // literal for it.
    database.ExecSQL(std::string("SET SESSION sql_mode = '") + mode + "'");
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      std::string read;
      const std::int32_t rows =
          ExecForEachRow(&database, "SELECT " + MyQuoteIfNeeded(text, &database), 0,
                         [&](TDataSet& row, std::int32_t) { read = row.Fields(0)->AsString(); });
      // For the empty text, read would be right even if the callback never ran; the row count
      // rules that out.
      EXPECT_EQ(rows, 1);
      EXPECT_EQ(read, text);
    }
  }
}

}  // namespace
}  // namespace dv
