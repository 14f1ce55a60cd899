#include "compare/core/compare_core.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/exceptions.h"

namespace dv {

namespace {

// Whether a number text is already in its canonical form (the common case needs no copy).
bool IsCanonicalNumber(std::string_view text) {
  if (text.empty()) return true;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (text[0] == '+') return false;
  if (i < text.size() && text[i] == '0' && i + 1 < text.size() && text[i + 1] != '.') return false;
  const std::size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    if (dot == i || text.back() == '0' || text.back() == '.') return false;
  }
  if (i == 1 && text.find_first_not_of("0.", 1) == std::string_view::npos) return false;  // -0
  return true;
}

// Progress is reported about a thousand times over a whole run, and at its end.
std::int64_t ReportStep(std::int64_t total) {
  return total > 1000 ? total / 1000 : 1;
}

// The target rows of a pair by key hash, for the hash method: sorted by (low half of the key
// hash, position). A row is taken once; the first row of a key not yet taken is found in
// amortised constant time after the search (taken rows are skipped through links that are
// shortened as they are followed).
class TKeyIndex {
 public:
  explicit TKeyIndex(const THashStream& target) : target_(target) {
    entries_.reserve(static_cast<std::size_t>(target.Size()));
    for (std::int64_t i = 0; i < target.Size(); ++i)
      entries_.emplace_back(target.At(i).KeyHash.Low, i);
    std::sort(entries_.begin(), entries_.end());
    next_.resize(entries_.size() + 1);
    for (std::size_t i = 0; i < next_.size(); ++i) next_[i] = i;
  }

  // Takes the first target row not yet taken whose key hash equals key; -1 when none.
  std::int64_t Take(const THash128& key) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(),
                               std::make_pair(key.Low, std::int64_t{0}));
    std::size_t e = Free(static_cast<std::size_t>(it - entries_.begin()));
    for (; e < entries_.size() && entries_[e].first == key.Low; e = Free(e + 1)) {
      if (target_.At(entries_[e].second).KeyHash == key) {
        next_[e] = e + 1;  // taken
        return entries_[e].second;
      }
    }
    return -1;
  }

 private:
  // The first entry at or after e not taken.
  std::size_t Free(std::size_t e) {
    std::size_t root = e;
    while (next_[root] != root) root = next_[root];
    while (next_[e] != root) {
      const std::size_t following = next_[e];
      next_[e] = root;
      e = following;
    }
    return root;
  }

  const THashStream& target_;
  std::vector<std::pair<std::uint64_t, std::int64_t>> entries_;
  std::vector<std::size_t> next_;
};

TcmpType KindOf(const THashRecord& source, const THashRecord& target) {
  return source.DataHash == target.DataHash ? cmptIdentical : cmptDifferent;
}

}  // namespace

TCompareCore::TCompareCore(TRowSource& rows, const std::vector<TCompareColumn>& columns,
                           const bool& ignore_case, std::atomic<bool>& stopped)
    : rows_(rows), columns_(columns), ignore_case_(ignore_case), stopped_(stopped) {}

TCompareCore::~TCompareCore() = default;

// ---- Values -----------------------------------------------------------------------------------

