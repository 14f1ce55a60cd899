// What a comparison keeps per row in temporary files: the key spool (keys by row number, its
// index compact while every row from the first is kept, exact once rows are left out) and the
// hash spill (each row's hashes, read back in any order across the blocks it reads at a time).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/core/key_spool.h"
#include "compare/core/row_hash_spill.h"
#include "platform/exceptions.h"

namespace dv {
namespace {

std::string TempName(const char* prefix) {
  static int n = 0;
  return ::testing::TempDir() + prefix + std::to_string(::getpid()) + "_" + std::to_string(++n);
}

std::string KeyOf(std::int64_t row) {
  return "key-" + std::to_string(row) + std::string(static_cast<std::size_t>(row % 3), '#');
}

// Rows appended in the orders a comparison appends them: every row, every row and then rows
// left out, rows left out from the start, and a row appended twice (kept once).
TEST(KeySpool, KeepsEveryRowsKeyByNumberWhetherRowsAreLeftOutOrNot) {
  const struct {
    const char* name;
    std::vector<std::int64_t> appended;
    std::vector<std::int64_t> kept;
  } cases[] = {
      {"EveryRow", {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
      {"EveryRowThenGaps", {0, 1, 2, 7, 9}, {0, 1, 2, 7, 9}},
      {"GapsFromTheStart", {3, 4, 10}, {3, 4, 10}},
      {"RepeatedAndBackwardRowsKeptOnce", {0, 1, 1, 0, 5, 5, 2}, {0, 1, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TKeySpool spool(TempName("dv_keys_test_"));
    for (const std::int64_t row : c.appended) spool.Append(row, KeyOf(row));
    EXPECT_EQ(spool.Count(), static_cast<std::int64_t>(c.kept.size()));
    for (std::int64_t row = -1; row <= 11; ++row) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), row) != c.kept.end();
      EXPECT_EQ(spool.Contains(row), kept) << row;
      if (kept) {
        EXPECT_EQ(spool.Read(row), KeyOf(row)) << row;
      } else {
        EXPECT_THROW(spool.Read(row), EListError) << row;
      }
    }
  }
}

TEST(RowHashSpill, ReadsEveryRowsHashesBackInAnyOrder) {
  TRowHashSpill spill(TempName("dv_hashes_test_"));
  const auto record_of = [](std::int64_t row) {
    THashRecord record;
    record.DataHash = {static_cast<std::uint64_t>(row) * 0x9E3779B97F4A7C15ULL, ~static_cast<std::uint64_t>(row)};
    record.ExactKeyHash = static_cast<std::uint64_t>(row) << 17 | 5;
    return record;
  };
  constexpr std::int64_t kRows = 10000;  // more than two blocks of reading
  for (std::int64_t row = 0; row < kRows / 2; ++row) spill.Append(record_of(row));
  // A read in the middle of the writing, then rows appended into the block it read.
  EXPECT_EQ(spill.Read(kRows / 2 - 1).ExactKeyHash, record_of(kRows / 2 - 1).ExactKeyHash);
  for (std::int64_t row = kRows / 2; row < kRows; ++row) spill.Append(record_of(row));
  EXPECT_EQ(spill.Count(), kRows);
  const auto check = [&](std::int64_t row) {
    const THashRecord read = spill.Read(row);
    EXPECT_EQ(read.DataHash, record_of(row).DataHash) << row;
    EXPECT_EQ(read.ExactKeyHash, record_of(row).ExactKeyHash) << row;
  };
  for (std::int64_t row = kRows - 1; row >= 0; row -= 7) check(row);
  for (std::int64_t row = 0; row < kRows; row += 13) check(row);
  check(kRows / 2);
  EXPECT_THROW(spill.Read(kRows), EListError);
  EXPECT_THROW(spill.Read(-1), EListError);
}

}  // namespace
}  // namespace dv
