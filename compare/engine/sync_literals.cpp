#include "compare/engine/sync_literals.h"

#include <algorithm>
#include <optional>
#include <string>

#include "compare/engine/compare_types.h"
#include "platform/charset_encoding.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

void AppendHex(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
}

// The numeric type group, and BOOLEAN (a TINYINT(1)).
bool IsNumericType(TMyFieldType type) {
  return TypeGroupOf(type) == kTypeGroupNumeric || type == myftBoolean;
}

bool IsBinaryType(TMyFieldType type) {
  switch (type) {
    case myftTinyBlob:
    case myftBlob:
    case myftMediumBlob:
    case myftLongBlob:
    case myftBinary:
    case myftVarBinary:
    case myftGeometry:
      return true;
    default:
      return false;
  }
}

// Texts that read the same with and without backslash escapes once their quotes are doubled.
bool IsPlainText(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '\\') return false;
  }
  return IsValidUtf8(text);
}

// The code points of the bytes of a value in a Unicode set, when the bytes are a valid text of
// that set; nothing otherwise (or for a set that is no Unicode set).
std::optional<std::u32string> UnicodeCodePoints(std::string_view bytes, std::string_view charset) {
  std::u32string points;
  const auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  switch (CharsetFormOf(charset)) {
    case TCharsetForm::Utf8: {
      // utf8mb3 ("utf8" on older servers) holds no character beyond the basic plane.
      const bool four_bytes = SameText(charset, "utf8mb4");
      for (std::size_t at = 0; at < bytes.size();) {
        char32_t point = 0;
        if (!DecodeUtf8At(bytes, at, point) || (point >= 0x10000 && !four_bytes)) return {};
        points.push_back(point);
      }
      return points;
    }
    case TCharsetForm::Utf16BE:
    case TCharsetForm::Utf16LE: {
      if (bytes.size() % 2 != 0) return {};
      const bool little = CharsetFormOf(charset) == TCharsetForm::Utf16LE;
      // ucs2 knows no surrogate pairs: a surrogate there is no character of the set.
      const bool pairs = !SameText(charset, "ucs2");
      const auto unit = [&](std::size_t at) -> char32_t {
        return little ? byte(at) | (byte(at + 1) << 8) : (byte(at) << 8) | byte(at + 1);
      };
      for (std::size_t at = 0; at < bytes.size(); at += 2) {
        const char32_t first = unit(at);
        if (first < 0xD800 || first > 0xDFFF) {
          points.push_back(first);
          continue;
        }
        if (!pairs || first > 0xDBFF || at + 2 >= bytes.size()) return {};
        const char32_t second = unit(at + 2);
        if (second < 0xDC00 || second > 0xDFFF) return {};
        points.push_back(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        at += 2;
      }
      return points;
    }
    case TCharsetForm::Utf32BE: {
      if (bytes.size() % 4 != 0) return {};
      for (std::size_t at = 0; at < bytes.size(); at += 4) {
        const char32_t point = (static_cast<char32_t>(byte(at)) << 24) | (byte(at + 1) << 16) |
                               (byte(at + 2) << 8) | byte(at + 3);
        if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {};
        points.push_back(point);
      }
      return points;
    }
    default:
      return {};
  }
}

}  // namespace

bool IsNumberLiteral(std::string_view text) {
  return IsPlainNumberText(text);
}

std::string MyValueLiteral(TRawValue value, TMyFieldType type, std::string_view introducer) {
  if (value.IsNull()) return "NULL";
  const std::string_view text = value.View();
  const auto kind = static_cast<TMyFieldType>(static_cast<int>(type) & 0x7F);
  if (IsNumericType(kind) && IsNumberLiteral(text)) {
    // An approximate number as a double literal: the server reads 2.5 as a DECIMAL and rounds
    // it half away from zero into an integer column (3), while it converts a DOUBLE half to
    // even (2), as an INSERT ... SELECT from the origin's column stores it.
    if ((kind == myftFloat || kind == myftDouble) &&
        text.find_first_of("eE") == std::string_view::npos)
      return std::string(text) + "e0";
    return std::string(text);
  }
  std::string literal;
  if (IsBinaryType(kind)) {
    literal = "X'";
    AppendHex(literal, text);
    literal += "'";
    return literal;
  }
  if (IsPlainText(text)) {
    literal.reserve(text.size() + 2);
    literal.push_back('\'');
    for (const char c : text) {
      literal.push_back(c);
      if (c == '\'') literal.push_back('\'');
    }
    literal.push_back('\'');
    return literal;
  }
  literal = std::string(introducer) + " X'";
  AppendHex(literal, text);
  literal += "'";
  return literal;
}

std::string MyCharsetBytesLiteral(TRawValue value, std::string_view charset,
                                  bool four_byte_characters) {
  if (value.IsNull()) return "NULL";
  const std::string_view text = value.View();
  // A text of a Unicode set reads back as exactly its bytes from the quoted text, which the
  // session sends in its Unicode character set; what a reader could not see (control
  // characters) or a session would read another way (the backslash) stays in bytes.
  if (const std::optional<std::u32string> points = UnicodeCodePoints(text, charset)) {
    const bool readable = std::all_of(points->begin(), points->end(), [&](char32_t point) {
      return point >= 0x20 && point != 0x7F && point != U'\\' &&
             (point < 0x10000 || four_byte_characters);
    });
    if (readable) {
      std::string literal = "'";
      for (const char32_t point : *points) {
        AppendUtf8(literal, point);
        if (point == U'\'') literal.push_back('\'');
      }
      return literal + "'";
    }
  }
  const TCharsetForm form = CharsetFormOf(charset);
  // swe7 holds letters where ASCII has brackets and braces; the Unicode forms are no ASCII.
  const bool ascii_set = (form == TCharsetForm::SingleByte && !SameText(charset, "swe7")) ||
                         form == TCharsetForm::Utf8 || form == TCharsetForm::MultiByte;
  if (ascii_set && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c <= 0x7E && c != '\\';
      }))
    return MyValueLiteral(value, myftVarChar, {});
  std::string literal = "_" + std::string(charset) + " X'";
  AppendHex(literal, value.View());
  literal += "'";
  return literal;
}

std::string WithoutControls(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
  return result;
}

std::string MessageValueText(std::string_view literal) {
  std::size_t at = 0;
  std::size_t characters = 0;
  while (at < literal.size() && characters < kMessageValueLength) {
    ++at;
    // The continuation bytes of a UTF-8 character belong to it.
    while (at < literal.size() && (static_cast<unsigned char>(literal[at]) & 0xC0) == 0x80) ++at;
    ++characters;
  }
  std::string text = WithoutControls(literal.substr(0, at));
  if (at < literal.size()) text += "...";
  return text;
}

std::string MessageTableName(std::string_view name) {
  std::string text;
  for (const char c : WithoutControls(name)) {
    text += c;
    if (c == '`') text += '`';
  }
  return text;
}

}  // namespace dv
