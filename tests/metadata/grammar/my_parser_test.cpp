// The MySQL statement parser: the references it records for the statement forms of current
// servers, name normalization, sql_mode and version comments, syntax errors, deep nesting and
// random input.
#include "metadata/grammar/my_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "metadata/grammar/my_lexer.h"
#include "tests/metadata/parser_refs.h"

namespace dv {
namespace {

// References as "name@qualifier:kind" in the context's order; "nil" after a syntax error.
std::string Refs(const std::string& text, bool fold = false,
                 uint32_t sql_mode = kMyParserDefaultSqlMode, uint32_t version = 0) {
  // The parse result is a temporary that lives until the end of the full expression, so the raw
  // pointer from get() stays valid while RefsText builds its string. With the default version 0,
  // tables inside version comments are not seen.
  return test::RefsText(ParseMySQL(text, fold, sql_mode, version).get());
}

// Not the parser's own default despite the similar name: this mode lacks ANSI_QUOTES, so "x" is a
// string here, while under kMyParserDefaultSqlMode it is a name.
const uint32_t kDefaultMode = MySqlModeFromText("STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION");

TEST(MyParser, GrammarAndLexerAgreeOnEveryWord) {
  // Comparing with an empty list, rather than testing for emptiness, makes gtest print the
  // offending words when the check fails.
  EXPECT_EQ(MyParserUnknownWords(), std::vector<std::string>());
}

// A statement and its expected references. The name is only printed on failure; refs must match
// the output of Refs() to the letter, including the order and the ", " between entries, or be
// "nil" for a text that must not parse.
struct TRefCase {
  const char* name;
  const char* text;
  const char* refs;
};

// Name normalization and the recording rules.
TEST(MyParser, RecordsEachReferenceOnceWithItsQualifier) {
  // The kinds used here are 1 for a table, 2 for a function, 3 for a procedure and 4 for a
  // function with a qualifier. "CALL Db.MyProc(MyFunc(1), Db2.Other(2))" shows three of them: the
  // routine names become lower case, but the qualifiers Db and Db2 keep theirs. The entries rely
  // on the default mode of Refs(), under which double quotes enclose a name.
  const TRefCase cases[] = {
      {"qualified and plain", "SELECT * FROM db1.t1 JOIN t2", "t1@db1:1, t2@:1"},
      {"same qualifier once, two qualifiers twice",
       "SELECT * FROM db1.t JOIN db1.t AS x JOIN db2.t y", "t@db1:1, t@db2:1"},
      {"case kept without folding", "SELECT * FROM T1, t1", "T1@:1, t1@:1"},
      {"doubled backquote halved", "SELECT * FROM `a``b`", "a`b@:1"},
      {"routines lower-cased", "CALL Db.MyProc(MyFunc(1), Db2.Other(2))",
       "myfunc@:2, myproc@Db:3, other@Db2:4"},
      {"keyword-named built-ins are no routines",
       "SELECT DATE(d), YEAR(d), USER(), avg(d), PASSWORD('x'), f(x), `status`(y) FROM t",
       "f@:2, status@:2, t@:1"},
      {"lexer's function names are built-ins", "SELECT CONCAT(a, b), count(*), ABS(c) FROM t",
       "t@:1"},
      {"columns and aliases are no references", "SELECT t.a, db.t.b, x.c FROM t x WHERE x.d = 1",
       "t@:1"},
      {"double quotes name under ANSI_QUOTES", "SELECT \"a\"\"b\".c FROM \"a\"\"b\"", "a\"b@:1"},
      {"syntax error", "SELECT FROM WHERE", "nil"},
      {"a statement cut short", "ALTER TABLE", "nil"},
      {"an index without its name", "CREATE INDEX ON t (a)", "nil"},
  };
  // EXPECT keeps the loop going after a mismatch, so one run reports all failing cases by name.
  for (const auto& c : cases) EXPECT_EQ(Refs(c.text), c.refs) << c.name;
  // With folding on, T1 and t1 become one name and are recorded once, and the qualifier Db is
  // folded too. The same pair gives two references in the table above, where folding is off.
  EXPECT_EQ(Refs("SELECT * FROM T1, t1 JOIN Db.X", true), "t1@:1, x@db:1");
}

// Statement forms of SHOW CREATE texts of current servers.
TEST(MyParser, ReadsWhatCurrentServersWrite) {
  // A view's own name is among its references (v1@:1), but the name of a created procedure,
  // function, trigger or event is not; a trigger records the table it is on. A CTE's name hides a
  // table only within its scope: in "SELECT * FROM (WITH c AS (SELECT 1) SELECT * FROM c) x JOIN
  // c" the inner c is the CTE and the last one a table, hence c@:1.
  const TRefCase cases[] = {
      {"view as MariaDB shows it",
       "CREATE ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW `v1` AS "
       "select `t`.`a` AS `a`,`u`.`b` AS `b` from (`t` join `db2`.`u` on(`t`.`id` = `u`.`id`)) "
       "where `t`.`a` > 1 WITH CASCADED CHECK OPTION",
       "t@:1, u@db2:1, v1@:1"},
      {"view with union, subqueries and derived table",
       "CREATE VIEW v AS SELECT a FROM t1 WHERE b IN (SELECT b FROM t2) AND EXISTS (SELECT 1 FROM "
       "t3 WHERE t3.x = t1.x) UNION ALL SELECT d.a FROM (SELECT a FROM t4) AS d",
       "t1@:1, t2@:1, t3@:1, t4@:1, v@:1"},
      {"CTE names are no tables",
       "WITH c AS (SELECT * FROM t), d (x) AS (SELECT x FROM c) SELECT * FROM c JOIN d JOIN e",
       "e@:1, t@:1"},
      {"a CTE's name refers to the table inside its own body",
       "WITH t AS (SELECT * FROM t) SELECT * FROM t", "t@:1"},
      {"recursive CTE",
       "WITH RECURSIVE r (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 10) "
       "SELECT * FROM r, base",
       "base@:1"},
      {"CTE scope ends with its query",
       "SELECT * FROM (WITH c AS (SELECT 1) SELECT * FROM c) x JOIN c", "c@:1"},
      {"window functions",
       "SELECT ROW_NUMBER() OVER (PARTITION BY a ORDER BY b DESC), SUM(c) OVER w, "
       "LAG(c, 1) OVER (ORDER BY b ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) "
       "FROM t WINDOW w AS (PARTITION BY a)",
       "t@:1"},
      {"EXCEPT and INTERSECT",
       "SELECT a FROM t1 EXCEPT SELECT a FROM t2 INTERSECT SELECT a FROM t3",
       "t1@:1, t2@:1, t3@:1"},
      {"introducers and bit literals",
       "SELECT _utf8mb4'x' COLLATE utf8mb4_bin, _binary 0x41, b'0101', 0b11, X'4142', "
       "N'n', _latin1'y' FROM t",
       "t@:1"},
      {"sequences",
       "SELECT NEXT VALUE FOR s1, PREVIOUS VALUE FOR db.s2, NEXTVAL(s3), LASTVAL(`s4`), "
       "SETVAL(s5, 10)",
       "s1@:1, s2@db:1, s3@:1, s4@:1, s5@:1"},
      {"INSERT SELECT with RETURNING",
       "INSERT INTO t1 (a, b) SELECT a, f(b) FROM t2 ON DUPLICATE KEY UPDATE b = VALUES(b)",
       "f@:2, t1@:1, t2@:1"},
      {"DELETE RETURNING", "DELETE FROM t WHERE a = 1 RETURNING a, b", "t@:1"},
      {"MySQL's JSON operators", "SELECT j->'$.a', t.j->>'$.b', a - >b FROM t", "nil"},
      {"MySQL's JSON operators without the stray one", "SELECT j->'$.a', t.j->>'$.b' FROM t",
       "t@:1"},
      {"MySQL's TABLE statement", "TABLE db.t ORDER BY a LIMIT 1", "t@db:1"},
      {"aggregate function as MariaDB shows it",
       "CREATE DEFINER=`u`@`%` AGGREGATE FUNCTION `agg`(x INT) RETURNS int(11)\nBEGIN DECLARE s "
       "INT DEFAULT 0; DECLARE CONTINUE HANDLER FOR NOT FOUND RETURN s; LOOP FETCH GROUP NEXT "
       "ROW; SET s = s + (SELECT COUNT(*) FROM t2); END LOOP; END",
       "t2@:1"},
      {"MySQL's row alias", "INSERT INTO t (a) VALUES (1) AS new ON DUPLICATE KEY UPDATE b = new.a",
       "t@:1"},
      {"INSERT RETURNING", "INSERT INTO t VALUES (1, 'x'), (2, DEFAULT) RETURNING id", "t@:1"},
      {"multi-table UPDATE and DELETE",
       "UPDATE t1 JOIN t2 ON t1.id = t2.id SET t1.a = t2.a WHERE t2.b IS NOT NULL", "t1@:1, t2@:1"},
      {"multi-table DELETE names its tables in FROM",
       "DELETE a, b FROM t1 AS a JOIN t2 AS b USING (id) WHERE a.x = 1", "t1@:1, t2@:1"},
      {"DELETE ... USING", "DELETE FROM a.*, b USING t1 AS a, t2 AS b WHERE a.id = b.id",
       "t1@:1, t2@:1"},
      {"REPLACE ... SET", "REPLACE INTO t SET a = g(1)", "g@:2, t@:1"},
      {"expressions of every kind",
       "SELECT CASE WHEN a BETWEEN 1 AND 2 THEN 'x' ELSE 'y' END, CAST(a AS CHAR(10)), "
       "CONVERT(b USING utf8mb4), CONVERT(b, SIGNED), EXTRACT(YEAR FROM d), "
       "SUBSTRING(s FROM 2 FOR 3), TRIM(LEADING 'x' FROM s), POSITION('a' IN s), "
       "DATE_ADD(d, INTERVAL 1 DAY), d + INTERVAL 2 HOUR, TIMESTAMPDIFF(SECOND, d, e), "
       "GROUP_CONCAT(DISTINCT a ORDER BY a SEPARATOR ';'), COUNT(DISTINCT a, b), "
       "a LIKE 'x%' ESCAPE '!', a NOT REGEXP '^b', a <=> NULL, a IS NOT TRUE, NOT a XOR b, "
       "@v := 1, @@session.sql_mode, @`q`, ~a, !a, a DIV 2 MOD 3, a << 1 | b & c ^ d, "
       "MATCH (a, b) AGAINST ('x' IN BOOLEAN MODE), DATE '2024-01-01', ROW(1, 2) = (a, b), "
       "a = ANY (SELECT x FROM u), IF(a, b, c), LEFT(s, 1), CURRENT_TIMESTAMP, NOW(6), "
       "CHAR(65 USING ascii), BINARY s, s COLLATE utf8mb4_bin FROM t FOR UPDATE",
       "t@:1, u@:1"},
      {"keywords as plain names",
       "SELECT status, `date`, date, comment, data, value, year, level, name, text FROM log",
       "log@:1"},
      {"procedure with a cursor loop, handler and SIGNAL",
       "CREATE DEFINER=`root`@`%` PROCEDURE `p1`(IN a INT, OUT b VARCHAR(20) CHARSET utf8mb4)\n"
       "    MODIFIES SQL DATA\n    COMMENT 'c'\nBEGIN\n"
       "  DECLARE done INT DEFAULT FALSE;\n"
       "  DECLARE v DECIMAL(10,2);\n"
       "  DECLARE bad CONDITION FOR SQLSTATE '45000';\n"
       "  DECLARE cur CURSOR FOR SELECT x FROM t1 WHERE y = a;\n"
       "  DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = TRUE;\n"
       "  DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN GET DIAGNOSTICS CONDITION 1 @m = "
       "MESSAGE_TEXT; RESIGNAL; END;\n"
       "  OPEN cur;\n"
       "  read_loop: LOOP\n"
       "    FETCH cur INTO v;\n"
       "    IF done THEN LEAVE read_loop; ELSEIF v < 0 THEN SIGNAL bad SET MESSAGE_TEXT = "
       "'negative'; ELSE ITERATE read_loop; END IF;\n"
       "    INSERT INTO log (v) VALUES (v);\n"
       "  END LOOP read_loop;\n"
       "  CLOSE cur;\n"
       "  WHILE a > 0 DO SET a = a - 1; END WHILE;\n"
       "  REPEAT SET a = a + 1; UNTIL a > 5 END REPEAT;\n"
       "  CASE a WHEN 1 THEN CALL p2(); ELSE BEGIN END; END CASE;\n"
       "  GET DIAGNOSTICS @n = NUMBER, @r = ROW_COUNT;\n"
       "  SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'x', MYSQL_ERRNO = 1001;\n"
       "  SELECT COUNT(*) INTO b FROM t2;\n"
       "END",
       "log@:1, p2@:3, t1@:1, t2@:1"},
      {"function as MariaDB shows it",
       "CREATE DEFINER=`root`@`localhost` FUNCTION `f1`(`x` int(11)) RETURNS int(11)\n"
       "    DETERMINISTIC\nRETURN x + (SELECT COUNT(*) FROM t) + db2.g(x)",
       "g@db2:4, t@:1"},
      {"trigger with FOLLOWS",
       "CREATE DEFINER=`root`@`localhost` TRIGGER `trg` BEFORE INSERT ON `t` FOR EACH ROW "
       "FOLLOWS other BEGIN SET NEW.a = (SELECT MAX(a) FROM u) + 1; IF NEW.b IS NULL THEN "
       "SIGNAL SQLSTATE '45000'; END IF; END;",
       "t@:1, u@:1"},
      {"event",
       "CREATE DEFINER=`root`@`localhost` EVENT `e` ON SCHEDULE EVERY 1 DAY STARTS "
       "'2026-01-01 00:00:00' ON COMPLETION NOT PRESERVE ENABLE DO DELETE FROM log WHERE d < "
       "NOW() - INTERVAL 7 DAY",
       "log@:1"},
      {"MariaDB FOR loops",
       "BEGIN NOT ATOMIC FOR i IN 1..10 DO INSERT INTO t VALUES (i); END FOR; "
       "FOR r IN (SELECT a FROM u) DO CALL p(r.a); END FOR; END",
       "p@:3, t@:1, u@:1"},
      {"temporary tables and transactions",
       "BEGIN CREATE TEMPORARY TABLE IF NOT EXISTS tmp (id INT NOT NULL PRIMARY KEY, "
       "n VARCHAR(10) DEFAULT 'x') ENGINE=MEMORY; CREATE TABLE c2 AS SELECT * FROM src; "
       "START TRANSACTION; TRUNCATE TABLE tmp; COMMIT; DROP TEMPORARY TABLE IF EXISTS tmp; "
       "PREPARE s FROM @sql; EXECUTE s USING @a; DEALLOCATE PREPARE s; END",
       "c2@:1, src@:1, tmp@:1"},
  };
  // The mode is given explicitly, so these texts are read without ANSI_QUOTES, unlike the other
  // two tables of cases, which use the default of Refs(). Folding stays off, so names are compared
  // in the case they were written in.
  for (const auto& c : cases) EXPECT_EQ(Refs(c.text, false, kDefaultMode), c.refs) << c.name;
}

// The words that start a form of their own only where the following tokens say so, and are
// plain names or literals elsewhere.
TEST(MyParser, TellsTheSpecialFormsFromNamesByWhatFollows) {
  // Most entries put the special form and the plain use of a word into one statement, so that
  // deciding by the word alone fails one of them. After "FOR SYSTEM_TIME ALL JOIN g ON g.a BETWEEN
  // timestamp AND 3", for example, timestamp must be a column again, while in "FROM TIMESTAMP
  // timestamp + INTERVAL 1 DAY TO" the first is the unit and the second a column.
  const TRefCase cases[] = {
      {"INTERVAL() holds a list, INTERVAL (n) DAY a single value",
       "SELECT INTERVAL(a, 1, f(2, 3)), INTERVAL (1) DAY + d, d - INTERVAL (b) MINUTE FROM t",
       "f@:2, t@:1"},
      {"WITHIN GROUP ( after a call; a column or alias named within before GROUP BY",
       "SELECT PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY a) OVER (), within FROM t GROUP BY "
       "within",
       "percentile_cont@:2, t@:1"},
      {"TIMESTAMP as the unit of a history point, a literal, a call and a column",
       "SELECT timestamp FROM h FOR SYSTEM_TIME FROM TIMESTAMP timestamp + INTERVAL 1 DAY TO "
       "TIMESTAMP NOW() JOIN g ON g.a BETWEEN timestamp AND TIMESTAMP '2020-01-01' WHERE "
       "TIMESTAMP(timestamp) > 0",
       "g@:1, h@:1"},
      {"the history clause ends with its last point",
       "SELECT * FROM h FOR SYSTEM_TIME AS OF (SELECT MAX(timestamp) FROM u) JOIN g ON g.a "
       "BETWEEN timestamp AND 3",
       "g@:1, h@:1, u@:1"},
      {"a history clause without points",
       "SELECT * FROM h FOR SYSTEM_TIME ALL JOIN g ON g.a BETWEEN timestamp AND 3", "g@:1, h@:1"},
      {"BEFORE SYSTEM_TIME", "DELETE HISTORY FROM h BEFORE SYSTEM_TIME TIMESTAMP NOW()", "h@:1"},
      {"FOR PORTION OF names a period, then two points",
       "UPDATE t FOR PORTION OF p FROM TIMESTAMP'2020-01-01 00:00:00' TO (SELECT MAX(timestamp) "
       "FROM u) SET a = 1",
       "t@:1, u@:1"},
      {"MATCH with and without parentheses",
       "SELECT (match `t`.`c`, `t`.`d` against ('x' in boolean mode)) FROM t WHERE MATCH (c) "
       "AGAINST ('y')",
       "t@:1"},
      {"typed arguments",
       "SELECT COLUMN_GET(COLUMN_CREATE('a', 1 AS INT), 'a' AS CHAR CHARACTER SET utf8mb4 COLLATE "
       "utf8mb4_bin), WEIGHT_STRING(c AS CHAR(3) LEVEL 1 DESC, 2 REVERSE), CAST(a AS INTERVAL "
       "DAY_SECOND(2)) FROM t",
       "column_create@:2, column_get@:2, t@:1"},
      {"ODBC escapes",
       "SELECT {d '2020-01-01'}, {fn NOW()} FROM { OJ a LEFT OUTER JOIN b ON a.x = b.x }",
       "a@:1, b@:1"},
      {"SHOW's condition names tables, its words do not",
       "SHOW TABLE STATUS FROM db WHERE Name IN (SELECT n FROM t)", "t@:1"},
      {"the tables of a MERGE table", "CREATE TABLE m (a INT) ENGINE=MERGE UNION=(db.t1, t2)",
       "m@:1, t1@db:1, t2@:1"},
  };
  // A word taken for the wrong form shows up either as "nil" or as a changed list of references;
  // both fail the same comparison.
  for (const auto& c : cases) EXPECT_EQ(Refs(c.text), c.refs) << c.name;
}

// Parses texts under different modes or versions and expects different results, which shows that
// both arguments reach the lexer. Where the mode makes no difference, the case only checks that
// the text is still read.
TEST(MyParser, LexesByTheTextsOwnModeAndVersion) {
  // Without ANSI_QUOTES a double-quoted text is a string, not a table name.
  EXPECT_EQ(Refs("SELECT \"x\" FROM t", false, kDefaultMode), "t@:1");
  // The quoted text is a string in this mode, and a string cannot stand where FROM needs a table,
  // so the result is a syntax error. The next check reads the same text under ANSI_QUOTES and gets
  // the table x.
  EXPECT_EQ(Refs("SELECT * FROM \"x\"", false, kDefaultMode), "nil");
  EXPECT_EQ(Refs("SELECT * FROM \"x\"", false, kMyParserDefaultSqlMode), "x@:1");
  // Under PIPES_AS_CONCAT || joins strings; otherwise it is OR: both read.
  EXPECT_EQ(Refs("SELECT a || b FROM t", false, kDefaultMode), "t@:1");
  // Under HIGH_NOT_PRECEDENCE every NOT is the high-precedence one.
  EXPECT_EQ(Refs("CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW IF NEW.a NOT IN (SELECT b "
                 "FROM u) AND NOT EXISTS (SELECT 1 FROM w) THEN SET NEW.c = NEW.d IS NOT NULL; "
                 "END IF",
                 false, MySqlModeFromText("HIGH_NOT_PRECEDENCE")),
            "t@:1, u@:1, w@:1");
  // A version comment is read by the servers whose version it names.
  const std::string versioned = "SELECT * FROM t /*!50700 JOIN u */ /*M!100500 JOIN w */";
  // With version 0 both comments are skipped like ordinary ones, so neither u nor w is recorded.
  EXPECT_EQ(Refs(versioned, false, kDefaultMode, 0), "t@:1");
  // 101106 is above both 50700 and 100500, so the contents of both comments are read as part of
  // the statement and add their joins.
  EXPECT_EQ(Refs(versioned, false, kDefaultMode, 101106), "t@:1, u@:1, w@:1");
}

// Uses ParseMySQLWithError, which still returns a context for a text with a syntax error, where
// ParseMySQL returns null. The context then carries the message, the position and the length of
// the offending word.
TEST(MyParser, ReportsTheSyntaxErrorPosition) {
  auto ctx = ParseMySQLWithError("SELECT a FROM t WHERE WHERE", false);
  // Stops here on a null context, since the checks below dereference it.
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->ErrorText, "Syntax error");
  // Positions count from 1. The text before the second WHERE, "SELECT a FROM t WHERE ", has 22
  // characters, so the word starts at 23; the first WHERE, at 17, is valid.
  EXPECT_EQ(ctx->ErrorPos, 23u);
  EXPECT_EQ(ctx->ErrorLen, 5u);
  // A text that parses leaves the message empty, so callers can tell success from failure by
  // ErrorText while getting a context in both cases.
  EXPECT_EQ(ParseMySQLWithError("SELECT 1", false)->ErrorText, "");
}

// The parser must give up on nesting that is too deep by reporting a syntax error; running out of
// stack would end the whole test program. Parentheses and subqueries are tried separately, as they
// nest through different parts of the grammar.
TEST(MyParser, DeepNestingEndsInASyntaxError) {
  // The parentheses are balanced at any depth: nested(2) gives "SELECT ((1)) FROM t". The depth
  // alone can thus be the reason for a failure.
  auto nested = [](int depth) {
    return "SELECT " + std::string(depth, '(') + "1" + std::string(depth, ')') + " FROM t";
  };
  // A moderate depth has to work, so that the limit does not reject ordinary statements. The exact
  // limit is left open: it lies somewhere between 30 and 10000.
  EXPECT_EQ(Refs(nested(30)), "t@:1");
  EXPECT_EQ(Refs(nested(10000)), "nil");
  std::string subqueries = "SELECT * FROM t0";
  // Each turn wraps the statement so far in a new one: after the first it is "SELECT * FROM t1
  // WHERE a IN (SELECT * FROM t0)". The loop ends with t1999 outermost and 1999 subqueries inside
  // one another.
  for (int i = 1; i < 2000; ++i)
    subqueries = "SELECT * FROM t" + std::to_string(i) + " WHERE a IN (" + subqueries + ")";
  EXPECT_EQ(Refs(subqueries), "nil");
}

// Random bytes, random token soups and damaged statements: every parse ends, without a crash,
// in a context or nil.
TEST(MyParser, RandomInputNeverCrashes) {
  const std::vector<std::string> words = {
      "SELECT", "FROM",    "WHERE",   "(",      ")",      ",",           ";",      "`a`",
      "t",      "db",      ".",       "JOIN",   "ON",     "=",           "'x'",    "1",
      "CALL",   "BEGIN",   "END",     "IF",     "THEN",   "CASE",        "WHEN",   "WITH",
      "AS",     "UNION",   "INSERT",  "INTO",   "VALUES", "SET",         "@",      "@@",
      "..",     "FOR",     "DO",      "NEXT",   "VALUE",  "OVER",        "*",      "-",
      "/*!",    "*/",      "\"",      "'",      "\\",     "_utf8mb4'a'", "b'01'",  "0x1F",
      "NOT",    "DECLARE", "HANDLER", "CURSOR", "LOOP",   ":",           "RETURN", "INTERVAL",
      "DAY",    "ROLLUP",  "GROUP",   "BY"};
  // The statement packs many constructs together: a cursor, a handler, a labelled loop, a
  // recursive CTE, a window function, a sequence, a FOR loop and SIGNAL. Damage at a random place
  // therefore hits different rules of the grammar.
  const std::string kSeed =
      "CREATE DEFINER=`root`@`%` PROCEDURE `p1`(IN a INT) BEGIN DECLARE c CURSOR FOR SELECT x "
      "FROM t1; DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = TRUE; l: LOOP FETCH c INTO v; "
      "IF v THEN LEAVE l; END IF; END LOOP l; WITH RECURSIVE r AS (SELECT 1 UNION SELECT n + 1 "
      "FROM r) SELECT ROW_NUMBER() OVER (PARTITION BY a), NEXT VALUE FOR s FROM r JOIN db.t2 "
      "USING (id); FOR i IN 1..10 DO INSERT INTO t VALUES (i) RETURNING id; END FOR; SIGNAL "
      "SQLSTATE '45000' SET MESSAGE_TEXT = _utf8mb4'x'; END";
  // The undamaged statement must parse. Otherwise the damaged copies would all fail at the same
  // early error, and the rules after it would not be exercised.
  ASSERT_NE(ParseMySQL(kSeed, false), nullptr);
  // The fixed seed makes each run produce the same texts, so a crash can be repeated. Adding,
  // removing or reordering calls of rng() changes all texts that follow.
  std::mt19937 rng(20261215);
  // The remainder by 3 picks the kind of text, 1000 rounds for each. Folding, mode and version
  // depend on the remainders by 2, 4 and 5, so after 60 rounds every kind has met every
  // combination of them. No result is compared: reaching the end of the loop is the test.
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // From 0 to 59, so empty texts occur as well. It counts bytes or words in two of the kinds;
    // for damaged statements it only determines the number of edits.
    const int length = static_cast<int>(rng() % 60);
    if (round % 3 == 0) {
      // All 256 byte values may occur, including zero, which std::string holds like any other
      // character, and bytes that are not valid UTF-8.
      for (int i = 0; i < length; ++i) text += static_cast<char>(rng() % 256);
    } else if (round % 3 == 1) {
      // A valid routine with a few bytes deleted, inserted or replaced.
      text = kSeed;
      // Makes 1 to 5 edits, whose kind follows from their number: delete, insert, replace, then
      // delete and insert again. A length of 7 gives 1 + 7 % 5 = 3 edits, one of each kind.
      for (int edit = 0; edit < 1 + length % 5; ++edit) {
        // The text cannot become empty, which would make this a division by zero: at most two of
        // the five edits delete, each no more than 8 bytes, and the seed is far longer than that.
        const std::size_t at = rng() % text.size();
        // erase() stops at the end of the text when fewer bytes are left than asked for. The
        // characters to insert are quotes, brackets and comment signs, 14 in all, so the remainder
        // by 14 never selects the literal's closing zero byte.
        if (edit % 3 == 0)
          text.erase(at, 1 + rng() % 8);
        else if (edit % 3 == 1)
          text.insert(at, 1, "()`'\".;@\\*/!#-"[rng() % 14]);
        else
          text[at] = static_cast<char>(rng() % 256);
      }
    } else {
      // The space after each word keeps neighbours from merging into a different token, so two "@"
      // in a row stay apart and "@@" comes only from its own entry.
      for (int i = 0; i < length; ++i) text += words[rng() % words.size()] + " ";
    }
    (void)ParseMySQL(text, round % 2 == 0, round % 4 < 2 ? kDefaultMode : kMyParserDefaultSqlMode,
                     round % 5 == 0 ? 100000 : 0);
  }
}

}  // namespace
}  // namespace dv
