// Scope guards: a list or collection held in its update state (BeginUpdate now, EndUpdate when
// the scope ends, also when it ends by an exception), and a flag set for a scope.
#pragma once

namespace dv {

// T has BeginUpdate and EndUpdate (string lists, collections).
template <class T>
class TUpdateGuard {
 public:
  explicit TUpdateGuard(T& target) : target_(target) { target_.BeginUpdate(); }
  ~TUpdateGuard() { target_.EndUpdate(); }
  TUpdateGuard(const TUpdateGuard&) = delete;
  TUpdateGuard& operator=(const TUpdateGuard&) = delete;

 private:
  T& target_;
};

// Sets the flag true, and false again when the scope ends.
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagGuard() { flag_ = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& flag_;
};

// Sets the flag true, and gives it back the value it had when the scope ends: a scope inside
// another one of the same flag leaves it set.
class TNestedFlagGuard {
 public:
  explicit TNestedFlagGuard(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~TNestedFlagGuard() { flag_ = saved_; }
  TNestedFlagGuard(const TNestedFlagGuard&) = delete;
  TNestedFlagGuard& operator=(const TNestedFlagGuard&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace dv
