// Triggers of MySQL tables (texts and change scripts) and the database-wide lists of trigger
// and foreign-key names.
#include "metadata/mysql/my_triggers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "baseapp/settings_storage.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_name_lists.h"
#include "metadata/mysql/my_table.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/registry_dump.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

// The cast relies on the table's trigger collection creating TMyTrigger items. The change log is
// left uncleared, so the result counts as a new trigger until the caller runs ClearChanges, as the
// fixtures do.
TMyTrigger* AddTrigger(TMyTable& table, const std::string& name) {
  auto* trigger = static_cast<TMyTrigger*>(table.Triggers().AddItem());
  trigger->SetName(name);
  return trigger;
}

// Unlike AddTrigger, this clears the log after naming, so the table starts out without logged
// changes.
TMyTable* AddTable(TMyDatabase& database, const std::string& name) {
  TMyTable* table = database.MyTables().AddItem();
  table->SetName(name);
  table->ClearChanges(false);
  return table;
}

// ---- texts --------------------------------------------------------------------------------------

TEST(MyTriggerBodyFromCreateText, FindsTheBodyAfterTheHead) {
  // Each pair holds a full CREATE statement and the body expected from it. The search has to skip
  // quoted names, strings and all three comment forms, and must take any white space, line break
  // or comment between FOR, EACH and ROW.
  const std::pair<std::string, std::string> cases[] = {
      {"CREATE DEFINER=`a`@`%` TRIGGER `t` BEFORE INSERT ON `x` FOR EACH ROW SET NEW.a = 1",
       "SET NEW.a = 1"},
      {"create trigger t after update on x for each row\r\n\r\nbegin\r\n  set @a = 1;\r\nend",
       "begin\r\n  set @a = 1;\r\nend"},
      // The words inside names, strings and comments of the head are no keywords.
      {"CREATE DEFINER=`FOR EACH ROW`@`%` TRIGGER `for each row` AFTER DELETE ON `FOR EACH ROW`"
       "\r\n  FOR EACH ROW\r\nSET @a = 'x\\\\y'",
       "SET @a = 'x\\\\y'"},
      {"CREATE DEFINER='FOR EACH ROW'@'it''s' TRIGGER t AFTER DELETE ON x FOR EACH ROW DO 1",
       "DO 1"},
      {"CREATE /* FOR EACH ROW */ TRIGGER t BEFORE INSERT ON x -- FOR EACH ROW\n"
       "# FOR EACH ROW\n FOR /* */ EACH\nROW SET @b = 2",
       "SET @b = 2"},
      // An ordering clause is not part of the body; a comment at the body's start is.
      {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW FOLLOWS `other``one` SET @c = 3",
       "SET @c = 3"},
      {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW precedes other SET @c = 3", "SET @c = 3"},
      {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW /* note */ SET @d = 4",
       "/* note */ SET @d = 4"},
  };
  // The body is filled beforehand, so a call that reports success without writing to it would show
  // up in the comparison.
  for (const auto& [text, expected] : cases) {
    std::string body = "unchanged";
    ASSERT_TRUE(MyTriggerBodyFromCreateText(text, body)) << text;
    EXPECT_EQ(body, expected) << text;
  }
  // No body can be found here: the text is empty, only blanks follow the head, an unclosed
  // backquote swallows the rest, ROWS is a longer word than ROW, or the ordering clause ends the
  // statement.
  for (const char* text : {"", "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW   ",
                           "CREATE TRIGGER `t FOR EACH ROW SET @a = 1", "FOR EACH ROWS x",
                           "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW FOLLOWS other"}) {
    // A failed call must leave the caller's string as it was, hence the marker value.
    std::string body = "unchanged";
    EXPECT_FALSE(MyTriggerBodyFromCreateText(text, body)) << text;
    EXPECT_EQ(body, "unchanged");
  }
}

TEST(MyDefinerToSql, QuotesUserAndHostApart) {
  // User and host are quoted as separate names, with a backquote inside either one doubled. A
  // definer without "@" becomes a single quoted name, and an empty one stays empty, so no quotes
  // around nothing appear.
  const std::pair<std::string, std::string> cases[] = {
      {"root@localhost", "`root`@`localhost`"},
      {"no`body@h'q%", "`no``body`@`h'q%`"},
      {"a@b@%", "`a@b`@`%`"},  // the host is what follows the last "@"
      {"role", "`role`"},
      {"", ""},
  };
  for (const auto& [definer, expected] : cases) EXPECT_EQ(MyDefinerToSql(definer), expected);
}

// A table "orders" with a BEFORE UPDATE trigger t1 as read from the server (an empty log), on a
// database that is not connected.
class TriggerTexts : public ::testing::Test {
 protected:
  // ClearChanges on the trigger has to come last, because the setters before it log changes. With
  // entries left in the log, the tests that expect an unmodified trigger or an empty script would
  // fail.
  void SetUp() override {
    db_.ClearChanges(false);
    table_ = AddTable(db_, "orders");
    trigger_ = AddTrigger(*table_, "t1");
    trigger_->SetTriggerType(ttpBefore);
    trigger_->SetTriggerEvent(tevUpdate);
    trigger_->SetBody("SET NEW.total = NEW.qty * NEW.price");
    trigger_->ClearChanges(false);
  }

  // This text serves twice: as the create text of the untouched trigger and as the former text
  // that the log and the undo scripts must return. It has to change together with the values in
  // SetUp.
  static constexpr const char* kCreate =
      "CREATE TRIGGER `t1` BEFORE UPDATE ON `orders`\r\n  FOR EACH ROW\r\n"
      "SET NEW.total = NEW.qty * NEW.price;";

  // The two pointers below refer to objects that live in the collections of db_; the fixture never
  // deletes them itself.
  TMyDatabase db_;
  TMyTable* table_ = nullptr;
  TMyTrigger* trigger_ = nullptr;
};

TEST_F(TriggerTexts, CreateAndDropTexts) {
  EXPECT_FALSE(trigger_->GetModified());
  EXPECT_EQ(trigger_->GetTableName(), "orders");
  EXPECT_EQ(trigger_->GetCreateSQL(), kCreate);
  // An empty argument drops the trigger under its present name; any other argument is the name to
  // drop instead, quoted with its backquotes doubled.
  EXPECT_EQ(trigger_->GetDropSQL(""), "DROP TRIGGER `t1`;");
  EXPECT_EQ(trigger_->GetDropSQL("old`one"), "DROP TRIGGER `old``one`;");

  // The DEFINER clause appears only once a definer is set; the text checked above has none.
  trigger_->SetDefiner("ann@%");
  trigger_->ClearChanges(false);
  EXPECT_EQ(trigger_->GetCreateSQL(),
            "CREATE DEFINER=`ann`@`%` TRIGGER `t1` BEFORE UPDATE ON `orders`\r\n  FOR EACH ROW\r\n"
            "SET NEW.total = NEW.qty * NEW.price;");

  TMyTable* odd = AddTable(db_, "x`y");
  TMyTrigger* other = AddTrigger(*odd, "a`b");
  other->SetTriggerType(ttpAfter);
  other->SetTriggerEvent(tevDelete);
  other->SetBody("DO 1");
  EXPECT_EQ(other->GetCreateSQL(),
            "CREATE TRIGGER `a``b` AFTER DELETE ON `x``y`\r\n  FOR EACH ROW\r\nDO 1;");
  // The setting is looked up when the text is built, so the same trigger now gives bare names, and
  // the backquotes inside them are no longer doubled.
  db_.UseQuotes = false;
  EXPECT_EQ(other->GetCreateSQL(),
            "CREATE TRIGGER a`b AFTER DELETE ON x`y\r\n  FOR EACH ROW\r\nDO 1;");

  // Outside the enumerations there is no text.
  other->SetTriggerEvent(3);
  EXPECT_THROW(other->GetCreateSQL(), EAssertionFailed);
  // The event goes back to a valid value first, so that the second exception can come only from
  // the type.
  other->SetTriggerEvent(tevInsert);
  other->SetTriggerType(2);
  EXPECT_THROW(other->GetCreateSQL(), EAssertionFailed);

  // A collection without an owning table still hands out triggers; their table name is then empty
  // instead of an error.
  TMyTriggers alone(nullptr);
  auto* lone = static_cast<TMyTrigger*>(alone.AddItem());
  lone->SetName("t");
  EXPECT_EQ(lone->GetTableName(), "");
}

TEST_F(TriggerTexts, ARedefinitionDropsAndCreatesAndKeepsTheFormerTextAsUndo) {
  trigger_->SetBody("SET NEW.total = 0");
  trigger_->SetTriggerEvent(tevInsert);  // the first former text stays the one logged
  ASSERT_TRUE(trigger_->GetModified());
  const std::string created =
      "CREATE TRIGGER `t1` BEFORE INSERT ON `orders`\r\n  FOR EACH ROW\r\nSET NEW.total = 0;";
  EXPECT_EQ(trigger_->GetCreateSQL(), created);
  // GetAlterSQL is read after GetApplySQL because building the script is what sets the undo
  // statements. The undo is the whole former CREATE text with a line break after it, untouched by
  // the two changes.
  EXPECT_EQ(trigger_->GetApplySQL(), "DROP TRIGGER `t1`;\r\n" + created);
  EXPECT_EQ(trigger_->GetAlterSQL(), std::string(kCreate) + "\r\n");
  // Each script replaces the undo statements of the one before.
  EXPECT_EQ(trigger_->GetApplySQL(), "DROP TRIGGER `t1`;\r\n" + created);
  EXPECT_EQ(trigger_->GetAlterSQL(), std::string(kCreate) + "\r\n");

  // The modify script: the re-creation, then the undo of the previous script; the log empties.
  EXPECT_EQ(trigger_->GetModifySQL(),
            "DROP TRIGGER `t1`;\r\n" + created + std::string(kCreate) + "\r\n");
  EXPECT_FALSE(trigger_->GetModified());
  EXPECT_EQ(trigger_->GetApplySQL(), "");
}

TEST_F(TriggerTexts, ARenamedTriggerIsDroppedUnderItsOldName) {
  // The rename and the new body end up in one script. DROP must use t1, the name the server still
  // knows, while CREATE uses t2; the undo brings back the full t1 text.
  trigger_->SetName("t2");
  trigger_->SetBody("DO 2");
  EXPECT_EQ(trigger_->GetApplySQL(),
            "DROP TRIGGER `t1`;\r\n"
            "CREATE TRIGGER `t2` BEFORE UPDATE ON `orders`\r\n  FOR EACH ROW\r\nDO 2;");
  EXPECT_EQ(trigger_->GetAlterSQL(), std::string(kCreate) + "\r\n");
}

TEST_F(TriggerTexts, SettersLogOnlyRealChangesAndNewTriggersAreCreated) {
  // Writing back the values already held must not log anything, otherwise a trigger that was
  // merely looked at would be dropped and created again.
  trigger_->SetBody(trigger_->Body());
  trigger_->SetTriggerEvent(tevUpdate);
  trigger_->SetTriggerType(ttpBefore);
  trigger_->SetName("t1");
  EXPECT_FALSE(trigger_->GetModified());
  EXPECT_EQ(trigger_->GetApplySQL(), "");
  // The one entry holds the CREATE text from before the change: it still says BEFORE although the
  // type is now AFTER.
  trigger_->SetTriggerType(ttpAfter);
  ASSERT_EQ(trigger_->ModifyList().Count(), 1);
  EXPECT_EQ(trigger_->ModifyList().Items(0)->Kind(), mkRedefined);
  EXPECT_EQ(trigger_->ModifyList().Items(0)->Text(), kCreate);

  // This trigger's log was never cleared, so its script has no DROP and there is nothing to undo.
  // Type and event are not set either, which shows the defaults AFTER and INSERT.
  TMyTrigger* fresh = AddTrigger(*table_, "t9");
  fresh->SetBody("DO 9");
  EXPECT_EQ(fresh->GetApplySQL(),
            "CREATE TRIGGER `t9` AFTER INSERT ON `orders`\r\n  FOR EACH ROW\r\nDO 9;");
  EXPECT_EQ(fresh->GetAlterSQL(), "");

  // Deleting as a drop leaves the DROP statement with the table.
  table_->Triggers().DeleteItem(0, true);
  // The trigger is no longer in the collection, so the table's own log has to carry the statement.
  EXPECT_NE(table_->ModifyList().FindEntry(mkChildDropped, "DROP TRIGGER `t1`;"), nullptr);
}

TEST_F(TriggerTexts, AssignCopiesTheDefinition) {
  trigger_->SetDefiner("ann@%");
  trigger_->SetSqlMode("ANSI_QUOTES");
  TMyTable* other = AddTable(db_, "other");
  TMyTrigger* copy = AddTrigger(*other, "x");
  // The name is copied too and replaces "x". The table name is not part of the copy: it follows
  // from the collection the trigger sits in, so it remains "other".
  copy->Assign(*trigger_);
  EXPECT_EQ(copy->Name(), "t1");
  EXPECT_EQ(copy->Body(), trigger_->Body());
  EXPECT_EQ(copy->TriggerEvent(), tevUpdate);
  EXPECT_EQ(copy->TriggerType(), ttpBefore);
  EXPECT_EQ(copy->Definer(), "ann@%");
  EXPECT_EQ(copy->SqlMode(), "ANSI_QUOTES");
  EXPECT_EQ(copy->GetTableName(), "other");
}

TEST_F(TriggerTexts, WithoutAConnectedServerNothingIsReadAndNothingIsLost) {
  table_->Triggers().Refresh();  // no server version: nothing is asked
  table_->Triggers().RefreshFull();
  ASSERT_EQ(table_->Triggers().Count(), 1);
  try {
    // A single trigger's refresh raises an error where the collection's refresh above stays
    // silent. FAIL returns from the test, so the check in the handler cannot be bypassed when
    // nothing is thrown.
    trigger_->Refresh();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("is not assigned or not opened"), std::string::npos)
        << e.what();
  }
  // The failed refresh must not have cleared the body before it tried to read.
  EXPECT_EQ(trigger_->Body(), "SET NEW.total = NEW.qty * NEW.price");

  TMyTriggers alone(nullptr);  // no database at all: nothing happens
  TMyTrigger* lone = static_cast<TMyTrigger*>(alone.AddItem());
  lone->SetBody("DO 1");
  lone->Refresh();
  EXPECT_EQ(lone->Body(), "DO 1");
}

