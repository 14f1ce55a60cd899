// The MySQL server host against the private servers: connecting directly, through the HTTP
// tunnel and through SSH; the server's variables, status values, processes and databases;
// statements and reconnects.
#include "metadata/mysql/my_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "baseapp/ssh_forwarding.h"
#include "dataaccess/client/direct_access.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "tests/ssh/ssh_test_support.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::GetSshServer;
using test::GetTestServer;
using test::GetTunnelUrl;
using test::TrustingKeyFolder;

// Points a host straight at the test server.
void ConfigureDirect(TMyHost& host) {
  const auto& server = GetTestServer();
  host.SetHost(server.host);
  host.SetPort(std::to_string(server.port));
  host.SetLogin(server.user);
  host.SetPassword(server.password);
}

std::string HostUniqueName(const std::string& base) {
  static int counter = 0;
  return base + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// The server's number for the host's own connection.
std::int32_t OwnConnectionId(TMyHost& host) {
  host.Variables().Refresh();
  const TMyVariable* id = host.Variables().FindByName("pseudo_thread_id");
  return id ? std::stoi(id->Value()) : -1;
}

const TMyProcess* FindProcess(const TMyProcesses& processes, std::int32_t id) {
  for (int i = 0; i < processes.Count(); ++i)
    if (processes.GetItem(i)->Id == id) return processes.GetItem(i);
  return nullptr;
}

// The host part of a process list's Host column: a TCP client shows "address:port", a
// client on the Unix socket "localhost" alone.
bool CameOverTcp(const std::string& process_host) {
  const auto colon = process_host.rfind(':');
  return colon != std::string::npos && colon + 1 < process_host.size() &&
         process_host.find_first_not_of("0123456789", colon + 1) == std::string::npos;
}

// ---- Direct connection ----------------------------------------------------------------------

class MyHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ConfigureDirect(host_); }
  TMyHost host_;
};

TEST_F(MyHostTest, ReadsVariablesFirstAndStatusValuesAfterThem) {
  ASSERT_TRUE(host_.Connect());
  ASSERT_TRUE(host_.GetConnected());
  TMyVariables& variables = host_.Variables();
  variables.Refresh();

  const TMyVariable* version = variables.FindByName("version");
  ASSERT_NE(version, nullptr);
  EXPECT_FALSE(version->IsStatus());
  EXPECT_GT(host_.GetServerVersion(), 50000);
  EXPECT_EQ(host_.GetServerVersion(), MySqlServerVersion(version->Value())) << version->Value();
  EXPECT_EQ(variables.FindByName("VERSION"), nullptr);
  const TMyVariable* uptime = variables.FindByName("Uptime");
  ASSERT_NE(uptime, nullptr);
  EXPECT_TRUE(uptime->IsStatus());

  int first_status = -1;
  for (int i = 0; i < variables.Count(); ++i) {
    if (variables.GetItem(i)->IsStatus()) {
      if (first_status < 0) first_status = i;
    } else {
      EXPECT_LT(first_status, 0) << "variable " << variables.GetItem(i)->Name()
                                 << " after a status value";
    }
  }
  EXPECT_GT(first_status, 0);

  // A second refresh replaces the list rather than adding to it.
  const int count = variables.Count();
  variables.Refresh();
  EXPECT_NEAR(variables.Count(), count, 5);
}

TEST_F(MyHostTest, ListsOfAClosedHostAreEmpty) {
  host_.Variables().Add()->SetName("left over");
  host_.Processes().Add()->Id = 7;
  host_.Variables().Refresh();
  host_.Processes().Refresh();
  EXPECT_EQ(host_.Variables().Count(), 0);
  EXPECT_EQ(host_.Processes().Count(), 0);
  EXPECT_EQ(host_.GetServerVersion(), 0);
  EXPECT_EQ(host_.GetServerVersionText(), "");

  // Disconnecting empties what a connected host read.
  ASSERT_TRUE(host_.Connect());
  host_.Variables().Refresh();
  host_.Processes().Refresh();
  ASSERT_GT(host_.Variables().Count(), 0);
  ASSERT_GT(host_.Processes().Count(), 0);
  host_.Disconnect();
  EXPECT_FALSE(host_.GetConnected());
  EXPECT_EQ(host_.Variables().Count(), 0);
  EXPECT_EQ(host_.Processes().Count(), 0);
}

