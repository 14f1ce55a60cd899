// The routines the MySQL schema classes share: name and value texts, version reading, the
// character-set texts, the connection comparison, and the catalogue statement routines with
// their transaction bracket against the suite's private MariaDB server.
#include "metadata/my_meta_common.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataaccess/client/database_components.h"
#include "dataaccess/client/statement_monitor.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/meta_object_model.h"
#include "metadata/my_database.h"
#include "metadata/my_host.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::GetTestServer;
using test::UniqueName;

// ---------------------------------------------------------------------------------------------
// Server version

TEST(MyMetaCommonTest, ServerVersionFromText) {
  // Each part takes two decimal places, so 10.11.19 becomes 10 * 10000 + 11 * 100 + 19 = 101119.
  // Missing parts count as zero, which turns "4.1" into 40100, and whatever follows the third
  // number is ignored.
  struct Case {
    std::string text;
    std::int32_t version;
  };
  const Case cases[] = {
      {"10.11.19-MariaDB-0+deb12u1", 101119},
      {"5.5.5-10.6.2-MariaDB", 100602},  // the prefix MariaDB sends to old clients
      {"8.0.36", 80036},
      {"5.0.45-community-nt", 50045},
      {"5.1.22-rc-community", 50122},
      {"4.1", 40100},
      {"10", 100000},
      {"", 0},
      {"MySQL 3.23.58", 32358},  // leading non-digits are skipped
      {"5.5.5", 50505},          // the prefix only counts with its dash
      {"5.5.50-log", 50550},
  };
  for (const Case& c : cases) EXPECT_EQ(MyServerVersionFromText(c.text), c.version) << c.text;
}

TEST(MyMetaCommonTest, ServerVersionLongDigitRunsDoNotOverflow) {
  // Thirty digits do not fit into 32 bits. The exact outcome is left open, but it must be neither
  // negative nor larger than three parts of two digits can give.
  const std::string run(30, '9');
  const std::int32_t version = MyServerVersionFromText(run + "." + run + "." + run);
  EXPECT_GE(version, 0);
  EXPECT_LE(version, 999999);
  // Leading zeros must not use up a limit on digits: the middle part is still 5, and 1 * 10000 + 5
  // * 100 + 2 = 10502.
  EXPECT_EQ(MyServerVersionFromText("1." + std::string(30, '0') + "5.2"), 10502);
}

// A missing session and one that was never opened are treated alike: empty text and version 0,
// without an exception. Version 0 is what the routines tested below take as "not known yet".
TEST(MyMetaCommonTest, ServerVersionWithoutSession) {
  EXPECT_EQ(GetMyServerVersionText(nullptr), "");
  EXPECT_EQ(GetMyServerVersion(nullptr), 0);
  TZMySqlTransact unconnected;
  EXPECT_EQ(GetMyServerVersionText(&unconnected), "");
  EXPECT_EQ(GetMyServerVersion(&unconnected), 0);
}

// Checks each test function on both sides of its limit: the number in its name is the last version
// that fails, and the next one passes. An unknown version of 0 fails all three.
TEST(MyMetaCommonTest, VersionThresholds) {
  struct Case {
    std::function<bool(std::int32_t)> test;
    std::int32_t last_false;
  };
  const Case cases[] = {
      {MyVersionAbove32333, 32333},
      {MyVersionAbove40099, 40099},
      {MyVersionAbove50005, 50005},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.test(c.last_false)) << c.last_false;
    EXPECT_TRUE(c.test(c.last_false + 1)) << c.last_false;
    EXPECT_FALSE(c.test(0));
  }
}

// ---------------------------------------------------------------------------------------------
// Names

TEST(MyMetaCommonTest, QuoteIdentifierFollowsQuotesAndVersion) {
  // Two limits are at work. Ordinary names are quoted from 32306 on, names in foreign keys from
  // 32350 on, so 32349 gives `t` for one and a bare t for the other. An empty name stays empty and
  // does not become a pair of backquotes.
  struct Case {
    bool use_quotes;
    std::int32_t version;
    std::string name;
    std::string quoted;
    std::string fk_quoted;
  };
  const Case cases[] = {
      {true, 50045, "orders", "`orders`", "`orders`"},
      // Inner backquotes are doubled, so the name cannot end the identifier early.
      {true, 50045, "a`b", "`a``b`", "`a``b`"},
      {true, 50045, "x` ; DROP TABLE t; -- ", "`x`` ; DROP TABLE t; -- `",
       "`x`` ; DROP TABLE t; -- `"},
      // Names come here raw: backquotes at both ends belong to the name.
      {true, 50045, "`t`", "```t```", "```t```"},
      {true, 32306, "t", "`t`", "t"},
      {true, 32305, "t", "t", "t"},
      {true, 32349, "t", "`t`", "t"},
      {true, 32350, "t", "`t`", "`t`"},
      {true, 0, "t", "`t`", "`t`"},  // not connected yet: a modern server is assumed
      {false, 50045, "a`b", "a`b", "a`b"},
      {true, 50045, "", "", ""},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, so no setting is carried over from the one before.
    TMyDatabase database;
    database.UseQuotes = c.use_quotes;
    database.ServerVersion = c.version;
    EXPECT_EQ(MyQuoteIdentifier(c.name, &database), c.quoted) << c.name << " " << c.version;
    EXPECT_EQ(MyQuoteFKIdentifier(c.name, &database), c.fk_quoted) << c.name << " " << c.version;
  }
  // Not a TMyDatabase, so it has neither a quote setting nor a server version of this kind. The
  // name comes back unchanged, just as with a null database.
  TMetaDatabase other;
  EXPECT_EQ(MyQuoteIdentifier("a b", &other), "a b");
  EXPECT_EQ(MyQuoteFKIdentifier("a b", &other), "a b");
  EXPECT_EQ(MyQuoteIdentifier("a b", nullptr), "a b");
  EXPECT_EQ(MyQuoteFKIdentifier("a b", nullptr), "a b");
}

