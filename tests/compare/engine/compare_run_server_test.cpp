// The comparison run against the private server: workers in at most ThreadsCount slots, the
// threads the events run in, and the outcome of a failing or stopped pair in the calling thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "compare/engine/compare_threads.h"
#include "compare/engine/data_compare.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

// A safety net against a hang in a test's own waits; never a speed check.
constexpr auto kDeadlock = std::chrono::seconds(60);

// ---- Runs against the server ------------------------------------------------------------------

// Waits until a number of threads have arrived: proves that they run at the same time.
class Rendezvous {
 public:
  explicit Rendezvous(int needed) : needed_(needed) {}
  // False when the others did not come (the test reports it instead of hanging).
  bool Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (++arrived_ > needed_) return true;
    condition_.notify_all();
    return condition_.wait_for(lock, kDeadlock, [this] { return arrived_ >= needed_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  int arrived_ = 0;
  int needed_;
};

// Waits (from a handler) until a condition holds; false after the safety net.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadlock;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Source and target databases of their own, each table with 300 source rows (keys 1..300) and
// 300 target rows (keys 3..302; every 50th shared row with another name): 292 identical,
// 6 different, 2 only in the source, 2 only in the target.
class CompareRun : public ::testing::Test {
 protected:
  static constexpr std::int64_t kIdentical = 292;
  static constexpr std::int64_t kDifferent = 6;
  static constexpr std::int64_t kAdditional = 2;
  static constexpr std::int64_t kMissing = 2;

  void SetUp() override {
    source_name_ = UniqueName("cmprun_s");
    target_name_ = UniqueName("cmprun_t");
    session_.Exec("CREATE DATABASE " + QuoteMySqlName(source_name_));
    session_.Exec("CREATE DATABASE " + QuoteMySqlName(target_name_));
    ConfigureMyDatabase(source_, MyTransport::kDirect, source_name_);
    ConfigureMyDatabase(target_, MyTransport::kDirect, target_name_);
    ASSERT_TRUE(source_.Connect());
    ASSERT_TRUE(target_.Connect());
    engine_ = std::make_unique<TMyDataCompare>(nullptr, &source_, &target_);
    main_thread_ = std::this_thread::get_id();
  }

  void TearDown() override {
    engine_.reset();
    source_.Disconnect();
    target_.Disconnect();
    session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(source_name_));
    session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(target_name_));
  }

  // A table on both sides; text_key: a VARCHAR key (the hash method) instead of an INT key
  // (the merge method).
  void MakeTable(const std::string& name, bool text_key) {
    const std::string key_type = text_key ? "VARCHAR(12)" : "INT";
    for (const std::string* database : {&source_name_, &target_name_}) {
      session_.Exec("CREATE TABLE " + QuoteMySqlName(*database) + "." + QuoteMySqlName(name) +
                    " (id " + key_type + " PRIMARY KEY, name VARCHAR(20))");
    }
    const auto key = [text_key](int id) {
      return text_key ? "'k" + std::to_string(100000 + id) + "'" : std::to_string(id);
    };
    std::string source_rows;
    std::string target_rows;
    for (int id = 1; id <= 302; ++id) {
      if (id <= 300) {
        source_rows += (source_rows.empty() ? "" : ",") + std::string("(") + key(id) + ",'n" +
                       std::to_string(id) + "')";
      }
      if (id >= 3) {
        const std::string value = id % 50 == 0 ? "changed" : "n" + std::to_string(id);
        target_rows +=
            (target_rows.empty() ? "" : ",") + std::string("(") + key(id) + ",'" + value + "')";
      }
    }
    session_.Exec("INSERT INTO " + QuoteMySqlName(source_name_) + "." + QuoteMySqlName(name) +
                  " VALUES " + source_rows);
    session_.Exec("INSERT INTO " + QuoteMySqlName(target_name_) + "." + QuoteMySqlName(name) +
                  " VALUES " + target_rows);
  }

