/*
 * Converts variant values from one kind to another and compares them, using its own currency and
 * number readers. Text reaches a number through ParseDecimalText, std::from_chars or both; each
 * Try function returns false on failure and writes its output only on success. The As methods
 * switch on the stored kind, return directly where they can, and otherwise leave the switch to end
 * in CannotConvert, which throws. Compare brings both sides to one form, bytes or a Number, before
 * ordering them. The kind is the index in the storage variant, so several tests here depend on the
 * order of TVarType.
 */
#include "platform/variant.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

using Int128 = __int128;

// Only space and tab count as blanks, so a number text ending in a line break is refused.
bool IsBlankChar(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The result is a view into the caller's characters, not a copy, so it must not outlive them.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankChar(s.back())) s.remove_suffix(1);
  return s;
}

// The parts of a decimal number text: sign, significant digits and the power of ten they
// are scaled by (value = digits * 10^exponent).
struct DecimalText {
  bool negative = false;
  std::string digits;  // without leading zeros; empty for zero
  long long exponent = 0;
};

// Splits a text into sign, digits and exponent without computing a value, so no precision is lost.
// " -12.50e1 " gives negative, digits "1250" and exponent 1 - 2 = -1, that is -125. Pass a fresh
// DecimalText: digits are appended and the sign is written only when present. After false, it may
// be partly filled.
bool ParseDecimalText(std::string_view text, DecimalText& out) {
  std::string_view s = TrimBlanks(text);
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out.negative = s[i++] == '-';
  // Counts leading zeros too, which digits drops. That is how "0" passes with empty digits while
  // "." or a lone sign fails.
  size_t mantissa_digits = 0;
  long long fraction_digits = 0;
  bool in_fraction = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (IsDigit(c)) {
      ++mantissa_digits;
      // A dropped zero after the point still counts as a fraction digit: "0.05" gives digits "5"
      // and two fraction digits, so 5 * 10^-2.
      if (!(out.digits.empty() && c == '0')) out.digits += c;
      if (in_fraction) ++fraction_digits;
    } else if (c == '.' && !in_fraction) {
      in_fraction = true;
    } else {
      break;
    }
  }
  if (mantissa_digits == 0) return false;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative_exponent = s[i++] == '-';
    if (i >= s.size() || !IsDigit(s[i])) return false;
    // The exponent stops growing once it has reached 100000, so it stays at or below 999999 and
    // cannot overflow. The remaining digits are still consumed, which keeps the text well formed.
    for (; i < s.size() && IsDigit(s[i]); ++i)
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    if (negative_exponent) exponent = -exponent;
  }
  // Whatever is left over, such as a second point or a blank between digits, makes the whole text
  // invalid.
  if (i != s.size()) return false;
  out.exponent = exponent - fraction_digits;
  return true;
}

// Rounds half to even; the caller checks the range.
double RoundHalfEven(double v) {
  const double r = std::round(v);
  // Only a fraction of exactly one half is a tie, and halving first finds the even neighbour. For
  // 2.5, round(1.25) is 1, giving 2; for 3.5, round(1.75) is 2, giving 4.
  if (std::fabs(v - std::trunc(v)) == 0.5) return 2.0 * std::round(v / 2.0);
  return r;
}

bool TryDoubleToInt64(double v, std::int64_t& out) {
  // NaN fails both comparisons in the range test below, so without this line it would reach the
  // cast, which is undefined for it.
  if (!std::isfinite(v)) return false;
  const double r = RoundHalfEven(v);
  // 2^63 is exactly representable; every double below it converts exactly.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  out = static_cast<std::int64_t>(r);
  return true;
}

// A number for comparing: exact (scaled by 10000) or floating-point.
struct Number {
  // Selects which of the two values counts: scaled when true, floating when false. The scaled
  // value needs 128 bits because the largest unsigned 64-bit integer times 10000 is about 1.8 *
  // 10^23.
  bool exact = true;
  Int128 scaled = 0;
  long double floating = 0;
};

