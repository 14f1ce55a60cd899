// The program's message and input boxes driven as a user drives them: texts, buttons and their
// results, Escape, Enter on the default button, the details memo, the check box, the layout of
// long and multi-line messages, masked and long input, and the button widths after a language
// switch.
#include "gui/dialogs/message_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <memory>
#include <vector>

#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "gui/dialogs/help_topics.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using B = TMsgDlgBtn;

// Each modal test arms its answer with AnswerModal first and only then calls the dialog function,
// which blocks; the armed callback clicks, types or closes while the box is open, and the result
// and the changed variables are checked once the call is back. Layout and button checks build the
// form with CreateMessageDialog or CreateInputQueryDialog instead and read its geometry, with a
// unique_ptr as owner. The help service, the show handler and the language source are set for the
// whole process, so the tests that set them take them back before their local objects are gone.
// Expected sizes come from the current font and screen, not from fixed pixel counts.
int HalfScreenWidth() {
  return QGuiApplication::primaryScreen()->geometry().width() / 2;
}

// The key goes to the child that holds the focus, as a real key press would, so an edit or a
// button sees it first and the dialog gets what the child passes on. A dialog without such a child
// takes the key itself.
void PressKey(QWidget* dialog, Qt::Key key) {
  QTest::keyClick(dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog, key);
}

// Runs a box through MessageDlgEx with an answer armed; the box's result.
int RunBox(TMsgDlgButtons buttons, const std::function<void(QWidget*)>& answer,
           TMsgDlgType type = TMsgDlgType::mtWarning) {
  // Armed before the call, because MessageDlgEx does not return until the box is closed and
  // nothing after it could press a key.
  test::AnswerModal(answer);
  const int result = MessageDlgEx("Proceed with the synchronization?", type, buttons, 0);
  // Without this check a result that fits by chance would pass even if the answer had not run.
  EXPECT_TRUE(test::ModalAnswered());
  return result;
}

// The expected results follow one order of choice: Cancel if it is in the set, else No, else OK,
// and mrCancel if there is none of them. Details does not count, so OK with Details gives mrOk,
// and NoToAll is not taken for No.
TEST(MessageDialogs, EscapeGivesTheCancelResultOfEveryButtonSet) {
  const struct {
    const char* name;
    TMsgDlgButtons buttons;
    int result;
  } cases[] = {
      {"OK Cancel", {B::mbOK, B::mbCancel}, mrCancel},
      {"Yes No", {B::mbYes, B::mbNo}, mrNo},
      {"Yes No Cancel", {B::mbYes, B::mbNo, B::mbCancel}, mrCancel},
      {"OK", {B::mbOK}, mrOk},
      {"OK Details", {B::mbOK, B::mbDetails}, mrOk},
      // No cancel button: Escape still closes the box, as a cancel.
      {"Abort Retry Ignore", {B::mbAbort, B::mbRetry, B::mbIgnore}, mrCancel},
      {"Yes to all, No to all", {B::mbYesToAll, B::mbNoToAll}, mrCancel},
      {"no buttons", {}, mrCancel},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunBox(c.buttons, [](QWidget* dialog) { PressKey(dialog, Qt::Key_Escape); }),
              c.result)
        << c.name;
    // The window's close box counts the same.
    EXPECT_EQ(RunBox(c.buttons, [](QWidget* dialog) { dialog->close(); }), c.result) << c.name;
  }
}

// OK goes before Yes as the default, and Retry is taken where neither is there: Yes No OK gives OK
// although Yes comes first. The cancel button is chosen apart from it, so the same set has No as
// its cancel button.
TEST(MessageDialogs, EnterPressesTheDefaultButton) {
  const struct {
    const char* name;
    TMsgDlgButtons buttons;
    const char* default_button;
    const char* cancel_button;
    int result;
  } cases[] = {
      {"OK Cancel", {B::mbOK, B::mbCancel}, "OK", "Cancel", mrOk},
      {"Yes No", {B::mbYes, B::mbNo}, "Yes", "No", mrYes},
      {"Yes No OK", {B::mbYes, B::mbNo, B::mbOK}, "OK", "No", mrOk},
      {"Abort Retry Ignore", {B::mbAbort, B::mbRetry, B::mbIgnore}, "Retry", "", mrRetry},
  };
  for (const auto& c : cases) {
    // This form is only asked which buttons it chose and is not run; the modal run further down
    // then shows that Enter really presses the chosen one.
    std::unique_ptr<TMessageForm> form(
        CreateMessageDialog("text", TMsgDlgType::mtWarning, c.buttons));
    // Fatal, because the next lines use the pointer.
    ASSERT_NE(form->DefaultButton(), nullptr) << c.name;
    EXPECT_EQ(form->DefaultButton()->objectName(), c.default_button) << c.name;
    EXPECT_TRUE(form->DefaultButton()->isDefault()) << c.name;
    // CancelButton() is null for Abort Retry Ignore, so the object name is read only where there
    // is a button.
    EXPECT_EQ(form->CancelButton() ? form->CancelButton()->objectName() : QString(),
              c.cancel_button)
        << c.name;
    EXPECT_EQ(RunBox(c.buttons, [](QWidget* dialog) { PressKey(dialog, Qt::Key_Return); }),
              c.result)
        << c.name;
  }
}

