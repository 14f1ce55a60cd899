/*
 * Keeps the values that statement parameters carry, together with a field type and a bound flag.
 * The setters end in SetTyped or SetValue, which store the value, mark the parameter bound and
 * fill in the type while it is still ftUnknown. The As getters test for null before they ask the
 * variant to convert. TParams finds a parameter by a linear search on its name, and ParamByName
 * and AssignValues both rest on that FindParam.
 */
#include "platform/params.h"

#include "platform/exceptions.h"
#include "platform/field.h"
#include "platform/text_conv.h"

namespace dv {

TFieldType FieldTypeOfVariant(const TVariant& value) {
  switch (value.VarType()) {
    case varBoolean:
      return ftBoolean;
    case varInteger:
      return ftInteger;
    case varInt64:
    case varUInt64:
      return ftLargeint;
    case varDouble:
      return ftFloat;
    case varCurrency:
      return ftCurrency;
    case varDate:
      return ftDateTime;
    case varString:
      return ftString;
    case varUString:
      return ftWideString;
    case varBytes:
      return ftBlob;
    case varEmpty:
    // A null gives no type, so an untyped parameter stays ftUnknown and a later value can still
    // set it.
    case varNull:
      break;
  }
  return ftUnknown;
}

// --- TParam ---------------------------------------------------------------------------------

const TEnumInfo& ParamTypeInfo() {
  // The order must follow TParamType, since a name's index is its ordinal: ptOutput is 2 and
  // names[2] is "ptOutput".
  static const TEnumInfo info{
      "TParamType", {"ptUnknown", "ptInput", "ptOutput", "ptInputOutput", "ptResult"}, 0};
  return info;
}

const TClassInfo& TParam::StaticClassInfo() {
  static const TClassInfo info = [] {
    TClassInfoBuilder<TParam> builder("TParam", &TPersistent::StaticClassInfo());
    // DataType comes before Value because properties load in this order. With ftInteger already
    // set, loading the text "5" leaves the type ftInteger, though the variant is then built from
    // text.
    builder.Enum("DataType", &TParam::data_type_, FieldTypeInfo())
        .WideString("Name", &TParam::name_)
        .Enum("ParamType", &TParam::param_type_, ParamTypeInfo());
    TPropInfo value;
    value.name = "Value";
    value.kind = TTypeKind::tkVariant;
    value.type_name = "Variant";
    value.get_string = [](TPersistent& o) {
      const auto& param = static_cast<TParam&>(o);
      return param.IsNull() ? std::string() : param.AsString();
    };
    value.set_string = [](TPersistent& o, const std::string& text) {
      static_cast<TParam&>(o).SetValue(TVariant(text));
    };
    // A parameter that was never given a value stays without one (not an empty text).
    value.is_stored = [](TPersistent& o) { return static_cast<TParam&>(o).Bound(); };
    return builder.Add(std::move(value)).Build();
  }();
  return info;
}

void TParam::SetValue(const TVariant& value) {
  value_ = value;
  bound_ = true;
  // The first type sticks: after an integer, a double stored here leaves ftInteger in place while
  // the variant holds the double. A null binds an untyped parameter but leaves it ftUnknown.
  if (data_type_ == ftUnknown) data_type_ = FieldTypeOfVariant(value);
}

void TParam::SetTyped(const TVariant& value, TFieldType type) {
  value_ = value;
  bound_ = true;
  if (data_type_ == ftUnknown) data_type_ = type;
}

std::string TParam::AsString() const {
  return IsNull() ? std::string() : value_.AsString();
}

std::u16string TParam::AsWideString() const {
  return IsNull() ? std::u16string() : value_.AsWideString();
}

std::int32_t TParam::AsInteger() const {
  return IsNull() ? 0 : value_.AsInteger();
}

std::int64_t TParam::AsLargeInt() const {
  return IsNull() ? 0 : value_.AsInt64();
}

double TParam::AsFloat() const {
  return IsNull() ? 0.0 : value_.AsDouble();
}

bool TParam::AsBoolean() const {
  return IsNull() ? false : value_.AsBoolean();
}

TDateTime TParam::AsDateTime() const {
  return IsNull() ? TDateTime(0) : value_.AsDateTime();
}

void TParam::SetAsString(std::string_view value) {
  SetTyped(TVariant(value), ftString);
}

void TParam::SetAsWideString(std::u16string_view value) {
  SetTyped(TVariant(value), ftWideString);
}

void TParam::SetAsInteger(std::int32_t value) {
  SetTyped(TVariant(value), ftInteger);
}

void TParam::SetAsLargeInt(std::int64_t value) {
  SetTyped(TVariant(value), ftLargeint);
}

void TParam::SetAsFloat(double value) {
  SetTyped(TVariant(value), ftFloat);
}

void TParam::SetAsBoolean(bool value) {
  SetTyped(TVariant(value), ftBoolean);
}

void TParam::SetAsDateTime(TDateTime value) {
  SetTyped(TVariant(value), ftDateTime);
}

void TParam::SetAsBlob(std::string bytes) {
  SetTyped(TVariant::FromBytes(std::move(bytes)), ftBlob);
}

void TParam::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TParam*>(&source);
  if (other == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  if (other == this) return;
  name_ = other->name_;
  param_type_ = other->param_type_;
  AssignValue(*other);
}

// Overwrites the type even where this parameter already has one, unlike the setters, and an
// unbound source makes this one unbound.
void TParam::AssignValue(const TParam& source) {
  if (&source == this) return;
  data_type_ = source.data_type_;
  value_ = source.value_;
  bound_ = source.bound_;
}

// --- TParams --------------------------------------------------------------------------------

const TClassInfo& TParams::StaticClassInfo() {
  static const TClassInfo info{"TParams", &TPersistent::StaticClassInfo(), {}};
  return info;
}

TParam* TParams::CreateParam(TFieldType type, std::u16string_view name, TParamType param_type) {
  TParam* param = Add();
  param->SetName(name);
  param->SetDataType(type);
  param->SetParamType(param_type);
  return param;
}

TParam* TParams::FindParam(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    TParam* param = Items(i);
    if (SameText(param->Name(), name)) return param;
  }
  return nullptr;
}

TParam* TParams::FindParam(std::string_view name) const {
  return FindParam(Utf8ToUtf16(name));
}

TParam& TParams::ParamByName(std::u16string_view name) const {
  TParam* param = FindParam(name);
  if (param == nullptr) throw EDatabaseError("Parameter '" + Utf16ToUtf8(name) + "' not found");
  return *param;
}

TParam& TParams::ParamByName(std::string_view name) const {
  return ParamByName(Utf8ToUtf16(name));
}

void TParams::AssignValues(const TParams& source) {
  // Without this return a list with duplicate names would alter itself: with A=1 and A=2, the
  // second would be copied onto the first.
  if (&source == this) return;
  for (int i = 0; i < source.Count(); ++i) {
    const TParam* from = source.Items(i);
    // Two source parameters of one name both land on the first match here, so the later one wins.
    if (TParam* to = FindParam(from->Name())) to->AssignValue(*from);
  }
}

bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TParam* a = Items(i);
    const TParam* b = other.Items(i);
    // Names must match exactly here, so "id" and "ID" differ although FindParam treats them as
    // one. The variant types are compared too, so an integer 1 and a double 1.0 are unequal.
    // Parameter type and binding are not compared.
    if (a->Name() != b->Name() || a->DataType() != b->DataType() ||
        a->Value().VarType() != b->Value().VarType() || !(a->Value() == b->Value()))
      return false;
  }
  return true;
}

}  // namespace dv