TEST(MyMetaCommonTest, EscapePathSeparatorsOnlyOnWindowsServers) {
  // Backslashes are doubled only when the server runs on Windows and is 50105 or later. The
  // literals are C++ escaped: the first case turns a\b\c into a\\b\\c. Unlike with quoting,
  // version 0 does not count as modern here, and forward slashes stay as they are.
  struct Case {
    TMyServerOS os;
    std::int32_t version;
    std::string name;
    std::string result;
  };
  const Case cases[] = {
      {msoWindows, 50105, "`a\\b\\c`", "`a\\\\b\\\\c`"},
      {msoWindows, 50105, "`a/b`", "`a/b`"},
      {msoWindows, 50104, "`a\\b`", "`a\\b`"},
      {msoWindows, 0, "`a\\b`", "`a\\b`"},
      {msoLinux, 50105, "`a\\b`", "`a\\b`"},
      {msoLinux, 80036, "`a/b`", "`a/b`"},  // a doubled slash would name another table
      {msoUnknown, 80036, "`a\\b/c`", "`a\\b/c`"},
      {msoWindows, 80036, "", ""},
  };
  for (const Case& c : cases) {
    TMyDatabase database;
    database.ServerOS = c.os;
    database.ServerVersion = c.version;
    EXPECT_EQ(MyEscapePathSeparators(c.name, &database), c.result)
        << c.name << " os " << int(c.os) << " " << c.version;
  }
  // Without a database the operating system is unknown, so nothing is doubled.
  EXPECT_EQ(MyEscapePathSeparators("a\\b", nullptr), "a\\b");
}

// ---------------------------------------------------------------------------------------------
// Literals

TEST(MyMetaCommonTest, QuoteIfNeeded) {
  // Text that already has a quote at both ends is taken as finished, and empty text stays empty.
  // Otherwise the inner quotes are doubled and a pair is put around them. A lone quote is too
  // short to be a pair, so it becomes four: the outer two and the doubled one between them.
  struct Case {
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {"it's", "'it''s'"},
      {"plain", "'plain'"},
      {"'already'", "'already'"},
      {"''", "''"},
      {"", ""},
      // One quote alone is no quoted text.
      {"'", "''''"},
      {"'open", "'''open'"},
  };
  for (const Case& c : cases) EXPECT_EQ(MyQuoteIfNeeded(c.text), c.result) << c.text;
}

TEST(MyMetaCommonTest, EscapeQuotesDoublesQuotesAndBackslashes) {
  // Single quotes and backslashes are doubled, while a double quote gets a backslash in front. No
  // quotes are put around the result.
  EXPECT_EQ(MyEscapeQuotes("a'b\\c\"d"), "a''b\\\\c\\\"d");
  EXPECT_EQ(MyEscapeQuotes("''\\"), "''''\\\\");
  EXPECT_EQ(MyEscapeQuotes(""), "");
}

// Covers the characters with a short escape in MySQL. Other control characters and bytes above
// 0x7f pass unchanged, which keeps the bytes of multi-byte characters together.
TEST(MyMetaCommonTest, EscapeChar) {
  struct Case {
    char ch;
    std::string result;
  };
  const Case cases[] = {
      {'\0', "\\0"},    {'\b', "\\b"},    {'\t', "\\t"},    {'\n', "\\n"},  {'\r', "\\r"},
      {'\x1a', "\\Z"},  {'"', "\\\""},    {'\'', "''"},    {'\\', "\\\\"}, {'a', "a"},
      {'\x01', "\x01"}, {'\x7f', "\x7f"}, {'\xe9', "\xe9"},
  };
  // The label is the character's number, because many of these characters cannot be seen in the
  // test output.
  for (const Case& c : cases) EXPECT_EQ(MyEscapeChar(c.ch), c.result) << int(c.ch);
}

