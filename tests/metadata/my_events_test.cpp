// Scheduled events of a MySQL database: their CREATE, ALTER and DROP texts, the reads from the
// server, and the round trip of events created under their own time zone, sql_mode, client
// character set and definer into another database.
#include "metadata/my_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/my_database.h"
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

// The list creates the item and this helper casts it to TMyEvent without a check, so it relies on
// Events() creating nothing else. An added item counts as new in the change log: until
// ClearChanges runs, GetApplySQL answers with the CREATE text.
TMyEvent* AddEvent(TMyDatabase& database, const std::string& name) {
  auto* event = static_cast<TMyEvent*>(database.Events().AddItem());
  event->SetName(name);
  return event;
}

// ---- texts --------------------------------------------------------------------------------------

TEST(MyEventBodyFromCreateText, FindsTheBodyAfterTheFirstDoKeyword) {
  // In the first case the text ends in "DO DO 1". Only the first DO outside names, strings and
  // comments ends the header, so the second one belongs to the body and "DO 1" comes back. Blanks
  // and line breaks after the keyword are dropped, while those inside the body stay.
  const std::pair<std::string, std::string> cases[] = {
      {"CREATE DEFINER=`a`@`%` EVENT `e` ON SCHEDULE AT '2030-01-01 00:00:00' ON COMPLETION NOT "
       "PRESERVE ENABLE DO DO 1",
       "DO 1"},
      // The word inside names, strings and comments is no keyword.
      {"CREATE DEFINER=`do`@`DO` EVENT `do``DO` ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01' ON "
       "COMPLETION PRESERVE ENABLE COMMENT 'do it '' DO \\' do' DO\nBEGIN\n  SET @a = 'DO';\nEND",
       "BEGIN\n  SET @a = 'DO';\nEND"},
      {"create event e on schedule every 1 hour /* DO */ do   insert into t values (1)",
       "insert into t values (1)"},
      {"CREATE EVENT \"x DO\" ON SCHEDULE EVERY 1 HOUR DO\r\n\r\nSET @b = 2", "SET @b = 2"},
  };
  for (const auto& [text, expected] : cases) {
    std::string body = "unchanged";
    ASSERT_TRUE(MyEventBodyFromCreateText(text, body)) << text;
    EXPECT_EQ(body, expected) << text;
  }
  // Three ways to have no body: no text, no DO at all, and a DO with only blanks after it. In the
  // last one the quoted `DO` is the event's name. The preset "unchanged" shows that a failed
  // search leaves the output argument alone.
  for (const char* text :
       {"", "CREATE EVENT e ON SCHEDULE EVERY 1 DAY", "CREATE EVENT `DO` DO  "}) {
    std::string body = "unchanged";
    EXPECT_FALSE(MyEventBodyFromCreateText(text, body)) << text;
    EXPECT_EQ(body, "unchanged");
  }
}