  // Tables t1..t<count> (every third with a text key), paired by name.
  void MakePairs(int count) {
    for (int i = 1; i <= count; ++i) MakeTable("t" + std::to_string(i), i % 3 == 0);
    source_.MyTables().RefreshFull();
    target_.MyTables().RefreshFull();
    ASSERT_TRUE(engine_->AutoFillTables());
    ASSERT_EQ(engine_->TableList().Count(), count);
    ASSERT_TRUE(engine_->CanCompare());
  }

  TCompareTable* Pair(int index) const { return engine_->TableList().GetItem(index); }
  int PairIndex(const TCompareTable* table) const {
    for (int i = 0; i < engine_->TableList().Count(); ++i)
      if (Pair(i) == table) return i;
    return -1;
  }

  void ExpectCompleteResults(const TCompareTable& pair) {
    SCOPED_TRACE(pair.GetSourceName());
    const TCompareResultList& results = pair.Results();
    EXPECT_EQ(results.CountKind(cmptIdentical), kIdentical);
    EXPECT_EQ(results.CountKind(cmptDifferent), kDifferent);
    EXPECT_EQ(results.CountKind(cmptAdditional), kAdditional);
    EXPECT_EQ(results.CountKind(cmptMissing), kMissing);
    EXPECT_EQ(pair.SourceRecordCount, 300);
    EXPECT_EQ(pair.TargetRecordCount, 300);
  }

  PlainSession session_;
  std::string source_name_;
  std::string target_name_;
  TMyDatabase source_;
  TMyDatabase target_;
  std::unique_ptr<TMyDataCompare> engine_;
  std::thread::id main_thread_;
};

// What the handlers of a run saw; the workers' part under the mutex.
struct RunLog {
  std::mutex mutex;
  // Pairs started (OnBeforeCalculate) and not yet seen ended (OnAlterCompare), with their slots.
  std::map<int, int> running;
  std::vector<int> start_order;
  std::map<int, int> start_slot;
  std::map<int, std::thread::id> worker_of;
  std::map<int, int> comparing_calls;
  std::vector<std::string> problems;
  // Calling thread only.
  std::vector<int> alter_order;
  std::vector<int> alter_slot;
  int pump_calls = 0;
  int most_threads_count = 0;
};

struct SlotCase {
  const char* name;
  int threads;
  int pairs;
};