TRawValue TCompareCore::ComparableValue(TRawValue value, int column, bool is_source,
                                        std::string& buffer, bool fold_case) const {
  if (value.IsNull()) return value;
  const TCompareColumn& info = columns_[static_cast<std::size_t>(column)];
  if (info.Form.Kind != TDestinationKind::None && is_source == info.Form.OriginIsSource) {
    // The origin's value as the destination will hold it, then compared as the destination's
    // values are (the destinations converted for hold no character text).
    std::string utf8;
    TRawValue origin = value;
    if (is_source ? info.SourceText : info.TargetText)
      origin = rows_.SideTextToUtf8(is_source, column, value, utf8);
    std::string held;
    if (DestinationFormText(origin.View(), info.Form, held) &&
        (info.IsKey || DestinationKeepsValue(origin.View(), held, info.Form))) {
      buffer.swap(held);
      if (info.Numeric && !IsCanonicalNumber(buffer)) buffer = CanonicalNumberText(buffer);
      if (info.Temporal) return TRawValue::Of(CanonicalTemporalText(buffer));
      return TRawValue::Of(buffer);
    }
  }
  if (info.Numeric) {
    if (IsCanonicalNumber(value.View())) return value;
    buffer = CanonicalNumberText(value.View());
    return TRawValue::Of(buffer);
  }
  if (info.Temporal) return TRawValue::Of(CanonicalTemporalText(value.View()));
  const bool text = is_source ? info.SourceText : info.TargetText;
  const bool trim = is_source ? info.SourceTrim : info.TargetTrim;
  if (text && !info.ExactCharset.empty()) {
    // The bytes of one character set on both sides: normalised in that set.
    std::string_view view = value.View();
    if (trim) view = TrimRightBlanksIn(view, info.ExactCharset);
    if (!fold_case) return TRawValue::Of(view);
    std::string upper = UpperIn(view, info.ExactCharset);
    buffer.swap(upper);
    return TRawValue::Of(buffer);
  }
  if (text) value = rows_.SideTextToUtf8(is_source, column, value, buffer);
  std::string_view view = value.View();
  if (trim) view = TrimRightBlanks(view);
  // Case is ignored on both sides where either holds text: a text destination holds the
  // origin's own spelling of an address or a number.
  if (fold_case && (info.SourceText || info.TargetText)) {
    std::string upper = Utf8Upper(view);
    buffer.swap(upper);
    return TRawValue::Of(buffer);
  }
  return TRawValue::Of(view);
}

bool TCompareCore::ValuesEqual(TRawValue source_value, TRawValue target_value, int column) {
  const TRawValue a = ComparableValue(source_value, column, true, scratch_b_);
  const TRawValue b = ComparableValue(target_value, column, false, scratch_c_);
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  return a.View() == b.View();
}

TRawValue TCompareCore::OrderValue(bool is_source, int column) const {
  const TCompareColumn& info = columns_[static_cast<std::size_t>(column)];
  return rows_.SideValue(is_source, info.OrderColumn >= 0 ? info.OrderColumn : column);
}

int TCompareCore::CompareOrderValues(const TCompareColumn& info, TRawValue a, TRawValue b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  if (info.Order == TKeyOrder::Number) return CompareNumberText(a.View(), b.View());
  return CompareSortKeys(a.View(), b.View(),
                         info.Order == TKeyOrder::SortKey ? std::string_view(info.Pad)
                                                          : std::string_view());
}

int TCompareCore::CompareKeys() const {
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const TCompareColumn& info = columns_[c];
    if (!info.IsKey) continue;
    const int order = CompareOrderValues(info, OrderValue(true, static_cast<int>(c)),
                                         OrderValue(false, static_cast<int>(c)));
    if (order != 0) return order;
  }
  return 0;
}

void TCompareCore::KeepLastKey(bool is_source) {
  TLastKey& last = is_source ? source_last_ : target_last_;
  last.Values.resize(columns_.size());
  last.Null.resize(columns_.size());
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c].IsKey) continue;
    const TRawValue value = OrderValue(is_source, static_cast<int>(c));
    last.Null[c] = value.IsNull();
    last.Values[c].assign(value.View());
  }
}

bool TCompareCore::AfterLastKey(bool is_source) const {
  const TLastKey& last = is_source ? source_last_ : target_last_;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const TCompareColumn& info = columns_[c];
    if (!info.IsKey) continue;
    const TRawValue kept = last.Null[c] ? TRawValue::Null() : TRawValue::Of(last.Values[c]);
    const int order = CompareOrderValues(info, kept, OrderValue(is_source, static_cast<int>(c)));
    if (order != 0) return order < 0;
  }
  return true;
}

