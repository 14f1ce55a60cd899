// The stored routines of a MySQL database: the shared routine class (TMyStoredObject) with its
// parameter list, procedures (TMyProcedure, TMyProcedures) and functions (TMyFunction,
// TMyFunctions). The database owns one procedure and one function collection and reads them
// when it is refreshed.
//
// Routines are listed from the server's routine table mysql.proc, or, when that table cannot be
// read (MySQL 8 has none; an ordinary account may not read it), from
// information_schema.routines; the database then keeps its RoutineCatalogueFallback flag set
// until the next connect. Each routine's CREATE text is read with SHOW CREATE, and its parameter
// list, return type and body are taken from that text where the server gives it, since the
// routine table keeps them as bytes of the character set of the session that created the
// routine.
//
// The server records the creating session's sql_mode, character_set_client and
// collation_connection with a routine. They are read with it and kept (SqlMode, and the
// character-set fields here); the change script sets them before its CREATE statements and
// restores the session's own afterwards, so that a re-created routine is parsed and recorded as
// the original was. GetCreateSQL is the bare CREATE statement (with the DEFINER clause when the
// definer is known; a copy meant to belong to the account that runs it has its definer
// cleared): the dependency scan lexes it under SqlMode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/mysql/my_meta_item.h"
#include "metadata/mysql/my_parameters.h"
#include "metadata/mysql/my_type_texts.h"

namespace dv {

class TDataSet;
class TStringList;

enum TMyProcLanguage : std::uint8_t { myplSQL };
enum TMyProcSQLSecurity : std::uint8_t { mypssUnknown, mypssDefiner, mypssInvoker };

// Servers from 5.0.0 have stored routines; from 5.0.2 information_schema.routines; up to 5.0.2
// a routine is renamed with ALTER ... NAME; from 5.1.21 the routine table and the catalogue
// record the creating session's character sets.
inline constexpr std::int32_t kMyRoutinesFrom = 50000;
inline constexpr std::int32_t kMyRoutineCatalogueFrom = 50002;
inline constexpr std::int32_t kMyRoutineAlterNameUntil = 50002;
inline constexpr std::int32_t kMyRoutineCharsetsFrom = 50121;

class TMyStoredObject : public TMyMetaItem {
 public:
  explicit TMyStoredObject(TMetaNamedItemCollection* collection = nullptr);
  ~TMyStoredObject() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TMyProcLanguage Language() const { return language_; }
  bool Deterministic() const { return deterministic_; }
  TMyProcSQLSecurity SQLSecurity() const { return sql_security_; }
  TMyProcSQLDataAccess SQLDataAccess() const { return sql_data_access_; }
  TMyParameters& Parameters() const { return *parameters_; }
  const std::string& Body() const { return body_; }
  // The parameter list as the server gave it (without the parentheses).
  const std::string& ParametersAsStr() const { return parameters_as_str_; }
  // The creating session's character sets as the server recorded them; empty when not known.
  const std::string& CharacterSetClient() const { return character_set_client_; }
  const std::string& CollationConnection() const { return collation_connection_; }
  const std::string& DatabaseCollation() const { return database_collation_; }
  // Whether SqlMode holds the server's record (an empty text is then the empty mode).
  bool SqlModeKnown() const { return sql_mode_known_; }

  // Body, Deterministic, Language, Parameters and ParametersAsStr log "redefined";
  // SQLSecurity and SQLDataAccess log "changed". A value equal to the current one, and any
  // value while the routine is loading, logs nothing.
  void SetBody(const std::string& value);
  void SetDeterministic(bool value);
  void SetLanguage(TMyProcLanguage value);
  void SetParameters(const TMyParameters& value);
  void SetParametersAsStr(const std::string& value);
  void SetSQLSecurity(TMyProcSQLSecurity value);
  void SetSQLDataAccess(TMyProcSQLDataAccess value);
  // The creating session's settings as read from the server; nothing is logged.
  void SetSessionSettings(const std::string& sql_mode, const std::string& character_set_client,
                          const std::string& collation_connection,
                          const std::string& database_collation);

  // True when the routine was refreshed and the server withheld its body.
  bool IsGetDefinitionAccessDenied() const;

  // From a routine: characteristics, parameters, body, parameter text and session settings;
  // then the item's own assignment.
  void Assign(const TPersistent& source) override;
  bool GetModified() const override;
  void ClearChanges(bool keep) override;
  // Runs the change script; when it fails, the session's sql_mode and character sets are set
  // back before the error passes on.
  void Apply() override;

  // "DROP PROCEDURE name;" / "DROP FUNCTION name;" for Name, or the routine's own name.
  std::string GetDropSQL(const std::string& name) override;
  std::string GetDropIfExistsSQL(const std::string& name) override;
  // Logs "redefined", returns the change script and empties the log.
  std::string GetModifySQL() override;
  // The CREATE statement: DEFINER clause (when known), quoted name, parameter list
  // (ParametersAsStr, else the parameter items), characteristics, comment as an escaped literal,
  // body; ending in exactly one semicolon.
  std::string GetCreateSQL() override;
  // The change script for the logged changes (drop; create; re-create under a scratch name
  // first; rename; characteristics). A script that creates or alters the routine is enclosed
  // in the statements that set the routine's session settings and restore the session's own.
  std::string GetApplySQL() override;
  // Reads this one routine again (the routine table or the catalogue, then SHOW CREATE).
  // Raises EMySQLMetaRefreshFail when the server does not return it.
  void DoRefresh() override;
  // Reads the CREATE text (SHOW CREATE) into CreateDefinition; EMySQLMetaRefreshFail when the
  // server returns no such routine.
  void DoLoadDefinition() override;

