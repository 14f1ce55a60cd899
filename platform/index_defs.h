// Index definitions in the manner of the class library's index definition list: the indexes a
// dataset offers for ordering its rows, each with a name, its field list and its options.
//
// The field list is text naming the dataset's fields in key order, separated by "," or ";".
// Names are UTF-16 and compared without regard to the case of ASCII letters.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/collection.h"

namespace dv {

enum TIndexOption : std::uint8_t {
  ixPrimary,
  ixUnique,
  ixDescending,
  ixCaseInsensitive,
  ixExpression,
  ixNonMaintained,
};

// A set of index options.
class TIndexOptions {
 public:
  constexpr TIndexOptions() = default;
  constexpr TIndexOptions(std::initializer_list<TIndexOption> options) {
    for (TIndexOption o : options) Include(o);
  }
  constexpr bool Contains(TIndexOption option) const { return (bits_ & Bit(option)) != 0; }
  constexpr void Include(TIndexOption option) {
    bits_ = static_cast<std::uint8_t>(bits_ | Bit(option));
  }
  constexpr void Exclude(TIndexOption option) {
    bits_ = static_cast<std::uint8_t>(bits_ & ~Bit(option));
  }
  constexpr bool Empty() const { return bits_ == 0; }
  friend constexpr bool operator==(TIndexOptions, TIndexOptions) = default;

 private:
  static constexpr std::uint8_t Bit(TIndexOption option) {
    return static_cast<std::uint8_t>(1u << (static_cast<unsigned>(option) & 7u));
  }
  std::uint8_t bits_ = 0;
};

class TIndexDef : public TCollectionItem {
 public:
  TIndexDef() = default;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const std::u16string& Name() const { return name_; }
  void SetName(std::u16string_view name) { name_ = name; }
  const std::u16string& Fields() const { return fields_; }
  void SetFields(std::u16string_view fields) { fields_ = fields; }
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions options) { options_ = options; }

  void Assign(const TPersistent& source) override;

 private:
  std::u16string name_;
  std::u16string fields_;
  TIndexOptions options_;
};

class TIndexDefs : public TOwnedCollection<TIndexDef> {
 public:
  TIndexDefs() = default;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Appends a definition.
  TIndexDef* AddIndexDef(std::u16string_view name, std::u16string_view fields,
                         TIndexOptions options);
  // The position of the first definition of that name; -1 when none.
  int IndexOf(std::u16string_view name) const;
  // The first definition of that name; nullptr when none.
  TIndexDef* FindIndex(std::u16string_view name) const;
  // As FindIndex, but raises EDatabaseError "Index '%s' not found" when there is none.
  TIndexDef& Find(std::u16string_view name) const;

  // Whether the list reflects the dataset's current statement; cleared together with the
  // list when the statement changes.
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }

  void Assign(const TPersistent& source) override;

 private:
  bool updated_ = false;
};

}  // namespace dv
