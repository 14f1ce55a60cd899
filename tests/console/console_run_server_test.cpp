// Whole runs of the console's command line inside the test process, against two databases on
// the test server: progress texts, a script that fails while it is made (never run, never
// copied over the user's file), a script that is not saved (always run), the engine settings
// the run forces, passwords kept out of output and log, the warning for a tunnel URL that is
// not encrypted, rows the target holds less finely than the source, on every road, and times
// equal but for the digits of fraction their columns write, which get no statement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "compare/engine/data_compare.h"
#include "console/command_line.h"
#include "console/console_log.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/mem_ini_file.h"
#include "tests/compare/finer_source_columns.h"
#include "tests/console/console_fixture.h"
#include "tests/console/console_template.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"
#include "tests/ssh/ssh_test_support.h"
#include "tests/support/exchange_counting_relay.h"
#include "tests/support/file_checks.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/private_tunnel_server.h"
#include "tests/support/silent_listener.h"

namespace dv {
namespace {

using test::ConsoleFolder;
using test::ConsoleTemplate;
using test::LastRunOfLog;
using test::PlainSession;
using test::ReadFileBytes;
using test::RunConsole;
using test::WriteFileBytes;

// Two databases that differ: a parent/child pair and a table without references.
class ConsoleRunTest : public ::testing::Test {
 protected:
  ConsoleRunTest() : source_(test::UniqueName("con_s")), target_(test::UniqueName("con_t")) {
    for (const std::string* db : {&source_, &target_}) {
      const std::string q = QuoteMySqlName(*db);
      session_.Exec("CREATE DATABASE " + q + " CHARACTER SET utf8mb4");
      session_.Exec("CREATE TABLE " + q +
                    ".parents (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB");
      session_.Exec("CREATE TABLE " + q +
                    ".children (id INT PRIMARY KEY, parent_id INT NOT NULL, "
                    "FOREIGN KEY (parent_id) REFERENCES parents (id)) ENGINE=InnoDB");
      session_.Exec("CREATE TABLE " + q + ".tags (code VARCHAR(8) PRIMARY KEY, label TEXT)");
    }
    const std::string s = QuoteMySqlName(source_);
    const std::string t = QuoteMySqlName(target_);
    session_.Exec("INSERT INTO " + s + ".parents VALUES (1, 'one'), (2, 'two')");
    session_.Exec("INSERT INTO " + s + ".children VALUES (10, 1), (11, 2)");
    session_.Exec("INSERT INTO " + s + ".tags VALUES ('a', 'Alpha'), ('b', 'Beta'), ('c', 'C')");
    session_.Exec("INSERT INTO " + t + ".parents VALUES (1, 'uno'), (3, 'three')");
    session_.Exec("INSERT INTO " + t + ".children VALUES (10, 1), (30, 3)");
    session_.Exec("INSERT INTO " + t + ".tags VALUES ('a', 'Alpha'), ('b', 'Bet')");

    template_ = test::TemplateOnTestServer(source_, target_);
  }
  ~ConsoleRunTest() override {
    try {
      for (const std::string* db : {&source_, &target_})
        session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(*db));
    } catch (const std::exception&) {
    }
  }

  // Only a new table `bulk` differs: the other tables' target rows become the source's, and
  // `bulk` holds `rows` rows on the source side and none on the target side.
  void MakeOnlyBulkDiffer(int rows) {
    for (const char* table : {"children", "parents", "tags"})
      session_.Exec("DELETE FROM " + QuoteMySqlName(target_) + "." + table);
    for (const char* table : {"parents", "children", "tags"})
      session_.Exec("INSERT INTO " + QuoteMySqlName(target_) + "." + table + " SELECT * FROM " +
                    QuoteMySqlName(source_) + "." + table);
    for (const std::string* db : {&source_, &target_})
      session_.Exec("CREATE TABLE " + QuoteMySqlName(*db) +
                    ".bulk (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB");
    session_.Exec("INSERT INTO " + QuoteMySqlName(source_) +
                  ".bulk SELECT seq, CONCAT('s', seq) FROM seq_1_to_" + std::to_string(rows));
  }

  std::string WriteTemplate() {
    const std::string file = folder_.File("job.vkt");
    test::WriteConsoleTemplate(template_, file);
    return file;
  }
  std::vector<std::string> Column(const std::string& db, const std::string& column,
                                  const std::string& rest) {
    return session_.Column("SELECT " + column + " FROM " + QuoteMySqlName(db) + "." + rest);
  }
  std::string Log() const { return ReadFileBytes(folder_.MainLog()); }

  ConsoleFolder folder_;
  PlainSession session_;
  std::string source_;
  std::string target_;
  ConsoleTemplate template_;
};

// Changes the key of a source row the script is about to re-read, after the comparison.
class ChangingCommandLine : public TMyCommandLine {
 public:
  using TMyCommandLine::TMyCommandLine;
  static inline std::string source_db;

 protected:
  void HookBeforeCreateScript() override {
    TMyCommandLine::HookBeforeCreateScript();
    PlainSession session;
    session.Exec("UPDATE " + QuoteMySqlName(source_db) + ".tags SET code = 'd' WHERE code = 'c'");
  }
};

TEST_F(ConsoleRunTest, ScriptThatFailsWhileMadeIsNeitherRunNorCopied) {
  const std::string users_file = folder_.File("user.sql");
  WriteFileBytes(users_file, "the user's own text");
  template_.script_file = users_file;
  template_.execute = true;
  const std::string job = WriteTemplate();
  ChangingCommandLine::source_db = source_;

  const auto run = RunConsole<ChangingCommandLine>({job}, folder_.Program());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("\nERROR: The rows of table"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("complete"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFileBytes(users_file), "the user's own text");
  EXPECT_EQ(Column(target_, "label", "tags ORDER BY code"),
            (std::vector<std::string>{"Alpha", "Bet"}));
  EXPECT_NE(LastRunOfLog(Log()).find("ERROR: The rows of table"), std::string::npos) << Log();
}

// "Save script to file" naming a file that does not exist yet, as the wizard's save dialog
// proposes it (sync.sql in the program's folder): the file is made with the mode the umask
// allows, as any program's new file, and the log says what was executed and where the script
// went. A folder that is not there fails the run before
// anything is done.
TEST_F(ConsoleRunTest, ScriptFileThatDoesNotExistYetIsMade) {
  struct Case {
    const char* name;
    std::string script_file;
    bool execute;
    bool made;  // else the run fails before connecting
    mode_t umask;
    unsigned mode;  // of the new file
  };
  const Case cases[] = {
      {"folder missing", folder_.File("no_such_folder/sync.sql"), true, false, 022, 0},
      {"saved only", folder_.File("saved.sql"), false, true, 027, 0640},
      {"run and saved", folder_.File("sync.sql"), true, true, 077, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScopedUmask umask(c.umask);
    template_.script_file = c.script_file;
    template_.execute = c.execute;
    const std::string job = WriteTemplate();
    const auto before = Column(target_, "label", "tags ORDER BY code");

    const auto run = RunConsole({job}, folder_.Program());
    const std::string run_log = LastRunOfLog(Log());
    struct stat facts {};
    const bool exists = ::stat(c.script_file.c_str(), &facts) == 0;
    const auto after = Column(target_, "label", "tags ORDER BY code");
    if (!c.made) {
      EXPECT_EQ(run.exit_code, 1) << run.out;
      EXPECT_NE(run.out.find("ERROR: Cannot write file '" + c.script_file + "'"), std::string::npos)
          << run.out;
      EXPECT_EQ(run.out.find("Comparing tables"), std::string::npos) << run.out;
      EXPECT_FALSE(exists);
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out.find("is not found"), std::string::npos) << run.out;
    ASSERT_TRUE(exists) << run.out;
    EXPECT_EQ(facts.st_mode & 0777, c.mode);
    const std::string script = ReadFileBytes(c.script_file);
    EXPECT_EQ(script.substr(0, 2), std::string("\xFF\xFE", 2));
    EXPECT_NE(script.find(std::string("D\0E\0L\0E\0T\0E\0", 12)), std::string::npos);
    EXPECT_NE(run_log.find("Script saved to file '" + c.script_file + "'"), std::string::npos)
        << run_log;
    // Nothing but the script is left in its folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
      EXPECT_NE(entry.path().filename().string().rfind(".dv_script_", 0), 0u) << entry.path();
    if (c.execute) {
      EXPECT_EQ(after, (std::vector<std::string>{"Alpha", "Beta", "C"}));
      EXPECT_NE(run.out.find("\n\nSynchronization complete\n"), std::string::npos) << run.out;
      // Two UPDATEs, three INSERTs, two DELETEs (COMMITs are not counted).
      EXPECT_NE(run_log.find("7 of 7 statements executed successfully"), std::string::npos)
          << run_log;
      EXPECT_EQ(run_log.find("errors occurred"), std::string::npos) << run_log;
    } else {
      EXPECT_EQ(after, before);
      EXPECT_EQ(run_log.find("statements executed"), std::string::npos) << run_log;
    }
  }
}

// Records what the engine holds right before it compares.
class WatchingCommandLine : public TMyCommandLine {
 public:
  using TMyCommandLine::TMyCommandLine;
  static inline int threads = -1;
  static inline bool lock_tables = false;

 protected:
  void HookBeforeCompare() override {
    TMyCommandLine::HookBeforeCompare();
    auto* engine = dynamic_cast<TMyDataCompare*>(Engine());
    threads = engine ? engine->ThreadsCount : -1;
    lock_tables = engine && engine->LockTables;
  }
};

// The percentages of the progress texts that start with "\r" + head, in output order; -1 for a
// text without one.
std::vector<int> ProgressPercents(const std::string& out, const std::string& head) {
  std::vector<int> percents;
  const std::string start = "\r" + head;
  for (std::size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1)) {
    std::size_t digits = at + start.size();
    int percent = -1;
    while (digits < out.size() && out[digits] >= '0' && out[digits] <= '9')
      percent = (percent < 0 ? 0 : percent * 10) + (out[digits++] - '0');
    percents.push_back(percent);
  }
  return percents;
}

TEST_F(ConsoleRunTest, ScriptThatIsNotSavedIsRunWithOneThreadAndTheTemplatesLocks) {
  template_.script_file.clear();  // saDontSaveToFile
  template_.execute = false;
  template_.threads = 3;
  template_.lock_tables = true;
  const std::string job = WriteTemplate();

  const auto run = RunConsole<WatchingCommandLine>({job}, folder_.Program());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(WatchingCommandLine::threads, 1);
  EXPECT_TRUE(WatchingCommandLine::lock_tables);
  EXPECT_EQ(Column(target_, "label", "tags ORDER BY code"),
            (std::vector<std::string>{"Alpha", "Beta", "C"}));
  EXPECT_EQ(Column(target_, "id", "children ORDER BY id"), (std::vector<std::string>{"10", "11"}));
  EXPECT_EQ(Column(target_, "name", "parents ORDER BY id"),
            (std::vector<std::string>{"one", "two"}));

  // The progress of every step, each line redrawn in place.
  const std::string& out = run.out;
  EXPECT_NE(out.find("\rComparing tables \"tags\" and \"tags\": 100%"), std::string::npos) << out;
  EXPECT_NE(out.find("\rCreating script for table parents ...: "), std::string::npos) << out;
  EXPECT_NE(out.find("\rExecuting script...: "), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - std::string("\n\nSynchronization complete\n").size()),
            "\n\nSynchronization complete\n");
  EXPECT_EQ(out.find("Executing script...: 0%, Error"), std::string::npos)
      << "the counts belong to runs that go on after errors";
  // Identical rows have no statements: the last statement is the whole script.
  const std::vector<int> executed = ProgressPercents(out, "Executing script...: ");
  ASSERT_FALSE(executed.empty()) << out;
  EXPECT_EQ(executed.back(), 100) << out;

  const std::string run_log = LastRunOfLog(Log());
  EXPECT_FALSE(run_log.empty()) << Log();
  EXPECT_EQ(run_log.find("ERROR"), std::string::npos) << run_log;
}

TEST_F(ConsoleRunTest, ProgressPrintsOneTextPerPercentNotOnePerRow) {
  // 3000 rows that differ: half are missing in the target, half have other values there.
  constexpr int kRows = 3000;
  const std::string rows =
      "WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kRows) + ") ";
  session_.Exec("SET SESSION max_recursive_iterations = " + std::to_string(kRows));
  for (const std::string* db : {&source_, &target_})
    session_.Exec("CREATE TABLE " + QuoteMySqlName(*db) +
                  ".bulk (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB");
  session_.Exec("INSERT INTO " + QuoteMySqlName(source_) + ".bulk " + rows +
                "SELECT i, CONCAT('s', i) FROM n");
  session_.Exec("INSERT INTO " + QuoteMySqlName(target_) + ".bulk " + rows +
                "SELECT i, CONCAT('t', i) FROM n WHERE i % 2 = 0");
  template_.script_file.clear();
  const std::string job = WriteTemplate();

