// Scheduled events of a MySQL database: their CREATE, ALTER and DROP texts and change scripts.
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
#include "tests/support/memory_dataset.h"

namespace dv {
namespace {


// Checks the SQL that events produce, and how they read a catalogue row, with no server involved:
// the databases here are never connected. Items are filled through their setters or from an
// in-memory row, and the texts are mostly compared in full, down to the CRLF line ends. The change
// log drives the scripts: setters add to it, ClearChanges makes the present state count as the
// server's, and GetApplySQL turns what was logged since then into a CREATE, ALTER or DROP.
TMyEvent* AddEvent(TMyDatabase& database, const std::string& name) {
  auto* event = static_cast<TMyEvent*>(database.Events().AddItem());
  event->SetName(name);
  return event;
}

// ---- texts --------------------------------------------------------------------------------------

TEST(MyEventBodyFromCreateText, FindsTheBodyAfterTheFirstDoKeyword) {
  // Pairs of a CREATE text and the body expected from it. In the first, the text ends in DO DO 1:
  // the first DO closes the event's clauses and the second is the body's own statement, so the
  // result is DO 1. White space and line breaks between the keyword and the body are dropped,
  // while those inside the body stay.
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
    // A value set beforehand shows in the failing cases below that the output is written on
    // success only.
    std::string body = "unchanged";
    ASSERT_TRUE(MyEventBodyFromCreateText(text, body)) << text;
    EXPECT_EQ(body, expected) << text;
  }
  // No body can be found in an empty text, in one without the keyword, or in one where only blanks
  // follow it. In the last text the quoted DO is the event's name and the bare one is the keyword.
  for (const char* text :
       {"", "CREATE EVENT e ON SCHEDULE EVERY 1 DAY", "CREATE EVENT `DO` DO  "}) {
    std::string body = "unchanged";
    EXPECT_FALSE(MyEventBodyFromCreateText(text, body)) << text;
    EXPECT_EQ(body, "unchanged");
  }
}

// The literal must mean the same whether or not backslashes escape in the session that runs it.
TEST(MyModeNeutralLiteral, QuotesPlainTextAndWritesTheRestInHex) {
  // A doubled quote reads the same in every sql_mode, so it's stays a quoted string. A backslash
  // does not, so a\b is written as its bytes 61 5C 62. Line breaks and bytes outside ASCII go to
  // hex as well.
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

// One event's settings and the exact clause expected from them.
struct ClauseCase {
  const char* what;
  // Either myetRecurring, which uses the interval, starts and ends, or myetOneTime, which uses
  // execute_at and may add the interval to it.
  std::uint8_t type;
  std::string interval_value;
  // The unit's code; those used here are 4 for DAY, 5 for HOUR, 6 for MINUTE and 10 for DAY_HOUR,
  // with 0 for no unit.
  std::uint8_t interval_field;
  // Each may hold a plain date-time, which the clause quotes, or an SQL expression, which it
  // leaves alone.
  std::string execute_at, starts, ends;
  // If both enabled and disabled_on_slave are set, the clause says ENABLE.
  bool preserve, enabled, disabled_on_slave;
  // The sql_mode is not written into the clause, but it decides how the comment is escaped.
  std::string comment, sql_mode;
  std::string expected;
};

TEST(MyEventScheduleClause, WritesEveryPartOfTheSchedule) {
  // The end shared by the cases without a comment. An empty comment is still written out, so the
  // same clause in an ALTER can clear an old one.
  const std::string tail = "\r\n  COMMENT ''  DO\r\nDO 1";
  // The quantity '1 2' already has its quotes and gets no second pair, while 1 stays bare and
  // other text becomes a literal, so it cannot end the statement. A one-time event with unit 0
  // ignores its quantity 7; with unit 5 and quantity 2 it gets + INTERVAL 2 HOUR. With backslash
  // escapes the comment's backslash is doubled and its line break written as \n; under
  // NO_BACKSLASH_ESCAPES, found in any letter case and after a blank, both stay as they are.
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
    // A new database for every case, so no setting is left over from the one before.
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
    // The first argument is the new name for a rename; when it is empty, the clause has no RENAME
    // TO.
    EXPECT_EQ(event->GetScheduleClause("", false), c.expected);
  }
}

// The row reader of the event queries takes the interval unit as the catalogue names it, and
// also with the "INTERVAL_" prefix older servers put before it, in any letter case.
TEST(MyEventRowReader, TakesTheIntervalUnitWithOrWithoutItsPrefix) {
  // Each unit is checked twice, by its code and by the name written back into the schedule, so
  // INTERVAL_DAY_HOUR must give 10 and then DAY_HOUR without the prefix.
  const struct {
    const char* unit;  // as the row gives it
    std::uint8_t field;
    const char* schedule;
  } cases[] = {
      {"DAY", 4, "EVERY 5 DAY"},
      {"INTERVAL_DAY", 4, "EVERY 5 DAY"},
      {"interval_hour", 5, "EVERY 5 HOUR"},
      {"INTERVAL_DAY_HOUR", 10, "EVERY 5 DAY_HOUR"},
      {"MINUTE_SECOND", 15, "EVERY 5 MINUTE_SECOND"},
  };
  std::vector<test::FieldDecl> fields;
  // The order of these names fixes the column indexes used to fill the row below.
  static const char* const kNames[] = {
      "EVENT_CATALOG", "EVENT_SCHEMA", "EVENT_NAME", "DEFINER", "EVENT_DEFINITION",
      "EVENT_TYPE", "EXECUTE_AT", "INTERVAL_VALUE", "INTERVAL_FIELD", "SQL_MODE", "STARTS",
      "ENDS", "STATUS", "ON_COMPLETION", "CREATED", "LAST_ALTERED", "LAST_EXECUTED",
      "EVENT_COMMENT", "TIME_ZONE", "CHARACTER_SET_CLIENT", "COLLATION_CONNECTION"};
  for (const char* name : kNames) fields.push_back({name, ftString, 64});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    // Only the columns this event needs are filled: name, definer, definition, type, interval
    // value and unit, status and completion. The others keep a default TVariant, so the reader
    // also has to cope with a row that gives no times, sql_mode or character set.
    test::MemoryDataSet::Row row(fields.size());
    row[2] = TVariant("e");
    row[3] = TVariant("root@localhost");
    row[4] = TVariant("DO 1");
    row[5] = TVariant("RECURRING");
    row[7] = TVariant("5");
    row[8] = TVariant(c.unit);
    row[12] = TVariant("ENABLED");
    row[13] = TVariant("NOT PRESERVE");
    test::MemoryDataSet dataset(fields, {row});
    dataset.Open();
    TMyDatabase database;
    TMyEvent* event = AddEvent(database, "e");
    event->ReadRow(dataset);
    EXPECT_EQ(event->IntervalField(), c.field);
    const std::string clause = event->GetScheduleClause("", false);
    // A search is enough here, since the rest of the clause does not depend on how the unit was
    // spelled.
    EXPECT_NE(clause.find(c.schedule), std::string::npos) << clause;
  }
}

