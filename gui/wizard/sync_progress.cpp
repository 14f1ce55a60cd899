// Frame 0 of the progress dialog for script creation and synchronization.
#include "gui/wizard/sync_progress.h"

#include "gui/wizard/wizard_host.h"

// The progress dialog joins the library separately; until then the pages run without one.
#if __has_include("gui/progress/progress_dialog.h")
#include "gui/progress/progress_dialog.h"
#define DV_WITH_PROGRESS_DIALOG 1
#else
#define DV_WITH_PROGRESS_DIALOG 0
#endif

namespace dv {

TScriptProgress::TScriptProgress(IWizardHost& host) : host_(host) {
  TfmMultiThreadDialog* dialog = host_.ShowProgress(1);
  ProgressSetMax(dialog, 0);
  ProgressShow(dialog);
}

TScriptProgress::~TScriptProgress() {
  host_.HideProgress();
}

#if DV_WITH_PROGRESS_DIALOG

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

#else

void ProgressShow(TfmMultiThreadDialog*) {}
void ProgressSetAction(TfmMultiThreadDialog*, const QString&) {}
void ProgressSetMax(TfmMultiThreadDialog*, std::int64_t) {}
std::int64_t ProgressMax(TfmMultiThreadDialog*) {
  return 0;
}
void ProgressSetPosition(TfmMultiThreadDialog*, std::int64_t) {}
bool ProgressCancelled(TfmMultiThreadDialog*) {
  return false;
}

#endif

}  // namespace dv
