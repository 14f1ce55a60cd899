// The client interface through which every statement reaches a MySQL server: the operations of
// the MySQL C API, by name, served by two transports. A direct handle goes to the MySQL client
// library (MariaDB Connector/C), bound at run time; a tunnelled handle goes to the HTTP tunnel
// (http_tunnel.h). The transport is chosen once, by mysql_init, by whether a tunnel URL is
// given; every other operation dispatches on the handle, so the layers above never learn which
// transport serves it.
//
//   myapi::TMySqlHandle mysql;                       // caller-owned, like a MYSQL structure
//   if (!myapi::mysql_init(&mysql, tunnel_url)) ...  // "" = direct
//   myapi::mysql_options(&mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
//   if (!myapi::mysql_real_connect(&mysql, host, user, password, db, port, nullptr, flags))
//     error(myapi::mysql_error(&mysql), myapi::mysql_errno(&mysql));
//   myapi::mysql_query(&mysql, "SELECT ...");
//   myapi::TMySqlResultHandle* result = myapi::mysql_store_result(&mysql);  // null: no rows
//   ... myapi::mysql_fetch_row(result) ... myapi::mysql_free_result(result);
//   myapi::mysql_close(&mysql);
//
// <mysql.h> supplies the types and constants only (MYSQL_FIELD, MYSQL_ROW, enum mysql_option,
// CLIENT_* flags); the library's functions are never linked.
#pragma once

#include <mysql.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dv {

class TZMyHttpConnection;
class TZMyHttpResult;

namespace myapi {

struct TKillTarget;

enum class THandleKind {
  kClosed,  // not initialised, or closed
  kDirect,  // served by the client library
  kTunnel,  // served by the HTTP tunnel
};

// A client handle, owned by the caller. Read it through the operations below (mysql_error,
// mysql_errno, mysql_affected_rows), which answer alike for both kinds.
struct TMySqlHandle {
  TMySqlHandle();
  ~TMySqlHandle();  // closes the handle when it is still open
  TMySqlHandle(const TMySqlHandle&) = delete;
  TMySqlHandle& operator=(const TMySqlHandle&) = delete;

  THandleKind kind = THandleKind::kClosed;
  MYSQL* mysql = nullptr;                      // direct: the library's structure
  std::unique_ptr<TZMyHttpConnection> tunnel;  // tunnelled: the tunnel connection
  // Tunnelled: the last error (text "" and number 0 after a success; CR_UNKNOWN_ERROR after a
  // failure) and the affected-row count of the last statement.
  std::string error_text;
  unsigned int error_number = 0;
  my_ulonglong affected_rows = 0;
  // Direct: the timeouts given through mysql_options (seconds, 0: none); after a call that ended
  // because the server did not answer within them, the error text that says so, and the timeout
  // that ran out (the later calls on the dead connection report it too).
  unsigned int connect_timeout = 0;
  unsigned int read_timeout = 0;
  unsigned int write_timeout = 0;
  std::string timeout_text;
  unsigned int timed_out_after = 0;
  // Direct, connected: the server reached ("host:port", or the socket's path), and a duplicate
  // of the connection's socket through which another thread may abort the connection (-1 when
  // the library cannot tell its socket).
  std::string server;
  int abort_socket = -1;
  // Set, by whichever thread aborted the connection, when another connection to the same
  // server did not answer within this many seconds (see mysql_options).
  std::atomic<unsigned int> aborted_after{0};
  // Direct, connected: where a second connection ends this connection's statement (the
  // connection's settings and its server thread id, see TCallAbortGroup); null otherwise.
  std::shared_ptr<const TKillTarget> kill_target;
  // Direct: a connect is in progress (mysql_real_connect on the handle's thread).
  std::atomic<bool> connecting{false};
};

// A result handle, made by mysql_store_result/mysql_use_result and freed by mysql_free_result.
struct TMySqlResultHandle {
  TMySqlResultHandle();
  ~TMySqlResultHandle();
  TMySqlResultHandle(const TMySqlResultHandle&) = delete;
  TMySqlResultHandle& operator=(const TMySqlResultHandle&) = delete;

