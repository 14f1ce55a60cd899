// A server whose sql_mode is not strict (sql_mode '', the default of older servers) stores a
// value too long for its column cut to fit, with a warning, and runs the statement: a run
// through the console program reports each such statement with the server's warnings and ends
// with their count ("Synchronization complete; N statements were changed by the server on the
// way in"), its exit code 0 as before. Alike directly, through the SSH tunnel and through the
// HTTP tunnel script (statements run together and one by one); a tunnel script older than the
// warnings (it ignores the field that asks for them) leaves the run as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "metadata/product/tunnel_options.h"
#include "platform/reg_store.h"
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

constexpr const char* kTruncated = "Warning 1265: Data truncated for column 'name' at row 1";

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

class ServerChangedValues : public ::testing::Test {
 protected:
  void SetUp() override {
    test::PlainSession session(server_.Facts());
    session.Exec("SET GLOBAL sql_mode = ''");
    session.Exec("CREATE DATABASE cv_s");
    session.Exec("CREATE DATABASE cv_t");
    session.Exec("CREATE TABLE cv_s.items (id INT PRIMARY KEY, name VARCHAR(40)) ENGINE=InnoDB");
    session.Exec("CREATE TABLE cv_t.items (id INT PRIMARY KEY, name VARCHAR(10)) ENGINE=InnoDB");
    // Two new rows and a changed one too long for the target, and one that fits.
    session.Exec(
        "INSERT INTO cv_s.items VALUES (1, '1234567890abc'), (2, 'fits'), (3, '1234567890xyz'), "
        "(4, 'abcdefghijklmnop')");
    template_ = test::TemplateOnServer(server_.Facts(), "cv_s", "cv_t");
    template_.threads = 1;
    test::UseTestSshServer(template_, folder_);
  }

  // The target as the run finds it: row 4 there with another value, so that it is updated.
  void ResetTarget() {
    test::PlainSession session(server_.Facts());
    session.Exec("DELETE FROM cv_t.items");
    session.Exec("INSERT INTO cv_t.items VALUES (4, 'old')");
  }
  std::string TargetRows() {
    test::PlainSession session(server_.Facts());
    const std::vector<std::string> rows =
        session.Column("SELECT GROUP_CONCAT(id, '=', name ORDER BY id) FROM cv_t.items");
    return rows.empty() ? std::string() : rows.front();
  }

  test::PrivateServer server_;
  test::ConsoleFolder folder_;
  test::ConsoleTemplate template_;
};

