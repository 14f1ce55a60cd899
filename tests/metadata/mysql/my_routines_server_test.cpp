// Stored procedures and functions on the private server: the reading of them (the routine
// table, and the catalogue for an account that may not read it), the re-creation of each in an
// empty database, and their dependencies.
#include "metadata/mysql/my_routines.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_dependencies.h"
#include "metadata/mysql/my_table.h"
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

// ---- the server ---------------------------------------------------------------------------------

struct RoutineFixture {
  std::string kind;  // PROCEDURE or FUNCTION
  std::string name;
  // The server stores the session's sql_mode with a routine when it is created, so this mode is
  // set just before the fixture's CREATE. It is also the mode the statement is parsed in.
  std::string sql_mode;
  std::string create;  // the statement after CREATE
};

// A database of routines (its name holds a quote and a backquote), a second one that is empty,
// and an account without rights on mysql.*.
class ServerRoutines : public ::testing::Test {
 protected:
  // Runs once, and every test of the suite works on the same server objects. A test that changes
  // one of them has to put it back or drop what it added, or the exact name lists and texts
  // checked elsewhere no longer hold.
  static void SetUpTestSuite() {
    const std::string p = UniqueName("rtn");
    // The quote would end an unescaped string literal and the backquote an unescaped identifier,
    // so the name tests both kinds of quoting.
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
    // The server records this account as the definer of a routine created without a DEFINER
    // clause, so it is the value expected later from the model.
    own_definer_ = new std::string(session.Column("SELECT CURRENT_USER()").at(0));
    collation_ = new std::string(session.Column("SELECT @@collation_database").at(0));
    for (const std::string* name : {source_, target_})
      session.Exec("CREATE DATABASE " + QuoteMySqlName(*name));
    session.Exec("USE " + QuoteMySqlName(*source_));
    CreateTables(session);
    for (const RoutineFixture& fixture : *fixtures_) {
      // The p_ansi text depends on this step: its double quotes enclose names only under
      // ANSI_QUOTES, and its || joins strings only under PIPES_AS_CONCAT.
      session.Exec("SET SESSION sql_mode = '" + fixture.sql_mode + "'");
      session.Exec("CREATE " + fixture.create);
    }
    // Without this, the trigger and the procedures below would be stored with the ANSI mode of the
    // last fixture.
    session.Exec("SET SESSION sql_mode = DEFAULT");
    session.Exec("CREATE TRIGGER trg_helper BEFORE DELETE ON orders FOR EACH ROW CALL p_helper()");
    // A routine sent by a latin1 client: the routine table keeps its body in latin1 bytes.
    session.Exec("SET NAMES latin1");
    // In latin1 the bytes FC and DF are the two letters ü and ß. In UTF-8 the same letters take
    // two bytes each, C3 BC and C3 9F, which is what the reading test expects.
    session.Exec("CREATE PROCEDURE p_latin() SELECT 'S\xFC\xDF' AS v");
    session.Exec("SET NAMES utf8mb4");

    const std::string account = "'" + *user_ + "'@'" + GetTestServer().host + "'";
    session.Exec("CREATE USER " + account + " IDENTIFIED BY 'pw'");
    // The rights cover the source database alone. The account can therefore see the routines there
    // but cannot select from the server's own routine table, which sends the model to the
    // catalogue.
    session.Exec("GRANT ALL PRIVILEGES ON " + QuoteMySqlName(*source_) + ".* TO " + account);
    // Naming the limited account as definer lets that account read this one definition, while the
    // fixtures above belong to the account of the suite.
    session.Exec("CREATE DEFINER=" + account +
                 " PROCEDURE p_own(IN k INT, OUT n INT) SELECT k + 1 INTO n");
  }

  // Creates the objects that the routine bodies refer to. The names are unqualified, so the
  // session must have selected its database first; the source and the empty target both get their
  // tables from here.
  static void CreateTables(PlainSession& session) {
    session.Exec(
        "CREATE TABLE orders (id INT PRIMARY KEY, amount DECIMAL(10,2), note VARCHAR(30))");
    session.Exec("CREATE VIEW v_orders AS SELECT id, amount FROM orders");
  }