  THandleKind kind = THandleKind::kClosed;
  MYSQL_RES* result = nullptr;             // direct: the library's result
  // Direct, unbuffered: the handle it reads from; tunnelled, streamed: the handle whose error
  // text tells why a read failed.
  TMySqlHandle* connection = nullptr;
  std::unique_ptr<TZMyHttpResult> tunnel;  // tunnelled: the tunnel result
};

// ---- Operations -------------------------------------------------------------------------------
// A null or closed handle gets the failure value of each operation.

// Prepares the handle (closing it first when it is open). With a tunnel URL: a tunnelled handle
// for that script. Without: loads the client library when it is not loaded yet (raises
// EDatabaseError "Cannot load dynamic library %s" when it cannot be loaded) and prepares a
// direct handle with LOAD DATA LOCAL switched off. Returns the handle, null on failure.
TMySqlHandle* mysql_init(TMySqlHandle* handle, std::string_view tunnel_url = {});
void mysql_close(TMySqlHandle* handle);
bool IsTunnelled(const TMySqlHandle* handle);
// The tunnel connection of a tunnelled handle; null for any other.
TZMyHttpConnection* TunnelConnection(TMySqlHandle* handle);

// Direct: the library's call; MYSQL_OPT_LOCAL_INFILE with a null argument means "off" (the
// library would read it as "on"). Tunnelled: MYSQL_SET_CHARSET_NAME keeps the character-set
// name for the tunnel, MYSQL_OPT_CONNECT_TIMEOUT and MYSQL_OPT_READ_TIMEOUT (unsigned int
// seconds) bound the tunnel's HTTP exchanges; every other option is ignored. Returns 0 when
// accepted. The timeouts count from the next mysql_real_connect only.
//
// When a call that waits for the server (connect, query, result, fetch, ping) fails because the
// server did not answer within the connect timeout (connecting) or the read or write timeout,
// mysql_error says "The server did not answer within N s" followed by the library's text in
// parentheses; mysql_errno stays the library's (CR_SERVER_LOST for a silent server). MariaDB
// Connector/C waits once per read (it does not repeat a read that timed out), so a call ends
// N s after the server fell silent; MySQL's client library, the last candidate, says it may
// repeat a read up to three times.
//
// A server that did not answer one connection within its read or write timeout is taken as
// gone for every direct connection of the process that reaches it: each of them is aborted at
// once (its socket shut down, also under a call another thread is waiting in), so that no
// further statement, read, ROLLBACK or close of the run waits a timeout of its own. Their calls
// then fail at once with the same "did not answer within N s" text (mysql_errno: the library's
// CR_SERVER_LOST or CR_SERVER_GONE_ERROR). New connections are not affected.
int mysql_options(TMySqlHandle* handle, enum mysql_option option, const void* argument);
// Tunnelled: the port text sent to the script is the socket when given, else the port in
// decimal ("" for 0).
TMySqlHandle* mysql_real_connect(TMySqlHandle* handle, const char* host, const char* user,
                                 const char* password, const char* database, unsigned int port,
                                 const char* unix_socket, unsigned long client_flags);
// The server version, without the "5.5.5-" prefix MariaDB sends on the wire.
const char* mysql_get_server_info(TMySqlHandle* handle);
// 0 on success; tunnelled failures answer CR_UNKNOWN_ERROR (2000).
int mysql_query(TMySqlHandle* handle, const char* statement);
int mysql_real_query(TMySqlHandle* handle, const char* statement, unsigned long length);
// Runs a statement whose rows the caller reads with mysql_use_result. Direct: mysql_real_query.
// Tunnelled through a script of kTunnelStreamLevel or later: the script sends the rows while
// the caller reads them, so that neither end holds the whole result (a failure or a reply cut
// short during the read makes mysql_fetch_row answer null with the error text set); through
// an older script: mysql_real_query.
int mysql_real_query_streamed(TMySqlHandle* handle, const char* statement, unsigned long length);
// The rows of the last statement; null when it gave none (or on failure). After
// mysql_real_query_streamed both give the streamed rows.
TMySqlResultHandle* mysql_store_result(TMySqlHandle* handle);
TMySqlResultHandle* mysql_use_result(TMySqlHandle* handle);
// 0: another result follows; -1: no further result (always for a tunnelled handle).
int mysql_next_result(TMySqlHandle* handle);
int mysql_ping(TMySqlHandle* handle);
// Direct handles: switches the session's acceptance of many statements in one query text
// (MYSQL_OPTION_MULTI_STATEMENTS_ON / _OFF); 0 on success. Tunnelled handles, and a library
// without the call, answer 1 (not supported).
int mysql_set_server_option(TMySqlHandle* handle, enum enum_mysql_set_option option);
// Whether mysql_set_server_option can serve the handle.
bool CanSetServerOption(const TMySqlHandle* handle);
my_ulonglong mysql_affected_rows(TMySqlHandle* handle);
// The warnings of the last statement (of the result last read, in a run of many statements),
// as the server counted them. Direct handles whose library has the call; tunnelled handles and
// others answer 0.
unsigned int mysql_warning_count(TMySqlHandle* handle);
// The last error number: 0 after a success. Direct: the library's (kNoErrorNumber when the
// library lacks the call); tunnelled: CR_UNKNOWN_ERROR after a failure.
unsigned int mysql_errno(TMySqlHandle* handle);
inline constexpr unsigned int kNoErrorNumber = static_cast<unsigned int>(-1);
// The last error text ("" after a success).
const char* mysql_error(TMySqlHandle* handle);

MYSQL_ROW mysql_fetch_row(TMySqlResultHandle* result);
unsigned long* mysql_fetch_lengths(TMySqlResultHandle* result);
void mysql_free_result(TMySqlResultHandle* result);
void mysql_data_seek(TMySqlResultHandle* result, my_ulonglong row);
// Returns the previous field position.
MYSQL_FIELD_OFFSET mysql_field_seek(TMySqlResultHandle* result, MYSQL_FIELD_OFFSET offset);
MYSQL_FIELD* mysql_fetch_field(TMySqlResultHandle* result);
MYSQL_FIELD* mysql_fetch_field_direct(TMySqlResultHandle* result, unsigned int index);
MYSQL_FIELD* mysql_fetch_fields(TMySqlResultHandle* result);
my_ulonglong mysql_num_rows(TMySqlResultHandle* result);
unsigned int mysql_num_fields(TMySqlResultHandle* result);

// Direct handles of MariaDB Connector/C: aborts the connection at once, so that a streamed result
// that is being read or freed ends without the rest of its rows crossing the network; the
// handle can then only be closed. False when the library lacks the call. Tunnelled handles: ends
// the transfer of the handle's latest streamed read (also while another thread waits in it);
// the handle stays usable. False when there is none.
bool mariadb_cancel(TMySqlHandle* handle);

// Tunnelled handles only (no effect on a direct one): the transaction-emulation switch (on by
// default), whether an untrusted TLS certificate of the tunnel's web server is accepted (off
// by default) and the shared secret sent to the tunnel script ("" by default: none is sent).
void mysql_set_transaction_emulation(TMySqlHandle* handle, bool on);
void mysql_set_tunnel_accept_untrusted_certificate(TMySqlHandle* handle, bool accept);
void mysql_set_tunnel_secret(TMySqlHandle* handle, const std::string& secret);

// Before mysql_real_connect: the session's time zone (time_zone, e.g. "+00:00"), in which it
// reads and writes TIMESTAMP values. Direct: a SET statement the library runs on the new
// connection (also on a reconnect of its own) before any other; tunnelled: sent with every
// request (field time_zone), so that each of the script's connections to the server sets it.
void mysql_set_session_time_zone(TMySqlHandle* handle, const std::string& zone);

// ---- Ending calls from another thread ---------------------------------------------------------

// The calls of some threads that another thread may end together (a user's Cancel of a long
// comparison). A thread joins a group with TCallAbortScope; from then on every call of this
// interface that waits for the server on that thread (connect, statement, result, fetch, ping)
// is known to the group while it waits, and AbortCalls ends each of them:
//  - a direct connection (also one through an SSH tunnel's forwarded port): the statement is
//    ended on the server with "KILL QUERY <thread id>", sent through a short-lived connection
//    of its own with the same settings; the waiting call fails (the server's "Query execution
//    was interrupted"), and the connection stays usable with its session, locks and variables;
//  - a tunnelled connection: the HTTP exchange (or streamed read) is ended on the client side
//    and the call fails; the tunnel script is asked to end the request on the server too
//    (EndTunnelRequest), so that its statement does not wait on for a lock or run on;
//  - a direct connect in progress: once the server was reached (the connect waits for the
//    server's greeting or its answer to the login), the connection is shut down and the connect
//    fails at once; while the connection itself is still being made it is not ended, and a
//    later AbortCalls catches it.
// A call that begins after AbortCalls is not ended: a caller that stops work calls AbortCalls
// again while calls of its threads still wait (each call costs the server one KILL QUERY, which
// does nothing to a connection that is idle by then).
//
// Thread safety: AbortCalls from any thread; it returns at once (the KILL statements go from a
// thread of the group's own, so the caller never waits for a server). The destructor waits for
// that thread; no thread may still be in the group's scope then.
class TCallAbortGroup {
 public:
  TCallAbortGroup() = default;
  ~TCallAbortGroup();
  TCallAbortGroup(const TCallAbortGroup&) = delete;
  TCallAbortGroup& operator=(const TCallAbortGroup&) = delete;

