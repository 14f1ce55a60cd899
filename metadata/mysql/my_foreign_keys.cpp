// The foreign keys of a MySQL table (see the header).
#include "metadata/mysql/my_foreign_keys.h"

#include <string_view>

#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/sql_quoted_text.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_meta_item.h"
#include "metadata/mysql/my_table.h"
#include "platform/dataset.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// Reads a table's foreign keys from the server, keeps edits to them in a change log and writes the
// SQL that applies or undoes those edits. ReadForeignKeys takes the CREATE TABLE text, or on older
// servers the table comment, and the matching parser turns it into TMyForeignKeyText records,
// which AddKeys passes through the setters of new TMyForeignKey items. The setters log the old
// definition before they store a new value, and that order matters because GetApplySQL builds the
// undo statement from it. Apply runs the script; CancelChanges may run the undo.
constexpr std::string_view kCrLf = "\r\n";
// Servers from which foreign keys exist, from which SHOW CREATE TABLE shows them and from which
// the actions of ON DELETE and ON UPDATE are written.
constexpr std::int32_t kForeignKeysFrom = 32344;
// Decides the source in ReadForeignKeys: version 32349 is below it and is read from the table
// comment, while 32350 and the unknown version 0 use the CREATE TABLE text.
constexpr std::int32_t kCreateTextFrom = 32350;
constexpr std::int32_t kOnDeleteFrom = 32350;
constexpr std::int32_t kOnUpdateFrom = 40008;

// A version of 0 stands for "no server known" and passes every test.
bool VersionFrom(std::int32_t version, std::int32_t from) {
  return version == 0 || version >= from;
}

// ---- Tokens of a CREATE TABLE text -----------------------------------------------------------

struct Token {
  std::string text;
  // Keeps a quoted name apart from syntax: a column named `FOREIGN` or `,` matches neither IsWord
  // nor IsSymbol.
  bool quoted = false;
  // Set when nothing but blanks was left; the text is then empty and the name, word and symbol
  // tests all fail.
  bool end = false;
};

// String quotes count as well as name quotes, so a comma or parenthesis inside a column comment or
// default is swallowed with its string and cannot start an element.
bool IsQuoteChar(char c) {
  return c == '`' || c == '"' || c == '\'';
}

// The dot is a delimiter, so an unquoted db.t comes as three tokens, which ParseElement relies on;
// an underscore is none and stays inside its word.
bool IsDelimiter(char c) {
  return c != '\0' && std::string_view(".,/\\;:(){}[]*+-<=>!~").find(c) != std::string_view::npos;
}

bool MyForeignKeysIsBlank(char c) {
  // Without the cast, bytes from 128 up would be negative where char is signed, and the letters of
  // a UTF-8 name would count as blanks.
  return static_cast<unsigned char>(c) <= 32;
}

