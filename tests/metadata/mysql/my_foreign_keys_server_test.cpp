// Foreign keys of MySQL tables on the private server: every kind read and recreated from its
// text, applied changes, and the InnoDB comment of old servers.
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

using test::ConfigureMyDatabase;
using test::GetTestServer;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

// The separator depends on the index, so every item leaves its place in the text. Commas inside a
// name are not escaped: the single column "we`ird, col" comes out exactly so.
std::string Join(const TStringList& items) {
  std::string result;
  for (int i = 0; i < items.Count(); ++i) result += (i == 0 ? "" : ",") + items[i];
  return result;
}

// ---- the real server ----------------------------------------------------------------------------

std::string Q(const std::string& name) {
  return QuoteMySqlName(name);
}

// Each test works through two doors: session_ sends raw statements, while database_ carries the
// metadata objects under test. Tables made with Create are remembered in drops_ and removed in
// TearDown, even when an assertion ended the test early.
class MyForeignKeyServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigureMyDatabase(database_, MyTransport::kDirect);
    // A fatal failure here keeps the test body from running, so the tests may rely on a live
    // connection.
    ASSERT_TRUE(database_.Connect());
  }
  void TearDown() override {
    // Children are created after their parents, and InnoDB refuses to drop a table that another
    // one still references, hence the reverse order.
    for (auto it = drops_.rbegin(); it != drops_.rend(); ++it) {
      // The handler sits inside the loop so that one failed drop does not keep the remaining
      // tables from being tried.
      try {
        session_.Exec("DROP TABLE IF EXISTS " + *it);
      } catch (const Exception&) {
      }
    }
  }

  // Creates a table (dropped at the end, later ones first).
  void Create(const std::string& qualified_name, const std::string& body) {
    session_.Exec("CREATE TABLE " + qualified_name + " " + body);
    // Recorded only once the statement has returned: when Exec throws, there is no table to drop.
    drops_.push_back(qualified_name);
  }

  // A table object of the test database, as a refresh of the table list leaves it.
  TMyTable* AddTable(const std::string& name) {
    auto* table = static_cast<TMyTable*>(database_.MyTables().AddItem());
    table->SetName(name);
    // Naming the table must not count as a pending change, so the log starts out empty.
    table->ModifyList().Clear();
    return table;
  }

  std::string ShowCreate(const std::string& qualified_name) {
    std::string text;
    // The server answers with one row of two columns, the table name and then its text, so index 1
    // is the text.
    ExecForEachRow(&database_, "SHOW CREATE TABLE " + qualified_name, 0,
                   [&](TDataSet& row, std::int32_t) { text = row.Fields(1)->AsString(); });
    return text;
  }

  // The line of the table's CREATE text that begins with Start (without its comma); empty when
  // none does.
  std::string LineOf(const std::string& qualified_name, const std::string& start) {
    const std::string text = ShowCreate(qualified_name);
    std::size_t begin = 0;
    while (begin < text.size()) {
      std::size_t end = text.find('\n', begin);
      // The last line has no line break; it ends at the end of the text, and begin then passes
      // text.size() and stops the loop.
      if (end == std::string::npos) end = text.size();
      std::string line = Trim(std::string_view(text).substr(begin, end - begin));
      // Whether a comma follows depends on the element's position. A key that is dropped and added
      // again may move, so only the line without its comma can be compared.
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

// The server, not the test, is the judge here: the key objects are compared with a hand-written
// table, then their own drop and add texts are run and the server's CREATE line must come back
// unchanged. The names carry blanks, dots, backquotes and non-ASCII letters to exercise the
// quoting both ways.
TEST_F(MyForeignKeyServer, ReadsEveryKindOfKeyAndItsTextRecreatesTheSameKey) {
  const std::string own = GetTestServer().database;
  const std::string source = GetTestServer().source_database;
  const std::string u = UniqueName("");
  const std::string ext = "ext.ref" + u;
  const std::string parent = "fk parent" + u;
  const std::string dotted = "a.b" + u;
  const std::string child = "ch`ild é" + u;
  // This parent lives in the second database, so its key can only be right if the database part of
  // the reference is read.
  Create(Q(source) + "." + Q(ext), "(id INT PRIMARY KEY) ENGINE=InnoDB");
  // InnoDB wants an index that begins with the referenced columns in their order; UNIQUE KEY (k,
  // id) serves the composite reference to (k, id).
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
  // The fourth entry is created without a name, and the server then names it after the table, as
  // in child_ibfk_1. Columns are listed in key order, so "p2,p1" would fail if they were sorted or
  // taken in table order.
  const std::vector<Expected> expected = {
      {"fk self" + u, "parent", own, child, "id", myfkaCascade, myfkaRestrict},
      {"fk_comp" + u, "p2,p1", own, parent, "k,id", myfkaSetNull, myfkaNoAction},
      {"f`k.q ü" + u, "x", source, ext, "id", myfkaRestrict, myfkaRestrict},
      {child + "_ibfk_1", "y", own, dotted, "id", myfkaRestrict, myfkaCascade},
      {"fk_w" + u, "we`ird, col", own, parent, "id", myfkaNoAction, myfkaSetNull},
      // InnoDB takes SET DEFAULT but keeps RESTRICT.
      {"fk_sd" + u, "sd", own, parent, "id", myfkaRestrict, myfkaRestrict},
  };
  // Names are taken from expected by index, so reordering that table means changing this text too.
  // The CHECK named tricky holds a string with an escaped quote: after x\' the string is still
  // open, and the CONSTRAINT `bad` FOREIGN KEY inside it must not be read as a key.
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
  keys.Refresh();
  // Six keys are expected; a CHECK constraint or the text inside the string taken for a key would
  // raise the count.
  ASSERT_EQ(keys.Count(), static_cast<int>(expected.size())) << ShowCreate(Q(child));
  for (const Expected& e : expected) {
    // Looked up by name because the server need not list the keys in the order of expected.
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
    const std::string line = LineOf(Q(child), start);
    ASSERT_FALSE(line.empty()) << e.name;
    session_.Exec(key->GetDropSQL(""));
    // Proves that the drop took effect, so the match below comes from the added key and not from
    // the old one.
    EXPECT_EQ(LineOf(Q(child), start), "") << e.name;
    session_.Exec(key->GetAddSQL());
    EXPECT_EQ(LineOf(Q(child), start), line) << key->GetAddSQL();
  }
  // The CHECK constraints are still there, and still no keys.
  EXPECT_NE(LineOf(Q(child), "CONSTRAINT " + Q("c_chk" + u) + " CHECK"), "");
  // A second refresh replaces the items instead of appending: still six, not twelve.
  keys.Refresh();
  EXPECT_EQ(keys.Count(), static_cast<int>(expected.size()));
}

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
  // The table has a single constraint, so the bare word is enough to find its line.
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
  // The script is a DROP and an ADD separated by CR LF; running only the part before the break
  // leaves the table without its key, as a failure between the two would.
  session_.Exec(script.substr(0, script.find("\r\n")));
  EXPECT_EQ(LineOf(Q(child), "CONSTRAINT"), "");
  // Set by hand because the script went through session_ and not through Apply; it tells
  // CancelChanges that the server has something to be undone.
  key->SetStateFlag(TMetaObject::kUndoOnCancel, true);
  key->CancelChanges();
  EXPECT_EQ(LineOf(Q(child), "CONSTRAINT"), before);
  // The key put back is the one with ON DELETE CASCADE applied above, not the one the table was
  // created with.
  EXPECT_NE(before, original);
}

TEST_F(MyForeignKeyServer, OldServersReadTheInnoDBCommentOfExactlyTheirTable) {
  // The comment the servers before 3.23.50 kept their references in; two tables whose names
  // match each other as LIKE patterns.
  const std::string u = UniqueName("");
  // In a LIKE pattern an underscore matches any one character, so fkc_a_b also matches fkc_aXb.
  // Taking the other table's row would give a reference to s/wrong.
  const std::string mine = "fkc_a_b" + u;
  const std::string other = "fkc_aXb" + u;
  Create(Q(other), "(a INT) ENGINE=MyISAM COMMENT='InnoDB free: 1 kB; (a) REFER s/wrong(x)'");
  Create(Q(mine),
         "(a INT, b INT) ENGINE=MyISAM "
         "COMMENT='InnoDB free: 3072 kB; (a b) REFER shop/p(x y) ON DELETE CASCADE'");
  TMyTable* table = AddTable(mine);
  // Stands for 3.23.49. Only the metadata objects follow this number; the statements still go to
  // the real server.
  database_.ServerVersion = 32349;
  table->ForeignKeys().Refresh();
  ASSERT_EQ(table->ForeignKeys().Count(), 1);
  TMyForeignKey* key = table->ForeignKeys().GetItem(0);
  // The comment format has no place for a constraint name.
  EXPECT_EQ(key->Name(), "");
  EXPECT_EQ(Join(key->Columns()), "a,b");
  EXPECT_EQ(key->ReferencedDatabase(), "shop");
  EXPECT_EQ(key->ReferencedTable(), "p");
  EXPECT_EQ(Join(key->ReferencedColumns()), "x,y");
  // Those servers offer no referential actions.
  EXPECT_EQ(key->OnDelete(), myfkaRestrict);
  // Before foreign keys there is nothing to read.
  database_.ServerVersion = 32343;
  table->ForeignKeys().Refresh();
  // Zero also shows that the key read a moment ago is gone.
  EXPECT_EQ(table->ForeignKeys().Count(), 0);
}

}  // namespace
}  // namespace dv
