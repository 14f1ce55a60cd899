// Views of MySQL databases on the private server: the list read from the server, the round
// trip of their statements into another database, views the account may not read, and
// dependencies.
#include "metadata/mysql/my_views.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_dependencies.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_dep_records.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::GetTestServer;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

using test::Dep;
using test::DepList;


// A view as read from the server: name and server text, nothing logged.
TMyView* AddReadView(TMyDatabase& database, const std::string& name, const std::string& text) {
  // The name goes in before the texts, because SetName on a view that already has a text rewrites
  // the name inside it. The server-less test below relies on the two differing: the view is called
  // "t1" while its text says "CREATE VIEW x".
  TMyView* view = database.Views().AddItem();
  view->SetName(name);
  view->SetCreateDefinition(text);
  view->SetViewText(text);
  // Setting the texts logs changes, so the log is emptied last; otherwise the view would count as
  // edited by the user.
  view->ClearChanges(false);
  return view;
}

// ---- the server -------------------------------------------------------------------------------

// The fixture views, in an order that creates each after what it uses.
struct ViewFixture {
  // The plain name, as FindByName takes it: "v over`vj" here is written `v over``vj` in the
  // statement.
  std::string name;
  std::string statement;
};

const std::vector<ViewFixture>& Fixtures() {
  // Built on the first call and kept, so the returned reference stays valid for the whole run. The
  // order matters twice, when the source is filled and when the target is rebuilt: "v over`vj"
  // selects from vj, and the server refuses a view over something that does not exist yet.
  static const std::vector<ViewFixture> fixtures = {
      {"vj",
       "CREATE VIEW vj (k, who, total) AS SELECT a.id, a.name, b.amount FROM t1 a JOIN t2 b ON "
       "b.t1_id = a.id WHERE a.n > 0 WITH CASCADED CHECK OPTION"},
      {"v over`vj", "CREATE VIEW `v over``vj` AS SELECT k, who FROM vj WHERE total > 10"},
      {"vm",
       "CREATE ALGORITHM=MERGE SQL SECURITY INVOKER VIEW vm AS SELECT id, name FROM t1 WHERE n "
       "< 5 WITH LOCAL CHECK OPTION"},
      {"vü ñ",
       "CREATE VIEW `vü ñ` AS SELECT id, 'Grüße – 日本 😀' AS `größe`, CONCAT(name, '€') AS `n€` "
       "FROM t1 WHERE name <> 'Ä'"},
  };
  return fixtures;
}

// The names carry no database, so the same two statements fill whichever database is current: the
// source in SetUpTestSuite, the target in the re-creation test.
const char* const kBaseTables[] = {
    "CREATE TABLE t1 (id INT PRIMARY KEY, name VARCHAR(20), n INT)",
    "CREATE TABLE t2 (id INT PRIMARY KEY, t1_id INT, amount DECIMAL(10,2))",
};

// A source database with the base tables, the fixture views and a view left invalid by a
// dropped table; a target database to re-create them in.
class ServerViews : public ::testing::Test {
 protected:
  // Runs once for the suite. The tests share both databases on the server, so whatever one of them
  // creates there is still present for the next.
  static void SetUpTestSuite() {
    source_ = new std::string(UniqueName("vw_src"));
    target_ = new std::string(UniqueName("vw_dst"));
    PlainSession session;
    for (const std::string* name : {source_, target_})
      session.Exec("CREATE DATABASE " + QuoteMySqlName(*name) + " CHARACTER SET utf8mb4");
    // USE lasts as long as this session, and the unqualified statements that follow depend on it
    // to land in the source.
    session.Exec("USE " + QuoteMySqlName(*source_));
    for (const char* statement : kBaseTables) session.Exec(statement);
    for (const ViewFixture& fixture : Fixtures()) session.Exec(fixture.statement);
    session.Exec("CREATE TABLE gone (a INT)");
    // The table has to exist at this moment for CREATE VIEW to succeed. MySQL lets it be dropped
    // afterwards and keeps the view, whose references then lead nowhere.
    session.Exec("CREATE VIEW vbroken AS SELECT a FROM gone");
    session.Exec("DROP TABLE gone");
  }

