// Scheduled events of a MySQL database on the private server: the reads from the server, and the
// round trip of events created under their own time zone, sql_mode, client character set and
// definer into another database.
#include "metadata/mysql/my_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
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

// Runs scheduled events through a live MySQL server. The suite creates three events from plain
// sessions whose settings are set before the CREATE, because the server stores those settings with
// each event. Each test then opens its own TMyDatabase, reads or changes events through it, and
// compares the result with the server's SHOW CREATE EVENT row, the catalogue or the statements in
// the general log. The three events are shared by the tests, so a test that alters, renames or
// drops works on an event of its own or on a copy in another database.
TMyEvent* AddEvent(TMyDatabase& database, const std::string& name) {
  auto* event = static_cast<TMyEvent*>(database.Events().AddItem());
  event->SetName(name);
  return event;
}

// ---- the server -------------------------------------------------------------------------------

struct EventFixture {
  // Kept unquoted: lookups by name need it raw, and each statement quotes it where it is used.
  std::string name;
  // Statements run before the CREATE in a fresh session.
  std::vector<std::string> session;
  std::string create;  // after "CREATE "
};

// The session settings an event keeps, and SHOW CREATE EVENT's row for it.
std::vector<std::string> ShowCreate(TMyDatabase& database, const std::string& schema,
                                    const std::string& name) {
  // The row holds, in order, the name, sql_mode, time zone, CREATE text, client character set,
  // connection collation and database collation. The CREATE text does not name the schema, so rows
  // of the same event in two databases can be compared as a whole.
  auto query = database.CreateMyQuery("SHOW CREATE EVENT " + QuoteMySqlName(schema) + "." +
                                      QuoteMySqlName(name));
  query->Open();
  std::vector<std::string> row;
  for (int i = 0; i < query->FieldCount(); ++i) row.push_back(query->Fields(i)->AsString());
  return row;
}

// Reads the four settings that running an event's CREATE or ALTER text may switch for a while.
// Tests take them once before such a run and again after it; equal rows mean that the connection
// got its own settings back.
std::vector<std::string> SessionSettings(TMyDatabase& database) {
  auto query = database.CreateMyQuery(
      "SELECT @@SESSION.sql_mode, @@SESSION.time_zone, @@SESSION.character_set_client, "
      "@@SESSION.collation_connection");
  query->Open();
  std::vector<std::string> row;
  for (int i = 0; i < query->FieldCount(); ++i) row.push_back(query->Fields(i)->AsString());
  return row;
}

// Holds the suite's events in static pointers, made once for the suite, while every test gets a
// new connection in db_.
class ServerEvents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new std::string(UniqueName("evt"));
    const std::string& p = *prefix_;
    // Tests pick the events by index, 0 recurring, 1 one-time and 2 every five minutes, so a new
    // entry belongs at the end. The names and the definer carry quotes and backticks, so that a
    // missing escape in a query or script makes a test fail.
    fixtures_ = new std::vector<EventFixture>{
        // Recurring, with STARTS, ENDS and a comment, under a time zone and sql_mode of its own.
        {p + "rec'`1",
         {"SET time_zone = '+05:30'", "SET sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES'"},
         "EVENT " + QuoteMySqlName(p + "rec'`1") +
             " ON SCHEDULE EVERY '1 2' DAY_HOUR STARTS '2030-01-01 10:00:00' ENDS "
             "'2031-06-01 12:30:00' ON COMPLETION PRESERVE ENABLE COMMENT 'it''s a \\ comment' "
             "DO BEGIN\n  INSERT INTO \"no table\" VALUES ('a\\', '\xC3\xA4\xE2\x82\xAC');\n"
             "  SET @x = 1;\nEND"},
        // One time, another definer, time zone, sql_mode and client character set.
        {p + "once",
         {"SET time_zone = '-03:00'", "SET sql_mode = 'PIPES_AS_CONCAT'", "SET NAMES latin1"},
         "DEFINER='no`body'@'h''q%' EVENT " + QuoteMySqlName(p + "once") +
             " ON SCHEDULE AT '2030-03-04 05:06:07' ON COMPLETION NOT PRESERVE DISABLE ON SLAVE "
             "COMMENT 'once\\\\only' DO SET @y = 'x' || \"y\""},
        // Every 5 minutes under the empty sql_mode, disabled.
        {p + "every",
         {"SET sql_mode = ''"},
         "EVENT " + QuoteMySqlName(p + "every") +
             " ON SCHEDULE EVERY 5 MINUTE STARTS '2030-01-01 00:00:00' DISABLE DO DO 1"},
    };
    // Each event gets a new session. With a shared one, the sql_mode or time zone of one event
    // would carry over to the next and be stored with it.
    for (const EventFixture& fixture : *fixtures_) {
      PlainSession session;
      for (const std::string& statement : fixture.session) session.Exec(statement);
      session.Exec("CREATE " + fixture.create);
    }
  }

  static void TearDownTestSuite() {
    // The list is still null if the set-up ended before making it, and then there is nothing to
    // drop. If a CREATE failed halfway, IF EXISTS covers the events that were not made.
    if (!fixtures_) return;
    PlainSession session;
    for (const EventFixture& fixture : *fixtures_)
      session.Exec("DROP EVENT IF EXISTS " + QuoteMySqlName(fixture.name));
    delete fixtures_;
    delete prefix_;
  }

  void SetUp() override {
    ConfigureMyDatabase(db_, MyTransport::kDirect);
    ASSERT_TRUE(db_.Connect());
    // Each test starts with an empty change log, so a later GetModified tells about the test's own
    // steps.
    db_.ClearChanges(false);
  }

  static std::string* prefix_;
  static std::vector<EventFixture>* fixtures_;
  TMyDatabase db_;
};

