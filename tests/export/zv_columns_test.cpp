// The export's columns built from an owner's published settings over each kind of source, the
// row that holds a record's values (never trimmed), the source operations and the formatting
// of values for text output under two locale settings.
#include "export/zv_columns.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"
#include "tests/export/memory_sources.h"

namespace dv {
namespace {

// ---- Sources held in memory ------------------------------------------------------------------

using test::FieldDecl;
using test::MemoryDataSet;
using test::TextListView;

// A string grid of texts; "X" is 7 pixels wide.
class TextStringGrid : public TComponent, public IExportStringGrid {
 public:
  std::vector<std::vector<std::string>> rows;  // rows[r][c]
  // One fixed row matches the grids built below: row 0 holds the headings and the records start at
  // row 1.
  int fixed = 1;
  int row = 1;

  // The first row alone decides the number of columns, so the rows must be equally long. A shorter
  // row would make Cells throw for its missing cells.
  int ColCount() const override { return rows.empty() ? 0 : static_cast<int>(rows[0].size()); }
  int RowCount() const override { return static_cast<int>(rows.size()); }
  int FixedRows() const override { return fixed; }
  int Row() const override { return row; }
  void SetRow(int r) override { row = r; }
  // The arguments come column first while rows is stored row first. The use of at() turns a wrong
  // index, a negative one included, into std::out_of_range instead of a read outside the vectors.
  std::string Cells(int c, int r) const override {
    return rows.at(static_cast<size_t>(r)).at(static_cast<size_t>(c));
  }
  // Every column is 64 pixels wide and every text 7, whatever is asked. The width test relies on
  // both numbers: 64 / 7 gives 9 characters in integer division.
  int ColWidth(int) const override { return 64; }
  int TextWidth(std::string_view) const override { return 7; }
};

// A grid over a dataset: each column shows the field of that name (none for an empty name).
class FieldGrid : public TComponent, public IExportDBGrid {
 public:
  struct Column {
    std::string field;
    bool visible;
    std::string title;
  };
  // The dataset is borrowed and may be null. Tests set and reset it to show how a grid behaves
  // with and without data behind it.
  TDataSet* data = nullptr;
  std::vector<Column> columns;

  TDataSet* DataSet() const override { return data; }
  int ColumnCount() const override { return static_cast<int>(columns.size()); }
  // Null is returned both without a dataset and for an empty name, so a caller must expect a
  // column without a field. The name goes to FindField, which ignores case: a column declared with
  // "a" shows field A.
  TDataSetField* ColumnField(int c) const override {
    const std::string& name = columns.at(static_cast<size_t>(c)).field;
    return data && !name.empty() ? data->FindField(name) : nullptr;
  }
  bool ColumnVisible(int c) const override { return columns.at(static_cast<size_t>(c)).visible; }
  std::string ColumnTitleCaption(int c) const override {
    return columns.at(static_cast<size_t>(c)).title;
  }
  // With TextWidth below, each column comes out 100 / 10 = 10 characters wide, which differs from
  // the size 20 of field B and so shows which of the two was used.
  int ColumnWidth(int) const override { return 100; }
  int TextWidth(std::string_view) const override { return 10; }
};

// ---- Owners of columns
// ---------------------------------------------------------------------------

const TEnumInfo& SourceKinds() {
  // A function-local static is built on the first call, so both owner classes can use it in their
  // own static class info without depending on initialization order.
  static const TEnumInfo info{
      "TZanvoSource", {"esDataSet", "esListView", "esDBGrid", "esStringGrid", "esCustom"}, 0};
  return info;
}

// Publishes every setting the columns read.
class ExportSettings : public TPersistent {
 public:
  // The locale reaches Formats only through this constructor. A test that wants other separators
  // or another currency string must fill in the locale before it creates the owner.
  explicit ExportSettings(const TZanvoLocaleSettings& locale = DefaultLocaleSettings())
      : Formats(locale) {}

