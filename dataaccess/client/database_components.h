// The connection and transaction components the rest of the system holds: TZDatabase (MySQL:
// TZMySqlDatabase) keeps the connection settings in a connection object, TZTransact (MySQL:
// TZMySqlTransact) owns a server session and an internal query on which statements run. Both
// publish their settings as properties and turn the statuses of the direct-access objects
// (direct_access.h) into EDatabaseError exceptions; a failed step leaves the component as it
// was before it.
//
//   TZMySqlDatabase database;                  TZMySqlTransact transact;
//   database.SetHost("db.example.com");        transact.SetDatabase(&database);
//   database.SetLogin("user"); ...             transact.Connect();  // connects the database
//   transact.ExecSql(u"INSERT ...");           // commits on its own with AutoCommit
//
// Connecting a transaction connects its database first; connecting a database connects all its
// attached transactions; disconnecting a database closes its datasets and disconnects its
// transactions first. Each component pair belongs to one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dataaccess/client/batch_policy.h"
#include "dataaccess/client/direct_access.h"
#include "dataaccess/client/http_tunnel.h"
#include "dataaccess/sql/sql_scanner.h"
#include "platform/component.h"
#include "platform/exceptions.h"
#include "platform/small_set.h"
#include "platform/variant.h"

namespace dv {

class TZMonitor;
class TZTransact;

// Error texts of the components.
inline constexpr const char* kNotConnectedYet = "Not connected yet";
inline constexpr const char* kDatabaseNotDefined = "Database component not defined";
inline constexpr const char* kServerConnectionErrorText = "Server connection error";
inline constexpr const char* kTransactionNotDefined = "Transaction component not defined";

// The version the components publish.
inline constexpr std::int32_t kComponentsVersion = 50300;

enum TEncodingType : std::uint8_t {
  etNone,
  et866,
  etKoi8r,
  etKoi8u,
  etCp1251,
  etIso88592,
  etCp1250,
};
const TEnumInfo& EncodingTypeInfo();

// Bit n of the client flags is item n (cfTransactions is 8192).
enum TZMySqlClientFlagItem : std::uint8_t {
  cfLongPassword,
  cfFoundRows,
  cfLongFlag,
  cfConnectWithDB,
  cfNoSchema,
  cfCompress,
  cfODBC,
  cfLocalFiles,
  cfIgnoreSpace,
  cfChangeUser,
  cfInteractive,
  cfSSL,
  cfIgnoreSigpipe,
  cfTransactions,
};
const TEnumInfo& ClientFlagItemInfo();

// A set of client flag items, one bit per item.
using TZMySqlClientFlag = TSmallSet<TZMySqlClientFlagItem, std::uint32_t, cfTransactions + 1>;

enum TZTransactOption : std::uint8_t { toHourGlass };
const TEnumInfo& TransactOptionInfo();
// A set of TZTransactOption, one bit per option.
using TZTransactOptions = std::uint32_t;

// What a connection component needs from an attached dataset (the datasets implement it).
class TZDatasetLink {
 public:
  virtual ~TZDatasetLink() = default;
  virtual void CloseDataset() = 0;
  // The database is going away: forget it (without calling it back).
  virtual void DatabaseRemoved() = 0;
  // Has a database and a transaction, is marked to be open and is not active yet.
  virtual bool OpenPending() const = 0;
  virtual void OpenDataset() = 0;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// ---- Connection component ---------------------------------------------------------------------

class TZDatabase : public TComponent {
 public:
  explicit TZDatabase(TComponent* owner = nullptr);
  ~TZDatabase() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Host and Database disconnect first and store when the value differs; the others store.
  const std::string& Host() const { return host_; }
  void SetHost(const std::string& value);
  const std::string& Database() const { return database_; }
  void SetDatabase(const std::string& value);
  const std::string& Port() const { return port_; }
  void SetPort(const std::string& value) { port_ = value; }
  const std::string& Login() const { return login_; }
  void SetLogin(const std::string& value) { login_ = value; }
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& value) { password_ = value; }
  bool Connected() const { return connected_; }
  // Runs Connect or Disconnect when the value changes (while loading: at Loaded).
  void SetConnected(bool value);
  bool LoginPrompt() const { return login_prompt_; }
  void SetLoginPrompt(bool value) { login_prompt_ = value; }
  TEncodingType Encoding() const { return encoding_; }
  void SetEncoding(TEncodingType value) { encoding_ = value; }
  std::int32_t Version() const { return kComponentsVersion; }

