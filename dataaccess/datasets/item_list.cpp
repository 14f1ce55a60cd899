/*
 * Raises EListError for the list template, which passes the offending index, capacity or count.
 * Throwing and text formatting stay here, so the header needs neither include; none of these
 * functions returns.
 */
#include "dataaccess/datasets/item_list.h"

#include "platform/exceptions.h"
#include "platform/format.h"

namespace dv {
namespace {

[[noreturn]] void RaiseListError(const char* format, std::int64_t value) {
  throw EListError(Format(format, {static_cast<long long>(value)}));
}

}  // namespace

void RaiseListIndexError(std::int64_t index) {
  RaiseListError("List Index Error at %d", index);
}

void RaiseListCapacityError(std::int64_t capacity) {
  RaiseListError("List Capacity Error at %d", capacity);
}

void RaiseListCountError(std::int64_t count) {
  RaiseListError("List Count Error at %d", count);
}

}  // namespace dv
