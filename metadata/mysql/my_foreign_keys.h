// The foreign keys of a MySQL table, read from its CREATE text (or, on the oldest servers that
// know foreign keys, from the InnoDB table comment), and their texts: the constraint definition
// inside CREATE TABLE and the ALTER TABLE statements that add or drop a key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/model/meta_items.h"
#include "metadata/mysql/my_type_texts.h"

namespace dv {

class TMyDatabase;
class TMyTable;

// One foreign key as a server's text describes it.
struct TMyForeignKeyText {
  std::string Name;
  std::vector<std::string> Columns;
  // Empty when the text names no database: the table's own.
  std::string ReferencedDatabase;
  std::string ReferencedTable;
  std::vector<std::string> ReferencedColumns;
  TMyFKAction OnDelete = myfkaRestrict;
  TMyFKAction OnUpdate = myfkaRestrict;
};

// The FOREIGN KEY elements of a CREATE TABLE text, in text order. Only elements that follow a
// comma count; CHECK constraints, keys, columns and everything that does not fit the pattern
// are passed over. Identifiers may be quoted with backquotes (or double quotes), quote
// characters doubled inside; a quoted name is never split at a dot.
std::vector<TMyForeignKeyText> ParseMyCreateTableForeignKeys(std::string_view text);
// The references of an InnoDB table comment of the servers before SHOW CREATE TABLE showed
// them: "(a b) REFER db/t(x y) ON DELETE CASCADE; ..."; keys without a name. Parsing stops at
// the first incomplete reference.
std::vector<TMyForeignKeyText> ParseMyInnoDBCommentForeignKeys(std::string_view comment);

class TMyForeignKey : public TMetaForeignKey {
 public:
  using TMetaForeignKey::TMetaForeignKey;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const std::string& ReferencedDatabase() const { return referenced_database_; }
  TMyFKAction OnDelete() const { return on_delete_; }
  TMyFKAction OnUpdate() const { return on_update_; }

  // The definition-changing setters do nothing for the same value; otherwise they first log
  // "redefined" with the current definition (unless loading), then store.
  void SetReferencedDatabase(const std::string& value);
  void SetName(const std::string& value) override;
  void SetColumns(const TStringList& list) override;
  void SetReferencedColumns(const TStringList& list) override;
  void SetReferencedTable(const std::string& text) override;
  // Only actions the server offers for the rule are taken (with a MySQL database); a key read
  // from the server also keeps SET DEFAULT when the server reports it.
  void SetOnDelete(TMyFKAction value);
  void SetOnUpdate(TMyFKAction value);

  // The table whose foreign-key list holds the key, and its MySQL database; nullptr when none.
  TMyTable* GetOwnerTable() const;
  TMyDatabase* GetMyDatabase() const;

  // Then ReferencedDatabase and the actions from a MySQL key.
  void Assign(const TPersistent& source) override;
  // [CONSTRAINT name ]FOREIGN KEY (a, b) REFERENCES [db.]t (x, y)[ ON DELETE ..][ ON UPDATE ..];
  // empty without a MySQL database.
  std::string GetCreateSQL() override;
  std::string GetApplySQL() override;
  // A key is read with its list only.
  void DoRefresh() override;
  void Apply() override;
  void CancelChanges() override;
  // The undo statements, each followed by CR LF.
  std::string GetAlterSQL() override;
  // "ALTER TABLE t DROP FOREIGN KEY name;" (the key's own name when Name is empty).
  std::string GetDropSQL(const std::string& name) override;
  // "ALTER TABLE t ADD definition;" (the current definition when Definition is empty).
  std::string GetAddSQL(const std::string& definition = {});

 private:
  // Logs "redefined" with the definition before the change, unless loading.
  void LogRedefined();
  void SetAction(int rule, TMyFKAction value, TMyFKAction& field);
  std::string Quote(const std::string& name) const;
  std::string TableName() const;

  std::string referenced_database_;
  TMyFKAction on_delete_ = myfkaRestrict;
  TMyFKAction on_update_ = myfkaRestrict;
};

class TMyForeignKeys : public TMetaForeignKeys {
 public:
  explicit TMyForeignKeys(TObject* owner)
      : TMetaForeignKeys(MetaItemFactory<TMyForeignKey>(), owner, false) {}

  // Both read the keys from the table's CREATE text.
  void DoRefreshList() override;
  void DoRefreshListFull() override;

  TMyForeignKey* Add() { return static_cast<TMyForeignKey*>(AddItem()); }
  TMyForeignKey* GetItem(int index) const {
    return static_cast<TMyForeignKey*>(TMetaForeignKeys::GetItem(index));
  }
  TMyForeignKey* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return static_cast<TMyForeignKey*>(TMetaForeignKeys::FindByName(name, qualifier));
  }

  // The database's spelling of a table name: the name itself when the table list holds it,
  // else the first table that matches it in any letter case, else the name as given.
  std::string ResolveTableName(const std::string& name) const;

 private:
  void ReadForeignKeys();
  void AddKeys(const std::vector<TMyForeignKeyText>& keys, const std::string& own_database);
};

}  // namespace dv
