// The SQL formatter: one table of layouts per dialect (sections, commas, joins, AND/OR layouts,
// sub-selects, CASE, comments, letter cases, flags, statements copied as written), operators,
// literals and quoted names kept as written, formatting twice giving what formatting once gave,
// and the editor's call on a selection.
#include "baseapp/sql_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace dv {
namespace {

// Maps one UTF-16 unit to one char, so the result is as long as the input in units. Anything from
// 128 up becomes '?', which makes two different non-ASCII characters compare equal; the texts in
// these tests are plain ASCII.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Widens byte by byte without decoding anything. That gives the right text for ASCII only, so a
// test text with an accented letter would need a u"" literal instead.
std::u16string Wide(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

// "\n" stands for the CR LF the formatter writes.
std::string Crlf(const std::string& s) {
  // A CR goes before each LF without looking at what precedes it, so a text that already holds
  // "\r\n" would come out with "\r\r\n". Expected texts therefore use bare "\n", or set
  // raw_expected.
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

using TOptionsChange = std::function<void(TSQLFormatOptions&)>;

// The members after expected have defaults, so a case that runs with the default options lists
// just its name, text and result. The name also becomes the googletest parameter name, so it must
// be unique within its table and consist of letters, digits and underscores.
struct TFormatCase {
  const char* name;
  std::string text;
  std::string expected;  // "\n" for CR LF
  // Null keeps the options the formatter was created with.
  TOptionsChange change = nullptr;
  // Needed where a result mixes both line breaks: in LineFeedEndsADashComment the comments keep
  // their own "\n" while the breaks put in by the formatter are "\r\n", and Crlf would turn both
  // into the same thing.
  bool raw_expected = false;  // expected holds its line breaks literally
};

// googletest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// TFormatCase. With it a failure shows the case name rather than a dump of the object's bytes.
void PrintTo(const TFormatCase& c, std::ostream* os) {
  *os << c.name;
}

// Each call creates a formatter of its own, so options changed for one case can't reach the next
// one, and the second pass of an idempotence check starts from the same state as the first.
std::string Format(TSQLFormatDialect dialect, const std::string& text,
                   const TOptionsChange& change = nullptr) {
  std::unique_ptr<TSQLFormat> format = CreateSQLFormat(dialect);
  // The options are set before the text is handed over and formatted. The test on change is
  // required, because calling an empty std::function throws std::bad_function_call.
  if (change) change(format->Options);
  format->SetText(Wide(text));
  return Utf8(format->FormatResult());
}

// Runs two checks per case: the layout itself, then stability. The second pass is fed the actual
// result rather than the expected one and uses the same option change, so the two failures can be
// told apart. Neither check stops the case, so both are reported.
void CheckCase(TSQLFormatDialect dialect, const TFormatCase& c) {
  const std::string expected = c.raw_expected ? c.expected : Crlf(c.expected);
  const std::string once = Format(dialect, c.text, c.change);
  EXPECT_EQ(once, expected);
  // Formatting the result again changes nothing.
  EXPECT_EQ(Format(dialect, once, c.change), once);
}

// --- MySQL ---

class MySQLFormatCases : public ::testing::TestWithParam<TFormatCase> {};
// Each dialect has a fixture class of its own, so each table is instantiated separately. The
// parameter carries texts and options but no dialect; the dialect is fixed here in the body.
TEST_P(MySQLFormatCases, Formats) {
  CheckCase(TSQLFormatDialect::MySQL, GetParam());
}
// The empty first argument leaves out the instantiation prefix. Indents in expected texts count
// from the column where the statement starts. After the copied GRANT, select stands behind 26
// characters and 2 blanks, so its list is indented 28 + 2 = 30. In SubSelectLaidOut the inner
// select follows the 8 characters "  b in (", which puts its from at 8 and its list at 10. In
// LongLinesWrapAtTheFirstTokensColumn the unbroken line would take 2 + 10 + 3 + 10 = 25 columns,
// more than the 20 allowed, so it breaks after the "=".
INSTANTIATE_TEST_SUITE_P(
    , MySQLFormatCases,
    ::testing::Values(
        TFormatCase{"OnlyCrLfGivesAnEmptyResult", "\r\n", ""},
        TFormatCase{"SectionsListsJoinsAndWhere",
                    "select a, b.c, count(*) from t1 left outer join t2 on t1.id=t2.id "
                    "inner join t3 using(id) where a=1 and b=2 group by a order by b desc;",
                    "select\n  a,\n  b.c,\n  count(*)\nfrom\n  t1\n  left outer join t2 on t1.id = "
                    "t2.id\n  inner join t3 using(id)\nwhere\n  a = 1 and\n  b = 2\ngroup by\n  "
                    "a\norder by\n  b desc;"},
        TFormatCase{"EngineScriptStatements",
                    "INSERT INTO `t` (`a`,`b`) VALUES (1,'x, y'),(2,NULL);\r\n"
                    "UPDATE `t` SET `b`='it''s' WHERE `a`=1;\r\nDELETE FROM `t` WHERE `a`=2;\r\n"
                    "COMMIT;\r\n",
                    "INSERT INTO\n  `t`(`a`, `b`)\nVALUES\n  (1, 'x, y'),\n  (2, NULL);\n"
                    "UPDATE\n  `t`\nSET\n  `b` = 'it''s'\nWHERE\n  `a` = 1;\n"
                    "DELETE\nFROM\n  `t`\nWHERE\n  `a` = 2;\nCOMMIT;\n"},
        TFormatCase{"CreateTableAndGrantAreCopiedAsWritten",
                    "CREATE TABLE t (a INT,   b INT) AS SELECT 1 a, 2 b;\r\n"
                    "GRANT SELECT ON db.* TO u;  select 1",
                    "CREATE TABLE t (a INT,   b INT) AS SELECT 1 a, 2 b;\n"
                    "GRANT SELECT ON db.* TO u;  select\n" +
                        std::string(30, ' ') + "1"},
        TFormatCase{"IdentifierCaseUpperRecasesAColumnName", "select col from t where x=1",
                    "select\n  COL\nfrom\n  T\nwhere\n  X = 1",
                    [](TSQLFormatOptions& o) { o.IdentifierCase = lcUpper; }},
        TFormatCase{"KeywordCaseLowerRecasesSelect", "SELECT a FROM t GROUP BY a",
                    "select\n  a\nfrom\n  t\ngroup by\n  a",
                    [](TSQLFormatOptions& o) { o.KeywordCase = lcLower; }},
        TFormatCase{"KeywordCaseFirstUpper", "select a from t order by a",
                    "Select\n  a\nFrom\n  t\nOrder by\n  a",
                    [](TSQLFormatOptions& o) { o.KeywordCase = lcFirstUpper; }},
        TFormatCase{"QuotedNamesStringsAndNumbersKeepTheirCase",
                    "select `MixedCase`, t.`Col`, X'4A', _UTF8MB4'Ab', 'Str', 0xAB, 1E5 from `T`",
                    "select\n  `MixedCase`,\n  t.`Col`,\n  x'4A',\n  _utf8mb4'Ab',\n  'Str',\n  "
                    "0xAB,\n  1E5\nfrom\n  `T`",
                    [](TSQLFormatOptions& o) { o.IdentifierCase = lcLower; }},
        TFormatCase{"OperatorsAndLiteralsAreNeverSplit",
                    "select a<=>b, @v:=1, @w := 2, j->'$.a', j->>'$.b', 1e-5, .5, x'41', "
                    "_utf8mb4'a', a - -1 from t",
                    "select\n  a <=> b,\n  @v:= 1,\n  @w := 2,\n  j -> '$.a',\n  j ->> '$.b',\n  "
                    "1e-5,\n  .5,\n  x'41',\n  _utf8mb4'a',\n  a - -1\nfrom\n  t"},
        TFormatCase{"FunctionCallsKeepTheirParenthesis",
                    "select concat(a,b), left(c,1), if(d,1,2) from t",
                    "select\n  concat(a, b),\n  left(c, 1),\n  if(d, 1, 2)\nfrom\n  t"},
        TFormatCase{"SectionLayoutClearAlignsAfterTheKeyword", "select a, b from t where x = 1",
                    "select a,\n       b\nfrom t\nwhere x = 1",
                    [](TSQLFormatOptions& o) { o.SectionLayout = 0; }},
        TFormatCase{"OneLineSectionKeepsItsList", "select a, b from t, u",
                    "select a, b\nfrom\n  t,\n  u",
                    [](TSQLFormatOptions& o) { o.SectionOneLine = sbSelect; }},
        TFormatCase{"AndOrEndsTheLine", "select a from t where x = 1 and y = 2 or z = 3",
                    "select\n  a\nfrom\n  t\nwhere\n  x = 1 and\n  y = 2 or\n  z = 3"},
        TFormatCase{"AndOrStartsTheLine", "select a from t where x = 1 and y = 2 or z = 3",
                    "select\n  a\nfrom\n  t\nwhere\n  x = 1\n  and y = 2\n  or z = 3",
                    [](TSQLFormatOptions& o) { o.AndOrLayout = aoStartsLine; }},
        TFormatCase{"AndOrOnItsOwnLine", "select a from t where x = 1 and y = 2",
                    "select\n  a\nfrom\n  t\nwhere\n  x = 1\n   and\n  y = 2",
                    [](TSQLFormatOptions& o) { o.AndOrLayout = aoOwnLine; }},
        TFormatCase{"AndOrOutsideWhereStaysInline", "select a and b from t",
                    "select\n  a and b\nfrom\n  t"},
        TFormatCase{"SubSelectLaidOut", "select a from t where b in (select c from d where e=1)",
                    "select\n  a\nfrom\n  t\nwhere\n  b in (select\n          c\n        from\n"
                    "          d\n        where\n          e = 1)"},
        TFormatCase{"SubSelectAfterAnOperatorStartsALine",
                    "select a from t where b = (select 1) and c",
                    "select\n  a\nfrom\n  t\nwhere\n  b =\n  (select\n     1)\n  and\n  c"},
        TFormatCase{"SubSelectCopiedWithoutTheSubSelectFlag",
                    "select a from t where b in (select c from d where e = 1)",
                    "select\n  a\nfrom\n  t\nwhere\n  b in (select c from d where e = 1)",
                    [](TSQLFormatOptions& o) { o.Flags = sfFormatStatements; }},
        TFormatCase{"WithoutTheFormatFlagEverythingIsCopied", "select  a,b\r\nfrom t",
                    "select  a,b\nfrom t", [](TSQLFormatOptions& o) { o.Flags = sfSubSelects; }},
        TFormatCase{"ParenApartFlag", "select count(*) from t", "select\n  count (*)\nfrom\n  t",
                    [](TSQLFormatOptions& o) { o.Flags |= sfParenApart; }},
        TFormatCase{"KeepPrefixesFlag", "select (a) from t", "select\n  ( a )\nfrom\n  t",
                    [](TSQLFormatOptions& o) { o.Flags |= sfKeepPrefixes; }},
        TFormatCase{"CaseWhenEnd", "select case when a then 1 else 2 end from t",
                    "select\n  case\n    when a then 1 else 2\n  end\nfrom\n  t"},
        TFormatCase{"IndentStep", "select a from t", "select\n    a\nfrom\n    t",
                    [](TSQLFormatOptions& o) { o.IndentStep = 4; }},
        TFormatCase{"LongLinesWrapAtTheFirstTokensColumn", "select aaaaaaaaaa = bbbbbbbbbb from t",
                    "select\n  aaaaaaaaaa =\n  bbbbbbbbbb\nfrom\n  t",
                    [](TSQLFormatOptions& o) { o.LineWidth = 20; }},
        TFormatCase{"LineFeedEndsADashComment", "select a -- c\nfrom t -- d\n",
                    "select\r\n  a -- c\nfrom\r\n  t -- d\n", nullptr, true},
        TFormatCase{"CommentOnItsOwnLine", "select a,\r\n-- c\r\nb /* d */ from t",
                    "select\n  a,\n  -- c\n  b /* d */\nfrom\n  t"},
        TFormatCase{"CommentAtTheEndWithoutLineBreak", "select a -- c", "select\n  a -- c"},
        TFormatCase{"EndIfEndsTheStatement", "IF x THEN SELECT a FROM t END IF",
                    "IF x THEN SELECT\n            a\n          FROM\n            t END IF"},
        TFormatCase{
            "RoutineTextAfterItsFirstSemicolonIsFormatted",
            "CREATE PROCEDURE p() BEGIN DECLARE v INT;\r\nSELECT count(*) INTO v FROM t;\r\n"
            "END",
            "CREATE PROCEDURE p() BEGIN DECLARE v INT;\nSELECT\n  count(*)\nINTO v\nFROM\n"
            "  t;\nEND"}),
    [](const ::testing::TestParamInfo<TFormatCase>& info) { return info.param.name; });

// --- MS SQL ---

class MSSQLFormatCases : public ::testing::TestWithParam<TFormatCase> {};
// Same check as for MySQL; what differs is the formatter that CreateSQLFormat returns for this
// dialect.
TEST_P(MSSQLFormatCases, Formats) {
  CheckCase(TSQLFormatDialect::MSSQL, GetParam());
}
// The first case sets two similar openings side by side: EXECUTE AS is copied, while EXEC puts its
// argument on an indented line. In the GO case no semicolon separates the statements, yet the
// second select starts again at column 0. The last case upper-cases t to T, which shows that the
// option is active while [Ab] and N'Ab' stay as they are.
INSTANTIATE_TEST_SUITE_P(
    , MSSQLFormatCases,
    ::testing::Values(TFormatCase{"ExecuteAsOpensNoStatement", "EXECUTE AS USER = 'x';\r\nEXEC p 1",
                                  "EXECUTE AS USER = 'x';\nEXEC\n  p 1"},
                      TFormatCase{"GoEndsTheStatement", "select a from t\r\nGO\r\nselect b",
                                  "select\n  a\nfrom\n  t\nGO\nselect\n  b"},
                      TFormatCase{"OptionIsASection", "select a from t option (maxdop 1)",
                                  "select\n  a\nfrom\n  t\noption\n  (maxdop 1)"},
                      TFormatCase{"BracketedNamesAndUnicodeStringsKeepTheirCase",
                                  "select [Ab], N'Ab' from t",
                                  "select\n  [Ab],\n  N'Ab'\nfrom\n  T",
                                  [](TSQLFormatOptions& o) { o.IdentifierCase = lcUpper; }}),
    [](const ::testing::TestParamInfo<TFormatCase>& info) { return info.param.name; });

// --- InterBase ---

class IBFormatCases : public ::testing::TestWithParam<TFormatCase> {};
// The ELSE case repeats a MySQL layout on purpose of comparison: the same text must give the same
// result with this dialect's formatter.
TEST_P(IBFormatCases, Formats) {
  CheckCase(TSQLFormatDialect::InterBase, GetParam());
}
// In the FOR case the select starts behind the 4 characters "FOR ", so its sections align at
// column 4 and its list at 6. DO ends that layout, which is why SUSPEND stays on the line of INTO
// instead of moving to a new one.
INSTANTIATE_TEST_SUITE_P(
    , IBFormatCases,
    ::testing::Values(
        TFormatCase{"DoEndsTheStatement", "FOR SELECT a FROM t INTO :x DO SUSPEND;",
                    "FOR SELECT\n      a\n    FROM\n      t\n    INTO :x DO SUSPEND;"},
        TFormatCase{"ElseInsideCaseBelongsToTheCase", "select case when a then 1 else 2 end from t",
                    "select\n  case\n    when a then 1 else 2\n  end\nfrom\n  t"},
        TFormatCase{"PlanIsASection", "select a from t plan (t natural)",
                    "select\n  a\nfrom\n  t\nplan\n  (t natural)"}),
    [](const ::testing::TestParamInfo<TFormatCase>& info) { return info.param.name; });

// --- PostgreSQL ---

class PgSQLFormatCases : public ::testing::TestWithParam<TFormatCase> {};
// Idempotence is checked here as well, so a cast such as X::INT must survive being read back in
// its re-cased form.
TEST_P(PgSQLFormatCases, Formats) {
  CheckCase(TSQLFormatDialect::PostgreSQL, GetParam());
}
// INTO keeps its target on its own line, whereas LIMIT moves its value to the next one; written
// directly after SELECT, INTO joins it as a single heading. In the cast case both x and int are
// re-cased, since neither is quoted. In the LOOP case select stands at column 5, so its list goes
// to 5 + 2 = 7, and END LOOP remains on that line.
INSTANTIATE_TEST_SUITE_P(
    , PgSQLFormatCases,
    ::testing::Values(TFormatCase{"IntoAndLimitAreSections", "select a into b from t limit 1",
                                  "select\n  a\ninto b\nfrom\n  t\nlimit\n  1"},
                      TFormatCase{"SelectIntoIsOneSection", "select into b a from t",
                                  "select into\n  b a\nfrom\n  t"},
                      TFormatCase{"QuotedNamesCastsAndEscapeStrings",
                                  "select \"Ab\", x::int, E'Ab' from t",
                                  "select\n  \"Ab\",\n  X::INT,\n  E'Ab'\nfrom\n  T",
                                  [](TSQLFormatOptions& o) { o.IdentifierCase = lcUpper; }},
                      TFormatCase{"EndLoopEndsTheStatement", "LOOP SELECT 1 END LOOP",
                                  "LOOP SELECT\n       1 END LOOP"}),
    [](const ::testing::TestParamInfo<TFormatCase>& info) { return info.param.name; });

// --- Oracle ---

class OraSQLFormatCases : public ::testing::TestWithParam<TFormatCase> {};
// The patterns made of several words, such as CONNECT BY and START WITH, must be recognised again
// on the second pass, after the formatter has moved them to lines of their own.
TEST_P(OraSQLFormatCases, Formats) {
  CheckCase(TSQLFormatDialect::Oracle, GetParam());
}
// MINUS gets a line at the level of the sections around it, and the select after it opens a new
// list. NATURAL JOIN is indented like the table it follows. The text of the IS case comes back
// exactly as it went in.
INSTANTIATE_TEST_SUITE_P(
    , OraSQLFormatCases,
    ::testing::Values(
        TFormatCase{"ConnectByAndStartWith",
                    "select a from t connect by prior a = b start with a = 1",
                    "select\n  a\nfrom\n  t\nconnect by\n  prior a = b\nstart with\n  a = 1"},
        TFormatCase{"MinusStartsANewSelect", "select a from t minus select a from u",
                    "select\n  a\nfrom\n  t\nminus\nselect\n  a\nfrom\n  u"},
        TFormatCase{"NaturalJoinStartsALine", "select * from a natural join b",
                    "select\n  *\nfrom\n  a\n  natural join b"},
        TFormatCase{"IsOpensAStatement", "FUNCTION f RETURN NUMBER IS x NUMBER;",
                    "FUNCTION f RETURN NUMBER IS x NUMBER;"}),
    [](const ::testing::TestParamInfo<TFormatCase>& info) { return info.param.name; });

// The missing blank after the comma makes this a real check: a formatter that laid the text out
// would put b on a line of its own. The call goes through CreateSQLFormat like the others, so the
// factory must return an object for DB2 too.
TEST(DB2SQLFormat, ReturnsTheTextUnchanged) {
  EXPECT_EQ(Format(TSQLFormatDialect::DB2, "select a,b from t"), "select a,b from t");
}

// --- Formatting twice gives what formatting once gave ---

const char* const kCorpus[] = {
    "-- header\r\nSELECT a, -- trailing\r\n  /* block */ b\r\n  -- own line\r\n  , c FROM t "
    "WHERE x = (SELECT max(y) FROM u) AND z IN(1,2) AND @v:=-1 AND j->>'$.a' = 'q' # hash\n"
    "ORDER BY 1;",
    "CREATE PROCEDURE p() BEGIN DECLARE v INT DEFAULT 0; SELECT count(*) INTO v FROM t; IF v > 0 "
    "THEN UPDATE t SET a = a + 1 WHERE b = 2; END IF; lbl: LOOP SET v = v - 1; IF v < 0 THEN "
    "LEAVE lbl; END IF; END LOOP; END",
    "SELECT CASE a WHEN 1 THEN CASE WHEN b THEN 2 END ELSE 3 END AS q FROM t;\nselect * from "
    "(select a from b) x join (select c from d) y on x.a=y.c",
    "INSERT INTO `t` (`a`,`b`) VALUES (1,'x\\'y'),(2,_binary'\\0');\nCOMMIT;",
    "select a.b, c from t1, t2 where t1.x = t2.y and (a or b) and not exists (select 1 from z "
    "where z.a = t1.a group by z.b having count(*) > 1 order by 1 limit 2) union all select 1, 2",
    "update t set a = (select max(b) from u where u.c = t.c), d = 'x' where e between 1 and 2",
    "select aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa, bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb + "
    "cccccccccccccccccccccccccccccccccccccccccc + ddddddddddddddddddddddddddddddddddddddddd * "
    "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee from t where fffffffffffffffffffffff = "
    "ggggggggggggggggggggggg or hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh = iiiiiiiiiiiiiiiiiiiii "
    "/* long */ and x = 1; select 1; select 2 from dual",
    "",
    "   ",
    "select",
    "select (",
    "select )) from",
    "select a -- c",
    "select 'open",
    "select /* open",
};

// Checks stability across combinations of options that the tables above try mostly one at a time.
// With 15 texts, 4 option sets and 5 dialects this makes 300 combinations, each formatted twice.
TEST(SQLFormatIdempotence, FormattingTwiceGivesWhatFormattingOnceGave) {
  // The null entry stands for the default options; Format skips it.
  const std::vector<TOptionsChange> option_sets = {
      nullptr,
      [](TSQLFormatOptions& o) {
        // Zero clears the layout bit of each section, so lists align behind their keyword as in
        // SectionLayoutClearAlignsAfterTheKeyword. Here that meets AND/OR on separate lines and
        // both kinds of re-casing.
        o.SectionLayout = 0;
        o.AndOrLayout = aoOwnLine;
        o.KeywordCase = lcUpper;
        o.IdentifierCase = lcFirstUpper;
      },
      [](TSQLFormatOptions& o) {
        o.AndOrLayout = aoStartsLine;
        // This is an assignment, not an |=, so sfSubSelects is off in this set and sub-selects are
        // copied, as in SubSelectCopiedWithoutTheSubSelectFlag. A second pass must then copy them
        // unchanged again.
        o.Flags = sfFormatStatements | sfKeepPrefixes | sfParenApart;
        o.LineWidth = 40;
      },
      [](TSQLFormatOptions& o) {
        // Sections kept on one line are combined with a narrow width. The corpus text with the
        // long names has single names of more than 30 characters, so some lines can't fit however
        // they are broken.
        o.SectionOneLine = sbSelect | sbWhere | sbFrom;
        o.LineWidth = 30;
        o.IndentStep = 3;
      },
  };
  for (TSQLFormatDialect dialect :
       {TSQLFormatDialect::MySQL, TSQLFormatDialect::MSSQL, TSQLFormatDialect::InterBase,
        TSQLFormatDialect::PostgreSQL, TSQLFormatDialect::Oracle}) {
    // Counted by index rather than by element, because a std::function can't be printed and the
    // trace needs something to name the option set by.
    for (size_t o = 0; o < option_sets.size(); ++o) {
      for (const char* text : kCorpus) {
        // The assertion below sits inside three loops, and its own message would show just the two
        // texts. The trace adds which dialect, which option set and which input led to them.
        SCOPED_TRACE(std::string("dialect ") + std::to_string(static_cast<int>(dialect)) +
                     " options " + std::to_string(o) + ": " + text);
        // Both passes must use the same options. Another set would lay the text out anew, and the
        // comparison would then say nothing about stability.
        const std::string once = Format(dialect, text, option_sets[o]);
        EXPECT_EQ(Format(dialect, once, option_sets[o]), once);
      }
    }
  }
}

// Only white space and the letter case of unquoted words change: without re-casing, the text
// without its white space is what it was.
TEST(SQLFormatIdempotence, OnlyWhiteSpaceChanges) {
  // Removes blanks inside strings and comments too, so the comparison covers the order and letter
  // case of all remaining characters: one that is lost, added, moved or re-cased makes the test
  // fail.
  auto squeeze = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c != ' ' && c != '\r' && c != '\n' && c != '\t') out += c;
    }
    return out;
  };
  for (const char* text : kCorpus) {
    SCOPED_TRACE(text);
    // No option change is passed. With a letter case set, the comparison below would fail on the
    // first re-cased word, since squeeze leaves letters as they are.
    const std::string once = Format(TSQLFormatDialect::MySQL, text);
    EXPECT_EQ(squeeze(once), squeeze(text));
  }
}

