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

#include "dataaccess/mysql_client_api.h"
#include "dataaccess/mysql_dataset.h"
#include "dataaccess/mysql_literals.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::ConfigureTestDatabase;
using test::GetTestServer;
using test::Transport;
using test::UniqueName;

// Compared with e.what() by EXPECT_STREQ, so the wording the dataset raises must match to the
// letter for a lost UPDATE, DELETE or Post.
constexpr const char* kRowGone =
    "Error while posting updates: the row was changed or deleted by another user";

// Two uppercase digits per byte, the form the server's HEX() returns, so both sides of an
// expectation can be compared as text.
std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // unsigned char matters: a byte such as 0xC3 taken as a signed char would be negative and index
  // before the digit table. Here it gives 12 and 3, written as "C3".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, because find would then match at each
// position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A plain client connection (utf8mb4, sql_mode '') for setting up tables and for asking the
// server what it holds.
class ServerSession {
 public:
  ServerSession() {
    const test::TestServer& server = GetTestServer();
    if (!myapi::mysql_init(&handle_)) throw Exception("mysql_init failed");
    // The character set has to be chosen between mysql_init and the connect, since it is part of
    // the connection's handshake.
    myapi::mysql_options(&handle_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!myapi::mysql_real_connect(&handle_, server.host.c_str(), server.user.c_str(),
                                   server.password.c_str(), server.database.c_str(),
                                   static_cast<unsigned int>(server.port), nullptr, 0))
      throw Exception(std::string("connect: ") + myapi::mysql_error(&handle_));
    // Holds for this session only: backslashes escape in the literals of the tests' own INSERTs,
    // and dates such as '0000-00-00' or '2020-05-00' are accepted whatever the server's default
    // mode is. The dataset has its own connection and mode.
    Exec("SET SESSION sql_mode = ''");
  }

  void Exec(const std::string& statement) {
    if (myapi::mysql_real_query(&handle_, statement.data(), statement.size()) != 0)
      throw Exception(statement + ": " + myapi::mysql_error(&handle_));
    // A pending result must be taken and freed before the connection accepts another statement.
    // Statements without a result give null here and skip this.
    if (myapi::TMySqlResultHandle* result = myapi::mysql_store_result(&handle_))
      myapi::mysql_free_result(result);
  }

  // Every row of a SELECT, each value as its bytes ("NULL" for NULL).
  std::vector<std::vector<std::string>> Rows(const std::string& statement) {
    if (myapi::mysql_real_query(&handle_, statement.data(), statement.size()) != 0)
      throw Exception(statement + ": " + myapi::mysql_error(&handle_));
    myapi::TMySqlResultHandle* result = myapi::mysql_store_result(&handle_);
    std::vector<std::vector<std::string>> rows;
    // A statement that yields no result set gives an empty list, the same as a SELECT without
    // rows.
    if (!result) return rows;
    const unsigned int count = myapi::mysql_num_fields(result);
    while (MYSQL_ROW row = myapi::mysql_fetch_row(result)) {
      // The lengths belong to the row just fetched. They are needed because a value may contain
      // zero bytes, at which a plain C string would stop.
      const unsigned long* lengths = myapi::mysql_fetch_lengths(result);
      std::vector<std::string> values;
      for (unsigned int i = 0; i < count; ++i)
        values.push_back(row[i] ? std::string(row[i], lengths[i]) : std::string("NULL"));
      rows.push_back(std::move(values));
    }
    myapi::mysql_free_result(result);
    return rows;
  }

  // The first column of the first row. A result without rows also reads "NULL", so a missing row
  // and a NULL value look alike to the caller.
  std::string Value(const std::string& statement) {
    const auto rows = Rows(statement);
    return rows.empty() || rows[0].empty() ? "NULL" : rows[0][0];
  }

 private:
  myapi::TMySqlHandle handle_;
};

// Tables made in the test database, dropped at the end.
class Tables {
 public:
  // The tables are dropped one by one over the session, which is still alive while this body runs.
  // Exceptions are swallowed for each table, because one leaving a destructor would end the whole
  // test program, and the remaining tables still get their turn.
  ~Tables() {
    for (const std::string& name : names_) {
      try {
        session.Exec("DROP TABLE IF EXISTS " + QuoteMySqlName(name));
      } catch (...) {
      }
    }
  }
  // The new table's quoted name.
  std::string Create(const std::string& definition, const std::string& options = "") {
    const std::string name = UniqueName("gen");
    // Noted before the CREATE is sent: if that fails, the later DROP ... IF EXISTS finds nothing
    // and does no harm.
    names_.push_back(name);
    session.Exec("CREATE TABLE " + QuoteMySqlName(name) + " (" + definition + ") " + options);
    return QuoteMySqlName(name);
  }
  // Public because tests also use it as the other user, who changes rows behind the dataset's
  // back.
  ServerSession session;

 private:
  std::vector<std::string> names_;
};

