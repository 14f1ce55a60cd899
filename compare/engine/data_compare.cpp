#include "compare/engine/data_compare.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "baseapp/lang_strings.h"
#include "compare/engine/sync_literals.h"
#include "dataaccess/client/direct_access.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "platform/text_conv.h"

namespace dv {

namespace {
// Empty when the folder exists as a real folder (not a link) of this user that no one else may
// write into; otherwise why it cannot serve. A folder of this user that others may only read
// is narrowed to the user.
std::string PrivateFolderProblem(const std::filesystem::path& path) {
  struct stat facts {};
  if (::lstat(path.c_str(), &facts) != 0) return "'" + path.string() + "': " + std::strerror(errno);
  if (!S_ISDIR(facts.st_mode)) return "'" + path.string() + "' is not a folder";
  if (facts.st_uid != ::geteuid()) return "'" + path.string() + "' belongs to another user";
  // Files others could have put into it stay there: such a folder is never taken.
  if ((facts.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "'" + path.string() + "' may be written by other users";
  if ((facts.st_mode & 077) != 0 && ::chmod(path.c_str(), S_IRWXU) != 0)
    return "'" + path.string() + "': " + std::strerror(errno);
  return {};
}

// Makes the folder private to the user when it does not exist yet; empty when it serves.
std::string MakePrivateFolder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST)
    return "'" + path.string() + "': " + std::strerror(errno);
  return PrivateFolderProblem(path);
}

// The system's temporary folder followed by "ORV_Delvora" and a separator, made private to the
// user (0700). Scripts in it are run against databases: where another user already holds that
// folder, the user's own "ORV_Delvora-<uid>" is used instead. When neither serves, the folder is
// empty and problem says why.
std::string MakeTempFolder(std::string& problem) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error || base.empty()) base = "/tmp";
  std::filesystem::path folder = base / "ORV_Delvora";
  const std::string shared = MakePrivateFolder(folder);
  if (shared.empty()) return folder.string() + "/";
  folder = base / ("ORV_Delvora-" + std::to_string(::geteuid()));
  const std::string own = MakePrivateFolder(folder);
  if (own.empty()) return folder.string() + "/";
  problem = "No private folder for temporary files: " + shared + "; " + own;
  return {};
}
}  // namespace

// ---- TSyncOptions -----------------------------------------------------------------------------

TSyncOptions::TSyncOptions() = default;
TSyncOptions::~TSyncOptions() = default;

const TClassInfo& TSyncOptions::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TSyncOptions>("TSyncOptions", &TPersistent::StaticClassInfo())
          .String("TablePostfix", &TSyncOptions::TablePostfix)
          .Set("STypes", &TSyncOptions::STypes, CmpTypeInfo())
          .Boolean("DisableTriggers", &TSyncOptions::DisableTriggers)
          .Boolean("TargetToSource", &TSyncOptions::TargetToSource)
          .Boolean("ToNewTable", &TSyncOptions::ToNewTable)
          .Boolean("CreateComputed", &TSyncOptions::CreateComputed)
          .Boolean("UseOnlyCompareKey", &TSyncOptions::UseOnlyCompareKey)
          .Boolean("AbortOnError", &TSyncOptions::AbortOnError)
          .Integer("CommitAfter", &TSyncOptions::CommitAfter)
          .Boolean("AbortExecuteOnError", &TSyncOptions::AbortExecuteOnError)
          .Boolean("DropIndexes", &TSyncOptions::DropIndexes)
          .OrdinalAccessor(
              "CreateScript", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](TSyncOptions& o) -> std::int64_t { return o.CreateScript() ? 1 : 0; },
              [](TSyncOptions& o, std::int64_t v) { o.SetCreateScript(v != 0); })
          .Build();
  return info;
}

void TSyncOptions::SetCreateScript(bool value) {
  create_script_ = value;
}

void TSyncOptions::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TSyncOptions*>(&source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  DisableTriggers = other->DisableTriggers;
  DropIndexes = other->DropIndexes;
  TargetToSource = other->TargetToSource;
  UseOnlyCompareKey = other->UseOnlyCompareKey;
  ToNewTable = other->ToNewTable;
  AbortExecuteOnError = other->AbortExecuteOnError;
  CreateComputed = other->CreateComputed;
  AbortOnError = other->AbortOnError;
  CommitAfter = other->CommitAfter;
  TablePostfix = other->TablePostfix;
  STypes = other->STypes;
  SetCreateScript(other->CreateScript());
}

