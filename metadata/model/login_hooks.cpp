/*
 * Keeps the two login hooks in process-wide slots behind set and get functions. Each slot is a
 * function-local static made on first use, so a hook can be installed even during static
 * initialization.
 */
#include "metadata/model/login_hooks.h"

#include "platform/hook_slot.h"

namespace dv {

namespace {

THookSlot<TLoginDialogHook>& LoginDialogSlot() {
  static THookSlot<TLoginDialogHook> slot;
  return slot;
}

THookSlot<THostLoginHook>& HostLoginSlot() {
  static THookSlot<THostLoginHook> slot;
  return slot;
}

}  // namespace

void SetLoginDialogHook(TLoginDialogHook hook) {
  LoginDialogSlot().Set(std::move(hook));
}
void SetHostLoginHook(THostLoginHook hook) {
  HostLoginSlot().Set(std::move(hook));
}

TLoginDialogHook LoginDialogHook() {
  return LoginDialogSlot().Get();
}
THostLoginHook HostLoginHook() {
  return HostLoginSlot().Get();
}

}  // namespace dv
