// The desktop program's own message boxes and one-line input boxes, used everywhere in place of
// the toolkit's standard ones.
//
// A message box (TMessageForm, object name "fmMessage") shows an optional 32 x 32 icon
// ("Image"), the message ("ALabel"), an optional check box ("chBox"), one row of buttons named
// after their kind ("Yes", "No", "OK" ...) and, when asked for, a read-only memo ("Memo") with
// details that the "Details" button folds in and out. An input box (object name "fmInputQuery")
// asks for one line of text ("Edit") under a prompt ("Prompt"), optionally masked, with the
// buttons "OK" and "Cancel".
//
// Calling order: callers use the wrapper functions below (MessageDlgEx, ErrorMessage,
// ConfirmMessage, InputQueryEx ...), which build the form, run it modally, delete it and return
// the modal result. CreateMessageDialog alone hands the form to its caller, who deletes it;
// OpenConfirmMessage shows its form and returns before the answer.
//
// Results: the modal results mrOk .. mrYesToAll below. Escape and the window's close box give
// the cancel button's result (Cancel, else No, else OK); a box without any of these three gives
// mrCancel, so that a box never stays open against Escape and the caller always learns that the
// user backed out.
//
// Texts: dialog and button captions are language texts (GetLangString) with English defaults;
// the width of each button kind is measured once and then kept for the whole run; the form
// localizer calls ResetButtonWidthCache after a language switch so that the next box measures
// the new captions.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "platform/small_set.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace dv {

enum class TMsgDlgType : std::uint8_t {
  mtWarning,
  mtError,
  mtInformation,
  mtConfirmation,
  mtCustom,
};

// Button kinds in the order they stand on a box.
enum class TMsgDlgBtn : std::uint8_t {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbDetails,
};
inline constexpr int kMsgDlgButtonCount = 12;
using TMsgDlgButtons = TSmallSet<TMsgDlgBtn, std::uint16_t, kMsgDlgButtonCount>;

// Modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrAll = 8;
inline constexpr int mrNoToAll = 9;
inline constexpr int mrYesToAll = 10;

// The handler every message and input form calls when it is shown (the wizard window applies
// its visual scheme there); an empty handler does nothing. The handler is taken when a form is
// built.
using TDialogShowHandler = std::function<void(QWidget* form)>;
void SetDialogShowHandler(TDialogShowHandler handler);
const TDialogShowHandler& DialogShowHandler();

// Forgets the measured button widths so that the next box measures its captions again. The
// form localizer calls it after every language switch.
void ResetButtonWidthCache();
// The measured width of a button kind, 0 while not measured.
int CachedButtonWidth(TMsgDlgBtn button);

// The caption of a button kind and of a dialog type, in the active language.
QString MessageButtonCaption(TMsgDlgBtn button);
QString MessageDialogCaption(TMsgDlgType type);
// The modal result of a button kind (mrNone for Help and Details).
int MessageButtonResult(TMsgDlgBtn button);

class TMessageForm : public QDialog {
  Q_OBJECT

 public:
  explicit TMessageForm(QWidget* owner = nullptr);

  QLabel* MessageLabel() const { return message_; }
  QCheckBox* CheckBox() const { return check_box_; }
  QPlainTextEdit* Memo() const { return memo_; }
  QPushButton* Button(TMsgDlgBtn button) const {
    return buttons_[static_cast<std::size_t>(button)];
  }
  QPushButton* DefaultButton() const { return default_button_; }
  QPushButton* CancelButton() const { return cancel_button_; }
  // The result Escape and the close box give.
  int CancelResult() const { return cancel_result_; }

  bool DetailsShown() const { return details_shown_; }
  int DetailsHeight() const { return details_height_; }
  bool WordWrap() const { return word_wrap_; }

  int HelpContext() const { return help_context_; }
  void SetHelpContext(int value) { help_context_ = value; }
  // The help file of the Help button; empty for the application's.
  QString HelpFile() const { return help_file_; }
  void SetHelpFile(const QString& value) { help_file_ = value; }

  // The Help button: the help topic of HelpContext.
  void HelpButtonClick();
  // The Details button: unfolds the details below the buttons or folds them in again.
  void DetailsButtonClick();

  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend TMessageForm* CreateMessageDialog(const QString&, TMsgDlgType, TMsgDlgButtons,
                                           const QString&, const QString&);

