// A set of the members of a small enumeration, one bit per member: the option sets of datasets,
// connections and filters, and their masks as the settings store them.
#pragma once

#include <initializer_list>

namespace dv {

// E: the enumeration (members numbered from 0); Bits: an unsigned integer with a bit for each
// of its Count members. FromMask drops the bits of no member.
template <class E, class Bits, unsigned Count>
class TSmallSet {
  static_assert(Count <= sizeof(Bits) * 8, "too many members for the bits");

 public:
  constexpr TSmallSet() = default;
  constexpr TSmallSet(std::initializer_list<E> members) {
    for (E member : members) Include(member);
  }
  static constexpr TSmallSet FromMask(Bits mask) {
    TSmallSet set;
    set.bits_ = static_cast<Bits>(mask & kAll);
    return set;
  }
  constexpr Bits Mask() const { return bits_; }
  constexpr bool Contains(E member) const { return (bits_ & Bit(member)) != 0; }
  constexpr void Include(E member) { bits_ = static_cast<Bits>(bits_ | Bit(member)); }
  constexpr void Exclude(E member) { bits_ = static_cast<Bits>(bits_ & ~Bit(member)); }
  friend constexpr bool operator==(TSmallSet, TSmallSet) = default;

 private:
  static constexpr Bits kAll = Count == sizeof(Bits) * 8
                                   ? static_cast<Bits>(~Bits{0})
                                   : static_cast<Bits>((Bits{1} << Count) - 1);
  static constexpr Bits Bit(E member) {
    return static_cast<unsigned>(member) < Count
               ? static_cast<Bits>(Bits{1} << static_cast<unsigned>(member))
               : Bits{0};
  }
  Bits bits_ = 0;
};

}  // namespace dv
