// MySQL user accounts and their privileges: the privilege-table row readers, the GRANT, CREATE
// USER and RENAME USER texts with hostile names, and, on the private server, the round trip of an
// account's privileges through the generated statements, an account without rights on mysql.*,
// roles and the statement log.
#include "metadata/my_users.h"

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
#include "metadata/my_host.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::GetTestServer;
using test::PlainSession;
using test::UniqueName;

// Checks how account privileges travel between the server's privilege tables, the in-memory grant
// list and the generated SQL. The first group works on a host object that never connects:
// hand-made rows go into the readers, and the resulting bits, object names and statement texts are
// compared. The second group creates accounts on the test server through a plain session, reads
// them through the host object, applies statements and compares SHOW GRANTS before and after. A
// statement recorder runs alongside some of these to prove that passwords do not reach the log.
// Its registration has to precede the calls it should observe, and the server tests must remove
// the accounts and roles they create.
constexpr TMyPrivileges Bit(int n) {
  // The expected values below fix these positions: 0 SELECT, 1 INSERT, 2 UPDATE, 3 DELETE, 5 DROP,
  // 8 PROCESS, 18 EXECUTE, 21 SHOW VIEW, 22 CREATE VIEW, 24 ALTER ROUTINE, 26 EVENT, 27 TRIGGER.
  // GRANT OPTION has its own constant.
  return 1u << n;
}

// A privilege-table row: the named columns, "" for any other.
TMyPrivilegeRow Row(std::map<std::string, std::string> columns) {
  // The closure owns the map, so a row built from a temporary stays readable for as long as the
  // reader function exists. A missing column and an empty one look the same to the code that reads
  // the row.
  return [columns = std::move(columns)](const std::string& name) {
    const auto it = columns.find(name);
    return it == columns.end() ? std::string() : it->second;
  };
}

// An account of a list that belongs to a host that is not connected (no server version).
class OfflineAccounts : public ::testing::Test {
 protected:
  TMyUser& Account(const std::string& name, const std::string& host) {
    // Asking twice for the same name and host gives the same account, so a test that loops over
    // cases has to reset its grants itself.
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
  // Each case gives a row, the server version it is read for and the expected result. In the
  // second one every flag is Y, yet version 40007 gives privileges 0 and a limit of 0, because the
  // version decides which columns count, not their presence in the row.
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
    // Bits from the previous case would otherwise remain, since the account is shared and reading
    // a row adds to what is there.
    user.Grants().Clear();
    user.Grants().MaxQueries = 0;
    user.Grants().ReadGlobalRow(Row(c.row), c.version);
    // A global row leaves one grant even when it sets no flag, as in the cases that expect
    // privileges 0.
    ASSERT_EQ(user.Grants().Count(), 1) << c.what;
    const TMyGrant* grant = user.Grants().GetItem(0);
    EXPECT_EQ(grant->ObjectName(), "*.*") << c.what;
    EXPECT_EQ(grant->GrantKind, kMyGrantGlobal) << c.what;
    EXPECT_EQ(grant->Privileges, c.privileges) << c.what;
    EXPECT_EQ(user.Grants().MaxQueries, c.max_queries) << c.what;
  }
}

