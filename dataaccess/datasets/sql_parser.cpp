/*
 * Builds the statement a dataset runs from its SQL lines, and works out which table columns the
 * select list shows. A change of the lines closes the dataset, recreates parameters and macros and
 * drops the descriptions. Preparing starts from the lines each time: it locates the clauses, adds
 * conditions and order, then replaces macros and parameters. Describing reads the prepared text,
 * so preparing has to come first. The scanning helpers eat tokens from the front of a copy of the
 * text. Clause positions count from 1, and their sign tells whether a clause is extended
 * (positive) or added (negative).
 */
#include "dataaccess/datasets/sql_parser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "dataaccess/sql/sql_quoted_text.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "dataaccess/sql/sql_text_utils.h"
#include "dataaccess/sql/sql_value_texts.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {
namespace {

using u16 = std::u16string;
using u16view = std::u16string_view;

bool IsBlankChar(char16_t c) {
  return c == u' ' || c == u'\t';
}

bool IsWhiteChar(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsAsciiLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool IsWordChar(char16_t c) {
  return IsIdentStart(c) || IsDigitChar(c) || c == u'$' || c >= 0x80;
}

bool IsLoneBreak(u16view token) {
  return token.size() == 1 && (token[0] == u'\t' || token[0] == u'\n' || token[0] == u'\r');
}

// Control characters count as blank as well, and an empty text is blank.
bool IsParserBlank(u16view text) {
  for (char16_t c : text)
    if (c > u' ') return false;
  return true;
}

u16 TrimParserText(u16view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && text[first] <= u' ') ++first;
  while (last > first && text[last - 1] <= u' ') --last;
  return u16(text.substr(first, last - first));
}

bool OneOf(u16view word, std::initializer_list<u16view> words) {
  for (u16view w : words)
    if (SameTextAscii(word, w)) return true;
  return false;
}

// Each byte becomes one unit, which is right for ASCII only; other text has to go through
// Utf8ToUtf16.
u16 Utf16Of(std::string_view ascii) {
  return u16(ascii.begin(), ascii.end());
}

// Length of a line comment at the front: up to and including the first LF (the first CR when
// there is no LF), or the whole text.
std::size_t LineCommentLength(u16view text) {
  std::size_t end = text.find(u'\n');
  if (end == u16view::npos) end = text.find(u'\r');
  return end == u16view::npos ? text.size() : end + 1;
}

// Length of the comment that opens at the front of the text under the kind's rules; 0 when
// none opens there.
std::size_t CommentLength(u16view text, std::uint8_t kind) {
  if (text.empty()) return 0;
  const bool block = text.starts_with(u"/*");
  switch (kind) {
    case dkMySql:
      if (text[0] == u'#') return LineCommentLength(text);
      // MySQL takes "--" as a comment only before a blank, a control character or the end of the
      // text, so 5--3 remains a subtraction.
      if (text.starts_with(u"--") && (text.size() == 2 || text[2] <= u' '))
        return LineCommentLength(text);
      break;
    case dkPostgreSql:
      if (text.starts_with(u"--")) return LineCommentLength(text);
      break;
    case dkInterBase:
      if (text.starts_with(u"//")) return LineCommentLength(text);
      break;
    default:
      // The kinds not listed above recognise no comments here, block comments included.
      return 0;
  }
  if (block) {
    const std::size_t close = text.find(u"*/", 2);
    return close == u16view::npos ? text.size() : close + 2;
  }
  return 0;
}

// A quoted run starting at text[i]: the index after its closing quote, or the end.
std::size_t SkipQuoted(u16view text, std::size_t i) {
  return SkipQuotedText(text, i, true).end;
}

// The text without its enclosing quote (a doubled quote inside becomes one); a text with an
// opening quote only loses that quote. Other texts are returned as they are.
u16 StripQuotes(u16view text) {
  if (text.empty() || !IsQuoteChar(text[0])) return u16(text);
  const char16_t quote = text[0];
  if (text.size() < 2 || text.back() != quote) return u16(text.substr(1));
  const u16view inner = text.substr(1, text.size() - 2);
  u16 result;
  result.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    result += inner[i];
    // After a quote has been copied its twin is skipped: the inner text a``b of a backquoted name
    // becomes a`b.
    if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
  }
  return result;
}

// The next select-list item: delimiters at the front are skipped, then the run up to the next
// delimiter outside quotes and round brackets.
void CutItem(u16& text, u16view delimiters, u16& item) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && delimiters.find(text[i]) != u16view::npos) ++i;
  const std::size_t start = i;
  // Delimiters inside brackets belong to the item: with blank and comma as delimiters, "f(a, b) x"
  // gives "f(a, b)" and leaves " x". A closing bracket too many does not take the depth below 0.
  int depth = 0;
  while (i < n) {
    const char16_t c = text[i];
    if (IsQuoteChar(c)) {
      i = SkipQuoted(text, i);
      continue;
    }
    if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (depth > 0) --depth;
    } else if (depth == 0 && delimiters.find(c) != u16view::npos) {
      break;
    }
    ++i;
  }
  item.assign(text, start, i - start);
  // The delimiter that ended the item stays in the text, so that SkipToNextItem still meets the
  // comma.
  text.erase(0, i);
}

// Splits at the dots outside quotes and round brackets.
std::vector<u16> SplitQualified(u16view item) {
  // At least one part comes back, even for an item without dots. In db.t.`a.b` the last dot is
  // inside quotes, which gives three parts.
  std::vector<u16> parts;
  std::size_t start = 0, i = 0;
  int depth = 0;
  while (i < item.size()) {
    const char16_t c = item[i];
    if (IsQuoteChar(c)) {
      i = SkipQuoted(item, i);
      continue;
    }
    if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (depth > 0) --depth;
    } else if (c == u'.' && depth == 0) {
      parts.emplace_back(item.substr(start, i - start));
      start = i + 1;
    }
    ++i;
  }
  parts.emplace_back(item.substr(start));
  return parts;
}

// Skips select-list tokens up to and including the next "," outside round brackets.
void SkipToNextItem(u16& text) {
  // Used after an item's name and alias have been read, to drop the rest of an expression. Commas
  // in function arguments are passed over by counting brackets.
  u16 token;
  int depth = 0;
  while (ExtractToken(text, token) != ekNothing) {
    if (token == u"(") {
      ++depth;
    } else if (token == u")") {
      if (depth > 0) --depth;
    } else if (token == u"," && depth == 0) {
      return;
    }
  }
}

bool IsSelectOption(std::uint8_t kind, u16view token) {
  if (OneOf(token, {u"DISTINCT", u"ALL", u"DISTINCTROW"})) return true;
  return kind == dkMySql && OneOf(token, {u"STRAIGHT_JOIN", u"SQL_SMALL_RESULT", u"SQL_BIG_RESULT",
                                          u"SQL_BUFFER_RESULT", u"HIGH_PRIORITY"});
}

