// Blocks through the real tunnel script (tunnel/orvproxy.php on a PHP web server of the test's
// own, reaching the test server): what a block whose answer was lost did, where and for whom the
// script keeps the records of blocks, and what limits the size of a block.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "dataaccess/client/http_tunnel.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/exchange_counting_relay.h"
#include "tests/support/full_folder.h"
#include "tests/support/private_tunnel_server.h"
#include "tests/support/silent_listener.h"
#include "tests/support/tcp_table.h"
#include "tests/support/temp_dir.h"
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
constexpr char kThirdToken[] = "00112233445566778899aabbccddeeff";

// The script keeps a record of each block: a client whose answer was lost learns what its block
// did, and a block asked about before it committed never commits. Records of answered blocks
// are forgotten with the next block.
TEST_F(TunnelScriptBlocks, LostAnswerIsToldByTheScriptsRecord) {
  // Workers: the question is served beside the request whose answer was lost.
  test::PrivateTunnelServer web("", {}, 3);
  auto connection = Connect(web);
  ASSERT_GE(connection->ScriptLevel(), kTunnelOutcomeLevel);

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

  // Answered blocks: the record of each is forgotten when the next one runs. (The record of the
  // block asked about stays with its mark, for a question asked again, until the sweep.)
  for (int id = 2; id <= 4; ++id) {
    const TTunnelBlockReply reply = connection->RunBlock(
        {On("INSERT INTO tunnel_blocks VALUES (" + std::to_string(id) + ", 'kept')")}, {true},
        true);
    EXPECT_EQ(reply.End, TTunnelBlockReply::TEnd::kCommitted);
  }
  std::vector<std::string> records;
  for (const auto& entry : std::filesystem::directory_iterator(web.StateFolder()))
    if (entry.path().filename().string().size() == 32 &&
        !std::filesystem::exists(entry.path().string() + ".abandoned"))
      records.push_back(entry.path());
  EXPECT_EQ(records.size(), 1u) << "records of answered blocks pile up";

  // A committed block, asked about afterwards: told so however often it is asked (a client
  // whose question's answer was lost asks again).
  ASSERT_EQ(Post(*connection,
                 "commit=1&each=1&check=1&block=" + std::string(kToken) +
                     On("&r1=INSERT+INTO+tunnel_blocks+VALUES+(5,'asked')"),
                 TReplyKind::kBlock)[1],
            "committed");
  for (const char* asked : {"first", "again"}) {
    EXPECT_EQ(Post(*connection, "outcome=" + std::string(kToken), TReplyKind::kOutcome)[1],
              "committed")
        << asked;
  }
  // A block asked about before it arrived never runs. The question leaves its mark alone, no
  // record of a block that did not begin.
  EXPECT_EQ(Post(*connection, "outcome=" + std::string(kOtherToken), TReplyKind::kOutcome)[1],
            "rolled back");
  EXPECT_FALSE(std::filesystem::exists(web.StateFolder() + "/" + kOtherToken));
  EXPECT_TRUE(std::filesystem::exists(web.StateFolder() + "/" + kOtherToken + ".abandoned"));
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

// A record that is there but cannot be opened or read tells nothing of its block, which may
// have committed: the question about it is answered "unknown", never "rolled back" (the client
// would run a committed block again). Only a block without a record has not begun.
TEST_F(TunnelScriptBlocks, RecordThatCannotBeReadLeavesTheOutcomeUnknown) {
  test::PrivateTunnelServer web;
  auto connection = Connect(web);
  ASSERT_GE(connection->ScriptLevel(), kTunnelOutcomeLevel);
  const std::string folder = web.StateFolder();
  const struct {
    const char* name;
    const char* token;
    // Puts what stands at the record's path there; nothing for a block without a record.
    void (*make)(const std::string& record);
    const char* told;
  } cases[] = {
      {"no record", kThirdToken, nullptr, "rolled back"},
      {"a folder: it opens, but cannot be read", kToken,
       [](const std::string& record) { std::filesystem::create_directory(record); },
       "unknown"},
      {"a link to itself: it cannot be opened (for root as well)", kOtherToken,
       [](const std::string& record) { std::filesystem::create_symlink(record, record); },
       "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder as the script makes it: the web server's user's own, 0700.
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(0700));
    if (c.make) c.make(folder + "/" + c.token);
    for (const char* asked : {"first", "again"}) {
      EXPECT_EQ(Post(*connection, "outcome=" + std::string(c.token), TReplyKind::kOutcome)[1],
                c.told)
          << asked;
    }
  }
}

// A block whose record cannot be written (the folder's disk is full) does not run: the script
// could not tell a client that lost the block's answer that it committed. It is refused before
// any statement of it runs, naming the folder, and a question about it is told, truly, that it
// was rolled back. Alike for a block alone and for several blocks in one request.
TEST_F(TunnelScriptBlocks, BlockWhoseRecordCannotBeWrittenDoesNotRun) {
  test::PrivateTunnelServer web;
  auto connection = Connect(web);
  ASSERT_GE(connection->ScriptLevel(), kTunnelBlocksLevel);
  const test::FullFolder full(web.StateFolder());
  if (!full.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  const struct {
    const char* name;
    void (*run)(TZMyHttpConnection& connection, const std::vector<std::string>& statements);
  } roads[] = {
      {"a block alone",
       [](TZMyHttpConnection& connection, const std::vector<std::string>& statements) {
         connection.RunBlock(statements, std::vector<bool>(statements.size(), true), true);
       }},
      {"several blocks in one request",
       [](TZMyHttpConnection& connection, const std::vector<std::string>& statements) {
         std::vector<std::size_t> ends;
         for (std::size_t i = 1; i <= statements.size(); ++i) ends.push_back(i);
         connection.BeginBlocks(statements, std::vector<bool>(statements.size(), true), {},
                                ends, true);
         TTunnelBlockReply reply;
         while (connection.NextBlockReply(reply)) {
         }
       }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    try {
      road.run(*connection, {On("INSERT INTO tunnel_blocks VALUES (1, 'a')"),
                             On("INSERT INTO tunnel_blocks VALUES (2, 'b')")});
      ADD_FAILURE() << "the block ran";
    } catch (const ETunnelBlockLost& lost) {
      EXPECT_EQ(lost.Outcome(), TTunnelBlockOutcome::kRolledBack) << lost.Message();
      EXPECT_EQ(lost.CommittedBlocks(), 0u) << lost.Message();
      EXPECT_NE(lost.Message().find("http: cannot write the block record in " +
                                    web.StateFolder() + " (ORV_STATE_DIR)"),
                std::string::npos)
          << lost.Message();
    }
    EXPECT_EQ(Count(), "0") << "a statement of the block ran";
  }
}

// The records of blocks in the folder (the files named by a token alone, not the marks of
// blocks asked about).
std::size_t BlockRecordsIn(const std::string& folder) {
  std::size_t records = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().find_first_not_of("0123456789abcdef") ==
            std::string::npos &&
        entry.path().filename().string().size() == 32)
      ++records;
  return records;
}

// A run of blocks through a folder of records with room for a few: a request forgets the
// records of the blocks answered before it makes its own, and one refused because its records
// cannot be written removes those it made, so that the folder holds one request's records at
// most and a refusal does not leave it full for the requests after it.
TEST_F(TunnelScriptBlocks, FolderOfRecordsHoldsOneRequestsRecordsAtMost) {
  test::PrivateTunnelServer web;
  auto connection = Connect(web);
  ASSERT_GE(connection->ScriptLevel(), kTunnelBlocksLevel);
  constexpr int kRoom = 3;  // records
  // A page more for the request's note of its connection (".thread").
  const test::FullFolder folder(web.StateFolder(), kRoom + 1);
  if (!folder.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  int next_id = 1;
  // Sends blocks of one INSERT each in one request; the number of blocks committed, or -1 when
  // the request was refused with the message that its records cannot be written (nothing ran).
  const auto run_blocks = [&](int blocks) {
    std::vector<std::string> statements;
    std::vector<std::size_t> ends;
    for (int b = 0; b < blocks; ++b) {
      statements.push_back(
          On("INSERT INTO tunnel_blocks VALUES (" + std::to_string(next_id++) + ", 'x')"));
      ends.push_back(statements.size());
    }
    int committed = 0;
    try {
      connection->BeginBlocks(statements, std::vector<bool>(statements.size(), true), {}, ends,
                              true);
      TTunnelBlockReply reply;
      while (connection->NextBlockReply(reply))
        if (reply.End == TTunnelBlockReply::TEnd::kCommitted) ++committed;
    } catch (const ETunnelBlockLost& lost) {
      EXPECT_EQ(lost.Outcome(), TTunnelBlockOutcome::kRolledBack) << lost.Message();
      EXPECT_EQ(lost.CommittedBlocks(), 0u) << lost.Message();
      EXPECT_NE(lost.Message().find("http: cannot write the block record in " +
                                    web.StateFolder() + " (ORV_STATE_DIR)"),
                std::string::npos)
          << lost.Message();
      return -1;
    }
    return committed;
  };
  // As many blocks as there is room for, then as many again: the second request forgets the
  // first one's records before it makes its own.
  EXPECT_EQ(run_blocks(kRoom), kRoom);
  EXPECT_EQ(BlockRecordsIn(web.StateFolder()), static_cast<std::size_t>(kRoom));
  EXPECT_EQ(run_blocks(kRoom), kRoom);
  EXPECT_EQ(BlockRecordsIn(web.StateFolder()), static_cast<std::size_t>(kRoom));
  EXPECT_EQ(Count(), std::to_string(2 * kRoom));
  // More blocks than there is room for: refused before any ran; the records of the request
  // before are forgotten all the same, and those the refused request made go with it.
  EXPECT_EQ(run_blocks(kRoom + 1), -1);
  EXPECT_EQ(BlockRecordsIn(web.StateFolder()), 0u);
  EXPECT_EQ(Count(), std::to_string(2 * kRoom));
  // The requests after it have the folder's room again.
  EXPECT_EQ(run_blocks(kRoom), kRoom);
  EXPECT_EQ(Count(), std::to_string(3 * kRoom));
  EXPECT_TRUE(connection->ForgetAnsweredBlock());
  EXPECT_EQ(BlockRecordsIn(web.StateFolder()), 0u);
}

namespace fs = std::filesystem;

// The names in a folder with each file's mode, size and time of change.
using TFolderListing =
    std::map<std::string, std::tuple<fs::perms, std::uintmax_t, fs::file_time_type>>;
TFolderListing ListFolder(const std::string& folder) {
  TFolderListing listing;
  for (const auto& entry : fs::directory_iterator(folder))
    listing[entry.path().filename().string()] = {entry.status().permissions(), entry.file_size(),
                                                 entry.last_write_time()};
  return listing;
}
// A file's permission bits in octal, e.g. "600".
std::string ModeOf(const std::string& path) {
  char text[8];
  std::snprintf(text, sizeof text, "%o",
                static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask));
  return text;
}
// A connection's request fields with another user and password.
std::string FieldsWithLogin(const std::string& user, const std::string& password) {
  const test::TestServer& db = test::GetTestServer();
  std::string fields;
  AddFormField("server", "mysql", fields);
  AddFormField("host", db.host, fields);
  AddFormField("port", std::to_string(db.port), fields);
  if (!user.empty()) AddFormField("user", user, fields);
  if (!password.empty()) AddFormField("password", password, fields);
  AddFormField("dbname", db.database, fields);
  return fields;
}

// The web server goes away in the middle of the answers of a request of several blocks (its
// connection closes after some of them): the failure says after how many blocks' answers the
// reply ended, not as if they were rows.
TEST_F(TunnelScriptBlocks, AnswersOfBlocksCutShortAreCountedAsBlocks) {
  test::PrivateTunnelServer web;
  const std::string url = web.Url();
  const std::size_t port_at = url.find(':', url.find("//")) + 1;
  test::ExchangeCountingRelay relay(std::stoi(url.substr(port_at)));
  // The head and the answers of some dozens of blocks of one statement each.
  relay.CutAnswerTo("&ends=", 1500);
  const test::TestServer& db = test::GetTestServer();
  TZMyHttpConnection connection(
      url.substr(0, port_at) + std::to_string(relay.Port()) + url.substr(url.find('/', port_at)),
      nullptr);
  ASSERT_TRUE(connection.Connect(db.host, std::to_string(db.port), db.user, db.password,
                                 db.database))
      << connection.ErrorText();
  constexpr std::size_t kBlocks = 100;
  std::vector<std::string> statements;
  std::vector<std::size_t> ends;
  for (std::size_t id = 1; id <= kBlocks; ++id) {
    statements.push_back(
        On("INSERT INTO tunnel_blocks VALUES (" + std::to_string(id) + ", 'x')"));
    ends.push_back(id);
  }
  ASSERT_EQ(connection.BeginBlocks(statements, std::vector<bool>(kBlocks, true), {}, ends, true),
            kBlocks);
  std::size_t answered = 0;
  std::string failure;
  try {
    TTunnelBlockReply reply;
    while (connection.NextBlockReply(reply)) ++answered;
    ADD_FAILURE() << "every answer came";
  } catch (const ETunnelBlockLost& lost) {
    failure = lost.Message();
  }
  EXPECT_TRUE(relay.ReplyWasCut());
  EXPECT_GT(answered, 1u);
  EXPECT_LT(answered, kBlocks);
  EXPECT_NE(failure.find("http: the web server ended the reply early, after the answers of " +
                         std::to_string(answered) + " blocks; "),
            std::string::npos)
      << failure;
}

// The folder of block records decides what the script answers about blocks, so it is used only
// when it belongs to the web server's user and nobody else may write it; the records in it are
// the web server's user's alone. A block request or a question about a block is refused
// otherwise, naming the folder, before anything runs or is written.
TEST_F(TunnelScriptBlocks, BlockRecordsAreKeptOnlyInAFolderOfTheWebServersOwn) {
  struct Case {
    const char* name;
    bool exists;  // false: the script creates the folder
    fs::perms mode;
    bool other_owner;  // the folder belongs to the user "nobody"
    bool usable;
  };
  const Case cases[] = {
      {"missing: created for the web server's user only", false, fs::perms::none, false, true},
      {"own, 0700", true, fs::perms(0700), false, true},
      {"own, 0755: others may read but not write", true, fs::perms(0755), false, true},
      {"own, 0775: its group may write", true, fs::perms(0775), false, false},
      {"own, 0777", true, fs::perms(0777), false, false},
      {"own, 0703: others may write", true, fs::perms(0703), false, false},
      {"another user's, 0700", true, fs::perms(0700), true, false},
      {"another user's, 0777", true, fs::perms(0777), true, false},
  };
  test::PrivateTunnelServer web;
  auto connection = Connect(web);
  ASSERT_GE(connection->ScriptLevel(), kTunnelOutcomeLevel);
  const std::string folder = web.StateFolder();
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    fs::remove_all(folder);
    if (c.exists) {
      fs::create_directory(folder);
      fs::permissions(folder, c.mode);
      if (c.other_owner) {
        // These cases come last: the ones before have run when this skips the rest.
        if (geteuid() != 0)
          GTEST_SKIP() << "giving the folder to another user needs the tests to run as root";
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr) << "no user \"nobody\"";
        ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, static_cast<gid_t>(-1)), 0);
      }
    }
    const std::string block = "commit=1&each=1&check=1&block=" + std::string(kToken) +
                              On("&r1=INSERT+INTO+tunnel_blocks+VALUES+(") + std::to_string(id) +
                              ",'x')";
    if (c.usable) {
      EXPECT_EQ(Post(*connection, block, TReplyKind::kBlock)[1], "committed");
      EXPECT_EQ(Post(*connection, "outcome=" + std::string(kOtherToken), TReplyKind::kOutcome)[1],
                "rolled back");
      if (!c.exists) {
        EXPECT_EQ(ModeOf(folder), "700");
      }
      for (const std::string& name : {std::string(kToken), std::string(kOtherToken) + ".abandoned"})
        EXPECT_EQ(ModeOf(folder + "/" + name), "600") << name;
      EXPECT_EQ(Count("id = " + std::to_string(id)), "1");
      continue;
    }
    const std::pair<std::string, TReplyKind> requests[] = {
        {block, TReplyKind::kBlock},
        {"outcome=" + std::string(kToken), TReplyKind::kOutcome},
        {"each=1&forget=" + std::string(kToken) + "&r1=DO+1", TReplyKind::kBlock},
        {"forget=" + std::string(kToken), TReplyKind::kConnect},
    };
    for (const auto& [fields, kind] : requests) {
      // The answer is a plain "err:", with nothing of an answer before it.
      std::string reply;
      HttpRequest(connection->Session(), connection->Url(),
                  connection->BuildConnectionFields() + "&" + fields, false, reply);
      EXPECT_TRUE(reply.starts_with("err:")) << fields << ": " << reply;
      EXPECT_NE(reply.find(fs::canonical(folder).string() +
                           " (ORV_STATE_DIR) must belong to the web server's user"),
                std::string::npos)
          << reply;
      EXPECT_NE(reply.find("writable by nobody else"), std::string::npos) << reply;
      EXPECT_THROW(Post(*connection, fields, kind), ETunnelError) << fields;
    }
    EXPECT_TRUE(ListFolder(folder).empty()) << "the script wrote into the folder";
    EXPECT_EQ(Count("id = " + std::to_string(id)), "0");
  }
}

