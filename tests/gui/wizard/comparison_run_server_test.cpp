// The questions of a comparison started with Next on the correspondence page, against the
// private test server: the BLOB and key warnings with their lists, the re-compare question, the
// progress frames per worker, and cbUseOnlyCompareKey following the key warning's list; and the
// way Next and Back walk the pages from there.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "gui/connection/connection_frames.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/progress/progress_dialog.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/results_page.h"
#include "gui/wizard/sync_options_page.h"
#include "gui/wizard/wizard_form.h"
#include "gui/wizard/wizard_info_panel.h"
#include "tests/compare/sync_fixture.h"
#include "tests/compare/test_job_options.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/connection_page_fill.h"
#include "tests/gui/support/server_prefs.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/test_server.h"

namespace dv::test {
namespace {

// The frame count of every comparison progress dialog the application shows (the results page's
// page reads show one without Cancel, which is not counted).
class ProgressFrames : public QObject {
 public:
  ProgressFrames() { qApp->installEventFilter(this); }
  ~ProgressFrames() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* dialog = qobject_cast<TfmMultiThreadDialog*>(watched);
          dialog && !dialog->buCancel->isHidden())
        counts.push_back(dialog->FrameCount());
    return false;
  }
  std::vector<int> counts;
};

// Answers the next message boxes in turn, one button each (the check box of a box ticked first
// when the button is given as "+Yes"), and keeps what each said.
struct Answers {
  std::vector<QString> texts;
  std::vector<bool> checks_shown;

  void Arm(std::vector<QString> buttons) {
    if (buttons.empty()) return;
    AnswerModal([this, buttons](QWidget* dialog) mutable {
      QString button = buttons.front();
      buttons.erase(buttons.begin());
      auto* box = qobject_cast<TMessageForm*>(dialog);
      texts.push_back(box ? box->MessageLabel()->text() : QString());
      checks_shown.push_back(box && box->CheckBox() && box->CheckBox()->isVisible());
      if (button.startsWith('+')) {
        button.remove(0, 1);
        if (box && box->CheckBox()) box->CheckBox()->setChecked(true);
      }
      ClickButton(dialog, button);
      Arm(buttons);
    });
  }
};

class ComparisonRunTest : public ::testing::Test {
 protected:
  ComparisonRunTest() : source_(UniqueName("crsrc")), target_(UniqueName("crtrg")) {
    for (const std::string& db : {source_, target_}) {
      session_.Exec("CREATE DATABASE `" + db + "`");
      session_.Exec("CREATE TABLE `" + db + "`.codes (id INT PRIMARY KEY, qty INT NOT NULL)");
      session_.Exec("CREATE TABLE `" + db + "`.docs (id INT PRIMARY KEY, body BLOB)");
      session_.Exec("INSERT INTO `" + db + "`.codes VALUES (1, 10), (2, 20)");
      session_.Exec("INSERT INTO `" + db + "`.docs VALUES (1, 'x')");
    }
    session_.Exec("UPDATE `" + target_ + "`.codes SET qty = 21 WHERE id = 2");
    form_->Options().ConfirmExit = false;
    form_->show();
    FillConnectionPage(*form_, source_, target_);
  }
  ~ComparisonRunTest() override {
    form_->close();
    form_.reset();
    for (const std::string& db : {source_, target_})
      session_.Exec("DROP DATABASE IF EXISTS `" + db + "`");
  }

  // Connects and pairs both tables by name.
  void ConnectAndPair() {
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
    QTest::mouseClick(form_->CorrespondencePage().buAutoFillTables, Qt::LeftButton);
    ASSERT_EQ(form_->DataCompare().TableList().Count(), 2);
  }
  void Next() { QTest::mouseClick(form_->buNext, Qt::LeftButton); }
  // Every field of the codes pair a compare key, through the fields tree's menu command.
  void EveryCodesFieldAKey() {
    QTreeWidget* tables = form_->CorrespondencePage().tlManualTables;
    const QList<QTreeWidgetItem*> found = tables->findItems("codes", Qt::MatchExactly, 0);
    ASSERT_EQ(found.size(), 1);
    tables->setCurrentItem(found.front());
    form_->CorrespondencePage().miSetKeyAll->trigger();
  }
  bool UseOnlyCompareKey() { return form_->SyncOptionsPage().cbUseOnlyCompareKey->isChecked(); }

