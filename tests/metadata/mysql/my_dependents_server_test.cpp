// The search for the items that use an object (a routine's or a view's dependents) when some
// item's text cannot be read: the items written in MariaDB's Oracle mode, whose texts the
// MySQL parser does not read. The answer is then not known, and says which items it could not
// read; the items it could read are still found.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_dependencies.h"
#include "metadata/mysql/my_routines.h"
#include "metadata/mysql/my_views.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_dep_records.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::Dep;
using test::DepList;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

// Readable users of f0 and v0 (a view, a procedure and a trigger each), and one procedure and
// one trigger written in the Oracle mode that use both.
const char* const kMyDependentsObjects[] = {
    "CREATE TABLE t1 (a INT, b INT)",
    "CREATE TABLE t2 (a INT, b INT)",
    "CREATE FUNCTION f0(x INT) RETURNS INT RETURN x + 1",
    "CREATE VIEW v0 AS SELECT a FROM t1",
    "CREATE VIEW vf AS SELECT f0(a) AS fa FROM t1",
    "CREATE VIEW vv AS SELECT a FROM v0",
    "CREATE PROCEDURE pf() SELECT f0(1)",
    "CREATE PROCEDURE pv() SELECT a FROM v0",
    "CREATE TRIGGER trf BEFORE INSERT ON t1 FOR EACH ROW SET NEW.b = f0(NEW.a)",
    "SET SESSION sql_mode = 'ORACLE'",
    "CREATE PROCEDURE po AS BEGIN SELECT f0(a) FROM v0; END",
    "CREATE TRIGGER tro BEFORE INSERT ON t2 FOR EACH ROW BEGIN :NEW.b := f0(:NEW.a); END",
    "SET SESSION sql_mode = DEFAULT",
};

class UnreadDependents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_name_ = test::CreateSuiteDatabase("dependents", kMyDependentsObjects);
  }
  static void TearDownTestSuite() { test::DropSuiteDatabase(db_name_); }

  void SetUp() override {
    ConfigureMyDatabase(db_, MyTransport::kDirect, *db_name_);
    ASSERT_TRUE(db_.Connect());
    db_.Refresh();
    db_.Views().Refresh();
  }

  static std::string* db_name_;
  TMyDatabase db_;
};

std::string* UnreadDependents::db_name_ = nullptr;

TEST_F(UnreadDependents, AnUnreadableUserMakesTheAnswerUnknownAndIsNamed) {
  struct Case {
    const char* object;
    std::multiset<Dep> dependents;         // the users whose texts were read
    std::vector<TMyUnreadObject> unread;  // the users whose texts were not
  };
  const std::string db = *db_name_;
  const Case cases[] = {
      {"function f0",
       {{"vf", db, mokView}, {"pf", db, mokProcedure}, {"trf", db, mokTrigger}},
       {{mokProcedure, "po", db, ""}, {mokTrigger, "tro", db, "t2"}}},
      {"view v0", {{"vv", db, mokView}, {"pv", db, mokProcedure}}, {{mokProcedure, "po", db, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    const std::string name = std::string(c.object).substr(std::string(c.object).find(' ') + 1);
    TMyMetaItem* item = name == "f0" ? static_cast<TMyMetaItem*>(db_.Functions().FindByName(name))
                                     : db_.Views().FindByName(name);
    ASSERT_NE(item, nullptr);
    DepList dependents;
    item->GetDependencies(dependents.get(), nullptr, false);
    EXPECT_EQ(dependents.Set(), c.dependents);
    EXPECT_FALSE(item->DependentsKnown());
    EXPECT_EQ(item->UnreadDependents(), c.unread);
    // What the item itself uses is read all the same.
    EXPECT_TRUE(item->DependenciesKnown());
  }

  // Without the unreadable items the answer is known again.
  PlainSession session;
  session.Exec("USE " + QuoteMySqlName(*db_name_));
  session.Exec("DROP PROCEDURE po");
  session.Exec("DROP TRIGGER tro");
  db_.Refresh();
  TMyMetaItem* f0 = db_.Functions().FindByName("f0");
  ASSERT_NE(f0, nullptr);
  DepList again;
  f0->GetDependencies(again.get(), nullptr, true);
  EXPECT_TRUE(f0->DependentsKnown());
  EXPECT_EQ(f0->UnreadDependents(), std::vector<TMyUnreadObject>{});
  EXPECT_EQ(again.Set(), cases[0].dependents);
}

}  // namespace
}  // namespace dv
