// Triggers of MySQL tables on the private server: the reads, the round trip of their CREATE
// statements, applied changes, and the list of foreign-key names the loaded tables hold.
#include "metadata/mysql/my_triggers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_name_lists.h"
#include "metadata/mysql/my_table.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::GetTestServer;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

// Adds a trigger to the object alone; nothing reaches the server until Apply. The cast is needed
// because AddItem returns a more general type. The change log is left as it is.
TMyTrigger* AddTrigger(TMyTable& table, const std::string& name) {
  auto* trigger = static_cast<TMyTrigger*>(table.Triggers().AddItem());
  trigger->SetName(name);
  return trigger;
}

// Names a table in the object without reading or creating it on the server. Clearing the log makes
// it count as existing, so its triggers and keys can be read by name.
TMyTable* AddTable(TMyDatabase& database, const std::string& name) {
  TMyTable* table = database.MyTables().AddItem();
  table->SetName(name);
  table->ClearChanges(false);
  return table;
}

// Turns CR LF into LF by removing the CR, then searches on from the same index, which now holds
// the LF. "a\r\nb" is found at 1 and becomes "a\nb". A CR on its own is kept.
std::string Lf(std::string text) {
  for (std::size_t i = text.find("\r\n"); i != std::string::npos; i = text.find("\r\n", i))
    text.erase(i, 1);
  return text;
}

// ---- the server ---------------------------------------------------------------------------------

struct TriggerFixture {
  std::string table;
  std::string name;
  TMyTriggerType type;
  TMyTriggerEvent event;
  std::string body;
  bool foreign_definer;  // created for another account than the session's
};

