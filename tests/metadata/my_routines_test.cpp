// Stored procedures and functions of a MySQL database: their CREATE texts and change scripts,
// the reading of them from the server (the routine table, and the catalogue for an account that
// may not read it), the re-creation of each in an empty database, and their dependencies.
#include "metadata/my_routines.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/my_database.h"
#include "metadata/my_dependencies.h"
#include "metadata/my_table.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::GetTestServer;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

// A procedure of a database that is not connected, as if read from a server of that version.
class RoutineTexts : public ::testing::Test {
 protected:
  // The version set here is above 5.0.2, so change scripts compile under a scratch name unless a
  // test lowers it. Nothing in this fixture connects db_.
  void SetUp() override {
    db_.ServerVersion = 100611;
    procedure_ = AddRoutine<TMyProcedure>(db_.Procedures(), "p");
    function_ = AddRoutine<TMyFunction>(db_.Functions(), "f");
  }

  // T must match the collection passed in, because the cast from the base item is unchecked.
  // ClearChanges comes after SetName, so that giving the item its first name is not logged as a
  // rename.
  template <class T>
  static T* AddRoutine(TMyMetaItemsCollection& routines, const std::string& name) {
    auto* routine = static_cast<T*>(routines.AddItem());
    routine->SetName(name);
    routine->ClearChanges(false);
    return routine;
  }

  TMyDatabase db_;
  // Both pointers refer to items inside db_; the fixture does not delete them.
  TMyProcedure* procedure_ = nullptr;
  TMyFunction* function_ = nullptr;
};

TEST_F(RoutineTexts, CreateTextOfAProcedure) {
  // Inside backquotes only the backquote is doubled, giving `p``1`. The definer is split at the @
  // and each half is quoted on its own, so the single quote in the host part stays as it is.
  procedure_->SetName("p`1");
  procedure_->SetParametersAsStr("IN a INT, OUT `b c` DECIMAL(10,2)");
  // The spaces and line breaks after END; are trimmed from the script, while the semicolon and the
  // inner line breaks stay.
  procedure_->SetBody("BEGIN\r\n  SELECT a;\r\nEND;  \r\n\r\n");
  // In the default mode both the quote and the backslash are doubled within the COMMENT literal.
  procedure_->SetDescription("it's a \\ test");
  procedure_->SetSQLSecurity(mypssInvoker);
  procedure_->SetSQLDataAccess(mypsdaModifiesSQLData);
  procedure_->SetDefiner("no`body@h'q%");
  EXPECT_EQ(procedure_->GetCreateSQL(),
            "CREATE DEFINER=`no``body`@`h'q%` PROCEDURE `p``1`(IN a INT, OUT `b c` DECIMAL(10,2))"
            "\r\n    NOT DETERMINISTIC\r\n    MODIFIES SQL DATA\r\n    SQL SECURITY INVOKER"
            "\r\n    COMMENT 'it''s a \\\\ test'\r\nBEGIN\r\n  SELECT a;\r\nEND;");
  // Under NO_BACKSLASH_ESCAPES (the routine's own mode, which its script sets) a backslash is
  // an ordinary character.
  procedure_->SetSessionSettings("ANSI_QUOTES,NO_BACKSLASH_ESCAPES", "utf8mb4",
                                 "utf8mb4_general_ci", "utf8mb4_general_ci");
  // The same description now keeps its single backslash: doubling it under this mode would store
  // two.
  EXPECT_NE(procedure_->GetCreateSQL().find("COMMENT 'it''s a \\ test'"), std::string::npos);
}

// No parameter text is set here, so the list is built from the items. Names are quoted, a
// parameter without a mode is written without one, and size and precision become (10,2).
TEST_F(RoutineTexts, ParameterItemsGiveTheListWithTheirNames) {
  TMyParameter* a = procedure_->Parameters().Add();
  a->SetName("a");
  a->SetDataType(myftInteger);
  TMyParameter* b = procedure_->Parameters().Add();
  b->SetName("b`x");
  b->SetParamType(myptInOut);
  b->SetDataType(myftDecimal);
  b->SetDataSize(10);
  b->SetDataPrec(2);
  procedure_->SetBody("SET b = a");
  const std::string sql = procedure_->GetCreateSQL();
  // The first closing parenthesis belongs to DECIMAL(10,2) and the second ends the parameter list,
  // so the comparison stops just before the characteristics.
  EXPECT_EQ(sql.substr(0, sql.find(')', sql.find(')') + 1) + 1),
            "CREATE PROCEDURE `p`(`a` INTEGER, INOUT `b``x` DECIMAL(10,2))");
}

