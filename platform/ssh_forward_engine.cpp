#include "platform/ssh_forward_engine.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace dv {
namespace {

// How much data from the SSH server one forwarded connection may hold for its client before
// the engine stops taking more from the channel (the channel's window then stays closed and
// the server waits).
constexpr std::size_t kMaxBufferedForClient = 256 * 1024;
// Largest read from a client socket at a time.
constexpr std::size_t kClientReadSize = 32 * 1024;
// Poll timeout of the I/O thread: a safety net only, every wake-up has a descriptor.
constexpr int kPollTimeoutMs = 500;
// libssh reads a few kilobytes from the SSH connection a call: when the connection has data,
// up to this many reads are made at once before the other descriptors are looked at again.
constexpr int kSshReadsAtOnce = 32;
// Connection and authentication timeout, seconds.
constexpr long kConnectTimeoutSeconds = 30;

std::string ErrnoText(int error) {
  return std::strerror(error);
}

std::string HostPortText(const std::string& host, int port) {
  return host + ":" + std::to_string(port);
}

// ---------------------------------------------------------------------------------------------
// Host-key hook

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

TSshHostKeyHook& HookSlot() {
  static TSshHostKeyHook hook;
  return hook;
}

// ---------------------------------------------------------------------------------------------
// Files

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Creates the folder and its missing parents (mode 0700); false with errno set on failure.
bool MakeFolders(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string prefix = path.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads a whole file; false with errno set when it exists but cannot be read (a missing file
// reads as empty).
bool ReadWholeFile(const std::string& file_name, std::string& text) {
  text.clear();
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > 16 * 1024 * 1024) {  // not a known-hosts file
      ::close(fd);
      errno = EFBIG;
      return false;
    }
  }
  ::close(fd);
  return true;
}

// Writes a file atomically (temporary file beside it, then renamed over it) with mode 0600.
bool WriteFileAtomically(const std::string& file_name, const std::string& text) {
  std::string temp = file_name + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  int error = 0;
  if (::fchmod(fd, 0600) != 0 || !WriteAll(fd, text) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), file_name.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Known hosts

struct KnownHostEntry {
  std::string type;
  std::string key;  // base64
};

std::string AsciiLowerText(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The name a host has in the known-hosts file.
std::string KnownHostName(const std::string& host, int port) {
  const std::string name = AsciiLowerText(host);
  return port == 22 ? name : "[" + name + "]:" + std::to_string(port);
}

// The bytes of standard base64 text with its padding; nothing for any other text.
std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0 || text.size() > 4096) return std::nullopt;
  std::string bytes(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  // The padding decodes as zero bytes that are not part of the data.
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  if (length < 0 || static_cast<std::size_t>(length) < padding) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(length) - padding);
  return bytes;
}

// The SHA-256 fingerprint of a key given as base64 text, as OpenSSH prints it ("SHA256:"
// and the digest in base64 without padding); nothing when the text is not base64.
std::optional<std::string> Sha256Fingerprint(std::string_view key_base64) {
  const auto blob = DecodeBase64(key_base64);
  if (!blob) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (EVP_Digest(blob->data(), blob->size(), digest, &digest_length, EVP_sha256(), nullptr) != 1)
    return std::nullopt;
  std::string text(4 * ((digest_length + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), digest,
                                     static_cast<int>(digest_length));
  text.resize(static_cast<std::size_t>(std::max(length, 0)));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

// A word for a POSIX shell: as it is when it holds only characters the shell takes literally,
// otherwise in single quotes (a quote inside written as '\'').
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// The name ssh-keyscan's -t option takes for a key type the server names.
std::string KeyscanType(const std::string& key_type) {
  if (key_type == "ssh-ed25519") return "ed25519";
  if (key_type == "ssh-rsa" || key_type.starts_with("rsa-sha2-")) return "rsa";
  if (key_type.starts_with("ecdsa-sha2-")) return "ecdsa";
  if (key_type == "ssh-dss") return "dsa";
  if (key_type.starts_with("sk-ssh-ed25519")) return "ed25519-sk";
  if (key_type.starts_with("sk-ecdsa-")) return "ecdsa-sk";
  return key_type;
}

// Whether a hashed name, "|1|salt|hash" as ssh-keyscan -H and HashKnownHosts write it, stands
// for Name: the hash is the HMAC-SHA1 of the name keyed with the salt (both base64).
bool HashedNameMatches(std::string_view hashed, const std::string& name) {
  constexpr std::string_view kSha1Magic = "|1|";
  if (!hashed.starts_with(kSha1Magic)) return false;
  hashed.remove_prefix(kSha1Magic.size());
  const std::size_t bar = hashed.find('|');
  if (bar == std::string_view::npos) return false;
  const auto salt = DecodeBase64(hashed.substr(0, bar));
  const auto hash = DecodeBase64(hashed.substr(bar + 1));
  if (!salt || !hash || salt->empty() || hash->size() != 20) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
           reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest,
           &digest_length) == nullptr)
    return false;
  return digest_length == hash->size() &&
         CRYPTO_memcmp(digest, hash->data(), digest_length) == 0;
}

// The entries of the file for Name: lines that list it among their comma-separated names, or
// whose hashed name stands for it. Marker lines (@cert-authority, @revoked) are skipped.
std::vector<KnownHostEntry> FindKnownHostEntries(const std::string& text, const std::string& name) {
  std::vector<KnownHostEntry> entries;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string names, type, key;
    if (!(fields >> names)) continue;
    if (names[0] == '#' || names[0] == '@') continue;
    if (!(fields >> type >> key)) continue;
    if (names[0] == '|') {
      if (HashedNameMatches(names, name)) entries.push_back({type, key});
      continue;
    }
    std::size_t start = 0;
    bool match = false;
    while (start <= names.size()) {
      std::size_t comma = names.find(',', start);
      if (comma == std::string::npos) comma = names.size();
      if (AsciiLowerText(names.substr(start, comma - start)) == name) match = true;
      start = comma + 1;
    }
    if (match) entries.push_back({type, key});
  }
  return entries;
}

