// A private temporary file a comparison spools what it keeps per row into (key_spool.h,
// row_hash_spill.h): created new (never an existing file, nor through a link), readable and
// writable by the user alone, marked for removal on SIGTERM/SIGINT while it exists, removed
// when it goes. Written at its end through a buffer, read anywhere; a read sees every write
// before it.
//
// Threads: one thread at a time. Errors: EFileError naming the file and the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/temp_file_registry.h"

namespace dv {

class TSpoolFile {
 public:
  explicit TSpoolFile(const std::string& file_name);
  // Closes and removes the file.
  ~TSpoolFile();
  TSpoolFile(const TSpoolFile&) = delete;
  TSpoolFile& operator=(const TSpoolFile&) = delete;

  // Appends the bytes.
  void Write(const void* data, std::size_t size);
  // Reads size bytes at offset; a short read (the file cut meanwhile) is an error.
  void ReadAt(void* data, std::size_t size, std::uint64_t offset);

 private:
  [[noreturn]] void RaiseError(const char* what, int error) const;

  std::optional<TTempFileMark> mark_;
  std::string file_name_;
  std::FILE* file_ = nullptr;
  bool dirty_ = false;
};

}  // namespace dv
