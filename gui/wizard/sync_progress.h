// Frame 0 of the wizard window's progress dialog as script creation and synchronization drive
// it: every call takes the dialog the window handed out and does nothing with none (a window
// may run without one).
//
// GUI thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

namespace dv {

class IWizardHost;
class TLockWaitNote;
class TfmMultiThreadDialog;

// The window's progress dialog with one frame (maximum 0), shown, for as long as the object
// lives; HideProgress when it goes, also after an error or a cancel. With lock_wait_note the
// dialog also says while a statement of the work waits for another session's lock
// (lock_wait_note.h): attached before the dialog is shown, gone before it goes.
class TScriptProgress {
 public:
  explicit TScriptProgress(IWizardHost& host, bool lock_wait_note = false);
  ~TScriptProgress();
  TScriptProgress(const TScriptProgress&) = delete;
  TScriptProgress& operator=(const TScriptProgress&) = delete;

 private:
  IWizardHost& host_;
  std::unique_ptr<TLockWaitNote> lock_note_;
};

void ProgressShow(TfmMultiThreadDialog* dialog);
void ProgressSetAction(TfmMultiThreadDialog* dialog, const QString& text);
void ProgressSetMax(TfmMultiThreadDialog* dialog, std::int64_t value);
// 0 without a dialog.
std::int64_t ProgressMax(TfmMultiThreadDialog* dialog);
void ProgressSetPosition(TfmMultiThreadDialog* dialog, std::int64_t value);
// False without a dialog.
bool ProgressCancelled(TfmMultiThreadDialog* dialog);

// The dialog's Cancel stopped the script's creation (or its loading into the editor): an error
// box says "Operation aborted", unless the window closes once the work has stopped (the user
// asked for that and sees no box).
void TellScriptCreationAborted(IWizardHost& host);

}  // namespace dv
