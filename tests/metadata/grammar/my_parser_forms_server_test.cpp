// The statement parser on the forms the server itself writes: one view per family of functions
// with a syntax of their own (full-text search, INTERVAL(), ordered-set functions, dynamic
// columns, CAST and CONVERT, window functions, JSON, history of system-versioned tables, ODBC
// escapes), created on the private server and read back as SHOW CREATE VIEW gives it; and
// procedure bodies of the statement families with a syntax of their own (system-versioned and
// application-time tables, FOR PORTION OF, column and index definitions, WEIGHT_STRING, SHOW,
// ODBC escapes, FOR loops, locking reads, IN and ANY over VALUES), each accepted by the server
// first and read back as it shows the procedure.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include "dataaccess/sql/mysql_literals.h"
#include "metadata/grammar/my_lexer.h"
#include "metadata/grammar/my_parser.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_dependencies.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_views.h"
#include "platform/dataset.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_dep_records.h"
#include "tests/metadata/my_test_database.h"
#include "tests/metadata/parser_refs.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::Dep;
using test::DepList;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

// The fixture objects the texts use.
const char* const kObjects[] = {
    "CREATE TABLE t1 (a INT PRIMARY KEY, b INT, c VARCHAR(100), d DATETIME(6), j LONGTEXT, "
    "dc BLOB, FULLTEXT KEY (c)) ENGINE=InnoDB",
    "CREATE TABLE t2 (a INT PRIMARY KEY, b INT)",
    "CREATE TABLE tv (a INT, s TIMESTAMP(6) GENERATED ALWAYS AS ROW START, e TIMESTAMP(6) "
    "GENERATED ALWAYS AS ROW END, PERIOD FOR SYSTEM_TIME (s, e)) WITH SYSTEM VERSIONING",
    "CREATE TABLE ta (id INT, b INT, s DATE, e DATE, PERIOD FOR p (s, e))",
    "CREATE SEQUENCE s1",
    "CREATE FUNCTION f0(x INT) RETURNS INT RETURN x",
    "CREATE VIEW v0 AS SELECT a, b FROM t2",
};

// The fixture splits the work between two connections: each test opens a PlainSession of its own
// to create views or procedures, and db_ reads back what the server made of them. The database is
// made once for the suite and shared by the tests, while db_ is connected anew for each test.
// Created objects are not dropped one by one, so the tests keep apart by prefix: vf for views, pf
// for procedures.
class ServerWrittenForms : public ::testing::Test {
 protected:
  // gtest calls this once before the first test of the suite, so db_name_ is set before any
  // SetUp() or Records() dereferences it.
  static void SetUpTestSuite() {
    // The objects are created in the order of kObjects, which matters for v0: it selects from t2,
    // so t2 has to come first in the list.
    db_name_ = test::CreateSuiteDatabase("forms", kObjects, " CHARACTER SET utf8mb4");
  }
  // This runs after the last test of the suite. Dropping the database also removes the views and
  // procedures the tests left in it.
  static void TearDownTestSuite() { test::DropSuiteDatabase(db_name_); }

  // A fatal failure in SetUp() makes gtest skip the test body, so the tests can use db_ without
  // checking the connection again.
  void SetUp() override {
    ConfigureMyDatabase(db_, MyTransport::kDirect, *db_name_);
    ASSERT_TRUE(db_.Connect());
  }

  // "t1:0 f0:5" -> the records of this database.
  static std::set<Dep> Records(const std::string& names) {
    // A set, because the order and the repetition of records carry no meaning in the comparison.
    // An empty string yields no words and so an empty set, which is the expectation for a view
    // that uses nothing.
    std::set<Dep> records;
    std::istringstream words(names);
    for (std::string word; words >> word;) {
      // Each word needs its colon. Without one, find() gives npos, npos + 1 wraps to 0, and
      // std::stoi gets the whole word and throws for a name such as "t1".
      const std::size_t colon = word.find(':');
      // For "f0:5" the colon is at 2: substr(0, 2) gives the name "f0" and substr(3) the number 5.
      // The middle member is this suite's database, so an object of the same name in another
      // database would not match.
      records.insert({word.substr(0, colon), *db_name_, std::stoi(word.substr(colon + 1))});
    }
    return records;
  }

