// Loadable functions of a MySQL server: the reads of the server's registration table
// mysql.func (rows are registered there directly: the test server has no function library to
// load).
#include "metadata/mysql/my_udfs.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

TMyUDF* AddFunction(TMyDatabase& database, const std::string& name) {
  auto* function = static_cast<TMyUDF*>(database.UDFs().AddItem());
  function->SetName(name);
  return function;
}

// ---- the server -------------------------------------------------------------------------------

struct Registration {
  std::string name;
  int ret;
  std::string library;
  std::string type;
};

// Registers rows in mysql.func for the test's lifetime.
class ServerUDFs : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = UniqueName("udf");
    ConfigureMyDatabase(db_, MyTransport::kDirect);
    ASSERT_TRUE(db_.Connect());
  }

  void TearDown() override {
    session_.Exec("DELETE FROM mysql.func WHERE name LIKE '" + prefix_ + "%'");
  }

  void Register(const Registration& row) {
    session_.Exec("INSERT INTO mysql.func (name, ret, dl, type) VALUES (" + Literal(row.name) +
                  ", " + std::to_string(row.ret) + ", " + Literal(row.library) + ", " +
                  Literal(row.type) + ")");
  }

  static std::string Literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
      if (c == '\'' || c == '\\') out += c;
      out += c;
    }
    return out + "'";
  }

  std::string prefix_;
  PlainSession session_;
  TMyDatabase db_;
};

TEST_F(ServerUDFs, TheListReadsEveryRegisteredFunction) {
  ASSERT_NE(dynamic_cast<TMyUDFs*>(&db_.UDFs()), nullptr);
  const std::vector<Registration> rows = {
      {prefix_ + "agg", 1, "agg.so", "aggregate"},
      {prefix_ + "it's", 2, "lib'q\\x.so", "function"},
      {prefix_ + "str", 0, "s.so", "function"},
      {prefix_ + "dec", 4, "d.so", "function"},
  };
  for (const Registration& row : rows) Register(row);

  // A stale item goes, an existing one is kept and read again.
  TMyUDF* kept = AddFunction(db_, prefix_ + "str");
  AddFunction(db_, prefix_ + "gone");
  db_.UDFs().ClearChanges(false);
  int counted = -1;
  db_.UDFs().OnListCount = [&](TObject*, int count) { counted = count; };
  db_.UDFs().Refresh();
  EXPECT_GE(counted, static_cast<int>(rows.size()));

  std::map<std::string, TMyUDF*> read;
  for (int i = 0; i < db_.UDFs().Count(); ++i)
    read[db_.UDFs().GetItem(i)->GetName()] = static_cast<TMyUDF*>(db_.UDFs().GetItem(i));
  EXPECT_EQ(read.count(prefix_ + "gone"), 0u);
  EXPECT_EQ(read[prefix_ + "str"], kept);
  for (const Registration& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(read.count(row.name), 1u);
    TMyUDF* function = read[row.name];
    EXPECT_EQ(function->LibName(), row.library);
    EXPECT_EQ(function->Aggregate(), row.type == "aggregate");
    EXPECT_EQ(function->Returns(), row.ret);
    EXPECT_EQ(function->RefreshedDDL, function->GetCreateSQL());
    EXPECT_FALSE(function->GetModified());
  }
  EXPECT_EQ(read[prefix_ + "it's"]->GetCreateSQL(),
            "CREATE FUNCTION `" + prefix_ + "it's` RETURNS INTEGER SONAME 'lib''q\\\\x.so';");

  // The event can stop the read: the items read so far stay, those after them go.
  const int before = db_.UDFs().Count();
  ASSERT_GE(before, 4);
  db_.UDFs().OnItemRefreshed = [](TMetaNamedItem*, int rec_no, bool& stop) { stop = rec_no == 3; };
  db_.UDFs().Refresh();
  EXPECT_TRUE(db_.UDFs().Stopped());
  EXPECT_EQ(db_.UDFs().Count(), 3);
}

TEST_F(ServerUDFs, SingleRefreshReadsTheRegistrationByItsExactName) {
  const std::string name = prefix_ + "o'ne\\";
  Register({name, 2, "one.so", "function"});
  TMyUDF* function = AddFunction(db_, name);
  function->Refresh();
  EXPECT_EQ(function->LibName(), "one.so");
  EXPECT_EQ(function->Returns(), myrtInteger);
  EXPECT_FALSE(function->Aggregate());
  EXPECT_EQ(function->RefreshedDDL, function->GetCreateSQL());
  EXPECT_FALSE(function->GetModified());

  session_.Exec("UPDATE mysql.func SET ret = 1, type = 'aggregate', dl = 'two.so' WHERE name = " +
                Literal(name));
  function->Refresh();
  EXPECT_EQ(function->LibName(), "two.so");
  EXPECT_EQ(function->Returns(), myrtReal);
  EXPECT_TRUE(function->Aggregate());
  EXPECT_FALSE(function->GetModified());

  // A function the server does not register keeps its values.
  TMyUDF* ghost = AddFunction(db_, prefix_ + "ghost");
  ghost->SetLibName("g.so");
  ghost->Refresh();
  EXPECT_EQ(ghost->LibName(), "g.so");
}

TEST_F(ServerUDFs, TheCreateTextParsesUnderEverySqlMode) {
  // Without a library on the server the statement fails at loading; what matters is that the
  // server read it (under ANSI_QUOTES a library name in double quotes would be a syntax error).
  TMyUDF* function = AddFunction(db_, prefix_ + "q`'");
  function->SetAggregate(true);
  function->SetReturns(myrtDecimal);
  function->SetLibName("dv_missing'lib.so");
  for (const char* mode : {"ANSI_QUOTES", "NO_BACKSLASH_ESCAPES", ""}) {
    SCOPED_TRACE(mode);
    db_.ExecSQL(std::string("SET SESSION sql_mode = '") + mode + "'");
    try {
      db_.ExecSQL(function->GetCreateSQL());
      ADD_FAILURE() << "the server loaded a library it does not have";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("dv_missing'lib.so"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace dv
