// The synchronization log without a server: it is the script editor's memo without its gutter,
// read-only, and the editor's keys, its search and Find / Find next work on it as on the script.
#include "gui/wizard/sync_log_page.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "gui/dialogs/message_dialogs.h"
#include "gui/editor/sql_editor_memo.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/test_wizard_host.h"

namespace dv::test {
namespace {

const QString kLog =
    "Executing script...\n"
    "ERROR: Duplicate entry '1' for key 'PRIMARY'\n\nStatement: \nINSERT INTO `t` VALUES (1)\n"
    "..................................\n"
    "ERROR: Table 'db.u' doesn't exist\n";

class SyncLogPageTest : public testing::Test {
 protected:
  // The window is the page's parent and deletes it, so the plain pointer needs no cleanup.
  SyncLogPageTest() : page_(new TSyncLogPage(host_, &window_)) {
    auto* layout = new QVBoxLayout(&window_);
    layout->addWidget(page_);
    window_.resize(640, 400);
    window_.show();
    QApplication::setActiveWindow(&window_);
    // EXPECT, because GoogleTest's ASSERT macros cannot be used in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
    // As the run writes it: CR LF line ends, piece by piece.
    page_->AddToLog("Executing script...");
    // Starts with the line break that ends the first piece, so pieces must be joined as they come,
    // with no break added between them.
    page_->AddToLog(
        "\r\nERROR: Duplicate entry '1' for key 'PRIMARY'\r\n\r\nStatement: \r\nINSERT INTO `t` "
        "VALUES (1)\r\n" +
        QString(34, '.') + "\r\n");
    page_->AddToLog("ERROR: Table 'db.u' doesn't exist\r\n");
    log_ = page_->reResult;
    log_->setFocus();
  }

  // Caret and Length both count bytes, so they can be compared with each other.
  long Caret() const { return log_->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS); }
  long Length() const { return log_->SendScintilla(QsciScintillaBase::SCI_GETLENGTH); }
  int CaretLine() const {
    int line = -1, index = -1;
    log_->getCursorPosition(&line, &index);
    return line;
  }
  void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(log_, static_cast<Qt::Key>(key), modifiers);
  }
  // The window active again after a dialog, as a window manager makes it.
  void Reactivate() {
    // Closing a dialog need not bring activation and focus back in a test run, and the next key
    // would then miss the log.
    QApplication::setActiveWindow(&window_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    log_->setFocus();
  }

  TTestWizardHost host_;
  // Must stand before page_: members are built in this order, and the page takes the window as its
  // parent.
  QWidget window_;
  TSyncLogPage* page_;
  TSQLUniMemo* log_ = nullptr;
};

TEST_F(SyncLogPageTest, TheLogIsTheEditorsMemoWithoutGutterAndReadOnly) {
  EXPECT_EQ(page_->findChild<TSQLUniMemo*>("reResult"), log_);
  EXPECT_EQ(page_->LogText(), kLog);
  EXPECT_EQ(Caret(), Length()) << "the caret stays at the end of the log";
  EXPECT_FALSE(log_->GutterVisible());
  // Margins are numbered from 0 and there are five by default; a width of 0 for each means that
  // nothing is drawn beside the text.
  for (unsigned long margin = 0; margin < 5; ++margin)
    EXPECT_EQ(log_->SendScintilla(QsciScintillaBase::SCI_GETMARGINWIDTHN, margin), 0) << margin;

  // The user cannot change it: typing, deleting, pasting, cutting, undoing.
  QApplication::clipboard()->setText("pasted");
  // With the caret inside the text both Delete and Backspace would have something to remove; at
  // the end of the log Delete would prove nothing.
  log_->setCursorPosition(1, 0);
  for (int key : {int(Qt::Key_X), int(Qt::Key_Delete), int(Qt::Key_Backspace), int(Qt::Key_Return)})
    Press(key);
  Press(Qt::Key_V, Qt::ControlModifier);
  Press(Qt::Key_Y, Qt::ControlModifier);  // Delete Line
  // With everything selected, a cut that got through would empty the log.
  log_->selectAll();
  Press(Qt::Key_X, Qt::ControlModifier);
  Press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(page_->LogText(), kLog);

  // The next run writes a new log.
  page_->ClearLog();
  EXPECT_EQ(page_->LogText(), "");
  page_->AddToLog("Executing script...");
  EXPECT_EQ(page_->LogText(), "Executing script...");
  Press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(page_->LogText(), "Executing script...") << "the run's writing is nothing to undo";
}

TEST_F(SyncLogPageTest, TheEditorsKeysAndSearchWorkOnTheLog) {
  Press(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(Caret(), 0);
  Press(Qt::Key_Down);
  Press(Qt::Key_End);
  EXPECT_EQ(CaretLine(), 1);
  EXPECT_EQ(log_->text(1), "ERROR: Duplicate entry '1' for key 'PRIMARY'\n");
  // Selects back from the line end reached above, so the line break stays out of the selection and
  // of the copied text.
  Press(Qt::Key_Home, Qt::ShiftModifier);
  EXPECT_EQ(log_->selectedText(), "ERROR: Duplicate entry '1' for key 'PRIMARY'");
  Press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "ERROR: Duplicate entry '1' for key 'PRIMARY'");
  Press(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(log_->selectedText(), kLog);

  // The editor's own search, Ctrl+I: the text typed, then the next occurrence.
  Press(Qt::Key_Home, Qt::ControlModifier);
  Press(Qt::Key_I, Qt::ControlModifier);
  // Typed in lower case and found in capitals, so this search ignores case. It starts at the
  // caret, which is why the caret was put at the top first.
  QTest::keyClicks(log_, "error");
  EXPECT_EQ(log_->selectedText(), "ERROR");
  EXPECT_EQ(CaretLine(), 1);
  Press(Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(CaretLine(), 6);
  Press(Qt::Key_Escape);
  // The letters typed for the search must not have ended up in the log.
  EXPECT_EQ(page_->LogText(), kLog);
}

TEST_F(SyncLogPageTest, FindAndFindNextSearchTheLog) {
  Press(Qt::Key_Home, Qt::ControlModifier);
  AnswerModal([](QWidget* dialog) {
    EXPECT_EQ(dialog->objectName(), "fmFind");
    dialog->findChild<QLineEdit*>()->setText("ERROR:");
    ClickButton(dialog, "OK");
  });
  Press(Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(ModalAnswered());
  EXPECT_EQ(log_->selectedText(), "ERROR:");
  EXPECT_EQ(CaretLine(), 1);
  Reactivate();
  Press(Qt::Key_F3);
  EXPECT_EQ(log_->selectedText(), "ERROR:");
  EXPECT_EQ(CaretLine(), 6);

  QString message;
  AnswerModal([&message](QWidget* dialog) {
    EXPECT_EQ(dialog->findChild<QLineEdit*>()->text(), "ERROR:") << "the last search";
    // The log holds the same words with `t`, so a search that settled for part of the text would
    // wrongly succeed.
    dialog->findChild<QLineEdit*>()->setText("INSERT INTO `u`");
    AnswerModal([&message](QWidget* box) {
      if (auto* form = qobject_cast<TMessageForm*>(box)) message = form->MessageLabel()->text();
      ClickButton(box, "OK");
    });
    ClickButton(dialog, "OK");
  });
  Press(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(ModalAnswered());
  EXPECT_EQ(message, "Text \"INSERT INTO `u`\" not found");
  EXPECT_EQ(page_->LogText(), kLog);
}

}  // namespace
}  // namespace dv::test
