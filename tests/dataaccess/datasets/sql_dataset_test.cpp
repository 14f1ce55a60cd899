// The generic SQL dataset over a statement double that serves rows from memory: opening, field
// definitions, lazy fetching, navigation, row counts and numbers, bookmarks, field lookup,
// refreshing and the statement text's life cycle.
#include "dataaccess/datasets/sql_dataset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

using Row = std::vector<std::optional<std::string>>;

// A statement that serves a fixed result.
class FakeQuery : public TDirQuery {
 public:
  std::vector<std::string> names;
  std::vector<TFieldType> types;
  std::vector<std::int64_t> display_sizes;
  std::vector<Row> rows;
  bool returns_rows = true;
  std::string error;
  std::int64_t affected = 0;
  int open_count = 0;

  // An open that fails or returns no rows still counts in open_count, so the tests can tell an
  // attempt from none at all. The qualified TDirQuery::Close() ends any earlier result first, and
  // the three exits then set the status to qsFail, qsCommandOk or qsTuplesOk.
  void Open() override {
    TDirQuery::Close();
    ++open_count;
    if (!error.empty()) {
      status_ = qsFail;
      return;
    }
    if (!returns_rows) {
      status_ = qsCommandOk;
      rows_affected_ = affected;
      return;
    }
    // active_ has to be set before the next calls: GetFieldCount() answers 0 and Value() finds no
    // row while it is false. First() then puts the cursor on row 0, so a freshly opened statement
    // already stands on its first row.
    active_ = true;
    status_ = qsTuplesOk;
    BuildFieldIndex(*this);
    First();
  }
  std::string GetErrorMsg() override { return status_ == qsFail ? error : std::string(); }
  int GetFieldCount() override { return active_ ? static_cast<int>(names.size()) : 0; }
  std::int64_t GetRecordCount() override {
    return active_ ? static_cast<std::int64_t>(rows.size()) : 0;
  }
  std::u16string GetFieldName(int field) override {
    return Utf8ToUtf16(names.at(static_cast<std::size_t>(field)));
  }
  TFieldType GetFieldDataType(int field) override {
    return types.at(static_cast<std::size_t>(field));
  }
  std::int64_t GetFieldDisplaySize(int field) override {
    // An empty display_sizes means width 0 for each column. Once it is filled it needs one entry
    // per column, because at() throws std::out_of_range for a short list.
    return display_sizes.empty() ? 0 : display_sizes.at(static_cast<std::size_t>(field));
  }
  std::int64_t GetFieldSize(int field) override {
    // The size is in bytes of the UTF-8 text held in rows, not in the UTF-16 units that GetField()
    // returns.
    const std::optional<std::string>* value = Value(field);
    return value && *value ? static_cast<std::int64_t>((*value)->size()) : 0;
  }
  bool FieldIsNull(int field) override {
    // Two levels of absence meet here: a null pointer means there is no current row or no such
    // column, an empty optional means SQL NULL. Both are reported as null.
    const std::optional<std::string>* value = Value(field);
    return !value || !*value;
  }
  std::u16string GetField(int field) override {
    const std::optional<std::string>* value = Value(field);
    return value && *value ? Utf8ToUtf16(**value) : std::u16string();
  }
  const char* GetFieldBuffer(int field) override {
    // The pointer leads into the string inside rows, so it is valid only until a test changes that
    // row or the vector.
    const std::optional<std::string>* value = Value(field);
    return value && *value ? (*value)->c_str() : nullptr;
  }

 private:
  // The shared lookup behind the field getters. rec_no_ counts from 0, and a row with fewer cells
  // than the statement has columns reads as null in the rest instead of raising.
  const std::optional<std::string>* Value(int field) const {
    if (!active_ || eof_ || rec_no_ < 0 || rec_no_ >= static_cast<std::int64_t>(rows.size()))
      return nullptr;
    const Row& row = rows[static_cast<std::size_t>(rec_no_)];
    if (field < 0 || field >= static_cast<int>(row.size())) return nullptr;
    return &row[static_cast<std::size_t>(field)];
  }
};

