// What the dataset tests share for talking to the test server past the dataset: a plain client
// connection (utf8mb4) for setting up tables and asking what the server holds, uniquely named
// tables dropped at the end, and the small texts both need.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/exceptions.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/test_server.h"

namespace dv::test {

// A table or column name quoted for MySQL.
inline std::string Q(const std::string& name) {
  return QuoteMySqlName(name);
}

// The bytes as upper-case hex digits, as the server's HEX() writes them.
inline std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The sql_mode a session works in: the server's default (strict), or '' (zero dates and values
// out of range are taken as the server adjusts them).
enum class SqlMode { kServerDefault, kEmpty };

// A plain client connection (utf8mb4) on the test database.
class ServerSession {
 public:
  explicit ServerSession(SqlMode mode = SqlMode::kServerDefault) {
    const TestServer& server = GetTestServer();
    if (!myapi::mysql_init(&handle_)) throw Exception("mysql_init failed");
    myapi::mysql_options(&handle_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!myapi::mysql_real_connect(&handle_, server.host.c_str(), server.user.c_str(),
                                   server.password.c_str(), server.database.c_str(),
                                   static_cast<unsigned int>(server.port), nullptr, 0)) {
      const std::string error = myapi::mysql_error(&handle_);
      myapi::mysql_close(&handle_);
      throw Exception("connect: " + error);
    }
    try {
      if (mode == SqlMode::kEmpty) Exec("SET SESSION sql_mode = ''");
    } catch (...) {
      myapi::mysql_close(&handle_);
      throw;
    }
  }
  ~ServerSession() { myapi::mysql_close(&handle_); }
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  void Exec(const std::string& statement) {
    if (myapi::mysql_real_query(&handle_, statement.data(), statement.size()) != 0)
      throw Exception(statement + ": " + myapi::mysql_error(&handle_));
    if (myapi::TMySqlResultHandle* result = myapi::mysql_store_result(&handle_))
      myapi::mysql_free_result(result);
  }

  // Every row of a SELECT, each value as its bytes (nullopt for NULL).
  std::vector<std::vector<std::optional<std::string>>> Rows(const std::string& statement) {
    if (myapi::mysql_real_query(&handle_, statement.data(), statement.size()) != 0)
      throw Exception(statement + ": " + myapi::mysql_error(&handle_));
    myapi::TMySqlResultHandle* result = myapi::mysql_store_result(&handle_);
    std::vector<std::vector<std::optional<std::string>>> rows;
    if (!result) return rows;
    const unsigned int count = myapi::mysql_num_fields(result);
    while (MYSQL_ROW row = myapi::mysql_fetch_row(result)) {
      const unsigned long* lengths = myapi::mysql_fetch_lengths(result);
      std::vector<std::optional<std::string>> values;
      for (unsigned int i = 0; i < count; ++i) {
        if (row[i]) {
          values.emplace_back(std::string(row[i], lengths[i]));
        } else {
          values.emplace_back(std::nullopt);
        }
      }
      rows.push_back(std::move(values));
    }
    myapi::mysql_free_result(result);
    return rows;
  }

  // The first value of the first row; "NULL" for NULL or no row.
  std::string Value(const std::string& statement) {
    const auto rows = Rows(statement);
    if (rows.empty() || rows[0].empty() || !rows[0][0]) return "NULL";
    return *rows[0][0];
  }

  // One text per row: the row's values joined with "|" (NULL as "NULL").
  std::vector<std::string> Lines(const std::string& statement) {
    std::vector<std::string> lines;
    for (const auto& row : Rows(statement)) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) line += "|";
        line += row[i] ? *row[i] : "NULL";
      }
      lines.push_back(line);
    }
    return lines;
  }

 private:
  myapi::TMySqlHandle handle_;
};

// Tables made in the test database under names no parallel test uses, dropped at the end (the
// last made first).
class Tables {
 public:
  explicit Tables(SqlMode mode = SqlMode::kServerDefault) : session(mode) {}
  ~Tables() {
    for (auto it = names_.rbegin(); it != names_.rend(); ++it) {
      try {
        session.Exec("DROP TABLE IF EXISTS " + Q(*it));
      } catch (...) {
      }
    }
  }
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  // The new table's name (unquoted): base and a unique suffix.
  std::string Create(const std::string& base, const std::string& definition,
                     const std::string& options = "") {
    const std::string name = UniqueName(base);
    names_.push_back(name);
    session.Exec("CREATE TABLE " + Q(name) + " (" + definition + ") " + options);
    return name;
  }

  ServerSession session;

 private:
  std::vector<std::string> names_;
};

}  // namespace dv::test