// RETURNS stands between the parameter list and the characteristics. Security and comment were
// never set, yet the text spells them out as DEFINER and an empty COMMENT; an unset definer adds
// no clause.
TEST_F(RoutineTexts, CreateTextOfAFunction) {
  function_->SetParametersAsStr("x INT");
  function_->SetReturns("varchar(20) CHARSET utf8mb4");
  function_->SetDeterministic(true);
  function_->SetSQLDataAccess(mypsdaReadsSQLData);
  function_->SetBody("RETURN CONCAT('\xC3\xA4', x);");
  EXPECT_EQ(function_->GetCreateSQL(),
            "CREATE FUNCTION `f`(x INT)\r\n    RETURNS varchar(20) CHARSET utf8mb4\r\n"
            "    DETERMINISTIC\r\n    READS SQL DATA\r\n    SQL SECURITY DEFINER\r\n"
            "    COMMENT ''\r\nRETURN CONCAT('\xC3\xA4', x);");
  // An empty argument means the routine's own name; a name passed in, as on the next line, takes
  // its place.
  EXPECT_EQ(function_->GetDropSQL(""), "DROP FUNCTION `f`;");
  EXPECT_EQ(function_->GetDropIfExistsSQL("a'b`c"), "DROP FUNCTION IF EXISTS `a'b``c`;");
  EXPECT_EQ(procedure_->GetDropSQL(""), "DROP PROCEDURE `p`;");
}

TEST_F(RoutineTexts, ChangeScripts) {
  procedure_->SetBody("SELECT 1");
  // Makes the current state the baseline: changes logged so far are forgotten, so the apply script
  // is empty until something else is set.
  procedure_->ClearChanges(false);
  EXPECT_EQ(procedure_->GetApplySQL(), "");

  // A characteristic: ALTER; an unknown security is the server's default, as in CREATE.
  procedure_->SetDescription("it's");
  std::string script = procedure_->GetApplySQL();
  EXPECT_EQ(script, "ALTER PROCEDURE `p`\r\n    SQL SECURITY DEFINER\r\n    COMMENT 'it''s';");
  // The script was only generated, not run. Clearing the log keeps the comment change out of the
  // rename script that follows.
  procedure_->ClearChanges(false);

  // A rename alone: the CREATE text under the new name, then the DROP of the old one.
  procedure_->SetName("q`r");
  script = procedure_->GetApplySQL();
  // Thirty characters reach three spaces into the indent of the first characteristic: 17 for the
  // keywords, 6 for the quoted name, 2 for the parentheses, 2 for the line break and 3 spaces.
  EXPECT_EQ(script.substr(0, 30), "CREATE PROCEDURE `q``r`()\r\n   ");
  const std::string tail = "SELECT 1;\r\nDROP PROCEDURE `p`;";
  // The sizes are unsigned, so a script shorter than the tail would make the subtraction below
  // wrap around.
  ASSERT_GT(script.size(), tail.size());
  EXPECT_EQ(script.substr(script.size() - tail.size()), tail);
  procedure_->ClearChanges(false);
  // Back to the old name with an empty log, so the next script shows a body change without a
  // rename.
  procedure_->SetName("p");
  procedure_->ClearChanges(false);

  // A new body: compiled under a scratch name first, then the routine replaced.
  procedure_->SetBody("SELECT 2");
  script = procedure_->GetApplySQL();
  const std::size_t scratch = script.find("`p_compile");
  ASSERT_NE(scratch, std::string::npos) << script;
  // Ten characters for the backquote and p_compile, three for the number and one for the closing
  // backquote. The name is taken from the script because its number is not fixed.
  const std::string scratch_name = script.substr(scratch, 14);  // `p_compileNNN`
  EXPECT_EQ(script.substr(0, scratch), "CREATE PROCEDURE ");
  // The order protects the existing routine: a body that does not compile fails at the first
  // CREATE, before `p` is dropped. Only after the scratch copy has compiled and been dropped is
  // the old routine replaced.
  EXPECT_NE(script.find("SELECT 2;\r\nDROP PROCEDURE " + scratch_name +
                        ";\r\nDROP PROCEDURE `p`;\r\nCREATE PROCEDURE `p`()"),
            std::string::npos)
      << script;

  // Servers up to 5.0.2 rename a backup instead, and keep the statement that renames it back.
  db_.ServerVersion = 50002;
  script = procedure_->GetApplySQL();
  // rfind with position 0 can match only at the start, so this is a prefix test; the same form is
  // used throughout these tests.
  EXPECT_EQ(script.rfind("ALTER PROCEDURE `p` NAME `p_bak_", 0), 0u) << script;
  EXPECT_NE(script.find("SELECT 2;\r\nDROP PROCEDURE `p_bak_"), std::string::npos) << script;
  // This statement starts from the backup's name, the reverse of the rename that opens the script.
  // It is read after GetApplySQL, which picks the backup name.
  EXPECT_EQ(procedure_->GetAlterSQL().rfind("ALTER PROCEDURE `p_bak_", 0), 0u);

  // The modify script re-creates, and leaves nothing logged.
  db_.ServerVersion = 100611;
  // With an empty log the re-creation cannot come from a pending change: GetModifySQL writes it
  // regardless.
  procedure_->ClearChanges(false);
  EXPECT_EQ(procedure_->GetModifySQL().rfind("CREATE PROCEDURE `p_compile", 0), 0u);
  EXPECT_FALSE(procedure_->GetModified());
}