// A transaction that remembers the statements the dataset sends through it.
class RecordingTransact : public TZMySqlTransact {
 public:
  // The text is recorded before it is sent, so a statement the server rejects is still in the
  // list.
  std::int64_t ExecSql(const std::u16string& sql) override {
    sent.push_back(Utf16ToUtf8(sql));
    return TZMySqlTransact::ExecSql(sql);
  }
  // The expression is what follows the word SELECT and may run on into FROM and WHERE. The check
  // for a row that is still there is recorded as "SELECT 1 FROM ... LIMIT 1".
  void SelectValue(const std::u16string& expression, std::u16string& value) override {
    sent.push_back("SELECT " + Utf16ToUtf8(expression));
    TZMySqlTransact::SelectValue(expression, value);
  }
  // The statements sent since the last call.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    // The swap leaves the list empty, so the next expectation sees only statements sent after this
    // one.
    out.swap(sent);
    return out;
  }

  // Readable directly for a look at the last statement without emptying the list, as the literal
  // test does for its trace.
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

// A column of the result by its alias, and the value to write there. The order of a list of
// changes does not set the order in the statement: n before id still gives SET `id`, `n`.
struct Change {
  std::string column;
  TVariant value;
};

// Bundles a database, a recording transaction and a query, and sends row changes without going
// through Edit and Post. The methods build the pair of records that ApplyRowChange compares: the
// cached one with the old values and the kind of change, and the current one with the new values.
class Editing {
 public:
  explicit Editing(Transport transport = Transport::kDirect) {
    ConfigureTestDatabase(database, transport);
    transact.SetDatabase(&database);
    query.SetDatabase(&database);
    query.SetTransaction(&transact);
    query.SetRequestLive(true);
  }

  // Opens the statement afresh, which is also how rows sent by Insert get into the buffer. The
  // statements recorded while opening are thrown away, so that tests compare only those caused by
  // their changes.
  void Open(const std::string& sql) {
    query.Close();
    query.SetSqlText(Utf8ToUtf16(sql));
    query.Open();
    query.Last();  // every row in the buffer
    query.First();
    transact.Sent();
  }

  TSqlBuffer& Rows() { return query.Rows(); }
  // The index is the zero-based place in the buffer, not a key. With ids starting at 1, Row(0) is
  // the row with id 1.
  TSqlRecord* Row(int i) { return Rows().RecordAt(i); }
  // An unknown alias throws, so a misspelt column fails the test with its name instead of a null
  // pointer being followed.
  const TSqlFieldDescription& Column(const std::string& alias) {
    const TSqlFieldDescription* d = Rows().Fields().FindAlias(Utf8ToUtf16(alias));
    if (!d) throw Exception("no column " + alias);
    return *d;
  }
  // The condition for the first table of the statement, built from the values in the given record.
  // Nothing is sent to the server.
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
    // The copy must be taken before the new values are written, because it supplies the WHERE
    // clause and shows which columns differ. Changing id from 1 to 7 has to search for `id`=1 and
    // set 7. If the sending throws, nothing here puts the old values back into the buffer.
    TSqlRecord cached = CachedCopy(Row(i), ztModified);
    for (const Change& c : changes) Rows().WriteFieldValue(Column(c.column), c.value, Row(i));
    query.ApplyRowChange(&cached, Row(i));
  }
  // Only the statement is sent; the row's place in the buffer stays. The loops further down rely
  // on this when they delete rows 0, 1, 2 and so on by index.
  void Delete(int i) {
    TSqlRecord cached = CachedCopy(Row(i), ztDeleted);
    query.ApplyRowChange(&cached, Row(i));
  }
  // Sends the INSERT of a new row holding the values (the others NULL); the row afterwards.
  TSqlRecord Insert(const std::vector<Change>& values) {
    TSqlRecord current;
    // Initialised first, so that columns missing from the list are NULL and are written as NULL in
    // the INSERT.
    Rows().InitRecord(&current);
    for (const Change& c : values) Rows().WriteFieldValue(Column(c.column), c.value, &current);
    return InsertRow(current);
  }
  // Takes the record by value, because the steps after the INSERT may fill in a generated key. The
  // caller's record stays as it was and the completed one is returned. The new row does not enter
  // the buffer.
  TSqlRecord InsertRow(TSqlRecord current) {
    TSqlRecord cached;
    Rows().InitRecord(&cached);
    // The record type is what asks for an INSERT. The cached record has no old values to offer,
    // since the row did not exist before.
    cached.RecordType = ztInserted;
    query.ApplyRowChange(&cached, &current);
    // Run after the INSERT has succeeded: this is the step that can put the server's
    // auto-increment value into the current record.
    query.AfterRowApplied(&cached, &current);
    return current;
  }

  // Declared in the order in which they refer to each other. Destruction runs backwards, so the
  // query goes before its transaction and the transaction before the database.
  TZMySqlDatabase database;
  RecordingTransact transact;
  EditableQuery query;
};

// The tables are declared first and therefore destroyed last: the dataset is gone by the time they
// are dropped.
class GeneratedStatements : public ::testing::Test {
 protected:
  Tables tables_;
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

// Only the text of the condition is compared. A key counts only when its columns are in the
// result. A unique index whose value is NULL is passed over, because such an index admits several
// rows with NULL, and the condition then uses all the shown columns.
TEST_F(GeneratedStatements, KeyIsThePrimaryKeyElseAUniqueIndexElseEveryColumnShown) {
  // Shared by the first three cases, which differ only in the columns shown: with id the primary
  // key is used, without it the unique code, and with name alone just that column.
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
    const std::string table = tables_.Create(c.definition);
    tables_.session.Exec("INSERT INTO " + table + " VALUES (" + c.row + ")");
    editing_.Open("SELECT " + c.select_list + " FROM " + table);
    // Stops the test before Row(0) is read if the row was not loaded.
    ASSERT_EQ(editing_.query.RecordCount(), 1);
    EXPECT_EQ(editing_.Where(editing_.Row(0)), c.where);
  }
}

