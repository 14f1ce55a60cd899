// The MySQL database object against the private servers: connecting directly, through the HTTP
// tunnel and through SSH, the failures of an SSH connect, worker copies and their sessions, and
// SSL refused by a server without a certificate.
#include "metadata/mysql/my_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "baseapp/ssh_forwarding.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_meta_common.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "platform/persistent.h"
#include "platform/ssh_forward_engine.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"
#include "tests/ssh/ssh_test_support.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::GetSshServer;
using test::GetTestServer;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

// The SSH engine bound to our own implementation, with a key folder that trusts the test sshd.
class SshEngineScope {
 public:
  // Binds the library, then names the key folder, then loads, so the engine finds both in place. A
  // failed load is recorded with ADD_FAILURE, which does not throw, so the test body still runs
  // and reports its own failures as well.
  SshEngineScope() {
    SetSSHEngineLibrary(OwnSSHEngine());
    SSHInitEngine(folder_.Path());
    if (!LoadSSHEngine()) ADD_FAILURE() << "the SSH engine did not load";
  }
  // Tests install hooks that capture their local variables by reference. An empty hook is put back
  // here so that none of them stays installed after its test and writes to variables that are
  // gone.
  ~SshEngineScope() { SetKeyPassphraseHook({}); }

 private:
  // Built before the constructor body runs, so Path() can be used there, and destroyed only after
  // the destructor body, so the folder exists for the whole life of the scope.
  test::TrustingKeyFolder folder_;
};

// A database reached over the test sshd with key login (key_file one of the sshd's keys).
void ConfigureKeyLogin(TMyDatabase& database, const std::string& key_file) {
  const auto& ssh = GetSshServer();
  ConfigureMyDatabase(database, MyTransport::kSsh);
  database.SSHHost = ssh.host;
  database.SSHPort = ssh.port;
  database.SSHLogin = ssh.user;
  // Key login and password login exclude each other in these tests: a case that wants the password
  // has to switch this flag off again.
  database.SSHUseKeyFile = true;
  database.SSHKeyFile = key_file;
}

// Asks the server for the number of the session this object's own queries run on. Two connected
// objects with different numbers have separate sessions, and the number picks one session's
// statements out of the general log.
long long ConnectionId(TMyDatabase& database) {
  auto query = database.CreateMyQuery("SELECT CONNECTION_ID()");
  query->Open();
  return query->Fields(0)->AsLargeInt();
}

// ---- connecting: directly, through the tunnel script, through the sshd ------------------------

struct ConnectCase {
  const char* name;
  MyTransport transport;
  // A row with kSsh must name a login here. The test takes everything except kPassword as key
  // login and everything except kKey as the key with a pass phrase, so kNone with kSsh would use
  // that key while zero questions are expected.
  enum { kNone, kPassword, kKey, kKeyWithPassphrase } ssh_login;
};

class MyDatabaseConnect : public ::testing::TestWithParam<ConnectCase> {};

