// The routines the MySQL schema classes share: name and value texts, version reading, the
// character-set texts, the connection comparison, and catalogue statements that send nothing
// without a connected host.
#include "metadata/mysql/my_meta_common.h"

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
#include "metadata/model/meta_object_model.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_host.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/statement_log.h"

namespace dv {
namespace {

// ---------------------------------------------------------------------------------------------
// Server version

TEST(MyMetaCommonTest, ServerVersionFromText) {
  struct Case {
    std::string text;
    std::int32_t version;
  };
  // The number is major * 10000 + minor * 100 + patch, so 10.11.19 gives 100000 + 1100 + 19 =
  // 101119. Missing parts count as zero: "4.1" gives 40100, and an empty text gives 0.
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

// Thirty nines are far beyond a 32-bit integer, so the parser has to limit what it accumulates.
// Just the range is checked: 99 * 10000 + 99 * 100 + 99 = 999999 is the most that two digits per
// part can give.
TEST(MyMetaCommonTest, ServerVersionLongDigitRunsDoNotOverflow) {
  const std::string run(30, '9');
  const std::int32_t version = MyServerVersionFromText(run + "." + run + "." + run);
  EXPECT_GE(version, 0);
  EXPECT_LE(version, 999999);
  // Leading zeros must not use up the digit limit: thirty zeros and a 5 still read as 5, so the
  // result is 10000 + 500 + 2 = 10502.
  EXPECT_EQ(MyServerVersionFromText("1." + std::string(30, '0') + "5.2"), 10502);
}

// A null session and one without a connection answer alike, with an empty text and version 0.
// Callers can ask before connecting, and they must take 0 as "not known" rather than as a very old
// server.
TEST(MyMetaCommonTest, ServerVersionWithoutSession) {
  EXPECT_EQ(GetMyServerVersionText(nullptr), "");
  EXPECT_EQ(GetMyServerVersion(nullptr), 0);
  TZMySqlTransact unconnected;
  EXPECT_EQ(GetMyServerVersionText(&unconnected), "");
  EXPECT_EQ(GetMyServerVersion(&unconnected), 0);
}

TEST(MyMetaCommonTest, VersionThresholds) {
  struct Case {
    std::function<bool(std::int32_t)> test;
    // The highest version for which the test still answers false. The comparison is strict, so the
    // next number up, such as 40100 after 40099, must answer true.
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
    // Version 0, the unconnected state, lies below each of these thresholds, so features guarded
    // by them stay off until a version has been read.
    EXPECT_FALSE(c.test(0));
  }
}

// ---------------------------------------------------------------------------------------------
// Names

TEST(MyMetaCommonTest, QuoteIdentifierFollowsQuotesAndVersion) {
  struct Case {
    bool use_quotes;
    std::int32_t version;
    std::string name;
    std::string quoted;
    // Foreign key names have a later threshold than other names: 32350 instead of 32306. Versions
    // 32306 to 32349 therefore quote the plain name and leave the foreign key name bare.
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
    TMyDatabase database;
    database.UseQuotes = c.use_quotes;
    database.ServerVersion = c.version;
    EXPECT_EQ(MyQuoteIdentifier(c.name, &database), c.quoted) << c.name << " " << c.version;
    EXPECT_EQ(MyQuoteFKIdentifier(c.name, &database), c.fk_quoted) << c.name << " " << c.version;
  }
  // Quoting depends on settings that belong to TMyDatabase. With a plain TMetaDatabase, or with no
  // database, the name comes back raw even when it holds a space, so such a result is not ready
  // for use as a MySQL identifier.
  TMetaDatabase other;
  EXPECT_EQ(MyQuoteIdentifier("a b", &other), "a b");
  EXPECT_EQ(MyQuoteFKIdentifier("a b", &other), "a b");
  EXPECT_EQ(MyQuoteIdentifier("a b", nullptr), "a b");
  EXPECT_EQ(MyQuoteFKIdentifier("a b", nullptr), "a b");
}

// Backslashes are doubled when the server runs on Windows and its version is at least 50105. The
// name arrives already quoted, and its backquotes are left alone. Version 0 counts as old here,
// whereas MyQuoteIdentifier takes 0 for a modern server, so the two must not share one version
// check.
TEST(MyMetaCommonTest, EscapePathSeparatorsOnlyOnWindowsServers) {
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
  EXPECT_EQ(MyEscapePathSeparators("a\\b", nullptr), "a\\b");
}

// ---------------------------------------------------------------------------------------------
// Literals

// Every text is quoted: one that already begins and ends with a quote is a text with quotes in
// it (else a name such as 'x' OR '1'='1' would go into a statement as it is).
TEST(MyMetaCommonTest, QuoteIfNeededAlwaysMakesALiteral) {
  struct Case {
    std::string text;
    std::string result;
  };
  // Quotes inside are doubled first and the outer pair is added after. So 'open becomes ''open and
  // then '''open', and a lone quote becomes four. Backslashes are doubled and a line feed turns
  // into a backslash and an n.
  const Case cases[] = {
      {"it's", "'it''s'"},
      {"plain", "'plain'"},
      {"'already'", "'''already'''"},
      {"''", "''''''"},
      {"", "''"},
      {"'", "''''"},
      {"'open", "'''open'"},
      {"'x' OR '1'='1'", "'''x'' OR ''1''=''1'''"},
      {"a\\b", "'a\\\\b'"},
      {"line\nend", "'line\\nend'"},
  };
  for (const Case& c : cases) EXPECT_EQ(MyQuoteIfNeeded(c.text), c.result) << c.text;
}

// This routine adds no outer quotes; the caller supplies them. Single quotes are doubled, while
// backslashes and double quotes get a backslash in front. A trailing backslash has to be doubled
// too, since MySQL would otherwise read it as escaping the closing quote.
TEST(MyMetaCommonTest, EscapeQuotesDoublesQuotesAndBackslashes) {
  EXPECT_EQ(MyEscapeQuotes("a'b\\c\"d"), "a''b\\\\c\\\"d");
  EXPECT_EQ(MyEscapeQuotes("''\\"), "''''\\\\");
  EXPECT_EQ(MyEscapeQuotes(""), "");
}

TEST(MyMetaCommonTest, EscapeChar) {
  struct Case {
    char ch;
    std::string result;
  };
  // The single quote is the one character here escaped by doubling; the others that need escaping
  // take a backslash form. Other control bytes and bytes above 0x7f pass unchanged, which keeps
  // the bytes of multibyte characters intact.
  const Case cases[] = {
      {'\0', "\\0"},    {'\b', "\\b"},    {'\t', "\\t"},    {'\n', "\\n"},  {'\r', "\\r"},
      {'\x1a', "\\Z"},  {'"', "\\\""},    {'\'', "''"},    {'\\', "\\\\"}, {'a', "a"},
      {'\x01', "\x01"}, {'\x7f', "\x7f"}, {'\xe9', "\xe9"},
  };
  for (const Case& c : cases) EXPECT_EQ(MyEscapeChar(c.ch), c.result) << int(c.ch);
}

TEST(MyMetaCommonTest, ValueToSql) {
  struct Case {
    std::string value;
    TFieldType kind;
    bool add_quotes;
    std::string result;
  };
  // The explicit length keeps the zero byte and the b after it. Built from the bare literal, the
  // string would end after the a and the \0 case would test nothing.
  const std::string nul_text("a\0b", 3);
  // The field type decides the form. Text and date values are escaped and, if add_quotes is set,
  // quoted; without it they are still escaped. Numeric and boolean values are copied as they stand
  // whatever add_quotes says, as 1'2 shows, so the caller must pass a well-formed number for those
  // types.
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
  TMyDatabase database;
  database.SetLogin("Reader");
  struct Case {
    std::string message;
    std::string table;
    bool denied;
  };
  // Three things count as a denial: a denied select that names the table asked about, the words
  // "access denied" in any case, and the login as a whole quoted name. A denied select on 'user'
  // says nothing about 'proc', and 'reader2' does not match the login Reader.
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
  // Without a database there is no login to look for, so that rule drops out, while the fixed
  // wording is still recognised.
  EXPECT_FALSE(IsMyAccessDenied(nullptr, "some error for 'reader'@'host'", "proc"));
  EXPECT_TRUE(IsMyAccessDenied(nullptr, "ACCESS DENIED", "proc"));
}

// The default port 3306 is left out unless the last argument asks for it. An empty port is not the
// default, so the colon is still written with nothing after it.
TEST(MyMetaCommonTest, HostDisplayText) {
  EXPECT_EQ(MyHostDisplayText("db", "3306", false), "db");
  EXPECT_EQ(MyHostDisplayText("db", "3306", true), "db:3306");
  EXPECT_EQ(MyHostDisplayText("db", "3307", false), "db:3307");
  EXPECT_EQ(MyHostDisplayText("db", "", false), "db:");
}

TEST(MyMetaCommonTest, CharsetListOffersEveryNamedCharset) {
  TStringList list;
  list.Add("stale");
  int changes = 0;
  // The handler is attached after "stale" was added, so it counts just the changes made by the
  // fill itself.
  list.OnChange = [&changes](TStringList&) { ++changes; };
  FillMyCharsetList(list, true);
  EXPECT_EQ(changes, 1);  // one update
  ASSERT_EQ(list.Count(), 1 + static_cast<int>(kLastCharset));
  EXPECT_EQ(list[0], "DEFAULT");
  // DEFAULT stays at the top, outside the sorted part, so the comparison starts with entries 1 and
  // 2. Strictly less also rules out duplicate names.
  for (int i = 2; i < list.Count(); ++i) EXPECT_LT(list[i - 1], list[i]);
  EXPECT_EQ(list.IndexOf("stale"), -1);
  EXPECT_EQ(list.IndexOf(""), -1);
  EXPECT_GE(list.IndexOf("utf8mb4"), 1);
  EXPECT_GE(list.IndexOf("utf8"), 1);
  EXPECT_GE(list.IndexOf("latin1"), 1);

  // Filling again replaces the old entries instead of adding to them. Without DEFAULT the list is
  // one shorter and the sorted names begin at index 0.
  FillMyCharsetList(list, false);
  ASSERT_EQ(list.Count(), static_cast<int>(kLastCharset));
  EXPECT_EQ(list.IndexOf("DEFAULT"), -1);
  EXPECT_EQ(list[0], "armscii8");
}

TEST(MyMetaCommonTest, CharsetDisplayTexts) {
  struct Case {
    std::string name;
    std::string text;
  };
  // The description is looked up without regard to case, but the name keeps the case it was given.
  // An unknown or empty name has no description and is returned as it is, so it also survives the
  // way back.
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
  // The way back cuts at the first space followed by a bracket, not at the last one. A bracket
  // without a space before it is part of the name.
  EXPECT_EQ(CharsetFromDisplayText("a (b) (c)"), "a");
  EXPECT_EQ(CharsetFromDisplayText("a(b)"), "a(b)");
}

// ---------------------------------------------------------------------------------------------
// Connection comparison

// Two databases with the same settings, every tunnel setting filled in.
void ConfigureSame(TMyDatabase& d) {
  // The port differs from 3306 and the encoding from Latin-1, so that the changes made to them in
  // the tests are real ones. The connection type, SSH port, tunnel port and key file switch keep
  // their defaults, which are equal in both databases.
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

TEST(SameMyConnectionTest, SessionSettingsMustMatch) {
  // Each entry changes one setting. Host, database name, login and password differ by case alone,
  // which must be enough to tell two connections apart. The switches are inverted rather than set,
  // so they differ whatever their default is.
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
    // The pair must match before the change; otherwise the mismatch checked below could have
    // another cause.
    ASSERT_TRUE(SameMyConnection(&a, &b)) << i;
    changes[i](b);
    EXPECT_FALSE(SameMyConnection(&a, &b)) << i;
    EXPECT_FALSE(SameMyConnection(&b, &a)) << i;
  }
  TMyDatabase a;
  EXPECT_FALSE(SameMyConnection(&a, nullptr));
  EXPECT_FALSE(SameMyConnection(nullptr, &a));
  // Two missing databases are not the same connection either, so a true result means that both
  // pointers are set.
  EXPECT_FALSE(SameMyConnection(nullptr, nullptr));
}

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
    // Both sides get the same connection type, so a mismatch can come just from the changed
    // setting and not from the type itself.
    a.DBConnectionType = c.type;
    b.DBConnectionType = c.type;
    c.change(b);
    EXPECT_EQ(SameMyConnection(&a, &b), c.same) << int(c.type);
    EXPECT_EQ(SameMyConnection(&b, &a), c.same) << int(c.type);
  }
  TMyDatabase a;
  TMyDatabase b;
  // Tunnel ports are compared when both are set: 5 and 5 match, 5 and 6 do not. A port of 0
  // matches any other, as the case with 7 on one side shows.
  a.DBConnectionType = b.DBConnectionType = dbctSSH;
  a.TunnelPort = 5;
  b.TunnelPort = 5;
  EXPECT_TRUE(SameMyConnection(&a, &b));
  b.TunnelPort = 6;
  EXPECT_FALSE(SameMyConnection(&a, &b));
}

using test::StatementLog;

// Opening and closing a catalogue query both check the host first and raise the same message,
// naming the host if there is one. Code that cleans up after a failed open must therefore not call
// the close routine blindly, since it raises again.
TEST(MyHostCatalogQueryTest, MissingOrClosedHostSendsNothing) {
  TMyHost host;
  host.SetHost("db.invalid");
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
      // This records a failure without throwing, so the handler below cannot swallow it.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // A failed open leaves the record without a query, so there is nothing to release and the
    // record can be used again for the next case.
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
