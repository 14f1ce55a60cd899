/*
 * Reopens a database connection, blanking the SSH key pass phrase between the optional disconnect
 * and Connect, and just when a tunnel is used.
 */
#include "metadata/database_reconnect.h"

#include "baseapp/ssh_forwarding.h"
#include "metadata/meta_server_objects.h"

namespace dv {

bool ReconnectDatabase(TMetaDatabase& database, bool disconnect) {
  if (disconnect) database.Disconnect();
  if (ISSHSettings* ssh = Supports<ISSHSettings>(static_cast<IInterface*>(&database))) {
    if (ssh->GetUseSSHTunnel()) ssh->SetKeyPassphrase("");
  }
  return database.Connect();
}

}  // namespace dv
