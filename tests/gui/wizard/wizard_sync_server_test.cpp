// Synchronizing through the wizard window. On a server of the test's own that goes away after
// the comparison: a run on a server that is down fails and says so (the box, the log, the
// counts with the statement that failed); once the server is back, Synchronize connects again
// and changes the target, as it does at once after a restart of the server. On the suite's
// server: creating the script of a large pair brings the progress dialog up to date a few times
// a second, not for every result, and Cancel still stops it; the dialog stays up, its bar going
// on, until the script is in the editor; a row the target holds less finely than the source
// counts as executed; a statement that fails while the user closes the window is told before
// the window goes.
#include <Qsci/qsciscintilla.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compare/core/compare_result.h"
#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "compare/options/connection_prefs.h"
#include "compare/options/job_options.h"
#include "gui/connection/connection_frames.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/progress/progress_dialog.h"
#include "gui/progress/thread_progress_frame.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/result_grid_model.h"
#include "gui/wizard/results_page.h"
#include "gui/wizard/script_page.h"
#include "gui/wizard/sync_log_page.h"
#include "gui/wizard/sync_options_page.h"
#include "gui/wizard/wizard_form.h"
#include "gui/wizard/wizard_info_panel.h"
#include "tests/compare/finer_source_columns.h"
#include "tests/compare/test_job_options.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/gui/support/file_answer.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/script_file_statement.h"
#include "tests/gui/support/server_prefs.h"
#include "tests/gui/support/wizard_steps.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/private_server.h"
#include "tests/support/temp_dir.h"

namespace dv::test {
namespace {

constexpr char kSource[] = "sync_src";
constexpr char kTarget[] = "sync_trg";

// Two databases with a table of twelve items each; the target lacks three of them and one
// differs.
void MakeItemsThatDiffer(PlainSession& session, const std::string& source,
                         const std::string& target) {
  for (const std::string& db : {source, target}) {
    session.Exec("CREATE DATABASE `" + db + "`");
    session.Exec("CREATE TABLE `" + db + "`.items (id INT PRIMARY KEY, name VARCHAR(20))");
    session.Exec("INSERT INTO `" + db + "`.items SELECT seq, CONCAT('n', seq) FROM seq_1_to_12");
  }
  session.Exec("DELETE FROM `" + target + "`.items WHERE id IN (2, 3, 7)");
  session.Exec("UPDATE `" + target + "`.items SET name = 'x' WHERE id = 10");
}

// Connects both sides of the server, pairs and compares through the window, and goes on to the
// options page.
void CompareUpToTheOptions(TWizardForm& form, const TestServer& server, const std::string& source,
                           const std::string& target) {
  for (auto [side, db] :
       {std::pair{&form.Options().Src(), source}, std::pair{&form.Options().Trg(), target}}) {
    ServerPrefs(side->Prefs(), db, server);
  }
  form.ConnectionPage().SrcConnectFrame->LoadFromPrefs();
  form.ConnectionPage().TrgConnectFrame->LoadFromPrefs();
  form.SetPageIndex(TWizardForm::kConnectPage);
  form.CheckConnectionInput();
  NextUpToTheOptions(form);
}

// Compares two databases of the suite's server through the window and presses Synchronize
// (Next) with abort on error checked, as a new window has it; the box that ends the run is
// closed with OK.
void CompareAndSynchronizeOnTheSuiteServer(TWizardForm& form, const std::string& source,
                                           const std::string& target) {
  CompareUpToTheOptions(form, GetTestServer(), source, target);
  form.SetChecked(TOptionCheck::LoadToScriptEditor, false);
  QTest::mouseClick(form.buNext, Qt::LeftButton);
  ASSERT_EQ(form.PageIndex(), TWizardForm::kSynchronizePage);
  ASSERT_TRUE(form.SyncLogPage().cbAbortOnError->isChecked());
  AnswerModal([](QWidget* box) { ClickButton(box, "OK"); }, 60000);
  QTest::mouseClick(form.buNext, Qt::LeftButton);
  ASSERT_TRUE(ModalAnswered());
}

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
    CompareUpToTheOptions(*form_, server_.Facts(), kSource, kTarget);
    form_->SetChecked(TOptionCheck::LoadToScriptEditor, false);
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

// A run that stops part way says how many statements the script holds and at which one it
// stopped, with that statement's line in the script file, in the log and in the box, and its
// counts reach that statement: executed, failed and rolled back add up to it. The script's size
// and the statement's number count as the counts do, without the COMMITs. What the run kept is
// not run again before a new comparison. A run without abort on error that goes on past a
// failed statement ends with the box of a run complete with errors, as its log says.
TEST_F(WizardSyncOnOwnServer, StoppedRunSaysHowManyStatementsTheScriptHoldsAndWhereItStopped) {
  {
    // The target refuses the new row: the INSERT of row 3 fails, the run stops there.
    PlainSession session(server_.Facts());
    session.Exec(std::string("CREATE TRIGGER ") + kTarget + ".no_inserts BEFORE INSERT ON " +
                 kTarget + ".items FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                 "'no new items'");
  }
  CompareUpToSynchronization();
  TSyncLogPage& log = form_->SyncLogPage();
  ASSERT_TRUE(log.cbAbortOnError->isChecked());
  const QString box = SynchronizeAndReadTheBox();
  // An UPDATE, an INSERT and a DELETE; their COMMITs are no statements of their own.
  const std::int64_t holds = form_->DataCompare().ScriptStatementCount();
  EXPECT_EQ(holds, 3);
  EXPECT_EQ(log.FailedCount(), 1);
  // The INSERT comes after the statements that ran before it; its line holds it.
  const QRegularExpression where(QString("The script holds %1 statements; the run stopped at "
                                         "statement (\\d+) \\(line (\\d+) of the script\\)")
                                     .arg(holds));
  const QRegularExpressionMatch in_log = where.match(log.LogText());
  ASSERT_TRUE(in_log.hasMatch()) << log.LogText().toStdString();
  const int at = in_log.captured(1).toInt();
  EXPECT_GE(at, 1);
  EXPECT_LE(at, holds);
  const QString statement =
      test::ScriptFileStatementAt(form_->DataCompare(), in_log.captured(2).toInt());
  EXPECT_TRUE(statement.startsWith("INSERT INTO `items`") && statement.contains("'c'"))
      << statement.toStdString();
  EXPECT_TRUE(log.LogText().contains("Synchronization failed\n" + in_log.captured(0) + "\n"))
      << log.LogText().toStdString();
  EXPECT_TRUE(box.contains(in_log.captured(0))) << box.toStdString();
  // The counts reach the statement it stopped at, in the log and in the box alike: the DELETEs'
  // block was kept, the statements after its COMMIT were rolled back with their block, and the
  // INSERT failed.
  const std::int64_t kept = log.ExecutedCount();
  const QString rolled_back =
      at - 1 > kept ? QString("%1 statements were rolled back").arg(at - 1 - kept) : QString();
  const QString counts = QString("%1 of %2 statements executed successfully").arg(kept).arg(at);
  EXPECT_TRUE(log.LogText().contains(in_log.captured(0) + "\n" + counts + "\n\n1 errors occurred" +
                                     (rolled_back.isEmpty() ? "" : "\n\n" + rolled_back)))
      << log.LogText().toStdString();
  EXPECT_TRUE(box.contains(in_log.captured(0) + "\n" + counts + "\n1 errors occurred" +
                           (rolled_back.isEmpty() ? "" : "\n" + rolled_back)))
      << box.toStdString();

  // What the run kept is not run again: a new comparison makes the script of what is left.
  ASSERT_GT(kept, 0) << log.LogText().toStdString();
  EXPECT_FALSE(form_->buNext->isEnabled());
  while (form_->PageIndex() != TWizardForm::kResultPage) {
    const int page = form_->PageIndex();
    QTest::mouseClick(form_->buBack, Qt::LeftButton);
    ASSERT_NE(form_->PageIndex(), page);
  }
  QTest::mouseClick(form_->ResultsPage().buCompareAgain, Qt::LeftButton);
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSynchronizePage);
  const std::int64_t left = form_->DataCompare().ScriptStatementCount();
  EXPECT_EQ(left, holds - kept);

  // Down before the first statement: it stopped at the first, on its line.
  server_.Shut();
  SynchronizeAndReadTheBox();
  const QRegularExpression at_first(
      QString("The script holds %1 statements; the run stopped at statement 1 \\(line (\\d+) of "
              "the script\\)\n0 of 1 statements executed successfully")
          .arg(left));
  const QRegularExpressionMatch down = at_first.match(log.LogText());
  ASSERT_TRUE(down.hasMatch()) << log.LogText().toStdString();
  const QString first = test::ScriptFileStatementAt(form_->DataCompare(), down.captured(1).toInt());
  EXPECT_TRUE(first.startsWith("DELETE") || first.startsWith("UPDATE") ||
              first.startsWith("INSERT"))
      << first.toStdString();

  // Back, and without abort on error: the run goes on past the refused INSERT to the end of the
  // script. The box says what the log's last line says: complete with errors, no failure.
  server_.Start();
  ClickCheckBox(log.cbAbortOnError);
  ASSERT_FALSE(log.cbAbortOnError->isChecked());
  const QString with_errors = SynchronizeAndReadTheBox();
  EXPECT_EQ(log.FailedCount(), 1);
  EXPECT_TRUE(log.LogText().contains("\nSynchronization complete with errors\n" +
                                     QString("%1 of %2 statements executed successfully")
                                         .arg(left - 1)
                                         .arg(left)))
      << log.LogText().toStdString();
  EXPECT_TRUE(with_errors.startsWith("Synchronization complete with errors!\n"))
      << with_errors.toStdString();
  EXPECT_FALSE(with_errors.contains("failed")) << with_errors.toStdString();
}

// Counts the paintings of the progress dialog's action text.
class ActionPaintCounter : public QObject {
 public:
  ActionPaintCounter() { qApp->installEventFilter(this); }
  ~ActionPaintCounter() override { qApp->removeEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->objectName() == "laAction") ++paints;
    return false;
  }
};

// Calls `shown` with every progress dialog as it is shown, before the work it stands for goes on.
class ProgressDialogShowWatcher : public QObject {
 public:
  explicit ProgressDialogShowWatcher(std::function<void(TfmMultiThreadDialog*)> shown)
      : shown_(std::move(shown)) {
    qApp->installEventFilter(this);
  }
  ~ProgressDialogShowWatcher() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* dialog = qobject_cast<TfmMultiThreadDialog*>(watched)) shown_(dialog);
    return false;
  }

 private:
  std::function<void(TfmMultiThreadDialog*)> shown_;
};

