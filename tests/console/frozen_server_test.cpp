// Whole runs of the console's command line against a server of the test's own that stops
// answering (its process stopped) in the middle of the run: while the rows are compared, and
// while the script runs; and with both sides tunnelled through an sshd of the test's own whose
// sessions stop; and with the target reached through the HTTP tunnel while the tunnel script
// runs a block. The run ends with exit code 1 and the read timeout's message soon after that
// one timeout, not after a further timeout for every other connection or read of the run. A
// server that restarted after the comparison is connected again before the script runs; one
// that is down then fails the script's first statement with the reason.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "compare/engine/data_compare.h"
#include "console/command_line.h"
#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/mem_ini_file.h"
#include "platform/string_list.h"
#include "tests/console/console_fixture.h"
#include "tests/console/console_template.h"
#include "tests/support/private_server.h"
#include "tests/support/private_tunnel_server.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using Clock = std::chrono::steady_clock;

// The read timeout of the runs, and how long after the server stopped a run may take to end:
// the one timeout and a margin for a busy machine, below the end of a second timeout, which a
// run that waited for two in turn would reach.
constexpr unsigned int kReadTimeout = 5;
constexpr auto kBound = std::chrono::milliseconds(kReadTimeout * 2000 - 500);

// An sshd of the test's own (scripts/sshd-server.sh in a private folder) whose sessions the test
// may stop (SIGSTOP to every process below the listening one) without harming other tests.
class PrivateSshd {
 public:
  PrivateSshd() {
    const char* source = std::getenv("DV_SOURCE_DIR");
    if (!source) throw std::runtime_error("DV_SOURCE_DIR is not set");
    script_ = std::string(source) + "/scripts/sshd-server.sh";
    folder_ = dir_.File("sshd");
    if (std::system(Command("start").c_str()) != 0)
      throw std::runtime_error("the private sshd did not start");
    facts_ = test::ReadFactsFile(folder_ + "/sshd.conf");
    std::ifstream pid_file(folder_ + "/sshd.pid");
    pid_file >> pid_;
    if (pid_ <= 0) throw std::runtime_error("the private sshd wrote no process id");
  }
  ~PrivateSshd() {
    SignalSessions(SIGCONT);
    if (std::system(Command("stop").c_str()) != 0) ADD_FAILURE() << "the private sshd did not stop";
  }
  PrivateSshd(const PrivateSshd&) = delete;
  PrivateSshd& operator=(const PrivateSshd&) = delete;

  std::string Fact(const std::string& name) const {
    const auto found = facts_.find(name);
    return found == facts_.end() ? std::string() : found->second;
  }
  // Stops (SIGSTOP) or resumes (SIGCONT) every session process; the number signalled.
  int SignalSessions(int signal) const {
    int count = 0;
    for (const pid_t pid : Descendants()) count += ::kill(pid, signal) == 0 ? 1 : 0;
    return count;
  }

 private:
  std::string Command(const char* verb) const {
    return "'" + script_ + "' " + verb + " '" + folder_ + "' >/dev/null";
  }
  // The processes below the listening sshd, from /proc.
  std::vector<pid_t> Descendants() const {
    std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // Read as a line: a process that ends meanwhile makes the read fail (ESRCH), which a
      // stream operation takes as the end of the text, where a buffer iterator would throw.
      std::ifstream stat(entry.path() / "stat");
      std::string text;
      std::getline(stat, text);
      const std::size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      long parent = 0;
      if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
      parents.emplace_back(static_cast<pid_t>(std::stol(name)), static_cast<pid_t>(parent));
    }
    std::vector<pid_t> found = {pid_};
    for (std::size_t i = 0; i < found.size(); ++i)
      for (const auto& [pid, parent] : parents)
        if (parent == found[i]) found.push_back(pid);
    found.erase(found.begin());
    return found;
  }

  test::TempDir dir_;
  std::string script_;
  std::string folder_;
  std::map<std::string, std::string> facts_;
  pid_t pid_ = 0;
};

