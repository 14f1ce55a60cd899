// The save-template dialog driven as the user drives it: Save refuses an empty name and keeps
// the dialog open, completes a name to a file in the program's folder with the template
// extension, the file buttons ask for templates and scripts, the console options follow
// "Save script to file" and come back into the job options as the user left them, Help and F1
// ask for the dialog's topic, and the texts come from the language source the dialog is given.
#include "gui/wizard/save_template_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <optional>
#include <vector>

#include "baseapp/language_source.h"
#include "compare/options/job_options.h"
#include "gui/dialogs/file_edit_boxes.h"
#include "gui/dialogs/help_topics.h"
#include "gui/preferences/wizard_options.h"
#include "metadata/product/product_constants.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/file_answer.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/wizard/fake_wizard_controls.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::FakeWizardControls;

QString InProgramFolder(const QString& name) {
  return QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath()).filePath(name));
}

// The product's own constants, which offer the template constants.
IInterface* ProductConsts() {
  return MyOrvAppConsts().Row(TBaseOrvAppConsts::kProductRow);
}

class SaveTemplateDialogTest : public ::testing::Test {
 protected:
  std::unique_ptr<TfmdvSaveTemplateDlg> MakeDialog(IInterface* consts = ProductConsts(),
                                                   TZanvoCustomLanguageSource* source = nullptr) {
    return std::make_unique<TfmdvSaveTemplateDlg>(nullptr, source, consts, *options_);
  }

  // Shows the dialog modeless, so that a test can press its buttons and still look at it.
  static void Show(QDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }

  // Presses Save and answers the error box that may come; gives the box's message, if any.
  static std::optional<QString> PressSave(TfmSaveTemplateDlg& dialog, bool box_expected) {
    std::optional<QString> message;
    if (box_expected) {
      test::AnswerModal([&message](QWidget* box) {
        if (auto* label = box->findChild<QLabel*>("ALabel")) message = label->text();
        test::ClickButton(box, "OK");
      });
    }
    QTest::mouseClick(dialog.buSave, Qt::LeftButton);
    if (box_expected) {
      EXPECT_TRUE(test::ModalAnswered());
    }
    return message;
  }

  test::PrivateSettings settings_;
  FakeWizardControls controls_;
  std::unique_ptr<TWizardOptions> options_ = TdvOptions::Create<TWizardOptions>(controls_);
};

TEST_F(SaveTemplateDialogTest, AnEmptyNameShowsTheErrorAndKeepsTheDialogOpen) {
  for (const char* name : {"", ".vkt"}) {
    auto dialog = MakeDialog();
    Show(*dialog);
    dialog->feFilename->setText(name);
    const std::optional<QString> message = PressSave(*dialog, true);
    EXPECT_EQ(message, QString("Empty file name")) << name;
    EXPECT_TRUE(dialog->isVisible()) << name;
    EXPECT_NE(dialog->result(), QDialog::Accepted) << name;
    EXPECT_EQ(dialog->feFilename->text(), name);
    // The user types a name and saves again: now the dialog closes with OK.
    dialog->feFilename->setText("nightly");
    EXPECT_FALSE(PressSave(*dialog, false).has_value());
    EXPECT_FALSE(dialog->isVisible()) << name;
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << name;
  }
}

TEST_F(SaveTemplateDialogTest, SaveCompletesTheNameAndClosesWithOk) {
  const QString folder = QDir::toNativeSeparators("/tmp/jobs.d");
  const struct {
    const char* what;
    IInterface* consts;
    QString typed;
    QString saved;
  } cases[] = {
      {"bare name", ProductConsts(), "abc", InProgramFolder("abc.vkt")},
      {"bare name with its own extension", ProductConsts(), "abc.txt", InProgramFolder("abc.txt")},
      {"bare name with the extension", ProductConsts(), "abc.vkt", InProgramFolder("abc.vkt")},
      {"full path without extension (a dot only in the folder)", ProductConsts(), folder + "/abc",
       folder + "/abc.vkt"},
      {"full path with extension", ProductConsts(), folder + "/abc.vkt", folder + "/abc.vkt"},
      {"constants without templates: no extension to add",
       MyOrvAppConsts().Row(TBaseOrvAppConsts::kAdminToolRow), "abc", InProgramFolder("abc")},
  };
  for (const auto& c : cases) {
    auto dialog = MakeDialog(c.consts);
    Show(*dialog);
    dialog->feFilename->setText(c.typed);
    EXPECT_FALSE(PressSave(*dialog, false).has_value()) << c.what;
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.what;
    EXPECT_EQ(QString::fromStdString(dialog->GetFileName()), c.saved) << c.what;
    EXPECT_EQ(dialog->feFilename->text(), c.saved) << c.what;
  }
}

