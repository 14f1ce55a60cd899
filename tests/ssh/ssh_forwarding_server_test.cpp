// The process-wide SSH tunnel table with the real engine against the private sshd and MariaDB
// server: shared sessions, workers connecting at once, password logins and real key files.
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
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::ConnectTcp;
using test::Fd;
using test::GetSshServer;
using test::GetTestServer;
using test::ReadServerVersion;
using test::Refuses;
using test::TempDir;
using test::TrustingKeyFolder;

using test::FakeDatabase;

// ---- With a recording engine -------------------------------------------------------------------

// Closes whatever a test left open, so that every test starts with an empty table.
void DisconnectAll() {
  for (auto table = SSHSessionTable(); !table.empty(); table = SSHSessionTable())
    SSHDisconnect(table.front().LocalPort);
}

// ---- With the real engine, the private sshd and MariaDB ---------------------------------------

class SSHForwardingWithServers : public ::testing::Test {
 protected:
  void SetUp() override {
    DisconnectAll();
    SetSSHEngineLibrary(OwnSSHEngine());
    SSHInitEngine(folder_.Path());
    ASSERT_TRUE(LoadSSHEngine());
  }
  void TearDown() override { DisconnectAll(); }

  static FakeDatabase KeyDatabase() {
    const auto& s = GetSshServer();
    FakeDatabase db;
    db.host = s.host;
    db.port = s.port;
    db.login = s.user;
    db.use_key_file = true;
    db.key_file = s.key;
    return db;
  }
  static std::string MariaDbPort() { return std::to_string(GetTestServer().port); }
  static bool ReachesMariaDb(int port) {
    Fd fd(ConnectTcp(port));
    return fd.Get() >= 0 && ReadServerVersion(fd.Get()).find("MariaDB") != std::string::npos;
  }

  TrustingKeyFolder folder_;
};

TEST_F(SSHForwardingWithServers, TwoDatabasesShareOneTunnelUntilBothDisconnect) {
  FakeDatabase first = KeyDatabase();
  // Same account, but password login with a wrong password: shares the open session.
  FakeDatabase second = KeyDatabase();
  second.use_key_file = false;
  second.password = "not-the-password";

  SSHConnect(first, "127.0.0.1", MariaDbPort());
  SSHConnect(second, "127.0.0.1", MariaDbPort());
  ASSERT_GT(first.tunnel_port, 0);
  EXPECT_EQ(second.tunnel_port, first.tunnel_port);
  ASSERT_EQ(SSHSessionTable().size(), 1u);
  EXPECT_TRUE(ReachesMariaDb(first.tunnel_port));

  SSHDisconnect(first.tunnel_port);
  EXPECT_TRUE(ReachesMariaDb(second.tunnel_port));  // still open for the second
  SSHDisconnect(second.tunnel_port);
  EXPECT_TRUE(Refuses(second.tunnel_port));
  EXPECT_TRUE(SSHSessionTable().empty());
}

TEST_F(SSHForwardingWithServers, WorkersConnectingAtOnceShareOneSession) {
  constexpr int kWorkers = 6;
  std::vector<FakeDatabase> databases(kWorkers, KeyDatabase());
  std::vector<std::string> errors(kWorkers);
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, i] {
      try {
        SSHConnect(databases[i], "127.0.0.1", MariaDbPort());
      } catch (const Exception& e) {
        errors[i] = e.Message();
      }
    });
  }
  for (auto& t : workers) t.join();
  for (int i = 0; i < kWorkers; ++i) {
    EXPECT_EQ(errors[i], "");
    EXPECT_EQ(databases[i].tunnel_port, databases[0].tunnel_port);
  }
  const auto table = SSHSessionTable();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].UseCount, kWorkers);
  EXPECT_TRUE(ReachesMariaDb(databases[0].tunnel_port));

  workers.clear();
  for (int i = 0; i < kWorkers; ++i)
    workers.emplace_back([&, i] { SSHDisconnect(databases[i].tunnel_port); });
  for (auto& t : workers) t.join();
  EXPECT_TRUE(SSHSessionTable().empty());
  EXPECT_TRUE(Refuses(databases[0].tunnel_port));
}

TEST_F(SSHForwardingWithServers, AWrongPasswordRaisesAClearMessage) {
  FakeDatabase db = KeyDatabase();
  db.use_key_file = false;
  db.login =
      GetSshServer().password_user.empty() ? GetSshServer().user : GetSshServer().password_user;
  db.password = "not-the-password";
  try {
    SSHConnect(db, "127.0.0.1", MariaDbPort());
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("SSH login failed"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find(db.login), std::string::npos) << e.Message();
  }
  EXPECT_TRUE(SSHSessionTable().empty());
  EXPECT_EQ(db.tunnel_port, 0);
}

TEST_F(SSHForwardingWithServers, PasswordLoginOpensTheTunnel) {
  if (GetSshServer().password_user.empty())
    GTEST_SKIP() << "password login needs the sshd script to run as root";
  FakeDatabase db = KeyDatabase();
  db.use_key_file = false;
  db.login = GetSshServer().password_user;
  db.password = GetSshServer().password;
  SSHConnect(db, "127.0.0.1", MariaDbPort());
  EXPECT_TRUE(ReachesMariaDb(db.tunnel_port));
  SSHDisconnect(db.tunnel_port);
}

TEST_F(SSHForwardingWithServers, CheckKeyWithRealKeyFiles) {
  const auto& s = GetSshServer();
  TempDir dir;
  test::WriteFileBytes(dir.File("garbage"), "garbage\n");
  FakeDatabase db = KeyDatabase();
  const struct {
    std::string key_file;
    bool needs_passphrase;
  } cases[] = {{s.key, false}, {s.key_pass, true}, {s.key_pem, false}, {s.key_pem_pass, true}};
  for (const auto& c : cases) {
    db.key_file = c.key_file;
    EXPECT_EQ(SSHCheckKey(db), c.needs_passphrase) << c.key_file;
  }
  db.key_file = dir.File("garbage");
  EXPECT_THROW(SSHCheckKey(db), Exception);

  // A key that needs its pass phrase opens the tunnel once given it.
  db.key_file = s.key_pass;
  db.passphrase = s.passphrase;
  SSHConnect(db, "127.0.0.1", MariaDbPort());
  EXPECT_TRUE(ReachesMariaDb(db.tunnel_port));
  // The tunnel is open: no question about the key, whatever the file is now.
  db.key_file = dir.File("garbage");
  EXPECT_FALSE(SSHCheckKey(db));
}

}  // namespace
}  // namespace dv
