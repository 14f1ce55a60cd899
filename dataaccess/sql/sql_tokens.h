// Token kinds of the SQL scanners, the dialect numbers, and the free token routines that cut
// tokens off the front of a UTF-16 text held in a variable.
//
// Each routine returns the next token and removes what it consumed from the text, so a caller
// loops until the text is empty. They know no dialect and count no lines. Every routine accepts
// any text (empty, unterminated quotes or brackets) and never reads past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

// The SQL dialect family of a dataset or scanner (the database kind).
enum TZDatabaseKind : std::uint8_t {
  dkMySql = 0,
  dkPostgreSql = 1,
  dkInterBase = 2,
  dkMsSql = 3,
  dkOracle = 4,
  dkNone = 6,
};

// Token kinds of the scanners (a 32-bit number per token). Compare them for equality: the
// numbers are not bit flags (a line break is 224).
enum TZTokenKind : std::int32_t {
  tkOther = 0,  // any other single character, also any character above U+007E
  tkComment = 1,
  tkKeyword = 2,  // one of the keywords below
  tkWord = 8,
  tkOperator = 16,
  tkBracket = 32,    // ( ) [ ] { }
  tkSeparator = 64,  // , : ;
  tkBlank = 128,     // treated like a line break; no reader produces it
  tkLineBreak = 224,
  tkInteger = 256,
  tkFloat = 512,
  tkString = 1024,
  tkQuotedIdentifier = 6656,
  tkEndOfText = 32768,
};

// True for the 24 keywords (compared in lower case): select, update, delete, create, drop,
// explain, from, where, order, by, group, having, set, values, into, union, all, distinct,
// left, right, on, join, outer, inner.
bool IsSqlKeyword(std::u16string_view word);

// Kinds answered by the extraction routines.
enum TZExtractKind : std::uint8_t {
  ekNothing = 0,    // the text was empty or held only blanks
  ekDelimiter = 1,  // a delimiter character
  ekNumber = 2,     // a run that begins with a digit
  ekWord = 3,
  ekString = 4,    // a quoted string, quotes included
  ekListWord = 5,  // a word found in the given list (ExtractTokenEx)
};

// Blank, tab, line feed, carriage return and the characters of " .:;,+-<>/*%^=()[]|&~@#$\{}!?".
// Only ASCII characters are delimiters.
bool IsTokenDelimiter(char16_t ch);
// Double quote, single quote, backquote.
bool IsQuoteChar(char16_t ch);
bool IsDigitChar(char16_t ch);
// A-Z, a-z, "_".
bool IsIdentStart(char16_t ch);

// The next token: blanks and tabs are skipped; a delimiter character is a token of its own;
// a quote opens a string that runs to the next same quote that is not doubled, or to the end of
// the text, quotes included (a doubled quote stands for one quote inside the string; inside
// single- and double-quoted strings a backslash takes the next character, so an escaped quote
// or an escaped backslash does not end the string); otherwise the run up
// to the next delimiter or quote. With dollar_quotes a PostgreSQL dollar-quoted string is one
// string token.
TZExtractKind ExtractLowToken(std::u16string& text, std::u16string& token,
                              bool dollar_quotes = false);
// ExtractLowToken, skipping line feed and carriage return tokens.
TZExtractKind ExtractToken(std::u16string& text, std::u16string& token);
// ExtractToken; a number directly followed by "." takes it and, when a digit follows, the next
// number too (12.5 is one token); a word equal (exact case) to an entry of words gives
// ekListWord and that entry's index, which is -1 otherwise.
TZExtractKind ExtractTokenEx(std::u16string& text, const std::vector<std::u16string>& words,
                             std::u16string& token, int& index);
// ExtractToken; a "[" token makes the token the text up to the next "]" (both brackets taken
// from the text, neither in the token) with the kind ekWord. Without a closing "]" the token is
// empty and the text after the "[" stays.
TZExtractKind ExtractHighToken(std::u16string& text, std::u16string& token);
// Puts a non-empty token back in front of the text.
void PutbackToken(std::u16string& text, std::u16string_view token);

// A text that begins with a quote character loses it, and its last character too when that
// is the same quote; result is the text afterwards.
void DeleteQuotes(std::u16string& text, std::u16string& result);
// A text beginning with "[" loses it and a final "]"; otherwise DeleteQuotes.
void DeleteQuotesEx(std::u16string& text, std::u16string& result);

// Skips the delimiter characters at the front; the token is the run up to the next delimiter;
// everything before that delimiter is removed from the text (the delimiter stays).
void StrTok(std::u16string& text, std::u16string_view delimiters, std::u16string& token);
// Like StrTok, but a token that begins with a double or single quote runs to the next same
// quote (or the end of the text), and one that begins with "(" to its matching ")" counting
// nested brackets (quotes inside are not considered), or to the end of the text; such a token
// is removed from the text with everything before it. What directly follows it (another
// bracket group, say) stays in the text for the next call.
void StrTokEx(std::u16string& text, std::u16string_view delimiters, std::u16string& token);

// For a PostgreSQL dollar quote at text[start] ("$tag$" with a tag of letters, digits and "_"
// not beginning with a digit, or "$$"): true, with last the index after the matching closing
// tag, or end when there is none. False when no dollar quote opens at start. Indexes are
// 0-based; nothing at or after end is read.
bool FindDollarQuoteEnd(std::u16string_view text, std::size_t start, std::size_t end,
                        std::size_t& last);

}  // namespace dv