TEST(MyModeNeutralLiteral, QuotesPlainTextAndWritesTheRestInHex) {
  // The literal must read the same under every sql_mode. A doubled quote does, but a backslash is
  // an escape in one mode and a plain character in another. One such character turns the whole
  // value into hex: a\b becomes the bytes 61 5C 62. Control and non-ASCII bytes go the same way.
  const std::pair<std::string, std::string> cases[] = {
      {"+05:30", "'+05:30'"},
      {"ANSI_QUOTES,NO_BACKSLASH_ESCAPES", "'ANSI_QUOTES,NO_BACKSLASH_ESCAPES'"},
      {"", "''"},
      {"it's", "'it''s'"},
      {"a\\b", "X'615C62'"},
      {"\xC3\xA4", "X'C3A4'"},
      {"x\ny", "X'780A79'"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(MyModeNeutralLiteral(value), expected);
}

struct ClauseCase {
  // Shown by SCOPED_TRACE when a case fails. The cases fill this struct by position, so a new
  // field in the middle shifts the values of every case after it.
  const char* what;
  std::uint8_t type;
  std::string interval_value;
  // The unit by number, as the expected texts show: 4 is DAY, 5 HOUR, 6 MINUTE and 10 DAY_HOUR.
  // With 0 a one-time event has no interval, and its interval value is ignored, such as the "7" in
  // the third case.
  std::uint8_t interval_field;
  std::string execute_at, starts, ends;
  // Enabled is looked at first, then disabled_on_slave. With neither set the clause says DISABLE.
  bool preserve, enabled, disabled_on_slave;
  std::string comment, sql_mode;
  std::string expected;
};

TEST(MyEventScheduleClause, WritesEveryPartOfTheSchedule) {
  // The end shared by the cases without a comment. The COMMENT part is written even when it is
  // empty, so that an ALTER made from the clause also clears an old comment.
  const std::string tail = "\r\n  COMMENT ''  DO\r\nDO 1";
  // Values reach the clause in three ways. A number or a quantity already in quotes goes in as it
  // is, a date-time is quoted, and a time expression such as CURRENT_TIMESTAMP + INTERVAL 1 HOUR
  // stays bare. A quantity that is neither becomes one string literal, so text like "1 DAY; DROP
  // TABLE t; --" cannot end the statement.
  const ClauseCase cases[] = {
      {"recurring with a plain start", myetRecurring, "1", 4, "", "2030-01-01 10:00:00", "", false,
       false, false, "", "",
       "  ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 10:00:00'\r\n  ON COMPLETION NOT PRESERVE"
       "\r\n  DISABLE" +
           tail},
      {"an expression stays as it is", myetRecurring, "1", 4, "",
       "CURRENT_TIMESTAMP + INTERVAL 1 HOUR", "2031-01-01", true, true, false, "", "",
       "  ON SCHEDULE EVERY 1 DAY STARTS CURRENT_TIMESTAMP + INTERVAL 1 HOUR ENDS '2031-01-01'"
       "\r\n  ON COMPLETION PRESERVE\r\n  ENABLE" +
           tail},
      {"one time without interval", myetOneTime, "7", 0, "2030-03-04 05:06:07", "", "", false, true,
       false, "", "",
       "  ON SCHEDULE AT '2030-03-04 05:06:07'\r\n  ON COMPLETION NOT PRESERVE\r\n  ENABLE" + tail},
      {"one time plus an interval", myetOneTime, "2", 5, "2030-03-04 05:06:07", "", "", false, true,
       false, "", "",
       "  ON SCHEDULE AT '2030-03-04 05:06:07' + INTERVAL 2 HOUR\r\n  ON COMPLETION NOT PRESERVE"
       "\r\n  ENABLE" +
           tail},
      {"a quantity of two parts as the catalogue gives it", myetRecurring, "'1 2'", 10, "", "", "",
       false, true, false, "", "",
       "  ON SCHEDULE EVERY '1 2' DAY_HOUR\r\n  ON COMPLETION NOT PRESERVE\r\n  ENABLE" + tail},
      {"a quantity that is no number is a literal", myetRecurring, "1 DAY; DROP TABLE t; --", 4, "",
       "", "", false, true, false, "", "",
       "  ON SCHEDULE EVERY '1 DAY; DROP TABLE t; --' DAY\r\n  ON COMPLETION NOT PRESERVE\r\n"
       "  ENABLE" +
           tail},
      {"a date-time with a quote is escaped", myetOneTime, "", 0, "2030-01-01' OR '", "", "", false,
       true, false, "", "",
       "  ON SCHEDULE AT '2030-01-01'' OR '''\r\n  ON COMPLETION NOT PRESERVE\r\n  ENABLE" + tail},
      {"disabled on the slave", myetRecurring, "1", 6, "", "", "", false, false, true, "", "",
       "  ON SCHEDULE EVERY 1 MINUTE\r\n  ON COMPLETION NOT PRESERVE\r\n  DISABLE ON SLAVE" + tail},
      {"enabled wins", myetRecurring, "1", 6, "", "", "", false, true, true, "", "",
       "  ON SCHEDULE EVERY 1 MINUTE\r\n  ON COMPLETION NOT PRESERVE\r\n  ENABLE" + tail},
      {"a comment with backslash escapes", myetRecurring, "1", 6, "", "", "", false, true, false,
       "it's \\ a\nb", "",
       "  ON SCHEDULE EVERY 1 MINUTE\r\n  ON COMPLETION NOT PRESERVE\r\n  ENABLE\r\n  COMMENT "
       "'it''s \\\\ a\\nb'  DO\r\nDO 1"},
      {"a comment under NO_BACKSLASH_ESCAPES", myetRecurring, "1", 6, "", "", "", false, true,
       false, "it's \\ a\nb", "ANSI_QUOTES, no_backslash_escapes",
       "  ON SCHEDULE EVERY 1 MINUTE\r\n  ON COMPLETION NOT PRESERVE\r\n  ENABLE\r\n  COMMENT "
       "'it''s \\ a\nb'  DO\r\nDO 1"},
  };
  for (const ClauseCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new database for each case, so no event or setting carries over from the case before.
    TMyDatabase database;
    TMyEvent* event = AddEvent(database, "e");
    event->SetEventType(c.type);
    event->SetIntervalValue(c.interval_value);
    event->SetIntervalField(c.interval_field);
    event->SetExecuteAt(c.execute_at);
    event->SetStarts(c.starts);
    event->SetEnds(c.ends);
    event->SetPreserve(c.preserve);
    event->SetEnabled(c.enabled);
    event->SetDisabledOnSlave(c.disabled_on_slave);
    event->SetDescription(c.comment);
    event->SetSqlMode(c.sql_mode);
    event->SetBody("DO 1");
    // The first argument is the new name for a RENAME TO part; the empty string leaves that part
    // out.
    EXPECT_EQ(event->GetScheduleClause("", false), c.expected);
  }
}

// An event "e" every 1 DAY as read from the server (an empty log), on a database that is not
// connected.
class EventTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    event_ = AddEvent(db_, "e");
    event_->SetEventType(myetRecurring);
    event_->SetIntervalValue("1");
    event_->SetIntervalField(4);
    event_->SetStarts("2030-01-01 10:00:00");
    event_->SetEnabled(true);
    event_->SetPreserve(true);
    event_->SetDescription("c");
    event_->SetBody("DO 1");
    // This has to come last, because the setters above log their changes and the item itself is
    // new. Without it the change scripts below would start from a CREATE instead of an empty log.
    event_->ClearChanges(false);
  }

  // The clause for exactly the values SetUp gives, so the two have to change together. It has no
  // closing semicolon; the statements that use it add their own.
  static constexpr const char* kClause =
      "  ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 10:00:00'\r\n  ON COMPLETION PRESERVE\r\n"
      "  ENABLE\r\n  COMMENT 'c'  DO\r\nDO 1";

  TMyDatabase db_;
  // Points to an item in the event list of db_; the fixture does not free it.
  TMyEvent* event_ = nullptr;
};

