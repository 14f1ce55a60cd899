/*
 * Builds text from a format string with arguments, and converts between text and numbers.
 * Floating-point output passes through Decimal: a double is expanded to its exact or shortest
 * digits, RoundDigits shortens the exact ones, and a layout function places the point or exponent,
 * so rounding is done on decimal digits. Formatter walks the format string once, handling one
 * specifier at a time, and shares an argument position between them, so reads from the argument
 * list must keep the order in which they are written. The parsers work on trimmed text and leave
 * the caller's value untouched when they return false.
 */
#include "platform/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>
#include <variant>

#include "platform/text_conv.h"

namespace dv {
namespace {

// Largest width, precision or argument index a specifier may ask for.
constexpr int kMaxSpecValue = 100000;

// A non-negative decimal number: 0.digits x 10^exp. digits has no leading or trailing zeros;
// it is empty for zero.
struct Decimal {
  // For example, 12.5 is "125" with exp 2, and 0.05 is "5" with exp -1.
  std::string digits;
  int exp = 0;
};

void StripTrailingZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Zero has one form, so a value whose digits were rounded away keeps no stale exponent.
  if (d.digits.empty()) d.exp = 0;
}

// The exact decimal value of a finite, non-negative double. Every double's expansion ends
// within 1074 fractional digits, so a fixed conversion with 1100 decimals is exact.
Decimal ExactDecimal(double v) {
  constexpr int kExactDecimals = 1100;
  // Room for the longest result: 309 digits before the point, the point itself and 1100 decimals
  // make 1410 characters.
  char buf[1500];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, kExactDecimals);
  Decimal d;
  if (r.ec != std::errc()) return d;  // cannot happen for a finite value
  const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  const size_t dot = text.find('.');
  const std::string_view int_part = text.substr(0, dot);
  d.digits.assign(int_part);
  if (dot != std::string_view::npos) d.digits.append(text.substr(dot + 1));
  // The point first sits after the integer digits, then moves left by one for each leading zero
  // removed. 0.05 gives "005..." with exp 1; dropping two zeros leaves "5..." with exp -1.
  d.exp = static_cast<int>(int_part.size());
  size_t lead = 0;
  while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
  d.digits.erase(0, lead);
  d.exp -= static_cast<int>(lead);
  StripTrailingZeros(d);
  return d;
}

// The shortest digits that read back to the same finite, non-negative double.
Decimal ShortestDecimal(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  Decimal d;
  if (r.ec != std::errc() || v == 0) return d;
  const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));  // d.ddde+XX
  const size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') d.digits += c;
  int exponent = 0;
  const std::string_view exp_text = text.substr(e + 1);
  // from_chars takes a leading minus but no plus, so the plus is skipped.
  const size_t skip = exp_text.front() == '+' ? 1 : 0;
  std::from_chars(exp_text.data() + skip, exp_text.data() + exp_text.size(), exponent);
  // Scientific text has one digit before the point while Decimal has none, hence the extra one:
  // 1.25e+01 becomes "125" with exp 2.
  d.exp = exponent + 1;
  StripTrailingZeros(d);
  return d;
}

// Keeps `keep` significant digits, rounding half away from zero.
void RoundDigits(Decimal& d, int keep) {
  if (d.digits.empty()) return;
  // The value is then below a tenth of the last kept place and rounds to zero: 0.004 to one
  // decimal has exp -2 and keep -1. A keep of 0 goes on, since the first digit can still round up
  // into that place.
  if (keep < 0) {
    d = Decimal();
    return;
  }
  if (static_cast<int>(d.digits.size()) <= keep) return;
  // The first dropped digit decides alone, which is half away from zero as long as the digits are
  // exact. 0.125 to two decimals gives 0.13, but 2.675 gives 2.67 because the stored double lies
  // slightly below 2.675.
  const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
      d.digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    // The carry ran past the first digit, or no digit was kept. 9.99 to two digits goes from "99"
    // to "00" to "100" with exp 2, which is 10; 0.05 to one decimal becomes "1" with exp 0, which
    // is 0.1.
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exp;
    } else {
      ++d.digits[static_cast<size_t>(i)];
    }
  }
  StripTrailingZeros(d);
}

// Positions outside the stored digits read as zero, which supplies both the zeros after the point
// and those stripped from the end. For 0.05 the first decimal is index -1, giving '0', and the
// second is index 0, giving '5'.
char DigitAt(const Decimal& d, long long index) {
  if (index < 0 || index >= static_cast<long long>(d.digits.size())) return '0';
  return d.digits[static_cast<size_t>(index)];
}

