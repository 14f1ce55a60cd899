/*
 * Compares the rows of a source table with those of a target table, either by merging two streams
 * in key order or by matching row hashes, and counts what a synchronization would write. The list
 * makes each pair together with its datasets; once the pair is opened and its rows are counted,
 * UseHashCompare tells which method fits. Both methods take the columns in BeginComparison, let
 * the core fill the results and finish in EndComparison. The core works on the pair's own column
 * list and stop flag, so those must not change under a running comparison. A merge that meets rows
 * out of key order reopens the pair and starts again with hashes.
 */
#include "compare/engine/compare_table.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <utility>

#include "baseapp/lang_strings.h"
#include "compare/engine/compare_threads.h"
#include "compare/engine/data_compare.h"
#include "compare/engine/sync_literals.h"
#include "dataaccess/client/mysql_client_api.h"
#include "platform/exceptions.h"

namespace dv {

// ---- TCompareTableResults ---------------------------------------------------------------------

std::int64_t TCompareTableResults::SyncRecordCount() const {
  const TSyncOptions& options = Table()->DataCompare().SyncOptions();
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
  // Additional rows exist only in the source, Missing rows only in the target, so the direction
  // decides which of them are the origin's. Take 5 identical, 2 different, 3 additional and 4
  // missing rows with only Additional selected: source to target gives 7 + 3 copied + 4 kept = 14.
  if (!options.TargetToSource) {
    count += count_if(cmptAdditional, InCmpTypes(types, cmptAdditional)) +
             count_if(cmptMissing, !InCmpTypes(types, cmptMissing));
  } else {
    // With the target as origin, the same numbers give 7: the 4 missing rows are the origin's and
    // not selected, and the 3 additional rows are the destination's and selected, so not kept.
    count += count_if(cmptAdditional, !InCmpTypes(types, cmptAdditional)) +
             count_if(cmptMissing, InCmpTypes(types, cmptMissing));
  }
  return count;
}

// ---- TCompareTable ----------------------------------------------------------------------------

TCompareTable::TCompareTable(TDataCompare& engine)
    : engine_(&engine),
      fields_(std::make_unique<TCompareFields>(this, engine.GetFieldItemClass())),
      results_(std::make_unique<TCompareTableResults>(*this)),
      execute_info_(std::make_unique<TdvExecuteInfo>()),
      core_(*this, columns_, engine.IgnoreCase, stopped_) {}

// A descendant's members are already destroyed here. One whose datasets use connections it owns
// must have called FreeDataSets itself; both pointers are then null and this call does nothing.
TCompareTable::~TCompareTable() {
  FreeDataSets();
}

const TClassInfo& TCompareTable::StaticClassInfo() {
  // A function-local static is built on first use, so the base class's info is ready whatever the
  // initialization order of the source files.
  static const TClassInfo info =
      TClassInfoBuilder<TCompareTable>("TCompareTable", &TCompareItem::StaticClassInfo())
          .Boolean("Synchronize", &TCompareTable::Synchronize)
          .Build();
  return info;
}

void TCompareTable::FreeDataSets() {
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

std::string TCompareTable::CompareKeyProblem() const {
  if (!KeyError.empty()) return KeyError;
  if (Fields().KeyCount() < 1)
    return FormatLangString("sNoCompareKey", "table `%s` has no compare key",
                            {MessageTableName(BareName(true))});
  return {};
}

std::string TCompareTable::SyncProblem() const {
  std::string problem = CompareKeyProblem();
  return problem.empty() ? KeyClash : problem;
}

// KeyError is left alone: it comes from choosing the key columns, not from a comparison, and still
// holds for the next one.
void TCompareTable::ClearComparisonFindings() {
  KeyClash.clear();
  keys_out_of_order_.store(false);
}

std::vector<int> TCompareTable::ComparedPairs() const {
  std::vector<int> pairs;
  const bool blobs = DataCompare().CompareBlobs;
  for (int i = 0; i < Fields().Count(); ++i) {
    const TCompareField* field = Fields().GetItem(i);
    // A BLOB key pair stays in even without CompareBlobs, because rows are matched by it.
    if (blobs || !field->IsBlob() || field->IsKey()) pairs.push_back(i);
  }
  return pairs;
}

std::vector<int> TCompareTable::PairsFor(TColumnsUse use) const {
  if (use == TColumnsUse::Compare) return ComparedPairs();
  std::vector<int> pairs(static_cast<std::size_t>(Fields().Count()));
  for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<int>(i);
  return pairs;
}

// Column numbers used while reading are positions in columns_, not indexes into Fields(). With
// pairs 0 (key), 1 (BLOB) and 2 (number) and CompareBlobs off, the Compare use takes {0, 2}, so
// column 1 is field pair 2; the Rows use takes all three and column 1 is the BLOB.
void TCompareTable::PrepareColumns(TColumnsUse use) {
  columns_.clear();
  columns_use_ = use;
  const std::vector<int> compared = ComparedPairs();
  for (const int index : PairsFor(use)) {
    const TCompareField* field = Fields().GetItem(index);
    TColumnInfo info;
    info.Field = field;
    info.IsKey = field->IsKey();
    // False only in the Rows use, for a BLOB pair that is read for writing but left out of the
    // comparison.
    info.Compared = std::find(compared.begin(), compared.end(), index) != compared.end();
    // Both sides must be numeric; a number paired with a text column is ordered as bytes by
    // PrepareKeyOrder.
    info.Numeric = IsNumericColumn(*field, true) && IsNumericColumn(*field, false);
    info.SourceText = IsTextColumn(*field, true);
    info.TargetText = IsTextColumn(*field, false);
    info.SourceTrim = NeedsTrimRight(*field, true);
    info.TargetTrim = NeedsTrimRight(*field, false);
    // The destination's CHAR column keeps no trailing blanks of what is written into it: the
    // origin's values are compared without them too.
    const bool origin_is_source = !DataCompare().SyncOptions().TargetToSource;
    // The flag spreads from the destination to the origin only. An origin value 'ab ' going into a
    // CHAR column is compared as 'ab'; where only the origin is CHAR, the destination's 'ab '
    // keeps its blank.
    if (origin_is_source ? info.TargetTrim : info.SourceTrim)
      (origin_is_source ? info.SourceTrim : info.TargetTrim) = true;
    info.ReadOnly = IsReadOnlyColumn(*field, true) || IsReadOnlyColumn(*field, false);
    info.Temporal = IsTemporalColumn(*field, true) && IsTemporalColumn(*field, false);
    info.ExactCharset = ExactTextCharset(*field);
    info.Form = DestinationFormOf(*field);
    info.KeyHeldOtherwise = info.IsKey && KeyHeldOtherwise(*field);
    info.KeyEqualWhenPaired = info.KeyHeldOtherwise && KeyEqualWhenPaired(*field);
    columns_.push_back(info);
  }
  // Runs after the loop because it works on the finished list. The Rows use gets no order facts,
  // which is why BeginComparison takes the columns again after it.
  if (use == TColumnsUse::Compare) PrepareKeyOrder();
  columns_taken_ = true;
}

void TCompareTable::PrepareKeyOrder() {
  for (TColumnInfo& info : columns_) {
    info.Order = info.Numeric ? TKeyOrder::Number : TKeyOrder::Bytes;
    info.OrderColumn = -1;
    info.Pad.clear();
  }
}

// Numbers sort the same way on any server, while text order depends on each side's collation. No
// key, several key columns or a non-numeric key therefore answer false and lead to the hash
// method.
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

TDestinationForm TCompareTable::DestinationFormOf(const TCompareField&) const {
  return {};
}

bool TCompareTable::KeyHeldOtherwise(const TCompareField&) const {
  return false;
}

bool TCompareTable::KeyEqualWhenPaired(const TCompareField& field) const {
  return !(IsTextColumn(field, true) && IsTextColumn(field, false));
}

bool TCompareTable::IsNumericColumn(const TCompareField& field, bool) const {
  return field.TypeGroup() == kTypeGroupNumeric;
}

// Example: rows {(7,2), (3,5)} sort to {(3,5), (7,2)} with targets {2, 5}. If source rows 3 and 7
// and target row 5 are unpaired but target row 2 is not, pair (7,2) is dropped. The result of
// source row 3 then becomes identical or different, the result of target row 5 disappears, and
// source row 7 stays additional.
void TCompareTable::PairRows(std::vector<std::pair<std::int64_t, std::int64_t>> rows) {
  const THashStream* source = SourceHashes();
  const THashStream* target = TargetHashes();
  if (rows.empty() || !source || !target) return;
  // The pairs by source row, and their target rows in order: looked up while the results are
  // walked, nothing kept per result.
  std::vector<std::pair<std::int64_t, std::int64_t>>& by_source = rows;
  std::sort(by_source.begin(), by_source.end());
  std::vector<std::int64_t> targets;
  targets.reserve(rows.size());
  for (const auto& pair : rows) targets.push_back(pair.second);
  std::sort(targets.begin(), targets.end());
  const auto pair_of = [&by_source](std::int64_t s) {
    // The smallest possible second value makes the search land on the first pair of source row s.
    // A further pair for the same source row is therefore never marked as unpaired and is dropped
    // below.
    const auto found = std::lower_bound(by_source.begin(), by_source.end(),
                                        std::make_pair(s, std::numeric_limits<std::int64_t>::min()));
    return found != by_source.end() && found->first == s ? found : by_source.end();
  };
  const auto target_of = [&targets](std::int64_t t) {
    return std::binary_search(targets.begin(), targets.end(), t);
  };
  // A pair counts only where both its rows are unpaired results (each row has one result).
  TCompareResultList& results = Results();
  std::vector<char> unpaired_source(by_source.size(), 0);
  std::vector<char> unpaired_target(targets.size(), 0);
  for (std::int64_t i = 0; i < results.Count(); ++i) {
    const TCompareResult result = results.GetItem(i);
    if (result.ResultType == cmptAdditional) {
      if (const auto found = pair_of(result.SourceRecNo); found != by_source.end())
        unpaired_source[static_cast<std::size_t>(found - by_source.begin())] = 1;
    } else if (result.ResultType == cmptMissing) {
      const auto found = std::lower_bound(targets.begin(), targets.end(), result.TargetRecNo);
      if (found != targets.end() && *found == result.TargetRecNo)
        unpaired_target[static_cast<std::size_t>(found - targets.begin())] = 1;
    }
  }
  for (std::size_t p = 0; p < by_source.size(); ++p) {
    const auto at = std::lower_bound(targets.begin(), targets.end(), by_source[p].second);
    if (!unpaired_source[p] || !unpaired_target[static_cast<std::size_t>(at - targets.begin())])
      by_source[p].first = -1;  // not applied
  }
  // Swapping with an empty vector gives the memory back at once, which clear() would not do.
  std::vector<char>().swap(unpaired_source);
  std::vector<char>().swap(unpaired_target);
  // The dropped pairs now carry -1 and break the order pair_of searches by. Sorting gathers them
  // at the front, where no row number can match them.
  std::sort(by_source.begin(), by_source.end());
  // The target rows of the pairs applied, in order.
  targets.clear();
  // Rebuilt from the applied pairs only; with a dropped pair's target row still listed, the
  // Rewrite below would remove a Missing result that no source row replaces.
  for (const auto& [s, t] : by_source) {
    if (s >= 0) targets.push_back(t);
  }
  std::sort(targets.begin(), targets.end());
  // Returning false removes the result, true keeps it with its changes. The Missing result goes
  // because the Additional one takes over both row numbers.
  results.Rewrite([&](std::int64_t, TCompareResult& result) {
    if (result.ResultType == cmptMissing) return !target_of(result.TargetRecNo);
    if (result.ResultType != cmptAdditional) return true;
    const auto found = pair_of(result.SourceRecNo);
    if (found == by_source.end()) return true;
    const std::int64_t s = found->first;
    const std::int64_t t = found->second;
    const THashRecord& source_row = source->At(s);
    const THashRecord& target_row = target->At(t);
    result.SourceRecNo = s;
    result.TargetRecNo = t;
    result.ResultType = source_row.DataHash == target_row.DataHash ? cmptIdentical : cmptDifferent;
    // The exact key hashes let a row that is read again later by its number be recognized as the
    // row compared here.
    result.KeyHash = source_row.ExactKeyHash;
    result.TargetKeyHash = target_row.ExactKeyHash;
    return true;
  });
}

std::string TCompareTable::ExactTextCharset(const TCompareField&) const {
  return {};
}

std::uint64_t TCompareTable::CurrentKeyHash(bool is_source) {
  // Columns taken for either use will do, as both contain every key pair.
  if (!columns_taken_) PrepareColumns(TColumnsUse::Rows);
  return core_.CurrentKeyHash(is_source);
}

void TCompareTable::BuildHashStreams(std::string& error_text) {
  TDataCompare& engine = DataCompare();
  // Reset first, so that a handler the engine no longer has is not called from an earlier
  // comparison.
  core_.OnHashing = nullptr;
  if (engine.OnHashing) {
    core_.OnHashing = [this, &engine](std::int64_t hashed, std::int64_t total) {
      engine.OnHashing(&engine, hashed, total, this);
    };
  }
  core_.BuildHashStreams(SourceRecordCount + TargetRecordCount, error_text);
}

std::thread TCompareTable::StartSideThread(std::function<void()> body) {
  // The capture is evaluated in the calling thread, so Current() gives the caller's group and not
  // one of the new thread. An exception leaving body would end the process, as for any
  // std::thread, so body must handle its own.
  return std::thread([group = myapi::TCallAbortScope::Current(), body = std::move(body)] {
    myapi::TCallAbortScope scope(group);
    body();
  });
}

void TCompareTable::NextRow(bool, std::int64_t& counter) {
  ++counter;
}

void TCompareTable::CountRows() {
  TdvCountThread counter(SourceDataSet(), TargetDataSet());
  counter.Resume();
  counter.WaitFor();
  // The count thread hands its failure over as text, since an exception does not cross threads.
  // Both counts are zeroed so that none from an earlier opening is left.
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

bool TCompareTable::UseHashCompare() const {
  return keys_out_of_order_.load() || !KeysOrderAlike();
}

void TCompareTable::CompareHashes() {
  TDataCompare& engine = DataCompare();
  try {
    BeginComparison();
    // A descendant that has filled the results itself needs no hashing, but the comparison must
    // still be ended.
    if (CompareHeldKeys()) {
      EndComparison();
      return;
    }
    if (engine.OnBeforeHashing) engine.OnBeforeHashing(&engine, this);
    std::string error_text;
    BuildHashStreams(error_text);
    if (!error_text.empty()) throw EDataCompare("Error create hash files\r\n" + error_text);
    // A stop during hashing leaves error_text empty, so it has to be checked here, before
    // incomplete hash records are matched.
    if (Stopped()) Abort();
    if (engine.OnBeforeCompare) engine.OnBeforeCompare(&engine, this);

    core_.MatchHashes(Results());
    CheckMatchedKeys();
    // Skipped after a clash, since the pair is then left out of the synchronization anyway. It
    // must come before EndComparison, which frees the hash records that PairRows reads.
    if (KeyClash.empty() && std::any_of(columns_.begin(), columns_.end(),
                                        [](const TColumnInfo& info) { return info.KeyHeldOtherwise; }))
      ConfirmUnpairedKeys();
  } catch (const EKeyOrderMismatch&) {
    // The destination's server gave its rows in an order the key facts do not model.
    CompareAgainByHashes();
    return;
  } catch (...) {
    EndComparison();
    throw;
  }
  // Outside the try, so that an exception from AfterCompare here does not reach the catch-all and
  // end the comparison a second time.
  EndComparison();
}

void TCompareTable::BeginComparison() {
  Results().Clear();
  TDataCompare& engine = DataCompare();
  core_.ResetProgress(SourceRecordCount + TargetRecordCount);
  // The captured engine refers to the engine object itself, not to the local name, so the callback
  // stays valid after this method returns.
  core_.OnProgress = [this, &engine](std::int64_t position) {
    if (engine.OnComparing)
      engine.OnComparing(&engine, position, SourceRecordCount + TargetRecordCount, this);
  };
  // Writing rows may have left the columns of the Rows use behind, which lack the key order facts.
  // Columns already taken for comparing are used as they stand.
  if (!columns_taken_ || columns_use_ != TColumnsUse::Compare) PrepareColumns(TColumnsUse::Compare);
}

void TCompareTable::EndComparison() {
  // From here on PairRows and FindMatchingKeys can no longer be used, not even from AfterCompare.
  core_.FreeHashStreams();
  AfterCompare();
}

void TCompareTable::CompareMerge() {
  TDataCompare& engine = DataCompare();
  try {
    BeginComparison();
    if (std::none_of(columns_.begin(), columns_.end(),
                     [](const TColumnInfo& info) { return info.IsKey; }))
      throw EDataCompare(CompareKeyProblem());
    if (engine.OnBeforeCompare) engine.OnBeforeCompare(&engine, this);

    core_.Merge(Results());
  } catch (const EKeyOrderMismatch&) {
    // The server gives a side's rows in an order the key facts do not model: matching rows
    // could pass each other.
    CompareAgainByHashes();
    // No EndComparison here: CompareAgainByHashes has ended the merge, and the hash run ends
    // itself.
    return;
  } catch (...) {
    EndComparison();
    throw;
  }
  EndComparison();
}

void TCompareTable::CompareAgainByHashes() {
  // Ends the failed run before the pair is opened anew. Results it already appended are emptied by
  // BeginComparison in the second run.
  EndComparison();
  // Set before the opening, so that a descendant can already see it there. It stays set until
  // ClearComparisonFindings, and UseHashCompare answers true until then.
  keys_out_of_order_.store(true);
  try {
    OpenDataSets();
  } catch (...) {
    // An error from the clean-up is swallowed so that the caller gets the one that made the
    // opening fail.
    try {
      AfterCompare();  // what the opening got (connections) goes again
    } catch (...) {
    }
    throw;
  }
  CompareHashes();
}

// Results, row counts, datasets and KeyClash are not copied here; they belong to the pair that was
// opened and compared.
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
  for (int i = Count() - 1; i >= 0; --i) {
    TCompareTable* table = GetItem(i);
    if (table->BareName(is_source) == name) return table;
  }
  return nullptr;
}

void TCompareTables::Assign(const TPersistent& source) {
  // Assigning a list to itself must leave its pairs alone; going on would make datasets again for
  // pairs that have them.
  if (&source == this) return;
  TCompareItems::Assign(source);
  if (!dynamic_cast<const TCollection*>(&source)) return;
  // Every pair in the list owns its datasets.
  for (int i = 0; i < Count(); ++i) GetItem(i)->CreateDataSets();
}

}  // namespace dv