  // The columns find the settings by these published names, not by the C++ type, which is why two
  // unrelated owner classes work with the same TZanvoColumns. A changed name string would cut the
  // setting off from the columns although the member is still there.
  static const TClassInfo& StaticClassInfo() {
    using S = ExportSettings;
    static const TClassInfo info =
        TClassInfoBuilder<S>("ExportSettings", &TPersistent::StaticClassInfo())
            .Enum("ExportSource", &S::ExportSource, SourceKinds())
            .Object("DataSet", &S::DataSet)
            .Object("CustomSource", &S::CustomSource)
            .Object("ListView", &S::ListView)
            .Object("DBGrid", &S::DBGrid)
            .Object("StringGrid", &S::StringGrid)
            .Object("ExportedFields", &S::ExportedFields)
            .Boolean("OnlyVisibleFields", &S::OnlyVisibleFields)
            .Object("Formats", &S::Formats)
            .Boolean("AutoCalcStrType", &S::AutoCalcStrType)
            .Integer("CaptionRow", &S::CaptionRow)
            .Object("UserFormats", &S::UserFormats)
            .Object("ColumnsWidth", &S::ColumnsWidth)
            .Object("Captions", &S::Captions)
            .Integer("SkipRecCount", &S::SkipRecCount)
            .Integer("ExportRecCount", &S::ExportRecCount)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Tests that only assign DataSet rely on this default; the other kinds must set ExportSource as
  // well as their own pointer.
  TZanvoSource ExportSource = esDataSet;
  // This pointer and the four after it are borrowed. The source must outlive both the owner and
  // the columns built from it.
  TDataSet* DataSet = nullptr;
  TzvCustomSource* CustomSource = nullptr;
  // The controls are held as plain components, so whether one offers the export interface for its
  // kind is found out at run time.
  TComponent* ListView = nullptr;
  TComponent* DBGrid = nullptr;
  TComponent* StringGrid = nullptr;
  TStringList ExportedFields;
  bool OnlyVisibleFields = false;
  TZanvoFormats Formats;
  bool AutoCalcStrType = false;
  // With -1 no grid row supplies captions and they are made from the column position, as in
  // "ColNo_0". A value of 0 takes them from row 0.
  int CaptionRow = -1;
  // This list and the two below hold lines of the form name=value, with the column name matched
  // regardless of case: "a=000" gives column A the format "000".
  TStringList UserFormats;
  TStringList ColumnsWidth;
  TStringList Captions;
  // Records to pass over before the first one exported. Together with ExportRecCount it also
  // limits which records MeasureWidths looks at.
  int SkipRecCount = 0;
  // Zero means no limit, not zero records.
  int ExportRecCount = 0;
};

// Publishes only the source.
class BareOwner : public TPersistent {
 public:
  // Settings missing from this list fall back to defaults when the columns read them; CaptionRow,
  // for example, then reads as -1.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassInfoBuilder<BareOwner>("BareOwner", &TPersistent::StaticClassInfo())
            .Enum("ExportSource", &BareOwner::ExportSource, SourceKinds())
            .Object("CustomSource", &BareOwner::CustomSource)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // The default differs from that of ExportSettings: here only CustomSource has to be assigned.
  TZanvoSource ExportSource = esCustom;
  TzvCustomSource* CustomSource = nullptr;
};

// The names come in column order, so comparing the result checks the order as well as the choice
// of columns.
std::vector<std::string> ColumnNames(const TZanvoColumns& columns) {
  std::vector<std::string> names;
  for (int i = 0; i < columns.Count(); ++i) names.push_back(columns.Items(i)->Name);
  return names;
}

// The list is cleared first, so a call replaces earlier lines. An empty set of lines leaves the
// list empty, which the columns take as "no choice made".
void SetLines(TStringList& list, std::initializer_list<const char*> lines) {
  list.Clear();
  for (const char* line : lines) list.Add(line);
}

// The dataset comes back closed, so a caller must open it before reading. The first record has a
// value in each field, with blanks around the x to reveal trimming; the second is null throughout.
// Field C is a memo because memo fields are left out unless named.
MemoryDataSet FiveFields() {
  return MemoryDataSet(
      {{"A", ftInteger, 0},
       {"B", ftString, 20},
       {"C", ftMemo, 0},
       {"D", ftBoolean, 0},
       {"E", ftFloat, 0}},
      {{TVariant(1234), TVariant(u" x "), TVariant(u"memo"), TVariant(true), TVariant(2.5)},
       {TVariant::Null(), TVariant::Null(), TVariant::Null(), TVariant::Null(), TVariant::Null()}});
}

// ---- Columns
// --------------------------------------------------------------------------------------

// What a built column must hold: its source column index, type, caption, width and format.
struct ExpectedColumn {
  // This is the position in the source, not in the built list. With memo C left out, D is the
  // third column built but still has index 3.
  int index;
  TZanvoColType type;
  const char* caption;
  int width;
  const char* format;
};

// The count is asserted before the loop because expected is indexed by column position. A failed
// ASSERT leaves only this helper, so the calling test goes on after it.
void ExpectColumns(TZanvoColumns& columns, std::span<const ExpectedColumn> expected) {
  ASSERT_EQ(columns.Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < columns.Count(); ++i) {
    // The failure messages below would otherwise not tell which column they belong to.
    SCOPED_TRACE(columns.Items(i)->Name);
    const TZanvoColumn& column = *columns.Items(i);
    const ExpectedColumn& e = expected[static_cast<std::size_t>(i)];
    EXPECT_EQ(column.ColumnIndex, e.index);
    EXPECT_EQ(column.ColType, e.type);
    EXPECT_EQ(column.Caption, e.caption);
    EXPECT_EQ(column.Width, e.width);
    EXPECT_EQ(column.Format, e.format);
  }
}

TEST(ZanvoColumns, ChosenFromADataSet) {
  struct Case {
    const char* name;
    // An initializer_list does not own its elements. They live as long as cases here because each
    // list is written directly inside the braces of that array.
    std::initializer_list<const char*> exported;
    std::vector<std::string> columns;
  };
  // In the first case "a" selects field A: the order comes from the list, the spelling of the
  // resulting name from the field.
  const Case cases[] = {
      {"the exported fields in their order", {"B", "a"}, {"B", "A"}},
      {"a memo field named is exported", {"C"}, {"C"}},
      {"all fields but the memo field", {}, {"A", "B", "D", "E"}},
  };
  MemoryDataSet data = FiveFields();
  data.Open();
  // Each case gets its own owner and columns, so nothing carries over from the one before; only
  // the open dataset is shared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportSettings owner;
    owner.DataSet = &data;
    SetLines(owner.ExportedFields, c.exported);
    TZanvoColumns columns(&owner);
    columns.Fill();
    EXPECT_EQ(ColumnNames(columns), c.columns);
  }
  ExportSettings owner;
  owner.DataSet = &data;
  // An unknown field name is an error for a dataset. The other kinds of source, tested further
  // down, pass over such a name without throwing.
  SetLines(owner.ExportedFields, {"A", "nope"});
  TZanvoColumns columns(&owner);
  EXPECT_THROW(columns.Fill(), EDatabaseError);
}

TEST(ZanvoColumns, DataSetColumnsTakeTypeCaptionWidthAndFormat) {
  MemoryDataSet data = FiveFields();
  data.Open();
  ExportSettings owner;
  owner.DataSet = &data;
  // This format applies to float columns without an entry of their own in UserFormats, so E gets
  // "0.000" while A gets "000" from its line below.
  owner.Formats.SetFloatFormat("0.000");
  SetLines(owner.Captions, {"b=Text"});
  SetLines(owner.ColumnsWidth, {"E=3"});
  SetLines(owner.UserFormats, {"a=000"});
  TZanvoColumns columns(&owner);
  columns.Fill();
  ASSERT_EQ(columns.Count(), 4);
  // The indexes jump from 1 to 3 because memo field C is left out. Width 20 is the declared size
  // of B, and 3 is the ColumnsWidth entry replacing the width E would otherwise have.
  const ExpectedColumn expected[] = {{0, ectInteger, "A", 11, "000"},
                                     {1, ectString, "Text", 20, ""},
                                     {3, ectBoolean, "D", 5, ""},
                                     {4, ectFloat, "E", 3, "0.000"}};
  ExpectColumns(columns, expected);
  // The result is the position in the built list: E is at 3 although its source index is 4. The
  // search ignores case and gives -1 for a column that was not built.
  EXPECT_EQ(columns.IndexOfName("e"), 3);
  EXPECT_EQ(columns.IndexOfName("C"), -1);
}

TEST(ZanvoColumns, FieldTypesMapToColumnTypes) {
  // Types that look alike can part ways here: ftString is a string but ftFixedChar is unknown, and
  // ftMemo is a string but ftFmtMemo is unknown. An unknown column has its text passed through
  // unformatted.
  const std::tuple<TFieldType, TZanvoColType> cases[] = {
      {ftString, ectString},      {ftWideString, ectString}, {ftBlob, ectString},
      {ftMemo, ectString},        {ftGuid, ectString},       {ftSmallint, ectInteger},
      {ftInteger, ectInteger},    {ftWord, ectInteger},      {ftAutoInc, ectInteger},
      {ftLargeint, ectBigint},    {ftBoolean, ectBoolean},   {ftFloat, ectFloat},
      {ftBCD, ectFloat},          {ftFMTBcd, ectFloat},      {ftCurrency, ectCurrency},
      {ftDate, ectDate},          {ftTime, ectTime},         {ftDateTime, ectDateTime},
      {ftTimeStamp, ectDateTime}, {ftFixedChar, ectUnknown}, {ftBytes, ectUnknown},
      {ftFmtMemo, ectUnknown},    {ftGraphic, ectUnknown},   {ftUnknown, ectUnknown},
  };
  // The loop runs on after a failed EXPECT, so the streamed field type is what identifies the
  // failing pair.
  for (const auto& [field, column] : cases) EXPECT_EQ(ZanvoFieldColType(field), column) << field;
}

TEST(ZanvoColumns, CustomSourceColumnsWithTheOwnersLists) {
  TzvCustomSource source;
  struct ColumnDecl {
    const char* name;
    TZanvoColType type;
  };
  // The declaration order fixes the source indexes: id 0, name 1, price 2, day 3. Caption and
  // width 9 are set on each so that the owner's lists can be seen to replace them.
  for (const ColumnDecl& s : {ColumnDecl{"id", ectInteger}, ColumnDecl{"name", ectString},
                              ColumnDecl{"price", ectCurrency}, ColumnDecl{"day", ectDate}}) {
    TzvCustomColumn* column = source.Columns().Add();
    column->SetColumnName(s.name);
    column->SetColumnType(s.type);
    column->SetCaption(std::string("The ") + s.name);
    column->SetWidth(9);
  }
  // The currency string must be set before the owner is constructed. It shows up later in the
  // default currency format "$#,###,##0.00".
  TZanvoLocaleSettings locale;
  locale.CurrencyString = "$";
  ExportSettings owner(locale);
  owner.ExportSource = esCustom;
  owner.CustomSource = &source;
  // The columns follow this order, not the order of the source. "DAY" finds day regardless of
  // case, and "nope" is dropped without an exception.
  SetLines(owner.ExportedFields, {"DAY", "nope", "name", "id", "price"});
  SetLines(owner.Captions, {"NAME=Full name"});
  SetLines(owner.UserFormats, {"price=0.0"});
  // The three entries cover a plain number, a text that is no number and a number after a blank.
  // They give 4, 0 and 12, so "day=x" does not fall back to the declared width 9. Price has no
  // entry and keeps its 9.
  SetLines(owner.ColumnsWidth, {"id=4", "day=x", "name= 12"});
  TZanvoColumns columns(&owner);
  columns.Fill();
  ASSERT_EQ(ColumnNames(columns), (std::vector<std::string>{"day", "name", "id", "price"}));
  // The date and integer formats come from the owner's Formats by column type. A string column has
  // no format, and the entry in UserFormats wins over the currency format for price.
  const ExpectedColumn expected[] = {{3, ectDate, "The day", 0, "yyyy/mm/dd"},
                                     {1, ectString, "Full name", 12, ""},
                                     {0, ectInteger, "The id", 4, "#,###,##0"},
                                     {2, ectCurrency, "The price", 9, "0.0"}};
  ExpectColumns(columns, expected);
  // Without ExportedFields every custom column, in order; the currency format by default.
  owner.ExportedFields.Clear();
  owner.UserFormats.Clear();
  // Fill reads the owner's settings again and starts from an empty list, so the same object yields
  // four columns here and not eight.
  columns.Fill();
  EXPECT_EQ(ColumnNames(columns), (std::vector<std::string>{"id", "name", "price", "day"}));
  EXPECT_EQ(columns.Items(2)->Format, "$#,###,##0.00");
  // An owner that publishes only the source: its columns as declared, no formats.
  BareOwner bare;
  bare.CustomSource = &source;
  TZanvoColumns plain(&bare);
  plain.Fill();
  ASSERT_EQ(plain.Count(), 4);
  EXPECT_EQ(plain.Items(0)->Format, "");
  EXPECT_EQ(plain.Items(0)->Caption, "The id");
  // CaptionRow is not published by this owner, so its default of -1 is what the settings report.
  EXPECT_EQ(plain.Settings().CaptionRow, -1);
  // No source assigned: no columns.
  bare.CustomSource = nullptr;
  // The four columns of the earlier Fill are dropped even though there is no source to build new
  // ones from.
  plain.Fill();
  EXPECT_EQ(plain.Count(), 0);
}

TEST(ZanvoColumns, StringGridColumns) {
  TextStringGrid grid;
  // Row 0 holds the headings and row 1 one text for each type to be guessed: integer, string,
  // float, date and boolean.
  grid.rows = {{"id", "name", "n", "d", "b"}, {"7", "x", "1.5", "2024-05-31", "false"}};
  struct Case {
    const char* name;
    std::initializer_list<const char*> exported;
    std::vector<std::string> columns;
  };
  // Grid columns are named by their position, counted from 0. With five columns "4" is the last
  // valid name and "5" the first beyond the end; names that are no valid position yield no column
  // and no error.
  const Case cases[] = {
      {"a position beyond the last column", {"5"}, {}},
      {"the last column", {"4"}, {"4"}},
      {"not a number", {"x"}, {}},
      {"negative", {"-1"}, {}},
      {"all columns", {}, {"0", "1", "2", "3", "4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportSettings owner;
    owner.ExportSource = esStringGrid;
    owner.StringGrid = &grid;
    SetLines(owner.ExportedFields, c.exported);
    TZanvoColumns columns(&owner);
    columns.Fill();
    EXPECT_EQ(ColumnNames(columns), c.columns);
  }
  ExportSettings owner;
  owner.ExportSource = esStringGrid;
  owner.StringGrid = &grid;
  TZanvoColumns columns(&owner);
  columns.Fill();
  // With CaptionRow at -1 the headings in row 0 are not used, and the caption is built from the
  // position.
  EXPECT_EQ(columns.Items(0)->Caption, "ColNo_0");
  EXPECT_EQ(columns.Items(4)->Caption, "ColNo_4");
  EXPECT_EQ(columns.Items(2)->Width, 64 / 7);
  // AutoCalcStrType is still off, so even "1.5" in column 2 leaves the column a string.
  EXPECT_EQ(columns.Items(2)->ColType, ectString);
  // Changed settings take effect only at the next Fill. The captions then come from row 0 and the
  // types from the texts in row 1.
  owner.CaptionRow = 0;
  owner.AutoCalcStrType = true;
  columns.Fill();
  EXPECT_EQ(columns.Items(1)->Caption, "name");
  const TZanvoColType types[] = {ectInteger, ectString, ectFloat, ectDate, ectBoolean};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(columns.Items(i)->ColType, types[i]) << i;
}

TEST(ZanvoColumns, ListViewTypesGuessedFromTheFirstItem) {
  // Only the separators and the short date format differ from the defaults, so a difference
  // between the two expected types comes from these four settings.
  TZanvoLocaleSettings german;
  german.DecimalSeparator = ",";
  german.ThousandSeparator = ".";
  german.DateSeparator = ".";
  german.ShortDateFormat = "dd/mm/yyyy";
  struct Case {
    const char* text;
    TZanvoColType c_type;
    TZanvoColType german_type;
  };
  // Some texts are read alike under both locales: "12.5" is a float and "2024-05-31" a date in
  // each. The local forms "12,5" and "31.05.2024" are recognised only by the locale they belong to
  // and remain strings under the other. A number too large for an integer column becomes a float.
  const Case cases[] = {
      {"12", ectInteger, ectInteger},
      {"True", ectBoolean, ectBoolean},
      {"FALSE", ectBoolean, ectBoolean},
      {"12.5", ectFloat, ectFloat},
      {"12,5", ectString, ectFloat},
      {"4294967296", ectFloat, ectFloat},  // beyond 32 bits
      {"2024-05-31", ectDate, ectDate},
      {"31.05.2024", ectString, ectDate},
      {"2024-05-31 10:30", ectDateTime, ectDateTime},
      {"10:30", ectTime, ectTime},
      {"12a", ectString, ectString},
      {"", ectString, ectString},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextListView list;
    list.columns = {"first", "second"};
    list.widths = {80, 40};
    // The text under test stands in the second column, so guessing has to look at that column's
    // own text and not at the item's caption.
    list.items = {{"caption", c.text}};
    for (int which = 0; which < 2; ++which) {
      ExportSettings owner(which == 0 ? DefaultLocaleSettings() : german);
      owner.ExportSource = esListView;
      owner.ListView = &list;
      owner.AutoCalcStrType = true;
      TZanvoColumns columns(&owner);
      columns.Fill();
      ASSERT_EQ(columns.Count(), 2);
      EXPECT_EQ(columns.Items(1)->ColType, which == 0 ? c.c_type : c.german_type);
    }
  }
  // Widths count 8 pixels a character on a control without a canvas; with no item to look at
  // the type stays integer; without AutoCalcStrType every column is a string.
  TextListView empty;
  // The caption "a" occurs twice on purpose, for the lookup by caption at the end of the test.
  empty.columns = {"a", "b", "a"};
  empty.widths = {80, 40, 16};
  ExportSettings owner;
  owner.ExportSource = esListView;
  owner.ListView = &empty;
  owner.AutoCalcStrType = true;
  TZanvoColumns columns(&owner);
  columns.Fill();
  // 80 pixels at 8 a character give 10.
  EXPECT_EQ(columns.Items(0)->Width, 10);
  EXPECT_EQ(columns.Items(0)->ColType, ectInteger);
  owner.AutoCalcStrType = false;
  // A caption named twice: the last column of that caption.
  SetLines(owner.ExportedFields, {"A"});
  columns.Fill();
  ASSERT_EQ(columns.Count(), 1);
  // "A" matches the captions at 0 and 2 regardless of case, and a single column results, taken
  // from index 2.
  EXPECT_EQ(columns.Items(0)->ColumnIndex, 2);
  EXPECT_EQ(columns.Items(0)->ColType, ectString);
}

// ---- Source operations
// ----------------------------------------------------------------------------

// The texts of column 0 over the records an export would write.
std::vector<std::string> ExportedTexts(const TZanvoSourceRefs& refs, int skip, int count,
                                       std::vector<int>* skipped = nullptr) {
  std::vector<std::string> texts;
  // ZanvoSourceSkip counts the skipped records in this variable and the loop then counts the
  // exported ones in it. It is set back to 0 in between so that skipped records do not use up the
  // limit in count.
  int counter = 0;
  // The order matters: go to the first record, skip, then read. A source left at its end by an
  // earlier run would otherwise give no texts.
  ZanvoSourceFirst(refs);
  ZanvoSourceSkip(refs, skip, counter, [&](int n) {
    if (skipped) skipped->push_back(n);
  });
  counter = 0;
  // A count of 0 means no limit. The cap of 100 texts ends the loop for a source that never
  // reports its end, so that the comparison fails instead of the test hanging.
  while (!ZanvoSourceEof(refs, skip, count, counter) && !(count != 0 && counter >= count) &&
         texts.size() < 100) {
    // The text is read before ZanvoSourceNext, which moves the source and advances counter. The
    // other way round the first record would be lost.
    texts.push_back(ZanvoSourceText(refs, 0, skip, counter));
    ZanvoSourceNext(refs, counter);
  }
  return texts;
}

TEST(ZanvoSources, RecordRangesOfEveryKind) {
  TextListView list;
  list.columns = {"n"};
  list.widths = {8};
  for (int i = 0; i < 10; ++i) list.items.push_back({"item" + std::to_string(i)});
  TextStringGrid grid;
  // This is the fixed row. It must not turn up among the exported texts, and the ten records
  // follow in rows 1 to 10.
  grid.rows.push_back({"head"});
  for (int i = 0; i < 10; ++i) grid.rows.push_back({"row" + std::to_string(i)});
  TzvCustomSource custom;
  // The source needs one column because the texts are read from column 0; its name and caption do
  // not matter here.
  custom.Columns().Add();
  // Record numbers start at 1, so rec_no 1 gives "rec0" and rec_no 10 gives "rec9". The end is
  // reported at 10 because no record follows that one.
  custom.OnGetNextRecord = [](TObject*, int rec_no, bool& eof) { eof = rec_no == 10; };
  custom.OnGetColumnValue = [](TObject*, int rec_no, TzvCustomColumn*, TVariant& value) {
    value = "rec" + std::to_string(rec_no - 1);
  };
  std::vector<MemoryDataSet::Row> rows;
  for (int i = 0; i < 10; ++i) rows.push_back({TVariant(u"data" + Utf8ToUtf16(std::to_string(i)))});
  MemoryDataSet data({{"t", ftWideString, 10}}, rows);
  data.Open();

  struct Case {
    const char* name;
    int skip;
    int count;
    int first;
    int last;
  };
  // First and last are record numbers from 0, both inclusive: skipping 2 and taking 5 gives 2 to
  // 6. A first of -1 stands for an empty result.
  const Case cases[] = {
      {"all", 0, 0, 0, 9},
      {"skip 3", 3, 0, 3, 9},
      {"skip 2, five records", 2, 5, 2, 6},
      {"skip everything", 10, 0, -1, -1},
      {"skip more than there is", 12, 0, -1, -1},
  };
  struct Kind {
    // The members are, in order, the kind, the dataset, the custom source, the list view, the
    // database grid and the string grid. Only the one belonging to the kind is filled in.
    TZanvoSourceRefs refs;
    const char* prefix;
  };
  const Kind kinds[] = {
      {{esListView, nullptr, nullptr, &list, nullptr, nullptr}, "item"},
      {{esStringGrid, nullptr, nullptr, nullptr, nullptr, &grid}, "row"},
      {{esCustom, nullptr, &custom, nullptr, nullptr, nullptr}, "rec"},
      {{esDataSet, &data, nullptr, nullptr, nullptr, nullptr}, "data"},
  };
  for (const Kind& kind : kinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.prefix) + ": " + c.name);
      // The cases share one custom source, and an earlier case may have run it to its end.
      custom.Eof = false;
      std::vector<int> skipped;
      std::vector<std::string> expected;
      // For a first of -1 the condition fails at once and expected stays empty.
      for (int i = c.first; i >= 0 && i <= c.last; ++i)
        expected.push_back(kind.prefix + std::to_string(i));
      EXPECT_EQ(ExportedTexts(kind.refs, c.skip, c.count, &skipped), expected);
      std::vector<int> counted;
      // The callback is expected once for each record asked for, even past the end: skipping 12 of
      // ten records reports 1 to 12.
      for (int i = 1; i <= c.skip; ++i) counted.push_back(i);
      EXPECT_EQ(skipped, counted);
    }
  }
}

TEST(ZanvoColumns, DBGridColumnsShowTheirFields) {
  MemoryDataSet data = FiveFields();
  FieldGrid grid;
  // Position 1 has no field, 2 shows the memo, and 3 and 5 both show field A, the former hidden.
  // These are the columns the cases below tell apart.
  grid.columns = {{"B", true, "Text"},      {"", true, "Nothing"}, {"C", true, "Memo"},
                  {"a", false, "Hidden A"}, {"E", true, "Number"}, {"A", true, "Shown A"}};
  struct Case {
    const char* name;
    std::initializer_list<const char*> exported;
    bool visible_only;
    std::vector<int> positions;
  };
  // Without names, positions 1 and 2 drop out and the visible-only option removes 3 as well. By
  // name the last matching column wins, so A gives 5 and not 3. Field D exists in the dataset, but
  // as no grid column shows it, naming it yields nothing and does not throw.
  const Case cases[] = {
      {"all columns with a field that is not a memo", {}, false, {0, 3, 4, 5}},
      {"only the visible ones", {}, true, {0, 4, 5}},
      {"by field name: the last grid column", {"A", "b"}, false, {5, 0}},
      {"by field name: the last visible one", {"a"}, true, {5}},
      {"a name no column shows", {"D"}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportSettings owner;
    owner.ExportSource = esDBGrid;
    owner.DBGrid = &grid;
    owner.OnlyVisibleFields = c.visible_only;
    SetLines(owner.ExportedFields, c.exported);
    // The grid is shared by the cases and still has its dataset from the previous one, so it is
    // taken away again before the first Fill.
    grid.data = nullptr;
    TZanvoColumns columns(&owner);
    columns.Fill();
    EXPECT_EQ(columns.Count(), 0);  // no dataset behind the grid: no columns
    grid.data = &data;
    data.Open();
    columns.Fill();
    std::vector<int> positions;
    for (int i = 0; i < columns.Count(); ++i) positions.push_back(columns.Items(i)->ColumnIndex);
    EXPECT_EQ(positions, c.positions);
    // Closing returns the shared dataset to the state each case starts from, and the checks after
    // the loop need it closed too.
    data.Close();
  }
  const TZanvoSourceRefs refs{esDBGrid, nullptr, nullptr, nullptr, &grid, nullptr};
  grid.data = nullptr;
  // A grid counts as assigned only with a dataset behind it. Whether it is active then depends on
  // that dataset being open.
  EXPECT_FALSE(ZanvoSourceAssigned(refs));
  grid.data = &data;
  EXPECT_TRUE(ZanvoSourceAssigned(refs));
  EXPECT_FALSE(ZanvoSourceActive(refs));
  data.Open();
  EXPECT_TRUE(ZanvoSourceActive(refs));

  ExportSettings owner;
  owner.ExportSource = esDBGrid;
  owner.DBGrid = &grid;
  owner.Formats.SetNullString("-");
  TZanvoColumns columns(&owner);
  columns.Fill();
  // Hidden columns are included here, so the list holds grid positions 0, 3, 4 and 5, and Items(2)
  // is the number column at position 4.
  ASSERT_EQ(columns.Count(), 4);
  const TZanvoColumn& text = *columns.Items(0);
  EXPECT_EQ(text.Name, "B");
  EXPECT_EQ(text.Caption, "Text");
  EXPECT_EQ(text.ColType, ectString);
  // The width comes from the grid, 100 / 10, and not from the field's size of 20.
  EXPECT_EQ(text.Width, 10);
  EXPECT_EQ(columns.Items(2)->ColType, ectFloat);
  EXPECT_EQ(ZanvoSourceText(refs, 0, 0, 0), " x ");
  // The second argument is the column's position in the grid, so 4 means field E although the
  // built list has it at 2.
  EXPECT_EQ(ZanvoSourceText(refs, 4, 0, 0), "2.5");
  TZanvoRow row;
  row.Columns = &columns;
  row.AddCol("B", 0);
  // The index is built after the columns are added and before SetValue looks one up by name.
  row.SortIndex();
  // The stored value is empty and row.Formats is left unset. The "-" expected below can therefore
  // only come from the null field in the current record and the formats reached through
  // row.Columns.
  row.SetValue("B", "", true);
  data.Next();  // a null field shows NullString
  EXPECT_EQ(row.GetExportedValue(row.Items(0), true), "-");
  // ExportedTexts goes back to the first record itself, undoing the Next above. It passes no
  // formats, so the null field reads as an empty text and not as "-".
  EXPECT_EQ(ExportedTexts(refs, 0, 0), (std::vector<std::string>{" x ", ""}));
}

TEST(ZanvoSources, StateOfEveryKind) {
  TextListView list;
  TextStringGrid grid;
  grid.rows = {{"head"}};
  TzvCustomSource custom;
  MemoryDataSet data = FiveFields();
  const TZanvoSourceRefs list_refs{esListView, nullptr, nullptr, &list, nullptr, nullptr};
  const TZanvoSourceRefs grid_refs{esStringGrid, nullptr, nullptr, nullptr, nullptr, &grid};
  const TZanvoSourceRefs custom_refs{esCustom, nullptr, &custom, nullptr, nullptr, nullptr};
  const TZanvoSourceRefs data_refs{esDataSet, &data, nullptr, nullptr, nullptr, nullptr};
  // A control that does not implement its interface counts as not assigned.
  TComponent plain;
  EXPECT_FALSE(ZanvoSourceAssigned({esListView, nullptr, nullptr, &plain, nullptr, nullptr}));
  // The kind alone decides which pointer is looked at. The dataset, list and grid given here do
  // not make up for the missing custom source.
  EXPECT_FALSE(ZanvoSourceAssigned({esCustom, &data, nullptr, &list, nullptr, &grid}));
  EXPECT_FALSE(ZanvoSourceAssigned({esDBGrid, &data, nullptr, nullptr, nullptr, nullptr}));
  for (const auto* refs : {&list_refs, &grid_refs, &custom_refs, &data_refs})
    EXPECT_TRUE(ZanvoSourceAssigned(*refs));

  // Only the dataset has to be opened; the list view is active as soon as it is there.
  EXPECT_FALSE(ZanvoSourceActive(data_refs));
  EXPECT_TRUE(ZanvoSourceActive(list_refs));
  data.Open();
  EXPECT_TRUE(ZanvoSourceActive(data_refs));
  EXPECT_FALSE(ZanvoSourceEmpty(data_refs));
  EXPECT_TRUE(ZanvoSourceEmpty(list_refs));
  EXPECT_TRUE(ZanvoSourceEmpty(grid_refs));  // only the fixed row
  // No handlers are set on this custom source, and it counts as empty.
  EXPECT_TRUE(ZanvoSourceEmpty(custom_refs));
  list.items = {{"a"}};
  grid.rows.push_back({"b"});
  EXPECT_FALSE(ZanvoSourceEmpty(list_refs));
  EXPECT_FALSE(ZanvoSourceEmpty(grid_refs));

  // Display updates are suspended and resumed; an empty list view selects nothing at first.
  ZanvoSourceDisableControls(list_refs);
  ZanvoSourceDisableControls(data_refs);
  // The list counts its suspended updates, so a disable without a matching enable would leave the
  // number above 0.
  EXPECT_EQ(list.updating, 1);
  EXPECT_TRUE(data.ControlsDisabled());
  ZanvoSourceEnableControls(list_refs);
  ZanvoSourceEnableControls(data_refs);
  EXPECT_EQ(list.updating, 0);
  EXPECT_FALSE(data.ControlsDisabled());
  list.items.clear();
  ZanvoSourceFirst(list_refs);
  EXPECT_EQ(list.selected, -1);

  // Bookmarks bring each kind back.
  data.First();
  data.Next();
  // Each source is put at a position that differs from the one it is moved to below, so that a
  // bookmark that did nothing would be noticed.
  custom.RecNo = 4;
  custom.Eof = true;
  grid.row = 1;
  const TZanvoSourceBookmark data_mark = ZanvoSourceGetBookmark(data_refs);
  const TZanvoSourceBookmark custom_mark = ZanvoSourceGetBookmark(custom_refs);
  const TZanvoSourceBookmark grid_mark = ZanvoSourceGetBookmark(grid_refs);
  data.First();
  custom.RecNo = 1;
  grid.row = 0;
  ZanvoSourceGotoBookmark(data_refs, data_mark);
  ZanvoSourceGotoBookmark(custom_refs, custom_mark);
  ZanvoSourceGotoBookmark(grid_refs, grid_mark);
  // Field A is 1234 in the first record and null in the second, which tells the two apart.
  EXPECT_TRUE(data.Fields(0)->IsNull());  // the second record
  EXPECT_EQ(custom.RecNo, 4);
  // Eof was true when the bookmark was taken and nothing has changed it since. Going to a bookmark
  // clears the flag and does not restore it.
  EXPECT_FALSE(custom.Eof);
  EXPECT_EQ(grid.row, 1);
}

TEST(ZanvoSources, DataSetFieldTextsAreUntrimmed) {
  MemoryDataSet data = FiveFields();
  data.Open();
  const TZanvoSourceRefs refs{esDataSet, &data, nullptr, nullptr, nullptr, nullptr};
  TZanvoFormats formats;
  formats.SetNullString("(null)");
  formats.SetBooleanTrue("yes");
  // The text is the plain value without thousand separators. Number formats are applied later,
  // when the row's exported value is asked for.
  EXPECT_EQ(ZanvoSourceText(refs, 0, 0, 0, &formats), "1234");
  EXPECT_EQ(ZanvoSourceText(refs, 1, 0, 0, &formats), " x ");
  EXPECT_EQ(ZanvoSourceText(refs, 3, 0, 0, &formats), "yes");
  EXPECT_EQ(ZanvoSourceText(refs, 4, 0, 0, &formats), "2.5");
  data.Next();
  EXPECT_EQ(ZanvoSourceText(refs, 0, 0, 0, &formats), "(null)");
  // NullString does not apply to booleans at this level: a null one reads as the text for false.
  EXPECT_EQ(ZanvoSourceText(refs, 3, 0, 0, &formats), "false");  // a null boolean
  EXPECT_EQ(ZanvoSourceText(refs, 0, 0, 0), "");                 // default formats
}

// ---- Values
// -----------------------------------------------------------------------------------------

TEST(ZanvoFormatValue, TextsOfEveryTypeUnderTwoLocales) {
  TZanvoLocaleSettings german;
  german.DecimalSeparator = ",";
  german.ThousandSeparator = ".";
  german.DateSeparator = ".";
  german.ShortDateFormat = "dd/mm/yyyy";
  struct Case {
    const char* name;
    const char* text;
    const char* format;
    TZanvoColType type;
    const char* c_text;
    const char* german_text;
  };
  // Unreadable input differs by type: integers become 0, which is then formatted, while floats and
  // dates become an empty text. A point is accepted as decimal separator under both locales, a
  // comma only under the German one. The slash in a date format is replaced by the locale's date
  // separator, so "dd/mm/yyyy" gives "31-05-2024" and "31.05.2024".
  const Case cases[] = {
      {"integer", "1234567", "#,###,##0", ectInteger, "1,234,567", "1.234.567"},
      {"not an integer gives 0", "abc", "#,###,##0", ectInteger, "0", "0"},
      {"beyond 32 bits gives 0", "4294967296", "#,###,##0", ectInteger, "0", "0"},
      {"bigint", "-9223372036854775808", "#,##0", ectBigint, "-9,223,372,036,854,775,808",
       "-9.223.372.036.854.775.808"},
      {"float", "1234.5", "#,###,##0.00", ectFloat, "1,234.50", "1.234,50"},
      {"float in the locale's form", "1234,5", "0.00", ectFloat, "", "1234,50"},
      {"not a float gives nothing", "abc", "#,###,##0.00", ectFloat, "", ""},
      {"currency", "-3.5", "$0.00", ectCurrency, "-$3.50", "-$3,50"},
      {"date", "2024-05-31", "dd/mm/yyyy", ectDate, "31-05-2024", "31.05.2024"},
      {"time", "10:30:15", "hh:nn", ectTime, "10:30", "10:30"},
      {"not a date gives nothing", "soon", "dd/mm/yyyy", ectDateTime, "", ""},
      {"string untouched", "  a\tb  ", "0", ectString, "  a\tb  ", "  a\tb  "},
      {"unknown untouched", "1234", "0.00", ectUnknown, "1234", "1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatValue(c.text, c.format, c.type, DefaultLocaleSettings()), c.c_text);
    EXPECT_EQ(FormatValue(c.text, c.format, c.type, german), c.german_text);
  }
  const auto upper = [](const std::string& s) { return "[" + s + "]"; };
  // The function is applied after formatting: 7 becomes "7,0" and then "[7,0]".
  EXPECT_EQ(FormatValue("7", "0.0", ectInteger, german, upper), "[7,0]");
  // An empty result is not handed to the function, otherwise this would give "[]".
  EXPECT_EQ(FormatValue("x", "0.0", ectFloat, german, upper), "");
}

TEST(ZanvoRow, ValuesAreStoredAsTheyCame) {
  TZanvoRow row;
  row.AddCol("b", 0);
  // AddCol trims the name, though values are kept with their blanks. The position of an item
  // remains the order of adding, even after SortIndex.
  row.AddCol(" a ", 1);
  row.AddCol("C", 2);
  row.SortIndex();
  ASSERT_EQ(row.Count(), 3);
  EXPECT_EQ(row.Items(1).Name, "a");
  // Each item points back to its row, so the row's address must stay the same while its items are
  // in use.
  EXPECT_EQ(row.Items(1).Row, &row);
  row.SetValue("B", "  two words \t", true);
  // Names are trimmed and compared regardless of case in the lookup as well, while the value keeps
  // its single blank.
  row.SetValue(" a ", " ", false);
  row.SetValue("c", "\n", true);
  // A value for an unknown name is dropped without an exception and without adding a column.
  row.SetValue("nope", "lost", true);
  EXPECT_EQ(row.Items(0).Value, "  two words \t");
  EXPECT_TRUE(row.Items(0).Unchanged);
  EXPECT_EQ(row.Items(1).Value, " ");
  EXPECT_FALSE(row.Items(1).Unchanged);
  EXPECT_EQ(row.Items(2).Value, "\n");
  EXPECT_EQ(row.IndexOfName("NOPE"), -1);
  row.Clear();
  EXPECT_EQ(row.Count(), 0);
  // Clear has to empty the name index along with the items, or the lookup would return a position
  // that no longer exists.
  EXPECT_EQ(row.IndexOfName("b"), -1);
}

TEST(ZanvoRow, ExportedValues) {
  MemoryDataSet data = FiveFields();
  data.Open();
  for (int german = 0; german < 2; ++german) {
    SCOPED_TRACE(german ? "german" : "C");
    TZanvoLocaleSettings locale;
    if (german) {
      locale.DecimalSeparator = ",";
      locale.ThousandSeparator = ".";
    }
    ExportSettings owner(locale);
    owner.DataSet = &data;
    owner.Formats.SetNullString("NULL");
    TZanvoColumns columns(&owner);
    // The appended bar marks each text that went through translation, so the expectations below
    // show where that step takes place.
    columns.TranslateText = [](const std::string& s) { return s + "|"; };
    columns.Fill();
    TZanvoRow row;
    row.Columns = &columns;
    row.Formats = &owner.Formats;
    // The second argument is the position in columns, which links the item to its type and format.
    // It is not the source's column index.
    for (int c = 0; c < columns.Count(); ++c) row.AddCol(columns.Items(c)->Name, c);
    row.SortIndex();

    // The dataset is shared by both passes, and the first pass leaves it on the second record.
    data.First();
    for (int c = 0; c < columns.Count(); ++c)
      row.SetValue(columns.Items(c)->Name,
                   ZanvoSourceText(columns.Settings().Sources, columns.Items(c)->ColumnIndex, 0, 0,
                                   &owner.Formats),
                   true);
    // With true the stored "1234" is formatted for the locale and then translated. With false, as
    // in the next check, it comes back as it was stored, without either step.
    EXPECT_EQ(row.GetExportedValue(row.Items(0), true), german ? "1.234|" : "1,234|");
    EXPECT_EQ(row.GetExportedValue(row.Items(0), false), "1234");
    EXPECT_EQ(row.GetExportedValue(row.Items(1), true), " x |");
    // Item 3 is field E, because memo C has no column.
    EXPECT_EQ(row.GetExportedValue(row.Items(3), true), german ? "2,50|" : "2.50|");
    row.Items(0).Unchanged = false;  // changed by an event: shown as it is
    EXPECT_EQ(row.GetExportedValue(row.Items(0), true), "1234");

    data.Next();  // null fields show NullString
    // The null state is read from the dataset's current record, not from the stored value, which
    // is still " x ". NullString is translated even when no formatting is asked for.
    EXPECT_EQ(row.GetExportedValue(row.Items(1), false), "NULL|");
    row.DataHook = [](const TZanvoCol& col) { return "<" + col.Value + ">"; };
    // The hook runs last and sees the finished text: "NULL" is translated to "NULL|" and then
    // enclosed.
    EXPECT_EQ(row.GetExportedValue(row.Items(1), true), "<NULL|>");
    EXPECT_EQ(row.Items(1).Value, " x ");  // the entry itself keeps its value
  }
}

TEST(ZanvoColumns, MeasuredWidthsCoverCaptionsAndFormattedTexts) {
  TzvCustomSource source;
  TzvCustomColumn* amount = source.Columns().Add();
  amount->SetColumnName("amount");
  amount->SetColumnType(ectInteger);
  amount->SetCaption("Amount of money");
  // Both declared widths, 2 here and 1 for the text column, are smaller than the expected results,
  // so the measured numbers cannot come from the declaration.
  amount->SetWidth(2);
  TzvCustomColumn* text = source.Columns().Add();
  text->SetColumnName("text");
  text->SetCaption("T");
  text->SetWidth(1);
  const std::vector<std::vector<std::string>> rows = {
      {"1", "\u00e4\u00e4"}, {"123456789", "abcdef"}, {"2", "abcdefghij"}, {"3", "x"}};
  // The handlers hold rows by reference, so it must outlive their use. Record numbers start at 1:
  // the end is reported at 4, and record 4 is read from rows[3].
  source.OnGetNextRecord = [&](TObject*, int rec_no, bool& eof) {
    eof = rec_no >= static_cast<int>(rows.size());
  };
  source.OnGetColumnValue = [&](TObject*, int rec_no, TzvCustomColumn* column, TVariant& value) {
    value = rows[static_cast<size_t>(rec_no - 1)][static_cast<size_t>(column->Index())];
  };
  ExportSettings owner;
  owner.ExportSource = esCustom;
  owner.CustomSource = &source;
  // Skipping one record and taking one leaves only the second, with "123456789" and "abcdef".
  owner.SkipRecCount = 1;
  owner.ExportRecCount = 1;
  TZanvoColumns columns(&owner);
  columns.Fill();
  // Measuring moves through the records, so the source is put at a known place first to check that
  // it returns there.
  source.RecNo = 3;
  columns.MeasureWidths();
  // "Amount of money" has 15 characters and the formatted number 11.
  EXPECT_EQ(columns.Items(0)->Width, 15);  // the caption: wider than "123,456,789"
  EXPECT_EQ(columns.Items(1)->Width, 6);   // only the second record was measured
  EXPECT_EQ(source.RecNo, 3);              // back where it stood
  EXPECT_FALSE(source.Eof);
  owner.SkipRecCount = 0;
  owner.ExportRecCount = 0;
  // Filling again reads the new limits and sets the widths back to the declared ones. With all
  // four records measured, "abcdefghij" then gives 10.
  columns.Fill();
  columns.MeasureWidths();
  EXPECT_EQ(columns.Items(1)->Width, 10);
}

}  // namespace
}  // namespace dv