std::string IntegerPart(const Decimal& d, bool thousands) {
  std::string out;
  if (d.exp <= 0) return "0";
  for (int i = 0; i < d.exp; ++i) {
    // d.exp - i is the number of integer digits still to write, so a comma goes in wherever that
    // is a multiple of three: 1234567 gets one before the 2 and one before the 5.
    if (thousands && i > 0 && (d.exp - i) % 3 == 0) out += ',';
    out += DigitAt(d, i);
  }
  return out;
}

// "NAN", "INF", "-INF" for values without digits; empty for a finite value.
std::string NonFiniteText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  return {};
}

// -ddd.ddd with `decimals` digits after the point, optionally with thousands separators.
std::string FixedText(double v, int decimals, bool thousands) {
  if (!std::isfinite(v)) return NonFiniteText(v);
  Decimal d = ExactDecimal(std::fabs(v));
  // exp digits stand before the point, so this keeps them plus the decimals: 1234.567 with two
  // decimals keeps 4 + 2 digits.
  RoundDigits(d, d.exp + decimals);
  // The sign is decided after rounding, so -0.001 with two decimals gives "0.00" without a minus.
  std::string out = (std::signbit(v) && !d.digits.empty()) ? "-" : "";
  out += IntegerPart(d, thousands);
  if (decimals > 0) {
    out += '.';
    for (int j = 0; j < decimals; ++j) out += DigitAt(d, static_cast<long long>(d.exp) + j);
  }
  return out;
}

// -d.ddd...E+ddd with `digits` significant digits and an exponent of at least three digits.
std::string ScientificText(double v, int digits) {
  if (!std::isfinite(v)) return NonFiniteText(v);
  Decimal d = ExactDecimal(std::fabs(v));
  RoundDigits(d, digits);
  std::string out = (std::signbit(v) && !d.digits.empty()) ? "-" : "";
  out += DigitAt(d, 0);
  if (digits > 1) {
    out += '.';
    for (int j = 1; j < digits; ++j) out += DigitAt(d, j);
  }
  // One digit stands before the point here, so the exponent is one less than exp. It is read after
  // rounding because a carry may have raised it: 1234.5 with three digits gives 1.23E+003, 999.9
  // gives 1.00E+003.
  const int exponent = d.digits.empty() ? 0 : d.exp - 1;
  out += exponent < 0 ? "E-" : "E+";
  std::string exp_digits = std::to_string(exponent < 0 ? -exponent : exponent);
  if (exp_digits.size() < 3) exp_digits.insert(0, 3 - exp_digits.size(), '0');
  return out + exp_digits;
}

// The general layout of already rounded digits: plain when there are at most `precision`
// digits before the point and the value is at least 0.00001, else d.dddE[-]x.
std::string GeneralLayout(const Decimal& d, bool negative, int precision) {
  // Returning before the sign is added makes negative zero read "0".
  if (d.digits.empty()) return "0";
  std::string out = negative ? "-" : "";
  // An exp of -4 is the smallest plain case, 0.00001. With precision 15, 1e15 has exp 16 and is
  // written 1E15.
  if (d.exp <= precision && d.exp >= -4) {
    out += IntegerPart(d, false);
    // The point is written only when digits remain after it, so whole numbers end without one. For
    // 0.05 the loop starts at index -1 and picks up the leading zero.
    if (static_cast<int>(d.digits.size()) > d.exp) {
      out += '.';
      for (long long j = d.exp; j < static_cast<long long>(d.digits.size()); ++j)
        out += DigitAt(d, j);
    }
    return out;
  }
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'E';
  out += std::to_string(d.exp - 1);
  return out;
}

std::string GeneralText(double v, int precision) {
  if (!std::isfinite(v)) return NonFiniteText(v);
  Decimal d = ExactDecimal(std::fabs(v));
  // The layout is chosen from the rounded value: 999.9 with precision 3 becomes 1000, whose exp 4
  // exceeds 3, so the result is 1E3.
  RoundDigits(d, precision);
  return GeneralLayout(d, std::signbit(v), precision);
}

template <class T>
std::string IntegerDigits(T value, int base) {
  char buf[72];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, base);
  std::string out(buf, r.ptr);
  if (base == 16)
    for (char& c : out)
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Precision is a minimum count of digits: longer numbers are not cut, and the -1 that stands for
// no precision adds nothing.
void PadDigits(std::string& digits, int precision) {
  if (precision > static_cast<int>(digits.size()))
    digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
}

