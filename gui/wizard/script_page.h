// Page 5 of the wizard window (tsSyncScript): the synchronization script for viewing and
// editing. The editor shows the engine's script file; Save writes the edited text back into
// that file (UTF-16LE with a byte-order mark, what the executor reads), so that the run
// executes the edited script; Save as copies the script file as the engine holds it into a
// file the user chooses. An enabled bbSave means the editor holds unsaved edits.
//
// The window calls LoadScript after creating the script when cbLoadScript is ticked and
// UpdateClipboardButtons from its timer. As a page of the wizard (TWizardPage) it is passed over
// exactly when cbLoadScript is not ticked, follows the editor's selection whenever it is shown,
// and Next and Back leave it through LeaveScriptPage.
//
// GUI thread only.
#pragma once

#include <QWidget>

#include "gui/editor/find_replace_dialog.h"
#include "gui/wizard/wizard_page.h"

class QAction;
class QLabel;
class QToolBar;
class QsciScintilla;

namespace dv {

class IWizardHost;

// The script editor of the page: a plain QsciScintilla named meScript.
QsciScintilla* CreateScriptEditor(QWidget* parent);

class TScriptPage : public QWidget, public TWizardPage {
  Q_OBJECT

 public:
  explicit TScriptPage(IWizardHost& host, QWidget* parent = nullptr);

  QLabel* laScriptDescr = nullptr;  // "Synchronization script"
  QToolBar* tbScript = nullptr;
  QAction* bbSave = nullptr;    // Ctrl+S
  QAction* bbSaveAs = nullptr;  // Ctrl+Shift+S
  QAction* bbCopy = nullptr;
  QAction* bbCut = nullptr;
  QAction* bbPaste = nullptr;
  QAction* bbClearClipBrd = nullptr;
  QAction* bbFind = nullptr;      // Ctrl+F
  QAction* bbFindNext = nullptr;  // F3
  QAction* bbReplace = nullptr;   // Ctrl+R
  QsciScintilla* meScript = nullptr;

  // The job options do not ask for the script to be shown (cbLoadScript not ticked).
  bool Skipped() const override;
  // UpdateSelectionButtons.
  void Shown() override;
  // Next and Back: LeaveScriptPage.
  void Leave(TPageMove move) override;

  // The engine's script into the editor (hourglass meanwhile); bbSave disabled. An empty
  // editor without a script. Under the window's progress dialog (Next on the options page) the
  // dialog says "Loading the script into the editor ..." and its bar follows the text going in
  // piece by piece to its end; Cancel there empties the editor, tells "Operation aborted"
  // (TellScriptCreationAborted) and raises the silent abort.
  void LoadScript();
  // The editor's text replaces the engine's script (UTF-16LE with a byte-order mark); bbSave
  // disabled. EDataCompare without a script; a failed write drops the script (and marks it
  // outdated), so that a half-written one never runs.
  void SaveScriptEdits();
  // Before leaving the page: unsaved edits are saved (Yes) or discarded by reloading the
  // script (No); then bbSave is disabled.
  void LeaveScriptPage();
  // bbCopy and bbCut follow the editor's selection.
  void UpdateSelectionButtons();
  // bbPaste and bbClearClipBrd follow the clipboard's text. The text is read once after each
  // change of the clipboard; further calls do nothing until it changes again.
  void UpdateClipboardButtons();

  // Toolbar commands.
  void bbSaveClick();
  // Asks for a file ("SQL files (*.sql)", default extension .sql) and copies the whole script
  // as the engine holds it into it (unsaved edits are not included). The file is written
  // beside its final name and renamed over it (keeping its mode; a new one gets the umask's).
  void bbSaveAsClick();
  void bbCutClick();
  void bbCopyClick();
  void bbPasteClick();
  void bbClearClipBrdClick();
  // The find dialog (text, match case, whole words, direction), then the next occurrence from
  // the caret, the search going on from the other end; "not found" when there is none.
  void bbFindClick();
  // The last search again (the find dialog when there was none).
  void bbFindNextClick();
  // The replace dialog. OK walks the occurrences from the caret in the chosen direction and asks
  // about each (Yes, No, All, Cancel to stop); Replace All replaces every occurrence in the
  // script at once (one undo step).
  void bbReplaceClick();

 private:
  // Says that the text looked for is not in the script.
  void ReportNotFound();

  IWizardHost& host_;
  // What the find and replace dialogs held when last left with OK.
  TFindOptions find_;
  // The script as it was made or last saved: leaving asks about edits only when the editor's text
  // differs from it.
  QString kept_text_;
  // The buttons show the clipboard as it is now (cleared when the clipboard changes).
  bool clipboard_read_ = false;
};

}  // namespace dv
