// The INSERT, UPDATE and DELETE statements the MySQL dataset writes for a changed row, against
// the suite's private MariaDB server: the key that identifies a row, the statement texts, rows
// the server did not change, identical rows, trailing blanks, string and byte literals with and
// without NO_BACKSLASH_ESCAPES, every column type written and found again, and the
// auto-increment value of a new row. Rows are changed directly in the row buffer and sent with
// ApplyRowChange, as the dataset's posting does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/all_type_columns.h"
#include "tests/dataaccess/server_session.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::Q;
using test::SqlMode;
using test::Tables;
using test::Transport;
using test::TypeColumn;

constexpr const char* kRowGone =
    "Error while posting updates: the row was changed or deleted by another user";

// A transaction that remembers the statements the dataset sends through it.
class RecordingTransact : public TZMySqlTransact {
 public:
  std::int64_t ExecSql(const std::u16string& sql) override {
    sent.push_back(Utf16ToUtf8(sql));
    return TZMySqlTransact::ExecSql(sql);
  }
  void SelectValue(const std::u16string& expression, std::u16string& value) override {
    sent.push_back("SELECT " + Utf16ToUtf8(expression));
    TZMySqlTransact::SelectValue(expression, value);
  }
  // The statements sent since the last call.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    out.swap(sent);
    return out;
  }

  std::vector<std::string> sent;
};

// The query with its statement-writing operations in reach.
class EditableQuery : public TZMySqlQuery {
 public:
  using TZCustomMySqlDataset::AfterRowApplied;
  using TZCustomMySqlDataset::NoBackslashEscapes;
  using TZCustomMySqlDataset::ValueToSql;
  using TZDataset::ApplyRowChange;
  using TZDataset::KeyCondition;
};

struct Change {
  std::string column;
  TVariant value;
};

class Editing {
 public:
  explicit Editing(Transport transport = Transport::kDirect) {
    test::ConfigureTestDatabase(database, transport);
    transact.SetDatabase(&database);
    query.SetDatabase(&database);
    query.SetTransaction(&transact);
    query.SetRequestLive(true);
  }

  void Open(const std::string& sql) {
    query.Close();
    query.SetSqlText(Utf8ToUtf16(sql));
    query.Open();
    query.Last();  // every row in the buffer
    query.First();
    transact.Sent();
  }

  TSqlBuffer& Rows() { return query.Rows(); }
  TSqlRecord* Row(int i) { return Rows().RecordAt(i); }
  const TSqlFieldDescription& Column(const std::string& alias) {
    const TSqlFieldDescription* d = Rows().Fields().FindAlias(Utf8ToUtf16(alias));
    if (!d) throw Exception("no column " + alias);
    return *d;
  }
  std::string Where(const TSqlRecord* row) {
    return Utf16ToUtf8(query.KeyWhereClause(query.SqlAnalysis().Tables().front(), row));
  }

  // The row as it was, as the change cache keeps it.
  TSqlRecord CachedCopy(const TSqlRecord* row, TZRecordType type) {
    TSqlRecord cached;
    Rows().InitRecord(&cached);
    Rows().CopyRecord(row, &cached, true);
    cached.RecordType = type;
    return cached;
  }
  // Changes row i in the buffer and sends the UPDATE.
  void Modify(int i, const std::vector<Change>& changes) {
    TSqlRecord cached = CachedCopy(Row(i), ztModified);
    for (const Change& c : changes) Rows().WriteFieldValue(Column(c.column), c.value, Row(i));
    query.ApplyRowChange(&cached, Row(i));
  }
  void Delete(int i) {
    TSqlRecord cached = CachedCopy(Row(i), ztDeleted);
    query.ApplyRowChange(&cached, Row(i));
  }
  // Sends the INSERT of a new row holding the values (the others NULL); the row afterwards.
  TSqlRecord Insert(const std::vector<Change>& values) {
    TSqlRecord current;
    Rows().InitRecord(&current);
    for (const Change& c : values) Rows().WriteFieldValue(Column(c.column), c.value, &current);
    return InsertRow(current);
  }
  TSqlRecord InsertRow(TSqlRecord current) {
    TSqlRecord cached;
    Rows().InitRecord(&cached);
    cached.RecordType = ztInserted;
    query.ApplyRowChange(&cached, &current);
    query.AfterRowApplied(&cached, &current);
    return current;
  }

