/*
 * Checks how MySQL foreign keys are read, written and changed, in three stages that need more and
 * more around them. The parser tests hand CREATE TABLE text or an InnoDB table comment straight to
 * the parse functions and compare the outcome in a one-line form. The MyForeignKeyModel tests put
 * a table into a database object that is not connected, feed it CREATE text and check the key's
 * SQL, its change log and the limits set by ServerVersion. The MyForeignKeyServer tests create
 * real tables through a second session and compare the server's own CREATE text before and after
 * the key's statements ran. A key read by a refresh starts with an empty change log, and the tests
 * that edit keys build on that.
 */
#include "metadata/my_foreign_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "metadata/my_database.h"
#include "metadata/my_meta_common.h"
#include "metadata/my_table.h"
#include "platform/dataset.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::GetTestServer;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

// Puts a comma before an item once the result holds text, so a and b give "a,b" and an empty list
// gives "".
std::string Join(const std::vector<std::string>& items) {
  std::string result;
  for (const std::string& item : items) result += (result.empty() ? "" : ",") + item;
  return result;
}

// The overload for the platform's list type picks the comma by index instead, so an empty first
// item keeps its place: "" and "a" give ",a".
std::string Join(const TStringList& items) {
  std::string result;
  for (int i = 0; i < items.Count(); ++i) result += (i == 0 ? "" : ",") + items[i];
  return result;
}

// One parsed key as "name|columns|database|table|referenced columns|on delete|on update".
std::string Describe(const TMyForeignKeyText& key) {
  // The actions appear as their enum numbers. In the cases below 0 is RESTRICT or no clause, 1 NO
  // ACTION, 2 CASCADE, 3 SET NULL and 4 SET DEFAULT, so renumbering TMyFKAction breaks the
  // expected strings. A reference without a database leaves the third field empty, as in
  // "k|y||a.b|id|0|2".
  return key.Name + "|" + Join(key.Columns) + "|" + key.ReferencedDatabase + "|" +
         key.ReferencedTable + "|" + Join(key.ReferencedColumns) + "|" +
         std::to_string(key.OnDelete) + "|" + std::to_string(key.OnUpdate);
}

// Keeps the parser's order, so comparing two such lists checks the number of keys and their
// sequence as well as their contents.
std::vector<std::string> DescribeAll(const std::vector<TMyForeignKeyText>& keys) {
  std::vector<std::string> result;
  for (const TMyForeignKeyText& key : keys) result.push_back(Describe(key));
  return result;
}

// Lets a test write the column list for a setter inline, as in List({"a", "b"}).
TStringList List(std::initializer_list<const char*> items) {
  TStringList list;
  for (const char* item : items) list.Add(item);
  return list;
}

// ---- reading the CREATE text --------------------------------------------------------------------