TMySyncOptions::TMySyncOptions() {
  create_script_ = true;
}

TMySyncOptions::~TMySyncOptions() = default;

const TClassInfo& TMySyncOptions::StaticClassInfo() {
  static const TClassInfo info{"TMySyncOptions", &TSyncOptions::StaticClassInfo(), {}};
  return info;
}

void TMySyncOptions::SetCreateScript(bool) {
  create_script_ = true;
}

// ---- TDataCompare -----------------------------------------------------------------------------

TDataCompare::TDataCompare(TComponent* owner, TMetaDatabase*, TMetaDatabase*)
    : TComponent(owner), call_abort_group_(std::make_unique<myapi::TCallAbortGroup>()) {
  // The problem is a member declared after TempFolder: filled once both exist.
  TempFolder = MakeTempFolder(temp_folder_problem_);
}

TDataCompare::~TDataCompare() {
  DropScript();
  sync_options_.reset();
  table_list_.reset();
}

const TClassInfo& TDataCompare::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TDataCompare>("TDataCompare", &TComponent::StaticClassInfo())
          .Boolean("IgnoreCase", &TDataCompare::IgnoreCase)
          .Boolean("CompareBlobs", &TDataCompare::CompareBlobs)
          .ObjectAccessor(
              "Script", [](TDataCompare& e) -> TObject* { return e.Script(); }, "TdvFileStream")
          .ObjectAccessor(
              "TableList", [](TDataCompare& e) -> TObject* { return &e.TableList(); },
              "TCompareTables")
          .ObjectAccessor(
              "SyncOptions", [](TDataCompare& e) -> TObject* { return &e.SyncOptions(); },
              "TSyncOptions")
          .Integer("ThreadsCount", &TDataCompare::ThreadsCount)
          .Build();
  return info;
}

TCompareTables& TDataCompare::TableList() const {
  if (!table_list_) {
    auto* self = const_cast<TDataCompare*>(this);
    table_list_ = GetTableListClass()(*self);
  }
  return *table_list_;
}

TSyncOptions& TDataCompare::SyncOptions() const {
  if (!sync_options_) sync_options_ = GetSyncOptionsClass()();
  return *sync_options_;
}

void TDataCompare::SetSyncOptions(const TSyncOptions& value) {
  SyncOptions().Assign(value);
}

bool TDataCompare::CanCompare() const {
  const TCompareTables& tables = TableList();
  if (tables.Count() == 0) return false;
  for (int i = 0; i < tables.Count(); ++i)
    if (!tables.GetItem(i)->CompareKeyProblem().empty()) return false;
  return true;
}

bool TDataCompare::AutoFillTables() {
  // The pairs held now, restored when the filling is cancelled. The copy holds no datasets:
  // the restore through TableList's Assign makes them.
  std::unique_ptr<TCompareTables> backup = GetTableListClass()(*this);
  backup->TCollection::Assign(TableList());
  bool result = false;
  TMetaTables* tables = GetTables(false);
  const int count = tables ? tables->Count() : 0;
  for (int i = 0; i < count && i < tables->Count(); ++i) {
    bool abort = false;
    if (OnSetTableList) OnSetTableList(this, i, count, std::string(), abort);
    if (abort) {
      TableList().Assign(*backup);
      break;
    }
    TMetaTable* table = tables->GetItem(i);
    if (!table->GetSystem() && !TableList().FindByObject(table, true) && AutoFillTable(table))
      result = true;
  }
  return result;
}

bool TDataCompare::AutoFillTable(TMetaTable* source_table) {
  if (!source_table) return false;
  TCompareTables& list = TableList();
  if (list.FindByObject(source_table, true)) return true;
  TMetaTables* targets = GetTables(true);
  if (!targets) return false;
  TMetaTable* target_table =
      targets->FindByName(source_table->GetName(), source_table->Qualifier());
  // A target table that another source table already took (names that differ only in case
  // where the server folds them) is not paired twice.
  if (!target_table || list.FindByObject(target_table, false)) return false;
  if (!target_table->IsRefreshed()) target_table->Refresh();
  if (!source_table->IsRefreshed()) source_table->Refresh();
  TCompareTable* pair = list.AddPair(source_table->Index(), target_table->Index());
  bool filled = false;
  try {
    filled = AutoFillFields(*pair);
  } catch (...) {
    // No pair without its field pairs stays behind.
    list.Delete(pair->Index());
    throw;
  }
  if (!filled) list.Delete(pair->Index());
  return filled;
}

