// A comparison held up by another session's write lock: Cancel ends whatever the run waits for
// (the lock statement of the lock-tables option, or the workers' counts and row reads) on
// every road to the server, and a lock statement gives up after the read timeout naming the
// table it could not lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "baseapp/ssh_forwarding.h"
#include "compare/engine/data_compare.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"
#include "tests/compare/compare_fixture.h"
#include "tests/metadata/lock_holder.h"
#include "tests/ssh/ssh_test_support.h"

namespace dv::test {
namespace {

using Clock = std::chrono::steady_clock;

const char* TransportName(MyTransport transport) {
  switch (transport) {
    case MyTransport::kDirect:
      return "direct";
    case MyTransport::kSsh:
      return "SSH tunnel";
    case MyTransport::kTunnel:
      return "HTTP tunnel";
  }
  return "?";
}

// The SSH engine bound to our own implementation, with a key folder that trusts the test sshd.
class SshEngineScope {
 public:
  SshEngineScope() {
    SetSSHEngineLibrary(OwnSSHEngine());
    SSHInitEngine(folder_.Path());
    if (!LoadSSHEngine()) ADD_FAILURE() << "the SSH engine did not load";
  }

 private:
  TrustingKeyFolder folder_;
};

// Two one-table databases of 2,000 rows on a road to the server, with a read timeout.
class LockedComparison : public CompareDatabases {
 public:
  LockedComparison(MyTransport transport, unsigned int read_timeout) {
    SetTransport(transport);
    const bool ssh = transport == MyTransport::kSsh;
    if (ssh) ssh_ = std::make_unique<SshEngineScope>();
    SetExtraSettings([ssh, read_timeout](TMyDatabase& database) {
      database.Timeouts.read = read_timeout;
      if (!ssh) return;
      const SshServer& server = GetSshServer();
      database.SSHHost = server.host;
      database.SSHPort = server.port;
      database.SSHLogin = server.user;
      database.SSHUseKeyFile = true;
      database.SSHKeyFile = server.key;
    });
    std::vector<std::string> rows;
    for (int i = 1; i <= 2000; ++i) rows.push_back("(" + std::to_string(i) + ",'r')");
    MakeTables("id INT PRIMARY KEY, v VARCHAR(10)", rows, rows);
    Prepare({.keys = {"id"}});
  }

