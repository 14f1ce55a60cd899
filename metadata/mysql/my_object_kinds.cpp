/*
 * Turns a kind number into its display text by indexing a constant table, so the entries follow
 * the enumeration's order; numbers past the end give an empty string.
 */
#include "metadata/mysql/my_object_kinds.h"

#include <array>

namespace dv {

namespace {

constexpr std::array<const char*, kMyObjectKindCount> kKindNames = {
    "Table",    "Trigger", "Field",       "Procedure", "UDF",
    "Function", "View",    "Foreign Key", "HZ",        "All"};

static_assert(mokAll + 1 == kMyObjectKindCount, "one name per object kind");

}  // namespace

std::string MyObjectKindName(std::uint8_t kind) {
  if (kind >= kKindNames.size()) return {};
  return kKindNames[kind];
}

}  // namespace dv