TEST_F(CompareRun, ConcurrentWorkersShareTheSlots) {
  const std::vector<SlotCase> cases = {
      {"one after another", 1, 3},
      {"two slots for three pairs", 2, 3},
      {"more slots than pairs", 5, 3},
      {"no slot asked for", 0, 2},
  };
  MakePairs(3);
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    while (engine_->TableList().Count() > c.pairs)
      engine_->TableList().Delete(engine_->TableList().Count() - 1);
    const int slots = std::max(c.threads, 1);
    const int concurrent = std::min(slots, c.pairs);
    RunLog log;
    Rendezvous first_workers(concurrent);

    engine_->ThreadsCount = c.threads;
    engine_->ProcessMessages = [&] {
      if (std::this_thread::get_id() != main_thread_) {
        std::lock_guard<std::mutex> lock(log.mutex);
        log.problems.push_back("message pump outside the calling thread");
      }
      ++log.pump_calls;
    };
    engine_->OnBeforeCalculate = [&](TObject* sender, TCompareTable* table) {
      const int pair = PairIndex(table);
      const int slot = table->ThreadIndex;
      {
        std::lock_guard<std::mutex> lock(log.mutex);
        if (sender != engine_.get()) log.problems.push_back("sender");
        if (std::this_thread::get_id() == main_thread_)
          log.problems.push_back("OnBeforeCalculate in the calling thread");
        if (slot < 0 || slot >= concurrent) log.problems.push_back("slot out of range");
        for (const auto& [other, other_slot] : log.running)
          if (other_slot == slot) log.problems.push_back("slot in use twice");
        log.running[pair] = slot;
        if (static_cast<int>(log.running.size()) > slots)
          log.problems.push_back("more workers than slots");
        log.start_order.push_back(pair);
        log.start_slot[pair] = slot;
        log.worker_of[pair] = std::this_thread::get_id();
      }
      // The first workers run together.
      if (!first_workers.Arrive()) {
        std::lock_guard<std::mutex> lock(log.mutex);
        log.problems.push_back("the first workers did not run at the same time");
      }
    };
    engine_->OnComparing = [&](TObject*, std::int64_t, std::int64_t record_count,
                               TCompareTable* table) {
      const int pair = PairIndex(table);
      std::lock_guard<std::mutex> lock(log.mutex);
      ++log.comparing_calls[pair];
      if (log.worker_of[pair] != std::this_thread::get_id())
        log.problems.push_back("OnComparing outside its pair's worker");
      if (table->ThreadIndex != log.start_slot[pair])
        log.problems.push_back("ThreadIndex changed while the worker ran");
      if (record_count != 600) log.problems.push_back("record count");
    };
    engine_->OnAlterCompare = [&](TObject* sender, TCompareTable* table) {
      EXPECT_EQ(sender, engine_.get());
      EXPECT_EQ(std::this_thread::get_id(), main_thread_);
      const int pair = PairIndex(table);
      log.alter_order.push_back(pair);
      log.alter_slot.push_back(table->ThreadIndex);
      log.most_threads_count = std::max(log.most_threads_count, engine_->ThreadsCount);
      std::lock_guard<std::mutex> lock(log.mutex);
      log.running.erase(pair);
    };

    ASSERT_NO_THROW(engine_->Compare());

    EXPECT_EQ(engine_->ThreadsCount, c.threads);
    EXPECT_EQ(log.problems, std::vector<std::string>());
    EXPECT_GT(log.pump_calls, 0);
    EXPECT_EQ(log.most_threads_count, concurrent);
    std::vector<int> altered = log.alter_order;
    std::sort(altered.begin(), altered.end());
    std::vector<int> every_pair;
    for (int i = 0; i < c.pairs; ++i) every_pair.push_back(i);
    EXPECT_EQ(altered, every_pair);  // each pair's end seen once
    if (slots == 1) {
      EXPECT_EQ(log.start_order, every_pair);
      EXPECT_EQ(log.alter_order, every_pair);
    }
    if (slots < c.pairs) {
      // The waiting pair takes the slot of the first worker seen ending.
      ASSERT_FALSE(log.alter_slot.empty());
      EXPECT_EQ(log.start_slot[slots], log.alter_slot.front());
    }
    for (int i = 0; i < c.pairs; ++i) {
      EXPECT_EQ(Pair(i)->ThreadIndex, -1);
      EXPECT_GT(log.comparing_calls[i], 0);
      ExpectCompleteResults(*Pair(i));
    }
  }
}

