/*
 * Reads MySQL stored procedures and functions from the server, keeps pending edits to them and
 * turns those edits into SQL. The list and single-routine refreshes query mysql.proc first; an
 * unreadable table sets a flag on the database, and later reads go to information_schema instead.
 * Both statements yield the same column order, so one row reader serves both, after which the SHOW
 * CREATE text, where it can be split, supplies parameters, return type and body. Setters record
 * whether a change needs a new CREATE or only an ALTER, and the script builder reads that log, so
 * it must run before the log is cleared. The dependency search scans routine, view and trigger
 * texts in both directions.
 */
#include "metadata/mysql/my_routines.h"

#include <chrono>
#include <map>
#include <random>

#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_dependencies.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_routine_texts.h"
#include "metadata/mysql/my_table.h"
#include "metadata/mysql/my_triggers.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// Column positions of both routine statements; the session's character sets follow the 16
// columns where the server records them.
constexpr int kColDb = 0;
constexpr int kColName = 1;
constexpr int kColType = 2;
// Positions 3 and 4, the specific name and the language, are selected but not read. A column added
// to or moved in one statement must be moved in the other and here as well, since fields are
// fetched by position and not by name.
constexpr int kColDataAccess = 5;
constexpr int kColDeterministic = 6;
constexpr int kColSecurity = 7;
constexpr int kColParamList = 8;
constexpr int kColReturns = 9;
constexpr int kColBody = 10;
constexpr int kColDefiner = 11;
constexpr int kColSqlMode = 14;
constexpr int kColComment = 15;
// These last three columns are selected only from server version kMyRoutineCharsetsFrom on. On an
// older server the positions lie past the end of the row, and FieldText then gives empty texts.
constexpr int kColCharsetClient = 16;
constexpr int kColCollationConnection = 17;
constexpr int kColDatabaseCollation = 18;

// Server errors (numbers, never message texts) that mean the routine table cannot be read: it
// does not exist (MySQL 8), the account may not read it, or its layout is not the one expected.
bool RoutineTableUnreadable(int code) {
  // A true answer makes the callers turn to information_schema and remember that choice on the
  // database. Any other error, such as a lost connection, is rethrown, because falling back would
  // hide it.
  switch (code) {
    case 1044:  // ER_DBACCESS_DENIED_ERROR
    case 1054:  // ER_BAD_FIELD_ERROR
    case 1142:  // ER_TABLEACCESS_DENIED_ERROR
    case 1143:  // ER_COLUMNACCESS_DENIED_ERROR
    case 1146:  // ER_NO_SUCH_TABLE
    case 1227:  // ER_SPECIFIC_ACCESS_DENIED_ERROR
    case 1548:  // ER_CANNOT_LOAD_FROM_TABLE
    case 1728:  // ER_CANNOT_LOAD_FROM_TABLE_V2
    case 1805:  // ER_COL_COUNT_DOESNT_MATCH_PLEASE_UPDATE_V2
      return true;
    default:
      return false;
  }
}

// Errors of SHOW CREATE that leave a listed routine without its text: the routine went meanwhile
// or the account may not see its definition.
bool DefinitionWithheld(int code) {
  // A true answer keeps the routine in its list with an empty CREATE text, so one protected
  // routine does not stop the reading of the others.
  switch (code) {
    case 1044:  // ER_DBACCESS_DENIED_ERROR
    case 1142:  // ER_TABLEACCESS_DENIED_ERROR
    case 1227:  // ER_SPECIFIC_ACCESS_DENIED_ERROR
    case 1305:  // ER_SP_DOES_NOT_EXIST
    case 1370:  // ER_PROCACCESS_DENIED_ERROR
      return true;
    default:
      return false;
  }
}

// DoLoadDefinition turns this error into EMySQLMetaRefreshFail, the same outcome as a statement
// that returns no row.
constexpr int kErSpDoesNotExist = 1305;

// A position outside the row and a NULL both read as an empty text. The callers depend on this for
// columns an older server lacks and for a body or CREATE text the server returns as NULL.
std::string FieldText(TDataSet& dataset, int index) {
  if (index < 0 || index >= dataset.FieldCount()) return {};
  TField* field = dataset.Fields(index);
  return field->IsNull() ? std::string() : field->AsString();
}

// Where the database treats names as lower case, "Shop" reported for "shop" is a match; otherwise
// the two are different schemas. Routine names are not compared here.
bool SameCatalogName(const TMyDatabase& database, const std::string& reported,
                     const std::string& wanted) {
  return database.LowerCaseNames ? AnsiSameText(reported, wanted) : reported == wanted;
}