TEST_F(OfflineAccounts, ObjectRowsFileTheirGrantsUnderTheirObject) {
  TMyGrants& grants = Account("u", "h").Grants();
  // An empty global row still files a *.* grant with no privileges, which is why the expected list
  // starts with one.
  grants.ReadGlobalRow(Row({}), 50100);
  // Two databases: two database grants. mysql.db has no Create_user_priv: nothing is read for it.
  grants.ReadDatabaseRow(Row({{"Db", "a"}, {"Select_priv", "Y"}, {"Execute_priv", "Y"}}), 50100);
  // Read as 5.1.6, the version from which the global cases above accept Trigger_priv; the row for
  // database a needs no more than 5.1.0.
  grants.ReadDatabaseRow(Row({{"Db", "b"}, {"Trigger_priv", "Y"}}), 50106);
  // "select" in lower case is no privilege word.
  grants.ReadTableRow(
      Row({{"Db", "a"}, {"Table_name", "t"}, {"Table_priv", "Select, Insert,select"}}), 50100);
  // A row with column privileges only grants nothing on the table.
  grants.ReadTableRow(Row({{"Db", "a"}, {"Table_name", "u"}, {"Table_priv", ""}}), 50100);
  // The table row for a.u left no entry, so this column grant is the first one for that table and
  // comes right after a.t in the list.
  grants.ReadColumnRow(
      Row({{"Db", "a"}, {"Table_name", "u"}, {"Column_name", "c"}, {"Column_priv", "Update"}}),
      50100);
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
  // Entries stand in the order in which their objects were first read. Execute,Alter Routine on
  // function a.f, for example, becomes bits 18 and 24, while the package row has no entry at all.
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
  // Must be fatal: the loop indexes the expected list with the position in the grant list, so a
  // longer grant list would run past its end.
  ASSERT_EQ(grants.Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < grants.Count(); ++i) {
    const TMyGrant* grant = grants.GetItem(i);
    EXPECT_EQ(grant->ObjectName(), expected[i].name) << i;
    EXPECT_EQ(grant->GrantKind, expected[i].kind) << expected[i].name;
    EXPECT_EQ(grant->Privileges, expected[i].privileges) << expected[i].name;
  }
  // Bits are only ever added.
  grants.ReadTableRow(Row({{"Db", "a"}, {"Table_name", "t"}, {"Table_priv", "Drop"}}), 50100);
  // The second row for a.t finds the grant at index 3 instead of appending another: bits 0 and 1
  // give 3, and DROP adds 32, making 35.
  EXPECT_EQ(grants.GetItem(3)->Privileges, Bit(0) | Bit(1) | Bit(5));
}

// Names with dots: database a.b with table c and database a with table b.c are two objects.
TEST_F(OfflineAccounts, NamesWithDotsStayApart) {
  TMyGrants& grants = Account("u", "h").Grants();
  // Joined with plain dots, both objects would read a.b.c. A lookup by that joined text would
  // merge them into one grant with both privileges, so the parts have to be compared separately.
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

  // An object is given as database, object and column, with * for a whole level and an empty
  // column when there is none. The names are raw here; quoting happens when the text is built. The
  // test keeps the returned pointers while it adds further grants, so it relies on earlier entries
  // staying where they are.
  TMyGrant* global = grants.GetGrant(TMyGrantObject{"*", "*", ""}, kMyGrantGlobal);
  global->Privileges = Bit(8) | kMyPrivGrantOption;
  TMyGrant* database = grants.GetGrant(TMyGrantObject{"d`b", "*", ""}, kMyGrantDatabase);
  database->Privileges = Bit(0) | Bit(27);
  TMyGrant* table = grants.GetGrant(TMyGrantObject{"d`b", "t x'", ""}, kMyGrantTable);
  table->Privileges = Bit(2) | Bit(3);
  TMyGrant* column = grants.GetGrant(TMyGrantObject{"d`b", "t x'", "c`d"}, kMyGrantColumn);
  column->Privileges = Bit(0) | Bit(1);
  TMyGrant* procedure = grants.GetGrant(TMyGrantObject{"d`b", "p 1", ""}, kMyGrantProcedure);
  procedure->Privileges = Bit(18);
  TMyGrant* function = grants.GetGrant(TMyGrantObject{"d`b", "f'1", ""}, kMyGrantFunction);
  function->Privileges = Bit(18) | Bit(24);
  // No privileges on the object: USAGE, never "GRANT  ON".
  TMyGrant* unknown = grants.GetGrant(TMyGrantObject{"e", "*", ""}, kMyGrantDatabase);
  unknown->Privileges = 0;

  // GRANT OPTION is written as a WITH clause, not as a word in the privilege list. For a column
  // grant the column is repeated after every privilege, because the syntax ties a column list to a
  // single privilege.
  const std::pair<const TMyGrant*, std::string> cases[] = {
      {global, "GRANT PROCESS ON *.* TO " + account + " WITH GRANT OPTION;"},
      {database, "GRANT SELECT, TRIGGER ON `d``b`.* TO " + account + ";"},
      {table, "GRANT UPDATE, DELETE ON `d``b`.`t x'` TO " + account + ";"},
      {column, "GRANT SELECT (`c``d`), INSERT (`c``d`) ON `d``b`.`t x'` TO " + account + ";"},
      {procedure, "GRANT EXECUTE ON PROCEDURE `d``b`.`p 1` TO " + account + ";"},
      {function, "GRANT EXECUTE, ALTER ROUTINE ON FUNCTION `d``b`.`f'1` TO " + account + ";"},
      {unknown, "GRANT USAGE ON `e`.* TO " + account + ";"},
  };
  std::string script;
  for (const auto& [grant, text] : cases) {
    EXPECT_EQ(grant->GetGrantText(), text);
    // Statements are joined by CR LF with none after the last. Since this loop follows the order
    // in which the grants were added, the comparison below also checks the order of the whole
    // script.
    script += (script.empty() ? "" : "\r\n") + text;
  }
  EXPECT_EQ(grants.GetGrantsText(), script);

  // Resource limits go with every grant, after GRANT OPTION.
  grants.MaxQueries = 5;
  grants.MaxConnections = 2;
  // The limit left at 0 is omitted, so nothing is written for updates. The table grant below has
  // no GRANT OPTION and still gets a WITH clause for the limits alone.
  EXPECT_EQ(global->GetGrantText(),
            "GRANT PROCESS ON *.* TO " + account +
                " WITH GRANT OPTION MAX_QUERIES_PER_HOUR 5 MAX_CONNECTIONS_PER_HOUR 2;");
  EXPECT_EQ(table->GetGrantText(), "GRANT UPDATE, DELETE ON `d``b`.`t x'` TO " + account +
                                       " WITH MAX_QUERIES_PER_HOUR 5 MAX_CONNECTIONS_PER_HOUR 2;");

  grants.Clear();
  // With no grants left the text is still a valid statement for the account, USAGE on *.*, and the
  // limits set above no longer appear in it.
  EXPECT_EQ(grants.GetGrantsText(), "GRANT USAGE ON *.* TO " + account + ";");
}

