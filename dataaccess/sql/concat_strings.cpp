#include "dataaccess/sql/concat_strings.h"

#include <algorithm>
#include <limits>

#include "platform/exceptions.h"

namespace dv {

TConcatStrings::TConcatStrings(std::int32_t initial_capacity)
    : capacity_(std::max<std::int32_t>(initial_capacity, 1)),
      grow_by_(capacity_),
      buffer_(static_cast<std::size_t>(capacity_)) {}

void TConcatStrings::Add(std::u16string_view text) {
  if (text.empty()) return;
  // The capacity grows by whole steps until Length + N < Capacity - 1; the number of steps is
  // worked out at once (in 64 bits, so that nothing overflows on the way).
  const std::int64_t needed = static_cast<std::int64_t>(length_) +
                              static_cast<std::int64_t>(text.size()) + 2;  // < capacity - 1
  if (needed > capacity_) {
    const std::int64_t steps = (needed - capacity_ + grow_by_ - 1) / grow_by_;
    const std::int64_t capacity = capacity_ + steps * static_cast<std::int64_t>(grow_by_);
    if (capacity > std::numeric_limits<std::int32_t>::max())
      throw Exception("Text too long for the string buffer");
    capacity_ = static_cast<std::int32_t>(capacity);
    buffer_.resize(static_cast<std::size_t>(capacity_));
  }
  std::copy(text.begin(), text.end(), buffer_.begin() + length_);
  length_ += static_cast<std::int32_t>(text.size());
}

void TConcatStrings::GetText(std::u16string& text) const {
  text.assign(buffer_.data(), static_cast<std::size_t>(length_));
}

std::u16string TConcatStrings::GetText() const {
  return std::u16string(buffer_.data(), static_cast<std::size_t>(length_));
}

}  // namespace dv
