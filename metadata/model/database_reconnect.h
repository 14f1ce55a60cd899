// Reconnecting a database object, asking again for the pass phrase of its SSH key, and telling
// the user why a connect failed.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "dataaccess/client/connect_failure.h"

namespace dv {

class TMetaDatabase;

// With Disconnect set, disconnects first. When the database goes through an SSH tunnel
// (ISSHSettings, GetUseSSHTunnel), its stored key pass phrase is cleared so that the user is
// asked for it again. Then connects; the result is Connect's, and its errors reach the caller
// unchanged.
bool ReconnectDatabase(TMetaDatabase& database, bool disconnect);

// Where the database connects to: its host, port, login and name, and the SSH server or tunnel
// URL its tunnel settings name.
TConnectRoute ConnectRouteOf(TMetaDatabase& database);

// The message for error, raised by a connect of the database (see ConnectFailureMessage): the
// client interface's errors (EDatabaseError) keep their number; on an SSH route any other error
// is the SSH engine's. side is the side's prefix ("Source database: ").
std::string DescribeConnectFailure(TMetaDatabase& database, std::string_view side,
                                   const std::exception& error);

}  // namespace dv