void TDataCompare::DropScript() {
  if (!script_) return;
  // Removed while its stream still marks it, so that a signal meanwhile finds it too.
  std::error_code error;
  std::filesystem::remove(script_->FileName(), error);
  script_.reset();
  script_run_stamp_.reset();
}

bool TDataCompare::ScriptChangedSinceRun() const {
  return script_ && script_run_stamp_ && script_->Stamp() != *script_run_stamp_;
}

std::string TDataCompare::ScriptChangedText() const {
  return FormatLangString("sScriptFileChangedSinceRun",
                          "the script file '%s' was changed by another program after the run "
                          "began to read it",
                          {script_ ? script_->FileName() : std::string()});
}

TSyncOptionsClass TDataCompare::GetSyncOptionsClass() const {
  return [] { return std::make_unique<TSyncOptions>(); };
}

void TDataCompare::BeforeCompare() {}

TCompareTablesClass TDataCompare::GetTableListClass() const {
  return [](TDataCompare& engine) { return std::make_unique<TCompareTables>(engine); };
}

const TClassInfo& TDataCompare::GetResultClass() const {
  return TCompareResult::StaticClassInfo();
}

void TDataCompare::SaveTableExtras(TMemIniFile&, TCompareTable&, const std::string&) {}

bool TDataCompare::IsUnicodeScript() const {
  return false;
}

bool TDataCompare::CanBeKey(const TCompareField& field) const {
  return CanBeKeyTypeGroup(field.TypeGroup());
}

namespace {

// Whether the values of a MySQL column compare exactly, by bytes or as numbers, so that it can
// be part of a compare key: not TEXT, BLOB, JSON or geometry values.
bool IsKeyableColumn(const TMyField* column) {
  if (!column) return false;
  const TMyFieldType type = column->FieldType();
  // TINYBLOB .. LONGTEXT (JSON is LONGTEXT) and geometry.
  if ((type >= myftTinyBlob && type <= myftLongText) || type == myftGeometry) return false;
  if (type != myftUnknown) return true;
  const std::string text = AsciiLower(column->TypeText());
  return text.starts_with("uuid") || text.starts_with("inet4") || text.starts_with("inet6");
}

// The text that refuses a pair because its key column is of a kind no key can use (TEXT, BLOB,
// JSON, geometry): both sides are read in the order of the key and walked side by side, and the
// server orders such values by their first max_sort_length bytes only, so that two keys alike
// in those bytes could come in either order and rows would miss their partners.
std::string KeyColumnOfNoKeyKind(const std::string& table, const std::string& column,
                                 const TMyField& source, const TMyField& target) {
  return FormatLangString(
      "sKeyColumnNoKeyKind",
      "table `%s`: column `%s` cannot be part of the compare key: it is %s in the source and %s "
      "in the target, and the server orders TEXT, BLOB, JSON and geometry values by their "
      "first bytes only (max_sort_length), while the comparison reads both tables in the order "
      "of the key; untick Key Field for it and tick fields that identify a row instead (in a "
      "template: its _CompareKey lines), or give the column a type such as VARCHAR or "
      "VARBINARY in both databases",
      {MessageTableName(table), MessageTableName(column), WithoutControls(source.TypeText()),
       WithoutControls(target.TypeText())});
}

// The text that refuses a pair whose key column has no partner (target: the target's column of
// its name, null when there is none): why, and what the user can do about it where the pairs
// are made (the page of the correspondence of tables and fields pairs fields of one kind only).
std::string KeyColumnNotPaired(const TDataCompare& engine, const std::string& table,
                               const TMyField& source, const TMyField* target) {
  const std::string quoted_table = MessageTableName(table);
  const std::string column = MessageTableName(source.GetName());
  if (!target)
    return FormatLangString(
        "sKeyColumnNoPartner",
        "table `%s`: column `%s` cannot be part of the compare key: the target table has no "
        "column of that name; choose its partner in the Target Fields column, tick Key Field for "
        "other fields that identify a row, or clear the table's target table to leave it out",
        {quoted_table, column});
  if (!IsKeyableColumn(&source) || !IsKeyableColumn(target))
    return KeyColumnOfNoKeyKind(table, source.GetName(), source, *target);
  if (source.GetReadOnly() || target->GetReadOnly())
    return FormatLangString(
        "sKeyColumnGenerated",
        "table `%s`: column `%s` cannot be part of the compare key: it is a generated column "
        "on one side, which the comparison does not pair; tick Key Field for other fields that "
        "identify a row, or clear the table's target table to leave it out",
        {quoted_table, column});
  // Of one type: the pair was refused for a reason this text cannot tell.
  if (source.FieldType() == target->FieldType() && source.TypeText() == target->TypeText())
    return KeyColumnRefused(table, source.GetName());
  const std::string source_type = WithoutControls(source.TypeText());
  const std::string target_type = WithoutControls(target->TypeText());
  if (engine.IsCompatibleType(&source, target))
    return FormatLangString(
        "sKeyColumnPairByHand",
        "table `%s`: column `%s` cannot be part of the compare key: it is %s in the source and %s "
        "in the target, and fields of different types are paired only by hand; choose `%s` in "
        "its Target Fields column and tick Key Field, tick Key Field for other fields that "
        "identify a row, or clear the table's target table to leave it out",
        {quoted_table, column, source_type, target_type, column});
  return FormatLangString(
      "sKeyColumnKindsDiffer",
      "table `%s`: column `%s` cannot be part of the compare key: it is %s in the source and %s "
      "in the target, values of kinds that cannot be paired; tick Key Field for other fields "
      "that identify a row, or clear the table's target table to leave it out, or give the "
      "column one kind of type in both databases",
      {quoted_table, column, source_type, target_type});
}

}  // namespace

