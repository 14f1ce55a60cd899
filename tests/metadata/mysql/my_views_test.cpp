// Views of MySQL databases: their CREATE, CREATE OR REPLACE and DROP texts, change scripts, and
// the objects a view uses and that use it.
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


using test::Dep;
using test::DepList;

using test::TextItem;

// A view as read from the server: name and server text, nothing logged.
TMyView* AddReadView(TMyDatabase& database, const std::string& name, const std::string& text) {
  // The name is set while the view has no text yet, since a later SetName writes the new name into
  // the text, as the rename cases below show.
  TMyView* view = database.Views().AddItem();
  view->SetName(name);
  view->SetCreateDefinition(text);
  view->SetViewText(text);
  // Emptying the log makes this the starting point; scripts are then built from what a test
  // changes afterwards.
  view->ClearChanges(false);
  return view;
}

// ---- texts ------------------------------------------------------------------------------------

TEST(MyAddOrReplace, InsertsAfterTheFirstCreateKeywordOnly) {
  // Pairs of input and expected text. The inserted words bring a blank on both sides and the
  // original blank stays, hence the two blanks: "CREATE" + " OR REPLACE " + " VIEW". The keyword
  // keeps its case, and a text without CREATE comes back as it was.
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
  // Pairs of input and expected text. A name loses its backquotes when it reads the same without
  // them; letters outside ASCII, $ and _ do not force quotes.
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
  EXPECT_EQ(DequoteMyPlainIdentifiers(raw), raw);
}

TEST(IsMyUnreadableViewError, RightsAndInvalidViewsOnly) {
  // Server codes for missing rights, for a view whose references are invalid and for a definer
  // that does not exist. In these cases the view is there but cannot be read.
  for (int code : {1044, 1142, 1143, 1227, 1345, 1356, 1449})
    EXPECT_TRUE(IsMyUnreadableViewError(code)) << code;
  // No error, a syntax error, a missing table, an object that is no view and a lost connection:
  // none of them says that an existing view is unreadable.
  for (int code : {0, 1064, 1146, 1347, 2013}) EXPECT_FALSE(IsMyUnreadableViewError(code)) << code;
}

// Works on a database object that never connects, so the expected texts come from the metadata
// classes alone.
class ViewTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name must match the `Shop` qualifier in the test texts: it decides which qualifier is
    // taken off a view's name and in which database used objects are reported.
    db_.SetName("Shop");
    // Set by hand, as there is no server to ask.
    db_.ServerVersion = 101100;
    db_.ServerOS = msoLinux;
  }

  TMyDatabase db_;
};

TEST_F(ViewTexts, TheServersTextWithCrLfAndOneSemicolon) {
  // The start of a server text with the view's name qualified; the next constant is the same start
  // as it must be written, without the database.
  const std::string head =
      "CREATE ALGORITHM=MERGE DEFINER=`u`@`%` SQL SECURITY INVOKER VIEW `Shop`.`v` AS ";
  const std::string unqualified =
      "CREATE ALGORITHM=MERGE DEFINER=`u`@`%` SQL SECURITY INVOKER VIEW `v` AS ";
  const std::pair<std::string, std::string> cases[] = {
      // On one line: laid out, the database's qualifier taken off the view's name only.
      {head + "select `t`.`a` AS `a`,'ä😀' AS `b` from `Shop`.`t` WITH CASCADED CHECK OPTION",
       unqualified + "\r\n  select \r\n    `t`.`a` AS `a`,\r\n    'ä😀' AS `b` \r\n  from \r\n    "
                     "`Shop`.`t` WITH CASCADED CHECK OPTION;"},
      // Line feeds become CR LF and the text is not laid out again; its own semicolons go.
      {head + "\nselect 'x;\r\n' AS `a` from `t` WITH LOCAL CHECK OPTION;\n",
       unqualified + "\r\nselect 'x;\r\n' AS `a` from `t` WITH LOCAL CHECK OPTION;"},
  };
  // The first text is on one line and gets laid out. The second has a line break after AS, so its
  // layout stays: "\nselect" becomes "\r\nselect", the final ";\n" becomes ";", and the semicolon
  // and CR LF inside the string are left as they are.
  for (const auto& [server_text, expected] : cases) {
    TMyView* view = AddReadView(db_, "v", server_text);
    EXPECT_EQ(view->GetCreateSQL(), expected) << server_text;
    // Empties the list so that the next round does not add a second view named v; the view pointer
    // is dead from here on.
    db_.Views().Clear();
  }
  // Once edited, ViewText is written.
  TMyView* view = AddReadView(db_, "v", head + "select 1 AS `x`");
  // An edited text is not laid out. The blank and both semicolons at its end give way to a single
  // semicolon.
  view->SetViewText("CREATE VIEW v AS select 2 ;;");
  EXPECT_TRUE(view->GetModified());
  EXPECT_EQ(view->GetCreateSQL(), "CREATE VIEW v AS select 2;");
}

