// The triggers of a MySQL table (a collection owned by the table) and the database-wide lists
// of trigger and foreign-key names.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/my_meta_item.h"

namespace dv {

class TMyTable;

class TMyTrigger : public TMySubItem {
 public:
  using TMySubItem::TMySubItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TMyTriggers : public TMySubItems {
 public:
  explicit TMyTriggers(TObject* owner) : TMySubItems(MetaItemFactory<TMyTrigger>(), owner, false) {}

  std::int32_t GetObjectType() const override { return 1; }
  TMyTrigger* GetItem(int index) const {
    return static_cast<TMyTrigger*>(TMySubItems::GetItem(index));
  }
};

}  // namespace dv
