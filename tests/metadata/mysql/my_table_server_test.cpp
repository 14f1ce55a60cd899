// MySQL tables on the private server: the lists read with and without details, single
// refreshes of oddly named tables, CREATE texts with their triggers, applied changes and
// statements that follow the server version.
#include "metadata/mysql/my_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "platform/exceptions.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

// ---- the test server -------------------------------------------------------------------------

// A database of its own for each test (the table lists see nothing of other tests), with a
// plain session in it and a connected database object.
class MyTableServer : public ::testing::Test {
 protected:
  // The database is created through the plain session first, since the object under test connects
  // straight into it. USE makes the tests' unqualified statements, and DATABASE() in their
  // catalogue queries, refer to the same database. If the connect fails, the fatal assertion skips
  // the test body, but googletest still runs TearDown and the database is dropped.
  void SetUp() override {
    name_ = UniqueName("mytbl");
    session_.Exec("CREATE DATABASE " + QuoteMySqlName(name_));
    session_.Exec("USE " + QuoteMySqlName(name_));
    ConfigureMyDatabase(database_, MyTransport::kDirect, name_);
    ASSERT_TRUE(database_.Connect());
  }
  // The object under test gives up its connection before the database is dropped, so the DROP does
  // not compete with a session still working in it.
  void TearDown() override {
    database_.Disconnect();
    session_.Exec("DROP DATABASE " + QuoteMySqlName(name_));
  }

  void Exec(const std::string& sql) { session_.Exec(sql); }
  static std::string Q(const std::string& name) { return QuoteMySqlName(name); }

  // Returns the names in the list's own order, unsorted, so that comparing with a literal vector
  // checks the order as well as the content.
  std::vector<std::string> ListNames() {
    std::vector<std::string> names;
    for (int i = 0; i < database_.MyTables().Count(); ++i)
      names.push_back(database_.MyTables().GetItem(i)->Name());
    return names;
  }

  // Asks over the connection of database_, not over session_, because the log is searched for what
  // the object under test sent. The question is itself a statement of that connection.
  long long ConnectionId() {
    auto query = database_.CreateMyQuery("SELECT CONNECTION_ID()");
    query->Open();
    return query->Fields(0)->AsLargeInt();
  }

  // The statements this connection sent since the mark, without a trailing ";".
  std::vector<std::string> SentSince(std::size_t mark) {
    // The id is asked for before the log is read, so while logging is on the result also holds
    // that SELECT. Tests therefore look for a statement with Contains and do not compare the whole
    // vector.
    std::vector<std::string> sent = test::LoggedStatements(session_, ConnectionId());
    std::vector<std::string> result;
    for (std::size_t i = mark; i < sent.size(); ++i) {
      std::string s = sent[i];
      // One semicolon at most is removed, and the empty check keeps back() off an empty string.
      if (!s.empty() && s.back() == ';') s.pop_back();
      result.push_back(s);
    }
    return result;
  }
  // Gives the mark for SentSince. It has to be called before the statements of interest, because
  // it is also what switches the log on. With 5 statements logged so far it returns 5, and
  // SentSince(5) starts at the sixth.
  std::size_t SentCount() {
    test::EnableGeneralLog(session_);
    return test::LoggedStatements(session_, ConnectionId()).size();
  }

  PlainSession session_;
  std::string name_;
  TMyDatabase database_;
};

// Compares whole statements: "SHOW TABLES" is not found in a list that holds just "SHOW FULL
// TABLES", which the version test depends on.
bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The tables b, a, c plus a view and a sequence, which no list shows.
void MakeListFixture(PlainSession& session) {
  // Created in the order b, a, c, so a list that reads a, b, c cannot simply be following the
  // order of creation.
  session.Exec("CREATE TABLE b (x INT) ENGINE=InnoDB COMMENT 'bee'");
  session.Exec("CREATE TABLE a (x INT) ENGINE=MyISAM");
  session.Exec("CREATE TABLE c (x INT)");
  session.Exec("CREATE VIEW v AS SELECT x FROM a");
  session.Exec("CREATE SEQUENCE s");
}

