// A MySQL table of a database (its definition, status, columns, indexes, foreign keys, options
// and triggers as the server reports them, and its DDL) and the database's table list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "metadata/model/meta_items.h"
#include "metadata/mysql/my_fields.h"
#include "metadata/mysql/my_foreign_keys.h"
#include "metadata/mysql/my_indices.h"
#include "metadata/mysql/my_table_options.h"
#include "metadata/mysql/my_triggers.h"
#include "metadata/mysql/my_type_texts.h"
#include "platform/date_time.h"

namespace dv {

class TDataSet;
class TMyDatabase;

// Names of the storage engines for the property lists.
const TEnumInfo& MyTableTypeInfo();

class TMyTable : public TMetaTable {
 public:
  explicit TMyTable(TMetaNamedItemCollection* collection = nullptr);
  ~TMyTable() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Status values of the last read (SHOW TABLE STATUS); 0 where the server gave none.
  std::int64_t MaxDataLength = 0;
  std::int32_t IndexLength = 0;
  std::int32_t DataLength = 0;
  std::int32_t DataFree = 0;
  std::int32_t RowCount = 0;
  TDateTime UpdateTime;
  TDateTime CreateTime;
  TDateTime CheckTime;
  std::int32_t AutoIncrementValue = 0;
  std::string Checksum;
  std::string Version;
  // The server's CREATE statement of the last read (SHOW CREATE TABLE); empty when not read.
  std::string CreateTableText;
  // A new table is written as CREATE TEMPORARY TABLE.
  bool Temporary = false;
  // A refresh leaves the foreign keys alone.
  bool SkipForeignKeys = false;

  TMyFields& Fields() const { return static_cast<TMyFields&>(TMetaTable::Fields()); }
  TMyIndices& Indices() const { return static_cast<TMyIndices&>(TMetaTable::Indices()); }
  TMyForeignKeys& ForeignKeys() const { return *foreign_keys_; }
  TMyTriggers& Triggers() const { return *triggers_; }
  TMyTableOptions& Options() const { return *options_; }
  // Each copies another object's content into the owned one and logs a change.
  void SetFields(const TMyFields& value);
  void SetIndices(const TMyIndices& value);
  void SetForeignKeys(const TMyForeignKeys& value);
  void SetTriggers(const TMyTriggers& value);
  void SetOptions(const TMyTableOptions& value);

  // The storage engine; the setter logs a change when the value differs (and drops the name
  // of an engine the model does not know).
  TMyTableType TableType() const { return table_type_; }
  void SetTableType(TMyTableType value);
  // The engine's name as DDL writes it: an engine the model does not know (Aria, SEQUENCE,
  // RocksDB ...) keeps the name the server reported.
  std::string GetEngineName() const;

  std::unique_ptr<TMetaFields> CreateFields() override;
  std::unique_ptr<TMetaIndices> CreateIndices() override;
  virtual std::unique_ptr<TMyForeignKeys> CreateForeignKeys();

  TMyField* FieldByName(const std::string& name) { return Fields().FindByName(name); }
  // The owner database when it is a MySQL one.
  TMyDatabase* GetMyDatabase() const;

  // Reads the server's CREATE statement into CreateTableText (and the MERGE table list out of
  // it into the options).
  void ReadCreateTable();
  // Reads one row of SHOW TABLE STATUS: the status values, the engine, the comment and the
  // options.
  void ReadStatusRow(const TDataSet& row);

  // The CREATE TABLE statement made from the table's parts (the columns', indexes' and
  // foreign keys' own texts, the engine, the options and the comment) for a table of the
  // given name; ends with ";". Triggers are not part of it.
  std::string BuildCreateSQL(const std::string& table_name);
  // The table-level CHECK constraints (name, condition as the server prints it), read with the
  // foreign keys; column-level ones belong to their column's definition.
  std::vector<std::pair<std::string, std::string>> CheckConstraints;
  void ReadCheckConstraints();

  // Stores the name lower-cased where the server folds table names.
  void SetName(const std::string& value) override;
  // Stores a different value and logs a change.
  void SetDescription(const std::string& value) override;
  // The server's CREATE statement when one was read (CR LF line ends, one ";" at the end),
  // else the one built from the parts; then each trigger's CREATE statement.
  std::string GetCreateSQL() override;
  std::string GetApplySQL() override;
  void DoRefresh() override;
  void Apply() override;
  bool GetModified() const override;
  void ClearChanges(bool keep) override;
  std::string GetDropSQL(const std::string& name) override;
  std::string GetModifySQL() override;
  // The quoted column names joined by ", ".
  std::string GetFieldList() const override;
  // Logs the INSERT ... SELECT that copies the rows of another MySQL table.
  void CopyDataFrom(TMetaTable* source) override;
  void Assign(const TPersistent& source) override;

 private:
  // Options.Union from the table options of CreateTableText.
  void ReadUnionFromCreateText();
  // Reads the own status row; false when the server has no such table.
  bool ReadOwnStatus(TMyDatabase& database);
  // The ALTER TABLE script of a change entry (empty_log: the script of an empty log).
  std::string BuildAlterSQL(bool empty_log);

  std::unique_ptr<TMyForeignKeys> foreign_keys_;
  std::unique_ptr<TMyTableOptions> options_;
  std::unique_ptr<TMyTriggers> triggers_;
  TMyTableType table_type_ = myttMyISAM;
  std::string engine_name_;  // the server's name of an engine outside TMyTableType
};

class TMyTables : public TMetaTables {
 public:
  explicit TMyTables(TObject* owner, bool no_auto_refresh = false)
      : TMetaTables(MetaItemFactory<TMyTable>(), owner, no_auto_refresh) {}

  // Names are folded to lower case (set from the database at connect).
  bool LowerCaseNames = false;

  TMyTable* GetItem(int index) const { return static_cast<TMyTable*>(TMetaTables::GetItem(index)); }
  TMyTable* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return static_cast<TMyTable*>(TMetaTables::FindByName(name, qualifier));
  }
  TMyTable* AddItem() override { return static_cast<TMyTable*>(TMetaTables::AddItem()); }
  TMyTable* InsertItem(int index) override {
    return static_cast<TMyTable*>(TMetaTables::InsertItem(index));
  }

  // Then LowerCaseNames from a MySQL table list.
  void Assign(const TPersistent& source) override;
  // False where the server or the list folds names.
  bool IsCaseSensitive() const override;
  // Every table with its status, definition, columns, indexes, foreign keys and triggers.
  void DoRefreshList() override;
  // The table names only.
  void DoRefreshListFull() override;

 protected:
  // Reads the database's tables (no views, no sequences) in the server's order.
  void RefreshTableList(bool names_only);
};

}  // namespace dv