TEST_F(RoutineTexts, ScriptsSetTheRoutinesSessionSettingsAndRestoreThem) {
  function_->SetBody("RETURN \"x\"");
  function_->SetReturns("INT");
  function_->SetSessionSettings("ANSI_QUOTES", "utf8mb4", "utf8mb4_unicode_ci",
                                "latin1_swedish_ci");
  // The body, return type and settings become the baseline, so the description is the only change
  // and the script needs just an ALTER between the session statements.
  function_->ClearChanges(false);
  function_->SetDescription("note");
  const std::string script = function_->GetApplySQL();
  // The order is save, set, run, restore. The old values go into user variables first, since the
  // SET that follows overwrites them.
  EXPECT_EQ(script.rfind("SET @dv_routine_sql_mode = @@SESSION.sql_mode, ", 0), 0u) << script;
  EXPECT_NE(script.find("SET SESSION sql_mode = 'ANSI_QUOTES', SESSION character_set_client = "
                        "'utf8mb4', SESSION collation_connection = 'utf8mb4_unicode_ci';\r\n"
                        "ALTER FUNCTION `f`"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("COMMENT 'note';\r\nSET SESSION sql_mode = COALESCE("), std::string::npos);

  // A client character set of another encoding is set only for an ASCII text; a setting that
  // is no plain name is never pasted.
  function_->SetSessionSettings("", "latin1", "latin1_swedish_ci", "");
  // The body is still pure ASCII here, and ASCII text has the same bytes in latin1 and utf8mb4.
  EXPECT_NE(function_->GetApplySQL().find("character_set_client = 'latin1'"), std::string::npos);
  // The letter takes two bytes in UTF-8, which a server told to expect latin1 would read as two
  // separate characters.
  function_->SetBody("RETURN '\xC3\xA4'");
  EXPECT_EQ(function_->GetApplySQL().find("character_set_client = 'latin1'"), std::string::npos);
  // Pasted as it stands, this character set name would end its literal early and turn the rest
  // into another assignment.
  function_->SetSessionSettings("ANSI_QUOTES", "utf8mb4', sql_mode = '", "x'y", "");
  const std::string guarded = function_->GetApplySQL();
  EXPECT_EQ(guarded.find("character_set_client = 'utf8mb4'"), std::string::npos) << guarded;
  EXPECT_EQ(guarded.find("x'y"), std::string::npos) << guarded;
  // An sql_mode that is not a plain list of names removes the whole save, set and restore block,
  // even though the character set beside it is valid.
  function_->SetSessionSettings("ANSI_QUOTES'", "utf8mb4", "", "");
  EXPECT_EQ(function_->GetApplySQL().find("@dv_routine"), std::string::npos);
}

// Without a connection both kinds of Refresh return quietly and keep the items and texts they
// find, instead of throwing or emptying the list.
TEST_F(RoutineTexts, NothingIsReadWithoutAConnectedServer) {
  procedure_->SetBody("DO 1");
  procedure_->ClearChanges(false);
  db_.Procedures().Refresh();
  procedure_->Refresh();
  ASSERT_EQ(db_.Procedures().Count(), 1);
  EXPECT_EQ(procedure_->Body(), "DO 1");
  EXPECT_FALSE(procedure_->IsGetDefinitionAccessDenied());
  TMyProcedure never(nullptr);
  EXPECT_FALSE(never.IsGetDefinitionAccessDenied());
}

// ---- the server ---------------------------------------------------------------------------------

struct RoutineFixture {
  std::string kind;  // PROCEDURE or FUNCTION
  std::string name;
  // Set in the session before the CREATE, because the server parses the statement under this mode
  // and stores the mode with the routine.
  std::string sql_mode;
  std::string create;  // the statement after CREATE
};

// A database of routines (its name holds a quote and a backquote), a second one that is empty,
// and an account without rights on mysql.*.
class ServerRoutines : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share both databases and the account. A test that
  // changes the source database has to put it back, as others compare its full list of routines.
  static void SetUpTestSuite() {
    const std::string p = UniqueName("rtn");
    source_ = new std::string(p + "'s`rc");
    target_ = new std::string(p + "_dst");
    user_ = new std::string(p + "_user");
    fixtures_ = new std::vector<RoutineFixture>{
        {"FUNCTION", "f_note", "STRICT_TRANS_TABLES",
         "FUNCTION `f_note`(x INT) RETURNS VARCHAR(50) CHARSET utf8mb4 DETERMINISTIC READS SQL "
         "DATA RETURN (SELECT CONCAT(note, '\xE2\x82\xAC') FROM orders WHERE id = x)"},
        {"PROCEDURE", "p_helper", "", "PROCEDURE `p_helper`() NO SQL DO 1"},
        {"PROCEDURE", "p'main`x", "STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION",
         "PROCEDURE `p'main``x`(IN a INT, OUT b DECIMAL(10,2), INOUT c VARCHAR(20) CHARSET latin1,"
         " IN d ENUM('x','y''z'), e INT UNSIGNED)\n COMMENT 'it''s a \\\\ test' SQL SECURITY "
         "INVOKER MODIFIES SQL DATA\nBEGIN\n  -- \xC3\xA4\xF0\x9F\x98\x80\n  CALL p_helper();\n"
         "  SELECT f_note(a) INTO c;\n  SELECT SUM(amount) INTO b FROM v_orders;\n"
         "  INSERT INTO orders (id, amount, note) VALUES (a, b, CONCAT(c, d, e));\nEND"},
        {"PROCEDURE", "p_ansi", "ANSI_QUOTES,PIPES_AS_CONCAT",
         "PROCEDURE \"p_ansi\"(OUT r VARCHAR(40)) SELECT \"note\" || '!' INTO r FROM \"orders\" "
         "WHERE \"id\" = 1"},
    };
    PlainSession session;
    // The server records the creating account as definer when a CREATE names none, so this is the
    // definer expected for the fixtures.
    own_definer_ = new std::string(session.Column("SELECT CURRENT_USER()").at(0));
    collation_ = new std::string(session.Column("SELECT @@collation_database").at(0));
    for (const std::string* name : {source_, target_})
      session.Exec("CREATE DATABASE " + QuoteMySqlName(*name));
    session.Exec("USE " + QuoteMySqlName(*source_));
    CreateTables(session);
    for (const RoutineFixture& fixture : *fixtures_) {
      // The mode has to come first: p_ansi writes its name and columns in double quotes, which are
      // identifiers only under ANSI_QUOTES.
      session.Exec("SET SESSION sql_mode = '" + fixture.sql_mode + "'");
      session.Exec("CREATE " + fixture.create);
    }
    // Keeps the last fixture's ANSI mode from being stored with the trigger and the routines
    // created below.
    session.Exec("SET SESSION sql_mode = DEFAULT");
    // Gives p_helper a dependent that is not a routine, for the dependency test.
    session.Exec("CREATE TRIGGER trg_helper BEFORE DELETE ON orders FOR EACH ROW CALL p_helper()");
    // A routine sent by a latin1 client: the routine table keeps its body in latin1 bytes.
    session.Exec("SET NAMES latin1");
    // The two bytes are single latin1 letters and would not be valid UTF-8, so the session must
    // have announced latin1 before sending them.
    session.Exec("CREATE PROCEDURE p_latin() SELECT 'S\xFC\xDF' AS v");
    session.Exec("SET NAMES utf8mb4");

    const std::string account = "'" + *user_ + "'@'" + GetTestServer().host + "'";
    session.Exec("CREATE USER " + account + " IDENTIFIED BY 'pw'");
    // The rights cover the source database alone, which leaves the account unable to read the
    // routine table.
    session.Exec("GRANT ALL PRIVILEGES ON " + QuoteMySqlName(*source_) + ".* TO " + account);
    // With the account as its definer, p_own is the one procedure whose definition that account
    // may read without further rights.
    session.Exec("CREATE DEFINER=" + account +
                 " PROCEDURE p_own(IN k INT, OUT n INT) SELECT k + 1 INTO n");
  }

  // Also called for the target database, where the re-created routines are run against these
  // tables. The view selects from orders, so the table comes first.
  static void CreateTables(PlainSession& session) {
    session.Exec(
        "CREATE TABLE orders (id INT PRIMARY KEY, amount DECIMAL(10,2), note VARCHAR(30))");
    session.Exec("CREATE VIEW v_orders AS SELECT id, amount FROM orders");
  }

  // IF EXISTS lets the drops succeed for whatever the setup did not get to create.
  static void TearDownTestSuite() {
    if (!source_) return;
    PlainSession session;
    for (const std::string* name : {source_, target_})
      session.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(*name));
    session.Exec("DROP USER IF EXISTS '" + *user_ + "'@'" + GetTestServer().host + "'");
    delete fixtures_;
    delete source_;
    delete target_;
    delete user_;
    delete own_definer_;
    delete collation_;
  }

  // Each test gets its own connection and its own unread metadata; a failed connection ends the
  // test before its body runs.
  void SetUp() override {
    ConfigureMyDatabase(db_, MyTransport::kDirect, *source_);
    ASSERT_TRUE(db_.Connect());
  }

  // The SHOW CREATE row (name, sql_mode, text, character_set_client, collation_connection,
  // database collation).
  static std::vector<std::string> ShowCreate(TMyDatabase& db, const std::string& kind,
                                             const std::string& name) {
    auto query = db.CreateMyQuery("SHOW CREATE " + kind + " " + QuoteMySqlName(name));
    query->Open();
    // All columns are collected as strings, so that two databases can be compared with a single
    // vector comparison.
    std::vector<std::string> row;
    for (int i = 0; i < query->FieldCount(); ++i) row.push_back(query->Fields(i)->AsString());
    return row;
  }

  // DATABASE() ties the lookup to the connection's own database, so the same call serves source
  // and target. The name is compared as a value and therefore passed as a literal, not as a quoted
  // identifier. The query does not filter by routine type, so a function and a procedure must not
  // share a name.
  static std::string CatalogueSqlMode(TMyDatabase& db, const std::string& name) {
    auto query = db.CreateMyQuery(
        "SELECT sql_mode FROM information_schema.routines WHERE routine_schema = DATABASE() AND "
        "routine_name = " +
        db.SqlLiteral(name));
    query->Open();
    return query->Fields(0)->AsString();
  }

  static std::string* source_;
  static std::string* target_;
  static std::string* user_;
  static std::string* own_definer_;
  static std::string* collation_;
  static std::vector<RoutineFixture>* fixtures_;
  TMyDatabase db_;
};