// Two databases of the test's own with a table "items" of that many rows, one in every rows of
// the target's changed; dropped again at the end of the test.
class ItemsPair {
 public:
  ItemsPair(const std::string& base, int rows, int every)
      : source_(UniqueName(base)), target_(UniqueName(base + "t")) {
    for (const std::string& db : {source_, target_}) {
      session_.Exec("CREATE DATABASE `" + db + "`");
      session_.Exec("CREATE TABLE `" + db + "`.items (id INT PRIMARY KEY, name VARCHAR(20))");
      session_.Exec("INSERT INTO `" + db + "`.items SELECT seq, CONCAT('n', seq) FROM seq_1_to_" +
                    std::to_string(rows));
    }
    session_.Exec("UPDATE `" + target_ + "`.items SET name = 'x' WHERE id % " +
                  std::to_string(every) + " = 0");
  }
  ~ItemsPair() {
    for (const std::string& db : {source_, target_})
      session_.Exec("DROP DATABASE IF EXISTS `" + db + "`");
  }
  ItemsPair(const ItemsPair&) = delete;
  ItemsPair& operator=(const ItemsPair&) = delete;

  const std::string& Target() const { return target_; }

  // The wizard shown, the pair compared up to the options page, the script to be shown in the
  // editor.
  std::unique_ptr<TMyWizardForm> WizardAtTheOptions() const {
    auto form = TWizardForm::Create<TMyWizardForm>();
    form->Options().ConfirmExit = false;
    form->show();
    CompareUpToTheOptions(*form, GetTestServer(), source_, target_);
    form->SetChecked(TOptionCheck::LoadToScriptEditor, true);
    return form;
  }

 private:
  PlainSession session_;
  std::string source_, target_;
};

