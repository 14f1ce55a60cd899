// The direct-access connection, session and query classes: statements, rows and fields against
// the suite's private MariaDB server, directly and through our HTTP tunnel script.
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
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::GetTestServer;
using test::GetTunnelUrl;

std::string U8(const std::u16string& text) {
  return Utf16ToUtf8(text);
}

// ---- Against the server -----------------------------------------------------------------------

using test::Transport;
using test::UniqueName;

std::string DirectTransportName(const ::testing::TestParamInfo<Transport>& info) {
  return info.param == Transport::kDirect ? "Direct" : "Tunnel";
}

// Fills in the settings only; the caller connects. With the tunnel the host and port are still
// those of the database server, because the script does the connecting from its side.
void Configure(TDirMySqlConnect& connect, Transport transport) {
  const test::TestServer& server = GetTestServer();
  connect.SetHost(server.host);
  connect.SetPort(std::to_string(server.port));
  connect.SetLogin(server.user);
  connect.SetPassword(server.password);
  connect.SetDatabase(server.database);
  connect.SetCharset(myctUtf8mb4);
  if (transport == Transport::kTunnel) {
    connect.SetUseTunnel(true);
    connect.SetTunnelUrl(GetTunnelUrl());
  }
}

// Records every report of the statement monitor list while it lives.
class DirectMonitorRecorder {
 public:
  struct Entry {
    std::string statement;
    std::string result;
  };
  // Registers with the shared list, not with one session, so statements from other connections in
  // the test arrive here too, those of Exec and Column0 included. The handler captures this and
  // the list holds the address of monitor_, so a recorder must not be copied or moved.
  DirectMonitorRecorder() {
    monitor_.OnMonitorEvent = [this](TZMonitor*, const std::u16string& statement,
                                     const std::string& result) {
      entries.push_back({U8(statement), result});
    };
    MonitorList().AddMonitor(&monitor_);
  }
  ~DirectMonitorRecorder() { MonitorList().DeleteMonitor(&monitor_); }
  // Returns the first match, or null. The pointer goes into entries and is valid only until the
  // next report, which may move the vector's elements.
  const Entry* Find(const std::string& statement) const {
    for (const Entry& e : entries)
      if (e.statement == statement) return &e;
    return nullptr;
  }
  std::vector<Entry> entries;

 private:
  TZMonitor monitor_;
};

std::string Quote(const std::string& name) {
  return QuoteNameForHandle(nullptr, name);
}

class DirectAccess : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    Configure(connect_, GetParam());
    connect_.Connect();
    ASSERT_EQ(connect_.Status(), csOk);
    session_.Open();
    ASSERT_EQ(session_.GetStatus(), csOk) << session_.GetErrorMsg();
    ASSERT_TRUE(session_.Active());
  }
  // Reopens the session if a test has closed it, since the drops need one. IF EXISTS covers names
  // that were noted before a CREATE that failed.
  void TearDown() override {
    if (!session_.Active()) session_.Open();
    for (const std::string& table : tables_) Exec("DROP TABLE IF EXISTS " + Quote(table));
    for (const std::string& routine : procedures_)
      Exec("DROP PROCEDURE IF EXISTS " + Quote(routine));
    session_.Close();
  }
  bool Tunnelled() const { return GetParam() == Transport::kTunnel; }

  std::int64_t Exec(const std::string& sql) {
    TDirMySqlQuery query(&connect_, &session_);
    query.SetSql(Utf8ToUtf16(sql));
    const std::int64_t rows = query.ExecSql();
    EXPECT_EQ(query.Status(), qsCommandOk) << sql << ": " << query.GetErrorMsg();
    return rows;
  }
  std::string Table(const std::string& definition) {
    const std::string name = UniqueName("da");
    tables_.push_back(name);
    Exec("CREATE TABLE `" + name + "` (" + definition + ") ENGINE=InnoDB");
    return name;
  }
  // The body is wrapped in BEGIN and END, so each statement in it must end with its own semicolon.
  // The whole text goes to the server as one statement, so no DELIMITER is needed, as it would be
  // in the command-line client.
  std::string Procedure(const std::string& body) {
    const std::string name = UniqueName("dap");
    procedures_.push_back(name);
    Exec("CREATE PROCEDURE `" + name + "`() BEGIN " + body + " END");
    return name;
  }
  // Reads the first column of every row into memory and destroys the query on return, so the
  // session is free again. SQL NULL comes back as the text NULL and cannot be told from that
  // string. Tests also use it to show that the session still answers after another statement.
  std::vector<std::string> Column0(const std::string& sql) {
    TDirMySqlQuery query(&connect_, &session_);
    query.SetSql(Utf8ToUtf16(sql));
    query.Open();
    EXPECT_EQ(query.Status(), qsTuplesOk) << sql << ": " << query.GetErrorMsg();
    std::vector<std::string> values;
    for (query.First(); !query.GetEof(); query.Next())
      values.push_back(query.FieldIsNull(0) ? "NULL" : U8(query.GetField(0)));
    return values;
  }

  TDirMySqlConnect connect_;
  // Built from the address of connect_, so connect_ has to be declared first; it is then also
  // destroyed after the session.
  TDirMySqlTransact session_{&connect_};
  std::vector<std::string> tables_;
  std::vector<std::string> procedures_;
};