TEST_F(ViewTexts, WithoutQuotesOnlyPlainNamesLoseTheirs) {
  db_.UseQuotes = false;
  // `my view` has a blank, `select` is a keyword and the host is %, so these three keep their
  // quotes while root, t and größe lose them. The layout is applied as well.
  TMyView* view = AddReadView(db_, "my view",
                              "CREATE DEFINER=`root`@`%` VIEW `my view` AS select `t`.`größe` AS "
                              "`select` from `t`");
  EXPECT_EQ(view->GetCreateSQL(),
            "CREATE DEFINER=root@`%` VIEW `my view` AS \r\n  select \r\n    t.größe AS `select` "
            "\r\n  from \r\n    t;");
  // An empty argument stands for the view's own name; any other value is the name to drop.
  EXPECT_EQ(view->GetDropSQL(""), "DROP VIEW `my view`;");
  EXPECT_EQ(view->GetDropSQL("plain"), "DROP VIEW plain;");
}

TEST_F(ViewTexts, DropTextsQuoteEveryName) {
  TMyView* view = AddReadView(db_, "we`ird", "CREATE VIEW `we``ird` AS select 1");
  EXPECT_EQ(view->GetDropSQL(""), "DROP VIEW `we``ird`;");
  // The apostrophe, the semicolons and the dashes stay inside one quoted name, so the text remains
  // a single DROP statement.
  EXPECT_EQ(view->GetDropSQL("x'; DROP TABLE t; --"), "DROP VIEW `x'; DROP TABLE t; --`;");
  EXPECT_EQ(view->GetDropIfExistsSQL(""), "DROP VIEW IF EXISTS `we``ird`;");
  EXPECT_EQ(view->GetDropIfExistsSQL("ä b"), "DROP VIEW IF EXISTS `ä b`;");
}

