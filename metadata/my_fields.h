// The columns of a MySQL table: their types, flags, defaults and collations as SHOW FULL
// COLUMNS reports them, and their column definitions.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/meta_bases.h"
#include "metadata/my_type_texts.h"

namespace dv {

class TMyTable;

class TMyField : public TMetaField {
 public:
  using TMetaField::TMetaField;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TMyFields : public TMetaFields {
 public:
  explicit TMyFields(TObject* owner) : TMetaFields(MetaItemFactory<TMyField>(), owner, false) {}

  bool IsCaseSensitive() const override { return false; }
  TMyField* GetItem(int index) const { return static_cast<TMyField*>(TMetaFields::GetItem(index)); }
  TMyField* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return static_cast<TMyField*>(TMetaFields::FindByName(name, qualifier));
  }
};

}  // namespace dv
