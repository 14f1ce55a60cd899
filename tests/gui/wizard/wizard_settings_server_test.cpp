// The wizard window used over more than one step and more than one start, against the private
// test server: what it remembers of the connections between starts (and of passwords only what
// the user allowed), the texts set in code after a language change, and the table and field
// pairs kept across Back and Next while neither side's database changes.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "compare/engine/compare_field.h"
#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "gui/connection/connection_frames.h"
#include "gui/dialogs/file_edit_boxes.h"
#include "gui/localization/language_list.h"
#include "gui/localization/localization_page.h"
#include "gui/preferences/preferences_dialog.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/results_page.h"
#include "gui/wizard/save_template_dialog.h"
#include "tests/gui/support/template_saving.h"
#include "gui/wizard/sync_options_page.h"
#include "gui/wizard/welcome_frame.h"
#include "gui/wizard/wizard_form.h"
#include "gui/wizard/wizard_info_panel.h"
#include "platform/reg_store.h"
#include "tests/compare/test_job_options.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/preferences_answer.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/test_server.h"

namespace dv::test {
namespace {

// Databases of the test's own: the source and the target with tables of other names, and a
// third one that can take the target's place.
class WizardSettingsOwnDatabases {
 public:
  // The source and target tables share no name, so the window pairs nothing by itself and a pair
  // exists only once a test chooses it. The databases are made with the fixture, before a window
  // opens.
  WizardSettingsOwnDatabases()
      : source_(UniqueName("set_s")), target_(UniqueName("set_t")), other_(UniqueName("set_o")) {
    for (const std::string& db : {source_, target_, other_})
      session_.Exec("CREATE DATABASE `" + db + "`");
    session_.Exec("CREATE TABLE `" + source_ +
                  "`.items (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL, note VARCHAR(20))");
    // Together with the target's rows this gives one result of each kind, compared by id: 1 is
    // identical, 2 differs in name ('b' against 'x'), 3 stands only in the source and 4 only in
    // the target. The tests count on it: four results, one identical, one different.
    session_.Exec("INSERT INTO `" + source_ + "`.items VALUES (1,'a','n'),(2,'b','n'),(3,'c','n')");
    session_.Exec("CREATE TABLE `" + target_ +
                  "`.goods (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL, label VARCHAR(20))");
    session_.Exec("INSERT INTO `" + target_ + "`.goods VALUES (1,'a','n'),(2,'x','n'),(4,'d','n')");
    // This goods has the target table's name but no name column. Paired with items, only id finds
    // a field of the same name, so a pair carried over from the target database would show by its
    // extra fields.
    session_.Exec("CREATE TABLE `" + other_ + "`.goods (id INT PRIMARY KEY, label VARCHAR(20))");
  }
  ~WizardSettingsOwnDatabases() {
    for (const std::string& db : {source_, target_, other_})
      session_.Exec("DROP DATABASE IF EXISTS `" + db + "`");
  }
  const std::string& Source() const { return source_; }
  const std::string& Target() const { return target_; }
  const std::string& Other() const { return other_; }