// The tables (names that a pasted or LIKE-matched name would confuse) and their triggers.
class ServerTriggers : public ::testing::Test {
 protected:
  // Runs once for the suite. The names come first because tables and fixtures are built from the
  // prefix, and the tables are created before the triggers that need them.
  static void SetUpTestSuite() {
    prefix_ = new std::string(UniqueName("trg"));
    const std::string& p = *prefix_;
    // A trailing backslash and surrounding quotes test the escaping of names, a_b beside a1b tests
    // LIKE matching, and Cc beside cc tests case. The last table gets no trigger, so one that
    // turned up there would have come from Cc.
    tables_ = new std::vector<std::string>{p + "x\\", "'" + p + "q'", p + "a_b",
                                           p + "a1b", p + "Cc",       p + "cc"};
    const auto& t = *tables_;
    fixtures_ = new std::vector<TriggerFixture>{
        {t[0], p + "bi`x", ttpBefore, tevInsert,
         R"(SET NEW.v = CONCAT('it''s \\ ', "\"q\" ", NEW.v))", false},
        {t[0], p + "ai\\", ttpAfter, tevInsert, "SET @trg_last = NEW.id", false},
        {t[1], p + "bu'q", ttpBefore, tevUpdate,
         "BEGIN\r\n  IF NEW.v = 'a\\'b' THEN\r\n    SET NEW.v = 'was a''b';\r\n  END IF;\r\nEND",
         false},
        {t[1], p + "ad", ttpAfter, tevDelete, "SET @trg_deleted = OLD.id", false},
        {t[2], p + "bd_ab", ttpBefore, tevDelete, "SET @trg_ab = OLD.id", false},
        {t[2], p + "au_ab", ttpAfter, tevUpdate, "/* FOR EACH ROW */ SET @trg_ab_u = NEW.v", false},
        {t[3], p + "ai_a1b", ttpAfter, tevInsert, "SET @trg_a1b = NEW.id", false},
        {t[3], p + "bu_def", ttpBefore, tevUpdate, "SET NEW.v = '\xC3\xA4\xE2\x82\xAC'", true},
        {t[4], p + "bi_Cc", ttpBefore, tevInsert, "SET NEW.v = 'Cc'", false},
    };
    PlainSession session;
    // CURRENT_USER in a definer clause is stored as the account itself, so its name is fetched to
    // compare with what the triggers report.
    own_definer_ = new std::string(session.Column("SELECT CURRENT_USER()").at(0));
    for (const std::string& table : t)
      session.Exec("CREATE TABLE " + QuoteMySqlName(table) +
                   " (id INT PRIMARY KEY, v VARCHAR(100)) ENGINE=InnoDB");
    for (const TriggerFixture& fixture : *fixtures_) session.Exec(OriginalText(fixture));
  }

  // The check covers a setup that ended before the table names existed. Dropping a table drops its
  // triggers with it, so they need no statements of their own.
  static void TearDownTestSuite() {
    if (!tables_) return;
    PlainSession session;
    for (const std::string& table : *tables_)
      session.Exec("DROP TABLE IF EXISTS " + QuoteMySqlName(table));
    delete fixtures_;
    delete tables_;
    delete prefix_;
    delete own_definer_;
  }

  void SetUp() override {
    ConfigureMyDatabase(db_, MyTransport::kDirect);
    ASSERT_TRUE(db_.Connect());
    db_.ClearChanges(false);
  }

  // The statement each trigger is created with, laid out as the model writes it.
  static std::string OriginalText(const TriggerFixture& fixture) {
    // The foreign definer has a backtick in the user and a quote in the host, written as quoted
    // literals. Line breaks and indentation matter: the text is compared with the statement the
    // model builds.
    return std::string("CREATE DEFINER=") +
           (fixture.foreign_definer ? "'no`body'@'h''q%'" : "CURRENT_USER") + " TRIGGER " +
           QuoteMySqlName(fixture.name) + " " + (fixture.type == ttpBefore ? "BEFORE" : "AFTER") +
           " " +
           (fixture.event == tevInsert   ? "INSERT"
            : fixture.event == tevUpdate ? "UPDATE"
                                         : "DELETE") +
           " ON " + QuoteMySqlName(fixture.table) + "\r\n  FOR EACH ROW\r\n" + fixture.body;
  }

  // The account in its plain form, without quoting: 'no`body'@'h''q%' is expected back as
  // no`body@h'q%.
  static std::string Definer(const TriggerFixture& fixture) {
    return fixture.foreign_definer ? "no`body@h'q%" : *own_definer_;
  }

  // sql_mode and statement of SHOW CREATE TRIGGER.
  std::pair<std::string, std::string> ShowCreate(const std::string& name) {
    // Column 0 is the trigger's name; the two after it are the mode and the statement.
    auto query = db_.CreateMyQuery("SHOW CREATE TRIGGER " + QuoteMySqlName(name));
    query->Open();
    return {query->Fields(1)->AsString(), query->Fields(2)->AsString()};
  }

  // Each call adds a new table object to db_, even for a name that is already there. Tests should
  // therefore keep the returned pointer, since a lookup by name could reach an earlier object.
  TMyTable* ReadTable(const std::string& name) {
    TMyTable* table = AddTable(db_, name);
    table->Triggers().Refresh();
    return table;
  }

  // Shared by all tests of the suite and built once, so a test that changes the fixture triggers
  // or rows has to leave them as it found them.
  static std::string* prefix_;
  static std::vector<std::string>* tables_;
  static std::vector<TriggerFixture>* fixtures_;
  static std::string* own_definer_;
  TMyDatabase db_;
};

std::string* ServerTriggers::prefix_ = nullptr;
std::vector<std::string>* ServerTriggers::tables_ = nullptr;
std::vector<TriggerFixture>* ServerTriggers::fixtures_ = nullptr;
std::string* ServerTriggers::own_definer_ = nullptr;

