// What the MySQL metadata tests share: a database object set up for the private test server
// (directly, through the tunnel script or through the private sshd), a plain client session for
// checking what the server holds, and the statements the server's general log recorded for one
// connection.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/test_server.h"

namespace dv::test {

enum class MyTransport { kDirect, kTunnel, kSsh };

// Points database at the test database (the sshd settings are the caller's for kSsh; the
// MariaDB server is then named as the sshd sees it: "localhost" and its port, which would go
// to a Unix socket if the tunnel were bypassed).
inline void ConfigureMyDatabase(TMyDatabase& database, MyTransport transport,
                                const std::string& name = GetTestServer().database) {
  const TestServer& server = GetTestServer();
  database.SetHost(transport == MyTransport::kSsh ? "localhost" : server.host);
  database.SetPort(std::to_string(server.port));
  database.SetLogin(server.user);
  database.SetPassword(server.password);
  database.SetName(name);
  if (transport == MyTransport::kTunnel) {
    database.SetUseHttpTunnel(true);
    database.HttpProxy = GetTunnelUrl();
  } else if (transport == MyTransport::kSsh) {
    database.SetUseSSHTunnel(true);
  }
}

// A plain client session on the test server.
class PlainSession {
 public:
  explicit PlainSession(const TestServer& server = GetTestServer()) {
    if (!myapi::mysql_init(&handle_)) throw Exception("mysql_init failed");
    myapi::mysql_options(&handle_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!myapi::mysql_real_connect(&handle_, server.host.c_str(), server.user.c_str(),
                                   server.password.c_str(), server.database.c_str(),
                                   static_cast<unsigned int>(server.port), nullptr, 0))
      throw Exception(std::string("connect: ") + myapi::mysql_error(&handle_));
  }
  ~PlainSession() { myapi::mysql_close(&handle_); }
  PlainSession(const PlainSession&) = delete;
  PlainSession& operator=(const PlainSession&) = delete;

  void Exec(const std::string& statement) {
    if (myapi::mysql_real_query(&handle_, statement.data(), statement.size()) != 0)
      throw Exception(statement + ": " + myapi::mysql_error(&handle_));
    if (myapi::TMySqlResultHandle* result = myapi::mysql_store_result(&handle_))
      myapi::mysql_free_result(result);
  }

  // The second column of the first row (empty when there is none).
  std::string SecondColumn(const std::string& statement) {
    if (myapi::mysql_real_query(&handle_, statement.data(), statement.size()) != 0)
      throw Exception(statement + ": " + myapi::mysql_error(&handle_));
    std::string value;
    if (myapi::TMySqlResultHandle* result = myapi::mysql_store_result(&handle_)) {
      MYSQL_ROW row = myapi::mysql_fetch_row(result);
      const unsigned long* lengths = myapi::mysql_fetch_lengths(result);
      if (row && myapi::mysql_num_fields(result) > 1 && row[1]) value.assign(row[1], lengths[1]);
      myapi::mysql_free_result(result);
    }
    return value;
  }

  // The first column of every row (NULL as empty).
  std::vector<std::string> Column(const std::string& statement) {
    if (myapi::mysql_real_query(&handle_, statement.data(), statement.size()) != 0)
      throw Exception(statement + ": " + myapi::mysql_error(&handle_));
    std::vector<std::string> values;
    myapi::TMySqlResultHandle* result = myapi::mysql_store_result(&handle_);
    if (!result) return values;
    while (MYSQL_ROW row = myapi::mysql_fetch_row(result)) {
      const unsigned long* lengths = myapi::mysql_fetch_lengths(result);
      values.emplace_back(row[0] ? std::string(row[0], lengths[0]) : std::string());
    }
    myapi::mysql_free_result(result);
    return values;
  }

 private:
  myapi::TMySqlHandle handle_;
};

// Databases a test made, dropped when it ends however it ends.
struct DropDatabases {
  PlainSession& session;
  std::vector<std::string> names;
  ~DropDatabases() {
    for (const std::string& db : names) session.Exec("DROP DATABASE IF EXISTS `" + db + "`");
  }
};

// Turns the server's general log on (into its table); it stays on for the run.
inline void EnableGeneralLog(PlainSession& session) {
  session.Exec("SET GLOBAL log_output = 'TABLE'");
  session.Exec("SET GLOBAL general_log = 1");
}

// The statements (queries only) the general log holds for one connection, oldest first.
inline std::vector<std::string> LoggedStatements(PlainSession& session, long long thread_id) {
  return session.Column(
      "SELECT CONVERT(argument USING utf8mb4) FROM mysql.general_log WHERE thread_id = " +
      std::to_string(thread_id) + " AND command_type = 'Query' ORDER BY event_time");
}

// A database of a test suite's own, for its SetUpTestSuite and TearDownTestSuite: made under a
// unique name from base (with the options given, such as a character set) and the statements run
// in it in order; dropped again, and the name forgotten.
inline std::string* CreateSuiteDatabase(const std::string& base,
                                        std::span<const char* const> statements,
                                        const std::string& options = "") {
  auto* name = new std::string(UniqueName(base));
  PlainSession session;
  session.Exec("CREATE DATABASE " + QuoteMySqlName(*name) + options);
  session.Exec("USE " + QuoteMySqlName(*name));
  for (const char* statement : statements) session.Exec(statement);
  return name;
}
inline void DropSuiteDatabase(std::string*& name) {
  if (!name) return;
  PlainSession session;
  session.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(*name));
  delete name;
  name = nullptr;
}

}  // namespace dv::test
