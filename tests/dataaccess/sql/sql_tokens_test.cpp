/*
 * Checks how SQL text is cut into tokens from the front. The cutting functions take the text by
 * reference and shorten it, so the tests compare the kind, the token and what is left over; that
 * remainder is the input of the next call. Larger input sets are parameterized tables of named
 * cases, smaller ones are local tables traced by their input text. Quote removal, delimiter-based
 * splitting, character classes and dollar quotes are checked the same way, with unterminated and
 * empty input in the tables.
 */
#include "dataaccess/sql/sql_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_conv.h"

namespace dv {
namespace {

struct Cut {
  int kind;
  std::u16string token;
  bool operator==(const Cut&) const = default;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside Cut. The
// UTF-8 conversion is needed because a char stream cannot print a std::u16string.
void PrintTo(const Cut& c, std::ostream* os) {
  *os << "{" << c.kind << ", \"" << Utf16ToUtf8(c.token) << "\"}";
}

// --- ExtractLowToken / ExtractToken ---------------------------------------------------------

struct LowTokenCase {
  // Becomes the suffix of the test name, so it must be unique within its table and use only
  // letters and digits.
  const char* name;
  std::u16string text;
  Cut first;
  // Blanks after the token belong here: a cut drops the blanks ahead of its token and leaves the
  // ones behind it.
  std::u16string rest;
};

void PrintTo(const LowTokenCase& c, std::ostream* os) {
  *os << c.name;
}

class ExtractLowTokenCases : public ::testing::TestWithParam<LowTokenCase> {};

TEST_P(ExtractLowTokenCases, CutsTheFirstToken) {
  std::u16string text = GetParam().text;
  // The old content shows that the token is overwritten even when nothing is found, where the
  // expected token is empty.
  std::u16string token = u"stale";
  const int kind = ExtractLowToken(text, token);
  EXPECT_EQ((Cut{kind, token}), GetParam().first);
  EXPECT_EQ(text, GetParam().rest);
}

// String tokens keep their quotes, and a doubled quote or, except in backquotes, a backslash
// before the quote does not end them. In 'a\\' b the first backslash escapes the second, so the
// next quote closes the string. An unterminated string runs to the end of the text. Carriage
// return and line feed are delimiters at this level, so "\r\na" yields only "\r".
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractLowTokenCases,
    ::testing::Values(
        LowTokenCase{"Word", u"  \tabc, d", {ekWord, u"abc"}, u", d"},
        LowTokenCase{"Number", u"12ab.c", {ekNumber, u"12ab"}, u".c"},
        LowTokenCase{"Delimiter", u" (x)", {ekDelimiter, u"("}, u"x)"},
        LowTokenCase{"LineFeedIsADelimiter", u"\r\na", {ekDelimiter, u"\r"}, u"\na"},
        LowTokenCase{"EscapedQuoteStaysInside", u"'it\\'s' x", {ekString, u"'it\\'s'"}, u" x"},
        LowTokenCase{"EscapedBackslashBeforeTheQuote", u"'a\\\\' b", {ekString, u"'a\\\\'"}, u" b"},
        LowTokenCase{"BackquoteHasNoEscapes", u"`a\\` b", {ekString, u"`a\\`"}, u" b"},
        LowTokenCase{"DoubleQuoted", u"\"x y\"z", {ekString, u"\"x y\""}, u"z"},
        LowTokenCase{"DoubledQuoteStaysInside", u"'it''s' x", {ekString, u"'it''s'"}, u" x"},
        LowTokenCase{"DoubledBackquoteStaysInside", u"`a``b` x", {ekString, u"`a``b`"}, u" x"},
        LowTokenCase{"EmptyStringThenQuotedWord", u"'' 'a'", {ekString, u"''"}, u" 'a'"},
        LowTokenCase{"UnterminatedString", u"'abc", {ekString, u"'abc"}, u""},
        LowTokenCase{"BackslashAtTheEnd", u"'abc\\", {ekString, u"'abc\\"}, u""},
        LowTokenCase{"WordEndsAtAQuote", u"ab'c'", {ekWord, u"ab"}, u"'c'"},
        LowTokenCase{
            "NonAsciiIsNoDelimiter", u"\u00e9t\u00e9 x", {ekWord, u"\u00e9t\u00e9"}, u" x"},
        LowTokenCase{"OnlyBlanks", u" \t ", {ekNothing, u""}, u""},
        LowTokenCase{"Empty", u"", {ekNothing, u""}, u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SqlTokens, ExtractTokenSkipsLineBreaks) {
  std::u16string text = u"  a, b";
  std::u16string token;
  EXPECT_EQ(ExtractToken(text, token), ekWord);
  EXPECT_EQ(token, u"a");
  EXPECT_EQ(text, u", b");
  EXPECT_EQ(ExtractToken(text, token), ekDelimiter);
  EXPECT_EQ(token, u",");

  // Line breaks are skipped like blanks here, while ExtractLowToken returns them. Text made only
  // of breaks ends as ekNothing and is emptied, so a loop that runs until the text is empty can
  // stop.
  text = u"\r\n\n x";
  EXPECT_EQ(ExtractToken(text, token), ekWord);
  EXPECT_EQ(token, u"x");
  text = u"\r\n";
  EXPECT_EQ(ExtractToken(text, token), ekNothing);
  EXPECT_EQ(text, u"");
}

// A point directly after a number is joined to it together with the digits that follow: "12.abc"
// gives "12." and leaves "abc", but the blank in "12 .5" prevents the join. List words match only
// in exact case and outside quotes, and they report their position in the list.
TEST(SqlTokens, ExtractTokenExJoinsDecimalsAndFindsListWords) {
  const std::vector<std::u16string> words = {u"AND", u"OR", u"NOT"};
  struct Case {
    std::u16string text;
    Cut cut;
    int index;
    std::u16string rest;
  };
  const std::vector<Case> cases = {
      {u"12.5 x", {ekNumber, u"12.5"}, -1, u" x"},
      {u"12. x", {ekNumber, u"12."}, -1, u" x"},
      {u"12.abc", {ekNumber, u"12."}, -1, u"abc"},
      {u"12 .5", {ekNumber, u"12"}, -1, u" .5"},
      {u" OR a", {ekListWord, u"OR"}, 1, u" a"},
      {u"or a", {ekWord, u"or"}, -1, u" a"},  // exact case
      {u"'AND'", {ekString, u"'AND'"}, -1, u""},
      {u"", {ekNothing, u""}, -1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    std::u16string text = c.text;
    std::u16string token;
    // 7 is neither a position in the three-word list nor the -1 for no match, so a call that fails
    // to set the index is noticed.
    int index = 7;
    const int kind = ExtractTokenEx(text, words, token, index);
    EXPECT_EQ((Cut{kind, token}), c.cut);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(text, c.rest);
  }
}

// The brackets are removed and the content is taken unsplit, so "a.b;c" stays one word. Without a
// closing bracket only "[" is consumed and the word is empty. An empty token is therefore no sign
// of the end of the text; only the kind ekNothing is.
TEST(SqlTokens, ExtractHighTokenTakesBracketedNamesWhole) {
  struct Case {
    std::u16string text;
    Cut cut;
    std::u16string rest;
  };
  const std::vector<Case> cases = {
      {u"[my field] x", {ekWord, u"my field"}, u" x"},
      {u"\r\n [a.b;c]", {ekWord, u"a.b;c"}, u""},
      {u"[]", {ekWord, u""}, u""},
      {u"[abc", {ekWord, u""}, u"abc"},
      {u"x [y]", {ekWord, u"x"}, u" [y]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    std::u16string text = c.text;
    std::u16string token;
    const int kind = ExtractHighToken(text, token);
    EXPECT_EQ((Cut{kind, token}), c.cut);
    EXPECT_EQ(text, c.rest);
  }
}

TEST(SqlTokens, TokensPutBackReadAgain) {
  std::u16string text = u"a, b";
  std::u16string token;
  ExtractToken(text, token);
  PutbackToken(text, token);
  EXPECT_EQ(text, u"a, b");
  PutbackToken(text, u"");
  EXPECT_EQ(text, u"a, b");
}

TEST(SqlTokens, LoopingUntilEmptyTerminatesOnAnyText) {
  for (std::u16string text :
       {std::u16string(u"a 'b \\"), std::u16string(u"[x"), std::u16string(u"`"),
        std::u16string(u"\r\r\n\n"), std::u16string(u"1.2.3.4.")}) {
    const std::vector<std::u16string> words = {u"x"};
    int guard = 0;
    while (!text.empty() && guard++ < 100) {
      std::u16string token;
      int index = 0;
      ExtractTokenEx(text, words, token, index);
      std::u16string rest = text;
      // Works on a copy, so progress of the loop depends on ExtractTokenEx alone while the other
      // function still sees every remainder.
      ExtractHighToken(rest, token);
    }
    // The texts have at most 8 characters, so taking at least one per call ends far below the
    // limit. A loop that is stuck leaves guard at 101, because the failing comparison increments
    // it too.
    EXPECT_LT(guard, 100);
  }
}

// --- Quotes ----------------------------------------------------------------------------------

TEST(SqlTokens, DeleteQuotes) {
  struct Case {
    std::u16string text;
    std::u16string plain;
    std::u16string bracketed;  // DeleteQuotesEx
  };
  // The opening quote goes even without a partner, the last character only if it is the same
  // quote: 'abc" becomes abc". A lone quote is not counted twice and gives an empty text. Brackets
  // are handled by DeleteQuotesEx only.
  const std::vector<Case> cases = {
      {u"`name`", u"name", u"name"},
      {u"'abc", u"abc", u"abc"},
      {u"\"a\"b\"", u"a\"b", u"a\"b"},
      {u"'abc\"", u"abc\"", u"abc\""},
      {u"'", u"", u""},
      {u"", u"", u""},
      {u"plain", u"plain", u"plain"},
      {u"[a b]", u"[a b]", u"a b"},
      {u"[a", u"[a", u"a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    std::u16string text = c.text;
    std::u16string result = u"stale";
    DeleteQuotes(text, result);
    EXPECT_EQ(result, c.plain);
    EXPECT_EQ(text, c.plain);
    // DeleteQuotes has already stripped text in place, so the second function needs a fresh copy
    // of the input.
    text = c.text;
    DeleteQuotesEx(text, result);
    EXPECT_EQ(result, c.bracketed);
  }
}

// --- StrTok / StrTokEx -----------------------------------------------------------------------

struct StrTokCase {
  const char* name;
  std::u16string text;
  // A set of single characters, not a string to match: with "(),", the text "(10,2)" gives "10".
  std::u16string delimiters;
  std::u16string token;
  // Still begins with the delimiter that ended the token; the next call skips it as a leading one.
  std::u16string rest;
};

void PrintTo(const StrTokCase& c, std::ostream* os) {
  *os << c.name;
}

class StrTokCases : public ::testing::TestWithParam<StrTokCase> {};

TEST_P(StrTokCases, StrTok) {
  std::u16string text = GetParam().text;
  std::u16string token = u"stale";
  StrTok(text, GetParam().delimiters, token);
  EXPECT_EQ(token, GetParam().token);
  EXPECT_EQ(text, GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrTokCases,
    ::testing::Values(StrTokCase{"LeadingDelimitersSkipped", u",,a,b", u",", u"a", u",b"},
                      StrTokCase{"NoDelimiter", u"abc", u",", u"abc", u""},
                      StrTokCase{"OnlyDelimiters", u",,,", u",", u"", u""},
                      StrTokCase{"Empty", u"", u",", u"", u""},
                      StrTokCase{"SeveralDelimiters", u"(10,2)", u"(),", u"10", u",2)"},
                      StrTokCase{"QuotesAreNotSpecial", u"'a,b',c", u",", u"'a", u",b',c"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fixture of its own is needed because an instantiation runs every TEST_P of its fixture, and
// StrTokEx expects other results than StrTok for quotes and brackets.
class StrTokExCases : public ::testing::TestWithParam<StrTokCase> {};

TEST_P(StrTokExCases, StrTokEx) {
  std::u16string text = GetParam().text;
  std::u16string token = u"stale";
  StrTokEx(text, GetParam().delimiters, token);
  EXPECT_EQ(token, GetParam().token);
  EXPECT_EQ(text, GetParam().rest);
}

// Delimiters inside quotes or nested brackets do not cut. A group ends the token at its closing
// character even if no delimiter follows, so "'a'(b) c" gives only "'a'". Quotes inside brackets
// are ignored: in "(')') x" the first ")" closes the group.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrTokExCases,
    ::testing::Values(StrTokCase{"NestedBrackets", u"(a (b c)) d", u" ", u"(a (b c))", u" d"},
                      StrTokCase{"QuotedDelimiters", u" 'a b' c", u" ", u"'a b'", u" c"},
                      StrTokCase{"DoubleQuoted", u"\"a,b\",c", u",", u"\"a,b\"", u",c"},
                      StrTokCase{"UnterminatedBracket", u"(a (b", u" ", u"(a (b", u""},
                      StrTokCase{"UnterminatedQuote", u"'abc", u" ", u"'abc", u""},
                      StrTokCase{"QuotesInsideBracketsNotConsidered", u"(')') x", u" ", u"(')",
                                 u"') x"},
                      StrTokCase{"BracketGroupFollowsAQuote", u"'a'(b) c", u" ", u"'a'", u"(b) c"},
                      StrTokCase{"PlainToken", u";;a b;c", u";", u"a b", u";c"},
                      StrTokCase{"Empty", u"", u" ", u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Character classes and dollar quotes -----------------------------------------------------

TEST(SqlTokens, CharacterClasses) {
  for (char16_t c : std::u16string(u" .:;,+-<>/*%^=()[]|&~@#$\\{}!?\n\r\t"))
    EXPECT_TRUE(IsTokenDelimiter(c)) << static_cast<int>(c);
  // Quotes are not in the delimiter set, yet a word still ends at one, as the WordEndsAtAQuote
  // case shows.
  for (char16_t c : std::u16string(u"aZ_0'\"`\u00e9\u2028"))
    EXPECT_FALSE(IsTokenDelimiter(c)) << static_cast<int>(c);
  for (char16_t c : std::u16string(u"'\"`")) EXPECT_TRUE(IsQuoteChar(c));
  EXPECT_FALSE(IsQuoteChar(u'['));
  EXPECT_TRUE(IsDigitChar(u'0'));
  EXPECT_TRUE(IsDigitChar(u'9'));
  EXPECT_FALSE(IsDigitChar(u'\u0660'));  // Arabic-Indic zero
  EXPECT_TRUE(IsIdentStart(u'_'));
  EXPECT_TRUE(IsIdentStart(u'q'));
  EXPECT_FALSE(IsIdentStart(u'1'));
  // Stricter than the tokenizer, which accepts this letter at the start of a word.
  EXPECT_FALSE(IsIdentStart(u'\u00e9'));
  EXPECT_TRUE(IsSqlKeyword(u"DISTINCT"));
  EXPECT_TRUE(IsSqlKeyword(u"Inner"));
  EXPECT_FALSE(IsSqlKeyword(u"BEGIN"));
}

TEST(SqlTokens, FindDollarQuoteEnd) {
  const std::u16string text = u"x $tag$ a $b$ $tag$ y";
  std::size_t last = 0;
  ASSERT_TRUE(FindDollarQuoteEnd(text, 2, text.size(), last));
  // The result is one past the closing tag: here 19, as the tag fills positions 14 to 18. "$b$" is
  // a different tag and is passed over.
  EXPECT_EQ(text.substr(2, last - 2), u"$tag$ a $b$ $tag$");
  // The closing tag beyond end is not seen.
  ASSERT_TRUE(FindDollarQuoteEnd(text, 2, 15, last));
  EXPECT_EQ(last, 15u);
  const std::u16string empty_tag = u"$$a$$";
  ASSERT_TRUE(FindDollarQuoteEnd(empty_tag, 0, empty_tag.size(), last));
  EXPECT_EQ(last, 5u);
  // Without a second "$" there is no opening tag, which is a failure. A missing closing tag, in
  // contrast, succeeds with the end as its result.
  EXPECT_FALSE(FindDollarQuoteEnd(u"$1 + 2", 0, 6, last));
  EXPECT_FALSE(FindDollarQuoteEnd(u"$abc", 0, 4, last));
  EXPECT_FALSE(FindDollarQuoteEnd(u"x", 0, 1, last));
  EXPECT_FALSE(FindDollarQuoteEnd(u"$a$", 5, 3, last));

  // The single quote inside the dollar quote must not open a string of its own.
  std::u16string quoted = u"$q$a 'b$q$ rest";
  std::u16string token;
  EXPECT_EQ(ExtractLowToken(quoted, token, true), ekString);
  EXPECT_EQ(token, u"$q$a 'b$q$");
  quoted = u"$q$a";
  EXPECT_EQ(ExtractLowToken(quoted, token), ekDelimiter);  // switch off: "$" is a delimiter
}

}  // namespace
}  // namespace dv