// Every run ends at the end of the text, whatever the flags and however the text breaks off,
// and keeps every character but white space.
TEST(SQLFormatIdempotence, EveryRunEndsAtTheEndOfTheText) {
  // Zero and the sets without sfSubSelects take the copying paths, the others the layout paths.
  // sfSelection is normally set by FormatFromColumn for the length of one call; here it is set by
  // hand, so it applies without a column having been passed.
  const std::uint8_t flag_sets[] = {
      0,
      sfFormatStatements,
      sfSubSelects | sfFormatStatements | sfBlockIndent,
      sfSubSelects | sfParenApart | sfFormatStatements | sfKeepPrefixes,
      sfSubSelects | sfFormatStatements | sfSelection,
  };
  // Each text but the last breaks off in the middle of something: an open parenthesis, quote,
  // comment, CASE or number, or a list or condition that lacks its next item. The last has more
  // closing parentheses than opening ones, followed by a complete statement.
  const char* const texts[] = {"select a from (select",
                               "select case when",
                               "select a,",
                               "update t set a = (",
                               "select a -- c",
                               "select a /* c",
                               "select 'a",
                               "select `a",
                               "select x'4",
                               "select 1e-",
                               "select a from t where b and",
                               "begin",
                               "begin select",
                               "select ((((",
                               "select ))))) from t; select 1"};
  // Tabs are not removed here, unlike in the previous test; none of these texts holds one.
  auto squeeze = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c != ' ' && c != '\r' && c != '\n') out += c;
    }
    return out;
  };
  for (std::uint8_t flags : flag_sets) {
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(text) + " flags " + std::to_string(flags));
      // That this call returns is part of what is tested: a formatter that stopped advancing would
      // hang here instead of failing an assertion. The lambda captures flags by value and replaces
      // the whole flag set rather than adding to the defaults.
      const std::string once = Format(TSQLFormatDialect::MySQL, text,
                                      [flags](TSQLFormatOptions& o) { o.Flags = flags; });
      EXPECT_EQ(squeeze(once), squeeze(text));
    }
  }
}