// A host of a descendant class reads into the lists its own factories make.
class TRecordingVariables : public TMyVariables {
 public:
  using TMyVariables::TMyVariables;
  void Refresh() override {
    ++refreshes;
    TMyVariables::Refresh();
  }
  int refreshes = 0;
};

class TRecordingProcesses : public TMyProcesses {
 public:
  using TMyProcesses::TMyProcesses;
  void Refresh() override {
    ++refreshes;
    TMyProcesses::Refresh();
  }
  int refreshes = 0;
};

class TRecordingHost : public TMyHost {
 public:
  std::unique_ptr<TMyVariables> CreateVariables() override {
    ++made;
    return std::make_unique<TRecordingVariables>(this);
  }
  std::unique_ptr<TMyProcesses> CreateProcesses() override {
    ++made;
    return std::make_unique<TRecordingProcesses>(this);
  }
  int made = 0;
};

TEST(MyHostFactories, RefreshFillsTheListsTheFactoriesMade) {
  TRecordingHost host;
  ConfigureDirect(host);
  ASSERT_TRUE(host.Connect());
  host.Refresh();
  auto* variables = dynamic_cast<TRecordingVariables*>(&host.Variables());
  auto* processes = dynamic_cast<TRecordingProcesses*>(&host.Processes());
  ASSERT_NE(variables, nullptr);
  ASSERT_NE(processes, nullptr);
  EXPECT_EQ(variables->refreshes, 1);
  EXPECT_EQ(processes->refreshes, 1);
  EXPECT_NE(variables->FindByName("version"), nullptr);
  EXPECT_GT(processes->Count(), 0);
  // Each list is made once and kept over a disconnect, which empties it.
  host.Disconnect();
  EXPECT_EQ(&host.Variables(), variables);
  EXPECT_EQ(variables->Count(), 0);
  EXPECT_EQ(processes->Count(), 0);
  EXPECT_EQ(host.made, 2);
}

TEST_F(MyHostTest, ProcessListShowsOwnAndOtherSessionsWithLineFeedsAsBlanks) {
  const auto& server = GetTestServer();
  ASSERT_TRUE(host_.Connect());
  const std::int32_t own_id = OwnConnectionId(host_);
  ASSERT_GT(own_id, 0);

  // A second session waits for a lock this one holds, so that its statement stays in the list
  // while we read it. Its text has line feeds, a carriage return and a character outside the
  // basic plane (lost on a three-byte utf8 session).
  const std::string lock = HostUniqueName("dv_host_lock");
  host_.ExecSQL("SELECT GET_LOCK('" + lock + "', 0)");
  const std::string waiting =
      "SELECT GET_LOCK('" + lock + "', 60),\n'first\nsecond\r\nthird \xF0\x9F\x98\x80'";
  TMyHost other;
  ConfigureDirect(other);
  ASSERT_TRUE(other.Connect());
  const std::int32_t other_id = OwnConnectionId(other);
  std::string other_error;
  std::thread waiter([&] {
    try {
      other.ExecSQL(waiting);
    } catch (const std::exception& e) {
      other_error = e.what();
    }
  });
  struct Release {
    TMyHost& host;
    std::thread& waiter;
    ~Release() {
      host.Disconnect();  // gives the lock back, whatever happened
      waiter.join();
    }
  } release{host_, waiter};

  const TMyProcess* waiting_process = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    host_.Processes().Refresh();
    waiting_process = FindProcess(host_.Processes(), other_id);
    if (waiting_process && waiting_process->Info.find("GET_LOCK") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(waiting_process, nullptr);
  EXPECT_EQ(waiting_process->Info,
            "SELECT GET_LOCK('" + lock + "', 60), 'first second\r third \xF0\x9F\x98\x80'");
  EXPECT_EQ(waiting_process->User, server.user);
  EXPECT_EQ(waiting_process->Command, "Query");
  EXPECT_GE(waiting_process->Time, 0);

  const TMyProcess* own = FindProcess(host_.Processes(), own_id);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->Info, "SHOW FULL PROCESSLIST");
  EXPECT_EQ(own->User, server.user);
  EXPECT_EQ(own->Db, "");
  EXPECT_TRUE(CameOverTcp(own->Host)) << own->Host;
  EXPECT_EQ(other_error, "");
}