// Runs the same sequence for each way of connecting: configure, connect, compare the server's
// facts, run statements, disconnect, and check that the facts are cleared. What differs by
// transport is tested in conditions on the parameter.
TEST_P(MyDatabaseConnect, ReadsServerFactsAndRunsStatements) {
  const ConnectCase& c = GetParam();
  // Declared before the database so that it is destroyed after it; the key folder and the hook are
  // still there while the database goes away.
  SshEngineScope engine;
  TMyDatabase database;
  ConfigureMyDatabase(database, c.transport);
  const auto& ssh = GetSshServer();
  int passphrase_questions = 0;
  if (c.transport == MyTransport::kSsh) {
    database.SSHHost = ssh.host;
    database.SSHPort = ssh.port;
    if (c.ssh_login == ConnectCase::kPassword) {
      // GTEST_SKIP returns from the test body, so nothing has been connected at this point, and
      // the destructors of the locals still run.
      if (ssh.password_user.empty()) GTEST_SKIP() << "password login needs root to set up";
      database.SSHLogin = ssh.password_user;
      database.SSHPassword = ssh.password;
    } else {
      database.SSHLogin = ssh.user;
      database.SSHUseKeyFile = true;
      database.SSHKeyFile = c.ssh_login == ConnectCase::kKey ? ssh.key : ssh.key_pass;
      // Installed for both key cases, so a question asked for the plain key is noticed too: the
      // count must be 0 for kKey and exactly 1 for kKeyWithPassphrase.
      SetKeyPassphraseHook([&](TObject*, std::string& text) {
        ++passphrase_questions;
        text = ssh.passphrase;
      });
    }
  }

  ASSERT_TRUE(database.Connect());
  EXPECT_TRUE(database.GetConnected());
  EXPECT_GE(database.ServerVersion, 100000) << database.ServerVersionText;
  EXPECT_NE(database.ServerVersionText.find("MariaDB"), std::string::npos);
  EXPECT_EQ(database.ServerOS, msoLinux);
  EXPECT_FALSE(database.LowerCaseNames);
  EXPECT_EQ(database.CurrentDatabase, GetTestServer().database);
  EXPECT_EQ(database.CharacterSet, "utf8mb4");
  EXPECT_GE(database.Engines().IndexOf("InnoDB"), 0);
  EXPECT_EQ(database.DefaultEngine, GetMyTableType("InnoDB"));
  ASSERT_NE(database.Collations().FindByName("utf8mb4_general_ci"), nullptr);
  EXPECT_EQ(database.Collations().FindByName("utf8mb4_general_ci")->Charset, "utf8mb4");
  // Only the script tunnel is expected to report no transactions; a connection through the sshd
  // counts like a direct one.
  EXPECT_EQ(database.SupportsTransactions(), c.transport != MyTransport::kTunnel);
  EXPECT_EQ(passphrase_questions, c.ssh_login == ConnectCase::kKeyWithPassphrase ? 1 : 0);
  if (c.transport == MyTransport::kSsh) {
    // Over SSH the client talks to a forwarded port on the local machine, so the connection shows
    // the loopback address and TunnelPort as text instead of the server's own address.
    EXPECT_EQ(database.Connection().Host(), "127.0.0.1");
    EXPECT_EQ(database.Connection().Port(), std::to_string(database.TunnelPort));
    EXPECT_NE(database.TunnelPort, GetTestServer().port);
    // An ASSERT, because the next line reads element 0 and an empty table must stop the test
    // first.
    ASSERT_EQ(SSHSessionTable().size(), 1u);
    EXPECT_EQ(SSHSessionTable()[0].UseCount, 1);  // the temporary host gave its use back
  }

  // A script, a statement, and four-byte characters that come back as they went in.
  const std::string table = UniqueName("mydb_script");
  // Two statements in one call, split at the semicolon, whereas ExecSQL below gets one at a time.
  // The unique table name keeps runs on the same test database apart.
  database.ExecScript("CREATE TABLE " + QuoteMySqlName(table) +
                      " (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB;\n"
                      "INSERT INTO " +
                      QuoteMySqlName(table) + " VALUES (1, 'a'), (2, 'b');");
  // The four bytes are the UTF-8 form of a single character outside the basic plane. It survives
  // only if the session uses utf8mb4 both when sending and when reading; a three-byte character
  // set cannot hold it.
  database.ExecSQL("INSERT INTO " + QuoteMySqlName(table) + " VALUES (3, '\xF0\x9F\x98\x80')");
  auto query = database.CreateMyQuery("SELECT v FROM " + QuoteMySqlName(table) + " WHERE id = 3");
  query->Open();
  EXPECT_EQ(query->Fields(0)->AsString(), "\xF0\x9F\x98\x80");
  query->Close();
  // Two rows from the script and one from ExecSQL make three.
  EXPECT_EQ(ExecForEachRow(&database, "SELECT * FROM " + QuoteMySqlName(table)), 3);
  // Id 1 exists since the script, so the server refuses the row. The refusal must arrive as an
  // EDatabaseError that still carries the server's own text.
  try {
    database.ExecSQL("INSERT INTO " + QuoteMySqlName(table) + " VALUES (1, 'dup')");
    ADD_FAILURE() << "a duplicate key was accepted";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("Duplicate"), std::string::npos) << e.Message();
  }
  database.ExecSQL("DROP TABLE " + QuoteMySqlName(table));

  // Disconnecting clears what the connect read: version, collations and tunnel port. Over SSH the
  // use count was 1, so giving back that last use also removes the session from the table.
  EXPECT_TRUE(database.Disconnect());
  EXPECT_FALSE(database.GetConnected());
  EXPECT_EQ(database.ServerVersion, 0);
  EXPECT_EQ(database.Collations().Count(), 0);
  EXPECT_EQ(database.TunnelPort, 0);
  EXPECT_TRUE(SSHSessionTable().empty());
}