// Moves forward only and cannot put a token back, so the parsing functions hand the first token
// they did not use to their caller. It keeps a view: the text must outlive it.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  Token Next() {
    while (pos_ < text_.size() && MyForeignKeysIsBlank(text_[pos_])) ++pos_;
    Token token;
    if (pos_ >= text_.size()) {
      token.end = true;
      return token;
    }
    const char c = text_[pos_];
    if (IsQuoteChar(c)) {
      ReadQuoted(token);
      return token;
    }
    if (IsDelimiter(c)) {
      token.text.assign(1, c);
      ++pos_;
      return token;
    }
    // The first character has passed the blank, quote and delimiter tests above, so a word has at
    // least one character and each call makes progress.
    while (pos_ < text_.size()) {
      const char ch = text_[pos_];
      if (MyForeignKeysIsBlank(ch) || IsDelimiter(ch) || IsQuoteChar(ch)) break;
      token.text += ch;
      ++pos_;
    }
    return token;
  }

 private:
  // A quoted name or string: the quote character doubled stands for itself; inside string
  // quotes a backslash escapes the next character (kept as written: only the end matters).
  void ReadQuoted(Token& token) {
    token.quoted = true;
    pos_ = ReadQuotedText(text_, pos_, true, TQuotedValue::kAsWritten, token.text).end;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

bool IsWord(const Token& token, std::string_view word) {
  return !token.end && !token.quoted && SameText(token.text, word);
}

bool IsSymbol(const Token& token, char symbol) {
  return !token.end && !token.quoted && token.text.size() == 1 && token.text[0] == symbol;
}

// Whether the token can be a name: quoted, or a word that is no delimiter.
bool IsName(const Token& token) {
  if (token.end) return false;
  // A quoted token is a name whatever it contains, even a single delimiter character.
  if (token.quoted) return true;
  return !(token.text.size() == 1 && IsDelimiter(token.text[0]));
}

// Reads "a, b)" after an opening parenthesis. True when the list is complete; Pending is then
// the closing parenthesis, else the token that did not fit.
bool ReadNameList(Tokenizer& tokens, std::vector<std::string>& names, Token& pending) {
  // For "a, b)" names becomes a and b, and pending the parenthesis. An empty list fails at once
  // with ")" pending. Names read before a failure stay in the vector, which does no harm as
  // ParseElement then drops the whole key.
  Token token = tokens.Next();
  while (true) {
    if (!IsName(token)) {
      pending = token;
      return false;
    }
    names.push_back(token.text);
    token = tokens.Next();
    if (IsSymbol(token, ',')) {
      token = tokens.Next();
      continue;
    }
    pending = token;
    return IsSymbol(token, ')');
  }
}

// One referential action after ON DELETE / ON UPDATE. Token holds its first word; it is left on
// the first token after the action.
TMyFKAction ReadAction(Tokenizer& tokens, Token& token) {
  // The result when the words form no known action, as in NO without ACTION. The token then stays
  // on the word that did not fit, so the caller can go on from there.
  TMyFKAction action = myfkaRestrict;
  if (IsWord(token, "NO")) {
    token = tokens.Next();
    if (!IsWord(token, "ACTION")) return action;
    action = myfkaNoAction;
  } else if (IsWord(token, "RESTRICT")) {
    action = myfkaRestrict;
  } else if (IsWord(token, "CASCADE")) {
    action = myfkaCascade;
  } else if (IsWord(token, "SET")) {
    token = tokens.Next();
    if (IsWord(token, "NULL"))
      action = myfkaSetNull;
    else if (IsWord(token, "DEFAULT"))
      action = myfkaSetDefault;
    else
      return action;
  } else {
    return action;
  }
  // Reached after a recognised action alone, with token on its last word; this steps past it so
  // that the ON loop can test for a second rule.
  token = tokens.Next();
  return action;
}

// One element after a comma. A key is kept only once its FOREIGN KEY pattern is complete; the
// result is the first token the element did not use.
Token ParseElement(Tokenizer& tokens, std::vector<TMyForeignKeyText>& keys) {
  // Filled step by step and dropped by every early return, so a column or index definition leaves
  // no half-read key. Even the comma of decimal(10,2) leads here: the token 2 is not FOREIGN and
  // goes back to the main loop.
  TMyForeignKeyText key;
  Token token = tokens.Next();
  if (IsWord(token, "CONSTRAINT")) {
    token = tokens.Next();
    // CONSTRAINT FOREIGN KEY has no name.
    if (IsName(token) && !IsWord(token, "FOREIGN")) {
      key.Name = token.text;
      token = tokens.Next();
    }
  }
  // Returning the token instead of reading on matters: it may be the comma that starts the next
  // element.
  if (!IsWord(token, "FOREIGN")) return token;
  token = tokens.Next();
  if (!IsWord(token, "KEY")) return token;
  token = tokens.Next();
  // FOREIGN KEY may name its index before the column list.
  if (IsName(token)) token = tokens.Next();
  if (!IsSymbol(token, '(')) return token;
  if (!ReadNameList(tokens, key.Columns, token)) return token;
  token = tokens.Next();
  if (!IsWord(token, "REFERENCES")) return token;
  token = tokens.Next();
  if (!IsName(token)) return token;
  key.ReferencedTable = token.text;
  token = tokens.Next();
  if (IsSymbol(token, '.')) {
    token = tokens.Next();
    if (!IsName(token)) return token;
    // The dot shows that the name read first was the database: for `d`.`p` it moves from
    // ReferencedTable to ReferencedDatabase, and p takes its place.
    key.ReferencedDatabase = key.ReferencedTable;
    key.ReferencedTable = token.text;
    token = tokens.Next();
  }
  if (!IsSymbol(token, '(')) return token;
  if (!ReadNameList(tokens, key.ReferencedColumns, token)) return token;
  token = tokens.Next();
  if (IsWord(token, "MATCH")) {
    // Drops the word after MATCH unread, as the key has no field for it; the next call fetches the
    // token behind it.
    tokens.Next();
    token = tokens.Next();
  }
  while (IsWord(token, "ON")) {
    token = tokens.Next();
    TMyFKAction* rule = nullptr;
    if (IsWord(token, "DELETE"))
      rule = &key.OnDelete;
    else if (IsWord(token, "UPDATE"))
      rule = &key.OnUpdate;
    // ON followed by another word ends the rules but not the key, which is complete since its
    // referenced column list.
    if (!rule) break;
    token = tokens.Next();
    *rule = ReadAction(tokens, token);
  }
  // The MATCH and ON parts are optional, so a key without them arrives here with the default
  // actions of TMyForeignKeyText.
  keys.push_back(std::move(key));
  return token;
}

std::vector<std::string> SplitCommaText(std::string_view text) {
  TStringList list;
  list.SetCommaText(text);
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) {
    // Items are trimmed and blank ones dropped, so a stray comma yields no column with an empty
    // name.
    std::string item = Trim(list[i]);
    if (!item.empty()) items.push_back(std::move(item));
  }
  return items;
}

