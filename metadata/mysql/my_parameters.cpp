/*
 * Describes routine parameters to the class-info system and prints them back as SQL.
 * GetParamListText walks the list and takes each type definition from the item's GetCreateSQL,
 * which picks the wording by server version. That version is not stored in the parameter: each
 * call reaches it through the list's owner, so the text follows the ServerVersion of the owning
 * database at that moment.
 */
#include "metadata/mysql/my_parameters.h"

#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_fields.h"
#include "metadata/mysql/my_meta_common.h"

namespace dv {

namespace {

// One bit for each TMyParamFlag: 1 + 2 + 4 + 8 + 16 = 31. A flag added to the enumeration needs
// its bit here too, or the Flags accessor drops it.
constexpr TMyParamFlags kAllParamFlags = 0x1F;

}  // namespace

const TEnumInfo& MyParamTypeInfo() {
  static const TEnumInfo info{"TMyParamType", {"myptIn", "myptOut", "myptInOut"}, 0};
  return info;
}

const TEnumInfo& MyParamFlagInfo() {
  // Names go by bit number, not by mask: mypfBinary is 2 here but 0x04 inside a TMyParamFlags
  // value.
  static const TEnumInfo info{
      "TMyParamFlag",
      {"mypfUnsigned", "mypfZeroFill", "mypfBinary", "mypfASCII", "mypfUnicode"},
      0};
  return info;
}

// ---------------------------------------------------------------------------------------------
// TMyParameter

const TClassInfo& TMyParameter::StaticClassInfo() {
  using T = TMyParameter;
  // Built on the first call and shared by all parameters, which is why the accessors receive the
  // instance as an argument and capture nothing.
  static const TClassInfo info =
      TClassInfoBuilder<T>("TMyParameter", &TMetaObject::StaticClassInfo())
          .StringAccessor(
              "Name", [](T& p) { return p.GetName(); },
              [](T& p, const std::string& v) { p.SetName(v); })
          .OrdinalAccessor(
              "ParamType", TTypeKind::tkEnumeration, "TMyParamType", &MyParamTypeInfo(),
              [](T& p) -> std::int64_t { return p.ParamType(); },
              [](T& p, std::int64_t v) {
                // A number outside the enumeration is ignored and the old direction stays.
                if (MyParamTypeInfo().InRange(v)) p.SetParamType(static_cast<TMyParamType>(v));
              })
          .OrdinalAccessor(
              "DataType", TTypeKind::tkEnumeration, "TMyFieldType", &MyFieldTypeInfo(),
              [](T& p) -> std::int64_t { return p.DataType(); },
              [](T& p, std::int64_t v) {
                if (MyFieldTypeInfo().InRange(v)) p.SetDataType(static_cast<TMyFieldType>(v));
              })
          .OrdinalAccessor(
              "DataSize", TTypeKind::tkInteger, "Integer", nullptr,
              [](T& p) -> std::int64_t { return p.DataSize(); },
              [](T& p, std::int64_t v) { p.SetDataSize(static_cast<std::int32_t>(v)); })
          .OrdinalAccessor(
              "DataPrec", TTypeKind::tkInteger, "Integer", nullptr,
              [](T& p) -> std::int64_t { return p.DataPrec(); },
              [](T& p, std::int64_t v) { p.SetDataPrec(static_cast<std::int32_t>(v)); })
          .StringAccessor(
              "DataEnum", [](T& p) { return p.DataEnum(); },
              [](T& p, const std::string& v) { p.SetDataEnum(v); })
          .OrdinalAccessor(
              "Flags", TTypeKind::tkSet, "Set of TMyParamFlag", &MyParamFlagInfo(),
              [](T& p) -> std::int64_t { return p.Flags(); },
              [](T& p, std::int64_t v) {
                // Unknown bits are cleared, not refused: 0x21 is stored as 0x01, mypfUnsigned
                // alone.
                p.SetFlags(static_cast<TMyParamFlags>(v & kAllParamFlags));
              })
          .Build();
  return info;
}

TMyDatabase* TMyParameter::GetDatabase() const {
  const auto* item = dynamic_cast<const TMetaItem*>(GetOwnerObject());
  return item ? dynamic_cast<TMyDatabase*>(item->GetDatabase()) : nullptr;
}

std::int32_t TMyParameter::Version() const {
  const TMyDatabase* database = GetDatabase();
  return database ? database->ServerVersion : 0;
}

void TMyParameter::Assign(const TPersistent& source) {
  if (const auto* parameter = dynamic_cast<const TMyParameter*>(&source)) {
    param_type_ = parameter->param_type_;
    data_type_ = parameter->data_type_;
    data_size_ = parameter->data_size_;
    data_prec_ = parameter->data_prec_;
    data_enum_ = parameter->data_enum_;
    flags_ = parameter->flags_;
  }
  // Runs for any source, so one that is no TMyParameter still reaches the base assignment while
  // the fields above keep their values.
  TMetaObject::Assign(source);
}

std::string TMyParameter::GetCreateSQL() {
  const std::int32_t version = Version();
  std::string result = GetMyFieldTypeText(version, data_type_, data_size_, data_enum_, data_prec_);
  // A flag the type cannot take is skipped here but stays set in flags_, so it is printed again
  // once the type is changed to one that accepts it.
  if (HasFlag(mypfUnsigned) && MyTypeCanBeUnsigned(data_type_, version)) result += " UNSIGNED";
  if (HasFlag(mypfZeroFill) && MyTypeIsNumeric(data_type_)) result += " ZEROFILL";
  if (HasFlag(mypfBinary) && MyTypeAllowsBinary(data_type_)) result += " BINARY";
  if (HasFlag(mypfASCII) && MyTypeAllowsAscii(data_type_)) result += " ASCII";
  if (HasFlag(mypfUnicode) && MyTypeAllowsUnicode(data_type_)) result += " UNICODE";
  return result;
}

// ---------------------------------------------------------------------------------------------
// TMyParameters

const TClassInfo& TMyParameters::StaticClassInfo() {
  static const TClassInfo info{"TMyParameters", &TPersistent::StaticClassInfo(), {}};
  return info;
}

std::string TMyParameters::GetParamListText() const {
  std::string result;
  for (int i = 0; i < Count(); ++i) {
    TMyParameter* parameter = GetItem(i);
    if (i > 0) result += ", ";
    // IN is MySQL's default direction and is left out, which also suits functions, whose
    // parameters accept no direction word.
    if (parameter->ParamType() == myptOut) {
      result += "OUT ";
    } else if (parameter->ParamType() == myptInOut) {
      result += "INOUT ";
    }
    if (!parameter->Name().empty()) {
      result += MyQuoteIdentifier(parameter->Name(), parameter->GetDatabase());
      result += ' ';
    }
    result += parameter->GetCreateSQL();
  }
  return result;
}

}  // namespace dv
