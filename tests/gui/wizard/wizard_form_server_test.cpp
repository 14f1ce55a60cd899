// The wizard window against the private test server: connecting both sides (also in
// same-server mode and with a wrong password), a comparison started with Next, and pairing by
// hand under the visual schemes.
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "baseapp/common_functions.h"
#include "baseapp/ssh_forwarding.h"
#include "compare/core/compare_result.h"
#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "compare/options/compare_factory.h"
#include "compare/options/connection_prefs.h"
#include "compare/options/job_options.h"
#include "gui/connection/connect_http_frame.h"
#include "gui/connection/connection_frames.h"
#include "gui/connection/tunneling_frame.h"
#include "gui/dialogs/file_choosers.h"
#include "gui/dialogs/file_edit_boxes.h"
#include "gui/progress/progress_dialog.h"
#include "gui/schemes/appearance_options.h"
#include "gui/schemes/scheme_applier.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/results_page.h"
#include "gui/wizard/save_template_dialog.h"
#include "gui/wizard/script_page.h"
#include "gui/wizard/sync_log_page.h"
#include "gui/wizard/sync_options_page.h"
#include "gui/wizard/wizard_form.h"
#include "gui/wizard/wizard_info_panel.h"
#include "metadata/model/meta_items.h"
#include "metadata/mysql/my_database.h"
#include "metadata/product/tunnel_options.h"
#include "platform/mem_ini_file.h"
#include "tests/compare/test_job_options.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/gui/support/file_answer.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/server_prefs.h"
#include "tests/gui/support/template_saving.h"
#include "tests/metadata/lock_holder.h"
#include "tests/metadata/my_test_database.h"
#include "tests/ssh/ssh_test_support.h"
#include "tests/support/private_tunnel_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace dv::test {
namespace {

// Two databases of the test's own with one table each whose rows differ.
class OwnDatabases {
 public:
  OwnDatabases() : source_(UniqueName("wsrc")), target_(UniqueName("wtrg")) {
    for (const std::string& db : {source_, target_}) {
      session_.Exec("CREATE DATABASE `" + db + "`");
      session_.Exec("CREATE TABLE `" + db +
                    "`.`items` (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL)");
    }
    session_.Exec("INSERT INTO `" + source_ + "`.items VALUES (1,'a'),(2,'b'),(3,'c')");
    session_.Exec("INSERT INTO `" + target_ + "`.items VALUES (1,'a'),(2,'x'),(4,'d')");
  }
  ~OwnDatabases() {
    for (const std::string& db : {source_, target_})
      session_.Exec("DROP DATABASE IF EXISTS `" + db + "`");
  }
  const std::string& Source() const { return source_; }
  const std::string& Target() const { return target_; }
  PlainSession& Session() { return session_; }

 private:
  PlainSession session_;
  std::string source_;
  std::string target_;
};

class WizardOnServer : public ::testing::Test {
 protected:
  WizardOnServer() {
    form_->Options().ConfirmExit = false;
    form_->show();
  }
  ~WizardOnServer() override { form_->close(); }

  // Both sides' settings into the frames, then the connection page.
  void EnterConnections(const std::string& source_db, const std::string& target_db) {
    EnterConnections(*form_, source_db, target_db);
  }
  static void EnterConnections(TWizardForm& form, const std::string& source_db,
                               const std::string& target_db) {
    ServerPrefs(form.Options().Src().Prefs(), source_db);
    ServerPrefs(form.Options().Trg().Prefs(), target_db);
    TConnectionPage& page = form.ConnectionPage();
    page.SrcConnectFrame->LoadFromPrefs();
    page.TrgConnectFrame->LoadFromPrefs();
    form.SetPageIndex(TWizardForm::kConnectPage);
    form.CheckConnectionInput();
  }

  // Next connects the own databases and their tables are paired by name: the correspondence page.
  void ConnectAndPair() {
    EnterConnections(databases_.Source(), databases_.Target());
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
    QTest::mouseClick(form_->CorrespondencePage().buAutoFillTables, Qt::LeftButton);
  }
  // Then Next compares them and moves on to the synchronization options.
  void WalkToTheOptions() {
    ConnectAndPair();
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kPrepareSyncPage);
  }

  std::vector<std::string> TableNames(TMetaDatabase* database) {
    std::vector<std::string> names;
    TMetaTables* tables = ClassFactory().TablesOf(database);
    for (int i = 0; i < tables->Count(); ++i) names.push_back(tables->GetItem(i)->Name());
    return names;
  }

  PrivateSettings settings_;
  OwnDatabases databases_;
  std::unique_ptr<TMyWizardForm> form_ = TWizardForm::Create<TMyWizardForm>();
};

TEST_F(WizardOnServer, NextConnectsBothSidesAndComparesTheirPairs) {
  EnterConnections(databases_.Source(), databases_.Target());
  ASSERT_TRUE(form_->buNext->isEnabled());
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  EXPECT_TRUE(form_->Options().Src().Database()->Connected());
  EXPECT_EQ(TableNames(form_->Options().Src().Database()), std::vector<std::string>{"items"});
  EXPECT_EQ(TableNames(form_->Options().Trg().Database()), std::vector<std::string>{"items"});

  TDataCompare& engine = form_->DataCompare();
  TCorrespondencePage& pairs = form_->CorrespondencePage();
  ASSERT_EQ(pairs.tlManualTables->topLevelItemCount(), 1);
  EXPECT_FALSE(form_->buNext->isEnabled());
  QTest::mouseClick(pairs.buAutoFillTables, Qt::LeftButton);
  ASSERT_EQ(engine.TableList().Count(), 1);
  ASSERT_TRUE(form_->buNext->isEnabled());
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
  EXPECT_TRUE(form_->Compared());
  ASSERT_EQ(engine.TableList().Count(), 1);
  // Row 1 identical, 2 different, 3 only in the source, 4 only in the target.
  EXPECT_EQ(engine.TableList().GetItem(0)->Results().Count(), 4);
}

// A cell of a tree on the correspondence page.
QModelIndex Cell(QTreeWidget* tree, const QString& source_name, int column) {
  const QList<QTreeWidgetItem*> found = tree->findItems(source_name, Qt::MatchExactly, 0);
  if (found.size() != 1) return {};
  return tree->model()->index(tree->indexOfTopLevelItem(found.front()), column);
}

// Clicks a cell, as the user does to pick a row and a column.
void ClickCell(QTreeWidget* tree, const QModelIndex& cell) {
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(cell).center());
}

