/*
 * Checks the SQL texts that a MySQL table object builds from its properties and change log,
 * without a server. Most tests share a fixture that sets a server version by hand and adds a table
 * whose log is emptied, so that it counts as one that exists. Setters then add entries to the log,
 * GetApplySQL turns them into ALTER, DROP, INSERT or CREATE statements, and ClearChanges starts
 * the next step from the current state. The version set on the database decides which keywords are
 * written. Further tests cover name folding, copying one table to another, and a table that
 * belongs to no database.
 */
#include "metadata/mysql/my_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "platform/exceptions.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {


// ---- texts of a table of a database that is not connected ------------------------------------

class TableTexts : public ::testing::Test {
 protected:
  // No connection is opened, so the version has to be set here; the texts depend on it.
  void SetUp() override {
    database_.ServerVersion = 101119;
    table_ = AddTable("t");
  }

  // A table as a read leaves it: named, with an empty change log.
  TMyTable* AddTable(const std::string& name) {
    TMyTable* table = database_.MyTables().AddItem();
    table->SetName(name);
    table->SetTableType(myttInnoDB);
    // A table just added carries a creation entry, and GetApplySQL would answer with CREATE TABLE.
    // Clearing the log makes it count as existing.
    table->ClearChanges(false);
    return table;
  }

  TMyDatabase database_;
  // Points to an item in the table list of database_ and is not deleted here.
  TMyTable* table_ = nullptr;
};

TEST_F(TableTexts, RenameDropAndCopyStatements) {
  table_->SetName("new `name`");
  // The old name comes from the log and the new one from the object. Backticks inside a name are
  // doubled: new `name` becomes `new ``name```.
  EXPECT_EQ(table_->GetApplySQL(), "ALTER TABLE `t` RENAME AS `new ``name```;");
  table_->ClearChanges(false);

  table_->LogChange(mkDropped);
  EXPECT_EQ(table_->GetApplySQL(), "DROP TABLE `new ``name```;");
  table_->ClearChanges(false);
  // An empty argument stands for the table's own current name; a given name replaces it.
  EXPECT_EQ(table_->GetDropSQL(""), "DROP TABLE `new ``name```;");
  EXPECT_EQ(table_->GetDropSQL("other"), "DROP TABLE `other`;");
  EXPECT_EQ(table_->GetModifySQL(), "ALTER TABLE `new ``name``` ;");

  TMyTable* source = AddTable("src");
  table_->Fields().AddItem()->SetName("a");
  table_->Fields().AddItem()->SetName("b`c");
  table_->CopyDataFrom(source);
  // The list comes from the target's fields. It is written on both sides of the INSERT, so the
  // copy matches columns by name and not by their position in src. The source needs no loaded
  // fields for this.
  EXPECT_EQ(table_->GetFieldList(), "`a`, `b``c`");
  EXPECT_EQ(table_->GetApplySQL(),
            "INSERT INTO `new ``name``` (`a`, `b``c`) SELECT `a`, `b``c` FROM `src`;");
}

TEST_F(TableTexts, ChangedTableWritesEngineCommentAndChangedOptions) {
  table_->Options().SetMaxRows(10);
  // The character set is derived from the collation: utf8mb4_bin gives utf8mb4 before the COLLATE.
  table_->Options().SetCollation("utf8mb4_bin");
  EXPECT_TRUE(table_->GetModified());
  // An empty log gives the same ALTER TABLE as a change entry.
  const std::string expected =
      "ALTER TABLE `t` ENGINE=InnoDB, COMMENT='', MAX_ROWS=10, CHARACTER SET 'utf8mb4', "
      "COLLATE 'utf8mb4_bin';";
  EXPECT_EQ(table_->GetApplySQL(), expected);
  // This adds a change entry to the log, and apart from the engine the statement stays the same as
  // with the empty log.
  table_->SetTableType(myttMyISAM);
  EXPECT_EQ(table_->GetApplySQL(),
            "ALTER TABLE `t` ENGINE=MyISAM, COMMENT='', MAX_ROWS=10, CHARACTER SET 'utf8mb4', "
            "COLLATE 'utf8mb4_bin';");
}

TEST_F(TableTexts, CommentIsAnEscapedLiteralInEveryStatement) {
  const std::string comment = "it's \\'; DROP TABLE x; -- \"q\"";
  const std::string literal = database_.SqlLiteral(comment);
  // Makes sure that the literal is really quoted, since the expected texts below are built with
  // the same function.
  ASSERT_EQ(literal.front(), '\'');
  table_->SetDescription(comment);
  ASSERT_TRUE(table_->ModifyList().HasKind(mkChanged));
  EXPECT_EQ(table_->GetApplySQL(), "ALTER TABLE `t` ENGINE=InnoDB, COMMENT=" + literal + ";");
  table_->ClearChanges(false);
  EXPECT_EQ(table_->GetApplySQL(), "ALTER TABLE `t` ENGINE=InnoDB, COMMENT=" + literal + ";");
  // A table whose definition declared no options gets none but its character set.
  const std::string options = table_->Options().GetDeclaredOptionsText();
  EXPECT_EQ(table_->BuildCreateSQL("c"), "CREATE TABLE `c` (\r\n)ENGINE=InnoDB" +
                                             (options.empty() ? "" : " " + options) +
                                             " COMMENT=" + literal + ";");
  // With no CREATE text read from a server, GetCreateSQL builds the statement from the parts.
  EXPECT_EQ(table_->GetCreateSQL(), table_->BuildCreateSQL("t"));
}

