// A growable buffer of UTF-16 characters for building long texts piece by piece.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/persistent.h"

namespace dv {

// A buffer that collects UTF-16 pieces without reallocating the text at every append: it grows
// in steps of the capacity it was created with and always keeps at least two characters free
// (Length + 1 < Capacity). Raises Exception when the text would outgrow 32-bit lengths.
class TConcatStrings : public TObject {
 public:
  // A capacity below 1 is taken as 1, so that the buffer can always grow.
  explicit TConcatStrings(std::int32_t initial_capacity);

  void Add(std::u16string_view text);
  void GetText(std::u16string& text) const;
  std::u16string GetText() const;

  std::int32_t Capacity() const { return capacity_; }
  std::int32_t GrowBy() const { return grow_by_; }
  std::int32_t Length() const { return length_; }

 private:
  std::int32_t capacity_;
  std::int32_t grow_by_;
  std::int32_t length_ = 0;
  std::vector<char16_t> buffer_;
};

}  // namespace dv
