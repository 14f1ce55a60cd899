/*
 * Reconnects a database and turns a failed connect into text for the user. ReconnectDatabase acts
 * on the database itself, while DescribeConnectFailure has ConnectRouteOf copy the current
 * settings into a TConnectRoute and hands that route, the error text and its number to
 * ConnectFailureMessage. Tunnel settings are found by asking the object for ISSHSettings and
 * IHTTPSettings, so a database offering neither keeps the route's default kind.
 */
#include "metadata/model/database_reconnect.h"

#include "baseapp/http_settings.h"
#include "baseapp/ssh_forwarding.h"
#include "metadata/model/meta_server_objects.h"
#include "platform/exceptions.h"

namespace dv {

bool ReconnectDatabase(TMetaDatabase& database, bool disconnect) {
  if (disconnect) database.Disconnect();
  if (ISSHSettings* ssh = Supports<ISSHSettings>(static_cast<IInterface*>(&database))) {
    if (ssh->GetUseSSHTunnel()) ssh->SetKeyPassphrase("");
  }
  return database.Connect();
}

TConnectRoute ConnectRouteOf(TMetaDatabase& database) {
  TConnectRoute route;
  route.host = database.GetHost();
  route.port = database.GetPort();
  route.user = database.GetLogin();
  route.database = database.GetName();
  // SSH is asked first: with both tunnels switched on, the route is SSH and the HTTP settings are
  // not read.
  if (ISSHSettings* ssh = Supports<ISSHSettings>(static_cast<IInterface*>(&database));
      ssh && ssh->GetUseSSHTunnel()) {
    route.kind = TConnectRouteKind::kSSH;
    route.ssh_host = ssh->GetSSHHost();
    route.ssh_port = ssh->GetSSHPort();
    route.ssh_user = ssh->GetSSHLogin();
  } else if (IHTTPSettings* http = Supports<IHTTPSettings>(static_cast<IInterface*>(&database));
             http && http->GetUseHttpTunnel()) {
    route.kind = TConnectRouteKind::kHTTP;
    route.http_url = http->GetHttpProxy();
    // The route records only whether a secret is set, not its text.
    route.http_secret = !http->GetHttpSecret().empty();
  }
  return route;
}

std::string DescribeConnectFailure(TMetaDatabase& database, std::string_view side,
                                   const std::exception& error) {
  const TConnectRoute route = ConnectRouteOf(database);
  const auto* database_error = dynamic_cast<const EDatabaseError*>(&error);
  // On an SSH route an error that is not an EDatabaseError is put down to the SSH engine, with
  // number 0.
  const TConnectErrorSource source = !database_error && route.kind == TConnectRouteKind::kSSH
                                         ? TConnectErrorSource::kSSHEngine
                                         : TConnectErrorSource::kClient;
  return ConnectFailureMessage(side, route, error.what(),
                               database_error ? database_error->ErrorCode() : 0, source);
}

}  // namespace dv