TEST_F(ServerTriggers, EachTableReadsExactlyItsOwnTriggers) {
  for (const std::string& table_name : *tables_) {
    SCOPED_TRACE(table_name);
    TMyTable* table = ReadTable(table_name);
    // Points into the shared fixtures, which live until the suite ends.
    std::map<std::string, const TriggerFixture*> expected;
    for (const TriggerFixture& fixture : *fixtures_)
      if (fixture.table == table_name) expected[fixture.name] = &fixture;
    ASSERT_EQ(table->Triggers().Count(), static_cast<int>(expected.size()));
    for (int i = 0; i < table->Triggers().Count(); ++i) {
      TMyTrigger* trigger = table->Triggers().GetItem(i);
      // Checked before the lookup below, because operator[] on an unknown name would insert a null
      // pointer that is then dereferenced.
      ASSERT_EQ(expected.count(trigger->Name()), 1u) << trigger->Name();
      const TriggerFixture& fixture = *expected[trigger->Name()];
      EXPECT_EQ(trigger->TriggerType(), fixture.type) << fixture.name;
      EXPECT_EQ(trigger->TriggerEvent(), fixture.event) << fixture.name;
      EXPECT_EQ(trigger->Body(), fixture.body) << fixture.name;
      EXPECT_EQ(trigger->Definer(), Definer(fixture)) << fixture.name;
      EXPECT_EQ(trigger->GetTableName(), table_name);
      EXPECT_FALSE(trigger->GetModified()) << fixture.name;  // reading logs nothing
    }

    // The names alone, on a database that caches what it read.
    db_.SetCached(true);
    // A new object, so that nothing from the detailed read above can be mistaken for a result of
    // the names-only read.
    TMyTable* names = AddTable(db_, table_name);
    names->Triggers().RefreshFull();
    std::set<std::string> read;
    for (int i = 0; i < names->Triggers().Count(); ++i) {
      read.insert(names->Triggers().GetItem(i)->Name());
      EXPECT_EQ(names->Triggers().GetItem(i)->Body(), "");
    }
    std::set<std::string> wanted;
    for (const auto& [name, fixture] : expected) wanted.insert(name);
    // Compared as sets, because this check is about which names were read and not about their
    // order.
    EXPECT_EQ(read, wanted);
    db_.SetCached(false);
  }
}

TEST_F(ServerTriggers, TheCreateTextRecreatesTheSameTrigger) {
  for (const TriggerFixture& fixture : *fixtures_) {
    SCOPED_TRACE(fixture.name);
    TMyTable* table = ReadTable(fixture.table);
    TMyTrigger* trigger = table->Triggers().FindByName(fixture.name);
    ASSERT_NE(trigger, nullptr);
    // Holds mode and text, so the comparison after re-creation also notices a trigger made under
    // another sql_mode.
    const auto before = ShowCreate(fixture.name);
    EXPECT_EQ(trigger->GetCreateSQL(), before.second + ";");
    db_.ExecSQL(trigger->GetDropSQL(""));
    // The trigger is gone from the server at this point, so the text has to come from what the
    // object holds.
    db_.ExecSQL(trigger->GetCreateSQL());
    EXPECT_EQ(ShowCreate(fixture.name), before);
  }
  // The re-created triggers do what they did.
  PlainSession session;
  const std::string x = QuoteMySqlName((*tables_)[0]);
  session.Exec("INSERT INTO " + x + " VALUES (1, 'z')");
  EXPECT_EQ(session.Column("SELECT v FROM " + x), std::vector<std::string>{"it's \\ \"q\" z"});
  const std::string q = QuoteMySqlName((*tables_)[1]);
  session.Exec("INSERT INTO " + q + " VALUES (1, 'x')");
  // Writes a'b with a doubled quote, while the trigger compares with the backslash form 'a\'b'.
  // Both mean the same value, so the IF is taken.
  session.Exec("UPDATE " + q + " SET v = 'a''b'");
  EXPECT_EQ(session.Column("SELECT v FROM " + q), std::vector<std::string>{"was a'b"});
  // The shared tables are left empty again, as the suite created them.
  session.Exec("DELETE FROM " + x);
  session.Exec("DELETE FROM " + q);
}