// Answers the file buttons' questions with nothing and keeps what they asked.
class TRecordingChooser : public IFileChooser {
 public:
  TRecordingChooser() { SetFileChooser(this); }
  ~TRecordingChooser() override { SetFileChooser(nullptr); }
  std::optional<QString> ChooseFile(const TFileRequest& request) override {
    files.push_back(request);
    return std::nullopt;
  }
  std::optional<QString> ChooseFolder(const TFolderRequest&) override { return std::nullopt; }
  std::vector<TFileRequest> files;
};

TEST_F(SaveTemplateDialogTest, TheFileButtonsAskWhereToSaveATemplateAndAScript) {
  auto dialog = MakeDialog();
  Show(*dialog);
  auto* templates = dynamic_cast<TBaseUtilityConsts*>(MyOrvAppConsts().Row(0));
  ASSERT_NE(templates, nullptr);
  const struct {
    TcxFilenameEdit* edit;
    QString filter;
    QString default_ext;
  } cases[] = {
      {dialog->feFilename, QString::fromStdString(templates->GetTemplateFilter()), "vkt"},
      {dialog->feScripFName, "SQL script (*.sql)|*.sql|All files (*.*)|*.*", "sql"},
  };
  for (const auto& c : cases) {
    TRecordingChooser chooser;
    QTest::mouseClick(c.edit->Button(), Qt::LeftButton);
    ASSERT_EQ(chooser.files.size(), 1u) << c.edit->objectName().toStdString();
    EXPECT_EQ(chooser.files[0].kind, TFileDialogKind::fdSave);
    EXPECT_EQ(chooser.files[0].filter, c.filter);
    EXPECT_EQ(chooser.files[0].default_ext, c.default_ext);
  }
}

TEST_F(SaveTemplateDialogTest, ConsoleOptionsFollowSaveScriptToFile) {
  options_->ScriptFileIndex = saSaveToFile;
  options_->ExecuteScript = false;
  auto dialog = MakeDialog();
  Show(*dialog);
  QCheckBox* save = dialog->cbSaveToFile;
  QCheckBox* execute = dialog->cbExecuteScript;
  ASSERT_TRUE(save->isChecked());
  EXPECT_FALSE(execute->isChecked());
  for (QWidget* w :
       std::initializer_list<QWidget*>{execute, dialog->feScripFName, dialog->laScriptFileName})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();

  // Not saved: the script must be run, and there is no file name to give.
  test::ClickCheckBox(save);
  ASSERT_FALSE(save->isChecked());
  EXPECT_TRUE(execute->isChecked());
  for (QWidget* w :
       std::initializer_list<QWidget*>{execute, dialog->feScripFName, dialog->laScriptFileName})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

  // Saved again: everything can be changed again, running stays chosen until unchecked.
  test::ClickCheckBox(save);
  ASSERT_TRUE(save->isChecked());
  EXPECT_TRUE(execute->isChecked());
  for (QWidget* w :
       std::initializer_list<QWidget*>{execute, dialog->feScripFName, dialog->laScriptFileName})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  test::ClickCheckBox(execute);
  EXPECT_FALSE(execute->isChecked());
}

