/*
 * Reads a MySQL table's triggers from information_schema.triggers and turns logged changes into
 * SQL that creates, drops or re-creates them. The list query and the refresh of one trigger fill
 * the same fields, and both then ask SHOW CREATE TRIGGER for the body, which replaces the
 * catalogue's text when it can be read. A setter puts the CREATE text into the log before it
 * changes a field; the apply script later drops the trigger under its old name, creates it from
 * the current fields and keeps the logged text for undo. Which columns and clauses are used
 * depends on the server version.
 */
#include "metadata/mysql/my_triggers.h"

#include <cstdlib>

#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_quoted_text.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_dependencies.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_table.h"
#include "metadata/mysql/my_type_texts.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// Column positions of the table's trigger query. The statement selects the catalogue's
// columns in this order; the names-only form selects schema, name and table.
constexpr int kColSchema = 0;
// Positions 4 and 6 hold action_condition and action_orientation, which ReadRow does not read;
// they still have to be selected, since the positions after them count on it.
constexpr int kMyTriggersColName = 1;
constexpr int kColEvent = 2;
constexpr int kColStatement = 5;
constexpr int kColTiming = 7;
constexpr int kColTable = 8;  // the trigger's table, for the exact match of the rows
constexpr int kMyTriggersColDefiner = 9;
constexpr int kMyTriggersColSqlMode = 10;  // selected with the definer
constexpr int kColOrder = 3;
constexpr int kMyTriggersColCharsetClient = 11;  // selected with the original text
constexpr int kMyTriggersColCollationConnection = 12;
// In the names-only row position 2 holds the table, where the detail row holds the event, so
// ReadTriggers has to choose the column before it matches rows.
constexpr int kNamesOnlyColTable = 2;

// CreateText writes its own line break in front of the body, so leading ones kept from the server
// could add up each time the trigger is read and created again. Blanks and tabs stay; a text of
// line breaks alone becomes empty.
std::string StripLeadingLineBreaks(std::string text) {
  std::size_t n = 0;
  while (n < text.size() && (text[n] == '\r' || text[n] == '\n')) ++n;
  text.erase(0, n);
  return text;
}

// Whether a name the catalogue reports is the one asked for. The catalogue compares without
// regard to letter case, but names differ by case where the server keeps them as given.
bool MyTriggersSameCatalogName(const TMyDatabase& database, const std::string& reported,
                               const std::string& wanted) {
  return database.LowerCaseNames ? AnsiSameText(reported, wanted) : reported == wanted;
}

std::string MyTriggersFieldText(TDataSet& dataset, int index) {
  if (index < 0 || index >= dataset.FieldCount()) return {};
  return dataset.Fields(index)->AsString();
}

// The server's error for a trigger it does not hold.
constexpr int kErTriggerDoesNotExist = 1360;

// The scanner of a CREATE TRIGGER head: blanks, comments, quoted names and strings, words.
class CreateTextScanner {
 public:
  explicit CreateTextScanner(std::string_view text) : text_(text) {}

