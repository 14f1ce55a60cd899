// Routines the MySQL schema classes share (see the header).
#include "metadata/mysql/my_meta_common.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <utility>

#include "platform/charset_encoding.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/datasets/sql_parser.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/model/meta_object_model.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_host.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {

// Runs catalogue statements against a MySQL database or host, and turns names, values, session
// settings and version texts into the forms the schema classes need. Reads are bracketed: a
// transaction is begun where they are in use and none is active, and only that one is committed
// afterwards. ExecForEachRow and RefreshMyCollection handle the whole bracket themselves, while
// OpenCatalogQuery and OpenHostCatalogQuery leave it open in the record, so each successful open
// needs its matching close. The identifier routines compare the server version in the numeric form
// that MyServerVersionFromText gives.
CatalogQueryRecord::CatalogQueryRecord() = default;
CatalogQueryRecord::~CatalogQueryRecord() = default;
CatalogQueryRecord::CatalogQueryRecord(CatalogQueryRecord&&) noexcept = default;
CatalogQueryRecord& CatalogQueryRecord::operator=(CatalogQueryRecord&&) noexcept = default;

namespace {

// The number of the last named catalogue query; shared by the database and the host variant.
std::atomic<std::int32_t> g_catalog_query_counter{0};

// Changes the letters a to z only, whatever the locale; the bytes of multi-byte UTF-8 characters
// pass unchanged.
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperAscii(c);
  return result;
}

// The length test has to come first: the loop runs to the size of a and would read past the end of
// a shorter b.
bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// An empty part is found in every text, which matters in IsMyAccessDenied when no table name is
// given.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- Transaction bracket ---------------------------------------------------------------------

[[noreturn]] void RaiseDatabaseNotOpen(const TMyDatabase* database) {
  // A null pointer is allowed here and shows as an empty name in the message.
  throw Exception(Format("Database '%s' is not assigned or not opened.",
                         {database ? database->GetName() : std::string()}));
}

// Comes before the pointer is dereferenced; once it returns, the database exists and is connected.
void CheckDatabase(const TMyDatabase* database) {
  if (!database || !database->GetConnected()) RaiseDatabaseNotOpen(database);
}

void CheckHost(const TMyHost* host) {
  if (!host || !host->GetConnected())
    throw Exception(Format("Host '%s' is not assigned or not opened.",
                           {host ? host->GetHost() : std::string()}));
}

// Both the setting and the server have to allow transactions. The start and the end of a bracket
// each ask this anew, so the answer must not change in between, or a begun transaction would stay
// open.
bool OwnsTransactions(const TMyDatabase& database) {
  return database.UseTransactions() && database.SupportsTransactions();
}

bool OwnsTransactions(const TMyHost& host) {
  return host.UseTransactions() && host.SupportsTransactions();
}

// A transaction of our own unless one is active, then the keep-alive check inside it (so that
// the check needs no transaction of its own); whether one was active.
bool BeginBracket(TMyDatabase& database) {
  // Read before our own transaction starts; afterwards it could not be told from one the caller
  // had begun.
  const bool was_in_transaction = database.InTransaction();
  if (!was_in_transaction && OwnsTransactions(database)) database.SetInTransaction(true);
  if (database.KeepAlive) {
    try {
      database.KeepAliveCheck();
    } catch (const std::exception&) {
      // A failed ping shows again, with its real cause, when the statement runs.
    }
  }
  return was_in_transaction;
}

// Ending the own transaction commits it, so no read leaves its snapshot or table locks behind.
void EndBracket(TMyDatabase& database, bool was_in_transaction) {
  // A transaction that was active at the start belongs to the caller and stays open for it.
  if (!was_in_transaction && OwnsTransactions(database)) database.SetInTransaction(false);
}

// The counterpart of BeginBracket on the host's transaction object, without a keep-alive check.
bool BeginHostBracket(TMyHost& host) {
  const bool was_in_transaction = host.Transaction().Connected();
  if (!was_in_transaction && OwnsTransactions(host)) host.Transaction().Connect();
  return was_in_transaction;
}

void EndHostBracket(TMyHost& host, bool was_in_transaction) {
  if (!was_in_transaction && OwnsTransactions(host)) host.Transaction().Commit();
}