TcmpType TCompareCore::CompareRow() {
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].ReadOnly || columns_[c].KeyEqualWhenPaired) continue;
    const int column = static_cast<int>(c);
    if (!ValuesEqual(rows_.SideValue(true, column), rows_.SideValue(false, column), column))
      return cmptDifferent;
  }
  return cmptIdentical;
}

void TCompareCore::CalcRowHash(bool is_source, THashRecord& record) {
  THashScratch& scratch = is_source ? source_scratch_ : target_scratch_;
  scratch.Key.Clear();
  scratch.Data.Clear();
  scratch.Exact.Clear();
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const TCompareColumn& info = columns_[c];
    const int column = static_cast<int>(c);
    const TRawValue read = rows_.SideValue(is_source, column);
    const TRawValue value = ComparableValue(read, column, is_source, scratch.Buffer);
    scratch.Data.Add(info.KeyEqualWhenPaired ? TRawValue::Null() : value);
    if (!info.IsKey) continue;
    scratch.Exact.Add(read);
    // The key as the server matches it: numbers in one form, sort keys without padding.
    const TRawValue order = OrderValue(is_source, column);
    switch (info.Order) {
      case TKeyOrder::Number:
        if (order.IsNull() || IsCanonicalNumber(order.View())) {
          scratch.Key.Add(order);
        } else {
          scratch.Buffer = CanonicalNumberText(order.View());
          scratch.Key.Add(TRawValue::Of(scratch.Buffer));
        }
        break;
      case TKeyOrder::SortKey:
        // With IgnoreCase, a key the destination holds otherwise is matched with its case
        // ignored, as where no sort key orders it (a destination of bytes or numbers): every
        // destination type alike.
        if (ignore_case_ && info.KeyHeldOtherwise) {
          scratch.Key.Add(value);
          break;
        }
        scratch.Key.Add(order.IsNull() ? order
                                       : TRawValue::Of(TrimSortKeyPadding(order.View(), info.Pad)));
        break;
      case TKeyOrder::Bytes:
        scratch.Key.Add(info.OrderColumn >= 0 ? order : value);
        break;
    }
  }
  record.KeyHash = scratch.Key.Hash();
  record.DataHash = scratch.Data.Hash();
  record.ExactKeyHash = scratch.Exact.Hash().Low;
}

std::uint64_t TCompareCore::CurrentKeyHash(bool is_source) {
  THashScratch& scratch = is_source ? source_scratch_ : target_scratch_;
  scratch.Exact.Clear();
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].IsKey) scratch.Exact.Add(rows_.SideValue(is_source, static_cast<int>(c)));
  }
  return scratch.Exact.Hash().Low;
}

// ---- Comparing --------------------------------------------------------------------------------

void TCompareCore::ResetProgress(std::int64_t total) {
  reported_position_ = -1;
  report_step_ = ReportStep(total);
}

void TCompareCore::ProgressCheck(std::int64_t position, bool force) {
  if (force || position - reported_position_ >= report_step_) {
    reported_position_ = position;
    if (OnProgress) OnProgress(position);
  }
  if (Stopped()) Abort();
}

void TCompareCore::Merge(TCompareResultList& results) {
  // Both sides in the server's key order (NULL first): a classic merge. A side without the
  // row is numbered by its next row, once exhausted by its row count. The merge is exact only
  // while each side comes in the order CompareKeys compares by; where the server orders a key
  // otherwise (a collation whose order the sort keys do not model), matching rows would pass
  // each other: every step checks that the side's new row does not come before the one it left.
  const auto next_row = [this](bool is_source, std::int64_t& counter) {
    KeepLastKey(is_source);
    rows_.NextRow(is_source, counter);
    if (!rows_.SideAtEnd(is_source) && !AfterLastKey(is_source))
      throw EKeyOrderMismatch(is_source);
  };
  std::int64_t s = 0;
  std::int64_t t = 0;
  while (true) {
    ProgressCheck(s + t);
    const bool source_end = rows_.SideAtEnd(true);
    const bool target_end = rows_.SideAtEnd(false);
    if (source_end && target_end) break;
    int order = 0;
    if (source_end) {
      order = 1;
    } else if (target_end) {
      order = -1;
    } else {
      order = CompareKeys();
    }
    if (order == 0) {
      RecordResult(results, s, t, CompareRow());
      next_row(true, s);
      next_row(false, t);
    } else if (order < 0) {
      RecordResult(results, s, t, cmptAdditional);
      next_row(true, s);
    } else {
      RecordResult(results, s, t, cmptMissing);
      next_row(false, t);
    }
  }
  ProgressCheck(s + t, true);
}

