// The HTTP tunnel's transport: the requests a tunnelled handle sends (observed by a recording
// script on a loopback PHP server), the secret and HTTP authentication, HTTP failures, and the
// tunnel script's own checks (the real script on a loopback PHP server, against the test
// server).
#include "dataaccess/client/http_tunnel.h"

#include <arpa/inet.h>
#include <errmsg.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/client/database_components.h"
#include "dataaccess/client/mysql_client_api.h"
#include "tests/dataaccess/child_process.h"
#include "tests/dataaccess/tunnel_payload.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

extern char** environ;

namespace dv {
namespace {

using test::ChildProcess;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// ---- Helpers: payload building, child processes, loopback servers ------------------------------

using test::Str;
using test::Value;


// Binds to port 0, which makes the kernel pick a free port, and reads the choice back with
// getsockname. The port is given up again on return, so the number is a hint and not a
// reservation; PhpServer copes with that by trying again with a new one.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Makes one TCP connection and drops it without sending anything, which is enough to tell whether
// a server is listening yet.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// PHP's built-in web server on loopback, serving a folder.
class PhpServer {
 public:
  explicit PhpServer(const std::string& root) {
    // Each attempt takes a new port, so losing one to another process costs an attempt and not the
    // test. A non-null process_ marks success and ends the loop.
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
      port_ = FreeLoopbackPort();
      // The log goes into the parent of the served folder, so it is not among the files the server
      // offers, and the port in its name keeps the attempts apart.
      process_ = std::make_unique<ChildProcess>(
          std::vector<std::string>{"php", "-S", "127.0.0.1:" + std::to_string(port_), "-t", root},
          root + "/../php-" + std::to_string(port_) + ".log", false);
      // Waits up to 200 times 50 ms, about ten seconds, and stops early when the process has
      // exited or the port answers.
      for (int i = 0; i < 200 && process_->Running() && !Accepts(port_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Both conditions are needed: if another process holds the port, the connection succeeds
      // although PHP has already exited.
      if (!process_->Running() || !Accepts(port_)) process_.reset();
    }
    // A constructor cannot use the ASSERT macros, which return from the function, so the failure
    // is recorded and the object stays without a process.
    if (!process_) ADD_FAILURE() << "PHP's built-in server did not start";
  }
  // The path is appended after the slash, so callers pass it without a leading one; it may carry a
  // query string.
  std::string Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
  }

 private:
  // The port of the latest attempt. It is meaningful only while process_ is set.
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// A script that records every request ("method|user agent|content type|body" per line; the
// secret header and HTTP authentication as "secret=<value>" or "no secret", "|user:password"
// per line in headers.log) and answers with the file reply.bin (two zero counts when there is
// none), or with an "err:" reply when the body contains "FAIL", or "LATE" and the commit field.
constexpr char kRecorderScript[] = R"php(<?php
$body = file_get_contents('php://input');
file_put_contents(__DIR__ . '/requests.log', $_SERVER['REQUEST_METHOD'] . '|'
    . ($_SERVER['HTTP_USER_AGENT'] ?? '') . '|' . ($_SERVER['CONTENT_TYPE'] ?? '') . '|'
    . $body . "\n", FILE_APPEND);
file_put_contents(__DIR__ . '/headers.log',
    (isset($_SERVER['HTTP_X_ORV_SECRET']) ? 'secret=' . $_SERVER['HTTP_X_ORV_SECRET'] : 'no secret')
    . '|' . ($_SERVER['PHP_AUTH_USER'] ?? '') . ':' . ($_SERVER['PHP_AUTH_PW'] ?? '') . "\n",
    FILE_APPEND);
if (strpos($body, 'FAIL') !== false ||
    (strpos($body, 'LATE') !== false && strpos($body, 'commit=1') !== false)) {
  echo 'err:statement failed';
  return;
}
$reply = __DIR__ . '/reply.bin';
echo file_exists($reply) ? file_get_contents($reply) : "OK:\x010\x010";
)php";

// Each test runs against its own folder and PHP server. It chooses the next answers through
// reply.bin and afterwards reads from the log files what the client sent.
class RecordingTunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(Root());
    WriteFileBytes(Root() + "/tunnel.php", kRecorderScript);
    // The body begins like a good reply, so a client that looked at the text before the HTTP
    // status would take this for success.
    WriteFileBytes(Root() + "/status500.php", "<?php http_response_code(500); echo 'OK:';");
    // The script's own failure with an error status: a message with control characters, longer
    // than the client shows.
    WriteFileBytes(Root() + "/status503err.php",
                   "<?php http_response_code(503); echo \"err:line one\\nline\\x07two\", "
                   "str_repeat('m', 400);");
    // The folder and scripts are in place before the server starts, because the server is given
    // the folder as its root.
    server_ = std::make_unique<PhpServer>(Root());
  }
  std::string Root() const { return dir_.Path() + "/www"; }
  std::string Url() const { return server_->Url("tunnel.php"); }
  // The script reads the file at each request, so a reply stays in force until the next call.
  // Tests use this to set a greeting before connecting and a statement's answer after it.
  void SetReply(std::string_view reply) { WriteFileBytes(Root() + "/reply.bin", reply); }
  // The requests as sent, but for the token each request that runs statements carries (field
  // track, a new one every time), which is checked and left out.
  std::vector<std::string> Requests() const {
    // The lookahead checks for the following "&" without consuming it, so cutting the field out
    // leaves "...&r1=" properly joined. A token that is not 32 lower-case hex digits does not
    // match, stays in the text and makes the comparison fail.
    static const std::regex kTrack("&track=[0-9a-f]{32}(?=&|$)");
    std::vector<std::string> requests = LogLines("requests.log");
    for (std::string& request : requests) request = std::regex_replace(request, kTrack, "");
    return requests;
  }
  // The tokens the requests carried, in order ("" for a request without one).
  std::vector<std::string> TrackTokens() const {
    // Same pattern as in Requests, with the token captured. A request without one adds an empty
    // string, so positions here match those in Requests.
    static const std::regex kTrack("&track=([0-9a-f]{32})(?=&|$)");
    std::vector<std::string> tokens;
    for (const std::string& request : LogLines("requests.log")) {
      std::smatch match;
      tokens.push_back(std::regex_search(request, match, kTrack) ? match[1].str() : "");
    }
    return tokens;
  }
  std::vector<std::string> Headers() const { return LogLines("headers.log"); }
  std::vector<std::string> LogLines(const std::string& name) const {
    std::vector<std::string> lines;
    const std::string log = ReadFileBytes(Root() + "/" + name);
    std::size_t start = 0;
    // Splits at line ends and ignores text after the last one; the recorder ends each record with
    // a line end, so finished records are not lost.
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(log.substr(start, end - start));
    return lines;
  }
  // Both logs are emptied together so that their lines keep matching request for request. The
  // recorder appends, so it simply goes on in the empty files.
  void ClearRequests() {
    WriteFileBytes(Root() + "/requests.log", "");
    WriteFileBytes(Root() + "/headers.log", "");
  }