INSTANTIATE_TEST_SUITE_P(Transports, DirectAccess,
                         ::testing::Values(Transport::kDirect, Transport::kTunnel),
                         DirectTransportName);

TEST_P(DirectAccess, ReadsRowsFieldByField) {
  const std::string table = Table(
      "id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), amount DECIMAL(12,4), "
      "big BIGINT UNSIGNED, at DATETIME(6), data BLOB, note TEXT, flag BIT(1)");
  // The doubled backslash in 'line\\nbreak' reaches the server as \n and becomes a line break
  // there. The second row needs a sql_mode that lets the zero date through.
  EXPECT_EQ(Exec("INSERT INTO `" + table +
                 "` (name, amount, big, at, data, note, flag) VALUES "
                 "('Zoë 😀', 12345678.1234, 18446744073709551615, '2024-02-29 23:59:58.000123', "
                 "x'00FF10', 'line\\nbreak', b'1'), "
                 "(NULL, -0.5, 0, '0000-00-00 00:00:00', '', NULL, b'0'), "
                 "('third', 0, 1, '1999-12-31 00:00:00', NULL, '', NULL)"),
            3);

  TDirMySqlQuery query(&connect_, &session_);
  query.SetSql(Utf8ToUtf16("SELECT id, name, amount, big, at, data, note, flag FROM `" + table +
                           "` ORDER BY id"));
  query.Open();
  ASSERT_EQ(query.Status(), qsTuplesOk) << query.GetErrorMsg();
  EXPECT_TRUE(query.Active());
  EXPECT_EQ(query.GetRecordCount(), 3);
  ASSERT_EQ(query.GetFieldCount(), 8);
  EXPECT_EQ(query.GetFieldName(1), u"name");
  EXPECT_EQ(query.GetFieldName(8), u"");
  EXPECT_EQ(query.GetFieldDataType(0), ftAutoInc);
  EXPECT_EQ(query.GetFieldDataType(1), ftWideString);
  // The type is only a label for callers: the values are read as text below, so DECIMAL and BIGINT
  // UNSIGNED lose no digits to a floating-point or signed type.
  EXPECT_EQ(query.GetFieldDataType(2), ftFloat);
  EXPECT_EQ(query.GetFieldDataType(3), ftLargeint);
  EXPECT_EQ(query.GetFieldDataType(4), ftDateTime);
  EXPECT_EQ(query.GetFieldDataType(5), ftBlob);
  EXPECT_EQ(query.GetFieldDataType(6), ftMemo);
  EXPECT_EQ(query.GetFieldDataType(7), ftLargeint);  // BIT from a server newer than 5.0.2
  EXPECT_EQ(query.GetFieldType(5), 252);
  // The tunnel's field descriptions carry no decimals.
  EXPECT_EQ(query.GetFieldDecimals(2), Tunnelled() ? 0 : 4);

  // Row 1: values keep their exact form.
  EXPECT_FALSE(query.GetBof());
  EXPECT_EQ(query.RecNo(), 0);
  EXPECT_EQ(query.GetField(0), u"1");
  EXPECT_EQ(query.GetField(1), u"Zoë 😀");
  // Z, o and the blank take one byte each, ë takes two and the emoji four: 3 + 2 + 4 = 9.
  EXPECT_EQ(query.GetFieldSize(1), 9);  // bytes of the utf8mb4 text
  EXPECT_EQ(query.GetField(2), u"12345678.1234");
  EXPECT_EQ(query.GetField(3), u"18446744073709551615");
  EXPECT_EQ(query.GetField(4), u"2024-02-29 23:59:58.000123");
  ASSERT_EQ(query.GetFieldSize(5), 3);
  // The length is given explicitly because the value starts with a zero byte, at which a plain C
  // string would end.
  EXPECT_EQ(std::string(query.GetFieldBuffer(5), 3), std::string("\x00\xFF\x10", 3));
  EXPECT_EQ(query.GetField(6), u"line\nbreak");
  // BIT arrives as raw bytes, so the value is the byte 1 and not the digit 1.
  EXPECT_EQ(std::string(query.GetFieldBuffer(7), 1), "\x01");
  EXPECT_EQ(query.FieldValueByName(u"NAME"), u"Zoë 😀");

  // Row 2: NULL and empty differ.
  query.Next();
  EXPECT_EQ(query.RecNo(), 1);
  EXPECT_TRUE(query.FieldIsNull(1));
  EXPECT_EQ(query.GetField(1), u"");
  EXPECT_FALSE(query.FieldIsNull(5));
  EXPECT_EQ(query.GetFieldSize(5), 0);
  EXPECT_TRUE(query.FieldIsNull(6));
  // The server pads to the column's scale: -0.5 in DECIMAL(12,4) comes back with four decimals,
  // and the zero date with the six fractional digits of DATETIME(6).
  EXPECT_EQ(query.GetField(2), u"-0.5000");
  EXPECT_EQ(query.GetField(4), u"0000-00-00 00:00:00.000000");

  query.Next();
  EXPECT_EQ(query.GetField(1), u"third");
  EXPECT_FALSE(query.GetEof());
  // Only the step past the last row sets Eof; standing on that row does not. After the step there
  // is no current row, so the buffer is null and the field reads as NULL.
  query.Next();
  EXPECT_TRUE(query.GetEof());
  EXPECT_EQ(query.GetFieldBuffer(0), nullptr);
  EXPECT_TRUE(query.FieldIsNull(0));

  // Prior after Eof goes to the second row, not to the third: the empty name read here is that
  // row's NULL. Passing the end does not count as a position of its own.
  query.Prior();
  EXPECT_FALSE(query.GetEof());
  EXPECT_EQ(query.GetField(1), u"");
  query.Go(0);
  EXPECT_EQ(query.GetField(0), u"1");
  query.Prior();
  EXPECT_TRUE(query.GetBof());
  EXPECT_EQ(query.GetFieldBuffer(0), nullptr);
  query.Last();
  EXPECT_EQ(query.GetField(0), u"3");
  query.Go(99);
  EXPECT_EQ(query.RecNo(), 2);
  EXPECT_EQ(query.GetField(0), u"3");
  // Out-of-range field numbers read as nothing.
  EXPECT_EQ(query.GetField(-1), u"");
  EXPECT_EQ(query.GetField(8), u"");
  EXPECT_EQ(query.GetFieldSize(8), 0);

  query.Close();
  EXPECT_FALSE(query.Active());
  EXPECT_TRUE(query.GetBof());
  EXPECT_TRUE(query.GetEof());
  EXPECT_EQ(query.GetRecordCount(), 0);
}