// NextSignificantToken that also tells where the token itself begins.
u16 NextTokenAt(u16& text, std::uint8_t kind, std::int64_t text_end, std::int64_t& token_pos) {
  // Blanks are skipped before the position is taken, so it points at the token and not at the
  // space before it. Positions count from 1: with text_end 11 and four characters left, the token
  // begins at 7.
  u16 token;
  do {
    SkipBlanksAndComments(text, kind);
    token_pos = text_end - static_cast<std::int64_t>(text.size());
    token = NextSqlToken(text, u";", kind);
  } while (IsLoneBreak(token));
  return token;
}

// True when what follows a statement's last token is white space, or a ";" and white space.
bool IsPlainTail(u16view tail) {
  // FindClausePositions uses this to decide whether a new clause may simply go to the end of the
  // text.
  std::size_t i = 0;
  while (i < tail.size() && tail[i] <= u' ') ++i;
  if (i < tail.size() && tail[i] == u';') ++i;
  while (i < tail.size() && tail[i] <= u' ') ++i;
  return i == tail.size();
}

// The sign carries a meaning and must survive the shift: -12 moved by 5 is -17. A 0 stands for
// "not found" and stays 0.
std::int64_t MoveAway(std::int64_t position, std::int64_t by) {
  if (position > 0) return position + by;
  if (position < 0) return position - by;
  return 0;
}

std::int64_t Magnitude(std::int64_t position) {
  return position < 0 ? -position : position;
}

// An index into text for a 1-based position, the end of the text for positions beyond it.
std::size_t IndexAt(const u16& text, std::int64_t position) {
  // Position 1 is index 0; an unset position gives 0 as well.
  const std::int64_t magnitude = Magnitude(position);
  if (magnitude < 1) return 0;
  const auto index = static_cast<std::uint64_t>(magnitude - 1);
  return index > text.size() ? text.size() : static_cast<std::size_t>(index);
}

// What a marker scan finds.
struct TMarkerPiece {
  enum Kind { kText, kValue, kDoubled } kind = kText;
  u16 text;            // kText: the text; kValue: the value's name
  bool blank = false;  // white space preceded it
};

bool StartsMarkerName(char16_t c) {
  return IsIdentStart(c) || c >= 0x80 || IsQuoteChar(c) || c == u'[';
}

// Cuts the text into pieces: tokens, comments (whole), doubled markers and markers naming a
// value. A marker not directly followed by a name or by the marker is ordinary text.
std::vector<TMarkerPiece> ScanMarkers(u16view source, char16_t marker, std::uint8_t kind) {
  std::vector<TMarkerPiece> pieces;
  u16 text(source);
  u16 token;
  const bool dollar_quotes = kind == dkPostgreSql;
  while (true) {
    // Whether a blank came first is noted before the blanks are removed. When the text is put
    // together again, a run of blanks comes back as one space.
    const bool blank = !text.empty() && IsBlankChar(text[0]);
    SkipBlanks(text);
    if (text.empty()) break;
    // Comments are kept as one piece, so a marker inside them is not taken for a value.
    if (const std::size_t length = CommentLength(text, kind)) {
      pieces.push_back({TMarkerPiece::kText, text.substr(0, length), blank});
      text.erase(0, length);
      continue;
    }
    ExtractLowToken(text, token, dollar_quotes);
    if (token.size() != 1 || token[0] != marker) {
      pieces.push_back({TMarkerPiece::kText, token, blank});
      continue;
    }
    // Tested before the name, so that "::" is a doubled marker and not a marker followed by
    // something else.
    if (!text.empty() && text[0] == marker) {
      text.erase(0, 1);
      pieces.push_back({TMarkerPiece::kDoubled, u16(), blank});
      continue;
    }
    if (text.empty() || !StartsMarkerName(text[0])) {
      pieces.push_back({TMarkerPiece::kText, token, blank});
      continue;
    }
    u16 raw, name;
    // Square brackets allow names that are more than one token: ":[a b]" names the value "a b".
    // Without a closing bracket the rest of the text is the name.
    if (text[0] == u'[') {
      const std::size_t close = text.find(u']');
      const std::size_t end = close == u16::npos ? text.size() : close + 1;
      raw = text.substr(0, end);
      name = text.substr(1, close == u16::npos ? u16::npos : close - 1);
      text.erase(0, end);
    } else {
      ExtractLowToken(text, raw, dollar_quotes);
      name = IsQuoteChar(raw[0]) ? StripQuotes(raw) : raw;
    }
    // A marker with empty brackets or quotes names nothing, so both pieces go back as ordinary
    // text.
    if (name.empty()) {
      pieces.push_back({TMarkerPiece::kText, token, blank});
      pieces.push_back({TMarkerPiece::kText, raw, false});
      continue;
    }
    pieces.push_back({TMarkerPiece::kValue, name, blank});
  }
  return pieces;
}

std::u16string HexOfBytes(std::string_view bytes) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  u16 text = u"0x";
  text.reserve(2 + bytes.size() * 2);
  // Each byte gives two digits, the upper half first: the bytes 0A FF become 0x0AFF.
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// Words that follow a table reference without being its alias.
bool IsJoinWord(u16view token) {
  return OneOf(
      token, {u"LEFT", u"NATURAL", u"RIGHT", u"ON", u"USING", u"JOIN", u"INNER", u"CROSS", u"OUTER",
              u"FULL", u"STRAIGHT_JOIN", u"USE", u"FORCE", u"IGNORE", u"PARTITION"});
}

// After these another table follows. LEFT, INNER and the like are not listed because a JOIN is
// still to come after them.
bool EndsTableReference(u16view token) {
  return token == u"," || OneOf(token, {u"JOIN", u"STRAIGHT_JOIN"});
}

bool CanBeAlias(u16view token) {
  if (token.empty()) return false;
  // An alias starts with a letter, an underscore, a quote, a bracket or a character beyond ASCII;
  // numbers and punctuation are ruled out.
  const char16_t c = token[0];
  if (!(c == u'"' || c == u'\'' || c == u'`' || c == u'[' || c == u'_' || IsAsciiLetter(c) ||
        c >= 0x80))
    return false;
  return !IsJoinWord(token);
}

// The alias as ExtractTables keeps it: without quotes and brackets.
u16 CleanName(u16view raw) {
  return UnquoteName(raw);
}

