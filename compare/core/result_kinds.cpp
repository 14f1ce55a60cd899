/*
 * Gives every caller one shared table of the row kinds' names, in ordinal order.
 */
#include "compare/core/result_kinds.h"

namespace dv {

const TEnumInfo& CmpTypeInfo() {
  static const TEnumInfo info{
      "TcmpType",
      {"cmptIdentical", "cmptDifferent", "cmptMissing", "cmptAdditional", "cmptNone"},
      0};
  return info;
}

}  // namespace dv
