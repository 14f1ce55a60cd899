/*
 * Checks foreign keys of MySQL tables without a server, from parsing to the scripts that change
 * them. The parser tests turn each parsed key into one line of text and compare whole lists, so a
 * missing, extra or misplaced key fails. The remaining tests use a database and table held in
 * memory: a CREATE text is placed in the table, a refresh turns it into key objects, and their
 * setters, change log and SQL texts are then examined. The server version is a plain number in the
 * database object, and it steers both what is read and what is written, so the order of setting it
 * and reading a key matters.
 */
#include "metadata/mysql/my_foreign_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_table.h"
#include "platform/dataset.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {


std::string Join(const std::vector<std::string>& items) {
  std::string result;
  // Unlike the overload below, this one has no index and puts a comma only once there is text
  // before it.
  for (const std::string& item : items) result += (result.empty() ? "" : ",") + item;
  return result;
}

std::string Join(const TStringList& items) {
  std::string result;
  for (int i = 0; i < items.Count(); ++i) result += (i == 0 ? "" : ",") + items[i];
  return result;
}

// One parsed key as "name|columns|database|table|referenced columns|on delete|on update".
std::string Describe(const TMyForeignKeyText& key) {
  // The actions appear as the numbers of their enum values. By the cases below, 0 is RESTRICT or
  // no action clause, 1 NO ACTION, 2 CASCADE, 3 SET NULL and 4 SET DEFAULT; renumbering the enum
  // would break the expected strings. An unnamed key begins with "|", and a reference without a
  // database leaves the third field blank.
  return key.Name + "|" + Join(key.Columns) + "|" + key.ReferencedDatabase + "|" +
         key.ReferencedTable + "|" + Join(key.ReferencedColumns) + "|" +
         std::to_string(key.OnDelete) + "|" + std::to_string(key.OnUpdate);
}

std::vector<std::string> DescribeAll(const std::vector<TMyForeignKeyText>& keys) {
  std::vector<std::string> result;
  for (const TMyForeignKeyText& key : keys) result.push_back(Describe(key));
  return result;
}

TStringList List(std::initializer_list<const char*> items) {
  TStringList list;
  for (const char* item : items) list.Add(item);
  return list;
}

// ---- reading the CREATE text --------------------------------------------------------------------

TEST(MyForeignKeyParser, CreateTextElements) {
  // The text in what is printed on failure, since all cases share one assertion.
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> keys;
  };
  // Ends with a comma because the parser accepts an element only after one; the case whose text
  // starts directly with CONSTRAINT yields no key for that reason. Elements placed between head
  // and tail therefore need no comma of their own in front.
  const std::string head = "CREATE TABLE `t` (\n  `id` int(11) NOT NULL,\n";
  const std::string tail = "\n) ENGINE=InnoDB";
  // Where the parser gives up matters. A broken column list, as in (`c`, ), or a missing table
  // after REFERENCES loses the key, and reading resumes at the next element. A broken action does
  // not: "ON DELETE SET," or "NO WAY" keeps the key with action 0. Strings are skipped whole: in
  // 'x\', CONSTRAINT `z` ...' the backslash keeps the string open, and in 'a\\b''c' the escaped
  // backslash and the doubled quote do not end it. Quoted names keep dots, commas and keywords as
  // plain characters, so `a.b` is one table without a database.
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
  // The order of the keys counts too: they must come out as they stand in the text.
  for (const Case& c : cases)
    EXPECT_EQ(DescribeAll(ParseMyCreateTableForeignKeys(c.text)), c.keys) << c.what;
}

TEST(MyForeignKeyParser, InnoDBComment) {
  struct Case {
    const char* what;
    std::string comment;
    std::vector<std::string> keys;
  };
  // In this format columns are separated by blanks and a slash divides database and table, so "(a
  // b) REFER shop/parent(x y)" gives a,b and x,y. There is no name, hence the leading "|". Without
  // a slash, as in other(z), the database stays blank.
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
  // The parser reports the actions as written and knows no version; dropping those a server cannot
  // have happens later, when the key objects are filled.
  for (const Case& c : cases)
    EXPECT_EQ(DescribeAll(ParseMyInnoDBCommentForeignKeys(c.comment)), c.keys) << c.what;
}

// ---- a database and table held in memory --------------------------------------------------------