  std::size_t Position() const { return pos_; }
  bool AtEnd() const { return pos_ >= text_.size(); }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
  }

  void SkipBlanksAndComments() {
    // Loops because blanks and comments may alternate. Two dashes open a comment only before a
    // blank, a control character or the end of the text, as in MySQL, where 5--1 is a subtraction.
    for (;;) {
      SkipBlanks();
      if (Starts("/*")) {
        const std::size_t end = text_.find("*/", pos_ + 2);
        pos_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else if (Starts("#") ||
                 (Starts("--") && (pos_ + 2 >= text_.size() ||
                                   static_cast<unsigned char>(text_[pos_ + 2]) <= ' '))) {
        const std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else {
        return;
      }
    }
  }

  // The next token (after blanks and comments); a word comes back in word, anything else
  // leaves it empty. False at the end of the text.
  bool Next(std::string& word) {
    word.clear();
    SkipBlanksAndComments();
    if (AtEnd()) return false;
    const char c = text_[pos_];
    if (c == '`' || c == '\'' || c == '"') {
      // The token is passed over as a whole and word stays empty, so a trigger named `for` or
      // `each` in quotes cannot be taken for a keyword.
      pos_ = SkipQuotedText(text_, pos_, true).end;
    } else if (IsWordChar(c)) {
      const std::size_t start = pos_;
      while (!AtEnd() && IsWordChar(text_[pos_])) ++pos_;
      word = std::string(text_.substr(start, pos_ - start));
    } else {
      ++pos_;
    }
    return true;
  }

  // The word at the position (nothing skipped), without moving; empty when none.
  std::string PeekWord() const {
    std::size_t end = pos_;
    while (end < text_.size() && IsWordChar(text_[end])) ++end;
    return std::string(text_.substr(pos_, end - pos_));
  }

 private:
  static bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  }
  static bool IsWordChar(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' ||
           b == '$' || b >= 0x80;
  }
  bool Starts(std::string_view prefix) const { return text_.substr(pos_, prefix.size()) == prefix; }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The action statement of the trigger as the server shows its CREATE statement. The catalogue's
// action statement is not always the text that was given (string literals may come back with
// their escapes resolved), so that a CREATE text built from it could not re-create the trigger.
// False when the server does not show the statement.
bool ReadOriginalBody(TMyDatabase& database, const std::string& trigger_name, std::string& body) {
  if (database.ServerVersion < kMyShowCreateTriggerFrom) return false;
  std::string sql = "SHOW CREATE TRIGGER ";
  if (!database.GetName().empty()) sql += QuoteMySqlName(database.GetName()) + ".";
  sql += QuoteMySqlName(trigger_name);
  std::string text;
  bool found = false;
  try {
    ExecForEachRow(&database, sql, 0, [&](TDataSet& dataset, std::int32_t) {
      // Column 2 of SHOW CREATE TRIGGER is the original statement, after the name and the
      // sql_mode. Only the first row with enough columns counts.
      if (found || dataset.FieldCount() < 3) return;
      text = dataset.Fields(2)->AsString();
      found = true;
    });
  } catch (const EDatabaseError& e) {
    if (e.ErrorCode() == kErTriggerDoesNotExist) return false;  // dropped meanwhile
    throw;
  }
  return found && MyTriggerBodyFromCreateText(text, body);
}

}  // namespace

bool MyTriggerBodyFromCreateText(std::string_view text, std::string& body) {
  // Slides a window of three tokens over the head until it reads FOR EACH ROW in any letter case.
  // From CREATE TRIGGER `t` BEFORE INSERT ON `x` FOR EACH ROW FOLLOWS `a` SET NEW.b = 1 it returns
  // SET NEW.b = 1. The first match ends the search, so the same words inside the body play no
  // part; body is written only on success.
  CreateTextScanner scanner(text);
  std::string words[3];  // the last three tokens, oldest first (empty for a non-word)
  std::string word;
  while (scanner.Next(word)) {
    words[0] = std::move(words[1]);
    words[1] = std::move(words[2]);
    words[2] = word;
    if (!SameText(words[0], "FOR") || !SameText(words[1], "EACH") || !SameText(words[2], "ROW"))
      continue;
    // Only blanks are skipped here: a comment in front of the statement belongs to the body and
    // must survive a re-creation.
    scanner.SkipBlanks();
    const std::string order = scanner.PeekWord();
    if (SameText(order, "FOLLOWS") || SameText(order, "PRECEDES")) {
      scanner.Next(word);  // the keyword
      scanner.Next(word);  // the trigger it is ordered against
      scanner.SkipBlanks();
    }
    if (scanner.AtEnd()) return false;
    body = std::string(text.substr(scanner.Position()));
    return true;
  }
  return false;
}

