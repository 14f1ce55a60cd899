// The HTTP tunnel's wire format without a web server: form encoding, reply parsing (outside
// input), a tunnel without URL, the warning for a plain http:// URL, and TLS failures.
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
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/client/database_components.h"
#include "dataaccess/client/mysql_client_api.h"
#include "tests/dataaccess/child_process.h"
#include "tests/dataaccess/tunnel_payload.h"
#include "tests/support/temp_dir.h"

// Checks the tunnel's pure functions first, feeding byte strings to the form encoder, the reply
// parser, the number reader and the URL warning and comparing exact results, so that part needs no
// network. One test goes through the database and transaction components to see that a missing URL
// stops the connection. The TLS tests start a child process as a loopback server and reach it
// through the client interface, from initialising a handle to connecting and reading its error
// text. Expected error texts are compared literally, so changing a message means changing it here
// too.
extern char** environ;

namespace dv {
namespace {

using test::ChildProcess;
using test::ReadFileBytes;
using test::TempDir;

// ---- Helpers: payload building, child processes, loopback servers ------------------------------

using test::Str;
using test::Value;


// ---- Form encoding ----------------------------------------------------------------------------

TEST(EncodeFormValue, EncodesBlanksControlBytesAndFormDelimitersOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Literals that contain a zero byte need the explicit length, because the constructor from a
  // plain C string would stop at the first zero. Bytes from 0x7F upwards pass unescaped, so UTF-8
  // text keeps its length.
  const Case cases[] = {
      {"", ""},
      {"a b  c", "a+b++c"},
      {std::string("\x00\x01\x1F", 3), "%00%01%1F"},
      {"\r\n\t", "%0D%0A%09"},
      {"%&+=", "%25%26%2B%3D"},
      {"SELECT `a`,'b'/*c*/;#?:@[]!$()*~^|{}<>\"\\", "SELECT+`a`,'b'/*c*/;#?:@[]!$()*~^|{}<>\"\\"},
      {"\x7F\x80\xC3\xA4\xF0\x9F\x98\x80\xFF", "\x7F\x80\xC3\xA4\xF0\x9F\x98\x80\xFF"},
      {"x=1&y=a+b%", "x%3D1%26y%3Da%2Bb%25"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeFormValue(c.input), c.expected) << c.input;
  // Every byte: exactly the control bytes and the four delimiters are escaped.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string input(1, static_cast<char>(byte));
    // A blank is left out of this condition because it becomes a single plus sign; an escaped byte
    // becomes three characters, such as %3D for the equals sign.
    const bool escaped = byte < 32 || byte == '%' || byte == '&' || byte == '+' || byte == '=';
    const std::string encoded = EncodeFormValue(input);
    if (byte == ' ')
      EXPECT_EQ(encoded, "+");
    else
      EXPECT_EQ(encoded.size(), escaped ? 3u : 1u) << byte;
    // The same byte at every place of a longer value (read several bytes at a time).
    for (std::size_t at = 0; at < 19; ++at) {
      // A length of 19 is no multiple of 4, 8 or 16, so the moving byte falls both into full
      // blocks and into the remainder behind them. With the byte at place 5, the result must be 5
      // x, the encoded byte and 13 x.
      std::string value(19, 'x');
      value[at] = static_cast<char>(byte);
      EXPECT_EQ(EncodeFormValue(value), std::string(at, 'x') + encoded + std::string(18 - at, 'x'))
          << byte << " at " << at;
    }
  }
}

TEST(AddFormField, JoinsEncodedNameAndValueWithAmpersandBetweenFields) {
  // The body starts empty and grows with each call. The first field gets no ampersand, later ones
  // do, and an empty value still leaves its name and equals sign, as in "a+b=".
  std::string body;
  AddFormField("server", "mysql", body);
  EXPECT_EQ(body, "server=mysql");
  AddFormField("r1", "SELECT 1=1 & 2", body);
  AddFormField("a b", "", body);
  EXPECT_EQ(body, "server=mysql&r1=SELECT+1%3D1+%26+2&a+b=");
}

// ---- Reply parsing ----------------------------------------------------------------------------

std::string Malformed(std::string_view body) {
  // The body is quoted as given, so a caller that expects a shortened quotation has to cut it
  // first, as the page case does with its first 300 characters.
  return "http: mailformed responce \"" + std::string(body) + "\"";
}
// An "OK:" reply whose strings do not fit: it may hold rows, so only its size is told.
std::string MalformedPayload(std::size_t bytes) {
  // The number covers what follows "OK:", length bytes included: a lone count "0" is one length
  // byte and one digit, hence 2.
  return "http: mailformed responce: \"OK:\" and " + std::to_string(bytes) +
         " bytes of strings that do not fit together";
}
// An "OK:" reply whose last string runs past its end.
const std::string kEndedEarly =
    "http: the web server ended the reply early; see the web server's error log (PHP's "
    "memory_limit, or a time limit of the web server, may have ended the tunnel script)";

TEST(ParseTunnelReply, ReadsWellFormedRepliesAndRejectsEverythingElseWithoutOverreading) {
  // 254 and 255 straddle the switch between the two length forms: up to 254 one byte holds the
  // length, while 0xFF is a marker announcing four length bytes.
  const std::string s254(254, 'x');
  const std::string s255(255, 'y');
  const std::string big(70000, 'z');  // length bytes 70 11 01 00: little-endian order matters
  const std::string err500(500, 'e');
  const std::string page = "<html>" + std::string(400, 'p') + "</html>";
  // Two counts (2 fields, 2 rows), four descriptor strings for each field, then the values row by
  // row: 2 + 2*4 + 2*2 = 14 strings. A value carries a leading equals sign and NULL is an empty
  // string, which keeps NULL apart from an empty text, sent as "=".
  const std::string select_reply = "OK:" + Str("2") + Str("2") +                      //
                                   Str("id") + Str("3") + Str("0") + Str("11") +      //
                                   Str("name") + Str("253") + Str("0") + Str("10") +  //
                                   Value("1") + Value(std::nullopt) + Value("2") + Value("");
  struct Case {
    const char* name;
    std::string body;
    TReplyKind kind;
    std::vector<std::string> strings;  // expected when error is empty
    std::string error;
  };
  // The kind decides how strict the parser is. A connect reply may hold any number of strings,
  // even none, while a statement reply needs both counts and exactly as many strings as they
  // promise. Counts such as -1 or 4294967295 must therefore be refused by comparison with the
  // strings present, without wrapping around in the multiplication. In the split-character case
  // the cut at 200 bytes would fall between C3 and A4, so C3 goes too and 199 bytes remain.
  const std::vector<Case> cases = {
      {"connect", "OK:" + Str("10.11.6-MariaDB"), TReplyKind::kConnect, {"10.11.6-MariaDB"}, ""},
      {"connect, further strings",
       "OK:" + Str("v") + Str("x"),
       TReplyKind::kConnect,
       {"v", "x"},
       ""},
      {"connect, empty payload", "OK:", TReplyKind::kConnect, {}, ""},
      {"no rows", "OK:" + Str("0") + Str("7"), TReplyKind::kStatement, {"0", "7"}, ""},
      {"rows",
       select_reply,
       TReplyKind::kStatement,
       {"2", "2", "id", "3", "0", "11", "name", "253", "0", "10", "=1", "", "=2", "="},
       ""},
      {"254 bytes in the one-byte form",
       "OK:" + std::string(1, '\xFE') + s254,
       TReplyKind::kConnect,
       {s254},
       ""},
      {"255 bytes behind the marker", "OK:" + Str(s255), TReplyKind::kConnect, {s255}, ""},
      {"254 bytes behind the marker",
       "OK:" + std::string("\xFF\xFE\0\0\0", 5) + s254,
       TReplyKind::kConnect,
       {s254},
       ""},
      {"70000 bytes", "OK:" + Str(big) + Str("a"), TReplyKind::kConnect, {big, "a"}, ""},
      {"empty strings", "OK:" + Str("") + Str(""), TReplyKind::kStatement, {"", ""}, ""},
      {"marker with 3 length bytes",
       "OK:" + Str("v") + std::string("\xFF\x01\x02\x03"),
       TReplyKind::kConnect,
       {},
       kEndedEarly},
      {"marker at the end", "OK:\xFF", TReplyKind::kConnect, {}, kEndedEarly},
      {"short string",
       "OK:\x05"
       "abc",
       TReplyKind::kConnect,
       {},
       kEndedEarly},
      {"4 GB length",
       "OK:\xFF\xFF\xFF\xFF\xFF"
       "abc",
       TReplyKind::kConnect,
       {},
       kEndedEarly},
      {"rows cut short inside a value",
       select_reply.substr(0, select_reply.size() - 1),
       TReplyKind::kStatement,
       {},
       kEndedEarly},
      {"statement with empty payload", "OK:", TReplyKind::kStatement, {}, MalformedPayload(0)},
      {"statement with one count",
       "OK:" + Str("0"),
       TReplyKind::kStatement,
       {},
       MalformedPayload(2)},
      {"row count beyond the values",
       "OK:" + Str("1") + Str("2") + Str("a") + Str("3") + Str("0") + Str("1") + Value("1"),
       TReplyKind::kStatement,
       {},
       MalformedPayload(15)},
      {"field count beyond the descriptors",
       "OK:" + Str("2") + Str("0") + Str("a") + Str("3") + Str("0") + Str("1"),
       TReplyKind::kStatement,
       {},
       MalformedPayload(12)},
      {"field count -1 (4294967295)",
       "OK:" + Str("-1") + Str("0"),
       TReplyKind::kStatement,
       {},
       MalformedPayload(5)},
      {"row count 4294967295",
       "OK:" + Str("1") + Str("4294967295") + Str("a") + Str("3") + Str("0") + Str("1"),
       TReplyKind::kStatement,
       {},
       MalformedPayload(21)},
      {"err: with 500 characters",
       "err:" + err500,
       TReplyKind::kStatement,
       {},
       "http: " + err500.substr(0, 200)},
      {"err: empty", "err:", TReplyKind::kStatement, {}, "http: "},
      {"err: cut before a split character",
       "err:" + std::string(199, 'e') + "\xC3\xA4",
       TReplyKind::kStatement,
       {},
       "http: " + std::string(199, 'e')},
      {"page", page, TReplyKind::kStatement, {}, Malformed(page.substr(0, 300))},
      {"lower-case ok",
       "ok:" + Str("0") + Str("0"),
       TReplyKind::kStatement,
       {},
       Malformed("ok:" + Str("0") + Str("0"))},
      {"empty body", "", TReplyKind::kConnect, {}, Malformed("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty error marks a case that must parse. The case with an empty "err:" text still counts
    // as a failure, because its expected message is "http: ".
    if (c.error.empty()) {
      EXPECT_EQ(ParseTunnelReply(c.body, c.kind), c.strings);
    } else {
      try {
        // Reaching the line after this call means that the parser accepted the reply, so the
        // failure is recorded there; a thrown error skips it.
        ParseTunnelReply(c.body, c.kind);
        ADD_FAILURE() << "no error";
      } catch (const ETunnelError& e) {
        EXPECT_EQ(e.Message(), c.error);
      }
    }
  }
}

TEST(ReplyTextToNumber, ReadsDecimal64BitIntegersAndZeroForAnythingElse) {
  // Both ends of the 64-bit range are read exactly, and one step beyond gives 0 instead of the
  // nearest limit. The whole text has to be a number: a leading blank or trailing letters also
  // give 0, so a caller cannot tell such text from a real "0".
  const std::pair<const char*, std::int64_t> cases[] = {
      {"0", 0},
      {"42", 42},
      {"-1", -1},
      {"+7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"18446744073709551615", 0},
      {"", 0},
      {"-", 0},
      {"12a", 0},
      {" 1", 0},
      {"0x10", 0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ReplyTextToNumber(text), expected) << text;
}

// Chosen but without a URL, the tunnel must not turn into a direct connection.
TEST(TunnelSettings, TunnelWithoutUrlRefusesToConnect) {
  // A URL of blanks only has to count as missing, just like an empty one.
  for (const char* url : {"", "  "}) {
    // Declared before the transaction object that keeps working with its address, so it is
    // destroyed after it.
    TZMySqlDatabase database;
    database.SetHost("127.0.0.1");
    database.SetPort("1");  // nothing listens there: a direct attempt would say so
    database.SetUseTunnel(true);
    database.SetTunnelUrl(url);
    TZMySqlTransact transact;
    transact.SetDatabase(&database);
    try {
      // The refusal has to come as an exception; a normal return is recorded as a failure by the
      // next line.
      transact.Connect();
      ADD_FAILURE() << "connected";
    } catch (const EDatabaseError& error) {
      EXPECT_NE(error.Message().find("no URL of the tunnel script"), std::string::npos)
          << error.Message();
    }
  }
}

TEST(PlainHttpWarning, NamesAPlainHttpUrlWithoutItsLoginAndNothingElse) {
  const std::string tail =
      " is not encrypted: the database password travels readable with every request. Use an "
      "https:// URL.";
  // The scheme is matched in either case and written in lower case. The login ends at the last @
  // before the path, so "a@b:pw@" disappears whole, while an @ in the query stays. A control byte
  // such as ESC turns into a question mark, which keeps terminal sequences out of the message. An
  // empty result means no warning.
  const std::pair<std::string, std::string> cases[] = {
      {"https://web.example/orvproxy.php", ""},
      {"HTTPS://web.example/orvproxy.php", ""},
      {"ftp://web.example/orvproxy.php", ""},
      {"", ""},
      {"http://web.example/orvproxy.php", "The HTTP tunnel http://web.example/orvproxy.php" + tail},
      {"HTTP://web.example/orvproxy.php", "The HTTP tunnel http://web.example/orvproxy.php" + tail},
      {"http://ann:pw@web.example:8080/t.php",
       "The HTTP tunnel http://web.example:8080/t.php" + tail},
      {"http://a@b:pw@web.example/t.php", "The HTTP tunnel http://web.example/t.php" + tail},
      {"http://web.example/t.php?to=a@b", "The HTTP tunnel http://web.example/t.php?to=a@b" + tail},
      {"http://web.example/t\x1b[2J.php", "The HTTP tunnel http://web.example/t?[2J.php" + tail},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(PlainHttpWarning(url), expected) << url;
}

// ---- TLS --------------------------------------------------------------------------------------

// A loopback HTTPS server with a throwaway self-signed certificate that answers every connection
// with a fixed page (not a tunnel reply).
class SelfSignedHttpsServer {
 public:
  // The steps depend on each other: the certificate must exist before the server starts, and the
  // port is known only once the server has written it to its log. Failures are recorded without
  // stopping the test, since fatal assertions cannot be used in a constructor.
  explicit SelfSignedHttpsServer(const TempDir& dir) {
    const std::string key = dir.File("key.pem"), cert = dir.File("cert.pem");
    // Paths are wrapped in single quotes for the shell, so the directory's path must not contain
    // one itself.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
        "/CN=127.0.0.1 -keyout '" +
        key + "' -out '" + cert + "' >/dev/null 2>&1";
    // After a failure here port_ stays 0 and process_ null, and Url() names port 0.
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "openssl cannot make a certificate";
      return;
    }
    log_ = dir.File("s_server.log");
    // Port 0 lets the system pick a free port, so no fixed number can collide with another
    // process. The number chosen is read back from the log below.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert,
                                 "-key", key},
        log_, true);
    // The reply waits in the server's input until a client connects; it is complete (with its
    // length), so the client needs no end of connection.
    const std::string page = "not a tunnel";
    process_->WriteStdin("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                         std::to_string(page.size()) + "\r\n\r\n" + page);
    // Waits up to 200 times 50 ms, about 10 seconds, and stops early when the server has ended or
    // the port is known.
    for (int i = 0; i < 200 && process_->Running() && port_ == 0; ++i) {
      const std::string log = ReadFileBytes(log_);
      const auto at = log.find("ACCEPT 127.0.0.1:");
      // Requires the line end as well, because the log may be read while the line is half written:
      // "4312" of "43121" would otherwise pass as the port. The 17 skips the length of the
      // searched text.
      if (at != std::string::npos && log.find('\n', at) != std::string::npos)
        port_ = std::atoi(log.c_str() + at + 17);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (port_ == 0) ADD_FAILURE() << "openssl s_server did not start: " << ReadFileBytes(log_);
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/orvproxy.php"; }

 private:
  std::string log_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

TEST(TunnelTls, UntrustedCertificateIsRefusedByDefault) {
  // The directory comes before the server so that it outlives it: the key, certificate and log lie
  // inside.
  TempDir dir;
  SelfSignedHttpsServer server(dir);
  myapi::TMySqlHandle handle;
  ASSERT_EQ(myapi::mysql_init(&handle, server.Url()), &handle);
  EXPECT_EQ(myapi::mysql_real_connect(&handle, "h", "u", "p", "d", 0, nullptr, 0), nullptr);
  // The text has to name the certificate, since a server that cannot be reached would also make
  // the connection fail.
  const std::string error = myapi::mysql_error(&handle);
  EXPECT_EQ(error.rfind("http: ", 0), 0u) << error;
  EXPECT_NE(error.find("certificate"), std::string::npos) << error;
}

TEST(TunnelTls, UntrustedCertificateIsAcceptedWhenTheConnectionSaysSo) {
  TempDir dir;
  SelfSignedHttpsServer server(dir);
  myapi::TMySqlHandle handle;
  ASSERT_EQ(myapi::mysql_init(&handle, server.Url()), &handle);
  // Has to come before connecting, because connecting already sends a request and so performs the
  // TLS handshake.
  myapi::mysql_set_tunnel_accept_untrusted_certificate(&handle, true);
  EXPECT_EQ(myapi::mysql_real_connect(&handle, "h", "u", "p", "d", 0, nullptr, 0), nullptr);
  // The TLS step passed: the failure is the page that is not a tunnel reply.
  EXPECT_STREQ(myapi::mysql_error(&handle), "http: mailformed responce \"not a tunnel\"");
}

}  // namespace
}  // namespace dv
