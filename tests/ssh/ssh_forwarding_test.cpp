// The process-wide SSH tunnel table with a recording stand-in engine: sharing and closing
// sessions, the engine binding, the remote port (number or service name), key checks and the
// unit's messages.
#include "baseapp/ssh_forwarding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "tests/ssh/fake_ssh_settings.h"
#include "tests/ssh/ssh_test_support.h"

namespace dv {
namespace {

using test::FakeDatabase;

// ---- With a recording engine -------------------------------------------------------------------

struct ConnectCall {
  // Values are copied at the moment of the call, so a later change to the caller's variables does
  // not reach the record. The member order matters: RecordConnect fills the struct by position.
  std::string host;
  int port;
  int local_port;
  std::string remote_host;
  int remote_port;
  std::string user, password, key_file, passphrase, key_folder;
  std::string engine;  // which stand-in was called
};

// Assigning a fresh Recorder empties the lists and restarts the counters, so tests can expect
// fixed numbers: the first session gets handle 100 and local port 41000, the next 101 and 41001.
struct Recorder {
  std::vector<ConnectCall> connects;
  std::vector<std::uint32_t> disconnects;
  std::vector<std::string> checked_keys;
  // While set, each connect returns this text as its error and hands out neither a handle nor a
  // port.
  std::optional<std::string> fail_with;
  int check_key_result = 0;
  std::uint32_t next_handle = 100;
  int next_local_port = 41000;
};

// The entry points are free functions without a context argument, so they and the tests meet in
// this one object.
Recorder& Rec() {
  static Recorder recorder;
  return recorder;
}

// Follows the engine's convention: std::nullopt is success, a text is the error message. The two
// output references are written on success only.
std::optional<std::string> RecordConnect(const char* engine, std::uint32_t& handle,
                                         const std::string& host, int port, int& local_port,
                                         const std::string& remote_host, int remote_port,
                                         const std::string& user, const std::string& password,
                                         const std::string& key_file, const std::string& passphrase,
                                         const std::string& key_folder) {
  // Recorded before the failure check, so failed attempts count as calls too, and before
  // local_port is overwritten below.
  Rec().connects.push_back({host, port, local_port, remote_host, remote_port, user, password,
                            key_file, passphrase, key_folder, engine});
  if (Rec().fail_with) return Rec().fail_with;
  handle = Rec().next_handle++;
  local_port = Rec().next_local_port++;
  return std::nullopt;
}

// ConnectA and ConnectB differ only in the letter they record, which lets a test see which of two
// bindings a connect went through.
std::optional<std::string> ConnectA(std::uint32_t& handle, const std::string& host, int port,
                                    int& local_port, const std::string& remote_host,
                                    int remote_port, const std::string& user,
                                    const std::string& password, const std::string& key_file,
                                    const std::string& passphrase, const std::string& folder) {
  return RecordConnect("A", handle, host, port, local_port, remote_host, remote_port, user,
                       password, key_file, passphrase, folder);
}

std::optional<std::string> ConnectB(std::uint32_t& handle, const std::string& host, int port,
                                    int& local_port, const std::string& remote_host,
                                    int remote_port, const std::string& user,
                                    const std::string& password, const std::string& key_file,
                                    const std::string& passphrase, const std::string& folder) {
  return RecordConnect("B", handle, host, port, local_port, remote_host, remote_port, user,
                       password, key_file, passphrase, folder);
}

// The result is whatever the test put in check_key_result; the file is not opened, so the paths in
// the tests need not exist.
std::int32_t RecordCheckKey(const std::string& key_file) {
  Rec().checked_keys.push_back(key_file);
  return Rec().check_key_result;
}

// The handle is noted before it is zeroed through the reference; the other way round each entry
// would read 0.
void RecordDisconnect(std::uint32_t& handle) {
  Rec().disconnects.push_back(handle);
  handle = 0;
}

// Filled by position: connect, key check, disconnect. Only the connect function can be swapped,
// for the test that binds twice.
TSSHEngineEntryPoints RecordingEngine(TSshForwardConnect connect = ConnectA) {
  return {connect, RecordCheckKey, RecordDisconnect};
}

// Closes whatever a test left open, so that every test starts with an empty table.
void DisconnectAll() {
  // One disconnect takes away one use, so a session with UseCount 3 needs three rounds. The table
  // is fetched anew each round because the local copy does not change when a session closes.
  for (auto table = SSHSessionTable(); !table.empty(); table = SSHSessionTable())
    SSHDisconnect(table.front().LocalPort);
}

class SSHForwardingWithStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the recorder is reset, so that closing leftovers does not show up in the new
    // test's disconnects.
    DisconnectAll();
    Rec() = Recorder();
    SetSSHEngineLibrary(RecordingEngine());
    // Drops a binding made earlier, so that the next use takes the entry points set just above.
    UnloadSSHEngine();
    SSHInitEngine("/key/folder");
  }
  void TearDown() override {
    // Sessions are closed while the recording engine is still set: their handles are made-up
    // numbers that mean nothing to the real engine restored next.
    DisconnectAll();
    SetSSHEngineLibrary(OwnSSHEngine());
    UnloadSSHEngine();
    // Takes out a translation a test may have installed, which would otherwise change the messages
    // later tests compare.
    SetSSHTextLookup({});
  }

