// The direct-access classes that carry all statement traffic: connection parameters
// (TDirConnect), a session that owns the client handle (TDirTransact) and a statement with its
// cursor (TDirQuery), each with a MySQL implementation over the client interface of
// mysql_client_api.h (direct or through the HTTP tunnel).
//
// Nothing here raises for server errors: statuses and error texts carry them, and the
// connection and transaction components (database_components.h) turn them into exceptions.
// Every statement a session or query sends is reported to the statement monitor list.
//
// A session and its queries belong to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/charset_encoding.h"
#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/client/statement_warnings.h"
#include "platform/field_types.h"
#include "platform/persistent.h"
#include "platform/variant.h"

namespace dv {

// Status of a connection object or a session.
enum TDirStatus : std::uint8_t {
  csNone = 0,
  csOk = 1,
  csFail = 2,
  csNotImplemented = 3,
};

// Status of a query.
enum TDirQueryStatus : std::uint8_t {
  qsNone = 0,
  qsTuplesOk = 1,   // rows returned
  qsCommandOk = 2,  // command done
  qsFail = 3,
  qsNotImplemented = 4,
};

// The port the client library uses when the port text is not a number.
inline constexpr unsigned int kDefaultMySqlPort = 3306;

// How long a server connection waits for the server, in seconds (0: no limit of our own, the
// client library's behaviour). Connect bounds the TCP connect and the wait for the server's
// greeting; Read and Write bound each single read from and write to the server once connected
// (also the login exchange after the greeting), so a statement may run longer as long as the
// server answers within Read. The defaults outlast a lock wait (innodb_lock_wait_timeout is 50 s
// by default) and the first row of a large sorted read; a statement that keeps the server
// silent longer (an index built on a very large table) needs a larger Read.
struct TMySqlTimeouts {
  static constexpr unsigned int kDefaultConnect = 15;
  static constexpr unsigned int kDefaultRead = 600;
  static constexpr unsigned int kDefaultWrite = 600;
  unsigned int connect = kDefaultConnect;
  unsigned int read = kDefaultRead;
  unsigned int write = kDefaultWrite;
  friend bool operator==(const TMySqlTimeouts&, const TMySqlTimeouts&) = default;
};

// The time zone of every session a connection object opens (TDirMySqlTransact, database
// creation and removal), directly, through an SSH forward or through the HTTP tunnel: a zone
// without daylight saving, so that a TIMESTAMP value names one instant on both sides of a
// comparison whatever zone each server runs in, and no hour of it repeats in autumn. Rows read
// through such a session show TIMESTAMP values in UTC. A synchronization script that writes
// TIMESTAMP values sets it in its first statement for a client of its own.
inline constexpr std::string_view kSessionTimeZone = "+00:00";

// ---- Connection parameters --------------------------------------------------------------------

class TDirConnect : public TObject {
 public:
  TDirConnect() = default;
  ~TDirConnect() override;
  TDirConnect(const TDirConnect&) = delete;
  TDirConnect& operator=(const TDirConnect&) = delete;

  const std::string& Host() const { return host_; }
  void SetHost(std::string value) { host_ = std::move(value); }
  // A TCP port number, or (for a local server) a socket path beginning with "/".
  const std::string& Port() const { return port_; }
  void SetPort(std::string value) { port_ = std::move(value); }
  const std::string& Database() const { return database_; }
  void SetDatabase(std::string value) { database_ = std::move(value); }
  const std::string& Login() const { return login_; }
  void SetLogin(std::string value) { login_ = std::move(value); }
  const std::string& Password() const { return password_; }
  void SetPassword(std::string value) { password_ = std::move(value); }

  bool Active() const { return active_; }
  TDirStatus Status() const { return status_; }
  void SetStatus(TDirStatus value) { status_ = value; }

  // Base: "Not connected".
  virtual std::string GetErrorMsg();
  // Base: Connect, CreateDatabase and DropDatabase disconnect when active and set the status
  // to not implemented; Disconnect clears Active and sets not implemented.
  virtual void Connect();
  virtual void Disconnect();
  virtual void CreateDatabase(const std::u16string& parameters);
  virtual void DropDatabase();

