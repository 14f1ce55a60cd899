// The dependency scan of MySQL items: its rules on hand-written texts against a catalogue built
// in memory, and the trigger's use of it.
#include "metadata/mysql/my_dependencies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/grammar/my_lexer.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/grammar/my_parser.h"
#include "metadata/mysql/my_table.h"
#include "metadata/mysql/my_triggers.h"
#include "metadata/mysql/my_views.h"
#include "platform/dataset.h"
#include "platform/string_list.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_dep_records.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {


using test::Dep;
using test::DepList;

using test::TextItem;

// The item gets a name and nothing else. That is enough for looking a reference up in the
// catalogue, but an item made this way has no text to be scanned.
void AddNamed(TMetaCollection& collection, const std::string& name) {
  collection.AddItem()->SetName(name);
}

// ---- the rules, on a catalogue in memory --------------------------------------------------------

// Database "Shop" with tables tA, t9 and odd`one, view vB, procedures pr and Loud, function fn;
// not connected.
class ScanRules : public ::testing::Test {
 protected:
  // Fills in by hand what the scan asks of the database: its name, the letter-case rules that go
  // with the OS, the version that decides which version comments are read, and the collections.
  // Google Test builds a new fixture for each test, so a test may change any of these without
  // affecting the others.
  void SetUp() override {
    db_.SetName("Shop");
    db_.ServerOS = msoLinux;
    db_.ServerVersion = 100611;
    for (const char* name : {"tA", "t9", "odd`one"}) AddNamed(db_.Tables(), name);
    AddNamed(db_.Views(), "vB");
    AddNamed(db_.Procedures(), "pr");
    AddNamed(db_.Procedures(), "Loud");
    AddNamed(db_.Functions(), "fn");
  }

  TMyDatabase db_;
};

TEST_F(ScanRules, ANilListOrAnUnreadableTextAddsNothing) {
  TextItem item;
  item.SetName("v1");
  item.Text = "SELECT * FROM tA";
  // The item's text is readable and uses a known table, so the null list is the only unusual thing
  // about this call.
  ScanMyDependencies(nullptr, item, db_, mokAll);  // nothing to add to, nothing to fail

  DepList list;
  // No text, a WHERE with no condition, and a subquery left open. The last two name tA before the
  // error, so a count of 0 also shows that references met before the failure are not recorded.
  for (const char* text : {"", "SELECT * FROM tA WHERE", "SELECT * FROM tA, (SELECT 1"}) {
    item.Text = text;
    EXPECT_FALSE(ScanMyDependencies(list.get(), item, db_, mokAll)) << text;
    EXPECT_EQ(list.Count(), 0) << text;
  }
  // A text that uses nothing is read: known, and empty.
  item.Text = "SELECT 1";
  // The list is as empty as after a failed read; only the return value tells "uses nothing" from
  // "could not be read".
  EXPECT_TRUE(ScanMyDependencies(list.get(), item, db_, mokAll));
  EXPECT_EQ(list.Count(), 0);
  // A text of the Oracle mode is never read as MySQL, even where the grammars agree.
  item.Text = "SELECT * FROM tA";
  // The text is valid and names a known table, so the refusal can come only from the mode, here
  // ORACLE in the midst of other mode names.
  item.SetSqlMode("PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,ORACLE,NO_KEY_OPTIONS");
  EXPECT_FALSE(ScanMyDependencies(list.get(), item, db_, mokAll));
  EXPECT_EQ(list.Count(), 0);
}