// A column name or alias of the select list, by kind.
u16 UnquoteIdentifier(u16view name, std::uint8_t kind) {
  switch (kind) {
    case dkMySql:
      // Only the backquote encloses a name for this kind. A text in double quotes keeps them, and
      // so is not mistaken for a column of that name.
      if (!name.empty() && name[0] == u'`') return StripQuotes(name);
      return u16(name);
    case dkPostgreSql:
    case dkMsSql: {
      if (!name.empty() && name[0] == u'"') return StripQuotes(name);
      // Unquoted names are folded to lower case, while quoted ones keep their case.
      u16 lower(name);
      for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      return lower;
    }
    default:
      return u16(name);
  }
}

}  // namespace

// --- Token scan -----------------------------------------------------------------------------

std::u16string UnquoteName(std::u16string_view name) {
  u16 result = StripQuotes(name);
  if (!result.empty() && result.front() == u'[') result.erase(0, 1);
  if (!result.empty() && result.back() == u']') result.pop_back();
  return result;
}

bool SkipBlanks(std::u16string& text) {
  // Line breaks are left in place. They come out as tokens of their own, which
  // NextSignificantToken passes over.
  std::size_t i = 0;
  while (i < text.size() && IsBlankChar(text[i])) ++i;
  text.erase(0, i);
  return i > 0;
}

bool SkipLineComment(std::u16string& text) {
  text.erase(0, LineCommentLength(text));
  return true;
}

bool SkipBlockComment(std::u16string& text, std::u16string_view terminator) {
  // With an empty or missing terminator the whole text is removed.
  const std::size_t at = terminator.empty() ? u16::npos : text.find(terminator);
  text.erase(0, at == u16::npos ? text.size() : at + terminator.size());
  return true;
}

bool SkipBlanksAndComments(std::u16string& text, std::uint8_t kind) {
  bool removed = false;
  // Blanks and comments can alternate, so both are removed in turn until no further comment opens.
  while (true) {
    if (SkipBlanks(text)) removed = true;
    const std::size_t length = CommentLength(text, kind);
    if (length == 0) break;
    text.erase(0, length);
    removed = true;
  }
  return removed;
}

std::u16string NextSqlToken(std::u16string& text, std::u16string_view stop, std::uint8_t kind) {
  u16 result;
  // Returns one token, or a whole bracketed group. "(SELECT x FROM t)" comes back as a single
  // token, which is why the clause searches do not trip over the FROM of a subquery. The stop text
  // is tested at the front only and is left in place.
  SkipBlanksAndComments(text, kind);
  if (text.empty() || (!stop.empty() && u16view(text).starts_with(stop))) return result;
  const bool dollar_quotes = kind == dkPostgreSql;
  int round = 0, square = 0;
  u16 token;
  bool first = true;
  while (!text.empty()) {
    bool blank = false;
    if (!first) {
      // A comment between two tokens of a group is dropped, but leaves a space so that the tokens
      // do not grow together.
      blank = IsBlankChar(text[0]);
      if (SkipBlanksAndComments(text, kind)) blank = true;
      if (text.empty()) break;
    }
    if (ExtractLowToken(text, token, dollar_quotes) == ekNothing) break;
    if (blank && !result.empty()) result += u' ';
    result += token;
    first = false;
    if (token == u"(") {
      ++round;
    } else if (token == u")") {
      --round;
    } else if (token == u"[") {
      ++square;
    } else if (token == u"]") {
      --square;
    }
    // Outside brackets this ends the loop after the first token. A closing bracket without an
    // opening one ends it too, since its count is below zero.
    if (round <= 0 && square <= 0) break;
  }
  return result;
}

std::u16string NextSignificantToken(std::u16string& text, std::u16string_view stop,
                                    std::uint8_t kind) {
  u16 token;
  do {
    token = NextSqlToken(text, stop, kind);
  } while (IsLoneBreak(token));
  return token;
}

bool IsClauseKeyword(std::uint8_t kind, std::u16string_view word) {
  // FROM and WHERE are in this list as well, so callers that treat them specially must test for
  // them before or within their general keyword handling.
  if (OneOf(word, {u"WHERE", u"INTO", u"GROUP", u"ORDER", u"HAVING", u"FROM", u"FOR"})) return true;
  switch (kind) {
    case dkMySql:
      return OneOf(word, {u"PROCEDURE", u"LIMIT"});
    case dkPostgreSql:
      return OneOf(word, {u"LIMIT", u"UNION", u"INTERSECT", u"EXCEPT"});
    case dkInterBase:
      return OneOf(word, {u"UNION"});
    case dkMsSql:
      return OneOf(word, {u"COMPUTE", u"OPTION", u"UNION"});
    case dkOracle:
      return OneOf(word, {u"START", u"UNION", u"INTERSECT", u"EXCEPT"});
    default:
      return false;
  }
}

// Cuts a SELECT into its column list and its FROM list, leaving out comments and line breaks.
// False means the text does not start with SELECT. Without a FROM the result is still true and
// from_list is empty.
bool SplitSelect(std::u16string_view text, std::uint8_t kind, std::u16string& select_list,
                 std::u16string& from_list) {
  select_list.clear();
  from_list.clear();
  u16 rest(text);
  u16 token = NextSignificantToken(rest, u";", kind);
  if (!SameTextAscii(token, u"SELECT")) return false;
  // A space is kept wherever white space followed a token in the source, so words stay apart while
  // "count(*)" stays together.
  const auto white_follows = [&rest] { return !rest.empty() && IsWhiteChar(rest[0]); };
  while (true) {
    token = NextSignificantToken(rest, u";", kind);
    if (token.empty()) return true;
    if (SameTextAscii(token, u"FROM")) break;
    // The target of INTO is not part of the select list, so all tokens up to FROM are dropped.
    if (SameTextAscii(token, u"INTO")) {
      do {
        token = NextSignificantToken(rest, u";", kind);
      } while (!token.empty() && !SameTextAscii(token, u"FROM"));
      break;
    }
    if (IsClauseKeyword(kind, token)) return true;
    select_list += token;
    if (white_follows()) select_list += u' ';
  }
  while (true) {
    token = NextSignificantToken(rest, u";", kind);
    if (token.empty() || IsClauseKeyword(kind, token)) break;
    from_list += token;
    if (white_follows()) from_list += u' ';
  }
  return true;
}