  PrivateSettings settings_;
  PlainSession session_;
  std::string source_;
  std::string target_;
  std::unique_ptr<TMyWizardForm> form_ = TWizardForm::Create<TMyWizardForm>();
};

TEST_F(ComparisonRunTest, BlobAndKeyWarningsNameWhatTheyWarnAboutAndNoStops) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndPair());
  ASSERT_FALSE(form_->CorrespondencePage().cbBLOBs->isChecked());
  form_->SyncOptionsPage().cbUseOnlyCompareKey->setChecked(false);

  // No to the BLOB warning: nothing is compared, the wizard stays.
  Answers blob;
  blob.Arm({"No"});
  Next();
  ASSERT_EQ(blob.texts.size(), 1u);
  EXPECT_TRUE(blob.texts[0].contains("'Compare BLOB values' is not selected"))
      << blob.texts[0].toStdString();
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  EXPECT_FALSE(form_->Compared());
  EXPECT_FALSE(UseOnlyCompareKey());

  // Yes: every key is a primary key, so there is no key warning, and the key option is ticked.
  Answers yes;
  yes.Arm({"Yes"});
  Next();
  EXPECT_EQ(yes.texts.size(), 1u);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
  EXPECT_TRUE(form_->Compared());
  EXPECT_TRUE(UseOnlyCompareKey());

  // Back; qty made a key: the key warning lists it as table.column, once for both sides.
  QTest::mouseClick(form_->buBack, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  ASSERT_NO_FATAL_FAILURE(EveryCodesFieldAKey());
  EXPECT_FALSE(form_->Compared());
  Answers key_no;
  key_no.Arm({"Yes", "No"});
  Next();
  ASSERT_EQ(key_no.texts.size(), 2u);
  const QString expected_list = "key:\ncodes.qty\nIt may";
  QString shown = key_no.texts[1];
  shown.remove('\r');
  EXPECT_TRUE(shown.contains(expected_list)) << shown.toStdString();
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  EXPECT_FALSE(form_->Compared());
  EXPECT_TRUE(UseOnlyCompareKey());  // untouched by a declined run

  // Yes to both: compared, and the key option unticked since the list was not empty.
  Answers key_yes;
  key_yes.Arm({"Yes", "Yes"});
  Next();
  EXPECT_EQ(key_yes.texts.size(), 2u);
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
  EXPECT_TRUE(form_->Compared());
  EXPECT_FALSE(UseOnlyCompareKey());
}

// The key warning names every key column that is not in its table's primary key once: also the
// unique column of a table without any primary key (which the server marks as "PRI").
TEST_F(ComparisonRunTest, KeyWarningListsEachColumnOnceAndTablesWithoutPrimaryKey) {
  for (const std::string& db : {source_, target_})
    session_.Exec("CREATE TABLE `" + db +
                  "`.tags (id INT NOT NULL, label VARCHAR(10), UNIQUE KEY by_id (id))");
  Next();
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  QTest::mouseClick(form_->CorrespondencePage().buAutoFillTables, Qt::LeftButton);
  TDataCompare& engine = form_->DataCompare();
  ASSERT_EQ(engine.TableList().Count(), 3);
  form_->CorrespondencePage().cbBLOBs->setChecked(true);
  const QList<QTreeWidgetItem*> codes =
      form_->CorrespondencePage().tlManualTables->findItems("codes", Qt::MatchExactly, 0);
  ASSERT_EQ(codes.size(), 1);
  form_->CorrespondencePage().tlManualTables->setCurrentItem(codes.front());
  form_->CorrespondencePage().miSetKeyAll->trigger();

  Answers answers;
  answers.Arm({"No"});
  Next();
  ASSERT_EQ(answers.texts.size(), 1u);
  QString shown = answers.texts[0];
  shown.remove('\r');
  EXPECT_TRUE(shown.contains("key:\ncodes.qty\ntags.id\nIt may")) << shown.toStdString();
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
}