  static void TearDownTestSuite() {
    // Null when the setup did not get as far as choosing names; there is nothing to drop then.
    if (!source_) return;
    PlainSession session;
    // IF EXISTS covers a setup that stopped before it had created both databases.
    for (const std::string* name : {source_, target_})
      session.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(*name));
    delete source_;
    delete target_;
    source_ = target_ = nullptr;
  }

  // Each test gets a new db_, so edits made to views in memory do not reach other tests. A failed
  // assertion here makes GoogleTest skip the test body. No metadata is loaded yet; the tests
  // choose what to refresh.
  void SetUp() override {
    ConfigureMyDatabase(db_, MyTransport::kDirect, *source_);
    ASSERT_TRUE(db_.Connect());
  }

  // The CREATE statement SHOW CREATE VIEW gives in the database.
  static std::string ShowCreate(TMyDatabase& database, const std::string& view) {
    // Asks the server directly and leaves the view list alone, which makes the result an
    // independent value to compare with. It runs with the rights of the given connection and
    // throws EDatabaseError when the view is missing.
    auto query = database.CreateMyQuery("SHOW CREATE VIEW " + QuoteMySqlName(view));
    query->Open();
    // Column 0 of the result is the view's name, column 1 its statement.
    return query->Fields(1)->AsString();
  }

  static std::vector<std::string> FieldNames(const TMyView& view) {
    // A vector keeps the column order, so the comparisons check order as well as names.
    std::vector<std::string> names;
    for (int i = 0; i < view.Fields().Count(); ++i)
      names.push_back(view.Fields().GetItem(i)->GetName());
    return names;
  }

  // Allocated in SetUpTestSuite and deleted in TearDownTestSuite; the tests just read them.
  static std::string* source_;
  static std::string* target_;
  TMyDatabase db_;
};

std::string* ServerViews::source_ = nullptr;
std::string* ServerViews::target_ = nullptr;

TEST_F(ServerViews, TheListReadsEveryViewWithItsServerTextAndColumns) {
  TMyViews& views = db_.Views();
  views.Refresh();
  // A set makes the comparison independent of the order in which the server lists the views.
  std::set<std::string> names;
  for (int i = 0; i < views.Count(); ++i) names.insert(views.GetItem(i)->GetName());
  EXPECT_EQ(names, (std::set<std::string>{"vj", "v over`vj", "vm", "vü ñ", "vbroken"}));
  for (const ViewFixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    TMyView* view = views.FindByName(fixture.name);
    ASSERT_NE(view, nullptr);
    const std::string server_text = ShowCreate(db_, fixture.name);
    // Directly after a read both texts equal the server's and nothing is logged; later edits are
    // told apart from this state.
    EXPECT_EQ(view->ViewText(), server_text);
    EXPECT_EQ(view->CreateDefinition(), server_text);
    EXPECT_FALSE(view->GetModified());
  }
  // The names come from the view's own column list, (k, who, total), not from the selected a.id,
  // a.name and b.amount.
  EXPECT_EQ(FieldNames(*views.FindByName("vj")), (std::vector<std::string>{"k", "who", "total"}));
  EXPECT_EQ(FieldNames(*views.FindByName("vü ñ")), (std::vector<std::string>{"id", "größe", "n€"}));
  EXPECT_NE(views.FindByName("vj")->ViewText().find("WITH CASCADED CHECK OPTION"),
            std::string::npos);

  // A view over a dropped table keeps its text; its columns cannot be read.
  TMyView* broken = views.FindByName("vbroken");
  // Getting this far shows that one invalid view does not stop the refresh of the list.
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->ViewText(), ShowCreate(db_, "vbroken"));
  EXPECT_EQ(broken->Fields().Count(), 0);
  // Its own refresh reports the server's error.
  try {
    broken->Refresh();
    // Reached when Refresh did not throw. ADD_FAILURE records the failure and goes on, so the test
    // cannot pass silently.
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    // MySQL's code for a view that refers to invalid tables, columns or functions.
    EXPECT_EQ(e.ErrorCode(), 1356);
  }

  // The names alone.
  TMyDatabase names_db;
  // A second database object starts with an empty list, so no text read above can hide what
  // RefreshFull leaves out.
  ConfigureMyDatabase(names_db, MyTransport::kDirect, *source_);
  ASSERT_TRUE(names_db.Connect());
  names_db.Views().RefreshFull();
  // Four fixture views and vbroken.
  EXPECT_EQ(names_db.Views().Count(), 5);
  EXPECT_EQ(names_db.Views().FindByName("vj")->ViewText(), "");
}

