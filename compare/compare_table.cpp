/*
 * Compares the rows of a table pair, records each as identical, different, additional or missing,
 * and later finds rows again by their number. OpenDataSets connects, counts, plans the columns and
 * opens a reader per side; UseHashCompare tells whether CompareMerge can walk both sides in key
 * order or CompareHashes has to match them by hash. Either one ends in AfterCompare, which drops
 * the private connections. ReadRowsAt and UseRow then bring rows back over separate re-read
 * connections. The column plan is shared state: it fits either the comparison or the re-reading,
 * and readers must be reopened when it changes.
 */
#include "compare/compare_table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>

#include "baseapp/lang_strings.h"
#include "compare/compare_threads.h"
#include "compare/data_compare.h"
#include "compare/sync_literals.h"
#include "dataaccess/client/direct_access.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {

// ---- TCompareTable ----------------------------------------------------------------------------

TCompareTable::TCompareTable(TDataCompare& engine)
    : engine_(&engine),
      fields_(std::make_unique<TCompareFields>(this, engine.GetFieldItemClass())),
      results_(std::make_unique<TCompareResultList>(this)),
      execute_info_(std::make_unique<TdvExecuteInfo>()) {}

TCompareTable::~TCompareTable() {
  FreeDataSets();
}

const TClassInfo& TCompareTable::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TCompareTable>("TCompareTable", &TCompareItem::StaticClassInfo())
          .Boolean("Synchronize", &TCompareTable::Synchronize)
          .Build();
  return info;
}

void TCompareTable::FreeDataSets() {
  // An active dataset is closed before it is destroyed. After the reset the pointers are null, so
  // a second call, as when both destructors run, does nothing.
  for (auto* data_set : {&source_data_set_, &target_data_set_}) {
    if (*data_set && (*data_set)->Active()) (*data_set)->Close();
    data_set->reset();
  }
}

void TCompareTable::CloseDataSets() {
  for (TDataSet* data_set : {SourceDataSet(), TargetDataSet()}) {
    if (data_set && data_set->Active()) data_set->Close();
  }
}

void TCompareTable::CreateDataSets() {
  throw EDataCompare("TCompareTable.CreateDataSets: Abstract error");
}

void TCompareTable::AfterCompare() {}

// An empty result means the pair can be compared. A KeyError set earlier wins over the plain lack
// of a key.
std::string TCompareTable::CompareKeyProblem() const {
  if (!KeyError.empty()) return KeyError;
  if (Fields().KeyCount() < 1)
    return FormatLangString("sNoCompareKey", "table `%s` has no compare key",
                            {WithoutControls(BareName(true))});
  return {};
}

// Gives the indexes of the field pairs that take part in the comparison. Blobs drop out when
// CompareBlobs is off, except key blobs, without which rows could not be matched: with the pairs
// id (key), name and photo (blob) the result is 0 and 1.
std::vector<int> TCompareTable::ComparedPairs() const {
  std::vector<int> pairs;
  const bool blobs = DataCompare().CompareBlobs;
  for (int i = 0; i < Fields().Count(); ++i) {
    const TCompareField* field = Fields().GetItem(i);
    if (blobs || !field->IsBlob() || field->IsKey()) pairs.push_back(i);
  }
  return pairs;
}

// Re-reading takes every field pair, comparing may leave blobs out. The same column position can
// therefore mean different fields in the two uses.
std::vector<int> TCompareTable::PairsFor(TColumnsUse use) const {
  if (use == TColumnsUse::Compare) return ComparedPairs();
  std::vector<int> pairs(static_cast<std::size_t>(Fields().Count()));
  for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<int>(i);
  return pairs;
}

// Builds one entry per selected column in the order of the select list, so that columns_[c]
// describes what SideValue returns for column c. The entries point into the field list, so the
// plan has to be made again when that list changes.
void TCompareTable::PrepareColumns(TColumnsUse use) {
  columns_.clear();
  columns_use_ = use;
  const std::vector<int> compared = ComparedPairs();
  for (const int index : PairsFor(use)) {
    const TCompareField* field = Fields().GetItem(index);
    TColumnInfo info;
    info.Field = field;
    info.IsKey = field->IsKey();
    // When all pairs are read for the rows, a blob that the comparison left out is still listed,
    // with Compared false.
    info.Compared = std::find(compared.begin(), compared.end(), index) != compared.end();
    info.Numeric = field->TypeGroup() == kTypeGroupNumeric;
    info.SourceText = IsTextColumn(*field, true);
    info.TargetText = IsTextColumn(*field, false);
    info.SourceTrim = NeedsTrimRight(*field, true);
    info.TargetTrim = NeedsTrimRight(*field, false);
    info.ReadOnly = IsReadOnlyColumn(*field, true) || IsReadOnlyColumn(*field, false);
    info.ExactCharset = ExactTextCharset(*field);
    columns_.push_back(info);
  }
  // The extra ordering columns are selected for a comparison only, so the plan for re-reading has
  // no use for them.
  if (use == TColumnsUse::Compare) PrepareKeyOrder();
  columns_taken_ = true;
}

// By default numbers are ordered by value and everything else by its bytes. An OrderColumn of -1
// means that the key column itself supplies the ordering value.
void TCompareTable::PrepareKeyOrder() {
  for (TColumnInfo& info : columns_) {
    info.Order = info.Numeric ? TKeyOrder::Number : TKeyOrder::Bytes;
    info.OrderColumn = -1;
    info.Pad.clear();
  }
}

// Without knowledge of the server's sorting just a single numeric key is taken to sort the same on
// both sides. With no key at all the count test fails first, so the null pointer is not followed.
bool TCompareTable::KeysOrderAlike() const {
  int keys = 0;
  const TCompareField* key = nullptr;
  for (int i = 0; i < Fields().Count(); ++i) {
    if (Fields().GetItem(i)->IsKey()) {
      ++keys;
      key = Fields().GetItem(i);
    }
  }
  return keys == 1 && key->TypeGroup() == kTypeGroupNumeric;
}

void TCompareTable::KeepRowKey(bool, std::int64_t) {}

TRawValue TCompareTable::SideTextToUtf8(bool, int, TRawValue value, std::string&) const {
  return value;
}

std::string TCompareTable::ExactTextCharset(const TCompareField&) const {
  return {};
}

namespace {

// Whether a number text is already in its canonical form (the common case needs no copy).
bool IsCanonicalNumber(std::string_view text) {
  // Empty text is left as it is. Further examples: "12.5", "-3" and "0" pass, while "+1", "007",
  // "1.50", "3." and ".5" have to be rewritten.
  if (text.empty()) return true;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (text[0] == '+') return false;
  // A leading zero is allowed when it stands alone or before the point: "0" and "0.7" pass, "07"
  // does not.
  if (i < text.size() && text[i] == '0' && i + 1 < text.size() && text[i + 1] != '.') return false;
  const std::size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    if (dot == i || text.back() == '0' || text.back() == '.') return false;
  }
  if (i == 1 && text.find_first_not_of("0.", 1) == std::string_view::npos) return false;  // -0
  return true;
}

}  // namespace

// Brings a value to the form in which equal values have equal bytes; the hashes and ValuesEqual
// both rely on it. The result is a view, either of the value's own bytes or of buffer, so it must
// be used before buffer changes. NULL stays NULL and is not turned into empty text.
TRawValue TCompareTable::ComparableValue(TRawValue value, int column, bool is_source,
                                         std::string& buffer) {
  if (value.IsNull()) return value;
  const TColumnInfo& info = columns_[static_cast<std::size_t>(column)];
  if (info.Numeric) {
    if (IsCanonicalNumber(value.View())) return value;
    buffer = CanonicalNumberText(value.View());
    return TRawValue::Of(buffer);
  }
  // The two sides may have different column types, so whether to convert and whether to trim is
  // looked up for the side the value came from.
  const bool text = is_source ? info.SourceText : info.TargetText;
  const bool trim = is_source ? info.SourceTrim : info.TargetTrim;
  if (text && !info.ExactCharset.empty()) {
    // The bytes of one character set on both sides: normalised in that set.
    std::string_view view = value.View();
    if (trim) view = TrimRightControlsIn(view, info.ExactCharset);
    if (!DataCompare().IgnoreCase) return TRawValue::Of(view);
    std::string upper = UpperIn(view, info.ExactCharset);
    buffer.swap(upper);
    return TRawValue::Of(buffer);
  }
  // Sides in different character sets, or with an unknown one, are brought to UTF-8 first;
  // trimming and upper case then work on the same encoding for both.
  if (text) value = SideTextToUtf8(is_source, column, value, buffer);
  std::string_view view = value.View();
  if (trim) view = TrimRightControls(view);
  if (text && DataCompare().IgnoreCase) {
    // After the conversion view may point into buffer, so the upper-case text is built in a string
    // of its own and swapped in at the end. Writing straight into buffer would overwrite the text
    // being read.
    std::string upper = Utf8Upper(view);
    buffer.swap(upper);
    return TRawValue::Of(buffer);
  }
  return TRawValue::Of(view);
}

// Returns the server's ordering expression for a key column where one was selected, otherwise the
// column's own value.
TRawValue TCompareTable::OrderValue(bool is_source, int column) const {
  const TColumnInfo& info = columns_[static_cast<std::size_t>(column)];
  return SideValue(is_source, info.OrderColumn >= 0 ? info.OrderColumn : column);
}