// Stops the test's server once the run has reached the phase the test names: at the first
// progress report of the comparison (its reads are streaming), at the first report of the
// script's creation (which reads the rows it writes statements for), or after the first
// statement of the script.
class FreezingCommandLine : public TMyCommandLine {
 public:
  using TMyCommandLine::TMyCommandLine;
  static inline test::PrivateServer* server = nullptr;
  static inline PrivateSshd* sshd = nullptr;  // set: its sessions stop instead of the server
  static inline bool while_executing = false;
  static inline bool while_creating_script = false;
  static inline std::optional<Clock::time_point> frozen_at;

 protected:
  void HookBeforeCompare() override {
    TMyCommandLine::HookBeforeCompare();
    if (while_executing || while_creating_script) return;
    for (TComparingEvent* event : {&Engine()->OnComparing, &Engine()->OnHashing}) {
      *event = [shown = *event](TObject* sender, std::int64_t rec_no, std::int64_t count,
                                TCompareTable* table) {
        Freeze();
        if (shown) shown(sender, rec_no, count, table);
      };
    }
  }
  void HookBeforeCreateScript() override {
    TMyCommandLine::HookBeforeCreateScript();
    if (!while_creating_script) return;
    TCreateScriptEvent& event = Engine()->OnScriptCreating;
    event = [shown = event](TObject* sender, std::int64_t rec_no, std::int64_t count,
                            TCompareTable* table, bool& abort) {
      if (shown) shown(sender, rec_no, count, table, abort);
      Freeze();
    };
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
    if (sshd) {
      if (sshd->SignalSessions(SIGSTOP) == 0) ADD_FAILURE() << "no sshd session was stopped";
    } else {
      server->Pause();
    }
    frozen_at = Clock::now();
  }
};

// Shuts the test's server down right before the script runs, and starts it again when asked.
class RestartingCommandLine : public TMyCommandLine {
 public:
  using TMyCommandLine::TMyCommandLine;
  static inline test::PrivateServer* server = nullptr;
  static inline bool start_again = true;

 protected:
  void HookBeforeExecuteScript() override {
    TMyCommandLine::HookBeforeExecuteScript();
    server->Shut();
    if (start_again) server->Start();
  }
};