TEST_F(OfflineAccounts, NewAndRenamedAccountsGiveTheirStatement) {
  TMyUser& created = Account("n'ew\\", "%");
  EXPECT_TRUE(created.IsNew);
  EXPECT_TRUE(created.Modified());
  created.Password = "p'w\\x";
  // The password p'w\x becomes 'p''w\\x': it is escaped by the same rules as the name.
  EXPECT_EQ(created.GetUserSQL(), "CREATE USER 'n''ew\\\\'@'%' IDENTIFIED BY 'p''w\\\\x';");

  // An account as a refresh makes it.
  TMyUser& user = *host_.MyUsers().Add();
  // While this state is set, naming the account counts as reading it. Clearing it before the later
  // SetName and SetHost calls is what makes those count as changes.
  user.SetStateBits(TMyUser::kLoading);
  user.SetName("n'ew\\");
  user.SetHost("%");
  user.SetStateBits(0);
  user.IsNew = false;
  // Not new and not renamed, so there is nothing to send.
  EXPECT_EQ(user.GetUserSQL(), "");
  user.SetName("a'b");
  user.SetName("c");  // the first old name is kept
  user.SetHost("l`h");
  EXPECT_TRUE(user.NameChanged());
  EXPECT_TRUE(user.HostChanged());
  EXPECT_EQ(user.OldName(), "n'ew\\");
  EXPECT_EQ(user.OldHost(), "%");
  // The statement goes from the first recorded name straight to the latest one, so the
  // intermediate a'b does not appear. The backquote in the host needs no escape within single
  // quotes.
  EXPECT_EQ(user.GetUserSQL(), "RENAME USER 'n''ew\\\\'@'%' TO 'c'@'l`h';");
}

