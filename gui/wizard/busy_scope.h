// The wizard window's one busy state. The engine's comparison, script creation and runs, a
// page's reads and the connects of Next all run inside the window's event handling (they serve
// its events while they wait), so any handler may be called in the middle of them. Work of that
// kind holds a TBusyScope for as long as it runs; the window asks Busy() before it starts work of
// its own (Next, Back, the Tools menu's commands, closing, the clipboard check of its timer) and
// protects its controls while a scope lasts.
//
// What a scope protects is its lock:
// - kNavigation (a connect of Next): Tools, Back and Next are disabled; the page stays in the
//   user's hands, since it disables its own controls and keeps its own Cancel.
// - kWindow (work under the progress dialog): the pages and the whole button bar are disabled;
//   the progress dialog is the user's only control.
// Scopes nest: the first scope of a lock takes it, the last one to go lets it go, and each time
// the guard tells its owner (OnLockChanged), which enables and disables its controls.
//
// Calling order: the wizard window owns the guard and installs OnLockChanged; the window and its
// pages (through IWizardHost::BusyGuard) open scopes on the stack, or hold one for as long as the
// progress dialog is up. The guard outlives every scope of it.
//
// GUI thread only.
#pragma once

#include <functional>

namespace dv {

enum class TBusyLock {
  kNavigation,
  kWindow,
};

class TBusyGuard {
 public:
  // Some work holds a scope now.
  bool Busy() const { return navigation_ + window_ > 0; }
  // A scope of this lock is open now.
  bool Locked(TBusyLock lock) const { return Count(lock) > 0; }

  // The lock was taken (locked) by the first scope of it or let go by the last one.
  std::function<void(TBusyLock lock, bool locked)> OnLockChanged;

 private:
  friend class TBusyScope;
  void Take(TBusyLock lock);
  void Release(TBusyLock lock);
  int& Count(TBusyLock lock) { return lock == TBusyLock::kWindow ? window_ : navigation_; }
  int Count(TBusyLock lock) const { return lock == TBusyLock::kWindow ? window_ : navigation_; }

  int navigation_ = 0;
  int window_ = 0;
};

// Holds the guard busy with one lock from construction to destruction.
class TBusyScope {
 public:
  TBusyScope(TBusyGuard& guard, TBusyLock lock);
  ~TBusyScope();
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  TBusyGuard& guard_;
  TBusyLock lock_;
};

}  // namespace dv