// Another program appends a statement without WHERE to the script file at the run's tenth
// report: the run stops, and what the file then holds goes nowhere. Save as on the script page
// saves nothing and says why (the user's file stays as it was), Synchronize again runs nothing,
// and Next on the options page makes the script anew, which Save as then saves.
TEST(WizardSynchronization, ScriptFileChangedWhileItRunsIsNeitherSavedNorRunAgain) {
  PrivateSettings settings;
  constexpr int kRows = 1000;
  const ItemsPair pair("sfc", kRows, 1);
  PlainSession session;
  const std::string items = "`" + pair.Target() + "`.items";
  const auto bad_rows = [&] {
    return session.Column("SELECT COUNT(*) FROM " + items + " WHERE name = 'bad'");
  };
  const std::unique_ptr<TMyWizardForm> form = pair.WizardAtTheOptions();
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kScriptPage);
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);
  TDataCompare& engine = form->DataCompare();
  const std::string script_file = engine.Script()->FileName();
  std::string appended;
  for (const char c : "\r\nUPDATE " + items + " SET name = 'bad';\r\n") appended += {c, '\0'};
  // Once: at the tenth report of the first run.
  engine.OnScriptExecuting = [report = engine.OnScriptExecuting, script_file, appended,
                              done = std::make_shared<bool>(false)](
                                 TObject* sender, std::int64_t rec_no, std::int64_t count,
                                 const std::string& statement, bool& abort) {
    report(sender, rec_no, count, statement, abort);
    if (rec_no != 10 || *done) return;
    *done = true;
    const int fd = ::open(script_file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 ||
        ::write(fd, appended.data(), appended.size()) != static_cast<ssize_t>(appended.size()))
      ADD_FAILURE() << "cannot append to " << script_file;
    if (fd >= 0) ::close(fd);
  };
  TSyncLogPage& log = form->SyncLogPage();
  // The text of the last box answered (a box that comes late still finds it).
  QString shown;
  const auto answer_ok = [&shown](QWidget* box) {
    if (auto* label = box->findChild<QLabel*>("ALabel")) shown = label->text();
    ClickButton(box, "OK");
  };
  const auto synchronize = [&] {
    shown.clear();
    AnswerModal(answer_ok, 60000);
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    EXPECT_TRUE(ModalAnswered());
    return shown;
  };
  QString box = synchronize();
  EXPECT_TRUE(box.startsWith("Synchronization failed")) << box.toStdString();
  EXPECT_TRUE(log.LogText().contains("' was changed while the run read it"))
      << log.LogText().toStdString();

  // Save as: nothing is saved, and the box says why.
  const TempDir folder;
  const std::string users_file = folder.File("sync.sql");
  WriteFileBytes(users_file, "the user's own text");
  const std::string why = "the script file '" + script_file +
                          "' was changed by another program after the run began to read it";
  QTest::mouseClick(form->buBack, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kScriptPage);
  {
    TFileAnswer chooser(QString::fromStdString(users_file));
    shown.clear();
    AnswerModal(answer_ok);
    form->ScriptPage().bbSaveAs->trigger();
    EXPECT_TRUE(ModalAnswered());
    EXPECT_EQ(shown.toStdString(), "The script was not saved: " + why);
  }
  const std::string kept = ReadFileBytes(users_file);
  EXPECT_TRUE(kept == "the user's own text") << "the file holds " << kept.size() << " bytes";

  // Synchronize again: the script does not run.
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);
  box = synchronize();
  EXPECT_TRUE(box.startsWith("Synchronization failed")) << box.toStdString();
  EXPECT_TRUE(log.LogText().contains(QString::fromStdString("The script was not run: " + why)))
      << log.LogText().toStdString();
  EXPECT_EQ(bad_rows(), std::vector<std::string>{"0"});

  // Next on the options page makes the script anew: the editor shows it, Save as saves it.
  QTest::mouseClick(form->buBack, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kScriptPage);
  QTest::mouseClick(form->buBack, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kPrepareSyncPage);
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kScriptPage);
  EXPECT_NE(engine.Script()->FileName(), script_file);
  EXPECT_FALSE(form->ScriptPage().meScript->text().contains("'bad'"));
  {
    TFileAnswer chooser(QString::fromStdString(users_file));
    form->ScriptPage().bbSaveAs->trigger();
  }
  const std::string saved = ReadFileBytes(users_file);
  EXPECT_TRUE(saved == ReadFileBytes(engine.Script()->FileName()))
      << "the file holds " << saved.size() << " bytes";
}