TEST_F(MyHostTest, DatabaseNamesListTheTestDatabase) {
  TStringList names;
  // A closed host connects for the list and is closed again.
  host_.GetDatabaseNames(&names);
  EXPECT_FALSE(host_.GetConnected());
  EXPECT_GE(names.IndexOf(GetTestServer().database), 0);
  EXPECT_GE(names.IndexOf("information_schema"), 0);

  ASSERT_TRUE(host_.Connect());
  names.Clear();
  names.Add("stale");
  host_.GetDatabaseNames(&names);
  EXPECT_TRUE(host_.GetConnected());
  EXPECT_EQ(names.IndexOf("stale"), -1);
  EXPECT_GE(names.IndexOf(GetTestServer().database), 0);
  host_.GetDatabaseNames(nullptr);
}

TEST_F(MyHostTest, ExecSQLRunsOnTheHostSessionAndRaisesTheServerText) {
  host_.ExecSQL("SELECT no_such_function()");  // closed: nothing happens
  ASSERT_TRUE(host_.Connect());

  host_.ExecSQL("SET SESSION wait_timeout = 12345");
  host_.Variables().Refresh();
  const TMyVariable* timeout = host_.Variables().FindByName("wait_timeout");
  ASSERT_NE(timeout, nullptr);
  EXPECT_EQ(timeout->Value(), "12345");

  const std::string table = "`" + GetTestServer().database + "`.no_such_table_dv";
  try {
    host_.ExecSQL("SELECT * FROM " + table);
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("no_such_table_dv"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("doesn't exist"), std::string::npos) << e.Message();
  }
  // The session is fine after the error.
  EXPECT_NO_THROW(host_.ExecSQL("DO 1"));
  EXPECT_TRUE(host_.Transaction().Connected());
}

