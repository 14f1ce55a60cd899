// Whole console runs between two servers of the test's own that run in different time zones:
// the source in '+00:00', the target in '+05:00' or in 'Europe/Berlin', where the autumn hour
// comes twice (00:30 and 01:30 UTC on 2020-10-25 are both 02:30 local). Every session of the run
// reads and writes TIMESTAMP values in one zone without daylight saving, so that a value names
// the same instant on both sides: the same instant is no difference, and of two target rows
// whose local texts are one, the run deletes the one the source does not hold. Alike directly,
// through the SSH tunnel and through the HTTP tunnel script. The saved script begins with the
// zone, so that another client, in the server's own zone, writes the same instants with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dataaccess/sql/sql_string_literal.h"
#include "metadata/product/tunnel_options.h"
#include "platform/text_conv.h"
#include "tests/console/console_fixture.h"
#include "tests/console/console_ssh_template.h"
#include "tests/console/console_template.h"
#include "tests/metadata/my_test_database.h"
#include "tests/ssh/ssh_test_support.h"
#include "tests/support/private_server.h"
#include "tests/support/private_tunnel_server.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

// A text quoted for the shell.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The client program's arguments for a server's database.
std::string ClientCommand(const test::TestServer& server, const std::string& database) {
  return "mariadb --no-defaults --host=" + server.host + " --port=" + std::to_string(server.port) +
         " --user=" + ShellQuoted(server.user) + " --password=" + ShellQuoted(server.password) +
         " " + database;
}

struct ZoneCase {
  const char* name;
  const char* target_zone;  // the target server's time zone (the source's is '+00:00')
  const char* columns;      // of table t in both databases: a TIMESTAMP ts and an INT id
  // Rows of each side, the time stamps as their instants in UTC (written in a session of that
  // zone), and the target's rows after the run as "UNIX_TIMESTAMP(ts)=id" in order of ts.
  const char* source_rows;
  const char* target_rows;
  const char* target_after;
};

const ZoneCase kZoneCases[] = {
    // The same instant, 10:00 UTC, which the target's zone shows as 15:00: nothing to do.
    {"the same instant in another zone", "+05:00",
     "id INT NOT NULL PRIMARY KEY, ts TIMESTAMP NULL DEFAULT NULL", "(1, '2024-01-01 10:00:00')",
     "(1, '2024-01-01 10:00:00')", "1704103200=1"},
    // Keys of the repeated hour: the source holds the first, the target both.
    {"the repeated hour of daylight saving", "Europe/Berlin",
     "ts TIMESTAMP NOT NULL DEFAULT '2000-01-01 00:00:00' PRIMARY KEY, id INT NULL",
     "('2020-10-25 00:30:00', 1)", "('2020-10-25 00:30:00', 1), ('2020-10-25 01:30:00', 2)",
     "1603585800=1"},
};

class SessionTimeZone : public ::testing::Test {
 protected:
  void SetUp() override {
    // The zone tables of the target server, which a named zone needs.
    ASSERT_EQ(std::system(("mariadb-tzinfo-to-sql /usr/share/zoneinfo/Europe/Berlin Europe/Berlin "
                           "2>/dev/null | " +
                           ClientCommand(target_.Facts(), "mysql"))
                              .c_str()),
              0);
    test::PlainSession(source_.Facts()).Exec("SET GLOBAL time_zone = '+00:00'");
    // One login for both servers, as the template has.
    {
      test::PlainSession session(target_.Facts());
      for (const char* host : {"127.0.0.1", "localhost"})
        session.Exec("ALTER USER " + QuoteSQLString(target_.Facts().user, true) + "@" +
                     QuoteSQLString(std::string(host), true) + " IDENTIFIED BY " +
                     QuoteSQLString(source_.Facts().password, true));
    }
    target_login_ = target_.Facts();
    target_login_.password = source_.Facts().password;
    for (const test::TestServer* server :
         std::initializer_list<const test::TestServer*>{&source_.Facts(), &target_login_})
      test::PlainSession(*server).Exec("CREATE DATABASE tz");
    template_ = test::TemplateOnServer(source_.Facts(), "tz", "tz");
    template_.target_host = target_login_.host;
    template_.target_port = std::to_string(target_login_.port);
    template_.threads = 1;
    template_.script_file = folder_.File("sync.sql");
    test::UseTestSshServer(template_, folder_);
  }