// Walks the statement once and notes where a condition and an order can be added. For "SELECT a
// FROM t ORDER BY b" the condition gets -16, a new WHERE behind the t, and the order gets 27, the
// end of a list that already exists.
bool FindClausePositions(std::u16string_view text, std::uint8_t kind,
                         TSqlClausePositions& positions) {
  positions = TSqlClausePositions();
  const auto text_end = static_cast<std::int64_t>(text.size()) + 1;
  u16 rest(text);
  const auto here = [&] { return text_end - static_cast<std::int64_t>(rest.size()); };
  std::int64_t token_pos = 0;
  u16 token = NextTokenAt(rest, kind, text_end, token_pos);
  if (!SameTextAscii(token, u"SELECT")) return false;
  std::int64_t last_end = here();

  std::int64_t p = 0;
  while (true) {
    // The position is taken before the next token is read, so it lies directly behind the previous
    // one. In "SELECT DISTINCT a" the loop steps over the option and SelectListStart is 16, behind
    // DISTINCT.
    p = here();
    token = NextTokenAt(rest, kind, text_end, token_pos);
    if (token.empty()) break;
    last_end = here();
    if (!IsSelectOption(kind, token)) break;
  }
  positions.SelectListStart = p;

  std::int64_t& condition = positions.ConditionPosition;
  std::int64_t& order = positions.OrderPosition;
  int state = 0;  // 0 before FROM, 1 FROM clause, 2 WHERE condition, 3 ORDER BY list
  bool both_found = false;
  while (!token.empty()) {
    // This is the first token after WHERE, where InsertWhereAndOrder sets the bracket that
    // encloses the existing condition.
    if (state == 2 && positions.ConditionStart == 0) positions.ConditionStart = token_pos;
    if (IsClauseKeyword(kind, token)) {
      if (state == 0 && SameTextAscii(token, u"FROM")) {
        state = 1;
      } else if (state == 1 && SameTextAscii(token, u"WHERE") && condition == 0) {
        state = 2;
      } else {
        // Any other clause word ends the part before it. After FROM there was no condition, hence
        // the negative position for a new WHERE; after WHERE the condition ends here and can be
        // extended.
        if (state == 1 && condition == 0) {
          condition = -p;
        } else if (state == 2 && condition == 0) {
          condition = p;
        }
        if (SameTextAscii(token, u"ORDER") && (state == 1 || state == 2) && order == 0) {
          state = 3;
        } else {
          // LIMIT has to stay behind ORDER BY, so a new order goes in front of it.
          if ((state == 1 || state == 2) && order == 0 && SameTextAscii(token, u"LIMIT")) {
            order = -p;
            state = 0;
          }
          // A clause word after the ORDER BY list ends that list, and further sort items go in
          // front of the word.
          if (state == 3 && order == 0) {
            order = p;
            state = 0;
          }
          // These clauses must come last, so whatever has not been placed yet goes before them.
          if (SameTextAscii(token, u"COMPUTE") || SameTextAscii(token, u"FOR")) {
            if (condition == 0) condition = -p;
            if (order == 0) order = -p;
          }
        }
      }
    }
    if (condition != 0 && order != 0) {
      both_found = true;
      break;
    }
    p = here();
    token = NextTokenAt(rest, kind, text_end, token_pos);
    if (!token.empty()) last_end = here();
  }
  // The statement ended inside the clause, so its end is the end of the text.
  if (state == 2 && condition == 0) condition = text_end;
  if (state == 3 && order == 0) order = text_end;

  // A clause for the end of the text goes in front of trailing comments or a ";" that more
  // text follows, never into or behind them.
  if (!both_found && last_end < text_end &&
      !IsPlainTail(text.substr(static_cast<std::size_t>(last_end - 1)))) {
    for (std::int64_t* position : {&condition, &order}) {
      if (*position == 0) {
        *position = -last_end;
      } else if (*position == text_end) {
        *position = last_end;
      }
    }
  }
  return true;
}

// Adds the condition and the order at positions found by FindClausePositions. "WHERE a=1 OR b=2"
// with the condition "(c=3)" becomes "WHERE (a=1 OR b=2) AND (c=3)". An empty condition or order
// leaves its clause alone.
std::u16string InsertWhereAndOrder(std::u16string_view text, std::u16string_view condition,
                                   std::u16string_view order, std::int64_t order_position,
                                   std::int64_t condition_position, std::int64_t condition_start) {
  u16 result(text);
  std::size_t last = result.size();
  while (last > 0 && result[last - 1] <= u' ') --last;
  // A closing ";" is taken off while the clauses are added and put back at the end, as it would
  // otherwise stand in front of them.
  const bool semicolon = last > 0 && result[last - 1] == u';';
  if (semicolon) result.erase(last - 1);

  const auto end_position = static_cast<std::int64_t>(result.size()) + 1;
  // A position of 0 means that no place was found, so the clause is added as a new one at the end.
  std::int64_t c = condition_position == 0 ? -end_position : condition_position;
  std::int64_t a = order_position == 0 ? -end_position : order_position;
  if (condition.empty()) c = 0;
  if (order.empty()) a = 0;

  if (!condition.empty()) {
    if (condition_start > 0 && c > 0) {
      const std::size_t at = IndexAt(result, condition_start);
      result.insert(at, u"(");
      // The bracket has moved everything behind it by one character, so both positions follow.
      if (static_cast<std::uint64_t>(c) > at) ++c;
      if (a != 0 && static_cast<std::uint64_t>(Magnitude(a)) > at) a = MoveAway(a, 1);
    }
    u16 piece = c < 0 ? u" WHERE " : u") AND ";
    piece += condition;
    const std::size_t at = IndexAt(result, c);
    result.insert(at, piece);
    // The order position moves even when both clauses share one place. Before a LIMIT both may be
    // -16: the condition goes in at index 15, the order moves along, and ORDER BY ends up behind
    // WHERE.
    if (a != 0 && static_cast<std::uint64_t>(Magnitude(a)) > at)
      a = MoveAway(a, static_cast<std::int64_t>(piece.size()));
  }
  if (!order.empty()) {
    u16 piece = a < 0 ? u" ORDER BY " : u", ";
    piece += order;
    result.insert(IndexAt(result, a), piece);
  }
  if (semicolon) result += u';';
  return result;
}

