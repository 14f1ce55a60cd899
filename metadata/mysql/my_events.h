// The scheduled events of a MySQL database: a collection owned by the database, read from the
// server's catalogue (information_schema.events from server version 5.1.6; each body from the
// event's CREATE statement as the server shows it, since the catalogue may give the body with its
// string literals rewritten), with each event's CREATE, ALTER and DROP texts.
//
// The server keeps with an event the session settings it was created under: the time zone (in
// which STARTS, ENDS and AT are read), the sql_mode (under which the body is parsed and run) and
// the client character set and collation. The CREATE and ALTER texts set these settings of the
// session first, as the catalogue reported them, and restore the session's own afterwards, so
// that a re-created event is the event that was read; a DEFINER clause keeps its definer.
// Settings that are not known (an event made by a caller) are left as the session has them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/mysql/my_meta_item.h"
#include "platform/date_time.h"

namespace dv {

class TDataSet;

// The kind of schedule.
enum TMyEventType : std::uint8_t { myetNone = 0, myetOneTime = 1, myetRecurring = 2 };

// Servers have events from 5.1.6; from 5.1.12 the catalogue names the statement column
// event_definition (event_body before); from 5.1.17 it reports the time zone and from 5.1.21
// the client character set and collation.
inline constexpr std::int32_t kMyEventsFrom = 50106;
inline constexpr std::int32_t kMyEventDefinitionFrom = 50112;
inline constexpr std::int32_t kMyEventTimeZoneFrom = 50117;
inline constexpr std::int32_t kMyEventCharsetFrom = 50121;

class TMyEvent : public TMyMetaItem {
 public:
  using TMyMetaItem::TMyMetaItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The statement after DO.
  const std::string& Body() const { return body_; }
  // ON COMPLETION PRESERVE (true) or NOT PRESERVE.
  bool Preserve() const { return preserve_; }
  // ENABLE (true) or DISABLE.
  bool Enabled() const { return enabled_; }
  // For a disabled event: DISABLE ON SLAVE (the catalogue's SLAVESIDE_DISABLED).
  bool DisabledOnSlave() const { return disabled_on_slave_; }
  // The interval quantity as text: a number, or the catalogue's quoted text ('1 2') for units
  // of two parts.
  const std::string& IntervalValue() const { return interval_value_; }
  // The moments of the schedule as text (empty when none): a date-time in the event's time
  // zone, or an expression (CURRENT_TIMESTAMP + INTERVAL 1 HOUR).
  const std::string& ExecuteAt() const { return execute_at_; }
  const std::string& Starts() const { return starts_; }
  const std::string& Ends() const { return ends_; }
  TDateTime LastExecuted() const { return last_executed_; }
  // 0 none, 1 YEAR .. 15 MINUTE_SECOND (GetEventIntervalAsString).
  std::uint8_t IntervalField() const { return interval_field_; }
  std::uint8_t EventType() const { return event_type_; }
  // The session settings the event was created under; empty when not known.
  const std::string& TimeZone() const { return time_zone_; }
  const std::string& CharacterSetClient() const { return character_set_client_; }
  const std::string& CollationConnection() const { return collation_connection_; }

  // Each does nothing for the current value; otherwise logs "changed" unless the event is
  // loading, then stores the value.
  void SetBody(const std::string& value);
  void SetPreserve(bool value);
  void SetEnabled(bool value);
  void SetDisabledOnSlave(bool value);
  void SetIntervalValue(const std::string& value);
  void SetExecuteAt(const std::string& value);
  void SetStarts(const std::string& value);
  void SetEnds(const std::string& value);
  void SetLastExecuted(TDateTime value);
  void SetIntervalField(std::uint8_t value);
  void SetEventType(std::uint8_t value);
  void SetTimeZone(const std::string& value);
  // Store the value read from the server; nothing is logged.
  void SetCharacterSetClient(const std::string& value) { character_set_client_ = value; }
  void SetCollationConnection(const std::string& value) { collation_connection_ = value; }

