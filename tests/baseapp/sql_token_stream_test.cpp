// The formatter's token stream: kinds, section codes and joined texts per dialect, operators and
// literals kept whole, word-sequence patterns (also with an absent optional last word), line
// comments ended by any line break, and the end of the text always reached.
#include "baseapp/sql_token_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dv {
namespace {

using TMaker = std::function<std::unique_ptr<TSimpleSqlParser>()>;

// Returns a factory instead of a parser because googletest needs copyable parameters, and a
// std::unique_ptr can't be copied. Each case thus builds a fresh parser when it runs.
template <class T>
TMaker Make() {
  return [] { return std::make_unique<T>(); };
}

// One char per UTF-16 unit, with '?' for everything outside ASCII. It serves to give readable
// failure messages; the texts in this file are ASCII, so nothing is lost.
std::string StreamUtf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Every token before the end token.
std::vector<TBigToken> AllTokens(TSimpleSqlParser& parser, const std::u16string& text) {
  std::vector<TBigToken> tokens;
  parser.SetText(text);
  // SetText alone leaves no current token to look at; the first Next brings it into Token(), so it
  // has to come before the loop reads Kind.
  parser.Next();
  while (parser.Token().Kind != btEnd) {
    TBigToken token;
    // Taken before the Next below, which shifts the parser's previous, current and next tokens.
    token.Assign(parser.Token());
    tokens.push_back(token);
    parser.Next();
    // The loop leaves with 1001 tokens at most, so a parser that never delivers btEnd leads to a
    // failed size check instead of a test that runs until memory is gone.
    if (tokens.size() > 1000) break;  // a stream that never ends fails below
  }
  return tokens;
}

// A code that is left out is still checked: it demands scNone. LIMIT, OPTION, PLAN and MINUS are
// listed that way, as sections without a code of their own, while CONNECT BY and UNION ALL carry
// scOther.
struct TExpectedToken {
  std::uint8_t kind;
  std::u16string text;
  std::uint8_t code = scNone;
};

// The maker picks the dialect, so one table can hold cases for all of them. The end token is not
// listed, because AllTokens stops before it.
struct TStreamCase {
  const char* name;
  TMaker make;
  std::u16string text;
  std::vector<TExpectedToken> tokens;
};

// Keeps googletest from printing the raw bytes of the case; it is found through the namespace of
// TStreamCase.
void PrintTo(const TStreamCase& c, std::ostream* os) {
  *os << c.name;
}

// The suite needs no shared state, since each case makes its own parser from its parameter.
class SqlTokenStreamCases : public ::testing::TestWithParam<TStreamCase> {};

// Compares kind, text and section code of each token in order. The expected texts are those after
// joining, so they can differ from the source in white space but not in letter case.
TEST_P(SqlTokenStreamCases, ClassifiesTokens) {
  const TStreamCase& c = GetParam();
  std::unique_ptr<TSimpleSqlParser> parser = c.make();
  const std::vector<TBigToken> tokens = AllTokens(*parser, c.text);
  // ASSERT rather than EXPECT: the loop below indexes both vectors with the same i, and with fewer
  // expected tokens than read ones it would run past the end.
  ASSERT_EQ(tokens.size(), c.tokens.size()) << StreamUtf8(c.text);
  for (size_t i = 0; i < tokens.size(); ++i) {
    // Names the position and the text that was read, so a wrong kind, which prints as a bare
    // number, can be traced to its token.
    SCOPED_TRACE("token " + std::to_string(i) + " " + StreamUtf8(tokens[i].Text));
    EXPECT_EQ(tokens[i].Kind, c.tokens[i].kind);
    EXPECT_EQ(StreamUtf8(tokens[i].Text), StreamUtf8(c.tokens[i].text));
    EXPECT_EQ(tokens[i].SectionCode, c.tokens[i].code);
  }
}

// Words of one pattern are joined with a single blank whatever stood between them: "group
// siblings\r\nBY" becomes "group siblings BY". A line comment includes the break that ends it. A
// sign belongs to the number after an operator, a comma or an opening parenthesis, so "a - -1"
// ends in the token -1, while in "b-1" it follows an operand and stands alone. When a required
// word is missing, as in "ORDER x", the first word is returned as a plain btWord and reading goes
// on right behind it.
INSTANTIATE_TEST_SUITE_P(
    , SqlTokenStreamCases,
    ::testing::Values(
        TStreamCase{"GroupSiblingsByIsOneSectionToken",
                    Make<TSimpleMySQLParser>(),
                    u"group  siblings\r\nBY a",
                    {{btSection, u"group siblings BY", scGroup}, {btOther, u"a"}}},
        TStreamCase{"GroupByIsOneSectionToken",
                    Make<TSimpleMSSQLParser>(),
                    u"GROUP BY a",
                    {{btSection, u"GROUP BY", scGroup}, {btOther, u"a"}}},
        TStreamCase{"LeftOuterJoinIsOneJoinToken",
                    Make<TSimpleMySQLParser>(),
                    u"a LEFT  OUTER JOIN b",
                    {{btOther, u"a"}, {btJoin, u"LEFT OUTER JOIN"}, {btOther, u"b"}}},
        TStreamCase{"LowerCaseSelectIsTheSelectSection",
                    Make<TSimplePgSQlParser>(),
                    u"select 1",
                    {{btSection, u"select", scSelect}, {btOther, u"1"}}},
        TStreamCase{
            "CommentKinds",
            Make<TSimpleMySQLParser>(),
            u"-- a\r\n/* b */# c\n",
            {{btLineComment, u"-- a\r\n"}, {btComment, u"/* b */"}, {btLineComment, u"# c\n"}}},
        TStreamCase{
            "LineFeedEndsADashComment",
            Make<TSimpleMySQLParser>(),
            u"-- a\nSELECT 1",
            {{btLineComment, u"-- a\n"}, {btSection, u"SELECT", scSelect}, {btOther, u"1"}}},
        TStreamCase{"ThreePartDottedNameIsOneToken",
                    Make<TSimpleMySQLParser>(),
                    u"db.`t t`.c, t.*",
                    {{btOther, u"db.`t t`.c"}, {btComma, u","}, {btOther, u"t.*"}}},
        TStreamCase{"OperatorsStayWhole",
                    Make<TSimpleMySQLParser>(),
                    u"a<=>b @v:=1 j->'$.x' j->>'$.y' c := 2",
                    {{btOther, u"a"},
                     {btOther, u"<=>"},
                     {btOther, u"b"},
                     {btOther, u"@v:="},
                     {btOther, u"1"},
                     {btOther, u"j"},
                     {btOther, u"->"},
                     {btString, u"'$.x'"},
                     {btOther, u"j"},
                     {btOther, u"->>"},
                     {btString, u"'$.y'"},
                     {btOther, u"c"},
                     {btOther, u":="},
                     {btOther, u"2"}}},
        TStreamCase{"LiteralsStayWhole",
                    Make<TSimpleMySQLParser>(),
                    u"x'41' _utf8mb4'a' b'01' 1.5e-3 .5",
                    {{btOther, u"x'41'"},
                     {btOther, u"_utf8mb4'a'"},
                     {btOther, u"b'01'"},
                     {btOther, u"1.5e-3"},
                     {btOther, u".5"}}},
        TStreamCase{"SignsStayWithTheirNumbersAndBinaryMinusStaysApart",
                    Make<TSimpleMySQLParser>(),
                    u"a - -1, b-1, (-2.5e-3), @v:=-1, a<=>+1",
                    {{btOther, u"a"},
                     {btOther, u"-"},
                     {btOther, u"-1"},
                     {btComma, u","},
                     {btOther, u"b"},
                     {btOther, u"-"},
                     {btOther, u"1"},
                     {btComma, u","},
                     {btOpenParen, u"("},
                     {btOther, u"-2.5e-3"},
                     {btCloseParen, u")"},
                     {btComma, u","},
                     {btOther, u"@v:="},
                     {btOther, u"-1"},
                     {btComma, u","},
                     {btOther, u"a"},
                     {btOther, u"<=>"},
                     {btOther, u"+1"}}},
        TStreamCase{"PunctuationAndCase",
                    Make<TSimpleMySQLParser>(),
                    u"(CASE WHEN a THEN b END);",
                    {{btOpenParen, u"("},
                     {btCase, u"CASE"},
                     {btWhen, u"WHEN"},
                     {btOther, u"a"},
                     {btWord, u"THEN"},
                     {btOther, u"b"},
                     {btCaseEnd, u"END"},
                     {btCloseParen, u")"},
                     {btSemicolon, u";"}}},
        TStreamCase{"MySQLEndSequencesAndLimit",
                    Make<TSimpleMySQLParser>(),
                    u"END IF; END LOOP; LIMIT 1",
                    {{btEndIf, u"END IF"},
                     {btSemicolon, u";"},
                     {btEndLoop, u"END LOOP"},
                     {btSemicolon, u";"},
                     {btSection, u"LIMIT"},
                     {btOther, u"1"}}},
        TStreamCase{"MSSQLHasNoEndSequences",
                    Make<TSimpleMSSQLParser>(),
                    u"END IF OPTION",
                    {{btCaseEnd, u"END"}, {btWord, u"IF"}, {btSection, u"OPTION"}}},
        TStreamCase{"InterBasePlanAndInsertInto",
                    Make<TSimpleIBParser>(),
                    u"PLAN INSERT INTO",
                    {{btSection, u"PLAN"}, {btSection, u"INSERT INTO", scInsert}}},
        TStreamCase{"PostgreSQLSelectInto",
                    Make<TSimplePgSQlParser>(),
                    u"SELECT INTO x AND y",
                    {{btSection, u"SELECT INTO", scSelect},
                     {btOther, u"x"},
                     {btAndOr, u"AND"},
                     {btOther, u"y"}}},
        TStreamCase{"OracleJoinPatterns",
                    Make<TSimpleOraSQlParser>(),
                    u"NATURAL JOIN a NATURAL LEFT OUTER JOIN b CROSS JOIN c FULL JOIN d",
                    {{btJoin, u"NATURAL JOIN", scOther},
                     {btOther, u"a"},
                     {btJoin, u"NATURAL LEFT OUTER JOIN", scOther},
                     {btOther, u"b"},
                     {btJoin, u"CROSS JOIN", scOther},
                     {btOther, u"c"},
                     {btJoin, u"FULL JOIN", scOther},
                     {btOther, u"d"}}},
        TStreamCase{"OracleTrailingOptionalWordMayBeAbsent",
                    Make<TSimpleOraSQlParser>(),
                    u"CONNECT BY a CONNECT BY NOCYCLE b START WITH c MINUS",
                    {{btSection, u"CONNECT BY", scOther},
                     {btOther, u"a"},
                     {btSection, u"CONNECT BY NOCYCLE", scOther},
                     {btOther, u"b"},
                     {btSection, u"START WITH", scOther},
                     {btOther, u"c"},
                     {btSection, u"MINUS"}}},
        TStreamCase{"PatternFailsWhenARequiredWordIsMissing",
                    Make<TSimpleMySQLParser>(),
                    u"ORDER x UNION ALL",
                    {{btWord, u"ORDER"}, {btOther, u"x"}, {btSection, u"UNION ALL", scOther}}},
        TStreamCase{"UnterminatedStringRunsToTheEnd",
                    Make<TSimpleMySQLParser>(),
                    u"SELECT 'abc",
                    {{btSection, u"SELECT", scSelect}, {btString, u"'abc"}}}),
    [](const ::testing::TestParamInfo<TStreamCase>& info) { return info.param.name; });

// Covers what the table leaves out: the white space before a token, and its positions, lines and
// columns.
TEST(SqlTokenStream, LineBreakFlagAndPositions) {
  TSimpleMySQLParser parser;
  const std::vector<TBigToken> tokens = AllTokens(parser, u"SELECT a -- c\n b,\r\n  x.y");
  // The checks below use fixed indices up to 5, so the test must stop here if the count differs.
  ASSERT_EQ(tokens.size(), 6u);
  EXPECT_TRUE(tokens[0].LineBreak);  // the first token
  EXPECT_FALSE(tokens[1].LineBreak);
  EXPECT_FALSE(tokens[2].LineBreak);  // the comment on the line of a
  EXPECT_TRUE(tokens[3].LineBreak);   // after a line comment
  EXPECT_FALSE(tokens[4].LineBreak);
  EXPECT_TRUE(tokens[5].LineBreak);  // CR LF in its white space
  // Blanks holds the white space in front of the token, and FullText is that followed by Text.
  EXPECT_EQ(StreamUtf8(tokens[5].Blanks), "\r\n  ");
  EXPECT_EQ(StreamUtf8(tokens[5].FullText), "\r\n  x.y");
  // Positions count from 1 and don't include the blanks: 21 characters come before the x, so it is
  // at 22. The end is the position behind the last character, 22 + 3 = 25. Columns work the same
  // way within the line: two blanks put x.y at 3, ending at 6.
  EXPECT_EQ(tokens[5].StartPosition, 22);
  EXPECT_EQ(tokens[5].EndPosition, 25);
  EXPECT_EQ(tokens[5].StartLine, 3);
  EXPECT_EQ(tokens[5].StartColumn, 3);
  EXPECT_EQ(tokens[5].EndColumn, 6);
  EXPECT_EQ(tokens[2].EndLine, 2);
}

TEST(SqlTokenStream, PreviousCurrentAndNextShiftAndRestartReadsAgain) {
  TSimpleMySQLParser parser;
  parser.SetText(u"SELECT a FROM t");
  parser.Next();
  // Nothing precedes the first token, which the stream marks with btNotRead. The token after it
  // can already be looked at without moving on.
  EXPECT_EQ(parser.PrevToken().Kind, btNotRead);
  EXPECT_EQ(StreamUtf8(parser.Token().Text), "SELECT");
  EXPECT_EQ(StreamUtf8(parser.NextToken().Text), "a");
  parser.Next();
  parser.Next();
  EXPECT_EQ(StreamUtf8(parser.PrevToken().Text), "a");
  EXPECT_EQ(StreamUtf8(parser.Token().Text), "FROM");
  // Steps back by one token: the previous one becomes current again, and the one that was current
  // is read anew as the next.
  parser.RestartAtPrevious();
  EXPECT_EQ(StreamUtf8(parser.Token().Text), "a");
  EXPECT_EQ(StreamUtf8(parser.NextToken().Text), "FROM");
  // From a, three steps lead over FROM and t to the end token.
  parser.Next();
  parser.Next();
  parser.Next();
  EXPECT_EQ(parser.Token().Kind, btEnd);
  parser.Next();  // reading on at the end stays at the end
  EXPECT_EQ(parser.Token().Kind, btEnd);
}

// The texts break off inside a comment, a quote, a dotted name, a number or a word pattern. Both
// parsers are tried because their patterns differ: CONNECT BY, for one, is an Oracle section with
// an optional last word, which must not be waited for at the end of the text.
TEST(SqlTokenStream, EveryTextReachesItsEnd) {
  for (const std::u16string text : {u"", u"   ", u"/* open", u"-- last", u"'open", u"`open", u"a.",
                                    u"x'", u"1e-", u"GROUP", u"CONNECT BY", u"LEFT OUTER"}) {
    TSimpleOraSQlParser oracle;
    TSimpleMySQLParser mysql;
    // Each text is at most two words long, so fewer than 10 tokens is a generous limit, while a
    // parser that got stuck would return the 1001 at which AllTokens gives up.
    EXPECT_LT(AllTokens(oracle, text).size(), 10u) << StreamUtf8(text);
    EXPECT_LT(AllTokens(mysql, text).size(), 10u) << StreamUtf8(text);
  }
}

}  // namespace
}  // namespace dv
