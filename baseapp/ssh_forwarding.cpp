/*
 * Keeps a table of open SSH tunnels and shares each one among callers asking for the same
 * endpoint. SSHConnect passes stored settings to OpenSessionLocked, which raises the use count of
 * a matching session or connects a new one; SSHDisconnect lowers the count and closes the tunnel
 * at zero. One mutex guards this state and is held through the engine calls, so a slow connect
 * makes other callers wait. It is not recursive: settings objects, text lookups and engine
 * functions called under it must not call back into functions that lock it.
 */
#include "baseapp/ssh_forwarding.h"

#include <netdb.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/hook_slot.h"
#include "platform/ssh_forward_engine.h"

namespace dv {
namespace {

struct TextDefault {
  std::string_view identifier;
  std::string_view text;
};

constexpr TextDefault kTexts[] = {
    {"sCantLoadSSHFwd", "Can't load sshfwd.dll!"},
    {"sSSHNotInitialized",
     "You should initialize the SSH Engine to use the SSH tunneling.\r\n"
     "Use SSHFwd.SSHInitEngine function for this purpose."},
    {"sSSHPrivateKeyNotValid",
     "You private key not found or key have unknown format, please convert key in OPENSSH, "
     "SSHCOM or PUTTY format!"},
    {"idsInvalidServiceNameFmt", "Invalid service name: %s\rError: %s"},
};

std::string DefaultText(std::string_view identifier) {
  for (const auto& entry : kTexts)
    if (entry.identifier == identifier) return std::string(entry.text);
  return {};
}

THookSlot<TSSHTextLookup>& TextLookupSlot() {
  static THookSlot<TSSHTextLookup> slot;
  return slot;
}

// The unit's state, one per process, guarded by its mutex.
struct SSHUnit {
  std::mutex mutex;
  TSSHEngineEntryPoints library = OwnSSHEngine();  // what a load binds
  bool loaded = false;
  // A copy made when loading, so replacing library has no effect on calls until the next load.
  TSSHEngineEntryPoints bound;
  bool initialized = false;  // SSHInitEngine was called
  std::string key_folder;
  std::vector<std::unique_ptr<TSession>> sessions;
};

SSHUnit& Unit() {
  static SSHUnit unit;
  return unit;
}

bool Complete(const TSSHEngineEntryPoints& entry_points) {
  // Calls go through the bound pointers without a null test, so a library lacking one of the three
  // is refused as a whole.
  return entry_points.SshForwardConnect != nullptr && entry_points.SshCheckKey != nullptr &&
         entry_points.SshDisconnect != nullptr;
}

// Binding with the unit locked.
bool LoadLocked(SSHUnit& unit) {
  // A refused library leaves an earlier binding in place. A complete one is copied even when
  // already loaded, so loading again switches to a new library.
  if (!Complete(unit.library)) return false;
  unit.bound = unit.library;
  unit.loaded = true;
  return true;
}

[[noreturn]] void RaiseText(std::string_view identifier) {
  throw Exception(SSHResourceText(identifier));
}

// The engine check before a call that needs the engine.
void CheckEngine(SSHUnit& unit) {
  if (unit.loaded) return;
  if (!LoadLocked(unit)) RaiseText("sCantLoadSSHFwd");
  if (!unit.initialized) RaiseText("sSSHNotInitialized");
}

void OpenSessionLocked(SSHUnit& unit, const std::string& host, std::int32_t port,
                       std::int32_t& local_port, const std::string& remote_host,
                       std::int32_t remote_port, const std::string& user,
                       const std::string& password, const std::string& key_file,
                       const std::string& passphrase) {
  // Not only when the table is empty: a new session needs bound entry points whatever the
  // table holds.
  CheckEngine(unit);
  for (auto& session : unit.sessions) {
    if (session->SSHHost == host && session->SSHPort == port &&
        session->RemoteHost == remote_host && session->SSHUser == user &&
        session->RemotePort == remote_port) {
      // Each open that finds the session needs its own SSHDisconnect. A caller passing port 0
      // learns the shared port: if the first caller got 50001, the second gets 50001 as well and
      // the count is 2.
      ++session->UseCount;
      if (local_port == 0) local_port = session->LocalPort;
      return;
    }
  }
  std::uint32_t handle = 0;
  // The engine works on a copy of the port, so the caller's variable keeps its value when
  // connecting fails. No session is added to the table then either.
  int engine_local_port = local_port;
  auto error =
      unit.bound.SshForwardConnect(handle, host, port, engine_local_port, remote_host, remote_port,
                                   user, password, key_file, passphrase, unit.key_folder);
  if (error) throw Exception(*error);
  local_port = engine_local_port;
  auto session = std::make_unique<TSession>();
  session->Handle = handle;
  session->UseCount = 1;
  session->SSHHost = host;
  session->SSHPort = port;
  session->LocalPort = local_port;
  session->RemoteHost = remote_host;
  session->RemotePort = remote_port;
  session->SSHUser = user;
  session->SSHPassword = password;
  unit.sessions.push_back(std::move(session));
}

// The port of a remote-port text: a number, or else a TCP service name.
std::int32_t ResolveRemotePort(const std::string& text) {
  std::int64_t number = 0;
  if (TryStrToInt64(text, number) && number >= std::numeric_limits<std::int32_t>::min() &&
      number <= std::numeric_limits<std::int32_t>::max())
    return static_cast<std::int32_t>(number);
  servent entry{};
  servent* found = nullptr;
  std::vector<char> buffer(4096);
  int rc = 0;
  // ERANGE means the buffer is too small for the entry. It doubles from 4096 bytes up to 1 MiB,
  // eight times at most; if that is still too small, the name is reported as invalid.
  while ((rc = ::getservbyname_r(text.c_str(), "tcp", &entry, buffer.data(), buffer.size(),
                                 &found)) == ERANGE &&
         buffer.size() < 1024 * 1024)
    buffer.resize(buffer.size() * 2);
  // The port comes in network byte order. For 3306 (0x0CEA) a little-endian machine sees 0xEA0C,
  // and ntohs swaps it back.
  if (rc == 0 && found != nullptr) return ntohs(static_cast<std::uint16_t>(found->s_port));
  const std::string reason = "the system knows no TCP service of that name";
  const std::string format = SSHResourceText("idsInvalidServiceNameFmt");
  std::string message;
  try {
    message = Format(format, {text, reason});
  } catch (const EConvertError&) {  // a translation that does not fit the arguments
    message = Format(DefaultText("idsInvalidServiceNameFmt"), {text, reason});
  }
  throw Exception(message);
}

}  // namespace

TSSHEngineEntryPoints OwnSSHEngine() {
  TSSHEngineEntryPoints entry_points;
  entry_points.SshForwardConnect = &dv::SshForwardConnect;
  entry_points.SshCheckKey = &dv::SshCheckKey;
  entry_points.SshDisconnect = &dv::SshDisconnect;
  return entry_points;
}

void SetSSHEngineLibrary(const TSSHEngineEntryPoints& library) {
  auto& unit = Unit();
  std::lock_guard<std::mutex> lock(unit.mutex);
  unit.library = library;
}

void SetSSHTextLookup(TSSHTextLookup lookup) {
  TextLookupSlot().Set(std::move(lookup));
}

std::string SSHResourceText(std::string_view identifier) {
  const std::string default_text = DefaultText(identifier);
  // The call runs on a local copy, so replacing the lookup meanwhile does not destroy the function
  // being run. The unit's mutex is not taken here, since RaiseText is called with it held.
  const TSSHTextLookup lookup = TextLookupSlot().Get();
  if (!lookup) return default_text;
  return lookup(std::string(identifier), default_text);
}

void SSHInitEngine(const std::string& KeyFolder) {
  auto& unit = Unit();
  std::lock_guard<std::mutex> lock(unit.mutex);
  // Only stored here; the folder goes to the engine with each connect, so a new value counts for
  // sessions opened afterwards.
  unit.key_folder = KeyFolder;
  unit.initialized = true;
}

bool LoadSSHEngine() {
  auto& unit = Unit();
  std::lock_guard<std::mutex> lock(unit.mutex);
  return LoadLocked(unit);
}

void UnloadSSHEngine() {
  auto& unit = Unit();
  std::lock_guard<std::mutex> lock(unit.mutex);
  // Open sessions stay in the table and are not closed; SSHDisconnect binds the engine again when
  // it has to close one.
  unit.bound = {};
  unit.loaded = false;
}

void OpenSSHSession(const std::string& Host, std::int32_t Port, std::int32_t& LocalPort,
                    const std::string& RemoteHost, std::int32_t RemotePort, const std::string& User,
                    const std::string& Password, const std::string& KeyFile,
                    const std::string& Passphrase) {
  auto& unit = Unit();
  std::lock_guard<std::mutex> lock(unit.mutex);
  OpenSessionLocked(unit, Host, Port, LocalPort, RemoteHost, RemotePort, User, Password, KeyFile,
                    Passphrase);
}

void SSHConnect(ISSHSettings& Database, const std::string& RemoteHost,
                const std::string& RemotePort) {
  auto& unit = Unit();
  std::lock_guard<std::mutex> lock(unit.mutex);
  const std::int32_t remote_port = ResolveRemotePort(RemotePort);
  std::int32_t local_port = 0;
  // One form of login is passed on: with a key file the password is empty, otherwise the key file
  // and passphrase are.
  if (Database.GetSSHUseKeyFile()) {
    OpenSessionLocked(unit, Database.GetSSHHost(), Database.GetSSHPort(), local_port, RemoteHost,
                      remote_port, Database.GetSSHLogin(), "", Database.GetSSHKeyFile(),
                      Database.GetKeyPassphrase());
  } else {
    OpenSessionLocked(unit, Database.GetSSHHost(), Database.GetSSHPort(), local_port, RemoteHost,
                      remote_port, Database.GetSSHLogin(), Database.GetSSHPassword(), "", "");
  }
  // Not reached when resolving or connecting raises, so a failure leaves the stored tunnel port as
  // it was.
  Database.SetTunnelPort(local_port);
}

bool SSHCheckKey(ISSHSettings& Database) {
  auto& unit = Unit();
  std::lock_guard<std::mutex> lock(unit.mutex);
  CheckEngine(unit);
  const std::int32_t tunnel_port = Database.GetTunnelPort();
  // A session in the table with this port means the tunnel is already open, and the key is not
  // checked again.
  for (const auto& session : unit.sessions)
    if (session->LocalPort == tunnel_port) return false;
  switch (unit.bound.SshCheckKey(Database.GetSSHKeyFile())) {
    case 1:
      return true;
    case -1:
      // RaiseText does not return, so this case cannot run on into the default.
      RaiseText("sSSHPrivateKeyNotValid");
    default:
      return false;
  }
}

void SSHDisconnect(std::int32_t LocalPort) {
  auto& unit = Unit();
  std::lock_guard<std::mutex> lock(unit.mutex);
  auto it = std::find_if(unit.sessions.begin(), unit.sessions.end(),
                         [&](const auto& session) { return session->LocalPort == LocalPort; });
  if (it == unit.sessions.end()) return;
  if (--(*it)->UseCount > 0) return;
  // Copied first, because erasing the entry destroys the session that holds the handle.
  std::uint32_t handle = (*it)->Handle;
  unit.sessions.erase(it);
  // The session is closed even when the engine was unbound meanwhile: binding it again is all
  // it takes, and a session left open would keep its port and thread until the process ends.
  if (!unit.loaded) LoadLocked(unit);
  if (unit.loaded) unit.bound.SshDisconnect(handle);
}

std::vector<TSession> SSHSessionTable() {
  auto& unit = Unit();
  std::lock_guard<std::mutex> lock(unit.mutex);
  std::vector<TSession> table;
  // Copies are handed out, so the caller can read them without the lock but sees no later change.
  for (const auto& session : unit.sessions) table.push_back(*session);
  return table;
}

}  // namespace dv