 protected:
  std::string host_, port_, database_, login_, password_;
  bool active_ = false;
  TDirStatus status_ = csNone;
};

// ---- Session ----------------------------------------------------------------------------------

class TDirTransact : public TObject {
 public:
  explicit TDirTransact(TDirConnect* connect = nullptr) : connect_(connect) {}
  ~TDirTransact() override;
  TDirTransact(const TDirTransact&) = delete;
  TDirTransact& operator=(const TDirTransact&) = delete;

  TDirConnect* Connect() const { return connect_; }
  void SetConnect(TDirConnect* value) { connect_ = value; }
  bool Active() const { return active_; }
  // Puts the mark that tells whether a transaction is active back to an earlier value (after
  // a piece of work that started and ended a transaction of its own).
  void RestoreActive(bool value) { active_ = value; }
  bool TransactSafe() const { return transact_safe_; }
  void SetTransactSafe(bool value) { transact_safe_ = value; }

  // Base: the connection's error text unless the status is ok.
  virtual std::string GetErrorMsg();
  // The client library's number of the error GetErrorMsg tells (0: none known). Base: 0.
  virtual int GetErrorCode() { return 0; }
  virtual TDirStatus GetStatus() { return status_; }
  virtual void SetStatus(TDirStatus value) { status_ = value; }
  // Base: Open closes an active session and sets not implemented; the others set not
  // implemented.
  virtual void Open();
  virtual void Close();
  virtual void StartTransaction();
  virtual void EndTransaction();
  virtual void Commit();
  virtual void Rollback();

 protected:
  TDirConnect* connect_ = nullptr;  // not owned
  TDirStatus status_ = csNone;
  bool active_ = false;
  bool transact_safe_ = true;
};

// ---- Query ------------------------------------------------------------------------------------

class TDirQuery;
class TDirBlob;
void BuildFieldIndex(TDirQuery& query);

class TDirQuery : public TObject {
 public:
  explicit TDirQuery(TDirConnect* connect = nullptr, TDirTransact* transact = nullptr)
      : connect_(connect), transact_(transact) {}
  ~TDirQuery() override = default;
  TDirQuery(const TDirQuery&) = delete;
  TDirQuery& operator=(const TDirQuery&) = delete;

  TDirConnect* Connect() const { return connect_; }
  void SetConnect(TDirConnect* value) { connect_ = value; }
  TDirTransact* Transact() const { return transact_; }
  void SetTransact(TDirTransact* value) { transact_ = value; }
  TDirQueryStatus Status() const { return status_; }
  void SetStatus(TDirQueryStatus value) { status_ = value; }
  bool Active() const { return active_; }
  // 0-based current row.
  std::int64_t RecNo() const { return rec_no_; }
  std::int64_t RowsAffected() const { return rows_affected_; }
  const std::u16string& Sql() const { return sql_; }
  void SetSql(std::u16string value) {
    sql_ = std::move(value);
    lent_sql_.reset();
  }
  // The statement to run is the caller's own text, not a copy of it (a statement may be of many
  // megabytes): it must stay as it is until SetSql is called next. Sql() is empty meanwhile.
  void LendSql(std::u16string_view value) {
    sql_.clear();
    lent_sql_ = value;
  }
  // The statement the query runs: the one lent, else Sql().
  std::u16string_view Statement() const { return lent_sql_ ? *lent_sql_ : sql_; }