// ---- Statement texts and their effect ---------------------------------------------------------

TEST_F(GeneratedStatements, StatementTextsAndWhatTheyDo) {
  // The steps build on each other: every change starts from the buffer as the previous one left
  // it, and the table's final content is checked at the end.
  const std::string t = tables_.Create("id INT PRIMARY KEY, name VARCHAR(20), n INT");
  tables_.session.Exec("INSERT INTO " + t + " VALUES (1, 'a', 10), (2, 'b', NULL)");
  editing_.Open("SELECT * FROM " + t + " ORDER BY id");
  RecordingTransact& transact = editing_.transact;

  editing_.Modify(0, {{"name", TVariant("c")}});
  EXPECT_EQ(transact.Sent(),
            std::vector<std::string>{"UPDATE " + t + " SET `name`= 'c' WHERE `id`=1 LIMIT 1"});
  // name is given its old value "b" and so stays out of the statement; only n is set.
  editing_.Modify(1, {{"n", TVariant(5)}, {"name", TVariant("b")}});
  EXPECT_EQ(transact.Sent(),
            std::vector<std::string>{"UPDATE " + t + " SET `n`= 5 WHERE `id`=2 LIMIT 1"});
  // Nothing changed: nothing is sent.
  editing_.Modify(0, {{"name", TVariant("c")}, {"n", TVariant(10)}});
  EXPECT_TRUE(transact.Sent().empty());
  // The condition uses the old id 1 although 7 is being written, and SET follows the order of the
  // table's columns rather than that of the list.
  editing_.Modify(0, {{"n", TVariant::Null()}, {"id", TVariant(7)}});
  EXPECT_EQ(transact.Sent(), std::vector<std::string>{"UPDATE " + t +
                                                      " SET `id`= 7, `n`= NULL WHERE `id`=1 "
                                                      "LIMIT 1"});
  // n is not in the list, yet it appears in the statement as NULL: an INSERT names all three
  // columns of this result.
  editing_.Insert({{"id", TVariant(3)}, {"name", TVariant("d")}});
  EXPECT_EQ(
      transact.Sent(),
      std::vector<std::string>{"INSERT INTO " + t + " (`id`, `name`, `n`) VALUES (3, 'd', NULL)"});
  // Index 1 is still the row with id 2, since the inserted row was not added to the buffer.
  editing_.Delete(1);
  EXPECT_EQ(transact.Sent(),
            std::vector<std::string>{"DELETE FROM " + t + " WHERE `id`=2 LIMIT 1"});

  // Row 1 has become 7 with the name c and n NULL, row 2 is deleted and row 3 is new.
  const auto rows = tables_.session.Rows("SELECT id, name, n FROM " + t + " ORDER BY id");
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"3", "d", "NULL"}, {"7", "c", "NULL"}}));
}

// An affected count of 0 has two meanings: the row is gone, or it already holds the wanted values.
// The first must raise an error and the second must pass.
TEST_F(GeneratedStatements, AnUpdateOrDeleteThatFindsNoRowIsAnError) {
  const std::string t = tables_.Create("id INT PRIMARY KEY, name VARCHAR(20)");
  tables_.session.Exec("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')");
  editing_.Open("SELECT * FROM " + t + " ORDER BY id");
  // Another user deletes rows 1 and 3 and makes our change of row 2 before us.
  tables_.session.Exec("DELETE FROM " + t + " WHERE id IN (1, 3)");
  // The server now holds z while the buffer still holds b, so the dataset sees a change to send
  // and the server sees none to make.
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
  // Drops the statements of the two failed attempts, so that the next comparison holds only those
  // for row 2.
  editing_.transact.Sent();
  // The server changes nothing for row 2 and says 0, but the row is there as wanted.
  EXPECT_NO_THROW(editing_.Modify(1, {{"name", TVariant("z")}}));
  // The second statement is the check made after a count of 0. It finds the row by its key, and so
  // the change counts as done.
  EXPECT_EQ(editing_.transact.Sent(),
            (std::vector<std::string>{"UPDATE " + t + " SET `name`= 'z' WHERE `id`=2 LIMIT 1",
                                      "SELECT 1 FROM " + t + " WHERE `id`=2 LIMIT 1"}));
  // A change of the key to a row that another user removed under the new key is no success
  // either: the row with the old key is gone.
  EXPECT_THROW(editing_.Modify(2, {{"id", TVariant(30)}}), EDatabaseError);
  EXPECT_NO_THROW(editing_.Modify(3, {{"name", TVariant("e")}}));
  // Rows 1 and 3 are gone, and no row 30 came into being from the failed change of the key.
  EXPECT_EQ(tables_.session.Value("SELECT GROUP_CONCAT(id, name ORDER BY id) FROM " + t), "2z,4e");
}