// A pair of 50,000 rows of which one in a hundred differs. Created to its end, the script is
// made and loaded into the editor under one progress dialog: the pair's bar reaches its end
// with the pair's last result, then the dialog says that it loads the script, and it goes only
// once the script is in the editor, its bar at the end. Cancel stops the loading as well.
TEST(WizardScriptCreation, ProgressIsBroughtUpToDateAFewTimesASecondAndCancelStopsIt) {
  PrivateSettings settings;
  constexpr int kRows = 50000;
  ItemsPair pair("scs", kRows, 100);
  auto form = pair.WizardAtTheOptions();
  ASSERT_EQ(form->DataCompare().TableList().GetItem(0)->Results().Count(), kRows);

  // Next, and Cancel pressed once the dialog shows what `when` looks for: the work stops with
  // "Operation aborted", the page stays.
  const auto next_cancelled_when = [&form](const std::function<bool(TfmMultiThreadDialog&)>& when) {
    bool cancelled = false;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      TfmMultiThreadDialog* dialog = form->ProgressDialog();
      if (!dialog || cancelled || !when(*dialog)) return;
      cancelled = true;
      QTest::mouseClick(dialog->buCancel, Qt::LeftButton);
    });
    ticker.start();
    AnswerModal([](QWidget* box) { ClickButton(box, "OK"); }, 60000);
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    ticker.stop();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(ModalAnswered()) << "no \"Operation aborted\"";
    EXPECT_EQ(form->PageIndex(), TWizardForm::kPrepareSyncPage);
    EXPECT_EQ(form->ProgressDialog(), nullptr);
  };

  // Cancel pressed while the script is created: the creation stops. Pressed as soon as the
  // dialog names the pair: the next time the dialog is brought up to date may be the pair's last
  // result already (a fast build creates the whole script within one interval), and Cancel then
  // would stop the loading into the editor instead, with the script made.
  next_cancelled_when([](TfmMultiThreadDialog& dialog) {
    return dialog.GetAction(0) == "Creating script for table items ...";
  });

  // Created to its end: the action text is painted a few times, not once per result. What the
  // dialog shows is followed to its end: from the moment the dialog is shown, every value its bar
  // takes is recorded as the bar takes it (a timer's samples would depend on how often the work
  // lets the timer run, and a fast build lets it run rarely).
  struct TShown {
    QString action;
    std::int64_t position;
    std::int64_t max;
    bool operator==(const TShown&) const = default;
  };
  std::vector<TShown> shown;
  int editor_length_when_the_dialog_went = -1;
  ProgressDialogShowWatcher watcher([&](TfmMultiThreadDialog* dialog) {
    const auto record = [&shown, dialog] {
      const TShown now{dialog->GetAction(0), dialog->GetPosition(0), dialog->GetMax(0)};
      if (shown.empty() || !(shown.back() == now)) shown.push_back(now);
    };
    QObject::connect(dialog, &QObject::destroyed, [&] {
      editor_length_when_the_dialog_went = form->ScriptPage().meScript->length();
    });
    QObject::connect(dialog->Frames(0)->Gauge, &QProgressBar::valueChanged, record);
    record();
  });
  ActionPaintCounter counter;
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kScriptPage);
  EXPECT_TRUE(form->ScriptPage().meScript->text().contains("UPDATE `items`"));
  EXPECT_GE(counter.paints, 1);
  EXPECT_LE(counter.paints, kRows / 20);
  const int length = form->ScriptPage().meScript->length();
  EXPECT_EQ(editor_length_when_the_dialog_went, length)
      << "the dialog went before the script was in the editor";
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const TShown& s) {
    return s.action == "Creating script for table items ..." && s.max == kRows &&
           s.position == kRows;
  })) << "the pair's bar never reached its end";
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().action, "Loading the script into the editor ...");
  EXPECT_GT(shown.back().max, 0);
  EXPECT_EQ(shown.back().position, shown.back().max);

  // Back, and Next loads the script again (it is made already): Cancel while it goes into the
  // editor stops that too.
  QTest::mouseClick(form->buBack, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kPrepareSyncPage);
  next_cancelled_when([](TfmMultiThreadDialog& dialog) {
    return dialog.GetAction(0) == "Loading the script into the editor ...";
  });
  form->close();
}

// After a synchronization the results page does not read the old results' rows again: the
// target's rows are no longer where the comparison found them, and would stand opposite rows
// they were not compared with. It says that the results are from before the synchronization,
// and Compare again shows the tables as they are now.
TEST(WizardResultsAfterSynchronization, ResultsPageSaysTheyAreFromBeforeAndComparesAgain) {
  PrivateSettings settings;
  PlainSession session;
  const std::string source = UniqueName("ras");
  const std::string target = UniqueName("rat");
  MakeItemsThatDiffer(session, source, target);
  const DropDatabases drop{session, {source, target}};

  auto form = TWizardForm::Create<TMyWizardForm>();
  form->Options().ConfirmExit = false;
  form->show();
  ASSERT_NO_FATAL_FAILURE(CompareAndSynchronizeOnTheSuiteServer(*form, source, target));
  ASSERT_FALSE(form->SyncLogPage().HadErrors()) << form->SyncLogPage().LogText().toStdString();
  ASSERT_EQ(session.Column("SELECT COUNT(*) FROM `" + target + "`.items"),
            std::vector<std::string>{"12"});

  QTest::mouseClick(form->buBack, Qt::LeftButton);
  QTest::mouseClick(form->buBack, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kResultPage);
  TResultsPage& page = form->ResultsPage();
  // Whatever it shows, no row stands opposite a row of another key.
  const auto rows_paired_by_key = [&page] {
    for (const TResultGridRow& row : page.Model().Rows())
      if (!row.Source.empty() && !row.Target.empty() && row.Source[0] != row.Target[0])
        return false;
    return true;
  };
  QTest::mouseClick(page.buRefresh, Qt::LeftButton);
  EXPECT_TRUE(rows_paired_by_key());
  EXPECT_TRUE(page.paResultsOutdated->isVisible());
  EXPECT_EQ(page.Model().rowCount(), 0);
  EXPECT_FALSE(page.buRefresh->isEnabled());
  EXPECT_FALSE(page.bbExport->isEnabled());

  // Compared again: every row identical, side by side.
  QTest::mouseClick(page.buCompareAgain, Qt::LeftButton);
  EXPECT_EQ(form->PageIndex(), TWizardForm::kResultPage);
  EXPECT_FALSE(page.paResultsOutdated->isVisible());
  EXPECT_TRUE(page.buRefresh->isEnabled());
  const TCompareResultList& results = form->DataCompare().TableList().GetItem(0)->Results();
  EXPECT_EQ(results.CountKind(cmptIdentical), 12);
  ASSERT_EQ(page.Model().rowCount(), 12);
  EXPECT_TRUE(rows_paired_by_key());
  for (const TResultGridRow& row : page.Model().Rows()) {
    EXPECT_EQ(row.Kind, cmptIdentical);
    EXPECT_EQ(row.Source, row.Target);
  }
  form->close();
}

