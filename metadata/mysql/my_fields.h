// The columns of a MySQL table or view: their types, flags, defaults, collations, generation
// and visibility as the server reports them (SHOW FULL COLUMNS, completed by the information
// schema), their column definition text and their change scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/model/meta_items.h"
#include "metadata/mysql/my_type_texts.h"

namespace dv {

class TMyDatabase;
class TMyTable;

// Column attributes, bits 0 to 8 of TMyFieldFlags.
enum TMyFieldFlag : int {
  myffAutoIncrement,
  myffBinary,
  myffNotNull,
  myffUnsigned,
  myffZeroFill,
  myffPriKey,
  myffUnique,
  myffASCII,    // never set or written
  myffUnicode,  // never set or written
};
using TMyFieldFlags = std::uint16_t;
constexpr TMyFieldFlags MyFieldFlagBit(TMyFieldFlag flag) {
  return static_cast<TMyFieldFlags>(1u << flag);
}

// How a generated column is computed; mygkNone for an ordinary column.
enum TMyGeneratedKind : std::uint8_t {
  mygkNone,
  mygkVirtual,   // GENERATED ALWAYS AS (expr) VIRTUAL
  mygkStored,    // GENERATED ALWAYS AS (expr) STORED (PERSISTENT)
  mygkRowStart,  // GENERATED ALWAYS AS ROW START (system versioning)
  mygkRowEnd,    // GENERATED ALWAYS AS ROW END
};

const TEnumInfo& MyFieldTypeInfo();
const TEnumInfo& MyFieldFlagInfo();

// The DefaultValue of a column whose default is NULL: one character 0.
inline constexpr std::string_view kMyNullDefault{"\0", 1};

// One column as the server reports it: the SHOW FULL COLUMNS row, and what the information
// schema adds (HasInfo) for the same column.
struct TMyColumnRow {
  std::string Field;
  std::string Type;
  std::string Collation;
  std::string Null;
  std::string Key;
  bool DefaultIsNull = true;
  std::string Default;
  std::string Extra;
  std::string Comment;

  bool HasInfo = false;
  // information_schema.COLUMNS.COLUMN_DEFAULT: on MariaDB from 10.2.7 a string literal comes
  // quoted, NULL as the word NULL, an expression as its text; SQL NULL for no default.
  bool InfoDefaultIsNull = true;
  std::string InfoDefault;
  // information_schema.COLUMNS.GENERATION_EXPRESSION ("ROW START"/"ROW END" for the period
  // columns of system versioning); empty for ordinary columns.
  std::string GenerationExpression;
  // The clause of the column-level CHECK constraint (information_schema.CHECK_CONSTRAINTS,
  // LEVEL 'Column'), e.g. json_valid(`j`) of a JSON column; empty when none.
  std::string CheckClause;
};

class TMyField : public TMetaField {
 public:
  using TMetaField::TMetaField;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const std::string& TypeText() const { return type_text_; }
  // The default value: empty for none (a NOT NULL column without DEFAULT clause),
  // kMyNullDefault for NULL (also the implicit default of a nullable column), "''" for the
  // empty string; for an expression default (DefaultIsExpression) the server's expression text.
  const std::string& DefaultValue() const { return default_value_; }
  bool DefaultIsExpression() const { return default_is_expression_; }
  bool HasNullDefault() const { return default_value_ == kMyNullDefault; }
  // Whether the column has a default at all, a NULL default included.
  bool HasDefault() const { return !default_value_.empty(); }
  TMyFieldFlags Flags() const { return flags_; }
  bool HasFlag(TMyFieldFlag flag) const { return (flags_ & MyFieldFlagBit(flag)) != 0; }
  TMyFieldType FieldType() const { return field_type_; }
  // The ENUM or SET value list as the type text writes it, parentheses included.
  const std::string& Values() const { return values_; }
  // The ENUM or SET values unquoted, joined by ",".
  std::string PureValues() const;
  // The ENUM or SET values unquoted, one item each.
  std::vector<std::string> ValueList() const;
  const std::string& Collation() const { return collation_; }
  // The ON UPDATE expression of the column (current_timestamp(3)); empty when none.
  const std::string& OnUpdate() const { return on_update_; }
  TMyGeneratedKind GeneratedKind() const { return generated_kind_; }
  // A generated column is computed by the server: never inserted or updated.
  bool IsGenerated() const { return generated_kind_ != mygkNone; }
  const std::string& GenerationExpression() const { return generation_expression_; }
  bool Invisible() const { return invisible_; }
  const std::string& CheckClause() const { return check_clause_; }

