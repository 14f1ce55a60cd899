// MySQL user accounts on the private server: the round trip of an account's privileges through
// the generated statements, an account without rights on mysql.*, and roles.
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

using test::GetTestServer;
using test::PlainSession;
using test::UniqueName;

// Runs the account code against a real server and takes the server's own SHOW GRANTS output as the
// measure. A plain session creates the objects and accounts and reads the grants back, while a
// separate host object does the reading and applying under test. The main fixture takes a snapshot
// of the grants before each test, which the tests compare with what the generated statements or
// pending grants produce. A statement log, registered before the calls it watches, shows what was
// sent and that the password stays out of it.
constexpr TMyPrivileges Bit(int n) {
  return 1u << n;
}

// ---- the private server ---------------------------------------------------------------------

std::string Literal(const std::string& value) {
  return Utf16ToUtf8(QuoteSQLString(Utf8ToUtf16(value), true));
}

// The login is a parameter so that the same server can be entered as the test server's user or as
// a restricted account.
void ConfigureHost(TMyHost& host, const std::string& login, const std::string& password) {
  const auto& server = GetTestServer();
  host.SetHost(server.host);
  host.SetPort(std::to_string(server.port));
  host.SetLogin(login);
  host.SetPassword(password);
}

// Makes comparisons independent of the order in which the server lists its grants.
std::set<std::string> AsSet(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.end()};
}

// Splits at CRLF and drops empty pieces: "a\r\n\r\nb" gives "a" and "b", because the second search
// finds its line break right at start.
std::vector<std::string> Lines(const std::string& script) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < script.size()) {
    std::size_t end = script.find("\r\n", start);
    if (end == std::string::npos) end = script.size();
    if (end > start) lines.push_back(script.substr(start, end - start));
    // Without a further line break, end equals the size, so start moves past it and the loop
    // stops.
    start = end + 2;
  }
  return lines;
}

// Captures every statement the data access layer reports while it lives.
class StatementLog {
 public:
  StatementLog() {
    // The callback holds this, and the monitor list gets the address of a member, so the object
    // has to stay where it was built until it is destroyed.
    monitor_.OnMonitorEvent = [this](TZMonitor*, const std::u16string& statement,
                                     const std::string& result) {
      statements_.push_back(Utf16ToUtf8(statement) + " -> " + result);
    };
    MonitorList().AddMonitor(&monitor_);
  }
  // Unregisters before monitor_ is destroyed, so the list is not left with a dangling pointer.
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
    // Quote, backslash, percent sign, space and backquote each land in a name, so a missing escape
    // breaks a statement or hits another object. The tag keeps the names of different runs apart.
    user_ = "o'k\\" + tag;
    host_name_ = "h%st";
    // The secret is the part of the password with nothing to escape, so a search for it works
    // however the whole password was quoted.
    secret_ = UniqueName("secret");
    password_ = "p'w\\x\"" + secret_;
    database_ = "d b`" + tag;
    account_ = Literal(user_) + "@" + Literal(host_name_);
    const std::string db = QuoteMySqlName(database_);
    session_.Exec("CREATE DATABASE " + db);
    session_.Exec("CREATE TABLE " + db + ".`t``x` (a INT, `c d` INT)");
    session_.Exec("CREATE PROCEDURE " + db + ".`p 1`() SELECT 1");
    session_.Exec("CREATE FUNCTION " + db + ".`f'1`() RETURNS INT RETURN 1");
    session_.Exec("CREATE USER " + account_ + " IDENTIFIED BY " + Literal(password_));
    // The limits 7 and 3 are read back later as MaxQueries and MaxUpdates.
    session_.Exec("GRANT PROCESS, RELOAD, SHOW VIEW ON *.* TO " + account_ +
                  " WITH MAX_QUERIES_PER_HOUR 7 MAX_UPDATES_PER_HOUR 3");
    session_.Exec("GRANT SELECT, INSERT, TRIGGER, EXECUTE ON " + db + ".* TO " + account_ +
                  " WITH GRANT OPTION");
    session_.Exec("GRANT UPDATE, DELETE ON " + db + ".`t``x` TO " + account_);
    session_.Exec("GRANT SELECT (`c d`), UPDATE (a) ON " + db + ".`t``x` TO " + account_);
    session_.Exec("GRANT EXECUTE ON PROCEDURE " + db + ".`p 1` TO " + account_);
    session_.Exec("GRANT EXECUTE, ALTER ROUTINE ON FUNCTION " + db + ".`f'1` TO " + account_);
    // Taken before the test body runs, because the account may be dropped or changed there.
    original_ = ShowGrants(account_);
    ConfigureHost(host_, GetTestServer().user, GetTestServer().password);
    ASSERT_TRUE(host_.Connect());
  }

  void TearDown() override {
    // The copy account is empty in tests that make none, and IF EXISTS covers an account that the
    // test has dropped itself.
    for (const std::string& account : {account_, copy_account_})
      if (!account.empty()) session_.Exec("DROP USER IF EXISTS " + account);
    session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(database_));
  }

  std::set<std::string> ShowGrants(const std::string& account) {
    return AsSet(session_.Column("SHOW GRANTS FOR " + account));
  }

  // Rereads the whole list before the lookup, so the result reflects the server's present state;
  // the result is null when the account is not listed.
  TMyUser* ReadAccount() {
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
  // Kept as a string because the list that owns the grants is cleared further down.
  const std::string script = user->Grants().GetGrantsText();
  // The list-wide read and the account's own read agree.
  user->ReloadGrants();
  EXPECT_EQ(user->Grants().GetGrantsText(), script);
  const std::vector<std::string> statements = Lines(script);
  ASSERT_FALSE(statements.empty());

  // With the account gone, each privilege found at the end must come from the script.
  session_.Exec("DROP USER " + account_);
  // A new account of a list that is not reading: CREATE USER, GRANT USAGE, FLUSH PRIVILEGES.
  host_.MyUsers().Clear();
  TMyUser* created = host_.MyUsers().FindOrAddUser(user_, host_name_);
  ASSERT_TRUE(created->IsNew);
  // The read left the password empty, so it has to be supplied before the account can be created
  // with it.
  created->Password = password_;
  // Starts before Apply so that the CREATE USER statement, which contains the password, is among
  // the captured lines.
  StatementLog log;
  created->Apply();
  EXPECT_FALSE(created->IsNew);
  for (const std::string& statement : statements) host_.ExecSQL(statement);

  // Equal sets mean that no privilege was lost and none was added.
  EXPECT_EQ(ShowGrants(account_), original_) << script;
  for (const std::string& line : log.Statements())
    EXPECT_EQ(line.find(secret_), std::string::npos) << line;
}

