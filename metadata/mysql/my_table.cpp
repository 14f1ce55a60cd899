#include "metadata/mysql/my_table.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <set>
#include <vector>

#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/sql_quoted_text.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "platform/dataset.h"
#include "platform/format.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {

namespace {

// Server versions at which the statements and clauses change.
constexpr std::int32_t kTableStatusFrom = 32300;  // SHOW TABLE STATUS, COMMENT
constexpr std::int32_t kCreateTableFrom = 32320;  // SHOW CREATE TABLE
constexpr std::int32_t kForeignKeysFrom = 32344;  // FOREIGN KEY clauses
constexpr std::int32_t kEngineWordFrom = 40102;   // ENGINE instead of TYPE (not 5.0.0)
constexpr std::int32_t kEngineWordGap = 50000;    // the one release that kept TYPE
constexpr std::int32_t kViewsFrom = 50001;        // views in the table lists
constexpr std::int32_t kFullTablesFrom = 50002;   // SHOW FULL TABLES (Table_type)
constexpr std::int32_t kShowWhereFrom = 50003;    // SHOW ... WHERE
constexpr std::int32_t kTriggersFrom = 50010;     // triggers after a new table
constexpr std::int32_t kSequencesFrom = 100300;   // MariaDB sequences

constexpr const char* kCrLf = "\r\n";
constexpr std::string_view kInnoDbFree = "InnoDB free: ";

// ---- values of a status row ------------------------------------------------------------------

std::string TextOf(const TDataSet& row, const char* column) {
  const TDataSetField* field = row.FindField(column);
  return field ? field->AsString() : std::string();
}

template <class T>
T Clamped(double value) {
  if (!std::isfinite(value)) return 0;
  // Both ends as doubles are exact powers of two (the upper one rounded up for 64 bits), so
  // every double strictly between them converts.
  const double low = static_cast<double>(std::numeric_limits<T>::min());
  const double high = static_cast<double>(std::numeric_limits<T>::max());
  if (value <= low) return std::numeric_limits<T>::min();
  if (value >= high) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

// A number text truncated to an integer of type T: empty or not a number gives 0, a number
// beyond the type's range the nearest end of it.
template <class T>
T FloatTextOr0(const std::string& text) {
  double value = 0;
  if (!TryStrToFloat(text, value)) return 0;
  return Clamped<T>(std::trunc(value));
}

std::int32_t IntegerTextOr0(const std::string& text) {
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value)) return 0;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

TDateTime DateTimeOr0(const std::string& text) {
  TDateTime value;
  if (text.empty() || !TryIsoStringToDateTime(text, value)) return TDateTime();
  return value;
}

// ---- version rules ---------------------------------------------------------------------------

// Whether a clause of that version may be written: a server of that version or newer, or no
// server known (version 0), for which the current form is written.
bool Admits(const TMyDatabase* database, std::int32_t version) {
  const std::int32_t server = database ? database->ServerVersion : 0;
  return server == 0 || server >= version;
}

// ENGINE from 4.1.2 except 5.0.0, TYPE before; ENGINE when no server is known.
bool UsesEngineWord(std::int32_t version) {
  return version == 0 || (version >= kEngineWordFrom && version != kEngineWordGap);
}

std::int32_t VersionOf(const TMyDatabase* database) {
  return database ? database->ServerVersion : 0;
}

// ---- texts -----------------------------------------------------------------------------------

std::string Quoted(const std::string& name, const TMyDatabase* database) {
  return MyQuoteIdentifier(name, database);
}

// The comment as a string literal: the session's own escaping when there is a database.
std::string CommentClause(const std::string& comment, const TMyDatabase* database) {
  if (database) return "COMMENT=" + database->SqlLiteral(comment);
  return "COMMENT=" + MyValueToSql(comment, ftString, true);
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// Every line feed not already preceded by a carriage return becomes CR LF.
std::string WithCrLf(const std::string& text) {
  std::string result;
  result.reserve(text.size() + text.size() / 16 + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) result += '\r';
    result += text[i];
  }
  return result;
}

bool IsQuote(char c) {
  return c == '\'' || c == '"' || c == '`';
}

// The text without its first occurrence of word outside quotes (unchanged when none).
std::string RemoveFirstOutsideQuotes(const std::string& text, std::string_view word) {
  for (std::size_t i = 0; i < text.size();) {
    if (IsQuote(text[i])) {
      i = SkipQuotedText(text, i, true).end;
      continue;
    }
    // (word itself holds no quote, so a match found here lies wholly outside quotes)
    if (text.compare(i, word.size(), word) == 0)
      return text.substr(0, i) + text.substr(i + word.size());
    ++i;
  }
  return text;
}

// Every backquote outside single- or double-quoted strings removed.
std::string RemoveNameQuotes(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = SkipQuotedText(text, i, true).end;
      result.append(text, i, end - i);
      i = end;
      continue;
    }
    if (c != '`') result += c;
    ++i;
  }
  return result;
}