 private:
  std::unique_ptr<SshEngineScope> ssh_;
};

struct CancelCase {
  MyTransport transport;
  bool lock_tables;  // the run waits in its lock statement; otherwise in the workers' reads
};

// The statements on the server that run on the two databases (not idle sessions).
std::string StatementsOn(const CompareDatabases& databases) {
  PlainSession session;
  std::string found;
  for (const std::string& row : session.Column(
           "SELECT CONCAT(ID, ': ', COALESCE(STATE, ''), ': ', LEFT(COALESCE(INFO, ''), 60)) "
           "FROM information_schema.PROCESSLIST WHERE COMMAND <> 'Sleep' AND DB IN ('" +
           databases.SourceName() + "', '" + databases.TargetName() + "')"))
    found += row + "\n";
  return found;
}

// What StatementsOn finds still running a few seconds after a run ended (the server ends a
// killed statement in its own time).
std::string StatementsLeftOn(const CompareDatabases& databases) {
  std::string left = StatementsOn(databases);
  for (const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
       !left.empty() && Clock::now() < deadline; left = StatementsOn(databases))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return left;
}

// Another session holds the target table with a write lock; 500 ms into Compare the front
// end's hook asks for Cancel. Compare ends with the silent abort well within a second of it
// (5 s allowed for a loaded machine), long before the lock goes, and a few seconds later
// nothing the run started is left on the server: through the HTTP tunnel the tunnel script's
// request is ended there too, not only given up by the program.
TEST(CompareCancel, CancelEndsARunThatWaitsForAnotherSessionsLock) {
  const CancelCase cases[] = {
      {MyTransport::kDirect, true}, {MyTransport::kDirect, false}, {MyTransport::kSsh, true},
      {MyTransport::kSsh, false},   {MyTransport::kTunnel, true},  {MyTransport::kTunnel, false},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(std::string(TransportName(c.transport)) +
                 (c.lock_tables ? ", lock statement" : ", reads"));
    LockedComparison databases(c.transport, 600);
    TMyDataCompare& engine = databases.Engine();
    engine.LockTables = c.lock_tables;
    WriteLockHolder holder(databases.Table(false), std::chrono::seconds(30));

    const Clock::time_point started = Clock::now();
    Clock::time_point cancelled_at{};
    engine.ProcessMessages = [&] {
      if (cancelled_at == Clock::time_point{} &&
          Clock::now() - started > std::chrono::milliseconds(500)) {
        cancelled_at = Clock::now();
        engine.Cancel();
      }
    };
    bool aborted = false;
    try {
      engine.Compare();
    } catch (const EAbort&) {
      aborted = true;
    } catch (const std::exception& error) {
      ADD_FAILURE() << "Compare failed: " << error.what();
    }
    const Clock::time_point ended = Clock::now();
    engine.ProcessMessages = nullptr;
    EXPECT_TRUE(aborted);
    ASSERT_NE(cancelled_at, Clock::time_point{}) << "the run never waited";
    const auto latency =
        std::chrono::duration_cast<std::chrono::milliseconds>(ended - cancelled_at).count();
    EXPECT_LT(latency, 6000);
    RecordProperty(std::string("cancel_latency_ms_") + TransportName(c.transport) +
                       (c.lock_tables ? "_lock" : "_reads"),
                   static_cast<int>(latency));
    std::printf("cancel latency (%s, %s): %lld ms\n", TransportName(c.transport),
                c.lock_tables ? "lock statement" : "reads", static_cast<long long>(latency));
    EXPECT_FALSE(engine.TablesLocked());
    EXPECT_EQ(StatementsLeftOn(databases), "") << "statements of the run are left on the server";
    holder.Release();
  }
}

// Keys of another type that the target's server decides from the start (VARBINARY keys of 64
// bytes against a BINARY(64) key): Cancel while the keys go to the server in batches (one in
// flight on a thread of its own) and while its answer is merged with the target's rows ends the
// comparison with the silent abort; nothing of it stays running on the server, and the next
// comparison finds the one row that differs.
TEST(CompareCancel, CancelEndsTheTargetsWordOnKeysOfAnotherTypeAtEitherStep) {
  // Three batches of keys (about 7,000 keys of 64 bytes to a batch): the Cancel while they are
  // sent comes with the first two at the server.
  constexpr std::int64_t kRows = 20000;
  for (const std::int64_t cancel_at : {kRows * 3 / 4, kRows + kRows / 2}) {
    SCOPED_TRACE(cancel_at < kRows ? "while the keys are sent" : "while the answer is merged");
    CompareDatabases databases;
    databases.MakeTable(true, "k VARBINARY(64) PRIMARY KEY, v INT", {});
    databases.MakeTable(false, "k BINARY(64) PRIMARY KEY, v INT", {});
    const std::string rows = " FROM seq_1_to_" + std::to_string(kRows);
    databases.Session().Exec("INSERT INTO " + databases.Table(true) +
                             " SELECT UNHEX(SHA2(seq, 512)), seq" + rows);
    databases.Session().Exec("INSERT INTO " + databases.Table(false) +
                             " SELECT UNHEX(SHA2(seq, 512)), IF(seq = 7, -7, seq)" + rows);
    const CompareSettings settings{.keys = {"k"}};
    // Paired by hand, as a template's section pairs them (the automatic pairing leaves keys of
    // such kinds to the user).
    databases.Prepare(settings).KeyError.clear();
    TMyDataCompare& engine = databases.Engine();
    std::atomic<bool> cancelled{false};
    engine.OnComparing = [&](TObject*, std::int64_t position, std::int64_t, TCompareTable*) {
      if (position >= cancel_at && !cancelled.exchange(true)) engine.Cancel();
    };
    EXPECT_THROW(engine.Compare(), EAbort);
    EXPECT_TRUE(cancelled.load());
    EXPECT_EQ(StatementsLeftOn(databases), "") << "statements of the run are left on the server";

    engine.OnComparing = nullptr;
    const std::vector<ResultRow> results = databases.Compare(settings);
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(std::count_if(results.begin(), results.end(),
                            [](const ResultRow& row) { return row.kind != cmptIdentical; }),
              1);
  }
}

// With the read timeout at 3 s, the target's lock statement gives up after at most that long
// and names the table; the source side, locked first, is let go again.
TEST(CompareCancel, LockStatementGivesUpAfterTheReadTimeoutNamingTheTable) {
  for (const MyTransport transport : {MyTransport::kDirect, MyTransport::kSsh}) {
    SCOPED_TRACE(TransportName(transport));
    LockedComparison databases(transport, 3);
    TMyDataCompare& engine = databases.Engine();
    engine.LockTables = true;
    WriteLockHolder holder(databases.Table(false), std::chrono::seconds(30));

    const Clock::time_point started = Clock::now();
    std::string message;
    int code = 0;
    try {
      engine.Compare();
    } catch (const EDatabaseError& error) {
      message = error.what();
      code = error.ErrorCode();
    } catch (const std::exception& error) {
      message = error.what();
    }
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    EXPECT_EQ(code, 1205) << message;
    EXPECT_NE(message.find("`t`"), std::string::npos) << message;
    EXPECT_NE(message.find(databases.TargetName()), std::string::npos) << message;
    EXPECT_NE(message.find("could not be locked for reading"), std::string::npos) << message;
    EXPECT_GE(waited, 1500);
    EXPECT_LT(waited, 3000 + 5000);
    EXPECT_FALSE(engine.TablesLocked());
    // Neither side stays locked: a write to the source table does not wait.
    databases.Session().Exec("SET SESSION lock_wait_timeout = 1");
    EXPECT_NO_THROW(
        databases.Session().Exec("INSERT INTO " + databases.Table(true) + " VALUES (5000, 'new')"));
    holder.Release();
  }
}

}  // namespace
}  // namespace dv::test