long double AsLongDouble(const Number& n) {
  if (!n.exact) return n.floating;
  // Whole numbers convert without the division (exactly, up to 64 bits).
  if (n.scaled % Currency::kScale == 0)
    return static_cast<long double>(n.scaled / Currency::kScale);
  return static_cast<long double>(n.scaled) / Currency::kScale;
}

// Two exact numbers are compared as integers, so neighbouring 64-bit values stay distinct. As soon
// as one side is floating, both go through long double. Two NaNs count as equal, which gives
// sorting a consistent order where plain comparisons would not.
int CompareNumbers(const Number& a, const Number& b) {
  if (a.exact && b.exact) return a.scaled < b.scaled ? -1 : (a.scaled > b.scaled ? 1 : 0);
  const long double x = AsLongDouble(a), y = AsLongDouble(b);
  const bool x_nan = std::isnan(x), y_nan = std::isnan(y);
  if (x_nan || y_nan) return x_nan && y_nan ? 0 : (x_nan ? -1 : 1);  // NaN sorts first
  return x < y ? -1 : (x > y ? 1 : 0);
}

int CompareBytes(std::string_view a, std::string_view b) {
  // The standard library compares char data as unsigned bytes, so bytes from 0x80 up sort after
  // ASCII. Only the sign of its result is defined, hence the reduction to -1, 0 or 1.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// --- Currency and number texts ---------------------------------------------------------------

std::string CurrToStr(Currency value) {
  const bool negative = value.Scaled < 0;
  // The negation is done in unsigned arithmetic because the smallest 64-bit value has no positive
  // counterpart in the signed type; here it correctly becomes 2^63.
  const std::uint64_t magnitude = negative
                                      ? std::uint64_t{0} - static_cast<std::uint64_t>(value.Scaled)
                                      : static_cast<std::uint64_t>(value.Scaled);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / Currency::kScale);
  std::uint64_t fraction = magnitude % Currency::kScale;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Restores the zeros lost in the integer. A scaled value of 10500 leaves fraction 500, padded
    // to "0500" and trimmed to "05", so the text is "1.05". The trimming stops because the
    // fraction is not zero.
    digits.insert(0, 4 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  return out;
}

// Works on decimal digits alone, never on a double. "1.23456" has digits "123456" and exponent -5,
// so shift is -1 and five digits are kept: 12345. The dropped 6 rounds this up to 12346, which is
// 1.2346.
bool TryStrToCurr(std::string_view text, Currency& value) {
  DecimalText d;
  if (!ParseDecimalText(text, d)) return false;
  // Zero has to leave here: with no digits, a text like "0e99" would otherwise fail the size test
  // below.
  if (d.digits.empty()) {
    value = Currency{};
    return true;
  }
  // scaled = digits * 10^(exponent + 4)
  const long long shift = d.exponent + 4;
  const long long length = static_cast<long long>(d.digits.size());
  // This test also bounds the work below: at most 19 digits are built, so the 128-bit value cannot
  // overflow and a huge exponent cannot cause a long loop.
  if (length + shift > 19) return false;  // at least 10^19 > the currency range
  Int128 scaled = 0;
  // The number of leading digits that reach the fourth decimal. It can be 0, as for "0.00005", or
  // negative, as for "0.000001".
  const long long kept = length + shift < length ? length + shift : length;
  for (long long i = 0; i < kept; ++i)
    scaled = scaled * 10 + (d.digits[static_cast<size_t>(i)] - '0');
  for (long long i = 0; i < shift; ++i) scaled *= 10;
  // With 0 digits kept, the first digit still decides: "0.00005" rounds to 0.0001. A negative
  // count means the value is below a tenth of the smallest unit, so it stays 0.
  if (kept < length && kept >= 0 && d.digits[static_cast<size_t>(kept)] >= '5') ++scaled;
  // The sign comes after the rounding, which is why negative amounts also round away from zero.
  if (d.negative) scaled = -scaled;
  if (scaled > std::numeric_limits<std::int64_t>::max() ||
      scaled < std::numeric_limits<std::int64_t>::min())
    return false;
  value = Currency{static_cast<std::int64_t>(scaled)};
  return true;
}

bool TryFloatToCurr(double value, Currency& result) {
  if (!std::isfinite(value)) return false;
  // Ties in the product go away from zero: 0.03125 gives 312.5, then 313, that is 0.0313. A
  // product that overflows to infinity is caught by the range test.
  const double scaled = std::round(value * static_cast<double>(Currency::kScale));
  if (scaled < -9223372036854775808.0 || scaled >= 9223372036854775808.0) return false;
  result = Currency{static_cast<std::int64_t>(scaled)};
  return true;
}

bool TryTextToFloat(std::string_view text, double& value) {
  // Serves only as a check of the form; its digits are not used. std::from_chars would also accept
  // words such as "inf" and "nan", which the parser refuses.
  DecimalText check;
  if (!ParseDecimalText(text, check)) return false;
  std::string_view s = TrimBlanks(text);
  // std::from_chars does not accept a leading plus, so it is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Whole numbers only: "2.0" and "1e3" give false. AsInt64 and Compare therefore try this reader
// first and TryTextToFloat after it.
bool TryTextToInt64(std::string_view text, std::int64_t& value) {
  std::string_view s = TrimBlanks(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+' || (s.front() == '-' && (s.size() < 2 || s[1] == '+')))
    return false;
  std::int64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  value = v;
  return true;
}

bool TryTextToUInt64(std::string_view text, std::uint64_t& value) {
  std::string_view s = TrimBlanks(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Requiring a digit here refuses a minus sign, so "-5" gives false and is not wrapped to a large
  // number.
  if (s.empty() || !IsDigit(s.front())) return false;
  std::uint64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  value = v;
  return true;
}

// --- TVariant --------------------------------------------------------------------------------

const char* VarTypeName(TVarType type) {
  switch (type) {
    case varEmpty:
      return "Empty";
    case varNull:
      return "Null";
    case varBoolean:
      return "Boolean";
    case varInteger:
      return "Integer";
    case varInt64:
      return "Int64";
    case varUInt64:
      return "UInt64";
    case varDouble:
      return "Double";
    case varCurrency:
      return "Currency";
    case varDate:
      return "Date";
    case varString:
      return "String";
    case varUString:
      return "UnicodeString";
    case varBytes:
      return "Bytes";
  }
  // Reached only for a number cast to TVarType that matches none of the kinds above.
  return "Unknown";
}

TVariant TVariant::Null() {
  TVariant v;
  v.value_.emplace<NullValue>();
  return v;
}

TVariant TVariant::FromBytes(std::string bytes) {
  TVariant v;
  v.value_.emplace<BytesValue>(BytesValue{std::move(bytes)});
  return v;
}

// Does not return, which is why the As methods can end with a call to it and no return statement.
void TVariant::CannotConvert(TVarType target) const {
  throw EConvertError(std::string("Could not convert variant of type (") + VarTypeName(VarType()) +
                      ") into type (" + VarTypeName(target) + ")");
}

bool TVariant::IsNumeric() const {
  const TVarType t = VarType();
  // Depends on the numeric kinds lying together in TVarType; a kind added between varBoolean and
  // varDate would count as numeric.
  return t >= varBoolean && t <= varDate;
}

bool TVariant::IsText() const {
  const TVarType t = VarType();
  return t == varString || t == varUString || t == varBytes;
}

bool TVariant::AsBoolean() const {
  switch (VarType()) {
    case varEmpty:
      return false;
    case varBoolean:
      return std::get<bool>(value_);
    case varInteger:
      return std::get<std::int32_t>(value_) != 0;
    case varInt64:
      return std::get<std::int64_t>(value_) != 0;
    case varUInt64:
      return std::get<std::uint64_t>(value_) != 0;
    case varDouble:
      return std::get<double>(value_) != 0;
    case varCurrency:
      return std::get<Currency>(value_).Scaled != 0;
    case varDate:
      return std::get<TDateTime>(value_).Value != 0;
    case varString:
    case varUString:
    case varBytes: {
      // The words are tried before the number. "0.0" is false and "2" is true, but an empty text
      // is neither and raises, unlike an unassigned value, which is false.
      const std::string text = AsString();
      if (SameText(Trim(text), "True")) return true;
      if (SameText(Trim(text), "False")) return false;
      double d = 0;
      if (TryTextToFloat(text, d)) return d != 0;
      break;
    }
    case varNull:
      break;
  }
  CannotConvert(varBoolean);
}

std::int64_t TVariant::AsInt64() const {
  std::int64_t result = 0;
  switch (VarType()) {
    case varEmpty:
      return 0;
    case varBoolean:
      return std::get<bool>(value_) ? 1 : 0;
    case varInteger:
      return std::get<std::int32_t>(value_);
    case varInt64:
      return std::get<std::int64_t>(value_);
    case varUInt64: {
      const std::uint64_t v = std::get<std::uint64_t>(value_);
      // A value above the signed range leaves the switch and raises, where a plain cast would make
      // it negative.
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(v);
      break;
    }
    case varDouble:
      if (TryDoubleToInt64(std::get<double>(value_), result)) return result;
      break;
    case varDate:
      if (TryDoubleToInt64(std::get<TDateTime>(value_).Value, result)) return result;
      break;
    case varCurrency: {
      // Scaled / 10000 rounded half to even, exactly.
      const std::int64_t s = std::get<Currency>(value_).Scaled;
      // Division truncates toward zero, so the correction steps away from it. Scaled 35000 gives q
      // = 3 with a remainder of exactly half, and the odd q moves to 4; scaled -25000 gives q =
      // -2, which is even and stays.
      std::int64_t q = s / Currency::kScale;
      const std::int64_t r = s % Currency::kScale;
      const std::int64_t twice = 2 * (r < 0 ? -r : r);
      if (twice > Currency::kScale || (twice == Currency::kScale && q % 2 != 0))
        q += s < 0 ? -1 : 1;
      return q;
    }
    case varString:
    case varUString:
    case varBytes: {
      const std::string text = AsString();
      // The integer reader goes first to keep all 64 bits: "9007199254740993" would lose its last
      // digit as a double. Texts like "1e3" or "2.5" take the second way and give 1000 and 2.
      if (TryTextToInt64(text, result)) return result;
      double d = 0;
      if (TryTextToFloat(text, d) && TryDoubleToInt64(d, result)) return result;
      break;
    }
    case varNull:
      break;
  }
  CannotConvert(varInt64);
}

std::int32_t TVariant::AsInteger() const {
  // Catches the error of AsInt64 and raises it anew, so that the message names Integer as the
  // target and not Int64.
  const std::int64_t v = [&] {
    try {
      return AsInt64();
    } catch (const EConvertError&) {
      CannotConvert(varInteger);
    }
  }();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    CannotConvert(varInteger);
  return static_cast<std::int32_t>(v);
}

// Kinds that can exceed the signed 64-bit range are handled here directly, along with texts. The
// others go through AsInt64, and a negative result raises.
std::uint64_t TVariant::AsUInt64() const {
  switch (VarType()) {
    case varUInt64:
      return std::get<std::uint64_t>(value_);
    case varString:
    case varUString:
    case varBytes: {
      std::uint64_t v = 0;
      if (TryTextToUInt64(AsString(), v)) return v;
      break;
    }
    case varDouble:
    case varDate: {
      const double d =
          VarType() == varDouble ? std::get<double>(value_) : std::get<TDateTime>(value_).Value;
      if (std::isfinite(d)) {
        const double r = RoundHalfEven(d);
        // The test follows the rounding, so -0.5 becomes negative zero, passes and gives 0. The
        // upper limit is 2^64, which a double holds exactly.
        if (r >= 0 && r < 18446744073709551616.0) return static_cast<std::uint64_t>(r);
      }
      CannotConvert(varUInt64);
    }
    default:
      break;
  }
  std::int64_t v = 0;
  try {
    v = AsInt64();
  } catch (const EConvertError&) {
    CannotConvert(varUInt64);
  }
  if (v < 0) CannotConvert(varUInt64);
  return static_cast<std::uint64_t>(v);
}

double TVariant::AsDouble() const {
  switch (VarType()) {
    case varEmpty:
      return 0;
    case varBoolean:
      return std::get<bool>(value_) ? 1 : 0;
    case varInteger:
      return std::get<std::int32_t>(value_);
    case varInt64:
      // Beyond 2^53 not every integer has a double of its own, so the low bits can be rounded
      // away.
      return static_cast<double>(std::get<std::int64_t>(value_));
    case varUInt64:
      return static_cast<double>(std::get<std::uint64_t>(value_));
    case varDouble:
      return std::get<double>(value_);
    case varCurrency:
      return std::get<Currency>(value_).ToDouble();
    case varDate:
      return std::get<TDateTime>(value_).Value;
    case varString:
    case varUString:
    case varBytes: {
      double d = 0;
      if (TryTextToFloat(AsString(), d)) return d;
      break;
    }
    case varNull:
      break;
  }
  CannotConvert(varDouble);
}

Currency TVariant::AsCurrency() const {
  Currency c;
  switch (VarType()) {
    case varEmpty:
      return c;
    case varCurrency:
      return std::get<Currency>(value_);
    case varBoolean:
    case varInteger:
    case varInt64:
    case varUInt64: {
      // The product is formed in 128 bits and then checked, since a 64-bit product could overflow.
      // The largest whole amount that fits is 922337203685477.
      const Int128 scaled = (VarType() == varUInt64 ? static_cast<Int128>(AsUInt64())
                                                    : static_cast<Int128>(AsInt64())) *
                            Currency::kScale;
      if (scaled <= std::numeric_limits<std::int64_t>::max() &&
          scaled >= std::numeric_limits<std::int64_t>::min())
        return Currency{static_cast<std::int64_t>(scaled)};
      break;
    }
    case varDouble:
    case varDate:
      if (TryFloatToCurr(AsDouble(), c)) return c;
      break;
    case varString:
    case varUString:
    case varBytes:
      // Text goes straight to the decimal reader and not through AsDouble, so
      // "922337203685477.5807" keeps all its digits.
      if (TryStrToCurr(AsString(), c)) return c;
      break;
    case varNull:
      break;
  }
  CannotConvert(varCurrency);
}

TDateTime TVariant::AsDateTime() const {
  switch (VarType()) {
    case varDate:
      return std::get<TDateTime>(value_);
    case varString:
    case varUString:
    case varBytes: {
      const std::string text = AsString();
      TDateTime dt;
      // A text that both readers accept is taken as a date; only one the ISO reader refuses is
      // tried as a number of days.
      if (TryIsoStringToDateTime(text, dt)) return dt;
      double d = 0;
      if (TryTextToFloat(text, d)) return TDateTime(d);
      break;
    }
    case varNull:
      break;
    default:
      return TDateTime(AsDouble());
  }
  CannotConvert(varDate);
}

std::string TVariant::AsString() const {
  switch (VarType()) {
    case varEmpty:
      return {};
    case varBoolean:
      return std::get<bool>(value_) ? "True" : "False";
    case varInteger:
      return std::to_string(std::get<std::int32_t>(value_));
    case varInt64:
      return std::to_string(std::get<std::int64_t>(value_));
    case varUInt64:
      return std::to_string(std::get<std::uint64_t>(value_));
    case varDouble:
      return FloatToStr(std::get<double>(value_));
    case varCurrency:
      return CurrToStr(std::get<Currency>(value_));
    case varDate: {
      std::string text = DateTimeToIsoString(std::get<TDateTime>(value_));
      // An empty text from the formatter is treated as a failed conversion and raises, so a date
      // does not turn into an empty string unnoticed.
      if (text.empty()) break;
      return text;
    }
    case varString:
      return std::get<std::string>(value_);
    case varUString:
      return Utf16ToUtf8(std::get<std::u16string>(value_));
    case varBytes:
      return std::get<BytesValue>(value_).Data;
    case varNull:
      break;
  }
  CannotConvert(varString);
}

std::u16string TVariant::AsWideString() const {
  if (VarType() == varUString) return std::get<std::u16string>(value_);
  // An EConvertError from either step is replaced by one that names the wide string as the target.
  try {
    return Utf8ToUtf16(AsString());
  } catch (const EConvertError&) {
    CannotConvert(varUString);
  }
}

std::string TVariant::AsBytes() const {
  if (VarType() == varBytes) return std::get<BytesValue>(value_).Data;
  try {
    return AsString();
  } catch (const EConvertError&) {
    CannotConvert(varBytes);
  }
}

int TVariant::Compare(const TVariant& a, const TVariant& b) {
  const TVarType ta = a.VarType(), tb = b.VarType();
  // If either side is unassigned or Null, the order of the kinds decides, so two Nulls are equal
  // and nothing is converted.
  if (ta <= varNull || tb <= varNull) return ta < tb ? -1 : (ta > tb ? 1 : 0);

  if (a.IsText() && b.IsText()) {
    // UTF-8 bytes order by code point, like the texts they encode.
    return CompareBytes(a.AsBytes(), b.AsBytes());
  }

  // Needs the other operand as well, because a text has no numeric kind of its own: the other side
  // decides whether it is read as a date or a plain number.
  auto number_of = [](const TVariant& v, const TVariant& other) -> Number {
    Number n;
    switch (v.VarType()) {
      case varBoolean:
      case varInteger:
      case varInt64:
        n.scaled = static_cast<Int128>(v.AsInt64()) * Currency::kScale;
        return n;
      case varUInt64:
        // Reads the stored value directly, since AsInt64 would raise for values above the signed
        // range.
        n.scaled = static_cast<Int128>(std::get<std::uint64_t>(v.value_)) * Currency::kScale;
        return n;
      case varCurrency:
        n.scaled = std::get<Currency>(v.value_).Scaled;
        return n;
      case varDouble:
      case varDate:
        n.exact = false;
        n.floating = v.AsDouble();
        return n;
      default:
        break;
    }
    // A text against a number: read it as that kind of number.
    const std::string text = v.AsString();
    if (other.VarType() == varDate) {
      n.exact = false;
      n.floating = v.AsDateTime().Value;
      return n;
    }
    std::int64_t i = 0;
    // A whole number stays exact, so a long integer text can be matched against a 64-bit value
    // without rounding.
    if (TryTextToInt64(text, i)) {
      n.scaled = static_cast<Int128>(i) * Currency::kScale;
      return n;
    }
    double d = 0;
    if (!TryTextToFloat(text, d)) v.CannotConvert(varDouble);
    n.exact = false;
    n.floating = d;
    return n;
  };
  return CompareNumbers(number_of(a, b), number_of(b, a));
}

// Not transitive across kinds: the texts "1" and "1.0" both equal the number 1 but differ from
// each other, because two texts are compared by their bytes.
bool operator==(const TVariant& a, const TVariant& b) {
  try {
    return TVariant::Compare(a, b) == 0;
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace dv