struct CatalogueColumn {
  std::u16string name;
  TFieldType type;
  int size;
  std::uint8_t auto_type;
};

// A dataset over FakeQuery: no connection, rows copied as texts, a catalogue from memory.
class FakeDataset : public TZDataset {
 public:
  FakeDataset() {
    SetDatabaseKind(dkMySql);
    auto statement = std::make_unique<FakeQuery>();
    // The raw pointer is taken before the move, since the dataset owns the statement afterwards.
    // Tests use query to set up the result and to look at open_count, and must not delete it.
    query = statement.get();
    SetStatement(std::move(statement));
  }
  // The cursor is closed here, while the overrides of this class and the members still exist; in
  // the base destructor virtual calls would no longer reach them.
  ~FakeDataset() override { CloseCursorQuietly(); }

  FakeQuery* query;
  std::vector<CatalogueColumn> catalogue;  // columns of table "t"
  std::vector<std::u16string> primary_key;
  int fetch_calls = 0;

 protected:
  // Leaving this empty skips the base class's demand for a database component. CheckingDataset
  // further down puts the base behaviour back.
  void PrepareConnection() override {}
  // Copies rows until one more is counted in Rows() or the statement ends. A record that does not
  // raise Count() does not end the loop, so one call may read several statement rows to show one.
  void FetchRow() override {
    ++fetch_calls;
    const std::int32_t shown = Rows().Count();
    while (!StatementAtEnd() && Rows().Count() == shown) {
      // The statement already stands on its first row after opening, so the first fetch copies
      // without moving. Calling Next() there too would lose row 0. After a move the end has to be
      // tested again before a record is added.
      if (Rows().Taken() > 0) query->Next();
      if (StatementAtEnd()) break;
      TSqlRecord* record = Rows().AddRecord();
      for (std::int32_t i = 0; i < Rows().Fields().Count(); ++i) {
        const TSqlFieldDescription* d = Rows().Fields().Items(i);
        const auto* field = dynamic_cast<const TDataSetField*>(d->BoundField);
        // Field numbers count from 1 and statement columns from 0, so the field with number 1
        // reads column 0.
        const int column = field->FieldNo() - 1;
        // A NULL is not written at all; the field stays as AddRecord() left it.
        if (!query->FieldIsNull(column)) Rows().WriteFieldText(*d, query->GetField(column), record);
      }
    }
  }
  void ReadTableFields(std::u16string_view table, std::u16string_view,
                       TSqlFields& fields) override {
    // Only "t" has a catalogue. For another table nothing is added and nothing is raised, so its
    // fields rest on the statement's own metadata.
    if (table != u"t") return;
    for (const CatalogueColumn& c : catalogue)
      fields.AddDescription(table, c.name, c.name, "", c.type, c.size, 0, c.auto_type, true, "",
                            false, 0, 0);
  }
  void ReadTableIndices(std::u16string_view table, std::u16string_view, TSqlFields&,
                        TSqlIndices& indices) override {
    if (table != u"t") return;
    // Each key column is added by a call of its own under the same index name, which is how a key
    // of several columns is built up.
    for (const std::u16string& column : primary_key)
      indices.AddIndexColumns(u"PRIMARY", table, stAscending, ktPrimaryKey, column);
  }
};

// A dataset of n rows (id, name) from "SELECT id, name FROM t".
void Fill(FakeDataset& dataset, int n) {
  // Ids start at 0 while record numbers start at 1, so record n holds id n - 1: after
  // Fill(dataset, 10) record 4 has id 3. The expected values in the tests below depend on this
  // shift.
  dataset.query->names = {"id", "name"};
  dataset.query->types = {ftLargeint, ftWideString};
  dataset.query->display_sizes = {11, 20};
  dataset.query->rows.clear();
  for (int i = 0; i < n; ++i)
    dataset.query->rows.push_back({std::to_string(i), "row " + std::to_string(i)});
  dataset.SetSqlText(u"SELECT id, name FROM t");
}