std::mutex& KnownHostsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Holds an advisory lock on "<file>.lock" so that two processes adding keys lose none.
class FileLock {
 public:
  explicit FileLock(const std::string& file_name) {
    fd_ = ::open((file_name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// The server key of a connected session: type, base64 text and fingerprint.
struct ServerKey {
  std::string type;
  std::string key;
  std::string fingerprint;
};

std::optional<std::string> GetServerKey(ssh_session session, ServerKey& result) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK || key == nullptr)
    return std::string("The SSH server sent no host key: ") + ssh_get_error(session);
  std::optional<std::string> error;
  const char* type = ssh_key_type_to_char(ssh_key_type(key));
  char* b64 = nullptr;
  unsigned char* hash = nullptr;
  std::size_t hash_length = 0;
  if (type == nullptr || ssh_pki_export_pubkey_base64(key, &b64) != SSH_OK || b64 == nullptr ||
      ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_length) != 0) {
    error = "The host key of the SSH server has a form this program cannot read";
  } else {
    result.type = type;
    result.key = b64;
    char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_length);
    result.fingerprint = fingerprint ? fingerprint : "";
    ssh_string_free_char(fingerprint);
  }
  if (hash) ssh_clean_pubkey_hash(&hash);
  if (b64) ssh_string_free_char(b64);
  ssh_key_free(key);
  return error;
}

