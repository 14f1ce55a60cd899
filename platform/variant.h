// The value type the data access layer passes around, in the manner of the class library's
// Variant, together with the fixed-point Currency type and the locale-free number readers the
// conversions use.
//
// Conversions never consult a locale ("." is the decimal separator) and never fall back to 0
// silently: a value that cannot be converted raises EConvertError. Unassigned converts to 0,
// False and the empty text; Null converts to nothing (EConvertError). Nothing here keeps global
// state, so values may be used from any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/date_time.h"

namespace dv {

// A fixed-point amount with four decimals: a 64-bit integer scaled by 10000.
struct Currency {
  static constexpr std::int64_t kScale = 10000;
  std::int64_t Scaled = 0;

  static constexpr Currency FromScaled(std::int64_t scaled) { return Currency{scaled}; }
  double ToDouble() const { return static_cast<double>(Scaled) / kScale; }
  friend bool operator==(Currency, Currency) = default;
};

// The shortest exact text: "-12.5", "100", "0.0001".
std::string CurrToStr(Currency value);
// An exact decimal text ([blanks][sign]digits[.digits][e[sign]digits][blanks]) as a currency;
// digits beyond the fourth decimal are rounded half away from zero. False for anything else
// and for amounts outside the currency range.
bool TryStrToCurr(std::string_view text, Currency& value);
// A double rounded to four decimals; false for NaN, infinities and out-of-range values.
bool TryFloatToCurr(double value, Currency& result);

// [blanks][sign]digits[.digits][(e|E)[sign]digits][blanks] with "." as the only decimal
// separator; false for anything else (INF and NAN included) and for overflow.
bool TryTextToFloat(std::string_view text, double& value);
// [blanks][sign]digits[blanks], decimal only; false for anything else and for overflow.
bool TryTextToInt64(std::string_view text, std::int64_t& value);
bool TryTextToUInt64(std::string_view text, std::uint64_t& value);

// The kinds of value, in storage order.
enum TVarType : std::uint8_t {
  varEmpty,  // Unassigned
  varNull,
  varBoolean,
  varInteger,  // 32-bit signed
  varInt64,
  varUInt64,
  varDouble,
  varCurrency,
  varDate,     // TDateTime
  varString,   // UTF-8 text
  varUString,  // UTF-16 text
  varBytes,    // raw bytes (held in a std::string)
};

// "Empty", "Null", "Boolean", "Integer", "Int64", "UInt64", "Double", "Currency", "Date",
// "String", "UnicodeString", "Bytes".
const char* VarTypeName(TVarType type);

class TVariant {
 public:
  TVariant() = default;  // Unassigned
  static TVariant Null();
  static TVariant FromBytes(std::string bytes);

  TVariant(bool value) : value_(std::in_place_type<bool>, value) {}
  // Integers: signed ones of up to 32 bits give varInteger, other signed ones and unsigned
  // 32-bit ones varInt64, unsigned 64-bit ones varUInt64. Character types are not numbers.
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
           !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>)
      TVariant(T value) {
    if constexpr (std::is_signed_v<T> && sizeof(T) <= 4)
      value_.emplace<std::int32_t>(static_cast<std::int32_t>(value));
    else if constexpr (std::is_signed_v<T> || sizeof(T) <= 4)
      value_.emplace<std::int64_t>(static_cast<std::int64_t>(value));
    else
      value_.emplace<std::uint64_t>(static_cast<std::uint64_t>(value));
  }
  TVariant(double value) : value_(std::in_place_type<double>, value) {}
  TVariant(Currency value) : value_(std::in_place_type<Currency>, value) {}
  TVariant(TDateTime value) : value_(std::in_place_type<TDateTime>, value) {}
  TVariant(const char* value) : value_(std::in_place_type<std::string>, value ? value : "") {}
  TVariant(std::string value) : value_(std::in_place_type<std::string>, std::move(value)) {}
  TVariant(std::string_view value) : value_(std::in_place_type<std::string>, value) {}
  TVariant(const char16_t* value)
      : value_(std::in_place_type<std::u16string>, value ? value : u"") {}
  TVariant(std::u16string value) : value_(std::in_place_type<std::u16string>, std::move(value)) {}
  TVariant(std::u16string_view value) : value_(std::in_place_type<std::u16string>, value) {}

  TVarType VarType() const { return static_cast<TVarType>(value_.index()); }
  bool IsEmpty() const { return VarType() == varEmpty; }
  bool IsNull() const { return VarType() == varNull; }
  // Boolean, integers, double, currency and date.
  bool IsNumeric() const;
  // UTF-8 and UTF-16 strings and bytes.
  bool IsText() const;

  // Numbers are true when not 0; texts "True"/"False" (any case) or a number.
  bool AsBoolean() const;
  // Integers and numeric texts; floating-point values are rounded half to even. True is 1.
  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  std::uint64_t AsUInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  // Dates, numbers (days since 1899-12-30) and texts that TryIsoStringToDateTime reads.
  TDateTime AsDateTime() const;
  // Booleans "True"/"False"; doubles in their shortest exact form; currency exactly; dates as
  // DateTimeToIsoString; bytes as they are.
  std::string AsString() const;
  std::u16string AsWideString() const;
  // Bytes and UTF-8 strings as they are; anything else its AsString.
  std::string AsBytes() const;

  // Order: Unassigned < Null < every value. Numbers (dates included) compare by value, exactly
  // for integers and currency; texts compare by code point (bytes byte-wise); a text against a
  // number is read as a number (as a date against a date). Raises EConvertError when a text
  // does not read as the number it is compared with.
  static int Compare(const TVariant& a, const TVariant& b);
  // Compare() == 0, but values that cannot be compared are simply unequal.
  friend bool operator==(const TVariant& a, const TVariant& b);

 private:
  struct NullValue {
    friend bool operator==(NullValue, NullValue) = default;
  };
  struct BytesValue {
    std::string Data;
    friend bool operator==(const BytesValue&, const BytesValue&) = default;
  };
  using Storage =
      std::variant<std::monostate, NullValue, bool, std::int32_t, std::int64_t, std::uint64_t,
                   double, Currency, TDateTime, std::string, std::u16string, BytesValue>;

  [[noreturn]] void CannotConvert(TVarType target) const;

  Storage value_;
};

}  // namespace dv
