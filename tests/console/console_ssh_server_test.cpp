// Whole runs of the console's command line with both sides tunnelled through the test sshd:
// the template's SSH keys are used, and a private key the run cannot use (it has a pass
// phrase, and nobody can be asked for it) ends the run with that reason instead of a bare
// "cannot connect".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compare/options/job_options.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/mem_ini_file.h"
#include "tests/console/console_fixture.h"
#include "tests/console/console_template.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"
#include "tests/ssh/ssh_test_support.h"
#include "tests/support/exchange_counting_relay.h"

namespace dv {
namespace {

using test::ConsoleFolder;
using test::GetSshServer;
using test::PlainSession;
using test::ReadFileBytes;
using test::RunConsole;
using test::WriteFileBytes;

// Two databases whose one table differs in a row.
class ConsoleSshTest : public ::testing::Test {
 protected:
  ConsoleSshTest() : source_(test::UniqueName("cssh_s")), target_(test::UniqueName("cssh_t")) {
    for (const std::string* db : {&source_, &target_}) {
      const std::string q = QuoteMySqlName(*db);
      session_.Exec("CREATE DATABASE " + q);
      session_.Exec("CREATE TABLE " + q + ".items (id INT PRIMARY KEY, name VARCHAR(20))");
    }
    session_.Exec("INSERT INTO " + QuoteMySqlName(source_) + ".items VALUES (1, 'one')");
  }
  ~ConsoleSshTest() override {
    try {
      for (const std::string* db : {&source_, &target_})
        session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(*db));
    } catch (const std::exception&) {
    }
  }

  // A template whose sides both go through the test sshd, logging in with the key file; Adjust
  // may change what the template says before it is written into Name.
  std::string WriteSshTemplate(const std::string& key_file,
                               const std::function<void(test::ConsoleTemplate&)>& adjust = {},
                               const std::string& name = "job.vkt") {
    test::ConsoleTemplate t = test::TemplateOnTestServer(source_, target_);
    if (adjust) adjust(t);
    const std::string file = folder_.File(name);
    test::WriteConsoleTemplate(t, file);
    const auto& ssh = GetSshServer();
    TMemIniFile ini(file);
    for (const char* section : {kTplSourceSection, kTplTargetSection}) {
      ini.WriteString(section, "TunnelType", "ttSSH");
      ini.WriteString(section, "SSHHostName", ssh.host);
      ini.WriteString(section, "SSHPort", std::to_string(ssh.port));
      ini.WriteString(section, "SSHUserName", ssh.user);
      ini.WriteString(section, "SSHKeyFile", key_file);
      ini.WriteString(section, "SSHUseKeyFile", "True");
    }
    ini.UpdateFile();
    return file;
  }

  ConsoleFolder folder_;
  PlainSession session_;
  std::string source_;
  std::string target_;
};

TEST_F(ConsoleSshTest, KeyLoginRunsAndAKeyWithPassPhraseIsRefusedWithItsReason) {
  const auto& ssh = GetSshServer();
  struct Case {
    const char* name;
    std::string key_file;
    bool trusted;  // the run's key folder knows the sshd's host key
    int exit_code;
    std::vector<std::string> expected;  // parts of the output
  };
  const std::vector<std::string> refused = {
      "is protected by a pass phrase", "cannot ask for the pass phrase",
      "does not use an SSH agent", "Use a key without a pass phrase"};
  const std::vector<Case> cases = {
      {"key without pass phrase", ssh.key, true, 0, {"Synchronization complete"}},
      // The tunnel is really taken: an sshd the run does not know stops it.
      {"unknown sshd", ssh.key, false, 1, {"is not known"}},
      {"OpenSSH key with pass phrase", ssh.key_pass, true, 1, refused},
      {"PEM key with pass phrase", ssh.key_pem_pass, true, 1, refused},
  };
  const std::string known_hosts = folder_.File("config/MyDelvora/ssh/known_hosts");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.trusted) {
      std::filesystem::create_directories(folder_.File("config/MyDelvora/ssh"));
      WriteFileBytes(known_hosts, test::KnownHostsLine(ssh.host_key));
    } else {
      std::filesystem::remove(known_hosts);
    }
    session_.Exec("DELETE FROM " + QuoteMySqlName(target_) + ".items");
    const std::string job = WriteSshTemplate(c.key_file);