  virtual bool GetBof() { return bof_; }
  virtual bool GetEof() { return eof_; }
  // The session's error text while the status is none, failed or not implemented, else "".
  virtual std::string GetErrorMsg();
  // The client library's error number under the same conditions, else -1.
  virtual int GetErrorCode() { return -1; }
  // Runs ExecSql; the parameters are not used.
  virtual std::int64_t ExecSqlParams(std::span<const TVariant> parameters);
  // Base: the Show operations, Open and ExecSql close an active query and set not
  // implemented (ExecSql answers 0).
  virtual std::int64_t ExecSql();
  virtual void Open();
  // Clears Active, RecNo and RowsAffected; Bof and Eof True; status not implemented.
  virtual void Close();
  virtual void ShowDatabases(std::u16string_view pattern);
  virtual void ShowTables(std::u16string_view pattern);
  virtual void ShowColumns(std::u16string_view table, std::u16string_view pattern);
  virtual void ShowIndex(std::u16string_view table);
  // Navigation bookkeeping over GetRecordCount.
  virtual void First();
  virtual void Last();
  virtual void Prior();
  virtual void Next();
  virtual void Go(std::int64_t row);
  virtual int GetFieldCount() { return 0; }
  virtual std::int64_t GetRecordCount() { return 0; }
  virtual std::u16string GetFieldName(int) { return {}; }
  // The field's name ("field" when empty), with "_" and the number of earlier fields of the
  // same name (compared ignoring case) appended when there are such: the second field named a
  // is a_1.
  virtual std::u16string FieldAlias(int field);
  // The field number of a name (ignoring case; the first of equal names), else the
  // (N+1)-th field named X for a name X_N, else -1.
  virtual int FieldIndex(std::u16string_view name);
  virtual std::int64_t GetFieldSize(int) { return 0; }
  virtual std::int64_t GetFieldDisplaySize(int) { return 0; }
  virtual int GetFieldDecimals(int) { return 0; }
  virtual int GetFieldType(int) { return 0; }
  virtual TFieldType GetFieldDataType(int) { return ftUnknown; }
  virtual bool FieldIsNull(int) { return false; }
  virtual std::u16string GetField(int) { return {}; }
  virtual const char* GetFieldBuffer(int) { return nullptr; }
  // A blob object (direct_blob.h) for the long value the handle names, on this query's
  // session; base: none (the MySQL family keeps long values in the row).
  virtual std::unique_ptr<TDirBlob> CreateBlobObject(std::uint64_t handle);
  // Base: every single quote doubled.
  virtual std::u16string StringToSql(std::u16string_view text);

  std::u16string FieldValueByName(std::u16string_view name) { return GetField(FieldIndex(name)); }

 protected:
  friend void BuildFieldIndex(TDirQuery& query);

  TDirConnect* connect_ = nullptr;    // not owned
  TDirTransact* transact_ = nullptr;  // not owned
  TDirQueryStatus status_ = qsNone;
  bool active_ = false;
  std::int64_t rec_no_ = 0;
  std::int64_t rows_affected_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  std::u16string sql_;
  std::optional<std::u16string_view> lent_sql_;
  // (name in ASCII lower case, field number), sorted.
  std::vector<std::pair<std::u16string, int>> field_index_;
};

// ---- MySQL ------------------------------------------------------------------------------------

class TDirMySqlConnect : public TDirConnect {
 public:
  TDirMySqlConnect();
  ~TDirMySqlConnect() override;

  const std::string& ErrorText() const { return error_text_; }
  // The CLIENT_* bits of the MySQL C API.
  std::uint32_t ClientFlags() const { return client_flags_; }
  void SetClientFlags(std::uint32_t value) { client_flags_ = value; }
  const std::string& TunnelUrl() const { return tunnel_url_; }
  void SetTunnelUrl(std::string value) { tunnel_url_ = std::move(value); }
  bool UseTunnel() const { return use_tunnel_; }
  void SetUseTunnel(bool value) { use_tunnel_ = value; }
  // Given to every tunnelled handle this object opens: the secret the tunnel script asks for
  // ("" sends none) and whether an untrusted certificate of its web server is accepted.
  const std::string& TunnelSecret() const { return tunnel_secret_; }
  void SetTunnelSecret(std::string value) { tunnel_secret_ = std::move(value); }
  bool TunnelAcceptUntrustedCertificate() const { return tunnel_accept_untrusted_certificate_; }
  void SetTunnelAcceptUntrustedCertificate(bool value) {
    tunnel_accept_untrusted_certificate_ = value;
  }
  bool TunnelTransactionEmulation() const { return tunnel_transaction_emulation_; }
  // myctUnknown: none chosen (the session then asks for utf8mb4, which matches the UTF-8 the
  // text conversion uses). Raises Exception "Unknown character set!" above kLastCharset.
  TMyCharsetType Charset() const { return charset_; }
  void SetCharset(TMyCharsetType value);
  // The tunnel URL when the tunnel is in use, else "".
  std::string EffectiveTunnelUrl() const { return use_tunnel_ ? tunnel_url_ : std::string(); }
  // Why no connection may be opened with these settings ("" when one may): the HTTP tunnel in
  // use without a URL (which would otherwise go straight to the server).
  std::string TunnelProblem() const;
  // Given to every handle this object's sessions and database commands open (the HTTP tunnel
  // takes Connect and Read).
  const TMySqlTimeouts& Timeouts() const { return timeouts_; }
  void SetTimeouts(const TMySqlTimeouts& value) { timeouts_ = value; }