  TDirConnect* ConnectObject() const { return connect_.get(); }

  // Attached datasets and transactions (not owned); each is added once.
  void AddDataset(TZDatasetLink* dataset);
  // Removing a dataset closes it.
  void RemoveDataset(TZDatasetLink* dataset);
  int DatasetCount() const { return static_cast<int>(datasets_.size()); }
  TZDatasetLink* Datasets(int index) const { return datasets_.at(index); }
  void AddTransaction(TZTransact* transact);
  // Removing a transaction disconnects it.
  void RemoveTransaction(TZTransact* transact);
  int TransactionCount() const { return static_cast<int>(transactions_.size()); }
  TZTransact* Transactions(int index) const { return transactions_.at(index); }
  // Opens every attached dataset that is marked to be open and not active yet.
  void OpenPendingDatasets();

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  TNotifyEvent BeforeCreate, AfterCreate, BeforeDrop, AfterDrop;

  // The field of a SHOW TABLES row that holds the table name: 1 for True, 0 for False.
  virtual bool GetTableNameColumn() { return true; }
  virtual void DoBeforeConnect();
  virtual void DoAfterConnect();
  virtual void DoBeforeDisconnect();
  virtual void DoAfterDisconnect();
  virtual void DoBeforeCreate();
  virtual void DoAfterCreate();
  virtual void DoBeforeDrop();
  virtual void DoAfterDrop();
  // Nothing when connected. With LoginPrompt the database stays disconnected (no dialog of
  // its own) without an error.
  virtual void Connect();
  virtual void Disconnect();
  virtual void CreateDatabase(const std::u16string& parameters);
  virtual void DropDatabase();
  // The table names matching a pattern (all for ""), read through the first attached
  // transaction; empty without one.
  virtual void GetTableNames(std::u16string_view pattern, std::vector<std::u16string>& list);
  // Field 1 of every SHOW COLUMNS row of a table (for MySQL the column type).
  virtual void GetColumnList(std::u16string_view table, std::vector<std::u16string>& list);

 protected:
  TZDatabase(TComponent* owner, std::unique_ptr<TDirConnect> connect);
  void Loaded() override;
  // Copies the five settings into the connection object.
  void CopySettings();
  // Raises the connection object's error unless its status is ok.
  void CheckConnectStatus();

 private:
  void ReadShowRows(TDirQuery& query, int field, std::vector<std::u16string>& list);

  std::string host_, database_, login_, password_;
  std::string port_;
  bool connected_ = false;
  bool connect_when_loaded_ = false;
  bool login_prompt_ = false;
  TEncodingType encoding_ = etNone;
  std::unique_ptr<TDirConnect> connect_;
  std::vector<TZDatasetLink*> datasets_;
  std::vector<TZTransact*> transactions_;
};

class TZMySqlDatabase : public TZDatabase {
 public:
  explicit TZMySqlDatabase(TComponent* owner = nullptr);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Copies the settings (not the connection state) of another TZMySqlDatabase: host, port,
  // database, login, password, encoding, login prompt, client flags, tunnel (URL, secret,
  // certificate choice), character set and timeouts.
  void Assign(const TPersistent& source) override;

  TZMySqlClientFlag ClientFlag() const;
  // Disconnects when connected, then stores the flags.
  void SetClientFlag(TZMySqlClientFlag value);
  void SetTunnelUrl(const std::string& url);
  const std::string& TunnelUrl() const;
  void SetTunnelSecret(const std::string& secret);
  const std::string& TunnelSecret() const;
  void SetTunnelAcceptUntrustedCertificate(bool accept);
  bool TunnelAcceptUntrustedCertificate() const;
  void SetUseTunnel(bool value);
  bool UseTunnel() const;
  void SetCharset(TMyCharsetType index);
  TMyCharsetType GetCharset() const;
  // The timeouts of the sessions connected from now on (the open ones keep theirs).
  void SetTimeouts(const TMySqlTimeouts& value);
  const TMySqlTimeouts& Timeouts() const;

