// The comparison core without a server: rows held in memory (TMemoryRowSource) stand for the two
// sides' streamed reads. Each case is a pair of two or three rows per side, run through the
// merge method and the hash method; a case names the results of each method where they differ
// (the hash method reports the target rows no source row took at the end, and a used-up side
// by its last position instead of its row count).
//
// Columns as a server's row statement gives them: the key column first, a value column, and
// where the key is ordered by something other than its value (a text's sort key) that order
// value after the compared columns.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "compare/core/compare_core.h"
#include "compare/core/compare_result.h"
#include "compare/core/memory_row_source.h"
#include "platform/exceptions.h"

namespace dv {
namespace {

using TRow = TMemoryRowSource::TRow;
const std::optional<std::string> kNull;

struct Result {
  TcmpType kind = cmptNone;
  std::int64_t source = 0;
  std::int64_t target = 0;
  friend bool operator==(const Result&, const Result&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Result& result) {
    static const char* const kNames[] = {"none", "identical", "different", "missing",
                                         "additional"};
    return out << kNames[result.kind] << "(" << result.source << ", " << result.target << ")";
  }
};
Result I(std::int64_t s, std::int64_t t) {
  return {cmptIdentical, s, t};
}
Result D(std::int64_t s, std::int64_t t) {
  return {cmptDifferent, s, t};
}
Result M(std::int64_t s, std::int64_t t) {
  return {cmptMissing, s, t};
}
Result A(std::int64_t s, std::int64_t t) {
  return {cmptAdditional, s, t};
}

// A numeric key and a text value.
std::vector<TCompareColumn> NumberKey() {
  TCompareColumn key;
  key.IsKey = key.Compared = key.Numeric = true;
  key.Order = TKeyOrder::Number;
  TCompareColumn value;
  value.Compared = value.SourceText = value.TargetText = true;
  return {key, value};
}

// A text key of a case-insensitive collation ordered by its sort key (column 2, as the server
// gives it), padding with spaces ('a' = 'a '), and a text value.
std::vector<TCompareColumn> TextKey() {
  std::vector<TCompareColumn> columns = NumberKey();
  TCompareColumn& key = columns[0];
  key.Numeric = false;
  key.SourceText = key.TargetText = true;
  key.Order = TKeyOrder::SortKey;
  key.OrderColumn = 2;
  key.Pad = " ";
  return columns;
}

// A text key of binary bytes, ordered by its value.
std::vector<TCompareColumn> BytesKey() {
  std::vector<TCompareColumn> columns = NumberKey();
  columns[0].Numeric = false;
  columns[0].Order = TKeyOrder::Bytes;
  return columns;
}

// A numeric key with CHAR values (trailing blanks do not count).
std::vector<TCompareColumn> CharValue() {
  std::vector<TCompareColumn> columns = NumberKey();
  columns[1].SourceTrim = columns[1].TargetTrim = true;
  return columns;
}

// A numeric key with a temporal value (a date, date-time, time stamp or TIME on both sides).
std::vector<TCompareColumn> TemporalValue() {
  std::vector<TCompareColumn> columns = NumberKey();
  columns[1].SourceText = columns[1].TargetText = false;
  columns[1].Temporal = true;
  return columns;
}

// A date-time key ordered by its number (column 2, as the server gives `k` + 0) and a text
// value.
std::vector<TCompareColumn> TemporalKey() {
  std::vector<TCompareColumn> columns = NumberKey();
  columns[0].Numeric = false;
  columns[0].Temporal = true;
  columns[0].OrderColumn = 2;
  return columns;
}

// A date-time key of two types that do not order alike (DATETIME against TIMESTAMP), matched by
// its value.
std::vector<TCompareColumn> TemporalBytesKey() {
  std::vector<TCompareColumn> columns = BytesKey();
  columns[0].Temporal = true;
  return columns;
}

// A numeric key with a generated value column.
std::vector<TCompareColumn> GeneratedValue() {
  std::vector<TCompareColumn> columns = NumberKey();
  columns[1].ReadOnly = true;
  return columns;
}

enum class Method { kMerge, kHash };

std::vector<Result> Compare(Method method, const std::vector<TCompareColumn>& columns,
                        const std::vector<TRow>& source, const std::vector<TRow>& target,
                        bool ignore_case, std::vector<std::int64_t>* kept_source = nullptr) {
  TMemoryRowSource rows(source, target);
  std::atomic<bool> stopped{false};
  TCompareCore core(rows, columns, ignore_case, stopped);
  TCompareResultList results;
  const auto total = static_cast<std::int64_t>(source.size() + target.size());
  core.ResetProgress(total);
  if (method == Method::kMerge) {
    core.Merge(results);
  } else {
    std::string error_text;
    core.BuildHashStreams(total, error_text);
    EXPECT_EQ(error_text, "");
    core.MatchHashes(results);
  }
  if (kept_source) *kept_source = rows.KeptRows(true);
  std::vector<Result> list;
  for (std::int64_t i = 0; i < results.Count(); ++i) {
    const TCompareResult result = results.GetItem(i);
    list.push_back({result.ResultType, result.SourceRecNo, result.TargetRecNo});
  }
  return list;
}

struct Case {
  const char* name;
  std::vector<TCompareColumn> columns;
  std::vector<TRow> source;
  std::vector<TRow> target;
  bool ignore_case;
  std::vector<Result> merge;
  // The hash method's results; the merge method's when not given.
  std::optional<std::vector<Result>> hash = std::nullopt;
  // Keys that do not order alike: the hash method only.
  bool hash_only = false;
};

TEST(CompareCore, ClassifiesAndNumbersRowsByEitherMethod) {
  const std::vector<Case> cases = {
      {"equal rows are identical", NumberKey(), {{"1", "a"}, {"2", "b"}},
       {{"1", "a"}, {"2", "b"}}, false, {I(0, 0), I(1, 1)}},
      {"a changed value makes the row different", NumberKey(), {{"1", "a"}, {"2", "b"}},
       {{"1", "a"}, {"2", "x"}}, false, {I(0, 0), D(1, 1)}},
      {"a source row without partner is additional, numbered by the next target row",
       NumberKey(), {{"1", "a"}, {"2", "b"}, {"3", "c"}}, {{"1", "a"}, {"3", "c"}}, false,
       {I(0, 0), A(1, 1), I(2, 1)}},
      {"a target row without partner is missing, numbered by the next source row", NumberKey(),
       {{"1", "a"}, {"3", "c"}}, {{"1", "a"}, {"2", "b"}, {"3", "c"}}, false,
       {I(0, 0), M(1, 1), I(1, 2)}, std::vector{I(0, 0), I(1, 2), M(1, 1)}},
      {"a used-up target side is numbered by its count (merge) or last row (hash)", NumberKey(),
       {{"1", "a"}, {"2", "b"}}, {{"1", "a"}}, false, {I(0, 0), A(1, 1)},
       std::vector{I(0, 0), A(1, 0)}},
      {"a used-up source side likewise", NumberKey(), {{"1", "a"}}, {{"1", "a"}, {"2", "b"}},
       false, {I(0, 0), M(1, 1)}, std::vector{I(0, 0), M(0, 1)}},
      {"an empty side", NumberKey(), {}, {{"1", "a"}}, false, {M(0, 0)}, std::vector{M(-1, 0)}},
      {"keys are ordered as numbers, not as texts", NumberKey(), {{"9", "a"}, {"10", "b"}},
       {{"10", "b"}}, false, {A(0, 0), I(1, 0)}},
      {"numbers match in any written form", NumberKey(), {{"1.50", "a"}, {"2", "b"}},
       {{"1.5", "a"}, {"2.0", "b"}}, false, {I(0, 0), I(1, 1)}},
      {"a NULL key comes first and matches only NULL", NumberKey(), {{kNull, "a"}, {"1", "b"}},
       {{kNull, "a"}, {"1", "b"}}, false, {I(0, 0), I(1, 1)}},
      {"a NULL key against a value", NumberKey(), {{kNull, "a"}, {"1", "b"}}, {{"1", "b"}},
       false, {A(0, 0), I(1, 0)}},
      {"NULL equals NULL only, not an empty text", NumberKey(), {{"1", kNull}, {"2", kNull}},
       {{"1", kNull}, {"2", ""}}, false, {I(0, 0), D(1, 1)}},
      {"duplicate keys pair off in their order", NumberKey(), {{"1", "a"}, {"1", "b"}},
       {{"1", "a"}, {"1", "c"}}, false, {I(0, 0), D(1, 1)}},
      {"a duplicate key without partner is additional", NumberKey(), {{"1", "a"}, {"1", "a"}},
       {{"1", "a"}}, false, {I(0, 0), A(1, 1)}, std::vector{I(0, 0), A(1, 0)}},
      {"texts of a case-insensitive key order by their sort keys", TextKey(),
       {{"a", "x", "A"}, {"C", "y", "C"}}, {{"B", "x", "B"}, {"c", "y", "C"}}, true,
       {A(0, 0), M(1, 0), I(1, 1)}, std::vector{A(0, 0), I(1, 1), M(1, 0)}},
      {"keys equal under the collation are a row whose exact key differs", TextKey(),
       {{"a", "x", "A"}}, {{"A", "x", "A"}}, false, {D(0, 0)}},
      {"... which IgnoreCase holds identical", TextKey(), {{"a", "x", "A"}}, {{"A", "x", "A"}},
       true, {I(0, 0)}},
      {"a padding collation matches a key with trailing spaces", TextKey(),
       {{"a", "x", "A"}}, {{"a ", "x", "A "}}, false, {D(0, 0)}},
      {"binary keys order by their bytes", BytesKey(), {{"B", "x"}, {"a", "y"}},
       {{"a", "y"}}, false, {A(0, 0), I(1, 0)}},
      {"IgnoreCase applies to text values", NumberKey(), {{"1", "abc"}}, {{"1", "ABC"}}, true,
       {I(0, 0)}},
      {"without IgnoreCase the case counts", NumberKey(), {{"1", "abc"}}, {{"1", "ABC"}}, false,
       {D(0, 0)}},
      {"CHAR values compare without trailing blanks, not without controls", CharValue(),
       {{"1", "a  "}, {"2", "b"}}, {{"1", "a"}, {"2", "b\t"}}, false, {I(0, 0), D(1, 1)}},
      {"dates and times of one instant or duration are equal whatever fraction each side writes",
       TemporalValue(),
       {{"1", "2024-01-01 10:00:00.000000"}, {"2", "01:00:00.000"}, {"3", "0000-00-00 00:00:00"},
        {"4", "-01:00:00.000"}, {"5", "838:59:59"}, {"6", "2024-01-01 10:00:00.123"}},
       {{"1", "2024-01-01 10:00:00"}, {"2", "01:00:00"}, {"3", "0000-00-00 00:00:00.000000"},
        {"4", "-01:00:00"}, {"5", "838:59:59.000"}, {"6", "2024-01-01 10:00:00.123000"}},
       false, {I(0, 0), I(1, 1), I(2, 2), I(3, 3), I(4, 4), I(5, 5)}},
      {"a fraction the other side does not hold makes the row different", TemporalValue(),
       {{"1", "2024-01-01 10:00:00.400000"}, {"2", "10:00:00.4"}, {"3", "-01:00:00"}},
       {{"1", "2024-01-01 10:00:00"}, {"2", "10:00:00"}, {"3", "01:00:00.000"}}, false,
       {D(0, 0), D(1, 1), D(2, 2)}},
      {"a date-time key of either precision pairs its rows, which are identical", TemporalKey(),
       {{"2024-01-01 10:00:00.000000", "a", "20240101100000.000000"},
        {"2024-01-02 00:00:00.000000", "b", "20240102000000.000000"}},
       {{"2024-01-01 10:00:00", "a", "20240101100000"},
        {"2024-01-02 00:00:00", "x", "20240102000000"}},
       false, {I(0, 0), D(1, 1)}},
      {"a date-time key matched by its value pairs the rows of either precision",
       TemporalBytesKey(), {{"2024-01-01 10:00:00.000", "a"}, {"2024-01-02 00:00:00.000", "b"}},
       {{"2024-01-02 00:00:00", "b"}, {"2024-01-01 10:00:00", "a"}}, false, {},
       std::vector{I(0, 1), I(1, 0)}, true},
      {"rows match wherever they stand when the sides order differently", NumberKey(),
       {{"2", "b"}, {"1", "a"}}, {{"1", "a"}, {"2", "x"}}, false, {},
       std::vector{D(0, 1), I(1, 0)}, true},
  };
  for (const Case& c : cases) {
    for (const Method method : {Method::kMerge, Method::kHash}) {
      if (method == Method::kMerge && c.hash_only) continue;
      const std::vector<Result>& expected =
          method == Method::kHash && c.hash ? *c.hash : c.merge;
      EXPECT_EQ(Compare(method, c.columns, c.source, c.target, c.ignore_case), expected)
          << c.name << (method == Method::kMerge ? " (merge)" : " (hash)");
    }
  }
}

// A side whose rows do not come in the order the keys are compared by (the server ordered them
// otherwise) ends the merge before a matching row can be passed over, whichever side it is.
TEST(CompareCore, MergeRefusesASideOutOfKeyOrder) {
  const std::vector<TRow> ordered = {{"1", "a"}, {"2", "b"}, {"3", "c"}};
  const std::vector<TRow> disordered = {{"1", "a"}, {"3", "c"}, {"2", "b"}};
  EXPECT_THROW(Compare(Method::kMerge, NumberKey(), disordered, ordered, false),
               EKeyOrderMismatch);
  EXPECT_THROW(Compare(Method::kMerge, NumberKey(), ordered, disordered, false),
               EKeyOrderMismatch);
  // Equal keys one after another are in order.
  EXPECT_NO_THROW(Compare(Method::kMerge, NumberKey(), {{"1", "a"}, {"1", "b"}}, ordered, false));
}

TEST(CompareCore, GeneratedColumnsDoNotDecideMerge) {
  EXPECT_EQ(Compare(Method::kMerge, GeneratedValue(), {{"1", "a"}}, {{"1", "b"}}, false),
            std::vector{I(0, 0)});
}

TEST(CompareCore, MergeKeepsTheKeysOfRowsAScriptNeeds) {
  std::vector<std::int64_t> kept;
  Compare(Method::kMerge, NumberKey(), {{"1", "a"}, {"2", "b"}, {"3", "c"}},
      {{"1", "a"}, {"2", "x"}}, false, &kept);
  EXPECT_EQ(kept, (std::vector<std::int64_t>{1, 2}));
}

TEST(CompareCore, StopRaisesTheSilentAbort) {
  TMemoryRowSource rows({{"1", "a"}}, {{"1", "a"}});
  std::atomic<bool> stopped{true};
  const bool ignore_case = false;
  const std::vector<TCompareColumn> columns = NumberKey();
  TCompareCore core(rows, columns, ignore_case, stopped);
  TCompareResultList results;
  EXPECT_THROW(core.Merge(results), EAbort);
}

TEST(CompareCore, ReportsProgressToTheEnd) {
  std::vector<TRow> source;
  std::vector<TRow> target;
  for (int i = 0; i < 3000; ++i) {
    source.push_back({std::to_string(i), "a"});
    target.push_back({std::to_string(i), "a"});
  }
  TMemoryRowSource rows(source, target);
  std::atomic<bool> stopped{false};
  const bool ignore_case = false;
  const std::vector<TCompareColumn> columns = NumberKey();
  TCompareCore core(rows, columns, ignore_case, stopped);
  std::vector<std::int64_t> positions;
  core.OnProgress = [&positions](std::int64_t position) { positions.push_back(position); };
  core.ResetProgress(6000);
  TCompareResultList results;
  core.Merge(results);
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back(), 6000);
  // About a thousand reports over the run, not one per row.
  EXPECT_LE(positions.size(), 1002U);
  EXPECT_EQ(results.Count(), 3000);
  EXPECT_EQ(results.CountKind(cmptIdentical), 3000);
}

}  // namespace
}  // namespace dv
