// The SSH forwarding engine against the private sshd and MariaDB server: logins, host-key
// checks, the loopback-only listener, many connections at once, clean shutdown, key checks.
#include "platform/ssh_forward_engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

struct Login {
  std::string user;
  std::string password;
  std::string key_file;
  std::string passphrase;
};

Login KeyLogin() {
  return {GetSshServer().user, "", GetSshServer().key, ""};
}

// An open forward, closed at the end of the scope.
class Tunnel {
 public:
  Tunnel(const Login& login, const std::string& key_folder, int remote_port,
         const std::string& remote_host = "127.0.0.1", int local_port = 0)
      : local_port_(local_port) {
    error_ = SshForwardConnect(handle_, GetSshServer().host, GetSshServer().port, local_port_,
                               remote_host, remote_port, login.user, login.password, login.key_file,
                               login.passphrase, key_folder);
  }
  ~Tunnel() { Close(); }
  Tunnel(const Tunnel&) = delete;
  Tunnel& operator=(const Tunnel&) = delete;

  void Close() {
    if (handle_ != 0) SshDisconnect(handle_);
  }
  bool Ok() const { return !error_.has_value(); }
  std::string Error() const { return error_.value_or(""); }
  int LocalPort() const { return local_port_; }
  std::uint32_t Handle() const { return handle_; }

 private:
  std::uint32_t handle_ = 0;
  int local_port_;
  std::optional<std::string> error_;
};

class HookGuard {
 public:
  explicit HookGuard(TSshHostKeyHook hook) { SetSshHostKeyHook(std::move(hook)); }
  ~HookGuard() { SetSshHostKeyHook({}); }
};

// Runs a query with the mariadb client program against 127.0.0.1:port; its output.
std::string RunMariaDbQuery(int port, const std::string& sql) {
  const auto& db = GetTestServer();
  const std::string command = "MYSQL_PWD='" + db.password +
                              "' mariadb --no-defaults --protocol=TCP --connect-timeout=20"
                              " -h 127.0.0.1 -P " +
                              std::to_string(port) + " -u '" + db.user + "' -N -B -e \"" + sql +
                              "\" 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

// The local addresses that listen on the port (from /proc/net/tcp, as hexadecimal IPv4).
std::vector<std::string> ListeningAddresses(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // header
  std::vector<std::string> addresses;
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, "%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() == 13 && local.substr(9) == port_hex)
      addresses.push_back(local.substr(0, 8));
  }
  return addresses;
}

TEST(SshForwardEngineOnServer, ReachesMariaDbOnlyThroughTheForwardedPort) {
  TrustingKeyFolder folder;
  Tunnel tunnel(KeyLogin(), folder.Path(), GetTestServer().port);
  ASSERT_TRUE(tunnel.Ok()) << tunnel.Error();
  ASSERT_GT(tunnel.LocalPort(), 0);
  EXPECT_NE(tunnel.LocalPort(), GetTestServer().port);

  Fd fd(ConnectTcp(tunnel.LocalPort()));
  ASSERT_GE(fd.Get(), 0);
  EXPECT_NE(ReadServerVersion(fd.Get()).find("MariaDB"), std::string::npos);

  // A whole client session over the tunnel: the server answers with its own port.
  EXPECT_EQ(RunMariaDbQuery(tunnel.LocalPort(), "SELECT @@port"),
            std::to_string(GetTestServer().port) + "\n");
}

TEST(SshForwardEngineOnServer, ListensOnLoopbackAddress127001Only) {
  TrustingKeyFolder folder;
  Tunnel tunnel(KeyLogin(), folder.Path(), GetTestServer().port);
  ASSERT_TRUE(tunnel.Ok()) << tunnel.Error();
  EXPECT_EQ(ListeningAddresses(tunnel.LocalPort()), std::vector<std::string>{"0100007F"});
  // Another loopback address reaches a socket bound to any address, not this one.
  EXPECT_TRUE(Refuses(tunnel.LocalPort(), "127.0.0.2"));
}

