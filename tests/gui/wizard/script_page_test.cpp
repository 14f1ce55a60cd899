// The script page's editor and toolbar without a server: edits arm Save, the selection and
// the clipboard drive the clipboard buttons, the keys work from the editor, Find moves to the
// text or says that it is missing, and Format lays the script out.
#include "gui/wizard/script_page.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <vector>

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

// Format lays out the selection (the rest of the script stays as it was), or the whole script
// when nothing is selected; the key and the editor's context menu both do it, and it arms Save.
struct FormatCase {
  const char* name;
  bool by_menu;
  bool select;  // the middle statement selected, else nothing
  const char* expected;
};

TEST_F(ScriptPageTest, FormatLaysOutTheSelectionOrTheWholeScriptByKeyOrMenu) {
  const QString script = "COMMIT;\r\nselect a ,  b   from t;\r\nCOMMIT;";
  const char* selection_formatted = "COMMIT;\r\nselect\r\n  a,\r\n  b\r\nfrom\r\n  t;\r\nCOMMIT;";
  const std::vector<FormatCase> cases = {
      {"selection by key", false, true, selection_formatted},
      {"selection by menu", true, true, selection_formatted},
      {"whole script by key", false, false, selection_formatted},
  };
  page_.show();
  page_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page_));
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    page_.meScript->setText(script);
    page_.bbSave->setEnabled(false);
    if (c.select)
      page_.meScript->setSelection(1, 0, 1, 22);
    else
      page_.meScript->setCursorPosition(0, 0);
    page_.meScript->setFocus();
    if (c.by_menu) {
      QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(10, 10),
                                page_.meScript->mapToGlobal(QPoint(10, 10)));
      QApplication::sendEvent(page_.meScript, &request);
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      auto* format = menu->findChild<QAction*>("miFormat");
      ASSERT_NE(format, nullptr);
      EXPECT_TRUE(format->text().startsWith("Format\t")) << format->text().toStdString();
      EXPECT_EQ(QKeySequence(format->text().section('\t', 1)),
                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
      EXPECT_TRUE(format->isEnabled());
      format->trigger();
      menu->close();
    } else {
      QTest::keyClick(page_.meScript, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    }
    EXPECT_EQ(page_.meScript->text().toStdString(), c.expected);
    EXPECT_TRUE(page_.bbSave->isEnabled());
  }
  // A read-only editor offers Format disabled.
  page_.meScript->setReadOnly(true);
  QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(10, 10),
                            page_.meScript->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(page_.meScript, &request);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->findChild<QAction*>("miFormat"), nullptr);
  EXPECT_FALSE(menu->findChild<QAction*>("miFormat")->isEnabled());
  menu->close();
}

}  // namespace
}  // namespace dv::test
