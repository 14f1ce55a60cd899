// The compare-key values of rows of one side, by row number, kept in a private temporary file
// while the comparison reads the side: the rows a script will need (those of results other than
// identical), or every row where the comparison cannot tell yet (memory holds 16 bytes per row
// kept). Script creation reads the keys of the rows it needs and fetches just those rows by
// key, instead of reading the whole side again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/core/row_values.h"
#include "platform/temp_file_registry.h"

namespace dv {

class TKeySpool {
 public:
  // Creates the file new (never an existing one) and private to the user, marked for removal
  // on SIGTERM/SIGINT while it exists; EFileError when it cannot be made. Errors name the file
  // and the system's reason.
  explicit TKeySpool(const std::string& file_name);
  // Closes and removes the file.
  ~TKeySpool();
  TKeySpool(const TKeySpool&) = delete;
  TKeySpool& operator=(const TKeySpool&) = delete;

  // The key of a row (values encoded as TValueHasher encodes them). Rows are appended in
  // growing row numbers; a row number not above the last one is ignored (kept once).
  void Append(std::int64_t row, std::string_view encoded_key);
  // The number of rows kept.
  std::int64_t Count() const { return static_cast<std::int64_t>(rows_.size()); }
  bool Contains(std::int64_t row) const;
  // The encoded key of a row; EFileError when the file cannot be read, EListError for a row
  // that is not kept.
  std::string Read(std::int64_t row);

 private:
  struct TKeptRow {
    std::int64_t Row;
    std::uint64_t Offset;  // start of the row's key; the end is the next row's start
  };
  // The position of a row among rows_; rows_.size() when not kept.
  std::size_t Find(std::int64_t row) const;
  [[noreturn]] void RaiseError(const char* what, int error) const;

  std::optional<TTempFileMark> mark_;
  std::string file_name_;
  std::FILE* file_ = nullptr;
  std::vector<TKeptRow> rows_;
  std::uint64_t size_ = 0;
  bool dirty_ = false;
};

// The values of an encoding made by TValueHasher (views into encoded); false when it is broken.
bool DecodeValues(std::string_view encoded, std::vector<TRawValue>& values);

}  // namespace dv