// Next is disabled only with a reason on the page and on the button: which pairs lack a compare
// key, or that there is no pair at all; the reason goes once Next can compare.
TEST_F(ComparisonRunTest, DisabledNextSaysWhichPairsHoldItBackAndWhy) {
  for (const std::string& db : {source_, target_})
    session_.Exec("CREATE TABLE `" + db + "`.loose (a INT, b VARCHAR(10))");
  Next();
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  TCorrespondencePage& page = form_->CorrespondencePage();
  // Nothing paired yet.
  EXPECT_FALSE(form_->buNext->isEnabled());
  EXPECT_TRUE(page.laNextBlocked->isVisible());
  EXPECT_TRUE(page.laNextBlocked->text().contains("has a target table"))
      << page.laNextBlocked->text().toStdString();

  QTest::mouseClick(page.buAutoFillTables, Qt::LeftButton);
  ASSERT_EQ(form_->DataCompare().TableList().Count(), 3);
  EXPECT_FALSE(form_->buNext->isEnabled());
  ASSERT_TRUE(page.laNextBlocked->isVisible());
  const QString reason = page.laNextBlocked->text();
  EXPECT_TRUE(reason.contains("every table pair has a compare key")) << reason.toStdString();
  EXPECT_TRUE(reason.contains("table `loose` has no compare key")) << reason.toStdString();
  EXPECT_FALSE(reason.contains("codes")) << reason.toStdString();
  EXPECT_EQ(form_->buNext->toolTip(), reason);

  // Every field of loose a key: Next compares, and the reason has gone.
  const QList<QTreeWidgetItem*> loose = page.tlManualTables->findItems("loose", Qt::MatchExactly, 0);
  ASSERT_EQ(loose.size(), 1);
  page.tlManualTables->setCurrentItem(loose.front());
  page.miSetKeyAll->trigger();
  EXPECT_TRUE(form_->buNext->isEnabled());
  EXPECT_FALSE(page.laNextBlocked->isVisible());
  EXPECT_TRUE(form_->buNext->toolTip().isEmpty());
}

// The note on Next shows its lines whole: it grows with them (the lead line and more refusals
// than the three lines it keeps) up to its limit, beyond which it scrolls a line at a time.
TEST_F(ComparisonRunTest, TheNoteOnNextShowsItsLinesWholeUpToALimitThenScrolls) {
  constexpr int kLoose = 16;
  for (const std::string& db : {source_, target_})
    for (int i = 0; i < kLoose; ++i)
      session_.Exec("CREATE TABLE `" + db + "`.loose" + std::to_string(i) + " (a INT)");
  Next();
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  TCorrespondencePage& page = form_->CorrespondencePage();
  QTest::mouseClick(page.buAutoFillTables, Qt::LeftButton);
  QScrollArea* area = page.paNextBlocked;
  const int line = page.laNextBlocked->fontMetrics().lineSpacing();
  // Every refusal: as many lines as the limit allows, the rest a scroll away.
  EXPECT_TRUE(WaitFor([&] { return area->verticalScrollBar()->maximum() > 0; }))
      << page.laNextBlocked->text().toStdString();
  EXPECT_GE(area->viewport()->height(), 6 * line);
  EXPECT_LE(area->height(), 10 * line);
  EXPECT_EQ(area->verticalScrollBar()->singleStep(), line);

  // Three refusals left: every line whole, nothing to scroll.
  for (int i = 3; i < kLoose; ++i) {
    const QList<QTreeWidgetItem*> loose = page.tlManualTables->findItems(
        QString("loose%1").arg(i), Qt::MatchExactly, TCorrespondencePage::tlmtSource);
    ASSERT_EQ(loose.size(), 1);
    page.tlManualTables->setCurrentItem(loose.front());
    page.miSetKeyAll->trigger();
  }
  const QString note = page.laNextBlocked->text();
  ASSERT_EQ(note.count('\n'), 3) << note.toStdString();
  EXPECT_TRUE(WaitFor([&] {
    return area->verticalScrollBar()->maximum() == 0 &&
           area->viewport()->height() >= page.laNextBlocked->sizeHint().height() &&
           page.laNextBlocked->height() <= area->viewport()->height();
  })) << "shown " << area->viewport()->height() << " px of " << page.laNextBlocked->height();
}

