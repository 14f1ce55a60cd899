// Filters, sorting, Locate and Lookup of the SQL dataset against the suite's private MariaDB
// server: the in-memory forms over the fetched rows and the forms that run the statement again
// with the condition or the order worked in.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/server_session.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::Tables;
using test::Transport;

// The rows every test reads. Values chosen so that a value cut to 32 bits finds another row:
// 5000000000 cut is 705032704 (row 6), 4294967297 cut is 1 (row 4's ubig).
constexpr const char* kRows =
    "(1, 'Alpha', 1, 5000000000, 18446744073709551615, 12.500, '2020-01-31', 'first'),"
    "(2, 'alpine', 2, -5000000000, 9223372036854775808, -0.125, '1999-12-31', 'second'),"
    "(3, 'Beta', NULL, 4294967296, 4294967297, 12.5, '2000-02-29', 'third'),"
    "(4, 'gamma', 1, 1, 1, NULL, NULL, NULL),"
    "(5, NULL, 3, 4294967295, 2, 0, '2020-01-31', 'NULL'),"
    "(6, '5', 2, 705032704, 705032704, 7, '1899-12-30', 'sixth')";

// Fixture with one fresh six-row table per test. SetUp binds the query but leaves it closed,
// because some tests must choose options or an order before the first Open.
class DatasetSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // big and ubig hold values on both sides of the 32-bit and signed 64-bit limits, and the
    // nullable columns give the Null cases. The index on big is descending so that IndexName has a
    // descending definition to read from the server.
    table_ = tables_.Create("search",
                            "id INT PRIMARY KEY, name VARCHAR(20) NULL, grp INT NULL, "
                            "big BIGINT, ubig BIGINT UNSIGNED, amount DECIMAL(12,3) NULL, "
                            "day DATE NULL, note TEXT NULL, KEY ix_big_desc (big DESC)");
    tables_.session.Exec("INSERT INTO " + QuoteMySqlName(table_) + " VALUES " + kRows);
    test::ConfigureTestDatabase(database_, Transport::kDirect);
    transact_.SetDatabase(&database_);
    query_.SetDatabase(&database_);
    // The column order matters to the tests: id is field 0 for Locate and name is field 2 for
    // SortFields, which counts from 1. There is no ORDER BY, so tests expecting 1 to 6 rest on the
    // server reading in primary key order.
    query_.SetSqlText(Utf8ToUtf16("SELECT id, name, grp, big, ubig, amount, day, note FROM " +
                                  QuoteMySqlName(table_)));
  }

  // The ids of the rows the dataset shows, from the first; the current row moves.
  std::vector<int> ShownIds() {
    // Starting with First makes the result independent of where the test stood. An empty view must
    // be at Eof right after First, otherwise the loop would add the 0 that CurrentId gives for no
    // row.
    std::vector<int> ids;
    for (query_.First(); !query_.Eof(); query_.Next()) ids.push_back(CurrentId());
    return ids;
  }
  // 0 stands for "no row"; the ids in the table start at 1, so it cannot be mistaken for one.
  int CurrentId() { return query_.IsEmpty() ? 0 : query_.FieldByName("id").AsInteger(); }
  // Walks only the rows shown, so a row hidden by a filter counts as not there. FAIL returns from
  // this helper alone: the test is marked failed but runs on from the wrong row.
  void GoToId(int id) {
    for (query_.First(); !query_.Eof(); query_.Next())
      if (CurrentId() == id) return;
    FAIL() << "no row " << id;
  }
  // SetOptions takes the whole set, so the current options are read first and the new one is
  // added; passing a set with just the new option would drop the others.
  void SetOption(TZDatasetOption option) {
    TZDatasetOptions options = query_.Options();
    options.Include(option);
    query_.SetOptions(options);
  }

  // Members are destroyed in reverse order: the query goes first, then the transaction object and
  // the database whose address they hold, and tables_ with its session last.
  Tables tables_;
  std::string table_;
  TZMySqlDatabase database_;
  TZMySqlTransact transact_;
  TZMySqlQuery query_;
};

// Null and Boolean get words of their own so that a Null field ("NULL") and an unsuccessful Lookup
// ("false") look different in the expected lists. A text column holding one of these words would
// render the same, so the type has to be checked apart where it matters.
std::string Render(const TVariant& value) {
  if (value.IsNull()) return "NULL";
  if (value.VarType() == varBoolean) return value.AsBoolean() ? "true" : "false";
  return value.AsString();
}

// ---- Filters ------------------------------------------------------------------------------

struct FilterCase {
  const char* filter;
  std::vector<int> ids;
};