// The same privileges applied as pending grants of another account.
TEST_F(AccountOnServer, AppliedGrantsGiveTheSamePrivileges) {
  TMyUser* user = ReadAccount();
  ASSERT_NE(user, nullptr);
  const std::string copy_name = user_ + "'2";
  // Set before the account exists, so TearDown drops it even when an assertion ends the test
  // early.
  copy_account_ = Literal(copy_name) + "@" + Literal(host_name_);

  TMyUser* copy = host_.MyUsers().FindOrAddUser(copy_name, host_name_);
  ASSERT_TRUE(copy->IsNew);
  copy->Password = password_;
  copy->Grants().Assign(user->Grants());
  copy->Grants().MaxQueries = user->Grants().MaxQueries;
  copy->Grants().MaxUpdates = user->Grants().MaxUpdates;
  // The limits are set apart from the grants and need this mark to be applied; Apply resets it.
  copy->Grants().LimitsChanged = true;
  for (int i = 0; i < copy->Grants().Count(); ++i) {
    TMyGrant* grant = copy->Grants().GetItem(i);
    // Privileges is what an account has, GrantPrivileges what is still to be granted. Copying one
    // to the other queues the full set, and Apply leaves the queue at 0.
    grant->GrantPrivileges = grant->Privileges;
  }
  StatementLog log;
  copy->Apply();
  for (int i = 0; i < copy->Grants().Count(); ++i)
    EXPECT_EQ(copy->Grants().GetItem(i)->GrantPrivileges, 0u);
  EXPECT_FALSE(copy->Grants().LimitsChanged);

  // SHOW GRANTS names the account in backquotes.
  std::set<std::string> expected;
  // The search text ends at the @ so that the host part of the line stays as it is. Between
  // backquotes the quote and backslash of the name stand unescaped.
  const std::string original_name = "`" + user_ + "`@";
  const std::string copy_name_quoted = "`" + copy_name + "`@";
  for (std::string line : original_) {
    const std::size_t at = line.find(original_name);
    ASSERT_NE(at, std::string::npos) << line;
    line.replace(at, original_name.size(), copy_name_quoted);
    expected.insert(line);
  }
  EXPECT_EQ(ShowGrants(copy_account_), expected);
  ASSERT_FALSE(log.Statements().empty());
  for (const std::string& line : log.Statements())
    EXPECT_EQ(line.find(secret_), std::string::npos) << line;

  // Revoking: a table privilege, and GRANT OPTION alone on the database.
  host_.MyUsers().RefreshUsers();
  // Looked up again because the refresh has reread the list.
  copy = host_.MyUsers().FindUser(copy_name, host_name_);
  ASSERT_NE(copy, nullptr);
  const std::string db = QuoteMySqlName(database_);
  TMyGrants& grants = copy->Grants();
  // Bit 3 is DELETE: of UPDATE and DELETE on the table only UPDATE may remain, and the column
  // privileges must survive.
  grants.GetGrant(TMyGrantObject{database_, "t`x", ""}, kMyGrantTable)->RevokePrivileges = Bit(3);
  // Only the option is revoked, so the expected line keeps its four privileges and loses WITH
  // GRANT OPTION.
  grants.GetGrant(TMyGrantObject{database_, "*", ""}, kMyGrantDatabase)->RevokePrivileges =
      kMyPrivGrantOption;
  grants.ApplyGrants();
  const std::set<std::string> after = ShowGrants(copy_account_);
  EXPECT_TRUE(after.count("GRANT SELECT, INSERT, EXECUTE, TRIGGER ON " + db + ".* TO " +
                          copy_name_quoted + "`h%st`"))
      << ::testing::PrintToString(after);
  EXPECT_TRUE(after.count("GRANT SELECT (`c d`), UPDATE, UPDATE (`a`) ON " + db + ".`t``x` TO " +
                          copy_name_quoted + "`h%st`"))
      << ::testing::PrintToString(after);
}

