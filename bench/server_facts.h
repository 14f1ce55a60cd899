// What the benchmark programs share: the facts file scripts/test-server.sh writes for the
// private server (key=value lines: host, port, user, password ...) and a database object
// pointed at one of its databases.
#pragma once

#include <fstream>
#include <map>
#include <string>

#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"

namespace dv::bench {

using TServerFacts = std::map<std::string, std::string>;

inline TServerFacts ReadFacts(const std::string& file_name) {
  std::ifstream in(file_name);
  if (!in) throw Exception("cannot read " + file_name);
  TServerFacts facts;
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return facts;
}

// The fact, or "" when the file has none.
inline std::string Fact(const TServerFacts& facts, const char* key) {
  const auto it = facts.find(key);
  return it == facts.end() ? std::string() : it->second;
}

// Points database at the named database of the server.
inline void Configure(TMyDatabase& database, const TServerFacts& facts, const std::string& name) {
  database.SetHost(Fact(facts, "host"));
  database.SetPort(Fact(facts, "port"));
  database.SetLogin(Fact(facts, "user"));
  database.SetPassword(Fact(facts, "password"));
  database.SetName(name);
}

}  // namespace dv::bench
