// Row classification of a table pair on the test server: which rows are identical, different,
// missing (only in the target) or additional (only in the source), and the row numbers each
// result carries, with the merge method (keys that order alike on both sides) and the hash
// method (keys whose sides order differently: here texts of another collation on each side).
//
// Row numbers: the side that has the row gives its 0-based position in key order; the side
// without it gives its next row not yet reported, and once that side is used up, its row count
// (merge) or its last position (hash; -1 for a side without rows). The hash method reports the
// target rows no source row took at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "compare/engine/data_compare.h"
#include "tests/compare/compare_fixture.h"

namespace dv {
namespace {

using test::CompareDatabases;
using test::CompareSettings;
using test::ResultRow;

enum class Method { kMerge, kHash };

const char* MethodName(Method method) {
  return method == Method::kMerge ? "Merge" : "Hash";
}

// In an expected row: the side is used up (its row count with the merge method, its last
// position with the hash method).
constexpr std::int64_t kEnd = std::numeric_limits<std::int64_t>::min();

ResultRow I(std::int64_t s, std::int64_t t) {
  return {cmptIdentical, s, t};
}
ResultRow D(std::int64_t s, std::int64_t t) {
  return {cmptDifferent, s, t};
}
ResultRow M(std::int64_t s, std::int64_t t) {
  return {cmptMissing, s, t};
}
ResultRow A(std::int64_t s, std::int64_t t) {
  return {cmptAdditional, s, t};
}

std::int64_t UsedUp(std::int64_t count, Method method) {
  return method == Method::kMerge ? count : count - 1;
}

std::vector<ResultRow> Resolve(std::vector<ResultRow> rows, std::int64_t source_count,
                               std::int64_t target_count, Method method) {
  for (ResultRow& row : rows) {
    if (row.source == kEnd) row.source = UsedUp(source_count, method);
    if (row.target == kEnd) row.target = UsedUp(target_count, method);
  }
  return rows;
}

// The rules every result list obeys, whatever the data: each row of a side is reported exactly
// once, in key order (so row numbers grow strictly per side), and a result without a row of a
// side names that side's next row not yet reported, or the used-up number. The hash method
// matches target rows wherever they stand: there each target row is reported once, the
// missing ones last.
void ExpectConsistentNumbering(const std::vector<ResultRow>& rows, std::int64_t source_count,
                               std::int64_t target_count, Method method) {
  if (method == Method::kHash) {
    std::vector<int> seen(static_cast<std::size_t>(target_count), 0);
    std::int64_t next_source = 0;
    bool missing_seen = false;
    for (const ResultRow& row : rows) {
      SCOPED_TRACE(testing::PrintToString(row));
      if (row.kind == cmptMissing) {
        missing_seen = true;
        EXPECT_EQ(row.source, source_count - 1);
      } else {
        EXPECT_FALSE(missing_seen) << "a source row after the missing ones";
        EXPECT_EQ(row.source, next_source++);
      }
      if (row.kind != cmptAdditional) {
        ASSERT_GE(row.target, 0);
        ASSERT_LT(row.target, target_count);
        ++seen[static_cast<std::size_t>(row.target)];
      }
    }
    EXPECT_EQ(next_source, source_count);
    for (std::size_t t = 0; t < seen.size(); ++t) EXPECT_EQ(seen[t], 1) << "target row " << t;
    return;
  }
  std::int64_t next_source = 0;
  std::int64_t next_target = 0;
  for (std::size_t p = 0; p < rows.size(); ++p) {
    const ResultRow& row = rows[p];
    SCOPED_TRACE("result " + std::to_string(p) + " " + testing::PrintToString(row));
    ASSERT_NE(row.kind, cmptNone);
    if (row.kind != cmptMissing) {
      ASSERT_EQ(row.source, next_source) << "source rows out of order or repeated";
      ++next_source;
    } else {
      ASSERT_EQ(row.source,
                next_source < source_count ? next_source : UsedUp(source_count, method));
    }
    if (row.kind != cmptAdditional) {
      ASSERT_EQ(row.target, next_target) << "target rows out of order or repeated";
      ++next_target;
    } else {
      ASSERT_EQ(row.target,
                next_target < target_count ? next_target : UsedUp(target_count, method));
    }
  }
  EXPECT_EQ(next_source, source_count) << "source rows not reported";
  EXPECT_EQ(next_target, target_count) << "target rows not reported";
}

std::int64_t Count(const std::vector<ResultRow>& rows, TcmpType kind) {
  return std::count_if(rows.begin(), rows.end(),
                       [kind](const ResultRow& row) { return row.kind == kind; });
}

// ---- cases run with both methods ---------------------------------------------------------------

// "{K}" in a column list stands for the key column's type: INT with the merge method, VARCHAR(20)
// with the hash method, in another collation on each side (keys are single digits, so both
// orders agree).
struct RowCase {
  const char* name = "";
  std::string columns = {};
  std::string target_columns = {};  // empty: the same as columns
  std::vector<std::string> source_rows = {};
  std::vector<std::string> target_rows = {};
  bool ignore_case = false;
  bool compare_blobs = false;
  std::vector<ResultRow> expected = {};
  std::vector<ResultRow> hash_expected = {};  // when the hash method reports in another order
};

std::string WithKeyType(std::string columns, Method method, bool is_source) {
  const std::string type = method == Method::kMerge ? "INT"
                           : is_source              ? "VARCHAR(20) COLLATE utf8mb4_general_ci"
                                                    : "VARCHAR(20) COLLATE utf8mb4_bin";
  for (std::size_t at = columns.find("{K}"); at != std::string::npos; at = columns.find("{K}"))
    columns.replace(at, 3, type);
  return columns;
}

const std::vector<RowCase>& BothMethodCases() {
  static const std::vector<RowCase> cases = {
      {.name = "PartOfEachKind",
       .columns = "k {K}, v VARCHAR(10)",
       .source_rows = {"(1,'a')", "(2,'b')", "(3,'c')"},
       .target_rows = {"(1,'a')", "(3,'x')", "(4,'d')"},
       .expected = {I(0, 0), A(1, 1), D(2, 1), M(kEnd, 2)}},
      {.name = "EmptySource",
       .columns = "k {K}, v VARCHAR(10)",
       .target_rows = {"(1,'a')", "(2,'b')"},
       .expected = {M(kEnd, 0), M(kEnd, 1)}},
      {.name = "EmptyTarget",
       .columns = "k {K}, v VARCHAR(10)",
       .source_rows = {"(1,'a')", "(2,'b')"},
       .expected = {A(0, kEnd), A(1, kEnd)}},
      {.name = "BothEmpty", .columns = "k {K}, v VARCHAR(10)", .expected = {}},
      {.name = "NoRowMatches",
       .columns = "k {K}, v VARCHAR(10)",
       .source_rows = {"(1,'a')", "(3,'c')"},
       .target_rows = {"(2,'b')", "(4,'d')"},
       .expected = {A(0, 0), M(1, 0), A(1, 1), M(kEnd, 1)},
       // The hash method reports a target row without a partner when a later row matches or
       // at the end.
       .hash_expected = {A(0, 0), A(1, 0), M(kEnd, 0), M(kEnd, 1)}},
      {.name = "LetterCaseDiffers",
       .columns = "k {K}, v VARCHAR(10)",
       .source_rows = {"(1,'abc')", "(2,'\xc3\xa9t\xc3\xa9')", "(3,'abc')"},
       .target_rows = {"(1,'ABC')", "(2,'\xc3\x89T\xc3\x89')", "(3,'abd')"},
       .expected = {D(0, 0), D(1, 1), D(2, 2)}},
      {.name = "IgnoreCase",
       .columns = "k {K}, v VARCHAR(10)",
       .source_rows = {"(1,'abc')", "(2,'\xc3\xa9t\xc3\xa9')", "(3,'abc')"},
       .target_rows = {"(1,'ABC')", "(2,'\xc3\x89T\xc3\x89')", "(3,'abd')"},
       .ignore_case = true,
       .expected = {I(0, 0), I(1, 1), D(2, 2)}},
      {.name = "CharAgainstVarcharWithBlank",
       .columns = "k {K}, v CHAR(5)",
       .target_columns = "k {K}, v VARCHAR(5)",
       .source_rows = {"(1,'ab')", "(2,'ab')"},
       .target_rows = {"(1,'ab ')", "(2,'ab')"},
       .expected = {D(0, 0), I(1, 1)}},
      {.name = "CharBlanksOnBothSides",
       .columns = "k {K}, v CHAR(5)",
       .source_rows = {"(1,'ab ')", "(2,'ab')"},
       .target_rows = {"(1,'ab')", "(2,'ab  ')"},
       .expected = {I(0, 0), I(1, 1)}},
      {.name = "NullIsNotTheEmptyText",
       .columns = "k {K}, v VARCHAR(5) NULL",
       .source_rows = {"(1,NULL)", "(2,'')", "(3,NULL)", "(4,'')"},
       .target_rows = {"(1,'')", "(2,NULL)", "(3,NULL)", "(4,'')"},
       .expected = {D(0, 0), D(1, 1), I(2, 2), I(3, 3)}},
      {.name = "ValuesSplitDifferently",
       .columns = "k {K}, a VARCHAR(5), b VARCHAR(5)",
       .source_rows = {"(1,'ab','c')", "(2,'a','bc')"},
       .target_rows = {"(1,'a','bc')", "(2,'a','bc')"},
       .expected = {D(0, 0), I(1, 1)}},
      {.name = "WeakHashCollision",
       .columns = "k {K}, v VARCHAR(5)",
       .source_rows = {"(1,'AN')", "(2,'AN')"},
       .target_rows = {"(1,'BA')", "(2,'AN')"},
       .expected = {D(0, 0), I(1, 1)}},
      {.name = "BlobsIgnoredWithoutCompareBlobs",
       .columns = "k {K}, b BLOB NULL, v VARCHAR(5)",
       .source_rows = {"(1,'abc','x')", "(2,'abc','x')", "(3,X'00','x')", "(4,NULL,'x')"},
       .target_rows = {"(1,'abcd','x')", "(2,'abc','y')", "(3,'','x')", "(4,'','x')"},
       .expected = {I(0, 0), D(1, 1), I(2, 2), I(3, 3)}},
      {.name = "BlobPrefixDiffersWithCompareBlobs",
       .columns = "k {K}, b BLOB NULL, v VARCHAR(5)",
       .source_rows = {"(1,'abc','x')", "(2,'abc','x')", "(3,X'00','x')", "(4,NULL,'x')",
                       "(5,X'00FF','x')"},
       .target_rows = {"(1,'abcd','x')", "(2,'abc','x')", "(3,'','x')", "(4,'','x')",
                       "(5,X'00FF','x')"},
       .compare_blobs = true,
       .expected = {D(0, 0), I(1, 1), D(2, 2), D(3, 3), I(4, 4)}},
      {.name = "BinaryBytes",
       .columns = "k {K}, b VARBINARY(8) NULL",
       .source_rows = {"(1,X'00FF')", "(2,X'00')", "(3,X'FF00')", "(4,X'0000')", "(5,X'80')"},
       .target_rows = {"(1,X'00FE')", "(2,X'')", "(3,X'FF00')", "(4,X'00')", "(5,X'80')"},
       .compare_blobs = true,
       .expected = {D(0, 0), D(1, 1), I(2, 2), D(3, 3), I(4, 4)}},
      {.name = "FloatDoubleDecimal",
       .columns = "k {K}, f FLOAT, d DOUBLE, m DECIMAL(10,2)",
       .target_columns = "k {K}, f FLOAT, d DOUBLE, m DECIMAL(10,3)",
       // 1: FLOAT values equal in their first six digits; 2: equal values, the scales differ;
       // 3: FLOAT again; 4: DECIMAL 0 against -0.000; 5: DECIMAL differs in the third place.
       .source_rows = {"(1,1.0000001,0.1,5.00)", "(2,0.5,1e300,5.00)", "(3,123456.7,-2.5,-0.10)",
                       "(4,0.1,0.30000000000000004,0)", "(5,0,0,5.01)"},
       .target_rows = {"(1,1.0000002,0.1,5.000)", "(2,0.5,1e300,5.000)", "(3,123456.8,-2.5,-0.100)",
                       "(4,0.1,0.30000000000000004,-0.000)", "(5,0,0,5.011)"},
       .expected = {D(0, 0), I(1, 1), D(2, 2), I(3, 3), D(4, 4)}},
      {.name = "TimesOfAnotherPrecision",
       .columns = "k {K}, d DATETIME(6), t TIME(3), s TIMESTAMP(6) NULL, m DATETIME(3)",
       .target_columns = "k {K}, d DATETIME, t TIME, s TIMESTAMP NULL, m DATETIME(6)",
       // 1 to 3: one instant or duration in each column (a zero date, a negative TIME, TIME
       // beyond 24 hours, a fraction on both sides); 4: a fraction the target's DATETIME does
       // not hold; 5: nor its TIME.
       .source_rows = {"(1,'2024-01-01 10:00:00','01:00:00','2024-01-01 10:00:00',"
                       "'2024-01-01 10:00:00.123')",
                       "(2,'0000-00-00 00:00:00','-01:00:00','2024-01-02 00:00:00',"
                       "'0000-00-00 00:00:00')",
                       "(3,'2024-01-03 00:00:00','838:59:59','2024-01-03 00:00:00',"
                       "'2024-01-03 00:00:00')",
                       "(4,'2024-01-04 10:00:00.4','04:00:00','2024-01-04 00:00:00',"
                       "'2024-01-04 00:00:00')",
                       "(5,'2024-01-05 00:00:00','10:00:00.4','2024-01-05 00:00:00',"
                       "'2024-01-05 00:00:00')"},
       .target_rows = {"(1,'2024-01-01 10:00:00','01:00:00','2024-01-01 10:00:00',"
                       "'2024-01-01 10:00:00.123')",
                       "(2,'0000-00-00 00:00:00','-01:00:00','2024-01-02 00:00:00',"
                       "'0000-00-00 00:00:00')",
                       "(3,'2024-01-03 00:00:00','838:59:59','2024-01-03 00:00:00',"
                       "'2024-01-03 00:00:00')",
                       "(4,'2024-01-04 10:00:00','04:00:00','2024-01-04 00:00:00',"
                       "'2024-01-04 00:00:00')",
                       "(5,'2024-01-05 00:00:00','10:00:00','2024-01-05 00:00:00',"
                       "'2024-01-05 00:00:00')"},
       .expected = {I(0, 0), I(1, 1), I(2, 2), D(3, 3), D(4, 4)}},
  };
  return cases;
}

void PrintTo(const RowCase& c, std::ostream* out) {
  *out << c.name;
}

class BothMethods : public ::testing::TestWithParam<std::tuple<RowCase, Method>> {};

TEST_P(BothMethods, ClassifiesRowsAndNumbersThem) {
  const auto& [c, method] = GetParam();
  CompareDatabases databases;
  databases.MakeTable(true, WithKeyType(c.columns, method, true), c.source_rows);
  databases.MakeTable(
      false, WithKeyType(c.target_columns.empty() ? c.columns : c.target_columns, method, false),
      c.target_rows);
  const CompareSettings settings{
      .keys = {"k"}, .ignore_case = c.ignore_case, .compare_blobs = c.compare_blobs};
  EXPECT_EQ(databases.Prepare(settings).UseHashCompare(), method == Method::kHash);

  const std::vector<ResultRow> rows = databases.Compare(settings);
  const auto source_count = static_cast<std::int64_t>(c.source_rows.size());
  const auto target_count = static_cast<std::int64_t>(c.target_rows.size());
  EXPECT_EQ(databases.Pair().SourceRecordCount, source_count);
  EXPECT_EQ(databases.Pair().TargetRecordCount, target_count);
  const std::vector<ResultRow>& expected =
      method == Method::kHash && !c.hash_expected.empty() ? c.hash_expected : c.expected;
  EXPECT_EQ(rows, Resolve(expected, source_count, target_count, method));
  ExpectConsistentNumbering(rows, source_count, target_count, method);
}

INSTANTIATE_TEST_SUITE_P(Cases, BothMethods,
                         ::testing::Combine(::testing::ValuesIn(BothMethodCases()),
                                            ::testing::Values(Method::kMerge, Method::kHash)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  MethodName(std::get<1>(info.param));
                         });

// ---- cases of one method ---------------------------------------------------------------------

struct KeyCase {
  const char* name;
  Method method;
  std::string columns;
  std::vector<std::string> keys;
  std::vector<std::string> source_rows;
  std::vector<std::string> target_rows;
  std::vector<ResultRow> expected;
  std::string target_columns = {};  // empty: the same as columns
};

void PrintTo(const KeyCase& c, std::ostream* out) {
  *out << c.name;
}

class KeyValues : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyValues, MatchEveryRowWithItsPartner) {
  const KeyCase& c = GetParam();
  CompareDatabases databases;
  databases.MakeTable(true, c.columns, c.source_rows);
  databases.MakeTable(false, c.target_columns.empty() ? c.columns : c.target_columns,
                      c.target_rows);
  const CompareSettings settings{.keys = c.keys};
  EXPECT_EQ(databases.Prepare(settings).UseHashCompare(), c.method == Method::kHash);