  // Connect and Disconnect only set the status ok and toggle Active: the session opens the
  // server connection.
  std::string GetErrorMsg() override;
  void Connect() override;
  void Disconnect() override;
  // Creates the database named by Database over a short-lived connection of its own ("CREATE
  // DATABASE `name` parameters").
  void CreateDatabase(const std::u16string& parameters) override;
  // Drops the database named by Database.
  void DropDatabase() override;

 private:
  std::string error_text_;
  std::uint32_t client_flags_ = 0;
  std::string tunnel_url_;
  std::string tunnel_secret_;
  bool use_tunnel_ = false;
  bool tunnel_accept_untrusted_certificate_ = false;
  bool tunnel_transaction_emulation_ = true;
  TMyCharsetType charset_ = myctUnknown;
  TMySqlTimeouts timeouts_;
};

// What one statement of a group did (TDirMySqlQuery::ExecGroup): its row count (the rows it
// changed, or returned), or its failure with the server's or the library's text and number.
struct TStatementOutcome {
  bool Failed = false;
  std::int64_t Rows = 0;
  std::string Message;
  int ErrorNumber = 0;
  // What the server changed of it on the way in (see TDirMySqlTransact::ReadsWarnings).
  TStatementWarnings Warnings;
};

class TDirMySqlTransact : public TDirTransact {
 public:
  explicit TDirMySqlTransact(TDirConnect* connect = nullptr);
  ~TDirMySqlTransact() override;

  // The handle's error text, trimmed, at most 255 characters; after a failed connect (whose
  // handle is closed) the library's or the tunnel's message.
  std::string GetErrorMsg() override;
  // The number that goes with GetErrorMsg: the handle's while it is open, else the one of the
  // failed connect (0 for the texts of this layer and for tunnelled handles, whose numbers
  // tell nothing).
  int GetErrorCode() override;
  // Connects to the server with the connection object's settings, then starts a transaction.
  void Open() override;
  // Ends the transaction and closes the handle.
  void Close() override;
  // With TransactSafe: "BEGIN" / "ROLLBACK" / "COMMIT" + "BEGIN" / "ROLLBACK" + "BEGIN".
  void StartTransaction() override;
  void EndTransaction() override;
  void Commit() override;
  void Rollback() override;

  myapi::TMySqlHandle* Handle() { return &handle_; }
  // major * 10000 + minor * 100 + release; 0 until connected.
  std::int32_t ServerVersion() const { return server_version_; }
  // Whether the session's sql_mode holds NO_BACKSLASH_ESCAPES (read after connecting, and
  // again after a statement that names sql_mode): string literals then only double their
  // single quotes.
  bool NoBackslashEscapes() const { return no_backslash_escapes_; }
  // Whether the session's sql_mode holds STRICT_TRANS_TABLES or STRICT_ALL_TABLES (read with
  // NoBackslashEscapes): a value that does not fit its column is refused, not changed.
  bool StrictSqlMode() const { return strict_; }
  // Whether the session's sql_mode holds TIME_ROUND_FRACTIONAL (read with NoBackslashEscapes): a
  // time value of more digits of fraction than its column's is rounded, not cut.
  bool RoundsFractionalSeconds() const { return round_fractional_; }
  // Reads @@SESSION.sql_mode again.
  void RefreshSqlMode();
  // Whether the session may take many statements in one query text (direct connections whose
  // client library can switch it; not an HTTP tunnel).
  bool CanRunGroups() const;
  // Switches that on or off for the session (one exchange with the server when it changes;
  // off again after every connect). False when the switch failed (the handle's error says why).
  bool SetMultiStatements(bool on);
  // Before a statement goes to the server on its own: while many statements are on, a statement
  // that could hold a second one under some escape rules (IsOneStatement) switches them off
  // first, so that the server never runs as several what the caller counts as one. False when
  // that switch failed: the statement must not be sent.
  bool ReadyToSendAlone(std::u16string_view statement);
  // Whether a statement run by a query of the session that had warnings has them read right
  // after it (SHOW WARNINGS: one more exchange, only for such a statement; in a group of a
  // session whose sql_mode is not strict, a SHOW WARNINGS after each statement, else after the
  // group for its last only), so that its query's Warnings and a group's outcomes hold them.
  // Off: the warning count alone. A batch run of the transaction component switches it on.
  bool ReadsWarnings() const { return reads_warnings_; }
  void SetReadsWarnings(bool value) { reads_warnings_ = value; }