  const auto run = RunConsole({job}, folder_.Program());
  ASSERT_EQ(run.exit_code, 0) << run.out.substr(0, 2000);
  EXPECT_EQ(Column(target_, "COUNT(*)", "bulk WHERE v LIKE 's%'"),
            std::vector<std::string>{std::to_string(kRows)});

  // Each step prints one text per percentage, rising to 100; the comparison closes each
  // table with one more 100% text of its own.
  const struct {
    std::string head;
    std::size_t closing;
  } steps[] = {
      {"Comparing tables \"bulk\" and \"bulk\": ", 1},
      {"Creating script for table bulk ...: ", 0},
      {"Executing script...: ", 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.head);
    const std::vector<int> percents = ProgressPercents(run.out, step.head);
    ASSERT_GT(percents.size(), step.closing) << run.out.substr(0, 2000);
    EXPECT_LE(percents.size(), 101 + step.closing);
    EXPECT_EQ(percents.back(), 100);
    const auto rising_end = percents.end() - static_cast<std::ptrdiff_t>(step.closing);
    const auto repeat = std::adjacent_find(percents.begin(), rising_end, std::greater_equal<>());
    EXPECT_TRUE(repeat == rising_end)
        << "text " << (repeat - percents.begin()) << " is not followed by a higher percentage";
  }
}

// Deletes a target row that the script is about to update, after the script was made.
class RowTakingCommandLine : public TMyCommandLine {
 public:
  using TMyCommandLine::TMyCommandLine;
  static inline std::string target_db;

 protected:
  void HookBeforeExecuteScript() override {
    TMyCommandLine::HookBeforeExecuteScript();
    PlainSession session;
    session.Exec("DELETE FROM " + QuoteMySqlName(target_db) + ".tags WHERE code = 'b'");
  }
};

// A failed statement's report names its table and the statement, on the console when it stops
// the run, in the log always.
TEST_F(ConsoleRunTest, FailedStatementIsReportedWithItsTableAndStatement) {
  const struct {
    const char* name;
    bool abort_on_error;
    bool take_row;  // else a trigger refuses the INSERT of tag 'c'
    std::string report;
  } cases[] = {
      // In this order: each run changes the target the next one starts from.
      {"row taken, stopping", true, true,
       "ERROR: The statement changed no row: the row was changed or deleted after the "
       "comparison:  table `tags`, statement: UPDATE `tags` "},
      {"refused, going on", false, false,
       "ERROR: refused row c:  table `tags`, statement: INSERT INTO `tags` "},
      {"refused, stopping", true, false,
       "ERROR: refused row c:  table `tags`, statement: INSERT INTO `tags` "},
  };
  const std::string tags = QuoteMySqlName(target_) + ".tags";
  template_.script_file.clear();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_.Exec("DROP TRIGGER IF EXISTS " + QuoteMySqlName(target_) + ".refuse");
    if (!c.take_row)
      session_.Exec("CREATE TRIGGER " + QuoteMySqlName(target_) + ".refuse BEFORE INSERT ON " +
                    tags +
                    " FOR EACH ROW BEGIN IF NEW.code = 'c' THEN SIGNAL SQLSTATE '45000' SET "
                    "MESSAGE_TEXT = 'refused row c'; END IF; END");
    template_.abort_on_error = c.abort_on_error;
    const std::string job = WriteTemplate();
    RowTakingCommandLine::target_db = target_;
    const auto run = c.take_row ? RunConsole<RowTakingCommandLine>({job}, folder_.Program())
                                : RunConsole({job}, folder_.Program());
    EXPECT_EQ(run.exit_code, c.abort_on_error ? 1 : 0) << run.out;
    const std::string run_log = LastRunOfLog(Log());
    EXPECT_NE(run_log.find(c.report), std::string::npos) << run_log;
    if (c.abort_on_error) {
      EXPECT_NE(run.out.find("\n" + c.report), std::string::npos) << run.out;
    }
  }
}

