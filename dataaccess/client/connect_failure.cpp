/*
 * Turns the error of a failed connection into a message that names the route, says what probably
 * went wrong and what to check, and ends with the original text. ConnectFailureMessage first
 * settles at which hop the attempt failed, then the kind of failure, which depends on that hop,
 * and picks the advice from both. The hop and the kind are read from the error's source, its
 * number and known phrases in its text. The tests run in a fixed order and the first match
 * decides, so moving one can change the result.
 */
#include "dataaccess/client/connect_failure.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "baseapp/lang_strings.h"
#include "dataaccess/client/direct_access.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// Marks texts that came through the HTTP tunnel. It is compared exactly, case included, and only
// at the start of the text.
constexpr std::string_view kHttpPrefix = "http: ";

bool ContainsNoCase(std::string_view text, std::string_view part) {
  // An empty part is found in any text, even an empty one; a part longer than the text is never
  // found.
  if (part.empty() || part.size() > text.size()) return part.empty();
  const auto it =
      std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        // tolower is undefined for negative values other than EOF, which bytes from 0x80 up would
        // be where char is signed.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      });
  return it != text.end();
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view part) { return ContainsNoCase(text, part); });
}

// The tunnel's text without its "http: " prefix.
std::string_view WithoutHttpPrefix(std::string_view text) {
  // A text without the prefix comes back unchanged, so callers need not test for it first. The
  // result is a view into the caller's text and owns nothing.
  if (text.substr(0, kHttpPrefix.size()) == kHttpPrefix) text.remove_prefix(kHttpPrefix.size());
  return text;
}

// The texts of the HTTP exchange itself (the HTTP client's, the status line, our own), as
// against those the tunnel script passes on from the MySQL server.
bool IsWebServerText(std::string_view text) {
  if (text == "not allowed") return true;
  // A leading digit is taken for an HTTP status line, such as "404 Not Found".
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text.front()))) return true;
  // These phrases are found anywhere in the text and in any case, but otherwise literally.
  // Correcting the spelling of "mailformed responce" here alone would stop it from matching a text
  // that spells it that way.
  return ContainsAny(text, {"Failed to connect to", "Could not resolve", "Couldn't resolve",
                            "Couldn't connect", "the web server", "mailformed responce", "SSL",
                            "certificate", "cannot initialise the HTTP client", "was cancelled",
                            "Connection timed out", "Operation timed out", "Resolving timed out",
                            "URL", "Unsupported protocol", "Empty reply from server"});
}

std::string PortOrDefault(std::string_view port) {
  // A blank port means the default one. Other text is only trimmed, not checked to be a number, as
  // it is merely shown.
  const std::string text = Trim(port);
  return text.empty() ? std::to_string(kDefaultMySqlPort) : text;
}

// Host and port as a server behind a tunnel sees them (no socket or loopback rules apply
// here: "localhost" is the tunnel's machine).
std::string RemoteTargetText(const TConnectRoute& route) {
  std::string host = Trim(route.host);
  // A blank host with port "3307" gives "localhost:3307".
  if (host.empty()) host = "localhost";
  return host + ":" + PortOrDefault(route.port);
}

std::string ServerText(const TConnectRoute& route) {
  // Only a direct connection follows this computer's own socket rules; both kinds of tunnel show
  // plain host and port.
  return route.kind == TConnectRouteKind::kDirect ? ConnectTargetText(route.host, route.port)
                                                  : RemoteTargetText(route);
}

std::string SSHServerText(const TConnectRoute& route) {
  return Trim(route.ssh_host) + ":" + std::to_string(route.ssh_port);
}

// The arguments must match the placeholders of the text in number, type and order, so a changed
// text needs its argument list checked too.
std::string Text(const char* ident, const char* default_value,
                 std::initializer_list<TVarRec> args) {
  return FormatLangString(ident, default_value, args);
}

