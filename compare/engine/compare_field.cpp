/*
 * Pairs source and target objects by index and turns those indices back into names, columns and
 * types when asked. New field pairs pass from AddPair to AddItem, which refuses an index already
 * paired on its side before anything is added. A field pair finds its table pair through the
 * collection that holds it, and through that the engine, which decides whether it may be a key.
 * Nothing resolved is stored, so a pair follows the current contents of the tables' field
 * collections, and a pair outside a list has no columns.
 */
#include "compare/engine/compare_field.h"

#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "dataaccess/datasets/mysql_dataset.h"

namespace dv {

namespace {
// The name of a metadata object as a pair shows it (with its qualifier where its collection
// uses one); empty without an object.
std::string ShownName(const TMetaObject* object) {
  return object ? object->GetFullName() : std::string();
}
}  // namespace

// ---- TCompareItem -----------------------------------------------------------------------------

TCompareItem::TCompareItem() = default;
TCompareItem::~TCompareItem() = default;

const TClassInfo& TCompareItem::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TCompareItem>("TCompareItem", &TPersistent::StaticClassInfo())
          .Integer("SourceIndex", &TCompareItem::SourceIndex)
          .Integer("TargetIndex", &TCompareItem::TargetIndex)
          .Build();
  return info;
}

std::string TCompareItem::GetSourceName() const {
  return ShownName(SourceObject());
}

std::string TCompareItem::GetTargetName() const {
  return ShownName(TargetObject());
}

std::string TCompareItem::BareName(bool is_source) const {
  const TMetaObject* object = is_source ? SourceObject() : TargetObject();
  // GetName, unlike the GetFullName used for the shown names, leaves out the qualifier.
  return object ? object->GetName() : std::string();
}

void TCompareItem::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TCompareItem*>(&source);
  if (!other) {
    TCollectionItem::Assign(source);
    return;
  }
  // Both indices are copied as they stand, without the duplicate test that AddItem makes.
  SourceIndex = other->SourceIndex;
  TargetIndex = other->TargetIndex;
}

// ---- TCompareItems ----------------------------------------------------------------------------

TCompareItems::TCompareItems(ItemFactory factory) : TCollection(std::move(factory)) {}
TCompareItems::~TCompareItems() = default;

const TClassInfo& TCompareItems::StaticClassInfo() {
  static const TClassInfo info{"TCompareItems", &TPersistent::StaticClassInfo(), {}};
  return info;
}

TCompareItem* TCompareItems::FindByIndex(int index, bool is_source) const {
  // Runs from the end so that the last match wins. An index of -1 would match a pair without an
  // object on that side: among (0,0) and (1,-1), looking for target -1 finds the second, which is
  // why callers here rule out negative indices first.
  for (int i = Count() - 1; i >= 0; --i) {
    TCompareItem* item = GetItem(i);
    if ((is_source ? item->SourceIndex : item->TargetIndex) == index) return item;
  }
  return nullptr;
}

TCompareItem* TCompareItems::FindByObject(const TMetaNamedItem* object, bool is_source) const {
  // An object outside any collection has no index; it must not find the pairs that lack an
  // object on that side (their index is -1 as well).
  const int index = object ? object->Index() : -1;
  return index >= 0 ? FindByIndex(index, is_source) : nullptr;
}

bool TCompareItems::IsDuplicate(int source_index, int target_index, std::string& name) const {
  // -1 stands for "no object on that side": two pairs without one do not repeat each other.
  if (source_index >= 0) {
    // With the pairs (0,2) and (1,-1), a new (3,2) passes this test and is caught by the target
    // test below, while (3,-1) repeats nothing. When the result is false, name is left untouched.
    if (const TCompareItem* item = FindByIndex(source_index, true)) {
      name = item->BareName(true);
      return true;
    }
  }
  if (target_index >= 0) {
    if (const TCompareItem* item = FindByIndex(target_index, false)) {
      name = item->BareName(false);
      return true;
    }
  }
  return false;
}

TCompareItem* TCompareItems::AddItem(int source_index, int target_index) {
  std::string name;
  if (IsDuplicate(source_index, target_index, name))
    throw EDataCompare("Cannot add item '" + name + "'. Dublicate items");
  // Reached only after the duplicate test, so a refusal leaves the list unchanged. The cast relies
  // on the list's factory making TCompareItem objects.
  auto* item = static_cast<TCompareItem*>(Add());
  item->SourceIndex = source_index;
  item->TargetIndex = target_index;
  return item;
}

// ---- TCompareField ----------------------------------------------------------------------------

TCompareField::TCompareField() = default;
TCompareField::~TCompareField() = default;

const TClassInfo& TCompareField::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TCompareField>("TCompareField", &TCompareItem::StaticClassInfo())
          .OrdinalAccessor(
              "IsKey", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](TCompareField& f) -> std::int64_t { return f.IsKey() ? 1 : 0; },
              [](TCompareField& f, std::int64_t v) { f.SetIsKey(v != 0); })
          .Build();
  return info;
}