// Runs body inside the database's bracket: the own transaction is committed whether body
// succeeds or raises; body's error wins over one of the commit.
template <class Body>
std::int32_t InBracket(TMyDatabase& database, Body&& body) {
  // Stands outside the try, so EndBracket is not called for a bracket that failed to begin.
  const bool was_in_transaction = BeginBracket(database);
  std::int32_t result = 0;
  try {
    result = body();
  } catch (...) {
    // The inner try keeps a failed commit from replacing the error being handled; the throw below
    // passes on body's exception.
    try {
      EndBracket(database, was_in_transaction);
    } catch (const std::exception&) {
    }
    throw;
  }
  // Outside the try as well, so that a failing commit reaches the caller and is not tried a second
  // time.
  EndBracket(database, was_in_transaction);
  return result;
}

// Builds the query without opening it, so that callers can name it and open it within their own
// error handling. Connection and transaction are handed over by address and have to outlive the
// query. The SQL comes in as UTF-8 and is set as UTF-16.
std::unique_ptr<TZMySqlQuery> MakeQuery(TZMySqlDatabase& connection, TZMySqlTransact& transaction,
                                        const std::string& sql, bool quick_open) {
  auto query = std::make_unique<TZMySqlQuery>();
  query->SetDatabase(&connection);
  query->SetTransaction(&transaction);
  TZDatasetOptions options = query->Options();
  options.Include(doQueryAllRecords);
  if (quick_open) options.Include(doQuickOpen);
  query->SetOptions(options);
  query->SetSqlText(Utf8ToUtf16(sql));
  return query;
}

void NameNextQuery(TZMySqlQuery& query) {
  // fetch_add returns the value before the addition, so the first query gets number 1, and two
  // threads asking at once get different numbers.
  const std::int32_t number = g_catalog_query_counter.fetch_add(1) + 1;
  query.SetName("ZMySQL_OpenQuery_" + std::to_string(number));
}

// Closes and frees the record's query, then runs end; the close's error wins.
template <class End>
void CloseRecord(CatalogQueryRecord& rec, End&& end) {
  // An empty record ends no bracket. That makes a second close harmless and fits a failed open,
  // which has already ended its own.
  if (!rec.Query) return;
  try {
    rec.Query->Close();
  } catch (...) {
    // In both paths the query is freed before end commits the transaction it was reading through.
    rec.Query.reset();
    try {
      end(rec.WasInTransaction);
    } catch (const std::exception&) {
    }
    throw;
  }
  rec.Query.reset();
  end(rec.WasInTransaction);
}

// An item that is no TMetaObject has no refreshed state and counts as not refreshed.
bool IsRefreshedItem(const TMetaNamedItem& item) {
  const auto* object = dynamic_cast<const TMetaObject*>(&item);
  return object && object->IsRefreshed();
}

// Counts and positions can exceed an int: 5000000000 becomes 2147483647 instead of wrapping.
int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// ---- Character-set descriptions --------------------------------------------------------------

struct CharsetDescription {
  const char* name;
  const char* description;
};

// CharsetDisplayText searches from the top and no name occurs twice, so the order of the rows does
// not matter. A set missing here is shown by its bare name.
constexpr CharsetDescription kCharsetDescriptions[] = {
    {"big5", "Big5 Traditional Chinese"},
    {"dec8", "DEC West European"},
    {"cp850", "DOS West European"},
    {"hp8", "HP West European"},
    {"koi8r", "KOI8-R Relcom Russian"},
    {"latin1", "ISO 8859-1 West European"},
    {"latin2", "ISO 8859-2 Central European"},
    {"swe7", "7bit Swedish"},
    {"ascii", "US ASCII"},
    {"ujis", "EUC-JP Japanese"},
    {"sjis", "Shift-JIS Japanese"},
    {"hebrew", "ISO 8859-8 Hebrew"},
    {"tis620", "TIS620 Thai"},
    {"euckr", "EUC-KR Korean"},
    {"koi8u", "KOI8-U Ukrainian"},
    {"gb2312", "GB2312 Simplified Chinese"},
    {"greek", "ISO 8859-7 Greek"},
    {"cp1250", "Windows Central European"},
    {"gbk", "GBK Simplified Chinese"},
    {"latin5", "ISO 8859-9 Turkish"},
    {"armscii8", "ARMSCII-8 Armenian"},
    {"utf8", "UTF-8 Unicode"},
    {"ucs2", "UCS-2 Unicode"},
    {"cp866", "DOS Russian"},
    {"keybcs2", "DOS Kamenicky Czech-Slova"},
    {"macce", "Mac Central European"},
    {"macroman", "Mac West European"},
    {"cp852", "DOS Central European"},
    {"latin7", "ISO 8859-13 Baltic"},
    {"cp1251", "Windows Cyrillic"},
    {"cp1256", "Windows Arabic"},
    {"cp1257", "Windows Baltic"},
    {"binary", "Binary pseudo charset"},
    {"geostd8", "GEOSTD8 Georgian"},
    {"cp932", "SJIS for Windows Japanese"},
    {"eucjpms", "UJIS for Windows Japanese"},
    // The connection's own character set.
    {"utf8mb4", "UTF-8 Unicode"},
};

