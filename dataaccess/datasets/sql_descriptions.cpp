/*
 * Keeps the column and index descriptions that a dataset's other parts search by table, name,
 * alias or bound field. Entries are appended through the lists and found by walking them from the
 * front, so the earliest match wins. Index descriptions grow over repeated calls with the same
 * name, while field descriptions are appended anew each time. The returned pointers refer to
 * entries owned by the lists.
 */
#include "dataaccess/datasets/sql_descriptions.h"

#include <algorithm>
#include <cstdint>

#include "dataaccess/sql/sql_text_utils.h"
#include "dataaccess/sql/sql_tokens.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// Works in 64 bits so that size + 1 and its double cannot overflow for any 32-bit size;
// FieldDataSize limits the result.
std::int64_t UnclampedDataSize(TFieldType type, std::int64_t size) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
      return size + 1;
    case ftWideString:
      return (size + 1) * 2;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftDate:
    case ftTime:
      return 4;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
    case ftAutoInc:
    case ftLargeint:
      return 8;
    case ftBCD:
    case ftFMTBcd:
      return 34;
    case ftTimeStamp:
    case ftVariant:
      return 16;
    case ftBytes:
      return size;
    case ftVarBytes:
      return size + 2;
    default:
      return 0;
  }
}

}  // namespace

std::int32_t FieldDataSize(TFieldType type, std::int32_t size) {
  // A negative size counts as 0. A wide string of 2147483647 characters would need 4294967296
  // bytes and is cut to 2147483647.
  const std::int64_t bytes = UnclampedDataSize(type, size < 0 ? 0 : size);
  return static_cast<std::int32_t>(std::min<std::int64_t>(bytes, INT32_MAX));
}

TSqlFieldDescription* TSqlFields::AddDescription(
    std::u16string_view table, std::u16string_view column_name, std::u16string_view alias,
    std::string_view type_name, TFieldType field_type, std::int32_t size, std::int32_t decimals,
    std::uint8_t auto_type, bool nullable, std::string_view default_text, bool read_only,
    std::uint8_t blob_kind, std::int32_t sub_kind) {
  TSqlFieldDescription description;
  description.Table = table;
  description.ColumnName = column_name;
  description.Alias = alias;
  description.TypeName = type_name;
  description.FieldType = field_type;
  description.Size = size;
  description.Decimals = decimals;
  description.AutoType = auto_type;
  description.Nullable = nullable;
  if (auto_type == 0) description.Default = default_text;
  description.ReadOnly = read_only;
  description.BlobKind = blob_kind;
  description.SubKind = sub_kind;
  TSqlFieldDescription* item = Add();
  *item = std::move(description);
  return item;
}

TSqlFieldDescription* TSqlFields::AddCopy(const TSqlFieldDescription& source) {
  TSqlFieldDescription copy = source;
  // The copy must not keep the binding, or two descriptions would claim one field and FindBoundTo
  // could return either, depending on their order.
  copy.BoundField = nullptr;
  TSqlFieldDescription* item = Add();
  *item = std::move(copy);
  return item;
}

TSqlFieldDescription* TSqlFields::AddForField(TField& field) {
  const std::u16string name = Utf8ToUtf16(field.FieldName());
  TSqlFieldDescription* item = AddDescription(u"", name, name, "", field.DataType(), field.Size(),
                                              0, 0, !field.Required(), "", field.ReadOnly(), 0, 0);
  // AddDescription leaves BoundField null, so the binding is made afterwards.
  item->BoundField = &field;
  return item;
}

TSqlFieldDescription* TSqlFields::FindColumn(std::u16string_view table,
                                             std::u16string_view column_name) const {
  for (std::int32_t i = 0; i < Count(); ++i) {
    TSqlFieldDescription* item = ItemAt(i);
    // Tables are compared only when one is given; with an empty table the first column of that
    // name in any table is returned.
    if (!table.empty() && !SameTextAscii(item->Table, table)) continue;
    if (SameTextAscii(item->ColumnName, column_name)) return item;
  }
  return nullptr;
}

TSqlFieldDescription* TSqlFields::FindAlias(std::u16string_view name) const {
  for (std::int32_t i = 0; i < Count(); ++i) {
    TSqlFieldDescription* item = ItemAt(i);
    if (SameTextAscii(item->Alias, name)) return item;
  }
  return nullptr;
}

TSqlFieldDescription* TSqlFields::FindBoundTo(const TField* field) const {
  if (field == nullptr) return nullptr;
  for (std::int32_t i = 0; i < Count(); ++i) {
    TSqlFieldDescription* item = ItemAt(i);
    if (item->BoundField == field) return item;
  }
  return nullptr;
}

TSqlIndexDescription* TSqlIndices::AddIndexColumns(std::u16string_view index_name,
                                                   std::u16string_view table,
                                                   TZIndexSortType sort_type,
                                                   TZIndexKeyType key_type,
                                                   std::u16string_view columns) {
  // Calls with the same name add to one index: "a" and then "b" leave the columns a, b in that
  // order. Table, key type and sort type are those of the last call.
  TSqlIndexDescription* index = FindIndex(index_name);
  if (index == nullptr) index = Add();
  index->Name = index_name;
  index->Table = table;
  index->KeyType = key_type;
  index->SortType = sort_type;
  std::u16string rest(columns);
  std::u16string token, column;
  while (!rest.empty()) {
    StrTokEx(rest, u";,", token);
    token = Trim(token);
    DeleteQuotes(token, column);
    // The limit is tested for each column, so a long list is cut off at kMaxIndexColumns without
    // an error.
    if (!column.empty() && index->ColumnCount() < kMaxIndexColumns)
      index->Columns.push_back(column);
  }
  return index;
}

TSqlIndexDescription* TSqlIndices::FindIndex(std::u16string_view index_name) const {
  for (std::int32_t i = 0; i < Count(); ++i) {
    TSqlIndexDescription* item = ItemAt(i);
    if (SameTextAscii(item->Name, index_name)) return item;
  }
  return nullptr;
}

}  // namespace dv