// Compares whole comma-separated items, so "ANSI" is not found in "ANSI_QUOTES,STRICT_ALL_TABLES".
// For "A,B" start takes the values 0, 2 and 4, and 4 is past the size 3, which ends the loop; an
// empty mode is compared once, as one empty item.
bool HasSqlModeFlag(const std::string& sql_mode, const std::string& flag) {
  std::size_t start = 0;
  while (start <= sql_mode.size()) {
    std::size_t end = sql_mode.find(',', start);
    if (end == std::string::npos) end = sql_mode.size();
    if (SameText(std::string_view(sql_mode).substr(start, end - start), flag)) return true;
    start = end + 1;
  }
  return false;
}

// The three-digit number of the scratch and backup names.
int ScratchNumber() {
  static std::mt19937 generator(
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  // The result lies between 100 and 199: a generator value of 4217 leaves 17 and gives 117. The
  // name built from it is not checked against the routines that exist.
  return 100 + static_cast<int>(generator() % 100);
}

// The routine statements of the database for the keyword; name_filter (already a complete
// condition) narrows them to one routine.
std::string RoutineTableStatement(const TMyDatabase& database, const std::string& keyword,
                                  const std::string& name_filter) {
  std::string sql =
      "select p.`db`, p.`name`, p.`type`, p.`specific_name`, p.`language`, p.`sql_data_access`, "
      "p.`is_deterministic`, p.`security_type`, p.`param_list`, p.`returns`, p.`body`, "
      "p.`definer`, p.`created`, p.`modified`, p.`sql_mode`, p.`comment`";
  // The three columns must stay at the end, so that positions 0 to 15 are the same with and
  // without them.
  if (database.ServerVersion >= kMyRoutineCharsetsFrom)
    sql += ", p.`character_set_client`, p.`collation_connection`, p.`db_collation`";
  // The keyword goes into the text unescaped and must therefore be one of the fixed words
  // PROCEDURE or FUNCTION; the schema name is data and goes through SqlLiteral. The filter has to
  // bring its own leading " and ".
  sql += " from `mysql`.`proc` as p where p.`type` = '" + keyword +
         "' and p.`db`=" + database.SqlLiteral(database.GetName()) + name_filter;
  return sql;
}

std::string CatalogueStatement(const TMyDatabase& database, const std::string& keyword,
                               const std::string& name_filter) {
  // The aliases and their order repeat the columns of RoutineTableStatement. The view has no
  // parameter text, so an empty literal holds that place, and ReadDefinitionParts takes the
  // parameters from the CREATE text instead.
  std::string sql =
      "select routine_schema as db, routine_name as name, routine_type as type, specific_name "
      "as specific_name, routine_body as language, sql_data_access as sql_data_access, "
      "is_deterministic as is_deterministic, security_type as security_type, '' as param_list, "
      "dtd_identifier as returns, routine_definition as body, definer as definer, created as "
      "created, last_altered as modified, sql_mode as sql_mode, routine_comment as comment";
  if (database.ServerVersion >= kMyRoutineCharsetsFrom)
    sql += ", character_set_client, collation_connection, database_collation";
  sql += " from information_schema.routines where routine_type='" + keyword +
         "' and routine_schema=" + database.SqlLiteral(database.GetName()) + name_filter +
         " order by routine_name";
  return sql;
}

// Reads the CREATE text of a routine found in a list; a routine whose text the server withholds
// (or that went meanwhile) keeps an empty one.
void LoadDefinitionOfListed(TMyStoredObject& routine) {
  // The text can be missing in two ways: DoLoadDefinition reports a routine that is gone with its
  // own exception, and a refused one arrives as a server error. Both leave an empty text, which
  // also replaces one read earlier; other server errors go on to the caller.
  try {
    routine.LoadDefinition();
  } catch (const EMySQLMetaRefreshFail&) {
    routine.SetCreateDefinition({});
  } catch (const EDatabaseError& e) {
    if (!DefinitionWithheld(e.ErrorCode())) throw;
    routine.SetCreateDefinition({});
  }
}

// Adds a record of what refers to a routine.
void AddDependent(TStringList& list, std::uint8_t kind, const std::string& name,
                  const std::string& database_name, const std::string& trigger_table = {}) {
  auto record = std::make_unique<TMyDepInfo>();
  record->ObjectKind = kind;
  record->ObjectName = name;
  record->DatabaseName = database_name;
  record->TriggerTable = trigger_table;
  // The record passes to the list only if the list really holds this pointer at the returned
  // index. If the list did not take it, for instance for a name it already has, the unique_ptr
  // still owns the record and frees it.
  const int index = list.AddObject(name, record.get());
  if (index >= 0 && index < list.Count() && list.Objects(index) == record.get()) record.release();
}

// Whether the text of item refers to the routine of that kind and (lower-cased) name; readable
// is false when the text cannot be read (the answer is then false, and not known).
bool RefersTo(TMyMetaItem& item, TMyDatabase& database, std::uint8_t kind,
              const std::string& lower_name, bool& readable) {
  // The scan fills a temporary list whose records are freed by FreeMyDepInfos, so nothing may keep
  // a pointer to them after that call. The caller must pass the name already lower-cased, since
  // only the found name is converted here.
  TStringList found;
  readable = ScanMyDependencies(&found, item, database, mokAll);
  bool refers = false;
  for (int i = 0; i < found.Count() && !refers; ++i) {
    const auto* record = dynamic_cast<const TMyDepInfo*>(found.Objects(i));
    refers =
        record && record->ObjectKind == kind && AnsiLowerCase(record->ObjectName) == lower_name;
  }
  FreeMyDepInfos(found);
  return refers;
}

}  // namespace