TEST_F(EventTexts, CreateAndDropTexts) {
  EXPECT_EQ(event_->GetCreateSQL(), std::string("CREATE EVENT `e`\r\n") + kClause + ";");
  // An empty argument means the event's own name, any other is used in its place. Within backticks
  // only a backtick is doubled, so o'`ld keeps its single quote and becomes `o'``ld`.
  EXPECT_EQ(event_->GetDropSQL(""), "DROP EVENT `e`;");
  EXPECT_EQ(event_->GetDropSQL("x`y"), "DROP EVENT `x``y`;");
  EXPECT_EQ(event_->GetDropIfExistsSQL(""), "DROP EVENT IF EXISTS `e`;");
  EXPECT_EQ(event_->GetDropIfExistsSQL("o'`ld"), "DROP EVENT IF EXISTS `o'``ld`;");

  event_->SetName("it's`");
  // User and host are quoted separately around the @. Quoted as one piece, the text would name a
  // user whose name contains the @ instead of an account at a host.
  event_->SetDefiner("no`body@h'q%");
  EXPECT_EQ(event_->GetCreateSQL(),
            std::string("CREATE DEFINER=`no``body`@`h'q%` EVENT `it's```\r\n") + kClause + ";");
}

TEST_F(EventTexts, TheCreateTextRunsUnderTheEventsSessionSettings) {
  event_->SetSqlMode("NO_BACKSLASH_ESCAPES");
  event_->SetTimeZone("+05:30");
  event_->SetCharacterSetClient("utf8mb4");
  event_->SetCollationConnection("utf8mb4_general_ci");
  // The text saves the four settings in user variables, sets the event's own, creates the event
  // and then puts the saved values back. COALESCE covers a variable that is NULL: the setting is
  // then assigned its present value, as NULL is no valid value for it. At the end the variables
  // are cleared. An event with none of these settings gets the bare CREATE, as in the test above.
  EXPECT_EQ(event_->GetCreateSQL(),
            "SET @dv_saved_sql_mode = @@SESSION.sql_mode, @dv_saved_time_zone = "
            "@@SESSION.time_zone, @dv_saved_character_set_client = "
            "@@SESSION.character_set_client, @dv_saved_collation_connection = "
            "@@SESSION.collation_connection;\r\n"
            "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES', SESSION time_zone = '+05:30', "
            "SESSION character_set_client = 'utf8mb4', SESSION collation_connection = "
            "'utf8mb4_general_ci';\r\n"
            "CREATE EVENT `e`\r\n" +
                std::string(kClause) +
                ";\r\n"
                "SET SESSION sql_mode = COALESCE(@dv_saved_sql_mode, @@SESSION.sql_mode), "
                "SESSION time_zone = COALESCE(@dv_saved_time_zone, @@SESSION.time_zone), "
                "SESSION character_set_client = COALESCE(@dv_saved_character_set_client, "
                "@@SESSION.character_set_client), SESSION collation_connection = "
                "COALESCE(@dv_saved_collation_connection, @@SESSION.collation_connection);\r\n"
                "SET @dv_saved_sql_mode = NULL, @dv_saved_time_zone = NULL, "
                "@dv_saved_character_set_client = NULL, @dv_saved_collation_connection = NULL;");

  // Another client character set is set only where the UTF-8 text reads the same in it.
  event_->SetCharacterSetClient("latin1");
  EXPECT_NE(event_->GetCreateSQL().find("character_set_client = 'latin1'"), std::string::npos);
  // The two bytes C3 A4 are one character in UTF-8 but two in latin1, so declaring latin1 here
  // would change the body. Only the character set is left out of the SET; the collation is still
  // written. The ASCII body before it reads the same in both, so latin1 was kept there.
  event_->SetBody("SET @a = '\xC3\xA4'");
  EXPECT_EQ(event_->GetCreateSQL().find("character_set_client = 'latin1'"), std::string::npos);
  EXPECT_NE(event_->GetCreateSQL().find("collation_connection = 'utf8mb4_general_ci'"),
            std::string::npos);
}

