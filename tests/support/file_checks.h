// What tests check about files: a file's permission bits, a folder's entries, and a lowered
// file-size limit that makes writes fail (to test that a failed write loses nothing).
#pragma once

#include <sys/resource.h>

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

}  // namespace dv::test