  // A tunnelled handle connected through the recorder (host "h", no port, user "u",
  // password "p", database "db"); the connect request is not kept in the log.
  void Connect(myapi::TMySqlHandle& handle) {
    // Passing a URL to mysql_init is what makes the handle a tunnelled one. A failed ASSERT leaves
    // just this helper, and the calling test body goes on.
    ASSERT_EQ(myapi::mysql_init(&handle, Url()), &handle);
    ASSERT_EQ(myapi::mysql_real_connect(&handle, "h", "u", "p", "db", 0, nullptr, 0), &handle)
        << myapi::mysql_error(&handle);
    ClearRequests();
  }

  // Declared before server_ because members are destroyed in reverse order: the server goes first,
  // then the folder it serves.
  TempDir dir_;
  std::unique_ptr<PhpServer> server_;
};

// ---- Requests a tunnelled handle sends --------------------------------------------------------

TEST_F(RecordingTunnel, ConnectPostsTheFormFieldsInOrderWithTheCommitField) {
  myapi::TMySqlHandle handle;
  ASSERT_EQ(myapi::mysql_init(&handle, Url()), &handle);
  EXPECT_TRUE(myapi::IsTunnelled(&handle));
  // Options have to be set before the connect, which sends the character set as a field of its own
  // between dbname and commit.
  EXPECT_EQ(myapi::mysql_options(&handle, MYSQL_SET_CHARSET_NAME, "utf8mb4"), 0);
  EXPECT_EQ(myapi::mysql_options(&handle, MYSQL_OPT_COMPRESS, nullptr), 0);  // ignored
  // The values are picked for their reserved characters: "&" becomes %26, "=" %3D, "%" %25 and "+"
  // %2B, while a space turns into "+". Without the escaping "me&you" would split into two fields.
  ASSERT_EQ(myapi::mysql_real_connect(&handle, "db host", "me&you", "p=%+ w", "d", 3306, nullptr,
                                      CLIENT_MULTI_RESULTS),
            &handle);
  // Neither the compression option nor the client flags show up in the request. The connect itself
  // travels as the statement "connect" in r1.
  const std::vector<std::string> expected = {
      "POST|ORV|application/x-www-form-urlencoded|server=mysql&host=db+host&port=3306&"
      "user=me%26you&password=p%3D%25%2B+w&dbname=d&charset=utf8mb4&commit=1&r1=connect"};
  EXPECT_EQ(Requests(), expected);
}

TEST_F(RecordingTunnel, PortTextIsTheSocketOrTheDecimalPortOrEmptyForZero) {
  struct Case {
    unsigned int port;
    const char* socket;
    std::string expected;
  };
  // A non-empty socket wins over the port, and an empty one counts as none. Port 0 is sent as
  // empty text and not as "0", which leaves the choice of a default to the script.
  const Case cases[] = {{0, nullptr, "port=&"},
                        {0, "", "port=&"},
                        {3307, nullptr, "port=3307&"},
                        {3307, "/run/mysqld/mysqld.sock", "port=/run/mysqld/mysqld.sock&"}};
  for (const Case& c : cases) {
    myapi::TMySqlHandle handle;
    // The logs gather over the whole loop, so without this the count of one request below would
    // hold for the first case only.
    ClearRequests();
    ASSERT_EQ(myapi::mysql_init(&handle, Url()), &handle);
    ASSERT_EQ(myapi::mysql_real_connect(&handle, "h", "u", "p", "d", c.port, c.socket, 0), &handle);
    ASSERT_EQ(Requests().size(), 1u);
    // The "&" on both sides pins the whole field: "&port=&" cannot be found in a request that
    // holds "&port=3307&".
    EXPECT_NE(Requests()[0].find("&" + c.expected), std::string::npos) << Requests()[0];
  }
}

// The host and port go to the script as the user gave them: on the web server "localhost"
// means its own default socket, which a rewrite to 127.0.0.1 would bypass.
TEST_F(RecordingTunnel, ConnectionSendsHostAndPortAsGiven) {
  struct Case {
    const char* host;
    const char* port;
    std::string expected;
  };
  // The values pass through the database component, which trims the blanks around the host but
  // does not replace localhost or fill in an empty host or port.
  const Case cases[] = {{"localhost", "3306", "host=localhost&port=3306&"},
                        {"localhost", "", "host=localhost&port=&"},
                        {" localhost ", "/var/run/mysqld/mysqld.sock",
                         "host=localhost&port=/var/run/mysqld/mysqld.sock&"},
                        {"", "3307", "host=&port=3307&"},
                        {"db.example.com", "3307", "host=db.example.com&port=3307&"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + std::string(" ") + c.port);
    TZMySqlDatabase database;
    database.SetHost(c.host);
    database.SetPort(c.port);
    database.SetLogin("u");
    database.SetDatabase("d");
    database.SetUseTunnel(true);
    database.SetTunnelUrl(Url());
    TZMySqlTransact transact;
    transact.SetDatabase(&database);
    ClearRequests();
    // The result of connecting is not the point here. It may send further requests, so just the
    // first one is examined, after a check that there is one.
    transact.Connect();
    const std::vector<std::string> requests = Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].find("&" + c.expected), std::string::npos) << requests[0];
  }
}