std::string* ServerRoutines::source_ = nullptr;
std::string* ServerRoutines::target_ = nullptr;
std::string* ServerRoutines::user_ = nullptr;
std::string* ServerRoutines::own_definer_ = nullptr;
std::string* ServerRoutines::collation_ = nullptr;
std::vector<RoutineFixture>* ServerRoutines::fixtures_ = nullptr;

TEST_F(ServerRoutines, TheDatabaseReadsItsRoutines) {
  db_.Refresh();
  // The suite's main account may read the routine table, so the catalogue is not needed.
  EXPECT_FALSE(db_.RoutineCatalogueFallback);
  TMyProcedures& procedures = db_.MyProcedures();
  std::set<std::string> names;
  for (int i = 0; i < procedures.Count(); ++i) names.insert(procedures.GetItem(i)->GetName());
  EXPECT_EQ(names, (std::set<std::string>{"p'main`x", "p_ansi", "p_helper", "p_latin", "p_own"}));
  ASSERT_EQ(db_.MyFunctions().Count(), 1);

  TMyProcedure* main = procedures.FindByName("p'main`x");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->GetModified());
  // The text comes back as written: the doubled quote in the ENUM stays, and e has no mode added.
  EXPECT_EQ(main->ParametersAsStr(),
            "IN a INT, OUT b DECIMAL(10,2), INOUT c VARCHAR(20) CHARSET latin1, IN d "
            "ENUM('x','y''z'), e INT UNSIGNED");
  TMyParameters& params = main->Parameters();
  ASSERT_EQ(params.Count(), 5);
  // The items are parsed from that text. The comma inside DECIMAL(10,2) and those between the ENUM
  // members must not split a parameter, which is why exactly five are expected.
  EXPECT_EQ(params.GetItem(1)->Name(), "b");
  EXPECT_EQ(params.GetItem(1)->ParamType(), myptOut);
  EXPECT_EQ(params.GetItem(1)->DataType(), myftDecimal);
  EXPECT_EQ(params.GetItem(1)->DataSize(), 10);
  EXPECT_EQ(params.GetItem(1)->DataPrec(), 2);
  EXPECT_EQ(params.GetItem(2)->ParamType(), myptInOut);
  // The member list keeps its SQL quoting, whereas the description below is unescaped to the plain
  // characters.
  EXPECT_EQ(params.GetItem(3)->DataEnum(), "'x','y''z'");
  EXPECT_TRUE(params.GetItem(4)->HasFlag(mypfUnsigned));
  EXPECT_EQ(main->GetDescription(), "it's a \\ test");
  EXPECT_EQ(main->SQLSecurity(), mypssInvoker);
  EXPECT_EQ(main->SQLDataAccess(), mypsdaModifiesSQLData);
  EXPECT_FALSE(main->Deterministic());
  EXPECT_EQ(main->Definer(), *own_definer_);
  EXPECT_EQ(main->SqlMode(), "STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION");
  EXPECT_EQ(main->CharacterSetClient(), "utf8mb4");
  EXPECT_EQ(main->Body().rfind("BEGIN\n  -- \xC3\xA4\xF0\x9F\x98\x80\n  CALL p_helper();", 0), 0u)
      << main->Body();

  TMyFunction* function = db_.MyFunctions().GetItem(0);
  EXPECT_TRUE(function->Deterministic());
  EXPECT_EQ(function->SQLDataAccess(), mypsdaReadsSQLData);
  // Only the start is compared, which leaves room for anything the server adds after the character
  // set.
  EXPECT_EQ(function->Returns().rfind("varchar(50) CHARSET utf8mb4", 0), 0u) << function->Returns();
  EXPECT_EQ(function->Parameters().GetItem(0)->Name(), "x");

  // The fixture named ANSI_QUOTES first; the server returns the modes in its own fixed order.
  EXPECT_EQ(procedures.FindByName("p_ansi")->SqlMode(), "PIPES_AS_CONCAT,ANSI_QUOTES");
  // Written by a latin1 client, read as the characters it holds.
  TMyProcedure* latin = procedures.FindByName("p_latin");
  // The latin1 bytes FC and DF arrive as the UTF-8 pairs C3 BC and C3 9F.
  EXPECT_EQ(latin->Body(), "SELECT 'S\xC3\xBC\xC3\x9F' AS v");
  EXPECT_EQ(latin->CharacterSetClient(), "latin1");

  // One routine on its own, after a change on the server.
  PlainSession session;
  session.Exec("USE " + QuoteMySqlName(*source_));
  session.Exec("ALTER PROCEDURE p_helper COMMENT 'now ''quoted'''");
  TMyProcedure* helper = procedures.FindByName("p_helper");
  // The change was made through another session, so the item keeps its old comment until it is
  // refreshed. Reading it back must not count as a modification.
  helper->Refresh();
  EXPECT_EQ(helper->GetDescription(), "now 'quoted'");
  EXPECT_EQ(helper->Body(), "DO 1");
  EXPECT_FALSE(helper->GetModified());
  // Restores the empty comment, as the routine is shared by the suite.
  session.Exec("ALTER PROCEDURE p_helper COMMENT ''");
  TMyProcedure* ghost = static_cast<TMyProcedure*>(procedures.AddItem());
  ghost->SetName("ghost'");
  // Refreshing an item whose routine does not exist on the server is an error, not an empty
  // result.
  EXPECT_THROW(ghost->Refresh(), EMySQLMetaRefreshFail);
}

