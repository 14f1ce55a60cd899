// Exception classes shared by every layer.
#pragma once

#include <stdexcept>
#include <string>

namespace dv {

// Base of every error the system raises; the message is UTF-8 text.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// The silent abort: a user's stop. Front ends show nothing for it.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  explicit EAbort(const std::string& message) : Exception(message) {}
};

// A conversion or formatting failure (bad number text, bad format string).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A file could not be read or written.
class EFileError : public Exception {
 public:
  using Exception::Exception;
};

// An index outside a list's bounds.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// An internal consistency check failed (a value outside the range a routine handles).
class EAssertionFailed : public Exception {
 public:
  using Exception::Exception;
};

// An error reported by a database server or by the data access layer.
class EDatabaseError : public Exception {
 public:
  explicit EDatabaseError(const std::string& message, int error_code = 0)
      : Exception(message), error_code_(error_code) {}
  int ErrorCode() const { return error_code_; }

 private:
  int error_code_;
};

// Raises EAbort.
[[noreturn]] inline void Abort() {
  throw EAbort();
}

}  // namespace dv