// A source column finer than the target's is ordinary schema drift: the UPDATE of a row that
// differs only below the target's precision finds its row and cannot change it, and counts as
// executed; the run ends well and every other row is synchronized. Alike directly, through the
// SSH tunnel and through the HTTP tunnel script.
TEST_F(ConsoleRunTest, RowTheTargetHoldsLessFinelyCountsAsExecutedOnEveryRoad) {
  const auto& ssh = test::GetSshServer();
  std::filesystem::create_directories(folder_.File("config/MyDelvora/ssh"));
  WriteFileBytes(folder_.File("config/MyDelvora/ssh/known_hosts"),
                 test::KnownHostsLine(ssh.host_key));
  // Only the tables whose columns differ in precision.
  for (const std::string* db : {&source_, &target_})
    session_.Exec("DROP TABLE " + QuoteMySqlName(*db) + ".children, " + QuoteMySqlName(*db) +
                  ".parents, " + QuoteMySqlName(*db) + ".tags");
  const std::string all_executed = std::to_string(test::kFinerSourceRowStatements) + " of " +
                                   std::to_string(test::kFinerSourceRowStatements) +
                                   " statements executed successfully";
  template_.script_file.clear();
  template_.abort_on_error = true;
  // Taken where the tunnel type is SSH.
  template_.ssh_host = ssh.host;
  template_.ssh_port = ssh.port;
  template_.ssh_user = ssh.user;
  template_.ssh_key_file = ssh.key;
  for (const TTunnelType road : {ttNotUse, ttSSH, ttHTTP}) {
    SCOPED_TRACE(road == ttSSH ? "through SSH" : road == ttHTTP ? "through HTTP" : "directly");
    for (const std::string* db : {&source_, &target_})
      session_.Exec("DROP TABLE IF EXISTS " + QuoteMySqlName(*db) + ".stamps, " +
                    QuoteMySqlName(*db) + ".amounts");
    test::MakeColumnsFinerOnTheSource(session_, source_, target_);
    template_.tunnel = road;
    template_.http_url = road == ttHTTP ? test::GetTunnelUrl() : std::string();
    const std::string job = WriteTemplate();

    const auto run = RunConsole({job}, folder_.Program());
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("\n\nSynchronization complete\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
    const std::string run_log = LastRunOfLog(Log());
    EXPECT_NE(run_log.find(all_executed), std::string::npos) << run_log;
    EXPECT_EQ(run_log.find("errors occurred"), std::string::npos) << run_log;
    EXPECT_EQ(test::FinerSourceRows(session_, target_), test::kFinerSourceSynchronizedRows);
  }
}

// Dates, times and time stamps stand for an instant or a duration, whatever digits of fraction
// each side's column writes: rows equal so get no statement, run after run; a key of another
// precision is not set to its own value; and with IgnoreCase a text of such a row that differs
// only in case stays as the target has it.
TEST_F(ConsoleRunTest, EqualTimesOfAnotherPrecisionGetNoStatement) {
  for (const std::string* db : {&source_, &target_})
    session_.Exec("DROP TABLE " + QuoteMySqlName(*db) + ".children, " + QuoteMySqlName(*db) +
                  ".parents, " + QuoteMySqlName(*db) + ".tags");
  const std::string s = QuoteMySqlName(source_);
  const std::string t = QuoteMySqlName(target_);
  session_.Exec("CREATE TABLE " + s +
                ".dt (id INT PRIMARY KEY, d DATETIME(6), t TIME(3), ts TIMESTAMP(6) NULL, "
                "m DATETIME(3))");
  session_.Exec("CREATE TABLE " + t +
                ".dt (id INT PRIMARY KEY, d DATETIME, t TIME, ts TIMESTAMP NULL, m DATETIME(6))");
  const std::string dt_rows =
      " VALUES (1,'2024-01-01 10:00:00','01:00:00','2024-01-01 10:00:00',"
      "'2024-01-01 10:00:00.123'), (2,'2024-01-02 00:00:00','02:00:00','2024-01-02 00:00:00',"
      "'2024-01-02 00:00:00'), (3,'0000-00-00 00:00:00','-01:00:00',NULL,'0000-00-00 00:00:00'),"
      " (4,'2024-01-04 00:00:00','838:59:59','2024-01-04 00:00:00','2024-01-04 00:00:00')";
  for (const std::string* db : {&s, &t}) session_.Exec("INSERT INTO " + *db + ".dt" + dt_rows);
  session_.Exec(
      "CREATE TABLE " + s +
      ".cased (id INT PRIMARY KEY, d DATETIME, s VARCHAR(10) COLLATE utf8mb4_general_ci)");
  session_.Exec("CREATE TABLE " + t +
                ".cased (id INT PRIMARY KEY, d DATETIME(6), s VARCHAR(10) COLLATE "
                "utf8mb4_general_ci)");
  session_.Exec("INSERT INTO " + s + ".cased VALUES (1,'2006-01-16 23:08:38','abc')");
  session_.Exec("INSERT INTO " + t + ".cased VALUES (1,'2006-01-16 23:08:38','ABC')");
  session_.Exec("CREATE TABLE " + s + ".keyed (k DATETIME PRIMARY KEY, v VARCHAR(10))");
  session_.Exec("CREATE TABLE " + t + ".keyed (k DATETIME(6) PRIMARY KEY, v VARCHAR(10))");
  session_.Exec("INSERT INTO " + s + ".keyed VALUES ('2006-01-16 23:08:38','new')");
  session_.Exec("INSERT INTO " + t + ".keyed VALUES ('2006-01-16 23:08:38','old')");
  const auto target_rows = [&] {
    return session_.Column("SELECT CONCAT_WS('|', 'dt', id, d, t, IFNULL(ts, '-'), m) FROM " + t +
                           ".dt UNION ALL SELECT CONCAT_WS('|', 'cased', id, d, s) FROM " + t +
                           ".cased UNION ALL SELECT CONCAT_WS('|', 'keyed', k, v) FROM " + t +
                           ".keyed ORDER BY 1");
  };
  const std::vector<std::string> before = target_rows();
  template_.ignore_case = true;
  template_.script_file = folder_.File("sync.sql");
  const std::string job = WriteTemplate();
  // The script's text (UTF-16 with its byte-order mark; ASCII here).
  const auto script_text = [&] {
    const std::string bytes = ReadFileBytes(template_.script_file);
    std::string text;
    for (std::size_t i = 2; i < bytes.size(); i += 2) text += bytes[i];
    return text;
  };

  // The first run: the one row that differs, by its value only.
  auto run = RunConsole({job}, folder_.Program());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  std::string run_log = LastRunOfLog(Log());
  EXPECT_NE(run_log.find("1 of 1 statements executed successfully"), std::string::npos) << run_log;
  std::string script = script_text();
  EXPECT_EQ(script.find("INSERT"), std::string::npos) << script;
  EXPECT_EQ(script.find("DELETE"), std::string::npos) << script;
  const std::size_t update = script.find("UPDATE `keyed`");
  ASSERT_NE(update, std::string::npos) << script;
  EXPECT_EQ(script.find("UPDATE", update + 1), std::string::npos) << script;
  const std::size_t where = script.find("WHERE", update);
  ASSERT_NE(where, std::string::npos) << script;
  EXPECT_EQ(script.substr(update, where - update).find("`k`"), std::string::npos) << script;
  std::vector<std::string> expected = before;
  for (std::string& row : expected)
    if (row.rfind("keyed|", 0) == 0) row.replace(row.rfind('|') + 1, std::string::npos, "new");
  EXPECT_EQ(target_rows(), expected);
  EXPECT_NE(std::find(expected.begin(), expected.end(), "cased|1|2006-01-16 23:08:38.000000|ABC"),
            expected.end());

  // The second run finds nothing to write.
  run = RunConsole({job}, folder_.Program());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  run_log = LastRunOfLog(Log());
  script = script_text();
  EXPECT_EQ(script.find("UPDATE"), std::string::npos) << script;
  EXPECT_EQ(run_log.find("1 of 1 statements"), std::string::npos) << run_log;
  EXPECT_EQ(target_rows(), expected);
}

// Another program changes the script file while the run reads it, at the run's tenth report
// (directly: the first piece of the script read, not its last; through the tunnel: the first
// request answered, not the last sent): Cut cuts it short at 120000 bytes; Grow appends the end
// of the script's last statement, which was cut off before its WHERE when the run began;
// Rewrite changes the value of the last statement in place, the file keeping its size;
// RewriteTimeSetBack does so too and then sets the file's time of writing back to what it was
// (touch -m), so that only the time of the inode's change tells; Append appends a statement
// without WHERE. For all but Cut the file's time of writing is set back before the run, so that
// a change surely gives it another.
class ScriptChangingCommandLine : public TMyCommandLine {
 public:
  using TMyCommandLine::TMyCommandLine;
  enum class TChange { kCut, kGrow, kRewrite, kRewriteTimeSetBack, kAppend };
  static inline TChange change = TChange::kCut;
  static inline std::string script_file;

 protected:
  void HookBeforeExecuteScript() override {
    TMyCommandLine::HookBeforeExecuteScript();
    TDataCompare& engine = *Engine();
    script_file = engine.Script()->FileName();
    std::function<void()> at_tenth = [] {
      if (::truncate(script_file.c_str(), 120000) != 0)
        ADD_FAILURE() << "cannot cut " << script_file;
    };
    if (change != TChange::kCut) at_tenth = Prepare();
    engine.OnScriptExecuting = [report = engine.OnScriptExecuting, at_tenth](
                                   TObject* sender, std::int64_t rec_no, std::int64_t count,
                                   const std::string& statement, bool& abort) {
      report(sender, rec_no, count, statement, abort);
      if (rec_no == 10) at_tenth();
    };
  }

 private:
  static std::string AsUtf16Le(std::string_view ascii) {
    std::string bytes;
    for (const char c : ascii) bytes += {c, '\0'};
    return bytes;
  }
  // Grow and Rewrite: the file as the run begins with it, and the write that changes it.
  static std::function<void()> Prepare() {
    const std::string script = test::ReadFileBytes(script_file);
    const std::size_t last = script.rfind(AsUtf16Le("UPDATE "));
    const std::size_t where = script.find(AsUtf16Le("WHERE"), last);
    const std::size_t value = script.find(AsUtf16Le("'new"), last);
    if (last == std::string::npos || where == std::string::npos || value == std::string::npos) {
      ADD_FAILURE() << "no UPDATE ... WHERE at the end of " << script_file;
      return [] {};
    }
    std::string later;  // what the other program writes, and where
    std::size_t at = 0;
    if (change == TChange::kGrow) {
      later = script.substr(where);
      at = where;
      if (::truncate(script_file.c_str(), static_cast<off_t>(where)) != 0)
        ADD_FAILURE() << "cannot cut " << script_file;
    } else if (change == TChange::kAppend) {
      later = AsUtf16Le("\r\nUPDATE bulk SET v='bad';\r\n");
      at = script.size();
    } else {
      later = AsUtf16Le("'bad");
      at = value;
    }
    static constexpr timespec kLongAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    if (::utimensat(AT_FDCWD, script_file.c_str(), kLongAgo, 0) != 0)
      ADD_FAILURE() << "cannot set the time of " << script_file;
    const bool set_back = change == TChange::kRewriteTimeSetBack;
    return [later, at, set_back] {
      struct stat before {};
      if (::stat(script_file.c_str(), &before) != 0) ADD_FAILURE() << "cannot stat " << script_file;
      // Written (and its time set back) until the system's clock gives the inode's change a
      // time of its own: the stamp the run took holds the time of the change before.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      for (;;) {
        const int fd = ::open(script_file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::pwrite(fd, later.data(), later.size(), static_cast<off_t>(at)) !=
                          static_cast<ssize_t>(later.size()))
          ADD_FAILURE() << "cannot write " << script_file;
        if (fd >= 0) ::close(fd);
        if (!set_back) return;
        if (::utimensat(AT_FDCWD, script_file.c_str(), kLongAgo, 0) != 0)
          ADD_FAILURE() << "cannot set the time of " << script_file;
        struct stat after {};
        if (::stat(script_file.c_str(), &after) != 0)
          ADD_FAILURE() << "cannot stat " << script_file;
        if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
            after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
          ADD_FAILURE() << "the size or the time of writing of " << script_file << " changed";
          return;
        }
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
            after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
          return;
        if (std::chrono::steady_clock::now() > deadline) {
          ADD_FAILURE() << "the time of the inode's change of " << script_file << " stays";
          return;
        }
        std::this_thread::yield();
      }
    };
  }
};

