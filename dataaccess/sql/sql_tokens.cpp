/*
 * Cuts SQL text into tokens from the front, each extraction removing what it has read from the
 * caller's string. ExtractLowToken does the cutting; ExtractToken drops line ends on top of it,
 * and ExtractTokenEx and ExtractHighToken build on that to join decimals, look up words or unwrap
 * square brackets. StrTok and StrTokEx are a separate pair that work with delimiters chosen by the
 * caller. The position lives in the shortened text alone, so text and token must be different
 * strings.
 */
#include "dataaccess/sql/sql_tokens.h"

#include <algorithm>
#include <array>

#include "dataaccess/sql/sql_quoted_text.h"

namespace dv {
namespace {

constexpr std::u16string_view kDelimiterChars = u" .:;,+-<>/*%^=()[]|&~@#$\\{}!?\n\r\t";

bool IsLineEndChar(char16_t ch) {
  return ch == u'\n' || ch == u'\r';
}

bool IsDollarTagChar(char16_t ch) {
  return IsIdentStart(ch) || IsDigitChar(ch);
}

}  // namespace

bool IsSqlKeyword(std::u16string_view word) {
  static constexpr std::array<std::u16string_view, 24> kKeywords = {
      u"select", u"update",   u"delete", u"create", u"drop", u"explain", u"from",  u"where",
      u"order",  u"by",       u"group",  u"having", u"set",  u"values",  u"into",  u"union",
      u"all",    u"distinct", u"left",   u"right",  u"on",   u"join",    u"outer", u"inner"};
  // The longest keyword, distinct, has 8 letters, so longer words are turned away before the copy.
  // Adding a longer keyword means raising this limit.
  if (word.size() > 8) return false;
  std::u16string lower(word);
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return std::find(kKeywords.begin(), kKeywords.end(), lower) != kKeywords.end();
}

bool IsTokenDelimiter(char16_t ch) {
  return kDelimiterChars.find(ch) != std::u16string_view::npos;
}

bool IsQuoteChar(char16_t ch) {
  return ch == u'"' || ch == u'\'' || ch == u'`';
}

bool IsDigitChar(char16_t ch) {
  return ch >= u'0' && ch <= u'9';
}

bool IsIdentStart(char16_t ch) {
  return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || ch == u'_';
}

bool FindDollarQuoteEnd(std::u16string_view text, std::size_t start, std::size_t end,
                        std::size_t& last) {
  end = std::min(end, text.size());
  if (start >= end || text[start] != u'$') return false;
  std::size_t i = start + 1;
  if (i < end && IsDigitChar(text[i])) return false;
  while (i < end && IsDollarTagChar(text[i])) ++i;
  if (i >= end || text[i] != u'$') return false;
  // The tag keeps both dollar signs, and the search for its twin stops at end. In $a$x$a$ the tag
  // is $a$, the closing one is found at 4 and last becomes 7.
  const std::u16string_view tag = text.substr(start, i - start + 1);
  const std::u16string_view body = text.substr(0, end);
  const std::size_t close = body.find(tag, i + 1);
  last = close == std::u16string_view::npos ? end : close + tag.size();
  return true;
}

TZExtractKind ExtractLowToken(std::u16string& text, std::u16string& token, bool dollar_quotes) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
  if (i >= n) {
    text.clear();
    token.clear();
    return ekNothing;
  }
  const char16_t c = text[i];
  std::size_t end = i + 1;
  TZExtractKind kind;
  std::size_t dollar_end = 0;
  // This must come before the delimiter test, because "$" is itself a delimiter. When no dollar
  // quote opens, the character falls through and becomes a token of its own.
  if (dollar_quotes && c == u'$' && FindDollarQuoteEnd(text, i, n, dollar_end)) {
    end = dollar_end;
    kind = ekString;
  } else if (IsQuoteChar(c)) {
    end = SkipQuotedText(text, i, true).end;
    kind = ekString;
  } else if (IsTokenDelimiter(c)) {
    kind = ekDelimiter;
  } else {
    while (end < n && !IsTokenDelimiter(text[end]) && !IsQuoteChar(text[end])) ++end;
    kind = IsDigitChar(c) ? ekNumber : ekWord;
  }
  token.assign(text, i, end - i);
  text.erase(0, end);
  return kind;
}

TZExtractKind ExtractToken(std::u16string& text, std::u16string& token) {
  TZExtractKind kind;
  do {
    kind = ExtractLowToken(text, token);
  } while (kind != ekNothing && !token.empty() && IsLineEndChar(token.front()));
  return kind;
}

