// While the wizard's synchronization waits for a row another session has locked, the progress
// dialog says whose lock on which table it waits for (Cancel stays where it was); the run goes
// on once the lock is let go, and the note goes with the wait. Cancel meanwhile ends the waiting
// statement at once, rolls its block back and tells the statement that was running, in one box
// that is no failure's. Closing the window asks without holding the run up, and Yes stops it
// and closes the window without a further box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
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
#include "gui/dialogs/message_dialogs.h"
#include "gui/progress/progress_dialog.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/results_page.h"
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
  for (auto [side, db] :
       {std::pair{&form->Options().Src(), source}, std::pair{&form->Options().Trg(), target}}) {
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

// Makes the two databases, each with an items table, and fills them (rows: what follows
// "INSERT INTO items", a VALUES list or a SELECT).
void MakeItemDatabases(PlainSession& session, const std::string& source, const std::string& target,
                       const std::string& source_rows, const std::string& target_rows) {
  for (const std::string& db : {source, target}) {
    session.Exec("CREATE DATABASE `" + db + "`");
    session.Exec("CREATE TABLE `" + db +
                 "`.items (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL) ENGINE=InnoDB");
  }
  session.Exec("INSERT INTO `" + source + "`.items " + source_rows);
  session.Exec("INSERT INTO `" + target + "`.items " + target_rows);
}

// Another session whose open transaction holds one row of the target's items locked.
struct RowLockHolder {
  RowLockHolder(const std::string& target, int id)
      : Session(std::make_unique<PlainSession>()),
        Id(Session->Column("SELECT CONNECTION_ID()").at(0)) {
    Session->Exec("BEGIN");
    Session->Exec("SELECT * FROM `" + target + "`.items WHERE id = " + std::to_string(id) +
                  " FOR UPDATE");
  }
  std::unique_ptr<PlainSession> Session;
  std::string Id;  // its connection id
};

TEST(WizardLockWaitNote, SynchronizationWaitingForAnotherSessionsRowLockSaysWhoseAndGoesOn) {
  PrivateSettings settings;
  PlainSession session;
  const std::string source = UniqueName("lws");
  const std::string target = UniqueName("lwt");
  MakeItemDatabases(session, source, target, "VALUES (1,'a'),(2,'b'),(3,'c')",
                    "VALUES (1,'a'),(2,'x'),(3,'c')");
  const DropDatabases drop{session, {source, target}};
  auto form = WizardReadyToSynchronize(source, target);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);

  // Another session holds the row the script's UPDATE changes.
  RowLockHolder lock(target, 2);
  auto& holder = lock.Session;
  const std::string& holder_id = lock.Id;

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
// statement that was running and that its block was rolled back, in the log and in one box that
// is no failure's; the blocks committed before it stay. 250 rows differ, a COMMIT every 100
// statements: row 230 is the 30th UPDATE of the third block, statement 2 * 101 + 30 = 232.
// Closing the window during the next run asks whether to stop the work and close: No leaves
// the run going and the keyboard on its dialog; asked again, the run goes on while the question
// is open (as far as the held row again, where it waits), and Yes stops it the same way and
// closes the window without a further box.
TEST(WizardLockWaitNote, CancelOrClosingTheWindowEndsTheWaitingStatement) {
  PrivateSettings settings;
  PlainSession session;
  const std::string source = UniqueName("lcs");
  const std::string target = UniqueName("lct");
  MakeItemDatabases(session, source, target, "SELECT seq, 'new' FROM seq_1_to_250",
                    "SELECT seq, 'old' FROM seq_1_to_250");
  const DropDatabases drop{session, {source, target}};
  auto form = WizardReadyToSynchronize(source, target);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);
  ASSERT_EQ(form->Options().GetCommitAlter(), 100);

  RowLockHolder lock(target, 230);
  auto& holder = lock.Session;
  const std::string& holder_id = lock.Id;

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
  // The user's own stop is no failure: neither the log nor the one box that follows says so,
  // and the box says what the log says.
  EXPECT_FALSE(log.contains("failed")) << log.toStdString();
  const QRegularExpressionMatch counts =
      QRegularExpression(QRegularExpression::escape(in_log.captured(0)) +
                         "\n\\d+ of \\d+ statements executed successfully")
          .match(log);
  ASSERT_TRUE(counts.hasMatch()) << log.toStdString();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].startsWith("Synchronization interrupted by user!\n" +
                                  QString::fromUtf8(TDataCompare::RolledBackNote()) + "\n\n" +
                                  counts.captured(0) + "\n"))
      << boxes[0].toStdString();
  EXPECT_FALSE(boxes[0].contains("failed")) << boxes[0].toStdString();

  // The rows the run kept are as the comparison found them again (the script checks that each
  // statement changes its row); the other session still holds row 230. The run kept blocks:
  // the script runs again only after a new comparison (Compare again on the results page).
  session.Exec("UPDATE `" + target + "`.items SET name = 'old' WHERE id <= 200");
  EXPECT_FALSE(form->buNext->isEnabled());
  while (form->PageIndex() != TWizardForm::kResultPage) {
    const int page = form->PageIndex();
    QTest::mouseClick(form->buBack, Qt::LeftButton);
    ASSERT_NE(form->PageIndex(), page);
  }
  QTest::mouseClick(form->ResultsPage().buCompareAgain, Qt::LeftButton);
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);
  ASSERT_TRUE(form->buNext->isEnabled());
  // Run again, and the user closes the window once the run has begun: No to the question
  // first (the keyboard goes back to the dialog), then closing again and Yes. Another timer
  // answers the question, Yes once the run has got as far as the held row again (or, when it
  // stands still, after a while), and reads and closes every other box.
  enum class TStep { kRunning, kAskedFirst, kDeclined, kAsked, kAnswered } step = TStep::kRunning;
  QString question;
  bool keyboard_back = false;
  bool went_on_while_asked = false;
  QElapsedTimer asked;
  std::vector<QString> other_boxes;
  QTimer closer;
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    TfmMultiThreadDialog* dialog = form->ProgressDialog();
    if (!dialog) return;
    if (step == TStep::kRunning && dialog->GetPosition(0) > 0) {
      step = TStep::kAskedFirst;
      form->close();
    } else if (step == TStep::kDeclined && QApplication::activeModalWidget() == nullptr &&
               (QApplication::activeWindow() == dialog || asked.elapsed() > 10000)) {
      keyboard_back = QApplication::activeWindow() == dialog;
      closer.stop();
      step = TStep::kAsked;
      asked.start();
      form->close();
    }
  });
  QTimer answerer;
  answerer.setInterval(0);
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
    if (!box || !box->MessageLabel()->text().contains("Stop the work")) {
      CloseActiveModal(other_boxes);
      return;
    }
    question = box->MessageLabel()->text();
    if (step == TStep::kAskedFirst) {
      step = TStep::kDeclined;
      asked.start();
      ClickButton(box, "No");
      return;
    }
    if (step != TStep::kAsked) return;
    TfmMultiThreadDialog* dialog = form->ProgressDialog();
    went_on_while_asked = dialog && dialog->WaitNote().contains(QString::fromStdString(holder_id));
    if (!went_on_while_asked && asked.elapsed() < 20000) return;
    step = TStep::kAnswered;
    ClickButton(box, "Yes");
  });
  closer.start();
  answerer.start();
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  const bool closed = WaitFor([&] { return !form->isVisible(); }, 10000);
  closer.stop();
  answerer.stop();

  ASSERT_EQ(step, TStep::kAnswered) << form->SyncLogPage().LogText().toStdString();
  EXPECT_TRUE(question.contains("Stop the work")) << question.toStdString();
  EXPECT_TRUE(keyboard_back) << "after No the keyboard did not go back to the dialog";
  // The question did not hold the run up.
  EXPECT_TRUE(went_on_while_asked) << "the run stood still while the question was open";
  EXPECT_TRUE(other_boxes.empty()) << other_boxes.front().toStdString();
  EXPECT_TRUE(closed) << "the window stayed open after the run had stopped";
  EXPECT_EQ(form->ProgressDialog(), nullptr);
  const QString log_after_closing = form->SyncLogPage().LogText();
  EXPECT_TRUE(log_after_closing.contains("Synchronization interrupted by user!"))
      << log_after_closing.toStdString();
  // The holder never let go: the run ended because Yes ended the waiting UPDATE.
  EXPECT_EQ(holder->Column("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE "
                           "trx_mysql_thread_id = " +
                           holder_id),
            std::vector<std::string>{"1"});
  holder->Exec("ROLLBACK");
  // The two blocks before it were kept, the third was rolled back.
  EXPECT_EQ(session.Column("SELECT CONCAT(name, ' ', COUNT(*)) FROM `" + target +
                           "`.items GROUP BY name ORDER BY name"),
            (std::vector<std::string>{"new 200", "old 50"}));
}

