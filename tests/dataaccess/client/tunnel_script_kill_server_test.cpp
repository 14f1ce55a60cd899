// Ending a request on the database server through the real tunnel script (tunnel/orvproxy.php
// on a PHP web server of the test's own): a request that carries a token (field track) can be
// ended by a request with that token (field kill) of the same login, and by no other.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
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

// A tracked request waits in a long statement; kills with another login, a bad token or
// statements beside it are refused and end nothing; the request's own login ends it at once,
// the statement is gone from the server, and so is the script's note of the request.
TEST(TunnelScriptKill, TrackedRequestIsEndedOnlyWithItsOwnLogin) {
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
  test::PrivateTunnelServer web;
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

  struct Case {
    const char* name;
    std::string fields;
    const char* refusal;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = Post(web, c.fields);
    EXPECT_TRUE(reply.starts_with("err:")) << reply;
    EXPECT_NE(reply.find(c.refusal), std::string::npos) << reply;
    EXPECT_TRUE(running());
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

}  // namespace
}  // namespace dv