TEST_F(MyHostTest, AWrongPasswordRaisesAndLeavesTheHostClosed) {
  host_.SetPassword("not-the-password");
  try {
    host_.Connect();
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("Access denied"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(host_.GetConnected());
  EXPECT_FALSE(host_.Transaction().Connected());

  host_.SetPassword(GetTestServer().password);
  EXPECT_TRUE(host_.Connect());
  EXPECT_TRUE(host_.GetConnected());
}

TEST_F(MyHostTest, ChangedSettingsReconnectAConnectedHost) {
  ASSERT_TRUE(host_.Connect());
  const std::int32_t first = OwnConnectionId(host_);

  // The same values change nothing.
  host_.SetLogin(GetTestServer().user);
  host_.SetPassword(GetTestServer().password);
  host_.SetHost(GetTestServer().host);
  host_.SetPort(std::to_string(GetTestServer().port));
  EXPECT_EQ(OwnConnectionId(host_), first);

  // Another host name for the same server: a new session.
  host_.SetHost("localhost");
  ASSERT_TRUE(host_.GetConnected());
  const std::int32_t second = OwnConnectionId(host_);
  EXPECT_NE(second, first);
  EXPECT_EQ(host_.Connection().Host(), "localhost");

  // A port given as text that is the same number is still another value.
  host_.SetPort(" " + std::to_string(GetTestServer().port));
  ASSERT_TRUE(host_.GetConnected());
  EXPECT_NE(OwnConnectionId(host_), second);

  // A wrong password: the reconnect fails and the host stays closed.
  EXPECT_THROW(host_.SetPassword("not-the-password"), EDatabaseError);
  EXPECT_FALSE(host_.GetConnected());
  // A closed host only stores.
  host_.SetPassword(GetTestServer().password);
  EXPECT_FALSE(host_.GetConnected());
  EXPECT_EQ(host_.GetPassword(), GetTestServer().password);

  host_.SetConnected(true);
  EXPECT_TRUE(host_.GetConnected());
  host_.SetConnected(false);
  EXPECT_FALSE(host_.GetConnected());
}

TEST_F(MyHostTest, TheConnectionCharacterSetComesFromTheClientSetting) {
  // None chosen: the session keeps the full UTF-8 the data access layer asks for (MariaDB has
  // no single server character set to take instead).
  ASSERT_TRUE(host_.Connect());
  EXPECT_EQ(host_.Connection().GetCharset(), myctUnknown);
  host_.Variables().Refresh();
  ASSERT_NE(host_.Variables().FindByName("character_set_client"), nullptr);
  EXPECT_EQ(host_.Variables().FindByName("character_set_client")->Value(), "utf8mb4");
  host_.Disconnect();

  host_.ClientCharset = myctLatin1;
  ASSERT_TRUE(host_.Connect());
  EXPECT_EQ(host_.Connection().GetCharset(), myctLatin1);
  host_.Variables().Refresh();
  EXPECT_EQ(host_.Variables().FindByName("character_set_client")->Value(), "latin1");
}

// ---- HTTP tunnel ------------------------------------------------------------------------------

TEST_F(MyHostTest, ConnectsThroughTheHttpTunnel) {
  ASSERT_TRUE(host_.Connect());
  const std::int32_t direct_version = host_.GetServerVersion();
  EXPECT_TRUE(host_.SupportsTransactions());
  host_.Disconnect();

  host_.SetConnectionType(dbctHTTP);
  host_.HttpProxy = GetTunnelUrl();
  ASSERT_TRUE(host_.Connect());
  EXPECT_TRUE(host_.Connection().UseTunnel());
  EXPECT_EQ(host_.Connection().TunnelUrl(), GetTunnelUrl());
  EXPECT_EQ(host_.GetServerVersion(), direct_version);
  EXPECT_FALSE(host_.SupportsTransactions());

  host_.Variables().Refresh();
  ASSERT_NE(host_.Variables().FindByName("version"), nullptr);
  host_.Processes().Refresh();
  EXPECT_GT(host_.Processes().Count(), 0);
  TStringList names;
  host_.GetDatabaseNames(&names);
  EXPECT_GE(names.IndexOf(GetTestServer().database), 0);

  // Back to the direct way: the tunnel is off again.
  host_.Disconnect();
  host_.SetUseHttpTunnel(false);
  ASSERT_TRUE(host_.Connect());
  EXPECT_FALSE(host_.Connection().UseTunnel());
}

// ---- SSH tunnel -------------------------------------------------------------------------------

// Closes whatever a test left open, so that every test starts with an empty session table.
void CloseAllSessions() {
  for (auto table = SSHSessionTable(); !table.empty(); table = SSHSessionTable())
    SSHDisconnect(table.front().LocalPort);
}

class MyHostSSHTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CloseAllSessions();
    SetSSHEngineLibrary(OwnSSHEngine());
    SSHInitEngine(folder_.Path());
    ASSERT_TRUE(LoadSSHEngine());
  }
  void TearDown() override {
    SetKeyPassphraseHook({});
    CloseAllSessions();
  }

  // The host's own host and port are the MariaDB server as the sshd sees it.
  static void ConfigureSSH(TMyHost& host) {
    const auto& s = GetSshServer();
    ConfigureDirect(host);
    host.SetHost("127.0.0.1");
    host.SetConnectionType(dbctSSH);
    host.SSHHost = s.host;
    host.SSHPort = s.port;
    host.SSHLogin = s.user;
    host.SSHUseKeyFile = true;
    host.SSHKeyFile = s.key;
  }

  TrustingKeyFolder folder_;
};

TEST_F(MyHostSSHTest, ConnectsOverTcpThroughTheTunnelAndGivesTheSessionBack) {
  TMyHost host;
  ConfigureSSH(host);
  ASSERT_TRUE(host.Connect());
  ASSERT_TRUE(host.GetConnected());
  ASSERT_GT(host.TunnelPort, 0);
  EXPECT_EQ(host.Connection().Host(), "127.0.0.1");
  EXPECT_EQ(host.Connection().Port(), std::to_string(host.TunnelPort));
  auto table = SSHSessionTable();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].LocalPort, host.TunnelPort);
  EXPECT_EQ(table[0].UseCount, 1);
  EXPECT_EQ(table[0].RemotePort, GetTestServer().port);

  // The server sees our session come over TCP (from the sshd), not over its socket.
  const std::int32_t own_id = OwnConnectionId(host);
  host.Processes().Refresh();
  const TMyProcess* own = FindProcess(host.Processes(), own_id);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(CameOverTcp(own->Host)) << own->Host;

  const std::int32_t tunnel_port = host.TunnelPort;
  host.Disconnect();
  EXPECT_FALSE(host.GetConnected());
  EXPECT_TRUE(SSHSessionTable().empty());
  EXPECT_EQ(host.TunnelPort, tunnel_port);  // kept, as the settings of the last tunnel
}