// The prefix MariaDB servers put before their real version for old clients.
constexpr std::string_view kMariaDbVersionPrefix = "5.5.5-";

}  // namespace

// The number given to the latest named query, 0 before the first. ExecForEachRow and
// RefreshMyCollection do not name their queries, so those are not counted.
std::int32_t CatalogQueryCounter() {
  return g_catalog_query_counter.load();
}

// ---- Catalogue statement routines ------------------------------------------------------------

std::int32_t ExecForEachRow(TMyDatabase* database, const std::string& sql, std::int32_t arg,
                            const TRowCallback& row_callback) {
  // Rows are handed out one at a time from the open query, so a callback has to take what it needs
  // before it returns. They are counted even without a callback. An exception from the callback
  // ends the read and the bracket and reaches the caller.
  CheckDatabase(database);
  TMyDatabase& db = *database;
  return InBracket(db, [&]() -> std::int32_t {
    auto query = MakeQuery(db.Connection(), db.Transaction(), sql, true);
    query->Open();
    std::int32_t count = 0;
    query->First();
    while (!query->Eof()) {
      if (row_callback) row_callback(*query, arg);
      ++count;
      query->Next();
    }
    // Closed inside the body, so before InBracket ends the transaction.
    query->Close();
    return count;
  });
}

bool OpenCatalogQuery(TMyDatabase* database, const std::string& sql, CatalogQueryRecord& rec,
                      bool quick_open) {
  // Emptied before the check can raise, so a later close finds no query. A record still in use has
  // to be closed first, since this reset frees its query without ending its bracket.
  rec.Query.reset();
  rec.WasInTransaction = false;
  CheckDatabase(database);
  TMyDatabase& db = *database;
  rec.WasInTransaction = BeginBracket(db);
  try {
    // Held in a local until Open succeeds: on an error it is freed before the handler ends the
    // bracket, and rec.Query stays empty.
    auto query = MakeQuery(db.Connection(), db.Transaction(), sql, quick_open);
    NameNextQuery(*query);
    query->Open();
    rec.Query = std::move(query);
  } catch (...) {
    // Nothing stays open for a caller that never got a query: a later close finds none.
    try {
      EndBracket(db, rec.WasInTransaction);
    } catch (const std::exception&) {
    }
    throw;
  }
  // False means no rows, not failure; the query is open either way and has to go to
  // CloseCatalogQuery.
  return !rec.Query->Eof();
}

void CloseCatalogQuery(TMyDatabase* database, CatalogQueryRecord& rec) {
  CheckDatabase(database);
  TMyDatabase& db = *database;
  CloseRecord(rec, [&](bool was_in_transaction) { EndBracket(db, was_in_transaction); });
}

// Takes the same steps as OpenCatalogQuery on the host's connection and transaction. The record
// does not say where it was opened, so the caller has to pass it to CloseHostCatalogQuery.
bool OpenHostCatalogQuery(TMyHost* host, const std::string& sql, CatalogQueryRecord& rec,
                          bool quick_open) {
  rec.Query.reset();
  rec.WasInTransaction = false;
  CheckHost(host);
  TMyHost& h = *host;
  rec.WasInTransaction = BeginHostBracket(h);
  try {
    auto query = MakeQuery(h.Connection(), h.Transaction(), sql, quick_open);
    NameNextQuery(*query);
    query->Open();
    rec.Query = std::move(query);
  } catch (...) {
    try {
      EndHostBracket(h, rec.WasInTransaction);
    } catch (const std::exception&) {
    }
    throw;
  }
  return !rec.Query->Eof();
}

