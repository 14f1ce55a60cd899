// The progress dialog's note of a lock the work waits for.
#include "gui/progress/lock_wait_note.h"

#include "baseapp/lang_strings.h"
#include "gui/lang_text.h"
#include "gui/progress/progress_dialog.h"

namespace dv {

// Turns each lock wait the watch reports into one line of text and hands it to the dialog through
// PostWaitNote, which may be called from any thread.
TLockWaitNote::TLockWaitNote(TfmMultiThreadDialog* dialog) {
  if (!dialog) return;
  dialog->KeepRoomForWaitNote();
  watch_ = std::make_unique<TLockWaitWatch>(
      [dialog](const TLockWait& wait) { dialog->PostWaitNote(NoteText(wait)); });
}

TLockWaitNote::~TLockWaitNote() = default;

QString TLockWaitNote::NoteText(const TLockWait& wait) {
  // The empty text makes the dialog hide its note label.
  if (!wait.Waiting) return QString();
  const std::string table =
      wait.Table.empty() ? LangStd("sLockWaitUnknownTable", "a table") : wait.Table;
  // Without a holder id the session can't be named, so the state text stands in, or the table if
  // that is empty too.
  if (wait.HolderId != 0)
    return ToQ(FormatLangString(
        "sLockWaitHolder", "Waiting for the lock of session %d (%s@%s) on %s",
        {static_cast<unsigned long long>(wait.HolderId), wait.HolderUser, wait.HolderHost, table}));
  return ToQ(FormatLangString("sLockWaitState", "Waiting for another session: %s",
                              {wait.State.empty() ? table : wait.State}));
}

}  // namespace dv
