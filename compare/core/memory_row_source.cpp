/*
 * Serves two row lists held in memory through one cursor per side. A position equal to the row
 * count is the end: values there read as NULL, and NextRow still raises the caller's counter but
 * leaves the position. Calls pick their side by flag and leave the other alone, except Rewind,
 * which resets both.
 */
#include "compare/core/memory_row_source.h"

#include <utility>

namespace dv {

TMemoryRowSource::TMemoryRowSource(std::vector<TRow> source_rows, std::vector<TRow> target_rows) {
  source_.Rows = std::move(source_rows);
  target_.Rows = std::move(target_rows);
}

bool TMemoryRowSource::SideAtEnd(bool is_source) const {
  const TSide& side = Side(is_source);
  return side.Position >= side.Rows.size();
}

TRawValue TMemoryRowSource::SideValue(bool is_source, int column) const {
  const TSide& side = Side(is_source);
  if (side.Position >= side.Rows.size() || column < 0) return TRawValue::Null();
  const TRow& row = side.Rows[side.Position];
  // Negative columns have returned above, so the cast cannot wrap to a huge index.
  const auto index = static_cast<std::size_t>(column);
  if (index >= row.size() || !row[index]) return TRawValue::Null();
  return TRawValue::Of(*row[index]);
}

void TMemoryRowSource::NextRow(bool is_source, std::int64_t& counter) {
  ++counter;
  TSide& side = Side(is_source);
  if (side.Position < side.Rows.size()) ++side.Position;
}

void TMemoryRowSource::KeepRowKey(bool is_source, std::int64_t rec_no) {
  Side(is_source).Kept.push_back(rec_no);
}

void TMemoryRowSource::Rewind() {
  for (TSide* side : {&source_, &target_}) {
    side->Position = 0;
    side->Kept.clear();
  }
}

}  // namespace dv