TEST_F(ServerViews, TheDatabaseRefreshReadsItsViews) {
  db_.Refresh();
  ASSERT_EQ(db_.Views().Count(), 5);
  TMyView* view = db_.Views().FindByName("vü ñ");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->ViewText(), ShowCreate(db_, "vü ñ"));
  EXPECT_EQ(view->Fields().Count(), 3);
  // The tables are no views.
  EXPECT_EQ(db_.Views().FindByName("t1"), nullptr);
}

TEST_F(ServerViews, TheCreateTextsRecreateTheSameViewsInAnotherDatabase) {
  db_.Views().Refresh();
  TMyDatabase target;
  ConfigureMyDatabase(target, MyTransport::kDirect, *target_);
  ASSERT_TRUE(target.Connect());
  // The views select from these tables, so they must be there before the first script runs.
  for (const char* statement : kBaseTables) target.ExecSQL(statement);
  for (const ViewFixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    TMyView* view = db_.Views().FindByName(fixture.name);
    ASSERT_NE(view, nullptr);
    const std::string script = view->GetCreateSQL();
    // A leftover source name would make the script write a view that reads the source database, or
    // create it there.
    EXPECT_EQ(script.find(*source_), std::string::npos) << script;
    target.ExecScript(script);
    // Same definer, algorithm, security, column names, check option and characters.
    EXPECT_EQ(ShowCreate(target, fixture.name), ShowCreate(db_, fixture.name));
  }

  // A definition replaced with CREATE OR REPLACE, and a rename, keep all of it as well.
  target.Views().Refresh();
  // The list was read from the server just now, so the views have no edits; GetModifySQL still has
  // to give a full statement, and running it must change nothing.
  for (const char* name : {"vm", "vj", "vü ñ"}) {
    SCOPED_TRACE(name);
    TMyView* view = target.Views().FindByName(name);
    ASSERT_NE(view, nullptr);
    target.ExecScript(view->GetModifySQL());
    EXPECT_EQ(ShowCreate(target, name), ShowCreate(db_, name));
  }
  TMyView* vm = target.Views().FindByName("vm");
  // The new name has a blank, a letter outside ASCII and a backtick, so it works only if it is
  // quoted and the backtick doubled.
  vm->SetName("vm ä`2");
  target.ExecScript(vm->GetApplySQL());
  std::string expected = ShowCreate(db_, "vm");
  // The 9 is the length of "VIEW `vm`": five characters with the blank, then four for the quoted
  // name. The rest of the statement must be the same as the source's.
  expected.replace(expected.find("VIEW `vm`"), 9, "VIEW `vm ä``2`");
  EXPECT_EQ(ShowCreate(target, "vm ä`2"), expected);
  EXPECT_THROW(ShowCreate(target, "vm"), EDatabaseError);
}

