/*
 * Writes each row's two hashes as one fixed-size record, so that a row number times the record
 * size is its offset in the file. Append counts the rows and drops the held block when the new row
 * falls in its range; Read serves from that block or first loads the one around the row.
 */
#include "compare/core/row_hash_spill.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace dv {

namespace {

constexpr std::size_t kRecordBytes = 24;  // DataHash (16 bytes), ExactKeyHash (8)
constexpr std::int64_t kBlockRows = 4096;

// Low byte first whatever the machine's own order, as GetWord puts it together again.
void PutWord(unsigned char* at, std::uint64_t value) {
  for (int b = 0; b < 8; ++b) at[b] = static_cast<unsigned char>(value >> (8 * b));
}

std::uint64_t GetWord(const unsigned char* at) {
  std::uint64_t value = 0;
  for (int b = 7; b >= 0; --b) value = (value << 8) | at[b];
  return value;
}

}  // namespace

void TRowHashSpill::Append(const THashRecord& record) {
  unsigned char bytes[kRecordBytes];
  PutWord(bytes, record.DataHash.Low);
  PutWord(bytes + 8, record.DataHash.High);
  PutWord(bytes + 16, record.ExactKeyHash);
  file_.Write(bytes, kRecordBytes);
  // A block read before holds no row appended after it.
  if (block_first_ >= 0 && count_ < block_first_ + kBlockRows) block_first_ = -1;
  ++count_;
}

THashRecord TRowHashSpill::Read(std::int64_t row) {
  if (row < 0 || row >= count_)
    throw EListError("List index out of bounds (" + std::to_string(row) + ")");
  if (block_first_ < 0 || row < block_first_ ||
      row >= block_first_ + static_cast<std::int64_t>(block_.size() / kRecordBytes)) {
    // Blocks start at multiples of 4096 and the last may be short: row 5000 of 6000 gives first
    // row 4096 and 1904 rows, so 45696 bytes are read from offset 98304.
    block_first_ = row - row % kBlockRows;
    const std::int64_t rows = std::min(kBlockRows, count_ - block_first_);
    block_.resize(static_cast<std::size_t>(rows) * kRecordBytes);
    const std::int64_t first = block_first_;
    block_first_ = -1;  // until the block is read whole
    file_.ReadAt(block_.data(), block_.size(), static_cast<std::uint64_t>(first) * kRecordBytes);
    block_first_ = first;
  }
  const unsigned char* at =
      block_.data() + static_cast<std::size_t>(row - block_first_) * kRecordBytes;
  THashRecord record;
  record.DataHash.Low = GetWord(at);
  record.DataHash.High = GetWord(at + 8);
  record.ExactKeyHash = GetWord(at + 16);
  return record;
}

}  // namespace dv
