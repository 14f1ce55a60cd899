/*
 * Finds where a quoted SQL run ends and, when asked, collects the value it stands for. One
 * template walk, WalkQuotedText, serves both UTF-8 and UTF-16 text: the Skip functions give it no
 * value to fill, the Read functions clear the caller's string and hand that over. DecodeSQLString,
 * DequoteWideStr and EnumTypeMembers build on ReadQuotedText and differ in the escape rules they
 * choose and in what they accept after the closing quote. No state outlives a call.
 */
#include "dataaccess/sql/sql_quoted_text.h"

#include <type_traits>

#include "platform/text_conv.h"

namespace dv {

namespace {

// The server's decoding of the escape "\e" appended to value.
template <typename Char>
void AppendDecodedEscape(Char e, std::basic_string<Char>& value) {
  switch (e) {
    case Char('0'):
      value += Char(0);
      break;
    case Char('b'):
      value += Char(8);
      break;
    case Char('n'):
      value += Char(10);
      break;
    case Char('r'):
      value += Char(13);
      break;
    case Char('t'):
      value += Char(9);
      break;
    case Char('Z'):
      value += Char(26);
      break;
    case Char('%'):
    case Char('_'):
      value += Char('\\');
      value += e;
      break;
    default:
      value += e;
      break;
  }
}

// The one walk over a run; the value is collected when value is given.
template <typename Char>
TQuotedRun WalkQuotedText(std::basic_string_view<Char> text, std::size_t open,
                          bool backslash_escapes, TQuotedValue form,
                          std::basic_string<Char>* value) {
  const Char quote = text[open];
  const bool escapes = BackslashEscapesIn(static_cast<char32_t>(quote), backslash_escapes);
  const std::size_t n = text.size();
  std::size_t i = open + 1;
  while (i < n) {
    // Only a quote or a backslash can end or change the run: what lies before the next one is
    // passed over several units at a time (a value's literal may be of many megabytes).
    if constexpr (std::is_same_v<Char, char16_t>) {
      // Only a walk that collects nothing may jump ahead, since the units passed over would be
      // missing from the value. With escapes off the quote is given twice, so that a backslash
      // does not stop the search.
      if (value == nullptr) {
        i = FindEitherUnit(text, i, quote, escapes ? u'\\' : quote);
        if (i >= n) break;
      }
    }
    const Char c = text[i];
    // For 'it''s' opened at 0, the quotes at 3 and 4 add one quote and the walk goes on at 5; the
    // quote at 6 has no twin and closes the run with end 7.
    if (c == quote) {
      if (i + 1 < n && text[i + 1] == quote) {  // a doubled quote stands for one
        if (value != nullptr) *value += quote;
        i += 2;
        continue;
      }
      return {i + 1, true};
    }
    // A backslash that is the last unit has nothing to take: the bound sends it to the ordinary
    // path below and keeps text[i + 1] inside the text.
    if (escapes && c == Char('\\') && i + 1 < n) {
      if (value != nullptr) {
        if (form == TQuotedValue::kDecoded) {
          AppendDecodedEscape(text[i + 1], *value);
        } else {
          *value += c;
          *value += text[i + 1];
        }
      }
      i += 2;
      continue;
    }
    if (value != nullptr) *value += c;
    ++i;
  }
  return {n, false};
}

}  // namespace

TQuotedRun SkipQuotedText(std::string_view text, std::size_t open, bool backslash_escapes) {
  return WalkQuotedText<char>(text, open, backslash_escapes, TQuotedValue::kAsWritten, nullptr);
}

TQuotedRun SkipQuotedText(std::u16string_view text, std::size_t open, bool backslash_escapes) {
  return WalkQuotedText<char16_t>(text, open, backslash_escapes, TQuotedValue::kAsWritten, nullptr);
}

TQuotedRun ReadQuotedText(std::string_view text, std::size_t open, bool backslash_escapes,
                          TQuotedValue form, std::string& value) {
  value.clear();
  return WalkQuotedText<char>(text, open, backslash_escapes, form, &value);
}

TQuotedRun ReadQuotedText(std::u16string_view text, std::size_t open, bool backslash_escapes,
                          TQuotedValue form, std::u16string& value) {
  value.clear();
  return WalkQuotedText<char16_t>(text, open, backslash_escapes, form, &value);
}

bool DecodeSQLString(std::u16string_view text, bool backslash_escapes, std::u16string& value) {
  if (text.size() < 2 || (text.front() != u'\'' && text.front() != u'"')) return false;
  const TQuotedRun run = ReadQuotedText(text, 0, backslash_escapes, TQuotedValue::kDecoded, value);
  // The closing quote must be the last unit: 'a','b' closes at 3 of 7 and is refused.
  return run.closed && run.end == text.size();
}

std::u16string DequoteWideStr(std::u16string_view text, char16_t quote) {
  if (text.size() <= 1 || text.front() != quote) return std::u16string(text);
  std::u16string value;
  ReadQuotedText(text, 0, false, TQuotedValue::kAsWritten, value);
  return value;
}

std::vector<std::u16string> EnumTypeMembers(std::u16string_view type_text) {
  std::vector<std::u16string> members;
  const std::size_t open = type_text.find(u'(');
  if (open == std::u16string_view::npos) return members;
  std::size_t i = open + 1;
  while (i < type_text.size() && type_text[i] != u')') {
    if (type_text[i] != u'\'') {
      ++i;
      continue;
    }
    std::u16string& member = members.emplace_back();
    // The end lies at least one unit past the opening quote, so the loop always advances. For
    // enum('a)','b') it lands on the comma after 'a)', and the bracket inside the value never
    // reaches the loop's test.
    i = ReadQuotedText(type_text, i, true, TQuotedValue::kDecoded, member).end;
  }
  return members;
}

}  // namespace dv