// The condition lists both columns and fits three rows at first; LIMIT 1 is what keeps the other
// two untouched. Which of the identical rows is hit cannot be told and does not matter, so the
// checks look only at the sorted values.
TEST_F(GeneratedStatements, WithoutAKeyOnlyOneOfIdenticalRowsChanges) {
  const std::string t = tables_.Create("a INT, b VARCHAR(5)");
  tables_.session.Exec("INSERT INTO " + t + " VALUES (1, 'x'), (1, 'x'), (1, 'x')");
  editing_.Open("SELECT * FROM " + t);
  editing_.Modify(0, {{"b", TVariant("y")}});
  EXPECT_EQ(
      editing_.transact.Sent(),
      std::vector<std::string>{"UPDATE " + t + " SET `b`= 'y' WHERE `a`=1 AND `b`='x' LIMIT 1"});
  EXPECT_EQ(tables_.session.Value("SELECT GROUP_CONCAT(b ORDER BY b) FROM " + t), "x,x,y");
  // Row 1 of the buffer still holds 1 and x, so this removes one of the two remaining x rows and
  // leaves the y.
  editing_.Delete(1);
  EXPECT_EQ(editing_.transact.Sent(),
            std::vector<std::string>{"DELETE FROM " + t + " WHERE `a`=1 AND `b`='x' LIMIT 1"});
  EXPECT_EQ(tables_.session.Value("SELECT GROUP_CONCAT(b ORDER BY b) FROM " + t), "x,y");
}

// Many collations treat 'ab' and 'ab  ' as equal. A comparison of old and new values by that rule
// would find no change and lose the blanks.
TEST_F(GeneratedStatements, AChangeOfTrailingBlanksIsSent) {
  const std::string t = tables_.Create("id INT PRIMARY KEY, v VARCHAR(20), c CHAR(5)");
  tables_.session.Exec("INSERT INTO " + t + " VALUES (1, 'ab', 'ab')");
  editing_.Open("SELECT * FROM " + t);
  editing_.Modify(0, {{"v", TVariant("ab  ")}});
  // One statement means that the server reported a changed row, so no check by SELECT had to
  // follow.
  EXPECT_EQ(editing_.transact.Sent().size(), 1u);
  // Read as hex so that the blanks are visible: 6162 is ab, and each 20 is one blank.
  EXPECT_EQ(tables_.session.Value("SELECT HEX(v) FROM " + t), "61622020");
  editing_.Modify(0, {{"v", TVariant("ab")}});
  EXPECT_EQ(editing_.transact.Sent().size(), 1u);
  EXPECT_EQ(tables_.session.Value("SELECT HEX(v) FROM " + t), "6162");
  // CHAR drops trailing blanks: the server changes nothing, which is no error.
  EXPECT_NO_THROW(editing_.Modify(0, {{"c", TVariant("ab ")}}));
  // The UPDATE and the check that follows a count of 0: CHAR(5) gives back ab without the blank,
  // so nothing changed on the server.
  EXPECT_EQ(editing_.transact.Sent().size(), 2u);
}

// The result shows only a computed column, so there is nothing to identify the row by. A DELETE
// with no condition would take some arbitrary row of the table.
TEST_F(GeneratedStatements, ADeleteWithoutAnyColumnOfTheTableIsRefused) {
  const std::string t = tables_.Create("id INT PRIMARY KEY");
  tables_.session.Exec("INSERT INTO " + t + " VALUES (1)");
  editing_.Open("SELECT id + 1 AS x FROM " + t);
  // Nothing of the table changes: nothing to send.
  EXPECT_NO_THROW(editing_.Modify(0, {{"x", TVariant(5)}}));
  EXPECT_THROW(editing_.Delete(0), EDatabaseError);
  // Empty even after the exception: the refusal comes before anything is sent, not from the
  // server.
  EXPECT_TRUE(editing_.transact.Sent().empty());
  EXPECT_EQ(tables_.session.Value("SELECT COUNT(*) FROM " + t), "1");
}

// The same statements through the dataset's editing: Post sends them, and a change the server
// does not take leaves the dataset editing.
TEST_F(GeneratedStatements, PostAndDeleteSendTheStatements) {
  const std::string t = tables_.Create("id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20)");
  tables_.session.Exec("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b')");
  EditableQuery& query = editing_.query;
  editing_.Open("SELECT * FROM " + t + " ORDER BY id");

  query.Edit();
  // The trailing blanks have to survive the way through the field object as well, not only a
  // direct write into the buffer.
  query.FieldByName("name").SetValue(TVariant("a  "));
  query.Post();
  EXPECT_EQ(editing_.transact.Sent(),
            std::vector<std::string>{"UPDATE " + t + " SET `name`= 'a  ' WHERE `id`=1 LIMIT 1"});

  query.Append();
  query.FieldByName("name").SetValue(TVariant("c"));
  query.Post();
  // Rows 1 and 2 exist, so the server assigns 3, and the field shows it without the query being
  // opened again.
  EXPECT_EQ(query.FieldByName("id").AsString(), "3");

  query.First();
  query.Next();
  // The cursor is on row 2 when the other session removes it; the dataset learns of this only when
  // Post finds no row.
  tables_.session.Exec("DELETE FROM " + t + " WHERE id = 2");
  query.Edit();
  query.FieldByName("name").SetValue(TVariant("x"));
  try {
    query.Post();
    ADD_FAILURE() << "the row another user deleted was posted";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), kRowGone);
  }
  // The failed Post keeps the input and the edit state, so the edit is given up with Cancel before
  // the cursor moves on.
  EXPECT_EQ(query.State(), dsEdit);
  query.Cancel();

  query.First();
  query.Delete();
  // Row 1 was deleted through the dataset and row 2 by the other session, which leaves the
  // appended row.
  EXPECT_EQ(tables_.session.Value("SELECT GROUP_CONCAT(id, name ORDER BY id) FROM " + t), "3c");
}

