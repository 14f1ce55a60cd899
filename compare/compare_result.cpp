#include "compare/compare_result.h"

#include <string>

namespace dv {

namespace {
[[noreturn]] void NotBuilt() {
  throw Exception("not built yet");
}
}  // namespace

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

const TCompareResult* TCompareResultList::GetPageStart(bool, std::int64_t, std::int64_t) const {
  NotBuilt();
}

std::int64_t TCompareResultList::GetPageStartIndex(bool, std::int64_t, std::int64_t) const {
  NotBuilt();
}

std::int64_t TCompareResultList::SyncRecordCount() const {
  NotBuilt();
}

void TCompareResultList::ResultAdded(TCompareResult&) {}

}  // namespace dv