// A LIKE pattern that matches exactly the text.
std::string LikePatternFor(const std::string& text) {
  // Turns my_t into my\_t. Unescaped, the underscore would stand for any character and SHOW TABLE
  // STATUS would also report a table such as myxt.
  std::string pattern;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// Runs body with the query of sql open on the database, closing it in every case.

TStringList ToStringList(const std::vector<std::string>& items) {
  TStringList list;
  for (const std::string& item : items) list.Add(item);
  return list;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parsers

std::vector<TMyForeignKeyText> ParseMyCreateTableForeignKeys(std::string_view text) {
  std::vector<TMyForeignKeyText> keys;
  Tokenizer tokens(text);
  Token token = tokens.Next();
  while (!token.end) {
    // An element is tried after a comma only, so the first entry in the parentheses is passed
    // over, as SHOW CREATE TABLE lists columns before keys. The token ParseElement returns is
    // tested again here, which keeps a directly following comma from being lost.
    if (IsSymbol(token, ','))
      token = ParseElement(tokens, keys);
    else
      token = tokens.Next();
  }
  return keys;
}

// Parses parts such as "(a) REFER db/p(id) ON DELETE CASCADE": column a, database db, table p,
// referenced column id, and CASCADE passed to GetMyFKAction. This form carries no constraint name,
// so Name is not set. Parts are separated by semicolons; a part that breaks the pattern ends the
// parsing, and the keys found before it are returned.
std::vector<TMyForeignKeyText> ParseMyInnoDBCommentForeignKeys(std::string_view comment) {
  static constexpr std::string_view kRefer = ") REFER ";
  static constexpr std::string_view kOnDelete = "ON DELETE ";
  static constexpr std::string_view kOnUpdate = "ON UPDATE ";
  std::vector<TMyForeignKeyText> keys;
  std::string text(comment);
  // The search runs on an upper-case copy to ignore case, while the names are cut from the
  // original at the same positions to keep their spelling.
  std::size_t marker = AsciiUpper(text).find(kRefer);
  while (marker != std::string::npos) {
    // The own columns follow the last "(" before the marker (which skips the free-space note).
    const std::size_t open = text.rfind('(', marker);
    if (open != std::string::npos) text.erase(0, open + 1);
    text = Trim(text);
    // Erasing and trimming have shifted the text, so the old marker position no longer holds.
    marker = AsciiUpper(text).find(kRefer);
    if (marker == std::string::npos) break;
    TMyForeignKeyText key;
    key.Columns = SplitCommaText(std::string_view(text).substr(0, marker));
    text = Trim(std::string_view(text).substr(marker + kRefer.size()));

    std::size_t paren = text.find('(');
    const std::size_t slash = text.find('/');
    // A slash names a database only when it stands before the parenthesis. In "p(id); (b) REFER
    // db/q(id)" the first slash belongs to the next key and must not be used for p.
    if (slash != std::string::npos && (paren == std::string::npos || slash < paren)) {
      key.ReferencedDatabase = Trim(std::string_view(text).substr(0, slash));
      text.erase(0, slash + 1);
      paren = text.find('(');
    }
    if (paren == std::string::npos) break;
    key.ReferencedTable = Trim(std::string_view(text).substr(0, paren));
    const std::size_t close = text.find(')', paren);
    if (close == std::string::npos) break;
    key.ReferencedColumns =
        SplitCommaText(std::string_view(text).substr(paren + 1, close - paren - 1));

    // The actions of this key end at its semicolon. Without this limit a key with no ON DELETE
    // would take over the one of a later key.
    const std::size_t semicolon = text.find(';', close);
    const std::size_t part_end = semicolon == std::string::npos ? text.size() : semicolon;
    const std::string upper = AsciiUpper(text);
    std::size_t on_delete = upper.find(kOnDelete, close);
    std::size_t on_update = upper.find(kOnUpdate, close);
    if (on_delete != std::string::npos && on_delete > part_end) on_delete = std::string::npos;
    if (on_update != std::string::npos && on_update > part_end) on_update = std::string::npos;
    // Cuts the words of one action, up to the other marker when that follows and otherwise to the
    // end of the part, so the two clauses may come in either order.
    auto words = [&](std::size_t from, std::size_t other, std::size_t marker_size) {
      const std::size_t start = from + marker_size;
      const std::size_t stop = other != std::string::npos && other > from ? other : part_end;
      return stop > start ? text.substr(start, stop - start) : std::string();
    };
    if (on_delete != std::string::npos)
      key.OnDelete = GetMyFKAction(words(on_delete, on_update, kOnDelete.size()));
    if (on_update != std::string::npos)
      key.OnUpdate = GetMyFKAction(words(on_update, on_delete, kOnUpdate.size()));
    keys.push_back(std::move(key));

    // Removes the finished part, so the next search cannot find it again; after the last part the
    // text is empty and the loop ends.
    text.erase(0, semicolon == std::string::npos ? text.size() : semicolon + 1);
    marker = AsciiUpper(text).find(kRefer);
  }
  return keys;
}

// ---------------------------------------------------------------------------------------------
// Foreign keys

const TClassInfo& TMyForeignKey::StaticClassInfo() {
  static const TClassInfo info{"TMyForeignKey", &TMetaForeignKey::StaticClassInfo(), {}};
  return info;
}

TMyTable* TMyForeignKey::GetOwnerTable() const {
  // Null when the owner is no TMyTable; TableName and GetApplySQL test for this.
  return dynamic_cast<TMyTable*>(GetOwnerObject());
}

TMyDatabase* TMyForeignKey::GetMyDatabase() const {
  return dynamic_cast<TMyDatabase*>(GetDatabase());
}

std::string TMyForeignKey::Quote(const std::string& name) const {
  return MyQuoteFKIdentifier(name, GetDatabase());
}

std::string TMyForeignKey::TableName() const {
  const TMyTable* table = GetOwnerTable();
  return table ? MyQuoteIdentifier(table->Name(), GetDatabase()) : std::string();
}

// Must run before the field changes: GetCreateSQL describes the current values, and GetApplySQL
// later uses the logged text as the definition to restore. Nothing is logged while loading, as
// those values are no edits.
void TMyForeignKey::LogRedefined() {
  if (IsLoading()) return;
  ModifyList().AddChange(mkRedefined, GetCreateSQL());
}

void TMyForeignKey::SetReferencedDatabase(const std::string& value) {
  if (value == referenced_database_) return;
  LogRedefined();
  referenced_database_ = value;
}

void TMyForeignKey::SetName(const std::string& value) {
  if (value == Name()) return;
  LogRedefined();
  TMetaForeignKey::SetName(value);
}

void TMyForeignKey::SetColumns(const TStringList& list) {
  // Compares the joined text, so the same columns in another order count as a change; the order
  // pairs them with the referenced columns.
  if (&list == &columns_ || list.Text() == columns_.Text()) return;
  LogRedefined();
  TMetaForeignKey::SetColumns(list);
}

void TMyForeignKey::SetReferencedColumns(const TStringList& list) {
  if (&list == &referenced_columns_ || list.Text() == referenced_columns_.Text()) return;
  LogRedefined();
  TMetaForeignKey::SetReferencedColumns(list);
}

void TMyForeignKey::SetReferencedTable(const std::string& text) {
  if (&text == &referenced_table_ || text == referenced_table_) return;
  LogRedefined();
  TMetaForeignKey::SetReferencedTable(text);
}

// Stores an action in the field passed by SetOnDelete or SetOnUpdate. A value that is unchanged,
// out of range or not admitted for the server version is ignored without an error, as is any value
// when there is no database to give the version.
void TMyForeignKey::SetAction(int rule, TMyFKAction value, TMyFKAction& field) {
  if (value == field || value < myfkaRestrict || value > myfkaSetDefault) return;
  const TMyDatabase* database = GetMyDatabase();
  if (!database) return;
  const TMyFKActions allowed = GetMyFKAllowedActions(rule, database->ServerVersion);
  // What the server reports about a key it holds is kept as it is.
  const bool admitted = (allowed & MyFKActionBit(value)) != 0 ||
                        (value == myfkaSetDefault && allowed != 0 && IsLoading());
  if (!admitted) return;
  LogRedefined();
  field = value;
}

void TMyForeignKey::SetOnDelete(TMyFKAction value) {
  SetAction(kMyFKRuleDelete, value, on_delete_);
}

void TMyForeignKey::SetOnUpdate(TMyFKAction value) {
  SetAction(kMyFKRuleUpdate, value, on_update_);
}

void TMyForeignKey::Assign(const TPersistent& source) {
  TMetaForeignKey::Assign(source);
  if (const auto* key = dynamic_cast<const TMyForeignKey*>(&source); key && key != this) {
    // Copied straight into the fields, bypassing the setters with their logging and version test.
    // A source of another class gives only what the base Assign takes from it.
    referenced_database_ = key->referenced_database_;
    on_delete_ = key->on_delete_;
    on_update_ = key->on_update_;
  }
}

// Builds the definition without ALTER TABLE, which GetAddSQL puts around it, for example
// CONSTRAINT `f` FOREIGN KEY (`a`) REFERENCES `p` (`id`) ON DELETE CASCADE. It is empty without a
// database, since the version decides which actions are written.
std::string TMyForeignKey::GetCreateSQL() {
  const TMyDatabase* database = GetMyDatabase();
  if (!database) return {};
  const std::int32_t version = database->ServerVersion;
  std::string actions;
  // RESTRICT is left out because InnoDB treats a missing clause the same way.
  if (VersionFrom(version, kOnDeleteFrom) && on_delete_ != myfkaRestrict)
    actions = "ON DELETE " + GetMyFKActionName(on_delete_);
  if (VersionFrom(version, kOnUpdateFrom) && on_update_ != myfkaRestrict) {
    if (!actions.empty()) actions += " ";
    actions += "ON UPDATE " + GetMyFKActionName(on_update_);
  }
  // Database and table are two names: a dot inside a quoted name belongs to the name.
  std::string table = Quote(ReferencedTable());
  // The database name is written only for a key into another database; AddKeys fills it in for
  // local keys too.
  if (!referenced_database_.empty() && referenced_database_ != database->GetName())
    table = Quote(referenced_database_) + "." + table;
  auto column_list = [this](const TStringList& columns) {
    std::string result;
    for (int i = 0; i < columns.Count(); ++i) {
      if (i > 0) result += ", ";
      result += Quote(columns[i]);
    }
    return result;
  };
  std::string result = "FOREIGN KEY (" + column_list(Columns()) + ") REFERENCES " + table + " (" +
                       column_list(ReferencedColumns()) + ")";
  if (!actions.empty()) result += " " + actions;
  // Without a name the CONSTRAINT part is omitted and the server picks one.
  if (!Name().empty()) result = "CONSTRAINT " + Quote(Name()) + " " + result;
  return result;
}

std::string TMyForeignKey::GetDropSQL(const std::string& name) {
  // GetApplySQL passes the old name here, because after a rename the server still knows the key by
  // that one.
  return "ALTER TABLE " + TableName() + " DROP FOREIGN KEY " + Quote(name.empty() ? Name() : name) +
         ";";
}

std::string TMyForeignKey::GetAddSQL(const std::string& definition) {
  // A given definition replaces the current one; this is how the undo statement re-creates the key
  // as it was before the edit.
  return "ALTER TABLE " + TableName() + " ADD " +
         (definition.empty() ? GetCreateSQL() : definition) + ";";
}

// Not a pure getter: it rewrites the undo entries in the log. A drop takes precedence over a
// creation, and a creation over a redefinition, since a new key needs one ADD with its final
// values.
std::string TMyForeignKey::GetApplySQL() {
  if (!GetOwnerTable() || !GetMyDatabase()) return {};
  TModifyList& log = ModifyList();
  // Removes undo entries of an earlier call, so repeated calls do not pile them up. Going
  // backwards keeps the indexes still to be visited valid.
  for (int i = log.Count() - 1; i >= 0; --i)
    if (log.Items(i)->Kind() == mkUndo) log.Delete(i);
  if (log.HasKind(mkDropped)) return GetDropSQL(GetOldName());
  if (log.HasKind(mkCreated)) return GetAddSQL();
  const int redefined = log.IndexOfKind(mkRedefined);
  if (redefined < 0) return {};
  const std::string before = log.Items(redefined)->Text();
  // MySQL cannot alter a foreign key in place, so a change is a DROP followed by an ADD. If the
  // DROP succeeds and the ADD fails, this entry holds the statement that brings the old key back.
  log.AddChange(mkUndo, GetAddSQL(before));
  return GetDropSQL(GetOldName()) + std::string(kCrLf) + GetAddSQL();
}

void TMyForeignKey::DoRefresh() {
  TMetaForeignKey::DoRefresh();
}

void TMyForeignKey::Apply() {
  if (TMyDatabase* database = GetMyDatabase()) {
    const std::string sql = GetApplySQL();
    // If the script throws, the base Apply below is not reached and the edit is not taken as
    // applied.
    if (!sql.empty()) database->ExecScript(sql);
  }
  TMetaForeignKey::Apply();
}

void TMyForeignKey::CancelChanges() {
  // The undo runs only when this state flag is set, and before the base cancel, because its
  // statements come from the change log.
  if ((StateFlags() & kUndoOnCancel) != 0) {
    if (TMyDatabase* database = GetMyDatabase()) {
      try {
        const std::string undo = GetAlterSQL();
        if (!undo.empty()) database->ExecScript(undo);
      } catch (const std::exception&) {
        // Undoing on the server is best effort; the local cancel below always runs.
      }
    }
  }
  TMetaForeignKey::CancelChanges();
}

std::string TMyForeignKey::GetAlterSQL() {
  // Despite the name, these are the undo statements for CancelChanges, not the forward change,
  // which GetApplySQL writes.
  return UndoStatements(ModifyList());
}

// ---------------------------------------------------------------------------------------------
// Foreign-key lists

void TMyForeignKeys::DoRefreshList() {
  TMetaForeignKeys::DoRefreshList();
  ReadForeignKeys();
}

void TMyForeignKeys::DoRefreshListFull() {
  TMetaForeignKeys::DoRefreshListFull();
  ReadForeignKeys();
}

std::string TMyForeignKeys::ResolveTableName(const std::string& name) const {
  const TMetaDatabase* database = GetDatabase();
  if (!database) return name;
  // The list as it is: resolving never reads it from the server.
  const TMetaTables& tables = database->Tables();
  // The exact spelling is tried over the whole list first, so with both Orders and orders present
  // each resolves to itself. The second pass ignores case: orders finds Orders when that is the
  // only one. An unknown name is returned as it came.
  for (int i = 0; i < tables.Count(); ++i)
    if (tables.GetItem(i)->Name() == name) return name;
  for (int i = 0; i < tables.Count(); ++i)
    if (AnsiSameText(tables.GetItem(i)->Name(), name)) return tables.GetItem(i)->Name();
  return name;
}

void TMyForeignKeys::ReadForeignKeys() {
  // Comes before every early return, so a missing owner or a server without foreign keys leaves an
  // empty list, not the old keys.
  Clear();
  auto* database = dynamic_cast<TMyDatabase*>(GetDatabase());
  auto* table = dynamic_cast<TMyTable*>(CollectionOwner());
  if (!database || !table) return;
  const std::int32_t version = database->ServerVersion;
  if (version != 0 && version < kForeignKeysFrom) return;
  const std::string own_database = database->GetName();
  if (VersionFrom(version, kCreateTextFrom)) {
    // A table that is being read holds its CREATE text already.
    std::string text = table->IsLoading() ? table->CreateTableText : std::string();
    // Also covers a table being read whose text is still empty: the server is then asked as for
    // any other table.
    if (Trim(text).empty()) {
      const std::string sql =
          "SHOW CREATE TABLE " + MyQuoteIdentifier(table->Name(), database) + ";";
      WithCatalogQuery(database, sql, [&](TDataSet& rows) {
        // The second column of SHOW CREATE TABLE holds the statement. With no row the text stays
        // empty and no key is added.
        if (!rows.Eof() && rows.FieldCount() > 1) text = rows.Fields(1)->AsString();
      });
    }
    AddKeys(ParseMyCreateTableForeignKeys(Trim(text)), own_database);
    return;
  }
  std::string comment;
  if (table->IsLoading()) {
    comment = table->Description();
  } else {
    const std::string sql =
        "SHOW TABLE STATUS LIKE " + database->SqlLiteral(LikePatternFor(table->Name())) + ";";
    WithCatalogQuery(database, sql, [&](TDataSet& rows) {
      for (rows.First(); !rows.Eof(); rows.Next()) {
        const TDataSetField* name = rows.FindField("Name");
        const TDataSetField* text = rows.FindField("Comment");
        // LIKE may match without regard to case, so the name is compared exactly before the
        // comment is taken.
        if (name && text && name->AsString() == table->Name()) comment = Trim(text->AsString());
      }
    });
  }
  AddKeys(ParseMyInnoDBCommentForeignKeys(comment), own_database);
}

void TMyForeignKeys::AddKeys(const std::vector<TMyForeignKeyText>& keys,
                             const std::string& own_database) {
  for (const TMyForeignKeyText& text : keys) {
    TMyForeignKey* key = Add();
    key->SetName(text.Name);
    key->SetColumns(ToStringList(text.Columns));
    // A reference without a database means the table's own one. It is stored in full, and
    // GetCreateSQL leaves it out again.
    const std::string database =
        text.ReferencedDatabase.empty() ? own_database : text.ReferencedDatabase;
    key->SetReferencedDatabase(database);
    // Only names in the own database are matched to its table list; a table elsewhere keeps the
    // reported spelling, since a local table of similar name would be the wrong one.
    key->SetReferencedTable(database != own_database ? text.ReferencedTable
                                                     : ResolveTableName(text.ReferencedTable));
    key->SetReferencedColumns(ToStringList(text.ReferencedColumns));
    // Passes through SetAction, so an action the server version does not admit leaves the field as
    // it was.
    key->SetOnDelete(text.OnDelete);
    key->SetOnUpdate(text.OnUpdate);
  }
}

}  // namespace dv