// The table options part of a CREATE TABLE text (what follows the column list), with the
// contents of quoted strings blanked, so that an option word inside a comment is not taken
// for the option.
std::string TableOptionsPart(const std::string& create_text) {
  int depth = 0;
  bool opened = false;
  std::size_t end = std::string::npos;
  for (std::size_t i = 0; i < create_text.size();) {
    const char c = create_text[i];
    if (IsQuote(c)) {
      i = SkipQuotedText(create_text, i, true).end;
      continue;
    }
    if (c == '(') {
      ++depth;
      opened = true;
    } else if (c == ')' && depth > 0 && --depth == 0 && opened) {
      end = i + 1;
      break;
    }
    ++i;
  }
  if (end == std::string::npos) return {};
  std::string tail = create_text.substr(end);
  for (std::size_t i = 0; i < tail.size();) {
    const char c = tail[i];
    if (!IsQuote(c)) {
      ++i;
      continue;
    }
    const TQuotedRun run = SkipQuotedText(tail, i, true);
    if (c != '`') {  // a string's contents blanked, its quotes kept
      const std::size_t close = run.closed ? run.end - 1 : run.end;
      std::fill(tail.begin() + static_cast<std::ptrdiff_t>(i + 1),
                tail.begin() + static_cast<std::ptrdiff_t>(close), ' ');
    }
    i = run.end;
  }
  return tail;
}

// The comment without the free-space note old servers add to an InnoDB table's comment
// ("...; InnoDB free: 1234 kB"). For a change entry the note goes from any table, and a
// comment that is nothing but such a note is dropped from a table of another engine; for an
// unchanged table only an InnoDB table's note goes.
std::string CleanedComment(const std::string& comment, bool innodb, bool change_entry) {
  const std::size_t free_at = comment.find("; InnoDB free: ");
  if (free_at != std::string::npos)
    return change_entry || innodb ? comment.substr(0, free_at) : comment;
  if (change_entry && !innodb && Trim(comment).starts_with(kInnoDbFree)) return {};
  return comment;
}

// ---- the parts' facts ------------------------------------------------------------------------

bool IsPrimaryKeyColumn(const TMyField& field) {
  return (field.Flags() & MyFieldFlagBit(myffPriKey)) != 0;
}

bool IsUniqueColumn(const TMyField& field) {
  return (field.Flags() & MyFieldFlagBit(myffUnique)) != 0;
}

// Whether the index is unique and has exactly one part, on that column.
bool IsUniqueIndexOnlyOn(const TMyIndex& index, const std::string& column) {
  const TMyIndexParts& parts = index.Parts();
  return index.Unique() && parts.Count() == 1 &&
         AnsiSameText(parts.GetItem(0)->FieldName(), column);
}

// ---- catalogue bracket -----------------------------------------------------------------------

// Runs body inside a transaction of its own unless the caller holds one; the own transaction
// ends (commits) whether body succeeds or raises, and body's error wins.
template <class Body>
void InCatalogBracket(TMyDatabase& database, Body&& body) {
  const bool own =
      !database.InTransaction() && database.UseTransactions() && database.SupportsTransactions();
  if (own) database.SetInTransaction(true);
  try {
    body();
  } catch (...) {
    if (own) {
      try {
        database.SetInTransaction(false);
      } catch (const std::exception&) {
      }
    }
    throw;
  }
  if (own) database.SetInTransaction(false);
}