void CloseHostCatalogQuery(TMyHost* host, CatalogQueryRecord& rec) {
  CheckHost(host);
  TMyHost& h = *host;
  CloseRecord(rec, [&](bool was_in_transaction) { EndHostBracket(h, was_in_transaction); });
}

// Matches the rows to the list in place; items before position are already claimed by rows of this
// read. Example: the list a, b, c meets the rows a, c, d. Row a stays at 0. Row c is found at 2,
// so a new item at 1 takes over its content and the old one is deleted, giving a, c, b. Row d is
// unknown and inserted at 2. Position ends at 3, and b is deleted.
void RefreshMyCollection(TMyDatabase* database, TMetaCollection& collection, const std::string& sql,
                         bool only_unrefreshed, std::int32_t name_column,
                         const TRowFilter& row_filter, const TFillItem& fill_item) {
  CheckDatabase(database);
  TMyDatabase& db = *database;
  // A stop belongs to the read it ended: a read that runs to its end makes the list count as
  // read again.
  collection.SetStopped(false);
  InBracket(db, [&]() -> std::int32_t {
    auto query = MakeQuery(db.Connection(), db.Transaction(), sql, true);
    query->Open();
    // Told before the first row is handled, so the count still includes rows that the filter will
    // skip.
    if (collection.OnListCount)
      collection.OnListCount(&collection, ClampToInt(query->RecordCount()));
    int position = 0;
    query->First();
    while (!query->Eof()) {
      // A skipped row leaves position alone. It has to call Next itself, because continue passes
      // over the one at the end of the loop.
      if (row_filter && !row_filter(db, *query)) {
        query->Next();
        continue;
      }
      const std::string name = query->Fields(name_column)->AsString();
      int index = collection.IndexOfName(name);
      // An item before the position was claimed by an earlier row of this refresh (the
      // same name again, or one that differs only in case): this row gets its own item.
      if (index >= 0 && index < position) index = -1;
      TMetaNamedItem* item;
      if (index == -1) {
        item = collection.InsertItem(position);
        item->SetName(name);
      } else if (index == position) {
        item = collection.GetItem(position);
      } else {
        item = collection.InsertItem(position);
        ++index;  // the found item stood after the position and moved up by one
        // Copied before the old item is deleted. The item at position is a new object, so a
        // pointer to the earlier one does not follow the move.
        item->Assign(*collection.GetItem(index));
        collection.DeleteItem(index, false);
      }
      // With only_unrefreshed, an item is filled only if the database caches and the item has not
      // been refreshed; without it, each accepted row fills its item.
      const bool skip_fill = only_unrefreshed && (!db.Cached() || IsRefreshedItem(*item));
      if (!skip_fill && fill_item) fill_item(*item, *query);
      bool stop = false;
      if (collection.OnItemRefreshed)
        collection.OnItemRefreshed(item, ClampToInt(query->RecNo()), stop);
      // Advanced before stop is looked at, so the deletion below keeps the item just read.
      ++position;
      if (stop) {
        collection.SetStopped(true);
        // Leaves the loop only: the items from position on are still deleted, so a stopped list
        // holds just the rows read so far.
        break;
      }
      query->Next();
    }
    if (collection.OnListRefreshed) collection.OnListRefreshed(&collection);
    // Removes the items no row claimed, from the end backwards, so that a deletion does not shift
    // those still to be visited.
    for (int i = collection.Count() - 1; i >= position; --i) collection.DeleteItem(i, false);
    query->Close();
    return 0;
  });
}

// ---- Connection settings and errors ----------------------------------------------------------

