// The suite's sshd as the SSH tunnel of a console template: the server's key made known to the
// program whose configuration lives in a console folder, and the template logging in with the
// server's key file.
#pragma once

#include <filesystem>

#include "tests/console/console_fixture.h"
#include "tests/console/console_template.h"
#include "tests/ssh/ssh_test_support.h"

namespace dv::test {

inline void UseTestSshServer(ConsoleTemplate& t, const ConsoleFolder& folder) {
  const auto& ssh = GetSshServer();
  std::filesystem::create_directories(folder.File("config/MyDelvora/ssh"));
  WriteFileBytes(folder.File("config/MyDelvora/ssh/known_hosts"), KnownHostsLine(ssh.host_key));
  t.ssh_host = ssh.host;
  t.ssh_port = ssh.port;
  t.ssh_user = ssh.user;
  t.ssh_key_file = ssh.key;
}

}  // namespace dv::test