TEST(MyForeignKeyParser, CreateTextElements) {
  // Runs the parser over one text per rule, with no database or table object involved. The
  // expected list is empty where the text holds no complete key.
  struct Case {
    // Printed when the case fails, as the texts are too long to recognise quickly.
    const char* what;
    std::string text;
    std::vector<std::string> keys;
  };
  // Ends with a comma and a line break because the parser accepts a key only after a comma. The
  // case "a key in the first line is not after a comma" shows what happens without one: no key is
  // found.
  const std::string head = "CREATE TABLE `t` (\n  `id` int(11) NOT NULL,\n";
  const std::string tail = "\n) ENGINE=InnoDB";
  // Two kinds of incomplete element are told apart here. A broken column list, as in (`c`, ), or a
  // missing table name loses the whole key. A broken action, such as ON DELETE SET without its
  // last word or the unknown NO WAY, keeps the key and leaves that action at 0. The strings with
  // CONSTRAINT inside them prove that quoted text is stepped over as a unit, including its doubled
  // quotes and backslash escapes.
  const Case cases[] = {
      {"every name quoted, both actions",
       head +
           "  CONSTRAINT `fk1` FOREIGN KEY (`a`, `b`) REFERENCES `other`.`p` (`x`, `y`) "
           "ON DELETE CASCADE ON UPDATE SET NULL" +
           tail,
       {"fk1|a,b|other|p|x,y|2|3"}},
      {"named and unnamed CHECK constraints are no keys",
       head +
           "  CONSTRAINT `c_chk` CHECK (`z` > 0),\n  CONSTRAINT `CONSTRAINT_1` CHECK (`z` < 5),\n"
           "  CHECK (`z` <> 3)" +
           tail,
       {}},
      {"a quoted table name keeps its dot",
       head + "  CONSTRAINT `k` FOREIGN KEY (`y`) REFERENCES `a.b` (`id`) ON UPDATE CASCADE" + tail,
       {"k|y||a.b|id|0|2"}},
      {"database and dotted table",
       head + "  CONSTRAINT `k` FOREIGN KEY (`x`) REFERENCES `dv_source`.`x.y` (`id`)" + tail,
       {"k|x|dv_source|x.y|id|0|0"}},
      {"doubled backquotes inside names",
       head +
           "  CONSTRAINT `f``k, q` FOREIGN KEY (`we``ird, col`) REFERENCES `p``q` (`i``d`) "
           "ON DELETE NO ACTION" +
           tail,
       {"f`k, q|we`ird, col||p`q|i`d|1|0"}},
      {"composite key in column order, self reference",
       head +
           "  CONSTRAINT `s` FOREIGN KEY (`p2`, `p1`, `p3`) REFERENCES `t` (`k3`, `k1`, `k2`) "
           "ON DELETE RESTRICT ON UPDATE RESTRICT" +
           tail,
       {"s|p2,p1,p3||t|k3,k1,k2|0|0"}},
      {"every action word",
       head +
           "  CONSTRAINT `a` FOREIGN KEY (`c`) REFERENCES `p` (`i`) ON DELETE SET DEFAULT "
           "ON UPDATE NO ACTION,\n"
           "  CONSTRAINT `b` FOREIGN KEY (`c`) REFERENCES `p` (`i`) ON UPDATE SET DEFAULT "
           "ON DELETE SET NULL,\n"
           "  CONSTRAINT `c` FOREIGN KEY (`c`) REFERENCES `p` (`i`) ON DELETE NO WAY,\n"
           "  CONSTRAINT `d` FOREIGN KEY (`c`) REFERENCES `p` (`i`) ON DELETE CASCADE "
           "ON UPDATE CASCADE" +
           tail,
       {"a|c||p|i|4|1", "b|c||p|i|3|4", "c|c||p|i|0|0", "d|c||p|i|2|2"}},
      {"a string of a CHECK constraint that looks like a key",
       head +
           "  `w` varchar(10) DEFAULT 'a\\\\b''c' COMMENT 'x, CONSTRAINT `q` FOREIGN KEY',\n"
           "  CONSTRAINT `x``y` CHECK (`w` <> 'x\\', CONSTRAINT `z` FOREIGN KEY (b) "
           "REFERENCES p (id)'),\n"
           "  CONSTRAINT `real` FOREIGN KEY (`w`) REFERENCES `p` (`id`)" +
           tail,
       {"real|w||p|id|0|0"}},
      {"columns named like keywords",
       head +
           "  `constraint` int,\n  `foreign` int,\n"
           "  CONSTRAINT `k` FOREIGN KEY (`constraint`) REFERENCES `foreign` (`key`)" +
           tail,
       {"k|constraint||foreign|key|0|0"}},
      {"ANSI quotes",
       "CREATE TABLE \"t\" (\n  \"id\" int,\n  CONSTRAINT \"a\"\"b\" FOREIGN KEY (\"id\") "
       "REFERENCES \"db\".\"p.q\" (\"id\") ON DELETE CASCADE\n)",
       {"a\"b|id|db|p.q|id|2|0"}},
      {"written by hand: no CONSTRAINT name, an index name, MATCH, unquoted names",
       "CREATE TABLE t (id int, CONSTRAINT FOREIGN KEY ix (id) REFERENCES p(id) MATCH FULL "
       "ON DELETE CASCADE, FOREIGN KEY (id) REFERENCES db.p (id))",
       {"|id||p|id|2|0", "|id|db|p|id|0|0"}},
      {"incomplete elements are skipped, the next one still counts",
       head +
           "  CONSTRAINT `a` FOREIGN KEY (`c`, ) REFERENCES `p` (`i`),\n"
           "  CONSTRAINT `b` FOREIGN KEY (`c`) REFERENCES (`i`),\n"
           "  CONSTRAINT `c` FOREIGN KEY (`c`) REFERENCES `p` (`i`) ON, \n"
           "  CONSTRAINT `d` FOREIGN KEY (`c`) REFERENCES `p` (`i`) ON DELETE SET," +
           "  CONSTRAINT `e` FOREIGN KEY (`c`) REFERENCES `p` (`i`)" + tail,
       {"c|c||p|i|0|0", "d|c||p|i|0|0", "e|c||p|i|0|0"}},
      {"a key in the first line is not after a comma",
       "CONSTRAINT `a` FOREIGN KEY (`c`) "
       "REFERENCES `p` (`i`)",
       {}},
      {"text ending inside a key", head + "  CONSTRAINT `a` FOREIGN KEY (`c`) REFERENCES `p", {}},
      {"an unterminated quote", head + "  CONSTRAINT `a", {}},
      {"empty text", "", {}},
  };
  // EXPECT rather than ASSERT, so one failing text does not hide the results of those after it.
  for (const Case& c : cases)
    EXPECT_EQ(DescribeAll(ParseMyCreateTableForeignKeys(c.text)), c.keys) << c.what;
}

