// What tests check about files: a file's permission bits, a folder's entries, a lowered
// file-size limit that makes writes fail (to test that a failed write loses nothing), and a
// umask of the test's own (so that the mode of a new file does not depend on the machine's).
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace dv::test {

// The permission bits of a file or folder (07777); -1 when it does not exist.
int FileMode(const std::string& path);

// The names in a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

// Lowers the largest size a file of this process may grow to while it lives (root is bound by
// it too); a write past it fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_;
  void (*old_handler_)(int);
};

// Sets the process's umask while it lives, then puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

}  // namespace dv::test