std::string KeyColumnRefused(const std::string& table, const std::string& column) {
  return FormatLangString("sKeyColumnRefused",
                          "table `%s`: column `%s` cannot be part of the compare key",
                          {MessageTableName(table), MessageTableName(column)});
}

std::string KeyColumnRefused(const TCompareTable& pair, const std::string& column,
                             const std::string& target_column) {
  const std::string table = pair.BareName(true);
  auto* source_table = dynamic_cast<TMyTable*>(pair.SourceObject());
  auto* target_table = dynamic_cast<TMyTable*>(pair.TargetObject());
  const TMyField* source = source_table ? source_table->FieldByName(column) : nullptr;
  const std::string target_name = target_column.empty() ? column : target_column;
  const TMyField* target = target_table ? target_table->FieldByName(target_name) : nullptr;
  if (!source_table || !target_table) return KeyColumnRefused(table, column);
  if (!source)
    return FormatLangString(
        "sKeyColumnNotInSource",
        "table `%s`: column `%s` cannot be part of the compare key: the source table has no "
        "column of that name; tick Key Field for fields the source table has",
        {MessageTableName(table), MessageTableName(column)});
  if (!target && target_name != source->GetName())
    return FormatLangString(
        "sKeyColumnPartnerNotInTarget",
        "table `%s`: column `%s` cannot be part of the compare key: its partner `%s` is not a "
        "column of the target table; choose its partner in the Target Fields column, or tick "
        "Key Field for other fields that identify a row",
        {MessageTableName(table), MessageTableName(column), MessageTableName(target_name)});
  if (target) {
    // Another field's partner already.
    const auto* taken =
        static_cast<const TCompareField*>(pair.Fields().FindByIndex(target->Index(), false));
    if (taken && taken->SourceIndex != source->Index())
      return FormatLangString(
          "sKeyColumnPartnerTaken",
          "table `%s`: column `%s` cannot be part of the compare key: its partner `%s` is paired "
          "with the field `%s`; choose its partner in the Target Fields column, or tick Key "
          "Field for other fields that identify a row",
          {MessageTableName(table), MessageTableName(column), MessageTableName(target_name),
           MessageTableName(taken->BareName(true))});
  }
  return KeyColumnNotPaired(pair.DataCompare(), table, *source, target);
}

bool TMyDataCompare::CanBeKey(const TCompareField& field) const {
  const auto& pair = static_cast<const TMyCompareField&>(field);
  if (!pair.Table()) return CanBeKeyTypeGroup(field.TypeGroup());
  return IsKeyableColumn(pair.SourceObject()) && IsKeyableColumn(pair.TargetObject());
}

bool TDataCompare::IsCompatibleType(const TMetaField*, const TMetaField*) const {
  return false;
}

// ---- TMyDataCompare ---------------------------------------------------------------------------