// A block goes in one request with the fields each, stop and check after the commit field; the
// reply must fit the block.
TEST_F(RecordingTunnel, BlockRunsInOneRequestAndItsReplyMustFit) {
  myapi::TMySqlHandle handle;
  // The answer to a connect carries the server version, the script's level and the largest request
  // it takes. The level decides which kinds of request the client may send.
  SetReply("OK:" + Str("10.11.6-MariaDB") + Str("2") + Str("8388608"));
  Connect(handle);
  TZMyHttpConnection* tunnel = myapi::TunnelConnection(&handle);
  ASSERT_NE(tunnel, nullptr);
  EXPECT_EQ(tunnel->ScriptLevel(), 2);
  EXPECT_EQ(tunnel->ScriptRequestLimit(), 8388608u);

  // A block's answer holds the word "block", the outcome, a text that is empty here, and then one
  // string per statement: "=1" for success with one row, "!1062:Duplicate" for an error number and
  // its message.
  const std::string head = "OK:" + Str("block");
  struct Case {
    const char* name;
    std::string reply;
    bool ok;
  };
  // Two statements are sent. Fewer answers are accepted, since a block that stops early leaves the
  // rest unanswered, but three answers cannot belong to it and are rejected.
  const Case cases[] = {
      {"committed", head + Str("committed") + Str("") + Str("=1") + Str("!1062:Duplicate"), true},
      {"stopped early", head + Str("rolled back") + Str("") + Str("=1"), true},
      {"more answers than statements",
       head + Str("committed") + Str("") + Str("=1") + Str("=1") + Str("=1"), false},
      {"unknown outcome", head + Str("done") + Str("") + Str("=1"), false},
      {"answer without its marker", head + Str("committed") + Str("") + Str("1"), false},
      {"a statement reply", "OK:" + Str("0") + Str("1"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetReply(c.reply);
    ClearRequests();
    try {
      // The second argument has one flag per statement and is sent as digits, so {false, true}
      // becomes check=01. The last argument asks the block to stop at a failure and is sent as
      // stop=1.
      const TTunnelBlockReply reply =
          tunnel->RunBlock({"INSERT a", "UPDATE b"}, {false, true}, true);
      EXPECT_TRUE(c.ok);
      ASSERT_FALSE(reply.Statements.empty());
      EXPECT_FALSE(reply.Statements[0].Failed);
      EXPECT_EQ(reply.Statements[0].Rows, 1);
      // The "stopped early" reply has a single answer, so the second one is looked at only when it
      // is there.
      if (reply.Statements.size() > 1) {
        EXPECT_TRUE(reply.Statements[1].Failed);
        EXPECT_EQ(reply.Statements[1].ErrorNumber, 1062);
        EXPECT_EQ(reply.Statements[1].Message, "Duplicate");
      }
    } catch (const ETunnelError& error) {
      EXPECT_FALSE(c.ok) << error.Message();
      // The search text is spelled the way the client's message spells it. The exception and the
      // handle must report the same text, because callers may look at either.
      EXPECT_NE(error.Message().find("mailformed"), std::string::npos) << error.Message();
      EXPECT_EQ(myapi::mysql_error(&handle), error.Message());
    }
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("&dbname=db&commit=1&each=1&stop=1&check=01&r1=INSERT+a&"
                               "r2=UPDATE+b"),
              std::string::npos)
        << requests[0];
  }
  // A script that does not run blocks, and one whose requests are too small for the block.
  SetReply("OK:" + Str("10.11.6-MariaDB") + Str("2") + Str("300"));
  // Connecting the same handle again replaces the level and the limit learned before, while the
  // tunnel pointer taken earlier remains the one in use.
  ASSERT_EQ(myapi::mysql_real_connect(&handle, "h", "u", "p", "db", 0, nullptr, 0), &handle);
  // The statement alone is 300 characters, so with the other form fields around it the request
  // passes the limit of 300.
  EXPECT_THROW(tunnel->RunBlock({std::string(300, 'x')}, {false}, false), ETunnelError);
  // A greeting with nothing but the version counts as level 1, which is below what a block needs.
  SetReply("OK:" + Str("5.7.44"));
  ASSERT_EQ(myapi::mysql_real_connect(&handle, "h", "u", "p", "db", 0, nullptr, 0), &handle);
  EXPECT_EQ(tunnel->ScriptLevel(), 1);
  ClearRequests();
  EXPECT_THROW(tunnel->RunBlock({"INSERT a"}, {false}, false), ETunnelError);
  // The block is refused on the client's side before anything goes out, so the script cannot have
  // run part of it.
  EXPECT_TRUE(Requests().empty());
}

// A block asks for its statements' warnings only when told to (field warnings); their answers
// are read within bounds: the first few messages, each cut short, whatever the script sends.
TEST_F(RecordingTunnel, BlockWarningsAreAskedForWhenToldAndReadWithinBounds) {
  myapi::TMySqlHandle handle;
  SetReply("OK:" + Str("10.11.6-MariaDB") + Str("2") + Str("8388608"));
  Connect(handle);
  TZMyHttpConnection* tunnel = myapi::TunnelConnection(&handle);
  ASSERT_NE(tunnel, nullptr);
  const std::string long_message = "Warning 1265: " + std::string(2000, 'm');
  // In the first answer "2" is the row count and "7" the number of warnings, with one message per
  // line after it. The third answer has "x" where a number belongs, which is read as no warnings
  // and does not spoil its row count of 3.
  SetReply("OK:" + Str("block") + Str("committed") + Str("") +
           Str("=2;7\nWarning 1265: a\n" + long_message + "\nWarning 1366: c\nWarning 1: d") +
           Str("=1") + Str("=3;x"));
  // The same reply is read in both rounds. The setting changes what is asked for, not how an
  // answer is understood.
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    tunnel->SetAsksWarnings(asked);
    ClearRequests();
    const TTunnelBlockReply reply =
        tunnel->RunBlock({"INSERT a", "UPDATE b", "UPDATE c"}, {false, false, false}, true);
    ASSERT_EQ(reply.Statements.size(), 3u);
    EXPECT_EQ(reply.Statements[0].Rows, 2);
    EXPECT_EQ(reply.Statements[0].Warnings.Count, 7u);
    // Of the four messages the first three are kept, and the second is cut from 2014 characters to
    // 512. The count stays 7 as reported, so it may exceed the number of messages.
    EXPECT_EQ(reply.Statements[0].Warnings.Messages,
              (std::vector<std::string>{"Warning 1265: a", long_message.substr(0, 512),
                                        "Warning 1366: c"}));
    EXPECT_EQ(reply.Statements[1].Rows, 1);
    EXPECT_EQ(reply.Statements[1].Warnings.Count, 0u);
    EXPECT_EQ(reply.Statements[2].Rows, 3);
    EXPECT_EQ(reply.Statements[2].Warnings.Count, 0u);
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].find("&warnings=1&") != std::string::npos, asked) << requests[0];
  }
}

