// A registration of the shared repository that asks for its login (LoginPrompt), chosen on the
// connection page: Next shows the login dialog for each side with the registration's user and
// an empty password, connects with what was typed and compares without asking again; Cancel
// ends the connect on the page without an error box; what was typed stays out of the side's
// settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "compare/options/connection_prefs.h"
#include "gui/connection/login_dialog.h"
#include "gui/preferences/wizard_options.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/wizard_form.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_repository.h"
#include "metadata/product/product_constants.h"
#include "tests/compare/test_job_options.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/test_server.h"

namespace dv::test {
namespace {

// Answers the login dialogs that show, in order: a password typed and OK, or Cancel. Records
// what each proposed; a login dialog beyond the answers and any other modal window (an error
// box) are recorded too, and closed.
class LoginAnswers {
 public:
  struct Answer {
    bool ok;
    std::string password;
  };
  struct Shown {
    std::string database, user, password;
  };

  explicit LoginAnswers(std::vector<Answer> answers) : answers_(std::move(answers)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Check(); });
    timer_.start(20);
  }

  std::vector<Shown> shown;
  std::vector<std::string> others;  // the titles of other modal windows

 private:
  void Check() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->property("answered").toBool()) return;
    modal->setProperty("answered", true);
    auto* login = qobject_cast<TLoginDialog*>(modal);
    if (!login) {
      others.push_back(modal->windowTitle().toStdString());
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      return;
    }
    shown.push_back({login->laDatabaseName->text().toStdString(),
                     login->edUserName->text().toStdString(),
                     login->edPassword->text().toStdString()});
    if (shown.size() > answers_.size() || !answers_[shown.size() - 1].ok) {
      ClickButton(login, "Cancel");
      return;
    }
    QTest::keyClicks(login->edPassword,
                     QString::fromStdString(answers_[shown.size() - 1].password));
    ClickButton(login, "OK");
  }

  std::vector<Answer> answers_;
  QTimer timer_;
};

class LoginPromptOnServer : public ::testing::Test {
 protected:
  LoginPromptOnServer() : source_(UniqueName("lpsrc")), target_(UniqueName("lptrg")) {
    for (const std::string& db : {source_, target_}) {
      session_.Exec("CREATE DATABASE `" + db + "`");
      session_.Exec("CREATE TABLE `" + db + "`.items (id INT PRIMARY KEY, name VARCHAR(9))");
    }
    session_.Exec("INSERT INTO `" + source_ + "`.items VALUES (1,'a'),(2,'b')");
    session_.Exec("INSERT INTO `" + target_ + "`.items VALUES (1,'a'),(3,'c')");
    // The administration tool's registrations: both ask for the login; the source's keeps an
    // old password, which the question neither shows nor uses.
    const TestServer& server = GetTestServer();
    std::unique_ptr<TMetaRepository> repository = MyOrvAppConsts().CreateRepository();
    auto* tool = dynamic_cast<TMyRepository*>(repository.get());
    EXPECT_NE(tool, nullptr);
    for (const auto& [alias, name, password] :
         {std::tuple{"source asks", source_, std::string("old-pw")},
          std::tuple{"target asks", target_, std::string()}}) {
      TMyDatabase* registration = tool->Databases().Add();
      registration->SetAlias(alias);
      registration->SetHost(server.host);
      registration->SetPort(std::to_string(server.port));
      registration->SetLogin(server.user);
      registration->SetPassword(password);
      registration->SetName(name);
      registration->SetLoginPrompt(true);
    }
    tool->SetPath(MyOrvAppConsts().GetRepositoryKey());
    EXPECT_TRUE(tool->Save()) << tool->LastError();
    form_ = TWizardForm::Create<TMyWizardForm>();
    form_->Options().ConfirmExit = false;
    form_->show();
  }
  ~LoginPromptOnServer() override {
    form_->close();
    form_.reset();
    for (const std::string& db : {source_, target_})
      session_.Exec("DROP DATABASE IF EXISTS `" + db + "`");
  }

  TConnectionPage& Page() { return form_->ConnectionPage(); }

  // Both sides take a registration through the chooser, as the side's button offers it.
  void ChooseRegistrations() {
    for (const bool target : {false, true}) {
      AnswerModal([target](QWidget* dialog) {
        auto* tree = dialog->findChild<QTreeWidget*>();
        ASSERT_NE(tree, nullptr);
        const QList<QTreeWidgetItem*> found = tree->findItems(
            target ? "target asks" : "source asks", Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        tree->setCurrentItem(found.front());
        ClickButton(dialog, "OK");
      });
      (target ? Page().buTrgRefDB : Page().buSrcRefDB)->click();
      ASSERT_TRUE(ModalAnswered());
    }
    form_->SetPageIndex(TWizardForm::kConnectPage);
    form_->CheckConnectionInput();
  }

  PrivateSettings settings_;
  PlainSession session_;
  std::string source_;
  std::string target_;
  std::unique_ptr<TMyWizardForm> form_;
};

TEST_F(LoginPromptOnServer, NextAsksEachSideOnceAndComparesWithWhatWasTyped) {
  ChooseRegistrations();
  const TestServer& server = GetTestServer();
  LoginAnswers answers({{true, server.password}, {true, server.password}});
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  ASSERT_EQ(answers.shown.size(), 2u);
  EXPECT_EQ(answers.shown[0].database, source_);
  EXPECT_EQ(answers.shown[1].database, target_);
  for (const auto& shown : answers.shown) {
    EXPECT_EQ(shown.user, server.user);
    EXPECT_EQ(shown.password, "");
  }
  EXPECT_TRUE(form_->Options().Src().Database()->Connected());
  EXPECT_TRUE(form_->Options().Trg().Database()->Connected());
  // The typed password is not kept in the settings: the registration's own stays.
  EXPECT_EQ(form_->Options().Src().Prefs().Password, "old-pw");
  EXPECT_EQ(form_->Options().Trg().Prefs().Password, "");

  // The comparison's own connections use the login given: nobody is asked again.
  QTest::mouseClick(form_->CorrespondencePage().buAutoFillTables, Qt::LeftButton);
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kResultPage);
  EXPECT_TRUE(form_->Compared());
  EXPECT_EQ(answers.shown.size(), 2u);
  EXPECT_EQ(answers.others, std::vector<std::string>{});
}

TEST_F(LoginPromptOnServer, CancelEndsTheConnectOnThePageWithoutAnErrorBox) {
  ChooseRegistrations();
  LoginAnswers answers({{false, ""}});
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  EXPECT_EQ(answers.shown.size(), 1u);
  EXPECT_EQ(answers.others, std::vector<std::string>{});
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
  EXPECT_FALSE(form_->Options().Src().Database()->Connected());
  EXPECT_FALSE(form_->Busy());
  EXPECT_TRUE(form_->buNext->isEnabled());
}

}  // namespace
}  // namespace dv::test
