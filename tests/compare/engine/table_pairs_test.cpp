// Results of the comparison engine's table pairs: result paging and the number of rows a
// synchronization writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compare/engine/data_compare.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {


// ---- Results: paging and synchronized rows (no server) -----------------------------------------

struct PageCase {
  bool include_identical;
  std::int64_t page_no;
  std::int64_t page_size;
  std::int64_t expected;  // index of the page's first result; -1: no such page
};

TEST(CompareResultPaging, PagesCountOnlyTheResultsShown) {
  TCompareResultList results;
  // identical, different, identical, missing, additional
  for (TcmpType kind : {cmptIdentical, cmptDifferent, cmptIdentical, cmptMissing, cmptAdditional})
    results.Add(0, 0, kind);
  const std::vector<PageCase> cases = {
      // Without identical results: different, missing, additional.
      {false, 0, 2, 1},
      {false, 1, 2, 4},
      {false, 2, 2, -1},
      {false, 0, 1, 1},
      {false, 1, 1, 3},
      {false, 2, 1, 4},
      {false, 3, 1, -1},
      {false, 0, 3, 1},
      {false, 1, 3, -1},
      // With them: every result.
      {true, 0, 2, 0},
      {true, 1, 2, 2},
      {true, 2, 2, 4},
      {true, 3, 2, -1},
      {true, 0, 5, 0},
      {true, 1, 5, -1},
      // Pages that cannot exist.
      {true, -1, 2, -1},
      {true, 0, 0, -1},
      {false, 1, -3, -1},
      {true, INT64_MAX, 2, -1},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.include_identical) + " page " + std::to_string(c.page_no) +
                 " of " + std::to_string(c.page_size));
    EXPECT_EQ(results.GetPageStartIndex(c.include_identical, c.page_no, c.page_size), c.expected);
    const std::optional<TCompareResult> start =
        results.GetPageStart(c.include_identical, c.page_no, c.page_size);
    ASSERT_EQ(start.has_value(), c.expected >= 0);
    if (start) {
      EXPECT_EQ(start->SourceRecNo, results.GetItem(c.expected).SourceRecNo);
      EXPECT_EQ(start->ResultType, results.GetItem(c.expected).ResultType);
    }
  }
}

TEST(CompareResultPaging, OnlyIdenticalResultsGiveNoPageWithoutThem) {
  TCompareResultList results;
  for (int i = 0; i < 4; ++i) results.Add(i, i, cmptIdentical);
  EXPECT_FALSE(results.GetPageStart(false, 0, 10).has_value());
  ASSERT_TRUE(results.GetPageStart(true, 0, 10).has_value());
  EXPECT_EQ(results.GetPageStart(true, 0, 10)->SourceRecNo, 0);
  // Four identical rows in a row are held as one run, handed out one by one.
  EXPECT_EQ(results.EntryCount(), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(results.GetItem(i).TargetRecNo, i);
}

struct SyncCountCase {
  const char* name;
  bool to_new_table;
  bool target_to_source;
  TcmpTypes types;
  std::int64_t expected;
};

// Statements run one by one only while a synchronization without a script runs: outside such a
// run there is no query to run one on, and the engine says so instead of running it anywhere.
TEST(CompareDirectExecution, AStatementOutsideADirectRunIsRefused) {
  TMyDatabase source;
  TMyDatabase target;
  TMyDataCompare engine(nullptr, &source, &target);
  for (const TStatamentType kind : {stInsert, stDelete, stCommit}) {
    try {
      engine.ExecuteStatement(u"DELETE FROM `t`", kind);
      ADD_FAILURE() << "a statement ran without a direct run";
    } catch (const Exception& error) {
      EXPECT_STREQ(error.what(), "TMyDataCompare.ExecuteStatement not assigned");
    }
  }
}

TEST(CompareResultSyncCount, CountsTheRowsTheSynchronizationWrites) {
  TMyDatabase source;
  TMyDatabase target;
  TMyDataCompare engine(nullptr, &source, &target);
  TCompareTable* pair = engine.TableList().AddPair(0, 0);
  // 1 identical, 2 different, 4 missing, 8 additional: each sum names its kinds.
  auto add = [&](TcmpType kind, int count) {
    for (int i = 0; i < count; ++i) pair->Results().Add(i, i, kind);
  };
  add(cmptIdentical, 1);
  add(cmptDifferent, 2);
  add(cmptMissing, 4);
  add(cmptAdditional, 8);

  const TcmpTypes d = CmpTypeBit(cmptDifferent);
  const TcmpTypes m = CmpTypeBit(cmptMissing);
  const TcmpTypes a = CmpTypeBit(cmptAdditional);
  const TcmpTypes i = CmpTypeBit(cmptIdentical);
  const std::vector<SyncCountCase> cases = {
      {"normal, nothing", false, false, 0, 0},
      {"normal, identical ones are never written", false, false, i, 0},
      {"normal, different", false, false, d, 2},
      {"normal, missing and additional", false, false, m | a, 12},
      {"normal, all", false, false, d | m | a, 14},
      {"normal, direction does not matter", false, true, d | m, 6},
      // The new table gets what the destination would hold afterwards.
      {"new table, empty set", true, false, 0, 7},
      {"new table, additional copied", true, false, a, 15},
      {"new table, missing deleted", true, false, m, 3},
      {"new table, both", true, false, a | m, 11},
      {"new table backwards, empty set", true, true, 0, 11},
      {"new table backwards, missing copied", true, true, m, 15},
      {"new table backwards, additional deleted", true, true, a, 3},
      {"new table backwards, both", true, true, a | m, 7},
      {"new table ignores the different flag", true, false, d, 7},
  };
  for (const SyncCountCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine.SyncOptions().ToNewTable = c.to_new_table;
    engine.SyncOptions().TargetToSource = c.target_to_source;
    engine.SyncOptions().STypes = c.types;
    EXPECT_EQ(pair->Results().SyncRecordCount(), c.expected);
  }

  TCompareResultList free_standing;
  free_standing.Add(0, 0, cmptDifferent);
  EXPECT_EQ(free_standing.SyncRecordCount(), -1);
}

}  // namespace
}  // namespace dv
