// The SQL formatter against the real server: a script of the statements this program writes and
// runs (synchronization INSERT/UPDATE/DELETE with quoted values and COMMIT), table and index
// DDL, a view, a procedure and a function runs once as written in one database and once
// formatted in another; both databases then hold the same tables, rows, view and routines.
#include <gtest/gtest.h>
#include <mysql.h>

#include <functional>
#include <string>
#include <vector>

#include "baseapp/sql_format.h"
#include "platform/text_conv.h"
#include "tests/support/test_server.h"

namespace dv::test {
namespace {

// Wraps one client session that both databases of a round trip share. The constructor can't return
// a failure, so it stores the message, and callers check Error() before running anything.
class Connection {
 public:
  Connection() {
    const TestServer& server = GetTestServer();
    mysql_ = mysql_init(nullptr);
    // The client library would otherwise pick a Unix socket for the host name "localhost" and
    // ignore the port; forcing TCP makes server.port count. Options must be set between mysql_init
    // and mysql_real_connect to take effect.
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(mysql_, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(mysql_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(mysql_, server.host.c_str(), server.user.c_str(),
                            server.password.c_str(), nullptr, server.port, nullptr,
                            CLIENT_MULTI_STATEMENTS))
      error_ = mysql_error(mysql_);
  }
  ~Connection() { mysql_close(mysql_); }
  // The object owns the MYSQL handle, and a copy would close the same handle a second time.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& Error() const { return error_; }

  // Runs every statement of the text; the first error's message, or empty.
  std::string Run(const std::string& text) {
    // With CLIENT_MULTI_STATEMENTS the whole text goes out in one call, but this result reports
    // only the first statement. Errors of later statements come up in the loop below.
    if (mysql_real_query(mysql_, text.data(), text.size()) != 0) return mysql_error(mysql_);
    for (;;) {
      // Each result has to be fetched and freed before the next command, or the client library
      // refuses it as out of sync. Statements such as INSERT have no result set and give null
      // here.
      if (MYSQL_RES* result = mysql_store_result(mysql_)) mysql_free_result(result);
      // Returns 0 when another result follows, -1 when there are none left and a positive value
      // when the next statement failed. The server stops at the first failing statement, so
      // nothing after it has run.
      const int status = mysql_next_result(mysql_);
      if (status > 0) return mysql_error(mysql_);
      if (status < 0) return {};
    }
  }

  // Every row of the query, each value hex-encoded (NULL as "NULL"), values joined by "|".
  std::vector<std::string> Rows(const std::string& query) {
    std::vector<std::string> rows;
    // Takes a single statement, as only one result is read. A failure becomes an "error: ..." row,
    // so it shows up in the compared contents instead of looking like an empty table.
    if (mysql_real_query(mysql_, query.data(), query.size()) != 0) {
      rows.push_back(std::string("error: ") + mysql_error(mysql_));
      return rows;
    }
    MYSQL_RES* result = mysql_store_result(mysql_);
    if (!result) return rows;
    const unsigned fields = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      // Lengths are needed because values may hold zero bytes: the script's blob x'00410A' would
      // end at its first byte if read as a C string.
      const unsigned long* lengths = mysql_fetch_lengths(result);
      std::string line;
      for (unsigned i = 0; i < fields; ++i) {
        if (i > 0) line += '|';
        // A null pointer marks SQL NULL, while an empty string has a pointer and length 0.
        line += row[i] ? std::string(row[i], lengths[i]) : std::string("NULL");
      }
      rows.push_back(line);
    }
    mysql_free_result(result);
    return rows;
  }