// The search for the views that use a view: one whose text cannot be read (a syntax error, or
// no text at all, as the fixture's vB) is named apart, and the others are still found.
TEST_F(ScanRules, TheSearchForAViewsUsersNamesTheTextsItCannotRead) {
  // The fixture's routines have names but no texts. With them gone, only views are left for the
  // view's own search below to report as unread, which lets its result be compared with that of
  // the search over Views() alone.
  db_.Procedures().Clear();
  db_.Functions().Clear();
  const std::pair<const char*, const char*> views[] = {
      {"vx", "CREATE VIEW vx AS SELECT * FROM tA"},
      {"v_user", "CREATE VIEW v_user AS SELECT * FROM vx"},
      {"v_other", "CREATE VIEW v_other AS SELECT * FROM tA"},
      {"v_broken", "CREATE VIEW v_broken AS SELECT * FROM vx WHERE"},
  };
  for (const auto& [name, text] : views) {
    TMyView* view = db_.Views().AddItem();
    view->SetName(name);
    view->SetCreateDefinition(text);
    view->SetViewText(text);
    view->ClearChanges(false);
  }
  // Of the views, v_user reads vx and is found; v_other is readable but uses only tA, so it
  // appears in neither list. The text of v_broken names vx, yet it stops at an empty WHERE and so
  // counts as unread, not as a user.
  TMyView* vx = db_.Views().FindByName("vx");
  DepList dependents;
  std::vector<TMyUnreadObject> unread;
  FindMyViewDependents(dependents.get(), db_.Views(), mokView, *vx, db_, &unread);
  EXPECT_EQ(dependents.Records(), (std::vector<Dep>{{"v_user", "Shop", mokView}}));
  // vB comes first because the fixture added it before the views of this test.
  EXPECT_EQ(unread, (std::vector<TMyUnreadObject>{{mokView, "vB", "Shop", ""},
                                                  {mokView, "v_broken", "Shop", ""}}));

  // Through the view's own search, which names them too.
  DepList again;
  // The first list receives the items that use the view, the second what the view itself uses.
  // Either may be null when that half is not wanted.
  vx->GetDependencies(again.get(), nullptr, false);
  EXPECT_EQ(again.Records(), (std::vector<Dep>{{"v_user", "Shop", mokView}}));
  // Finding v_user does not make the answer complete: as long as some text is unread, the
  // dependents count as not known and the list is only a lower bound.
  EXPECT_FALSE(vx->DependentsKnown());
  EXPECT_EQ(vx->UnreadDependents(), unread);
}

// An item whose text cannot be read says that what it uses is unknown; an item that uses
// nothing says it is known.
TEST_F(ScanRules, AnUnreadableTextLeavesTheItemsDependenciesUnknown) {
  // One view is reused for all cases, and the expected answer alternates between false and true. A
  // known state left over from the previous round would therefore fail the next one.
  TMyView* view = db_.Views().AddItem();
  view->SetName("vx");
  const std::pair<const char*, bool> cases[] = {
      {"CREATE VIEW vx AS SELECT * FROM tA WHERE", false},
      {"CREATE VIEW vx AS SELECT 1 AS one", true},
      {"CREATE VIEW vx AS SELECT * FROM (SELECT 1", false},
      {"CREATE VIEW vx AS SELECT a 'string alias' FROM tA", true},
  };
  for (const auto& [text, known] : cases) {
    view->SetCreateDefinition(text);
    view->SetViewText(text);
    view->ClearChanges(false);
    DepList used;
    view->GetDependencies(nullptr, used.get(), false);
    EXPECT_EQ(view->DependenciesKnown(), known) << text;
    // The count is checked only for unreadable texts, because a known result may well hold
    // something: the last case reads tA.
    if (!known) {
      EXPECT_EQ(used.Count(), 0) << text;
    }
  }
}

