/*
 * Reads MySQL accounts and their privileges from the catalogue tables and writes changes back as
 * CREATE USER, RENAME USER, GRANT and REVOKE statements. Constant tables map catalogue columns and
 * words to privilege bits, and the row readers of TMyGrants merge those bits into one grant per
 * object and kind. TMyUsers::Refresh fills all accounts in one pass over the tables,
 * TMyGrants::Refresh reads a single account again, and both use the same readers. On the way back,
 * TMyUser::Apply sends the account statement before the grants, because a GRANT names the account
 * as it is after a rename.
 */
#include "metadata/mysql/my_users.h"

#include <array>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "dataaccess/client/direct_access.h"
#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "metadata/mysql/my_host_query.h"
#include "metadata/mysql/my_meta_common.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// A version test that a missing server (version 0) passes.
bool Since(std::int32_t version, std::int32_t from) {
  // Versions are written as one number, 50006 for 5.0.6. Without a server the newest form of each
  // text is produced.
  return version == 0 || version >= from;
}

// A value as a string literal for the host's session (its sql_mode decides about backslashes).
std::string Literal(const TMyHost* host, const std::string& value) {
  // The session is asked only while connected; otherwise the flag is false, which matches the
  // server's default sql_mode.
  const bool no_backslash_escapes =
      host && host->Connection().Connected() && host->Transaction().NoBackslashEscapes();
  return Utf16ToUtf8(QuoteSQLString(Utf8ToUtf16(value), true, no_backslash_escapes));
}

// A name of a grant's object: "*" stands for every object, anything else is backquoted.
std::string ObjectPart(const std::string& name) {
  // In backquotes the star would be the name of an object called * and no longer a wildcard.
  return name == "*" ? name : QuoteMySqlName(name);
}

// The ON target of a grant: *.*, `db`.*, `db`.`table`, PROCEDURE `db`.`routine`, ...
std::string ObjectTarget(const TMyGrantObject& object, std::uint8_t kind, std::int32_t version) {
  // An empty Object counts as "*", and an empty Database leaves the qualifier out. A column grant
  // yields its table here, because the column belongs in the privilege list that ColumnPart
  // serves. Servers before 5.0.6 get routine targets without the PROCEDURE or FUNCTION keyword.
  if (kind == kMyGrantGlobal) return "*.*";
  std::string target;
  if (!object.Database.empty()) target = ObjectPart(object.Database) + ".";
  target += ObjectPart(object.Object.empty() ? std::string("*") : object.Object);
  if (Since(version, 50006)) {
    if (kind == kMyGrantProcedure) return "PROCEDURE " + target;
    if (kind == kMyGrantFunction) return "FUNCTION " + target;
  }
  return target;
}

// The column list of a column grant's privileges ("" for other grants).
std::string ColumnPart(const TMyGrantObject& object, std::uint8_t kind) {
  if (kind != kMyGrantColumn || object.Column.empty()) return {};
  return QuoteMySqlName(object.Column);
}

// A 32-bit limit out of a catalogue value: 0 when it is not a number, clamped to the range.
std::int32_t LimitValue(const std::string& text) {
  // For example "3000000000" becomes 2147483647, and "-5" becomes 0, which WithClause treats as no
  // limit.
  std::int64_t value = 0;
  if (!TryStrToInt64(Trim(text), value)) return 0;
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (value < 0) return 0;
  return static_cast<std::int32_t>(value);
}

// A privilege column of mysql.user or mysql.db, with the first server version that has it.
struct PrivilegeColumn {
  const char* Name;
  // Bit position in TMyPrivileges: bit 1 stands for the value 2. The word lists below use the same
  // numbering, so a privilege must have the same bit in each table.
  int Bit;
  std::int32_t From;
};