// The keyboard alone: Enter on the synchronization page starts the run (the page's first field,
// where the keyboard is, is the read-only log), and while the run waits for another session's
// lock, Enter on its dialog stops it as Escape and a click on Cancel do: the dialog has the
// keyboard, Cancel the focus. The held row is the first the script changes: each stop keeps
// nothing, and the same script runs again for the next key.
TEST(WizardLockWaitNote, EnterStartsTheRunAndEnterOnItsDialogStopsIt) {
  PrivateSettings settings;
  PlainSession session;
  const std::string source = UniqueName("lks");
  const std::string target = UniqueName("lkt");
  MakeItemDatabases(session, source, target, "VALUES (1,'a'),(2,'b'),(3,'c')",
                    "VALUES (1,'x'),(2,'x'),(3,'x')");
  const DropDatabases drop{session, {source, target}};
  auto form = WizardReadyToSynchronize(source, target);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);
  RowLockHolder lock(target, 1);
  auto& holder = lock.Session;
  const std::string& holder_id = lock.Id;

  const struct {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } cases[] = {
      {"Enter", Qt::Key_Return, Qt::NoModifier},
      {"Enter of the keypad", Qt::Key_Enter, Qt::KeypadModifier},
      {"Escape", Qt::Key_Escape, Qt::NoModifier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    ASSERT_TRUE(form->SyncLogPage().isAncestorOf(focused) || focused == form->buNext)
        << focused->objectName().toStdString();
    // Once the dialog names the holder, the key goes where the keyboard is; a dialog that does
    // not stop is stopped with a click, so that the test goes on.
    bool pressed = false;
    bool stopped_by_the_key = false;
    bool keyboard_on_the_dialog = false;
    std::vector<QString> boxes;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      if (CloseActiveModal(boxes)) return;
      TfmMultiThreadDialog* dialog = form->ProgressDialog();
      if (pressed || !dialog || !dialog->WaitNote().contains(QString::fromStdString(holder_id)))
        return;
      pressed = true;
      QWidget* keyboard = QApplication::focusWidget();
      keyboard_on_the_dialog = keyboard && dialog->isAncestorOf(keyboard);
      QTest::keyClick(keyboard_on_the_dialog ? keyboard : dialog, c.key, c.modifiers);
      stopped_by_the_key = dialog->Cancelled();
      if (!stopped_by_the_key) QTest::mouseClick(dialog->buCancel, Qt::LeftButton);
    });
    ticker.start();
    QTest::keyClick(focused, Qt::Key_Return);
    WaitFor([&] { return pressed && !form->ProgressDialog(); }, 30000);
    WaitFor([&] { return !boxes.empty(); }, 5000);
    ticker.stop();

    ASSERT_TRUE(pressed) << "Enter on the page did not start the run";
    EXPECT_TRUE(keyboard_on_the_dialog);
    EXPECT_TRUE(stopped_by_the_key);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith("Synchronization interrupted by user!"))
        << boxes[0].toStdString();
    EXPECT_EQ(session.Column("SELECT GROUP_CONCAT(name ORDER BY id) FROM `" + target + "`.items"),
              std::vector<std::string>{"x,x,x"});
  }
  holder->Exec("ROLLBACK");
}

}  // namespace
}  // namespace dv::test
