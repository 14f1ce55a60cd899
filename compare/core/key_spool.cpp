/*
 * Writes encoded keys end to end into a spool file and holds only their start offsets in memory,
 * so reading a row takes one index lookup and one positioned read. Appending and reading share the
 * offsets and the running size, which also ends the last key. A separate decoder splits an encoded
 * key back into its values.
 */
#include "compare/core/key_spool.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace dv {

TKeySpool::TKeySpool(const std::string& file_name) : file_(file_name) {}

void TKeySpool::Append(std::int64_t row, std::string_view encoded_key) {
  const std::int64_t kept = Count();
  if (kept > 0 && row <= (dense_ ? kept - 1 : rows_.back())) return;
  // With rows 0, 1 and 2 kept, row 5 differs from the count 3, so rows_ first gets 0, 1, 2 and
  // then 5, staying sorted for the binary search in Find.
  if (dense_ && row != kept) {
    // A row left out: from here on the numbers are kept too.
    rows_.reserve(offsets_.size() + 1);
    for (std::int64_t r = 0; r < kept; ++r) rows_.push_back(r);
    dense_ = false;
  }
  offsets_.push_back(size_);
  if (!dense_) rows_.push_back(row);
  file_.Write(encoded_key.data(), encoded_key.size());
  size_ += encoded_key.size();
}

std::size_t TKeySpool::Find(std::int64_t row) const {
  if (dense_) return row >= 0 && row < Count() ? static_cast<std::size_t>(row) : offsets_.size();
  const auto found = std::lower_bound(rows_.begin(), rows_.end(), row);
  return found != rows_.end() && *found == row ? static_cast<std::size_t>(found - rows_.begin())
                                               : offsets_.size();
}

bool TKeySpool::Contains(std::int64_t row) const {
  return Find(row) < offsets_.size();
}

std::string TKeySpool::Read(std::int64_t row) {
  const std::size_t index = Find(row);
  if (index >= offsets_.size())
    throw EListError("List index out of bounds (" + std::to_string(row) + ")");
  const std::uint64_t begin = offsets_[index];
  const std::uint64_t end = index + 1 < offsets_.size() ? offsets_[index + 1] : size_;
  std::string key(static_cast<std::size_t>(end - begin), '\0');
  file_.ReadAt(key.data(), key.size(), begin);
  return key;
}

bool DecodeValues(std::string_view encoded, std::vector<TRawValue>& values) {
  values.clear();
  std::size_t i = 0;
  while (i < encoded.size()) {
    if (encoded[i] == '\0') {
      values.push_back(TRawValue::Null());
      ++i;
      continue;
    }
    if (encoded[i] != '\1' || i + 9 > encoded.size()) return false;
    std::uint64_t size = 0;
    // The length is stored low byte first: bytes 2, 1 and six zeros give 258.
    for (int b = 7; b >= 0; --b)
      size = (size << 8) | static_cast<unsigned char>(encoded[i + 1 + static_cast<std::size_t>(b)]);
    i += 9;
    // Compared with the bytes left, not added to i, because a huge broken length could wrap the
    // sum.
    if (size > encoded.size() - i) return false;
    values.push_back(TRawValue::Of(encoded.substr(i, static_cast<std::size_t>(size))));
    i += static_cast<std::size_t>(size);
  }
  return true;
}

}  // namespace dv