// The rows stand in the expected order from left to right, since each button is compared with the
// one before it. Buttons are found by object name and not by caption, as the two differ: Retry
// reads "&Repeat" and Ignore reads "S&kip". Help and Details are not among the rows, because a
// click on them leaves the box open and gives no result.
TEST(MessageDialogs, ButtonsStandInOrderWithTheirCaptionsAndResults) {
  const struct {
    B kind;
    const char* name;
    const char* caption;
    int result;
  } buttons[] = {
      {B::mbYes, "Yes", "&Yes", mrYes},
      {B::mbNo, "No", "&No", mrNo},
      {B::mbOK, "OK", "OK", mrOk},
      {B::mbCancel, "Cancel", "Cancel", mrCancel},
      {B::mbAbort, "Abort", "A&bort", mrAbort},
      {B::mbRetry, "Retry", "&Repeat", mrRetry},
      {B::mbIgnore, "Ignore", "S&kip", mrIgnore},
      {B::mbAll, "All", "&All", mrAll},
      {B::mbNoToAll, "NoToAll", "No &for all", mrNoToAll},
      {B::mbYesToAll, "YesToAll", "Yes for a&ll", mrYesToAll},
  };
  TMsgDlgButtons all;
  for (const auto& b : buttons) all.Include(b.kind);
  std::unique_ptr<TMessageForm> form(
      CreateMessageDialog("All of them", TMsgDlgType::mtCustom, all));
  // Starting at -1 lets the first button stand at x 0 and still pass the "greater than" check.
  int previous_right = -1;
  for (const auto& b : buttons) {
    QPushButton* button = form->findChild<QPushButton*>(b.name);
    ASSERT_NE(button, nullptr) << b.name;
    // The object name and the kind have to lead to the same widget, since the tests use both ways
    // to reach a button.
    EXPECT_EQ(button, form->Button(b.kind)) << b.name;
    EXPECT_EQ(button->text(), b.caption) << b.name;
    EXPECT_GT(button->x(), previous_right) << b.name;
    EXPECT_LE(button->geometry().right(), form->width()) << b.name;
    // QRect::right() is x + width - 1. A button at x 10 with width 75 ends at 84, so the next may
    // start at 85, touching it without overlapping.
    previous_right = button->geometry().right();
    const QString name = b.name;
    // The form above is not running, so a click there would give no result to check. A new box
    // with all ten buttons is run for each row instead.
    EXPECT_EQ(
        RunBox(all, [name](QWidget* dialog) { dialog->findChild<QPushButton*>(name)->click(); }),
        b.result)
        << b.name;
  }
}

TEST(MessageDialogs, TypeGivesCaptionAndIcon) {
  // A box of type mtCustom has no caption of its own and shows this name as its title, so the name
  // is set before the forms are made.
  QGuiApplication::setApplicationDisplayName("Delvora for MySQL");
  const struct {
    TMsgDlgType type;
    const char* caption;
    // Whether the form has a label named "Image"; mtCustom is the one type here without it.
    bool icon;
  } cases[] = {
      {TMsgDlgType::mtWarning, "Warning", true},
      {TMsgDlgType::mtError, "Error", true},
      {TMsgDlgType::mtInformation, "Information", true},
      {TMsgDlgType::mtConfirmation, "Question", true},
      {TMsgDlgType::mtCustom, "Delvora for MySQL", false},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TMessageForm> form(CreateMessageDialog("Message text", c.type, {B::mbOK}));
    EXPECT_EQ(form->windowTitle(), c.caption);
    EXPECT_EQ(form->objectName(), "fmMessage");
    EXPECT_EQ(form->MessageLabel()->text(), "Message text");
    auto* image = form->findChild<QLabel*>("Image");
    EXPECT_EQ(image != nullptr, c.icon) << c.caption;
    // The message stands right of the icon, never under it.
    if (image != nullptr) {
      EXPECT_GT(form->MessageLabel()->x(), image->geometry().right());
    }
  }
}

