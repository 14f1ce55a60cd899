/*
 * Supplies TMyField's class information, built once and linked to TMetaField's.
 */
#include "metadata/my_fields.h"

namespace dv {

const TClassInfo& TMyField::StaticClassInfo() {
  static const TClassInfo info{"TMyField", &TMetaField::StaticClassInfo(), {}};
  return info;
}

}  // namespace dv
