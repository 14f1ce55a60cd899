// The watch over statements that wait for another session's lock.
#include "dataaccess/client/lock_wait_watch.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "dataaccess/client/mysql_client_api.h"

namespace dv {

namespace {

// How often the watch looks at the waiting calls.
constexpr std::chrono::milliseconds kLookInterval{250};
// The longest a lookup may take to connect and to be answered.
constexpr unsigned int kLookupTimeout = 5;

using Row = std::vector<std::string>;

// The rows of a query on the watch's connection; nullopt when it failed.
std::optional<std::vector<Row>> Query(myapi::TMySqlHandle& connection, const std::string& sql) {
  // A failed statement gives nullopt, while one that leaves no result gives an empty list, so
  // callers test for both.
  if (myapi::mysql_real_query(&connection, sql.data(), static_cast<unsigned long>(sql.size())))
    return std::nullopt;
  std::vector<Row> rows;
  myapi::TMySqlResultHandle* result = myapi::mysql_store_result(&connection);
  if (!result) return rows;
  const unsigned int columns = myapi::mysql_num_fields(result);
  while (MYSQL_ROW row = myapi::mysql_fetch_row(result)) {
    // The lengths belong to the row fetched last, so they are read again for each row. They keep
    // values with NUL bytes whole. An SQL NULL becomes an empty string.
    unsigned long* lengths = myapi::mysql_fetch_lengths(result);
    Row values;
    for (unsigned int i = 0; i < columns; ++i)
      values.emplace_back(row[i] ? std::string(row[i], lengths ? lengths[i] : 0) : std::string());
    rows.push_back(std::move(values));
  }
  myapi::mysql_free_result(result);
  return rows;
}

// Reads a decimal id digit by digit: "407" gives 4, 40, 407. Empty text or a character other than
// a digit gives 0, which TLockWait uses for a holder that is not known.
std::uint64_t ToId(const std::string& text) {
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes from 0x80 up are where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Bytes from 0x80 up count as part of a name, so that a multi-byte UTF-8 letter next to a match
// does not pass for the end of a word.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether the statement names the table (as a whole word, quoted or not; letter case ignored).
bool NamesTable(const std::string& statement, const std::string& table) {
  // An empty name would be found at position 0 of any text.
  if (table.empty()) return false;
  const std::string text = Lower(statement);
  const std::string name = Lower(table);
  // A hit inside a longer word does not end the search. For the table "order" in "select * from
  // orders join `order`" the first hit is followed by "s" and rejected; the second stands between
  // backquotes and counts.
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const bool starts = at == 0 || !IsNameChar(text[at - 1]);
    const std::size_t end = at + name.size();
    const bool ends = end >= text.size() || !IsNameChar(text[end]);
    if (starts && ends) return true;
  }
  return false;
}

std::string Quoted(const std::string& name) {
  std::string quoted = "`";
  for (char c : name) {
    quoted += c;
    // A backquote inside the name is doubled, so a`b becomes `a``b`.
    if (c == '`') quoted += '`';
  }
  return quoted + "`";
}

// What the session waits for; nullopt when it waits for no lock (or nothing could be read).
std::optional<TLockWait> LookUp(myapi::TMySqlHandle& connection, std::uint64_t session) {
  const std::string id = std::to_string(session);
  TLockWait wait;
  wait.Waiting = true;
  wait.WaitingId = session;
  // A row lock of InnoDB.
  if (auto rows = Query(
          connection,
          "SELECT b.trx_mysql_thread_id, IFNULL(p.USER, ''), IFNULL(p.HOST, ''), "
          "IFNULL(l.lock_table, ''), IFNULL(q.STATE, '') "
          "FROM information_schema.INNODB_TRX r "
          "JOIN information_schema.INNODB_LOCK_WAITS w ON w.requesting_trx_id = r.trx_id "
          "JOIN information_schema.INNODB_TRX b ON b.trx_id = w.blocking_trx_id "
          "LEFT JOIN information_schema.INNODB_LOCKS l ON l.lock_id = w.blocking_lock_id "
          "LEFT JOIN information_schema.PROCESSLIST p ON p.ID = b.trx_mysql_thread_id "
          "LEFT JOIN information_schema.PROCESSLIST q ON q.ID = r.trx_mysql_thread_id "
          "WHERE r.trx_mysql_thread_id = " +
              id + " LIMIT 1");
      rows && !rows->empty() && (*rows)[0].size() == 5) {
    const Row& row = (*rows)[0];
    // The user, host and table come from outer joins and may be empty, while the holder's id is
    // known whenever a row came back.
    wait.HolderId = ToId(row[0]);
    wait.HolderUser = row[1];
    wait.HolderHost = row[2];
    wait.Table = row[3];
    wait.State = row[4];
    return wait;
  }
  // A table lock: the session's state says so.
  auto state = Query(connection,
                     "SELECT IFNULL(STATE, ''), IFNULL(INFO, ''), IFNULL(DB, '') "
                     "FROM information_schema.PROCESSLIST WHERE ID = " +
                         id);
  // A failed query and a session that has gone both end as nullopt; Run tells them apart by the
  // connection's error number.
  if (!state || state->empty() || (*state)[0].size() != 3) return std::nullopt;
  wait.State = (*state)[0][0];
  const std::string& statement = (*state)[0][1];
  // rfind from position 0 is a test for a prefix: "Waiting for table metadata lock" passes,
  // "Sending data" does not.
  if (Lower(wait.State).rfind("waiting for table", 0) != 0) return std::nullopt;
  // Who holds a lock on a table the statement names (where the server can tell).
  if (auto holders =
          Query(connection,
                "SELECT m.THREAD_ID, IFNULL(p.USER, ''), IFNULL(p.HOST, ''), m.TABLE_SCHEMA, "
                "m.TABLE_NAME FROM information_schema.METADATA_LOCK_INFO m "
                "LEFT JOIN information_schema.PROCESSLIST p ON p.ID = m.THREAD_ID "
                "WHERE m.THREAD_ID <> " +
                    id + " AND m.TABLE_NAME <> '' ORDER BY m.THREAD_ID")) {
    // The rows are ordered by session id, so the lowest matching holder is taken. Repeated looks
    // then name the same one and raise no needless event.
    for (const Row& row : *holders) {
      if (row.size() != 5 || !NamesTable(statement, row[4])) continue;
      wait.HolderId = ToId(row[0]);
      wait.HolderUser = row[1];
      wait.HolderHost = row[2];
      wait.Table = Quoted(row[3]) + "." + Quoted(row[4]);
      break;
    }
  }
  // Still a wait when the holder query failed or matched nothing: HolderId stays 0 and State alone
  // describes it.
  return wait;
}

bool SameWait(const TLockWait& a, const TLockWait& b) {
  return a.Waiting == b.Waiting && a.WaitingId == b.WaitingId && a.HolderId == b.HolderId &&
         a.HolderUser == b.HolderUser && a.HolderHost == b.HolderHost && a.Table == b.Table &&
         a.State == b.State;
}

// Reads a fresh copy of the records, since a lookup may have taken seconds since the last one.
bool StillWaiting(std::uint64_t record) {
  const std::vector<myapi::TWaitingSession> sessions = myapi::WaitingSessions();
  return std::any_of(sessions.begin(), sessions.end(),
                     [record](const myapi::TWaitingSession& s) { return s.record == record; });
}

}  // namespace

// The thread starts in the body, when the members Run uses are ready. Calls already under way
// before the hook is set have no record and are not watched.
TLockWaitWatch::TLockWaitWatch(TLockWaitEvent on_lock_wait, std::chrono::milliseconds delay)
    : on_lock_wait_(std::move(on_lock_wait)), delay_(delay) {
  myapi::SetWaitEndHook([this](std::uint64_t record) { WaitEnded(record); });
  thread_ = std::thread([this] { Run(); });
}

// The hook goes first, and without mutex_ held: SetWaitEndHook waits for a running WaitEnded,
// which itself needs mutex_. The join may last as long as a lookup in progress.
TLockWaitWatch::~TLockWaitWatch() {
  myapi::SetWaitEndHook({});
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// Clearing reported_record_ keeps Run from reporting the same end again. The event runs with
// mutex_ held, so events come one at a time, and destroying the watch from inside one would
// deadlock.
void TLockWaitWatch::WaitEnded(std::uint64_t record) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stop_ || record != reported_record_) return;
  reported_record_ = 0;
  TLockWait over = reported_;
  over.Waiting = false;
  if (on_lock_wait_) on_lock_wait_(over);
}