// ---- name lists without a server ---------------------------------------------------------------

// Tables a and b, each with a trigger "t" (b also with "u"), and a trigger list naming them.
class NameLists : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.ClearChanges(false);
    a_ = AddTable(db_, "a");
    b_ = AddTable(db_, "b");
    at_ = AddTrigger(*a_, "t");
    bt_ = AddTrigger(*b_, "t");
    bu_ = AddTrigger(*b_, "u");
    for (TMyTable* table : {a_, b_}) {
      table->Triggers().SetRefreshed(true);  // as read: no reading again
      table->ClearChanges(false);
    }
    // Table b is entered before a, although a was created first. A lookup by name alone must
    // therefore return the trigger of b, which tells entry order from table order.
    Entry(db_.TriggerList(), "t", "b");
    Entry(db_.TriggerList(), "t", "a");
    Entry(db_.TriggerList(), "u", "b");
    Entry(db_.TriggerList(), "v", "missing");
    db_.TriggerList().SetRefreshed(true);
  }

  // An entry refers to its object by names only, without a pointer, so it can name a table that
  // does not exist, as "v" does.
  static void Entry(TMyList& list, const std::string& name, const std::string& table) {
    TMyListItem* item = list.Add();
    item->SetName(name);
    item->TableName = table;
  }

  TMyDatabase db_;
  TMyTable* a_ = nullptr;
  TMyTable* b_ = nullptr;
  TMyTrigger* at_ = nullptr;
  TMyTrigger* bt_ = nullptr;
  TMyTrigger* bu_ = nullptr;
};