TEST_F(RecordingTunnel, TransactionEmulationSendsTheOpenTransactionWithEveryRequest) {
  // One statement of a case, with the requests it has to cause. An empty list means that nothing
  // may be sent, which matters as much as the wording of a request.
  struct Step {
    const char* statement;
    std::vector<std::string> requests;  // sent for this statement: fields after dbname
    bool ok = true;
  };
  struct Case {
    const char* name;
    bool emulation;
    std::vector<Step> steps;
  };
  // An open transaction is repeated from its start in each request, and the commit field is added
  // at the end. In the first case "SELECT 1" goes out as r2 after INSERT A but is missing from the
  // next request, so a read is not kept for repetition. "INSERT LATE" is accepted while the
  // transaction is open, because the recorder refuses it only together with commit=1; that is how
  // a failing COMMIT is produced.
  const std::vector<Case> cases = {
      {"BEGIN in any case opens a transaction silently; COMMIT sends it with the commit field",
       true,
       {{"  bEgIn \n", {}},
        {"INSERT A", {"r1=INSERT+A"}},
        {"SELECT 1", {"r1=INSERT+A&r2=SELECT+1"}},
        {"INSERT B", {"r1=INSERT+A&r2=INSERT+B"}},
        {"COMMIT", {"commit=1&r1=INSERT+A&r2=INSERT+B"}},
        {"INSERT C", {"commit=1&r1=INSERT+C"}}}},
      {"other ways of opening a transaction are ordinary statements",
       true,
       {{"START TRANSACTION", {"commit=1&r1=START+TRANSACTION"}},
        {"BEGIN WORK", {"commit=1&r1=BEGIN+WORK"}}}},
      {"COMMIT or END outside a transaction sends nothing", true, {{"COMMIT", {}}, {"end", {}}}},
      {"ROLLBACK drops the transaction without a request",
       true,
       {{"BEGIN", {}},
        {"INSERT A", {"r1=INSERT+A"}},
        {"Rollback", {}},
        {"INSERT B", {"commit=1&r1=INSERT+B"}}}},
      {"SET and blob_read are not sent again; blob_READ and others are",
       true,
       {{"BEGIN", {}},
        {"set @a=1", {"r1=set+@a%3D1"}},
        {"blob_read 1", {"r1=blob_read+1"}},
        {"blob_READ 2", {"r1=blob_READ+2"}},
        {"END", {"commit=1&r1=blob_READ+2"}}}},
      {"a failed statement leaves the transaction, so later ones and COMMIT succeed",
       true,
       {{"BEGIN", {}},
        {"INSERT A", {"r1=INSERT+A"}},
        {"INSERT FAIL", {"r1=INSERT+A&r2=INSERT+FAIL"}, false},
        {"INSERT B", {"r1=INSERT+A&r2=INSERT+B"}},
        {"COMMIT", {"commit=1&r1=INSERT+A&r2=INSERT+B"}}}},
      {"a failed COMMIT ends the transaction",
       true,
       {{"BEGIN", {}},
        {"INSERT LATE", {"r1=INSERT+LATE"}},
        {"commit", {"commit=1&r1=INSERT+LATE"}, false},
        {"INSERT C", {"commit=1&r1=INSERT+C"}}}},
      {"without emulation every statement commits at once",
       false,
       {{"BEGIN", {}},
        {"INSERT A", {"commit=1&r1=INSERT+A"}},
        {"INSERT B", {"commit=1&r1=INSERT+B"}},
        {"COMMIT", {}}}},
      {"empty statements send nothing", true, {{"", {}}, {" \t\r\n", {}}}},
  };
  // The connection data is sent again with each request, since a request has to stand on its own;
  // the expected texts below therefore list just what follows dbname.
  const std::string prefix =
      "POST|ORV|application/x-www-form-urlencoded|server=mysql&host=h&port=&user=u&password=p&"
      "dbname=db&";
  // Kept outside the loops, so a token repeated in another step or on another handle is noticed
  // too.
  std::set<std::string> tokens;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    myapi::TMySqlHandle handle;
    Connect(handle);
    // Emulation is a setting of the handle and is set after the connect, so the connect request is
    // not affected by it.
    myapi::mysql_set_transaction_emulation(&handle, c.emulation);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.statement);
      const int rc = myapi::mysql_query(&handle, step.statement);
      // A failure is returned as CR_UNKNOWN_ERROR itself, not just as some non-zero value, and
      // mysql_errno gives the same number. A later success clears both the number and the text.
      EXPECT_EQ(rc, step.ok ? 0 : CR_UNKNOWN_ERROR);
      EXPECT_EQ(myapi::mysql_errno(&handle), step.ok ? 0u : unsigned{CR_UNKNOWN_ERROR});
      // The recorder answers "err:statement failed"; the client drops the "err:" mark and puts
      // "http: " in front.
      EXPECT_EQ(myapi::mysql_error(&handle), std::string(step.ok ? "" : "http: statement failed"));
      std::vector<std::string> expected;
      for (const std::string& request : step.requests) expected.push_back(prefix + request);
      EXPECT_EQ(Requests(), expected);
      // Each request carries a token of its own, under which it can be ended on the server.
      for (const std::string& token : TrackTokens()) {
        EXPECT_FALSE(token.empty()) << "a request without its token";
        EXPECT_TRUE(tokens.insert(token).second) << "a token used twice: " << token;
      }
      // Each step starts with empty logs, so its expected list covers its own requests and not
      // those of earlier steps.
      ClearRequests();
    }
    // Each case ends outside a transaction, whether by COMMIT, ROLLBACK or a failed COMMIT, so no
    // statement may be left waiting for repetition.
    EXPECT_TRUE(handle.tunnel->PendingStatements().empty());
  }
}

TEST_F(RecordingTunnel, StatementTextIsSentWithItsLengthAndBytesUnchanged) {
  myapi::TMySqlHandle handle;
  Connect(handle);
  // The length of 14 is given explicitly because the text holds a zero byte, at which a plain C
  // string would end.
  const std::string statement("SELECT '\0\x01\xC3\xA4\xFF'", 14);
  ASSERT_EQ(myapi::mysql_real_query(&handle, statement.data(), statement.size()), 0);
  ASSERT_EQ(Requests().size(), 1u);
  const std::string request = Requests()[0];
  // The bytes 0 and 1 are escaped as %00 and %01, whereas the quotes and the bytes above 0x7F go
  // through as they are. The token is already cut out by Requests, so r1 is the last field.
  EXPECT_EQ(request.substr(request.find("&r1=")), "&r1=SELECT+'%00%01\xC3\xA4\xFF'");
}

TEST_F(RecordingTunnel, ResultDescribesFieldsAndRowsOfTheReply) {
  myapi::TMySqlHandle handle;
  SetReply("OK:" + Str("5.5.5-10.11.6-MariaDB-log"));
  Connect(handle);
  // The leading "5.5.5-", which MariaDB servers put before their real version, is removed before
  // the version is shown.
  EXPECT_STREQ(myapi::mysql_get_server_info(&handle), "10.11.6-MariaDB-log");
  EXPECT_EQ(myapi::mysql_ping(&handle), 0);

  const std::string long_value(25, 'v');
  // The reply gives the number of fields and of rows, then name, type, flags and length for each
  // field, then the values row by row. Type 509 is 256 + 253, and its low byte 253 is
  // MYSQL_TYPE_VAR_STRING.
  SetReply("OK:" + Str("3") + Str("3") +                                     //
           Str("id") + Str("3") + Str("53251") + Str("11") +                 //
           Str("name") + Str("509") + Str("4097") + Str("10") +              // type: low byte
           Str("data") + Str("252") + Str("144") + Str("4294967295") +       //
           Value("1") + Value(long_value) + Value(std::string("a\0b", 3)) +  //
           Value("2") + Value("") + Value(std::nullopt) +                    //
           Value("3") + Value(std::nullopt) + Value(""));
  ASSERT_EQ(myapi::mysql_query(&handle, "SELECT id, name, data FROM t"), 0);
  EXPECT_EQ(myapi::mysql_affected_rows(&handle), 3u);
  // From here on the result stands apart from the handle. It keeps its own rows and has to be
  // freed by the caller.
  myapi::TMySqlResultHandle* result = myapi::mysql_store_result(&handle);
  ASSERT_NE(result, nullptr);
  // Later statements on the connection do not disturb the result.
  SetReply("OK:" + Str("0") + Str("0"));
  ASSERT_EQ(myapi::mysql_query(&handle, "DO 1"), 0);

  EXPECT_EQ(myapi::mysql_num_fields(result), 3u);
  EXPECT_EQ(myapi::mysql_num_rows(result), 3u);
  struct Expected {
    const char* name;
    enum_field_types type;
    unsigned int flags;
    unsigned long length;
  };
  // The second field announces a length of 10 but holds a value of 25 characters, so its length is
  // raised to 25 to keep a buffer sized by it large enough.
  const Expected expected[] = {{"id", MYSQL_TYPE_LONG, 53251, 11},
                               {"name", MYSQL_TYPE_VAR_STRING, 4097, 25},  // raised to the data
                               {"data", MYSQL_TYPE_BLOB, 144, 4294967295ul}};
  for (unsigned int i = 0; i < 3; ++i) {
    MYSQL_FIELD* field = myapi::mysql_fetch_field(result);
    ASSERT_NE(field, nullptr);
    // The three ways to reach a field must give the same object, since callers compare and keep
    // these pointers. Only mysql_fetch_field moves the field position.
    EXPECT_EQ(field, myapi::mysql_fetch_field_direct(result, i));
    EXPECT_EQ(field, &myapi::mysql_fetch_fields(result)[i]);
    EXPECT_STREQ(field->name, expected[i].name);
    EXPECT_EQ(field->name_length, std::strlen(expected[i].name));
    EXPECT_EQ(field->type, expected[i].type);
    EXPECT_EQ(field->flags, expected[i].flags);
    EXPECT_EQ(field->length, expected[i].length);
    EXPECT_EQ(field->max_length, expected[i].length);
    // The reply has no table, original name or decimals, so these come as empty text and zero; the
    // strings are still valid pointers.
    EXPECT_STREQ(field->table, "");
    EXPECT_STREQ(field->org_name, "");
    EXPECT_EQ(field->decimals, 0u);
  }
  // The loop has moved the position past the third field. The end is reported as null, as is an
  // index outside the fields.
  EXPECT_EQ(myapi::mysql_fetch_field(result), nullptr);
  EXPECT_EQ(myapi::mysql_fetch_field_direct(result, 3), nullptr);
  EXPECT_EQ(myapi::mysql_field_seek(result, 1), 3u);  // the previous position
  EXPECT_STREQ(myapi::mysql_fetch_field(result)->name, "name");

  EXPECT_EQ(myapi::mysql_fetch_lengths(result), nullptr);  // no row fetched yet
  using Row = std::vector<std::optional<std::string>>;
  // The rows cover the three kinds of value that are easily mixed up: text with a zero byte
  // inside, empty text and NULL.
  const Row rows[] = {
      {"1", long_value, std::string("a\0b", 3)}, {"2", "", std::nullopt}, {"3", std::nullopt, ""}};
  for (const Row& expected_row : rows) {
    MYSQL_ROW row = myapi::mysql_fetch_row(result);
    ASSERT_NE(row, nullptr);
    unsigned long* lengths = myapi::mysql_fetch_lengths(result);
    ASSERT_NE(lengths, nullptr);
    for (unsigned int i = 0; i < 3; ++i) {
      if (!expected_row[i]) {
        // NULL and empty text both have length 0, so the pointer is what tells them apart: null
        // for NULL, valid for empty text.
        EXPECT_EQ(row[i], nullptr);
        EXPECT_EQ(lengths[i], 0u);
      } else {
        ASSERT_NE(row[i], nullptr);
        EXPECT_EQ(std::string(row[i], lengths[i]), *expected_row[i]);
        // A zero byte follows each value in addition to its length, so code that treats a value as
        // a C string works as well.
        EXPECT_EQ(row[i][lengths[i]], '\0');
      }
    }
  }
  EXPECT_EQ(myapi::mysql_fetch_row(result), nullptr);
  // At the end there is no current row, so the lengths are gone too and must not be used from an
  // earlier call.
  EXPECT_EQ(myapi::mysql_fetch_lengths(result), nullptr);
  // Row numbers start at 0, so seeking to 1 makes the row with id 2 the next one. Seeking past the
  // end, to 7, is allowed and the next fetch gives null.
  myapi::mysql_data_seek(result, 1);
  MYSQL_ROW row = myapi::mysql_fetch_row(result);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[0], "2");
  myapi::mysql_data_seek(result, 7);
  EXPECT_EQ(myapi::mysql_fetch_row(result), nullptr);
  myapi::mysql_free_result(result);
}