TEST_F(ServerTriggers, TheDatabaseListsTheTriggersOfItsTables) {
  for (const std::string& table : *tables_) AddTable(db_, table);
  TMyTriggerList& list = db_.TriggerList();
  list.Refresh();
  std::map<std::string, std::string> read;
  // The server database is shared, so triggers of others may be listed; the prefix picks out those
  // of this suite.
  for (int i = 0; i < list.Count(); ++i)
    if (list.GetItem(i)->Name().rfind(*prefix_, 0) == 0)
      read[list.GetItem(i)->Name()] = list.GetItem(i)->TableName;
  std::map<std::string, std::string> expected;
  for (const TriggerFixture& fixture : *fixtures_) expected[fixture.name] = fixture.table;
  EXPECT_EQ(read, expected);

  const TriggerFixture& fixture = (*fixtures_)[2];
  TMetaNamedItem* found = list.FindItem(fixture.name, "", false);
  ASSERT_NE(found, nullptr);
  // The list hands out the general item type, and the cast checks that the object behind it is a
  // trigger.
  auto* trigger = dynamic_cast<TMyTrigger*>(found);
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->GetTableName(), fixture.table);
  EXPECT_EQ(trigger->Body(), "");  // read by name, on demand
  // This trigger belongs to the second table, so asking for it under the first one finds nothing.
  EXPECT_EQ(list.FindItem(fixture.name, (*tables_)[0], false), nullptr);

  // The database's refresh reads the list; a disconnect empties it.
  TMyDatabase other;
  ConfigureMyDatabase(other, MyTransport::kDirect);
  ASSERT_TRUE(other.Connect());
  other.Refresh();
  EXPECT_TRUE(other.TriggerList().IsRefreshValid());
  EXPECT_TRUE(other.FKList().IsRefreshValid());
  // At least, not exactly, because triggers from outside this suite may be in the same database.
  EXPECT_GE(other.TriggerList().Count(), static_cast<int>(fixtures_->size()));
  other.Disconnect();
  EXPECT_EQ(other.TriggerList().Count(), 0);
  EXPECT_FALSE(other.TriggerList().IsListRefreshed());
}

TEST_F(ServerTriggers, ServersBefore5010AreNotAsked) {
  PlainSession log;
  test::EnableGeneralLog(log);
  auto query = db_.CreateMyQuery("SELECT CONNECTION_ID()");
  query->Open();
  // Taken over the connection of db_, so the log can be searched for its statements while another
  // session reads the log.
  const long long id = query->Fields(0)->AsLargeInt();
  query->Close();
  const std::int32_t real_version = db_.ServerVersion;

  db_.ServerVersion = 50009;
  TMyTable* table = AddTable(db_, (*tables_)[0]);
  // Exists in the object alone. A read that did run would remove it as unknown to the server, so
  // its survival shows that both refreshes left the collection untouched.
  AddTrigger(*table, "kept");
  table->Triggers().Refresh();
  table->Triggers().RefreshFull();
  ASSERT_EQ(table->Triggers().Count(), 1);
  EXPECT_EQ(table->Triggers().GetItem(0)->Name(), "kept");
  db_.TriggerList().Refresh();
  EXPECT_EQ(db_.TriggerList().Count(), 0);
  // Counts catalogue reads and SHOW CREATE TRIGGER together, since either would mean that the
  // server was asked about triggers.
  auto asked = [&] {
    int count = 0;
    for (const std::string& statement : test::LoggedStatements(log, id))
      if (statement.find("information_schema.triggers") != std::string::npos ||
          statement.find("SHOW CREATE TRIGGER") != std::string::npos)
        ++count;
    return count;
  };
  EXPECT_EQ(asked(), 0);

  // 5.0.10: the catalogue alone, without definer, each name a literal of its own.
  db_.ServerVersion = 50010;
  table->Triggers().Refresh();
  // The real version is restored as soon as the read is done, so that later statements follow the
  // server in use.
  db_.ServerVersion = real_version;
  const std::vector<std::string> sent = test::LoggedStatements(log, id);
  // The table name ends in a backslash, which the SQL literal has to double; otherwise it would
  // escape the closing quote.
  const std::string expected =
      "select t.trigger_schema, t.trigger_name, t.event_manipulation, t.action_order, "
      "t.action_condition, t.action_statement, t.action_orientation, t.action_timing, "
      "t.event_object_table from information_schema.triggers t where t.event_object_schema='" +
      GetTestServer().database + "' and t.event_object_table='" + *prefix_ + "x\\\\'";
  EXPECT_NE(std::find(sent.begin(), sent.end(), expected), sent.end());
  // One catalogue read brought both triggers. With a SHOW CREATE TRIGGER for each of them the
  // count would be 3.
  EXPECT_EQ(asked(), 1);
  // The two triggers of the first table; "kept" has been removed by this read.
  ASSERT_EQ(table->Triggers().Count(), 2);
  TMyTrigger* trigger = table->Triggers().FindByName((*fixtures_)[0].name);
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->Definer(), "");
  EXPECT_EQ(trigger->TriggerEvent(), tevInsert);
}

