/*
 * Checks the SQL tokenizers of several dialects: how they cut text into tokens, and the flags,
 * text, position, line and column each token gets. Most checks go through AllTokens, which loads a
 * text and collects tokens up to the end token; a table of cases then compares them field by
 * field, and a randomized test joins them again to recover the input. The remaining tests drive a
 * tokenizer by hand, where the order of calls matters: SetText already reads the first token,
 * Token() shows the current one and NextToken() moves on.
 */
#include "baseapp/sql_tokenizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace dv {
namespace {

using TTokenizerMaker = std::function<std::unique_ptr<TTokenizer>()>;

// The maker builds a new tokenizer on each call, so no text, bookmark or keyword state passes from
// one case or round to the next.
template <class T>
TTokenizerMaker MakeTokenizer() {
  return [] { return std::make_unique<T>(nullptr); };
}

struct TExpected {
  std::uint16_t flags;
  std::u16string text;
  int position;
  int line;
  int column;
};

// Gives gtest plain ASCII to print in failure messages. Each unit from 128 up becomes '?', so a
// comparison made through this helper tells only ASCII characters apart; the random test compares
// the u16string values directly for that reason.
std::string TokenizerUtf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Every token up to and including the end token.
std::vector<TToken> AllTokens(TTokenizer& tokenizer, const std::u16string& text) {
  std::vector<TToken> tokens;
  tokenizer.SetText(text);
  // One token per character at most, plus the end.
  for (size_t i = 0; i <= text.size() + 1; ++i) {
    // Stored before the end check, so the end token is the last entry, and before NextToken, which
    // moves Token() on. "a" therefore gives two entries.
    tokens.emplace_back();
    tokens.back().Assign(tokenizer.Token());
    // TokenIsError is true on the end token as well, which is what normally ends this loop.
    if (tokenizer.TokenIsError()) return tokens;
    tokenizer.NextToken();
  }
  // Reached only when the loop runs out of rounds, so a tokenizer that stops advancing fails the
  // test instead of hanging it. The failure is not fatal: the caller still gets the tokens
  // collected so far.
  ADD_FAILURE() << "no end token for " << TokenizerUtf8(text);
  return tokens;
}

// Flags are compared for equality, not by mask, so an expectation has to name the whole
// combination. The double-quoted PostgreSQL case carries tfString on top of these two.
constexpr std::uint16_t kQId = tfQuoted | tfIdentifier;
constexpr std::uint16_t kQStr = tfQuoted | tfString;

struct TCase {
  // Only a label for the failure trace; make decides which tokenizer runs.
  const char* dialect;
  TTokenizerMaker make;
  std::u16string input;
  std::vector<TExpected> tokens;  // the end token is checked by flag only, after these
};

TEST(SqlTokenizerTest, TokensOfEachDialect) {
  const TTokenizerMaker my = MakeTokenizer<TMySQLTokenizer>();
  const TTokenizerMaker pg = MakeTokenizer<TPgSQLTokenizer>();
  const TTokenizerMaker ms = MakeTokenizer<TMSSQLTokenizer>();
  const TTokenizerMaker ib = MakeTokenizer<TIBTokenizer>();
  const TTokenizerMaker ora = MakeTokenizer<TOraTokenizer>();
  // The Ex classes are here because they can cut the same text differently: plain Oracle splits
  // "a$b" into three tokens, while Oracle Ex keeps "a$b#c" as one identifier.
  const TTokenizerMaker ora_ex = MakeTokenizer<TOraTokenizerEx>();
  const TTokenizerMaker pg_ex = MakeTokenizer<TPgSQLTokenizerEx>();
  const TTokenizerMaker my_ex = MakeTokenizer<TMySQLTokenizerEx>();
  const std::vector<TCase> cases = {
      {"MySQL",
       my,
       u"SELECT `a b` FROM t",
       {{tfKeyword, u"SELECT", 1, 1, 1},
        {kQId, u"`a b`", 8, 1, 8},
        {tfKeyword, u"FROM", 14, 1, 14},
        {tfIdentifier, u"t", 19, 1, 19}}},
      {"MySQL", my, u"x'0A'", {{tfIdentifier, u"x", 1, 1, 1}, {kQStr, u"'0A'", 2, 1, 2}}},
      {"MySQL",
       my,
       u"1.5",
       {{tfIdentifier, u"1", 1, 1, 1}, {tfSymbol, u".", 2, 1, 2}, {tfIdentifier, u"5", 3, 1, 3}}},
      {"MySQL",
       my,
       u"a-b",
       {{tfIdentifier, u"a", 1, 1, 1}, {tfSymbol, u"-", 2, 1, 2}, {tfIdentifier, u"b", 3, 1, 3}}},
      {"MySQL",
       my,
       u"a<=>b",
       {{tfIdentifier, u"a", 1, 1, 1},
        {tfSymbol, u"<=", 2, 1, 2},
        {tfSymbol, u">", 4, 1, 4},
        {tfIdentifier, u"b", 5, 1, 5}}},
      {"MySQL",
       my,
       u"a\\\\b",
       {{tfIdentifier, u"a", 1, 1, 1},
        {tfSymbol, u"\\\\", 2, 1, 2},
        {tfIdentifier, u"b", 4, 1, 4}}},
      {"MySQL", my, u"a -- c", {{tfIdentifier, u"a", 1, 1, 1}, {tfComment, u"-- c", 3, 1, 3}}},
      {"MySQL", my, u"/*/ x", {{tfComment, u"/*/", 1, 1, 1}, {tfIdentifier, u"x", 5, 1, 5}}},
      {"MySQL",
       my,
       u"/* a\r\nb */c",
       {{tfComment, u"/* a\r\nb */", 1, 1, 1}, {tfIdentifier, u"c", 11, 2, 5}}},
      {"MySQL",
       my,
       u"select Select",
       {{tfKeyword, u"select", 1, 1, 1}, {tfKeyword, u"Select", 8, 1, 8}}},
      {"MySQL",
       my,
       u"@x := 1",
       {{tfWord, u"@x", 1, 1, 1},
        {tfWord, u":", 4, 1, 4},
        {tfSymbol, u"=", 5, 1, 5},
        {tfIdentifier, u"1", 7, 1, 7}}},
      {"MySQL", my, u"  \ta", {{tfIdentifier, u"a", 4, 1, 4}}},
      // Line breaks: LF, CR LF and a lone CR each start a new line.
      {"MySQL", my, u"a\nb", {{tfIdentifier, u"a", 1, 1, 1}, {tfIdentifier, u"b", 3, 2, 1}}},
      {"MySQL", my, u"a\r\nb", {{tfIdentifier, u"a", 1, 1, 1}, {tfIdentifier, u"b", 4, 2, 1}}},
      {"MySQL", my, u"a\rb", {{tfIdentifier, u"a", 1, 1, 1}, {tfIdentifier, u"b", 3, 2, 1}}},
      {"MySQL", my, u"a\r\n\n\r b", {{tfIdentifier, u"a", 1, 1, 1}, {tfIdentifier, u"b", 7, 4, 2}}},
      {"MySQL", my, u"'x\ny' z", {{kQStr, u"'x\ny'", 1, 1, 1}, {tfIdentifier, u"z", 7, 2, 4}}},
      // A line comment includes its line break, whichever it is.
      {"MySQL", my, u"-- c\nx", {{tfComment, u"-- c\n", 1, 1, 1}, {tfIdentifier, u"x", 6, 2, 1}}},
      {"MySQL", my, u"# c\r\nx", {{tfComment, u"# c\r\n", 1, 1, 1}, {tfIdentifier, u"x", 6, 2, 1}}},
      {"MySQL", my, u"#c\rx", {{tfComment, u"#c\r", 1, 1, 1}, {tfIdentifier, u"x", 4, 2, 1}}},
      {"PostgreSQL", pg, u"#c", {{tfSymbol, u"#", 1, 1, 1}, {tfIdentifier, u"c", 2, 1, 2}}},
      // Unterminated quotes and comments run to the end.
      {"MySQL", my, u"'abc", {{kQStr, u"'abc", 1, 1, 1}}},
      {"MySQL", my, u"/* abc", {{tfComment, u"/* abc", 1, 1, 1}}},
      {"MySQL", my, u"`a``b`", {{kQId, u"`a``b`", 1, 1, 1}}},
      {"PostgreSQL", pg, u"\"x\"", {{tfQuoted | tfIdentifier | tfString, u"\"x\"", 1, 1, 1}}},
      {"PostgreSQL", pg, u"'it\\'s'", {{kQStr, u"'it\\'s'", 1, 1, 1}}},
      {"PostgreSQL",
       pg,
       u"a||/b",
       {{tfIdentifier, u"a", 1, 1, 1},
        {tfSymbol, u"||", 2, 1, 2},
        {tfSymbol, u"/", 4, 1, 4},
        {tfIdentifier, u"b", 5, 1, 5}}},
      {"PostgreSQL",
       pg,
       u"a<->b",
       {{tfIdentifier, u"a", 1, 1, 1}, {tfSymbol, u"<->", 2, 1, 2}, {tfIdentifier, u"b", 5, 1, 5}}},
      // Outside MySQL a quote inside a word does not end it.
      {"PostgreSQL", pg, u"x'0A'", {{tfWord, u"x'0A'", 1, 1, 1}}},
      {"MS SQL",
       ms,
       u"[a [b] c] x",
       {{kQId, u"[a [b] c]", 1, 1, 1}, {tfIdentifier, u"x", 11, 1, 11}}},
      {"MS SQL", ms, u"\"x\"", {{kQStr, u"\"x\"", 1, 1, 1}}},
      {"MS SQL", ms, u"N'['x", {{kQStr, u"N'['", 1, 1, 1}, {tfIdentifier, u"x", 5, 1, 5}}},
      {"InterBase",
       ib,
       u"a!=b",
       {{tfIdentifier, u"a", 1, 1, 1}, {tfSymbol, u"!=", 2, 1, 2}, {tfIdentifier, u"b", 4, 1, 4}}},
      {"InterBase",
       ib,
       u"a||b",
       {{tfIdentifier, u"a", 1, 1, 1},
        {tfSymbol, u"|", 2, 1, 2},
        {tfSymbol, u"|", 3, 1, 3},
        {tfIdentifier, u"b", 4, 1, 4}}},
      // An operator outside the symbol set starts a token but does not end a word.
      {"Oracle",
       ora,
       u"a~b ~b",
       {{tfWord, u"a~b", 1, 1, 1}, {tfSymbol, u"~", 5, 1, 5}, {tfIdentifier, u"b", 6, 1, 6}}},
      {"Oracle",
       ora,
       u"a$b",
       {{tfIdentifier, u"a", 1, 1, 1}, {tfSymbol, u"$", 2, 1, 2}, {tfIdentifier, u"b", 3, 1, 3}}},
      {"Oracle", ora, u"\"A\"", {{kQId, u"\"A\"", 1, 1, 1}}},
      {"Oracle Ex", ora_ex, u"a$b#c", {{tfIdentifier, u"a$b#c", 1, 1, 1}}},
      {"PostgreSQL Ex", pg_ex, u"a$b", {{tfWord, u"a$b", 1, 1, 1}}},
      {"MySQL Ex",
       my_ex,
       u"a$b",
       {{tfIdentifier, u"a", 1, 1, 1}, {tfSymbol, u"$", 2, 1, 2}, {tfIdentifier, u"b", 3, 1, 3}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.dialect) + ": " + TokenizerUtf8(c.input));
    auto tokenizer = c.make();
    const std::vector<TToken> tokens = AllTokens(*tokenizer, c.input);
    // The extra one is the end token. This must be an ASSERT, because the loop below indexes
    // tokens by the expected count; it leaves the whole test, so the cases after a mismatch do not
    // run.
    ASSERT_EQ(tokens.size(), c.tokens.size() + 1);
    for (size_t i = 0; i < c.tokens.size(); ++i) {
      SCOPED_TRACE("token " + std::to_string(i));
      EXPECT_EQ(tokens[i].Flags, c.tokens[i].flags);
      EXPECT_EQ(TokenizerUtf8(tokens[i].Text), TokenizerUtf8(c.tokens[i].text));
      EXPECT_EQ(tokens[i].Position, c.tokens[i].position);
      EXPECT_EQ(tokens[i].Line, c.tokens[i].line);
      EXPECT_EQ(tokens[i].Column, c.tokens[i].column);
    }
    // Masked, unlike the checks above: the end token may carry other flags too.
    EXPECT_EQ(tokens.back().Flags & tfEnd, tfEnd);
    EXPECT_TRUE(tokens.back().Text.empty());
  }
}

TEST(SqlTokenizerTest, MySqlStringLiteralsEndWhereTheServerEndsThem) {
  // Covers doubled quotes, backslash escapes and both together. In the last literal the two
  // backslashes make one escaped backslash, so the quote after them is not escaped; it pairs with
  // the next quote, and only the final one closes the string.
  const std::vector<std::u16string> literals = {u"'a'",   u"'it''s'",    u"'it\\'s'", u"'a\\\\'",
                                                u"\"x\"", u"\"a\\\"b\"", u"'\\\\'''"};
  for (const auto& literal : literals) {
    SCOPED_TRACE(TokenizerUtf8(literal));
    TMySQLTokenizer tokenizer;
    const std::vector<TToken> tokens = AllTokens(tokenizer, literal + u", 1");
    // Literal, comma, 1 and the end token. A literal closed too early or too late would change the
    // count or the first token's text.
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].Flags, kQStr);
    EXPECT_EQ(TokenizerUtf8(tokens[0].Text), TokenizerUtf8(literal));
    EXPECT_EQ(tokens[1].Flags, tfSymbol);
    EXPECT_EQ(TokenizerUtf8(tokens[1].Text), ",");
    EXPECT_EQ(tokens[2].Flags, tfIdentifier);
    EXPECT_EQ(TokenizerUtf8(tokens[2].Text), "1");
    // The comma follows the literal directly, then a blank, then the 1. For 'a', three characters
    // long, that is 4, 5 and 6.
    EXPECT_EQ(tokens[2].Position, static_cast<int>(literal.size()) + 3);
  }
  // A backslash does not escape in a backquoted identifier.
  TMySQLTokenizer tokenizer;
  const std::vector<TToken> tokens = AllTokens(tokenizer, u"`a\\` x");
  // If the backslash did escape, the second backquote would not close the name, the token would
  // run to the end of the text and only two entries would come back.
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(TokenizerUtf8(tokens[0].Text), "`a\\`");
}