// A key column without a partner: the note says what the page allows (here, where the target's
// column is of another kind, another key or no target table: not a partner the page refuses),
// and keeps saying it while the user's changes leave the pair without a key; a table named
// with a backquote is quoted as in the other refusals.
TEST_F(ComparisonRunTest, UnpairedKeyColumnNoteSaysWhatThePageAllowsUntilThePairHasAKey) {
  session_.Exec("CREATE TABLE `" + source_ + "`.`d``t` (k INT PRIMARY KEY, v INT)");
  session_.Exec("CREATE TABLE `" + target_ + "`.`d``t` (k VARCHAR(10) PRIMARY KEY, v INT, w INT)");
  Next();
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  TCorrespondencePage& page = form_->CorrespondencePage();
  QTest::mouseClick(page.buAutoFillTables, Qt::LeftButton);
  const QString why =
      "table `d``t`: column `k` cannot be part of the compare key: it is int(11) in the source "
      "and varchar(10) in the target, values of kinds that cannot be paired; tick Key Field for "
      "other fields that identify a row, or clear the table's target table to leave it out";
  EXPECT_TRUE(page.laNextBlocked->text().contains(why)) << page.laNextBlocked->text().toStdString();
  EXPECT_FALSE(page.laNextBlocked->text().contains("page of the correspondence"));

  // The user pairs k with a column of its kind that is no key: still no key, and still why.
  const QList<QTreeWidgetItem*> table =
      page.tlManualTables->findItems("d`t", Qt::MatchExactly, TCorrespondencePage::tlmtSource);
  ASSERT_EQ(table.size(), 1);
  page.tlManualTables->setCurrentItem(table.front());
  const QList<QTreeWidgetItem*> k =
      page.tlManualFields->findItems("k", Qt::MatchExactly, TCorrespondencePage::tlmfSource);
  ASSERT_EQ(k.size(), 1);
  QTreeWidget* fields = page.tlManualFields;
  const QModelIndex target_cell =
      fields->model()->index(fields->indexOfTopLevelItem(k.front()), TCorrespondencePage::tlmfTarget);
  QTest::mouseClick(fields->viewport(), Qt::LeftButton, {}, fields->visualRect(target_cell).center());
  if (fields->indexWidget(target_cell) == nullptr) QTest::keyClick(fields, Qt::Key_F2);
  QWidget* editor = fields->indexWidget(target_cell);
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_End);  // the last target column, w INT
  ASSERT_EQ(form_->DataCompare().TableList().FindByName("d`t", true)->Fields().FindByName("k", true)
                ->BareName(false),
            "w");
  EXPECT_TRUE(page.laNextBlocked->text().contains(why)) << page.laNextBlocked->text().toStdString();
  EXPECT_FALSE(form_->buNext->isEnabled());

  // What the note says to do: another key; the pair compares, the note goes.
  const QList<QTreeWidgetItem*> v =
      page.tlManualFields->findItems("v", Qt::MatchExactly, TCorrespondencePage::tlmfSource);
  ASSERT_EQ(v.size(), 1);
  v.front()->setCheckState(TCorrespondencePage::tlmfKey, Qt::Checked);
  EXPECT_TRUE(form_->buNext->isEnabled()) << page.laNextBlocked->text().toStdString();
  EXPECT_FALSE(page.laNextBlocked->isVisible());
}