  static void TearDownTestSuite() {
    // A null name means that setup never got as far as creating anything.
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

  // Each test gets its own model object and connection, so edits to items and session settings do
  // not carry over. A failed assertion here keeps the test body from running.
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
    std::vector<std::string> row;
    for (int i = 0; i < query->FieldCount(); ++i) row.push_back(query->Fields(i)->AsString());
    return row;
  }

  // The query looks in the connection's current database and does not filter by kind, so a name
  // must not be shared by a procedure and a function. The first row is read without a check, so
  // the routine must exist.
  static std::string CatalogueSqlMode(TMyDatabase& db, const std::string& name) {
    auto query = db.CreateMyQuery(
        "SELECT sql_mode FROM information_schema.routines WHERE routine_schema = DATABASE() AND "
        "routine_name = " +
        db.SqlLiteral(name));
    query->Open();
    return query->Fields(0)->AsString();
  }

  // These pointers are null until SetUpTestSuite fills them, and TearDownTestSuite deletes them.
  // They are static because gtest makes a new fixture object for each test.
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
  // The suite's account may read the routine table, so the catalogue was not needed.
  EXPECT_FALSE(db_.RoutineCatalogueFallback);
  TMyProcedures& procedures = db_.MyProcedures();
  std::set<std::string> names;
  for (int i = 0; i < procedures.Count(); ++i) names.insert(procedures.GetItem(i)->GetName());
  EXPECT_EQ(names, (std::set<std::string>{"p'main`x", "p_ansi", "p_helper", "p_latin", "p_own"}));
  ASSERT_EQ(db_.MyFunctions().Count(), 1);

  TMyProcedure* main = procedures.FindByName("p'main`x");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->GetModified());
  // The list comes back as it was written in the CREATE, with its case and spacing. The items
  // checked next hold the same list in parsed form: DECIMAL(10,2) gives size 10 and precision 2.
  EXPECT_EQ(main->ParametersAsStr(),
            "IN a INT, OUT b DECIMAL(10,2), INOUT c VARCHAR(20) CHARSET latin1, IN d "
            "ENUM('x','y''z'), e INT UNSIGNED");
  TMyParameters& params = main->Parameters();
  ASSERT_EQ(params.Count(), 5);
  EXPECT_EQ(params.GetItem(1)->Name(), "b");
  EXPECT_EQ(params.GetItem(1)->ParamType(), myptOut);
  EXPECT_EQ(params.GetItem(1)->DataType(), myftDecimal);
  EXPECT_EQ(params.GetItem(1)->DataSize(), 10);
  EXPECT_EQ(params.GetItem(1)->DataPrec(), 2);
  EXPECT_EQ(params.GetItem(2)->ParamType(), myptInOut);
  // The enum values stay in SQL form, with the doubled quote not reduced to one.
  EXPECT_EQ(params.GetItem(3)->DataEnum(), "'x','y''z'");
  EXPECT_TRUE(params.GetItem(4)->HasFlag(mypfUnsigned));
  // The fixture sends two backslashes and two quotes within the comment; the server reads each
  // pair as one character, and the model returns that plain text.
  EXPECT_EQ(main->GetDescription(), "it's a \\ test");
  EXPECT_EQ(main->SQLSecurity(), mypssInvoker);
  EXPECT_EQ(main->SQLDataAccess(), mypsdaModifiesSQLData);
  // The CREATE has no DETERMINISTIC clause, and the server then takes the routine as not
  // deterministic.
  EXPECT_FALSE(main->Deterministic());
  EXPECT_EQ(main->Definer(), *own_definer_);
  EXPECT_EQ(main->SqlMode(), "STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION");
  EXPECT_EQ(main->CharacterSetClient(), "utf8mb4");
  // The comment in the body holds a four-byte character, which is lost if the text passes through
  // a three-byte utf8 character set on its way.
  EXPECT_EQ(main->Body().rfind("BEGIN\n  -- \xC3\xA4\xF0\x9F\x98\x80\n  CALL p_helper();", 0), 0u)
      << main->Body();

  TMyFunction* function = db_.MyFunctions().GetItem(0);
  EXPECT_TRUE(function->Deterministic());
  EXPECT_EQ(function->SQLDataAccess(), mypsdaReadsSQLData);
  // The server writes the type in lower case. Only the start is compared, so anything it adds
  // after the character set does not matter.
  EXPECT_EQ(function->Returns().rfind("varchar(50) CHARSET utf8mb4", 0), 0u) << function->Returns();
  EXPECT_EQ(function->Parameters().GetItem(0)->Name(), "x");

  // The server lists the modes in its own order, not in the order of the fixture's SET.
  EXPECT_EQ(procedures.FindByName("p_ansi")->SqlMode(), "PIPES_AS_CONCAT,ANSI_QUOTES");
  // Written by a latin1 client, read as the characters it holds.
  TMyProcedure* latin = procedures.FindByName("p_latin");
  EXPECT_EQ(latin->Body(), "SELECT 'S\xC3\xBC\xC3\x9F' AS v");
  EXPECT_EQ(latin->CharacterSetClient(), "latin1");

  // One routine on its own, after a change on the server.
  PlainSession session;
  session.Exec("USE " + QuoteMySqlName(*source_));
  // The change comes from another connection, so the model can learn of it only by reading again.
  session.Exec("ALTER PROCEDURE p_helper COMMENT 'now ''quoted'''");
  TMyProcedure* helper = procedures.FindByName("p_helper");
  helper->Refresh();
  EXPECT_EQ(helper->GetDescription(), "now 'quoted'");
  EXPECT_EQ(helper->Body(), "DO 1");
  // Values loaded by a refresh do not count as edits.
  EXPECT_FALSE(helper->GetModified());
  // Later tests share this procedure, so its comment is emptied again.
  session.Exec("ALTER PROCEDURE p_helper COMMENT ''");
  // This item exists only in the model's list. A refresh that finds no such routine on the server
  // must throw rather than leave the item as it is, and the quote in the name also tests the
  // escaping in the lookup.
  TMyProcedure* ghost = static_cast<TMyProcedure*>(procedures.AddItem());
  ghost->SetName("ghost'");
  EXPECT_THROW(ghost->Refresh(), EMySQLMetaRefreshFail);
}

