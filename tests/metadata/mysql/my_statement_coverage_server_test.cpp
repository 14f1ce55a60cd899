// What the statement parser reads from texts no one here wrote: every view, procedure and
// function of the private server's own `sys` schema (read live, so a newer server brings its
// objects along), and one or more statements of every statement family, each first created on
// the server inside a procedure (so the server vouches for it) and then read back as the server
// shows the procedure.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_dependencies.h"
#include "metadata/grammar/my_lexer.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/grammar/my_parser.h"
#include "metadata/mysql/my_routines.h"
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

// Changes only the ASCII letters A to Z, whatever the locale; other bytes, such as those of a
// UTF-8 sequence, stay as they are. The sets of SysSchema hold names in this form, so a lookup
// must bring its key into it as well.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// ---- the sys schema -----------------------------------------------------------------------

class SysSchema : public ::testing::Test {
 protected:
  // Runs before each test of the fixture. The order matters: the connection comes first, then the
  // four collections, which the tests and ExpectedViewDependencies search by name. A failed ASSERT
  // here leaves SetUp at once, and googletest then skips the test body, so no test works on
  // half-loaded lists.
  void SetUp() override {
    ConfigureMyDatabase(db_, MyTransport::kDirect, "sys");
    ASSERT_TRUE(db_.Connect());
    // The view test compares names exactly, with their case kept, so the fixture goes no further
    // when this flag is set.
    ASSERT_FALSE(db_.LowerCaseNames);
    db_.Tables().Refresh();
    db_.Views().Refresh();
    db_.Procedures().Refresh();
    db_.Functions().Refresh();
    // The two sets are filled by plain queries in a second session and not from the collections of
    // db_, so that they can check what db_ and the parser report without relying on either.
    PlainSession session;
    // Every table and view the sys objects may read (information_schema's names in upper
    // case, as its catalogue gives them), and the sys routines.
    for (const std::string& row : session.Column(
             "SELECT CONCAT(LOWER(table_schema), '.', table_name) FROM information_schema.tables "
             "WHERE table_schema IN ('sys', 'performance_schema', 'information_schema', 'mysql')"))
      tables_.insert(Lower(row));
    // The routine type is part of the key, because a procedure and a function may share a name: a
    // row "FUNCTION format_path" is stored as "function format_path". The schema is left out, as
    // the query returns sys routines only.
    for (const std::string& row : session.Column(
             "SELECT CONCAT(routine_type, ' ', routine_name) FROM information_schema.routines "
             "WHERE routine_schema = 'sys'"))
      routines_.insert(Lower(row));
    // With no views the loop of the view test would run zero times and pass without checking
    // anything, so an empty list is made a failure here.
    ASSERT_GT(db_.Views().Count(), 0) << "the server has no sys schema";
  }

  // Builds the key just as SetUp stored it: INFORMATION_SCHEMA and TABLES look up
  // "information_schema.tables". Both parts are lowered, so the case in which a routine writes a
  // name plays no part.
  bool HoldsTable(const std::string& database, const std::string& name) const {
    return tables_.count(Lower(database) + "." + Lower(name)) > 0;
  }

  TMyDatabase db_;
  // Keys of the form "schema.name" in lower case, for tables and views alike, since
  // information_schema.tables lists both. Only the four schemas of the query in SetUp are covered;
  // a name of any other schema counts as not held.
  std::set<std::string> tables_;
  // Keys of the form "procedure name" or "function name" in lower case, without a schema. As this
  // is a set, count() gives 0 or 1, which is why the tests compare it with 1.
  std::set<std::string> routines_;
};

