/*
 * Builds, once, the class info that links TMyTrigger to TMyMetaItem.
 */
#include "metadata/my_triggers.h"

namespace dv {

const TClassInfo& TMyTrigger::StaticClassInfo() {
  static const TClassInfo info{"TMyTrigger", &TMyMetaItem::StaticClassInfo(), {}};
  return info;
}

}  // namespace dv