std::string MyDefinerToSql(const std::string& definer) {
  if (definer.empty()) return {};
  // The last @ divides the parts, since a user name may contain one while a host does not:
  // a@b@localhost gives `a@b`@`localhost`.
  const std::size_t at = definer.rfind('@');
  if (at == std::string::npos) return MyBackquoted(definer);
  return MyBackquoted(definer.substr(0, at)) + "@" + MyBackquoted(definer.substr(at + 1));
}

// ---- TMyTrigger -------------------------------------------------------------------------------

const TClassInfo& TMyTrigger::StaticClassInfo() {
  static const TClassInfo info{"TMyTrigger", &TMySubItem::StaticClassInfo(), {}};
  return info;
}

// Must run before the field changes, because GetCreateSQL builds the text from the current fields.
// The first text is the one that matches the server; a later one would describe an in-between
// state the server does not hold. A trigger with a creation logged needs no former text, as its
// CREATE statement is built from the final fields.
void TMyTrigger::LogRedefined() {
  if (IsLoading()) return;
  // The log keeps only the first such text, and none for a trigger not yet on the server.
  const TModifyList& log = ModifyList();
  if (log.HasKind(mkCreated) || log.HasKind(mkRedefined)) return;
  ModifyList().AddChange(mkRedefined, GetCreateSQL());
}

void TMyTrigger::SetBody(const std::string& value) {
  if (value == body_) return;
  LogRedefined();
  body_ = value;
}

void TMyTrigger::SetTriggerEvent(std::uint8_t value) {
  if (value == trigger_event_) return;
  LogRedefined();
  trigger_event_ = value;
}

void TMyTrigger::SetTriggerType(std::uint8_t value) {
  if (value == trigger_type_) return;
  LogRedefined();
  trigger_type_ = value;
}

// Logs before the inherited setter runs, so the logged CREATE text still carries the former name.
void TMyTrigger::SetName(const std::string& value) {
  if (value == Name()) return;
  LogRedefined();
  TMySubItem::SetName(value);
}

std::string TMyTrigger::GetTableName() const {
  const auto* collection = dynamic_cast<const TMySubItems*>(GetCollection());
  if (!collection) return {};
  if (const auto* owner = dynamic_cast<const TMetaObject*>(collection->CollectionOwner()))
    return owner->GetName();
  return {};
}

void TMyTrigger::Assign(const TPersistent& source) {
  // The fields are copied directly instead of through the setters, which could log a redefinition.
  // A source of another type, or the trigger itself, goes only to the inherited assignment.
  if (const auto* other = dynamic_cast<const TMyTrigger*>(&source); other && other != this) {
    body_ = other->body_;
    trigger_event_ = other->trigger_event_;
    trigger_type_ = other->trigger_type_;
    action_order_ = other->action_order_;
    character_set_client_ = other->character_set_client_;
    collation_connection_ = other->collation_connection_;
    sql_mode_known_ = other->sql_mode_known_;
  }
  TMySubItem::Assign(source);
}

std::string TMyTrigger::GetCreateSQL() {
  return CreateText("");
}

// The definer clause is left out when none is known, and the server then takes the current user as
// definer. The order clause has to bring its own leading blank.
std::string TMyTrigger::CreateText(const std::string& order_clause) {
  std::string sql = "CREATE ";
  if (!Definer().empty()) sql += "DEFINER=" + MyDefinerToSql(Definer()) + " ";
  sql += "TRIGGER " + GetFullName(true) + " " + GetTriggerTypeAsString(trigger_type_) + " " +
         GetTriggerEventAsString(trigger_event_) + " ON " +
         MyQuoteIdentifier(GetTableName(), GetDatabase()) + "\r\n  FOR EACH ROW" + order_clause +
         "\r\n" + body_ + ";";
  return sql;
}