// Every statement that returns rows has them read and freed, whatever its first word, so the
// next statement on the session runs ("Commands out of sync" otherwise).
TEST_P(DirectAccess, ExecSqlReadsEveryResultWhateverTheStatement) {
  const std::string table = Table("id INT PRIMARY KEY");
  Exec("INSERT INTO `" + table + "` VALUES (1), (2), (3)");
  const std::string two_results =
      Procedure("SELECT id FROM `" + table + "` ORDER BY id; SELECT 'second';");
  // The table starts with 1, 2 and 3. CALL counts the rows of its first result, 3, and not the 4
  // of both. The UPDATE comes last because it turns 2 and 3 into 12 and 13, while the first case
  // still looks for id 2.
  const struct {
    std::string sql;
    std::int64_t rows;  // -1: any number from 1 on
  } cases[] = {
      {"SELECT id FROM `" + table + "` WHERE id = 2;;", 1},
      {"  /* leading comment */ SELECT id FROM `" + table + "`", 3},
      {"-- line comment\nSELECT 1", 1},
      {"EXPLAIN SELECT * FROM `" + table + "`", 1},
      {"WITH x AS (SELECT id FROM `" + table + "`) SELECT * FROM x", 3},
      {"(SELECT 1) UNION (SELECT 2)", 2},
      {"CHECK TABLE `" + table + "`", 1},
      {"ANALYZE TABLE `" + table + "`", -1},
      {"SHOW TABLES LIKE '" + table + "'", 1},
      {"CALL `" + two_results + "`()", 3},
      {"UPDATE `" + table + "` SET id = id + 10 WHERE id > 1", 2},
  };
  DirectMonitorRecorder monitor;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    TDirMySqlQuery query(&connect_, &session_);
    query.SetSql(Utf8ToUtf16(c.sql));
    const std::int64_t rows = query.ExecSql();
    EXPECT_EQ(query.Status(), qsCommandOk) << query.GetErrorMsg();
    if (c.rows < 0) {
      EXPECT_GE(rows, 1);
    } else {
      EXPECT_EQ(rows, c.rows);
    }
    EXPECT_EQ(query.RowsAffected(), rows);
    // The session is free for the next statement.
    EXPECT_EQ(Column0("SELECT 42"), std::vector<std::string>{"42"});
  }
  // Sent without the trailing semicolons, and reported.
  const auto* first = monitor.Find("SELECT id FROM `" + table + "` WHERE id = 2");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->result, "OK.");
}