// ---- TMyStoredObject --------------------------------------------------------------------------

TMyStoredObject::TMyStoredObject(TMetaNamedItemCollection* collection)
    : TMyMetaItem(collection), parameters_(std::make_unique<TMyParameters>(this)) {}

TMyStoredObject::~TMyStoredObject() = default;

const TClassInfo& TMyStoredObject::StaticClassInfo() {
  // Built on the first call, which in turn builds the parent's entry, so the chain does not depend
  // on the order in which source files are initialised.
  static const TClassInfo info{"TMyStoredObject", &TMyMetaItem::StaticClassInfo(), {}};
  return info;
}

// For changes that ALTER PROCEDURE or ALTER FUNCTION cannot make, such as body, parameters or
// determinism: GetApplySQL answers this entry with a new CREATE.
void TMyStoredObject::LogRedefined() {
  LogChange(mkRedefined);
}

// For the characteristics ALTER can change in place: data access, SQL security and comment. If a
// redefinition is logged too, the new CREATE text already carries them and no ALTER is written.
void TMyStoredObject::LogChanged() {
  LogChange(mkChanged);
}

void TMyStoredObject::SetBody(const std::string& value) {
  if (value == body_) return;
  body_ = value;
  LogRedefined();
}

void TMyStoredObject::SetDeterministic(bool value) {
  if (value == deterministic_) return;
  deterministic_ = value;
  LogRedefined();
}

void TMyStoredObject::SetLanguage(TMyProcLanguage value) {
  if (value == language_) return;
  language_ = value;
  LogRedefined();
}

void TMyStoredObject::SetParameters(const TMyParameters& value) {
  // Guards against assigning the list to itself. Unlike the other setters, this one does not
  // compare contents, so an equal list from elsewhere still logs a redefinition.
  if (&value == parameters_.get()) return;
  parameters_->Assign(value);
  LogRedefined();
}

void TMyStoredObject::SetParametersAsStr(const std::string& value) {
  if (value == parameters_as_str_) return;
  parameters_as_str_ = value;
  LogRedefined();
}

void TMyStoredObject::SetSQLSecurity(TMyProcSQLSecurity value) {
  if (value == sql_security_) return;
  sql_security_ = value;
  LogChanged();
}

void TMyStoredObject::SetSQLDataAccess(TMyProcSQLDataAccess value) {
  if (value == sql_data_access_) return;
  sql_data_access_ = value;
  LogChanged();
}

void TMyStoredObject::SetSessionSettings(const std::string& sql_mode,
                                         const std::string& character_set_client,
                                         const std::string& collation_connection,
                                         const std::string& database_collation) {
  SetSqlMode(sql_mode);
  // An empty sql_mode is a valid mode, so a separate flag tells "read and empty" from "never
  // read". CommentLiteral and SessionSettingsSQL both depend on it.
  sql_mode_known_ = true;
  character_set_client_ = character_set_client;
  collation_connection_ = collation_connection;
  database_collation_ = database_collation;
}

bool TMyStoredObject::IsGetDefinitionAccessDenied() const {
  // A routine body holds at least one statement, so an empty one after a refresh means that the
  // server kept it back. Before the first refresh the answer is false, as nothing is known yet.
  return IsRefreshed() && body_.empty();
}

