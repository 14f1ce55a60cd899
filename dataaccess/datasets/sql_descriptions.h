// Field and index descriptions of the data access layer: what a dataset knows of each result
// column (table, name, alias, server type text, field type, size, flags, default) and, once a
// row buffer has laid out its records, where the column lives in a record; and the indexes of
// a table, from which a dataset chooses the key of its generated UPDATE and DELETE statements.
//
// Both lists are record lists (item_list.h): descriptions keep their addresses until the list
// is cleared. Lookups by name compare without regard to the case of ASCII letters and return
// nullptr when nothing matches; Items() raises EListError "List Index Error at %d".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/datasets/item_list.h"
#include "platform/field.h"
#include "platform/field_types.h"

namespace dv {

// Sub-kind of a BIGINT UNSIGNED column, whose values travel as text.
inline constexpr std::int32_t kSubKindUnsignedBigInt = 10;

// The bytes of a column's data as the class library's field framework sizes them: strings
// size + 1 (wide strings twice that), 16-bit types 2, 32-bit types and dates 4, 64-bit types
// and doubles 8 (auto-increment columns included: they hold 64-bit values here), BCD 34,
// bytes size, var-bytes size + 2; 0 for types without a fixed data part.
std::int32_t FieldDataSize(TFieldType type, std::int32_t size);
inline std::int32_t FieldDataSize(const TField& field) {
  return FieldDataSize(field.DataType(), field.Size());
}

// What a dataset knows of one result column.
struct TSqlFieldDescription {
  std::u16string Table;       // empty for computed columns
  std::u16string ColumnName;  // the column's name in the table
  std::u16string Alias;       // the name the result (and the dataset's field) uses
  std::string TypeName;       // the server's type text, e.g. int(11)
  std::int32_t Size = 0;
  std::int32_t Decimals = 0;
  std::uint8_t AutoType = 0;  // not 0: the server fills the column (1: auto-increment)
  bool Nullable = true;
  std::string Default;           // SQL text; always empty for an auto-increment column
  std::uint8_t BlobKind = 0;     // 0: BLOB values held in the record; 1: on the server
  bool ReadOnly = false;         // not written back
  TField* BoundField = nullptr;  // the dataset field the description serves
  // Set by the row buffer's layout: bytes of the column's data, the position of its slot
  // after the record header, and the column's index in the buffer's records (the bound
  // field's number - 1); -1 until laid out.
  std::int32_t DataSize = 0;
  std::int32_t Offset = 0;
  TFieldType FieldType = ftUnknown;
  std::int32_t FieldIndex = -1;
  std::int32_t SubKind = 0;   // kSubKindUnsignedBigInt, or 0
  std::u16string TableAlias;  // how the SELECT text names the table
};

class TSqlFields : public TZItemList<TSqlFieldDescription> {
 public:
  TSqlFields() : TZItemList(583) {}

  TSqlFieldDescription* Items(std::int32_t position) const { return ItemAt(position); }

  // Appends a description with these values; the default is kept only for a column that is
  // not auto-increment. Bound to no field.
  TSqlFieldDescription* AddDescription(std::u16string_view table, std::u16string_view column_name,
                                       std::u16string_view alias, std::string_view type_name,
                                       TFieldType field_type, std::int32_t size,
                                       std::int32_t decimals, std::uint8_t auto_type, bool nullable,
                                       std::string_view default_text, bool read_only,
                                       std::uint8_t blob_kind, std::int32_t sub_kind);
  // Appends a copy of a description (bound to no field).
  TSqlFieldDescription* AddCopy(const TSqlFieldDescription& source);
  // Appends a description made from a dataset field alone (calculated and lookup fields): no
  // table, column name and alias the field name, the field's type and size, nullable unless
  // the field is required, read only as the field is; bound to the field.
  TSqlFieldDescription* AddForField(TField& field);

  // The first description of the column; an empty table matches any table.
  TSqlFieldDescription* FindColumn(std::u16string_view table,
                                   std::u16string_view column_name) const;
  TSqlFieldDescription* FindAlias(std::u16string_view name) const;
  TSqlFieldDescription* FindBoundTo(const TField* field) const;
};

// Key types and sort types of an index description.
enum TZIndexKeyType : std::uint8_t {
  ktPlainIndex = 1,
  ktUniqueIndex = 2,
  ktPrimaryKey = 3,
};
enum TZIndexSortType : std::uint8_t {
  stAscending = 1,
  stDescending = 2,
};

// The most columns an index description holds.
inline constexpr std::int32_t kMaxIndexColumns = 25;

struct TSqlIndexDescription {
  std::u16string Table;
  std::u16string Name;
  std::vector<std::u16string> Columns;  // at most kMaxIndexColumns
  TZIndexKeyType KeyType = ktPlainIndex;
  TZIndexSortType SortType = stAscending;

  std::int32_t ColumnCount() const { return static_cast<std::int32_t>(Columns.size()); }
};

class TSqlIndices : public TZItemList<TSqlIndexDescription> {
 public:
  TSqlIndices() : TZItemList(114) {}

  TSqlIndexDescription* Items(std::int32_t position) const { return ItemAt(position); }

  // Finds the index by name (appends it when missing), sets its table, key type and sort type,
  // and appends the columns of the text: cut at ";" and ",", each trimmed and without enclosing
  // quotes; empty ones are skipped, and those beyond kMaxIndexColumns dropped. Called once per
  // row of SHOW INDEX.
  TSqlIndexDescription* AddIndexColumns(std::u16string_view index_name, std::u16string_view table,
                                        TZIndexSortType sort_type, TZIndexKeyType key_type,
                                        std::u16string_view columns);
  TSqlIndexDescription* FindIndex(std::u16string_view index_name) const;
};

}  // namespace dv
