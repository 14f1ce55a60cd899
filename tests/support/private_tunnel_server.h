// Our tunnel script served by a PHP built-in web server of one test's own
// (scripts/tunnel-server.sh in a private folder), with PHP settings of the test's choice (a small
// memory_limit or post_max_size) and as many worker processes as it asks (the script's default
// is several; with one, PHP's built-in server serves one request at a time), allowing the
// database server of a facts file: the suite's or a PrivateServer's. The destructor stops it.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tcp_table.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace dv::test {

class PrivateTunnelServer {
 public:
  // facts_file: "" for the suite's server. php_settings: "name=value" each. workers: 0 for the
  // script's default.
  explicit PrivateTunnelServer(std::string facts_file = "",
                               const std::vector<std::string>& php_settings = {},
                               int workers = 0) {
    const char* source = std::getenv("DV_SOURCE_DIR");
    if (!source) throw std::runtime_error("DV_SOURCE_DIR is not set");
    if (facts_file.empty()) facts_file = DV_TEST_SERVER_FILE;
    script_ = std::string(source) + "/scripts/tunnel-server.sh";
    server_dir_ = dir_.File("tunnel");
    std::string command = (workers > 0 ? "PHP_CLI_SERVER_WORKERS=" + std::to_string(workers) + " "
                                       : std::string()) +
                          "'" + script_ + "' start '" + server_dir_ + "' '" + facts_file + "'";
    for (const std::string& setting : php_settings) command += " '" + setting + "'";
    if (std::system((command + " >/dev/null").c_str()) != 0)
      throw std::runtime_error("the private tunnel server did not start");
    url_ = ReadFactsFile(server_dir_ + "/tunnel.conf").at("url");
  }
  ~PrivateTunnelServer() {
    if (std::system(("'" + script_ + "' stop '" + server_dir_ + "' >/dev/null").c_str()) != 0)
      ADD_FAILURE() << "the private tunnel server did not stop";
  }
  PrivateTunnelServer(const PrivateTunnelServer&) = delete;
  PrivateTunnelServer& operator=(const PrivateTunnelServer&) = delete;

  const std::string& Url() const { return url_; }
  // Kills the web server's processes at once, as a crash would (a reply in progress ends where
  // it is).
  void KillWorkers() {
    std::string pids = ReadText("php.pid") + "\n" + ReadText("php.workers");
    std::replace(pids.begin(), pids.end(), '\n', ' ');
    ASSERT_EQ(std::system(("kill -KILL " + pids).c_str()), 0) << pids;
  }
  // Stops (SIGSTOP) or resumes (SIGCONT) the web server's processes, as a web server that no
  // longer answers.
  void SignalWorkers(int signal) {
    std::string pids = ReadText("php.pid") + "\n" + ReadText("php.workers");
    std::replace(pids.begin(), pids.end(), '\n', ' ');
    ASSERT_EQ(std::system(("kill -" + std::to_string(signal) + " " + pids).c_str()), 0) << pids;
  }
  // Kills at once, as a crash of it would, the one process of the web server that holds the TCP
  // connection from that port of 127.0.0.1 (the database server's process list shows the
  // connection of a request the script runs as "127.0.0.1:<port>"), and waits until it has died
  // (its files are closed). The other processes go on serving.
  void KillWorkerConnectedFrom(int port) {
    const std::string socket = "socket:[" + SocketInodeFrom(port) + "]";
    std::istringstream pids(ReadText("php.pid") + "\n" + ReadText("php.workers"));
    for (std::string pid; pids >> pid;) {
      std::error_code error;
      for (const auto& fd : std::filesystem::directory_iterator("/proc/" + pid + "/fd", error)) {
        if (std::filesystem::read_symlink(fd.path(), error).string() != socket) continue;
        ASSERT_EQ(::kill(std::stoi(pid), SIGKILL), 0) << pid;
        // Dead once it is gone or a zombie (which holds no files).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
          std::ifstream stat("/proc/" + pid + "/stat");
          std::string line;
          std::getline(stat, line);
          const std::size_t end = line.rfind(')');
          if (!stat || end == std::string::npos || line.compare(end + 1, 3, " Z ") == 0) return;
          ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "process " << pid << " lives";
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
    }
    FAIL() << "no process of the web server holds the connection from port " << port;
  }
  // Gives the script a secret (its ORV_SECRET) from the next request on, as its owner sets it in
  // orvproxy.config.php; once (a constant is defined once).
  void SetSecret(const std::string& secret) {
    std::string literal = "'";
    for (const char c : secret) {
      if (c == '\\' || c == '\'') literal += '\\';
      literal += c;
    }
    std::ofstream config(server_dir_ + "/www/orvproxy.config.php", std::ios::app);
    config << "const ORV_SECRET = " << literal << "';\n";
    ASSERT_TRUE(config.flush()) << "cannot write the script's settings";
  }
  // Serves, from the next request on, the script as one of an older level (2, 3 or 4) is to
  // the program: it tells that level and ignores the field time_zone, so that its sessions keep
  // the database server's zone.
  void ServeOlderLevel(int level) {
    const std::string path = server_dir_ + "/www/orvproxy.php";
    std::string text = ReadText("www/orvproxy.php");
    const auto replace = [&text](const std::string& from, const std::string& to) {
      const std::size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << "the script no longer holds: " << from;
      text.replace(at, from.size(), to);
    };
    replace("const ORV_LEVEL = 5;", "const ORV_LEVEL = " + std::to_string(level) + ";");
    replace("$time_zone = (string)($form['time_zone'] ?? '');", "$time_zone = '';");
    std::ofstream script(path, std::ios::trunc);
    script << text;
    ASSERT_TRUE(script.flush()) << "cannot write " << path;
  }
  // Where the tunnel script keeps the records of blocks (its ORV_STATE_DIR).
  std::string StateFolder() const { return server_dir_ + "/state"; }
  // The web server's log (PHP's warnings and fatal errors go there).
  std::string LogText() const { return ReadText("php.log"); }

 private:
  std::string ReadText(const std::string& name) const {
    std::ifstream file(server_dir_ + "/" + name);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }

  // The inode of the established TCP connection whose local port on 127.0.0.1 that is ("" when
  // there is none; a connection of that port that has ended may be listed still).
  static std::string SocketInodeFrom(int port) {
    for (const TTcpSocket& socket : TcpSockets())
      if (socket.Local == "0100007F" + TcpTablePort(port) && socket.State == "01")
        return socket.Inode;
    return "";
  }

  TempDir dir_;
  std::string script_;
  std::string server_dir_;
  std::string url_;
};

}  // namespace dv::test