TEST(SqlTokenizerTest, SkipCommentsAndAbortAtEnd) {
  // The first argument skips comments, the second makes reading past the last token raise EAbort.
  TMySQLTokenizer tokenizer(true, true);
  EXPECT_EQ(tokenizer.GetDialect(), 1);
  tokenizer.SetText(u"/* x */ a -- y\n b # z");
  EXPECT_EQ(TokenizerUtf8(tokenizer.Token().Text), "a");
  EXPECT_EQ(TokenizerUtf8(tokenizer.NextToken().Text), "b");
  // Only a comment is left after b. It is skipped, so this call reaches the end and raises.
  EXPECT_THROW(tokenizer.NextToken(), EAbort);

  TMySQLTokenizer keeping(false, false);
  keeping.SetText(u"/* x */ a");
  EXPECT_EQ(keeping.Token().Flags, tfComment);
  EXPECT_EQ(TokenizerUtf8(keeping.NextToken().Text), "a");
  EXPECT_TRUE(keeping.NextToken().Flags & tfEnd);
  EXPECT_TRUE(keeping.TokenIsError());
  // Without the abort option the end is a resting place: further calls keep giving the end token.
  EXPECT_TRUE(keeping.NextToken().Flags & tfEnd);
}

TEST(SqlTokenizerTest, PeekAndBookmarkLeaveTheReadingPlace) {
  TMySQLTokenizer tokenizer;
  tokenizer.SetText(u"a\nb c d");
  EXPECT_EQ(TokenizerUtf8(tokenizer.Token().Text), "a");
  TToken& peeked = tokenizer.PeekToken();
  EXPECT_EQ(TokenizerUtf8(peeked.Text), "b");
  EXPECT_EQ(peeked.Line, 2);
  EXPECT_EQ(TokenizerUtf8(tokenizer.Token().Text), "a");
  // The peek consumed nothing, so b comes again as the next token.
  EXPECT_EQ(TokenizerUtf8(tokenizer.NextToken().Text), "b");
  EXPECT_EQ(tokenizer.Token().Line, 2);
  EXPECT_EQ(tokenizer.Token().Column, 1);

  tokenizer.NextToken();  // c
  tokenizer.SetBookmark();
  EXPECT_EQ(TokenizerUtf8(tokenizer.NextToken().Text), "d");
  EXPECT_TRUE(tokenizer.NextToken().Flags & tfEnd);
  // Returns from the end of the text to c with its blanks, position, line and column restored, and
  // reading goes on from there with d.
  tokenizer.GotoBookmark();
  EXPECT_EQ(TokenizerUtf8(tokenizer.Token().Text), "c");
  EXPECT_EQ(TokenizerUtf8(tokenizer.Token().Blanks), " ");
  EXPECT_EQ(tokenizer.Token().Position, 5);
  EXPECT_EQ(tokenizer.Token().Line, 2);
  EXPECT_EQ(tokenizer.Token().Column, 3);
  EXPECT_EQ(TokenizerUtf8(tokenizer.NextToken().Text), "d");

  // Peeking at the end with AbortAtEnd set gives the end token without raising.
  TMySQLTokenizer aborting(false, true);
  aborting.SetText(u"a");
  EXPECT_TRUE(aborting.PeekToken().Flags & tfEnd);
  EXPECT_EQ(TokenizerUtf8(aborting.Token().Text), "a");
}