TEST_F(DatasetSearch, FilterExpressionDecidesWhichRowsAreShown) {
  // In these expressions Null can be compared: "grp = NULL" finds row 3, which SQL would not. With
  // "grp - 1" the rows with grp 1 give 0 and drop out, row 3 gives Null and drops out too, leaving
  // 2, 5 and 6. The ubig case needs an unsigned compare: read as signed, the values of rows 1 and
  // 2 would be negative and nothing would pass.
  const std::vector<FilterCase> cases = {
      {"grp = 1", {1, 4}},
      {"name LIKE 'al*'", {1, 2}},  // wildcards ignore the case of ASCII letters
      {"name LIKE 'A?pha'", {1}},
      {"name LIKE '[ab]*'", {1, 2, 3}},
      {"name LIKE '[!ab]*'", {4, 6}},
      {"grp = NULL", {3}},
      {"grp <> NULL", {1, 2, 4, 5, 6}},
      {"big > 4294967295", {1, 3}},
      {"ubig > 9223372036854775807", {1, 2}},
      {"amount > 1", {1, 3, 6}},
      {"day = '2020-01-31'", {1, 5}},
      // A number passes when it is not 0; Null passes nothing.
      {"grp - 1", {2, 5, 6}},
      {"grp", {1, 2, 4, 5, 6}},
      {"NULL", {}},
      // A text passes unless it reads as 0; one that is no number passes every row.
      {"'abc'", {1, 2, 3, 4, 5, 6}},
      {"'0'", {}},
      {"''", {}},
      {"'0,5'", {1, 2, 3, 4, 5, 6}},
      {"'0.0'", {}},
      {"  grp = 2  ", {2, 6}},
  };
  query_.Open();
  // Filtered goes on once, before the loop, so each new text has to take effect through SetFilter
  // alone.
  query_.SetFiltered(true);
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.filter);
    query_.SetFilter(Utf8ToUtf16(c.filter));
    EXPECT_EQ(ShownIds(), c.ids);
    // RecordCount is asked after ShownIds has walked to the end, when every row has been fetched
    // and tested; it counts the rows that pass, not the six in the table.
    EXPECT_EQ(query_.RecordCount(), static_cast<std::int64_t>(c.ids.size()));
  }
  // Reads the text left by the last case, the one padded with spaces, so that case has to stay at
  // the end of the list.
  EXPECT_EQ(query_.Filter(), u"grp = 2");  // kept trimmed
}

