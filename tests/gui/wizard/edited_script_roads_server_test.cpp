// A script edited by hand on the script page and run with Next, against a server whose global
// sql_mode holds NO_BACKSLASH_ESCAPES, directly, through the SSH tunnel and through the HTTP
// tunnel script: a statement that the program reads as one (a backslash before a quote inside a
// literal, which that mode reads otherwise) is never split by the server into several. It fails
// on its own, with the server's message in the log, while the row statements around it still
// reach the server together; no table is dropped and no row is changed by a piece of it.
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "baseapp/ssh_forwarding.h"
#include "compare/options/job_options.h"
#include "dataaccess/sql/mysql_literals.h"
#include "gui/connection/connection_frames.h"
#include "gui/connection/tunneling_frame.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/script_page.h"
#include "gui/wizard/sync_log_page.h"
#include "gui/wizard/wizard_form.h"
#include "metadata/product/tunnel_options.h"
#include "tests/compare/test_job_options.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/server_prefs.h"
#include "tests/gui/support/wizard_steps.h"
#include "tests/metadata/my_test_database.h"
#include "tests/ssh/ssh_test_support.h"
#include "tests/support/private_server.h"
#include "tests/support/private_tunnel_server.h"

namespace dv::test {
namespace {

constexpr int kRows = 40;

enum class Road { kDirect, kSsh, kHttp };

const char* RoadName(Road road) {
  switch (road) {
    case Road::kDirect:
      return "direct";
    case Road::kSsh:
      return "SSH tunnel";
    case Road::kHttp:
      return "HTTP tunnel";
  }
  return "";
}

// One server of the test's own (its global sql_mode is changed), reached directly, through the
// suite's sshd and through a tunnel script that allows it.
class EditedScriptRoads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new PrivateServer();
    web_ = new PrivateTunnelServer(server_->FactsFile());
  }
  static void TearDownTestSuite() {
    delete web_;
    web_ = nullptr;
    delete server_;
    server_ = nullptr;
  }

  EditedScriptRoads() : session_(server_->Facts()) {
    session_.Exec("SET GLOBAL sql_mode = CONCAT(@@GLOBAL.sql_mode, ',NO_BACKSLASH_ESCAPES')");
  }
  ~EditedScriptRoads() override {
    if (form_) form_->close();
    form_.reset();
    session_.Exec("SET GLOBAL sql_mode = DEFAULT");
  }

  void MakeDatabases(Road road) {
    source_ = UniqueName("edsrc");
    target_ = UniqueName("edtrg");
    for (const std::string& db : {source_, target_}) {
      session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(db));
      session_.Exec("CREATE DATABASE " + QuoteMySqlName(db));
      session_.Exec("CREATE TABLE " + QuoteMySqlName(db) +
                    ".t (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=InnoDB");
      session_.Exec("INSERT INTO " + QuoteMySqlName(db) +
                    ".t SELECT seq, CONCAT('s', seq) FROM seq_1_to_" + std::to_string(kRows));
    }
    // Every target row differs: the script updates each of them, in one block.
    session_.Exec("UPDATE " + QuoteMySqlName(target_) + ".t SET v = CONCAT('old', id)");
    session_.Exec("CREATE TABLE " + QuoteMySqlName(target_) +
                  ".victim (id INT PRIMARY KEY) ENGINE=InnoDB");
    session_.Exec("INSERT INTO " + QuoteMySqlName(target_) + ".victim VALUES (7)");

