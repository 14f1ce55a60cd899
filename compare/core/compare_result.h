// The results of one table pair: one record per compared row with its kind and the row numbers
// of both sides, with counts per kind, paging for the results view, and the number of rows a
// synchronization will touch.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "compare/core/result_kinds.h"

namespace dv {

class TCompareTable;

// One compared row. Rows themselves are never kept: a row number is the 0-based position of the
// row among its side's rows in compare-key order, and the row is read again through the pair's
// datasets when a statement or a view needs it.
//
// For the side that has the row the number is the row's position; for a side without the row
// it is the position of that side's next row not yet consumed when the result was recorded
// (once a side is exhausted: its row count in the merge method, the position of its last row in
// the hash method; -1 when that side never had a row).
struct TCompareResult {
  std::int64_t SourceRecNo = 0;
  std::int64_t TargetRecNo = 0;
  // The hash of the exact key values of the row the result names (the source row's when it
  // has one, else the target row's); 0 for identical rows (whose runs are kept without it) and
  // when the method that made the result did not hash keys. Lets a reader that walks to a row
  // number check that it reached the row the comparison saw (rows changed since comparing show
  // up instead of giving a wrong statement).
  std::uint64_t KeyHash = 0;
  TcmpType ResultType = cmptNone;
  // For a result with rows on both sides (identical rows aside): the target row's exact key
  // hash (a key the server holds equal may be written otherwise on each side).
  std::uint64_t TargetKeyHash = 0;

  // The result record's class name ("TCompareResult"); it publishes nothing.
  static const TClassInfo& StaticClassInfo();
};

// The results of one pair, in the order they were recorded. A run of identical results whose row
// numbers both grow by one (the common case: long stretches of equal rows) is held as one entry,
// so a table of millions of mostly equal rows costs memory by its differences, not by its size.
// Results are handed out by value; reading them in order (GetItem with growing indexes) costs
// no search.
//
// Threads: written only by the pair's worker during its comparison (after it cleared the list),
// read by the calling thread only after that worker has ended.
class TCompareResultList {
 public:
  // table: the pair the list belongs to; nullptr for a free-standing list (its
  // SyncRecordCount is then -1).
  explicit TCompareResultList(TCompareTable* table = nullptr);
  virtual ~TCompareResultList();
  TCompareResultList(const TCompareResultList&) = delete;
  TCompareResultList& operator=(const TCompareResultList&) = delete;

  TCompareTable* Table() const { return table_; }

  // Appends a result (the key hash of an identical result is not kept).
  void Add(std::int64_t source_rec_no, std::int64_t target_rec_no, TcmpType kind,
           std::uint64_t key_hash = 0, std::uint64_t target_key_hash = 0);
  // EListError "List index out of bounds (%d)" for a bad index.
  TCompareResult GetItem(std::int64_t index) const;
  std::int64_t Count() const { return count_; }
  // The number of entries held (runs of identical results count once).
  std::int64_t EntryCount() const { return static_cast<std::int64_t>(entries_.size()); }
  void Clear();
  // Rewrites the list in place: the result at each index of replaced becomes its new result, the
  // results at the indexes of removed go, every other result stays in its order. Counts follow.
  void Rewrite(const std::unordered_map<std::int64_t, TCompareResult>& replaced,
               const std::unordered_set<std::int64_t>& removed);
  // The same by a function called for every result in order with its index: it may change the
  // result, and answers false for a result that goes. Holds nothing per result besides the list.
  void Rewrite(const std::function<bool(std::int64_t index, TCompareResult& result)>& edit);

  // The number of results of that kind (kept up to date by Add and Clear).
  std::int64_t CountKind(TcmpType kind) const;

  // The first result of page page_no (from 0) of page_size results, counting only results
  // that are not cmptIdentical unless include_identical; nullptr when the list has fewer pages.
  std::optional<TCompareResult> GetPageStart(bool include_identical, std::int64_t page_no,
                                             std::int64_t page_size) const;
  // The same result's index in the list; -1 when none.
  std::int64_t GetPageStartIndex(bool include_identical, std::int64_t page_no,
                                 std::int64_t page_size) const;

  // The number of rows the synchronization of the pair writes; -1 here, where no
  // synchronization options are known (a pair's own list, TCompareTableResults, counts by its
  // engine's SyncOptions).
  virtual std::int64_t SyncRecordCount() const;

 protected:
  // Runs on each new result; nothing here.
  virtual void ResultAdded(const TCompareResult& result);

 private:
  // One result, or a run of Length identical results (row numbers growing by one on both
  // sides from the first one's).
  struct TEntry {
    TCompareResult First;
    std::int64_t Index = 0;  // the first result's index in the list
    std::int64_t Length = 1;
  };
  // The entry holding a result index (index valid).
  std::size_t EntryOf(std::int64_t index) const;

  TCompareTable* table_;
  std::deque<TEntry> entries_;
  std::int64_t count_ = 0;
  std::array<std::int64_t, 5> kind_counts_{};
  mutable std::size_t last_entry_ = 0;  // where the last look-up ended (sequential reading)
};

}  // namespace dv
