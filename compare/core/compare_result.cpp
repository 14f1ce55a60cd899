/*
 * Keeps compare results as run-length entries and turns list indexes back into single results. Add
 * is the one place where entries and counts grow; both Rewrite methods empty the list and feed the
 * surviving results through it again, so runs, indexes and counts are rebuilt by the same rules.
 * Look-ups go from GetPageStart through GetPageStartIndex and GetItem to EntryOf. Even const
 * look-ups move last_entry_, so one list must not be read from two threads at once.
 */
#include "compare/core/compare_result.h"

#include <algorithm>
#include <string>

#include "platform/exceptions.h"

namespace dv {

const TClassInfo& TCompareResult::StaticClassInfo() {
  static const TClassInfo info{"TCompareResult", nullptr, {}};
  return info;
}

TCompareResultList::TCompareResultList(TCompareTable* table) : table_(table) {}

TCompareResultList::~TCompareResultList() = default;

void TCompareResultList::Add(std::int64_t source_rec_no, std::int64_t target_rec_no, TcmpType kind,
                             std::uint64_t key_hash, std::uint64_t target_key_hash) {
  // A kind beyond the array is still appended, only not counted.
  if (kind < kind_counts_.size()) ++kind_counts_[kind];
  const std::int64_t index = count_++;
  if (kind == cmptIdentical && !entries_.empty()) {
    TEntry& last = entries_.back();
    // The new pair must follow the run on both sides: a run starting at rows 5 and 7 with Length 3
    // takes only 8 and 10. A gap on either side starts a new entry, since GetItem derives both
    // numbers from one step.
    if (last.First.ResultType == cmptIdentical &&
        last.First.SourceRecNo + last.Length == source_rec_no &&
        last.First.TargetRecNo + last.Length == target_rec_no) {
      ++last.Length;
      // The hook gets the single row, not the run it joined.
      ResultAdded(TCompareResult{source_rec_no, target_rec_no, 0, kind, 0});
      return;
    }
  }
  TEntry& entry = entries_.emplace_back();
  if (kind != cmptIdentical)
    entry.First = {source_rec_no, target_rec_no, key_hash, kind, target_key_hash};
  else
    entry.First = {source_rec_no, target_rec_no, 0, kind, 0};
  entry.Index = index;
  ResultAdded(entry.First);
}

// The index must be valid: on an empty list the final subtraction would wrap around.
std::size_t TCompareResultList::EntryOf(std::int64_t index) const {
  const auto holds = [&](std::size_t e) {
    return e < entries_.size() && entries_[e].Index <= index &&
           index < entries_[e].Index + entries_[e].Length;
  };
  if (holds(last_entry_)) return last_entry_;
  if (holds(last_entry_ + 1)) return ++last_entry_;
  // Finds the first entry that starts after index; the one before it holds index. With entries
  // starting at 0, 3 and 4, index 2 finds the entry at 3 and steps back to the one at 0.
  const auto after =
      std::upper_bound(entries_.begin(), entries_.end(), index,
                       [](std::int64_t value, const TEntry& entry) { return value < entry.Index; });
  last_entry_ = static_cast<std::size_t>(after - entries_.begin()) - 1;
  return last_entry_;
}

TCompareResult TCompareResultList::GetItem(std::int64_t index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  const TEntry& entry = entries_[EntryOf(index)];
  TCompareResult result = entry.First;
  // In a run with Index 10 that starts at rows 100 and 98, index 13 gives step 3 and rows 103 and
  // 101.
  const std::int64_t step = index - entry.Index;
  result.SourceRecNo += step;
  result.TargetRecNo += step;
  return result;
}

void TCompareResultList::Clear() {
  entries_.clear();
  count_ = 0;
  last_entry_ = 0;
  kind_counts_.fill(0);
}

// Both arguments use indexes from before the call, and removed wins over replaced. Replacing index
// 12 in a run over 10 to 14 by a different row leaves three entries: 10 to 11, 12, and 13 to 14.
// ResultAdded runs again for each result kept.
void TCompareResultList::Rewrite(const std::unordered_map<std::int64_t, TCompareResult>& replaced,
                                 const std::unordered_set<std::int64_t>& removed) {
  if (replaced.empty() && removed.empty()) return;
  std::deque<TEntry> old;
  old.swap(entries_);
  Clear();
  for (const TEntry& entry : old) {
    for (std::int64_t step = 0; step < entry.Length; ++step) {
      const std::int64_t index = entry.Index + step;
      if (removed.count(index) != 0) continue;
      TCompareResult result = entry.First;
      if (const auto found = replaced.find(index); found != replaced.end()) {
        result = found->second;
      } else {
        result.SourceRecNo += step;
        result.TargetRecNo += step;
      }
      Add(result.SourceRecNo, result.TargetRecNo, result.ResultType, result.KeyHash,
          result.TargetKeyHash);
    }
  }
}

// While edit runs, the list holds only the results already kept, and the index passed is the old
// one.
void TCompareResultList::Rewrite(
    const std::function<bool(std::int64_t index, TCompareResult& result)>& edit) {
  std::deque<TEntry> old;
  old.swap(entries_);
  Clear();
  while (!old.empty()) {
    // Copied because pop_front destroys the original; dropping old entries along the way keeps the
    // two lists from both being full.
    const TEntry entry = old.front();
    old.pop_front();
    for (std::int64_t step = 0; step < entry.Length; ++step) {
      TCompareResult result = entry.First;
      result.SourceRecNo += step;
      result.TargetRecNo += step;
      if (!edit(entry.Index + step, result)) continue;
      Add(result.SourceRecNo, result.TargetRecNo, result.ResultType, result.KeyHash,
          result.TargetKeyHash);
    }
  }
}

std::int64_t TCompareResultList::CountKind(TcmpType kind) const {
  return kind < kind_counts_.size() ? kind_counts_[kind] : 0;
}

std::optional<TCompareResult> TCompareResultList::GetPageStart(bool include_identical,
                                                               std::int64_t page_no,
                                                               std::int64_t page_size) const {
  const std::int64_t index = GetPageStartIndex(include_identical, page_no, page_size);
  if (index < 0) return std::nullopt;
  return GetItem(index);
}

std::int64_t TCompareResultList::GetPageStartIndex(bool include_identical, std::int64_t page_no,
                                                   std::int64_t page_size) const {
  // No page of a negative number, and no page at all without results on it.
  if (page_no < 0 || page_size < 1) return -1;
  // The n-th taken result (from 0) opens page n / page_size when n % page_size is 0; the
  // first result of page page_no is therefore the (page_no * page_size)-th taken one.
  std::int64_t wanted = 0;
  // A product too large for 64 bits lies past any list, so it counts as no such page.
  if (__builtin_mul_overflow(page_no, page_size, &wanted)) return -1;
  // Deciding from the counts spares the walk below for pages past the end.
  const std::int64_t taken_total = include_identical ? Count() : Count() - CountKind(cmptIdentical);
  if (wanted >= taken_total) return -1;
  if (include_identical) return wanted;
  // Results other than identical ones are never part of a run.
  std::int64_t taken = 0;
  // Walks the entries from the start, so the cost grows with the page number. Page 2 of size 10
  // wants taken result 20, found after 20 others that are not identical were passed.
  for (const TEntry& entry : entries_) {
    if (entry.First.ResultType == cmptIdentical) continue;
    if (taken == wanted) return entry.Index;
    ++taken;
  }
  return -1;
}

std::int64_t TCompareResultList::SyncRecordCount() const {
  return -1;
}

void TCompareResultList::ResultAdded(const TCompareResult&) {}

}  // namespace dv
