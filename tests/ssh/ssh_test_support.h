// Helpers of the SSH tunnel tests: the facts of the private sshd (scripts/sshd-server.sh),
// loopback sockets with bounded waits, a MariaDB handshake reader and a loopback echo server.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_checks.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace dv::test {

struct SshServer {
  std::string host;
  int port = 0;
  std::string user;  // key login
  std::string key;
  std::string key_pass;
  std::string passphrase;
  std::string key_pem;
  std::string key_pem_pass;
  std::string password_user;  // empty when password login cannot be tested
  std::string password;
  std::string host_key;  // "type base64"
  std::string host_key_fingerprint;
  std::string other_host_key;
  std::string folder;  // where the key files are
};

// The facts of the running sshd; a test that needs it fails (never skips) when it is missing.
inline const SshServer& GetSshServer() {
  static const SshServer server = [] {
    auto facts = test::ReadFactsFile(DV_SSH_SERVER_FILE);
    SshServer s;
    if (facts["port"].empty()) {
      ADD_FAILURE() << "the test sshd is not running: no facts in " << DV_SSH_SERVER_FILE
                    << " (run the tests through ctest, which starts it)";
      return s;
    }
    s.host = facts["host"];
    s.port = std::stoi(facts["port"]);
    s.user = facts["user"];
    s.key = facts["key"];
    s.key_pass = facts["key_pass"];
    s.passphrase = facts["passphrase"];
    s.key_pem = facts["key_pem"];
    s.key_pem_pass = facts["key_pem_pass"];
    s.password_user = facts["password_user"];
    s.password = facts["password"];
    s.host_key = facts["host_key"];
    s.host_key_fingerprint = facts["host_key_fingerprint"];
    s.other_host_key = facts["other_host_key"];
    const std::string file = DV_SSH_SERVER_FILE;
    s.folder = file.substr(0, file.rfind('/'));
    return s;
  }();
  return server;
}

// The known-hosts line of the test sshd with the given key ("type base64").
inline std::string KnownHostsLine(const std::string& key) {
  return "[" + GetSshServer().host + "]:" + std::to_string(GetSshServer().port) + " " + key + "\n";
}

// A key folder that already trusts the test sshd.
class TrustingKeyFolder {
 public:
  TrustingKeyFolder() {
    WriteFileBytes(dir_.File("known_hosts"), KnownHostsLine(GetSshServer().host_key));
  }
  const std::string& Path() const { return dir_.Path(); }

 private:
  TempDir dir_;
};

inline void SetTimeouts(int fd, int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A socket connected to address:port (reads and writes wait at most 30 s), or -1 with errno.
// A receive buffer size other than 0 is fixed before connecting.
inline int ConnectTcp(int port, const char* address = "127.0.0.1", int receive_buffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  SetTimeouts(fd, 30);
  if (receive_buffer > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address, &to.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Closes a descriptor at the end of a scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

inline bool ReadExactly(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the greeting a MariaDB server sends on a new connection and returns the server version
// it names ("" when what came is no handshake packet).
inline std::string ReadServerVersion(int fd) {
  unsigned char header[4];
  if (!ReadExactly(fd, header, sizeof header)) return "";
  const std::size_t length = header[0] | (header[1] << 8) | (header[2] << 16);
  if (length < 2 || length > 4096 || header[3] != 0) return "";
  std::string payload(length, '\0');
  if (!ReadExactly(fd, payload.data(), length)) return "";
  if (payload[0] != 10) return "";  // protocol version 10
  const auto end = payload.find('\0', 1);
  if (end == std::string::npos) return "";
  return payload.substr(1, end - 1);
}

// True when the port refuses connections (nothing listens).
inline bool Refuses(int port, const char* address = "127.0.0.1") {
  const int fd = ConnectTcp(port, address);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == ECONNREFUSED;
}

// A loopback server that sends back whatever it gets, one thread per connection; it shuts its
// sending side down when the client does.
class EchoServer {
 public:
  EchoServer() {
    listener_ = ListenOnLoopback(port_);
    if (listener_ < 0) {
      ADD_FAILURE() << "cannot start the echo server";
      return;
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~EchoServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : connections_) t.join();
    if (listener_ >= 0) ::close(listener_);
  }
  int Port() const { return port_; }
  int Accepted() const { return accepted_.load(); }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++accepted_;
      SetTimeouts(fd, 30);
      connections_.emplace_back([fd] {
        char buffer[16384];
        for (;;) {
          const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          ssize_t sent = 0;
          while (sent < n) {
            const ssize_t m =
                ::send(fd, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
            if (m <= 0) break;
            sent += m;
          }
          if (sent < n) break;
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
      });
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

// Sends data through the socket while reading back what comes, until the other side ends;
// returns what came back. A writer thread keeps both directions busy at once. A slow reader
// starts reading only after a pause, so that everything on the way back fills up first (give
// its socket a small receive buffer).
inline std::string EchoThrough(int fd, const std::string& data, bool slow_reader = false) {
  std::thread writer([fd, &data] {
    std::size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
  });
  if (slow_reader) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::string received;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  writer.join();
  return received;
}

// Pseudo-random bytes (every byte value occurs).
inline std::string TestBytes(std::size_t size, std::uint32_t seed) {
  std::string data(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return data;
}

}  // namespace dv::test