void TMyStoredObject::Assign(const TPersistent& source) {
  // The fields are copied directly and not through the setters, so this block does not call
  // LogRedefined or LogChanged for them. A source of another type skips the block and still
  // reaches the base class.
  if (const auto* other = dynamic_cast<const TMyStoredObject*>(&source); other && other != this) {
    language_ = other->language_;
    deterministic_ = other->deterministic_;
    sql_security_ = other->sql_security_;
    sql_data_access_ = other->sql_data_access_;
    parameters_->Assign(*other->parameters_);
    body_ = other->body_;
    parameters_as_str_ = other->parameters_as_str_;
    character_set_client_ = other->character_set_client_;
    collation_connection_ = other->collation_connection_;
    database_collation_ = other->database_collation_;
    sql_mode_known_ = other->sql_mode_known_;
  }
  TMyMetaItem::Assign(source);
}

bool TMyStoredObject::GetModified() const {
  // The parameter items keep their own change state, so an edit to a single parameter counts
  // although this object's log has no entry for it.
  return TMyMetaItem::GetModified() || parameters_->GetModified();
}

void TMyStoredObject::ClearChanges(bool keep) {
  TMyMetaItem::ClearChanges(keep);
  // The parameters' state is dropped only together with the log; clearing one alone would leave
  // GetModified answering true or GetApplySQL without a reason to redefine.
  if (!keep) parameters_->ClearChanges(false);
}

void TMyStoredObject::Apply() {
  try {
    TMyMetaItem::Apply();
  } catch (...) {
    // A script that stops halfway never reaches the restoring statements at its end, and the
    // connection would go on under the routine's sql_mode and character set. They are built again
    // and run here, then the first error is rethrown.
    std::string set_sql, restore_sql;
    SessionSettingsSQL(set_sql, restore_sql);
    if (TMyDatabase* database = GetMyDatabase(); database && !restore_sql.empty()) {
      try {
        database->ExecSQL(restore_sql);
      } catch (const Exception&) {
        // The script's own error is the one to report.
      }
    }
    throw;
  }
}

std::string TMyStoredObject::GetDropSQL(const std::string& name) {
  return std::string("DROP ") + RoutineKeyword() + " " +
         QuoteMySqlName(name.empty() ? GetName() : name) + ";";
}

std::string TMyStoredObject::GetDropIfExistsSQL(const std::string& name) {
  return std::string("DROP ") + RoutineKeyword() + " IF EXISTS " +
         QuoteMySqlName(name.empty() ? GetName() : name) + ";";
}

std::string TMyStoredObject::GetModifySQL() {
  // Forces the complete script even when nothing was edited. The text has to be built before the
  // changes are cleared, because GetApplySQL chooses its statements from the log; a logged drop or
  // creation still takes precedence there.
  LogRedefined();
  const std::string result = GetApplySQL();
  ClearChanges(false);
  return result;
}

std::string TMyStoredObject::CommentLiteral() const {
  bool no_backslash_escapes = false;
  // How a backslash in the comment must be written depends on the sql_mode the statement runs
  // under. With a known mode its NO_BACKSLASH_ESCAPES flag decides; otherwise a connected database
  // quotes for its current session, and with neither the literal is made with backslashes taken as
  // escapes.
  if (sql_mode_known_) {
    // The statement runs under the routine's own sql_mode (the change script sets it).
    no_backslash_escapes = HasSqlModeFlag(SqlMode(), "NO_BACKSLASH_ESCAPES");
  } else if (TMyDatabase* database = GetMyDatabase(); database && database->GetConnected()) {
    return database->SqlLiteral(GetDescription());
  }
  return Utf16ToUtf8(QuoteSQLString(Utf8ToUtf16(GetDescription()), true, no_backslash_escapes));
}

std::string TMyStoredObject::CharacteristicsText() const {
  // The return clause comes first because MySQL's grammar wants RETURNS before the
  // characteristics. It brings its own line break, so the next line can follow directly whether
  // the clause is there or empty.
  std::string text = ReturnsClause();
  text += deterministic_ ? "    DETERMINISTIC" : "    NOT DETERMINISTIC";
  if (sql_data_access_ != mypsdaUnknown)
    text += "\r\n    " + GetMySQLDataAccessName(sql_data_access_);
  text += sql_security_ == mypssInvoker ? "\r\n    SQL SECURITY INVOKER"
                                        : "\r\n    SQL SECURITY DEFINER";
  text += "\r\n    COMMENT " + CommentLiteral();
  return text;
}