std::string* ServerEvents::prefix_ = nullptr;
std::vector<EventFixture>* ServerEvents::fixtures_ = nullptr;

// Checks each property of the three events against the statement that created it, including the
// ones that must stay empty or zero for the event's type.
TEST_F(ServerEvents, TheListReadsEachEventWithItsSettings) {
  db_.Events().Refresh();
  TMyEvent* rec = db_.Events().FindByName((*fixtures_)[0].name);
  TMyEvent* once = db_.Events().FindByName((*fixtures_)[1].name);
  TMyEvent* every = db_.Events().FindByName((*fixtures_)[2].name);
  ASSERT_TRUE(rec && once && every);

  EXPECT_EQ(rec->EventType(), myetRecurring);
  EXPECT_EQ(rec->IntervalField(), 10);  // DAY_HOUR
  // The times come back as written under the event's own +05:30; they are not converted to the
  // zone of the reading session.
  EXPECT_EQ(rec->Starts(), "2030-01-01 10:00:00");
  EXPECT_EQ(rec->Ends(), "2031-06-01 12:30:00");
  EXPECT_EQ(rec->ExecuteAt(), "");
  EXPECT_TRUE(rec->Preserve());
  EXPECT_TRUE(rec->Enabled());
  // Under NO_BACKSLASH_ESCAPES the backslash in the CREATE text is an ordinary character, so just
  // the doubled quote collapses.
  EXPECT_EQ(rec->GetDescription(), "it's a \\ comment");
  EXPECT_EQ(rec->TimeZone(), "+05:30");
  EXPECT_EQ(rec->SqlMode(), "ANSI_QUOTES,NO_BACKSLASH_ESCAPES");
  // The body as it was given (the catalogue rewrites its string literals).
  EXPECT_EQ(rec->Body(),
            "BEGIN\n  INSERT INTO \"no table\" VALUES ('a\\', '\xC3\xA4\xE2\x82\xAC');\n"
            "  SET @x = 1;\nEND");

  EXPECT_EQ(once->EventType(), myetOneTime);
  EXPECT_EQ(once->ExecuteAt(), "2030-03-04 05:06:07");
  // A one-time event has no interval, and its unit reads as 0.
  EXPECT_EQ(once->IntervalField(), 0);
  EXPECT_FALSE(once->Preserve());
  // DISABLE ON SLAVE sets two flags: the event counts as not enabled, and DisabledOnSlave tells it
  // from a plain DISABLE, which the third event has.
  EXPECT_FALSE(once->Enabled());
  EXPECT_TRUE(once->DisabledOnSlave());
  // The definer is kept as user@host without quoting; the doubled quote of the CREATE text is a
  // single one here.
  EXPECT_EQ(once->Definer(), "no`body@h'q%");
  EXPECT_EQ(once->TimeZone(), "-03:00");
  EXPECT_EQ(once->CharacterSetClient(), "latin1");
  EXPECT_EQ(once->Body(), "SET @y = 'x' || \"y\"");

  EXPECT_EQ(every->SqlMode(), "");
  EXPECT_EQ(every->IntervalValue(), "5");
  EXPECT_EQ(every->IntervalField(), 6);
  EXPECT_FALSE(every->Enabled());
  EXPECT_FALSE(every->DisabledOnSlave());
  // Filling an item from the server must not log changes, or a later Apply would send an ALTER for
  // nothing.
  EXPECT_FALSE(every->GetModified());

  // Names only: the same events, nothing lost.
  db_.Events().RefreshFull();
  EXPECT_NE(db_.Events().FindByName((*fixtures_)[0].name), nullptr);
  EXPECT_EQ(db_.Events().FindByName((*fixtures_)[1].name)->ExecuteAt(), "2030-03-04 05:06:07");
}

