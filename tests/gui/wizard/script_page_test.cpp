// The script page's editor and toolbar without a server: edits arm Save, the selection and
// the clipboard drive the clipboard buttons, the keys work from the editor, Find moves to the
// text or says that it is missing (with case, whole words and direction), Replace asks about each
// occurrence or replaces all, and Format lays the script out.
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
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <vector>

#include "baseapp/common_functions.h"
#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/editor/find_replace_dialog.h"
#include "gui/wizard/wizard_host.h"
#include "platform/exceptions.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/test_wizard_host.h"
#include "tests/support/temp_dir.h"

namespace dv::test {
namespace {

// Drives one script page through its toolbar actions, its keys and its context menu, and reads the
// outcome back from the editor text, the selection, the clipboard and the enabled state of the
// actions. The fixture gives each test a fresh page with a known three-line script and Save
// switched off. An action that opens a dialog returns only after the dialog is closed, so a test
// registers its answer with AnswerModal first and triggers the action afterwards. Where one dialog
// leads to another, the second answer is registered inside the first. Table-driven tests reuse the
// page between cases, so each case sets text and caret anew.
const QString kScript = "DELETE FROM `t` WHERE `id` = 5;\r\nCOMMIT;\r\nUPDATE `t` SET `a` = 1;";

class ScriptPageTest : public testing::Test {
 protected:
  // Save is switched off after the text is set, because loading text may count as an edit;
  // otherwise a test that expects an edit to enable Save could pass without one.
  ScriptPageTest() : page_(host_) {
    page_.meScript->setText(kScript);
    page_.bbSave->setEnabled(false);
  }
  // Declared before the page, which is built on it, so the host is also destroyed after the page.
  TTestWizardHost host_;
  TScriptPage page_;
};

TEST_F(ScriptPageTest, EditorIsTheNamedScintilla) {
  EXPECT_EQ(page_.meScript->objectName(), "meScript");
  // Looking the editor up by name must give the very object the member points to, so code that
  // searches by object name and code that uses the member work on the same editor.
  EXPECT_EQ(page_.findChild<QsciScintilla*>("meScript"), page_.meScript);
  EXPECT_EQ(page_.meScript->tabWidth(), 4);
  EXPECT_EQ(page_.meScript->edgeColumn(), 80);
}

TEST_F(ScriptPageTest, AnEditArmsSave) {
  page_.meScript->insertAt("# note\r\n", 0, 0);
  EXPECT_TRUE(page_.bbSave->isEnabled());
}

TEST_F(ScriptPageTest, SelectionDrivesCopyAndCut) {
  // The first state is asked for by hand; from here on no update call is made, so the buttons have
  // to follow the editor's own selection changes.
  page_.UpdateSelectionButtons();
  EXPECT_FALSE(page_.bbCopy->isEnabled());
  EXPECT_FALSE(page_.bbCut->isEnabled());
  // Columns 0 to 6 of the first line are exactly the word DELETE, which the clipboard check below
  // relies on.
  page_.meScript->setSelection(0, 0, 0, 6);
  EXPECT_TRUE(page_.bbCopy->isEnabled());
  EXPECT_TRUE(page_.bbCut->isEnabled());
  page_.bbCopy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "DELETE");
  // Moving the caret drops the selection, and Copy has to go off with it.
  page_.meScript->setCursorPosition(1, 0);
  EXPECT_FALSE(page_.bbCopy->isEnabled());
}

TEST_F(ScriptPageTest, ClipboardDrivesPasteAndClear) {
  QApplication::clipboard()->setText("COMMIT;");
  // Called once to take in the text just put on the clipboard. After Clear there is no such call,
  // so the page must refresh Paste and Clear itself.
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
  // Takes the page's own handler off the action, so the key press only raises the counter and no
  // real save is tried on a host that has no comparison behind it.
  QObject::disconnect(page_.bbSave, &QAction::triggered, nullptr, nullptr);
  QObject::connect(page_.bbSave, &QAction::triggered, [&saves] { ++saves; });
  // A disabled action does not trigger, and the fixture left Save disabled, so without this the
  // count would stay 0.
  page_.bbSave->setEnabled(true);
  page_.show();
  page_.activateWindow();
  // Qt hands shortcuts to the active window, so the key is sent only once the page has become
  // active.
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
    // Clicked last, since the click starts the search and the message box it brings up must
    // already have its answer waiting.
    ClickButton(dialog, "OK");
  });
  page_.bbFind->trigger();
  EXPECT_TRUE(ModalAnswered());
  EXPECT_EQ(message, "Text \"INSERT\" not found");
}