// Reads the names twice, with a drop, a create and a rename on the server in between, and checks
// that the second read turns the old list into the new one while keeping the object of a table
// that is still there.
TEST_F(MyTableServer, NamesOnlyListFollowsTheRowsAndDropsStaleTables) {
  MakeListFixture(session_);
  TMyTables& tables = database_.MyTables();
  // A list from before: in another order, with a table gone meanwhile.
  tables.RefreshFull();
  ASSERT_EQ(ListNames(), (std::vector<std::string>{"a", "b", "c"}));
  TMyTable* c = tables.FindByName("c");
  // Values planted by hand. The names-only read does not bring them from the server, so finding
  // them afterwards proves that the object was kept and not replaced by a new one.
  c->RowCount = 77;
  c->CreateTableText = "CREATE TABLE c (x INT)";
  Exec("DROP TABLE a");
  Exec("CREATE TABLE bb (x INT)");
  // The list now has to lose a and b and gain 0b and bb. A rename on the server looks to the list
  // like one name gone and another one new.
  Exec("RENAME TABLE b TO 0b");
  // Starts at -1 so that a handler that was not called differs from one that was told a count of
  // 0.
  int counted = -1;
  int listed = 0;
  tables.OnListCount = [&](TObject*, int count) { counted = count; };
  tables.OnListRefreshed = [&](TObject*) { ++listed; };
  tables.RefreshFull();
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"0b", "bb", "c"}));
  // The five rows are 0b, bb, c, s and v. The view still counts although the table it selects from
  // has been dropped.
  EXPECT_EQ(counted, 5);  // the rows as sent, view and sequence included
  EXPECT_EQ(listed, 1);
  // The table that moved to another place keeps what it held.
  c = tables.FindByName("c");
  EXPECT_EQ(c->RowCount, 77);
  EXPECT_EQ(c->CreateTableText, "CREATE TABLE c (x INT)");
  // An entry created by the read must not look like a pending change, or a later Apply would have
  // something to write.
  EXPECT_FALSE(tables.GetItem(0)->GetModified());
}

TEST_F(MyTableServer, DetailedListReadsStatusAndOptions) {
  MakeListFixture(session_);
  Exec(
      "CREATE TABLE m (id INT AUTO_INCREMENT PRIMARY KEY) ENGINE=MyISAM AUTO_INCREMENT=42 "
      "MAX_ROWS=100 PACK_KEYS=1 CHECKSUM=1 ROW_FORMAT=FIXED COMMENT='it''s'");
  // Three rows of defaults take the ids 42, 43 and 44, so the next value the server reports is 45.
  // That is the number expected below, not the 42 of the definition.
  Exec("INSERT INTO m VALUES (), (), ()");
  TMyTables& tables = database_.MyTables();
  std::vector<int> rows;
  // Row numbers passed to the handler start at 1, so four tables give 1 to 4.
  tables.OnItemRefreshed = [&](TMetaNamedItem*, int rec_no, bool&) { rows.push_back(rec_no); };
  tables.Refresh();
  ASSERT_EQ(ListNames(), (std::vector<std::string>{"a", "b", "c", "m"}));
  EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 4}));

  TMyTable* m = tables.FindByName("m");
  EXPECT_EQ(m->TableType(), myttMyISAM);
  EXPECT_EQ(m->RowCount, 3);
  EXPECT_EQ(m->AutoIncrementValue, 45);
  // The next id is held in two places, on the table and in its options, and both have to come from
  // the same read.
  EXPECT_EQ(m->Options().AutoIncrement(), 45);
  EXPECT_EQ(m->Description(), "it's");
  EXPECT_TRUE(m->Options().CheckSum());
  EXPECT_TRUE(m->Options().PackKeys());
  EXPECT_EQ(m->Options().MaxRows(), 100);
  EXPECT_EQ(m->Options().RowFormat(), myrfFixed);
  EXPECT_EQ(m->Options().Collation(), "utf8mb4_general_ci");
  // Filling the options from the server must not mark them as changed, since changed options are
  // written into the next ALTER TABLE.
  EXPECT_FALSE(m->Options().GetModified());
  EXPECT_GT(m->CreateTime, 40000.0);
  // The table has not been checked, so there is no time to report, and this reads as 0.
  EXPECT_EQ(m->CheckTime, 0.0);
  EXPECT_EQ(m->Version, "10");
  EXPECT_NE(m->Checksum, "");
  // The limit depends on the storage engine and row layout, so the expected number is asked from
  // the server instead of being written down here.
  const std::vector<std::string> max_data = session_.Column(
      "SELECT MAX_DATA_LENGTH FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
      "AND TABLE_NAME = 'm'");
  ASSERT_EQ(max_data.size(), 1u);
  EXPECT_EQ(std::to_string(m->MaxDataLength), max_data[0]);
  EXPECT_GT(m->DataLength, 0);
  // The detailed read fetches the CREATE text too, without a separate refresh of the table.
  EXPECT_EQ(m->CreateTableText.rfind("CREATE TABLE `m`", 0), 0u);
  EXPECT_EQ(tables.FindByName("b")->TableType(), myttInnoDB);
  EXPECT_EQ(tables.FindByName("b")->Description(), "bee");
}