  static FakeDatabase Database() {
    FakeDatabase db;
    db.host = "ssh.example.com";
    db.port = 22;
    db.login = "alice";
    db.password = "secret";
    return db;
  }
};

// Each case opens a session with the standard settings and then a second one with a single change.
// Password and key are not part of the match, while host and user are compared with regard to
// letter case.
TEST_F(SSHForwardingWithStandIn, SharesASessionOnlyForTheSameHostPortUserAndTarget) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(FakeDatabase& db, std::string& remote_host, std::string& remote_port);
    bool shared;
  };
  const Case cases[] = {
      {"same settings", [](FakeDatabase&, std::string&, std::string&) {}, true},
      {"other password", [](FakeDatabase& db, std::string&, std::string&) { db.password = "x"; },
       true},
      {"key file instead of password",
       [](FakeDatabase& db, std::string&, std::string&) {
         db.use_key_file = true;
         db.key_file = "/k";
       },
       true},
      {"other SSH host",
       [](FakeDatabase& db, std::string&, std::string&) { db.host = "ssh2.example.com"; }, false},
      {"SSH host in other letter case",
       [](FakeDatabase& db, std::string&, std::string&) { db.host = "SSH.example.com"; }, false},
      {"other SSH port", [](FakeDatabase& db, std::string&, std::string&) { db.port = 2222; },
       false},
      {"other user", [](FakeDatabase& db, std::string&, std::string&) { db.login = "bob"; }, false},
      {"user in other letter case",
       [](FakeDatabase& db, std::string&, std::string&) { db.login = "Alice"; }, false},
      {"other remote host",
       [](FakeDatabase&, std::string& host, std::string&) { host = "db2.internal"; }, false},
      {"other remote port", [](FakeDatabase&, std::string&, std::string& port) { port = "3307"; },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The numbering restarts for each case, which is why the handles expected below are 100 and
    // 101 throughout. The table itself is already empty, as the previous case closed both uses.
    Rec() = Recorder();
    FakeDatabase first = Database();
    FakeDatabase second = Database();
    std::string remote_host = "db.internal", remote_port = "3306";
    SSHConnect(first, "db.internal", "3306");
    c.change(second, remote_host, remote_port);
    SSHConnect(second, remote_host, remote_port);

    ASSERT_EQ(Rec().connects.size(), c.shared ? 1u : 2u);
    // Shared, both databases hold 41000; otherwise the second one holds 41001.
    EXPECT_EQ(first.tunnel_port == second.tunnel_port, c.shared);
    const auto table = SSHSessionTable();
    ASSERT_EQ(table.size(), c.shared ? 1u : 2u);
    EXPECT_EQ(table[0].UseCount, c.shared ? 2 : 1);

    // In a shared case this only lowers UseCount from 2 to 1 and the engine is not called;
    // otherwise it closes handle 100 at once.
    SSHDisconnect(first.tunnel_port);
    EXPECT_EQ(Rec().disconnects.size(), c.shared ? 0u : 1u);
    SSHDisconnect(second.tunnel_port);
    // A shared session is closed exactly once, by its last user. Separate sessions are closed one
    // by one in the order of the calls.
    const auto closed =
        c.shared ? std::vector<std::uint32_t>{100} : std::vector<std::uint32_t>{100, 101};
    EXPECT_EQ(Rec().disconnects, closed);
    EXPECT_TRUE(SSHSessionTable().empty());
  }
}