  // Each stores a different value and logs "changed".
  void SetDefaultValue(const std::string& value);
  // An expression default (its SQL text); "changed" when value or kind differ.
  void SetDefaultExpression(const std::string& expression);
  void SetValues(const std::string& value);
  void SetCollation(const std::string& value);
  // Also decides UseDimension for the new type.
  void SetFieldType(TMyFieldType value);
  // NotNull among the flags clears a NULL default.
  void SetFlags(TMyFieldFlags value);
  void SetOnUpdate(const std::string& value);
  void SetGenerated(TMyGeneratedKind kind, const std::string& expression);
  void SetInvisible(bool value);
  void SetCheckClause(const std::string& value);

  // Whether the column definition writes the flag for this column's type and server.
  bool IsFlagAdmitted(TMyFieldFlag flag) const;

  // Reads the column's values from one server row; version is the server's (0: unknown).
  void ReadColumnRow(const TMyColumnRow& row, std::int32_t version);

  void Assign(const TPersistent& source) override;
  // The column definition: name, type and attributes as CREATE TABLE and ALTER TABLE use it.
  std::string GetCreateSQL() override;
  // The ALTER TABLE statements of the logged changes, separated by CR LF.
  std::string GetApplySQL() override;
  // Reads this one column again; EMySQLMetaRefreshFail when the server has no such column.
  void DoRefresh() override;
  void Apply() override;
  // Logs "changed" for a different value.
  void SetDescription(const std::string& value) override;
  std::string GetTypeName() const override;
  std::string GetTypeText() const override { return type_text_; }
  bool GetReadOnly() const override { return IsGenerated(); }

 private:
  TMyDatabase* MyDatabase() const;
  std::int32_t Version() const;
  // The type text describes the current type and is written as it is (newer types).
  bool WritesOwnTypeText() const;
  std::string TypeClause() const;
  std::string DimensionClause() const;
  std::string DefaultClause() const;
  void ReadDefault(const TMyColumnRow& row, std::int32_t version);
  void ReadExtra(const TMyColumnRow& row, bool& default_generated);
  // A literal default of a binary string type that the catalogue may have changed: bytes
  // that are no text come as "?" there.
  bool NeedsExactDefault() const;
  // Reads those defaults byte for byte (through DEFAULT() on the table).
  static void ReadExactDefaults(TMyDatabase* db, const std::string& table,
                                const std::vector<TMyField*>& fields);

  friend class TMyFields;

  std::string type_text_;
  std::string default_value_;
  TMyFieldFlags flags_ = 0;
  TMyFieldType field_type_ = myftTinyInt;
  std::string values_;
  std::string collation_;
  bool default_is_expression_ = false;
  std::string on_update_;
  TMyGeneratedKind generated_kind_ = mygkNone;
  std::string generation_expression_;
  bool invisible_ = false;
  std::string check_clause_;
};

class TMyFields : public TMetaFields {
 public:
  explicit TMyFields(TObject* owner) : TMetaFields(MetaItemFactory<TMyField>(), owner, false) {}

  bool IsCaseSensitive() const override { return false; }
  TMyField* GetItem(int index) const { return static_cast<TMyField*>(TMetaFields::GetItem(index)); }
  TMyField* AddItem() override { return static_cast<TMyField*>(TMetaFields::AddItem()); }
  TMyField* InsertItem(int index) override {
    return static_cast<TMyField*>(TMetaFields::InsertItem(index));
  }
  TMyField* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return static_cast<TMyField*>(TMetaFields::FindByName(name, qualifier));
  }

  // Read the columns (every column's details; names only, or the details of columns never
  // read when the database caches).
  void DoRefreshList() override;
  void DoRefreshListFull() override;

  // The table or view the columns belong to; nullptr for any other owner.
  TMetaObject* ColumnOwner() const;
  // The owner when it is a table.
  TMyTable* OwnerTable() const;

 private:
  void ReadColumns(bool only_unrefreshed);
};

}  // namespace dv
