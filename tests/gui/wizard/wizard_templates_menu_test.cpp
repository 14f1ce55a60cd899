// The Tools menu's recently used templates: a template chosen with "Load template" joins the
// reopen submenu once per file, the submenu comes back at the next start, and its items load
// their file (a file gone since is reported by name).
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <optional>
#include <string>

#include "gui/dialogs/file_choosers.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/wizard/wizard_form.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/file_answer.h"
#include "tests/gui/support/gui_test_kit.h"

namespace dv::test {
namespace {

// The reopen submenu as the user sees it when the Tools menu opens.
QStringList ReopenItems(TWizardForm& form, bool* enabled = nullptr) {
  form.pmTools->popup(form.buTools->mapToGlobal(QPoint(0, form.buTools->height())));
  QStringList items;
  for (QAction* action : form.miReopenTemplate->actions()) items << action->text();
  if (enabled) *enabled = form.miReopenTemplate->isEnabled();
  form.pmTools->hide();
  return items;
}

// Loads a file through Tools > Load template; these files are no templates, so the load's
// error message is answered with OK and its text returned.
QString LoadThroughMenu(TWizardForm& form, TFileAnswer& chooser, const QString& file) {
  chooser.file = file;
  QString said;
  AnswerModal([&said](QWidget* dialog) {
    if (auto* box = qobject_cast<TMessageForm*>(dialog)) said = box->MessageLabel()->text();
    ClickButton(dialog, "OK");
  });
  form.miLoad->trigger();
  EXPECT_TRUE(ModalAnswered()) << file.toStdString();
  return said;
}

void WriteFile(const QString& name) {
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Other]\nA=1\n");
}

TEST(WizardTemplatesMenu, EachFileJoinsTheReopenSubmenuOnceAndItsItemsLoadTheirFile) {
  PrivateSettings settings;
  const QString dir = QString::fromStdString(settings.Dir().Path());
  const QString job = QDir(dir).filePath("job.vkt");
  const QString job_upper = QDir(dir).filePath("Job.vkt");
  ASSERT_NO_FATAL_FAILURE(WriteFile(job));
  ASSERT_NO_FATAL_FAILURE(WriteFile(job_upper));
  TFileAnswer chooser;
  {
    auto form = TWizardForm::Create<TMyWizardForm>();
    form->Options().ConfirmExit = false;
    form->Options().SetSaveConfig(true);  // the list is kept between runs
    form->show();
    bool enabled = true;
    EXPECT_TRUE(ReopenItems(*form, &enabled).isEmpty());
    EXPECT_FALSE(enabled);

    LoadThroughMenu(*form, chooser, job);
    // The same file again, also named another way: still one item.
    LoadThroughMenu(*form, chooser, job);
    LoadThroughMenu(*form, chooser, QDir(dir).filePath("sub/../job.vkt"));
    // Another file whose name differs only in case is another item.
    LoadThroughMenu(*form, chooser, job_upper);
    EXPECT_EQ(ReopenItems(*form, &enabled), (QStringList{job, job_upper}));
    EXPECT_TRUE(enabled);
    form->close();
  }

  // The next start offers the same items; one whose file is gone says so by its name.
  auto form = TWizardForm::Create<TMyWizardForm>();
  form->Options().ConfirmExit = false;
  form->show();
  ASSERT_EQ(ReopenItems(*form), (QStringList{job, job_upper}));
  ASSERT_TRUE(QFile::remove(job));
  form->pmTools->popup(QPoint(0, 0));
  QAction* first = form->miReopenTemplate->actions().value(0);
  form->pmTools->hide();
  ASSERT_NE(first, nullptr);
  QString said;
  AnswerModal([&said](QWidget* dialog) {
    if (auto* box = qobject_cast<TMessageForm*>(dialog)) said = box->MessageLabel()->text();
    ClickButton(dialog, "OK");
  });
  first->trigger();
  EXPECT_TRUE(ModalAnswered());
  EXPECT_EQ(said, "File '" + job + "' is not found");
  form->close();
}

// The open dialog of Load template starts in the folder of the latest template used, not in
// the working folder; before any, in the program's folder, where a template saved under a bare
// name goes.
TEST(WizardTemplatesMenu, LoadTemplateStartsInTheTemplatesFolder) {
  PrivateSettings settings;
  const QString dir = QString::fromStdString(settings.Dir().Path());
  ASSERT_TRUE(QDir(dir).mkpath("jobs"));
  const QString job = QDir(dir).filePath("jobs/job.vkt");
  ASSERT_NO_FATAL_FAILURE(WriteFile(job));
  TFileAnswer chooser;
  auto form = TWizardForm::Create<TMyWizardForm>();
  form->Options().ConfirmExit = false;
  form->show();
  chooser.file.clear();  // the dialog cancelled
  form->miLoad->trigger();
  EXPECT_EQ(chooser.last_request.directory, QCoreApplication::applicationDirPath());
  LoadThroughMenu(*form, chooser, job);
  chooser.file.clear();
  form->miLoad->trigger();
  EXPECT_EQ(chooser.last_request.directory, QDir(dir).filePath("jobs"));
  form->close();
}

}  // namespace
}  // namespace dv::test
