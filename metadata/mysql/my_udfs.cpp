/*
 * Turns rows of mysql.func into function items, and edits of those items into DROP and CREATE
 * statements. ReadFunctions fills the list and DoRefresh a single item; a row that is read leaves
 * its CREATE text in RefreshedDDL, which GetApplySQL later logs as the undo statement. The setters
 * log their edits, and GetApplySQL picks the script from the kinds of change it finds in the log.
 * Building that script also rewrites the undo entries, so the order in which scripts are requested
 * matters.
 */
#include "metadata/mysql/my_udfs.h"

#include <limits>

#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_meta_item.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

constexpr const char* kFuncTable = "`mysql`.`func`";
// The registration columns, by position in the statements below.
constexpr const char* kFuncColumns = "name, ret, dl, type";
// Index of "name" in kFuncColumns. The two must change together: RefreshMyCollection takes the
// name column by position, while ReadRow finds its columns by name.
constexpr int kMyUdfsColName = 0;

// A column the result lacks reads as empty text, so a missing "type" means a plain function and
// not an aggregate.
std::string FieldText(TDataSet& dataset, const char* name) {
  const TDataSetField* field = dataset.FindField(std::string_view(name));
  return field ? field->AsString() : std::string();
}

// The "ret" column's number; a text that is no number (or none that fits) reads as a string
// result.
std::int32_t ResultTypeFromText(const std::string& text) {
  std::int64_t value = 0;
  // The range is checked, not the meaning: "2" gives 2 (INTEGER), and "3" is kept as 3, for which
  // GetMyUDFResTypeText returns an empty text.
  if (!TryStrToInt64(Trim(text), value) || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return myrtString;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::string GetMyUDFResTypeText(std::int32_t type) {
  switch (type) {
    case myrtString:
      return "STRING";
    case myrtReal:
      return "REAL";
    case myrtInteger:
      return "INTEGER";
    case myrtDecimal:
      return "DECIMAL";
    default:
      return {};
  }
}

// False also for an account that may not look into the database mysql: such an account has
// no function list to read.
bool MyFuncTableExists(TMyDatabase& database) {
  try {
    // The pattern holds no wildcard, so one row means that the table exists.
    return ExecForEachRow(&database, "SHOW TABLES FROM `mysql` LIKE 'func'") == 1;
  } catch (const EDatabaseError& e) {
    // Only a refusal of access counts as "no table"; a lost connection or another error must reach
    // the caller, or it would pass for a server without functions.
    if (IsMyAccessDeniedCode(e.ErrorCode())) return false;
    throw;
  }
}

// ---- TMyUDF -----------------------------------------------------------------------------------

const TClassInfo& TMyUDF::StaticClassInfo() {
  static const TClassInfo info{"TMyUDF", &TMetaUDF::StaticClassInfo(), {}};
  return info;
}

TMyDatabase* TMyUDF::GetMyDatabase() const {
  return dynamic_cast<TMyDatabase*>(GetDatabase());
}

// Logs the whole CREATE text and not the single difference, so setters call it after the new value
// is stored.
void TMyUDF::LogRedefined() {
  if (IsLoading()) return;
  ModifyList().AddChange(mkRedefined, GetCreateSQL());
}

void TMyUDF::SetName(const std::string& value) {
  if (value == Name()) return;
  TMetaUDF::SetName(value);
  LogRedefined();
}

void TMyUDF::SetLibName(const std::string& value) {
  if (value == LibName()) return;
  TMetaUDF::SetLibName(value);
  LogRedefined();
}

void TMyUDF::SetAggregate(bool value) {
  if (value == aggregate_) return;
  aggregate_ = value;
  LogRedefined();
}

void TMyUDF::SetReturns(std::int32_t value) {
  if (value == returns_) return;
  returns_ = value;
  LogRedefined();
}

void TMyUDF::Assign(const TPersistent& source) {
  // The fields are copied directly, past the setters and their logging, and before the inherited
  // step, so a CREATE text built during that step already has the new kind and result type.
  if (const auto* other = dynamic_cast<const TMyUDF*>(&source); other && other != this) {
    aggregate_ = other->aggregate_;
    returns_ = other->returns_;
    RefreshedDDL = other->RefreshedDDL;
  }
  TMetaUDF::Assign(source);
}

std::string TMyUDF::GetCreateSQL() {
  // The library is a string literal: in double quotes it would be a name under ANSI_QUOTES.
  const TMyDatabase* database = GetMyDatabase();
  const std::string library =
      database ? database->SqlLiteral(LibName())
               : Utf16ToUtf8(QuoteSQLString(Utf8ToUtf16(LibName()), true, false));
  return std::string(aggregate_ ? "CREATE AGGREGATE FUNCTION " : "CREATE FUNCTION ") +
         QuoteMySqlName(GetName()) + " RETURNS " + GetMyUDFResTypeText(returns_) + " SONAME " +
         library + ";";
}

std::string TMyUDF::GetDropSQL(const std::string& name) {
  return "DROP FUNCTION " + QuoteMySqlName(name.empty() ? GetName() : name) + ";";
}

std::string TMyUDF::GetApplySQL() {
  TModifyList& log = ModifyList();
  // Older undo entries go first, so that at most the one added below remains. The loop runs
  // backwards because a deletion shifts the later indexes.
  for (int i = log.Count() - 1; i >= 0; --i)
    if (log.Items(i)->Kind() == mkUndo) log.Delete(i);
  // The order of the tests decides: a drop outweighs everything else, and a function that was
  // created and then edited needs just one CREATE with its current values.
  if (log.HasKind(mkDropped)) return GetDropSQL(GetOldName());
  if (log.HasKind(mkCreated)) return GetCreateSQL();
  if (!log.HasKind(mkRedefined) && !log.HasKind(mkChanged) && !log.HasKind(mkRenamed)) return {};
  // For a function f changed from REAL to INTEGER, this drops `f` under its old name and creates
  // it with RETURNS INTEGER, while the undo entry keeps the text with RETURNS REAL.
  const std::string sql = GetDropSQL(GetOldName()) + "\r\n" + GetCreateSQL();
  log.AddChange(mkUndo, RefreshedDDL);
  return sql;
}

std::string TMyUDF::GetAlterSQL() {
  return UndoStatements(ModifyList());
}

std::string TMyUDF::GetModifySQL() {
  // The extra entry makes GetApplySQL produce a script even when nothing was edited.
  LogChange(mkRedefined);
  // Must be read before GetApplySQL, which deletes the earlier undo entries and logs a new one.
  const std::string undo = GetAlterSQL();
  const std::string apply = GetApplySQL();
  ClearChanges(false);
  return apply + undo;
}

void TMyUDF::ReadRow(TDataSet& dataset) {
  SetLibName(FieldText(dataset, "dl"));
  SetAggregate(FieldText(dataset, "type") == "aggregate");
  SetReturns(ResultTypeFromText(FieldText(dataset, "ret")));
  // Taken last, since the text is built from the three values set above.
  RefreshedDDL = GetCreateSQL();
}

void TMyUDF::DoRefresh() {
  TMyDatabase* database = GetMyDatabase();
  if (!database || !database->Connection().Connected()) return;
  if (MyFuncTableExists(*database)) {
    const std::string sql = std::string("SELECT ") + kFuncColumns + " FROM " + kFuncTable +
                            " WHERE name = " + database->SqlLiteral(GetName());
    // The row is collected here first, so that the item is touched only after the row count is
    // known.
    std::string library, type, ret;
    const std::int32_t rows =
        ExecForEachRow(database, sql, 0, [&](TDataSet& dataset, std::int32_t) {
          library = FieldText(dataset, "dl");
          type = FieldText(dataset, "type");
          ret = FieldText(dataset, "ret");
        });
    // Names are unique in the table; any other count changes nothing.
    if (rows == 1) {
      SetLibName(library);
      aggregate_ = type == "aggregate";
      returns_ = ResultTypeFromText(ret);
      RefreshedDDL = GetCreateSQL();
    }
  }
  TMetaUDF::DoRefresh();
}

void TMyUDF::Apply() {
  // Building the script also logs the undo text that CancelChanges may run later.
  if (TMyDatabase* database = GetMyDatabase()) database->ExecScript(GetApplySQL());
  TMetaUDF::Apply();
}

void TMyUDF::CancelChanges() {
  if ((StateFlags() & kUndoOnCancel) != 0) {
    if (TMyDatabase* database = GetMyDatabase()) {
      try {
        const std::string undo = GetAlterSQL();
        if (!undo.empty()) database->ExecScript(undo);
      } catch (const Exception&) {
        // Undoing on the server is best effort; the local cancel below always runs.
      }
    }
  }
  TMetaUDF::CancelChanges();
}

// ---- TMyUDFs ----------------------------------------------------------------------------------

void TMyUDFs::DoRefreshList() {
  TMetaUDFs::DoRefreshList();
  ReadFunctions(false);
}

void TMyUDFs::DoRefreshListFull() {
  TMetaUDFs::DoRefreshListFull();
  ReadFunctions(true);
}

void TMyUDFs::ReadFunctions(bool names_only) {
  auto* database = dynamic_cast<TMyDatabase*>(GetDatabase());
  if (!database || !database->GetConnected()) return;
  if (!MyFuncTableExists(*database)) {
    // No registration table: the list stays as it is.
    if (OnListCount) OnListCount(this, 0);
    return;
  }
  // An empty server-side filter is not needed here: the statement has no WHERE, so each registered
  // function is offered to the collection, and ReadRow fills the items that are TMyUDF.
  RefreshMyCollection(database, *this,
                      std::string("SELECT ") + kFuncColumns + " FROM " + kFuncTable, names_only,
                      kMyUdfsColName, {}, [](TMetaNamedItem& item, TDataSet& dataset) {
                        if (auto* function = dynamic_cast<TMyUDF*>(&item))
                          function->ReadRow(dataset);
                      });
}

}  // namespace dv
