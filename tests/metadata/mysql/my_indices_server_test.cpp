// Indices of MySQL tables on the private server: every kind read and recreated from its texts,
// single and names-only refreshes, and a primary key refused before anything is sent.
#include "metadata/mysql/my_indices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_fields.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_table.h"
#include "platform/dataset.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

std::string MyIndicesQ(const std::string& name) {
  return QuoteMySqlName(name);
}

// ---- the real server --------------------------------------------------------------------------

class MyIndexServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigureMyDatabase(database_, MyTransport::kDirect);
    ASSERT_TRUE(database_.Connect());
  }
  // Errors are swallowed per table so that one failed drop does not keep the others from being
  // tried. IF EXISTS covers names that were noted but whose table is not there.
  void TearDown() override {
    for (const std::string& table : drops_) {
      try {
        session_.Exec("DROP TABLE IF EXISTS " + MyIndicesQ(table));
      } catch (const Exception&) {
      }
    }
  }

  // The name is noted before the statement runs, so a failure halfway is still cleaned up. The
  // body is whatever follows the name, a column list or a LIKE clause.
  void Create(const std::string& name, const std::string& body) {
    drops_.push_back(name);
    session_.Exec("CREATE TABLE " + MyIndicesQ(name) + " " + body);
  }

  // A table object as a refresh of the table list leaves it, its columns read.
  TMyTable* AddTable(const std::string& name) {
    auto* table = static_cast<TMyTable*>(database_.MyTables().AddItem());
    table->SetName(name);
    // Cleared after SetName, so that naming the object does not count as a pending change. The
    // list of the database keeps the item; callers do not delete the returned pointer.
    table->ModifyList().Clear();
    table->Fields().Refresh();
    return table;
  }

  std::string ShowCreate(const std::string& name) {
    std::string text;
    // SHOW CREATE TABLE answers one row: field 0 is the table name, field 1 the statement.
    ExecForEachRow(&database_, "SHOW CREATE TABLE " + MyIndicesQ(name), 0,
                   [&](TDataSet& row, std::int32_t) { text = row.Fields(1)->AsString(); });
    return text;
  }

  // The lines of the CREATE text without their commas.
  std::vector<std::string> Lines(const std::string& name) {
    const std::string text = ShowCreate(name);
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
      std::size_t end = text.find('\n', begin);
      // The last line has no line feed, so it ends at the end of the text; begin then passes the
      // size and the loop stops.
      if (end == std::string::npos) end = text.size();
      std::string line = Trim(std::string_view(text).substr(begin, end - begin));
      // The last entry in the statement has no comma. Without this, a key added again at another
      // position would differ from its earlier line by the comma alone.
      if (!line.empty() && line.back() == ',') line.pop_back();
      lines.push_back(line);
      begin = end + 1;
    }
    return lines;
  }

  // The key line of the index of that name; empty when none.
  std::string KeyLine(const std::string& table, const std::string& index) {
    // The closing quote and the bracket make the match exact: "KEY `k_1` (" does not match the
    // line of k_1x. Searching inside the line also finds UNIQUE, FULLTEXT and SPATIAL keys, while
    // the primary key carries no name and needs its own test.
    const std::string named = "KEY " + MyIndicesQ(index) + " (";
    for (const std::string& line : Lines(table)) {
      if (TMyIndex::IsPrimaryName(index)
              ? line.starts_with("PRIMARY KEY (")
              : line.find(named) != std::string::npos && !line.starts_with("CONSTRAINT"))
        return line;
    }
    return {};
  }

  PlainSession session_;
  TMyDatabase database_;
  std::vector<std::string> drops_;
};

