// SSH tunnels for database connections: binds the SSH forwarding engine
// (platform/ssh_forward_engine.h) and keeps one table of open forwarding sessions for the whole
// process, so that several connections to the same server through the same SSH account share
// one session and one local port. A session closes when its last user disconnects.
//
// The database object (and the server host object) call SSHConnect while connecting and
// SSHDisconnect with the stored tunnel port while disconnecting; the front ends call
// SSHInitEngine once at start.
//
// Every call is serialised by one process-wide lock: the comparison's workers connect their
// own copies of the databases from their own threads.
//
// On Windows a service-name lookup was wrapped in Windows Sockets start-up and clean-up; Linux
// needs neither, so there is nothing of the kind here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/persistent.h"

namespace dv {

// The SSH settings of a database object (or a server host object), as the tunnel needs them.
class ISSHSettings {
 public:
  virtual ~ISSHSettings() = default;
  virtual std::string GetSSHLogin() = 0;
  virtual void SetSSHLogin(const std::string& value) = 0;
  virtual std::string GetSSHPassword() = 0;
  virtual void SetSSHPassword(const std::string& value) = 0;
  virtual std::string GetSSHHost() = 0;
  virtual void SetSSHHost(const std::string& value) = 0;
  virtual std::int32_t GetSSHPort() = 0;
  virtual void SetSSHPort(std::int32_t value) = 0;
  virtual std::string GetSSHKeyFile() = 0;
  virtual void SetSSHKeyFile(const std::string& value) = 0;
  virtual std::string GetKeyPassphrase() = 0;
  virtual void SetKeyPassphrase(const std::string& value) = 0;
  // The local port of the running tunnel; 0 when none.
  virtual std::int32_t GetTunnelPort() = 0;
  virtual void SetTunnelPort(std::int32_t value) = 0;
  virtual bool GetUseSSHTunnel() = 0;
  virtual void SetUseSSHTunnel(bool value) = 0;
  virtual bool GetSSHUseKeyFile() = 0;
  virtual void SetSSHUseKeyFile(bool value) = 0;
};

// One open forwarding session.
// The SSH settings of a database or host held as plain fields; whether the tunnel is used is the
// holder's own (its connection type).
class TSSHSettingsFields : public ISSHSettings {
 public:
  std::string SSHHost;
  std::int32_t SSHPort = 22;
  std::string SSHLogin;
  std::string SSHPassword;
  std::string SSHKeyFile;
  bool SSHUseKeyFile = false;
  std::string KeyPassphrase;    // in memory only: never published or stored
  std::int32_t TunnelPort = 0;  // local port of the SSH tunnel in use; 0 when none

