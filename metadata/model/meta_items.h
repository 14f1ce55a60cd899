// The database-independent base of the items of a database: columns, indexes, foreign keys,
// user-defined functions and tables, with their collections. The MySQL classes derive from
// these.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "metadata/model/meta_object_model.h"
#include "platform/collection.h"
#include "platform/string_list.h"

namespace dv {

class TMetaDatabase;

// ---------------------------------------------------------------------------------------------
// Items of a database

class TMetaItemsCollection;

class TMetaItem : public TMetaObject {
 public:
  using TMetaObject::TMetaObject;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Then Description and System from an item.
  void Assign(const TPersistent& source) override;
  // Also logs "qualifier changed on a connected server" where the database asks for it.
  void SetQualifier(const std::string& value) override;
  bool GetSystem() const override { return system_; }
  virtual void SetSystem(bool value);

  // The database of the holding items collection; nullptr when none.
  TMetaDatabase* GetDatabase() const;

 private:
  bool system_ = false;
};

// Every list of items of a database or of an item. Its owner is the database or the item.
class TMetaItemsCollection : public TMetaCollection {
 public:
  using TMetaCollection::TMetaCollection;

  // The database's rule for this collection; false without a database.
  bool UsesQualifier() const override;
  // The database's quote format; "%s" without a database.
  std::string GetQuoteFormat() const override;
  void DoRefreshListFull() override {}
  // The owner when it is a database, the owner's database when it is an item.
  virtual TMetaDatabase* GetDatabase() const;
};

class TMetaField : public TMetaItem {
 public:
  using TMetaItem::TMetaItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void Assign(const TPersistent& source) override;

  std::int32_t Precision() const { return precision_; }
  std::int32_t Size() const { return size_; }
  bool UseDimension() const { return use_dimension_; }
  void SetUseDimension(bool value) { use_dimension_ = value; }

  virtual std::string GetTypeName() const { return {}; }
  virtual std::string GetTypeText() const { return {}; }
  // Store a different value and log "changed".
  virtual void SetPrecision(std::int32_t value);
  virtual void SetSize(std::int32_t value);
  virtual bool GetReadOnly() const { return false; }

 protected:
  std::int32_t precision_ = 0;
  std::int32_t size_ = 0;
  bool use_dimension_ = true;
};

class TMetaIndex : public TMetaItem {
 public:
  using TMetaItem::TMetaItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void Assign(const TPersistent& source) override;

  bool Unique() const { return unique_; }
  // Stores a different value and logs "changed".
  void SetUnique(bool value);
  virtual std::string GetColumnList() const { return {}; }

 protected:
  bool unique_ = false;
};

class TMetaForeignKey : public TMetaItem {
 public:
  using TMetaItem::TMetaItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void Assign(const TPersistent& source) override;

  const std::string& ReferencedTable() const { return referenced_table_; }
  const TStringList& ReferencedColumns() const { return referenced_columns_; }
  const TStringList& Columns() const { return columns_; }

  // Each does nothing for its own object or the same text, else copies and logs "changed".
  virtual void SetColumns(const TStringList& list);
  virtual void SetReferencedColumns(const TStringList& list);
  virtual void SetReferencedTable(const std::string& text);

 protected:
  std::string referenced_table_;
  TStringList referenced_columns_;
  TStringList columns_;
};

class TMetaUDF : public TMetaItem {
 public:
  using TMetaItem::TMetaItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void Assign(const TPersistent& source) override;

  const std::string& LibName() const { return lib_name_; }
  // Stores a different value and logs "changed".
  virtual void SetLibName(const std::string& value);

 protected:
  std::string lib_name_;
};

class TMetaFields : public TTypedMetaCollection<TMetaField, TMetaItemsCollection> {
 public:
  using TTypedMetaCollection::TTypedMetaCollection;
};
class TMetaIndices : public TTypedMetaCollection<TMetaIndex, TMetaItemsCollection> {
 public:
  using TTypedMetaCollection::TTypedMetaCollection;
};
class TMetaForeignKeys : public TTypedMetaCollection<TMetaForeignKey, TMetaItemsCollection> {
 public:
  using TTypedMetaCollection::TTypedMetaCollection;
};
class TMetaUDFs : public TTypedMetaCollection<TMetaUDF, TMetaItemsCollection> {
 public:
  using TTypedMetaCollection::TTypedMetaCollection;
};

class TMetaTable : public TMetaItem {
 public:
  using TMetaItem::TMetaItem;
  ~TMetaTable() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // Then the columns and indexes from a table.
  void Assign(const TPersistent& source) override;

  // The columns and indexes (made by CreateFields / CreateIndices on first use).
  TMetaFields& Fields() const;
  TMetaIndices& Indices() const;

  virtual std::unique_ptr<TMetaFields> CreateFields();
  virtual std::unique_ptr<TMetaIndices> CreateIndices();
  // Every column's GetName, joined by ", ".
  virtual std::string GetFieldList() const;
  virtual void CopyDataFrom(TMetaTable* source);
  // Fields for TMetaField, Indices for TMetaIndex, else nullptr.
  virtual TMetaItemsCollection* GetCollectionOf(const std::type_info& item_class);

  // Then the columns and indexes are read again.
  void DoRefresh() override;
  // Any column or index modified, or its own log not empty.
  bool GetModified() const override;
  void ClearChanges(bool keep) override;

  // The column of that name; nullptr when absent.
  TMetaField* FieldByName(const std::string& name);

 private:
  mutable std::unique_ptr<TMetaFields> fields_;
  mutable std::unique_ptr<TMetaIndices> indices_;
};

class TMetaTables : public TTypedMetaCollection<TMetaTable, TMetaItemsCollection> {
 public:
  using TTypedMetaCollection::TTypedMetaCollection;
};

}  // namespace dv