// IsAccountColumn accepts the names listed here, so a new entry is also added to the SELECT of
// mysql.user. The array size must match the number of entries, since a slot left over would hold a
// null Name. The order of entries has no effect on the bits.
constexpr std::array<PrivilegeColumn, 28> kGlobalColumns = {{
    {"Select_priv", 0, 0},
    {"Insert_priv", 1, 0},
    {"Update_priv", 2, 0},
    {"Delete_priv", 3, 0},
    {"Create_priv", 4, 0},
    {"Drop_priv", 5, 0},
    {"Reload_priv", 6, 0},
    {"Shutdown_priv", 7, 0},
    {"Process_priv", 8, 0},
    {"File_priv", 9, 0},
    {"Grant_priv", 10, 0},
    {"References_priv", 11, 0},
    {"Index_priv", 12, 0},
    {"Alter_priv", 13, 0},
    {"Show_db_priv", 14, 40008},
    {"Super_priv", 15, 40008},
    {"Create_tmp_table_priv", 16, 40008},
    {"Lock_tables_priv", 17, 40008},
    {"Execute_priv", 18, 40008},
    {"Repl_slave_priv", 19, 40008},
    {"Repl_client_priv", 20, 40008},
    {"Create_view_priv", 22, 50001},
    {"Show_view_priv", 21, 50001},
    {"Create_routine_priv", 23, 50003},
    {"Alter_routine_priv", 24, 50003},
    {"Create_user_priv", 25, 50003},
    {"Event_priv", 26, 50106},
    {"Trigger_priv", 27, 50106},
}};

// mysql.db has no server-wide privileges; a column it lacks (Create_user_priv) grants nothing.
constexpr std::array<PrivilegeColumn, 20> kDatabaseColumns = {{
    {"Select_priv", 0, 0},
    {"Insert_priv", 1, 0},
    {"Update_priv", 2, 0},
    {"Delete_priv", 3, 0},
    {"Create_priv", 4, 0},
    {"Drop_priv", 5, 0},
    {"Grant_priv", 10, 0},
    {"References_priv", 11, 0},
    {"Index_priv", 12, 0},
    {"Alter_priv", 13, 0},
    {"Create_tmp_table_priv", 16, 40008},
    {"Lock_tables_priv", 17, 40008},
    {"Create_view_priv", 22, 50001},
    {"Show_view_priv", 21, 50001},
    {"Create_routine_priv", 23, 50003},
    {"Alter_routine_priv", 24, 50003},
    {"Execute_priv", 18, 50003},
    {"Create_user_priv", 25, 50003},
    {"Event_priv", 26, 50106},
    {"Trigger_priv", 27, 50106},
}};

// With "Y" in Select_priv and Insert_priv and "N" elsewhere, the result is 1 | 2 = 3. Columns
// newer than the server are skipped without being asked for.
TMyPrivileges ReadFlagColumns(const TMyPrivilegeRow& row, std::int32_t version,
                              const PrivilegeColumn* columns, std::size_t count) {
  TMyPrivileges bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const PrivilegeColumn& column = columns[i];
    if (!Since(version, column.From)) continue;
    if (AsciiUpper(row(column.Name)) == "Y") bits |= 1u << column.Bit;
  }
  return bits;
}

// The words of a Table_priv, Column_priv or Proc_priv list, each compared exactly.
struct PrivilegeWord {
  std::string_view Word;
  int Bit;
  std::int32_t From;
};

// Serves Table_priv and Column_priv alike; a word that is not listed sets no bit.
constexpr std::array<PrivilegeWord, 11> kTableWords = {{
    {"Select", 0, 0},
    {"Insert", 1, 0},
    {"Update", 2, 0},
    {"Delete", 3, 0},
    {"Create", 4, 0},
    {"Drop", 5, 0},
    {"Grant", 10, 0},
    {"References", 11, 0},
    {"Index", 12, 0},
    {"Alter", 13, 0},
    {"Trigger", 27, 50106},
}};

// No entry needs a version of its own, because mysql.procs_priv is not read at all before 5.0.3.
constexpr std::array<PrivilegeWord, 3> kRoutineWords = {{
    {"Alter Routine", 24, 0},
    {"Execute", 18, 0},
    {"Grant", 10, 0},
}};

// Splits at commas and trims each element. "Select,Insert,Grant" is cut at 0, 7 and 14 and gives 1
// | 2 | 1024 = 1027. An empty list is one empty element that matches no word, and the last step
// sets start past the end, which stops the loop.
template <std::size_t N>
TMyPrivileges ReadWordList(const std::string& list, std::int32_t version,
                           const std::array<PrivilegeWord, N>& words) {
  TMyPrivileges bits = 0;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string element = Trim(std::string_view(list).substr(start, comma - start));
    for (const PrivilegeWord& word : words)
      if (element == word.Word && Since(version, word.From)) bits |= 1u << word.Bit;
    start = comma + 1;
  }
  return bits;
}

