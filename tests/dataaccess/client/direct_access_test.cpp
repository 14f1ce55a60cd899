// The direct-access connection, session and query classes: the pure helpers (version, name
// quoting, type mapping, the connect target, the statement monitors) and a disconnected query.
#include "dataaccess/client/direct_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "dataaccess/client/statement_monitor.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

// Gives the narrow form of UTF-16 text, so that failure messages print readably and the monitor
// test can join statements with narrow result strings.
std::string U8(const std::u16string& text) {
  return Utf16ToUtf8(text);
}

// ---- Helpers without a server -----------------------------------------------------------------

TEST(MySqlServerVersion, ReadsThreeNumberGroups) {
  // The groups are packed as major * 10000 + minor * 100 + patch: "5.0.45" gives 50000 + 0 + 45 =
  // 50045. A missing group counts as zero, so "4.1" gives 40100, and text that does not begin with
  // a digit gives 0.
  const struct {
    const char* text;
    std::int32_t version;
  } cases[] = {
      {"5.0.45-community-nt", 50045},
      {"4.1", 40100},
      {"10.11.6-MariaDB-0+deb12u1", 101106},
      {"5.0.2", 50002},
      {"", 0},
      {"beta", 0},
      // Outside input: a run of digits too long for any integer does not overflow.
      {"99999999999999999999999.1.1", 2147483647},
  };
  // The oversized group ends at 2147483647, the largest 32-bit signed value, so such a version
  // still compares as newer than any real one.
  for (const auto& c : cases) EXPECT_EQ(MySqlServerVersion(c.text), c.version) << c.text;
}

TEST(QuoteNameForHandle, AlwaysBackquotesAndDoublesInnerBackquotes) {
  // In the third case each of the two inner backquotes becomes two and the outer one is added in
  // front, which is why the result opens with three. An empty name still yields a pair.
  const struct {
    const char* name;
    const char* quoted;
  } cases[] = {
      {"orders", "`orders`"},
      {"a`b", "`a``b`"},
      // Already quoted text is a name like any other: it cannot close the quote.
      {"`x`; DROP TABLE y; --", "```x``; DROP TABLE y; --`"},
      {"", "``"},
  };
  // Both overloads run over the same rows and have to agree. The null handle shows that quoting
  // needs no connection.
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteNameForHandle(nullptr, std::string(c.name)), c.quoted);
    EXPECT_EQ(QuoteNameForHandle(nullptr, Utf8ToUtf16(c.name)), Utf8ToUtf16(c.quoted));
  }
}

TEST(MySqlTypeToFieldType, MapsTypeNumbersFlagsAndVersions) {
  // The flags matter for some types and not for others: BINARY_FLAG turns 252 from ftMemo into
  // ftBlob but leaves 254 a wide string. The version decides type 16, which is ftBoolean at 50002
  // and ftLargeint from 50003 on.
  const struct {
    int type;
    unsigned int flags;
    std::int32_t version;
    TFieldType expected;
  } cases[] = {
      {0, 0, 50045, ftFloat},
      {246, 0, 50045, ftFloat},
      {5, 0, 50045, ftFloat},
      {1, 0, 50045, ftInteger},
      {13, 0, 50045, ftInteger},
      {2, AUTO_INCREMENT_FLAG, 50045, ftAutoInc},
      {3, 0, 50045, ftLargeint},
      {8, AUTO_INCREMENT_FLAG, 50045, ftAutoInc},
      {7, 0, 50045, ftDateTime},
      {12, 0, 50045, ftDateTime},
      {10, 0, 50045, ftDate},
      {14, 0, 50045, ftDate},
      {11, 0, 50045, ftTime},
      {16, 0, 50002, ftBoolean},
      {16, 0, 50003, ftLargeint},
      {16, 0, 101106, ftLargeint},
      {252, BINARY_FLAG, 50045, ftBlob},
      {252, 0, 50045, ftMemo},
      {249, 0, 50045, ftMemo},
      {253, 0, 50045, ftWideString},
      {254, BINARY_FLAG, 50045, ftWideString},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MySqlTypeToFieldType(c.type, c.flags, c.version), c.expected)
        << "type " << c.type << " flags " << c.flags << " version " << c.version;
}