  const std::vector<ResultRow> rows = databases.Compare(settings);
  const auto source_count = static_cast<std::int64_t>(c.source_rows.size());
  const auto target_count = static_cast<std::int64_t>(c.target_rows.size());
  EXPECT_EQ(rows, Resolve(c.expected, source_count, target_count, c.method));
  ExpectConsistentNumbering(rows, source_count, target_count, c.method);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyValues,
    ::testing::Values(
        // ---- merge: the key's numeric order, exactly ----
        KeyCase{"UnsignedBigintAbove2To63",
                Method::kMerge,
                "k BIGINT UNSIGNED, v VARCHAR(5)",
                {"k"},
                {"(5,'a')", "(9223372036854775807,'b')", "(9223372036854775808,'c')",
                 "(18446744073709551614,'d')"},
                {"(5,'a')", "(9223372036854775808,'c')", "(18446744073709551614,'x')",
                 "(18446744073709551615,'e')"},
                {I(0, 0), A(1, 1), I(2, 1), D(3, 2), M(kEnd, 3)}},
        KeyCase{"NegativeKeys",
                Method::kMerge,
                "k INT, v VARCHAR(5)",
                {"k"},
                {"(-100,'a')", "(-20,'b')", "(-3,'c')", "(-1,'d')", "(0,'e')", "(10,'f')"},
                {"(-100,'a')", "(-3,'x')", "(-2,'y')", "(0,'e')", "(2,'g')", "(10,'f')"},
                {I(0, 0), A(1, 1), D(2, 1), M(3, 2), A(3, 3), I(4, 3), M(5, 4), I(5, 5)}},
        KeyCase{"DecimalTenthPlace",
                Method::kMerge,
                "k DECIMAL(30,10), v VARCHAR(5)",
                {"k"},
                {"(12345678901234567890.0000000001,'a')", "(12345678901234567890.0000000002,'b')",
                 "(12345678901234567890.0000000004,'c')"},
                {"(12345678901234567890.0000000001,'a')", "(12345678901234567890.0000000003,'d')",
                 "(12345678901234567890.0000000004,'c')"},
                {I(0, 0), A(1, 1), M(2, 1), I(2, 2)}},
        KeyCase{"NullKeyOnBothSides",
                Method::kMerge,
                "k INT NULL UNIQUE, v VARCHAR(5)",
                {"k"},
                {"(NULL,'n')", "(1,'a')", "(2,'b')"},
                {"(NULL,'n')", "(2,'b')", "(3,'c')"},
                {I(0, 0), A(1, 1), I(2, 1), M(kEnd, 2)}},
        KeyCase{"NullKeyDataDiffers",
                Method::kMerge,
                "k INT NULL UNIQUE, v VARCHAR(5)",
                {"k"},
                {"(NULL,'n')", "(-5,'a')"},
                {"(NULL,'m')", "(-5,'a')"},
                {D(0, 0), I(1, 1)}},
        KeyCase{"NullKeyOnlyInSource",
                Method::kMerge,
                "k INT NULL UNIQUE, v VARCHAR(5)",
                {"k"},
                {"(NULL,'n')", "(-5,'a')"},
                {"(-5,'a')"},
                {A(0, 0), I(1, 0)}},
        KeyCase{"NullKeyOnlyInTarget",
                Method::kMerge,
                "k INT NULL UNIQUE, v VARCHAR(5)",
                {"k"},
                {"(-5,'a')"},
                {"(NULL,'n')", "(-5,'a')"},
                {M(0, 0), I(0, 1)}},
        // ---- hash: keys made of texts, several columns, odd bytes ----
        // ---- merge: texts in the server's order, keys equal as the collation has them ----
        KeyCase{"TwoTextKeyColumns",
                Method::kMerge,
                "a VARCHAR(5), b VARCHAR(5), v VARCHAR(5)",
                {"a", "b"},
                {"('ab','c','x')", "('b','b','x')"},
                {"('a','bc','x')", "('b','b','x')"},
                {M(0, 0), A(0, 1), I(1, 1)}},
        // 'abc' = 'ABC', 'é' = 'E', 'x ' = 'x' for the server: one row each, written otherwise.
        KeyCase{"CaseAccentAndBlankVariantsAreOneKey",
                Method::kMerge,
                "k VARCHAR(10) COLLATE utf8mb4_general_ci, v INT",
                {"k"},
                {"('abc',1)", "('b',2)", "('\xc3\xa9',3)", "('x ',4)"},
                {"('ABC',1)", "('c',2)", "('E',3)", "('x',4)"},
                {D(0, 0), A(1, 1), M(2, 1), D(2, 2), D(3, 3)}},
        // A padding collation sorts 'abc\t' before 'abc' (the tab weighs less than a blank).
        KeyCase{"TabSortsBeforeTheEndOfAPaddedText",
                Method::kMerge,
                "k VARCHAR(10) COLLATE utf8mb4_general_ci, v INT",
                {"k"},
                {"('abc',1)", "('abc\t',2)", "('abd',3)"},
                {"('abc',1)", "('abc\t',5)", "('abd',3)"},
                {D(0, 0), I(1, 1), I(2, 2)}},
        KeyCase{"NoPadCollationTellsBlanksApart",
                Method::kMerge,
                "k VARCHAR(10) COLLATE utf8mb4_nopad_bin, v INT",
                {"k"},
                {"('a',1)", "('a ',2)"},
                {"('a ',2)", "('a  ',3)"},
                {A(0, 0), I(1, 0), M(kEnd, 1)}},
        KeyCase{"DuplicateTextKeys",
                Method::kMerge,
                "k VARCHAR(5), v VARCHAR(5)",
                {"k"},
                {"('a','x')", "('a','x')", "('b','y')", "('b','y')", "('c','z')"},
                {"('a','x')", "('b','y')", "('c','w')"},
                {I(0, 0), A(1, 1), I(2, 1), A(3, 2), D(4, 2)}},
        // A date-time key of either precision pairs its rows, matched by hashes as the target's
        // column holds the source's keys: '00:00:00.5' is the target's '00:00:00' there.
        KeyCase{
            "DateTimeKeyOfAnotherPrecision",
            Method::kHash,
            "k DATETIME(6), v INT",
            {"k"},
            {"('2024-01-01 10:00:00',1)", "('2024-01-02 00:00:00.5',2)",
             "('2024-01-03 00:00:00',3)"},
            {"('2024-01-01 10:00:00',1)", "('2024-01-02 00:00:00',2)", "('2024-01-03 00:00:00',4)"},
            {I(0, 0), I(1, 1), D(2, 2)},
            "k DATETIME, v INT"},
        KeyCase{"EnumKeyInMemberOrder",
                Method::kMerge,
                "e ENUM('z','a') NOT NULL, v INT",
                {"e"},
                {"('z',1)", "('a',2)"},
                {"('a',2)"},
                {A(0, 0), I(1, 0)}},
        // ---- hash: the sides order differently (another collation on each) ----
        KeyCase{"TwoKeyColumnsSplitDifferently",
                Method::kHash,
                "a VARCHAR(5), b VARCHAR(5), v VARCHAR(5)",
                {"a", "b"},
                {"('ab','c','x')", "('b','b','x')"},
                {"('a','bc','x')", "('b','b','x')"},
                {A(0, 0), I(1, 1), M(kEnd, 0)},
                "a VARCHAR(5) COLLATE utf8mb4_bin, b VARCHAR(5) COLLATE utf8mb4_bin, v VARCHAR(5)"},
        KeyCase{"NullKeyIsNotTheEmptyText",
                Method::kHash,
                "k INT, c VARCHAR(5) NULL, v INT",
                {"k", "c"},
                {"(1,NULL,0)", "(2,'',0)"},
                {"(1,'',0)", "(2,NULL,0)"},
                {A(0, 0), A(1, 0), M(kEnd, 0), M(kEnd, 1)},
                "k INT, c VARCHAR(5) COLLATE utf8mb4_bin NULL, v INT"},
        KeyCase{"WeakHashCollisionInKey",
                Method::kHash,
                "k VARCHAR(5), v VARCHAR(5)",
                {"k"},
                {"('AN','x')"},
                {"('BA','x')"},
                {A(0, 0), M(kEnd, 0)},
                "k VARCHAR(5) COLLATE utf8mb4_bin, v VARCHAR(5)"},
        // Matched as the target's collation has it: 'abc' and 'ABC' are one key there.
        KeyCase{"TargetCollationMatchesKeys",
                Method::kHash,
                "k VARCHAR(5) COLLATE utf8mb4_bin, v INT",
                {"k"},
                {"('Zeta',1)", "('abc',2)", "('b',3)"},
                {"('ABC',2)", "('c',3)", "('zeta',1)"},
                {D(0, 2), D(1, 0), A(2, 1), M(kEnd, 1)},
                "k VARCHAR(5) COLLATE utf8mb4_general_ci, v INT"},
        // Four-byte characters (in binary order U+1D11E sorts before U+1F600).
        KeyCase{"FourByteCharacters",
                Method::kHash,
                "k VARCHAR(10) COLLATE utf8mb4_bin, v VARCHAR(10)",
                {"k"},
                {"('\xf0\x9d\x84\x9e"
                 "a','z')",
                 "('\xf0\x9f\x98\x80','x\xf0\x9f\x98\x80')", "('\xf0\x9f\x98\x81','y')"},
                {"('\xf0\x9d\x84\x9e"
                 "b','z')",
                 "('\xf0\x9f\x98\x80','x\xf0\x9f\x98\x80')",
                 "('\xf0\x9f\x98\x81','y\xf0\x9f\x98\x82')"},
                {A(0, 0), I(1, 1), D(2, 2), M(kEnd, 0)},
                "k VARCHAR(10) COLLATE utf8mb4_unicode_520_ci, v VARCHAR(10)"},
        // A zero byte inside a key: the bytes after it count.
        KeyCase{"ZeroByteInKey",
                Method::kHash,
                "k VARCHAR(10) COLLATE utf8mb4_bin, v VARCHAR(10)",
                {"k"},
                {"('a\\0b','x')", "('b','y')"},
                {"('a\\0c','x')", "('b','y')"},
                {A(0, 0), I(1, 1), M(kEnd, 0)},
                "k VARCHAR(10) COLLATE utf8mb4_general_ci, v VARCHAR(10)"},
        // Duplicated key values in the source: a row whose key was matched already has no
        // partner left; no target row is reported twice.
        KeyCase{"DuplicateSourceKeys",
                Method::kHash,
                "k VARCHAR(5), v VARCHAR(5)",
                {"k"},
                {"('a','x')", "('a','x')", "('b','y')", "('b','y')", "('c','z')"},
                {"('a','x')", "('b','y')", "('c','w')"},
                {I(0, 0), A(1, 1), I(2, 1), A(3, 2), D(4, 2)},
                "k VARCHAR(5) COLLATE utf8mb4_bin, v VARCHAR(5)"},
        // DATETIME against TIMESTAMP, matched by the value the target's column holds.
        KeyCase{"DateTimeKeyAgainstTimeStampOfAnotherPrecision",
                Method::kHash,
                "k DATETIME(6), v INT",
                {"k"},
                {"('2024-01-01 10:00:00',1)", "('2024-01-02 00:00:00.5',2)"},
                {"('2024-01-01 10:00:00',1)", "('2024-01-02 00:00:00',2)"},
                {I(0, 0), I(1, 1)},
                "k TIMESTAMP NULL, v INT"},
        KeyCase{"DuplicateSourceKeyAfterTheLastTargetRow",
                Method::kHash,
                "k VARCHAR(5), v VARCHAR(5)",
                {"k"},
                {"('a','x')", "('b','y')", "('b','y')"},
                {"('a','x')", "('b','y')"},
                {I(0, 0), I(1, 1), A(2, kEnd)},
                "k VARCHAR(5) COLLATE utf8mb4_bin, v VARCHAR(5)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- generated tables ------------------------------------------------------------------------

// A row of a generated table: its key text and value.
struct KeyedRow {
  std::string key;
  std::string value;
};

// Checks each result against the rows of both sides in key order (unique keys): identical and
// different name rows of equal keys (identical exactly when the values are equal), additional
// a source key that the target lacks, missing a target key that the source lacks.
void ExpectRowsMatch(const std::vector<ResultRow>& rows, const std::vector<KeyedRow>& source,
                     const std::vector<KeyedRow>& target) {
  std::set<std::string> source_keys;
  std::set<std::string> target_keys;
  for (const KeyedRow& row : source) source_keys.insert(row.key);
  for (const KeyedRow& row : target) target_keys.insert(row.key);
  for (const ResultRow& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row));
    if (row.kind == cmptIdentical || row.kind == cmptDifferent) {
      ASSERT_GE(row.source, 0);
      ASSERT_LT(row.source, static_cast<std::int64_t>(source.size()));
      ASSERT_GE(row.target, 0);
      ASSERT_LT(row.target, static_cast<std::int64_t>(target.size()));
      const KeyedRow& s = source[static_cast<std::size_t>(row.source)];
      const KeyedRow& t = target[static_cast<std::size_t>(row.target)];
      EXPECT_EQ(s.key, t.key);
      EXPECT_EQ(row.kind == cmptIdentical, s.value == t.value) << s.key;
    } else if (row.kind == cmptAdditional) {
      ASSERT_GE(row.source, 0);
      ASSERT_LT(row.source, static_cast<std::int64_t>(source.size()));
      EXPECT_EQ(target_keys.count(source[static_cast<std::size_t>(row.source)].key), 0u);
    } else if (row.kind == cmptMissing) {
      ASSERT_GE(row.target, 0);
      ASSERT_LT(row.target, static_cast<std::int64_t>(target.size()));
      EXPECT_EQ(source_keys.count(target[static_cast<std::size_t>(row.target)].key), 0u);
    } else {
      ADD_FAILURE() << "no kind";
    }
  }
}

std::vector<std::string> Tuples(const std::vector<KeyedRow>& rows, bool quote_key) {
  std::vector<std::string> tuples;
  tuples.reserve(rows.size());
  for (const KeyedRow& row : rows) {
    const std::string key = quote_key ? "'" + row.key + "'" : row.key;
    tuples.push_back("(" + key + ",'" + row.value + "')");
  }
  return tuples;
}

std::string Padded(int number, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*d", width, number);
  return text;
}

// 5000 rows a side, read with the engine's default RecordsPerFetch of 1000: every tenth key
// only in the source, every tenth only in the target, two in ten with another value.
class LargeTable : public ::testing::TestWithParam<Method> {};

TEST_P(LargeTable, CountsEachKindAndNumbersRowsInOrder) {
  const Method method = GetParam();
  std::vector<KeyedRow> source;
  std::vector<KeyedRow> target;
  std::map<TcmpType, std::int64_t> expected;
  // Keys in the same order as numbers and as texts.
  for (int n = 0; n < 5556; ++n) {
    const std::string key =
        method == Method::kMerge ? std::to_string(100000 + n) : "k" + Padded(n, 6);
    const std::string value = "v" + std::to_string(n);
    switch (n % 10) {
      case 0:
        source.push_back({key, value});
        ++expected[cmptAdditional];
        break;
      case 1:
        target.push_back({key, value});
        ++expected[cmptMissing];
        break;
      case 2:
      case 3:
        source.push_back({key, value});
        target.push_back({key, value + "x"});
        ++expected[cmptDifferent];
        break;
      default:
        source.push_back({key, value});
        target.push_back({key, value});
        ++expected[cmptIdentical];
    }
  }
  ASSERT_EQ(source.size(), 5000u);
  ASSERT_EQ(target.size(), 5000u);

  CompareDatabases databases;
  const bool quote = method == Method::kHash;
  databases.MakeTable(true, "k " + WithKeyType("{K}", method, true) + " PRIMARY KEY, v VARCHAR(10)",
                      Tuples(source, quote));
  databases.MakeTable(false,
                      "k " + WithKeyType("{K}", method, false) + " PRIMARY KEY, v VARCHAR(10)",
                      Tuples(target, quote));
  const CompareSettings settings{.keys = {"k"}, .threads = 2};
  EXPECT_EQ(databases.Prepare(settings).UseHashCompare(), method == Method::kHash);
  ASSERT_EQ(databases.Engine().RecordsPerFetch, 1000);

  const std::vector<ResultRow> rows = databases.Compare(settings);
  const TCompareResultList& results = databases.Pair().Results();
  for (const TcmpType kind : {cmptIdentical, cmptDifferent, cmptMissing, cmptAdditional})
    EXPECT_EQ(results.CountKind(kind), expected[kind]) << test::KindName(kind);
  ExpectConsistentNumbering(rows, 5000, 5000, method);
  ExpectRowsMatch(rows, source, target);
}

INSTANTIATE_TEST_SUITE_P(Methods, LargeTable, ::testing::Values(Method::kMerge, Method::kHash),
                         [](const auto& info) { return std::string(MethodName(info.param)); });

// A few hundred source rows without a partner between the matched ones, and target rows without
// a partner between them too (hash method).
TEST(HashClassification, ManyInterleavedAdditionalRows) {
  std::vector<KeyedRow> source;
  std::vector<KeyedRow> target;
  for (int n = 0; n < 600; ++n) {
    const std::string key = "r" + Padded(n, 4);
    source.push_back({key, "v"});
    if (n % 3 == 0) target.push_back({key, n % 9 == 0 ? "w" : "v"});
    // Sorts after this key and before the next one.
    if (n % 40 == 0) target.push_back({key + "m", "v"});
  }
  CompareDatabases databases;
  databases.MakeTable(true, "k VARCHAR(10) COLLATE utf8mb4_bin, v VARCHAR(5)",
                      Tuples(source, true));
  databases.MakeTable(false, "k VARCHAR(10) COLLATE utf8mb4_general_ci, v VARCHAR(5)",
                      Tuples(target, true));
  const CompareSettings settings{.keys = {"k"}};
  EXPECT_TRUE(databases.Prepare(settings).UseHashCompare());

  const std::vector<ResultRow> rows = databases.Compare(settings);
  EXPECT_EQ(Count(rows, cmptAdditional), 400);
  EXPECT_EQ(Count(rows, cmptIdentical), 133);
  EXPECT_EQ(Count(rows, cmptDifferent), 67);
  EXPECT_EQ(Count(rows, cmptMissing), 15);
  ExpectConsistentNumbering(rows, static_cast<std::int64_t>(source.size()),
                            static_cast<std::int64_t>(target.size()), Method::kHash);
  ExpectRowsMatch(rows, source, target);
}

// Duplicated key values on the target side: every row of each side is still reported exactly
// once.
TEST(HashClassification, DuplicateTargetKeysReportEachTargetRowOnce) {
  CompareDatabases databases;
  databases.MakeTable(true, "k VARCHAR(5), v VARCHAR(5)", {"('a','x')", "('b','y')"});
  databases.MakeTable(false, "k VARCHAR(5) COLLATE utf8mb4_bin, v VARCHAR(5)",
                      {"('a','x')", "('a','x')", "('b','y')"});
  const std::vector<ResultRow> rows = databases.Compare({.keys = {"k"}});
  EXPECT_EQ(Count(rows, cmptIdentical), 2);
  EXPECT_EQ(Count(rows, cmptMissing), 1);
  EXPECT_EQ(Count(rows, cmptAdditional), 0);
  ExpectConsistentNumbering(rows, 2, 3, Method::kHash);
}

// Duplicated source keys whose rows differ: whichever of them the server sends first is the
// partner of the target row, the other one is additional.
TEST(HashClassification, DuplicateSourceKeysWithDifferentValues) {
  CompareDatabases databases;
  databases.MakeTable(true, "k VARCHAR(5), v VARCHAR(5)", {"('a','x')", "('a','q')"});
  databases.MakeTable(false, "k VARCHAR(5) COLLATE utf8mb4_bin, v VARCHAR(5)", {"('a','x')"});
  const std::vector<ResultRow> rows = databases.Compare({.keys = {"k"}});
  EXPECT_EQ(Count(rows, cmptIdentical) + Count(rows, cmptDifferent), 1);
  EXPECT_EQ(Count(rows, cmptAdditional), 1);
  EXPECT_EQ(Count(rows, cmptMissing), 0);
  ExpectConsistentNumbering(rows, 2, 1, Method::kHash);
}

// A second comparison of the same pair starts its results from empty.
TEST(RowClassification, SecondRunRebuildsTheResults) {
  CompareDatabases databases;
  databases.MakeTables("k INT, v VARCHAR(10)", {"(1,'abc')", "(2,'b')"}, {"(1,'ABC')", "(3,'c')"});
  const std::vector<ResultRow> first = databases.Compare({.keys = {"k"}});
  EXPECT_EQ(first, (std::vector<ResultRow>{D(0, 0), A(1, 1), M(2, 1)}));
  const std::vector<ResultRow> second = databases.Compare({.keys = {"k"}, .ignore_case = true});
  EXPECT_EQ(second, (std::vector<ResultRow>{I(0, 0), A(1, 1), M(2, 1)}));
}

}  // namespace
}  // namespace dv
