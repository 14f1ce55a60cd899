// While the wizard's synchronization waits for a row another session has locked, the progress
// dialog says whose lock on which table it waits for; the run goes on once the lock is let go,
// and the note goes with the wait.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "compare/options/connection_prefs.h"
#include "compare/engine/data_compare.h"
#include "compare/options/job_options.h"
#include "gui/connection/connection_frames.h"
#include "gui/progress/progress_dialog.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/sync_log_page.h"
#include "gui/wizard/wizard_form.h"
#include "tests/compare/test_job_options.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/server_prefs.h"
#include "tests/metadata/my_test_database.h"

namespace dv::test {
namespace {

TEST(WizardLockWaitNote, SynchronizationWaitingForAnotherSessionsRowLockSaysWhoseAndGoesOn) {
  PrivateSettings settings;
  PlainSession session;
  const std::string source = UniqueName("lws");
  const std::string target = UniqueName("lwt");
  for (const std::string& db : {source, target}) {
    session.Exec("CREATE DATABASE `" + db + "`");
    session.Exec("CREATE TABLE `" + db +
                 "`.items (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL) ENGINE=InnoDB");
  }
  session.Exec("INSERT INTO `" + source + "`.items VALUES (1,'a'),(2,'b'),(3,'c')");
  session.Exec("INSERT INTO `" + target + "`.items VALUES (1,'a'),(2,'x'),(3,'c')");
  struct DropDatabases {
    PlainSession& session;
    std::vector<std::string> names;
    ~DropDatabases() {
      for (const std::string& db : names) session.Exec("DROP DATABASE IF EXISTS `" + db + "`");
    }
  } drop{session, {source, target}};

  auto form = TWizardForm::Create<TMyWizardForm>();
  form->Options().ConfirmExit = false;
  form->show();
  for (auto [side, db] : {std::pair{&form->Options().Src(), source},
                          std::pair{&form->Options().Trg(), target}}) {
    ServerPrefs(side->Prefs(), db, GetTestServer());
  }
  form->ConnectionPage().SrcConnectFrame->LoadFromPrefs();
  form->ConnectionPage().TrgConnectFrame->LoadFromPrefs();
  form->SetPageIndex(TWizardForm::kConnectPage);
  form->CheckConnectionInput();
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kSetEqualPage);
  QTest::mouseClick(form->CorrespondencePage().buAutoFillTables, Qt::LeftButton);
  // Tables locked for the comparison would keep the other session from locking its row.
  if (form->CorrespondencePage().cbLockTables->isChecked())
    QTest::mouseClick(form->CorrespondencePage().cbLockTables, Qt::LeftButton);
  ASSERT_FALSE(form->CorrespondencePage().cbLockTables->isChecked());
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kResultPage);
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kPrepareSyncPage);
  form->SetChecked(TOptionCheck::LoadToScriptEditor, false);
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);

  // Another session holds the row the script's UPDATE changes.
  auto holder = std::make_unique<PlainSession>();
  const std::string holder_id = holder->Column("SELECT CONNECTION_ID()").at(0);
  holder->Exec("BEGIN");
  holder->Exec("SELECT * FROM `" + target + "`.items WHERE id = 2 FOR UPDATE");

  // Watches the dialog while the run waits; lets the lock go once the dialog names it.
  QString note_while_waiting;
  bool released = false;
  bool note_gone_after_release = false;
  bool dialog_seen = false;
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    TfmMultiThreadDialog* dialog = form->ProgressDialog();
    if (!dialog) {
      if (dialog_seen) ticker.stop();
      return;
    }
    dialog_seen = true;
    const QString note = dialog->WaitNote();
    if (!released) {
      if (!note.contains(QString::fromStdString(holder_id))) return;
      note_while_waiting = note;
      EXPECT_TRUE(dialog->laWaitNote->isVisible());
      holder->Exec("ROLLBACK");
      released = true;
    } else if (note.isEmpty() && !dialog->laWaitNote->isVisible()) {
      note_gone_after_release = true;
    }
  });
  ticker.start();
  AnswerModal([](QWidget* box) { ClickButton(box, "OK"); }, 60000);
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ticker.stop();
  EXPECT_TRUE(ModalAnswered());

  ASSERT_TRUE(released) << "the dialog never named the session that holds the lock";
  EXPECT_TRUE(note_while_waiting.contains("session " + QString::fromStdString(holder_id)))
      << note_while_waiting.toStdString();
  EXPECT_TRUE(note_while_waiting.contains("items")) << note_while_waiting.toStdString();
  EXPECT_TRUE(note_while_waiting.contains(QString::fromStdString(target)))
      << note_while_waiting.toStdString();
  EXPECT_TRUE(note_gone_after_release) << "the note stayed after the wait";
  // The run went on once the lock was let go.
  EXPECT_FALSE(form->SyncLogPage().HadErrors()) << form->SyncLogPage().LogText().toStdString();
  EXPECT_EQ(session.Column("SELECT name FROM `" + target + "`.items WHERE id = 2"),
            std::vector<std::string>{"b"});
  form->close();
}

}  // namespace
}  // namespace dv::test