  TZMySqlDatabase database;
  RecordingTransact transact;
  EditableQuery query;
};

class GeneratedStatements : public ::testing::Test {
 protected:
  Tables tables_{SqlMode::kEmpty};
  Editing editing_;
};

// ---- The key ----------------------------------------------------------------------------------

struct KeyCase {
  std::string what;
  std::string definition;
  std::string row;          // the values of the one row
  std::string select_list;  // what the result shows
  std::string where;        // the expected condition
};

TEST_F(GeneratedStatements, KeyIsThePrimaryKeyElseAUniqueIndexElseEveryColumnShown) {
  const std::string three = "id INT PRIMARY KEY, code VARCHAR(10) UNIQUE, name VARCHAR(10)";
  const std::vector<KeyCase> cases = {
      {"primary key shown", three, "1, 'a', 'x'", "id, code, name", " WHERE `id`=1"},
      {"only the unique index shown", three, "1, 'a', 'x'", "code, name", " WHERE `code`='a'"},
      {"neither shown", three, "1, 'a', 'x'", "name", " WHERE `name`='x'"},
      {"no index: every column, NULL as IS NULL", "a INT, b VARCHAR(5), c DOUBLE", "1, NULL, 0.5",
       "*", " WHERE `a`=1 AND `b` IS NULL AND `c`=0.5"},
      {"a plain index is no key", "a INT, b INT, KEY (b)", "1, 2", "*", " WHERE `a`=1 AND `b`=2"},
      {"two unique indexes: the first", "u1 INT, u2 INT, UNIQUE KEY k1 (u2), UNIQUE KEY k2 (u1)",
       "1, 2", "*", " WHERE `u2`=2"},
      {"primary key before unique, in its column order",
       "a INT, b INT, v INT, UNIQUE KEY (v), PRIMARY KEY (b, a)", "1, 2, 3", "v, a, b",
       " WHERE `b`=2 AND `a`=1"},
      {"a unique key holding NULL names no single row", "code VARCHAR(5) UNIQUE, name VARCHAR(5)",
       "NULL, 'x'", "*", " WHERE `code` IS NULL AND `name`='x'"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = Q(tables_.Create("gen", c.definition));
    tables_.session.Exec("INSERT INTO " + table + " VALUES (" + c.row + ")");
    editing_.Open("SELECT " + c.select_list + " FROM " + table);
    ASSERT_EQ(editing_.query.RecordCount(), 1);
    EXPECT_EQ(editing_.Where(editing_.Row(0)), c.where);
  }
}

// ---- Statement texts and their effect ---------------------------------------------------------

TEST_F(GeneratedStatements, StatementTextsAndWhatTheyDo) {
  const std::string t = Q(tables_.Create("gen", "id INT PRIMARY KEY, name VARCHAR(20), n INT"));
  tables_.session.Exec("INSERT INTO " + t + " VALUES (1, 'a', 10), (2, 'b', NULL)");
  editing_.Open("SELECT * FROM " + t + " ORDER BY id");
  RecordingTransact& transact = editing_.transact;

  editing_.Modify(0, {{"name", TVariant("c")}});
  EXPECT_EQ(transact.Sent(),
            std::vector<std::string>{"UPDATE " + t + " SET `name`= 'c' WHERE `id`=1 LIMIT 1"});
  editing_.Modify(1, {{"n", TVariant(5)}, {"name", TVariant("b")}});
  EXPECT_EQ(transact.Sent(),
            std::vector<std::string>{"UPDATE " + t + " SET `n`= 5 WHERE `id`=2 LIMIT 1"});
  // Nothing changed: nothing is sent.
  editing_.Modify(0, {{"name", TVariant("c")}, {"n", TVariant(10)}});
  EXPECT_TRUE(transact.Sent().empty());
  editing_.Modify(0, {{"n", TVariant::Null()}, {"id", TVariant(7)}});
  EXPECT_EQ(transact.Sent(), std::vector<std::string>{"UPDATE " + t +
                                                      " SET `id`= 7, `n`= NULL WHERE `id`=1 "
                                                      "LIMIT 1"});
  editing_.Insert({{"id", TVariant(3)}, {"name", TVariant("d")}});
  EXPECT_EQ(
      transact.Sent(),
      std::vector<std::string>{"INSERT INTO " + t + " (`id`, `name`, `n`) VALUES (3, 'd', NULL)"});
  editing_.Delete(1);
  EXPECT_EQ(transact.Sent(),
            std::vector<std::string>{"DELETE FROM " + t + " WHERE `id`=2 LIMIT 1"});

  using Row = std::vector<std::optional<std::string>>;
  EXPECT_EQ(tables_.session.Rows("SELECT id, name, n FROM " + t + " ORDER BY id"),
            (std::vector<Row>{{"3", "d", std::nullopt}, {"7", "c", std::nullopt}}));
}

TEST_F(GeneratedStatements, AnUpdateOrDeleteThatFindsNoRowIsAnError) {
  const std::string t = Q(tables_.Create("gen", "id INT PRIMARY KEY, name VARCHAR(20)"));
  tables_.session.Exec("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')");
  editing_.Open("SELECT * FROM " + t + " ORDER BY id");
  // Another user deletes rows 1 and 3 and makes our change of row 2 before us.
  tables_.session.Exec("DELETE FROM " + t + " WHERE id IN (1, 3)");
  tables_.session.Exec("UPDATE " + t + " SET name = 'z' WHERE id = 2");

  try {
    editing_.Modify(0, {{"name", TVariant("x")}});
    ADD_FAILURE() << "the UPDATE of a deleted row passed";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), kRowGone);
  }
  try {
    editing_.Delete(2);
    ADD_FAILURE() << "the DELETE of a deleted row passed";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), kRowGone);
  }
  editing_.transact.Sent();
  // The server changes nothing for row 2 and says 0, but the row is there as wanted.
  EXPECT_NO_THROW(editing_.Modify(1, {{"name", TVariant("z")}}));
  EXPECT_EQ(editing_.transact.Sent(),
            (std::vector<std::string>{"UPDATE " + t + " SET `name`= 'z' WHERE `id`=2 LIMIT 1",
                                      "SELECT 1 FROM " + t + " WHERE `id`=2 LIMIT 1"}));
  // A change of the key to a row that another user removed under the new key is no success
  // either: the row with the old key is gone.
  EXPECT_THROW(editing_.Modify(2, {{"id", TVariant(30)}}), EDatabaseError);
  EXPECT_NO_THROW(editing_.Modify(3, {{"name", TVariant("e")}}));
  EXPECT_EQ(tables_.session.Value("SELECT GROUP_CONCAT(id, name ORDER BY id) FROM " + t), "2z,4e");
}