TEST_F(ServerRoutines, EachRoutineIsRecreatedInAnEmptyDatabase) {
  db_.Refresh();
  TMyDatabase target;
  ConfigureMyDatabase(target, MyTransport::kDirect, *target_);
  ASSERT_TRUE(target.Connect());
  {
    PlainSession session;
    session.Exec("USE " + QuoteMySqlName(*target_));
    CreateTables(session);
  }
  std::vector<std::pair<std::string, TMyStoredObject*>> routines;
  for (int i = 0; i < db_.MyFunctions().Count(); ++i)
    routines.emplace_back("FUNCTION", db_.MyFunctions().GetItem(i));
  for (int i = 0; i < db_.MyProcedures().Count(); ++i)
    routines.emplace_back("PROCEDURE", db_.MyProcedures().GetItem(i));
  for (const auto& [kind, source] : routines) {
    SCOPED_TRACE(source->GetName());
    TMyMetaItemsCollection& collection =
        kind == "FUNCTION" ? target.Functions() : target.Procedures();
    TMyMetaItem* copy = collection.AddItem();
    // The copy takes over the name and session settings along with the text; Apply then creates it
    // in the target, where no such routine exists yet.
    copy->Assign(*source);
    ASSERT_NO_THROW(copy->Apply());
    std::vector<std::string> original = ShowCreate(db_, kind, source->GetName());
    std::vector<std::string> created = ShowCreate(target, kind, source->GetName());
    // Must hold before created[3] is indexed below.
    ASSERT_EQ(created.size(), original.size());
    if (source->GetName() == "p_latin") {
      // Its non-ASCII body cannot be sent in latin1 bytes: the session's client character set
      // stays, and the text is kept.
      EXPECT_EQ(created[3], "utf8mb4");
      created[3] = original[3];
    }
    // Compares the name, mode, text, character set and both collations at once. The database
    // collation can match because both databases were created with the server's default.
    EXPECT_EQ(created, original);
    EXPECT_EQ(CatalogueSqlMode(target, source->GetName()),
              CatalogueSqlMode(db_, source->GetName()));
  }
  // The session is back in its own settings, and the routines work.
  auto mode = target.CreateMyQuery("SELECT @@SESSION.sql_mode, @@SESSION.character_set_client");
  mode->Open();
  // This connection only read routines and ran no change script, so its settings serve as the
  // reference for the target's session.
  auto own = db_.CreateMyQuery("SELECT @@SESSION.sql_mode, @@SESSION.character_set_client");
  own->Open();
  EXPECT_EQ(mode->Fields(0)->AsString(), own->Fields(0)->AsString());
  EXPECT_EQ(mode->Fields(1)->AsString(), own->Fields(1)->AsString());
  PlainSession session;
  session.Exec("USE " + QuoteMySqlName(*target_));
  // With this row p_ansi yields 'n' joined with '!'. Had its mode been lost, || would be a logical
  // OR and "note" a plain string. f_note(1) appends the euro sign, which shows that the non-ASCII
  // text survived.
  session.Exec("INSERT INTO orders VALUES (1, 2.50, 'n')");
  session.Exec("CALL p_ansi(@r)");
  EXPECT_EQ(session.Column("SELECT @r"), std::vector<std::string>{"n!"});
  EXPECT_EQ(session.Column("SELECT f_note(1)"), std::vector<std::string>{"n\xE2\x82\xAC"});
}

