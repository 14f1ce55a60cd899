// The find and replace dialogs of the script editor, and the searches they start.
//
// TFindReplaceDialog is modal: the find dialog (objectName fmFind) asks for the text, match
// case, whole words and the direction; the replace dialog (fmReplace) adds the replacement and a
// "Replace All" button. Every time a dialog opens its captions are localized (LocalizeFormCaptions:
// key "sEc_" + the dialog's or the control's name; every caption has a named control).
//
// The searches work on the editor's selection: the next occurrence is looked for after it
// (forward) or before it (backward) and selected. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QsciScintilla;

namespace dv {

struct TFindOptions {
  QString text;
  QString replacement;
  bool match_case = false;
  bool whole_word = false;
  bool backward = false;
};

class TFindReplaceDialog : public QDialog {
  Q_OBJECT

 public:
  enum class TMode { kFind, kReplace };
  // exec() answers QDialog::Accepted for OK (find, or replace one by one), kReplaceAll for
  // "Replace All" and QDialog::Rejected for Cancel.
  static constexpr int kReplaceAll = 2;

  TFindReplaceDialog(TMode mode, const TFindOptions& options, QWidget* parent = nullptr);

  // What the dialog holds now.
  TFindOptions Options() const;

  QLabel* laFind = nullptr;
  QLineEdit* edFind = nullptr;
  QLabel* laReplace = nullptr;    // replace dialog only
  QLineEdit* edReplace = nullptr;  // replace dialog only
  QGroupBox* gbOptions = nullptr;
  QCheckBox* cbCase = nullptr;
  QCheckBox* cbWholeWord = nullptr;
  QGroupBox* gbDirection = nullptr;
  QRadioButton* rbForward = nullptr;
  QRadioButton* rbBackward = nullptr;
  QPushButton* bOK = nullptr;
  QPushButton* bReplaceAll = nullptr;  // replace dialog only
  QPushButton* bCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateButtons();
};

// Selects the next occurrence of the options' text after the selection (forward) or before it
// (backward); with wrap the search goes on from the other end of the text. False when there is
// none (the selection stays).
bool FindInEditor(QsciScintilla& editor, const TFindOptions& options, bool wrap);
// Replaces the selection with the options' replacement and leaves the caret past it in the
// search's direction, so that the next search does not find the text just put in.
void ReplaceSelectionInEditor(QsciScintilla& editor, const TFindOptions& options);
// Every occurrence in the whole text replaced, as one undo step; the count.
int ReplaceAllInEditor(QsciScintilla& editor, const TFindOptions& options);

// The Find command of an editor: the find dialog (parent: its owner) with options, then the
// search round the text; options keep what the dialog was given. A search that finds nothing
// says "Text "%s" not found" (ReportTextNotFound). Nothing when the dialog is cancelled.
void FindWithDialog(QsciScintilla& editor, TFindOptions& options, QWidget* parent);
// Find next: the last search again, round the text; the find dialog when there was none.
void FindNextInEditor(QsciScintilla& editor, TFindOptions& options, QWidget* parent);
// The information message "sTextNoFound" for the text searched for.
void ReportTextNotFound(const TFindOptions& options);

}  // namespace dv