TEST_F(OfflineAccounts, AccountsReadWhileRefreshingRecordNoChange) {
  TMyUser& user = *host_.MyUsers().Add();
  user.SetStateBits(TMyUser::kLoading);
  user.IsNew = false;
  user.SetName("z");
  user.SetHost("w");
  EXPECT_FALSE(user.NameChanged());
  EXPECT_FALSE(user.HostChanged());
  EXPECT_FALSE(user.Modified());
  EXPECT_EQ(user.GetUserSQL(), "");
  // The list finds the account under the name and host set during loading. The host is compared
  // with regard to case, hence -1 for W in the next check.
  EXPECT_EQ(host_.MyUsers().IndexOfUser("z", "w"), 0);
  EXPECT_EQ(host_.MyUsers().IndexOfUser("z", "W"), -1);
}

// ---- the private server ---------------------------------------------------------------------

std::string Literal(const std::string& value) {
  // The quoting function works on UTF-16, so the text is converted there and back. Both the
  // fixture's own statements and the account texts are built with this.
  return Utf16ToUtf8(QuoteSQLString(Utf8ToUtf16(value), true));
}

// Login and password are parameters so that a test can connect as an ordinary account as well as
// the server's configured user.
void ConfigureHost(TMyHost& host, const std::string& login, const std::string& password) {
  const auto& server = GetTestServer();
  host.SetHost(server.host);
  host.SetPort(std::to_string(server.port));
  host.SetLogin(login);
  host.SetPassword(password);
}

// Used for comparing SHOW GRANTS output, where the order of the lines does not matter.
std::set<std::string> AsSet(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.end()};
}

// Splits a script at CR LF and skips empty lines. For A, CR LF, B the first piece ends at 1 and
// the next starts at 3; no separator follows, so the end is set to the size, 4, and the start
// moves to 6, which ends the loop.
std::vector<std::string> Lines(const std::string& script) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < script.size()) {
    std::size_t end = script.find("\r\n", start);
    if (end == std::string::npos) end = script.size();
    if (end > start) lines.push_back(script.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Captures every statement the data access layer reports while it lives.
class StatementLog {
 public:
  StatementLog() {
    // The callback holds a pointer to this object, so the recorder must stay where it was
    // constructed while it is registered.
    monitor_.OnMonitorEvent = [this](TZMonitor*, const std::u16string& statement,
                                     const std::string& result) {
      // Statement and result are kept in one line, so a search for a secret covers the reported
      // result too.
      statements_.push_back(Utf16ToUtf8(statement) + " -> " + result);
    };
    MonitorList().AddMonitor(&monitor_);
  }
  // Unregistering comes first: the members are destroyed after this body, and a later event would
  // otherwise reach a dead object.
  ~StatementLog() { MonitorList().DeleteMonitor(&monitor_); }
  const std::vector<std::string>& Statements() const { return statements_; }

 private:
  TZMonitor monitor_;
  std::vector<std::string> statements_;
};

// An account with global, database, table, column, procedure and function privileges, made with
// real GRANT statements, on objects whose names need quoting.
class AccountOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tag = UniqueName("dv_acc");
    user_ = "o'k\\" + tag;
    host_name_ = "h%st";
    secret_ = UniqueName("secret");
    // The unique secret follows the characters that need escaping and is meant to survive quoting
    // unchanged. That lets the tests search the log for it without knowing how the rest of the
    // password was written.
    password_ = "p'w\\x\"" + secret_;
    database_ = "d b`" + tag;
    account_ = Literal(user_) + "@" + Literal(host_name_);
    const std::string db = QuoteMySqlName(database_);
    session_.Exec("CREATE DATABASE " + db);
    session_.Exec("CREATE TABLE " + db + ".`t``x` (a INT, `c d` INT)");
    session_.Exec("CREATE PROCEDURE " + db + ".`p 1`() SELECT 1");
    session_.Exec("CREATE FUNCTION " + db + ".`f'1`() RETURNS INT RETURN 1");
    session_.Exec("CREATE USER " + account_ + " IDENTIFIED BY " + Literal(password_));
    // The limits 7 and 3 are checked again after reading. The account gets a grant at every level,
    // so each privilege table has something to deliver.
    session_.Exec("GRANT PROCESS, RELOAD, SHOW VIEW ON *.* TO " + account_ +
                  " WITH MAX_QUERIES_PER_HOUR 7 MAX_UPDATES_PER_HOUR 3");
    session_.Exec("GRANT SELECT, INSERT, TRIGGER, EXECUTE ON " + db + ".* TO " + account_ +
                  " WITH GRANT OPTION");
    session_.Exec("GRANT UPDATE, DELETE ON " + db + ".`t``x` TO " + account_);
    session_.Exec("GRANT SELECT (`c d`), UPDATE (a) ON " + db + ".`t``x` TO " + account_);
    session_.Exec("GRANT EXECUTE ON PROCEDURE " + db + ".`p 1` TO " + account_);
    session_.Exec("GRANT EXECUTE, ALTER ROUTINE ON FUNCTION " + db + ".`f'1` TO " + account_);
    // Taken through the plain session before the host object connects, so it is an independent
    // reference for the later comparisons.
    original_ = ShowGrants(account_);
    ConfigureHost(host_, GetTestServer().user, GetTestServer().password);
    ASSERT_TRUE(host_.Connect());
  }

  void TearDown() override {
    // The copy's name is empty unless a test made one. IF EXISTS covers a test that dropped the
    // account and stopped before creating it again.
    for (const std::string& account : {account_, copy_account_})
      if (!account.empty()) session_.Exec("DROP USER IF EXISTS " + account);
    session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(database_));
  }

  std::set<std::string> ShowGrants(const std::string& account) {
    return AsSet(session_.Column("SHOW GRANTS FOR " + account));
  }

  TMyUser* ReadAccount() {
    // Reads the whole list from the server again. The account returned belongs to that list, so
    // look it up again after a refresh or a Clear, as the tests do.
    host_.MyUsers().RefreshUsers();
    return host_.MyUsers().FindUser(user_, host_name_);
  }

  PlainSession session_;
  TMyHost host_;
  std::string user_, host_name_, secret_, password_, database_, account_, copy_account_;
  std::set<std::string> original_;
};

