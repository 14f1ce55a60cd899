// Blocks through the real tunnel script (tunnel/orvproxy.php on a PHP web server of the test's
// own, reaching the test server): what a block whose answer was lost did, and what limits the
// size of a block.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/client/http_tunnel.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/private_tunnel_server.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

class TunnelScriptBlocks : public ::testing::Test {
 protected:
  // Each test has a table of its own: the tests may run side by side.
  void SetUp() override {
    session_.Exec("DROP TABLE IF EXISTS " + table_);
    session_.Exec("CREATE TABLE " + table_ + " (id INT PRIMARY KEY, v LONGTEXT) ENGINE=InnoDB");
  }
  void TearDown() override { session_.Exec("DROP TABLE IF EXISTS " + table_); }
  // A statement with "tunnel_blocks" standing for the test's table.
  std::string On(std::string statement) const {
    const std::string name = "tunnel_blocks";
    statement.replace(statement.find(name), name.size(), table_);
    return statement;
  }

  // A tunnel connection to the test server through the web server, connected.
  std::unique_ptr<TZMyHttpConnection> Connect(const test::PrivateTunnelServer& web) {
    const test::TestServer& db = test::GetTestServer();
    auto connection = std::make_unique<TZMyHttpConnection>(web.Url(), nullptr);
    EXPECT_TRUE(connection->Connect(db.host, std::to_string(db.port), db.user, db.password,
                                    db.database))
        << connection->ErrorText();
    return connection;
  }
  // The reply strings of one request of the connection's fields and these.
  static TReplyStrings Post(TZMyHttpConnection& connection, const std::string& fields,
                            TReplyKind kind) {
    std::string reply;
    HttpRequest(connection.Session(), connection.Url(),
                connection.BuildConnectionFields() + "&" + fields, false, reply);
    return ParseTunnelReply(reply, kind);
  }
  std::string Count(const std::string& where = "1") {
    return session_.Column("SELECT COUNT(*) FROM " + table_ + " WHERE " + where)[0];
  }
  // Waits until no session of the server runs a statement that holds text (the tunnel script's
  // request that went on after its client gave up has ended).
  void AwaitStatementsWith(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (session_.Column("SELECT COUNT(*) FROM information_schema.processlist WHERE info LIKE "
                          "'%" + text + "%' AND id <> CONNECTION_ID()")[0] == "0")
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the statement with " << text << " still runs";
  }

