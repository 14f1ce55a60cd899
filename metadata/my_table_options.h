// The options of a MySQL table (engine-independent CREATE TABLE options and status values)
// with their change flags and texts.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/my_type_texts.h"
#include "platform/persistent.h"

namespace dv {

class TMyTable;

class TMyTableOptions : public TPersistent {
 public:
  explicit TMyTableOptions(TMyTable* table) : table_(table) {}

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TMyTable* Table() const { return table_; }

 private:
  TMyTable* table_;
};

}  // namespace dv