 private:
  // Sends a transaction statement, reports it; true on success.
  bool SendTransactionStatement(const char* statement);
  void CloseHandle();

  myapi::TMySqlHandle handle_;
  std::string last_error_;
  int last_error_number_ = 0;
  // The message of a failed transaction statement of the current step (a COMMIT that failed
  // before the BEGIN that followed it succeeded).
  std::string step_error_;
  std::int32_t server_version_ = 0;
  bool no_backslash_escapes_ = false;
  bool multi_statements_ = false;
  bool reads_warnings_ = false;
  bool strict_ = false;
  bool round_fractional_ = false;
};

class TDirMySqlQuery : public TDirQuery {
 public:
  explicit TDirMySqlQuery(TDirConnect* connect = nullptr, TDirTransact* transact = nullptr);
  // Wraps a result set at once (taking it over): first row fetched, Active, rows returned,
  // field index built, First.
  TDirMySqlQuery(TDirConnect* connect, TDirTransact* transact, myapi::TMySqlResultHandle* result);
  ~TDirMySqlQuery() override;

  // True (the default): results are stored and can be navigated; False: rows are read
  // unbuffered, one by one (Next only).
  bool StoreResult() const { return store_result_; }
  void SetStoreResult(bool value) { store_result_ = value; }
  // The further result sets of the last Open (a procedure's second and later results).
  const std::vector<std::unique_ptr<TDirMySqlQuery>>& MoreResults() const { return more_results_; }

  bool GetEof() override;
  std::string GetErrorMsg() override;
  int GetErrorCode() override;
  // Runs the statement; any rows it returns (every result) are read and freed. Answers the
  // row count of the first result, else the affected rows.
  std::int64_t ExecSql() override;
  // Sends the statements in one query text, each trimmed and without trailing semicolons,
  // joined by ";" and a line end; the session must take many statements
  // (TDirMySqlTransact::SetMultiStatements), and no statement may hold a second one. The server
  // runs them in order up to the first that fails: the outcomes are those of the statements it
  // ran, the failed one last, and the statements after it have none (they did not run). Any
  // rows a statement returns are read and freed. Each statement with an outcome is reported to
  // the statement monitor. Sql is not used.
  std::vector<TStatementOutcome> ExecGroup(const std::vector<std::u16string>& statements);
  // What the server changed of the statement the last ExecSql ran (direct handles; the count
  // alone unless the session ReadsWarnings).
  const TStatementWarnings& Warnings() const { return warnings_; }
  // Runs the statement and keeps its rows; further results become MoreResults.
  void Open() override;
  void Close() override;
  // "SHOW DATABASES" / "SHOW TABLES" [LIKE 'pattern'], "SHOW COLUMNS FROM `table`" [LIKE
  // 'pattern'], "SHOW INDEX FROM `table`": names backquoted, patterns as escaped literals.
  void ShowDatabases(std::u16string_view pattern) override;
  void ShowTables(std::u16string_view pattern) override;
  void ShowColumns(std::u16string_view table, std::u16string_view pattern) override;
  void ShowIndex(std::u16string_view table) override;
  void First() override;
  void Last() override;
  void Prior() override;
  void Next() override;
  void Go(std::int64_t row) override;
  int GetFieldCount() override;
  std::int64_t GetRecordCount() override;
  std::u16string GetFieldName(int field) override;
  std::int64_t GetFieldSize(int field) override;
  std::int64_t GetFieldDisplaySize(int field) override;
  int GetFieldDecimals(int field) override;
  int GetFieldType(int field) override;
  TFieldType GetFieldDataType(int field) override;
  bool FieldIsNull(int field) override;
  std::u16string GetField(int field) override;
  const char* GetFieldBuffer(int field) override;
  // Backslash escaping, or only doubled single quotes when the session runs with
  // NO_BACKSLASH_ESCAPES. No enclosing quotes.
  std::u16string StringToSql(std::u16string_view text) override;
  // The client library's description of a column of the current result (type, flags,
  // character set number, origin names); nullptr without a result or for a bad number.
  // Tunnelled results describe name, type, flags and lengths only.
  const MYSQL_FIELD* FieldDescriptor(int field);