// The trigger is replaced on the server after it was read, under the same name but with another
// timing, event, definer and body. The refresh has to find it by name and overwrite all of these.
TEST_F(ServerTriggers, SingleTriggerRefreshReadsTheServersDefinition) {
  const std::string table_name = *prefix_ + "single";
  const std::string name = *prefix_ + "one";
  PlainSession session;
  session.Exec("CREATE TABLE " + QuoteMySqlName(table_name) + " (id INT, v VARCHAR(20))");
  session.Exec("CREATE TRIGGER " + QuoteMySqlName(name) + " BEFORE INSERT ON " +
               QuoteMySqlName(table_name) + " FOR EACH ROW SET NEW.v = 'a'");
  TMyTable* table = ReadTable(table_name);
  TMyTrigger* trigger = table->Triggers().FindByName(name);
  ASSERT_NE(trigger, nullptr);
  session.Exec("DROP TRIGGER " + QuoteMySqlName(name));
  session.Exec("CREATE DEFINER='no`body'@'h''q%' TRIGGER " + QuoteMySqlName(name) +
               " AFTER DELETE ON " + QuoteMySqlName(table_name) +
               " FOR EACH ROW\n\nSET @x = 'b\\\\c'");
  trigger->Refresh();
  EXPECT_EQ(trigger->TriggerType(), ttpAfter);
  EXPECT_EQ(trigger->TriggerEvent(), tevDelete);
  // The empty line after FOR EACH ROW is not part of the body, and the doubled backslash stays as
  // written because the body is source text and not a value.
  EXPECT_EQ(trigger->Body(), "SET @x = 'b\\\\c'");
  EXPECT_EQ(trigger->Definer(), "no`body@h'q%");
  EXPECT_FALSE(trigger->GetModified());

  // A trigger the server does not hold keeps what it has.
  TMyTrigger* ghost = AddTrigger(*table, *prefix_ + "ghost");
  ghost->SetBody("DO 1");
  // No such trigger is on the server. The refresh must not fail or clear the body that was set by
  // hand.
  ghost->Refresh();
  EXPECT_EQ(ghost->Body(), "DO 1");
  session.Exec("DROP TABLE " + QuoteMySqlName(table_name));
}

