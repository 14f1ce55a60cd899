// A console run through the HTTP tunnel whose block the tunnel script committed while its answer
// was lost on the way back (a relay in front of the web server drops it): the script's record
// tells the program that the block was committed, and the run says so, counting the block's
// statements as executed (and none of them as failed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/engine/data_compare.h"
#include "console/command_line.h"
#include "dataaccess/sql/mysql_literals.h"
#include "tests/console/console_fixture.h"
#include "tests/console/console_template.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/exchange_counting_relay.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::ConsoleFolder;
using test::LastRunOfLog;
using test::PlainSession;
using test::ReadFileBytes;
using test::RunConsole;

// The tunnel URL with its port replaced by that one.
std::string UrlThrough(const std::string& url, int port) {
  const std::size_t host = url.find("://");
  const std::size_t colon = url.find(':', host + 3);
  const std::size_t path = url.find('/', host + 3);
  return url.substr(0, colon) + ":" + std::to_string(port) + url.substr(path);
}

int PortOf(const std::string& url) {
  const std::size_t host = url.find("://");
  const std::size_t colon = url.find(':', host + 3);
  return std::stoi(url.substr(colon + 1));
}

TEST(ConsoleLostTunnelAnswer, BlockTheScriptCommittedCountsAsExecutedAndIsToldSo) {
  PlainSession session;
  const std::string source = test::UniqueName("lost_s");
  const std::string target = test::UniqueName("lost_t");
  for (const std::string& db : {source, target}) {
    session.Exec("CREATE DATABASE " + QuoteMySqlName(db));
    session.Exec("CREATE TABLE " + QuoteMySqlName(db) +
                 ".items (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB");
    session.Exec("INSERT INTO " + QuoteMySqlName(db) +
                 ".items SELECT seq, CONCAT('s', seq) FROM seq_1_to_5");
  }
  session.Exec("UPDATE " + QuoteMySqlName(target) + ".items SET v = 'old'");

  ConsoleFolder folder;
  test::ExchangeCountingRelay relay(PortOf(test::GetTunnelUrl()));
  test::ConsoleTemplate t = test::TemplateOnTestServer(source, target);
  t.abort_on_error = false;
  t.tunnel = ttHTTP;
  t.http_url = UrlThrough(test::GetTunnelUrl(), relay.Port());
  const std::string job = folder.File("job.vkt");
  test::WriteConsoleTemplate(t, job);

  // The answer to the first request that runs blocks never reaches the program.
  relay.DropAnswerTo("&block=");
  const auto run = RunConsole({job}, folder.Program());
  EXPECT_TRUE(relay.AnswerDropped());

  // The block was kept: every row is the source's.
  EXPECT_EQ(session.Column("SELECT COUNT(*) FROM " + QuoteMySqlName(target) +
                           ".items WHERE v LIKE 's%'")[0],
            "5");
  EXPECT_EQ(run.exit_code, 1) << run.out;
  const std::string told =
      "The answer to the last statements sent through the HTTP tunnel was lost, but the tunnel "
      "script committed them with their COMMIT: they count as executed. Nothing after that "
      "COMMIT was kept.";
  EXPECT_NE(run.out.find(told), std::string::npos) << run.out;
  const std::string run_log = LastRunOfLog(ReadFileBytes(folder.MainLog()));
  EXPECT_NE(run_log.find(told), std::string::npos) << run_log;
  // Its five statements are executed, and none of them is also counted failed for the lost
  // answer: the report of the lost exchange is no statement's failure.
  EXPECT_NE(run_log.find("5 of 5 statements executed successfully\n"), std::string::npos)
      << run_log;
  EXPECT_EQ(run_log.find("errors occurred"), std::string::npos) << run_log;

  for (const std::string& db : {source, target})
    session.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(db));
}

}  // namespace
}  // namespace dv