// The editor the cell opens when the user asks for one (a click on the cell, which edits when
// the row was selected already, else F2); nullptr when the cell has none.
QWidget* OpenEditor(QTreeWidget* tree, const QModelIndex& cell) {
  ClickCell(tree, cell);
  // A click on the selected row edits once the double-click time has passed; a machine too
  // slow for that gets F2, which opens the editor at once.
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  if (tree->indexWidget(cell) == nullptr) QTest::keyClick(tree, Qt::Key_F2);
  return tree->indexWidget(cell);
}

// The editor of a cell that has one, opened as OpenEditor does; asked again (the cell found
// again by its row's name) until it opens or the wait's limit passes, since on a busy machine
// the page may still be filling the tree, or the click may have come as a double-click.
QWidget* OpenCellEditor(QTreeWidget* tree, const QString& source_name, int column) {
  QWidget* editor = nullptr;
  WaitFor([&] {
    const QModelIndex cell = Cell(tree, source_name, column);
    if (!cell.isValid()) return false;
    editor = tree->indexWidget(cell);
    if (editor == nullptr) editor = OpenEditor(tree, cell);
    return editor != nullptr;
  });
  return editor;
}

// Picks the item of a combo box's drop-down list with the mouse.
void ChooseInDropDown(QComboBox* combo, int item) {
  combo->showPopup();
  QAbstractItemView* list = combo->view();
  ASSERT_TRUE(WaitFor([list] { return list->isVisible(); }));
  // The drop-down ignores a release that closely follows its opening: the click waits until
  // that time has passed (longer on a slow machine does no harm); nothing is asserted here.
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  const QRect rect = list->visualRect(list->model()->index(item, combo->modelColumn()));
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// Pairing by hand on the correspondence page under every built-in visual scheme (the scheme of
// a previous session, given to the window when it is shown): the target cells are drop-downs of
// the target's tables and fields, the source names are read-only, the field types are shown, the
// pairs made survive selecting the row again, and Next compares exactly them.
TEST_F(WizardOnServer, PairingByHandWorksUnderEveryBuiltInScheme) {
  TSchemeApplier::Install();
  // A shorter double-click time keeps the waits for a click that edits (or must not) short.
  const int double_click = QApplication::doubleClickInterval();
  QApplication::setDoubleClickInterval(200);
  struct TRestore {
    int interval;
    ~TRestore() {
      QApplication::setDoubleClickInterval(interval);
      TSchemeApplier::Uninstall();
    }
  } restore{double_click};
  PlainSession& session = databases_.Session();
  const std::string target = "`" + databases_.Target() + "`.";
  session.Exec("CREATE TABLE `" + databases_.Source() + "`.solo (x INT PRIMARY KEY)");
  session.Exec("CREATE TABLE " + target + "goods (id INT PRIMARY KEY, label VARCHAR(20) NOT NULL)");
  // Row 1 identical, 2 different only in name/label, 3 only in the source, 4 only in the target.
  session.Exec("INSERT INTO " + target + "goods VALUES (1,'a'),(2,'changed'),(4,'d')");

  for (int scheme = 0; scheme < kBuiltInSchemeCount; ++scheme) {
    form_->Options().Appearance().ActiveScheme = scheme;
    form_->Options().SaveAppearance();
    auto form = TWizardForm::Create<TMyWizardForm>();
    const std::string scheme_name = form->Options().GetCurrentScheme()->SchemeName;
    SCOPED_TRACE(scheme_name);
    ASSERT_EQ(form->Options().Appearance().ActiveScheme, scheme);
    form->Options().ConfirmExit = false;
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EnterConnections(*form, databases_.Source(), databases_.Target());
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    ASSERT_EQ(form->PageIndex(), TWizardForm::kSetEqualPage);
    TCorrespondencePage& page = form->CorrespondencePage();
    QTreeWidget* tables = page.tlManualTables;
    QTreeWidget* fields = page.tlManualFields;
    // The scheme reached the trees.
    EXPECT_TRUE(tables->property(kSchemeHideFocusProperty).toBool());
    EXPECT_EQ(tables->property(kSchemeKindProperty).toInt(),
              static_cast<int>(form->Options().GetCurrentScheme()->TreeListOptions.Kind));

    // The target table through the drop-down of the target cell.
    const QModelIndex items_target = Cell(tables, "items", TCorrespondencePage::tlmtTarget);
    auto* table_combo =
        qobject_cast<QComboBox*>(OpenCellEditor(tables, "items", TCorrespondencePage::tlmtTarget));
    ASSERT_NE(table_combo, nullptr) << "the target table cell has no drop-down";
    const int goods = table_combo->findText("goods");
    ASSERT_GT(goods, 0);
    EXPECT_GE(table_combo->findText("items"), 1);
    ChooseInDropDown(table_combo, goods);
    ASSERT_TRUE(WaitFor([&] { return tables->indexWidget(items_target) == nullptr; }));
    TDataCompare& engine = form->DataCompare();
    ASSERT_EQ(engine.TableList().Count(), 1);
    EXPECT_EQ(engine.TableList().GetItem(0)->BareName(false), "goods");

    // Source names are read-only: neither F2, a double click nor a second click edits them.
    for (const QString& source : {QString("items"), QString("solo")}) {
      const QModelIndex cell = Cell(tables, source, TCorrespondencePage::tlmtSource);
      EXPECT_EQ(OpenEditor(tables, cell), nullptr) << source.toStdString();
      QTest::mouseDClick(tables->viewport(), Qt::LeftButton, {}, tables->visualRect(cell).center());
      ClickCell(tables, cell);
      // A second click edits a cell once the double-click time has passed; this wait proves
      // that no editor opens, so it stays that short.
      QTest::qWait(QApplication::doubleClickInterval() + 100);
      EXPECT_EQ(tables->indexWidget(cell), nullptr) << source.toStdString();
      EXPECT_EQ(tables->model()->data(cell).toString(), source);
    }
    const QModelIndex items_source = Cell(tables, "items", TCorrespondencePage::tlmtSource);
    ClickCell(tables, items_source);
    ASSERT_EQ(tables->currentIndex().row(), items_source.row());
    EXPECT_EQ(OpenEditor(fields, Cell(fields, "name", TCorrespondencePage::tlmfSource)), nullptr);

    // Field types are shown beside the source fields and in the target field choices.
    EXPECT_GE(fields->columnWidth(TCorrespondencePage::tlmfSource),
              fields->fontMetrics().horizontalAdvance("name VARCHAR") +
                  fields->style()->pixelMetric(QStyle::PM_SmallIconSize));
    const QModelIndex name_target = Cell(fields, "name", TCorrespondencePage::tlmfTarget);
    auto* field_combo =
        qobject_cast<QComboBox*>(OpenCellEditor(fields, "name", TCorrespondencePage::tlmfTarget));
    ASSERT_NE(field_combo, nullptr) << "the target field cell has no drop-down";
    const int label = field_combo->findData("label");
    ASSERT_GT(label, 0);
    EXPECT_TRUE(field_combo->itemText(label).startsWith("label varchar", Qt::CaseInsensitive))
        << field_combo->itemText(label).toStdString();
    ChooseInDropDown(field_combo, label);
    ASSERT_TRUE(WaitFor([&] { return fields->indexWidget(name_target) == nullptr; }));

    // Both pairs survive selecting another row and this one again.
    ClickCell(tables, Cell(tables, "solo", TCorrespondencePage::tlmtSource));
    ClickCell(tables, Cell(tables, "items", TCorrespondencePage::tlmtSource));
    EXPECT_EQ(tables->model()->data(Cell(tables, "items", TCorrespondencePage::tlmtTarget)),
              "goods");
    EXPECT_EQ(fields->model()->data(Cell(fields, "name", TCorrespondencePage::tlmfTarget)),
              "label");
    EXPECT_EQ(fields->model()->data(Cell(fields, "id", TCorrespondencePage::tlmfTarget)), "id");

    // Next compares items with goods, name with label.
    ASSERT_TRUE(form->buNext->isEnabled());
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    ASSERT_EQ(form->PageIndex(), TWizardForm::kResultPage);
    ASSERT_EQ(engine.TableList().Count(), 1);
    const TCompareTable& pair = *engine.TableList().GetItem(0);
    EXPECT_EQ(pair.BareName(true), "items");
    EXPECT_EQ(pair.BareName(false), "goods");
    const TCompareResultList& results = pair.Results();
    EXPECT_EQ(results.CountKind(cmptIdentical), 1);
    EXPECT_EQ(results.CountKind(cmptDifferent), 1);
    EXPECT_EQ(results.CountKind(cmptAdditional), 1);
    EXPECT_EQ(results.CountKind(cmptMissing), 1);
    form->close();
  }
}

// Rows of a table as text lines, in key order.
std::vector<std::string> Rows(PlainSession& session, const std::string& database) {
  return session.Column("SELECT CONCAT_WS('|', id, name) FROM `" + database +
                        "`.items ORDER BY id");
}

// Clicks Next and answers the message that may follow (the "complete" note) with OK.
void NextAnsweringMessages(TWizardForm& form) {
  AnswerModal([](QWidget* box) { ClickButton(box, "OK"); }, 3000);
  QTest::mouseClick(form.buNext, Qt::LeftButton);
}

TEST_F(WizardOnServer, WholeJobFromConnectingToSynchronizingAndItsTemplateOnTheConsole) {
  EnterConnections(databases_.Source(), databases_.Target());
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  QTest::mouseClick(form_->CorrespondencePage().buAutoFillTables, Qt::LeftButton);
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
  // Identical rows are shown by default: all four results on the first page.
  EXPECT_EQ(form_->ResultsPage().Model().rowCount(), 4);

  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kPrepareSyncPage);
  form_->SetChecked(TOptionCheck::LoadToScriptEditor, true);
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kScriptPage);
  const QString script = form_->ScriptPage().meScript->text();
  EXPECT_TRUE(script.contains("INSERT INTO")) << script.toStdString();
  EXPECT_TRUE(script.contains("DELETE FROM")) << script.toStdString();
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSynchronizePage);
  NextAnsweringMessages(*form_);
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kSynchronizePage);
  EXPECT_FALSE(form_->SyncLogPage().HadErrors()) << form_->SyncLogPage().LogText().toStdString();
  PlainSession& session = databases_.Session();
  EXPECT_EQ(Rows(session, databases_.Target()), Rows(session, databases_.Source()));

  // The job as a template, run unattended by the console program once the target has drifted.
  const std::string console = DV_CONSOLE_PROGRAM_PATH;
  const std::string file = settings_.Dir().File("job.vkt");
  SaveTemplateFromTheMenu(*form_, file, [](TfmdvSaveTemplateDlg& save) {
    save.cbSaveToFile->setChecked(false);
    save.UpdateConsoleOptions();
  });
  session.Exec("UPDATE `" + databases_.Target() + "`.items SET name = 'drift' WHERE id = 1");
  session.Exec("INSERT INTO `" + databases_.Target() + "`.items VALUES (9, 'extra')");

  // The wizard replays the template up to its script.
  {
    auto again = TWizardForm::Create<TMyWizardForm>();
    again->Options().ConfirmExit = false;
    again->show();
    again->LoadTemplate(file);
    EXPECT_EQ(again->PageIndex(), TWizardForm::kScriptPage);
    EXPECT_TRUE(again->pcWizard->isVisible());
    const QString replayed = again->ScriptPage().meScript->text();
    EXPECT_TRUE(replayed.contains("UPDATE `items`")) << replayed.toStdString();
    EXPECT_TRUE(replayed.contains("DELETE FROM")) << replayed.toStdString();
    again->close();
  }
  const std::string command = console + " '" + file + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Rows(session, databases_.Target()), Rows(session, databases_.Source()));
}