  // A pointer set by SetUpTestSuite(). Code that dereferences it, such as SetUp() and Records(),
  // must run between the set-up and the tear-down of the suite.
  static std::string* db_name_;
  TMyDatabase db_;
};

std::string* ServerWrittenForms::db_name_ = nullptr;

// One view to create and what it is expected to use. The family only labels failures; select is
// the text after "CREATE VIEW ... AS", so it must be a complete query without a closing semicolon.
struct TViewForm {
  const char* family;
  const char* select;
  // The kinds seen in the table are 0 for a table, 5 for a function and 6 for a view: t1:0, f0:5,
  // v0:6. Built-in functions are not listed, so a query on PERCENTILE_CONT over t1 expects t1:0
  // alone.
  const char* used;  // what the view uses, as "name:kind"
};

// The position of an entry decides its view's name: the first becomes vf1, the second vf2. Many
// queries hide an f0() call or a subquery on v0 inside the special syntax, as in INTERVAL(f0(b),
// 10), so that a parser that skips over the arguments would lose f0:5 and fail.
const TViewForm kViewForms[] = {
    {"full-text", "SELECT MATCH (c) AGAINST ('x') AS m FROM t1", "t1:0"},
    {"full-text",
     "SELECT a FROM t1 WHERE MATCH (t1.c) AGAINST ('x' IN BOOLEAN MODE) AND MATCH c AGAINST "
     "('z' WITH QUERY EXPANSION) AND MATCH c AGAINST ('y' IN NATURAL LANGUAGE MODE) AND b IN "
     "(SELECT b FROM v0)",
     "t1:0 v0:6"},
    {"INTERVAL", "SELECT INTERVAL(a, 1, 2, 3) AS i, INTERVAL(f0(b), 10) AS j FROM t1",
     "t1:0 f0:5"},
    {"INTERVAL",
     "SELECT d + INTERVAL 1 DAY AS x, INTERVAL 2 HOUR + d AS y, d - INTERVAL (b) MINUTE AS z, "
     "DATE_ADD(d, INTERVAL '1:1' HOUR_MINUTE) AS w, TIMESTAMPADD(MINUTE, 1, d) AS v, "
     "EXTRACT(DAY_MICROSECOND FROM d) AS u FROM t1",
     "t1:0"},
    {"percentile",
     "SELECT PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY a) OVER (PARTITION BY b) AS p FROM t1",
     "t1:0"},
    {"percentile",
     "SELECT PERCENTILE_DISC(0.25) WITHIN GROUP (ORDER BY f0(a) DESC) OVER () AS p FROM t1",
     "t1:0 f0:5"},
    {"median", "SELECT MEDIAN(a) OVER (PARTITION BY b) AS m, MEDIAN(b) OVER () AS n FROM t1",
     "t1:0"},
    {"dynamic columns", "SELECT COLUMN_GET(COLUMN_CREATE('a', 1), 'a' AS SIGNED) AS x", ""},
    {"dynamic columns",
     "SELECT COLUMN_CREATE('a', 1 AS INT, 'b', 'x' AS CHAR, 'c', 1.5 AS DECIMAL(5,2), 'd', "
     "NOW() AS DATETIME(3), 'e', 1 AS UNSIGNED INT, 'f', 1e0 AS DOUBLE, 'g', CURDATE() AS DATE, "
     "'h', CURTIME() AS TIME) AS x",
     ""},
    {"dynamic columns",
     "SELECT COLUMN_ADD(dc, 'a', 2 AS INTEGER) AS x1, COLUMN_DELETE(dc, 'a', 'b') AS x2, "
     "COLUMN_EXISTS(dc, 'a') AS x3, COLUMN_LIST(dc) AS x4, COLUMN_CHECK(dc) AS x5, "
     "COLUMN_JSON(dc) AS x6, COLUMN_GET(dc, 'x' AS CHAR(10) CHARACTER SET utf8mb4) AS x7, "
     "COLUMN_GET(dc, 'y' AS DECIMAL(10,2)) AS x8, COLUMN_GET(dc, 'w' AS BINARY) AS x9 FROM t1",
     "t1:0"},
    {"CAST",
     "SELECT CAST(a AS CHAR) AS x1, CAST(a AS CHAR(10) CHARACTER SET latin1) AS x2, CAST(a AS "
     "NCHAR(5)) AS x3, CAST(a AS BINARY(4)) AS x4, CAST(a AS SIGNED INTEGER) AS x5, CAST(a AS "
     "UNSIGNED) AS x6, CAST(a AS DECIMAL(10,2)) AS x7, CAST(a AS DOUBLE) AS x8, CAST(a AS FLOAT) "
     "AS x9, CAST(d AS DATE) AS y1, CAST(d AS TIME(3)) AS y2, CAST(d AS DATETIME(6)) AS y3, "
     "CAST(a AS INTERVAL DAY_SECOND(2)) AS y4, CAST(c AS inet6) AS y5, CAST(a AS VARCHAR(10)) AS "
     "y6 FROM t1",
     "t1:0"},
    {"CONVERT",
     "SELECT CONVERT(a, CHAR(3)) AS x1, CONVERT(c USING latin1) AS x2, CONVERT(c, CHAR "
     "CHARACTER SET utf8mb4) AS x3, BINARY c AS x4, c COLLATE utf8mb4_bin AS x5, CHAR(77, 78 "
     "USING utf8mb4) AS x6, CONVERT(f0(a), SIGNED) AS x7 FROM t1",
     "t1:0 f0:5"},
    {"WEIGHT_STRING",
     "SELECT WEIGHT_STRING(c) AS x1, WEIGHT_STRING(c AS CHAR(3)) AS x2, WEIGHT_STRING(c AS "
     "BINARY(4)) AS x3, WEIGHT_STRING(c, 1, 2, 3) AS x4 FROM t1",
     "t1:0"},
    {"window",
     "SELECT ROW_NUMBER() OVER w AS x1, RANK() OVER (ORDER BY a) AS x2, DENSE_RANK() OVER "
     "(PARTITION BY b ORDER BY a DESC) AS x3, PERCENT_RANK() OVER w AS x4, CUME_DIST() OVER w "
     "AS x5, NTILE(3) OVER w AS x6, FIRST_VALUE(a) OVER (ORDER BY a ROWS BETWEEN UNBOUNDED "
     "PRECEDING AND CURRENT ROW) AS x7, LAST_VALUE(a) OVER (ORDER BY a RANGE BETWEEN 1 "
     "PRECEDING AND 2 FOLLOWING) AS x8, NTH_VALUE(a, 2) OVER w AS x9, LEAD(a, 1) OVER w AS y1, "
     "LAG(a) OVER w AS y2, SUM(f0(a)) OVER (ROWS BETWEEN 2 PRECEDING AND UNBOUNDED FOLLOWING) "
     "AS y3, COUNT(*) OVER w AS y4 FROM t1 WINDOW w AS (ORDER BY a)",
     "t1:0 f0:5"},
    {"JSON",
     "SELECT JSON_VALUE(j, '$.a') AS x1, JSON_QUERY(j, '$.b') AS x2, JSON_ARRAYAGG(a ORDER BY a "
     "LIMIT 3) AS x3, JSON_OBJECTAGG(c, a) AS x4, JSON_ARRAYAGG(DISTINCT b) AS x5, "
     "JSON_OBJECT('a', 1) AS x6, JSON_SET(j, '$.a', 1) AS x7 FROM t1 GROUP BY b",
     "t1:0"},
    {"JSON",
     "SELECT jt.v FROM t1, JSON_TABLE(t1.j, '$[*]' COLUMNS (n FOR ORDINALITY, v INT PATH '$.v' "
     "DEFAULT '0' ON EMPTY NULL ON ERROR, e INT EXISTS PATH '$.e', NESTED PATH '$.k[*]' COLUMNS "
     "(k VARCHAR(10) PATH '$'))) AS jt",
     "t1:0"},
    {"system time", "SELECT a FROM tv FOR SYSTEM_TIME AS OF TIMESTAMP '2020-01-01 00:00:00'",
     "tv:0"},
    {"system time",
     "SELECT a FROM tv FOR SYSTEM_TIME BETWEEN TIMESTAMP'2020-01-01 00:00:00' AND NOW()", "tv:0"},
    {"system time", "SELECT a FROM tv FOR SYSTEM_TIME FROM '2020-01-01 00:00:00' TO NOW()",
     "tv:0"},
    {"system time", "SELECT a FROM tv FOR SYSTEM_TIME ALL", "tv:0"},
    {"VALUES", "VALUES (1, 'a'), (2, 'b')", ""},
    {"VALUES",
     "SELECT a FROM t1 WHERE a IN (VALUES (1), (2)) AND b = ANY (VALUES (3), (f0(4))) AND a NOT "
     "IN (VALUES (5)) AND b <> ALL (VALUES (6))",
     "t1:0 f0:5"},
    {"locking", "SELECT a FROM t1 LOCK IN SHARE MODE SKIP LOCKED", "t1:0"},
    {"locking", "SELECT a FROM t1 FOR UPDATE SKIP LOCKED", "t1:0"},
    {"ODBC escapes",
     "SELECT { d '2020-01-01' } AS x1, { ts '2020-01-01 00:00:00' } AS x2, { t '10:00:00' } AS "
     "x3, t1.b FROM { OJ t1 LEFT OUTER JOIN v0 ON t1.a = v0.a }",
     "t1:0 v0:6"},
};

