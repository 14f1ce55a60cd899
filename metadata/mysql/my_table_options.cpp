/*
 * Holds a MySQL table's options: reads them from a status row, tracks which were changed, and
 * writes them back as option clauses. The setters store a value and, unless the owning table is
 * loading, flag its kind in a bit mask; a status read goes through the same setters. A second mask
 * records which kinds the server's create options named. The text methods walk one fixed kind
 * list, so clause order is stable, and use the two masks to choose which clauses to write.
 */
#include "metadata/mysql/my_table_options.h"

#include <algorithm>
#include <limits>

#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_table.h"
#include "platform/dataset.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// An integer text as a 32-bit value: empty or not a number gives 0, a number beyond the range
// gives the nearest end of it.
std::int32_t IntegerOr0(const std::string& text) {
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value)) return 0;
  // The clamp must come before the narrowing cast, which would otherwise keep only the low 32
  // bits: 5000000000 becomes 2147483647 here, not 705032704.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// An option flag: set exactly when the value is the integer 1.
bool FlagValue(const std::string& text) {
  // "1" gives true; "0", "2", an empty text and a word all give false.
  std::int64_t value = 0;
  return TryStrToInt64(text, value) && value == 1;
}

// A column the row does not have reads as empty text, which the callers then treat as 0 or as an
// option not given.
std::string MyTableOptionsTextOf(const TDataSet& row, const char* column) {
  const TDataSetField* field = row.FindField(column);
  return field ? field->AsString() : std::string();
}

// One bit per option kind, so a kind's number must stay below 16 to fit the masks: number 3 gives
// 8, while number 16 would be cut to 0 and never register.
std::uint16_t Bit(TMyTableOptionKind kind) {
  return static_cast<std::uint16_t>(1u << static_cast<unsigned>(kind));
}

// Option numbers in clause order.
constexpr TMyTableOptionKind kAllKinds[] = {
    mytokCheckSum,     mytokDelayKeyWrite, mytokPackKeys, mytokAutoIncrement,
    mytokAvgRowLength, mytokMinRows,       mytokMaxRows,  mytokUnion,
    mytokPassword,     mytokRowFormat,     mytokRaidType, mytokCharsetCollation,
};

// Stores a different value; whether it was different.
template <class T>
bool Store(T& member, const T& value) {
  // The result lets a setter flag a change only for a real difference; storing an equal value
  // leaves the change bits as they were.
  if (member == value) return false;
  member = value;
  return true;
}

template <class T>
std::int64_t Ordinal(T value) {
  return static_cast<std::int64_t>(value);
}

}  // namespace

const TEnumInfo& MyRowFormatInfo() {
  static const TEnumInfo info{
      "TMyRowFormat",
      {"myrfDefault", "myrfFixed", "myrfDynamic", "myrfCompressed", "myrfRedundant", "myrfCompact"},
      0};
  return info;
}