// The same job synchronized by the wizard and, from its template, by the console program: both
// count the statements that ran alike (one tally, the COMMITs not among them) and print the same
// line for them.
TEST_F(WizardOnServer, WizardAndConsoleCountTheSameScriptAlike) {
  PlainSession& session = databases_.Session();
  const std::vector<std::string> target_before = Rows(session, databases_.Target());
  ASSERT_NO_FATAL_FAILURE(ConnectAndPair());
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kPrepareSyncPage);
  const std::string file = settings_.Dir().File("count.vkt");
  SaveTemplateFromTheMenu(*form_, file, [](TfmdvSaveTemplateDlg& save) {
    save.cbSaveToFile->setChecked(false);
    save.UpdateConsoleOptions();
  });
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSynchronizePage);
  NextAnsweringMessages(*form_);
  const std::string wizard_log = form_->SyncLogPage().LogText().toStdString();
  EXPECT_EQ(Rows(session, databases_.Target()), Rows(session, databases_.Source()));

  // The target as it was, synchronized again by the console program.
  session.Exec("DELETE FROM `" + databases_.Target() + "`.items");
  for (const std::string& row : target_before) {
    const std::size_t bar = row.find('|');
    session.Exec("INSERT INTO `" + databases_.Target() + "`.items VALUES (" + row.substr(0, bar) +
                 ", '" + row.substr(bar + 1) + "')");
  }
  const std::string console_log = settings_.Dir().File("console.log");
  const std::string command = std::string(DV_CONSOLE_PROGRAM_PATH) + " '" + file + "' '-log" +
                              console_log + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Rows(session, databases_.Target()), Rows(session, databases_.Source()));

  const auto counts = [](const std::string& text) {
    const std::size_t end = text.rfind(" statements executed successfully");
    if (end == std::string::npos) return std::string();
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start - 1);
  };
  std::ifstream log(console_log);
  const std::string console_text((std::istreambuf_iterator<char>(log)),
                                 std::istreambuf_iterator<char>());
  // An UPDATE, an INSERT and a DELETE.
  EXPECT_EQ(counts(wizard_log), "3 of 3") << wizard_log;
  EXPECT_EQ(counts(console_text), counts(wizard_log)) << console_text;
}