int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// The engine column of a status row for that server.
const char* EngineColumn(std::int32_t version) {
  return UsesEngineWord(version) ? "Engine" : "Type";
}

template <class List, class Visit>
void ForEachObject(const List& list, Visit&& visit) {
  for (int i = 0; i < list.Count(); ++i)
    if (auto* object = dynamic_cast<TMetaObject*>(list.GetItem(i))) visit(*object);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TMyTable

const TEnumInfo& MyTableTypeInfo() {
  static const TEnumInfo info{
      "TMyTableType",
      {"myttMyISAM", "myttISAM", "myttHeap", "myttMerge", "myttInnoDB", "myttBDB", "myttGemini",
       "myttExample", "myttFederated", "myttArchive", "myttCSV", "myttNDBCluster", "myttBlackHole"},
      0};
  return info;
}

TMyTable::TMyTable(TMetaNamedItemCollection* collection)
    : TMetaTable(collection),
      foreign_keys_(nullptr),
      options_(std::make_unique<TMyTableOptions>(this)),
      triggers_(std::make_unique<TMyTriggers>(this)) {
  foreign_keys_ = CreateForeignKeys();
}

TMyTable::~TMyTable() {
  foreign_keys_.reset();
  triggers_.reset();
  options_.reset();
}

const TClassInfo& TMyTable::StaticClassInfo() {
  using T = TMyTable;
  static const TClassInfo info =
      TClassInfoBuilder<T>("TMyTable", &TMetaTable::StaticClassInfo())
          .ObjectAccessor(
              "Fields", [](T& t) -> TObject* { return &t.Fields(); }, "TMyFields")
          .ObjectAccessor(
              "Indices", [](T& t) -> TObject* { return &t.Indices(); }, "TMyIndices")
          .ObjectAccessor(
              "Options", [](T& t) -> TObject* { return &t.Options(); }, "TMyTableOptions")
          .OrdinalAccessor(
              "TableType", TTypeKind::tkEnumeration, "TMyTableType", &MyTableTypeInfo(),
              [](T& t) { return static_cast<std::int64_t>(t.TableType()); },
              [](T& t, std::int64_t v) {
                if (MyTableTypeInfo().InRange(v)) t.SetTableType(static_cast<TMyTableType>(v));
              })
          .Boolean("Temporary", &T::Temporary)
          .ObjectAccessor(
              "ForeignKeys", [](T& t) -> TObject* { return &t.ForeignKeys(); }, "TMyForeignKeys")
          .ObjectAccessor(
              "Triggers", [](T& t) -> TObject* { return &t.Triggers(); }, "TMyTriggers")
          .Build();
  return info;
}

std::unique_ptr<TMetaFields> TMyTable::CreateFields() {
  return std::make_unique<TMyFields>(this);
}

std::unique_ptr<TMetaIndices> TMyTable::CreateIndices() {
  return std::make_unique<TMyIndices>(this);
}

std::unique_ptr<TMyForeignKeys> TMyTable::CreateForeignKeys() {
  return std::make_unique<TMyForeignKeys>(this);
}

TMyDatabase* TMyTable::GetMyDatabase() const {
  return dynamic_cast<TMyDatabase*>(GetDatabase());
}

// ---- setters ---------------------------------------------------------------------------------

void TMyTable::SetFields(const TMyFields& value) {
  if (&value == &Fields()) return;
  Fields().Assign(value);
  LogChange(mkChanged);
}

void TMyTable::SetIndices(const TMyIndices& value) {
  if (&value == &Indices()) return;
  Indices().Assign(value);
  LogChange(mkChanged);
}

void TMyTable::SetForeignKeys(const TMyForeignKeys& value) {
  if (&value == foreign_keys_.get()) return;
  foreign_keys_->Assign(value);
  LogChange(mkChanged);
}

void TMyTable::SetTriggers(const TMyTriggers& value) {
  if (&value == triggers_.get()) return;
  triggers_->Assign(value);
  LogChange(mkChanged);
}

void TMyTable::SetOptions(const TMyTableOptions& value) {
  if (&value == options_.get()) return;
  options_->Assign(value);
  LogChange(mkChanged);
}

void TMyTable::SetTableType(TMyTableType value) {
  if (value == table_type_ && engine_name_.empty()) return;
  table_type_ = value;
  engine_name_.clear();
  LogChange(mkChanged);
}

std::string TMyTable::GetEngineName() const {
  if (engine_name_.empty()) return GetMyTableTypeName(table_type_);
  // A server's name, written as a plain word when it is one and quoted otherwise.
  const bool plain = std::all_of(engine_name_.begin(), engine_name_.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  return plain ? engine_name_ : MyBackquoted(engine_name_);
}

void TMyTable::SetName(const std::string& value) {
  bool fold = false;
  if (const TMyDatabase* database = GetMyDatabase()) fold = database->LowerCaseNames;
  if (const auto* list = dynamic_cast<const TMyTables*>(GetCollection()))
    fold = fold || list->LowerCaseNames;
  TMetaTable::SetName(fold ? AnsiLowerCase(value) : value);
}

void TMyTable::SetDescription(const std::string& value) {
  if (value == description_) return;
  description_ = value;
  LogChange(mkChanged);
}

// ---- reading ---------------------------------------------------------------------------------

void TMyTable::ReadCreateTable() {
  CreateTableText.clear();
  TMyDatabase* database = GetMyDatabase();
  if (!database || database->ServerVersion < kCreateTableFrom) return;
  const std::string sql = "SHOW CREATE TABLE " + Quoted(Name(), database) + ";";
  bool first = true;
  ExecForEachRow(database, sql, 0, [&](TDataSet& row, std::int32_t) {
    if (!first) return;
    first = false;
    if (row.FieldCount() > 1) CreateTableText = row.Fields(1)->AsString();
  });
  ReadUnionFromCreateText();
}

void TMyTable::ReadUnionFromCreateText() {
  Options().SetUnion(ParseMyTableOption(TableOptionsPart(CreateTableText), mytokUnion));
}

void TMyTable::ReadStatusRow(const TDataSet& row) {
  const TMyDatabase* database = GetMyDatabase();
  const std::int32_t version = VersionOf(database);
  const std::string engine = Trim(TextOf(row, EngineColumn(version)));
  const TMyTableType type = GetMyTableType(AsciiUpper(engine));
  SetTableType(type);
  // GetMyTableType reads every name it does not know as MyISAM.
  if (type == myttMyISAM && !engine.empty() && AsciiUpper(engine) != "MYISAM")
    engine_name_ = engine;
  RowCount = IntegerTextOr0(TextOf(row, "Rows"));
  DataLength = FloatTextOr0<std::int32_t>(TextOf(row, "Data_length"));
  IndexLength = FloatTextOr0<std::int32_t>(TextOf(row, "Index_length"));
  DataFree = FloatTextOr0<std::int32_t>(TextOf(row, "Data_free"));
  MaxDataLength = FloatTextOr0<std::int64_t>(TextOf(row, "Max_data_length"));
  Version = TextOf(row, "Version");
  Checksum = TextOf(row, "Checksum");
  AutoIncrementValue = FloatTextOr0<std::int32_t>(TextOf(row, "Auto_increment"));
  SetDescription(TextOf(row, "Comment"));
  CreateTime = DateTimeOr0(TextOf(row, "Create_time"));
  UpdateTime = DateTimeOr0(TextOf(row, "Update_time"));
  CheckTime = DateTimeOr0(TextOf(row, "Check_time"));
  Options().ReadStatusRow(row);
}

bool TMyTable::ReadOwnStatus(TMyDatabase& database) {
  const std::int32_t version = database.ServerVersion;
  // The row is chosen by its exact name: a name is never used as a LIKE pattern, and the
  // server's name comparison may ignore case where the tables do not.
  std::string sql;
  if (version >= kShowWhereFrom)
    sql = "SHOW TABLE STATUS WHERE Name = " + database.SqlLiteral(Name()) + ";";
  else if (version >= kTableStatusFrom)
    sql = "SHOW TABLE STATUS;";
  else
    sql = "SHOW TABLES;";
  const auto* list = dynamic_cast<const TMetaNamedItemCollection*>(GetCollection());
  const bool case_sensitive = !list || list->IsCaseSensitive();
  const std::string own_name = Name();
  bool exact = false;
  bool similar = false;
  ExecForEachRow(&database, sql, 0, [&](TDataSet& row, std::int32_t) {
    if (exact || row.FieldCount() == 0) return;
    const std::string name = row.Fields(0)->AsString();
    if (name == own_name) {
      exact = true;
    } else if (!similar && !case_sensitive && AnsiSameText(name, own_name)) {
      similar = true;
    } else {
      return;
    }
    if (version >= kTableStatusFrom) ReadStatusRow(row);
  });
  if (!exact && !similar) return false;
  if (version < kTableStatusFrom) SetTableType(myttISAM);
  return true;
}

void TMyTable::DoRefresh() {
  TMyDatabase* database = GetMyDatabase();
  if (!database) return;
  InCatalogBracket(*database, [&] {
    ReadCreateTable();
    if (!ReadOwnStatus(*database)) return;
    // The status row's options hold no MERGE list on current servers: the CREATE text's
    // list stands, as it does after a list read.
    if (!CreateTableText.empty()) ReadUnionFromCreateText();
    TMetaTable::DoRefresh();
    // The options now are the server's: none of them is a change any more.
    options_->ClearChanges(false);
    if (!SkipForeignKeys) ForeignKeys().Refresh();
    ReadCheckConstraints();
    Triggers().Refresh();
  });
}

// ---- DDL -------------------------------------------------------------------------------------

void TMyTable::ReadCheckConstraints() {
  CheckConstraints.clear();
  TMyDatabase* database = GetMyDatabase();
  // CHECK constraints are kept from MariaDB 10.2.1 on; the LEVEL column tells table-level ones.
  if (!database || !database->GetConnected() || database->ServerVersion < 100201) return;
  const std::string sql =
      "SELECT CONSTRAINT_NAME, CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS "
      "WHERE CONSTRAINT_SCHEMA = " +
      database->SqlLiteral(database->GetName()) +
      " AND TABLE_NAME = " + database->SqlLiteral(Name()) + " AND LEVEL = 'Table'";
  try {
    ExecForEachRow(database, sql, 0, [this](TDataSet& row, std::int32_t) {
      CheckConstraints.emplace_back(row.Fields(0)->AsString(), row.Fields(1)->AsString());
    });
  } catch (const EDatabaseError&) {
    // A server without the LEVEL column: the constraints stay unknown, as before 10.2.
    CheckConstraints.clear();
  }
}

std::string TMyTable::BuildCreateSQL(const std::string& table_name) {
  const TMyDatabase* database = GetMyDatabase();
  TMyFields& fields = Fields();
  TMyIndices& indices = Indices();
  bool has_primary_index = false;
  for (int i = 0; i < indices.Count(); ++i)
    if (indices.GetItem(i)->IsPrimary()) has_primary_index = true;

  std::vector<std::string> parts;
  for (int i = 0; i < fields.Count(); ++i) {
    TMyField* field = fields.GetItem(i);
    std::string definition = field->GetCreateSQL();
    // The key clauses of a column are left out where an index of the table writes the key.
    if (IsPrimaryKeyColumn(*field) && has_primary_index)
      definition = RemoveFirstOutsideQuotes(definition, " PRIMARY KEY");
    if (IsUniqueColumn(*field)) {
      bool written_by_index = false;
      for (int k = 0; k < indices.Count() && !written_by_index; ++k)
        written_by_index = IsUniqueIndexOnlyOn(*indices.GetItem(k), field->Name());
      if (written_by_index) definition = RemoveFirstOutsideQuotes(definition, " UNIQUE");
    }
    parts.push_back(std::move(definition));
  }
  for (int i = 0; i < indices.Count(); ++i) parts.push_back(indices.GetItem(i)->GetCreateSQL());
  if (Admits(database, kForeignKeysFrom)) {
    TMyForeignKeys& keys = ForeignKeys();
    for (int i = 0; i < keys.Count(); ++i) parts.push_back(keys.GetItem(i)->GetCreateSQL());
  }
  for (const auto& [name, condition] : CheckConstraints)
    parts.push_back("CONSTRAINT " + Quoted(name, database) + " CHECK (" + condition + ")");
  std::string body = kCrLf;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) body += std::string(",") + kCrLf;
    body += "  " + parts[i];
  }

  std::string options = UsesEngineWord(VersionOf(database)) ? "ENGINE=" : "TYPE=";
  options += GetEngineName();
  const std::string option_text = Options().GetDeclaredOptionsText();
  if (!option_text.empty()) options += " " + ReplaceAll(option_text, kCrLf, " ");
  if (!Description().empty()) options += " " + CommentClause(Description(), database);

  return std::string(Temporary ? "CREATE TEMPORARY TABLE " : "CREATE TABLE ") +
         Quoted(table_name, database) + " (" + body + ")" + options + ";";
}