// Computes three hashes of the side's current row. The key hash matches rows the way the server
// compares keys, the data hash covers the planned columns, and the exact key hash covers the
// normalised key values. With a case-insensitive collation the keys 'a' and 'A' share a key hash,
// but their data hashes differ unless IgnoreCase is on, so the pair is found and reported as
// different. Each side has its own scratch space because two threads may run this at once.
void TCompareTable::CalcRowHash(bool is_source, THashRecord& record) {
  THashScratch& scratch = is_source ? source_scratch_ : target_scratch_;
  scratch.Key.Clear();
  scratch.Data.Clear();
  scratch.Exact.Clear();
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const TColumnInfo& info = columns_[c];
    const int column = static_cast<int>(c);
    const TRawValue value =
        ComparableValue(SideValue(is_source, column), column, is_source, scratch.Buffer);
    scratch.Data.Add(value);
    if (!info.IsKey) continue;
    scratch.Exact.Add(value);
    // The key as the server matches it: numbers in one form, sort keys without padding.
    const TRawValue order = OrderValue(is_source, column);
    switch (info.Order) {
      case TKeyOrder::Number:
        if (order.IsNull() || IsCanonicalNumber(order.View())) {
          scratch.Key.Add(order);
        } else {
          // This overwrites the buffer that value may point into. It has to come after value was
          // added to the data and exact hashes above.
          scratch.Buffer = CanonicalNumberText(order.View());
          scratch.Key.Add(TRawValue::Of(scratch.Buffer));
        }
        break;
      case TKeyOrder::SortKey:
        // Without the padding, keys such as 'a' and 'a ' get one hash where the collation treats
        // them as equal. NULL goes in as NULL.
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

// Recomputes the exact key hash of a side's current row. It must stay in step with CalcRowHash:
// the same key columns, order and normalising, or a row read again would not match the hash stored
// with its result. Since key columns are part of both column plans in the same order, the plan in
// use makes no difference.
std::uint64_t TCompareTable::CurrentKeyHash(bool is_source) {
  if (!columns_taken_) PrepareColumns(TColumnsUse::Rows);
  THashScratch& scratch = is_source ? source_scratch_ : target_scratch_;
  scratch.Exact.Clear();
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c].IsKey) continue;
    const int column = static_cast<int>(c);
    scratch.Exact.Add(
        ComparableValue(SideValue(is_source, column), column, is_source, scratch.Buffer));
  }
  return scratch.Exact.Hash().Low;
}

namespace {

// Progress is reported about a thousand times over a whole run, and at its end.
std::int64_t ReportStep(std::int64_t total) {
  // For 250000 rows the step is 250; up to 1000 rows it is 1, so that it cannot become zero.
  return total > 1000 ? total / 1000 : 1;
}

}  // namespace

// Hashes every row of both sides, the source in the calling thread and the target in a second one.
// OnHashing is called from the calling thread alone. Failures caught here come back as error_text,
// and a stop simply leaves the streams short, so the caller must check for both.
void TCompareTable::BuildHashStreams(std::string& error_text) {
  error_text.clear();
  source_hashes_ = std::make_unique<THashStream>();
  target_hashes_ = std::make_unique<THashStream>();
  hashed_rows_ = 0;
  const std::int64_t total = SourceRecordCount + TargetRecordCount;
  const std::int64_t step = ReportStep(total);
  TDataCompare& engine = DataCompare();

  // One side's rows into its stream; counts every row in hashed and ends at a stop.
  std::atomic<std::int64_t> hashed{0};
  const auto hash_side = [this, &hashed](bool is_source) {
    THashStream& stream = is_source ? *source_hashes_ : *target_hashes_;
    std::int64_t counter = 0;
    THashRecord record;
    while (!SideAtEnd(is_source) && !Stopped()) {
      CalcRowHash(is_source, record);
      stream.Append(record);
      NextRow(is_source, counter);
      // The counter feeds the progress display while the threads run, so no ordering is needed;
      // its final value is read after the join.
      hashed.fetch_add(1, std::memory_order_relaxed);
    }
  };

  // The target side in a thread of its own, so that both streamed reads go on at once.
  std::string target_error;
  std::atomic<bool> target_done{false};
  // The current abort group is read here, in the calling thread, and entered again inside the new
  // one, so both reads belong to the same group.
  std::thread target_thread([&, group = myapi::TCallAbortScope::Current()] {
    myapi::TCallAbortScope scope(group);
    try {
      hash_side(false);
    } catch (const std::exception& error) {
      // An exception that left the thread's function would end the process, so the failure is
      // carried out as text. It must not be empty, because empty text means success.
      target_error = error.what();
      if (target_error.empty()) target_error = "Reading the target rows failed";
      Stop();  // the source side ends at its next row
    }
    // Set after success and failure alike; the waiting loop below depends on it to end.
    target_done.store(true);
  });
  std::int64_t reported = 0;
  try {
    THashStream& stream = *source_hashes_;
    std::int64_t counter = 0;
    THashRecord record;
    while (!SideAtEnd(true)) {
      if (Stopped()) break;
      CalcRowHash(true, record);
      stream.Append(record);
      NextRow(true, counter);
      const std::int64_t now = hashed.fetch_add(1, std::memory_order_relaxed) + 1;
      if (engine.OnHashing && now - reported >= step) {
        reported = now;
        engine.OnHashing(&engine, now, total, this);
      }
    }
    // The source is done: report the target's progress until it is done too.
    while (!target_done.load() && !Stopped()) {
      // Polls the shared counter every 20 ms, which keeps the progress moving when the target has
      // more rows left than the source.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::int64_t now = hashed.load(std::memory_order_relaxed);
      if (engine.OnHashing && now - reported >= step) {
        reported = now;
        engine.OnHashing(&engine, now, total, this);
      }
    }
  } catch (const std::exception& error) {
    error_text = error.what();
    if (error_text.empty()) error_text = "Reading the source rows failed";
    Stop();  // the target thread ends at its next row
  }
  // The thread uses local variables of this method, so it must end before they go. Only after the
  // join may target_error be read; an error of the source side takes precedence over it.
  target_thread.join();
  if (error_text.empty()) error_text = target_error;
  hashed_rows_ = hashed.load();
  // Reports the last count unless it was just reported. It can differ from the total, which was
  // counted by an earlier statement.
  if (error_text.empty() && !Stopped() && engine.OnHashing && reported != hashed_rows_)
    engine.OnHashing(&engine, hashed_rows_, total, this);
}

void TCompareTable::NextRow(bool, std::int64_t& counter) {
  ++counter;
}

// Counts both sides through a separate thread and waits for it. When the count fails, both totals
// become 0 before the exception, so no total of an earlier run is left behind.
void TCompareTable::CountRows() {
  TdvCountThread counter(SourceDataSet(), TargetDataSet());
  counter.Resume();
  counter.WaitFor();
  if (!counter.ErrorText.empty()) {
    SourceRecordCount = 0;
    TargetRecordCount = 0;
    throw EDataCompare(counter.ErrorText);
  }
  SourceRecordCount = counter.SourceCount;
  TargetRecordCount = counter.TargetCount;
}

bool TCompareTable::SeekRow(bool, std::int64_t) {
  return false;
}

// A merge needs both sides sorted by the same rule. Where that is not certain, matching by hash is
// required.
bool TCompareTable::UseHashCompare() const {
  return !KeysOrderAlike();
}

// Reports the position when a full step has passed, and ends the comparison when a stop was asked
// for, even if nothing is reported. Since BeginComparison starts at -1, a step of 250 reports at
// 249, 499 and so on.
void TCompareTable::ProgressCheck(std::int64_t position, bool force) {
  if (force || position - reported_position_ >= report_step_) {
    reported_position_ = position;
    TDataCompare& engine = DataCompare();
    if (engine.OnComparing)
      engine.OnComparing(&engine, position, SourceRecordCount + TargetRecordCount, this);
  }
  if (Stopped()) Abort();
}

namespace {

// The target rows of a pair by key hash, for the hash method: sorted by (low half of the key
// hash, position). A row is taken once; the first row of a key not yet taken is found in
// amortised constant time after the search (taken rows are skipped through links that are
// shortened as they are followed).
class TKeyIndex {
 public:
  // Keeps a reference to the stream, which must outlive the index. Sorting by position within
  // equal hashes makes the lowest row number come first.
  explicit TKeyIndex(const THashStream& target) : target_(target) {
    entries_.reserve(static_cast<std::size_t>(target.Size()));
    for (std::int64_t i = 0; i < target.Size(); ++i)
      entries_.emplace_back(target.At(i).KeyHash.Low, i);
    std::sort(entries_.begin(), entries_.end());
    // One extra entry stands behind the last one. It is never taken, so Free always finds an end,
    // even when every row is used up.
    next_.resize(entries_.size() + 1);
    for (std::size_t i = 0; i < next_.size(); ++i) next_[i] = i;
  }