std::string TMyStoredObject::GetCreateSQL() {
  // The parameter text is used as written whenever it is not empty; the parsed items are turned
  // into text only without it.
  const std::string params =
      parameters_as_str_.empty() ? parameters_->GetParamListText() : parameters_as_str_;
  std::string sql = "CREATE ";
  if (!Definer().empty()) sql += "DEFINER=" + MyDefinerToSql(Definer()) + " ";
  sql += std::string(RoutineKeyword()) + " " + QuoteMySqlName(GetName()) + "(" + params + ")\r\n" +
         CharacteristicsText() + "\r\n" + body_;
  // Trimming first keeps a body that already ends in a semicolon from getting two: "END ;"
  // followed by a line break becomes "END" and then "END;".
  return TrimMyStatementEnd(sql) + ";";
}

// Builds the CREATE text under the routine's own name and then exchanges that name, leaving the
// body as it is. The new name is inserted as given, so the caller must pass it already quoted.
std::string TMyStoredObject::CreateTextNamed(const std::string& quoted) {
  std::string result;
  if (RoutineKind() == mokFunction)
    RenameMyFunctionInText(GetCreateSQL(), GetName(), quoted, result);
  else
    RenameMyProcedureInText(GetCreateSQL(), GetName(), quoted, result);
  return result;
}

void TMyStoredObject::SessionSettingsSQL(std::string& set_sql, std::string& restore_sql) const {
  TMySessionSettings settings;
  settings.SqlModeKnown = sql_mode_known_;
  settings.SqlMode = SqlMode();
  settings.CharacterSetClient = character_set_client_;
  settings.CollationConnection = collation_connection_;
  // Tells MySessionSettingsSQL whether these texts go beyond ASCII, the case in which the
  // session's character set affects how the server reads them.
  const bool ascii = MyIsAsciiText(body_) && MyIsAsciiText(parameters_as_str_) &&
                     MyIsAsciiText(GetName()) && MyIsAsciiText(GetDescription()) &&
                     MyIsAsciiText(Definer());
  MySessionSettingsSQL(settings, GetMyDatabase(), ascii, "routine", set_sql, restore_sql);
}

std::string TMyStoredObject::GetApplySQL() {
  // Removes the undo entries left by an earlier call, so that repeated calls do not pile them up.
  // The loop runs backwards because a deletion moves the later entries down.
  TModifyList& log = ModifyList();
  for (int i = log.Count() - 1; i >= 0; --i)
    if (log.Items(i)->Kind() == mkUndo) log.Delete(i);

  const TMyDatabase* database = GetMyDatabase();
  const bool alter_name = database && database->ServerVersion <= kMyRoutineAlterNameUntil;
  const std::string keyword = RoutineKeyword();
  const std::string old_name = GetOldName();
  const std::string name = GetName();
  std::string result;
  // The order of the tests is a ranking: a drop makes every other change pointless, a creation
  // already contains all edits, and a redefinition covers renames and changed characteristics. The
  // drop uses the old name, the only one the server knows.
  if (log.HasKind(mkDropped)) return GetDropSQL(old_name);
  if (log.HasKind(mkCreated)) {
    result = GetCreateSQL();
  } else if (parameters_->GetModified() || log.HasKind(mkRedefined)) {
    const std::string number = std::to_string(ScratchNumber());
    // Old servers can rename a routine. For p and the number 117 the script renames p to
    // p_bak_117, creates the new text and drops p_bak_117; the logged undo statement renames the
    // backup to p again.
    if (alter_name) {
      const std::string backup = old_name + "_bak_" + number;
      result = "ALTER " + keyword + " " + QuoteMySqlName(old_name) + " NAME " +
               QuoteMySqlName(backup) + ";\r\n" + GetCreateSQL() + "\r\n" + GetDropSQL(backup);
      log.AddChange(mkUndo, "ALTER " + keyword + " " + QuoteMySqlName(backup) + " NAME " +
                                QuoteMySqlName(old_name) + ";");
    } else {
      // The new text is compiled under a scratch name first, so that a text the server refuses
      // leaves the routine in place.
      const std::string scratch = name + "_compile" + number;
      // For a routine p and the number 117 the script creates p_compile117, drops it, drops p and
      // creates p. The old routine is dropped by its old name, so a pending rename is carried out
      // as well.
      result = CreateTextNamed(QuoteMySqlName(scratch)) + "\r\n" + GetDropSQL(scratch) + "\r\n" +
               GetDropSQL(old_name) + "\r\n" + CreateTextNamed(QuoteMySqlName(name));
    }
  } else if (log.HasKind(mkRenamed) || log.HasKind(mkChanged)) {
    // The rename must come before the ALTER below, which addresses the routine by its new name.
    // Without the server's own rename, the routine is created under the new name before the old
    // one is dropped, so a refused CREATE comes while the old one still exists.
    if (old_name != name) {
      if (alter_name)
        result = "ALTER " + keyword + " " + QuoteMySqlName(old_name) + "\r\n    NAME" +
                 QuoteMySqlName(name) + ";";
      else
        result = CreateTextNamed(QuoteMySqlName(name)) + "\r\n" + GetDropSQL(old_name);
    }
    if (log.HasKind(mkChanged)) {
      if (!result.empty()) result += "\r\n";
      result += "ALTER " + keyword + " " + QuoteMySqlName(name);
      if (sql_data_access_ != mypsdaUnknown)
        result += "\r\n    " + GetMySQLDataAccessName(sql_data_access_);
      // As in the CREATE text: the server's default is DEFINER.
      result += sql_security_ == mypssInvoker ? "\r\n    SQL SECURITY INVOKER"
                                              : "\r\n    SQL SECURITY DEFINER";
      result += "\r\n    COMMENT " + CommentLiteral() + ";";
    }
  }
  // Nothing to change gives an empty script, not a pair of session statements around nothing.
  if (result.empty()) return result;
  std::string set_sql, restore_sql;
  SessionSettingsSQL(set_sql, restore_sql);
  if (set_sql.empty()) return result;
  // The settings must come before the first CREATE, because MySQL stores the session's sql_mode
  // and character sets with a routine when it is created. The restoring part ends the script, and
  // Apply runs it separately after a failure.
  return set_sql + "\r\n" + result + "\r\n" + restore_sql;
}

