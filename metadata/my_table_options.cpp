/*
 * Builds the class info of TMyTableOptions once, at its first request.
 */
#include "metadata/my_table_options.h"

namespace dv {

const TClassInfo& TMyTableOptions::StaticClassInfo() {
  static const TClassInfo info{"TMyTableOptions", &TPersistent::StaticClassInfo(), {}};
  return info;
}

}  // namespace dv
