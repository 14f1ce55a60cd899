/*
 * Checks the SQL that a MySQL index object writes about itself: its column list, its key
 * definition, its create, add and drop statements, and the script that applies pending changes.
 * Everything runs on a table built in memory, so no server takes part. The fixture builds the
 * table and adds indices whose change log is empty; the tests then set flags or edit parts and
 * compare the resulting texts or properties with fixed ones. Clearing the log makes the present
 * state count as unchanged, so the point at which a test clears it decides which script it
 * expects.
 */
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

// ---- a table held in memory -------------------------------------------------------------------

// A table that is not on the server yet, with columns of the given types.
class MyIndexModel : public ::testing::Test {
 protected:
  // The column types matter, because a part's prefix is written or left out by the type of the
  // column it names. Only id is NOT NULL, which the assign test reads back through the parts.
  void SetUp() override {
    database_.SetName("shop");
    table_ = static_cast<TMyTable*>(database_.MyTables().AddItem());
    table_->SetName("items");
    AddColumn("id", myftInteger, true);
    AddColumn("name", myftVarChar, false);
    AddColumn("body", myftText, false);
    AddColumn("data", myftBlob, false);
    AddColumn("code", myftVarBinary, false);
  }

  void AddColumn(const std::string& name, TMyFieldType type, bool not_null) {
    auto* field = static_cast<TMyField*>(table_->Fields().AddItem());
    field->SetName(name);
    field->SetFieldType(type);
    if (not_null) field->SetFlags(MyFieldFlagBit(myffNotNull));
  }

  // An index as a refresh leaves it: parts given as "column" or "column(prefix)", "-" before a
  // descending one; an empty change log.
  TMyIndex* AddIndex(const std::string& name, const std::vector<const char*>& parts) {
    TMyIndex* index = table_->Indices().Add();
    index->SetName(name);
    for (std::string text : parts) {
      TMyIndexPart* part = index->Parts().Add();
      // The sign goes first, so that what is left starts with the column name: "-body(8)" becomes
      // descending, prefix 8, name body.
      if (text.starts_with("-")) {
        part->SetDescending(true);
        text.erase(0, 1);
      }
      const std::size_t open = text.find('(');
      if (open != std::string::npos) {
        // The text after the opening bracket still ends in the closing one; stoi stops there, so
        // "name(10)" gives 10. The prefix is read before the erase cuts it off.
        part->SetSubPart(std::stoi(text.substr(open + 1)));
        text.erase(open);
      }
      part->SetFieldName(text);
    }
    index->ClearChanges(false);
    return index;
  }

  TMyDatabase database_;
  TMyTable* table_ = nullptr;
};

TEST_F(MyIndexModel, ColumnListWritesPrefixesOnlyWhereTheTypeTakesThem) {
  struct Case {
    const char* what;
    std::vector<const char*> parts;
    bool full_text;
    bool using_hash;
    std::string list;
  };
  const Case cases[] = {
      {"VARCHAR with a prefix", {"name(10)"}, false, false, "`name`(10)"},
      {"an INTEGER column never has one", {"id(4)"}, false, false, "`id`"},
      {"TEXT without a prefix needs a length", {"body"}, false, false, "`body`(1)"},
      {"but not in a FULLTEXT index", {"body"}, true, false, "`body`"},
      {"nor in a hash key over the whole value", {"data"}, false, true, "`data`"},
      {"VARBINARY with a prefix", {"code(20)"}, false, false, "`code`(20)"},
      {"descending parts in key order",
       {"-id", "name(5)", "-body(8)"},
       false,
       false,
       "`id` DESC, `name`(5), `body`(8) DESC"},
      {"a part without its column leaves no separator",
       {"gone", "id", "lost", "name"},
       false,
       false,
       "`id`, `name`"},
      {"the column's own spelling", {"NAME"}, false, false, "`name`"},
  };
  for (const Case& c : cases) {
    TMyIndex* index = AddIndex("k", c.parts);
    index->SetFullText(c.full_text);
    index->SetUsingHash(c.using_hash);
    EXPECT_EQ(index->GetColumnList(), c.list) << c.what;
    // Removed by its current position, so the next case can add another index named k to a table
    // without one.
    table_->Indices().Delete(index->Index());
  }
}

