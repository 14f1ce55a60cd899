/*
 * Runs MySQL work over the client library, either directly or through an HTTP tunnel: connections,
 * sessions with their transactions, and queries with row navigation. A connection object holds
 * settings and opens no network link itself, except for the short-lived handles that create or
 * drop a database. The session's Open makes the real handle, sets its options before connecting,
 * then reads the server version and sql_mode and begins a transaction if asked to. Queries borrow
 * that handle, so one statement's results must be read or drained before the next is sent, and
 * warnings must be read before anything else runs. The base classes supply cursor arithmetic,
 * field lookup and "not implemented" answers, which the MySQL classes override. The free functions
 * map server type codes, type texts, host and port settings and version texts to the program's own
 * values.
 */
#include "dataaccess/client/direct_access.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "dataaccess/client/direct_blob.h"
#include "dataaccess/client/statement_monitor.h"
#include "dataaccess/sql/sql_quoted_text.h"
#include "dataaccess/sql/sql_text_utils.h"
#include "dataaccess/sql/sql_value_texts.h"
#include "dataaccess/sql/statement_kind.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// Used when the library reports a failure but has no message of its own, so that callers still get
// a non-empty text to show.
constexpr const char* kServerConnectionError = "Server connection error";
constexpr const char* kDatabaseCreatingError = "Database creating error";
constexpr std::size_t kShortStringLength = 255;

// Folds the 26 ASCII letters and leaves other characters as they are, so the length of a text does
// not change and the result does not depend on a locale.
char16_t LowerAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

std::u16string LowerAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = LowerAscii(c);
  return out;
}

// Strips spaces and control characters, that is, everything up to U+0020. The result points into
// the caller's text and must not outlive it.
std::u16string_view TrimmedView(std::u16string_view text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  return text;
}


// At most 255 bytes, not cutting a UTF-8 sequence.
std::string ShortString(std::string text) {
  if (text.size() <= kShortStringLength) return text;
  // text[end] is the first byte to be dropped. While it is a continuation byte, the cut would fall
  // inside a character, so it moves back to the lead byte. For a two-byte character at 254 and
  // 255, end goes from 255 to 254 and the whole character is left out.
  std::size_t end = kShortStringLength;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

TMyCharsetType CharsetOf(const TDirConnect* connect) {
  // The cast also yields null for a null connection, so a missing connection and one of another
  // kind are both treated as having no character set chosen.
  const auto* mysql = dynamic_cast<const TDirMySqlConnect*>(connect);
  return mysql ? mysql->Charset() : myctUnknown;
}

std::string ToServer(const TDirConnect* connect, std::u16string_view text) {
  return CharsetToServer(text, CharsetOf(connect));
}

std::u16string FromServer(const TDirConnect* connect, std::string_view bytes) {
  return CharsetFromServer(bytes, CharsetOf(connect));
}

// The library's last error number, 0 when it has none (or cannot tell).
unsigned int ErrorNumber(myapi::TMySqlHandle* handle) {
  const unsigned int number = myapi::mysql_errno(handle);
  return number == myapi::kNoErrorNumber ? 0 : number;
}

// Empty when the library has no message. Callers that must show something then put one of the
// fixed texts in its place.
std::string HandleErrorText(myapi::TMySqlHandle* handle) {
  return ShortString(Trim(myapi::mysql_error(handle)));
}

void Report(std::u16string_view statement, std::string_view text, bool is_error) {
  MonitorList().Notify(statement, text, is_error);
}

// For statements that are already UTF-8, such as the CONNECT and DISCONNECT lines and the
// transaction commands; the monitor takes UTF-16.
void Report(std::string_view statement, std::string_view text, bool is_error) {
  MonitorList().Notify(Utf8ToUtf16(statement), text, is_error);
}

// Sets the options every handle gets: the connection character set (utf8mb4 when none was
// chosen, which is what the text conversion of "none" speaks), the session's time zone
// (kSessionTimeZone), LOAD DATA LOCAL off, and the connection object's timeouts. The client
// library reads the timeouts when it connects only, so they are set here, before the connect.
void SetHandleOptions(myapi::TMySqlHandle* handle, const TDirConnect* connect) {
  const TMyCharsetType charset = CharsetOf(connect);
  const std::string name = CharsetName(charset == myctUnknown ? myctUtf8mb4 : charset);
  myapi::mysql_options(handle, MYSQL_SET_CHARSET_NAME, name.c_str());
  myapi::mysql_set_session_time_zone(handle, std::string(kSessionTimeZone));
  static const unsigned int kOff = 0;
  myapi::mysql_options(handle, MYSQL_OPT_LOCAL_INFILE, &kOff);
  const auto* mysql = dynamic_cast<const TDirMySqlConnect*>(connect);
  const TMySqlTimeouts timeouts = mysql ? mysql->Timeouts() : TMySqlTimeouts{};
  // A limit of zero is not passed on, which leaves the library's own default in force.
  const std::pair<mysql_option, unsigned int> limits[] = {
      {MYSQL_OPT_CONNECT_TIMEOUT, timeouts.connect},
      {MYSQL_OPT_READ_TIMEOUT, timeouts.read},
      {MYSQL_OPT_WRITE_TIMEOUT, timeouts.write}};
  for (const auto& [option, seconds] : limits)
    if (seconds > 0) myapi::mysql_options(handle, option, &seconds);
  if (mysql) {
    myapi::mysql_set_tunnel_secret(handle, mysql->TunnelSecret());
    myapi::mysql_set_tunnel_accept_untrusted_certificate(handle,
                                                         mysql->TunnelAcceptUntrustedCertificate());
  }
}

// The connect shared by sessions and by database creation and removal. LOAD DATA LOCAL stays
// off even when the client flags ask for it.
bool RealConnect(myapi::TMySqlHandle* handle, const TDirConnect& connect,
                 const std::string& database, unsigned long client_flags) {
  // This answer stands for a direct connection. The tunnel branch below discards it, because
  // replacing localhost by a socket or the loopback address makes sense on this machine only.
  TMySqlConnectTarget target = ResolveConnectTarget(connect.Host(), connect.Port());
  if (myapi::IsTunnelled(handle)) {
    // The tunnel script connects from the web server, where "localhost" (with or without a
    // port) means that server's own default socket: host and port go as the user gave them.
    const std::string port = Trim(connect.Port());
    target = {};
    target.host = Trim(connect.Host());
    target.has_host = true;
    if (!port.empty() && port.front() == '/') {
      target.socket = port;
      target.has_socket = true;
    } else {
      std::uint64_t number = 0;
      // A port that is not a number up to 65535 leaves target.port at the default of a fresh
      // TMySqlConnectTarget.
      if (TryTextToUInt64(port, number) && number <= 65535)
        target.port = static_cast<unsigned int>(number);
    }
  }
  if ((client_flags & CLIENT_SSL) != 0) {
    // An encrypted connection is worth only as much as the check of whom it reaches: the
    // server's certificate is verified (against the system's authorities), and the connect
    // fails instead of falling back to plain text.
    const my_bool on = 1;
    myapi::mysql_options(handle, MYSQL_OPT_SSL_ENFORCE, &on);
    myapi::mysql_options(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
  }
  // An empty database name is passed as null, so that none is selected. CLIENT_MULTI_RESULTS is
  // added whatever the caller's flags are: a CALL may return several results, and the draining
  // loops here are written to read them.
  const bool connected =
      myapi::mysql_real_connect(handle, target.has_host ? target.host.c_str() : nullptr,
                                connect.Login().c_str(), connect.Password().c_str(),
                                database.empty() ? nullptr : database.c_str(), target.port,
                                target.has_socket ? target.socket.c_str() : nullptr,
                                (client_flags & ~static_cast<unsigned long>(CLIENT_LOCAL_FILES)) |
                                    CLIENT_MULTI_RESULTS) != nullptr;
  const auto* mysql = dynamic_cast<const TDirMySqlConnect*>(&connect);
  // Set once the connect has been tried, whether or not it worked. A connection object that is not
  // a TDirMySqlConnect gets emulation switched on.
  myapi::mysql_set_transaction_emulation(handle,
                                         mysql ? mysql->TunnelTransactionEmulation() : true);
  return connected;
}

// Declared ahead of its body because ShowWarnings must empty the handle after its own query.
bool DrainHandle(myapi::TMySqlHandle* handle);

// Takes the rows of a SHOW WARNINGS result (level, code, message) and frees it.
void TakeWarningRows(myapi::TMySqlResultHandle* result, const TDirConnect* connect,
                     TStatementWarnings& warnings) {
  // Whatever the caller had stored is dropped first, so the outcome describes this result alone.
  warnings.Count = 0;
  warnings.Messages.clear();
  while (MYSQL_ROW row = myapi::mysql_fetch_row(result)) {
    const unsigned long* lengths = myapi::mysql_fetch_lengths(result);
    // The lengths come from the library instead of from a search for a terminating zero. A row
    // with a null column, or a result with fewer than three columns, is skipped and the loop goes
    // on to the next row.
    if (!lengths || myapi::mysql_num_fields(result) < 3 || !row[0] || !row[1] || !row[2]) continue;
    AddWarningRow(warnings, std::string_view(row[0], lengths[0]),
                  std::string_view(row[1], lengths[1]),
                  Utf16ToUtf8(FromServer(connect, std::string_view(row[2], lengths[2]))));
  }
  myapi::mysql_free_result(result);
}

// The warnings of the statement whose result was read last, its other results drained: the
// count, and with read_messages the messages (SHOW WARNINGS, right after it). Where they
// cannot be read, the count stands.
TStatementWarnings ShowWarnings(myapi::TMySqlHandle* handle, const TDirConnect* connect,
                                std::uint32_t count);

TStatementWarnings ReadStatementWarnings(myapi::TMySqlHandle* handle,
                                         const TDirConnect* connect, bool read_messages) {
  // The count belongs to the last statement executed, so it has to be taken before SHOW WARNINGS
  // or any other query goes out. With no warnings the extra round trip is saved.
  const std::uint32_t count = myapi::mysql_warning_count(handle);
  if (count == 0 || !read_messages) return TStatementWarnings{count, {}};
  return ShowWarnings(handle, connect, count);
}

// The messages of the last statement, which had count warnings (SHOW WARNINGS, right after it:
// nothing else may have run since); the count stands where they cannot be read.
TStatementWarnings ShowWarnings(myapi::TMySqlHandle* handle, const TDirConnect* connect,
                                std::uint32_t count) {
  TStatementWarnings warnings{count, {}};
  static constexpr char kStatement[] = "SHOW WARNINGS";
  if (myapi::mysql_query(handle, kStatement) != 0) return warnings;
  if (myapi::TMySqlResultHandle* result = myapi::mysql_store_result(handle)) {
    TStatementWarnings read;
    TakeWarningRows(result, connect, read);
    // A successful read replaces the passed count too, not just the messages. If the query fails
    // or yields no result, the original count is returned with no messages.
    warnings = std::move(read);
  }
  // Without this, a result left on the connection would make the next statement fail as out of
  // order.
  DrainHandle(handle);
  return warnings;
}

// Reads and frees every result still pending on the handle; false when one of them failed.
bool DrainHandle(myapi::TMySqlHandle* handle) {
  for (;;) {
    // The library answers 0 when another result is ready, -1 when there are no more, and a
    // positive number when the next statement failed.
    const int rc = myapi::mysql_next_result(handle);
    if (rc > 0) return false;
    if (rc != 0) return true;
    // No result is normal for a statement that returns no rows. The error number tells that case
    // apart from rows that were lost on the way.
    if (myapi::TMySqlResultHandle* result = myapi::mysql_store_result(handle))
      myapi::mysql_free_result(result);
    else if (ErrorNumber(handle) != 0)
      return false;
  }
}

// Whether the statement names sql_mode in any letter case (read in place: a statement may be
// of many megabytes).
bool ContainsSqlMode(std::u16string_view statement) {
  // Occurrences inside a string literal or a comment count as well. That is harmless: the answer
  // decides whether RefreshSqlMode runs, and a needless run costs one query.
  constexpr std::u16string_view kName = u"sql_mode";
  // Only where an "s" stands (found several characters at a time) can the name begin.
  for (std::size_t at = FindEitherUnit(statement, 0, u's', u'S');
       at + kName.size() <= statement.size(); at = FindEitherUnit(statement, at + 1, u's', u'S')) {
    std::size_t i = 0;
    while (i < kName.size() && LowerAscii(statement[at + i]) == kName[i]) ++i;
    if (i == kName.size()) return true;
  }
  return false;
}

// Whether a comma-separated sql_mode text holds that mode.
bool SqlModeHolds(std::string_view mode, std::string_view name) {
  std::size_t begin = 0;
  // Entries are compared whole, so a mode whose name merely contains the wanted one does not
  // match. For "A,B" the rounds see "A" from 0 to 1, then "B" from 2 to 3; begin becomes 4, past
  // the size of 3, and the loop ends.
  while (begin <= mode.size()) {
    std::size_t end = mode.find(',', begin);
    if (end == std::string_view::npos) end = mode.size();
    if (SameText(Trim(mode.substr(begin, end - begin)), name)) return true;
    begin = end + 1;
  }
  return false;
}

bool ModeHasNoBackslashEscapes(std::string_view mode) {
  return SqlModeHolds(mode, "NO_BACKSLASH_ESCAPES");
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  // substr shortens itself to what is there, so a text shorter than the prefix simply compares
  // unequal.
  return text.substr(0, prefix.size()) == prefix;
}

bool Contains(std::u16string_view text, std::u16string_view part) {
  return text.find(part) != std::u16string_view::npos;
}

// The number from the 1-based position `from` up to the next ")" (or the end); fallback when
// that is not a number.
int NumberFrom(std::u16string_view text, std::size_t from, int fallback) {
  // A type without a length ends here: "varchar" has 7 characters, so position 9 is outside it and
  // the caller's fallback is used. For "varchar(40)" position 9 is the "4", and the part up to the
  // parenthesis gives 40.
  if (from < 1 || from > text.size()) return fallback;
  std::u16string_view rest = text.substr(from - 1);
  const std::size_t close = rest.find(u')');
  if (close != std::u16string_view::npos) rest = rest.substr(0, close);
  std::int64_t value = 0;
  // The range is checked while the value is still 64 bits wide, so the cast below cannot change
  // it.
  if (!TryTextToInt64(Utf16ToUtf8(rest), value) || value < std::numeric_limits<int>::min() ||
      value > std::numeric_limits<int>::max())
    return fallback;
  return static_cast<int>(value);
}

}  // namespace

// ---- Helpers ----------------------------------------------------------------------------------

std::int32_t MySqlServerVersion(std::string_view text) {
  std::int64_t result = 0;
  std::size_t i = 0;
  for (int round = 0; round < 3; ++round) {
    while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
    std::int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Capped at a million while reading, so a long run of digits cannot overflow the 64-bit
      // value.
      value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), 1'000'000);
      ++i;
    }
    // The running result is held to the 32-bit maximum in each round. Multiplying that by 100
    // still fits 64 bits, and the final cast is exact.
    result = std::min<std::int64_t>(result * 100 + value, std::numeric_limits<std::int32_t>::max());
  }
  return static_cast<std::int32_t>(result);
}