TZExtractKind ExtractTokenEx(std::u16string& text, const std::vector<std::u16string>& words,
                             std::u16string& token, int& index) {
  index = -1;
  TZExtractKind kind = ExtractToken(text, token);
  if (kind == ekNumber && !text.empty() && text.front() == u'.') {
    token += u'.';
    text.erase(0, 1);
    // The digit must follow at once, as ExtractLowToken would skip blanks: "12. 5" gives "12." and
    // leaves " 5".
    if (!text.empty() && IsDigitChar(text.front())) {
      std::u16string fraction;
      ExtractLowToken(text, fraction);
      token += fraction;
    }
  } else if (kind == ekWord) {
    const auto it = std::find(words.begin(), words.end(), token);
    if (it != words.end()) {
      index = static_cast<int>(it - words.begin());
      kind = ekListWord;
    }
  }
  return kind;
}

TZExtractKind ExtractHighToken(std::u16string& text, std::u16string& token) {
  TZExtractKind kind;
  do {
    kind = ExtractToken(text, token);
  } while (kind != ekNothing && token.size() == 1 && IsLineEndChar(token.front()));
  if (kind == ekDelimiter && token == u"[") {
    // The "[" is already gone from text, so close is also the length of the name: [a b] gives "a
    // b". The name may be empty, so a caller should stop on ekNothing and not on an empty token.
    const std::size_t close = text.find(u']');
    if (close == std::u16string::npos) {
      token.clear();
    } else {
      token.assign(text, 0, close);
      text.erase(0, close + 1);
    }
    kind = ekWord;
  }
  return kind;
}

void PutbackToken(std::u16string& text, std::u16string_view token) {
  // Blanks or brackets dropped by the extraction do not come back: the name "a b" taken from [a b]
  // is read again as two words.
  if (!token.empty()) text.insert(0, token);
}

// Doubled quotes inside stay doubled: 'it''s' becomes it''s. The change is made in text itself and
// then copied to result.
void DeleteQuotes(std::u16string& text, std::u16string& result) {
  if (!text.empty() && IsQuoteChar(text.front())) {
    const char16_t quote = text.front();
    text.erase(0, 1);
    if (!text.empty() && text.back() == quote) text.pop_back();
  }
  result = text;
}

void DeleteQuotesEx(std::u16string& text, std::u16string& result) {
  if (!text.empty() && text.front() == u'[') {
    text.erase(0, 1);
    if (!text.empty() && text.back() == u']') text.pop_back();
    result = text;
    return;
  }
  DeleteQuotes(text, result);
}

// Empty fields vanish: "a,,b" cut at commas gives a, then b. A text of delimiters alone ends up
// empty, with an empty token.
void StrTok(std::u16string& text, std::u16string_view delimiters, std::u16string& token) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && delimiters.find(text[i]) != std::u16string_view::npos) ++i;
  std::size_t end = i;
  while (end < n && delimiters.find(text[end]) == std::u16string_view::npos) ++end;
  token.assign(text, i, end - i);
  text.erase(0, end);
}

void StrTokEx(std::u16string& text, std::u16string_view delimiters, std::u16string& token) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && delimiters.find(text[i]) != std::u16string_view::npos) ++i;
  // Delimiters were skipped first, so a quote or "(" that is listed among them never gets this
  // far. Doubled quotes are not recognised: 'it''s' comes out as 'it' and then 's'.
  if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
    const std::size_t close = text.find(text[i], i + 1);
    const std::size_t end = close == std::u16string::npos ? n : close + 1;
    token.assign(text, i, end - i);
    text.erase(0, end);
    return;
  }
  if (i < n && text[i] == u'(') {
    int depth = 0;
    std::size_t end = i;
    // end moves past each character before it is judged, so the closing bracket belongs to the
    // token: (a,(b)),c gives (a,(b)) and leaves ",c".
    while (end < n) {
      const char16_t c = text[end++];
      if (c == u'(') {
        ++depth;
      } else if (c == u')' && --depth == 0) {
        break;
      }
    }
    token.assign(text, i, end - i);
    text.erase(0, end);
    return;
  }
  std::size_t end = i;
  while (end < n && delimiters.find(text[end]) == std::u16string_view::npos) ++end;
  token.assign(text, i, end - i);
  text.erase(0, end);
}

}  // namespace dv
