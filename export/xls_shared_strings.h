// The shared string table (SST) of a workbook: every text cell refers to an entry of it by
// index. AddString hands out the index of a text (entries in order of first use, equal texts
// share one entry, comparison exact and case-sensitive); SaveToStream writes the SST record and
// its CONTINUE records into the globals tables. The index is a hash map, so adding n texts takes
// time in proportion to their length, and memory holds each distinct text once.
//
// Layout (BIFF8): SST data = total count (u32), unique count (u32), then per entry the character
// count (u16), the option byte 1 and the characters in UTF-16LE. A record holds at most 8224
// data bytes. An entry that does not fit into the rest of the current record opens the next
// CONTINUE record whole, unless it is longer than a whole record, or is the first entry of the
// SST record itself (which would otherwise hold nothing after the counts, a layout some readers
// cannot follow): then it is cut into pieces, its count and option byte always in the first
// piece, every further piece at the start of a CONTINUE record, beginning with the option byte 1.
// A piece never divides a character, and never a surrogate pair.
//
// Texts longer than kMaxTextLength (32767, the most a cell holds) are cut to that length (one
// less when the cut would divide a surrogate pair); CutCount says how many AddString calls cut
// their text, so that the caller can note it. One workbook only; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dv {

class TsstStrings {
 public:
  static constexpr std::size_t kMaxTextLength = 32767;

  TsstStrings() = default;
  TsstStrings(const TsstStrings&) = delete;
  TsstStrings& operator=(const TsstStrings&) = delete;

  // Adds one use of the text (cut to kMaxTextLength) and returns the index of its entry.
  std::uint32_t AddString(std::u16string_view text);
  // Appends the SST record and its CONTINUE records; raises EFileError when the stream fails.
  void SaveToStream(std::ostream& out) const;

  std::uint32_t TotalCount() const { return total_count_; }  // AddString calls
  std::uint32_t UniqueCount() const { return static_cast<std::uint32_t>(entries_.size()); }
  std::uint32_t CutCount() const { return cut_count_; }  // AddString calls that cut

 private:
  // Looks texts up without copying them first.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view text) const {
      return std::hash<std::u16string_view>()(text);
    }
  };
  // Text -> entry index; the keys are the entries' texts (map nodes do not move).
  std::unordered_map<std::u16string, std::uint32_t, TextHash, std::equal_to<>> index_;
  std::vector<const std::u16string*> entries_;  // in order of first use
  std::uint32_t total_count_ = 0;
  std::uint32_t cut_count_ = 0;
};

}  // namespace dv
