// The find and replace dialogs of the script editor and their searches.
#include "gui/editor/find_replace_dialog.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>

#include "baseapp/lang_strings.h"
#include "gui/dialogs/form_utilities.h"
#include "gui/dialogs/message_dialogs.h"

namespace dv {

// Builds the find or replace dialog and runs text searches on a Scintilla editor. The constructor
// fills its controls from a TFindOptions and Options() reads them back, so the struct carries the
// state from one dialog to the next search. FindWithDialog stores the accepted options with the
// caller and searches; FindNextInEditor reuses them and opens the dialog when the text is empty.
// FindInEditor and ReplaceAllInEditor both go through SearchRange, which leaves Scintilla's target
// on the match, and replacing all depends on that target. Positions are byte offsets in the
// document, not character counts.
TFindReplaceDialog::TFindReplaceDialog(TMode mode, const TFindOptions& options, QWidget* parent)
    : QDialog(parent) {
  const bool replace = mode == TMode::kReplace;
  setObjectName(replace ? QStringLiteral("fmReplace") : QStringLiteral("fmFind"));
  setWindowTitle(replace ? QStringLiteral("Replace text") : QStringLiteral("Find text"));

  auto* fields = new QGridLayout;
  laFind = new QLabel(QStringLiteral("&Text to find:"), this);
  laFind->setObjectName(QStringLiteral("laFind"));
  edFind = new QLineEdit(options.text, this);
  edFind->setObjectName(QStringLiteral("edFind"));
  edFind->setMinimumWidth(260);
  laFind->setBuddy(edFind);
  fields->addWidget(laFind, 0, 0);
  fields->addWidget(edFind, 0, 1);
  if (replace) {
    laReplace = new QLabel(QStringLiteral("Replace &with:"), this);
    laReplace->setObjectName(QStringLiteral("laReplace"));
    edReplace = new QLineEdit(options.replacement, this);
    edReplace->setObjectName(QStringLiteral("edReplace"));
    laReplace->setBuddy(edReplace);
    fields->addWidget(laReplace, 1, 0);
    fields->addWidget(edReplace, 1, 1);
  }

  gbOptions = new QGroupBox(QStringLiteral("Options"), this);
  gbOptions->setObjectName(QStringLiteral("gbOptions"));
  cbCase = new QCheckBox(QStringLiteral("&Case sensitive"), gbOptions);
  cbCase->setObjectName(QStringLiteral("cbCase"));
  cbCase->setChecked(options.match_case);
  cbWholeWord = new QCheckBox(QStringLiteral("W&hole words only"), gbOptions);
  cbWholeWord->setObjectName(QStringLiteral("cbWholeWord"));
  cbWholeWord->setChecked(options.whole_word);
  auto* options_layout = new QVBoxLayout(gbOptions);
  options_layout->addWidget(cbCase);
  options_layout->addWidget(cbWholeWord);

  gbDirection = new QGroupBox(QStringLiteral("Direction"), this);
  gbDirection->setObjectName(QStringLiteral("gbDirection"));
  rbForward = new QRadioButton(QStringLiteral("&Forward"), gbDirection);
  rbForward->setObjectName(QStringLiteral("rbForward"));
  rbBackward = new QRadioButton(QStringLiteral("&Backward"), gbDirection);
  rbBackward->setObjectName(QStringLiteral("rbBackward"));
  (options.backward ? rbBackward : rbForward)->setChecked(true);
  auto* direction_layout = new QVBoxLayout(gbDirection);
  direction_layout->addWidget(rbForward);
  direction_layout->addWidget(rbBackward);

  auto* groups = new QHBoxLayout;
  groups->addWidget(gbOptions, 1);
  groups->addWidget(gbDirection, 1);

  bOK = new QPushButton(QStringLiteral("OK"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bOK);
  if (replace) {
    bReplaceAll = new QPushButton(QStringLiteral("Replace &All"), this);
    bReplaceAll->setObjectName(QStringLiteral("bReplaceAll"));
    buttons->addWidget(bReplaceAll);
    connect(bReplaceAll, &QPushButton::clicked, this, [this] { done(kReplaceAll); });
  }
  buttons->addWidget(bCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(groups);
  layout->addLayout(buttons);

  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edFind, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  UpdateButtons();
  edFind->selectAll();
  edFind->setFocus();
}

// Reads the controls as they stand, also after exec() has returned, because closing the dialog
// does not destroy its widgets. edReplace is null in the find dialog, so the replacement keeps its
// empty default there.
TFindOptions TFindReplaceDialog::Options() const {
  TFindOptions options;
  options.text = edFind->text();
  if (edReplace) options.replacement = edReplace->text();
  options.match_case = cbCase->isChecked();
  options.whole_word = cbWholeWord->isChecked();
  options.backward = rbBackward->isChecked();
  return options;
}

// Captions are translated before the base class handles the event, so the dialog appears with its
// final texts. An exception must not leave an event handler, hence the catch around the lookup.
void TFindReplaceDialog::showEvent(QShowEvent* event) {
  try {
    LocalizeFormCaptions(this);
  } catch (const std::exception&) {
    // Without a language to read, the built-in captions stay.
  }
  QDialog::showEvent(event);
}

// An empty search text disables the buttons that start a search. The constructor also calls this
// once by hand, because edFind gets its initial text before textChanged is connected.
void TFindReplaceDialog::UpdateButtons() {
  const bool any = !edFind->text().isEmpty();
  bOK->setEnabled(any);
  if (bReplaceAll) bReplaceAll->setEnabled(any);
}

// ---- Searches ---------------------------------------------------------------------------------

namespace {

// Scintilla takes byte strings, so text has to be in the document's own encoding before it is
// searched for or inserted. The byte count of the result, not the QString length, is what callers
// pass on and add to positions.
QByteArray EditorBytes(const QsciScintilla& editor, const QString& text) {
  return editor.isUtf8() ? text.toUtf8() : text.toLatin1();
}

// The first occurrence between from and to (backward when to < from); its start, or -1. The
// end of the occurrence goes to *end.
long SearchRange(QsciScintilla& editor, const TFindOptions& options, long from, long to,
                 long* end) {
  // The bytes stay in a named variable because SCI_SEARCHINTARGET receives a raw pointer and a
  // length. The flags are set on every call, since they stay in the editor and the incremental
  // search of the SQL editor sets its own.
  const QByteArray bytes = EditorBytes(editor, options.text);
  int flags = 0;
  if (options.match_case) flags |= QsciScintillaBase::SCFIND_MATCHCASE;
  if (options.whole_word) flags |= QsciScintillaBase::SCFIND_WHOLEWORD;
  editor.SendScintilla(QsciScintillaBase::SCI_SETSEARCHFLAGS, flags);
  editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, from);
  editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, to);
  const long start = editor.SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET,
                                          static_cast<unsigned long>(bytes.size()),
                                          bytes.constData());
  // A hit moves the target onto the match, so its end can be read here and a following
  // SCI_REPLACETARGET replaces exactly that match. On a miss *end is left alone.
  if (start >= 0) *end = editor.SendScintilla(QsciScintillaBase::SCI_GETTARGETEND);
  return start;
}

}  // namespace

