// What the data access tests share: the two transports, a database component set up for the
// private test server, and names that no parallel test uses.
#pragma once

#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/charset_encoding.h"
#include "dataaccess/client/database_components.h"
#include "tests/support/test_server.h"

namespace dv::test {

enum class Transport { kDirect, kTunnel };

// Points a database component at the test database, directly or through the tunnel script.
inline void ConfigureTestDatabase(TZMySqlDatabase& database, Transport transport,
                                  TMyCharsetType charset = myctUtf8mb4) {
  const TestServer& server = GetTestServer();
  database.SetHost(server.host);
  database.SetPort(std::to_string(server.port));
  database.SetLogin(server.user);
  database.SetPassword(server.password);
  database.SetDatabase(server.database);
  database.SetCharset(charset);
  if (transport == Transport::kTunnel) {
    database.SetUseTunnel(true);
    database.SetTunnelUrl(GetTunnelUrl());
  }
}

// base + process id + a counter: unique across the test programs ctest runs in parallel.
inline std::string UniqueName(const std::string& base) {
  static std::atomic<int> counter{0};
  return base + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

}  // namespace dv::test
