// The parameters of a MySQL stored procedure or function: one item per parameter with its
// direction, type, size, scale, ENUM/SET value list and type attributes, and the routine's list
// of them, which prints the parameter list of a CREATE text.
//
// The list belongs to its routine (the collection's owner) and never reads anything from a
// server: it is filled by ParseMyRoutineParams (metadata/mysql/my_routine_texts.h) or by callers.
// Parameter setters log nothing.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/model/meta_object_model.h"
#include "metadata/mysql/my_type_texts.h"

namespace dv {

class TMyDatabase;

// The direction of a parameter.
enum TMyParamType : std::uint8_t { myptIn, myptOut, myptInOut };

// Type attributes, bits 0 to 4 of TMyParamFlags.
enum TMyParamFlag : int { mypfUnsigned, mypfZeroFill, mypfBinary, mypfASCII, mypfUnicode };
using TMyParamFlags = std::uint8_t;
constexpr TMyParamFlags MyParamFlagBit(TMyParamFlag flag) {
  return static_cast<TMyParamFlags>(1u << flag);
}

const TEnumInfo& MyParamTypeInfo();
const TEnumInfo& MyParamFlagInfo();

class TMyParameter : public TMetaObject {
 public:
  using TMetaObject::TMetaObject;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TMyParamType ParamType() const { return param_type_; }
  TMyFieldType DataType() const { return data_type_; }
  // The length or precision; 0 when the type was written without one.
  std::int32_t DataSize() const { return data_size_; }
  // The scale.
  std::int32_t DataPrec() const { return data_prec_; }
  // The quoted item list of an ENUM or SET type, as written between its parentheses.
  const std::string& DataEnum() const { return data_enum_; }
  TMyParamFlags Flags() const { return flags_; }
  bool HasFlag(TMyParamFlag flag) const { return (flags_ & MyParamFlagBit(flag)) != 0; }

  // Each stores the value; nothing is logged.
  void SetParamType(TMyParamType value) { param_type_ = value; }
  void SetDataType(TMyFieldType value) { data_type_ = value; }
  void SetDataSize(std::int32_t value) { data_size_ = value; }
  void SetDataPrec(std::int32_t value) { data_prec_ = value; }
  void SetDataEnum(const std::string& value) { data_enum_ = value; }
  void SetFlags(TMyParamFlags value) { flags_ = value; }
  void IncludeFlag(TMyParamFlag flag) { flags_ |= MyParamFlagBit(flag); }

  // The MySQL database of the routine that owns the parameter list; nullptr when the list has
  // no owner, the owner is no item of a database, or its database is no MySQL one.
  TMyDatabase* GetDatabase() const;

  // From a parameter: direction, type, size, scale, value list and flags; then the name.
  void Assign(const TPersistent& source) override;
  // The type definition: the type text (DECIMAL(10,2), ENUM('a','b'), INT) followed by the
  // attributes in the order UNSIGNED ZEROFILL BINARY ASCII UNICODE, each only where the type
  // takes it. The name and the direction are not part of it.
  std::string GetCreateSQL() override;

 private:
  // The owner database's server version; 0 without one.
  std::int32_t Version() const;

  TMyParamType param_type_ = myptIn;
  TMyFieldType data_type_ = myftTinyInt;
  std::int32_t data_size_ = 0;
  std::int32_t data_prec_ = 0;
  std::string data_enum_;
  TMyParamFlags flags_ = 0;
};

class TMyParameters : public TTypedMetaCollection<TMyParameter, TMetaCollection> {
 public:
  // Owner: the routine (not owned).
  explicit TMyParameters(TObject* owner)
      : TTypedMetaCollection(MetaItemFactory<TMyParameter>(), owner, false) {}

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The list is never read from a server.
  void DoRefreshList() override {}
  void DoRefreshListFull() override {}

  TMyParameter* Add() { return AddItem(); }

  // The parameter list of a CREATE text, items joined by ", ": each the direction ("OUT ",
  // "INOUT ", nothing for IN), the quoted name and a blank where the item has a name, and the
  // item's type definition (GetCreateSQL).
  std::string GetParamListText() const;
};

}  // namespace dv
