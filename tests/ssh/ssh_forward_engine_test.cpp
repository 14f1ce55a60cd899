// The SSH forwarding engine without a server: the ssh-keyscan command it names and its default
// key folder.
#include "platform/ssh_forward_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace dv {
namespace {

// The command's forms that the test sshd cannot show: the default port, other key types, a
// name that looks like an option.
TEST(SshForwardEngine, KeyscanCommandForms) {
  struct Case {
    std::string host;
    int port;
    std::string type;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"db.example.com", 22, "ssh-ed25519",
       "ssh-keyscan -t ed25519 db.example.com >> /no/such/dir/known_hosts"},
      {"db.example.com", 2222, "ssh-rsa",
       "ssh-keyscan -p 2222 -t rsa db.example.com >> /no/such/dir/known_hosts"},
      {"10.1.2.3", 22, "ecdsa-sha2-nistp256",
       "ssh-keyscan -t ecdsa 10.1.2.3 >> /no/such/dir/known_hosts"},
      {"-oProxyCommand=x", 22, "ssh-ed25519",
       "ssh-keyscan -t ed25519 -- -oProxyCommand=x >> /no/such/dir/known_hosts"},
      {"host;rm -rf x", 22, "ssh-ed25519",
       "ssh-keyscan -t ed25519 'host;rm -rf x' >> /no/such/dir/known_hosts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    // A folder that does not exist is made first.
    EXPECT_EQ(SshKeyscanCommand(c.host, c.port, c.type, "/no/such/dir/known_hosts"),
              "mkdir -p -m 700 /no/such/dir && " + c.expected);
  }
  EXPECT_EQ(SshKeyscanCommand("h", 22, "ssh-ed25519", "/tmp/known_hosts"),
            "ssh-keyscan -t ed25519 h >> /tmp/known_hosts");
}

TEST(SshForwardEngine, DefaultKeyFolderFollowsTheConfigFolder) {
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old_config ? old_config : "";
  ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
  EXPECT_EQ(SshDefaultKeyFolder(), "/x/config/MyDelvora/ssh");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  const char* home = std::getenv("HOME");
  EXPECT_EQ(SshDefaultKeyFolder(), std::string(home ? home : ".") + "/.config/MyDelvora/ssh");
  if (old_config)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace dv