// Length of the code point starting at text[i] (UTF-8 lead byte plus continuation bytes, or a
// UTF-16 surrogate pair); malformed input counts one unit per code point.
size_t CodePointLength(std::string_view text, size_t i) {
  // At most three continuation bytes are taken, and a lead byte without any counts as one, so the
  // result is at least 1 and the loops over text always advance.
  size_t len = 1;
  while (len < 4 && i + len < text.size() &&
         (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80)
    ++len;
  return len;
}
size_t CodePointLength(std::u16string_view text, size_t i) {
  // i must lie inside the text; both callers test that before the call.
  const char16_t c = text[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
      text[i + 1] <= 0xDFFF)
    return 2;
  return 1;
}

template <class CharT>
size_t CountCodePoints(std::basic_string_view<CharT> text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i += CodePointLength(text, i)) ++count;
  return count;
}

// An object serves a single Run, which moves the output away and leaves the argument position
// where the last specifier stopped. Format and arguments are held as views, so they must outlive
// the object.
template <class CharT>
class Formatter {
 public:
  using String = std::basic_string<CharT>;
  using View = std::basic_string_view<CharT>;

  Formatter(View format, std::span<const TVarRec> args) : format_(format), args_(args) {}

  String Run() {
    const size_t n = format_.size();
    size_t i = 0;
    while (i < n) {
      const size_t percent = format_.find(CharT('%'), i);
      if (percent == View::npos) {
        out_.append(format_.substr(i));
        break;
      }
      out_.append(format_.substr(i, percent - i));
      i = percent + 1;
      // A doubled percent sign writes one and takes no argument.
      if (i < n && format_[i] == CharT('%')) {
        out_ += CharT('%');
        ++i;
        continue;
      }
      // Moves i past the type letter, or raises, so the loop cannot stall.
      Specifier(i);
    }
    // out_ is a member, so without the explicit move it would be copied.
    return std::move(out_);
  }

 private:
  // Being noreturn, it lets callers use a checked pointer right after the test. The format goes
  // into the message as UTF-8, the encoding Exception expects.
  [[noreturn]] void Fail() const {
    std::string text;
    if constexpr (std::is_same_v<CharT, char>)
      text.assign(format_);
    else
      text = Utf16ToUtf8(format_);
    throw EConvertError("Format '" + text + "' invalid or incompatible with argument");
  }

  // Answers false past the end, which lets the specifier parser look ahead without its own bounds
  // checks.
  bool At(size_t i, char c) const { return i < format_.size() && format_[i] == CharT(c); }
  bool IsDigitAt(size_t i) const {
    return i < format_.size() && format_[i] >= CharT('0') && format_[i] <= CharT('9');
  }

  const TVarRec::Value& NextArg() {
    // An index set by "n:" is not checked where it is read; one that is too large fails here.
    if (arg_ >= args_.size()) Fail();
    return args_[arg_++].value();
  }

  // A number in the specifier: decimal digits or "*" (taken from an integer argument).
  bool Number(size_t& i, int& value) {
    if (At(i, '*')) {
      ++i;
      const TVarRec::Value& arg = NextArg();
      if (const auto* v = std::get_if<std::int64_t>(&arg)) {
        // The range is tested on the 64-bit value, before the cast to int could cut it.
        if (*v < 0 || *v > kMaxSpecValue) Fail();
        value = static_cast<int>(*v);
      } else if (const auto* u = std::get_if<std::uint64_t>(&arg)) {
        if (*u > static_cast<std::uint64_t>(kMaxSpecValue)) Fail();
        value = static_cast<int>(*u);
      } else {
        Fail();
      }
      return true;
    }
    // Neither i nor value has changed at this point, so the caller can treat the number as absent.
    if (!IsDigitAt(i)) return false;
    value = 0;
    while (IsDigitAt(i)) {
      value = value * 10 + static_cast<int>(format_[i] - CharT('0'));
      // Testing after each digit keeps value far from int overflow, however long the digit run is.
      if (value > kMaxSpecValue) Fail();
      ++i;
    }
    return true;
  }