// Works in two passes: the first creates every view, the second looks each up, parses its text and
// compares its dependencies. The lists therefore need only one refresh between the passes instead
// of one per view.
TEST_F(ServerWrittenForms, EveryViewTextTheServerWritesIsRead) {
  PlainSession session;
  // The queries name their tables without a database, so the session must have the suite's
  // database as its current one before the first CREATE VIEW.
  session.Exec("USE " + QuoteMySqlName(*db_name_));
  int number = 0;
  for (const TViewForm& form : kViewForms) {
    // The number is raised before use, so names start at vf1. The second pass must count in the
    // same way over the same array to find the same views.
    const std::string name = "vf" + std::to_string(++number);
    session.Exec("CREATE VIEW " + name + " AS " + form.select);
  }
  // The views were created through another session after db_ had connected, so its lists are read
  // again before the lookup by name.
  db_.Refresh();
  db_.Tables().Refresh();
  db_.Views().Refresh();
  // Counting starts over, so that entry n is again paired with view vfn. Without the reset the
  // second pass would look for names beyond the last view created.
  number = 0;
  for (const TViewForm& form : kViewForms) {
    const std::string name = "vf" + std::to_string(++number);
    // The trace lives for one turn of the loop and adds the family and the query as written to
    // each failure message, since the view's name alone is only a number.
    SCOPED_TRACE(std::string(form.family) + ": " + form.select);
    TMyView* view = db_.Views().FindByName(name);
    // This ends the whole test when a view is missing, as the lines below dereference the pointer.
    // The EXPECT checks further down let the remaining views run.
    ASSERT_NE(view, nullptr);
    // The text as the server gave it (the scan reads it laid out on lines).
    const std::string text = view->CreateDefinition();
    // rfind() with position 0 can only match at the very start, so this is a "starts with" test.
    // It makes sure that the full CREATE statement is parsed below and not just the query.
    ASSERT_EQ(text.rfind("CREATE ALGORITHM=", 0), 0u) << text;
    // ParseMySQL gives null for a text with a syntax error, and that is all this check looks at;
    // the references are checked through the view's dependencies. The server's own version is
    // passed because it decides which version comments in the text are read.
    EXPECT_NE(ParseMySQL(text, false, kMyParserDefaultSqlMode,
                         static_cast<std::uint32_t>(db_.ServerVersion)),
              nullptr)
        << text;
    DepList used;
    view->GetDependencies(nullptr, used.get(), false);
    // The flag is checked next to the records because an empty list alone proves little: for
    // "VALUES (1, 'a'), (2, 'b')" no records are expected, which would look the same if the
    // dependencies had not been determined.
    EXPECT_TRUE(view->DependenciesKnown()) << text;
    const std::vector<Dep> records = used.Records(true);
    // Turning the records into a set drops their order and duplicates, so "t1:0 v0:6" matches
    // whichever of the two is reported first. A missing record fails, and so does an extra one.
    EXPECT_EQ(std::set<Dep>(records.begin(), records.end()), Records(form.used)) << text;
  }
}

