// Frame 0 of the progress dialog for script creation and synchronization.
#include "gui/wizard/sync_progress.h"

#include "gui/dialogs/message_dialogs.h"
#include "gui/lang_text.h"
#include "gui/progress/lock_wait_note.h"
#include "gui/progress/progress_dialog.h"
#include "gui/wizard/wizard_host.h"

namespace dv {

// Ties the progress dialog to a scope: the constructor has the host make and show a one-frame
// dialog, and the destructor has it taken down, also when an exception unwinds the work. The free
// functions pass updates on to frame 0 and accept a null dialog, so callers need no check.
TScriptProgress::TScriptProgress(IWizardHost& host, bool lock_wait_note) : host_(host) {
  TfmMultiThreadDialog* dialog = host_.ShowProgress(1);
  if (lock_wait_note) lock_note_ = std::make_unique<TLockWaitNote>(dialog);
  // The amount of work is not known yet; for script creation DoBeforeScriptCreate sets each pair's
  // number of results.
  ProgressSetMax(dialog, 0);
  ProgressShow(dialog);
}

TScriptProgress::~TScriptProgress() {
  // The watch stops before the dialog it posts to goes.
  lock_note_.reset();
  // The window deletes the dialog here, so a pointer taken from ProgressDialog must not be kept
  // beyond this object.
  host_.HideProgress();
}

void ProgressShow(TfmMultiThreadDialog* dialog) {
  if (dialog) dialog->show();
}
void ProgressSetAction(TfmMultiThreadDialog* dialog, const QString& text) {
  if (dialog) dialog->SetAction(0, text);
}
void ProgressSetMax(TfmMultiThreadDialog* dialog, std::int64_t value) {
  if (dialog) dialog->SetMax(0, value);
}
std::int64_t ProgressMax(TfmMultiThreadDialog* dialog) {
  return dialog ? dialog->GetMax(0) : 0;
}
void ProgressSetPosition(TfmMultiThreadDialog* dialog, std::int64_t value) {
  if (dialog) dialog->SetPosition(0, value);
}
bool ProgressCancelled(TfmMultiThreadDialog* dialog) {
  return dialog && dialog->Cancelled();
}

void TellScriptCreationAborted(IWizardHost& host) {
  if (!host.ClosingAfterWork()) ErrorMessage(LangText("sOperationAborted", "Operation aborted"));
}

}  // namespace dv
