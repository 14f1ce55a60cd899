// What the wizard window brings back at the next start of the program: the visual scheme chosen
// in the preferences and the window's size and place. The settings go into the store as one
// change when the preferences are left with OK and when the window goes, so that a program
// started at that moment reads them whole, never a scheme list without its schemes.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "gui/preferences/preferences_dialog.h"
#include "gui/schemes/appearance_options.h"
#include "gui/schemes/scheme_applier.h"
#include "gui/wizard/wizard_form.h"
#include "metadata/product/product_constants.h"
#include "platform/reg_store.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/preferences_answer.h"

namespace dv::test {
namespace {

// Counts how often a file of a folder is replaced (written anew and renamed into place) while
// it lives.
class FileReplacements {
 public:
  FileReplacements(const std::string& folder, std::string name) : name_(std::move(name)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~FileReplacements() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReplacements(const FileReplacements&) = delete;
  FileReplacements& operator=(const FileReplacements&) = delete;

  bool Watching() const { return fd_ >= 0; }
  // The replacements since the last call.
  int Take() {
    int count = 0;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t size = ::read(fd_, buffer, sizeof buffer);
      if (size <= 0) break;
      for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && name_ == event->name) ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  }

 private:
  std::string name_;
  int fd_ = -1;
};

int SchemeKind(const QWidget* widget) {
  return widget->property(kSchemeKindProperty).toInt();
}

class WizardRestart : public ::testing::Test {
 protected:
  // The window as the program makes it at its start.
  void Start() {
    form_.reset();
    form_ = TWizardForm::Create<TMyWizardForm>();
    form_->Options().ConfirmExit = false;
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  // The user closes the window: it saves its settings and goes.
  void Close() {
    form_->close();
    form_.reset();
  }
  QGroupBox* ConnectionTypeBox() const {
    return form_->findChild<QGroupBox*>("rgConnectType");
  }

  PrivateSettings settings_;
  std::unique_ptr<TMyWizardForm> form_;
};

TEST_F(WizardRestart, TheChosenSchemeIsTheWindowsAtTheNextStartAndOkKeepsIt) {
  Start();
  // The built-in "Classic" draws buttons and group boxes in the standard look, the first
  // scheme (the one of a new user) does not.
  ASSERT_NE(SchemeKind(form_->buNext), lfStandard);
  FileReplacements store(settings_.Dir().Path(), "registry");
  ASSERT_TRUE(store.Watching()) << errno;

  ChangePreferences(*form_, [](TfmPreferences& dialog) {
    ASSERT_TRUE(dialog.SelectCategory("tsInterface"));
    auto* schemes = dialog.findChild<QComboBox*>("cbScheme");
    ASSERT_NE(schemes, nullptr);
    schemes->setCurrentIndex(schemes->findText("Classic"));
  });
  EXPECT_EQ(SchemeKind(form_->buNext), lfStandard);
  EXPECT_EQ(store.Take(), 1) << "OK wrote the preferences in more than one change";
  // Closing saves the job options, then everything the window keeps: each in one change.
  Close();
  EXPECT_LE(store.Take(), 2) << "the closing window wrote its settings piece by piece";

  // The next start: the window and its pages in that scheme; the Interface page names it and
  // OK keeps it.
  Start();
  EXPECT_EQ(SchemeKind(form_->buNext), lfStandard);
  ASSERT_NE(ConnectionTypeBox(), nullptr);
  EXPECT_EQ(SchemeKind(ConnectionTypeBox()), lfStandard);
  QString shown;
  ChangePreferences(*form_, [&shown](TfmPreferences& dialog) {
    ASSERT_TRUE(dialog.SelectCategory("tsInterface"));
    shown = dialog.findChild<QComboBox*>("cbScheme")->currentText();
  });
  EXPECT_EQ(shown, "Classic");
  EXPECT_EQ(SchemeKind(form_->buNext), lfStandard);
  EXPECT_EQ(SchemeKind(ConnectionTypeBox()), lfStandard);
}

TEST_F(WizardRestart, TheWindowComesBackWhereAndAsLargeAsItWasLeft) {
  Start();
  const QSize design = form_->size();
  const QRect left(QPoint(37, 41), design + QSize(113, 57));
  form_->setGeometry(left);
  ASSERT_EQ(form_->geometry(), left);
  Close();

  Start();
  EXPECT_EQ(form_->geometry(), left);
  // Every page keeps that size.
  for (int page = 0; page < TWizardForm::kPageCount; ++page) {
    form_->SetPageIndex(page);
    QTest::qWait(0);
    EXPECT_EQ(form_->size(), left.size()) << "page " << page;
  }
  Close();

  // A damaged value leaves the design size.
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(DVConsts().GetPreferencesKey(), false));
    registry.WriteBinaryData(TWizardForm::kPlacementValue, "not a placement");
  }
  Start();
  EXPECT_EQ(form_->size(), design);
}

}  // namespace
}  // namespace dv::test