// The positions where the selection starts after Find and then Find next, three times.
struct FindCase {
  const char* what;
  bool match_case;
  bool whole_word;
  bool backward;
  // The first entry belongs to Find, the other three to Find next, so a table row also shows where
  // the search wraps round.
  std::vector<long> starts;
};

// Scintilla counts positions in bytes; the scripts searched here are plain ASCII, so these equal
// the character offsets in the tables.
long SelectionStart(QsciScintilla* editor) {
  return editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
}

// Fills the open find or replace dialog and clicks one of its buttons.
void FillFindDialog(QWidget* dialog, const QString& text, bool match_case, bool whole_word,
                    bool backward, const QString& replacement, const QString& button) {
  // Serves both dialogs, Find and Replace. A failed assertion here leaves only this helper, not
  // the test that called it.
  auto* form = qobject_cast<TFindReplaceDialog*>(dialog);
  ASSERT_NE(form, nullptr);
  form->edFind->setText(text);
  // The replacement field may be null, as in the plain Find dialog, and the replacement is then
  // ignored.
  if (form->edReplace) form->edReplace->setText(replacement);
  // Every choice is written in both directions, on or off, because the dialog keeps what was
  // entered and an earlier case would otherwise show through.
  form->cbCase->setChecked(match_case);
  form->cbWholeWord->setChecked(whole_word);
  (backward ? form->rbBackward : form->rbForward)->setChecked(true);
  ClickButton(dialog, button);
}

TEST_F(ScriptPageTest, FindHonoursCaseWholeWordsAndDirection) {
  // "sel" at 0, 4 ("Sel"), 8 (inside "selected") and 17 ("SEL").
  const QString script = "sel Sel selected SEL;";
  // With whole words the hit at 8 drops out, because "selected" goes on after "sel"; with case
  // only 0 and 8 are left. Searching past the last hit wraps: "case" gives 0, 8, 0, 8, and
  // "backward" gives 17, 4, 0 and then 17 again.
  const std::vector<FindCase> cases = {
      {"any case, any part", false, false, false, {0, 4, 8, 17}},
      {"case", true, false, false, {0, 8, 0, 8}},
      {"whole words", false, true, false, {0, 4, 17, 0}},
      {"case and whole words", true, true, false, {0, 0, 0, 0}},
      {"backward", false, true, true, {17, 4, 0, 17}},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.what);
    page_.meScript->setText(script);
    // The script has 21 characters, so a backward search starts at 21, behind the last hit at 17,
    // and a forward one at 0.
    const long from = c.backward ? script.size() : 0;
    // Equal ends set a bare caret; a selection left over from the case before could shift the
    // start of the search.
    page_.meScript->SendScintilla(QsciScintillaBase::SCI_SETSEL, from, from);
    AnswerModal([&c](QWidget* dialog) {
      FillFindDialog(dialog, "sel", c.match_case, c.whole_word, c.backward, {}, "OK");
    });
    page_.bbFind->trigger();
    ASSERT_TRUE(ModalAnswered());
    std::vector<long> starts{SelectionStart(page_.meScript)};
    EXPECT_EQ(page_.meScript->selectedText().compare("sel", Qt::CaseInsensitive), 0);
    for (int i = 0; i < 3; ++i) {
      page_.bbFindNext->trigger();
      starts.push_back(SelectionStart(page_.meScript));
    }
    EXPECT_EQ(starts, c.starts);
  }
}

// Replace walks the occurrences from the caret and asks about each: Yes replaces, No passes
// over, All replaces this and the rest, Cancel stops; the dialog keeps what was entered.
struct ReplaceCase {
  const char* what;
  // One answer for each question expected, in the order asked; the test compares the two counts,
  // so a question too few is noticed as well.
  std::vector<QString> answers;
  const char* expected;
};