// An entry names the database its list belongs to, by the database's name only (never with
// its settings, such as its password); loading leaves the entries' database as their list's.
TEST_F(NameLists, EntriesStoreTheirDatabaseByNameInBothEngines) {
  db_.SetName("shop");
  db_.SetLogin("ann");
  db_.SetPassword("secret-pw");
  for (const bool ini : {false, true}) {
    SCOPED_TRACE(ini ? "ini" : "registry");
    // Each pass gets its own directory, declared ahead of the storage so that it outlives it.
    test::TempDir dir;
    TMyDatabase other;
    other.SetName("elsewhere");
    std::string stored;
    if (ini) {
      TIniStorage storage;
      storage.FileName = dir.File("lists.ini");
      storage.Section = "Triggers";
      // One storage object serves both directions: Instance is the source list for Save and is
      // then switched to the receiving list before Load.
      storage.Instance = &db_.TriggerList();
      storage.Save();
      storage.Instance = &other.TriggerList();
      storage.Load();
      stored = test::ReadFileBytes(dir.File("lists.ini"));
      EXPECT_NE(stored.find("[Triggers\\Item0]"), std::string::npos) << stored;
      EXPECT_NE(stored.find("\nDatabase=shop\n"), std::string::npos) << stored;
    } else {
      TRegistryStorage storage;
      storage.Store = std::make_shared<RegStore>(dir.File("registry"));
      storage.Path = "Software\\Triggers";
      storage.Instance = &db_.TriggerList();
      storage.Save();
      storage.Instance = &other.TriggerList();
      storage.Load();
      stored = test::DumpRegistry(*storage.Store, "Software\\Triggers");
      EXPECT_NE(stored.find("\nDatabase=sz:shop\n"), std::string::npos) << stored;
    }
    // The whole stored text is searched, so a leak under any key is caught. This works only as
    // long as neither value occurs inside another stored word.
    EXPECT_EQ(stored.find("secret-pw"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("ann"), std::string::npos) << stored;
    ASSERT_EQ(other.TriggerList().Count(), 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(other.TriggerList().GetItem(i)->TableName,
                db_.TriggerList().GetItem(i)->TableName);
      // The stored text says "shop", yet the loaded entries must belong to the database whose list
      // received them.
      EXPECT_EQ(other.TriggerList().GetItem(i)->Database(), &other);
    }
  }
}

TEST_F(NameLists, FindItemLeadsToTheObjectOfTheFirstMatchingEntry) {
  TMyTriggerList& list = db_.TriggerList();
  struct Case {
    std::string name, table;
    bool case_sensitive;
    TMetaNamedItem* expected;
  };
  // An empty table name matches any table. Without case sensitivity both names are compared
  // loosely, so "T" with "A" finds the trigger; with it "T" finds none. "v" has an entry that
  // leads nowhere, while "w" has no entry at all.
  const Case cases[] = {
      {"t", "", false, bt_},  // the first entry of that name
      {"t", "a", false, at_},    {"T", "A", false, at_}, {"T", "a", true, nullptr},
      {"t", "a", true, at_},     {"u", "", true, bu_},   {"u", "a", false, nullptr},
      {"v", "", false, nullptr},  // its table is not there
      {"w", "", false, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(list.FindItem(c.name, c.table, c.case_sensitive), c.expected)
        << c.name << "/" << c.table << "/" << c.case_sensitive;
  // The name lookup of the collections compares without regard to case.
  EXPECT_EQ(list.FindByName("U"), bu_);
  EXPECT_EQ(list.GetItem(0)->Database(), &db_);
}

TEST_F(NameLists, ForeignKeyEntriesLeadToTheTablesKeys) {
  TMyForeignKey* key = a_->ForeignKeys().Add();
  key->SetName("fk");
  a_->ForeignKeys().SetRefreshed(true);
  Entry(db_.FKList(), "fk", "a");
  db_.FKList().SetRefreshed(true);
  // The entry supplies the table and that table's key collection supplies the object. With "b" no
  // entry matches, so the result is null.
  EXPECT_EQ(db_.FKList().FindItem("FK", "", false), key);
  EXPECT_EQ(db_.FKList().FindItem("fk", "b", false), nullptr);
}

TEST_F(NameLists, AssignCopiesTheEntriesAndTheDatabaseCopiesItsLists) {
  db_.TriggerList().GetItem(0)->Comment = "first";
  Entry(db_.FKList(), "fk", "a");
  TMyDatabase copy;
  copy.Assign(db_);
  ASSERT_EQ(copy.TriggerList().Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(copy.TriggerList().GetItem(i)->Name(), db_.TriggerList().GetItem(i)->Name());
    EXPECT_EQ(copy.TriggerList().GetItem(i)->TableName, db_.TriggerList().GetItem(i)->TableName);
    // Copied entries must point to the new database, not to the one they were copied from.
    EXPECT_EQ(copy.TriggerList().GetItem(i)->Database(), &copy);
  }
  EXPECT_EQ(copy.TriggerList().GetItem(0)->Comment, "first");
  ASSERT_EQ(copy.FKList().Count(), 1);
  EXPECT_EQ(copy.FKList().GetItem(0)->TableName, "a");

  TMyTriggerList list(&db_);
  list.Assign(db_.TriggerList());
  // Assigning a list to itself must not empty it before copying; all four entries have to survive.
  list.Assign(list);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.GetItem(3)->TableName, "missing");
}

TEST_F(NameLists, DisconnectEmptiesBothListsAndTheirRefreshState) {
  // The foreign-key list gets an entry and the refreshed mark first, since SetUp fills only the
  // trigger list and an empty list would prove nothing.
  Entry(db_.FKList(), "fk", "a");
  db_.FKList().SetRefreshed(true);
  db_.Disconnect();
  for (TMyList* list :
       {static_cast<TMyList*>(&db_.TriggerList()), static_cast<TMyList*>(&db_.FKList())}) {
    EXPECT_EQ(list->Count(), 0);
    // The mark has to go together with the entries, or the emptied list would pass for one that
    // was read and found empty.
    EXPECT_FALSE(list->IsListRefreshed());
  }
}

}  // namespace
}  // namespace dv
