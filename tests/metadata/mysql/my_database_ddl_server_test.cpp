// The DDL of a MySQL database object against the private server: the CREATE text, the change
// script of what its change log recorded (created, changed, dropped), applying it, and
// cancelling local changes of its catalogue lists; and the collations read at connect.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_views.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

// A text as a single-quoted SQL string for the names the tests use (no quotes or backslashes).
std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

// "charset collation" of a database on the server; empty when there is no such database.
std::string ServerCharset(PlainSession& session, const std::string& name) {
  const std::vector<std::string> rows = session.Column(
      "SELECT CONCAT(DEFAULT_CHARACTER_SET_NAME, ' ', DEFAULT_COLLATION_NAME) FROM "
      "information_schema.SCHEMATA WHERE SCHEMA_NAME = " +
      Quoted(name));
  return rows.empty() ? std::string() : rows.front();
}

class MyDatabaseDdl : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& name : made_)
      session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(name));
  }
  std::string NewName(const std::string& base) {
    made_.push_back(UniqueName(base));
    return made_.back();
  }

  PlainSession session_;
  std::vector<std::string> made_;
};

// A database object made on its own is a new database: its change script creates it, Apply
// makes it on the server with its character set and collation; a change logged later alters
// it, a drop drops it. Names with a backquote are quoted by doubling it.
TEST_F(MyDatabaseDdl, ChangeScriptsCreateAlterAndDropTheDatabase) {
  const std::string name = NewName("ddl`db");
  const std::string quoted = "`" + name.substr(0, 3) + "``" + name.substr(4) + "`";
  TMyDatabase database;
  ConfigureMyDatabase(database, MyTransport::kDirect, name);
  database.CharacterSet = "utf8mb4";
  database.Collation = "utf8mb4_bin";
  ASSERT_TRUE(database.ModifyList().HasKind(mkCreated));

  const std::string clause = "\r\n    CHARACTER SET 'utf8mb4'\r\n    COLLATE 'utf8mb4_bin';";
  EXPECT_EQ(database.GetCreateSQL(), "CREATE DATABASE " + quoted + clause);
  EXPECT_EQ(database.GetApplySQL(), "CREATE DATABASE " + quoted + clause);
  database.Apply();
  EXPECT_EQ(ServerCharset(session_, name), "utf8mb4 utf8mb4_bin");
  EXPECT_FALSE(database.ModifyList().HasKind(mkCreated));
  EXPECT_FALSE(database.GetModified());

  // Connected, a changed collation is written as ALTER DATABASE and applied.
  if (database.GetConnected()) database.Disconnect();
  ASSERT_TRUE(database.Connect());
  EXPECT_EQ(database.CharacterSet, "utf8mb4");
  EXPECT_EQ(database.Collation, "utf8mb4_bin");
  database.Collation = "utf8mb4_general_ci";
  database.LogChange(mkChanged);
  EXPECT_EQ(database.GetApplySQL(),
            "ALTER DATABASE " + quoted +
                "\r\n    CHARACTER SET 'utf8mb4'\r\n    COLLATE 'utf8mb4_general_ci';");
  database.Apply();
  EXPECT_EQ(ServerCharset(session_, name), "utf8mb4 utf8mb4_general_ci");
  EXPECT_FALSE(database.GetModified());

  // Without a character set the texts carry no clause.
  database.CharacterSet.clear();
  EXPECT_EQ(database.GetCreateSQL(), "CREATE DATABASE " + quoted + ";");

  database.LogChange(mkDropped);
  EXPECT_EQ(database.GetApplySQL(), "DROP DATABASE " + quoted + ";");
  database.Apply();
  EXPECT_EQ(ServerCharset(session_, name), "");
}