std::string TMyTrigger::OrderClause() const {
  const TMyDatabase* database = GetMyDatabase();
  const auto* siblings = dynamic_cast<const TMyTriggers*>(GetCollection());
  if (!database || !siblings || action_order_ <= 0) return {};
  // FOLLOWS and PRECEDES: MySQL from 5.7.2, MariaDB from 10.2.3.
  const std::int32_t version = database->ServerVersion;
  // Versions are numbered as major * 10000 + minor * 100 + patch, and from 100000 on the server is
  // taken for a MariaDB: 5.7.2 is 50702 and passes, 10.1.48 is 100148 and does not.
  if (version < 50702 || (version >= 100000 && version < 100203)) return {};
  const TMyTrigger* before = nullptr;
  const TMyTrigger* after = nullptr;
  // Finds the nearest neighbours among the triggers of the same event and timing: the greatest
  // order below this one and the smallest above it. With orders 1, 2 and 4, the trigger at 2 gets
  // FOLLOWS the one at 1, and the trigger at 1 gets PRECEDES the one at 2.
  for (int i = 0; i < siblings->Count(); ++i) {
    const TMyTrigger* other = siblings->GetItem(i);
    if (other == this || other->trigger_event_ != trigger_event_ ||
        other->trigger_type_ != trigger_type_ || other->action_order_ <= 0)
      continue;
    if (other->action_order_ < action_order_ &&
        (!before || other->action_order_ > before->action_order_))
      before = other;
    if (other->action_order_ > action_order_ &&
        (!after || other->action_order_ < after->action_order_))
      after = other;
  }
  if (before) return " FOLLOWS " + MyBackquoted(before->GetName());
  if (after) return " PRECEDES " + MyBackquoted(after->GetName());
  return {};
}

std::string TMyTrigger::WithSessionSettings(const std::string& script) const {
  TMySessionSettings settings;
  settings.SqlModeKnown = sql_mode_known_;
  settings.SqlMode = SqlMode();
  settings.CharacterSetClient = character_set_client_;
  settings.CollationConnection = collation_connection_;
  const bool ascii = MyIsAsciiText(body_) && MyIsAsciiText(GetName()) &&
                     MyIsAsciiText(GetTableName()) && MyIsAsciiText(Definer());
  std::string set_sql, restore_sql;
  MySessionSettingsSQL(settings, GetMyDatabase(), ascii, "trigger", set_sql, restore_sql);
  if (set_sql.empty()) return script;
  return set_sql + "\r\n" + script + "\r\n" + restore_sql;
}

std::string TMyTrigger::GetDropSQL(const std::string& name) {
  return "DROP TRIGGER " + MyQuoteIdentifier(name.empty() ? GetName() : name, GetDatabase()) + ";";
}

std::string TMyTrigger::GetApplySQL() {
  TModifyList& log = ModifyList();
  // Undo entries of an earlier script go first, so that repeated calls do not collect them. The
  // loop runs backwards because a deletion moves the later entries down.
  for (int i = log.Count() - 1; i >= 0; --i)
    if (log.Items(i)->Kind() == mkUndo) log.Delete(i);
  // A drop outweighs the other entries. The old name is used because the server still knows a
  // renamed trigger by it.
  if (log.HasKind(mkDropped)) return GetDropSQL(GetOldName());
  // A new trigger gets no order clause and takes the server's default place, the last among its
  // kind.
  if (log.HasKind(mkCreated)) return WithSessionSettings(GetCreateSQL());
  const int redefined = log.IndexOfKind(mkRedefined);
  if (redefined < 0) return {};
  const std::string former = log.Items(redefined)->Text();
  log.AddChange(mkUndo, former);
  return WithSessionSettings(GetDropSQL(GetOldName()) + "\r\n" + CreateText(OrderClause()));
}

// The order matters: LogRedefined gives GetApplySQL something to re-create even when nothing
// changed, and the former undo text has to be fetched before GetApplySQL deletes it and logs its
// own. The log is cleared only when both texts are built.
std::string TMyTrigger::GetModifySQL() {
  LogRedefined();
  const std::string undo = GetAlterSQL();
  const std::string apply = GetApplySQL();
  ClearChanges(false);
  return apply + undo;
}