TEST_F(ServerRoutines, AListMadeFromTheParameterItemsRuns) {
  db_.Refresh();
  TMyProcedure* main = db_.MyProcedures().FindByName("p'main`x");
  ASSERT_NE(main, nullptr);
  auto* copy = static_cast<TMyProcedure*>(db_.Procedures().AddItem());
  copy->Assign(*main);
  // The copy is created in the same database as its source, so it needs another name.
  copy->SetName("p_from_items");
  // An empty parameter text makes the CREATE statement use the items copied by Assign.
  copy->SetParametersAsStr("");
  ASSERT_NO_THROW(copy->Apply());
  PlainSession session;
  // The catalogue shows how the server understood the generated list: e, which had no mode, is an
  // IN parameter, and INT gains the server's display widths of 11 and 10.
  EXPECT_EQ(
      session.Column("SELECT CONCAT(parameter_mode, ' ', parameter_name, ' ', dtd_identifier) "
                     "FROM information_schema.parameters WHERE specific_schema = " +
                     db_.SqlLiteral(*source_) +
                     " AND specific_name = 'p_from_items' ORDER BY ordinal_position"),
      (std::vector<std::string>{"IN a int(11)", "OUT b decimal(10,2)", "INOUT c varchar(20)",
                                "IN d enum('x','y''z')", "IN e int(10) unsigned"}));
  // Removes the extra procedure from the shared source database, where another test expects an
  // exact set of names.
  db_.ExecSQL(copy->GetDropSQL(""));
}