// Doubling a backtick inside the name keeps it from ending the quoted identifier early. The handle
// is not used, so callers without a session may pass null, as CreateDatabase and DropDatabase do.
std::string QuoteNameForHandle(const myapi::TMySqlHandle*, std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    out += c;
    if (c == '`') out += c;
  }
  out += '`';
  return out;
}

std::u16string QuoteNameForHandle(const myapi::TMySqlHandle*, std::u16string_view name) {
  std::u16string out = u"`";
  for (char16_t c : name) {
    out += c;
    if (c == u'`') out += c;
  }
  out += u'`';
  return out;
}

// The codes are those of the library's field descriptors, which GetFieldDataType passes in masked
// to one byte. For both groups of integer codes the auto-increment flag takes precedence over the
// width.
TFieldType MySqlTypeToFieldType(int type, unsigned int flags, std::int32_t server_version) {
  switch (type) {
    case 0:
    case 4:
    case 5:
    case 246:
      return ftFloat;
    case 1:
    case 2:
    case 9:
    case 13:
      return (flags & AUTO_INCREMENT_FLAG) ? ftAutoInc : ftInteger;
    case 3:
    case 8:
      return (flags & AUTO_INCREMENT_FLAG) ? ftAutoInc : ftLargeint;
    case 7:
    case 12:
      return ftDateTime;
    case 10:
    case 14:
      return ftDate;
    case 11:
      return ftTime;
    case 16:
      // The limit has the form MySqlServerVersion produces: 5.0.3 becomes 5, 500, 50003. A caller
      // without a session passes version 0 and so gets the boolean.
      return server_version < 50003 ? ftBoolean : ftLargeint;
    case 249:
    case 250:
    case 251:
    case 252:
      // The server uses the same codes for binary and text columns here, and the binary flag is
      // what tells them apart.
      return (flags & BINARY_FLAG) ? ftBlob : ftMemo;
    default:
      return ftWideString;
  }
}