// An event "e" every 1 DAY as read from the server (an empty log), on a database that is not
// connected.
class EventTexts : public ::testing::Test {
 protected:
  // The setters log changes as they go. Clearing the log at the end is what makes the event look
  // as if it had been read from the server, so later scripts hold a test's own changes alone.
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
    event_->ClearChanges(false);
  }

  // The clause that SetUp's values give, from the schedule to the body and without the closing
  // semicolon, which the CREATE and ALTER texts add after it.
  static constexpr const char* kClause =
      "  ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 10:00:00'\r\n  ON COMPLETION PRESERVE\r\n"
      "  ENABLE\r\n  COMMENT 'c'  DO\r\nDO 1";

  TMyDatabase db_;
  // Points to the item in db_'s event list; the fixture does not delete it.
  TMyEvent* event_ = nullptr;
};

// The event has no session settings of its own here, so its CREATE text is the bare statement with
// no SET lines around it.
TEST_F(EventTexts, CreateAndDropTexts) {
  EXPECT_EQ(event_->GetCreateSQL(), std::string("CREATE EVENT `e`\r\n") + kClause + ";");
  // An empty argument means the event's present name; any other is dropped in its place, with its
  // backticks doubled.
  EXPECT_EQ(event_->GetDropSQL(""), "DROP EVENT `e`;");
  EXPECT_EQ(event_->GetDropSQL("x`y"), "DROP EVENT `x``y`;");
  EXPECT_EQ(event_->GetDropIfExistsSQL(""), "DROP EVENT IF EXISTS `e`;");
  EXPECT_EQ(event_->GetDropIfExistsSQL("o'`ld"), "DROP EVENT IF EXISTS `o'``ld`;");

  event_->SetName("it's`");
  // The definer is split into user and host and each part quoted on its own, so the backtick is
  // doubled and the single quote needs nothing.
  event_->SetDefiner("no`body@h'q%");
  EXPECT_EQ(event_->GetCreateSQL(),
            std::string("CREATE DEFINER=`no``body`@`h'q%` EVENT `it's```\r\n") + kClause + ";");
}