  test::PlainSession session_;
  const std::string table_ =
      std::string("tb_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
constexpr char kOtherToken[] = "fedcba9876543210fedcba9876543210";

// The script keeps a record of each block: a client whose answer was lost learns what its block
// did, and a block asked about before it committed never commits. Records of answered blocks
// are forgotten with the next block.
TEST_F(TunnelScriptBlocks, LostAnswerIsToldByTheScriptsRecord) {
  // Workers: the question is served beside the request whose answer was lost.
  test::PrivateTunnelServer web("", {}, 3);
  auto connection = Connect(web);
  ASSERT_EQ(connection->ScriptLevel(), kTunnelOutcomeLevel);

  // The answer is lost while the block runs: the question stops it from committing. (The
  // client gives up a few seconds after the request, once its average speed has fallen.)
  connection->Session().SetReadTimeout(1);
  try {
    connection->RunBlock({On("INSERT INTO tunnel_blocks VALUES (1, 'lost')"), "DO SLEEP(9)"},
                         {false, false}, true);
    ADD_FAILURE() << "the block's answer came";
  } catch (const ETunnelBlockLost& lost) {
    EXPECT_EQ(lost.Outcome(), TTunnelBlockOutcome::kRolledBack) << lost.Message();
    EXPECT_NE(lost.Message().find("did not answer within 1 s"), std::string::npos)
        << lost.Message();
  }
  AwaitStatementsWith("SLEEP(9)");
  EXPECT_EQ(Count(), "0") << "the block committed after its client was told it did not";
  connection->Session().SetReadTimeout(0);

  // Answered blocks: the record of each is forgotten when the next one runs.
  for (int id = 2; id <= 4; ++id) {
    const TTunnelBlockReply reply = connection->RunBlock(
        {On("INSERT INTO tunnel_blocks VALUES (" + std::to_string(id) + ", 'kept')")}, {true},
        true);
    EXPECT_EQ(reply.End, TTunnelBlockReply::TEnd::kCommitted);
  }
  std::vector<std::string> records;
  for (const auto& entry : std::filesystem::directory_iterator(web.StateFolder()))
    if (entry.path().filename().string().size() == 32) records.push_back(entry.path());
  EXPECT_EQ(records.size(), 1u) << "records of answered blocks pile up";

  // A committed block, asked about afterwards.
  ASSERT_EQ(Post(*connection,
                 "commit=1&each=1&check=1&block=" + std::string(kToken) +
                     On("&r1=INSERT+INTO+tunnel_blocks+VALUES+(5,'asked')"),
                 TReplyKind::kBlock)[1],
            "committed");
  EXPECT_EQ(Post(*connection, "outcome=" + std::string(kToken), TReplyKind::kOutcome)[1],
            "committed");
  // A block asked about before it arrived never runs.
  EXPECT_EQ(Post(*connection, "outcome=" + std::string(kOtherToken), TReplyKind::kOutcome)[1],
            "rolled back");
  const TReplyStrings late = Post(*connection,
                                  "commit=1&each=1&check=1&block=" + std::string(kOtherToken) +
                                      On("&r1=INSERT+INTO+tunnel_blocks+VALUES+(6,'late')"),
                                  TReplyKind::kBlock);
  EXPECT_EQ(late[1], "rolled back");
  EXPECT_EQ(late.size(), 3u) << "a statement of the abandoned block ran";
  EXPECT_EQ(Count("id = 6"), "0");
  // A token that is not one is refused.
  try {
    Post(*connection, "outcome=..%2Fwww%2Forvproxy", TReplyKind::kOutcome);
    ADD_FAILURE() << "a path was taken for a token";
  } catch (const ETunnelError& error) {
    EXPECT_EQ(error.Message(), "http: bad block token");
  }
  EXPECT_EQ(Count(), "4");
}

// PHP's post_max_size does not limit a block (the script reads the request body itself); the
// memory PHP's memory_limit leaves the script does: the script tells how large a block it takes,
// a block within that runs, and a larger one is refused before anything is sent.
TEST_F(TunnelScriptBlocks, BlockSizeIsLimitedByTheScriptsMemoryOnly) {
  {
    test::PrivateTunnelServer web("", {"post_max_size=1M", "memory_limit=128M"});
    auto connection = Connect(web);
    EXPECT_GT(connection->ScriptRequestLimit(), 30u << 20);
    const std::string value(3 << 20, 'p');
    const TTunnelBlockReply reply = connection->RunBlock(
        {On("INSERT INTO tunnel_blocks VALUES (1, '" + value + "')")}, {true}, true);
    EXPECT_EQ(reply.End, TTunnelBlockReply::TEnd::kCommitted);
    EXPECT_EQ(session_.Column(On("SELECT LENGTH(v) FROM tunnel_blocks WHERE id = 1"))[0],
              std::to_string(value.size()));
  }
  test::PrivateTunnelServer web("", {"memory_limit=16M"});
  auto connection = Connect(web);
  const std::uint64_t limit = connection->ScriptRequestLimit();
  ASSERT_GT(limit, 1u << 20);
  ASSERT_LT(limit, 16u << 20);
  // Just within the limit: one large statement, and many small ones.
  const std::string fields = connection->BuildConnectionFields();
  const std::size_t room = limit - fields.size() - 200;
  const TTunnelBlockReply large = connection->RunBlock(
      {On("INSERT INTO tunnel_blocks VALUES (2, '" + std::string(room - 100, 'm') + "')")},
      {true}, true);
  EXPECT_EQ(large.End, TTunnelBlockReply::TEnd::kCommitted);
  std::vector<std::string> small;
  std::size_t size = 0;
  for (int id = 100; size + 120 < room; ++id) {
    small.push_back(On("INSERT INTO tunnel_blocks VALUES (" + std::to_string(id) + ", '" +
                       std::string(60, 's') + "')"));
    size += small.back().size() + 16;
  }
  const TTunnelBlockReply many =
      connection->RunBlock(small, std::vector<bool>(small.size(), true), true);
  EXPECT_EQ(many.End, TTunnelBlockReply::TEnd::kCommitted);
  EXPECT_EQ(many.Statements.size(), small.size());
  // Beyond it: refused before sending, saying why.
  try {
    connection->RunBlock(
        {On("INSERT INTO tunnel_blocks VALUES (3, '" + std::string(limit, 'x') + "')")}, {true},
        true);
    ADD_FAILURE() << "a block larger than the script takes was sent";
  } catch (const ETunnelError& error) {
    EXPECT_NE(error.Message().find("memory_limit"), std::string::npos) << error.Message();
  }
  EXPECT_EQ(Count("id = 3"), "0");
}

}  // namespace
}  // namespace dv