  TDirMySqlConnect* MySqlConnect() const;
  bool GetTableNameColumn() override { return false; }
};

// ---- Transaction component --------------------------------------------------------------------

class TZTransact : public TComponent {
 public:
  ~TZTransact() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool Connected() const { return connected_; }
  void SetConnected(bool value);
  bool AutoCommit() const { return auto_commit_; }
  void SetAutoCommit(bool value) { auto_commit_ = value; }
  TZTransactOptions Options() const { return options_; }
  void SetOptions(TZTransactOptions value) { options_ = value; }
  TZDatabase* Database() const { return database_; }
  // Disconnects, leaves the old database's list and joins the new one's.
  void SetDatabase(TZDatabase* value);
  std::uint8_t DatabaseKind() const { return database_kind_; }
  TDirTransact* Session() const { return session_.get(); }
  TDirQuery* Query() const { return query_.get(); }
  std::int32_t Version() const { return kComponentsVersion; }

  // Where the statement being run by BatchExecSql stands in the whole script (text, then
  // stream): 1-based position of its start and first line, and its length. They keep the
  // values of the last statement after a run, also of a statement that failed.
  std::int64_t BatchCurPos() const { return batch_.CurPos; }
  std::int64_t BatchCurLen() const { return batch_.CurLen; }
  std::int64_t BatchCurrentLine() const { return batch_.CurrentLine; }
  // Statements of the last BatchExecSql that failed and were skipped by OnBatchError.
  std::int64_t BatchErrorCount() const { return batch_.ErrorCount; }

  TNotifyEvent OnBeforeConnect, OnAfterConnect, OnBeforeDisconnect, OnAfterDisconnect;
  TNotifyEvent OnDataChange, OnApplyUpdates, OnCommit, OnRollback;
  // May change the statement before it runs.
  std::function<void(TObject* sender, std::u16string& sql)> OnBeforeBatchExec;
  // Reads the statement before it runs, after OnBeforeBatchExec (as that left it), where the
  // caller only reads it: the statement itself, never a copy, valid until its OnAfterBatchExec
  // or OnBatchError has returned. A long statement is not copied for this event.
  std::function<void(TObject* sender, std::u16string_view sql)> OnBatchStatement;
  // Receives, and may change, the statement's row count.
  std::function<void(TObject* sender, std::int64_t& result)> OnAfterBatchExec;
  // A statement failed with a database error; Stop (True when called) False goes on.
  std::function<void(TObject* sender, const Exception& error, bool& stop)> OnBatchError;
  // Where the session runs blocks (TBatchBlocks): the statements sent to the server whose
  // answers have not been reported yet, each time that number changes (the web server runs and
  // commits them whatever becomes of the caller).
  std::function<void(TObject* sender, std::int64_t statements)> OnBatchSentAhead;
  // A statement of BatchExecSql ran, and the server changed what it stores on the way in (a
  // text cut to its column, a number out of range): its warnings, before OnAfterBatchExec.
  // While a run has this event, the session reads the messages of such a statement right
  // after it (TDirMySqlTransact::ReadsWarnings, the tunnel's SetAsksWarnings).
  std::function<void(TObject* sender, const TStatementWarnings& warnings)> OnBatchWarnings;

  // Whether the session runs blocks (see TBatchBlocks), and how much statement text (bytes in
  // UTF-8) it sends in one request of several blocks: 0 where it sends one block a request.
  virtual bool CanRunBlocks() { return false; }
  virtual std::size_t BlocksRequestBytes() { return 0; }
  // Raises the failure of a block whose request cannot be within what the session takes (in
  // bytes, at least statement_bytes for all its statements, statements of them, and
  // largest_statement for its largest), as soon as it is known, before the block is whole.
  // Nothing where there is no such limit.
  virtual void CheckBlockFits(std::uint64_t /*statement_bytes*/, std::size_t /*statements*/,
                              std::uint64_t /*largest_statement*/) {}
  // Whether the session runs groups (see TBatchGroups).
  virtual bool CanRunGroups() { return false; }

  // While BatchExecSql reports the statements of a block: whether the server committed it.
  // It stays as it was when a report raises, so that the caller can tell what was kept. A block
  // whose answer was lost (ETunnelBlockLost) counts as committed when the tunnel script tells
  // so; BatchBlockUnknown: it could not tell, the block may have been committed or may still be.
  bool BatchBlockCommitted() const { return batch_.BlockCommitted; }
  bool BatchBlockUnknown() const { return batch_.BlockUnknown; }
  // Whether the run stopped because the answer to a block was lost; whether it stopped at a
  // block that failed as a whole (its exchange failed, or it was refused before it was sent: a
  // lost answer is one), which the report of its first statement stands for; and how many
  // statements that block holds (its COMMIT not counted; of a request of several, the first
  // block not committed), none of which was reported through the events.
  bool BatchBlockLost() const { return batch_.BlockLost; }
  bool BatchBlockExchangeFailed() const { return batch_.BlockExchangeFailed; }
  std::int64_t BatchLostBlockStatements() const { return batch_.LostBlockStatements; }
  // When the run stopped: statements of blocks the server committed that were never reported
  // through the events (their answer was lost, or the run stopped while they were sent).
  std::int64_t BatchKeptUnreported() const { return batch_.KeptUnreported; }