 private:
  PlainSession session_;
  std::string source_;
  std::string target_;
  std::string other_;
};

// Replaces what an edit holds by typed text, as the user does.
void TypeInto(QLineEdit* edit, const std::string& text) {
  // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on with
  // its next statement.
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  // Ctrl+A and Delete empty the edit first, since a window started again comes with its fields
  // filled and typed keys would be added to the old text. An empty text then leaves the edit
  // empty.
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, QString::fromStdString(text));
}

// Clicks a check box on its box.
void ClickBox(QWidget* parent, const char* name) {
  auto* box = parent->findChild<QCheckBox*>(QString::fromLatin1(name));
  ASSERT_NE(box, nullptr) << name;
  // The point lies near the left edge, at half height, because the middle of a wide check box can
  // fall to the right of its text, where a click does not toggle it.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// A test may go through Start and Close several times. The settings store and the databases live
// as long as the test, while window and language source are made anew at each Start, so whatever
// the second window knows it has read from the store.
class WizardSettings : public ::testing::Test {
 protected:
  // The source is set here and not only in Start, because a test may need one before its first
  // window: the language test writes its list of languages with it.
  WizardSettings() { SetLangSource(&source_.emplace()); }
  // A test that ends early leaves its window open. The exit question is switched off first, as
  // nobody would answer it here, and the window is gone before the language source is taken away.
  ~WizardSettings() override {
    if (form_) {
      form_->Options().ConfirmExit = false;
      form_->close();
    }
    form_.reset();
    SetLangSource(nullptr);
  }

  // The window as the program makes it at a start (a language source of the run's own).
  void Start() {
    // The order matters: emplace() destroys the old source, so the window that may use it goes
    // first, and the global pointer is cleared so that it does not point to a destroyed object
    // meanwhile.
    form_.reset();
    SetLangSource(nullptr);
    SetLangSource(&source_.emplace());
    form_ = TWizardForm::Create<TMyWizardForm>();
    form_->show();
  }
  // The window closed as the user closes it (the exit question answered Yes when asked).
  void Close() {
    // The answer has to be arranged before close(), which does not return while its question is
    // open.
    if (form_->Options().ConfirmExit) AnswerModal([](QWidget* box) { ClickButton(box, "Yes"); });
    // close() returns false when the window refuses to go; the window then stays and the fixture's
    // destructor closes it.
    ASSERT_TRUE(form_->close());
    form_.reset();
  }

  void Preferences(const std::function<void(TfmPreferences&)>& answer) {
    ChangePreferences(*form_, answer);
  }

  // One side typed into its frame: a remote server, its login and password, the database.
  void TypeSide(TMyConnectionFrame* frame, const std::string& database) {
    const TestServer& server = GetTestServer();
    // As in ClickBox, the point lies on the button's circle. The check below stops the typing if
    // the click missed.
    QTest::mouseClick(frame->rbRemote, Qt::LeftButton, {},
                      QPoint(6, frame->rbRemote->height() / 2));
    ASSERT_TRUE(frame->rbRemote->isChecked());
    TypeInto(frame->cbConnectionHost->lineEdit(), server.host);
    TypeInto(frame->cbConnectionPort->lineEdit(), std::to_string(server.port));
    TypeInto(frame->edLogin, server.user);
    TypeInto(frame->edPassword, server.password);
    TypeInto(frame->beDatabase, database);
  }

  // Welcome page, Next, both sides typed in, Next: the correspondence page.
  void Connect(const std::string& source_db, const std::string& target_db) {
    // Expects the window on its welcome page, as Start leaves it; from another page the first Next
    // would lead elsewhere and the check below fails.
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
    TypeSide(form_->ConnectionPage().SrcConnectFrame, source_db);
    TypeSide(form_->ConnectionPage().TrgConnectFrame, target_db);
    // A click on a disabled button does nothing, so this check tells input that was not accepted
    // from a connection that failed.
    ASSERT_TRUE(form_->buNext->isEnabled());
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  }

  // The source table's node focused and a target table chosen for it in its combo column.
  void ChooseTargetTable(const std::string& source, const std::string& target) {
    TCorrespondencePage& page = form_->CorrespondencePage();
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < page.tlManualTables->topLevelItemCount(); ++i)
      if (page.tlManualTables->topLevelItem(i)->text(0).toStdString() == source)
        node = page.tlManualTables->topLevelItem(i);
    ASSERT_NE(node, nullptr) << source;
    // The node has to be current before the call below: the handler is given only the target
    // table's index and no source table.
    page.tlManualTables->setCurrentItem(node);
    std::string owner;
    page.tlmtTargetPropertiesCloseUp(form_->DataCompare().FindTableIndex(target, false, owner));
  }
  void ChooseTargetField(const std::string& source, const std::string& target) {
    // The node is looked up among the fields now in the tree, so a table pair has to be chosen
    // before, as with ChooseTargetTable. The target is passed by name here, not by index.
    TCorrespondencePage& page = form_->CorrespondencePage();
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < page.tlManualFields->topLevelItemCount(); ++i)
      if (page.tlManualFields->topLevelItem(i)->text(0).toStdString() == source)
        node = page.tlManualFields->topLevelItem(i);
    ASSERT_NE(node, nullptr) << source;
    page.tlManualFields->setCurrentItem(node);
    page.tlmfTargetPropertiesCloseUp(QString::fromStdString(target));
  }

