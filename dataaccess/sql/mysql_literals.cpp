/*
 * Writes field values and variants as literals that can stand directly in a MySQL statement.
 * FieldToSqlValue lets KindOf choose the form from the field type, and where the type does not
 * settle it, the kind of the held value decides. Numbers go out unquoted after a check, text and
 * dates quoted, bytes as hexadecimal; what cannot be written as a number or date raises
 * EConvertError. The exported number and binary functions share the same helpers, so a value looks
 * the same whichever way it comes. StreamToHex does the hexadecimal form for whole streams, piece
 * by piece and under a size limit.
 */
#include "dataaccess/sql/mysql_literals.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "platform/variant.h"

namespace dv {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& text, std::string_view bytes) {
  text.reserve(text.size() + bytes.size() * 2);
  for (const char c : bytes) {
    // char may be signed: without the cast, a byte such as 0xE9 would be negative and give an
    // index outside the digit table.
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(kHexDigits[byte >> 4]);
    text.push_back(kHexDigits[byte & 0x0F]);
  }
}

// Widens char by char, which is right for ASCII alone; text with other characters has to go
// through Utf8ToUtf16.
std::u16string Ascii(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

// How the literal of a field type is written.
enum class LiteralKind {
  kInteger,  // exact decimal integer, unquoted
  kFloat,    // shortest round-trip double, unquoted
  kDecimal,  // exact decimal text, unquoted
  // A quoted date, time or both, depending on the value.
  kTemporal,
  kBinary,  // 0x + hexadecimal
  kText,    // quoted string
  kByValue  // decided by the value's kind
};

LiteralKind KindOf(TFieldType type) {
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftAutoInc:
    case ftLargeint:
      return LiteralKind::kInteger;
    case ftFloat:
      return LiteralKind::kFloat;
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return LiteralKind::kDecimal;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      return LiteralKind::kTemporal;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
      return LiteralKind::kBinary;
    case ftString:
    case ftMemo:
    case ftFmtMemo:
    case ftFixedChar:
    case ftWideString:
    case ftOraClob:
    case ftGuid:
      return LiteralKind::kText;
    default:
      return LiteralKind::kByValue;
  }
}

