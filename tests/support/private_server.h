// A MariaDB server of one test's own (scripts/test-server.sh in a private folder), which the
// test may stop answering: Pause stops its process (SIGSTOP), Resume lets it go on. Shut shuts
// it down (every session is gone, new connections are refused) and Start starts it again on the
// same port and data, as a restart of the server does. Unlike the suite's shared server it can
// be frozen or shut without harming other tests. The destructor resumes and stops it, whatever
// the test did.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace dv::test {

class PrivateServer {
 public:
  PrivateServer() {
    const char* source = std::getenv("DV_SOURCE_DIR");
    if (!source) throw std::runtime_error("DV_SOURCE_DIR is not set");
    script_ = std::string(source) + "/scripts/test-server.sh";
    server_dir_ = dir_.File("server");
    if (std::system(Command("start").c_str()) != 0)
      throw std::runtime_error("the private server did not start");
    const auto facts = ReadFactsFile(server_dir_ + "/server.conf");
    server_.host = facts.at("host");
    server_.port = std::stoi(facts.at("port"));
    server_.user = facts.at("user");
    server_.password = facts.at("password");
    server_.database = facts.at("database");
    std::ifstream pid_file(server_dir_ + "/mariadbd.pid");
    pid_file >> pid_;
    if (pid_ <= 0) throw std::runtime_error("the private server wrote no process id");
  }
  ~PrivateServer() {
    Resume();
    if (std::system(Command("stop").c_str()) != 0)
      ADD_FAILURE() << "the private server did not stop";
  }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  const TestServer& Facts() const { return server_; }
  // The key=value file the server's script wrote (for a tunnel server that must allow it).
  std::string FactsFile() const { return server_dir_ + "/server.conf"; }

  // Stops the server's process and waits until the system shows it stopped.
  void Pause() {
    ::kill(pid_, SIGSTOP);
    for (int i = 0; i < 200 && State() != 'T'; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void Resume() { ::kill(pid_, SIGCONT); }

  // Shuts the server down (SIGTERM) and waits until its process has ended.
  void Shut() {
    if (command_line_.empty()) command_line_ = CommandLine();
    Resume();
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 600 && (::kill(pid_, 0) == 0 || errno != ESRCH); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::kill(pid_, 0) == 0) throw std::runtime_error("the private server did not shut down");
  }
  // Starts the shut server again with the command line it ran with, and waits until it accepts
  // connections on its port.
  void Start() {
    if (command_line_.empty()) throw std::runtime_error("the private server was not shut");
    // In the background of a shell that ends at once: the server is nobody's child here.
    if (std::system((command_line_ + " >/dev/null 2>&1 &").c_str()) != 0)
      throw std::runtime_error("the private server could not be started again");
    for (int i = 0; i < 600; ++i) {
      std::ifstream pid_file(server_dir_ + "/mariadbd.pid");
      pid_t pid = 0;
      if (pid_file >> pid && pid > 0 && pid != pid_ && Accepts()) {
        pid_ = pid;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("the private server did not start again");
  }

 private:
  std::string Command(const char* verb) const {
    return "'" + script_ + "' " + verb + " '" + server_dir_ + "' >/dev/null";
  }
  // The server's command line, each argument quoted for the shell.
  std::string CommandLine() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\0', at);
      if (end == std::string::npos) end = text.size();
      std::string quoted = "'";
      for (const char c : text.substr(at, end - at))
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
      line += (line.empty() ? "" : " ") + quoted + "'";
      at = end + 1;
    }
    if (line.empty()) throw std::runtime_error("the private server's command line is unknown");
    return line;
  }
  // Whether the server's port takes a connection.
  bool Accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server_.port));
    ::inet_pton(AF_INET, server_.host.c_str(), &address.sin_addr);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }
  // The process state letter of /proc/PID/stat.
  char State() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text;
    std::getline(stat, text);  // a process gone meanwhile reads as no text, not an exception
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
  }

  TempDir dir_;
  std::string script_;
  std::string server_dir_;
  TestServer server_;
  pid_t pid_ = 0;
  std::string command_line_;  // kept by Shut for Start
};

}  // namespace dv::test
