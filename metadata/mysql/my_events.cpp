/*
 * Reads scheduled events from the server's catalogue and turns them back into CREATE, ALTER and
 * DROP statements. A refresh runs a catalogue query, fills each event from its row through the
 * setters, and then replaces the body with the one from SHOW CREATE EVENT. The setters log what
 * kind of change was made, and that log later decides which statement is built. Statements that
 * depend on the sql_mode, time zone or character set are wrapped in SET statements that save,
 * change and restore the session's values, so their order matters. Applying sends them one by one
 * and repairs the session after a failure.
 */
#include "metadata/mysql/my_events.h"

#include <functional>
#include <utility>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_quoted_text.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_triggers.h"
#include "metadata/mysql/my_type_texts.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// Column positions of the detail statement (the names-only form selects schema and name).
constexpr int kColSchema = 1;
constexpr int kColName = 2;
constexpr int kColDefiner = 3;
constexpr int kColBody = 4;
constexpr int kColEventType = 5;
constexpr int kColExecuteAt = 6;
constexpr int kColIntervalValue = 7;
constexpr int kColIntervalField = 8;
constexpr int kColSqlMode = 9;
constexpr int kColStarts = 10;
constexpr int kColEnds = 11;
constexpr int kColStatus = 12;
constexpr int kColOnCompletion = 13;
// Positions 14 and 15 are created and last_altered, which the statement selects but nothing here
// reads.
constexpr int kColLastExecuted = 16;
constexpr int kColComment = 17;
// The columns from here on are selected only from certain server versions, so readers compare
// FieldCount with the position first. Positions 19 and 20 count on time_zone standing before them
// at 18.
constexpr int kColTimeZone = 18;
constexpr int kColCharacterSetClient = 19;
constexpr int kColCollationConnection = 20;
constexpr int kNamesOnlyColSchema = 0;
constexpr int kNamesOnlyColName = 1;

// The server's error for an event it does not hold.
constexpr int kErEventDoesNotExist = 1539;

// The session variables the CREATE and ALTER texts set, and the user variables that keep the
// session's own values meanwhile.
struct SessionSetting {
  const char* variable;
  const char* saved_in;
};
constexpr SessionSetting kSqlMode{"sql_mode", "@dv_saved_sql_mode"};
constexpr SessionSetting kTimeZone{"time_zone", "@dv_saved_time_zone"};
constexpr SessionSetting kCharacterSetClient{"character_set_client",
                                             "@dv_saved_character_set_client"};
constexpr SessionSetting kCollationConnection{"collation_connection",
                                              "@dv_saved_collation_connection"};

std::string FieldText(TDataSet& dataset, int index) {
  // A position outside the row gives an empty text instead of an error, so a shorter row can be
  // read with the same code.
  if (index < 0 || index >= dataset.FieldCount()) return {};
  return dataset.Fields(index)->AsString();
}

// A date-time column as text; empty for NULL.
std::string MomentText(TDataSet& dataset, int index) {
  if (index < 0 || index >= dataset.FieldCount() || dataset.Fields(index)->IsNull()) return {};
  return dataset.Fields(index)->AsString();
}

