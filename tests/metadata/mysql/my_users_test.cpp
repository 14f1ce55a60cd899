// MySQL user accounts and their privileges: the privilege-table row readers, the GRANT, CREATE
// USER and RENAME USER texts with hostile names, and the statement log.
#include "metadata/mysql/my_users.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/client/statement_monitor.h"
#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "metadata/mysql/my_host.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {


// Checks the privilege code without a server: rows are imitated by lookup functions, and the
// results are compared as bit masks and exact statement texts. The row tests feed the readers and
// inspect the grants they file, while the text tests set masks by hand and compare the generated
// SQL. Accounts come from the list of an unconnected host, and the loading state decides whether a
// name change is recorded. A last test covers the masking of passwords in logged statements, which
// needs no account.
constexpr TMyPrivileges Bit(int n) {
  return 1u << n;
}

// A privilege-table row: the named columns, "" for any other.
TMyPrivilegeRow Row(std::map<std::string, std::string> columns) {
  // The map is moved into the closure, so the row owns its values and stays valid after this call
  // returns.
  return [columns = std::move(columns)](const std::string& name) {
    const auto it = columns.find(name);
    return it == columns.end() ? std::string() : it->second;
  };
}

// An account of a list that belongs to a host that is not connected (no server version).
class OfflineAccounts : public ::testing::Test {
 protected:
  TMyUser& Account(const std::string& name, const std::string& host) {
    // Asking again for the same name and host finds the existing entry, so state set on it carries
    // over within a test.
    return *host_.MyUsers().FindOrAddUser(name, host);
  }
  TMyHost host_;
};

// ---- row readers ----------------------------------------------------------------------------

TEST_F(OfflineAccounts, GlobalRowsReadFlagsByNameAndVersion) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> row;
    std::int32_t version;
    TMyPrivileges privileges;
    std::int32_t max_queries;
  };
  // Versions are written as one number, 50106 for 5.1.6. With 40007 all four columns hold a value,
  // yet neither a privilege nor the limit is taken from them.
  const Case cases[] = {
      {"lower-case y counts",
       {{"Select_priv", "y"}, {"Insert_priv", "Y"}, {"Drop_priv", "N"}},
       50100,
       Bit(0) | Bit(1),
       0},
      {"later columns need their server",
       {{"Super_priv", "Y"}, {"Event_priv", "Y"}, {"Trigger_priv", "Y"}, {"max_questions", "9"}},
       40007,
       0,
       0},
      {"EVENT and TRIGGER from 5.1.6",
       {{"Event_priv", "Y"}, {"Trigger_priv", "Y"}, {"Create_view_priv", "Y"}},
       50106,
       Bit(26) | Bit(27) | Bit(22),
       0},
      {"views: CREATE VIEW is bit 22, SHOW VIEW bit 21",
       {{"Show_view_priv", "Y"}},
       50001,
       Bit(21),
       0},
      {"limits", {{"Grant_priv", "Y"}, {"max_questions", "12"}}, 50100, kMyPrivGrantOption, 12},
      {"a limit that is no number is 0", {{"max_questions", "many"}}, 50100, 0, 0},
      {"a limit beyond 32 bits is clamped",
       {{"max_questions", "99999999999"}},
       50100,
       0,
       2147483647},
  };
  for (const Case& c : cases) {
    TMyUser& user = Account("u", "h");
    // Each pass gets the same account, and bits are only added to a grant, so the grants and the
    // limit of the previous case must go first.
    user.Grants().Clear();
    user.Grants().MaxQueries = 0;
    user.Grants().ReadGlobalRow(Row(c.row), c.version);
    // A row gives its *.* grant even when no flag is set, as in the cases that hold only a limit.
    ASSERT_EQ(user.Grants().Count(), 1) << c.what;
    const TMyGrant* grant = user.Grants().GetItem(0);
    EXPECT_EQ(grant->ObjectName(), "*.*") << c.what;
    EXPECT_EQ(grant->GrantKind, kMyGrantGlobal) << c.what;
    EXPECT_EQ(grant->Privileges, c.privileges) << c.what;
    // 99999999999 does not fit a signed 32-bit number and ends as 2147483647, the largest one,
    // instead of wrapping round.
    EXPECT_EQ(user.Grants().MaxQueries, c.max_queries) << c.what;
  }
}