// What the failure means and what to check.
std::string Advice(TConnectHop hop, TConnectFailureKind kind, const TConnectRoute& route) {
  using K = TConnectFailureKind;
  // The hop is looked at before the route, since a failure at the SSH server says nothing yet
  // about the MySQL server behind it. Kinds without a case of their own, such as kUnreached or
  // kUnknownDatabase, get the general text.
  if (hop == TConnectHop::kSSHServer) {
    const std::string ssh = SSHServerText(route);
    switch (kind) {
      case K::kRefused:
        return Text("sConnFailSSHRefused",
                    "No SSH server accepts connections at %s: check the SSH host and port, and "
                    "that the SSH server is running and no firewall blocks the port.",
                    {ssh});
      case K::kNoAnswer:
        return Text("sConnFailSSHNoAnswer",
                    "The SSH server %s did not answer in time: check the SSH host and port, and "
                    "that no firewall drops the connection.",
                    {ssh});
      case K::kHostUnknown:
        // Shows the host alone, because looking up a name does not involve the port.
        return Text("sConnFailSSHHostUnknown",
                    "The SSH host name \"%s\" is not known: check its spelling and this "
                    "computer's name service (DNS).",
                    {Trim(route.ssh_host)});
      case K::kAccessDenied:
        return Text("sConnFailSSHAccessDenied",
                    "The SSH server %s refused the login \"%s\": check the SSH user name and "
                    "the password or the private key.",
                    {ssh, route.ssh_user});
      case K::kLost:
        return Text("sConnFailSSHLost",
                    "The connection to the SSH server %s broke off: check that the SSH server "
                    "is still running and the network on the way.",
                    {ssh});
      default:
        return Text("sConnFailSSHOther", "Check the SSH tunnel settings of this side.", {});
    }
  }
  // Failures of the HTTP exchange itself. The advice quotes the whole trimmed URL, since host,
  // port and script path can each be the wrong part.
  if (hop == TConnectHop::kWebServer) {
    const std::string url = Trim(route.http_url);
    switch (kind) {
      case K::kRefused:
        return Text("sConnFailWebRefused",
                    "No web server accepts connections for the tunnel URL %s: check the URL "
                    "and that the web server is running.",
                    {url});
      case K::kNoAnswer:
        return Text("sConnFailWebNoAnswer",
                    "The web server of the tunnel URL %s did not answer in time: check the URL, "
                    "and that no firewall drops the connection.",
                    {url});
      case K::kHostUnknown:
        return Text("sConnFailWebHostUnknown",
                    "The host name of the tunnel URL %s is not known: check its spelling and "
                    "this computer's name service (DNS).",
                    {url});
      case K::kNotFound:
        return Text("sConnFailWebNotFound",
                    "The web server has no tunnel script at %s: check the path and the file "
                    "name of the script in the URL.",
                    {url});
      case K::kTunnelRefused:
        // The script says no more than "not allowed"; which secret was sent narrows it down.
        if (!route.http_secret)
          return Text("sConnFailTunnelRefusedNoSecret",
                      "The tunnel script at %s refused the request: no tunnel secret was sent, "
                      "and the script asks for one when its ORV_SECRET is set (enter the same "
                      "text as the tunnel's secret). Check also that the script is configured "
                      "(ORV_CONFIGURED) and lists the server %s in ORV_ALLOWED_SERVERS "
                      "(orvproxy.config.php beside the script).",
                      {url, RemoteTargetText(route)});
        // The MySQL server is named by host and port as the tunnel's machine sees it, so that the
        // user can compare it with the script's list; a blank host shows as localhost.
        return Text("sConnFailTunnelRefused",
                    "The tunnel script at %s refused the request: check that the tunnel secret "
                    "is the script's ORV_SECRET exactly, that the script is configured "
                    "(ORV_CONFIGURED) and that it lists the server %s in ORV_ALLOWED_SERVERS "
                    "(orvproxy.config.php beside the script).",
                    {url, RemoteTargetText(route)});
      case K::kLost:
        return Text("sConnFailWebLost",
                    "The web server of %s ended the exchange early: check the web server's "
                    "error log.",
                    {url});
      // Takes in status lines without a kind of their own: "500 Internal Server Error" is
      // classified as kOther and ends here.
      default:
        return Text("sConnFailWebOther",
                    "The HTTP tunnel at %s does not answer as a tunnel script does: check the "
                    "URL and the web server's error log.",
                    {url});
    }
  }
  // From here on the failure concerns the MySQL server itself, whichever route leads to it.
  const std::string server = ServerText(route);
  // Behind a tunnel, a server that cannot be reached shows only as a refused or broken
  // connection of the tunnel's own.
  if (route.kind != TConnectRouteKind::kDirect &&
      (kind == K::kRefused || kind == K::kNoAnswer || kind == K::kHostUnknown ||
       kind == K::kUnreached || kind == K::kLost)) {
    // A refused login or an unknown database does not come into this branch: there the server did
    // answer, so the tunnel reached it and the general advice below fits.
    if (route.kind == TConnectRouteKind::kSSH)
      return Text("sConnFailBehindSSH",
                  "The SSH server %s could not reach the MySQL server at %s: check that the "
                  "MySQL server is running, and that its host and port are right as the SSH "
                  "server sees them (\"localhost\" is the SSH server's own machine).",
                  {SSHServerText(route), server});
    return Text("sConnFailBehindHTTP",
                "The tunnel script could not reach the MySQL server at %s: check that the "
                "MySQL server is running, and that its host and port are right as the web "
                "server sees them (\"localhost\" is the web server's own machine).",
                {server});
  }
  // For a tunnel route the five kinds handled above never get this far, so their cases below speak
  // of direct connections only.
  switch (kind) {
    case K::kRefused:
      return Text("sConnFailRefused",
                  "No server accepts connections at %s: check that the MySQL server is running, "
                  "that the host and the port are right, and that no firewall blocks the port.",
                  {server});
    case K::kNoAnswer:
      return Text("sConnFailNoAnswer",
                  "The server at %s did not answer in time: check the host and the port, that no "
                  "firewall drops the connection, and that the server is not stopped or "
                  "overloaded.",
                  {server});
    case K::kHostUnknown:
      return Text("sConnFailHostUnknown",
                  "The host name \"%s\" is not known: check its spelling and this computer's "
                  "name service (DNS).",
                  {Trim(route.host)});
    case K::kAccessDenied: {
      // MySQL judges a login by the user name together with the machine it comes from. Behind a
      // tunnel that is the tunnel's machine and not this computer, so the advice has to name the
      // right one.
      const char* from = route.kind == TConnectRouteKind::kSSH    ? "the SSH server's machine"
                         : route.kind == TConnectRouteKind::kHTTP ? "the web server's machine"
                                                                  : "this computer";
      return Text("sConnFailAccessDenied",
                  "The server %s refused the login \"%s\": check the login and the password, "
                  "and that the server lets this user connect from %s.",
                  {server, route.user, std::string(from)});
    }
    case K::kUnknownDatabase:
      return Text("sConnFailUnknownDatabase",
                  "The server %s has no database \"%s\": check the database name.",
                  {server, route.database});
    case K::kUnreached:
      return Text("sConnFailUnreached",
                  "The host of %s could not be reached: the connection ended before the server "
                  "ever answered. Check the host and the port, and that no firewall or device "
                  "on the way ends the connection.",
                  {server});
    case K::kLost:
      return Text("sConnFailLost",
                  "The connection to %s broke off: check that the server is still running (it "
                  "may have been stopped or restarted) and the network on the way.",
                  {server});
    // Besides kOther this would also catch kNotFound and kTunnelRefused, which
    // ClassifyConnectFailure gives for the web server hop only.
    default:
      return Text("sConnFailOther", "Check the connection settings of this side.", {});
  }
}

}  // namespace