bool ModeHas(const std::string& sql_mode, std::string_view mode) {
  std::size_t start = 0;
  // The mode text is cut at commas and each part is trimmed and compared whole, so "ANSI,
  // NO_BACKSLASH_ESCAPES" matches on its second part, while a mode that merely contains the wanted
  // word does not match. An empty text gives one empty part.
  while (start <= sql_mode.size()) {
    std::size_t end = sql_mode.find(',', start);
    if (end == std::string::npos) end = sql_mode.size();
    if (SameText(Trim(std::string_view(sql_mode).substr(start, end - start)), mode)) return true;
    start = end + 1;
  }
  return false;
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool IsUtf8Charset(const std::string& name) {
  // Only the first four characters count, so utf8, utf8mb3 and utf8mb4 all pass. A shorter name is
  // compared as it is and fails.
  return SameText(std::string_view(name).substr(0, 4), "utf8");
}

// Whether a name the catalogue reports is the one asked for. The catalogue compares without
// regard to letter case, but names differ by case where the server keeps them as given.
bool SameCatalogName(const TMyDatabase& database, const std::string& reported,
                     const std::string& wanted) {
  return database.LowerCaseNames ? AnsiSameText(reported, wanted) : reported == wanted;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool IsWordChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Bytes from 0x80 up count as word characters, so a name with multi-byte UTF-8 letters stays one
  // word and an ASCII "do" next to such a letter is not taken for a keyword.
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' ||
         b == '$' || b >= 0x80;
}

// "SET" with the session's own values again (those saved, where they were).
std::string RestoreStatement(const std::vector<SessionSetting>& settings) {
  std::string sql = "SET ";
  for (std::size_t i = 0; i < settings.size(); ++i) {
    if (i > 0) sql += ", ";
    // A user variable that was never set, or was set to NULL, makes COALESCE fall back to the
    // session's present value. The statement can therefore name settings that were not saved
    // without changing them.
    sql += std::string("SESSION ") + settings[i].variable + " = COALESCE(" + settings[i].saved_in +
           ", @@SESSION." + settings[i].variable + ")";
  }
  return sql;
}

// "SET" that forgets the saved values.
std::string ForgetStatement(const std::vector<SessionSetting>& settings) {
  std::string sql = "SET ";
  for (std::size_t i = 0; i < settings.size(); ++i) {
    if (i > 0) sql += ", ";
    // NULL marks the value as not saved. Without this, a later restore after a failure could bring
    // back a value left over from an earlier event.
    sql += std::string(settings[i].saved_in) + " = NULL";
  }
  return sql;
}

// The statements as one script, each followed by a semicolon, separated by CR LF.
std::string JoinStatements(const std::vector<std::string>& statements) {
  std::string script;
  for (const std::string& statement : statements) {
    if (!script.empty()) script += "\r\n";
    script += statement + ";";
  }
  return script;
}

// The detail statement of the event catalogue for the database (and one event when name is
// given).
std::string DetailStatement(TMyDatabase& database, const std::string* name) {
  std::string sql = "select e.event_catalog, e.event_schema, e.event_name, e.definer, e.";
  // Both columns land at the same position, so kColBody holds whichever name the server knows.
  sql += database.ServerVersion >= kMyEventDefinitionFrom ? "event_definition" : "event_body";
  sql +=
      ", e.event_type, e.execute_at, e.interval_value, e.interval_field, e.sql_mode, e.starts, "
      "e.ends, e.status, e.on_completion, e.created, e.last_altered, e.last_executed, "
      "e.event_comment";
  // Optional columns are appended at the end, which keeps the positions of the earlier ones the
  // same for every server version.
  if (database.ServerVersion >= kMyEventTimeZoneFrom) sql += ", e.time_zone";
  if (database.ServerVersion >= kMyEventCharsetFrom)
    sql += ", e.character_set_client, e.collation_connection";
  sql += " from information_schema.events e where e.event_schema=" +
         database.SqlLiteral(database.GetName());
  if (name) sql += " and e.event_name=" + database.SqlLiteral(*name);
  return sql;
}

// The body of the event as the server shows its CREATE statement. The catalogue gives the body
// with its string literals rewritten (escapes changed, introducers dropped), so that a CREATE
// text built from it would not re-create the event. False when the server does not show it.
bool ReadOriginalBody(TMyDatabase& database, const std::string& event_name, std::string& body) {
  std::string sql = "SHOW CREATE EVENT ";
  // The name is qualified because the session's current database may be a different one.
  if (!database.GetName().empty()) sql += QuoteMySqlName(database.GetName()) + ".";
  sql += QuoteMySqlName(event_name);
  std::string text;
  bool found = false;
  try {
    ExecForEachRow(&database, sql, 0, [&](TDataSet& dataset, std::int32_t) {
      // The CREATE text is the fourth column of SHOW CREATE EVENT. Only the first row with enough
      // columns is taken.
      if (found || dataset.FieldCount() < 4) return;
      text = dataset.Fields(3)->AsString();
      found = true;
    });
  } catch (const EDatabaseError& e) {
    // Not treated as an error: the caller simply keeps the body it read from the catalogue. Any
    // other server error goes on to the caller.
    if (e.ErrorCode() == kErEventDoesNotExist) return false;  // dropped meanwhile
    throw;
  }
  return found && MyEventBodyFromCreateText(text, body);
}

// The interval quantity for a statement: a plain number as it is, any other text (the catalogue
// gives a quantity of two parts in quotes: '1 2') as a string literal.
std::string IntervalQuantity(const std::string& value,
                             const std::function<std::string(const std::string&)>& literal) {
  const std::string text = Trim(value);
  // A quantity such as 5 goes into the statement without quotes.
  if (!text.empty() && IsDecimalText(text)) return text;
  std::u16string decoded;
  // The quotes of the catalogue are taken off before the text is quoted again: '1 2' with its
  // quotes becomes the bare 1 2 and then a fresh literal in the event's own escaping. Quoting it
  // directly would put the quotes inside the value. A text that does not decode is quoted as it
  // stands.
  if (DecodeSQLString(Utf8ToUtf16(text), false, decoded)) return literal(Utf16ToUtf8(decoded));
  return literal(text);
}

}  // namespace

