// While the wizard's synchronization waits for a row another session has locked, the progress
// dialog says whose lock on which table it waits for; the run goes on once the lock is let go,
// and the note goes with the wait. Cancel meanwhile ends the waiting statement at once, rolls
// its block back and tells the statement that was running.
#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "compare/engine/data_compare.h"
#include "compare/options/connection_prefs.h"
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
#include "tests/gui/support/script_file_statement.h"
#include "tests/gui/support/server_prefs.h"
#include "tests/metadata/my_test_database.h"

namespace dv::test {
namespace {

// The wizard connected to both databases, their items tables paired, compared (without table
// locks) and the script made, on the synchronization page.
std::unique_ptr<TWizardForm> WizardReadyToSynchronize(const std::string& source,
                                                      const std::string& target) {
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
  EXPECT_EQ(form->PageIndex(), TWizardForm::kSetEqualPage);
  QTest::mouseClick(form->CorrespondencePage().buAutoFillTables, Qt::LeftButton);
  // Tables locked for the comparison would keep the other session from locking its row.
  if (form->CorrespondencePage().cbLockTables->isChecked())
    QTest::mouseClick(form->CorrespondencePage().cbLockTables, Qt::LeftButton);
  EXPECT_FALSE(form->CorrespondencePage().cbLockTables->isChecked());
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  EXPECT_EQ(form->PageIndex(), TWizardForm::kResultPage);
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  EXPECT_EQ(form->PageIndex(), TWizardForm::kPrepareSyncPage);
  form->SetChecked(TOptionCheck::LoadToScriptEditor, false);
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  EXPECT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);
  return form;
}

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
  const DropDatabases drop{session, {source, target}};
  auto form = WizardReadyToSynchronize(source, target);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);

  // Another session holds the row the script's UPDATE changes.
  auto holder = std::make_unique<PlainSession>();
  const std::string holder_id = holder->Column("SELECT CONNECTION_ID()").at(0);
  holder->Exec("BEGIN");
  holder->Exec("SELECT * FROM `" + target + "`.items WHERE id = 2 FOR UPDATE");

  // Watches the dialog while the run waits; lets the lock go once the dialog names it. Cancel
  // stays where it was when the dialog was shown.
  QString note_while_waiting;
  bool released = false;
  bool note_gone_after_release = false;
  bool dialog_seen = false;
  QPoint cancel_at;
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    TfmMultiThreadDialog* dialog = form->ProgressDialog();
    if (!dialog) {
      if (dialog_seen) ticker.stop();
      return;
    }
    if (!dialog_seen) cancel_at = dialog->buCancel->mapToGlobal(QPoint(0, 0));
    dialog_seen = true;
    const QString note = dialog->WaitNote();
    if (!released) {
      if (!note.contains(QString::fromStdString(holder_id))) return;
      note_while_waiting = note;
      EXPECT_TRUE(dialog->laWaitNote->isVisible());
      QCoreApplication::sendPostedEvents();
      EXPECT_EQ(dialog->buCancel->mapToGlobal(QPoint(0, 0)), cancel_at);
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

// Cancel while a statement waits for another session's row lock ends that statement at once
// (the other session still holds its lock when the run has ended), and the run tells the
// statement that was running and that its block was rolled back; the blocks committed before
// it stay. 250 rows differ, a COMMIT every 100 statements: row 230 is the 30th UPDATE of the
// third block, statement 2 * 101 + 30 = 232.
TEST(WizardLockWaitNote, CancelEndsTheWaitingStatementAndTellsItRolledBack) {
  PrivateSettings settings;
  PlainSession session;
  const std::string source = UniqueName("lcs");
  const std::string target = UniqueName("lct");
  for (const std::string& db : {source, target}) {
    session.Exec("CREATE DATABASE `" + db + "`");
    session.Exec("CREATE TABLE `" + db +
                 "`.items (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL) ENGINE=InnoDB");
  }
  session.Exec("INSERT INTO `" + source + "`.items SELECT seq, 'new' FROM seq_1_to_250");
  session.Exec("INSERT INTO `" + target + "`.items SELECT seq, 'old' FROM seq_1_to_250");
  const DropDatabases drop{session, {source, target}};
  auto form = WizardReadyToSynchronize(source, target);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);
  ASSERT_EQ(form->Options().GetCommitAlter(), 100);

  auto holder = std::make_unique<PlainSession>();
  const std::string holder_id = holder->Column("SELECT CONNECTION_ID()").at(0);
  holder->Exec("BEGIN");
  holder->Exec("SELECT * FROM `" + target + "`.items WHERE id = 230 FOR UPDATE");

  // Cancel once the dialog names the session that holds the lock; every box that follows is
  // read and closed.
  bool cancelled = false;
  std::vector<QString> boxes;
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (CloseActiveModal(boxes)) return;
    TfmMultiThreadDialog* dialog = form->ProgressDialog();
    if (cancelled || !dialog || !dialog->WaitNote().contains(QString::fromStdString(holder_id)))
      return;
    cancelled = true;
    QTest::mouseClick(dialog->buCancel, Qt::LeftButton);
  });
  ticker.start();
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ticker.stop();

  ASSERT_TRUE(cancelled) << "the dialog never named the session that holds the lock";
  // The holder never let go: the run ended because Cancel ended the waiting UPDATE.
  EXPECT_EQ(holder->Column("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE "
                           "trx_mysql_thread_id = " +
                           holder_id),
            std::vector<std::string>{"1"});
  const QString log = form->SyncLogPage().LogText();
  EXPECT_TRUE(log.contains("Synchronization interrupted by user!")) << log.toStdString();
  EXPECT_TRUE(log.contains(QString::fromUtf8(TDataCompare::RolledBackNote()))) << log.toStdString();
  // The UPDATE of row 230 is the 230th statement (the COMMITs are not counted), on its line of
  // the script file.
  const QRegularExpression where(
      "The script holds 250 statements; the run stopped at statement 230 \\(line (\\d+) of the "
      "script\\)");
  const QRegularExpressionMatch in_log = where.match(log);
  ASSERT_TRUE(in_log.hasMatch()) << log.toStdString();
  const QString statement =
      test::ScriptFileStatementAt(form->DataCompare(), in_log.captured(1).toInt());
  EXPECT_EQ(statement.toStdString(), "UPDATE `items` SET `name`='new' WHERE `id`=230 LIMIT 1;");
  EXPECT_FALSE(log.contains("ERROR")) << log.toStdString();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[0].contains("Operation aborted")) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[1].contains(in_log.captured(0))) << boxes[1].toStdString();
  holder->Exec("ROLLBACK");
  // The two blocks before it were kept, the third was rolled back.
  EXPECT_EQ(session.Column("SELECT CONCAT(name, ' ', COUNT(*)) FROM `" + target +
                           "`.items GROUP BY name ORDER BY name"),
            (std::vector<std::string>{"new 200", "old 50"}));
  form->close();
}

}  // namespace
}  // namespace dv::test