TEST_F(ServerRoutines, AFailedScriptLeavesTheSessionInItsOwnMode) {
  db_.Refresh();
  TMyProcedure* ansi = db_.MyProcedures().FindByName("p_ansi");
  ASSERT_NE(ansi, nullptr);
  // The mode is read through db_ itself, because only the session that ran the script can show
  // whether it was restored.
  auto mode = [&] {
    auto query = db_.CreateMyQuery("SELECT @@SESSION.sql_mode");
    query->Open();
    return query->Fields(0)->AsString();
  };
  const std::string before = mode();
  ansi->SetBody("SELECT broken syntax here (");
  // The script fails after it has switched the mode and before its own closing restore, so Apply
  // has to restore the session on the error path too.
  EXPECT_THROW(ansi->Apply(), Exception);
  EXPECT_EQ(mode(), before);
  // The routine itself is untouched: the text was compiled under a scratch name first.
  EXPECT_NE(ShowCreate(db_, "PROCEDURE", "p_ansi")[2].find("FROM \"orders\""), std::string::npos);
}

TEST_F(ServerRoutines, AnAccountWithoutRightsOnTheRoutineTableReadsTheCatalogue) {
  TMyDatabase limited;
  ConfigureMyDatabase(limited, MyTransport::kDirect, *source_);
  limited.SetLogin(*user_);
  limited.SetPassword("pw");
  ASSERT_TRUE(limited.Connect());
  limited.Refresh();
  // Refresh sets the flag once the routine table turns out to be unreadable.
  EXPECT_TRUE(limited.RoutineCatalogueFallback);
  std::set<std::string> names;
  for (int i = 0; i < limited.MyProcedures().Count(); ++i)
    names.insert(limited.MyProcedures().GetItem(i)->GetName());
  EXPECT_EQ(names.count("p'main`x"), 1u);
  EXPECT_EQ(names.count("p_own"), 1u);
  // Another account's routine: listed, its definition withheld.
  TMyProcedure* foreign = limited.MyProcedures().FindByName("p'main`x");
  ASSERT_NE(foreign, nullptr);
  EXPECT_TRUE(foreign->IsGetDefinitionAccessDenied());
  // Security is known even when the text is withheld, so a denied definition does not mean an
  // empty item.
  EXPECT_EQ(foreign->SQLSecurity(), mypssInvoker);
  TMyProcedure* own = limited.MyProcedures().FindByName("p_own");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->ParametersAsStr(), "IN k INT, OUT n INT");
  EXPECT_EQ(own->Body(), "SELECT k + 1 INTO n");
  ASSERT_EQ(own->Parameters().Count(), 2);
  EXPECT_EQ(own->Parameters().GetItem(1)->Name(), "n");
  // A local value that the refresh must overwrite, showing that reading a single routine also
  // works through the catalogue.
  own->SetBody("stale");
  own->Refresh();
  EXPECT_EQ(own->Body(), "SELECT k + 1 INTO n");
  ASSERT_EQ(limited.MyFunctions().Count(), 1);
  EXPECT_EQ(limited.MyFunctions().GetItem(0)->SQLDataAccess(), mypsdaReadsSQLData);
  // The flag lasts until the next connect.
  limited.Disconnect();
  EXPECT_FALSE(limited.RoutineCatalogueFallback);
}