TEST_F(SSHForwardingWithStandIn, PassesEitherTheKeyOrThePasswordAndStoresTheLocalPort) {
  FakeDatabase by_password = Database();
  // The key fields are filled although the login is by password; the expectations below want them
  // to reach the engine empty.
  by_password.key_file = "/ignored.key";
  by_password.passphrase = "ignored";
  SSHConnect(by_password, "db.internal", "3306");

  FakeDatabase by_key = Database();
  by_key.login = "bob";  // a session of its own
  by_key.use_key_file = true;
  by_key.key_file = "/home/bob/.ssh/id";
  by_key.passphrase = "phrase";
  SSHConnect(by_key, "db.internal", "3306");

  ASSERT_EQ(Rec().connects.size(), 2u);
  const auto& p = Rec().connects[0];
  EXPECT_EQ(p.host, "ssh.example.com");
  EXPECT_EQ(p.port, 22);
  EXPECT_EQ(p.local_port, 0);  // the engine chooses
  EXPECT_EQ(p.remote_host, "db.internal");
  EXPECT_EQ(p.remote_port, 3306);
  EXPECT_EQ(p.user, "alice");
  EXPECT_EQ(p.password, "secret");
  EXPECT_EQ(p.key_file, "");
  EXPECT_EQ(p.passphrase, "");
  EXPECT_EQ(p.key_folder, "/key/folder");
  const auto& k = Rec().connects[1];
  EXPECT_EQ(k.user, "bob");
  // The database still holds "secret" from Database(), but with a key file in use it must not be
  // sent.
  EXPECT_EQ(k.password, "");
  EXPECT_EQ(k.key_file, "/home/bob/.ssh/id");
  EXPECT_EQ(k.passphrase, "phrase");

  EXPECT_EQ(by_password.tunnel_port, 41000);
  EXPECT_EQ(by_key.tunnel_port, 41001);
  const auto table = SSHSessionTable();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].Handle, 100u);
  // The table keeps the password the session was opened with; for the key login it stays empty.
  EXPECT_EQ(table[0].SSHPassword, "secret");
  EXPECT_EQ(table[1].SSHPassword, "");
}

TEST_F(SSHForwardingWithStandIn, AFailedOpenRaisesTheEngineMessageAndRecordsNothing) {
  // Set after SetUp has replaced the recorder; set any earlier it would be lost.
  Rec().fail_with = "Connection refused by the SSH server";
  FakeDatabase db = Database();
  db.tunnel_port = 0;
  try {
    SSHConnect(db, "db.internal", "3306");
    // Reached only when the call returns normally. An exception of another type is not caught here
    // and fails the test by itself.
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Connection refused by the SSH server");
  }
  EXPECT_TRUE(SSHSessionTable().empty());
  // The tunnel port is stored only after a successful open, so a failed one leaves the database's
  // value alone.
  EXPECT_EQ(db.set_tunnel_port_calls, 0);
}

TEST_F(SSHForwardingWithStandIn, RemotePortIsANumberOrATcpServiceName) {
  const struct {
    const char* text;
    // A leading blank is still read as a number. The names are resolved through the system's TCP
    // services, so the machine running the test must know "mysql" and "ssh".
    int port;
  } cases[] = {{"3306", 3306}, {" 3307", 3307}, {"mysql", 3306}, {"ssh", 22}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Rec() = Recorder();
    FakeDatabase db = Database();
    SSHConnect(db, "db.internal", c.text);
    ASSERT_EQ(Rec().connects.size(), 1u);
    EXPECT_EQ(Rec().connects[0].remote_port, c.port);
    // Needed between the cases: "3306" and "mysql" mean the same target, so a session left open
    // could be shared and no connect would be recorded.
    SSHDisconnect(db.tunnel_port);
  }
}