TEST(SqlDataset, NextReadsEveryRowAndReportsEndWithoutError) {
  FakeDataset dataset;
  Fill(dataset, 3);
  dataset.Open();
  ASSERT_TRUE(dataset.Active());
  EXPECT_TRUE(dataset.Bof());
  std::vector<std::int64_t> seen;
  for (dataset.First(); !dataset.Eof(); dataset.Next())
    seen.push_back(dataset.FieldByName("id").AsLargeInt());
  EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2}));
  // The last row stays current at the end; one more Next changes nothing.
  EXPECT_EQ(dataset.FieldByName("id").AsLargeInt(), 2);
  dataset.Next();
  EXPECT_TRUE(dataset.Eof());
  // The cursor was still on id 2 when the end was reported, so one step back gives id 1 and not id
  // 2 again.
  dataset.Prior();
  EXPECT_FALSE(dataset.Eof());
  EXPECT_EQ(dataset.FieldByName("id").AsLargeInt(), 1);
}

// Without rows the dataset is at both ends at once and the record number is 0, yet the fields
// exist and read as null. Last() must cope with having nothing to fetch.
TEST(SqlDataset, EmptyResultIsBofAndEofWithNullFields) {
  FakeDataset dataset;
  Fill(dataset, 0);
  dataset.Open();
  EXPECT_TRUE(dataset.Bof());
  EXPECT_TRUE(dataset.Eof());
  EXPECT_TRUE(dataset.IsEmpty());
  EXPECT_EQ(dataset.RecordCount(), 0);
  EXPECT_EQ(dataset.RecNo(), 0);
  EXPECT_TRUE(dataset.Fields(0)->IsNull());
  dataset.Last();
  EXPECT_TRUE(dataset.IsEmpty());
}

// Opening fetches a single row, so the count of 1000 has to come from the statement and not from
// the rows held. Asking for it must leave Rows() at 1; only Last() brings in the remaining 999.
TEST(SqlDataset, RecordCountAnswersWithoutFetching) {
  FakeDataset dataset;
  Fill(dataset, 1000);
  dataset.Open();
  EXPECT_EQ(dataset.Rows().Count(), 1);
  EXPECT_EQ(dataset.RecordCount(), 1000);
  EXPECT_EQ(dataset.Rows().Count(), 1);
  EXPECT_EQ(dataset.RecNo(), 1);
  dataset.Last();
  EXPECT_EQ(dataset.Rows().Count(), 1000);
  EXPECT_EQ(dataset.RecordCount(), 1000);
  EXPECT_EQ(dataset.RecNo(), 1000);
  EXPECT_EQ(dataset.FieldByName("id").AsLargeInt(), 999);
}

TEST(SqlDataset, QueryAllRecordsFetchesEverythingOnOpen) {
  FakeDataset dataset;
  Fill(dataset, 50);
  TZDatasetOptions options = dataset.Options();
  options.Include(doQueryAllRecords);
  dataset.SetOptions(options);
  std::vector<TZProgressStage> stages;
  // The handler passes over progress calls that are not about fetching. For the others the maximum
  // must be the full 50, which is known before the rows are copied, and the first and last stages
  // must be start and end.
  dataset.OnProgress = [&](TObject*, TZProgressStage stage, TZProgressProc proc, std::int64_t,
                           std::int64_t max, bool&) {
    if (proc != ppFetching) return;
    stages.push_back(stage);
    EXPECT_EQ(max, 50);
  };
  dataset.Open();
  EXPECT_EQ(dataset.Rows().Count(), 50);
  ASSERT_GE(stages.size(), 2u);
  EXPECT_EQ(stages.front(), psStarting);
  EXPECT_EQ(stages.back(), psEnding);
}

