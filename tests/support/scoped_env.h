// An environment variable set for the length of a scope, for tests that point the programs at
// private folders.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/reg_store.h"

namespace dv::test {

// Sets an environment variable (nullptr: removes it) and restores it at the end of the scope;
// the registry store is pointed at the environment again both times.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const char* value) {
    if (value)
      ::setenv(name_.c_str(), value, 1);
    else
      ::unsetenv(name_.c_str());
    RegStore::ResetDefault();
  }
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace dv::test
