// The wizard window from the keyboard: Enter in a field presses Next, every accelerator of a
// page reaches one control only, the first focus lands on the page's first field, Back is off
// on the welcome page, and help that cannot be shown says so.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QSet>
#include <map>

#include "gui/connection/connection_frames.h"
#include "gui/dialogs/help_topics.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/results_page.h"
#include "gui/wizard/wizard_form.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/gui_test_kit.h"

namespace dv::test {
namespace {

class WizardKeyboard : public ::testing::Test {
 protected:
  WizardKeyboard() {
    form_->Options().ConfirmExit = false;
    form_->show();
    form_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }

  PrivateSettings settings_;
  std::unique_ptr<TMyWizardForm> form_ = TWizardForm::Create<TMyWizardForm>();
};

// The letter a text's "&" marks, upper case; none when it marks nothing.
QChar Accelerator(const QString& text) {
  const QKeySequence key = QKeySequence::mnemonic(text);
  if (key.isEmpty()) return {};
  const QString letter = QKeySequence(key[0].key()).toString();
  return letter.size() == 1 ? letter[0].toUpper() : QChar();
}

// Every accelerator a user can press while the window shows its current page: buttons, group
// boxes, the labels that lead to a control and the tabs, each with the controls it reaches by
// name. The connection page holds the same frame for both sides: a control of one side and its
// twin of the other share their key (it moves between the two), so they count once.
std::map<QChar, QSet<QString>> VisibleAccelerators(TWizardForm& form) {
  std::map<QChar, QSet<QString>> found;
  auto add = [&found](const QString& text, const QString& owner) {
    const QChar letter = Accelerator(text);
    if (!letter.isNull()) found[letter] << owner + " \"" + text + "\"";
  };
  for (QWidget* widget : form.findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->window() != &form) continue;
    const QString name = widget->objectName();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
      add(button->text(), name);
    else if (auto* group = qobject_cast<QGroupBox*>(widget); group && group->isCheckable())
      add(group->title(), name);
    else if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy())
      add(label->text(), name);
    else if (auto* tabs = qobject_cast<QTabWidget*>(widget))
      for (int i = 0; i < tabs->count(); ++i) add(tabs->tabText(i), "tab");
  }
  return found;
}

TEST_F(WizardKeyboard, NoAcceleratorReachesTwoControlsOfAPage) {
  TConnectionPage& connection = form_->ConnectionPage();
  struct {
    int page;
    int connection_tab;  // both sides' tab on the connection page
  } const cases[] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
  for (const auto& c : cases) {
    form_->SetPageIndex(c.page);
    connection.pcSourceConnect->setCurrentIndex(c.connection_tab);
    connection.pcTargetConnect->setCurrentIndex(c.connection_tab);
    QApplication::processEvents();
    for (const auto& [letter, owners] : VisibleAccelerators(*form_))
      EXPECT_EQ(owners.size(), 1) << "page " << c.page << " tab " << c.connection_tab << ", Alt+"
                                  << QString(letter).toStdString() << ": "
                                  << QStringList(owners.values()).join(", ").toStdString();
  }
}

TEST_F(WizardKeyboard, StartsOnTheWelcomePageWithBackOffAndTheFocusOnNext) {
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kWelcomePage);
  EXPECT_FALSE(form_->buBack->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), form_->buNext);
  // Next leads to the connection page, whose first field takes the focus.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
  EXPECT_TRUE(form_->buBack->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(),
            form_->ConnectionPage().SrcConnectFrame->findChild<QLineEdit*>("edLogin"));
}

