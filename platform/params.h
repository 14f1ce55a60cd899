// Statement parameters in the manner of the class library's parameter collection: named,
// typed values that a dataset substitutes into its statement text.
//
// Names are UTF-16 (they come from statement texts) and are compared without regard to the
// case of ASCII letters. A parameter's value is a TVariant; Unassigned and Null both count as
// null. Setting a value through one of the typed setters also gives an untyped parameter the
// matching field type, and marks the parameter as bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/collection.h"
#include "platform/date_time.h"
#include "platform/field_types.h"
#include "platform/variant.h"

namespace dv {

enum TParamType : std::uint8_t {
  ptUnknown,
  ptInput,
  ptOutput,
  ptInputOutput,
  ptResult,
};

// The field type a value of this kind gives an untyped parameter (ftUnknown for Unassigned
// and Null).
TFieldType FieldTypeOfVariant(const TVariant& value);

// The names of TParamType's members.
const TEnumInfo& ParamTypeInfo();

// Published: DataType, Name, ParamType and Value (a variant: its text; stored only for a bound
// parameter and only where the storage's kinds include variants).
class TParam : public TCollectionItem {
 public:
  TParam() = default;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const std::u16string& Name() const { return name_; }
  void SetName(std::u16string_view name) { name_ = name; }
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType type) { data_type_ = type; }
  TParamType ParamType() const { return param_type_; }
  void SetParamType(TParamType type) { param_type_ = type; }
  // True once a value was given (a null value included).
  bool Bound() const { return bound_; }
  void SetBound(bool value) { bound_ = value; }

  const TVariant& Value() const { return value_; }
  // Stores the value and marks the parameter bound; an untyped parameter takes the type of
  // the value (FieldTypeOfVariant).
  void SetValue(const TVariant& value);
  // Null or Unassigned.
  bool IsNull() const { return value_.IsNull() || value_.IsEmpty(); }
  // The value becomes Null; type and binding stay.
  void Clear() { value_ = TVariant::Null(); }

  // Conversions of the value; a null value gives the empty text, 0 or false. A value that
  // does not convert raises EConvertError.
  std::string AsString() const;
  std::u16string AsWideString() const;
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;

  // Typed setters: the value, and the type named when the parameter is untyped.
  void SetAsString(std::string_view value);         // ftString
  void SetAsWideString(std::u16string_view value);  // ftWideString
  void SetAsInteger(std::int32_t value);            // ftInteger
  void SetAsLargeInt(std::int64_t value);           // ftLargeint
  void SetAsFloat(double value);                    // ftFloat
  void SetAsBoolean(bool value);                    // ftBoolean
  void SetAsDateTime(TDateTime value);              // ftDateTime
  void SetAsBlob(std::string bytes);                // ftBlob; raw bytes

  // Copies name, types, value and binding of another parameter.
  void Assign(const TPersistent& source) override;
  // Copies type, value and binding (not the name or the parameter type).
  void AssignValue(const TParam& source);

 private:
  void SetTyped(const TVariant& value, TFieldType type);

  std::u16string name_;
  TFieldType data_type_ = ftUnknown;
  TParamType param_type_ = ptUnknown;
  TVariant value_;
  bool bound_ = false;
};

// An owning, ordered list of parameters. Names need not be unique (lookups return the first).
class TParams : public TOwnedCollection<TParam> {
 public:
  TParams() = default;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Appends a parameter with that type, name and parameter type, unbound and Unassigned.
  TParam* CreateParam(TFieldType type, std::u16string_view name, TParamType param_type);
  // The first parameter of that name; nullptr when there is none.
  TParam* FindParam(std::u16string_view name) const;
  TParam* FindParam(std::string_view name) const;  // UTF-8 name
  // As FindParam, but raises EDatabaseError "Parameter '%s' not found" when there is none.
  TParam& ParamByName(std::u16string_view name) const;
  TParam& ParamByName(std::string_view name) const;

  // For every parameter of source, the parameter of the same name here (when there is one)
  // takes its type, value and binding.
  void AssignValues(const TParams& source);
  // Same count and, position by position, same name, type and value.
  bool IsEqual(const TParams& other) const;
};

}  // namespace dv
