// Values of compared rows as the server sends them (text protocol bytes), and what the comparison
// does with them: numeric order of number texts, the order of the server's sort keys, and the
// normalisation that makes two values comparable (CHAR blanks, case folding, one canonical
// number text). Row hashes are in row_hashing.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dv {

// One value of a fetched row: the server's bytes, or NULL (Data null). Valid until the reader
// that produced it moves on.
struct TRawValue {
  const char* Data = nullptr;
  std::size_t Size = 0;

  static TRawValue Null() { return {}; }
  static TRawValue Of(std::string_view bytes) {
    // A non-null pointer even for the empty text: the empty text is not NULL.
    return {bytes.data() ? bytes.data() : "", bytes.size()};
  }
  bool IsNull() const { return Data == nullptr; }
  std::string_view View() const {
    return IsNull() ? std::string_view() : std::string_view(Data, Size);
  }
};

// Orders two number texts as the server sends them (integers of any length and sign, BIGINT
// UNSIGNED, DECIMAL, floating-point texts with exponents): -1, 0 or 1. Plain decimal texts are
// compared exactly, digit by digit (no overflow, no rounding); a text with an exponent or that
// is not a number is compared as a double.
int CompareNumberText(std::string_view a, std::string_view b);

// Orders two key values of a numeric column as the server sorts them ascending: NULL first,
// then numeric order.
int CompareNumericKeys(TRawValue a, TRawValue b);

// Orders two sort keys of the server (WEIGHT_STRING results) as the server orders the texts they
// stand for: bytes compared unsigned; where one key is a prefix of the other, its end is read as
// padded with the collation's space weight (pad) when the collation pads with spaces, otherwise
// the shorter key comes first. pad is empty for a collation that does not pad.
int CompareSortKeys(std::string_view a, std::string_view b, std::string_view pad);

// A sort key without its trailing space weights (pad): equal for texts the server holds equal
// when it pads with spaces. The key is returned as it is when pad is empty.
std::string_view TrimSortKeyPadding(std::string_view key, std::string_view pad);

// The canonical form of a plain decimal number text: no leading "+" or zeros, no trailing
// fraction zeros, no lone ".", "-0" as "0". Other texts come back unchanged. Two texts of equal
// value thus have one form, whatever the declared scale of their columns.
std::string CanonicalNumberText(std::string_view text);

// The canonical form of a date, date-time, time stamp or TIME text as the server writes it: the
// fraction of seconds without its trailing zeros (and without its "." when none is left), a
// negative zero duration without its "-". Two texts of one instant or duration thus have one
// form whatever digits of fraction each side's column writes ('10:00:00' and '10:00:00.000',
// '0000-00-00 00:00:00' and '0000-00-00 00:00:00.000000', '-01:00:00' and '-01:00:00.000'),
// while texts that differ in any other digit keep their difference ('10:00:00.4' against
// '10:00:00'). A date-time at midnight has the form of its day, so that a DATE column's
// '2024-01-01' and a DATETIME column's '2024-01-01 00:00:00' are one value. The form is a part
// of the text itself (no copy); a text whose last "." is not between a digit and digits only
// has no fraction to drop.
std::string_view CanonicalTemporalText(std::string_view text);

// Trailing blanks removed: what the server removes from a CHAR value (its padding). Control
// characters and other white space stay: 'a' and 'a\t' are two values for the server.
std::string_view TrimRightBlanks(std::string_view text);

// UTF-8 text upper-cased code point by code point with the Unicode rules of the C library's
// UTF-8 locale; malformed bytes are kept as they are.
std::string Utf8Upper(std::string_view text);

// ---- Texts as the exact bytes of their column's character set (charset: the server's name) ----
// Both sides of a pair then hold bytes of the same set, so that bytes decide equality; these
// give the normal forms the comparison needs without mapping two different texts to one.

// TrimRightBlanks by characters of that set: for the sets of two- and four-byte code units,
// whole units of U+0020 are removed.
std::string_view TrimRightBlanksIn(std::string_view bytes, std::string_view charset);

// The text upper-cased in that set: UTF-8 with Utf8Upper; the sets of code units decoded to
// UTF-8 first; a single-byte set byte by byte, each letter to the byte of its capital where the
// set holds one; the East Asian sets the ASCII letters among their one-byte characters (the
// bytes of multi-byte characters are kept).
std::string UpperIn(std::string_view bytes, std::string_view charset);

}  // namespace dv
