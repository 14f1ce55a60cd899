// Format in the manner of the class library: %[index:][-][width][.precision]type with the
// types d u e f g n m p s x (either case), "*" for width or precision from the arguments and
// "%%". Number formats are locale-free ("." decimal and "," thousands separators).
//
//   d u x  integer arguments only; the precision is the minimum number of digits. u and x show
//          a negative value as its 64-bit two's complement; x uses upper-case digits.
//   e      -d.ddd...E+ddd with precision significant digits (default 15).
//   f n m  fixed with precision decimals (default 2); n and m add thousands separators. m is
//          n without any currency symbol (that is locale business).
//   g      shortest of fixed and scientific with precision significant digits (default 15),
//          no trailing zeros: 1234.5, 0.00001, 1E20, 1E-6.
//   p      pointer as 8 or 16 upper-case hex digits.
//   s      UTF-8 or UTF-16 text; the precision is the maximum number of characters.
// Floating-point values are rounded half away from zero on their exact binary value;
// NaN and infinities show as NAN, INF, -INF. Width and precision count characters (code
// points), not bytes; width, precision and index are limited to 0..100000 (a negative "*"
// value is an error too).
//
// Format strings often come from language files, so they are outside input: a malformed
// specifier, a missing argument or an argument of the wrong kind raises EConvertError
// ("Format '%s' invalid or incompatible with argument"), never undefined behaviour.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/exceptions.h"

namespace dv {

// One argument: integer, unsigned, floating-point, UTF-8 or UTF-16 text, or pointer.
class TVarRec {
 public:
  TVarRec(int v) : value_(static_cast<std::int64_t>(v)) {}
  TVarRec(long v) : value_(static_cast<std::int64_t>(v)) {}
  TVarRec(long long v) : value_(static_cast<std::int64_t>(v)) {}
  TVarRec(unsigned v) : value_(static_cast<std::uint64_t>(v)) {}
  TVarRec(unsigned long v) : value_(static_cast<std::uint64_t>(v)) {}
  TVarRec(unsigned long long v) : value_(static_cast<std::uint64_t>(v)) {}
  TVarRec(double v) : value_(v) {}
  TVarRec(const char* v) : value_(std::string(v ? v : "")) {}
  TVarRec(std::string v) : value_(std::move(v)) {}
  TVarRec(std::string_view v) : value_(std::string(v)) {}
  TVarRec(const char16_t* v) : value_(std::u16string(v ? v : u"")) {}
  TVarRec(std::u16string v) : value_(std::move(v)) {}
  TVarRec(std::u16string_view v) : value_(std::u16string(v)) {}
  TVarRec(const void* v) : value_(v) {}

  using Value =
      std::variant<std::int64_t, std::uint64_t, double, std::string, std::u16string, const void*>;
  const Value& value() const { return value_; }

 private:
  Value value_;
};

std::string Format(std::string_view format, std::span<const TVarRec> args);
inline std::string Format(std::string_view format, std::initializer_list<TVarRec> args) {
  return Format(format, std::span<const TVarRec>(args.begin(), args.size()));
}
std::u16string FormatW(std::u16string_view format, std::span<const TVarRec> args);
inline std::u16string FormatW(std::u16string_view format, std::initializer_list<TVarRec> args) {
  return FormatW(format, std::span<const TVarRec>(args.begin(), args.size()));
}

// Text of a floating-point value in the shortest form that reads back to the same value,
// with "." as the decimal separator, laid out like %g with 15 digits: 3, 0.1, -2.5,
// 0.30000000000000004, 0.00001, 1E15, 1E20, 1E-6, NAN, INF, -INF.
std::string FloatToStr(double value);
// Reads a floating-point text with "." or "," as the decimal separator (surrounding blanks
// allowed); false when the whole text is not a number. NAN and [-]INF are read as well; a
// value too small to represent reads as 0, one too large is no number.
bool TryStrToFloat(std::string_view text, double& value);
// Reads a decimal integer, or hexadecimal with "$" or "0x", with an optional sign and
// surrounding blanks; false when the text is not one or is out of range. Hexadecimal gives the
// 64-bit pattern ($FFFFFFFFFFFFFFFF is -1).
bool TryStrToInt64(std::string_view text, std::int64_t& value);

}  // namespace dv