// Reads the table references of a FROM list. Entry i of tables, aliases and parts describes the
// same reference, so the lists have to grow together.
void ExtractTables(std::u16string_view from_list, std::vector<std::u16string>& tables,
                   std::vector<std::u16string>& aliases,
                   std::vector<std::vector<std::u16string>>* parts) {
  tables.clear();
  aliases.clear();
  if (parts != nullptr) parts->clear();
  u16 rest(from_list);
  // A quoted name with a doubled quote inside comes as adjacent quoted tokens: one name.
  const auto next = [&rest] {
    u16 token = NextSignificantToken(rest, u";", dkNone);
    // Tokens are joined only if the next quote follows without a gap. With a space between them,
    // the second quoted token is an alias.
    while (token.size() >= 2 && IsQuoteChar(token[0]) && token.back() == token[0] &&
           !rest.empty() && rest[0] == token[0])
      token += NextSqlToken(rest, u";", dkNone);
    return token;
  };

  u16 token = next();
  while (!token.empty()) {
    // The name, with its qualifying parts.
    std::vector<u16> raw_parts{token};
    token = next();
    while (token == u".") {
      u16 part = next();
      if (part.empty()) {
        token.clear();
        break;
      }
      raw_parts.push_back(std::move(part));
      token = next();
    }

    std::vector<u16> name_parts;
    u16 name;
    const u16& first = raw_parts.front();
    // The brackets and their content came as one token. The inner text serves as the name, and the
    // empty part list marks the entry as no real table.
    if (raw_parts.size() == 1 && first.size() > 1 && first.front() == u'(' &&
        first.back() == u')') {
      // A derived table or a bracketed join: not a table of the catalogue.
      name = TrimParserText(u16view(first).substr(1, first.size() - 2));
    } else {
      for (const u16& raw : raw_parts) {
        name_parts.push_back(UnquoteName(raw));
        if (!name.empty()) name += u'.';
        name += name_parts.back();
      }
    }

    // The alias.
    bool reference_ended = false;
    u16 alias;
    if (SameTextAscii(token, u"AS") || token == u"=") {
      token = next();
      // If the alias is missing, this token already ends the reference and must not be skipped
      // over below.
      if (token.empty() || EndsTableReference(token)) {
        reference_ended = true;
      } else {
        alias = CleanName(token);
      }
    } else if (CanBeAlias(token)) {
      alias = CleanName(token);
    } else {
      reference_ended = token.empty() || EndsTableReference(token);
    }
    // Without an alias the full name takes its place, for example "db.t". DescribeFields joins the
    // qualifier of a column in the same form, so the two can be matched.
    if (alias.empty()) alias = name;

    bool listed = false;
    // A reference counts as listed only if table and alias are both the same; one table under two
    // aliases gives two entries.
    for (std::size_t i = 0; i < tables.size() && !listed; ++i)
      listed = SameTextAscii(tables[i], name) && SameTextAscii(aliases[i], alias);
    if (!listed) {
      tables.push_back(name);
      aliases.push_back(alias);
      if (parts != nullptr) parts->push_back(std::move(name_parts));
    }

    // Join words, hints and ON conditions are passed over up to the next comma or JOIN, after
    // which a new table name is expected.
    if (!reference_ended && !token.empty()) {
      do {
        token = next();
      } while (!token.empty() && !EndsTableReference(token));
    }
    token = next();
  }
}

// Writes a value as the SQL literal of the server kind. The value's own type decides the form,
// except that for PostgreSQL a BLOB or graphic field type makes it binary text whatever the value
// holds.
std::u16string SqlLiteralOfValue(const TVariant& value, TFieldType type, std::uint8_t kind,
                                 bool no_backslash_escapes) {
  if (value.IsEmpty() || value.IsNull()) return u"NULL";
  if (kind == dkPostgreSql && (type == ftBlob || type == ftGraphic || value.VarType() == varBytes))
    return Utf16Of(EscapeByteaText(value.AsBytes(), true));
  switch (value.VarType()) {
    case varBoolean: {
      const bool b = value.AsBoolean();
      if (kind == dkMySql || kind == dkMsSql) return b ? u"1" : u"0";
      if (kind == dkPostgreSql) return b ? u"'t'::bool" : u"'f'::bool";
      return b ? u"'t'" : u"'f'";
    }
    case varInteger:
    case varInt64:
    case varUInt64:
    case varCurrency:
      return Utf16Of(value.AsString());
    case varDouble: {
      const double d = value.AsDouble();
      // Infinity and NaN have no number literal, so they raise instead of ending up as a word in
      // the statement.
      if (!std::isfinite(d)) throw EConvertError("Invalid floating-point parameter value");
      return Utf16Of(value.AsString());
    }
    case varDate: {
      const TDateTime date = value.AsDateTime();
      const u16 date_text =
          kind == dkInterBase ? DateTimeToUsText(date) : Utf16Of(DateTimeToSqlDateText(date));
      // An empty text stands for a date that could not be written and must not become an empty
      // literal.
      if (date_text.empty()) throw EConvertError("Invalid date parameter value");
      return u"'" + date_text + u"'";
    }
    case varBytes: {
      const std::string bytes = value.AsBytes();
      // HexOfBytes would give a bare "0x" without digits here.
      if (bytes.empty()) return u"''";
      return HexOfBytes(bytes);
    }
    default:
      return QuoteSQLString(value.AsWideString(), true, no_backslash_escapes);
  }
}

// --- TSqlLines ------------------------------------------------------------------------------

TSqlLines& TSqlLines::operator=(const TSqlLines& other) {
  // Only the lines are taken over. OnChange and the update count stay with the target, which
  // reports the change to its own handler.
  if (this != &other) SetLines(other.lines_);
  return *this;
}

void TSqlLines::CheckIndex(int index, int limit) const {
  // The limit itself is allowed: reading passes Count() - 1, while Insert passes Count() so that a
  // line can go behind the last one. In an empty list the first limit is -1 and each index raises.
  if (index < 0 || index > limit)
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::u16string& TSqlLines::Strings(int index) const {
  CheckIndex(index, Count() - 1);
  return lines_[static_cast<std::size_t>(index)];
}

void TSqlLines::SetString(int index, std::u16string_view line) {
  CheckIndex(index, Count() - 1);
  lines_[static_cast<std::size_t>(index)] = line;
  Changed();
}

void TSqlLines::Add(std::u16string_view line) {
  lines_.emplace_back(line);
  Changed();
}

void TSqlLines::Insert(int index, std::u16string_view line) {
  CheckIndex(index, Count());
  lines_.emplace(lines_.begin() + index, line);
  Changed();
}

void TSqlLines::Delete(int index) {
  CheckIndex(index, Count() - 1);
  lines_.erase(lines_.begin() + index);
  Changed();
}

void TSqlLines::Clear() {
  // Clearing an empty list is no change, so no notice goes out.
  if (lines_.empty()) return;
  lines_.clear();
  Changed();
}

void TSqlLines::SetLines(std::vector<std::u16string> lines) {
  lines_ = std::move(lines);
  Changed();
}

std::u16string TSqlLines::Text() const {
  u16 text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // The break stands between lines and not after the last one.
    if (i > 0) text += u"\r\n";
    text += lines_[i];
  }
  return text;
}

void TSqlLines::SetText(std::u16string_view text) {
  std::vector<u16> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    lines.emplace_back(text.substr(start, end - start));
    // CR LF, a lone CR and a lone LF each end one line. "a\n\nb" gives three lines with an empty
    // one in the middle, while a break at the very end adds no empty line.
    if (end < text.size() && text[end] == u'\r') ++end;
    if (end < text.size() && text[end] == u'\n') ++end;
    start = end;
  }
  SetLines(std::move(lines));
}