TEST_F(MyHostSSHTest, AHostSharingASessionTakesOneUseAndGivesBackOnlyThatOne) {
  TMyHost owner;
  ConfigureSSH(owner);
  ASSERT_TRUE(owner.Connect());

  // Settings copied from a connected owner, tunnel port included.
  TMyHost host;
  ConfigureSSH(host);
  host.TunnelPort = owner.TunnelPort;
  ASSERT_TRUE(host.Connect());
  EXPECT_EQ(host.TunnelPort, owner.TunnelPort);
  auto table = SSHSessionTable();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].UseCount, 2);

  host.Disconnect();
  host.Disconnect();  // a second disconnect has no use left to give back
  host.SetConnected(false);
  table = SSHSessionTable();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].UseCount, 1);
  // The owner's tunnel is still open.
  owner.Variables().Refresh();
  EXPECT_NE(owner.Variables().FindByName("version"), nullptr);

  // A reconnect takes a use again; freeing a connected host gives it back.
  {
    TMyHost temporary;
    ConfigureSSH(temporary);
    temporary.TunnelPort = owner.TunnelPort;
    ASSERT_TRUE(temporary.Connect());
    ASSERT_TRUE(temporary.Connect());  // connects again: still one use
    EXPECT_EQ(SSHSessionTable().at(0).UseCount, 2);
  }
  EXPECT_EQ(SSHSessionTable().at(0).UseCount, 1);

  owner.Disconnect();
  EXPECT_TRUE(SSHSessionTable().empty());
}

TEST_F(MyHostSSHTest, AWrongDatabasePasswordLeavesNoSessionUseBehind) {
  TMyHost host;
  ConfigureSSH(host);
  host.SetPassword("not-the-password");
  try {
    host.Connect();
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("Access denied"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(host.GetConnected());
  EXPECT_TRUE(SSHSessionTable().empty());
  EXPECT_EQ(host.TunnelPort, 0);

  // With a shared session, only the failed attempt's use goes.
  TMyHost owner;
  ConfigureSSH(owner);
  ASSERT_TRUE(owner.Connect());
  host.TunnelPort = owner.TunnelPort;
  EXPECT_THROW(host.Connect(), EDatabaseError);
  ASSERT_EQ(SSHSessionTable().size(), 1u);
  EXPECT_EQ(SSHSessionTable()[0].UseCount, 1);
  EXPECT_EQ(host.TunnelPort, owner.TunnelPort);
  host.Disconnect();
  EXPECT_EQ(SSHSessionTable().size(), 1u);
}

TEST_F(MyHostSSHTest, AKeyThatNeedsAPassPhraseAsksForIt) {
  const auto& s = GetSshServer();
  TMyHost host;
  ConfigureSSH(host);
  host.SSHKeyFile = s.key_pass;

  // No answer: nothing is opened, and the host stays closed without an error.
  int questions = 0;
  SetKeyPassphraseHook([&](TObject* sender, std::string& text) {
    ++questions;
    EXPECT_EQ(sender, &host);
    text.clear();
  });
  EXPECT_TRUE(host.Connect());
  EXPECT_EQ(questions, 1);
  EXPECT_FALSE(host.GetConnected());
  EXPECT_TRUE(SSHSessionTable().empty());
  host.Variables().Refresh();
  EXPECT_EQ(host.Variables().Count(), 0);
  host.Disconnect();
  EXPECT_TRUE(SSHSessionTable().empty());

  SetKeyPassphraseHook([&](TObject*, std::string& text) {
    ++questions;
    text = s.passphrase;
  });
  ASSERT_TRUE(host.Connect());
  EXPECT_EQ(questions, 2);
  EXPECT_TRUE(host.GetConnected());
  EXPECT_EQ(host.KeyPassphrase, s.passphrase);
  host.Disconnect();
  EXPECT_TRUE(SSHSessionTable().empty());
}

TEST_F(MyHostSSHTest, PasswordLoginOpensTheTunnel) {
  if (GetSshServer().password_user.empty())
    GTEST_SKIP() << "password login needs the sshd script to run as root";
  TMyHost host;
  ConfigureSSH(host);
  host.SSHUseKeyFile = false;
  host.SSHLogin = GetSshServer().password_user;
  host.SSHPassword = GetSshServer().password;
  ASSERT_TRUE(host.Connect());
  host.Variables().Refresh();
  EXPECT_NE(host.Variables().FindByName("version"), nullptr);
  host.Disconnect();
  EXPECT_TRUE(SSHSessionTable().empty());
}

}  // namespace
}  // namespace dv