// With "Lock non-transactional tables" ticked, a user without the LOCK TABLES privilege is told
// which privilege is missing and that the option is what needs it; without the option the
// same user compares.
TEST_F(ComparisonRunTest, LockingWithoutTheLockTablesPrivilegeNamesItAndTheOption) {
  const std::string user = UniqueName("nolock");
  session_.Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'nolock-pw'");
  struct DropUser {
    PlainSession& session;
    std::string user;
    ~DropUser() { session.Exec("DROP USER IF EXISTS '" + user + "'@'%'"); }
  } drop_user{session_, user};
  for (const std::string& db : {source_, target_})
    session_.Exec("GRANT SELECT, INSERT, UPDATE, DELETE ON `" + db + "`.* TO '" + user + "'@'%'");
  for (TConnectionPrefs* prefs : {&form_->Options().Src().Prefs(), &form_->Options().Trg().Prefs()}) {
    prefs->Login = user;
    prefs->Password = "nolock-pw";
  }
  form_->ConnectionPage().SrcConnectFrame->LoadFromPrefs();
  form_->ConnectionPage().TrgConnectFrame->LoadFromPrefs();
  form_->CheckConnectionInput();
  ASSERT_NO_FATAL_FAILURE(ConnectAndPair());
  TCorrespondencePage& page = form_->CorrespondencePage();
  page.cbBLOBs->setChecked(true);
  ASSERT_TRUE(page.cbLockTables->isChecked());

  Answers ok;
  ok.Arm({"OK"});
  Next();
  ASSERT_EQ(ok.texts.size(), 1u);
  const std::string shown = ok.texts[0].toStdString();
  EXPECT_NE(shown.find("Access denied for user '" + user + "'"), std::string::npos) << shown;
  EXPECT_NE(shown.find("needs the LOCK TABLES privilege"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"Lock non-transactional tables\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("turn the option off"), std::string::npos) << shown;
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);

  // The way out the box names.
  ClickCheckBox(page.cbLockTables);
  ASSERT_FALSE(page.cbLockTables->isChecked());
  Next();
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
}

// A side without tables: the note says so, rather than sending the user to a column that has
// nothing to choose.
TEST(CorrespondenceNoteOnEmptySides, SaysWhichDatabaseHasNoTables) {
  PrivateSettings settings;
  PlainSession session;
  const std::string full = UniqueName("cnfull");
  const std::string empty = UniqueName("cnempty");
  session.Exec("CREATE DATABASE `" + full + "`");
  session.Exec("CREATE DATABASE `" + empty + "`");
  session.Exec("CREATE TABLE `" + full + "`.items (id INT PRIMARY KEY)");
  const DropDatabases drop{session, {full, empty}};

  struct Case {
    std::string source, target;
    const char* says;
  };
  for (const Case& c : {Case{empty, full, "The source database has no tables"},
                        Case{full, empty, "The target database has no tables"},
                        Case{full, full, "choose one in the Target Tables column"}}) {
    SCOPED_TRACE(c.says);
    auto form = TWizardForm::Create<TMyWizardForm>();
    form->Options().ConfirmExit = false;
    form->show();
    FillConnectionPage(*form, c.source, c.target);
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    ASSERT_EQ(form->PageIndex(), TWizardForm::kSetEqualPage);
    const TCorrespondencePage& page = form->CorrespondencePage();
    EXPECT_FALSE(form->buNext->isEnabled());
    EXPECT_TRUE(page.laNextBlocked->isVisible());
    EXPECT_TRUE(page.laNextBlocked->text().contains(c.says))
        << page.laNextBlocked->text().toStdString();
    form->close();
  }
}

// Ticking the one key of a pair takes the note on why Next cannot compare away, clearing it
// brings the note back: the trees stay where they are meanwhile, so that the next click lands
// on the row the user aims at.
TEST_F(ComparisonRunTest, TheNoteOnNextComesAndGoesWithoutMovingTheTrees) {
  for (const std::string& db : {source_, target_})
    session_.Exec("CREATE TABLE `" + db + "`.loose (a INT, b VARCHAR(10))");
  Next();
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  TCorrespondencePage& page = form_->CorrespondencePage();
  QTest::mouseClick(page.buAutoFillTables, Qt::LeftButton);
  const QList<QTreeWidgetItem*> loose =
      page.tlManualTables->findItems("loose", Qt::MatchExactly, 0);
  ASSERT_EQ(loose.size(), 1);
  page.tlManualTables->setCurrentItem(loose.front());
  const QList<QTreeWidgetItem*> field = page.tlManualFields->findItems("a", Qt::MatchExactly, 0);
  ASSERT_EQ(field.size(), 1);
  QApplication::processEvents();
  ASSERT_TRUE(page.laNextBlocked->isVisible());
  // Where the trees and the key's row stand on the screen.
  const auto places = [&] {
    QApplication::processEvents();
    return std::vector<QPoint>{
        page.tlManualTables->mapTo(form_.get(), QPoint(0, 0)),
        page.tlManualFields->mapTo(form_.get(), QPoint(0, 0)),
        page.tlManualFields->viewport()->mapTo(
            form_.get(), page.tlManualFields->visualItemRect(field.front()).topLeft()),
        QPoint(page.tlManualFields->height(), page.tlManualTables->height())};
  };
  const std::vector<QPoint> before = places();
  field.front()->setCheckState(TCorrespondencePage::tlmfKey, Qt::Checked);
  EXPECT_FALSE(page.laNextBlocked->isVisible());
  EXPECT_EQ(places(), before);
  field.front()->setCheckState(TCorrespondencePage::tlmfKey, Qt::Unchecked);
  EXPECT_TRUE(page.laNextBlocked->isVisible());
  EXPECT_EQ(places(), before);
}

// Once compared, Next again asks whether to compare again: No keeps the results and shows no
// progress; Yes with "do not ask" compares and never asks again.
TEST_F(ComparisonRunTest, RecompareQuestionKeepsResultsOnNoAndIsNotAskedAfterTicking) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndPair());
  form_->CorrespondencePage().cbBLOBs->setChecked(true);
  form_->Options().ConfirmRecomparing = true;
  ProgressFrames progress;
  Next();
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
  ASSERT_EQ(progress.counts.size(), 1u);
  TCompareTable* codes = form_->DataCompare().TableList().FindByName("codes", true);
  ASSERT_NE(codes, nullptr);
  const int results = codes->Results().Count();
  EXPECT_EQ(results, 2);

  // Back (the tables' read locks go), a row is added meanwhile; No keeps what was compared.
  QTest::mouseClick(form_->buBack, Qt::LeftButton);
  session_.Exec("INSERT INTO `" + target_ + "`.codes VALUES (3, 30)");
  Answers no;
  no.Arm({"No"});
  Next();
  ASSERT_EQ(no.texts.size(), 1u);
  EXPECT_EQ(no.texts[0], "Do you want to re-compare the data?");
  EXPECT_TRUE(no.checks_shown[0]);
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
  EXPECT_TRUE(form_->Compared());
  EXPECT_EQ(progress.counts.size(), 1u);
  EXPECT_EQ(form_->DataCompare().TableList().FindByName("codes", true)->Results().Count(), results);
  EXPECT_TRUE(form_->Options().ConfirmRecomparing);

  // Yes with the box ticked: compared anew, and the question is not asked again.
  QTest::mouseClick(form_->buBack, Qt::LeftButton);
  Answers yes;
  yes.Arm({"+Yes"});
  Next();
  ASSERT_EQ(yes.texts.size(), 1u);
  EXPECT_EQ(progress.counts.size(), 2u);
  EXPECT_EQ(form_->DataCompare().TableList().FindByName("codes", true)->Results().Count(),
            results + 1);
  EXPECT_FALSE(form_->Options().ConfirmRecomparing);
  QTest::mouseClick(form_->buBack, Qt::LeftButton);
  Next();
  EXPECT_EQ(progress.counts.size(), 3u);
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
}