// The last argument names each instance after its row, as in
// Ways/MyDatabaseConnect.ReadsServerFactsAndRunsStatements/Direct. GoogleTest needs these names to
// be unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Ways, MyDatabaseConnect,
    ::testing::Values(ConnectCase{"Direct", MyTransport::kDirect, ConnectCase::kNone},
                      ConnectCase{"Tunnel", MyTransport::kTunnel, ConnectCase::kNone},
                      ConnectCase{"SshPassword", MyTransport::kSsh, ConnectCase::kPassword},
                      ConnectCase{"SshKey", MyTransport::kSsh, ConnectCase::kKey},
                      ConnectCase{"SshKeyWithPassphrase", MyTransport::kSsh,
                                  ConnectCase::kKeyWithPassphrase}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- failures: a clear error and nothing left open ---------------------------------------------

struct FailureCase {
  // Also selects the fault, since the test compares it with fixed strings. A new row needs its own
  // branch there; without one the connect succeeds, the message stays empty and the case fails.
  const char* name;
  const char* expected;  // part of the message
};

class MyDatabaseSshFailure : public ::testing::TestWithParam<FailureCase> {};

// Starts from a key login that works and breaks one setting for each case, so the error found can
// be traced to that setting.
TEST_P(MyDatabaseSshFailure, GivesAClearErrorAndLeavesNothingOpen) {
  const FailureCase& c = GetParam();
  const std::string which = c.name;
  SshEngineScope engine;
  const auto& ssh = GetSshServer();
  TMyDatabase database;
  ConfigureKeyLogin(database, ssh.key);
  // Declared outside the branch that uses it, because the folder must still exist when Connect
  // runs further down.
  test::TempDir empty_folder;
  if (which == "WrongSshPassword") {
    if (ssh.password_user.empty()) GTEST_SKIP() << "password login needs root to set up";
    database.SSHUseKeyFile = false;
    database.SSHLogin = ssh.password_user;
    database.SSHPassword = "not-the-password";
  } else if (which == "UnknownHostKey") {
    // Replaces the trusting folder that SshEngineScope set a moment ago.
    SSHInitEngine(empty_folder.Path());  // a key folder that knows no host
  } else if (which == "RefusedPort") {
    // Checks the assumption behind the case first: if something did accept on that port, the
    // connect would not be refused and the result would mean nothing.
    const int fd = test::ConnectTcp(1);  // nothing listens on port 1
    ASSERT_LT(fd, 0);
    database.SSHPort = 1;
  } else if (which == "WrongDatabasePassword") {
    // Here the SSH login succeeds and only the database login fails, so this case shows that a
    // tunnel already opened is closed again.
    database.SetPassword("not-the-password");
  }
  // Stays empty when Connect returns without throwing. No expected text occurs in an empty string,
  // so a missing exception fails the check as well.
  std::string message;
  try {
    database.Connect();
  } catch (const Exception& e) {
    message = e.Message();
  }
  EXPECT_NE(message.find(c.expected), std::string::npos) << message;
  EXPECT_FALSE(database.GetConnected());
  EXPECT_EQ(database.TunnelPort, 0);
  EXPECT_TRUE(SSHSessionTable().empty());
}

// Some expected parts lack their first letter so that either case matches: "onnect" is found in
// both "Connect" and "connect".
INSTANTIATE_TEST_SUITE_P(Cases, MyDatabaseSshFailure,
                         ::testing::Values(FailureCase{"WrongSshPassword", "uthentication"},
                                           FailureCase{"UnknownHostKey", "host key"},
                                           FailureCase{"RefusedPort", "onnect"},
                                           FailureCase{"WrongDatabasePassword", "Access denied"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike the failures above, an empty answer to the question raises no exception: Connect returns
// false, and the test would fail if it threw.
TEST(MyDatabaseSsh, EmptyPassphraseEndsTheConnectQuietly) {
  SshEngineScope engine;
  const auto& ssh = GetSshServer();
  TMyDatabase database;
  ConfigureKeyLogin(database, ssh.key_pass);
  SetKeyPassphraseHook([](TObject*, std::string& text) { text.clear(); });
  EXPECT_FALSE(database.Connect());
  EXPECT_FALSE(database.GetConnected());
  EXPECT_TRUE(SSHSessionTable().empty());
}

// Worker copies made from a database connected over SSH share its session, carry its pass
// phrase (nobody is asked again) and connect from their own threads at once.
TEST(MyDatabaseSsh, WorkerCopiesShareTheSessionFromTheirOwnThreads) {
  SshEngineScope engine;
  const auto& ssh = GetSshServer();
  TMyDatabase master;
  ConfigureKeyLogin(master, ssh.key_pass);
  // Atomic because the hook may run on any thread that connects, and the workers run at the same
  // time.
  std::atomic<int> questions{0};
  SetKeyPassphraseHook([&](TObject*, std::string& text) {
    ++questions;
    text = ssh.passphrase;
  });
  ASSERT_TRUE(master.Connect());
  ASSERT_EQ(questions.load(), 1);

  constexpr int kWorkers = 8;
  std::vector<std::thread> threads;
  std::atomic<int> connected{0};
  // Sized before the threads start and written by each worker only at its own index, so the
  // strings need no lock.
  std::vector<std::string> errors(kWorkers);
  for (int i = 0; i < kWorkers; ++i) {
    threads.emplace_back([&, i] {
      // An exception that leaves a thread function ends the whole process, so the text is kept
      // here and compared on the main thread.
      try {
        TMyDatabase worker;
        // Each thread builds, connects and disconnects its own object; the master is only the
        // source of the settings and stays connected until all threads are joined.
        worker.AssignConnection(master);
        if (!worker.Connect()) throw Exception("the worker did not connect");
        if (ExecForEachRow(&worker, "SELECT 1") == 1) ++connected;
        worker.Disconnect();
      } catch (const Exception& e) {
        errors[i] = e.Message();
      }
    });
  }
  // Joining comes before the errors, the counters and the session table are read, and before the
  // master disconnects.
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kWorkers; ++i) EXPECT_EQ(errors[i], "") << "worker " << i;
  EXPECT_EQ(connected.load(), kWorkers);
  EXPECT_EQ(questions.load(), 1);
  // Eight workers have come and gone, yet one session with one use is left: the workers gave
  // theirs back and the master still holds its own. Its disconnect then empties the table.
  ASSERT_EQ(SSHSessionTable().size(), 1u);
  EXPECT_EQ(SSHSessionTable()[0].UseCount, 1);
  master.Disconnect();
  EXPECT_TRUE(SSHSessionTable().empty());
}

// A database made by Apply (a new registration, not connected) is connected afterwards the way
// Connect connects: the server's facts and collations are read, the SSH tunnel is its own, the
// session reads what is committed, and statements run on it.
TEST(MyDatabaseApply, ANewDatabaseIsConnectedTheNormalWayOnceMade) {
  for (const MyTransport transport : {MyTransport::kDirect, MyTransport::kSsh}) {
    SCOPED_TRACE(transport == MyTransport::kSsh ? "through the sshd" : "directly");
    SshEngineScope engine;
    const std::string name = UniqueName("mydb_applied");
    // Lives outside the inner block, so it can drop the new database after the object connected to
    // it has been destroyed.
    PlainSession other;
    {
      TMyDatabase database;
      ConfigureMyDatabase(database, transport, name);
      if (transport == MyTransport::kSsh) {
        database.SSHHost = GetSshServer().host;
        database.SSHPort = GetSshServer().port;
        database.SSHLogin = GetSshServer().user;
        database.SSHUseKeyFile = true;
        database.SSHKeyFile = GetSshServer().key;
      }
      database.CharacterSet = "utf8mb4";
      database.Collation = "utf8mb4_bin";
      ASSERT_FALSE(database.GetConnected());
      // No Connect is called in this test; Apply alone must create the database and leave the
      // object connected to it.
      database.Apply();

      EXPECT_TRUE(database.GetConnected());
      EXPECT_GE(database.ServerVersion, 100000) << database.ServerVersionText;
      EXPECT_EQ(database.CurrentDatabase, name);
      EXPECT_EQ(database.Collation, "utf8mb4_bin");
      EXPECT_NE(database.Collations().FindByName("utf8mb4_bin"), nullptr);
      if (transport == MyTransport::kSsh) {
        EXPECT_NE(database.TunnelPort, 0);
        EXPECT_EQ(database.Connection().Port(), std::to_string(database.TunnelPort));
      }
      database.ExecSQL("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB");
      // The name is qualified because this session has not selected the new database. The row
      // comes from outside, so reading it back shows that the object's session sees committed
      // work.
      other.Exec("INSERT INTO " + QuoteMySqlName(name) + ".t VALUES (1)");
      EXPECT_EQ(ExecForEachRow(&database, "SELECT * FROM t"), 1);
      database.Disconnect();
    }
    other.Exec("DROP DATABASE " + QuoteMySqlName(name));
  }
}

// ---- what the session sees and sends -----------------------------------------------------------

TEST(MyDatabaseSession, StatementsSeeRowsOthersCommittedMeanwhile) {
  PlainSession other;
  const std::string table = UniqueName("mydb_fresh");
  other.Exec("CREATE TABLE " + QuoteMySqlName(table) + " (id INT PRIMARY KEY) ENGINE=InnoDB");
  other.Exec("INSERT INTO " + QuoteMySqlName(table) + " VALUES (1)");
  TMyDatabase database;
  ConfigureMyDatabase(database, MyTransport::kDirect);
  ASSERT_TRUE(database.Connect());
  const std::string count = "SELECT * FROM " + QuoteMySqlName(table);
  // This first read matters: under REPEATABLE READ it would fix the snapshot, and the second count
  // could stay at 1 inside the same transaction. With READ COMMITTED each statement sees the
  // latest commit, hence 2.
  EXPECT_EQ(ExecForEachRow(&database, count), 1);
  other.Exec("INSERT INTO " + QuoteMySqlName(table) + " VALUES (2)");
  EXPECT_EQ(ExecForEachRow(&database, count), 2);
  auto query = database.CreateMyQuery(count);
  query->Open();
  EXPECT_EQ(query->RecordCount(), 2);
  query->Close();
  // A read outside the catalogue routines belongs to the session's open transaction until the
  // next commit, which the end of a caller's transaction brings.
  database.SetInTransaction(true);
  database.SetInTransaction(false);
  // A transaction that has read a table holds its metadata lock until it ends, so without the
  // commit above this drop from another session would wait.
  other.Exec("DROP TABLE " + QuoteMySqlName(table));
}

TEST(MyDatabaseSession, ConnectSendsTheCatalogueStatementsOfTheSequence) {
  PlainSession log;
  // Logging has to be on before Connect, or the statements of the connect would not be recorded.
  test::EnableGeneralLog(log);
  TMyDatabase database;
  ConfigureMyDatabase(database, MyTransport::kDirect);
  ASSERT_TRUE(database.Connect());
  const long long id = ConnectionId(database);
  const std::vector<std::string> sent = test::LoggedStatements(log, id);
  // Statements are logged as sent; a trailing ";" is not part of what the session sends.
  auto position = [&](std::string statement) {
    // The text is taken by value so that it can be shortened: "SHOW ENGINES;" is looked up as
    // "SHOW ENGINES". It must not be empty, since back() needs a character.
    if (statement.back() == ';') statement.pop_back();
    for (size_t i = 0; i < sent.size(); ++i)
      if (sent[i] == statement) return static_cast<int>(i);
    // A statement that was not sent gives -1, which would also pass the order comparison below;
    // the checks for at least 0 before it rule that out.
    return -1;
  };
  EXPECT_GE(position("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"), 0);
  EXPECT_GE(position("show collation"), 0);
  EXPECT_GE(position("SHOW VARIABLES;"), 0);
  EXPECT_GE(position("SHOW ENGINES;"), 0);
  EXPECT_GE(position("select database();"), 0);
  EXPECT_LT(position("show collation"), position("SHOW ENGINES;"));

  // One collation read again by its exact name.
  TMyCollation* collation = database.Collations().FindByName("utf8mb4_bin");
  ASSERT_NE(collation, nullptr);
  collation->Refresh();
  const std::vector<std::string> after = test::LoggedStatements(log, id);
  // The search starts behind the statements of the first reading, so only what Refresh sent can
  // match.
  EXPECT_NE(std::find(after.begin() + static_cast<std::ptrdiff_t>(sent.size()), after.end(),
                      "show collation where Collation = 'utf8mb4_bin'"),
            after.end());
  EXPECT_TRUE(collation->Compiled);
  // Added only to the local list, so the server has no row for this name, and Refresh must throw
  // instead of leaving an empty item.
  TMyCollation* missing = database.Collations().AddItem();
  missing->SetName("no_such_collation");
  EXPECT_THROW(missing->Refresh(), EMySQLMetaRefreshFail);
}

TEST(MyDatabaseSession, WorkerCopyKeepsItsOwnSessionAndSettings) {
  TMyDatabase master;
  ConfigureMyDatabase(master, MyTransport::kDirect);
  master.SetAlias("m");
  master.PerformanceOptions().LimitRecords = 7;
  ASSERT_TRUE(master.Connect());
  TMyDatabase copy;
  // Copies the settings, here name, password and record limit, but not the connection: the copy
  // has to connect by itself and then gets a different connection number.
  copy.AssignConnection(master);
  EXPECT_FALSE(copy.GetConnected());
  EXPECT_EQ(copy.GetName(), master.GetName());
  EXPECT_EQ(copy.GetPassword(), master.GetPassword());
  EXPECT_EQ(copy.PerformanceOptions().LimitRecords, 7);
  ASSERT_TRUE(copy.Connect());
  EXPECT_NE(ConnectionId(copy), ConnectionId(master));
}

TEST(MyDatabaseSession, SslRequestedOnAServerWithoutCertificateFails) {
  TMyDatabase database;
  ConfigureMyDatabase(database, MyTransport::kDirect);
  database.SetSSL(true);
  // The test server offers no verifiable certificate: the connect must fail, not fall back to
  // a plain connection.
  EXPECT_THROW(database.Connect(), Exception);
  EXPECT_FALSE(database.GetConnected());
}

}  // namespace
}  // namespace dv
