/*
 * Turns raw column bytes into SQL literal text. NULL is settled first, then the column type and
 * the bytes choose between a bare number, a quoted string and hexadecimal. Hexadecimal is the
 * fallback for text whose quoted form could be read differently. Text in a named character set
 * takes the quoted path only when its bytes are printable ASCII and that set reads them as ASCII.
 */
#include "compare/sync_literals.h"

#include <algorithm>

#include "compare/compare_types.h"
#include "dataaccess/client/charset_encoding.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// Appends two digits per byte, high half first, so 0x0A gives 0A. The unsigned cast keeps bytes
// from 0x80 up from producing a negative index.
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
    // Bytes from 0x80 up pass this loop; the UTF-8 check after it decides on them.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '\\') return false;
  }
  return IsValidUtf8(text);
}

}  // namespace

bool IsNumberLiteral(std::string_view text) {
  return IsPlainNumberText(text);
}

std::string MyValueLiteral(TRawValue value, TMyFieldType type, std::string_view introducer) {
  if (value.IsNull()) return "NULL";
  const std::string_view text = value.View();
  // Only the low seven bits select the form, so a type with bit 0x80 set is written like the same
  // type without it.
  const auto kind = static_cast<TMyFieldType>(static_cast<int>(type) & 0x7F);
  // A numeric column whose text is no plain number falls through and is quoted or written as
  // hexadecimal, never pasted bare.
  if (IsNumericType(kind) && IsNumberLiteral(text)) return std::string(text);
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
      // O'Neil becomes 'O''Neil'.
      if (c == '\'') literal.push_back('\'');
    }
    literal.push_back('\'');
    return literal;
  }
  // The introducer names the character set of the bytes, which a bare X'' literal would leave
  // binary.
  literal = std::string(introducer) + " X'";
  AppendHex(literal, text);
  literal += "'";
  return literal;
}

std::string MyCharsetBytesLiteral(TRawValue value, std::string_view charset) {
  if (value.IsNull()) return "NULL";
  const std::string_view text = value.View();
  const TCharsetForm form = CharsetFormOf(charset);
  // swe7 holds letters where ASCII has brackets and braces; the Unicode forms are no ASCII.
  const bool ascii_set = (form == TCharsetForm::SingleByte && !SameText(charset, "swe7")) ||
                         form == TCharsetForm::Utf8 || form == TCharsetForm::MultiByte;
  // Bytes from 0x80 up fail this test whether char is signed or not. Empty text passes and becomes
  // ''.
  if (ascii_set && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c <= 0x7E && c != '\\';
      }))
    return MyValueLiteral(value, myftVarChar, {});
  std::string literal = "_" + std::string(charset) + " X'";
  AppendHex(literal, value.View());
  literal += "'";
  return literal;
}

// Replaces byte for byte, so the length stays the same: "a\r\nb" becomes a and b with two blanks
// between. Bytes of multibyte UTF-8 characters are all 0x80 or higher and stay untouched.
std::string WithoutControls(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
  return result;
}

}  // namespace dv