TEST(MessageDialogs, WrappersGiveTheirResults) {
  const struct {
    const char* click;
    bool confirmed;
  } confirm[] = {{"Yes", true}, {"No", false}};
  for (const auto& c : confirm) {
    const QString click = c.click;
    test::AnswerModal([click](QWidget* dialog) {
      EXPECT_EQ(dialog->windowTitle(), "Question");
      test::ClickButton(dialog, click);
    });
    EXPECT_EQ(ConfirmMessage("Delete the scheme?"), c.confirmed) << c.click;
  }
  // Escape stands for No in a question, so a box closed without an answer does not confirm the
  // deletion.
  test::AnswerModal([](QWidget* dialog) { PressKey(dialog, Qt::Key_Escape); });
  EXPECT_FALSE(ConfirmMessage("Delete the scheme?"));

  // The error box takes back a wait cursor before it asks.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Qt keeps override cursors on a stack. With two of them set, a single restore would leave the
  // wait cursor in place, so this shows that the whole stack is cleared.
  QApplication::setOverrideCursor(Qt::BusyCursor);
  bool cursor_restored = false;
  test::AnswerModal([&](QWidget* dialog) {
    // Read while the box is open: after the return it could no longer be told whether the cursor
    // came back before or after the user's answer.
    cursor_restored = QApplication::overrideCursor() == nullptr;
    EXPECT_EQ(dialog->windowTitle(), "Error");
    test::ClickButton(dialog, "OK");
  });
  ErrorMessage("Cannot connect");
  EXPECT_TRUE(test::ModalAnswered());
  EXPECT_TRUE(cursor_restored);

  test::AnswerModal([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Information");
    test::ClickButton(dialog, "OK");
  });
  InfoMessage("Done");
  EXPECT_TRUE(test::ModalAnswered());
}

TEST(MessageDialogs, DetailsAreFoldedInUntilTheButtonUnfoldsThem) {
  // Without details: OK alone.
  test::AnswerModal([](QWidget* dialog) {
    // findChildren also finds hidden widgets, so a Details button that was merely hidden would be
    // counted and fail here.
    EXPECT_EQ(dialog->findChildren<QPushButton*>().size(), 1);
    EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("Memo"), nullptr);
    test::ClickButton(dialog, "OK");
  });
  ShowMessageEx("Finished.");
  EXPECT_TRUE(test::ModalAnswered());

  const QString details = "INSERT INTO `t` VALUES (1);\nINSERT INTO `t` VALUES (2);";
  test::AnswerModal([&](QWidget* dialog) {
    auto* form = qobject_cast<TMessageForm*>(dialog);
    // A fatal assertion in here leaves the callback alone, not the test function around it.
    ASSERT_NE(form, nullptr);
    QPushButton* button = form->Button(B::mbDetails);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "&Details >>");
    EXPECT_TRUE(button->isEnabled());
    // The memo exists and holds its text while the box is still folded. It lies past the bottom
    // edge of the form, so its content can be checked before the first click.
    QPlainTextEdit* memo = form->Memo();
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->toPlainText(), details);
    EXPECT_FALSE(form->DetailsShown());
    // The base for the checks that follow: unfolding has to add exactly DetailsHeight() to it, and
    // folding has to come back to this very value, so that repeated clicks do not make the box
    // grow.
    const int folded = form->height();
    EXPECT_GE(memo->y(), folded);  // below the visible part

    button->click();
    EXPECT_TRUE(form->DetailsShown());
    EXPECT_EQ(form->height(), folded + form->DetailsHeight());
    EXPECT_LE(memo->geometry().bottom(), form->height());
    // The caption is the same as before the click, so it does not tell the state; DetailsShown()
    // does.
    EXPECT_EQ(button->text(), "&Details >>");
    EXPECT_TRUE(form->isVisible());  // unfolding does not close the box

    button->click();
    EXPECT_FALSE(form->DetailsShown());
    EXPECT_EQ(form->height(), folded);
    test::ClickButton(dialog, "OK");
  });
  ShowMessageEx("Finished with warnings.", details);
  EXPECT_TRUE(test::ModalAnswered());
}