  // Takes the first target row not yet taken whose key hash equals key; -1 when none.
  std::int64_t Take(const THash128& key) {
    // Position 0 is the smallest there is, so the search lands on the first entry with this low
    // half.
    auto it = std::lower_bound(entries_.begin(), entries_.end(),
                               std::make_pair(key.Low, std::int64_t{0}));
    std::size_t e = Free(static_cast<std::size_t>(it - entries_.begin()));
    for (; e < entries_.size() && entries_[e].first == key.Low; e = Free(e + 1)) {
      // Different keys can share the low half, so the whole hash decides. An entry of another key
      // is passed over and remains free.
      if (target_.At(entries_[e].second).KeyHash == key) {
        // If target rows 3 and 8 have one key, the first source row with it takes 3, the second
        // takes 8 and a third gets -1.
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

// Matches the rows by their key hashes, for pairs whose sides do not sort alike. It holds the
// hashes of both tables in streams until EndComparison, while CompareMerge needs just the current
// row of each side.
void TCompareTable::CompareHashes() {
  TDataCompare& engine = DataCompare();
  try {
    BeginComparison();
    if (engine.OnBeforeHashing) engine.OnBeforeHashing(&engine, this);
    std::string error_text;
    BuildHashStreams(error_text);
    // A failed read also stops the pair so that the other side ends. The error is therefore looked
    // at before Stopped, or a failure would pass for a stop by the user.
    if (!error_text.empty()) throw EDataCompare("Error create hash files\r\n" + error_text);
    if (Stopped()) Abort();
    if (engine.OnBeforeCompare) engine.OnBeforeCompare(&engine, this);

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
    TCompareResultList& results = Results();
    std::int64_t next_target = 0;  // the first target row not taken, for the numbering
    std::int64_t matched = 0;
    for (std::int64_t s = 0; s < source_count; ++s) {
      // Source rows seen plus target rows used give the position. With 3 source and 4 target rows
      // of which 2 match, the two missing rows further down bring it to 6 and 7, the full total.
      ProgressCheck(s + matched);
      const THashRecord& row = source.At(s);
      const std::int64_t match = index.Take(row.KeyHash);
      // Moves to the first target row still free, which numbers an additional row on the target
      // side. If target rows 0 and 1 are taken, an additional row gets 2; once every target row is
      // taken it gets the last row number, or -1 for an empty target.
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
      // The source number of a missing row is the last source row, or -1 when the source is empty.
      // The hash comes from the target row, the one that exists.
      results.Add(source_count - 1, t, cmptMissing, target.At(t).ExactKeyHash);
      ++matched;
      ProgressCheck(source_count + matched);
    }
    ProgressCheck(source_count + target_count, true);
  } catch (...) {
    // Runs on a stop as well as on an error, because both leave by an exception; the streams and
    // the private connections must go in either case.
    EndComparison();
    throw;
  }
  EndComparison();
}

// Clears what an earlier run left. The position starts at -1 so that a step of 1 already reports
// position 0.
void TCompareTable::BeginComparison() {
  Results().Clear();
  reported_position_ = -1;
  report_step_ = ReportStep(SourceRecordCount + TargetRecordCount);
  // A plan made for re-reading has other columns and no ordering columns, so it is replaced; the
  // one OpenDataSets made is kept.
  if (!columns_taken_ || columns_use_ != TColumnsUse::Compare) PrepareColumns(TColumnsUse::Compare);
}

// Frees the hash streams before the hook runs, in which a subclass closes its reads.
void TCompareTable::EndComparison() {
  source_hashes_.reset();
  target_hashes_.reset();
  AfterCompare();
}

// Walks both sides once in key order and needs KeysOrderAlike to hold. Source keys 1, 2, 4 against
// target keys 2, 3, 4 give additional (0,0), a match (1,0), missing (2,1) and a match (2,2). Equal
// keys pair off one by one: two source rows against one target row give a match and an additional
// row.
void TCompareTable::CompareMerge() {
  TDataCompare& engine = DataCompare();
  try {
    BeginComparison();
    // Without a key column CompareKeys would find every two rows equal and pair them by position,
    // so the comparison is refused.
    if (std::none_of(columns_.begin(), columns_.end(),
                     [](const TColumnInfo& info) { return info.IsKey; }))
      throw EDataCompare(CompareKeyProblem());
    if (engine.OnBeforeCompare) engine.OnBeforeCompare(&engine, this);

    // Both sides in the server's key order (NULL first): a classic merge. A side without the
    // row is numbered by its next row, once exhausted by its row count.
    std::int64_t s = 0;
    std::int64_t t = 0;
    while (true) {
      ProgressCheck(s + t);
      const bool source_end = SideAtEnd(true);
      const bool target_end = SideAtEnd(false);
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
        // The result is recorded before either side moves on, because the hash and the kept key
        // are taken from the current rows.
        RecordResult(s, t, CompareRow());
        NextRow(true, s);
        NextRow(false, t);
      } else if (order < 0) {
        RecordResult(s, t, cmptAdditional);
        NextRow(true, s);
      } else {
        RecordResult(s, t, cmptMissing);
        NextRow(false, t);
      }
    }
    ProgressCheck(s + t, true);
  } catch (...) {
    EndComparison();
    throw;
  }
  EndComparison();
}

// Stores the result and, unless the rows are identical, the key hash and key of each existing row,
// by which it can be found again. Identical rows skip that work.
void TCompareTable::RecordResult(std::int64_t source_rec_no, std::int64_t target_rec_no,
                                 TcmpType kind) {
  if (kind == cmptIdentical) {
    Results().Add(source_rec_no, target_rec_no, kind);
    return;
  }
  const bool source_row = kind != cmptMissing;
  const bool target_row = kind != cmptAdditional;
  // For a missing row source_row is false, so this hashes the target row. The second hash is
  // computed just for differing rows, where both sides have one.
  const std::uint64_t key_hash = CurrentKeyHash(source_row);
  const std::uint64_t target_key_hash = source_row && target_row ? CurrentKeyHash(false) : 0;
  Results().Add(source_rec_no, target_rec_no, kind, key_hash, target_key_hash);
  if (source_row) KeepRowKey(true, source_rec_no);
  if (target_row) KeepRowKey(false, target_rec_no);
}

// Copies the field pairs and settings, not the datasets; TCompareTables.Assign creates those
// afterwards. A source of another class is left to the base class.
void TCompareTable::Assign(const TPersistent& source) {
  if (const auto* pair = dynamic_cast<const TCompareTable*>(&source)) {
    TCompareItem::Assign(source);
    Fields().Assign(pair->Fields());
    Synchronize = pair->Synchronize;
    KeyError = pair->KeyError;  // a restored pair is refused as it was
    return;
  }
  TCompareItem::Assign(source);
}

// Orders the two current rows: negative when the source row comes first, 0 when the keys match.
// The first key column that differs decides, in the order the ORDER BY lists them. The result must
// agree with the server's sorting, or the merge would report existing rows as missing and
// additional.
int TCompareTable::CompareKeys() {
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const TColumnInfo& info = columns_[c];
    if (!info.IsKey) continue;
    const TRawValue a = OrderValue(true, static_cast<int>(c));
    const TRawValue b = OrderValue(false, static_cast<int>(c));
    int order = 0;
    if (a.IsNull() || b.IsNull()) {
      // MySQL sorts NULL before any value in ascending order. Two NULLs count as equal here, so
      // rows with NULL keys are matched.
      order = a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
    } else if (info.Order == TKeyOrder::Number) {
      order = CompareNumberText(a.View(), b.View());
    } else {
      order = CompareSortKeys(a.View(), b.View(),
                              info.Order == TKeyOrder::SortKey ? info.Pad : std::string());
    }
    if (order != 0) return order;
  }
  return 0;
}

// Compares the current rows column by column and stops at the first difference. Key columns are
// included: keys the server treats as equal can still differ in their text. Columns generated on
// either side are skipped.
TcmpType TCompareTable::CompareRow() {
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].ReadOnly) continue;
    const int column = static_cast<int>(c);
    if (!ValuesEqual(SideValue(true, column), SideValue(false, column), column))
      return cmptDifferent;
  }
  return cmptIdentical;
}

// Each side has its own buffer because both results may be views of one; a shared buffer would let
// the second value overwrite the first. NULL equals NULL but not empty text.
bool TCompareTable::ValuesEqual(TRawValue source_value, TRawValue target_value, int column) {
  const TRawValue a = ComparableValue(source_value, column, true, scratch_b_);
  const TRawValue b = ComparableValue(target_value, column, false, scratch_c_);
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  return a.View() == b.View();
}

// ---- TCompareTables ---------------------------------------------------------------------------

TCompareTables::TCompareTables(TDataCompare& engine)
    : TCompareItems(
          [engine_ptr = &engine] { return engine_ptr->GetTableItemClass()(*engine_ptr); }),
      engine_(&engine) {}

TCompareTables::~TCompareTables() = default;

const TClassInfo& TCompareTables::StaticClassInfo() {
  static const TClassInfo info{"TCompareTables", &TCompareItems::StaticClassInfo(), {}};
  return info;
}

// Adds the pair and creates its datasets as one step: if the second part fails, the first is
// undone and the error goes on to the caller.
TCompareTable* TCompareTables::AddPair(int source_index, int target_index) {
  auto* table = static_cast<TCompareTable*>(AddItem(source_index, target_index));
  try {
    table->CreateDataSets();
  } catch (...) {
    // A pair without datasets never stays in the list.
    Delete(table->Index());
    throw;
  }
  return table;
}

TCompareTable* TCompareTables::FindByIndex(int index, bool is_source) const {
  return static_cast<TCompareTable*>(TCompareItems::FindByIndex(index, is_source));
}

TCompareTable* TCompareTables::FindByObject(const TMetaNamedItem* object, bool is_source) const {
  return static_cast<TCompareTable*>(TCompareItems::FindByObject(object, is_source));
}

TCompareTable* TCompareTables::FindByName(const std::string& name, bool is_source) const {
  // Searches from the end, so the pair added last wins if a name occurs twice. Letter case counts.
  for (int i = Count() - 1; i >= 0; --i) {
    TCompareTable* table = GetItem(i);
    if (table->BareName(is_source) == name) return table;
  }
  return nullptr;
}

void TCompareTables::Assign(const TPersistent& source) {
  // Assigning a list to itself must do nothing, since the pairs would be replaced while they are
  // being copied.
  if (&source == this) return;
  TCompareItems::Assign(source);
  if (!dynamic_cast<const TCollection*>(&source)) return;
  // Every pair in the list owns its datasets.
  for (int i = 0; i < Count(); ++i) GetItem(i)->CreateDataSets();
}

// ---- TMyCompareTable --------------------------------------------------------------------------

TMyCompareTable::TMyCompareTable(TDataCompare& engine)
    : TCompareTable(engine), repository_(std::make_unique<TMyRepository>(nullptr)) {}

TMyCompareTable::~TMyCompareTable() {
  // The readers and datasets may use the private connections: they go first.
  source_reader_.Close();
  target_reader_.Close();
  FreeDataSets();
  // These pointers do not own anything; the databases belong to the repository released below.
  private_source_db_ = nullptr;
  private_target_db_ = nullptr;
  repository_.reset();
}