// The comment format differs from CREATE text: columns are separated by blanks, a slash stands
// between database and table, and references are separated by semicolons. It carries no key names,
// so the expected strings start with an empty field.
TEST(MyForeignKeyParser, InnoDBComment) {
  struct Case {
    const char* what;
    std::string comment;
    std::vector<std::string> keys;
  };
  // Parsing stops at the first malformed reference but keeps those already read. In the last case
  // (a) REFER s/p(x) is returned, while s/q without its column list ends the run.
  const Case cases[] = {
      {"free-space note and two references",
       "InnoDB free: 3072 kB; (a b) REFER shop/parent(x y) ON DELETE CASCADE ON UPDATE SET NULL; "
       "(c) REFER other(z) ON UPDATE CASCADE",
       {"|a,b|shop|parent|x,y|2|3", "|c||other|z|0|2"}},
      {"actions belong to their own reference",
       "InnoDB free: 10 kB; (a) REFER s/p(x); (b) REFER s/q(y) ON DELETE SET NULL",
       {"|a|s|p|x|0|0", "|b|s|q|y|3|0"}},
      {"no reference", "InnoDB free: 3072 kB", {}},
      {"a reference without its column list ends the parsing",
       "InnoDB free: 1 kB; (a) REFER s/p(x); (b) REFER s/q",
       {"|a|s|p|x|0|0"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DescribeAll(ParseMyInnoDBCommentForeignKeys(c.comment)), c.keys) << c.what;
}

// ---- a database and table held in memory --------------------------------------------------------

class MyForeignKeyModel : public ::testing::Test {
 protected:
  // Builds the database by hand and does not connect it. The version is set directly, in the form
  // major * 10000 + minor * 100 + patch, so 101119 stands for 10.11.19.
  void SetUp() override {
    database_.SetName("shop");
    database_.ServerVersion = 101119;
    table_ = static_cast<TMyTable*>(database_.MyTables().AddItem());
    table_->SetName("orders");
    // Empties the change log so that nothing done during the setup counts as a pending change of
    // the table.
    table_->ModifyList().Clear();
    other_ = static_cast<TMyTable*>(database_.MyTables().AddItem());
    // The capital letter matters: the tests refer to this table as `customers` and `CUSTOMERS` and
    // expect this spelling back.
    other_->SetName("Customers");
  }

  // Reads the keys of text the way a table refresh does (the table holds the text).
  void ReadKeys(const std::string& text) {
    // The text has to be in place before the refresh, because there is no server here to ask for
    // it. The refreshing flag is raised around the call only, so that the tests afterwards work on
    // a table that is no longer being refreshed.
    table_->CreateTableText = text;
    table_->SetStateFlag(TMetaObject::kRefreshing, true);
    table_->ForeignKeys().Refresh();
    table_->SetStateFlag(TMetaObject::kRefreshing, false);
  }

  // A key as a refresh leaves it: read, with an empty change log.
  TMyForeignKey* ReadKey(const std::string& element) {
    // Places the element after a column line, which gives it the comma the parser requires in
    // front of a key.
    ReadKeys("CREATE TABLE `orders` (\n  `id` int,\n  " + element + "\n)");
    // A function that returns a value cannot use the ASSERT macros, which leave with a plain
    // return, so both checks here are EXPECT.
    EXPECT_EQ(table_->ForeignKeys().Count(), 1);
    // The key belongs to the table's list. A test that calls ReadKey again refreshes that list, so
    // it must take the newly returned pointer and drop the earlier one.
    TMyForeignKey* key = table_->ForeignKeys().GetItem(0);
    EXPECT_EQ(key->ModifyList().Count(), 0);
    return key;
  }

  // Holds the two tables below in its table list. The raw pointers are shortcuts into that list
  // and are not freed by the fixture.
  TMyDatabase database_;
  TMyTable* table_ = nullptr;
  TMyTable* other_ = nullptr;
};

// Follows four references through the lookup. `customers` without a database falls into shop and
// takes the known spelling Customers, and so does `shop`.`CUSTOMERS`. The same name in `archive`
// stays as written, because the tables of another database are not known here. A table that is not
// in the list keeps the spelling of the text.
TEST_F(MyForeignKeyModel, ReadingResolvesTheTableSpellingOfTheOwnDatabaseOnly) {
  ReadKeys(
      "CREATE TABLE `orders` (\n  `id` int,\n"
      "  CONSTRAINT `a` FOREIGN KEY (`c`) REFERENCES `customers` (`id`),\n"
      "  CONSTRAINT `b` FOREIGN KEY (`c`) REFERENCES `archive`.`customers` (`id`),\n"
      "  CONSTRAINT `c` FOREIGN KEY (`c`) REFERENCES `shop`.`CUSTOMERS` (`id`),\n"
      "  CONSTRAINT `d` FOREIGN KEY (`c`) REFERENCES `unknown` (`id`)\n)");
  TMyForeignKeys& keys = table_->ForeignKeys();
  // Must hold before the items are fetched by index below.
  ASSERT_EQ(keys.Count(), 4);
  EXPECT_EQ(keys.GetItem(0)->ReferencedDatabase(), "shop");
  EXPECT_EQ(keys.GetItem(0)->ReferencedTable(), "Customers");
  EXPECT_EQ(keys.GetItem(1)->ReferencedDatabase(), "archive");
  EXPECT_EQ(keys.GetItem(1)->ReferencedTable(), "customers");
  EXPECT_EQ(keys.GetItem(2)->ReferencedTable(), "Customers");
  EXPECT_EQ(keys.GetItem(3)->ReferencedTable(), "unknown");
  // Compares pointers: the search returns the item of the list itself, not an equal copy.
  EXPECT_EQ(keys.FindByName("b"), keys.GetItem(1));
}

// The same text is read under several versions. ON UPDATE SET NULL survives from 40008 on and
// becomes RESTRICT at 40007, while ON DELETE SET DEFAULT is kept in each of the four cases.
TEST_F(MyForeignKeyModel, ActionsReadFollowTheServerVersion) {
  struct Case {
    std::int32_t version;
    TMyFKAction on_delete;
    TMyFKAction on_update;
  };
  // SET DEFAULT that the server reports stays; actions the server cannot have do not.
  const Case cases[] = {
      {101119, myfkaSetDefault, myfkaSetNull},
      {40008, myfkaSetDefault, myfkaSetNull},
      {40007, myfkaSetDefault, myfkaRestrict},
      {32350, myfkaSetDefault, myfkaRestrict},
  };
  for (const Case& c : cases) {
    // Set before the read, since the version in force while the keys are read decides which
    // actions are kept.
    database_.ServerVersion = c.version;
    TMyForeignKey* key = ReadKey(
        "CONSTRAINT `k` FOREIGN KEY (`c`) REFERENCES `p` (`i`) ON DELETE SET DEFAULT "
        "ON UPDATE SET NULL");
    EXPECT_EQ(key->OnDelete(), c.on_delete) << c.version;
    EXPECT_EQ(key->OnUpdate(), c.on_update) << c.version;
  }
}

// Reads a key and expects its generated SQL to match the text it came from, then lowers the
// version to see which parts are left out.
TEST_F(MyForeignKeyModel, DefinitionTexts) {
  TMyForeignKey* key = ReadKey(
      "CONSTRAINT `f``k` FOREIGN KEY (`a`, `b c`) REFERENCES `other`.`p.q` (`x`, `y`) "
      "ON DELETE CASCADE ON UPDATE NO ACTION");
  EXPECT_EQ(key->GetCreateSQL(),
            "CONSTRAINT `f``k` FOREIGN KEY (`a`, `b c`) REFERENCES `other`.`p.q` (`x`, `y`) "
            "ON DELETE CASCADE ON UPDATE NO ACTION");
  // An empty argument means the key's present name. A given name replaces it, which is what a
  // renamed key needs: the server still knows it by the old one.
  EXPECT_EQ(key->GetDropSQL(""), "ALTER TABLE `orders` DROP FOREIGN KEY `f``k`;");
  EXPECT_EQ(key->GetDropSQL("old"), "ALTER TABLE `orders` DROP FOREIGN KEY `old`;");
  EXPECT_EQ(key->GetAddSQL(), "ALTER TABLE `orders` ADD " + key->GetCreateSQL() + ";");

  // The own database is not written; a key without name or actions is the bare clause.
  key = ReadKey("FOREIGN KEY (`a`) REFERENCES `shop`.`p` (`x`)");
  EXPECT_EQ(key->Name(), "");
  EXPECT_EQ(key->GetCreateSQL(), "FOREIGN KEY (`a`) REFERENCES `p` (`x`)");

  // Servers before 4.0.8 write no ON UPDATE, before 3.23.50 no actions and no quotes.
  key = ReadKey(
      "CONSTRAINT `k` FOREIGN KEY (`a`) REFERENCES `p` (`x`) ON DELETE SET NULL "
      "ON UPDATE CASCADE");
  // The version changes after the read, so the key still holds both actions. The text is built
  // from the version in force at the call: 40007 omits ON UPDATE, and 32349 omits both actions and
  // the backquotes.
  database_.ServerVersion = 40007;
  EXPECT_EQ(key->GetCreateSQL(),
            "CONSTRAINT `k` FOREIGN KEY (`a`) REFERENCES `p` (`x`) ON DELETE SET NULL");
  database_.ServerVersion = 32349;
  EXPECT_EQ(key->GetCreateSQL(), "CONSTRAINT k FOREIGN KEY (a) REFERENCES p (x)");

  // A key that belongs to no table has nothing to alter, so its texts are empty instead of raising
  // an error.
  TMyForeignKey alone;
  EXPECT_EQ(alone.GetCreateSQL(), "");
  EXPECT_EQ(alone.GetApplySQL(), "");
}

// Walks through the life of a key's changes: setting equal values, redefining, dropping and
// creating. A redefined key is written as a drop followed by an add.
TEST_F(MyForeignKeyModel, ChangesLogTheFirstDefinitionAndApplyDropsAndAddsAgain) {
  TMyForeignKey* key = ReadKey("CONSTRAINT `k` FOREIGN KEY (`a`) REFERENCES `p` (`x`)");
  // Taken before any setter runs, because the change log and the undo statement are both compared
  // with it later.
  const std::string before = key->GetCreateSQL();
  // The same values change nothing.
  key->SetName("k");
  key->SetColumns(List({"a"}));
  key->SetReferencedColumns(List({"x"}));
  key->SetReferencedTable("p");
  key->SetReferencedDatabase("shop");
  key->SetOnDelete(myfkaRestrict);
  EXPECT_EQ(key->ModifyList().Count(), 0);
  EXPECT_EQ(key->GetApplySQL(), "");

  // Four setters in a row, yet the log must hold the definition from before the first of them and
  // not one of the states in between.
  key->SetColumns(List({"a", "b"}));
  key->SetReferencedColumns(List({"x", "y"}));
  key->SetOnDelete(myfkaCascade);
  key->SetName("k2");
  const TModifyList& log = key->ModifyList();
  // ASSERT because the index is used in the next line, where -1 would not name an entry.
  ASSERT_GE(log.IndexOfKind(mkRedefined), 0);
  EXPECT_EQ(log.Items(log.IndexOfKind(mkRedefined))->Text(), before);
  // The drop uses the old name `k`, the one the server knows, and the add uses `k2`. The
  // statements are separated by CR LF with nothing after the last one. The server test below
  // relies on that separator to cut the script.
  EXPECT_EQ(key->GetApplySQL(),
            "ALTER TABLE `orders` DROP FOREIGN KEY `k`;\r\n"
            "ALTER TABLE `orders` ADD CONSTRAINT `k2` FOREIGN KEY (`a`, `b`) REFERENCES `p` "
            "(`x`, `y`) ON DELETE CASCADE;");
  // The statement that puts the old key back, once however often the script is asked for.
  EXPECT_EQ(key->GetAlterSQL(), "ALTER TABLE `orders` ADD " + before + ";\r\n");
  key->GetApplySQL();
  EXPECT_EQ(key->GetAlterSQL(), "ALTER TABLE `orders` ADD " + before + ";\r\n");

  // A dropped key drops its name.
  key = ReadKey("CONSTRAINT `k` FOREIGN KEY (`a`) REFERENCES `p` (`x`)");
  // Marks the key in its own log without removing it from the list, so the script can still be
  // asked for.
  key->LogChange(mkDropped);
  EXPECT_EQ(key->GetApplySQL(), "ALTER TABLE `orders` DROP FOREIGN KEY `k`;");

  // A new key is added whole.
  TMyForeignKey* created = table_->ForeignKeys().Add();
  created->SetName("n");
  created->SetColumns(List({"a"}));
  created->SetReferencedTable("p");
  created->SetReferencedColumns(List({"x"}));
  EXPECT_EQ(created->GetApplySQL(),
            "ALTER TABLE `orders` ADD CONSTRAINT `n` FOREIGN KEY (`a`) REFERENCES `p` (`x`);");
}

// Setting is stricter than reading: SET DEFAULT stays when the server reports it, but a setter
// refuses it. Apart from that, ON UPDATE is accepted from 40008 and ON DELETE from 32350, and the
// cases sit on both sides of each limit.
TEST_F(MyForeignKeyModel, ActionChangesTakeOnlyWhatTheServerOffers) {
  struct Case {
    std::int32_t version;
    TMyFKAction value;
    bool on_update;
    // False means that the setter changes nothing: the action stays RESTRICT and no redefinition
    // is logged.
    bool taken;
  };
  const Case cases[] = {
      {101119, myfkaCascade, false, true},    {101119, myfkaSetNull, true, true},
      {101119, myfkaNoAction, true, true},    {101119, myfkaSetDefault, false, false},
      {101119, myfkaSetDefault, true, false}, {40007, myfkaCascade, true, false},
      {40008, myfkaCascade, true, true},      {32349, myfkaCascade, false, false},
      {32350, myfkaCascade, false, true},
  };
  for (const Case& c : cases) {
    // Each key is first read as on a modern server, so that all cases start alike. The version of
    // the case is set afterwards and affects the setter alone.
    database_.ServerVersion = 101119;
    TMyForeignKey* key = ReadKey("CONSTRAINT `k` FOREIGN KEY (`a`) REFERENCES `p` (`x`)");
    database_.ServerVersion = c.version;
    if (c.on_update)
      key->SetOnUpdate(c.value);
    else
      key->SetOnDelete(c.value);
    const TMyFKAction now = c.on_update ? key->OnUpdate() : key->OnDelete();
    EXPECT_EQ(now, c.taken ? c.value : myfkaRestrict) << c.version << " " << c.value;
    // The log has to agree with the value, as a logged but refused change would produce a needless
    // drop and add.
    EXPECT_EQ(key->ModifyList().HasKind(mkRedefined), c.taken) << c.version << " " << c.value;
  }
  // Without a table there is no server version to ask, and the action is refused.
  TMyForeignKey alone;
  alone.SetOnDelete(myfkaCascade);
  EXPECT_EQ(alone.OnDelete(), myfkaRestrict);
}

// The copy belongs to no table, and the test before this one shows that SetOnDelete has no effect
// on such a key. Assign must therefore carry the actions over by another way than that refusal
// allows.
TEST_F(MyForeignKeyModel, AssignCopiesDatabaseAndActions) {
  TMyForeignKey* key = ReadKey(
      "CONSTRAINT `k` FOREIGN KEY (`a`) REFERENCES `o`.`p` (`x`) ON DELETE CASCADE "
      "ON UPDATE SET NULL");
  TMyForeignKey copy;
  copy.Assign(*key);
  EXPECT_EQ(copy.Name(), "k");
  EXPECT_EQ(copy.ReferencedDatabase(), "o");
  EXPECT_EQ(copy.ReferencedTable(), "p");
  EXPECT_EQ(Join(copy.Columns()), "a");
  EXPECT_EQ(Join(copy.ReferencedColumns()), "x");
  EXPECT_EQ(copy.OnDelete(), myfkaCascade);
  EXPECT_EQ(copy.OnUpdate(), myfkaSetNull);
}

// ---- the real server ----------------------------------------------------------------------------

std::string Q(const std::string& name) {
  // Short because the statements below quote so many names, several of which hold blanks, dots or
  // backquotes.
  return QuoteMySqlName(name);
}

// Works with two connections: session_ creates, alters and drops tables, while database_ carries
// the objects under test. Tables made through Create are recorded in drops_ and removed after each
// test.
class MyForeignKeyServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigureMyDatabase(database_, MyTransport::kDirect);
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on an open
    // connection.
    ASSERT_TRUE(database_.Connect());
  }
  void TearDown() override {
    // Goes backwards because a child table is created after its parents, and InnoDB refuses to
    // drop a parent that is still referenced. Each drop has its own try block, so one failure does
    // not leave the remaining tables behind.
    for (auto it = drops_.rbegin(); it != drops_.rend(); ++it) {
      try {
        session_.Exec("DROP TABLE IF EXISTS " + *it);
      } catch (const Exception&) {
      }
    }
  }

  // Creates a table (dropped at the end, later ones first).
  void Create(const std::string& qualified_name, const std::string& body) {
    session_.Exec("CREATE TABLE " + qualified_name + " " + body);
    // Recorded only once the statement has succeeded, and already quoted, since TearDown pastes
    // the text into DROP as it is.
    drops_.push_back(qualified_name);
  }

  // A table object of the test database, as a refresh of the table list leaves it.
  TMyTable* AddTable(const std::string& name) {
    auto* table = static_cast<TMyTable*>(database_.MyTables().AddItem());
    table->SetName(name);
    table->ModifyList().Clear();
    return table;
  }

  std::string ShowCreate(const std::string& qualified_name) {
    std::string text;
    // SHOW CREATE TABLE returns one row with the table name in column 0 and the statement in
    // column 1.
    ExecForEachRow(&database_, "SHOW CREATE TABLE " + qualified_name, 0,
                   [&](TDataSet& row, std::int32_t) { text = row.Fields(1)->AsString(); });
    return text;
  }

  // The line of the table's CREATE text that begins with Start (without its comma); empty when
  // none does.
  std::string LineOf(const std::string& qualified_name, const std::string& start) {
    // Splits the text at line breaks and compares trimmed lines, because the server writes each
    // constraint on a line of its own.
    const std::string text = ShowCreate(qualified_name);
    std::size_t begin = 0;
    while (begin < text.size()) {
      std::size_t end = text.find('\n', begin);
      // The last line has no line break after it, so it ends with the text.
      if (end == std::string::npos) end = text.size();
      std::string line = Trim(std::string_view(text).substr(begin, end - begin));
      // A key that is dropped and added again can move to another position in the list, where it
      // may gain or lose the comma. Without it the two lines compare equal.
      if (!line.empty() && line.back() == ',') line.pop_back();
      if (line.starts_with(start)) return line;
      begin = end + 1;
    }
    return {};
  }

  PlainSession session_;
  TMyDatabase database_;
  std::vector<std::string> drops_;
};