// The field kind decides first. Numeric and boolean kinds return their text untouched, whatever
// add_quotes says. String, memo and date kinds are escaped, and add_quotes only controls the outer
// pair, so an empty string becomes '' with it.
TEST(MyMetaCommonTest, ValueToSql) {
  struct Case {
    std::string value;
    TFieldType kind;
    bool add_quotes;
    std::string result;
  };
  // The length is given because a string built from the literal alone would end at the zero byte
  // and hold just "a".
  const std::string nul_text("a\0b", 3);
  const Case cases[] = {
      {"a\tb", ftString, true, "'a\\tb'"},
      {"a\tb", ftString, false, "a\\tb"},
      {"it's \"x\" \\", ftWideString, true, "'it''s \\\"x\\\" \\\\'"},
      {nul_text, ftMemo, true, "'a\\0b'"},
      {"\x01\x1a\r\n", ftString, false, "\x01\\Z\\r\\n"},
      {"", ftString, true, "''"},
      {"1'2", ftInteger, true, "1'2"},
      {"12", ftSmallint, true, "12"},
      {"12", ftWord, true, "12"},
      {"1", ftBoolean, true, "1"},
      {"1.5", ftFloat, true, "1.5"},
      {"1.5", ftCurrency, true, "1.5"},
      {"1.50", ftBCD, true, "1.50"},
      {"7", ftAutoInc, true, "7"},
      {"9'9", ftLargeint, true, "9'9"},
      {"2024-01-02", ftDate, true, "'2024-01-02'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MyValueToSql(c.value, c.kind, c.add_quotes), c.result) << c.value;
}

// ---------------------------------------------------------------------------------------------
// Errors and display texts

TEST(MyMetaCommonTest, AccessDenied) {
  // Three kinds of message count as denied: a command denied on the table asked about, a general
  // "access denied", and one naming the login in quotes. The second case is denied for table user
  // while proc was asked, so it does not count.
  TMyDatabase database;
  // Mixed case on purpose, as the messages below spell the login in lower case. The closing quote
  // belongs to the match, which is why 'reader2' is not taken for it.
  database.SetLogin("Reader");
  struct Case {
    std::string message;
    std::string table;
    bool denied;
  };
  const Case cases[] = {
      {"select command denied to user 'x'@'localhost' for table 'proc'", "proc", true},
      {"SELECT command denied to user 'x'@'localhost' for table 'user'", "proc", false},
      {"Access denied for user 'x'@'%' to database 'mysql'", "proc", true},
      {"access denied", "", true},
      {"Table 'mysql.proc' doesn't exist", "proc", false},
      {"some error for 'reader'@'host'", "proc", true},  // the login, any case
      {"some error for 'reader2'@'host'", "proc", false},
      {"", "proc", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsMyAccessDenied(&database, c.message, c.table), c.denied) << c.message;
  // Without a database there is no login to look for, but the general wording is still recognised
  // in any case.
  EXPECT_FALSE(IsMyAccessDenied(nullptr, "some error for 'reader'@'host'", "proc"));
  EXPECT_TRUE(IsMyAccessDenied(nullptr, "ACCESS DENIED", "proc"));
}

TEST(MyMetaCommonTest, HostDisplayText) {
  // The usual port 3306 is hidden unless the last argument asks for it. Any other text is shown,
  // and an empty port counts as other, which leaves "db:".
  EXPECT_EQ(MyHostDisplayText("db", "3306", false), "db");
  EXPECT_EQ(MyHostDisplayText("db", "3306", true), "db:3306");
  EXPECT_EQ(MyHostDisplayText("db", "3307", false), "db:3307");
  EXPECT_EQ(MyHostDisplayText("db", "", false), "db:");
}

// Fills a list that already has content and expects it to be replaced in one step, with the names
// sorted and DEFAULT in front when it is asked for.
TEST(MyMetaCommonTest, CharsetListOffersEveryNamedCharset) {
  TStringList list;
  list.Add("stale");
  int changes = 0;
  // Attached after the Add above, so the counter sees only what the fill does.
  list.OnChange = [&changes](TStringList&) { ++changes; };
  FillMyCharsetList(list, true);
  EXPECT_EQ(changes, 1);  // one update
  // Also guards the index accesses below. The extra entry is DEFAULT.
  ASSERT_EQ(list.Count(), 1 + static_cast<int>(kLastCharset));
  EXPECT_EQ(list[0], "DEFAULT");
  // Starts at 2 because DEFAULT at index 0 stands outside the sort order. The strict comparison
  // also rules out duplicates.
  for (int i = 2; i < list.Count(); ++i) EXPECT_LT(list[i - 1], list[i]);
  EXPECT_EQ(list.IndexOf("stale"), -1);
  EXPECT_EQ(list.IndexOf(""), -1);
  EXPECT_GE(list.IndexOf("utf8mb4"), 1);
  EXPECT_GE(list.IndexOf("utf8"), 1);
  EXPECT_GE(list.IndexOf("latin1"), 1);

  // Uses the list filled before, so DEFAULT must have been removed and not merely left out of an
  // empty list.
  FillMyCharsetList(list, false);
  ASSERT_EQ(list.Count(), static_cast<int>(kLastCharset));
  EXPECT_EQ(list.IndexOf("DEFAULT"), -1);
  EXPECT_EQ(list[0], "armscii8");
}

// Checks both directions with the same table. The description depends on the name in any case, but
// the name is shown as it was given. A name without a description is its own display text, so
// klingon and the empty name survive the round trip too.
TEST(MyMetaCommonTest, CharsetDisplayTexts) {
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"LATIN1", "LATIN1 (ISO 8859-1 West European)"},
      {"latin1", "latin1 (ISO 8859-1 West European)"},
      {"utf8", "utf8 (UTF-8 Unicode)"},
      {"utf8mb4", "utf8mb4 (UTF-8 Unicode)"},
      {"keybcs2", "keybcs2 (DOS Kamenicky Czech-Slova)"},
      {"eucjpms", "eucjpms (UJIS for Windows Japanese)"},
      {"big5", "big5 (Big5 Traditional Chinese)"},
      {"klingon", "klingon"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharsetDisplayText(c.name), c.text) << c.name;
    EXPECT_EQ(CharsetFromDisplayText(c.text), c.name) << c.text;
  }
  // Every name of the list comes back from its display text.
  TStringList list;
  FillMyCharsetList(list, true);
  for (int i = 0; i < list.Count(); ++i)
    EXPECT_EQ(CharsetFromDisplayText(CharsetDisplayText(list[i])), list[i]);
  // The name ends at the first blank followed by a bracket. "a(b)" has no such blank and is
  // returned whole.
  EXPECT_EQ(CharsetFromDisplayText("a (b) (c)"), "a");
  EXPECT_EQ(CharsetFromDisplayText("a(b)"), "a(b)");
}

// ---------------------------------------------------------------------------------------------
// Connection comparison

// Two databases with the same settings, every tunnel setting filled in.
void ConfigureSame(TMyDatabase& d) {
  // Fills in the tunnel settings as well, though the connection type is left at its default, so
  // the tests can change one value at a time from a common start.
  d.SetHost("db.example");
  d.SetPort("3307");
  d.SetName("shop");
  d.SetLogin("u");
  d.SetPassword("p");
  d.SSHHost = "gate";
  d.SSHLogin = "sl";
  d.SSHPassword = "sp";
  d.SSHKeyFile = "/k";
  d.HttpProxy = "http://x/t.php";
  d.ClientEncoding = myctUtf8mb4;
}

// Changes one setting on one side and expects the connections to differ. Host, name, login and
// password are compared with regard to case, as "DB.example" and "Shop" show.
TEST(SameMyConnectionTest, SessionSettingsMustMatch) {
  const std::vector<std::function<void(TMyDatabase&)>> changes = {
      [](TMyDatabase& d) { d.SetHost("DB.example"); },
      [](TMyDatabase& d) { d.SetPort("3306"); },
      [](TMyDatabase& d) { d.SetName("Shop"); },
      [](TMyDatabase& d) { d.SetLogin("U"); },
      [](TMyDatabase& d) { d.SetPassword("P"); },
      [](TMyDatabase& d) { d.SetSSL(!d.GetSSL()); },
      [](TMyDatabase& d) { d.SetCompress(!d.GetCompress()); },
      [](TMyDatabase& d) { d.SetInteractive(!d.GetInteractive()); },
      [](TMyDatabase& d) { d.SetUseTransactions(!d.UseTransactions()); },
      [](TMyDatabase& d) { d.DBConnectionType = dbctSSH; },
      [](TMyDatabase& d) { d.ClientEncoding = myctLatin1; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    TMyDatabase a;
    TMyDatabase b;
    ConfigureSame(a);
    ConfigureSame(b);
    // Establishes that the pair was equal first, so the failure to match below can come only from
    // the one change.
    ASSERT_TRUE(SameMyConnection(&a, &b)) << i;
    changes[i](b);
    EXPECT_FALSE(SameMyConnection(&a, &b)) << i;
    // Asked the other way round too, because the answer must not depend on which database comes
    // first.
    EXPECT_FALSE(SameMyConnection(&b, &a)) << i;
  }
  TMyDatabase a;
  // A null on either side never matches, not even another null.
  EXPECT_FALSE(SameMyConnection(&a, nullptr));
  EXPECT_FALSE(SameMyConnection(nullptr, &a));
  EXPECT_FALSE(SameMyConnection(nullptr, nullptr));
}

// A setting of a tunnel that is not in use must not keep two connections apart. SSHHost therefore
// matters with dbctSSH but not with dbctDirect or dbctHTTP.
TEST(SameMyConnectionTest, TunnelSettingsCountOnlyForTheirConnectionType) {
  struct Case {
    TDBConnectionType type;
    std::function<void(TMyDatabase&)> change;
    bool same;
  };
  const Case cases[] = {
      {dbctDirect, [](TMyDatabase& d) { d.SSHHost = "other"; }, true},
      {dbctDirect, [](TMyDatabase& d) { d.HttpProxy = "other"; }, true},
      {dbctDirect, [](TMyDatabase& d) { d.TunnelPort = 7; }, true},
      {dbctSSH, [](TMyDatabase& d) { d.SSHHost = "Gate"; }, false},
      {dbctSSH, [](TMyDatabase& d) { d.SSHPort = 2222; }, false},
      {dbctSSH, [](TMyDatabase& d) { d.SSHLogin = "x"; }, false},
      {dbctSSH, [](TMyDatabase& d) { d.SSHPassword = "x"; }, false},
      {dbctSSH, [](TMyDatabase& d) { d.SSHKeyFile = "/j"; }, false},
      {dbctSSH, [](TMyDatabase& d) { d.SSHUseKeyFile = true; }, false},
      {dbctSSH, [](TMyDatabase& d) { d.HttpProxy = "other"; }, true},
      {dbctSSH, [](TMyDatabase& d) { d.TunnelPort = 7; }, true},  // the other one is 0
      {dbctHTTP, [](TMyDatabase& d) { d.HttpProxy = "http://x/T.php"; }, false},
      {dbctHTTP, [](TMyDatabase& d) { d.SSHHost = "other"; }, true},
  };
  for (const Case& c : cases) {
    TMyDatabase a;
    TMyDatabase b;
    ConfigureSame(a);
    ConfigureSame(b);
    // Both sides get the type of the case, since a difference in type alone would already make
    // them unequal.
    a.DBConnectionType = c.type;
    b.DBConnectionType = c.type;
    c.change(b);
    EXPECT_EQ(SameMyConnection(&a, &b), c.same) << int(c.type);
    EXPECT_EQ(SameMyConnection(&b, &a), c.same) << int(c.type);
  }
  TMyDatabase a;
  TMyDatabase b;
  // The tunnel port is compared only when both sides have one. 7 against 0 counted as equal in the
  // table above, while 5 against 6 does not.
  a.DBConnectionType = b.DBConnectionType = dbctSSH;
  a.TunnelPort = 5;
  b.TunnelPort = 5;
  EXPECT_TRUE(SameMyConnection(&a, &b));
  b.TunnelPort = 6;
  EXPECT_FALSE(SameMyConnection(&a, &b));
}

// ---------------------------------------------------------------------------------------------
// Catalogue statements against the test server

// Collects the statements the data access layer reports while it lives.
class StatementLog {
 public:
  // The handler is in place before the monitor is registered, so the first reported statement is
  // already caught. It captures this and the list holds the address of monitor_, so the object
  // must stay where it was built.
  StatementLog() {
    monitor_.OnMonitorEvent = [this](TZMonitor*, const std::u16string& statement,
                                     const std::string&) {
      statements.push_back(Utf16ToUtf8(statement));
    };
    MonitorList().AddMonitor(&monitor_);
  }
  // Runs before the members are destroyed, so the list is never left with a pointer to a monitor
  // that is gone.
  ~StatementLog() { MonitorList().DeleteMonitor(&monitor_); }
  // Compares the whole statement, so "COMMIT" counts only statements with exactly that text.
  int CountOf(const std::string& statement) const {
    int n = 0;
    for (const std::string& s : statements)
      if (s == statement) ++n;
    return n;
  }
  std::vector<std::string> statements;

 private:
  TZMonitor monitor_;
};

// Only fills in the settings. Connecting is left to the caller, and one test uses the result as a
// database that was never opened.
void PointAtTestServer(TMyDatabase& database) {
  const test::TestServer& server = GetTestServer();
  database.SetHost(server.host);
  database.SetPort(std::to_string(server.port));
  database.SetLogin(server.user);
  database.SetPassword(server.password);
  database.SetName(server.database);
}

// An independent plain session (every statement commits on its own) for setting up tables
// and for reading what other sessions committed.
class PlainSession {
 public:
  // The database has to be assigned before Connect, because it holds the settings the session
  // connects with.
  PlainSession() {
    test::ConfigureTestDatabase(database_, test::Transport::kDirect);
    transact_.SetDatabase(&database_);
    transact_.Connect();
  }
  void Exec(const std::string& sql) { transact_.ExecSql(Utf8ToUtf16(sql)); }
  std::int64_t Count(const std::string& table) {
    TZMySqlQuery query;
    query.SetDatabase(&database_);
    query.SetTransaction(&transact_);
    // COUNT(*) returns one row even for an empty table, so the field can be read without checking
    // for the end first.
    query.SetSqlText(Utf8ToUtf16("SELECT COUNT(*) FROM " + QuoteMySqlName(table)));
    query.Open();
    return query.Fields(0)->AsInteger();
  }

 private:
  // Declared before transact_ and therefore destroyed after it, as the session points to this
  // database.
  TZMySqlDatabase database_;
  TZMySqlTransact transact_;
};

class MyCatalogQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PointAtTestServer(database);
    // A failure here keeps the test body from running, so the tests need not check the connection
    // again.
    ASSERT_TRUE(database.Connect());
    ASSERT_TRUE(database.GetConnected());
  }
  void TearDown() override {
    // A transaction a test left open holds the metadata locks of the tables it read: the
    // session goes first, or the DROP waits for it.
    database.Disconnect();
    // Each table is dropped in its own try block, so a failure does not leave the others on the
    // server.
    for (const std::string& table : tables_) {
      try {
        session_.Exec("DROP TABLE IF EXISTS " + QuoteMySqlName(table));
      } catch (const std::exception&) {
      }
    }
  }
  // An InnoDB table (id INT) holding the given ids.
  std::string MakeTable(const std::vector<int>& ids) {
    const std::string table = UniqueName("mmc");
    // Recorded before the table is created. DROP TABLE IF EXISTS tolerates a table that never came
    // into being.
    tables_.push_back(table);
    session_.Exec("CREATE TABLE " + QuoteMySqlName(table) + " (id INT) ENGINE=InnoDB");
    // Each insert commits at once in this session, so the database under test sees the rows from
    // its first statement on.
    for (int id : ids)
      session_.Exec("INSERT INTO " + QuoteMySqlName(table) + " VALUES (" + std::to_string(id) +
                    ")");
    return table;
  }
  std::int64_t CommittedCount(const std::string& table) { return session_.Count(table); }
  // Drops the table from the other session, failing instead of waiting for a lock.
  void DropAtOnce(const std::string& table) {
    // The limit is in seconds and stays on session_, so the clean-up in TearDown is bound by it as
    // well. DROP then reports an error after five seconds if some session still holds a metadata
    // lock.
    session_.Exec("SET SESSION lock_wait_timeout = 5");
    session_.Exec("DROP TABLE " + QuoteMySqlName(table));
  }

  // The connection under test. The session below is a different one, which makes uncommitted work
  // of this one visible as a difference between their row counts.
  TMyDatabase database;

 private:
  PlainSession session_;
  std::vector<std::string> tables_;
};