  void AbortCalls();
  // Any thread, returns at once: has the tunnel script end on the server the requests that the
  // group's tunnelled calls wait for now (EndTunnelRequest, from the group's own thread), and
  // leaves their exchanges to bring the answers that tell what became of the requests (a
  // request ended so fails at the statement it ran). False when no tunnelled call waited.
  bool EndTunnelRequests();
  // For a process about to end (a signal): ends on their servers the statements the group's
  // calls wait for now (KILL QUERY; through a tunnel, EndTunnelRequest), on the calling thread,
  // each within a few seconds; the calls themselves are left as they are. Gives up when the
  // group cannot be looked at within a second (a thread the signal stopped holds it).
  void EndStatementsOnServer();
  // The calls of the group's threads that wait for a server now.
  std::size_t WaitingCalls();
  // How many statements the group's threads have sent to a server on direct connections so far
  // (mysql_real_query; the results they read after it are not counted): a caller tells by it
  // whether a statement went to a server after an AbortCalls.
  std::uint64_t StatementsSent();

 private:
  friend class TWaitingCall;
  friend int mysql_real_query(TMySqlHandle* handle, const char* statement, unsigned long length);
  // AbortCalls (end_exchanges) or EndTunnelRequests; true when a tunnelled call waited.
  bool EndCalls(bool end_exchanges);
  void Enter(TMySqlHandle* handle);
  void Leave(TMySqlHandle* handle);
  void StatementSent();