// ---- Literals ---------------------------------------------------------------------------------

class GeneratedLiterals : public ::testing::TestWithParam<bool> {};

// Runs the tests once with backslash escapes and once without, as a text that is right in one mode
// can be wrong in the other. The names become part of the test names, which allow no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(SqlModes, GeneratedLiterals, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "NoBackslashEscapes" : "BackslashEscapes";
                         });

// Texts that break a literal written carelessly, as keys, texts and bytes: each row must be
// stored exactly and found again by its key.
TEST_P(GeneratedLiterals, AwkwardTextsAndBytesAreStoredAndFoundExactly) {
  Tables tables;
  Editing editing;
  const bool no_backslash_escapes = GetParam();
  // The mode belongs to a session, so the connection is made first and the mode set on it before
  // the query opens over the same transaction.
  editing.transact.Connect();
  editing.transact.ExecSql(no_backslash_escapes ? u"SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"
                                                : u"SET SESSION sql_mode = ''");
  const std::string t = tables.Create(
      "k VARCHAR(60) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin PRIMARY KEY, "
      "b VARBINARY(300), v INT");
  editing.Open("SELECT * FROM " + t);
  // Stops here if the dataset did not notice the mode, since its literals would then be written by
  // the wrong rules.
  ASSERT_EQ(editing.query.NoBackslashEscapes(), no_backslash_escapes);

  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  // A text ending in a backslash is the hard case: left single with escapes on, it swallows the
  // closing quote; doubled with escapes off, it is stored as two. The text with a zero byte needs
  // its length of 10 given, or the string would end after "nul". Marks such as :p and ? must
  // arrive unchanged.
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
    // The first row stores all 256 byte values in b; the other rows store their key text a second
    // time as bytes.
    const std::string bytes = i == 0 ? all_bytes : texts[i];
    editing.Insert({{"k", TVariant(Utf8ToUtf16(texts[i]))},
                    {"b", TVariant::FromBytes(bytes)},
                    {"v", TVariant(static_cast<int>(i))}});
    SCOPED_TRACE(editing.transact.sent.empty() ? "" : editing.transact.sent.back());
    // The row is looked up by the number v and read as hex, so the check does not depend on the
    // literals it is testing.
    EXPECT_EQ(tables.session.Value("SELECT CONCAT(HEX(k), '/', HEX(b)) FROM " + t +
                                   " WHERE v = " + std::to_string(i)),
              Hex(texts[i]) + "/" + Hex(bytes));
  }
  // Every row is found by its text key.
  editing.Open("SELECT * FROM " + t + " ORDER BY v");
  // The loops below take rows by index up to the number of texts, so a missing row must stop the
  // test here.
  ASSERT_EQ(editing.query.RecordCount(), static_cast<std::int64_t>(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    // Modify throws when its condition finds no row, so passing means that the key's literal
    // matched the stored key. The old v runs from 0 to 10, and 100 is therefore a real change in
    // every row.
    EXPECT_NO_THROW(editing.Modify(static_cast<int>(i), {{"v", TVariant(100)}}));
  }
  EXPECT_EQ(tables.session.Value("SELECT COUNT(*) FROM " + t + " WHERE v = 100"),
            std::to_string(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i) editing.Delete(static_cast<int>(i));
  EXPECT_EQ(tables.session.Value("SELECT COUNT(*) FROM " + t), "0");
}

// ---- Every column type ------------------------------------------------------------------------

struct TypeColumn {
  // The name is used unquoted in the SQL and also as the result's alias. The values are SQL
  // expressions pasted into the INSERT, so texts carry their own quotes, and there must be four of
  // them.
  std::string name;
  std::string definition;
  std::vector<std::string> values;  // rows 1 to 4
};

// The columns mix limits, ordinary values and NULL in the fourth row. 0.1e0 + 0.2e0 gives a double
// that needs 17 digits to be written exactly. dtb holds the real date 1899-12-29, the text that
// ValueToSql turns into '0000-00-00' for a datetime, and it must still be copied as itself.
// @all_bytes is a mark replaced before sending; left in, the server would read it as an unset
// variable.
std::vector<TypeColumn> AllTypeColumns() {
  return {
      {"ti", "TINYINT", {"-128", "127", "0", "NULL"}},
      {"tiu", "TINYINT UNSIGNED", {"0", "255", "1", "NULL"}},
      {"si", "SMALLINT", {"-32768", "32767", "-1", "NULL"}},
      {"siu", "SMALLINT UNSIGNED", {"0", "65535", "7", "NULL"}},
      {"mi", "MEDIUMINT", {"-8388608", "8388607", "5", "NULL"}},
      {"miu", "MEDIUMINT UNSIGNED", {"0", "16777215", "9", "NULL"}},
      {"i", "INT", {"-2147483648", "2147483647", "-7", "NULL"}},
      {"iu", "INT UNSIGNED", {"0", "4294967295", "2147483648", "NULL"}},
      {"bi", "BIGINT", {"-9223372036854775808", "9223372036854775807", "-1", "NULL"}},
      {"biu", "BIGINT UNSIGNED", {"0", "18446744073709551615", "9223372036854775808", "NULL"}},
      {"dec65",
       "DECIMAL(65,30)",
       {"'-99999999999999999999999999999999999.999999999999999999999999999999'",
        "'99999999999999999999999999999999999.999999999999999999999999999999'",
        "'0.000000000000000000000000000001'", "NULL"}},
      {"dec0", "DECIMAL(20,0)", {"'-99999999999999999999'", "'99999999999999999999'", "0", "NULL"}},
      {"f", "FLOAT", {"-3.25", "3.40282e38", "0.1", "NULL"}},
      {"d",
       "DOUBLE",
       {"-1.7976931348623157e308", "1.7976931348623157e308", "0.1e0 + 0.2e0", "NULL"}},
      {"b1", "BIT(1)", {"b'0'", "b'1'", "b'1'", "NULL"}},
      {"b16", "BIT(16)", {"0", "x'0102'", "x'FFFF'", "NULL"}},
      {"b64", "BIT(64)", {"0", "18446744073709551615", "9223372036854775808", "NULL"}},
      {"dt", "DATE", {"'0000-00-00'", "'9999-12-31'", "'2020-05-00'", "NULL"}},
      {"dtb", "DATE", {"'1899-12-30'", "'1899-12-29'", "'2020-00-15'", "NULL"}},
      {"dtm",
       "DATETIME(6)",
       {"'0000-00-00 00:00:00'", "'9999-12-31 23:59:59.999999'", "'1899-12-30 00:00:00.000001'",
        "NULL"}},
      {"ts",
       "TIMESTAMP(6) NULL",
       {"'0000-00-00 00:00:00'", "'2037-12-31 23:59:59.999999'", "'2001-02-03 04:05:06.5'",
        "NULL"}},
      {"tm", "TIME(6)", {"'-838:59:59'", "'838:59:59'", "'-00:00:00.000001'", "NULL"}},
      {"tm0", "TIME", {"'00:00:00'", "'100:00:01'", "'-1:00:00'", "NULL"}},
      {"y", "YEAR", {"0", "2155", "1901", "NULL"}},
      {"cl",
       "CHAR(10) CHARACTER SET latin1",
       {"''", "'\xC3\xA9\xC3\xBF\xE2\x82\xAC xyz'", "'a'", "NULL"}},
      {"vl",
       "VARCHAR(20) CHARACTER SET latin1",
       {"''", "'caf\xC3\xA9 \xC2\xA3'", "' trailing  '", "NULL"}},
      {"tl",
       "TEXT CHARACTER SET latin1",
       {"''", "'\xC3\x9F\xC3\xA4\xC3\xB6\xC3\xBC'", "'x'", "NULL"}},
      {"cu",
       "CHAR(10) CHARACTER SET utf8mb4",
       {"''", "'\xF0\x9F\x98\x80\xE4\xB8\xAD'", "'z'", "NULL"}},
      {"vu",
       "VARCHAR(20) CHARACTER SET utf8mb4",
       {"''", "'\xF0\x9F\x92\xA9 \xCE\xA9 \\\\ '' \"'", "'tab\\there'", "NULL"}},
      {"tu",
       "MEDIUMTEXT CHARACTER SET utf8mb4",
       {"''", "REPEAT('\xF0\x9F\x98\x80\xC3\xA9', 5000)", "'line\\nbreak'", "NULL"}},
      {"bn", "BINARY(4)", {"x'00000000'", "x'FF00FE01'", "x'41'", "NULL"}},
      {"vb", "VARBINARY(300)", {"x''", "@all_bytes", "x'C3A9'", "NULL"}},
      {"bl", "BLOB", {"x''", "@all_bytes", "x'00'", "NULL"}},
      {"lb", "LONGBLOB", {"x''", "REPEAT(@all_bytes, 300)", "x'FF'", "NULL"}},
      {"en",
       "ENUM('a','b,c','\xC3\xBF\xC3\xA9 long member')",
       {"'a'", "'\xC3\xBF\xC3\xA9 long member'", "'b,c'", "NULL"}},
      {"st", "SET('x','yy','zzz')", {"''", "'x,yy,zzz'", "'zzz'", "NULL"}},
      {"js", "JSON", {"'[]'", "'{\"k\": \"\xF0\x9F\x98\x80\"}'", "'1'", "NULL"}},
      {"uu",
       "UUID",
       {"'00000000-0000-0000-0000-000000000000'", "'ffffffff-ffff-ffff-ffff-ffffffffffff'",
        "'123e4567-e89b-12d3-a456-426614174000'", "NULL"}},
      {"i4", "INET4", {"'0.0.0.0'", "'255.255.255.255'", "'10.1.2.3'", "NULL"}},
      {"i6",
       "INET6",
       {"'::'", "'ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff'", "'::ffff:1.2.3.4'", "NULL"}},
      {"pt", "POINT", {"POINT(0, 0)", "POINT(1.5, -2.25)", "POINT(1e300, -1e-300)", "NULL"}},
  };
}

// Each row of the all-types table is written again as a new row through the generated INSERT
// and must equal the original in every column; then each copy is found by the values of all
// its columns (the result shows no key) and deleted.
TEST_F(GeneratedStatements, EveryColumnTypeIsWrittenAndFoundExactly) {
  const std::vector<TypeColumn> columns = AllTypeColumns();
  std::string definition = "id INT PRIMARY KEY";
  for (const TypeColumn& c : columns) definition += ", " + c.name + " " + c.definition;
  const std::string t = tables_.Create(definition, "CHARACTER SET utf8mb4");
  // Written as a hex literal, x'000102...FF', which needs no escaping in any mode.
  std::string all_bytes = "x'";
  for (int b = 0; b < 256; ++b) all_bytes += Hex(std::string(1, static_cast<char>(b)));
  all_bytes += "'";
  for (int row = 0; row < 4; ++row) {
    // Row index 0 gets id 1, so the originals have the ids 1 to 4.
    std::string insert = "INSERT INTO " + t + " VALUES (" + std::to_string(row + 1);
    for (const TypeColumn& c : columns)
      insert += ", " + Replace(c.values[static_cast<std::size_t>(row)], "@all_bytes", all_bytes);
    tables_.session.Exec(insert + ")");
  }

  editing_.transact.Connect();
  // The dataset's session needs the lenient mode too, because it writes the zero dates and partly
  // zero dates itself.
  editing_.transact.ExecSql(u"SET SESSION sql_mode = ''");
  editing_.Open("SELECT * FROM " + t + " ORDER BY id");
  ASSERT_EQ(editing_.query.RecordCount(), 4);
  const TSqlFieldDescription& id = editing_.Column("id");
  for (int row = 0; row < 4; ++row) {
    TSqlRecord copy = editing_.CachedCopy(editing_.Row(row), ztUnmodified);
    // Only the key of the copy changes: the rows 1 to 4 become 101 to 104, and the comparison
    // below joins them by this distance of 100.
    editing_.Rows().WriteFieldValue(id, TVariant(row + 101), &copy);
    // Ends the test at the first failure, since a missing copy would make the comparison fail for
    // all columns and hide the cause.
    ASSERT_NO_THROW(editing_.InsertRow(copy)) << "row " << row + 1;
  }

  for (const TypeColumn& c : columns) {
    // Equal bytes, and equal for the column's type (FLOAT and DOUBLE values as numbers).
    const std::string a = "a." + c.name, b = "b." + c.name;
    // Comparing as binary keeps a collation from hiding differences in case or blanks. <=> gives 1
    // for two NULLs, where = would give NULL, which GROUP_CONCAT leaves out.
    std::string same = "CAST(" + a + " AS BINARY) <=> CAST(" + b + " AS BINARY)";
    if (c.name == "f" || c.name == "d") same += " AND " + a + " <=> " + b;
    // One result per original row in the order of the ids, so the position of a 0 tells which row
    // was copied wrongly.
    EXPECT_EQ(tables_.session.Value("SELECT GROUP_CONCAT(" + same + " ORDER BY a.id) FROM " + t +
                                    " a JOIN " + t + " b ON b.id = a.id + 100"),
              "1,1,1,1")
        << c.name;
  }

  std::string shown;
  // The id is left out on purpose: without a key the condition has to compare every column, which
  // tests each type's literal in a WHERE clause.
  for (const TypeColumn& c : columns) shown += (shown.empty() ? "" : ", ") + c.name;
  editing_.Open("SELECT " + shown + " FROM " + t + " WHERE id > 100 ORDER BY id");
  ASSERT_EQ(editing_.query.RecordCount(), 4);
  // Only the copies are left to be found (a DELETE that finds no row raises).
  tables_.session.Exec("DELETE FROM " + t + " WHERE id <= 4");
  for (int row = 0; row < 4; ++row) {
    // A value that does not match its own literal makes the DELETE find no row and throw. In the
    // last row all the columns are NULL and are found with IS NULL.
    EXPECT_NO_THROW(editing_.Delete(row)) << "row " << row + 1;
  }
  EXPECT_EQ(tables_.session.Value("SELECT COUNT(*) FROM " + t), "0");
}

// ---- Auto-increment values --------------------------------------------------------------------

class GeneratedAutoIncrement : public ::testing::TestWithParam<Transport> {};

// Both transports run the same test because the generated value belongs to the connection that
// made the INSERT, and they differ in keeping that connection.
INSTANTIATE_TEST_SUITE_P(Transports, GeneratedAutoIncrement,
                         ::testing::Values(Transport::kDirect, Transport::kTunnel),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return info.param == Transport::kDirect ? "Direct" : "Tunnel";
                         });