// Copies every event into a second database by two routes, Apply on an assigned item and the
// CREATE text run as a script, and expects the server to show identical rows.
TEST_F(ServerEvents, TheCreateTextRecreatesTheSameEventInAnotherDatabase) {
  const std::string copy_name = *prefix_ + "copy";
  PlainSession session;
  // The last column of SHOW CREATE EVENT is the database's collation. The copy is created with the
  // same one, since otherwise the rows would differ there although the events are equal.
  const std::string collation = session
                                    .Column(
                                        "SELECT DEFAULT_COLLATION_NAME FROM "
                                        "information_schema.SCHEMATA WHERE SCHEMA_NAME = '" +
                                        GetTestServer().database + "'")
                                    .at(0);
  session.Exec("CREATE DATABASE " + QuoteMySqlName(copy_name) + " COLLATE " + collation);
  // Drops the copy even when an ASSERT leaves the test early. It is declared after the session it
  // refers to and before the TMyDatabase on the copy, so that object is destroyed first and the
  // session is still there for the DROP.
  struct DropCopy {
    PlainSession& session;
    std::string name;
    ~DropCopy() { session.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(name)); }
  } drop_copy{session, copy_name};

  TMyDatabase copy;
  ConfigureMyDatabase(copy, MyTransport::kDirect, copy_name);
  ASSERT_TRUE(copy.Connect());
  // Taken before the first Apply, as the baseline for every later check of this connection's
  // settings.
  const std::vector<std::string> settings = SessionSettings(copy);

  db_.Events().Refresh();
  for (const EventFixture& fixture : *fixtures_) {
    SCOPED_TRACE(fixture.name);
    TMyEvent* event = db_.Events().FindByName(fixture.name);
    ASSERT_NE(event, nullptr);
    const std::vector<std::string> original =
        ShowCreate(db_, GetTestServer().database, fixture.name);
    // Guards the comparison below: two empty rows would be equal too.
    ASSERT_EQ(original.size(), 7u);
    // Created in the copy by applying a new event made from the one read.
    auto* created = static_cast<TMyEvent*>(copy.Events().AddItem());
    // Assign brings the name along with the rest, so the new item needs no SetName. As an added
    // item it is applied with a CREATE.
    created->Assign(*event);
    created->Apply();
    EXPECT_FALSE(created->GetModified());
    EXPECT_EQ(ShowCreate(db_, copy_name, fixture.name), original);
    // The session's own settings are back.
    EXPECT_EQ(SessionSettings(copy), settings);
  }
  // The CREATE text as a script: the same events again. (The script runner cuts statements
  // as if backslashes escaped, so the first event's body, a string ending in a backslash under
  // NO_BACKSLASH_ESCAPES, is left to Apply.)
  for (std::size_t i = 1; i < fixtures_->size(); ++i) {
    const EventFixture& fixture = (*fixtures_)[i];
    SCOPED_TRACE(fixture.name);
    // The Apply loop has already made this event in the copy, and a second CREATE would fail. The
    // name has no schema, so it means the copy's own event.
    copy.ExecSQL("DROP EVENT " + QuoteMySqlName(fixture.name));
    // The text comes from the item in the source database but runs on the copy's connection. This
    // works because the text names no schema.
    copy.ExecScript(db_.Events().FindByName(fixture.name)->GetCreateSQL());
    EXPECT_EQ(ShowCreate(db_, copy_name, fixture.name),
              ShowCreate(db_, GetTestServer().database, fixture.name));
    EXPECT_EQ(SessionSettings(copy), settings);
  }
  // Read from the copy, the events give the same texts.
  copy.Events().Refresh();
  for (const EventFixture& fixture : *fixtures_) {
    TMyEvent* read = copy.Events().FindByName(fixture.name);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetCreateSQL(), db_.Events().FindByName(fixture.name)->GetCreateSQL());
  }
}

