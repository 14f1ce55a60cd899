// A server that stops answering one connection within its read timeout (the private server
// paused) is given up for every other connection to it at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "dataaccess/client/database_components.h"
#include "dataaccess/client/mysql_client_api.h"
#include "tests/support/private_server.h"
#include "tests/support/silent_listener.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

void ConnectWithReadTimeout(myapi::TMySqlHandle& handle, const test::TestServer& server,
                            unsigned int seconds) {
  ASSERT_TRUE(myapi::mysql_init(&handle));
  myapi::mysql_options(&handle, MYSQL_OPT_READ_TIMEOUT, &seconds);
  ASSERT_TRUE(myapi::mysql_real_connect(&handle, server.host.c_str(), server.user.c_str(),
                                        server.password.c_str(), server.database.c_str(),
                                        static_cast<unsigned int>(server.port), nullptr, 0))
      << myapi::mysql_error(&handle);
}

// One connection's read timeout runs out on a stopped server: a streamed read another thread
// waits in on a second connection ends at once, a statement on a third fails at once, each
// with the text of that timeout, long before their own timeouts; a connection to another
// server goes on.
TEST(ServerTimeoutsOnServer, ServerSilentForOneConnectionIsGivenUpForAllConnectionsToIt) {
  test::PrivateServer frozen;
  constexpr unsigned int kShort = 2;
  constexpr unsigned int kLong = 30;
  myapi::TMySqlHandle timing;
  myapi::TMySqlHandle streaming;
  myapi::TMySqlHandle idle;
  myapi::TMySqlHandle elsewhere;
  ConnectWithReadTimeout(timing, frozen.Facts(), kShort);
  ConnectWithReadTimeout(streaming, frozen.Facts(), kLong);
  ConnectWithReadTimeout(idle, frozen.Facts(), kLong);
  ConnectWithReadTimeout(elsewhere, test::GetTestServer(), kLong);
  if (HasFatalFailure()) return;

  // Far more rows than the sockets hold: the read waits for the server once it stops.
  const char kRows[] = "SELECT seq, REPEAT('x', 100) FROM seq_1_to_20000000";
  ASSERT_EQ(myapi::mysql_query(&streaming, kRows), 0) << myapi::mysql_error(&streaming);
  myapi::TMySqlResultHandle* rows = myapi::mysql_use_result(&streaming);
  ASSERT_NE(rows, nullptr);
  ASSERT_NE(myapi::mysql_fetch_row(rows), nullptr);
  std::string stream_error;
  std::chrono::steady_clock::time_point stream_ended;
  std::thread reader([&] {
    while (myapi::mysql_fetch_row(rows)) {
    }
    stream_ended = std::chrono::steady_clock::now();
    stream_error = myapi::mysql_error(&streaming);
  });

  frozen.Pause();
  const auto frozen_at = std::chrono::steady_clock::now();
  EXPECT_NE(myapi::mysql_query(&timing, "SELECT 1"), 0);
  const std::string expected = "The server did not answer within " + std::to_string(kShort) + " s";
  EXPECT_EQ(std::string(myapi::mysql_error(&timing)).rfind(expected, 0), 0u)
      << myapi::mysql_error(&timing);
  reader.join();
  myapi::mysql_free_result(rows);
  const auto bound = std::chrono::seconds(kShort + 8);
  EXPECT_LT(stream_ended - frozen_at, bound);
  EXPECT_EQ(stream_error.rfind(expected, 0), 0u) << stream_error;

  const auto before_statement = std::chrono::steady_clock::now();
  EXPECT_NE(myapi::mysql_query(&idle, "ROLLBACK"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before_statement, std::chrono::seconds(2));
  EXPECT_EQ(std::string(myapi::mysql_error(&idle)).rfind(expected, 0), 0u)
      << myapi::mysql_error(&idle);

  EXPECT_EQ(myapi::mysql_query(&elsewhere, "SELECT 1"), 0) << myapi::mysql_error(&elsewhere);
  if (myapi::TMySqlResultHandle* result = myapi::mysql_store_result(&elsewhere))
    myapi::mysql_free_result(result);
  frozen.Resume();
}

}  // namespace
}  // namespace dv
