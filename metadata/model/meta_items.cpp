/*
 * Gives the objects inside a database their shared behaviour: copying, logging edits and reaching
 * the database they belong to. The setters that log compare first, then store, then call
 * LogChange, so an unchanged value leaves no trace. The Assign methods call their base first and
 * copy their own fields only when the source has the matching type. An item finds its database by
 * climbing from its collection to that collection's owner, through whatever items lie between. A
 * table makes its column and index lists on first use and passes refreshing, change queries and
 * clearing on to them.
 */
#include "metadata/model/meta_items.h"

#include <stdexcept>

#include "metadata/model/meta_databases.h"
#include "platform/format.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {

// ---------------------------------------------------------------------------------------------
// Items of a database

const TClassInfo& TMetaItem::StaticClassInfo() {
  static const TClassInfo info{"TMetaItem", &TMetaObject::StaticClassInfo(), {}};
  return info;
}

// Description and system flag are written straight to the fields, so copying them logs nothing;
// name and qualifier go through the setters in the base classes.
void TMetaItem::Assign(const TPersistent& source) {
  TMetaObject::Assign(source);
  if (const auto* item = dynamic_cast<const TMetaItem*>(&source)) {
    description_ = item->description_;
    system_ = item->system_;
  }
}

void TMetaItem::SetQualifier(const std::string& value) {
  // Must be worked out before the base call, which stores the value and would make the two equal.
  const bool changed = value != Qualifier();
  TMetaObject::SetQualifier(value);
  if (!changed) return;
  const TMetaDatabase* database = GetDatabase();
  // Without a database, or with one that is not connected, the new qualifier is stored but not
  // logged.
  if (database && database->GetConnected() && database->LogsQualifierChange())
    LogChange(mkQualifierChanged);
}

void TMetaItem::SetSystem(bool value) {
  if (value != system_) system_ = value;
}

// Works together with TMetaItemsCollection::GetDatabase: for a column, the collection's owner is
// the table, whose own collection is then asked, until an owner is a database. An item outside a
// collection of this kind gives nullptr.
TMetaDatabase* TMetaItem::GetDatabase() const {
  if (const auto* collection = dynamic_cast<const TMetaItemsCollection*>(GetCollection()))
    return collection->GetDatabase();
  return nullptr;
}

bool TMetaItemsCollection::UsesQualifier() const {
  const TMetaDatabase* database = GetDatabase();
  return database && database->CollectionUsesQualifier(this);
}

std::string TMetaItemsCollection::GetQuoteFormat() const {
  if (const TMetaDatabase* database = GetDatabase()) return database->GetQuoteFormat();
  return TMetaCollection::GetQuoteFormat();
}

TMetaDatabase* TMetaItemsCollection::GetDatabase() const {
  if (auto* database = dynamic_cast<TMetaDatabase*>(CollectionOwner())) return database;
  if (const auto* item = dynamic_cast<const TMetaItem*>(CollectionOwner()))
    return item->GetDatabase();
  return nullptr;
}

const TClassInfo& TMetaField::StaticClassInfo() {
  static const TClassInfo info{"TMetaField", &TMetaItem::StaticClassInfo(), {}};
  return info;
}

void TMetaField::Assign(const TPersistent& source) {
  TMetaItem::Assign(source);
  if (const auto* field = dynamic_cast<const TMetaField*>(&source)) {
    // Written past SetPrecision and SetSize, so that copying a column does not log mkChanged for
    // each of them.
    precision_ = field->precision_;
    size_ = field->size_;
    use_dimension_ = field->use_dimension_;
  }
}

void TMetaField::SetPrecision(std::int32_t value) {
  if (value == precision_) return;
  precision_ = value;
  LogChange(mkChanged);
}

void TMetaField::SetSize(std::int32_t value) {
  if (value == size_) return;
  size_ = value;
  LogChange(mkChanged);
}

const TClassInfo& TMetaIndex::StaticClassInfo() {
  static const TClassInfo info{"TMetaIndex", &TMetaItem::StaticClassInfo(), {}};
  return info;
}

void TMetaIndex::Assign(const TPersistent& source) {
  TMetaItem::Assign(source);
  if (const auto* index = dynamic_cast<const TMetaIndex*>(&source)) unique_ = index->unique_;
}

void TMetaIndex::SetUnique(bool value) {
  if (value == unique_) return;
  unique_ = value;
  LogChange(mkChanged);
}

const TClassInfo& TMetaForeignKey::StaticClassInfo() {
  static const TClassInfo info{"TMetaForeignKey", &TMetaItem::StaticClassInfo(), {}};
  return info;
}

void TMetaForeignKey::Assign(const TPersistent& source) {
  TMetaItem::Assign(source);
  if (const auto* key = dynamic_cast<const TMetaForeignKey*>(&source)) {
    // Stops a key assigned to itself before its lists are copied onto themselves.
    if (key == this) return;
    referenced_table_ = key->referenced_table_;
    referenced_columns_.Assign(key->referenced_columns_);
    columns_.Assign(key->columns_);
  }
}

void TMetaForeignKey::SetColumns(const TStringList& list) {
  // The address test comes first and spares the text comparison when the caller passes the result
  // of Columns() back in.
  if (&list == &columns_ || list.Text() == columns_.Text()) return;
  columns_.Assign(list);
  LogChange(mkChanged);
}