// The program's sessions count the rows a statement found (cfFoundRows): an UPDATE that counts
// no row found none, and nothing else is asked; one that finds its row holding the new values
// already counts it.
TEST_F(GeneratedStatements, WithFoundRowsAnUpdateThatCountsNoRowFoundNone) {
  const std::string t = Q(tables_.Create("gen", "id INT PRIMARY KEY, name VARCHAR(20)"));
  tables_.session.Exec("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b')");
  Editing found_rows;
  found_rows.database.SetClientFlag(TZMySqlClientFlag{cfFoundRows});
  found_rows.Open("SELECT * FROM " + t + " ORDER BY id");
  // Another user removes row 2 and adds a row under the key we change it to, and makes our
  // change of row 1 before us.
  tables_.session.Exec("DELETE FROM " + t + " WHERE id = 2");
  tables_.session.Exec("INSERT INTO " + t + " VALUES (5, 'other')");
  tables_.session.Exec("UPDATE " + t + " SET name = 'z' WHERE id = 1");

  try {
    found_rows.Modify(1, {{"id", TVariant(5)}});
    ADD_FAILURE() << "the change of a removed row passed";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), kRowGone);
  }
  EXPECT_EQ(found_rows.transact.Sent(),
            std::vector<std::string>{"UPDATE " + t + " SET `id`= 5 WHERE `id`=2 LIMIT 1"});
  EXPECT_NO_THROW(found_rows.Modify(0, {{"name", TVariant("z")}}));
  EXPECT_EQ(found_rows.transact.Sent(),
            std::vector<std::string>{"UPDATE " + t + " SET `name`= 'z' WHERE `id`=1 LIMIT 1"});
  EXPECT_EQ(tables_.session.Value("SELECT GROUP_CONCAT(id, name ORDER BY id) FROM " + t),
            "1z,5other");
}

