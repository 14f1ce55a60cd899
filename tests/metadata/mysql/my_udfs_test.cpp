// Loadable functions of a MySQL server: their CREATE and DROP texts and change scripts.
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


// Builds function objects in memory, sets their fields and compares the generated CREATE, DROP and
// change scripts with exact strings. The fixture brings one function into the state a read leaves:
// its DDL text is stored and its log is empty, so setter calls made afterwards are the only logged
// changes. The tests look into that log or turn it into scripts, and the order of those calls
// matters because producing the apply script also records the undo text. None of the tests
// connects its database object to a server.
TMyUDF* AddFunction(TMyDatabase& database, const std::string& name) {
  auto* function = static_cast<TMyUDF*>(database.UDFs().AddItem());
  function->SetName(name);
  return function;
}

TEST(MyUDFTexts, CreateAndDropTextsQuoteNameAndLibrary) {
  struct Case {
    std::string name;
    bool aggregate;
    std::int32_t returns;
    std::string library;
    std::string create;
    std::string drop;
  };
  // Names and libraries are escaped differently: a backquote in a name is doubled, while in the
  // library literal a quote and a backslash are doubled and a double quote gets a backslash. So
  // lib'x\y.so becomes 'lib''x\\y.so'.
  const Case cases[] = {
      {"avg2", true, myrtReal, "udf.so",
       "CREATE AGGREGATE FUNCTION `avg2` RETURNS REAL SONAME 'udf.so';", "DROP FUNCTION `avg2`;"},
      {"my`f", false, myrtInteger, "lib'x\\y.so",
       "CREATE FUNCTION `my``f` RETURNS INTEGER SONAME 'lib''x\\\\y.so';",
       "DROP FUNCTION `my``f`;"},
      {"s", false, myrtString, "a\"b.so", "CREATE FUNCTION `s` RETURNS STRING SONAME 'a\\\"b.so';",
       "DROP FUNCTION `s`;"},
      // The server's DECIMAL result (ret 4) keeps its keyword; a number without one has none.
      {"d", false, myrtDecimal, "d.so", "CREATE FUNCTION `d` RETURNS DECIMAL SONAME 'd.so';",
       "DROP FUNCTION `d`;"},
      {"r", false, 3, "r.so", "CREATE FUNCTION `r` RETURNS  SONAME 'r.so';", "DROP FUNCTION `r`;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMyDatabase database;
    TMyUDF* function = AddFunction(database, c.name);
    function->SetAggregate(c.aggregate);
    function->SetReturns(c.returns);
    function->SetLibName(c.library);
    EXPECT_EQ(function->GetCreateSQL(), c.create);
    // An empty argument makes the statement use the function's own name; the check after the loop
    // passes another name, which replaces it and is quoted the same way.
    EXPECT_EQ(function->GetDropSQL(""), c.drop);
  }
  TMyDatabase database;
  EXPECT_EQ(AddFunction(database, "x")->GetDropSQL("o'`ld"), "DROP FUNCTION `o'``ld`;");
}

// A function "avg2" as read from the server (an empty log, RefreshedDDL set).
class UDFChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    function_ = AddFunction(db_, "avg2");
    function_->SetAggregate(true);
    function_->SetReturns(myrtReal);
    function_->SetLibName("udf.so");
    // The text is built from the fields, so it is taken after the setters; clearing the log comes
    // last because the setters above may have written to it.
    function_->RefreshedDDL = function_->GetCreateSQL();
    function_->ClearChanges(false);
  }

  static constexpr const char* kRead =
      "CREATE AGGREGATE FUNCTION `avg2` RETURNS REAL SONAME 'udf.so';";

  TMyDatabase db_;
  TMyUDF* function_ = nullptr;
};

