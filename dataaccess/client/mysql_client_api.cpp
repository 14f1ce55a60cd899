/*
 * Gives the program one set of MySQL calls over two kinds of handle: direct ones, served by a
 * client library loaded at run time, and tunnel ones, served over HTTP. mysql_init picks the kind;
 * options come next, then the connect, and a successful direct connect also records what other
 * threads need to end its statements. Direct calls that wait for the server pass through Exchange,
 * which registers the call, may keep the caller's thread pumping, and turns timeouts into readable
 * errors. Process-wide lists, each behind its own mutex, hold the open connections and the waiting
 * calls. Through them one timeout gives up the other connections to that server, and a watch
 * learns which sessions wait.
 */
#include "dataaccess/client/mysql_client_api.h"

#include <dlfcn.h>
#include <errmsg.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/client/http_tunnel.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "platform/exceptions.h"

namespace dv::myapi {
namespace {

// The library's calls this interface makes, typed after the declarations of <mysql.h>.
struct TDirectCalls {
  // The pointers are null until BindCalls has run. Those marked as possibly missing are tested
  // before use; the others are covered by kRequiredNames, without which Load rejects a library.
  decltype(&::mysql_init) init = nullptr;
  decltype(&::mysql_close) close = nullptr;
  decltype(&::mysql_options) options = nullptr;
  decltype(&::mysql_real_connect) real_connect = nullptr;
  decltype(&::mysql_get_server_info) get_server_info = nullptr;
  decltype(&::mysql_query) query = nullptr;
  decltype(&::mysql_real_query) real_query = nullptr;
  decltype(&::mysql_store_result) store_result = nullptr;
  decltype(&::mysql_use_result) use_result = nullptr;
  decltype(&::mysql_next_result) next_result = nullptr;  // may be missing
  decltype(&::mysql_ping) ping = nullptr;
  decltype(&::mysql_affected_rows) affected_rows = nullptr;
  decltype(&::mysql_errno) error_number = nullptr;  // may be missing
  decltype(&::mysql_fetch_row) fetch_row = nullptr;
  decltype(&::mysql_free_result) free_result = nullptr;
  decltype(&::mysql_data_seek) data_seek = nullptr;
  decltype(&::mysql_field_seek) field_seek = nullptr;
  decltype(&::mysql_fetch_field) fetch_field = nullptr;
  decltype(&::mysql_fetch_field_direct) fetch_field_direct = nullptr;
  decltype(&::mysql_fetch_lengths) fetch_lengths = nullptr;
  decltype(&::mysql_error) error = nullptr;
  decltype(&::mysql_num_rows) num_rows = nullptr;
  decltype(&::mysql_num_fields) num_fields = nullptr;
  decltype(&::mysql_fetch_fields) fetch_fields = nullptr;
  int (*cancel)(MYSQL*) = nullptr;  // MariaDB Connector/C only; may be missing
  my_socket (*get_socket)(MYSQL*) = nullptr;  // may be missing
  // May be missing.
  decltype(&::mysql_set_server_option) set_server_option = nullptr;
  unsigned long (*thread_id)(MYSQL*) = nullptr;  // may be missing
  unsigned int (*warning_count)(MYSQL*) = nullptr;  // may be missing
};

// Calls a library must offer to be used.
// clang-format off
constexpr const char* kRequiredNames[] = {
    "mysql_init", "mysql_close", "mysql_options", "mysql_real_connect", "mysql_get_server_info",
    "mysql_query", "mysql_real_query", "mysql_store_result", "mysql_use_result", "mysql_ping",
    "mysql_affected_rows", "mysql_fetch_row", "mysql_free_result", "mysql_data_seek",
    "mysql_field_seek", "mysql_fetch_field", "mysql_fetch_field_direct", "mysql_fetch_lengths",
    "mysql_error", "mysql_num_rows", "mysql_num_fields", "mysql_fetch_fields"};
// clang-format on

template <typename Function>
void Bind(const TMySqlClientLibrary& library, const char* name, Function& function) {
  // EntryPoint gives null for a symbol the library lacks, so an optional call simply stays null.
  // The field's own type decides the cast, so the name and the field must belong together.
  function = reinterpret_cast<Function>(library.EntryPoint(name));
}

// Needs a loaded library: before Load has succeeded, EntryPoint has only empty tables to answer
// from. A new call needs a field in TDirectCalls, a line here and its name in one of the library's
// name tables.
void BindCalls(const TMySqlClientLibrary& library, TDirectCalls& calls) {
  Bind(library, "mysql_init", calls.init);
  Bind(library, "mysql_close", calls.close);
  Bind(library, "mysql_options", calls.options);
  Bind(library, "mysql_real_connect", calls.real_connect);
  Bind(library, "mysql_get_server_info", calls.get_server_info);
  Bind(library, "mysql_query", calls.query);
  Bind(library, "mysql_real_query", calls.real_query);
  Bind(library, "mysql_store_result", calls.store_result);
  Bind(library, "mysql_use_result", calls.use_result);
  Bind(library, "mysql_next_result", calls.next_result);
  Bind(library, "mysql_ping", calls.ping);
  Bind(library, "mysql_affected_rows", calls.affected_rows);
  Bind(library, "mysql_errno", calls.error_number);
  Bind(library, "mysql_fetch_row", calls.fetch_row);
  Bind(library, "mysql_free_result", calls.free_result);
  Bind(library, "mysql_data_seek", calls.data_seek);
  Bind(library, "mysql_field_seek", calls.field_seek);
  Bind(library, "mysql_fetch_field", calls.fetch_field);
  Bind(library, "mysql_fetch_field_direct", calls.fetch_field_direct);
  Bind(library, "mysql_fetch_lengths", calls.fetch_lengths);
  Bind(library, "mysql_error", calls.error);
  Bind(library, "mysql_num_rows", calls.num_rows);
  Bind(library, "mysql_num_fields", calls.num_fields);
  Bind(library, "mysql_fetch_fields", calls.fetch_fields);
  Bind(library, "mariadb_cancel", calls.cancel);
  Bind(library, "mysql_get_socket", calls.get_socket);
  Bind(library, "mysql_set_server_option", calls.set_server_option);
  Bind(library, "mysql_thread_id", calls.thread_id);
  Bind(library, "mysql_warning_count", calls.warning_count);
}

// Written inside ClientLibrary's call_once and read without a lock afterwards. That holds because
// mysql_init goes through ClientLibrary before it makes a direct handle.
TDirectCalls g_calls;  // filled once, when the program's library is loaded
// Set after the calls are bound, so true means that g_calls is filled.
std::atomic<bool> g_library_loaded{false};

// The names are tried in this order and the first library with the required calls wins, so
// MariaDB's is preferred to MySQL's.
TMySqlClientLibrary& ProgramLibrary() {
  // Never destroyed: the module stays loaded until the process ends, so that no handle or
  // result outlives the code that serves it.
  static auto* library =
      new TMySqlClientLibrary({"libmariadb.so.3", "libmysqlclient.so.21", "libmysqlclient.so"});
  return *library;
}

const TDirectCalls& Calls() {
  return g_calls;
}

// False for null, closed and tunnel handles, so that after this test handle->mysql can be used
// without another check.
bool IsDirect(const TMySqlHandle* handle) {
  return handle && handle->kind == THandleKind::kDirect && handle->mysql;
}

TZMyHttpConnection* TunnelOf(const TMySqlHandle* handle) {
  return handle && handle->kind == THandleKind::kTunnel ? handle->tunnel.get() : nullptr;
}

bool IsDirect(const TMySqlResultHandle* result) {
  return result && result->kind == THandleKind::kDirect && result->result;
}

TZMyHttpResult* TunnelOf(const TMySqlResultHandle* result) {
  return result && result->kind == THandleKind::kTunnel ? result->tunnel.get() : nullptr;
}

// The caller owns the wrapper and ends it with mysql_free_result. The handle is passed for
// unbuffered results alone: mysql_fetch_row takes a set connection as the sign that fetching reads
// from the server.
TMySqlResultHandle* WrapDirectResult(TMySqlHandle* handle, MYSQL_RES* result) {
  if (!result) return nullptr;
  auto* wrapper = new TMySqlResultHandle;
  wrapper->kind = THandleKind::kDirect;
  wrapper->result = result;
  wrapper->connection = handle;
  return wrapper;
}

// The open direct connections of the process, by the server they reach: a server that did not
// answer one of them in time is given up for all of them.
struct TOpenConnections {
  std::mutex mutex;
  std::vector<TMySqlHandle*> handles;
};

TOpenConnections& OpenConnections() {
  static auto* connections = new TOpenConnections;  // never destroyed: handles may outlive it
  return *connections;
}

// Builds the key that groups connections by server. A socket path wins over host and port; a null
// host with port 0 gives "localhost:3306", and "db1" with 3307 gives "db1:3307". Keys are compared
// as text, so two names of one machine count as two servers.
std::string ServerOf(const char* host, unsigned int port, const char* unix_socket) {
  if (unix_socket && *unix_socket) return unix_socket;
  return std::string(host && *host ? host : "localhost") + ":" +
         std::to_string(port != 0 ? port : 3306);
}

void RemoveOpenConnection(TMySqlHandle* handle);

// Keeps a connected handle among the open connections, with a duplicate of its socket.
void AddOpenConnection(TMySqlHandle* handle, std::string server) {
  // A handle that connects again must not stand in the list twice, and its former duplicate socket
  // has to be closed.
  RemoveOpenConnection(handle);
  handle->server = std::move(server);
  handle->aborted_after.store(0);
  const my_socket socket = Calls().get_socket ? Calls().get_socket(handle->mysql) : -1;
  // The duplicate refers to the same socket but has a descriptor number of its own, which stays
  // valid until RemoveOpenConnection closes it, whatever the library does with its descriptor.
  // CLOEXEC keeps it out of programs started with exec.
  handle->abort_socket = socket >= 0 ? ::fcntl(socket, F_DUPFD_CLOEXEC, 0) : -1;
  TOpenConnections& open = OpenConnections();
  std::lock_guard<std::mutex> lock(open.mutex);
  open.handles.push_back(handle);
}

// Closes the duplicate under the mutex that AbortConnectionsToServerOf holds, so that a shutdown
// cannot hit a descriptor number already given to something else. Others who share the kill target
// keep it alive after the reset. A handle missing from the list is no error.
void RemoveOpenConnection(TMySqlHandle* handle) {
  TOpenConnections& open = OpenConnections();
  std::lock_guard<std::mutex> lock(open.mutex);
  std::erase(open.handles, handle);
  handle->kill_target.reset();
  if (handle->abort_socket >= 0) ::close(handle->abort_socket);
  handle->abort_socket = -1;
  handle->server.clear();
}

// Aborts every other open connection to the server of a handle whose call was not answered
// within seconds: their waiting calls end at once, and so do their later ones.
void AbortConnectionsToServerOf(const TMySqlHandle* silent, unsigned int seconds) {
  // The name is empty until a connect has succeeded, so a handle without a connection gives up no
  // others.
  if (silent->server.empty()) return;
  TOpenConnections& open = OpenConnections();
  std::lock_guard<std::mutex> lock(open.mutex);
  for (TMySqlHandle* handle : open.handles) {
    if (handle == silent || handle->server != silent->server) continue;
    unsigned int none = 0;
    // The first timeout to reach a connection wins: one already given up keeps its number of
    // seconds and is not shut down again. NoteTimeout later reads that number for the message.
    if (!handle->aborted_after.compare_exchange_strong(none, seconds)) continue;
    // Shutting down, unlike closing, wakes a thread blocked on the socket while the descriptors
    // stay valid for their owners.
    if (handle->abort_socket >= 0) ::shutdown(handle->abort_socket, SHUT_RDWR);
  }
}

// Notes, after a call that failed, whether it failed because the server did not answer in
// time: the library then reports a lost connection (or, for the TCP connect, a failed one) and
// leaves the system's ETIMEDOUT of its wait in errno. A TCP connect that the library gave up
// when its connect timeout ran out says only "(115)" (the connect still in progress), exactly as
// a refused one does: a failed connect that took the whole connect timeout timed out. A read or
// write that timed out gives the server up for the process's other connections to it; a
// connection aborted that way reports the timeout that gave its server up.
void NoteTimeout(TMySqlHandle* handle, int os_error, bool connecting,
                 std::chrono::steady_clock::duration waited) {
  if (!handle->mysql) return;
  // Without mysql_errno in the library the number is kNoErrorNumber, which passes the filter
  // below, and errno alone decides.
  const unsigned int number =
      Calls().error_number ? Calls().error_number(handle->mysql) : kNoErrorNumber;
  // With a connect timeout of 10 s, such a failure after 9.8 s passes the bound of 9.75 s and
  // counts as a timeout; a refusal after 0.02 s does not.
  const bool tcp_connect_failed = number == CR_CONN_HOST_ERROR || number == CR_CONNECTION_ERROR;
  // Other numbers, such as that of a syntax error, mean that the failure was no lost connection,
  // and the library's own text stands.
  if (number != CR_SERVER_LOST && number != CR_SERVER_GONE_ERROR && !tcp_connect_failed &&
      number != kNoErrorNumber)
    return;
  // A little less than the timeout: the library's clock started a moment after ours.
  if (connecting && tcp_connect_failed && handle->connect_timeout > 0 &&
      waited >= std::chrono::seconds(handle->connect_timeout) - std::chrono::milliseconds(250))
    os_error = ETIMEDOUT;
  // Starts from a timeout noted earlier on this handle: later calls on the dead connection fail at
  // once without ETIMEDOUT, and should still name the real cause.
  unsigned int seconds = handle->timed_out_after;
  if (os_error == ETIMEDOUT) {
    // errno does not tell a read from a write, so the read timeout is named when one is set: with
    // 30 s for reads and 60 s for writes the message says 30 s.
    seconds = connecting
                  ? handle->connect_timeout
                  : (handle->read_timeout > 0 ? handle->read_timeout : handle->write_timeout);
    handle->timed_out_after = seconds;
    if (!connecting && seconds > 0) AbortConnectionsToServerOf(handle, seconds);
  }
  // No timeout of its own: the connection may have been shut down because another one timed out.
  // If that is 0 too, it is an ordinary lost connection.
  if (seconds == 0) seconds = handle->aborted_after.load();
  if (seconds == 0) return;
  const char* text = Calls().error(handle->mysql);
  handle->timeout_text = "The server did not answer within " + std::to_string(seconds) + " s";
  if (text && *text) handle->timeout_text += " (" + std::string(text) + ")";
}

// Runs a call of the library that waits for the server on a direct handle, with the timeout
// note of the previous call cleared and that of this one taken.
template <typename Call, typename Failed>
auto Exchange(TMySqlHandle* handle, bool connecting, Call call, Failed failed) {
  // Declared first, so that it is destroyed last and the call stays registered until its timeout
  // has been noted.
  TWaitingCall waiting(handle);
  handle->timeout_text.clear();
  errno = 0;
  const auto started = std::chrono::steady_clock::now();
  decltype(call()) answer{};
  int os_error = 0;
  const std::function<void()> exchange = [&] {
    // errno belongs to a thread, and a pump runs this lambda on its helper thread. So it is
    // cleared and read here, right around the call, and not on the caller's thread.
    errno = 0;
    answer = call();
    os_error = errno;
  };
  // A connect runs on the calling thread even when a pump is in effect.
  if (TWaitPumpScope* pump = TWaitPumpScope::Current(); pump && !connecting)
    pump->Run(exchange);
  else
    exchange();
  // What counts as failure differs by call, so the caller supplies the test. A null result or row
  // may also mean "nothing there"; NoteTimeout then finds no connection error number and leaves
  // the message empty.
  if (failed(answer))
    NoteTimeout(handle, os_error, connecting, std::chrono::steady_clock::now() - started);
  return answer;
}

TMySqlResultHandle* NewTunnelResult(TMySqlHandle* handle) {
  TZMyHttpConnection* tunnel = TunnelOf(handle);
  if (!tunnel) return nullptr;
  // A streamed reply is handed over to the result, which keeps the handle so that a later read
  // error can be reported through it.
  if (std::shared_ptr<TZHttpStream> stream = tunnel->TakeStream()) {
    auto* wrapper = new TMySqlResultHandle;
    wrapper->kind = THandleKind::kTunnel;
    wrapper->tunnel = std::make_unique<TZMyHttpResult>(std::move(stream));
    wrapper->connection = handle;
    return wrapper;
  }
  // A reply of at most two strings, or one without columns, has no result set and gives null, as
  // mysql_store_result does for such statements.
  if (tunnel->ReplyStrings().size() <= 2) return nullptr;
  auto tunnel_result = std::make_unique<TZMyHttpResult>(*tunnel);
  if (tunnel_result->FieldCount() == 0) return nullptr;
  auto* wrapper = new TMySqlResultHandle;
  wrapper->kind = THandleKind::kTunnel;
  wrapper->tunnel = std::move(tunnel_result);
  return wrapper;
}

int RunTunnelStatement(TMySqlHandle* handle, std::string_view statement) {
  TWaitingCall waiting(handle);
  TZMyHttpConnection* tunnel = TunnelOf(handle);
  bool done = false;
  TWaitPumpScope::RunWaiting([&] { done = tunnel->Execute(statement); });
  if (!done) {
    // A number already in the handle is kept, and the general one fills in only when there is
    // none.
    if (handle->error_number == 0) handle->error_number = CR_UNKNOWN_ERROR;
    // All bits set is the client API's own mark for "no count, the statement failed".
    handle->affected_rows = ~my_ulonglong{0};
    return CR_UNKNOWN_ERROR;
  }
  handle->affected_rows = static_cast<my_ulonglong>(tunnel->ReplyNumber(1));
  return 0;
}

}  // namespace

// ---- Handles ----------------------------------------------------------------------------------

TMySqlHandle::TMySqlHandle() = default;

// mysql_close leaves the handle in its closed state, so an explicit close before this does no
// harm.
TMySqlHandle::~TMySqlHandle() {
  mysql_close(this);
}

TMySqlResultHandle::TMySqlResultHandle() = default;

TMySqlResultHandle::~TMySqlResultHandle() = default;

// ---- Ending calls from another thread ---------------------------------------------------------

// What a second connection needs to end a direct connection's statement.
struct TKillTarget {
  std::string host;
  // Keeps a null host apart from an empty one, so that the second connection passes the library
  // the same kind of argument as the first. has_socket does so for the socket path.
  bool has_host = false;
  std::string user;
  std::string password;
  unsigned int port = 0;
  std::string socket;
  bool has_socket = false;
  bool encrypted = false;
  unsigned int connect_timeout = 0;
  unsigned long thread_id = 0;
};

namespace {

// Set per thread by TCallAbortScope; each TWaitingCall joins the group in effect on its own
// thread.
thread_local TCallAbortGroup* t_call_abort_group = nullptr;

// The longest a kill connection may take to connect and to be answered: a Cancel must not wait
// for a server that does not answer.
constexpr unsigned int kKillTimeout = 5;

// Ends the statement of the connection of target on its server, through a connection of its own.
void KillStatement(const TKillTarget& target) {
  // The kill connection's own calls must not show up as waiting sessions.
  const TUnwatchedCallsScope unwatched;
  TMySqlHandle killer;
  if (!mysql_init(&killer)) return;
  // The shorter limit applies: a connection with 2 s gives 2, one with 30 s gives 5, and one
  // without a timeout gives 5.
  const unsigned int connect_timeout =
      target.connect_timeout > 0 ? std::min(target.connect_timeout, kKillTimeout) : kKillTimeout;
  mysql_options(&killer, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_options(&killer, MYSQL_OPT_READ_TIMEOUT, &kKillTimeout);
  mysql_options(&killer, MYSQL_OPT_WRITE_TIMEOUT, &kKillTimeout);
  if (target.encrypted) {
    // Sent as carefully as the connection it ends: verified, never in plain text.
    const my_bool on = 1;
    mysql_options(&killer, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_options(&killer, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
  }
  // A kill that cannot connect ends silently, since nobody waits for an answer; a later round may
  // try again.
  if (!mysql_real_connect(&killer, target.has_host ? target.host.c_str() : nullptr,
                          target.user.c_str(), target.password.c_str(), nullptr, target.port,
                          target.has_socket ? target.socket.c_str() : nullptr,
                          target.encrypted ? CLIENT_SSL : 0))
    return;
  // KILL QUERY ends the running statement and leaves the session connected. For thread id 42 the
  // text is "KILL QUERY 42".
  const std::string statement = "KILL QUERY " + std::to_string(target.thread_id);
  mysql_real_query(&killer, statement.data(), static_cast<unsigned long>(statement.size()));
  mysql_close(&killer);
}

}  // namespace

// The killer thread uses this object when it clears killing_, so it has to end first.
TCallAbortGroup::~TCallAbortGroup() {
  if (killer_.joinable()) killer_.join();
}

// Adds one entry per call, and Leave takes one away, so nested calls on the same handle stay
// balanced. The handle must stay alive and its connection unchanged until Leave.
void TCallAbortGroup::Enter(TMySqlHandle* handle) {
  std::lock_guard<std::timed_mutex> lock(mutex_);
  waiting_.push_back(handle);
}

// mysql_real_query counts a direct statement here before sending it, so one that fails counts too.
// Statements sent through a tunnel or with mysql_query do not.
void TCallAbortGroup::StatementSent() {
  std::lock_guard<std::timed_mutex> lock(mutex_);
  ++statements_sent_;
}

void TCallAbortGroup::Leave(TMySqlHandle* handle) {
  std::lock_guard<std::timed_mutex> lock(mutex_);
  const auto found = std::find(waiting_.begin(), waiting_.end(), handle);
  if (found != waiting_.end()) waiting_.erase(found);
}

std::size_t TCallAbortGroup::WaitingCalls() {
  std::lock_guard<std::timed_mutex> lock(mutex_);
  return waiting_.size();
}

std::uint64_t TCallAbortGroup::StatementsSent() {
  std::lock_guard<std::timed_mutex> lock(mutex_);
  return statements_sent_;
}

void TCallAbortGroup::AbortCalls() {
  EndCalls(true);
}

// Ends the tunnelled requests on the server but leaves the exchanges themselves and the direct
// calls running. True tells that at least one waiting call goes through a tunnel, even if nothing
// had to be sent.
bool TCallAbortGroup::EndTunnelRequests() {
  return EndCalls(false);
}

// Collects the targets under the mutex and does the network work on a separate thread, so neither
// the caller nor Enter and Leave wait for a server. The collected targets are shared pointers and
// outlast the calls they came from.
bool TCallAbortGroup::EndCalls(bool end_exchanges) {
  std::vector<std::shared_ptr<const TKillTarget>> targets;
  std::vector<std::shared_ptr<const TTunnelRequestTarget>> requests;
  bool tunnelled = false;
  {
    // A handle stays in the list only while its owner waits in a call, during which neither
    // its tunnel nor its kill target changes.
    std::lock_guard<std::timed_mutex> lock(mutex_);
    // The handles need different means. A tunnel has its request ended and, on a full abort, its
    // exchange too; a direct handle that is still connecting has no session to kill yet and is
    // cancelled; a connected one gets a KILL.
    for (TMySqlHandle* handle : waiting_) {
      if (TZMyHttpConnection* tunnel = TunnelOf(handle)) {
        tunnelled = true;
        if (auto request = tunnel->RequestInFlight()) requests.push_back(std::move(request));
        if (end_exchanges) tunnel->AbortExchange();
      } else if (!end_exchanges) {
        // Direct calls are left alone.
      } else if (handle->connecting.load()) {
        // The library shuts the connection's socket down (from any thread): the connect's
        // wait for the server ends at once.
        if (IsDirect(handle) && Calls().cancel) Calls().cancel(handle->mysql);
      } else if (handle->kill_target &&
                 std::find(targets.begin(), targets.end(), handle->kill_target) == targets.end()) {
        // Listed once per session, even when several entries share the same target.
        targets.push_back(handle->kill_target);
      }
    }
  }
  if (targets.empty() && requests.empty()) return tunnelled;
  // One round of kills at a time; a call still waiting is caught by the caller's next round.
  if (killing_.exchange(true)) return tunnelled;
  // A finished thread stays joinable until it is joined, and assigning over a joinable std::thread
  // would end the program. The wait is short, because killing_ was already false.
  if (killer_.joinable()) killer_.join();
  killer_ = std::thread([this, targets = std::move(targets), requests = std::move(requests)] {
    // These run one after another, and killing_ is cleared last, so a new round cannot start while
    // this one still sends.
    for (const auto& request : requests) EndTunnelRequest(*request);
    for (const auto& target : targets) KillStatement(*target);
    killing_.store(false);
  });
  return tunnelled;
}

// Unlike EndCalls, this returns after the requests and kills have been attempted, and it does not
// touch the waiting exchanges themselves. Direct calls that are still connecting are skipped,
// having no session to kill yet.
void TCallAbortGroup::EndStatementsOnServer() {
  std::vector<std::shared_ptr<const TKillTarget>> targets;
  std::vector<std::shared_ptr<const TTunnelRequestTarget>> requests;
  {
    // Gives up after a second instead of blocking, in case another thread holds the mutex and does
    // not let go.
    std::unique_lock<std::timed_mutex> lock(mutex_, std::chrono::seconds(1));
    if (!lock.owns_lock()) return;
    for (TMySqlHandle* handle : waiting_) {
      if (TZMyHttpConnection* tunnel = TunnelOf(handle)) {
        if (auto request = tunnel->RequestInFlight()) requests.push_back(std::move(request));
      } else if (handle->kill_target && !handle->connecting.load() &&
                 std::find(targets.begin(), targets.end(), handle->kill_target) == targets.end()) {
        targets.push_back(handle->kill_target);
      }
    }
  }
  // Each at once, so that the slowest bounds the whole.
  std::vector<std::thread> senders;
  for (auto& request : requests)
    senders.emplace_back([request = std::move(request)] { EndTunnelRequest(*request); });
  for (auto& target : targets)
    senders.emplace_back([target = std::move(target)] { KillStatement(*target); });
  for (std::thread& sender : senders) sender.join();
}

// Remembers the group in effect so that scopes nest: the destructor puts it back. A null group
// keeps the calls inside the scope out of the outer group. Scopes must end on their own thread, in
// reverse order.
TCallAbortScope::TCallAbortScope(TCallAbortGroup* group) : previous_(t_call_abort_group) {
  t_call_abort_group = group;
}

TCallAbortScope::~TCallAbortScope() {
  t_call_abort_group = previous_;
}

TCallAbortGroup* TCallAbortScope::Current() {
  return t_call_abort_group;
}

// ---- The record of waiting calls ----

namespace {

struct TWaitRecordList {
  std::mutex mutex;
  std::vector<TWaitingSession> sessions;
  // Starts at 1 because TWaitingCall uses 0 for "no record".
  std::uint64_t next_record = 1;
  // Guards the hook and every call of it, so that removing the hook waits for a running call.
  std::mutex hook_mutex;
  std::function<void(std::uint64_t)> hook;
};

TWaitRecordList& WaitRecords() {
  static TWaitRecordList* records = new TWaitRecordList;  // used until the process ends
  return *records;
}

// Lets calls skip the shared record list while no hook is installed.
std::atomic<bool> g_watching{false};
thread_local bool t_unwatched = false;

}  // namespace

// An empty hook also turns recording off. The hook itself must not call this function: hook_mutex
// is held while it runs, and the thread would wait for itself.
void SetWaitEndHook(std::function<void(std::uint64_t record)> hook) {
  TWaitRecordList& records = WaitRecords();
  std::lock_guard<std::mutex> lock(records.hook_mutex);
  g_watching.store(static_cast<bool>(hook));
  records.hook = std::move(hook);
}

// Returns a copy, so the caller holds no lock while it looks. The shared pointers keep each
// session's settings valid even after its connection closes.
std::vector<TWaitingSession> WaitingSessions() {
  TWaitRecordList& records = WaitRecords();
  std::lock_guard<std::mutex> lock(records.mutex);
  return records.sessions;
}

unsigned long SessionId(const TKillTarget& session) {
  return session.thread_id;
}

// Expects a handle fresh from mysql_init and selects no database. The connect timeout is the
// shorter of the two: a session with 3 s and a limit of 5 gives 3, and a session without one gives
// 5. Reads and writes get the limit itself.
bool ConnectLikeSession(TMySqlHandle& handle, const TKillTarget& session, unsigned int timeout) {
  const unsigned int connect_timeout =
      session.connect_timeout > 0 ? std::min(session.connect_timeout, timeout) : timeout;
  mysql_options(&handle, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_options(&handle, MYSQL_OPT_READ_TIMEOUT, &timeout);
  mysql_options(&handle, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
  // The session's password is sent again here, so an encrypted session is copied with encryption
  // enforced and the server's certificate verified.
  if (session.encrypted) {
    const my_bool on = 1;
    mysql_options(&handle, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_options(&handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
  }
  return mysql_real_connect(&handle, session.has_host ? session.host.c_str() : nullptr,
                            session.user.c_str(), session.password.c_str(), nullptr, session.port,
                            session.has_socket ? session.socket.c_str() : nullptr,
                            session.encrypted ? CLIENT_SSL : 0) != nullptr;
}

TUnwatchedCallsScope::TUnwatchedCallsScope() : previous_(t_unwatched) {
  t_unwatched = true;
}

TUnwatchedCallsScope::~TUnwatchedCallsScope() {
  t_unwatched = previous_;
}

// A null handle is allowed and registers nothing; mysql_fetch_row passes one for buffered tunnel
// results. The group is remembered here, so the destructor leaves the one it entered even if the
// scope has changed since.
TWaitingCall::TWaitingCall(TMySqlHandle* handle)
    : group_(handle ? t_call_abort_group : nullptr), handle_(handle) {
  if (group_) group_->Enter(handle_);
  // Only a connected direct session can be looked up by another connection.
  if (handle && handle->kill_target && !t_unwatched && g_watching.load()) {
    TWaitRecordList& records = WaitRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    // Numbers are not reused, so a record stands for one call and not for its handle: two
    // statements on one connection get two records.
    record_ = records.next_record++;
    records.sessions.push_back({record_, handle->kill_target, std::chrono::steady_clock::now()});
  }
}

TWaitingCall::~TWaitingCall() {
  if (group_) group_->Leave(handle_);
  if (record_ == 0) return;
  TWaitRecordList& records = WaitRecords();
  {
    std::lock_guard<std::mutex> lock(records.mutex);
    std::erase_if(records.sessions,
                  [this](const TWaitingSession& waiting) { return waiting.record == record_; });
  }
  // The list's mutex is released before this one is taken. The hook takes the watch's mutex, and
  // the watch reads the list while holding that mutex, so calling the hook under the list's mutex
  // could deadlock.
  std::lock_guard<std::mutex> lock(records.hook_mutex);
  if (records.hook) records.hook(record_);
}

// ---- Pumping while a call waits ----

namespace {
thread_local TWaitPumpScope* t_wait_pump = nullptr;
}

// Starts one helper thread for the whole scope. Waiting calls run on the helper, while the pump
// runs on the thread that made the scope, which is also the one whose calls are affected.
TWaitPumpScope::TWaitPumpScope(std::function<void()> pump)
    : pump_(std::move(pump)), previous_(t_wait_pump) {
  helper_ = std::thread([this] { Serve(); });
  t_wait_pump = this;
}

// The outer pump is put back first, then the helper is told to stop. Setting stop_ under the mutex
// keeps the wake-up from being lost between the helper's test and its wait.
TWaitPumpScope::~TWaitPumpScope() {
  t_wait_pump = previous_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  helper_.join();
}

TWaitPumpScope* TWaitPumpScope::Current() {
  return t_wait_pump;
}

void TWaitPumpScope::Run(const std::function<void()>& call) {
  // A call made by the pump itself arrives here while the helper is busy with the outer one.
  // Handing it over would overwrite that task, so it runs directly on this thread.
  if (pumping_ || !pump_) {
    call();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Only a pointer is handed over. It stays valid because this method does not leave before the
  // helper has finished, not even when the pump throws.
  task_ = &call;
  finished_ = false;
  failure_ = nullptr;
  wake_.notify_all();
  // Each interval that passes without an end gives the pump one turn, with the mutex released so
  // that the helper can record its result meanwhile. A call shorter than the interval returns
  // without pumping.
  while (!done_.wait_for(lock, kPumpInterval, [this] { return finished_; })) {
    lock.unlock();
    pumping_ = true;
    try {
      pump_();
    } catch (...) {
      pumping_ = false;
      // The call still uses the caller's data: it must end before the error leaves.
      lock.lock();
      done_.wait(lock, [this] { return finished_; });
      throw;
    }
    pumping_ = false;
    lock.lock();
  }
  // An exception of the call reaches the caller as if the call had run on its own thread. The
  // exchange leaves failure_ empty, so it is thrown once.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void TWaitPumpScope::RunWaiting(const std::function<void()>& call) {
  if (TWaitPumpScope* pump = Current())
    pump->Run(call);
  else
    call();
}

void TWaitPumpScope::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return task_ != nullptr || stop_; });
    // The task is tested rather than stop_, so work already handed over is finished before the
    // thread ends.
    if (task_ == nullptr) return;
    const std::function<void()>* task = task_;
    // The call runs unlocked; otherwise Run could not wake from its timed wait to pump.
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*task)();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // The outcome is stored under the mutex together with finished_, so Run sees both or neither.
    failure_ = failure;
    task_ = nullptr;
    finished_ = true;
    done_.notify_all();
  }
}

// Removes the prefix that MariaDB servers put before their version, so "5.5.5-X" gives "X" and
// other text comes back unchanged. The view points into the caller's text, and cutting at the
// front keeps its end, which lets mysql_get_server_info return data() as a C string.
std::string_view WithoutCompatibilityPrefix(std::string_view server_version) {
  constexpr std::string_view kPrefix = "5.5.5-";
  if (server_version.starts_with(kPrefix)) server_version.remove_prefix(kPrefix.size());
  return server_version;
}

// ---- Operations -------------------------------------------------------------------------------

TMySqlHandle* mysql_init(TMySqlHandle* handle, std::string_view tunnel_url) {
  if (!handle) return nullptr;
  // Whatever the handle held is closed first, so a handle can be initialised again to reconnect.
  // Its options are lost with it.
  mysql_close(handle);
  // A tunnel needs no client library, so none is loaded on this path.
  if (!tunnel_url.empty()) {
    handle->tunnel = std::make_unique<TZMyHttpConnection>(std::string(tunnel_url), handle);
    handle->kind = THandleKind::kTunnel;
    return handle;
  }
  // Loads the library on the first direct use and throws EDatabaseError when none can be used.
  ClientLibrary();
  MYSQL* mysql = Calls().init(nullptr);
  if (!mysql) return nullptr;
  // The client library of some distributions lets a server ask for any local file by default.
  unsigned int off = 0;
  Calls().options(mysql, MYSQL_OPT_LOCAL_INFILE, &off);
  handle->mysql = mysql;
  handle->kind = THandleKind::kDirect;
  return handle;
}

// The handle leaves the open list before the library closes the connection, so no other thread can
// abort it halfway. The timeouts go back to 0, so they must be set again after the next
// mysql_init.
void mysql_close(TMySqlHandle* handle) {
  if (!handle) return;
  RemoveOpenConnection(handle);
  if (IsDirect(handle)) Calls().close(handle->mysql);
  handle->mysql = nullptr;
  handle->tunnel.reset();
  handle->kind = THandleKind::kClosed;
  handle->error_text.clear();
  handle->error_number = 0;
  handle->affected_rows = 0;
  handle->connect_timeout = handle->read_timeout = handle->write_timeout = 0;
  handle->timeout_text.clear();
  handle->timed_out_after = 0;
}

bool IsTunnelled(const TMySqlHandle* handle) {
  return TunnelOf(handle) != nullptr;
}

TZMyHttpConnection* TunnelConnection(TMySqlHandle* handle) {
  return TunnelOf(handle);
}

int mysql_options(TMySqlHandle* handle, enum mysql_option option, const void* argument) {
  // Read only for the three timeouts, whose argument points to an unsigned int; other options pass
  // text or flags through the same pointer.
  const unsigned int seconds =
      argument && (option == MYSQL_OPT_CONNECT_TIMEOUT || option == MYSQL_OPT_READ_TIMEOUT ||
                   option == MYSQL_OPT_WRITE_TIMEOUT)
          ? *static_cast<const unsigned int*>(argument)
          : 0;
  if (IsDirect(handle)) {
    static const unsigned int kOff = 0;
    // To the library a null argument means "on" for this option, so a pointer to 0 is passed
    // instead.
    if (option == MYSQL_OPT_LOCAL_INFILE && !argument) argument = &kOff;
    const int rc = Calls().options(handle->mysql, option, argument);
    // Kept only if the library took the option, because NoteTimeout compares waiting times with
    // these values and names them in its message.
    if (rc == 0 && option == MYSQL_OPT_CONNECT_TIMEOUT) handle->connect_timeout = seconds;
    if (rc == 0 && option == MYSQL_OPT_READ_TIMEOUT) handle->read_timeout = seconds;
    if (rc == 0 && option == MYSQL_OPT_WRITE_TIMEOUT) handle->write_timeout = seconds;
    return rc;
  }
  TZMyHttpConnection* tunnel = TunnelOf(handle);
  if (!tunnel) return 1;
  // A tunnel acts on the character set and on the connect and read timeouts. Other options are
  // accepted without effect and also return 0.
  if (option == MYSQL_SET_CHARSET_NAME)
    tunnel->SetCharsetName(argument ? static_cast<const char*>(argument) : "");
  else if (option == MYSQL_OPT_CONNECT_TIMEOUT && argument)
    tunnel->Session().SetConnectTimeout(seconds);
  else if (option == MYSQL_OPT_READ_TIMEOUT && argument)
    tunnel->Session().SetReadTimeout(seconds);
  return 0;
}

TMySqlHandle* mysql_real_connect(TMySqlHandle* handle, const char* host, const char* user,
                                 const char* password, const char* database, unsigned int port,
                                 const char* unix_socket, unsigned long client_flags) {
  if (IsDirect(handle)) {
    // While this is set, an abort from another thread cancels the connect instead of looking for a
    // session to kill.
    handle->connecting.store(true);
    MYSQL* connected = Exchange(
        handle, true,
        [&] {
          return Calls().real_connect(handle->mysql, host, user, password, database, port,
                                      unix_socket, client_flags);
        },
        [](MYSQL* answer) { return answer == nullptr; });
    handle->connecting.store(false);
    if (!connected) return nullptr;
    // Has to come before the kill target is set: AddOpenConnection begins by removing the handle,
    // which drops any target.
    AddOpenConnection(handle, ServerOf(host, port, unix_socket));
    // Without a thread id there is nothing to name in a KILL. Such a connection has no target, so
    // its calls are not recorded for the watch either.
    if (Calls().thread_id) {
      auto target = std::make_shared<TKillTarget>();
      target->host = host ? host : "";
      target->has_host = host != nullptr;
      target->user = user ? user : "";
      target->password = password ? password : "";
      target->port = port;
      target->socket = unix_socket ? unix_socket : "";
      target->has_socket = unix_socket != nullptr;
      target->encrypted = (client_flags & CLIENT_SSL) != 0;
      target->connect_timeout = handle->connect_timeout;
      target->thread_id = Calls().thread_id(handle->mysql);
      // Stored once complete and not changed afterwards, so other threads can share it without a
      // lock of its own.
      handle->kill_target = std::move(target);
    }
    return handle;
  }
  TZMyHttpConnection* tunnel = TunnelOf(handle);
  if (!tunnel) return nullptr;
  TWaitingCall waiting(handle);
  // One text carries either the socket path or the port: a socket path wins, and with neither it
  // stays empty.
  std::string port_text;
  if (unix_socket && *unix_socket)
    port_text = unix_socket;
  else if (port != 0)
    port_text = std::to_string(port);
  auto text = [](const char* value) { return std::string(value ? value : ""); };
  if (!tunnel->Connect(text(host), port_text, text(user), text(password), text(database))) {
    if (handle->error_number == 0) handle->error_number = CR_UNKNOWN_ERROR;
    return nullptr;
  }
  handle->affected_rows = 0;
  return handle;
}

const char* mysql_get_server_info(TMySqlHandle* handle) {
  if (IsDirect(handle)) {
    const char* version = Calls().get_server_info(handle->mysql);
    return version ? WithoutCompatibilityPrefix(version).data() : "";
  }
  TZMyHttpConnection* tunnel = TunnelOf(handle);
  return tunnel ? tunnel->ServerVersion().c_str() : "";
}

// Takes a NUL-terminated statement, so one that contains NUL bytes needs mysql_real_query. On a
// closed handle it fails without trying anything.
int mysql_query(TMySqlHandle* handle, const char* statement) {
  if (IsDirect(handle))
    return Exchange(
        handle, false, [&] { return Calls().query(handle->mysql, statement); },
        [](int rc) { return rc != 0; });
  if (!TunnelOf(handle)) return CR_UNKNOWN_ERROR;
  return RunTunnelStatement(handle, statement ? statement : "");
}

// The length allows NUL bytes inside the statement. Zero means success for both kinds of handle.
int mysql_real_query(TMySqlHandle* handle, const char* statement, unsigned long length) {
  if (IsDirect(handle)) {
    if (TCallAbortGroup* group = t_call_abort_group) group->StatementSent();
    return Exchange(
        handle, false, [&] { return Calls().real_query(handle->mysql, statement, length); },
        [](int rc) { return rc != 0; });
  }
  if (!TunnelOf(handle)) return CR_UNKNOWN_ERROR;
  return RunTunnelStatement(handle, statement ? std::string_view(statement, length) : "");
}

// On a direct handle this is a plain mysql_real_query, and reading row by row is then up to
// mysql_use_result. On a tunnel either result call takes over the stream. The tunnel path runs
// without the pump.
int mysql_real_query_streamed(TMySqlHandle* handle, const char* statement, unsigned long length) {
  TZMyHttpConnection* tunnel = TunnelOf(handle);
  if (!tunnel) return mysql_real_query(handle, statement, length);
  TWaitingCall waiting(handle);
  if (!tunnel->ExecuteStreamed(statement ? std::string_view(statement, length) : "")) {
    if (handle->error_number == 0) handle->error_number = CR_UNKNOWN_ERROR;
    handle->affected_rows = ~my_ulonglong{0};
    return CR_UNKNOWN_ERROR;
  }
  handle->affected_rows = static_cast<my_ulonglong>(tunnel->ReplyNumber(1));
  return 0;
}

// Null is no proof of failure: a statement without a result set gives null too, and mysql_errno
// tells the two apart.
TMySqlResultHandle* mysql_store_result(TMySqlHandle* handle) {
  if (!IsDirect(handle)) return NewTunnelResult(handle);
  MYSQL_RES* result = Exchange(
      handle, false, [&] { return Calls().store_result(handle->mysql); },
      [](MYSQL_RES* answer) { return answer == nullptr; });
  // A stored result reads nothing more from the server: it keeps no link to the handle.
  return WrapDirectResult(nullptr, result);
}

// The result keeps the handle because its rows are still to be read from the server, so the handle
// must outlive it.
TMySqlResultHandle* mysql_use_result(TMySqlHandle* handle) {
  if (!IsDirect(handle)) return NewTunnelResult(handle);
  MYSQL_RES* result = Exchange(
      handle, false, [&] { return Calls().use_result(handle->mysql); },
      [](MYSQL_RES* answer) { return answer == nullptr; });
  return WrapDirectResult(handle, result);
}

// 0 means another result follows, -1 that there is none, and a positive value an error. A tunnel,
// or a library without the call, gives -1, so loops over results end after the first.
int mysql_next_result(TMySqlHandle* handle) {
  if (IsDirect(handle) && Calls().next_result)
    return Exchange(
        handle, false, [&] { return Calls().next_result(handle->mysql); },
        [](int rc) { return rc > 0; });
  return -1;
}

// A tunnel is reported alive without asking the server, so 0 proves a working connection on direct
// handles only.
int mysql_ping(TMySqlHandle* handle) {
  if (IsDirect(handle))
    return Exchange(
        handle, false, [&] { return Calls().ping(handle->mysql); }, [](int rc) { return rc != 0; });
  return TunnelOf(handle) ? 0 : 1;
}

int mysql_set_server_option(TMySqlHandle* handle, enum enum_mysql_set_option option) {
  // The call may be missing from the library, so it is tested before Exchange would use the
  // pointer.
  if (!CanSetServerOption(handle)) return 1;
  return Exchange(
      handle, false, [&] { return Calls().set_server_option(handle->mysql, option); },
      [](int rc) { return rc != 0; });
}

bool CanSetServerOption(const TMySqlHandle* handle) {
  return IsDirect(handle) && Calls().set_server_option != nullptr;
}

// Calls the library without Exchange, so it is not itself registered as a waiting call. False
// means that nothing could be cancelled.
bool mariadb_cancel(TMySqlHandle* handle) {
  if (TZMyHttpConnection* tunnel = TunnelOf(handle)) return tunnel->CancelStream();
  if (!IsDirect(handle) || !Calls().cancel) return false;
  return Calls().cancel(handle->mysql) == 0;
}

// For a tunnel this is the count stored by the last statement. All bits set stands for a failed
// statement or a closed handle, so compare with that before adding counts up.
my_ulonglong mysql_affected_rows(TMySqlHandle* handle) {
  if (IsDirect(handle)) return Calls().affected_rows(handle->mysql);
  return TunnelOf(handle) ? handle->affected_rows : ~my_ulonglong{0};
}

unsigned int mysql_warning_count(TMySqlHandle* handle) {
  if (!IsDirect(handle) || !Calls().warning_count) return 0;
  return Calls().warning_count(handle->mysql);
}

// kNoErrorNumber means that the library cannot tell, which is not the same as 0 for no error.
unsigned int mysql_errno(TMySqlHandle* handle) {
  if (IsDirect(handle))
    return Calls().error_number ? Calls().error_number(handle->mysql) : kNoErrorNumber;
  return TunnelOf(handle) ? handle->error_number : 0;
}

// A timeout note takes the place of the library's text. The pointer is into the handle or the
// library, and the next waiting call on a direct handle clears the note, so copy the text to keep
// it.
const char* mysql_error(TMySqlHandle* handle) {
  if (IsDirect(handle)) {
    if (!handle->timeout_text.empty()) return handle->timeout_text.c_str();
    const char* text = Calls().error(handle->mysql);
    return text ? text : "";
  }
  return TunnelOf(handle) ? handle->error_text.c_str() : "";
}

MYSQL_ROW mysql_fetch_row(TMySqlResultHandle* result) {
  if (IsDirect(result)) {
    // A stored result has no connection and its rows are in memory, so fetching them needs neither
    // registration nor a timeout check.
    if (!IsDirect(result->connection)) return Calls().fetch_row(result->result);
    // An unbuffered result reads from the server here.
    return Exchange(
        result->connection, false, [&] { return Calls().fetch_row(result->result); },
        [](MYSQL_ROW row) { return row == nullptr; });
  }
  TZMyHttpResult* tunnel = TunnelOf(result);
  if (!tunnel) return nullptr;
  TWaitingCall waiting(result->connection);
  MYSQL_ROW row = tunnel->FetchRow();
  // A streamed read that failed says why through its handle, as a direct one does.
  if (!row && !tunnel->StreamError().empty() && result->connection) {
    result->connection->error_text = tunnel->StreamError();
    result->connection->error_number = CR_UNKNOWN_ERROR;
  }
  return row;
}

unsigned long* mysql_fetch_lengths(TMySqlResultHandle* result) {
  if (IsDirect(result)) return Calls().fetch_lengths(result->result);
  TZMyHttpResult* tunnel = TunnelOf(result);
  return tunnel ? tunnel->FetchLengths() : nullptr;
}

// The wrapper's destructor does not free the library's result, so a result must be ended here and
// not with a plain delete.
void mysql_free_result(TMySqlResultHandle* result) {
  if (!result) return;
  if (IsDirect(result)) Calls().free_result(result->result);
  delete result;
}

void mysql_data_seek(TMySqlResultHandle* result, my_ulonglong row) {
  if (IsDirect(result)) {
    Calls().data_seek(result->result, row);
  } else if (TZMyHttpResult* tunnel = TunnelOf(result)) {
    tunnel->DataSeek(row);
  }
}

MYSQL_FIELD_OFFSET mysql_field_seek(TMySqlResultHandle* result, MYSQL_FIELD_OFFSET offset) {
  if (IsDirect(result)) return Calls().field_seek(result->result, offset);
  TZMyHttpResult* tunnel = TunnelOf(result);
  return tunnel ? tunnel->FieldSeek(offset) : 0;
}

MYSQL_FIELD* mysql_fetch_field(TMySqlResultHandle* result) {
  if (IsDirect(result)) return Calls().fetch_field(result->result);
  TZMyHttpResult* tunnel = TunnelOf(result);
  return tunnel ? tunnel->FetchField() : nullptr;
}

MYSQL_FIELD* mysql_fetch_field_direct(TMySqlResultHandle* result, unsigned int index) {
  if (IsDirect(result)) {
    // Valid indexes run from 0 to one below the column count: with 3 columns, index 3 gives null
    // instead of reaching the library.
    if (index >= Calls().num_fields(result->result)) return nullptr;
    return Calls().fetch_field_direct(result->result, index);
  }
  TZMyHttpResult* tunnel = TunnelOf(result);
  return tunnel ? tunnel->FetchFieldDirect(index) : nullptr;
}

MYSQL_FIELD* mysql_fetch_fields(TMySqlResultHandle* result) {
  if (IsDirect(result)) return Calls().fetch_fields(result->result);
  TZMyHttpResult* tunnel = TunnelOf(result);
  return tunnel ? tunnel->FetchFields() : nullptr;
}

my_ulonglong mysql_num_rows(TMySqlResultHandle* result) {
  if (IsDirect(result)) return Calls().num_rows(result->result);
  TZMyHttpResult* tunnel = TunnelOf(result);
  return tunnel ? tunnel->RowCount() : 0;
}

unsigned int mysql_num_fields(TMySqlResultHandle* result) {
  if (IsDirect(result)) return Calls().num_fields(result->result);
  TZMyHttpResult* tunnel = TunnelOf(result);
  return tunnel ? tunnel->FieldCount() : 0;
}

// Has no effect on a direct or closed handle, like the two tunnel settings after it.
void mysql_set_transaction_emulation(TMySqlHandle* handle, bool on) {
  if (TZMyHttpConnection* tunnel = TunnelOf(handle)) tunnel->SetTransactionEmulation(on);
}

void mysql_set_tunnel_accept_untrusted_certificate(TMySqlHandle* handle, bool accept) {
  if (TZMyHttpConnection* tunnel = TunnelOf(handle))
    tunnel->Session().SetAcceptUntrustedCertificate(accept);
}

void mysql_set_tunnel_secret(TMySqlHandle* handle, const std::string& secret) {
  if (TZMyHttpConnection* tunnel = TunnelOf(handle)) tunnel->Session().SetSecret(secret);
}

// On a direct handle the statement is stored and run by the library when it connects, so call this
// between mysql_init and mysql_real_connect. The zone is quoted as an SQL literal because it
// becomes part of that statement.
void mysql_set_session_time_zone(TMySqlHandle* handle, const std::string& zone) {
  if (IsDirect(handle)) {
    const std::string statement = "SET time_zone = " + QuoteSQLString(zone, true);
    mysql_options(handle, MYSQL_INIT_COMMAND, statement.c_str());
  } else if (TZMyHttpConnection* tunnel = TunnelOf(handle)) {
    tunnel->SetTimeZone(zone);
  }
}

// ---- Library binding --------------------------------------------------------------------------

TMySqlClientLibrary::TMySqlClientLibrary(std::vector<std::string> file_names)
    : file_names_(std::move(file_names)) {}

TMySqlClientLibrary::~TMySqlClientLibrary() {
  // Every dlopen (also one that found the module already loaded) holds a reference.
  if (module_) dlclose(module_);
}

// Before a library is loaded this names the first candidate, which is also what the error of Load
// shows.
const std::string& TMySqlClientLibrary::FileName() const {
  static const std::string none;
  if (module_) return file_name_;
  return file_names_.empty() ? none : file_names_.front();
}

void TMySqlClientLibrary::Load() {
  if (module_) return;
  for (const std::string& name : file_names_) {
    bool loaded_by_us = false;
    // RTLD_NOLOAD finds a module that is already in the process and loads nothing, which is how
    // loaded_by_us is told. It takes a reference as well, so both ways are undone with dlclose.
    void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module) {
      module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
      loaded_by_us = module != nullptr;
    }
    if (!module) continue;
    // Collected in local arrays and copied once the library has proved complete, so a rejected
    // candidate leaves nothing behind in the members.
    std::array<void*, kEntryPointNames.size()> entry_points{};
    std::array<void*, kAccessorNames.size()> accessors{};
    for (std::size_t i = 0; i < kEntryPointNames.size(); ++i)
      entry_points[i] = dlsym(module, kEntryPointNames[i]);
    for (std::size_t i = 0; i < kAccessorNames.size(); ++i)
      accessors[i] = dlsym(module, kAccessorNames[i]);
    const bool complete =
        std::all_of(std::begin(kRequiredNames), std::end(kRequiredNames),
                    [&](const char* required) { return dlsym(module, required) != nullptr; });
    // A library that opens but lacks a required call is released, and the next name gets its turn.
    if (!complete) {
      dlclose(module);
      continue;
    }
    module_ = module;
    loaded_by_us_ = loaded_by_us;
    file_name_ = name;
    entry_points_ = entry_points;
    accessors_ = accessors;
    return;
  }
  throw EDatabaseError("Cannot load dynamic library " + FileName());
}

// Null covers both a name outside the two tables and a symbol the loaded library does not have.
void* TMySqlClientLibrary::EntryPoint(std::string_view name) const {
  for (std::size_t i = 0; i < kEntryPointNames.size(); ++i)
    if (name == kEntryPointNames[i]) return entry_points_[i];
  for (std::size_t i = 0; i < kAccessorNames.size(); ++i)
    if (name == kAccessorNames[i]) return accessors_[i];
  return nullptr;
}

// If Load throws, call_once does not count the attempt, so the next caller tries again. Threads
// that arrive during the first load wait for it to finish.
TMySqlClientLibrary& ClientLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    ProgramLibrary().Load();
    BindCalls(ProgramLibrary(), g_calls);
    g_library_loaded = true;
  });
  return ProgramLibrary();
}