TEST_F(MyCatalogQueryTest, ExecForEachRowVisitsEveryRow) {
  // Inserted out of order, so the sorted result below shows that the callback follows the order of
  // the statement.
  const std::string table = MakeTable({3, 1, 2});
  // Without a callback the routine still walks through the rows and returns their number.
  EXPECT_EQ(ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table)), 3);

  std::vector<std::string> seen;
  std::vector<std::int32_t> args;
  const std::int32_t count =
      ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table) + " ORDER BY id", 42,
                     [&](TDataSet& dataset, std::int32_t arg) {
                       seen.push_back(dataset.Fields(0)->AsString());
                       args.push_back(arg);
                     });
  // The 42 is handed to each call unchanged, and the return value counts the rows whether or not
  // there is a callback.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(args, (std::vector<std::int32_t>{42, 42, 42}));

  // An empty result is no error: the count is 0 and the callback is not reached.
  bool called = false;
  EXPECT_EQ(ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table) + " WHERE id > 9",
                           0, [&](TDataSet&, std::int32_t) { called = true; }),
            0);
  EXPECT_FALSE(called);
}

TEST_F(MyCatalogQueryTest, ExecForEachRowPassesErrorsOn) {
  const std::string table = MakeTable({1, 2});
  EXPECT_THROW(ExecForEachRow(&database, "SELECT * FROM no_such_table_mmc"), EDatabaseError);
  int calls = 0;
  // An exception from the callback leaves with its own type and is not wrapped in EDatabaseError.
  // It also ends the walk at once, which the call count confirms.
  EXPECT_THROW(ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table), 0,
                              [&](TDataSet&, std::int32_t) {
                                if (++calls == 2) throw std::runtime_error("stop here");
                              }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
  // The session is still usable.
  EXPECT_EQ(ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table)), 2);
}