TEST_F(SaveTemplateDialogTest, ConsoleOptionsGoIntoTheDialogAndBack) {
  const QString script = QDir::toNativeSeparators("/var/sync/out put.sql");
  const struct {
    const char* what;
    TSaveAction index;
    std::string file;
    bool execute;
    // The dialog as it opens.
    bool save_checked;
    QString shown_file;
    bool execute_checked;
  } cases[] = {
      {"saved, not run", saSaveToFile, script.toStdString(), false, true, script, false},
      {"saved and run", saSaveToFile, script.toStdString(), true, true, script, true},
      {"no file name yet: sync.sql in the program's folder", saSaveToFile, "", false, true,
       InProgramFolder("sync.sql"), false},
      {"not saved: always run", saDontSaveToFile, script.toStdString(), false, false, script, true},
  };
  for (const auto& c : cases) {
    options_->ScriptFileIndex = c.index;
    options_->ScriptFileName = c.file;
    options_->ExecuteScript = c.execute;
    auto dialog = MakeDialog();
    EXPECT_EQ(dialog->cbSaveToFile->isChecked(), c.save_checked) << c.what;
    EXPECT_EQ(dialog->feScripFName->text(), c.shown_file) << c.what;
    EXPECT_EQ(dialog->cbExecuteScript->isChecked(), c.execute_checked) << c.what;
    dialog->meComment->setPlainText(
        QString::fromUtf8("Nightly copy\nof the shop — live → archive"));

    FakeWizardControls controls;
    auto stored = TdvOptions::Create<TWizardOptions>(controls);
    stored->ScriptFileIndex = c.index == saSaveToFile ? saDontSaveToFile : saSaveToFile;
    stored->Comment().Add("an old comment");
    dialog->StoreConsoleOptions(*stored);
    EXPECT_EQ(stored->ScriptFileIndex, c.index) << c.what;
    EXPECT_EQ(stored->ScriptFileName, c.shown_file.toStdString()) << c.what;
    EXPECT_EQ(stored->ExecuteScript, c.execute_checked) << c.what;
    ASSERT_EQ(stored->Comment().Count(), 2) << c.what;
    EXPECT_EQ(stored->Comment()[0], "Nightly copy");
    EXPECT_EQ(stored->Comment()[1], "of the shop — live → archive");
  }
  // What the user changes is what comes back.
  options_->ScriptFileIndex = saDontSaveToFile;
  options_->ScriptFileName.clear();
  options_->Comment().Add("an old comment");
  auto dialog = MakeDialog();
  dialog->cbSaveToFile->click();
  dialog->cbExecuteScript->click();
  dialog->feScripFName->setText(script);
  dialog->StoreConsoleOptions(*options_);
  EXPECT_EQ(options_->ScriptFileIndex, saSaveToFile);
  EXPECT_FALSE(options_->ExecuteScript);
  EXPECT_EQ(options_->ScriptFileName, script.toStdString());
  EXPECT_EQ(options_->Comment().Count(), 0);
}

TEST_F(SaveTemplateDialogTest, TheProposedScriptFileLiesInTheTemplatesFolder) {
  options_->ScriptFileIndex = saSaveToFile;
  options_->ScriptFileName.clear();
  const QString jobs = QDir::toNativeSeparators("/srv/jobs");
  const QString other = QDir::toNativeSeparators("/home/ann/templates");
  auto dialog = MakeDialog();
  Show(*dialog);
  // Typed: the script goes along with the template's folder as the name grows.
  dialog->feFilename->setFocus();
  QTest::keyClicks(dialog->feFilename, jobs + "/nightly");
  EXPECT_EQ(dialog->feScripFName->text(), jobs + QDir::separator() + "sync.sql");
  // Chosen with the file button: likewise.
  {
    test::TFileAnswer chooser(other + "/weekly.vkt");
    QTest::mouseClick(dialog->feFilename->Button(), Qt::LeftButton);
  }
  EXPECT_EQ(dialog->feScripFName->text(), other + QDir::separator() + "sync.sql");
  // A bare name is saved in the program's folder, and so is the script beside it.
  EXPECT_FALSE(PressSave(*dialog, false).has_value());
  dialog = MakeDialog();
  Show(*dialog);
  dialog->feFilename->setText("bare");
  EXPECT_EQ(dialog->feScripFName->text(), InProgramFolder("sync.sql"));
  // Once the user has named the script, the template's name no longer changes it.
  const QString mine = QDir::toNativeSeparators("/var/out/mine.sql");
  dialog->feScripFName->setText(mine);
  dialog->feFilename->setText(jobs + "/other.vkt");
  EXPECT_EQ(dialog->feScripFName->text(), mine);
  // A script name kept in the options is shown as it is, whatever the template's name.
  options_->ScriptFileName = mine.toStdString();
  dialog = MakeDialog();
  dialog->feFilename->setText(jobs + "/other.vkt");
  EXPECT_EQ(dialog->feScripFName->text(), mine);
}