class MyForeignKeyModel : public ::testing::Test {
 protected:
  void SetUp() override {
    database_.SetName("shop");
    // Stands for 10.11.19, a version that has both referential actions; tests that need an older
    // server overwrite it.
    database_.ServerVersion = 101119;
    table_ = static_cast<TMyTable*>(database_.MyTables().AddItem());
    table_->SetName("orders");
    // Clears what naming the table may have logged, so the tests begin without pending changes.
    table_->ModifyList().Clear();
    other_ = static_cast<TMyTable*>(database_.MyTables().AddItem());
    // The capital letter is deliberate: references written as customers or CUSTOMERS must take
    // over this spelling.
    other_->SetName("Customers");
  }

  // Reads the keys of text the way a table refresh does (the table holds the text).
  void ReadKeys(const std::string& text) {
    table_->CreateTableText = text;
    // With the flag raised, Refresh takes the keys from CreateTableText, which is what lets it
    // work without a connection. It is lowered right after the read, so that edits made by the
    // tests do not run as part of a refresh.
    table_->SetStateFlag(TMetaObject::kRefreshing, true);
    table_->ForeignKeys().Refresh();
    table_->SetStateFlag(TMetaObject::kRefreshing, false);
  }

  // A key as a refresh leaves it: read, with an empty change log.
  TMyForeignKey* ReadKey(const std::string& element) {
    // The id column comes first so that the element follows a comma, without which the parser
    // would not see it.
    ReadKeys("CREATE TABLE `orders` (\n  `id` int,\n  " + element + "\n)");
    // ASSERT macros need a function returning void, so the helper can only use EXPECT here.
    EXPECT_EQ(table_->ForeignKeys().Count(), 1);
    // The key belongs to the table's list, which each call reads anew; callers take the returned
    // pointer afresh instead of keeping an earlier one.
    TMyForeignKey* key = table_->ForeignKeys().GetItem(0);
    EXPECT_EQ(key->ModifyList().Count(), 0);
    return key;
  }

  TMyDatabase database_;
  TMyTable* table_ = nullptr;
  TMyTable* other_ = nullptr;
};

// Key a names no database and gets shop, then the spelling Customers from the table list. Key c
// reaches the same table by its full name. Key b keeps customers because archive is another
// database, and d keeps its text because no table of that name is in the list.
TEST_F(MyForeignKeyModel, ReadingResolvesTheTableSpellingOfTheOwnDatabaseOnly) {
  ReadKeys(
      "CREATE TABLE `orders` (\n  `id` int,\n"
      "  CONSTRAINT `a` FOREIGN KEY (`c`) REFERENCES `customers` (`id`),\n"
      "  CONSTRAINT `b` FOREIGN KEY (`c`) REFERENCES `archive`.`customers` (`id`),\n"
      "  CONSTRAINT `c` FOREIGN KEY (`c`) REFERENCES `shop`.`CUSTOMERS` (`id`),\n"
      "  CONSTRAINT `d` FOREIGN KEY (`c`) REFERENCES `unknown` (`id`)\n)");
  TMyForeignKeys& keys = table_->ForeignKeys();
  ASSERT_EQ(keys.Count(), 4);
  EXPECT_EQ(keys.GetItem(0)->ReferencedDatabase(), "shop");
  EXPECT_EQ(keys.GetItem(0)->ReferencedTable(), "Customers");
  EXPECT_EQ(keys.GetItem(1)->ReferencedDatabase(), "archive");
  EXPECT_EQ(keys.GetItem(1)->ReferencedTable(), "customers");
  EXPECT_EQ(keys.GetItem(2)->ReferencedTable(), "Customers");
  EXPECT_EQ(keys.GetItem(3)->ReferencedTable(), "unknown");
  // The lookup returns the very object in the list, not a copy.
  EXPECT_EQ(keys.FindByName("b"), keys.GetItem(1));
}

// One text is read under four versions. ON UPDATE is kept from 4.0.8 on, so 40008 gives SET NULL
// while 40007 falls back to RESTRICT; ON DELETE is still kept at 32350.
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
    // Must come before ReadKey, because the actions are filtered while the key is read.
    database_.ServerVersion = c.version;
    TMyForeignKey* key = ReadKey(
        "CONSTRAINT `k` FOREIGN KEY (`c`) REFERENCES `p` (`i`) ON DELETE SET DEFAULT "
        "ON UPDATE SET NULL");
    EXPECT_EQ(key->OnDelete(), c.on_delete) << c.version;
    EXPECT_EQ(key->OnUpdate(), c.on_update) << c.version;
  }
}

