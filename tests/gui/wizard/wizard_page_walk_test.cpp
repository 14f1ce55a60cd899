// The wizard window's page walk and busy state without a server: Back passes over the script
// page exactly when the script is not to be shown, and while Next connects (to a server that
// takes the connection and never answers) the window refuses what would start work of its own.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <optional>
#include <string>
#include <vector>

#include "compare/options/connection_prefs.h"
#include "compare/options/job_options.h"
#include "gui/connection/connection_frames.h"
#include "gui/dialogs/file_choosers.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/sync_options_page.h"
#include "gui/wizard/wizard_form.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/support/silent_listener.h"

namespace dv::test {
namespace {

// Counts the files asked for; chooses none.
class CountingChooser : public IFileChooser {
 public:
  std::optional<QString> ChooseFile(const TFileRequest&) override {
    ++asked;
    return std::nullopt;
  }
  std::optional<QString> ChooseFolder(const TFolderRequest&) override {
    ++asked;
    return std::nullopt;
  }
  int asked = 0;
};

class WizardPageWalk : public ::testing::Test {
 protected:
  WizardPageWalk() {
    form_->Options().ConfirmExit = false;
    form_->show();
  }
  ~WizardPageWalk() override { form_->close(); }

  // Next from the welcome page, and both sides' connections set to a server that never answers.
  void OpenConnectionPageForASilentServer(const SilentListener& silent) {
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
    for (TConnectionPrefs* prefs :
         {&form_->Options().Src().Prefs(), &form_->Options().Trg().Prefs()}) {
      prefs->Remote = true;
      prefs->Host = "127.0.0.1";
      prefs->Port = std::to_string(silent.Port());
      prefs->Login = "someone";
      prefs->DBName = "somewhere";
      prefs->ConnTimeout = 20;
    }
    form_->ConnectionPage().SrcConnectFrame->LoadFromPrefs();
    form_->ConnectionPage().TrgConnectFrame->LoadFromPrefs();
    form_->CheckConnectionInput();
    ASSERT_TRUE(form_->buNext->isEnabled());
  }

  PrivateSettings settings_;
  std::unique_ptr<TMyWizardForm> form_ = TWizardForm::Create<TMyWizardForm>();
};

// From the synchronization log, Back goes to the script page when the script is to be shown and
// over it to the options otherwise; the box is the one the user ticks on the options page.
TEST_F(WizardPageWalk, BackPassesOverTheScriptPageExactlyWhenTheScriptIsNotShown) {
  const struct {
    bool view_script;
    std::vector<int> back_pages;
  } cases[] = {
      {false, {TWizardForm::kPrepareSyncPage, TWizardForm::kResultPage}},
      {true, {TWizardForm::kScriptPage, TWizardForm::kPrepareSyncPage}},
  };
  QCheckBox* view_script = form_->SyncOptionsPage().cbLoadScript;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view_script ? "script shown" : "script not shown");
    form_->SetPageIndex(TWizardForm::kPrepareSyncPage);
    if (view_script->isChecked() != c.view_script)
      ClickCheckBox(view_script);
    ASSERT_EQ(view_script->isChecked(), c.view_script);
    EXPECT_EQ(form_->IsSkipped(TWizardForm::kScriptPage), !c.view_script);
    form_->SetPageIndex(TWizardForm::kSynchronizePage);
    for (const int page : c.back_pages) {
      QTest::mouseClick(form_->buBack, Qt::LeftButton);
      EXPECT_EQ(form_->PageIndex(), page);
    }
  }
}