TEST_F(AccountOnServer, GeneratedGrantsRecreateTheAccount) {
  // Global, database, table with its columns, procedure, function.
  ASSERT_EQ(original_.size(), 5u);
  TMyUser* user = ReadAccount();
  ASSERT_NE(user, nullptr);
  EXPECT_FALSE(user->IsNew);
  EXPECT_TRUE(user->Password.empty());
  EXPECT_EQ(user->Grants().MaxQueries, 7);
  EXPECT_EQ(user->Grants().MaxUpdates, 3);
  // The text is copied out now because the account is reloaded, and the list later cleared, before
  // the statements are run.
  const std::string script = user->Grants().GetGrantsText();
  // The list-wide read and the account's own read agree.
  user->ReloadGrants();
  EXPECT_EQ(user->Grants().GetGrantsText(), script);
  const std::vector<std::string> statements = Lines(script);
  ASSERT_FALSE(statements.empty());

  // Removes the account and its privileges from the server, so whatever SHOW GRANTS reports later
  // comes from the generated statements.
  session_.Exec("DROP USER " + account_);
  // A new account of a list that is not reading: CREATE USER, GRANT USAGE, FLUSH PRIVILEGES.
  host_.MyUsers().Clear();
  TMyUser* created = host_.MyUsers().FindOrAddUser(user_, host_name_);
  ASSERT_TRUE(created->IsNew);
  created->Password = password_;
  // Started before Apply so that the CREATE USER statement, the one carrying the password, is
  // among the recorded ones.
  StatementLog log;
  created->Apply();
  EXPECT_FALSE(created->IsNew);
  for (const std::string& statement : statements) host_.ExecSQL(statement);

  EXPECT_EQ(ShowGrants(account_), original_) << script;
  for (const std::string& line : log.Statements())
    EXPECT_EQ(line.find(secret_), std::string::npos) << line;
}