bool ClientLibraryLoaded() {
  return g_library_loaded;
}

}  // namespace dv::myapi

namespace dv {

// Takes numbers from both sides, the client library's own and those sent by the server. An error
// that leaves the session usable, such as 1064 for a syntax error, gives false.
bool IsConnectionLostError(unsigned int code) {
  switch (code) {
    case 2006:  // CR_SERVER_GONE_ERROR
    case 2013:  // CR_SERVER_LOST (also a read or write timeout)
    case 2055:  // CR_SERVER_LOST_EXTENDED
    case 1927:  // ER_CONNECTION_KILLED
    case 1053:  // ER_SERVER_SHUTDOWN
    case 1077:  // ER_NORMAL_SHUTDOWN
    case 1078:  // ER_GOT_SIGNAL
    case 1079:  // ER_SHUTDOWN_COMPLETE
    case 1080:  // ER_FORCING_CLOSE
    case 1158:  // ER_NET_READ_ERROR
    case 1159:  // ER_NET_READ_INTERRUPTED
    case 1160:  // ER_NET_ERROR_ON_WRITE
    case 1161:  // ER_NET_WRITE_INTERRUPTED
    case 4031:  // ER_CLIENT_INTERACTION_TIMEOUT
      return true;
    default:
      return false;
  }
}

}  // namespace dv