const TClassInfo& TMyCompareTable::StaticClassInfo() {
  static const TClassInfo info{"TMyCompareTable", &TCompareTable::StaticClassInfo(), {}};
  return info;
}

TMyDataCompare& TMyCompareTable::MyDataCompare() const {
  // The cast is unchecked: a TMyCompareTable may be created only with a TMyDataCompare as its
  // engine.
  return static_cast<TMyDataCompare&>(DataCompare());
}

// The pair stores an index, not a pointer, so the table is looked up anew on each call. Null comes
// back when there is no database or the index lies outside its table list.
TMyTable* TMyCompareTable::SourceObject() const {
  TMyDatabase* db = MyDataCompare().SourceDB;
  if (!db || SourceIndex < 0 || SourceIndex >= db->MyTables().Count()) return nullptr;
  return db->MyTables().GetItem(SourceIndex);
}

TMyTable* TMyCompareTable::TargetObject() const {
  TMyDatabase* db = MyDataCompare().TargetDB;
  if (!db || TargetIndex < 0 || TargetIndex >= db->MyTables().Count()) return nullptr;
  return db->MyTables().GetItem(TargetIndex);
}

TZMySqlQuery* TMyCompareTable::MySourceDataSet() const {
  return static_cast<TZMySqlQuery*>(SourceDataSet());
}

TZMySqlQuery* TMyCompareTable::MyTargetDataSet() const {
  return static_cast<TZMySqlQuery*>(TargetDataSet());
}

// Replaces both datasets with new, detached queries. The pair's index goes into their names, so
// pair 3 gets SD3 and TD3.
void TMyCompareTable::CreateDataSets() {
  FreeDataSets();
  const std::string number = std::to_string(Index());
  for (const bool is_source : {true, false}) {
    auto query = std::make_unique<TZMySqlQuery>();
    query->SetName((is_source ? "SD" : "TD") + number);
    TZDatasetOptions options = query->Options();
    options.Exclude(doHourGlass);
    query->SetOptions(options);
    (is_source ? source_data_set_ : target_data_set_) = std::move(query);
  }
}

namespace {

// An open query is closed before its connection changes. A null database detaches it.
void AttachDataSet(TDataSet* data_set, TMyDatabase* database) {
  auto* query = static_cast<TZMySqlQuery*>(data_set);
  if (!query) return;
  if (query->Active()) query->Close();
  query->SetDatabase(database ? &database->Connection() : nullptr);
  query->SetTransaction(database ? &database->Transaction() : nullptr);
}

// Gives myctUnknown when the connection object is not a TDirMySqlConnect; TextToUtf8 then passes
// text through unchanged.
TMyCharsetType ConnectionCharset(TMyDatabase& database) {
  const auto* connect =
      dynamic_cast<const TDirMySqlConnect*>(database.Connection().ConnectObject());
  return connect ? connect->Charset() : myctUnknown;
}

// A registration of the pair's repository with the settings of one of the engine's databases,
// connected.
TMyDatabase* AddConnectedCopy(TMyRepository& repository, TMyDatabase& model) {
  // The copy belongs to the pair's own repository and has a connection of its own, so the pair's
  // reads do not occupy the engine's connection. The caller gets a pointer that stays valid until
  // the copy is deleted from that repository.
  TMyDatabase* copy = repository.Databases().Add();
  copy->Transaction().SetOptions(0);
  copy->AssignConnection(model);
  if (!copy->Connect() || !copy->GetConnected())
    throw EDatabaseError("Cannot connect to the database \"" + model.GetName() + "\"");
  TMyRowReader::PrepareSession(*copy);
  return copy;
}

}  // namespace

// Gets the pair ready for a comparison. The order matters: the counts and the column plan run
// statements on the private connections, so they have to be finished before the two streamed reads
// occupy them. Keys, anchors and fetched rows of an earlier run are discarded, because their row
// numbers belong to that run.
void TMyCompareTable::OpenDataSets() {
  FreePrivateDatabases();
  TMyDataCompare& engine = MyDataCompare();
  private_source_db_ = AddConnectedCopy(*repository_, *engine.SourceDB);
  private_target_db_ = AddConnectedCopy(*repository_, *engine.TargetDB);
  AttachDataSet(SourceDataSet(), private_source_db_);
  AttachDataSet(TargetDataSet(), private_target_db_);
  CountRows();
  // Needs the private source connection, which PrepareKeyOrder asks for the padding of a
  // collation, and must precede OpenReader, which builds its statement to fit this plan.
  PrepareColumns(TColumnsUse::Compare);
  for (const bool is_source : {true, false}) {
    TSideRows& rows = Rows(is_source);
    rows.Fetched.clear();
    rows.Asked.clear();
    rows.PinnedRecNo = -1;
    // -1 means not looked up yet; KeyIsUnique replaces it with 0 or 1.
    rows.KeyUnique = -1;
    rows.Keys.reset();
    rows.Keys = std::make_unique<TKeySpool>(DataCompare().NewTempFileName("dv_keys_"));
    rows.Anchors.clear();
    rows.AnchorKeys.clear();
    rows.AnchorBefore.clear();
    rows.AnchorPending = false;
    rows.Charset = ConnectionCharset(*(is_source ? private_source_db_ : private_target_db_));
  }
  OpenReader(true, *private_source_db_);
  OpenReader(false, *private_target_db_);
}

void TMyCompareTable::OpenReader(bool is_source, TMyDatabase& database, TColumnsUse use) {
  TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  // A direct connection streams one SELECT. Through a tunnel the table is read in portions, each
  // its own statement, when the key allows it: going on after the last key read would lose rows if
  // several shared that key, and the key must be writable as a literal.
  if (!TMyRowReader::Tunnelled(database) || !KeyReadsInBatches(is_source)) {
    reader.Open(database, BuildSelect(is_source, -1, use));
    return;
  }
  TMyRowReader::TKeyBatches batches;
  batches.Head =
      "SELECT " + SelectList(is_source, use) + " FROM " + QuoteMySqlName(BareName(is_source));
  std::vector<TLiteralFacts> facts;
  const TMyCharsetType charset = ConnectionCharset(database);
  // The key columns in the order of BuildSelect's ORDER BY (field pair order).
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c].IsKey) continue;
    batches.KeyColumns.push_back(static_cast<int>(c));
    batches.KeyNames.push_back(KeyColumnName(static_cast<int>(c), is_source));
    facts.push_back(LiteralFacts(is_source, static_cast<int>(c), charset));
  }
  // The facts are moved into the function, so it does not depend on this method's local variables
  // after they are gone.
  batches.Literal = [facts = std::move(facts)](std::size_t key, TRawValue value) {
    return key < facts.size() ? FactsLiteral(facts[key], value) : std::string("NULL");
  };
  const std::int32_t rows = MyDataCompare().RecordsPerFetch;
  // A setting below 1 is raised to 1, since a statement that asks for no rows would make no
  // progress.
  batches.RowsPerStatement = rows < 1 ? 1 : static_cast<std::size_t>(rows);
  reader.OpenInKeyBatches(database, std::move(batches));
}

// Puts the counting statements into the two datasets; the base method then runs them.
void TMyCompareTable::CountRows() {
  for (const bool is_source : {true, false}) {
    TZMySqlQuery* query = is_source ? MySourceDataSet() : MyTargetDataSet();
    query->SetSqlText(
        Utf8ToUtf16("select count(*) as Cnt from " + QuoteMySqlName(BareName(is_source))));
  }
  TCompareTable::CountRows();
}

void TMyCompareTable::AfterCompare() {
  // A pair that ends before its reads do (stopped, or failed on the other side or on a server
  // that stopped answering) does not wait for the rest of its tables to cross the network: its
  // private connections are dropped below anyway. A read at its end is simply closed.
  source_reader_.Abandon();
  target_reader_.Abandon();
  TCompareTable::CloseDataSets();
  // The datasets stay detached: attaching them to the engine's own connections here would
  // change those connections' dataset lists from several workers at once. Rows are read again
  // through the re-read connections (SeekRow).
  FreePrivateDatabases();
}

void TMyCompareTable::BuildHashStreams(std::string& error_text) {
  // Which rows a script will need is known only after the matching: every row's key is kept.
  TFlagGuard keeping(keep_every_key_);
  TCompareTable::BuildHashStreams(error_text);
}

// Saves the key of the current row under its number. The values go in as the server sent them, not
// normalised, because they are later written back as literals to find that very row. Nothing is
// kept at the end of the reader.
void TMyCompareTable::KeepRowKey(bool is_source, std::int64_t rec_no) {
  TKeySpool* keys = Rows(is_source).Keys.get();
  const TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  if (!keys || reader.AtEnd()) return;
  TValueHasher& raw = (is_source ? source_scratch_ : target_scratch_).Raw;
  raw.Clear();
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].IsKey) raw.Add(reader.Value(static_cast<int>(c)));
  }
  keys->Append(rec_no, raw.Encoded());
}

// Records a restart point roughly every kAnchorRows rows: a row number with the key of the row
// before it and its own key. A later read can begin there instead of at row 0. The point is set in
// two steps, as the key before it is seen one row earlier. Were kAnchorRows 1000, row 999 would
// leave its key behind and row 1000 would become the anchor.
void TMyCompareTable::KeepAnchor(bool is_source, std::int64_t rec_no) {
  TSideRows& rows = Rows(is_source);
  // This is the last row before a multiple of kAnchorRows. Other rows return at once unless an
  // anchor is still waiting for a new key.
  const bool due = (rec_no + 1) % kAnchorRows == 0;
  if (!due && !rows.AnchorPending) return;
  const TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  if (reader.AtEnd()) return;
  TValueHasher& raw = (is_source ? source_scratch_ : target_scratch_).Raw;
  raw.Clear();
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].IsKey) raw.Add(reader.Value(static_cast<int>(c)));
  }
  const std::string_view key = raw.Encoded();
  if (rows.AnchorPending && key != rows.AnchorBefore) {
    // The offset is taken before the two keys are appended. The pair of keys ends where the next
    // anchor's begins, so no length is stored.
    rows.Anchors.push_back({rec_no, rows.AnchorKeys.size()});
    rows.AnchorKeys += rows.AnchorBefore;
    rows.AnchorKeys += key;
    rows.AnchorPending = false;
  }
  // Rows of one exact key never get an anchor between them: it waits for the next key.
  if (due || rows.AnchorPending) {
    rows.AnchorBefore.assign(key);
    rows.AnchorPending = true;
  }
}

