// The update SQL component against the suite's private MariaDB server: markers replaced by the
// dataset's new and old values and by parameters, NULL conditions, what is left as written,
// the errors, parameters made from the texts, and texts of several statements run. Also the
// dataset's own statements: ":=" and "%" that name no value stay as written.
#include "dataaccess/datasets/update_sql.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"

namespace dv {
namespace {

using test::ConfigureTestDatabase;
using test::Transport;
using test::UniqueName;

// Runs the update component against a live table of one row (1, 'Bob', 'n') and checks the SQL it
// prepares, the errors it raises and the row it changes. The fixture opens a dataset on that table
// and hands it to the component, so :NAME is answered from the current record and :OLD_NAME from
// the copy in the change cache. Change sets both in memory without touching the server, and
// Prepare returns the finished text without running it. A last test outside the fixture opens its
// own query to check how the dataset treats parameters and macros.
class UpdateSql : public ::testing::Test {
 protected:
  // The order matters: Exec needs the connected transaction, and the row must exist before the
  // query opens because Change edits record 0 of its buffer.
  void SetUp() override {
    ConfigureTestDatabase(database_, Transport::kDirect);
    transact_.SetDatabase(&database_);
    transact_.Connect();
    // Quoted once here, so the statements below can splice the name in as it is.
    table_ = QuoteMySqlName(UniqueName("upd"));
    Exec("CREATE TABLE " + table_ + " (id INT PRIMARY KEY, NAME VARCHAR(20), note VARCHAR(20))");
    Exec("INSERT INTO " + table_ + " VALUES (1, 'Bob', 'n')");
    query_.SetDatabase(&database_);
    query_.SetTransaction(&transact_);
    query_.SetSqlText(Utf8ToUtf16("SELECT * FROM " + table_));
    query_.Open();
    update_.SetDataSet(&query_);
  }
  // The query closes before its table is dropped. A failing drop is swallowed so that cleanup does
  // not decide the test's result.
  void TearDown() override {
    query_.Close();
    try {
      Exec("DROP TABLE IF EXISTS " + table_);
    } catch (...) {
    }
  }

  void Exec(const std::string& sql) { transact_.ExecSql(Utf8ToUtf16(sql)); }
  // Takes what follows the SELECT keyword, FROM clause included. It reads through the transaction
  // that also runs Exec, so it sees changes made there.
  std::string Select(const std::string& expression) {
    std::u16string value;
    transact_.SelectValue(Utf8ToUtf16(expression), value);
    return Utf16ToUtf8(value);
  }
  // The current row takes the new value; its copy in the change cache holds the old one.
  void Change(const std::string& field, const TVariant& old_value, const TVariant& new_value) {
    TSqlBuffer& rows = query_.Rows();
    TSqlRecord* current = rows.RecordAt(0);
    // Only the first call adds a cached copy; later ones overwrite it, so a loop can call Change
    // repeatedly. Columns not passed in keep the row's values in both records, which is why
    // :OLD_id gives 1.
    if (query_.ChangeCache().Count() == 0)
      rows.CopyRecord(current, query_.ChangeCache().AddRecord(), true);
    // The lookup result is dereferenced at once, so the field must be a column of the open query.
    const TSqlFieldDescription& d = *rows.Fields().FindAlias(Utf8ToUtf16(field));
    rows.WriteFieldValue(d, old_value, query_.ChangeCache().RecordAt(0));
    rows.WriteFieldValue(d, new_value, current);
  }
  std::string Prepare(TUpdateKind kind, const std::string& text) {
    TZSqlUpdate& u = update_;
    if (kind == ukModify) u.SetModifySqlText(Utf8ToUtf16(text));
    if (kind == ukInsert) u.SetInsertSqlText(Utf8ToUtf16(text));
    if (kind == ukDelete) u.SetDeleteSqlText(Utf8ToUtf16(text));
    u.PrepareUpdate(kind);
    return Utf16ToUtf8(u.PreparedSql(kind));
  }

