// Table and field pairs changed by hand, all or nothing.
#include "gui/wizard/correspondence_pairs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "compare/engine/compare_field.h"
#include "compare/engine/compare_table.h"
#include "compare/engine/compare_types.h"
#include "compare/engine/data_compare.h"
#include "metadata/model/meta_items.h"
#include "platform/exceptions.h"

namespace dv {
namespace {

// Raises the list's own refusal of target_index when another source object than source_index
// is paired with it; does nothing otherwise.
void RefuseTakenTarget(TCompareItems& items, int source_index, int target_index) {
  // The flag picks the side: false searches by target index, true by source index. A free target,
  // or one already held by this same source, passes.
  TCompareItem* partner = items.FindByIndex(target_index, false);
  if (!partner || partner->SourceIndex == source_index) return;
  // No pair lacks its source object, so the list refuses the target index and names the
  // object; it stays unchanged.
  TCompareItem* added = items.AddItem(-1, target_index);
  // Reached only if the list accepted the probe item; it is taken out again so that the list is
  // unchanged when the exception below is raised.
  if (added) items.Delete(added->Index());
  throw EDataCompare("Cannot add item '" + partner->BareName(false) + "'. Dublicate items");
}

// What is needed to put a table pair back as it was.
struct TPairSnapshot {
  int Position = -1;
  int SourceIndex = -1;
  int TargetIndex = -1;
  bool Synchronize = true;
  std::string KeyError;
  struct TField {
    int SourceIndex;
    int TargetIndex;
    bool IsKey;
  };
  std::vector<TField> Fields;
};

// Copies plain values and keeps no pointer into the pair, because ReplaceTablePair deletes the
// pair before the snapshot may be needed.
TPairSnapshot TakeSnapshot(const TCompareTable& pair) {
  TPairSnapshot snapshot;
  snapshot.Position = pair.Index();
  snapshot.SourceIndex = pair.SourceIndex;
  snapshot.TargetIndex = pair.TargetIndex;
  snapshot.Synchronize = pair.Synchronize;
  snapshot.KeyError = pair.KeyError;
  const TCompareFields& fields = pair.Fields();
  for (int i = 0; i < fields.Count(); ++i) {
    const TCompareField* field = fields.GetItem(i);
    snapshot.Fields.push_back({field->SourceIndex, field->TargetIndex, field->IsKey()});
  }
  return snapshot;
}

// Rebuilds the pair through the list's own AddPair, adds the fields in their saved order, then
// moves the pair to its old position. The source and target index must both be free again by then.
void RestoreSnapshot(TCompareTables& list, const TPairSnapshot& snapshot) {
  TCompareTable* pair = list.AddPair(snapshot.SourceIndex, snapshot.TargetIndex);
  for (const TPairSnapshot::TField& field : snapshot.Fields)
    pair->Fields().AddPair(field.SourceIndex, field.TargetIndex)->SetIsKey(field.IsKey);
  pair->Synchronize = snapshot.Synchronize;
  pair->KeyError = snapshot.KeyError;
  if (snapshot.Position >= 0 && snapshot.Position < list.Count())
    list.Move(pair->Index(), snapshot.Position);
}

// The table of one side, read from the server when it never was.
void LoadTable(TDataCompare& engine, int index, bool is_source) {
  // The argument of GetTables is the reverse of is_source: false gives the source tables, true the
  // target tables.
  TMetaTables* tables = engine.GetTables(!is_source);
  if (!tables || index < 0 || index >= tables->Count())
    throw EDataCompare("No " + std::string(is_source ? "source" : "target") + " table number " +
                       std::to_string(index));
  TMetaTable* table = tables->GetItem(index);
  if (!table->IsRefreshed()) table->Refresh();
}

}  // namespace

// Whatever can be refused or fail to load is tried before the old pair is deleted, so an exception
// up to that point leaves the list untouched. Later failures are rolled back from the snapshot.
TCompareTable& ReplaceTablePair(TDataCompare& engine, int source_index, int target_index) {
  TCompareTables& list = engine.TableList();
  RefuseTakenTarget(list, source_index, target_index);
  LoadTable(engine, source_index, true);
  LoadTable(engine, target_index, false);

  bool had_old = false;
  TPairSnapshot old_pair;
  if (TCompareTable* old = list.FindByIndex(source_index, true)) {
    old_pair = TakeSnapshot(*old);
    had_old = true;
    list.Delete(old->Index());
  }
  TCompareTable* pair = nullptr;
  try {
    pair = list.AddPair(source_index, target_index);
    engine.AutoFillFields(*pair);
    // The new pair takes the old one's place, capped at the last valid index. With three pairs and
    // the old one at 2, delete and add give three again, so min(2, 2) moves it to 2.
    if (had_old) list.Move(pair->Index(), std::min(old_pair.Position, list.Count() - 1));
  } catch (...) {
    // The new pair must go first, since it holds the source index that the restored pair needs. It
    // is still null when AddPair itself raised.
    if (pair) list.Delete(pair->Index());
    if (had_old) RestoreSnapshot(list, old_pair);
    throw;
  }
  return *pair;
}

// A target field taken by another source field raises before anything is deleted. The key flag may
// be refused, so IsKey of the returned field tells the real state.
TCompareField& ReplaceFieldPair(TCompareTable& pair, int source_index, int target_index, bool key) {
  TCompareFields& fields = pair.Fields();
  RefuseTakenTarget(fields, source_index, target_index);
  // Stays -1 when the source field had no pair; the new pair is then left where AddPair put it.
  int position = -1;
  if (TCompareField* old = static_cast<TCompareField*>(fields.FindByIndex(source_index, true))) {
    position = old->Index();
    fields.Delete(position);
  }
  TCompareField* field = fields.AddPair(source_index, target_index);
  if (position >= 0) fields.Move(field->Index(), position);
  field->SetIsKey(key);
  return *field;
}

// Records names instead of indexes, so that RestorePairsByName can look them up again in the table
// lists the engine holds at that time.
TPairsByName PairsByName(TDataCompare& engine) {
  TPairsByName pairs;
  TCompareTables& tables = engine.TableList();
  for (int t = 0; t < tables.Count(); ++t) {
    const TCompareTable* pair = tables.GetItem(t);
    TPairsByName::TTable table{
        pair->BareName(true), pair->BareName(false), pair->Synchronize, pair->KeyError, {}};
    const TCompareFields& fields = pair->Fields();
    for (int f = 0; f < fields.Count(); ++f) {
      const TCompareField* field = fields.GetItem(f);
      table.Fields.push_back({field->BareName(true), field->BareName(false), field->IsKey()});
    }
    pairs.Tables.push_back(std::move(table));
  }
  return pairs;
}

// Adds to the pairs already in the list and does not clear it. Tables whose name is not found on
// either side are skipped without an error.
void RestorePairsByName(TDataCompare& engine, const TPairsByName& pairs) {
  TCompareTables& list = engine.TableList();
  for (const TPairsByName::TTable& table : pairs.Tables) {
    std::string source_owner;
    std::string target_owner;
    const int source_index = engine.FindTableIndex(table.Source, true, source_owner);
    const int target_index = engine.FindTableIndex(table.Target, false, target_owner);
    if (source_index < 0 || target_index < 0) continue;
    // A pair already in the list wins, as does the earlier of two saved entries that share a
    // table.
    if (list.FindByIndex(source_index, true) || list.FindByIndex(target_index, false)) continue;
    LoadTable(engine, source_index, true);
    LoadTable(engine, target_index, false);
    TCompareTable* pair = list.AddPair(source_index, target_index);
    pair->Synchronize = table.Synchronize;
    // Set before the fields are added: the empty() checks below then keep a saved error instead of
    // overwriting it.
    pair->KeyError = table.KeyError;
    for (const TPairsByName::TField& field : table.Fields) {
      TTypeGroup group = kTypeGroupOther;
      const int source_field = engine.FindFieldIndex(source_index, field.Source, group, true);
      const int target_field = engine.FindFieldIndex(target_index, field.Target, group, false);
      TCompareFields& fields = pair->Fields();
      if (source_field < 0 || target_field < 0 || fields.FindByIndex(source_field, true) ||
          fields.FindByIndex(target_field, false)) {
        // A lost non-key field is dropped silently, but a lost key field changes how rows are
        // matched, so it is recorded. If key fields a and b are both missing, KeyError tells of a
        // only.
        if (field.IsKey && pair->KeyError.empty())
          pair->KeyError = KeyColumnRefused(*pair, field.Source, field.Target);
        continue;
      }
      TCompareField* made = fields.AddPair(source_field, target_field);
      if (!field.IsKey) continue;
      made->SetIsKey(true);
      // SetIsKey can leave the flag off without raising, so it is read back here.
      if (!made->IsKey() && pair->KeyError.empty())
        pair->KeyError = KeyColumnRefused(*pair, field.Source, field.Target);
    }
  }
}

}  // namespace dv