  // A different comment logs "description changed" (unless loading), then the item's step.
  void SetDescription(const std::string& value) override;
  // From an event: every field above; then the item's own assignment.
  void Assign(const TPersistent& source) override;

  // "CREATE [DEFINER=user@host ]EVENT name\r\n<schedule clause>;" inside the statements that
  // set the event's session settings and restore the session's own.
  std::string GetCreateSQL() override;
  // "DROP EVENT name;" / "DROP EVENT IF EXISTS name;" for Name, or the event's own name when
  // Name is empty.
  std::string GetDropSQL(const std::string& name) override;
  std::string GetDropIfExistsSQL(const std::string& name) override;
  // The script for the logged changes: DROP, CREATE, or ALTER EVENT (rename only, the comment
  // only, or the whole schedule clause), each ALTER with the definer and session settings.
  std::string GetApplySQL() override;
  // Reads this one event again; EMySQLMetaRefreshFail when the server has no such event.
  // Without a connected database from 5.1.6 nothing happens.
  void DoRefresh() override;
  // Runs the statements of GetApplySQL one by one (the body is sent as it is, line breaks
  // included); when one fails, the session's own settings are restored before the error
  // passes on. Then the item's step.
  void Apply() override;

  // The row reader of the event queries (the dataset on one row of the detail statement).
  void ReadRow(TDataSet& dataset);
  // The schedule clause: ON SCHEDULE, ON COMPLETION, RENAME TO new_name (when given), ENABLE /
  // DISABLE, COMMENT, DO and the body; with rename_only the rename part alone.
  std::string GetScheduleClause(const std::string& new_name, bool rename_only) const;

 private:
  // A string literal for the event's statements (escaped for the sql_mode they run under).
  std::string Literal(const std::string& value) const;
  std::string DateTimeLiteral(const std::string& value) const;
  std::string DefinerClause() const;
  bool HasSessionSettings() const;
  // statement, preceded by the statements that save the session's settings and set the
  // event's, followed by those that restore the session's (statements without semicolons).
  std::vector<std::string> WithSessionSettings(const std::string& statement) const;
  std::string CreateStatement() const;
  // The statements of the change script.
  std::vector<std::string> ApplyStatements() const;

  std::string body_;
  bool preserve_ = false;
  bool enabled_ = false;
  bool disabled_on_slave_ = false;
  std::string interval_value_;
  std::string execute_at_;
  std::string starts_;
  std::string ends_;
  TDateTime last_executed_;
  std::uint8_t interval_field_ = 0;
  std::uint8_t event_type_ = myetNone;
  std::string time_zone_;
  std::string character_set_client_;
  std::string collation_connection_;
  // Whether SqlMode is the server's (an empty sql_mode is a mode of its own).
  bool sql_mode_known_ = false;
};

class TMyEvents : public TMyMetaItemsCollection {
 public:
  explicit TMyEvents(TObject* owner)
      : TMyMetaItemsCollection(MetaItemFactory<TMyEvent>(), owner, false) {}

  TMyEvent* GetItem(int index) const {
    return static_cast<TMyEvent*>(TMyMetaItemsCollection::GetItem(index));
  }
  TMyEvent* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return static_cast<TMyEvent*>(TMyMetaItemsCollection::FindByName(name, qualifier));
  }

  // The database's events with their details.
  void DoRefreshList() override;
  // The database's event names.
  void DoRefreshListFull() override;

 private:
  // Nothing is sent without a connected MySQL database from 5.1.6 on.
  void ReadEvents(bool names_only);
};

// The body of a CREATE EVENT text as the server shows it: what follows the first DO keyword
// outside names, strings and comments, after the blanks. False when the text has none.
bool MyEventBodyFromCreateText(std::string_view text, std::string& body);

// A literal that reads the same whatever the session's sql_mode: the text in single quotes
// (quotes doubled) when it holds printable ASCII characters other than the backslash only,
// otherwise a hexadecimal string literal.
std::string MyModeNeutralLiteral(const std::string& value);

}  // namespace dv