TEST_F(ScriptPageTest, ReplaceAsksForEachOccurrenceAndCanBeStopped) {
  const QString script = "`t`; `t`; `t`; `t`;";
  // In the first row "No" leaves the first match, "Yes" changes the second, and "Cancel" keeps the
  // third and fourth. In the second row "All" at the second question changes matches two to four
  // without asking again, hence two answers for four matches.
  const std::vector<ReplaceCase> cases = {
      {"no, yes, cancel", {"No", "Yes", "Cancel"}, "`t`; `u`; `t`; `t`;"},
      {"yes, all", {"Yes", "All"}, "`u`; `u`; `u`; `u`;"},
      {"no to each", {"No", "No", "No", "No"}, "`t`; `t`; `t`; `t`;"},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    page_.meScript->setText(script);
    page_.meScript->setCursorPosition(0, 0);
    std::vector<QString> questions;
    // Registers the answer to question i, whose callback registers the one for i + 1, and stops
    // when the answers run out. It is a std::function so that the lambda can call itself, and i is
    // captured by value because the callback runs after this call has returned.
    std::function<void(std::size_t)> answer_from = [&](std::size_t i) {
      if (i >= c.answers.size()) return;
      AnswerModal([&, i](QWidget* box) {
        if (auto* form = qobject_cast<TMessageForm*>(box))
          questions.push_back(form->MessageLabel()->text());
        const QString button = c.answers[i];
        // Must come before the click, which lets the walk go on and brings up the next question.
        answer_from(i + 1);
        ClickButton(box, button);
      });
    };
    AnswerModal([&](QWidget* dialog) {
      // The first question appears only after OK in the replace dialog, so its answer is
      // registered while that dialog is still open.
      answer_from(0);
      FillFindDialog(dialog, "`t`", false, false, false, "`u`", "OK");
    });
    page_.bbReplace->trigger();
    EXPECT_EQ(page_.meScript->text(), c.expected);
    EXPECT_EQ(questions.size(), c.answers.size());
    // The count check above does not end the test when it fails, so an empty list must not be
    // indexed.
    if (!questions.empty()) {
      EXPECT_EQ(questions[0], "Replace this occurence of '`t`'?");
    }
  }
  // The dialog opens with what was entered last.
  AnswerModal([](QWidget* dialog) {
    auto* form = qobject_cast<TFindReplaceDialog*>(dialog);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->edFind->text(), "`t`");
    EXPECT_EQ(form->edReplace->text(), "`u`");
    ClickButton(dialog, "Cancel");
  });
  page_.bbReplace->trigger();
  EXPECT_TRUE(ModalAnswered());
}

TEST_F(ScriptPageTest, ReplaceAllReplacesEveryMatchAtOnceAsOneUndoStep) {
  const QString script = "DELETE FROM t; delete from t; DELETED;";
  page_.meScript->setText(script);
  page_.meScript->setCursorPosition(0, 20);  // Replace All does not start at the caret
  AnswerModal([](QWidget* dialog) {
    // Case rules out "delete" and whole words rule out "DELETED", which leaves the single match at
    // offset 0, before the caret at column 20.
    FillFindDialog(dialog, "DELETE", true, true, false, "REMOVE", "Replace All");
  });
  page_.bbReplace->trigger();
  ASSERT_TRUE(ModalAnswered());
  EXPECT_EQ(page_.meScript->text(), "REMOVE FROM t; delete from t; DELETED;");
  // Undone in one step, which also puts back the script that the last check compares with.
  page_.meScript->undo();
  EXPECT_EQ(page_.meScript->text(), script);

  // Nothing to replace: said so.
  QString message;
  AnswerModal([&message](QWidget* dialog) {
    AnswerModal([&message](QWidget* box) {
      if (auto* form = qobject_cast<TMessageForm*>(box)) message = form->MessageLabel()->text();
      ClickButton(box, "OK");
    });
    FillFindDialog(dialog, "INSERT", false, false, false, "x", "Replace All");
  });
  page_.bbReplace->trigger();
  EXPECT_EQ(message, "Text \"INSERT\" not found");
  EXPECT_EQ(page_.meScript->text(), script);
}

