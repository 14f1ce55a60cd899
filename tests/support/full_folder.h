// A folder on a file system of its own that is full, or nearly so, for tests of what a program
// does when its disk is full.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace dv::test {

// A folder on a file system of its own that is full (a small tmpfs filled up with files of a
// page each), or has room for free_pages pages more (as many of those files removed again): a
// file can be made in it, but no more than that written (a small record takes a page).
// Mounting needs root (a test without it is skipped); the destructor unmounts it.
class FullFolder {
 public:
  explicit FullFolder(std::string folder, int free_pages = 0) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    const long page = ::sysconf(_SC_PAGESIZE);
    mounted_ = std::system(("mount -t tmpfs -o size=" + std::to_string((free_pages + 3) * page) +
                            ",mode=0700 tmpfs '" + folder_ + "' 2>/dev/null")
                               .c_str()) == 0;
    if (!mounted_) return;
    const std::string chunk(static_cast<std::size_t>(page), 'f');
    std::vector<std::string> whole;
    for (int n = 0;; ++n) {
      const std::string name = folder_ + "/fill" + std::to_string(n);
      std::FILE* fill = std::fopen(name.c_str(), "wb");
      if (!fill) break;
      const bool written = std::fwrite(chunk.data(), 1, chunk.size(), fill) == chunk.size() &&
                           std::fflush(fill) == 0;
      std::fclose(fill);
      if (!written) break;
      whole.push_back(name);
    }
    for (int n = 0; n < free_pages && n < static_cast<int>(whole.size()); ++n)
      std::filesystem::remove(whole[static_cast<std::size_t>(n)]);
  }
  ~FullFolder() {
    if (mounted_ && std::system(("umount '" + folder_ + "'").c_str()) != 0)
      ADD_FAILURE() << "cannot unmount " << folder_;
  }
  FullFolder(const FullFolder&) = delete;
  FullFolder& operator=(const FullFolder&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace dv::test