void TMyStoredObject::DoLoadDefinition() {
  TMyDatabase* database = GetMyDatabase();
  if (!database || !database->GetConnected() || database->ServerVersion < kMyRoutinesFrom) return;
  // The name is qualified with the schema, so the answer does not depend on the connection's
  // current database.
  const std::string sql = std::string("SHOW CREATE ") + RoutineKeyword() + " " +
                          QuoteMySqlName(database->GetName()) + "." + QuoteMySqlName(GetName());
  bool found = false;
  try {
    ExecForEachRow(database, sql, 0, [&](TDataSet& dataset, std::int32_t) {
      if (found) return;
      found = true;
      // The third column of SHOW CREATE PROCEDURE and SHOW CREATE FUNCTION holds the statement. It
      // is NULL when the account may not see the definition, which is stored here as an empty text
      // and does not count as a missing routine.
      SetCreateDefinition(FieldText(dataset, 2));
    });
  } catch (const EDatabaseError& e) {
    if (e.ErrorCode() != kErSpDoesNotExist) throw;
  }
  if (!found) throw EMySQLMetaRefreshFail(GetName(), database->GetName());
}

// Fills the object from a row of either statement. Body and return type are provisional, as
// ReadDefinitionParts replaces them when the CREATE text can be split; the parameter column is
// left to the caller, which passes it on later.
void TMyStoredObject::ReadRow(TDataSet& dataset) {
  SetLanguage(myplSQL);
  SetSQLDataAccess(GetMySQLDataAccess(FieldText(dataset, kColDataAccess)));
  SetDeterministic(FieldText(dataset, kColDeterministic) == "YES");
  SetSQLSecurity(FieldText(dataset, kColSecurity) == "INVOKER" ? mypssInvoker : mypssDefiner);
  SetReturnsFromServer(FieldText(dataset, kColReturns));
  SetBody(FieldText(dataset, kColBody));
  SetDescription(FieldText(dataset, kColComment));
  SetDefiner(FieldText(dataset, kColDefiner));
  SetSessionSettings(FieldText(dataset, kColSqlMode), FieldText(dataset, kColCharsetClient),
                     FieldText(dataset, kColCollationConnection),
                     FieldText(dataset, kColDatabaseCollation));
}

void TMyStoredObject::ReadDefinitionParts(const std::string& row_parameters, bool catalogue) {
  std::string params;
  TMyRoutineTextParts parts;
  // If the text is missing or laid out differently, the body and return type from the row stay.
  // The parameters then come from the CREATE text in catalogue mode, where the row has none, or
  // else from the table's column.
  if (!CreateDefinition().empty() && SplitMyRoutineCreateText(CreateDefinition(), parts)) {
    // The server's text is in the connection's character set, whatever the creating session's
    // was; the routine table's columns are bytes of the latter.
    params = parts.Params;
    if (RoutineKind() == mokFunction) SetReturnsFromServer(parts.Returns);
    SetBody(parts.Body);
  } else {
    params = catalogue ? ExtractMyRoutineParams(CreateDefinition()) : row_parameters;
  }
  SetParametersAsStr(params);
  // The items are parsed from the same text that was just stored, so both forms of the parameter
  // list agree after a read.
  ParseMyRoutineParams(params, *parameters_, GetMyDatabase());
  parameters_->Refresh();
}