TEST_F(EventTexts, TheCreateTextRunsUnderTheEventsSessionSettings) {
  event_->SetSqlMode("NO_BACKSLASH_ESCAPES");
  event_->SetTimeZone("+05:30");
  event_->SetCharacterSetClient("utf8mb4");
  event_->SetCollationConnection("utf8mb4_general_ci");
  // The script saves the session's values in user variables, switches to the event's, creates it,
  // restores the values and clears the variables. The CREATE has to sit between the switch and the
  // restore, because the server stores the settings in force at that moment. COALESCE keeps the
  // current value when a variable is NULL, as it would be if the saving statement had not run;
  // setting NULL would fail.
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
  // In UTF-8 this letter is the two bytes C3 A4, which latin1 would read as two characters. The
  // character set is therefore left out of the script, while the collation is still set.
  event_->SetBody("SET @a = '\xC3\xA4'");
  EXPECT_EQ(event_->GetCreateSQL().find("character_set_client = 'latin1'"), std::string::npos);
  EXPECT_NE(event_->GetCreateSQL().find("collation_connection = 'utf8mb4_general_ci'"),
            std::string::npos);
}

// Goes through the kinds of log entries one after another on the same event, clearing the log
// between them so that each script shows a single kind or a chosen mix.
TEST_F(EventTexts, ChangeScriptsFollowTheLog) {
  EXPECT_EQ(event_->GetApplySQL(), "");

  // Renamed only: the rename part alone.
  event_->SetName("e2");
  // The statement must address the event by the name the server still knows, e, although the item
  // is already called e2.
  EXPECT_EQ(event_->GetApplySQL(), "ALTER EVENT `e`\r\n  RENAME TO `e2`;");
  // Renamed and changed: the whole clause with the rename.
  event_->SetBody("DO 2");
  EXPECT_EQ(event_->GetApplySQL(),
            "ALTER EVENT `e`\r\n" + event_->GetScheduleClause("e2", false) + ";");
  // The rename has its fixed place in the ALTER syntax, after ON COMPLETION and before the ENABLE
  // part.
  EXPECT_NE(event_->GetScheduleClause("e2", false)
                .find("ON COMPLETION PRESERVE\r\n  RENAME TO `e2`\r\n  ENABLE"),
            std::string::npos);
  // From here on e2 counts as the server's name, so the next scripts alter e2 and have no rename.
  event_->ClearChanges(false);

  // A new comment logs both kinds: the whole statement.
  event_->SetDescription("it's new");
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
  // Cleared at once, so the definer counts as already on the server and the change of Preserve is
  // the only one logged.
  event_->ClearChanges(false);
  event_->SetPreserve(false);
  // Searching backwards from position 0 can match at the start alone, so this checks how the
  // script begins.
  EXPECT_EQ(event_->GetApplySQL().rfind("ALTER DEFINER=`u`@`h` EVENT `e2`\r\n", 0), 0u);
  event_->ClearChanges(false);

  event_->ModifyList().AddChange(mkDropped, "e2");
  // A logged drop gives just the DROP statement, under the event's present name.
  EXPECT_EQ(event_->GetApplySQL(), "DROP EVENT `e2`;");
  TMyEvent* added = AddEvent(db_, "fresh");
  added->SetEventType(myetOneTime);
  added->SetExecuteAt("2030-01-01 00:00:00");
  // The log of an added item was never cleared, so applying it means creating it.
  EXPECT_EQ(added->GetApplySQL(), added->GetCreateSQL());
}

// Setting a value that is already there must leave the log empty, and Assign must carry over every
// property, even between two databases.
TEST_F(EventTexts, SettersLogOnlyRealChangesAndAssignCopiesEverything) {
  // These are the values from SetUp, so none of the three calls may log anything.
  event_->SetBody("DO 1");
  event_->SetStarts("2030-01-01 10:00:00");
  event_->SetDescription("c");
  EXPECT_FALSE(event_->GetModified());
  event_->SetLastExecuted(TDateTime(5.5));
  // The time of the last run appears in no script, yet setting it is logged as a change like any
  // other.
  EXPECT_TRUE(event_->ModifyList().HasKind(mkChanged));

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
  // Assign replaces the name the copy was added under.
  EXPECT_EQ(copy->GetName(), "e");
  // Equal CREATE texts cover the schedule, body, comment, definer and session settings in one go.
  // The checks after it name single properties, among them the last run, which the text does not
  // hold.
  EXPECT_EQ(copy->GetCreateSQL(), event_->GetCreateSQL());
  EXPECT_EQ(copy->LastExecuted().Value, 5.5);
  EXPECT_EQ(copy->IntervalField(), 4);
  EXPECT_EQ(copy->EventType(), myetRecurring);
  EXPECT_TRUE(copy->DisabledOnSlave());
  EXPECT_EQ(copy->TimeZone(), "+01:00");
  EXPECT_EQ(copy->SqlMode(), "ANSI");
}

// Without a connection the refreshes return without an error and keep what is there: the local
// event stays in the list and its body is not emptied.
TEST_F(EventTexts, WithoutAConnectedServerNothingIsReadAndNothingIsLost) {
  db_.Events().Refresh();
  db_.Events().RefreshFull();
  ASSERT_EQ(db_.Events().Count(), 1);
  event_->Refresh();
  EXPECT_EQ(event_->Body(), "DO 1");
}

}  // namespace
}  // namespace dv
