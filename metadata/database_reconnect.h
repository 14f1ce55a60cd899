// Reconnecting a database object, asking again for the pass phrase of its SSH key.
#pragma once

namespace dv {

class TMetaDatabase;

// With Disconnect set, disconnects first. When the database goes through an SSH tunnel
// (ISSHSettings, GetUseSSHTunnel), its stored key pass phrase is cleared so that the user is
// asked for it again. Then connects; the result is Connect's, and its errors reach the caller
// unchanged.
bool ReconnectDatabase(TMetaDatabase& database, bool disconnect);

}  // namespace dv