// Character set and collation names (which come from the server) go into the statements only
// when they are names: anything else is refused by name, and nothing is created.
TEST_F(MyDatabaseDdl, CharacterSetNamesThatAreNoNamesAreNeverWritten) {
  const std::string name = NewName("ddlcs");
  struct Case {
    const char* character_set;
    const char* collation;
    const char* named;
  };
  for (const Case c : {Case{"utf8mb4' COLLATE 'latin1_bin", "", "utf8mb4' COLLATE 'latin1_bin"},
                       Case{"utf8mb4", "utf8mb4_bin'; DROP TABLE no_such_table; -- ",
                            "utf8mb4_bin'; DROP TABLE no_such_table; -- "},
                       Case{"utf8mb4\\", "", "utf8mb4\\"}}) {
    SCOPED_TRACE(c.named);
    TMyDatabase database;
    ConfigureMyDatabase(database, MyTransport::kDirect, name);
    database.CharacterSet = c.character_set;
    database.Collation = c.collation;
    for (const auto& attempt : std::vector<std::function<void()>>{[&] { database.GetCreateSQL(); },
                                                                  [&] { database.GetApplySQL(); },
                                                                  [&] { database.Apply(); }}) {
      try {
        attempt();
        ADD_FAILURE() << "the name was written";
      } catch (const EDatabaseError& error) {
        EXPECT_NE(error.Message().find("'" + std::string(c.named) + "'"), std::string::npos)
            << error.Message();
      }
    }
    EXPECT_EQ(ServerCharset(session_, name), "");
    EXPECT_TRUE(database.ModifyList().HasKind(mkCreated));
  }
}

// Local changes of the catalogue lists are undone by reading them again from the server.
TEST_F(MyDatabaseDdl, CancelChangesReadsTheChangedListsAgain) {
  const std::string name = NewName("ddlcancel");
  session_.Exec("CREATE DATABASE " + QuoteMySqlName(name));
  session_.Exec("USE " + QuoteMySqlName(name));
  session_.Exec("CREATE TABLE a (id INT PRIMARY KEY)");
  session_.Exec("CREATE TABLE b (id INT PRIMARY KEY)");
  session_.Exec("CREATE VIEW v AS SELECT id FROM a");

  TMyDatabase database;
  ConfigureMyDatabase(database, MyTransport::kDirect, name);
  ASSERT_TRUE(database.Connect());
  database.ClearChanges(false);
  database.MyTables().Refresh();
  database.Views().Refresh();
  ASSERT_FALSE(database.GetModified());

  auto names = [](TMetaCollection& list) {
    std::vector<std::string> result;
    for (int i = 0; i < list.Count(); ++i) result.push_back(list.GetItem(i)->Name());
    return result;
  };
  // A table added locally, one deleted locally, a view renamed locally.
  database.MyTables().AddItem()->SetName("local");
  database.MyTables().DeleteItem(0, false);
  database.Views().GetItem(0)->SetName("renamed");
  ASSERT_TRUE(database.GetModified());

  database.CancelChanges();
  EXPECT_EQ(names(database.MyTables()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(names(database.Views()), (std::vector<std::string>{"v"}));
  EXPECT_FALSE(database.GetModified());
  EXPECT_EQ(database.ModifyList().Count(), 0);
  database.Disconnect();
}

// Every collation the server lists comes with its character set, number, default flag and
// sort length as the server's catalogue gives them.
TEST(MyDatabaseCollations, CarryTheServersFacts) {
  PlainSession session;
  std::map<std::string, std::string> expected;
  for (const std::string& row : session.Column(
           "SELECT CONCAT_WS('|', COLLATION_NAME, CHARACTER_SET_NAME, ID, IS_DEFAULT = 'Yes', "
           "SORTLEN) FROM information_schema.COLLATIONS WHERE ID IS NOT NULL"))
    expected[row.substr(0, row.find('|'))] = row;
  ASSERT_GT(expected.size(), 100u);

  TMyDatabase database;
  ConfigureMyDatabase(database, MyTransport::kDirect);
  ASSERT_TRUE(database.Connect());
  TMyCollations& collations = database.Collations();
  int defaults = 0;
  int checked = 0;
  for (int i = 0; i < collations.Count(); ++i) {
    const TMyCollation* c = collations.GetItem(i);
    const auto found = expected.find(c->Name());
    if (found == expected.end()) continue;  // listed without a number
    ++checked;
    defaults += c->DefaultForCharset ? 1 : 0;
    EXPECT_EQ(c->Name() + "|" + c->Charset + "|" + std::to_string(c->CollationId) + "|" +
                  (c->DefaultForCharset ? "1" : "0") + "|" + std::to_string(c->SortLen),
              found->second);
  }
  EXPECT_EQ(checked, static_cast<int>(expected.size()));
  EXPECT_GT(defaults, 30);
  const TMyCollation* bin = collations.FindByName("utf8mb4_bin");
  ASSERT_NE(bin, nullptr);
  EXPECT_FALSE(bin->DefaultForCharset);
  EXPECT_EQ(bin->CollationId, 46);
  database.Disconnect();
}

}  // namespace
}  // namespace dv