// A run that stops (a failing statement with AbortExecuteOnError, a script file that cannot be
// read to its end) gives its counts and then ends, on the console and in the log, with the line
// that says it failed; a script file that fails is named.
TEST_F(ConsoleRunTest, RunThatStopsEndsOnTheLineThatSaysItFailed) {
  const std::string failed = "Synchronization ended with errors: the run failed";
  template_.script_file.clear();
  template_.abort_on_error = true;
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "script file cut short" : "failing statement");
    if (cut) MakeOnlyBulkDiffer(4000);
    const std::string job = WriteTemplate();
    RowTakingCommandLine::target_db = target_;
    ScriptChangingCommandLine::change = ScriptChangingCommandLine::TChange::kCut;
    const auto run = cut ? RunConsole<ScriptChangingCommandLine>({job}, folder_.Program())
                         : RunConsole<RowTakingCommandLine>({job}, folder_.Program());
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_EQ(run.out.find("complete"), std::string::npos) << run.out;
    ASSERT_GE(run.out.size(), failed.size() + 2) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - failed.size() - 2), "\n" + failed + "\n") << run.out;
    const std::string run_log = LastRunOfLog(Log());
    const std::size_t counts = run_log.find(" statements executed successfully");
    EXPECT_NE(counts, std::string::npos) << run_log;
    EXPECT_NE(run_log.find("\n" + failed + "\n", counts), std::string::npos) << run_log;
    if (cut) {
      const std::string named = "ERROR: Stream read error: the script file '" +
                                ScriptChangingCommandLine::script_file + "' could not be read";
      EXPECT_NE(run.out.find(named), std::string::npos) << run.out;
      EXPECT_NE(run_log.find(named), std::string::npos) << run_log;
      EXPECT_NE(run.out.find(TDataCompare::RolledBackNote()), std::string::npos) << run.out;
    }
  }
}

// A run that stops on a failed statement counts every statement it reached, directly and
// through the HTTP tunnel: those of the blocks committed before, the ones done and then rolled
// back with the failed statement's block, and the failed one, so that the counts reach the
// statement it stopped at. Twelve INSERTs, a COMMIT after every five; the target refuses row 8.
TEST_F(ConsoleRunTest, AStoppedRunsCountsReachTheStatementItStoppedAt) {
  MakeOnlyBulkDiffer(12);
  session_.Exec("CREATE TRIGGER " + QuoteMySqlName(target_) + ".no_eight BEFORE INSERT ON " +
                QuoteMySqlName(target_) +
                ".bulk FOR EACH ROW BEGIN IF NEW.id = 8 THEN SIGNAL SQLSTATE '45000' SET "
                "MESSAGE_TEXT = 'no eight'; END IF; END");
  template_.abort_on_error = true;
  template_.commit_after = 5;
  for (const bool tunnelled : {false, true}) {
    SCOPED_TRACE(tunnelled ? "through the HTTP tunnel" : "directly");
    session_.Exec("DELETE FROM " + QuoteMySqlName(target_) + ".bulk");
    template_.tunnel = tunnelled ? ttHTTP : ttNotUse;
    template_.http_url = tunnelled ? test::GetTunnelUrl() : std::string();
    const auto run = RunConsole({WriteTemplate()}, folder_.Program());
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_EQ(Column(target_, "COUNT(*)", "bulk")[0], "5");
    const std::string run_log = LastRunOfLog(Log());
    EXPECT_NE(run_log.find("5 of 8 statements executed successfully\n1 errors occurred\n"
                           "2 statements were rolled back\n"),
              std::string::npos)
        << run_log;
  }
}

// The table `bulk` alone, on both sides.
class ScriptFileChangeTest : public ConsoleRunTest {
 protected:
  ScriptFileChangeTest() {
    for (const std::string* db : {&source_, &target_}) {
      const std::string q = QuoteMySqlName(*db);
      session_.Exec("DROP TABLE " + q + ".children, " + q + ".parents, " + q + ".tags");
      session_.Exec("CREATE TABLE " + q +
                    ".bulk (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB");
    }
  }
};

