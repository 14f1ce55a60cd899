/*
 * Makes a uniquely named folder that lives as long as its TempDir object, and reads and writes
 * whole files as raw bytes for fixtures.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dv::test {

TempDir::TempDir() {
  // mkdtemp writes the unique name over the six X characters in place, so it needs this writable
  // string and not a constant.
  std::string pattern = (std::filesystem::temp_directory_path() / "dvtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failure instead of throwing, which a destructor must
  // not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::string ReadFileBytes(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string& file_name, std::string_view bytes) {
  std::ofstream out(file_name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file_name);
}

}  // namespace dv::test