// Two databases on the private server with one table of many rows that differ in every row:
// large enough that the comparison is still reading when the server stops.
class FrozenServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::PlainSession session(server_.Facts());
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
    template_ = test::TemplateOnServer(server_.Facts(), "fz_s", "fz_t");
    template_.threads = 1;
    FreezingCommandLine::server = &server_;
    FreezingCommandLine::sshd = nullptr;
    FreezingCommandLine::while_creating_script = false;
    FreezingCommandLine::frozen_at.reset();
  }
  void TearDown() override { server_.Resume(); }

  // The template with the short read timeout (or the one given) on both sides, keeping only the
  // pair of keep_table.
  std::string WriteTemplate(const std::string& keep_table,
                            unsigned int read_timeout = kReadTimeout) {
    const std::string file = folder_.File("job.vkt");
    test::WriteConsoleTemplate(template_, file);
    TMemIniFile ini(file);
    for (const char* section : {"#SourceDB#", "#TargetDB#"}) {
      ini.WriteString(section, "ReadTimeout", std::to_string(read_timeout));
      ini.WriteString(section, "WriteTimeout", std::to_string(read_timeout));
    }
    TStringList sections;
    ini.ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i)
      if (const std::string section = sections[i];
          section.rfind("Table", 0) == 0 &&
          ini.ReadString(section, "#SourceTable#", "") != keep_table)
        ini.EraseSection(section);
    ini.UpdateFile();
    return file;
  }

  // The time from the stop to the end of the run, printed for the record.
  std::chrono::milliseconds FrozenFor(const char* name, Clock::time_point ended) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        ended - *FreezingCommandLine::frozen_at);
    std::printf("[ %s ] from the stop to the end of the run: %lld ms\n", name,
                static_cast<long long>(took.count()));
    return took;
  }

  // The run failed on the read timeout given, within bound of the stop.
  void ExpectTimedOut(const std::string& out, int exit_code, const char* name,
                      Clock::time_point ended, std::chrono::milliseconds bound,
                      unsigned int read_timeout = kReadTimeout) {
    EXPECT_EQ(exit_code, 1) << out.substr(0, 3000);
    EXPECT_LT(FrozenFor(name, ended), bound);
    EXPECT_NE(out.find("did not answer within " + std::to_string(read_timeout) + " s"),
              std::string::npos)
        << out.substr(0, 3000);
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
    int commit_after;
    const char* note;  // what the run says was kept (nullptr: not looked at)
    bool while_creating_script = false;
  };
  const Case cases[] = {
      // One numeric key: the ordered merge walks both reads in the worker.
      {"comparing, merge", false, "by_number", 100, nullptr},
      // A text key: the hash method reads the target side in a thread of its own.
      {"comparing, hash", false, "by_text", 100, nullptr},
      // A few statements: the server stops after the first is reported. They went to the
      // server together, so what is lost with it is their COMMIT, which may have been carried
      // out (the server reads it once it goes on).
      {"executing the script", true, "few", 100, TDataCompare::UnknownBlockNote()},
      // A COMMIT after each statement: the same for the first.
      {"executing the script, at a COMMIT", true, "few", 1, TDataCompare::UnknownBlockNote()},
      // Reading the rows the script's statements are made of: the error names the table.
      {"creating the script", false, "by_number", 100,
       "ERROR: Creating the script for table \"by_number\" failed:\n  ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    template_.commit_after = c.commit_after;
    if (c.while_executing) {
      // Every row differs again, whatever an earlier case's COMMIT kept.
      test::PlainSession session(server_.Facts());
      session.Exec("UPDATE fz_t.few SET v = CONCAT('fz_t', REPEAT('x', 90), id)");
    }
    const std::string job = WriteTemplate(c.keep_table);
    FreezingCommandLine::while_executing = c.while_executing;
    FreezingCommandLine::while_creating_script = c.while_creating_script;
    FreezingCommandLine::frozen_at.reset();

    const auto run = test::RunConsole<FreezingCommandLine>({job}, folder_.Program());
    const auto ended = Clock::now();
    ASSERT_TRUE(FreezingCommandLine::frozen_at) << run.out.substr(0, 3000);
    ExpectTimedOut(run.out, run.exit_code, c.name, ended, kBound);
    if (c.note) {
      EXPECT_NE(run.out.find(c.note), std::string::npos) << run.out.substr(0, 3000);
    }
    server_.Resume();
  }
}

// Both sides reach the server through an SSH tunnel whose session stops while the rows are
// compared: the same one timeout ends the run.
TEST_F(FrozenServerTest, StoppedSshSessionEndsTheRunSoonAfterTheOneReadTimeout) {
  PrivateSshd sshd;
  std::filesystem::create_directories(folder_.File("config/MyDelvora/ssh"));
  test::WriteFileBytes(folder_.File("config/MyDelvora/ssh/known_hosts"),
                       "[" + sshd.Fact("host") + "]:" + sshd.Fact("port") + " " +
                           sshd.Fact("host_key") + "\n");
  const std::string job = WriteTemplate("by_number");
  {
    TMemIniFile ini(job);
    for (const char* section : {"#SourceDB#", "#TargetDB#"}) {
      ini.WriteString(section, "TunnelType", "ttSSH");
      ini.WriteString(section, "SSHHostName", sshd.Fact("host"));
      ini.WriteString(section, "SSHPort", sshd.Fact("port"));
      ini.WriteString(section, "SSHUserName", sshd.Fact("user"));
      ini.WriteString(section, "SSHKeyFile", sshd.Fact("key"));
      ini.WriteString(section, "SSHUseKeyFile", "True");
    }
    ini.UpdateFile();
  }
  FreezingCommandLine::sshd = &sshd;
  FreezingCommandLine::while_executing = false;

  const auto run = test::RunConsole<FreezingCommandLine>({job}, folder_.Program());
  const auto ended = Clock::now();
  sshd.SignalSessions(SIGCONT);
  ASSERT_TRUE(FreezingCommandLine::frozen_at) << run.out.substr(0, 3000);
  ExpectTimedOut(run.out, run.exit_code, "SSH session, comparing", ended, kBound);
}

