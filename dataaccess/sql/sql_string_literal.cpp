#include "dataaccess/sql/sql_string_literal.h"

namespace dv {

namespace {

// The escape of a character with backslash escapes on; nullptr for a character written as it
// is. The single quote is doubled in either mode and is not in this table.
template <typename Char>
const char* BackslashEscape(Char ch) {
  switch (ch) {
    case 0:
      return "\\0";
    case 8:
      return "\\b";
    case 9:
      return "\\t";
    case 10:
      return "\\n";
    case 13:
      return "\\r";
    case 26:
      return "\\Z";
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    default:
      return nullptr;
  }
}

template <typename Char>
std::basic_string<Char> QuoteLiteral(std::basic_string_view<Char> text, bool add_quotes,
                                     bool no_backslash_escapes) {
  // Built straight into the result, reserved for the usual case of few escapes: this runs for
  // every text value of a synchronization script.
  std::basic_string<Char> result;
  result.reserve(text.size() + text.size() / 8 + 2);
  if (add_quotes) result.push_back(Char('\''));
  for (const Char ch : text) {
    if (ch == Char('\'')) {
      result.push_back(ch);
      result.push_back(ch);
      continue;
    }
    const char* escape = no_backslash_escapes ? nullptr : BackslashEscape(ch);
    if (escape == nullptr) {
      result.push_back(ch);
      continue;
    }
    result.push_back(Char(escape[0]));
    result.push_back(Char(escape[1]));
  }
  if (add_quotes) result.push_back(Char('\''));
  return result;
}

}  // namespace

std::u16string QuoteSQLString(std::u16string_view text, bool add_quotes,
                              bool no_backslash_escapes) {
  return QuoteLiteral(text, add_quotes, no_backslash_escapes);
}

std::string QuoteSQLString(std::string_view text, bool add_quotes, bool no_backslash_escapes) {
  return QuoteLiteral(text, add_quotes, no_backslash_escapes);
}

std::string QuoteMySqlName(std::string_view name) {
  if (name.empty()) return {};
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted.push_back('`');
  for (const char c : name) {
    if (c == '`') quoted.push_back('`');
    quoted.push_back(c);
  }
  quoted.push_back('`');
  return quoted;
}

}  // namespace dv
