// The client interface against the suite's private MariaDB server: direct handles, and
// tunnelled handles through our tunnel script, which must give the layers above the same
// columns and values as a direct handle.
#include "dataaccess/client/mysql_client_api.h"

#include <errmsg.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dataaccess/client/http_tunnel.h"
#include "platform/exceptions.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace dv::myapi {
namespace {

using test::GetTestServer;
using test::GetTunnelUrl;

// Connects a handle to the test database, directly (empty URL) or through the tunnel, with
// utf8mb4 as the connection character set.
void Connect(TMySqlHandle& handle, const std::string& tunnel_url) {
  // A failed assertion in this helper leaves only the helper; the calling test goes on with an
  // unconnected handle. Initialising comes first, then the character set, then connecting, since
  // the option takes part in setting up the connection.
  const test::TestServer& server = GetTestServer();
  ASSERT_EQ(mysql_init(&handle, tunnel_url), &handle);
  // An empty URL selects the direct transport, so the handle's state must agree with the argument.
  ASSERT_EQ(IsTunnelled(&handle), !tunnel_url.empty());
  ASSERT_EQ(mysql_options(&handle, MYSQL_SET_CHARSET_NAME, "utf8mb4"), 0);
  ASSERT_EQ(
      mysql_real_connect(&handle, server.host.c_str(), server.user.c_str(), server.password.c_str(),
                         server.database.c_str(), server.port, nullptr, CLIENT_MULTI_RESULTS),
      &handle)
      << mysql_error(&handle);
}

// Passes the length along with the text, so a zero byte inside the statement would not cut it
// short. As in Connect, a failure ends only this helper.
void Exec(TMySqlHandle& handle, const std::string& statement) {
  ASSERT_EQ(mysql_real_query(&handle, statement.data(), statement.size()), 0)
      << statement << ": " << mysql_error(&handle);
}

using Row = std::vector<std::optional<std::string>>;

// What both transports must agree on for a column. Equality covers these four members, so another
// property of a field is compared only once it is added here.
struct Column {
  std::string name;
  int type;
  unsigned int flags;
  unsigned long length;
  bool operator==(const Column&) const = default;
};

// Lets a failed comparison print the column's properties instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Column& c) {
  return out << c.name << " type " << c.type << " flags " << c.flags << " length " << c.length;
}

struct QueryResult {
  std::vector<Column> columns;
  std::vector<Row> rows;
};

// Copies a complete result into plain containers, so nothing refers to the result handle after it
// is freed. Fatal assertions need a void function, so errors are only recorded here and an empty
// result comes back; callers check the sizes before indexing.
QueryResult Select(TMySqlHandle& handle, const std::string& statement) {
  QueryResult out;
  EXPECT_EQ(mysql_query(&handle, statement.c_str()), 0) << mysql_error(&handle);
  TMySqlResultHandle* result = mysql_store_result(&handle);
  EXPECT_NE(result, nullptr) << mysql_error(&handle);
  if (!result) return out;
  const unsigned int fields = mysql_num_fields(result);
  // Walks the field cursor until it returns null; the number of steps is then checked against the
  // count the result reported.
  while (MYSQL_FIELD* field = mysql_fetch_field(result))
    out.columns.push_back({field->name, field->type, field->flags, field->length});
  EXPECT_EQ(out.columns.size(), fields);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    // The lengths belong to the row fetched last, so they are asked for anew in each round.
    const unsigned long* lengths = mysql_fetch_lengths(result);
    Row values;
    // A null pointer is SQL NULL. Other values are built from pointer and length, because binary
    // values may contain zero bytes.
    for (unsigned int i = 0; i < fields; ++i)
      values.push_back(row[i] ? std::optional<std::string>(std::string(row[i], lengths[i]))
                              : std::nullopt);
    out.rows.push_back(std::move(values));
  }
  EXPECT_EQ(out.rows.size(), mysql_num_rows(result));
  mysql_free_result(result);
  return out;
}