// What the scan must make of a view's text, found apart from the parser: the server writes
// every table and every stored function of another schema qualified and backquoted
// (`schema`.`name`, a call with its parenthesis), and the sys functions it calls unqualified
// as `name`(.
std::set<Dep> ExpectedViewDependencies(const std::string& text, const std::string& own_name,
                                       TMyDatabase& sys) {
  // A set, because a view may name the same table many times while one entry is expected. The
  // three searches below may also find the same object more than once without harm.
  std::set<Dep> expected;
  // Group 1 is the schema, group 2 the name, group 3 a following dot and group 4 a following
  // parenthesis. So `sys`.`format_path`( sets group 4 and is a function, while
  // `mysql`.`user`.`Host` sets group 3 and is a column. An alias before a column does not match
  // unless it is spelled like one of the four schemas.
  static const std::regex qualified(
      "`(performance_schema|information_schema|sys|mysql)`\\.`([^`]+)`(\\.)?(\\()?",
      std::regex::icase);
  // The iterator steps through the matches from left to right, and a default-built one marks the
  // end. It keeps a pointer to the expression and positions in the text, so both must outlive the
  // loop; a temporary in either place would leave it dangling.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), qualified);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m[3].matched) continue;  // `schema`.`table`.`column`
    // The kind stays mokUnknown when the name is in neither the view nor the table collection of
    // sys, which is the outcome expected for tables of the other schemas that sys does not hold
    // itself.
    Dep dep{m[2].str(), m[1].str(), mokUnknown};
    if (m[4].matched) {
      dep.kind = mokFunction;
    } else {
      if (sys.Views().FindByName(dep.name)) dep.kind = mokView;
      // Looked up after the views, so a name found in both collections ends as mokTable.
      if (sys.Tables().FindByName(dep.name)) dep.kind = mokTable;
    }
    // The view's own name is left out, so that a qualified heading in its CREATE VIEW text does
    // not count as something the view reads.
    if (dep.name != own_name) expected.insert(dep);
  }
  // Views of sys itself the server writes unqualified after FROM and JOIN.
  static const std::regex plain_table("(from|join)\\s*\\(*\\s*`([^`]+)`(?![.`(])",
                                      std::regex::icase);
  // The \(* in the pattern lets the opening parentheses of nested joins stand between the keyword
  // and the name, as in "from (`a` join `b`". The lookahead refuses a name followed by a dot, a
  // backquote or a parenthesis: `a`.`b` is qualified and belongs to the first search, and `a`( is
  // a call.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), plain_table);
       it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[2].str();
    // An alias or CTE name can also follow FROM or JOIN, so a name counts only if sys has a view
    // called that; others are dropped without a failure.
    if (sys.Views().FindByName(name)) expected.insert({name, "sys", mokView});
  }
  // One character other than a dot must stand before the opening backquote. In `sys`.`f`( the name
  // f follows a dot, so qualified calls are left to the first search and only unqualified ones are
  // taken here.
  static const std::regex plain_call("[^.]`([^`]+)`\\(");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), plain_call);
       it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1].str();
    // The lookup ignores case by lowering the name first, but the expected entry keeps the
    // spelling of the text, since Dep values are compared as written. A quoted call that is no sys
    // function is dropped.
    if (sys.Functions().FindByLowerName(Lower(name))) expected.insert({name, "sys", mokFunction});
  }
  return expected;
}

// Two separate readings of the same text must agree: the dependencies the view gathers through the
// parser, and the names that the three regular expressions of ExpectedViewDependencies pick out. A
// missed name fails the test just as an extra one does.
TEST_F(SysSchema, EveryViewNamesWhatItReads) {
  for (int i = 0; i < db_.Views().Count(); ++i) {
    TMyMetaItem* view = db_.Views().GetItem(i);
    SCOPED_TRACE(view->GetName());
    view->Refresh();
    const std::string text = view->GetCreateSQL();
    // An ASSERT ends the whole test at the first view without text, while the EXPECT checks below
    // record a failure and let the loop go on to the next view. The trace set above tells which
    // view it was.
    ASSERT_FALSE(text.empty());
    DepList used;
    view->GetDependencies(nullptr, used.get(), false);
    EXPECT_TRUE(view->DependenciesKnown()) << text;
    const std::vector<Dep> records = used.Records(true);
    // Both sides are sets, so the order in which the scan meets the names and any repeats do not
    // matter; database, name and kind must all match.
    EXPECT_EQ(std::set<Dep>(records.begin(), records.end()),
              ExpectedViewDependencies(text, view->GetName(), db_))
        << text;
  }
}

