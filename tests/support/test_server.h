// The private MariaDB server that the test suite starts (scripts/test-server.sh): the facts
// it wrote for the tests to connect with.
#pragma once

#include <map>
#include <string>

namespace dv::test {

struct TestServer {
  std::string host;  // 127.0.0.1
  int port = 0;
  std::string socket;
  std::string user;  // an account with a password, all rights on the test databases
  std::string password;
  std::string database;  // an empty database for general tests
  std::string source_database;
  std::string target_database;
};

// The key=value lines of a facts file written by a test-fixture script (empty when missing).
std::map<std::string, std::string> ReadFactsFile(const std::string& file_name);

// Reads the facts file; a test that needs the server fails (never skips) when it is missing.
const TestServer& GetTestServer();

// The URL of our tunnel script served on loopback (scripts/tunnel-server.sh); a test that needs
// it fails when it is not running.
const std::string& GetTunnelUrl();

}  // namespace dv::test