TEST_P(GeneratedAutoIncrement, ANewRowLeftNullTakesTheServersValue) {
  Tables tables;
  Editing editing(GetParam());
  // Starting at 40 makes the generated value easy to tell from a 0 or a row count that was put
  // there by mistake.
  const std::string t =
      tables.Create("id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(10)", "AUTO_INCREMENT=40");
  editing.Open("SELECT * FROM " + t);
  const TSqlFieldDescription& id = editing.Column("id");

  const TSqlRecord added = editing.Insert({{"name", TVariant("a")}});
  // The server assigns 40 over both transports; what differs is only whether the dataset can learn
  // of it.
  EXPECT_EQ(tables.session.Value("SELECT id FROM " + t + " WHERE name = 'a'"), "40");
  if (GetParam() == Transport::kDirect) {
    EXPECT_EQ(editing.Rows().ReadFieldText(id, &added), u"40");
  } else {
    // Every tunnel request runs on a connection of its own, where no value was generated: the
    // column stays NULL rather than take a wrong number.
    EXPECT_TRUE(editing.Rows().IsFieldNull(id, &added));
  }
  // Clears the first INSERT and whatever was sent to ask for its value, so that the last check
  // sees only the second row's statements.
  editing.transact.Sent();
  // A value given is kept, and the server is not asked.
  const TSqlRecord given = editing.Insert({{"id", TVariant(77)}, {"name", TVariant("b")}});
  EXPECT_EQ(editing.Rows().ReadFieldText(id, &given), u"77");
  // A single statement shows that no question for the generated value followed the INSERT.
  EXPECT_EQ(editing.transact.Sent(),
            std::vector<std::string>{"INSERT INTO " + t + " (`id`, `name`) VALUES (77, 'b')"});
}