TEST_F(ServerRoutines, EachRoutineIsRecreatedInAnEmptyDatabase) {
  db_.Refresh();
  TMyDatabase target;
  ConfigureMyDatabase(target, MyTransport::kDirect, *target_);
  ASSERT_TRUE(target.Connect());
  {
    PlainSession session;
    // The two calls at the end of the test need the tables in this database.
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
    // Assign brings over the name along with the definition, which is why the copy can be looked
    // up below under the name of its source.
    copy->Assign(*source);
    ASSERT_NO_THROW(copy->Apply());
    // Whole rows are compared, so the definer, the SQL mode and the character set settings must
    // match as well as the text. For p_own this means that the limited account is still its
    // definer.
    std::vector<std::string> original = ShowCreate(db_, kind, source->GetName());
    std::vector<std::string> created = ShowCreate(target, kind, source->GetName());
    ASSERT_EQ(created.size(), original.size());
    if (source->GetName() == "p_latin") {
      // Its non-ASCII body cannot be sent in latin1 bytes: the session's client character set
      // stays, and the text is kept.
      EXPECT_EQ(created[3], "utf8mb4");
      // The accepted difference is evened out, so that the comparison of the whole row still
      // checks the other columns.
      created[3] = original[3];
    }
    EXPECT_EQ(created, original);
    EXPECT_EQ(CatalogueSqlMode(target, source->GetName()),
              CatalogueSqlMode(db_, source->GetName()));
  }
  // The session is back in its own settings, and the routines work.
  auto mode = target.CreateMyQuery("SELECT @@SESSION.sql_mode, @@SESSION.character_set_client");
  // Only the target connection ran the scripts, while db_ did nothing but read. Equal values on
  // both show that the settings changed for each routine were put back.
  mode->Open();
  auto own = db_.CreateMyQuery("SELECT @@SESSION.sql_mode, @@SESSION.character_set_client");
  own->Open();
  EXPECT_EQ(mode->Fields(0)->AsString(), own->Fields(0)->AsString());
  EXPECT_EQ(mode->Fields(1)->AsString(), own->Fields(1)->AsString());
  PlainSession session;
  session.Exec("USE " + QuoteMySqlName(*target_));
  session.Exec("INSERT INTO orders VALUES (1, 2.50, 'n')");
  // The note is 'n', so the stored PIPES_AS_CONCAT gives n!. Had the mode been lost, || would be a
  // logical OR and the result a number.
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
  copy->SetName("p_from_items");
  // With the list text cleared, the script has to write the list from the parameter items that
  // Assign copied.
  copy->SetParametersAsStr("");
  ASSERT_NO_THROW(copy->Apply());
  PlainSession session;
  // The server's view of the list is compared, so its own spelling shows: INT becomes int(11), and
  // e, written without a mode, is reported as IN.
  EXPECT_EQ(
      session.Column("SELECT CONCAT(parameter_mode, ' ', parameter_name, ' ', dtd_identifier) "
                     "FROM information_schema.parameters WHERE specific_schema = " +
                     db_.SqlLiteral(*source_) +
                     " AND specific_name = 'p_from_items' ORDER BY ordinal_position"),
      (std::vector<std::string>{"IN a int(11)", "OUT b decimal(10,2)", "INOUT c varchar(20)",
                                "IN d enum('x','y''z')", "IN e int(10) unsigned"}));
  // The source database is shared, and the reading test expects an exact set of names.
  db_.ExecSQL(copy->GetDropSQL(""));
}

