// Three databases of the suite's server made for one console run and dropped after it: the
// source, the target, and a scratch database that holds what the destination is to hold once
// synchronized (tables made LIKE the destination's, so that the server's own conversion gives
// the expected values).
#pragma once

#include <string>

#include "dataaccess/sql/mysql_literals.h"
#include "tests/metadata/my_test_database.h"

namespace dv::test {

class RunDatabases {
 protected:
  explicit RunDatabases(const std::string& prefix)
      : source_(UniqueName(prefix + "_s")),
        target_(UniqueName(prefix + "_t")),
        scratch_(UniqueName(prefix + "_x")) {
    for (const std::string* db : {&source_, &target_, &scratch_})
      session_.Exec("CREATE DATABASE " + QuoteMySqlName(*db) + " CHARACTER SET utf8mb4");
  }
  ~RunDatabases() {
    try {
      for (const std::string* db : {&source_, &target_, &scratch_})
        session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(*db));
    } catch (const std::exception&) {
    }
  }

  // A table of one of the databases, quoted and qualified.
  std::string Table(const std::string& db, const std::string& table) const {
    return QuoteMySqlName(db) + "." + table;
  }

  PlainSession session_;
  std::string source_;
  std::string target_;
  std::string scratch_;
};

}  // namespace dv::test