// The same privileges applied as pending grants of another account.
TEST_F(AccountOnServer, AppliedGrantsGiveTheSamePrivileges) {
  TMyUser* user = ReadAccount();
  ASSERT_NE(user, nullptr);
  const std::string copy_name = user_ + "'2";
  // Set before the account exists, so TearDown drops it even if the test stops early.
  copy_account_ = Literal(copy_name) + "@" + Literal(host_name_);

  TMyUser* copy = host_.MyUsers().FindOrAddUser(copy_name, host_name_);
  ASSERT_TRUE(copy->IsNew);
  copy->Password = password_;
  copy->Grants().Assign(user->Grants());
  copy->Grants().MaxQueries = user->Grants().MaxQueries;
  copy->Grants().MaxUpdates = user->Grants().MaxUpdates;
  copy->Grants().LimitsChanged = true;
  for (int i = 0; i < copy->Grants().Count(); ++i) {
    TMyGrant* grant = copy->Grants().GetItem(i);
    // Marks every privilege of the copied list as pending. Apply sends what is pending and then
    // resets it, which the checks after it confirm together with the limits flag.
    grant->GrantPrivileges = grant->Privileges;
  }
  StatementLog log;
  copy->Apply();
  for (int i = 0; i < copy->Grants().Count(); ++i)
    EXPECT_EQ(copy->Grants().GetItem(i)->GrantPrivileges, 0u);
  EXPECT_FALSE(copy->Grants().LimitsChanged);

  // SHOW GRANTS names the account in backquotes.
  std::set<std::string> expected;
  // The closing backquote and the @ belong to the pattern, so only the complete account name
  // matches. The host part is the same for both accounts and stays untouched.
  const std::string original_name = "`" + user_ + "`@";
  const std::string copy_name_quoted = "`" + copy_name + "`@";
  for (std::string line : original_) {
    const std::size_t at = line.find(original_name);
    // Must be fatal, since replacing at npos would throw.
    ASSERT_NE(at, std::string::npos) << line;
    line.replace(at, original_name.size(), copy_name_quoted);
    expected.insert(line);
  }
  EXPECT_EQ(ShowGrants(copy_account_), expected);
  // Without recorded statements the loop below would pass without checking anything.
  ASSERT_FALSE(log.Statements().empty());
  for (const std::string& line : log.Statements())
    EXPECT_EQ(line.find(secret_), std::string::npos) << line;

  // Revoking: a table privilege, and GRANT OPTION alone on the database.
  host_.MyUsers().RefreshUsers();
  copy = host_.MyUsers().FindUser(copy_name, host_name_);
  ASSERT_NE(copy, nullptr);
  const std::string db = QuoteMySqlName(database_);
  TMyGrants& grants = copy->Grants();
  // Bit 3 is DELETE. The table name is raw here, with one backquote, although the SQL text doubles
  // it.
  grants.GetGrant(TMyGrantObject{database_, "t`x", ""}, kMyGrantTable)->RevokePrivileges = Bit(3);
  grants.GetGrant(TMyGrantObject{database_, "*", ""}, kMyGrantDatabase)->RevokePrivileges =
      kMyPrivGrantOption;
  grants.ApplyGrants();
  const std::set<std::string> after = ShowGrants(copy_account_);
  // Whole lines are compared, so a remaining WITH GRANT OPTION would fail this check. The four
  // privileges must survive the loss of the option.
  EXPECT_TRUE(after.count("GRANT SELECT, INSERT, EXECUTE, TRIGGER ON " + db + ".* TO " +
                          copy_name_quoted + "`h%st`"))
      << ::testing::PrintToString(after);
  // DELETE is gone, while the table-wide UPDATE and the separate UPDATE on column a both remain.
  EXPECT_TRUE(after.count("GRANT SELECT (`c d`), UPDATE, UPDATE (`a`) ON " + db + ".`t``x` TO " +
                          copy_name_quoted + "`h%st`"))
      << ::testing::PrintToString(after);
}

