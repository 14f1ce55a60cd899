// The synchronization options, script and log pages of the wizard on two databases of their
// own on the test server, compared by the engine the class factory makes: the option controls
// reach the engine's synchronization options, the created script is shown, edited, saved and
// run until the target holds the source's rows, and the log counts what ran and what failed.
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QVBoxLayout>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compare/options/compare_factory.h"
#include "compare/engine/data_compare.h"
#include "dataaccess/sql/mysql_literals.h"
#include "gui/dialogs/file_choosers.h"
#include "gui/wizard/busy_scope.h"
#include "gui/wizard/script_page.h"
#include "gui/wizard/sync_log_page.h"
#include "gui/wizard/sync_options_page.h"
#include "gui/wizard/wizard_host.h"
#include "gui/preferences/wizard_options.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"
#include "tests/compare/compare_fixture.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/file_answer.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/file_checks.h"

namespace dv::test {
namespace {

// Two databases with the tables "items" and "notes": rows equal, different, only in the
// source and only in the target; the engine of the class factory compares every same-named
// pair.
class PageDatabases : public DatabasePair {
 public:
  PageDatabases() : DatabasePair("pages") {
    for (const bool source : {true, false}) {
      Exec(source, "CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(40), qty INT)");
      Exec(source, "CREATE TABLE notes (id INT PRIMARY KEY, body VARCHAR(100))");
    }
    Fill();
  }
  // The rows of both sides as they were made.
  void Fill() {
    for (const bool source : {true, false})
      for (const char* table : {"items", "notes"})
        Exec(source, std::string("DELETE FROM ") + table);
    Exec(true,
         "INSERT INTO items VALUES (1, 'bolt', 10), (2, 'nut', 20), (3, 'gear', 30), "
         "(4, 'shaft', 40)");
    Exec(false, "INSERT INTO items VALUES (1, 'bolt', 10), (2, 'nut', 21), (5, 'cog', 50)");
    Exec(true, "INSERT INTO notes VALUES (1, 'it''s fine'), (2, 'second')");
    Exec(false, "INSERT INTO notes VALUES (1, 'its fine'), (3, 'old')");
  }
  ~PageDatabases() { engine.reset(); }

  void Exec(bool source, const std::string& statement) {
    session_.Exec("USE " + QuoteMySqlName(source ? source_name_ : target_name_));
    session_.Exec(statement);
  }
  std::string Qualified(bool source, const std::string& table) const {
    return QuoteMySqlName(source ? source_name_ : target_name_) + "." + QuoteMySqlName(table);
  }
  std::vector<std::string> Rows(bool source, const std::string& table) {
    const std::string columns = table == "items" ? "id, name, qty" : "id, body";
    return session_.Column("SELECT CONCAT_WS('|', " + columns + ") FROM " +
                           Qualified(source, table) + " ORDER BY id");
  }

  // Connects, makes the engine, pairs the tables and compares them.
  TDataCompare& Compare() {
    Configure(source_, source_name_);
    Configure(target_, target_name_);
    if (!source_.Connect() || !target_.Connect()) throw Exception("cannot connect");
    engine = ClassFactory().DataCompareClass()(nullptr, &source_, &target_);
    source_.MyTables().RefreshFull();
    target_.MyTables().RefreshFull();
    if (!engine->AutoFillTables()) throw Exception("no table was paired");
    engine->Compare();
    return *engine;
  }

  TMyDatabase& Source() { return source_; }
  TMyDatabase& Target() { return target_; }

  std::unique_ptr<TDataCompare> engine;
};

// The wizard window as far as the three pages need it: their controls hold the options, no
// progress dialog.
class PagesHost : public IWizardHost, public IWizardOptionControls {
 public:
  explicit PagesHost(PageDatabases& databases) : databases_(databases) {
    auto* layout = new QVBoxLayout(&window);
    options_page = new TSyncOptionsPage(*this, &window);
    script_page = new TScriptPage(*this, &window);
    log_page = new TSyncLogPage(*this, &window);
    for (QWidget* page : std::initializer_list<QWidget*>{options_page, script_page, log_page})
      layout->addWidget(page);
    options_ = TdvOptions::Create<TWizardOptions>(*this);
    options_->ViewCompleteMessage = false;
    QObject::connect(options_page, &TSyncOptionsPage::ScriptOutdated, log_page,
                     &TSyncLogPage::ClearLog);
    options_page->AttachEngineEvents();
    log_page->AttachEngineEvents();
  }