// The key and the anchor are taken from the row the reader stands on, with counter as its number,
// so both must come before the reader moves.
void TMyCompareTable::NextRow(bool is_source, std::int64_t& counter) {
  if (keep_every_key_) KeepRowKey(is_source, counter);
  KeepAnchor(is_source, counter);
  ++counter;
  (is_source ? source_reader_ : target_reader_).Next();
}

// Makes a row current by reading forward, as the reader cannot go back. From row 40, row 45 takes
// five steps, while row 39 opens the read again and walks from the start. Asking in ascending
// order is therefore far cheaper. False means a negative number or a row past the end.
bool TMyCompareTable::SeekRow(bool is_source, std::int64_t rec_no) {
  Rows(is_source).PinnedRecNo = -1;
  if (rec_no < 0) return false;
  TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  // Columns read for the comparison do not fit here either: positions may differ and blobs may be
  // absent.
  if (!reader.Active() || reader.RowNo() > rec_no || columns_use_ != TColumnsUse::Rows) {
    if (columns_use_ != TColumnsUse::Rows || !columns_taken_) {
      // Other columns than the open readers read: both start over.
      source_reader_.Close();
      target_reader_.Close();
      PrepareColumns(TColumnsUse::Rows);
    }
    OpenReader(is_source, RereadDatabase(is_source), TColumnsUse::Rows);
  }
  const auto walk = [&reader, rec_no] {
    while (!reader.AtEnd() && reader.RowNo() < rec_no) reader.Next();
  };
  try {
    walk();
  } catch (const EDatabaseError&) {
    // Through the tunnel a read that waited longer than the web server keeps a reply going
    // (while the results page was left alone) is ended by the web server: it starts over once.
    if (!TMyRowReader::Tunnelled(RereadDatabase(is_source))) throw;
    OpenReader(is_source, RereadDatabase(is_source), TColumnsUse::Rows);
    walk();
  }
  // The walk also ends when the table has fewer rows than the number asked for.
  return !reader.AtEnd() && reader.RowNo() == rec_no;
}

// Connects at the first use and keeps one connection per side until FreeRereadDatabase. Streamed
// and single reads share it, so a streamed read has to be ended before another statement runs.
TMyDatabase& TMyCompareTable::RereadDatabase(bool is_source) {
  TMyDatabase*& database = is_source ? reread_source_db_ : reread_target_db_;
  if (!database) {
    TMyDataCompare& engine = MyDataCompare();
    database = AddConnectedCopy(*repository_, is_source ? *engine.SourceDB : *engine.TargetDB);
  }
  return *database;
}

namespace {

TMyField* SideField(const TCompareField& field, bool is_source) {
  return static_cast<const TMyCompareField&>(field).SideObject(is_source);
}

TMyFieldType SideType(const TCompareField& field, bool is_source) {
  return static_cast<const TMyCompareField&>(field).SideType(is_source);
}

}  // namespace

bool TMyCompareTable::NeedsTrimRight(const TCompareField& field, bool is_source) const {
  return SideType(field, is_source) == myftChar;
}