TEST_F(OfflineAccounts, ObjectRowsFileTheirGrantsUnderTheirObject) {
  TMyGrants& grants = Account("u", "h").Grants();
  // An empty row still files the global grant with mask 0, which takes index 0 below.
  grants.ReadGlobalRow(Row({}), 50100);
  // Two databases: two database grants. mysql.db has no Create_user_priv: nothing is read for it.
  grants.ReadDatabaseRow(Row({{"Db", "a"}, {"Select_priv", "Y"}, {"Execute_priv", "Y"}}), 50100);
  // Uses 50106 because the trigger column does not count for older servers, while the row above
  // needs no more than 50100.
  grants.ReadDatabaseRow(Row({{"Db", "b"}, {"Trigger_priv", "Y"}}), 50106);
  // "select" in lower case is no privilege word.
  grants.ReadTableRow(
      Row({{"Db", "a"}, {"Table_name", "t"}, {"Table_priv", "Select, Insert,select"}}), 50100);
  // A row with column privileges only grants nothing on the table.
  grants.ReadTableRow(Row({{"Db", "a"}, {"Table_name", "u"}, {"Table_priv", ""}}), 50100);
  // Column grants are filed by table and column, so this one exists although the table row for a.u
  // gave no grant.
  grants.ReadColumnRow(
      Row({{"Db", "a"}, {"Table_name", "u"}, {"Column_name", "c"}, {"Column_priv", "Update"}}),
      50100);
  // The type word decides the kind, and the comma-separated words give the bits: Execute is 18 and
  // Alter Routine is 24.
  grants.ReadRoutineRow(Row({{"Db", "a"},
                             {"Routine_name", "f"},
                             {"Routine_type", "FUNCTION"},
                             {"Proc_priv", "Execute,Alter Routine"}}),
                        50100);
  grants.ReadRoutineRow(Row({{"Db", "a"},
                             {"Routine_name", "p"},
                             {"Routine_type", "PROCEDURE"},
                             {"Proc_priv", "Grant"}}),
                        50100);
  // A routine named FUNCTION is a procedure all the same.
  grants.ReadRoutineRow(Row({{"Db", "a"},
                             {"Routine_name", "FUNCTION"},
                             {"Routine_type", "PROCEDURE"},
                             {"Proc_priv", "Execute"}}),
                        50100);
  // A package of MariaDB's Oracle mode has no grant kind here.
  grants.ReadRoutineRow(Row({{"Db", "a"},
                             {"Routine_name", "pkg"},
                             {"Routine_type", "PACKAGE BODY"},
                             {"Proc_priv", "Execute"}}),
                        100000);
  // Before 5.0.6 every routine grant is a procedure grant.
  grants.ReadRoutineRow(Row({{"Db", "old"},
                             {"Routine_name", "f"},
                             {"Routine_type", "FUNCTION"},
                             {"Proc_priv", "Execute"}}),
                        50005);

  struct Expected {
    std::string name;
    std::uint8_t kind;
    TMyPrivileges privileges;
  };
  // Listed in the order of first reading. Eleven rows give nine grants, since the empty table row
  // and the package add none.
  const std::vector<Expected> expected = {
      {"*.*", kMyGrantGlobal, 0},
      {"a.*", kMyGrantDatabase, Bit(0) | Bit(18)},
      {"b.*", kMyGrantDatabase, Bit(27)},
      {"a.t", kMyGrantTable, Bit(0) | Bit(1)},
      {"a.u.c", kMyGrantColumn, Bit(2)},
      {"a.f", kMyGrantFunction, Bit(18) | Bit(24)},
      {"a.p", kMyGrantProcedure, kMyPrivGrantOption},
      {"a.FUNCTION", kMyGrantProcedure, Bit(18)},
      {"old.f", kMyGrantProcedure, Bit(18)},
  };
  // Has to stop the test on a mismatch, because the loop uses the same index for both lists.
  ASSERT_EQ(grants.Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < grants.Count(); ++i) {
    const TMyGrant* grant = grants.GetItem(i);
    EXPECT_EQ(grant->ObjectName(), expected[i].name) << i;
    EXPECT_EQ(grant->GrantKind, expected[i].kind) << expected[i].name;
    EXPECT_EQ(grant->Privileges, expected[i].privileges) << expected[i].name;
  }
  // Bits are only ever added.
  grants.ReadTableRow(Row({{"Db", "a"}, {"Table_name", "t"}, {"Table_priv", "Drop"}}), 50100);
  // Index 3 is a.t: Select and Insert were 1 + 2, and Drop adds 32, giving 35. The second row for
  // the same table extends the grant instead of replacing it.
  EXPECT_EQ(grants.GetItem(3)->Privileges, Bit(0) | Bit(1) | Bit(5));
}

