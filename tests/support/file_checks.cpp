/*
 * Queries file modes and folder entries, and swaps the process-wide SIGXFSZ action and file-size
 * limit for an object's lifetime.
 */
#include "tests/support/file_checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

namespace dv::test {

int FileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  // Drops the file type bits: 0100644 gives 0644.
  return static_cast<int>(st.st_mode & 07777);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &old_);
  // Copying keeps the hard limit, so the destructor can raise the soft one without root.
  rlimit limit = old_;
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &old_);
  // Comes last, so the old action never meets the lowered limit.
  std::signal(SIGXFSZ, old_handler_);
}

}  // namespace dv::test