namespace {

bool IsOneOf(TMyFieldType type, std::initializer_list<TMyFieldType> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Collation names go into statements unquoted, so just letters, digits and underscores are
// accepted.
bool IsPlainWord(const std::string& name) {
  return !name.empty() && name.find_first_not_of(
                              "abcdefghijklmnopqrstuvwxyz"
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos;
}

// The character set a collation belongs to (the name's first part), for statements: a name the
// catalogue gave that is not a plain word is refused.
std::string CollationCharset(const std::string& collation) {
  if (!IsPlainWord(collation))
    throw EDataCompare("Unknown collation \"" + WithoutControls(collation) + "\"");
  // The name "utf8mb4_general_ci" gives "utf8mb4"; one without an underscore, such as "binary", is
  // returned whole.
  return collation.substr(0, collation.find('_'));
}

// The character set of a column's collation, in lower case; empty when the catalogue gave none
// or a name that is not a plain word.
std::string ColumnCharset(const TMyField* column) {
  // The check comes first so that an odd name gives an empty result here instead of the exception
  // of CollationCharset.
  if (!column || !IsPlainWord(column->Collation())) return {};
  return AsciiLower(CollationCharset(column->Collation()));
}

}  // namespace

std::string TMyCompareTable::ColumnCharsetName(const TCompareField& field, bool is_source) const {
  return ColumnCharset(SideField(field, is_source));
}

// Names the character set both text columns share, or nothing. When there is one, SelectList asks
// for the raw bytes and no conversion takes place, so two different characters cannot end up as
// the same replacement character. Two latin1 columns give "latin1"; latin1 against utf8mb4 gives
// an empty name, and the text is compared as UTF-8.
std::string TMyCompareTable::ExactTextCharset(const TCompareField& field) const {
  if (!IsTextColumn(field, true) || !IsTextColumn(field, false)) return {};
  const std::string charset = ColumnCharset(SideField(field, true));
  if (charset.empty() || charset == "binary" || charset != ColumnCharset(SideField(field, false)))
    return {};
  return charset;
}

// Decides for one key pair how its values are ordered, whether both servers' ORDER BY gives the
// same sequence (Alike), and which expression has to be selected to follow it. KeysOrderAlike,
// PrepareKeyOrder and KeyOrderExpressions all call this, so they rest on the same decision. A pair
// that lacks a column on one side keeps the plan's defaults.
TMyCompareTable::TKeyOrderPlan TMyCompareTable::KeyOrderPlan(const TCompareField& field) const {
  TKeyOrderPlan plan;
  const TMyField* source = SideField(field, true);
  const TMyField* target = SideField(field, false);
  if (!source || !target) return plan;
  const TMyFieldType st = SideType(field, true);
  const TMyFieldType tt = SideType(field, false);
  // The same expression around each side's column.
  const auto expressions = [&](const std::string& before, const std::string& after) {
    plan.SourceExpression = before + QuoteMySqlName(source->GetName()) + after;
    plan.TargetExpression = before + QuoteMySqlName(target->GetName()) + after;
  };
  // YEAR counts as a number, so it needs no expression, and the two sides may have different
  // numeric types.
  const bool source_number = TypeGroupOf(st) == kTypeGroupNumeric || st == myftYear;
  const bool target_number = TypeGroupOf(tt) == kTypeGroupNumeric || tt == myftYear;
  if (source_number && target_number) {
    plan.Order = TKeyOrder::Number;
    plan.Alike = true;
  } else if (st == tt && IsOneOf(st, {myftDate, myftDateTime, myftTime})) {
    // Adding 0 turns a date into a number that sorts the same way: 2024-03-05 becomes 20240305.
    plan.Order = TKeyOrder::Number;
    plan.Alike = true;
    expressions("", " + 0");
  } else if (st == tt && st == myftTimestamp) {
    // The stored instant: the text in the session's time zone may repeat an hour.
    plan.Order = TKeyOrder::Number;
    plan.Alike = true;
    expressions("UNIX_TIMESTAMP(", ")");
  } else if (st == tt && IsOneOf(st, {myftEnum, myftSet}) && source->Values() == target->Values()) {
    // The server orders them by their numbers.
    plan.Order = TKeyOrder::Number;
    // This holds because the value lists were found equal; with different lists, number 2 could
    // stand for different texts on the two sides.
    plan.Alike = true;
    expressions("", " + 0");
  } else if (IsOneOf(st, {myftChar, myftVarChar}) && IsOneOf(tt, {myftChar, myftVarChar})) {
    plan.Order = TKeyOrder::SortKey;
    // Under one collation both servers sort the same and the sort keys can be compared directly.
    // With two collations Alike is not set, so the pair goes to the hash method, and the
    // expressions serve matching alone.
    if (SameText(source->Collation(), target->Collation())) {
      plan.Alike = true;
      plan.Collation = source->Collation();
      expressions("WEIGHT_STRING(", ")");
    } else {
      // Matched as the destination compares them, in its collation on both sides.
      const bool target_to_source = DataCompare().SyncOptions().TargetToSource;
      // The destination is the source side when synchronising from target to source. Its collation
      // decides which keys count as equal, since that is where the rows would be written.
      plan.Collation = target_to_source ? source->Collation() : target->Collation();
      // Without a collation name there is nothing to convert to, so each side uses the sort key of
      // its own column.
      if (plan.Collation.empty()) {
        expressions("WEIGHT_STRING(", ")");
        return plan;
      }
      expressions("WEIGHT_STRING(CONVERT(", " USING " + CollationCharset(plan.Collation) +
                                                ") COLLATE " + plan.Collation + ")");
    }
  } else if (IsOneOf(st, {myftBinary, myftVarBinary}) && IsOneOf(tt, {myftBinary, myftVarBinary})) {
    // Binary strings sort by their bytes, so the column itself serves and no expression is
    // selected.
    plan.Alike = true;
  }
  return plan;
}

// One key column that sorts differently is enough to rule out the merge, and so is a pair without
// a key.
bool TMyCompareTable::KeysOrderAlike() const {
  bool any = false;
  for (int i = 0; i < Fields().Count(); ++i) {
    const TCompareField& field = *Fields().GetItem(i);
    if (!field.IsKey()) continue;
    if (!KeyOrderPlan(field).Alike) return false;
    any = true;
  }
  return any;
}

// Enters the plan of each key column and the position of its ordering expression, which follows
// the ordinary columns in the result. With four columns and the keys id (integer) and code
// (varchar), id has no expression and code's is column 4. The numbering must match the order in
// which KeyOrderExpressions lists them.
void TMyCompareTable::PrepareKeyOrder() {
  int next = static_cast<int>(columns_.size());
  for (TColumnInfo& info : columns_) {
    if (!info.IsKey) continue;
    const TKeyOrderPlan plan = KeyOrderPlan(*info.Field);
    info.Order = plan.Order;
    info.OrderColumn = plan.SourceExpression.empty() ? -1 : next++;
    info.Pad.clear();
    if (plan.Order != TKeyOrder::SortKey || plan.Collation.empty() || !private_source_db_) continue;
    // The collation's space weight, when it pads with spaces ('a' = 'a ').
    const auto text = [&plan](const std::string& value) {
      return "CONVERT(_utf8mb4'" + value + "' USING " + CollationCharset(plan.Collation) +
             ") COLLATE " + plan.Collation;
    };
    TMyRowReader reader;
    reader.Open(*private_source_db_, Utf8ToUtf16("SELECT WEIGHT_STRING(" + text(" ") + "), " +
                                                 text("a") + " = " + text("a ")));
    // The second column is 1 when the collation treats 'a' and 'a ' as equal; then the weight of
    // one space is kept as the padding to strip. Otherwise Pad stays empty.
    if (!reader.AtEnd() && reader.Value(1).View() == "1")
      info.Pad = std::string(reader.Value(0).View());
    reader.Close();
  }
}

// Lists the expressions in field pair order and leaves out keys that need none, exactly as
// PrepareKeyOrder counts them.
std::vector<std::string> TMyCompareTable::KeyOrderExpressions(bool is_source) const {
  std::vector<std::string> expressions;
  for (const int index : ComparedPairs()) {
    const TCompareField& field = *Fields().GetItem(index);
    if (!field.IsKey()) continue;
    const TKeyOrderPlan plan = KeyOrderPlan(field);
    const std::string& expression = is_source ? plan.SourceExpression : plan.TargetExpression;
    if (!expression.empty()) expressions.push_back(expression);
  }
  return expressions;
}

// Writes the columns in the order of PairsFor, the order columns_ is built in; changing one
// without the other would attach values to the wrong fields.
std::string TMyCompareTable::SelectList(bool is_source, TColumnsUse use) const {
  std::string fields;
  for (const int index : PairsFor(use)) {
    const TCompareField* field = Fields().GetItem(index);
    const std::string name = QuoteMySqlName(field->BareName(is_source));
    if (!fields.empty()) fields += ", ";
    switch (SideType(*field, is_source)) {
      case myftFloat:  // the text protocol would round it to six digits
        fields += name + " + 0e0 AS " + name;
        break;
      case myftBit:  // the text protocol would send its bytes
        fields += name + " + 0 AS " + name;
        break;
      default:
        // Without a name of its own, so that ORDER BY still names the column (its collation).
        if (!ExactTextCharset(*field).empty()) {
          fields += "CAST(" + name + " AS BINARY)";
        } else {
          fields += name;
        }
    }
  }
  // The ordering expressions go behind the ordinary columns, so they do not shift their positions.
  if (use == TColumnsUse::Compare) {
    for (const std::string& expression : KeyOrderExpressions(is_source))
      fields += ", " + expression;
  }
  return fields;
}

// Builds the read of one side, sorted by its key columns in field pair order, the order
// CompareKeys uses. Re-reading uses the same ORDER BY, which is what gives row numbers a meaning
// later. An offset of -1 leaves the LIMIT out.
std::u16string TMyCompareTable::BuildSelect(bool is_source, std::int64_t offset,
                                            TColumnsUse use) const {
  std::string order;
  for (const int index : ComparedPairs()) {
    const TCompareField* field = Fields().GetItem(index);
    if (field->IsKey())
      order += (order.empty() ? "ORDER BY " : ", ") + QuoteMySqlName(field->BareName(is_source));
  }
  std::string limit;
  if (offset != -1)
    limit =
        "LIMIT " + std::to_string(offset) + ", " + std::to_string(MyDataCompare().RecordsPerFetch);
  return Utf8ToUtf16("SELECT " + SelectList(is_source, use) + " FROM " +
                     QuoteMySqlName(BareName(is_source)) + " " + order + " " + limit);
}

// ---- Rows by key ------------------------------------------------------------------------------

bool TMyCompareTable::KeyFetchable(bool is_source) {
  const TSideRows& rows = Rows(is_source);
  return rows.Keys && !columns_.empty() && KeyIsUnique(is_source);
}

// Tells whether the compare key identifies a single row: some primary or unique index must have
// all its columns in the key. For the key (a, b) a unique index on a is enough, one on (a, b, c)
// is not. The answer is remembered for the side until the next OpenDataSets.
bool TMyCompareTable::KeyIsUnique(bool is_source) {
  int& known = Rows(is_source).KeyUnique;
  if (known >= 0) return known == 1;
  // Stored as no before the search, so each early return below is remembered too.
  known = 0;
  TMyTable* table = is_source ? SourceObject() : TargetObject();
  if (!table) return false;
  if (!table->IsRefreshed()) table->Refresh();
  std::vector<std::string> keys;
  for (int i = 0; i < Fields().Count(); ++i) {
    const TCompareField* field = Fields().GetItem(i);
    if (field->IsKey()) keys.push_back(field->BareName(is_source));
  }
  if (keys.empty()) return false;
  const auto is_key = [&keys](const std::string& name) {
    return std::any_of(keys.begin(), keys.end(),
                       [&name](const std::string& key) { return SameText(key, name); });
  };
  TMyIndices& indices = table->Indices();
  for (int i = 0; i < indices.Count(); ++i) {
    TMyIndex& index = *indices.GetItem(i);
    if (!index.IsPrimary() && !index.Unique()) continue;
    TMyIndexParts& parts = index.Parts();
    // An index without listed columns proves nothing and is not accepted.
    bool covered = parts.Count() > 0;
    for (int p = 0; p < parts.Count() && covered; ++p) {
      const std::string& name = parts.Items(p)->FieldName();
      const TMyField* column = table->FieldByName(name);
      // A unique key admits several NULLs: only NOT NULL columns identify a row.
      covered = is_key(name) && column && (index.IsPrimary() || column->HasFlag(myffNotNull));
    }
    if (covered) {
      known = 1;
      return true;
    }
  }
  return false;
}

bool TMyCompareTable::KeyReadsInBatches(bool is_source) {
  return KeyIsUnique(is_source) && KeyComparesWithLiterals(is_source);
}

// Tells whether every key column has a type whose values can be written into a condition and find
// the same row again. FLOAT and DOUBLE are left out, since equality with decimal text is
// unreliable for them, and so are TIMESTAMP, whose local text may repeat an hour, and the
// remaining types not listed.
bool TMyCompareTable::KeyComparesWithLiterals(bool is_source) const {
  bool any = false;
  for (int i = 0; i < Fields().Count(); ++i) {
    const TCompareField& field = *Fields().GetItem(i);
    if (!field.IsKey()) continue;
    const TMyFieldType type = SideType(field, is_source);
    // This range test relies on the integer types standing side by side in TMyFieldType.
    const bool number = type >= myftTinyInt && type <= myftBigInt;
    if (!number &&
        !IsOneOf(type, {myftDecimal, myftDate, myftDateTime, myftTime, myftYear, myftChar,
                        myftVarChar, myftBinary, myftVarBinary, myftBit, myftBoolean}))
      return false;
    any = true;
  }
  return any;
}

// Loads the table descriptions of tunnelled sides ahead of time. OpenReader asks KeyIsUnique for
// those sides, which would otherwise have to refresh the table at that point.
void TMyCompareTable::PrepareTunnelledReads() {
  TMyDataCompare& engine = MyDataCompare();
  for (const bool is_source : {true, false}) {
    TMyDatabase* database = is_source ? engine.SourceDB : engine.TargetDB;
    if (!database || !TMyRowReader::Tunnelled(*database)) continue;
    TMyTable* table = is_source ? SourceObject() : TargetObject();
    if (table && !table->IsRefreshed()) table->Refresh();
  }
}

std::string TMyCompareTable::KeyColumnName(int column, bool is_source) const {
  return QuoteMySqlName(columns_[static_cast<std::size_t>(column)].Field->BareName(is_source));
}

// Reads the given rows into memory by their kept keys, for UseRow. The columns must already be
// prepared for TColumnsUse::Rows, as this method does not switch them. Asked notes every requested
// number, so that a row not found is told apart from one that was not requested.
void TMyCompareTable::FetchRows(bool is_source, const std::vector<std::int64_t>& rec_nos) {
  TSideRows& rows = Rows(is_source);
  rows.Fetched.clear();
  rows.Asked.clear();
  rows.PinnedRecNo = -1;
  if (rec_nos.empty() || !rows.Keys) return;
  EndStreamedRead(is_source);  // the fetch runs on the side's re-read connection
  for (const std::int64_t rec_no : rec_nos) rows.Asked.insert(rec_no);
  FetchByKeys(is_source, rec_nos);
}

void TMyCompareTable::EndStreamedRead(bool is_source) {
  TMyRowReader& streamed = is_source ? source_reader_ : target_reader_;
  // A streamed read still open with rows to come (an export's) is not read to its end for
  // nothing: it is given up with its connection, and the next read gets a new one.
  if (streamed.Active() && !streamed.AtEnd()) {
    streamed.Abandon();
    FreeRereadDatabase(is_source);
  } else {
    streamed.Close();
  }
}

// Reads rows by their kept keys, up to 1000 per statement, so 2500 rows take three statements.
// Each row that comes back is assigned to its number by comparing its encoded key with the wanted
// ones; the order in which the server returns them does not matter. Rows without a kept key are
// left out and stay unfetched.
void TMyCompareTable::FetchByKeys(bool is_source, const std::vector<std::int64_t>& rec_nos) {
  TSideRows& rows = Rows(is_source);
  if (rec_nos.empty() || !rows.Keys) return;
  std::vector<int> key_columns;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].IsKey) key_columns.push_back(static_cast<int>(c));
  }
  const std::string select = "SELECT " + SelectList(is_source, TColumnsUse::Rows) + " FROM " +
                             QuoteMySqlName(BareName(is_source)) + " WHERE ";
  constexpr std::size_t kRowsPerStatement = 1000;
  std::vector<TRawValue> values;
  TValueHasher raw;
  TMyRowReader reader;
  for (std::size_t first = 0; first < rec_nos.size(); first += kRowsPerStatement) {
    const std::size_t end = std::min(rec_nos.size(), first + kRowsPerStatement);
    std::unordered_map<std::string, std::vector<std::int64_t>> wanted;
    // One key column (the usual primary key): "`k` IN (...)", which the server reads far
    // faster than a list of OR terms; several: "(`a`=... AND `b`=...) OR ...".
    const bool single = key_columns.size() == 1;
    std::string in_list;
    bool null_key = false;
    std::string condition;
    for (std::size_t k = first; k < end; ++k) {
      const std::int64_t rec_no = rec_nos[k];
      if (!rows.Keys->Contains(rec_no)) continue;
      std::string key = rows.Keys->Read(rec_no);
      if (!DecodeValues(key, values) || values.size() != key_columns.size()) continue;
      wanted[std::move(key)].push_back(rec_no);
      if (single) {
        if (values[0].IsNull()) {
          // An IN list does not match NULL, so NULL is asked for separately: the keys 5, NULL and
          // 9 give "`id` IN (5, 9) OR `id` IS NULL".
          null_key = true;
        } else {
          if (!in_list.empty()) in_list += ", ";
          in_list += ValueLiteral(is_source, key_columns[0], values[0]);
        }
        continue;
      }
      std::string row_condition;
      for (std::size_t v = 0; v < values.size(); ++v) {
        const int column = key_columns[v];
        const std::string name = KeyColumnName(column, is_source);
        if (!row_condition.empty()) row_condition += " AND ";
        row_condition += values[v].IsNull()
                             ? name + " IS NULL"
                             : name + "=" + ValueLiteral(is_source, column, values[v]);
      }
      if (!condition.empty()) condition += " OR ";
      condition += "(" + row_condition + ")";
    }
    if (single) {
      const std::string name = KeyColumnName(key_columns[0], is_source);
      if (!in_list.empty()) condition = name + " IN (" + in_list + ")";
      if (null_key) condition += (condition.empty() ? "" : " OR ") + name + " IS NULL";
    }
    // None of these rows had a usable key. Without a condition the statement would be incomplete.
    if (condition.empty()) continue;
    reader.Open(RereadDatabase(is_source), Utf8ToUtf16(select + condition));
    for (; !reader.AtEnd(); reader.Next()) {
      raw.Clear();
      for (const int column : key_columns) raw.Add(reader.Value(column));
      const auto found = wanted.find(std::string(raw.Encoded()));
      // The server compares by the column's collation, so asking for 'a' may also bring 'A'. Such
      // a row has other key bytes and is skipped.
      if (found == wanted.end()) continue;
      const TFetchedRow row = CopyRow(reader);
      for (const std::int64_t rec_no : found->second) rows.Fetched[rec_no] = row;
    }
    reader.Close();
  }
}