// No to comparing again keeps the last comparison's results, but another session may have
// changed the rows since: read now, a row would show its new value in the colours of the old
// comparison (a changed row still "identical", "Different records" not counting it). The results
// page marks the results as from the last comparison instead, as it does after a
// synchronization: no rows read, the note with Compare again, which compares and shows the rows
// as they are.
TEST_F(ComparisonRunTest, ResultsKeptByNoAreMarkedAsFromTheLastComparison) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndPair());
  form_->CorrespondencePage().cbBLOBs->setChecked(true);
  form_->Options().ConfirmRecomparing = true;
  TResultsPage& results = form_->ResultsPage();
  Next();
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
  ASSERT_GT(results.Model().rowCount(), 0);
  EXPECT_FALSE(results.paResultsOutdated->isVisible());

  // Back; the identical row 1 of codes changes in another session; No.
  QTest::mouseClick(form_->buBack, Qt::LeftButton);
  session_.Exec("UPDATE `" + target_ + "`.codes SET qty = 99 WHERE id = 1");
  Answers no;
  no.Arm({"No"});
  Next();
  ASSERT_EQ(no.texts.size(), 1u);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
  EXPECT_TRUE(results.paResultsOutdated->isVisible());
  EXPECT_TRUE(results.laResultsNotComparedAgain->isVisible());
  EXPECT_FALSE(results.laResultsOutdated->isVisible());
  EXPECT_EQ(results.Model().rowCount(), 0);
  EXPECT_FALSE(results.buRefresh->isEnabled());

  // Compare again: the change is a difference now.
  QTest::mouseClick(results.buCompareAgain, Qt::LeftButton);
  EXPECT_FALSE(results.paResultsOutdated->isVisible());
  results.cbTables->setCurrentIndex(results.cbTables->findText("codes/codes"));
  EXPECT_EQ(results.laColorDifferent->text(), "Different records (2)");
  EXPECT_GT(results.Model().rowCount(), 0);
}