class ListStop : public MyTableServer, public ::testing::WithParamInterface<bool> {};

// The first read loads three tables, then a second one is stopped from the item handler at its
// second table. Tables up to and including that one stay, and c, which the stopped read did not
// reach, is removed. Both kinds of read have to behave alike.
TEST_P(ListStop, KeepsTheTablesReadAndStillReportsTheList) {
  MakeListFixture(session_);
  TMyTables& tables = database_.MyTables();
  const bool names_only = GetParam();
  names_only ? tables.RefreshFull() : tables.Refresh();
  ASSERT_EQ(database_.MyTables().Count(), 3);
  int listed = 0;
  int seen = 0;
  // Parsed as stop = (++seen == 2): the flag is written for each item, false for the first and
  // true for the second.
  tables.OnItemRefreshed = [&](TMetaNamedItem*, int, bool& stop) { stop = ++seen == 2; };
  tables.OnListRefreshed = [&](TObject*) {
    ++listed;
    // The count is still 3 inside the handler, so c can still be reached there; the names compared
    // after the read show it gone.
    EXPECT_EQ(database_.MyTables().Count(), 3);  // the later tables go after the event
  };
  names_only ? tables.RefreshFull() : tables.Refresh();
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(tables.Stopped());
  EXPECT_EQ(listed, 1);
  // The next read that runs to its end is complete again.
  tables.OnItemRefreshed = nullptr;
  // With the handler cleared nothing sets the flag again. c returns, and Stopped() goes back to
  // false, so it describes the latest read.
  names_only ? tables.RefreshFull() : tables.Refresh();
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(tables.Stopped());
}

INSTANTIATE_TEST_SUITE_P(Reads, ListStop, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "NamesOnly" : "Details"; });

struct OddName {
  std::string name;
  std::string neighbour;  // a table whose name a pattern or a folded compare would also match
};
// googletest finds this by its name and argument types and uses it when it prints the parameter of
// a failing case; without it the struct would be shown as raw bytes.
void PrintTo(const OddName& c, std::ostream* os) {
  *os << c.name << " beside " << c.neighbour;
}

class OddNameRefresh : public MyTableServer, public ::testing::WithParamInterface<OddName> {};