void TCompareCore::RecordResult(TCompareResultList& results, std::int64_t source_rec_no,
                                std::int64_t target_rec_no, TcmpType kind) {
  if (kind == cmptIdentical) {
    results.Add(source_rec_no, target_rec_no, kind);
    return;
  }
  const bool source_row = kind != cmptMissing;
  const bool target_row = kind != cmptAdditional;
  const std::uint64_t key_hash = CurrentKeyHash(source_row);
  const std::uint64_t target_key_hash = source_row && target_row ? CurrentKeyHash(false) : 0;
  results.Add(source_rec_no, target_rec_no, kind, key_hash, target_key_hash);
  if (source_row) rows_.KeepRowKey(true, source_rec_no);
  if (target_row) rows_.KeepRowKey(false, target_rec_no);
}

void TCompareCore::BuildHashStreams(std::int64_t total, std::string& error_text) {
  error_text.clear();
  source_hashes_ = std::make_unique<THashStream>();
  target_hashes_ = std::make_unique<THashStream>();
  const std::int64_t step = ReportStep(total);

  // One side's rows into its stream; counts every row in hashed and ends at a stop.
  std::atomic<std::int64_t> hashed{0};
  const auto hash_side = [this, &hashed](bool is_source) {
    THashStream& stream = is_source ? *source_hashes_ : *target_hashes_;
    std::int64_t counter = 0;
    THashRecord record;
    while (!rows_.SideAtEnd(is_source) && !Stopped()) {
      CalcRowHash(is_source, record);
      stream.Append(record);
      rows_.NextRow(is_source, counter);
      hashed.fetch_add(1, std::memory_order_relaxed);
    }
  };

  // The target side in a thread of its own, so that both reads go on at once.
  std::string target_error;
  std::atomic<bool> target_done{false};
  std::mutex done_mutex;
  std::condition_variable done_signal;
  std::thread target_thread = rows_.StartSideThread([&] {
    try {
      hash_side(false);
    } catch (const std::exception& error) {
      target_error = error.what();
      if (target_error.empty()) target_error = "Reading the target rows failed";
      stopped_.store(true);  // the source side ends at its next row
    }
    {
      const std::lock_guard<std::mutex> lock(done_mutex);
      target_done.store(true);
    }
    done_signal.notify_all();
  });
  std::int64_t reported = 0;
  try {
    THashStream& stream = *source_hashes_;
    std::int64_t counter = 0;
    THashRecord record;
    while (!rows_.SideAtEnd(true)) {
      if (Stopped()) break;
      CalcRowHash(true, record);
      stream.Append(record);
      rows_.NextRow(true, counter);
      const std::int64_t now = hashed.fetch_add(1, std::memory_order_relaxed) + 1;
      if (OnHashing && now - reported >= step) {
        reported = now;
        OnHashing(now, total);
      }
    }
    // The source is done: report the target's progress until it is done too.
    while (!target_done.load() && !Stopped()) {
      {
        std::unique_lock<std::mutex> lock(done_mutex);
        done_signal.wait_for(lock, std::chrono::milliseconds(20),
                             [&target_done] { return target_done.load(); });
      }
      const std::int64_t now = hashed.load(std::memory_order_relaxed);
      if (OnHashing && now - reported >= step) {
        reported = now;
        OnHashing(now, total);
      }
    }
  } catch (const std::exception& error) {
    error_text = error.what();
    if (error_text.empty()) error_text = "Reading the source rows failed";
    stopped_.store(true);  // the target thread ends at its next row
  }
  target_thread.join();
  if (error_text.empty()) error_text = target_error;
  const std::int64_t hashed_rows = hashed.load();
  if (error_text.empty() && !Stopped() && OnHashing && reported != hashed_rows)
    OnHashing(hashed_rows, total);
}