struct CommentCase {
  std::string comment;
  TMyTableType engine;
  // True leaves the entry made by the setters in the log; false clears it, so the statement is
  // built from an empty log.
  bool change_entry;
  std::string written;
};

class InnoDbFreeNote : public TableTexts, public ::testing::WithParamInterface<CommentCase> {};

TEST_P(InnoDbFreeNote, IsLeftOutOfTheComment) {
  const CommentCase& c = GetParam();
  table_->SetTableType(c.engine);
  table_->SetDescription(c.comment);
  if (!c.change_entry) table_->ClearChanges(false);
  EXPECT_EQ(table_->GetApplySQL(), "ALTER TABLE `t` ENGINE=" + GetMyTableTypeName(c.engine) +
                                       ", COMMENT=" + database_.SqlLiteral(c.written) + ";");
}

// With a change entry, a note that follows other text is cut for both engines, and a note that is
// the whole comment is cut for MyISAM but kept for InnoDB. With an empty log the note is cut from
// an InnoDB table's comment and kept for MyISAM. So "users; InnoDB free: 9 kB" becomes "users" in
// three of its four cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, InnoDbFreeNote,
    ::testing::Values(CommentCase{"users; InnoDB free: 9 kB", myttInnoDB, true, "users"},
                      CommentCase{"users; InnoDB free: 9 kB", myttMyISAM, true, "users"},
                      CommentCase{"InnoDB free: 9 kB", myttMyISAM, true, ""},
                      CommentCase{"InnoDB free: 9 kB", myttInnoDB, true, "InnoDB free: 9 kB"},
                      CommentCase{"users; InnoDB free: 9 kB", myttInnoDB, false, "users"},
                      CommentCase{"users; InnoDB free: 9 kB", myttMyISAM, false,
                                  "users; InnoDB free: 9 kB"},
                      CommentCase{"InnoDB free: 9 kB", myttMyISAM, false, "InnoDB free: 9 kB"}));

TEST_F(TableTexts, NewTableIsCreatedWithItsEngineOptionsAndComment) {
  TMyTable* table = database_.MyTables().AddItem();
  table->SetName("n");
  table->SetTableType(myttMyISAM);
  table->Temporary = true;
  table->SetDescription("a'b");
  // The log was not cleared here, so the creation entry decides that Apply writes CREATE and not
  // ALTER.
  ASSERT_TRUE(table->ModifyList().HasKind(mkCreated));
  EXPECT_EQ(table->GetApplySQL(), "CREATE TEMPORARY TABLE `n` (\r\n)ENGINE=MyISAM COMMENT='a''b';");
  table->Options().SetMaxRows(5);
  EXPECT_EQ(table->GetApplySQL(),
            "CREATE TEMPORARY TABLE `n` (\r\n)ENGINE=MyISAM MAX_ROWS=5 COMMENT='a''b';");
}

struct EngineWordCase {
  std::int32_t version;
  std::string word;
};

class EngineWord : public TableTexts, public ::testing::WithParamInterface<EngineWordCase> {};

TEST_P(EngineWord, FollowsTheServerVersion) {
  database_.ServerVersion = GetParam().version;
  const std::string apply = table_->GetApplySQL();
  EXPECT_EQ(apply.rfind("ALTER TABLE `t` " + GetParam().word + "=InnoDB, ", 0), 0u) << apply;
  EXPECT_NE(table_->BuildCreateSQL("t").find(")" + GetParam().word + "=InnoDB"), std::string::npos);
}

// There are two ranges, not one limit: ENGINE starts at 40102, version 50000 goes back to TYPE,
// and from 50001 it is ENGINE again. The values sit on both sides of each switch.
INSTANTIATE_TEST_SUITE_P(Versions, EngineWord,
                         ::testing::Values(EngineWordCase{40101, "TYPE"},
                                           EngineWordCase{40102, "ENGINE"},
                                           EngineWordCase{50000, "TYPE"},
                                           EngineWordCase{50001, "ENGINE"},
                                           EngineWordCase{101119, "ENGINE"}),
                         [](const auto& info) { return "V" + std::to_string(info.param.version); });

