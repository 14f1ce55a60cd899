// A server that stops answering while a database object works with it (its process stopped):
// the statement ends with the read timeout's error, for the database object and for a worker's
// copy made from it, never a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "metadata/mysql/my_database.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/private_server.h"

namespace dv {
namespace {

// Far above the timeouts the test sets, far below a hang.
constexpr auto kGenerousBound = std::chrono::seconds(30);

TEST(StoppedServerTest, StatementEndsWithTheReadTimeoutError) {
  test::PrivateServer server;
  struct Case {
    const char* name;
    bool worker_copy;  // through AssignConnection, as the comparison makes its connections
  };
  const Case cases[] = {{"the database itself", false}, {"a worker's copy", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMyDatabase model;
    model.SetHost(server.Facts().host);
    model.SetPort(std::to_string(server.Facts().port));
    model.SetLogin(server.Facts().user);
    model.SetPassword(server.Facts().password);
    model.SetName(server.Facts().database);
    model.Timeouts = {2, 2, 2};
    TMyDatabase copy;
    TMyDatabase* database = &model;
    if (c.worker_copy) {
      copy.AssignConnection(model);
      database = &copy;
    }
    ASSERT_EQ(database->Timeouts, (TMySqlTimeouts{2, 2, 2}));
    ASSERT_TRUE(database->Connect());

    // The statement alone takes 1.5 s, less than the read timeout; the server stops during it,
    // as soon as it is seen running.
    test::PlainSession watcher(server.Facts());
    std::thread stopper([&server, &watcher] {
      const auto deadline = std::chrono::steady_clock::now() + kGenerousBound;
      while (watcher.Column("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> "
                            "CONNECTION_ID() AND INFO LIKE 'SELECT SLEEP(1.5)%'")[0] == "0" &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      server.Pause();
    });
    const auto start = std::chrono::steady_clock::now();
    try {
      database->ExecSQL("SELECT SLEEP(1.5)");
      ADD_FAILURE() << "the statement ended although the server stopped";
    } catch (const EDatabaseError& error) {
      EXPECT_NE(std::string(error.what()).find("The server did not answer within 2 s"),
                std::string::npos)
          << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kGenerousBound);
    stopper.join();
    server.Resume();
    try {
      database->Disconnect();
    } catch (const Exception&) {
      // The session is gone already.
    }
  }
}

}  // namespace
}  // namespace dv