std::string TMyTable::GetCreateSQL() {
  TMyDatabase* database = GetMyDatabase();
  if (!database) return {};
  std::string result;
  if (Admits(database, kCreateTableFrom) && !CreateTableText.empty()) {
    result = WithCrLf(CreateTableText);
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n' ||
                               result.back() == ' ' || result.back() == ';'))
      result.pop_back();
    result += ';';
  } else {
    result = BuildCreateSQL(Name());
  }
  TMyTriggers& triggers = Triggers();
  for (int i = 0; i < triggers.Count(); ++i)
    result += std::string(kCrLf) + kCrLf + triggers.GetItem(i)->GetCreateSQL();
  if (!database->UseQuotes) result = RemoveNameQuotes(result);
  return result;
}

std::string TMyTable::BuildAlterSQL(bool empty_log) {
  const TMyDatabase* database = GetMyDatabase();
  std::string scripts;
  auto add_scripts = [&](TMetaObject& item) {
    if (!item.GetModified()) return;
    const std::string script = item.GetApplySQL();
    if (script.empty()) return;
    if (!scripts.empty()) scripts += kCrLf;
    scripts += script;
  };
  ForEachObject(Fields(), add_scripts);
  ForEachObject(Indices(), add_scripts);
  ForEachObject(ForeignKeys(), add_scripts);
  ForEachObject(Triggers(), add_scripts);

  std::string clauses = UsesEngineWord(VersionOf(database)) ? "ENGINE=" : "TYPE=";
  clauses += GetEngineName();
  if (Admits(database, kTableStatusFrom)) {
    const std::string comment =
        CleanedComment(Description(), table_type_ == myttInnoDB, /*change_entry=*/!empty_log);
    clauses += ", " + CommentClause(comment, database);
  }
  const std::string changed = Options().GetChangedOptionsText();
  if (!changed.empty()) clauses += ", " + ReplaceAll(changed, kCrLf, ", ");

  std::string result = scripts;
  if (!result.empty()) result += kCrLf;
  result += "ALTER TABLE " + Quoted(Name(), database) + " " + clauses + ";";
  return result;
}