// Clicks Next on the correspondence page and watches the window while the comparison's progress
// dialog is up: a timer of the GUI thread ticks every 10 ms, and Cancel is clicked once
// cancel_now(dialog, ms since Next) holds. Next returns when the run has ended.
struct TComparisonWatch {
  qint64 longest_gap = 0;     // the longest time between two ticks, ms
  int ticks = 0;              // ticks while the dialog was up
  qint64 cancelled_at = -1;   // ms from Next to Cancel; -1: not cancelled
  qint64 cancel_to_stop = 0;  // ms from Cancel to the run's end
  std::int64_t position_at_cancel = 0;

  TComparisonWatch(TWizardForm& form,
                   const std::function<bool(TfmMultiThreadDialog&, qint64)>& cancel_now) {
    QElapsedTimer clock;
    qint64 last_tick = -1;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      TfmMultiThreadDialog* dialog = form.ProgressDialog();
      if (!dialog) return;
      const qint64 now = clock.elapsed();
      if (last_tick >= 0) longest_gap = std::max(longest_gap, now - last_tick);
      last_tick = now;
      ++ticks;
      if (cancelled_at < 0 && cancel_now(*dialog, now)) {
        position_at_cancel = dialog->GetPosition(0);
        cancelled_at = now;
        QTest::mouseClick(dialog->buCancel, Qt::LeftButton);
      }
    });
    clock.start();
    ticker.start();
    QTest::mouseClick(form.buNext, Qt::LeftButton);
    ticker.stop();
    cancel_to_stop = clock.elapsed() - cancelled_at;
  }
};

// A comparison of a large table keeps the window's event loop turning, and Cancel in its
// progress dialog stops it: the wizard stays on the correspondence page with nothing compared.
// The gaps between timer ticks during the run are recorded as the test's figures (bench/ prints
// them for a 1,000,000-row table).
TEST_F(WizardOnServer, ComparisonKeepsTheWindowResponsiveAndCancelStopsIt) {
  PlainSession& session = databases_.Session();
  constexpr int kRows = 200000;
  for (const std::string& db : {databases_.Source(), databases_.Target()})
    session.Exec("INSERT INTO `" + db + "`.items SELECT seq, CONCAT('n', seq) FROM seq_10_to_" +
                 std::to_string(kRows));
  session.Exec("UPDATE `" + databases_.Target() + "`.items SET name = 'x' WHERE id % 1000 = 0");
  EnterConnections(databases_.Source(), databases_.Target());
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  QTest::mouseClick(form_->CorrespondencePage().buAutoFillTables, Qt::LeftButton);

  const TComparisonWatch watch(
      *form_, [](TfmMultiThreadDialog& dialog, qint64) { return dialog.GetPosition(0) > 0; });

  EXPECT_GE(watch.cancelled_at, 0);
  EXPECT_GT(watch.position_at_cancel, 0);
  EXPECT_GE(watch.ticks, 2);
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  EXPECT_FALSE(form_->Compared());
  EXPECT_EQ(form_->ProgressDialog(), nullptr);
  EXPECT_TRUE(form_->buNext->isEnabled());
  RecordProperty("longest_event_loop_gap_ms", static_cast<int>(watch.longest_gap));
  RecordProperty("ticks_while_comparing", watch.ticks);
  RecordProperty("cancel_to_stop_ms", static_cast<int>(watch.cancel_to_stop));
}