// Shows the place the connection really goes to, as ResolveConnectTarget works it out, but under
// the host name the user entered. A blank host resolved to the socket /tmp/mysql.sock gives
// "localhost (socket /tmp/mysql.sock)".
std::string ConnectTargetText(std::string_view host, std::string_view port) {
  const TMySqlConnectTarget target = ResolveConnectTarget(host, port);
  std::string name = Trim(host);
  if (name.empty()) name = "localhost";
  if (target.has_socket) return name + " (socket " + target.socket + ")";
  // Neither a socket path nor a host was resolved, so no port is shown: it would suggest a TCP
  // connection.
  if (!target.has_host) return name + " (default socket)";
  // Uses the resolved port and not the text passed in, which may be blank.
  return name + ":" + std::to_string(target.port);
}

// Puts the MySQL server first and the tunnel after it, as in "db:3307 through the SSH server
// gate:22"; a direct route is the server's text alone.
std::string ConnectRouteText(const TConnectRoute& route) {
  const std::string server = ServerText(route);
  switch (route.kind) {
    case TConnectRouteKind::kSSH:
      return Text("sConnRouteSSH", "%s through the SSH server %s", {server, SSHServerText(route)});
    case TConnectRouteKind::kHTTP:
      return Text("sConnRouteHTTP", "%s through the HTTP tunnel %s",
                  {server, Trim(route.http_url)});
    default:
      return server;
  }
}

TConnectHop ConnectFailureHop(const TConnectRoute& route, std::string_view text,
                              TConnectErrorSource source) {
  // The source outweighs the text: an error of the SSH engine belongs to the SSH server even when
  // its words would also fit a MySQL failure.
  if (source == TConnectErrorSource::kSSHEngine) return TConnectHop::kSSHServer;
  // The prefix alone is not enough, because the tunnel script also passes on MySQL's own errors.
  // "http: 404 Not Found" is the web server's, while "http: Access denied for user" stays with the
  // MySQL server.
  if (route.kind == TConnectRouteKind::kHTTP && text.substr(0, kHttpPrefix.size()) == kHttpPrefix &&
      IsWebServerText(WithoutHttpPrefix(text)))
    return TConnectHop::kWebServer;
  return TConnectHop::kServer;
}

