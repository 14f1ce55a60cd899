// A row source (row_source.h) over rows held in memory, given already in compare-key order:
// for driving the comparison core without a server. A value is text or NULL (std::nullopt);
// the rows of a side may have order values after their compared values, as a server's row
// statement gives them.
//
// Ownership: the source owns copies of its rows. Threads: each side's operations touch only
// that side's position and kept keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/core/row_source.h"

namespace dv {

class TMemoryRowSource : public TRowSource {
 public:
  using TRow = std::vector<std::optional<std::string>>;

  TMemoryRowSource(std::vector<TRow> source_rows, std::vector<TRow> target_rows);

  bool SideAtEnd(bool is_source) const override;
  // NULL for a column the row does not have.
  TRawValue SideValue(bool is_source, int column) const override;
  void NextRow(bool is_source, std::int64_t& counter) override;
  // Remembers the row number.
  void KeepRowKey(bool is_source, std::int64_t rec_no) override;

  // The row numbers KeepRowKey was given for that side, in the order given.
  const std::vector<std::int64_t>& KeptRows(bool is_source) const { return Side(is_source).Kept; }
  // Both sides back at their first row; the kept row numbers forgotten.
  void Rewind();

 private:
  struct TSide {
    std::vector<TRow> Rows;
    std::size_t Position = 0;
    std::vector<std::int64_t> Kept;
  };
  TSide& Side(bool is_source) { return is_source ? source_ : target_; }
  const TSide& Side(bool is_source) const { return is_source ? source_ : target_; }

  TSide source_;
  TSide target_;
};

}  // namespace dv