TEST(MySqlTypeTextToFieldType, MapsShowColumnsTypeTexts) {
  // For an enum the size is that of its longest value, so 'bbb' gives 3 and 'x,y,z' gives 5. For a
  // set it is one more than the length of the text between the parentheses: 'a','b' is 7
  // characters long and gives 8. Missing numbers get defaults, 50 for a plain char and 4 decimals
  // for a plain double.
  const struct {
    const char16_t* text;
    TFieldType type;
    int size, decimals, third;
  } cases[] = {
      {u"enum('a','bbb','cc')", ftString, 3, 0, 0},
      // A value holding a comma or a doubled quote is one value.
      {u"enum('x,y,z','it''s')", ftString, 5, 0, 0},
      {u"bigint(20) unsigned", ftString, 20, 0, 10},
      {u"bigint(20)", ftLargeint, 0, 0, 0},
      {u"int(11)", ftLargeint, 0, 0, 0},
      {u"int(5)", ftInteger, 0, 0, 0},
      // Without a display width an unsigned int still needs more than 32 bits.
      {u"int unsigned", ftLargeint, 0, 0, 0},
      {u"INT(10) UNSIGNED", ftLargeint, 0, 0, 0},
      {u"tinyint(1)", ftInteger, 0, 0, 0},
      {u"mediumint(8) unsigned", ftInteger, 0, 0, 0},
      {u"year(4)", ftInteger, 0, 0, 0},
      {u"decimal(10,2)", ftFloat, 0, 2, 0},
      {u"double", ftFloat, 0, 4, 0},
      {u"float(7,3)", ftFloat, 0, 3, 0},
      {u"char(10)", ftWideString, 10, 0, 0},
      {u"char", ftWideString, 50, 0, 0},
      {u"varchar(255)", ftWideString, 255, 0, 0},
      {u"date", ftDate, 0, 0, 0},
      {u"datetime", ftDateTime, 0, 0, 0},
      {u"datetime(6)", ftDateTime, 0, 0, 0},
      {u"time", ftTime, 0, 0, 0},
      {u"time(3)", ftTime, 0, 0, 0},
      {u"timestamp", ftDateTime, 0, 0, 0},
      {u"longblob", ftBlob, 0, 0, 0},
      {u"mediumtext", ftMemo, 0, 0, 0},
      {u"set('a','b')", ftString, 8, 0, 0},
      // The values of a set may hold "int".
      {u"set('print','view')", ftString, 15, 0, 0},
      {u"binary(16)", ftString, 16, 0, 0},
      {u"varbinary(255)", ftString, 255, 0, 0},
      {u"bit", ftBoolean, 0, 0, 0},
      {u"bit(1)", ftBoolean, 0, 0, 0},
      {u"bit(8)", ftInteger, 0, 0, 0},
      {u"bool", ftBoolean, 0, 0, 0},
      {u"geometry", ftBlob, 0, 0, 0},
      // Spatial types whose names contain "int".
      {u"point", ftBlob, 0, 0, 0},
      {u"multipoint", ftBlob, 0, 0, 0},
      {u"json", ftUnknown, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The outputs start at -1, a value no row expects, so a branch that leaves one of them unset
    // fails here instead of passing on a leftover zero.
    int size = -1, decimals = -1, third = -1;
    EXPECT_EQ(MySqlTypeTextToFieldType(c.text, size, decimals, third), c.type) << U8(c.text);
    EXPECT_EQ(size, c.size) << U8(c.text);
    EXPECT_EQ(decimals, c.decimals) << U8(c.text);
    EXPECT_EQ(third, c.third) << U8(c.text);
  }
}

TEST(MySqlTypeTextToFieldType, AlternativeViewReadsYesNoEnumerationsAsBoolean) {
  // The last argument switches the boolean reading on. It accepts either order of the two values
  // and either letter case, but a third value, as in ('y','n','x'), keeps the column a string.
  int size = 0, decimals = 0, third = 0;
  for (const char16_t* text :
       {u"enum('y','n')", u"ENUM('N','Y')", u"enum('t','f')", u"enum('f','t')"})
    EXPECT_EQ(MySqlTypeTextToFieldType(text, size, decimals, third, true), ftBoolean) << U8(text);
  EXPECT_EQ(MySqlTypeTextToFieldType(u"enum('y','n')", size, decimals, third, false), ftString);
  EXPECT_EQ(MySqlTypeTextToFieldType(u"enum('y','n','x')", size, decimals, third, true), ftString);
}

TEST(ResolveConnectTarget, ChoosesHostPortOrSocket) {
  // A port text that is a path selects a socket, but only for an empty host or localhost; with a
  // remote host it is dropped and 3306 is used. The same default replaces text that is not a
  // number and 99999, which is above the highest port, 65535.
  const struct {
    const char* host;
    const char* port;
    bool has_host;
    const char* target_host;
    unsigned int target_port;
    const char* socket;  // nullptr: none
  } cases[] = {
      {"localhost", "/tmp/my.sock", false, "", 3306, "/tmp/my.sock"},
      {"", " /run/mysqld/mysqld.sock ", false, "", 3306, "/run/mysqld/mysqld.sock"},
      // A port given with localhost reaches that port by TCP, not the default socket.
      {"localhost", "3307", true, "127.0.0.1", 3307, nullptr},
      {"", "3307", true, "127.0.0.1", 3307, nullptr},
      {"localhost", "", false, "", 3306, nullptr},
      {" db.example.com ", "3310", true, "db.example.com", 3310, nullptr},
      {"db.example.com", "abc", true, "db.example.com", 3306, nullptr},
      {"db.example.com", "99999", true, "db.example.com", 3306, nullptr},
      {"db.example.com", "/tmp/my.sock", true, "db.example.com", 3306, nullptr},
  };
  for (const auto& c : cases) {
    const TMySqlConnectTarget target = ResolveConnectTarget(c.host, c.port);
    SCOPED_TRACE(std::string(c.host) + " / " + c.port);
    // Without a host the target's host text is empty, and the port still holds 3306. Callers
    // therefore have to look at has_host and has_socket rather than at the values.
    EXPECT_EQ(target.has_host, c.has_host);
    EXPECT_EQ(target.host, c.target_host);
    EXPECT_EQ(target.port, c.target_port);
    EXPECT_EQ(target.has_socket, c.socket != nullptr);
    EXPECT_EQ(target.socket, c.socket ? c.socket : "");
  }
}

TEST(DirQueryBase, StringToSqlDoublesSingleQuotes) {
  TDirQuery query;
  // The escaped pair in the literal is one backslash, and it passes through unchanged; the three
  // single quotes are doubled.
  EXPECT_EQ(query.StringToSql(u"it's a \\ 'test'"), u"it''s a \\ ''test''");
}

TEST(DirQueryBase, DisconnectedOperationsReportNotImplemented) {
  // The base classes are used directly here, without a driver behind them, so connecting and
  // executing end in a status instead of an exception.
  TDirConnect connect;
  connect.Connect();
  EXPECT_EQ(connect.Status(), csNotImplemented);
  EXPECT_EQ(connect.GetErrorMsg(), "Not connected");
  TDirQuery query;
  EXPECT_EQ(query.ExecSql(), 0);
  EXPECT_EQ(query.Status(), qsNotImplemented);
  // Both ends are reported at once, as for an empty result, so a loop that runs until Eof does not
  // start.
  EXPECT_TRUE(query.GetBof());
  EXPECT_TRUE(query.GetEof());
  EXPECT_EQ(query.FieldIndex(u"x"), -1);
}

// ---- Monitor list -----------------------------------------------------------------------------

TEST(StatementMonitorList, NotifiesEveryMonitorInOrderWithOkOrTheError) {
  // The list holds plain pointers to monitors that live in this test, and the second handler
  // reaches back into the list through its capture.
  TZMonitorList list;
  std::vector<std::string> seen;
  TZMonitor first, second, silent;
  first.OnMonitorEvent = [&](TZMonitor* sender, const std::u16string& statement,
                             const std::string& result) {
    EXPECT_EQ(sender, &first);
    seen.push_back("1:" + U8(statement) + ":" + result);
  };
  second.OnMonitorEvent = [&](TZMonitor*, const std::u16string& statement,
                              const std::string& result) {
    seen.push_back("2:" + U8(statement) + ":" + result);
    // This happens inside Notify, so the list has to survive losing the current entry and still go
    // on to the monitors behind it.
    list.DeleteMonitor(&second);  // removing itself while being called
  };
  list.AddMonitor(&first);
  list.AddMonitor(&second);
  list.AddMonitor(&silent);
  // Adding a monitor that is already in the list changes nothing, hence the count of 3 below and a
  // single call per statement for the first one.
  list.AddMonitor(&first);
  EXPECT_EQ(list.Count(), 3);
  // With the last argument false the given text is replaced by "OK."; with true it is passed on as
  // the error.
  list.Notify(u"SELECT 1", "ignored", false);
  list.Notify(u"SELEC", "syntax error", true);
  // The second monitor left during the first statement, so the second statement adds one entry and
  // the total is three. The silent monitor has no handler and is passed over.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"1:SELECT 1:OK.", "2:SELECT 1:OK.", "1:SELEC:syntax error"}));
  list.DeleteMonitor(&first);
  // Removing a monitor that is no longer listed is harmless. Afterwards just the silent one
  // remains, so the last Notify leaves the three entries as they are.
  list.DeleteMonitor(&first);
  list.Notify(u"x", "", false);
  EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace dv