// Measures in UTF-16 units, taking the members as EnumTypeMembers splits them. A type text without
// members gives 0.
int EnumMaxValueLength(std::u16string_view type_text) {
  std::size_t longest = 0;
  for (const std::u16string& member : EnumTypeMembers(type_text))
    longest = std::max(longest, member.size());
  return static_cast<int>(longest);
}

// Maps a column's type text, as SHOW COLUMNS prints it, to a field type. The tests run from
// specific to general and their order matters, because several look for a fragment anywhere in the
// text. The three output values are cleared first and filled only by the branches that have
// something to say, so a caller may read them after any outcome.
TFieldType MySqlTypeTextToFieldType(std::u16string_view type_text, int& size, int& decimals,
                                    int& third, bool alternative_view) {
  size = 0;
  decimals = 0;
  third = 0;
  // The lower-case copy serves the matching. Enum members are measured on the original text, where
  // their own letter case is kept.
  const std::u16string t = LowerAscii(type_text);
  if (alternative_view && (t == u"enum('y','n')" || t == u"enum('n','y')" ||
                           t == u"enum('t','f')" || t == u"enum('f','t')"))
    return ftBoolean;

  if (StartsWith(t, u"enum")) {
    // This must come before the test for "int" as well, since a member such as 'print' would
    // otherwise make the column an integer.
    size = EnumMaxValueLength(type_text);
    return ftString;
  }
  // Before the "int" rule: the values of a set may contain "int".
  if (StartsWith(t, u"set")) {
    // An upper bound for a value that holds all members at once: only "set(" is taken off, while
    // quotes and the closing parenthesis still count. "set('a','b')" has 12 characters and gives
    // 8, where the longest value "a,b" needs 3. A bare "set" would give -1 and is raised to 0.
    size = std::max(0, static_cast<int>(t.size()) - 4);
    return ftString;
  }
  // Before the "int" rule too: "point" and "multipoint" contain it.
  for (std::u16string_view geometry :
       {u"geometry", u"point", u"linestring", u"polygon", u"multipoint", u"multilinestring",
        u"multipolygon", u"geometrycollection"}) {
    if (t == geometry || StartsWith(t, std::u16string(geometry) + u" ")) return ftBlob;
  }
  // The largest unsigned bigint, 18446744073709551615, does not fit a signed 64-bit integer, so
  // such columns travel as text of up to 20 digits. The general bigint rule below would catch them
  // if it came first.
  if (StartsWith(t, u"bigint") && Contains(t, u"unsigned")) {
    size = 20;
    third = 10;
    return ftString;
  }
  // An unsigned int needs more than 32 bits, whether or not a display width is shown.
  if (StartsWith(t, u"bigint") ||
      (StartsWith(t, u"int") &&
       (t.find(u')', 6) != std::u16string::npos || Contains(t, u"unsigned"))))
    return ftLargeint;
  // Left for this line are the narrower types, such as tinyint(4) or mediumint, and a signed int
  // shown without a width. The search covers the whole text, which is why enum, set and the
  // geometry names have been dealt with above.
  if (Contains(t, u"int") || StartsWith(t, u"year")) return ftInteger;
  if (StartsWith(t, u"double") || StartsWith(t, u"float") || StartsWith(t, u"real") ||
      StartsWith(t, u"decimal") || StartsWith(t, u"numeric")) {
    decimals = DecimalsOfTypeText(t);
    return ftFloat;
  }
  if (StartsWith(t, u"char")) {
    // Position 6, counted from 1, is the first digit after "char(": char(36) gives 36. When no
    // length is given, 50 is assumed. The other calls of NumberFrom in this function follow the
    // same pattern with longer names.
    size = NumberFrom(t, 6, 50);
    return ftWideString;
  }
  if (StartsWith(t, u"varchar")) {
    size = NumberFrom(t, 9, 50);
    return ftWideString;
  }
  // Compared whole, because "datetime" begins with the same letters and has its own rule next.
  if (t == u"date") return ftDate;
  // Temporal types may carry fractional seconds: datetime(6), time(3).
  if (t == u"datetime" || StartsWith(t, u"datetime(")) return ftDateTime;
  if (StartsWith(t, u"timestamp")) return ftDateTime;
  if (t == u"time" || StartsWith(t, u"time(")) return ftTime;
  // Searched for anywhere, so that tinyblob, mediumblob and longblob are covered too; the text
  // types below work the same way.
  if (Contains(t, u"blob")) return ftBlob;
  if (Contains(t, u"text")) return ftMemo;
  if (StartsWith(t, u"binary")) {
    size = NumberFrom(t, 8, 50);
    return ftString;
  }
  if (StartsWith(t, u"varbinary")) {
    size = NumberFrom(t, 11, 50);
    return ftString;
  }
  // A single bit is a truth value, wider ones are numbers. "bit(10)" does not begin with "bit(1)",
  // since its next character is a zero, and falls through to the integer rule.
  if ((StartsWith(t, u"bit") && !StartsWith(t, u"bit(")) || StartsWith(t, u"bit(1)"))
    return ftBoolean;
  if (StartsWith(t, u"bool")) return ftBoolean;
  if (StartsWith(t, u"bit(")) return ftInteger;
  // The caller has to expect this for a type text that no rule above recognizes.
  return ftUnknown;
}

// Turns the host and port settings into what the library's connect call needs. For an empty host
// or "localhost", a port beginning with "/" is a socket path, a numeric port means TCP, and no
// port leaves both host and socket unset so that the library picks its default. Any other host is
// used as given.
TMySqlConnectTarget ResolveConnectTarget(std::string_view host, std::string_view port) {
  const std::string host_text = Trim(host);
  const std::string port_text = Trim(port);
  std::uint64_t number = 0;
  // The digit test comes first, so signs and inner spaces are refused before conversion. A port of
  // "70000" passes that test but fails the range, and the default port is used.
  const bool numeric = !port_text.empty() &&
                       std::all_of(port_text.begin(), port_text.end(),
                                   [](char c) { return c >= '0' && c <= '9'; }) &&
                       TryTextToUInt64(port_text, number) && number <= 65535;
  TMySqlConnectTarget target;
  target.port = numeric ? static_cast<unsigned int>(number) : kDefaultMySqlPort;
  if (host_text.empty() || host_text == "localhost") {
    if (!port_text.empty() && port_text.front() == '/') {
      target.has_socket = true;
      target.socket = port_text;
    } else if (numeric) {
      // The client library takes the name "localhost" to mean the local socket and would ignore
      // the port. The loopback address makes it use TCP, so the chosen port counts.
      target.has_host = true;
      target.host = "127.0.0.1";
    }
  } else {
    target.has_host = true;
    target.host = host_text;
  }
  return target;
}

// Builds the table that FieldIndex searches. result_ must be in place beforehand, since the names
// are read from it, and FreeResults empties the table along with the result.
void BuildFieldIndex(TDirQuery& query) {
  query.field_index_.clear();
  const int count = query.GetFieldCount();
  query.field_index_.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i)
    query.field_index_.emplace_back(LowerAscii(query.GetFieldName(i)), i);
  // Pairs sort by name and then by position, so among fields of the same name the leftmost comes
  // first. FieldIndex relies on that.
  std::sort(query.field_index_.begin(), query.field_index_.end());
}

// ---- TDirConnect ------------------------------------------------------------------------------

TDirConnect::~TDirConnect() {
  // Nothing is disconnected here: by now the derived part is gone and a virtual call would not
  // reach it. A derived class has to disconnect in its own destructor, as TDirMySqlConnect does.
  active_ = false;
}

std::string TDirConnect::GetErrorMsg() {
  return "Not connected";
}

// The base versions of the operations drop an active connection and then answer csNotImplemented.
// A driver overrides the ones it supports.
void TDirConnect::Connect() {
  if (active_) Disconnect();
  status_ = csNotImplemented;
}

void TDirConnect::Disconnect() {
  active_ = false;
  status_ = csNotImplemented;
}

void TDirConnect::CreateDatabase(const std::u16string&) {
  if (active_) Disconnect();
  status_ = csNotImplemented;
}

void TDirConnect::DropDatabase() {
  if (active_) Disconnect();
  status_ = csNotImplemented;
}

// ---- TDirTransact -----------------------------------------------------------------------------

TDirTransact::~TDirTransact() = default;

std::string TDirTransact::GetErrorMsg() {
  // A session in good state has no message, even if the connection object still holds an older
  // one.
  if (status_ == csOk || !connect_) return {};
  return connect_->GetErrorMsg();
}