// A script file that another program changes while the run reads it stops the run as one cut
// short does: named, what its last COMMIT did not keep rolled back, the run failed. A statement
// cut off at the size the file had when the run began is never run as it stands (without its
// WHERE it would change every row), nor is a statement the other program rewrote.
TEST_F(ScriptFileChangeTest, ScriptFileChangedWhileItRunsStopsTheRun) {
  constexpr int kRows = 1000;
  const std::string source_bulk = QuoteMySqlName(source_) + ".bulk";
  const std::string target_bulk = QuoteMySqlName(target_) + ".bulk";
  session_.Exec("INSERT INTO " + source_bulk + " SELECT seq, CONCAT('new', seq) FROM seq_1_to_" +
                std::to_string(kRows));
  template_.script_file.clear();
  template_.abort_on_error = true;
  using TChange = ScriptChangingCommandLine::TChange;
  const struct {
    const char* name;
    TChange change;
    bool tunnelled;
  } cases[] = {
      {"grown, directly", TChange::kGrow, false},
      {"grown, through the HTTP tunnel", TChange::kGrow, true},
      {"rewritten in place, directly", TChange::kRewrite, false},
      {"rewritten in place, its time of writing set back, directly", TChange::kRewriteTimeSetBack,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_.Exec("DELETE FROM " + target_bulk);
    session_.Exec("INSERT INTO " + target_bulk + " SELECT seq, CONCAT('old', seq) FROM seq_1_to_" +
                  std::to_string(kRows));
    template_.tunnel = c.tunnelled ? ttHTTP : ttNotUse;
    template_.http_url = c.tunnelled ? test::GetTunnelUrl() : std::string();
    // Through the tunnel the answers to a request are reported once the next one is read:
    // blocks of four make two requests, so that the change comes before the last one goes.
    template_.commit_after = c.tunnelled ? 4 : 100;
    const std::string job = WriteTemplate();
    ScriptChangingCommandLine::change = c.change;
    const auto run = RunConsole<ScriptChangingCommandLine>({job}, folder_.Program());

    const std::string tail = run.out.substr(run.out.size() > 3000 ? run.out.size() - 3000 : 0);
    EXPECT_EQ(run.exit_code, 1) << tail;
    EXPECT_EQ(run.out.find("complete"), std::string::npos) << tail;
    const std::string named = "ERROR: Stream changed while it was read: the script file '" +
                              ScriptChangingCommandLine::script_file +
                              "' was changed while the run read it";
    EXPECT_NE(run.out.find(named), std::string::npos) << tail;
    EXPECT_NE(LastRunOfLog(Log()).find(named), std::string::npos);
    EXPECT_NE(run.out.find(TDataCompare::RolledBackNote()), std::string::npos) << tail;
    // Neither the cut statement nor the rewritten one ran; the rows of the last block are
    // as they were.
    EXPECT_EQ(Column(target_, "COUNT(*)", "bulk WHERE v = 'new" + std::to_string(kRows) + "'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(Column(target_, "COUNT(*)", "bulk WHERE v LIKE 'bad%'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(Column(target_, "v", "bulk WHERE id = " + std::to_string(kRows)),
              std::vector<std::string>{"old" + std::to_string(kRows)});
  }
}

// After a run that a change of its script file stopped, the file holds what the other program
// wrote (a statement without WHERE, a statement rewritten): it is saved nowhere. A file of the
// template's ScriptFileName stays as it was, none is made, and the console and the log say why.
TEST_F(ScriptFileChangeTest, ScriptFileChangedWhileItRunsIsNotSaved) {
  constexpr int kRows = 1000;
  const std::string target_bulk = QuoteMySqlName(target_) + ".bulk";
  session_.Exec("INSERT INTO " + QuoteMySqlName(source_) +
                ".bulk SELECT seq, CONCAT('new', seq) FROM seq_1_to_" + std::to_string(kRows));
  template_.abort_on_error = true;
  template_.commit_after = 100;
  using TChange = ScriptChangingCommandLine::TChange;
  const struct {
    const char* name;
    TChange change;
    bool file_exists;
  } cases[] = {
      {"a statement appended, over a file", TChange::kAppend, true},
      {"a statement appended, no file yet", TChange::kAppend, false},
      {"rewritten in place, its time of writing set back, over a file",
       TChange::kRewriteTimeSetBack, true},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_.Exec("DELETE FROM " + target_bulk);
    session_.Exec("INSERT INTO " + target_bulk + " SELECT seq, CONCAT('old', seq) FROM seq_1_to_" +
                  std::to_string(kRows));
    const std::string users_file = folder_.File("sync" + std::to_string(++number) + ".sql");
    if (c.file_exists) WriteFileBytes(users_file, "the user's own text");
    template_.script_file = users_file;
    const std::string job = WriteTemplate();
    ScriptChangingCommandLine::change = c.change;
    const auto run = RunConsole<ScriptChangingCommandLine>({job}, folder_.Program());

    const std::string tail = run.out.substr(run.out.size() > 3000 ? run.out.size() - 3000 : 0);
    const std::string run_log = LastRunOfLog(Log());
    EXPECT_EQ(run.exit_code, 1) << tail;
    EXPECT_EQ(run.out.find("complete"), std::string::npos) << tail;
    EXPECT_NE(run.out.find("' was changed while the run read it"), std::string::npos) << tail;
    const std::string refused = "ERROR: The script was not saved to file '" + users_file +
                                "': the script file '" + ScriptChangingCommandLine::script_file +
                                "' was changed by another program after the run began to read it";
    EXPECT_NE(run.out.find(refused), std::string::npos) << tail;
    EXPECT_NE(run_log.find(refused), std::string::npos) << run_log;
    EXPECT_EQ(run_log.find("Script saved to file"), std::string::npos) << run_log;
    if (c.file_exists) {
      const std::string kept = ReadFileBytes(users_file);
      EXPECT_TRUE(kept == "the user's own text") << "the file holds " << kept.size() << " bytes";
    } else {
      EXPECT_FALSE(std::filesystem::exists(users_file));
    }
  }
}

// A hand-written table section whose field line names a column beginning with "#" (which
// templates keep for their own keys): the line is reported, not dropped silently; as a key
// column it leaves the pair without a key to trust, which is refused.
TEST_F(ConsoleRunTest, FieldLineNamedLikeATemplateKeyIsReported) {
  template_.script_file.clear();
  const std::string job = WriteTemplate();
  const std::string written = ReadFileBytes(job);
  for (const std::string* db : {&source_, &target_})
    session_.Exec("CREATE TABLE " + QuoteMySqlName(*db) +
                  ".marks (id INT PRIMARY KEY, `#h` INT, `#k` INT NOT NULL, UNIQUE (`#k`))");
  session_.Exec("INSERT INTO " + QuoteMySqlName(source_) + ".marks VALUES (1, 5, 1)");
  session_.Exec("INSERT INTO " + QuoteMySqlName(target_) + ".marks VALUES (1, 6, 1)");
  for (const bool as_key : {false, true}) {
    SCOPED_TRACE(as_key ? "a key column" : "a column");
    const std::string line = as_key ? "#k" : "#h";
    WriteFileBytes(job, written + "\n[Table9]\n#SourceTable#=marks\n#TargetTable#=marks\n" +
                            (as_key ? "" : "id=id\nid_CompareKey=1\n") + line + "=" + line + "\n" +
                            line + "_CompareKey=" + (as_key ? "1" : "0") + "\n");
    const auto run = RunConsole({job}, folder_.Program());
    const std::string warning = "WARNING: Template section [Table9]: the line '" + line +
                                "' names a field beginning or ending with '#'";
    EXPECT_NE(run.out.find(warning), std::string::npos) << run.out;
    EXPECT_NE(LastRunOfLog(Log()).find(warning), std::string::npos);
    if (as_key) {
      EXPECT_EQ(run.exit_code, 1) << run.out;
      EXPECT_NE(run.out.find("ERROR: table `marks`: column `#k` cannot be part of the compare key"),
                std::string::npos)
          << run.out;
    } else {
      EXPECT_EQ(run.exit_code, 0) << run.out;
    }
    // The column the line names is not compared: its value stays as it was.
    EXPECT_EQ(Column(target_, "`#h`", "marks"), std::vector<std::string>{"6"});
  }
}

// The same databases, a suite of its own: it runs beside the long ConsoleRunTest.
class ConsoleTemplateTextTest : public ConsoleRunTest {};

// Table sections whose names and lines run to megabytes: each warning shows them by their start
// and their length, on the console and in the log.
TEST_F(ConsoleTemplateTextTest, HugeTableSectionTextsAreShownByTheirStartAndLength) {
  template_.script_file.clear();
  const std::string job = WriteTemplate();
  for (const std::string* db : {&source_, &target_})
    session_.Exec("CREATE TABLE " + QuoteMySqlName(*db) + ".wide (id INT PRIMARY KEY, v INT)");
  const std::string huge = std::string(1024 * 1024, 'n');
  const std::string shown = huge.substr(0, 256) + "... (1048576 bytes)";
  // A table name as long as a server allows (64 characters of 3 bytes) is shown whole.
  std::string cjk;
  for (int i = 0; i < 64; ++i) cjk += "\xE8\xA1\xA8";
  const std::string header = std::string(2 * 1024 * 1024, 'h');
  WriteFileBytes(job, ReadFileBytes(job) +
                          "\n[Table8]\n#SourceTable#=wide\n#TargetTable#=wide\nid=id\n"
                          "id_CompareKey=1\nv=" +
                          huge + "\n[" + huge + "]\n#SourceTable#=" + huge +
                          "\n#TargetTable#=tags\n[Table9]\n#SourceTable#=" + cjk +
                          "\n#TargetTable#=tags\n[" + header + "\n#SourceTable#=tags\n");
  const auto run = RunConsole({job}, folder_.Program());
  EXPECT_EQ(run.exit_code, 0) << run.out.substr(0, 4096);
  const std::string warnings[] = {
      "WARNING: Template section [Table8]: the target table 'wide' has no field '" + shown +
          "'; the line is skipped",
      "WARNING: Template section [" + shown + "]: the source table '" + shown +
          "' does not exist; the section is skipped",
      "WARNING: Template section [Table9]: the source table '" + cjk +
          "' does not exist; the section is skipped",
      "WARNING: Template section header '[" + header.substr(0, 256) +
          "... (2097152 bytes)' below section [Table9] is not closed by ']'; the lines below "
          "it up to the next section are ignored",
  };
  const std::string log = LastRunOfLog(Log());
  for (const std::string& warning : warnings) {
    EXPECT_NE(run.out.find(warning + "\n"), std::string::npos) << warning;
    EXPECT_NE(log.find(warning), std::string::npos) << warning;
  }
  EXPECT_LT(run.out.size(), 65536u);
  EXPECT_EQ(log.find(huge.substr(0, 1000)), std::string::npos);
}

// A block that deadlocks on every run (a trigger plays the deadlock for tag 'c'): the console
// says so, naming the table, its statements count as failed and leave the OK count, the other blocks are kept.
TEST_F(ConsoleRunTest, BlockThatKeepsDeadlockingIsToldAndCountedFailed) {
  session_.Exec("CREATE TRIGGER " + QuoteMySqlName(target_) + ".deadlock BEFORE INSERT ON " +
                QuoteMySqlName(target_) +
                ".tags FOR EACH ROW BEGIN IF NEW.code = 'c' THEN SIGNAL SQLSTATE '40001' SET "
                "MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'Deadlock found when trying to get lock; "
                "try restarting transaction'; END IF; END");
  template_.script_file.clear();
  template_.abort_on_error = false;
  const std::string job = WriteTemplate();

  const auto run = RunConsole({job}, folder_.Program());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // The summary names the block's table.
  const std::string deadlock =
      "Deadlock found when trying to get lock; try restarting transaction:  table `tags`\n";
  EXPECT_NE(run.out.find("\nERROR: " + deadlock + "  " +
                         std::string(TDataCompare::BlockFailedNote())),
            std::string::npos)
      << run.out;
  // Nothing of the tags block is kept; the other tables are synchronized.
  EXPECT_EQ(Column(target_, "CONCAT(code, ':', label)", "tags ORDER BY code"),
            (std::vector<std::string>{"a:Alpha", "b:Bet"}));
  EXPECT_EQ(Column(target_, "name", "parents ORDER BY id"),
            (std::vector<std::string>{"one", "two"}));
  // Seven row statements: those of the tags block failed, the others are the OK count.
  const std::size_t last = run.out.rfind("Executing script...: ");
  ASSERT_NE(last, std::string::npos) << run.out;
  const std::string counts = run.out.substr(last, run.out.find_first_of("\r\n", last) - last);
  int failed = -1, done = -1;
  ASSERT_EQ(
      std::sscanf(counts.c_str(), "Executing script...: %*d%%, Error: %d, OK: %d", &failed, &done),
      2)
      << counts;
  EXPECT_GE(failed, 2) << counts;
  EXPECT_EQ(failed + done, 7) << counts;
  const std::string run_log = LastRunOfLog(Log());
  EXPECT_NE(run_log.find(deadlock + TDataCompare::BlockRunAgainNote()), std::string::npos)
      << run_log;
  EXPECT_NE(run_log.find("ERROR: The statement was undone"), std::string::npos) << run_log;
}

// How long a test's helper thread waits for one step of a run it watches (the run reaching its
// statements, a statement of it waiting): far beyond what a busy machine of two cores takes,
// far below a hang.
std::chrono::steady_clock::time_point KillerDeadline() {
  return std::chrono::steady_clock::now() + std::chrono::minutes(10);
}

// The script's session is killed half way through a long script: the run ends at once, even
// though failures would let it go on, and its OK count is what the target holds.
TEST_F(ConsoleRunTest, KilledConnectionEndsTheRunAtOnceWithTheKeptCount) {
  constexpr int kRows = 20000;
  MakeOnlyBulkDiffer(kRows);
  template_.script_file.clear();
  template_.abort_on_error = false;
  template_.commit_after = 100;
  const std::string job = WriteTemplate();

  // A row of the script's twelfth block is held by another transaction, so that the script's
  // session is surely inside an INSERT (waiting for it) when it is killed, never in a COMMIT
  // whose outcome the client cannot know.
  PlainSession holder;
  holder.Exec("START TRANSACTION");
  holder.Exec("INSERT INTO " + QuoteMySqlName(target_) + ".bulk VALUES (1150, 'held')");

  std::chrono::steady_clock::time_point killed_at{};
  std::string killer_error;
  std::atomic<bool> run_ended{false};
  std::thread killer([&] {
    try {
      PlainSession watcher;
      // Each wait has a deadline of its own, generous for a busy machine (the run compares
      // and writes its script first), and ends early when the run has ended.
      auto give_up = KillerDeadline();
      const std::string count = "SELECT COUNT(*) FROM " + QuoteMySqlName(target_) + ".bulk";
      while (std::stoi(watcher.Column(count)[0]) < 1000) {
        if (std::chrono::steady_clock::now() > give_up || run_ended)
          throw Exception("the script did not run");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      give_up = KillerDeadline();
      // The session that runs the script's INSERTs, once it waits for the held row (its
      // statement runs on for half a second): caught earlier, it may be in the COMMIT of the
      // block before by the time the KILL arrives, whose outcome nobody can know.
      std::vector<std::string> ids;
      while (ids.empty() && std::chrono::steady_clock::now() < give_up && !run_ended) {
        ids = watcher.Column(
            "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND DB = '" +
            target_ + "' AND INFO LIKE 'INSERT INTO `bulk`%' AND TIME_MS > 500");
        if (ids.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (ids.empty()) throw Exception("the script's session was not found");
      watcher.Exec("KILL CONNECTION " + ids[0]);
      killed_at = std::chrono::steady_clock::now();
      holder.Exec("ROLLBACK");
    } catch (const std::exception& error) {
      killer_error = error.what();
    }
  });
  const auto run = RunConsole({job}, folder_.Program());
  const auto ended_at = std::chrono::steady_clock::now();
  run_ended = true;
  killer.join();
  ASSERT_EQ(killer_error, "");
  const double seconds = std::chrono::duration<double>(ended_at - killed_at).count();
  std::printf("from the kill to the end of the run: %.3f s\n", seconds);
  RecordProperty("kill_to_end_ms", static_cast<int>(seconds * 1000));

  EXPECT_EQ(run.exit_code, 1) << run.out.substr(0, 3000);
  EXPECT_NE(run.out.find("\nERROR: The connection to the server was lost"), std::string::npos)
      << run.out.substr(run.out.size() > 3000 ? run.out.size() - 3000 : 0);
  // A generous bound: the run does not go on through the rest of the script.
  EXPECT_LT(seconds, 30.0);
  const int held = std::stoi(Column(target_, "COUNT(*)", "bulk")[0]);
  EXPECT_GE(held, 1000);
  EXPECT_LT(held, kRows);
  // The last counts printed: one failure, and as many statements done as rows kept.
  const std::size_t last = run.out.rfind("Executing script...: ");
  ASSERT_NE(last, std::string::npos) << run.out.substr(0, 3000);
  const std::string counts = run.out.substr(last, run.out.find_first_of("\r\n", last) - last);
  EXPECT_NE(counts.find(", Error: 1, OK: " + std::to_string(held)), std::string::npos)
      << counts << " (" << held << " rows held)";
  // One failure is logged, not one per statement left.
  const std::string run_log = LastRunOfLog(Log());
  std::size_t errors = 0;
  for (std::size_t at = run_log.find("ERROR:"); at != std::string::npos;
       at = run_log.find("ERROR:", at + 1))
    ++errors;
  EXPECT_LE(errors, 2u) << run_log.substr(0, 3000);
}

// The script's session is killed while its COMMIT waits (another session holds the server's
// commits): nobody can tell whether the server kept that block. Its statements are counted as
// not known, neither done nor undone, in the last counts and in the log, as the message says;
// alike on a direct connection and through the HTTP tunnel, where the session the tunnel script
// opened is killed and the script tells that the block's COMMIT lost its connection.
TEST_F(ConsoleRunTest, CommitCutOffCountsItsBlockAsNotKnown) {
  constexpr int kRows = 20000;
  constexpr int kBlock = 100;
  MakeOnlyBulkDiffer(kRows);
  template_.script_file.clear();
  template_.abort_on_error = false;
  template_.commit_after = kBlock;
  test::PrivateTunnelServer web;
  for (const bool tunnelled : {false, true}) {
    SCOPED_TRACE(tunnelled ? "through the HTTP tunnel" : "directly");
    session_.Exec("DELETE FROM " + QuoteMySqlName(target_) + ".bulk");
    template_.tunnel = tunnelled ? ttHTTP : ttNotUse;
    template_.http_url = tunnelled ? web.Url() : std::string();
    const std::string job = WriteTemplate();

    std::string killer_error;
    std::atomic<bool> run_ended{false};
    std::thread killer([&] {
      try {
        PlainSession watcher;
        PlainSession holder;
        // Each wait has a deadline of its own, generous for a busy machine (the run compares
        // and writes its script first), and ends early when the run has ended.
        auto give_up = KillerDeadline();
        const std::string count = "SELECT COUNT(*) FROM " + QuoteMySqlName(target_) + ".bulk";
        while (std::stoi(watcher.Column(count)[0]) < 1000) {
          if (std::chrono::steady_clock::now() > give_up || run_ended)
            throw Exception("the script did not run");
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        give_up = KillerDeadline();
        // From here on no transaction commits; row statements still run, so the script's next
        // COMMIT waits.
        holder.Exec("BACKUP STAGE START");
        holder.Exec("BACKUP STAGE BLOCK_COMMIT");
        std::vector<std::string> ids;
        while (ids.empty() && std::chrono::steady_clock::now() < give_up && !run_ended) {
          ids = watcher.Column(
              "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND DB "
              "= '" +
              target_ + "' AND INFO LIKE 'COMMIT%' AND TIME_MS > 300");
          if (ids.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ids.empty()) throw Exception("the script's COMMIT was not found waiting");
        watcher.Exec("KILL CONNECTION " + ids[0]);
        holder.Exec("BACKUP STAGE END");
      } catch (const std::exception& error) {
        killer_error = error.what();
      }
    });
    const auto run = RunConsole({job}, folder_.Program());
    run_ended = true;
    killer.join();
    ASSERT_EQ(killer_error, "");

    const std::string tail = run.out.substr(run.out.size() > 3000 ? run.out.size() - 3000 : 0);
    EXPECT_EQ(run.exit_code, 1) << tail;
    EXPECT_NE(run.out.find(TDataCompare::UnknownBlockNote()), std::string::npos) << tail;
    EXPECT_EQ(run.out.find(TDataCompare::RolledBackNote()), std::string::npos) << tail;
    // The rows before the killed COMMIT's block are kept. The server undoes the block as it
    // ends the killed session, unless the COMMIT got through once the commits went on: it is
    // not known.
    const int held = std::stoi(Column(target_, "COUNT(*)", "bulk")[0]);
    EXPECT_GE(held, 1000);
    EXPECT_LT(held, kRows);
    // The last counts: the statements kept before its block, and the block's statements as not
    // known (not as done, and not dropped as if undone); the COMMIT is no statement of its own
    // to count as failed.
    const std::size_t last = run.out.rfind("Executing script...: ");
    ASSERT_NE(last, std::string::npos) << tail;
    const std::string counts = run.out.substr(last, run.out.find_first_of("\r\n", last) - last);
    const std::string head = ", Error: 0, OK: ";
    const std::size_t ok_at = counts.find(head);
    ASSERT_NE(ok_at, std::string::npos) << counts;
    const int kept = std::stoi(counts.substr(ok_at + head.size()));
    EXPECT_TRUE(held == kept || held == kept + kBlock) << counts << " (" << held << " rows held)";
    EXPECT_NE(counts.find(", Not known: " + std::to_string(kBlock)), std::string::npos) << counts;
    // The run reached the kept statements and those of the block: so many the counts tell.
    const std::string run_log = LastRunOfLog(Log());
    EXPECT_NE(run_log.find(std::to_string(kept) + " of " + std::to_string(kept + kBlock) +
                           " statements executed successfully\n"),
              std::string::npos)
        << run_log.substr(run_log.size() > 3000 ? run_log.size() - 3000 : 0);
    EXPECT_EQ(run_log.find("errors occurred"), std::string::npos)
        << run_log.substr(run_log.size() > 3000 ? run_log.size() - 3000 : 0);
    EXPECT_NE(run_log.find(std::to_string(kBlock) +
                           " statements were run, but whether they were kept is not known"),
              std::string::npos)
        << run_log.substr(run_log.size() > 3000 ? run_log.size() - 3000 : 0);
  }
}

// The port of an "http://host:port/path" URL, and the URL with another port.
std::size_t PortStart(const std::string& url) {
  return url.find(':', url.find("//")) + 1;
}
int ConsoleRunPortOf(const std::string& url) {
  return std::stoi(url.substr(PortStart(url)));
}
std::string WithPort(const std::string& url, int port) {
  return url.substr(0, PortStart(url)) + std::to_string(port) +
         url.substr(url.find('/', PortStart(url)));
}

// Through the HTTP tunnel, the web server goes away in the middle of a batch of rows being
// compared (its connection closes after part of the reply): the run fails saying that the reply
// ended early, and neither the console nor the log shows any of the rows that came.
TEST_F(ConsoleRunTest, TunnelReplyCutShortIsToldWithoutItsRows) {
  for (const std::string* db : {&source_, &target_}) {
    session_.Exec("CREATE TABLE " + QuoteMySqlName(*db) +
                  ".wide (id INT PRIMARY KEY, v VARCHAR(200)) ENGINE=InnoDB");
    session_.Exec("INSERT INTO " + QuoteMySqlName(*db) +
                  ".wide SELECT seq, CONCAT('row text ', seq, REPEAT('-', 100)) FROM "
                  "seq_1_to_3000");
  }
  test::PrivateTunnelServer web;
  test::ExchangeCountingRelay relay(ConsoleRunPortOf(web.Url()));
  // More than any reply but a batch of rows.
  relay.CutFirstReplyLongerThan(48 * 1024);
  template_.tunnel = ttHTTP;
  template_.http_url = WithPort(web.Url(), relay.Port());
  const std::string job = WriteTemplate();

  const auto run = RunConsole({job}, folder_.Program());
  EXPECT_TRUE(relay.ReplyWasCut());
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("http: the web server ended the reply early"), std::string::npos)
      << run.out;
  const std::string log = Log();
  for (const std::string* text : {&run.out, &log})
    EXPECT_EQ(text->find("row text "), std::string::npos) << *text;
}

// Through the HTTP tunnel with a small PHP memory_limit on the side being changed, a row of
// megabytes is synchronized, also where its statement is larger than a quarter of the script's
// memory: the script holds a statement twice over at most. A statement too large even so is
// refused before it is sent, naming the memory_limit that takes it (a web server given that one
// synchronizes it), not asking to commit more often (a statement alone does not get smaller). (The source side, whose rows are read,
// goes through a script with more memory.)
TEST_F(ConsoleRunTest, TunnelledRowOfMegabytesFitsOrNamesTheMemoryLimitItNeeds) {
  for (const std::string* db : {&source_, &target_})
    session_.Exec("CREATE TABLE " + QuoteMySqlName(*db) +
                  ".blobs (id INT PRIMARY KEY, b LONGBLOB) ENGINE=InnoDB");
  test::PrivateTunnelServer reading("", {"memory_limit=64M"});
  test::PrivateTunnelServer writing("", {"memory_limit=8M"});
  template_.tunnel = ttHTTP;
  template_.http_url = writing.Url();
  template_.commit_after = 1;
  const auto synchronized_rows = [&] {
    return session_.Column("SELECT COUNT(*) FROM " + QuoteMySqlName(source_) + ".blobs s JOIN " +
                           QuoteMySqlName(target_) + ".blobs t USING (id) WHERE s.b = t.b")[0];
  };
  struct Case {
    const char* name;
    int bytes;  // of the row's value, written as twice as many hexadecimal digits
    bool fits;
  };
  // At 8M a script took requests of 2 MB (a quarter of its memory), now of almost 3 MB.
  const Case cases[] = {{"1.2 MB", (12 << 20) / 10, true}, {"1.6 MB", (16 << 20) / 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string value = "REPEAT(UNHEX('A5C3'), " + std::to_string(c.bytes / 2) + ")";
    session_.Exec("DELETE FROM " + QuoteMySqlName(source_) + ".blobs");
    session_.Exec("DELETE FROM " + QuoteMySqlName(target_) + ".blobs");
    session_.Exec("INSERT INTO " + QuoteMySqlName(source_) + ".blobs VALUES (1, " + value + ")");
    session_.Exec("INSERT INTO " + QuoteMySqlName(target_) + ".blobs VALUES (1, 'old')");
    const std::string job = WriteTemplate();
    {
      TMemIniFile ini(job);
      ini.WriteString("#SourceDB#", "HTTPUrl", reading.Url());
      ini.UpdateFile();
    }

    const auto run = RunConsole({job}, folder_.Program());
    const std::string synchronized = synchronized_rows();
    EXPECT_EQ(run.out.find("commit more often"), std::string::npos) << run.out;
    if (c.fits) {
      EXPECT_EQ(run.exit_code, 0) << run.out;
      EXPECT_EQ(synchronized, "1");
      continue;
    }
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_EQ(synchronized, "0");
    // The memory_limit the message names takes the statement.
    const std::string raise = "raise the tunnel script's PHP memory_limit to at least ";
    const std::size_t named = run.out.find(raise);
    ASSERT_NE(named, std::string::npos) << run.out;
    const std::string needed =
        std::to_string(std::stoi(run.out.substr(named + raise.size()))) + "M";
    ASSERT_EQ(run.out.substr(named + raise.size(), needed.size()), needed) << run.out;
    test::PrivateTunnelServer raised("", {"memory_limit=" + needed});
    {
      TMemIniFile ini(job);
      ini.WriteString("#TargetDB#", "HTTPUrl", raised.Url());
      ini.UpdateFile();
    }
    const auto again = RunConsole({job}, folder_.Program());
    EXPECT_EQ(again.exit_code, 0) << again.out;
    EXPECT_EQ(synchronized_rows(), "1");
  }
}

// Through the HTTP tunnel, a script whose statements up to one COMMIT are more than the tunnel
// script takes in one request is refused as soon as the statements read outgrow that, not once
// the whole block is held in memory; nothing of it is sent. The refusal and the run's counts
// tell the whole block: its statements are read on to its COMMIT and counted, and all of them
// count as failed (not the one statement the report names).
TEST_F(ConsoleRunTest, TunnelledBlockOverTheScriptsLimitIsRefusedUnsentAndCountedWhole) {
  constexpr int kRows = 30000;
  MakeOnlyBulkDiffer(kRows);
  test::PrivateTunnelServer web("", {"memory_limit=8M"});
  template_.tunnel = ttHTTP;
  template_.http_url = web.Url();
  template_.commit_after = 1000000000;
  const std::string job = WriteTemplate();

  const auto run = RunConsole({job}, folder_.Program());
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("http: the " + std::to_string(kRows) +
                         " statements up to the next COMMIT take more than the "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("; commit more often"), std::string::npos) << run.out;
  EXPECT_EQ(Column(target_, "COUNT(*)", "bulk")[0], "0");
  const std::string run_log = LastRunOfLog(Log());
  EXPECT_NE(run_log.find("0 of " + std::to_string(kRows) +
                         " statements executed successfully\n" + std::to_string(kRows) +
                         " errors occurred\n"),
            std::string::npos)
      << run_log;
}

// A table whose key would need a TEXT column is refused by name, with why and what to do, and
// left alone; the other tables are compared and synchronized; the run ends with exit code 1.
TEST_F(ConsoleRunTest, PairRefusedForItsKeyFailsTheRunTheOthersAreSynchronized) {
  template_.script_file.clear();
  const std::string job = WriteTemplate();
  for (const std::string* db : {&source_, &target_})
    session_.Exec("CREATE TABLE " + QuoteMySqlName(*db) +
                  ".notes (body TEXT NOT NULL, n INT NOT NULL, PRIMARY KEY (body(20), n))");
  session_.Exec("INSERT INTO " + QuoteMySqlName(source_) + ".notes VALUES ('x', 1)");
  session_.Exec("INSERT INTO " + QuoteMySqlName(target_) + ".notes VALUES ('y', 1)");
  // A section written by hand: the program that writes templates refuses such a key.
  WriteFileBytes(job, ReadFileBytes(job) +
                          "\n[Table9]\n#SourceTable#=notes\n#TargetTable#=notes\nbody=body\n"
                          "body_CompareKey=1\nn=n\nn_CompareKey=1\n");

  const auto run = RunConsole({job}, folder_.Program());
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("ERROR: table `notes`: column `body` cannot be part of the compare key: "
                         "it is text in the source and text in the target, and the server "
                         "orders TEXT, BLOB, JSON and geometry values by their first bytes only"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("untick Key Field for it and tick fields that identify a row instead"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(Column(target_, "label", "tags ORDER BY code"),
            (std::vector<std::string>{"Alpha", "Beta", "C"}));
  EXPECT_EQ(Column(target_, "body", "notes"), std::vector<std::string>{"y"});
  // The last line says what the exit code says.
  EXPECT_EQ(run.out.find("Synchronization complete"), std::string::npos) << run.out;
  const std::string last = "\nSynchronization ended with errors: the run failed\n";
  ASSERT_GE(run.out.size(), last.size()) << run.out;
  EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last) << run.out;
}

// Blanks around a template value after "=" (and around its key) are not part of it, as the
// system's INI reading has it: a template edited by hand to "Login = root" still connects, and
// its table and field lines still pair the columns.
TEST_F(ConsoleRunTest, TemplateValuesAreReadWithoutTheBlanksAroundThem) {
  template_.script_file.clear();
  const std::string job = WriteTemplate();
  std::string spaced;
  std::size_t lines = 0;
  for (const std::string& line : LogLines(ReadFileBytes(job))) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      spaced += line + "\n";
      continue;
    }
    spaced += line.substr(0, eq) + " \t= " + line.substr(eq + 1) + " \t\r\n";
    ++lines;
  }
  ASSERT_GT(lines, 20u) << spaced;
  WriteFileBytes(job, spaced);

  const auto run = RunConsole({job}, folder_.Program());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("\nSynchronization complete\n"), std::string::npos) << run.out;
  EXPECT_EQ(Column(target_, "label", "tags ORDER BY code"),
            (std::vector<std::string>{"Alpha", "Beta", "C"}));
  EXPECT_EQ(Column(target_, "name", "parents ORDER BY id"),
            (std::vector<std::string>{"one", "two"}));
}

// Takes the target's tags table away once the pairs are made: that pair's worker fails.
class VanishingTableCommandLine : public TMyCommandLine {
 public:
  using TMyCommandLine::TMyCommandLine;
  static inline std::string target_db;

 protected:
  void HookBeforeCompare() override {
    TMyCommandLine::HookBeforeCompare();
    PlainSession session;
    session.Exec("DROP TABLE " + QuoteMySqlName(target_db) + ".tags");
  }
};

// A comparison that fails shows where it stood, not a completed 100%, and the reason.
TEST_F(ConsoleRunTest, FailedComparisonDoesNotShowItCompleted) {
  template_.script_file.clear();
  const std::string job = WriteTemplate();
  VanishingTableCommandLine::target_db = target_;

  const auto run = RunConsole<VanishingTableCommandLine>({job}, folder_.Program());
  EXPECT_EQ(run.exit_code, 1);
  const std::string tags = "Comparing tables \"tags\" and \"tags\": ";
  EXPECT_NE(run.out.find("\r" + tags), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(tags + "100%"), std::string::npos) << run.out;
  // The pair's name and the server's reason, each on a line of its own.
  const std::size_t error = run.out.find("\nERROR: The error comparing ");
  ASSERT_NE(error, std::string::npos) << run.out;
  const std::size_t reason = run.out.find(" tables:\n  ", error);
  ASSERT_NE(reason, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("doesn't exist", reason), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("complete"), std::string::npos) << run.out;
}

// A template whose table sections are all gone: the run says that there is nothing to compare.
TEST_F(ConsoleRunTest, NothingToCompareIsReportedWithItsReason) {
  template_.script_file.clear();
  const std::string job = WriteTemplate();
  const std::string text = ReadFileBytes(job);
  const std::size_t tables = text.find("[Table");
  ASSERT_NE(tables, std::string::npos) << text;
  WriteFileBytes(job, text.substr(0, tables));

  const auto run = RunConsole({job}, folder_.Program());
  EXPECT_EQ(run.exit_code, 1);
  // One sentence on one line.
  EXPECT_NE(
      run.out.find("\nERROR: Comparing is not a possible: there is no table pair to compare\n"),
      std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find('\r' + std::string("\n")), std::string::npos) << run.out;
  EXPECT_NE(LastRunOfLog(Log()).find(
                "ERROR: Comparing is not a possible: there is no table pair to compare\n"),
            std::string::npos)
      << Log();
}

// The template's source is a server that takes the connection and never answers: the run ends
// after the template's connect timeout with the error and exit code 1.
TEST_F(ConsoleRunTest, SilentServerEndsTheRunAfterTheTemplatesConnectTimeout) {
  const std::string job = WriteTemplate();
  test::SilentListener listener;
  {
    TMemIniFile ini(job);
    ini.WriteString("#SourceDB#", "Port", std::to_string(listener.Port()));
    ini.WriteString("#SourceDB#", "ConnTimeout", "2");
    ini.UpdateFile();
  }
  const auto start = std::chrono::steady_clock::now();
  const auto run = RunConsole({job}, folder_.Program());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("The server did not answer within 2 s"), std::string::npos) << run.out;
  EXPECT_NE(Log().find("The server did not answer within 2 s"), std::string::npos) << Log();
}

// Through the HTTP tunnel: a script that takes the request and never answers ends the run
// after the template's read timeout; a tunnel chosen without a URL never connects (directly or
// otherwise).
TEST_F(ConsoleRunTest, TunnelThatCannotServeEndsTheRunWithItsReason) {
  test::SilentListener listener;
  const struct {
    const char* name;
    std::string url;
    std::string expected;
  } cases[] = {
      {"silent script", "http://127.0.0.1:" + std::to_string(listener.Port()) + "/orvproxy.php",
       "http: the web server did not answer within 2 s"},
      {"no URL", "", "no URL of the tunnel script is set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    template_.tunnel = ttHTTP;
    template_.http_url = c.url;
    const std::string job = WriteTemplate();
    {
      TMemIniFile ini(job);
      for (const char* section : {"#SourceDB#", "#TargetDB#"}) {
        ini.WriteString(section, "ConnTimeout", "2");
        ini.WriteString(section, "ReadTimeout", "2");
      }
      ini.UpdateFile();
    }
    const auto start = std::chrono::steady_clock::now();
    const auto run = RunConsole({job}, folder_.Program());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
    EXPECT_NE(Log().find(c.expected), std::string::npos) << Log();
  }
}

TEST_F(ConsoleRunTest, PasswordsStayOutOfOutputAndLog) {
  // A login that equals the password: the server's refusal names the login.
  constexpr char kSecret[] = "Secr3tLogin";
  template_.template_password = kSecret;
  const std::string job = WriteTemplate();
  std::string text = ReadFileBytes(job);
  for (std::size_t at = text.find("Login=" + template_.user); at != std::string::npos;
       at = text.find("Login=" + template_.user, at))
    text.replace(at, 6 + template_.user.size(), std::string("Login=") + kSecret);
  WriteFileBytes(job, text);
  ASSERT_EQ(text.find(kSecret), text.find(std::string("Login=") + kSecret) + 6);

  const auto run = RunConsole({job}, folder_.Program());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("Error 1045: Access denied for user '********'"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find(kSecret), std::string::npos) << run.out;
  EXPECT_EQ(Log().find(kSecret), std::string::npos) << Log();
  EXPECT_NE(LastRunOfLog(Log()).find("Error 1045: Access denied"), std::string::npos) << Log();
}

// A side that cannot connect: the error names the side and its server, says what to check, and
// keeps the library's text with its number below (indented as the error's further lines).
TEST_F(ConsoleRunTest, ConnectFailureNamesSideServerAndWhatToCheck) {
  int closed = 0;
  ::close(test::ListenOnLoopback(closed));
  const std::string server = template_.host + ":" + template_.port;
  // Each case changes one line of the template: from, to.
  const struct {
    const char* name;
    std::string from;
    std::string to;
    std::vector<std::string> expected;  // in this order
  } cases[] = {
      {"port closed", "\nPort=" + template_.port, "\nPort=" + std::to_string(closed),
       {"ERROR: Source database: cannot connect to 127.0.0.1:" + std::to_string(closed) + ".",
        "\n  No server accepts connections at 127.0.0.1:" + std::to_string(closed),
        "\n  Error 2002: Can't connect to server"}},
      {"unknown database", "\nDBName=" + target_, "\nDBName=no_such_database_here",
       {"ERROR: Target database: cannot connect to " + server + ".",
        "\n  The server " + server + " has no database \"no_such_database_here\"",
        "\n  Error 1049: Unknown database"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job = WriteTemplate();
    std::string text = ReadFileBytes(job);
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    WriteFileBytes(job, text.replace(at, c.from.size(), c.to));
    const auto run = RunConsole({job}, folder_.Program());
    EXPECT_EQ(run.exit_code, 1);
    const std::string log = LastRunOfLog(Log());
    for (const std::string* where : {&run.out, &log}) {
      std::size_t from = 0;
      for (const std::string& part : c.expected) {
        const std::size_t found = where->find(part, from);
        EXPECT_NE(found, std::string::npos) << part << " in:\n" << *where;
        if (found != std::string::npos) from = found + part.size();
      }
    }
  }
}

// A side reached through the HTTP tunnel at a plain http:// URL gets one WARNING line, on the
// console and in the log, before it connects; the run then fails for the unreachable web server.
TEST_F(ConsoleRunTest, PlainHttpTunnelIsWarnedAboutOnce) {
  template_.tunnel = ttHTTP;
  // Nothing listens on port 1; the query makes the URL one no other test of this process uses.
  template_.http_url = "http://127.0.0.1:1/orvproxy.php?console-run";
  const std::string job = WriteTemplate();
  const auto run = RunConsole({job}, folder_.Program());
  EXPECT_EQ(run.exit_code, 1);
  const std::string warning =
      "WARNING: The HTTP tunnel http://127.0.0.1:1/orvproxy.php?console-run"
      " is not encrypted: the database password travels readable with "
      "every request. Use an https:// URL.\n";
  const std::size_t at = run.out.find(warning);
  ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(warning, at + 1), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ERROR: Source database: cannot connect to ", at), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\n  http: ", at), std::string::npos) << run.out;
  EXPECT_NE(LastRunOfLog(Log()).find("WARNING: The HTTP tunnel http://127.0.0.1:1/"),
            std::string::npos)
      << Log();
}

// The template writer refuses a table whose name holds a line break, by that name, before it
// pairs anything (an INI line cannot carry the name).
TEST_F(ConsoleRunTest, TemplateWriterRefusesTableNamesWithLineBreaks) {
  for (const char* name : {"`odd\nname`", "`odd\rname`"}) {
    SCOPED_TRACE(name);
    for (const std::string* db : {&source_, &target_})
      session_.Exec("CREATE TABLE " + QuoteMySqlName(*db) + "." + name + " (id INT PRIMARY KEY)");
    const std::string shown = std::string(name[4] == '\n' ? "odd\\nname" : "odd\\rname");
    try {
      WriteTemplate();
      ADD_FAILURE() << "written";
    } catch (const ETemplateError& error) {
      EXPECT_EQ(std::string(error.what()),
                "The table name '" + shown + "' cannot be stored in a template");
    }
    EXPECT_FALSE(std::filesystem::exists(folder_.File("job.vkt")));
    for (const std::string* db : {&source_, &target_})
      session_.Exec("DROP TABLE " + QuoteMySqlName(*db) + "." + name);
  }
}

}  // namespace
}  // namespace dv