TEST_F(ScanRules, RecordsWhatTheCatalogueMakesOfEachReference) {
  struct Case {
    const char* what;
    const char* item_name;
    const char* text;
    // The kind to leave out, not the kind to keep: mokView drops vB and keeps tA. mokAll leaves
    // nothing out.
    std::uint8_t kind_filter;
    std::vector<Dep> expected;  // in the parse's name order
    // Decides how letter case is treated. On Windows SHOP is the fixture's Shop and names are
    // recorded in lower case; on Linux SHOP is another database.
    TMyServerOS os = msoLinux;
    // When true, table names are lowered before they are recorded, even on Linux, so TA finds tA
    // and is recorded as ta.
    bool lower_case_names = false;
    const char* sql_mode = "";
    // Compared with the number in a version comment: 100611 is above 50100, so vB inside the
    // comment is read; 50051 is below it, so vB is skipped.
    std::int32_t server_version = 100611;
  };
  // A reference into this database is kept only if the catalogue has it, so Shop.gone vanishes.
  // One into another database is always kept, and its kind is guessed from the names here:
  // other.t9 becomes a table because Shop has a t9, while other.t8 stays mokUnknown. Routine names
  // match regardless of letter case even on Linux, so LOUD finds Loud and is recorded as loud. A
  // routine's call of itself is not recorded, and pr called like a function is still recorded as a
  // procedure.
  const Case cases[] = {
      {"a table and a view of the database",
       "v1",
       "CREATE VIEW v1 AS SELECT * FROM tA, vB",
       mokAll,
       {{"tA", "Shop", mokTable}, {"vB", "Shop", mokView}}},
      {"the view kind filtered out",
       "v1",
       "CREATE VIEW v1 AS SELECT * FROM tA, vB",
       mokView,
       {{"tA", "Shop", mokTable}}},
      {"the table kind filtered out",
       "v1",
       "CREATE VIEW v1 AS SELECT * FROM tA, vB",
       mokTable,
       {{"vB", "Shop", mokView}}},
      {"another database, without and with a table of the name here",
       "v1",
       "SELECT * FROM other.t8, other.t9",
       mokAll,
       {{"t8", "other", mokUnknown}, {"t9", "other", mokTable}}},
      {"names the catalogue does not know are left out",
       "v1",
       "SELECT nofn(1) FROM nowhere, tA, Shop.gone",
       mokAll,
       {{"tA", "Shop", mokTable}}},
      {"a procedure calling itself",
       "pr",
       "CREATE PROCEDURE pr() BEGIN CALL pr(); CALL missing(); CALL other.remote(); "
       "CALL LOUD(); END",
       mokAll,
       {{"loud", "Shop", mokProcedure}, {"remote", "other", mokProcedure}}},
      {"functions and a procedure called as a function",
       "v2",
       "SELECT fn(1), other.fx(2), pr(3), Shop.nofn(4)",
       mokAll,
       {{"fn", "Shop", mokFunction}, {"fx", "other", mokFunction}, {"pr", "Shop", mokProcedure}}},
      {"the function kind filtered out",
       "v2",
       "SELECT fn(1), other.fx(2), pr(3)",
       mokFunction,
       {{"pr", "Shop", mokProcedure}}},
      {"a name with a doubled backquote",
       "v3",
       "SELECT * FROM `odd``one`",
       mokAll,
       {{"odd`one", "Shop", mokTable}}},
      {"Windows: a qualifier in other letter case is this database",
       "v1",
       "SELECT * FROM SHOP.TA, SHOP.nothere, OTHER.T9",
       mokAll,
       {{"t9", "other", mokTable}, {"ta", "shop", mokTable}},
       msoWindows},
      {"Linux: a qualifier in other letter case is another database",
       "v1",
       "SELECT * FROM SHOP.tA, SHOP.nothere",
       mokAll,
       {{"nothere", "SHOP", mokUnknown}, {"tA", "SHOP", mokTable}}},
      {"lower-case names: table references recorded in lower case",
       "v1",
       "SELECT * FROM TA",
       mokAll,
       {{"ta", "Shop", mokTable}},
       msoLinux,
       true},
      {"without lower-case names the table lookup is exact", "v1", "SELECT * FROM TA", mokAll, {}},
      {"the item's sql_mode: double quotes delimit a string",
       "v1",
       "SELECT * FROM \"tA\"",
       mokAll,
       {},
       msoLinux,
       false,
       "STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION"},
      {"the item's sql_mode: double quotes delimit a name",
       "v1",
       "SELECT * FROM \"tA\"",
       mokAll,
       {{"tA", "Shop", mokTable}},
       msoLinux,
       false,
       "ANSI_QUOTES"},
      {"no sql_mode known: lexed as under ANSI",
       "v1",
       "SELECT * FROM \"tA\"",
       mokAll,
       {{"tA", "Shop", mokTable}}},
      {"a version comment the server reads",
       "v1",
       "SELECT * FROM tA /*!50100 , vB */",
       mokAll,
       {{"tA", "Shop", mokTable}, {"vB", "Shop", mokView}}},
      {"a version comment for a later server",
       "v1",
       "SELECT * FROM tA /*!50100 , vB */",
       mokAll,
       {{"tA", "Shop", mokTable}},
       msoLinux,
       false,
       "",
       50051},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All three are set again in every round because the cases share one database; otherwise the
    // Windows row would change the outcome of the Linux rows after it.
    db_.ServerOS = c.os;
    db_.LowerCaseNames = c.lower_case_names;
    db_.ServerVersion = c.server_version;
    TextItem item;
    item.SetName(c.item_name);
    item.SetSqlMode(c.sql_mode);
    item.Text = c.text;
    DepList list;
    // The return value is ignored here, so a row expecting no records does not tell an unreadable
    // text from one whose names are unknown. The tests above check that difference.
    ScanMyDependencies(list.get(), item, db_, c.kind_filter);
    EXPECT_EQ(list.Records(true), c.expected);
  }
}

