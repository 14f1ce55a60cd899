// The statement texts of a MySQL table pair's synchronization: row statements from the rows the
// pair's readers stand on, new-table statements, index statements.
#include <ctime>
#include <vector>

#include "compare/engine/data_compare.h"
#include "compare/engine/mysql_table_pair.h"
#include "compare/engine/sync_literals.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

std::string Quoted(const std::string& name) {
  return QuoteMySqlName(name);
}

void AppendList(std::string& list, const std::string& item, const char* separator) {
  if (!list.empty()) list += separator;
  list += item;
}

// Today as eight digits, the literal of an unpaired NOT NULL date or date-time column.
std::string TodayDigits() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &parts);
  return text;
}

// The value an INSERT gives an unpaired NOT NULL column without a default: the empty text,
// today, zero, midnight, the first ENUM member, the empty SET, the zero UUID or address, JSON
// null. Empty for a kind without a neutral value (geometry).
std::string NeutralLiteral(const TMyField& column) {
  switch (column.FieldType()) {
    case myftDate:
    case myftDateTime:
    case myftTimestamp:
      return TodayDigits();
    case myftTime:
      return "'00:00:00'";
    case myftYear:
    case myftBoolean:
    case myftBit:
      return "0";
    case myftEnum: {
      const std::vector<std::string> members = column.ValueList();
      return members.empty() ? std::string()
                             : MyValueLiteral(TRawValue::Of(members.front()), myftEnum, "_utf8mb4");
    }
    case myftSet:
      return "''";
    case myftGeometry:
      return {};
    default:
      break;
  }
  const std::string type = AsciiLower(column.TypeText());
  if (type.starts_with("uuid")) return "'00000000-0000-0000-0000-000000000000'";
  if (type.starts_with("inet4")) return "'0.0.0.0'";
  if (type.starts_with("inet6")) return "'::'";
  if (AsciiLower(column.CheckClause()).find("json_valid") != std::string::npos ||
      type.starts_with("json"))
    return "'null'";
  switch (TypeGroupOf(column.FieldType())) {
    case kTypeGroupText:
    case kTypeGroupChar:
      return "''";
    case kTypeGroupNumeric:
      return "0";
    default:
      return {};  // geometry kinds and types unknown here
  }
}

}  // namespace

std::string TMyCompareTable::ColumnLiteral(bool is_source, int column) const {
  return ValueLiteral(is_source, column, SideValue(is_source, column));
}

std::string TMyCompareTable::ValueLiteral(bool is_source, int column, TRawValue value) const {
  const TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  const TMyCharsetType charset = reader.Active() ? reader.Charset() : Rows(is_source).Charset;
  return FactsLiteral(LiteralFacts(is_source, column, charset), value);
}

TMyCompareTable::TLiteralFacts TMyCompareTable::LiteralFacts(bool is_source, int column,
                                                             TMyCharsetType charset) const {
  const TCompareField& field = *columns_[static_cast<std::size_t>(column)].Field;
  TLiteralFacts facts;
  facts.Type = static_cast<const TMyCompareField&>(field).SideType(is_source);
  facts.Text = IsTextColumn(field, is_source);
  facts.Charset = charset;
  facts.ExactCharset = columns_[static_cast<std::size_t>(column)].ExactCharset;
  const TMyDatabase* destination = DestinationDB();
  const bool utf8mb4 =
      !destination || destination->ServerVersion == 0 || destination->ServerVersion >= 50503;
  facts.Introducer = utf8mb4 ? "_utf8mb4" : "_utf8";
  return facts;
}

std::string TMyCompareTable::FactsLiteral(const TLiteralFacts& facts, TRawValue value) {
  if (facts.Text && !facts.ExactCharset.empty())
    return MyCharsetBytesLiteral(value, facts.ExactCharset, facts.Introducer == "_utf8mb4");
  std::string buffer;
  if (facts.Text) value = TextToUtf8(value, facts.Charset, buffer);
  return MyValueLiteral(value, facts.Type, facts.Introducer);
}

bool TMyCompareTable::OriginIsSource() const {
  return !DataCompare().SyncOptions().TargetToSource;
}

TMyDatabase* TMyCompareTable::DestinationDB() const {
  return OriginIsSource() ? MyDataCompare().TargetDB : MyDataCompare().SourceDB;
}

std::string TMyCompareTable::RowCondition(bool is_source) {
  // The key alone finds the row only where it is unique; otherwise every compared value does,
  // and texts by their exact bytes: under a collation that pads with blanks or ignores case
  // 'a' = 'A ', so that an equality alone could find the row's twin.
  const bool unique = KeyIsUnique(is_source);
  const bool keys_only = DataCompare().SyncOptions().UseOnlyCompareKey && unique;
  std::string condition;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c].Compared || (keys_only && !columns_[c].IsKey)) continue;
    const std::string name = Quoted(columns_[c].Field->BareName(is_source));
    const int column = static_cast<int>(c);
    const TRawValue value = SideValue(is_source, column);
    if (value.IsNull()) {
      AppendList(condition, "IsNull(" + name + ")", " AND ");
      continue;
    }
    const std::string literal = ColumnLiteral(is_source, column);
    // The equality finds the row through an index; the exact test tells the twins apart.
    AppendList(condition, name + "=" + literal, " AND ");
    if (unique || !IsTextColumn(*columns_[c].Field, is_source)) continue;
    if (!columns_[c].ExactCharset.empty()) {
      condition += " AND CAST(" + name + " AS BINARY)=" + MyValueLiteral(value, myftVarBinary, {});
    } else if (const std::string charset = ColumnCharsetName(*columns_[c].Field, is_source);
               !charset.empty()) {
      // Read converted: the literal's text in the column's character set.
      condition += " AND CAST(" + name + " AS BINARY)=CAST(CONVERT(" + literal + " USING " +
                   charset + ") AS BINARY)";
    }
  }
  return condition;
}