TEST_P(DirectAccess, ExecSqlOfAFailingStatementReportsTheServersError) {
  DirectMonitorRecorder monitor;
  TDirMySqlQuery query(&connect_, &session_);
  query.SetSql(u"SELEC 1");
  // ExecSql does not throw at this level: it returns 0 and leaves the outcome in the status, error
  // text and error code. A caller has to look at the status, since 0 rows can also be a success.
  EXPECT_EQ(query.ExecSql(), 0);
  EXPECT_EQ(query.Status(), qsFail);
  EXPECT_NE(query.GetErrorMsg().find("SQL syntax"), std::string::npos) << query.GetErrorMsg();
  EXPECT_EQ(query.GetErrorCode(), Tunnelled() ? 2000 : 1064);
  const auto* entry = monitor.Find("SELEC 1");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->result, query.GetErrorMsg());
  // A failing procedure part after a first result fails the whole statement.
  const std::string failing = Procedure("SELECT 1; SELECT * FROM no_such_table_here;");
  query.SetSql(Utf8ToUtf16("CALL `" + failing + "`()"));
  query.ExecSql();
  EXPECT_EQ(query.Status(), qsFail);
  // Shows that nothing of the failed CALL is left unread on the session; otherwise this statement
  // would be refused as out of sync.
  EXPECT_EQ(Column0("SELECT 7"), std::vector<std::string>{"7"});
}

TEST_P(DirectAccess, OpenOfAStatementWithoutRowsLeavesTheQueryInactive) {
  const std::string table = Table("id INT PRIMARY KEY");
  Exec("INSERT INTO `" + table + "` VALUES (1), (2)");
  DirectMonitorRecorder monitor;
  TDirMySqlQuery query(&connect_, &session_);
  // Adding 5 moves 1 and 2 to 6 and 7 without touching a value in use. Adding 1 could collide in
  // the primary key while the update runs, as 1 becomes 2.
  query.SetSql(Utf8ToUtf16("UPDATE `" + table + "` SET id = id + 5"));
  query.Open();
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.Status(), qsCommandOk);
  EXPECT_EQ(query.RowsAffected(), 2);
  EXPECT_EQ(query.GetRecordCount(), 0);
  // Counted before Column0 runs, whose own statement would be reported too. One entry means that
  // the UPDATE was sent once, and not again after it had returned no rows.
  ASSERT_EQ(monitor.entries.size(), 1u);
  EXPECT_EQ(monitor.entries[0].result, "OK.");
  EXPECT_EQ(Column0("SELECT id FROM `" + table + "` ORDER BY id"),
            (std::vector<std::string>{"6", "7"}));
}