void TMyTrigger::DoRefresh() {
  TMyDatabase* database = GetMyDatabase();
  if (!database) return;
  const bool with_definer = database->ServerVersion >= kMyTriggerDefinerFrom;
  const std::string schema = database->GetName();
  const std::string table = GetTableName();
  const std::string name = GetName();
  // This column order differs from the one in ReadTriggers, so the positions below are plain
  // numbers and not the constants at the top.
  std::string sql =
      "select t.event_manipulation, t.action_order, t.action_condition, t.action_statement, "
      "t.action_orientation, t.action_timing, t.trigger_schema, t.event_object_table, "
      "t.trigger_name";
  // The sql_mode follows the definer, the character sets follow them: all at the end, so the
  // positions above stay.
  const bool with_charsets = with_definer && database->ServerVersion >= kMyShowCreateTriggerFrom;
  if (with_definer) sql += ", t.definer, t.sql_mode";
  if (with_charsets) sql += ", t.character_set_client, t.collation_connection";
  sql += " from information_schema.triggers t where t.event_object_schema=" +
         MyQuoteIfNeeded(schema, database) +
         " and t.event_object_table=" + MyQuoteIfNeeded(table, database) +
         " and t.trigger_schema=" + MyQuoteIfNeeded(schema, database) +
         " and t.trigger_name=" + MyQuoteIfNeeded(name, database);
  bool found = false;
  ExecForEachRow(database, sql, 0, [&](TDataSet& dataset, std::int32_t) {
    // The where clause may also match names that differ in case alone; such rows are passed over,
    // or they would overwrite this trigger's fields.
    if (!MyTriggersSameCatalogName(*database, MyTriggersFieldText(dataset, 6), schema) ||
        !MyTriggersSameCatalogName(*database, MyTriggersFieldText(dataset, 7), table) ||
        MyTriggersFieldText(dataset, 8) != name)
      return;
    found = true;
    trigger_event_ =
        static_cast<std::uint8_t>(GetTriggerEventBySysValue(MyTriggersFieldText(dataset, 0)));
    trigger_type_ =
        static_cast<std::uint8_t>(GetTriggerTypeBySysValue(MyTriggersFieldText(dataset, 5)));
    body_ = StripLeadingLineBreaks(MyTriggersFieldText(dataset, 3));
    action_order_ = static_cast<std::int32_t>(
        std::strtol(MyTriggersFieldText(dataset, 1).c_str(), nullptr, 10));
    if (with_definer) {
      definer_ = MyTriggersFieldText(dataset, 9);
      sql_mode_ = MyTriggersFieldText(dataset, 10);
      sql_mode_known_ = true;
    }
    if (with_charsets) {
      character_set_client_ = MyTriggersFieldText(dataset, 11);
      collation_connection_ = MyTriggersFieldText(dataset, 12);
    }
  });
  // Runs after the row loop has ended, and only for a trigger that was found. If the statement
  // cannot be read, the catalogue's body stays.
  std::string body;
  if (found && ReadOriginalBody(*database, name, body)) body_ = body;
}

void TMyTrigger::GetDependencies(TStringList*, TStringList* used_objects, bool) {
  TMyDatabase* database = GetMyDatabase();
  if (database && used_objects)
    dependencies_known_ = ScanMyDependencies(used_objects, *this, *database, mokTrigger);
}

