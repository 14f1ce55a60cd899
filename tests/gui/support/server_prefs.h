// Connection settings for a test server with the suite's login, as a user types them on the
// connection page (remote host, port, login, password and, when given, the database).
#pragma once

#include <string>

#include "compare/options/connection_prefs.h"
#include "tests/support/test_server.h"

namespace dv::test {

inline void ServerPrefs(TConnectionPrefs& prefs, const std::string& database = {},
                        const TestServer& server = GetTestServer()) {
  prefs.Remote = true;
  prefs.Host = server.host;
  prefs.Port = std::to_string(server.port);
  prefs.Login = server.user;
  prefs.Password = server.password;
  if (!database.empty()) prefs.DBName = database;
}

}  // namespace dv::test