TEST_P(OddNameRefresh, ReadsExactlyThatTable) {
  const OddName& c = GetParam();
  // The neighbour sorts first, so a read that took the first matching row would take it.
  Exec("CREATE TABLE " + Q(c.neighbour) + " (x INT) ENGINE=MyISAM COMMENT 'neighbour'");
  // Engine and comment both differ from the neighbour's, so taking the wrong row would show in the
  // description and in the table type.
  Exec("CREATE TABLE " + Q(c.name) + " (x INT) ENGINE=InnoDB COMMENT 'own'");
  TMyTables& tables = database_.MyTables();
  tables.RefreshFull();
  TMyTable* table = tables.FindByName(c.name);
  ASSERT_NE(table, nullptr);
  // FindByName may fold case, so the exact spelling is checked too. For a_b beside A_B the wrong
  // object would otherwise go unnoticed.
  ASSERT_EQ(table->Name(), c.name);
  // Marked after the list was read, so that the statement found below belongs to the single
  // refresh.
  const std::size_t mark = SentCount();
  table->Refresh();
  EXPECT_EQ(table->Description(), "own");
  EXPECT_EQ(table->TableType(), myttInnoDB);
  EXPECT_EQ(table->CreateTableText.rfind("CREATE TABLE " + Q(c.name) + " (", 0), 0u)
      << table->CreateTableText;
  // The row must be asked for by equality. With LIKE, a name such as a_b or a% would act as a
  // pattern and bring in the neighbour.
  EXPECT_TRUE(
      Contains(SentSince(mark), "SHOW TABLE STATUS WHERE Name = " + database_.SqlLiteral(c.name)));
}