// Follows one event through a create, an alter and a drop made by another session, refreshing the
// same item after each.
TEST_F(ServerEvents, SingleEventRefreshReadsTheServersDefinition) {
  const std::string name = *prefix_ + "one'";
  PlainSession session;
  session.Exec("CREATE EVENT " + QuoteMySqlName(name) + " ON SCHEDULE EVERY 1 HOUR DO DO 1");
  TMyEvent* event = AddEvent(db_, name);
  // Adding an item logs it as new. With the log cleared it stands for an event that already exists
  // on the server, known so far by its name alone.
  event->ClearChanges(false);
  event->Refresh();
  EXPECT_EQ(event->IntervalField(), 5);
  EXPECT_EQ(event->Body(), "DO 1");

  // The change turns a recurring event into a one-time one, so the refresh has to replace the type
  // and schedule as well as the body. The body mixes a character set prefix and two quote styles
  // that must come back exactly.
  session.Exec("ALTER EVENT " + QuoteMySqlName(name) +
               " ON SCHEDULE AT '2030-01-01 00:00:00' ON COMPLETION PRESERVE COMMENT 'x' DO "
               "SET @a = _latin1'b' \"c\"");
  event->Refresh();
  EXPECT_EQ(event->EventType(), myetOneTime);
  EXPECT_EQ(event->ExecuteAt(), "2030-01-01 00:00:00");
  EXPECT_EQ(event->GetDescription(), "x");
  EXPECT_EQ(event->Body(), "SET @a = _latin1'b' \"c\"");
  EXPECT_FALSE(event->GetModified());

  session.Exec("DROP EVENT " + QuoteMySqlName(name));
  // For an event that is gone the refresh throws, and the item keeps what it last read instead of
  // being left half empty.
  EXPECT_THROW(event->Refresh(), EMySQLMetaRefreshFail);
  EXPECT_EQ(event->Body(), "SET @a = _latin1'b' \"c\"");
}

// Changes an event on a connection whose settings differ from the event's, first its comment, then
// its name, then a body the server rejects.
TEST_F(ServerEvents, AppliedChangesKeepDefinerTimeZoneAndSqlMode) {
  const std::string name = *prefix_ + "ap";
  {
    // The block ends this session after the CREATE, so the unusual settings live on in the event
    // alone and not in the connection that applies the changes.
    PlainSession session;
    session.Exec("SET time_zone = '+05:30'");
    session.Exec("SET sql_mode = 'NO_BACKSLASH_ESCAPES'");
    session.Exec("CREATE DEFINER='no`body'@'h''q%' EVENT " + QuoteMySqlName(name) +
                 " ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 10:00:00' COMMENT 'old' DO DO 1");
  }
  const std::string schema = GetTestServer().database;
  db_.Events().Refresh();
  TMyEvent* event = db_.Events().FindByName(name);
  ASSERT_NE(event, nullptr);
  const std::vector<std::string> before = ShowCreate(db_, schema, name);
  const std::vector<std::string> settings = SessionSettings(db_);

  // The comment, written for the event's sql_mode (a trailing backslash is no escape there).
  event->SetDescription("new 'c' \\");
  event->Apply();
  EXPECT_FALSE(event->GetModified());
  std::vector<std::string> after = ShowCreate(db_, schema, name);
  ASSERT_EQ(after.size(), before.size());
  // Every column but the CREATE text at index 3 must be untouched; that one holds the new comment
  // and is checked in parts below.
  for (std::size_t i : {0u, 1u, 2u, 4u, 5u, 6u}) EXPECT_EQ(after[i], before[i]) << i;
  EXPECT_NE(after[3].find("DEFINER=`no``body`@`h'q%`"), std::string::npos) << after[3];
  EXPECT_NE(after[3].find("STARTS '2030-01-01 10:00:00'"), std::string::npos) << after[3];
  // The comment ends in one backslash, which the server writes as two in its CREATE text.
  EXPECT_NE(after[3].find("COMMENT 'new ''c'' \\\\'"), std::string::npos) << after[3];
  EXPECT_EQ(SessionSettings(db_), settings);

  // Renamed.
  const std::string renamed = *prefix_ + "ap`2";
  event->SetName(renamed);
  event->Apply();
  PlainSession session;
  // The pattern matches the old name as well as the new one, so a single row proves that the event
  // was renamed and not copied.
  EXPECT_EQ(session.Column("SELECT event_name FROM information_schema.events WHERE "
                           "event_schema = DATABASE() AND event_name LIKE '" +
                           *prefix_ + "ap%'"),
            std::vector<std::string>{renamed});
  EXPECT_EQ(ShowCreate(db_, schema, renamed)[1], before[1]);

  // A script that fails still leaves the session's own settings.
  event->SetBody("BEGIN broken");
  // The server refuses the unfinished block after the script has switched the session settings, so
  // putting them back must not depend on the ALTER succeeding.
  EXPECT_THROW(event->Apply(), EDatabaseError);
  EXPECT_EQ(SessionSettings(db_), settings);
  session.Exec("DROP EVENT " + QuoteMySqlName(renamed));
}