TEST_P(DirectAccess, FieldIndexFindsNamesIgnoringCaseAndNumberedDuplicates) {
  TDirMySqlQuery query(&connect_, &session_);
  query.SetSql(u"SELECT 1 AS id, 2 AS Name, 3 AS ID, 4 AS id, 5 AS ``");
  query.Open();
  ASSERT_EQ(query.Status(), qsTuplesOk) << query.GetErrorMsg();
  EXPECT_EQ(query.FieldIndex(u"ID"), 0);
  EXPECT_EQ(query.FieldIndex(u"name"), 1);
  // The suffix counts the repeats of a name, without regard to case: id is field 0, id_1 is the
  // next field so named, field 2, and id_2 is field 3. There are three such fields, so id_3 finds
  // nothing.
  EXPECT_EQ(query.FieldIndex(u"ID_1"), 2);  // the second field named id
  EXPECT_EQ(query.FieldIndex(u"id_2"), 3);
  EXPECT_EQ(query.FieldIndex(u"id_3"), -1);
  EXPECT_EQ(query.FieldIndex(u"missing"), -1);
  EXPECT_EQ(query.FieldValueByName(u"Id_1"), u"3");
  EXPECT_EQ(query.FieldAlias(0), u"id");
  // The alias keeps the field's own spelling and adds the number, so field 2, named ID, becomes
  // ID_1. The field with an empty name is called field.
  EXPECT_EQ(query.FieldAlias(2), u"ID_1");
  EXPECT_EQ(query.FieldAlias(3), u"id_2");
  EXPECT_EQ(query.FieldAlias(4), u"field");

  // A field that bears the name X_N itself wins over the numbered duplicate.
  query.SetSql(u"SELECT 1 AS id, 2 AS id, 3 AS ID_1");
  query.Open();
  // Both rules would fit: the second id is field 1 and would be id_1 by counting, but field 2
  // bears that name itself.
  EXPECT_EQ(query.FieldIndex(u"id_1"), 2);
}

TEST_P(DirectAccess, StringLiteralsFollowTheSessionsSqlMode) {
  const std::string table = Table("id INT PRIMARY KEY, v VARCHAR(100)");
  // Holds a quote, a lone backslash, a backslash right before a quote, and double quotes: the
  // places where the two escaping rules differ or a literal could end early.
  const std::u16string tricky = u"it's a \\ back'slash\\' \"q\"";
  TDirMySqlQuery query(&connect_, &session_);
  // StringToSql returns the text without the surrounding quotes, so they are added here. Each call
  // needs an id of its own, because id is the primary key.
  auto round_trip = [&](int id) {
    Exec("INSERT INTO `" + table + "` VALUES (" + std::to_string(id) + ", '" +
         U8(query.StringToSql(tricky)) + "')");
    return Column0("SELECT v FROM `" + table + "` WHERE id = " + std::to_string(id));
  };
  EXPECT_FALSE(session_.NoBackslashEscapes());
  EXPECT_EQ(round_trip(1), std::vector<std::string>{U8(tricky)});

  // The session reads the mode again after a statement that sets it. Through the tunnel every
  // request is a new server session, so the mode set here does not last there.
  Exec("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_BACKSLASH_ESCAPES')");
  EXPECT_EQ(session_.NoBackslashEscapes(), !Tunnelled());
  if (!Tunnelled()) {
    // In this mode a backslash is an ordinary character, so only the quote is doubled: a'b\c
    // becomes a''b\c. Doubling the backslash as well would store two of them.
    EXPECT_EQ(query.StringToSql(u"a'b\\c"), u"a''b\\c");
  }
  EXPECT_EQ(round_trip(2), std::vector<std::string>{U8(tricky)});
}

