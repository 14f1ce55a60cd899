// Direct execution on the private server: an engine whose synchronization options do not write
// a script runs every statement at once on the destination database, counts it in the pair's
// ExecuteInfo and reports it (OnExecuteStatement, or OnExecuteError for a failure, after which
// only AbortOnError stops); in the normal and in the new-table variant.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compare/engine/data_compare.h"
#include "platform/text_conv.h"
#include "tests/compare/sync_fixture.h"

namespace dv {
namespace {

constexpr TcmpTypes kAllKinds =
    CmpTypeBit(cmptDifferent) | CmpTypeBit(cmptMissing) | CmpTypeBit(cmptAdditional);

// The MySQL engine with the database-independent options, whose CreateScript may be False.
class TDirectDataCompare : public TMyDataCompare {
 public:
  using TMyDataCompare::TMyDataCompare;
  TSyncOptionsClass GetSyncOptionsClass() const override {
    return [] { return std::make_unique<TSyncOptions>(); };
  }
};

// The fixture databases with that engine.
class DirectDatabases : public test::SyncDatabases {
 public:
  TMyDataCompare& PrepareDirect() {
    Configure(source_, source_name_);
    Configure(target_, target_name_);
    if (!source_.Connect() || !target_.Connect()) throw Exception("cannot connect");
    engine_ = std::make_unique<TDirectDataCompare>(nullptr, &source_, &target_);
    source_.MyTables().RefreshFull();
    target_.MyTables().RefreshFull();
    if (!engine_->AutoFillTables()) throw Exception("no table was paired");
    engine_->SyncOptions().SetCreateScript(false);
    engine_->SyncOptions().STypes = kAllKinds;
    engine_->SyncOptions().CommitAfter = 2;
    return *engine_;
  }
};

// What the engine reported while writing.
struct Reports {
  std::vector<TStatamentType> executed;
  std::vector<std::string> errors;  // "rec_no/record_count message <- statement"
};

void Listen(TMyDataCompare& engine, Reports& reports) {
  engine.OnExecuteStatement = [&reports](TObject*, TStatamentType kind) {
    reports.executed.push_back(kind);
  };
  engine.OnExecuteError = [&reports](TObject*, std::int64_t rec_no, std::int64_t record_count,
                                     const std::u16string& statement, const Exception& error) {
    reports.errors.push_back(std::to_string(rec_no) + "/" + std::to_string(record_count) + " " +
                             error.Message() + " <- " + Utf16ToUtf8(statement));
  };
}

int CountOf(const std::vector<TStatamentType>& kinds, TStatamentType kind) {
  int n = 0;
  for (const TStatamentType k : kinds) n += k == kind ? 1 : 0;
  return n;
}

void MakeRows(DirectDatabases& db) {
  db.ExecBoth("CREATE TABLE `t` (`id` INT NOT NULL PRIMARY KEY, `v` VARCHAR(20) NULL)");
  db.Exec(true, "INSERT INTO `t` VALUES (1, 'same'), (2, 'new'), (3, 'added'), (4, 'added too')");
  db.Exec(false, "INSERT INTO `t` VALUES (1, 'same'), (2, 'old'), (5, 'gone')");
}

TEST(DirectSync, EveryStatementRunsAtOnceAndIsCounted) {
  DirectDatabases db;
  MakeRows(db);
  TMyDataCompare& engine = db.PrepareDirect();
  db.Compare();
  Reports reports;
  Listen(engine, reports);
  engine.CreateScript();

  EXPECT_EQ(engine.Script(), nullptr);
  EXPECT_EQ(engine.DirectQuery(), nullptr);  // only while the statements are written
  EXPECT_TRUE(reports.errors.empty()) << reports.errors.front();
  EXPECT_EQ(CountOf(reports.executed, stInsert), 2);
  EXPECT_EQ(CountOf(reports.executed, stUpdate), 1);
  EXPECT_EQ(CountOf(reports.executed, stDelete), 1);
  EXPECT_GE(CountOf(reports.executed, stCommit), 2);
  const TdvExecuteInfo& info = engine.TableList().GetItem(0)->ExecuteInfo();
  EXPECT_EQ(info.Inserted, 2);
  EXPECT_EQ(info.Updated, 1);
  EXPECT_EQ(info.Deleted, 1);
  EXPECT_EQ(info.Errors, 0);
  EXPECT_EQ(info.Executed, static_cast<std::int64_t>(reports.executed.size()));
  EXPECT_EQ(info.RecNo, info.RecordCount);
  EXPECT_EQ(db.Dump(false, "t"), db.Dump(true, "t"));
}

// A failing statement is reported with the result it belongs to and counted; the others run.
// With AbortOnError the writing stops there with the silent abort.
TEST(DirectSync, AFailingStatementIsReportedAndOnlyAbortOnErrorStops) {
  for (const bool abort_on_error : {false, true}) {
    SCOPED_TRACE(abort_on_error ? "AbortOnError" : "going on");
    DirectDatabases db;
    MakeRows(db);
    db.Exec(false,
            "CREATE TRIGGER `refuse` BEFORE INSERT ON `t` FOR EACH ROW "
            "IF NEW.id = 3 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'row 3 refused'; "
            "END IF");
    TMyDataCompare& engine = db.PrepareDirect();
    db.Compare();
    engine.SyncOptions().AbortOnError = abort_on_error;
    Reports reports;
    Listen(engine, reports);
    if (abort_on_error) {
      EXPECT_THROW(engine.CreateScript(), EAbort);
    } else {
      engine.CreateScript();
    }
    ASSERT_EQ(reports.errors.size(), 1u);
    EXPECT_EQ(
        reports.errors.front().rfind("3/5 Error code: 1644\r\nrow 3 refused <- INSERT INTO `t`", 0),
        0u)
        << reports.errors.front();
    const TdvExecuteInfo& info = engine.TableList().GetItem(0)->ExecuteInfo();
    EXPECT_EQ(info.Errors, 1);
    EXPECT_EQ(engine.DirectQuery(), nullptr);
    // Row 4 comes after row 3: inserted only when the writing went on.
    EXPECT_EQ(info.Inserted, abort_on_error ? 0 : 1);
    const std::vector<std::string> ids =
        db.Session().Column("SELECT GROUP_CONCAT(id ORDER BY id) FROM " + db.Qualified(false, "t"));
    EXPECT_EQ(ids, std::vector<std::string>{abort_on_error ? "1,2,5" : "1,2,4"});
  }
}

// The new-table variant runs directly too: the new table is made and filled on the destination.
TEST(DirectSync, NewTableVariantRunsAtOnce) {
  DirectDatabases db;
  MakeRows(db);
  TMyDataCompare& engine = db.PrepareDirect();
  db.Compare();
  engine.SyncOptions().ToNewTable = true;
  engine.SyncOptions().TablePostfix = "_new";
  Reports reports;
  Listen(engine, reports);
  engine.CreateScript();
  EXPECT_TRUE(reports.errors.empty()) << reports.errors.front();
  EXPECT_EQ(CountOf(reports.executed, stCreateTable), 1);
  EXPECT_EQ(CountOf(reports.executed, stInsert), 4);
  EXPECT_EQ(engine.DirectQuery(), nullptr);
  EXPECT_EQ(engine.TableList().GetItem(0)->ExecuteInfo().Inserted, 4);
  EXPECT_EQ(db.Dump(false, "t_new", "t"), db.Dump(true, "t"));
}

}  // namespace
}  // namespace dv
