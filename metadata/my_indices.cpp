/*
 * Supplies TMyIndex's class information, built once and linked to TMetaIndex's.
 */
#include "metadata/my_indices.h"

namespace dv {

const TClassInfo& TMyIndex::StaticClassInfo() {
  static const TClassInfo info{"TMyIndex", &TMetaIndex::StaticClassInfo(), {}};
  return info;
}

}  // namespace dv