template <typename T>
std::u16string IntegerText(T value) {
  // The longest 64-bit numbers take 20 characters, sign included, so the conversion cannot run out
  // of room.
  std::array<char, 24> buffer;
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return Ascii(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
}

// The shortest text strtod reads back as the same double ("0.1", "3", "1e+308").
std::u16string DoubleText(double value) {
  // to_chars would write "inf" or "nan", which SQL would read as a name and not as a number.
  if (!std::isfinite(value)) throw EConvertError("A number that is not finite has no SQL literal");
  std::array<char, 32> buffer;
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc()) throw EConvertError("Cannot write the number as SQL");
  return Ascii(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
}

// [sign]digits[.digits] or [sign].digits, with an optional exponent (e[sign]digits): a text
// that reads as one number literal and nothing else; with_exponent false refuses the exponent.
template <typename Char>
bool IsPlainNumber(std::basic_string_view<Char> text, bool with_exponent = true) {
  auto digit = [](Char c) { return c >= Char('0') && c <= Char('9'); };
  std::size_t i = 0;
  if (i < text.size() && (text[i] == Char('-') || text[i] == Char('+'))) ++i;
  // Counts the digits on both sides of the point together, so "5." and ".5" pass while "." and "-"
  // do not.
  std::size_t digits = 0;
  while (i < text.size() && digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == Char('.')) {
    ++i;
    while (i < text.size() && digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (with_exponent && i < text.size() && (text[i] == Char('e') || text[i] == Char('E'))) {
    ++i;
    if (i < text.size() && (text[i] == Char('-') || text[i] == Char('+'))) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && digit(text[i])) ++i, ++exponent_digits;
    // An exponent mark needs digits of its own: "1e5" passes, "1e" and "1e+" do not.
    if (exponent_digits == 0) return false;
  }
  // Anything left over refuses the text: "1 2" stops at the blank, and "1e3" stops at the "e" when
  // no exponent is allowed.
  return i == text.size();
}

// The unquoted number literal of a value.
std::u16string NumberLiteral(const TVariant& value) {
  switch (value.VarType()) {
    case varBoolean:
      return value.AsBoolean() ? u"1" : u"0";
    case varInteger:
      return IntegerText(value.AsInteger());
    case varInt64:
      return IntegerText(value.AsInt64());
    case varUInt64:
      return IntegerText(value.AsUInt64());
    case varCurrency:
      return Ascii(CurrToStr(value.AsCurrency()));
    case varDouble:
    case varDate:
      return DoubleText(value.AsDouble());
    default: {
      // A number held as text (DECIMAL's exact text): written as it is, when it is nothing but
      // a number.
      const std::u16string text = Trim(value.AsWideString());
      // The text goes into the statement without quotes, so anything beyond a number would become
      // part of the SQL.
      if (!IsPlainNumber(std::u16string_view(text)))
        throw EConvertError("'" + Utf16ToUtf8(text) + "' is not a valid number for SQL");
      return text;
    }
  }
}

// Pads but does not cut: 5 gives "05" and 123 gives "123", which long durations need for their
// hours.
std::string TwoDigits(std::int64_t value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

std::string TimeText(std::int64_t hours, const TDateTimeParts& parts) {
  std::string text =
      TwoDigits(hours) + ":" + TwoDigits(parts.Minute) + ":" + TwoDigits(parts.Second);
  // The fraction is written only when there is one, with leading zeros: 5 milliseconds give
  // ".005".
  if (parts.Millisecond != 0) {
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", parts.Millisecond);
    text += millis;
  }
  return text;
}

std::string DateText(const TDateTimeParts& parts) {
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", parts.Year, parts.Month, parts.Day);
  return date;
}

// The text of a TDateTime value in a field of the given type (unquoted).
std::string TemporalText(TDateTime value, TFieldType type) {
  if (value.Value == -1.0) return "0000-00-00";  // how the datasets hold the zero date
  std::int64_t days = 0, msec = 0;
  TDateTimeParts parts;
  if (!TrySplitDateTime(value, days, msec) || !TryDecodeDateTime(value, parts))
    throw EConvertError("Invalid date-time value");
  // A time field may hold more than a day: 1.5 is day 1 and hour 12, written as "36:00:00". This
  // comes before the tests below so that a zero time gives "00:00:00" and not a date.
  if (type == ftTime && days >= 0) return TimeText(days * 24 + parts.Hour, parts);
  // A value without a time part is written as a date alone, and one on day 0 as a time alone: 0.25
  // gives "06:00:00". With both parts zero, the date form wins because it is tested first.
  if (msec == 0) return DateText(parts);
  if (days == 0) return TimeText(parts.Hour, parts);
  return DateText(parts) + " " + TimeText(parts.Hour, parts);
}

std::u16string BinaryLiteral(std::string_view bytes) {
  // "0x" with no digits behind it is not a literal, so empty data becomes an empty string.
  if (bytes.empty()) return u"''";
  std::string text = "0x";
  AppendHex(text, bytes);
  return Ascii(text);
}

std::u16string TextLiteral(const TVariant& value, bool no_backslash_escapes) {
  return QuoteSQLString(value.AsWideString(), true, no_backslash_escapes);
}

std::u16string TemporalLiteral(const TVariant& value, TFieldType type, bool no_backslash_escapes) {
  switch (value.VarType()) {
    case varString:
    case varUString:
      // The server's own text, which keeps what a TDateTime cannot hold.
      return TextLiteral(value, no_backslash_escapes);
    case varBytes:
      // Bytes in a date or time field are taken as UTF-8 text and quoted, unlike bytes in a text
      // field, which become hexadecimal.
      return QuoteSQLString(Utf8ToUtf16(value.AsBytes()), true, no_backslash_escapes);
    default:
      // TemporalText yields only digits and separators, so there is nothing to escape between the
      // quotes.
      return Ascii("'" + TemporalText(value.AsDateTime(), type) + "'");
  }
}

}  // namespace

std::u16string FieldToSqlValue(const TField* field, bool no_backslash_escapes) {
  // No field gives an empty text, not NULL; the caller has to tell the two apart.
  if (!field) return {};
  return FieldToSqlValue(*field, no_backslash_escapes);
}

std::u16string FieldToSqlValue(const TField& field, bool no_backslash_escapes) {
  if (field.IsNull()) return u"NULL";
  const TVariant value = field.Value();
  const TFieldType type = field.DataType();
  switch (KindOf(type)) {
    case LiteralKind::kInteger:
      if (type == ftBoolean) return value.AsBoolean() ? u"1" : u"0";
      // The three numeric kinds share one path, because NumberLiteral goes by the kind of the
      // value held and not by the field type.
      [[fallthrough]];
    case LiteralKind::kFloat:
    case LiteralKind::kDecimal:
      return NumberLiteral(value);
    case LiteralKind::kTemporal:
      return TemporalLiteral(value, type, no_backslash_escapes);
    case LiteralKind::kBinary:
      return BinaryLiteral(value.AsBytes());
    case LiteralKind::kText:
      if (value.VarType() == varBytes) return BinaryLiteral(value.AsBytes());
      return TextLiteral(value, no_backslash_escapes);
    case LiteralKind::kByValue:
      break;
  }
  // Here the field type says nothing about the form. A date is treated as ftDateTime, so
  // TemporalText picks date, time or both from the value.
  switch (value.VarType()) {
    case varBoolean:
    case varInteger:
    case varInt64:
    case varUInt64:
    case varDouble:
    case varCurrency:
      return NumberLiteral(value);
    case varDate:
      return TemporalLiteral(value, ftDateTime, no_backslash_escapes);
    case varBytes:
      return BinaryLiteral(value.AsBytes());
    default:
      return TextLiteral(value, no_backslash_escapes);
  }
}

// The limit is exclusive: with size_limit 10, nine bytes are converted and ten give
// kBlobTooLongText. The result is built in a separate string, so text keeps its old content when
// reading throws.
void StreamToHex(std::istream& stream, std::string_view prefix, std::string_view suffix,
                 std::string& text, std::int64_t size_limit) {
  // The size, when the stream can tell it, settles the limit before anything is read.
  stream.clear();
  // -1 stands for a size the stream cannot tell; the limit is then enforced while reading.
  std::int64_t size = -1;
  if (stream.seekg(0, std::ios::end)) {
    size = static_cast<std::int64_t>(stream.tellg());
    if (size < 0 || !stream.seekg(0, std::ios::beg)) size = -1;
  }
  // A failed seek leaves the stream in a failed state, and the read loop below would end before
  // its first read.
  stream.clear();
  if (size >= size_limit) {
    text.assign(kBlobTooLongText);
    return;
  }
  std::string hex(prefix);
  if (size > 0) hex.reserve(hex.size() + static_cast<std::size_t>(size) * 2 + suffix.size());
  std::int64_t read_total = 0;
  std::array<char, 256> piece;
  while (stream) {
    stream.read(piece.data(), piece.size());
    // The last, short read sets the end and fail flags but still delivers bytes, so the count
    // decides and not the state: 300 bytes arrive as 256 and 44.
    const std::streamsize count = stream.gcount();
    if (stream.bad()) throw EFileError("Cannot read the BLOB data");
    if (count <= 0) break;
    read_total += count;
    // Tested before the piece is converted, so an oversized stream of unknown size does not fill
    // memory first.
    if (read_total >= size_limit) {
      text.assign(kBlobTooLongText);
      return;
    }
    AppendHex(hex, std::string_view(piece.data(), static_cast<std::size_t>(count)));
  }
  // Removes the flags left by reading to the end, so that the caller can seek in or reread the
  // stream.
  stream.clear();
  if (read_total >= size_limit) {  // an empty stream that cannot tell its size, limit 0
    text.assign(kBlobTooLongText);
    return;
  }
  hex.append(suffix);
  text = std::move(hex);
}

std::string ByteToHex(std::uint8_t byte) {
  // The braces make a string of these two characters; parentheses would choose the constructor
  // that takes a count and a character.
  return std::string{kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
}

bool IsPlainNumberText(std::u16string_view text) {
  return IsPlainNumber(text);
}

bool IsPlainNumberText(std::string_view text) {
  return IsPlainNumber(text);
}

bool IsDecimalText(std::string_view text) {
  // Unlike IsPlainNumberText, this refuses an exponent: "1.50" passes, "1e3" does not.
  return IsPlainNumber(text, false);
}

std::u16string MySqlNumberLiteral(const TVariant& value) {
  return NumberLiteral(value);
}

std::u16string MySqlBinaryLiteral(std::string_view bytes) {
  return BinaryLiteral(bytes);
}

}  // namespace dv
