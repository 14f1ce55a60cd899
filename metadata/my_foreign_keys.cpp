/*
 * Supplies TMyForeignKey's class information, built once and linked to TMetaForeignKey's.
 */
#include "metadata/my_foreign_keys.h"

namespace dv {

const TClassInfo& TMyForeignKey::StaticClassInfo() {
  static const TClassInfo info{"TMyForeignKey", &TMetaForeignKey::StaticClassInfo(), {}};
  return info;
}

}  // namespace dv