// A table in the test database, dropped afterwards.
class TableTest : public ::testing::Test {
 protected:
  // When connecting fails here, gtest skips the test body but still runs TearDown, which then has
  // no table to drop.
  void SetUp() override { Connect(direct_, ""); }
  void TearDown() override {
    for (const std::string& table : tables_) Exec(direct_, "DROP TABLE IF EXISTS `" + table + "`");
  }
  void CreateTable(const std::string& name, const std::string& definition) {
    // Noted before the table is created, so TearDown removes it even if a later step of the test
    // fails. The drop that follows clears a table left behind by an interrupted run.
    tables_.push_back(name);
    Exec(direct_, "DROP TABLE IF EXISTS `" + name + "`");
    Exec(direct_, "CREATE TABLE `" + name + "` (" + definition + ")");
  }
  // Reads over the direct connection, which lets the tunnel tests see what another session sees.
  // NULL turns into the text "NULL", so a column holding that very word would look the same.
  std::vector<std::string> Column0(const std::string& statement) {
    std::vector<std::string> values;
    for (const Row& row : Select(direct_, statement).rows)
      values.push_back(row[0].value_or("NULL"));
    return values;
  }

  TMySqlHandle direct_;
  std::vector<std::string> tables_;
};

TEST(ClientHandleOnServer, InitialisingAgainSwitchesTheTransport) {
  // One handle goes from tunnel to direct and back. After each switch the pointer of the transport
  // no longer in use must be null, because nothing left over from the earlier connection may
  // decide where statements go.
  TMySqlHandle handle;
  Connect(handle, GetTunnelUrl());
  ASSERT_TRUE(IsTunnelled(&handle));
  Connect(handle, "");
  EXPECT_FALSE(IsTunnelled(&handle));
  EXPECT_EQ(handle.tunnel, nullptr);
  Connect(handle, GetTunnelUrl());
  EXPECT_TRUE(IsTunnelled(&handle));
  EXPECT_EQ(handle.mysql, nullptr);
}

TEST(ClientHandleOnServer, ServerVersionComesWithoutTheCompatibilityPrefix) {
  // The prefix goes only together with its dash: a server whose whole version is "5.5.5" keeps it,
  // and an empty text stays empty.
  const std::pair<const char*, const char*> cases[] = {{"5.5.5-10.11.6-MariaDB", "10.11.6-MariaDB"},
                                                       {"10.11.6-MariaDB", "10.11.6-MariaDB"},
                                                       {"8.0.36", "8.0.36"},
                                                       {"5.5.5", "5.5.5"},
                                                       {"", ""}};
  for (const auto& [version, expected] : cases)
    EXPECT_EQ(WithoutCompatibilityPrefix(version), expected);

  TMySqlHandle direct, tunnelled;
  Connect(direct, "");
  Connect(tunnelled, GetTunnelUrl());
  // Compared with the tunnelled handle below, which must report the same text although it learns
  // the version from a reply of the script.
  const std::string version = mysql_get_server_info(&direct);
  EXPECT_EQ(version.rfind("5.5.5-", 0), std::string::npos) << version;
  EXPECT_NE(version.find("MariaDB"), std::string::npos) << version;
  EXPECT_EQ(mysql_get_server_info(&tunnelled), version);
}

TEST(ClientHandleOnServer, ErrorsAreReportedAlikeAndClearedBySuccess) {
  TMySqlHandle direct, tunnelled;
  Connect(direct, "");
  Connect(tunnelled, GetTunnelUrl());
  EXPECT_EQ(mysql_errno(&tunnelled), 0u);

  // The direct handle reports the server's own number, 1064 for a syntax error. The tunnel passes
  // on only the text, so its callers see the general client error and must look at the message for
  // details.
  EXPECT_NE(mysql_query(&direct, "SELEKT 1"), 0);
  EXPECT_EQ(mysql_errno(&direct), 1064u);
  EXPECT_EQ(mysql_query(&tunnelled, "SELEKT 1"), CR_UNKNOWN_ERROR);
  EXPECT_EQ(mysql_errno(&tunnelled), unsigned{CR_UNKNOWN_ERROR});
  // The tunnel's text is the server's, behind "http: " and cut to 200 characters.
  const std::string direct_error = mysql_error(&direct);
  EXPECT_EQ(mysql_error(&tunnelled), "http: " + direct_error.substr(0, 200));

  // Both handles have just failed, so this shows that one successful statement resets the number
  // and the text, and that a ping works afterwards.
  for (TMySqlHandle* handle : {&direct, &tunnelled}) {
    EXPECT_EQ(mysql_query(handle, "DO 1"), 0);
    EXPECT_EQ(mysql_errno(handle), 0u);
    EXPECT_STREQ(mysql_error(handle), "");
    EXPECT_EQ(mysql_ping(handle), 0);
  }
}

