/*
 * Gives tests the connection facts that the fixture scripts leave in key=value files. Each getter
 * reads its file through ReadFactsFile when first called and keeps the result in a function-local
 * static, so later calls return the same object.
 */
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace dv::test {
std::map<std::string, std::string> ReadFactsFile(const std::string& file_name) {
  std::ifstream in(file_name);
  std::map<std::string, std::string> facts;
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    // The split is at the first '=', so a value may hold more of them: "password=a=b" gives "a=b".
    // Lines without '=' are skipped, and a repeated key keeps its last value.
    if (eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return facts;
}

const TestServer& GetTestServer() {
  static const TestServer server = [] {
    auto facts = ReadFactsFile(DV_TEST_SERVER_FILE);
    TestServer s;
    if (facts.empty()) {
      ADD_FAILURE() << "the test server is not running: no facts in " << DV_TEST_SERVER_FILE
                    << " (run the tests through ctest, which starts it)";
      return s;
    }
    s.host = facts["host"];
    // stoi throws when the port is absent or not a number. The static then stays uninitialised,
    // and the next call reads the file again.
    s.port = std::stoi(facts["port"]);
    s.socket = facts["socket"];
    s.user = facts["user"];
    s.password = facts["password"];
    s.database = facts["database"];
    s.source_database = facts["source_database"];
    s.target_database = facts["target_database"];
    return s;
  }();
  return server;
}

const std::string& GetTunnelUrl() {
  static const std::string url = [] {
    auto facts = ReadFactsFile(DV_TUNNEL_SERVER_FILE);
    if (facts["url"].empty())
      ADD_FAILURE() << "the tunnel script is not served: no url in " << DV_TUNNEL_SERVER_FILE
                    << " (run the tests through ctest, which starts it)";
    return facts["url"];
  }();
  return url;
}

}  // namespace dv::test