// Scanning the same item twice yields the same record twice: the scan neither clears the list nor
// looks for entries already in it. A caller that wants a fresh result has to pass an empty list.
TEST_F(ScanRules, TheScanAppendsToWhatTheListHolds) {
  TextItem item;
  item.SetName("v1");
  item.Text = "SELECT * FROM tA";
  DepList list;
  ScanMyDependencies(list.get(), item, db_, mokAll);
  ScanMyDependencies(list.get(), item, db_, mokAll);
  const std::vector<Dep> twice = {{"tA", "Shop", mokTable}, {"tA", "Shop", mokTable}};
  EXPECT_EQ(list.Records(true), twice);
}

TEST_F(ScanRules, ATriggerReportsWhatItsTextUses) {
  // The trigger has to hang under a table that belongs to the database, since it reaches both the
  // catalogue and its own table's name through that parent.
  TMyTable* orders = db_.MyTables().AddItem();
  orders->SetName("orders");
  AddNamed(db_.Tables(), "audit_log");
  auto* trigger = static_cast<TMyTrigger*>(orders->Triggers().AddItem());
  trigger->SetName("orders_ai");
  // Under its own sql_mode the double-quoted texts are strings (under ANSI lexing they would
  // be names, where SIGNAL wants a string).
  trigger->SetSqlMode("NO_ENGINE_SUBSTITUTION");
  // The body names audit_log and fn but not orders. The orders record expected below therefore
  // comes from the table the trigger belongs to, not from the body.
  trigger->SetBody(
      "BEGIN INSERT INTO audit_log (msg) VALUES (fn(NEW.id)); "
      "SIGNAL SQLSTATE \"45000\" SET MESSAGE_TEXT = \"stop\"; END");

  DepList dependent, used;
  trigger->GetDependencies(dependent.get(), used.get(), false);
  // The list for users of the trigger is passed in but stays empty; only the second list is
  // filled.
  EXPECT_EQ(dependent.Count(), 0);
  const std::vector<Dep> expected = {
      {"audit_log", "Shop", mokTable}, {"fn", "Shop", mokFunction}, {"orders", "Shop", mokTable}};
  EXPECT_EQ(used.Records(true), expected);

  // Without a database nothing is scanned.
  TMyTriggers alone(nullptr);
  // This collection has no owner, so the trigger has no table and no database to look names up in.
  // The call must return quietly with an empty list although the body refers to a table.
  auto* lone = static_cast<TMyTrigger*>(alone.AddItem());
  lone->SetBody("INSERT INTO audit_log VALUES (1)");
  DepList none;
  lone->GetDependencies(nullptr, none.get(), false);
  EXPECT_EQ(none.Count(), 0);
}

}  // namespace
}  // namespace dv
