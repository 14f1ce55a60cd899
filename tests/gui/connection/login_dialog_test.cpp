// The login question of a registration that asks for its login: what the dialog proposes, what
// OK and Cancel give back, and the installed hook asked from another thread (as the connects of
// Next ask it) showing the dialog on the window's thread.
#include "gui/connection/login_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <string>
#include <thread>

#include "metadata/model/login_hooks.h"
#include "tests/gui/support/gui_test_kit.h"

namespace dv {
namespace {

// Login and password go in as proposals and come out as answers. In the Cancel row "bob" and
// "typed" are entered, yet the caller keeps "ann" and "kept"; the second row shows that an empty
// password is a valid answer.
TEST(LoginDialog, ProposesTheUserAndGivesBackWhatWasTypedOnOKOnly) {
  const struct {
    const char* name;
    const char* typed_user;  // nullptr: left as proposed
    const char* typed_password;
    const char* button;
    bool confirmed;
    std::string login, password;  // afterwards
  } cases[] = {
      {"OK as proposed", nullptr, "pw ü 1", "OK", true, "ann", "pw ü 1"},
      {"OK with another user", "bob", "", "OK", true, "bob", ""},
      {"Cancel", "bob", "typed", "Cancel", false, "ann", "kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string login = "ann";
    std::string password = "kept";
    // The answer is set up before AskLogin, which returns only once the dialog is closed.
    test::AnswerModal([&c](QWidget* widget) {
      auto* dialog = qobject_cast<TLoginDialog*>(widget);
      // A failed ASSERT here leaves only the lambda, not the test.
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), "Database Login");
      EXPECT_EQ(dialog->laDatabaseName->text(), "sales");
      EXPECT_EQ(dialog->edUserName->text(), "ann");
      EXPECT_EQ(dialog->edPassword->text(), "");  // never the password held before
      EXPECT_EQ(dialog->edPassword->echoMode(), QLineEdit::Password);
      EXPECT_EQ(dialog->focusWidget(), dialog->edPassword);
      if (c.typed_user) {
        // Typing replaces the selected proposal; without the selection "bob" would be added to
        // "ann".
        dialog->edUserName->selectAll();
        QTest::keyClicks(dialog->edUserName, c.typed_user);
      }
      // Typed (text beyond ASCII as an input method gives it).
      dialog->edPassword->setFocus();
      const QString password = QString::fromUtf8(c.typed_password);
      for (const QChar ch : password) {
        // In "pw ü 1" the ü (0xFC) is inserted at the cursor, while the characters around it are
        // sent as key presses.
        if (ch.unicode() < 0x80)
          QTest::keyClicks(dialog->edPassword, QString(ch));
        else
          dialog->edPassword->insert(QString(ch));
      }
      test::ClickButton(dialog, c.button);
    });
    EXPECT_EQ(AskLogin("sales", login, password), c.confirmed);
    EXPECT_TRUE(test::ModalAnswered());
    EXPECT_EQ(login, c.login);
    EXPECT_EQ(password, c.password);
  }
}

// The counterpart of the proposal cases: with an empty login the focus starts on the user name, so
// a user can type at once and confirm with Return.
TEST(LoginDialog, WithoutAProposedUserTheUserNameHasTheFocus) {
  std::string login;
  std::string password;
  test::AnswerModal([](QWidget* widget) {
    auto* dialog = qobject_cast<TLoginDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->focusWidget(), dialog->edUserName);
    QTest::keyClicks(dialog->edUserName, "carl");
    QTest::keyClick(dialog->edUserName, Qt::Key_Return);  // OK is the default button
  });
  EXPECT_TRUE(AskLogin("stock", login, password));
  EXPECT_EQ(login, "carl");
}

TEST(LoginDialog, TheInstalledQuestionIsAskedOnTheWindowsThreadFromAnyThread) {
  InstallLoginQuestion();
  const TLoginDialogHook hook = LoginDialogHook();
  ASSERT_TRUE(hook);
  const std::thread::id gui_thread = std::this_thread::get_id();
  // A default id stands for no thread, so the comparison below also fails if the dialog was never
  // shown.
  std::thread::id shown_on;
  test::AnswerModal([&shown_on](QWidget* widget) {
    shown_on = std::this_thread::get_id();
    auto* dialog = qobject_cast<TLoginDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->edPassword, "secret");
    test::ClickButton(dialog, "OK");
  });
  std::atomic<bool> done{false};
  bool confirmed = false;
  std::string login = "ann";
  std::string password;
  std::thread connecting([&] {
    // Blocks the connecting thread until the dialog on the other thread is answered. The variables
    // belong to the test, which reads them only after the join.
    confirmed = hook("sales", login, password);
    done = true;
  });
  // Waits for the flag before joining: a join at this point would block the window's thread, which
  // has to show the dialog, and neither thread could go on.
  EXPECT_TRUE(test::WaitFor([&] { return done.load(); }, 10000));
  connecting.join();
  EXPECT_TRUE(test::ModalAnswered());
  EXPECT_EQ(shown_on, gui_thread);
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(login, "ann");
  EXPECT_EQ(password, "secret");
  // The hook outlives a single test, so it is taken out again, and the check proves that none
  // remains.
  RemoveLoginQuestion();
  EXPECT_FALSE(LoginDialogHook());
}

}  // namespace
}  // namespace dv
