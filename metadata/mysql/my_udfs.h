// The loadable functions of a MySQL server (those registered in mysql.func) as items of the
// database's function collection: each function's CREATE FUNCTION ... SONAME text and change
// script, and the reads of the registration table.
//
// The database owns the collection (CreateUDFs) and reads it again when it is refreshed. A
// function is read only where the table mysql.func exists; without it, or without a connected
// MySQL database, nothing is sent and the items keep what they hold. Changing a function read
// from the server (name, library, kind, result type) logs its CREATE text after the change; the
// change script then drops the function as it is on the server and creates it anew, and keeps
// the CREATE text of the last refresh as the statement that restores it (GetAlterSQL).
#pragma once

#include <cstdint>
#include <string>

#include "metadata/model/meta_items.h"

namespace dv {

class TDataSet;
class TMyDatabase;

// The result type of a function, numbered as the server stores it in mysql.func.ret.
enum TMyUDFResType : std::int32_t {
  myrtString = 0,
  myrtReal = 1,
  myrtInteger = 2,
  myrtDecimal = 4,
};

// "STRING", "REAL", "INTEGER", "DECIMAL"; any other value gives the empty text.
std::string GetMyUDFResTypeText(std::int32_t type);

class TMyUDF : public TMetaUDF {
 public:
  using TMetaUDF::TMetaUDF;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool Aggregate() const { return aggregate_; }
  std::int32_t Returns() const { return returns_; }
  // The CREATE text as it was at the last refresh.
  std::string RefreshedDDL;

  // Each stores a different value (the name and library through the inherited setters, which
  // log the rename or the change); then, unless the function is loading, logs the CREATE text
  // after the change as "redefined".
  void SetName(const std::string& value) override;
  void SetLibName(const std::string& value) override;
  void SetAggregate(bool value);
  void SetReturns(std::int32_t value);

  // From a function: kind, result type and RefreshedDDL; then name, description and library.
  void Assign(const TPersistent& source) override;
  // "CREATE [AGGREGATE ]FUNCTION name RETURNS type SONAME 'library';" (name backquoted, the
  // library a string literal).
  std::string GetCreateSQL() override;
  // "DROP FUNCTION name;" for Name, or the function's own name when Name is empty.
  std::string GetDropSQL(const std::string& name) override;
  // The script for the logged changes: drop, create, or drop and re-create. A re-creation logs
  // RefreshedDDL as the undo statement.
  std::string GetApplySQL() override;
  // The undo statements logged by earlier scripts, each followed by CR LF.
  std::string GetAlterSQL() override;
  // The re-creation script followed by the undo statements of a previous script; the log is
  // empty afterwards.
  std::string GetModifySQL() override;
  // Reads this one function's registration, without logging; a function the server does not
  // register keeps its values. Without a connected MySQL database nothing happens.
  void DoRefresh() override;
  // Runs GetApplySQL on the database, then the inherited step.
  void Apply() override;
  // Runs the undo statements first where the state asks for it (errors dropped).
  void CancelChanges() override;

  // Library, kind and result type from the row of a registration query ("dl", "type", "ret");
  // RefreshedDDL afterwards.
  void ReadRow(TDataSet& dataset);

 private:
  TMyDatabase* GetMyDatabase() const;
  void LogRedefined();

  bool aggregate_ = false;
  std::int32_t returns_ = myrtString;
};

class TMyUDFs : public TMetaUDFs {
 public:
  explicit TMyUDFs(TObject* owner) : TMetaUDFs(MetaItemFactory<TMyUDF>(), owner, false) {}

  TMyUDF* GetItem(int index) const { return static_cast<TMyUDF*>(TMetaUDFs::GetItem(index)); }
  TMyUDF* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return static_cast<TMyUDF*>(TMetaUDFs::FindByName(name, qualifier));
  }

  // The registered functions with their details.
  void DoRefreshList() override;
  // The registered functions' names (details only for items a caching database never read).
  void DoRefreshListFull() override;

 private:
  void ReadFunctions(bool names_only);
};

// Whether the server has the registration table mysql.func.
bool MyFuncTableExists(TMyDatabase& database);

}  // namespace dv