TMyDataCompare::TMyDataCompare(TComponent* owner, TMetaDatabase* source_db,
                               TMetaDatabase* target_db)
    : TDataCompare(owner, source_db, target_db) {
  SourceDB = dynamic_cast<TMyDatabase*>(source_db);
  TargetDB = dynamic_cast<TMyDatabase*>(target_db);
  if ((source_db && !SourceDB) || (target_db && !TargetDB))
    throw Exception("Invalid class typecast");
  for (TMyDatabase* database : {SourceDB, TargetDB})
    if (database) database->OnBeforeDisconnect = &TMyDataCompare::UnlockTablesBeforeDisconnect;
}

TMyDataCompare::~TMyDataCompare() = default;

const TClassInfo& TMyDataCompare::StaticClassInfo() {
  static const TClassInfo info{"TMyDataCompare", &TDataCompare::StaticClassInfo(), {}};
  return info;
}

void TMyDataCompare::UnlockTablesBeforeDisconnect(TObject* sender) {
  auto* database = dynamic_cast<TMyDatabase*>(sender);
  if (!database || !database->GetConnected()) return;
  // A failed unlock must not keep the database from disconnecting: the server releases a
  // session's table locks when the session ends anyway.
  try {
    database->ExecSQL("UNLOCK TABLES");
  } catch (const std::exception&) {
  }
}

namespace {
// A table name for LOCK TABLES: backquoted with inner backquotes doubled. A database that
// writes names unquoted still gets them quoted here, so that no name can end the statement's
// table list.
std::string LockTableName(const std::string& name, const TMyDatabase* database) {
  std::string quoted = MyQuoteIdentifier(name, database);
  if (quoted.empty() || quoted.front() != '`') quoted = QuoteMySqlName(name);
  return quoted;
}

// The server's error of a lock wait that ran out.
constexpr int kLockWaitTimeoutError = 1205;
// The server's "Access denied for user ... to database ...": what LOCK TABLES answers a user
// without the LOCK TABLES privilege on the database.
constexpr int kDatabaseAccessDeniedError = 1044;

// Runs a statement on the database's own session (not through ExecSQL: its transaction bracket
// ends with COMMIT and BEGIN, and beginning a transaction releases the session's table locks
// at once); the first field of its first row, "" when it gives none.
std::string RunOnSession(TMyDatabase& database, const std::string& sql, bool gives_rows = false) {
  TDirMySqlQuery query(database.Connection().ConnectObject(), database.Transaction().Session());
  query.SetSql(Utf8ToUtf16(sql));
  if (gives_rows) {
    query.Open();
  } else {
    query.ExecSql();
  }
  if (query.Status() == qsFail || query.Status() == qsNotImplemented)
    throw EDatabaseError(query.GetErrorMsg(), query.GetErrorCode());
  if (query.Status() != qsTuplesOk || query.GetFieldCount() < 1 || query.GetEof()) return {};
  return Utf16ToUtf8(query.GetField(0));
}

// The first of the tables (quoted names) that cannot be locked for reading at once; all of
// them when each can by now.
std::string BlockedTable(TMyDatabase& database, const std::vector<std::string>& tables) {
  RunOnSession(database, "SET SESSION lock_wait_timeout = 0");
  std::string blocked;
  for (const std::string& table : tables) {
    try {
      RunOnSession(database, "LOCK TABLES " + table + " READ");
    } catch (const EDatabaseError& error) {
      if (error.ErrorCode() != kLockWaitTimeoutError) throw;
      blocked = table;
      break;
    }
  }
  RunOnSession(database, "UNLOCK TABLES");
  if (!blocked.empty()) return blocked;
  for (const std::string& table : tables) blocked += (blocked.empty() ? "" : ", ") + table;
  return blocked;
}

// Runs a LOCK TABLES statement of the tables (quoted names) on the database's own session,
// waiting for other sessions' locks at most the database's read timeout (see SetTablesLocked).
void RunLockStatementWaiting(TMyDatabase& database, const std::string& sql,
                             const std::vector<std::string>& tables);

// RunLockStatementWaiting; a user without the LOCK TABLES privilege is told so, and that the
// option that locks the tables is what needs it.
void RunLockStatement(TMyDatabase& database, const std::string& sql,
                      const std::vector<std::string>& tables) {
  try {
    RunLockStatementWaiting(database, sql, tables);
  } catch (const EDatabaseError& error) {
    if (error.ErrorCode() != kDatabaseAccessDeniedError) throw;
    throw EDatabaseError(
        FormatLangString("sLockTablesDenied",
                         "The tables of database %s could not be locked for reading: %s. The "
                         "option \"Lock non-transactional tables\" needs the LOCK TABLES "
                         "privilege on that database: grant it to the user, or turn the option "
                         "off (in a template: LockTables of its section [#SpecOptions#]) to "
                         "compare without locking the tables",
                         {QuoteMySqlName(database.GetName()), std::string(error.what())}),
        kDatabaseAccessDeniedError);
  }
}

void RunLockStatementWaiting(TMyDatabase& database, const std::string& sql,
                             const std::vector<std::string>& tables) {
  // Connects the database and opens its session when needed (the locks live as long as it).
  database.Transaction().Connect();
  const unsigned int read_timeout = database.Timeouts.read;
  if (read_timeout == 0 || database.DBConnectionType == TDBConnectionType::dbctHTTP) {
    RunOnSession(database, sql);
    return;
  }
  // One second less than the client waits, so that the server's answer comes first and the
  // connection is not given up.
  const unsigned int wait = read_timeout > 1 ? read_timeout - 1 : 0;
  std::uint64_t saved = 0;
  const bool restore =
      TryTextToUInt64(RunOnSession(database, "SELECT @@SESSION.lock_wait_timeout", true), saved);
  RunOnSession(database, "SET SESSION lock_wait_timeout = " + std::to_string(wait));
  struct Restore {
    TMyDatabase& database;
    bool restore;
    std::uint64_t saved;
    ~Restore() {
      if (!restore) return;
      try {
        RunOnSession(database, "SET SESSION lock_wait_timeout = " + std::to_string(saved));
      } catch (const std::exception&) {
        // The session keeps the shorter wait: nothing else of the run depends on it.
      }
    }
  } restore_wait{database, restore, saved};
  try {
    RunOnSession(database, sql);
  } catch (const EDatabaseError& error) {
    if (error.ErrorCode() != kLockWaitTimeoutError) throw;
    std::string table = BlockedTable(database, tables);
    throw EDatabaseError(
        FormatLangString("sLockTablesTimeout",
                         "Table %s of database %s could not be locked for reading within %d s: "
                         "another session holds a lock on it",
                         {table, QuoteMySqlName(database.GetName()), static_cast<int>(wait)}),
        kLockWaitTimeoutError);
  }
}
}  // namespace