TEST(MessageDialogs, MessageWidthFollowsItsLines) {
  // Expected widths are measured with the application's font, so they hold with whatever fonts are
  // installed, as long as the message label uses that font too.
  const QFontMetrics metrics(QApplication::font());
  // A short message of several lines: its widest line + 10; every line break form counts.
  const QString lines = "First line\r\nThe second, longest line\n\rthird\rfourth\nend";
  std::unique_ptr<TMessageForm> form(CreateMessageDialog(lines, TMsgDlgType::mtCustom, {B::mbOK}));
  EXPECT_FALSE(form->WordWrap());
  EXPECT_EQ(form->MessageLabel()->width(),
            metrics.horizontalAdvance("The second, longest line") + 10);
  // The breaks \r\n, \n\r, \r and \n end one line each, which makes five lines. If one of these
  // forms were not counted, the label could come out too low for its text.
  EXPECT_GE(form->MessageLabel()->height(), 5 * metrics.height());

  // A one-line message wider than half the screen wraps within it.
  const QString long_line =
      QString("The target table has rows that the source lacks. ").repeated(12);
  // The sentence has 49 characters with its trailing space, so twelve of them make one line of 588
  // without a single break. The wrapping therefore comes from the width alone.
  form.reset(CreateMessageDialog(long_line, TMsgDlgType::mtWarning, {B::mbOK}));
  // WordWrap() is what the form decided and wordWrap() is what the label was told; the two have to
  // agree, or the text would run out of the box.
  EXPECT_TRUE(form->WordWrap());
  EXPECT_TRUE(form->MessageLabel()->wordWrap());
  EXPECT_LE(form->MessageLabel()->width(), HalfScreenWidth());
  EXPECT_GT(form->MessageLabel()->height(), metrics.height());
  EXPECT_LE(form->MessageLabel()->geometry().right(), form->width());
  // A wrapped label grows downwards, so the button row has to move down with it.
  EXPECT_LT(form->MessageLabel()->geometry().bottom(), form->Button(B::mbOK)->y());
}

TEST(MessageDialogs, CheckBoxKeepsItsStateAndWidth) {
  // checked goes in as the start state and comes back as the state at closing. With start false
  // the box opens unchecked, the click checks it and checked ends up true; with start true it is
  // the other way round. One start value alone would not notice a start state that is ignored.
  for (bool start : {false, true}) {
    bool checked = start;
    test::AnswerModal([&](QWidget* dialog) {
      auto* box = dialog->findChild<QCheckBox*>("chBox");
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), "Do not ask again");
      EXPECT_EQ(box->isChecked(), start);
      box->click();
      test::ClickButton(dialog, "Yes");
    });
    EXPECT_EQ(MessageDlgWithCheck("Save the template?", TMsgDlgType::mtConfirmation,
                                  {B::mbYes, B::mbNo}, 0, "Do not ask again", checked),
              mrYes);
    EXPECT_EQ(checked, !start);
  }

  // A caption wider than half the screen is held to half the screen.
  const QString wide = QString("Remember this answer for every table pair. ").repeated(10);
  // A question has an icon to the left of its text and a custom box has none, so the room for the
  // check box is checked with both layouts.
  for (TMsgDlgType type : {TMsgDlgType::mtConfirmation, TMsgDlgType::mtCustom}) {
    std::unique_ptr<TMessageForm> form(
        CreateMessageDialog("Short.", type, {B::mbYes, B::mbNo}, wide));
    ASSERT_NE(form->CheckBox(), nullptr);
    // Exactly the limit, for example 960 on a screen 1920 wide. The message is a single short
    // word, so the form has to take its width from the check box.
    EXPECT_EQ(form->CheckBox()->width(), HalfScreenWidth());
    EXPECT_LE(form->CheckBox()->geometry().right(), form->width());
    EXPECT_LT(form->CheckBox()->geometry().bottom(), form->Button(B::mbYes)->y());
  }
}

