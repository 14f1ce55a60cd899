// The direction of the synchronization and the comparison it is made from, through the window's
// own buttons. Keys of another type on the two sides (a text key spelled '20240101' in the
// source, a DATE key in the target) are paired by the destination's server: the target's pairs
// them with its dates, the source's does not. A script is never written in one direction from the
// pairs of the other: the options page's Next compares again when the direction chosen there is
// not the one compared, and a loaded template compares in its own direction. Otherwise the
// script of the target's direction deletes every row of the target's table (and, through ON
// DELETE CASCADE, the rows of its child table) to insert them again.
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "compare/options/connection_prefs.h"
#include "compare/options/job_options.h"
#include "gui/connection/connection_frames.h"
#include "gui/dialogs/file_edit_boxes.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/script_page.h"
#include "gui/wizard/sync_log_page.h"
#include "gui/wizard/sync_options_page.h"
#include "gui/wizard/wizard_form.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/gui/support/file_answer.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/server_prefs.h"
#include "tests/gui/support/template_saving.h"
#include "tests/gui/support/wizard_steps.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/temp_dir.h"

namespace dv::test {
namespace {

// The source's dd keyed by text, the target's by DATE, the same four days; the target's row of
// the 3rd holds another value. The target's child rows go with their dd row. The window pairs
// no text key with a DATE key: the job is saved as a template while both keys are text, and the
// target's key becomes a DATE after that (ALTER TABLE turns '20240101' into 2024-01-01).
class DatesKeyedOtherwise {
 public:
  explicit DatesKeyedOtherwise(const std::string& template_file)
      : source_(UniqueName("dirs")), target_(UniqueName("dirt")) {
    for (const std::string& db : {source_, target_}) {
      session_.Exec("CREATE DATABASE `" + db + "`");
      session_.Exec("CREATE TABLE `" + db + "`.dd (k VARCHAR(10) PRIMARY KEY, v INT) ENGINE=InnoDB");
      session_.Exec("INSERT INTO `" + db +
                    "`.dd VALUES ('20240101',1),('20240102',2),('20240103',3),('20240104',4)");
    }
    {
      auto form = TWizardForm::Create<TMyWizardForm>();
      form->Options().ConfirmExit = false;
      form->show();
      ServerPrefs(form->Options().Src().Prefs(), source_);
      ServerPrefs(form->Options().Trg().Prefs(), target_);
      form->ConnectionPage().SrcConnectFrame->LoadFromPrefs();
      form->ConnectionPage().TrgConnectFrame->LoadFromPrefs();
      form->SetPageIndex(TWizardForm::kConnectPage);
      form->CheckConnectionInput();
      NextUpToTheOptions(*form);
      form->SetChecked(TOptionCheck::LoadToScriptEditor, true);
      SaveTemplateFromTheMenu(*form, template_file);
      form->close();
    }
    session_.Exec("ALTER TABLE `" + target_ + "`.dd MODIFY k DATE");
    session_.Exec("UPDATE `" + target_ + "`.dd SET v = 30 WHERE k = '2024-01-03'");
    session_.Exec("CREATE TABLE `" + target_ +
                  "`.ddc (id INT PRIMARY KEY, k DATE, FOREIGN KEY (k) REFERENCES dd (k) ON "
                  "DELETE CASCADE) ENGINE=InnoDB");
    session_.Exec("INSERT INTO `" + target_ + "`.ddc SELECT DAY(k), k FROM `" + target_ + "`.dd");
  }
  ~DatesKeyedOtherwise() {
    for (const std::string& db : {source_, target_})
      session_.Exec("DROP DATABASE IF EXISTS `" + db + "`");
  }
  DatesKeyedOtherwise(const DatesKeyedOtherwise&) = delete;
  DatesKeyedOtherwise& operator=(const DatesKeyedOtherwise&) = delete;

  // The target's rows and its child rows, as text.
  std::vector<std::string> TargetRows() {
    return session_.Column("SELECT CONCAT_WS('|', k, v) FROM `" + target_ + "`.dd ORDER BY k");
  }
  std::vector<std::string> ChildRows() {
    return session_.Column("SELECT CONCAT_WS('|', id, k) FROM `" + target_ + "`.ddc ORDER BY id");
  }

