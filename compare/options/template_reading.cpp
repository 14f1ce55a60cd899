/*
 * Text tests and message helpers shared by the code that writes and reads templates; none of them
 * keeps state. The storable tests decide what may go into an INI line, the mark and suffix tests
 * sort section names and keys, and the rest build warnings.
 */
#include "compare/options/template_reading.h"

namespace dv {

namespace {

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

bool EndsWithText(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

bool StartsOrEndsWith(std::string_view text, std::string_view mark) {
  if (mark.empty() || text.empty()) return false;
  // The first substr shortens itself when text is shorter than mark, so the comparison is just
  // false. The tail needs the size test, because the unsigned subtraction would wrap round.
  return text.substr(0, mark.size()) == mark ||
         (text.size() >= mark.size() && text.substr(text.size() - mark.size()) == mark);
}

bool IsStorableKey(std::string_view name) {
  if (name.empty() || HasLineBreak(name)) return false;
  // Without the cast, bytes above 0x7F are negative where char is signed and would count as
  // blanks.
  if (static_cast<unsigned char>(name.front()) <= ' ' ||
      static_cast<unsigned char>(name.back()) <= ' ')
    return false;
  return name.find('=') == std::string_view::npos && name.front() != ';' && name.front() != '[';
}

bool IsStorableValue(std::string_view value) {
  if (HasLineBreak(value)) return false;
  return value.empty() || (static_cast<unsigned char>(value.front()) > ' ' &&
                           static_cast<unsigned char>(value.back()) > ' ');
}

void AddWarning(TStringList* warnings, const std::string& text) {
  if (warnings) warnings->Add(text);
}

std::string LineName(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && n < 64) {
    const char c = line[n];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          c == '_' || c == '#' || c == '$'))
      break;
    ++n;
  }
  return std::string(line.substr(0, n));
}

std::string VisibleName(std::string_view name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (b < ' ' || b == 0x7F) {
      shown += "\\x";
      // High half first: byte 0x1B gives 1 and 11, shown as "\x1B".
      shown += kDigits[b >> 4];
      shown += kDigits[b & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace dv