// MariaDB keeps roles in mysql.user (a view there): a role is no account.
TEST_F(AccountOnServer, RolesAreNoAccounts) {
  const std::string role = UniqueName("dv_role");
  session_.Exec("CREATE ROLE " + QuoteMySqlName(role));
  session_.Exec("GRANT SELECT ON " + QuoteMySqlName(database_) + ".* TO " + QuoteMySqlName(role));
  // TearDown knows nothing of the role, so it is dropped here on both paths. The checks inside are
  // EXPECTs, which do not leave the function when they fail.
  try {
    host_.MyUsers().RefreshUsers();
    TMyUsers& users = host_.MyUsers();
    for (int i = 0; i < users.Count(); ++i)
      EXPECT_NE(users.GetItem(i)->Name(), role) << users.GetItem(i)->Host();
    // Finding real accounts shows that the role is missing because it was filtered, not because
    // the list is empty.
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
  // The only grant is SELECT on one ordinary database, which opens none of the privilege tables.
  session.Exec("GRANT SELECT ON " + QuoteMySqlName(GetTestServer().database) + ".* TO " + account);
  try {
    TMyHost host;
    ConfigureHost(host, name, password);
    ASSERT_TRUE(host.Connect());
    EXPECT_NO_THROW(host.Refresh());
    EXPECT_EQ(host.MyUsers().Count(), 0);
    // Shows that the refresh carried on past the unreadable accounts and loaded the server
    // variables.
    EXPECT_GT(host.Variables().Count(), 0);
    // The list is empty, so the entry is made by hand to have something to call ReloadGrants on.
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
  // Guards against an empty pass: without a statement naming mysql.user the checks in the loop
  // would never run.
  bool read_user_table = false;
  for (const std::string& line : log.Statements()) {
    if (line.find("mysql.user") == std::string::npos) continue;
    read_user_table = true;
    EXPECT_EQ(line.find("authentication_string"), std::string::npos) << line;
    EXPECT_EQ(line.find("`Password`"), std::string::npos) << line;
    // A SELECT * would include the hash columns, so it is accepted only with a condition that is
    // never true, which yields column names but no rows.
    if (line.find("SELECT *") != std::string::npos) {
      EXPECT_NE(line.find("WHERE 1 = 0"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(read_user_table);
}

}  // namespace
}  // namespace dv