TEST_F(ServerViews, AViewTheAccountMayNotReadIsListedWithoutItsText) {
  const test::TestServer& server = GetTestServer();
  const std::string user = UniqueName("vwlim");
  const std::string account = db_.SqlLiteral(user) + "@" + db_.SqlLiteral(server.host);
  PlainSession session;
  session.Exec("CREATE USER " + account + " IDENTIFIED BY 'pw'");
  // SELECT lets the account see the views and their columns; SHOW CREATE VIEW needs the SHOW VIEW
  // right too, which is not granted.
  session.Exec("GRANT SELECT ON " + QuoteMySqlName(*source_) + ".* TO " + account);
  struct DropUser {
    PlainSession& session;
    std::string account;
    // Runs when an ASSERT leaves the test early as well. The guard is declared after session and
    // before limited, so limited is gone and session still open when the user is dropped.
    ~DropUser() { session.Exec("DROP USER " + account); }
  } drop{session, account};

  TMyDatabase limited;
  ConfigureMyDatabase(limited, MyTransport::kDirect, *source_);
  limited.SetLogin(user);
  limited.SetPassword("pw");
  ASSERT_TRUE(limited.Connect());
  limited.Views().Refresh();
  EXPECT_EQ(limited.Views().Count(), 5);
  TMyView* vj = limited.Views().FindByName("vj");
  ASSERT_NE(vj, nullptr);
  EXPECT_EQ(vj->ViewText(), "");
  // Without a text there is no statement at all, not a partial one that a script might run.
  EXPECT_EQ(vj->GetCreateSQL(), "");
  // The columns it may select are there.
  EXPECT_EQ(FieldNames(*vj), (std::vector<std::string>{"k", "who", "total"}));
  // A refresh of that one view says why.
  try {
    // The list refresh above passed over the denied right; refreshing the single view lets the
    // error through.
    vj->Refresh();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), 1142);
  }
  // Its dependencies are looked for without failing.
  DepList used, dependent;
  // The dependents come first, the used objects second. With an empty text there is nothing to
  // scan for used objects.
  vj->GetDependencies(dependent.get(), used.get(), false);
  EXPECT_TRUE(used.Records().empty());
}

TEST_F(ServerViews, AViewTheServerDoesNotHoldFailsAndKeepsItsText) {
  // One name is unknown to the server, the other belongs to a base table; both must end in the
  // same exception.
  for (const char* name : {"no such view", "t1"}) {
    SCOPED_TRACE(name);
    TMyView* view = AddReadView(db_, name, "CREATE VIEW x AS select 1");
    EXPECT_THROW(view->Refresh(), EMySQLMetaRefreshFail);
    EXPECT_EQ(view->ViewText(), "CREATE VIEW x AS select 1");
  }
}

TEST_F(ServerViews, DependenciesNameTheObjectsUsedAndTheUsers) {
  // The used names are expected with their kind, mokTable, so the tables are loaded along with the
  // views.
  db_.Tables().Refresh();
  db_.Views().Refresh();
  DepList used, dependent;
  TMyView* vj = db_.Views().FindByName("vj");
  ASSERT_NE(vj, nullptr);
  vj->GetDependencies(dependent.get(), used.get(), false);
  // A multiset ignores order but counts repeats: t1 and t2 must come once each, by their own names
  // and not as the aliases a and b.
  EXPECT_EQ(used.Set(),
            (std::multiset<Dep>{{"t1", *source_, mokTable}, {"t2", *source_, mokTable}}));
  EXPECT_EQ(dependent.Set(), (std::multiset<Dep>{{"v over`vj", *source_, mokView}}));

  DepList over_used, over_dependent;
  TMyView* over = db_.Views().FindByName("v over`vj");
  over->GetDependencies(over_dependent.get(), over_used.get(), false);
  // Just one level is reported: vj is named, the tables t1 and t2 beneath it are not.
  EXPECT_EQ(over_used.Records(), (std::vector<Dep>{{"vj", *source_, mokView}}));
  EXPECT_TRUE(over_dependent.Records().empty());

  // An edited view is scanned as edited and keeps its edits.
  TMyView* vm = db_.Views().FindByName("vm");
  // On the server vm still selects from t1. It can turn up as a dependent of vj below only if the
  // text in memory is scanned.
  vm->SetViewText("CREATE VIEW vm AS select * from vj");
  DepList again_used, again_dependent;
  vj->GetDependencies(again_dependent.get(), again_used.get(), false);
  EXPECT_EQ(again_dependent.Set(),
            (std::multiset<Dep>{{"v over`vj", *source_, mokView}, {"vm", *source_, mokView}}));
  EXPECT_EQ(vm->ViewText(), "CREATE VIEW vm AS select * from vj");
}

}  // namespace
}  // namespace dv
