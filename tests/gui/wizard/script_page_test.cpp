// The script page's editor and toolbar without a server: edits arm Save, the selection and
// the clipboard drive the clipboard buttons, the keys work from the editor, and Find moves to
// the text or says that it is missing.
#include "gui/wizard/script_page.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "gui/dialogs/message_dialogs.h"
#include "gui/wizard/wizard_host.h"
#include "platform/exceptions.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/test_wizard_host.h"

namespace dv::test {
namespace {

const QString kScript = "DELETE FROM `t` WHERE `id` = 5;\r\nCOMMIT;\r\nUPDATE `t` SET `a` = 1;";

class ScriptPageTest : public testing::Test {
 protected:
  ScriptPageTest() : page_(host_) {
    page_.meScript->setText(kScript);
    page_.bbSave->setEnabled(false);
  }
  TTestWizardHost host_;
  TScriptPage page_;
};

TEST_F(ScriptPageTest, EditorIsTheNamedScintilla) {
  EXPECT_EQ(page_.meScript->objectName(), "meScript");
  EXPECT_EQ(page_.findChild<QsciScintilla*>("meScript"), page_.meScript);
  EXPECT_EQ(page_.meScript->tabWidth(), 4);
  EXPECT_EQ(page_.meScript->edgeColumn(), 80);
}

TEST_F(ScriptPageTest, AnEditArmsSave) {
  page_.meScript->insertAt("# note\r\n", 0, 0);
  EXPECT_TRUE(page_.bbSave->isEnabled());
}

TEST_F(ScriptPageTest, SelectionDrivesCopyAndCut) {
  page_.UpdateSelectionButtons();
  EXPECT_FALSE(page_.bbCopy->isEnabled());
  EXPECT_FALSE(page_.bbCut->isEnabled());
  page_.meScript->setSelection(0, 0, 0, 6);
  EXPECT_TRUE(page_.bbCopy->isEnabled());
  EXPECT_TRUE(page_.bbCut->isEnabled());
  page_.bbCopy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "DELETE");
  page_.meScript->setCursorPosition(1, 0);
  EXPECT_FALSE(page_.bbCopy->isEnabled());
}

TEST_F(ScriptPageTest, ClipboardDrivesPasteAndClear) {
  QApplication::clipboard()->setText("COMMIT;");
  page_.UpdateClipboardButtons();
  EXPECT_TRUE(page_.bbPaste->isEnabled());
  EXPECT_TRUE(page_.bbClearClipBrd->isEnabled());
  page_.bbClearClipBrd->trigger();
  EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
  EXPECT_FALSE(page_.bbPaste->isEnabled());
  EXPECT_FALSE(page_.bbClearClipBrd->isEnabled());
}

TEST_F(ScriptPageTest, SaveKeyWorksFromTheEditor) {
  int saves = 0;
  QObject::disconnect(page_.bbSave, &QAction::triggered, nullptr, nullptr);
  QObject::connect(page_.bbSave, &QAction::triggered, [&saves] { ++saves; });
  page_.bbSave->setEnabled(true);
  page_.show();
  page_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page_));
  page_.meScript->setFocus();
  QTest::keyClick(page_.meScript, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(saves, 1);
}

TEST_F(ScriptPageTest, FindSelectsTheTextAndFindNextGoesOn) {
  AnswerModal([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>()->setText("`t`");
    ClickButton(dialog, "OK");
  });
  page_.bbFind->trigger();
  ASSERT_TRUE(ModalAnswered());
  int line = -1, index = -1;
  page_.meScript->getCursorPosition(&line, &index);
  EXPECT_EQ(page_.meScript->selectedText(), "`t`");
  EXPECT_EQ(line, 0);
  page_.bbFindNext->trigger();
  page_.meScript->getCursorPosition(&line, &index);
  EXPECT_EQ(page_.meScript->selectedText(), "`t`");
  EXPECT_EQ(line, 2);
}

TEST_F(ScriptPageTest, MissingTextIsReported) {
  QString message;
  AnswerModal([&message](QWidget* dialog) {
    dialog->findChild<QLineEdit*>()->setText("INSERT");
    // The message about the missing text comes next.
    AnswerModal([&message](QWidget* box) {
      if (auto* form = qobject_cast<TMessageForm*>(box)) message = form->MessageLabel()->text();
      ClickButton(box, "OK");
    });
    ClickButton(dialog, "OK");
  });
  page_.bbFind->trigger();
  EXPECT_TRUE(ModalAnswered());
  EXPECT_EQ(message, "Text \"INSERT\" not found");
}

// Replace asks for the text, its replacement, then about each occurrence: Yes replaces it, No
// leaves it.
TEST_F(ScriptPageTest, ReplaceAsksForEachOccurrence) {
  AnswerModal([](QWidget* find) {
    find->findChild<QLineEdit*>()->setText("`t`");
    AnswerModal([](QWidget* replacement) {
      replacement->findChild<QLineEdit*>()->setText("`u`");
      AnswerModal([](QWidget* first) {
        AnswerModal([](QWidget* second) { ClickButton(second, "Yes"); });
        ClickButton(first, "No");
      });
      ClickButton(replacement, "OK");
    });
    ClickButton(find, "OK");
  });
  page_.bbReplace->trigger();
  EXPECT_TRUE(ModalAnswered());
  EXPECT_EQ(page_.meScript->text(),
            "DELETE FROM `t` WHERE `id` = 5;\r\nCOMMIT;\r\nUPDATE `u` SET `a` = 1;");
}

}  // namespace
}  // namespace dv::test
