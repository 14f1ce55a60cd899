// What the comparison finds for one row, and sets of those kinds: the words every layer of
// the comparison shares, from the core's results up to the synchronization options.
#pragma once

#include <cstdint>

#include "platform/persistent.h"

namespace dv {

// What the comparison found for one row.
enum TcmpType : std::uint8_t {
  cmptIdentical = 0,   // the row is on both sides with equal values
  cmptDifferent = 1,   // both sides hold the key, other values differ
  cmptMissing = 2,     // the row exists only in the target
  cmptAdditional = 3,  // the row exists only in the source
  cmptNone = 4,        // no kind; also the row comparison's "no match"
};
// Member names "cmptIdentical" .. "cmptNone" (the set STypes of the synchronization options).
const TEnumInfo& CmpTypeInfo();

// A set of TcmpType: bit k stands for the kind of ordinal k.
using TcmpTypes = std::uint8_t;
constexpr TcmpTypes CmpTypeBit(TcmpType kind) {
  return static_cast<TcmpTypes>(1u << kind);
}
constexpr bool InCmpTypes(TcmpTypes types, TcmpType kind) {
  return (types & CmpTypeBit(kind)) != 0;
}

}  // namespace dv