void TMyTrigger::ReadRow(TDataSet& dataset, bool details) {
  // The setters log a redefinition unless the trigger is loading, so a caller that wants the log
  // left alone has to have it loading first.
  SetName(MyTriggersFieldText(dataset, kMyTriggersColName));
  if (!details) return;
  SetTriggerEvent(static_cast<std::uint8_t>(
      GetTriggerEventBySysValue(MyTriggersFieldText(dataset, kColEvent))));
  SetTriggerType(static_cast<std::uint8_t>(
      GetTriggerTypeBySysValue(MyTriggersFieldText(dataset, kColTiming))));
  SetBody(StripLeadingLineBreaks(MyTriggersFieldText(dataset, kColStatement)));
  action_order_ = static_cast<std::int32_t>(
      std::strtol(MyTriggersFieldText(dataset, kColOrder).c_str(), nullptr, 10));
  // The row's width tells what was selected: 9 columns without a definer, 11 with definer and
  // sql_mode, 13 with the character sets. sql_mode_known_ keeps an empty sql_mode, which is a
  // valid setting, apart from one that was not read.
  if (dataset.FieldCount() > kMyTriggersColDefiner)
    SetDefiner(MyTriggersFieldText(dataset, kMyTriggersColDefiner));
  if (dataset.FieldCount() > kMyTriggersColSqlMode) {
    SetSqlMode(MyTriggersFieldText(dataset, kMyTriggersColSqlMode));
    sql_mode_known_ = true;
  }
  if (dataset.FieldCount() > kMyTriggersColCollationConnection) {
    character_set_client_ = MyTriggersFieldText(dataset, kMyTriggersColCharsetClient);
    collation_connection_ = MyTriggersFieldText(dataset, kMyTriggersColCollationConnection);
  }
}

// ---- TMyTriggers ------------------------------------------------------------------------------

void TMyTriggers::DoRefreshList() {
  TMySubItems::DoRefreshList();
  ReadTriggers(false);
}

void TMyTriggers::DoRefreshListFull() {
  TMySubItems::DoRefreshListFull();
  ReadTriggers(true);
}

void TMyTriggers::ReadTriggers(bool names_only) {
  TMyDatabase* database = GetMyDatabase();
  const auto* table = dynamic_cast<const TMyTable*>(CollectionOwner());
  if (!database || !table || database->ServerVersion < kMyTriggersFrom) return;
  const std::string schema = database->GetName();
  const std::string table_name = table->GetName();
  std::string sql;
  if (names_only) {
    sql = "select t.trigger_schema, t.trigger_name, t.event_object_table";
  } else {
    sql =
        "select t.trigger_schema, t.trigger_name, t.event_manipulation, t.action_order, "
        "t.action_condition, t.action_statement, t.action_orientation, t.action_timing, "
        "t.event_object_table";
    // The second limit lies above the first, so the character sets come only behind the definer
    // and sql_mode, at positions 11 and 12 as the constants say.
    if (database->ServerVersion >= kMyTriggerDefinerFrom) sql += ", t.definer, t.sql_mode";
    if (database->ServerVersion >= kMyShowCreateTriggerFrom)
      sql += ", t.character_set_client, t.collation_connection";
  }
  sql += " from information_schema.triggers t where t.event_object_schema=" +
         MyQuoteIfNeeded(schema, database) +
         " and t.event_object_table=" + MyQuoteIfNeeded(table_name, database);
  const int table_column = names_only ? kNamesOnlyColTable : kColTable;
  RefreshMyCollection(
      database, *this, sql, names_only, kMyTriggersColName,
      [&](TMyDatabase& db, TDataSet& dataset) {
        return MyTriggersSameCatalogName(db, MyTriggersFieldText(dataset, kColSchema), schema) &&
               MyTriggersSameCatalogName(db, MyTriggersFieldText(dataset, table_column),
                                         table_name);
      },
      [names_only](TMetaNamedItem& item, TDataSet& dataset) {
        if (auto* trigger = dynamic_cast<TMyTrigger*>(&item))
          trigger->ReadRow(dataset, !names_only);
      });
  if (names_only) return;
  // The bodies as they were given (each statement runs after the list query has ended).
  for (int i = 0; i < Count(); ++i) {
    TMyTrigger* trigger = GetItem(i);
    std::string body;
    if (ReadOriginalBody(*database, trigger->GetName(), body)) trigger->SetBody(body);
  }
}

}  // namespace dv