// A run whose first statement fails stops there and rolls back: the tables are as the comparison
// found them, so the results page goes on showing their rows, without the note that they changed.
TEST(WizardResultsAfterSynchronization, ARunThatKeptNothingLeavesTheResultsAsTheyAre) {
  PrivateSettings settings;
  PlainSession session;
  const std::string source = UniqueName("rks");
  const std::string target = UniqueName("rkt");
  MakeItemsThatDiffer(session, source, target);
  // The target refuses every change.
  for (const char* event : {"INSERT", "UPDATE", "DELETE"})
    session.Exec("CREATE TRIGGER `" + target + "`.no_" + event + " BEFORE " + event + " ON `" +
                 target + "`.items FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                 "'read only'");
  const DropDatabases drop{session, {source, target}};

  auto form = TWizardForm::Create<TMyWizardForm>();
  form->Options().ConfirmExit = false;
  form->show();
  ASSERT_NO_FATAL_FAILURE(CompareAndSynchronizeOnTheSuiteServer(*form, source, target));
  TSyncLogPage& log = form->SyncLogPage();
  ASSERT_EQ(log.FailedCount(), 1) << log.LogText().toStdString();
  ASSERT_EQ(log.ExecutedCount(), 0) << log.LogText().toStdString();

  QTest::mouseClick(form->buBack, Qt::LeftButton);
  QTest::mouseClick(form->buBack, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kResultPage);
  TResultsPage& page = form->ResultsPage();
  EXPECT_FALSE(page.paResultsOutdated->isVisible());
  EXPECT_TRUE(page.buRefresh->isEnabled());
  EXPECT_TRUE(page.bbExport->isEnabled());
  QTest::mouseClick(page.buRefresh, Qt::LeftButton);
  EXPECT_EQ(page.Model().rowCount(), 12);
  // Next on the correspondence page asks before comparing again, as after any comparison.
  EXPECT_TRUE(form->Compared());
  form->close();
}

// A source column finer than the target's: the UPDATE of a row that differs only below the
// target's precision finds its row and cannot change it. With abort on error checked, Synchronize
// counts it executed, ends without errors and synchronizes every other row.
TEST(WizardSynchronization, RowTheTargetHoldsLessFinelyCountsAsExecuted) {
  PrivateSettings settings;
  PlainSession session;
  const std::string source = UniqueName("fss");
  const std::string target = UniqueName("fst");
  const DropDatabases drop{session, {source, target}};
  for (const std::string& db : {source, target}) session.Exec("CREATE DATABASE `" + db + "`");
  MakeColumnsFinerOnTheSource(session, source, target);

  auto form = TWizardForm::Create<TMyWizardForm>();
  form->Options().ConfirmExit = false;
  form->show();
  ASSERT_NO_FATAL_FAILURE(CompareAndSynchronizeOnTheSuiteServer(*form, source, target));
  const TSyncLogPage& log = form->SyncLogPage();
  EXPECT_FALSE(log.HadErrors()) << log.LogText().toStdString();
  EXPECT_EQ(log.FailedCount(), 0) << log.LogText().toStdString();
  EXPECT_EQ(log.ExecutedCount(), kFinerSourceRowStatements) << log.LogText().toStdString();
  EXPECT_EQ(FinerSourceRows(session, target), kFinerSourceSynchronizedRows);
  form->close();
}

// The user closes the window during a run, and a statement fails before the user's Yes to
// stopping the run takes effect: the failure is not lost with the window. The target refuses the
// UPDATE of one row of 200; the window is closed once the run has begun, and Yes is pressed once
// the log has the refusal. With abort on error the run fails by itself there: the box says that
// the synchronization failed; without it Yes stops the run after the failed statement: the box
// of the user's stop counts the error. A run that fails while the question is still open takes
// the question away: its failure box is the only box, and the window goes as the user asked.
// Each box has the counts, its details hold the log, and the window goes only once the box has
// been read.
TEST(WizardSynchronization, AFailureWhileTheWindowClosesIsToldBeforeTheWindowGoes) {
  const struct {
    const char* what;
    bool abort_on_error;
    // Yes is pressed once the log has the refusal; else the question is left open.
    bool answer_yes;
    const char* box_starts;
    // Where the run stopped: at the refused statement, or after it, where Yes took effect.
    bool at_the_refused_one;
  } cases[] = {
      {"abort on error", true, true, "Synchronization failed!\n\n", true},
      {"going on after errors", false, true, "Synchronization interrupted by user!\n", false},
      {"abort on error, the question left open", true, false, "Synchronization failed!\n\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PrivateSettings settings;
    PlainSession session;
    const std::string source = UniqueName("cfs");
    const std::string target = UniqueName("cft");
    const DropDatabases drop{session, {source, target}};
    for (const std::string& db : {source, target}) {
      session.Exec("CREATE DATABASE `" + db + "`");
      session.Exec("CREATE TABLE `" + db +
                   "`.items (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL) ENGINE=InnoDB");
    }
    session.Exec("INSERT INTO `" + source + "`.items SELECT seq, 'new' FROM seq_1_to_200");
    session.Exec("INSERT INTO `" + target + "`.items SELECT seq, 'old' FROM seq_1_to_200");
    session.Exec("CREATE TRIGGER `" + target + "`.keep_150 BEFORE UPDATE ON `" + target +
                 "`.items FOR EACH ROW IF NEW.id = 150 THEN SIGNAL SQLSTATE '45000' SET "
                 "MESSAGE_TEXT = 'row 150 stays as it is'; END IF");

    auto form = TWizardForm::Create<TMyWizardForm>();
    form->Options().ConfirmExit = false;
    form->show();
    CompareUpToTheOptions(*form, GetTestServer(), source, target);
    form->SetChecked(TOptionCheck::LoadToScriptEditor, false);
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);
    TSyncLogPage& log = form->SyncLogPage();
    if (log.cbAbortOnError->isChecked() != c.abort_on_error)
      QTest::mouseClick(log.cbAbortOnError, Qt::LeftButton, {},
                        QPoint(8, log.cbAbortOnError->height() / 2));
    ASSERT_EQ(log.cbAbortOnError->isChecked(), c.abort_on_error);

    // One timer closes the window once the run has begun; another answers the question with
    // Yes once the log has the refusal, and reads every other box, unfolding its details, with
    // OK.
    bool close_tried = false;
    bool answered_yes = false;
    struct TBox {
      QString text;
      QString details;
      bool window_shown;
      bool question_shown;
    };
    // Whether the question to stop and close is up (under another box or alone).
    const auto question_shown = [] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<TMessageForm*>(widget);
        if (box && box->isVisible() && box->MessageLabel()->text().contains("Stop the work"))
          return true;
      }
      return false;
    };
    std::vector<TBox> boxes;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      TfmMultiThreadDialog* dialog = form->ProgressDialog();
      if (close_tried || !dialog || dialog->GetPosition(0) <= 0) return;
      close_tried = true;
      form->close();  // what the window manager's close button does
    });
    QTimer answerer;
    answerer.setInterval(0);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      const QString text = box->MessageLabel()->text();
      if (text.contains("Stop the work")) {
        if (!c.answer_yes || answered_yes || !log.LogText().contains("row 150 stays as it is"))
          return;
        answered_yes = true;
        ClickButton(box, "Yes");
        return;
      }
      TBox read{text, QString(), form->isVisible(), question_shown()};
      if (QPushButton* details = box->Button(TMsgDlgBtn::mbDetails);
          details && details->isEnabled()) {
        QTest::mouseClick(details, Qt::LeftButton);
        if (box->DetailsShown() && box->Memo()) read.details = box->Memo()->toPlainText();
      }
      boxes.push_back(read);
      ClickButton(box, "OK");
    });
    closer.start();
    answerer.start();
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    const bool closed = WaitFor([&] { return !form->isVisible(); }, 10000);
    closer.stop();
    answerer.stop();

    ASSERT_TRUE(close_tried);
    ASSERT_EQ(answered_yes, c.answer_yes) << log.LogText().toStdString();
    EXPECT_EQ(log.FailedCount(), 1) << log.LogText().toStdString();
    EXPECT_EQ(boxes.size(), 1u) << "the failure went with the window without a word";
    if (boxes.size() != 1) continue;
    const TBox& box = boxes[0];
    EXPECT_TRUE(box.text.startsWith(c.box_starts)) << box.text.toStdString();
    const QRegularExpressionMatch where =
        QRegularExpression(
            "The script holds 200 statements; the run stopped (at|before) statement (\\d+)")
            .match(box.text);
    ASSERT_TRUE(where.hasMatch()) << box.text.toStdString();
    // The counts reach the statement it stopped at (or the one before, where it stopped between
    // two).
    const int at = where.captured(2).toInt();
    if (c.at_the_refused_one)
      EXPECT_EQ(at, 150);
    else
      EXPECT_GT(at, 150);
    const int reached = where.captured(1) == "at" ? at : at - 1;
    EXPECT_TRUE(box.text.contains(QRegularExpression(
        QString("\\d+ of %1 statements executed successfully").arg(reached))))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("statements executed successfully")) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("1 errors occurred")) << box.text.toStdString();
    EXPECT_TRUE(box.details.contains("row 150 stays as it is")) << box.details.toStdString();
    EXPECT_EQ(box.details, log.LogText());
    EXPECT_TRUE(box.window_shown) << "the window went before the box was read";
    EXPECT_FALSE(box.question_shown) << "the box came over the question of a run that had ended";
    EXPECT_TRUE(closed) << "the window stayed open after the box";
    EXPECT_FALSE(question_shown()) << "the question stayed after the run had ended";
    EXPECT_EQ(form->ProgressDialog(), nullptr);
  }
}