// TDirMySqlTransact::Open calls this to close a session that is still open, then replaces the
// status with its own.
void TDirTransact::Open() {
  if (active_) Close();
  status_ = csNotImplemented;
}

void TDirTransact::Close() {
  status_ = csNotImplemented;
}

std::unique_ptr<TDirBlob> TDirQuery::CreateBlobObject(std::uint64_t handle) {
  (void)handle;
  // Null tells the caller that this kind of query has no blob objects.
  return nullptr;
}

void TDirTransact::StartTransaction() {
  status_ = csNotImplemented;
}

void TDirTransact::EndTransaction() {
  status_ = csNotImplemented;
}

void TDirTransact::Commit() {
  status_ = csNotImplemented;
}

void TDirTransact::Rollback() {
  status_ = csNotImplemented;
}

// ---- TDirQuery --------------------------------------------------------------------------------

std::string TDirQuery::GetErrorMsg() {
  if ((status_ == qsNone || status_ == qsFail || status_ == qsNotImplemented) && transact_)
    return transact_->GetErrorMsg();
  return {};
}

// The base has no parameter binding: the values are ignored and the statement runs as it stands.
std::int64_t TDirQuery::ExecSqlParams(std::span<const TVariant>) {
  return ExecSql();
}

// Also the common reset for derived classes, which call it first and then set their own status
// over the one left here.
std::int64_t TDirQuery::ExecSql() {
  if (active_) Close();
  status_ = qsNotImplemented;
  rows_affected_ = 0;
  return 0;
}

void TDirQuery::Open() {
  if (active_) Close();
  status_ = qsNotImplemented;
}

void TDirQuery::Close() {
  active_ = false;
  rec_no_ = 0;
  rows_affected_ = 0;
  // With no rows the cursor counts as both before the first and after the last, the same state
  // that First gives an empty result.
  bof_ = true;
  eof_ = true;
  status_ = qsNotImplemented;
}

void TDirQuery::ShowDatabases(std::u16string_view) {
  if (active_) Close();
  status_ = qsNotImplemented;
}

void TDirQuery::ShowTables(std::u16string_view) {
  if (active_) Close();
  status_ = qsNotImplemented;
}

void TDirQuery::ShowColumns(std::u16string_view, std::u16string_view) {
  if (active_) Close();
  status_ = qsNotImplemented;
}

void TDirQuery::ShowIndex(std::u16string_view) {
  if (active_) Close();
  status_ = qsNotImplemented;
}

// Row numbers start at 0. On a result with rows both end marks are cleared; they are set together
// when there are none.
void TDirQuery::First() {
  rec_no_ = 0;
  bof_ = eof_ = GetRecordCount() < 1;
}

// Stops on the last row itself, so eof_ stays false there; a further Next is what sets it.
void TDirQuery::Last() {
  const std::int64_t count = GetRecordCount();
  rec_no_ = count > 0 ? count - 1 : 0;
  bof_ = eof_ = count < 1;
}

// On row 0 the position stays and bof_ is set, which is how a loop running backwards ends.
void TDirQuery::Prior() {
  eof_ = false;
  if (rec_no_ > 0) {
    --rec_no_;
    bof_ = false;
  } else {
    bof_ = true;
  }
  if (GetRecordCount() < 1) bof_ = eof_ = true;
}

// On the last row the position stays and eof_ is set: with three rows and rec_no_ at 2, another
// Next leaves 2 and marks the end. A loop therefore tests eof after each step, not the row number.
void TDirQuery::Next() {
  bof_ = false;
  const std::int64_t count = GetRecordCount();
  if (rec_no_ < count - 1) {
    ++rec_no_;
    eof_ = false;
  } else {
    eof_ = true;
  }
  if (count < 1) bof_ = eof_ = true;
}

void TDirQuery::Go(std::int64_t row) {
  const std::int64_t count = GetRecordCount();
  // Targets outside the result are pulled to the nearest row: with three rows, 10 becomes 2 and -5
  // becomes 0. With no rows the inner minimum is at most -1, the outer maximum lifts it to 0, and
  // eof_ becomes true because 0 is not below the count.
  rec_no_ = std::max<std::int64_t>(0, std::min(row, count - 1));
  bof_ = false;
  eof_ = rec_no_ >= count;
}

// Numbers repeated names so that columns can be told apart: fields id, ID, id get the aliases id,
// ID_1, id_2. Letter case is ignored when counting but kept in the alias, and a nameless field is
// called "field". FieldIndex understands the same suffix.
std::u16string TDirQuery::FieldAlias(int field) {
  const std::u16string name = GetFieldName(field);
  const std::u16string key = LowerAscii(name);
  int earlier = 0;
  for (int i = 0; i < field; ++i)
    if (LowerAscii(GetFieldName(i)) == key) ++earlier;
  std::u16string alias = name.empty() ? std::u16string(u"field") : name;
  if (earlier > 0) alias += u"_" + Utf8ToUtf16(std::to_string(earlier));
  return alias;
}

