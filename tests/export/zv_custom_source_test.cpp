// The custom export source: column names (first free "Column%d", renaming rules), the record
// protocol of First/Next/end test/bookmarks and the texts of column values.
#include "export/zv_custom_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dv {
namespace {

std::vector<std::string> Names(const TzvCustomSource& source) {
  std::vector<std::string> names;
  for (int i = 0; i < source.Columns().Count(); ++i)
    names.push_back(source.Columns().Items(i)->ColumnName());
  return names;
}

TEST(CustomSourceColumns, NewColumnsTakeTheFirstFreeNameAndItsCaption) {
  TzvCustomSource source;
  for (int i = 0; i < 3; ++i) source.Columns().Add();
  EXPECT_EQ(Names(source), (std::vector<std::string>{"Column0", "Column1", "Column2"}));
  const TzvCustomColumn* first = source.Columns().Items(0);
  EXPECT_EQ(first->Caption(), "Column0");
  EXPECT_EQ(first->ColumnType(), ectString);
  EXPECT_EQ(first->Width(), 15);
  EXPECT_EQ(first->Size(), 15);

  // A freed number is taken again, and a name taken in another case counts as taken.
  source.Columns().Items(0)->SetColumnName("id");
  source.Columns().Items(2)->SetColumnName("COLUMN0x");
  source.Columns().Add();
  source.Columns().Items(1)->SetColumnName("column3");
  source.Columns().Add();
  EXPECT_EQ(Names(source),
            (std::vector<std::string>{"id", "column3", "COLUMN0x", "Column0", "Column1"}));
  // Each source numbers its own columns.
  TzvCustomSource other;
  EXPECT_EQ(other.Columns().Add()->ColumnName(), "Column0");
}

TEST(CustomSourceColumns, RenamingRules) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* result;
  };
  const Case cases[] = {
      {"a new name is taken", "ID", "key", "key"},
      {"a change of case only is ignored", "ID", "id", "ID"},
      {"the same name is ignored", "ID", "ID", "ID"},
      {"the empty text is ignored", "ID", "", "ID"},
      {"another column's name is ignored", "ID", "Other", "ID"},
      {"another column's name in another case is ignored", "ID", "OTHER", "ID"},
      {"blanks make a different name", "ID", " ID ", " ID "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TzvCustomSource source;
    TzvCustomColumn* column = source.Columns().Add();
    column->SetColumnName(c.from);
    source.Columns().Add()->SetColumnName("Other");
    column->SetColumnName(c.to);
    EXPECT_EQ(column->ColumnName(), c.result);
  }
}

TEST(CustomSourceColumns, LookupByNameIgnoresCase) {
  TzvCustomSource source;
  source.Columns().Add()->SetColumnName("id");
  source.Columns().Add()->SetColumnName("Name");
  EXPECT_EQ(source.Columns().IndexOf("NAME"), 1);
  EXPECT_EQ(source.Columns().IndexOf("nam"), -1);
  EXPECT_EQ(source.FindColumn("ID"), source.Columns().Items(0));
  EXPECT_EQ(source.FindColumn("x"), nullptr);
}

TEST(CustomSourceColumns, AssigningCopiesTheColumnsAsTheyAre) {
  TzvCustomSource from;
  TzvCustomColumn* a = from.Columns().Add();
  a->SetColumnName("Column1");
  a->SetColumnType(ectDate);
  a->SetCaption("Day");
  a->SetWidth(3);
  a->SetSize(7);
  from.Columns().Add();  // Column0
  TzvCustomSource to;
  to.Columns().Add()->SetColumnName("stale");
  to.SetColumns(from.Columns());
  ASSERT_EQ(Names(to), (std::vector<std::string>{"Column1", "Column0"}));
  const TzvCustomColumn* copy = to.Columns().Items(0);
  EXPECT_EQ(copy->ColumnType(), ectDate);
  EXPECT_EQ(copy->Caption(), "Day");
  EXPECT_EQ(copy->Width(), 3);
  EXPECT_EQ(copy->Size(), 7);
}

// Runs the record protocol an export runs and returns the record numbers it met.
std::vector<int> Records(TzvCustomSource& source) {
  std::vector<int> seen;
  source.First();
  while (!source.AtEnd() && seen.size() < 100) {
    seen.push_back(source.RecNo);
    source.Next();
  }
  return seen;
}

TEST(CustomSourceRecords, EndRules) {
  TzvCustomSource source;
  source.Columns().Add();
  EXPECT_EQ(source.RecNo, 1);
  EXPECT_FALSE(source.Eof);
  // Without a handler the source is at its end at once.
  EXPECT_TRUE(source.AtEnd());
  EXPECT_TRUE(Records(source).empty());

  std::vector<int> asked;
  source.OnGetNextRecord = [&](TObject* sender, int rec_no, bool& eof) {
    EXPECT_EQ(sender, &source);
    asked.push_back(rec_no);
    eof = rec_no == 3;
  };
  EXPECT_EQ(Records(source), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(source.Eof);
  EXPECT_EQ(source.RecNo, 3);

  // A second run without clearing Eof meets no record; Next asks nothing any more.
  asked.clear();
  EXPECT_TRUE(Records(source).empty());
  source.Next();
  EXPECT_TRUE(asked.empty());

  // Clearing Eof, or returning to a bookmark, starts over.
  source.Eof = false;
  EXPECT_EQ(Records(source), (std::vector<int>{1, 2, 3}));
  source.GotoBookmark(2);
  EXPECT_FALSE(source.Eof);
  EXPECT_EQ(source.RecNo, 2);
  EXPECT_EQ(source.Bookmark(), 2);
}

TEST(CustomSourceRecords, ColumnTextsAreTheValuesTextsUntrimmed) {
  TzvCustomSource source;
  source.Columns().Add();
  EXPECT_EQ(source.ColumnText(0), "");  // no handler
  struct Case {
    const char* name;
    TVariant value;
    const char* text;
  };
  const Case cases[] = {
      {"left empty", TVariant(), ""},
      {"null", TVariant::Null(), ""},
      {"blanks and control characters stay", TVariant(" a b\t\n"), " a b\t\n"},
      {"only blanks", TVariant(u"   "), "   "},
      {"wide text", TVariant(u"\u00e4\u20ac"), "\u00e4\u20ac"},
      {"integer", TVariant(std::int64_t{-9223372036854775807LL - 1}), "-9223372036854775808"},
      {"double", TVariant(0.1), "0.1"},
      {"boolean", TVariant(true), "True"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source.OnGetColumnValue = [&](TObject*, int, TzvCustomColumn*, TVariant& value) {
      value = c.value;
    };
    EXPECT_EQ(source.ColumnText(0), c.text);
  }
  // The handler is asked about the current record and the column.
  source.Columns().Add()->SetColumnName("b");
  source.OnGetColumnValue = [&](TObject*, int rec_no, TzvCustomColumn* column, TVariant& value) {
    value = column->ColumnName() + "@" + std::to_string(rec_no);
  };
  source.RecNo = 7;
  EXPECT_EQ(source.ColumnText(1), "b@7");
}

}  // namespace
}  // namespace dv