    const auto run = RunConsole({job}, folder_.Program());
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    for (const std::string& part : c.expected)
      EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    if (c.exit_code != 0) {
      EXPECT_EQ(run.out.find("Cannot connect to database"), std::string::npos) << run.out;
      EXPECT_NE(ReadFileBytes(folder_.MainLog()).find(c.expected.front()), std::string::npos);
    }
    if (c.key_file != ssh.key) {
      EXPECT_NE(run.out.find(c.key_file), std::string::npos) << run.out;
    }
    EXPECT_EQ(session_.Column("SELECT COUNT(*) FROM " + QuoteMySqlName(target_) + ".items"),
              std::vector<std::string>{c.exit_code == 0 ? "1" : "0"});
  }
}

// A run against an sshd it does not know stops and prints, on a line of its own, the command
// that adds the sshd's key to the known-hosts file the program reads; run as printed, the next
// run goes through.
TEST_F(ConsoleSshTest, UnknownSshdIsRefusedWithTheKeyscanLineThatTrustsIt) {
  const auto& ssh = GetSshServer();
  const std::string known_hosts = folder_.File("config/MyDelvora/ssh/known_hosts");
  std::filesystem::remove_all(folder_.File("config/MyDelvora/ssh"));
  const std::string job = WriteSshTemplate(ssh.key);

  auto run = RunConsole({job}, folder_.Program());
  ASSERT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("is not known"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(ssh.host_key_fingerprint), std::string::npos) << run.out;
  const std::string expected = "mkdir -p -m 700 " + folder_.File("config/MyDelvora/ssh") +
                               " && ssh-keyscan -p " + std::to_string(ssh.port) +
                               " -t ed25519 " + ssh.host + " >> " + known_hosts;
  const std::string line = "  " + expected + "\n";
  ASSERT_NE(run.out.find(line), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Cannot connect to database"), std::string::npos) << run.out;

  ASSERT_EQ(std::system((expected + " 2>/dev/null").c_str()), 0) << expected;
  run = RunConsole({job}, folder_.Program());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Synchronization complete"), std::string::npos) << run.out;
}

// The row statements of the script between two COMMITs reach the server through the tunnel
// together, not one exchange each: a relay in front of the server (where the sshd forwards to)
// counts the exchanges of a run that only compares and of one that also executes the script;
// the difference is the execution's.
TEST_F(ConsoleSshTest, ExecutionSendsTheRowStatementsBetweenCommitsTogether) {
  const auto& ssh = GetSshServer();
  std::filesystem::create_directories(folder_.File("config/MyDelvora/ssh"));
  WriteFileBytes(folder_.File("config/MyDelvora/ssh/known_hosts"),
                 test::KnownHostsLine(ssh.host_key));
  constexpr int kRows = 300;  // one already there: kRows + 1 INSERTs, a COMMIT after each 100
  session_.Exec("INSERT INTO " + QuoteMySqlName(source_) +
                ".items SELECT seq, CONCAT('row ', seq) FROM seq_2_to_" +
                std::to_string(kRows + 1));
  test::ExchangeCountingRelay relay(test::GetTestServer().port);
  const auto through_relay = [&](test::ConsoleTemplate& t) {
    t.port = std::to_string(relay.Port());
  };
  const std::string compare_only = WriteSshTemplate(
      ssh.key,
      [&](test::ConsoleTemplate& t) {
        through_relay(t);
        t.execute = false;
        t.script_file = folder_.File("script.sql");
      },
      "compare.vkt");
  WriteFileBytes(folder_.File("script.sql"), "");  // the file a script is saved into must exist
  const std::string job = WriteSshTemplate(ssh.key, through_relay);
  const std::string count = "SELECT COUNT(*) FROM " + QuoteMySqlName(target_) + ".items";

  int before = relay.Exchanges();
  auto run = RunConsole({compare_only}, folder_.Program());
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const int comparing = relay.Exchanges() - before;
  ASSERT_EQ(session_.Column(count), std::vector<std::string>{"0"});

  before = relay.Exchanges();
  run = RunConsole({job}, folder_.Program());
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Synchronization complete"), std::string::npos) << run.out;
  const int executing = relay.Exchanges() - before - comparing;
  EXPECT_EQ(session_.Column(count), std::vector<std::string>{std::to_string(kRows + 1)});
  EXPECT_LT(executing, kRows / 10) << comparing << " exchanges to compare, " << executing
                                   << " more to execute " << kRows + 1 << " INSERTs";
}

}  // namespace
}  // namespace dv