TEST(SshForwardEngineOnServer, UsesTheLocalPortAskedFor) {
  // A free port: bound by the system, then released.
  int wanted = 0;
  {
    Fd probe(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    wanted = ntohs(address.sin_port);
  }
  TrustingKeyFolder folder;
  Tunnel tunnel(KeyLogin(), folder.Path(), GetTestServer().port, "127.0.0.1", wanted);
  ASSERT_TRUE(tunnel.Ok()) << tunnel.Error();
  EXPECT_EQ(tunnel.LocalPort(), wanted);
  Fd fd(ConnectTcp(wanted));
  EXPECT_NE(ReadServerVersion(fd.Get()).find("MariaDB"), std::string::npos);
}

TEST(SshForwardEngineOnServer, LogsInWithEachKindOfCredential) {
  const auto& s = GetSshServer();
  struct Case {
    const char* name;
    Login login;
  };
  std::vector<Case> cases = {
      {"OpenSSH key", {s.user, "", s.key, ""}},
      {"OpenSSH key with pass phrase", {s.user, "", s.key_pass, s.passphrase}},
      {"PEM key", {s.user, "", s.key_pem, ""}},
      {"PEM key with pass phrase", {s.user, "", s.key_pem_pass, s.passphrase}},
  };
  if (!s.password_user.empty())
    cases.push_back({"password", {s.password_user, s.password, "", ""}});

  TrustingKeyFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tunnel tunnel(c.login, folder.Path(), GetTestServer().port);
    ASSERT_TRUE(tunnel.Ok()) << tunnel.Error();
    Fd fd(ConnectTcp(tunnel.LocalPort()));
    EXPECT_NE(ReadServerVersion(fd.Get()).find("MariaDB"), std::string::npos);
  }
}

TEST(SshForwardEngineOnServer, PasswordLoginIsAvailable) {
  // sshd checks passwords only when it runs as root (scripts/sshd-server.sh).
  if (::geteuid() != 0) GTEST_SKIP() << "password login needs the sshd script to run as root";
  EXPECT_FALSE(GetSshServer().password_user.empty());
  EXPECT_FALSE(GetSshServer().password.empty());
}

TEST(SshForwardEngineOnServer, FailedLoginsSayWhatWentWrongAndLeaveNothingOpen) {
  const auto& s = GetSshServer();
  TempDir dir;
  const std::string garbage = dir.File("garbage.key");
  test::WriteFileBytes(garbage, "this is no key\n");
  const std::string password_user = s.password_user.empty() ? s.user : s.password_user;
  struct Case {
    const char* name;
    Login login;
    std::string expected;  // part of the message
  };
  const std::vector<Case> cases = {
      {"wrong password", {password_user, "not-the-password", "", ""}, "SSH login failed"},
      {"protected key without pass phrase",
       {s.user, "", s.key_pass, ""},
       "is protected by a pass phrase"},
      {"wrong pass phrase", {s.user, "", s.key_pass, "wrong"}, "wrong pass phrase"},
      {"missing key file", {s.user, "", dir.File("missing.key"), ""}, "was not found"},
      {"no key", {s.user, "", garbage, ""}, "not an OpenSSH or PEM private key"},
      {"key the server does not know",
       {s.user, "", s.folder + "/other_host_key", ""},
       "refused the private key"},
  };
  TrustingKeyFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tunnel tunnel(c.login, folder.Path(), GetTestServer().port);
    ASSERT_FALSE(tunnel.Ok());
    EXPECT_NE(tunnel.Error().find(c.expected), std::string::npos) << tunnel.Error();
    EXPECT_EQ(tunnel.Handle(), 0u);
    EXPECT_EQ(tunnel.LocalPort(), 0);
  }
}