// A result row's columns by name.
TMyPrivilegeRow RowOf(TMyHostQuery& query) {
  // The reader refers to the query and copies nothing, so it shows the row the query stands on and
  // must not outlive the query.
  return [&query](const std::string& name) { return query.Column(name); };
}

// Runs body inside the host's transaction (started here when none is active and the host uses
// transactions, and ended again, also after an error, when started here), after a check of the
// connection whose failure only shows in the statements after it.
template <class Body>
void InHostBracket(TMyHost& host, Body&& body) {
  // Remembers who opened the transaction: one that was already active when the call came stays
  // open for its owner.
  const bool started = !host.Transaction().Connected() && host.UseTransactions();
  // Stands outside the try block, so a failed start is reported as it is and nothing is
  // disconnected.
  if (started) host.Transaction().Connect();
  try {
    try {
      host.Transaction().CheckConnection();
    } catch (const std::exception&) {
    }
    body();
  } catch (...) {
    if (started) {
      // An error while disconnecting is dropped here, so that the caller sees the error from body
      // and not a later one.
      try {
        host.Transaction().Disconnect();
      } catch (const std::exception&) {
      }
    }
    throw;
  }
  // After a successful body, a failure to end the transaction does reach the caller.
  if (started) host.Transaction().Disconnect();
}

// The account columns of mysql.user that are read: never the password or its hash.
bool IsAccountColumn(const std::string& name) {
  // A list of what is allowed, not of what is barred: a column that a newer server adds stays
  // unread until it is named here. Entries must be lower case, because the name is lowered before
  // the lookup.
  static const std::set<std::string> kOthers = {
      "user", "host", "max_questions", "max_updates", "max_connections", "is_role"};
  const std::string lower = AsciiLower(name);
  if (kOthers.count(lower)) return true;
  for (const PrivilegeColumn& column : kGlobalColumns)
    if (AsciiLower(column.Name) == lower) return true;
  return false;
}

// The SELECT of mysql.user with the columns read (the table's columns differ by server
// generation; on MariaDB 10.4+ it is a view that also shows password hashes). Empty when the
// session may not read the table.
std::string UserTableSelect(TMyHostQuery& query) {
  // The false condition returns no rows, just the column names, so password hashes are not fetched
  // by this probe either.
  if (!query.OpenUnlessDenied("SELECT * FROM mysql.user WHERE 1 = 0")) return {};
  std::string list;
  for (const std::string& name : query.ColumnNames()) {
    if (!IsAccountColumn(name)) continue;
    if (!list.empty()) list += ", ";
    list += QuoteMySqlName(name);
  }
  // A table with none of the known columns is treated like one that may not be read, as an empty
  // select list would be a syntax error.
  if (list.empty()) return {};
  // Ends without a semicolon because the callers append their WHERE or ORDER BY.
  return "SELECT " + list + " FROM mysql.user";
}

using TRowReader = void (TMyGrants::*)(const TMyPrivilegeRow&, std::int32_t);

// A catalogue table with its sort columns, the TMyGrants member that files one of its rows, and
// the first server version that has it. Both Refresh methods walk the same list, so a table added
// here is read by both; it needs User and Host columns, by which rows are matched to accounts.
struct PrivilegeTable {
  const char* Table;
  const char* Order;
  TRowReader Reader;
  std::int32_t From;
};

const std::array<PrivilegeTable, 4> kObjectTables = {{
    {"mysql.db", "`User`, `Host`, `Db`", &TMyGrants::ReadDatabaseRow, 0},
    {"mysql.tables_priv", "`User`, `Host`, `Db`, `Table_name`", &TMyGrants::ReadTableRow, 0},
    {"mysql.columns_priv", "`User`, `Host`, `Db`, `Table_name`, `Column_name`",
     &TMyGrants::ReadColumnRow, 0},
    {"mysql.procs_priv", "`User`, `Host`, `Db`, `Routine_name`", &TMyGrants::ReadRoutineRow, 50003},
}};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Grants

