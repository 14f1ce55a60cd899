// Two tables whose source columns hold their values more finely than the target's, as schema
// drift leaves them: DATETIME(6) against DATETIME, DECIMAL(10,4) against DECIMAL(10,2). Row 1
// of each differs only below the target's precision: the comparison finds it different, and its
// UPDATE finds the row but cannot change it. Beside it, rows to update, insert and delete.
#pragma once

#include <string>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "tests/metadata/my_test_database.h"

namespace dv::test {

// The tables `stamps` and `amounts` in the two (existing) databases.
inline void MakeColumnsFinerOnTheSource(PlainSession& session, const std::string& source,
                                        const std::string& target) {
  const std::string s = QuoteMySqlName(source);
  const std::string t = QuoteMySqlName(target);
  session.Exec("CREATE TABLE " + s + ".stamps (id INT PRIMARY KEY, d DATETIME(6), v VARCHAR(10))");
  session.Exec("CREATE TABLE " + t + ".stamps (id INT PRIMARY KEY, d DATETIME, v VARCHAR(10))");
  session.Exec("CREATE TABLE " + s + ".amounts (id INT PRIMARY KEY, n DECIMAL(10,4))");
  session.Exec("CREATE TABLE " + t + ".amounts (id INT PRIMARY KEY, n DECIMAL(10,2))");
  session.Exec("INSERT INTO " + s +
               ".stamps VALUES (1, '2024-01-01 10:00:00.400000', 'a'), "
               "(2, '2024-01-02 00:00:00', 'b'), (3, '2024-01-03 00:00:00', 'c')");
  session.Exec("INSERT INTO " + t +
               ".stamps VALUES (1, '2024-01-01 10:00:00', 'a'), (2, '2024-01-02 00:00:00', 'x'), "
               "(4, '2024-01-04 00:00:00', 'd')");
  session.Exec("INSERT INTO " + s + ".amounts VALUES (1, 1.2345), (2, 2.5)");
  session.Exec("INSERT INTO " + t + ".amounts VALUES (1, 1.23), (3, 3)");
}

// The row statements a script that synchronizes every kind of row holds for them: two UPDATEs
// that change nothing, one that changes a row, two INSERTs and two DELETEs.
inline constexpr int kFinerSourceRowStatements = 7;

// The rows of both tables of a database, "table|id|values" by table and id.
inline std::vector<std::string> FinerSourceRows(PlainSession& session, const std::string& db) {
  const std::string q = QuoteMySqlName(db);
  return session.Column("SELECT CONCAT_WS('|', 'amounts', id, n) FROM " + q +
                        ".amounts UNION ALL SELECT CONCAT_WS('|', 'stamps', id, d, v) FROM " + q +
                        ".stamps ORDER BY 1");
}

// The target's rows once synchronized: row 1 of each table as the target holds it.
inline const std::vector<std::string> kFinerSourceSynchronizedRows = {
    "amounts|1|1.23", "amounts|2|2.50", "stamps|1|2024-01-01 10:00:00|a",
    "stamps|2|2024-01-02 00:00:00|b", "stamps|3|2024-01-03 00:00:00|c"};

}  // namespace dv::test