  // Destruction runs in reverse order, so the component and query go before the transaction and
  // database whose addresses they were given.
  TZMySqlDatabase database_;
  TZMySqlTransact transact_;
  TZMySqlQuery query_;
  TZSqlUpdate update_;
  std::string table_;
};

TEST_F(UpdateSql, MarkersTakeTheNewAndOldValuesOfFields) {
  struct Case {
    TVariant old_name, new_name;
    std::string text, prepared;
  };
  const TVariant null = TVariant::Null();
  const std::vector<Case> cases = {
      {TVariant("Bob"), TVariant("Ann"), "UPDATE t SET NAME = :NAME WHERE NAME = :OLD_NAME",
       "UPDATE t SET NAME = 'Ann' WHERE NAME = 'Bob'"},
      {null, null, "UPDATE t SET NAME = :NAME WHERE NAME = :OLD_NAME",
       "UPDATE t SET NAME = NULL WHERE NAME IS NULL"},
      {null, TVariant("Ann"), "UPDATE t\r\n  SET name=:new_name\r\n  where name=:Old_Name",
       "UPDATE t\r\n  SET name='Ann'\r\n  where name IS NULL"},
      // Only a lone "=" becomes IS, and only in a WHERE part.
      {null, null, "DELETE FROM t WHERE NAME <= :OLD_NAME AND id = :OLD_id ORDER BY NAME = :NAME",
       "DELETE FROM t WHERE NAME <= NULL AND id = 1 ORDER BY NAME = NULL"},
      // A marker that names neither a field nor a parameter leaves nothing.
      {TVariant("Bob"), TVariant("Ann"), "DELETE FROM t WHERE x = :nothing_here",
       "DELETE FROM t WHERE x = "},
      // Quoted names; strings, comments, ":=", "::" and lone colons stay as written.
      {TVariant("Bob"), TVariant("O'Neil \\"),
       "SET @a:=:\"NAME\", @b = 'it''s :NAME', @c = CAST(:`OLD_NAME` AS CHAR)::x : y; "
       "-- :NAME\n# :NAME\n/* :NAME */",
       "SET @a:='O''Neil \\\\', @b = 'it''s :NAME', @c = CAST('Bob' AS CHAR)::x : y; "
       "-- :NAME\r\n# :NAME\r\n/* :NAME */"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Change("NAME", c.old_name, c.new_name);
    // DELETE and SET texts go through ukModify too: the kind selects which text is used, not which
    // statement it may hold.
    EXPECT_EQ(Prepare(ukModify, c.text), c.prepared);
  }
}

TEST_F(UpdateSql, OnlyThePreparedKindKeepsItsText) {
  Change("NAME", TVariant("Bob"), TVariant("Ann"));
  EXPECT_EQ(Prepare(ukModify, "UPDATE t SET NAME = :NAME"), "UPDATE t SET NAME = 'Ann'");
  EXPECT_EQ(Prepare(ukInsert, "INSERT INTO t VALUES (:id)"), "INSERT INTO t VALUES (1)");
  // Preparing the insert has emptied the modify text prepared just before.
  EXPECT_EQ(Utf16ToUtf8(update_.PreparedSql(ukModify)), "");
}

TEST_F(UpdateSql, Errors) {
  struct Case {
    std::string what;
    std::function<void()> action;
    std::string message;
  };
  TZSqlUpdate lone;
  // The marker is what makes preparation need a dataset.
  lone.SetModifySqlText(u"UPDATE t SET a = :NAME");
  TZMySqlQuery without_transaction;
  TZSqlUpdate unbound;
  unbound.SetDataSet(&without_transaction);
  // With no marker, no field is looked up in the unopened query, and the missing transaction is
  // the error that surfaces.
  unbound.SetDeleteSqlText(u"DELETE FROM t");
  const std::vector<Case> cases = {
      {"empty DeleteSql",
       [&] {
         // The case passes whichever of the two calls below raises the error.
         update_.SetDeleteSqlText(u"");
         update_.PrepareUpdate(ukDelete);
         update_.ExecuteUpdate(ukDelete);
       },
       kUpdateSqlIsEmpty},
      {"empty InsertSql", [&] { update_.ApplyUpdate(ukInsert); }, kUpdateSqlIsEmpty},
      {"no dataset when preparing a marker", [&] { lone.PrepareUpdate(ukModify); },
       kDatasetNotDefined},
      {"no dataset when running", [&] { lone.ExecuteUpdate(ukModify); }, kDatasetNotDefined},
      {"no transaction", [&] { unbound.ApplyUpdate(ukDelete); }, kTransactionNotDefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.action();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      // The whole message must match. An exception of another type is not caught here and fails
      // the test.
      EXPECT_STREQ(e.what(), c.message.c_str());
    }
  }
}

TEST_F(UpdateSql, ParamCheckMakesParametersOfTheMarkers) {
  update_.SetDeleteSqlText(u"DELETE FROM t WHERE a = :P1");
  update_.SetModifySqlText(u"UPDATE t SET b = :OLD_P2, c = :P1, d = :NAME");
  EXPECT_EQ(update_.Params().Count(), 0);
  update_.SetParamCheck(true);
  std::vector<std::string> names;
  for (int i = 0; i < update_.Params().Count(); ++i)
    names.push_back(Utf16ToUtf8(update_.Params().Items(i)->Name()));
  // Switching the check on reads texts that were already set. P1 occurs in both but is listed
  // once.
  EXPECT_EQ(names, (std::vector<std::string>{"P1", "OLD_P2", "NAME"}));

  // Parameters serve the markers no field answers; a field of the name goes first.
  update_.Params().ParamByName(u"P1").SetValue(TVariant(std::int64_t{9000000000123}));
  // This value competes with the NAME field; 'Ann' in the result below shows that the field wins.
  update_.Params().ParamByName(u"NAME").SetValue(TVariant("zzz"));
  Change("NAME", TVariant("Bob"), TVariant("Ann"));
  // OLD_P2 matches no field and its parameter was given no value, so it becomes NULL, unlike an
  // unknown marker, which leaves nothing.
  update_.PrepareUpdate(ukModify);
  EXPECT_EQ(Utf16ToUtf8(update_.PreparedSql(ukModify)),
            "UPDATE t SET b = NULL, c = 9000000000123, d = 'Ann'");
  // Without ParamCheck the parameters are not consulted.
  update_.SetParamCheck(false);
  update_.PrepareUpdate(ukDelete);
  EXPECT_EQ(Utf16ToUtf8(update_.PreparedSql(ukDelete)), "DELETE FROM t WHERE a = ");
}

TEST_F(UpdateSql, TextsOfSeveralStatementsRunOnTheDatasetsTransaction) {
  Change("NAME", TVariant("Bob"), TVariant("Ann"));
  // The WHERE finds the row because Change left the server's copy at 'Bob'. The variable @v lives
  // in the session, so the second and third statements must share one connection.
  update_.SetModifySqlText(
      Utf8ToUtf16("UPDATE " + table_ +
                  " SET NAME = :NAME WHERE NAME = :OLD_NAME AND id = :OLD_id;\n"
                  "SET @v := CONCAT(:OLD_NAME, ':=', :NAME);\n"
                  "UPDATE " +
                  table_ + " SET note = @v WHERE id = :id"));
  update_.ApplyUpdate(ukModify);
  EXPECT_EQ(Select("CONCAT(NAME, '/', note) FROM " + table_), "Ann/Bob:=Ann");
}

// With ParamCheck and MacroCheck on, a statement keeps ":=" and a "%" that name no value, and
// the values it does name (a 64-bit one included) arrive whole.
TEST(DatasetMarkers, AssignmentsAndModuloStayAsWritten) {
  TZMySqlDatabase database;
  ConfigureTestDatabase(database, Transport::kDirect);
  TZMySqlTransact transact;
  transact.SetDatabase(&database);
  TZMySqlQuery query;
  query.SetDatabase(&database);
  query.SetTransaction(&transact);
  // The cases depend on both checks being on in a new query, so the test stops here if either is
  // off.
  ASSERT_TRUE(query.ParamCheck());
  ASSERT_TRUE(query.MacroCheck());
  struct Case {
    std::string sql;
    std::vector<std::pair<std::string, TVariant>> params, macros;
    std::vector<std::pair<std::string, std::string>> expected;  // field, value
  };
  // In the second case only :p and :big count as parameters, since :q and %m sit inside a string.
  // In the third, %m is replaced by 3 while the % in 9 % 4 still yields the remainder 1.
  const std::vector<Case> cases = {
      {"SELECT @a:=1 AS x, 7 % 2 AS y, '%x' AS z, 7%2 AS w, @a AS a",
       {},
       {},
       {{"x", "1"}, {"y", "1"}, {"z", "%x"}, {"w", "1"}, {"a", "1"}}},
      {"SELECT @b:=:p AS x, 7 % 2 AS y, ':q %m' AS z, :big AS big",
       {{"p", TVariant(5)}, {"big", TVariant(std::int64_t{9000000000123})}},
       {},
       {{"x", "5"}, {"y", "1"}, {"z", ":q %m"}, {"big", "9000000000123"}}},
      {"SELECT %m AS m, 9 % 4 AS y, @c:=2 AS c",
       {},
       {{"m", TVariant("3")}},
       {{"m", "3"}, {"y", "1"}, {"c", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    query.Close();
    query.SetSqlText(Utf8ToUtf16(c.sql));
    // The counts catch an operator mistaken for a marker: the first case must produce no
    // parameters and no macros.
    EXPECT_EQ(query.Params().Count(), static_cast<int>(c.params.size()));
    EXPECT_EQ(query.Macros().Count(), static_cast<int>(c.macros.size()));
    // Values are assigned after the text is set, which creates the entries looked up here, and
    // before Open sends the statement.
    for (const auto& [name, value] : c.params)
      query.Params().ParamByName(Utf8ToUtf16(name)).SetValue(value);
    for (const auto& [name, value] : c.macros)
      query.Macros().ParamByName(Utf8ToUtf16(name)).SetValue(value);
    query.Open();
    for (const auto& [field, value] : c.expected)
      EXPECT_EQ(query.FieldByName(field).AsString(), value) << field;
  }
}

}  // namespace
}  // namespace dv