void TMyGrant::SetObject(const TMyGrantObject& object) {
  // The joined name is for display and lookup; the parts are kept beside it because a name may
  // itself contain dots. Database "a.b" with table "c" gives "a.b.c", which could not be split
  // correctly again.
  std::string name = object.Database + "." + object.Object;
  if (!object.Column.empty()) name += "." + object.Column;
  SetName(name);
  object_ = object;
  object_name_ = name;
}

TMyGrantObject TMyGrant::Object() const {
  // The stored parts hold only as long as the name is the one they were joined into; after a
  // rename the new text is split instead.
  if (!object_name_.empty() && object_name_ == Name()) return object_;
  const std::string& name = Name();
  if (name == "*" || name == "*.*") return {"*", "*", ""};
  TMyGrantObject object;
  const std::size_t first = name.find('.');
  // Without a dot the text is an object name with no database, so ObjectTarget later writes it
  // unqualified.
  if (first == std::string::npos) {
    object.Object = name;
    return object;
  }
  object.Database = name.substr(0, first);
  // "shop.orders.price" splits into database shop, object orders and column price; further dots
  // stay in the column.
  const std::size_t second = name.find('.', first + 1);
  if (second == std::string::npos) {
    object.Object = name.substr(first + 1);
  } else {
    object.Object = name.substr(first + 1, second - first - 1);
    object.Column = name.substr(second + 1);
  }
  return object;
}

// Describes the privileges held, from Privileges; the pending GrantPrivileges and RevokePrivileges
// are the business of TMyGrants::Apply. Outside a TMyGrants with a user there is no account to
// name, and the text is empty.
std::string TMyGrant::GetGrantText() const {
  const auto* grants = dynamic_cast<const TMyGrants*>(Collection());
  if (!grants || !grants->User()) return {};
  const std::int32_t version = grants->ServerVersion();
  const TMyGrantObject object = Object();
  return "GRANT " + GetMyPrivilegesText(Privileges, version, ColumnPart(object, GrantKind)) +
         " ON " + ObjectTarget(object, GrantKind, version) + " TO " + grants->AccountText() +
         grants->WithClause(Privileges) + ";";
}

void TMyGrant::Assign(const TPersistent& source) {
  TMetaGrant::Assign(source);
  if (const auto* grant = dynamic_cast<const TMyGrant*>(&source)) {
    if (grant == this) return;
    Privileges = grant->Privileges;
    GrantKind = grant->GrantKind;
    // The parts travel with the name they belong to, or a copied name with dots inside a part
    // would be split in the wrong places.
    object_ = grant->object_;
    object_name_ = grant->object_name_;
  }
}

TMyGrants::TMyGrants(TMyUser* user)
    : TMetaGrants(user, [] { return std::make_unique<TMyGrant>(); }) {}

TMyUser* TMyGrants::User() const {
  // The constructor accepts nothing but a TMyUser, which makes the static cast valid.
  return static_cast<TMyUser*>(TMetaGrants::User());
}

TMyHost* TMyGrants::Host() const {
  return User() ? User()->Owner() : nullptr;
}

std::int32_t TMyGrants::ServerVersion() const {
  const TMyHost* host = Host();
  // Zero stands for "not connected" and passes each Since test.
  return host && host->GetConnected() ? host->GetServerVersion() : 0;
}

TMyGrant* TMyGrants::Add() {
  return static_cast<TMyGrant*>(TCollection::Add());
}

int TMyGrants::FindGrant(const std::string& object_name, std::uint8_t kind) const {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->ObjectName() == object_name && GetItem(i)->GrantKind == kind) return i;
  return -1;
}

// Finds or adds by the joined text. A grant added this way has no stored parts, so Object() splits
// its name at the dots.
TMyGrant* TMyGrants::GetGrant(const std::string& object_name, std::uint8_t kind) {
  const int index = FindGrant(object_name, kind);
  if (index >= 0) return GetItem(index);
  TMyGrant* grant = Add();
  grant->SetObjectName(object_name);
  grant->GrantKind = kind;
  return grant;
}

