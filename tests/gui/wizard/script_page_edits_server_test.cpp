// The script page of the wizard window as the user edits a made script: Format (Ctrl+Shift+F)
// keeps the caret where it was in the text and in view instead of selecting everything and
// showing the end, and leaving the page asks whether to save only when the text differs from
// the script as it was made (edits undone, or typed and deleted again, ask nothing).
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "compare/options/connection_prefs.h"
#include "compare/options/job_options.h"
#include "gui/connection/connection_frames.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/script_page.h"
#include "gui/wizard/wizard_form.h"
#include "tests/compare/test_job_options.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/connection_page_fill.h"
#include "tests/gui/support/server_prefs.h"
#include "tests/gui/support/wizard_steps.h"
#include "tests/metadata/my_test_database.h"

namespace dv::test {
namespace {

// Answers every question the window asks with No while it lives, and keeps their texts.
class QuestionWatch {
 public:
  QuestionWatch() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == last_) return;
      last_ = modal;
      auto* box = qobject_cast<TMessageForm*>(modal);
      asked.push_back(box ? box->MessageLabel()->text() : modal->windowTitle());
      ClickButton(modal, "No");
    });
    timer_.start();
  }
  std::vector<QString> asked;

 private:
  QTimer timer_;
  QPointer<QWidget> last_;
};

// The characters that are not blanks, from the caret on (at most count).
QString MarksFromCaret(QsciScintilla& editor, int count) {
  int line = 0;
  int index = 0;
  editor.getCursorPosition(&line, &index);
  const QString text = editor.text();
  const qsizetype caret = QString::fromUtf8(text.toUtf8().left(
                              static_cast<qsizetype>(editor.positionFromLineIndex(line, index))))
                              .size();
  QString marks;
  for (qsizetype i = caret; i < text.size() && marks.size() < count; ++i)
    if (!text.at(i).isSpace()) marks += text.at(i);
  return marks;
}

class WizardScriptEdits : public ::testing::Test {
 protected:
  WizardScriptEdits() : source_(UniqueName("sesrc")), target_(UniqueName("setrg")) {
    for (const std::string& db : {source_, target_}) {
      session_.Exec("CREATE DATABASE `" + db + "`");
      session_.Exec("CREATE TABLE `" + db + "`.items (id INT PRIMARY KEY, name VARCHAR(20))");
      session_.Exec("INSERT INTO `" + db +
                    "`.items SELECT seq, CONCAT('n', seq) FROM seq_1_to_400");
    }
    session_.Exec("UPDATE `" + target_ + "`.items SET name = 'x' WHERE id % 2 = 0");
    form_->Options().ConfirmExit = false;
    form_->resize(900, 700);
    form_->show();
    FillConnectionPage(*form_, source_, target_);
  }
  ~WizardScriptEdits() override {
    form_->close();
    form_.reset();
    for (const std::string& db : {source_, target_})
      session_.Exec("DROP DATABASE IF EXISTS `" + db + "`");
  }

  void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }


  PrivateSettings settings_;
  PlainSession session_;
  std::string source_;
  std::string target_;
  std::unique_ptr<TMyWizardForm> form_ = TWizardForm::Create<TMyWizardForm>();
};

TEST_F(WizardScriptEdits, FormatKeepsTheCaretsPlaceInTheTextAndInView) {
  ASSERT_NO_FATAL_FAILURE(NextUpToTheScriptPage(*form_));
  QsciScintilla& editor = *form_->ScriptPage().meScript;
  const QString made = editor.text();
  editor.setFocus();
  QTest::keyClick(&editor, Qt::Key_Home, Qt::ControlModifier);
  for (int i = 0; i < 150; ++i) QTest::keyClick(&editor, Qt::Key_Down);
  QTest::keyClick(&editor, Qt::Key_End);
  QTest::keyClick(&editor, Qt::Key_Left);
  const QString marks = MarksFromCaret(editor, 60);
  ASSERT_EQ(marks.size(), 60);

  QTest::keyClick(&editor, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_NE(editor.text(), made) << "Format changed nothing";
  EXPECT_FALSE(editor.hasSelectedText());
  EXPECT_EQ(MarksFromCaret(editor, 60), marks);
  int line = 0;
  int index = 0;
  editor.getCursorPosition(&line, &index);
  const int first = editor.firstVisibleLine();
  const int rows = static_cast<int>(editor.SendScintilla(QsciScintilla::SCI_LINESONSCREEN));
  EXPECT_GE(line, first);
  EXPECT_LT(line, first + rows) << "the caret is out of view";

  // One undo step brings the made script back.
  QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(editor.text(), made);
}

TEST_F(WizardScriptEdits, LeavingAsksOnlyWhenTheTextDiffersFromTheMadeScript) {
  ASSERT_NO_FATAL_FAILURE(NextUpToTheScriptPage(*form_));
  TScriptPage& page = form_->ScriptPage();
  QsciScintilla& editor = *page.meScript;
  const QString made = editor.text();
  const struct {
    const char* what;
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
    bool asked;
    // Save stays enabled while the editor is away from the made script in its undo history.
    bool save_enabled;
  } cases[] = {
      {"typed, then every edit undone",
       {{Qt::Key_A, {}}, {Qt::Key_B, {}}, {Qt::Key_Z, Qt::ControlModifier},
        {Qt::Key_Z, Qt::ControlModifier}},
       false, false},
      {"typed and deleted again", {{Qt::Key_A, {}}, {Qt::Key_Backspace, {}}}, false, true},
      {"formatted, then undone",
       {{Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier}, {Qt::Key_Z, Qt::ControlModifier}},
       false, false},
      {"a real edit", {{Qt::Key_A, {}}}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kScriptPage);
    editor.setFocus();
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    for (const auto& [key, modifiers] : c.keys)
      QTest::keyClick(&editor, static_cast<Qt::Key>(key), modifiers);
    EXPECT_EQ(page.bbSave->isEnabled(), c.save_enabled);
    QuestionWatch watch;
    Click(form_->buBack);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kPrepareSyncPage);
    ASSERT_EQ(watch.asked.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_TRUE(watch.asked[0].contains("Save script?")) << watch.asked[0].toStdString();
    }
    // No (or nothing to save): the made script is in the editor again.
    EXPECT_EQ(editor.text(), made);
    Click(form_->buNext);
  }
}

}  // namespace
}  // namespace dv::test
