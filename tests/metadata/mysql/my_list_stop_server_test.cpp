// A catalogue list whose read the OnItemRefreshed event stopped counts as not read; the next
// read that runs to its end makes it count as read again, for every list read row by row
// (views, routines, events, a table's triggers).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_table.h"
#include "metadata/mysql/my_triggers.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

// Builds a schema through a plain session and reads it back through database_; the unique name
// keeps it apart from other schemas on the server.
class ListStopAnyList : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = UniqueName("liststop");
    session_.Exec("CREATE DATABASE " + QuoteMySqlName(name_));
    session_.Exec("USE " + QuoteMySqlName(name_));
    // Each kind of object exists twice, so a read stopped after its first item is short by one.
    // The table comes first because the views and triggers refer to it, and the events are
    // disabled so the scheduler does not run them.
    for (const char* statement : {
             "CREATE TABLE t (id INT PRIMARY KEY, n INT)",
             "CREATE VIEW v1 AS SELECT id FROM t",
             "CREATE VIEW v2 AS SELECT n FROM t",
             "CREATE PROCEDURE p1() SELECT 1",
             "CREATE PROCEDURE p2() SELECT 2",
             "CREATE FUNCTION f1() RETURNS INT RETURN 1",
             "CREATE FUNCTION f2() RETURNS INT RETURN 2",
             "CREATE EVENT e1 ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 1",
             "CREATE EVENT e2 ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 2",
             "CREATE TRIGGER tr1 BEFORE INSERT ON t FOR EACH ROW SET NEW.n = 1",
             "CREATE TRIGGER tr2 BEFORE UPDATE ON t FOR EACH ROW SET NEW.n = 2",
         })
      session_.Exec(statement);
    ConfigureMyDatabase(database_, MyTransport::kDirect, name_);
    ASSERT_TRUE(database_.Connect());
    // The table list has to be filled before the test can find t by name and reach its triggers.
    database_.MyTables().RefreshFull();
  }
  void TearDown() override {
    database_.Disconnect();
    session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(name_));
  }

  PlainSession session_;
  std::string name_;
  TMyDatabase database_;
};

TEST_F(ListStopAnyList, AReadToItsEndCountsAsReadAfterAStoppedOne) {
  TMyTable* table = database_.MyTables().FindByName("t");
  ASSERT_NE(table, nullptr);
  struct Case {
    const char* name;
    // Returns a reference; the lambdas below spell out their return type, since a deduced one
    // would be a value and not the collection itself.
    std::function<TMetaCollection&()> list;
  };
  const std::vector<Case> cases = {
      {"views", [&]() -> TMetaCollection& { return database_.Views(); }},
      {"procedures", [&]() -> TMetaCollection& { return database_.Procedures(); }},
      {"functions", [&]() -> TMetaCollection& { return database_.Functions(); }},
      {"events", [&]() -> TMetaCollection& { return database_.Events(); }},
      {"triggers of a table", [&]() -> TMetaCollection& { return table->Triggers(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMetaCollection& list = c.list();
    // The event comes when its item is already in the list, so the item that sets stop stays: one
    // of two is left.
    list.OnItemRefreshed = [](TMetaNamedItem*, int, bool& stop) { stop = true; };
    list.Refresh();
    EXPECT_TRUE(list.Stopped());
    EXPECT_FALSE(list.IsRefreshValid());
    EXPECT_EQ(list.Count(), 1);

    // The same list object is read again without the handler, so the stopped state of the last
    // read has to be reset by Refresh itself.
    list.OnItemRefreshed = nullptr;
    list.Refresh();
    EXPECT_FALSE(list.Stopped());
    EXPECT_TRUE(list.IsRefreshValid());
    EXPECT_TRUE(list.IsListRefreshed());
    EXPECT_EQ(list.Count(), 2);
  }
}

}  // namespace
}  // namespace dv