// Moving to record 4 fetches exactly four rows, no block beyond them. A number past the end stops
// at record 10 and a negative one at record 1.
TEST(SqlDataset, SetRecNoFetchesUpToTheRowAndStopsAtTheLast) {
  FakeDataset dataset;
  Fill(dataset, 10);
  dataset.Open();
  dataset.SetRecNo(4);
  EXPECT_EQ(dataset.Rows().Count(), 4);
  EXPECT_EQ(dataset.RecNo(), 4);
  EXPECT_EQ(dataset.FieldByName("id").AsLargeInt(), 3);
  dataset.SetRecNo(25);
  EXPECT_EQ(dataset.RecNo(), 10);
  EXPECT_EQ(dataset.FieldByName("id").AsLargeInt(), 9);
  dataset.SetRecNo(-3);
  EXPECT_EQ(dataset.RecNo(), 1);
  // MoveBy() returns the steps really made. From record 1, five steps lead to 6; a wish for 100
  // gives the 4 left up to record 10; going back 100 gives -9, as record 1 is nine steps away. A
  // cut-off move also sets Eof or Bof.
  EXPECT_EQ(dataset.MoveBy(5), 5);
  EXPECT_EQ(dataset.RecNo(), 6);
  EXPECT_EQ(dataset.MoveBy(100), 4);
  EXPECT_TRUE(dataset.Eof());
  EXPECT_EQ(dataset.MoveBy(-100), -9);
  EXPECT_TRUE(dataset.Bof());
}

TEST(SqlDataset, BookmarksReturnToTheirRowAndCompareByPosition) {
  FakeDataset dataset;
  Fill(dataset, 6);
  dataset.Open();
  dataset.MoveBy(2);
  // The two variables are named after ids, not record numbers: two steps from record 1 lead to
  // record 3 with id 2, two more to record 5 with id 4.
  const TBookmark second = dataset.GetBookmark();
  dataset.MoveBy(2);
  const TBookmark fourth = dataset.GetBookmark();
  EXPECT_EQ(dataset.CompareBookmarks(second, fourth), -1);
  EXPECT_EQ(dataset.CompareBookmarks(fourth, second), 1);
  EXPECT_EQ(dataset.CompareBookmarks(second, second), 0);
  // An empty bookmark compares as equal to a real one, so a result of 0 alone does not prove that
  // two bookmarks name the same row.
  EXPECT_EQ(dataset.CompareBookmarks(second, TBookmark()), 0);
  EXPECT_TRUE(dataset.BookmarkValid(second));
  dataset.Last();
  dataset.GotoBookmark(second);
  EXPECT_EQ(dataset.FieldByName("id").AsLargeInt(), 2);
  EXPECT_FALSE(dataset.Eof());

  TBookmark unknown = fourth;
  // Overwriting the first byte gives a bookmark of the right length that belongs to no fetched
  // row, while "xy" below is not even shaped like one. BookmarkValid() answers false to both,
  // whereas GotoBookmark() raises.
  unknown[0] = 100;
  EXPECT_FALSE(dataset.BookmarkValid(unknown));
  EXPECT_FALSE(dataset.BookmarkValid(TBookmark("xy")));
  try {
    dataset.GotoBookmark(unknown);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Bookmark not found");
  }
  dataset.Close();
  EXPECT_FALSE(dataset.BookmarkValid(second));
}

// FindField() answers an unknown name with a null pointer, FieldByName() raises an error that
// quotes the name, and an index past the last field raises EListError.
TEST(SqlDataset, FieldsAreFoundByNameIgnoringCase) {
  FakeDataset dataset;
  Fill(dataset, 1);
  dataset.Open();
  EXPECT_EQ(dataset.FieldCount(), 2);
  EXPECT_EQ(dataset.FindField("NAME"), dataset.Fields(1));
  EXPECT_EQ(dataset.FindField(u"Id"), dataset.Fields(0));
  EXPECT_EQ(dataset.FindField("missing"), nullptr);
  try {
    dataset.FieldByName("missing");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'missing' not found");
  }
  EXPECT_THROW(dataset.Fields(2), EListError);
  EXPECT_EQ(dataset.FieldByName("name").AsWideString(), u"row 0");
  // Browsing does not write.
  EXPECT_THROW(dataset.Fields(0)->SetValue(TVariant(5)), EDatabaseError);
}

