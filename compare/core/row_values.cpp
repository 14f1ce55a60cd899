/*
 * Compares raw column values and brings them to one form, so that texts differing only in how they
 * are written count as the same. Plain decimals are compared by their digits, with double as the
 * fallback; sort keys are compared by bytes, with padding for the shorter one; times, trailing
 * blanks and letter case have their own reductions. Work in a server charset first asks
 * CharsetFormOf how its characters are built. The only state kept between calls is the capital
 * tables, built once per set.
 */
#include "compare/core/row_values.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/charset_encoding.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// A plain decimal text split into sign, integer digits (no leading zeros) and fraction digits
// (no trailing zeros). False for anything else (exponents, blanks, "inf").
struct TDecimalParts {
  bool Negative = false;
  std::string_view Integer;
  std::string_view Fraction;
};

// The whole text has to match: "-007.50" gives Negative, Integer "7" and Fraction "5"; ".5" and
// "5." pass, while "", "." and "1e3" do not. The parts are views into text and must not outlive
// it.
bool SplitDecimal(std::string_view text, TDecimalParts& parts) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    parts.Negative = text[i] == '-';
    ++i;
  }
  const std::size_t int_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  std::string_view integer = text.substr(int_start, i - int_start);
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    const std::size_t frac_start = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    fraction = text.substr(frac_start, i - frac_start);
  }
  if (i != text.size() || (integer.empty() && fraction.empty())) return false;
  while (!integer.empty() && integer.front() == '0') integer.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  parts.Integer = integer;
  parts.Fraction = fraction;
  if (integer.empty() && fraction.empty()) parts.Negative = false;  // -0 is 0
  return true;
}

// Ignores the signs and relies on the zeros SplitDecimal stripped: the longer integer is then the
// larger, so "10" beats "9". Fractions compare as text, "25" below "3" as .25 is below .3, and "5"
// below "51".
int CompareMagnitude(const TDecimalParts& a, const TDecimalParts& b) {
  if (a.Integer.size() != b.Integer.size()) return a.Integer.size() < b.Integer.size() ? -1 : 1;
  if (const int c = a.Integer.compare(b.Integer); c != 0) return c < 0 ? -1 : 1;
  if (const int c = a.Fraction.compare(b.Fraction); c != 0) return c < 0 ? -1 : 1;
  return 0;
}

// The copy is there because strtod needs a terminated string, which a view does not promise. Text
// with no number at its start gives 0.
double ToDouble(std::string_view text) {
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

// Plain decimals compare exactly at any length, beyond what a double can hold. If either text is
// not one, both go through double, so "1e3" equals "1000".
int CompareNumberText(std::string_view a, std::string_view b) {
  TDecimalParts pa;
  TDecimalParts pb;
  if (SplitDecimal(a, pa) && SplitDecimal(b, pb)) {
    if (pa.Negative != pb.Negative) return pa.Negative ? -1 : 1;
    const int magnitude = CompareMagnitude(pa, pb);
    // Below zero the order turns round: for -3 against -2 the magnitude is 1 and the result -1.
    return pa.Negative ? -magnitude : magnitude;
  }
  const double da = ToDouble(a);
  const double db = ToDouble(b);
  if (da < db) return -1;
  if (db < da) return 1;
  return 0;
}

int CompareNumericKeys(TRawValue a, TRawValue b) {
  // NULL equals NULL and comes before every value, as in MySQL's ascending order.
  if (a.IsNull() || b.IsNull()) {
    if (a.IsNull() && b.IsNull()) return 0;
    return a.IsNull() ? -1 : 1;
  }
  return CompareNumberText(a.View(), b.View());
}

// Returns -1, 0 or 1. With an empty pad, a key that is the start of the other is the lesser;
// otherwise the shorter key is read as if pad were repeated after it.
int CompareSortKeys(std::string_view a, std::string_view b, std::string_view pad) {
  const std::size_t common = std::min(a.size(), b.size());
  if (const int order = a.substr(0, common).compare(b.substr(0, common)); order != 0)
    return order < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  // The longer key's rest against the space weights the shorter one stands for.
  const int longer = a.size() > b.size() ? 1 : -1;
  if (pad.empty()) return longer;
  const std::string_view rest = (a.size() > b.size() ? a : b).substr(common);
  // Pads are counted from where the shorter key ended. With pad 00 20, a rest of 00 20 is equal,
  // 00 41 makes the longer key the greater and 00 09 makes it the lesser.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const auto byte = static_cast<unsigned char>(rest[i]);
    const auto space = static_cast<unsigned char>(pad[i % pad.size()]);
    if (byte != space) return byte > space ? longer : -longer;
  }
  // A rest that matches but stops inside a pad, such as three bytes against a two-byte pad, still
  // leaves the longer key greater.
  return rest.size() % pad.size() == 0 ? 0 : longer;
}