// Checks the whole round trip with names that are hard to quote. Each key is read from the server,
// dropped by its own DROP text and added by its own ADD text, after which the server must show the
// same line as before.
TEST_F(MyForeignKeyServer, ReadsEveryKindOfKeyAndItsTextRecreatesTheSameKey) {
  const std::string own = GetTestServer().database;
  const std::string source = GetTestServer().source_database;
  // Appended to the table names and most constraint names, so they stay apart from those of other
  // runs in the same database.
  const std::string u = UniqueName("");
  const std::string ext = "ext.ref" + u;
  const std::string parent = "fk parent" + u;
  const std::string dotted = "a.b" + u;
  const std::string child = "ch`ild é" + u;
  Create(Q(source) + "." + Q(ext), "(id INT PRIMARY KEY) ENGINE=InnoDB");
  // The composite key below refers to (k, id), and InnoDB needs an index on the parent that begins
  // with those columns in that order.
  Create(Q(parent),
         "(id INT NOT NULL PRIMARY KEY, k INT NOT NULL, UNIQUE KEY (k, id)) ENGINE=InnoDB");
  Create(Q(dotted), "(id INT PRIMARY KEY) ENGINE=InnoDB");
  struct Expected {
    std::string name;
    std::string columns;
    std::string database;
    std::string table;
    std::string referenced_columns;
    TMyFKAction on_delete;
    TMyFKAction on_update;
  };
  // The order counts, as the CREATE statement below picks the names by index. Entry 3 is not used
  // there: that key is written without a name, and the server calls it after the child table with
  // _ibfk_1 added. Where a clause is absent, RESTRICT is expected.
  const std::vector<Expected> expected = {
      {"fk self" + u, "parent", own, child, "id", myfkaCascade, myfkaRestrict},
      {"fk_comp" + u, "p2,p1", own, parent, "k,id", myfkaSetNull, myfkaNoAction},
      {"f`k.q ü" + u, "x", source, ext, "id", myfkaRestrict, myfkaRestrict},
      {child + "_ibfk_1", "y", own, dotted, "id", myfkaRestrict, myfkaCascade},
      {"fk_w" + u, "we`ird, col", own, parent, "id", myfkaNoAction, myfkaSetNull},
      // InnoDB takes SET DEFAULT but keeps RESTRICT.
      {"fk_sd" + u, "sd", own, parent, "id", myfkaRestrict, myfkaRestrict},
  };
  // Mixes the keys with CHECK constraints, one of which holds a key definition inside its string.
  // The columns used with SET NULL are nullable, since InnoDB rejects that action on NOT NULL
  // columns.
  Create(Q(child),
         "(id INT NOT NULL PRIMARY KEY, parent INT, p1 INT, p2 INT, x INT, y INT, z INT, "
         "w VARCHAR(100), sd INT DEFAULT 1, `we``ird, col` INT, "
         "CONSTRAINT " +
             Q("c_chk" + u) +
             " CHECK (z > 0), CHECK (z < 5), "
             "CONSTRAINT " +
             Q("tricky" + u) +
             " CHECK (w <> 'x\\', CONSTRAINT `bad` FOREIGN KEY "
             "(z) REFERENCES p (id)'), "
             "CONSTRAINT " +
             Q(expected[0].name) + " FOREIGN KEY (parent) REFERENCES " + Q(child) +
             " (id) ON DELETE CASCADE, "
             "CONSTRAINT " +
             Q(expected[1].name) + " FOREIGN KEY (p2, p1) REFERENCES " + Q(parent) +
             " (k, id) ON DELETE SET NULL ON UPDATE NO ACTION, "
             "CONSTRAINT " +
             Q(expected[2].name) + " FOREIGN KEY (x) REFERENCES " + Q(source) + "." + Q(ext) +
             " (id) ON UPDATE RESTRICT ON DELETE RESTRICT, "
             "FOREIGN KEY (y) REFERENCES " +
             Q(dotted) +
             " (id) ON UPDATE CASCADE, "
             "CONSTRAINT " +
             Q(expected[4].name) + " FOREIGN KEY (`we``ird, col`) REFERENCES " + Q(parent) +
             " (id) ON DELETE NO ACTION ON UPDATE SET NULL, "
             "CONSTRAINT " +
             Q(expected[5].name) + " FOREIGN KEY (sd) REFERENCES " + Q(parent) +
             " (id) ON DELETE SET DEFAULT) ENGINE=InnoDB");

  TMyTable* table = AddTable(child);
  TMyForeignKeys& keys = table->ForeignKeys();
  // No CREATE text is supplied here, unlike in ReadKeys above, so the keys have to come from the
  // server.
  keys.Refresh();
  ASSERT_EQ(keys.Count(), static_cast<int>(expected.size())) << ShowCreate(Q(child));
  for (const Expected& e : expected) {
    TMyForeignKey* key = keys.FindByName(e.name);
    ASSERT_NE(key, nullptr) << e.name;
    EXPECT_EQ(Join(key->Columns()), e.columns) << e.name;
    EXPECT_EQ(key->ReferencedDatabase(), e.database) << e.name;
    EXPECT_EQ(key->ReferencedTable(), e.table) << e.name;
    EXPECT_EQ(Join(key->ReferencedColumns()), e.referenced_columns) << e.name;
    EXPECT_EQ(key->OnDelete(), e.on_delete) << e.name;
    EXPECT_EQ(key->OnUpdate(), e.on_update) << e.name;
    EXPECT_EQ(key->ModifyList().Count(), 0) << e.name;

    // Dropped and added again by its own texts, the key is what it was.
    const std::string start = "CONSTRAINT " + Q(e.name) + " ";
    // Kept before the drop, as it is the line the key must have again at the end of the round.
    const std::string line = LineOf(Q(child), start);
    ASSERT_FALSE(line.empty()) << e.name;
    session_.Exec(key->GetDropSQL(""));
    // Proves that the drop took effect. Otherwise the comparison after the add would pass on a key
    // that had never been gone.
    EXPECT_EQ(LineOf(Q(child), start), "") << e.name;
    // Built from the object in memory, which was not refreshed after the drop.
    session_.Exec(key->GetAddSQL());
    EXPECT_EQ(LineOf(Q(child), start), line) << key->GetAddSQL();
  }
  // The CHECK constraints are still there, and still no keys.
  EXPECT_NE(LineOf(Q(child), "CONSTRAINT " + Q("c_chk" + u) + " CHECK"), "");
  // A second refresh must replace the list and not append to it, so the count stays the same.
  keys.Refresh();
  EXPECT_EQ(keys.Count(), static_cast<int>(expected.size()));
}