TEST_F(UDFChanges, ALibraryChangeDropsAndCreatesAndKeepsTheReadTextAsUndo) {
  function_->SetLibName("udf2.so");
  const TModifyList& log = function_->ModifyList();
  // One setter call leaves two entries: the plain change mark and a redefinition holding the
  // complete new CREATE text.
  EXPECT_TRUE(log.HasKind(mkChanged));
  ASSERT_TRUE(log.HasKind(mkRedefined));
  EXPECT_EQ(log.Items(log.IndexOfKind(mkRedefined))->Text(),
            "CREATE AGGREGATE FUNCTION `avg2` RETURNS REAL SONAME 'udf2.so';");
  EXPECT_EQ(function_->GetApplySQL(),
            "DROP FUNCTION `avg2`;\r\nCREATE AGGREGATE FUNCTION `avg2` RETURNS REAL SONAME "
            "'udf2.so';");
  // The undo text is the stored DDL with the old library udf.so, not a text built from the current
  // fields.
  EXPECT_EQ(function_->GetAlterSQL(), std::string(kRead) + "\r\n");
  // A second script replaces the undo statement instead of adding another.
  function_->GetApplySQL();
  EXPECT_EQ(function_->GetAlterSQL(), std::string(kRead) + "\r\n");
}

TEST_F(UDFChanges, ARenamedFunctionIsDroppedUnderItsOldName) {
  // Two changes still give one DROP and one CREATE, and the CREATE carries both new values.
  function_->SetName("avg3");
  function_->SetReturns(myrtInteger);
  EXPECT_EQ(function_->GetApplySQL(),
            "DROP FUNCTION `avg2`;\r\nCREATE AGGREGATE FUNCTION `avg3` RETURNS INTEGER SONAME "
            "'udf.so';");
}

TEST_F(UDFChanges, SettersLogOnlyRealChangesAndScriptsFollowTheLog) {
  function_->SetLibName("udf.so");
  function_->SetAggregate(true);
  function_->SetReturns(myrtReal);
  function_->SetName("avg2");
  EXPECT_FALSE(function_->GetModified());
  EXPECT_EQ(function_->GetApplySQL(), "");

  TMyUDF* added = AddFunction(db_, "fresh");
  added->SetLibName("f.so");
  // Without a stored DDL there is nothing to drop, so the script is the CREATE alone; STRING and
  // the missing AGGREGATE are the values of an untouched function.
  EXPECT_EQ(added->GetApplySQL(), "CREATE FUNCTION `fresh` RETURNS STRING SONAME 'f.so';");
  EXPECT_EQ(function_->GetDropSQL(""), "DROP FUNCTION `avg2`;");

  // The modify script: the re-creation, then the undo statements of an earlier script.
  function_->SetAggregate(false);
  // Run only for its side effect: it records the undo statement that ends the modify script below.
  function_->GetApplySQL();
  function_->SetReturns(myrtInteger);
  EXPECT_EQ(function_->GetModifySQL(),
            "DROP FUNCTION `avg2`;\r\nCREATE FUNCTION `avg2` RETURNS INTEGER SONAME 'udf.so';" +
                std::string(kRead) + "\r\n");
  // Producing the modify script also resets the modified state.
  EXPECT_FALSE(function_->GetModified());
}

TEST_F(UDFChanges, AssignCopiesTheDefinition) {
  TMyDatabase other_db;
  TMyUDF* copy = AddFunction(other_db, "other");
  // The name and the stored DDL are copied too, so "other" is overwritten.
  copy->Assign(*function_);
  EXPECT_EQ(copy->GetName(), "avg2");
  EXPECT_TRUE(copy->Aggregate());
  EXPECT_EQ(copy->Returns(), myrtReal);
  EXPECT_EQ(copy->LibName(), "udf.so");
  EXPECT_EQ(copy->RefreshedDDL, kRead);
}

TEST_F(UDFChanges, WithoutAConnectedServerNothingIsReadAndNothingIsLost) {
  db_.UDFs().Refresh();
  db_.UDFs().RefreshFull();
  // The refreshes must keep the item, since function_ still points to it and is used next.
  ASSERT_EQ(db_.UDFs().Count(), 1);
  function_->Refresh();
  EXPECT_EQ(function_->LibName(), "udf.so");
  EXPECT_TRUE(function_->Aggregate());
}

}  // namespace
}  // namespace dv