// Takes off whole pads only, so that keys differing just in trailing pads become the same bytes:
// with pad 00 20, the key 00 41 00 20 00 20 becomes 00 41.
std::string_view TrimSortKeyPadding(std::string_view key, std::string_view pad) {
  if (pad.empty()) return key;
  while (key.size() >= pad.size() && key.substr(key.size() - pad.size()) == pad)
    key.remove_suffix(pad.size());
  return key;
}

// "+007.50" becomes "7.5", ".5" becomes "0.5" and "-0.0" becomes "0". Text that is not a plain
// decimal, such as "1e3", comes back unchanged.
std::string CanonicalNumberText(std::string_view text) {
  TDecimalParts parts;
  if (!SplitDecimal(text, parts)) return std::string(text);
  std::string result;
  if (parts.Negative) result.push_back('-');
  if (parts.Integer.empty()) {
    result.push_back('0');
  } else {
    result.append(parts.Integer);
  }
  if (!parts.Fraction.empty()) {
    result.push_back('.');
    result.append(parts.Fraction);
  }
  return result;
}

// The fraction has to go first: "2024-01-01 00:00:00.000" has the 19 characters the midnight test
// asks for only once ".000" is off. "12:30:00.500" becomes "12:30:00.5". The result is a view into
// text.
std::string_view CanonicalTemporalText(std::string_view text) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const std::size_t dot = text.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && is_digit(text[dot - 1]) &&
      std::all_of(text.begin() + static_cast<std::ptrdiff_t>(dot) + 1, text.end(), is_digit)) {
    std::size_t end = text.size();
    while (end > dot + 1 && text[end - 1] == '0') --end;
    text = text.substr(0, end == dot + 1 ? dot : end);
  }
  // "-00:00:00" is the duration 0 (a fraction left is not zero: "-00:00:00.5" stays).
  if (text.size() > 1 && text[0] == '-' && text.find('0') != std::string_view::npos &&
      text.find_first_not_of("0:", 1) == std::string_view::npos)
    text.remove_prefix(1);
  // A date-time at midnight stands for the same day as the date itself: "2024-01-01 00:00:00"
  // and a DATE column's "2024-01-01".
  if (text.size() == 19 && text.substr(10) == " 00:00:00" && text[4] == '-' && text[7] == '-' &&
      std::all_of(text.begin(), text.begin() + 10, [&](char c) { return c == '-' || is_digit(c); }))
    text = text.substr(0, 10);
  return text;
}

std::string_view TrimRightBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string Utf8Upper(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    char32_t code = 0;
    if (!DecodeUtf8At(text, i, code)) {
      // Bytes that do not decode are kept as they are. The loop relies on DecodeUtf8At having
      // moved i on in this case too, or it would not end.
      result.append(text.substr(start, i - start));
      continue;
    }
    if (code < 0x80) {
      result.push_back(static_cast<char>(UnicodeUpper(code)));
    } else {
      AppendUtf8(result, UnicodeUpper(code));
    }
  }
  return result;
}