TEST(SqlTokenizerTest, TextWithoutReadingAndReplacedText) {
  TMySQLTokenizer tokenizer;
  tokenizer.SetTextNoRead(u"a b");
  // Nothing has been read yet; 0 lies before the first real position, and the first NextToken
  // gives the first token.
  EXPECT_EQ(tokenizer.Token().Position, 0);
  EXPECT_EQ(TokenizerUtf8(tokenizer.NextToken().Text), "a");
  // The text changes but the reading place stays. Only a, one character, had been read, so reading
  // resumes after the x and finds y at position 3.
  tokenizer.ReplaceText(u"x y z");
  EXPECT_EQ(TokenizerUtf8(tokenizer.NextToken().Text), "y");
  EXPECT_EQ(tokenizer.Token().Position, 3);
}

TEST(SqlTokenizerTest, KeywordsAndIdentifiers) {
  TTokenizer plain;
  EXPECT_EQ(plain.GetDialect(), 0);
  EXPECT_FALSE(plain.IsIdentifier(u""));
  EXPECT_TRUE(plain.IsIdentifier(u"a_1"));
  EXPECT_FALSE(plain.IsIdentifier(u"a$"));
  // The list is neither sorted nor in one case; the lookups below must find the words regardless
  // of both.
  plain.AddKeywords(u"zeta,Alpha,beta");
  EXPECT_TRUE(plain.IsKeyword(u"ALPHA"));
  EXPECT_TRUE(plain.IsKeyword(u"Zeta"));
  EXPECT_FALSE(plain.IsKeyword(u"gamma"));
  // A second call replaces the list rather than extending it: alpha is gone afterwards.
  plain.AddKeywords(u"gamma");
  EXPECT_FALSE(plain.IsKeyword(u"alpha"));
  EXPECT_TRUE(plain.IsKeyword(u"GAMMA"));

  TMySQLTokenizer my;
  // Pins the size of the MySQL list, so adding or removing a keyword means changing this number
  // too.
  EXPECT_EQ(my.Keywords().size(), 451u);
  for (const char16_t* word : {u"varbinary", u"ACTION", u"zerofill", u"Binary", u"x509"}) {
    EXPECT_TRUE(my.IsKeyword(word)) << TokenizerUtf8(word);
  }
  // The first case of the dialect table relies on this: its table name t is expected as a plain
  // identifier.
  EXPECT_FALSE(my.IsKeyword(u"t"));
  EXPECT_TRUE(TOraTokenizer().IsIdentifier(u"a$b#"));
  EXPECT_TRUE(TOraTokenizerEx().IsIdentifier(u"a$"));
  // Matches the dialect table, where PostgreSQL Ex reads "a$b" as one token but flags it tfWord,
  // not tfIdentifier.
  EXPECT_FALSE(TPgSQLTokenizerEx().IsIdentifier(u"a$"));
  EXPECT_EQ(TPgSQLTokenizer().GetDialect(), 2);
  EXPECT_EQ(TMSSQLTokenizer().GetDialect(), 3);
  EXPECT_EQ(TIBTokenizerEx().GetDialect(), 4);
  EXPECT_EQ(TOraTokenizer().GetDialect(), 6);
}