// One procedure body and the references expected from the parser alone. Unlike the records of a
// view, these are not matched with existing objects.
struct TBodyForm {
  const char* family;
  // This may hold several statements parted by semicolons, but must not end with one, as the test
  // adds "; END" itself. Declarations have to come first, because the text directly follows BEGIN.
  const char* statement;
  // Written as "name@qualifier:kind" in order of name; the qualifier is empty here since the
  // bodies use plain names. Kind 1 covers tables, views and sequences alike (t1@:1, v0@:1, s1@:1),
  // and 2 is a function call. An empty string means a text that parses without references, which
  // differs from a syntax error.
  const char* refs;  // the references of the procedure's text
};

// The procedures are created but not called, so the statements never run: tables such as t3 need
// not exist, and the DELETE entries remove nothing. In the SHOW entries the object shown is not a
// reference, while a table in the WHERE subquery is: "SHOW INDEX FROM t1 ..." expects nothing,
// "... WHERE Name IN (SELECT c FROM t1)" expects t1@:1.
const TBodyForm kBodyForms[] = {
    {"system versioning",
     "CREATE TABLE t3 (x INT, s TIMESTAMP(6) GENERATED ALWAYS AS ROW START INVISIBLE, e "
     "TIMESTAMP(6) GENERATED ALWAYS AS ROW END INVISIBLE, PERIOD FOR SYSTEM_TIME(s, e)) WITH "
     "SYSTEM VERSIONING",
     "t3@:1"},
    {"system versioning",
     "CREATE TABLE t4 (x INT, s BIGINT UNSIGNED AS ROW START, e BIGINT UNSIGNED AS ROW END, "
     "PERIOD FOR SYSTEM_TIME (s, e), y INT WITHOUT SYSTEM VERSIONING) ENGINE=InnoDB WITH SYSTEM "
     "VERSIONING",
     "t4@:1"},
    {"system versioning",
     "CREATE TABLE t5 (a INT, s TIMESTAMP(6) AS ROW START, e TIMESTAMP(6) AS ROW END, PERIOD FOR "
     "SYSTEM_TIME(s, e)) WITH SYSTEM VERSIONING PARTITION BY SYSTEM_TIME INTERVAL 1 MONTH "
     "(PARTITION p0 HISTORY, PARTITION pn CURRENT)",
     "t5@:1"},
    {"system versioning", "CREATE TABLE t6 (a INT WITH SYSTEM VERSIONING, b INT)", "t6@:1"},
    {"system versioning",
     "SELECT a FROM tv FOR SYSTEM_TIME AS OF TIMESTAMP NOW() - INTERVAL 1 DAY", "tv@:1"},
    {"system versioning",
     "SELECT a FROM tv FOR SYSTEM_TIME BETWEEN TIMESTAMP TIMESTAMP'2020-01-01 00:00:00' AND "
     "TIMESTAMP NOW() WHERE a IN (SELECT a FROM t1)",
     "t1@:1, tv@:1"},
    {"system versioning", "SELECT a FROM tv FOR SYSTEM_TIME AS OF TRANSACTION 1", "tv@:1"},
    {"system versioning", "DELETE HISTORY FROM tv BEFORE SYSTEM_TIME TIMESTAMP NOW()", "tv@:1"},
    {"application time",
     "CREATE TABLE t7 (id INT, s DATE, e DATE, PERIOD FOR p(s, e), UNIQUE (id, p WITHOUT "
     "OVERLAPS))",
     "t7@:1"},
    {"application time",
     "CREATE TABLE t8 (id INT, s DATETIME, e DATETIME, PERIOD FOR app (s, e), PRIMARY KEY (id, "
     "app WITHOUT OVERLAPS))",
     "t8@:1"},
    {"application time",
     "DELETE FROM ta FOR PORTION OF p FROM '2020-01-01' TO '2021-01-01' WHERE id = 1", "ta@:1"},
    {"application time",
     "DELETE FROM ta FOR PORTION OF p FROM CURDATE() TO (SELECT MAX(d) FROM t1)", "t1@:1, ta@:1"},
    {"application time",
     "UPDATE ta FOR PORTION OF p FROM '2020-01-01' TO '2021-01-01' SET b = f0(b) WHERE id = 1",
     "f0@:2, ta@:1"},
    {"column definitions",
     "CREATE TABLE t9 (a INT, d INT REFERENCES t2 (a) ON DELETE CASCADE ON UPDATE SET NULL, e "
     "BIGINT UNSIGNED SERIAL DEFAULT VALUE, f INT DEFAULT (a + 1), g VARCHAR(36) DEFAULT UUID(), "
     "h INT DEFAULT NEXT VALUE FOR s1, c BLOB COMPRESSED, t VARCHAR(5) COMPRESSED=zlib, u DATE "
     "DEFAULT DATE'2020-01-01', q DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE "
     "CURRENT_TIMESTAMP, r TEXT DEFAULT 'x' COMMENT 'y', m INT GENERATED ALWAYS AS (a) VIRTUAL "
     "INVISIBLE, g2 GEOMETRY REF_SYSTEM_ID = 4326)",
     "s1@:1, t2@:1, t9@:1"},
    {"column definitions",
     "CREATE TABLE t13 (a TIMESTAMP(3) NOT NULL DEFAULT NOW(3) ON UPDATE NOW(3), b DATETIME ON "
     "UPDATE CURRENT_TIMESTAMP(), c DATETIME DEFAULT LOCALTIMESTAMP ON UPDATE LOCALTIME)",
     "t13@:1"},
    {"index definitions", "CREATE INDEX ix1 ON t1 (a) IGNORED", "t1@:1"},
    {"index definitions",
     "CREATE OR REPLACE UNIQUE INDEX ix2 USING BTREE ON t1 (b DESC) COMMENT 'x' ALGORITHM = "
     "INPLACE LOCK = NONE",
     "t1@:1"},
    {"index definitions",
     "CREATE TABLE t10 (a INT, b TEXT, INDEX ix (a) IGNORED, KEY k2 (a) NOT IGNORED, UNIQUE KEY "
     "uk (b) USING HASH COMMENT 'x', INDEX USING BTREE (a) KEY_BLOCK_SIZE = 8, FULLTEXT KEY ft "
     "(b), INDEX ix3 (a) CLUSTERING = YES, UNIQUE INDEX ub USING HASH (b), KEY kb (b(3)) USING "
     "BTREE COMMENT 'c' IGNORED)",
     "t10@:1"},
    {"table definitions",
     "CREATE TABLE t11 (a INT, b INT, CONSTRAINT fk FOREIGN KEY ix (a) REFERENCES t2 (a) MATCH "
     "FULL ON DELETE NO ACTION ON UPDATE SET DEFAULT) ENGINE = InnoDB AUTO_INCREMENT = 5 "
     "ROW_FORMAT = DYNAMIC STATS_PERSISTENT = DEFAULT PAGE_COMPRESSED = 1 CHECKSUM = 1 MAX_ROWS "
     "= 10 DATA DIRECTORY = '/tmp' `ENCRYPTED` = YES",
     "t11@:1, t2@:1"},
    {"table definitions",
     "CREATE TABLE t12 (a INT) ENGINE = MERGE UNION = (t1, v0) INSERT_METHOD = LAST",
     "t1@:1, t12@:1, v0@:1"},
    {"WEIGHT_STRING",
     "SELECT WEIGHT_STRING(c AS CHAR(3)), WEIGHT_STRING(c AS BINARY(4)), WEIGHT_STRING(c), "
     "WEIGHT_STRING(c, 1, 2, 3) FROM t1",
     "t1@:1"},
    {"WEIGHT_STRING",
     "SELECT WEIGHT_STRING(c AS CHAR(3) LEVEL 1), WEIGHT_STRING(c LEVEL 1-2), WEIGHT_STRING(c "
     "LEVEL 1 DESC, 2 REVERSE) FROM t1",
     "t1@:1"},
    {"SHOW", "SHOW TABLE STATUS", ""},
    {"SHOW", "SHOW TABLE STATUS FROM mysql LIKE 't%'", ""},
    {"SHOW", "SHOW TABLE STATUS WHERE Name IN (SELECT c FROM t1)", "t1@:1"},
    {"SHOW", "SHOW FULL TABLES IN mysql WHERE Table_type = 'VIEW'", ""},
    {"SHOW", "SHOW FULL COLUMNS FROM t1 WHERE Field = 'a'", ""},
    {"SHOW", "SHOW INDEX FROM t1 WHERE Key_name = 'PRIMARY'", ""},
    {"SHOW", "SHOW OPEN TABLES FROM mysql LIKE 't%'", ""},
    {"SHOW", "SHOW COUNT(*) WARNINGS", ""},
    {"SHOW", "SHOW WARNINGS LIMIT 1, 2", ""},
    {"SHOW", "SHOW CREATE VIEW v0", ""},
    {"SHOW", "SHOW CREATE TABLE t1", ""},
    {"SHOW", "SHOW PROCEDURE STATUS WHERE Db = DATABASE()", ""},
    {"SHOW", "SHOW GRANTS FOR CURRENT_USER()", ""},
    {"SHOW", "SHOW GLOBAL VARIABLES LIKE 'max%'", ""},
    {"SHOW", "SHOW CHARACTER SET WHERE Charset IN (SELECT c FROM v0)", "v0@:1"},
    {"SHOW", "SHOW ENGINE InnoDB STATUS", ""},
    {"SHOW", "SHOW PROFILE CPU, BLOCK IO FOR QUERY 1 LIMIT 1 OFFSET 1", ""},
    {"SHOW", "SHOW BINLOG EVENTS FROM 4 LIMIT 2", ""},
    {"SHOW", "SHOW EXPLAIN FORMAT=JSON FOR 1", ""},
    {"ODBC escapes",
     "SELECT { d '2020-01-01' }, { ts '2020-01-01 00:00:00' }, { t '10:00:00' }, { fn CONCAT('a', "
     "'b') } FROM { OJ t1 LEFT OUTER JOIN t2 ON t1.a = t2.a }",
     "t1@:1, t2@:1"},
    {"ODBC escapes", "SELECT * FROM { oj t1 LEFT OUTER JOIN v0 ON t1.a = v0.a }, ta AS x",
     "t1@:1, ta@:1, v0@:1"},
    {"FOR loops", "FOR i IN REVERSE 1..3 DO INSERT INTO t2 VALUES (i, i); END FOR", "t2@:1"},
    {"FOR loops", "FOR i IN 1 .. f0(3) DO DELETE FROM t2 WHERE a = i; END FOR", "f0@:2, t2@:1"},
    {"FOR loops",
     "DECLARE c1 CURSOR(x INT, y INT) FOR SELECT a FROM t1 WHERE b = x + y; DECLARE c2 CURSOR "
     "FOR SELECT b FROM t2; FOR rec IN c1(2, f0(3)) DO UPDATE t2 SET b = rec.a; END FOR; FOR r2 "
     "IN c2 DO SELECT r2.b; END FOR",
     "f0@:2, t1@:1, t2@:1"},
    {"FOR loops",
     "FOR rec IN (SELECT a FROM t1) DO SELECT rec.a; END FOR; FOR i IN REVERSE f0(1) .. 2 DO "
     "SELECT i; END FOR",
     "f0@:2, t1@:1"},
    {"locking", "SELECT a FROM t1 LOCK IN SHARE MODE SKIP LOCKED", "t1@:1"},
    {"VALUES",
     "SELECT a FROM t1 WHERE a IN (VALUES (1), (2)) AND b = ANY (VALUES (3) ORDER BY 1) AND a "
     "NOT IN (VALUES (4)) AND b <> ALL (VALUES (5), (6)) AND a = SOME (VALUES (f0(7)))",
     "f0@:2, t1@:1"},
    {"special functions",
     "SELECT MATCH (c) AGAINST ('x'), MATCH c AGAINST ('y' IN NATURAL LANGUAGE MODE WITH QUERY "
     "EXPANSION), INTERVAL(a, 1, 2), INTERVAL (a) DAY + d FROM t1",
     "t1@:1"},
    {"special functions",
     "SELECT PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY a) OVER (), MEDIAN(a) OVER (PARTITION "
     "BY b), PERCENTILE_DISC(0.1) WITHIN GROUP (ORDER BY a DESC) OVER (PARTITION BY b) FROM t1",
     "percentile_cont@:2, percentile_disc@:2, t1@:1"},
    {"special functions",
     "SELECT COLUMN_GET(dc, 'a' AS INT), COLUMN_CREATE('a', 1 AS CHAR CHARACTER SET latin1, 'h', "
     "'x' AS CHAR, 'g', 2 AS UNSIGNED INT), COLUMN_ADD(dc, 'x', 1, 'y', 2 AS DOUBLE) FROM "
     "t1",
     "column_add@:2, column_create@:2, column_get@:2, t1@:1"},
};

