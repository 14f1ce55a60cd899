// The new-table variant of script creation on the private server: every result of a pair puts
// the row the destination would hold into a new table named after the destination table, read
// in batches of RecordsPerFetch rows; the destination table itself is left as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/engine/data_compare.h"
#include "tests/compare/sync_fixture.h"

namespace dv {
namespace {

using test::SyncDatabases;

// The numbers 0 .. count - 1 as rows of one column n (count at most 10000).
std::string Numbers(int count) {
  const std::string digits =
      "(SELECT 0 d UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 "
      "UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL "
      "SELECT 9)";
  return "SELECT a.d + 10 * b.d + 100 * c.d + 1000 * e.d AS n FROM " + digits + " a, " + digits +
         " b, " + digits + " c, " + digits + " e WHERE a.d + 10 * b.d + 100 * c.d + 1000 * e.d < " +
         std::to_string(count);
}

// 2,500 identical rows with the default 1000 rows per batch: every row is copied exactly once
// (no batch boundary repeats or skips one), a COMMIT after every CommitAfter rows and one after
// the last, and the destination keeps its table as it was beside the new one.
TEST(NewTableSync, TwoThousandFiveHundredIdenticalRowsAreEachCopiedOnce) {
  SyncDatabases db;
  db.ExecBoth(
      "CREATE TABLE `t` (`id` INT NOT NULL PRIMARY KEY, `v` VARCHAR(20) NOT NULL, "
      "`w` INT NULL, UNIQUE KEY `uv` (`v`))");
  db.ExecBoth("INSERT INTO `t` SELECT n, CONCAT('row ', n), IF(n % 7 = 0, NULL, n * 3) FROM (" +
              Numbers(2500) + ") numbers");
  const auto counts = db.Compare();
  ASSERT_EQ(counts.at("t"), (test::KindCounts{2500, 0, 0, 0}));

  TMyDataCompare& engine = db.Engine();
  ASSERT_EQ(engine.RecordsPerFetch, 1000);
  TSyncOptions& options = engine.SyncOptions();
  options.ToNewTable = true;
  options.TablePostfix = "_copy";
  options.STypes = CmpTypeBit(cmptDifferent) | CmpTypeBit(cmptMissing) | CmpTypeBit(cmptAdditional);
  options.CommitAfter = 1000;
  std::vector<std::int64_t> creating;
  engine.OnScriptCreating = [&](TObject*, std::int64_t rec_no, std::int64_t record_count,
                                TCompareTable*, bool&) {
    EXPECT_EQ(record_count, 2500);
    creating.push_back(rec_no);
  };
  engine.CreateScript();
  engine.OnScriptCreating = nullptr;
  ASSERT_EQ(creating.size(), 2500u);
  EXPECT_EQ(creating.front(), 1);
  EXPECT_EQ(creating.back(), 2500);

  const std::vector<std::string> statements = db.Statements();
  std::vector<std::string> expected_kinds = {"#", "CREATE"};
  for (int i = 1; i <= 2500; ++i) {
    expected_kinds.push_back("INSERT");
    if (i % 1000 == 0) expected_kinds.push_back("COMMIT");
  }
  expected_kinds.push_back("COMMIT");
  EXPECT_EQ(test::StatementKinds(statements), expected_kinds);
  ASSERT_FALSE(statements.empty());
  EXPECT_EQ(statements.front(), "# Synchronize for \"t\" to \"t_copy\"");
  EXPECT_EQ(db.ScriptText().substr(db.ScriptText().size() - 9), "\r\nCOMMIT;");

  const std::vector<std::string> target_before = db.Dump(false, "t");
  const std::vector<std::string> errors = db.ExecuteScript();
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
  // The new table holds each row once; the destination's own table is as it was.
  EXPECT_EQ(db.Session().Column("SELECT CONCAT(COUNT(*), '/', COUNT(DISTINCT id)) FROM " +
                                db.Qualified(false, "t_copy")),
            std::vector<std::string>{"2500/2500"});
  EXPECT_EQ(db.Dump(false, "t_copy", "t"), db.Dump(true, "t"));
  EXPECT_EQ(db.Dump(false, "t"), target_before);
  EXPECT_EQ(db.ColumnNames(true, "t_copy", true), std::vector<std::string>{})
      << "the new table is made in the destination only";
}

}  // namespace
}  // namespace dv