// Names with dots: database a.b with table c and database a with table b.c are two objects.
TEST_F(OfflineAccounts, NamesWithDotsStayApart) {
  // Joined with dots both objects would read a.b.c, so grants must be matched by their separate
  // name parts and not by the joined name.
  TMyGrants& grants = Account("u", "h").Grants();
  grants.ReadTableRow(Row({{"Db", "a.b"}, {"Table_name", "c"}, {"Table_priv", "Select"}}), 50100);
  grants.ReadTableRow(Row({{"Db", "a"}, {"Table_name", "b.c"}, {"Table_priv", "Insert"}}), 50100);
  ASSERT_EQ(grants.Count(), 2);
  EXPECT_EQ(grants.GetItem(0)->GetGrantText(), "GRANT SELECT ON `a.b`.`c` TO 'u'@'h';");
  EXPECT_EQ(grants.GetItem(1)->GetGrantText(), "GRANT INSERT ON `a`.`b.c` TO 'u'@'h';");
}

// ---- statement texts ------------------------------------------------------------------------

TEST_F(OfflineAccounts, StatementsQuoteEveryNameAndEscapeEveryValue) {
  TMyUser& user = Account("o'k\\", "h'%");
  TMyGrants& grants = user.Grants();
  const std::string account = "'o''k\\\\'@'h''%'";

  // GetGrant adds the grant when the list has none for that object and kind, so the calls below
  // also fix the order of the script.
  TMyGrant* global = grants.GetGrant(TMyGrantObject{"*", "*", ""}, kMyGrantGlobal);
  // Bit 8 is PROCESS. The grant option is a bit of the same mask but is written as a WITH clause,
  // not among the privilege words.
  global->Privileges = Bit(8) | kMyPrivGrantOption;
  TMyGrant* database = grants.GetGrant(TMyGrantObject{"d`b", "*", ""}, kMyGrantDatabase);
  database->Privileges = Bit(0) | Bit(27);
  TMyGrant* table = grants.GetGrant(TMyGrantObject{"d`b", "t x'", ""}, kMyGrantTable);
  table->Privileges = Bit(2) | Bit(3);
  TMyGrant* column = grants.GetGrant(TMyGrantObject{"d`b", "t x'", "c`d"}, kMyGrantColumn);
  // In a column grant each privilege word carries its own column list, so the quoted column
  // appears twice.
  column->Privileges = Bit(0) | Bit(1);
  TMyGrant* procedure = grants.GetGrant(TMyGrantObject{"d`b", "p 1", ""}, kMyGrantProcedure);
  procedure->Privileges = Bit(18);
  TMyGrant* function = grants.GetGrant(TMyGrantObject{"d`b", "f'1", ""}, kMyGrantFunction);
  function->Privileges = Bit(18) | Bit(24);
  // No privileges on the object: USAGE, never "GRANT  ON".
  TMyGrant* unknown = grants.GetGrant(TMyGrantObject{"e", "*", ""}, kMyGrantDatabase);
  unknown->Privileges = 0;

  const std::pair<const TMyGrant*, std::string> cases[] = {
      {global, "GRANT PROCESS ON *.* TO " + account + " WITH GRANT OPTION;"},
      {database, "GRANT SELECT, TRIGGER ON `d``b`.* TO " + account + ";"},
      {table, "GRANT UPDATE, DELETE ON `d``b`.`t x'` TO " + account + ";"},
      {column, "GRANT SELECT (`c``d`), INSERT (`c``d`) ON `d``b`.`t x'` TO " + account + ";"},
      {procedure, "GRANT EXECUTE ON PROCEDURE `d``b`.`p 1` TO " + account + ";"},
      {function, "GRANT EXECUTE, ALTER ROUTINE ON FUNCTION `d``b`.`f'1` TO " + account + ";"},
      {unknown, "GRANT USAGE ON `e`.* TO " + account + ";"},
  };
  // The whole script is the single texts joined by CRLF, with no line break at the end.
  std::string script;
  for (const auto& [grant, text] : cases) {
    EXPECT_EQ(grant->GetGrantText(), text);
    script += (script.empty() ? "" : "\r\n") + text;
  }
  EXPECT_EQ(grants.GetGrantsText(), script);

  // Resource limits go with every grant, after GRANT OPTION.
  grants.MaxQueries = 5;
  grants.MaxConnections = 2;
  EXPECT_EQ(global->GetGrantText(),
            "GRANT PROCESS ON *.* TO " + account +
                " WITH GRANT OPTION MAX_QUERIES_PER_HOUR 5 MAX_CONNECTIONS_PER_HOUR 2;");
  EXPECT_EQ(table->GetGrantText(), "GRANT UPDATE, DELETE ON `d``b`.`t x'` TO " + account +
                                       " WITH MAX_QUERIES_PER_HOUR 5 MAX_CONNECTIONS_PER_HOUR 2;");

  // The grant pointers above are not used after this. An account without grants still gives one
  // valid statement, USAGE on everything, and the limits set before no longer show.
  grants.Clear();
  EXPECT_EQ(grants.GetGrantsText(), "GRANT USAGE ON *.* TO " + account + ";");
}