// Keys of the source that are one key in the target's collation ('A' and 'a' in a
// case-insensitive one): after the comparison a warning names the pair and the two keys, and
// the script leaves that pair alone while the other pairs are synchronized.
TEST_F(ComparisonRunTest, PairWhoseKeysClashInTheTargetIsNamedAndLeftOutOfTheScript) {
  session_.Exec("CREATE TABLE `" + source_ +
                "`.names (k VARCHAR(5) COLLATE utf8mb4_bin PRIMARY KEY, c INT)");
  session_.Exec("CREATE TABLE `" + target_ +
                "`.names (k VARCHAR(5) COLLATE utf8mb4_general_ci PRIMARY KEY, c INT)");
  session_.Exec("INSERT INTO `" + source_ + "`.names VALUES ('a',1),('A',2),('b',3)");
  session_.Exec("INSERT INTO `" + target_ + "`.names VALUES ('a',1)");
  Next();
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  QTest::mouseClick(form_->CorrespondencePage().buAutoFillTables, Qt::LeftButton);
  ASSERT_EQ(form_->DataCompare().TableList().Count(), 3);
  form_->CorrespondencePage().cbBLOBs->setChecked(true);

  Answers warning;
  warning.Arm({"OK"});
  Next();
  ASSERT_EQ(warning.texts.size(), 1u);
  QString shown = warning.texts[0];
  shown.remove('\r');
  EXPECT_TRUE(shown.contains("will not be synchronized")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("\ntable `names`: keys 'A' and 'a' of the source are one key in "
                             "the target's collation utf8mb4_general_ci"))
      << shown.toStdString();
  EXPECT_FALSE(shown.contains("codes")) << shown.toStdString();
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);

  // The script: the UPDATE of codes, nothing for names.
  Next();
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kPrepareSyncPage);
  form_->SyncOptionsPage().cbLoadScript->setChecked(false);
  Next();
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSynchronizePage);
  ASSERT_NE(form_->DataCompare().Script(), nullptr);
  std::ifstream file(form_->DataCompare().Script()->FileName(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::string script = Utf16LeToUtf8(bytes.substr(std::min<std::size_t>(2, bytes.size())));
  EXPECT_EQ(form_->DataCompare().ScriptStatementCount(), 1) << script;  // not its COMMIT
  EXPECT_NE(script.find("UPDATE `codes`"), std::string::npos) << script;
  EXPECT_EQ(script.find("`names`"), std::string::npos) << script;
}

// One progress frame per worker that has a pair to compare: min(threads, pairs).
TEST_F(ComparisonRunTest, ProgressShowsAFramePerWorkerWithAPair) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndPair());
  form_->CorrespondencePage().cbBLOBs->setChecked(true);
  form_->Options().ConfirmRecomparing = false;
  ProgressFrames progress;
  for (const int threads : {5, 2, 1}) {
    form_->CorrespondencePage().seThreadCount->setValue(threads);
    Next();
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage) << threads;
    QTest::mouseClick(form_->buBack, Qt::LeftButton);
  }
  EXPECT_EQ(progress.counts, (std::vector<int>{2, 2, 1}));
}

