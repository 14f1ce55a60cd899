// A process-wide hook (a std::function the front end installs) that any thread may read while
// another replaces it.
#pragma once

#include <mutex>
#include <utility>

namespace dv {

template <class Hook>
class THookSlot {
 public:
  void Set(Hook value) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(value);
  }
  // A copy, so the caller runs it without holding the lock.
  Hook Get() {
    std::lock_guard lock(mutex_);
    return hook_;
  }

 private:
  std::mutex mutex_;
  Hook hook_;
};

}  // namespace dv
