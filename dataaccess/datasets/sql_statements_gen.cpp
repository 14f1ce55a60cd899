// Generated INSERT, UPDATE and DELETE statements of the SQL dataset, and SQL literals.
//
// The key of the first table of the FROM list identifies a row: its primary key when the result
// shows it whole, else the first unique index shown whole, else every column of the table the
// result shows. For MySQL every literal is written from the buffered value itself, so that a
// value compares and stores exactly (bytes in hexadecimal, 64-bit and unsigned integers, DECIMAL
// text, the shortest text of a double, texts and temporal texts quoted for the session's
// sql_mode); the other dialects go through the value text and ValueToSql.
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/client/database_components.h"
#include "dataaccess/datasets/sql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "dataaccess/sql/sql_text_utils.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

using u16 = std::u16string;
using u16view = std::u16string_view;

constexpr const char* kRowChangedByAnotherUser = ": the row was changed or deleted by another user";

// A text as a quoted literal; bytes that are no UTF-8 text as a hexadecimal literal (exact).
u16 TextLiteral(const TVariant& value, bool no_backslash_escapes) {
  if (value.VarType() == varBytes) return MySqlBinaryLiteral(value.AsBytes());
  try {
    return QuoteSQLString(value.AsWideString(), true, no_backslash_escapes);
  } catch (const EConvertError&) {
    return MySqlBinaryLiteral(value.AsBytes());
  }
}

bool StartsWithCI(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// The exact MySQL literal of a value of a column of the field type (type_name: the server's
// type text, when known). A value the type cannot hold raises EConvertError; nothing is ever
// written that could end its literal early.
u16 MySqlLiteral(TFieldType type, std::string_view type_name, const TVariant& value,
                 bool no_backslash_escapes) {
  if (value.IsEmpty() || value.IsNull()) return u"NULL";
  switch (type) {
    case ftBoolean:
      // An ENUM('N','Y') read as Boolean takes its member; BIT and BOOL columns a number.
      if (StartsWithCI(type_name, "enum") || StartsWithCI(type_name, "set") ||
          StartsWithCI(type_name, "char") || StartsWithCI(type_name, "varchar"))
        return value.AsBoolean() ? u"'Y'" : u"'N'";
      return value.AsBoolean() ? u"1" : u"0";
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return MySqlNumberLiteral(value);
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      // The buffer holds the server's text, which keeps what a TDateTime cannot (zero dates,
      // fractions, negative times).
      if (value.IsText()) return QuoteSQLString(value.AsWideString(), true, no_backslash_escapes);
      return SqlLiteralOfValue(value, type, dkMySql, no_backslash_escapes);
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftOraBlob:
      return MySqlBinaryLiteral(value.AsBytes());
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return TextLiteral(value, no_backslash_escapes);
    default:
      return SqlLiteralOfValue(value, type, dkMySql, no_backslash_escapes);
  }
}

u16 MySqlCellLiteral(const TSqlBuffer& rows, const TSqlFieldDescription& description,
                     const TSqlRecord* row, bool no_backslash_escapes) {
  return MySqlLiteral(description.FieldType, description.TypeName,
                      rows.ReadFieldValue(description, row), no_backslash_escapes);
}

u16 TrimRight(u16view text) {
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return u16(text);
}

// Whether a column holds the same value in both rows, by the rule of the database kind: MySQL
// compares exactly (a change of trailing blanks is a change), MS SQL without trailing blanks,
// InterBase sends every column, the others compare the value texts.
bool SameColumnValue(const TSqlBuffer& rows, std::uint8_t kind, bool no_backslash_escapes,
                     const TSqlFieldDescription& description, const TSqlRecord* old_row,
                     const TSqlRecord* new_row) {
  if (kind == dkMySql) {
    const bool old_null = rows.IsFieldNull(description, old_row);
    const bool new_null = rows.IsFieldNull(description, new_row);
    if (old_null || new_null) return old_null == new_null;
    if (IsBlobColumnType(description.FieldType, kind)) {
      std::string old_bytes, new_bytes;
      rows.ReadFieldBytes(description, old_row, old_bytes);
      rows.ReadFieldBytes(description, new_row, new_bytes);
      return old_bytes == new_bytes;
    }
    return MySqlCellLiteral(rows, description, old_row, no_backslash_escapes) ==
           MySqlCellLiteral(rows, description, new_row, no_backslash_escapes);
  }
  if (kind == dkInterBase) return false;
  const u16 old_text = rows.ReadFieldText(description, old_row);
  const u16 new_text = rows.ReadFieldText(description, new_row);
  if (kind == dkMsSql) return TrimRight(old_text) == TrimRight(new_text);
  return old_text == new_text;
}

// Whether the session counts the rows a statement found (the client flag cfFoundRows), not
// only those it changed.
bool CountsFoundRows(const TZTransact& transaction) {
  const auto* database = dynamic_cast<const TZMySqlDatabase*>(transaction.Database());
  return database && database->ClientFlag().Contains(cfFoundRows);
}

}  // namespace