TEST(MessageDialogs, PlacedWhereAskedOrCentred) {
  test::AnswerModal([](QWidget* dialog) {
    EXPECT_EQ(dialog->pos(), QPoint(30, 40));
    test::ClickButton(dialog, "OK");
  });
  MessageDlgPosEx("Here.", TMsgDlgType::mtInformation, {B::mbOK}, 0, 30, 40);
  EXPECT_TRUE(test::ModalAnswered());

  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  test::AnswerModal([&](QWidget* dialog) {
    // Both halves are rounded down before the subtraction, and the expectation has to do it in the
    // same order. With a screen 1920 wide and a box of 301 this gives 960 - 150 = 810, while (1920
    // - 301) / 2 would give 809.
    EXPECT_EQ(dialog->x(), screen.width() / 2 - dialog->width() / 2);
    EXPECT_EQ(dialog->y(), screen.height() / 2 - dialog->height() / 2);
    test::ClickButton(dialog, "OK");
  });
  MessageDlgEx("Centred.", TMsgDlgType::mtInformation, {B::mbOK}, 0);
  EXPECT_TRUE(test::ModalAnswered());
}

// Takes the place of a help viewer and keeps the addresses in the order of the calls, so that they
// can be compared after the boxes are closed.
class TMessageDialogsRecordingHelp : public IHelpService {
 public:
  void OpenTopic(const QString& address) override { addresses.push_back(address); }
  std::vector<QString> addresses;
};

TEST(MessageDialogs, HelpButtonShowsTheTopicAndKeepsTheBoxOpen) {
  TMessageDialogsRecordingHelp help;
  // The service is a local object, so the pointer is taken back before the test ends.
  SetHelpService(&help);
  SetApplicationHelpFile("/opt/delvora/MyDelvoh.chm");
  test::AnswerModal([](QWidget* dialog) {
    test::ClickButton(dialog, "Help");
    EXPECT_TRUE(dialog->isVisible());
    test::ClickButton(dialog, "OK");
  });
  // The result is that of OK, although Help was clicked first: a click on Help sets no result of
  // its own.
  EXPECT_EQ(MessageDlgEx("With help.", TMsgDlgType::mtError, {B::mbOK, B::mbHelp}, 215), mrOk);
  test::AnswerModal([](QWidget* dialog) {
    test::ClickButton(dialog, "Help");
    test::ClickButton(dialog, "OK");
  });
  // A help file given with the call goes before the application's file, which the first box used.
  MessageDlgPosHelpEx("Own file.", TMsgDlgType::mtError, {B::mbOK, B::mbHelp}, 7, -1, -1,
                      "other.chm");
  SetHelpService(nullptr);
  SetApplicationHelpFile({});
  // An address is the help file, then "::/hs", the help context and ".htm": context 215 with the
  // application's file gives "/opt/delvora/MyDelvoh.chm::/hs215.htm".
  EXPECT_EQ(help.addresses,
            (std::vector<QString>{"/opt/delvora/MyDelvoh.chm::/hs215.htm", "other.chm::/hs7.htm"}));
}

TEST(MessageDialogs, ShowHandlerSeesEveryBox) {
  std::vector<QString> shown;
  // The handler writes to a local vector through a reference, so it is removed below before the
  // vector goes out of scope.
  SetDialogShowHandler([&](QWidget* form) { shown.push_back(form->objectName()); });
  test::AnswerModal([](QWidget* dialog) { test::ClickButton(dialog, "OK"); });
  ShowMessageEx("Hello");
  test::AnswerModal([](QWidget* dialog) { test::ClickButton(dialog, "Cancel"); });
  QString value;
  InputQueryEx("Name", "Scheme name", value);
  SetDialogShowHandler(nullptr);
  // One entry for each box, in the order shown; the input box is listed although it was cancelled.
  EXPECT_EQ(shown, (std::vector<QString>{"fmMessage", "fmInputQuery"}));
}

// A language whose Yes is much longer than the built-in one.
class ButtonWidthTest : public ::testing::Test {
 protected:
  // The language is added here but not made active, so a box made before SetActiveLanguage still
  // has the built-in captions. The widths are reset as well, because the cache outlives a test and
  // could hold values measured by an earlier one.
  ButtonWidthTest() {
    test::WriteFileBytes(dir_.File("long.lng"),
                         "[General Settings]\n"
                         "LanguageName=\"Long\"\n"
                         "[Additional]\n"
                         "SMsgDlgYes=\"&Yes, go ahead with every one of them\"\n");
    source_.Languages().Add("Long=" + dir_.File("long.lng"));
    SetLangSource(&source_);
    ResetButtonWidthCache();
  }
  // The source is a member of the fixture, so the global pointer has to be cleared before the
  // members are destroyed. The reset keeps widths of the long caption from reaching later tests.
  ~ButtonWidthTest() override {
    SetLangSource(nullptr);
    ResetButtonWidthCache();
  }
  // Declared before source_ and so destroyed after it.
  test::TempDir dir_;
  TZanvoLanguageSource source_;
};