// Applies one change in full, then stops a second one halfway and cancels it.
TEST_F(MyForeignKeyServer, ApplyChangesTheKeyAndCancelPutsBackWhatAFailedScriptDropped) {
  const std::string parent = UniqueName("fk_apply_parent");
  const std::string child = UniqueName("fk_apply_child");
  const std::string name = UniqueName("fk_apply");
  Create(Q(parent), "(id INT NOT NULL PRIMARY KEY) ENGINE=InnoDB");
  Create(Q(child), "(id INT NOT NULL PRIMARY KEY, p INT, CONSTRAINT " + Q(name) +
                       " FOREIGN KEY (p) REFERENCES " + Q(parent) + " (id)) ENGINE=InnoDB");
  TMyTable* table = AddTable(child);
  table->ForeignKeys().Refresh();
  ASSERT_EQ(table->ForeignKeys().Count(), 1);
  TMyForeignKey* key = table->ForeignKeys().GetItem(0);
  // The table has a single constraint, so the bare word CONSTRAINT is enough to find its line.
  const std::string original = LineOf(Q(child), "CONSTRAINT");

  key->SetOnDelete(myfkaCascade);
  key->Apply();
  EXPECT_EQ(LineOf(Q(child), "CONSTRAINT"), "CONSTRAINT " + Q(name) +
                                                " FOREIGN KEY (`p`) "
                                                "REFERENCES " +
                                                Q(parent) + " (`id`) ON DELETE CASCADE");
  EXPECT_EQ(key->ModifyList().Count(), 0);

  // A script that stopped after its drop: the cancel adds the key as it was before the change.
  const std::string before = LineOf(Q(child), "CONSTRAINT");
  key->SetOnUpdate(myfkaSetNull);
  const std::string script = key->GetApplySQL();
  // Runs only the part before the first CR LF, the DROP statement, and so leaves the server as a
  // script that broke off there.
  session_.Exec(script.substr(0, script.find("\r\n")));
  EXPECT_EQ(LineOf(Q(child), "CONSTRAINT"), "");
  // Raised by hand because the test ran the script itself and did not go through Apply. With the
  // flag set, the cancel sends the statement that adds the old key again.
  key->SetStateFlag(TMetaObject::kUndoOnCancel, true);
  key->CancelChanges();
  EXPECT_EQ(LineOf(Q(child), "CONSTRAINT"), before);
  // Shows that the restored state is the one after the first Apply, with ON DELETE CASCADE, and
  // not the key as it was created.
  EXPECT_NE(before, original);
}