TEST_F(EventTexts, ChangeScriptsFollowTheLog) {
  // An empty log gives no statement at all, so applying an unchanged event sends nothing.
  EXPECT_EQ(event_->GetApplySQL(), "");

  // Renamed only: the rename part alone.
  event_->SetName("e2");
  // The statement addresses the event by its old name, as the server still knows it by that one.
  // Only after ClearChanges does `e2` become the name to alter, as the statements further down
  // show.
  EXPECT_EQ(event_->GetApplySQL(), "ALTER EVENT `e`\r\n  RENAME TO `e2`;");
  // Renamed and changed: the whole clause with the rename.
  event_->SetBody("DO 2");
  EXPECT_EQ(event_->GetApplySQL(),
            "ALTER EVENT `e`\r\n" + event_->GetScheduleClause("e2", false) + ";");
  // The place of RENAME TO matters: the grammar of ALTER EVENT wants it after ON COMPLETION and
  // before ENABLE.
  EXPECT_NE(event_->GetScheduleClause("e2", false)
                .find("ON COMPLETION PRESERVE\r\n  RENAME TO `e2`\r\n  ENABLE"),
            std::string::npos);
  event_->ClearChanges(false);

  // A new comment logs both kinds: the whole statement.
  event_->SetDescription("it's new");
  // The setter logs a general change beside this kind, which is why the full clause follows. The
  // short COMMENT statement needs a log with this kind alone, so the test adds that entry by hand
  // below.
  EXPECT_TRUE(event_->ModifyList().HasKind(mkDescriptionChanged));
  EXPECT_EQ(event_->GetApplySQL(),
            "ALTER EVENT `e2`\r\n" + event_->GetScheduleClause("", false) + ";");
  event_->ClearChanges(false);
  // A log with the comment alone gets the COMMENT statement.
  event_->ModifyList().AddChange(mkDescriptionChanged, "e2");
  EXPECT_EQ(event_->GetApplySQL(), "ALTER EVENT `e2`\r\n  COMMENT 'it''s new';");
  event_->ClearChanges(false);

  // The definer stays with every ALTER (one without it makes the applying account the definer).
  event_->SetDefiner("u@h");
  // Cleared so that SetPreserve is the only logged change. The definer in the statement then comes
  // from the event's state and not from a logged change of definer.
  event_->ClearChanges(false);
  event_->SetPreserve(false);
  // A search backwards from position 0 can match only at the start, so this checks the beginning
  // of the text.
  EXPECT_EQ(event_->GetApplySQL().rfind("ALTER DEFINER=`u`@`h` EVENT `e2`\r\n", 0), 0u);
  event_->ClearChanges(false);

  event_->ModifyList().AddChange(mkDropped, "e2");
  EXPECT_EQ(event_->GetApplySQL(), "DROP EVENT `e2`;");
  TMyEvent* added = AddEvent(db_, "fresh");
  added->SetEventType(myetOneTime);
  added->SetExecuteAt("2030-01-01 00:00:00");
  EXPECT_EQ(added->GetApplySQL(), added->GetCreateSQL());
}