// The dialogs' captions come from the active language every time they open.
TEST_F(ScriptPageTest, FindAndReplaceDialogsShowTheActiveLanguage) {
  TempDir dir;
  WriteFileBytes(dir.File("de.lng"),
                 "[General Settings]\n"
                 "LanguageName=\"Deutsch\"\n"
                 "[Additional]\n"
                 "sEc_fmReplace=\"Text ersetzen\"\n"
                 "sEc_laFind=\"Suchen nach:\"\n"
                 "sEc_laReplace=\"Ersetzen durch:\"\n"
                 "sEc_cbCase=\"Gross-/Kleinschreibung\"\n"
                 "sEc_cbWholeWord=\"Nur ganze Woerter\"\n"
                 "sEc_gbDirection=\"Richtung\"\n"
                 "sEc_rbForward=\"Vorwaerts\"\n"
                 "sEc_rbBackward=\"Rueckwaerts\"\n"
                 "sEc_bReplaceAll=\"Alle ersetzen\"\n"
                 "sEc_bCancel=\"Abbrechen\"\n");
  // Declared after the directory, so it is gone before the language file is deleted.
  TZanvoLanguageSource source;
  source.Languages().Add("Deutsch=" + dir.File("de.lng"));
  SetLangSource(&source);
  source.SetActiveLanguage(0);
  InitOrvCommonFunx(GetLangString);
  QStringList shown;
  AnswerModal([&shown](QWidget* dialog) {
    auto* form = qobject_cast<TFindReplaceDialog*>(dialog);
    ASSERT_NE(form, nullptr);
    shown << form->windowTitle() << form->laFind->text() << form->laReplace->text()
          << form->cbCase->text() << form->cbWholeWord->text() << form->gbDirection->title()
          << form->rbForward->text() << form->rbBackward->text() << form->bReplaceAll->text()
          << form->bCancel->text();
    // Cancel is found by its translated caption, so the click depends on the language being active
    // too.
    ClickButton(dialog, "Abbrechen");
  });
  page_.bbReplace->trigger();
  // Both hooks are global while the source is a local of this test, so they are cleared before it
  // goes away; later tests also look for the English captions.
  InitOrvCommonFunx(nullptr);
  SetLangSource(nullptr);
  EXPECT_EQ(shown, (QStringList{"Text ersetzen", "Suchen nach:", "Ersetzen durch:",
                                "Gross-/Kleinschreibung", "Nur ganze Woerter", "Richtung",
                                "Vorwaerts", "Rueckwaerts", "Alle ersetzen", "Abbrechen"}));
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
  // One text serves all three cases: the COMMIT lines are already laid out, so formatting
  // everything changes just the middle statement. The keywords keep their lower case and the new
  // breaks are CR LF like the rest.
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
    // Setting the text may enable Save, and the check at the end of the case must see it enabled
    // by Format alone.
    page_.bbSave->setEnabled(false);
    // Columns 0 to 22 reach just past the "t" and leave out the semicolon at column 22, which must
    // stay directly behind the formatted text.
    if (c.select)
      page_.meScript->setSelection(1, 0, 1, 22);
    else
      page_.meScript->setCursorPosition(0, 0);
    page_.meScript->setFocus();
    if (c.by_menu) {
      QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(10, 10),
                                page_.meScript->mapToGlobal(QPoint(10, 10)));
      QApplication::sendEvent(page_.meScript, &request);
      // The event returns with the menu still open, so it can be picked up as the active popup.
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      auto* format = menu->findChild<QAction*>("miFormat");
      ASSERT_NE(format, nullptr);
      EXPECT_TRUE(format->text().startsWith("Format\t")) << format->text().toStdString();
      // The part after the tab is parsed into a key sequence, so the comparison is about the keys
      // and not about how they are spelled.
      EXPECT_EQ(QKeySequence(format->text().section('\t', 1)),
                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
      EXPECT_TRUE(format->isEnabled());
      format->trigger();
      // An open popup takes the keyboard and would be found again by the next lookup, so it is
      // closed before the next case.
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