void TMyStoredObject::DoRefresh() {
  TMyDatabase* database = GetMyDatabase();
  if (!database || !database->GetConnected() || database->ServerVersion < kMyRoutinesFrom) return;
  const std::string keyword = RoutineKeyword();
  const std::string name = GetName();
  const std::string schema = database->GetName();
  bool found = false;
  std::string row_parameters;
  auto read = [&](TDataSet& dataset, std::int32_t) {
    // The server may compare names without regard to case, so a row for "Calc" can answer a query
    // for "calc"; only an exact name counts here. After the first match further rows are passed
    // over.
    if (found || FieldText(dataset, kColName) != name ||
        !SameCatalogName(*database, FieldText(dataset, kColDb), schema))
      return;
    found = true;
    row_parameters = FieldText(dataset, kColParamList);
    ReadRow(dataset);
  };
  if (!database->RoutineCatalogueFallback) {
    try {
      ExecForEachRow(
          database,
          RoutineTableStatement(*database, keyword, " and p.`name`=" + database->SqlLiteral(name)),
          0, read);
    } catch (const EDatabaseError& e) {
      if (!RoutineTableUnreadable(e.ErrorCode())) throw;
      // The flag belongs to the database, so all later reads of its routines skip the table that
      // failed. The statement below then asks the catalogue within the same refresh.
      database->RoutineCatalogueFallback = true;
    }
  }
  const bool catalogue = database->RoutineCatalogueFallback;
  if (catalogue && database->ServerVersion >= kMyRoutineCatalogueFrom)
    ExecForEachRow(
        database,
        CatalogueStatement(*database, keyword, " and routine_name=" + database->SqlLiteral(name)),
        0, read);
  // Also reached when the table is unreadable and the server is older than
  // kMyRoutineCatalogueFrom, since no second source is asked then.
  if (!found) throw EMySQLMetaRefreshFail(name, schema);
  TMyMetaItem::DoRefresh();  // the log: what the server holds now
  LoadDefinitionOfListed(*this);
  ReadDefinitionParts(row_parameters, catalogue);
}

void TMyStoredObject::GetDependencies(TStringList* dependent_objects, TStringList* used_objects,
                                      bool refresh) {
  TMyDatabase* database = GetMyDatabase();
  if (!database) return;
  if (refresh) Refresh();
  // The scan looks names up in the database's lists: read the ones never read.
  database->MyTables().RefreshIfNeeded();
  database->Views().RefreshIfNeeded();
  database->Procedures().RefreshIfNeeded();
  database->Functions().RefreshIfNeeded();
  // dependencies_known_ is renewed only when the caller asks for the used objects; a call for
  // dependents alone leaves its earlier value.
  if (used_objects)
    dependencies_known_ = ScanMyDependencies(used_objects, *this, *database, mokAll);
  if (!dependent_objects) return;

  const std::string database_name = database->GetName();
  const std::string lower_name = AnsiLowerCase(GetName());
  const std::uint8_t kind = RoutineKind();
  // Emptied for each search, so the list names only the items this call could not read. Callers
  // need it to tell "no dependents" from "not all texts could be checked".
  unread_dependents_.clear();
  // Adds item as a dependent when its text refers to this routine, and names it as unread when
  // its text cannot be read.
  auto search = [&](TMyMetaItem& item, std::uint8_t item_kind, const std::string& table) {
    bool readable = true;
    if (RefersTo(item, *database, kind, lower_name, readable))
      AddDependent(*dependent_objects, item_kind, item.GetName(), database_name, table);
    else if (!readable)
      unread_dependents_.push_back({item_kind, item.GetName(), database_name, table});
  };
  // Other routines.
  for (TMyMetaItemsCollection* routines : {&database->Procedures(), &database->Functions()}) {
    for (int i = 0; i < routines->Count(); ++i) {
      auto* routine = dynamic_cast<TMyStoredObject*>(routines->GetItem(i));
      // The routine itself is left out, so a recursive procedure is not listed as its own
      // dependent.
      if (!routine || routine == this) continue;
      if (refresh || !routine->IsRefreshed()) routine->Refresh();
      search(*routine, routine->RoutineKind(), {});
    }
  }
  // Views.
  TMyMetaItemsCollection& views = database->Views();
  for (int i = 0; i < views.Count(); ++i)
    if (TMyMetaItem* view = views.GetItem(i)) search(*view, mokView, {});
  // Triggers of the database's tables.
  TMyTables& tables = database->MyTables();
  for (int i = 0; i < tables.Count(); ++i) {
    TMyTable* table = tables.GetItem(i);
    TMyTriggers& triggers = table->Triggers();
    // Triggers are reached through their tables, and a table whose trigger list is not valid is
    // read first. The table's name is recorded with each trigger found.
    if (refresh || !triggers.IsRefreshValid()) triggers.Refresh();
    for (int j = 0; j < triggers.Count(); ++j)
      if (TMyTrigger* trigger = triggers.GetItem(j)) search(*trigger, mokTrigger, table->GetName());
  }
}