// Copies the current row, since the reader moves on. The bytes are joined and the sizes kept
// apart, with -1 for NULL: 'ab', NULL and '' become the bytes "ab" with the sizes 2, -1 and 0.
TMyCompareTable::TFetchedRow TMyCompareTable::CopyRow(const TMyRowReader& reader) {
  TFetchedRow row;
  for (int c = 0; c < reader.ColumnCount(); ++c) {
    const TRawValue value = reader.Value(c);
    row.Sizes.push_back(value.IsNull() ? -1 : static_cast<std::int64_t>(value.Size));
    row.Bytes.append(value.View());
  }
  return row;
}

void TMyCompareTable::ReadRowsAt(bool is_source, std::vector<std::int64_t> rec_nos) {
  std::vector<std::int64_t> none;
  if (is_source) {
    ReadRowsAt(std::move(rec_nos), std::move(none));
  } else {
    ReadRowsAt(std::move(none), std::move(rec_nos));
  }
}

void TMyCompareTable::ReadRowsAt(std::vector<std::int64_t> source_rec_nos,
                                 std::vector<std::int64_t> target_rec_nos) {
  for (std::vector<std::int64_t>* rec_nos : {&source_rec_nos, &target_rec_nos}) {
    // Results may carry -1 for a side that has no rows. Sorting and removing duplicates is what
    // ReadSideRows needs to group neighbouring numbers.
    std::erase_if(*rec_nos, [](std::int64_t rec_no) { return rec_no < 0; });
    std::sort(rec_nos->begin(), rec_nos->end());
    rec_nos->erase(std::unique(rec_nos->begin(), rec_nos->end()), rec_nos->end());
  }
  if (source_rec_nos.empty() && target_rec_nos.empty()) return;
  if (columns_use_ != TColumnsUse::Rows || !columns_taken_) {
    // Other columns than the open readers read: both end.
    EndStreamedRead(true);
    EndStreamedRead(false);
    PrepareColumns(TColumnsUse::Rows);
  }
  // What the reads need of the connections and the catalogue, before the two sides are read at
  // the same time, each on its own connection.
  for (const bool is_source : {true, false}) {
    if ((is_source ? source_rec_nos : target_rec_nos).empty()) continue;
    // The statements run on the connection of the side's streamed reader: that read ends.
    EndStreamedRead(is_source);
    // RereadDatabase connects here, in one thread, because connecting adds to the repository both
    // sides share.
    Rows(is_source).Charset = ConnectionCharset(RereadDatabase(is_source));
    // Called for its effect: the answer, and a table refresh if one is needed, is settled before
    // the threads start.
    KeyIsUnique(is_source);
  }
  if (source_rec_nos.empty() || target_rec_nos.empty()) {
    const bool is_source = !source_rec_nos.empty();
    ReadSideRows(is_source, is_source ? source_rec_nos : target_rec_nos);
    return;
  }
  // An exception cannot cross from one thread to another by itself, so it is stored and thrown
  // again after the join.
  std::exception_ptr target_error;
  std::thread target_thread([&] {
    try {
      ReadSideRows(false, target_rec_nos);
    } catch (...) {
      target_error = std::current_exception();
    }
  });
  std::exception_ptr source_error;
  try {
    ReadSideRows(true, source_rec_nos);
  } catch (...) {
    // Held back until the target thread has been joined; destroying a thread that still runs would
    // end the process.
    source_error = std::current_exception();
  }
  target_thread.join();
  if (source_error) std::rethrow_exception(source_error);
  if (target_error) std::rethrow_exception(target_error);
}