void TSqlLines::EndUpdate() {
  // Only the outermost EndUpdate reports, and it does so once however many changes were made. A
  // call without an open update does nothing. The flag is cleared before the handler runs, so
  // changes made by the handler are counted afresh.
  if (update_count_ > 0 && --update_count_ == 0 && changed_while_updating_) {
    changed_while_updating_ = false;
    if (OnChange) OnChange(*this);
  }
}

void TSqlLines::Changed() {
  if (update_count_ > 0) {
    changed_while_updating_ = true;
    return;
  }
  if (OnChange) OnChange(*this);
}

// --- TSqlParser -----------------------------------------------------------------------------

TSqlParser::TSqlParser(ISqlParserHost& host) : host_(host) {
  // The handler keeps a pointer to this parser, so the object has to stay at its address for as
  // long as lines_ can report changes.
  lines_.OnChange = [this](TSqlLines&) { SqlChanged(); };
}

void TSqlParser::SetSql(const TSqlLines& lines) {
  {
    TUpdateGuard update(lines_);
    lines_.SetLines(lines.Lines());
  }
}

void TSqlParser::SetSqlText(std::u16string_view text) {
  {
    TUpdateGuard update(lines_);
    lines_.SetText(text);
  }
}

std::u16string TSqlParser::GetPreparedSql() {
  // The text is built anew on each call, so the current options, filter, sort lines and parameter
  // values go into it.
  PrepareSql();
  return working_;
}

void TSqlParser::ReadTables(std::u16string_view text) {
  u16 select_list, from_list;
  SplitSelect(text, Kind(), select_list, from_list);
  ExtractTables(from_list, tables_, aliases_, &table_parts_);
}

void TSqlParser::PrepareSql() {
  const std::uint8_t kind = Kind();
  const TZDatasetOptions options = host_.Options();
  // Starting from the lines, not from the last result, keeps added conditions from piling up.
  working_ = lines_.Text();
  is_select_ = FindClausePositions(working_, kind, positions_);

  row_id_ = false;
  if (kind == dkPostgreSql && options.Contains(doUseRowId) && positions_.SelectListStart > 0 &&
      !host_.IsReadOnlyRequest()) {
    ReadTables(working_);
    // Only the first table is asked, and its alias qualifies the column, giving for example "
    // t.oid," in front of the select list.
    if (!tables_.empty() && host_.TableHasRowId(tables_.front())) {
      const u16 column = u" " + aliases_.front() + u".oid,";
      working_.insert(IndexAt(working_, positions_.SelectListStart), column);
      const auto length = static_cast<std::int64_t>(column.size());
      // The added column pushes the later clauses back, so the positions found before must follow.
      positions_.ConditionPosition = MoveAway(positions_.ConditionPosition, length);
      positions_.OrderPosition = MoveAway(positions_.OrderPosition, length);
      positions_.ConditionStart = MoveAway(positions_.ConditionStart, length);
      row_id_ = true;
    }
  }

  if (is_select_) {
    // Conditions are enclosed in brackets whenever they meet another one, so that an OR in
    // one cannot widen the other.
    std::vector<u16> conditions;
    if (!IsParserBlank(extra_condition_)) conditions.push_back(extra_condition_);
    const u16 filter = FilterCondition();
    if (!IsParserBlank(filter)) conditions.push_back(filter);
    u16 condition;
    // A lone condition that gets a new WHERE needs no brackets. Otherwise "a=1 OR b=2" and "c=3"
    // become "(a=1 OR b=2) AND (c=3)".
    if (conditions.size() == 1 && positions_.ConditionPosition <= 0) {
      condition = conditions.front();
    } else {
      for (const u16& part : conditions) {
        if (!condition.empty()) condition += u" AND ";
        condition += u"(" + part + u")";
      }
    }
    u16 order;
    // The extra order goes first, so the sort lines only decide among rows it leaves equal.
    if (!IsParserBlank(extra_order_)) order = extra_order_;
    const u16 sort = SortClause();
    if (!IsParserBlank(sort)) {
      if (!order.empty()) order += u", ";
      order += sort;
    }
    working_ = InsertWhereAndOrder(working_, condition, order, positions_.OrderPosition,
                                   positions_.ConditionPosition, positions_.ConditionStart);
  }

  // Macros go in before the parameters, so a parameter marker inside a macro's text is still seen
  // by the second pass. Macro values are inserted as plain text, parameter values as literals
  // unless doParamsAsIs is set.
  if (host_.MacroCheck()) SubstituteMarkers(host_.Macros(), host_.MacroChar(), true);
  if (host_.ParamCheck()) SubstituteMarkers(host_.Params(), u':', options.Contains(doParamsAsIs));
}

void TSqlParser::SqlChanged() {
  // The open rows belong to the old text, so the dataset is closed before anything else changes.
  host_.CloseDataset();
  if (host_.ParamCheck()) {
    TParams kept_params, kept_macros;
    // The old values are copied before the lists are cleared and assigned back after the new
    // markers are known, so editing the text does not lose them.
    kept_params.Assign(host_.Params());
    kept_macros.Assign(host_.Macros());
    host_.Params().Clear();
    host_.Macros().Clear();
    const u16 text = lines_.Text();
    CreateParamsFromText(host_.Params(), text, u':');
    CreateParamsFromText(host_.Macros(), text, host_.MacroChar());
    host_.ClearDefinitions();
    host_.Params().AssignValues(kept_params);
    host_.Macros().AssignValues(kept_macros);
  }
  fields_.Clear();
  indices_.Clear();
}