TEST_F(MyForeignKeyModel, DefinitionTexts) {
  TMyForeignKey* key = ReadKey(
      "CONSTRAINT `f``k` FOREIGN KEY (`a`, `b c`) REFERENCES `other`.`p.q` (`x`, `y`) "
      "ON DELETE CASCADE ON UPDATE NO ACTION");
  // Reading and writing are inverse here: the text comes back character for character, including
  // the doubled backquote and the quoted dot.
  EXPECT_EQ(key->GetCreateSQL(),
            "CONSTRAINT `f``k` FOREIGN KEY (`a`, `b c`) REFERENCES `other`.`p.q` (`x`, `y`) "
            "ON DELETE CASCADE ON UPDATE NO ACTION");
  EXPECT_EQ(key->GetDropSQL(""), "ALTER TABLE `orders` DROP FOREIGN KEY `f``k`;");
  // The argument takes the place of the key's own name, which is needed once a key has been
  // renamed but the server still knows the old name.
  EXPECT_EQ(key->GetDropSQL("old"), "ALTER TABLE `orders` DROP FOREIGN KEY `old`;");
  EXPECT_EQ(key->GetAddSQL(), "ALTER TABLE `orders` ADD " + key->GetCreateSQL() + ";");

  // The own database is not written; a key without name or actions is the bare clause.
  key = ReadKey("FOREIGN KEY (`a`) REFERENCES `shop`.`p` (`x`)");
  EXPECT_EQ(key->Name(), "");
  // The written `shop`. prefix is left out, since the key's table lives in that same database.
  EXPECT_EQ(key->GetCreateSQL(), "FOREIGN KEY (`a`) REFERENCES `p` (`x`)");

  // Servers before 4.0.8 write no ON UPDATE, before 3.23.50 no actions and no quotes.
  key = ReadKey(
      "CONSTRAINT `k` FOREIGN KEY (`a`) REFERENCES `p` (`x`) ON DELETE SET NULL "
      "ON UPDATE CASCADE");
  // Lowered after the read, so the key still holds both actions and only the writing leaves one
  // out.
  database_.ServerVersion = 40007;
  EXPECT_EQ(key->GetCreateSQL(),
            "CONSTRAINT `k` FOREIGN KEY (`a`) REFERENCES `p` (`x`) ON DELETE SET NULL");
  database_.ServerVersion = 32349;
  // Here the quotes go as well, from the constraint name to the referenced columns.
  EXPECT_EQ(key->GetCreateSQL(), "CONSTRAINT k FOREIGN KEY (a) REFERENCES p (x)");

  // A key outside any table has no table name to alter and no server version to follow, and its
  // texts are blank.
  TMyForeignKey alone;
  EXPECT_EQ(alone.GetCreateSQL(), "");
  EXPECT_EQ(alone.GetApplySQL(), "");
}