// FilterOptions decide how the expression compares texts; a change of the options alone
// filters the rows again. The names: Alpha, alpine, Beta, gamma, NULL, 5.
TEST_F(DatasetSearch, FilterOptionsDecideHowTextsCompare) {
  struct Case {
    const char* filter;
    TFilterOptions options;
    std::vector<int> ids;
  };
  const TFilterOptions kNone;
  const TFilterOptions kCase{foCaseInsensitive};
  const TFilterOptions kExact{foNoPartialCompare};
  const TFilterOptions kBoth{foCaseInsensitive, foNoPartialCompare};
  // Without foCaseInsensitive texts compare by code: "B" is 66 and "b" is 98, so Beta is below 'b'
  // and passes; with case ignored "beta" is above "b" and drops out. With foNoPartialCompare the
  // "*" is an ordinary character, so 'Al*' equals no name and "<>" lets all six rows through. A
  // lone "*" asks for an empty beginning, which each text has but Null has not.
  const std::vector<Case> cases = {
      {"name = 'alpha'", kNone, {}},
      {"name = 'alpha'", kCase, {1}},
      {"name = 'Al*'", kNone, {1}},  // a closing "*" asks for the beginning
      {"name = 'Al*'", kCase, {1, 2}},
      {"name = 'Al*'", kExact, {}},
      {"name = 'Al*'", kBoth, {}},
      {"name <> 'al*'", kCase, {3, 4, 5, 6}},  // Null differs from every text
      {"name <> 'al*'", kBoth, {1, 2, 3, 4, 5, 6}},
      {"name < 'b'", kNone, {1, 2, 3, 6}},
      {"name < 'b'", kCase, {1, 2, 6}},
      {"name >= 'GAMMA'", kCase, {4}},
      {"name = '*'", kNone, {1, 2, 3, 4, 6}},
      {"name LIKE 'AL*'", kExact, {1, 2}},  // LIKE keeps its own rules
  };
  query_.Open();
  query_.SetFiltered(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " options " + std::to_string(c.options.Mask()));
    query_.SetFilter(Utf8ToUtf16(c.filter));
    // Set after the text on purpose: the first two cases share one text, so going from no row to
    // row 1 can come only from the change of options.
    query_.SetFilterOptions(c.options);
    EXPECT_EQ(query_.FilterOptions(), c.options);
    // Shown at once, before any navigation.
    EXPECT_EQ(CurrentId(), c.ids.empty() ? 0 : c.ids.front());
    EXPECT_EQ(ShownIds(), c.ids);
  }
  // The options do not change the statement: the filter is applied to the same rows.
  query_.SetFiltered(false);
  EXPECT_EQ(ShownIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(DatasetSearch, FilterThatDoesNotCompileIsAnErrorInMemory) {
  query_.Open();
  // The text is compiled when it is set on the open dataset, so the error comes from SetFilter
  // although Filtered was not turned on.
  EXPECT_THROW(query_.SetFilter(u"grp = = 1"), EParseException);
}

TEST_F(DatasetSearch, SwitchingTheFilterMovesToTheFirstRowAndBackToTheBookmark) {
  query_.Open();
  GoToId(4);
  query_.SetFilter(u"grp >= 2");
  EXPECT_EQ(CurrentId(), 4);  // not Filtered yet
  // Row 4 has grp 1 and is not among the shown rows 2, 5 and 6, so the dataset moves to the first
  // of these.
  query_.SetFiltered(true);
  EXPECT_EQ(CurrentId(), 2);
  query_.Next();
  EXPECT_EQ(CurrentId(), 5);
  // Turning the filter off keeps the row reached under it, row 5, instead of going back to row 4
  // where the filter was switched on.
  query_.SetFiltered(false);
  EXPECT_EQ(CurrentId(), 5);
  query_.Next();
  EXPECT_EQ(CurrentId(), 6);
  EXPECT_EQ(query_.RecordCount(), 6);

  // A new text on a filtered dataset starts at its first row; no text returns to the row.
  query_.SetFiltered(true);
  // Filtered is already on with "grp >= 2", so this replaces a filter in use: rows 1 and 4 are
  // shown and the position goes to row 1.
  query_.SetFilter(u"grp = 1");
  EXPECT_EQ(CurrentId(), 1);
  query_.Next();
  EXPECT_EQ(CurrentId(), 4);
  // Filtered stays on here; with an empty text and no handler nothing is hidden, so all six rows
  // come back with row 4 still current.
  query_.SetFilter(u"");
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_EQ(ShownIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(DatasetSearch, OnFilterRecordReadsTheTestedRowAndJoinsTheExpression) {
  query_.Open();
  std::vector<TDataSetState> states;
  // FieldByName inside the handler must give the values of the row under test, not of the current
  // row. The dataset is in dsNewValue for the length of the call, which is what the recorded
  // states check.
  query_.OnFilterRecord = [&](TDataSet* dataset, bool& accept) {
    states.push_back(dataset->State());
    accept = dataset->FieldByName("id").AsInteger() % 2 == 0;
  };
  // Not used while Filtered is off.
  EXPECT_EQ(ShownIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(states.empty());
  query_.SetFiltered(true);
  EXPECT_EQ(ShownIds(), (std::vector<int>{2, 4, 6}));
  ASSERT_FALSE(states.empty());
  for (TDataSetState state : states) EXPECT_EQ(state, dsNewValue);
  EXPECT_EQ(query_.State(), dsBrowse);
  // Both conditions must hold: the handler lets 2, 4 and 6 through, the expression takes 2 and 6,
  // and row 4 falls out.
  query_.SetFilter(u"grp = 2");
  EXPECT_EQ(ShownIds(), (std::vector<int>{2, 6}));

  // A failing handler leaves the state and the current row as they were.
  GoToId(6);
  // Assigning a handler tests no row by itself; the next navigation calls it, so the exception is
  // expected from First and not from this line.
  query_.OnFilterRecord = [](TDataSet*, bool&) { throw Exception("handler failed"); };
  EXPECT_THROW(query_.First(), Exception);
  EXPECT_EQ(query_.State(), dsBrowse);
  // Without a handler the expression "grp = 2" still filters, so First lands on row 2.
  query_.OnFilterRecord = nullptr;
  query_.First();
  EXPECT_EQ(CurrentId(), 2);
}

TEST_F(DatasetSearch, FindRecordUsesTheFilterEvenWhenNotFiltered) {
  query_.Open();
  EXPECT_EQ(query_.Rows().Count(), 1);  // rows are fetched as the search needs them
  query_.SetFilter(u"grp = 2");
  // This handler would refuse each row, so a Find method that consulted it while Filtered is off
  // could not find anything. The steps below therefore show that the expression alone is used.
  query_.OnFilterRecord = [](TDataSet*, bool& accept) { accept = false; };  // Filtered is off
  struct FindStep {
    const char* what;
    // A pointer to member lets one table drive all four Find methods.
    bool (TDataSet::*find)();
    bool found;
    int id;  // the current row afterwards
  };
  // The steps form a chain: each one starts from the row the step before left. A search that fails
  // keeps that row, so FindPrior after the failed FindNext starts from 6 and gives 2.
  const FindStep steps[] = {
      {"FindFirst", &TDataSet::FindFirst, true, 2},
      {"FindNext", &TDataSet::FindNext, true, 6},
      {"FindNext past the last", &TDataSet::FindNext, false, 6},
      {"FindPrior", &TDataSet::FindPrior, true, 2},
      {"FindPrior before the first", &TDataSet::FindPrior, false, 2},
      {"FindLast", &TDataSet::FindLast, true, 6},
  };
  for (const FindStep& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ((query_.*step.find)(), step.found);
    EXPECT_EQ(query_.Found(), step.found);
    EXPECT_EQ(CurrentId(), step.id);
  }
  // Navigation itself still shows every row.
  EXPECT_EQ(ShownIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));

  query_.SetFilter(u"grp = 9");
  EXPECT_FALSE(query_.FindFirst());
  EXPECT_FALSE(query_.FindLast());
}

TEST_F(DatasetSearch, FindLastFetchesEveryRowFirst) {
  query_.Open();
  query_.SetFilter(u"grp = 1");
  EXPECT_TRUE(query_.FindLast());
  EXPECT_EQ(CurrentId(), 4);
  // The match is row 4, but rows 5 and 6 must be read as well before it is known to be the last
  // one.
  EXPECT_EQ(query_.Rows().Count(), 6);
}

TEST_F(DatasetSearch, SqlFilterRunsTheStatementAgain) {
  SetOption(doSqlFilter);
  query_.Open();
  // The text is SQL: the evaluator cannot read it, and that is no error.
  query_.SetFilter(u"name IS NULL OR grp IN (1, 2)");
  EXPECT_EQ(query_.Statement()->Sql().find(u"IN (1, 2)"), std::u16string::npos);
  query_.SetFiltered(true);
  EXPECT_NE(query_.Statement()->Sql().find(u"name IS NULL OR grp IN (1, 2)"), std::u16string::npos)
      << Utf16ToUtf8(query_.Statement()->Sql());
  EXPECT_EQ(ShownIds(), (std::vector<int>{1, 2, 4, 5, 6}));
  EXPECT_EQ(query_.Rows().Count(), 5);  // the server filtered

  // With Filtered on, a new text runs the statement again at once and the dataset stands on the
  // first row of the new result.
  query_.SetFilter(u"grp = 1");
  EXPECT_EQ(CurrentId(), 1);
  EXPECT_EQ(ShownIds(), (std::vector<int>{1, 4}));
  query_.SetFiltered(false);
  EXPECT_EQ(ShownIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(query_.Statement()->Sql().find(u"grp = 1"), std::u16string::npos);

  // Moving an in-memory filter to the server.
  TZDatasetOptions options = query_.Options();
  options.Exclude(doSqlFilter);
  // The option is dropped while Filtered is off, so the next filter is compiled and applied in
  // memory and its text stays out of the statement.
  query_.SetOptions(options);
  query_.SetFilter(u"grp = 2");
  query_.SetFiltered(true);
  EXPECT_EQ(query_.Statement()->Sql().find(u"grp = 2"), std::u16string::npos);
  EXPECT_EQ(ShownIds(), (std::vector<int>{2, 6}));
  // Neither the text nor Filtered changes here: adding the option alone must run the statement
  // again. The shown ids are the same before and after; the two rows held in memory tell that the
  // server did the filtering.
  SetOption(doSqlFilter);
  EXPECT_NE(query_.Statement()->Sql().find(u"grp = 2"), std::u16string::npos);
  EXPECT_EQ(ShownIds(), (std::vector<int>{2, 6}));
  EXPECT_EQ(query_.Rows().Count(), 2);
}

// ---- Sorting ------------------------------------------------------------------------------

TEST_F(DatasetSearch, IndexFieldNamesSortsInMemoryAndTheCurrentRowFollows) {
  query_.Open();
  GoToId(4);
  // The order by name is Null, "5", "Alpha", "Beta", "alpine", "gamma", with capitals before small
  // letters. Row 4 stays current and its position, counted from 1, becomes 6.
  query_.SetIndexFieldNames(u"name");
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_EQ(query_.RecNo(), 6);
  EXPECT_EQ(query_.IndexFieldNames(), u"name");
  EXPECT_EQ(query_.IndexName(), u"");
  // Null first, then by code point.
  EXPECT_EQ(ShownIds(), (std::vector<int>{5, 6, 1, 3, 2, 4}));
  // Both ";" and "," separate fields. id is added where keys repeat: grp is 1 in rows 1 and 4, and
  // amount is 12.5 in rows 1 and 3. For ubig the two values from 2^63 up must come last, which a
  // signed compare would put first.
  const std::pair<std::u16string, std::vector<int>> orders[] = {
      {u"grp;id", {3, 1, 4, 2, 6, 5}}, {u"big", {2, 4, 6, 5, 3, 1}},
      {u"ubig", {4, 5, 6, 3, 2, 1}},   {u"amount;id", {4, 2, 5, 6, 1, 3}},
      {u"day,id", {4, 6, 2, 3, 1, 5}},
  };
  for (const auto& [fields, ids] : orders) {
    SCOPED_TRACE(Utf16ToUtf8(fields));
    query_.SetIndexFieldNames(fields);
    EXPECT_EQ(ShownIds(), ids);
  }
  try {
    query_.SetIndexFieldNames(u"nope");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Unknown field NOPE");
  }
}

TEST_F(DatasetSearch, IndexNameSortsByTheIndexDefinition) {
  query_.Open();
  const TIndexDef* index = query_.IndexDefs().FindIndex(u"ix_big_desc");
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(index->Options().Contains(ixDescending));
  GoToId(3);
  // IndexName and IndexFieldNames exclude each other: choosing an index empties the field list.
  // The rows run from 5000000000 in row 1 down to -5000000000 in row 2, because the definition
  // carries ixDescending.
  query_.SetIndexName(u"ix_big_desc");
  EXPECT_EQ(CurrentId(), 3);
  EXPECT_EQ(query_.IndexName(), u"ix_big_desc");
  EXPECT_EQ(query_.IndexFieldNames(), u"");
  EXPECT_EQ(ShownIds(), (std::vector<int>{1, 3, 5, 6, 4, 2}));

  // An ascending definition made by hand.
  query_.IndexDefs().AddIndexDef(u"by_name", u"name;id", TIndexOptions{});
  query_.SetIndexName(u"by_name");
  EXPECT_EQ(ShownIds(), (std::vector<int>{5, 6, 1, 3, 2, 4}));

  // A name the definitions do not hold: storage order, no error.
  query_.SetIndexName(u"no_such_index");
  EXPECT_EQ(query_.IndexName(), u"no_such_index");
  EXPECT_EQ(ShownIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  // The same text as field names is a new choice: a field list naming no field.
  query_.SetIndexName(u"ix_big_desc");
  EXPECT_THROW(query_.SetIndexFieldNames(u"ix_big_desc"), EDatabaseError);
  // The call above failed, yet it had already replaced the choice of index, so the name does not
  // come back.
  EXPECT_EQ(query_.IndexName(), u"");
}

TEST_F(DatasetSearch, SortFieldsTakesOnlyTheFirstLineInMemory) {
  struct SortCase {
    std::vector<std::string> lines;
    std::vector<int> ids;
  };
  // After "=" only DESC turns the order around, in any case and with spaces about it; another word
  // such as "whatever" sorts ascending. With "grp=desc" the equal rows 2 and 6, and 1 and 4, stay
  // in storage order, since the direction changes the compare and does not reverse the list.
  const std::vector<SortCase> cases = {
      {{"2=DESC", "id"}, {4, 2, 3, 1, 6, 5}},  // field number 2 (name), descending
      {{"grp=desc"}, {5, 2, 6, 1, 4, 3}},     {{"big = Desc "}, {1, 3, 5, 6, 4, 2}},
      {{"big=ASC"}, {2, 4, 6, 5, 3, 1}},      {{"name=whatever"}, {5, 6, 1, 3, 2, 4}},
      {{"ubig"}, {4, 5, 6, 3, 2, 1}},         {{}, {1, 2, 3, 4, 5, 6}},
  };
  query_.Open();
  for (const SortCase& c : cases) {
    TStringList lines;
    for (const std::string& line : c.lines) lines.Add(line);
    SCOPED_TRACE(lines.Text());
    query_.ClearSort();  // rows of equal keys keep the order they had
    GoToId(3);
    query_.SetSortFields(lines);
    EXPECT_EQ(CurrentId(), 3);
    EXPECT_EQ(ShownIds(), c.ids);
  }
}

TEST_F(DatasetSearch, SortAscendingDescendingAndClearSort) {
  query_.Open();
  // The direction holds for both fields: within grp 2 row 6 comes before row 2, and within grp 1
  // row 4 before row 1.
  query_.SortDescending(u"grp,id");
  EXPECT_EQ(ShownIds(), (std::vector<int>{5, 6, 2, 4, 1, 3}));
  // No fields: the shown order turns around.
  query_.SortDescending(u"");
  EXPECT_EQ(ShownIds(), (std::vector<int>{3, 1, 4, 2, 6, 5}));
  query_.SortAscending(u"NAME");
  EXPECT_EQ(ShownIds(), (std::vector<int>{5, 6, 1, 3, 2, 4}));
  query_.ClearSort();
  EXPECT_EQ(ShownIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  // A sorted dataset keeps its order when filtered.
  query_.SortDescending(u"id");
  query_.SetFilter(u"grp = 1 OR grp = 2");
  query_.SetFiltered(true);
  EXPECT_EQ(ShownIds(), (std::vector<int>{6, 4, 2, 1}));
}

TEST_F(DatasetSearch, SqlSortRunsTheStatementAgain) {
  SetOption(doSqlSort);
  query_.Open();
  TStringList lines;
  lines.Add("grp=DESC");
  lines.Add("id");
  // Here all lines go into the ORDER BY, not just the first as in memory, and the dataset starts
  // again at the first row of the new result.
  query_.SetSortFields(lines);
  EXPECT_NE(query_.Statement()->Sql().find(u"ORDER BY `grp` DESC, `id`"), std::u16string::npos)
      << Utf16ToUtf8(query_.Statement()->Sql());
  EXPECT_EQ(CurrentId(), 5);
  // The server's order: NULL last when descending.
  EXPECT_EQ(ShownIds(), (std::vector<int>{5, 2, 6, 1, 4, 3}));
  // The same lines again run nothing.
  query_.First();
  query_.Next();
  // The dataset stands on the second row, id 2. Running the statement again would put it back on
  // id 5, so staying on 2 shows that equal lines are recognised.
  query_.SetSortFields(lines);
  EXPECT_EQ(CurrentId(), 2);
}

TEST_F(DatasetSearch, AnOrderChosenWhileClosedAppliesOnOpen) {
  query_.SetIndexFieldNames(u"name");
  EXPECT_EQ(query_.IndexFieldNames(), u"name");
  query_.Open();
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(ShownIds(), (std::vector<int>{5, 6, 1, 3, 2, 4}));
  // Kept over a close.
  query_.Close();
  query_.Open();
  EXPECT_EQ(ShownIds(), (std::vector<int>{5, 6, 1, 3, 2, 4}));

  query_.Close();
  // The field list is cleared before the sort lines are set, so that the order seen after Open can
  // come from the lines alone.
  query_.SetIndexFieldNames(u"");
  TStringList lines;
  lines.Add("grp=desc");
  query_.SetSortFields(lines);
  EXPECT_EQ(query_.SortFields().Text(), lines.Text());
  query_.Open();
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(ShownIds(), (std::vector<int>{5, 2, 6, 1, 4, 3}));
}

// ---- Locate and Lookup --------------------------------------------------------------------

struct LocateCase {
  const char* name;
  std::u16string fields;
  std::vector<TVariant> values;
  TLocateOptions options;
  // Doubles as the expected result of Locate: a value other than 0 means that it returns true.
  int id;  // 0: not found
};

TEST_F(DatasetSearch, LocateFindsTheFirstMatchingRow) {
  // Where several rows match, the first shown one wins: 12.5 is in rows 1 and 3 and gives 1. The
  // partial key "alp" gives 2 because "Alpha" starts with a capital; with case ignored it gives 1.
  // The note of row 5 is the text 'NULL' and that of row 4 is a real Null, and the two must not be
  // confused. 1899-12-30 is TDateTime 0, a value like others, while the null date is in row 4.
  const std::vector<LocateCase> cases = {
      {"integer key", u"id", {3}, {}, 3},
      {"text of a number for an integer", u"id", {"5"}, {}, 5},
      {"two fields", u"name;grp", {"gamma", 1}, {}, 4},
      {"comma separated, any case", u"GRP , Name", {2, "alpine"}, {}, 2},
      {"quoted names", u"\"grp\";`name`", {2, "5"}, {}, 6},
      {"column number (0-based)", u"0", {4}, {}, 4},
      {"exact text", u"name", {"ALPHA"}, {}, 0},
      {"case-insensitive", u"name", {"ALPHA"}, {loCaseInsensitive}, 1},
      {"partial key keeps the case", u"name", {"alp"}, {loPartialKey}, 2},
      {"partial key, case-insensitive", u"name", {"ALP"}, {loPartialKey, loCaseInsensitive}, 1},
      {"partial key, no prefix", u"name", {"lpha"}, {loPartialKey}, 0},
      {"null integer", u"grp", {TVariant::Null()}, {}, 3},
      {"null text", u"name", {TVariant::Null()}, {}, 5},
      {"null with options", u"name", {TVariant::Null()}, {loCaseInsensitive}, 5},
      {"unassigned is null", u"grp", {TVariant()}, {}, 3},
      {"text NULL is not null", u"note", {"NULL"}, {loCaseInsensitive}, 5},
      {"text null is not null, partial", u"note", {"nu"}, {loPartialKey, loCaseInsensitive}, 5},
      {"number for a text column", u"name", {5}, {}, 6},
      {"memo by value", u"note", {"second"}, {}, 2},
      {"memo, case-insensitive", u"note", {"THIRD"}, {loCaseInsensitive}, 3},
      {"bigint beyond 32 bits", u"big", {std::int64_t{5000000000}}, {}, 1},
      {"negative bigint", u"big", {std::int64_t{-5000000000}}, {}, 2},
      {"2^32", u"big", {std::int64_t{4294967296}}, {}, 3},
      {"uint32 max", u"big", {std::uint32_t{4294967295u}}, {}, 5},
      {"bigint as text", u"big", {"4294967296"}, {}, 3},
      {"bigint, with options", u"big", {std::int64_t{5000000000}}, {loPartialKey}, 1},
      {"unsigned max", u"ubig", {std::uint64_t{18446744073709551615u}}, {}, 1},
      {"unsigned 2^63", u"ubig", {std::uint64_t{9223372036854775808u}}, {}, 2},
      {"unsigned 2^32 + 1", u"ubig", {std::int64_t{4294967297}}, {}, 3},
      {"unsigned max as text", u"ubig", {"18446744073709551615"}, {}, 1},
      {"unsigned beyond its range", u"ubig", {"18446744073709551616"}, {}, 0},
      {"decimal by value", u"amount", {"12.5"}, {}, 1},
      {"negative decimal", u"amount", {"-0.125"}, {}, 2},
      {"decimal zero from a double", u"amount", {0.0}, {}, 5},
      {"decimal from an integer", u"amount", {7}, {}, 6},
      {"decimal text, with options", u"amount", {"12.500"}, {loCaseInsensitive}, 1},
      {"date text", u"day", {"1999-12-31"}, {}, 2},
      {"date value", u"day", {TDateTime(EncodeDate(2020, 1, 31))}, {}, 1},
      {"leap day", u"day", {TDateTime(EncodeDate(2000, 2, 29))}, {}, 3},
      {"date of day 0 is a value", u"day", {TDateTime(0)}, {}, 6},
      {"null date", u"day", {TVariant::Null()}, {}, 4},
      {"text that is no number", u"grp", {"abc"}, {}, 0},
      {"date text that is no date", u"day", {"tomorrow"}, {}, 0},
      {"nothing matches", u"id", {99}, {}, 0},
      {"no key field", u"", {}, {}, 0},
  };
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(c.name);
    query_.Close();
    query_.Open();  // one row fetched: the search fetches the rest as it goes
    ASSERT_EQ(query_.Rows().Count(), 1);
    const bool found = query_.Locate(c.fields, c.values, c.options);
    // The returned value and Found are checked besides the row: after Open the current row is 1,
    // so where row 1 is the match the id alone could not tell a hit from a miss.
    EXPECT_EQ(found, c.id != 0);
    EXPECT_EQ(query_.Found(), c.id != 0);
    EXPECT_EQ(CurrentId(), c.id != 0 ? c.id : 1);  // not found: the row stays
  }
}

TEST_F(DatasetSearch, LocateErrors) {
  struct ErrorCase {
    std::u16string fields;
    std::vector<TVariant> values;
    std::string message;
  };
  // The query has eight columns counted from 0, so "8" is one past the last. A closing ";" adds an
  // empty name; that case passes one value for two names and still reports the field, so unknown
  // names take precedence over a wrong number of values.
  const std::vector<ErrorCase> cases = {
      {u"nope", {1}, "Unknown field NOPE"},
      {u"id;nope", {1, 2}, "Unknown field NOPE"},
      {u"8", {1}, "Unknown field 8"},
      {u"id;", {1}, "Unknown field "},
      {u"id;name", {1}, "Incorrect arguments number"},
      {u"id", {1, 2}, "Incorrect arguments number"},
  };
  query_.Open();
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      query_.Locate(c.fields, c.values, {});
      // ADD_FAILURE lets the remaining cases run, where FAIL would end the test.
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  query_.Close();
  EXPECT_THROW(query_.Locate(u"id", TVariant(1), {}), EDatabaseError);
}

TEST_F(DatasetSearch, LocatePassesOverFilteredRowsAndFollowsTheSortOrder) {
  query_.Open();
  EXPECT_TRUE(query_.Locate(u"grp", TVariant(1), {}));
  EXPECT_EQ(CurrentId(), 1);
  query_.SetIndexFieldNames(u"id");
  query_.SortDescending(u"id");
  // Row 1 is still current and is the last row in descending order. Finding row 4 above it shows
  // that the search begins at the first shown row, not at the current one.
  EXPECT_TRUE(query_.Locate(u"grp", TVariant(1), {}));
  EXPECT_EQ(CurrentId(), 4);
  query_.ClearSort();
  query_.SetFilter(u"id > 1");
  query_.SetFiltered(true);
  EXPECT_TRUE(query_.Locate(u"grp", TVariant(1), {}));
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_FALSE(query_.Locate(u"id", TVariant(1), {}));
  // The filter already hides row 1 and the handler now hides row 4, which are the two rows with
  // grp 1. Locate has to ask the handler itself, as no navigation happens between.
  query_.OnFilterRecord = [](TDataSet* dataset, bool& accept) {
    accept = dataset->FieldByName("id").AsInteger() != 4;
  };
  EXPECT_FALSE(query_.Locate(u"grp", TVariant(1), {}));
}

TEST_F(DatasetSearch, LookupReturnsTheResultFieldsWithoutMoving) {
  struct LookupCase {
    const char* name;
    std::u16string key_fields;
    std::vector<TVariant> key_values;
    std::u16string result_fields;
    std::vector<std::string> result;
  };
  // Values come back in their exact form: the amount keeps its three decimals and the unsigned
  // maximum is not rounded. A key that is not found gives a single false, however many result
  // fields were asked for.
  const std::vector<LookupCase> cases = {
      {"one field", u"id", {4}, u"name", {"gamma"}},
      {"several fields", u"id", {4}, u"name;grp,big", {"gamma", "1", "1"}},
      {"exact forms",
       u"id",
       {1},
       u"ubig;amount;day",
       {"18446744073709551615", "12.500", "2020-01-31"}},
      {"null value", u"id", {3}, u"grp", {"NULL"}},
      {"64-bit key", u"big", {std::int64_t{5000000000}}, u"id", {"1"}},
      {"several keys", u"grp;name", {2, "5"}, u"id;note", {"6", "sixth"}},
      {"nothing found", u"id", {99}, u"name", {"false"}},
      {"nothing found, several fields", u"id", {99}, u"name;grp", {"false"}},
      {"case matters", u"name", {"ALPHA"}, u"id", {"false"}},
  };
  query_.Open();
  // None of the cases below finds row 2, so a Lookup that moved to its match would show up in the
  // check of the current row.
  GoToId(2);
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TVariant> values = query_.Lookup(c.key_fields, c.key_values, c.result_fields);
    std::vector<std::string> rendered;
    for (const TVariant& value : values) rendered.push_back(Render(value));
    EXPECT_EQ(rendered, c.result);
    EXPECT_EQ(CurrentId(), 2);
  }
  // Not found is the Boolean false, not Null.
  const std::vector<TVariant> none = query_.Lookup(u"id", {99}, u"name");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].VarType(), varBoolean);
  try {
    query_.Lookup(u"id", {1}, u"name;nope");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Unknown field NOPE");
  }
}

// ---- Key of a row -------------------------------------------------------------------------

TEST_F(DatasetSearch, CurrentRowKeyFindsTheRowAgain) {
  query_.Open();
  std::vector<TVariant> values;
  std::u16string names;
  query_.SortDescending(u"name");
  GoToId(3);
  query_.CurrentRowKey(values, names);
  EXPECT_EQ(names, u"`id`");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(Render(values[0]), "3");
  // Descending by name the first row is 4, so Locate has to move to reach row 3. The names go back
  // just as CurrentRowKey wrote them, quotes included.
  query_.First();
  EXPECT_TRUE(query_.Locate(names, values, {}));
  EXPECT_EQ(CurrentId(), 3);

  // No current row: nothing.
  query_.SetFilter(u"id > 99");
  query_.SetFiltered(true);
  // The same two variables are passed again while they still hold the key of row 3, so the call
  // must empty them and not simply leave them alone.
  query_.CurrentRowKey(values, names);
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(names.empty());
}

TEST_F(DatasetSearch, RowKeyCoversEveryTableAndQuotesNames) {
  const std::string pairs =
      tables_.Create("pairs", "k1 INT, `k 2` VARCHAR(5), v INT, PRIMARY KEY (k1, `k 2`)");
  tables_.session.Exec("INSERT INTO " + QuoteMySqlName(pairs) +
                       " VALUES (1, 'a', 10), (1, 'b', 20)");
  query_.SetSqlText(Utf8ToUtf16("SELECT s.id, s.name, p.k1, p.`k 2`, p.v FROM " +
                                QuoteMySqlName(table_) + " s, " + QuoteMySqlName(pairs) +
                                " p WHERE s.id IN (2, 3) ORDER BY s.id, p.`k 2`"));
  // The join gives (2, a), (2, b), (3, a), (3, b), and two steps reach the third row.
  query_.Open();
  query_.Next();
  query_.Next();  // id 3, k 2 'a'
  std::vector<TVariant> values;
  std::u16string names;
  query_.CurrentRowKey(values, names);
  EXPECT_EQ(names, u"`id`,`k1`,\"k 2\"");
  std::vector<std::string> rendered;
  for (const TVariant& value : values) rendered.push_back(Render(value));
  EXPECT_EQ(rendered, (std::vector<std::string>{"3", "1", "a"}));
  query_.First();
  // Neither part of the key is enough alone: id 3 fits the third and fourth rows, and k1 with 'a'
  // fits the first and third. RecNo 3 with v 10 shows that all three columns were compared.
  EXPECT_TRUE(query_.Locate(names, values, {}));
  EXPECT_EQ(query_.FieldByName("v").AsInteger(), 10);
  EXPECT_EQ(query_.RecNo(), 3);
}

// More key columns than any fixed table of positions would hold: 17 tables with a key of 16
// columns each.
TEST_F(DatasetSearch, RowKeyOfManyTablesHasEveryColumn) {
  // 17 tables of 16 key columns make 272 columns. Each table holds one row, so the cross join has
  // exactly one row too.
  constexpr int kTables = 17, kColumns = 16;
  std::string from;
  for (int t = 0; t < kTables; ++t) {
    std::string definition, key, values;
    for (int c = 0; c < kColumns; ++c) {
      // Table and column number are both in the name, which keeps the names unique over the whole
      // join; Locate finds columns by name alone and could not tell equal ones apart.
      const std::string column = "k" + std::to_string(t) + "_" + std::to_string(c);
      definition += column + " INT, ";
      key += (c ? ", " : "") + column;
      values += (c ? ", " : "") + std::to_string(t * 100 + c);
    }
    const std::string name = tables_.Create("wide", definition + "PRIMARY KEY (" + key + ")");
    tables_.session.Exec("INSERT INTO " + QuoteMySqlName(name) + " VALUES (" + values + ")");
    from += std::string(from.empty() ? "" : ", ") + QuoteMySqlName(name);
  }
  query_.SetSqlText(Utf8ToUtf16("SELECT * FROM " + from));
  query_.Open();
  std::vector<TVariant> values;
  std::u16string names;
  query_.CurrentRowKey(values, names);
  ASSERT_EQ(values.size(), static_cast<std::size_t>(kTables * kColumns));
  // The values are t * 100 + c, so the last column of the last table holds 16 * 100 + 15 = 1615. A
  // list cut short or out of order would end with another number.
  EXPECT_EQ(Render(values.back()), "1615");
  EXPECT_NE(names.find(u",`k16_15`"), std::u16string::npos);
  EXPECT_TRUE(query_.Locate(names, values, {}));
}

}  // namespace
}  // namespace dv