void TCompareCore::MatchHashes(TCompareResultList& results) {
  // Each source row, in its order, takes the first target row of its key not yet taken,
  // wherever it stands (the two sides need not order alike); a source row without one is
  // additional. The target rows no source row took are missing, reported at the end in their
  // order. Every row of each side is reported once.
  const THashStream& source = *source_hashes_;
  const THashStream& target = *target_hashes_;
  const std::int64_t source_count = source.Size();
  const std::int64_t target_count = target.Size();
  TKeyIndex index(target);
  std::vector<bool> taken(static_cast<std::size_t>(target_count), false);
  std::int64_t next_target = 0;  // the first target row not taken, for the numbering
  std::int64_t matched = 0;
  for (std::int64_t s = 0; s < source_count; ++s) {
    ProgressCheck(s + matched);
    const THashRecord& row = source.At(s);
    const std::int64_t match = index.Take(row.KeyHash);
    while (next_target < target_count && taken[static_cast<std::size_t>(next_target)])
      ++next_target;
    if (match < 0) {
      results.Add(s, next_target < target_count ? next_target : target_count - 1, cmptAdditional,
                  row.ExactKeyHash);
      continue;
    }
    taken[static_cast<std::size_t>(match)] = true;
    ++matched;
    results.Add(s, match, KindOf(row, target.At(match)), row.ExactKeyHash,
                target.At(match).ExactKeyHash);
  }
  for (std::int64_t t = 0; t < target_count; ++t) {
    if (taken[static_cast<std::size_t>(t)]) continue;
    results.Add(source_count - 1, t, cmptMissing, target.At(t).ExactKeyHash);
    ++matched;
    ProgressCheck(source_count + matched);
  }
  ProgressCheck(source_count + target_count, true);
}

bool TCompareCore::FindMatchingKeys(bool is_source, std::int64_t& first,
                                    std::int64_t& second) const {
  const THashStream* stream = is_source ? source_hashes_.get() : target_hashes_.get();
  if (!stream) return false;
  // The rows ordered by key hash, then exact key hash, then position: in a run of one key hash,
  // a first and a last row of different exact keys are two keys matched as one.
  std::vector<std::int64_t> rows(static_cast<std::size_t>(stream->Size()));
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::int64_t>(i);
  const auto order = [stream](std::int64_t a, std::int64_t b) {
    const THashRecord& x = stream->At(a);
    const THashRecord& y = stream->At(b);
    return std::tie(x.KeyHash.Low, x.KeyHash.High, x.ExactKeyHash, a) <
           std::tie(y.KeyHash.Low, y.KeyHash.High, y.ExactKeyHash, b);
  };
  std::sort(rows.begin(), rows.end(), order);
  for (std::size_t run = 0; run < rows.size();) {
    const THashRecord& head = stream->At(rows[run]);
    std::size_t end = run + 1;
    while (end < rows.size() && stream->At(rows[end]).KeyHash == head.KeyHash) ++end;
    for (std::size_t other = run + 1; other < end; ++other) {
      if (stream->At(rows[other]).ExactKeyHash == head.ExactKeyHash) continue;
      first = std::min(rows[run], rows[other]);
      second = std::max(rows[run], rows[other]);
      return true;
    }
    run = end;
  }
  return false;
}

void TCompareCore::FreeHashStreams() {
  source_hashes_.reset();
  target_hashes_.reset();
}

}  // namespace dv