TEST_F(EventTexts, SettersLogOnlyRealChangesAndAssignCopiesEverything) {
  // The first three calls repeat the values from SetUp, which must leave the log empty. Otherwise
  // an editor that writes back every field would cause an ALTER with nothing to change.
  event_->SetBody("DO 1");
  event_->SetStarts("2030-01-01 10:00:00");
  event_->SetDescription("c");
  EXPECT_FALSE(event_->GetModified());
  event_->SetLastExecuted(TDateTime(5.5));
  EXPECT_TRUE(event_->ModifyList().HasKind(mkChanged));

  // Each value differs from what a new event holds, so a field that Assign forgets shows up in the
  // comparisons below.
  event_->SetEnds("2031-01-01 00:00:00");
  event_->SetExecuteAt("x");
  event_->SetDisabledOnSlave(true);
  event_->SetTimeZone("+01:00");
  event_->SetCharacterSetClient("latin1");
  event_->SetCollationConnection("latin1_swedish_ci");
  event_->SetSqlMode("ANSI");
  event_->SetDefiner("a@b");
  TMyDatabase other_db;
  TMyEvent* copy = AddEvent(other_db, "other");
  copy->Assign(*event_);
  EXPECT_EQ(copy->GetName(), "e");
  // Equal texts cover the fields that are written to SQL. The getters below add what this text
  // cannot show: the last execution is no part of it, and DISABLE ON SLAVE is hidden because the
  // event is also enabled.
  EXPECT_EQ(copy->GetCreateSQL(), event_->GetCreateSQL());
  EXPECT_EQ(copy->LastExecuted().Value, 5.5);
  EXPECT_EQ(copy->IntervalField(), 4);
  EXPECT_EQ(copy->EventType(), myetRecurring);
  EXPECT_TRUE(copy->DisabledOnSlave());
  EXPECT_EQ(copy->TimeZone(), "+01:00");
  EXPECT_EQ(copy->SqlMode(), "ANSI");
}

TEST_F(EventTexts, WithoutAConnectedServerNothingIsReadAndNothingIsLost) {
  // Without a connection a refresh must neither throw nor empty the list. That differs from a
  // connected server that lacks the event, where refreshing the single event throws
  // EMySQLMetaRefreshFail.
  db_.Events().Refresh();
  db_.Events().RefreshFull();
  ASSERT_EQ(db_.Events().Count(), 1);
  event_->Refresh();
  EXPECT_EQ(event_->Body(), "DO 1");
}

// ---- the server -------------------------------------------------------------------------------

struct EventFixture {
  // The raw name without quoting: FindByName takes it as it is, and SQL text needs QuoteMySqlName
  // around it.
  std::string name;
  // Statements run before the CREATE in a fresh session.
  std::vector<std::string> session;
  std::string create;  // after "CREATE "
};

// The session settings an event keeps, and SHOW CREATE EVENT's row for it.
std::vector<std::string> ShowCreate(TMyDatabase& database, const std::string& schema,
                                    const std::string& name) {
  // The name carries its schema, so one connection can read an event from its own database and
  // from the copy.
  auto query = database.CreateMyQuery("SHOW CREATE EVENT " + QuoteMySqlName(schema) + "." +
                                      QuoteMySqlName(name));
  query->Open();
  std::vector<std::string> row;
  // Seven columns, in this order: name, sql_mode, time zone, CREATE text, client character set,
  // connection collation and database collation. The tests below use these positions.
  for (int i = 0; i < query->FieldCount(); ++i) row.push_back(query->Fields(i)->AsString());
  return row;
}