    form_ = TWizardForm::Create<TMyWizardForm>();
    form_->Options().ConfirmExit = false;
    form_->resize(900, 700);
    form_->show();
    // The SSH tunnel trusts the suite's sshd (after the window has set up its own engine).
    SetSSHEngineLibrary(OwnSSHEngine());
    SSHInitEngine(keys_.Path());
    ServerPrefs(form_->Options().Src().Prefs(), source_, server_->Facts());
    ServerPrefs(form_->Options().Trg().Prefs(), target_, server_->Facts());
    TTunnelOptions& tunnel = form_->ConnectionPage().TrgTunnelFrame->TunnelOptions();
    if (road == Road::kSsh) {
      tunnel.SetTunnelType(ttSSH);
      tunnel.SetSSHHostName(GetSshServer().host);
      tunnel.SetSSHPort(GetSshServer().port);
      tunnel.SetSSHUserName(GetSshServer().user);
      tunnel.SetSSHUseKeyFile(true);
      tunnel.SetSSHKeyFile(GetSshServer().key);
      // The MySQL server as the SSH server sees it.
      form_->Options().Trg().Prefs().Host = "127.0.0.1";
    } else if (road == Road::kHttp) {
      tunnel.SetTunnelType(ttHTTP);
      tunnel.SetHTTPUrl(web_->Url());
    }
    form_->ConnectionPage().SrcConnectFrame->LoadFromPrefs();
    form_->ConnectionPage().TrgConnectFrame->LoadFromPrefs();
    form_->SetPageIndex(TWizardForm::kConnectPage);
    form_->CheckConnectionInput();
  }
  void DropDatabases() {
    for (const std::string& db : {source_, target_})
      session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(db));
  }

  void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }


  std::vector<std::string> TargetColumn(const std::string& column, const std::string& table) {
    return session_.Column("SELECT " + column + " FROM " + QuoteMySqlName(target_) + "." + table +
                           " ORDER BY id");
  }

  static inline PrivateServer* server_ = nullptr;
  static inline PrivateTunnelServer* web_ = nullptr;
  PrivateSettings settings_;
  TrustingKeyFolder keys_;
  PlainSession session_;
  std::string source_;
  std::string target_;
  std::unique_ptr<TMyWizardForm> form_;
};

TEST_F(EditedScriptRoads, AStatementTheProgramReadsAsOneIsNeverSplitByTheServer) {
  for (const Road road : {Road::kDirect, Road::kSsh, Road::kHttp}) {
    SCOPED_TRACE(RoadName(road));
    MakeDatabases(road);
    ASSERT_NO_FATAL_FAILURE(NextUpToTheScriptPage(*form_));

    // The hand-edited statement goes after the block's row statements, before its COMMIT.
    const std::string hostile = "UPDATE " + QuoteMySqlName(target_) +
                                ".`t` SET `v`='\\'; DROP TABLE " + QuoteMySqlName(target_) +
                                ".victim; -- x' WHERE `id`=1 LIMIT 1";
    TScriptPage& page = form_->ScriptPage();
    QString script = page.meScript->text();
    const qsizetype commit = script.indexOf("COMMIT");
    ASSERT_GT(commit, 0) << script.toStdString();
    script.insert(commit, QString::fromStdString(hostile) + ";\r\n");
    page.meScript->setText(script);
    page.bbSave->trigger();
    Click(form_->buNext);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kSynchronizePage);

    // The run goes on past the failing statement.
    TSyncLogPage& log = form_->SyncLogPage();
    log.cbAbortOnError->setChecked(false);
    QString box;
    AnswerModal(
        [&box](QWidget* dialog) {
          if (auto* label = dialog->findChild<QLabel*>("ALabel")) box = label->text();
          ClickButton(dialog, "OK");
        },
        60000);
    Click(form_->buNext);
    EXPECT_TRUE(ModalAnswered());
    EXPECT_TRUE(box.startsWith("Synchronization failed!")) << box.toStdString();

    // Nothing of the statement ran: the table is there, every row is the source's.
    EXPECT_EQ(TargetColumn("id", "victim"), std::vector<std::string>{"7"});
    std::vector<std::string> expected;
    for (int id = 1; id <= kRows; ++id)
      expected.push_back(std::to_string(id) + "|s" + std::to_string(id));
    EXPECT_EQ(TargetColumn("CONCAT_WS('|', id, v)", "t"), expected);

    // It failed on its own, with the server's message and its text.
    const std::string text = log.LogText().toStdString();
    EXPECT_EQ(log.FailedCount(), 1) << text;
    EXPECT_NE(text.find("ERROR: You have an error in your SQL syntax"), std::string::npos) << text;
    EXPECT_NE(text.find("near 'DROP TABLE " + QuoteMySqlName(target_) + ".victim; -- x'"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Statement: \n" + hostile), std::string::npos) << text;
    EXPECT_NE(text.find("\n1 errors occurred\n"), std::string::npos) << text;
    form_->close();
    form_.reset();
    DropDatabases();
  }
}

}  // namespace
}  // namespace dv::test