// Expects the hop that ConnectFailureHop gave for the same text, since some tests below apply to
// one hop only.
TConnectFailureKind ClassifyConnectFailure(TConnectHop hop, std::string_view text,
                                           int error_number) {
  using K = TConnectFailureKind;
  // The prefix has to go first, or the comparisons with "not allowed" and "404" at the start of
  // the text would fail.
  text = WithoutHttpPrefix(text);
  // Our own wording for a server that fell silent comes first: the library's text inside it
  // speaks of a lost connection.
  if (ContainsAny(text, {"did not answer within", "timed out", "Timeout connecting",
                         "system error: 110", "(110)", "No route to host", "(113)"}))
    return K::kNoAnswer;
  // The server's greeting, the first thing a server says, never came: the connection was
  // ended on the way (or by something that is no MySQL server), not by a server that answered.
  if (hop == TConnectHop::kServer && ContainsAny(text, {"reading initial communication packet"}))
    return K::kUnreached;
  // The refusal must be the whole text, so longer messages that merely contain "not allowed" are
  // not taken for it. The status codes count only at the start: "404 Not Found" and "410 Gone"
  // both give kNotFound.
  if (hop == TConnectHop::kWebServer) {
    if (text == "not allowed") return K::kTunnelRefused;
    if (text.substr(0, 3) == "404" || text.substr(0, 3) == "410") return K::kNotFound;
  }
  // A known number settles the kind whatever the wording or language of the message, so numbers
  // are tried before the phrases below. The tests above come even earlier because a lost
  // connection's number would hide what they find: CR_SERVER_LOST with "system error: 110" in its
  // text is kNoAnswer, not kLost.
  switch (error_number) {
    case ER_ACCESS_DENIED_ERROR:
    case ER_DBACCESS_DENIED_ERROR:
    case ER_HOST_NOT_PRIVILEGED:
    case ER_HOST_IS_BLOCKED:
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
      return K::kAccessDenied;
    case ER_BAD_DB_ERROR:
      return K::kUnknownDatabase;
    case CR_UNKNOWN_HOST:
      return K::kHostUnknown;
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
      return K::kRefused;
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
      return K::kLost;
    // Leaves the switch without a result, so that an error with no number, or with one not listed,
    // is still judged by its words.
    default:
      break;
  }
  // The tunnel script's and the SSH engine's texts carry no number.
  if (ContainsAny(text, {"Access denied", "is not allowed to connect", "refused the private key",
                         "login failed", "is blocked because of many connection errors"}))
    return K::kAccessDenied;
  if (ContainsAny(text, {"Unknown database"})) return K::kUnknownDatabase;
  // Stands before the test for refused connections because one text can match both: "Failed to
  // connect to db: Name or service not known" is a problem of the name.
  if (ContainsAny(text, {"Unknown MySQL server host", "Unknown server host", "getaddrinfo",
                         "Name or service not known", "Could not resolve", "Couldn't resolve",
                         "Temporary failure in name resolution", "No address associated",
                         "Failed to resolve hostname"}))
    return K::kHostUnknown;
  if (ContainsAny(text, {"Connection refused", "Can't connect to", "Couldn't connect",
                         "Failed to connect to"}))
    return K::kRefused;
  // Tried last, so a text that also names a more precise cause has already been classified by it.
  if (ContainsAny(text, {"Lost connection", "gone away", "Connection reset", "Broken pipe",
                         "system error: 104", "ended the reply early", "Empty reply from server"}))
    return K::kLost;
  // Unrecognised texts are no error here: the advice becomes general, and the message still
  // carries the original text.
  return K::kOther;
}

// The message is the side and the headline, the advice on the next line, then a blank line and the
// original error. The side is put directly before the headline, so the caller has to end it with
// its own separator, such as a colon and a space.
std::string ConnectFailureMessage(std::string_view side, const TConnectRoute& route,
                                  std::string_view text, int error_number,
                                  TConnectErrorSource source) {
  // The text is handed on with its prefix, which ConnectFailureHop needs to recognise the tunnel;
  // the classification strips it for itself.
  const TConnectHop hop = ConnectFailureHop(route, text, source);
  const TConnectFailureKind kind = ClassifyConnectFailure(hop, text, error_number);
  // The original text is appended unchanged, prefix included. An access error with number 1045
  // ends in "Error 1045: " and the text, while a number of 0 or below leaves the text alone.
  std::string message =
      std::string(side) +
      Text("sConnFailHeadline", "cannot connect to %s.", {ConnectRouteText(route)}) + "\n" +
      Advice(hop, kind, route) + "\n\n";
  // The tunnel's numbers (CR_UNKNOWN_ERROR for every failure) tell nothing.
  if (error_number > 0 && error_number != CR_UNKNOWN_ERROR)
    message += Text("sConnFailOriginalNumbered", "Error %d: %s", {error_number, std::string(text)});
  else
    message += std::string(text);
  return message;
}

}  // namespace dv