  std::string GetSSHLogin() override { return SSHLogin; }
  void SetSSHLogin(const std::string& value) override { SSHLogin = value; }
  std::string GetSSHPassword() override { return SSHPassword; }
  void SetSSHPassword(const std::string& value) override { SSHPassword = value; }
  std::string GetSSHHost() override { return SSHHost; }
  void SetSSHHost(const std::string& value) override { SSHHost = value; }
  std::int32_t GetSSHPort() override { return SSHPort; }
  void SetSSHPort(std::int32_t value) override { SSHPort = value; }
  std::string GetSSHKeyFile() override { return SSHKeyFile; }
  void SetSSHKeyFile(const std::string& value) override { SSHKeyFile = value; }
  std::string GetKeyPassphrase() override { return KeyPassphrase; }
  void SetKeyPassphrase(const std::string& value) override { KeyPassphrase = value; }
  std::int32_t GetTunnelPort() override { return TunnelPort; }
  void SetTunnelPort(std::int32_t value) override { TunnelPort = value; }
  bool GetSSHUseKeyFile() override { return SSHUseKeyFile; }
  void SetSSHUseKeyFile(bool value) override { SSHUseKeyFile = value; }
};

class TSession : public TObject {
 public:
  std::uint32_t Handle = 0;  // the engine's handle
  std::int32_t UseCount = 1;
  std::string SSHHost;
  std::int32_t SSHPort = 0;
  std::int32_t LocalPort = 0;  // the port on this machine that the engine forwards
  std::string RemoteHost;      // the MySQL host as seen from the SSH server
  std::int32_t RemotePort = 0;
  std::string SSHUser;
  std::string SSHPassword;
};

// The engine's three entry points, as LoadSSHEngine binds them.
using TSshForwardConnect = std::optional<std::string> (*)(
    std::uint32_t& Handle, const std::string& Host, int Port, int& LocalPort,
    const std::string& RemoteHost, int RemotePort, const std::string& User,
    const std::string& Password, const std::string& KeyFile, const std::string& Passphrase,
    const std::string& KeyFolder);
using TSshCheckKey = std::int32_t (*)(const std::string& KeyFile);
using TSshDisconnect = void (*)(std::uint32_t& Handle);

struct TSSHEngineEntryPoints {
  TSshForwardConnect SshForwardConnect = nullptr;
  TSshCheckKey SshCheckKey = nullptr;
  TSshDisconnect SshDisconnect = nullptr;
};

// The engine LoadSSHEngine binds: ours (platform/ssh_forward_engine.h) unless replaced here.
// Missing entry points make the load fail. Takes effect at the next load.
void SetSSHEngineLibrary(const TSSHEngineEntryPoints& library);
TSSHEngineEntryPoints OwnSSHEngine();

// Looks up a run-time text by identifier; gets the built-in English text as the default.
// Nothing is installed at start: the default is used.
using TSSHTextLookup =
    std::function<std::string(const std::string& identifier, const std::string& default_text)>;
void SetSSHTextLookup(TSSHTextLookup lookup);
// The text of an identifier ("sCantLoadSSHFwd", "sSSHNotInitialized", "sSSHPrivateKeyNotValid",
// "idsInvalidServiceNameFmt") through the lookup; "" for an identifier of none of these.
std::string SSHResourceText(std::string_view identifier);

// Stores the folder of the engine's SSH data (its known hosts); "" chooses the engine's default
// folder (SshDefaultKeyFolder). Must be called before the first tunnel opens.
void SSHInitEngine(const std::string& KeyFolder);

// Binds the engine's entry points; true when they are bound. Binding again binds again (the
// engine is linked in, so it is always "already loaded" and a second load must not leave the
// entry points unbound).
bool LoadSSHEngine();
// Unbinds the entry points.
void UnloadSSHEngine();

// Opens a session, or shares the one that forwards the same SSH host, SSH port, SSH user,
// remote host and remote port (texts compared exactly; password, key file and pass phrase
// are not compared). LocalPort is set to the session's local port when it is 0 on entry.
// Raises Exception with the engine's message when the session cannot be opened.
void OpenSSHSession(const std::string& Host, std::int32_t Port, std::int32_t& LocalPort,
                    const std::string& RemoteHost, std::int32_t RemotePort, const std::string& User,
                    const std::string& Password, const std::string& KeyFile,
                    const std::string& Passphrase);

// Opens or shares the session for the database's SSH settings to RemoteHost:RemotePort and
// stores its local port in the database (SetTunnelPort). RemotePort is a number or a TCP
// service name ("mysql").
void SSHConnect(ISSHSettings& Database, const std::string& RemoteHost,
                const std::string& RemotePort);

// True when the user has to be asked for the pass phrase of the database's private key before
// connecting. False without looking at the key when a session on the database's tunnel port
// is open (it will be shared). Raises Exception when the key is missing or unreadable.
bool SSHCheckKey(ISSHSettings& Database);

// Releases one use of the session on LocalPort; the last release closes it. Nothing happens
// when no session has that port.
void SSHDisconnect(std::int32_t LocalPort);

// A copy of the session table, in order (for diagnostics and tests).
std::vector<TSession> SSHSessionTable();

}  // namespace dv