  virtual std::unique_ptr<TZSqlScanner> CreateScanner();
  // Nothing when connected; "Database component not defined" without a database; connects the
  // database ("Server connection error" when it stays disconnected), then opens the session.
  virtual void Connect();
  virtual void Disconnect();
  // Runs one statement. "Not connected yet" when disconnected; the server's error as an
  // EDatabaseError (with the library's error number) when it fails. An UPDATE, INSERT or
  // DELETE fires OnDataChange; with AutoCommit the statement is committed. Answers the rows
  // affected (the row count of a statement that returns rows).
  virtual std::int64_t ExecSql(const std::u16string& sql);
  virtual std::int64_t ExecSqlParams(const std::u16string& sql, std::span<const TVariant> params);
  // Runs a script of many statements (batch_sql.h): the text, then the UTF-16LE stream (may be
  // null), as the policy says (batch_policy.h; the default: one statement at a time). Answers
  // the row count of the last statement run (0 when none ran).
  virtual std::int64_t BatchExecSql(const std::u16string& text, std::istream* stream,
                                    const TBatchPolicy& policy = {});
  // The statements of a script as BatchExecSql reads them (blank statements and client
  // commands passed over), COMMITs apart; nothing is sent to the server.
  struct TBatchStatementCount {
    std::int64_t Statements = 0;
    std::int64_t Commits = 0;
  };
  TBatchStatementCount CountBatchStatements(const std::u16string& text, std::istream* stream);
  // Field 0 of the first row of "SELECT " + expression.
  virtual void SelectValue(const std::u16string& expression, std::u16string& value);
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  virtual void AddMonitor(TZMonitor* monitor) = 0;
  virtual void DeleteMonitor(TZMonitor* monitor) = 0;

 protected:
  TZTransact(TComponent* owner, std::unique_ptr<TDirTransact> session,
             std::unique_ptr<TDirQuery> query, std::uint8_t database_kind);
  // Runs just before a statement error is raised.
  virtual void DoBeforeStatementError() {}
  // Whether the session reads the warnings of the statements it runs from now on (see
  // OnBatchWarnings); nothing where it cannot.
  virtual void SetReadsWarnings(bool /*on*/) {}
  // The warnings of the statement ExecSql ran last (none where the session cannot tell).
  virtual TStatementWarnings LastWarnings() { return {}; }
  // Runs one block (see TBatchBlocks); raises EDatabaseError when the exchange fails.
  // may_share_exchange: one flag per statement, true for a row statement that may go to the
  // server together with its neighbours (see TBatchGroups).
  virtual TTunnelBlockReply ExecBlock(const std::vector<std::u16string>& statements,
                                      const std::vector<bool>& must_change_rows,
                                      const std::vector<bool>& may_share_exchange,
                                      bool stop_at_error);
  // Sends several blocks in one request where BlocksRequestBytes is above 0: ends[i] is the
  // number of statements up to the end of block i. Answers how many whole blocks from the first
  // on went; their answers then come one by one through NextBlockReply (false after the last;
  // the server answers up to the first block it did not commit). Both raise EDatabaseError
  // (ETunnelBlockLost when answers were lost).
  virtual std::size_t BeginBlocks(const std::vector<std::u16string>& statements,
                                  const std::vector<bool>& must_change_rows,
                                  const std::vector<bool>& may_share_exchange,
                                  const std::vector<std::size_t>& ends, bool stop_at_error);
  virtual bool NextBlockReply(TTunnelBlockReply& reply);
  // Ends the request of several blocks whose answers are still awaited: the blocks not yet
  // answered do not run unless the server has committed them already; answers how many of them,
  // from the first on, it had committed. Never raises.
  virtual std::size_t AbandonBlocks() { return 0; }
  // Runs one group (see TBatchGroups): the outcomes of the statements the server ran, in
  // order, a failed one last. OnDataChange is the caller's; with AutoCommit the group is
  // committed.
  virtual std::vector<TStatementOutcome> ExecGroup(const std::vector<std::u16string>& statements);
  // The script that ran groups has ended: the session takes one statement at a time again.
  virtual void EndGroups() {}
  // The script that ran blocks has ended (its last block answered, or the run stopped): what
  // the session keeps for the blocks it ran can go. May raise; BatchExecSql ignores that.
  virtual void EndBlocks() {}
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  void CheckConnected() const;