// ---- Key ------------------------------------------------------------------------------------

std::vector<std::int32_t> TZDataset::FindKeyFields(std::u16string_view table) const {
  const TSqlFields& fields = Rows().Fields();
  const TSqlIndices& indices = Rows().Indices();
  const TSqlIndexDescription* chosen = nullptr;
  for (std::int32_t i = 0; i < indices.Count(); ++i) {
    const TSqlIndexDescription* index = indices.Items(i);
    if (index->KeyType <= ktPlainIndex || !SameTextAscii(index->Table, table)) continue;
    if (!chosen || index->KeyType > chosen->KeyType) chosen = index;
  }
  std::vector<std::int32_t> positions;
  if (chosen) {
    for (const std::u16string& column : chosen->Columns) {
      for (std::int32_t i = 0; i < fields.Count(); ++i) {
        const TSqlFieldDescription* d = fields.Items(i);
        if (SameTextAscii(d->Table, chosen->Table) && SameTextAscii(d->ColumnName, column)) {
          positions.push_back(i);
          break;
        }
      }
    }
    if (!positions.empty()) return positions;
  }
  for (std::int32_t i = 0; i < fields.Count(); ++i) {
    const TSqlFieldDescription* d = fields.Items(i);
    if (!SameTextAscii(d->Table, table)) continue;
    if (database_kind_ >= dkInterBase && database_kind_ != dkNone &&
        (d->FieldType == ftBlob || d->FieldType == ftMemo || d->FieldType == ftGraphic ||
         d->FieldType == ftFmtMemo))
      continue;
    positions.push_back(i);
  }
  return positions;
}

std::u16string TZDataset::KeyWhereClause(std::u16string_view table, const TSqlRecord* row) {
  const TSqlFields& fields = Rows().Fields();
  std::vector<std::int32_t> positions = FindKeyFields(table);
  // A unique index may hold any number of rows with NULL in it: such a key names no single row,
  // so the row is found by all the columns of its table instead.
  std::vector<std::int32_t> all_columns;
  for (std::int32_t i = 0; i < fields.Count(); ++i)
    if (SameTextAscii(fields.Items(i)->Table, table)) all_columns.push_back(i);
  if (database_kind_ <= dkPostgreSql && positions.size() < all_columns.size()) {
    for (const std::int32_t p : positions) {
      if (Rows().IsFieldNull(*fields.Items(p), row)) {
        positions = all_columns;
        break;
      }
    }
  }

  std::u16string condition;
  for (const std::int32_t p : positions) {
    const TSqlFieldDescription& description = *fields.Items(p);
    std::u16string part;
    if (Rows().IsFieldNull(description, row)) {
      part = QuoteName(description.ColumnName) + u" IS NULL";
    } else {
      part = KeyCondition(description, row);
    }
    if (part.empty()) continue;
    if (!condition.empty()) condition += u" AND ";
    condition += part;
  }
  return condition.empty() ? std::u16string() : u" WHERE " + condition;
}

std::u16string TZDataset::KeyCondition(const TSqlFieldDescription& description,
                                       const TSqlRecord* row) {
  const std::u16string literal =
      database_kind_ == dkMySql ? MySqlCellLiteral(Rows(), description, row, NoBackslashEscapes())
                                : ValueToSql(Rows().ReadFieldText(description, row), description);
  if (literal.empty()) return {};
  return QuoteName(description.ColumnName) + u"=" + literal;
}

// ---- Statements -----------------------------------------------------------------------------

