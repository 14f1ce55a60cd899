// The indexes of a MySQL table and their parts, as SHOW INDEX reports them, and their texts.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/meta_bases.h"

namespace dv {

class TMyTable;

class TMyIndex : public TMetaIndex {
 public:
  using TMetaIndex::TMetaIndex;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TMyIndices : public TMetaIndices {
 public:
  explicit TMyIndices(TObject* owner) : TMetaIndices(MetaItemFactory<TMyIndex>(), owner, false) {}

  bool IsCaseSensitive() const override { return false; }
  TMyIndex* GetItem(int index) const {
    return static_cast<TMyIndex*>(TMetaIndices::GetItem(index));
  }
  TMyIndex* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return static_cast<TMyIndex*>(TMetaIndices::FindByName(name, qualifier));
  }
};

}  // namespace dv