  std::timed_mutex mutex_;
  std::vector<TMySqlHandle*> waiting_;
  std::uint64_t statements_sent_ = 0;  // guarded by mutex_
  std::thread killer_;
  std::atomic<bool> killing_{false};
};

// Makes the current thread a member of a group (null: of none) while it lives; the previous
// membership comes back afterwards.
class TCallAbortScope {
 public:
  explicit TCallAbortScope(TCallAbortGroup* group);
  ~TCallAbortScope();
  TCallAbortScope(const TCallAbortScope&) = delete;
  TCallAbortScope& operator=(const TCallAbortScope&) = delete;
  // The group of the current thread; null when none.
  static TCallAbortGroup* Current();

 private:
  TCallAbortGroup* previous_;
};

// The membership of one waiting call (internal to this interface and the tunnel).
class TWaitingCall {
 public:
  explicit TWaitingCall(TMySqlHandle* handle);
  ~TWaitingCall();
  TWaitingCall(const TWaitingCall&) = delete;
  TWaitingCall& operator=(const TWaitingCall&) = delete;

 private:
  TCallAbortGroup* group_;
  TMySqlHandle* handle_;
  // The number of this call in the record of waiting calls; 0 when it is not recorded.
  std::uint64_t record_ = 0;
};

// ---- Watching the calls that wait -------------------------------------------------------------

// One direct call of the process that waits for a server now (after connecting): the session it
// waits in and since when.
struct TWaitingSession {
  std::uint64_t record = 0;  // unique for the life of the process
  std::shared_ptr<const TKillTarget> session;
  std::chrono::steady_clock::time_point since;
};

// While a hook is installed, the direct calls of every thread that wait for a server are
// recorded (WaitingSessions), except those of a thread inside a TUnwatchedCallsScope; when a
// recorded call ends, the hook is called with its record number on the thread whose call ended.
// One hook at a time; SetWaitEndHook({}) removes it, and the hook is never called after that
// call returns. The hook must not wait for a server.
void SetWaitEndHook(std::function<void(std::uint64_t record)> hook);
std::vector<TWaitingSession> WaitingSessions();
// The server's id of the session (its connection's thread id).
unsigned long SessionId(const TKillTarget& session);
// Connects handle (after mysql_init) to the server of session with the same settings (no default
// database), its connect and read timeouts at most timeout seconds. False when it fails.
bool ConnectLikeSession(TMySqlHandle& handle, const TKillTarget& session, unsigned int timeout);

// The calls of the current thread are not recorded while it lives (a watch's own lookups).
class TUnwatchedCallsScope {
 public:
  TUnwatchedCallsScope();
  ~TUnwatchedCallsScope();
  TUnwatchedCallsScope(const TUnwatchedCallsScope&) = delete;
  TUnwatchedCallsScope& operator=(const TUnwatchedCallsScope&) = delete;

