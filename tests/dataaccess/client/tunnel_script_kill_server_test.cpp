// Ending a request on the database server through the real tunnel script (tunnel/orvproxy.php
// on a PHP web server of the test's own): a request that carries a token (field track) can be
// ended by a request with that token (field kill) of the same login, and by no other; the token
// stays the request's own while it runs, and its note goes with its connection.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "dataaccess/client/http_tunnel.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/private_tunnel_server.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kTunnelScriptKillToken[] = "0123456789abcdef0123456789abcdef";

// The connection fields of the test server with that login.
std::string TunnelScriptKillFieldsWithLogin(const std::string& user, const std::string& password) {
  const test::TestServer& db = test::GetTestServer();
  std::string fields;
  AddFormField("server", "mysql", fields);
  AddFormField("host", db.host, fields);
  AddFormField("port", std::to_string(db.port), fields);
  AddFormField("user", user, fields);
  AddFormField("password", password, fields);
  AddFormField("dbname", db.database, fields);
  return fields;
}

std::string Post(const test::PrivateTunnelServer& web, const std::string& fields) {
  THttpSession session;
  session.SetReadTimeout(60);
  std::string reply;
  HttpRequest(session, web.Url(), fields, false, reply);
  return reply;
}

std::string TunnelScriptKillFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The tests share one web server: each of them tracks requests under tokens of its own.
class TunnelScriptKill : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { web_ = new test::PrivateTunnelServer(); }
  static void TearDownTestSuite() {
    delete web_;
    web_ = nullptr;
  }
  static test::PrivateTunnelServer& Web() { return *web_; }

 private:
  static inline test::PrivateTunnelServer* web_ = nullptr;
};

