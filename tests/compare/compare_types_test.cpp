// The MySQL engine made on two databases that are not connected: its settings as constructed.
#include <gtest/gtest.h>

#include <filesystem>

#include "compare/data_compare.h"
#include "metadata/my_database.h"

namespace dv {
namespace {

TEST(MyDataCompareTest, ConstructedEngineHoldsItsDefaults) {
  TMyDatabase source;
  TMyDatabase target;
  TMyDataCompare engine(nullptr, &source, &target);

  EXPECT_EQ(engine.SourceDB, &source);
  EXPECT_EQ(engine.TargetDB, &target);
  EXPECT_EQ(engine.ThreadsCount, 2);
  EXPECT_EQ(engine.RecordsPerFetch, 1000);
  EXPECT_FALSE(engine.IgnoreCase);
  EXPECT_FALSE(engine.CompareBlobs);
  EXPECT_FALSE(engine.LockTables);
  EXPECT_EQ(engine.Script(), nullptr);
  EXPECT_EQ(engine.TableList().Count(), 0);
  EXPECT_TRUE(engine.IsUnicodeScript());

  const std::filesystem::path folder(engine.TempFolder);
  EXPECT_EQ(folder.parent_path().filename(), "ORV_Delvora");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(MyDataCompareTest, MySqlEngineAlwaysWritesAScript) {
  TMyDatabase source;
  TMyDatabase target;
  TMyDataCompare engine(nullptr, &source, &target);

  TSyncOptions& options = engine.SyncOptions();
  EXPECT_NE(dynamic_cast<TMySyncOptions*>(&options), nullptr);
  EXPECT_TRUE(options.CreateScript());
  options.SetCreateScript(false);
  EXPECT_TRUE(options.CreateScript());

  // Copying options that say "execute at once" leaves it on as well.
  TSyncOptions direct;
  direct.SetCreateScript(false);
  direct.CommitAfter = 7;
  engine.SetSyncOptions(direct);
  EXPECT_TRUE(engine.SyncOptions().CreateScript());
  EXPECT_EQ(engine.SyncOptions().CommitAfter, 7);
}

}  // namespace
}  // namespace dv