std::string_view TrimRightBlanksIn(std::string_view bytes, std::string_view charset) {
  std::size_t unit = 1;
  bool big_endian = true;
  switch (CharsetFormOf(charset)) {
    case TCharsetForm::Utf16BE:
      unit = 2;
      break;
    case TCharsetForm::Utf16LE:
      unit = 2;
      big_endian = false;
      break;
    case TCharsetForm::Utf32BE:
      unit = 4;
      break;
    default:
      // The byte 0x20 is never part of a longer character in these sets.
      return TrimRightBlanks(bytes);
  }
  // Compares whole units from the end and leaves a length that is no multiple of the unit alone.
  // In Utf16LE a last unit 20 00 is a blank and goes, while 00 20 is the character 0x2000 and
  // stays.
  while (bytes.size() >= unit && bytes.size() % unit == 0) {
    const std::string_view last = bytes.substr(bytes.size() - unit);
    std::uint32_t code = 0;
    for (std::size_t k = 0; k < unit; ++k) {
      const auto b = static_cast<unsigned char>(last[big_endian ? k : unit - 1 - k]);
      code = (code << 8) | b;
    }
    if (code != 0x20) break;
    bytes.remove_suffix(unit);
  }
  return bytes;
}

namespace {

char AsciiUpperByte(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Byte to the byte of its capital, for a single-byte set with a table; built once per set.
const std::array<char, 256>& SingleByteUpperTable(TMyCharsetType index) {
  static std::array<std::once_flag, kLastCharset + 1> built;
  static std::array<std::array<char, 256>, kLastCharset + 1> tables;
  // Threads may ask for the same set at once: one fills the table and the others wait until it is
  // complete. The index must lie in 0 to kLastCharset.
  std::call_once(built[index], [index] {
    std::array<char, 256>& table = tables[index];
    const std::span<const char16_t, 256> codes = CharsetCodeTable(index);
    for (int b = 0; b < 256; ++b) {
      table[b] = static_cast<char>(b);
      const char16_t code = codes[b];
      const char32_t upper = UnicodeUpper(code);
      // These bytes keep themselves: no character assigned, no other capital, or a capital that
      // does not fit the single char16_t converted below.
      if (code == 0 || upper == code || upper > 0xFFFF) continue;
      const std::string back =
          CharsetToServer(std::u16string(1, static_cast<char16_t>(upper)), index);
      // A capital the set lacks comes back as "?": the byte stays itself.
      if (back.size() == 1 && codes[static_cast<unsigned char>(back[0])] == upper)
        table[b] = back[0];
    }
  });
  return tables[index];
}

}  // namespace

std::string UpperIn(std::string_view bytes, std::string_view charset) {
  std::string result;
  switch (CharsetFormOf(charset)) {
    case TCharsetForm::Utf8:
      return Utf8Upper(bytes);
    case TCharsetForm::Utf16BE:
    case TCharsetForm::Utf16LE:
    case TCharsetForm::Utf32BE:
      // For these sets the result is in UTF-8, not in the charset passed in, so it compares only
      // with text converted the same way.
      return Utf8Upper(ServerCharsetToUtf8(bytes, charset));
    case TCharsetForm::SingleByte: {
      const TMyCharsetType index = CharsetByName(charset);
      result.assign(bytes);
      // Only sets in this range have their table used; in the others just a to z change.
      if (index >= myctLatin1 && index <= myctSwe7) {
        const std::array<char, 256>& table = SingleByteUpperTable(index);
        for (char& c : result) c = table[static_cast<unsigned char>(c)];
      } else {
        for (char& c : result) c = AsciiUpperByte(c);
      }
      return result;
    }
    case TCharsetForm::MultiByte:
      result.reserve(bytes.size());
      // Steps by whole characters, because a later byte of a longer one can have the value of an
      // ASCII letter and must not be changed.
      for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = MultiByteCharLength(charset, bytes, at);
        if (length == 1) {
          result.push_back(AsciiUpperByte(bytes[at]));
        } else {
          result.append(bytes.substr(at, length));
        }
        at += length;
      }
      return result;
  }
  return result;
}

}  // namespace dv