TEST_P(DirectAccess, ShowOperationsQuoteNamesAndPatterns) {
  // A name that would close an unquoted or badly quoted name.
  const std::string table = UniqueName("da`odd'name");
  // Made by hand, because Table() puts the name between backticks as it is and the backtick inside
  // this one would end it early. The name is noted here so that TearDown drops the table.
  tables_.push_back(table);
  Exec("CREATE TABLE " + Quote(table) + " (id INT, label VARCHAR(10))");

  TDirMySqlQuery query(&connect_, &session_);
  // An empty pattern means all columns, here two; lab% below is a LIKE pattern and leaves one.
  query.ShowColumns(Utf8ToUtf16(table), u"");
  ASSERT_EQ(query.Status(), qsTuplesOk) << query.GetErrorMsg();
  EXPECT_EQ(query.GetRecordCount(), 2);
  EXPECT_EQ(query.GetField(0), u"id");
  query.ShowColumns(Utf8ToUtf16(table), u"lab%");
  ASSERT_EQ(query.Status(), qsTuplesOk) << query.GetErrorMsg();
  EXPECT_EQ(query.GetRecordCount(), 1);
  EXPECT_EQ(query.GetField(0), u"label");
  query.ShowIndex(Utf8ToUtf16(table));
  EXPECT_EQ(query.Status(), qsTuplesOk) << query.GetErrorMsg();
  // The pattern is a literal: its quote cannot end it.
  query.ShowTables(Utf8ToUtf16(table));
  ASSERT_EQ(query.Status(), qsTuplesOk) << query.GetErrorMsg();
  EXPECT_EQ(query.GetRecordCount(), 1);
  EXPECT_EQ(U8(query.GetField(0)), table);
  query.ShowTables(u"x' OR '1'='1");
  EXPECT_TRUE(query.Status() == qsTuplesOk || query.Status() == qsCommandOk) << query.GetErrorMsg();
  EXPECT_EQ(query.GetRecordCount(), 0);
  // The backslash makes the underscore a plain character; bare, it would match any single
  // character in LIKE.
  query.ShowDatabases(u"dv\\_test");
  ASSERT_EQ(query.Status(), qsTuplesOk) << query.GetErrorMsg();
  EXPECT_EQ(query.GetField(0), u"dv_test");
  query.Close();
}

TEST_P(DirectAccess, ConnectsWithTheChosenCharacterSet) {
  EXPECT_EQ(Column0("SELECT @@character_set_client"), std::vector<std::string>{"utf8mb4"});
  EXPECT_GE(session_.ServerVersion(), 50003);

  // None chosen: still utf8mb4, which is what the text conversion of "none" speaks.
  TDirMySqlConnect plain;
  Configure(plain, GetParam());
  plain.SetCharset(myctUnknown);
  plain.Connect();
  TDirMySqlTransact session(&plain);
  session.Open();
  ASSERT_EQ(session.GetStatus(), csOk) << session.GetErrorMsg();
  TDirMySqlQuery query(&plain, &session);
  query.SetSql(u"SELECT @@character_set_client, 'Zoë 😀'");
  query.Open();
  EXPECT_EQ(query.GetField(0), u"utf8mb4");
  EXPECT_EQ(query.GetField(1), u"Zoë 😀");
  query.Close();
  session.Close();

  TDirMySqlConnect latin;
  Configure(latin, GetParam());
  latin.SetCharset(myctLatin1);
  latin.Connect();
  TDirMySqlTransact latin_session(&latin);
  latin_session.Open();
  ASSERT_EQ(latin_session.GetStatus(), csOk) << latin_session.GetErrorMsg();
  TDirMySqlQuery latin_query(&latin, &latin_session);
  latin_query.SetSql(u"SELECT @@character_set_client, 'Zoë', LENGTH('Zoë')");
  latin_query.Open();
  EXPECT_EQ(latin_query.GetField(0), u"latin1");
  EXPECT_EQ(latin_query.GetField(1), u"Zoë");
  // LENGTH counts bytes in the connection's character set: ë is one byte in latin1, so Zoë has 3.
  // In utf8mb4 it would have 4, so this shows that the literal was really read as latin1.
  EXPECT_EQ(latin_query.GetField(2), u"3");
  latin_query.Close();
  latin_session.Close();
}

