// The progress dialog's wait note fed by a lock-wait watch (dataaccess/client/lock_wait_watch.h):
// while a statement of the work waits for another session's lock, the dialog says whose lock on
// which table it waits for; once the wait is over the note goes.
//
// Calling order: construct before the dialog is shown (the dialog keeps room for the note from
// then on, so that a note that comes later moves nothing) and before the work; destroy after the
// work, before the dialog (the destructor stops the watch, so nothing is posted to a freed
// dialog). With no dialog it does nothing. GUI thread.
#pragma once

#include <QString>
#include <memory>

#include "dataaccess/client/lock_wait_watch.h"

namespace dv {

class TfmMultiThreadDialog;

class TLockWaitNote {
 public:
  explicit TLockWaitNote(TfmMultiThreadDialog* dialog);
  ~TLockWaitNote();
  TLockWaitNote(const TLockWaitNote&) = delete;
  TLockWaitNote& operator=(const TLockWaitNote&) = delete;

  // The note's text for a wait; empty when it is over.
  static QString NoteText(const TLockWait& wait);

 private:
  std::unique_ptr<TLockWaitWatch> watch_;
};

}  // namespace dv