// Next and Back through the pages after a comparison: the header counts the steps, the script
// page is passed over both ways unless the script is to be shown, "Save template" is offered on
// the options, script and synchronization pages only, and Back ends on the welcome page.
TEST_F(ComparisonRunTest, NextAndBackWalkThePagesAndPassOverTheScriptPageWhenItIsNotShown) {
  using W = TWizardForm;
  const auto expect_page = [this](int page, const char* where) {
    EXPECT_EQ(form_->PageIndex(), page) << where;
    if (page == W::kWelcomePage)
      EXPECT_TRUE(form_->wiHeader->Caption().startsWith("Welcome to")) << where;
    else
      EXPECT_EQ(form_->wiHeader->Caption(), QString("Step %1 of 6").arg(page)) << where;
    const bool template_page =
        page == W::kPrepareSyncPage || page == W::kScriptPage || page == W::kSynchronizePage;
    EXPECT_EQ(form_->miSave->isEnabled(), template_page) << where;
    EXPECT_EQ(form_->buBack->isEnabled(), page != W::kWelcomePage) << where;
  };
  expect_page(W::kConnectPage, "connection page");
  ASSERT_NO_FATAL_FAILURE(ConnectAndPair());
  expect_page(W::kSetEqualPage, "correspondence page");
  form_->CorrespondencePage().cbBLOBs->setChecked(true);
  Next();
  expect_page(W::kResultPage, "results");
  Next();
  expect_page(W::kPrepareSyncPage, "options");
  ASSERT_FALSE(form_->SyncOptionsPage().cbLoadScript->isChecked());

  // The script is not to be shown: both ways pass over its page.
  Next();
  expect_page(W::kSynchronizePage, "synchronization, script not shown");
  QTest::mouseClick(form_->buBack, Qt::LeftButton);
  expect_page(W::kPrepareSyncPage, "back over the script page");

  // Shown: its page is on the way.
  form_->SyncOptionsPage().cbLoadScript->click();
  ASSERT_TRUE(form_->SyncOptionsPage().cbLoadScript->isChecked());
  Next();
  expect_page(W::kScriptPage, "script");
  Next();
  expect_page(W::kSynchronizePage, "synchronization after the script");
  for (const int page : {W::kScriptPage, W::kPrepareSyncPage, W::kResultPage, W::kSetEqualPage,
                         W::kConnectPage, W::kWelcomePage}) {
    QTest::mouseClick(form_->buBack, Qt::LeftButton);
    expect_page(page, "back");
  }
}

}  // namespace
}  // namespace dv::test