TEST(ClientHandleOnServer, TunnelConnectFailureReportsTheServersRefusal) {
  const test::TestServer& server = GetTestServer();
  TMySqlHandle handle;
  ASSERT_EQ(mysql_init(&handle, GetTunnelUrl()), &handle);
  // Only the password is wrong; host, user and database are valid, so the refusal must come from
  // the server's login check and travel back through the script.
  EXPECT_EQ(mysql_real_connect(&handle, server.host.c_str(), server.user.c_str(), "wrong",
                               server.database.c_str(), server.port, nullptr, 0),
            nullptr);
  EXPECT_EQ(mysql_errno(&handle), unsigned{CR_UNKNOWN_ERROR});
  // Searching backwards from position 0 can match only at the start, which makes this a test for
  // the prefix.
  EXPECT_EQ(std::string(mysql_error(&handle)).rfind("http: Access denied", 0), 0u)
      << mysql_error(&handle);
}

// ---- LOAD DATA LOCAL --------------------------------------------------------------------------

TEST_F(TableTest, LoadDataLocalIsRefusedOnDirectHandles) {
  CreateTable("api_local_infile", "a INT");
  test::TempDir dir;
  test::WriteFileBytes(dir.File("rows.txt"), "1\n2\n");
  // The server asks the client for this file, so whether it is read depends on the client's option
  // as well as on the server.
  const std::string load =
      "LOAD DATA LOCAL INFILE '" + dir.File("rows.txt") + "' INTO TABLE api_local_infile";
  const unsigned int off = 0, on = 1;
  // A null argument is a case of its own: set_option tells "option never set" from "option set
  // with null", and both must leave loading refused.
  struct Case {
    const char* name;
    bool set_option;
    const unsigned int* argument;
    bool refused;
  };
  // Without the last case, a server that forbids local loading would let the other three pass for
  // the wrong reason.
  const Case cases[] = {{"as initialised", false, nullptr, true},
                        {"null argument", true, nullptr, true},
                        {"0", true, &off, true},
                        {"1 (proves that the server would accept it)", true, &on, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new handle for each case, so no option carries over. Connect() is not used because the
    // option has to be set between initialising and connecting.
    TMySqlHandle handle;
    ASSERT_EQ(mysql_init(&handle), &handle);
    if (c.set_option) {
      EXPECT_EQ(mysql_options(&handle, MYSQL_OPT_LOCAL_INFILE, c.argument), 0);
    }
    const test::TestServer& server = GetTestServer();
    ASSERT_EQ(mysql_real_connect(&handle, server.host.c_str(), server.user.c_str(),
                                 server.password.c_str(), server.database.c_str(), server.port,
                                 nullptr, 0),
              &handle);
    EXPECT_EQ(mysql_query(&handle, load.c_str()) != 0, c.refused) << mysql_error(&handle);
    // The file holds two lines, so an accepted load leaves 2 rows and a refused one 0. The count
    // is read over another connection.
    EXPECT_EQ(Column0("SELECT COUNT(*) FROM api_local_infile"),
              std::vector<std::string>{c.refused ? "0" : "2"});
    // Empties the table so that the next case counts from 0.
    Exec(direct_, "DELETE FROM api_local_infile");
  }
}

// ---- Same columns and values over both transports ---------------------------------------------

std::string AllBytes() {
  std::string bytes;
  // The loop variable is an int because an 8-bit counter could never reach 256 and the loop would
  // not end.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// Writes bytes as an SQL hexadecimal literal, so quotes, backslashes and zero bytes need no
// escaping in the statement. The two bytes 00 FF become X'00FF'.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (const char c : bytes) {
    // The cast to unsigned matters where char is signed: 0xFF would be -1 there and shift to a
    // negative index. As unsigned it gives 15 and 15, hence "FF".
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out + "'";
}

TEST_F(TableTest, DirectAndTunnelledHandlesGiveTheSameColumnsAndValuesForEveryType) {
  CreateTable("api_types",
              "id INT NOT NULL PRIMARY KEY, ti TINYINT, tu TINYINT UNSIGNED, si SMALLINT, "
              "mu MEDIUMINT UNSIGNED, i INT, bi BIGINT, bu BIGINT UNSIGNED, "
              "de DECIMAL(65,30), f FLOAT, d DOUBLE, b64 BIT(64), b3 BIT(3), "
              "da DATE, dt DATETIME(6), tm TIME(6), ts TIMESTAMP(6) NULL, y YEAR, "
              "cl CHAR(10) CHARACTER SET latin1, vl VARCHAR(40) CHARACTER SET latin1, "
              "tl TEXT CHARACTER SET latin1, cu CHAR(10) CHARACTER SET utf8mb4, "
              "vu VARCHAR(40) CHARACTER SET utf8mb4, tx TEXT CHARACTER SET utf8mb4, "
              "bn BINARY(8), vb VARBINARY(300), bl BLOB, lb LONGBLOB, "
              "en ENUM('a','b','\xC3\xBC') CHARACTER SET utf8mb4, st SET('x','y','z'), js JSON");
  const std::string all = AllBytes();
  // The first row holds limits of the numeric and time types, characters outside ASCII and binary
  // columns with each possible byte value.
  Exec(direct_,
       "INSERT INTO api_types VALUES (1, -128, 255, -32768, 16777215, -2147483648, "
       "-9223372036854775808, 18446744073709551615, "
       "'-99999999999999999999999999999999999.999999999999999999999999999999', "
       "-3.40282e38, 1.7976931348623157e308, "
       "b'1111111111111111111111111111111111111111111111111111111111111111', b'101', "
       "'9999-12-31', '9999-12-31 23:59:59.999999', '838:59:59.000000', "
       "'2001-02-03 04:05:06.789012', 2155, 'Gr\xC3\xBC\xC3\x9F"
       "e', 'caf\xC3\xA9 \xC2\xA3', "
       "'\xC3\x80\xC3\xBF', '\xF0\x9F\x98\x80\xF0\x9D\x84\x9E', "
       "'\xE2\x88\x91 \xF0\x9F\x98\x80 x', '\xF0\x9F\x8C\x8D text', " +
           Hex(std::string("\0\xFF\x01", 3)) + ", " + Hex(all) + ", " + Hex(all) + ", REPEAT(" +
           Hex(all) +
           ", 300), '\xC3\xBC', 'x,z', "
           "'{\"k\": [1, \"\xC3\xBC\", null]}')");
  // Leaves the other columns NULL, to be told apart from the zeros and empty strings of the third
  // row.
  Exec(direct_, "INSERT INTO api_types (id) VALUES (2)");
  Exec(direct_,
       "INSERT INTO api_types VALUES (3, 0, 0, 0, 0, 0, 0, 0, 0.5, 1.5e-30, -2.5e-300, b'0', "
       "b'0', '0000-00-00', '0000-00-00 00:00:00', '-838:59:59.000000', "
       "'2024-02-29 12:00:00.5', 0, '', '', '', '', '', '', '', '', '', '', 'a', '', '[]')");
  // A negative time under one second has zero hours, so the sign cannot come from the hour number
  // and is easily lost in formatting.
  Exec(direct_,
       "INSERT INTO api_types (id, tm, dt) VALUES (4, '-00:00:00.5', '2000-01-01 00:00:00')");

  TMySqlHandle tunnelled;
  Connect(tunnelled, GetTunnelUrl());
  const std::string select = "SELECT * FROM api_types ORDER BY id";
  const QueryResult direct = Select(direct_, select);
  const QueryResult tunnel = Select(tunnelled, select);

  // Fatal, like the two row checks below, because the code after it indexes by these sizes; the
  // list above defines 31 columns.
  ASSERT_EQ(direct.columns.size(), 31u);
  // Stops at the shorter list, so a missing column shows up in the size check below and not as a
  // read past the end.
  for (std::size_t i = 0; i < direct.columns.size() && i < tunnel.columns.size(); ++i)
    EXPECT_EQ(tunnel.columns[i], direct.columns[i]);
  EXPECT_EQ(tunnel.columns.size(), direct.columns.size());

  ASSERT_EQ(direct.rows.size(), 4u);
  ASSERT_EQ(tunnel.rows.size(), 4u);
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t i = 0; i < direct.columns.size(); ++i) {
      EXPECT_EQ(tunnel.rows[r][i], direct.rows[r][i])
          << "row " << r + 1 << " column " << direct.columns[i].name;
    }
  }
  // Both give the values themselves, not merely the same damage.
  const Row& first = tunnel.rows[0];
  EXPECT_EQ(first[7], "18446744073709551615");
  EXPECT_EQ(first[8], "-99999999999999999999999999999999999.999999999999999999999999999999");
  // BIT values arrive as raw bytes, not digits: 64 set bits are eight bytes FF, and b'101' in the
  // next check is the single byte 5.
  EXPECT_EQ(first[11], std::string(8, '\xFF'));
  EXPECT_EQ(first[12], std::string(1, '\x05'));
  EXPECT_EQ(first[15], "838:59:59.000000");
  // The column is stored as latin1 but arrives as UTF-8, since the connection's character set is
  // utf8mb4.
  EXPECT_EQ(first[18],
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  EXPECT_EQ(first[21], "\xF0\x9F\x98\x80\xF0\x9D\x84\x9E");
  // BINARY(8) is filled up with zero bytes, so the three bytes inserted come back as eight.
  EXPECT_EQ(first[24], std::string("\0\xFF\x01\0\0\0\0\0", 8));
  EXPECT_EQ(first[25], all);
  EXPECT_EQ(first[26], all);
  // Fatal, because the next line reaches into the value. Its 76800 bytes do not fit a one-byte
  // length, so the value also exercises the tunnel's long form.
  ASSERT_TRUE(first[27].has_value());
  EXPECT_EQ(first[27]->size(), 256u * 300u);
  const Row& nulls = tunnel.rows[1];
  // Starts at 1 because the id in column 0 is NOT NULL.
  for (std::size_t i = 1; i < nulls.size(); ++i)
    EXPECT_FALSE(nulls[i].has_value()) << direct.columns[i].name;
  EXPECT_EQ(tunnel.rows[2][18], "");  // empty, not NULL
  EXPECT_EQ(tunnel.rows[2][15], "-838:59:59.000000");
  EXPECT_EQ(tunnel.rows[3][15], "-00:00:00.500000");
}

