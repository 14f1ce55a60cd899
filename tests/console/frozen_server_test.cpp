// Whole runs of the console's command line against a server of the test's own that stops
// answering (its process stopped) in the middle of the run: while the rows are compared, and
// while the script runs. The run ends with exit code 1 and the read timeout's message soon
// after that one timeout, not after a further timeout for every other connection or read of
// the run.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "compare/data_compare.h"
#include "console/command_line.h"
#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/mem_ini_file.h"
#include "platform/string_list.h"
#include "tests/console/console_fixture.h"
#include "tests/console/console_template.h"
#include "tests/support/private_server.h"

namespace dv {
namespace {

using Clock = std::chrono::steady_clock;

// The read timeout of the runs, and how long after the server stopped a run may take to end:
// the one timeout and a margin for a slow machine, well below a second timeout.
constexpr unsigned int kReadTimeout = 5;
constexpr auto kBound = std::chrono::milliseconds(kReadTimeout * 1000 + 2500);

// A plain client session on the private server.
class ServerSession {
 public:
  explicit ServerSession(const test::TestServer& server) {
    if (!myapi::mysql_init(&handle_)) throw Exception("mysql_init failed");
    myapi::mysql_options(&handle_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!myapi::mysql_real_connect(&handle_, server.host.c_str(), server.user.c_str(),
                                   server.password.c_str(), server.database.c_str(),
                                   static_cast<unsigned int>(server.port), nullptr, 0))
      throw Exception(std::string("connect: ") + myapi::mysql_error(&handle_));
  }
  void Exec(const std::string& statement) {
    if (myapi::mysql_real_query(&handle_, statement.data(), statement.size()) != 0)
      throw Exception(statement + ": " + myapi::mysql_error(&handle_));
    if (myapi::TMySqlResultHandle* result = myapi::mysql_store_result(&handle_))
      myapi::mysql_free_result(result);
  }

 private:
  myapi::TMySqlHandle handle_;
};

// Stops the test's server once the run has reached the phase the test names: at the first
// progress report of the comparison (its reads are streaming), or after the first statement of
// the script.
class FreezingCommandLine : public TMyCommandLine {
 public:
  using TMyCommandLine::TMyCommandLine;
  static inline test::PrivateServer* server = nullptr;
  static inline bool while_executing = false;
  static inline std::optional<Clock::time_point> frozen_at;

 protected:
  void HookBeforeCompare() override {
    TMyCommandLine::HookBeforeCompare();
    if (while_executing) return;
    for (TComparingEvent* event : {&Engine()->OnComparing, &Engine()->OnHashing}) {
      *event = [shown = *event](TObject* sender, std::int64_t rec_no, std::int64_t count,
                                TCompareTable* table) {
        Freeze();
        if (shown) shown(sender, rec_no, count, table);
      };
    }
  }
  void HookBeforeExecuteScript() override {
    TMyCommandLine::HookBeforeExecuteScript();
    if (!while_executing) return;
    TProcessEvent& event = Engine()->OnScriptExecuting;
    event = [shown = event](TObject* sender, std::int64_t rec_no, std::int64_t count,
                            const std::string& statement, bool& abort) {
      if (shown) shown(sender, rec_no, count, statement, abort);
      Freeze();
    };
  }

 private:
  static void Freeze() {
    if (frozen_at) return;
    server->Pause();
    frozen_at = Clock::now();
  }
};

// Two databases on the private server with one table of many rows that differ in every row:
// large enough that the comparison is still reading when the server stops.
class FrozenServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerSession session(server_.Facts());
    session.Exec("SET SESSION max_recursive_iterations = 1000000");
    const struct {
      const char* name;
      const char* key;
      int rows;
    } tables[] = {{"by_number", "INT", 200000}, {"by_text", "VARCHAR(12)", 200000},
                  {"few", "INT", 100}};
    for (const char* db : {"fz_s", "fz_t"}) {
      session.Exec(std::string("CREATE DATABASE ") + db);
      for (const auto& t : tables) {
        const std::string table = std::string(db) + "." + t.name;
        session.Exec("CREATE TABLE " + table + " (id " + t.key +
                     " PRIMARY KEY, v VARCHAR(100)) ENGINE=InnoDB");
        session.Exec("INSERT INTO " + table +
                     " WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(t.rows) + ") SELECT i, CONCAT('" + db +
                     "', REPEAT('x', 90), i) FROM n");
      }
    }
    const test::TestServer& facts = server_.Facts();
    template_.host = facts.host;
    template_.port = std::to_string(facts.port);
    template_.user = facts.user;
    template_.password = facts.password;
    template_.source_db = "fz_s";
    template_.target_db = "fz_t";
    template_.threads = 1;
    FreezingCommandLine::server = &server_;
    FreezingCommandLine::frozen_at.reset();
  }
  void TearDown() override { server_.Resume(); }

  // The template with the short read timeout on both sides.
  std::string WriteTemplate() {
    const std::string file = folder_.File("job.vkt");
    test::WriteConsoleTemplate(template_, file);
    TMemIniFile ini(file);
    for (const char* section : {"#SourceDB#", "#TargetDB#"}) {
      ini.WriteString(section, "ReadTimeout", std::to_string(kReadTimeout));
      ini.WriteString(section, "WriteTimeout", std::to_string(kReadTimeout));
    }
    ini.UpdateFile();
    return file;
  }

  test::PrivateServer server_;
  test::ConsoleFolder folder_;
  test::ConsoleTemplate template_;
};

TEST_F(FrozenServerTest, RunEndsSoonAfterTheOneReadTimeout) {
  struct Case {
    const char* name;
    bool while_executing;
    const char* keep_table;  // the one table pair the template keeps
  };
  const Case cases[] = {
      // One numeric key: the ordered merge walks both reads in the worker.
      {"comparing, merge", false, "by_number"},
      // A text key: the hash method reads the target side in a thread of its own.
      {"comparing, hash", false, "by_text"},
      // A few statements: the server stops after the first.
      {"executing the script", true, "few"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job = WriteTemplate();
    {
      // Only the pair of the case.
      TMemIniFile ini(job);
      TStringList sections;
      ini.ReadSections(sections);
      for (int i = 0; i < sections.Count(); ++i)
        if (const std::string section = sections[i];
            section.rfind("Table", 0) == 0 &&
            ini.ReadString(section, "#SourceTable#", "") != c.keep_table)
          ini.EraseSection(section);
      ini.UpdateFile();
    }
    FreezingCommandLine::while_executing = c.while_executing;
    FreezingCommandLine::frozen_at.reset();

    const auto run = test::RunConsole<FreezingCommandLine>({job}, folder_.Program());
    const auto ended = Clock::now();
    ASSERT_TRUE(FreezingCommandLine::frozen_at) << run.out.substr(0, 3000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        ended - *FreezingCommandLine::frozen_at);
    std::printf("[ %s ] from the freeze to the end of the run: %lld ms\n", c.name,
                static_cast<long long>(took.count()));
    EXPECT_EQ(run.exit_code, 1) << run.out.substr(0, 3000);
    EXPECT_LT(took, kBound);
    EXPECT_NE(run.out.find("did not answer within " + std::to_string(kReadTimeout) + " s"),
              std::string::npos)
        << run.out.substr(0, 3000);
    server_.Resume();
  }
}

}  // namespace
}  // namespace dv
