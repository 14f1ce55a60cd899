// A run through the HTTP tunnel that failed ends within seconds of its last line: what it still
// asks the tunnel script after its last block (that it forget the answered blocks' records) has
// a short bound of its own, as the question about a lost block has, and never waits a read
// timeout for a web server that stopped answering.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "compare/engine/data_compare.h"
#include "console/command_line.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/mem_ini_file.h"
#include "tests/console/console_fixture.h"
#include "tests/console/console_template.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/private_tunnel_server.h"

namespace dv {
namespace {

using Clock = std::chrono::steady_clock;

// Stops the web server (every process of it) when the script's first failure is reported.
class StoppingWebServerCommandLine : public TMyCommandLine {
 public:
  using TMyCommandLine::TMyCommandLine;
  static inline test::PrivateTunnelServer* web = nullptr;
  static inline std::optional<Clock::time_point> stopped_at;

 protected:
  void HookBeforeExecuteScript() override {
    TMyCommandLine::HookBeforeExecuteScript();
    TErrorEvent& event = Engine()->OnExecuteError;
    event = [shown = event](TObject* sender, std::int64_t rec_no, std::int64_t count,
                            const std::u16string& statement, const Exception& error) {
      if (shown) shown(sender, rec_no, count, statement, error);
      if (stopped_at) return;
      web->SignalWorkers(SIGSTOP);
      stopped_at = Clock::now();
    };
  }
};

// Forty rows that differ; a trigger of the target refuses the thirtieth, in the script's second
// block (a COMMIT every 20 statements), which ends the run.
TEST(TunnelledRunEnd, FailedRunEndsWithinSecondsThoughTheWebServerStoppedAnswering) {
  constexpr unsigned int kReadTimeout = 20;
  test::PlainSession session;
  const std::string source = test::UniqueName("tre_s");
  const std::string target = test::UniqueName("tre_t");
  struct Drop {
    test::PlainSession& session;
    std::string source, target;
    ~Drop() {
      for (const std::string* db : {&source, &target})
        session.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(*db));
    }
  } drop{session, source, target};
  for (const std::string* db : {&source, &target}) {
    session.Exec("CREATE DATABASE " + QuoteMySqlName(*db));
    session.Exec("CREATE TABLE " + QuoteMySqlName(*db) +
                 ".items (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB");
    session.Exec("INSERT INTO " + QuoteMySqlName(*db) +
                 ".items WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                 "WHERE i < 40) SELECT i, CONCAT('" + *db + "', i) FROM n");
  }
  session.Exec("CREATE TRIGGER " + QuoteMySqlName(target) +
               ".refuse BEFORE UPDATE ON items FOR EACH ROW BEGIN IF NEW.id = 30 THEN "
               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'row 30 is refused'; END IF; END");

  test::PrivateTunnelServer web({}, {}, 4);
  test::ConsoleFolder folder;
  test::ConsoleTemplate t = test::TemplateOnTestServer(source, target);
  t.tunnel = ttHTTP;
  t.http_url = web.Url();
  t.commit_after = 20;
  t.threads = 1;
  const std::string job = folder.File("job.vkt");
  test::WriteConsoleTemplate(t, job);
  {
    TMemIniFile ini(job);
    for (const char* side : {"#SourceDB#", "#TargetDB#"})
      ini.WriteString(side, "ReadTimeout", std::to_string(kReadTimeout));
    ini.UpdateFile();
  }
  StoppingWebServerCommandLine::web = &web;
  StoppingWebServerCommandLine::stopped_at.reset();

  const auto run = test::RunConsole<StoppingWebServerCommandLine>({job}, folder.Program());
  const auto ended = Clock::now();
  if (StoppingWebServerCommandLine::stopped_at) web.SignalWorkers(SIGCONT);
  StoppingWebServerCommandLine::web = nullptr;
  ASSERT_TRUE(StoppingWebServerCommandLine::stopped_at) << run.out;
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("row 30 is refused"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Synchronization ended with errors: the run failed"), std::string::npos)
      << run.out;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      ended - *StoppingWebServerCommandLine::stopped_at);
  std::printf("from the failure to the end of the run: %lld ms\n",
              static_cast<long long>(took.count()));
  // The forget's bound (5 s) and a margin for a busy machine, well below the read timeout.
  EXPECT_LT(took, std::chrono::seconds(kReadTimeout - 5));
}

}  // namespace
}  // namespace dv