 private:
  bool previous_;
};

// Lets a thread that runs a message pump keep pumping while its statements wait for a server
// (the desktop program's script run, whose progress dialog must stay alive meanwhile). While the
// scope lives, each call of its thread that waits for a server (not a connect), directly or
// through the HTTP tunnel (a statement, a block request and its answers), runs on a helper
// thread of the scope, and the scope's thread runs the pump every kPumpInterval until the call
// returns; a call made from within the pump runs directly. What the call raises is raised on
// the scope's thread. The pump must not end the scope. Construct, use and destroy on one
// thread; scopes nest (the inner one serves).
class TWaitPumpScope {
 public:
  static constexpr std::chrono::milliseconds kPumpInterval{50};

  explicit TWaitPumpScope(std::function<void()> pump);
  ~TWaitPumpScope();
  TWaitPumpScope(const TWaitPumpScope&) = delete;
  TWaitPumpScope& operator=(const TWaitPumpScope&) = delete;

  // The scope of the current thread; null when none.
  static TWaitPumpScope* Current();
  // Runs call on the helper thread, pumping until it returns (directly from within the pump),
  // and raises what it raised.
  void Run(const std::function<void()>& call);
  // Runs call through the current thread's scope; directly without one.
  static void RunWaiting(const std::function<void()>& call);

 private:
  void Serve();