TEST_F(OfflineAccounts, NewAndRenamedAccountsGiveTheirStatement) {
  TMyUser& created = Account("n'ew\\", "%");
  // An entry made by FindOrAddUser counts as new and modified before anything is set on it.
  EXPECT_TRUE(created.IsNew);
  EXPECT_TRUE(created.Modified());
  created.Password = "p'w\\x";
  EXPECT_EQ(created.GetUserSQL(), "CREATE USER 'n''ew\\\\'@'%' IDENTIFIED BY 'p''w\\\\x';");

  // An account as a refresh makes it.
  TMyUser& user = *host_.MyUsers().Add();
  // The loading state must be on before the names are set, so that they count as read values; it
  // is cleared afterwards so that the later renames are recorded.
  user.SetStateBits(TMyUser::kLoading);
  user.SetName("n'ew\\");
  user.SetHost("%");
  user.SetStateBits(0);
  user.IsNew = false;
  // Neither new nor renamed, so there is no statement to send.
  EXPECT_EQ(user.GetUserSQL(), "");
  user.SetName("a'b");
  user.SetName("c");  // the first old name is kept
  user.SetHost("l`h");
  EXPECT_TRUE(user.NameChanged());
  EXPECT_TRUE(user.HostChanged());
  EXPECT_EQ(user.OldName(), "n'ew\\");
  EXPECT_EQ(user.OldHost(), "%");
  // The statement goes straight from the first name to the last; the step through a'b never
  // reached the server and does not appear. A backquote needs no escape inside single quotes.
  EXPECT_EQ(user.GetUserSQL(), "RENAME USER 'n''ew\\\\'@'%' TO 'c'@'l`h';");
}

TEST_F(OfflineAccounts, AccountsReadWhileRefreshingRecordNoChange) {
  TMyUser& user = *host_.MyUsers().Add();
  // The state stays on for the whole test, so the old values are never recorded and the account
  // does not count as modified.
  user.SetStateBits(TMyUser::kLoading);
  user.IsNew = false;
  user.SetName("z");
  user.SetHost("w");
  EXPECT_FALSE(user.NameChanged());
  EXPECT_FALSE(user.HostChanged());
  EXPECT_FALSE(user.Modified());
  EXPECT_EQ(user.GetUserSQL(), "");
  EXPECT_EQ(host_.MyUsers().IndexOfUser("z", "w"), 0);
  // The host is compared with regard to case, so "W" does not find "w".
  EXPECT_EQ(host_.MyUsers().IndexOfUser("z", "W"), -1);
}

TEST(MyUsersStatementLog, PasswordLiteralsAreHidden) {
  // The first secret holds a doubled quote and a backslash-escaped one, and neither may end the
  // literal early, or its tail would show. The mask is three stars whatever the length, and the
  // second case keeps its double quotes, lower-case words and line break.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"CREATE USER 'a'@'b' IDENTIFIED BY 'se''c\\'ret'",
       u"CREATE USER 'a'@'b' IDENTIFIED BY '***'"},
      {u"GRANT USAGE ON *.* TO 'a'@'%' identified\n by \"x\" WITH GRANT OPTION",
       u"GRANT USAGE ON *.* TO 'a'@'%' identified\n by \"***\" WITH GRANT OPTION"},
      {u"SET PASSWORD FOR 'a'@'b' = PASSWORD ( 'x' )",
       u"SET PASSWORD FOR 'a'@'b' = PASSWORD ( '***' )"},
      // Inside names and literals the words are no keywords.
      {u"SELECT 'IDENTIFIED BY ''x''', `PASSWORD('y')`",
       u"SELECT 'IDENTIFIED BY ''x''', `PASSWORD('y')`"},
      {u"SELECT 1", u"SELECT 1"},
  };
  // Converted to UTF-8 so that a failed comparison prints readable text.
  for (const auto& [statement, shown] : cases)
    EXPECT_EQ(Utf16ToUtf8(HideStatementSecrets(statement)), Utf16ToUtf8(shown))
        << Utf16ToUtf8(statement);
}

}  // namespace
}  // namespace dv
