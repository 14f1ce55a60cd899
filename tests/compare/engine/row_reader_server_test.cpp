// Ending a streamed read early: Close reads the rest of the result off the connection (the
// session goes on), Abandon aborts the connection instead, so a stopped comparison of a large
// table does not wait for the rest of its rows.
#include "compare/engine/row_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "metadata/mysql/my_database.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

TEST(RowReader, CloseReadsTheRestWhileAbandonAbortsTheConnection) {
  PlainSession session;
  const std::string name = UniqueName("reader");
  session.Exec("CREATE DATABASE `" + name + "`");
  session.Exec("CREATE TABLE `" + name + "`.t (id INT PRIMARY KEY, v VARCHAR(20))");
  session.Exec("INSERT INTO `" + name + "`.t SELECT seq, CONCAT('v', seq) FROM seq_1_to_50000");
  for (const bool abandon : {false, true}) {
    TMyDatabase database;
    ConfigureMyDatabase(database, MyTransport::kDirect, name);
    ASSERT_TRUE(database.Connect());
    TMyRowReader::PrepareSession(database);
    TMyRowReader reader;
    reader.Open(database, u"SELECT id, v FROM t ORDER BY id");
    reader.Next();
    ASSERT_FALSE(reader.AtEnd());
    if (abandon)
      reader.Abandon();
    else
      reader.Close();
    EXPECT_FALSE(reader.Active());
    // A closed read leaves the session usable; an abandoned one leaves it aborted.
    bool usable = true;
    try {
      database.ExecSQL("SELECT 1");
    } catch (const std::exception&) {
      usable = false;
    }
    EXPECT_EQ(usable, !abandon) << (abandon ? "abandoned" : "closed");
  }
  session.Exec("DROP DATABASE `" + name + "`");
}

}  // namespace
}  // namespace dv