  std::function<void()> pump_;
  TWaitPumpScope* previous_;
  bool pumping_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void()>* task_ = nullptr;  // guarded by mutex_
  bool finished_ = false;                        // guarded by mutex_
  std::exception_ptr failure_;                   // guarded by mutex_
  bool stop_ = false;                            // guarded by mutex_
  std::thread helper_;
};

// A server version without the "5.5.5-" compatibility prefix.
std::string_view WithoutCompatibilityPrefix(std::string_view server_version);

// ---- Library binding --------------------------------------------------------------------------

// The names of the library's entry points, in binding order.
// clang-format off
inline constexpr std::array<const char*, 41> kEntryPointNames = {
    "mysql_debug", "mysql_dump_debug_info", "mysql_init", "mysql_connect", "mysql_real_connect",
    "mysql_close", "mysql_select_db", "mysql_create_db", "mysql_drop_db", "mysql_query",
    "mysql_real_query", "mysql_shutdown", "mysql_refresh", "mysql_kill", "mysql_ping",
    "mysql_stat", "mysql_options", "mysql_escape_string", "mysql_get_server_info",
    "mysql_get_client_info", "mysql_get_host_info", "mysql_get_proto_info", "mysql_list_fields",
    "mysql_list_processes", "mysql_list_dbs", "mysql_list_tables", "mysql_data_seek",
    "mysql_row_seek", "mysql_field_seek", "mysql_fetch_row", "mysql_fetch_lengths",
    "mysql_fetch_field", "mysql_fetch_field_direct", "mysql_use_result", "mysql_store_result",
    "mysql_next_result", "mysql_free_result", "mysql_thread_id", "mysql_affected_rows",
    "mysql_errno", "mysql_info"};
// clang-format on

// Further calls this interface uses to read error texts and result sizes without depending on
// the layout of the library's structures.
inline constexpr std::array<const char*, 8> kAccessorNames = {
    "mysql_error",    "mysql_num_rows",   "mysql_num_fields",        "mysql_fetch_fields",
    "mariadb_cancel", "mysql_get_socket", "mysql_set_server_option", "mysql_warning_count"};

// The client library, found by name among candidates and bound with dlopen/dlsym.
class TMySqlClientLibrary {
 public:
  // Candidate file names, tried in order.
  explicit TMySqlClientLibrary(std::vector<std::string> file_names);
  ~TMySqlClientLibrary();  // releases the module
  TMySqlClientLibrary(const TMySqlClientLibrary&) = delete;
  TMySqlClientLibrary& operator=(const TMySqlClientLibrary&) = delete;

  // Binds the first candidate that loads and offers every entry point this interface calls
  // (all but mysql_errno and mysql_next_result are required). Raises EDatabaseError
  // "Cannot load dynamic library %s" (the first candidate's name) when none does.
  void Load();
  bool Loaded() const { return module_ != nullptr; }
  // The file name bound, or the first candidate before loading.
  const std::string& FileName() const;
  // Whether this object loaded the module (false when the program held it already).
  bool LoadedByUs() const { return loaded_by_us_; }
  // Address of an entry point or accessor by name; null when missing or not loaded.
  void* EntryPoint(std::string_view name) const;

 private:
  std::vector<std::string> file_names_;
  std::string file_name_;
  void* module_ = nullptr;
  bool loaded_by_us_ = false;
  std::array<void*, kEntryPointNames.size()> entry_points_{};
  std::array<void*, kAccessorNames.size()> accessors_{};
};

// The program's client library: "libmariadb.so.3", else "libmysqlclient.so.21", else
// "libmysqlclient.so". Loaded once, by the first direct mysql_init (or by this call); raises
// like TMySqlClientLibrary::Load.
TMySqlClientLibrary& ClientLibrary();
bool ClientLibraryLoaded();

}  // namespace myapi

// Whether an error number (the client library's or the server's) means that the session is gone:
// the server went away or closed the connection (2006, 2013, 2055), did not answer within the
// read or write timeout (reported as 2013), killed the session (1927) or is shutting down
// (1053, 1077-1080), or dropped it for its own timeouts (1158-1161, 4031). Nothing sent on that
// connection runs any more, and what its transaction had not committed is undone.
bool IsConnectionLostError(unsigned int code);

}  // namespace dv