TEST_F(MyIndexModel, KeyTextsOfEachKind) {
  struct Case {
    const char* what;
    std::string name;
    bool unique;
    bool full_text;
    bool spatial;
    bool using_hash;
    bool ignored;
    std::string comment;
    std::string definition;
    std::string create_index;
    std::string add;
  };
  // The first case shows the kind coming from the name: " primary ", in lower case and with blanks
  // around it, gives PRIMARY KEY, and the stored name appears in none of the three texts. The last
  // case doubles the backtick in the name and the apostrophe in the comment.
  const Case cases[] = {
      {"primary", " primary ", true, false, false, false, false, "", "PRIMARY KEY (`id`)",
       "ALTER TABLE `items` ADD PRIMARY KEY (`id`);", "ADD PRIMARY KEY (`id`)"},
      {"unique", "u", true, false, false, false, false, "", "UNIQUE KEY `u` (`id`)",
       "CREATE UNIQUE INDEX `u` ON `items` (`id`);", "ADD UNIQUE `u` (`id`)"},
      {"fulltext", "f", false, true, false, false, false, "", "FULLTEXT KEY `f` (`id`)",
       "CREATE FULLTEXT INDEX `f` ON `items` (`id`);", "ADD FULLTEXT `f` (`id`)"},
      {"spatial", "s", false, false, true, false, false, "", "SPATIAL KEY `s` (`id`)",
       "CREATE SPATIAL INDEX `s` ON `items` (`id`);", "ADD SPATIAL `s` (`id`)"},
      {"long unique", "h", true, false, false, true, false, "", "UNIQUE KEY `h` (`id`) USING HASH",
       "CREATE UNIQUE INDEX `h` ON `items` (`id`) USING HASH;", "ADD UNIQUE `h` (`id`) USING HASH"},
      {"plain with comment, ignored, odd name", "we`ird.k ey", false, false, false, false, true,
       "it's", "KEY `we``ird.k ey` (`id`) COMMENT 'it''s' IGNORED",
       "CREATE INDEX `we``ird.k ey` ON `items` (`id`) COMMENT 'it''s' IGNORED;",
       "ADD INDEX `we``ird.k ey` (`id`) COMMENT 'it''s' IGNORED"},
  };
  for (const Case& c : cases) {
    TMyIndex* index = AddIndex(c.name, {"id"});
    index->SetUnique(c.unique);
    index->SetFullText(c.full_text);
    index->SetSpatial(c.spatial);
    index->SetUsingHash(c.using_hash);
    index->SetIgnored(c.ignored);
    index->SetDescription(c.comment);
    EXPECT_EQ(index->GetCreateSQL(), c.definition) << c.what;
    EXPECT_EQ(index->GetCreateIndexSQL(), c.create_index) << c.what;
    EXPECT_EQ(index->GetAddClause(), c.add) << c.what;
    table_->Indices().Delete(index->Index());
  }
  TMyIndex* primary = AddIndex("PRIMARY", {"id"});
  EXPECT_TRUE(primary->IsPrimary());
  EXPECT_TRUE(TMyIndex::IsPrimaryName(" Primary "));
  EXPECT_FALSE(TMyIndex::IsPrimaryName("PRIMARY2"));
  // An index that is itself the primary key drops the primary key whatever name is passed. On a
  // plain index the passed name decides, so "Primary" further down asks for the primary key
  // although the index is k.
  EXPECT_EQ(primary->GetDropIndexSQL("whatever"), "ALTER TABLE `items` DROP PRIMARY KEY;");
  TMyIndex* plain = AddIndex("k", {"id"});
  EXPECT_FALSE(plain->IsPrimary());
  EXPECT_EQ(plain->GetDropIndexSQL("k"), "ALTER TABLE `items` DROP INDEX `k`;");
  EXPECT_EQ(plain->GetDropIndexSQL("Primary"), "ALTER TABLE `items` DROP PRIMARY KEY;");
}