TEST_F(TableTest, StatementWithoutRowsGivesNoResultAndTheAffectedRows) {
  CreateTable("api_no_rows", "a INT");
  TMySqlHandle tunnelled;
  Connect(tunnelled, GetTunnelUrl());
  for (TMySqlHandle* handle : {&direct_, &tunnelled}) {
    SCOPED_TRACE(IsTunnelled(handle) ? "tunnelled" : "direct");
    Exec(*handle, "INSERT INTO api_no_rows VALUES (1), (2)");
    // Null without an error means that the statement has no result set; the number of changed rows
    // is then asked from the handle.
    EXPECT_EQ(mysql_store_result(handle), nullptr);
    EXPECT_EQ(mysql_affected_rows(handle), 2u);
    Exec(*handle, "UPDATE api_no_rows SET a = 5 WHERE a > 10");
    EXPECT_EQ(mysql_store_result(handle), nullptr);
    EXPECT_EQ(mysql_affected_rows(handle), 0u);
    // A SELECT that finds nothing still gives a result with its one column, unlike the INSERT and
    // UPDATE above. Callers can thus tell "no rows found" from "no result set".
    Exec(*handle, "SELECT a FROM api_no_rows WHERE a > 10");
    TMySqlResultHandle* empty = mysql_store_result(handle);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(mysql_num_rows(empty), 0u);
    EXPECT_EQ(mysql_num_fields(empty), 1u);
    EXPECT_EQ(mysql_fetch_row(empty), nullptr);
    mysql_free_result(empty);
    // -1 says that no further result is waiting, as opposed to 0 for another one and a positive
    // number for an error.
    EXPECT_EQ(mysql_next_result(handle), -1);
  }
  // Two rows from each of the two handles; 4 shows that each INSERT ran exactly once.
  EXPECT_EQ(Column0("SELECT COUNT(*) FROM api_no_rows"), std::vector<std::string>{"4"});
}