TMyGrant* TMyGrants::GetGrant(const TMyGrantObject& object, std::uint8_t kind) {
  for (int i = 0; i < Count(); ++i) {
    TMyGrant* grant = GetItem(i);
    if (grant->GrantKind != kind) continue;
    // Compares the parts and not the joined names: "a.b" with "c" and "a" with "b.c" both read
    // "a.b.c" but are different grants.
    const TMyGrantObject other = grant->Object();
    if (other.Database == object.Database && other.Object == object.Object &&
        other.Column == object.Column)
      return grant;
  }
  TMyGrant* grant = Add();
  grant->SetObject(object);
  grant->GrantKind = kind;
  return grant;
}

void TMyGrants::ReadGlobalRow(const TMyPrivilegeRow& row, std::int32_t version) {
  TMyGrant* grant = GetGrant(TMyGrantObject{"*", "*", ""}, kMyGrantGlobal);
  // Bits are added and never removed here, so a fresh read depends on the list having been cleared
  // before.
  grant->Privileges |= ReadFlagColumns(row, version, kGlobalColumns.data(), kGlobalColumns.size());
  if (Since(version, 40008)) {
    MaxQueries = LimitValue(row("max_questions"));
    MaxUpdates = LimitValue(row("max_updates"));
    MaxConnections = LimitValue(row("max_connections"));
  }
}

void TMyGrants::ReadDatabaseRow(const TMyPrivilegeRow& row, std::int32_t version) {
  TMyGrant* grant = GetGrant(TMyGrantObject{row("Db"), "*", ""}, kMyGrantDatabase);
  grant->Privileges |=
      ReadFlagColumns(row, version, kDatabaseColumns.data(), kDatabaseColumns.size());
}

void TMyGrants::ReadTableRow(const TMyPrivilegeRow& row, std::int32_t version) {
  // A row that only carries column privileges grants nothing on the table itself.
  const TMyPrivileges bits = ReadWordList(row("Table_priv"), version, kTableWords);
  // Returning before GetGrant matters, because GetGrant would add an empty grant for the table.
  if (bits == 0) return;
  GetGrant(TMyGrantObject{row("Db"), row("Table_name"), ""}, kMyGrantTable)->Privileges |= bits;
}

void TMyGrants::ReadColumnRow(const TMyPrivilegeRow& row, std::int32_t version) {
  const TMyPrivileges bits = ReadWordList(row("Column_priv"), version, kTableWords);
  GetGrant(TMyGrantObject{row("Db"), row("Table_name"), row("Column_name")}, kMyGrantColumn)
      ->Privileges |= bits;
}

void TMyGrants::ReadRoutineRow(const TMyPrivilegeRow& row, std::int32_t version) {
  // Routine_type tells functions from procedures; servers before 5.0.6 know procedure grants
  // only.
  std::uint8_t kind = kMyGrantProcedure;
  if (Since(version, 50006)) {
    // A row with an empty type stays a procedure grant, the value kind already has.
    const std::string type = AsciiUpper(Trim(row("Routine_type")));
    if (type == "FUNCTION") {
      kind = kMyGrantFunction;
    } else if (!type.empty() && type != "PROCEDURE") {
      return;  // a package of MariaDB's Oracle mode: no grant kind of ours
    }
  }
  // A procedure and a function of the same name become two grants, because GetGrant also compares
  // the kind.
  GetGrant(TMyGrantObject{row("Db"), row("Routine_name"), ""}, kind)->Privileges |=
      ReadWordList(row("Proc_priv"), version, kRoutineWords);
}

std::string TMyGrants::AccountText() const {
  const TMyUser* user = User();
  if (!user) return {};
  const TMyHost* host = Host();
  return Literal(host, user->Name()) + "@" + Literal(host, user->Host());
}

// The result starts with a space so that it can follow the account directly. With the grant option
// and MaxQueries 100 it is " WITH GRANT OPTION MAX_QUERIES_PER_HOUR 100"; limits of zero are left
// out.
std::string TMyGrants::WithClause(TMyPrivileges privileges) const {
  std::string limits;
  const auto add = [&limits](const char* name, std::int32_t value) {
    if (value <= 0) return;
    if (!limits.empty()) limits += " ";
    limits += std::string(name) + " " + std::to_string(value);
  };
  add("MAX_QUERIES_PER_HOUR", MaxQueries);
  add("MAX_UPDATES_PER_HOUR", MaxUpdates);
  add("MAX_CONNECTIONS_PER_HOUR", MaxConnections);
  if (privileges & kMyPrivGrantOption)
    return " WITH GRANT OPTION" + (limits.empty() ? std::string() : " " + limits);
  return limits.empty() ? std::string() : " WITH " + limits;
}