std::string TMyTable::GetApplySQL() {
  const TMyDatabase* database = GetMyDatabase();
  TModifyList& log = ModifyList();
  if (log.Count() == 0) return BuildAlterSQL(true);
  std::string result;
  for (int i = 0; i < log.Count(); ++i) {
    const TModifyItem* entry = log.Items(i);
    std::string text;
    switch (entry->Kind()) {
      case mkCreated: {
        text = BuildCreateSQL(Name());
        if (Admits(database, kTriggersFrom)) {
          TMyTriggers& triggers = Triggers();
          for (int k = 0; k < triggers.Count(); ++k)
            text += std::string(kCrLf) + kCrLf + triggers.GetItem(k)->GetCreateSQL();
        }
        break;
      }
      case mkDropped:
        text = "DROP TABLE " + Quoted(Name(), database) + ";";
        break;
      case mkRenamed:
        text = "ALTER TABLE " + Quoted(entry->Text(), database) + " RENAME AS " +
               Quoted(Name(), database) + ";";
        break;
      case mkChanged:
        text = BuildAlterSQL(false);
        break;
      case mkChildDropped:
        text = entry->Text();
        break;
      default:
        break;
    }
    if (text.empty()) continue;
    if (!result.empty()) result += kCrLf;
    result += text;
  }
  return result;
}