  // Parses [index:][-][width][.precision]type at format_[i] (just after the "%") and appends
  // the converted argument.
  void Specifier(size_t& i) {
    int number = 0;
    bool have_number = Number(i, number);
    // A leading number is an index if a colon follows, otherwise it is the width. In "%1:5d" the 1
    // selects the second argument, as indexes start at 0, and 5 is the width; later specifiers
    // carry on from the third argument.
    if (have_number && At(i, ':')) {
      arg_ = static_cast<size_t>(number);
      ++i;
      have_number = false;
    }
    bool left = false;
    if (!have_number && At(i, '-')) {
      left = true;
      ++i;
    }
    int width = 0;
    // A number already read is reused, not read again, because a second read of "*" would take
    // another argument.
    if (have_number || Number(i, number)) width = number;
    // -1 means no precision was given, while a point with no number after it means 0.
    int precision = -1;
    if (At(i, '.')) {
      ++i;
      if (!Number(i, precision)) precision = 0;
    }
    if (i >= format_.size()) Fail();
    const CharT type_char = format_[i++];
    const auto code = static_cast<std::make_unsigned_t<CharT>>(type_char);
    // Anything beyond ASCII becomes a type that fails below. A plain cast would cut the UTF-16
    // unit 0x0164 to 0x64 and accept it as 'd'.
    char type = code < 0x80 ? static_cast<char>(code) : '\0';
    if (type >= 'A' && type <= 'Z') type = static_cast<char>(type - 'A' + 'a');

    String piece;
    switch (type) {
      case 'd':
      case 'u':
      case 'x':
        piece = Widen(IntegerText(type, precision));
        break;
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm':
        piece = Widen(FloatText(type, precision));
        break;
      case 'p': {
        const auto* p = std::get_if<const void*>(&NextArg());
        if (!p) Fail();
        std::string digits = IntegerDigits(reinterpret_cast<std::uintptr_t>(*p), 16);
        // Two hexadecimal digits per byte give pointers a fixed width, 16 digits where a pointer
        // has 8 bytes.
        PadDigits(digits, static_cast<int>(2 * sizeof(void*)));
        piece = Widen(digits);
        break;
      }
      case 's':
        piece = StringText(precision);
        break;
      default:
        Fail();
    }
    // Width counts code points, not storage units, so a two-byte UTF-8 letter with width 3 gets
    // two blanks, as it does in UTF-16.
    const size_t length = CountCodePoints(View(piece));
    const size_t pad =
        static_cast<size_t>(width) > length ? static_cast<size_t>(width) - length : 0;
    if (!left) out_.append(pad, CharT(' '));
    out_ += piece;
    if (left) out_.append(pad, CharT(' '));
  }

  std::string IntegerText(char type, int precision) {
    const TVarRec::Value& arg = NextArg();
    const auto* sv = std::get_if<std::int64_t>(&arg);
    const auto* uv = std::get_if<std::uint64_t>(&arg);
    if (!sv && !uv) Fail();
    bool negative = false;
    std::uint64_t magnitude;
    if (uv) {
      magnitude = *uv;
    } else if (type == 'd' && *sv < 0) {
      negative = true;
      // Negating as unsigned also works for the smallest value, whose magnitude 2^63 does not fit
      // a signed 64-bit integer.
      magnitude = std::uint64_t{0} - static_cast<std::uint64_t>(*sv);
    } else {
      magnitude = static_cast<std::uint64_t>(*sv);  // u and x show the two's complement
    }
    std::string digits = IntegerDigits(magnitude, type == 'x' ? 16 : 10);
    // Zeros are added before the sign, so -5 with precision 3 gives "-005".
    PadDigits(digits, precision);
    return negative ? "-" + digits : digits;
  }

  std::string FloatText(char type, int precision) {
    // Only a double is accepted; an integer argument raises, with no conversion.
    const auto* v = std::get_if<double>(&NextArg());
    if (!v) Fail();
    switch (type) {
      case 'e':
        // Without a precision 15 digits are used, and 0 counts as 1 because the layout needs a
        // digit before the point.
        return ScientificText(*v, precision < 0 ? 15 : (precision == 0 ? 1 : precision));
      case 'g':
        return GeneralText(*v, precision < 0 ? 15 : (precision == 0 ? 1 : precision));
      case 'f':
        return FixedText(*v, precision < 0 ? 2 : precision, false);
      default:  // n, m
        return FixedText(*v, precision < 0 ? 2 : precision, true);
    }
  }

  String StringText(int precision) {
    const TVarRec::Value& arg = NextArg();
    String text;
    if (const auto* s = std::get_if<std::string>(&arg)) {
      if constexpr (std::is_same_v<CharT, char>)
        text = *s;
      else
        text = Utf8ToUtf16(*s);
    } else if (const auto* w = std::get_if<std::u16string>(&arg)) {
      if constexpr (std::is_same_v<CharT, char>)
        text = Utf16ToUtf8(*w);
      else
        text = *w;
    } else {
      Fail();
    }
    // For text the precision is a maximum number of code points, so the cut does not fall inside a
    // well-formed UTF-8 sequence or surrogate pair.
    if (precision >= 0) {
      size_t end = 0;
      for (int k = 0; k < precision && end < text.size(); ++k)
        end += CodePointLength(View(text), end);
      text.resize(end);
    }
    return text;
  }