  // Both sides as the case begins, written in a session of UTC; new sessions of the target
  // server run in the case's zone.
  void Prepare(const ZoneCase& c) {
    test::PlainSession(target_login_)
        .Exec(std::string("SET GLOBAL time_zone = '") + c.target_zone + "'");
    ResetTable(source_.Facts(), c.columns, c.source_rows);
    ResetTable(target_login_, c.columns, c.target_rows);
  }
  static void ResetTable(const test::TestServer& server, const std::string& columns,
                         const std::string& rows) {
    test::PlainSession session(server);
    session.Exec("SET time_zone = '+00:00'");
    session.Exec("DROP TABLE IF EXISTS tz.t");
    session.Exec("CREATE TABLE tz.t (" + columns + ") ENGINE=InnoDB");
    session.Exec("INSERT INTO tz.t VALUES " + rows);
  }
  // The target's rows: the instant of each time stamp and the row's id.
  std::string TargetRows() {
    test::PlainSession session(target_login_);
    const std::vector<std::string> rows =
        session.Column("SELECT GROUP_CONCAT(UNIX_TIMESTAMP(ts), '=', id ORDER BY ts) FROM tz.t");
    return rows.empty() ? std::string() : rows.front();
  }

  test::PrivateServer source_;
  test::PrivateServer target_;
  test::TestServer target_login_;  // the target's facts with the login of both servers
  test::ConsoleFolder folder_;
  test::ConsoleTemplate template_;
};

TEST_F(SessionTimeZone, TimestampsNameOneInstantOnEveryRoad) {
  test::PrivateTunnelServer source_web(source_.FactsFile());
  test::PrivateTunnelServer target_web(target_.FactsFile());
  struct Road {
    const char* name;
    TTunnelType type;
  };
  const Road roads[] = {
      {"directly", ttNotUse}, {"through SSH", ttSSH}, {"through HTTP", ttHTTP}};
  for (const ZoneCase& c : kZoneCases) {
    for (const Road& road : roads) {
      SCOPED_TRACE(std::string(c.name) + ", " + road.name);
      Prepare(c);
      template_.tunnel = road.type;
      template_.http_url = source_web.Url();
      template_.target_http_url = target_web.Url();
      const std::string job = folder_.File("job.vkt");
      test::WriteConsoleTemplate(template_, job);

      const auto run = test::RunConsole({job}, folder_.Program());
      EXPECT_EQ(run.exit_code, 0) << run.out;
      EXPECT_EQ(TargetRows(), c.target_after) << run.out;
    }
  }
}

