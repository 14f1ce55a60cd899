// What the comparison core (compare_core.h) reads rows through: each side's rows in compare-key
// order, one current row per side, its values by column. Columns are numbered by their position
// in the pair's taken columns (TCompareTable::PrepareColumns): the compared field pairs, then,
// in a comparison, the order values of key columns that have one. A MySQL table pair
// (mysql_table_pair.h) reads its two tables on the server; TMemoryRowSource
// (memory_row_source.h) holds rows given to it.
//
// Threads: the hash method reads the two sides at the same time, the target side in a thread
// of its own (StartSideThread); the operations of one side touch only that side's state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "compare/core/row_values.h"

namespace dv {

class TRowSource {
 public:
  virtual ~TRowSource() = default;

  // Whether that side has no current row (read to its end, or not open).
  virtual bool SideAtEnd(bool is_source) const = 0;
  // A value of that side's current row; valid until that side moves on.
  virtual TRawValue SideValue(bool is_source, int column) const = 0;
  // Adds 1 to counter (the current row's number before the call) and moves that side to its
  // next row.
  virtual void NextRow(bool is_source, std::int64_t& counter) = 0;
  // A text value of that side's column in UTF-8; buffer holds a converted text. Base: the
  // value as it is.
  virtual TRawValue SideTextToUtf8(bool /*is_source*/, int /*column*/, TRawValue value,
                                   std::string& /*buffer*/) const {
    return value;
  }
  // Called for a result other than identical while that side stands on its row rec_no, so
  // that the row can be found again for a script. Base: nothing.
  virtual void KeepRowKey(bool /*is_source*/, std::int64_t /*rec_no*/) {}
  // Starts the thread that runs body, which reads the target side while the calling thread
  // reads the source side (a source whose reads belong to a group of the calling thread puts
  // the new thread in it). Base: a plain thread.
  virtual std::thread StartSideThread(std::function<void()> body) {
    return std::thread(std::move(body));
  }
};

}  // namespace dv