// The return value only says whether there is a row. The query is open either way, so the caller
// has to close it even after false.
TEST_F(MyCatalogQueryTest, OpenCatalogQueryLeavesTheQueryOpenEvenWithoutRows) {
  const std::string table = MakeTable({5, 6});
  CatalogQueryRecord rec;
  // The counter is shared by all opens in the program, so the test compares with its value at the
  // start and not with fixed numbers.
  const std::int32_t before = CatalogQueryCounter();
  EXPECT_FALSE(OpenCatalogQuery(&database,
                                "SELECT id FROM " + QuoteMySqlName(table) + " WHERE id < 0", rec));
  ASSERT_NE(rec.Query, nullptr);
  EXPECT_TRUE(rec.Query->Active());
  EXPECT_TRUE(rec.Query->Eof());
  EXPECT_EQ(CatalogQueryCounter(), before + 1);
  // The name is made from the counter after it was raised, which gives each opened query a name of
  // its own.
  EXPECT_EQ(rec.Query->Name(), "ZMySQL_OpenQuery_" + std::to_string(before + 1));
  CloseCatalogQuery(&database, rec);
  EXPECT_EQ(rec.Query, nullptr);

  // Uses the same record again, which is possible because the close set its Query back to null.
  EXPECT_TRUE(OpenCatalogQuery(
      &database, "SELECT id FROM " + QuoteMySqlName(table) + " ORDER BY id DESC", rec, true));
  ASSERT_NE(rec.Query, nullptr);
  // The query already stands on the first row, and the descending order makes that 6.
  EXPECT_EQ(rec.Query->Fields(0)->AsString(), "6");
  EXPECT_EQ(rec.Query->RecordCount(), 2);
  EXPECT_EQ(rec.Query->Name(), "ZMySQL_OpenQuery_" + std::to_string(before + 2));
  CloseCatalogQuery(&database, rec);
  EXPECT_EQ(rec.Query, nullptr);
  // A second close finds nothing to do.
  CloseCatalogQuery(&database, rec);
}

TEST_F(MyCatalogQueryTest, OpenCatalogQueryThatFailsKeepsNothing) {
  CatalogQueryRecord rec;
  // A failed open leaves null in the record, and the close that follows has to accept that.
  // Callers can therefore close in a common clean-up path.
  EXPECT_THROW(OpenCatalogQuery(&database, "SELECT * FROM no_such_table_mmc", rec), EDatabaseError);
  EXPECT_EQ(rec.Query, nullptr);
  CloseCatalogQuery(&database, rec);
}