TEST_F(ServerTriggers, EachTriggerKeepsTheSqlModeItWasCreatedUnder) {
  const std::string table_name = *prefix_ + "modes";
  // The modes are compared as text, so the flags are written in the order in which the server
  // gives them back. The empty mode must stay empty and not turn into the session's default.
  const std::pair<std::string, std::string> created[] = {
      {*prefix_ + "quotes", "ANSI_QUOTES,NO_ENGINE_SUBSTITUTION"},
      {*prefix_ + "pipes", "PIPES_AS_CONCAT"},
      {*prefix_ + "none", ""},
  };
  PlainSession session;
  session.Exec("CREATE TABLE " + QuoteMySqlName(table_name) + " (id INT, v VARCHAR(20))");
  const char* events[] = {"INSERT", "UPDATE", "DELETE"};
  for (std::size_t i = 0; i < std::size(created); ++i) {
    // The server stores the session's mode with a trigger at the moment it is created, so it is
    // switched before each CREATE.
    session.Exec("SET SESSION sql_mode = '" + created[i].second + "'");
    session.Exec("CREATE TRIGGER " + QuoteMySqlName(created[i].first) + " BEFORE " + events[i] +
                 " ON " + QuoteMySqlName(table_name) + " FOR EACH ROW SET @m = 1");
  }
  session.Exec("SET SESSION sql_mode = DEFAULT");

  // The table's list with details, then each trigger on its own.
  TMyTable* table = ReadTable(table_name);
  ASSERT_EQ(table->Triggers().Count(), 3);
  for (const auto& [name, sql_mode] : created) {
    SCOPED_TRACE(name);
    TMyTrigger* trigger = table->Triggers().FindByName(name);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->SqlMode(), sql_mode);
    EXPECT_EQ(ShowCreate(name).first, sql_mode);
    // A wrong value set by hand: the check after the refresh can succeed only if the mode was
    // really read again.
    trigger->SetSqlMode("stale");
    trigger->Refresh();
    EXPECT_EQ(trigger->SqlMode(), sql_mode);
    EXPECT_FALSE(trigger->GetModified());
  }
  session.Exec("DROP TABLE " + QuoteMySqlName(table_name));
}

TEST_F(ServerTriggers, AppliedChangesRunOnTheServer) {
  const std::string table_name = *prefix_ + "apply`t";
  const std::string name = *prefix_ + "ap";
  PlainSession session;
  session.Exec("CREATE TABLE " + QuoteMySqlName(table_name) + " (id INT, v VARCHAR(40))");
  session.Exec("CREATE TRIGGER " + QuoteMySqlName(name) + " BEFORE INSERT ON " +
               QuoteMySqlName(table_name) + " FOR EACH ROW SET NEW.v = 'old'");
  TMyTable* table = ReadTable(table_name);
  TMyTrigger* trigger = table->Triggers().FindByName(name);
  ASSERT_NE(trigger, nullptr);

  const std::string body =
      "BEGIN\r\n  IF NEW.id > 1 THEN\r\n    SET NEW.v = 'it''s \\\\ new';\r\n  END IF;\r\nEND";
  trigger->SetBody(body);
  trigger->Apply();
  // A successful Apply clears the log, so applying again would not repeat the change.
  EXPECT_FALSE(trigger->GetModified());
  // The script runner passes statements on with their line breaks as LF.
  EXPECT_EQ(Lf(trigger->GetCreateSQL()), ShowCreate(name).second + ";");
  // The id 2 meets the condition NEW.id > 1, so the NULL is replaced. The doubled backslash in the
  // body's literal comes out as a single one.
  session.Exec("INSERT INTO " + QuoteMySqlName(table_name) + " VALUES (2, NULL)");
  EXPECT_EQ(session.Column("SELECT v FROM " + QuoteMySqlName(table_name)),
            std::vector<std::string>{"it's \\ new"});

  const std::string renamed = *prefix_ + "ap'2";
  trigger->SetName(renamed);
  // MySQL has no statement that renames a trigger, so the old one must go and a new one be
  // created. The pattern below matches both names, and one row shows that the old one is gone.
  trigger->Apply();
  EXPECT_EQ(session.Column("SELECT trigger_name FROM information_schema.triggers WHERE "
                           "trigger_schema = DATABASE() AND trigger_name LIKE '" +
                           *prefix_ + "ap%' ORDER BY trigger_name"),
            std::vector<std::string>{renamed});
  TMyTable* again = ReadTable(table_name);
  ASSERT_EQ(again->Triggers().Count(), 1);
  // The server now holds the text as it was sent, with LF, so the body read back differs from the
  // one set by its line breaks alone.
  EXPECT_EQ(again->Triggers().GetItem(0)->Body(), Lf(body));
  session.Exec("DROP TABLE " + QuoteMySqlName(table_name));
}