// A synchronization that went through has changed the tables its script was made for: the script
// of that comparison does not run again, neither by the Synchronization button at once nor after
// Back and Next (through the script page or past it), with abort on error on or off. Run again,
// its UPDATEs and DELETEs would change no row and its INSERTs would add the rows of a table
// without a key a second time. A new comparison (Compare again on the results page) makes the
// button run a script again.
TEST(WizardSynchronization, ACompletedRunIsNotRunAgainBeforeANewComparison) {
  const struct {
    const char* what;
    bool abort_on_error;
    // Back to the options page (over the script page when it is shown) and Next up to the
    // synchronization page before pressing the button again.
    bool back_and_next;
    bool script_shown;
  } cases[] = {
      {"the button again, abort on error", true, false, false},
      {"the button again, going on after errors", false, false, false},
      {"Back and Next past the script page", false, true, false},
      {"Back and Next through the script page", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PrivateSettings settings;
    PlainSession session;
    const std::string source = UniqueName("rts");
    const std::string target = UniqueName("rtt");
    MakeItemsThatDiffer(session, source, target);
    const DropDatabases drop{session, {source, target}};
    // The target's table without a key: an INSERT adds its row as often as it runs.
    session.Exec("CREATE TABLE `" + source + "`.notes (n INT PRIMARY KEY, t VARCHAR(10))");
    session.Exec("CREATE TABLE `" + target + "`.notes (n INT, t VARCHAR(10))");
    session.Exec("INSERT INTO `" + source + "`.notes VALUES (1,'a'),(2,'b'),(3,'c')");
    session.Exec("INSERT INTO `" + target + "`.notes VALUES (1,'a')");
    const auto notes = [&] {
      return session.Column("SELECT COUNT(*) FROM `" + target + "`.notes");
    };

    auto form = TWizardForm::Create<TMyWizardForm>();
    form->Options().ConfirmExit = false;
    form->show();
    // Compared on the target's key-less table by the source's key: Yes.
    AnswerModal([](QWidget* box) { ClickButton(box, "Yes"); }, 60000);
    ASSERT_NO_FATAL_FAILURE(CompareAndSynchronizeOnTheSuiteServer(*form, source, target));
    TSyncLogPage& log = form->SyncLogPage();
    ASSERT_FALSE(log.HadErrors()) << log.LogText().toStdString();
    ASSERT_EQ(notes(), std::vector<std::string>{"3"});
    const QString log_of_the_run = log.LogText();
    const std::int64_t executed = log.ExecutedCount();
    ASSERT_GT(executed, 0);

    if (log.cbAbortOnError->isChecked() != c.abort_on_error) ClickCheckBox(log.cbAbortOnError);
    ASSERT_EQ(log.cbAbortOnError->isChecked(), c.abort_on_error);
    if (c.back_and_next) {
      form->SetChecked(TOptionCheck::LoadToScriptEditor, c.script_shown);
      while (form->PageIndex() != TWizardForm::kPrepareSyncPage) {
        const int page = form->PageIndex();
        QTest::mouseClick(form->buBack, Qt::LeftButton);
        ASSERT_NE(form->PageIndex(), page);
      }
      QTest::mouseClick(form->buNext, Qt::LeftButton);
      if (c.script_shown) {
        ASSERT_EQ(form->PageIndex(), TWizardForm::kScriptPage);
        EXPECT_TRUE(form->wiHeader->CurrentComment().contains("compare the tables again"))
            << form->wiHeader->CurrentComment().toStdString();
        QTest::mouseClick(form->buNext, Qt::LeftButton);
      }
      ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);
    }

    // Every box a run would show is read and closed.
    std::vector<QString> boxes;
    QTimer reader;
    reader.setInterval(0);
    QObject::connect(&reader, &QTimer::timeout, [&boxes] { CloseActiveModal(boxes); });
    reader.start();
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    QTest::keyClick(form.get(), Qt::Key_Return);
    reader.stop();
    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
    EXPECT_EQ(notes(), std::vector<std::string>{"3"});
    // The log of the run, or none where a change of the options made the script anew.
    EXPECT_TRUE(log.LogText() == log_of_the_run || log.LogText().isEmpty())
        << log.LogText().toStdString();
    EXPECT_EQ(log.ExecutedCount(), executed);
    EXPECT_FALSE(form->buNext->isEnabled());
    EXPECT_TRUE(form->buNext->toolTip().contains("compare the tables again"))
        << form->buNext->toolTip().toStdString();
    EXPECT_TRUE(form->wiHeader->CurrentComment().contains("compare the tables again"))
        << form->wiHeader->CurrentComment().toStdString();

    // Compared again on the results page: the button runs the new script, which has nothing to
    // do.
    while (form->PageIndex() != TWizardForm::kResultPage) {
      const int page = form->PageIndex();
      QTest::mouseClick(form->buBack, Qt::LeftButton);
      ASSERT_NE(form->PageIndex(), page);
    }
    AnswerModal([](QWidget* box) { ClickButton(box, "Yes"); }, 60000);
    QTest::mouseClick(form->ResultsPage().buCompareAgain, Qt::LeftButton);
    EXPECT_TRUE(ModalAnswered());
    form->SetChecked(TOptionCheck::LoadToScriptEditor, false);
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);
    EXPECT_TRUE(form->buNext->isEnabled());
    EXPECT_FALSE(form->wiHeader->CurrentComment().contains("compare the tables again"));
    AnswerModal([](QWidget* box) { ClickButton(box, "OK"); }, 60000);
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    EXPECT_TRUE(ModalAnswered());
    EXPECT_FALSE(log.HadErrors()) << log.LogText().toStdString();
    EXPECT_EQ(log.ExecutedCount(), 0) << log.LogText().toStdString();
    EXPECT_EQ(notes(), std::vector<std::string>{"3"});
    form->close();
  }
}

