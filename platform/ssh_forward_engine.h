// The SSH port-forwarding engine: opens an SSH session, listens on a local port of the loopback
// interface and forwards every connection accepted there through the session to a host and
// port as seen from the SSH server (one "direct-tcpip" channel per connection).
//
// Three calls make up the engine, in the manner of a plug-in library:
//   SshForwardConnect  open a session and its forward; an error text, or none on success
//   SshCheckKey        what a private-key file needs before it can be used
//   SshDisconnect      close a session
//
// Each session has one I/O thread that pumps all of its connections (poll-based: it sleeps
// until a socket or the SSH connection has something to do). The listener is bound to
// 127.0.0.1 only.
//
// The engine keeps its own SSH data in a key folder: "known_hosts" there holds the host keys
// of the SSH servers this user accepted (OpenSSH's format, "[host]:port type base64", or
// "host type base64" for port 22; a name may also be hashed, "|1|salt|hash" as ssh-keyscan -H
// and HashKnownHosts write it). A server whose key is not listed is refused unless the
// host-key hook accepts it, for this connection only or for good (then its key is added, with
// a plain name); the refusal names the ssh-keyscan command that adds the key to the file. A
// server whose key differs from the one listed is always refused, naming both fingerprints.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace dv {

// What the engine asks about a server whose host key is not known yet.
struct TSshHostKeyQuestion {
  std::string Host;
  int Port = 22;
  std::string KeyType;          // as the server names it: "ssh-ed25519", "ssh-rsa" ...
  std::string Fingerprint;      // SHA-256, as OpenSSH prints it: "SHA256:..."
  std::string KnownHostsFile;   // where a remembered key is stored
};

enum class TSshHostKeyAnswer {
  Refuse,             // the connection fails
  AcceptOnce,         // this connection goes on; nothing is stored
  AcceptAndRemember,  // the key is stored in the known-hosts file, then the connection goes on
};

using TSshHostKeyHook = std::function<TSshHostKeyAnswer(const TSshHostKeyQuestion& question)>;

// Installs the hook (an empty function removes it); with no hook unknown keys are refused.
// The hook runs in the thread that calls SshForwardConnect, while that call waits for it; an
// exception from the hook counts as Refuse.
void SetSshHostKeyHook(TSshHostKeyHook hook);

// The shell command that adds the key of type KeyType ("ssh-ed25519") of the SSH server
// Host:Port to KnownHostsFile, as ssh-keyscan fetches it; words that need it are quoted, and
// a folder that does not exist yet is made first.
std::string SshKeyscanCommand(const std::string& Host, int Port, const std::string& KeyType,
                              const std::string& KnownHostsFile);

// The default key folder: $XDG_CONFIG_HOME/MyDelvora/ssh (~/.config/MyDelvora/ssh).
std::string SshDefaultKeyFolder();

// Opens a session to Host:Port, logs in as User with the private key KeyFile (protected by
// Passphrase, when any) or, when KeyFile is empty, with Password, and forwards a listener on
// 127.0.0.1:LocalPort (0: a port the system chooses) to RemoteHost:RemotePort as seen from the
// SSH server. KeyFolder is the folder of the engine's SSH data (empty: SshDefaultKeyFolder()).
// Returns no text on success, with Handle and LocalPort set; otherwise the error message (and
// nothing stays open).
std::optional<std::string> SshForwardConnect(std::uint32_t& Handle, const std::string& Host,
                                             int Port, int& LocalPort,
                                             const std::string& RemoteHost, int RemotePort,
                                             const std::string& User, const std::string& Password,
                                             const std::string& KeyFile,
                                             const std::string& Passphrase,
                                             const std::string& KeyFolder);

// -1: the key file is missing or in a format the engine does not know (OpenSSH and PEM private
// keys are known); 1: the key is protected by a pass phrase; 0: it can be used as it is.
std::int32_t SshCheckKey(const std::string& KeyFile);

// Closes the session: its listener, every forwarded connection and the SSH connection; returns
// once its thread has ended. Handle becomes 0. An unknown handle is ignored.
void SshDisconnect(std::uint32_t& Handle);

}  // namespace dv
