// The base of every persisted group of desktop preferences (the visual schemes, the language
// list): a TPersistent that can set its defaults and copy itself from a group of the same class.
#pragma once

#include "platform/persistent.h"

namespace dv {

class TSettingsGroup : public TPersistent {
 public:
  // The constructor of a group does not call Reset; the owner does when it wants the defaults.
  TSettingsGroup() = default;
  // Sets the group's defaults.
  virtual void Reset() = 0;

  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info{"TSettingsGroup", &TPersistent::StaticClassInfo(), {}};
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

}  // namespace dv