// Checks the server's host key against the known-hosts file of the key folder; an unknown key
// goes to the hook and, when accepted, is stored.
std::optional<std::string> VerifyHostKey(ssh_session session, const std::string& host, int port,
                                         const std::string& key_folder) {
  ServerKey server;
  if (auto error = GetServerKey(session, server)) return error;
  const std::string file_name = key_folder + "/known_hosts";
  const std::string name = KnownHostName(host, port);
  const std::string where = HostPortText(host, port);

  auto lookup = [&](std::string& text) -> std::optional<std::string> {
    if (!ReadWholeFile(file_name, text))
      return "Cannot read the known SSH hosts file " + file_name + ": " + ErrnoText(errno);
    return std::nullopt;
  };
  enum class Verdict { kKnown, kChanged, kUnknown };
  auto judge = [&](const std::string& text) {
    const auto entries = FindKnownHostEntries(text, name);
    for (const auto& e : entries)
      if (e.type == server.type && e.key == server.key) return Verdict::kKnown;
    return entries.empty() ? Verdict::kUnknown : Verdict::kChanged;
  };
  auto changed_message = [&](const std::string& text) {
    // What the file holds for the server: the entries of the server's key type first.
    std::vector<KnownHostEntry> entries = FindKnownHostEntries(text, name);
    std::stable_partition(entries.begin(), entries.end(),
                          [&](const KnownHostEntry& e) { return e.type == server.type; });
    std::string stored;
    for (const auto& e : entries) {
      if (!stored.empty()) stored += ", ";
      stored += e.type + " " + Sha256Fingerprint(e.key).value_or("(a key that cannot be read)");
    }
    return "The host key of the SSH server " + where + " has CHANGED.\r\n" +
           "The server now shows:  " + server.type + " " + server.fingerprint + "\r\n" +
           "The key stored for it: " + stored + "\r\n" + "(in " + file_name + ")\r\n" +
           "Someone may be intercepting the connection, so it was refused. If the server's key "
           "was replaced on purpose, remove its line from that file and connect again.";
  };

  std::string text;
  {
    std::lock_guard<std::mutex> lock(KnownHostsMutex());
    if (auto error = lookup(text)) return error;
  }
  switch (judge(text)) {
    case Verdict::kKnown:
      return std::nullopt;
    case Verdict::kChanged:
      return changed_message(text);
    case Verdict::kUnknown:
      break;
  }

  TSshHostKeyHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = HookSlot();
  }
  const std::string key_text = server.type + " " + server.fingerprint;
  if (!hook) {
    return "The SSH server " + where + " is not known: its host key " + key_text +
           " is not stored in " + file_name +
           ".\r\nIf that is the server's key (ask its administrator), add it to that file with:"
           "\r\n" +
           SshKeyscanCommand(host, port, server.type, file_name);
  }
  TSshHostKeyAnswer answer = TSshHostKeyAnswer::Refuse;
  try {
    answer = hook(TSshHostKeyQuestion{host, port, server.type, server.fingerprint, file_name});
  } catch (...) {
    answer = TSshHostKeyAnswer::Refuse;
  }
  switch (answer) {
    case TSshHostKeyAnswer::AcceptOnce:
      return std::nullopt;
    case TSshHostKeyAnswer::AcceptAndRemember:
      break;
    case TSshHostKeyAnswer::Refuse:
    default:
      return "The connection to the SSH server " + where +
             " was cancelled: its host key " + key_text + " was not accepted.";
  }

  // Store the key; the file is read again under the lock, another process may have changed it.
  std::lock_guard<std::mutex> lock(KnownHostsMutex());
  if (!MakeFolders(key_folder))
    return "The host key was accepted but cannot be stored: cannot create the folder " +
           key_folder + ": " + ErrnoText(errno);
  FileLock file_lock(file_name);
  if (auto error = lookup(text)) return error;
  switch (judge(text)) {
    case Verdict::kKnown:
      return std::nullopt;
    case Verdict::kChanged:
      return changed_message(text);
    case Verdict::kUnknown:
      break;
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += name + " " + server.type + " " + server.key + "\n";
  if (!WriteFileAtomically(file_name, text))
    return "The host key was accepted but cannot be stored in " + file_name + ": " +
           ErrnoText(errno);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Keys

// Pass-phrase callback that never gives one (so libssh never asks on a terminal) and records
// that a pass phrase was wanted.
int RefusePassphrase(const char*, char*, std::size_t, int, int, void* userdata) {
  if (userdata) *static_cast<bool*>(userdata) = true;
  return SSH_ERROR;
}

bool IsRegularFile(const std::string& file_name) {
  struct stat st {};
  return !file_name.empty() && ::stat(file_name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---------------------------------------------------------------------------------------------
// Sockets

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A listener on 127.0.0.1:port (0: the system picks); the port it got in port.
std::optional<std::string> OpenListener(int& port, int& fd) {
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return "Cannot create the local socket of the tunnel: " + ErrnoText(errno);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 64) != 0) {
    const std::string message = "Cannot listen on 127.0.0.1:" + std::to_string(port) +
                                " for the tunnel: " + ErrnoText(errno);
    CloseFd(fd);
    return message;
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const std::string message = "Cannot read the tunnel's local port: " + ErrnoText(errno);
    CloseFd(fd);
    return message;
  }
  port = ntohs(address.sin_port);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Sessions

// Bytes waiting to be sent: appended at the back and taken from the front, without moving
// what stays at each send (the sent front goes when all went, or once it is the larger part).
class ByteQueue {
 public:
  std::size_t size() const { return bytes_.size() - front_; }
  bool empty() const { return size() == 0; }
  const char* data() const { return bytes_.data() + front_; }
  void append(const char* bytes, std::size_t count) { bytes_.append(bytes, count); }
  void consume(std::size_t count) {
    front_ += count;
    if (front_ >= bytes_.size()) {
      bytes_.clear();
      front_ = 0;
    } else if (front_ >= kClientReadSize && front_ >= bytes_.size() / 2) {
      bytes_.erase(0, front_);
      front_ = 0;
    }
  }

 private:
  std::string bytes_;
  std::size_t front_ = 0;
};

// One forwarded connection: a client socket and its channel.
struct Forward {
  int fd = -1;
  int client_port = 0;
  ssh_channel channel = nullptr;
  ssh_channel_callbacks_struct callbacks{};
  bool open = false;                // the channel is open (else the open request is pending)
  ByteQueue to_client;              // from the channel, not yet sent to the client
  bool channel_holds_more = false;  // the channel kept data back we did not take yet
  std::string to_channel;           // from the client, not yet taken by the channel
  bool client_eof = false;          // the client will send nothing more
  bool eof_sent = false;            // the channel was told so
  bool client_shut = false;         // the client was told that nothing more comes
};

// Takes channel data into the connection's buffer, up to its limit; what is left stays with
// libssh (and keeps the channel's window closed) until the buffer drains.
int OnChannelData(ssh_session, ssh_channel, void* data, std::uint32_t length, int is_stderr,
                  void* userdata) {
  auto* forward = static_cast<Forward*>(userdata);
  if (is_stderr) return static_cast<int>(length);  // a forward has no error stream
  const std::size_t room = forward->to_client.size() < kMaxBufferedForClient
                               ? kMaxBufferedForClient - forward->to_client.size()
                               : 0;
  const std::size_t take = std::min<std::size_t>(length, room);
  forward->to_client.append(static_cast<const char*>(data), take);
  if (take < length) forward->channel_holds_more = true;
  return static_cast<int>(take);
}

class Session {
 public:
  Session(ssh_session ssh, int listener, int wake_fd, std::string remote_host, int remote_port)
      : ssh_(ssh),
        listener_(listener),
        wake_fd_(wake_fd),
        remote_host_(std::move(remote_host)),
        remote_port_(remote_port) {}
  ~Session() { Stop(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Start() {
    event_ = ssh_event_new();
    if (event_ != nullptr && ssh_event_add_session(event_, ssh_) != SSH_OK) {
      ssh_event_free(event_);
      event_ = nullptr;
    }
    ssh_set_blocking(ssh_, 0);
    thread_ = std::thread([this] { Run(); });
  }

  // Ends the I/O thread, which closes everything.
  void Stop() {
    if (thread_.joinable()) {
      stop_.store(true);
      const std::uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
      thread_.join();
    }
    if (ssh_ != nullptr) Close();
    CloseFd(wake_fd_);  // only now: Stop may signal it while the thread ends
  }

 private:
  void Run() {
    std::vector<pollfd> fds;
    std::vector<Forward*> polled;
    while (!stop_.load()) {
      // Move whatever can move, drop finished connections.
      for (auto it = forwards_.begin(); it != forwards_.end();) {
        if (Pump(**it)) {
          ++it;
        } else {
          CloseForward(**it);
          it = forwards_.erase(it);
        }
      }

      fds.clear();
      polled.clear();
      fds.push_back({wake_fd_, POLLIN, 0});
      fds.push_back({listener_, POLLIN, 0});
      const bool ssh_alive = alive_ && ssh_is_connected(ssh_);
      if (ssh_alive) {
        short events = POLLIN;
        if (ssh_get_poll_flags(ssh_) & SSH_WRITE_PENDING) events |= POLLOUT;
        fds.push_back({ssh_get_fd(ssh_), events, 0});
      }
      const std::size_t first_client = fds.size();
      for (auto& forward : forwards_) {
        short events = 0;
        if (forward->open && !forward->client_eof && forward->to_channel.empty() &&
            ssh_channel_window_size(forward->channel) > 0)
          events |= POLLIN;
        if (!forward->to_client.empty()) events |= POLLOUT;
        if (events == 0) continue;
        fds.push_back({forward->fd, events, 0});
        polled.push_back(forward.get());
      }

      if (ssh_alive) {
        // What the server sends is acknowledged at once: the server holds back a packet while
        // an earlier one is unacknowledged (Nagle), and a delayed acknowledgement of, say, its
        // window adjustment would stall the reply behind it for tens of milliseconds. The
        // kernel leaves this mode on its own, so it is asked for before every wait.
        const int quick = 1;
        ::setsockopt(ssh_get_fd(ssh_), IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
      }
      const int ready = ::poll(fds.data(), fds.size(), kPollTimeoutMs);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents) {
        std::uint64_t value = 0;
        [[maybe_unused]] ssize_t n = ::read(wake_fd_, &value, sizeof value);
      }
      if (stop_.load()) break;
      if (ssh_alive && fds[2].revents) {
        // Also while a connection is full: libssh keeps what it cannot take (its channel's
        // window then closes) and the other connections get their data.
        int rc = event_ == nullptr ? SSH_ERROR : SSH_OK;
        for (int read = 0; rc == SSH_OK && read < kSshReadsAtOnce; ++read)
          rc = ssh_event_dopoll(event_, 0);  // SSH_AGAIN: nothing more to read now
        if (rc == SSH_ERROR || !ssh_is_connected(ssh_)) LoseSession();
      }
      if (fds[1].revents) Accept();
      for (std::size_t i = first_client; i < fds.size(); ++i) {
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadClient(*polled[i - first_client]);
      }
    }
    Close();
  }

  // The SSH connection is gone: every forwarded connection ends; new ones are refused.
  void LoseSession() {
    alive_ = false;
    for (auto& forward : forwards_) CloseForward(*forward);
    forwards_.clear();
  }

  void Accept() {
    for (;;) {
      sockaddr_in address{};
      socklen_t length = sizeof address;
      int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&address), &length,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // EAGAIN, or a connection that vanished
      if (!alive_ || !ssh_is_connected(ssh_)) {
        ::close(fd);
        continue;
      }
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      auto forward = std::make_unique<Forward>();
      forward->fd = fd;
      forward->client_port = ntohs(address.sin_port);
      forward->channel = ssh_channel_new(ssh_);
      if (forward->channel == nullptr) {
        CloseFd(forward->fd);
        continue;
      }
      ssh_callbacks_init(&forward->callbacks);
      forward->callbacks.userdata = forward.get();
      forward->callbacks.channel_data_function = OnChannelData;
      ssh_set_channel_callbacks(forward->channel, &forward->callbacks);
      forwards_.push_back(std::move(forward));
    }
  }

  // Reads what the client sent, as much as the channel's window takes.
  void ReadClient(Forward& forward) {
    if (!forward.open || forward.client_eof || !forward.to_channel.empty()) return;
    const std::size_t window = ssh_channel_window_size(forward.channel);
    if (window == 0) return;
    char buffer[kClientReadSize];
    const ssize_t n = ::recv(forward.fd, buffer, std::min(window, sizeof buffer), 0);
    if (n > 0) {
      forward.to_channel.assign(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      forward.client_eof = true;
    }
  }

  // Moves data both ways; false when the connection is finished.
  bool Pump(Forward& forward) {
    if (!alive_) return false;
    if (!forward.open) {
      const int rc = ssh_channel_open_forward(forward.channel, remote_host_.c_str(), remote_port_,
                                              "127.0.0.1", forward.client_port);
      if (rc == SSH_AGAIN) return true;
      if (rc != SSH_OK) return false;  // refused by the server, or the target is unreachable
      forward.open = true;
    }

    // Channel to client: what the channel kept back is taken as the client takes data, until
    // the client's socket is full or the channel has nothing more.
    for (;;) {
      if (forward.channel_holds_more && forward.to_client.size() < kMaxBufferedForClient) {
        char buffer[kClientReadSize];
        const std::size_t room =
            std::min(sizeof buffer, kMaxBufferedForClient - forward.to_client.size());
        // Reading may handle packets, whose data the callback takes (and flags again).
        forward.channel_holds_more = false;
        const int n = ssh_channel_read_nonblocking(forward.channel, buffer,
                                                   static_cast<std::uint32_t>(room), 0);
        if (n > 0) forward.to_client.append(buffer, static_cast<std::size_t>(n));
        if (n == static_cast<int>(room)) forward.channel_holds_more = true;
      }
      if (forward.to_client.empty() || forward.client_shut) break;
      const ssize_t n = ::send(forward.fd, forward.to_client.data(), forward.to_client.size(),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return false;  // the client is gone
      if (n <= 0) break;
      forward.to_client.consume(static_cast<std::size_t>(n));
      if (!forward.channel_holds_more) break;
    }
    const bool channel_done =
        ssh_channel_is_closed(forward.channel) || ssh_channel_is_eof(forward.channel);
    if (channel_done && forward.to_client.empty() && !forward.channel_holds_more &&
        !forward.client_shut) {
      ::shutdown(forward.fd, SHUT_WR);
      forward.client_shut = true;
    }

    // Client to channel.
    if (!forward.to_channel.empty()) {
      if (ssh_channel_is_closed(forward.channel)) return false;
      const std::size_t window = ssh_channel_window_size(forward.channel);
      const std::size_t count = std::min(window, forward.to_channel.size());
      if (count > 0) {
        const int n = ssh_channel_write(forward.channel, forward.to_channel.data(),
                                        static_cast<std::uint32_t>(count));
        if (n == SSH_ERROR) return false;
        if (n > 0) forward.to_channel.erase(0, static_cast<std::size_t>(n));
      }
    }
    if (forward.client_eof && forward.to_channel.empty() && !forward.eof_sent) {
      if (!ssh_channel_is_closed(forward.channel)) ssh_channel_send_eof(forward.channel);
      forward.eof_sent = true;
    }

    if (forward.client_shut && (forward.eof_sent || ssh_channel_is_closed(forward.channel)))
      return false;
    return true;
  }

  void CloseForward(Forward& forward) {
    if (forward.channel != nullptr) {
      ssh_remove_channel_callbacks(forward.channel, &forward.callbacks);
      ssh_channel_free(forward.channel);  // sends the close when the channel is open
      forward.channel = nullptr;
    }
    CloseFd(forward.fd);
  }

  void Close() {
    for (auto& forward : forwards_) CloseForward(*forward);
    forwards_.clear();
    CloseFd(listener_);
    if (event_ != nullptr) {
      ssh_event_remove_session(event_, ssh_);
      ssh_event_free(event_);
      event_ = nullptr;
    }
    if (ssh_ != nullptr) {
      if (ssh_is_connected(ssh_)) {
        ssh_set_blocking(ssh_, 1);
        ssh_disconnect(ssh_);
      }
      ssh_free(ssh_);
      ssh_ = nullptr;
    }
  }

  ssh_session ssh_;
  int listener_;
  int wake_fd_;
  std::string remote_host_;
  int remote_port_;
  ssh_event event_ = nullptr;
  bool alive_ = true;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::unique_ptr<Forward>> forwards_;
};

// The open sessions by handle. Destroyed at process end, which stops every session.
class SessionTable {
 public:
  std::uint32_t Add(std::unique_ptr<Session> session) {
    std::lock_guard<std::mutex> lock(mutex_);
    do {
      ++last_handle_;
    } while (last_handle_ == 0 || sessions_.count(last_handle_) != 0);
    sessions_[last_handle_] = std::move(session);
    return last_handle_;
  }
  std::unique_ptr<Session> Take(std::uint32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(handle);
    if (it == sessions_.end()) return nullptr;
    auto session = std::move(it->second);
    sessions_.erase(it);
    return session;
  }

 private:
  std::mutex mutex_;
  std::uint32_t last_handle_ = 0;
  std::map<std::uint32_t, std::unique_ptr<Session>> sessions_;
};

SessionTable& Sessions() {
  static SessionTable table;
  return table;
}

// Owns a libssh session until it is handed on.
struct SshSessionOwner {
  ssh_session session = ssh_new();
  ~SshSessionOwner() {
    if (session != nullptr) {
      if (ssh_is_connected(session)) ssh_disconnect(session);
      ssh_free(session);
    }
  }
  ssh_session Release() { return std::exchange(session, nullptr); }
};

std::optional<std::string> Authenticate(ssh_session session, const std::string& where,
                                        const std::string& user, const std::string& password,
                                        const std::string& key_file,
                                        const std::string& passphrase) {
  const std::string who = user.empty() ? std::string("the user") : "user '" + user + "'";
  if (!key_file.empty()) {
    if (!IsRegularFile(key_file)) return "The private key file " + key_file + " was not found";
    ssh_key key = nullptr;
    bool wanted_passphrase = false;
    const int rc = ssh_pki_import_privkey_file(key_file.c_str(),
                                               passphrase.empty() ? nullptr : passphrase.c_str(),
                                               RefusePassphrase, &wanted_passphrase, &key);
    if (rc != SSH_OK || key == nullptr) {
      if (key) ssh_key_free(key);
      if (wanted_passphrase)
        return "The private key " + key_file + " is protected by a pass phrase; none was given";
      if (!passphrase.empty())
        return "Cannot read the private key " + key_file +
               ": wrong pass phrase, or a key format this program does not know";
      return "Cannot read the private key " + key_file +
             ": the file is not an OpenSSH or PEM private key";
    }
    const int auth = ssh_userauth_publickey(session, nullptr, key);
    ssh_key_free(key);
    if (auth == SSH_AUTH_SUCCESS) return std::nullopt;
    return "The SSH server " + where + " refused the private key " + key_file + " for " + who +
           ": " + ssh_get_error(session);
  }
  const int auth = ssh_userauth_password(session, nullptr, password.c_str());
  if (auth == SSH_AUTH_SUCCESS) return std::nullopt;
  return "SSH login failed on " + where + " for " + who + ": wrong password, or " +
         "password login is not allowed (" + ssh_get_error(session) + ")";
}

}  // namespace

std::string SshKeyscanCommand(const std::string& Host, int Port, const std::string& KeyType,
                              const std::string& KnownHostsFile) {
  std::string command;
  const std::size_t slash = KnownHostsFile.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string folder = KnownHostsFile.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) command = "mkdir -p -m 700 " + ShellWord(folder) + " && ";
  }
  command += "ssh-keyscan";
  if (Port != 22) command += " -p " + std::to_string(Port);
  command += " -t " + ShellWord(KeyscanType(KeyType));
  // A name that begins like an option is still a name.
  if (!Host.empty() && Host.front() == '-') command += " --";
  command += " " + ShellWord(Host) + " >> " + ShellWord(KnownHostsFile);
  return command;
}

void SetSshHostKeyHook(TSshHostKeyHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  HookSlot() = std::move(hook);
}

std::string SshDefaultKeyFolder() {
  const std::string config = EnvText("XDG_CONFIG_HOME");
  if (!config.empty() && config.front() == '/') return config + "/MyDelvora/ssh";
  std::string home = EnvText("HOME");
  if (home.empty()) home = ".";
  return home + "/.config/MyDelvora/ssh";
}

std::optional<std::string> SshForwardConnect(std::uint32_t& Handle, const std::string& Host,
                                             int Port, int& LocalPort,
                                             const std::string& RemoteHost, int RemotePort,
                                             const std::string& User, const std::string& Password,
                                             const std::string& KeyFile,
                                             const std::string& Passphrase,
                                             const std::string& KeyFolder) {
  if (Host.empty()) return std::string("No SSH server was given");
  if (Port <= 0 || Port > 65535) return "Invalid SSH port: " + std::to_string(Port);
  if (RemoteHost.empty()) return std::string("No host to forward to was given");
  if (RemotePort <= 0 || RemotePort > 65535)
    return "Invalid port to forward to: " + std::to_string(RemotePort);
  if (LocalPort < 0 || LocalPort > 65535) return "Invalid local port: " + std::to_string(LocalPort);

  static std::once_flag init_once;
  std::call_once(init_once, [] { ssh_init(); });

  const std::string where = HostPortText(Host, Port);
  const std::string key_folder = KeyFolder.empty() ? SshDefaultKeyFolder() : KeyFolder;
  const std::string known_hosts = key_folder + "/known_hosts";

  SshSessionOwner owner;
  ssh_session session = owner.session;
  if (session == nullptr) return std::string("Cannot create an SSH session");
  const unsigned int port = static_cast<unsigned int>(Port);
  const long timeout = kConnectTimeoutSeconds;
  const int no = 0;
  const int yes = 1;
  // The engine keeps to its own data: no ~/.ssh/config, no ~/.ssh/known_hosts.
  if (ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_HOST, Host.c_str()) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_PORT, &port) != SSH_OK ||
      (!User.empty() && ssh_options_set(session, SSH_OPTIONS_USER, User.c_str()) != SSH_OK) ||
      ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, known_hosts.c_str()) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, known_hosts.c_str()) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_NODELAY, &yes) != SSH_OK) {
    return "Invalid SSH connection settings for " + where + ": " + ssh_get_error(session);
  }
  if (ssh_connect(session) != SSH_OK)
    return "Cannot connect to the SSH server " + where + ": " + ssh_get_error(session);
  if (auto error = VerifyHostKey(session, Host, Port, key_folder)) return error;
  if (auto error = Authenticate(session, where, User, Password, KeyFile, Passphrase)) return error;

  int local_port = LocalPort;
  int listener = -1;
  if (auto error = OpenListener(local_port, listener)) return error;
  const int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    const std::string message = "Cannot create the tunnel's wake-up event: " + ErrnoText(errno);
    ::close(listener);
    return message;
  }
  auto forward_session =
      std::make_unique<Session>(owner.Release(), listener, wake_fd, RemoteHost, RemotePort);
  forward_session->Start();
  Handle = Sessions().Add(std::move(forward_session));
  LocalPort = local_port;
  return std::nullopt;
}

std::int32_t SshCheckKey(const std::string& KeyFile) {
  if (!IsRegularFile(KeyFile)) return -1;
  bool wanted_passphrase = false;
  ssh_key key = nullptr;
  const int rc = ssh_pki_import_privkey_file(KeyFile.c_str(), nullptr, RefusePassphrase,
                                             &wanted_passphrase, &key);
  if (key != nullptr) ssh_key_free(key);
  if (rc == SSH_OK) return 0;
  return wanted_passphrase ? 1 : -1;
}

void SshDisconnect(std::uint32_t& Handle) {
  auto session = Sessions().Take(Handle);
  Handle = 0;
  if (session) session->Stop();
}

}  // namespace dv