std::string TMyGrants::GetGrantsText() const {
  std::string text = TMetaGrants::GetGrantsText();
  // USAGE grants no privilege, so an account without grants still gets a statement that names it.
  if (text.empty() && User()) text = "GRANT USAGE ON *.* TO " + AccountText() + ";";
  return text;
}

void TMyGrants::Refresh() {
  TMyHost* host = Host();
  TMyUser* user = User();
  // Checked before anything is cleared: without a connection the grants already held stay in
  // place.
  if (!host || !user || !host->Connection().Connected()) return;
  const std::int32_t version = host->GetServerVersion();
  InHostBracket(*host, [&] {
    // The readers merge bits into existing grants, so privileges revoked on the server would
    // survive without this.
    Clear();
    MaxQueries = MaxUpdates = MaxConnections = 0;
    const std::string where = " WHERE `User` = " + Literal(host, user->Name()) +
                              " AND `Host` = " + Literal(host, user->Host());
    TMyHostQuery query(*host);
    // The same query object serves the probe and each SELECT after it, so one result must be
    // finished before the next is opened.
    const std::string user_select = UserTableSelect(query);
    if (!user_select.empty() && query.OpenUnlessDenied(user_select + where)) {
      for (; !query.Eof(); query.Next()) ReadGlobalRow(RowOf(query), version);
    }
    for (const PrivilegeTable& table : kObjectTables) {
      if (!Since(version, table.From)) continue;
      if (!query.OpenUnlessDenied(std::string("SELECT * FROM ") + table.Table + where +
                                  " ORDER BY " + table.Order))
        continue;
      for (; !query.Eof(); query.Next()) (this->*table.Reader)(RowOf(query), version);
    }
  });
}

// Sends the pending changes grant by grant, revokes before grants, and clears each pending set
// once its statements have run. If a statement fails, the exception leaves the loop with that set
// still pending, so another Apply sends it again.
void TMyGrants::Apply() {
  TMyHost* host = Host();
  TMyUser* user = User();
  if (!host || !user || !host->Connection().Connected()) return;
  const std::int32_t version = host->GetServerVersion();
  InHostBracket(*host, [&] {
    TMyHostQuery query(*host);
    const std::string account = AccountText();
    const std::string password = user->Password;
    const std::string password_literal = password.empty() ? std::string() : Literal(host, password);
    const std::string identified =
        password.empty() ? std::string() : " IDENTIFIED BY " + password_literal;
    // Hands the password to Exec beside each statement, both as the quoted literal and as plain
    // text, since escaping can make the two differ.
    const auto exec = [&](const std::string& sql) {
      query.Exec(sql, {password_literal, password});
    };

    // With no grant in the list the loop below sends nothing, so this statement carries the
    // password instead.
    if (Count() == 0) exec("GRANT USAGE ON *.* TO " + account + identified + ";");
    for (int i = 0; i < Count(); ++i) {
      TMyGrant* grant = GetItem(i);
      const TMyGrantObject object = grant->Object();
      // The kind or the name can mark a grant as global, so one named "*.*" or "*" is written to
      // *.* even if its kind says otherwise.
      const bool global = grant->GrantKind == kMyGrantGlobal || grant->ObjectName() == "*.*" ||
                          grant->ObjectName() == "*";
      const std::string target =
          global ? std::string("*.*") : ObjectTarget(object, grant->GrantKind, version);
      const std::string columns = global ? std::string() : ColumnPart(object, grant->GrantKind);
      // A changed password normally travels with a GRANT further down; when this grant has nothing
      // to give, it needs a statement of its own.
      if (global && user->PasswordChanged && grant->GrantPrivileges == 0 && !password.empty())
        exec("GRANT USAGE ON *.* TO " + account + identified + ";");

      if (grant->RevokePrivileges != 0) {
        const TMyPrivileges revoke = grant->RevokePrivileges;
        // GRANT OPTION takes no column list; it is revoked on the table the column is in.
        if (revoke != kMyPrivGrantOption) {
          const std::string text = GetMyPrivilegesText(revoke, version, columns);
          // The text USAGE names no actual privilege, so there is nothing to take away.
          if (text != "USAGE") exec("REVOKE " + text + " ON " + target + " FROM " + account);
        }
        if (revoke & kMyPrivGrantOption)
          exec("REVOKE GRANT OPTION ON " + target + " FROM " + account);
        grant->RevokePrivileges = 0;
      }

      // Changed limits ride on the first grant that gets here, even one that grants nothing new;
      // the flag is then cleared, so later grants don't repeat them.
      if (grant->GrantPrivileges != 0 || LimitsChanged) {
        std::string with;
        if (LimitsChanged)
          with = "MAX_QUERIES_PER_HOUR " + std::to_string(MaxQueries) + " MAX_UPDATES_PER_HOUR " +
                 std::to_string(MaxUpdates) + " MAX_CONNECTIONS_PER_HOUR " +
                 std::to_string(MaxConnections);
        // With limits 100, 0 and 0 and the grant option, the clause becomes "WITH GRANT OPTION
        // MAX_QUERIES_PER_HOUR 100 MAX_UPDATES_PER_HOUR 0 MAX_CONNECTIONS_PER_HOUR 0": the word
        // WITH may appear once, before all options.
        if (grant->GrantPrivileges & kMyPrivGrantOption) {
          with = "WITH GRANT OPTION" + (with.empty() ? std::string() : " " + with);
        } else if (!with.empty()) {
          with = "WITH " + with;
        }
        if (!with.empty()) with = " " + with;
        // IDENTIFIED BY has to stand between the account and the WITH clause in the GRANT syntax.
        with = identified + with;
        exec("GRANT " + GetMyPrivilegesText(grant->GrantPrivileges, version, columns) + " ON " +
             target + " TO " + account + with + ";");
        grant->GrantPrivileges = 0;
        LimitsChanged = false;
      }
    }
    // Makes the server load its grant tables again.
    query.Exec("FLUSH PRIVILEGES;");
  });
}