void TZDataset::ApplyRowChange(TSqlRecord* cached, TSqlRecord* current) {
  const std::vector<std::u16string>& tables = SqlAnalysis().Tables();
  if (tables.empty() || cached == nullptr) return;
  const std::u16string table = tables.front();
  const std::u16string quoted_table = SqlAnalysis().QuotedTableName(0);
  const TSqlFields& fields = Rows().Fields();
  const std::uint8_t kind = database_kind_;
  const bool no_backslash_escapes = NoBackslashEscapes();

  auto literal_of = [&](const TSqlFieldDescription& description, const TSqlRecord* row) {
    if (Rows().IsFieldNull(description, row)) return std::u16string(u"NULL");
    if (kind == dkMySql) return MySqlCellLiteral(Rows(), description, row, no_backslash_escapes);
    std::u16string literal = ValueToSql(Rows().ReadFieldText(description, row), description);
    return literal.empty() ? std::u16string(u"NULL") : literal;
  };
  auto writable = [&](const TSqlFieldDescription& description) {
    return !description.ReadOnly && SameTextAscii(description.Table, table);
  };

  std::u16string sql;
  std::u16string condition;
  const TZRecordType change = cached->RecordType;
  switch (change) {
    case ztModified: {
      condition = KeyWhereClause(table, cached);
      if (condition.empty()) break;
      // A column the result shows twice is assigned once.
      std::vector<std::u16string> assigned;
      std::u16string assignments;
      for (std::int32_t i = 0; i < fields.Count(); ++i) {
        const TSqlFieldDescription& d = *fields.Items(i);
        if (!writable(d) || IndexOfTextCI(assigned, d.ColumnName) >= 0) continue;
        if (SameColumnValue(Rows(), kind, no_backslash_escapes, d, cached, current)) continue;
        if (!assignments.empty()) assignments += u", ";
        assignments += QuoteName(d.ColumnName) + u"= " + literal_of(d, current);
        assigned.push_back(d.ColumnName);
      }
      // Nothing changed: nothing to send, and the change counts as done.
      if (assignments.empty()) return;
      sql = u"UPDATE " + quoted_table + u" SET " + assignments + condition;
      break;
    }
    case ztInserted: {
      std::vector<std::u16string> names;
      std::vector<std::u16string> values;
      std::vector<bool> null_values;
      for (std::int32_t i = 0; i < fields.Count(); ++i) {
        const TSqlFieldDescription& d = *fields.Items(i);
        if (!writable(d)) continue;
        const bool null = Rows().IsFieldNull(d, current);
        if (null && !d.Nullable && d.Default.empty() &&
            options_.Contains(doInsertExcludeNullIfNeed))
          continue;
        if (null && (kind == dkMsSql || kind == 5) && d.AutoType == 3) continue;
        // A column left null whose default the server computes (CURRENT_TIMESTAMP, UUID())
        // is left out: the server fills it as it would for any insert naming no value.
        std::u16string default_value;
        if (null && !d.Default.empty() && !CatalogueDefaultValue(d.Default, default_value))
          continue;
        // A column the result shows twice is named once, with a value when either has one.
        const int listed = IndexOfTextCI(names, d.ColumnName);
        if (listed >= 0) {
          const auto at = static_cast<std::size_t>(listed);
          if (null_values[at] && !null) {
            values[at] = literal_of(d, current);
            null_values[at] = false;
          }
          continue;
        }
        names.push_back(d.ColumnName);
        values.push_back(literal_of(d, current));
        null_values.push_back(null);
      }
      if (names.empty()) return;
      std::u16string name_list, value_list;
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
          name_list += u", ";
          value_list += u", ";
        }
        name_list += QuoteName(names[i]);
        value_list += values[i];
      }
      sql = u"INSERT INTO " + quoted_table + u" (" + name_list + u") VALUES (" + value_list + u")";
      break;
    }
    case ztDeleted:
      condition = KeyWhereClause(table, cached);
      if (condition.empty()) break;
      sql = u"DELETE FROM " + quoted_table + condition;
      break;
    default:
      return;
  }

  if (sql.empty()) {
    // No key (the result shows no column of the table). An UPDATE then has nothing to assign
    // either; a DELETE would remove nothing on the server while the row leaves the dataset.
    if (kind == dkPostgreSql || change == ztDeleted) throw EDatabaseError(kNoKeyToUpdate);
    return;
  }
  const bool update_or_delete = change == ztModified || change == ztDeleted;
  // A table without a key may hold identical rows: only one of them is meant.
  if (kind == dkMySql && update_or_delete) sql += u" LIMIT 1";
  if (kind == dkPostgreSql && sql.back() != u';') sql += u';';

  TZTransact* transaction = Transaction();
  if (!transaction) throw EDatabaseError(kTransactionNotDefined);
  const std::int64_t affected = transaction->ExecSql(sql);
  if (affected != 0 || !update_or_delete || !RequiresAffectedRow()) return;
  if (change == ztModified && kind == dkMySql && !CountsFoundRows(*transaction)) {
    // A session without the found-rows flag counts only the rows an UPDATE changed: one that
    // found its row holding the new values already reports 0 too. (The program's own sessions
    // count the rows found: 0 there means that no row was found, and nothing is asked.)
    const std::u16string new_condition = KeyWhereClause(table, current);
    if (!new_condition.empty()) {
      std::u16string found;
      transaction->SelectValue(u"1 FROM " + quoted_table + new_condition + u" LIMIT 1", found);
      if (found == u"1") return;
    }
  }
  throw EDatabaseError(std::string(kErrorPostingUpdates) + kRowChangedByAnotherUser);
}

