#include "compare/compare_result.h"

#include <string>

#include "compare/data_compare.h"
#include "compare/table_pair.h"

namespace dv {

const TClassInfo& TCompareResult::StaticClassInfo() {
  static const TClassInfo info{"TCompareResult", nullptr, {}};
  return info;
}

TCompareResultList::TCompareResultList(TCompareTable* table) : table_(table) {}

TCompareResultList::~TCompareResultList() = default;

TCompareResult& TCompareResultList::Add(std::int64_t source_rec_no, std::int64_t target_rec_no,
                                        TcmpType kind, std::uint64_t key_hash) {
  TCompareResult& result = items_.emplace_back();
  result.SourceRecNo = source_rec_no;
  result.TargetRecNo = target_rec_no;
  result.KeyHash = key_hash;
  result.ResultType = kind;
  if (kind < kind_counts_.size()) ++kind_counts_[kind];
  ResultAdded(result);
  return result;
}

const TCompareResult& TCompareResultList::GetItem(std::int64_t index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<std::size_t>(index)];
}

void TCompareResultList::Clear() {
  items_.clear();
  kind_counts_.fill(0);
}

std::int64_t TCompareResultList::CountKind(TcmpType kind) const {
  return kind < kind_counts_.size() ? kind_counts_[kind] : 0;
}

const TCompareResult* TCompareResultList::GetPageStart(bool include_identical, std::int64_t page_no,
                                                       std::int64_t page_size) const {
  const std::int64_t index = GetPageStartIndex(include_identical, page_no, page_size);
  return index >= 0 ? &items_[static_cast<std::size_t>(index)] : nullptr;
}

std::int64_t TCompareResultList::GetPageStartIndex(bool include_identical, std::int64_t page_no,
                                                   std::int64_t page_size) const {
  // No page of a negative number, and no page at all without results on it.
  if (page_no < 0 || page_size < 1) return -1;
  // The n-th taken result (from 0) opens page n / page_size when n % page_size is 0; the
  // first result of page page_no is therefore the (page_no * page_size)-th taken one.
  std::int64_t wanted = 0;
  if (__builtin_mul_overflow(page_no, page_size, &wanted)) return -1;
  const std::int64_t taken_total = include_identical ? Count() : Count() - CountKind(cmptIdentical);
  if (wanted >= taken_total) return -1;
  if (include_identical) return wanted;
  std::int64_t taken = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].ResultType == cmptIdentical) continue;
    if (taken == wanted) return static_cast<std::int64_t>(i);
    ++taken;
  }
  return -1;
}

std::int64_t TCompareResultList::SyncRecordCount() const {
  if (!table_) return -1;
  const TSyncOptions& options = table_->DataCompare().SyncOptions();
  const TcmpTypes types = options.STypes;
  auto count_if = [&](TcmpType kind, bool wanted) { return wanted ? CountKind(kind) : 0; };
  if (!options.ToNewTable) {
    return count_if(cmptAdditional, InCmpTypes(types, cmptAdditional)) +
           count_if(cmptMissing, InCmpTypes(types, cmptMissing)) +
           count_if(cmptDifferent, InCmpTypes(types, cmptDifferent));
  }
  // The new table receives the rows the destination would hold after synchronizing: the rows
  // on both sides, plus the rows only in the origin when they are copied, plus the rows only
  // in the destination when they are kept.
  std::int64_t count = CountKind(cmptIdentical) + CountKind(cmptDifferent);
  if (!options.TargetToSource) {
    count += count_if(cmptAdditional, InCmpTypes(types, cmptAdditional)) +
             count_if(cmptMissing, !InCmpTypes(types, cmptMissing));
  } else {
    count += count_if(cmptAdditional, !InCmpTypes(types, cmptAdditional)) +
             count_if(cmptMissing, InCmpTypes(types, cmptMissing));
  }
  return count;
}

void TCompareResultList::ResultAdded(TCompareResult&) {}

}  // namespace dv