std::vector<std::string> SessionSettings(TMyDatabase& database) {
  // These are the four settings that the CREATE and ALTER scripts change. Tests read them before
  // and after to prove that they were put back.
  auto query = database.CreateMyQuery(
      "SELECT @@SESSION.sql_mode, @@SESSION.time_zone, @@SESSION.character_set_client, "
      "@@SESSION.collation_connection");
  query->Open();
  std::vector<std::string> row;
  for (int i = 0; i < query->FieldCount(); ++i) row.push_back(query->Fields(i)->AsString());
  return row;
}

class ServerEvents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Names on the server share this prefix, which keeps the events of one run apart from those of
    // another.
    prefix_ = new std::string(UniqueName("evt"));
    const std::string& p = *prefix_;
    // The order counts: tests pick the events by index, 0 for the recurring one, 1 for the
    // one-time one and 2 for the disabled one, and one loop leaves out index 0 on purpose.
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
    for (const EventFixture& fixture : *fixtures_) {
      // A new session for each event, because the server stores the creating session's settings
      // with it. In a shared session the sql_mode or time zone of one fixture would leak into the
      // next.
      PlainSession session;
      for (const std::string& statement : fixture.session) session.Exec(statement);
      session.Exec("CREATE " + fixture.create);
    }
  }

  static void TearDownTestSuite() {
    // Runs even when the setup failed, so there may be no list yet. For the same reason the DROP
    // below has IF EXISTS, as some events may never have been created.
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
    db_.ClearChanges(false);
  }

  static std::string* prefix_;
  static std::vector<EventFixture>* fixtures_;
  TMyDatabase db_;
};

std::string* ServerEvents::prefix_ = nullptr;
std::vector<EventFixture>* ServerEvents::fixtures_ = nullptr;

TEST_F(ServerEvents, TheListReadsEachEventWithItsSettings) {
  db_.Events().Refresh();
  TMyEvent* rec = db_.Events().FindByName((*fixtures_)[0].name);
  TMyEvent* once = db_.Events().FindByName((*fixtures_)[1].name);
  TMyEvent* every = db_.Events().FindByName((*fixtures_)[2].name);
  // The list is searched by name and yields null for an event it lacks; stopping here keeps the
  // checks below from using a null pointer.
  ASSERT_TRUE(rec && once && every);

  EXPECT_EQ(rec->EventType(), myetRecurring);
  EXPECT_EQ(rec->IntervalField(), 10);  // DAY_HOUR
  EXPECT_EQ(rec->Starts(), "2030-01-01 10:00:00");
  EXPECT_EQ(rec->Ends(), "2031-06-01 12:30:00");
  EXPECT_EQ(rec->ExecuteAt(), "");
  EXPECT_TRUE(rec->Preserve());
  EXPECT_TRUE(rec->Enabled());
  EXPECT_EQ(rec->GetDescription(), "it's a \\ comment");
  EXPECT_EQ(rec->TimeZone(), "+05:30");
  EXPECT_EQ(rec->SqlMode(), "ANSI_QUOTES,NO_BACKSLASH_ESCAPES");
  // The body as it was given (the catalogue rewrites its string literals).
  EXPECT_EQ(rec->Body(),
            "BEGIN\n  INSERT INTO \"no table\" VALUES ('a\\', '\xC3\xA4\xE2\x82\xAC');\n"
            "  SET @x = 1;\nEND");

  EXPECT_EQ(once->EventType(), myetOneTime);
  EXPECT_EQ(once->ExecuteAt(), "2030-03-04 05:06:07");
  EXPECT_EQ(once->IntervalField(), 0);
  EXPECT_FALSE(once->Preserve());
  // DISABLE ON SLAVE is read as two flags: not enabled, and disabled on the slave. The event with
  // a plain DISABLE has both off.
  EXPECT_FALSE(once->Enabled());
  EXPECT_TRUE(once->DisabledOnSlave());
  // The definer is held as plain user@host without quotes; the CREATE text adds them again.
  EXPECT_EQ(once->Definer(), "no`body@h'q%");
  EXPECT_EQ(once->TimeZone(), "-03:00");
  EXPECT_EQ(once->CharacterSetClient(), "latin1");
  EXPECT_EQ(once->Body(), "SET @y = 'x' || \"y\"");

  EXPECT_EQ(every->SqlMode(), "");
  EXPECT_EQ(every->IntervalValue(), "5");
  EXPECT_EQ(every->IntervalField(), 6);
  EXPECT_FALSE(every->Enabled());
  EXPECT_FALSE(every->DisabledOnSlave());
  // Filling the fields from the server must not count as an edit, or the next Apply would alter
  // events nobody touched.
  EXPECT_FALSE(every->GetModified());

  // Names only: the same events, nothing lost.
  db_.Events().RefreshFull();
  EXPECT_NE(db_.Events().FindByName((*fixtures_)[0].name), nullptr);
  EXPECT_EQ(db_.Events().FindByName((*fixtures_)[1].name)->ExecuteAt(), "2030-03-04 05:06:07");
}