TEST_F(RecordingTunnel, StatementWithoutRowsGivesNoResultButTheAffectedRows) {
  myapi::TMySqlHandle handle;
  Connect(handle);
  // With a field count of 0 the second number is the count of affected rows, here 17, and no field
  // descriptions follow.
  SetReply("OK:" + Str("0") + Str("17"));
  ASSERT_EQ(myapi::mysql_query(&handle, "UPDATE t SET a = 1"), 0);
  // Null is not a failure here; callers tell the two apart by mysql_errno, which stays 0.
  EXPECT_EQ(myapi::mysql_store_result(&handle), nullptr);
  EXPECT_EQ(myapi::mysql_use_result(&handle), nullptr);
  EXPECT_EQ(myapi::mysql_affected_rows(&handle), 17u);
  // -1 means that there are no further results, whereas a positive number would be an error.
  EXPECT_EQ(myapi::mysql_next_result(&handle), -1);
  EXPECT_EQ(myapi::mysql_errno(&handle), 0u);
}

TEST_F(RecordingTunnel, MalformedReplyFailsTheStatementAndTheHandleStaysUsable) {
  myapi::TMySqlHandle handle;
  Connect(handle);
  // The head promises one field and five rows, but the string for the field's length is the last
  // one and no values follow. These are six strings of one length byte and one character, which
  // makes the 12 bytes named in the message.
  SetReply("OK:" + Str("1") + Str("5") + Str("a") + Str("3") + Str("0") + Str("1"));
  EXPECT_EQ(myapi::mysql_query(&handle, "SELECT a FROM t"), CR_UNKNOWN_ERROR);
  EXPECT_EQ(myapi::mysql_errno(&handle), unsigned{CR_UNKNOWN_ERROR});
  // Told by its size: the strings of such a reply may be a table's rows.
  EXPECT_EQ(std::string(myapi::mysql_error(&handle)),
            "http: mailformed responce: \"OK:\" and 12 bytes of strings that do not fit together");
  EXPECT_EQ(myapi::mysql_store_result(&handle), nullptr);
  // A proper answer clears the error of the statement before it, so the handle needs no new
  // connect.
  SetReply("OK:" + Str("0") + Str("1"));
  EXPECT_EQ(myapi::mysql_query(&handle, "DELETE FROM t"), 0);
  EXPECT_EQ(myapi::mysql_errno(&handle), 0u);
  EXPECT_STREQ(myapi::mysql_error(&handle), "");
}

// ---- Streamed reads ---------------------------------------------------------------------------

std::string Malformed(std::string_view body) {
  // Builds the expected message for a reply the client cannot read. The wording has to match the
  // client's letter for letter.
  return "http: mailformed responce \"" + std::string(body) + "\"";
}