void TCompareField::SetIsKey(bool value) {
  // Clearing the flag is always allowed: a column whose type changed since it became a key
  // must not stay a key for good.
  if (value) {
    // Within a table pair the engine decides; outside one only the type group can be tested. A
    // refusal is silent and the flag keeps its former value, so a caller that must know reads
    // IsKey afterwards.
    const TCompareTable* table = Table();
    const bool accepted =
        table ? table->DataCompare().CanBeKey(*this) : CanBeKeyTypeGroup(TypeGroup());
    if (!accepted) return;
  }
  is_key_ = value;
}

TCompareFields* TCompareField::Fields() const {
  // The cast holds as long as field pairs live only in TCompareFields lists; a pair without a
  // collection gives nullptr, which Table passes on.
  return static_cast<TCompareFields*>(Collection());
}

TCompareTable* TCompareField::Table() const {
  TCompareFields* fields = Fields();
  return fields ? fields->Table() : nullptr;
}

namespace {
// "<table pair's name>.<column name>" (the column name alone outside a table pair).
std::string FieldPairName(const TCompareField& field, bool is_source) {
  const TCompareTable* table = field.Table();
  const std::string column = field.BareName(is_source);
  if (!table) return column;
  // For a table pair shown as shop.orders and the column id this gives "shop.orders.id". A side
  // without a column has an empty last part.
  return (is_source ? table->GetSourceName() : table->GetTargetName()) + "." + column;
}
}  // namespace

std::string TCompareField::GetSourceName() const {
  return FieldPairName(*this, true);
}

std::string TCompareField::GetTargetName() const {
  return FieldPairName(*this, false);
}

void TCompareField::Assign(const TPersistent& source) {
  // The indices must come first: SetIsKey judges the pair by its type group, which TMyCompareField
  // takes from the column at SourceIndex. In the other order the old column would decide.
  TCompareItem::Assign(source);
  if (const auto* other = dynamic_cast<const TCompareField*>(&source)) SetIsKey(other->IsKey());
}

// ---- TCompareFields ---------------------------------------------------------------------------

TCompareFields::TCompareFields(TCompareTable* table, TCompareFieldClass field_class)
    : TCompareItems([field_class = std::move(field_class)] { return field_class(); }),
      table_(table) {}

TCompareFields::~TCompareFields() = default;

const TClassInfo& TCompareFields::StaticClassInfo() {
  static const TClassInfo info{"TCompareFields", &TCompareItems::StaticClassInfo(), {}};
  return info;
}

TCompareField* TCompareFields::AddPair(int source_index, int target_index) {
  return static_cast<TCompareField*>(AddItem(source_index, target_index));
}

TCompareField* TCompareFields::FindByName(const std::string& name, bool is_source) const {
  for (int i = Count() - 1; i >= 0; --i) {
    TCompareField* field = GetItem(i);
    // A pair without an object on the side searched has an empty bare name, so only an empty name
    // can find it.
    if (field->BareName(is_source) == name) return field;
  }
  return nullptr;
}

int TCompareFields::KeyCount() const {
  int count = 0;
  // Counted afresh on each call, so SetIsKey has no stored total to keep up to date.
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->IsKey()) ++count;
  return count;
}

// ---- TMyCompareField --------------------------------------------------------------------------

TMyCompareField::TMyCompareField() = default;
TMyCompareField::~TMyCompareField() = default;

const TClassInfo& TMyCompareField::StaticClassInfo() {
  static const TClassInfo info{"TMyCompareField", &TCompareField::StaticClassInfo(), {}};
  return info;
}

namespace {
// The column of that index in the table of one side of the field pair's table pair; nullptr
// when the table pair, its table or the column is missing.
TMyField* PairColumn(const TCompareField& field, int index, bool is_source) {
  if (index < 0) return nullptr;
  const TCompareTable* table = field.Table();
  if (!table) return nullptr;
  const auto* my_table =
      dynamic_cast<const TMyTable*>(is_source ? table->SourceObject() : table->TargetObject());
  // The index may be out of range for the table's present columns: with three columns 0 to 2 are
  // valid and 3 gives nullptr. The cast also gives null when that side has no table or one that is
  // not a TMyTable.
  if (!my_table || index >= my_table->Fields().Count()) return nullptr;
  return my_table->Fields().GetItem(index);
}
}  // namespace

TMyField* TMyCompareField::SourceObject() const {
  return PairColumn(*this, SourceIndex, true);
}

TMyField* TMyCompareField::TargetObject() const {
  return PairColumn(*this, TargetIndex, false);
}

TMyFieldType TMyCompareField::SideType(bool is_source) const {
  const TMyField* column = SideObject(is_source);
  // The mask drops everything above the low seven bits, so a stored 0x85 is returned as 0x05.
  // TypeGroup below passes the type on unmasked.
  return column ? static_cast<TMyFieldType>(static_cast<int>(column->FieldType()) & 0x7F)
                : myftUnknown;
}

TTypeGroup TMyCompareField::TypeGroup() const {
  // Only the source side counts: a pair with just a target column is kTypeGroupOther, whatever the
  // type of that column.
  const TMyField* column = SourceObject();
  return column ? TypeGroupOf(column->FieldType()) : kTypeGroupOther;
}

}  // namespace dv