// A re-created trigger keeps its place among the table's triggers of the same timing and event,
// and the sql_mode and character sets it was created under; the session keeps its own.
TEST_F(ServerTriggers, ARecreatedTriggerKeepsItsPlaceAndSessionSettings) {
  const std::string table_name = *prefix_ + "order";
  const std::vector<std::string> names = {*prefix_ + "o1", *prefix_ + "o2", *prefix_ + "o3"};
  PlainSession session;
  session.Exec("CREATE TABLE " + QuoteMySqlName(table_name) + " (id INT, v VARCHAR(40))");
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The second trigger gets a mode of its own, so a re-creation under the mode of the current
    // session would show in the comparison.
    session.Exec(i == 1 ? "SET SESSION sql_mode = 'ANSI_QUOTES,PIPES_AS_CONCAT'"
                        : "SET SESSION sql_mode = DEFAULT");
    session.Exec("SET NAMES latin1 COLLATE latin1_swedish_ci");
    // Each trigger appends its own digit to the value, so one inserted row tells the order in
    // which they ran.
    session.Exec("CREATE TRIGGER " + QuoteMySqlName(names[i]) + " BEFORE INSERT ON " +
                 QuoteMySqlName(table_name) + " FOR EACH ROW SET NEW.v = CONCAT(NEW.v, '" +
                 std::to_string(i + 1) + "')");
    session.Exec("SET NAMES utf8mb4");
  }
  session.Exec("SET SESSION sql_mode = DEFAULT");
  // Asked over the connection that applies the changes, because that is the session whose mode
  // could be left altered.
  auto session_mode = [&] {
    auto query = db_.CreateMyQuery("SELECT @@SESSION.sql_mode");
    query->Open();
    return query->Fields(0)->AsString();
  };
  // Puts name, place, mode and client character set into one string per trigger, so a single
  // comparison covers what a re-creation could lose.
  auto orders = [&] {
    return session.Column("SELECT CONCAT(trigger_name, ':', action_order, ':', sql_mode, ':', "
                          "character_set_client) FROM information_schema.triggers WHERE "
                          "event_object_schema = DATABASE() AND event_object_table = '" +
                          table_name + "' ORDER BY action_order");
  };
  const std::vector<std::string> before = orders();
  ASSERT_EQ(before.size(), 3u);

  // Middle, first and last are taken in turn, because a trigger at either end has a neighbour on
  // one side only by which it can be placed.
  for (const std::size_t index : {std::size_t{1}, std::size_t{0}, std::size_t{2}}) {
    SCOPED_TRACE(names[index]);
    // Read again in each round, since the previous round re-created a trigger on the server.
    TMyTable* table = ReadTable(table_name);
    TMyTrigger* trigger = table->Triggers().FindByName(names[index]);
    ASSERT_NE(trigger, nullptr);
    // The server counts places from 1, so index 1 has the order 2.
    EXPECT_EQ(trigger->ActionOrder(), static_cast<std::int32_t>(index + 1));
    EXPECT_EQ(trigger->CharacterSetClient(), "latin1");
    const std::string mode_before = session_mode();
    // The added empty string makes the body new, so Apply has something to do, while the result of
    // the trigger stays the same.
    trigger->SetBody("SET NEW.v = CONCAT(NEW.v, '', '" + std::to_string(index + 1) + "')");
    trigger->Apply();
    EXPECT_EQ(orders(), before);
    EXPECT_EQ(session_mode(), mode_before);
  }
  session.Exec("INSERT INTO " + QuoteMySqlName(table_name) + " VALUES (1, '')");
  // The empty value becomes 1, then 12, then 123. Another running order would give the digits in
  // another sequence.
  EXPECT_EQ(session.Column("SELECT v FROM " + QuoteMySqlName(table_name)),
            std::vector<std::string>{"123"});
  session.Exec("DROP TABLE " + QuoteMySqlName(table_name));
}

// ---- the foreign-key list -----------------------------------------------------------------------