// ---- Literal rules ----------------------------------------------------------------------------

TSqlFieldDescription Description(TFieldType type, std::string type_name = {}, int sub_kind = 0) {
  // A description made by hand with just the parts set here; the rest keeps its defaults, so these
  // tests need no table.
  TSqlFieldDescription d;
  d.FieldType = type;
  d.TypeName = std::move(type_name);
  d.SubKind = sub_kind;
  return d;
}

// The field's type decides the form, and its type name refines it: the Boolean Y is 1 for bit(1)
// but 'Y' for an enum. A text that does not fit its type, such as 1; DROP TABLE t for an integer,
// is quoted as a string instead of being pasted in, and an embedded quote is doubled.
TEST(GeneratedLiteralRules, ValueTextsBecomeLiteralsThatCannotEndEarly) {
  EditableQuery query;  // no session: backslash escapes
  struct Case {
    TSqlFieldDescription description;
    std::u16string text;
    std::u16string literal;
  };
  const std::vector<Case> cases = {
      {Description(ftBoolean, "bit(1)"), u"Y", u"1"},
      {Description(ftBoolean, "bool"), u"N", u"0"},
      {Description(ftBoolean, "enum('N','Y')"), u"Y", u"'Y'"},
      {Description(ftLargeint, "bigint(20) unsigned", kSubKindUnsignedBigInt),
       u"18446744073709551615", u"18446744073709551615"},
      {Description(ftDateTime, "datetime"), u"1899-12-29", u"'0000-00-00'"},
      {Description(ftDateTime, "datetime"), u"2001-02-03 04:05:06.5", u"'2001-02-03 04:05:06.5'"},
      {Description(ftDate, "date"), u"2001-02-03' OR '1", u"'2001-02-03'' OR ''1'"},
      {Description(ftLargeint, "bigint(20)"), u"-9223372036854775808", u"-9223372036854775808"},
      {Description(ftBCD, "decimal(10,2)"), u"-12.50", u"-12.50"},
      {Description(ftFloat, "double"), u"1.5e-300", u"1.5e-300"},
      {Description(ftInteger, "int(11)"), u"1; DROP TABLE t", u"'1; DROP TABLE t'"},
      {Description(ftWideString, "varchar(10)"), u"it's a \\ test", u"'it''s a \\\\ test'"},
      {Description(ftMemo, "text"), std::u16string(u"a\0b\n", 4), u"'a\\0b\\n'"},
  };
  // Both sides are converted to UTF-8, so that a failure prints readable text.
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(query.ValueToSql(c.text, c.description)), Utf16ToUtf8(c.literal))
        << Utf16ToUtf8(c.text);
  }
}