// A tunnel script older than the level that sets the zone from the request's field runs the
// statements of a request on one connection: each of its requests begins with the zone's own
// statement, so that its sessions, too, read and write TIMESTAMP values in UTC. Both servers run
// in '+05:00'; one side goes through the older script, the other through the current one; the
// older script of every level, for the program reads and writes through each level otherwise
// (plain reads and single blocks, streamed reads, several blocks a request).
TEST_F(SessionTimeZone, OlderTunnelScriptReadsAndWritesTheSameInstants) {
  struct OlderCase {
    const char* name;
    const char* columns;
    const char* source_rows;
    const char* target_rows;
    const char* target_after;
  };
  const OlderCase cases[] = {
      // 05:00 UTC (UNIX_TIMESTAMP 1704085200) on both sides: nothing to do.
      {"the same instant", "id INT NOT NULL PRIMARY KEY, ts TIMESTAMP NULL DEFAULT NULL",
       "(1, '2024-01-01 05:00:00')", "(1, '2024-01-01 05:00:00')", "1704085200=1"},
      // Another instant on the target: written as the source holds it.
      {"a compared time stamp that differs",
       "id INT NOT NULL PRIMARY KEY, ts TIMESTAMP NULL DEFAULT NULL",
       "(1, '2024-01-01 05:00:00'), (2, '2024-01-01 07:00:00')",
       "(1, '2024-01-01 05:00:00'), (2, '2024-01-01 09:00:00')", "1704085200=1,1704092400=2"},
      // Time stamps as the key: the target's row the source does not hold goes, the other stays.
      {"time stamp keys",
       "ts TIMESTAMP NOT NULL DEFAULT '2000-01-01 00:00:00' PRIMARY KEY, id INT NULL",
       "('2024-01-01 05:00:00', 1), ('2024-01-01 07:00:00', 3)",
       "('2024-01-01 05:00:00', 1), ('2024-01-01 06:00:00', 2)", "1704085200=1,1704092400=3"},
  };
  struct Road {
    const char* name;
    bool older_source;  // else the target goes through the older script
  };
  const Road roads[] = {{"the source through the older script", true},
                        {"the target through the older script", false}};
  test::PlainSession(source_.Facts()).Exec("SET GLOBAL time_zone = '+05:00'");
  for (const int level : {2, 3, 4}) {
    for (const Road& road : roads) {
      test::PrivateTunnelServer source_web(source_.FactsFile());
      test::PrivateTunnelServer target_web(target_.FactsFile());
      (road.older_source ? source_web : target_web).ServeOlderLevel(level);
      for (const OlderCase& c : cases) {
        SCOPED_TRACE("level " + std::to_string(level) + ", " + road.name + ", " + c.name);
        Prepare({c.name, "+05:00", c.columns, c.source_rows, c.target_rows, c.target_after});
        template_.tunnel = ttHTTP;
        template_.http_url = source_web.Url();
        template_.target_http_url = target_web.Url();
        const std::string job = folder_.File("job.vkt");
        test::WriteConsoleTemplate(template_, job);

        const auto run = test::RunConsole({job}, folder_.Program());
        EXPECT_EQ(run.exit_code, 0) << run.out;
        EXPECT_EQ(TargetRows(), c.target_after) << run.out;
        // A second run finds nothing to do.
        const auto again = test::RunConsole({job}, folder_.Program());
        EXPECT_EQ(again.exit_code, 0) << again.out;
        EXPECT_EQ(again.out.find("statements"), std::string::npos) << again.out;
      }
    }
  }
}

// The saved script of the repeated hour, run by the server's own client in a session of the
// target's zone (Europe/Berlin) on the target as it was, deletes the row the source does not
// hold: its first statement sets the zone the statements were written in.
TEST_F(SessionTimeZone, SavedScriptSetsTheZoneForAnotherClient) {
  const ZoneCase& c = kZoneCases[1];
  Prepare(c);
  template_.execute = false;
  const std::string job = folder_.File("job.vkt");
  test::WriteConsoleTemplate(template_, job);
  const auto run = test::RunConsole({job}, folder_.Program());
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(TargetRows(), "1603585800=1,1603589400=2") << "the script ran";

  // The file is UTF-16 with its byte-order mark; the client reads UTF-8.
  const std::string bytes = test::ReadFileBytes(template_.script_file);
  ASSERT_GE(bytes.size(), 2u);
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  (static_cast<unsigned char>(bytes[i + 1]) << 8));
  const std::string script = Utf16ToUtf8(text);
  EXPECT_TRUE(script.starts_with("\r\nSET time_zone = '+00:00';\r\n")) << script;
  const std::string utf8 = folder_.File("sync-utf8.sql");
  test::WriteFileBytes(utf8, script);
  ASSERT_EQ(std::system((ClientCommand(target_login_, "tz") + " < " + ShellQuoted(utf8) +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_EQ(TargetRows(), c.target_after) << script;
}

}  // namespace
}  // namespace dv