// Texts put together at random from SQL pieces, with and without blanks between them: each run
// keeps every character but white space, and formatting the result again changes nothing.
TEST(SQLFormatIdempotence, RandomPieceSoups) {
  // Some pieces carry characters that mean something else outside their quotes: 's,;' holds a
  // comma and a semicolon, and `q q` a blank. The line comments bring their own line break, one CR
  // LF and one bare LF, so a piece placed after them is not swallowed.
  const std::vector<std::string> pieces = {
      "select",   "from",   "where",   "and",    "or",        "group by", "order by", "insert into",
      "values",   "update", "set",     "delete", "left join", "join",     "on",       "case",
      "when",     "then",   "else",    "end",    "begin",     "end if",   "loop",     "union all",
      "limit",    "a",      "t.b",     "`q q`",  "'s,;'",     "x'41'",    "1",        "-2.5",
      "=",        "<=>",    "->",      ":=",     "(",         ")",        ",",        ";",
      "-- c\r\n", "# h\n",  "/* b */", "\r\n",   "create",    "as",       "count(*)", "@v"};
  // The seed is fixed, and the C++ standard defines the sequence of mt19937, so a failing text
  // comes back on each run. The values are reduced with % because the results of the standard
  // distributions differ between libraries. Adding or moving a piece changes the texts that are
  // generated.
  std::mt19937 random(20261215);
  const std::vector<TOptionsChange> option_sets = {nullptr, [](TSQLFormatOptions& o) {
                                                     // Only WHERE and FROM keep the indented layout,
                                                     // while SELECT and VALUES stay on one line, so one
                                                     // text can mix all these layouts. The flag is added
                                                     // with |= here, which leaves the default flags on.
                                                     o.SectionLayout = sbWhere | sbFrom;
                                                     o.SectionOneLine = sbSelect | sbValues;
                                                     o.AndOrLayout = aoOwnLine;
                                                     o.Flags |= sfKeepPrefixes;
                                                     o.LineWidth = 30;
                                                   }};
  auto squeeze = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c != ' ' && c != '\r' && c != '\n') out += c;
    }
    return out;
  };
  // 80 texts, 3 dialects and 2 option sets give 480 combinations, each formatted twice.
  for (int round = 0; round < 80; ++round) {
    std::string text;
    // Between 1 and 30 pieces, so the text is never empty.
    const int count = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) {
      text += pieces[random() % pieces.size()];
      // A blank follows in three cases out of four. Without one, neighbours can fuse into
      // something new: "a" and "1" become the name a1, and "-2.5" directly after "1" has to be
      // read as a subtraction.
      if (random() % 4 != 0) text += ' ';
    }
    for (TSQLFormatDialect dialect :
         {TSQLFormatDialect::MySQL, TSQLFormatDialect::Oracle, TSQLFormatDialect::MSSQL}) {
      for (const TOptionsChange& change : option_sets) {
        SCOPED_TRACE(text);
        const std::string once = Format(dialect, text, change);
        EXPECT_EQ(squeeze(once), squeeze(text));
        EXPECT_EQ(Format(dialect, once, change), once);
      }
    }
  }
}