// Reads the requested rows of one side into Fetched. The numbers must be sorted and distinct. Rows
// close together are read as one run in key order, others start a new run, and runs with kept
// unique keys are collected for FetchByKeys at the end.
void TMyCompareTable::ReadSideRows(bool is_source, const std::vector<std::int64_t>& rec_nos) {
  TSideRows& rows = Rows(is_source);
  rows.Fetched.clear();
  rows.Asked.clear();
  rows.PinnedRecNo = -1;
  TMyDatabase& database = RereadDatabase(is_source);
  // A session with transactions keeps one open between statements, and with it the metadata
  // locks of the tables it read: it ends once the rows are read, however the reads end.
  struct TEndTransaction {
    TMyDatabase& Database;
    ~TEndTransaction() {
      try {
        if (Database.GetConnected()) Database.Transaction().Commit();
      } catch (const std::exception&) {
        // A lost connection holds nothing; the read's own error is the one to report.
      }
    }
  } end_transaction{database};
  for (const std::int64_t rec_no : rec_nos) rows.Asked.insert(rec_no);
  // Rows no more than an anchor's distance apart are read in one run, unless the key is unique
  // and the comparison kept the key of every row of the run: those are fetched by their keys.
  const bool by_kept_key = rows.Keys && KeyComparesWithLiterals(is_source) && KeyIsUnique(is_source);
  std::vector<std::int64_t> kept;
  for (std::size_t first = 0; first < rec_nos.size();) {
    std::size_t last = first;
    bool all_kept = by_kept_key && rows.Keys->Contains(rec_nos[first]);
    // With kAnchorRows at 1000, the rows 10, 700 and 5000 would make two runs, 10 to 700 and 5000
    // alone. A larger gap would cost more to read through than starting at another anchor.
    while (last + 1 < rec_nos.size() && rec_nos[last + 1] - rec_nos[last] <= kAnchorRows) {
      ++last;
      all_kept = all_kept && rows.Keys->Contains(rec_nos[last]);
    }
    if (all_kept) {
      kept.insert(kept.end(), rec_nos.begin() + static_cast<std::ptrdiff_t>(first),
                  rec_nos.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    } else {
      ReadRun(is_source, rec_nos[first], rec_nos[last]);
    }
    first = last + 1;
  }
  FetchByKeys(is_source, kept);
}

// Reads a stretch of rows, starting from the nearest anchor at or before its first row. Were there
// anchors at rows 1000, 2000 and 3000, a run from 2500 would try 2000, then 1000 if that one is
// refused, and at last row 0, which needs no key.
void TMyCompareTable::ReadRun(bool is_source, std::int64_t first, std::int64_t last) {
  const TSideRows& rows = Rows(is_source);
  if (!rows.Anchors.empty() && KeyComparesWithLiterals(is_source)) {
    const std::size_t keys = static_cast<std::size_t>(std::count_if(
        columns_.begin(), columns_.end(), [](const TColumnInfo& info) { return info.IsKey; }));
    const bool unique = KeyIsUnique(is_source);
    std::vector<TRawValue> values;
    TValueHasher own;
    // The anchors at or before the first row, the nearest first.
    auto after = std::upper_bound(
        rows.Anchors.begin(), rows.Anchors.end(), first,
        [](std::int64_t row, const TSideRows::TAnchor& anchor) { return row < anchor.Row; });
    while (after != rows.Anchors.begin()) {
      const auto anchor = std::prev(after);
      const std::size_t end = after == rows.Anchors.end() ? rows.AnchorKeys.size() : after->Offset;
      after = anchor;
      const std::string_view encoded =
          std::string_view(rows.AnchorKeys).substr(anchor->Offset, end - anchor->Offset);
      // An anchor holds the key columns twice, the previous row's values and then its own. One
      // that does not decode to that is passed over for an earlier one.
      if (!DecodeValues(encoded, values) || values.size() != 2 * keys) continue;
      const std::vector<TRawValue> before(values.begin(),
                                          values.begin() + static_cast<std::ptrdiff_t>(keys));
      own.Clear();
      for (std::size_t k = keys; k < values.size(); ++k) own.Add(values[k]);
      const std::string start_key(own.Encoded());
      // A unique key has no rows that compare equal: the anchor row follows its previous key.
      if (ReadRunFrom(is_source, anchor->Row, &before, unique ? nullptr : &start_key, last))
        return;
    }
  }
  ReadRunFrom(is_source, 0, nullptr, nullptr, last);
}

// Reads the rows start to last in key order, beginning after before_key, and numbers them from
// start. With start_key given, the first row must have exactly that key, otherwise false is
// returned before anything is stored. The check is needed where keys differ in bytes but compare
// equal: if row 999 is 'a' and row 1000 is 'A', the condition after 'a' skips 'A' as well, and
// every number would be off.
bool TMyCompareTable::ReadRunFrom(bool is_source, std::int64_t start,
                                  const std::vector<TRawValue>* before_key,
                                  const std::string* start_key, std::int64_t last) {
  TSideRows& rows = Rows(is_source);
  std::vector<int> key_columns;
  std::vector<std::string> names;
  std::string order;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c].IsKey) continue;
    key_columns.push_back(static_cast<int>(c));
    names.push_back(KeyColumnName(static_cast<int>(c), is_source));
    order += (order.empty() ? " ORDER BY " : ", ") + names.back();
  }
  std::string where;
  if (before_key && before_key->size() == key_columns.size()) {
    std::vector<std::optional<std::string>> literals;
    for (std::size_t k = 0; k < key_columns.size(); ++k) {
      const TRawValue value = (*before_key)[k];
      literals.push_back(value.IsNull() ? std::nullopt
                                        : std::optional<std::string>(
                                              ValueLiteral(is_source, key_columns[k], value)));
    }
    where = " WHERE " + AfterKeyCondition(names, literals);
  }
  // The limit counts both ends: rows 2000 to 2500 need 501.
  const std::string statement = "SELECT " + SelectList(is_source, TColumnsUse::Rows) + " FROM " +
                                QuoteMySqlName(BareName(is_source)) + where + order + " LIMIT " +
                                std::to_string(last - start + 1);
  TMyRowReader reader;
  reader.Open(RereadDatabase(is_source), Utf8ToUtf16(statement));
  TValueHasher raw;
  for (std::int64_t rec_no = start; !reader.AtEnd(); reader.Next(), ++rec_no) {
    if (rec_no == start && start_key) {
      raw.Clear();
      for (const int column : key_columns) raw.Add(reader.Value(column));
      if (raw.Encoded() != *start_key) {
        reader.Close();
        return false;
      }
    }
    // The run passes over rows nobody asked for; they advance the number but are not copied.
    if (rows.Asked.contains(rec_no)) rows.Fetched[rec_no] = CopyRow(reader);
  }
  reader.Close();
  return true;
}

// Makes a row current for SideValue. A row that was asked for in advance comes from memory, or
// gives false if it was not found; any other is sought through the streamed reader.
bool TMyCompareTable::UseRow(bool is_source, std::int64_t rec_no) {
  TSideRows& rows = Rows(is_source);
  if (!rows.Asked.contains(rec_no)) return SeekRow(is_source, rec_no);
  rows.PinnedRecNo = -1;
  const auto found = rows.Fetched.find(rec_no);
  if (found == rows.Fetched.end()) return false;
  const TFetchedRow& row = found->second;
  rows.Pinned.clear();
  std::size_t offset = 0;
  // Cuts the joined bytes back into values; NULL takes no bytes, so the offset stays. The values
  // are views into the fetched row, which is why clearing Fetched goes along with resetting
  // PinnedRecNo.
  for (const std::int64_t size : row.Sizes) {
    if (size < 0) {
      rows.Pinned.push_back(TRawValue::Null());
    } else {
      rows.Pinned.push_back(TRawValue::Of(std::string_view(row.Bytes).substr(offset, size)));
      offset += static_cast<std::size_t>(size);
    }
  }
  // Set last, when the values are complete, because from here on SideValue answers from them
  // instead of the reader.
  rows.PinnedRecNo = rec_no;
  return true;
}

// Detaches the datasets that use a private database, recognised by its transaction, before that
// database is disconnected and deleted; they would otherwise point at a connection that is gone.
// Pointers already null are skipped, so it can be called again.
void TMyCompareTable::FreePrivateDatabases() {
  for (TMyDatabase** database : {&private_source_db_, &private_target_db_}) {
    if (!*database) continue;
    for (TDataSet* data_set : {SourceDataSet(), TargetDataSet()}) {
      auto* query = static_cast<TZMySqlQuery*>(data_set);
      if (query && query->Transaction() == &(*database)->Transaction())
        AttachDataSet(query, nullptr);
    }
    (*database)->Disconnect();
    repository_->Databases().Delete((*database)->Index());
    *database = nullptr;
  }
}

bool TMyCompareTable::SideAtEnd(bool is_source) const {
  return (is_source ? source_reader_ : target_reader_).AtEnd();
}

// A pinned row takes precedence over the reader, and a column outside it reads as NULL.
TRawValue TMyCompareTable::SideValue(bool is_source, int column) const {
  const TSideRows& rows = Rows(is_source);
  if (rows.PinnedRecNo >= 0) {
    return column >= 0 && static_cast<std::size_t>(column) < rows.Pinned.size()
               ? rows.Pinned[static_cast<std::size_t>(column)]
               : TRawValue::Null();
  }
  return (is_source ? source_reader_ : target_reader_).Value(column);
}

// Gives -1 when no row is pinned and the reader is closed or at its end.
std::int64_t TMyCompareTable::CurrentRowNo(bool is_source) const {
  if (Rows(is_source).PinnedRecNo >= 0) return Rows(is_source).PinnedRecNo;
  const TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  return reader.Active() && !reader.AtEnd() ? reader.RowNo() : -1;
}

// ENUM and SET count as text because the server sends their names. Binary and blob types do not,
// so their bytes are compared as they are.
bool TMyCompareTable::IsTextColumn(const TCompareField& field, bool is_source) const {
  switch (SideType(field, is_source)) {
    case myftChar:
    case myftVarChar:
    case myftTinyText:
    case myftText:
    case myftMediumText:
    case myftLongText:
    case myftEnum:
    case myftSet:
      return true;
    default:
      return false;
  }
}

bool TMyCompareTable::IsReadOnlyColumn(const TCompareField& field, bool is_source) const {
  const TMyField* column = SideField(field, is_source);
  return column && column->IsGenerated();
}

TRawValue TMyCompareTable::SideTextToUtf8(bool is_source, int column, TRawValue value,
                                          std::string& buffer) const {
  // Columns with an exact character set were selected as raw bytes and are still in the column's
  // own set, not the connection's.
  if (column >= 0 && static_cast<std::size_t>(column) < columns_.size() &&
      !columns_[static_cast<std::size_t>(column)].ExactCharset.empty()) {
    if (value.IsNull()) return value;
    buffer =
        ServerCharsetToUtf8(value.View(), columns_[static_cast<std::size_t>(column)].ExactCharset);
    return TRawValue::Of(buffer);
  }
  const TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  // Fetched rows have no active reader, so the character set remembered for the side is used.
  return TextToUtf8(value, reader.Active() ? reader.Charset() : Rows(is_source).Charset, buffer);
}

// UTF-8 and unknown character sets are passed through without a copy. Other text goes by way of
// UTF-16 into buffer, and the result is valid as long as buffer is unchanged.
TRawValue TMyCompareTable::TextToUtf8(TRawValue value, TMyCharsetType charset,
                                      std::string& buffer) {
  if (value.IsNull() || charset == myctUnknown || charset == myctUtf8 || charset == myctUtf8mb4)
    return value;
  buffer = Utf16ToUtf8(CharsetFromServer(value.View(), charset));
  return TRawValue::Of(buffer);
}

// Ends the re-reading of a pair: the readers close first because they may use the re-read
// connections freed at the end. Fetched rows and pins are dropped too, so UseRow falls back to
// seeking afterwards.
void TMyCompareTable::CloseDataSets() {
  source_reader_.Close();
  target_reader_.Close();
  for (const bool is_source : {true, false}) {
    TSideRows& rows = Rows(is_source);
    rows.Fetched.clear();
    rows.Asked.clear();
    rows.PinnedRecNo = -1;
  }
  TCompareTable::CloseDataSets();
  for (const bool is_source : {true, false}) FreeRereadDatabase(is_source);
}

void TMyCompareTable::FreeRereadDatabase(bool is_source) {
  TMyDatabase*& database = is_source ? reread_source_db_ : reread_target_db_;
  if (!database) return;
  database->Disconnect();
  repository_->Databases().Delete(database->Index());
  // Null makes RereadDatabase open a new connection at the next need.
  database = nullptr;
}

}  // namespace dv