// Setting an equal text must not close the dataset. A different text closes it at once, but the
// statement keeps its old text until the next Open() hands over the new one.
TEST(SqlDataset, SameStatementTextKeepsTheDatasetOpen) {
  FakeDataset dataset;
  Fill(dataset, 2);
  dataset.Open();
  dataset.SetSqlText(u"SELECT id, name FROM t");
  EXPECT_TRUE(dataset.Active());
  dataset.SetSqlText(u"SELECT id, name FROM t WHERE id > 0");
  EXPECT_FALSE(dataset.Active());
  EXPECT_EQ(dataset.Statement()->Sql(), u"SELECT id, name FROM t");
  dataset.Open();
  EXPECT_EQ(dataset.Statement()->Sql(), u"SELECT id, name FROM t WHERE id > 0");
}

// A command without a result still makes the dataset active, only with no fields and no rows. The
// 7 comes through the statement's qsCommandOk path.
TEST(SqlDataset, StatementWithoutResultOpensWithoutFields) {
  FakeDataset dataset;
  dataset.query->returns_rows = false;
  dataset.query->affected = 7;
  dataset.SetSqlText(u"UPDATE t SET name = 'x'");
  dataset.Open();
  EXPECT_TRUE(dataset.Active());
  EXPECT_EQ(dataset.FieldCount(), 0);
  EXPECT_TRUE(dataset.IsEmpty());
  EXPECT_EQ(dataset.RowsAffected(), 7);
}

TEST(SqlDataset, FailuresLeaveTheDatasetClosed) {
  struct Case {
    const char16_t* sql;
    std::string error;
    std::string expected;
  };
  const Case cases[] = {
      {u"  ", "", "Empty Query"},
      {u"SELECT * FROM missing", "Table 'dv_test.missing' doesn't exist",
       "Table 'dv_test.missing' doesn't exist"},
  };
  // The first case fails because its text is blank, with no error set on the statement; the second
  // fails in the statement, whose message must arrive unchanged. SetSqlText() has to follow
  // Fill(), which sets a valid text of its own.
  for (const Case& c : cases) {
    FakeDataset dataset;
    Fill(dataset, 2);
    dataset.query->error = c.error;
    dataset.SetSqlText(c.sql);
    try {
      dataset.Open();
      ADD_FAILURE() << "no error for " << c.expected;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.expected);
    }
    EXPECT_FALSE(dataset.Active());
    EXPECT_EQ(dataset.FieldCount(), 0);
  }
}

TEST(SqlDataset, FieldDefinitionsFollowDescriptionsAndResultMetadata) {
  FakeDataset dataset;
  dataset.query->names = {"id", "code", "empty", "note"};
  dataset.query->types = {ftLargeint, ftString, ftWideString, ftWideString};
  dataset.query->display_sizes = {20, 5, 0, 10000};
  dataset.query->rows = {{"1", "ab   ", "", "x"}, {"2", "ab ", "", "y"}};
  // Only id and code are in the catalogue, so empty and note are defined from the statement's
  // metadata alone. For id the two sources differ: the statement says ftLargeint, the catalogue
  // ftInteger with auto type 1, and the field becomes ftAutoInc.
  dataset.catalogue = {{u"id", ftInteger, 0, 1}, {u"code", ftString, 5, 0}};
  dataset.SetSqlText(u"SELECT id, code, '' AS empty, note FROM t");
  dataset.Open();
  // An auto-increment integer column with its description is an auto-increment field.
  EXPECT_EQ(dataset.Fields(0)->DataType(), ftAutoInc);
  EXPECT_EQ(dataset.Fields(1)->DataType(), ftString);
  EXPECT_EQ(dataset.Fields(1)->Size(), 5);
  // A string column of length 0 gets 50; a long MySQL string keeps its size.
  EXPECT_EQ(dataset.Fields(2)->Size(), 50);
  EXPECT_EQ(dataset.Fields(3)->Size(), 10000);
  // Blanks padding a value to the field's full width are cut; a shorter value stays.
  EXPECT_EQ(dataset.Fields(1)->AsString(), "ab");
  dataset.Next();
  EXPECT_EQ(dataset.Fields(1)->AsString(), "ab ");
}

