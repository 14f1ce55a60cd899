// Why a connection to a MySQL server failed, told so that the user can mend it: which side and
// which server (host and port, and the SSH server or tunnel URL on the way), what the failure
// means (server not running or port closed, no answer, host not reached, host unknown, access
// denied, unknown database, connection lost, tunnel script refusing) with what to check, and below that the
// client library's, the tunnel's or the SSH engine's own text with its error number.
//
//   TConnectRoute route;  // filled from the side's database object (see DescribeConnectFailure
//                         // in metadata/database_reconnect.h)
//   throw Exception(ConnectFailureMessage("Source database: ", route, error.what(), code, from));
//
// The texts go through the language texts (baseapp/lang_strings.h). Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace dv {

// What a failed connect means, judged from the error number and the text.
enum class TConnectFailureKind {
  kRefused,          // nothing accepts connections there: server not running, port closed
  kNoAnswer,         // no answer in time: wrong address, a firewall dropping packets, a hung server
  kHostUnknown,      // the host name does not resolve
  kAccessDenied,     // the login was refused
  kUnknownDatabase,  // the server has no such database
  kUnreached,        // the connection ended before the server ever answered: a host not
                     // reached, a device on the way ending it, no MySQL server at the port
  kLost,             // the connection broke off: server stopped or restarted, network
  kNotFound,         // the web server has no tunnel script at the URL
  kTunnelRefused,    // the tunnel script refused the request (configuration, secret, server list)
  kOther,
};

// Which hop of the way failed.
enum class TConnectHop {
  kServer,     // the MySQL server (directly, through the SSH forward or the tunnel script)
  kSSHServer,  // the SSH server of the tunnel
  kWebServer,  // the web server of the HTTP tunnel
};

enum class TConnectRouteKind { kDirect, kSSH, kHTTP };

// Where a side connects to, as the user gave it.
struct TConnectRoute {
  TConnectRouteKind kind = TConnectRouteKind::kDirect;
  std::string host;  // the MySQL server (as the SSH server or the web server sees it, tunnelled)
  std::string port;  // a number, empty (the default port) or a socket path
  std::string user;
  std::string database;
  std::string ssh_host;
  int ssh_port = 0;
  std::string ssh_user;
  std::string http_url;
  bool http_secret = false;  // whether the tunnel's requests carry a secret
};

// Where the failure came from: the MySQL client interface (its messages, also the HTTP
// tunnel's) or another part of the way (the SSH engine).
enum class TConnectErrorSource { kClient, kSSHEngine };

// "127.0.0.1:3306", "db.example.com:3307", "localhost (socket /run/mysqld/mysqld.sock)",
// "localhost (default socket)": where the client library goes for host and port.
std::string ConnectTargetText(std::string_view host, std::string_view port);

// The server a side connects to, with the way there: "127.0.0.1:3306", "localhost:3306 through
// the SSH server ssh.example.com:22", "localhost:3306 through the HTTP tunnel https://...".
std::string ConnectRouteText(const TConnectRoute& route);

// The hop that failed and what the failure means.
TConnectHop ConnectFailureHop(const TConnectRoute& route, std::string_view text,
                              TConnectErrorSource source);
TConnectFailureKind ClassifyConnectFailure(TConnectHop hop, std::string_view text,
                                           int error_number);

// The whole message: "<side>cannot connect to <route>.", what the failure means and what to
// check, then a blank line and the original text with its error number (when one is known).
// side is the side's prefix ("Source database: "; empty: none).
std::string ConnectFailureMessage(std::string_view side, const TConnectRoute& route,
                                  std::string_view text, int error_number,
                                  TConnectErrorSource source);

}  // namespace dv