TEST_F(WizardKeyboard, EnterInAFieldPressesNext) {
  // The results page's Next does no work of its own: it moves to the options page.
  TResultsPage& results = form_->ResultsPage();
  QWidget* const fields[] = {results.cbTables, results.cbViewIdentical};
  for (QWidget* field : fields) {
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
      form_->SetPageIndex(TWizardForm::kResultPage);
      field->setFocus();
      QTest::keyClick(field, static_cast<Qt::Key>(key),
                      key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      EXPECT_EQ(form_->PageIndex(), TWizardForm::kPrepareSyncPage) << field->objectName().toStdString();
    }
  }

  // On the connection page Next connects: a server that is not there is reported.
  form_->SetPageIndex(TWizardForm::kConnectPage);
  TConnectionPage& connect = form_->ConnectionPage();
  auto* host = connect.SrcConnectFrame->findChild<QComboBox*>("cbConnectionHost");
  ASSERT_NE(host, nullptr);
  for (QWidget* frame : {static_cast<QWidget*>(connect.SrcConnectFrame),
                         static_cast<QWidget*>(connect.TrgConnectFrame)}) {
    frame->findChild<QComboBox*>("cbConnectionHost")->setCurrentText("127.0.0.1");
    frame->findChild<QLineEdit*>("edLogin")->setText("nobody");
  }
  ASSERT_TRUE(form_->buNext->isEnabled());
  auto* login = connect.SrcConnectFrame->findChild<QLineEdit*>("edLogin");
  login->setFocus();
  AnswerModal([](QWidget* box) { ClickButton(box, "OK"); }, 30000);
  QTest::keyClick(login, Qt::Key_Return);
  EXPECT_TRUE(WaitFor([] { return ModalAnswered(); }, 30000));
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
}

// Tab reaches a side's connection type at its checked button, also when the type came from the
// settings and no button of the group had the focus yet, so that Space there keeps it; the
// arrow keys still change it, and Tab and Shift+Tab then reach the new choice.
TEST_F(WizardKeyboard, TabReachesTheConnectionTypeAtItsCheckedButton) {
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
  TConnectionPage& page = form_->ConnectionPage();
  const struct {
    const char* what;
    bool is_target;
    bool remote;
  } cases[] = {
      {"target, remote", true, true},
      {"target, local", true, false},
      {"source, remote", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMyConnectionFrame* frame = c.is_target ? page.TrgConnectFrame : page.SrcConnectFrame;
    QWidget* tabs = (c.is_target ? page.pcTargetConnect : page.pcSourceConnect)->tabBar();
    ASSERT_TRUE(tabs->isVisible());
    frame->Prefs()->Remote = c.remote;
    frame->LoadFromPrefs();
    QRadioButton* checked = c.remote ? frame->rbRemote : frame->rbLocal;
    QRadioButton* other = c.remote ? frame->rbLocal : frame->rbRemote;
    ASSERT_TRUE(checked->isChecked());

    // Before any button of the group had the focus.
    tabs->setFocus();
    QTest::keyClick(tabs, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), checked) << "Tab from the tabs";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(checked->isChecked());
    EXPECT_EQ(frame->Prefs()->Remote, c.remote);

    // The arrow keys choose the other type, which Tab then reaches.
    checked->setFocus();
    QTest::keyClick(checked, c.remote ? Qt::Key_Left : Qt::Key_Right);
    EXPECT_TRUE(other->isChecked());
    EXPECT_EQ(frame->Prefs()->Remote, !c.remote);
    tabs->setFocus();
    QTest::keyClick(tabs, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), other) << "Tab after the arrow key";
    frame->edLogin->setFocus();
    QTest::keyClick(frame->edLogin, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), other) << "Shift+Tab from the login";
  }
}

TEST_F(WizardKeyboard, HelpThatCannotBeShownNamesTheTopic) {
  QTemporaryDir dir;
  SetApplicationHelpFile(dir.filePath("missing-help.chm"));
  struct {
    int page;
    const char* topic;
    const char* title;
  } const cases[] = {{TWizardForm::kWelcomePage, "2110", "Welcome to"},
                     {TWizardForm::kSetEqualPage, "2130", "Set correspondence of tables"}};
  for (const auto& c : cases) {
    form_->SetPageIndex(c.page);
    for (bool by_key : {true, false}) {
      QString shown;
      AnswerModal([&shown](QWidget* box) {
        if (auto* label = box->findChild<QLabel*>("ALabel")) shown = label->text();
        ClickButton(box, "OK");
      });
      if (by_key)
        QTest::keyClick(form_->buNext, Qt::Key_F1);
      else
        QTest::mouseClick(form_->buHelp, Qt::LeftButton);
      EXPECT_TRUE(ModalAnswered()) << c.topic;
      EXPECT_TRUE(shown.contains(c.topic)) << shown.toStdString();
      EXPECT_TRUE(shown.contains(c.title)) << shown.toStdString();
      EXPECT_TRUE(shown.contains("missing-help.chm")) << shown.toStdString();
    }
  }
  SetApplicationHelpFile({});
}

}  // namespace
}  // namespace dv::test
