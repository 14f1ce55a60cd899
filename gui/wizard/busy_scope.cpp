/*
 * Counts the open scopes per lock; the count changes before OnLockChanged runs, so Busy() and
 * Locked() already give the new state there.
 */
#include "gui/wizard/busy_scope.h"

namespace dv {

void TBusyGuard::Take(TBusyLock lock) {
  if (++Count(lock) == 1 && OnLockChanged) OnLockChanged(lock, true);
}

void TBusyGuard::Release(TBusyLock lock) {
  if (--Count(lock) == 0 && OnLockChanged) OnLockChanged(lock, false);
}

TBusyScope::TBusyScope(TBusyGuard& guard, TBusyLock lock) : guard_(guard), lock_(lock) {
  guard_.Take(lock_);
}

TBusyScope::~TBusyScope() {
  guard_.Release(lock_);
}

}  // namespace dv