// A transaction the caller already runs is neither joined with BEGIN nor ended with COMMIT:
// a row it inserted can still be rolled back after every routine ran.
TEST_F(MyCatalogQueryTest, ActiveTransactionIsLeftAlone) {
  // The test depends on the session honouring transactions, so it stops here if that is not given.
  ASSERT_TRUE(database.Transaction().TransactSafe());
  const std::string table = MakeTable({1});
  // Tells the database object that a transaction is running. The routines look at this state to
  // decide whether the bracket is theirs.
  database.SetInTransaction(true);
  ASSERT_TRUE(database.InTransaction());
  database.Transaction().ExecSql(
      Utf8ToUtf16("INSERT INTO " + QuoteMySqlName(table) + " VALUES (2)"));
  {
    // Created after the insert, so it holds only statements sent by the routines under test.
    StatementLog log;
    // Sees 2 rows because the uncommitted insert belongs to the same session, while the other
    // session still counts 1.
    EXPECT_EQ(ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table)), 2);
    CatalogQueryRecord rec;
    EXPECT_TRUE(OpenCatalogQuery(&database, "SELECT id FROM " + QuoteMySqlName(table), rec));
    // The state found at the open is kept in the record, and the close goes by it, leaving the
    // transaction open here.
    EXPECT_TRUE(rec.WasInTransaction);
    CloseCatalogQuery(&database, rec);
    TMetaCollection collection(MetaItemFactory<TMetaNamedItem>(), nullptr, true);
    RefreshMyCollection(&database, collection, "SELECT id FROM " + QuoteMySqlName(table), false, 0,
                        {}, {});
    EXPECT_EQ(collection.Count(), 2);
    EXPECT_EQ(log.CountOf("COMMIT"), 0);
    EXPECT_EQ(log.CountOf("BEGIN"), 0);
    EXPECT_TRUE(database.InTransaction());
  }
  // The decisive check: had one of the routines committed, the other session would count 2.
  EXPECT_EQ(CommittedCount(table), 1);
  database.Transaction().Rollback();
  EXPECT_EQ(ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table)), 1);
  // Puts the flag back after the rollback, so the object does not go on claiming a transaction
  // that has ended.
  database.SetInTransaction(false);
}

// Without an active transaction the routines start one and commit it, also when the
// statement fails; the open-close pair commits at the close. Nothing they read stays locked.
TEST_F(MyCatalogQueryTest, OwnTransactionIsStartedAndCommitted) {
  const std::string table = MakeTable({1});
  // The starting point of each block below: no transaction is running, so each routine has to open
  // and close its own.
  ASSERT_FALSE(database.InTransaction());
  {
    // Each block has a log of its own, so the number of commits starts again from zero.
    StatementLog log;
    EXPECT_EQ(ExecForEachRow(&database, "SELECT id FROM " + QuoteMySqlName(table)), 1);
    EXPECT_FALSE(database.InTransaction());
    EXPECT_EQ(log.CountOf("COMMIT"), 1);
  }
  {
    StatementLog log;
    CatalogQueryRecord rec;
    EXPECT_TRUE(OpenCatalogQuery(&database, "SELECT id FROM " + QuoteMySqlName(table), rec));
    EXPECT_FALSE(rec.WasInTransaction);
    // Between open and close the transaction stays active, because the rows are still being read
    // through it.
    EXPECT_TRUE(database.InTransaction());
    EXPECT_EQ(log.CountOf("COMMIT"), 0);
    // A row written inside the open query's transaction is committed by the close.
    database.Transaction().ExecSql(
        Utf8ToUtf16("INSERT INTO " + QuoteMySqlName(table) + " VALUES (2)"));
    // Still 1 from outside. The count of 2 after the close then shows that the close made the new
    // row permanent.
    EXPECT_EQ(CommittedCount(table), 1);
    CloseCatalogQuery(&database, rec);
    EXPECT_EQ(log.CountOf("COMMIT"), 1);
    EXPECT_EQ(CommittedCount(table), 2);
    EXPECT_FALSE(database.InTransaction());
  }
  {
    StatementLog log;
    TMetaCollection collection(MetaItemFactory<TMetaNamedItem>(), nullptr, true);
    RefreshMyCollection(&database, collection, "SELECT id FROM " + QuoteMySqlName(table), false, 0,
                        {}, {});
    EXPECT_EQ(collection.Count(), 2);
    EXPECT_EQ(log.CountOf("COMMIT"), 1);
  }
  {
    StatementLog log;
    // The error must not leave the transaction behind, so the commit is expected exactly once on
    // this path too.
    EXPECT_THROW(ExecForEachRow(&database, "SELECT * FROM no_such_table_mmc"), EDatabaseError);
    EXPECT_EQ(log.CountOf("COMMIT"), 1);
    EXPECT_FALSE(database.InTransaction());
  }
  // Another session may change the table at once (it would wait for a metadata lock held by
  // an uncommitted read).
  EXPECT_NO_THROW(DropAtOnce(table));
}