TEST_F(ServerRoutines, DependenciesNameWhatARoutineUsesAndWhatUsesIt) {
  db_.Refresh();
  db_.Views().AddItem()->SetName("v_orders");  // the views' own list is read elsewhere
  // Turns a dependency list into a map from name to kind, so order and repeats do not matter. A
  // trigger's key includes its table, as in trg_helper@orders, and entries that carry no
  // TMyDepInfo are skipped.
  auto names = [](TStringList& list) {
    std::map<std::string, int> result;
    for (int i = 0; i < list.Count(); ++i) {
      const auto* record = dynamic_cast<const TMyDepInfo*>(list.Objects(i));
      if (record)
        result[record->ObjectName +
               (record->TriggerTable.empty() ? "" : "@" + record->TriggerTable)] =
            record->ObjectKind;
    }
    return result;
  };
  TStringList used, dependent;
  TMyProcedure* main = db_.MyProcedures().FindByName("p'main`x");
  ASSERT_NE(main, nullptr);
  // The first list receives what depends on the routine and the second what it uses. Here the four
  // uses come from the INSERT, the SELECT on the view, the CALL and the function call in the body.
  main->GetDependencies(&dependent, &used, false);
  EXPECT_EQ(names(used), (std::map<std::string, int>{{"orders", mokTable},
                                                     {"v_orders", mokView},
                                                     {"p_helper", mokProcedure},
                                                     {"f_note", mokFunction}}));
  EXPECT_TRUE(names(dependent).empty());
  // The records are freed before the same two lists are filled again; entries from this call must
  // not appear in the next result.
  FreeMyDepInfos(used);
  FreeMyDepInfos(dependent);

  db_.MyProcedures().FindByName("p_helper")->GetDependencies(&dependent, &used, false);
  EXPECT_TRUE(names(used).empty());
  // p_helper is called from the main procedure's body and from the trigger created in the suite
  // setup.
  EXPECT_EQ(names(dependent), (std::map<std::string, int>{{"p'main`x", mokProcedure},
                                                          {"trg_helper@orders", mokTrigger}}));
  FreeMyDepInfos(used);
  FreeMyDepInfos(dependent);

  db_.MyFunctions().GetItem(0)->GetDependencies(&dependent, &used, true);
  // The function reads orders only inside the subquery of its RETURN, which still counts as a use.
  EXPECT_EQ(names(used), (std::map<std::string, int>{{"orders", mokTable}}));
  EXPECT_EQ(names(dependent), (std::map<std::string, int>{{"p'main`x", mokProcedure}}));
  FreeMyDepInfos(used);
  FreeMyDepInfos(dependent);
}

}  // namespace
}  // namespace dv