TEST_F(SSHForwardingWithStandIn, AnUnknownServiceNameRaisesTheInvalidServiceMessage) {
  FakeDatabase db = Database();
  const char* const name = "no-such-service-dv";
  try {
    SSHConnect(db, "db.internal", name);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), std::string("Invalid service name: ") + name +
                               "\rError: the system knows no TCP service of that name");
  }
  // The port is resolved before the engine is asked, so a bad name costs no connection attempt.
  EXPECT_TRUE(Rec().connects.empty());

  // A translation is used; one that does not fit the two texts falls back to the built-in one.
  SetSSHTextLookup([](const std::string& id, const std::string& text) {
    // The lookup gets a message id and the built-in text. Only this id is translated; the first %s
    // takes the service name, the second the reason.
    return id == "idsInvalidServiceNameFmt" ? "Dienst %s unbekannt (%s)" : text;
  });
  EXPECT_THROW(
      {
        try {
          SSHConnect(db, "db.internal", name);
        } catch (const Exception& e) {
          // The message is checked inside and the exception thrown on, because EXPECT_THROW sees
          // only the type and needs it to leave the block.
          EXPECT_EQ(e.Message(), std::string("Dienst ") + name +
                                     " unbekannt (the system knows no TCP service of that name)");
          throw;
        }
      },
      Exception);
  // These conversions do not match two text arguments, so formatting with them must be refused.
  SetSSHTextLookup([](const std::string&, const std::string&) { return "%d%d%n"; });
  try {
    SSHConnect(db, "db.internal", name);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // rfind with position 0 can match only at the very start, so this tests for the built-in
    // text's prefix.
    EXPECT_EQ(e.Message().rfind("Invalid service name: ", 0), 0u) << e.Message();
  }
}

TEST_F(SSHForwardingWithStandIn, CheckKeyAsksTheEngineUnlessTheTunnelIsAlreadyOpen) {
  FakeDatabase db = Database();
  db.use_key_file = true;
  db.key_file = "/keys/id";
  const struct {
    int engine_result;
    bool needs_passphrase;
  } cases[] = {{0, false}, {1, true}, {2, false}};
  // Of these results only 1 asks for a passphrase; 0 and 2 both give false, and the negative one
  // tried below raises an exception.
  for (const auto& c : cases) {
    Rec().check_key_result = c.engine_result;
    EXPECT_EQ(SSHCheckKey(db), c.needs_passphrase) << c.engine_result;
  }
  // One question to the engine per call: nothing is remembered from one check to the next.
  EXPECT_EQ(Rec().checked_keys, std::vector<std::string>(3, "/keys/id"));

  Rec().check_key_result = -1;
  try {
    SSHCheckKey(db);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "You private key not found or key have unknown format, please convert key in "
              "OPENSSH, SSHCOM or PUTTY format!");
  }

  // The session on the database's tunnel port is open and will be shared: the key is not
  // looked at.
  SSHConnect(db, "db.internal", "3306");
  // Drops the four checks recorded so far. The engine's result is still -1, so asking it again
  // would raise an exception instead of giving false.
  Rec().checked_keys.clear();
  EXPECT_FALSE(SSHCheckKey(db));
  EXPECT_TRUE(Rec().checked_keys.empty());
}

TEST_F(SSHForwardingWithStandIn, DisconnectOfAPortWithoutSessionDoesNothing) {
  FakeDatabase db = Database();
  SSHConnect(db, "db.internal", "3306");
  // The open session is on 41000, so 41001 and 0 both belong to no session; neither may lower its
  // UseCount.
  SSHDisconnect(db.tunnel_port + 1);
  SSHDisconnect(0);
  EXPECT_TRUE(Rec().disconnects.empty());
  ASSERT_EQ(SSHSessionTable().size(), 1u);
  EXPECT_EQ(SSHSessionTable()[0].UseCount, 1);
}