// A read through a script of the streaming level takes the rows as the records come and ends
// only at the end record that counts them; a reply cut short, an error record or a record that
// does not fit fails the read after the rows before it, with the reason in the handle's error.
TEST_F(RecordingTunnel, StreamedReadEndsOnlyAtItsCountingEndRecord) {
  // In a streamed reply the second number of the head is 0, because the number of rows is not
  // known when the head is sent; the end record delivers it.
  const std::string head = "OK:" + Str("2") + Str("0") + Str("id") + Str("3") + Str("0") +
                           Str("11") + Str("v") + Str("253") + Str("0") + Str("10");
  // A row is one string that begins with "=" and holds the values of all fields, so the client can
  // tell whether a record has arrived whole before it hands out the row.
  const auto row = [](std::string_view id, std::optional<std::string_view> v) {
    return Str("=" + Value(id) + Value(v));
  };
  const std::string two_rows = row("1", "a") + row("2", std::nullopt);
  const std::string ended_early = "http: the web server ended the reply early";
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> rows;  // "id|v", NULL as "-"
    std::string error;              // the beginning of the error ("" none); at the query when
                                    // no row is expected and the head itself fails
    bool fails_at_query = false;
  };
  // Records are told apart by their first character: "=" for a row, "." for the end with its
  // count, "!" for an error. With ".3" after two rows the count does not fit, so the read fails
  // although both rows were delivered. The value of 300 characters checks a length that does not
  // fit in one byte.
  const Case cases[] = {
      {"complete", head + two_rows + Str(".2"), {"1|a", "2|-"}, ""},
      {"empty result", head + Str(".0"), {}, ""},
      {"long value",
       head + row("7", std::string(300, 'w')) + Str(".1"),
       {"7|" + std::string(300, 'w')},
       ""},
      {"no end record", head + two_rows, {"1|a", "2|-"}, ended_early + ", after 2 rows"},
      {"cut inside a record",
       head + row("1", "a") + row("2", "b").substr(0, 4),
       {"1|a"},
       ended_early + ", after 1 row"},
      {"error record",
       head + row("1", "a") + Str("!0:the tunnel script ran out of memory"),
       {"1|a"},
       "http: the tunnel script ran out of memory"},
      {"end record counts other rows",
       head + two_rows + Str(".3"),
       {"1|a", "2|-"},
       Malformed(".3")},
      {"bytes after the end record", head + Str(".0") + "x", {}, Malformed("x")},
      {"row with too few values",
       head + Str("=" + Value("1")),
       {},
       "http: mailformed responce: a row of 4 bytes whose values do not fit its fields"},
      {"record of another kind", head + Str("?"), {}, Malformed("?")},
      {"head cut short", "OK:" + Str("2") + Str("0") + Str("id"), {}, ended_early, true},
      {"err reply", "err:no such table", {}, "http: no such table", true},
      {"rows with a count in the head",
       "OK:" + Str("1") + Str("5") + Str("a") + Str("3") + Str("0") + Str("1") + Str(".0"),
       {},
       Malformed("OK:1 5"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    myapi::TMySqlHandle handle;
    // The third string of the greeting is the level, and level 3 makes the client ask for
    // streaming.
    SetReply("OK:" + Str("10.11.6-MariaDB") + Str("3") + Str("0"));
    Connect(handle);
    SetReply(c.reply);
    const std::string statement = "SELECT id, v FROM t";
    // The length is passed along because the statement is handled as bytes and not as a C string.
    const int rc = myapi::mysql_real_query_streamed(&handle, statement.data(),
                                                    static_cast<unsigned long>(statement.size()));
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_NE(Requests()[0].find("&commit=1&stream=1&r1=SELECT+id,+v+FROM+t"), std::string::npos)
        << Requests()[0];
    // A bad head is noticed while the query call is still running, so the call fails and there is
    // no result to read. Trouble after the head can only show up while rows are fetched.
    if (c.fails_at_query) {
      EXPECT_EQ(rc, CR_UNKNOWN_ERROR);
      EXPECT_EQ(std::string(myapi::mysql_error(&handle)).rfind(c.error, 0), 0u)
          << myapi::mysql_error(&handle);
      EXPECT_EQ(myapi::mysql_use_result(&handle), nullptr);
      continue;
    }
    ASSERT_EQ(rc, 0) << myapi::mysql_error(&handle);
    myapi::TMySqlResultHandle* result = myapi::mysql_use_result(&handle);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(myapi::mysql_num_fields(result), 2u);
    std::vector<std::string> rows;
    // A null row stands for the end of the data and for a failure alike. Callers must therefore
    // look at the handle's error after the loop before they take the rows as complete.
    while (MYSQL_ROW values = myapi::mysql_fetch_row(result)) {
      const unsigned long* lengths = myapi::mysql_fetch_lengths(result);
      ASSERT_NE(lengths, nullptr);
      rows.push_back(std::string(values[0], lengths[0]) + "|" +
                     (values[1] ? std::string(values[1], lengths[1]) : "-"));
    }
    EXPECT_EQ(rows, c.rows);
    const std::string error = myapi::mysql_error(&handle);
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(myapi::mysql_errno(&handle), 0u);
    } else {
      // Compares the beginning only, because the message may go on, for example with the number of
      // rows that arrived.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      EXPECT_EQ(myapi::mysql_errno(&handle), unsigned{CR_UNKNOWN_ERROR});
      // The failure stays: a later fetch does not read on.
      EXPECT_EQ(myapi::mysql_fetch_row(result), nullptr);
    }
    // The result has to be freed after a failed read just as after a complete one.
    myapi::mysql_free_result(result);
  }
}

// A script older than the streaming level gets the request without the stream field and
// answers with the whole result, as for any statement.
TEST_F(RecordingTunnel, OlderScriptAnswersAStreamedReadWhole) {
  myapi::TMySqlHandle handle;
  SetReply("OK:" + Str("10.11.6-MariaDB") + Str("2") + Str("0"));
  Connect(handle);
  // Here the head gives the real count: one field and two rows, with the values right behind the
  // field description and no records around them.
  SetReply("OK:" + Str("1") + Str("2") + Str("a") + Str("3") + Str("0") + Str("11") + Value("5") +
           Value("6"));
  const std::string statement = "SELECT a FROM t";
  // The caller uses the same function for both kinds of script and reads the result the same way.
  ASSERT_EQ(myapi::mysql_real_query_streamed(&handle, statement.data(),
                                             static_cast<unsigned long>(statement.size())),
            0);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].find("stream="), std::string::npos) << Requests()[0];
  myapi::TMySqlResultHandle* result = myapi::mysql_use_result(&handle);
  ASSERT_NE(result, nullptr);
  // The whole reply has been received, so the number of rows is known before the first fetch.
  EXPECT_EQ(myapi::mysql_num_rows(result), 2u);
  EXPECT_STREQ(myapi::mysql_fetch_row(result)[0], "5");
  EXPECT_STREQ(myapi::mysql_fetch_row(result)[0], "6");
  EXPECT_EQ(myapi::mysql_fetch_row(result), nullptr);
  myapi::mysql_free_result(result);
}

// ---- HTTP failures ----------------------------------------------------------------------------