int TDirQuery::FieldIndex(std::u16string_view name) {
  const std::u16string key = LowerAscii(name);
  // Pairing the name with the smallest int puts the search before every real position, so it lands
  // on the leftmost field of that name.
  const auto it =
      std::lower_bound(field_index_.begin(), field_index_.end(),
                       std::pair<std::u16string, int>(key, std::numeric_limits<int>::min()));
  if (it != field_index_.end() && it->first == key) return it->second;
  // Reached when the sorted table has no match, which includes a query whose table has not been
  // built.
  const int count = GetFieldCount();
  for (int i = 0; i < count; ++i)
    if (SameTextAscii(GetFieldName(i), name)) return i;
  // X_N: the (N+1)-th field named X.
  const std::size_t underscore = name.rfind(u'_');
  if (underscore != std::u16string_view::npos) {
    const std::u16string_view digits = name.substr(underscore + 1);
    // Ten digits at most keep the number well within 64 bits.
    if (!digits.empty() && digits.size() <= 10 &&
        std::all_of(digits.begin(), digits.end(),
                    [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
      std::int64_t wanted = 0;
      for (char16_t c : digits) wanted = wanted * 10 + (c - u'0');
      const std::u16string_view base = name.substr(0, underscore);
      std::int64_t seen = 0;
      for (int i = 0; i < count; ++i) {
        if (!SameTextAscii(GetFieldName(i), base)) continue;
        // For "id_1" wanted is 1: the first field named id raises seen from 0 to 1, and the second
        // is returned.
        if (seen == wanted) return i;
        ++seen;
      }
    }
  }
  return -1;
}

// Doubles single quotes but adds none around the text, which is the caller's part. Backslashes
// pass unchanged, so this suits a server that does not treat them as escapes; TDirMySqlQuery
// chooses between this and its own escaping.
std::u16string TDirQuery::StringToSql(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    out += c;
    if (c == u'\'') out += c;
  }
  return out;
}

// ---- TDirMySqlConnect -------------------------------------------------------------------------

TDirMySqlConnect::TDirMySqlConnect() {
  port_ = "3306";
}

TDirMySqlConnect::~TDirMySqlConnect() {
  // Named with its class so that the call is bound to this version, since virtual dispatch in a
  // destructor goes no further down anyway.
  if (active_) TDirMySqlConnect::Disconnect();
}

void TDirMySqlConnect::SetCharset(TMyCharsetType value) {
  // Called before the assignment, so an unknown value leaves charset_ as it was.
  CharsetName(value);  // raises for an unknown index
  charset_ = value;
}

std::string TDirMySqlConnect::GetErrorMsg() {
  return status_ == csOk ? std::string() : error_text_;
}

// No server is contacted here. The object is just marked usable, and wrong settings show up when a
// session opens.
void TDirMySqlConnect::Connect() {
  if (active_) Disconnect();
  status_ = csOk;
  active_ = true;
}

void TDirMySqlConnect::Disconnect() {
  status_ = csOk;
  active_ = false;
}

// An empty answer means there is no obstacle. It is asked before a handle is initialized, so a
// missing URL gets a clear message instead of a failed request.
std::string TDirMySqlConnect::TunnelProblem() const {
  if (use_tunnel_ && Trim(tunnel_url_).empty())
    return "The connection goes through the HTTP tunnel, but no URL of the tunnel script is set";
  return {};
}

// Works on a handle of its own, apart from any session, and selects no database when connecting,
// as the one named is yet to be created. The name is quoted, while the parameters are appended
// word for word and must be valid SQL.
void TDirMySqlConnect::CreateDatabase(const std::u16string& parameters) {
  if (active_) Disconnect();
  // Failure is assumed until the server has accepted the statement, so the error branches need to
  // set only the message.
  status_ = csFail;
  error_text_.clear();
  std::u16string statement =
      u"CREATE DATABASE " + QuoteNameForHandle(nullptr, Utf8ToUtf16(database_));
  if (!parameters.empty()) statement += u" " + parameters;

  myapi::TMySqlHandle handle;
  if (const std::string problem = TunnelProblem(); !problem.empty()) {
    error_text_ = problem;
  } else if (!myapi::mysql_init(&handle, EffectiveTunnelUrl())) {
    error_text_ = kServerConnectionError;
  } else {
    // This option takes no value, and like the others it has an effect only if set before the
    // connect.
    myapi::mysql_options(&handle, MYSQL_OPT_COMPRESS, nullptr);
    SetHandleOptions(&handle, this);
    if (RealConnect(&handle, *this, std::string(), 0)) {
      const std::string bytes = CharsetToServer(statement, charset_);
      if (myapi::mysql_real_query(&handle, bytes.data(), bytes.size()) != 0) {
        // The message lives in the handle and has to be copied before the handle is closed below.
        error_text_ = HandleErrorText(&handle);
        if (error_text_.empty()) error_text_ = kDatabaseCreatingError;
      } else {
        DrainHandle(&handle);
        status_ = csOk;
      }
    } else {
      error_text_ = HandleErrorText(&handle);
      if (error_text_.empty()) error_text_ = kServerConnectionError;
    }
    myapi::mysql_close(&handle);
  }
  Report(statement, error_text_, status_ != csOk);
}

void TDirMySqlConnect::DropDatabase() {
  if (active_) Disconnect();
  status_ = csFail;
  // The general text is set in advance and replaced only by a non-empty message from the library;
  // success clears it.
  error_text_ = kServerConnectionError;
  const std::u16string statement =
      u"DROP DATABASE " + QuoteNameForHandle(nullptr, Utf8ToUtf16(database_));

  myapi::TMySqlHandle handle;
  if (const std::string problem = TunnelProblem(); !problem.empty()) {
    error_text_ = problem;
  } else if (myapi::mysql_init(&handle, EffectiveTunnelUrl())) {
    myapi::mysql_options(&handle, MYSQL_OPT_COMPRESS, nullptr);
    SetHandleOptions(&handle, this);
    // Unlike creation, this selects the database while connecting, so a name the server does not
    // know already fails here.
    if (RealConnect(&handle, *this, database_, client_flags_)) {
      const std::string bytes = CharsetToServer(statement, charset_);
      if (myapi::mysql_real_query(&handle, bytes.data(), bytes.size()) == 0) {
        DrainHandle(&handle);
        status_ = csOk;
        error_text_.clear();
      } else {
        const std::string text = HandleErrorText(&handle);
        if (!text.empty()) error_text_ = text;
      }
    } else {
      const std::string text = HandleErrorText(&handle);
      if (!text.empty()) error_text_ = text;
    }
    myapi::mysql_close(&handle);
  }
  Report("DROP DATABASE " + database_, "Fail.", status_ != csOk);
}

// ---- TDirMySqlTransact ------------------------------------------------------------------------

TDirMySqlTransact::TDirMySqlTransact(TDirConnect* connect) : TDirTransact(connect) {
  // Until this is switched on, no BEGIN, COMMIT or ROLLBACK is sent, and Commit and Rollback
  // succeed on an open session without contacting the server.
  transact_safe_ = false;
}

TDirMySqlTransact::~TDirMySqlTransact() {
  if (active_) TDirMySqlTransact::Close();
  CloseHandle();
}

std::string TDirMySqlTransact::GetErrorMsg() {
  // A message saved from a transaction step comes first, because a later statement on the same
  // handle overwrites the library's own. Once the handle is closed, last_error_ is what remains of
  // a failed attempt to open.
  if (!step_error_.empty()) return step_error_;
  if (handle_.kind != myapi::THandleKind::kClosed) last_error_ = HandleErrorText(&handle_);
  return last_error_;
}

int TDirMySqlTransact::GetErrorCode() {
  // Zero stands for "no number available": it is the answer for a saved step message and for a
  // tunnelled session. After the handle is closed the number stored by Open is returned.
  if (!step_error_.empty()) return 0;
  if (handle_.kind == myapi::THandleKind::kDirect) return static_cast<int>(ErrorNumber(&handle_));
  if (handle_.kind == myapi::THandleKind::kTunnel) return 0;
  return last_error_number_;
}

void TDirMySqlTransact::CloseHandle() {
  myapi::mysql_close(&handle_);
  // The flag mirrors a setting of the connection just closed and must not carry over to the next
  // one.
  multi_statements_ = false;
}

bool TDirMySqlTransact::CanRunGroups() const {
  return active_ && myapi::CanSetServerOption(&handle_);
}

bool TDirMySqlTransact::SetMultiStatements(bool on) {
  // The flag saves a round trip when nothing changes. It is updated only after the server has
  // agreed, so it keeps matching the server's state after a refusal.
  if (on == multi_statements_) return true;
  if (!CanRunGroups()) return false;
  if (myapi::mysql_set_server_option(
          &handle_, on ? MYSQL_OPTION_MULTI_STATEMENTS_ON : MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0)
    return false;
  multi_statements_ = on;
  return true;
}

// Makes sure that a text meant as one statement is not run as several. The tests go from cheap to
// costly: nothing to do while multi-statement mode is off, then a look at the text, and only for a
// text of several statements a request to switch the mode off. False means that request failed and
// the text must not be sent.
bool TDirMySqlTransact::ReadyToSendAlone(std::u16string_view statement) {
  return !multi_statements_ || IsOneStatement(statement) || SetMultiStatements(false);
}

void TDirMySqlTransact::Open() {
  TDirTransact::Open();
  status_ = csFail;
  step_error_.clear();
  // An inactive connection object ends the attempt with csFail and without a monitor entry.
  if (!connect_ || !connect_->Active()) return;
  const auto* mysql = dynamic_cast<const TDirMySqlConnect*>(connect_);
  last_error_.clear();
  last_error_number_ = 0;
  const std::string connect_text = "CONNECT " + connect_->Database();
  if (const std::string problem = mysql ? mysql->TunnelProblem() : std::string();
      !problem.empty()) {
    last_error_ = problem;
    Report(connect_text, problem, true);
    return;
  }
  if (!myapi::mysql_init(&handle_, mysql ? mysql->EffectiveTunnelUrl() : std::string())) {
    last_error_ = kServerConnectionError;
    Report(connect_text, kServerConnectionError, true);
    return;
  }
  SetHandleOptions(&handle_, connect_);
  unsigned long flags = mysql ? mysql->ClientFlags() : 0;
  // The flag announces a database name in the login, so it is dropped when there is none to send.
  if (connect_->Database().empty()) flags &= ~static_cast<unsigned long>(CLIENT_CONNECT_WITH_DB);
  if (RealConnect(&handle_, *connect_, connect_->Database(), flags)) {
    Report(connect_text, kMonitorOk, false);
    server_version_ = MySqlServerVersion(myapi::mysql_get_server_info(&handle_));
    // Follows the connect at once, since the way texts are escaped depends on it. It checks the
    // handle and not active_, which is still false at this point.
    RefreshSqlMode();
    StartTransaction();
    active_ = status_ == csOk;
  } else {
    // The handle goes at once: a failed attempt keeps nothing open. Its message stays.
    last_error_ = HandleErrorText(&handle_);
    // Read before CloseHandle, as the number goes with the handle. A tunnelled handle gives none,
    // so the stored number stays 0.
    if (handle_.kind == myapi::THandleKind::kDirect)
      last_error_number_ = static_cast<int>(ErrorNumber(&handle_));
    if (last_error_.empty()) last_error_ = kServerConnectionError;
    CloseHandle();
    status_ = csFail;
    Report(connect_text, kServerConnectionError, true);
  }
}

void TDirMySqlTransact::Close() {
  step_error_.clear();
  // Has to come while active_ is still set and the handle open; otherwise the ROLLBACK could not
  // be sent.
  EndTransaction();
  if (active_) {
    CloseHandle();
    Report("DISCONNECT " + (connect_ ? connect_->Database() : std::string()), kMonitorOk, false);
  }
  CloseHandle();
  last_error_.clear();
  last_error_number_ = 0;
  server_version_ = 0;
  no_backslash_escapes_ = false;
  active_ = false;
}

// Sends one transaction command, reports it to the monitor and drains its result. Only the first
// failure since step_error_ was last cleared is kept, so in a COMMIT and BEGIN pair that both
// fail, the message of the COMMIT is shown.
bool TDirMySqlTransact::SendTransactionStatement(const char* statement) {
  const int rc = myapi::mysql_query(&handle_, statement);
  std::string text;
  if (rc != 0) {
    text = HandleErrorText(&handle_);
    if (text.empty()) text = kServerConnectionError;
  } else {
    DrainHandle(&handle_);
  }
  Report(statement, text, rc != 0);
  if (rc != 0 && step_error_.empty()) step_error_ = text;
  return rc == 0;
}

void TDirMySqlTransact::StartTransaction() {
  status_ = csFail;
  if (!connect_) return;
  step_error_.clear();
  if (transact_safe_) SendTransactionStatement("BEGIN");
  // The outcome of BEGIN reaches the monitor and nothing else: the session becomes active either
  // way.
  step_error_.clear();
  active_ = true;
  status_ = csOk;
}

// Ends the current transaction without starting another, unlike Rollback, which makes it fit for
// closing a session.
void TDirMySqlTransact::EndTransaction() {
  if (active_ && transact_safe_) SendTransactionStatement("ROLLBACK");
  step_error_.clear();
  status_ = csOk;
}

void TDirMySqlTransact::Commit() {
  status_ = csFail;
  step_error_.clear();
  if (!active_) return;
  status_ = csOk;
  if (!transact_safe_) return;
  // A failed COMMIT keeps its message even when the BEGIN after it succeeds.
  const bool committed = SendTransactionStatement("COMMIT");
  // A new transaction is begun even if the COMMIT failed, because later statements expect to run
  // inside one. Either failure sets csFail.
  const bool begun = SendTransactionStatement("BEGIN");
  if (!committed || !begun) status_ = csFail;
}

void TDirMySqlTransact::Rollback() {
  status_ = csFail;
  step_error_.clear();
  if (!active_) return;
  status_ = csOk;
  if (!transact_safe_) return;
  // As in Commit, both commands are sent before the result is judged, and the first message is
  // kept.
  const bool rolled_back = SendTransactionStatement("ROLLBACK");
  const bool begun = SendTransactionStatement("BEGIN");
  if (!rolled_back || !begun) status_ = csFail;
}

// Reads the session's sql_mode and caches the parts that matter here. It runs when a session opens
// and again after a statement that names sql_mode. If the query fails or returns no value, the
// cached flags keep their earlier state.
void TDirMySqlTransact::RefreshSqlMode() {
  if (handle_.kind == myapi::THandleKind::kClosed) return;
  static constexpr char kStatement[] = "SELECT @@SESSION.sql_mode";
  const int rc = myapi::mysql_query(&handle_, kStatement);
  if (rc == 0) {
    if (myapi::TMySqlResultHandle* result = myapi::mysql_store_result(&handle_)) {
      MYSQL_ROW row = myapi::mysql_fetch_row(result);
      // The lengths describe the row fetched last, so this call must follow the fetch.
      const unsigned long* lengths = myapi::mysql_fetch_lengths(result);
      if (row && row[0] && lengths) {
        const std::string_view mode(row[0], lengths[0]);
        // This flag decides how StringToSql escapes text. If it were out of date, literals would
        // be escaped by the wrong rule.
        no_backslash_escapes_ = ModeHasNoBackslashEscapes(mode);
        // A strict mode refuses a value that does not fit its column (the statements of a
        // synchronization change one row each), rather than storing it changed.
        strict_ = SqlModeHolds(mode, "STRICT_TRANS_TABLES") ||
                  SqlModeHolds(mode, "STRICT_ALL_TABLES");
        round_fractional_ = SqlModeHolds(mode, "TIME_ROUND_FRACTIONAL");
      }
      myapi::mysql_free_result(result);
    }
    DrainHandle(&handle_);
  }
  Report(kStatement, rc == 0 ? std::string() : HandleErrorText(&handle_), rc != 0);
}

// ---- TDirMySqlQuery ---------------------------------------------------------------------------

TDirMySqlQuery::TDirMySqlQuery(TDirConnect* connect, TDirTransact* transact)
    : TDirQuery(connect, transact) {}

// Wraps a further result of a statement that returned several; Open creates these for
// more_results_. The query takes over the result and frees it in FreeResults. A null result leaves
// it inactive.
TDirMySqlQuery::TDirMySqlQuery(TDirConnect* connect, TDirTransact* transact,
                               myapi::TMySqlResultHandle* result)
    : TDirQuery(connect, transact) {
  if (!result) return;
  result_ = result;
  row_ = myapi::mysql_fetch_row(result_);
  active_ = true;
  status_ = qsTuplesOk;
  BuildFieldIndex(*this);
  First();
}

TDirMySqlQuery::~TDirMySqlQuery() {
  FreeResults();
}

// Null when the transaction object belongs to another driver. Methods that need a session check
// for that, directly or through Ready.
TDirMySqlTransact* TDirMySqlQuery::MySqlSession() const {
  return dynamic_cast<TDirMySqlTransact*>(transact_);
}

myapi::TMySqlHandle* TDirMySqlQuery::SessionHandle() const {
  TDirMySqlTransact* session = MySqlSession();
  return session ? session->Handle() : nullptr;
}

bool TDirMySqlQuery::Ready() const {
  return connect_ && transact_ && connect_->Active() && transact_->Active() && SessionHandle();
}

// Semicolons and blanks are taken off in turn, so "SELECT 1; ;" becomes "SELECT 1;" and then
// "SELECT 1". The view points into the query's own text and is good only until that text changes.
std::u16string_view TDirMySqlQuery::PreparedStatement() const {
  // As StripTrailingSemicolons, in place: a statement may be of many megabytes.
  std::u16string_view text = TrimmedView(Statement());
  while (!text.empty() && text.back() == u';') text = TrimmedView(text.substr(0, text.size() - 1));
  return text;
}

void TDirMySqlQuery::FreeResults() {
  // The row points into the result's memory, so it is cleared before that memory is freed.
  row_ = nullptr;
  if (result_) {
    myapi::mysql_free_result(result_);
    result_ = nullptr;
  }
  if (results_pending_) {
    // Set after an unbuffered read, when further results may still be waiting on the connection.
    // The open result is freed first and the rest drained after it. As the destructor comes
    // through here too, the session object has to outlive its queries.
    results_pending_ = false;
    if (myapi::TMySqlHandle* handle = SessionHandle()) DrainHandle(handle);
  }
  more_results_.clear();
  field_index_.clear();
}

bool TDirMySqlQuery::DrainResults() {
  myapi::TMySqlHandle* handle = SessionHandle();
  return handle ? DrainHandle(handle) : true;
}

bool TDirMySqlQuery::GetEof() {
  // An unbuffered result does not know its row count in advance, so there the end is reached when
  // a fetch yields no row.
  return store_result_ ? eof_ : row_ == nullptr;
}

std::string TDirMySqlQuery::GetErrorMsg() {
  if ((status_ == qsNone || status_ == qsFail || status_ == qsNotImplemented) && connect_ &&
      transact_) {
    myapi::TMySqlHandle* handle = SessionHandle();
    if (handle && handle->kind != myapi::THandleKind::kClosed) return HandleErrorText(handle);
    // With the handle closed, the session may still hold the message of its failed attempt to
    // open.
    return transact_->GetErrorMsg();
  }
  return {};
}

int TDirMySqlQuery::GetErrorCode() {
  if ((status_ == qsNone || status_ == qsFail || status_ == qsNotImplemented) && connect_ &&
      transact_) {
    if (myapi::TMySqlHandle* handle = SessionHandle()) return static_cast<int>(ErrorNumber(handle));
  }
  // -1 means that no failure is recorded or that there is no session to ask, while 0 means that
  // the library has no number.
  return -1;
}

std::int64_t TDirMySqlQuery::ExecSql() {
  // Closes an open result and resets the counters; the status it leaves is replaced below.
  TDirQuery::ExecSql();
  FreeResults();
  warnings_ = {};
  status_ = qsFail;
  if (!Ready()) return 0;
  myapi::TMySqlHandle* handle = SessionHandle();
  const std::u16string_view statement = PreparedStatement();
  // A refusal leaves status_ at qsFail, so GetErrorMsg returns what the handle says about it.
  if (!MySqlSession()->ReadyToSendAlone(statement)) {
    Report(statement, GetErrorMsg(), true);
    return 0;
  }
  const std::string bytes = ToServer(connect_, statement);
  if (myapi::mysql_real_query(handle, bytes.data(), bytes.size()) == 0) {
    status_ = qsCommandOk;
    // Whatever the statement (SELECT, SHOW, EXPLAIN, WITH, CALL, a commented SELECT ...): a
    // result the server sends is read and freed, and so is every further one, so that nothing
    // is left on the connection for the next statement.
    if (myapi::TMySqlResultHandle* result = myapi::mysql_store_result(handle)) {
      // For a statement that returns rows, the number returned stands in for the number affected.
      rows_affected_ = static_cast<std::int64_t>(myapi::mysql_num_rows(result));
      myapi::mysql_free_result(result);
    } else if (ErrorNumber(handle) != 0) {
      // The rows failed to come (a statement ended on the server while it ran): nothing more
      // comes, and the error stays for the report.
      status_ = qsFail;
    } else {
      rows_affected_ = static_cast<std::int64_t>(myapi::mysql_affected_rows(handle));
    }
    // A later result can fail after the first one arrived, as in a CALL that stops half-way, and
    // that fails the whole statement.
    if (status_ == qsCommandOk && !DrainHandle(handle)) status_ = qsFail;
  }
  Report(statement, status_ == qsCommandOk ? std::string() : GetErrorMsg(), status_ != qsCommandOk);
  // Before anything else runs on the session: its warnings are the statement's until then.
  if (status_ == qsCommandOk)
    warnings_ = ReadStatementWarnings(handle, connect_, MySqlSession()->ReadsWarnings());
  // Runs after the warnings were read, because its own SELECT replaces them on the server.
  if (status_ == qsCommandOk && ContainsSqlMode(statement)) MySqlSession()->RefreshSqlMode();
  return rows_affected_;
}

// Sends several statements as one text and sorts the answers back to them. The session must have
// been put into multi-statement mode with SetMultiStatements, or the server rejects the joined
// text. There is one outcome for each statement reached, and the first failure ends the list, so
// it may be shorter than the input with the failed one last. An empty list counts as success.
std::vector<TStatementOutcome> TDirMySqlQuery::ExecGroup(
    const std::vector<std::u16string>& statements) {
  FreeResults();
  rows_affected_ = 0;
  status_ = qsFail;
  std::vector<TStatementOutcome> outcomes;
  if (statements.empty()) {
    status_ = qsCommandOk;
    return outcomes;
  }
  if (!Ready()) {
    TStatementOutcome outcome;
    outcome.Failed = true;
    outcome.Message = GetErrorMsg();
    if (outcome.Message.empty()) outcome.Message = kServerConnectionError;
    outcome.ErrorNumber = GetErrorCode();
    outcomes.push_back(std::move(outcome));
    return outcomes;
  }
  myapi::TMySqlHandle* handle = SessionHandle();
  std::vector<std::u16string> sent;
  sent.reserve(statements.size());
  std::string bytes;
  // The server keeps the warnings of the last statement only: a SHOW WARNINGS after each one
  // reads its own. That costs an exchange's worth of work a statement, so it is done where
  // values are changed with warnings rather than refused: a session whose sql_mode is not
  // strict. Elsewhere only the group's last statement has its warnings read: the others' counts
  // hold notes too (a DECIMAL value rounded to its column), which only the messages tell apart.
  const bool read_warnings =
      MySqlSession()->ReadsWarnings() && !MySqlSession()->StrictSqlMode();
  for (const std::u16string& statement : statements) {
    // Trailing semicolons would put an empty statement between the separators and upset the count
    // of results. The stripped texts are kept because the reports and the sql_mode check below
    // need them.
    sent.push_back(StripTrailingSemicolons(TrimmedView(statement)));
    if (!bytes.empty()) bytes += ";\n";
    bytes += ToServer(connect_, sent.back());
    // With warnings wanted, statements A and B are sent as A, SHOW WARNINGS, B, SHOW WARNINGS, and
    // the reading loop has to take two results for each.
    if (read_warnings) bytes += ";\nSHOW WARNINGS";
  }
  // Reads the error of the last call on the handle, so it must be used before anything else is
  // done there.
  const auto failure = [handle] {
    TStatementOutcome outcome;
    outcome.Failed = true;
    outcome.Message = HandleErrorText(handle);
    if (outcome.Message.empty()) outcome.Message = kServerConnectionError;
    outcome.ErrorNumber = static_cast<int>(ErrorNumber(handle));
    return outcome;
  };
  // One result (or failure) a statement, in order; the server sends none after a failure.
  bool failed = myapi::mysql_real_query(handle, bytes.data(), bytes.size()) != 0;
  while (outcomes.size() < sent.size()) {
    if (failed) {
      outcomes.push_back(failure());
      break;
    }
    TStatementOutcome outcome;
    if (myapi::TMySqlResultHandle* result = myapi::mysql_store_result(handle)) {
      outcome.Rows = static_cast<std::int64_t>(myapi::mysql_num_rows(result));
      myapi::mysql_free_result(result);
    } else if (ErrorNumber(handle) != 0) {
      outcomes.push_back(failure());
      break;
    } else {
      outcome.Rows = static_cast<std::int64_t>(myapi::mysql_affected_rows(handle));
    }
    // The outcome is not in the list yet, so for the third of three statements the size is 2 and 2
    // + 1 equals 3. The count is taken before the next result, which would replace it.
    if (read_warnings || outcomes.size() + 1 == sent.size())
      outcome.Warnings.Count = myapi::mysql_warning_count(handle);
    outcomes.push_back(std::move(outcome));
    int rc = myapi::mysql_next_result(handle);
    if (read_warnings && rc == 0) {
      // The statement's SHOW WARNINGS.
      if (myapi::TMySqlResultHandle* result = myapi::mysql_store_result(handle)) {
        TStatementWarnings read;
        TakeWarningRows(result, connect_, read);
        if (outcomes.back().Warnings.Count > 0) outcomes.back().Warnings = std::move(read);
      }
      // Steps from the SHOW WARNINGS result to that of the next statement, so the loop starts its
      // next round on a statement of the caller's.
      rc = myapi::mysql_next_result(handle);
    }
    if (rc < 0) break;
    // A positive answer means that the following statement failed; the next round records that as
    // its outcome.
    failed = rc > 0;
  }
  DrainHandle(handle);
  // The last statement's messages are the session's still.
  if (!read_warnings && MySqlSession()->ReadsWarnings() && !outcomes.back().Failed &&
      outcomes.back().Warnings.Count > 0)
    outcomes.back().Warnings = ShowWarnings(handle, connect_, outcomes.back().Warnings.Count);
  bool names_sql_mode = false;
  // Goes by the outcomes and not by the texts sent, so statements that were not reached after a
  // failure are left out of the monitor. A mode change that succeeded before the failure still
  // counts, as it has taken effect on the server.
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    Report(sent[i], outcomes[i].Message, outcomes[i].Failed);
    names_sql_mode = names_sql_mode || (!outcomes[i].Failed && ContainsSqlMode(sent[i]));
  }
  if (names_sql_mode) MySqlSession()->RefreshSqlMode();
  // Looking at the last outcome is enough, since a failure ends the list.
  if (!outcomes.back().Failed) {
    status_ = qsCommandOk;
    rows_affected_ = outcomes.back().Rows;
  }
  return outcomes;
}

void TDirMySqlQuery::Open() {
  // Without an active session the call returns at once, leaving the status and any earlier state
  // as they were.
  if (!transact_ || !transact_->Active()) return;
  TDirQuery::Open();
  FreeResults();
  active_ = false;
  rows_affected_ = 0;
  status_ = qsFail;
  const std::u16string_view statement = PreparedStatement();
  if (Ready() && MySqlSession()->ReadyToSendAlone(statement)) {
    myapi::TMySqlHandle* handle = SessionHandle();
    const std::string bytes = ToServer(connect_, statement);
    if (myapi::mysql_real_query(handle, bytes.data(), bytes.size()) == 0) {
      rows_affected_ = static_cast<std::int64_t>(myapi::mysql_affected_rows(handle));
      bool failed = false;
      if (store_result_) {
        // Fetches all rows to the client, which leaves the connection free for other statements
        // while this result is being read.
        result_ = myapi::mysql_store_result(handle);
        if (!result_ && ErrorNumber(handle) != 0) failed = true;
        // An already failed statement starts the loop at -1 and skips it. Further results with
        // columns become queries of their own; the rest are freed at once.
        for (int rc = failed ? -1 : myapi::mysql_next_result(handle); rc >= 0;
             rc = myapi::mysql_next_result(handle)) {
          if (rc > 0) {
            failed = true;
            break;
          }
          myapi::TMySqlResultHandle* more = myapi::mysql_store_result(handle);
          if (more && myapi::mysql_num_fields(more) > 0) {
            more_results_.push_back(std::make_unique<TDirMySqlQuery>(connect_, transact_, more));
          } else {
            myapi::mysql_free_result(more);
          }
        }
      } else {
        // Rows stay on the server side until they are fetched, which saves memory for large
        // results, but the connection is busy until this query is closed or freed. The flag makes
        // FreeResults drain what is left.
        result_ = myapi::mysql_use_result(handle);
        results_pending_ = true;
      }
      if (failed) {
        // Results that did arrive are dropped as well, so a failed statement does not pass for a
        // complete one.
        FreeResults();
      } else if (result_ && myapi::mysql_num_fields(result_) > 0) {
        row_ = myapi::mysql_fetch_row(result_);
        active_ = true;
        status_ = qsTuplesOk;
        BuildFieldIndex(*this);
      } else {
        if (result_) {
          myapi::mysql_free_result(result_);
          result_ = nullptr;
        }
        // A statement without rows succeeded if the handle has no error. The test works because
        // status_ is still qsFail here: for a success status GetErrorMsg would return an empty
        // text without looking.
        if (GetErrorMsg().empty()) status_ = qsCommandOk;
      }
    }
  }
  const bool ok = status_ == qsTuplesOk || status_ == qsCommandOk;
  const std::string error = ok ? std::string() : GetErrorMsg();
  // Sets the end marks for the new result. Stored rows are positioned afresh, while in unbuffered
  // mode the row fetched above stays current.
  First();
  Report(statement, error, !ok);
}

void TDirMySqlQuery::Close() {
  FreeResults();
  TDirQuery::Close();
  // Replaces the "not implemented" status that the base version leaves.
  status_ = qsNone;
}

// An empty pattern lists everything. Otherwise it goes through StringToSql, so quotes in it are
// escaped by the rule that holds for the session.
std::u16string TDirMySqlQuery::ShowStatement(std::u16string_view head,
                                             std::u16string_view pattern) {
  std::u16string statement(head);
  if (!pattern.empty()) statement += u" LIKE '" + StringToSql(pattern) + u"'";
  return statement;
}

// Like the other Show methods, this replaces the query's own statement and opens it, so the list
// is read with the usual navigation and field methods.
void TDirMySqlQuery::ShowDatabases(std::u16string_view pattern) {
  if (active_) Close();
  SetSql(ShowStatement(u"SHOW DATABASES", pattern));
  Open();
}

void TDirMySqlQuery::ShowTables(std::u16string_view pattern) {
  if (active_) Close();
  SetSql(ShowStatement(u"SHOW TABLES", pattern));
  Open();
}

void TDirMySqlQuery::ShowColumns(std::u16string_view table, std::u16string_view pattern) {
  if (active_) Close();
  SetSql(
      ShowStatement(u"SHOW COLUMNS FROM " + QuoteNameForHandle(SessionHandle(), table), pattern));
  Open();
}

void TDirMySqlQuery::ShowIndex(std::u16string_view table) {
  if (active_) Close();
  SetSql(u"SHOW INDEX FROM " + QuoteNameForHandle(SessionHandle(), table));
  Open();
}

// Brings row_ in line with rec_no_ after a jump: the seek only moves the position, and the fetch
// reads the row there. Unbuffered rows cannot be revisited, so in that mode row_ stays as it is.
void TDirMySqlQuery::Reseek() {
  if (!store_result_ || !result_) return;
  myapi::mysql_data_seek(result_, static_cast<my_ulonglong>(rec_no_));
  row_ = myapi::mysql_fetch_row(result_);
}

void TDirMySqlQuery::First() {
  TDirQuery::First();
  Reseek();
}

void TDirMySqlQuery::Last() {
  TDirQuery::Last();
  Reseek();
}

void TDirMySqlQuery::Prior() {
  TDirQuery::Prior();
  Reseek();
}

void TDirMySqlQuery::Next() {
  TDirQuery::Next();
  // The result's own position is already one past the current row, so a plain fetch suffices and
  // also works unbuffered. Past the last row it gives null, while rec_no_ stays on that row.
  if (result_) row_ = myapi::mysql_fetch_row(result_);
}

void TDirMySqlQuery::Go(std::int64_t row) {
  TDirQuery::Go(row);
  Reseek();
}

int TDirMySqlQuery::GetFieldCount() {
  return result_ ? static_cast<int>(myapi::mysql_num_fields(result_)) : 0;
}

// For an unbuffered result the library knows the full number only after the last row was fetched,
// so the count is not final before then.
std::int64_t TDirMySqlQuery::GetRecordCount() {
  return result_ ? static_cast<std::int64_t>(myapi::mysql_num_rows(result_)) : 0;
}

// The bounds check for the methods describing a column: they treat null as "no such field" and
// return an empty or zero value.
const MYSQL_FIELD* TDirMySqlQuery::FieldDescriptor(int field) {
  if (!result_ || field < 0 || field >= GetFieldCount()) return nullptr;
  return myapi::mysql_fetch_field_direct(result_, static_cast<unsigned int>(field));
}

std::u16string TDirMySqlQuery::GetFieldName(int field) {
  const MYSQL_FIELD* descriptor = FieldDescriptor(field);
  if (!descriptor || !descriptor->name) return {};
  return FromServer(connect_, descriptor->name);
}

std::int64_t TDirMySqlQuery::GetFieldSize(int field) {
  if (!result_ || !row_ || field < 0 || field >= GetFieldCount()) return 0;
  // These are lengths in bytes of the current row's values, in the connection's character set, not
  // counts of characters.
  const unsigned long* lengths = myapi::mysql_fetch_lengths(result_);
  return lengths ? static_cast<std::int64_t>(lengths[field]) : 0;
}

std::int64_t TDirMySqlQuery::GetFieldDisplaySize(int field) {
  const MYSQL_FIELD* descriptor = FieldDescriptor(field);
  if (!descriptor) return 0;
  // length is the declared width and max_length the longest value found in a stored result; the
  // larger one leaves room for both.
  return static_cast<std::int64_t>(std::max(descriptor->max_length, descriptor->length));
}

int TDirMySqlQuery::GetFieldDecimals(int field) {
  const MYSQL_FIELD* descriptor = FieldDescriptor(field);
  return descriptor ? static_cast<int>(descriptor->decimals) : 0;
}

int TDirMySqlQuery::GetFieldType(int field) {
  const MYSQL_FIELD* descriptor = FieldDescriptor(field);
  return descriptor ? static_cast<int>(descriptor->type) & 0xFF : 0;
}

TFieldType TDirMySqlQuery::GetFieldDataType(int field) {
  const MYSQL_FIELD* descriptor = FieldDescriptor(field);
  if (!descriptor) return ftUnknown;
  const TDirMySqlTransact* session = MySqlSession();
  return MySqlTypeToFieldType(static_cast<int>(descriptor->type) & 0xFF, descriptor->flags,
                              session ? session->ServerVersion() : 0);
}

// Null stands for an SQL NULL, a field number out of range and a cursor that is not on a row.
// FieldIsNull therefore answers true in all three cases. The pointer belongs to the current row
// and should not be kept beyond the next move.
const char* TDirMySqlQuery::GetFieldBuffer(int field) {
  if (!result_ || !row_ || GetEof() || GetBof() || field < 0 || field >= GetFieldCount())
    return nullptr;
  return row_[field];
}

bool TDirMySqlQuery::FieldIsNull(int field) {
  return GetFieldBuffer(field) == nullptr;
}

std::u16string TDirMySqlQuery::GetField(int field) {
  const char* buffer = GetFieldBuffer(field);
  // NULL and an empty value both come back as an empty text; FieldIsNull tells them apart.
  if (!buffer) return {};
  const unsigned long* lengths = myapi::mysql_fetch_lengths(result_);
  // The length given by the library is preferred because a value may contain zero bytes, where
  // strlen would stop.
  const std::size_t length = lengths ? lengths[field] : std::strlen(buffer);
  return FromServer(connect_, std::string_view(buffer, length));
}

std::u16string TDirMySqlQuery::StringToSql(std::u16string_view text) {
  const TDirMySqlTransact* session = MySqlSession();
  // Under NO_BACKSLASH_ESCAPES a backslash is an ordinary character, and escaping it would store
  // it twice, so only quotes are doubled. Without a session the backslash rule is assumed.
  if (session && session->NoBackslashEscapes()) return TDirQuery::StringToSql(text);
  return EscapeMySqlText(text);
}

}  // namespace dv