// Closing the window while it compares is not ignored without a word: the window asks whether
// to stop the work and close. Yes stops the comparison and closes the window once it has
// stopped; No lets the comparison run to its end with the window open.
TEST_F(WizardOnServer, ClosingDuringAComparisonOffersToStopItAndClose) {
  PlainSession& session = databases_.Session();
  constexpr int kRows = 100000;
  for (const std::string& db : {databases_.Source(), databases_.Target()})
    session.Exec("INSERT INTO `" + db + "`.items SELECT seq, CONCAT('n', seq) FROM seq_10_to_" +
                 std::to_string(kRows));
  const struct {
    const char* answer;
    bool closed;
    int page;
  } cases[] = {
      {"No", false, TWizardForm::kResultPage},
      {"Yes", true, TWizardForm::kSetEqualPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto form = TWizardForm::Create<TMyWizardForm>();
    form->Options().ConfirmExit = true;  // the exit question must not come after the answer
    form->Options().SetThreadsCount(1);
    form->show();
    EnterConnections(*form, databases_.Source(), databases_.Target());
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    ASSERT_EQ(form->PageIndex(), TWizardForm::kSetEqualPage);
    QTest::mouseClick(form->CorrespondencePage().buAutoFillTables, Qt::LeftButton);

    QString asked;
    AnswerModal(
        [&](QWidget* box) {
          if (auto* label = box->findChild<QLabel*>("ALabel")) asked = label->text();
          ClickButton(box, c.answer);
        },
        60000);
    bool close_tried = false;
    const TComparisonWatch watch(*form, [&](TfmMultiThreadDialog& dialog, qint64) {
      if (!close_tried && dialog.GetPosition(0) > 0) {
        close_tried = true;
        form->close();  // what the window manager's close button does
      }
      return false;
    });
    QApplication::processEvents();
    EXPECT_TRUE(close_tried);
    EXPECT_TRUE(ModalAnswered());
    EXPECT_TRUE(asked.contains("cannot close while this work runs")) << asked.toStdString();
    EXPECT_EQ(form->isVisible(), !c.closed);
    EXPECT_EQ(form->PageIndex(), c.page);
    EXPECT_EQ(form->ProgressDialog(), nullptr);
    form->Options().ConfirmExit = false;
    form->close();
  }
}

// A template that loads does not leave the window blank: while the pages are hidden, the header
// and the page area name the template and the step the replay is at; afterwards the pages are
// back and the note has gone.
TEST_F(WizardOnServer, LoadingATemplateSaysWhichOneAndWhatItDoes) {
  ASSERT_NO_FATAL_FAILURE(WalkToTheOptions());
  const std::string file = settings_.Dir().File("nightly.vkt");
  SaveTemplateFromTheMenu(*form_, file);

  auto again = TWizardForm::Create<TMyWizardForm>();
  again->Options().ConfirmExit = false;
  again->show();
  TFileAnswer chooser(QString::fromStdString(file));
  // What the window shows while the pages are hidden.
  QStringList shown;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (again->pcWizard->isVisible()) return;
    QLabel* note = again->findChild<QLabel*>("laLoadingTemplate");
    const QString text = again->wiHeader->Caption() + " | " +
                         again->wiHeader->Comments().join(' ') + " | " +
                         (note && note->isVisible() ? note->text() : QString("(no note)"));
    if (shown.isEmpty() || shown.back() != text) shown << text;
  });
  watch.start();
  again->miLoad->trigger();
  watch.stop();
  ASSERT_GE(again->PageIndex(), TWizardForm::kScriptPage);
  ASSERT_FALSE(shown.isEmpty());
  for (const QString& text : shown) {
    EXPECT_TRUE(text.startsWith("Loading template nightly.vkt | ")) << text.toStdString();
    EXPECT_FALSE(text.contains("(no note)")) << text.toStdString();
  }
  EXPECT_TRUE(shown.join('\n').contains("Connecting to the source and target databases..."))
      << shown.join('\n').toStdString();
  EXPECT_TRUE(again->pcWizard->isVisible());
  EXPECT_FALSE(again->findChild<QLabel*>("laLoadingTemplate")->isVisible());
  EXPECT_TRUE(again->wiHeader->Caption().startsWith("Step "))
      << again->wiHeader->Caption().toStdString();
  again->close();
}

// A job that reaches the source through the HTTP tunnel script and the target through the SSH
// server is saved as a template with both sides' tunnel keys; loaded in another window through
// Tools > Load template, the frames take those keys and the replay connects through both
// tunnels up to the script.
TEST_F(WizardOnServer, ATemplateWithTunnelKeysLoadsThroughTheToolsMenu) {
  SetSSHEngineLibrary(OwnSSHEngine());
  TrustingKeyFolder keys;
  SSHInitEngine(keys.Path());
  const SshServer& ssh = GetSshServer();
  auto set_tunnels = [&](TWizardForm& form) {
    TTunnelOptions& source = form.ConnectionPage().SrcTunnelFrame->TunnelOptions();
    source.SetTunnelType(ttHTTP);
    source.SetHTTPUrl(GetTunnelUrl());
    TTunnelOptions& target = form.ConnectionPage().TrgTunnelFrame->TunnelOptions();
    target.SetTunnelType(ttSSH);
    target.SetSSHHostName(ssh.host);
    target.SetSSHPort(ssh.port);
    target.SetSSHUserName(ssh.user);
    target.SetSSHUseKeyFile(true);
    target.SetSSHKeyFile(ssh.key);
  };
  set_tunnels(*form_);
  ASSERT_NO_FATAL_FAILURE(WalkToTheOptions());
  const std::string file = settings_.Dir().File("tunnels.vkt");
  SaveTemplateFromTheMenu(*form_, file);
  {
    TMemIniFile ini(file);
    EXPECT_EQ(ini.ReadString("#SourceDB#", "TunnelType", ""), "ttHTTP");
    EXPECT_EQ(ini.ReadString("#SourceDB#", "HTTPUrl", ""), GetTunnelUrl());
    EXPECT_EQ(ini.ReadString("#TargetDB#", "TunnelType", ""), "ttSSH");
    EXPECT_EQ(ini.ReadString("#TargetDB#", "SSHHostName", ""), ssh.host);
    EXPECT_EQ(ini.ReadString("#TargetDB#", "SSHKeyFile", ""), ssh.key);
  }

  auto again = TWizardForm::Create<TMyWizardForm>();
  again->Options().ConfirmExit = false;
  again->show();
  TFileAnswer chooser(QString::fromStdString(file));
  again->miLoad->trigger();
  EXPECT_GE(again->PageIndex(), TWizardForm::kScriptPage);
  const TTunnelOptions& source = again->ConnectionPage().SrcTunnelFrame->TunnelOptions();
  EXPECT_EQ(source.GetTunnelType(), ttHTTP);
  EXPECT_EQ(source.GetHTTPUrl(), GetTunnelUrl());
  const TTunnelOptions& target = again->ConnectionPage().TrgTunnelFrame->TunnelOptions();
  EXPECT_EQ(target.GetTunnelType(), ttSSH);
  EXPECT_EQ(target.GetSSHHostName(), ssh.host);
  EXPECT_EQ(target.GetSSHPort(), ssh.port);
  EXPECT_EQ(target.GetSSHUserName(), ssh.user);
  EXPECT_TRUE(target.GetSSHUseKeyFile());
  EXPECT_EQ(target.GetSSHKeyFile(), ssh.key);
  // Both tabs mark their tunnel.
  EXPECT_EQ(again->ConnectionPage().pcSourceConnect->tabText(1).toStdString(), "Tunneling*");
  EXPECT_EQ(again->ConnectionPage().pcTargetConnect->tabText(1).toStdString(), "Tunneling*");
  again->close();
}

// Presses Next and answers the error box it opens with OK: the box's text ("" when none opened).
QString NextErrorText(TWizardForm& form) {
  QString shown;
  AnswerModal([&shown](QWidget* box) {
    if (auto* label = box->findChild<QLabel*>("ALabel")) shown = label->text();
    ClickButton(box, "OK");
  });
  QTest::mouseClick(form.buNext, Qt::LeftButton);
  EXPECT_TRUE(ModalAnswered());
  return shown;
}

