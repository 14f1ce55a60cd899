// The foreign keys of a MySQL table, read from its CREATE text, and their texts.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/meta_bases.h"

namespace dv {

class TMyTable;

class TMyForeignKey : public TMetaForeignKey {
 public:
  using TMetaForeignKey::TMetaForeignKey;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TMyForeignKeys : public TMetaForeignKeys {
 public:
  explicit TMyForeignKeys(TObject* owner)
      : TMetaForeignKeys(MetaItemFactory<TMyForeignKey>(), owner, false) {}

  TMyForeignKey* GetItem(int index) const {
    return static_cast<TMyForeignKey*>(TMetaForeignKeys::GetItem(index));
  }
  TMyForeignKey* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return static_cast<TMyForeignKey*>(TMetaForeignKeys::FindByName(name, qualifier));
  }
};

}  // namespace dv
