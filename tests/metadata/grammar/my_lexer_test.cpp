// The MySQL lexer: tokens by sql_mode, number sizes, literals, version comments, introducers
// and random input.
#include "metadata/grammar/my_lexer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace dv {
namespace {

// Looks the code up by name, so the tables below need no token numbers. An unknown name marks the
// test as failed but doesn't stop it: the caller gets 0 unless the lookup wrote something else.
int Kw(const char* name) {
  int code = 0;
  EXPECT_TRUE(MyFindKeyword(name, code)) << name;
  return code;
}

// Function names have a lookup of their own, because the lexer gives them their code only in a
// call: "count(*)" starts with Fn("COUNT"), while a bare "count" is myIdent.
int Fn(const char* name) {
  int code = 0;
  EXPECT_TRUE(MyFindFunction(name, code)) << name;
  return code;
}

// One expected or actual token. The value is what TokenValue() returns, so a string literal is
// held without its quotes and with its escapes resolved.
struct TTok {
  int code;
  std::string value;
  bool operator==(const TTok& o) const { return code == o.code && value == o.value; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of TTok;
// without it a failed comparison would print raw bytes.
void PrintTo(const TTok& t, std::ostream* os) {
  *os << "{" << t.code << ", \"" << t.value << "\"}";
}

// Runs a fresh lexer over the text and collects the tokens before the end of input. Error tokens
// are collected like the others and don't stop the run. A null sqlMode leaves the lexer in its
// default mode.
std::vector<TTok> Lex(const std::string& text, const char* sqlMode, uint32_t serverVersion = 0) {
  TMyLexer lexer;
  if (sqlMode != nullptr) lexer.SetSqlMode(sqlMode);
  lexer.ServerVersion = serverVersion;
  lexer.SetText(text);
  std::vector<TTok> tokens;
  // The cap keeps a lexer that fails to advance from hanging the test. A text of more than 1000
  // tokens would be cut here without notice.
  for (int i = 0; i < 1000; ++i) {
    const int code = lexer.NextToken();
    if (code == myEndOfInput) break;
    tokens.push_back({code, lexer.TokenValue()});
  }
  return tokens;
}

constexpr const char* kAnsi = nullptr;  // the lexer's default: ANSI
constexpr const char* kNone = "";

// Many cases show that a token depends on its surroundings: "select" after a dot is a plain name,
// a name after a single @ is myHostName, yet "session" after @@ is still a keyword, and "_utf8" is
// an introducer while "_foo" is an identifier.
TEST(MyLexerTest, EdgeCases) {
  struct Case {
    const char* text;
    const char* mode;
    // For an error token the value is the raw text consumed so far, opening quote included: the
    // unclosed 'abc gives "'abc".
    std::vector<TTok> tokens;
  };
  const int select = Kw("SELECT");
  // Integers are classed by value, not by digit count: 2147483647 is myNumber even with leading
  // zeros, one more is myLongNumber, 9223372036854775808 is myUnsignedLongNumber, and
  // 18446744073709551616, which no longer fits 64 bits, is myDecimal. A malformed literal ends
  // where it goes wrong and lexing resumes there: x'ABC' has an odd number of digits, so the error
  // stops before the closing quote, and that quote then opens a string that never ends, a second
  // error.
  const std::vector<Case> cases = {
      {"SELECT 1 -- x", kAnsi, {{select, "SELECT"}, {myNumber, "1"}}},
      {"SELECT 1 --x",
       kAnsi,
       {{select, "SELECT"}, {myNumber, "1"}, {'-', "-"}, {'-', "-"}, {myIdent, "x"}}},
      {"SELECT 1 --", kAnsi, {{select, "SELECT"}, {myNumber, "1"}}},
      {"1 # c\n2", kAnsi, {{myNumber, "1"}, {myNumber, "2"}}},
      {"2147483647", kAnsi, {{myNumber, "2147483647"}}},
      {"2147483648", kAnsi, {{myLongNumber, "2147483648"}}},
      {"0002147483647", kAnsi, {{myNumber, "0002147483647"}}},
      {"9223372036854775807", kAnsi, {{myLongNumber, "9223372036854775807"}}},
      {"9223372036854775808", kAnsi, {{myUnsignedLongNumber, "9223372036854775808"}}},
      {"18446744073709551615", kAnsi, {{myUnsignedLongNumber, "18446744073709551615"}}},
      {"18446744073709551616", kAnsi, {{myDecimal, "18446744073709551616"}}},
      {"0x1F", kAnsi, {{myHexNumber, "0x1F"}}},
      {"0x1G", kAnsi, {{myIdent, "0x1G"}}},
      {"0b0101", kAnsi, {{myBinNumber, "0b0101"}}},
      {"0b012", kAnsi, {{myIdent, "0b012"}}},
      {"1e5", kAnsi, {{myFloat, "1e5"}}},
      {"1e-5", kAnsi, {{myFloat, "1e-5"}}},
      {"1.5", kAnsi, {{myDecimal, "1.5"}}},
      {"1..10", kAnsi, {{myNumber, "1"}, {myDotDot, ".."}, {myNumber, "10"}}},
      {"a .. b", kAnsi, {{myIdent, "a"}, {myDotDot, ".."}, {myIdent, "b"}}},
      {"1.5e+3", kAnsi, {{myFloat, "1.5e+3"}}},
      {".5", kAnsi, {{myDecimal, ".5"}}},
      {"1.5e", kAnsi, {{myError, "1.5e"}}},
      {"1abc", kAnsi, {{myIdent, "1abc"}}},
      {"x'AB'", kAnsi, {{myHexNumber, "x'AB'"}}},
      {"X'ab01'", kAnsi, {{myHexNumber, "X'ab01'"}}},
      {"x'ABC'", kAnsi, {{myError, "x'ABC"}, {myError, "'"}}},
      {"x'AB", kAnsi, {{myError, "x'AB"}}},
      {"b'0101'", kAnsi, {{myBinNumber, "b'0101'"}}},
      {"B'012'", kAnsi, {{myError, "B'01"}, {myNumber, "2"}, {myError, "'"}}},
      {"N'abc'", kAnsi, {{myNationalString, "abc"}}},
      {"n'ab", kAnsi, {{myError, "n'ab"}}},
      {"xyz bcd nnn", kAnsi, {{myIdent, "xyz"}, {myIdent, "bcd"}, {myIdent, "nnn"}}},
      {"'it''s'", kAnsi, {{myTextString, "it's"}}},
      {"'a\\'b\\n'", kNone, {{myTextString, "a'b\n"}}},
      {"'a\\'c'", "NO_BACKSLASH_ESCAPES", {{myTextString, "a\\"}, {myIdent, "c"}, {myError, "'"}}},
      {"'a\\'b'", "NO_BACKSLASH_ESCAPES", {{myTextString, "a\\"}, {myError, "b'"}}},
      {"'abc", kAnsi, {{myError, "'abc"}}},
      {"'\\0\\Z\\%\\_\\q'", kAnsi, {{myTextString, std::string("\0\x1A\\%\\_q", 7)}}},
      {"'abc\\", kNone, {{myError, "'abc\\"}}},
      {"`a``b`", kAnsi, {{myIdentQuoted, "a`b"}}},
      {"`select`", kAnsi, {{myIdentQuoted, "select"}}},
      {"`abc", kAnsi, {{myError, "`abc"}}},
      {"\"a\"\"b\"", kAnsi, {{myIdentQuoted, "a\"b"}}},
      {"\"a\"\"b\"", kNone, {{myTextString, "a\"b"}}},
      {"db.select", kAnsi, {{myIdent, "db"}, {'.', "."}, {myIdent, "select"}}},
      {"a.b.c", kAnsi, {{myIdent, "a"}, {'.', "."}, {myIdent, "b"}, {'.', "."}, {myIdent, "c"}}},
      {"t.*", kAnsi, {{myIdent, "t"}, {'.', "."}, {'*', "*"}}},
      {"caf\xC3\xA9", kAnsi, {{myIdentQuoted, "caf\xC3\xA9"}}},
      {"a<=>b", kAnsi, {{myIdent, "a"}, {myNullSafeEqual, "<=>"}, {myIdent, "b"}}},
      {"a<>b!=c",
       kAnsi,
       {{myIdent, "a"}, {myNotEqual, "<>"}, {myIdent, "b"}, {myNotEqual, "!="}, {myIdent, "c"}}},
      {"a<<b>>c",
       kAnsi,
       {{myIdent, "a"}, {myShiftLeft, "<<"}, {myIdent, "b"}, {myShiftRight, ">>"}, {myIdent, "c"}}},
      {"a>=b<=c",
       kAnsi,
       {{myIdent, "a"},
        {myGreaterEqual, ">="},
        {myIdent, "b"},
        {myLessEqual, "<="},
        {myIdent, "c"}}},
      {"a=b<c>d",
       kAnsi,
       {{myIdent, "a"},
        {myEqual, "="},
        {myIdent, "b"},
        {myLess, "<"},
        {myIdent, "c"},
        {myGreater, ">"},
        {myIdent, "d"}}},
      {"a=!b", kAnsi, {{myIdent, "a"}, {myEqual, "="}, {'!', "!"}, {myIdent, "b"}}},
      {"a&&b&c",
       kAnsi,
       {{myIdent, "a"}, {myAndAnd, "&&"}, {myIdent, "b"}, {'&', "&"}, {myIdent, "c"}}},
      {"@a:=1", kAnsi, {{'@', "@"}, {myHostName, "a"}, {mySetVar, ":="}, {myNumber, "1"}}},
      {"'u'@'h.x'", kAnsi, {{myTextString, "u"}, {'@', "@"}, {myTextString, "h.x"}}},
      {"u@h.x.y", kAnsi, {{myIdent, "u"}, {'@', "@"}, {myHostName, "h.x.y"}}},
      {"@@session.sql_mode",
       kAnsi,
       {{'@', "@"}, {'@', "@"}, {Kw("SESSION"), "session"}, {'.', "."}, {myIdent, "sql_mode"}}},
      {"\\N", kAnsi, {{myNullBackslashN, "\\N"}}},
      {"a/*c*/b", kAnsi, {{myIdent, "a"}, {myIdent, "b"}}},
      {"a/*c", kAnsi, {{myIdent, "a"}}},
      {"a;b", kAnsi, {{myIdent, "a"}, {';', ";"}, {myIdent, "b"}}},
      {"count(*)", kAnsi, {{Fn("COUNT"), "count"}, {'(', "("}, {'*', "*"}, {')', ")"}}},
      {"count", kAnsi, {{myIdent, "count"}}},
      {"_utf8'x'", kAnsi, {{myUnderscoreCharset, "utf8"}, {myTextString, "x"}}},
      {"_utf8mb4'x'", kAnsi, {{myUnderscoreCharset, "utf8mb4"}, {myTextString, "x"}}},
      {"_LATIN1 x'41'", kAnsi, {{myUnderscoreCharset, "LATIN1"}, {myHexNumber, "x'41'"}}},
      {"_binary b'1'", kAnsi, {{myUnderscoreCharset, "binary"}, {myBinNumber, "b'1'"}}},
      {"_foo'x'", kAnsi, {{myIdent, "_foo"}, {myTextString, "x"}}},
      {"_ 'x'", kAnsi, {{myIdent, "_"}, {myTextString, "x"}}},
  };
  for (const Case& c : cases) {
    // The null mode needs its own label, since a null pointer can't be appended to a std::string.
    SCOPED_TRACE(std::string(c.text) + " / " + (c.mode == nullptr ? "ANSI" : c.mode));
    EXPECT_EQ(Lex(c.text, c.mode), c.tokens);
  }
  // A NUL inside the text is an error token, not the end.
  const std::vector<TTok> nul = Lex(std::string("a\0b", 3), kAnsi);
  // Fatal on a mismatch, because the next line indexes the second token. The explicit length of 3
  // above keeps the NUL and the "b" in the text.
  ASSERT_EQ(nul.size(), 3u);
  EXPECT_EQ(nul[1].code, myError);
}

// Each text is lexed twice with nothing but the mode changed, so a difference in the codes comes
// from the mode alone.
TEST(MyLexerTest, SqlModesSideBySide) {
  struct Case {
    const char* text;
    std::vector<int> off;  // codes with sql_mode empty
    const char* mode;
    std::vector<int> on;  // codes with the mode set
  };
  const int notKw = myNot;
  // With backslash escapes 'a\'c' is one string. Without them the string ends at the second quote,
  // "c" is a name and the last quote opens an unclosed string, hence three codes. The last case
  // shows that a mode list may have blanks around its names, lower case and unknown names.
  const std::vector<Case> cases = {
      {"\"x\"", {myTextString}, "ANSI_QUOTES", {myIdentQuoted}},
      {"a||b", {myIdent, myOrOr, myIdent}, "PIPES_AS_CONCAT", {myIdent, myConcat, myIdent}},
      {"NOT a", {notKw, myIdent}, "HIGH_NOT_PRECEDENCE", {myNot2, myIdent}},
      {"count (a)", {myIdent, '(', myIdent, ')'}, "IGNORE_SPACE", {Fn("COUNT"), '(', myIdent, ')'}},
      {"'a\\'c'", {myTextString}, "NO_BACKSLASH_ESCAPES", {myTextString, myIdent, myError}},
      {"a||b", {myIdent, myOrOr, myIdent}, "ANSI", {myIdent, myConcat, myIdent}},
      {"NOT a", {notKw, myIdent}, "MYSQL40", {myNot2, myIdent}},
      {"\"x\"", {myTextString}, "real_as_float, ansi_quotes ,bogus", {myIdentQuoted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.mode);
    std::vector<int> off, on;
    for (const TTok& t : Lex(c.text, kNone)) off.push_back(t.code);
    for (const TTok& t : Lex(c.text, c.mode)) on.push_back(t.code);
    EXPECT_EQ(off, c.off);
    EXPECT_EQ(on, c.on);
  }
  TMyLexer lexer;
  EXPECT_EQ(lexer.SqlMode(), 0x4002Fu);  // ANSI by default
  // The argument is a bit number, not a mask: 0x4002F has bits 0 to 3, 5 and 18 set, so 2 is on
  // and 4 is off. A number past the highest bit, such as 40, must give false.
  EXPECT_TRUE(lexer.InSqlMode(2));
  EXPECT_FALSE(lexer.InSqlMode(4));
  EXPECT_FALSE(lexer.InSqlMode(40));
  lexer.SetSqlMode("TRADITIONAL");
  // Setting a mode replaces the earlier bits: had they been added to the default, the result would
  // be 0x1DE4002F.
  EXPECT_EQ(lexer.SqlMode(), 0x1DE00000u);
}

// The body of a version comment is lexed as ordinary text when ServerVersion is at least the
// number after the exclamation mark, and skipped otherwise: 40101 runs at 40101 but not at 40100.
// Without a number it is lexed even at version 0.
TEST(MyLexerTest, VersionCommentsByServerVersion) {
  struct Case {
    const char* text;
    uint32_t version;
    std::vector<std::string> values;
  };
  // The boundaries of the comment matter as much as the version: the number may touch the word
  // after it (50001CREATE), an inner comment doesn't close the outer one, an unclosed body runs to
  // the end of the text, and a closing mark with no version comment open is two operator tokens.
  const std::vector<Case> cases = {
      {"/*!40101 SET x=1 */", 0, {}},
      {"/*!40101 SET x=1 */", 50000, {"SET", "x", "=", "1"}},
      {"/*!40101 SET x=1 */", 40101, {"SET", "x", "=", "1"}},
      {"/*!40101 SET x=1 */", 40100, {}},
      {"/*! SET x */ y", 0, {"SET", "x", "y"}},
      {"/*!80023 INVISIBLE */ y", 80022, {"y"}},
      {"/*!80023 INVISIBLE */ y", 80023, {"INVISIBLE", "y"}},
      {"/*M!100500 a */ b", 100499, {"b"}},
      {"/*M!100500 a */ b", 100500, {"a", "b"}},
      {"/*!50001CREATE*/", 50001, {"CREATE"}},
      {"/*!50001 a /* inner */ b */ c", 50001, {"a", "b", "c"}},
      {"/*!50001 a", 50001, {"a"}},
      {"/*!50001 a", 50000, {}},
      {"a */ b", 50001, {"a", "*", "/", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @ " + std::to_string(c.version));
    std::vector<std::string> values;
    for (const TTok& t : Lex(c.text, kAnsi, c.version)) values.push_back(t.value);
    EXPECT_EQ(values, c.values);
  }
}

TEST(MyLexerTest, CharsetIntroducers) {
  for (const char* name : {"utf8", "utf8mb3", "utf8mb4", "latin1", "binary", "ucs2", "utf16",
                           "utf16le", "utf32", "cp932", "eucjpms", "gb18030", "armscii8"})
    EXPECT_TRUE(MyIsCharsetName(name)) << name;
  // Upper case is accepted too. The name is passed without the leading underscore an introducer
  // has in SQL.
  EXPECT_TRUE(MyIsCharsetName("UTF8MB4"));
  for (const char* name : {"", "foo", "utf9", "utf8mb", "latin"})
    EXPECT_FALSE(MyIsCharsetName(name)) << name;
}

TEST(MyLexerTest, PositionsBlanksAndStatementEnd) {
  TMyLexer lexer;
  lexer.SetSqlMode("");  // IGNORE_SPACE would take the blanks after a name
  // A run of blanks then comes back as a single token with the code of a space, whatever its
  // length.
  lexer.ReturnBlanks = true;
  lexer.SetText("a  b");
  EXPECT_EQ(lexer.NextToken(), myIdent);
  EXPECT_EQ(lexer.NextToken(), ' ');
  EXPECT_EQ(lexer.TokenClass(), mtcBlank);
  EXPECT_EQ(lexer.TokenText(), "  ");
  EXPECT_EQ(lexer.NextToken(), myIdent);
  // Positions count from one: "a" is at 1, the two blanks at 2 and 3, "b" at 4.
  EXPECT_EQ(lexer.TokenStart(), 4u);
  EXPECT_EQ(lexer.NextToken(), myEndOfInput);
  EXPECT_EQ(lexer.TokenClass(), mtcEnd);
  // myEndOfInput is reported once, and later calls give myEnd. A loop that waits for myEndOfInput
  // must therefore stop at the first one, or it never ends.
  EXPECT_EQ(lexer.NextToken(), myEnd);
  EXPECT_EQ(lexer.NextToken(), myEnd);

  TMyLexer stmt;
  // The semicolon now ends the input instead of being returned as a token.
  stmt.StopAtSemicolon = true;
  stmt.SetText("SELECT 1; SELECT 2");
  EXPECT_EQ(stmt.NextToken(), Kw("SELECT"));
  EXPECT_EQ(stmt.TokenClass(), mtcKeyword);
  EXPECT_EQ(stmt.NextToken(), myNumber);
  EXPECT_EQ(stmt.TokenClass(), mtcNumber);
  EXPECT_EQ(stmt.NextToken(), myEndOfInput);
  // Counted from one, the semicolon is at 9, so 10 is the position just after it, from which Reset
  // continues with the next statement of the same text.
  EXPECT_EQ(stmt.StatementEnd, 10u);
  stmt.Reset(stmt.StatementEnd);
  EXPECT_EQ(stmt.NextToken(), Kw("SELECT"));
  EXPECT_EQ(stmt.NextToken(), myNumber);
  EXPECT_EQ(stmt.TokenText(), "2");
}

// Random bytes and long texts end in the end-of-input token without a crash, and every call
// either advances or ends.
TEST(MyLexerTest, RandomInputNeverCrashes) {
  // The seed is fixed and the output of mt19937 is set by the standard, so a failing pass, named
  // by its i, can be repeated.
  std::mt19937 rng(20261215);
  // Mostly characters that open, close or continue longer tokens, so that random picks reach
  // comments, quotes and numbers far more often than random bytes do.
  const std::string alphabet = "'\"`\\/*!M#-;:@.<>=&|0123456789xXbBnNeE_ \t\n()abc\xC3\xA9\xFF";
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 0 to 63, so the empty text is covered too.
    std::string text(rng() % 64, '\0');
    for (char& c : text)
      c = (i % 2 == 0) ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
    TMyLexer lexer;
    lexer.SetSqlModeBits(rng());
    lexer.ServerVersion = rng() % 200000;
    // The divisors 2, 3 and 5 share no factor, so every 30 passes go through all combinations of
    // text kind, returned blanks and semicolon stop.
    lexer.ReturnBlanks = (i % 3) == 0;
    lexer.StopAtSemicolon = (i % 5) == 0;
    lexer.SetText(text);
    int calls = 0;
    while (lexer.NextToken() != myEndOfInput) {
      // Bounds the calls by the text length, so a lexer that stands still fails here instead of
      // looping forever. The added 3 leaves room when the text is empty.
      ASSERT_LT(++calls, 3 * static_cast<int>(text.size()) + 3) << i;
      // The result is dropped; the call makes the lexer decode the values of broken literals as
      // well.
      lexer.TokenValue();
    }
  }
  std::string big(1 << 20, '(');
  // The number of quotes is even: the first opens the string, the last closes it, and the 1048574
  // between them pair up as doubled quotes. An odd number would leave the string open.
  big += std::string(1 << 20, '\'');
  TMyLexer lexer;
  lexer.SetText(big);
  int calls = 0;
  while (lexer.NextToken() != myEndOfInput) ++calls;
  EXPECT_EQ(calls, (1 << 20) + 1);  // the quotes are one string of doubled quotes
}

}  // namespace
}  // namespace dv