// The check comes before any work: each routine raises its message, sends no statement, calls no
// callback and leaves the collection as it was.
TEST_F(MyCatalogQueryTest, MissingOrClosedDatabaseSendsNothing) {
  // Has settings but no open connection, so the message can name the database. For a null database
  // the name in the message is empty.
  TMyDatabase closed;
  PointAtTestServer(closed);
  const std::string closed_message =
      "Database '" + GetTestServer().database + "' is not assigned or not opened.";
  const std::string missing_message = "Database '' is not assigned or not opened.";
  TMetaCollection collection(MetaItemFactory<TMetaNamedItem>(), nullptr, true);
  // A refresh that began its work before the check could remove this item, so it serves as a
  // witness.
  collection.AddItem()->SetName("keep");
  // The cast gives both list elements the same type, which the braced list needs.
  for (TMyDatabase* db : {&closed, static_cast<TMyDatabase*>(nullptr)}) {
    const std::string& message = db ? closed_message : missing_message;
    StatementLog log;
    bool called = false;
    // Fails if the call returns normally, and compares the complete text of the exception
    // otherwise.
    auto expect_message = [&](const std::function<void()>& call) {
      try {
        call();
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), message);
      }
    };
    expect_message([&] {
      ExecForEachRow(db, "SELECT 1", 0, [&](TDataSet&, std::int32_t) { called = true; });
    });
    CatalogQueryRecord rec;
    expect_message([&] { OpenCatalogQuery(db, "SELECT 1", rec); });
    EXPECT_EQ(rec.Query, nullptr);
    // The record is empty, yet the close complains here, whereas with an open database it quietly
    // does nothing. The database is checked before the record.
    expect_message([&] { CloseCatalogQuery(db, rec); });
    expect_message([&] {
      RefreshMyCollection(db, collection, "SELECT 1", false, 0, {},
                          [&](TMetaNamedItem&, TDataSet&) { called = true; });
    });
    EXPECT_FALSE(called);
    EXPECT_TRUE(log.statements.empty());
    ASSERT_EQ(collection.Count(), 1);
    EXPECT_EQ(collection.GetItem(0)->Name(), "keep");
  }
  // Confirms that none of the calls opened the connection on its own.
  EXPECT_FALSE(closed.GetConnected());
}

// ---------------------------------------------------------------------------------------------
// Collection refresh

class MyRefreshTest : public MyCatalogQueryTest {
 protected:
  // Uses TMetaObject items and not plain named ones, because the test of cached databases needs
  // their refreshed state.
  MyRefreshTest() : collection(MetaItemFactory<TMetaObject>(), nullptr, true) {}

  // Stands for the items a collection holds from an earlier refresh.
  void Fill(const std::vector<std::string>& names) {
    for (const std::string& name : names) collection.AddItem()->SetName(name);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < collection.Count(); ++i) names.push_back(collection.GetItem(i)->Name());
    return names;
  }
  // A statement whose rows are (name, value) in the given order.
  static std::string Rows(const std::vector<std::string>& names) {
    // Numbers the rows from 1 in the second column, so {"C", "A"} yields C with 1 and A with 2.
    // The names are placed between quotes as they are and must not contain any themselves.
    std::string sql;
    int n = 0;
    for (const std::string& name : names) {
      if (!sql.empty()) sql += " UNION ALL ";
      sql += "SELECT '" + name + "' AS n, " + std::to_string(++n) + " AS v";
    }
    return sql;
  }
  // Reads the names from column 0 and notes each filled item as "name=value". The value tells
  // which row an item was filled from.
  void Refresh(const std::vector<std::string>& rows, const TRowFilter& filter = {},
               bool only_unrefreshed = false) {
    RefreshMyCollection(&database, collection, Rows(rows), only_unrefreshed, 0, filter,
                        [this](TMetaNamedItem& item, TDataSet& dataset) {
                          filled.push_back(item.Name() + "=" + dataset.Fields(1)->AsString());
                        });
  }

  TMetaCollection collection;
  // Grows with each call to Refresh. A test that compares it after several calls has to clear it
  // in between or know that it is still empty.
  std::vector<std::string> filled;
};