  // The engine's pairs as "source=target" lines, each followed by its field pairs
  // ("  source=target" with " key" for a compare key).
  std::vector<std::string> Pairs() {
    // Read from the engine and not from the trees, so it shows what would be compared.
    // BareName(true) is the source's name, BareName(false) the target's. The tests compare the
    // whole list, so order counts too; without pairs it is empty.
    std::vector<std::string> lines;
    TCompareTables& tables = form_->DataCompare().TableList();
    for (int t = 0; t < tables.Count(); ++t) {
      TCompareTable* pair = tables.GetItem(t);
      lines.push_back(pair->BareName(true) + "=" + pair->BareName(false));
      for (int f = 0; f < pair->Fields().Count(); ++f) {
        TCompareField* field = pair->Fields().GetItem(f);
        lines.push_back("  " + field->BareName(true) + "=" + field->BareName(false) +
                        (field->IsKey() ? " key" : ""));
      }
    }
    return lines;
  }

  // Members are destroyed in reverse order: the window, the databases, the language source, and
  // last the private settings, which therefore cover everything the others do while they are made
  // and while they go.
  PrivateSettings settings_;
  std::optional<TZanvoLanguageSource> source_;
  WizardSettingsOwnDatabases databases_;
  std::unique_ptr<TMyWizardForm> form_;
};

