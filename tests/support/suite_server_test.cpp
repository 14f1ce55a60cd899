// The suite's private server is up, reachable over TCP on loopback with the password
// account, and holds the empty test databases.
#include "tests/support/test_server.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <set>
#include <string>

namespace dv::test {
namespace {

TEST(TestServer, AcceptsThePasswordAccountOverTcpAndHasTheTestDatabases) {
  const TestServer& server = GetTestServer();
  // This is a client handle with no connection yet, so the options set on it below take effect
  // when mysql_real_connect runs.
  MYSQL* mysql = mysql_init(nullptr);
  ASSERT_NE(mysql, nullptr);
  // The client library would take a Unix socket for a host named localhost. Forcing TCP makes the
  // test fail unless the port itself answers.
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  ASSERT_NE(mysql_real_connect(mysql, server.host.c_str(), server.user.c_str(),
                               server.password.c_str(), nullptr, server.port, nullptr, 0),
            nullptr)
      << mysql_error(mysql);
  ASSERT_EQ(mysql_query(mysql, "SHOW DATABASES"), 0) << mysql_error(mysql);
  MYSQL_RES* result = mysql_store_result(mysql);
  ASSERT_NE(result, nullptr);
  // SHOW DATABASES gives one row for each database the account can see, with the name in its only
  // column. The set makes the checks independent of row order and of system databases also listed.
  std::set<std::string> names;
  while (MYSQL_ROW row = mysql_fetch_row(result)) names.insert(row[0]);
  mysql_free_result(result);
  EXPECT_TRUE(names.count(server.database));
  EXPECT_TRUE(names.count(server.source_database));
  EXPECT_TRUE(names.count(server.target_database));
  mysql_close(mysql);
}

TEST(TestServer, RefusesAWrongPassword) {
  const TestServer& server = GetTestServer();
  MYSQL* mysql = mysql_init(nullptr);
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  // A refused login returns null but leaves the handle with the caller, so it is still closed
  // below.
  EXPECT_EQ(mysql_real_connect(mysql, server.host.c_str(), server.user.c_str(), "wrong", nullptr,
                               server.port, nullptr, 0),
            nullptr);
  mysql_close(mysql);
}

}  // namespace
}  // namespace dv::test
