// Views of MySQL databases: their CREATE, CREATE OR REPLACE and DROP texts, the list read from
// the server, the round trip of their statements into another database, views the account may
// not read, and the objects a view uses and that use it.
#include "metadata/my_views.h"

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
#include "metadata/my_database.h"
#include "metadata/my_dependencies.h"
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

using test::TextItem;

// A view as read from the server: name and server text, nothing logged.
TMyView* AddReadView(TMyDatabase& database, const std::string& name, const std::string& text) {
  // The view is created by the collection and reached through a raw pointer here. Definition and
  // view text are set to the same string, which is the state of a view just read; a test that
  // edits it sets ViewText alone afterwards.
  TMyView* view = database.Views().AddItem();
  view->SetName(name);
  view->SetCreateDefinition(text);
  view->SetViewText(text);
  // This has to come last: setting the name and the text counts as a change, so without it
  // GetApplySQL would write a script for a view nobody has edited.
  view->ClearChanges(false);
  return view;
}

// ---- texts ------------------------------------------------------------------------------------

TEST(MyAddOrReplace, InsertsAfterTheFirstCreateKeywordOnly) {
  // Each pair is input and expected text. The inserted piece is " OR REPLACE " with a blank on
  // both sides, and the blank that followed CREATE stays, which is why two blanks stand before
  // VIEW or ALGORITHM. The keyword found keeps its own case, as in "create OR REPLACE". A text
  // with no CREATE, the empty one included, comes back as it was.
  const std::pair<std::string, std::string> cases[] = {
      {"CREATE VIEW v AS select 1", "CREATE OR REPLACE  VIEW v AS select 1"},
      {"create ALGORITHM=MERGE VIEW v AS select 1",
       "create OR REPLACE  ALGORITHM=MERGE VIEW v AS select 1"},
      // Already there, in any case and layout: unchanged.
      {"CREATE OR REPLACE VIEW v AS select 1", "CREATE OR REPLACE VIEW v AS select 1"},
      {"create\r\n  or /* x */ replace view v as select 1",
       "create\r\n  or /* x */ replace view v as select 1"},
      // A CREATE in a comment, a name or a string is no keyword.
      {"/* CREATE */ CREATE VIEW `CREATE` AS select 'CREATE'",
       "/* CREATE */ CREATE OR REPLACE  VIEW `CREATE` AS select 'CREATE'"},
      // Characters outside ASCII before and after the insertion stay whole.
      {"/* Grüße 😀 */ CREATE VIEW `vü` AS select 'ñ€😀' AS `größe`",
       "/* Grüße 😀 */ CREATE OR REPLACE  VIEW `vü` AS select 'ñ€😀' AS `größe`"},
      {"select 1", "select 1"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(MyAddOrReplace(text), expected) << text;
}

TEST(DequoteMyPlainIdentifiers, KeepsTheQuotesANameNeeds) {
  // What counts as plain reaches beyond ASCII: `größe` and `a$1` lose their quotes, since letters
  // such as ö and a $ inside a name need none. A doubled backtick as in `we``ird` has to survive
  // as written, because it stands for one backtick in the name.
  const std::pair<std::string, std::string> cases[] = {
      {"select `t`.`a` AS `a` from `t`", "select t.a AS a from t"},
      {"select `größe`, `a$1` from `x_y`", "select größe, a$1 from x_y"},
      // Blanks, symbols, keywords, a leading digit, an empty name: the quotes stay.
      {"select `my col`, `a-b`, `select`, `1a`, `we``ird` from `t`",
       "select `my col`, `a-b`, `select`, `1a`, `we``ird` from t"},
      // A host "%" of a definer keeps its quotes; strings are no names.
      {"CREATE DEFINER=`root`@`%` VIEW `v` AS select '`a`'",
       "CREATE DEFINER=root@`%` VIEW v AS select '`a`'"},
      {"select 'ñ😀' AS `x`", "select 'ñ😀' AS x"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(DequoteMyPlainIdentifiers(text), expected) << text;
  // Nothing to take off: the text comes back byte for byte (even bytes that are no UTF-8).
  const std::string raw = "select `my col` from t where a = '\xff'";
  // The byte 0xff occurs in no valid UTF-8 text, so a pass that decoded and encoded the string
  // again would alter it and fail here.
  EXPECT_EQ(DequoteMyPlainIdentifiers(raw), raw);
}

TEST(IsMyUnreadableViewError, RightsAndInvalidViewsOnly) {
  // Two of these codes are met again in the server tests: 1142 when an account without the right
  // refreshes a view, and 1356 when a view's table has been dropped.
  for (int code : {1044, 1142, 1143, 1227, 1345, 1356, 1449})
    EXPECT_TRUE(IsMyUnreadableViewError(code)) << code;
  // Other codes, 0 among them, must give false, or an unrelated failure would be taken for a view
  // that merely cannot be read.
  for (int code : {0, 1064, 1146, 1347, 2013}) EXPECT_FALSE(IsMyUnreadableViewError(code)) << code;
}

// The tests on this fixture work without a server: db_ is never connected, so its name, version
// and operating system are set by hand and its views are added through AddReadView. GoogleTest
// builds a new fixture object for each test, so no views carry over from one test to the next.
class ViewTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.SetName("Shop");
    db_.ServerVersion = 101100;
    db_.ServerOS = msoLinux;
  }

  TMyDatabase db_;
};

TEST_F(ViewTexts, TheServersTextWithCrLfAndOneSemicolon) {
  const std::string head =
      "CREATE ALGORITHM=MERGE DEFINER=`u`@`%` SQL SECURITY INVOKER VIEW `Shop`.`v` AS ";
  // The same statement opening with `Shop`. gone from the view's name. The first case below also
  // selects from `Shop`.`t` and expects that qualifier to stay.
  const std::string unqualified =
      "CREATE ALGORITHM=MERGE DEFINER=`u`@`%` SQL SECURITY INVOKER VIEW `v` AS ";
  // In the second case the semicolon and the CR LF inside 'x;\r\n' belong to a string and must
  // come out unchanged: the CR LF may not turn into CR CR LF. The semicolon and line feed at the
  // very end are taken off before the single closing semicolon is added.
  const std::pair<std::string, std::string> cases[] = {
      // On one line: laid out, the database's qualifier taken off the view's name only.
      {head + "select `t`.`a` AS `a`,'ä😀' AS `b` from `Shop`.`t` WITH CASCADED CHECK OPTION",
       unqualified + "\r\n  select \r\n    `t`.`a` AS `a`,\r\n    'ä😀' AS `b` \r\n  from \r\n    "
                     "`Shop`.`t` WITH CASCADED CHECK OPTION;"},
      // Line feeds become CR LF and the text is not laid out again; its own semicolons go.
      {head + "\nselect 'x;\r\n' AS `a` from `t` WITH LOCAL CHECK OPTION;\n",
       unqualified + "\r\nselect 'x;\r\n' AS `a` from `t` WITH LOCAL CHECK OPTION;"},
  };
  for (const auto& [server_text, expected] : cases) {
    TMyView* view = AddReadView(db_, "v", server_text);
    EXPECT_EQ(view->GetCreateSQL(), expected) << server_text;
    db_.Views().Clear();
  }
  // Once edited, ViewText is written.
  TMyView* view = AddReadView(db_, "v", head + "select 1 AS `x`");
  // The trailing blank and both semicolons are replaced by one semicolon. The edited text stays on
  // one line, whereas a one-line text from the server is laid out by the same method.
  view->SetViewText("CREATE VIEW v AS select 2 ;;");
  EXPECT_TRUE(view->GetModified());
  EXPECT_EQ(view->GetCreateSQL(), "CREATE VIEW v AS select 2;");
}

TEST_F(ViewTexts, WithoutQuotesOnlyPlainNamesLoseTheirs) {
  // With UseQuotes off, the view's text and its DROP statement both pass through the rule for
  // plain names. `my view` keeps its quotes for the blank, `select` for being a keyword and `%`
  // for being a symbol, while `t`, `größe` and `root` lose theirs.
  db_.UseQuotes = false;
  TMyView* view = AddReadView(db_, "my view",
                              "CREATE DEFINER=`root`@`%` VIEW `my view` AS select `t`.`größe` AS "
                              "`select` from `t`");
  EXPECT_EQ(view->GetCreateSQL(),
            "CREATE DEFINER=root@`%` VIEW `my view` AS \r\n  select \r\n    t.größe AS `select` "
            "\r\n  from \r\n    t;");
  // An empty argument means the view's own name; any other argument is dropped in its place and is
  // quoted by the same rule.
  EXPECT_EQ(view->GetDropSQL(""), "DROP VIEW `my view`;");
  EXPECT_EQ(view->GetDropSQL("plain"), "DROP VIEW plain;");
}

TEST_F(ViewTexts, DropTextsQuoteEveryName) {
  TMyView* view = AddReadView(db_, "we`ird", "CREATE VIEW `we``ird` AS select 1");
  EXPECT_EQ(view->GetDropSQL(""), "DROP VIEW `we``ird`;");
  // The whole argument is one identifier. The apostrophe, the semicolons and the dashes stay
  // inside the backticks, so the result is a single DROP statement and not two.
  EXPECT_EQ(view->GetDropSQL("x'; DROP TABLE t; --"), "DROP VIEW `x'; DROP TABLE t; --`;");
  EXPECT_EQ(view->GetDropIfExistsSQL(""), "DROP VIEW IF EXISTS `we``ird`;");
  EXPECT_EQ(view->GetDropIfExistsSQL("ä b"), "DROP VIEW IF EXISTS `ä b`;");
}

TEST_F(ViewTexts, ScriptsByTheChangeLog) {
  const std::string text = "CREATE DEFINER=`u`@`h` VIEW `old_view` AS select 1 AS `x`";
  struct Case {
    const char* what;
    std::function<void(TMyView&)> change;
    std::string script;
  };
  // Each case starts from an unmodified `old_view`, applies its change and compares the whole
  // script; statements are joined by CR LF. A rename writes CREATE first and the DROP of the old
  // name last. A rename alone uses plain CREATE, which MySQL refuses if the new name is taken,
  // while a redefinition uses OR REPLACE because the view may already be there.
  const Case cases[] = {
      {"nothing", [](TMyView&) {}, ""},
      {"renamed", [](TMyView& v) { v.SetName("new_view"); },
       "CREATE DEFINER=`u`@`h` VIEW `new_view` AS select 1 AS `x`;\r\nDROP VIEW `old_view`;"},
      {"renamed twice: the text holds the last name, the first one is dropped",
       [](TMyView& v) {
         v.SetName("mid");
         v.SetName("new`view");
       },
       "CREATE DEFINER=`u`@`h` VIEW `new``view` AS select 1 AS `x`;\r\nDROP VIEW `old_view`;"},
      {"redefined",
       [](TMyView& v) { v.SetViewText("CREATE VIEW `old_view` AS select 'é😀' AS `x`;\r\n"); },
       "CREATE OR REPLACE  VIEW `old_view` AS select 'é😀' AS `x`;"},
      {"redefined and renamed: the old name goes as well",
       [](TMyView& v) {
         v.SetName("new_view");
         v.SetViewText("CREATE VIEW `new_view` AS select 2 AS `x`");
       },
       "CREATE OR REPLACE  VIEW `new_view` AS select 2 AS `x`;\r\nDROP VIEW `old_view`;"},
      {"already OR REPLACE",
       [](TMyView& v) { v.SetViewText("CREATE OR REPLACE VIEW `old_view` AS select 3"); },
       "CREATE OR REPLACE VIEW `old_view` AS select 3;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing first gives each case a collection with one fresh view, so an edit from the case
    // before cannot reach this one.
    db_.Views().Clear();
    TMyView* view = AddReadView(db_, "old_view", text);
    c.change(*view);
    EXPECT_EQ(view->GetApplySQL(), c.script);
  }

  // Created and dropped views.
  db_.Views().Clear();
  // This item skips AddReadView and its ClearChanges, so it still counts as new: the script is a
  // plain CREATE with neither OR REPLACE nor a DROP for an earlier name.
  TMyView* created = db_.Views().AddItem();
  created->SetName("n");
  created->SetViewText("CREATE VIEW `n` AS select 1");
  EXPECT_EQ(created->GetApplySQL(), "CREATE VIEW `n` AS select 1;");
  TMyView* dropped = AddReadView(db_, "gone", "CREATE VIEW `gone` AS select 1");
  // A logged drop outweighs the text: the script is the DROP statement alone, although the view
  // still holds a definition.
  dropped->LogChange(mkDropped);
  EXPECT_EQ(dropped->GetApplySQL(), "DROP VIEW `gone`;");
}

TEST_F(ViewTexts, ModifyScriptReplacesAndEmptiesTheLog) {
  TMyView* view = AddReadView(db_, "v", "CREATE ALGORITHM=MERGE VIEW `v` AS select 1;");
  // Nothing was edited, and still a statement is written, unlike GetApplySQL, which gives an empty
  // script for an unchanged view. The round trip on the server relies on this to replace a view
  // with itself.
  EXPECT_EQ(view->GetModifySQL(), "CREATE OR REPLACE  ALGORITHM=MERGE VIEW `v` AS select 1;");
  EXPECT_FALSE(view->GetModified());
}

TEST_F(ViewTexts, AViewWithoutTextWritesNoStatement) {
  // An empty text is what a view holds when the account may not read its definition, as the test
  // with the limited account shows.
  TMyView* view = AddReadView(db_, "secret", "");
  EXPECT_EQ(view->GetCreateSQL(), "");
  view->LogChange(mkChanged);
  EXPECT_EQ(view->GetApplySQL(), "");
  // The log is emptied so that the rename below is tested on its own.
  view->ClearChanges(false);
  view->SetName("renamed");
  // Not even the DROP of the old name may be written: with no text to create the new view from,
  // running it would lose the view.
  EXPECT_EQ(view->GetApplySQL(), "");
}

TEST_F(ViewTexts, AssignCopiesTextAndColumns) {
  TMyView* source = AddReadView(db_, "v", "CREATE VIEW `v` AS select 1 AS `a`");
  source->Fields().AddItem()->SetName("a");
  // `source` is used again after this call, so the test relies on items keeping their address when
  // the collection grows.
  TMyView* copy = db_.Views().AddItem();
  copy->Assign(*source);
  EXPECT_EQ(copy->ViewText(), source->ViewText());
  EXPECT_EQ(copy->CreateDefinition(), source->CreateDefinition());
  ASSERT_EQ(copy->Fields().Count(), 1);
  EXPECT_EQ(copy->Fields().GetItem(0)->GetName(), "a");
}

TEST_F(ViewTexts, UsedObjectsOnceEachAndDependentsOfEveryKind) {
  // The kinds expected below match what db_ holds: tables, views and a function. `Other` is a
  // different database, so its `t` is reported as mokUnknown.
  db_.Tables().AddItem()->SetName("t1");
  db_.Tables().AddItem()->SetName("t2");
  AddReadView(db_, "base", "CREATE VIEW `base` AS select `t1`.`a` AS `a` from `t1`");
  db_.Functions().AddItem()->SetName("f");
  TMyView* view = AddReadView(db_, "v",
                              "CREATE VIEW `v` AS select `f`(`b`.`a`) AS `x` from `base` `b` join "
                              "`t2` on 1 join `Other`.`t` on 1");
  AddReadView(db_, "over_v", "CREATE VIEW `over_v` AS select `x` from `v`");
  AddReadView(db_, "unrelated", "CREATE VIEW `unrelated` AS select `a` from `base`");

  DepList used, dependent;
  // Mind the order of the arguments: the list of dependents comes first, the list of used objects
  // second.
  view->GetDependencies(dependent.get(), used.get(), false);
  // A multiset ignores order but counts duplicates, so `base`, which the text also reaches through
  // its alias `b`, would fail the test if it were reported twice. `t1` is absent because it is
  // used by `base` and not by `v` itself.
  EXPECT_EQ(used.Set(), (std::multiset<Dep>{{"f", "Shop", mokFunction},
                                            {"base", "Shop", mokView},
                                            {"t2", "Shop", mokTable},
                                            {"t", "Other", mokUnknown}}));
  // `unrelated` reads `base`, which `v` reads too, but sharing a source makes it no dependent of
  // `v`.
  EXPECT_EQ(dependent.Records(), (std::vector<Dep>{{"over_v", "Shop", mokView}}));

  // Functions and procedures whose texts use the view, scanned by their collections' rules.
  TMyMetaItemsCollection routines(
      [](TMetaNamedItemCollection* c) { return std::make_unique<TextItem>(c); }, &db_, false);
  auto add = [&](const std::string& name, const std::string& text) {
    // The cast holds because the factory passed to the collection creates nothing but TextItem
    // objects.
    auto* item = static_cast<TextItem*>(routines.AddItem());
    item->SetName(name);
    item->Text = text;
  };
  add("fn_uses", "CREATE FUNCTION `fn_uses`() RETURNS int RETURN (SELECT count(*) FROM `v`)");
  add("fn_not", "CREATE FUNCTION `fn_not`() RETURNS int RETURN (SELECT count(*) FROM `t1`)");
  add("fn_string", "CREATE FUNCTION `fn_string`() RETURNS text RETURN 'select * from v'");
  DepList functions;
  // The kind passed in is the one recorded for each match. `fn_uses` names the view in its query,
  // `fn_not` reads another table, and `fn_string` has the name only inside a string, so one record
  // is expected.
  FindMyViewDependents(functions.get(), routines, mokFunction, *view, db_);
  EXPECT_EQ(functions.Records(), (std::vector<Dep>{{"fn_uses", "Shop", mokFunction}}));
  DepList procedures;
  // Without clearing, the functions added above would be scanned again and `fn_uses` would be
  // reported as a procedure.
  routines.Clear();
  // The view is named with its database here, and `Shop`.`v` has to match just as the bare `v` did
  // in `fn_uses`.
  add("pr", "CREATE PROCEDURE `pr`() BEGIN SELECT * FROM `Shop`.`v`; END");
  FindMyViewDependents(procedures.get(), routines, mokProcedure, *view, db_);
  EXPECT_EQ(procedures.Records(), (std::vector<Dep>{{"pr", "Shop", mokProcedure}}));
}

TEST_F(ViewTexts, WithoutAConnectedServerNothingIsRead) {
  TMyView* view = AddReadView(db_, "v", "CREATE VIEW `v` AS select 1");
  view->Refresh();
  EXPECT_EQ(view->ViewText(), "CREATE VIEW `v` AS select 1");
  // Without a connection the refresh must return without throwing and without emptying the list,
  // so the view added by hand is still counted.
  db_.Views().Refresh();
  EXPECT_EQ(db_.Views().Count(), 1);
  EXPECT_EQ(db_.Views().GetObjectType(), mokView);
}

// ---- the server -------------------------------------------------------------------------------

// The fixture views, in an order that creates each after what it uses.
struct ViewFixture {
  // The bare name, with no quotes and no doubled backticks; the statement holds the quoted form,
  // so v over`vj is written `v over``vj` there.
  std::string name;
  std::string statement;
};

// The list is built once, on the first call, and shared by the suite setup and the tests. A new
// view has to stand after the views it selects from, since the statements are run in this order.
const std::vector<ViewFixture>& Fixtures() {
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

const char* const kBaseTables[] = {
    "CREATE TABLE t1 (id INT PRIMARY KEY, name VARCHAR(20), n INT)",
    "CREATE TABLE t2 (id INT PRIMARY KEY, t1_id INT, amount DECIMAL(10,2))",
};

// A source database with the base tables, the fixture views and a view left invalid by a
// dropped table; a target database to re-create them in.
class ServerViews : public ::testing::Test {
 protected:
  // Both databases are created once for the whole suite, through a session separate from the
  // fixture's db_. The names are made at run time and kept in static pointers, so that the tests
  // and the teardown can reach them.
  static void SetUpTestSuite() {
    source_ = new std::string(UniqueName("vw_src"));
    target_ = new std::string(UniqueName("vw_dst"));
    PlainSession session;
    for (const std::string* name : {source_, target_})
      session.Exec("CREATE DATABASE " + QuoteMySqlName(*name) + " CHARACTER SET utf8mb4");
    // The statements that follow name their tables and views without a database, so the source
    // database has to be selected before them.
    session.Exec("USE " + QuoteMySqlName(*source_));
    for (const char* statement : kBaseTables) session.Exec(statement);
    for (const ViewFixture& fixture : Fixtures()) session.Exec(fixture.statement);
    // The order matters: MySQL checks the tables of a view when it is created, so `gone` must
    // exist first. Dropping a table does not touch the views over it, which leaves vbroken listed
    // but invalid.
    session.Exec("CREATE TABLE gone (a INT)");
    session.Exec("CREATE VIEW vbroken AS SELECT a FROM gone");
    session.Exec("DROP TABLE gone");
  }

  static void TearDownTestSuite() {
    if (!source_) return;
    PlainSession session;
    for (const std::string* name : {source_, target_})
      session.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(*name));
    delete source_;
    delete target_;
    source_ = target_ = nullptr;
  }

  void SetUp() override {
    ConfigureMyDatabase(db_, MyTransport::kDirect, *source_);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a database
    // that is not connected.
    ASSERT_TRUE(db_.Connect());
  }

  // The CREATE statement SHOW CREATE VIEW gives in the database.
  static std::string ShowCreate(TMyDatabase& database, const std::string& view) {
    auto query = database.CreateMyQuery("SHOW CREATE VIEW " + QuoteMySqlName(view));
    query->Open();
    // SHOW CREATE VIEW gives the view's name in column 0 and its statement in column 1.
    return query->Fields(1)->AsString();
  }

  static std::vector<std::string> FieldNames(const TMyView& view) {
    std::vector<std::string> names;
    for (int i = 0; i < view.Fields().Count(); ++i)
      names.push_back(view.Fields().GetItem(i)->GetName());
    return names;
  }

  static std::string* source_;
  static std::string* target_;
  TMyDatabase db_;
};

std::string* ServerViews::source_ = nullptr;
std::string* ServerViews::target_ = nullptr;

TEST_F(ServerViews, TheListReadsEveryViewWithItsServerTextAndColumns) {
  TMyViews& views = db_.Views();
  views.Refresh();
  std::set<std::string> names;
  for (int i = 0; i < views.Count(); ++i) names.insert(views.GetItem(i)->GetName());
  // The four fixture views and vbroken; t1 and t2 of the same database must not appear. The set
  // leaves the order of the list open.
  EXPECT_EQ(names, (std::set<std::string>{"vj", "v over`vj", "vm", "vü ñ", "vbroken"}));
  for (const ViewFixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    TMyView* view = views.FindByName(fixture.name);
    ASSERT_NE(view, nullptr);
    const std::string server_text = ShowCreate(db_, fixture.name);
    EXPECT_EQ(view->ViewText(), server_text);
    EXPECT_EQ(view->CreateDefinition(), server_text);
    // Filling in the text during a refresh must not count as an edit, or a view just read would
    // already yield a script.
    EXPECT_FALSE(view->GetModified());
  }
  // These names come from the column list in vj's CREATE statement, not from the selected columns
  // id, name and amount.
  EXPECT_EQ(FieldNames(*views.FindByName("vj")), (std::vector<std::string>{"k", "who", "total"}));
  EXPECT_EQ(FieldNames(*views.FindByName("vü ñ")), (std::vector<std::string>{"id", "größe", "n€"}));
  EXPECT_NE(views.FindByName("vj")->ViewText().find("WITH CASCADED CHECK OPTION"),
            std::string::npos);

  // A view over a dropped table keeps its text; its columns cannot be read.
  TMyView* broken = views.FindByName("vbroken");
  ASSERT_NE(broken, nullptr);
  // One invalid view must not stop the refresh of the whole list, which tolerates an error that
  // the view's own refresh throws.
  EXPECT_EQ(broken->ViewText(), ShowCreate(db_, "vbroken"));
  EXPECT_EQ(broken->Fields().Count(), 0);
  // Its own refresh reports the server's error.
  try {
    broken->Refresh();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    // The exception is caught by hand, not with EXPECT_THROW, because its error code is checked
    // too.
    EXPECT_EQ(e.ErrorCode(), 1356);
  }

  // The names alone.
  TMyDatabase names_db;
  // A separate database object is needed: in db_ the texts are already loaded, so an empty
  // ViewText would prove nothing there.
  ConfigureMyDatabase(names_db, MyTransport::kDirect, *source_);
  ASSERT_TRUE(names_db.Connect());
  names_db.Views().RefreshFull();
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
  // The views need their tables in place before they can be created. The target starts empty and
  // no other test writes to it; a second test running these plain CREATE TABLE statements in the
  // same suite would fail.
  for (const char* statement : kBaseTables) target.ExecSQL(statement);
  for (const ViewFixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    TMyView* view = db_.Views().FindByName(fixture.name);
    ASSERT_NE(view, nullptr);
    const std::string script = view->GetCreateSQL();
    // If the source's name were left anywhere in the script, the new view would go on reading the
    // source's tables instead of the target's.
    EXPECT_EQ(script.find(*source_), std::string::npos) << script;
    target.ExecScript(script);
    // Same definer, algorithm, security, column names, check option and characters.
    EXPECT_EQ(ShowCreate(target, fixture.name), ShowCreate(db_, fixture.name));
  }

  // A definition replaced with CREATE OR REPLACE, and a rename, keep all of it as well.
  target.Views().Refresh();
  for (const char* name : {"vm", "vj", "vü ñ"}) {
    SCOPED_TRACE(name);
    TMyView* view = target.Views().FindByName(name);
    ASSERT_NE(view, nullptr);
    // The view has just been read and is unchanged, so this replaces it with its own definition;
    // whatever the script lost would show up in the comparison.
    target.ExecScript(view->GetModifySQL());
    EXPECT_EQ(ShowCreate(target, name), ShowCreate(db_, name));
  }
  TMyView* vm = target.Views().FindByName("vm");
  vm->SetName("vm ä`2");
  target.ExecScript(vm->GetApplySQL());
  std::string expected = ShowCreate(db_, "vm");
  // The 9 characters replaced are the length of "VIEW `vm`". Taking VIEW into the search pins it
  // to the view's own name, and the backtick in the new name is doubled as the server writes it.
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
  // SELECT lets the account list the views and see their columns, but MySQL also asks for the SHOW
  // VIEW right before it gives out a view's statement, and that is not granted.
  session.Exec("GRANT SELECT ON " + QuoteMySqlName(*source_) + ".* TO " + account);
  // The destructor drops the account even when an ASSERT leaves the test early. Locals are
  // destroyed in reverse order: `limited`, declared later, goes first, then the account is
  // dropped, and `session` is still alive for that statement.
  struct DropUser {
    PlainSession& session;
    std::string account;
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
  EXPECT_EQ(vj->GetCreateSQL(), "");
  // The columns it may select are there.
  EXPECT_EQ(FieldNames(*vj), (std::vector<std::string>{"k", "who", "total"}));
  // A refresh of that one view says why.
  try {
    vj->Refresh();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), 1142);
  }
  // Its dependencies are looked for without failing.
  DepList used, dependent;
  vj->GetDependencies(dependent.get(), used.get(), false);
  // There is no text to scan, so no used objects can be found; the call must return an empty list
  // and not throw.
  EXPECT_TRUE(used.Records().empty());
}

TEST_F(ServerViews, AViewTheServerDoesNotHoldFailsAndKeepsItsText) {
  // Two ways of not being a view on the server: a name that does not exist, and t1, which exists
  // but is a table.
  for (const char* name : {"no such view", "t1"}) {
    SCOPED_TRACE(name);
    TMyView* view = AddReadView(db_, name, "CREATE VIEW x AS select 1");
    EXPECT_THROW(view->Refresh(), EMySQLMetaRefreshFail);
    // The failed refresh must leave the old text in place and not empty it first.
    EXPECT_EQ(view->ViewText(), "CREATE VIEW x AS select 1");
  }
}

TEST_F(ServerViews, DependenciesNameTheObjectsUsedAndTheUsers) {
  // The tables are read as well, so that t1 and t2 can be reported as mokTable in this database.
  db_.Tables().Refresh();
  db_.Views().Refresh();
  DepList used, dependent;
  TMyView* vj = db_.Views().FindByName("vj");
  ASSERT_NE(vj, nullptr);
  vj->GetDependencies(dependent.get(), used.get(), false);
  EXPECT_EQ(used.Set(),
            (std::multiset<Dep>{{"t1", *source_, mokTable}, {"t2", *source_, mokTable}}));
  EXPECT_EQ(dependent.Set(), (std::multiset<Dep>{{"v over`vj", *source_, mokView}}));

  DepList over_used, over_dependent;
  TMyView* over = db_.Views().FindByName("v over`vj");
  over->GetDependencies(over_dependent.get(), over_used.get(), false);
  // Uses are direct ones only: t1 and t2 are reached through vj and are not listed for the view
  // over it.
  EXPECT_EQ(over_used.Records(), (std::vector<Dep>{{"vj", *source_, mokView}}));
  EXPECT_TRUE(over_dependent.Records().empty());

  // An edited view is scanned as edited and keeps its edits.
  TMyView* vm = db_.Views().FindByName("vm");
  // The edit exists in memory alone; on the server vm still selects from t1. Finding vm among the
  // dependents of vj therefore shows that the edited text was scanned.
  vm->SetViewText("CREATE VIEW vm AS select * from vj");
  DepList again_used, again_dependent;
  vj->GetDependencies(again_dependent.get(), again_used.get(), false);
  EXPECT_EQ(again_dependent.Set(),
            (std::multiset<Dep>{{"v over`vj", *source_, mokView}, {"vm", *source_, mokView}}));
  EXPECT_EQ(vm->ViewText(), "CREATE VIEW vm AS select * from vj");
}

}  // namespace
}  // namespace dv
