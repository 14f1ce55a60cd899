/*
 * Implements a field's typed reads and the lookups on its data type. Each As method asks IsNull
 * first and answers a null value with the zero, false or empty result of its type; otherwise it
 * calls Value() again and leaves the conversion to TVariant. Value() is virtual, so a derived
 * field that overrides it gets these conversions on its own storage.
 */
#include "platform/field.h"

namespace dv {

// The names stand in the order of TFieldType, so a name's position equals its member's value:
// ftBlob is 15 in both. A change to the enum has to be repeated here at the same place.
const TEnumInfo& FieldTypeInfo() {
  static const TEnumInfo info{
      "TFieldType",
      {"ftUnknown",    "ftString",     "ftSmallint", "ftInteger",     "ftWord",      "ftBoolean",
       "ftFloat",      "ftCurrency",   "ftBCD",      "ftDate",        "ftTime",      "ftDateTime",
       "ftBytes",      "ftVarBytes",   "ftAutoInc",  "ftBlob",        "ftMemo",      "ftGraphic",
       "ftFmtMemo",    "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor",    "ftFixedChar",
       "ftWideString", "ftLargeint",   "ftADT",      "ftArray",       "ftReference", "ftDataSet",
       "ftOraBlob",    "ftOraClob",    "ftVariant",  "ftInterface",   "ftIDispatch", "ftGuid",
       "ftTimeStamp",  "ftFMTBcd"},
      0};
  return info;
}

bool IsBlobFieldType(TFieldType type) {
  switch (type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
      return true;
    default:
      return false;
  }
}

TField::TField(std::string field_name, TFieldType data_type, int size)
    : field_name_(std::move(field_name)), data_type_(data_type), size_(size) {}

bool TField::IsNull() const {
  // One copy serves both tests, so Value() runs once here.
  const TVariant v = Value();
  return v.IsNull() || v.IsEmpty();
}

std::string TField::AsString() const {
  return IsNull() ? std::string() : Value().AsString();
}

std::u16string TField::AsWideString() const {
  return IsNull() ? std::u16string() : Value().AsWideString();
}

std::int32_t TField::AsInteger() const {
  return IsNull() ? 0 : Value().AsInteger();
}

std::int64_t TField::AsLargeInt() const {
  return IsNull() ? 0 : Value().AsInt64();
}

double TField::AsFloat() const {
  return IsNull() ? 0.0 : Value().AsDouble();
}

bool TField::AsBoolean() const {
  return IsNull() ? false : Value().AsBoolean();
}

TDateTime TField::AsDateTime() const {
  return IsNull() ? TDateTime() : Value().AsDateTime();
}

std::string TField::AsBytes() const {
  return IsNull() ? std::string() : Value().AsBytes();
}

}  // namespace dv