// ---- Transactions through the tunnel ----------------------------------------------------------

TEST_F(TableTest, TunnelTransactionCommitsOnlyAtCommitAndSkipsAFailedStatement) {
  CreateTable("api_tx", "a INT PRIMARY KEY");
  // Committed beforehand, so the later insert of 100 inside the transaction hits the primary key.
  Exec(direct_, "INSERT INTO api_tx VALUES (100)");
  TMySqlHandle tunnelled;
  Connect(tunnelled, GetTunnelUrl());

  Exec(tunnelled, "BEGIN");
  Exec(tunnelled, "INSERT INTO api_tx VALUES (1)");
  // Not permanent before COMMIT.
  EXPECT_EQ(Column0("SELECT a FROM api_tx ORDER BY a"), std::vector<std::string>{"100"});
  // Seen by the transaction's own later statements.
  const QueryResult inside = Select(tunnelled, "SELECT COUNT(*) FROM api_tx");
  ASSERT_EQ(inside.rows.size(), 1u);
  // The committed 100 and the transaction's own 1.
  EXPECT_EQ(inside.rows[0][0], "2");
  // The error must come back from this very call, not first at COMMIT, and the transaction stays
  // open: the rows inserted before and after it are both there after the commit.
  EXPECT_EQ(mysql_query(&tunnelled, "INSERT INTO api_tx VALUES (100)"), CR_UNKNOWN_ERROR);
  EXPECT_NE(std::string(mysql_error(&tunnelled)).find("Duplicate entry"), std::string::npos)
      << mysql_error(&tunnelled);
  Exec(tunnelled, "INSERT INTO api_tx VALUES (2)");
  Exec(tunnelled, "COMMIT");
  EXPECT_EQ(Column0("SELECT a FROM api_tx ORDER BY a"),
            (std::vector<std::string>{"1", "2", "100"}));

  // Written in lower case this time, so the keyword has to be recognised whatever its case.
  Exec(tunnelled, "begin");
  Exec(tunnelled, "INSERT INTO api_tx VALUES (3)");
  // Puts a deletion next to the insertion, so the rollback must both remove row 3 and bring back
  // row 1.
  Exec(tunnelled, "DELETE FROM api_tx WHERE a = 1");
  Exec(tunnelled, "ROLLBACK");
  EXPECT_EQ(Column0("SELECT a FROM api_tx ORDER BY a"),
            (std::vector<std::string>{"1", "2", "100"}));

  // Outside a transaction every statement is permanent at once.
  Exec(tunnelled, "INSERT INTO api_tx VALUES (4)");
  EXPECT_EQ(Column0("SELECT a FROM api_tx ORDER BY a"),
            (std::vector<std::string>{"1", "2", "4", "100"}));
}