// Property access by name goes through the public getters and setters, so a value written this way
// is flagged as changed just like a direct call.
const TClassInfo& TMyTableOptions::StaticClassInfo() {
  using O = TMyTableOptions;
  const TTypeKind kEnum = TTypeKind::tkEnumeration;
  const TTypeKind kInt = TTypeKind::tkInteger;
  static const TClassInfo info =
      TClassInfoBuilder<O>("TMyTableOptions", &TPersistent::StaticClassInfo())
          .OrdinalAccessor(
              "CheckSum", kEnum, "Boolean", &BooleanTypeInfo(),
              [](O& o) { return Ordinal(o.CheckSum()); },
              [](O& o, std::int64_t v) { o.SetCheckSum(v != 0); })
          .OrdinalAccessor(
              "DelayKeyWrite", kEnum, "Boolean", &BooleanTypeInfo(),
              [](O& o) { return Ordinal(o.DelayKeyWrite()); },
              [](O& o, std::int64_t v) { o.SetDelayKeyWrite(v != 0); })
          .OrdinalAccessor(
              "PackKeys", kEnum, "Boolean", &BooleanTypeInfo(),
              [](O& o) { return Ordinal(o.PackKeys()); },
              [](O& o, std::int64_t v) { o.SetPackKeys(v != 0); })
          .OrdinalAccessor(
              "AutoIncrement", kInt, "Integer", nullptr,
              [](O& o) { return Ordinal(o.AutoIncrement()); },
              [](O& o, std::int64_t v) { o.SetAutoIncrement(static_cast<std::int32_t>(v)); })
          .OrdinalAccessor(
              "AvgRowLength", kInt, "Integer", nullptr,
              [](O& o) { return Ordinal(o.AvgRowLength()); },
              [](O& o, std::int64_t v) { o.SetAvgRowLength(static_cast<std::int32_t>(v)); })
          .OrdinalAccessor(
              "MinRows", kInt, "Integer", nullptr, [](O& o) { return Ordinal(o.MinRows()); },
              [](O& o, std::int64_t v) { o.SetMinRows(static_cast<std::int32_t>(v)); })
          .OrdinalAccessor(
              "MaxRows", kInt, "Integer", nullptr, [](O& o) { return Ordinal(o.MaxRows()); },
              [](O& o, std::int64_t v) { o.SetMaxRows(static_cast<std::int32_t>(v)); })
          .StringAccessor(
              "Union", [](O& o) { return o.Union(); },
              [](O& o, const std::string& v) { o.SetUnion(v); })
          .StringAccessor(
              "Password", [](O& o) { return o.Password(); },
              [](O& o, const std::string& v) { o.SetPassword(v); })
          // The table the options belong to, stored by its name only (its own properties hold
          // these options: stored in full, it would hold itself).
          .Reference<TMyTable>(
              "Table", [](O& o) { return o.Table(); }, {}, "TMyTable",
              [](TMyTable& table) { return table.GetName(); })
          .OrdinalAccessor(
              "RowFormat", kEnum, "TMyRowFormat", &MyRowFormatInfo(),
              [](O& o) { return Ordinal(o.RowFormat()); },
              [](O& o, std::int64_t v) {
                // An ordinal outside the enumeration is ignored and the current row format stays,
                // so the cast never yields an unnamed value.
                if (MyRowFormatInfo().InRange(v)) o.SetRowFormat(static_cast<TMyRowFormat>(v));
              })
          .StringAccessor(
              "Collation", [](O& o) { return o.Collation(); },
              [](O& o, const std::string& v) { o.SetCollation(v); })
          .Build();
  return info;
}

// While the table is loading, values are stored without a change bit, so what the server reported
// does not show up as an edit. Options without a table always record the change.
void TMyTableOptions::MarkChanged(TMyTableOptionKind kind) {
  if (!table_ || !table_->IsLoading()) change_bits_ |= Bit(kind);
}

bool TMyTableOptions::IsChanged(TMyTableOptionKind kind) const {
  return (change_bits_ & Bit(kind)) != 0;
}

// With keep set, the bits survive and the same changes can be written again. The declared bits are
// not touched either way.
void TMyTableOptions::ClearChanges(bool keep) {
  if (!keep) change_bits_ = 0;
}

// Like the setters below, this compares with the current value only: switching on and then off
// again leaves the bit set, although the value is back where it began.
void TMyTableOptions::SetCheckSum(bool value) {
  if (Store(values_.CheckSum, value)) MarkChanged(mytokCheckSum);
}
void TMyTableOptions::SetDelayKeyWrite(bool value) {
  if (Store(values_.DelayKeyWrite, value)) MarkChanged(mytokDelayKeyWrite);
}
void TMyTableOptions::SetPackKeys(bool value) {
  if (Store(values_.PackKeys, value)) MarkChanged(mytokPackKeys);
}
void TMyTableOptions::SetAutoIncrement(std::int32_t value) {
  if (Store(values_.AutoIncrement, value)) MarkChanged(mytokAutoIncrement);
}
void TMyTableOptions::SetAvgRowLength(std::int32_t value) {
  if (Store(values_.AvgRowLength, value)) MarkChanged(mytokAvgRowLength);
}
void TMyTableOptions::SetMinRows(std::int32_t value) {
  if (Store(values_.MinRows, value)) MarkChanged(mytokMinRows);
}
void TMyTableOptions::SetMaxRows(std::int32_t value) {
  if (Store(values_.MaxRows, value)) MarkChanged(mytokMaxRows);
}
void TMyTableOptions::SetUnion(const std::string& value) {
  if (Store(values_.Union, value)) MarkChanged(mytokUnion);
}
void TMyTableOptions::SetPassword(const std::string& value) {
  if (Store(values_.Password, value)) MarkChanged(mytokPassword);
}
void TMyTableOptions::SetRowFormat(TMyRowFormat value) {
  if (Store(values_.RowFormat, value)) MarkChanged(mytokRowFormat);
}
void TMyTableOptions::SetCollation(const std::string& value) {
  if (Store(values_.Collation, value)) MarkChanged(mytokCharsetCollation);
}