std::string TMyTable::GetDropSQL(const std::string& name) {
  return "DROP TABLE " + Quoted(name.empty() ? Name() : name, GetMyDatabase()) + ";";
}

std::string TMyTable::GetModifySQL() {
  // What the clause part should hold is not settled; nothing calls this.
  return "ALTER TABLE " + Quoted(Name(), GetMyDatabase()) + " ;";
}

std::string TMyTable::GetFieldList() const {
  const TMyDatabase* database = GetMyDatabase();
  const TMyFields& fields = Fields();
  std::string result;
  for (int i = 0; i < fields.Count(); ++i) {
    if (i > 0) result += ", ";
    result += Quoted(fields.GetItem(i)->GetName(), database);
  }
  return result;
}

void TMyTable::CopyDataFrom(TMetaTable* source) {
  auto* other = dynamic_cast<TMyTable*>(source);
  if (!other) return;
  const TMyDatabase* database = GetMyDatabase();
  const std::string field_list = GetFieldList();
  const std::string select =
      "SELECT " + field_list + " FROM " + Quoted(other->Name(), other->GetMyDatabase());
  LogChildChange(
      *this, "INSERT INTO " + Quoted(Name(), database) + " (" + field_list + ") " + select + ";");
}

// ---- state -----------------------------------------------------------------------------------