TEST(TunnelScript, RunsEveryStatementOfALongRequest) {
  // More fields than PHP's default max_input_vars (1000): none may be dropped.
  const test::TestServer& server = GetTestServer();
  // Builds the request by hand, field by field, so that one body carries many statements: 7 fields
  // for the connection and 1500 for statements, 1507 in total.
  std::string body;
  AddFormField("server", "mysql", body);
  AddFormField("host", server.host, body);
  AddFormField("port", std::to_string(server.port), body);
  AddFormField("user", server.user, body);
  AddFormField("password", server.password, body);
  AddFormField("dbname", server.database, body);
  AddFormField("commit", "1", body);
  constexpr int kStatements = 1500;
  // Runs up to r1499 and leaves the last number to the SELECT. If fields were dropped from the
  // end, its row would be missing from the reply.
  for (int i = 1; i < kStatements; ++i) AddFormField("r" + std::to_string(i), "DO 1", body);
  AddFormField("r" + std::to_string(kStatements), "SELECT 'last' AS l", body);
  THttpSession session;
  std::string reply;
  HttpRequest(session, GetTunnelUrl(), body, false, reply);
  const TReplyStrings strings = ParseTunnelReply(reply, TReplyKind::kStatement);
  // One field and one row make two counts, four descriptor strings and one value. Index 2 is
  // therefore the column name and index 6 the value, with the equals sign that marks it as not
  // NULL.
  ASSERT_EQ(strings.size(), 7u);
  EXPECT_EQ(strings[2], "l");
  EXPECT_EQ(strings[6], "=last");
}

}  // namespace
}  // namespace dv::myapi
