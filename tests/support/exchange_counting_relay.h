// A loopback relay in front of a TCP port (the test MariaDB server, a web server) that counts the
// exchanges on its connections, so that a test can tell how many round trips a run took. It can
// also lose one answer (DropAnswerTo): the server gets the request and answers it in full, the
// client gets nothing, and its connection ends when the server's does; or cut one reply short
// (CutFirstReplyLongerThan, CutAnswerTo), as a server that died in the middle of it would leave
// it; or go down as a killed server does (GoDownAt).
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace dv::test {

// Listens on 127.0.0.1 (Port) and relays every connection to 127.0.0.1:target_port. Data from
// the client after the server last sent something is a new exchange (a round trip), however
// many packets either side uses. One thread per connection; the destructor ends them all.
class ExchangeCountingRelay {
 public:
  explicit ExchangeCountingRelay(int target_port) : target_port_(target_port) {
    listener_ = ListenOnLoopback(port_);
    if (listener_ < 0) {
      ADD_FAILURE() << "cannot start the relay";
      return;
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~ExchangeCountingRelay() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : connections_) t.join();
    if (listener_ >= 0) ::close(listener_);  // (the accepting thread has ended)
  }
  int Port() const { return port_; }
  int Exchanges() const { return exchanges_.load(); }
  // The first connection on which the server sends more than bytes: the client receives those
  // bytes, then the relay closes both ends (once; other connections go on untouched).
  void CutFirstReplyLongerThan(std::int64_t bytes) { cut_after_ = bytes; }
  bool ReplyWasCut() const { return cut_done_.load(); }
  // The first connection whose client bytes hold marker: the client receives the first bytes of
  // the server's answer after them, then the relay closes both ends (once).
  void CutAnswerTo(std::string marker, std::int64_t bytes) {
    std::lock_guard lock(drop_mutex_);
    cut_marker_ = std::move(marker);
    cut_marker_bytes_ = bytes;
  }
  // The first connection whose client bytes hold marker gets none of the server's bytes.
  void DropAnswerTo(std::string marker) {
    std::lock_guard lock(drop_mutex_);
    drop_marker_ = std::move(marker);
  }
  bool AnswerDropped() const { return answer_dropped_.load(); }
  // As the server were killed when a client sends marker: from then on nothing more is
  // relayed (those bytes neither), every connection ends and new ones are refused.
  void GoDownAt(std::string marker) {
    std::lock_guard lock(drop_mutex_);
    down_marker_ = std::move(marker);
  }
  bool WentDown() const { return down_.load(); }

 private:
  void AcceptLoop() {
    while (!stop_) {
      if (down_) {
        // Refused from now on, as by a host whose server is gone.
        std::lock_guard lock(drop_mutex_);
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
        return;
      }
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (down_) {
        ::close(client);
        continue;
      }
      const int server = Connect();
      if (server < 0) {
        ::close(client);
        continue;
      }
      connections_.emplace_back([this, client, server] { Relay(client, server); });
    }
  }

  int Connect() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(target_port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // Copies both ways until either side ends (or the relay stops).
  void Relay(int client, int server) {
    bool server_spoke_last = true;  // the server greets first
    std::int64_t server_bytes = 0;
    char buffer[65536];
    bool open = true;
    std::string client_bytes;  // while an answer is to be dropped
    bool swallow = false;
    std::string cut_client_bytes;  // while an answer is to be cut
    std::int64_t cut_at = -1;      // the server's bytes the client gets on this connection
    std::string down_client_bytes;  // while the relay is to go down at a marker
    while (open && !stop_ && !down_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 100) <= 0) continue;
      for (int side = 0; side < 2 && open; ++side) {
        if (p[side].revents == 0) continue;
        const ssize_t n = ::recv(p[side].fd, buffer, sizeof buffer, 0);
        if (n <= 0 || down_ || (side == 0 && MarksDown(down_client_bytes, buffer, n))) {
          open = false;
          break;
        }
        if (side == 0 && server_spoke_last) ++exchanges_;
        server_spoke_last = side == 1;
        if (side == 0 && !swallow) swallow = Marks(client_bytes, buffer, n);
        if (side == 0 && cut_at < 0) {
          const std::int64_t bytes = MarksCut(cut_client_bytes, buffer, n);
          if (bytes >= 0) cut_at = server_bytes + bytes;
        }
        if (side == 1 && swallow) continue;
        const int to = side == 0 ? server : client;
        ssize_t length = n;
        if (side == 1) {
          const std::int64_t cut = cut_after_.load();
          if (cut >= 0 && server_bytes + n > cut && !cut_done_.exchange(true)) {
            length = static_cast<ssize_t>(cut - server_bytes);
            open = false;  // after these bytes
          } else if (cut_at >= 0 && server_bytes + n > cut_at) {
            cut_done_ = true;
            length = static_cast<ssize_t>(cut_at - server_bytes);
            open = false;
          }
          server_bytes += n;
        }
        for (ssize_t sent = 0; sent < length;) {
          const ssize_t m =
              ::send(to, buffer + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL);
          if (m <= 0) {
            open = false;
            break;
          }
          sent += m;
        }
      }
    }
    ::close(client);
    ::close(server);
  }

  // Whether the client's bytes so far (these added) hold the marker of the answer to drop; the
  // first connection that does takes the marker away.
  bool Marks(std::string& client_bytes, const char* data, ssize_t size) {
    std::lock_guard lock(drop_mutex_);
    if (drop_marker_.empty()) return false;
    client_bytes.append(data, static_cast<std::size_t>(size));
    if (client_bytes.find(drop_marker_) == std::string::npos) return false;
    drop_marker_.clear();
    answer_dropped_ = true;
    return true;
  }

  // Of CutAnswerTo: how many of the server's bytes the client's bytes so far (these added) let
  // through, when they hold the marker (the first connection that does takes it away); -1
  // otherwise.
  std::int64_t MarksCut(std::string& client_bytes, const char* data, ssize_t size) {
    std::lock_guard lock(drop_mutex_);
    if (cut_marker_.empty()) return -1;
    client_bytes.append(data, static_cast<std::size_t>(size));
    if (client_bytes.find(cut_marker_) == std::string::npos) return -1;
    cut_marker_.clear();
    return cut_marker_bytes_;
  }

  // Of GoDownAt: whether the client's bytes so far (these added) hold the marker; the relay is
  // down from then on.
  bool MarksDown(std::string& client_bytes, const char* data, ssize_t size) {
    std::lock_guard lock(drop_mutex_);
    if (down_marker_.empty()) return false;
    client_bytes.append(data, static_cast<std::size_t>(size));
    if (client_bytes.find(down_marker_) == std::string::npos) return false;
    down_ = true;
    return true;
  }

  int target_port_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> exchanges_{0};
  std::atomic<std::int64_t> cut_after_{-1};
  std::atomic<bool> cut_done_{false};
  std::mutex drop_mutex_;
  std::string drop_marker_;
  std::string cut_marker_;
  std::int64_t cut_marker_bytes_ = 0;
  std::atomic<bool> answer_dropped_{false};
  std::string down_marker_;
  std::atomic<bool> down_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

}  // namespace dv::test
