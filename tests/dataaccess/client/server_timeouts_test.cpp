// A server that was reached but never answers (a loopback listener that stays silent):
// connecting ends with the connect timeout, with a text that names the wait, never a hang; and
// the timeouts go with the settings to copies.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "dataaccess/client/database_components.h"
#include "dataaccess/client/mysql_client_api.h"
#include "tests/support/silent_listener.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

// Far above the timeouts the cases set, far below a hang.
constexpr auto kGenerousBound = std::chrono::seconds(30);

TEST(ServerTimeoutsTest, SilentServerEndsTheConnectWithTheTimeoutError) {
  struct Case {
    const char* name;
    bool tunnel;
    TMySqlTimeouts timeouts;
    const char* message;
  };
  const Case cases[] = {
      // The client library waits for the server's greeting as long as the connect timeout says.
      {"direct, connect timeout", false, {2, 600, 600}, "The server did not answer within 2 s"},
      // The web server takes the request and sends nothing back.
      {"tunnel, read timeout",
       true,
       {15, 2, 600},
       "http: the web server did not answer within 2 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SilentListener listener;
    TZMySqlDatabase database;
    TZMySqlTransact transact;
    transact.SetDatabase(&database);
    database.SetHost("127.0.0.1");
    database.SetPort(std::to_string(listener.Port()));
    database.SetLogin("nobody");
    database.SetPassword("none");
    if (c.tunnel) {
      database.SetUseTunnel(true);
      database.SetTunnelUrl("http://127.0.0.1:" + std::to_string(listener.Port()) + "/tunnel.php");
    }
    database.SetTimeouts(c.timeouts);

    const auto start = std::chrono::steady_clock::now();
    try {
      transact.Connect();
      ADD_FAILURE() << "connected to a server that never answers";
    } catch (const EDatabaseError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kGenerousBound);
    EXPECT_FALSE(transact.Connected());
  }
}

TEST(ServerTimeoutsTest, SettingsCarryTheTimeoutsToCopies) {
  TZMySqlDatabase database;
  EXPECT_EQ(database.Timeouts(), TMySqlTimeouts{});
  EXPECT_EQ(database.Timeouts().connect, 15u);
  EXPECT_EQ(database.Timeouts().read, 600u);
  EXPECT_EQ(database.Timeouts().write, 600u);
  database.SetTimeouts({3, 4, 5});
  TZMySqlDatabase copy;
  copy.Assign(database);
  EXPECT_EQ(copy.Timeouts(), (TMySqlTimeouts{3, 4, 5}));
}

}  // namespace
}  // namespace dv