TEST_F(MyIndexServer, EveryKindOfKeyIsReadAndEachOfItsTextsRecreatesIt) {
  const std::string name = UniqueName("ix t`able");
  // The columns cover prefix lengths, a descending part, a comment with a quote, and names with
  // blanks, a dot, a backtick and a non-ASCII letter. The unique keys lu and lu2 cover BLOB and
  // TEXT columns without a prefix length, which the server keeps as hash keys.
  Create(name,
         "(id INT NOT NULL, a VARCHAR(100), b TEXT, t2 TEXT, c BLOB, g GEOMETRY NOT NULL, "
         "d INT, vb VARBINARY(200), `od``d col` INT, "
         "PRIMARY KEY (id), UNIQUE KEY `u a` (a, d), KEY comp3 (d, a(20), id), "
         "KEY pa (a(10)), KEY vbk (vb(20)) COMMENT 'it''s', KEY `desc k` (d DESC, a), "
         "FULLTEXT KEY ft (b, t2), SPATIAL KEY sp (g), UNIQUE KEY lu (c), "
         "UNIQUE KEY lu2 (t2, d), KEY `we``ird.k éy` (`od``d col`), KEY ign (d) IGNORED"
         ") ENGINE=InnoDB");
  struct Expected {
    std::string name;
    std::string definition;
  };
  // Names are the raw ones, definitions the quoted ones: a backtick in a name appears doubled in
  // its definition.
  const std::vector<Expected> expected = {
      {"PRIMARY", "PRIMARY KEY (`id`)"},
      {"u a", "UNIQUE KEY `u a` (`a`, `d`)"},
      {"comp3", "KEY `comp3` (`d`, `a`(20), `id`)"},
      {"pa", "KEY `pa` (`a`(10))"},
      {"vbk", "KEY `vbk` (`vb`(20)) COMMENT 'it''s'"},
      {"desc k", "KEY `desc k` (`d` DESC, `a`)"},
      {"ft", "FULLTEXT KEY `ft` (`b`, `t2`)"},
      {"sp", "SPATIAL KEY `sp` (`g`)"},
      {"lu", "UNIQUE KEY `lu` (`c`) USING HASH"},
      {"lu2", "UNIQUE KEY `lu2` (`t2`, `d`) USING HASH"},
      {"we`ird.k éy", "KEY `we``ird.k éy` (`od``d col`)"},
      {"ign", "KEY `ign` (`d`) IGNORED"},
  };
  TMyTable* table = AddTable(name);
  TMyIndices& indices = table->Indices();
  indices.Refresh();
  ASSERT_EQ(indices.Count(), static_cast<int>(expected.size()));

  // The copy the texts are tried on: the same columns, the keys that are not being tried.
  const std::string copy_name = UniqueName("ix copy");
  // LIKE copies the keys along with the columns, which is why each key is dropped from the copy
  // before it is tried.
  Create(copy_name, "LIKE " + MyIndicesQ(name));
  TMyTable* copy = AddTable(copy_name);
  // A table made from the original's column lines and one key definition.
  std::string columns;
  // In the CREATE text only column lines begin with a backtick; key lines begin with a keyword
  // such as PRIMARY or KEY.
  for (const std::string& line : Lines(name))
    if (line.starts_with("`")) columns += (columns.empty() ? "" : ", ") + line;
  const std::string made_name = UniqueName("ix made");
  // Noted by hand because the loop creates this table through the session and not through Create.
  drops_.push_back(made_name);

  for (const Expected& e : expected) {
    TMyIndex* index = indices.FindByName(e.name);
    ASSERT_NE(index, nullptr) << e.name;
    EXPECT_EQ(index->GetCreateSQL(), e.definition);
    EXPECT_EQ(index->ModifyList().Count(), 0) << e.name;
    // The server's own line for the original key is the yardstick for all three ways of making it
    // again.
    const std::string line = KeyLine(name, e.name);
    ASSERT_FALSE(line.empty()) << e.name;

    TMyIndex* tried = copy->Indices().Add();
    // Assigned into an index of the copy, so that the statements it builds are for the copy's
    // table and not the original.
    tried->Assign(*index);
    // The add statement, then the CREATE INDEX statement, on the copy without the key.
    session_.Exec(tried->GetDropIndexSQL(e.name));
    // Proves that the key is really gone; otherwise the next comparison could be satisfied by the
    // old key.
    EXPECT_EQ(KeyLine(copy_name, e.name), "") << e.name;
    session_.Exec(tried->GetAddIndexSQL());
    EXPECT_EQ(KeyLine(copy_name, e.name), line) << tried->GetAddIndexSQL();
    session_.Exec(tried->GetDropIndexSQL(e.name));
    session_.Exec(tried->GetCreateIndexSQL());
    EXPECT_EQ(KeyLine(copy_name, e.name), line) << tried->GetCreateIndexSQL();
    // The definition inside CREATE TABLE.
    session_.Exec("CREATE TABLE " + MyIndicesQ(made_name) + " (" + columns + ", " +
                  index->GetCreateSQL() + ") ENGINE=InnoDB");
    EXPECT_EQ(KeyLine(made_name, e.name), line) << index->GetCreateSQL();
    // Frees the name, since the next round creates the table again with another key.
    session_.Exec("DROP TABLE " + MyIndicesQ(made_name));
  }

  // What the rows say about the parts.
  TMyIndex* comp = indices.FindByName("comp3");
  // Parts follow the order in the key, (d, a(20), id), not the order of the columns in the table.
  // NotNull comes from the column: id is declared NOT NULL, d is not.
  ASSERT_EQ(comp->Parts().Count(), 3);
  EXPECT_EQ(comp->Parts().GetItem(0)->FieldName(), "d");
  EXPECT_EQ(comp->Parts().GetItem(1)->FieldName(), "a");
  EXPECT_EQ(comp->Parts().GetItem(1)->SubPart(), 20);
  EXPECT_EQ(comp->Parts().GetItem(2)->FieldName(), "id");
  EXPECT_TRUE(comp->Parts().GetItem(2)->NotNull());
  EXPECT_FALSE(comp->Parts().GetItem(0)->NotNull());
  EXPECT_FALSE(comp->Unique());
  EXPECT_EQ(comp->Collation(), icAscending);
  EXPECT_TRUE(indices.FindByName("ft")->FullText());
  // A full-text key has no sort direction, so it is neither ascending nor descending.
  EXPECT_EQ(indices.FindByName("ft")->Collation(), icNotSorted);
  EXPECT_TRUE(indices.FindByName("sp")->Spatial());
  EXPECT_TRUE(indices.FindByName("desc k")->Parts().GetItem(0)->Descending());
  EXPECT_EQ(indices.FindByName("lu")->IndexType(), "HASH");
  EXPECT_TRUE(indices.FindByName("PRIMARY")->IsPrimary());
}