TEST_F(SSHForwardingWithStandIn, AnEngineThatCannotBeLoadedGivesTheCannotLoadMessage) {
  SetSSHEngineLibrary({ConnectA, RecordCheckKey, nullptr});  // an entry point is missing
  // Without this, entry points bound before the change could still be in use and the missing one
  // would go unnoticed.
  UnloadSSHEngine();
  EXPECT_FALSE(LoadSSHEngine());
  std::int32_t local_port = 0;
  try {
    OpenSSHSession("h", 22, local_port, "r", 3306, "u", "p", "", "");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Can't load sshfwd.dll!");
  }
  FakeDatabase db = Database();
  EXPECT_THROW(SSHCheckKey(db), Exception);
  // Even though ConnectA is present, an incomplete set is rejected as a whole and none of its
  // functions is called.
  EXPECT_TRUE(Rec().connects.empty());
  EXPECT_TRUE(SSHSessionTable().empty());
}

TEST_F(SSHForwardingWithStandIn, LoadingAgainBindsAgain) {
  EXPECT_TRUE(LoadSSHEngine());
  // The library is changed while the engine is loaded; the second load must pick up ConnectB
  // instead of keeping ConnectA.
  SetSSHEngineLibrary(RecordingEngine(ConnectB));
  EXPECT_TRUE(LoadSSHEngine());  // already loaded, bound once more
  FakeDatabase db = Database();
  SSHConnect(db, "db.internal", "3306");
  ASSERT_EQ(Rec().connects.size(), 1u);
  EXPECT_EQ(Rec().connects[0].engine, "B");

  // Unbound meanwhile: the last disconnect binds again and still closes the session.
  UnloadSSHEngine();
  // The table outlives the unload, so the session is still found by its port and its handle 100
  // reaches the engine.
  SSHDisconnect(db.tunnel_port);
  EXPECT_EQ(Rec().disconnects, std::vector<std::uint32_t>{100});
  EXPECT_TRUE(SSHSessionTable().empty());
}

TEST_F(SSHForwardingWithStandIn, LocalPortGivenByTheCallerIsKeptWhenSharing) {
  std::int32_t first = 0;
  OpenSSHSession("h", 22, first, "r", 3306, "u", "p", "", "");
  // Zero asks for a port, and the shared session's 41000 is filled in. A value already set, such
  // as 5555 below, is left as it is even though the session listens on 41000.
  std::int32_t second = 0;
  OpenSSHSession("h", 22, second, "r", 3306, "u", "other", "", "");
  std::int32_t third = 5555;
  OpenSSHSession("h", 22, third, "r", 3306, "u", "p", "", "");
  EXPECT_EQ(first, 41000);
  EXPECT_EQ(second, 41000);
  EXPECT_EQ(third, 5555);
  EXPECT_EQ(Rec().connects.size(), 1u);
  ASSERT_EQ(SSHSessionTable().size(), 1u);
  // All three calls count as uses, including the one that kept its own port, so three disconnects
  // are needed to close the session.
  EXPECT_EQ(SSHSessionTable()[0].UseCount, 3);
}

// Runs in a fresh process: the unit's state there has never been initialised.
TEST(SSHForwardingFreshProcess, AnUninitialisedEngineGivesTheInitialiseMessage) {
  // The "threadsafe" style starts the test program again for the child instead of only forking, so
  // nothing earlier tests initialised is carried over. The fixture is not used here because its
  // SetUp calls SSHInitEngine.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string expected =
      "You should initialize the SSH Engine to use the SSH tunneling.\r\n"
      "Use SSHFwd.SSHInitEngine function for this purpose.";
  // Failed expectations inside the child would not reach the parent, so the child counts the right
  // messages and reports through its exit code: 0 only when both calls raised the message and the
  // engine was never reached.
  EXPECT_EXIT(
      {
        SetSSHEngineLibrary(RecordingEngine());
        int failures = 0;
        std::int32_t local_port = 0;
        try {
          OpenSSHSession("h", 22, local_port, "r", 3306, "u", "p", "", "");
        } catch (const Exception& e) {
          if (e.Message() == expected) ++failures;
        }
        FakeDatabase db;
        try {
          // Unloading does not stand in for initialising: the key check afterwards must still give
          // the same message.
          UnloadSSHEngine();
          SSHCheckKey(db);
        } catch (const Exception& e) {
          if (e.Message() == expected) ++failures;
        }
        std::_Exit(failures == 2 && Rec().connects.empty() && Rec().checked_keys.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dv