// Each entry goes the whole way in one turn: create the procedure, read its text and sql_mode
// back, parse, compare. No list of db_ is involved, so no refresh is needed.
TEST_F(ServerWrittenForms, EveryBodyTheServerAcceptsIsRead) {
  PlainSession session;
  session.Exec("USE " + QuoteMySqlName(*db_name_));
  int number = 0;
  for (const TBodyForm& form : kBodyForms) {
    SCOPED_TRACE(std::string(form.family) + ": " + form.statement);
    const std::string name = "pf" + std::to_string(++number);
    // Acceptance by the server comes first, since a body it refuses would say nothing about the
    // parser. A refusal throws and ends the test at that entry.
    ASSERT_NO_THROW(
        session.Exec("CREATE PROCEDURE " + name + "() BEGIN " + form.statement + "; END"));
    // Both stay empty if the query returns no row. The search for the statement below then fails,
    // so an empty text never reaches the parser.
    std::string sql_mode, text;
    // The procedure's name is qualified with the database, so the query does not depend on what
    // the current database of db_ is.
    ExecForEachRow(&db_, "SHOW CREATE PROCEDURE " + QuoteMySqlName(*db_name_) + "." + name, 0,
                   [&](TDataSet& row, std::int32_t) {
                     // The columns of SHOW CREATE PROCEDURE count from 0: the name, the sql_mode
                     // the procedure was created under, then its CREATE statement.
                     sql_mode = row.Fields(1)->AsString();
                     text = row.Fields(2)->AsString();
                   });
    // The server keeps a routine's body as it was written, whereas it rewrites a view's query.
    // Finding the statement unchanged shows that the parser is given exactly the form listed in
    // the table.
    ASSERT_NE(text.find(form.statement), std::string::npos) << text;
    // The text is lexed under the mode stored with the procedure, not the parser's default,
    // because the mode decides for instance whether double quotes hold a string or a name.
    const auto context = ParseMySQL(text, false, MySqlModeFromText(sql_mode),
                                    static_cast<std::uint32_t>(db_.ServerVersion));
    // A syntax error leaves the context null, which RefsText writes as "nil". That equals no
    // expected value, not even the empty one, so one comparison covers both the parse and the
    // references.
    EXPECT_EQ(test::RefsText(context.get()), form.refs) << text;
  }
}

}  // namespace
}  // namespace dv
