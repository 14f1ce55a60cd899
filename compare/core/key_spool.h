// The compare-key values of rows of one side, by row number, kept in a private temporary file
// while the comparison reads the side: the rows a script will need (those of results other than
// identical), or every row where the comparison cannot tell yet (memory holds 8 bytes per row
// while every row from the first is kept, 16 bytes per row kept once rows are left out). Script creation reads the keys of the rows it needs and fetches just those rows by
// key, instead of reading the whole side again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/core/row_values.h"
#include "compare/core/spool_file.h"

namespace dv {

class TKeySpool {
 public:
  // Creates the file new (never an existing one) and private to the user, marked for removal
  // on SIGTERM/SIGINT while it exists; EFileError when it cannot be made. Errors name the file
  // and the system's reason.
  explicit TKeySpool(const std::string& file_name);
  TKeySpool(const TKeySpool&) = delete;
  TKeySpool& operator=(const TKeySpool&) = delete;

  // The key of a row (values encoded as TValueHasher encodes them). Rows are appended in
  // growing row numbers; a row number not above the last one is ignored (kept once).
  void Append(std::int64_t row, std::string_view encoded_key);
  // The number of rows kept.
  std::int64_t Count() const { return static_cast<std::int64_t>(offsets_.size()); }
  bool Contains(std::int64_t row) const;
  // The encoded key of a row; EFileError when the file cannot be read, EListError for a row
  // that is not kept.
  std::string Read(std::int64_t row);

 private:
  // The position of a row among the rows kept; Count() when not kept.
  std::size_t Find(std::int64_t row) const;

  TSpoolFile file_;
  // Where each kept row's key starts (its end is the next one's start), and the rows' numbers;
  // while every row from 0 on is kept, a row's number is its position and rows_ stays empty.
  std::vector<std::uint64_t> offsets_;
  std::vector<std::int64_t> rows_;
  bool dense_ = true;
  std::uint64_t size_ = 0;
};

// The values of an encoding made by TValueHasher (views into encoded); false when it is broken.
bool DecodeValues(std::string_view encoded, std::vector<TRawValue>& values);

}  // namespace dv
