// A script edited by hand on the script page and run with Next, directly, through the SSH
// tunnel and through the HTTP tunnel script:
// - against a server whose global sql_mode holds NO_BACKSLASH_ESCAPES, a statement that the
//   program reads as one (a backslash before a quote inside a literal, which that mode reads
//   otherwise) is never split by the server into several. It fails on its own, with the
//   server's message in the log, while the row statements around it still reach the server
//   together; no table is dropped and no row is changed by a piece of it;
// - Cancel in the progress dialog while a statement of the run waits for another session's row
//   lock, or works on a long SELECT added by hand, ends that statement on the server within a
//   few seconds (through the tunnel script the request ends too, rather than holding a worker
//   of the web server until the lock goes); the run stops as the user's stop and its block is
//   rolled back.
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "baseapp/ssh_forwarding.h"
#include "compare/options/job_options.h"
#include "dataaccess/sql/mysql_literals.h"
#include "gui/connection/connection_frames.h"
#include "gui/connection/tunneling_frame.h"
#include "gui/progress/progress_dialog.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/script_page.h"
#include "gui/wizard/sync_log_page.h"
#include "gui/wizard/wizard_form.h"
#include "metadata/product/tunnel_options.h"
#include "tests/compare/test_job_options.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/script_file_statement.h"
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
    // A statement that is not ended fails the test in a minute rather than holding it up.
    session_.Exec("SET GLOBAL innodb_lock_wait_timeout = 60");
    session_.Exec("SET GLOBAL max_statement_time = 60");
  }
  ~EditedScriptRoads() override {
    if (form_) form_->close();
    form_.reset();
    session_.Exec("SET GLOBAL sql_mode = DEFAULT");
    session_.Exec("SET GLOBAL innodb_lock_wait_timeout = DEFAULT");
    session_.Exec("SET GLOBAL max_statement_time = DEFAULT");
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

  // The hand-edited statement goes after the block's row statements, before its COMMIT; the
  // script is saved for the run.
  void AddBeforeTheCommit(const std::string& statement) {
    TScriptPage& page = form_->ScriptPage();
    QString script = page.meScript->text();
    const qsizetype commit = script.indexOf("COMMIT");
    ASSERT_GT(commit, 0) << script.toStdString();
    script.insert(commit, QString::fromStdString(statement) + ";\r\n");
    page.meScript->setText(script);
    page.bbSave->trigger();
  }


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

    const std::string hostile = "UPDATE " + QuoteMySqlName(target_) +
                                ".`t` SET `v`='\\'; DROP TABLE " + QuoteMySqlName(target_) +
                                ".victim; -- x' WHERE `id`=1 LIMIT 1";
    ASSERT_NO_FATAL_FAILURE(AddBeforeTheCommit(hostile));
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
    // An error box in the log's words: the run went on to the end, with an error.
    EXPECT_TRUE(box.startsWith("Synchronization complete with errors!")) << box.toStdString();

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

TEST_F(EditedScriptRoads, CancelEndsTheRunsStatementOnTheServer) {
  for (const Road road : {Road::kDirect, Road::kSsh, Road::kHttp}) {
    for (const bool long_select : {false, true}) {
      SCOPED_TRACE(std::string(RoadName(road)) + (long_select ? ", long SELECT" : ", lock wait"));
      MakeDatabases(road);
      // Tables locked for the comparison would keep the other session from locking its row.
      ASSERT_NO_FATAL_FAILURE(NextUpToTheScriptPage(*form_, true));
      // A SELECT that would take minutes, after the block's UPDATEs; or another session holds
      // the row of the block's first UPDATE.
      std::unique_ptr<PlainSession> holder;
      std::string holder_id = "0";
      if (long_select) {
        ASSERT_NO_FATAL_FAILURE(AddBeforeTheCommit(
            "SELECT COUNT(*) AS dv_long_select FROM seq_1_to_100000 a, seq_1_to_100000 b "
            "WHERE a.seq * b.seq = 7"));
      } else {
        holder = std::make_unique<PlainSession>(server_->Facts());
        holder_id = holder->Column("SELECT CONNECTION_ID()").at(0);
        holder->Exec("BEGIN");
        holder->Exec("SELECT * FROM " + QuoteMySqlName(target_) + ".t WHERE id = 1 FOR UPDATE");
      }
      Click(form_->buNext);
      ASSERT_EQ(form_->PageIndex(), TWizardForm::kSynchronizePage);

      // The statements of the run on the server: those on the target that are not idle.
      const auto run_statements = [&] {
        return session_.Column(
            "SELECT CONCAT(ID, ': ', COALESCE(STATE, ''), ': ', LEFT(INFO, 60)) FROM "
            "information_schema.PROCESSLIST WHERE DB = '" + target_ + "' AND COMMAND <> 'Sleep' "
            "AND ID NOT IN (CONNECTION_ID(), " + holder_id + ")");
      };
      const std::string waiting_for = long_select ? "dv_long_select" : "UPDATE";
      // Cancel once the server runs the statement; every box that follows is read and closed.
      bool cancelled = false;
      std::vector<QString> boxes;
      QTimer ticker;
      ticker.setInterval(20);
      QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (CloseActiveModal(boxes)) return;
        TfmMultiThreadDialog* dialog = form_->ProgressDialog();
        if (cancelled || !dialog) return;
        for (const std::string& statement : run_statements()) {
          if (statement.find(waiting_for) == std::string::npos) continue;
          cancelled = true;
          QTest::mouseClick(dialog->buCancel, Qt::LeftButton);
          return;
        }
      });
      ticker.start();
      Click(form_->buNext);
      ticker.stop();
      ASSERT_TRUE(cancelled) << "the run's statement never showed on the server";

      // A few seconds later nothing of the run is left on the server.
      std::vector<std::string> left = run_statements();
      for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
           !left.empty() && std::chrono::steady_clock::now() < deadline;
           left = run_statements())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(left.empty()) << "left on the server: " << left.front();
      if (holder) {
        // The holder never let go: the run ended because Cancel ended the waiting UPDATE.
        EXPECT_EQ(holder->Column("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE "
                                 "trx_mysql_thread_id = " + holder_id),
                  std::vector<std::string>{"1"});
        holder->Exec("ROLLBACK");
      }
      const std::string log = form_->SyncLogPage().LogText().toStdString();
      EXPECT_NE(log.find("Synchronization interrupted by user!"), std::string::npos) << log;
      EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
      // Counted as the script runs: the SELECT added by hand is its 41st statement.
      const QRegularExpressionMatch where =
          QRegularExpression(long_select ? "The script holds 41 statements; the run stopped at "
                                           "statement 41 \\(line (\\d+) of the script\\)"
                                         : "The script holds 40 statements; the run stopped at "
                                           "statement 1 \\(line (\\d+) of the script\\)")
              .match(QString::fromStdString(log));
      ASSERT_TRUE(where.hasMatch()) << log;
      EXPECT_TRUE(ScriptFileStatementAt(form_->DataCompare(), where.captured(1).toInt())
                      .startsWith(long_select ? "SELECT COUNT(*) AS dv_long_select" : "UPDATE"));
      // The user's own stop is no failure: one box says what the log says.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_TRUE(boxes.front().startsWith("Synchronization interrupted by user!"))
          << boxes.front().toStdString();
      EXPECT_TRUE(boxes.front().contains(where.captured(0))) << boxes.front().toStdString();
      // The block was rolled back: every row is still the target's own.
      std::vector<std::string> old_rows;
      for (int id = 1; id <= kRows; ++id) old_rows.push_back("old" + std::to_string(id));
      EXPECT_EQ(TargetColumn("v", "t"), old_rows);
      form_->close();
      form_.reset();
      DropDatabases();
    }
  }
}

}  // namespace
}  // namespace dv::test