bool SameMyConnection(const TMyDatabase* a, const TMyDatabase* b) {
  if (!a || !b) return false;
  if (a->GetHost() != b->GetHost() || a->GetPort() != b->GetPort() ||
      a->GetName() != b->GetName() || a->GetLogin() != b->GetLogin() ||
      a->GetPassword() != b->GetPassword() || a->GetSSL() != b->GetSSL() ||
      a->GetInteractive() != b->GetInteractive() || a->GetCompress() != b->GetCompress() ||
      a->UseTransactions() != b->UseTransactions() || a->DBConnectionType != b->DBConnectionType ||
      a->ClientEncoding != b->ClientEncoding || !(a->Timeouts == b->Timeouts))
    return false;
  // Only the settings of the type in use are compared, so leftover SSH values do not matter to a
  // direct connection. The types were found equal above, so the one of a stands for both.
  switch (a->DBConnectionType) {
    case dbctDirect:
      return true;
    case dbctSSH:
      // A tunnel port of 0 matches any other: 0 and 3307 agree, 3307 and 3308 do not.
      return a->SSHHost == b->SSHHost && a->SSHPort == b->SSHPort && a->SSHLogin == b->SSHLogin &&
             a->SSHPassword == b->SSHPassword && a->SSHKeyFile == b->SSHKeyFile &&
             a->SSHUseKeyFile == b->SSHUseKeyFile &&
             (a->TunnelPort == b->TunnelPort || a->TunnelPort == 0 || b->TunnelPort == 0);
    case dbctHTTP:
      return a->HttpProxy == b->HttpProxy && a->HttpSecret == b->HttpSecret &&
             a->HttpAcceptUntrustedCertificate == b->HttpAcceptUntrustedCertificate;
  }
  return false;
}

// Judges by the message text, in upper case so that letter case does not matter. One that names
// SELECT, the table and an "@" matches, as does one with ACCESS DENIED or with the login in the
// form 'APP'@'. With an empty table name the first test needs only SELECT and "@".
bool IsMyAccessDenied(const TMyDatabase* database, const std::string& message,
                      const std::string& table_name) {
  const std::string upper = UpperCase(message);
  if (Contains(upper, "SELECT") && Contains(upper, UpperCase(table_name)) && Contains(upper, "@"))
    return true;
  if (Contains(upper, "ACCESS DENIED")) return true;
  if (!database) return false;
  return Contains(upper, "'" + UpperCase(database->GetLogin()) + "'@'");
}

// ---- Names and values ------------------------------------------------------------------------

namespace {

// MySessionSettingsSQL puts these texts between quotes without escaping, so nothing but letters,
// digits, "_" and "," may pass. Empty text passes too, since an empty sql_mode is a valid setting.
bool IsSettingText(const std::string& text) {
  if (text.size() > 1024) return false;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (!((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' ||
          b == ','))
      return false;
  }
  return true;
}

bool IsUtf8CharsetName(const std::string& name) {
  return SameText(name, "utf8") || SameText(name, "utf8mb3") || SameText(name, "utf8mb4");
}

}  // namespace