// ---- Literals -------------------------------------------------------------------------------

std::u16string TZDataset::ValueToSql(std::u16string_view value_text,
                                     const TSqlFieldDescription& description) const {
  const std::uint8_t kind = database_kind_;
  const TFieldType type = description.FieldType;
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint: {
      if (value_text.empty()) return {};
      std::u16string text(value_text);
      const std::size_t comma = text.find(u',');
      if (comma != std::u16string::npos && text.find(u'.') == std::u16string::npos)
        text[comma] = u'.';
      // Anything but a plain number is quoted, so that it can never leave its literal.
      if (IsPlainNumberText(text)) return text;
      return u"'" + EscapeText(text) + u"'";
    }
    default:
      break;
  }
  if (kind == dkMsSql && (type == ftBytes || type == ftBlob)) return HexLiteral(value_text);
  if (kind == dkPostgreSql && type == ftBlob) return std::u16string(value_text);
  if (kind == dkPostgreSql && type == ftBytes)
    return Utf8ToUtf16(EscapeByteaText(Utf16ToUtf8(value_text), true));
  // Texts, and every other value text (dates, times, Booleans): quoted and escaped.
  return u"'" + EscapeText(value_text) + u"'";
}

std::u16string TZDataset::VariantToSql(const TVariant& value, TFieldType type) const {
  const bool no_backslash_escapes = NoBackslashEscapes();
  if (database_kind_ == dkMySql && type != ftUnknown) {
    try {
      return MySqlLiteral(type, {}, value, no_backslash_escapes);
    } catch (const EConvertError&) {
      // A value of another kind than its type (a text for a number, say): by its own kind.
    }
  }
  return SqlLiteralOfValue(value, type, database_kind_, no_backslash_escapes);
}

std::u16string TZDataset::EscapeText(std::u16string_view text) const {
  if (database_kind_ == dkMySql) return QuoteSQLString(text, false, NoBackslashEscapes());
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    out += c;
    if (c == u'\'') out += c;
  }
  return out;
}

// ---- Values of the current row --------------------------------------------------------------

TVariant TZDataset::OldFieldValue(const TDataSetField& field) {
  if (current_row_ < 0 || current_row_ >= Rows().Count()) return TVariant::Null();
  const TSqlRecord* row = Rows().RecordAt(static_cast<std::int32_t>(current_row_));
  for (std::int32_t i = 0; i < ChangeCache().Count(); ++i) {
    const TSqlRecord* cached = ChangeCache().RecordAt(i);
    if (cached->Id == row->Id) {
      row = cached;
      break;
    }
  }
  return Rows().ReadFieldValue(DescriptionOf(field), row);
}

TVariant TZDataset::NewFieldValue(const TDataSetField& field) {
  if (current_row_ < 0 || current_row_ >= Rows().Count()) return TVariant::Null();
  return Rows().ReadFieldValue(DescriptionOf(field),
                               Rows().RecordAt(static_cast<std::int32_t>(current_row_)));
}

}  // namespace dv