TEST_F(ServerEvents, TheCreateTextRecreatesTheSameEventInAnotherDatabase) {
  const std::string copy_name = *prefix_ + "copy";
  PlainSession session;
  // The copy gets the collation of the test database because the last column of SHOW CREATE EVENT
  // is the database's collation. With another one the rows could not be equal.
  const std::string collation = session
                                    .Column(
                                        "SELECT DEFAULT_COLLATION_NAME FROM "
                                        "information_schema.SCHEMATA WHERE SCHEMA_NAME = '" +
                                        GetTestServer().database + "'")
                                    .at(0);
  session.Exec("CREATE DATABASE " + QuoteMySqlName(copy_name) + " COLLATE " + collation);
  // Drops the copy on every way out, also when an ASSERT returns early. It keeps a reference to
  // the session, so it has to be declared after it to be destroyed first.
  struct DropCopy {
    PlainSession& session;
    std::string name;
    ~DropCopy() { session.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(name)); }
  } drop_copy{session, copy_name};

  TMyDatabase copy;
  ConfigureMyDatabase(copy, MyTransport::kDirect, copy_name);
  ASSERT_TRUE(copy.Connect());
  const std::vector<std::string> settings = SessionSettings(copy);

  db_.Events().Refresh();
  for (const EventFixture& fixture : *fixtures_) {
    SCOPED_TRACE(fixture.name);
    TMyEvent* event = db_.Events().FindByName(fixture.name);
    ASSERT_NE(event, nullptr);
    const std::vector<std::string> original =
        ShowCreate(db_, GetTestServer().database, fixture.name);
    ASSERT_EQ(original.size(), 7u);
    // Created in the copy by applying a new event made from the one read.
    auto* created = static_cast<TMyEvent*>(copy.Events().AddItem());
    // Assign copies the fields but leaves the item new in the other list, so Apply runs the CREATE
    // text there instead of an ALTER.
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
    // The event made by Apply has to go first, or the CREATE in the script would fail on the
    // existing name.
    copy.ExecSQL("DROP EVENT " + QuoteMySqlName(fixture.name));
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
    // Includes the first event, still there from Apply. The texts can be equal because they do not
    // name a database.
    EXPECT_EQ(read->GetCreateSQL(), db_.Events().FindByName(fixture.name)->GetCreateSQL());
  }
}

TEST_F(ServerEvents, SingleEventRefreshReadsTheServersDefinition) {
  const std::string name = *prefix_ + "one'";
  PlainSession session;
  session.Exec("CREATE EVENT " + QuoteMySqlName(name) + " ON SCHEDULE EVERY 1 HOUR DO DO 1");
  TMyEvent* event = AddEvent(db_, name);
  // Only the name is known at this point. With the log cleared, the item stands for an event that
  // exists on the server, and Refresh has to find everything else by that name.
  event->ClearChanges(false);
  event->Refresh();
  EXPECT_EQ(event->IntervalField(), 5);
  EXPECT_EQ(event->Body(), "DO 1");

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
  // When the event is gone the refresh throws before it changes anything, so the values read last
  // remain, as the next line checks.
  EXPECT_THROW(event->Refresh(), EMySQLMetaRefreshFail);
  EXPECT_EQ(event->Body(), "SET @a = _latin1'b' \"c\"");
}