// Works on bytes: each byte of a multi-byte UTF-8 character is 0x80 or above. The cast is needed
// where char is signed, as such bytes would be negative there. Empty text counts as ASCII.
bool MyIsAsciiText(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Makes a pair of scripts: set_sql saves three session variables and then sets the wanted values,
// restore_sql puts the saved ones back. With the prefix "v" the mode is saved in @dv_v_sql_mode.
// Pairs that are nested need different prefixes, or the inner one would overwrite the outer one's
// saved values.
void MySessionSettingsSQL(const TMySessionSettings& settings, const TMyDatabase* database,
                          bool ascii_text, const std::string& prefix, std::string& set_sql,
                          std::string& restore_sql) {
  // Emptied first, so an unknown or unsuitable sql_mode leaves the caller nothing to run on either
  // side.
  set_sql.clear();
  restore_sql.clear();
  if (!settings.SqlModeKnown || !IsSettingText(settings.SqlMode)) return;
  const std::string saved = "@dv_" + prefix + "_";
  // The saving SET has to stand before the changing one; the other way round, the restore would
  // bring back the new values.
  set_sql = "SET " + saved + "sql_mode = @@SESSION.sql_mode, " + saved +
            "character_set_client = @@SESSION.character_set_client, " + saved +
            "collation_connection = @@SESSION.collation_connection;\r\nSET SESSION sql_mode = '" +
            settings.SqlMode + "'";
  // Also assumed when there is no database or no open connection to ask.
  bool utf8_connection = true;
  if (database && database->GetConnected()) {
    const TMyCharsetType charset = database->Connection().GetCharset();
    utf8_connection = charset == myctUtf8 || charset == myctUtf8mb4 || charset == myctUnknown;
  }
  const std::string& client = settings.CharacterSetClient;
  // character_set_client tells the server how to read the bytes of a statement. It is changed only
  // to a UTF-8 set on a UTF-8 connection, or when the text is pure ASCII; otherwise non-ASCII
  // characters could be misread.
  if (!client.empty() && IsSettingText(client) &&
      ((IsUtf8CharsetName(client) && utf8_connection) || ascii_text))
    set_sql += ", SESSION character_set_client = '" + client + "'";
  if (!settings.CollationConnection.empty() && IsSettingText(settings.CollationConnection))
    set_sql += ", SESSION collation_connection = '" + settings.CollationConnection + "'";
  set_sql += ";";
  // COALESCE keeps the present value where a saved variable is NULL, as it is when set_sql did not
  // run in this session.
  restore_sql = "SET SESSION sql_mode = COALESCE(" + saved +
                "sql_mode, @@SESSION.sql_mode), SESSION character_set_client = COALESCE(" + saved +
                "character_set_client, @@SESSION.character_set_client), SESSION "
                "collation_connection = COALESCE(" +
                saved + "collation_connection, @@SESSION.collation_connection);";
}

// Goes by the number, so unlike IsMyAccessDenied it does not depend on the wording of the message.
bool IsMyAccessDeniedCode(int code) {
  return code == 1044 || code == 1045 || code == 1142 || code == 1143 || code == 1227;
}

// Quotes without regard to UseQuotes or the server version; an empty name gives a bare pair of
// backquotes.
std::string MyBackquoted(const std::string& name) {
  return name.empty() ? std::string("``") : QuoteMySqlName(name);
}

// The name comes back as it is for a database that is no TMyDatabase, with UseQuotes off, or for a
// known version below 32306, that is 3.23.6. Version 0 means unknown, and the name is quoted.
std::string MyQuoteIdentifier(const std::string& name, const TMetaDatabase* database) {
  const auto* my = dynamic_cast<const TMyDatabase*>(database);
  if (!my || !my->UseQuotes) return name;
  const std::int32_t version = my->ServerVersion;
  if (version != 0 && version < 32306) return name;
  return QuoteMySqlName(name);
}

// Follows MyQuoteIdentifier with a later limit: 32349 leaves the name bare, 32350 quotes it. At
// 32320 the two routines therefore differ.
std::string MyQuoteFKIdentifier(const std::string& name, const TMetaDatabase* database) {
  const auto* my = dynamic_cast<const TMyDatabase*>(database);
  if (!my || !my->UseQuotes) return name;
  const std::int32_t version = my->ServerVersion;
  if (version != 0 && version <= 32349) return name;
  return QuoteMySqlName(name);
}

std::string MyEscapePathSeparators(const std::string& name, const TMyDatabase* database) {
  // Only Windows servers read a name's separators as path escapes; on the other systems a
  // doubled "/" would name another table.
  if (!database || name.empty() || database->ServerVersion < 50105 ||
      database->ServerOS != msoWindows)
    return name;
  std::string result;
  result.reserve(name.size() + 8);
  for (char c : name) {
    result += c;
    // Example: a\b becomes a\\b.
    if (c == '\\') result += '\\';
  }
  return result;
}

std::string MyQuoteIfNeeded(const std::string& text, const TMyDatabase* database) {
  // The choice depends on the database and not on the text: without one, the literal is quoted
  // with no server settings to go by.
  if (database) return database->SqlLiteral(text);
  return QuoteSQLString(std::string_view(text), true);
}

// Adds no outer quotes, for text that goes into a literal the caller opens and closes.
std::string MyEscapeQuotes(const std::string& text) {
  return QuoteSQLString(std::string_view(text), false);
}

// Takes a single byte; a multi-byte character has to go through MyEscapeQuotes as a whole.
std::string MyEscapeChar(char ch) {
  return QuoteSQLString(std::string_view(&ch, 1), false);
}

// Number kinds come back unchanged and unquoted even with add_quotes set, so value has to be valid
// number text, and an empty one gives empty SQL. Other kinds are escaped: 12 as a string becomes
// '12' with add_quotes.
std::string MyValueToSql(const std::string& value, TFieldType field_kind, bool add_quotes) {
  switch (field_kind) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
      return value;
    default:
      break;
  }
  return QuoteSQLString(std::string_view(value), add_quotes);
}