// Refreshes A, B, C from the rows C, A and records the events on the way. The expected order is
// the row count, then each item with its row number from 1, then the end of the list, when B is
// still present and the count is 3.
TEST_F(MyRefreshTest, FollowsTheRowOrder) {
  Fill({"A", "B", "C"});
  // Kept to show later that the item was moved and not deleted and created anew, so pointers held
  // elsewhere stay valid.
  TMetaNamedItem* a = collection.GetItem(0);
  std::vector<std::string> events;
  collection.OnListCount = [&](TObject* sender, int count) {
    EXPECT_EQ(sender, &collection);
    events.push_back("count " + std::to_string(count));
  };
  // The stop flag arrives as false each time, so a handler that does not care about it can leave
  // it alone.
  collection.OnItemRefreshed = [&](TMetaNamedItem* item, int rec_no, bool& stop) {
    EXPECT_FALSE(stop);
    events.push_back(item->Name() + " " + std::to_string(rec_no));
  };
  collection.OnListRefreshed = [&](TObject* sender) {
    EXPECT_EQ(sender, &collection);
    // Called before the items left over are deleted.
    events.push_back("done " + std::to_string(collection.Count()));
  };
  Refresh({"C", "A"});
  EXPECT_EQ(Names(), (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(collection.GetItem(1), a);  // A stands where the rows put it: same instance
  EXPECT_EQ(filled, (std::vector<std::string>{"C=1", "A=2"}));
  EXPECT_EQ(events, (std::vector<std::string>{"count 2", "C 1", "A 2", "done 3"}));
  EXPECT_FALSE(collection.Stopped());
}

TEST_F(MyRefreshTest, InsertsMovesAndDeletes) {
  // After a refresh the names must equal the rows, whatever the collection held before. From A, B,
  // C with the rows D, B, E, the items D and E are new, B stays, and A and C go.
  struct Case {
    std::vector<std::string> before;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {{}, {"X", "Y"}},
      {{"A", "B", "C"}, {"A", "B", "C"}},
      {{"A", "B", "C"}, {"C", "B", "A"}},
      {{"A", "B", "C"}, {"D", "B", "E"}},
      {{"A", "B", "C"}, {"A"}},
      {{"A"}, {"B", "A", "C"}},
      // A name twice in the rows gives two items; nothing stale is kept.
      {{"A", "B", "C"}, {"A", "A"}},
  };
  for (const Case& c : cases) {
    // The collection and the notes are shared by all cases, so both are emptied first.
    collection.Clear();
    filled.clear();
    Fill(c.before);
    Refresh(c.rows);
    EXPECT_EQ(Names(), c.rows) << ::testing::PrintToString(c.before) << " -> "
                               << ::testing::PrintToString(c.rows);
    // Each row fills one item, including the second of two rows with the same name.
    EXPECT_EQ(filled.size(), c.rows.size());
  }
}

// A row turned down by the filter is treated as if the server had not sent it, so an existing item
// of that name is deleted like any other leftover.
TEST_F(MyRefreshTest, RowFilterRejectingEveryRowEmptiesTheCollection) {
  Fill({"A", "B"});
  int asked = 0;
  Refresh({"A", "B", "C"}, [&](TMyDatabase& db, TDataSet&) {
    EXPECT_EQ(&db, &database);
    ++asked;
    return false;
  });
  // The filter is asked once for each row and does not stop at the first refusal.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(collection.Count(), 0);
  EXPECT_TRUE(filled.empty());

  // Starts from the collection emptied above, so A and C are created and B is skipped.
  Refresh({"A", "B", "C"},
          [](TMyDatabase&, TDataSet& dataset) { return dataset.Fields(0)->AsString() != "B"; });
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(MyRefreshTest, StopFlagEndsTheRefresh) {
  Fill({"A", "B", "C", "D"});
  // Raised while the second row is handled. That row is still completed, which is why B=2 appears
  // among the filled items.
  collection.OnItemRefreshed = [](TMetaNamedItem*, int rec_no, bool& stop) { stop = rec_no == 2; };
  Refresh({"A", "B", "C"});
  // Items beyond the stop are removed, C as well as D, although the rows do contain C. Stopped()
  // tells the caller that the list is therefore not complete.
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(collection.Stopped());
  EXPECT_EQ(filled, (std::vector<std::string>{"A=1", "B=2"}));
}

// With the last argument of Refresh set, the existing refreshed state decides which items are
// filled. The list of names is brought up to date in either case.
TEST_F(MyRefreshTest, OnlyUnrefreshedFillsNewItemsOfACachedDatabase) {
  Fill({"A", "B"});
  static_cast<TMetaObject*>(collection.GetItem(0))->SetRefreshed(true);

  // For a database that is not cached nothing is filled at all, but C is still added to the
  // collection.
  database.SetCached(false);
  Refresh({"A", "B", "C"}, {}, true);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(filled.empty());

  // Now items not yet refreshed are filled. A was marked above and is passed over, while B and C,
  // the latter added by the first call, get their values.
  database.SetCached(true);
  Refresh({"A", "B", "C"}, {}, true);
  EXPECT_EQ(filled, (std::vector<std::string>{"B=2", "C=3"}));
}

// The rows are D, A, B and the fill fails on the second one. D has been inserted in front and A
// has its place by then. B and C stay because the deletion of leftovers is not reached.
TEST_F(MyRefreshTest, FailureKeepsWhatWasFilled) {
  Fill({"A", "B", "C"});
  int calls = 0;
  EXPECT_THROW(RefreshMyCollection(&database, collection, Rows({"D", "A", "B"}), false, 0, {},
                                   [&](TMetaNamedItem&, TDataSet&) {
                                     if (++calls == 2) throw std::runtime_error("fill failed");
                                   }),
               std::runtime_error);
  EXPECT_EQ(Names(), (std::vector<std::string>{"D", "A", "B", "C"}));

  // The name is taken from column 7 here, while the rows have just two columns. The refresh fails
  // and the four items stay.
  EXPECT_THROW(RefreshMyCollection(&database, collection, Rows({"A"}), false, 7, {}, {}),
               Exception);
  EXPECT_EQ(collection.Count(), 4);
}

// ---------------------------------------------------------------------------------------------
// Host variants

TEST(MyHostCatalogQueryTest, OpensAndClosesOnTheHostSession) {
  // Connects to the server without choosing a database. The host variants follow the same rules as
  // the database ones.
  const test::TestServer& server = GetTestServer();
  TMyHost host;
  host.SetHost(server.host);
  host.SetPort(std::to_string(server.port));
  host.SetLogin(server.user);
  host.SetPassword(server.password);
  ASSERT_TRUE(host.Connect());

  // The same counter as for database queries, so names stay distinct across both kinds.
  const std::int32_t before = CatalogQueryCounter();
  CatalogQueryRecord rec;
  EXPECT_TRUE(OpenHostCatalogQuery(&host, "SELECT 'a' UNION ALL SELECT 'b'", rec));
  ASSERT_NE(rec.Query, nullptr);
  EXPECT_EQ(rec.Query->Name(), "ZMySQL_OpenQuery_" + std::to_string(before + 1));
  EXPECT_EQ(rec.Query->Fields(0)->AsString(), "a");
  EXPECT_EQ(rec.Query->RecordCount(), 2);
  CloseHostCatalogQuery(&host, rec);
  EXPECT_EQ(rec.Query, nullptr);

  // No row gives false, yet the query is open and has to be closed. The counter rises for an empty
  // result too.
  EXPECT_FALSE(OpenHostCatalogQuery(&host, "SELECT 1 FROM DUAL WHERE 1 = 0", rec, true));
  ASSERT_NE(rec.Query, nullptr);
  EXPECT_EQ(CatalogQueryCounter(), before + 2);
  CloseHostCatalogQuery(&host, rec);
  EXPECT_EQ(rec.Query, nullptr);

  // As with a database, a failed open leaves no query in the record.
  EXPECT_THROW(OpenHostCatalogQuery(&host, "SELECT * FROM no_such_db_mmc.t", rec), EDatabaseError);
  EXPECT_EQ(rec.Query, nullptr);
}

TEST(MyHostCatalogQueryTest, MissingOrClosedHostSendsNothing) {
  TMyHost host;
  // Only a name for the message. The host is never connected, so it is not looked up.
  host.SetHost("db.invalid");
  // Lives through both cases and is checked once at the end, when neither a closed host nor a null
  // one may have caused a statement.
  StatementLog log;
  CatalogQueryRecord rec;
  struct Case {
    TMyHost* host;
    std::string message;
  };
  const Case cases[] = {
      {&host, "Host 'db.invalid' is not assigned or not opened."},
      {nullptr, "Host '' is not assigned or not opened."},
  };
  for (const Case& c : cases) {
    try {
      OpenHostCatalogQuery(c.host, "SELECT 1", rec);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The record must stay empty after the refused open, and the close below refuses with the same
    // message although there is nothing to close.
    EXPECT_EQ(rec.Query, nullptr);
    try {
      CloseHostCatalogQuery(c.host, rec);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_TRUE(log.statements.empty());
}

}  // namespace
}  // namespace dv