// A run that stopped part way after a COMMIT has changed the tables its script was made for, as
// a complete run has: run again from its first statement, the blocks it kept would run a second
// time (the UPDATE of a row that is no longer as it was, the INSERTs into a table without a key
// adding their rows again). The Synchronization button, and Enter, wait for a new comparison,
// and the header and the button's tip say why: the run stopped after changing the tables. A
// COMMIT after every statement; the run stops at the INSERTs into notes (a trigger refuses them,
// abort on error), or the user's Cancel stops it once a block was kept.
TEST(WizardSynchronization, AStoppedRunThatKeptBlocksIsNotRunAgainBeforeANewComparison) {
  const struct {
    const char* what;
    bool cancel;
  } cases[] = {
      {"a failure with abort on error", false},
      {"the user's Cancel", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PrivateSettings settings;
    PlainSession session;
    const std::string source = UniqueName("sts");
    const std::string target = UniqueName("stt");
    MakeItemsThatDiffer(session, source, target);
    const DropDatabases drop{session, {source, target}};
    session.Exec("CREATE TABLE `" + source + "`.notes (n INT PRIMARY KEY, t VARCHAR(10))");
    session.Exec("CREATE TABLE `" + target + "`.notes (n INT, t VARCHAR(10))");
    session.Exec("INSERT INTO `" + source + "`.notes VALUES (1,'a'),(2,'b'),(3,'c')");
    session.Exec("INSERT INTO `" + target + "`.notes VALUES (1,'a')");
    if (!c.cancel)
      session.Exec("CREATE TRIGGER `" + target + "`.no_notes BEFORE INSERT ON `" + target +
                   "`.notes FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no notes'");
    const auto rows = [&] {
      return session.Column("SELECT CONCAT_WS('|', (SELECT COUNT(*) FROM `" + target +
                            "`.notes), GROUP_CONCAT(CONCAT(id, name) ORDER BY id)) FROM `" +
                            target + "`.items");
    };

    auto form = TWizardForm::Create<TMyWizardForm>();
    form->Options().ConfirmExit = false;
    form->show();
    // Compared on the target's key-less table by the source's key: Yes.
    AnswerModal([](QWidget* box) { ClickButton(box, "Yes"); }, 60000);
    ASSERT_NO_FATAL_FAILURE(CompareUpToTheOptions(*form, GetTestServer(), source, target));
    form->SetChecked(TOptionCheck::LoadToScriptEditor, false);
    form->SyncOptionsPage().seCommitAfter->setValue(1);
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);
    TSyncLogPage& log = form->SyncLogPage();
    ASSERT_TRUE(log.cbAbortOnError->isChecked());

    // The run: every box it shows is read and closed; Cancel once a block was kept.
    std::vector<QString> boxes;
    bool cancelled = false;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (CloseActiveModal(boxes)) return;
      TfmMultiThreadDialog* dialog = form->ProgressDialog();
      if (!c.cancel || cancelled || !dialog || log.ExecutedCount() < 2) return;
      cancelled = true;
      QTest::mouseClick(dialog->buCancel, Qt::LeftButton);
    });
    watcher.start();
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    watcher.stop();
    ASSERT_EQ(boxes.size(), 1u);
    const QString log_of_the_run = log.LogText();
    ASSERT_TRUE(log_of_the_run.contains("the run stopped")) << log_of_the_run.toStdString();
    const std::int64_t executed = log.ExecutedCount();
    ASSERT_GT(executed, 0) << log_of_the_run.toStdString();
    const std::vector<std::string> after_the_run = rows();

    // Neither the button nor Enter runs the script again.
    boxes.clear();
    watcher.start();
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    QTest::keyClick(form.get(), Qt::Key_Return);
    watcher.stop();
    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
    EXPECT_EQ(rows(), after_the_run);
    EXPECT_EQ(log.LogText(), log_of_the_run);
    EXPECT_EQ(log.ExecutedCount(), executed);
    EXPECT_FALSE(form->buNext->isEnabled());
    for (const QString& why : {form->buNext->toolTip(), form->wiHeader->CurrentComment()}) {
      EXPECT_TRUE(why.contains("stopped after changing the tables") &&
                  why.contains("compare the tables again"))
          << why.toStdString();
      EXPECT_FALSE(why.contains("Click")) << why.toStdString();
    }
    form->close();
  }
}