// Pretends to talk to older servers by overwriting ServerVersion, and reads from the general log
// which queries the connection really sent.
TEST_F(ServerEvents, ServersBefore516AreNotAskedAndOldOnesReadTheBodyColumn) {
  PlainSession log;
  test::EnableGeneralLog(log);
  auto query = db_.CreateMyQuery("SELECT CONNECTION_ID()");
  query->Open();
  // The connection id picks out the statements of db_, so those of the logging session are not
  // counted.
  const long long id = query->Fields(0)->AsLargeInt();
  query->Close();
  const std::int32_t real_version = db_.ServerVersion;

  // Versions are written as major * 10000 + minor * 100 + patch: 50105 is 5.1.5, the last one
  // before events can be read.
  db_.ServerVersion = 50105;
  // A local item shows that the refreshes send no query and also leave the list as it is.
  AddEvent(db_, "kept");
  db_.Events().Refresh();
  db_.Events().RefreshFull();
  ASSERT_EQ(db_.Events().Count(), 1);
  db_.Events().GetItem(0)->Refresh();
  // Counts the logged statements of this connection that contain the given part, over the whole
  // test so far and not since the last call.
  auto asked = [&](const std::string& part) {
    int count = 0;
    for (const std::string& statement : test::LoggedStatements(log, id))
      if (statement.find(part) != std::string::npos) ++count;
    return count;
  };
  EXPECT_EQ(asked("information_schema.events"), 0);

  // 5.1.11 has events but gets the older query, which selects event_body and no time zone.
  db_.ServerVersion = 50111;
  db_.Events().Refresh();
  // Put back before the checks, so the next refresh uses the query for the server's real version.
  db_.ServerVersion = real_version;
  EXPECT_EQ(asked("e.event_body,"), 1);
  EXPECT_EQ(asked("e.time_zone"), 0);
  // The body comes from the CREATE statement the server shows.
  TMyEvent* every = db_.Events().FindByName((*fixtures_)[2].name);
  ASSERT_NE(every, nullptr);
  EXPECT_EQ(every->Body(), "DO 1");
  db_.Events().Refresh();
  // The count covers both refreshes, so 1 also shows that the one made as 5.1.11 did not ask for
  // this column.
  EXPECT_EQ(asked("e.event_definition,"), 1);
}

// Refreshing the database alone must load its events, without a separate refresh of the event
// list.
TEST_F(ServerEvents, TheDatabaseRefreshReadsItsEvents) {
  db_.Refresh();
  for (const EventFixture& fixture : *fixtures_)
    EXPECT_NE(db_.Events().FindByName(fixture.name), nullptr) << fixture.name;
}

}  // namespace
}  // namespace dv
