#include "compare/core/key_types_alike.h"

#include <string>
#include <vector>

#include "platform/text_conv.h"

namespace dv {

namespace {

// A type text taken apart: its name, the numbers in its brackets and the words after them.
struct TKeyTypeParts {
  std::string Name;
  std::vector<int> Sizes;
  bool Unsigned = false;
  bool Zerofill = false;
  bool Valid = false;  // nothing but a name, numbers in brackets and those two words
};

TKeyTypeParts KeyTypeParts(std::string_view type) {
  TKeyTypeParts parts;
  const std::string text = AsciiLower(type);
  std::size_t at = 0;
  const auto blanks = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  blanks();
  while (at < text.size() && text[at] >= 'a' && text[at] <= 'z') parts.Name += text[at++];
  if (parts.Name.empty()) return parts;
  blanks();
  if (at < text.size() && text[at] == '(') {
    ++at;
    while (true) {
      blanks();
      int size = 0;
      std::size_t digits = 0;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
        size = size * 10 + (text[at++] - '0');
        ++digits;
      }
      if (digits == 0) return parts;
      parts.Sizes.push_back(size);
      blanks();
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (at < text.size() && text[at] == ')') {
        ++at;
        break;
      }
      return parts;
    }
  }
  while (true) {
    blanks();
    if (at == text.size()) break;
    std::string word;
    while (at < text.size() && text[at] != ' ') word += text[at++];
    if (word == "unsigned") {
      parts.Unsigned = true;
    } else if (word == "zerofill") {
      parts.Zerofill = true;
    } else if (word != "signed") {
      return parts;
    }
  }
  parts.Valid = true;
  return parts;
}

// Bytes of an integer type; 0 for any other name.
int IntegerBytes(const std::string& name) {
  if (name == "tinyint") return 1;
  if (name == "smallint") return 2;
  if (name == "mediumint") return 3;
  if (name == "int" || name == "integer") return 4;
  if (name == "bigint") return 8;
  return 0;
}

bool IntegerHeld(const TKeyTypeParts& from, const TKeyTypeParts& to) {
  const int from_bytes = IntegerBytes(from.Name);
  const int to_bytes = IntegerBytes(to.Name);
  if (from_bytes == 0 || to_bytes == 0 || from.Sizes.size() > 1 || to.Sizes.size() > 1)
    return false;
  // ZEROFILL writes the value padded to its width: the texts differ.
  if (from.Zerofill || to.Zerofill) return false;
  if (from.Unsigned == to.Unsigned) return to_bytes >= from_bytes;
  // A negative value has no place in an unsigned type; an unsigned one needs a wider type.
  return from.Unsigned && to_bytes > from_bytes;
}

// DECIMAL(p,s): its digits before the point and its scale (DECIMAL alone is DECIMAL(10,0)).
bool DecimalDigits(const TKeyTypeParts& parts, int& integer, int& scale) {
  if (parts.Name != "decimal" && parts.Name != "numeric") return false;
  if (parts.Sizes.size() > 2) return false;
  const int precision = parts.Sizes.empty() ? 10 : parts.Sizes[0];
  scale = parts.Sizes.size() == 2 ? parts.Sizes[1] : 0;
  integer = precision - scale;
  return integer >= 0;
}

bool DecimalHeld(const TKeyTypeParts& from, const TKeyTypeParts& to) {
  int from_integer = 0;
  int from_scale = 0;
  int to_integer = 0;
  int to_scale = 0;
  if (!DecimalDigits(from, from_integer, from_scale) || !DecimalDigits(to, to_integer, to_scale))
    return false;
  if (from.Zerofill || to.Zerofill || (to.Unsigned && !from.Unsigned)) return false;
  return from_scale == to_scale && to_integer >= from_integer;
}

// The one size in brackets (a length, digits of fraction); none gives none_size.
bool OneSize(const TKeyTypeParts& parts, int none_size, int& size) {
  if (parts.Sizes.size() > 1 || parts.Unsigned || parts.Zerofill) return false;
  size = parts.Sizes.empty() ? none_size : parts.Sizes[0];
  return true;
}

bool TextHeld(const TKeyTypeParts& from, const TKeyTypeParts& to, const TKeyColumnType& origin,
              const TKeyColumnType& destination) {
  if (from.Name != to.Name || (from.Name != "char" && from.Name != "varchar")) return false;
  // One collation: one character set, values compared and ordered alike.
  if (origin.Collation.empty() || !SameText(origin.Collation, destination.Collation)) return false;
  int from_length = 0;
  int to_length = 0;
  if (!OneSize(from, 1, from_length) || !OneSize(to, 1, to_length)) return false;
  return to_length >= from_length;
}

bool BytesHeld(const TKeyTypeParts& from, const TKeyTypeParts& to) {
  if ((from.Name != "binary" && from.Name != "varbinary") || to.Name != "varbinary") return false;
  int from_length = 0;
  int to_length = 0;
  if (!OneSize(from, 1, from_length) || !OneSize(to, 1, to_length)) return false;
  return to_length >= from_length;
}

bool FractionHeld(const TKeyTypeParts& from, const TKeyTypeParts& to) {
  if (from.Name != to.Name ||
      (from.Name != "datetime" && from.Name != "timestamp" && from.Name != "time"))
    return false;
  int from_digits = 0;
  int to_digits = 0;
  if (!OneSize(from, 0, from_digits) || !OneSize(to, 0, to_digits)) return false;
  return to_digits >= from_digits;
}

std::string_view TrimmedType(std::string_view type) {
  while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  return type;
}

}  // namespace

bool DestinationHoldsKeysAlike(const TKeyColumnType& origin, const TKeyColumnType& destination) {
  const TKeyTypeParts from = KeyTypeParts(origin.Type);
  const TKeyTypeParts to = KeyTypeParts(destination.Type);
  if (SameText(TrimmedType(origin.Type), TrimmedType(destination.Type)) &&
      !TrimmedType(origin.Type).empty()) {
    // One type: alike unless the collations differ.
    return origin.Collation.empty() == destination.Collation.empty() &&
           SameText(origin.Collation, destination.Collation);
  }
  if (!from.Valid || !to.Valid) return false;
  // A collation on one side only: not the types named here.
  if (origin.Collation.empty() != destination.Collation.empty()) return false;
  return IntegerHeld(from, to) || DecimalHeld(from, to) ||
         TextHeld(from, to, origin, destination) || BytesHeld(from, to) || FractionHeld(from, to);
}

}  // namespace dv
