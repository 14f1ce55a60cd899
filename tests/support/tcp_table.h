// The IPv4 TCP sockets of this machine as the kernel lists them (/proc/net/tcp), for tests that
// look at the connections a program or server holds.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dv::test {

// One socket: its addresses as the table writes them ("0100007F:1F90" is 127.0.0.1:8080), its
// state ("01": established) and the inode that /proc/PID/fd/N links to ("socket:[inode]").
struct TTcpSocket {
  std::string Local;
  std::string Remote;
  std::string State;
  std::string Inode;
};

inline std::vector<TTcpSocket> TcpSockets() {
  std::vector<TTcpSocket> sockets;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, queues, timer, retransmits, uid, timeout;
    TTcpSocket socket;
    fields >> slot >> socket.Local >> socket.Remote >> socket.State >> queues >> timer >>
        retransmits >> uid >> timeout >> socket.Inode;
    sockets.push_back(socket);
  }
  return sockets;
}

// The end of an address of the table with that port (":1F90" for 8080).
inline std::string TcpTablePort(int port) {
  char text[8];
  std::snprintf(text, sizeof text, ":%04X", static_cast<unsigned>(port));
  return text;
}

}  // namespace dv::test
