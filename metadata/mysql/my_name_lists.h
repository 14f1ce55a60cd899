// Database-wide lists of the names of objects that belong to tables (triggers, foreign keys):
// each entry holds a name and its table, and leads to the object itself through the table's
// own collection.
#pragma once

#include <string>

#include "metadata/model/meta_object_model.h"

namespace dv {

class TDataSet;
class TMyDatabase;

class TMyListItem : public TMetaNamedItem {
 public:
  using TMetaNamedItem::TMetaNamedItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The table the named object belongs to, and free text nothing here fills.
  std::string TableName;
  std::string Comment;

  // The database of the item's list; nullptr without one.
  TMyDatabase* Database() const;

  // The named item's assignment, then table name, system flag and comment from a list item.
  void Assign(const TPersistent& source) override;
  bool GetSystem() const override { return system_; }
  // The object the item names, looked up in its table; nullptr when there is none.
  virtual TMetaObject* GetObject() = 0;

 protected:
  bool system_ = false;
};

class TMyList : public TRefreshableMetaCollection {
 public:
  TMyList(TMyDatabase* database, TItemFactory factory);

  TMyDatabase* Database() const { return database_; }

  // From another name list: cleared, then one copy per source entry.
  void Assign(const TPersistent& source) override;
  // The object of the first entry named Name (and, when TableName is not empty, of that table);
  // the comparisons are exact when CaseSensitive, else without regard to letter case. The list
  // is read first unless its contents are valid, it is being read or the database is new.
  TMetaNamedItem* FindItem(const std::string& name, const std::string& table_name,
                           bool case_sensitive) override;
  // Empties the list and adds one entry per row of GetListSQL (nothing is sent for an empty
  // statement).
  void DoRefreshList() override;
  void DoRefreshListFull() override { DoRefreshList(); }
  TMetaObject* GetOwnerObject() const override;

  // The statement that lists the names; empty when there is nothing to ask.
  virtual std::string GetListSQL() = 0;
  // Turns one row of that statement into an entry.
  virtual void ReadListRow(TDataSet& dataset) = 0;

  TMyListItem* Add() { return static_cast<TMyListItem*>(TCollection::Add()); }
  TMyListItem* GetItem(int index) const {
    return static_cast<TMyListItem*>(TRefreshableMetaCollection::GetItem(index));
  }

 private:
  TMyDatabase* database_;
};

class TMyTriggerItem : public TMyListItem {
 public:
  using TMyListItem::TMyListItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The trigger of that name in the triggers of table TableName; the table's triggers are read
  // again once when the name is not there.
  TMetaObject* GetObject() override;
};

// The triggers of the database's tables, as the catalogue lists them (servers from 5.0.10).
class TMyTriggerList : public TMyList {
 public:
  explicit TMyTriggerList(TMyDatabase* database);

  std::string GetListSQL() override;
  void ReadListRow(TDataSet& dataset) override;
};

class TMyFKItem : public TMyListItem {
 public:
  using TMyListItem::TMyListItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The foreign key of that name in the foreign keys of table TableName; they are read again
  // when the name is not there and their contents have expired.
  TMetaObject* GetObject() override;
};

// The foreign keys the database's tables hold as loaded (servers from 3.23.44); the list sends
// no statement of its own and reads no table.
class TMyFKList : public TMyList {
 public:
  explicit TMyFKList(TMyDatabase* database);

  void DoRefreshList() override;
  std::string GetListSQL() override { return {}; }
  void ReadListRow(TDataSet&) override {}
};

}  // namespace dv