// A side's tunnel as the user sets it on its Tunneling tab: the tab, the HTTP radio button,
// the script's URL and the secret typed over what the boxes held.
void TypeHttpTunnel(QTabWidget& tabs, TTunnelingFrame& frame, const std::string& url,
                    const QString& secret) {
  QTabBar* bar = tabs.tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  ASSERT_EQ(tabs.currentIndex(), 1);
  QRadioButton* http = frame.rbHTTPTunneling;
  QTest::mouseClick(http, Qt::LeftButton, {}, QPoint(6, http->height() / 2));
  ASSERT_TRUE(http->isChecked());
  QLineEdit* const url_box = frame.frmHTTPTunneling->cbURL->lineEdit();
  QLineEdit* const secret_box = frame.frmHTTPTunneling->edHTTPSecret;
  ASSERT_TRUE(secret_box->isEnabled());
  for (QLineEdit* box : {url_box, secret_box}) {
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
  }
  QTest::keyClicks(url_box, QString::fromStdString(url));
  QTest::keyClicks(secret_box, secret);
}

// The tunnel script asks for a secret. Typed on both sides' HTTP page, it takes the job through
// the script up to the synchronization; a target side that sends none, or another one, is
// refused with a message that says so. The saved template keeps the secret scrambled. A
// template written by hand gives it in plain text the way it gives the password (without a
// Version), and the window that loads it has it in the box.
TEST_F(WizardOnServer, TunnelScriptWithASecretIsReachedWithTheSecretTypedOnTheHttpPage) {
  const QString secret = "k3y of the 'owner' \\ #1";
  PrivateTunnelServer web;
  web.SetSecret(secret.toStdString());
  EnterConnections(databases_.Source(), databases_.Target());
  TConnectionPage& page = form_->ConnectionPage();
  ASSERT_NO_FATAL_FAILURE(
      TypeHttpTunnel(*page.pcSourceConnect, *page.SrcTunnelFrame, web.Url(), secret));
  EXPECT_EQ(page.SrcTunnelFrame->frmHTTPTunneling->edHTTPSecret->echoMode(), QLineEdit::Password);

  struct Refused {
    const char* name;
    QString typed;
    const char* advice;
  };
  const Refused refused[] = {
      {"no secret", "", "no tunnel secret was sent, and the script asks for one"},
      {"another secret", secret + "x", "check that the tunnel secret is the script's ORV_SECRET"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(
        TypeHttpTunnel(*page.pcTargetConnect, *page.TrgTunnelFrame, web.Url(), c.typed));
    const QString shown = NextErrorText(*form_);
    EXPECT_TRUE(shown.startsWith("Target database: cannot connect to ")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("The tunnel script at " + QString::fromStdString(web.Url()) +
                               " refused the request: " + c.advice))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("http: not allowed")) << shown.toStdString();
    EXPECT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
  }

  ASSERT_NO_FATAL_FAILURE(
      TypeHttpTunnel(*page.pcTargetConnect, *page.TrgTunnelFrame, web.Url(), secret));
  ASSERT_NO_FATAL_FAILURE(WalkToTheOptions());
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSynchronizePage);
  NextAnsweringMessages(*form_);
  EXPECT_FALSE(form_->SyncLogPage().HadErrors()) << form_->SyncLogPage().LogText().toStdString();
  PlainSession& session = databases_.Session();
  EXPECT_EQ(Rows(session, databases_.Target()), Rows(session, databases_.Source()));

  // The saved template holds the secret scrambled only.
  const std::string file = settings_.Dir().File("secret.vkt");
  SaveTemplateFromTheMenu(*form_, file);
  const std::string saved = ReadFileBytes(file);
  EXPECT_EQ(saved.find("owner"), std::string::npos) << saved;
  {
    TMemIniFile ini(file);
    for (const char* section : {"#SourceDB#", "#TargetDB#"})
      EXPECT_EQ(DecryptString(ini.ReadString(section, "HTTPSecret", ""), kTunnelPasswordScramble),
                secret.toStdString())
          << section;
  }

  // A template written by hand, the secret and the password as typed and no Version, loaded
  // through Tools > Load template: the replay gets past the comparison through the script, and
  // the secret stands in the box.
  const TestServer& server = GetTestServer();
  std::string by_hand;
  for (const auto& [section, database] :
       {std::pair{"#SourceDB#", databases_.Source()}, {"#TargetDB#", databases_.Target()}})
    by_hand += std::string("[") + section + "]\nHost=" + server.host +
               "\nPort=" + std::to_string(server.port) + "\nRemote=1\nDBName=" + database +
               "\nLogin=" + server.user + "\nPassword=" + server.password +
               "\nTunnelType=ttHTTP\nHTTPUrl=" + web.Url() +
               "\nHTTPSecret=" + secret.toStdString() + "\n\n";
  by_hand +=
      "[Table0]\n#SourceTable#=items\n#TargetTable#=items\nSynchronize=1\n"
      "id=id\nid_CompareKey=1\nname=name\n";
  const std::string by_hand_file = settings_.Dir().File("by-hand.vkt");
  WriteFileBytes(by_hand_file, by_hand);
  auto again = TWizardForm::Create<TMyWizardForm>();
  again->Options().ConfirmExit = false;
  again->show();
  TFileAnswer chooser(QString::fromStdString(by_hand_file));
  again->miLoad->trigger();
  EXPECT_GE(again->PageIndex(), TWizardForm::kScriptPage);
  for (TTunnelingFrame* frame :
       {again->ConnectionPage().SrcTunnelFrame, again->ConnectionPage().TrgTunnelFrame}) {
    EXPECT_EQ(frame->TunnelOptions().GetTunnelType(), ttHTTP);
    EXPECT_EQ(frame->frmHTTPTunneling->edHTTPSecret->text(), secret);
  }
  again->close();
}

// Whether the window shows the note that the compared tables are locked.
bool LockNoteShown(QWidget* form) {
  for (QLabel* label : form->findChildren<QLabel*>())
    if (label->isVisible() &&
        label->text() == "Tables are locked for reading until synchronization")
      return true;
  return false;
}