  // The row reader of the routine statements (16 columns, then the session's character sets
  // where the statement selected them): characteristics, body, comment, definer and session
  // settings, through the setters (which log nothing while the routine is loading). The CREATE
  // text is read afterwards, once the statement has ended (LoadDefinition, then
  // ReadDefinitionParts with the row's parameter column).
  void ReadRow(TDataSet& dataset);
  // Takes parameter list, return type and body from CreateDefinition where it holds them (the
  // server's layout of SHOW CREATE), else keeps what the routine row gave.
  void ReadDefinitionParts(const std::string& row_parameters, bool catalogue);

  // "PROCEDURE" or "FUNCTION".
  virtual const char* RoutineKeyword() const = 0;
  // The object kind of the dependency scan (mokProcedure, mokFunction).
  virtual std::uint8_t RoutineKind() const = 0;

  // Adds to used_objects a record (TMyDepInfo, owned by the caller) for every table, view,
  // procedure and function the routine's CREATE text refers to; to dependent_objects one for
  // every other routine, view, and trigger of the database's tables whose text refers to this
  // routine; those whose texts cannot be read are named by UnreadDependents. With refresh the
  // routine is read again first. Nothing without a database.
  void GetDependencies(TStringList* dependent_objects, TStringList* used_objects,
                       bool refresh) override;

 protected:
  // RETURNS clause line of a function (with its CR LF); empty for a procedure.
  virtual std::string ReturnsClause() const { return {}; }
  virtual void SetReturnsFromServer(const std::string&) {}
  // The statements that set the routine's recorded session settings and those that restore the
  // session's; both empty when the settings are not known.
  void SessionSettingsSQL(std::string& set_sql, std::string& restore_sql) const;
  // The comment as a literal for the statement that runs under the routine's sql_mode.
  std::string CommentLiteral() const;

 private:
  void LogRedefined();
  void LogChanged();
  std::string CharacteristicsText() const;
  // The CREATE text with the routine's name replaced by Quoted (already an identifier).
  std::string CreateTextNamed(const std::string& quoted);

  TMyProcLanguage language_ = myplSQL;
  bool deterministic_ = false;
  TMyProcSQLSecurity sql_security_ = mypssUnknown;
  std::unique_ptr<TMyParameters> parameters_;
  std::string body_;
  std::string parameters_as_str_;
  TMyProcSQLDataAccess sql_data_access_ = mypsdaUnknown;
  std::string character_set_client_;
  std::string collation_connection_;
  std::string database_collation_;
  bool sql_mode_known_ = false;
};

class TMyProcedure : public TMyStoredObject {
 public:
  using TMyStoredObject::TMyStoredObject;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const char* RoutineKeyword() const override { return "PROCEDURE"; }
  std::uint8_t RoutineKind() const override;
};

class TMyFunction : public TMyStoredObject {
 public:
  using TMyStoredObject::TMyStoredObject;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The return type text ("varchar(20) CHARSET utf8mb4").
  const std::string& Returns() const { return returns_; }
  // Stores a different value and logs "redefined" (unless loading).
  void SetReturns(const std::string& value);

  void Assign(const TPersistent& source) override;
  const char* RoutineKeyword() const override { return "FUNCTION"; }
  std::uint8_t RoutineKind() const override;

 protected:
  std::string ReturnsClause() const override;
  void SetReturnsFromServer(const std::string& value) override { SetReturns(value); }

 private:
  std::string returns_;
};

class TMyStoredObjects : public TMyMetaItemsCollection {
 public:
  using TMyMetaItemsCollection::TMyMetaItemsCollection;

 protected:
  // The routine list refresh of the database's procedures or functions: the routine table,
  // else (its read refused or the table missing) the catalogue. Nothing is sent without a
  // connected database from 5.0.0 on.
  void ReadRoutines(bool names_only);
  // "PROCEDURE" or "FUNCTION".
  virtual const char* RoutineKeyword() const = 0;
};

class TMyProcedures : public TMyStoredObjects {
 public:
  explicit TMyProcedures(TObject* owner)
      : TMyStoredObjects(MetaItemFactory<TMyProcedure>(), owner, false) {}

  std::int32_t GetObjectType() const override { return 3; }
  TMyProcedure* GetItem(int index) const {
    return static_cast<TMyProcedure*>(TMyStoredObjects::GetItem(index));
  }
  TMyProcedure* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return static_cast<TMyProcedure*>(TMyStoredObjects::FindByName(name, qualifier));
  }
  void DoRefreshList() override { ReadRoutines(false); }
  void DoRefreshListFull() override { ReadRoutines(true); }

 protected:
  const char* RoutineKeyword() const override { return "PROCEDURE"; }
};

class TMyFunctions : public TMyStoredObjects {
 public:
  explicit TMyFunctions(TObject* owner)
      : TMyStoredObjects(MetaItemFactory<TMyFunction>(), owner, false) {}

  std::int32_t GetObjectType() const override { return 5; }
  TMyFunction* GetItem(int index) const {
    return static_cast<TMyFunction*>(TMyStoredObjects::GetItem(index));
  }
  TMyFunction* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return static_cast<TMyFunction*>(TMyStoredObjects::FindByName(name, qualifier));
  }
  void DoRefreshList() override { ReadRoutines(false); }
  void DoRefreshListFull() override { ReadRoutines(true); }

 protected:
  const char* RoutineKeyword() const override { return "FUNCTION"; }
};

}  // namespace dv