// Finds the first DO that stands as a word of its own outside comments and quoted text, and takes
// everything after it and the blanks that follow. When there is no such DO, or nothing comes after
// it, the result is false and body is left untouched.
bool MyEventBodyFromCreateText(std::string_view text, std::string& body) {
  std::size_t pos = 0;
  const std::size_t size = text.size();
  while (pos < size) {
    const char c = text[pos];
    if (IsBlank(c)) {
      ++pos;
    } else if (text.substr(pos, 2) == "/*") {
      const std::size_t end = text.find("*/", pos + 2);
      // A comment that is never closed runs to the end of the text, so the scan ends without a
      // body.
      pos = end == std::string_view::npos ? size : end + 2;
    } else if (c == '#' ||
               (text.substr(pos, 2) == "--" &&
                (pos + 2 >= size || static_cast<unsigned char>(text[pos + 2]) <= ' '))) {
      // Two hyphens open a comment only before a blank, a control character or the end of the
      // text, as MySQL reads them; otherwise they are two minus signs and are stepped over singly.
      const std::size_t end = text.find('\n', pos);
      pos = end == std::string_view::npos ? size : end + 1;
    } else if (c == '`' || c == '\'' || c == '"') {
      // Skipped as a whole, so an event named `do` or a comment text 'DO it' cannot be mistaken
      // for the keyword.
      pos = SkipQuotedText(text, pos, true).end;
    } else if (IsWordChar(c)) {
      // The whole word is collected before the comparison, so a word that only starts with DO,
      // such as DOUBLE, is passed over.
      const std::size_t start = pos;
      while (pos < size && IsWordChar(text[pos])) ++pos;
      if (SameText(text.substr(start, pos - start), "DO")) {
        while (pos < size && IsBlank(text[pos])) ++pos;
        if (pos >= size) return false;
        body = std::string(text.substr(pos));
        return true;
      }
    } else {
      ++pos;
    }
  }
  return false;
}