TEST_F(ButtonWidthTest, ALanguageSwitchMeasuresTheCaptionsAgain) {
  const QFontMetrics metrics(QApplication::font());
  // Making a box is what measures its captions and fills the cache that the next lines read.
  std::unique_ptr<TMessageForm> form(
      CreateMessageDialog("Go on?", TMsgDlgType::mtConfirmation, {B::mbYes, B::mbNo}));
  const int built_in = CachedButtonWidth(B::mbYes);
  // The caption is "&Yes", but the ampersand only marks the access key and takes no room, so the
  // width is that of "Yes" plus 8.
  EXPECT_EQ(built_in, metrics.horizontalAdvance("Yes") + 8);

  // Index 0 is the language that the fixture added.
  source_.SetActiveLanguage(0);
  ResetButtonWidthCache();  // what the form localizer does after the switch
  // 0 means not measured yet; the next box that has this button fills it in again.
  EXPECT_EQ(CachedButtonWidth(B::mbYes), 0);
  form.reset(CreateMessageDialog("Go on?", TMsgDlgType::mtConfirmation, {B::mbYes, B::mbNo}));
  const QString caption = "Yes, go ahead with every one of them";
  EXPECT_EQ(form->Button(B::mbYes)->text(), "&" + caption);
  EXPECT_EQ(CachedButtonWidth(B::mbYes), metrics.horizontalAdvance(caption) + 8);
  // Every button of the box takes the widest caption's width, so none is cut.
  EXPECT_GE(form->Button(B::mbNo)->width(), metrics.horizontalAdvance(caption) + 8);
  EXPECT_GE(form->Button(B::mbYes)->width(), metrics.horizontalAdvance(caption) + 8);
  EXPECT_LE(form->Button(B::mbNo)->geometry().right(), form->width());
}

// ---------------------------------------------------------------------------------------------
// The input box

TEST(InputBox, OkTakesTheTextCancelAndEscapeLeaveTheValue) {
  const struct {
    const char* name;
    // The way in which the user ends the box, run after the new text has been typed.
    std::function<void(QWidget*)> finish;
    bool result;
    const char* value;
  } cases[] = {
      {"OK", [](QWidget* d) { test::ClickButton(d, "OK"); }, true, "Evening"},
      {"Enter", [](QWidget* d) { PressKey(d, Qt::Key_Return); }, true, "Evening"},
      {"Cancel", [](QWidget* d) { test::ClickButton(d, "Cancel"); }, false, "Morning"},
      {"Escape", [](QWidget* d) { PressKey(d, Qt::Key_Escape); }, false, "Morning"},
      {"close box", [](QWidget* d) { d->close(); }, false, "Morning"},
  };
  for (const auto& c : cases) {
    // Set anew for each case, because the call takes the start text from it and may write the
    // result back to it.
    QString value = "Morning";
    test::AnswerModal([&](QWidget* dialog) {
      EXPECT_EQ(dialog->windowTitle(), "Input scheme name");
      EXPECT_EQ(dialog->findChild<QLabel*>("Prompt")->text(), "Scheme name");
      auto* edit = dialog->findChild<QLineEdit*>("Edit");
      EXPECT_EQ(edit->text(), "Morning");
      EXPECT_EQ(edit->selectedText(), "Morning");  // all selected: typing replaces it
      QTest::keyClicks(edit, "Evening");
      c.finish(dialog);
    });
    EXPECT_EQ(InputQueryEx("Input scheme name", "Scheme name", value), c.result) << c.name;
    // By now the edit held "Evening" in every case, so "Morning" shows that a cancelled box does
    // not write to the caller's value.
    EXPECT_EQ(value, c.value) << c.name;
  }

  // InputBoxEx starts from its default argument and not from what value holds. OK without typing
  // then writes "default" over "left over".
  QString value = "left over";
  test::AnswerModal([](QWidget* dialog) {
    EXPECT_EQ(dialog->findChild<QLineEdit*>("Edit")->text(), "default");
    test::ClickButton(dialog, "OK");
  });
  EXPECT_TRUE(InputBoxEx("Caption", "Prompt", "default", value));
  EXPECT_EQ(value, "default");
}