TEST_F(CompareRun, CountFailureEndsCompareWithTheWrappedEngineError) {
  MakePairs(2);
  // The second pair's target table goes after pairing: its count fails in the worker.
  session_.Exec("DROP TABLE " + QuoteMySqlName(target_name_) + ".t2");
  engine_->ThreadsCount = 2;
  std::vector<int> altered;
  engine_->OnAlterCompare = [&](TObject*, TCompareTable* table) {
    altered.push_back(PairIndex(table));
  };

  bool raised = false;
  try {
    engine_->Compare();
  } catch (const Exception& error) {
    raised = true;
    EXPECT_EQ(std::type_index(typeid(error)), std::type_index(typeid(EDataCompare)));
    const std::string prefix = "The error comparing " + Pair(1)->GetSourceName() + " and " +
                               Pair(1)->GetTargetName() + " tables:\r\n";
    EXPECT_EQ(error.Message().substr(0, prefix.size()), prefix) << error.Message();
    EXPECT_NE(error.Message().find("doesn't exist"), std::string::npos) << error.Message();
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(engine_->ThreadsCount, 2);
  ASSERT_FALSE(altered.empty());
  EXPECT_EQ(altered.back(), 1);  // the failing pair was the last one seen
  EXPECT_EQ(Pair(0)->ThreadIndex, -1);
  EXPECT_EQ(Pair(1)->ThreadIndex, -1);
  EXPECT_EQ(Pair(1)->SourceRecordCount, 0);
  EXPECT_EQ(Pair(1)->TargetRecordCount, 0);
  // The failing pair gave back its private connections.
  auto* failed = static_cast<TMyCompareTable*>(Pair(1));
  EXPECT_EQ(failed->PrivateSourceDB(), nullptr);
  EXPECT_EQ(failed->PrivateTargetDB(), nullptr);
  EXPECT_EQ(failed->Repository().Databases().Count(), 0);
}

// A side whose rows stop coming while the hash method hashes them (the server ends the target's
// read): the comparison ends with the engine's hash-files error, the pair named and the
// server's reason below it.
TEST_F(CompareRun, AReadThatFailsWhileHashingEndsWithTheHashFilesError) {
  // A text key: the hash method. Enough target rows that the read is still going on when the
  // source side reports its first rows.
  // Keys in another collation on each side: they do not order alike, so the hash method.
  for (const std::string* database : {&source_name_, &target_name_})
    session_.Exec("CREATE TABLE " + QuoteMySqlName(*database) +
                  ".hashed (id VARCHAR(12) CHARACTER SET utf8mb4 COLLATE " +
                  (database == &source_name_ ? "utf8mb4_bin" : "utf8mb4_general_ci") +
                  " PRIMARY KEY, name VARCHAR(200))");
  session_.Exec("INSERT INTO " + QuoteMySqlName(source_name_) +
                ".hashed SELECT CONCAT('k', seq), 'a' FROM seq_1_to_2000");
  session_.Exec("INSERT INTO " + QuoteMySqlName(target_name_) +
                ".hashed SELECT CONCAT('k', seq), REPEAT('b', 200) FROM seq_1_to_150000");
  source_.MyTables().RefreshFull();
  target_.MyTables().RefreshFull();
  ASSERT_TRUE(engine_->AutoFillTables());
  ASSERT_TRUE(engine_->CanCompare());
  std::atomic<bool> killed{false};
  std::string kill_problem;
  engine_->OnHashing = [&](TObject*, std::int64_t, std::int64_t, TCompareTable*) {
    if (killed.exchange(true)) return;
    try {
      PlainSession killer;
      const std::vector<std::string> ids = killer.Column(
          "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + target_name_ +
          "' AND INFO LIKE 'SELECT%hashed%'");
      if (ids.size() != 1) kill_problem = std::to_string(ids.size()) + " target reads";
      for (const std::string& id : ids) killer.Exec("KILL QUERY " + id);
    } catch (const std::exception& error) {
      kill_problem = error.what();
    }
  };
  std::string message;
  try {
    engine_->Compare();
  } catch (const EDataCompare& error) {
    message = error.Message();
  }
  EXPECT_TRUE(killed.load());
  EXPECT_EQ(kill_problem, "");
  const std::string prefix = "The error comparing " + Pair(0)->GetSourceName() + " and " +
                             Pair(0)->GetTargetName() + " tables:\r\nError create hash files\r\n";
  EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
  EXPECT_NE(message.find("interrupted"), std::string::npos) << message;
}

// Pairs that all lack a compare key: the comparison refuses to start, naming each pair.
TEST_F(CompareRun, NoPairWithACompareKeyStopsTheComparisonNamingEachPair) {
  for (const std::string* database : {&source_name_, &target_name_})
    for (const char* table : {"loose", "open"})
      session_.Exec("CREATE TABLE " + QuoteMySqlName(*database) + "." + table +
                    " (a INT, b VARCHAR(10))");
  source_.MyTables().RefreshFull();
  target_.MyTables().RefreshFull();
  ASSERT_TRUE(engine_->AutoFillTables());
  ASSERT_EQ(engine_->TableList().Count(), 2);
  std::string message;
  try {
    engine_->Compare();
  } catch (const EDataCompare& error) {
    message = error.Message();
  }
  EXPECT_EQ(message,
            "Comparing is not a possible: no table pair can be compared:\r\ntable `loose` has no "
            "compare key\r\ntable `open` has no compare key");
  EXPECT_EQ(Pair(0)->Results().Count(), 0);
}

// A worker asked to stop before its comparison began (here: Compare ends because another pair
// failed while this one was still starting) ends without comparing.
TEST_F(CompareRun, ConcurrentStopBeforeTheComparisonIsNotLost) {
  MakePairs(2);
  session_.Exec("DROP TABLE " + QuoteMySqlName(target_name_) + ".t1");
  engine_->ThreadsCount = 2;
  std::atomic<bool> timed_out{false};
  std::atomic<int> second_comparing{0};
  engine_->OnBeforeCalculate = [&](TObject*, TCompareTable* table) {
    if (PairIndex(table) != 1) return;
    if (!WaitUntil([&] { return table->Stopped(); })) timed_out = true;
  };
  engine_->OnComparing = [&](TObject*, std::int64_t, std::int64_t, TCompareTable* table) {
    if (PairIndex(table) == 1) ++second_comparing;
  };

  EXPECT_THROW(engine_->Compare(), EDataCompare);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(second_comparing, 0);
  EXPECT_EQ(Pair(1)->Results().Count(), 0);
}

// Pairs 0 and 1 run; pair 0's handler stops its pair once pair 1 is inside its own handler,
// which waits until Compare stops it in turn. Pair 2 never starts.
TEST_F(CompareRun, ConcurrentStopFromAComparingHandlerEndsCompareWithTheSilentAbort) {
  MakePairs(3);
  engine_->ThreadsCount = 2;
  std::mutex mutex;
  std::set<int> calculated;
  std::vector<int> altered;
  std::atomic<bool> second_inside{false};
  std::atomic<bool> second_saw_stop{false};
  std::atomic<int> second_calls{0};
  std::atomic<bool> timed_out{false};

  engine_->OnBeforeCalculate = [&](TObject*, TCompareTable* table) {
    std::lock_guard<std::mutex> lock(mutex);
    calculated.insert(PairIndex(table));
  };
  engine_->OnComparing = [&](TObject*, std::int64_t, std::int64_t, TCompareTable* table) {
    const int pair = PairIndex(table);
    if (pair == 0) {
      if (!WaitUntil([&] { return second_inside.load(); })) timed_out = true;
      table->Stop();
    } else if (pair == 1) {
      ++second_calls;
      second_inside = true;
      if (WaitUntil([&] { return table->Stopped(); })) {
        second_saw_stop = true;
      } else {
        timed_out = true;
      }
    }
  };
  engine_->OnAlterCompare = [&](TObject*, TCompareTable* table) {
    altered.push_back(PairIndex(table));
  };

  bool aborted = false;
  try {
    engine_->Compare();
  } catch (const EAbort& error) {
    aborted = std::type_index(typeid(error)) == std::type_index(typeid(EAbort));
  }
  EXPECT_TRUE(aborted);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(engine_->ThreadsCount, 2);
  EXPECT_EQ(altered, std::vector<int>{0});
  // The other worker was stopped by the end of Compare and ended at its next progress check.
  EXPECT_TRUE(second_saw_stop);
  EXPECT_EQ(second_calls, 1);
  // The pair that never started opened nothing.
  EXPECT_EQ(calculated, (std::set<int>{0, 1}));
  auto* never_started = static_cast<TMyCompareTable*>(Pair(2));
  EXPECT_EQ(never_started->Repository().Databases().Count(), 0);
  EXPECT_EQ(never_started->PrivateSourceDB(), nullptr);
  EXPECT_EQ(never_started->PrivateTargetDB(), nullptr);
  EXPECT_EQ(never_started->SourceRecordCount, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Pair(i)->ThreadIndex, -1);

  // The stop of that run does not reach the next one.
  engine_->OnComparing = nullptr;
  engine_->OnBeforeCalculate = nullptr;
  altered.clear();
  ASSERT_NO_THROW(engine_->Compare());
  EXPECT_EQ(altered.size(), 3u);
  for (int i = 0; i < 3; ++i) ExpectCompleteResults(*Pair(i));
}

}  // namespace
}  // namespace dv