  // ---- IWizardHost ----
  TWizardOptions& Options() override { return *options_; }
  TDataCompare& DataCompare() override { return *databases_.engine; }
  TMyDatabase& SourceDatabase() override { return databases_.Source(); }
  TMyDatabase& TargetDatabase() override { return databases_.Target(); }
  TfmMultiThreadDialog* ShowProgress(int) override {
    ++progress_shown;
    return nullptr;
  }
  void HideProgress() override { ++progress_hidden; }
  TfmMultiThreadDialog* ProgressDialog() override { return nullptr; }
  TBusyGuard& BusyGuard() override { return busy_; }
  void UpdateButtons() override {}
  bool Compared() const override { return true; }
  void SetCompared(bool) override {}
  bool ScriptChanged() const override { return script_changed; }
  void SetScriptChanged(bool value) override { script_changed = value; }
  void SetCorrespondenceNotFound() override {}
  bool LoadingTemplate() const override { return false; }
  bool ClosingAfterWork() const override { return false; }

  // ---- IWizardOptionControls: the controls of the three pages; the others are not here ----
  QAbstractButton* Button(TOptionCheck control) const {
    using C = TOptionCheck;
    switch (control) {
      case C::AbortExecuteOnError: return log_page->cbAbortOnError;
      case C::DetailErrors: return log_page->cbDetailErrors;
      case C::CreateComputed: return options_page->cbCreateComputed;
      case C::DeleteAddRecs: return options_page->cbDelAddRecs;
      case C::DisableTriggers: return options_page->cbDisableTriggers;
      case C::DropIndexes: return options_page->cbDropIndexes;
      case C::InsertMissRecs: return options_page->cbInsMissRecs;
      case C::LoadToScriptEditor: return options_page->cbLoadScript;
      case C::SyncToNewTable: return options_page->cbSyncInNewTable;
      case C::SyncTargetToSource: return options_page->cbSyncTS;
      case C::SyncSourceToTarget: return options_page->cbSyncST;
      case C::UpdateDiffRecs: return options_page->cbDifferent;
      case C::UseOnlyCompareKey: return options_page->cbUseOnlyCompareKey;
      default: return nullptr;
    }
  }
  bool IsChecked(TOptionCheck control) const override {
    QAbstractButton* button = Button(control);
    return button && button->isChecked();
  }
  void SetChecked(TOptionCheck control, bool value) override {
    if (QAbstractButton* button = Button(control)) button->setChecked(value);
  }
  QVariant SpinValue(TOptionSpin control) const override {
    if (control != TOptionSpin::CommitAlter) return {};
    return options_page->seCommitAfter->value();
  }
  void SetSpinValue(TOptionSpin control, std::int32_t value) override {
    if (control == TOptionSpin::CommitAlter) options_page->seCommitAfter->setValue(value);
  }
  std::string Text(TOptionText) const override {
    return options_page->edTablePostFix->text().toStdString();
  }
  void SetText(TOptionText, const std::string& value) override {
    options_page->edTablePostFix->setText(QString::fromStdString(value));
  }
  void NewTableOptionChanged() override { options_page->UpdateNewTableOptions(); }
  void SyncDirectionChanged() override { options_page->UpdateDirectionOptions(); }

  QWidget window;
  TSyncOptionsPage* options_page = nullptr;
  TScriptPage* script_page = nullptr;
  TSyncLogPage* log_page = nullptr;
  bool script_changed = true;
  int progress_shown = 0;
  int progress_hidden = 0;

