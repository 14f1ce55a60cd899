// A schema with every kind of column, key, default and odd name is read through the table
// model, re-created in an empty database from the texts the model builds, and the server's own
// CREATE TABLE texts of both databases are compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_table.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::PlainSession;
using test::UniqueName;

// Returns the server's text for a table, which is the second column of the SHOW CREATE TABLE row.
// An error becomes part of the returned string, so a table that was not created shows up as a
// readable difference and the loop goes on to the others.
std::string ShowCreateTable(PlainSession& session, const std::string& database,
                            const std::string& table) {
  try {
    return session.SecondColumn("SHOW CREATE TABLE " + QuoteMySqlName(database) + "." +
                                QuoteMySqlName(table));
  } catch (const Exception& e) {
    return "(missing: " + e.Message() + ")";
  }
}

class SchemaRoundTrip : public ::testing::Test {
 protected:
  // Both databases get the same character set and collation. A column or table that names none
  // inherits them, so different defaults would make the compared texts differ even if the model
  // were right.
  void SetUp() override {
    source_ = UniqueName("rt_src");
    target_ = UniqueName("rt_dst");
    session_.Exec("CREATE DATABASE " + QuoteMySqlName(source_) +
                  " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
    session_.Exec("CREATE DATABASE " + QuoteMySqlName(target_) +
                  " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
  }
  void TearDown() override {
    session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(source_));
    session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(target_));
  }

  // This connection prepares the source and reads the final texts. The models in the test open
  // connections of their own.
  PlainSession session_;
  std::string source_;
  std::string target_;
};

TEST_F(SchemaRoundTrip, RecreatedTablesEqualTheOriginals) {
  session_.Exec("USE " + QuoteMySqlName(source_));
  // The order matters: parent comes first because the foreign key of the second table, the view
  // and the trigger all refer to it.
  const std::vector<std::string> schema = {
      "CREATE TABLE parent (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
      "code VARCHAR(20) NOT NULL, UNIQUE KEY code (code)) ENGINE=InnoDB",
      "CREATE TABLE `odd ta``\"b'le` ("
      " id BIGINT UNSIGNED NOT NULL,"
      " part SMALLINT NOT NULL DEFAULT 3,"
      " parent_id INT NULL,"
      " up_id BIGINT UNSIGNED NULL,"
      " t TINYINT(3) UNSIGNED ZEROFILL NULL,"
      " m MEDIUMINT NOT NULL DEFAULT -5,"
      " d DECIMAL(20,6) NOT NULL DEFAULT 1.500000,"
      " f FLOAT NULL, g DOUBLE NULL DEFAULT 2.5,"
      " b BIT(5) NOT NULL DEFAULT b'101',"
      " dt DATETIME(6) NOT NULL DEFAULT current_timestamp(6) ON UPDATE current_timestamp(6),"
      " ts TIMESTAMP(3) NULL DEFAULT NULL,"
      " da DATE NOT NULL DEFAULT '2020-02-29', ti TIME(2) NULL, y YEAR NULL,"
      " c CHAR(3) CHARACTER SET latin1 COLLATE latin1_bin NULL DEFAULT 'a''b',"
      " v VARCHAR(100) NOT NULL DEFAULT 'it''s \\\\ \"q\"' COMMENT 'x''y \\\\ z',"
      " `we\"ird`` col` VARCHAR(10) NULL,"
      " `n\xC3\xA4me` VARCHAR(10) NULL,"
      " bi BINARY(4) NULL, vb VARBINARY(8) NULL,"
      " tx TEXT NULL, bl LONGBLOB NULL,"
      " e ENUM('a','b''c','d,e') NOT NULL DEFAULT 'b''c',"
      " s SET('x','y') NULL DEFAULT 'x,y',"
      " j JSON NULL, u UUID NULL, i4 INET4 NULL, i6 INET6 NULL,"
      " gp POINT NULL,"
      " ex INT NULL DEFAULT (1 + 1),"
      " gv INT AS (part * 2) VIRTUAL,"
      " gs VARCHAR(30) AS (concat(code_copy, '-x')) STORED,"
      " code_copy VARCHAR(20) NULL,"
      " hidden INT NULL INVISIBLE,"
      " PRIMARY KEY (id, part),"
      " KEY by_desc (m DESC, id),"
      " KEY prefix (v(10)),"
      " UNIQUE KEY long_u (tx) USING HASH,"
      " FULLTEXT KEY ft (tx),"
      " KEY parent_id (parent_id),"
      " KEY up_id (up_id, part),"
      " CONSTRAINT `fk parent` FOREIGN KEY (parent_id) REFERENCES parent (id)"
      "   ON DELETE SET NULL ON UPDATE CASCADE,"
      " CONSTRAINT self_ref FOREIGN KEY (up_id, part) REFERENCES `odd ta``\"b'le` (id, part),"
      " CONSTRAINT pos CHECK (m < 100)"
      ") ENGINE=InnoDB COMMENT='the ''odd'' table'",
      "CREATE TABLE `a/b` (k INT NOT NULL PRIMARY KEY) ENGINE=MyISAM",
      // An engine the model has no value for keeps its own name.
      "CREATE TABLE aria_t (k INT NOT NULL PRIMARY KEY) ENGINE=Aria",
      "CREATE VIEW v_parent AS SELECT id, code FROM parent",
      "CREATE TRIGGER tr_parent BEFORE INSERT ON parent FOR EACH ROW SET NEW.code = "
      "upper(NEW.code)",
  };
  // The statements name their tables without a database, so they rely on the USE above.
  for (const std::string& statement : schema) session_.Exec(statement);

  TMyDatabase source;
  test::ConfigureMyDatabase(source, test::MyTransport::kDirect, source_);
  ASSERT_TRUE(source.Connect());
  source.Tables().Refresh();
  TMyTables& tables = source.MyTables();
  std::vector<std::string> names;
  for (int i = 0; i < tables.Count(); ++i) names.push_back(tables.GetItem(i)->GetName());
  // The view is not in the table list. The odd name comes back with a single backquote, although
  // the CREATE had to double it.
  EXPECT_EQ(names, (std::vector<std::string>{"a/b", "aria_t", "odd ta`\"b'le", "parent"}));

  TMyDatabase target;
  test::ConfigureMyDatabase(target, test::MyTransport::kDirect, target_);
  ASSERT_TRUE(target.Connect());
  // The tables are created in the order of the names, so the odd one comes before parent, which
  // its foreign key refers to. With the checks on, the server would refuse it. The setting holds
  // for this connection only, and the same connection runs the CREATE texts below.
  target.ExecSQL("SET SESSION foreign_key_checks = 0");
  for (const std::string& name : names) {
    TMyTable* table = tables.FindByName(name);
    ASSERT_NE(table, nullptr) << name;
    // The text is built from what the source model has read, then run on the target connection,
    // whose current database is the empty one.
    const std::string create = table->BuildCreateSQL(name);
    SCOPED_TRACE(create);
    target.ExecSQL(create);
  }
  // The comparison waits until all tables exist. It sets the server's text for the copy against
  // its text for the original, so the model's own layout and spelling do not matter. A default,
  // key or option that was lost or altered does show.
  for (const std::string& name : names)
    EXPECT_EQ(ShowCreateTable(session_, target_, name), ShowCreateTable(session_, source_, name))
        << name;
}

}  // namespace
}  // namespace dv