TEST_F(MyIndexServer, OneIndexRefreshReadsOnlyItsOwnRows) {
  const std::string name = UniqueName("ix one");
  // The names are chosen to catch a loose filter: in a LIKE pattern the underscore of k_1 would
  // also match kx1, and a prefix match would take in k_1x. Rows of either would push the part
  // count above two.
  Create(name,
         "(a INT NOT NULL, b VARCHAR(20), c INT, UNIQUE KEY `k_1` (b(5), a), "
         "KEY `k_1x` (c), KEY `kx1` (c, a)) ENGINE=InnoDB");
  TMyTable* table = AddTable(name);
  table->Indices().Refresh();
  ASSERT_EQ(table->Indices().Count(), 3);
  TMyIndex* index = table->Indices().FindByName("k_1");
  ASSERT_NE(index, nullptr);
  // The object is spoiled first, so the values checked below can only come from the refresh.
  index->Parts().Clear();
  index->SetUnique(false);
  index->Refresh();
  EXPECT_TRUE(index->Unique());
  ASSERT_EQ(index->Parts().Count(), 2);
  EXPECT_EQ(index->Parts().GetItem(0)->FieldName(), "b");
  EXPECT_EQ(index->Parts().GetItem(0)->SubPart(), 5);
  EXPECT_EQ(index->Parts().GetItem(1)->FieldName(), "a");
  // The refresh also leaves no trace of the edits made before it.
  EXPECT_EQ(index->ModifyList().Count(), 0);
}

TEST_F(MyIndexServer, NamesOnlyRefreshReadsDetailsOnlyWhenCached) {
  const std::string name = UniqueName("ix names");
  Create(name, "(a INT NOT NULL, b INT, PRIMARY KEY (a), KEY kb (b, a)) ENGINE=InnoDB");
  TMyTable* table = AddTable(name);
  table->Indices().RefreshFull();
  ASSERT_EQ(table->Indices().Count(), 2);
  // Without caching the index is listed by name but has no parts yet.
  EXPECT_EQ(table->Indices().FindByName("kb")->Parts().Count(), 0);
  database_.SetCached(true);
  // The count stays at two, so the second refresh replaces the entries instead of adding to them,
  // and this time fills in both parts of kb.
  table->Indices().RefreshFull();
  ASSERT_EQ(table->Indices().Count(), 2);
  EXPECT_EQ(table->Indices().FindByName("kb")->Parts().Count(), 2);
}

TEST_F(MyIndexServer, ApplyRefusesAPrimaryKeyOverANullableColumnBeforeSendingAnything) {
  const std::string name = UniqueName("ix apply");
  Create(name, "(a INT NOT NULL, b INT) ENGINE=InnoDB");
  TMyTable* table = AddTable(name);
  table->Indices().Refresh();
  ASSERT_EQ(table->Indices().Count(), 0);

  TMyIndex* primary = table->Indices().Add();
  primary->SetName("PRIMARY");
  primary->Parts().Add()->SetFieldName("a");
  // Column b is nullable, and that alone makes the key unacceptable.
  primary->Parts().Add()->SetFieldName("b");
  try {
    primary->Apply();
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "All parts of a PRIMARY KEY must be NOT NULL; If you need NULL in any key, use "
              "UNIQUE instead");
  }
  EXPECT_EQ(KeyLine(name, "PRIMARY"), "");

  // Positions start at 0, so this removes b and leaves the NOT NULL column a. The refused Apply
  // has not spoiled the object: the same one now goes through.
  primary->Parts().Delete(1);
  primary->Apply();
  EXPECT_EQ(KeyLine(name, "PRIMARY"), "PRIMARY KEY (`a`)");
  EXPECT_FALSE(primary->GetModified());

  // A changed index is dropped and added again under its new name.
  TMyIndex* index = table->Indices().Add();
  index->SetName("kb");
  index->Parts().Add()->SetFieldName("b");
  index->Apply();
  EXPECT_EQ(KeyLine(name, "kb"), "KEY `kb` (`b`)");
  // The server still knows the index as kb while the object already says kb2, so the drop has to
  // use the name from before the change. The two checks after Apply show that kb is gone and kb2
  // exists with its comment.
  index->SetName("kb2");
  index->SetDescription("renamed");
  index->Apply();
  EXPECT_EQ(KeyLine(name, "kb"), "");
  EXPECT_EQ(KeyLine(name, "kb2"), "KEY `kb2` (`b`) COMMENT 'renamed'");
}

}  // namespace
}  // namespace dv