TEST(ServerForeignKeyList, ListsTheKeysTheLoadedTablesHold) {
  const std::string p = UniqueName("fkl");
  const std::string parent = p + "parent";
  // Child tables with the constraint names they hold. The names carry the unique prefix, because a
  // constraint name has to be unique within the shared database.
  const std::vector<std::pair<std::string, std::vector<std::string>>> children = {
      {p + "c`1", {p + "k1", p + "k2"}}, {p + "c'2", {p + "k3"}}};
  PlainSession session;
  session.Exec("CREATE TABLE " + QuoteMySqlName(parent) + " (id INT PRIMARY KEY) ENGINE=InnoDB");
  for (const auto& [child, keys] : children) {
    std::string sql = "CREATE TABLE " + QuoteMySqlName(child) + " (id INT PRIMARY KEY";
    // Each key gets a column of its own, p0, p1 and so on, and the loop appends both to the open
    // column list; the closing parenthesis comes with the engine.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string column = "p" + std::to_string(i);
      sql += ", " + column + " INT, CONSTRAINT " + QuoteMySqlName(keys[i]) + " FOREIGN KEY (" +
             column + ") REFERENCES " + QuoteMySqlName(parent) + " (id)";
    }
    session.Exec(sql + ") ENGINE=InnoDB");
  }

  TMyDatabase db;
  ConfigureMyDatabase(db, MyTransport::kDirect);
  ASSERT_TRUE(db.Connect());
  db.ClearChanges(false);
  AddTable(db, parent)->ForeignKeys().Refresh();
  // The keys are loaded here, table by table. The list takes its entries from the loaded tables,
  // so a table left out would be missing from it.
  for (const auto& [child, keys] : children) AddTable(db, child)->ForeignKeys().Refresh();

  // A vector and not a set: entries have to follow the order of the tables and, within a table,
  // the order of its keys.
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& [child, keys] : children)
    for (const std::string& key : keys) expected.emplace_back(key, child);
  auto entries = [&] {
    std::vector<std::pair<std::string, std::string>> read;
    for (int i = 0; i < db.FKList().Count(); ++i)
      read.emplace_back(db.FKList().GetItem(i)->Name(), db.FKList().GetItem(i)->TableName);
    return read;
  };

  const std::int32_t real_version = db.ServerVersion;
  // The two numbers lie on either side of the limit: at 32343 the list stays empty although the
  // keys are loaded, and at 32344 it is filled.
  db.ServerVersion = 32343;
  db.FKList().Refresh();
  EXPECT_TRUE(entries().empty());
  db.ServerVersion = 32344;
  db.FKList().Refresh();
  EXPECT_EQ(entries(), expected);
  db.ServerVersion = real_version;
  db.FKList().Refresh();
  EXPECT_EQ(entries(), expected);

  // With no table named, the key of the first table holding one of that name.
  TMyTable* second = db.MyTables().FindByName(children[1].first);
  // Added to the object alone, so the same key name now exists in two tables, which the server
  // itself would not be asked to accept.
  TMyForeignKey* twin = second->ForeignKeys().Add();
  twin->SetName(p + "k1");
  db.FKList().Refresh();
  TMyTable* first = db.MyTables().FindByName(children[0].first);
  EXPECT_EQ(db.FKList().FindItem(p + "k1", "", false), first->ForeignKeys().FindByName(p + "k1"));
  // Naming the table picks the twin although the first table has a key of that name too.
  EXPECT_EQ(db.FKList().FindItem(p + "k1", children[1].first, false), twin);
  // The parent is referred to by the key but does not hold it, so it is not found there.
  EXPECT_EQ(db.FKList().FindItem(p + "k3", parent, false), nullptr);

  // The children go first, since the server refuses to drop a table that foreign keys still refer
  // to.
  for (const auto& [child, keys] : children) session.Exec("DROP TABLE " + QuoteMySqlName(child));
  session.Exec("DROP TABLE " + QuoteMySqlName(parent));
}

}  // namespace
}  // namespace dv