// Whether another session can write into the table at once (it waits at most 1 s).
bool WritesAtOnce(PlainSession& session, const std::string& table, int id) {
  session.Exec("SET SESSION lock_wait_timeout = 1");
  try {
    session.Exec("INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", 'w')");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The statements on the server that run on these databases (not idle sessions).
std::string StatementsOn(PlainSession& session, const std::string& source,
                         const std::string& target) {
  std::string found;
  for (const std::string& row : session.Column(
           "SELECT CONCAT(ID, ': ', COALESCE(STATE, ''), ': ', LEFT(COALESCE(INFO, ''), 60)) "
           "FROM information_schema.PROCESSLIST WHERE COMMAND <> 'Sleep' AND DB IN ('" +
           source + "', '" + target + "')"))
    found += row + "\n";
  return found;
}

// Another session holds the target table with a write lock. Next on the correspondence page
// starts the comparison, which waits for it (in the lock statement of the lock-tables option,
// or in the workers' reads without it); the window's timer keeps firing meanwhile, and Cancel
// stops the run well within a second (5 s allowed), long before the lock goes (30 s). A few
// seconds later nothing of the run is left on the server, directly as through the HTTP tunnel
// (whose script's request is ended there too). The cancel latency is recorded as the test's
// figure.
TEST_F(WizardOnServer, CancelStopsAComparisonWaitingForAnotherSessionsLock) {
  for (const auto& [tunnelled, lock_tables] :
       {std::pair{false, true}, {false, false}, {true, true}, {true, false}}) {
    SCOPED_TRACE(lock_tables ? "lock statement" : "reads");
    SCOPED_TRACE(tunnelled ? "HTTP tunnel" : "direct");
    EnterConnections(databases_.Source(), databases_.Target());
    for (TTunnelingFrame* frame :
         {form_->ConnectionPage().SrcTunnelFrame, form_->ConnectionPage().TrgTunnelFrame}) {
      frame->TunnelOptions().SetTunnelType(tunnelled ? ttHTTP : ttNotUse);
      frame->TunnelOptions().SetHTTPUrl(tunnelled ? GetTunnelUrl() : std::string());
    }
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
    TCorrespondencePage& pairs = form_->CorrespondencePage();
    // The second round finds the pairs of the first kept (the databases are the same).
    if (form_->DataCompare().TableList().Count() == 0)
      QTest::mouseClick(pairs.buAutoFillTables, Qt::LeftButton);
    ASSERT_GT(form_->DataCompare().TableList().Count(), 0);
    pairs.cbLockTables->setChecked(lock_tables);
    WriteLockHolder holder("`" + databases_.Target() + "`.items", std::chrono::seconds(30));

    // Cancel once the window has turned while the dialog was up: ten ticks over at least half a
    // second of it (the dialog may come late on a loaded machine).
    const TComparisonWatch watch(
        *form_, [ticks_up = 0, first_up = qint64(-1)](TfmMultiThreadDialog&, qint64 now) mutable {
          if (first_up < 0) first_up = now;
          return ++ticks_up >= 10 && now - first_up > 500;
        });

    ASSERT_GE(watch.cancelled_at, 0) << "the window never got to Cancel";
    EXPECT_LT(watch.cancel_to_stop, 1000 + 5000);
    EXPECT_LT(watch.longest_gap, 3000);
    EXPECT_GE(watch.ticks, 10);
    EXPECT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
    EXPECT_FALSE(form_->Compared());
    EXPECT_EQ(form_->ProgressDialog(), nullptr);
    QElapsedTimer waited;
    waited.start();
    std::string left = StatementsOn(databases_.Session(), databases_.Source(), databases_.Target());
    while (!left.empty() && waited.elapsed() < 5000) {
      QTest::qWait(50);
      left = StatementsOn(databases_.Session(), databases_.Source(), databases_.Target());
    }
    EXPECT_EQ(left, "") << "statements of the run are left on the server";
    RecordProperty(std::string(tunnelled ? "tunnel_" : "") +
                       (lock_tables ? "cancel_to_stop_ms_lock" : "cancel_to_stop_ms_reads"),
                   static_cast<int>(watch.cancel_to_stop));
    std::printf("cancel to stop (%s): %lld ms, longest event-loop gap %lld ms\n",
                lock_tables ? "lock statement" : "reads",
                static_cast<long long>(watch.cancel_to_stop),
                static_cast<long long>(watch.longest_gap));
    holder.Release();
  }
}

// With a read timeout of 3 s, the lock statement gives up after at most that long: the window
// says which table it could not lock and stays on the correspondence page.
TEST_F(WizardOnServer, LockWaitGivesUpAfterTheReadTimeoutNamingTheTable) {
  form_->Options().Src().Prefs().ReadTimeout = 3;
  form_->Options().Trg().Prefs().ReadTimeout = 3;
  EnterConnections(databases_.Source(), databases_.Target());
  form_->Options().Src().Prefs().ReadTimeout = 3;
  form_->Options().Trg().Prefs().ReadTimeout = 3;
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  ASSERT_EQ(dynamic_cast<TMyDatabase*>(form_->Options().Trg().Database())->Timeouts.read, 3u);
  QTest::mouseClick(form_->CorrespondencePage().buAutoFillTables, Qt::LeftButton);
  ASSERT_TRUE(form_->CorrespondencePage().cbLockTables->isChecked());
  WriteLockHolder holder("`" + databases_.Target() + "`.items", std::chrono::seconds(30));

  QString shown;
  AnswerModal(
      [&shown](QWidget* box) {
        if (auto* label = box->findChild<QLabel*>("ALabel")) shown = label->text();
        ClickButton(box, "OK");
      },
      15000);
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  const qint64 waited = clock.elapsed();
  EXPECT_TRUE(ModalAnswered());
  EXPECT_TRUE(shown.contains("`items`")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QString::fromStdString(databases_.Target()))) << shown.toStdString();
  EXPECT_TRUE(shown.contains("could not be locked for reading")) << shown.toStdString();
  EXPECT_GE(waited, 1500);
  EXPECT_LT(waited, 3000 + 5000);
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  EXPECT_FALSE(form_->Compared());
  holder.Release();
}

// The compared tables stay locked for reading from the results page to the script page, which
// say so; going Back to the correspondence page lets them go, and so does closing the window.
TEST_F(WizardOnServer, TableLocksAreShownAndReleasedOnBackAndClose) {
  PlainSession writer;
  const std::string source_table = "`" + databases_.Source() + "`.items";
  form_->Options().ConfirmRecomparing = false;
  EnterConnections(databases_.Source(), databases_.Target());
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  QTest::mouseClick(form_->CorrespondencePage().buAutoFillTables, Qt::LeftButton);
  EXPECT_FALSE(LockNoteShown(form_.get()));
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
  EXPECT_TRUE(LockNoteShown(form_.get()));
  EXPECT_FALSE(WritesAtOnce(writer, source_table, 100));

  form_->SyncOptionsPage().cbLoadScript->setChecked(true);
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kPrepareSyncPage);
  EXPECT_TRUE(LockNoteShown(form_.get()));
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kScriptPage);
  EXPECT_TRUE(LockNoteShown(form_.get()));
  EXPECT_FALSE(WritesAtOnce(writer, source_table, 101));

  for (int page = TWizardForm::kScriptPage; page > TWizardForm::kSetEqualPage; --page)
    QTest::mouseClick(form_->buBack, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  EXPECT_FALSE(LockNoteShown(form_.get()));
  EXPECT_TRUE(WritesAtOnce(writer, source_table, 102));

  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
  EXPECT_TRUE(LockNoteShown(form_.get()));
  EXPECT_FALSE(WritesAtOnce(writer, source_table, 103));
  EXPECT_TRUE(form_->close());
  EXPECT_TRUE(WritesAtOnce(writer, source_table, 104));
}