// A routine names sys routines that exist, and as tables only names that its text writes where
// a table goes (after FROM, JOIN, INTO, TABLE, UPDATE or IF EXISTS): a column, alias, cursor or
// CTE name never. Its tables need not exist: sys reads temporary tables that other sys
// routines make, and the tables of other servers' schemas (ndbinfo) when they are there.
TEST_F(SysSchema, EveryRoutineNamesWhatItReads) {
  // Counts the routines checked to the end. Two empty collections would otherwise leave the loops
  // without a single check, and the test would pass.
  int read = 0;
  for (TMyMetaItemsCollection* routines : {&db_.Procedures(), &db_.Functions()}) {
    for (int i = 0; i < routines->Count(); ++i) {
      TMyMetaItem* routine = routines->GetItem(i);
      SCOPED_TRACE(routine->GetName());
      DepList used;
      // No Refresh comes first here, unlike in the view test, so the text asked for next has to be
      // there once GetDependencies has run.
      routine->GetDependencies(nullptr, used.get(), true);
      const std::string text = routine->GetCreateSQL();
      ASSERT_FALSE(text.empty());
      EXPECT_TRUE(routine->DependenciesKnown()) << text;

      // The parse itself, under the routine's own sql_mode.
      const std::uint32_t mode = routine->SqlMode().empty() ? kMyParserDefaultSqlMode
                                                            : MySqlModeFromText(routine->SqlMode());
      // The mode decides how the text splits into words: under ANSI_QUOTES a double-quoted word is
      // a name, otherwise a string. Parsing under another mode than the routine's own could
      // therefore report names that are not there, or miss some.
      const auto context =
          ParseMySQL(text, false, mode, static_cast<std::uint32_t>(db_.ServerVersion));
      // Has to be an ASSERT, because the loop below reads the names through this pointer.
      ASSERT_NE(context, nullptr) << text;
      for (const TMyObjectRef& ref : context->Names) {
        SCOPED_TRACE(ref.Qualifier + "." + ref.Name);
        // An unqualified name in a stored routine belongs to the routine's own schema, here sys.
        const std::string database = ref.Qualifier.empty() ? "sys" : ref.Qualifier;
        switch (ref.Kind) {
          case myRefTable: {
            // A table the server knows needs no further proof. Only the remaining names, such as
            // temporary tables, go on to the search in the text.
            if (HoldsTable(database, ref.Name)) break;
            // The backquotes are optional because routine text is kept as its writer typed it. The
            // qualifier ndbinfo gives a pattern matching both ndbinfo. and `ndbinfo`. while an
            // empty one adds nothing.
            const std::string qualifier =
                ref.Qualifier.empty() ? "" : "`?" + ref.Qualifier + "`?\\.";
            // For a name tmp the pattern accepts "FROM tmp WHERE" and "INTO `tmp` (", but not
            // "FROM tmp.a", where tmp is a qualifier, nor "FROM tmp2", as the character after the
            // name may not be a dot, a word character or a backquote. The end of the text is
            // accepted too.
            const std::regex where_tables_go("(from|join|into|table|update|exists)\\s+" +
                                                 qualifier + "`?" + ref.Name + "`?([^.\\w`]|$)",
                                             std::regex::icase);
            EXPECT_TRUE(std::regex_search(text, where_tables_go));
            break;
          }
          case myRefProcedure:
            // The name goes into the key just as the parser gives it, without Lower, so it has to
            // be in lower case already to be found. The check on the scan's records further down
            // lowers its names itself.
            EXPECT_EQ(routines_.count("procedure " + ref.Name), 1u);
            break;
          case myRefFunction:
            EXPECT_EQ(routines_.count("function " + ref.Name), 1u);
            break;
          default:
            // For the other kinds of reference the text does not settle whether a procedure or a
            // function is meant. The sum must be exactly 1: a name sys does not have gives 0, and
            // one that is both a function and a procedure gives 2, and either fails.
            EXPECT_EQ(
                routines_.count("function " + ref.Name) + routines_.count("procedure " + ref.Name),
                1u);
        }
      }
      // What the scan keeps is what the parse found in the catalogue.
      for (const Dep& dep : used.Records(true)) {
        SCOPED_TRACE(dep.database + "." + dep.name);
        if (dep.kind == mokProcedure || dep.kind == mokFunction) {
          EXPECT_EQ(routines_.count((dep.kind == mokProcedure ? "procedure " : "function ") +
                                    Lower(dep.name)),
                    1u);
        } else if (dep.kind == mokUnknown) {
          // A name that was not placed in the catalogue is accepted only for another schema. A
          // record of sys itself must have a definite kind, since all its objects were loaded in
          // SetUp.
          EXPECT_NE(Lower(dep.database), "sys");
        }
      }
      ++read;
    }
  }
  EXPECT_GT(read, 0);
}