// Both sides reach the server through the HTTP tunnel, and the server stops while the rows are
// compared (read in keyset batches, each a request to the tunnel script): the run ends soon
// after the read timeout of the batch that fails first, not after a further wait for the other
// side's batch, whose reply is given up. (The target side waits longer than the source side
// here, so that a run that waited for it would show.)
TEST_F(FrozenServerTest, TunnelledComparisonEndsSoonAfterTheOneReadTimeout) {
  constexpr unsigned int kOtherSideTimeout = 30;
  // The one timeout, and a margin for the exchanges, which notice a stop (the timeout's, or
  // one of the run's) about once a second, and for a busy machine: far less than the other
  // side's timeout, which a run that waited for its batch would add.
  constexpr auto kTunnelBound = std::chrono::seconds(kReadTimeout + kOtherSideTimeout / 3);
  test::PrivateTunnelServer web(server_.FactsFile());
  template_.tunnel = ttHTTP;
  template_.http_url = web.Url();
  for (const char* table : {"by_number", "by_text"}) {
    SCOPED_TRACE(table);
    const std::string job = WriteTemplate(table);
    {
      TMemIniFile ini(job);
      ini.WriteString("#TargetDB#", "ReadTimeout", std::to_string(kOtherSideTimeout));
      ini.UpdateFile();
    }
    FreezingCommandLine::while_executing = false;
    FreezingCommandLine::frozen_at.reset();

    const auto run = test::RunConsole<FreezingCommandLine>({job}, folder_.Program());
    const auto ended = Clock::now();
    server_.Resume();
    ASSERT_TRUE(FreezingCommandLine::frozen_at) << run.out.substr(0, 3000);
    ExpectTimedOut(run.out, run.exit_code, table, ended, kTunnelBound);
  }
}