// A key is changed by dropping it and adding it again, so the log has to remember the definition
// from before the first change: it supplies the old name for the DROP and the full clause for
// putting the key back.
TEST_F(MyForeignKeyModel, ChangesLogTheFirstDefinitionAndApplyDropsAndAddsAgain) {
  TMyForeignKey* key = ReadKey("CONSTRAINT `k` FOREIGN KEY (`a`) REFERENCES `p` (`x`)");
  // Taken before any setter runs; both the log entry and the undo statement are compared with it.
  const std::string before = key->GetCreateSQL();
  // The same values change nothing.
  key->SetName("k");
  key->SetColumns(List({"a"}));
  key->SetReferencedColumns(List({"x"}));
  key->SetReferencedTable("p");
  key->SetReferencedDatabase("shop");
  key->SetOnDelete(myfkaRestrict);
  // Setters compare before they log, so writing back the present values produces neither an entry
  // nor a script.
  EXPECT_EQ(key->ModifyList().Count(), 0);
  EXPECT_EQ(key->GetApplySQL(), "");

  // Four changes follow, but the logged text stays the definition from before the first of them.
  key->SetColumns(List({"a", "b"}));
  key->SetReferencedColumns(List({"x", "y"}));
  key->SetOnDelete(myfkaCascade);
  key->SetName("k2");
  const TModifyList& log = key->ModifyList();
  // Guards the next line, which uses the index to fetch the entry.
  ASSERT_GE(log.IndexOfKind(mkRedefined), 0);
  EXPECT_EQ(log.Items(log.IndexOfKind(mkRedefined))->Text(), before);
  // The DROP names k, as the server still knows it, while the ADD already uses k2 and the new
  // columns.
  EXPECT_EQ(key->GetApplySQL(),
            "ALTER TABLE `orders` DROP FOREIGN KEY `k`;\r\n"
            "ALTER TABLE `orders` ADD CONSTRAINT `k2` FOREIGN KEY (`a`, `b`) REFERENCES `p` "
            "(`x`, `y`) ON DELETE CASCADE;");
  // The statement that puts the old key back, once however often the script is asked for.
  EXPECT_EQ(key->GetAlterSQL(), "ALTER TABLE `orders` ADD " + before + ";\r\n");
  // Asking again must not append a second undo statement; otherwise a cancel would try to add the
  // same key twice.
  key->GetApplySQL();
  EXPECT_EQ(key->GetAlterSQL(), "ALTER TABLE `orders` ADD " + before + ";\r\n");

  // A dropped key drops its name.
  key = ReadKey("CONSTRAINT `k` FOREIGN KEY (`a`) REFERENCES `p` (`x`)");
  // The drop entry replaces the whole pair: the script has the DROP alone, with no ADD after it.
  key->LogChange(mkDropped);
  EXPECT_EQ(key->GetApplySQL(), "ALTER TABLE `orders` DROP FOREIGN KEY `k`;");

  // A new key is added whole.
  TMyForeignKey* created = table_->ForeignKeys().Add();
  // No earlier definition exists for this key, so its script has no DROP, however many setters
  // run.
  created->SetName("n");
  created->SetColumns(List({"a"}));
  created->SetReferencedTable("p");
  created->SetReferencedColumns(List({"x"}));
  EXPECT_EQ(created->GetApplySQL(),
            "ALTER TABLE `orders` ADD CONSTRAINT `n` FOREIGN KEY (`a`) REFERENCES `p` (`x`);");
}

// Choosing an action is stricter than reading one: SET DEFAULT is refused on 10.11.19 for both
// clauses, although a key read with it keeps it.
TEST_F(MyForeignKeyModel, ActionChangesTakeOnlyWhatTheServerOffers) {
  struct Case {
    std::int32_t version;
    TMyFKAction value;
    bool on_update;
    bool taken;
  };
  // The thresholds are tested from both sides: CASCADE on update is refused at 40007 and taken at
  // 40008, and on delete refused at 32349 and taken at 32350.
  const Case cases[] = {
      {101119, myfkaCascade, false, true},    {101119, myfkaSetNull, true, true},
      {101119, myfkaNoAction, true, true},    {101119, myfkaSetDefault, false, false},
      {101119, myfkaSetDefault, true, false}, {40007, myfkaCascade, true, false},
      {40008, myfkaCascade, true, true},      {32349, myfkaCascade, false, false},
      {32350, myfkaCascade, false, true},
  };
  for (const Case& c : cases) {
    // Each key is read under the new version and only then meets the version of its case, so the
    // outcome depends on the setter alone. The text has no actions, so each key starts at
    // RESTRICT.
    database_.ServerVersion = 101119;
    TMyForeignKey* key = ReadKey("CONSTRAINT `k` FOREIGN KEY (`a`) REFERENCES `p` (`x`)");
    database_.ServerVersion = c.version;
    if (c.on_update)
      key->SetOnUpdate(c.value);
    else
      key->SetOnDelete(c.value);
    const TMyFKAction now = c.on_update ? key->OnUpdate() : key->OnDelete();
    EXPECT_EQ(now, c.taken ? c.value : myfkaRestrict) << c.version << " " << c.value;
    // A refused value must leave no trace in the log either, or Apply would drop and add the key
    // for nothing.
    EXPECT_EQ(key->ModifyList().HasKind(mkRedefined), c.taken) << c.version << " " << c.value;
  }
  // Without a table there is no server version to ask, so the action is refused.
  TMyForeignKey alone;
  alone.SetOnDelete(myfkaCascade);
  EXPECT_EQ(alone.OnDelete(), myfkaRestrict);
}

TEST_F(MyForeignKeyModel, AssignCopiesDatabaseAndActions) {
  TMyForeignKey* key = ReadKey(
      "CONSTRAINT `k` FOREIGN KEY (`a`) REFERENCES `o`.`p` (`x`) ON DELETE CASCADE "
      "ON UPDATE SET NULL");
  // The target belongs to no table. As the test above shows, SetOnDelete would refuse CASCADE on
  // such a key, so the actions have to arrive by another way than that setter.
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

}  // namespace
}  // namespace dv