// MariaDB keeps roles in mysql.user (a view there): a role is no account.
TEST_F(AccountOnServer, RolesAreNoAccounts) {
  const std::string role = UniqueName("dv_role");
  session_.Exec("CREATE ROLE " + QuoteMySqlName(role));
  session_.Exec("GRANT SELECT ON " + QuoteMySqlName(database_) + ".* TO " + QuoteMySqlName(role));
  // The role is server-wide and TearDown does not know it, so both ways out of this block drop it.
  // Keep the checks inside non-fatal: a fatal one returns at once and would skip the drop.
  try {
    host_.MyUsers().RefreshUsers();
    TMyUsers& users = host_.MyUsers();
    for (int i = 0; i < users.Count(); ++i)
      EXPECT_NE(users.GetItem(i)->Name(), role) << users.GetItem(i)->Host();
    // Two real accounts must still be found, otherwise an empty list would satisfy the loop above.
    EXPECT_NE(users.FindUser(user_, host_name_), nullptr);
    EXPECT_NE(users.FindUser(GetTestServer().user, GetTestServer().host), nullptr);
  } catch (...) {
    session_.Exec("DROP ROLE " + QuoteMySqlName(role));
    throw;
  }
  session_.Exec("DROP ROLE " + QuoteMySqlName(role));
}

// An account without rights on mysql.* reads what it may: the refresh raises nothing.
TEST(MyUsersOrdinaryAccount, RefreshesWithoutRightsOnThePrivilegeTables) {
  PlainSession session;
  const std::string name = UniqueName("dv_plain");
  const std::string password = "pw" + name;
  const std::string account = Literal(name) + "@" + Literal(GetTestServer().host);
  session.Exec("CREATE USER " + account + " IDENTIFIED BY " + Literal(password));
  session.Exec("GRANT SELECT ON " + QuoteMySqlName(GetTestServer().database) + ".* TO " + account);
  try {
    // Declared inside the block, so the host object is gone before the account it logged in with
    // is dropped.
    TMyHost host;
    ConfigureHost(host, name, password);
    ASSERT_TRUE(host.Connect());
    EXPECT_NO_THROW(host.Refresh());
    EXPECT_EQ(host.MyUsers().Count(), 0);
    // Shows that the refresh still delivered data, so the empty account list does not come from a
    // refresh that read nothing.
    EXPECT_GT(host.Variables().Count(), 0);
    // The list is empty, so this makes a local entry. Reloading its grants must not raise an error
    // either, and leaves them empty.
    TMyUser* self = host.MyUsers().FindOrAddUser(name, GetTestServer().host);
    EXPECT_NO_THROW(self->ReloadGrants());
    EXPECT_EQ(self->Grants().Count(), 0);
  } catch (...) {
    session.Exec("DROP USER " + account);
    throw;
  }
  session.Exec("DROP USER " + account);
}

// The privilege tables are read by column name; what the session sends never reads a password
// hash of the mysql.user view.
TEST_F(AccountOnServer, ReadsNoPasswordColumns) {
  StatementLog log;
  ASSERT_NE(ReadAccount(), nullptr);
  bool read_user_table = false;
  for (const std::string& line : log.Statements()) {
    if (line.find("mysql.user") == std::string::npos) continue;
    read_user_table = true;
    EXPECT_EQ(line.find("authentication_string"), std::string::npos) << line;
    EXPECT_EQ(line.find("`Password`"), std::string::npos) << line;
    // A SELECT * would include the hash columns, so it is accepted only with a condition that is
    // never true: such a query returns the column names and no rows.
    if (line.find("SELECT *") != std::string::npos) {
      EXPECT_NE(line.find("WHERE 1 = 0"), std::string::npos) << line;
    }
  }
  // Guards against a pass in which no recorded statement touched mysql.user.
  EXPECT_TRUE(read_user_table);
}

TEST(MyUsersStatementLog, PasswordLiteralsAreHidden) {
  // Pairs of a statement and its shown form. In the first, neither the doubled quote nor the
  // backslash-escaped one ends the literal, so all of it becomes ***. The next two show that
  // letter case, a line break between the words and blanks around the parenthesis do not matter,
  // and that the original quote character is kept.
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
  for (const auto& [statement, shown] : cases)
    EXPECT_EQ(Utf16ToUtf8(HideStatementSecrets(statement)), Utf16ToUtf8(shown))
        << Utf16ToUtf8(statement);
}

}  // namespace
}  // namespace dv