bool TMyDataCompare::TablesLocked() const {
  return tables_locked_ && SourceDB && SourceDB->GetConnected();
}

void TMyDataCompare::SetTablesLocked(bool lock) {
  if (!LockTables) return;
  if (!lock) {
    // Both sides are unlocked even when the first fails; the first error is reported.
    std::exception_ptr error;
    for (TMyDatabase* database : {SourceDB, TargetDB}) {
      // A side without a session holds no locks (they ended with it).
      if (!database || !database->GetConnected()) continue;
      try {
        database->ExecSQL("UNLOCK TABLES");
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
    tables_locked_ = false;
    if (error) std::rethrow_exception(error);
    return;
  }
  std::string source_sql = "LOCK TABLES";
  std::string target_sql = "LOCK TABLES";
  std::vector<std::string> source_tables;
  std::vector<std::string> target_tables;
  auto append = [](std::string& sql, std::vector<std::string>& names, TMetaTable* table,
                   const TMyDatabase* database) {
    if (!table) return;
    if (!table->IsRefreshed()) table->Refresh();
    if (!names.empty()) sql += ", ";
    names.push_back(LockTableName(table->GetName(), database));
    sql += " " + names.back() + " READ";
  };
  TCompareTables& list = TableList();
  for (int i = 0; i < list.Count(); ++i) {
    TCompareTable* pair = list.GetItem(i);
    append(source_sql, source_tables, dynamic_cast<TMetaTable*>(pair->SourceObject()), SourceDB);
    append(target_sql, target_tables, dynamic_cast<TMetaTable*>(pair->TargetObject()), TargetDB);
  }
  const bool source_locks = !source_tables.empty() && SourceDB;
  if (source_locks) RunLockStatement(*SourceDB, source_sql, source_tables);
  if (!target_tables.empty() && TargetDB) {
    try {
      RunLockStatement(*TargetDB, target_sql, target_tables);
    } catch (...) {
      // Not half locked: the source side lets go again.
      if (source_locks) {
        try {
          SourceDB->ExecSQL("UNLOCK TABLES");
        } catch (const std::exception&) {
        }
      }
      throw;
    }
  }
  tables_locked_ = true;
}

TSyncOptionsClass TMyDataCompare::GetSyncOptionsClass() const {
  return [] { return std::make_unique<TMySyncOptions>(); };
}

void TMyDataCompare::BeforeCompare() {
  SetTablesLocked(false);
  SetTablesLocked(true);
  TCompareTables& tables = TableList();
  for (int i = 0; i < tables.Count(); ++i) {
    if (auto* pair = dynamic_cast<TMyCompareTable*>(tables.GetItem(i))) {
      pair->PrepareTunnelledReads();
      pair->PrepareKeyClashCheck();
    }
  }
}

TMetaTables* TMyDataCompare::GetTables(bool is_target) const {
  TMyDatabase* database = is_target ? TargetDB : SourceDB;
  return database ? &database->Tables() : nullptr;
}

int TMyDataCompare::FindTableIndex(const std::string& name, bool is_source, std::string& owner) {
  owner.clear();
  TMetaTables* tables = GetTables(!is_source);
  if (!tables) return -1;
  const TMetaTable* table = tables->FindByName(name);
  return table ? table->Index() : -1;
}

int TMyDataCompare::FindFieldIndex(int table_index, const std::string& name, TTypeGroup& type_group,
                                   bool is_source) {
  type_group = kTypeGroupOther;
  TMetaTables* tables = GetTables(!is_source);
  if (!tables || table_index < 0 || table_index >= tables->Count()) return -1;
  auto* table = dynamic_cast<TMyTable*>(tables->GetItem(table_index));
  if (!table) return -1;
  const TMyField* field = table->FieldByName(name);
  if (!field) return -1;
  type_group = GetTypeGroup(field);
  return field->Index();
}

TCompareTableClass TMyDataCompare::GetTableItemClass() const {
  return [](TDataCompare& engine) { return std::make_unique<TMyCompareTable>(engine); };
}

TCompareFieldClass TMyDataCompare::GetFieldItemClass() const {
  return [] { return std::make_unique<TMyCompareField>(); };
}

bool TMyDataCompare::IsUnicodeScript() const {
  return true;
}

bool TMyDataCompare::AutoFillFields(TCompareTable& table) {
  TCompareFields& fields = table.Fields();
  fields.Clear();
  auto* source_table = dynamic_cast<TMyTable*>(table.SourceObject());
  auto* target_table = dynamic_cast<TMyTable*>(table.TargetObject());
  if (!source_table || !target_table) return false;
  table.KeyError.clear();
  bool added = false;
  for (int i = 0; i < source_table->Fields().Count(); ++i) {
    const TMyField* source_field = source_table->Fields().GetItem(i);
    const TMyField* target_field = target_table->FieldByName(source_field->GetName());
    const bool key = source_field->HasFlag(myffPriKey);
    if (!target_field || target_field->FieldType() != source_field->FieldType() ||
        target_field->GetReadOnly() || source_field->GetReadOnly() ||
        fields.FindByIndex(target_field->Index(), false)) {
      // A key is never narrowed: without this column it might match the wrong rows.
      if (key && table.KeyError.empty())
        table.KeyError = KeyColumnNotPaired(*this, table.BareName(true), *source_field, target_field);
      continue;
    }
    TCompareField* pair = fields.AddPair(i, target_field->Index());
    pair->SetIsKey(key);
    if (key && !pair->IsKey() && table.KeyError.empty())
      table.KeyError = KeyColumnNotPaired(*this, table.BareName(true), *source_field, target_field);
    added = true;
  }
  return added;
}

TTypeGroup TMyDataCompare::GetTypeGroup(const TMetaField* meta_field) const {
  const auto* field = dynamic_cast<const TMyField*>(meta_field);
  return field ? TypeGroupOf(field->FieldType()) : kTypeGroupOther;
}

bool TMyDataCompare::IsCompatibleType(const TMetaField* field_a, const TMetaField* field_b) const {
  // A missing column is compatible with nothing (both would read as group 5 otherwise).
  if (!dynamic_cast<const TMyField*>(field_a) || !dynamic_cast<const TMyField*>(field_b))
    return false;
  return GetTypeGroup(field_a) == GetTypeGroup(field_b);
}

}  // namespace dv