// ---------------------------------------------------------------------------------------------
// Accounts

TMyUser::TMyUser() = default;

// True while the user itself or its whole collection is being read. The setters then record no old
// name or host, so values from the server don't look like a rename.
bool TMyUser::Loading() const {
  if (IsLoading()) return true;
  const auto* users = dynamic_cast<const TMetaUsers*>(Collection());
  return users && users->Refreshing();
}

TMyHost* TMyUser::Owner() const {
  const auto* users = dynamic_cast<const TMyUsers*>(Collection());
  return users ? users->MyHost() : nullptr;
}

std::unique_ptr<TMetaGrants> TMyUser::CreateGrants() {
  return std::make_unique<TMyGrants>(this);
}

void TMyUser::SetName(const std::string& value) {
  const bool loading = Loading();
  // Only the first change stores the old name: after a to b to c the server still knows a, and
  // RENAME USER must start from it.
  if (value != Name() && !loading && !name_changed_) {
    old_name_ = Name();
    name_changed_ = true;
  }
  // Saved because the inherited setter may mark the user as modified, which loading a name must
  // not do.
  const bool was_modified = Modified();
  TMetaUser::SetName(value);
  if (loading) SetModified(was_modified);
}

void TMyUser::SetHost(const std::string& value) {
  // Works as in SetName: the host the server knows is kept from the first change on, however many
  // follow.
  if (value != Host() && !Loading()) {
    if (!host_changed_) {
      old_host_ = Host();
      host_changed_ = true;
    }
    SetModified(true);
  }
  TMetaUser::SetHost(value);
}

// A new account is created under its current name and host, so edits made before the first Apply
// need no rename. Otherwise the old side of the rename takes the old value for what changed and
// the current value for what did not: changing just the name gives 'a'@'%' TO 'b'@'%'.
std::string TMyUser::GetUserSQL() const {
  const TMyHost* host = Owner();
  if (host && !Since(host->GetConnected() ? host->GetServerVersion() : 0, 50003)) return {};
  const auto account = [host](const std::string& name, const std::string& account_host) {
    return Literal(host, name) + "@" + Literal(host, account_host);
  };
  if (IsNew)
    return "CREATE USER " + account(Name(), Host()) + " IDENTIFIED BY " + Literal(host, Password) +
           ";";
  if (name_changed_ || host_changed_)
    return "RENAME USER " +
           account(name_changed_ ? old_name_ : Name(), host_changed_ ? old_host_ : Host()) +
           " TO " + account(Name(), Host()) + ";";
  return {};
}