  QLabel* message_ = nullptr;
  QCheckBox* check_box_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  std::array<QPushButton*, kMsgDlgButtonCount> buttons_{};
  QPushButton* default_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  int cancel_result_ = mrCancel;
  bool details_shown_ = false;
  int details_height_ = 0;
  bool word_wrap_ = false;
  int help_context_ = 0;
  QString help_file_;
  TDialogShowHandler show_handler_;
};

// Builds a message box (not shown); the caller owns and deletes it. CheckCaption: the check
// box's caption, none when empty. Details: the text of the details memo, which exists only
// when mbDetails is among Buttons and Details is not empty.
TMessageForm* CreateMessageDialog(const QString& msg, TMsgDlgType dlg_type, TMsgDlgButtons buttons,
                                  const QString& check_caption = {}, const QString& details = {});

// Shows a box modally and returns its result. X >= 0 places the left edge, Y >= 0 the top;
// with both negative the box is centred on the screen. HelpFileName: the Help button's help
// file, empty for the application's.
int MessageDlgPosHelpEx(const QString& msg, TMsgDlgType dlg_type, TMsgDlgButtons buttons,
                        int help_ctx, int x, int y, const QString& help_file_name,
                        const QString& details = {});
int MessageDlgEx(const QString& msg, TMsgDlgType dlg_type, TMsgDlgButtons buttons, int help_ctx,
                 const QString& details = {});
int MessageDlgPosEx(const QString& msg, TMsgDlgType dlg_type, TMsgDlgButtons buttons, int help_ctx,
                    int x, int y, const QString& details = {});
// A centred box with a check box that starts as checked; checked receives its final state.
int MessageDlgWithCheck(const QString& msg, TMsgDlgType dlg_type, TMsgDlgButtons buttons,
                        int help_ctx, const QString& check_caption, bool& checked);

// A box titled with the application's name, with OK (and Details when details is not empty).
void ShowMessagePosEx(const QString& msg, int x, int y, const QString& details = {});
void ShowMessageEx(const QString& msg, const QString& details = {});
// An error box (the wait cursor is taken back first) and an information box, each with a beep.
void ErrorMessage(const QString& msg, const QString& details = {});
void InfoMessage(const QString& msg, const QString& details = {});
// A Yes/No question; true only for Yes.
bool ConfirmMessage(const QString& msg);
// The same question without waiting for the answer: the box is shown application-modal, owned
// by owner (it goes with it), and the call returns at once, so that work that serves the event
// loop meanwhile goes on while the question is open. on_answer runs once the user answers
// (true only for Yes; Escape and the close box answer No); the box then deletes itself.
TMessageForm* OpenConfirmMessage(QWidget* owner, const QString& msg,
                                 std::function<void(bool yes)> on_answer);

// The input box as InputQueryEx builds it (not shown); the caller owns and deletes it.
class TInputQueryForm : public QDialog {
  Q_OBJECT

 public:
  explicit TInputQueryForm(QWidget* owner = nullptr);

  QLabel* Prompt() const { return prompt_; }
  QLineEdit* Edit() const { return edit_; }
  QPushButton* OKButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  // Whether the prompt was laid out on several lines.
  bool MultiLine() const { return multi_line_; }

  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend TInputQueryForm* CreateInputQueryDialog(const QString&, const QString&, const QString&,
                                                 QChar);

  QLabel* prompt_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool multi_line_ = false;
  TDialogShowHandler show_handler_;
};

TInputQueryForm* CreateInputQueryDialog(const QString& caption, const QString& prompt,
                                        const QString& value, QChar password_char = QChar());

// The input box. Returns true and sets value to the text entered when OK was pressed; value is
// left alone otherwise. A password_char other than '\0' echoes every character as that one.
// The text is not cut to any length.
bool InputQueryEx(const QString& caption, const QString& prompt, QString& value,
                  QChar password_char = QChar());
// value := default_value, then InputQueryEx.
bool InputBoxEx(const QString& caption, const QString& prompt, const QString& default_value,
                QString& value, QChar password_char = QChar());

}  // namespace dv