// ---- Server version --------------------------------------------------------------------------

std::string GetMyServerVersionText(TZMySqlTransact* transaction) {
  // Without an open transaction the text is empty; MyServerVersionFromText turns that into 0,
  // which the identifier routines take as unknown.
  if (!transaction || !transaction->Connected()) return {};
  return transaction->GetServerVersionText();
}

std::int32_t GetMyServerVersion(TZMySqlTransact* transaction) {
  return MyServerVersionFromText(GetMyServerVersionText(transaction));
}

// Packs the first three numbers into two decimal digits each: "8.0.36" gives 8, then 800, then
// 80036. Missing parts count as 0, so "8.0" gives 80000 and an empty text 0. What follows the
// third number is ignored.
std::int32_t MyServerVersionFromText(std::string_view text) {
  // Otherwise "5.5.5-10.6.12-MariaDB" would give 50505 instead of 100612.
  if (text.starts_with(kMariaDbVersionPrefix)) text.remove_prefix(kMariaDbVersionPrefix.size());
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t pos = 0;
  std::int32_t result = 0;
  for (int step = 0; step < 3; ++step) {
    result *= 100;
    while (pos < text.size() && !is_digit(text[pos])) ++pos;
    std::int32_t part = 0;
    // A part holds at most two digits' worth; a longer run saturates instead of overflowing.
    while (pos < text.size() && is_digit(text[pos])) {
      // In "5.1.123" the last part runs through 1, 12 and 99, giving 50199; uncapped, it would
      // spill into the middle part.
      part = std::min<std::int32_t>(part * 10 + (text[pos] - '0'), 99);
      ++pos;
    }
    result += part;
  }
  return result;
}

// Strictly above: 32333 itself gives false. The two tests below exclude their limits as well.
bool MyVersionAbove32333(std::int32_t version) {
  return version > 32333;
}

bool MyVersionAbove40099(std::int32_t version) {
  return version > 40099;
}

bool MyVersionAbove50005(std::int32_t version) {
  return version > 50005;
}

// ---- Texts of the connection frames ----------------------------------------------------------

std::string MyHostDisplayText(const std::string& host, const std::string& port,
                              bool always_with_port) {
  // 3306 is MySQL's default port, compared here as text: host "db" shows as "db", or as "db:3307"
  // on another port.
  if (!always_with_port && port == "3306") return host;
  return host + ":" + port;
}

void FillMyCharsetList(TStringList& list, bool with_default) {
  TUpdateGuard update(list);
  list.Clear();
  // Starts at 1, so the enum value 0 is not listed, while kLastCharset is.
  for (int i = 1; i <= kLastCharset; ++i) list.Add(CharsetName(static_cast<TMyCharsetType>(i)));
  // Sorted before DEFAULT is added, so that the entry stays on top of a list that does not sort
  // itself.
  list.Sort();
  if (with_default) {
    // A sorted list keeps its own order: there the entry goes to its sorted place.
    if (list.Sorted())
      list.Add("DEFAULT");
    else
      list.Insert(0, "DEFAULT");
  }
}

// Keeps the caller's spelling: "LATIN1" gives "LATIN1 (ISO 8859-1 West European)".
std::string CharsetDisplayText(const std::string& name) {
  for (const CharsetDescription& row : kCharsetDescriptions)
    if (SameTextAscii(row.name, name)) return name + " (" + row.description + ")";
  return name;
}

// Undoes CharsetDisplayText by cutting at the first " (", so "latin1 (ISO 8859-1 West European)"
// gives "latin1". Text without that mark comes back unchanged.
std::string CharsetFromDisplayText(const std::string& text) {
  const std::size_t pos = text.find(" (");
  return pos == std::string::npos ? text : text.substr(0, pos);
}

}  // namespace dv