void TMyUser::Apply() {
  TMyHost* host = Owner();
  const std::string sql = GetUserSQL();
  if (!sql.empty() && host && host->Connection().Connected()) {
    // An exception here skips the reset of the flags, so the rename stays pending, and no grants
    // are sent for an account the server does not have.
    InHostBracket(*host, [&] {
      TMyHostQuery query(*host);
      query.Exec(sql, {Password.empty() ? std::string() : Literal(host, Password), Password});
    });
    // The server now knows the account under its new name: a second apply renames nothing.
    name_changed_ = host_changed_ = false;
  }
  Grants().ApplyGrants();
  IsNew = false;
}

TMyUsers::TMyUsers(TMyHost* host) : TMetaUsers(host, [] { return std::make_unique<TMyUser>(); }) {}

TMyHost* TMyUsers::MyHost() const {
  return dynamic_cast<TMyHost*>(Host());
}

TMyUser* TMyUsers::Add() {
  auto* user = static_cast<TMyUser*>(TCollection::Add());
  // An account added while the list is being read already exists on the server, so no CREATE USER
  // must follow for it.
  user->IsNew = !user->Loading();
  return user;
}

int TMyUsers::IndexOfUser(const std::string& name, const std::string& host) const {
  // Name and host together identify an account, so the same name with another host is a different
  // user. Both are compared exactly, including case.
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Name() == name && GetItem(i)->Host() == host) return i;
  return -1;
}

TMyUser* TMyUsers::FindUser(const std::string& name, const std::string& host) const {
  const int index = IndexOfUser(name, host);
  return index >= 0 ? GetItem(index) : nullptr;
}

TMyUser* TMyUsers::FindOrAddUser(const std::string& name, const std::string& host) {
  if (TMyUser* user = FindUser(name, host)) return user;
  TMyUser* user = Add();
  user->SetName(name);
  user->SetHost(host);
  return user;
}

void TMyUsers::Refresh() {
  TMyHost* host = MyHost();
  if (!host) return;
  // Cleared before the connection is checked, so a refresh without a connection leaves an empty
  // list.
  Clear();
  if (!host->Connection().Connected()) return;
  const std::int32_t version = host->GetServerVersion();
  InHostBracket(*host, [&] {
    TMyHostQuery query(*host);
    // MariaDB's roles (is_role) are no accounts; their grants, filed under the role's name with
    // an empty host, are left out too.
    std::set<std::string> roles;
    const std::string user_select = UserTableSelect(query);
    // This pass must come before the object tables, because it collects the role names that are
    // used there to skip rows.
    if (!user_select.empty() && query.OpenUnlessDenied(user_select + " ORDER BY `User`, `Host`")) {
      for (; !query.Eof(); query.Next()) {
        const std::string name = query.Column("User");
        if (AsciiUpper(query.Column("is_role")) == "Y") {
          roles.insert(name);
          continue;
        }
        // The row at hand already holds the global privileges and limits, so no further query per
        // account is needed.
        FindOrAddUser(name, query.Column("Host"))->Grants().ReadGlobalRow(RowOf(query), version);
      }
    }
    for (const PrivilegeTable& table : kObjectTables) {
      if (!Since(version, table.From)) continue;
      // Reads each table once for all accounts and sorts the rows into users here, instead of
      // sending a query per account and table.
      if (!query.OpenUnlessDenied(std::string("SELECT * FROM ") + table.Table + " ORDER BY " +
                                  table.Order))
        continue;
      for (; !query.Eof(); query.Next()) {
        const std::string name = query.Column("User");
        const std::string account_host = query.Column("Host");
        // Both conditions are needed: a real account may share its name with a role but has a
        // host, and a row with an empty host is kept if its name is no known role.
        if (account_host.empty() && roles.count(name)) continue;
        // An account that appears only in this table is added here, for example when mysql.user
        // could not be read.
        TMyGrants& grants = FindOrAddUser(name, account_host)->Grants();
        (grants.*table.Reader)(RowOf(query), version);
      }
    }
  });
}

}  // namespace dv
