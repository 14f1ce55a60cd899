// Synchronizing through the wizard window on a server of the test's own that goes away after
// the comparison: a run on a server that is down fails and says so (the box, the log, the
// counts with the statement that failed); once the server is back, Synchronize connects again
// and changes the target, as it does at once after a restart of the server.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "compare/connection_prefs.h"
#include "compare/job_options.h"
#include "gui/connection/connection_frames.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/sync_log_page.h"
#include "gui/wizard/wizard_form.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/private_server.h"

namespace dv::test {
namespace {

constexpr char kSource[] = "sync_src";
constexpr char kTarget[] = "sync_trg";

class WizardSyncOnOwnServer : public ::testing::Test {
 protected:
  WizardSyncOnOwnServer() {
    PlainSession session(server_.Facts());
    for (const char* db : {kSource, kTarget}) {
      session.Exec(std::string("CREATE DATABASE ") + db);
      session.Exec(std::string("CREATE TABLE ") + db +
                   ".items (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL) ENGINE=InnoDB");
    }
    session.Exec(std::string("INSERT INTO ") + kSource + ".items VALUES (1,'a'),(2,'b'),(3,'c')");
    session.Exec(std::string("INSERT INTO ") + kTarget + ".items VALUES (1,'a'),(2,'x'),(4,'d')");
    form_->Options().ConfirmExit = false;
    form_->show();
  }
  ~WizardSyncOnOwnServer() override { form_->close(); }

  std::vector<std::string> Rows(const char* db) {
    PlainSession session(server_.Facts());
    return session.Column(std::string("SELECT CONCAT_WS('|', id, name) FROM ") + db +
                          ".items ORDER BY id");
  }

  // Connects, pairs and compares through the window, and goes on to the synchronization page.
  void CompareUpToSynchronization() {
    for (auto [side, db] : {std::pair{&form_->Options().Src(), kSource},
                            std::pair{&form_->Options().Trg(), kTarget}}) {
      TConnectionPrefs& prefs = side->Prefs();
      prefs.Remote = true;
      prefs.Host = server_.Facts().host;
      prefs.Port = std::to_string(server_.Facts().port);
      prefs.Login = server_.Facts().user;
      prefs.Password = server_.Facts().password;
      prefs.DBName = db;
    }
    form_->ConnectionPage().SrcConnectFrame->LoadFromPrefs();
    form_->ConnectionPage().TrgConnectFrame->LoadFromPrefs();
    form_->SetPageIndex(TWizardForm::kConnectPage);
    form_->CheckConnectionInput();
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
    QTest::mouseClick(form_->CorrespondencePage().buAutoFillTables, Qt::LeftButton);
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kPrepareSyncPage);
    form_->SetChecked("cbLoadScript", false);
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kSynchronizePage);
  }

  // Presses Synchronize (Next) and returns the text of the box that ends the run.
  QString SynchronizeAndReadTheBox() {
    QString shown;
    AnswerModal(
        [&shown](QWidget* box) {
          if (auto* label = box->findChild<QLabel*>("ALabel")) shown = label->text();
          ClickButton(box, "OK");
        },
        60000);
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    EXPECT_TRUE(ModalAnswered());
    return shown;
  }

  PrivateSettings settings_;
  PrivateServer server_;
  std::unique_ptr<TMyWizardForm> form_ = TWizardForm::Create<TMyWizardForm>();
};

TEST_F(WizardSyncOnOwnServer, ServerThatWentAwayFailsTheRunAndIsConnectedAgainWhenBack) {
  CompareUpToSynchronization();
  TSyncLogPage& log = form_->SyncLogPage();
  server_.Shut();

  // Down: the run fails, says so and counts what failed; twice, the second time too.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const QString box = SynchronizeAndReadTheBox();
    const std::string text = log.LogText().toStdString();
    EXPECT_TRUE(box.startsWith("Synchronization failed")) << box.toStdString();
    EXPECT_FALSE(box.contains("complete")) << box.toStdString();
    EXPECT_TRUE(log.HadErrors());
    EXPECT_EQ(log.ExecutedCount(), 0);
    EXPECT_EQ(log.FailedCount(), 1) << text;
    EXPECT_NE(text.find("0 of 1 statements executed successfully"), std::string::npos) << text;
    EXPECT_NE(text.find("1 errors occurred"), std::string::npos) << text;
    EXPECT_EQ(text.find("Synchronization complete"), std::string::npos) << text;
    EXPECT_NE(text.find("connect"), std::string::npos) << text;
  }

  // Back: the next run connects again and synchronizes.
  server_.Start();
  ASSERT_NE(Rows(kTarget), Rows(kSource));
  const QString box = SynchronizeAndReadTheBox();
  EXPECT_EQ(box, "Synchronization complete!") << log.LogText().toStdString();
  EXPECT_FALSE(log.HadErrors()) << log.LogText().toStdString();
  EXPECT_EQ(Rows(kTarget), Rows(kSource));
}

TEST_F(WizardSyncOnOwnServer, RestartedServerIsConnectedAgainBeforeTheRun) {
  CompareUpToSynchronization();
  TSyncLogPage& log = form_->SyncLogPage();
  server_.Shut();
  server_.Start();
  const QString box = SynchronizeAndReadTheBox();
  EXPECT_EQ(box, "Synchronization complete!") << log.LogText().toStdString();
  EXPECT_FALSE(log.HadErrors()) << log.LogText().toStdString();
  EXPECT_EQ(log.FailedCount(), 0);
  EXPECT_EQ(Rows(kTarget), Rows(kSource));
}

}  // namespace
}  // namespace dv::test