// Joins the clauses with single spaces. The server version decides which clauses are supported, so
// without a MySQL database the result is empty.
std::string TMyTableOptions::OptionsText(bool declared_only) const {
  const TMyDatabase* database = table_ ? table_->GetMyDatabase() : nullptr;
  if (!database) return {};
  std::string result;
  for (TMyTableOptionKind kind : kAllKinds) {
    // These two kinds skip the declared test. Collation never gets a declared bit, and a union
    // list can come from the CREATE statement instead of the create options; during loading
    // neither gets a change bit, so the filter would drop them.
    const bool always = kind == mytokCharsetCollation || kind == mytokUnion;
    // For example, a row length average that the server merely reports is left out, but it is
    // written once the create options name it or a setter changes it.
    if (declared_only && !always && (declared_bits_ & Bit(kind)) == 0 && !IsChanged(kind)) continue;
    const std::string text =
        GetMyTableOptionTextIfSupported(values_, kind, database->ServerVersion);
    if (text.empty()) continue;
    if (!result.empty()) result += ' ';
    result += text;
  }
  return result;
}

std::string TMyTableOptions::GetOptionsText() const {
  return OptionsText(false);
}

std::string TMyTableOptions::GetDeclaredOptionsText() const {
  return OptionsText(true);
}

// Unlike the other texts, this one needs no database and applies no version filter. Clauses are
// separated by CR LF, and the result is empty when nothing was changed.
std::string TMyTableOptions::GetChangedOptionsText() const {
  std::string result;
  for (TMyTableOptionKind kind : kAllKinds) {
    if (!IsChanged(kind)) continue;
    const std::string text = GetMyTableOptionText(values_, kind);
    if (text.empty()) continue;
    if (!result.empty()) result += "\r\n";
    result += text;
  }
  return result;
}

// The row format column is read first because the create options may then replace it. The password
// is not read here and keeps its value.
void TMyTableOptions::ReadStatusRow(const TDataSet& row) {
  SetRowFormat(GetMyRowFormat(AsciiUpper(Trim(MyTableOptionsTextOf(row, "Row_format")))));
  SetAutoIncrement(IntegerOr0(MyTableOptionsTextOf(row, "Auto_increment")));
  SetAvgRowLength(IntegerOr0(MyTableOptionsTextOf(row, "Avg_row_length")));
  SetCollation(MyTableOptionsTextOf(row, "Collation"));
  ReadCreateOptions(MyTableOptionsTextOf(row, "Create_options"));
}

void TMyTableOptions::ReadCreateOptions(const std::string& text) {
  // Starts afresh, so an option dropped on the server since the last read no longer counts as
  // declared. A bit depends on the clause being present, not on its value: one that reads as 0 is
  // still declared, though its flag becomes false.
  declared_bits_ = 0;
  for (TMyTableOptionKind kind : kAllKinds)
    if (kind != mytokCharsetCollation && !ParseMyTableOption(text, kind).empty())
      declared_bits_ |= Bit(kind);
  // An option missing from the text parses as empty and so resets its value to false or 0,
  // clearing what an earlier read left.
  SetCheckSum(FlagValue(ParseMyTableOption(text, mytokCheckSum)));
  SetMaxRows(IntegerOr0(ParseMyTableOption(text, mytokMaxRows)));
  SetMinRows(IntegerOr0(ParseMyTableOption(text, mytokMinRows)));
  SetPackKeys(FlagValue(ParseMyTableOption(text, mytokPackKeys)));
  SetDelayKeyWrite(FlagValue(ParseMyTableOption(text, mytokDelayKeyWrite)));
  const std::string row_format = ParseMyTableOption(text, mytokRowFormat);
  // A missing or unrecognised format, or the default one, leaves the value taken from the row
  // format column in place.
  if (!row_format.empty()) {
    const TMyRowFormat format = GetMyRowFormat(row_format);
    if (format != myrfDefault && format != values_.RowFormat) SetRowFormat(format);
  }
  // Without a union clause in the text this empties the list, so a list taken from the CREATE
  // statement has to be stored after this call.
  SetUnion(ParseMyTableOption(text, mytokUnion));
}

// Copies values and both masks directly, not through the setters, so the target takes over the
// source's change state instead of flagging each difference. The owning table stays as it is. A
// source of another type is left to the base class.
void TMyTableOptions::Assign(const TPersistent& source) {
  if (const auto* other = dynamic_cast<const TMyTableOptions*>(&source)) {
    if (other == this) return;
    values_ = other->values_;
    change_bits_ = other->change_bits_;
    declared_bits_ = other->declared_bits_;
    return;
  }
  TPersistent::Assign(source);
}

}  // namespace dv