TEST_P(DirectAccess, ConnectsToLocalhostBySocketPathOrByPort) {
  const test::TestServer& server = GetTestServer();
  const struct {
    std::string port;
    std::string user_host;
  } cases[] = {
      {server.socket, "localhost"},
      // "localhost" with a port must reach that port (by TCP), not the default socket. Through
      // the tunnel both go to the script as given: on the web server "localhost" is its default
      // socket (the test's web server has the test server's).
      {std::to_string(server.port), GetParam() == Transport::kTunnel ? "localhost" : "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    TDirMySqlConnect connect;
    Configure(connect, GetParam());
    connect.SetHost("localhost");
    connect.SetPort(c.port);
    connect.Connect();
    TDirMySqlTransact session(&connect);
    session.Open();
    ASSERT_EQ(session.GetStatus(), csOk) << session.GetErrorMsg();
    TDirMySqlQuery query(&connect, &session);
    // The part after the last @ of USER() is the client's host as the server saw it: localhost for
    // a socket, an address for TCP. That tells which way the connection was made.
    query.SetSql(u"SELECT SUBSTRING_INDEX(USER(), '@', -1)");
    query.Open();
    EXPECT_EQ(U8(query.GetField(0)), c.user_host);
    query.Close();
    session.Close();
  }
}

TEST_P(DirectAccess, AFailedConnectClosesItsHandleEveryTime) {
  TDirMySqlConnect connect;
  Configure(connect, GetParam());
  connect.SetPassword("wrong password");
  connect.Connect();
  TDirMySqlTransact session(&connect);
  DirectMonitorRecorder monitor;
  // Repeating on the same session shows that a failed attempt leaves it able to try again, with
  // its handle closed each time and one report per attempt.
  for (int attempt = 0; attempt < 20; ++attempt) {
    session.Open();
    ASSERT_EQ(session.GetStatus(), csFail);
    EXPECT_FALSE(session.Active());
    EXPECT_EQ(session.Handle()->kind, myapi::THandleKind::kClosed);
    EXPECT_NE(session.GetErrorMsg().find("Access denied"), std::string::npos)
        << session.GetErrorMsg();
  }
  ASSERT_EQ(monitor.entries.size(), 20u);
  EXPECT_EQ(monitor.entries[0].statement, "CONNECT dv_test");
  EXPECT_EQ(monitor.entries[0].result, "Server connection error");
}

TEST_P(DirectAccess, QueriesOnAClosedSessionFailWithoutSendingAnything) {
  session_.Close();
  // Added after Close, so the list can only fill if a query tries to send something. TearDown
  // opens the session again for its drops.
  DirectMonitorRecorder monitor;
  TDirMySqlQuery query(&connect_, &session_);
  query.SetSql(u"SELECT 1");
  EXPECT_EQ(query.ExecSql(), 0);
  EXPECT_EQ(query.Status(), qsFail);
  query.Open();
  EXPECT_FALSE(query.Active());
  EXPECT_TRUE(monitor.entries.empty());
}

TEST_P(DirectAccess, LoadDataLocalStaysOff) {
  const std::string table = Table("line TEXT");
  test::TempDir dir;
  const std::string file = dir.File("local.txt");
  test::WriteFileBytes(file, "secret\n");
  // Asking for local files through the client flags must not switch them on either, so both runs
  // have to fail and the table stays empty.
  for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(CLIENT_LOCAL_FILES)}) {
    TDirMySqlConnect connect;
    Configure(connect, GetParam());
    connect.SetClientFlags(flags);
    connect.Connect();
    TDirMySqlTransact session(&connect);
    session.Open();
    ASSERT_EQ(session.GetStatus(), csOk) << session.GetErrorMsg();
    TDirMySqlQuery query(&connect, &session);
    query.SetSql(Utf8ToUtf16("LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE `" + table + "`"));
    query.ExecSql();
    EXPECT_EQ(query.Status(), qsFail) << "flags " << flags;
    session.Close();
  }
  EXPECT_EQ(Column0("SELECT COUNT(*) FROM `" + table + "`"), std::vector<std::string>{"0"});
}

TEST_P(DirectAccess, CreatesAndDropsADatabaseWithAnAwkwardName) {
  const std::string name = UniqueName("dv_h`db");
  TDirMySqlConnect connect;
  Configure(connect, GetParam());
  connect.SetDatabase(name);
  DirectMonitorRecorder monitor;
  // The text is appended after the quoted name as options. Errors show in the status here, where
  // the component's CreateDatabase raises an exception.
  connect.CreateDatabase(u"CHARACTER SET utf8mb4");
  ASSERT_EQ(connect.Status(), csOk) << connect.ErrorText();
  // Here the name is a string value and not an identifier, so it is escaped by StringToSql and not
  // by Quote.
  EXPECT_EQ(Column0("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" +
                    U8(TDirMySqlQuery(&connect_, &session_).StringToSql(Utf8ToUtf16(name))) + "'"),
            std::vector<std::string>{"1"});
  // Creating it again fails with the server's message.
  connect.CreateDatabase(u"");
  EXPECT_EQ(connect.Status(), csFail);
  EXPECT_NE(connect.GetErrorMsg().find("exists"), std::string::npos) << connect.GetErrorMsg();

  connect.DropDatabase();
  EXPECT_EQ(connect.Status(), csOk) << connect.ErrorText();
  EXPECT_EQ(Column0("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" +
                    U8(TDirMySqlQuery(&connect_, &session_).StringToSql(Utf8ToUtf16(name))) + "'"),
            std::vector<std::string>{"0"});
  std::vector<DirectMonitorRecorder::Entry> reports;
  // Connects and the SELECTs of Column0 can land in the same list, so only statements with the
  // word DATABASE between blanks are kept: two creates and one drop.
  for (const auto& entry : monitor.entries)
    if (entry.statement.find(" DATABASE ") != std::string::npos) reports.push_back(entry);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].statement, "CREATE DATABASE " + Quote(name) + " CHARACTER SET utf8mb4");
  EXPECT_EQ(reports[0].result, "OK.");
  EXPECT_EQ(reports[1].statement, "CREATE DATABASE " + Quote(name));
  EXPECT_NE(reports[1].result.find("exists"), std::string::npos) << reports[1].result;
  EXPECT_EQ(reports[2].statement, "DROP DATABASE " + name);
  EXPECT_EQ(reports[2].result, "OK.");
}

