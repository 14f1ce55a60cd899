// The small window the wizard shows while it compares, creates the script or synchronizes: one
// progress frame per worker slot (an action text and a gauge, thread_progress_frame.h) and a
// Cancel button. The dialog stops nothing itself: Cancel only records the request (Cancelled),
// which the wizard's event handlers read at their next progress step; the dialog then reads
// "Aborting..." and the button is disabled. Neither the user (close button, Alt+F4, Escape)
// nor the system can close it while the work runs; the wizard closes it with CloseDialog.
//
// Frame: a dialog frame with the caption and no buttons in its title bar (no minimize, maximize
// or close; on X11 the window's Motif hints allow none of them). A window manager that keeps
// its buttons whatever the hints say (openbox) shows them, and its close is refused as above.
//
// Keyboard: shown with its Cancel button, the dialog takes the keyboard (it is activated and
// Cancel has the focus), and Escape presses Cancel, as in any dialog with a Cancel button;
// Enter presses it too, as it presses the focused button of any dialog (the repeats of an Enter
// held down since before the dialog came do not). A dialog whose Cancel is hidden (paging
// through results) does nothing on Escape or Enter.
//
// Calling order (the wizard's ShowProgress/HideProgress): construct with the owner window and
// the frame count, show() (non-modal; it stays in front of its owner), run the work, then in
// every case CloseDialog and delete. Deleting it brings the owner window to the front.
//
// Size: 328 wide, 47 per frame + the button panel's 31 + 27 high; frames Frame0, Frame1, ...
// from top to bottom.
//
// Threads: the dialog is a GUI-thread object; every widget change happens on the GUI thread.
//  - SetAction, SetMax, SetPosition, the getters and CloseDialog: GUI thread only. SetAction
//    repaints the label and processes pending events (so a Cancel click gets through during
//    work done on the GUI thread). A Set* call first applies the updates posted before it.
//  - PostAction, PostMax, PostPosition: any thread, never blocking on the GUI thread. The
//    update is queued and applied on the GUI thread by a queued invocation, the updates of one
//    frame in the order they were posted. Consecutive positions of a frame are coalesced (only
//    the latest waiting one is applied), and one invocation carries every update waiting at that
//    moment, so a worker posting positions at any rate never floods the event queue. The
//    getters show the updates applied so far. No Post* call may race the dialog's destruction
//    (the wizard ends its workers before HideProgress).
//  - Cancelled: any thread (atomic).
//  - PostWaitNote: any thread, like the other Post* calls; WaitNote: GUI thread.
//
// The wait note: a line under the frames that tells what the work waits for (another session's
// lock); shown while it has a text. A dialog that may get one keeps room for it from the start
// (KeepRoomForWaitNote, before it is shown: taller by kWaitNoteHeight), so that the note comes
// and goes without moving Cancel; a note on a dialog without that room makes it taller.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace dv {

class TThreadProgressFrame;
class TZanvoFormLocalizer;

class TfmMultiThreadDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogWidth = 328;
  static constexpr int kButtonPanelHeight = 31;
  // Added to the frames and the button panel (room above the buttons).
  static constexpr int kExtraHeight = 27;

  // Owner: the wizard window (parent of the dialog); frame_count below 0 counts as 0.
  TfmMultiThreadDialog(QWidget* owner, int frame_count);
  ~TfmMultiThreadDialog() override;

  int FrameCount() const { return static_cast<int>(frames_.size()); }
  // Frame of that index; EListError outside 0..FrameCount()-1 (so do the calls below).
  TThreadProgressFrame* Frames(int index) const;

  void SetAction(int index, const QString& text);
  QString GetAction(int index) const;
  void SetMax(int index, std::int64_t value);
  std::int64_t GetMax(int index) const;
  void SetPosition(int index, std::int64_t value);
  std::int64_t GetPosition(int index) const;

  bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // The program itself is closing the dialog.
  bool CanClose() const { return can_close_; }
  // CanClose := true, then closes the dialog.
  void CloseDialog();

  void PostAction(int index, const QString& text);
  void PostMax(int index, std::int64_t value);
  void PostPosition(int index, std::int64_t value);
  // The wait note's text; empty hides it.
  void PostWaitNote(const QString& text);
  QString WaitNote() const;
  // GUI thread, before show: the dialog keeps room for the wait note from now on.
  void KeepRoomForWaitNote();

  static constexpr int kWaitNoteHeight = 36;

  QLabel* laWaitNote;
  QWidget* paButtons;
  QPushButton* buCancel;
  TZanvoFormLocalizer* FormLocalizer;

  // Refused unless CanClose.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  // Shown with Cancel: the dialog takes the keyboard.
  void showEvent(QShowEvent* event) override;
  // Escape and Enter: Cancel, while it is shown and enabled.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Cancel: Cancelled := true, the button disabled, the caption "Aborting...".
  void buCancelClick();

  enum class TUpdateKind { Action, Max, Position };
  struct TPostedUpdate {
    TUpdateKind kind;
    QString text;
    std::int64_t value = 0;
  };
  void CheckIndex(int index) const;
  void Post(int index, TPostedUpdate update);
  // Applies every update waiting, frame by frame in posted order (GUI thread).
  void ApplyPostedUpdates();
  // The owner was activated while the dialog is shown: the dialog takes the front again.
  void ReactivateOverOwner();
  void SetWaitNote(const QString& text);
  void FitHeight();

  std::vector<TThreadProgressFrame*> frames_;  // children of the dialog
  std::atomic<bool> cancelled_{false};
  bool can_close_ = false;
  bool note_room_ = false;

  std::mutex posted_mutex_;
  std::vector<std::vector<TPostedUpdate>> posted_;  // per frame, guarded by posted_mutex_
  bool apply_scheduled_ = false;                    // guarded by posted_mutex_
  std::optional<QString> posted_note_;               // guarded by posted_mutex_
};

}  // namespace dv
