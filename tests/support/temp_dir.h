// A private temporary folder for one test, removed with everything in it.
#pragma once

#include <string>
#include <string_view>

namespace dv::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path of a file inside the folder.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// Reads a whole file; "" when it cannot be read.
std::string ReadFileBytes(const std::string& file_name);
// Writes a whole file (plain, for fixtures).
void WriteFileBytes(const std::string& file_name, std::string_view bytes);

}  // namespace dv::test