// In a LIKE pattern an underscore matches any one character, so fkc_a_b also finds fkc_aXb. The
// lookup must still take the comment of the exact name. If it did not, the reference to s/wrong
// would show up among the keys.
TEST_F(MyForeignKeyServer, OldServersReadTheInnoDBCommentOfExactlyTheirTable) {
  // The comment the servers before 3.23.50 kept their references in; two tables whose names
  // match each other as LIKE patterns.
  const std::string u = UniqueName("");
  const std::string mine = "fkc_a_b" + u;
  const std::string other = "fkc_aXb" + u;
  Create(Q(other), "(a INT) ENGINE=MyISAM COMMENT='InnoDB free: 1 kB; (a) REFER s/wrong(x)'");
  Create(Q(mine),
         "(a INT, b INT) ENGINE=MyISAM "
         "COMMENT='InnoDB free: 3072 kB; (a b) REFER shop/p(x y) ON DELETE CASCADE'");
  TMyTable* table = AddTable(mine);
  // Overrides the version found while connecting, so a modern server is read by the rules of an
  // old one. 32349 lies just below 32350, from where CREATE text is used.
  database_.ServerVersion = 32349;
  table->ForeignKeys().Refresh();
  ASSERT_EQ(table->ForeignKeys().Count(), 1);
  TMyForeignKey* key = table->ForeignKeys().GetItem(0);
  EXPECT_EQ(key->Name(), "");
  EXPECT_EQ(Join(key->Columns()), "a,b");
  EXPECT_EQ(key->ReferencedDatabase(), "shop");
  EXPECT_EQ(key->ReferencedTable(), "p");
  EXPECT_EQ(Join(key->ReferencedColumns()), "x,y");
  // Those servers offer no referential actions.
  EXPECT_EQ(key->OnDelete(), myfkaRestrict);
  // Before foreign keys there is nothing to read.
  database_.ServerVersion = 32343;
  // The key found a moment ago must go: a refresh that reads nothing leaves an empty list.
  table->ForeignKeys().Refresh();
  EXPECT_EQ(table->ForeignKeys().Count(), 0);
}

}  // namespace
}  // namespace dv