// While Next waits for a silent server, Back, Next, Enter, the Tools menu's commands and closing
// the window start nothing: the user stays on the page, no file is asked for, no dialog opens but
// the one saying why the window cannot close. Cancel ends the wait, and everything works again.
TEST_F(WizardPageWalk, ClicksAndCommandsDuringAConnectAreRefusedUntilItEnds) {
  SilentListener silent;
  CountingChooser chooser;
  SetFileChooser(&chooser);
  struct RestoreChooser {
    ~RestoreChooser() { SetFileChooser(nullptr); }
  } restore;
  form_->Options().Templates().Add(settings_.Dir().File("job.vkt"));

  ASSERT_NO_FATAL_FAILURE(OpenConnectionPageForASilentServer(silent));
  TConnectionPage& page = form_->ConnectionPage();

  // Every dialog that opens is told and closed.
  std::vector<QString> dialogs;
  QTimer closer;
  closer.setInterval(20);
  QObject::connect(&closer, &QTimer::timeout, [&] { CloseActiveModal(dialogs); });
  closer.start();

  struct Seen {
    bool tried = false;
    bool busy = false;
    bool navigation_enabled = true;
    int page = -1;
    bool visible = false;
  } seen;
  QTimer attempt;
  attempt.setInterval(50);
  QObject::connect(&attempt, &QTimer::timeout, [&] {
    if (seen.tried || QApplication::activeModalWidget() || !page.buCancelConnect->isVisible())
      return;
    seen.tried = true;
    seen.busy = form_->Busy();
    seen.navigation_enabled =
        form_->buBack->isEnabled() || form_->buNext->isEnabled() || form_->buTools->isEnabled();
    QTest::mouseClick(form_->buBack, Qt::LeftButton);
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    QTest::keyClick(form_.get(), Qt::Key_Return);
    // What the Tools menu's items do when chosen.
    form_->miLoad->trigger();
    form_->miPref->trigger();
    form_->pmToolsPopup();
    for (QAction* reopen : form_->miReopenTemplate->actions()) reopen->trigger();
    form_->close();
    seen.page = form_->PageIndex();
    seen.visible = form_->isVisible();
    QTest::mouseClick(page.buCancelConnect, Qt::LeftButton);
  });
  attempt.start();
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  attempt.stop();
  closer.stop();

  ASSERT_TRUE(seen.tried) << "the connect never waited";
  EXPECT_TRUE(seen.busy);
  EXPECT_FALSE(seen.navigation_enabled);
  EXPECT_EQ(seen.page, TWizardForm::kConnectPage);
  EXPECT_TRUE(seen.visible);
  EXPECT_EQ(chooser.asked, 0);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0].contains("cannot close while it connects")) << dialogs[0].toStdString();

  // The cancelled connect leaves the user on the page with every button back.
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
  EXPECT_FALSE(form_->Busy());
  EXPECT_TRUE(form_->buNext->isEnabled());
  EXPECT_TRUE(form_->buTools->isEnabled());
  ASSERT_TRUE(form_->buBack->isEnabled());
  form_->miLoad->trigger();
  EXPECT_EQ(chooser.asked, 1);
  QTest::mouseClick(form_->buBack, Qt::LeftButton);
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kWelcomePage);
}

// Enter in a field connects; after a cancelled connect the focus is back in that field (not on
// the Help button, which the disabled controls sent it to), so that Enter connects again.
TEST_F(WizardPageWalk, AfterACancelledConnectEnterPressesNextAgain) {
  SilentListener silent;
  ASSERT_NO_FATAL_FAILURE(OpenConnectionPageForASilentServer(silent));
  TConnectionPage& page = form_->ConnectionPage();
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  QLineEdit* field = page.SrcConnectFrame->edPassword;
  field->setFocus();
  ASSERT_TRUE(WaitFor([field] { return field->hasFocus(); }));

  // Cancels each connect once it waits; any dialog (Help's "not found" among them) is noted.
  int connects = 0;
  std::vector<QString> dialogs;
  QTimer watcher;
  watcher.setInterval(20);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      dialogs.push_back(dialog->objectName());
      dialog->reject();
      return;
    }
    if (!page.buCancelConnect->isVisible() || !page.buCancelConnect->isEnabled()) return;
    ++connects;
    QTest::mouseClick(page.buCancelConnect, Qt::LeftButton);
  });
  watcher.start();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key_Return);
    EXPECT_EQ(connects, round);
    EXPECT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
    EXPECT_EQ(QApplication::focusWidget(), field);
  }
  watcher.stop();
  EXPECT_TRUE(dialogs.empty()) << dialogs.front().toStdString();
}

// Next pressed with the mouse disables itself while it connects: the focus goes to the Cancel
// beside the connecting note (not on to Close), so that Enter cancels the wait rather than
// asking to close the window.
TEST_F(WizardPageWalk, WhileNextConnectsTheFocusIsOnCancelAndEnterPressesIt) {
  SilentListener silent;
  ASSERT_NO_FATAL_FAILURE(OpenConnectionPageForASilentServer(silent));
  TConnectionPage& page = form_->ConnectionPage();
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));

  // Every dialog that opens is told and closed.
  std::vector<QString> dialogs;
  QTimer closer;
  closer.setInterval(20);
  QObject::connect(&closer, &QTimer::timeout, [&] { CloseActiveModal(dialogs); });
  closer.start();

  bool tried = false;
  QWidget* focused = nullptr;
  bool cancelled_by_enter = false;
  QTimer attempt;
  attempt.setInterval(20);
  QObject::connect(&attempt, &QTimer::timeout, [&] {
    if (tried || QApplication::activeModalWidget() || !page.buCancelConnect->isVisible())
      return;
    tried = true;
    focused = QApplication::focusWidget();
    if (focused) QTest::keyClick(focused, Qt::Key_Return);
    cancelled_by_enter = !page.buCancelConnect->isEnabled();
    // A wait that Enter did not end is ended here.
    if (page.buCancelConnect->isEnabled())
      QTest::mouseClick(page.buCancelConnect, Qt::LeftButton);
  });
  attempt.start();
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  attempt.stop();
  closer.stop();

  ASSERT_TRUE(tried) << "the connect never waited";
  EXPECT_EQ(focused, page.buCancelConnect)
      << (focused ? focused->objectName().toStdString() : std::string("no focus"));
  EXPECT_TRUE(cancelled_by_enter);
  EXPECT_TRUE(dialogs.empty()) << dialogs.front().toStdString();
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
  EXPECT_FALSE(form_->Busy());
}

}  // namespace
}  // namespace dv::test