// ---- TMyProcedure, TMyFunction ----------------------------------------------------------------

const TClassInfo& TMyProcedure::StaticClassInfo() {
  static const TClassInfo info{"TMyProcedure", &TMyStoredObject::StaticClassInfo(), {}};
  return info;
}

std::uint8_t TMyProcedure::RoutineKind() const {
  return mokProcedure;
}

const TClassInfo& TMyFunction::StaticClassInfo() {
  static const TClassInfo info{"TMyFunction", &TMyStoredObject::StaticClassInfo(), {}};
  return info;
}

std::uint8_t TMyFunction::RoutineKind() const {
  return mokFunction;
}

void TMyFunction::SetReturns(const std::string& value) {
  // A new return type needs a new CREATE, as ALTER FUNCTION cannot change it.
  if (value == returns_) return;
  returns_ = value;
  LogChange(mkRedefined);
}

void TMyFunction::Assign(const TPersistent& source) {
  if (const auto* other = dynamic_cast<const TMyFunction*>(&source); other && other != this)
    returns_ = other->returns_;
  TMyStoredObject::Assign(source);
}

std::string TMyFunction::ReturnsClause() const {
  // For "int(11)" the result is an indented "RETURNS int(11)" with a line break; an empty type
  // leaves the clause out.
  if (returns_.empty()) return {};
  return "    RETURNS " + returns_ + "\r\n";
}

// ---- TMyStoredObjects -------------------------------------------------------------------------

void TMyStoredObjects::ReadRoutines(bool names_only) {
  TMyDatabase* database = GetMyDatabase();
  if (!database || !database->GetConnected() || database->ServerVersion < kMyRoutinesFrom) return;
  const std::string keyword = RoutineKeyword();
  const std::string schema = database->GetName();
  // The parameter text of every routine a row filled; the definitions are read once the list
  // statement has ended.
  std::map<const TMetaNamedItem*, std::string> filled;
  auto run = [&](const std::string& sql) {
    // A failed attempt on the routine table may already have filled rows, so the second run starts
    // with an empty map. Otherwise routines of the first run would be taken for ones the catalogue
    // reported.
    filled.clear();
    RefreshMyCollection(
        database, *this, sql, names_only, kColName,
        [&](TMyDatabase& db, TDataSet& dataset) {
          return SameCatalogName(db, FieldText(dataset, kColDb), schema) &&
                 SameText(FieldText(dataset, kColType), keyword);
        },
        [&](TMetaNamedItem& item, TDataSet& dataset) {
          auto* routine = dynamic_cast<TMyStoredObject*>(&item);
          // Items of the wrong kind are skipped and get no entry in the map, so the final loop
          // leaves them alone too.
          if (!routine || keyword != routine->RoutineKeyword()) return;
          routine->SetName(FieldText(dataset, kColName));
          routine->ReadRow(dataset);
          filled[routine] = FieldText(dataset, kColParamList);
        });
  };
  bool catalogue = database->RoutineCatalogueFallback;
  if (!catalogue) {
    try {
      run(RoutineTableStatement(*database, keyword, {}));
    } catch (const EDatabaseError& e) {
      if (!RoutineTableUnreadable(e.ErrorCode())) throw;
      database->RoutineCatalogueFallback = true;
      catalogue = true;
    }
  }
  if (catalogue) {
    // Such a server has no second source, so the method ends here without reading definitions.
    if (database->ServerVersion < kMyRoutineCatalogueFrom) return;
    run(CatalogueStatement(*database, keyword, {}));
  }
  for (int i = 0; i < Count(); ++i) {
    auto* routine = dynamic_cast<TMyStoredObject*>(GetItem(i));
    const auto found = filled.find(routine);
    // Only routines filled by the last run get their definition read; with names_only, an item
    // that was not filled costs no SHOW CREATE here. Each of the others needs a statement of its
    // own.
    if (!routine || found == filled.end()) continue;
    LoadDefinitionOfListed(*routine);
    routine->ReadDefinitionParts(found->second, catalogue);
  }
}

}  // namespace dv