// Here the literal comes from the variant and a field type. Integers beyond 32 bits, the largest
// unsigned value and long decimals must not pass through a double, which would round them.
TEST(GeneratedLiteralRules, VariantsKeepTheirWholeValue) {
  EditableQuery query;
  struct Case {
    TVariant value;
    TFieldType type;
    std::string literal;
  };
  // The smallest 64-bit value is written as a subtraction because 9223372036854775808 alone does
  // not fit the signed type. The byte string is given the length 3 because it starts with a zero
  // byte, and it comes out as 0x00FF27.
  const std::vector<Case> cases = {
      {TVariant(std::int64_t{9000000000123}), ftUnknown, "9000000000123"},
      {TVariant(std::int64_t{-9223372036854775807 - 1}), ftLargeint, "-9223372036854775808"},
      {TVariant(std::uint64_t{18446744073709551615u}), ftUnknown, "18446744073709551615"},
      {TVariant(std::uint64_t{18446744073709551615u}), ftLargeint, "18446744073709551615"},
      {TVariant(0.1), ftFloat, "0.1"},
      {TVariant(std::string("12345678901234567890.123456789")), ftBCD,
       "12345678901234567890.123456789"},
      {TVariant(std::string("2001-02-03 04:05:06.123456")), ftDateTime,
       "'2001-02-03 04:05:06.123456'"},
      {TVariant::FromBytes(std::string("\0\xFF'", 3)), ftVarBytes, "0x00FF27"},
      {TVariant(u"a'b\\"), ftUnknown, "'a''b\\\\'"},
      {TVariant(u"not a number"), ftInteger, "'not a number'"},
      {TVariant::Null(), ftInteger, "NULL"},
      {TVariant(true), ftBoolean, "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(query.VariantToSql(c.value, c.type)), c.literal) << c.literal;
  }
  // No field type is passed for a parameter, so the form follows from the variant alone;
  // -5000000000 lies outside the 32-bit range and would show a cut.
  EXPECT_EQ(query.ParamToSql(TVariant(std::int64_t{-5000000000})), u"-5000000000");
}

}  // namespace
}  // namespace dv