// With "ab ab" and the first "ab" selected (0 to 2), a forward search for "ab" covers 2 to 5 and
// selects 3 to 5. Repeated, it covers the empty range 5 to 5, and with wrap starts again at 0. The
// wrapped pass covers the whole text, so a sole occurrence that is already selected is found again
// and counts as a hit.
bool FindInEditor(QsciScintilla& editor, const TFindOptions& options, bool wrap) {
  if (options.text.isEmpty()) return false;
  const long length = editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
  const long selection_start = editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
  const long selection_end = editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
  long end = -1;
  long start = options.backward ? SearchRange(editor, options, selection_start, 0, &end)
                                : SearchRange(editor, options, selection_end, length, &end);
  if (start < 0 && wrap)
    start = options.backward ? SearchRange(editor, options, length, 0, &end)
                             : SearchRange(editor, options, 0, length, &end);
  if (start < 0) return false;
  editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, start, end);
  editor.SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
  return true;
}

// The target is copied from the selection, and its start is read before the replacement. Going
// backward the caret lands before the new text, going forward behind it: replacing 4 to 6 with
// three bytes gives 4 or 7.
void ReplaceSelectionInEditor(QsciScintilla& editor, const TFindOptions& options) {
  const QByteArray bytes = EditorBytes(editor, options.replacement);
  editor.SendScintilla(QsciScintillaBase::SCI_TARGETFROMSELECTION);
  const long start = editor.SendScintilla(QsciScintillaBase::SCI_GETTARGETSTART);
  editor.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET,
                       static_cast<unsigned long>(bytes.size()), bytes.constData());
  const long caret = options.backward ? start : start + bytes.size();
  editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, caret, caret);
}

// Runs from the top whatever options.backward says, and each search starts behind the text just
// inserted. Replacing "a" by "aa" in "aba" matches at 0, goes on at 2, matches at 3 and stops at 5
// with a count of 2. Searching the inserted text again would never end.
int ReplaceAllInEditor(QsciScintilla& editor, const TFindOptions& options) {
  if (options.text.isEmpty()) return 0;
  const QByteArray bytes = EditorBytes(editor, options.replacement);
  int count = 0;
  long from = 0;
  editor.beginUndoAction();
  for (;;) {
    // Read again in each round, because a replacement of another size moves the end of the
    // document.
    const long length = editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    long end = -1;
    const long start = SearchRange(editor, options, from, length, &end);
    if (start < 0) break;
    editor.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET,
                         static_cast<unsigned long>(bytes.size()), bytes.constData());
    from = start + bytes.size();
    ++count;
  }
  editor.endUndoAction();
  // The caret goes behind the last replacement. With no match the selection stays as it was.
  if (count > 0) editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, from, from);
  return count;
}

void ReportTextNotFound(const TFindOptions& options) {
  InfoMessage(QString::fromStdString(
      FormatLangString("sTextNoFound", "Text \"%s\" not found", {options.text.toStdString()})));
}

// The caller's options are overwritten before the search, so a text that was not found is still
// offered the next time. Cancelling returns before that and leaves them unchanged.
void FindWithDialog(QsciScintilla& editor, TFindOptions& options, QWidget* parent) {
  TFindReplaceDialog dialog(TFindReplaceDialog::TMode::kFind, options, parent);
  if (dialog.exec() != QDialog::Accepted) return;
  options = dialog.Options();
  if (!FindInEditor(editor, options, true)) ReportTextNotFound(options);
}

void FindNextInEditor(QsciScintilla& editor, TFindOptions& options, QWidget* parent) {
  if (options.text.isEmpty()) {
    FindWithDialog(editor, options, parent);
    return;
  }
  if (!FindInEditor(editor, options, true)) ReportTextNotFound(options);
}

}  // namespace dv
