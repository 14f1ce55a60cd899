// The hashes a comparison needs of one side's rows after it has read past them, kept in a
// private temporary file instead of memory: per row, in row order, the hash of its compared
// values and the low half of the hash of its exact key (THashRecord's DataHash and
// ExactKeyHash). Rows are appended in growing row numbers from 0 and read back by number in any
// order; reads of nearby rows are served from one block read at a time, so that reading in
// about the order of writing costs a read per few thousand rows. Memory holds one block.
//
// Threads: one thread at a time. Errors: EFileError naming the file and the system's reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/core/row_hashing.h"
#include "compare/core/spool_file.h"

namespace dv {

class TRowHashSpill {
 public:
  // Creates the file new (TSpoolFile).
  explicit TRowHashSpill(const std::string& file_name) : file_(file_name) {}

  // The record's hashes as the next row's (row Count()).
  void Append(const THashRecord& record);
  std::int64_t Count() const { return count_; }
  // The hashes of a row appended (DataHash and ExactKeyHash; KeyHash is not kept); EListError
  // for a row not appended.
  THashRecord Read(std::int64_t row);

 private:
  TSpoolFile file_;
  std::int64_t count_ = 0;
  // The block read last: its first row and its bytes.
  std::int64_t block_first_ = -1;
  std::vector<unsigned char> block_;
};

}  // namespace dv