// The target is reached through the HTTP tunnel, and the server stops while the tunnel script
// runs the second block of the script (the first block's statements are being reported; the
// script runs the blocks of a request one after the other, and a trigger keeps the second one
// busy in its first statement, so that the stop comes before its COMMIT). The
// run ends after the read timeout and tells what became of that block. A web server that serves
// the program's question beside the stuck request lets the script answer: the block is rolled
// back, and it never commits when the server goes on. One that serves one request at a time
// cannot answer in time: the run says that nobody knows, never "rolled back". Either way the
// question has a short bound of its own, not a second read timeout: with a read timeout long
// beside that bound, the run ends before two read timeouts have passed since the stop.
TEST_F(FrozenServerTest, TunnelledBlockOutcomeIsToldTruly) {
  constexpr unsigned int kLongReadTimeout = 15;
  constexpr auto kLongBound = std::chrono::seconds(2 * kLongReadTimeout);
  struct Case {
    const char* name;
    int workers;
    bool known;
  };
  const Case cases[] = {{"web server with workers", 4, true},
                        {"web server serving one request at a time", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      test::PlainSession session(server_.Facts());
      session.Exec("DROP TRIGGER IF EXISTS fz_t.slow");
      session.Exec("UPDATE fz_t.few SET v = CONCAT('fz_t', REPEAT('x', 90), id)");
      session.Exec("CREATE TRIGGER fz_t.slow BEFORE UPDATE ON fz_t.few FOR EACH ROW "
                   "BEGIN IF NEW.id = 21 THEN DO SLEEP(2); END IF; END");
    }
    test::PrivateTunnelServer web(server_.FactsFile(), {}, c.workers);
    template_.tunnel = ttHTTP;
    template_.http_url = web.Url();
    template_.commit_after = 20;
    const std::string job = WriteTemplate("few", kLongReadTimeout);
    FreezingCommandLine::while_executing = true;
    FreezingCommandLine::frozen_at.reset();

    const auto run = test::RunConsole<FreezingCommandLine>({job}, folder_.Program());
    const auto ended = Clock::now();
    server_.Resume();
    ASSERT_TRUE(FreezingCommandLine::frozen_at) << run.out.substr(0, 3000);
    ExpectTimedOut(run.out, run.exit_code, c.name, ended, kLongBound, kLongReadTimeout);

    // The tunnel script's stuck request goes on once the server does; its end is awaited.
    test::PlainSession session(server_.Facts());
    std::string others;
    for (int i = 0; i < 600; ++i) {
      others = session.Column(
          "SELECT COUNT(*) FROM information_schema.processlist WHERE id <> CONNECTION_ID() "
          "AND command <> 'Daemon' AND user = '" + server_.Facts().user + "'")[0];
      if (others == "0") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(others, "0");
    const std::string synchronized = session.Column(
        "SELECT COUNT(*) FROM fz_t.few t JOIN fz_s.few s USING (id) WHERE s.v = t.v")[0];
    session.Exec("DROP TRIGGER IF EXISTS fz_t.slow");
    const bool told_rolled_back = run.out.find(TDataCompare::RolledBackNote()) != std::string::npos;
    const bool told_unknown = run.out.find(TDataCompare::UnknownBlockNote()) != std::string::npos;
    if (c.known) {
      EXPECT_TRUE(told_rolled_back) << run.out.substr(0, 3000);
      EXPECT_FALSE(told_unknown);
      EXPECT_EQ(synchronized, "20") << "only the first block is kept";
    } else {
      EXPECT_TRUE(told_unknown) << run.out.substr(0, 3000);
      EXPECT_FALSE(told_rolled_back) << run.out.substr(0, 3000);
    }
    // The lost block's statements are counted as the message says: not known when nobody could
    // tell, and not at all (neither done nor not known) when the script told they were undone.
    const std::string log = test::LastRunOfLog(test::ReadFileBytes(folder_.MainLog()));
    const std::string not_known = "statements were run, but whether they were kept is not known";
    if (c.known)
      EXPECT_EQ(log.find(not_known), std::string::npos) << log;
    else
      EXPECT_NE(log.find("20 " + not_known), std::string::npos) << log;
    // The counts reach the whole block (its 20 statements, not the one its report names): the
    // first block's statements were kept, the second's count as failed when the script told
    // they were undone, else as not known.
    EXPECT_NE(log.find(c.known ? "20 of 40 statements executed successfully\n20 errors occurred\n"
                               : "20 of 40 statements executed successfully\n20 " + not_known),
              std::string::npos)
        << log;
  }
}

// The server goes away between the comparison and the script: restarted, the sessions are
// connected again and the script runs; down, the script's first statement fails with the reason
// and is counted, and the run fails.
TEST_F(FrozenServerTest, ServerGoneBeforeTheScriptIsConnectedAgainOrFailsTheFirstStatement) {
  struct Case {
    const char* name;
    bool start_again;
  };
  for (const Case c : {Case{"down", false}, Case{"restarted", true}}) {
    SCOPED_TRACE(c.name);
    {
      test::PlainSession session(server_.Facts());
      session.Exec("UPDATE fz_t.few SET v = CONCAT('fz_t', REPEAT('x', 90), id)");
    }
    template_.abort_on_error = false;
    const std::string job = WriteTemplate("few");
    RestartingCommandLine::server = &server_;
    RestartingCommandLine::start_again = c.start_again;

    const auto run = test::RunConsole<RestartingCommandLine>({job}, folder_.Program());
    const std::string log = test::LastRunOfLog(test::ReadFileBytes(folder_.MainLog()));
    if (!c.start_again) server_.Start();
    test::PlainSession session(server_.Facts());
    const std::string synchronized = session.Column(
        "SELECT COUNT(*) FROM fz_t.few t JOIN fz_s.few s USING (id) WHERE s.v = t.v")[0];
    EXPECT_EQ(run.out.find("gone away"), std::string::npos) << run.out;
    if (c.start_again) {
      EXPECT_EQ(run.exit_code, 0) << run.out;
      EXPECT_NE(run.out.find("\nSynchronization complete\n"), std::string::npos) << run.out;
      EXPECT_EQ(synchronized, "100");
    } else {
      EXPECT_EQ(run.exit_code, 1) << run.out;
      EXPECT_NE(run.out.find("Error: 1, OK: 0"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("connecting again failed"), std::string::npos) << run.out;
      EXPECT_NE(log.find("connecting again failed"), std::string::npos) << log;
      EXPECT_EQ(run.out.find("complete"), std::string::npos) << run.out;
      EXPECT_EQ(synchronized, "0");
    }
  }
}

}  // namespace
}  // namespace dv