// ---- statement families, as the server accepts them in a procedure ------------------------

struct TFamilyCase {
  // Used only in the trace, to tell which group a failing statement belongs to.
  const char* family;
  // Written without a final semicolon, which the test adds. One entry may hold several statements
  // separated by semicolons, as the cases with DECLARE do.
  const char* statement;
  // Entries are in name order, not in the order of the text: the IF case writes t1 before p0 but
  // lists p0 first. An object named twice is listed once, as s1 is in the NEXTVAL case. In these
  // rows the final digit is 1 for tables, views and sequences, 2 for the function f0 and 3 for the
  // procedure p0. An empty string means that no reference may be reported.
  const char* refs;  // the references of the procedure's text
};

// The fixture objects: tables t1 and t2, view v0, sequence s1, procedure p0, function f0,
// event e0 and trigger tr0.
const TFamilyCase kFamilyCases[] = {
    {"DML", "SELECT a INTO @x FROM t1 WHERE b IN (SELECT b FROM t2) LIMIT 1", "t1@:1, t2@:1"},
    {"DML",
     "SELECT jt.v FROM t1, JSON_TABLE(t1.j, '$[*]' COLUMNS (n FOR ORDINALITY, v INT PATH '$.v' "
     "DEFAULT '0' ON EMPTY NULL ON ERROR, e INT EXISTS PATH '$.e', NESTED PATH '$.k[*]' COLUMNS (k "
     "VARCHAR(10) PATH '$'))) AS jt",
     "t1@:1"},
    {"DML", "WITH c AS (SELECT a FROM t1) SELECT * FROM c JOIN t2 USING (a)", "t1@:1, t2@:1"},
    {"DML", "VALUES (1, 2), (3, 4)", ""},
    {"DML", "SELECT * FROM (VALUES (1), (2)) AS v", ""},
    {"DML", "INSERT INTO t1 (a, b) VALUES (1, 2) ON DUPLICATE KEY UPDATE b = 3", "t1@:1"},
    {"DML", "INSERT INTO t1 (a) SELECT a FROM t2 RETURNING a", "t1@:1, t2@:1"},
    {"DML", "REPLACE INTO t1 SET a = 1", "t1@:1"},
    {"DML", "UPDATE t1 JOIN t2 USING (a) SET t1.b = t2.b", "t1@:1, t2@:1"},
    {"DML", "DELETE t1 FROM t1 JOIN t2 USING (a)", "t1@:1, t2@:1"},
    {"DML", "DELETE FROM t1 WHERE a = 1 RETURNING a", "t1@:1"},
    {"DML", "CALL p0()", "p0@:3"},
    {"DML", "DO f0(1)", "f0@:2"},
    {"DDL",
     "CREATE TABLE IF NOT EXISTS t3 (a INT PRIMARY KEY, b INT, FOREIGN KEY (b) REFERENCES t1 (a)) "
     "ENGINE=InnoDB",
     "t1@:1, t3@:1"},
    {"DDL", "CREATE OR REPLACE TABLE t4 LIKE t1", "t1@:1, t4@:1"},
    {"DDL", "CREATE TEMPORARY TABLE t5 AS SELECT * FROM t2", "t2@:1, t5@:1"},
    {"DDL",
     "ALTER TABLE t1 ADD COLUMN c INT DEFAULT 0 AFTER b, ADD INDEX ic (c), ALGORITHM=INPLACE",
     "t1@:1"},
    {"DDL", "ALTER TABLE t1 ADD CONSTRAINT fk FOREIGN KEY (b) REFERENCES t2 (a) ON DELETE CASCADE",
     "t1@:1, t2@:1"},
    {"DDL", "ALTER TABLE t1 RENAME TO t6", "t1@:1, t6@:1"},
    {"DDL", "ALTER TABLE t1 RENAME COLUMN b TO bb, RENAME INDEX ic TO ic2", "t1@:1"},
    {"DDL", "ALTER ONLINE TABLE t1 MODIFY b BIGINT NOT NULL, DROP INDEX ic, ENGINE=InnoDB",
     "t1@:1"},
    {"DDL", "ALTER TABLE t1 EXCHANGE PARTITION p0 WITH TABLE t2", "t1@:1, t2@:1"},
    {"DDL", "RENAME TABLE t1 TO t7, t2 TO t8", "t1@:1, t2@:1, t7@:1, t8@:1"},
    {"DDL", "CREATE INDEX i1 ON t1 (a, b DESC)", "t1@:1"},
    {"DDL", "CREATE UNIQUE INDEX IF NOT EXISTS i2 ON t1 (b) USING BTREE", "t1@:1"},
    {"DDL", "DROP INDEX i1 ON t1", "t1@:1"},
    {"DDL", "TRUNCATE TABLE t1", "t1@:1"},
    {"DDL", "DROP TABLE IF EXISTS t3, t4", "t3@:1, t4@:1"},
    {"DDL", "CREATE OR REPLACE VIEW v1 AS SELECT a FROM t1", "t1@:1, v1@:1"},
    {"DDL", "CREATE ALGORITHM=MERGE VIEW v2 (x) AS SELECT b FROM t2 WITH CHECK OPTION",
     "t2@:1, v2@:1"},
    {"DDL", "DROP VIEW IF EXISTS v0, v1", "v0@:1, v1@:1"},
    {"DDL", "CREATE SEQUENCE s2 START WITH 10 INCREMENT BY 2", "s2@:1"},
    {"DDL", "CREATE OR REPLACE SEQUENCE s2 MAXVALUE 100", "s2@:1"},
    {"DDL", "ALTER SEQUENCE s1 RESTART WITH 5", "s1@:1"},
    {"DDL", "DROP SEQUENCE IF EXISTS s1", "s1@:1"},
    {"DDL", "SELECT NEXT VALUE FOR s1, NEXTVAL(s1)", "s1@:1"},
    {"DDL", "CREATE DATABASE IF NOT EXISTS dvx CHARACTER SET utf8mb4", ""},
    {"DDL", "ALTER DATABASE dvx COLLATE utf8mb4_bin", ""},
    {"DDL", "DROP DATABASE IF EXISTS dvx", ""},
    {"DDL", "ALTER EVENT e0 ON SCHEDULE EVERY 2 HOUR DISABLE", ""},
    {"DDL", "DROP EVENT IF EXISTS e0", ""},
    {"DDL", "DROP TRIGGER IF EXISTS tr0", ""},
    {"account", "CREATE USER IF NOT EXISTS 'u1'@'localhost' IDENTIFIED BY 'pw'", ""},
    {"account", "ALTER USER 'u1'@'localhost' PASSWORD EXPIRE", ""},
    {"account", "RENAME USER 'u1'@'localhost' TO 'u2'@'localhost'", ""},
    {"account", "DROP USER IF EXISTS 'u2'@'localhost'", ""},
    {"account", "CREATE ROLE IF NOT EXISTS r1", ""},
    {"account", "DROP ROLE IF EXISTS r1", ""},
    {"account", "GRANT SELECT, INSERT (a) ON t1 TO 'u1'@'localhost'", ""},
    {"account", "REVOKE ALL PRIVILEGES, GRANT OPTION FROM 'u1'@'localhost'", ""},
    {"account", "SET PASSWORD FOR 'u1'@'localhost' = PASSWORD('x')", ""},
    {"account", "SET ROLE NONE", ""},
    {"account", "SET DEFAULT ROLE NONE FOR 'u1'@'localhost'", ""},
    {"administration", "ANALYZE TABLE t1, t2 PERSISTENT FOR ALL", "t1@:1, t2@:1"},
    {"administration", "OPTIMIZE NO_WRITE_TO_BINLOG TABLE t1", "t1@:1"},
    {"administration", "REPAIR TABLE t1 QUICK", "t1@:1"},
    {"administration", "CHECKSUM TABLE t1 EXTENDED", "t1@:1"},
    {"administration", "FLUSH TABLES t1, t2", "t1@:1, t2@:1"},
    {"administration", "FLUSH LOCAL LOGS, STATUS", ""},
    {"administration", "FLUSH TABLES WITH READ LOCK", ""},
    {"administration", "SHOW TABLES LIKE 't%'", ""},
    {"administration", "SHOW CREATE TABLE t1", ""},
    {"administration", "SHOW FULL PROCESSLIST", ""},
    {"administration", "KILL QUERY 12345", ""},
    {"administration", "KILL CONNECTION 12345", ""},
    {"administration", "EXPLAIN SELECT * FROM t1", "t1@:1"},
    {"administration", "EXPLAIN FORMAT=JSON UPDATE t1 SET a = 1", "t1@:1"},
    {"administration", "ANALYZE SELECT * FROM t2", "t2@:1"},
    {"administration", "DESCRIBE t1 a", "t1@:1"},
    {"administration", "CACHE INDEX t1 IN default", "t1@:1"},
    {"administration", "LOAD INDEX INTO CACHE t1 IGNORE LEAVES", "t1@:1"},
    {"administration", "RESET QUERY CACHE", ""},
    {"administration", "PURGE BINARY LOGS BEFORE '2020-01-01'", ""},
    {"administration", "INSTALL SONAME 'ha_blackhole'", ""},
    {"administration", "UNINSTALL SONAME 'ha_blackhole'", ""},
    {"administration", "SET GLOBAL max_connections = 100", ""},
    {"administration", "SET SESSION sql_mode = 'ANSI', @a = (SELECT COUNT(*) FROM t1)", "t1@:1"},
    {"administration", "SET NAMES utf8mb4 COLLATE utf8mb4_bin", ""},
    {"administration", "SET STATEMENT max_statement_time = 10 FOR SELECT a FROM t1", "t1@:1"},
    {"transaction", "START TRANSACTION READ ONLY", ""},
    {"transaction", "COMMIT WORK AND NO CHAIN", ""},
    {"transaction", "ROLLBACK TO SAVEPOINT sp1", ""},
    {"transaction", "SAVEPOINT sp1", ""},
    {"transaction", "RELEASE SAVEPOINT sp1", ""},
    {"transaction", "SET TRANSACTION ISOLATION LEVEL READ COMMITTED", ""},
    {"XA", "XA START 'x1'", ""},
    {"XA", "XA END 'x1'", ""},
    {"prepared statement", "PREPARE st1 FROM 'SELECT 1'", ""},
    {"prepared statement", "EXECUTE st1 USING @a", ""},
    {"prepared statement", "DEALLOCATE PREPARE st1", ""},
    {"prepared statement", "EXECUTE IMMEDIATE CONCAT('SELECT ', 1)", ""},
    {"compound statement", "BEGIN NOT ATOMIC DECLARE x INT DEFAULT (SELECT MAX(a) FROM t1); END",
     "t1@:1"},
    {"compound statement", "lbl: LOOP LEAVE lbl; END LOOP lbl", ""},
    {"compound statement",
     "IF EXISTS (SELECT 1 FROM t1) THEN CALL p0(); ELSEIF 1 THEN DO 1; ELSE SET @a = 1; END IF",
     "p0@:3, t1@:1"},
    {"compound statement", "CASE WHEN 1 THEN SELECT 1; ELSE BEGIN END; END CASE", ""},
    {"compound statement", "WHILE 0 DO SELECT 1; END WHILE", ""},
    {"compound statement", "REPEAT SET @a = 1; UNTIL 1 END REPEAT", ""},
    {"compound statement",
     "FOR r IN (SELECT a FROM t2) DO INSERT INTO t1 (a) VALUES (r.a); END FOR", "t1@:1, t2@:1"},
    {"diagnostics", "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'", ""},
    {"diagnostics", "RESIGNAL", ""},
    {"diagnostics", "GET DIAGNOSTICS @n = NUMBER", ""},
    {"diagnostics", "GET DIAGNOSTICS CONDITION 1 @m = MESSAGE_TEXT", ""},
    {"administration", "STOP SLAVE", ""},
    {"administration", "START SLAVE", ""},
    {"administration", "SHOW GRANTS", ""},
    {"administration", "CHANGE MASTER TO MASTER_HOST = 'h'", ""},
    {"administration", "SHUTDOWN", ""},
    {"administration", "BINLOG 'AAAA'", ""},
    {"DML", "SELECT a 'alias as a string', b AS 'other' FROM t1", "t1@:1"},
    {"compound statement",
     "DECLARE v TYPE OF t1.a; DECLARE r ROW TYPE OF t2; DECLARE w ROW (x INT, y VARCHAR(10)); SET "
     "v = 1",
     "t1@:1, t2@:1"},
    {"compound statement",
     "DECLARE c CURSOR (p INT) FOR SELECT a FROM t1 WHERE a > p; OPEN c (1); CLOSE c", "t1@:1"},
    {"DML", "SELECT a FROM t1 ORDER BY a OFFSET 1 ROWS FETCH FIRST 2 ROWS ONLY", "t1@:1"},
    {"DML", "SELECT a FROM t1 ORDER BY a FETCH NEXT 1 ROW WITH TIES", "t1@:1"},
    {"DML", "SELECT a FROM t1 LIMIT 1 ROWS EXAMINED 100", "t1@:1"},
    {"DML", "SELECT a FROM t1 INTERSECT ALL SELECT a FROM t2", "t1@:1, t2@:1"},
    {"DDL",
     "CREATE TABLE t9 (a INT AUTO_INCREMENT PRIMARY KEY, b VARCHAR(10) CHARACTER SET utf8mb4 "
     "COLLATE utf8mb4_bin NOT NULL DEFAULT '', c INT GENERATED ALWAYS AS (a + 1) VIRTUAL, d INT AS "
     "(a * 2) STORED, INDEX (b), CONSTRAINT chk CHECK (a > 0), UNIQUE KEY uk (b(5))) ENGINE=InnoDB "
     "DEFAULT CHARSET=utf8mb4 COMMENT='x'",
     "t9@:1"},
    {"DDL",
     "CREATE TABLE t10 (a INT, b INT) PARTITION BY RANGE (a) (PARTITION p0 VALUES LESS THAN (10), "
     "PARTITION p1 VALUES LESS THAN MAXVALUE)",
     "t10@:1"},
    {"DDL", "CREATE TABLE t11 (a INT) WITH SYSTEM VERSIONING", "t11@:1"},
    {"DDL",
     "CREATE TABLE t12 (a INT INVISIBLE, b TIMESTAMP(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6) ON "
     "UPDATE CURRENT_TIMESTAMP(6), c ENUM('x','y') DEFAULT 'x', d DECIMAL(10,2) UNSIGNED ZEROFILL, "
     "e JSON CHECK (JSON_VALID(e)))",
     "t12@:1"},
    {"DDL", "CREATE TABLE t13 ENGINE=InnoDB SELECT a FROM t1", "t1@:1, t13@:1"},
    {"DML", "SELECT * FROM t1 FOR SYSTEM_TIME AS OF TIMESTAMP '2020-01-01 00:00:00'", "t1@:1"},
    {"DML", "DELETE HISTORY FROM t1 BEFORE SYSTEM_TIME '2020-01-01'", "t1@:1"},
    {"DML", "SELECT * FROM t1 INTO OUTFILE '/tmp/x' FIELDS TERMINATED BY ','", "t1@:1"},
    {"DML", "SELECT a FROM t1 ORDER BY a LIMIT 1 OFFSET 2 FOR UPDATE SKIP LOCKED", "t1@:1"},
    {"DML", "SELECT a FROM t1 GROUP BY a WITH ROLLUP HAVING a > 1", "t1@:1"},
    {"DML", "SELECT SQL_CALC_FOUND_ROWS a FROM t1 PROCEDURE ANALYSE()", "t1@:1"},
    {"DML", "SELECT * FROM t1 WHERE (a, b) IN (SELECT a, b FROM t2)", "t1@:1, t2@:1"},
    {"DDL",
     "CREATE TABLE t14 (a INT, FOREIGN KEY fk (a) REFERENCES t1 (a) ON DELETE SET NULL ON UPDATE "
     "CASCADE)",
     "t1@:1, t14@:1"},
};