TEST_F(GeneratedStatements, WithoutAKeyOnlyOneOfIdenticalRowsChanges) {
  const std::string t = Q(tables_.Create("gen", "a INT, b VARCHAR(5)"));
  tables_.session.Exec("INSERT INTO " + t + " VALUES (1, 'x'), (1, 'x'), (1, 'x')");
  editing_.Open("SELECT * FROM " + t);
  editing_.Modify(0, {{"b", TVariant("y")}});
  EXPECT_EQ(
      editing_.transact.Sent(),
      std::vector<std::string>{"UPDATE " + t + " SET `b`= 'y' WHERE `a`=1 AND `b`='x' LIMIT 1"});
  EXPECT_EQ(tables_.session.Value("SELECT GROUP_CONCAT(b ORDER BY b) FROM " + t), "x,x,y");
  editing_.Delete(1);
  EXPECT_EQ(editing_.transact.Sent(),
            std::vector<std::string>{"DELETE FROM " + t + " WHERE `a`=1 AND `b`='x' LIMIT 1"});
  EXPECT_EQ(tables_.session.Value("SELECT GROUP_CONCAT(b ORDER BY b) FROM " + t), "x,y");
}

TEST_F(GeneratedStatements, AChangeOfTrailingBlanksIsSent) {
  const std::string t = Q(tables_.Create("gen", "id INT PRIMARY KEY, v VARCHAR(20), c CHAR(5)"));
  tables_.session.Exec("INSERT INTO " + t + " VALUES (1, 'ab', 'ab')");
  editing_.Open("SELECT * FROM " + t);
  editing_.Modify(0, {{"v", TVariant("ab  ")}});
  EXPECT_EQ(editing_.transact.Sent().size(), 1u);
  EXPECT_EQ(tables_.session.Value("SELECT HEX(v) FROM " + t), "61622020");
  editing_.Modify(0, {{"v", TVariant("ab")}});
  EXPECT_EQ(editing_.transact.Sent().size(), 1u);
  EXPECT_EQ(tables_.session.Value("SELECT HEX(v) FROM " + t), "6162");
  // CHAR drops trailing blanks: the server changes nothing, which is no error.
  EXPECT_NO_THROW(editing_.Modify(0, {{"c", TVariant("ab ")}}));
  EXPECT_EQ(editing_.transact.Sent().size(), 2u);
}

TEST_F(GeneratedStatements, ADeleteWithoutAnyColumnOfTheTableIsRefused) {
  const std::string t = Q(tables_.Create("gen", "id INT PRIMARY KEY"));
  tables_.session.Exec("INSERT INTO " + t + " VALUES (1)");
  editing_.Open("SELECT id + 1 AS x FROM " + t);
  // Nothing of the table changes: nothing to send.
  EXPECT_NO_THROW(editing_.Modify(0, {{"x", TVariant(5)}}));
  EXPECT_THROW(editing_.Delete(0), EDatabaseError);
  EXPECT_TRUE(editing_.transact.Sent().empty());
  EXPECT_EQ(tables_.session.Value("SELECT COUNT(*) FROM " + t), "1");
}