// In a LIKE pattern _ stands for one character and % for any run, so a_b also matches a1b and a%
// matches a1. A_B differs in case alone, so that pair needs a server that tells table names apart
// by case. The last three neighbours are what remains of the name when it is cut at its quote,
// backtick or slash. Cases are named by index because googletest accepts no such characters in
// test names.
INSTANTIATE_TEST_SUITE_P(Names, OddNameRefresh,
                         ::testing::Values(OddName{"a_b", "a1b"}, OddName{"a%", "a1"},
                                           OddName{"a_b", "A_B"}, OddName{"it's", "it"},
                                           OddName{"we`ird", "we"}, OddName{"p/q", "p"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(MyTableServer, ATableGoneFromTheServerKeepsWhatItHad) {
  Exec("CREATE TABLE g (x INT) COMMENT 'was here'");
  database_.MyTables().RefreshFull();
  TMyTable* table = database_.MyTables().FindByName("g");
  ASSERT_NE(table, nullptr);
  // This read loads the comment that has to survive the failing refresh below.
  table->Refresh();
  Exec("DROP TABLE g");
  EXPECT_THROW(table->Refresh(), Exception);  // SHOW CREATE TABLE fails
  EXPECT_EQ(table->Description(), "was here");
}

TEST_F(MyTableServer, CreateTextFromTheServerHasCrLfAndOneSemicolon) {
  // The C++ literal sends a backslash and an n, which the server turns into a real line feed
  // inside the column comment. The last check expects it back as one, so the escape has to survive
  // the generated text.
  Exec("CREATE TABLE t (a INT PRIMARY KEY, b VARCHAR(5) COMMENT 'multi\\nline') COMMENT 'x'");
  database_.MyTables().RefreshFull();
  TMyTable* table = database_.MyTables().FindByName("t");
  table->Refresh();
  const std::string sql = table->GetCreateSQL();
  ASSERT_FALSE(sql.empty());
  EXPECT_EQ(sql.rfind("CREATE TABLE `t` (\r\n", 0), 0u);
  EXPECT_EQ(sql.back(), ';');
  // Checks that the closing semicolon was not added to a text that already had one.
  EXPECT_NE(sql[sql.size() - 2], ';');
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '\n') {
      // Index i - 1 exists because the text starts with CREATE TABLE, as checked above, so no line
      // feed is at position 0.
      EXPECT_EQ(sql[i - 1], '\r') << "bare line feed at " << i;
    }
  }
  // The text runs on the server again.
  Exec("DROP TABLE t");
  // Runs over the connection of the object under test, while the results are read through the
  // plain session.
  database_.ExecSQL(sql);
  EXPECT_EQ(session_.Column("SELECT TABLE_COMMENT FROM information_schema.TABLES WHERE "
                            "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 't'"),
            std::vector<std::string>{"x"});
  EXPECT_EQ(session_.Column("SELECT COLUMN_COMMENT FROM information_schema.COLUMNS WHERE "
                            "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 't' AND COLUMN_NAME = 'b'"),
            std::vector<std::string>{"multi\nline"});
}

TEST_F(MyTableServer, MergeListComesFromTheTableOptionsOnly) {
  // Both comments contain something that looks like a UNION option. A search of the CREATE text
  // that did not skip string literals would give part1 a member list and the merge table a wrong
  // one.
  Exec("CREATE TABLE part1 (x INT) ENGINE=MyISAM COMMENT 'x UNION=(evil) y'");
  Exec("CREATE TABLE `m rg` (x INT) ENGINE=MERGE UNION=(part1) COMMENT 'UNION=(no)'");
  TMyTables& tables = database_.MyTables();
  tables.Refresh();
  EXPECT_EQ(tables.FindByName("part1")->Options().Union(), "");
  TMyTable* merge = tables.FindByName("m rg");
  EXPECT_EQ(merge->TableType(), myttMerge);
  // The value is kept as written between the parentheses: backticks included, parentheses left
  // out.
  EXPECT_EQ(merge->Options().Union(), "`part1`");
  // The single refresh takes its own path to the options, so the same result is checked again
  // after it.
  merge->Refresh();
  EXPECT_EQ(merge->Options().Union(), "`part1`");
  EXPECT_FALSE(merge->Options().GetModified());
}

TEST_F(MyTableServer, CreateTextIsFollowedByTheTriggers) {
  Exec("CREATE TABLE t (a INT)");
  Exec("CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW SET NEW.a = NEW.a + 1");
  database_.MyTables().RefreshFull();
  TMyTable* table = database_.MyTables().FindByName("t");
  table->Refresh();
  // Refreshing the table has read its triggers as well; nothing else here asks for them.
  ASSERT_EQ(table->Triggers().Count(), 1);
  const std::string trigger = table->Triggers().GetItem(0)->GetCreateSQL();
  ASSERT_FALSE(trigger.empty());
  const std::string sql = table->GetCreateSQL();
  // The table's own semicolon, an empty line, then the trigger as it writes itself. Building the
  // tail from the trigger's own text keeps this test independent of how a trigger is worded.
  const std::string tail = ";\r\n\r\n" + trigger;
  ASSERT_GE(sql.size(), tail.size());
  EXPECT_EQ(sql.substr(sql.size() - tail.size()), tail);
  EXPECT_EQ(sql.rfind("CREATE TABLE `t` (\r\n", 0), 0u);
}

// The table lookups of the database hand out the table's own collections; only with Refresh
// do they see what changed on the server since the collection was read.
TEST_F(MyTableServer, TableForeignKeysAndTriggersByTableName) {
  Exec("CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB");
  Exec(
      "CREATE TABLE child (id INT PRIMARY KEY, p INT, CONSTRAINT fk_one FOREIGN KEY (p) "
      "REFERENCES parent (id)) ENGINE=InnoDB");
  Exec("CREATE TRIGGER child_bi BEFORE INSERT ON child FOR EACH ROW SET NEW.p = NEW.p");
  database_.MyTables().RefreshFull();
  TMyTable* child = database_.MyTables().FindByName("child");
  ASSERT_NE(child, nullptr);

  // An unknown table gives a null pointer with and without a refresh, so callers have to check
  // before using the result.
  for (bool refresh : {false, true}) {
    SCOPED_TRACE(refresh);
    EXPECT_EQ(database_.GetTableForeignKeys("missing", refresh), nullptr);
    EXPECT_EQ(database_.GetTableTriggers("missing", refresh), nullptr);
  }

  TMyForeignKeys* keys = database_.GetTableForeignKeys("child", true);
  TMyTriggers* triggers = database_.GetTableTriggers("child", true);
  // Addresses are compared, not contents: the lookup returns the collection inside the table
  // object, so these pointers see later refreshes.
  ASSERT_EQ(keys, &child->ForeignKeys());
  ASSERT_EQ(triggers, &child->Triggers());
  ASSERT_EQ(keys->Count(), 1);
  EXPECT_EQ(keys->GetItem(0)->Name(), "fk_one");
  ASSERT_EQ(triggers->Count(), 1);
  EXPECT_EQ(triggers->GetItem(0)->Name(), "child_bi");
  // A known table without triggers gives an empty collection, which differs from the null of an
  // unknown table.
  EXPECT_EQ(database_.GetTableTriggers("parent", true)->Count(), 0);

  // Changed behind the collections' back: without Refresh they stay as read.
  Exec("ALTER TABLE child ADD CONSTRAINT fk_two FOREIGN KEY (p) REFERENCES parent (id)");
  Exec("CREATE TRIGGER child_bu BEFORE UPDATE ON child FOR EACH ROW SET NEW.p = NEW.p");
  EXPECT_EQ(database_.GetTableForeignKeys("child", false)->Count(), 1);
  EXPECT_EQ(database_.GetTableTriggers("child", false)->Count(), 1);
  EXPECT_EQ(database_.GetTableForeignKeys("child", true)->Count(), 2);
  EXPECT_EQ(database_.GetTableTriggers("child", true)->Count(), 2);
  // Looked up through the pointers taken before the change, which shows that the refresh fills the
  // same collection in place.
  EXPECT_NE(keys->FindByName("fk_two"), nullptr);
  EXPECT_NE(triggers->FindByName("child_bu"), nullptr);

  // The database's name lists reach the same objects through these lookups.
  database_.TriggerList().Refresh();
  EXPECT_EQ(database_.TriggerList().FindItem("child_bu", "child", false),
            triggers->FindByName("child_bu"));
  // The trigger exists but belongs to child, so naming another table must not find it. In the
  // foreign-key lookup below, the empty table name leaves the table open.
  EXPECT_EQ(database_.TriggerList().FindItem("child_bu", "parent", false), nullptr);
  database_.FKList().Refresh();
  EXPECT_EQ(database_.FKList().FindItem("fk_two", "", false), keys->FindByName("fk_two"));
}

TEST_F(MyTableServer, AppliedChangesReachTheServer) {
  Exec("CREATE TABLE src (a INT, b VARCHAR(10))");
  Exec("INSERT INTO src VALUES (1, 'x'), (2, 'y')");
  Exec("CREATE TABLE dst (a INT, b VARCHAR(10)) ENGINE=InnoDB");
  TMyTables& tables = database_.MyTables();
  tables.Refresh();
  TMyTable* dst = tables.FindByName("dst");
  ASSERT_NE(dst, nullptr);

  // A comment that would end the statement early if it were pasted in.
  const std::string comment = "it's \\ a \"test\"; DROP TABLE src; --";
  dst->SetDescription(comment);
  dst->Options().SetMaxRows(1000);
  // Comment and option are sent together from the pending changes of this one object.
  dst->Apply();
  EXPECT_EQ(session_.Column("SELECT TABLE_COMMENT FROM information_schema.TABLES WHERE "
                            "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'dst'"),
            std::vector<std::string>{comment});
  // The exact match shows that the ALTER TABLE wrote the changed option and no others.
  EXPECT_EQ(session_.Column("SELECT CREATE_OPTIONS FROM information_schema.TABLES WHERE "
                            "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'dst'"),
            std::vector<std::string>{"max_rows=1000"});

  // The copy writes its column list from the loaded fields, so they must be there before the
  // INSERT is built.
  ASSERT_EQ(dst->Fields().Count(), 2);
  // Copying runs nothing yet; it is kept as a pending change until Apply sends the INSERT ...
  // SELECT.
  dst->CopyDataFrom(tables.FindByName("src"));
  dst->Apply();
  EXPECT_EQ(session_.Column("SELECT COUNT(*) FROM dst"), std::vector<std::string>{"2"});

  dst->SetName("dst 'renamed'");
  dst->Apply();
  // The pattern would match the old name too, so a single row shows that the table was renamed and
  // not duplicated.
  EXPECT_EQ(session_.Column("SHOW TABLES LIKE 'dst%'"), std::vector<std::string>{"dst 'renamed'"});
  dst->Refresh();
  EXPECT_EQ(dst->Description(), comment);
  EXPECT_EQ(dst->Options().MaxRows(), 1000);
}

TEST_F(MyTableServer, BuiltCreateStatementMakesTheSameTableUnderAnotherName) {
  Exec("CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB");
  // The comments carry words of the CREATE syntax, quotes, a backslash and a semicolon. Read as
  // syntax, the one on v would give the column extra keys, and the one on the table would end the
  // statement.
  Exec(
      "CREATE TABLE orig (id INT NOT NULL AUTO_INCREMENT, u INT UNIQUE, v VARCHAR(20) "
      "COMMENT 'PRIMARY KEY UNIQUE', w INT, p INT, PRIMARY KEY (id), UNIQUE KEY vw (v, w), "
      "KEY wk (w), CONSTRAINT fk_orig FOREIGN KEY (p) REFERENCES parent (id)) ENGINE=InnoDB "
      "MAX_ROWS=50 COMMENT 'it''s \\\\ \"x\"; DROP TABLE parent; --'");
  TMyTables& tables = database_.MyTables();
  tables.Refresh();
  TMyTable* orig = tables.FindByName("orig");
  ASSERT_NE(orig, nullptr);
  // Another name for the constraint: its name is unique in the database.
  const std::string sql = orig->BuildCreateSQL("copy");
  const std::string fk_name = "CONSTRAINT `fk_orig`";
  const std::size_t fk_at = sql.find(fk_name);
  ASSERT_NE(fk_at, std::string::npos) << sql;
  std::string copy_sql = sql;
  copy_sql.replace(fk_at, fk_name.size(), "CONSTRAINT `fk_copy`");
  database_.ExecSQL(copy_sql);

  // Reduces a server text to what must be equal for both tables: the table name becomes `x` at its
  // first occurrence, the constraint name is cut to a common stem, and the options are dropped.
  auto create_text = [&](const std::string& table) {
    auto query = database_.CreateMyQuery("SHOW CREATE TABLE " + Q(table));
    query->Open();
    std::string text = query->Fields(1)->AsString();
    text.replace(text.find(Q(table)), Q(table).size(), "`x`");
    const std::size_t fk = text.find("CONSTRAINT `fk_");
    // CONSTRAINT `fk_orig` and CONSTRAINT `fk_copy` are both 20 characters long: 10 for the word,
    // 1 for the space and 9 for the quoted name. Another constraint name of a different length
    // would need another number here.
    if (fk != std::string::npos) text.replace(fk, 20, "CONSTRAINT `fk_`");
    // The built text writes every option explicitly (PACK_KEYS=0, the row format read): the
    // table options are compared one by one below.
    return text.substr(0, text.find("\n) ENGINE="));
  };
  EXPECT_EQ(create_text("copy"), create_text("orig")) << sql;
  // The table name is pasted between quotes unescaped, which works for the plain names copy and
  // orig.
  auto table_fact = [&](const std::string& column, const std::string& table) {
    return session_.Column("SELECT " + column + " FROM information_schema.TABLES WHERE " +
                           "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" + table + "'");
  };
  for (const char* column : {"ENGINE", "TABLE_COMMENT", "TABLE_COLLATION", "ROW_FORMAT"})
    EXPECT_EQ(table_fact(column, "copy"), table_fact(column, "orig")) << column;
  // Searched for instead of compared, because the copy also carries options that the original did
  // not state.
  EXPECT_NE(table_fact("CREATE_OPTIONS", "copy")[0].find("max_rows=50"), std::string::npos);
}

// ---- version branches on a connected database with another version number -----------------

TEST_F(MyTableServer, StatementsFollowTheServerVersion) {
  // From here on just the version number held by the object changes. The server stays the same, so
  // the statements of each branch also have to run on it. The two names differ in case alone, and
  // engine and comment tell which table was read.
  Exec("CREATE TABLE A_B (x INT) ENGINE=MyISAM COMMENT 'upper'");
  Exec("CREATE TABLE a_b (x INT) ENGINE=InnoDB COMMENT 'lower'");
  Exec("CREATE VIEW v AS SELECT 1 AS x");
  TMyTables& tables = database_.MyTables();

  // 5.0.1: SHOW TABLES has no kind column, so nothing is skipped.
  database_.ServerVersion = 50001;
  std::size_t mark = SentCount();
  tables.RefreshFull();
  EXPECT_TRUE(Contains(SentSince(mark), "SHOW TABLES"));
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"A_B", "a_b", "v"}));

  database_.ServerVersion = 50002;
  mark = SentCount();
  tables.RefreshFull();
  EXPECT_TRUE(Contains(SentSince(mark), "SHOW FULL TABLES"));
  // The statement now brings the kind of each row, and the view v is left out.
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"A_B", "a_b"}));

  // 5.0.0 reads the engine from "Type" (which this server does not send) and writes TYPE=;
  // without SHOW ... WHERE the whole status list is read and the row chosen by exact name.
  database_.ServerVersion = 50000;
  TMyTable* lower = tables.FindByName("a_b");
  mark = SentCount();
  lower->Refresh();
  EXPECT_TRUE(Contains(SentSince(mark), "SHOW TABLE STATUS"));
  EXPECT_EQ(lower->Description(), "lower");
  // The table is really InnoDB. With no "Type" column in the answer the engine is not recognised,
  // and MyISAM is what the object reports.
  EXPECT_EQ(lower->TableType(), myttMyISAM);
  // With an empty change log GetApplySQL still writes an ALTER TABLE with engine and comment,
  // which is used here to see the engine keyword.
  lower->ClearChanges(false);
  EXPECT_EQ(lower->GetApplySQL().rfind("ALTER TABLE `a_b` TYPE=MyISAM, COMMENT=", 0), 0u);

  database_.ServerVersion = 50001;
  lower->Refresh();
  // One version number higher the engine is read from the column this server does send, which
  // corrects the type from the previous step.
  EXPECT_EQ(lower->TableType(), myttInnoDB);
  EXPECT_EQ(lower->GetApplySQL().rfind("ALTER TABLE `a_b` ENGINE=InnoDB, COMMENT=", 0), 0u);

  // The detailed read skips views from 5.0.1 on.
  tables.Refresh();
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"A_B", "a_b"}));
}

TEST_F(MyTableServer, LowerCaseNamesFoldWhatTheListReads) {
  Exec("CREATE TABLE MixedCase (x INT)");
  // The flags are set on the object before reading. The server still holds MixedCase, so the
  // lower-case name comes from the read and not from the server.
  database_.LowerCaseNames = true;
  database_.MyTables().LowerCaseNames = true;
  database_.MyTables().RefreshFull();
  EXPECT_EQ(ListNames(), std::vector<std::string>{"mixedcase"});
  EXPECT_NE(database_.MyTables().FindByName("MIXEDCASE"), nullptr);
}

}  // namespace
}  // namespace dv
