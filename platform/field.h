// Fields: the named, typed values of one row, in the manner of the class library's field
// objects. A field holds its own value; datasets derive fields that read and write the value
// in their row buffers.
//
// Values keep the exact form the server sent, so that a literal built from them matches the
// row again:
// - integers as 32/64-bit signed or 64-bit unsigned values (BIGINT UNSIGNED up to 2^64-1);
// - DOUBLE as the double read; FLOAT as the single-precision value widened to double;
// - DECIMAL (ftBCD, ftFMTBcd) as its exact text;
// - DATE, TIME, DATETIME, TIMESTAMP as the server's text ("2020-05-00", "-838:59:59.000000",
//   "0000-00-00 00:00:00.123456"): fractional seconds, zero dates and zero parts, times beyond
//   24 hours and negative times stay as they are; AsDateTime converts where it can;
// - binary strings and BLOBs as raw bytes (TVariant::FromBytes); texts as UTF-16.
#pragma once

#include <cstdint>
#include <string>

#include "platform/field_types.h"
#include "platform/persistent.h"
#include "platform/variant.h"

namespace dv {

// True for the types the class library treats as BLOBs (memos included).
bool IsBlobFieldType(TFieldType type);

// The names of TFieldType's members (ftUnknown ... ftFMTBcd).
const TEnumInfo& FieldTypeInfo();

class TField : public TObject {
 public:
  TField(std::string field_name, TFieldType data_type, int size = 0);

  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string name) { field_name_ = std::move(name); }
  TFieldType DataType() const { return data_type_; }
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool IsBlob() const { return IsBlobFieldType(data_type_); }

  // The value; Null when the field is null.
  virtual TVariant Value() const { return value_; }
  virtual void SetValue(const TVariant& value) { value_ = value; }
  bool IsNull() const;
  void Clear() { SetValue(TVariant::Null()); }

  // Conversions of the value (EConvertError when it cannot be converted; a null value gives
  // 0, false or the empty text as the class library does).
  std::string AsString() const;
  std::u16string AsWideString() const;
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  std::string AsBytes() const;

 private:
  std::string field_name_;
  TFieldType data_type_;
  int size_;
  bool read_only_ = false;
  bool required_ = false;
  TVariant value_ = TVariant::Null();
};

}  // namespace dv