 private:
  MYSQL* mysql_ = nullptr;
  std::string error_;
};

// Quotes an identifier, doubling backquotes inside it: a`b becomes `a``b`.
std::string Backquoted(const std::string& name) {
  std::string quoted = "`";
  for (char c : name) {
    quoted += c;
    if (c == '`') quoted += '`';
  }
  return quoted + "`";
}

// Quotes a string value by doubling quotes and backslashes: it's becomes 'it''s'. Doubling the
// backslash relies on the server treating it as an escape character.
std::string Literal(const std::string& value) {
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') quoted += c;
    quoted += c;
  }
  return quoted + "'";
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // can't loop forever. The searched text must not be empty, since an empty one matches at every
  // position.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// A routine's text without its white space and letter case (all the formatter may change).
std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

// What a database holds: each table's definition and rows, the view's definition, the routines'
// texts (squeezed) with the database name taken out.
std::vector<std::string> Contents(Connection& connection, const std::string& database) {
  std::vector<std::string> contents;
  const std::string db = Backquoted(database);
  // A view of the current database shows its names without the database.
  contents.push_back(connection.Run("USE " + db));
  // The ORDER BY here and in the queries below gives both databases the same sequence, which the
  // element by element comparison of the vectors depends on.
  for (const std::string& row : connection.Rows(
           "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = " +
           Literal(database) + " ORDER BY TABLE_NAME")) {
    // Rows joins the two columns, so a row reads "t|BASE TABLE" or "v|VIEW", and the name is the
    // part before the first bar.
    const std::string name = row.substr(0, row.find('|'));
    const std::string table = db + "." + Backquoted(name);
    const bool view = row.find("VIEW") != std::string::npos;
    // The server generates these texts from its stored definitions, so the script's layout doesn't
    // reach them and they are compared unsqueezed. Only the database name differs, and it becomes
    // <db>.
    for (const std::string& create :
         connection.Rows(std::string(view ? "SHOW CREATE VIEW " : "SHOW CREATE TABLE ") + table))
      contents.push_back(ReplaceAll(create, database, "<db>"));
    for (const std::string& line : connection.Rows("SELECT * FROM " + table + " ORDER BY 1"))
      contents.push_back(name + ": " + line);
  }
  for (const char* kind : {"PROCEDURE", "FUNCTION"}) {
    for (const std::string& name : connection.Rows(
             "SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " +
             Literal(database) + " AND ROUTINE_TYPE = '" + kind + "' ORDER BY 1")) {
      // Unlike tables, routines keep their body as it was written, so the formatter's line breaks
      // and keyword case survive in it. Squeezing removes those differences.
      for (const std::string& create :
           connection.Rows(std::string("SHOW CREATE ") + kind + " " + db + "." + Backquoted(name)))
        contents.push_back(Squeezed(ReplaceAll(create, database, "<db>")));
    }
  }
  return contents;
}

// As the synchronization engine writes them (quoted names, literals with introducers, escapes,
// LIMIT 1, COMMIT after a block), around DDL, a view, a procedure and a function.
const char* const kScript =
    "CREATE TABLE `t` (`id` INT NOT NULL PRIMARY KEY, `name` VARCHAR(60) CHARACTER SET utf8mb4 "
    "NULL, `amount` DECIMAL(10,2) NULL, `data` BLOB NULL, `flags` BIT(3) NULL, `at` "
    "DATETIME(6) NULL, `f` DOUBLE NULL) ENGINE=InnoDB;\r\n"
    "CREATE INDEX `ix name` ON `t` (`name`(10), `amount`);\r\n"
    "CREATE TABLE `log` (`n` INT NOT NULL AUTO_INCREMENT PRIMARY KEY, `msg` VARCHAR(200) NOT "
    "NULL);\r\n"
    "INSERT INTO `t` (`id`, `name`, `amount`, `data`, `flags`, `at`, `f`)\r\nVALUES (1, "
    "_utf8mb4'it''s; -- not a comment', -12.50, x'00410A', b'101', '2024-02-29 "
    "23:59:59.123456', 1.5e-3);\r\n"
    "INSERT INTO `t` (`id`, `name`, `amount`, `data`, `flags`, `at`, `f`)\r\nVALUES (2, "
    "_utf8mb4'back\\\\slash \\'q\\' /* x */ Gr\xC3\xBC\xC3\x9F"
    "e', 0.00, NULL, NULL, NULL, -2E10);\r\n"
    "INSERT INTO `t` (`id`, `name`, `amount`, `data`, `flags`, `at`, `f`)\r\nVALUES (3, "
    "_utf8mb4'line\\r\\nbreak,x', 3, _binary'', b'0', '2000-01-01', 0);\r\n"
    "COMMIT;\r\n"
    "UPDATE `t` \r\nSET `name`=_utf8mb4'new, value', `amount`=-0.01 \r\nWHERE `id`=1 AND "
    "`amount`=-12.50 LIMIT 1;\r\n"
    "DELETE FROM `t` WHERE `id`=2 AND IsNull(`data`) LIMIT 1;\r\n"
    "COMMIT;\r\n"
    "SET @v := 5;\r\n"
    "UPDATE `t` SET `f` = @v:=@v+1 WHERE `id` = 1;\r\n"
    "INSERT INTO `log` (`msg`) SELECT CONCAT(`name`, '#', `id`) FROM `t` WHERE `id` IN (SELECT "
    "`id` FROM `t` WHERE `amount` <=> -0.01 OR `amount` IS NULL OR `at`>='2000-01-01') ORDER BY "
    "`id`;\r\n"
    "INSERT INTO `log` (`msg`) SELECT CASE WHEN `flags` = b'101' THEN 'five' WHEN `flags` IS "
    "NULL THEN 'none' ELSE 'other' END FROM `t` ORDER BY `id`;\r\n"
    "CREATE VIEW `v` AS SELECT `t`.`id`, `t`.`name` FROM `t` LEFT JOIN `log` ON `log`.`n` = "
    "`t`.`id` WHERE `t`.`amount` >= 0 OR `t`.`id`=1;\r\n"
    "CREATE PROCEDURE `p`(IN k INT) BEGIN DECLARE c INT DEFAULT 0; SELECT COUNT(*) INTO c FROM "
    "`t` WHERE `id` >= k; INSERT INTO `log` (`msg`) VALUES (CONCAT('count ', c)); UPDATE `t` "
    "SET `amount` = `amount` + 1 WHERE `id` = k AND (`name` LIKE 'new%' OR `name` IS NULL); "
    "END;\r\n"
    "CALL `p`(1);\r\n"
    "CREATE FUNCTION `fn`(a INT) RETURNS INT DETERMINISTIC RETURN a * 2 + 1;\r\n"
    "INSERT INTO `log` (`msg`) VALUES (`fn`(20)), (-`fn`(-3));\r\n"
    "SELECT `n`, `msg` FROM `log` WHERE `n` > 0 GROUP BY `n`, `msg` HAVING COUNT(*) = 1;\r\n";

void RecreateDatabase(Connection& connection, const std::string& name) {
  // Dropping first clears what an earlier run that stopped halfway may have left. Both statements
  // go through one Run call, and an empty message means both succeeded.
  ASSERT_EQ(connection.Run("DROP DATABASE IF EXISTS " + Backquoted(name) + "; CREATE DATABASE " +
                           Backquoted(name) + " CHARACTER SET utf8mb4"),
            "");
}

// Runs the script plain and formatted, then compares the two databases. The suffix keeps the
// databases of different tests apart; change adjusts the default options and may be null.
void CheckRoundTrip(const std::string& suffix,
                    const std::function<void(TSQLFormatOptions&)>& change) {
  Connection connection;
  ASSERT_EQ(connection.Error(), "");
  const std::string plain_db = "dv_format_plain_" + suffix;
  const std::string formatted_db = "dv_format_laid_out_" + suffix;
  RecreateDatabase(connection, plain_db);
  RecreateDatabase(connection, formatted_db);

  TSQLFormatOptions options;
  if (change) change(options);
  const std::string formatted = Utf16ToUtf8(
      FormatSqlText(Utf8ToUtf16(kScript), 0, 0, TSQLFormatDialect::MySQL, options).Text);
  // Fatal, because a formatter that returned its input untouched would make every later comparison
  // pass without testing anything.
  ASSERT_NE(formatted, kScript);                      // the script was laid out
  // Can't see a change of case or blanks inside a literal; the server comparison does. If 'five'
  // turned into 'FIVE', for example, the rows of `log` would differ.
  EXPECT_EQ(Squeezed(formatted), Squeezed(kScript));  // only white space and letter case

  // The plain script goes first, so an error in the script itself shows up here and isn't blamed
  // on the formatter. USE directs its unqualified names to this database.
  ASSERT_EQ(connection.Run("USE " + Backquoted(plain_db) + "; " + kScript), "");
  // Shares the session with the plain run, but the script sets @v to 5 itself, so both runs store
  // 6 in `f`.
  ASSERT_EQ(connection.Run("USE " + Backquoted(formatted_db) + "; " + formatted), "") << formatted;

  const std::vector<std::string> plain = Contents(connection, plain_db);
  const std::vector<std::string> laid_out = Contents(connection, formatted_db);
  // Guards against two equally empty results. A full run gives 17 entries: 1 for USE, 8 for `log`
  // (definition and 7 rows), 3 for `t`, 3 for `v` and 2 routines.
  EXPECT_GE(plain.size(), 12u);  // 3 tables with their rows, the view, 2 routines
  EXPECT_EQ(laid_out, plain) << formatted;

  // Reached even when the EXPECT checks above fail; after a failed ASSERT the databases stay until
  // RecreateDatabase drops them.
  connection.Run("DROP DATABASE " + Backquoted(plain_db) + "; DROP DATABASE " +
                 Backquoted(formatted_db));
}

TEST(SQLFormatServerRoundTrip, DefaultLayoutRunsAsWritten) {
  CheckRoundTrip("default", nullptr);
}

TEST(SQLFormatServerRoundTrip, OtherLayoutsAndUpperKeywordsRunAsWritten) {
  CheckRoundTrip("other", [](TSQLFormatOptions& o) {
    o.KeywordCase = lcUpper;
    o.SectionLayout = sbSelect | sbFrom;
    o.SectionOneLine = sbValues;
    o.AndOrLayout = aoOwnLine;
    o.IndentStep = 4;
    o.LineWidth = 40;
    // Adds to the default flags, whereas the lower-case test below assigns Flags and so drops all
    // defaults it doesn't name.
    o.Flags |= sfKeepPrefixes;
  });
}

TEST(SQLFormatServerRoundTrip, LowerKeywordsAndSubSelectsCopiedRunAsWritten) {
  CheckRoundTrip("lower", [](TSQLFormatOptions& o) {
    o.KeywordCase = lcLower;
    o.AndOrLayout = aoStartsLine;
    o.Flags = sfFormatStatements;
    o.LineWidth = 60;
  });
}

}  // namespace
}  // namespace dv::test