// Waits up to a deadline until the condition holds; whether it does.
template <typename Condition>
bool TunnelScriptKillAwait(Condition condition, std::chrono::seconds within) {
  const Clock::time_point deadline = Clock::now() + within;
  while (!condition() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return condition();
}

// A tracked request waits in a long statement; kills with another login, a bad token or
// statements beside it are refused and end nothing, and so is another request tracked under
// its token, whatever its login (its note stays the request's); the request's own login ends
// it at once, the statement is gone from the server, and so is the script's note of the request.
TEST_F(TunnelScriptKill, TrackedRequestIsEndedOnlyWithItsOwnLogin) {
  test::PlainSession session;
  const std::string other_user = test::UniqueName("orvkill");
  session.Exec("CREATE USER '" + other_user + "'@'%' IDENTIFIED BY 'other-pw'");
  session.Exec("GRANT SELECT ON `" + test::GetTestServer().database + "`.* TO '" + other_user +
               "'@'%'");
  struct DropUser {
    test::PlainSession& session;
    std::string user;
    ~DropUser() { session.Exec("DROP USER '" + user + "'@'%'"); }
  } drop_user{session, other_user};
  const test::TestServer& db = test::GetTestServer();
  test::PrivateTunnelServer& web = Web();
  const std::string own = TunnelScriptKillFieldsWithLogin(db.user, db.password);
  const std::string marker = test::UniqueName("tracked");

  auto tracked = std::async(std::launch::async, [&] {
    return Post(web,
                own + "&track=" + kTunnelScriptKillToken + "&r1=SELECT+SLEEP(60)+AS+" + marker);
  });
  const auto running = [&] {
    return session.Column("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                          "'SELECT SLEEP(60) AS " + marker + "%'")[0] != "0";
  };
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (!running() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(running()) << "the tracked request never ran";
  const std::string note = web.StateFolder() + "/" + kTunnelScriptKillToken + ".thread";
  EXPECT_TRUE(std::filesystem::exists(note));
  const std::string noted = TunnelScriptKillFileBytes(note);

  struct Case {
    const char* name;
    std::string fields;
    std::string refusal;
  };
  const Case cases[] = {
      {"wrong password",
       TunnelScriptKillFieldsWithLogin(db.user, db.password + "-wrong") +
           "&kill=" + kTunnelScriptKillToken,
       "Access denied"},
      {"another user who can log in",
       TunnelScriptKillFieldsWithLogin(other_user, "other-pw") + "&kill=" + kTunnelScriptKillToken,
       "err:not allowed"},
      {"a token that is none", own + "&kill=" + std::string(kTunnelScriptKillToken) + "x",
       "err:bad request token"},
      {"statements beside it", own + "&kill=" + kTunnelScriptKillToken + "&r1=DO+1",
       "err:bad request token"},
      {"a request tracked under its token, by another user who can log in",
       TunnelScriptKillFieldsWithLogin(other_user, "other-pw") + "&track=" +
           kTunnelScriptKillToken + "&r1=DO+1",
       "err:the request token " + std::string(kTunnelScriptKillToken) + " is already in use"},
      {"a request tracked under its token, by its own login",
       own + "&track=" + kTunnelScriptKillToken + "&r1=DO+1",
       "err:the request token " + std::string(kTunnelScriptKillToken) + " is already in use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = Post(web, c.fields);
    EXPECT_TRUE(reply.starts_with("err:")) << reply;
    EXPECT_NE(reply.find(c.refusal), std::string::npos) << reply;
    EXPECT_TRUE(running());
    EXPECT_EQ(TunnelScriptKillFileBytes(note), noted) << "the note changed hands";
  }

  EXPECT_EQ(
      ParseTunnelReply(Post(web, own + "&kill=" + kTunnelScriptKillToken), TReplyKind::kConnect)
          .at(0),
      "killed");
  ASSERT_EQ(tracked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(tracked.get().starts_with("err:"));
  EXPECT_FALSE(running());
  const Clock::time_point gone_by = Clock::now() + std::chrono::seconds(5);
  while (std::filesystem::exists(note) && Clock::now() < gone_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(std::filesystem::exists(note));
  EXPECT_EQ(
      ParseTunnelReply(Post(web, own + "&kill=" + kTunnelScriptKillToken), TReplyKind::kConnect)
          .at(0),
      "not running");
}

// A tracked request whose web server process died (killed outright, as a crash would) cannot
// remove its note: its statement runs on on the database server, or its connection has ended
// there meanwhile. A kill of its token by its login ends what still runs, and the note goes with
// the connection.
TEST_F(TunnelScriptKill, NoteOfARequestWhoseProcessDiedGoesWithItsConnection) {
  struct Case {
    const char* name;
    const char* token;
    bool ended_before_kill;  // the server's administrator ended the connection
    const char* answer;      // of the kill
  };
  const Case cases[] = {
      {"statement running on", "11111111111111111111111111111111", false, "killed"},
      {"connection ended meanwhile", "22222222222222222222222222222222", true, "not running"},
  };
  const test::TestServer& db = test::GetTestServer();
  test::PlainSession session;
  test::PrivateTunnelServer& web = Web();
  const std::string own = TunnelScriptKillFieldsWithLogin(db.user, db.password);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string marker = test::UniqueName("orphan");
    auto tracked = std::async(std::launch::async, [&]() -> std::string {
      try {
        return Post(web, own + "&track=" + c.token + "&r1=SELECT+SLEEP(60)+AS+" + marker);
      } catch (const ETunnelError& error) {
        return error.what();
      }
    });
    // The id and the client's "host:port" of the statement's connection, while it runs.
    const auto connection = [&](const char* column) {
      const std::vector<std::string> values =
          session.Column(std::string("SELECT ") + column +
                         " FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(60) AS " +
                         marker + "'");
      return values.empty() ? std::string() : values[0];
    };
    ASSERT_TRUE(TunnelScriptKillAwait([&] { return !connection("ID").empty(); },
                                      std::chrono::seconds(20)))
        << "the tracked request never ran";
    const std::string host = connection("HOST");
    web.KillWorkerConnectedFrom(std::stoi(host.substr(host.rfind(':') + 1)));
    ASSERT_EQ(tracked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const std::string reply = tracked.get();
    EXPECT_NE(reply.find("ended the reply early"), std::string::npos) << reply;
    const std::string note = web.StateFolder() + "/" + c.token + ".thread";
    EXPECT_TRUE(std::filesystem::exists(note));
    EXPECT_FALSE(connection("ID").empty()) << "the statement ended with the process";
    if (c.ended_before_kill) {
      // KILL returns before the connection has ended: until it has, a second KILL of it is
      // taken too.
      const std::string id = connection("ID");
      session.Exec("KILL CONNECTION " + id);
      ASSERT_TRUE(TunnelScriptKillAwait(
          [&] {
            return session.Column("SELECT ID FROM information_schema.PROCESSLIST WHERE ID = " + id)
                .empty();
          },
          std::chrono::seconds(10)))
          << "the killed connection never ended";
    }
    EXPECT_EQ(ParseTunnelReply(Post(web, own + "&kill=" + c.token), TReplyKind::kConnect).at(0),
              c.answer);
    EXPECT_FALSE(std::filesystem::exists(note)) << "the note outlived its connection";
    EXPECT_TRUE(
        TunnelScriptKillAwait([&] { return connection("ID").empty(); }, std::chrono::seconds(10)))
        << "the statement runs on";
  }
}

}  // namespace
}  // namespace dv