// The same statements through the dataset's editing: Post sends them, and a change the server
// does not take leaves the dataset editing.
TEST_F(GeneratedStatements, PostAndDeleteSendTheStatements) {
  const std::string t =
      Q(tables_.Create("gen", "id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20)"));
  tables_.session.Exec("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b')");
  EditableQuery& query = editing_.query;
  editing_.Open("SELECT * FROM " + t + " ORDER BY id");

  query.Edit();
  query.FieldByName("name").SetValue(TVariant("a  "));
  query.Post();
  EXPECT_EQ(editing_.transact.Sent(),
            std::vector<std::string>{"UPDATE " + t + " SET `name`= 'a  ' WHERE `id`=1 LIMIT 1"});

  query.Append();
  query.FieldByName("name").SetValue(TVariant("c"));
  query.Post();
  EXPECT_EQ(query.FieldByName("id").AsString(), "3");

  query.First();
  query.Next();
  tables_.session.Exec("DELETE FROM " + t + " WHERE id = 2");
  query.Edit();
  query.FieldByName("name").SetValue(TVariant("x"));
  try {
    query.Post();
    ADD_FAILURE() << "the row another user deleted was posted";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), kRowGone);
  }
  EXPECT_EQ(query.State(), dsEdit);
  query.Cancel();

  query.First();
  query.Delete();
  EXPECT_EQ(tables_.session.Value("SELECT GROUP_CONCAT(id, name ORDER BY id) FROM " + t), "3c");
}

// ---- Literals ---------------------------------------------------------------------------------

class GeneratedLiterals : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(SqlModes, GeneratedLiterals, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "NoBackslashEscapes" : "BackslashEscapes";
                         });