// ---- Direct only: several result sets and unbuffered reading ----------------------------------

class DirectOnly : public DirectAccess {};

INSTANTIATE_TEST_SUITE_P(Transports, DirectOnly, ::testing::Values(Transport::kDirect),
                         DirectTransportName);

TEST_P(DirectOnly, OpenKeepsFurtherResultSets) {
  const std::string proc = Procedure("SELECT 1 AS a UNION SELECT 2; SELECT 'x' AS b, 'y' AS c;");
  TDirMySqlQuery query(&connect_, &session_);
  query.SetSql(Utf8ToUtf16("CALL `" + proc + "`()"));
  query.Open();
  ASSERT_EQ(query.Status(), qsTuplesOk) << query.GetErrorMsg();
  EXPECT_EQ(query.GetRecordCount(), 2);
  ASSERT_EQ(query.MoreResults().size(), 1u);
  // Refers to an object in the list that query keeps. Close empties that list, so second must not
  // be used after it.
  TDirMySqlQuery& second = *query.MoreResults()[0];
  EXPECT_TRUE(second.Active());
  EXPECT_EQ(second.GetFieldCount(), 2);
  EXPECT_EQ(second.GetField(1), u"y");
  EXPECT_EQ(second.FieldIndex(u"C"), 1);
  query.Close();
  EXPECT_TRUE(query.MoreResults().empty());
  EXPECT_EQ(Column0("SELECT 5"), std::vector<std::string>{"5"});
}

TEST_P(DirectOnly, UnbufferedReadingLeavesTheSessionUsable) {
  const std::string table = Table("id INT PRIMARY KEY");
  Exec("INSERT INTO `" + table + "` VALUES (1), (2), (3)");
  const std::string proc = Procedure("SELECT id FROM `" + table + "`; SELECT 2;");
  for (const std::string& sql :
       {"SELECT id FROM `" + table + "` ORDER BY id", "CALL `" + proc + "`()"}) {
    SCOPED_TRACE(sql);
    TDirMySqlQuery query(&connect_, &session_);
    // Has to be set before Open, which then has the rows fetched one by one. Until they have all
    // been read, the session cannot take another statement.
    query.SetStoreResult(false);
    query.SetSql(Utf8ToUtf16(sql));
    query.Open();
    ASSERT_EQ(query.Status(), qsTuplesOk) << query.GetErrorMsg();
    EXPECT_EQ(query.GetField(0), u"1");
    query.Next();
    EXPECT_EQ(query.GetField(0), u"2");
    // Closed before the last row: the rest and the further results are read away.
    query.Close();
    EXPECT_EQ(Column0("SELECT 9"), std::vector<std::string>{"9"});
  }
  TDirMySqlQuery query(&connect_, &session_);
  query.SetStoreResult(false);
  query.SetSql(Utf8ToUtf16("SELECT id FROM `" + table + "` ORDER BY id"));
  query.Open();
  std::vector<std::u16string> ids;
  // Goes forward only, from the row on which Open left the query, since the client library does
  // not keep rows that are fetched one by one.
  while (!query.GetEof()) {
    ids.push_back(query.GetField(0));
    query.Next();
  }
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"1", u"2", u"3"}));
}

}  // namespace
}  // namespace dv