// Writes a value so that it reads the same whether or not NO_BACKSLASH_ESCAPES is in force.
// Printable ASCII without a backslash becomes a quoted string, anything else a hexadecimal
// literal. An empty value gives two quotes.
std::string MyModeNeutralLiteral(const std::string& value) {
  bool plain = true;
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E || c == '\\') plain = false;
  }
  if (!plain) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex = "X'";
    for (char c : value) {
      const auto b = static_cast<unsigned char>(c);
      hex += kHex[b >> 4];
      hex += kHex[b & 0x0F];
    }
    return hex + "'";
  }
  std::string out = "'";
  for (char c : value) {
    out += c;
    // A quote is doubled, which is valid in every sql_mode: it's becomes 'it''s'.
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// ---- TMyEvent ---------------------------------------------------------------------------------

const TClassInfo& TMyEvent::StaticClassInfo() {
  static const TClassInfo info{"TMyEvent", &TMyMetaItem::StaticClassInfo(), {}};
  return info;
}

namespace {

template <class T>
void SetLogged(TMyEvent& event, T& field, const T& value) {
  // Setting the value a field already has logs nothing, so it does not lead to an ALTER statement.
  // A real change is logged before the field is overwritten.
  if (field == value) return;
  event.LogChange(mkChanged);
  field = value;
}

}  // namespace

void TMyEvent::SetBody(const std::string& value) {
  SetLogged(*this, body_, value);
}
void TMyEvent::SetPreserve(bool value) {
  SetLogged(*this, preserve_, value);
}
void TMyEvent::SetEnabled(bool value) {
  SetLogged(*this, enabled_, value);
}
void TMyEvent::SetDisabledOnSlave(bool value) {
  SetLogged(*this, disabled_on_slave_, value);
}
void TMyEvent::SetIntervalValue(const std::string& value) {
  SetLogged(*this, interval_value_, value);
}
void TMyEvent::SetExecuteAt(const std::string& value) {
  SetLogged(*this, execute_at_, value);
}
void TMyEvent::SetStarts(const std::string& value) {
  SetLogged(*this, starts_, value);
}
void TMyEvent::SetEnds(const std::string& value) {
  SetLogged(*this, ends_, value);
}
void TMyEvent::SetIntervalField(std::uint8_t value) {
  SetLogged(*this, interval_field_, value);
}
void TMyEvent::SetEventType(std::uint8_t value) {
  SetLogged(*this, event_type_, value);
}
void TMyEvent::SetTimeZone(const std::string& value) {
  SetLogged(*this, time_zone_, value);
}

void TMyEvent::SetLastExecuted(TDateTime value) {
  // The moments are compared by their stored number, and nothing is logged when it is the same.
  if (last_executed_.Value == value.Value) return;
  LogChange(mkChanged);
  last_executed_ = value;
}

void TMyEvent::SetDescription(const std::string& value) {
  if (value == GetDescription()) return;
  // Logged as a kind of its own, so that ApplyStatements can alter the comment alone without
  // writing the schedule and body again.
  LogChange(mkDescriptionChanged);
  TMyMetaItem::SetDescription(value);
}

void TMyEvent::Assign(const TPersistent& source) {
  // The fields are copied directly and not through the setters, so this block logs no changes.
  // Assigning an event to itself skips it.
  if (const auto* other = dynamic_cast<const TMyEvent*>(&source); other && other != this) {
    body_ = other->body_;
    preserve_ = other->preserve_;
    enabled_ = other->enabled_;
    disabled_on_slave_ = other->disabled_on_slave_;
    interval_value_ = other->interval_value_;
    execute_at_ = other->execute_at_;
    starts_ = other->starts_;
    ends_ = other->ends_;
    last_executed_ = other->last_executed_;
    interval_field_ = other->interval_field_;
    event_type_ = other->event_type_;
    time_zone_ = other->time_zone_;
    character_set_client_ = other->character_set_client_;
    collation_connection_ = other->collation_connection_;
    sql_mode_known_ = other->sql_mode_known_;
  }
  // Also reached when the source is not an event; the base class then deals with it alone.
  TMyMetaItem::Assign(source);
}

std::string TMyEvent::Literal(const std::string& value) const {
  // The event's statements run under its own sql_mode where it is known, else under the
  // session's.
  bool no_backslash_escapes = false;
  // A known but empty sql_mode is a fact too: backslashes then escape. Asking only whether the
  // text is empty would wrongly fall back to the session's mode.
  if (sql_mode_known_ || !SqlMode().empty()) {
    no_backslash_escapes = ModeHas(SqlMode(), "NO_BACKSLASH_ESCAPES");
  } else if (const TMyDatabase* database = GetMyDatabase()) {
    return database->SqlLiteral(value);
  }
  // Also the way out when the mode is unknown and the event has no database; backslashes are then
  // taken as escapes.
  return QuoteSQLString(std::string_view(value), true, no_backslash_escapes);
}

std::string TMyEvent::DateTimeLiteral(const std::string& value) const {
  // An expression (CURRENT_TIMESTAMP + INTERVAL 1 HOUR) is written as it is, a date-time as a
  // string literal.
  if (value.empty() || AsciiUpper(value).find("CURRENT_TIMESTAMP") != std::string::npos ||
      value.find('+') != std::string::npos || value.find('(') != std::string::npos ||
      value[0] < '0' || value[0] > '9')
    return value;
  // Only texts that begin with a digit and hold no plus sign or parenthesis get here, such as
  // 2030-01-31 10:00:00. NOW() was returned unquoted above.
  return Literal(value);
}

std::string TMyEvent::DefinerClause() const {
  // The trailing blank belongs to the clause, so callers can put EVENT straight after it whether
  // or not there is a definer.
  return Definer().empty() ? std::string() : "DEFINER=" + MyDefinerToSql(Definer()) + " ";
}

// Builds the part of a CREATE or ALTER statement that follows the event's name. The clauses have
// to come in the order of MySQL's grammar: schedule, completion, rename, state, comment and body.
// An empty new_name leaves the rename out.
std::string TMyEvent::GetScheduleClause(const std::string& new_name, bool rename_only) const {
  std::string rename;
  if (!new_name.empty()) {
    rename = "  RENAME TO " + QuoteMySqlName(new_name);
    if (rename_only) return rename;
  }
  std::string interval;
  // Unit 0 means that the event has no interval, and the text then stays empty.
  if (interval_field_ != 0)
    interval = IntervalQuantity(interval_value_,
                                [this](const std::string& text) { return Literal(text); }) +
               " " + GetEventIntervalAsString(interval_field_);
  std::string clause = "  ON SCHEDULE";
  if (event_type_ == myetOneTime) {
    clause += " AT " + DateTimeLiteral(execute_at_);
    // A one-time event may be set relative to its moment: with a quantity of 2 and the unit HOUR
    // the clause reads AT moment + INTERVAL 2 HOUR.
    if (!interval.empty()) clause += " + INTERVAL " + interval;
  } else if (event_type_ == myetRecurring) {
    clause += " EVERY " + interval;
    if (!starts_.empty()) clause += " STARTS " + DateTimeLiteral(starts_);
    if (!ends_.empty()) clause += " ENDS " + DateTimeLiteral(ends_);
  }
  clause += preserve_ ? "\r\n  ON COMPLETION PRESERVE" : "\r\n  ON COMPLETION NOT PRESERVE";
  if (!rename.empty()) clause += "\r\n" + rename;
  // The enabled flag wins: disabled_on_slave_ matters only for an event that is not enabled.
  clause += enabled_             ? "\r\n  ENABLE"
            : disabled_on_slave_ ? "\r\n  DISABLE ON SLAVE"
                                 : "\r\n  DISABLE";
  // The comment is written even when it is empty, so that an ALTER can clear the one on the
  // server.
  clause += "\r\n  COMMENT " + Literal(GetDescription()) + "  DO\r\n" + body_;
  return clause;
}

// Tells Apply whether the event's statements may have changed the session. The conditions have to
// follow those in WithSessionSettings: a setting added there but not here would not be restored
// after a failure.
bool TMyEvent::HasSessionSettings() const {
  return sql_mode_known_ || !SqlMode().empty() || !time_zone_.empty() ||
         !character_set_client_.empty() || !collation_connection_.empty();
}

// Returns the statement alone when there is nothing to set, otherwise five statements: save, set,
// the statement itself, restore and forget. They have to run in this order on one session, because
// the saved values live in its user variables.
std::vector<std::string> TMyEvent::WithSessionSettings(const std::string& statement) const {
  std::vector<std::pair<SessionSetting, std::string>> settings;
  if (sql_mode_known_ || !SqlMode().empty()) settings.emplace_back(kSqlMode, SqlMode());
  if (!time_zone_.empty()) settings.emplace_back(kTimeZone, time_zone_);
  // The statement goes to the server in UTF-8: another client character set is taken only
  // where the text reads the same in it.
  if (!character_set_client_.empty() &&
      (IsUtf8Charset(character_set_client_) || IsAscii(statement)))
    settings.emplace_back(kCharacterSetClient, character_set_client_);
  if (!collation_connection_.empty())
    settings.emplace_back(kCollationConnection, collation_connection_);
  if (settings.empty()) return {statement};
  std::vector<SessionSetting> variables;
  std::string save = "SET ", set = "SET ";
  for (std::size_t i = 0; i < settings.size(); ++i) {
    const SessionSetting& setting = settings[i].first;
    const std::string separator = i == 0 ? "" : ", ";
    save += separator + setting.saved_in + " = @@SESSION." + setting.variable;
    // This SET is read under the session's own sql_mode, which need not be the event's, so the
    // value is written in a form that both modes read alike. For a time zone the pair becomes SET
    // @dv_saved_time_zone = @@SESSION.time_zone and SET SESSION time_zone = 'SYSTEM'.
    set += separator + "SESSION " + setting.variable + " = " +
           MyModeNeutralLiteral(settings[i].second);
    variables.push_back(setting);
  }
  return {save, set, statement, RestoreStatement(variables), ForgetStatement(variables)};
}

std::string TMyEvent::CreateStatement() const {
  return "CREATE " + DefinerClause() + "EVENT " + QuoteMySqlName(GetName()) + "\r\n" +
         GetScheduleClause({}, false);
}

// Turns the change log into statements. A drop comes before everything else, then a creation,
// whose CREATE text already carries all current values; only then is an ALTER considered. An empty
// log gives no statements.
std::vector<std::string> TMyEvent::ApplyStatements() const {
  const TModifyList& log = ModifyList();
  // The server still knows the event by its old name if it was renamed before the drop.
  if (log.HasKind(mkDropped)) return {"DROP EVENT " + QuoteMySqlName(GetOldName())};
  if (log.HasKind(mkCreated)) return WithSessionSettings(CreateStatement());
  // An ALTER EVENT without a definer makes the account that runs it the event's definer.
  const std::string head = "ALTER " + DefinerClause() + "EVENT ";
  const bool changed = log.HasKind(mkChanged);
  const bool renamed = log.HasKind(mkRenamed);
  if (!changed && !renamed) {
    if (!log.HasKind(mkDescriptionChanged)) return {};
    return WithSessionSettings(head + QuoteMySqlName(GetName()) + "\r\n  COMMENT " +
                               Literal(GetDescription()));
  }
  // The ALTER has to address the event by the name the server holds, and the new name goes into
  // RENAME TO. Without a rename new_name stays empty and the clause is left out.
  const std::string target = renamed ? GetOldName() : GetName();
  const std::string new_name = renamed ? GetName() : std::string();
  return WithSessionSettings(head + QuoteMySqlName(target) + "\r\n" +
                             GetScheduleClause(new_name, !changed));
}

std::string TMyEvent::GetCreateSQL() {
  return JoinStatements(WithSessionSettings(CreateStatement()));
}

std::string TMyEvent::GetDropSQL(const std::string& name) {
  // An empty argument stands for the event's own current name.
  return "DROP EVENT " + QuoteMySqlName(name.empty() ? GetName() : name) + ";";
}

std::string TMyEvent::GetDropIfExistsSQL(const std::string& name) {
  return "DROP EVENT IF EXISTS " + QuoteMySqlName(name.empty() ? GetName() : name) + ";";
}

std::string TMyEvent::GetApplySQL() {
  return JoinStatements(ApplyStatements());
}

void TMyEvent::Apply() {
  // Statement by statement: a script runner cuts a text without regard to the sql_mode the
  // statements set (a backslash before a quote ends a string under NO_BACKSLASH_ESCAPES).
  if (TMyDatabase* database = GetMyDatabase()) {
    try {
      // With session settings, an error here can leave the session in the event's sql_mode or time
      // zone, which would affect every later statement on this shared connection.
      for (const std::string& statement : ApplyStatements()) database->ExecSQL(statement);
    } catch (...) {
      // The statements stopped between setting the event's session settings and restoring
      // the session's own: restore them here.
      if (HasSessionSettings()) {
        // It is not known which statement failed, so all four settings are named; those that were
        // not saved keep their present value.
        const std::vector<SessionSetting> all = {kSqlMode, kTimeZone, kCharacterSetClient,
                                                 kCollationConnection};
        try {
          database->ExecSQL(RestoreStatement(all));
          database->ExecSQL(ForgetStatement(all));
        } catch (const std::exception&) {
          // The error of the statement is the one to report.
        }
      }
      // The original error goes on to the caller, and the base class's Apply below is not reached.
      throw;
    }
  }
  TMetaItem::Apply();
}

void TMyEvent::ReadRow(TDataSet& dataset) {
  SetName(FieldText(dataset, kColName));
  SetDefiner(FieldText(dataset, kColDefiner));
  SetBody(FieldText(dataset, kColBody));
  const std::string type = FieldText(dataset, kColEventType);
  if (SameText(type, "ONE TIME")) {
    SetEventType(myetOneTime);
  } else if (SameText(type, "RECURRING")) {
    SetEventType(myetRecurring);
  } else {
    // The type is reset before the exception, so the event does not keep the type of an earlier
    // read. Name, definer and body have already been taken from the row by then.
    SetEventType(myetNone);
    throw EAssertionFailed("TMyEvents.DoSaveEvent: unknown value " + type + " for event type!");
  }
  SetExecuteAt(MomentText(dataset, kColExecuteAt));
  SetIntervalValue(FieldText(dataset, kColIntervalValue));
  std::string unit = AsciiUpper(FieldText(dataset, kColIntervalField));
  // The prefix has nine characters: INTERVAL_HOUR becomes HOUR.
  if (unit.rfind("INTERVAL_", 0) == 0) unit.erase(0, 9);
  SetIntervalField(unit.empty() ? 0 : static_cast<std::uint8_t>(GetEventIntervalByString(unit)));
  if (dataset.FieldCount() > kColSqlMode) {
    SetSqlMode(FieldText(dataset, kColSqlMode));
    // Set even when the column is empty, so that Literal and WithSessionSettings treat an empty
    // mode as the event's real one.
    sql_mode_known_ = true;
  }
  SetStarts(MomentText(dataset, kColStarts));
  SetEnds(MomentText(dataset, kColEnds));
  const std::string status = FieldText(dataset, kColStatus);
  SetEnabled(SameText(status, "ENABLED"));
  // A status that is neither of the two leaves both flags false, which is written as plain
  // DISABLE.
  SetDisabledOnSlave(SameText(status, "SLAVESIDE_DISABLED"));
  SetPreserve(SameText(FieldText(dataset, kColOnCompletion), "PRESERVE"));
  TDateTime last_executed;
  if (dataset.FieldCount() > kColLastExecuted && !dataset.Fields(kColLastExecuted)->IsNull()) {
    try {
      last_executed = dataset.Fields(kColLastExecuted)->AsDateTime();
    } catch (const EConvertError&) {
      // A zero date stays "never".
    }
  }
  SetLastExecuted(last_executed);
  SetDescription(FieldText(dataset, kColComment));
  if (dataset.FieldCount() > kColTimeZone) SetTimeZone(FieldText(dataset, kColTimeZone));
  // The test uses the later of the two columns, so the character set and the collation are read
  // together or not at all.
  if (dataset.FieldCount() > kColCollationConnection) {
    SetCharacterSetClient(FieldText(dataset, kColCharacterSetClient));
    SetCollationConnection(FieldText(dataset, kColCollationConnection));
  }
}

void TMyEvent::DoRefresh() {
  TMyDatabase* database = GetMyDatabase();
  // Without a connection, or on a server older than events, the refresh does nothing and raises no
  // error.
  if (!database || !database->GetConnected() || database->ServerVersion < kMyEventsFrom) return;
  const std::string schema = database->GetName();
  const std::string name = GetName();
  bool found = false;
  ExecForEachRow(database, DetailStatement(*database, &name), 0,
                 [&](TDataSet& dataset, std::int32_t) {
                   // The server may compare schema names without regard to letter case, so each
                   // row is checked again here and only the first match is used.
                   if (found || !SameCatalogName(*database, FieldText(dataset, kColSchema), schema))
                     return;
                   found = true;
                   ReadRow(dataset);
                 });
  if (!found) throw EMySQLMetaRefreshFail(name, schema);
  std::string body;
  // Runs after the row query has ended and uses the name just read from the row. If the server
  // does not show the CREATE text, the catalogue's body stays.
  if (ReadOriginalBody(*database, GetName(), body)) SetBody(body);
}

// ---- TMyEvents --------------------------------------------------------------------------------

void TMyEvents::DoRefreshList() {
  TMyMetaItemsCollection::DoRefreshList();
  ReadEvents(false);
}

void TMyEvents::DoRefreshListFull() {
  TMyMetaItemsCollection::DoRefreshListFull();
  // Asks for names only, so the details of the events are not read by this refresh.
  ReadEvents(true);
}

void TMyEvents::ReadEvents(bool names_only) {
  TMyDatabase* database = GetMyDatabase();
  if (!database || !database->GetConnected() || database->ServerVersion < kMyEventsFrom) return;
  const std::string schema = database->GetName();
  const std::string sql =
      names_only ? "select e.event_schema, e.event_name from information_schema.events e where "
                   "e.event_schema=" +
                       database->SqlLiteral(schema)
                 : DetailStatement(*database, nullptr);
  const int schema_column = names_only ? kNamesOnlyColSchema : kColSchema;
  // The first function decides whether a row belongs to this database, the second fills the item
  // from it. The name column differs between the two statements, so its position is passed along
  // with the text.
  RefreshMyCollection(
      database, *this, sql, names_only, names_only ? kNamesOnlyColName : kColName,
      [&](TMyDatabase& db, TDataSet& dataset) {
        return SameCatalogName(db, FieldText(dataset, schema_column), schema);
      },
      [names_only](TMetaNamedItem& item, TDataSet& dataset) {
        // The names-only statement has no details to read.
        if (auto* event = dynamic_cast<TMyEvent*>(&item); event && !names_only)
          event->ReadRow(dataset);
      });
  if (names_only) return;
  // The bodies as they were given (each statement runs after the list query has ended).
  for (int i = 0; i < Count(); ++i) {
    TMyEvent* event = GetItem(i);
    std::string body;
    // This costs one more statement for each event in the list. An event dropped since the list
    // was read keeps its catalogue body.
    if (ReadOriginalBody(*database, event->GetName(), body)) event->SetBody(body);
  }
}

}  // namespace dv