 private:
  PageDatabases& databases_;
  std::unique_ptr<TWizardOptions> options_;
  TBusyGuard busy_;
};

std::string FileBytes(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string Utf16LeWithBom(const QString& text) {
  std::string bytes("\xFF\xFE", 2);
  for (const QChar c : text) {
    bytes.push_back(static_cast<char>(c.unicode() & 0xFF));
    bytes.push_back(static_cast<char>(c.unicode() >> 8));
  }
  return bytes;
}

class SyncPages : public testing::Test {
 protected:
  SyncPages() {
    databases_.Compare();
    host_ = std::make_unique<PagesHost>(databases_);
  }
  ~SyncPages() override { host_.reset(); }

  TDataCompare& Engine() { return *databases_.engine; }
  // Creates the script and shows it in the editor.
  void CreateAndLoad() {
    host_->options_page->cbLoadScript->setChecked(true);
    host_->options_page->CreateSyncScript();
    host_->script_page->LoadScript();
  }
  void ExpectTargetEqualsSource() {
    for (const char* table : {"items", "notes"})
      EXPECT_EQ(databases_.Rows(false, table), databases_.Rows(true, table)) << table;
  }

  PrivateSettings settings_;
  PageDatabases databases_;
  std::unique_ptr<PagesHost> host_;
};

TEST_F(SyncPages, OptionControlsReachTheEnginesSyncOptions) {
  TSyncOptionsPage& page = *host_->options_page;
  page.cbSyncTS->setChecked(true);
  page.cbSyncInNewTable->setChecked(true);
  page.edTablePostFix->setText("_copy");
  page.cbDelAddRecs->setChecked(false);
  page.cbDifferent->setChecked(false);
  page.seCommitAfter->setValue(7);
  page.cbDropIndexes->setChecked(false);
  host_->log_page->cbAbortOnError->setChecked(false);
  page.CreateSyncScript();
  const TSyncOptions& sync = Engine().SyncOptions();
  EXPECT_TRUE(sync.TargetToSource);
  EXPECT_TRUE(sync.ToNewTable);
  EXPECT_EQ(sync.TablePostfix, "_copy");
  EXPECT_EQ(sync.STypes, CmpTypeBit(cmptMissing));
  EXPECT_EQ(sync.CommitAfter, 7);
  EXPECT_FALSE(sync.DropIndexes);
  EXPECT_FALSE(sync.AbortOnError);
  EXPECT_TRUE(sync.CreateScript());
  EXPECT_NE(Engine().Script(), nullptr);
  EXPECT_FALSE(host_->script_changed);
  EXPECT_EQ(host_->progress_shown, 1);
  EXPECT_EQ(host_->progress_hidden, 1);

  // The other way round: every kind, only the compare key, indexes dropped.
  page.cbSyncST->setChecked(true);
  page.cbSyncInNewTable->setChecked(false);
  page.cbDelAddRecs->setChecked(true);
  page.cbInsMissRecs->setChecked(true);
  page.cbDifferent->setChecked(true);
  page.cbUseOnlyCompareKey->setChecked(true);
  page.cbDropIndexes->setChecked(true);
  host_->log_page->cbAbortOnError->setChecked(true);
  page.CreateSyncScript();
  EXPECT_FALSE(sync.TargetToSource);
  EXPECT_FALSE(sync.ToNewTable);
  EXPECT_EQ(sync.STypes,
            CmpTypeBit(cmptMissing) | CmpTypeBit(cmptAdditional) | CmpTypeBit(cmptDifferent));
  EXPECT_TRUE(sync.UseOnlyCompareKey);
  EXPECT_TRUE(sync.DropIndexes);
  EXPECT_TRUE(sync.AbortOnError);
}

TEST_F(SyncPages, DirectionRelabelsTheKindBoxesAndNewTableSwitchesOptions) {
  TSyncOptionsPage& page = *host_->options_page;
  EXPECT_EQ(page.cbDelAddRecs->text(), "&Insert additional records");
  EXPECT_EQ(page.cbInsMissRecs->text(), "&Delete missing records");
  page.cbSyncTS->setChecked(true);
  EXPECT_EQ(page.cbDelAddRecs->text(), "&Delete additional records");
  EXPECT_EQ(page.cbInsMissRecs->text(), "&Insert missing records");
  // Written by the options (a template): the window relabels through its notification.
  host_->Options().SetTargetToSource(false);
  EXPECT_EQ(page.cbDelAddRecs->text(), "&Insert additional records");

  EXPECT_FALSE(page.edTablePostFix->isEnabled());
  EXPECT_TRUE(page.cbUseOnlyCompareKey->isEnabled());
  page.cbSyncInNewTable->setChecked(true);
  EXPECT_TRUE(page.edTablePostFix->isEnabled());
  EXPECT_TRUE(page.cbCreateComputed->isEnabled());
  EXPECT_FALSE(page.cbUseOnlyCompareKey->isEnabled());
  EXPECT_FALSE(page.cbDisableTriggers->isEnabled());
  EXPECT_FALSE(page.cbDropIndexes->isEnabled());

  page.UpdateDirectionCaptions("shop on db1:3306", "shop on db2");
  EXPECT_EQ(page.cbSyncST->text(),
            "Synchronize from source to &target (shop on db1:3306 -> shop on db2)");
  EXPECT_EQ(page.cbSyncTS->text(),
            "Synchronize from target to s&ource table (shop on db2 -> shop on db1:3306)");
}

TEST_F(SyncPages, ChangedOptionOutdatesTheScriptAndClearsTheLog) {
  TSyncOptionsPage& page = *host_->options_page;
  page.CreateSyncScript();
  ASSERT_FALSE(host_->script_changed);
  host_->log_page->AddToLog("last run");
  QSignalSpy outdated(&page, &TSyncOptionsPage::ScriptOutdated);
  page.seCommitAfter->setValue(50);
  EXPECT_EQ(outdated.count(), 1);
  EXPECT_TRUE(host_->script_changed);
  EXPECT_TRUE(host_->log_page->LogText().isEmpty());
}

TEST_F(SyncPages, FailedCreationLeavesTheScriptOutdated) {
  TSyncOptionsPage& page = *host_->options_page;
  page.seCommitAfter->setValue(0);
  host_->script_changed = true;
  EXPECT_THROW(page.CreateSyncScript(), EDataCompare);
  EXPECT_TRUE(host_->script_changed);
  EXPECT_EQ(host_->progress_hidden, host_->progress_shown);
}

TEST_F(SyncPages, EditedScriptIsSavedAsUtf16AndRunsUntilTheTargetEqualsTheSource) {
  CreateAndLoad();
  TScriptPage& page = *host_->script_page;
  const std::string created = FileBytes(Engine().Script()->FileName());
  const std::int64_t created_count = Engine().ScriptStatementCount();
  EXPECT_EQ(Utf16LeWithBom(page.meScript->text()), created);
  EXPECT_FALSE(page.bbSave->isEnabled());

  // A row the source got after the comparison: only the edit brings it over.
  databases_.Exec(true, "INSERT INTO notes VALUES (9, 'added later: ä€')");
  page.meScript->append("\r\nINSERT INTO " +
                        QString::fromStdString(databases_.Qualified(false, "notes")) +
                        " VALUES (9, 'added later: ä€');\r\nCOMMIT;");
  EXPECT_TRUE(page.bbSave->isEnabled());

  // Save as before saving: the script as the engine holds it, in a new file with the mode the
  // umask allows, as any program's.
  const std::string copy = settings_.Dir().File("copy.sql");
  {
    const ScopedUmask umask(027);
    TFileAnswer chooser(QString::fromStdString(copy));
    page.bbSaveAs->trigger();
    EXPECT_EQ(chooser.last_request.default_ext, "sql");
  }
  EXPECT_EQ(FileBytes(copy), created);
  struct stat facts {};
  ASSERT_EQ(::stat(copy.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0640u);

  page.bbSave->trigger();
  EXPECT_FALSE(page.bbSave->isEnabled());
  const std::string saved = FileBytes(Engine().Script()->FileName());
  EXPECT_EQ(saved, Utf16LeWithBom(page.meScript->text()));
  EXPECT_EQ(saved.substr(0, 2), std::string("\xFF\xFE", 2));

  TSyncLogPage& log = *host_->log_page;
  log.Synchronize();
  ExpectTargetEqualsSource();
  // Every statement that ran is counted as the console program counts it: the created ones and
  // the INSERT added, not the COMMITs, which keep the statements before them; the script's size
  // counts the same.
  const std::int64_t ran = created_count + 1;
  EXPECT_EQ(Engine().ScriptStatementCount(), ran);
  EXPECT_EQ(log.ExecutedCount(), ran);
  EXPECT_EQ(log.FailedCount(), 0);
  EXPECT_EQ(log.LogText(), QString("Executing script...\nSynchronization complete\n%1 of %1 "
                                   "statements executed successfully\n\n")
                               .arg(ran));
}

TEST_F(SyncPages, LeavingWithUnsavedEditsAsksAndNoRestoresTheScript) {
  CreateAndLoad();
  TScriptPage& page = *host_->script_page;
  const QString created = page.meScript->text();
  page.meScript->append("\r\n# an edit");
  AnswerModal([](QWidget* dialog) { ClickButton(dialog, "No"); });
  page.LeaveScriptPage();
  EXPECT_TRUE(ModalAnswered());
  EXPECT_EQ(page.meScript->text(), created);
  EXPECT_FALSE(page.bbSave->isEnabled());

  page.meScript->append("\r\n# kept");
  AnswerModal([](QWidget* dialog) { ClickButton(dialog, "Yes"); });
  page.LeaveScriptPage();
  EXPECT_TRUE(ModalAnswered());
  EXPECT_EQ(FileBytes(Engine().Script()->FileName()), Utf16LeWithBom(created + "\r\n# kept"));
}

// A statement that fails: its entry, "with errors" and the counts, with and without abort on
// error.
TEST_F(SyncPages, FailingStatementIsLoggedAndCounted) {
  struct Case {
    bool abort_on_error;
    bool detail_errors;
  };
  for (const Case c : {Case{false, true}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(testing::Message()
                 << "abort " << c.abort_on_error << ", details " << c.detail_errors);
    databases_.Fill();
    Engine().Compare();
    CreateAndLoad();
    TScriptPage& page = *host_->script_page;
    const QString bad = "INSERT INTO " +
                        QString::fromStdString(databases_.Qualified(false, "no_such_table")) +
                        " VALUES (1)";
    // The failing statement first: with abort on error nothing else runs.
    page.meScript->setText(bad + ";\r\n" + page.meScript->text());
    page.SaveScriptEdits();
    TSyncLogPage& log = *host_->log_page;
    log.cbAbortOnError->setChecked(c.abort_on_error);
    log.cbDetailErrors->setChecked(c.detail_errors);
    // The run ends with an error box, although the complete message is off.
    QString box;
    AnswerModal([&box](QWidget* dialog) {
      if (auto* label = dialog->findChild<QLabel*>("ALabel")) box = label->text();
      ClickButton(dialog, "OK");
    });
    log.Synchronize();
    EXPECT_TRUE(ModalAnswered());
    const QString text = log.LogText();
    EXPECT_EQ(log.FailedCount(), 1);
    // With abort on error the run stopped at the failure: it failed; else it went on to the end.
    EXPECT_TRUE(text.contains(c.abort_on_error ? "\nSynchronization failed\n"
                                               : "\nSynchronization complete with errors\n"))
        << text.toStdString();
    // The script's size counts the failing statement added by hand.
    const std::int64_t ran =
        c.abort_on_error
            ? 0
            : Engine().ScriptStatementCount() - 1;
    EXPECT_EQ(log.ExecutedCount(), ran);
    EXPECT_TRUE(
        text.contains(QString("%1 of %2 statements executed successfully\n\n1 errors occurred\n")
                          .arg(ran)
                          .arg(ran + 1)))
        << text.toStdString();
    // The box says it in the log's words.
    EXPECT_TRUE(box.startsWith(c.abort_on_error ? "Synchronization failed!\n"
                                                : "Synchronization complete with errors!\n"))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QString("%1 of %2 statements executed successfully\n1 errors occurred")
                                 .arg(ran)
                                 .arg(ran + 1)))
        << box.toStdString();
    EXPECT_EQ(text.contains("ERROR:"), c.detail_errors) << text.toStdString();
    EXPECT_EQ(text.contains("Statement: \n" + bad), c.detail_errors) << text.toStdString();
    if (c.abort_on_error) {
      EXPECT_TRUE(text.contains(TDataCompare::RolledBackNote())) << text.toStdString();
    } else {
      ExpectTargetEqualsSource();
    }
  }
}

// A server whose sql_mode is not strict stores a value too long for its column cut to fit, with
// a warning: the log names the statement with the server's warning and ends on the count.
TEST_F(SyncPages, ValueTheServerChangedOnTheWayInIsLoggedAndCounted) {
  // The target's names take four characters: the new row "shaft" does not fit.
  databases_.Exec(false, "ALTER TABLE items MODIFY name VARCHAR(4)");
  databases_.Target().ExecSQL("SET SESSION sql_mode = ''");
  CreateAndLoad();
  TSyncLogPage& log = *host_->log_page;
  log.Synchronize();
  const QString text = log.LogText();
  const QString report =
      "\nThe server changed values of a statement on the way in: table `items`, statement: "
      "INSERT INTO `items` (`id`, `name`, `qty`) VALUES (4, 'shaft', 40)\n"
      "  Warning 1265: Data truncated for column 'name' at row 1\n";
  EXPECT_EQ(text.count(report), 1) << text.toStdString();
  EXPECT_EQ(text.count("The server changed values"), 1) << text.toStdString();
  EXPECT_TRUE(text.contains("\nSynchronization complete; 1 statement was changed by the server on "
                            "the way in (warnings above)\n"))
      << text.toStdString();
  EXPECT_EQ(log.FailedCount(), 0);
  EXPECT_EQ(databases_.Rows(false, "items"),
            (std::vector<std::string>{"1|bolt|10", "2|nut|20", "3|gear|30", "4|shaf|40"}));
}

// A failure outside any statement (no script at all) still makes the run one with errors.
TEST_F(SyncPages, FailureOfTheRunItselfIsReported) {
  Engine().DropScript();
  TSyncLogPage& log = *host_->log_page;
  QString box;
  AnswerModal([&box](QWidget* dialog) {
    if (auto* label = dialog->findChild<QLabel*>("ALabel")) box = label->text();
    ClickButton(dialog, "OK");
  });
  log.Synchronize();
  EXPECT_TRUE(ModalAnswered());
  EXPECT_TRUE(box.startsWith("Synchronization failed!")) << box.toStdString();
  const QString text = log.LogText();
  EXPECT_TRUE(log.HadErrors());
  EXPECT_TRUE(text.contains("ERROR: Cannot assigned script")) << text.toStdString();
  EXPECT_TRUE(text.contains("Synchronization failed\n0 of 0 statements")) << text.toStdString();
  EXPECT_EQ(host_->progress_hidden, host_->progress_shown);
}

TEST_F(SyncPages, CompleteMessageCanBeSwitchedOff) {
  CreateAndLoad();
  host_->Options().ViewCompleteMessage = true;
  AnswerModal([](QWidget* dialog) {
    if (auto* box = dialog->findChild<QCheckBox*>()) box->setChecked(true);
    ClickButton(dialog, "OK");
  });
  host_->log_page->Synchronize();
  EXPECT_TRUE(ModalAnswered());
  EXPECT_FALSE(host_->Options().ViewCompleteMessage);
  ExpectTargetEqualsSource();
}

}  // namespace
}  // namespace dv::test