void TMyTable::Apply() {
  if (TMyDatabase* database = GetMyDatabase()) {
    database->ExecScript(GetApplySQL());
    options_->ClearChanges(false);  // written with the script
  }
  TMetaTable::Apply();
}

bool TMyTable::GetModified() const {
  if (TMetaTable::GetModified() || options_->GetModified()) return true;
  bool modified = false;
  auto check = [&modified](TMetaObject& item) { modified = modified || item.GetModified(); };
  ForEachObject(*foreign_keys_, check);
  ForEachObject(*triggers_, check);
  return modified;
}

void TMyTable::ClearChanges(bool keep) {
  TMetaTable::ClearChanges(keep);
  if (!keep) options_->ClearChanges(false);
  foreign_keys_->ClearChanges(keep);
  triggers_->ClearChanges(keep);
}

void TMyTable::Assign(const TPersistent& source) {
  TMetaTable::Assign(source);
  const auto* other = dynamic_cast<const TMyTable*>(&source);
  if (!other || other == this) return;
  options_->Assign(*other->options_);
  CheckConstraints = other->CheckConstraints;
  MaxDataLength = other->MaxDataLength;
  IndexLength = other->IndexLength;
  DataLength = other->DataLength;
  DataFree = other->DataFree;
  RowCount = other->RowCount;
  UpdateTime = other->UpdateTime;
  CreateTime = other->CreateTime;
  CheckTime = other->CheckTime;
  Version = other->Version;
  AutoIncrementValue = other->AutoIncrementValue;
  Checksum = other->Checksum;
  table_type_ = other->table_type_;
  engine_name_ = other->engine_name_;
  Temporary = other->Temporary;
  foreign_keys_->Assign(*other->foreign_keys_);
  triggers_->Assign(*other->triggers_);
}

// ---------------------------------------------------------------------------------------------
// TMyTables

void TMyTables::Assign(const TPersistent& source) {
  TMetaTables::Assign(source);
  if (const auto* other = dynamic_cast<const TMyTables*>(&source))
    LowerCaseNames = other->LowerCaseNames;
}

bool TMyTables::IsCaseSensitive() const {
  if (const auto* database = dynamic_cast<const TMyDatabase*>(GetDatabase()))
    if (database->LowerCaseNames) return false;
  return !LowerCaseNames;
}

void TMyTables::DoRefreshList() {
  TMetaTables::DoRefreshList();
  RefreshTableList(false);
}