TEST_F(TableTexts, ServerCreateTextGetsCrLfAndOneSemicolon) {
  // The trailing semicolons, line feeds and space are all removed before one semicolon is added.
  // The backtick inside the comment tells quoted names from string contents.
  table_->CreateTableText = "CREATE TABLE `t` (\n  `a` int COMMENT 'x`y'\n) ENGINE=InnoDB;;\n \n";
  EXPECT_EQ(table_->GetCreateSQL(),
            "CREATE TABLE `t` (\r\n  `a` int COMMENT 'x`y'\r\n) ENGINE=InnoDB;");
  // Without quotes the backticks around t and a go, while the one inside 'x`y' stays because it is
  // data.
  database_.UseQuotes = false;
  EXPECT_EQ(table_->GetCreateSQL(),
            "CREATE TABLE t (\r\n  a int COMMENT 'x`y'\r\n) ENGINE=InnoDB;");
  // Before SHOW CREATE TABLE existed the text is built from the parts.
  database_.UseQuotes = true;
  // The stored server text is ignored at this version, and the engine keyword follows the version
  // too.
  database_.ServerVersion = 32319;
  EXPECT_EQ(table_->GetCreateSQL().rfind("CREATE TABLE `t` (\r\n)TYPE=InnoDB", 0), 0u);
}

TEST(MyTable, WithoutMySqlDatabaseThereIsNoCreateText) {
  TMyTable table;
  table.SetName("t");
  table.CreateTableText = "CREATE TABLE t (a int)";
  EXPECT_EQ(table.GetCreateSQL(), "");
  // With no database to ask, a refresh does nothing instead of failing.
  EXPECT_NO_THROW(table.Refresh());
}

struct FoldCase {
  bool database_folds;
  bool list_folds;
  std::string stored;
};

class NameFolding : public ::testing::TestWithParam<FoldCase> {};

// Either flag is enough to fold names. The umlaut shows that folding reaches beyond ASCII: Ä is
// stored as ä.
TEST_P(NameFolding, FollowsTheDatabaseAndTheList) {
  const FoldCase& c = GetParam();
  TMyDatabase database;
  database.LowerCaseNames = c.database_folds;
  database.MyTables().LowerCaseNames = c.list_folds;
  TMyTable* table = database.MyTables().AddItem();
  table->SetName("MixedCase_Ä");
  EXPECT_EQ(table->Name(), c.stored);
  const bool folds = c.database_folds || c.list_folds;
  EXPECT_EQ(database.MyTables().IsCaseSensitive(), !folds);
  // Compares two booleans: the lookup in capitals has to find the table exactly when names are
  // folded.
  EXPECT_EQ(database.MyTables().FindByName("MIXEDCASE_Ä") == table, folds);
}

INSTANTIATE_TEST_SUITE_P(Cases, NameFolding,
                         ::testing::Values(FoldCase{false, false, "MixedCase_Ä"},
                                           FoldCase{true, false, "mixedcase_ä"},
                                           FoldCase{false, true, "mixedcase_ä"}));

TEST_F(TableTexts, AssignCopiesStatusOptionsAndEngine) {
  TMyTable* source = AddTable("s");
  source->RowCount = 3;
  // Does not fit into 32 bits, so a narrower field or copy would change it.
  source->MaxDataLength = 5000000000;
  source->CreateTime = 45000.5;
  source->Version = "10";
  source->Checksum = "123";
  source->AutoIncrementValue = 8;
  source->Temporary = true;
  source->SkipForeignKeys = true;
  source->CreateTableText = "CREATE TABLE s (a int)";
  source->SetTableType(myttArchive);
  source->Options().SetMaxRows(4);
  source->SetDescription("d");
  table_->Assign(*source);
  EXPECT_EQ(table_->Name(), "s");
  EXPECT_EQ(table_->Description(), "d");
  EXPECT_EQ(table_->RowCount, 3);
  EXPECT_EQ(table_->MaxDataLength, 5000000000);
  EXPECT_EQ(table_->CreateTime, 45000.5);
  EXPECT_EQ(table_->Version, "10");
  EXPECT_EQ(table_->Checksum, "123");
  EXPECT_EQ(table_->AutoIncrementValue, 8);
  EXPECT_TRUE(table_->Temporary);
  EXPECT_EQ(table_->TableType(), myttArchive);
  EXPECT_EQ(table_->Options().MaxRows(), 4);
  // The mark that an option was changed is copied along with its value, so the copy also writes
  // MAX_ROWS.
  EXPECT_TRUE(table_->Options().IsChanged(mytokMaxRows));
  // Set on the source but deliberately expected to be missing in the copy, as is the CREATE text,
  // which would still name the source table.
  EXPECT_FALSE(table_->SkipForeignKeys);
  EXPECT_EQ(table_->CreateTableText, "");
}

TEST_F(TableTexts, SettersLogAChangeOnlyForANewValue) {
  table_->SetTableType(myttInnoDB);
  table_->SetDescription("");
  EXPECT_FALSE(table_->GetModified());
  table_->SetDescription("x");
  EXPECT_TRUE(table_->ModifyList().HasKind(mkChanged));
  table_->ClearChanges(false);
  TMyTableOptions options(nullptr);
  // Handing over a whole options object logs a change, even a new one in which nothing has been
  // set.
  table_->SetOptions(options);
  EXPECT_TRUE(table_->ModifyList().HasKind(mkChanged));
}

}  // namespace
}  // namespace dv