TEST_F(ViewTexts, ScriptsByTheChangeLog) {
  // The definer is there to show that a rename carries over the parts of the statement it does not
  // touch.
  const std::string text = "CREATE DEFINER=`u`@`h` VIEW `old_view` AS select 1 AS `x`";
  struct Case {
    // Shown in the failure trace to tell the cases apart.
    const char* what;
    // The edits to make on a freshly read view, in the order a user would make them.
    std::function<void(TMyView&)> change;
    // The whole script expected: statements joined by CR LF, each ending in one semicolon, and an
    // empty text when nothing was changed.
    std::string script;
  };
  const Case cases[] = {
      {"nothing", [](TMyView&) {}, ""},
      {"renamed", [](TMyView& v) { v.SetName("new_view"); },
       "CREATE DEFINER=`u`@`h` VIEW `new_view` AS select 1 AS `x`;\r\nDROP VIEW `old_view`;"},
      {"renamed twice: the text holds the last name, the first one is dropped",
       [](TMyView& v) {
         // The name in between was never on the server, so neither a CREATE nor a DROP for "mid"
         // may appear.
         v.SetName("mid");
         v.SetName("new`view");
       },
       "CREATE DEFINER=`u`@`h` VIEW `new``view` AS select 1 AS `x`;\r\nDROP VIEW `old_view`;"},
      {"redefined",
       [](TMyView& v) { v.SetViewText("CREATE VIEW `old_view` AS select 'é😀' AS `x`;\r\n"); },
       "CREATE OR REPLACE  VIEW `old_view` AS select 'é😀' AS `x`;"},
      {"redefined and renamed: the old name goes as well",
       [](TMyView& v) {
         // The text is set after the rename and replaces the renamed one; the log must still
         // remember old_view, so that it is dropped after the new view is written.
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
    // Every case starts with a single view and an empty log, whatever the case before it did.
    db_.Views().Clear();
    TMyView* view = AddReadView(db_, "old_view", text);
    c.change(*view);
    EXPECT_EQ(view->GetApplySQL(), c.script);
  }

  // Created and dropped views.
  db_.Views().Clear();
  // Added without AddReadView, so its log is not cleared and the view counts as new: it gets a
  // plain CREATE, not CREATE OR REPLACE.
  TMyView* created = db_.Views().AddItem();
  created->SetName("n");
  created->SetViewText("CREATE VIEW `n` AS select 1");
  EXPECT_EQ(created->GetApplySQL(), "CREATE VIEW `n` AS select 1;");
  TMyView* dropped = AddReadView(db_, "gone", "CREATE VIEW `gone` AS select 1");
  // A logged drop wins over the text: the script holds the DROP and no CREATE.
  dropped->LogChange(mkDropped);
  EXPECT_EQ(dropped->GetApplySQL(), "DROP VIEW `gone`;");
}

TEST_F(ViewTexts, ModifyScriptReplacesAndEmptiesTheLog) {
  // The text brings its own semicolon, which must not be doubled in the script.
  TMyView* view = AddReadView(db_, "v", "CREATE ALGORITHM=MERGE VIEW `v` AS select 1;");
  // Unlike GetApplySQL, which gives an empty script for an unchanged view, this one writes the
  // replacing statement without any logged edit.
  EXPECT_EQ(view->GetModifySQL(), "CREATE OR REPLACE  ALGORITHM=MERGE VIEW `v` AS select 1;");
  EXPECT_FALSE(view->GetModified());
}

TEST_F(ViewTexts, AViewWithoutTextWritesNoStatement) {
  // The state of a view whose text the account may not read.
  TMyView* view = AddReadView(db_, "secret", "");
  EXPECT_EQ(view->GetCreateSQL(), "");
  // A logged change alone would call for CREATE OR REPLACE, but there is no definition to write
  // after it.
  view->LogChange(mkChanged);
  EXPECT_EQ(view->GetApplySQL(), "");
  // Removes the logged change so that the rename is tested by itself.
  view->ClearChanges(false);
  view->SetName("renamed");
  // Not even the DROP of the old name may be written: without a CREATE for the new name the script
  // would just delete the view.
  EXPECT_EQ(view->GetApplySQL(), "");
}

TEST_F(ViewTexts, AssignCopiesTextAndColumns) {
  TMyView* source = AddReadView(db_, "v", "CREATE VIEW `v` AS select 1 AS `a`");
  // Columns normally come from the server; one is added by hand to have something to copy.
  source->Fields().AddItem()->SetName("a");
  TMyView* copy = db_.Views().AddItem();
  copy->Assign(*source);
  EXPECT_EQ(copy->ViewText(), source->ViewText());
  EXPECT_EQ(copy->CreateDefinition(), source->CreateDefinition());
  // Fatal on purpose, since the next line reads the first column.
  ASSERT_EQ(copy->Fields().Count(), 1);
  EXPECT_EQ(copy->Fields().GetItem(0)->GetName(), "a");
}

TEST_F(ViewTexts, UsedObjectsOnceEachAndDependentsOfEveryKind) {
  // Tables, views and the function are registered under their names so that the names found in a
  // text can be given a kind.
  db_.Tables().AddItem()->SetName("t1");
  db_.Tables().AddItem()->SetName("t2");
  AddReadView(db_, "base", "CREATE VIEW `base` AS select `t1`.`a` AS `a` from `t1`");
  db_.Functions().AddItem()->SetName("f");
  // `base` is used through its alias `b` as well, and `t` lies in another database.
  TMyView* view = AddReadView(db_, "v",
                              "CREATE VIEW `v` AS select `f`(`b`.`a`) AS `x` from `base` `b` join "
                              "`t2` on 1 join `Other`.`t` on 1");
  AddReadView(db_, "over_v", "CREATE VIEW `over_v` AS select `x` from `v`");
  AddReadView(db_, "unrelated", "CREATE VIEW `unrelated` AS select `a` from `base`");

  DepList used, dependent;
  view->GetDependencies(dependent.get(), used.get(), false);
  // The alias and the column names are not reported, and base comes once; a repeated record would
  // break the multiset comparison. t1 is missing because only base uses it. `Other`.`t` is
  // reported with mokUnknown.
  EXPECT_EQ(used.Set(), (std::multiset<Dep>{{"f", "Shop", mokFunction},
                                            {"base", "Shop", mokView},
                                            {"t2", "Shop", mokTable},
                                            {"t", "Other", mokUnknown}}));
  // over_v selects from v itself; unrelated shares base with v but does not use v.
  EXPECT_EQ(dependent.Records(), (std::vector<Dep>{{"over_v", "Shop", mokView}}));

  // Functions and procedures whose texts use the view, scanned by their collections' rules.
  TMyMetaItemsCollection routines(
      [](TMetaNamedItemCollection* c) { return std::make_unique<TextItem>(c); }, &db_, false);
  auto add = [&](const std::string& name, const std::string& text) {
    // The cast holds because the factory given to the collection creates TextItem objects.
    auto* item = static_cast<TextItem*>(routines.AddItem());
    item->SetName(name);
    item->Text = text;
  };
  add("fn_uses", "CREATE FUNCTION `fn_uses`() RETURNS int RETURN (SELECT count(*) FROM `v`)");
  add("fn_not", "CREATE FUNCTION `fn_not`() RETURNS int RETURN (SELECT count(*) FROM `t1`)");
  // The view's name occurs here inside a string, which is no use of it.
  add("fn_string", "CREATE FUNCTION `fn_string`() RETURNS text RETURN 'select * from v'");
  DepList functions;
  // The kind of the records is the one passed in, so the same collection can stand for functions
  // here and for procedures below.
  FindMyViewDependents(functions.get(), routines, mokFunction, *view, db_);
  EXPECT_EQ(functions.Records(), (std::vector<Dep>{{"fn_uses", "Shop", mokFunction}}));
  DepList procedures;
  // Without this the functions would be scanned again and reported as procedures.
  routines.Clear();
  // The view is named with its database; `Shop`.`v` must count as the same view as plain `v`.
  add("pr", "CREATE PROCEDURE `pr`() BEGIN SELECT * FROM `Shop`.`v`; END");
  FindMyViewDependents(procedures.get(), routines, mokProcedure, *view, db_);
  EXPECT_EQ(procedures.Records(), (std::vector<Dep>{{"pr", "Shop", mokProcedure}}));
}

TEST_F(ViewTexts, WithoutAConnectedServerNothingIsRead) {
  TMyView* view = AddReadView(db_, "v", "CREATE VIEW `v` AS select 1");
  // Returns without an exception and leaves the view's text in place.
  view->Refresh();
  EXPECT_EQ(view->ViewText(), "CREATE VIEW `v` AS select 1");
  db_.Views().Refresh();
  // The list is not emptied first, so views added by hand survive a refresh without a connection.
  EXPECT_EQ(db_.Views().Count(), 1);
  EXPECT_EQ(db_.Views().GetObjectType(), mokView);
}

}  // namespace
}  // namespace dv