void TMyTables::DoRefreshListFull() {
  TMetaTables::DoRefreshListFull();
  RefreshTableList(true);
}

void TMyTables::RefreshTableList(bool names_only) {
  auto* database = dynamic_cast<TMyDatabase*>(GetDatabase());
  if (!database || !database->GetConnected()) return;
  // A stop belongs to the read it ended.
  SetStopped(false);
  const std::int32_t version = database->ServerVersion;
  const bool details = !names_only && version >= kTableStatusFrom;
  std::string sql;
  if (details)
    sql = "SHOW TABLE STATUS;";
  else
    sql = version >= kFullTablesFrom ? "SHOW FULL TABLES;" : "SHOW TABLES;";

  InCatalogBracket(*database, [&] {
    // The status rows do not tell a sequence from a table: the kinds come from one extra read.
    std::set<std::string> sequences;
    if (details && version >= kSequencesFrom) {
      ExecForEachRow(database, "SHOW FULL TABLES;", 0, [&](TDataSet& row, std::int32_t) {
        if (row.FieldCount() > 0 && SameText(Trim(TextOf(row, "Table_type")), "SEQUENCE"))
          sequences.insert(row.Fields(0)->AsString());
      });
    }
    auto skip_row = [&](const TDataSet& row, const std::string& name) {
      if (details) {
        if (sequences.count(name) > 0) return true;
        return version >= kViewsFrom && AsciiUpper(TextOf(row, "Comment")).starts_with("VIEW") &&
               Trim(TextOf(row, EngineColumn(version))).empty();
      }
      const std::string kind = Trim(TextOf(row, "Table_type"));
      if (SameText(kind, "SEQUENCE")) return true;
      return version >= kViewsFrom && SameText(kind, "VIEW");
    };

    CatalogQueryRecord rec;
    OpenCatalogQuery(database, sql, rec, true);
    try {
      TZMySqlQuery& query = *rec.Query;
      if (OnListCount) OnListCount(this, ClampToInt(query.RecordCount()));
      query.First();
      {
        TUpdateGuard update(*this);
        int position = 0;
        while (!query.Eof()) {
          const std::string name = query.FieldCount() > 0 ? query.Fields(0)->AsString() : "";
          if (name.empty() || skip_row(query, name)) {
            query.Next();
            continue;
          }
          TMetaNamedItem* found = TMetaNamedItemCollection::FindItem(name, {}, false);
          int index = found ? IndexOf(found) : -1;
          // A table before the position was claimed by an earlier row of this read (a name
          // that differs only in case): this row gets a table of its own.
          if (index >= 0 && index < position) index = -1;
          TMyTable* table;
          if (index < 0) {
            table = InsertItem(position);
            table->SetName(name);
          } else if (index == position) {
            table = GetItem(position);
          } else {
            table = InsertItem(position);
            ++index;  // the found table stood after the position and moved up by one
            const TMyTable* moved = GetItem(index);
            table->Assign(*moved);
            table->CreateTableText = moved->CreateTableText;
            DeleteItem(index, false);
          }
          if (!names_only) {
            if (details)
              table->ReadStatusRow(query);
            else
              table->SetTableType(myttISAM);
            table->Options().ClearChanges(false);
            table->ReadCreateTable();
            table->Fields().Refresh();
            table->Indices().Refresh();
            if (!table->SkipForeignKeys) table->ForeignKeys().Refresh();
            table->ReadCheckConstraints();
            table->Triggers().Refresh();
          }
          bool stop = false;
          if (OnItemRefreshed) OnItemRefreshed(table, ClampToInt(query.RecNo()), stop);
          ++position;
          if (stop) {
            SetStopped(true);
            break;
          }
          query.Next();
        }
        if (OnListRefreshed) OnListRefreshed(this);
        for (int i = Count() - 1; i >= position; --i) DeleteItem(i, false);
      }
    } catch (...) {
      try {
        CloseCatalogQuery(database, rec);
      } catch (const std::exception&) {
      }
      throw;
    }
    CloseCatalogQuery(database, rec);
  });
}

}  // namespace dv