// A question about a block's outcome, and a request that forgets a block, change the folder of
// records: they touch nothing there and are refused unless they carry the login of the block
// (checked against its record, without a new login, for a block that ran: the database server
// may be what stopped answering) or log in to the database server (a block the script never
// saw); with it the question is answered.
TEST_F(TunnelScriptBlocks, RecordsAreTouchedOnlyWithTheBlocksLogin) {
  // Another account of the server, which may log in but did not run the block.
  const std::string other_user = test::UniqueName("orvother");
  session_.Exec("CREATE USER '" + other_user + "'@'%' IDENTIFIED BY 'other-pw'");
  session_.Exec("GRANT SELECT ON `" + test::GetTestServer().database + "`.* TO '" + other_user +
                "'@'%'");
  struct DropUser {
    test::PlainSession& session;
    std::string user;
    ~DropUser() { session.Exec("DROP USER '" + user + "'@'%'"); }
  } drop_user{session_, other_user};
  test::PrivateTunnelServer web;
  auto connection = Connect(web);
  ASSERT_EQ(Post(*connection,
                 "commit=1&each=1&check=1&block=" + std::string(kToken) +
                     On("&r1=INSERT+INTO+tunnel_blocks+VALUES+(1,'asked')"),
                 TReplyKind::kBlock)[1],
            "committed");
  const TFolderListing before = ListFolder(web.StateFolder());
  ASSERT_TRUE(before.count(kToken));
  const test::TestServer& db = test::GetTestServer();
  struct Case {
    const char* name;
    std::string fields;
    const char* refusal;  // what the answer says
  };
  const Case cases[] = {
      {"question about a block that ran, without user or password",
       FieldsWithLogin("", "") + "&outcome=" + kToken, "err:not allowed"},
      {"question about a block that ran, with a wrong password",
       FieldsWithLogin(db.user, db.password + "-wrong") + "&outcome=" + kToken, "err:not allowed"},
      {"question about a block that ran, by another user",
       FieldsWithLogin("orv_nobody", db.password) + "&outcome=" + kToken, "err:not allowed"},
      {"question about an unknown block, without user or password",
       FieldsWithLogin("", "") + "&outcome=" + kOtherToken, "Access denied"},
      {"question about an unknown block, with a wrong password",
       FieldsWithLogin(db.user, db.password + "-wrong") + "&outcome=" + kOtherToken,
       "Access denied"},
      {"forget with a wrong password",
       FieldsWithLogin(db.user, db.password + "-wrong") +
           "&commit=1&each=1&check=0&forget=" + kToken + "&block=" + kOtherToken + "&r1=DO+1",
       "Access denied"},
      {"forget alone, with a wrong password",
       FieldsWithLogin(db.user, db.password + "-wrong") + "&forget=" + kToken, "Access denied"},
      {"forget alone, without user or password", FieldsWithLogin("", "") + "&forget=" + kToken,
       "Access denied"},
      {"forget alone, with a token that is none",
       FieldsWithLogin(db.user, db.password) + "&forget=" + kToken + "x", "err:bad block token"},
      {"forget alone, by another user who can log in",
       FieldsWithLogin(other_user, "other-pw") + "&forget=" + kToken, "err:not allowed"},
      {"forget with a block, by another user who can log in",
       FieldsWithLogin(other_user, "other-pw") + "&commit=1&each=1&check=0&forget=" + kToken +
           "&block=" + kOtherToken + "&r1=DO+1",
       "err:not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reply;
    HttpRequest(connection->Session(), connection->Url(), c.fields, false, reply);
    EXPECT_TRUE(reply.starts_with("err:")) << reply;
    EXPECT_NE(reply.find(c.refusal), std::string::npos) << reply;
    EXPECT_TRUE(ListFolder(web.StateFolder()) == before) << "the folder of records changed";
  }
  EXPECT_EQ(Post(*connection, "outcome=" + std::string(kToken), TReplyKind::kOutcome)[1],
            "committed");
  EXPECT_EQ(Post(*connection, "outcome=" + std::string(kOtherToken), TReplyKind::kOutcome)[1],
            "rolled back");
  // With the block's login, forgetting needs no block of its own.
  ASSERT_EQ(Post(*connection,
                 "commit=1&each=1&check=1&block=" + std::string(kThirdToken) +
                     On("&r1=INSERT+INTO+tunnel_blocks+VALUES+(2,'forgotten')"),
                 TReplyKind::kBlock)[1],
            "committed");
  ASSERT_TRUE(ListFolder(web.StateFolder()).count(kThirdToken));
  EXPECT_EQ(Post(*connection, "forget=" + std::string(kThirdToken), TReplyKind::kConnect),
            TReplyStrings{"forgot"});
  EXPECT_FALSE(ListFolder(web.StateFolder()).count(kThirdToken));
}

// Another account of the server, which may log in and read the test's database; dropped at
// the end.
struct OtherAccount {
  explicit OtherAccount(test::PlainSession& session)
      : session(session), user(test::UniqueName("orvother")) {
    session.Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'");
    session.Exec("GRANT SELECT ON `" + test::GetTestServer().database + "`.* TO '" + user +
                 "'@'%'");
  }
  ~OtherAccount() { session.Exec("DROP USER '" + user + "'@'%'"); }
  test::PlainSession& session;
  const std::string user;
  const std::string password = "other-pw";
};

// A file's bytes.
std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A block's record belongs to the login that first ran the block: the same token from another
// login that can log in is refused, whether the block comes alone or with others, and the
// record stays the owner's, who is still told what the block did; nothing of the refused
// request runs or is recorded.
TEST_F(TunnelScriptBlocks, BlockRecordStaysWithTheLoginThatRanIt) {
  OtherAccount other(session_);
  test::PrivateTunnelServer web;
  auto connection = Connect(web);
  ASSERT_EQ(Post(*connection,
                 "commit=1&each=1&check=1&block=" + std::string(kToken) +
                     On("&r1=INSERT+INTO+tunnel_blocks+VALUES+(1,'owner')"),
                 TReplyKind::kBlock)[1],
            "committed");
  const std::string record = web.StateFolder() + "/" + kToken;
  const std::string owned = FileBytes(record);
  ASSERT_EQ(owned.size(), 65u);
  const TFolderListing before = ListFolder(web.StateFolder());
  const std::string others = FieldsWithLogin(other.user, other.password);
  const struct {
    const char* name;
    std::string fields;
  } cases[] = {
      {"the block alone", others + "&commit=1&each=1&check=0&block=" + kToken + "&r1=DO+1"},
      {"the block after a new one",
       others + "&commit=1&each=1&check=00&ends=1,2&block=" + kOtherToken + "," + kToken +
           "&r1=DO+1&r2=DO+2"},
      {"the block, not committed", others + "&each=1&check=0&block=" + kToken + "&r1=DO+1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reply;
    HttpRequest(connection->Session(), connection->Url(), c.fields, false, reply);
    EXPECT_EQ(reply, "err:not allowed");
    EXPECT_EQ(FileBytes(record), owned) << "the record changed hands";
    EXPECT_TRUE(ListFolder(web.StateFolder()) == before) << "the folder of records changed";
  }
  EXPECT_EQ(Post(*connection, "outcome=" + std::string(kToken), TReplyKind::kOutcome)[1],
            "committed");
  EXPECT_EQ(Count(), "1");
}

// A request carries at most as many blocks as the program sends in one: each leaves a record
// until its client forgets it. One more is refused by its number before the login, and nothing
// is recorded.
TEST_F(TunnelScriptBlocks, RequestOfMoreBlocksThanTheProgramSendsIsRefused) {
  test::PrivateTunnelServer web;
  auto connection = Connect(web);
  const auto request = [&](std::size_t blocks) {
    std::string ends, tokens, statements, check;
    for (std::size_t i = 1; i <= blocks; ++i) {
      char token[33];
      std::snprintf(token, sizeof token, "%032zx", i);
      ends += (i > 1 ? "," : "") + std::to_string(i);
      tokens += (i > 1 ? "," : "") + std::string(token);
      statements += "&r" + std::to_string(i) + "=DO+" + std::to_string(i);
      check += '0';
    }
    std::string reply;
    HttpRequest(connection->Session(), connection->Url(),
                connection->BuildConnectionFields() + "&commit=1&each=1&check=" + check +
                    "&ends=" + ends + "&block=" + tokens + statements,
                false, reply);
    return reply;
  };
  EXPECT_EQ(request(kTunnelBlocksPerRequest + 1).substr(0, 100),
            "err:too many blocks in one request: " + std::to_string(kTunnelBlocksPerRequest + 1) +
                " (at most " + std::to_string(kTunnelBlocksPerRequest) + ")");
  EXPECT_TRUE(!fs::exists(web.StateFolder()) || ListFolder(web.StateFolder()).empty());
  // As many as the program sends run, every one answered.
  const std::string served = request(kTunnelBlocksPerRequest);
  EXPECT_TRUE(served.starts_with("OK:")) << served.substr(0, 200);
  // The end record: "." and the number of blocks answered, as one length-prefixed string.
  const std::string end = "." + std::to_string(kTunnelBlocksPerRequest);
  EXPECT_TRUE(served.ends_with(std::string(1, static_cast<char>(end.size())) + end))
      << served.substr(served.size() > 40 ? served.size() - 40 : 0);
}

// Whether a TCP connection to that port of this machine is open.
bool ConnectionOpenTo(int port) {
  for (const test::TTcpSocket& socket : test::TcpSockets())
    if (socket.Remote.ends_with(test::TcpTablePort(port)) && socket.State == "01") return true;
  return false;
}

// One request names each block once: a request that names a token twice (two blocks of it, or a
// block and a block answered before) is refused at once, without a login and before anything is
// locked or written; the web server goes on serving, however many such requests came. Nothing of
// a record is made before the request logged in to the database server: a block whose request
// waits for its login (a database server that does not answer) has left no file behind.
TEST_F(TunnelScriptBlocks, RepeatedTokenIsRefusedAndNothingIsRecordedBeforeTheLogin) {
  test::PrivateTunnelServer web;
  auto connection = Connect(web);
  // An answer comes at once; a request that waits for itself would never answer.
  connection->Session().SetExchangeTimeout(20);
  const std::string twice = std::string(kToken) + "," + kToken;
  const struct {
    const char* name;
    std::string fields;
  } cases[] = {
      {"two blocks of one token, without user or password",
       FieldsWithLogin("", "") + "&commit=1&each=1&check=00&ends=1,2&block=" + twice +
           "&r1=DO+1&r2=DO+2"},
      {"two blocks of one token, with the login",
       connection->BuildConnectionFields() + "&commit=1&each=1&check=00&ends=1,2&block=" + twice +
           On("&r1=INSERT+INTO+tunnel_blocks+VALUES+(1,'a')") +
           On("&r2=INSERT+INTO+tunnel_blocks+VALUES+(2,'b')")},
      {"a block whose token is one to forget",
       connection->BuildConnectionFields() + "&commit=1&each=1&check=0&block=" + kToken +
           "&forget=" + kToken + On("&r1=INSERT+INTO+tunnel_blocks+VALUES+(3,'c')")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // More requests than the web server has workers.
    for (int i = 0; i < 8; ++i) {
      std::string reply;
      HttpRequest(connection->Session(), connection->Url(), c.fields, false, reply);
      EXPECT_EQ(reply, "err:bad block token");
    }
    EXPECT_TRUE(!fs::exists(web.StateFolder()) || ListFolder(web.StateFolder()).empty());
  }
  EXPECT_EQ(Count(), "0");
  const TTunnelBlockReply served =
      connection->RunBlock({On("INSERT INTO tunnel_blocks VALUES (4, 'served')")}, {true}, true);
  EXPECT_EQ(served.End, TTunnelBlockReply::TEnd::kCommitted);

  // A database server that accepts the connection and never answers.
  test::SilentListener silent;
  test::TempDir dir;
  const std::string facts = dir.File("silent.conf");
  test::WriteFileBytes(facts, "host=127.0.0.1\nport=" + std::to_string(silent.Port()) + "\n");
  test::PrivateTunnelServer waiting(facts);
  std::string fields;
  AddFormField("server", "mysql", fields);
  AddFormField("host", "127.0.0.1", fields);
  AddFormField("port", std::to_string(silent.Port()), fields);
  AddFormField("user", "someone", fields);
  AddFormField("password", "secret", fields);
  fields += "&commit=1&each=1&check=0&block=" + std::string(kToken) + "&r1=DO+1";
  THttpSession session;
  session.SetExchangeTimeout(120);
  std::thread request([&] {
    std::string reply;
    try {
      HttpRequest(session, waiting.Url(), fields, false, reply);
    } catch (const ETunnelError&) {
      // The web server is stopped below.
    }
  });
  bool logging_in = false;
  for (int i = 0; i < 400 && !logging_in; ++i) {
    logging_in = ConnectionOpenTo(silent.Port());
    if (!logging_in) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(logging_in) << "the script did not try to log in";
  EXPECT_TRUE(!fs::exists(waiting.StateFolder()) || ListFolder(waiting.StateFolder()).empty())
      << "a record was made before the login";
  waiting.KillWorkers();
  request.join();
}

// A request of a block whose record another request holds (the block runs) is refused at once
// rather than waiting for it; the block that runs is not disturbed.
TEST_F(TunnelScriptBlocks, BlockWhoseRecordIsInUseIsRefusedAtOnce) {
  test::PrivateTunnelServer web;
  auto connection = Connect(web);
  const std::string block = "commit=1&each=1&check=00&block=" + std::string(kToken);
  auto own = Connect(web);
  TReplyStrings first;
  std::string first_failure;
  std::thread running([&] {
    try {
      first =
          Post(*own, block + "&r1=DO+SLEEP(4)" + On("&r2=INSERT+INTO+tunnel_blocks+VALUES+(1,'a')"),
               TReplyKind::kBlock);
    } catch (const std::exception& error) {
      first_failure = error.what();
    }
  });
  bool sleeping = false;
  for (int i = 0; i < 400 && !sleeping; ++i) {
    sleeping = session_.Column(
                   "SELECT COUNT(*) FROM information_schema.processlist WHERE info "
                   "= 'DO SLEEP(4)'")[0] != "0";
    if (!sleeping) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(sleeping) << "the first block did not run";
  std::string reply;
  HttpRequest(connection->Session(), connection->Url(),
              connection->BuildConnectionFields() + "&" + block +
                  On("&r1=INSERT+INTO+tunnel_blocks+VALUES+(2,'b')"),
              false, reply);
  EXPECT_EQ(reply, "err:the block " + std::string(kToken) + " is already running");
  running.join();
  ASSERT_GE(first.size(), 2u) << first_failure;
  EXPECT_EQ(first[1], "committed");
  EXPECT_EQ(Count("id = 1"), "1");
  EXPECT_EQ(Count("id = 2"), "0");
}

// Records left over (a run whose last request did not arrive, marks of blocks asked about,
// clients that went away) are removed after a day by a sweep that runs at most once an hour, not
// by every request; it leaves young records and files that are not the script's alone.
TEST_F(TunnelScriptBlocks, LeftOverRecordsAreSweptAtMostOnceAnHour) {
  test::PrivateTunnelServer web;
  auto connection = Connect(web);
  const std::string folder = web.StateFolder();
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms(0700));
  const auto now = fs::file_time_type::clock::now();
  const auto write = [&](const std::string& name, std::chrono::hours age) {
    std::ofstream(folder + "/" + name) << "C";
    fs::last_write_time(folder + "/" + name, now - age);
  };
  const std::string old_record(32, 'a');
  const std::string young_record(32, 'b');
  const std::string later_record(32, 'c');
  write(old_record, std::chrono::hours(25));
  write(old_record + ".abandoned", std::chrono::hours(25));
  write(young_record, std::chrono::hours(23));
  write("notes.txt", std::chrono::hours(48));
  write(old_record + ".bak", std::chrono::hours(48));
  const auto ask = [&] {
    EXPECT_EQ(Post(*connection, "outcome=" + std::string(kToken), TReplyKind::kOutcome)[1],
              "rolled back");
  };
  ask();
  EXPECT_FALSE(fs::exists(folder + "/" + old_record));
  EXPECT_FALSE(fs::exists(folder + "/" + old_record + ".abandoned"));
  for (const std::string& kept : {young_record, std::string("notes.txt"), old_record + ".bak"})
    EXPECT_TRUE(fs::exists(folder + "/" + kept)) << kept;
  // Within the hour no request walks the folder again; after it, one does.
  write(later_record, std::chrono::hours(30));
  ask();
  EXPECT_TRUE(fs::exists(folder + "/" + later_record)) << "swept again within the hour";
  ASSERT_TRUE(fs::exists(folder + "/.swept"));
  fs::last_write_time(folder + "/.swept", now - std::chrono::minutes(61));
  ask();
  EXPECT_FALSE(fs::exists(folder + "/" + later_record)) << "not swept after the hour";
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
  // Just within the limit (each statement counted kTunnelStatementBytes more than its text):
  // one large statement, and many small ones.
  const std::string fields = connection->BuildConnectionFields();
  const std::size_t room = limit - fields.size() - 200;
  const TTunnelBlockReply large =
      connection->RunBlock({On("INSERT INTO tunnel_blocks VALUES (2, '" +
                               std::string(room - 100 - kTunnelStatementBytes, 'm') + "')")},
                           {true}, true);
  EXPECT_EQ(large.End, TTunnelBlockReply::TEnd::kCommitted);
  std::vector<std::string> small;
  std::size_t size = 0;
  for (int id = 100; size + 400 < room; ++id) {
    small.push_back(On("INSERT INTO tunnel_blocks VALUES (" + std::to_string(id) + ", '" +
                       std::string(60, 's') + "')"));
    size += small.back().size() + 16 + kTunnelStatementBytes;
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

// A request larger than the script's memory can take (one field larger than memory_limit,
// which no client of the script sends) is refused before it is read, with the script's "err:"
// answer saying the limit, not a bare error status; nothing of it runs.
TEST_F(TunnelScriptBlocks, RequestLargerThanTheScriptTakesIsRefusedWithTheLimit) {
  test::PrivateTunnelServer web("", {"memory_limit=16M"});
  auto connection = Connect(web);
  const std::string statement =
      On("INSERT INTO tunnel_blocks VALUES (1, '" + std::string(20 << 20, 'x') + "')");
  const struct {
    const char* name;
    std::string fields;
  } cases[] = {
      {"a statement", "commit=1&r1="},
      {"a block", "commit=1&each=1&check=1&block=" + std::string(kToken) + "&r1="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = connection->BuildConnectionFields() + "&" + c.fields;
    body += EncodeFormValue(statement);
    std::string reply;
    try {
      HttpRequest(connection->Session(), connection->Url(), body, false, reply);
    } catch (const ETunnelError& error) {
      ADD_FAILURE() << error.Message();
    }
    EXPECT_EQ(reply.rfind("err:the request is too large for the tunnel script: " +
                              std::to_string(body.size()) + " bytes, it takes at most ",
                          0),
              0u)
        << reply.substr(0, 300);
    EXPECT_NE(reply.find("(PHP memory_limit 16M)"), std::string::npos) << reply.substr(0, 300);
  }
  EXPECT_TRUE(!fs::exists(web.StateFolder()) || ListFolder(web.StateFolder()).empty());
  EXPECT_EQ(Count(), "0");
  // The web server goes on serving.
  EXPECT_EQ(connection->RunBlock({On("INSERT INTO tunnel_blocks VALUES (2, 'small')")}, {true},
                                 true)
                .End,
            TTunnelBlockReply::TEnd::kCommitted);
}

// A statement whose whole answer the script cannot hold in PHP's memory_limit ends the script
// with an error status; the failure says what the script said, not only the status.
TEST_F(TunnelScriptBlocks, ScriptOutOfMemoryIsToldWithTheScriptsOwnText) {
  session_.Exec(On("INSERT INTO tunnel_blocks VALUES (1, REPEAT('x', 12000000))"));
  test::PrivateTunnelServer web("", {"memory_limit=16M"});
  auto connection = Connect(web);
  EXPECT_FALSE(connection->Execute(On("SELECT id, v FROM tunnel_blocks")));
  EXPECT_EQ(connection->ErrorText(),
            "http: 500 Internal Server Error: the tunnel script ran out of memory (PHP "
            "memory_limit 16M)");
  // The connection goes on.
  EXPECT_TRUE(connection->Execute(On("SELECT id FROM tunnel_blocks"))) << connection->ErrorText();
}

// A statement whose value the server changed on the way in is answered with its warnings when
// the request asks for them (field warnings), and as the script always answered ("=" and the
// rows alone, all an older client reads) when it does not. Where the session's sql_mode is not
// strict (a value too long for its column is cut, with a warning), every statement of a group
// gets its messages; in a strict session (where such warnings are rare: STRICT_TRANS_TABLES
// lets the second row of an INSERT into a table without transactions be cut) only a group's
// last statement has its warnings read.
TEST_F(TunnelScriptBlocks, WarningsAreAnsweredOnlyWhenAsked) {
  test::PrivateTunnelServer web;
  auto connection = Connect(web);
  session_.Exec("ALTER TABLE " + table_ + " MODIFY v VARCHAR(3), ENGINE=MyISAM");
  const std::string cut = "=2;1\nWarning 1265: Data truncated for column 'v' at row 2";
  const std::string cut_strict = "=2;1\nWarning 1406: Data too long for column 'v' at row 2";
  struct Case {
    const char* name;
    bool asked, together, strict;
    std::string first, second;  // the answers of the two INSERTs
  };
  const Case cases[] = {
      {"not asked, one by one", false, false, false, "=2", "=2"},
      {"not asked, together", false, true, false, "=2", "=2"},
      {"asked, one by one", true, false, false, cut, cut},
      {"asked, together", true, true, false, cut, cut},
      {"asked, strict, one by one", true, false, true, cut_strict, cut_strict},
      {"asked, strict, together", true, true, true, "=2", cut_strict},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string inserts;
    for (const char* field : {"&r2=", "&r3="}) {
      const std::string fits = std::to_string(++id), cut_off = std::to_string(100 + id);
      inserts += On(field + std::string("INSERT+INTO+tunnel_blocks+VALUES+(") + fits +
                    ",'ab'),(" + cut_off + ",'abcdef')");
    }
    const TReplyStrings reply =
        Post(*connection,
             std::string("commit=1&each=1&check=011") + (c.together ? "&group=011" : "") +
                 (c.asked ? "&warnings=1" : "") + "&r1=SET+SESSION+sql_mode%3D'" +
                 (c.strict ? "STRICT_TRANS_TABLES" : "") + "'" + inserts,
             TReplyKind::kBlock);
    ASSERT_EQ(reply.size(), 6u);
    EXPECT_EQ(reply[1], "committed");
    EXPECT_EQ(reply[3], "=0");
    EXPECT_EQ(reply[4], c.first);
    EXPECT_EQ(reply[5], c.second);
  }
  EXPECT_EQ(Count("v = 'abc'"), "12");
}

}  // namespace
}  // namespace dv