 private:
  bool connected_ = false;
  bool connecting_ = false;
  bool auto_commit_ = true;
  TZTransactOptions options_ = 1u << toHourGlass;
  TZDatabase* database_ = nullptr;  // not owned
  std::uint8_t database_kind_ = dkNone;
  std::unique_ptr<TDirTransact> session_;
  std::unique_ptr<TDirQuery> query_;
  // What the last BatchExecSql tells (the Batch... accessors above). The batch runners
  // (batch_runners.h) run the script on the session's exchanges and keep it up to date.
  struct TBatchState {
    std::int64_t CurPos = 0;
    std::int64_t CurLen = 0;
    std::int64_t CurrentLine = 0;
    std::int64_t ErrorCount = 0;
    bool BlockCommitted = false;
    bool BlockUnknown = false;
    bool BlockLost = false;
    bool BlockExchangeFailed = false;
    std::int64_t LostBlockStatements = 0;
    std::int64_t KeptUnreported = 0;
  };
  TBatchState batch_;
  friend class TBatchRunner;
  friend class TBlockRunner;
  friend class TStatementRunner;
  friend class TGroupRunner;
};

class TZMySqlTransact : public TZTransact {
 public:
  explicit TZMySqlTransact(TComponent* owner = nullptr);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Kept in the session. A change while connected starts ("BEGIN") or ends ("ROLLBACK") the
  // session's transaction.
  bool TransactSafe() const;
  void SetTransactSafe(bool value);
  // The server's version text while connected, else "".
  std::string GetServerVersionText();
  // Pings the server; raises the session's error text when that fails.
  void CheckConnection();
  // Whether string literals for this session may use backslash escapes (see
  // TDirMySqlTransact::NoBackslashEscapes).
  bool NoBackslashEscapes() const;

  TDirMySqlTransact* MySqlSession() const;
  TDirMySqlQuery* MySqlQuery() const;

  std::unique_ptr<TZSqlScanner> CreateScanner() override;
  // Connected through an HTTP tunnel.
  bool IsTunnelled() const;
  // Connected through an HTTP tunnel whose script runs blocks.
  bool CanRunBlocks() override;
  std::size_t BlocksRequestBytes() override;
  // The tunnel script's limit on a request (TZHttpConnection::CheckBlockFits).
  void CheckBlockFits(std::uint64_t statement_bytes, std::size_t statements,
                      std::uint64_t largest_statement) override;
  // Connected directly (see TDirMySqlTransact::CanRunGroups).
  bool CanRunGroups() override;
  // Add the monitor to, or remove it from, the global monitor list.
  void AddMonitor(TZMonitor* monitor) override;
  void DeleteMonitor(TZMonitor* monitor) override;

 protected:
  TTunnelBlockReply ExecBlock(const std::vector<std::u16string>& statements,
                              const std::vector<bool>& must_change_rows,
                              const std::vector<bool>& may_share_exchange,
                              bool stop_at_error) override;
  std::size_t BeginBlocks(const std::vector<std::u16string>& statements,
                          const std::vector<bool>& must_change_rows,
                          const std::vector<bool>& may_share_exchange,
                          const std::vector<std::size_t>& ends, bool stop_at_error) override;
  bool NextBlockReply(TTunnelBlockReply& reply) override;
  std::size_t AbandonBlocks() override;
  std::vector<TStatementOutcome> ExecGroup(const std::vector<std::u16string>& statements) override;
  void EndGroups() override;
  // Through the HTTP tunnel: the script forgets the record of the last block answered.
  void EndBlocks() override;
  void SetReadsWarnings(bool on) override;
  TStatementWarnings LastWarnings() override;

 private:
  // The statements in the connection's character set, as the server takes them.
  std::vector<std::string> ToServerTexts(const std::vector<std::u16string>& statements) const;
};

}  // namespace dv