TEST_F(ServerChangedValues, ReportedWithTheServersWarningsAndCountedOnEveryRoad) {
  test::PrivateTunnelServer web(server_.FactsFile());
  test::PrivateTunnelServer older_web(server_.FactsFile());
  {
    // The script of an older version: it does not know the field that asks for the warnings.
    const std::string script =
        (std::filesystem::path(older_web.StateFolder()).parent_path() / "www/orvproxy.php")
            .string();
    std::ifstream in(script, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string asked = "($form['warnings'] ?? '') === '1'";
    const std::size_t at = text.find(asked);
    ASSERT_NE(at, std::string::npos) << "the script reads no field warnings";
    text.replace(at, asked.size(), "false");
    test::WriteFileBytes(script, text);
  }
  struct Case {
    const char* name;
    TTunnelType road;
    const std::string* url;
    int commit_after;  // 1: each statement alone between two COMMITs
    bool told;         // the warnings are told
  };
  const Case cases[] = {
      {"directly, together", ttNotUse, nullptr, 100, true},
      {"directly, one by one", ttNotUse, nullptr, 1, true},
      {"through SSH", ttSSH, nullptr, 100, true},
      {"through HTTP, together", ttHTTP, &web.Url(), 100, true},
      {"through HTTP, one by one", ttHTTP, &web.Url(), 1, true},
      {"through HTTP, an older tunnel script", ttHTTP, &older_web.Url(), 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTarget();
    template_.tunnel = c.road;
    template_.http_url = c.url ? *c.url : std::string();
    template_.commit_after = c.commit_after;
    const std::string job = folder_.File("job.vkt");
    test::WriteConsoleTemplate(template_, job);

    const auto run = test::RunConsole({job}, folder_.Program());
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(TargetRows(), "1=1234567890,2=fits,3=1234567890,4=abcdefghij");
    const std::string log = test::LastRunOfLog(test::ReadFileBytes(folder_.MainLog()));
    if (!c.told) {
      EXPECT_EQ(run.out.find("changed"), std::string::npos) << run.out;
      EXPECT_EQ(log.find("changed"), std::string::npos) << log;
      EXPECT_TRUE(run.out.ends_with("\nSynchronization complete\n")) << run.out;
      continue;
    }
    // Each statement the server changed, named, with its warning; the one that fits is not.
    for (const std::string statement :
         {"INSERT INTO `items` (`id`, `name`) VALUES (1, '1234567890abc')",
          "INSERT INTO `items` (`id`, `name`) VALUES (3, '1234567890xyz')",
          "UPDATE `items` SET `name`='abcdefghijklmnop' WHERE `id`=4 AND `name`='old' LIMIT 1"}) {
      const std::string report =
          "The server changed values of a statement on the way in: table `items`, statement: " +
          statement;
      const std::size_t at = run.out.find(report);
      ASSERT_NE(at, std::string::npos) << report << "\n" << run.out;
      EXPECT_EQ(run.out.find(kTruncated, at), run.out.find('\n', at) + 3) << run.out;
      EXPECT_NE(log.find(report), std::string::npos) << log;
    }
    EXPECT_EQ(Occurrences(run.out, "The server changed values"), 3u) << run.out;
    EXPECT_EQ(Occurrences(log, kTruncated), 3u) << log;
    EXPECT_TRUE(run.out.ends_with(
        "\nSynchronization complete; 3 statements were changed by the server on the way in "
        "(warnings above)\n"))
        << run.out;
    // The log, which unattended runs are read from, has the count too, below the executed one.
    EXPECT_NE(log.find(" statements executed successfully\n3 statements were changed "
                       "by the server on the way in\n"),
              std::string::npos)
        << log;
  }
}

// Under a language file (-L) the report of each changed statement and their count, on the
// console and in the log, are the language's, as the lines around them are.
TEST_F(ServerChangedValues, ReportAndCountComeFromTheLanguageFile) {
  test::WriteFileBytes(
      folder_.File("de.lng"),
      "[General Settings]\nLanguageName=\"Deutsch\"\n[Additional]\n"
      "sSynchronizeComplete=\"Abgleich fertig\"\n"
      "sChangedByServerReport=\"Der Server hat Werte einer Anweisung geaendert: %s\"\n"
      "sChangedByServerMany=\"%d Anweisungen hat der Server geaendert\"\n"
      "sChangedByServerWarningsAbove=\"(Warnungen siehe oben)\"\n");
  {
    TRegistry registry;
    ASSERT_TRUE(
        registry.OpenKey("\\Software\\ORV\\MySQL Delvora\\Preferences\\Localization", true));
    registry.WriteString("Languages", "\"Deutsch=" + folder_.File("de.lng") + "\"");
    registry.WriteInteger("ActiveLanguage", 0);
  }
  ResetTarget();
  const std::string job = folder_.File("job.vkt");
  test::WriteConsoleTemplate(template_, job);
  TZanvoLanguageSource source;
  SetLangSource(&source);
  const auto run = test::RunConsole({job, "-L"}, folder_.Program());
  SetLangSource(nullptr);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  const std::string log = test::LastRunOfLog(test::ReadFileBytes(folder_.MainLog()));
  const std::string report = "Der Server hat Werte einer Anweisung geaendert: table `items`, "
                             "statement: INSERT INTO `items` (`id`, `name`) VALUES (1, ";
  EXPECT_NE(run.out.find(report), std::string::npos) << run.out;
  EXPECT_NE(log.find(report), std::string::npos) << log;
  EXPECT_EQ(run.out.find("on the way in"), std::string::npos) << run.out;
  EXPECT_EQ(log.find("on the way in"), std::string::npos) << log;
  EXPECT_TRUE(run.out.ends_with(
      "\nAbgleich fertig; 3 Anweisungen hat der Server geaendert (Warnungen siehe oben)\n"))
      << run.out;
  EXPECT_NE(log.find("\n3 Anweisungen hat der Server geaendert\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace dv
