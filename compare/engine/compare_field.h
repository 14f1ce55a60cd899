// The pairs a comparison job is made of, in general (TCompareItem in TCompareItems: a pair of
// objects of the source and the target database by their indices), and the field pairs of a
// table pair (TCompareField in TCompareFields), some of which form the compare key.
// TMyCompareField is the MySQL field pair. Table pairs are in compare_table.h.
//
// Ownership: a table pair owns its field pairs. Pairs refer to metadata objects only by their
// index in the database's collections; the metadata objects belong to the engine's source and
// target databases. Calling thread only (a comparison's worker only reads them).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "compare/engine/compare_types.h"
#include "metadata/mysql/my_fields.h"
#include "platform/collection.h"

namespace dv {

class TCompareTable;
class TCompareField;
class TCompareFields;

// The field-pair class an engine hands out (its virtual class query).
using TCompareFieldClass = std::function<std::unique_ptr<TCompareField>()>;

// ---- Pairs in general -------------------------------------------------------------------------

// One pair of objects of the source and the target database, by each object's index in its
// collection; -1 means that the pair has no object on that side.
class TCompareItem : public TCollectionItem {
 public:
  TCompareItem();
  ~TCompareItem() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int SourceIndex = -1;
  int TargetIndex = -1;

  // The metadata object of each side; nullptr when the index is -1 or out of range.
  virtual TMetaObject* SourceObject() const = 0;
  virtual TMetaObject* TargetObject() const = 0;
  // The object's name as the pair shows it.
  virtual std::string GetSourceName() const;
  virtual std::string GetTargetName() const;
  // The bare name of the object of one side (empty when there is none). Every lookup by name
  // and every statement uses it.
  std::string BareName(bool is_source) const;

  // Both indices from a TCompareItem; otherwise the library's default.
  void Assign(const TPersistent& source) override;
};

// A list of pairs. An index may be paired once per side.
class TCompareItems : public TCollection {
 public:
  explicit TCompareItems(ItemFactory factory);
  ~TCompareItems() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TCompareItem* GetItem(int index) const { return static_cast<TCompareItem*>(Items(index)); }
  // The item whose SourceIndex (is_source) or TargetIndex equals index; the last of several;
  // nullptr when none.
  TCompareItem* FindByIndex(int index, bool is_source) const;
  // FindByIndex with the object's index in its collection.
  TCompareItem* FindByObject(const TMetaNamedItem* object, bool is_source) const;
  // True when an item already has that source index or (tested second) that target index;
  // name then holds the bare name of that item's source object (or of its target object in the
  // second case).
  virtual bool IsDuplicate(int source_index, int target_index, std::string& name) const;
  // Adds an item with the two indices. EDataCompare "Cannot add item '%s'. Dublicate items"
  // naming the already paired object when IsDuplicate; the list is then unchanged.
  TCompareItem* AddItem(int source_index, int target_index);
};

// ---- Field pairs ------------------------------------------------------------------------------

// A pair of columns of a table pair; IsKey marks the compare-key columns.
class TCompareField : public TCompareItem {
 public:
  TCompareField();
  ~TCompareField() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool IsKey() const { return is_key_; }
  // Takes effect only when the engine's CanBeKey accepts the pair; otherwise the flag keeps
  // its value.
  void SetIsKey(bool value);

  // The field pairs this pair belongs to and their table pair (nullptr outside a list).
  TCompareFields* Fields() const;
  TCompareTable* Table() const;

  // The table pair's name, ".", the column name.
  std::string GetSourceName() const override;
  std::string GetTargetName() const override;
  // The pair's type group (MySQL: the group of the source column's type).
  virtual TTypeGroup TypeGroup() const = 0;
  // A BLOB pair (group 0, 1 or 9): read, compared and written only with CompareBlobs.
  bool IsBlob() const { return IsBlobTypeGroup(TypeGroup()); }

  // Indices, then IsKey (through SetIsKey) from a field pair.
  void Assign(const TPersistent& source) override;

 private:
  bool is_key_ = false;
};

// The field pairs of one table pair.
class TCompareFields : public TCompareItems {
 public:
  TCompareFields(TCompareTable* table, TCompareFieldClass field_class);
  ~TCompareFields() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TCompareTable* Table() const { return table_; }
  TCompareField* GetItem(int index) const { return static_cast<TCompareField*>(Items(index)); }
  // Adds a pair of the two column indices (duplicates refused as in AddItem).
  TCompareField* AddPair(int source_index, int target_index);
  // The last pair whose bare source (or target) column name equals name exactly, case
  // included; nullptr when none.
  TCompareField* FindByName(const std::string& name, bool is_source) const;
  // The number of pairs with IsKey.
  int KeyCount() const;

 private:
  TCompareTable* table_;
};

class TMyCompareField : public TCompareField {
 public:
  TMyCompareField();
  ~TMyCompareField() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The columns, by index, of the owner pair's source and target tables.
  TMyField* SourceObject() const override;
  TMyField* TargetObject() const override;
  // TypeGroupOf the source column's type; kTypeGroupOther without a source column.
  TTypeGroup TypeGroup() const override;
  // The column of one side, and its type (only the low 7 bits; myftUnknown without a column).
  TMyField* SideObject(bool is_source) const { return is_source ? SourceObject() : TargetObject(); }
  TMyFieldType SideType(bool is_source) const;
};

}  // namespace dv
