// What the pages of the wizard window may ask of the window: the job options, the engine, the
// two databases, the progress dialog, the busy guard and the window-wide state flags. The wizard window
// implements it; each page gets it at construction and keeps a reference (the window outlives
// its pages).
//
// GUI thread only.
#pragma once

namespace dv {

class TBusyGuard;
class TDataCompare;
class TMyDatabase;
class TWizardOptions;
class TfmMultiThreadDialog;

class IWizardHost {
 public:
  virtual ~IWizardHost() = default;

  virtual TWizardOptions& Options() = 0;
  // The comparison engine (a TMyDataCompare), owned by the window.
  virtual TDataCompare& DataCompare() = 0;
  // The database objects of the two sides (the options' Src and Trg parameters).
  virtual TMyDatabase& SourceDatabase() = 0;
  virtual TMyDatabase& TargetDatabase() = 0;

  // Creates the progress dialog with that many frames and keeps it (not shown: the caller shows
  // it); HideProgress closes and deletes it and gives the focus back to the control that had
  // it. Callers run HideProgress in every case (RAII guard or catch-all). While the dialog is
  // up the window is busy (a kWindow scope of BusyGuard).
  virtual TfmMultiThreadDialog* ShowProgress(int frame_count) = 0;
  virtual void HideProgress() = 0;
  // The open progress dialog, or nullptr.
  virtual TfmMultiThreadDialog* ProgressDialog() = 0;
  // The window's busy state: work that runs inside the window's event handling holds a scope of
  // it (busy_scope.h); Busy() says whether some work does.
  virtual TBusyGuard& BusyGuard() = 0;

  // Re-evaluates which navigation buttons are enabled (after pairs or keys changed).
  virtual void UpdateButtons() = 0;
  // The current correspondence has been compared.
  virtual bool Compared() const = 0;
  virtual void SetCompared(bool value) = 0;
  // A synchronization option changed since the script was last created.
  virtual bool ScriptChanged() const = 0;
  virtual void SetScriptChanged(bool value) = 0;
  // Automatic pairing found nothing: the window shows "No correspondence found..." a moment
  // later (from its timer).
  virtual void SetCorrespondenceNotFound() = 0;
  // True while a template is being loaded (the comparison then asks no questions, such as the
  // BLOB warning, and the header stays blank while the wizard is hidden).
  virtual bool LoadingTemplate() const = 0;
  // The user asked to close the window during work and agreed to stop it, or the work ended
  // while that question was open: the window closes
  // once the work has stopped, and the work's end shows no box (no "Operation aborted", no
  // outcome of a run) but a failure's, which is read before the window goes.
  virtual bool ClosingAfterWork() const = 0;
};

}  // namespace dv