  // Copies unit by unit, which is right only for ASCII; the number texts passed here contain
  // nothing else.
  static String Widen(const std::string& ascii) { return String(ascii.begin(), ascii.end()); }

  View format_;
  std::span<const TVarRec> args_;
  size_t arg_ = 0;
  String out_;
};

}  // namespace

// Arguments that no specifier uses are ignored; too few raise EConvertError.
std::string Format(std::string_view format, std::span<const TVarRec> args) {
  return Formatter<char>(format, args).Run();
}

std::u16string FormatW(std::u16string_view format, std::span<const TVarRec> args) {
  return Formatter<char16_t>(format, args).Run();
}

std::string FloatToStr(double value) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  // The 15 only selects between plain and exponent layout. The digits are not rounded to it, so up
  // to 17 can appear and the text reads back to the same double.
  return GeneralLayout(ShortestDecimal(std::fabs(value)), std::signbit(value) && value != 0, 15);
}

bool TryStrToFloat(std::string_view text, double& value) {
  // s is a view into this string, so it has to stay a named local.
  const std::string trimmed = Trim(text);
  std::string_view s = trimmed;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (SameText(s, "INF")) {
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
    return true;
  }
  if (SameText(s, "NAN")) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  size_t i = 0;
  // Takes the run of digits at i, possibly empty, and leaves i just after it.
  auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return s.substr(start, i - start);
  };
  const std::string_view int_digits = digits();
  std::string_view frac_digits;
  // A comma counts as the decimal point, not as a thousands separator: "1,234" reads as 1.234.
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    ++i;
    frac_digits = digits();
  }
  // Digits on one side are enough, so "5." and ".5" pass and "." does not.
  if (int_digits.empty() && frac_digits.empty()) return false;
  long long exponent = 0;
  std::string_view exp_text;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::string_view exp_digits = digits();
    if (exp_digits.empty()) return false;
    exp_text = s.substr(start, i - start);
    // The cap prevents overflow on long exponents. This number serves only the out-of-range
    // decision below; from_chars reads the exponent from the text.
    for (char c : exp_digits) exponent = std::min(exponent * 10 + (c - '0'), 1000000LL);
    if (s[start] == '-') exponent = -exponent;
  }
  if (i != s.size()) return false;

  // Rebuilds the number in one plain spelling for from_chars: ",5E+3" becomes "0.5e3".
  std::string normal(negative ? "-" : "");
  normal += int_digits.empty() ? std::string_view("0") : int_digits;
  if (!frac_digits.empty()) {
    normal += '.';
    normal += frac_digits;
  }
  if (!exp_text.empty()) {
    normal += 'e';
    normal += exp_text.front() == '+' ? exp_text.substr(1) : exp_text;
  }
  double result = 0;
  const auto r = std::from_chars(normal.data(), normal.data() + normal.size(), result);
  if (r.ptr != normal.data() + normal.size()) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large is no number; too small to represent reads as zero. The magnitude is the
    // position of the first non-zero digit relative to the point, plus the exponent.
    long long magnitude = 0;
    const size_t first = int_digits.find_first_not_of('0');
    if (first != std::string_view::npos) {
      magnitude = static_cast<long long>(int_digits.size() - first);
    } else {
      const size_t frac_first = frac_digits.find_first_not_of('0');
      magnitude = frac_first == std::string_view::npos ? 0 : -static_cast<long long>(frac_first);
    }
    // "1e400" gives 1 + 400 and is rejected; "0.001e-400" gives -2 - 400 and reads as zero.
    if (magnitude + exponent > 0) return false;
    value = negative ? -0.0 : 0.0;
    return true;
  }
  if (r.ec != std::errc()) return false;
  value = result;
  return true;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
  const std::string trimmed = Trim(text);
  std::string_view s = trimmed;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // The sign belongs before the base prefix, so "-$10" is -16 while "$-10" is rejected, as is a
  // prefix or sign with no digits.
  if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  // Read as unsigned so that full 64-bit patterns and the magnitude 2^63 both fit.
  std::uint64_t magnitude = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  if (base == 16) {
    // Hexadecimal gives the 64-bit pattern: $FFFFFFFFFFFFFFFF is -1.
    const std::uint64_t bits = negative ? std::uint64_t{0} - magnitude : magnitude;
    value = static_cast<std::int64_t>(bits);
    return true;
  }
  constexpr std::uint64_t kMax =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return false;
    // The smallest value is returned directly, since its magnitude cannot be held as a positive
    // signed number and then negated.
    value = magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > kMax) return false;
    value = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

}  // namespace dv