TEST_F(ServerRoutines, AFailedScriptLeavesTheSessionInItsOwnMode) {
  db_.Refresh();
  TMyProcedure* ansi = db_.MyProcedures().FindByName("p_ansi");
  ASSERT_NE(ansi, nullptr);
  // Session variables belong to one connection, so the mode is read through db_, the same
  // connection that Apply uses.
  auto mode = [&] {
    auto query = db_.CreateMyQuery("SELECT @@SESSION.sql_mode");
    query->Open();
    return query->Fields(0)->AsString();
  };
  const std::string before = mode();
  ansi->SetBody("SELECT broken syntax here (");
  EXPECT_THROW(ansi->Apply(), Exception);
  // The script switches to the routine's ANSI mode before its CREATE, so an error halfway must not
  // skip the restoring step.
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
  // The characteristics can still be read when the definition is withheld.
  EXPECT_EQ(foreign->SQLSecurity(), mypssInvoker);
  TMyProcedure* own = limited.MyProcedures().FindByName("p_own");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->ParametersAsStr(), "IN k INT, OUT n INT");
  EXPECT_EQ(own->Body(), "SELECT k + 1 INTO n");
  ASSERT_EQ(own->Parameters().Count(), 2);
  EXPECT_EQ(own->Parameters().GetItem(1)->Name(), "n");
  // The false body shows that Refresh really reads again through the catalogue, and does not just
  // keep what the list loaded.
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
  // Turns a list into a map from name to kind, so the order of the entries does not matter.
  // Entries without a dependency record are passed over, and a trigger is keyed with its table, as
  // in trg_helper@orders.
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
  // The four expected names come from the body: CALL p_helper, SELECT f_note, the sum over
  // v_orders and the INSERT into orders.
  main->GetDependencies(&dependent, &used, false);
  EXPECT_EQ(names(used), (std::map<std::string, int>{{"orders", mokTable},
                                                     {"v_orders", mokView},
                                                     {"p_helper", mokProcedure},
                                                     {"f_note", mokFunction}}));
  EXPECT_TRUE(names(dependent).empty());
  // Both lists are filled again by the next call, so the records of this one are released first.
  FreeMyDepInfos(used);
  FreeMyDepInfos(dependent);

  // p_helper uses nothing, but it is called from two places: the body of the main procedure and
  // the trigger on orders.
  db_.MyProcedures().FindByName("p_helper")->GetDependencies(&dependent, &used, false);
  EXPECT_TRUE(names(used).empty());
  EXPECT_EQ(names(dependent), (std::map<std::string, int>{{"p'main`x", mokProcedure},
                                                          {"trg_helper@orders", mokTrigger}}));
  FreeMyDepInfos(used);
  FreeMyDepInfos(dependent);

  db_.MyFunctions().GetItem(0)->GetDependencies(&dependent, &used, true);
  EXPECT_EQ(names(used), (std::map<std::string, int>{{"orders", mokTable}}));
  EXPECT_EQ(names(dependent), (std::map<std::string, int>{{"p'main`x", mokProcedure}}));
  FreeMyDepInfos(used);
  FreeMyDepInfos(dependent);
}

}  // namespace
}  // namespace dv