TEST_F(MyIndexModel, ApplyScriptFollowsTheChangeLog) {
  TMyIndex* index = AddIndex("k", {"id"});
  const std::string add = "ALTER TABLE `items` ADD INDEX `k2` (`id`, `name`(4));";
  // An unchanged index: a line break, then its add statement.
  EXPECT_FALSE(index->GetModified());
  EXPECT_EQ(index->GetApplySQL(), "\r\nALTER TABLE `items` ADD INDEX `k` (`id`);");

  // Renamed, then modified: one drop of the old name and one add.
  index->SetName("k2");
  TMyIndexParts parts(nullptr);
  parts.Assign(index->Parts());
  TMyIndexPart* part = parts.Add();
  part->SetFieldName("name");
  part->SetSubPart(4);
  index->SetParts(parts);
  EXPECT_TRUE(index->GetModified());
  EXPECT_EQ(index->GetApplySQL(), "ALTER TABLE `items` DROP INDEX `k`;\r\n" + add);

  // A part changed by hand with an empty log: drop and add under the current name.
  index->ClearChanges(false);
  EXPECT_FALSE(index->GetModified());
  // This edit goes past SetParts, so the change log stays empty and only the part's own change
  // bits tell of it; GetModified has to take both into account. With no rename on record, the drop
  // uses k2, the current name.
  index->Parts().GetItem(1)->SetSubPart(6);
  EXPECT_TRUE(index->GetModified());
  EXPECT_EQ(index->GetApplySQL(),
            "ALTER TABLE `items` DROP INDEX `k2`;\r\n"
            "ALTER TABLE `items` ADD INDEX `k2` (`id`, `name`(6));");
  index->ClearChanges(false);
  // Clearing the log also resets the bits of the parts, or the index would go on counting as
  // modified.
  EXPECT_EQ(index->Parts().GetItem(1)->ChangeBits(), 0);

  // Dropped: the drop alone.
  index->LogChange(mkDropped);
  EXPECT_EQ(index->GetApplySQL(), "ALTER TABLE `items` DROP INDEX `k2`;");

  // A new index: its add statement.
  TMyIndex* created = table_->Indices().Add();
  // No ClearChanges here, so the index still counts as new and its script has no leading line
  // break, unlike that of the unchanged index above.
  created->SetName("n");
  created->Parts().Add()->SetFieldName("id");
  EXPECT_EQ(created->GetApplySQL(), "ALTER TABLE `items` ADD INDEX `n` (`id`);");

  // An index outside a table has no table name or columns to write and answers with empty texts.
  TMyIndex alone;
  EXPECT_EQ(alone.GetApplySQL(), "");
  EXPECT_EQ(alone.GetColumnList(), "");
}

TEST_F(MyIndexModel, AssignCopiesPartsKindAndComment) {
  TMyIndex* source = AddIndex("k", {"-id", "name(3)"});
  source->SetUnique(true);
  source->SetUsingHash(true);
  source->SetIgnored(true);
  source->SetDescription("note");
  source->SetCollation(icNotSorted);
  // Set after the log was cleared, to show that the value is copied while the copy's part reports
  // no change bits.
  source->Parts().GetItem(0)->SetCardinality(42);
  TMyIndex* copy = table_->Indices().Add();
  copy->Assign(*source);
  EXPECT_EQ(copy->Name(), "k");
  EXPECT_TRUE(copy->Unique());
  EXPECT_TRUE(copy->UsingHash());
  EXPECT_TRUE(copy->Ignored());
  EXPECT_EQ(copy->Description(), "note");
  EXPECT_EQ(copy->Collation(), icNotSorted);
  ASSERT_EQ(copy->Parts().Count(), 2);
  EXPECT_EQ(copy->Parts().GetItem(0)->Cardinality(), 42);
  EXPECT_EQ(copy->Parts().GetItem(0)->ChangeBits(), 0);
  EXPECT_EQ(copy->GetCreateSQL(), source->GetCreateSQL());
  // NotNull of a part follows the column it names in the table: id carries the flag from SetUp,
  // name does not.
  EXPECT_TRUE(copy->Parts().GetItem(0)->NotNull());
  EXPECT_FALSE(copy->Parts().GetItem(1)->NotNull());
}

}  // namespace
}  // namespace dv
