// Row hashing: the 128-bit hash of a row's values, collected tagged and length-prefixed, and the
// hash records the hash method keeps per row of each side, read back in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compare/core/row_values.h"

namespace dv {

// A 128-bit hash.
struct THash128 {
  std::uint64_t Low = 0;
  std::uint64_t High = 0;
  friend bool operator==(const THash128&, const THash128&) = default;
};

// The 128-bit hash of a byte string (MurmurHash3, x64 128-bit variant, seed 0).
THash128 Hash128(std::string_view bytes);

// Collects values and hashes them as one sequence: every value is tagged (NULL or not) and
// length-prefixed, so that NULL differs from the empty text and ("ab","c") from ("a","bc").
class TValueHasher {
 public:
  void Clear() { buffer_.clear(); }
  void Add(TRawValue value);
  THash128 Hash() const { return Hash128(buffer_); }
  bool Empty() const { return buffer_.empty(); }
  // The values as collected (DecodeValues of key_spool.h reads them back).
  std::string_view Encoded() const { return buffer_; }

 private:
  std::string buffer_;
};

// The hashes of one row (128 bits each, over tagged, length-prefixed values: NULL differs from
// the empty text, and values cannot run into each other): of the key as the server matches it
// (its sort keys: texts equal under the collation hash alike), of the compared values as they
// are, and the low half of the hash of the exact key values (what results record).
struct THashRecord {
  THash128 KeyHash;
  THash128 DataHash;
  std::uint64_t ExactKeyHash = 0;
};

// The hash records of one side in key order, one per row (40 bytes each; the values themselves
// are not kept), read back sequentially with a position.
class THashStream {
 public:
  void Append(const THashRecord& record) { records_.push_back(record); }
  // The record at the position, and the position moves on; false at the end (record unchanged).
  bool Read(THashRecord& record) {
    if (position_ >= records_.size()) return false;
    record = records_[position_++];
    return true;
  }
  // Positions at a record number (0 .. Size()).
  void Seek(std::int64_t index) { position_ = static_cast<std::size_t>(index < 0 ? 0 : index); }
  std::int64_t Position() const { return static_cast<std::int64_t>(position_); }
  std::int64_t Size() const { return static_cast<std::int64_t>(records_.size()); }
  bool AtEnd() const { return position_ >= records_.size(); }
  const THashRecord& At(std::int64_t index) const {
    return records_.at(static_cast<std::size_t>(index));
  }

 private:
  std::vector<THashRecord> records_;
  std::size_t position_ = 0;
};

}  // namespace dv