// A pair whose keys the target holds as one ('A' and 'a' of the source in a case-insensitive
// key) gets no statements. After the warning of the comparison, the results page shows it as
// not synchronized, with the reason; the run synchronizes the other pair, and its log and box
// name the pair left out and why, last, instead of reading as if every ticked pair was
// synchronized.
TEST(WizardSynchronization, APairLeftOutIsNamedOnTheResultsPageInTheLogAndInTheBox) {
  PrivateSettings settings;
  PlainSession session;
  const std::string source = UniqueName("los");
  const std::string target = UniqueName("lot");
  MakeItemsThatDiffer(session, source, target);
  const DropDatabases drop{session, {source, target}};
  session.Exec("CREATE TABLE `" + source +
               "`.names (k VARCHAR(5) COLLATE utf8mb4_bin PRIMARY KEY, c INT)");
  session.Exec("CREATE TABLE `" + target +
               "`.names (k VARCHAR(5) COLLATE utf8mb4_general_ci PRIMARY KEY, c INT)");
  session.Exec("INSERT INTO `" + source + "`.names VALUES ('a',1),('A',2)");
  session.Exec("INSERT INTO `" + target + "`.names VALUES ('a',1)");
  const std::string why = "table `names`: keys 'A' and 'a' of the source are one key in the "
                          "target's collation utf8mb4_general_ci";

  auto form = TWizardForm::Create<TMyWizardForm>();
  form->Options().ConfirmExit = false;
  form->show();
  // The warning of the comparison.
  AnswerModal([](QWidget* box) { ClickButton(box, "OK"); }, 60000);
  ASSERT_NO_FATAL_FAILURE(CompareUpToTheOptions(*form, GetTestServer(), source, target));
  ASSERT_TRUE(ModalAnswered());

  // The results page: the pair not ticked, its box disabled, the reason beside it; the other
  // pair ticked.
  QTest::mouseClick(form->buBack, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kResultPage);
  TResultsPage& page = form->ResultsPage();
  const int names = page.cbTables->findText("names/names");
  const int items = page.cbTables->findText("items/items");
  ASSERT_GE(names, 0);
  ASSERT_GE(items, 0);
  page.cbTables->setCurrentIndex(names);
  EXPECT_FALSE(page.cbSynchronize->isChecked());
  EXPECT_FALSE(page.cbSynchronize->isEnabled());
  EXPECT_TRUE(page.laSyncProblem->isVisible());
  EXPECT_EQ(page.laSyncProblem->text().toStdString(), "Not synchronized: " + why);
  page.cbTables->setCurrentIndex(items);
  EXPECT_TRUE(page.cbSynchronize->isChecked());
  EXPECT_TRUE(page.cbSynchronize->isEnabled());
  EXPECT_FALSE(page.laSyncProblem->isVisible());

  // The run: the other pair synchronized; the log ends with the pair left out, and the box, a
  // warning whatever the options say about the note of a complete run, names it too.
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kPrepareSyncPage);
  form->SetChecked(TOptionCheck::LoadToScriptEditor, false);
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);
  QString box;
  AnswerModal(
      [&box](QWidget* shown) {
        if (auto* label = shown->findChild<QLabel*>("ALabel")) box = label->text();
        ClickButton(shown, "OK");
      },
      60000);
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_TRUE(ModalAnswered());
  const TSyncLogPage& log = form->SyncLogPage();
  EXPECT_FALSE(log.HadErrors()) << log.LogText().toStdString();
  EXPECT_EQ(session.Column("SELECT COUNT(*) FROM `" + target + "`.items"),
            std::vector<std::string>{"12"});
  EXPECT_EQ(session.Column("SELECT COUNT(*) FROM `" + target + "`.names"),
            std::vector<std::string>{"1"});
  const QString left_out = QString::fromStdString("Table pairs not synchronized (1):\n" + why);
  EXPECT_TRUE(log.LogText().trimmed().endsWith(left_out)) << log.LogText().toStdString();
  EXPECT_TRUE(box.startsWith("Synchronization complete!")) << box.toStdString();
  EXPECT_TRUE(box.contains(left_out)) << box.toStdString();
  form->close();
}

// Clipboard contents that count how often they are read, and how often while the window works.
class CountingMimeData : public QMimeData {
 public:
  explicit CountingMimeData(TWizardForm& form) : form_(form) { setText("COMMIT;"); }
  mutable int reads = 0;
  mutable int reads_during_work = 0;

 protected:
  QVariant retrieveData(const QString& type, QMetaType meta) const override {
    ++reads;
    if (form_.ProgressDialog()) ++reads_during_work;
    return QMimeData::retrieveData(type, meta);
  }

 private:
  TWizardForm& form_;
};

// Reading the clipboard may wait for the program that owns it (on X11 up to seconds when it is
// busy): the window reads it once after it changed, on the script page, and never while the
// script is made.
TEST(WizardScriptCreation, TheClipboardIsReadOnceAfterAChangeAndNeverDuringTheWork) {
  PrivateSettings settings;
  ItemsPair pair("scc", 20000, 5);
  auto form = pair.WizardAtTheOptions();
  auto* clipboard = new CountingMimeData(*form);
  QApplication::clipboard()->setMimeData(clipboard);
  // Emptied before the form goes: contents that ask the form would outlive it into the next test.
  struct TClearClipboard {
    ~TClearClipboard() { QApplication::clipboard()->clear(); }
  } clear_clipboard;
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kScriptPage);
  EXPECT_EQ(clipboard->reads_during_work, 0);
  // On the script page: read once, at a tick of the window's timer however late that comes...
  EXPECT_TRUE(WaitFor([&] { return form->ScriptPage().bbPaste->isEnabled(); }, 60000));
  const int after_change = clipboard->reads;
  EXPECT_GE(after_change, 1);
  // ... and not again while the clipboard stays as it is: no read during the next ticks of that
  // timer (counted, so that a slow machine waits for them rather than for a fixed time).
  int ticks = 0;
  const QMetaObject::Connection counting =
      QObject::connect(form->Timer, &QTimer::timeout, [&ticks] { ++ticks; });
  EXPECT_TRUE(WaitFor([&] { return ticks >= 5; }, 60000));
  QObject::disconnect(counting);
  EXPECT_EQ(clipboard->reads, after_change);
  form->close();
}

}  // namespace
}  // namespace dv::test