TEST_F(WizardOnServer, FailedConnectNamesTheSideAndStaysOnThePage) {
  EnterConnections(databases_.Source(), databases_.Target());
  form_->Options().Trg().Prefs().Password = "not the password";
  form_->ConnectionPage().TrgConnectFrame->LoadFromPrefs();
  const QString shown = NextErrorText(*form_);
  EXPECT_TRUE(shown.startsWith("Target database: cannot connect to ")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("Access denied")) << shown.toStdString();
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
  EXPECT_TRUE(form_->buNext->isEnabled());
  EXPECT_TRUE(form_->buBack->isEnabled());
  EXPECT_FALSE(form_->Busy());
}

TEST_F(WizardOnServer, SameServerModeTakesAllButTheDatabaseNameFromTheSource) {
  EnterConnections(databases_.Source(), "");
  TConnectionPage& page = form_->ConnectionPage();
  TConnectionPrefs& target = form_->Options().Trg().Prefs();
  target.Login = "someone_else";
  target.Port = "1";
  page.TrgConnectFrame->LoadFromPrefs();
  page.cbBothConnect->click();
  // Only the database name stays editable on the target side.
  EXPECT_FALSE(page.TrgConnectFrame->edLogin->isEnabled());
  EXPECT_FALSE(page.TrgConnectFrame->cbConnectionHost->isEnabled());
  EXPECT_TRUE(page.TrgConnectFrame->beDatabase->isEnabled());
  EXPECT_FALSE(page.tsTrgTunnel->findChildren<QAbstractButton*>().front()->isEnabled());
  // Without a target database name Next stays disabled.
  EXPECT_FALSE(form_->buNext->isEnabled());
  page.TrgConnectFrame->beDatabase->setText(QString::fromStdString(databases_.Target()));
  EXPECT_TRUE(form_->buNext->isEnabled());

  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  EXPECT_EQ(target.Login, GetTestServer().user);
  EXPECT_EQ(target.Port, std::to_string(GetTestServer().port));
  EXPECT_EQ(target.DBName, databases_.Target());
  EXPECT_EQ(form_->Options().Trg().Database()->Name(), databases_.Target());
  EXPECT_TRUE(form_->Options().Trg().Database()->Connected());
}

// Next and Back pass over the script page exactly when the script is not to be shown (the box
// the user ticks on the options page), and the script reaches the editor only when it is.
TEST_F(WizardOnServer, NextAndBackPassOverTheScriptPageExactlyWhenItIsNotShown) {
  ASSERT_NO_FATAL_FAILURE(WalkToTheOptions());

  // The pages Next goes to from the options, one click each; Back comes the same way.
  const struct {
    bool view_script;
    std::vector<int> forward;
  } cases[] = {
      {false, {TWizardForm::kSynchronizePage}},
      {true, {TWizardForm::kScriptPage, TWizardForm::kSynchronizePage}},
  };
  QCheckBox* view_script = form_->SyncOptionsPage().cbLoadScript;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view_script ? "script shown" : "script not shown");
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kPrepareSyncPage);
    if (view_script->isChecked() != c.view_script) ClickCheckBox(view_script);
    ASSERT_EQ(view_script->isChecked(), c.view_script);
    for (const int page : c.forward) {
      QTest::mouseClick(form_->buNext, Qt::LeftButton);
      EXPECT_EQ(form_->PageIndex(), page);
    }
    EXPECT_EQ(form_->ScriptPage().meScript->text().contains("UPDATE"), c.view_script);
    std::vector<int> back(c.forward.rbegin() + 1, c.forward.rend());
    back.push_back(TWizardForm::kPrepareSyncPage);
    for (const int page : back) {
      QTest::mouseClick(form_->buBack, Qt::LeftButton);
      EXPECT_EQ(form_->PageIndex(), page);
    }
  }
}

// While the comparison waits for another session's lock, the pages and the buttons take no
// input: Back, Next and Enter leave the window where it is. Once the run is cancelled, the window
// is usable again and Back goes back.
TEST_F(WizardOnServer, ClicksDuringAComparisonAreRefusedUntilItEnds) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndPair());
  WriteLockHolder holder("`" + databases_.Target() + "`.items", std::chrono::seconds(30));

  struct Seen {
    bool tried = false;
    bool busy = false;
    bool pages_enabled = true;
    bool buttons_enabled = true;
    int page = -1;
  } seen;
  const TComparisonWatch watch(*form_, [&](TfmMultiThreadDialog&, qint64 since_next) {
    if (since_next < 300) return false;
    seen.tried = true;
    seen.busy = form_->Busy();
    seen.pages_enabled = form_->pcWizard->isEnabled();
    seen.buttons_enabled = form_->paButtons->isEnabled();
    QTest::mouseClick(form_->buBack, Qt::LeftButton);
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    QTest::keyClick(form_.get(), Qt::Key_Return);
    seen.page = form_->PageIndex();
    return true;
  });
  holder.Release();

  ASSERT_TRUE(seen.tried) << "the comparison never waited";
  EXPECT_TRUE(seen.busy);
  EXPECT_FALSE(seen.pages_enabled);
  EXPECT_FALSE(seen.buttons_enabled);
  EXPECT_EQ(seen.page, TWizardForm::kSetEqualPage);
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  EXPECT_FALSE(form_->Busy());
  EXPECT_TRUE(form_->pcWizard->isEnabled());
  EXPECT_TRUE(form_->paButtons->isEnabled());
  QTest::mouseClick(form_->buBack, Qt::LeftButton);
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
}

}  // namespace
}  // namespace dv::test