// --- The editor's call ---

TEST(FormatSqlText, WholeTextWithoutASelection) {
  // A length of 0 means that nothing is selected, and the whole text is formatted. The edit then
  // covers all of it: Start is 0 and Length is that of the new text, here 22 with the three CR LF
  // pairs counted as two characters each.
  const TSQLFormatEdit edit =
      FormatSqlText(u"select a from t", 0, 0, TSQLFormatDialect::MySQL, TSQLFormatOptions{});
  EXPECT_EQ(Utf8(edit.Text), Crlf("select\n  a\nfrom\n  t"));
  EXPECT_EQ(edit.Start, 0u);
  EXPECT_EQ(edit.Length, edit.Text.size());
}

// The selection starts behind 4 blanks, so the lines after its first one are indented by 4 more:
// from stands at 4 and the list at 6. The first line gets no indent of its own, because those
// blanks lie before the selection and are kept.
TEST(FormatSqlText, SelectionIsLaidOutFromItsColumnAndTheRestIsKept) {
  const std::u16string text = u"-- keep\r\n    select a, b from t; select  c";
  const std::size_t start = text.find(u"select");
  // Adding 1 takes the semicolon into the selection. With start at 13 this selects the 19
  // characters from select to t;.
  const std::size_t length = text.find(u';') + 1 - start;
  const TSQLFormatEdit edit =
      FormatSqlText(text, start, length, TSQLFormatDialect::MySQL, TSQLFormatOptions{});
  const std::string formatted = Crlf("select\n      a,\n      b\n    from\n      t;");
  // The two blanks inside " select  c" show that the second statement was not touched, although it
  // could have been laid out.
  EXPECT_EQ(Utf8(edit.Text), Crlf("-- keep\n    ") + formatted + " select  c");
  EXPECT_EQ(edit.Start, start);
  // Length measures the new text of the selection, not the old one: 19 characters were selected
  // and 45 come back, so an editor can select the result with Start and Length.
  EXPECT_EQ(edit.Length, formatted.size());
}