TEST(SshForwardEngineOnServer, RejectsBadArgumentsAndUnreachableServers) {
  TrustingKeyFolder folder;
  const Login login = KeyLogin();
  const int closed_port = [] {
    Fd probe(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    return static_cast<int>(ntohs(address.sin_port));
  }();
  struct Case {
    const char* name;
    std::string host;
    int port;
    int remote_port;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no host", "", 22, 3306, "No SSH server"},
      {"port 0", "127.0.0.1", 0, 3306, "Invalid SSH port"},
      {"remote port too big", "127.0.0.1", GetSshServer().port, 70000, "Invalid port"},
      {"nothing listens", "127.0.0.1", closed_port, 3306, "Cannot connect to the SSH server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t handle = 0;
    int local_port = 0;
    auto error = SshForwardConnect(handle, c.host, c.port, local_port, "127.0.0.1", c.remote_port,
                                   login.user, "", login.key_file, "", folder.Path());
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(c.expected), std::string::npos) << *error;
    EXPECT_EQ(handle, 0u);
  }
}

// Runs a shell command; its output and exit status.
std::pair<std::string, int> RunShell(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {"popen failed", -1};
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  return {output, ::pclose(pipe)};
}

// The SHA-256 fingerprint ssh-keygen gives a key ("type base64").
std::string KeygenFingerprint(const std::string& key) {
  const auto [output, status] = RunShell("echo '" + key + "' | ssh-keygen -l -E sha256 -f -");
  std::istringstream fields(output);
  std::string bits, fingerprint;
  fields >> bits >> fingerprint;
  return status == 0 ? fingerprint : "ssh-keygen failed: " + output;
}

std::string KeyType(const std::string& key) {
  return key.substr(0, key.find(' '));
}

TEST(SshForwardEngineOnServer, UnknownHostKeyIsAskedAboutAndStoredOnlyWhenRemembered) {
  TempDir dir;
  const std::string key_folder = dir.File("config/ssh");  // created on demand
  const std::string known_hosts = key_folder + "/known_hosts";
  const auto& s = GetSshServer();
  struct Case {
    const char* name;
    TSshHostKeyAnswer answer;
    bool opens;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"cancelled", TSshHostKeyAnswer::Refuse, false, false},
      {"accepted once", TSshHostKeyAnswer::AcceptOnce, true, false},
      {"accepted and remembered", TSshHostKeyAnswer::AcceptAndRemember, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TSshHostKeyQuestion> asked;
    {
      HookGuard hook([&](const TSshHostKeyQuestion& question) {
        asked.push_back(question);
        return c.answer;
      });
      Tunnel tunnel(KeyLogin(), key_folder, GetTestServer().port);
      EXPECT_EQ(tunnel.Ok(), c.opens) << tunnel.Error();
      if (!c.opens) {
        EXPECT_NE(tunnel.Error().find("was cancelled"), std::string::npos) << tunnel.Error();
        EXPECT_NE(tunnel.Error().find(s.host_key_fingerprint), std::string::npos);
      }
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Host, s.host);
    EXPECT_EQ(asked[0].Port, s.port);
    EXPECT_EQ(asked[0].KeyType, KeyType(s.host_key));
    EXPECT_EQ(asked[0].Fingerprint, s.host_key_fingerprint);
    EXPECT_EQ(asked[0].KnownHostsFile, known_hosts);
    if (c.stored) {
      EXPECT_EQ(test::ReadFileBytes(known_hosts), test::KnownHostsLine(s.host_key));
      EXPECT_EQ(test::FileMode(known_hosts), 0600);
      EXPECT_EQ(test::FileMode(key_folder), 0700);
    } else {
      EXPECT_EQ(test::FileMode(known_hosts), -1);  // nothing stored
    }
    // Without anybody to ask, only a remembered key lets the next tunnel open.
    Tunnel again(KeyLogin(), key_folder, GetTestServer().port);
    EXPECT_EQ(again.Ok(), c.stored) << again.Error();
  }
}

TEST(SshForwardEngineOnServer, ChangedHostKeyIsRefusedNamingBothFingerprints) {
  TempDir dir;
  const auto& s = GetSshServer();
  const std::string other = test::KnownHostsLine(s.other_host_key);
  const std::string unrelated = "[10.0.0.1]:2222 " + s.host_key + "\n";
  test::WriteFileBytes(dir.File("known_hosts"), "# comment\n" + unrelated + other);
  bool asked = false;
  HookGuard hook([&](const TSshHostKeyQuestion&) {
    asked = true;
    return TSshHostKeyAnswer::AcceptAndRemember;
  });
  Tunnel tunnel(KeyLogin(), dir.Path(), GetTestServer().port);
  ASSERT_FALSE(tunnel.Ok());
  const std::string error = tunnel.Error();
  EXPECT_NE(error.find("CHANGED"), std::string::npos) << error;
  EXPECT_NE(error.find(KeyType(s.host_key) + " " + s.host_key_fingerprint), std::string::npos)
      << error;
  const std::string old_fingerprint = KeygenFingerprint(s.other_host_key);
  ASSERT_EQ(old_fingerprint.rfind("SHA256:", 0), 0u) << old_fingerprint;
  EXPECT_NE(error.find(KeyType(s.other_host_key) + " " + old_fingerprint), std::string::npos)
      << error;
  EXPECT_NE(error.find(dir.File("known_hosts")), std::string::npos) << error;
  EXPECT_FALSE(asked);
  EXPECT_EQ(test::ReadFileBytes(dir.File("known_hosts")), "# comment\n" + unrelated + other);
}

// With nobody to ask, the refusal names the command that adds the key: run as it stands, it
// makes the next tunnel open (also when the folder is missing or its name needs quoting).
TEST(SshForwardEngineOnServer, RefusedUnknownHostKeyNamesTheKeyscanCommandThatTrustsIt) {
  const auto& s = GetSshServer();
  struct Case {
    const char* name;
    std::string folder;  // below a new temporary folder
    bool exists;
  };
  const std::vector<Case> cases = {
      {"existing folder", "ssh", true},
      {"missing folder", "config/MyDelvora/ssh", false},
      {"name that needs quoting", "it's a folder/ssh $HOME", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string key_folder = dir.File(c.folder);
    if (c.exists) std::filesystem::create_directories(key_folder);
    const std::string known_hosts = key_folder + "/known_hosts";
    Tunnel refused(KeyLogin(), key_folder, GetTestServer().port);
    ASSERT_FALSE(refused.Ok());
    const std::string error = refused.Error();
    EXPECT_NE(error.find("is not known"), std::string::npos) << error;
    EXPECT_NE(error.find(s.host_key_fingerprint), std::string::npos) << error;
    const std::string command = error.substr(error.rfind('\n') + 1);
    EXPECT_EQ(command, SshKeyscanCommand(s.host, s.port, KeyType(s.host_key), known_hosts));
    EXPECT_NE(command.find("ssh-keyscan -p " + std::to_string(s.port) + " -t ed25519 " + s.host +
                           " >> "),
              std::string::npos)
        << command;
    const auto [output, status] = RunShell(command);
    ASSERT_EQ(status, 0) << command << "\n" << output;
    EXPECT_NE(test::ReadFileBytes(known_hosts).find(s.host_key), std::string::npos);
    Tunnel opened(KeyLogin(), key_folder, GetTestServer().port);
    EXPECT_TRUE(opened.Ok()) << opened.Error();
  }
}

// What ssh-keyscan -H prints for the test sshd reached under Host: its known-hosts lines with
// hashed names ("|1|salt|hash type base64").
std::string HashedKeyscan(const std::string& host) {
  const std::string command = "ssh-keyscan -H -4 -T 20 -t ed25519 -p " +
                              std::to_string(GetSshServer().port) + " " + host + " 2>/dev/null";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

TEST(SshForwardEngineOnServer, HashedKnownHostsNamesAreMatchedByTheirHash) {
  const auto& s = GetSshServer();
  const std::string hashed = HashedKeyscan(s.host);
  ASSERT_EQ(hashed.rfind("|1|", 0), 0u) << hashed;
  ASSERT_NE(hashed.find(s.host_key), std::string::npos) << hashed;
  ASSERT_EQ(hashed.find(s.host), std::string::npos) << "the name is not hashed: " << hashed;
  // "localhost" is the same sshd under a name the engine does not connect to.
  const std::string other_name = HashedKeyscan("localhost");
  ASSERT_EQ(other_name.rfind("|1|", 0), 0u) << other_name;
  // The hashed name of the sshd with a key it does not have.
  std::string other_key = hashed;
  other_key.replace(other_key.find(s.host_key), s.host_key.size(), s.other_host_key);

  struct Case {
    const char* name;
    std::string known_hosts;
    std::string expected;  // part of the error; empty: the tunnel opens
    bool asked;            // the host-key hook was asked
  };
  const std::vector<Case> cases = {
      {"hashed name of the server", "# scanned\n" + hashed, "", false},
      {"hashed name of another host", other_name, "was cancelled", true},
      {"hashed name of the server with another key", other_key, "CHANGED", false},
      {"a hash that is not base64", "|1|not*base64|x== " + s.host_key + "\n", "was cancelled",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::WriteFileBytes(dir.File("known_hosts"), c.known_hosts);
    bool asked = false;
    HookGuard hook([&](const TSshHostKeyQuestion&) {
      asked = true;
      return TSshHostKeyAnswer::Refuse;
    });
    Tunnel tunnel(KeyLogin(), dir.Path(), GetTestServer().port);
    if (c.expected.empty()) {
      EXPECT_TRUE(tunnel.Ok()) << tunnel.Error();
    } else {
      EXPECT_FALSE(tunnel.Ok());
      EXPECT_NE(tunnel.Error().find(c.expected), std::string::npos) << tunnel.Error();
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(test::ReadFileBytes(dir.File("known_hosts")), c.known_hosts);
  }
}

TEST(SshForwardEngineOnServer, PumpsManyConnectionsAtOnceBothWays) {
  test::EchoServer echo;
  TrustingKeyFolder folder;
  Tunnel tunnel(KeyLogin(), folder.Path(), echo.Port());
  ASSERT_TRUE(tunnel.Ok()) << tunnel.Error();

  // Sizes well above the engine's buffers and the channel windows; the slow readers make the
  // engine hold data back until their client takes it.
  const std::vector<std::size_t> sizes = {1, 70000, 3 * 1024 * 1024, 5 * 1024 * 1024 + 7,
                                          8 * 1024 * 1024 + 3};
  const std::vector<bool> slow = {false, false, false, false, true};
  std::vector<std::string> received(sizes.size());
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    clients.emplace_back([&, i] {
      Fd fd(ConnectTcp(tunnel.LocalPort(), "127.0.0.1", slow[i] ? 32 * 1024 : 0));
      if (fd.Get() >= 0)
        received[i] = test::EchoThrough(fd.Get(), test::TestBytes(sizes[i], i), slow[i]);
    });
  }
  for (auto& t : clients) t.join();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(received[i].size(), sizes[i]);
    EXPECT_TRUE(received[i] == test::TestBytes(sizes[i], i));
  }
  EXPECT_EQ(echo.Accepted(), static_cast<int>(sizes.size()));
}

// One client that does not read what comes back (the engine holds all it may for it, and the
// rest waits in the SSH connection) holds up no other connection of the session.
TEST(SshForwardEngineOnServer, AClientThatStopsReadingHoldsUpNoOtherConnection) {
  test::EchoServer echo;
  TrustingKeyFolder folder;
  Tunnel tunnel(KeyLogin(), folder.Path(), echo.Port());
  ASSERT_TRUE(tunnel.Ok()) << tunnel.Error();

  // The other connection is open (its channel too) before the stalled one starts.
  Fd other(ConnectTcp(tunnel.LocalPort()));  // reads wait at most 30 s
  ASSERT_GE(other.Get(), 0);
  const auto round_trip = [&](std::uint32_t seed) {
    const std::string data = test::TestBytes(1000, seed);
    std::string answer;
    if (::send(other.Get(), data.data(), data.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(data.size())) {
      answer.resize(data.size());
      if (!test::ReadExactly(other.Get(), answer.data(), answer.size())) answer.clear();
    }
    return answer == data;
  };
  ASSERT_TRUE(round_trip(2));

  const std::string stalled_data = test::TestBytes(32 * 1024 * 1024, 1);
  Fd stalled(ConnectTcp(tunnel.LocalPort(), "127.0.0.1", 32 * 1024));
  ASSERT_GE(stalled.Get(), 0);
  std::thread writer([&] {
    std::size_t sent = 0;
    while (sent < stalled_data.size()) {
      const ssize_t n = ::send(stalled.Get(), stalled_data.data() + sent,
                               stalled_data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(stalled.Get(), SHUT_WR);
  });
  // The echo of the stalled client fills everything on its way back.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(round_trip(3)) << "the other connection got no answer";

  // The stalled client reads at last and gets all of its data.
  std::string received;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(stalled.Get(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  writer.join();
  EXPECT_TRUE(received == stalled_data) << received.size() << " bytes";
}

TEST(SshForwardEngineOnServer, ATargetThatRefusesEndsOnlyThatConnection) {
  test::EchoServer echo;
  const int closed_port = [] {
    Fd probe(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    return static_cast<int>(ntohs(address.sin_port));
  }();
  TrustingKeyFolder folder;
  Tunnel tunnel(KeyLogin(), folder.Path(), closed_port);
  ASSERT_TRUE(tunnel.Ok()) << tunnel.Error();
  for (int i = 0; i < 2; ++i) {
    Fd fd(ConnectTcp(tunnel.LocalPort()));
    ASSERT_GE(fd.Get(), 0);
    char c;
    EXPECT_EQ(::recv(fd.Get(), &c, 1, 0), 0);  // closed, not hanging
  }
}

TEST(SshForwardEngineOnServer, DisconnectClosesTheListenerAndOpenConnections) {
  test::EchoServer echo;
  TrustingKeyFolder folder;
  Tunnel tunnel(KeyLogin(), folder.Path(), echo.Port());
  ASSERT_TRUE(tunnel.Ok()) << tunnel.Error();
  Fd open(ConnectTcp(tunnel.LocalPort()));
  ASSERT_GE(open.Get(), 0);
  ASSERT_EQ(::send(open.Get(), "x", 1, MSG_NOSIGNAL), 1);
  char c = 0;
  ASSERT_EQ(::recv(open.Get(), &c, 1, 0), 1);  // the forward works

  std::uint32_t handle = tunnel.Handle();
  SshDisconnect(handle);
  EXPECT_EQ(handle, 0u);
  EXPECT_TRUE(Refuses(tunnel.LocalPort()));
  EXPECT_LE(::recv(open.Get(), &c, 1, 0), 0);  // ended by the disconnect

  std::uint32_t unknown = 987654;
  SshDisconnect(unknown);  // ignored
  EXPECT_EQ(unknown, 0u);
}

TEST(SshForwardEngineOnServer, CheckKeyTellsWhatAKeyFileNeeds) {
  const auto& s = GetSshServer();
  TempDir dir;
  test::WriteFileBytes(dir.File("garbage"), "-----BEGIN OPENSSH PRIVATE KEY-----\nxyz\n");
  test::WriteFileBytes(dir.File("empty"), "");
  const struct {
    std::string file;
    int expected;
  } cases[] = {
      {s.key, 0},
      {s.key_pem, 0},
      {s.key_pass, 1},
      {s.key_pem_pass, 1},
      {s.key + ".pub", -1},
      {dir.File("garbage"), -1},
      {dir.File("empty"), -1},
      {dir.File("missing"), -1},
      {dir.Path(), -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(SshCheckKey(c.file), c.expected);
  }
}

}  // namespace
}  // namespace dv