// Any text tokenizes to the end: blanks and texts of the tokens give back the input, and each
// token's position follows from what came before it.
TEST(SqlTokenizerTest, RandomTextAlwaysTokenizesBackToItself) {
  const std::vector<TTokenizerMaker> makers = {
      MakeTokenizer<TMySQLTokenizer>(),   MakeTokenizer<TPgSQLTokenizer>(),
      MakeTokenizer<TMSSQLTokenizer>(),   MakeTokenizer<TIBTokenizer>(),
      MakeTokenizer<TOraTokenizer>(),     MakeTokenizer<TMySQLTokenizerEx>(),
      MakeTokenizer<TPgSQLTokenizerEx>(), MakeTokenizer<TMSSQLTokenizerEx>(),
      MakeTokenizer<TIBTokenizerEx>(),    MakeTokenizer<TOraTokenizerEx>()};
  // Mostly characters that open, close or escape something, or break lines, so that short texts
  // often hit unfinished quotes, comments and operators.
  const std::u16string pool = u"'\"`[]\\/*-#\r\n \t<>=!|&@?^~$.,;()aZ_09\u00e9\u4e2d";
  // The fixed seed yields the same texts on every run, so the round number in the trace is enough
  // to repeat a failure.
  std::mt19937 random(20261215);
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 39, so empty text is covered as well.
    std::u16string text(random() % 40, u' ');
    for (char16_t& c : text) {
      // About one unit in four is any 16-bit value, including NUL and unpaired surrogates; the
      // others come from the pool.
      c = random() % 4 == 0 ? static_cast<char16_t>(random() % 0x10000)
                            : pool[random() % pool.size()];
    }
    // Takes the ten makers in turn, 300 rounds each.
    auto tokenizer = makers[static_cast<size_t>(round) % makers.size()]();
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<TToken> tokens = AllTokens(*tokenizer, text);
    std::u16string joined;
    for (const TToken& token : tokens) {
      joined += token.Blanks;
      // At this point joined holds everything before the token, its own blanks included. For b in
      // "a b" that is two characters, hence position 3. The end token is checked the same way.
      ASSERT_EQ(token.Position, static_cast<int>(joined.size()) + 1);
      joined += token.Text;
    }
    // Blanks after the last real token are held by the end token, so the texts match only because
    // AllTokens returns that token too.
    ASSERT_EQ(joined, text);
  }
}

}  // namespace
}  // namespace dv