TEST_F(ServerEvents, AppliedChangesKeepDefinerTimeZoneAndSqlMode) {
  const std::string name = *prefix_ + "ap";
  {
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
  // Position 3, the CREATE text, is left out because it contains the comment that has just
  // changed. The other columns must stay the same.
  for (std::size_t i : {0u, 1u, 2u, 4u, 5u, 6u}) EXPECT_EQ(after[i], before[i]) << i;
  EXPECT_NE(after[3].find("DEFINER=`no``body`@`h'q%`"), std::string::npos) << after[3];
  // The start time is local to the event's time zone. An ALTER run under another zone would take
  // the same text as a different moment, so this shows that the ALTER ran under +05:30.
  EXPECT_NE(after[3].find("STARTS '2030-01-01 10:00:00'"), std::string::npos) << after[3];
  EXPECT_NE(after[3].find("COMMENT 'new ''c'' \\\\'"), std::string::npos) << after[3];
  EXPECT_EQ(SessionSettings(db_), settings);

  // Renamed.
  const std::string renamed = *prefix_ + "ap`2";
  event->SetName(renamed);
  event->Apply();
  PlainSession session;
  // The pattern fits both the old and the new name, so a single row proves that the event was
  // renamed and not copied.
  EXPECT_EQ(session.Column("SELECT event_name FROM information_schema.events WHERE "
                           "event_schema = DATABASE() AND event_name LIKE '" +
                           *prefix_ + "ap%'"),
            std::vector<std::string>{renamed});
  EXPECT_EQ(ShowCreate(db_, schema, renamed)[1], before[1]);

  // A script that fails still leaves the session's own settings.
  event->SetBody("BEGIN broken");
  // The server rejects the body only after the script has set the event's settings, so the
  // restoring part has to run on the failure path too.
  EXPECT_THROW(event->Apply(), EDatabaseError);
  EXPECT_EQ(SessionSettings(db_), settings);
  // This event is not among the fixtures, so the teardown of the suite would leave it behind.
  session.Exec("DROP EVENT " + QuoteMySqlName(renamed));
}

TEST_F(ServerEvents, ServersBefore516AreNotAskedAndOldOnesReadTheBodyColumn) {
  PlainSession log;
  test::EnableGeneralLog(log);
  auto query = db_.CreateMyQuery("SELECT CONNECTION_ID()");
  query->Open();
  // The general log holds the statements of every connection. This id limits the counts below to
  // those sent by db_.
  const long long id = query->Fields(0)->AsLargeInt();
  query->Close();
  const std::int32_t real_version = db_.ServerVersion;

  // The version is overridden on the client only; the server stays the same. Below 5.1.6 neither
  // list refresh nor the refresh of a single item may query the events, and the item "kept" must
  // survive although the server has no such event.
  db_.ServerVersion = 50105;
  AddEvent(db_, "kept");
  db_.Events().Refresh();
  db_.Events().RefreshFull();
  ASSERT_EQ(db_.Events().Count(), 1);
  db_.Events().GetItem(0)->Refresh();
  // Counts over the whole log so far, so the numbers add up from one refresh to the next and are
  // not reset between the steps.
  auto asked = [&](const std::string& part) {
    int count = 0;
    for (const std::string& statement : test::LoggedStatements(log, id))
      if (statement.find(part) != std::string::npos) ++count;
    return count;
  };
  EXPECT_EQ(asked("information_schema.events"), 0);

  db_.ServerVersion = 50111;
  db_.Events().Refresh();
  db_.ServerVersion = real_version;
  EXPECT_EQ(asked("e.event_body,"), 1);
  // A 5.1.11 server is asked for the event_body column and not for the time zone. The last check
  // of this test shows the other form, event_definition, once the real version is back.
  EXPECT_EQ(asked("e.time_zone"), 0);
  // The body comes from the CREATE statement the server shows.
  TMyEvent* every = db_.Events().FindByName((*fixtures_)[2].name);
  ASSERT_NE(every, nullptr);
  EXPECT_EQ(every->Body(), "DO 1");
  db_.Events().Refresh();
  EXPECT_EQ(asked("e.event_definition,"), 1);
}

TEST_F(ServerEvents, TheDatabaseRefreshReadsItsEvents) {
  // Calls only the refresh of the database, which has to reach the event list by itself.
  db_.Refresh();
  for (const EventFixture& fixture : *fixtures_)
    EXPECT_NE(db_.Events().FindByName(fixture.name), nullptr) << fixture.name;
}

}  // namespace
}  // namespace dv