void TSqlParser::DescribeFields() {
  // claimed_ holds pointers to entries of fields_, so the two must be cleared together.
  claimed_.clear();
  tables_.clear();
  aliases_.clear();
  table_parts_.clear();
  fields_.Clear();
  indices_.Clear();
  if (!is_select_) return;

  const std::uint8_t kind = Kind();
  // The prepared text is read here, with macros already replaced, so tables and columns named by a
  // macro are known as well.
  u16 select_list, from_list;
  SplitSelect(working_, kind, select_list, from_list);
  ExtractTables(from_list, tables_, aliases_, &table_parts_);

  for (std::size_t i = 0; i < tables_.size(); ++i) {
    if (table_parts_[i].empty()) continue;  // derived table
    // Columns are read before indexes because the index reader is given the field list too.
    const u16 quoted = QuotedTableName(static_cast<int>(i));
    host_.ReadTableFields(tables_[i], quoted, fields_);
    host_.ReadTableIndices(tables_[i], quoted, fields_, indices_);
  }

  // Select options.
  u16 token;
  while (true) {
    StrTok(select_list, u" \t\r\n", token);
    if (token.empty()) break;
    if (IsSelectOption(kind, token)) continue;
    // TOP takes its count along, so the next token is dropped too.
    if (kind == dkMsSql && SameTextAscii(token, u"TOP")) {
      StrTok(select_list, u" \t\r\n", token);
      continue;
    }
    // The first word that is no option already belongs to an item and goes back for CutItem.
    PutbackToken(select_list, token);
    break;
  }

  // Items.
  static constexpr u16view kItemDelimiters = u" ,\t\r\n";
  u16 item;
  while (true) {
    CutItem(select_list, kItemDelimiters, item);
    if (item.empty()) break;
    if (item == u"*") {
      const std::vector<u16> references = aliases_;
      for (const u16& reference : references) AliasAllColumns(reference);
      return;
    }
    u16 reference, column;
    const std::vector<u16> parts = SplitQualified(item);
    if (parts.size() > 1) {
      // All parts but the last form the reference, joined by dots: "db.t.a" gives the reference
      // "db.t" and the column "a".
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!reference.empty()) reference += u'.';
        reference += UnquoteIdentifierByKind(parts[i]);
      }
      column = UnquoteIdentifierByKind(parts.back());
    } else {
      column = UnquoteIdentifierByKind(item);
    }
    if (column == u"*") {
      AliasAllColumns(reference);
    } else {
      u16 alias;
      ExtractToken(select_list, token);
      if (SameTextAscii(token, u"AS") || token == u"=") {
        u16 alias_item;
        CutItem(select_list, kItemDelimiters, alias_item);
        alias = UnquoteIdentifierByKind(alias_item);
      } else {
        PutbackToken(select_list, token);
        alias = column;
      }
      AssignAlias(reference, column, alias);
    }
    SkipToNextItem(select_list);
  }
}

void TSqlParser::FillIndexDefs(TIndexDefs& defs) const {
  defs.Clear();
  for (std::int32_t i = 0; i < indices_.Count(); ++i) {
    const TSqlIndexDescription* index = indices_.Items(i);
    TZIndexKeyType key_type = index->KeyType;
    u16 field_names;
    for (const u16& column : index->Columns) {
      const TSqlFieldDescription* description = fields_.FindColumn(index->Table, column);
      if (description == nullptr || description->Alias.empty()) {
        // Once a column of the index is not in the result, the remaining ones no longer identify a
        // row. A unique index on a, b with b missing becomes a plain index on a.
        key_type = ktPlainIndex;
        continue;
      }
      if (!field_names.empty()) field_names += u',';
      field_names += description->Alias;
    }
    // An index of which no column is shown gets no definition.
    if (field_names.empty()) continue;
    TIndexOptions options;
    if (key_type == ktUniqueIndex) options.Include(ixUnique);
    if (key_type == ktPrimaryKey) {
      options.Include(ixPrimary);
      options.Include(ixUnique);
    }
    if (index->SortType == stDescending) options.Include(ixDescending);
    defs.AddIndexDef(index->Name, field_names, options);
  }
}

void TSqlParser::ClearExtras() {
  extra_condition_.clear();
  extra_order_.clear();
  tables_.clear();
  aliases_.clear();
  table_parts_.clear();
}

std::u16string TSqlParser::QuotedTableName(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= tables_.size()) return u16();
  u16 quoted;
  // Each part is quoted by itself, because quoting "db.t" as a whole would name one table with a
  // dot in it. A derived table has no parts and gives an empty text.
  for (const u16& part : table_parts_[static_cast<std::size_t>(index)]) {
    if (!quoted.empty()) quoted += u'.';
    quoted += host_.QuoteName(part);
  }
  return quoted;
}

std::u16string TSqlParser::QualifierOf(const TSqlFieldDescription& description) const {
  int index = -1;
  // The alias is tried first, since a table joined to itself appears several times under one table
  // name.
  if (!description.TableAlias.empty()) index = IndexOfTextCI(aliases_, description.TableAlias);
  if (index < 0) {
    for (std::size_t i = 0; i < tables_.size() && index < 0; ++i)
      if (SameTextAscii(tables_[i], description.Table)) index = static_cast<int>(i);
  }
  if (index < 0) return description.Table.empty() ? u16() : host_.QuoteName(description.Table);
  const auto i = static_cast<std::size_t>(index);
  // In SQL a table that has an alias is known by that alias only, so the table name is used just
  // where the two are the same.
  if (!SameTextAscii(aliases_[i], tables_[i]) || table_parts_[i].empty())
    return host_.QuoteName(aliases_[i]);
  return QuotedTableName(index);
}

std::u16string TSqlParser::QualifyAliases(std::u16string_view text) const {
  u16 result(text);
  const std::uint8_t kind = Kind();
  // Double quotes enclose names in the standard dialects, strings in MySQL and the generic one.
  const bool double_quoted_names = kind != dkMySql && kind != dkNone;
  for (std::int32_t d = 0; d < fields_.Count(); ++d) {
    const TSqlFieldDescription& description = *fields_.Items(d);
    // A field shown under its own column name needs no replacement. For "t.a AS x" the filter "x >
    // 5" is turned into one on column a of t, because a WHERE condition cannot refer to
    // select-list aliases.
    if (description.Alias.empty() || description.Alias == description.ColumnName) continue;
    u16 replacement = QualifierOf(description);
    if (!replacement.empty()) replacement += u'.';
    replacement += host_.QuoteName(description.ColumnName);

    u16 out;
    std::size_t i = 0;
    const std::size_t n = result.size();
    while (i < n) {
      const char16_t c = result[i];
      std::size_t end = i + 1;
      bool is_name = false;
      u16 name;
      // A quoted run is passed over as a whole, so an alias inside a string value is not replaced.
      if (IsQuoteChar(c)) {
        end = SkipQuoted(result, i);
        if (c == u'`' || (c == u'"' && double_quoted_names)) {
          is_name = true;
          name = StripQuotes(u16view(result).substr(i, end - i));
        }
      } else if (IsWordChar(c)) {
        while (end < n && IsWordChar(result[end])) ++end;
        // A run that starts with a digit, such as 1e5, is a number and is copied unchanged.
        if (!IsDigitChar(c)) {
          is_name = true;
          name = result.substr(i, end - i);
        }
      }
      // A dot directly beside the word means it is qualified or is itself a qualifier, and a
      // bracket directly behind it means a function call. Neither refers to the alias.
      const bool qualified = (i > 0 && result[i - 1] == u'.') || (end < n && result[end] == u'.');
      const bool call = end < n && result[end] == u'(';
      if (is_name && !qualified && !call && name == description.Alias) {
        out += replacement;
      } else {
        out.append(result, i, end - i);
      }
      i = end;
    }
    result = std::move(out);
  }
  return result;
}