void TLockWaitWatch::Run() {
  // Without this the watch's own queries would be recorded as waiting calls and looked up in turn.
  const myapi::TUnwatchedCallsScope unwatched;
  myapi::TMySqlHandle connection;
  // Holding the pointer keeps its address from being reused, so comparing pointers tells sessions
  // apart.
  std::shared_ptr<const myapi::TKillTarget> connected_to;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, kLookInterval, [this] { return stop_; });
    if (stop_) break;
    // The lookup runs unlocked, so that an ending call does not wait for the network in WaitEnded.
    lock.unlock();
    // The call that has waited longest, when it has waited long enough.
    std::optional<myapi::TWaitingSession> longest;
    const auto now = std::chrono::steady_clock::now();
    for (const myapi::TWaitingSession& waiting : myapi::WaitingSessions())
      if (now - waiting.since >= delay_ && (!longest || waiting.since < longest->since))
        longest = waiting;
    std::optional<TLockWait> found;
    if (longest) {
      // The connection is kept while the same session is looked up; another session may live on
      // another server.
      if (connected_to != longest->session) {
        connected_to.reset();
        if (myapi::mysql_init(&connection) &&
            myapi::ConnectLikeSession(connection, *longest->session, kLookupTimeout))
          connected_to = longest->session;
      }
      if (connected_to) {
        found = LookUp(connection, myapi::SessionId(*longest->session));
        // A lookup that failed on the connection itself connects again next time.
        if (!found && myapi::mysql_errno(&connection) >= 2000) connected_to.reset();
      }
    }
    lock.lock();
    if (stop_) break;
    // The call may have ended during the lookup, and a report now would get no end. A call removes
    // its record before its hook runs, so a record seen here under mutex_ means that WaitEnded is
    // still to come.
    if (found && StillWaiting(longest->record)) {
      if (reported_record_ != longest->record || !SameWait(reported_, *found)) {
        reported_record_ = longest->record;
        reported_ = *found;
        if (on_lock_wait_) on_lock_wait_(reported_);
      }
    } else if (reported_record_ != 0 && (!longest || longest->record == reported_record_ ||
                                         !StillWaiting(reported_record_))) {
      // The reported session no longer waits for a lock.
      reported_record_ = 0;
      // The end repeats the last reported details. It is not raised while a different call is the
      // longest and the reported one still waits.
      TLockWait over = reported_;
      over.Waiting = false;
      if (on_lock_wait_) on_lock_wait_(over);
    }
  }
  lock.unlock();
  myapi::mysql_close(&connection);
}

}  // namespace dv