std::u16string TMyCompareTable::BuildInsertStatement() const {
  const bool origin = OriginIsSource();
  const bool destination = !origin;
  std::string columns;
  std::string values;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const TCompareField& field = *columns_[c].Field;
    if (IsReadOnlyColumn(field, destination)) continue;  // the server computes it
    AppendList(columns, Quoted(field.BareName(destination)), ", ");
    AppendList(values, ColumnLiteral(origin, static_cast<int>(c)), ", ");
  }
  // Destination columns no pair fills and without a default get NULL or a neutral value of
  // their kind (a NOT NULL column without a default would make the INSERT fail).
  if (TMyTable* table = destination ? SourceObject() : TargetObject()) {
    TMyFields& fields = table->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
      TMyField* column = fields.GetItem(i);
      if (!column->DefaultValue().empty() || column->IsGenerated()) continue;
      if (Fields().FindByName(column->GetName(), destination)) continue;
      const std::string literal =
          column->HasFlag(myffNotNull) ? NeutralLiteral(*column) : std::string("NULL");
      if (literal.empty()) continue;  // none exists: the server says what it needs
      AppendList(columns, Quoted(column->GetName()), ", ");
      AppendList(values, literal, ", ");
    }
  }
  return Utf8ToUtf16("INSERT INTO " + Quoted(BareName(destination)) + " (" + columns +
                     ")\r\nVALUES (" + values + ");");
}

std::u16string TMyCompareTable::BuildDeleteStatement() {
  const bool destination = !OriginIsSource();
  return Utf8ToUtf16("DELETE FROM " + Quoted(BareName(destination)) + " WHERE " +
                     RowCondition(destination) + " LIMIT 1;");
}

std::u16string TMyCompareTable::BuildUpdateStatement() {
  const bool origin = OriginIsSource();
  const bool destination = !origin;
  std::string assignments;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const TCompareField& field = *columns_[c].Field;
    if (!columns_[c].Compared || IsReadOnlyColumn(field, destination)) continue;
    // A key column only where the sides write a key the server holds equal otherwise (never one
    // of another type: the destination holds its own key as it is).
    const int column = static_cast<int>(c);
    if (columns_[c].IsKey &&
        (columns_[c].KeyEqualWhenPaired ||
         ValuesEqual(SideValue(true, column), SideValue(false, column), column)))
      continue;
    AppendList(
        assignments,
        Quoted(field.BareName(destination)) + "=" + ColumnLiteral(origin, static_cast<int>(c)),
        ", ");
  }
  if (assignments.empty()) return {};
  return Utf8ToUtf16("UPDATE " + Quoted(BareName(destination)) + " \r\nSET " + assignments +
                     " \r\nWHERE " + RowCondition(destination) + " LIMIT 1;");
}

std::u16string TMyCompareTable::BuildCreateTableStatement(const std::string& new_table_name) const {
  const bool origin = OriginIsSource();
  std::string text = "CREATE TABLE " + Quoted(new_table_name) + " (\r\n";
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c].Compared) continue;
    const auto& field = static_cast<const TMyCompareField&>(*columns_[c].Field);
    TMyField* column = field.SideObject(origin);
    if (!column) continue;
    std::string definition = column->GetCreateSQL();
    const auto remove_first = [&definition](const std::string& part) {
      const std::size_t at = definition.find(part);
      if (at != std::string::npos) definition.erase(at, part.size());
    };
    if (column->HasFlag(myffPriKey)) remove_first(" PRIMARY KEY");
    if (column->HasFlag(myffUnique)) remove_first(" UNIQUE");
    if (column->HasFlag(myffAutoIncrement)) remove_first("AUTO_INCREMENT");
    text += definition + ",\r\n";
  }
  const std::size_t comma = text.rfind(',');
  if (comma != std::string::npos) text.erase(comma);
  text += "\r\n);\r\n";
  return Utf8ToUtf16(text);
}

std::u16string TMyCompareTable::BuildNewTableInsertStatement(const std::string& new_table_name,
                                                             bool is_source) const {
  const bool origin = OriginIsSource();
  std::string columns;
  std::string values;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c].Compared) continue;
    AppendList(columns, Quoted(columns_[c].Field->BareName(origin)), ", ");
    AppendList(values, ColumnLiteral(is_source, static_cast<int>(c)), ", ");
  }
  return Utf8ToUtf16("INSERT INTO " + Quoted(new_table_name) + " (" + columns + ")\r\nVALUES (" +
                     values + ");");
}

std::u16string TMyCompareTable::BuildDropIndexStatement(const std::string& index_name) const {
  return Utf8ToUtf16("DROP INDEX " + Quoted(index_name) + " ON " +
                     Quoted(BareName(!OriginIsSource())) + ";");
}

std::u16string TMyCompareTable::BuildCreateIndexStatement(TMyIndex& index) const {
  // The index's own text already names its kind (FULLTEXT, SPATIAL).
  return Utf8ToUtf16(index.GetCreateIndexSQL());
}

}  // namespace dv