std::u16string TSqlParser::FilterCondition() const {
  // An empty result tells PrepareSql to add nothing, so the condition reaches the server only
  // while Filtered is on and doSqlFilter is set.
  if (!host_.Options().Contains(doSqlFilter) || !host_.Filtered()) return u16();
  const u16 filter = host_.FilterText();
  if (IsParserBlank(filter)) return u16();
  return QualifyAliases(filter);
}

std::u16string TSqlParser::SortClause() const {
  if (!host_.Options().Contains(doSqlSort)) return u16();
  const auto field_name = [this](u16view name) -> u16 {
    const u16 trimmed = TrimParserText(name);
    if (trimmed.empty()) return trimmed;
    if (IsQuoteChar(trimmed[0]) || trimmed[0] == u'[') return trimmed;
    // A name made of digits is a column position. Quoting it would turn it into a column called
    // "2", so it stays bare.
    bool number = true;
    for (char16_t c : trimmed) number = number && IsDigitChar(c);
    return number ? trimmed : host_.QuoteName(trimmed);
  };
  const TStringList& lines = host_.SortFields();
  u16 clause;
  for (int i = 0; i < lines.Count(); ++i) {
    const u16 line = Utf8ToUtf16(lines.Strings(i));
    if (IsParserBlank(line)) continue;
    u16 item;
    const std::size_t equals = line.find(u'=');
    if (equals == u16::npos) {
      item = field_name(line);
    } else {
      const u16 value = TrimParserText(u16view(line).substr(equals + 1));
      const u16view name = u16view(line).substr(0, equals);
      if (SameTextAscii(value, u"DESC")) {
        item = field_name(name) + u" DESC";
      } else if (SameTextAscii(value, u"ASC")) {
        item = field_name(name) + u" ASC";
      } else {
        // If the part behind "=" is neither DESC nor ASC, the line is an expression of its own and
        // is taken whole.
        item = line;
      }
    }
    if (!clause.empty()) clause += u", ";
    clause += item;
  }
  return clause;
}

void TSqlParser::SubstituteMarkers(const TParams& values, char16_t marker, bool as_text) {
  if (values.Count() == 0) return;
  const std::vector<TMarkerPiece> pieces = ScanMarkers(working_, marker, Kind());
  bool any_marker = false;
  for (const TMarkerPiece& piece : pieces) any_marker = any_marker || piece.kind != piece.kText;
  // A text without markers is left alone, as joining the pieces again would shrink its runs of
  // blanks.
  if (!any_marker) return;
  u16 out;
  for (const TMarkerPiece& piece : pieces) {
    if (piece.blank && !out.empty()) out += u' ';
    switch (piece.kind) {
      case TMarkerPiece::kText:
        out += piece.text;
        break;
      case TMarkerPiece::kDoubled:
        // A doubled marker is the way to write the character itself, so one of the two remains.
        out += marker;
        break;
      case TMarkerPiece::kValue: {
        const TParam& param = values.ParamByName(piece.text);
        if (as_text) {
          // As plain text a null leaves nothing behind.
          if (!param.IsNull()) out += param.Value().AsWideString();
        } else {
          out += host_.VariantToSql(param.Value(), param.DataType());
        }
        break;
      }
    }
  }
  working_ = std::move(out);
}

void TSqlParser::CreateParamsFromText(TParams& params, std::u16string_view text,
                                      char16_t marker) const {
  for (const TMarkerPiece& piece : ScanMarkers(text, marker, Kind())) {
    if (piece.kind != TMarkerPiece::kValue) continue;
    // A name used several times gets one parameter. The scan is the same as in SubstituteMarkers,
    // so both find the same names.
    if (params.FindParam(piece.text) == nullptr)
      params.CreateParam(ftUnknown, piece.text, ptUnknown);
  }
}

void TSqlParser::AssignAlias(std::u16string_view reference, std::u16string_view column,
                             std::u16string_view alias) {
  const int index = IndexOfTextCI(aliases_, reference);
  // A reference that is no known alias is taken as a table name. An empty one matches any table in
  // FindColumn.
  const u16 table = index >= 0 ? tables_[static_cast<std::size_t>(index)] : u16(reference);
  const u16 wanted = alias.empty() ? u16(column) : u16(alias);
  TSqlFieldDescription* description = fields_.FindColumn(table, column);
  // Expressions and function calls match no column, so they get no description here.
  if (description == nullptr) return;
  if (description->TableAlias.empty()) description->TableAlias = reference;
  const bool claimed = std::find(claimed_.begin(), claimed_.end(), description) != claimed_.end();
  auto free_alias = [this](const u16& name) {
    u16 candidate = name;
    // A taken name gets a number: with "id" in use the next is "id_1", then "id_2".
    for (int suffix = 1; fields_.FindAlias(candidate) != nullptr; ++suffix)
      candidate = name + u"_" + Utf8ToUtf16(std::to_string(suffix));
    return candidate;
  };
  if (!description->Alias.empty()) {
    if (description->Alias == wanted) {
      if (!claimed) claimed_.push_back(description);
      return;
    }
    // The column reader names every description after its column: the select list's name
    // for the column replaces that, so the field shown as "a AS x" is still the table's
    // column a (its edits are written back, its key takes part in statements).
    if (!claimed && description->Alias == description->ColumnName) {
      // The old alias is cleared first, because FindAlias ignores case. For a column id shown as
      // Id it would otherwise find this same description and make the name Id_1.
      description->Alias.clear();
      description->Alias = free_alias(wanted);
      claimed_.push_back(description);
      return;
    }
    // The column is shown once more under another name: that field gets a description of its
    // own (the first one stays the column's description for keys and statements).
    if (fields_.FindAlias(wanted) == nullptr) {
      // Appending does not move the existing entries, so the pointers in claimed_ and the one
      // copied from here stay valid.
      TSqlFieldDescription* copy = fields_.AddCopy(*description);
      copy->Alias = wanted;
      claimed_.push_back(copy);
    }
    return;
  }
  description->Alias = free_alias(wanted);
  claimed_.push_back(description);
}

void TSqlParser::AliasAllColumns(std::u16string_view reference) {
  const int index = IndexOfTextCI(aliases_, reference);
  const u16 table = index >= 0 ? tables_[static_cast<std::size_t>(index)] : u16(reference);
  for (std::int32_t i = 0; i < fields_.Count(); ++i) {
    const TSqlFieldDescription* description = fields_.Items(i);
    // With an empty reference the columns of all tables are taken.
    if (!reference.empty() && !SameTextAscii(description->Table, table)) continue;
    // The names are copied because AssignAlias works on this same description and may change its
    // alias while using them.
    const u16 column = description->ColumnName;
    const u16 alias = description->Alias;
    AssignAlias(reference, column, alias);
  }
}

std::u16string TSqlParser::UnquoteIdentifierByKind(std::u16string_view name) const {
  return UnquoteIdentifier(name, Kind());
}

}  // namespace dv