TEST(FormatSqlText, ASelectionEndingInsideAWordLeavesTheWordWhole) {
  // The selection ends inside "bc" and right after "and": nothing is put between the selection
  // and what follows it.
  const std::u16string text = u"select a, bc from t where x and y";
  // The position of "c from" is 11, so the selection is "select a, b". The laid out part ends in
  // b, and the kept rest "c from t" follows it directly, which restores bc.
  const TSQLFormatEdit inside =
      FormatSqlText(text, 0, text.find(u"c from"), TSQLFormatDialect::MySQL, TSQLFormatOptions{});
  EXPECT_EQ(Utf8(inside.Text), Crlf("select\n  a,\n  bc from t where x and y"));
  // AND normally ends its line, so a break would be due after it. As the selection ends there,
  // none is written, and the kept " y" continues the same line.
  const TSQLFormatEdit after_and =
      FormatSqlText(text, 0, text.find(u" y"), TSQLFormatDialect::MySQL, TSQLFormatOptions{});
  EXPECT_EQ(Utf8(after_and.Text), Crlf("select\n  a,\n  bc\nfrom\n  t\nwhere\n  x and y"));
}

TEST(FormatSqlText, SelectionOutsideTheTextIsClamped) {
  // The text has 8 characters, so from position 5 only 3 remain and the length of 100 is cut down
  // to 3.
  const TSQLFormatEdit edit =
      FormatSqlText(u"select a", 5, 100, TSQLFormatDialect::MySQL, TSQLFormatOptions{});
  EXPECT_EQ(Utf8(edit.Text), "select a");  // "t a" opens no statement
  EXPECT_EQ(edit.Start, 5u);
  EXPECT_EQ(edit.Length, 3u);
}

// Columns are passed counting from 1 and stored counting from 0: column 3 becomes a StartColumn of
// 2, which with the indent of 2 puts a at column 4.
TEST(SQLFormat, FormatFromColumnSetsTheSelectionFlagOnlyWhileFormatting) {
  TMySQLFormat format;
  format.SetText(u"select a");
  EXPECT_EQ(Utf8(format.FormatFromColumn(3)), Crlf("select\n    a"));
  EXPECT_EQ(format.Options.Flags & sfSelection, 0);
  // The column stays stored after the call, but without the flag it has no effect: the next
  // FormatResult indents by 2 again. It also works on the text set at the top, with no second
  // SetText.
  EXPECT_EQ(format.StartColumn, 2);
  EXPECT_EQ(Utf8(format.FormatResult()), Crlf("select\n  a"));
  EXPECT_EQ(Utf8(TSQLFormat::Indent(3)), "   ");
}

}  // namespace
}  // namespace dv
