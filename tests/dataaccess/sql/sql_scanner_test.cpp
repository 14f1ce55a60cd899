/*
 * Runs scripts through the SQL scanners and compares the statements, source ranges, line numbers
 * and tokens that come out. A scanner is given its settings and a text, then asked for one
 * statement or token after another until it reports the end; Split and SplitInChunks wrap that
 * loop for whole scripts. The scanner carries state between calls, namely its position, the
 * delimiter, which outlives a change of text, and the nesting of a routine body. Much of the file
 * checks that this state is kept or cleared at the right moment.
 */
#include "dataaccess/sql/sql_scanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/text_conv.h"

namespace dv {
namespace {

using namespace std::string_literals;

struct Statement {
  std::string text;
  // Counted from 1, at the place where the statement itself begins, after comments and line breaks
  // that were skipped.
  int line = 0;
  bool operator==(const Statement&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Statement. Without it a failed comparison would not show the text and line in readable form.
void PrintTo(const Statement& s, std::ostream* os) {
  *os << "{line " << s.line << ": \"" << s.text << "\"}";
}

// A scanner set up as the batch executor sets it up.
std::unique_ptr<TZSqlScanner> BatchScanner(std::uint8_t dialect = dkMySql) {
  std::unique_ptr<TZSqlScanner> scanner = CreateSqlScanner(dialect);
  scanner->SetShowLineBreaks(true);
  scanner->SetKeepLineBreaks(true);
  scanner->SetMoveStartPastLineBreaks(true);
  return scanner;
}

// Every statement of a script as the batch executor runs them (DELIMITER lines skipped).
std::vector<Statement> Split(const std::string& script, std::uint8_t dialect = dkMySql) {
  std::unique_ptr<TZSqlScanner> scanner = BatchScanner(dialect);
  scanner->SetText(Utf8ToUtf16(script));
  std::vector<Statement> out;
  // The bound turns a scanner that stops moving forward into a failed comparison instead of an
  // endless loop.
  for (int guard = 0; guard < 10000; ++guard) {
    int start = 0, length = 0, line = 0;
    std::u16string statement;
    scanner->ExtractStatement(start, length, statement, line);
    // Length, not text, marks the end: a lone delimiter gives an empty statement whose length is
    // above 0, and that one must be kept.
    if (length == 0) break;
    // A DELIMITER line comes out as a statement of its own. Extracting it has already switched the
    // delimiter, so leaving it out of the result loses nothing.
    if (!scanner->IsCommandOnly(statement)) out.push_back({Utf16ToUtf8(statement), line});
  }
  return out;
}

// The same, but the script arrives in parts of `chunk` characters: a statement cut off by the
// end of the text read so far is extracted again, from its start, once more text is there.
std::vector<std::string> SplitInChunks(const std::u16string& script, std::size_t chunk) {
  std::unique_ptr<TZSqlScanner> scanner = BatchScanner();
  std::size_t offset = 0;  // where the scanner's text begins in the script
  // The number of characters of the whole script handed over so far, not the size of the scanner's
  // present text.
  std::size_t available = std::min(chunk, script.size());
  scanner->SetText(script.substr(0, available));
  std::vector<std::string> out;
  // Larger than in Split because with a chunk of 1 nearly each character costs a turn of its own.
  for (int guard = 0; guard < 100000; ++guard) {
    int start = 0, length = 0, line = 0;
    std::u16string statement;
    scanner->ExtractStatement(start, length, statement, line);
    // This test has to come before the one for length 0. A part that holds only blanks or comments
    // can give length 0 although more script follows, and a statement that ran into the end may be
    // only half there, so either result is dropped and read again.
    if (scanner->EndReached() && available < script.size()) {
      // The start counts from 1 within the present text, so start - 1 characters are finished
      // with. For example, offset 10 and start 4 give offset 13, and the next text begins with the
      // cut-off statement.
      offset += static_cast<std::size_t>(start - 1);
      available = std::min(available + chunk, script.size());
      // The same scanner goes on with the new text, so a delimiter set in an earlier part still
      // holds. A new scanner here would fall back to the semicolon.
      scanner->SetText(script.substr(offset, available - offset));
      continue;
    }
    if (length == 0) break;
    if (!scanner->IsCommandOnly(statement)) out.push_back(Utf16ToUtf8(statement));
  }
  return out;
}

// Expects LF alone in the input; a CR already there would be copied and give a mixed line end.
// Breaks inside quotes and comments are replaced too.
std::string WithLineEnds(const std::string& lf_text, const std::string& line_end) {
  std::string out;
  for (char c : lf_text) {
    if (c == '\n') {
      out += line_end;
    } else {
      out += c;
    }
  }
  return out;
}

// A script with every kind of comment, quoted semicolons, DELIMITER lines in two spellings and
// routine bodies, written with LF line ends.
const char kScript[] =
    "-- leading comment\n"
    "# hash comment\n"
    "/* block\n"
    "   comment */\n"
    "SET NAMES utf8;\n"
    "/*!40101 SET @OLD_MODE = @@SQL_MODE */;\n"
    "DELIMITER $$\n"
    "CREATE PROCEDURE p1(IN a INT)\n"
    "BEGIN\n"
    "  -- inner comment; with a semicolon\n"
    "  DECLARE s VARCHAR(20) DEFAULT 'x;y';\n"
    "  # hash; inside\n"
    "  /* block; inside */\n"
    "  SELECT \"quoted ; string\", 'it\\'s;' INTO s;\n"
    "  lbl: BEGIN\n"
    "    SELECT 1;\n"
    "  END lbl;\n"
    "END$$\n"
    "DELIMITER ;\n"
    "INSERT INTO t VALUES (1, 'a;b'); -- trailing comment\n"
    "delimiter //\n"
    "CREATE FUNCTION f() RETURNS INT\n"
    "BEGIN\n"
    "  RETURN 1;\n"
    "END //\n"
    "delimiter ;\n"
    "CREATE DEFINER=`root`@`localhost` PROCEDURE p2()\n"
    "BEGIN\n"
    "  IF a THEN\n"
    "    SELECT CASE WHEN 1 THEN 'a' END;\n"
    "  END IF;\n"
    "  SELECT 2;\n"
    "END;\n"
    "SELECT 3";

const std::vector<Statement> kScriptStatements = {
    {"SET NAMES utf8", 5},
    {"/*!40101 SET @OLD_MODE = @@SQL_MODE */", 6},
    {"CREATE PROCEDURE p1(IN a INT)\n"
     "BEGIN\n"
     "  -- inner comment; with a semicolon\n"
     "  DECLARE s VARCHAR(20) DEFAULT 'x;y';\n"
     "  # hash; inside\n"
     "  /* block; inside */\n"
     "  SELECT \"quoted ; string\", 'it\\'s;' INTO s;\n"
     "  lbl: BEGIN\n"
     "    SELECT 1;\n"
     "  END lbl;\n"
     "END",
     8},
    {"INSERT INTO t VALUES (1, 'a;b')", 20},
    {"CREATE FUNCTION f() RETURNS INT\n"
     "BEGIN\n"
     "  RETURN 1;\n"
     "END ",
     22},
    {"CREATE DEFINER=`root`@`localhost` PROCEDURE p2()\n"
     "BEGIN\n"
     "  IF a THEN\n"
     "    SELECT CASE WHEN 1 THEN 'a' END;\n"
     "  END IF;\n"
     "  SELECT 2;\n"
     "END",
     27},
    {"SELECT 3", 34},
};

struct LineEndCase {
  const char* name;
  const char* line_end;
};

void PrintTo(const LineEndCase& c, std::ostream* os) {
  *os << c.name;
}

class ScriptLineEnds : public ::testing::TestWithParam<LineEndCase> {};

// The expected texts have LF throughout, so this also checks that CR LF and CR come out of the
// scanner as LF and that each counts as one line.
TEST_P(ScriptLineEnds, SplitIntoTheSameStatements) {
  EXPECT_EQ(Split(WithLineEnds(kScript, GetParam().line_end)), kScriptStatements);
}

TEST_P(ScriptLineEnds, ReadInPartsGivesTheSameStatements) {
  const std::u16string script = Utf8ToUtf16(WithLineEnds(kScript, GetParam().line_end));
  std::vector<std::string> whole;
  // SplitInChunks returns no line numbers, so only the texts are compared.
  for (const Statement& s : kScriptStatements) whole.push_back(s.text);
  // With a chunk of 1 each position in the script is at some time the end of the text read so far.
  // That covers cuts between CR and LF, inside a two-character delimiter, inside quotes and inside
  // words such as BEGIN.
  for (std::size_t chunk : {1, 2, 3, 5, 7, 11, 16, 31, 64, 100, 1000}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(SplitInChunks(script, chunk), whole);
  }
}

// The last argument builds the test names from the case names, which therefore have to be unique
// and made of letters, digits or underscores. The same holds for the other suites named this way.
INSTANTIATE_TEST_SUITE_P(LineEnds, ScriptLineEnds,
                         ::testing::Values(LineEndCase{"Lf", "\n"}, LineEndCase{"CrLf", "\r\n"},
                                           LineEndCase{"Cr", "\r"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Statement splitting cases ---------------------------------------------------------------

struct SplitCase {
  const char* name;
  // Written with LF only, as WithLineEnds needs; the test puts in the other line ends.
  const char* script;
  // The texts without their delimiters and without entries for DELIMITER lines.
  std::vector<std::string> statements;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

class StatementSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(StatementSplitting, GivesTheStatements) {
  for (const char* line_end : {"\n", "\r\n", "\r"}) {
    // For a lone CR the second character is the terminating zero, which tells it from CR LF.
    SCOPED_TRACE(line_end[0] == '\r' ? (line_end[1] ? "CR LF" : "CR") : "LF");
    std::vector<std::string> texts;
    for (const Statement& s : Split(WithLineEnds(GetParam().script, line_end)))
      texts.push_back(s.text);
    EXPECT_EQ(texts, GetParam().statements);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatementSplitting,
    ::testing::Values(
        SplitCase{"DelimiterDollars",
                  "DELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 1; END$$\nDELIMITER ;\n",
                  {"CREATE PROCEDURE p() BEGIN SELECT 1; END"}},
        SplitCase{"DelimiterWithTrailingBlanksAndComment",
                  "DELIMITER $$   -- use dollars\nSELECT 1; SELECT 2$$\nDELIMITER ;  \nSELECT 3;",
                  {"SELECT 1; SELECT 2", "SELECT 3"}},
        SplitCase{"DelimiterTwoSemicolons",
                  "DELIMITER ;;\nCREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET "
                  "NEW.a = 1; END ;;\nDELIMITER ;\nSELECT 1;",
                  {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET NEW.a = 1; END ",
                   "SELECT 1"}},
        SplitCase{"DelimiterInsideStringDoesNotEnd",
                  "DELIMITER //\nSELECT '//', `a//b` // \nDELIMITER ;\n",
                  {"SELECT '//', `a//b` "}},
        SplitCase{"DefaultDelimiterBody",
                  "CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END; SELECT 3;",
                  {"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END", "SELECT 3"}},
        SplitCase{"LabelledBlock",
                  "CREATE PROCEDURE p() lbl: BEGIN SELECT 1; END lbl; SELECT 2;",
                  {"CREATE PROCEDURE p() lbl: BEGIN SELECT 1; END lbl", "SELECT 2"}},
        SplitCase{"NestedBlocksAndLoops",
                  "CREATE PROCEDURE p()\nBEGIN\n  outer_loop: LOOP\n    BEGIN\n      LEAVE "
                  "outer_loop;\n    END;\n  END LOOP outer_loop;\n  WHILE 1 DO SELECT 1; END "
                  "WHILE;\nEND;\nSELECT 2;",
                  {"CREATE PROCEDURE p()\nBEGIN\n  outer_loop: LOOP\n    BEGIN\n      LEAVE "
                   "outer_loop;\n    END;\n  END LOOP outer_loop;\n  WHILE 1 DO SELECT 1; END "
                   "WHILE;\nEND",
                   "SELECT 2"}},
        SplitCase{"BodyWordsOnSeparateLines",
                  "CREATE\nPROCEDURE p()\nlbl\n:\nBEGIN\nSELECT 1;\nEND\nlbl\n;\nSELECT 2;",
                  {"CREATE\nPROCEDURE p()\nlbl\n:\nBEGIN\nSELECT 1;\nEND\nlbl\n", "SELECT 2"}},
        SplitCase{"EndAndSemicolonOnSeparateLines",
                  "CREATE FUNCTION f() RETURNS INT BEGIN RETURN 1; END\n;\nSELECT 2;",
                  {"CREATE FUNCTION f() RETURNS INT BEGIN RETURN 1; END\n", "SELECT 2"}},
        SplitCase{"CaseExpressionInBody",
                  "CREATE PROCEDURE p() BEGIN SELECT CASE WHEN 1 THEN 2 END; SELECT 3; END; "
                  "SELECT 4;",
                  {"CREATE PROCEDURE p() BEGIN SELECT CASE WHEN 1 THEN 2 END; SELECT 3; END",
                   "SELECT 4"}},
        SplitCase{"CaseStatementInBody",
                  "CREATE PROCEDURE p(a INT) BEGIN CASE a WHEN 1 THEN SELECT 1; ELSE SELECT 2; "
                  "END CASE; SELECT 3; END; SELECT 4;",
                  {"CREATE PROCEDURE p(a INT) BEGIN CASE a WHEN 1 THEN SELECT 1; ELSE SELECT 2; "
                   "END CASE; SELECT 3; END",
                   "SELECT 4"}},
        SplitCase{"TriggerWithoutBlock",
                  "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET NEW.a = 1; SELECT 2;",
                  {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET NEW.a = 1", "SELECT 2"}},
        SplitCase{"CreateTableHasNoBody",
                  "CREATE TABLE t (a INT); BEGIN; SELECT 1; COMMIT;",
                  {"CREATE TABLE t (a INT)", "BEGIN", "SELECT 1", "COMMIT"}},
        SplitCase{"CommentsBetweenStatementsVanish",
                  "-- first\n# second\nSELECT 1;\n--\n/* block ; */ SELECT 2;",
                  {"SELECT 1", "SELECT 2"}},
        SplitCase{"VersionCommentsAreKept",
                  "/*!40101 SET NAMES utf8 */;\n/*M!100100 SET x = 1 */;",
                  {"/*!40101 SET NAMES utf8 */", "/*M!100100 SET x = 1 */"}},
        SplitCase{"DoubleDashWithoutBlankIsNoComment",
                  "SELECT 5--3;\nSELECT 2;",
                  {"SELECT 5--3", "SELECT 2"}},
        SplitCase{"QuotedSemicolonsAndEscapes",
                  "SELECT 'a;\\'b;', \"c;\"\"d\", `e;``f`;SELECT 2;",
                  {"SELECT 'a;\\'b;', \"c;\"\"d\", `e;``f`", "SELECT 2"}},
        SplitCase{"InnerSpacingAndLineBreaksKept",
                  "SELECT  a,\n\tb\n\n  FROM t;",
                  {"SELECT  a,\n\tb\n\n  FROM t"}},
        SplitCase{"CommentBetweenTokensParts", "SELECT a/* x */FROM t#y\n;", {"SELECT a FROM t\n"}},
        SplitCase{"EmptyStatements", ";;SELECT 1;;", {"", "", "SELECT 1", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Routine bodies opened by every CREATE form ---------------------------------------------

class RoutineHeader : public ::testing::TestWithParam<const char*> {};

// The body has semicolons of its own. If the header were not recognised as opening a routine, the
// text would split at each of them and give four statements instead of two.
TEST_P(RoutineHeader, OpensABodyLikeThePlainForm) {
  const std::string routine = std::string(GetParam()) + " BEGIN SELECT 1; SELECT 2; END";
  const std::vector<Statement> statements = Split(routine + ";\nSELECT 3;");
  // Has to be an ASSERT, since the lines below index the vector and must not run when it is
  // shorter.
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(statements[0].text, routine);
  EXPECT_EQ(statements[1].text, "SELECT 3");
}

// The forms differ in what stands between CREATE or ALTER and the word that names the routine: OR
// REPLACE, AGGREGATE, or a DEFINER with blanks, quotes, brackets or line breaks. One user is
// called procedure, so that word must not be taken for the kind of routine while the DEFINER is
// being read.
INSTANTIATE_TEST_SUITE_P(
    Forms, RoutineHeader,
    ::testing::Values(
        "CREATE PROCEDURE p()", "create procedure p()", "CREATE FUNCTION f() RETURNS INT",
        "CREATE AGGREGATE FUNCTION f(x INT) RETURNS INT", "CREATE OR REPLACE PROCEDURE p()",
        "CREATE OR REPLACE DEFINER=`u`@`%` FUNCTION f() RETURNS INT",
        "CREATE DEFINER=root@localhost PROCEDURE p()",
        "CREATE DEFINER = 'root'@'localhost' PROCEDURE p()",
        "CREATE DEFINER=`my``user`@`10.0.0.1` PROCEDURE p()",
        "CREATE DEFINER=CURRENT_USER PROCEDURE p()",
        "CREATE DEFINER=CURRENT_USER() TRIGGER t BEFORE INSERT ON x FOR EACH ROW",
        "CREATE DEFINER=procedure@host PROCEDURE p()",
        "CREATE\n  DEFINER = current_user()\n  EVENT e ON SCHEDULE EVERY 1 DAY DO",
        "ALTER DEFINER=root@localhost EVENT e DO", "ALTER EVENT e ON SCHEDULE EVERY 2 DAY DO"));

// --- Positions, lines, end of text -----------------------------------------------------------

TEST(SqlScanner, StartAndLengthCoverEachStatement) {
  const std::u16string text = u"SELECT 1;\n  SELECT 2 ;\nDELIMITER $$\nSELECT 3$$\n";
  std::unique_ptr<TZSqlScanner> scanner = BatchScanner();
  scanner->SetText(text);
  struct Expected {
    std::u16string source;  // text.substr(start - 1, length)
    std::u16string statement;
    int line;
  };
  // The range covers the closing delimiter and the statement text leaves it out. The blank before
  // the second semicolon stays in the text, and the DELIMITER line takes its line break into the
  // range but not into the text.
  const std::vector<Expected> expected = {{u"SELECT 1;", u"SELECT 1", 1},
                                          {u"SELECT 2 ;", u"SELECT 2 ", 2},
                                          {u"DELIMITER $$\n", u"DELIMITER $$", 3},
                                          {u"SELECT 3$$", u"SELECT 3", 4}};
  for (const Expected& e : expected) {
    int start = 0, length = 0, line = 0;
    std::u16string statement;
    scanner->ExtractStatement(start, length, statement, line);
    // Start counts from 1 and points at the first word: for the second statement the line break
    // and the two blanks before it are passed over.
    EXPECT_EQ(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length)),
              e.source);
    EXPECT_EQ(statement, e.statement);
    EXPECT_EQ(line, e.line);
    // A statement closed by its delimiter does not count as having reached the end, not even the
    // last one. SplitInChunks relies on this to accept a statement without waiting for more text.
    EXPECT_FALSE(scanner->EndReached());
  }
  // Length starts at -1 so that the 0 expected below can only come from the call.
  int start = 0, length = -1, line = 0;
  std::u16string statement;
  scanner->ExtractStatement(start, length, statement, line);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(scanner->EndReached());
}

TEST(SqlScanner, UnterminatedLastStatementSetsEndReached) {
  std::unique_ptr<TZSqlScanner> scanner = BatchScanner();
  scanner->SetText(u"SELECT 1; SELECT 2");
  int start = 0, length = 0, line = 0;
  std::u16string statement;
  scanner->ExtractStatement(start, length, statement, line);
  EXPECT_EQ(statement, u"SELECT 1");
  EXPECT_FALSE(scanner->EndReached());
  scanner->ExtractStatement(start, length, statement, line);
  EXPECT_EQ(statement, u"SELECT 2");
  // No delimiter follows, so the length is just the 8 characters of SELECT 2. The statement is
  // still handed out, with EndReached telling the caller that it may be incomplete.
  EXPECT_EQ(length, 8);
  EXPECT_TRUE(scanner->EndReached());
  // A further call at the end is allowed and gives length 0 again.
  scanner->ExtractStatement(start, length, statement, line);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(scanner->EndReached());
}

TEST(SqlScanner, UnterminatedStatementUnderDelimiterLosesNothing) {
  EXPECT_EQ(Split("DELIMITER $$\nSELECT 1$$\nSELECT 2"),
            (std::vector<Statement>{{"SELECT 1", 2}, {"SELECT 2", 3}}));
}

TEST(SqlScanner, CutOffBodyIsReadAgainFromACleanState) {
  // The first text ends inside the body; the retry must not count BEGIN twice.
  const std::u16string whole = u"CREATE PROCEDURE p() BEGIN SELECT 1; END; SELECT 2;";
  std::unique_ptr<TZSqlScanner> scanner = BatchScanner();
  // The first 30 characters stop after SEL, three letters into the first statement of the body, so
  // BEGIN has been read but its END has not.
  scanner->SetText(whole.substr(0, 30));
  int start = 0, length = 0, line = 0;
  std::u16string statement;
  scanner->ExtractStatement(start, length, statement, line);
  ASSERT_TRUE(scanner->EndReached());
  // Reaching the end inside a body clears the nesting at once, before a new text is set. The cast
  // relies on BatchScanner making a MySQL scanner by default.
  EXPECT_FALSE(static_cast<TZMySqlScanner*>(scanner.get())->InBody());
  scanner->SetText(whole);
  // If the BEGIN of the first try still counted, the single END would close only one of two levels
  // and the statement would swallow SELECT 2.
  scanner->ExtractStatement(start, length, statement, line);
  EXPECT_EQ(statement, u"CREATE PROCEDURE p() BEGIN SELECT 1; END");
  scanner->ExtractStatement(start, length, statement, line);
  EXPECT_EQ(statement, u"SELECT 2");
}

TEST(SqlScanner, DelimiterStaysUntilTheNextDelimiterLine) {
  TZMySqlScanner scanner;
  scanner.SetShowLineBreaks(true);
  scanner.SetKeepLineBreaks(true);
  scanner.SetText(u"DELIMITER //\n");
  int start = 0, length = 0, line = 0;
  std::u16string statement;
  scanner.ExtractStatement(start, length, statement, line);
  EXPECT_TRUE(scanner.IsCommandOnly(statement));
  // The extraction itself switches the delimiter; the caller has nothing more to do for a
  // DELIMITER line.
  EXPECT_EQ(scanner.Delimiter(), u"//");
  // A new text keeps the delimiter.
  scanner.SetText(u"SELECT 1; SELECT 2//");
  scanner.ExtractStatement(start, length, statement, line);
  EXPECT_EQ(statement, u"SELECT 1; SELECT 2");
  // The text mixes a CR LF break with the return to the semicolon. SELECT 3 then comes out without
  // its semicolon, so the CR did not become part of the delimiter.
  scanner.SetText(u"delimiter ;\r\nSELECT 3;");
  scanner.ExtractStatement(start, length, statement, line);
  EXPECT_EQ(scanner.Delimiter(), u"");
  scanner.ExtractStatement(start, length, statement, line);
  EXPECT_EQ(statement, u"SELECT 3");
}

TEST(SqlScanner, DelimiterLineWithoutDelimiterKeepsTheDelimiter) {
  // The name of the new delimiter is looked for on the same line only. If the search went past the
  // line break, SELECT would become the delimiter and the two statements would not come out as
  // expected.
  for (const char* script :
       {"DELIMITER\nSELECT 1;\nSELECT 2;", "DELIMITER   \nSELECT 1;\nSELECT 2;",
        "delimiter\r\nSELECT 1;\r\nSELECT 2;"}) {
    SCOPED_TRACE(script);
    EXPECT_EQ(Split(script), (std::vector<Statement>{{"SELECT 1", 2}, {"SELECT 2", 3}}));
  }
}

TEST(SqlScanner, ShowCommentsWithLineBreaksGivesCrLf) {
  std::unique_ptr<TZSqlScanner> scanner = BatchScanner();
  scanner->SetShowComments(true);
  scanner->SetText(u"SELECT 1 -- note\nFROM t;");
  int start = 0, length = 0, line = 0;
  std::u16string statement;
  scanner->ExtractStatement(start, length, statement, line);
  // With comments shown the single LF after the note comes out as CR LF, unlike the LF that the
  // batch settings alone give. The break also has to stay, or FROM t would become part of the
  // comment.
  EXPECT_EQ(statement, u"SELECT 1 -- note\r\nFROM t");
}

TEST(SqlScanner, WithoutKeptLineBreaksALineBreakIsOneBlank) {
  std::unique_ptr<TZSqlScanner> scanner = CreateSqlScanner(dkMySql);
  scanner->SetText(u"SELECT 1\r\n\r\n  FROM t\nWHERE a;");
  int start = 0, length = 0, line = 0;
  std::u16string statement;
  scanner->ExtractStatement(start, length, statement, line);
  // The two CR LF pairs and the blanks after them shrink to one blank, while the lone LF before
  // WHERE stays as it is.
  EXPECT_EQ(statement, u"SELECT 1 FROM t\nWHERE a");
}

// --- Tokens ----------------------------------------------------------------------------------

struct Token {
  // One of the tk constants, held as the int that ReadToken returns.
  int kind;
  std::u16string text;
  bool operator==(const Token&) const = default;
};

void PrintTo(const Token& t, std::ostream* os) {
  *os << "{" << t.kind << ", \"" << Utf16ToUtf8(t.text) << "\"}";
}

// Replaces the scanner's text but leaves its settings, so options such as dollar quotes must be
// set before the call. The loop has no bound and depends on the scanner reaching tkEndOfText.
std::vector<Token> Tokens(TZScanner& scanner, const std::u16string& text) {
  scanner.SetText(text);
  std::vector<Token> out;
  for (;;) {
    int start = 0, line = 0;
    std::u16string token;
    const int kind = scanner.ReadToken(start, line, token);
    if (kind == tkEndOfText) break;
    out.push_back({kind, token});
  }
  return out;
}

TEST(SqlScanner, ReadsTokenKinds) {
  TZMySqlScanner scanner;
  // Two operator characters that belong together make one token.
  EXPECT_EQ(Tokens(scanner, u"a<=b"),
            (std::vector<Token>{{tkWord, u"a"}, {tkOperator, u"<="}, {tkWord, u"b"}}));
  // Blanks, the comment and the line break give no tokens with the default settings. A dotted name
  // is one word, a number may begin with its point, and quoted tokens keep their outer quotes and
  // the doubled ones inside.
  EXPECT_EQ(Tokens(scanner, u"SELECT t.a, 12, 1.5, .5 FROM `x``y` WHERE b<>'q''r' -- c\n;"),
            (std::vector<Token>{{tkKeyword, u"SELECT"},
                                {tkWord, u"t.a"},
                                {tkSeparator, u","},
                                {tkInteger, u"12"},
                                {tkSeparator, u","},
                                {tkFloat, u"1.5"},
                                {tkSeparator, u","},
                                {tkFloat, u".5"},
                                {tkKeyword, u"FROM"},
                                {tkQuotedIdentifier, u"`x``y`"},
                                {tkKeyword, u"WHERE"},
                                {tkWord, u"b"},
                                {tkOperator, u"<>"},
                                {tkString, u"'q''r'"},
                                {tkSeparator, u";"}}));
  // A letter outside ASCII is not taken into a word here but comes out as a token of kind tkOther,
  // like the ampersand.
  EXPECT_EQ(Tokens(scanner, u"(x)&\u00e9"), (std::vector<Token>{{tkBracket, u"("},
                                                                {tkWord, u"x"},
                                                                {tkBracket, u")"},
                                                                {tkOther, u"&"},
                                                                {tkOther, u"\u00e9"}}));
}

TEST(SqlScanner, CountsLinesOfEveryLineEnd) {
  TZMySqlScanner scanner;
  scanner.SetShowLineBreaks(true);
  scanner.SetShowComments(true);
  // A token gets the line on which it begins. The comment starts on 4 and holds two breaks, CR LF
  // and CR, so the string after it is on 6; the LF inside that string puts e on 7.
  scanner.SetText(u"a\r\nb\rc\nd /* x\r\ny\rz */ 'q\nr' e");
  std::vector<std::pair<std::u16string, int>> lines;
  for (;;) {
    int start = 0, line = 0;
    std::u16string token;
    const int kind = scanner.ReadToken(start, line, token);
    if (kind == tkEndOfText) break;
    // Line breaks are switched on above and so arrive as tokens, which are left out to keep the
    // list to visible text.
    if (kind != tkLineBreak) lines.emplace_back(token, line);
  }
  EXPECT_EQ(lines, (std::vector<std::pair<std::u16string, int>>{{u"a", 1},
                                                                {u"b", 2},
                                                                {u"c", 3},
                                                                {u"d", 4},
                                                                {u"/* x\r\ny\rz */", 4},
                                                                {u"'q\nr'", 6},
                                                                {u"e", 7}}));
}

// --- Other dialects and the factory ----------------------------------------------------------

TEST(SqlScanner, FactoryChoosesByDatabaseKind) {
  // The scanner is a temporary that is gone after its own check, so the cast pointer is only
  // compared and not kept.
  EXPECT_NE(dynamic_cast<TZMySqlScanner*>(CreateSqlScanner(0).get()), nullptr);
  EXPECT_NE(dynamic_cast<TZPgSqlScanner*>(CreateSqlScanner(1).get()), nullptr);
  EXPECT_NE(dynamic_cast<TZIbSqlScanner*>(CreateSqlScanner(2).get()), nullptr);
  EXPECT_NE(dynamic_cast<TZMsSqlScanner*>(CreateSqlScanner(3).get()), nullptr);
  EXPECT_NE(dynamic_cast<TZOraSqlScanner*>(CreateSqlScanner(4).get()), nullptr);
  // Kinds 6 and 200 have no scanner class of their own in this list and get the MySQL one.
  EXPECT_NE(dynamic_cast<TZMySqlScanner*>(CreateSqlScanner(6).get()), nullptr);
  EXPECT_NE(dynamic_cast<TZMySqlScanner*>(CreateSqlScanner(200).get()), nullptr);
  EXPECT_EQ(CreateSqlScanner(3)->Dialect(), 3);
}

TEST(SqlScanner, OtherDialectsSplitByTheirRules) {
  // Keeps the texts and drops the line numbers, which these cases do not check.
  auto texts = [](const std::string& script, std::uint8_t dialect) {
    std::vector<std::string> out;
    for (const Statement& s : Split(script, dialect)) out.push_back(s.text);
    return out;
  };
  // Here a semicolon does not split; the word GO on its own line does, in either case, and is
  // itself left out. The line break before it stays in the statement.
  EXPECT_EQ(texts("SELECT 1; -- c\nSELECT 2\ngo\nSELECT 3\nGO", dkMsSql),
            (std::vector<std::string>{"SELECT 1; \nSELECT 2\n", "SELECT 3\n"}));
  EXPECT_EQ(texts("// note\nSELECT 1; /* b */ SELECT 2;", dkInterBase),
            (std::vector<std::string>{"SELECT 1", "SELECT 2"}));
  // The backslash escapes the quote after it, so the first semicolon is still inside the literal.
  EXPECT_EQ(texts("SELECT 'a\\';'; SELECT 2;", dkPostgreSql),
            (std::vector<std::string>{"SELECT 'a\\';'", "SELECT 2"}));
  // The semicolon between the two commands of the rule stands inside brackets and does not split.
  EXPECT_EQ(texts("CREATE RULE r AS ON INSERT TO t DO INSTEAD (INSERT INTO u VALUES (1); "
                  "DELETE FROM v); SELECT 2;",
                  dkPostgreSql),
            (std::vector<std::string>{"CREATE RULE r AS ON INSERT TO t DO INSTEAD (INSERT INTO u "
                                      "VALUES (1); DELETE FROM v)",
                                      "SELECT 2"}));
  // "#" is no comment outside MySQL, "//" none in MySQL.
  EXPECT_EQ(texts("SELECT 1 # 2;", dkOracle), (std::vector<std::string>{"SELECT 1 # 2"}));
  EXPECT_EQ(texts("SELECT 4 // 2;", dkMySql), (std::vector<std::string>{"SELECT 4 // 2"}));
}

TEST(SqlScanner, PostgreSqlDollarQuotesWhenSwitchedOn) {
  TZPgSqlScanner scanner;
  scanner.SetDollarQuotes(true);
  // The string runs from the opening tag to the same tag again, so the semicolon between them is
  // part of the token and only the one after it is a separator.
  EXPECT_EQ(Tokens(scanner, u"$fn$ a; b $fn$;"),
            (std::vector<Token>{{tkString, u"$fn$ a; b $fn$"}, {tkSeparator, u";"}}));
}

struct WrapCase {
  const char* name;
  std::uint8_t dialect;  // 255: the base scanner
  std::u16string text;
  // Used in both directions, as the expected result of wrapping and as the input of unwrapping.
  std::u16string wrapped;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
  *os << c.name;
}

class StringWrapping : public ::testing::TestWithParam<WrapCase> {};

TEST_P(StringWrapping, WrapsAndUnwrapsBack) {
  const WrapCase& c = GetParam();
  std::unique_ptr<TZScanner> scanner;
  // The base scanner is not to be had from the factory, which answers an unknown kind such as 200
  // with a MySQL scanner, so it is built directly.
  if (c.dialect == 255) {
    scanner = std::make_unique<TZScanner>();
  } else {
    scanner = CreateSqlScanner(c.dialect);
  }
  EXPECT_EQ(scanner->WrapString(c.text), c.wrapped);
  EXPECT_EQ(scanner->UnwrapString(c.wrapped), c.text);
}

// The base scanner puts double quotes around the text and leaves the single quote inside alone,
// InterBase and MySQL double it, and PostgreSQL puts a backslash before it. The MySQL literals
// need the s suffix because they hold a NUL or may be measured by length. Literals are split after
// the escape x1a because the next letter, e or c, is a hex digit and would be read as part of it.
INSTANTIATE_TEST_SUITE_P(Dialects, StringWrapping,
                         ::testing::Values(WrapCase{"Base", 255, u"a'b", u"\"a'b\""},
                                           WrapCase{"Interbase", dkInterBase, u"it's", u"'it''s'"},
                                           WrapCase{"MySql", dkMySql,
                                                    u"a\0b\nc\rd\x1a"
                                                    u"e\"f'g\\h\ti"s,
                                                    u"'a\\0b\\nc\\rd\\Ze\\\"f''g\\\\h\\ti'"s},
                                           WrapCase{"PostgreSql", dkPostgreSql,
                                                    u"a\tb\x1a"
                                                    u"c'",
                                                    u"'a\\tb\x1a"
                                                    u"c\\''"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SqlScanner, MySqlUnwrapResolvesDoubledQuotesAndStopsAtALoneBackslash) {
  TZMySqlScanner scanner;
  EXPECT_EQ(scanner.UnwrapString(u"'it''s'"), u"it's");
  // The backslash before a percent sign is kept, while the one before x, which has no special
  // meaning, is dropped.
  EXPECT_EQ(scanner.UnwrapString(u"'a\\%b\\x'"), u"a\\%bx");
  // The outer quotes go first, which leaves a backslash with nothing after it, and reading stops
  // there. DecodeSQLString refuses the same text when escapes are on.
  EXPECT_EQ(scanner.UnwrapString(u"'ab\\'"), u"ab");
  EXPECT_EQ(scanner.UnwrapString(u"'"), u"");
  EXPECT_EQ(scanner.UnwrapString(u""), u"");
}

// --- Malformed input -------------------------------------------------------------------------

TEST(SqlScanner, MalformedInputEndsCleanly) {
  // Mostly quotes, comments, DELIMITER lines and bodies cut off at an awkward place, with stray
  // END words, lone line ends and half a surrogate pair. The NUL is built with a count because a
  // literal would end at it and give an empty text.
  const std::vector<std::u16string> texts = {u"",
                                             u" ",
                                             u"\r",
                                             u"\n",
                                             u"\r\n",
                                             u";",
                                             u"'",
                                             u"'abc",
                                             u"\"abc\\",
                                             u"`abc",
                                             u"/*",
                                             u"/* abc *",
                                             u"-- abc",
                                             u"--",
                                             u"#",
                                             u"/*!",
                                             u"/*M",
                                             u"DELIMITER",
                                             u"DELIMITER ",
                                             u"DELIMITER $$",
                                             u"DELIMITER\r",
                                             u"delimiter $$\r\nSELECT 1$",
                                             u"SELECT 'a\\",
                                             u"CREATE PROCEDURE p() BEGIN",
                                             u"CREATE DEFINER=",
                                             u"END lbl; END; END;",
                                             u"$",
                                             u"$a$ x",
                                             u"lbl: BEGIN END",
                                             std::u16string(1, u'\0'),
                                             u"\xd800",
                                             u"<",
                                             u">"};
  for (std::uint8_t dialect : {0, 1, 2, 3, 4}) {
    for (const std::u16string& text : texts) {
      SCOPED_TRACE(Utf16ToUtf8(text));
      std::unique_ptr<TZSqlScanner> scanner = BatchScanner(dialect);
      // Gives the texts with dollar signs a way into tag reading; for the other dialects the cast
      // is null and nothing is set.
      if (auto* pg = dynamic_cast<TZPgSqlScanner*>(scanner.get())) pg->SetDollarQuotes(true);
      scanner->SetText(text);
      int count = 0;
      // These texts are all shorter than 100 characters, so a scanner that takes at least one
      // character per call reaches the end within the bound.
      for (; count < 100; ++count) {
        int start = 0, length = 0, line = 0;
        std::u16string statement;
        scanner->ExtractStatement(start, length, statement, line);
        // Start has to be at least 1 even when nothing is found, because callers subtract 1 and
        // use the result as an offset.
        ASSERT_GE(start, 1);
        ASSERT_GE(length, 0);
        // The range must stay inside the text so that a caller can cut the statement out of its
        // source.
        ASSERT_LE(start - 1 + length, static_cast<int>(text.size()));
        if (length == 0) break;
      }
      // A count of 100 means that length 0 never came, that is, the scanner kept handing out
      // statements without getting to the end.
      EXPECT_LT(count, 100);
    }
  }
}

}  // namespace
}  // namespace dv