TEST(InputBox, PasswordIsEchoedWithItsCharacter) {
  // Two characters are tried, because a single one could happen to be the one the style uses
  // anyway.
  for (QChar mask : {QChar('*'), QChar('#')}) {
    QString value;
    test::AnswerModal([&](QWidget* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>("Edit");
      QTest::keyClicks(edit, "s3cret");
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
      // "s3cret" has six characters, so six mask characters are shown; the value handed back below
      // is still the typed text.
      EXPECT_EQ(edit->displayText(), QString(6, mask));
      test::ClickButton(dialog, "OK");
    });
    EXPECT_TRUE(InputQueryEx("SSH key", "Pass phrase", value, mask));
    EXPECT_EQ(value, "s3cret");
  }
  // Without a password character the text shows as typed.
  std::unique_ptr<TInputQueryForm> form(CreateInputQueryDialog("c", "p", "visible"));
  EXPECT_EQ(form->Edit()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(form->Edit()->displayText(), "visible");
}

TEST(InputBox, LongInputIsNotCut) {
  // Typed past 255 characters.
  const QString typed = QString("0123456789").repeated(30);
  QString value;
  test::AnswerModal([&](QWidget* dialog) {
    QTest::keyClicks(dialog->findChild<QLineEdit*>("Edit"), typed);
    test::ClickButton(dialog, "OK");
  });
  EXPECT_TRUE(InputQueryEx("Filter", "WHERE clause", value));
  // All 300 characters come back, ten digits repeated 30 times.
  EXPECT_EQ(value, typed);

  // A start value longer than the edit's own default limit comes back whole.
  value = QString("abcdefghij").repeated(5000);
  const QString start = value;
  test::AnswerModal([](QWidget* dialog) { test::ClickButton(dialog, "OK"); });
  EXPECT_TRUE(InputQueryEx("Filter", "WHERE clause", value));
  EXPECT_EQ(value, start);
}

TEST(InputBox, PromptLayout) {
  // One short line: the default width, edit and buttons below the prompt.
  std::unique_ptr<TInputQueryForm> form(CreateInputQueryDialog("c", "Scheme name", ""));
  EXPECT_FALSE(form->MultiLine());
  // Kept as the measure for the forms below: a multi-line prompt must not make the box narrower,
  // and a wide single line must make it wider.
  const int default_width = form->width();
  EXPECT_LT(form->Prompt()->geometry().bottom(), form->Edit()->y());
  EXPECT_LT(form->Edit()->geometry().bottom(), form->OKButton()->y());
  EXPECT_LT(form->OKButton()->geometry().right(), form->CancelButton()->x());

  // A line break (any form) gives the multi-line layout.
  for (const char* prompt : {"Name of the scheme:\r\nletters and digits", "Name:\nletters"}) {
    form.reset(CreateInputQueryDialog("c", prompt, ""));
    EXPECT_TRUE(form->MultiLine()) << prompt;
    EXPECT_TRUE(form->Prompt()->wordWrap());
    // Both prompts have two lines, so the label needs at least two font heights.
    EXPECT_GE(form->Prompt()->height(), 2 * QFontMetrics(form->font()).height());
    EXPECT_LT(form->Prompt()->geometry().bottom(), form->Edit()->y());
    EXPECT_LT(form->Edit()->geometry().bottom(), form->OKButton()->y());
    EXPECT_GE(form->width(), default_width);
    EXPECT_GE(form->OKButton()->x(), 0);
    EXPECT_LE(form->CancelButton()->geometry().right(), form->width());
    EXPECT_LE(form->Edit()->geometry().right(), form->width());
  }

  // A single line wider than the box widens it.
  const QString wide = "Enter the name under which the current visual scheme is stored";
  form.reset(CreateInputQueryDialog("c", wide, ""));
  // Width alone does not switch to the multi-line layout; only a line break in the prompt does.
  // The box grows instead.
  EXPECT_FALSE(form->MultiLine());
  EXPECT_GT(form->width(), default_width);
  EXPECT_LE(form->Prompt()->geometry().right(), form->width());
  EXPECT_LE(form->CancelButton()->geometry().right(), form->width());
}

}  // namespace
}  // namespace dv