// Texts that break a literal written carelessly, as keys, texts and bytes: each row must be
// stored exactly and found again by its key.
TEST_P(GeneratedLiterals, AwkwardTextsAndBytesAreStoredAndFoundExactly) {
  Tables tables(SqlMode::kEmpty);
  Editing editing;
  const bool no_backslash_escapes = GetParam();
  editing.transact.Connect();
  editing.transact.ExecSql(no_backslash_escapes ? u"SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"
                                                : u"SET SESSION sql_mode = ''");
  const std::string t =
      Q(tables.Create("gen",
                      "k VARCHAR(60) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin PRIMARY KEY, "
                      "b VARBINARY(300), v INT"));
  editing.Open("SELECT * FROM " + t);
  ASSERT_EQ(editing.query.NoBackslashEscapes(), no_backslash_escapes);

  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  const std::vector<std::string> texts = {
      "it's",
      "back\\slash",
      "\\'",
      "'\\",
      "trailing\\",
      std::string("nul\0inside", 10),
      "\xF0\x9F\x98\x80 four bytes \xE4\xB8\xAD",
      "line\nbreak\r\ttab\x1A",
      "\"double\" `back`",
      "'' '",
      ":p %m ?",
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string bytes = i == 0 ? all_bytes : texts[i];
    editing.Insert({{"k", TVariant(Utf8ToUtf16(texts[i]))},
                    {"b", TVariant::FromBytes(bytes)},
                    {"v", TVariant(static_cast<int>(i))}});
    SCOPED_TRACE(editing.transact.sent.empty() ? "" : editing.transact.sent.back());
    EXPECT_EQ(tables.session.Value("SELECT CONCAT(HEX(k), '/', HEX(b)) FROM " + t +
                                   " WHERE v = " + std::to_string(i)),
              test::Hex(texts[i]) + "/" + test::Hex(bytes));
  }
  // Every row is found by its text key.
  editing.Open("SELECT * FROM " + t + " ORDER BY v");
  ASSERT_EQ(editing.query.RecordCount(), static_cast<std::int64_t>(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NO_THROW(editing.Modify(static_cast<int>(i), {{"v", TVariant(100)}}));
  }
  EXPECT_EQ(tables.session.Value("SELECT COUNT(*) FROM " + t + " WHERE v = 100"),
            std::to_string(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i) editing.Delete(static_cast<int>(i));
  EXPECT_EQ(tables.session.Value("SELECT COUNT(*) FROM " + t), "0");
}

// ---- Every column type ------------------------------------------------------------------------

// Each row of the all-types table is written again as a new row through the generated INSERT
// and must equal the original in every column; then each copy is found by the values of all
// its columns (the result shows no key) and deleted.
TEST_F(GeneratedStatements, EveryColumnTypeIsWrittenAndFoundExactly) {
  const std::vector<TypeColumn> columns = test::AllTypeColumns();
  const std::string name =
      tables_.Create("gen", test::AllTypesDefinition(columns), "CHARACTER SET utf8mb4");
  test::InsertAllTypeRows(tables_.session, name, columns);
  const std::string t = Q(name);

  editing_.transact.Connect();
  editing_.transact.ExecSql(u"SET SESSION sql_mode = ''");
  editing_.Open("SELECT * FROM " + t + " ORDER BY id");
  ASSERT_EQ(editing_.query.RecordCount(), 4);
  const TSqlFieldDescription& id = editing_.Column("id");
  for (int row = 0; row < 4; ++row) {
    TSqlRecord copy = editing_.CachedCopy(editing_.Row(row), ztUnmodified);
    editing_.Rows().WriteFieldValue(id, TVariant(row + 101), &copy);
    ASSERT_NO_THROW(editing_.InsertRow(copy)) << "row " << row + 1;
  }

  for (const TypeColumn& c : columns) {
    // Equal bytes, and equal for the column's type (FLOAT and DOUBLE values as numbers).
    const std::string a = "a." + c.name, b = "b." + c.name;
    std::string same = "CAST(" + a + " AS BINARY) <=> CAST(" + b + " AS BINARY)";
    if (c.name == "f" || c.name == "d") same += " AND " + a + " <=> " + b;
    EXPECT_EQ(tables_.session.Value("SELECT GROUP_CONCAT(" + same + " ORDER BY a.id) FROM " + t +
                                    " a JOIN " + t + " b ON b.id = a.id + 100"),
              "1,1,1,1")
        << c.name;
  }

  std::string shown;
  for (const TypeColumn& c : columns) shown += (shown.empty() ? "" : ", ") + c.name;
  editing_.Open("SELECT " + shown + " FROM " + t + " WHERE id > 100 ORDER BY id");
  ASSERT_EQ(editing_.query.RecordCount(), 4);
  // Only the copies are left to be found (a DELETE that finds no row raises).
  tables_.session.Exec("DELETE FROM " + t + " WHERE id <= 4");
  for (int row = 0; row < 4; ++row) {
    EXPECT_NO_THROW(editing_.Delete(row)) << "row " << row + 1;
  }
  EXPECT_EQ(tables_.session.Value("SELECT COUNT(*) FROM " + t), "0");
}

// ---- Auto-increment values --------------------------------------------------------------------

class GeneratedAutoIncrement : public ::testing::TestWithParam<Transport> {};

INSTANTIATE_TEST_SUITE_P(Transports, GeneratedAutoIncrement,
                         ::testing::Values(Transport::kDirect, Transport::kTunnel),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return info.param == Transport::kDirect ? "Direct" : "Tunnel";
                         });

TEST_P(GeneratedAutoIncrement, ANewRowLeftNullTakesTheServersValue) {
  Tables tables(SqlMode::kEmpty);
  Editing editing(GetParam());
  const std::string t = Q(tables.Create(
      "gen", "id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(10)", "AUTO_INCREMENT=40"));
  editing.Open("SELECT * FROM " + t);
  const TSqlFieldDescription& id = editing.Column("id");

  const TSqlRecord added = editing.Insert({{"name", TVariant("a")}});
  EXPECT_EQ(tables.session.Value("SELECT id FROM " + t + " WHERE name = 'a'"), "40");
  if (GetParam() == Transport::kDirect) {
    EXPECT_EQ(editing.Rows().ReadFieldText(id, &added), u"40");
  } else {
    // Every tunnel request runs on a connection of its own, where no value was generated: the
    // column stays NULL rather than take a wrong number.
    EXPECT_TRUE(editing.Rows().IsFieldNull(id, &added));
  }
  editing.transact.Sent();
  // A value given is kept, and the server is not asked.
  const TSqlRecord given = editing.Insert({{"id", TVariant(77)}, {"name", TVariant("b")}});
  EXPECT_EQ(editing.Rows().ReadFieldText(id, &given), u"77");
  EXPECT_EQ(editing.transact.Sent(),
            std::vector<std::string>{"INSERT INTO " + t + " (`id`, `name`) VALUES (77, 'b')"});
}

}  // namespace
}  // namespace dv