void TMetaForeignKey::SetReferencedColumns(const TStringList& list) {
  if (&list == &referenced_columns_ || list.Text() == referenced_columns_.Text()) return;
  referenced_columns_.Assign(list);
  LogChange(mkChanged);
}

void TMetaForeignKey::SetReferencedTable(const std::string& text) {
  if (&text == &referenced_table_ || text == referenced_table_) return;
  referenced_table_ = text;
  LogChange(mkChanged);
}

const TClassInfo& TMetaUDF::StaticClassInfo() {
  static const TClassInfo info{"TMetaUDF", &TMetaItem::StaticClassInfo(), {}};
  return info;
}

void TMetaUDF::Assign(const TPersistent& source) {
  TMetaItem::Assign(source);
  if (const auto* udf = dynamic_cast<const TMetaUDF*>(&source)) lib_name_ = udf->lib_name_;
}

void TMetaUDF::SetLibName(const std::string& value) {
  if (value == lib_name_) return;
  lib_name_ = value;
  LogChange(mkChanged);
}

// ---------------------------------------------------------------------------------------------
// Tables

TMetaTable::~TMetaTable() = default;

const TClassInfo& TMetaTable::StaticClassInfo() {
  static const TClassInfo info{"TMetaTable", &TMetaItem::StaticClassInfo(), {}};
  return info;
}

TMetaFields& TMetaTable::Fields() const {
  // CreateFields is virtual and not const, hence the cast on a mutable member. An override must
  // return an object, because the result is dereferenced unchecked. Calling this from a base
  // constructor would miss the override.
  if (!fields_) fields_ = const_cast<TMetaTable*>(this)->CreateFields();
  return *fields_;
}

TMetaIndices& TMetaTable::Indices() const {
  if (!indices_) indices_ = const_cast<TMetaTable*>(this)->CreateIndices();
  return *indices_;
}

std::unique_ptr<TMetaFields> TMetaTable::CreateFields() {
  // The table becomes the owner, which is how a column finds its table and database. The false
  // leaves automatic loading on in TMetaCollection::FindItem.
  return std::make_unique<TMetaFields>(MetaItemFactory<TMetaField>(), this, false);
}

std::unique_ptr<TMetaIndices> TMetaTable::CreateIndices() {
  return std::make_unique<TMetaIndices>(MetaItemFactory<TMetaIndex>(), this, false);
}

void TMetaTable::Assign(const TPersistent& source) {
  TMetaItem::Assign(source);
  if (const auto* table = dynamic_cast<const TMetaTable*>(&source)) {
    if (table == this) return;
    // Each list is emptied and rebuilt from the source's items, so pointers to this table's
    // earlier columns and indexes no longer hold.
    Fields().Assign(table->Fields());
    Indices().Assign(table->Indices());
  }
}

std::string TMetaTable::GetFieldList() const {
  std::string result;
  const TMetaFields& fields = Fields();
  for (int i = 0; i < fields.Count(); ++i) {
    if (i > 0) result += ", ";
    result += fields.GetItem(i)->GetName();
  }
  return result;
}

// There is no general way to copy rows here; a table class that supports it has to override this.
void TMetaTable::CopyDataFrom(TMetaTable*) {
  throw EAbstractError();
}

TMetaItemsCollection* TMetaTable::GetCollectionOf(const std::type_info& item_class) {
  // typeid matches the exact class only: asking with a class derived from TMetaField gives
  // nullptr.
  if (item_class == typeid(TMetaField)) return &Fields();
  if (item_class == typeid(TMetaIndex)) return &Indices();
  return nullptr;
}

void TMetaTable::DoRefresh() {
  // The base empties the table's change log first. When called through Refresh, the refreshing
  // flag is set meanwhile, so IsLoading is true for the columns and indexes and reading them logs
  // no edits.
  TMetaItem::DoRefresh();
  Fields().Refresh();
  Indices().Refresh();
}

bool TMetaTable::GetModified() const {
  for (const TMetaItemsCollection* list : {static_cast<const TMetaItemsCollection*>(&Fields()),
                                           static_cast<const TMetaItemsCollection*>(&Indices())})
    for (int i = 0; i < list->Count(); ++i)
      if (const auto* item = dynamic_cast<const TMetaObject*>(list->GetItem(i)))
        if (item->GetModified()) return true;
  // A dropped column is no longer in the list, so its trace is the mkChildDropped entry that
  // LogDropBeforeDelete puts in the table's own log.
  return ModifyList().Count() > 0;
}

void TMetaTable::ClearChanges(bool keep) {
  TMetaItem::ClearChanges(keep);
  // With keep set, the columns and indexes keep their logs too.
  if (keep) return;
  for (TMetaItemsCollection* list : {static_cast<TMetaItemsCollection*>(&Fields()),
                                     static_cast<TMetaItemsCollection*>(&Indices())})
    for (int i = 0; i < list->Count(); ++i)
      if (auto* item = dynamic_cast<TMetaObject*>(list->GetItem(i)))
        if (item->GetModified()) item->ClearChanges(false);
}

TMetaField* TMetaTable::FieldByName(const std::string& name) {
  // The lookup goes through FindItem, which may load the column list first if it has not been read
  // yet.
  const int index = Fields().IndexOfName(name);
  return index >= 0 ? Fields().GetItem(index) : nullptr;
}

}  // namespace dv
