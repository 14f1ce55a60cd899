// The compare-key values of every row of one side, by row number, kept in a private temporary
// file while the comparison reads the side (memory holds 8 bytes per row). Script creation
// reads the keys of the rows it needs and fetches just those rows by key, instead of reading
// the whole side again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "compare/row_values.h"

namespace dv {

class TKeySpool {
 public:
  // Creates the file new (never an existing one) and private to the user; EFileError when it
  // cannot be made.
  explicit TKeySpool(const std::string& file_name);
  // Closes and removes the file.
  ~TKeySpool();
  TKeySpool(const TKeySpool&) = delete;
  TKeySpool& operator=(const TKeySpool&) = delete;

  // The key of the next row (values encoded as TValueHasher encodes them).
  void Append(std::string_view encoded_key);
  std::int64_t Count() const { return static_cast<std::int64_t>(offsets_.size()); }
  // The encoded key of a row; EFileError when the file cannot be read, EListError for a row
  // number out of range.
  std::string Read(std::int64_t row);

 private:
  std::string file_name_;
  std::FILE* file_ = nullptr;
  std::vector<std::uint64_t> offsets_;  // start of each row's key; the end is the next start
  std::uint64_t size_ = 0;
  bool dirty_ = false;
};

// The values of an encoding made by TValueHasher (views into encoded); false when it is broken.
bool DecodeValues(std::string_view encoded, std::vector<TRawValue>& values);

}  // namespace dv