 private:
  TDirMySqlTransact* MySqlSession() const;
  myapi::TMySqlHandle* SessionHandle() const;
  // The statement as sent: Sql trimmed, trailing semicolons cut (a view of Sql, valid while it
  // stays as it is).
  std::u16string_view PreparedStatement() const;
  bool Ready() const;
  void WrapResult(myapi::TMySqlResultHandle* result);
  void FreeResults();
  // Reads and frees the results still pending on the connection; false when one failed.
  bool DrainResults();
  void Reseek();
  std::u16string ShowStatement(std::u16string_view head, std::u16string_view pattern);

  myapi::TMySqlResultHandle* result_ = nullptr;
  TStatementWarnings warnings_;
  bool store_result_ = true;
  bool results_pending_ = false;  // unbuffered: further results not read yet
  MYSQL_ROW row_ = nullptr;
  std::vector<std::unique_ptr<TDirMySqlQuery>> more_results_;
};

// ---- Helpers ----------------------------------------------------------------------------------

// Three rounds of: skip non-digits, take the following digits, result = result * 100 + their
// value (0 when there are none). "5.0.45-community-nt" gives 50045, "4.1" gives 40100.
std::int32_t MySqlServerVersion(std::string_view text);

// The name enclosed in backquotes, inner backquotes doubled, whatever it holds (a name read
// from a catalogue can never close the quote). The handle is not consulted: every server this
// system talks to knows backquotes.
std::string QuoteNameForHandle(const myapi::TMySqlHandle* handle, std::string_view name);
std::u16string QuoteNameForHandle(const myapi::TMySqlHandle* handle, std::u16string_view name);

// The dataset framework's field type of a MySQL result column (type number, flags, server
// version; BIT is ftBoolean before 5.0.3, else ftLargeint).
TFieldType MySqlTypeToFieldType(int type, unsigned int flags, std::int32_t server_version);

// The field type of a SHOW COLUMNS type text, with its size, decimals and a third number
// (all 0 unless a rule sets them). With alternative_view the enumerations ('y','n'),
// ('n','y'), ('t','f') and ('f','t') are ftBoolean; other texts follow the normal rules.
TFieldType MySqlTypeTextToFieldType(std::u16string_view type_text, int& size, int& decimals,
                                    int& third, bool alternative_view = false);

// The length of the longest value of an ENUM type text, quotes removed.
int EnumMaxValueLength(std::u16string_view type_text);

// Where a connect goes, worked out from the Host and Port texts.
struct TMySqlConnectTarget {
  std::string host;  // empty: none (the library's local default)
  bool has_host = false;
  unsigned int port = 0;
  std::string socket;  // empty: none
  bool has_socket = false;
};
// Host and Port trimmed. A Port that is not a number means port 3306. For an empty host or
// "localhost": a Port beginning with "/" is that socket; a numeric Port means TCP to 127.0.0.1
// on that port (the client library would otherwise use its default socket and ignore the
// port); otherwise the library's default socket.
TMySqlConnectTarget ResolveConnectTarget(std::string_view host, std::string_view port);

}  // namespace dv