TEST(SqlDataset, RefreshFetchesAsManyRowsAndReturnsToTheSameKey) {
  FakeDataset dataset;
  Fill(dataset, 400);
  dataset.catalogue = {{u"id", ftLargeint, 0, 0}, {u"name", ftWideString, 20, 0}};
  // The key tells Refresh() which row to look for again. A record number would not do, since the
  // rows move in between.
  dataset.primary_key = {u"id"};
  dataset.Open();
  dataset.SetRecNo(250);
  // Stepping back leaves room inside the 250 fetched rows. Id 239 is at record 240 and moves to
  // 245 when five rows appear in front, which the refetched 250 rows still cover; a cursor left on
  // record 250 would have moved to 255.
  dataset.MoveBy(-10);
  ASSERT_EQ(dataset.FieldByName("id").AsLargeInt(), 239);
  // Rows appear in front of it: the same key sits further down now.
  for (int i = 0; i < 5; ++i)
    dataset.query->rows.insert(dataset.query->rows.begin(), Row{std::to_string(-1 - i), "new"});
  const int opens = dataset.query->open_count;
  dataset.Refresh();
  EXPECT_EQ(dataset.query->open_count, opens + 1);
  EXPECT_EQ(dataset.Rows().Count(), 250);
  EXPECT_EQ(dataset.FieldByName("id").AsLargeInt(), 239);
  EXPECT_EQ(dataset.RecNo(), 245);
}

// While loading, SetActive(true) is only remembered. With no transaction at EndLoad() the dataset
// stays closed without raising, and open_count proves that the statement was not touched.
TEST(SqlDataset, OpeningWhileLoadingWithoutTransactionWaits) {
  FakeDataset dataset;
  Fill(dataset, 2);
  dataset.BeginLoad();
  dataset.SetActive(true);
  EXPECT_NO_THROW(dataset.EndLoad());
  EXPECT_FALSE(dataset.Active());
  EXPECT_EQ(dataset.query->open_count, 0);
}

TEST(SqlDataset, OpeningWithoutDatabaseNamesTheMissingComponent) {
  // The real connection checks: a MySQL-less dataset that keeps the base checks.
  class CheckingDataset : public FakeDataset {
   protected:
    void PrepareConnection() override { TZDataset::PrepareConnection(); }
  };
  CheckingDataset dataset;
  Fill(dataset, 1);
  try {
    dataset.Open();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Database component not defined");
  }
  EXPECT_FALSE(dataset.Active());
}

// Opening ends with an AfterScroll that has no BeforeScroll, since there was no row to leave.
// Next() fires the pair, closing fires no scroll event, and moving in a closed dataset raises.
TEST(SqlDataset, EventsFireAroundOpenScrollAndClose) {
  FakeDataset dataset;
  Fill(dataset, 3);
  std::vector<std::string> events;
  dataset.BeforeOpen = [&](TDataSet*) { events.push_back("BeforeOpen"); };
  dataset.AfterOpen = [&](TDataSet*) { events.push_back("AfterOpen"); };
  dataset.BeforeScroll = [&](TDataSet*) { events.push_back("BeforeScroll"); };
  dataset.AfterScroll = [&](TDataSet*) { events.push_back("AfterScroll"); };
  dataset.BeforeClose = [&](TDataSet*) { events.push_back("BeforeClose"); };
  dataset.AfterClose = [&](TDataSet*) { events.push_back("AfterClose"); };
  dataset.Open();
  dataset.Next();
  dataset.Close();
  EXPECT_EQ(events,
            (std::vector<std::string>{"BeforeOpen", "AfterOpen", "AfterScroll", "BeforeScroll",
                                      "AfterScroll", "BeforeClose", "AfterClose"}));
  EXPECT_THROW(dataset.Next(), EDatabaseError);
}

}  // namespace
}  // namespace dv