TEST_F(RecordingTunnel, HttpFailuresBecomeTheHandlesErrorText) {
  WriteFileBytes(Root() + "/page.html", std::string(400, 'p'));
  struct Case {
    std::string url;
    std::string error;  // expected text, or its beginning when it ends with "*"
  };
  // "line one?line?two" is 17 characters long, and with 183 of the 400 letters it reaches the
  // limit of 200 for a script's message. The control characters are shown as "?". A page that is
  // no tunnel reply is quoted up to 300 of its 400 characters.
  const Case cases[] = {
      {server_->Url("status500.php"), "http: 500 Internal Server Error"},
      {server_->Url("status503err.php"),
       "http: 503 Service Unavailable: line one?line?two" + std::string(183, 'm')},
      {server_->Url("missing.php"), "http: 404 Not Found"},
      {server_->Url("page.html"), Malformed(std::string(300, 'p'))},
      {"http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/orvproxy.php", "http: *"},
      {"ftp://127.0.0.1/orvproxy.php", "http: *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    myapi::TMySqlHandle handle;
    ASSERT_EQ(myapi::mysql_init(&handle, c.url), &handle);
    EXPECT_EQ(myapi::mysql_real_connect(&handle, "h", "u", "p", "d", 0, nullptr, 0), nullptr);
    EXPECT_EQ(myapi::mysql_errno(&handle), unsigned{CR_UNKNOWN_ERROR});
    const std::string error = myapi::mysql_error(&handle);
    // Connection and protocol failures take their text from the HTTP library, so just the
    // beginning is fixed.
    if (c.error.ends_with("*")) {
      EXPECT_EQ(error.rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << error;
      // The pattern counts its "*" as well, so at least two characters must follow "http: "; a
      // message without a reason does not pass.
      EXPECT_GT(error.size(), c.error.size()) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    // The handle stays usable: the next statement is tried again.
    EXPECT_EQ(myapi::mysql_query(&handle, "SELECT 1"), CR_UNKNOWN_ERROR);
  }
}

TEST_F(RecordingTunnel, HttpRequestReportsProgressAndCanGet) {
  WriteFileBytes(Root() + "/page.html", std::string(100000, 'p'));
  // The session is created by the caller and passed to each request, which lets several exchanges
  // use the same one.
  THttpSession session;
  std::string reply;
  std::uint64_t last_read = 0, last_length = 0;
  int calls = 0;
  // The empty string is the body, and true selects GET, so nothing is posted. The reply is
  // returned through the argument before the callback.
  HttpRequest(session, server_->Url("page.html"), "", true, reply,
              [&](std::uint64_t read, std::uint64_t length) {
                // The byte count may stay the same between calls but must not go back, because a
                // progress display relies on it.
                EXPECT_GE(read, last_read);
                last_read = read;
                last_length = length;
                ++calls;
              });
  EXPECT_EQ(reply, std::string(100000, 'p'));
  // At least two calls show that progress is reported along the way; the last one has to reach the
  // full 100000 bytes.
  EXPECT_GE(calls, 2);
  EXPECT_EQ(last_read, 100000u);
  EXPECT_EQ(last_length, 100000u);
  // The same session serves the next exchange.
  HttpRequest(session, Url(), "r1=x", false, reply);
  // The literal is split because a hex escape in C++ takes all the hex digits that follow: "\x010"
  // would be a single byte of value 16 and not a byte 1 and the character "0".
  EXPECT_EQ(reply, std::string("OK:\x01"
                               "0\x01"
                               "0"));
}

// ---- Secret, HTTP authentication, plain-http warning ------------------------------------------

// The secret goes as its own header, only when the connection has one; the form body stays as
// it was. A secret that would break the header line is refused before anything is sent.
TEST_F(RecordingTunnel, SecretIsSentAsAHeaderOnlyWhenSet) {
  struct Case {
    const char* name;
    std::optional<std::string> secret;  // nullopt: never set
    std::string header;                 // the headers.log line ("" when nothing is sent)
    std::string error;
  };
  // A logged line ends in "|:" when no user and password were sent. An empty secret acts like one
  // that was never set, while blanks, "=", "&" and ";" arrive unchanged, since a header value is
  // not form-encoded.
  const Case cases[] = {
      {"never set", std::nullopt, "no secret|:", ""},
      {"set empty", "", "no secret|:", ""},
      {"set", "s3 cr=t&;x", "secret=s3 cr=t&;x|:", ""},
      {"line break", "a\r\nX-Other: 1", "", "http: the tunnel secret holds a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRequests();
    myapi::TMySqlHandle handle;
    ASSERT_EQ(myapi::mysql_init(&handle, Url()), &handle);
    if (c.secret) myapi::mysql_set_tunnel_secret(&handle, *c.secret);
    const bool connected =
        myapi::mysql_real_connect(&handle, "h", "u", "p", "db", 0, nullptr, 0) != nullptr;
    // Connecting has to succeed exactly when the case expects no error text.
    EXPECT_EQ(connected, c.error.empty());
    EXPECT_EQ(myapi::mysql_error(&handle), c.error);
    if (c.header.empty()) {
      EXPECT_TRUE(Requests().empty());
      continue;
    }
    EXPECT_EQ(myapi::mysql_query(&handle, "SELECT 1"), 0);
    // Two equal lines, one from the connect and one from the query: the header goes with each
    // request and not just with the first.
    EXPECT_EQ(Headers(), std::vector<std::string>(2, c.header));
    ASSERT_EQ(Requests().size(), 2u);
    // The full body is compared, which shows that the secret does not appear among the form
    // fields.
    EXPECT_EQ(Requests()[0],
              "POST|ORV|application/x-www-form-urlencoded|server=mysql&host=h&port=&"
              "user=u&password=p&dbname=db&commit=1&r1=connect");
  }
}

// User name and password in the URL reach the web server as HTTP authentication (the way to
// protect a script without a secret, over HTTPS).
TEST_F(RecordingTunnel, UserAndPasswordInTheUrlBecomeHttpAuthentication) {
  const std::string url = Url();
  const std::string with_login = "http://ann:p%40ss@" + url.substr(std::string("http://").size());
  myapi::TMySqlHandle handle;
  ASSERT_EQ(myapi::mysql_init(&handle, with_login), &handle);
  ASSERT_EQ(myapi::mysql_real_connect(&handle, "h", "u", "p", "db", 0, nullptr, 0), &handle)
      << myapi::mysql_error(&handle);
  // The recorder logs what PHP has decoded, so the password is back to "p@ss" and the login did
  // not remain part of the address.
  EXPECT_EQ(Headers(), std::vector<std::string>{"no secret|ann:p@ss"});
}

// The first connect to a plain http:// URL warns, once per URL in the process, through the hook;
// an https:// URL never does.
TEST_F(RecordingTunnel, PlainHttpUrlWarnsOncePerUrl) {
  std::vector<std::string> warnings;
  SetTunnelWarningHook([&](const std::string& text) { warnings.push_back(text); });
  // The hook refers to the local vector, so it must be gone before the vector is. This object is
  // declared after the vector and therefore destroyed before it, also when an ASSERT leaves the
  // test early.
  struct HookReset {
    ~HookReset() { SetTunnelWarningHook({}); }
  } reset;
  // URLs no other test of this process connects to.
  const std::string first = Url() + "?warned-once";
  const std::string second = Url() + "?warned-too";
  for (const std::string& url : {first, first, second, first, second}) {
    myapi::TMySqlHandle handle;
    ASSERT_EQ(myapi::mysql_init(&handle, url), &handle);
    ASSERT_EQ(myapi::mysql_real_connect(&handle, "h", "u", "p", "db", 0, nullptr, 0), &handle);
    EXPECT_EQ(myapi::mysql_query(&handle, "SELECT 1"), 0);
  }
  // Five connects use two URLs, so two warnings are expected, in the order of first use. The
  // queries in between add none.
  EXPECT_EQ(warnings,
            (std::vector<std::string>{PlainHttpWarning(first), PlainHttpWarning(second)}));

  // A failing connect warns too (the password went out all the same).
  warnings.clear();
  // The address has its own query string too, so an earlier warning cannot have used it up.
  const std::string unreachable =
      "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/orvproxy.php?warned-failing";
  myapi::TMySqlHandle handle;
  ASSERT_EQ(myapi::mysql_init(&handle, unreachable), &handle);
  EXPECT_EQ(myapi::mysql_real_connect(&handle, "h", "u", "p", "db", 0, nullptr, 0), nullptr);
  EXPECT_EQ(warnings, std::vector<std::string>{PlainHttpWarning(unreachable)});
}

// ---- The tunnel script's checks ---------------------------------------------------------------

// The real tunnel script (a copy of tunnel/orvproxy.php) on its own loopback PHP server, with
// the settings file a case writes beside it, reaching the test server.
class TunnelScriptChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("DV_SOURCE_DIR");
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on server_
    // being set.
    ASSERT_NE(source, nullptr) << "DV_SOURCE_DIR is not set (run the tests through ctest)";
    std::filesystem::create_directory(Root());
    // A copy is served instead of the source folder, so the settings files written by the cases
    // stay in the temporary folder.
    WriteFileBytes(Root() + "/orvproxy.php",
                   ReadFileBytes(std::string(source) + "/tunnel/orvproxy.php"));
    server_ = std::make_unique<PhpServer>(Root());
  }
  std::string Root() const { return dir_.Path() + "/www"; }
  std::string Url() const { return server_->Url("orvproxy.php"); }
  // Writes the settings file; "" removes it.
  void Configure(const std::string& settings) {
    // Called while the server is running: the script has to pick up the new settings with its next
    // request, without a restart.
    const std::string file = Root() + "/orvproxy.config.php";
    if (settings.empty())
      std::filesystem::remove(file);
    else
      WriteFileBytes(file, "<?php\n" + settings);
  }

  // Comes before server_ so that it is destroyed after it, as in RecordingTunnel.
  TempDir dir_;
  std::unique_ptr<PhpServer> server_;
};

// Every refusal of the script's checks reads "not allowed" and nothing more; the requests that
// pass them reach the server.
TEST_F(TunnelScriptChecks, RefusalsSayOnlyNotAllowedAndAllowedServersWork) {
  const test::TestServer& db = test::GetTestServer();
  const auto tcp_port = static_cast<unsigned int>(db.port);
  // The neighbouring port serves as one that is not on the list; above 65535 there is none, so 1
  // is taken instead.
  const unsigned int other_port = tcp_port == 65535 ? 1 : tcp_port + 1;
  const std::string port = std::to_string(tcp_port);
  // An entry is the host and the port joined by a colon; for a socket the path takes the place of
  // the port, as in the list with both.
  const std::string allow_tcp = "const ORV_ALLOWED_SERVERS = ['127.0.0.1:" + port + "'];\n";
  const std::string allow_both =
      "const ORV_ALLOWED_SERVERS = ['127.0.0.1:" + port + "', 'localhost:" + db.socket + "'];\n";
  // A separate switch from the list: the second case shows that a list without it leaves the
  // script refusing.
  const std::string configured = "const ORV_CONFIGURED = true;\n";
  const std::string with_secret = "const ORV_SECRET = 'k3y-of-the-owner';\n";
  struct Case {
    const char* name;
    std::string settings;  // "" : no settings file
    std::string host;
    unsigned int port;
    std::string socket;
    std::optional<std::string> secret;
    bool works;
  };
  const Case cases[] = {
      {"not configured: no settings file", "", "127.0.0.1", tcp_port, "", std::nullopt, false},
      {"not configured: allowed list only", allow_tcp, "127.0.0.1", tcp_port, "", std::nullopt,
       false},
      {"allowed host and port", configured + allow_tcp, "127.0.0.1", tcp_port, "", std::nullopt,
       true},
      {"host not allowed", configured + allow_tcp, "127.0.0.2", tcp_port, "", std::nullopt, false},
      {"host not allowed: localhost", configured + allow_tcp, "localhost", tcp_port, "",
       std::nullopt, false},
      {"port not allowed", configured + allow_tcp, "127.0.0.1", other_port, "", std::nullopt,
       false},
      {"empty port is 3306, not allowed", configured + allow_tcp, "127.0.0.1", 0, "", std::nullopt,
       false},
      {"socket path not allowed", configured + allow_tcp, "localhost", 0, db.socket, std::nullopt,
       false},
      {"other socket path not allowed", configured + allow_both, "localhost", 0, "/etc/passwd",
       std::nullopt, false},
      {"allowed socket path", configured + allow_both, "localhost", 0, db.socket, std::nullopt,
       true},
      {"host in other letters", configured + allow_both, "LocalHost", 0, db.socket, std::nullopt,
       true},
      {"no host is localhost", configured + allow_both, "", 0, db.socket, std::nullopt, true},
      {"defaults allow only the local server", configured, "127.0.0.1", tcp_port, "", std::nullopt,
       false},
      {"missing secret", configured + allow_tcp + with_secret, "127.0.0.1", tcp_port, "",
       std::nullopt, false},
      {"wrong secret", configured + allow_tcp + with_secret, "127.0.0.1", tcp_port, "",
       "k3y-of-the-owneR", false},
      {"secret of another length", configured + allow_tcp + with_secret, "127.0.0.1", tcp_port, "",
       "k3y", false},
      {"right secret", configured + allow_tcp + with_secret, "127.0.0.1", tcp_port, "",
       "k3y-of-the-owner", true},
      {"secret sent to a script without one", configured + allow_tcp, "127.0.0.1", tcp_port, "",
       "anything", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the whole settings file, so a secret or a list from the case before does
    // not carry over.
    Configure(c.settings);
    myapi::TMySqlHandle handle;
    ASSERT_EQ(myapi::mysql_init(&handle, Url()), &handle);
    if (c.secret) myapi::mysql_set_tunnel_secret(&handle, *c.secret);
    // The connect goes out as a request to the script, so a refusal by its checks already shows up
    // here. An empty socket is passed as null, which makes the port count.
    const bool connected =
        myapi::mysql_real_connect(&handle, c.host.c_str(), db.user.c_str(), db.password.c_str(),
                                  db.database.c_str(), c.port,
                                  c.socket.empty() ? nullptr : c.socket.c_str(), 0) != nullptr;
    if (!c.works) {
      EXPECT_FALSE(connected);
      // The full text is compared, so a refusal that gave away its reason, such as the host or the
      // secret, would fail the test.
      EXPECT_STREQ(myapi::mysql_error(&handle), "http: not allowed");
      // The statements of a refused connection are refused alike.
      EXPECT_EQ(myapi::mysql_query(&handle, "SELECT 1"), CR_UNKNOWN_ERROR);
      EXPECT_STREQ(myapi::mysql_error(&handle), "http: not allowed");
      continue;
    }
    ASSERT_TRUE(connected) << myapi::mysql_error(&handle);
    // The product is worked out by the database server, so the answer 42 shows that the statement
    // got there and back.
    ASSERT_EQ(myapi::mysql_query(&handle, "SELECT 6 * 7"), 0) << myapi::mysql_error(&handle);
    myapi::TMySqlResultHandle* result = myapi::mysql_store_result(&handle);
    ASSERT_NE(result, nullptr);
    MYSQL_ROW row = myapi::mysql_fetch_row(result);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row[0], "42");
    myapi::mysql_free_result(result);
  }
}

// A request that is not even a tunnel request gets the same answer while the script is not
// configured, and the raw reply is exactly "err:not allowed".
TEST_F(TunnelScriptChecks, UnconfiguredScriptAnswersEveryRequestTheSame) {
  // On the fresh folder there is no settings file yet; removing a file that does not exist is not
  // an error.
  Configure("");
  THttpSession session;
  // The three requests are a GET without fields, a form for something else and a proper connect.
  // Getting the same answer for each shows that the configuration check comes before the fields
  // are judged.
  for (const auto& [body, use_get] : {std::pair<std::string, bool>{"", true},
                                      {"server=other", false},
                                      {"server=mysql&host=127.0.0.1&r1=connect", false}}) {
    SCOPED_TRACE(body);
    std::string reply;
    // Sent without a handle, because a handle would turn the "err:" mark into its own "http: "
    // text.
    HttpRequest(session, Url(), body, use_get, reply);
    EXPECT_EQ(reply, "err:not allowed");
  }
}

}  // namespace
}  // namespace dv