// What the store file holds, as bytes.
std::string StoreBytes(const PrivateSettings& settings) {
  // A file that cannot be opened reads as no bytes.
  QFile file(QString::fromStdString(settings.Dir().File("registry")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// Both rounds work on the same store, and the order is deliberate in effect: the second starts
// with the password the first one left there, so switching the choice off has to remove a stored
// password, not merely refrain from writing one.
TEST_F(WizardSettings, ConnectionsAndTemplatesComeBackAtTheNextStartAndPasswordsOnlyWhenAllowed) {
  const TestServer& server = GetTestServer();
  for (const bool remember : {true, false}) {
    SCOPED_TRACE(remember ? "passwords remembered" : "passwords not remembered");
    Start();
    Preferences([&](TfmPreferences& dialog) {
      auto* save = dialog.findChild<QCheckBox*>("cbSaveOptions");
      ASSERT_NE(save, nullptr);
      // A click toggles, so it is made only when the box is not yet as wanted; the second round
      // finds the boxes as the first left them. Saving the options is on in both rounds, so that
      // only the password choice differs.
      if (!save->isChecked()) ClickBox(&dialog, "cbSaveOptions");
      auto* store = dialog.findChild<QCheckBox*>("chStorePassword");
      ASSERT_NE(store, nullptr);
      if (store->isChecked() != remember) ClickBox(&dialog, "chStorePassword");
    });
    Connect(databases_.Source(), databases_.Target());
    // A template saved on the options page joins the recently used ones.
    ChooseTargetTable("items", "goods");
    // The pair just chosen gives Next something to compare; the second Next goes from the results
    // to the options page, where the template is saved.
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kPrepareSyncPage);
    // Each round has its own file name, so the second round cannot pass by finding the first
    // round's entry in the reopen list.
    const std::string file = settings_.Dir().File(remember ? "kept.vkt" : "plain.vkt");
    SaveTemplateFromTheMenu(*form_, file);
    Close();

    // Read after Close, when the window has written its settings. The check holds for both rounds:
    // a remembered password must not stand in the file as typed either.
    const std::string store = StoreBytes(settings_);
    EXPECT_EQ(store.find(server.password), std::string::npos) << "a password in the clear";

    Start();
    for (const bool target : {false, true}) {
      SCOPED_TRACE(target ? "target" : "source");
      TConnectionPage& page = form_->ConnectionPage();
      TMyConnectionFrame* frame = target ? page.TrgConnectFrame : page.SrcConnectFrame;
      EXPECT_TRUE(frame->rbRemote->isChecked());
      EXPECT_EQ(frame->cbConnectionHost->currentText().toStdString(), server.host);
      // The server has to be in the drop-down list as well as in the edit; findText() gives -1 for
      // a missing entry.
      EXPECT_GE(frame->cbConnectionHost->findText(QString::fromStdString(server.host)), 0);
      EXPECT_EQ(frame->cbConnectionPort->currentText().toStdString(), std::to_string(server.port));
      EXPECT_EQ(frame->edLogin->text().toStdString(), server.user);
      EXPECT_EQ(frame->edPassword->text().toStdString(), remember ? server.password : "");
      EXPECT_EQ(frame->beDatabase->text().toStdString(),
                target ? databases_.Target() : databases_.Source());
    }
    // popup() returns at once, unlike exec(), so the submenu's entries can be read while the menu
    // is up. It is hidden again before the next clicks, which an open menu would take.
    form_->pmTools->popup(form_->buTools->mapToGlobal(QPoint(0, 0)));
    EXPECT_TRUE(form_->miReopenTemplate->isEnabled());
    std::vector<std::string> reopen;
    for (QAction* item : form_->miReopenTemplate->actions())
      reopen.push_back(item->text().toStdString());
    form_->pmTools->hide();
    EXPECT_NE(std::find(reopen.begin(), reopen.end(), file), reopen.end());
    // With the password remembered, Next connects at once.
    if (remember) {
      // The new window stands on the welcome page. The first Next shows the connection page, and
      // the second connects with the restored fields, nothing being typed.
      QTest::mouseClick(form_->buNext, Qt::LeftButton);
      ASSERT_TRUE(form_->buNext->isEnabled());
      QTest::mouseClick(form_->buNext, Qt::LeftButton);
      EXPECT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
    }
    Close();
  }
}

TEST_F(WizardSettings, ALanguageChosenInThePreferencesRenewsTheTextsSetInCode) {
  const std::string german = settings_.Dir().File("deutsch.lng");
  // The placeholders are filled in by the program: "Schritt %d von %d" becomes "Schritt 3 von 6"
  // on the results page.
  WriteFileBytes(german,
                 "[General Settings]\nLanguageName=\"Deutsch\"\n[Additional]\n"
                 "sStepOf=\"Schritt %d von %d\"\n"
                 "sStep3=\"Ergebnisse des Vergleichs\"\n"
                 "sNextCaption=\"&Weiter >\"\n"
                 "sIdenticalCaption=\"Gleiche Zeilen (%d)\"\n"
                 "sDifferentCaption=\"Verschiedene Zeilen (%d)\"\n"
                 "sSourceToTarget=\"Von der Quelle zum Ziel (%s -> %s)\"\n"
                 "sTargetToSource=\"Vom Ziel zur Quelle (%s -> %s)\"\n"
                 "sDescription=\"Vergleicht Tabellendaten.\"\n");
  {
    // The list is stored before the window starts, so that its preferences offer both languages.
    // The block ends before Start, which destroys the language source this object points to. With
    // -1 active the window begins with the built-in texts.
    TAppLocalization stored(&*source_);
    stored.Languages().Add({"Original", "(none)"});
    stored.Languages().Add({"Deutsch", german});
    stored.SetActiveLanguage(-1);
    TRegistry registry;
    stored.SaveToRegistry(registry);
  }
  Start();
  form_->Options().ConfirmExit = false;
  Connect(databases_.Source(), databases_.Target());
  ChooseTargetTable("items", "goods");
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
  ASSERT_EQ(form_->buNext->text(), "&Next >");
  // The caption names the connected databases already; the new language must keep them in its own
  // wording, not only replace the text.
  const QString sides = form_->SyncOptionsPage().cbSyncST->text();
  ASSERT_TRUE(sides.contains(QString::fromStdString(databases_.Target()))) << sides.toStdString();

  // The language is chosen on its page: the window follows at once, before OK.
  QString next_while_open;
  Preferences([&](TfmPreferences& dialog) {
    ASSERT_TRUE(dialog.SelectCategory("tsLocalization"));
    QComboBox* chooser = dialog.LocalizationPage()->cbActiveLanguage;
    ASSERT_EQ(chooser->count(), 2);
    chooser->setFocus();
    // A key press counts as the user's choice and emits activated(), which setCurrentIndex() would
    // not. Down goes from the first entry, "Original", to "Deutsch".
    QTest::keyClick(chooser, Qt::Key_Down);
    // Read inside the answer, while the dialog is still open; afterwards it could not be told
    // whether the text changed at once or with OK.
    next_while_open = form_->buNext->text();
  });
  EXPECT_EQ(next_while_open, "&Weiter >");
  EXPECT_EQ(form_->buNext->text(), "&Weiter >");
  EXPECT_EQ(form_->wiHeader->Caption(), "Schritt 3 von 6");
  EXPECT_EQ(form_->wiHeader->Comments().value(0), "Ergebnisse des Vergleichs");
  TResultsPage& results = form_->ResultsPage();
  EXPECT_EQ(results.laCollorIdentiacal->text(), "Gleiche Zeilen (1)");
  EXPECT_EQ(results.laColorDifferent->text(), "Verschiedene Zeilen (1)");
  // The expected captions are built from the connection page's side names; the second direction
  // has them swapped.
  const std::string source_side = form_->ConnectionPage().SideCaption(false);
  const std::string target_side = form_->ConnectionPage().SideCaption(true);
  EXPECT_EQ(form_->SyncOptionsPage().cbSyncST->text().toStdString(),
            "Von der Quelle zum Ziel (" + source_side + " -> " + target_side + ")");
  EXPECT_EQ(form_->SyncOptionsPage().cbSyncTS->text().toStdString(),
            "Vom Ziel zur Quelle (" + target_side + " -> " + source_side + ")");
  EXPECT_EQ(form_->StartFrame->Description(), "Vergleicht Tabellendaten.");

  // Back to the built-in texts the same way.
  Preferences([&](TfmPreferences& dialog) {
    ASSERT_TRUE(dialog.SelectCategory("tsLocalization"));
    QComboBox* chooser = dialog.LocalizationPage()->cbActiveLanguage;
    chooser->setFocus();
    QTest::keyClick(chooser, Qt::Key_Up);
  });
  EXPECT_EQ(form_->buNext->text(), "&Next >");
  EXPECT_EQ(form_->wiHeader->Caption(), "Step 3 of 6");
  EXPECT_EQ(results.laCollorIdentiacal->text(), "Identical records (1)");
}

TEST_F(WizardSettings, BackAndNextKeepThePairsUntilADatabaseChanges) {
  Start();
  form_->Options().ConfirmExit = false;
  Connect(databases_.Source(), databases_.Target());
  // Paired by hand: the tables have other names, one field pair is made by hand.
  ChooseTargetTable("items", "goods");
  // note and label have different names and pair only by hand, while id and name found each other
  // when the tables were paired. This hand-made pair is the one that would be lost if Back and
  // Next made the pairs anew.
  ChooseTargetField("note", "label");
  const std::vector<std::string> made = {"items=goods", "  id=id key", "  name=name",
                                         "  note=label"};
  ASSERT_EQ(Pairs(), made);

  QTest::mouseClick(form_->buBack, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  EXPECT_EQ(Pairs(), made);
  // The trees show them and the pair can be compared.
  TCorrespondencePage& page = form_->CorrespondencePage();
  ASSERT_EQ(page.tlManualTables->topLevelItemCount(), 1);
  EXPECT_EQ(page.tlManualTables->topLevelItem(0)->text(TCorrespondencePage::tlmtTarget), "goods");
  EXPECT_TRUE(form_->buNext->isEnabled());
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
  // Ids 1, 2 and 3 of the source and 1, 2 and 4 of the target make four results.
  EXPECT_EQ(form_->DataCompare().TableList().GetItem(0)->Results().Count(), 4);

  // Another target database: the pairs are made anew.
  QTest::mouseClick(form_->buBack, Qt::LeftButton);
  QTest::mouseClick(form_->buBack, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
  // Only the database changes; server, login and password stay as typed.
  TypeInto(form_->ConnectionPage().TrgConnectFrame->beDatabase, databases_.Other());
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  // Nothing is left although the new database has a goods table too: pairs belong to the databases
  // they were made for, not to table names.
  EXPECT_EQ(Pairs(), std::vector<std::string>{});
  ChooseTargetTable("items", "goods");
  EXPECT_EQ(Pairs(), (std::vector<std::string>{"items=goods", "  id=id key"}));

  // And the same databases again keep what was made for them.
  QTest::mouseClick(form_->buBack, Qt::LeftButton);
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  // What counts is the pair of databases connected last, here with the third one, not the pair the
  // test began with.
  EXPECT_EQ(Pairs(), (std::vector<std::string>{"items=goods", "  id=id key"}));
}

}  // namespace
}  // namespace dv::test