 private:
  PlainSession session_;
  std::string source_, target_;
};

// Tools > Load template with the file chosen in the open dialog: the replay ends on the script
// page.
void LoadTheTemplate(TWizardForm& form, const std::string& file) {
  TFileAnswer chooser(QString::fromStdString(file));
  form.miLoad->trigger();
  ASSERT_EQ(form.PageIndex(), TWizardForm::kScriptPage);
}

// A new window, the template loaded into it.
std::unique_ptr<TMyWizardForm> WindowOfTheTemplate(const std::string& file) {
  auto form = TWizardForm::Create<TMyWizardForm>();
  form->Options().ConfirmExit = false;
  form->show();
  LoadTheTemplate(*form, file);
  form->Options().ConfirmRecomparing = true;
  return form;
}

// The direction radio of the options page clicked as the user does.
void ChooseDirection(TWizardForm& form, bool target_to_source) {
  ASSERT_EQ(form.PageIndex(), TWizardForm::kPrepareSyncPage);
  QRadioButton* radio = target_to_source ? form.SyncOptionsPage().cbSyncTS
                                         : form.SyncOptionsPage().cbSyncST;
  QTest::mouseClick(radio, Qt::LeftButton);
  ASSERT_TRUE(radio->isChecked());
}

// Next on the options page: the script made and shown; its text.
QString NextToTheScript(TWizardForm& form) {
  QTest::mouseClick(form.buNext, Qt::LeftButton);
  EXPECT_EQ(form.PageIndex(), TWizardForm::kScriptPage);
  return form.ScriptPage().meScript->text();
}

// Back from the page the window is on until it is on that page.
void BackTo(TWizardForm& form, int page) {
  while (form.PageIndex() > page) {
    const int from = form.PageIndex();
    QTest::mouseClick(form.buBack, Qt::LeftButton);
    ASSERT_LT(form.PageIndex(), from);
  }
}

// The road of the fault: compared from source to target (one UPDATE), the direction switched to
// target to source and back, compared again on the way with Yes; the script of the last switch
// runs. Each script is the one its own direction's comparison writes; the run changes the value
// of the 3rd and leaves every child row in place.
TEST(WizardSyncDirection, TheScriptIsNeverWrittenFromThePairsOfTheOtherDirection) {
  PrivateSettings settings;
  const std::string file = settings.Dir().File("dates.vkt");
  DatesKeyedOtherwise dates(file);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::vector<std::string> children = dates.ChildRows();
  ASSERT_EQ(children.size(), 4u);
  auto form = WindowOfTheTemplate(file);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  const QString source_to_target = form->ScriptPage().meScript->text();
  EXPECT_TRUE(source_to_target.contains("UPDATE `dd`")) << source_to_target.toStdString();
  EXPECT_FALSE(source_to_target.contains("DELETE")) << source_to_target.toStdString();

  // Target to source: the source's server pairs none of the target's dates with the source's
  // spellings. The script is the one a comparison in that direction writes.
  BackTo(*form, TWizardForm::kPrepareSyncPage);
  ChooseDirection(*form, true);
  const QString switched = NextToTheScript(*form);
  BackTo(*form, TWizardForm::kSetEqualPage);
  AnswerModal([](QWidget* box) { ClickButton(box, "Yes"); }, 60000);
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  EXPECT_TRUE(ModalAnswered()) << "no question whether to compare again";
  ASSERT_EQ(form->PageIndex(), TWizardForm::kResultPage);
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kPrepareSyncPage);
  ASSERT_TRUE(form->SyncOptionsPage().cbSyncTS->isChecked());
  const QString target_to_source = NextToTheScript(*form);
  EXPECT_TRUE(target_to_source.contains("Type: Target to source")) << target_to_source.toStdString();
  EXPECT_EQ(switched.toStdString(), target_to_source.toStdString());

  // Back to source to target: the one UPDATE again, not the target's rows deleted and inserted.
  BackTo(*form, TWizardForm::kPrepareSyncPage);
  ChooseDirection(*form, false);
  const QString back = NextToTheScript(*form);
  EXPECT_EQ(back.toStdString(), source_to_target.toStdString());
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  ASSERT_EQ(form->PageIndex(), TWizardForm::kSynchronizePage);
  AnswerModal([](QWidget* box) { ClickButton(box, "OK"); }, 60000);
  QTest::mouseClick(form->buNext, Qt::LeftButton);
  EXPECT_TRUE(ModalAnswered());
  EXPECT_FALSE(form->SyncLogPage().HadErrors()) << form->SyncLogPage().LogText().toStdString();
  EXPECT_EQ(dates.TargetRows(), (std::vector<std::string>{"2024-01-01|1", "2024-01-02|2",
                                                          "2024-01-03|3", "2024-01-04|4"}));
  EXPECT_EQ(dates.ChildRows(), children);
  form->close();
}

// The template of the source-to-target job, loaded again through the Tools menu after the
// direction was switched to target to source: the replay compares in the template's direction,
// which the options page shows, and its script is the one UPDATE.
TEST(WizardSyncDirection, ALoadedTemplateIsComparedInItsOwnDirection) {
  PrivateSettings settings;
  const std::string file = settings.Dir().File("dates.vkt");
  DatesKeyedOtherwise dates(file);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::vector<std::string> children = dates.ChildRows();
  auto form = WindowOfTheTemplate(file);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const QString source_to_target = form->ScriptPage().meScript->text();
  ASSERT_TRUE(source_to_target.contains("UPDATE `dd`")) << source_to_target.toStdString();

  BackTo(*form, TWizardForm::kPrepareSyncPage);
  ChooseDirection(*form, true);
  NextToTheScript(*form);

  ASSERT_NO_FATAL_FAILURE(LoadTheTemplate(*form, file));
  EXPECT_TRUE(form->SyncOptionsPage().cbSyncST->isChecked());
  const QString loaded = form->ScriptPage().meScript->text();
  EXPECT_EQ(loaded.toStdString(), source_to_target.toStdString());
  EXPECT_EQ(dates.ChildRows(), children);
  form->close();
}

}  // namespace
}  // namespace dv::test