// The objects the statements of the families use.
const char* const kFamilyObjects[] = {
    "CREATE TABLE t1 (a INT PRIMARY KEY, b INT, j JSON)",
    "CREATE TABLE t2 (a INT PRIMARY KEY, b INT)",
    "CREATE VIEW v0 AS SELECT a FROM t1",
    "CREATE SEQUENCE s1",
    "CREATE PROCEDURE p0() SELECT 1",
    "CREATE FUNCTION f0(x INT) RETURNS INT RETURN x",
    "CREATE EVENT e0 ON SCHEDULE EVERY 1 DAY DO SELECT 1",
    "CREATE TRIGGER tr0 BEFORE INSERT ON t1 FOR EACH ROW SET NEW.b = 1",
};

// The database with the objects of kFamilyObjects is made once for the suite, not for each test.
// That works because the statements are only stored in procedures and never run, so t1 and the
// rest stay unchanged from one case to the next.
class StatementFamilies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_name_ = test::CreateSuiteDatabase("families", kFamilyObjects);
  }
  static void TearDownTestSuite() { test::DropSuiteDatabase(db_name_); }

  static std::string* db_name_;
};

// A static data member needs this definition outside the class. It is null until SetUpTestSuite
// has run, so only test bodies may dereference it.
std::string* StatementFamilies::db_name_ = nullptr;