// A script file to be saved that is the template file itself, however the names spell it, is
// refused with an error naming both, and the dialog stays open; another script name, or a
// script that is not saved, lets it close.
TEST_F(SaveTemplateDialogTest, ScriptFileThatIsTheTemplateIsRefused) {
  test::TempDir dir;
  const QString job = QString::fromStdString(dir.File("job.vkt"));
  test::WriteFileBytes(dir.File("old.vkt"), "[#General#]\nVersion=2\n");
  ASSERT_EQ(::symlink(dir.File("old.vkt").c_str(), dir.File("link.vkt").c_str()), 0);
  const struct {
    QString typed_template;
    QString script;
    QString named_template;  // as the error names it
  } cases[] = {
      // Not there yet: the same path, the extension added to the typed name.
      {job, job, job},
      {QString::fromStdString(dir.File("job")), job, job},
      {job, QString::fromStdString(dir.Path() + "/./sub/../job.vkt"), job},
      // There: a link to it names the same file.
      {QString::fromStdString(dir.File("old.vkt")), QString::fromStdString(dir.File("link.vkt")),
       QString::fromStdString(dir.File("old.vkt"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.toStdString());
    options_->ScriptFileIndex = saSaveToFile;
    options_->ScriptFileName = c.script.toStdString();
    auto dialog = MakeDialog();
    Show(*dialog);
    dialog->feFilename->setText(c.typed_template);
    EXPECT_EQ(PressSave(*dialog, true),
              "The script file '" + c.script + "' is the template file '" + c.named_template +
                  "': the console program would overwrite the template with the script. "
                  "Choose another script file.");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    // A script that is not saved names no file.
    test::ClickCheckBox(dialog->cbSaveToFile);
    EXPECT_FALSE(PressSave(*dialog, false).has_value());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
  }
  // Another script file: saved at once.
  options_->ScriptFileName = dir.File("sync.sql");
  auto dialog = MakeDialog();
  Show(*dialog);
  dialog->feFilename->setText(job);
  EXPECT_FALSE(PressSave(*dialog, false).has_value());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(SaveTemplateDialogTest, HelpAndF1AskForTheDialogsTopic) {
  struct TRecordingHelp : IHelpService {
    QStringList addresses;
    void OpenTopic(const QString& address) override { addresses << address; }
  } help;
  SetHelpService(&help);
  auto dialog = MakeDialog();
  dialog->SetHelpContext(2210);
  Show(*dialog);
  QTest::keyClick(dialog->meComment, Qt::Key_F1);
  test::ClickButton(dialog.get(), "Help");
  SetHelpService(nullptr);
  const QString topic = HelpTopicAddress(ApplicationHelpFile(), 2210);
  EXPECT_EQ(help.addresses, QStringList({topic, topic}));
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(SaveTemplateDialogTest, TextsComeFromTheLanguageSourceItIsGiven) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("de.lng"),
                       "[General Settings]\nLanguageName=\"Deutsch\"\n"
                       "[Additional]\n"
                       "sEmptyFileName=\"Leerer Dateiname\"\n"
                       "[fmdvSaveTemplateDlg]\n"
                       "Caption=\"Vorlage speichern\"\n"
                       "laFileName.Caption=\"&Dateiname\"\n"
                       "gbConsoleOptions.Caption=\" Konsole \"\n"
                       "cbSaveToFile.Caption=\"Skript in Datei speichern\"\n");
  TZanvoLanguageSource source;
  source.Languages().Add("Original=(none)");
  source.Languages().Add("Deutsch=" + dir.File("de.lng"));
  source.SetActiveLanguage(1);
  // The program's own source stays without a language: only the given one speaks German.
  auto dialog = MakeDialog(ProductConsts(), &source);
  EXPECT_EQ(dialog->windowTitle(), "Vorlage speichern");
  EXPECT_EQ(dialog->laFileName->text(), "&Dateiname");
  EXPECT_EQ(dialog->gbConsoleOptions->title(), " Konsole ");
  EXPECT_EQ(dialog->cbSaveToFile->text(), "Skript in Datei speichern");
  EXPECT_EQ(dialog->cbExecuteScript->text(), "Execute script after create");
  Show(*dialog);
  EXPECT_EQ(PressSave(*dialog, true), QString("Leerer Dateiname"));
  EXPECT_TRUE(dialog->isVisible());
  // Back to no language: the built-in texts return.
  source.SetActiveLanguage(-1);
  EXPECT_EQ(dialog->windowTitle(), "Save template options");
  EXPECT_EQ(dialog->cbSaveToFile->text(), "Save script to file");
  dialog->close();
}

}  // namespace
}  // namespace dv
