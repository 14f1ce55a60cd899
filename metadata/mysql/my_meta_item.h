// The base of the MySQL items whose text the server keeps as a CREATE statement (views,
// routines, triggers, events), their collections, and the error of a single-item refresh that
// found nothing on the server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metadata/model/meta_items.h"
#include "metadata/mysql/my_dependencies.h"
#include "platform/exceptions.h"

namespace dv {

class TMyDatabase;

// Raised when the server returns no row for the one item a refresh asked for.
class EMySQLMetaRefreshFail : public Exception {
 public:
  EMySQLMetaRefreshFail(const std::string& object_name, const std::string& database_name);
};

// The texts of the log's undo entries (kind mkUndo) that are not empty, in log order, each
// followed by CR LF.
std::string UndoStatements(const TModifyList& log);

class TMyMetaItem : public TMetaItem {
 public:
  using TMetaItem::TMetaItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool LoadingDefinition() const { return loading_definition_; }
  const std::string& CreateDefinition() const { return create_definition_; }
  const std::string& Definer() const { return definer_; }
  // The sql_mode the server created the item under, as the catalogue gives it; empty when not
  // known. Its text is lexed under this mode (the dependency scan).
  const std::string& SqlMode() const { return sql_mode_; }
  // Stores the value read from the server; nothing is logged (it is no property one edits).
  void SetSqlMode(const std::string& value) { sql_mode_ = value; }

  // The owner database when it is a MySQL one; nothing is sent to a server without it.
  TMyDatabase* GetMyDatabase() const;

  void Assign(const TPersistent& source) override;
  void Apply() override;
  void CancelChanges() override;
  std::string GetAlterSQL() override;
  void SetDescription(const std::string& value) override;

  virtual void SetCreateDefinition(const std::string& value) { create_definition_ = value; }
  virtual void DoLoadDefinition() {}
  virtual std::string GetDropIfExistsSQL(const std::string& name);
  virtual void GetDependencies(TStringList* dependent_objects, TStringList* used_objects,
                               bool refresh);
  // False after a GetDependencies that could not read the item's text: the objects it uses
  // are then unknown (the list it gave holds none of them), not "none".
  bool DependenciesKnown() const { return dependencies_known_; }
  // After a GetDependencies that looked for the items using this one: the items whose texts it
  // could not read. While it names any, the dependents it gave may miss some (they are
  // unknown, not "these"); empty before any such search and after one that read every text.
  const std::vector<TMyUnreadObject>& UnreadDependents() const { return unread_dependents_; }
  bool DependentsKnown() const { return unread_dependents_.empty(); }

  void LoadDefinition();
  void SetDefiner(const std::string& value);

 protected:
  std::string create_definition_;
  std::string definer_;
  std::string sql_mode_;
  bool dependencies_known_ = true;
  std::vector<TMyUnreadObject> unread_dependents_;

 private:
  bool loading_definition_ = false;
};

class TMyMetaItemsCollection : public TTypedMetaCollection<TMyMetaItem, TMetaItemsCollection> {
 public:
  using TTypedMetaCollection::TTypedMetaCollection;

  // The object kind in the numbering of the dependency scan: 8 (unknown) here.
  virtual std::int32_t GetObjectType() const { return 8; }
  TMyDatabase* GetMyDatabase() const;
};

// Items whose collection belongs to another item (a table's triggers).
class TMySubItem : public TMyMetaItem {
 public:
  using TMyMetaItem::TMyMetaItem;
};

class TMySubItems : public TMyMetaItemsCollection {
 public:
  using TMyMetaItemsCollection::TMyMetaItemsCollection;
};

}  // namespace dv