// Each case makes a round trip: the statement is wrapped in a procedure, the server parses and
// stores it, and the text it shows is read by ParseMySQL. The references found are then compared
// with the list of the case.
TEST_F(StatementFamilies, EveryStatementTheServerAcceptsInAProcedureIsRead) {
  TMyDatabase db;
  ConfigureMyDatabase(db, MyTransport::kDirect, *db_name_);
  ASSERT_TRUE(db.Connect());
  PlainSession session;
  // Makes the suite's database the current one, so that the unqualified CREATE PROCEDURE below
  // puts its procedures there.
  session.Exec("USE " + QuoteMySqlName(*db_name_));
  int number = 0;
  for (const TFamilyCase& c : kFamilyCases) {
    SCOPED_TRACE(std::string(c.family) + ": " + c.statement);
    // Gives q1, q2 and so on, one procedure per case, so that no case meets the procedure of an
    // earlier one or the fixture's p0.
    const std::string name = "q" + std::to_string(++number);
    // The procedure must never be called: the list holds statements such as SHUTDOWN, DROP
    // DATABASE and KILL. Creating it is enough, since the server checks the syntax of the body at
    // that point and an error throws. The BEGIN and END around the statement also make room for
    // cases that start with DECLARE.
    ASSERT_NO_THROW(session.Exec("CREATE PROCEDURE " + name + "() BEGIN " + c.statement + "; END"));
    std::string sql_mode, text;
    ExecForEachRow(&db, "SHOW CREATE PROCEDURE " + QuoteMySqlName(*db_name_) + "." + name, 0,
                   [&](TDataSet& row, std::int32_t) {
                     // SHOW CREATE PROCEDURE returns the name in column 0, the sql_mode in column
                     // 1 and the text in column 2. If no row comes back, text stays empty and the
                     // check after the call ends the test.
                     sql_mode = row.Fields(1)->AsString();
                     text = row.Fields(2)->AsString();
                   });
    ASSERT_FALSE(text.empty());
    const auto context = ParseMySQL(text, false, MySqlModeFromText(sql_mode),
                                    static_cast<std::uint32_t>(db.ServerVersion));
    // The text also holds the procedure's own name, q1 for instance, which is in none of the
    // expected lists and so must not be reported. The same goes for names in cases with an empty
    // list, such as t1 in SHOW CREATE TABLE t1.
    EXPECT_EQ(test::RefsText(context.get()), c.refs) << text;
  }
}

}  // namespace
}  // namespace dv
