// A MariaDB server of one test's own (scripts/test-server.sh in a private folder), which the
// test may stop answering: Pause stops its process (SIGSTOP), Resume lets it go on. Unlike the
// suite's shared server it can be frozen without harming other tests. The destructor resumes
// and stops it, whatever the test did.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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

 private:
  std::string Command(const char* verb) const {
    return "'" + script_ + "' " + verb + " '" + server_dir_ + "' >/dev/null";
  }
  // The process state letter of /proc/PID/stat.
  char State() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
  }

  TempDir dir_;
  std::string script_;
  std::string server_dir_;
  TestServer server_;
  pid_t pid_ = 0;
};

}  // namespace dv::test
