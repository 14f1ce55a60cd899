/*
 * Keeps a database component and its attached transactions connected to a MySQL server, and runs
 * statements on their sessions. TZDatabase holds the settings and copies them to its connect
 * object just before use. Connecting opens that object first and then the transactions;
 * disconnecting closes datasets, then transactions, then the connect object. TZTransact pairs one
 * session with one query on it and turns their failure statuses into EDatabaseError. The MySQL
 * classes add flags, charset and tunnel settings, and run many statements at once, in blocks
 * through an HTTP tunnel or in groups.
 */
#include "dataaccess/client/database_components.h"

#include <algorithm>

#include "platform/charset_encoding.h"
#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/client/statement_monitor.h"
#include "dataaccess/sql/statement_kind.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// Null and an item already listed are ignored, so however often something registers there is one
// entry, and RemoveFrom needs to erase only one.
template <class T>
void AddOnce(std::vector<T*>& list, T* item) {
  if (item && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// Tells whether the item was listed. Callers call the item back only on true, so a second removal,
// or one made from within that callback, ends here.
template <class T>
bool RemoveFrom(std::vector<T*>& list, T* item) {
  const auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// An event nobody has set is skipped. An exception from a handler passes through, so a handler of
// a "before" event can stop the operation by throwing.
void Fire(const TNotifyEvent& event, TObject* sender) {
  if (event) event(sender);
}

// Settings of a property whose value cannot be set: loading one changes nothing.
template <class C>
std::function<void(C&, std::int64_t)> ReadOnly() {
  return [](C&, std::int64_t) {};
}

}  // namespace

// A static, built at the first call: the property tables keep its address, so it has to outlive
// them.
const TEnumInfo& EncodingTypeInfo() {
  static const TEnumInfo info{
      "TEncodingType",
      {"etNone", "et866", "etKoi8r", "etKoi8u", "etCp1251", "etIso88592", "etCp1250"},
      0};
  return info;
}

const TEnumInfo& ClientFlagItemInfo() {
  static const TEnumInfo info{
      "TZMySqlClientFlagItem",
      {"cfLongPassword", "cfFoundRows", "cfLongFlag", "cfConnectWithDB", "cfNoSchema", "cfCompress",
       "cfODBC", "cfLocalFiles", "cfIgnoreSpace", "cfChangeUser", "cfInteractive", "cfSSL",
       "cfIgnoreSigpipe", "cfTransactions"},
      0};
  return info;
}

// The set has a single member, which is why the Options property of TZTransact keeps only bit 0 of
// a loaded value: 3 becomes 1, and 2 becomes 0.
const TEnumInfo& TransactOptionInfo() {
  static const TEnumInfo info{"TZTransactOption", {"toHourGlass"}, 0};
  return info;
}

// ---- TZDatabase -------------------------------------------------------------------------------

const TClassInfo& TZDatabase::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TZDatabase>("TZDatabase", &TComponent::StaticClassInfo())
          .OrdinalAccessor(
              "Version", TTypeKind::tkInteger, "Integer", nullptr,
              [](TZDatabase& d) { return d.Version(); }, ReadOnly<TZDatabase>())
          .Event("BeforeConnect", &TZDatabase::BeforeConnect, "TNotifyEvent")
          .Event("AfterConnect", &TZDatabase::AfterConnect, "TNotifyEvent")
          .Event("BeforeDisconnect", &TZDatabase::BeforeDisconnect, "TNotifyEvent")
          .Event("AfterDisconnect", &TZDatabase::AfterDisconnect, "TNotifyEvent")
          .Build();
  return info;
}

TZDatabase::TZDatabase(TComponent* owner) : TZDatabase(owner, std::make_unique<TDirConnect>()) {}

TZDatabase::TZDatabase(TComponent* owner, std::unique_ptr<TDirConnect> connect)
    : TComponent(owner), connect_(std::move(connect)) {
  // Starts with the connect object's own port, so that CopySettings hands the same port back when
  // nobody has set another one.
  port_ = connect_->Port();
}

TZDatabase::~TZDatabase() {
  // Closing can fail on the server's side or in an event handler, and an exception that leaves a
  // destructor ends the program.
  try {
    Disconnect();
  } catch (const std::exception&) {
    // Going away regardless.
  }
  // The list is emptied before the datasets are told, so a dataset that calls RemoveDataset in
  // answer is not found there and does not disturb the loop.
  const std::vector<TZDatasetLink*> datasets = datasets_;
  datasets_.clear();
  for (TZDatasetLink* dataset : datasets) dataset->DatabaseRemoved();
  // SetDatabase(nullptr) takes the transaction out of transactions_ through RemoveTransaction, so
  // the loop has to walk a copy.
  const std::vector<TZTransact*> transactions = transactions_;
  for (TZTransact* transact : transactions) {
    try {
      transact->SetDatabase(nullptr);
    } catch (const std::exception&) {
    }
  }
  transactions_.clear();
}

// The same host leaves an open connection alone, a different one closes it. Disconnect comes
// first: if it throws, the old host stays. The new one reaches the connect object at the next
// CopySettings.
void TZDatabase::SetHost(const std::string& value) {
  if (value == host_) return;
  Disconnect();
  host_ = value;
}

void TZDatabase::SetDatabase(const std::string& value) {
  if (value == database_) return;
  Disconnect();
  database_ = value;
}

// While the component is loading, the wish to connect is only noted, and Loaded carries it out
// once the other properties are there. ClientFlag, for one, is listed after Connected, and setting
// it would drop a connection opened too early.
void TZDatabase::SetConnected(bool value) {
  if (Loading()) {
    connect_when_loaded_ = value;
    return;
  }
  if (value == connected_) return;
  if (value) {
    Connect();
  } else {
    Disconnect();
  }
}

void TZDatabase::AddDataset(TZDatasetLink* dataset) {
  AddOnce(datasets_, dataset);
}

// The entry is gone before CloseDataset runs, so a dataset that calls back here finds nothing left
// to do. One that was not listed is not closed.
void TZDatabase::RemoveDataset(TZDatasetLink* dataset) {
  if (RemoveFrom(datasets_, dataset)) dataset->CloseDataset();
}

void TZDatabase::AddTransaction(TZTransact* transact) {
  AddOnce(transactions_, transact);
}

// Disconnects the transaction but leaves its own pointer to this database. TZTransact::SetDatabase
// and the transaction's destructor therefore clear that pointer before they call this.
void TZDatabase::RemoveTransaction(TZTransact* transact) {
  if (RemoveFrom(transactions_, transact)) transact->Disconnect();
}

// Called when the database has loaded and again when a transaction has, since either can be the
// last to load. The loop walks a copy because opening a dataset may change the list.
void TZDatabase::OpenPendingDatasets() {
  const std::vector<TZDatasetLink*> datasets = datasets_;
  for (TZDatasetLink* dataset : datasets)
    if (dataset->OpenPending()) dataset->OpenDataset();
}

void TZDatabase::Loaded() {
  TComponent::Loaded();
  if (connect_when_loaded_) {
    // Cleared before the attempt, so a connect that fails is not tried again by a later call. Its
    // exception also skips the opening of the waiting datasets.
    connect_when_loaded_ = false;
    Connect();
  }
  OpenPendingDatasets();
}

void TZDatabase::DoBeforeConnect() {
  Fire(BeforeConnect, this);
}
void TZDatabase::DoAfterConnect() {
  Fire(AfterConnect, this);
}
void TZDatabase::DoBeforeDisconnect() {
  Fire(BeforeDisconnect, this);
}
void TZDatabase::DoAfterDisconnect() {
  Fire(AfterDisconnect, this);
}
void TZDatabase::DoBeforeCreate() {
  Fire(BeforeCreate, this);
}
void TZDatabase::DoAfterCreate() {
  Fire(AfterCreate, this);
}
void TZDatabase::DoBeforeDrop() {
  Fire(BeforeDrop, this);
}
void TZDatabase::DoAfterDrop() {
  Fire(AfterDrop, this);
}

// Runs before each connect, create and drop. A changed host or database therefore takes effect
// there; the charset, client flags and tunnel settings are not copied, as their setters write to
// the connect object directly.
void TZDatabase::CopySettings() {
  connect_->SetHost(host_);
  connect_->SetDatabase(database_);
  connect_->SetPort(port_);
  connect_->SetLogin(login_);
  connect_->SetPassword(password_);
}

// Turns the status left by the last call on the connect object into an exception. It has to follow
// each such call directly, or a failure would pass unnoticed or be laid at the door of a later
// step.
void TZDatabase::CheckConnectStatus() {
  // The texts pass through the Encoding conversion, which leaves them as they are.
  if (connect_->Status() != csOk) throw EDatabaseError(connect_->GetErrorMsg());
}

void TZDatabase::Connect() {
  if (connected_) return;
  DoBeforeConnect();
  // With the login prompt on, the call ends here after BeforeConnect, without a connection and
  // without an error. A plain return is thus no proof of success: test Connected() afterwards, as
  // TZTransact::Connect does.
  if (login_prompt_) return;
  CopySettings();
  connect_->Connect();
  CheckConnectStatus();
  // Must be set before the transactions connect: each of them calls Connect on this database
  // again, and only the test at the top of this method stops that from going round endlessly.
  connected_ = connect_->Active();
  if (!connected_) return;
  const std::vector<TZTransact*> transactions = transactions_;
  try {
    for (TZTransact* transact : transactions) transact->Connect();
  } catch (...) {
    // The sessions hold the server connections: when one cannot open, the database is not
    // connected either.
    try {
      // With three transactions of which the third fails, this closes the first two. An error from
      // the closing itself is dropped, so that the caller gets the one that started it.
      // AfterConnect does not fire.
      Disconnect();
    } catch (const Exception&) {
    }
    throw;
  }
  DoAfterConnect();
}

void TZDatabase::Disconnect() {
  if (!connected_) return;
  DoBeforeDisconnect();
  // Datasets close first, while the sessions they read from are still open, then the sessions, and
  // the connect object last. Both lists are copied, since the callbacks may take entries out of
  // them.
  const std::vector<TZDatasetLink*> datasets = datasets_;
  for (TZDatasetLink* dataset : datasets) dataset->CloseDataset();
  const std::vector<TZTransact*> transactions = transactions_;
  for (TZTransact* transact : transactions)
    if (transact->Connected()) transact->Disconnect();
  // Cleared before the connect object closes: if that fails, the exception leaves the component
  // marked as disconnected, and a repeated call returns at once. AfterDisconnect is then skipped.
  connected_ = false;
  connect_->Disconnect();
  CheckConnectStatus();
  DoAfterDisconnect();
}

// Ends connected, with the sessions open again, and AfterCreate fires after the connect events. If
// the creation fails, the exception leaves the component disconnected.
void TZDatabase::CreateDatabase(const std::u16string& parameters) {
  if (connected_) Disconnect();
  DoBeforeCreate();
  CopySettings();
  connect_->CreateDatabase(parameters);
  CheckConnectStatus();
  Connect();
  DoAfterCreate();
}

void TZDatabase::DropDatabase() {
  DoBeforeDrop();
  // Closes the datasets and sessions before their database goes. Nothing connects again
  // afterwards, so the component stays disconnected, unlike after CreateDatabase.
  Disconnect();
  CopySettings();
  connect_->DropDatabase();
  CheckConnectStatus();
  DoAfterDrop();
}

void TZDatabase::ReadShowRows(TDirQuery& query, int field, std::vector<std::u16string>& list) {
  // A listing that failed must not look like an empty one.
  if (query.Status() != qsTuplesOk && query.Status() != qsCommandOk && query.Transact() &&
      query.Transact()->Active()) {
    // Copied before Close, so that the message does not depend on what closing leaves in the
    // query.
    const std::string error = query.GetErrorMsg();
    query.Close();
    throw EDatabaseError(error);
  }
  query.First();
  while (!query.GetEof()) {
    list.push_back(query.GetField(field));
    query.Next();
  }
  query.Close();
}

// Borrows the query of the first transaction, the same one that runs its statements, so do not
// call this while a result is being read from it. With no transaction attached the list comes back
// empty, without an error.
void TZDatabase::GetTableNames(std::u16string_view pattern, std::vector<std::u16string>& list) {
  list.clear();
  if (transactions_.empty()) return;
  TDirQuery& query = *transactions_.front()->Query();
  query.ShowTables(pattern);
  // The name stands in field 1 when GetTableNameColumn() is not zero, otherwise in field 0.
  ReadShowRows(query, GetTableNameColumn() ? 1 : 0, list);
}

// Follows the rules of GetTableNames: the first transaction's query is used, and a failed listing
// throws with the list already emptied.
void TZDatabase::GetColumnList(std::u16string_view table, std::vector<std::u16string>& list) {
  list.clear();
  if (transactions_.empty()) return;
  TDirQuery& query = *transactions_.front()->Query();
  query.ShowColumns(table, u"");
  ReadShowRows(query, 1, list);
}

// ---- TZMySqlDatabase --------------------------------------------------------------------------

const TClassInfo& TZMySqlDatabase::StaticClassInfo() {
  using D = TZMySqlDatabase;
  // Properties travel as integers, so a bool is read as 0 or 1 and any value other than 0 sets
  // true. The member pointers are captured by value because the accessors outlive this helper
  // call.
  auto boolean = [](TClassInfoBuilder<D>& b, const char* name, bool (D::*get)() const,
                    void (D::*set)(bool)) {
    b.OrdinalAccessor(
        name, TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
        [get](D& d) -> std::int64_t { return (d.*get)() ? 1 : 0; },
        [set](D& d, std::int64_t v) { (d.*set)(v != 0); });
  };
  static const TClassInfo info = [&] {
    TClassInfoBuilder<D> b("TZMySqlDatabase", &TZDatabase::StaticClassInfo());
    b.StringAccessor(
         "Host", [](D& d) { return d.Host(); }, [](D& d, const std::string& v) { d.SetHost(v); })
        .StringAccessor(
            "Port", [](D& d) { return d.Port(); }, [](D& d, const std::string& v) { d.SetPort(v); })
        .StringAccessor(
            "Database", [](D& d) { return d.Database(); },
            [](D& d, const std::string& v) { d.SetDatabase(v); })
        .OrdinalAccessor(
            "Encoding", TTypeKind::tkEnumeration, "TEncodingType", &EncodingTypeInfo(),
            [](D& d) -> std::int64_t { return d.Encoding(); },
            [](D& d, std::int64_t v) {
              // A stored number outside the listed names is ignored and the current encoding
              // stays, so the cast cannot make a value the enumeration does not name.
              if (EncodingTypeInfo().InRange(v)) d.SetEncoding(static_cast<TEncodingType>(v));
            })
        .StringAccessor(
            "Login", [](D& d) { return d.Login(); },
            [](D& d, const std::string& v) { d.SetLogin(v); })
        .StringAccessor(
            "Password", [](D& d) { return d.Password(); },
            [](D& d, const std::string& v) { d.SetPassword(v); });
    boolean(b, "LoginPrompt", &D::LoginPrompt, &D::SetLoginPrompt);
    boolean(b, "Connected", &D::Connected, &D::SetConnected);
    b.OrdinalAccessor(
        "ClientFlag", TTypeKind::tkSet, "TZMySqlClientFlag", &ClientFlagItemInfo(),
        [](D& d) -> std::int64_t { return d.ClientFlag().Mask(); },
        [](D& d, std::int64_t v) {
          // The set is stored as a bit mask of which the low 32 bits are used; higher bits of a
          // loaded value are dropped.
          d.SetClientFlag(TZMySqlClientFlag::FromMask(static_cast<std::uint32_t>(v)));
        });
    return b.Build();
  }();
  return info;
}

TZMySqlDatabase::TZMySqlDatabase(TComponent* owner)
    : TZDatabase(owner, std::make_unique<TDirMySqlConnect>()) {}

// The cast holds because the constructor above gives the base class a TDirMySqlConnect. It has no
// check at run time, so a different connect object there would break every setting below.
TDirMySqlConnect* TZMySqlDatabase::MySqlConnect() const {
  return static_cast<TDirMySqlConnect*>(ConnectObject());
}

// Copies settings only, not the connection or the events. A connected target is disconnected on
// the way, at the latest by SetClientFlag. A new setting has to be added here by hand, or copies
// will lack it.
void TZMySqlDatabase::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TZMySqlDatabase*>(&source);
  if (!other) {
    TZDatabase::Assign(source);
    return;
  }
  SetHost(other->Host());
  SetDatabase(other->Database());
  SetPort(other->Port());
  SetLogin(other->Login());
  SetPassword(other->Password());
  SetEncoding(other->Encoding());
  SetLoginPrompt(other->LoginPrompt());
  SetClientFlag(other->ClientFlag());
  SetTunnelUrl(other->TunnelUrl());
  SetTunnelSecret(other->TunnelSecret());
  SetTunnelAcceptUntrustedCertificate(other->TunnelAcceptUntrustedCertificate());
  SetUseTunnel(other->UseTunnel());
  SetCharset(other->GetCharset());
  SetTimeouts(other->Timeouts());
}

TZMySqlClientFlag TZMySqlDatabase::ClientFlag() const {
  return TZMySqlClientFlag::FromMask(MySqlConnect()->ClientFlags());
}

// Disconnects even when the value is unchanged. The client flags are agreed with the server during
// the login, so an open connection could not take on new ones.
void TZMySqlDatabase::SetClientFlag(TZMySqlClientFlag value) {
  if (Connected()) Disconnect();
  MySqlConnect()->SetClientFlags(value.Mask());
}

// This and the other tunnel settings live in the connect object alone; no copy is kept here, and
// setting one does not close an open connection.
void TZMySqlDatabase::SetTunnelUrl(const std::string& url) {
  MySqlConnect()->SetTunnelUrl(url);
}

const std::string& TZMySqlDatabase::TunnelUrl() const {
  return MySqlConnect()->TunnelUrl();
}

void TZMySqlDatabase::SetTunnelSecret(const std::string& secret) {
  MySqlConnect()->SetTunnelSecret(secret);
}

const std::string& TZMySqlDatabase::TunnelSecret() const {
  return MySqlConnect()->TunnelSecret();
}

void TZMySqlDatabase::SetTunnelAcceptUntrustedCertificate(bool accept) {
  MySqlConnect()->SetTunnelAcceptUntrustedCertificate(accept);
}

bool TZMySqlDatabase::TunnelAcceptUntrustedCertificate() const {
  return MySqlConnect()->TunnelAcceptUntrustedCertificate();
}

void TZMySqlDatabase::SetUseTunnel(bool value) {
  MySqlConnect()->SetUseTunnel(value);
}

bool TZMySqlDatabase::UseTunnel() const {
  return MySqlConnect()->UseTunnel();
}

// ToServerTexts reads this back from the connect object to convert the statements of a block.
void TZMySqlDatabase::SetCharset(TMyCharsetType index) {
  MySqlConnect()->SetCharset(index);
}

TMyCharsetType TZMySqlDatabase::GetCharset() const {
  return MySqlConnect()->Charset();
}

void TZMySqlDatabase::SetTimeouts(const TMySqlTimeouts& value) {
  MySqlConnect()->SetTimeouts(value);
}

const TMySqlTimeouts& TZMySqlDatabase::Timeouts() const {
  return MySqlConnect()->Timeouts();
}

// ---- TZTransact -------------------------------------------------------------------------------

const TClassInfo& TZTransact::StaticClassInfo() {
  using T = TZTransact;
  static const TClassInfo info =
      TClassInfoBuilder<T>("TZTransact", &TComponent::StaticClassInfo())
          .OrdinalAccessor(
              "AutoCommit", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](T& t) -> std::int64_t { return t.AutoCommit() ? 1 : 0; },
              [](T& t, std::int64_t v) { t.SetAutoCommit(v != 0); })
          .OrdinalAccessor(
              "Options", TTypeKind::tkSet, "TZTransactOptions", &TransactOptionInfo(),
              [](T& t) -> std::int64_t { return t.Options(); },
              [](T& t, std::int64_t v) { t.SetOptions(static_cast<TZTransactOptions>(v & 1)); })
          .OrdinalAccessor(
              "Version", TTypeKind::tkInteger, "Integer", nullptr,
              [](T& t) -> std::int64_t { return t.Version(); }, ReadOnly<T>())
          .OrdinalAccessor(
              "BatchCurPos", TTypeKind::tkInt64, "Int64", nullptr,
              [](T& t) { return t.BatchCurPos(); }, ReadOnly<T>())
          .OrdinalAccessor(
              "BatchCurLen", TTypeKind::tkInt64, "Int64", nullptr,
              [](T& t) { return t.BatchCurLen(); }, ReadOnly<T>())
          .OrdinalAccessor(
              "BatchCurrentLine", TTypeKind::tkInt64, "Int64", nullptr,
              [](T& t) { return t.BatchCurrentLine(); }, ReadOnly<T>())
          .Event("OnBeforeBatchExec", &T::OnBeforeBatchExec, "TOnBeforeBatchExec")
          .Event("OnAfterBatchExec", &T::OnAfterBatchExec, "TOnAfterbatchExec")
          .Event("OnBatchError", &T::OnBatchError, "TOnBatchError")
          .Build();
  return info;
}

TZTransact::TZTransact(TComponent* owner, std::unique_ptr<TDirTransact> session,
                       std::unique_ptr<TDirQuery> query, std::uint8_t database_kind)
    : TComponent(owner),
      database_kind_(database_kind),
      session_(std::move(session)),
      query_(std::move(query)) {
  // The query keeps a plain pointer to the session, so the session has to live longer. The
  // destructor releases the query first for that reason.
  query_->SetTransact(session_.get());
}

TZTransact::~TZTransact() {
  try {
    if (connected_) Disconnect();
  } catch (const std::exception&) {
  }
  if (database_) {
    TZDatabase* database = database_;
    database_ = nullptr;
    RemoveFreeNotification(database);
    // Already disconnected: leaving the list calls nothing back.
    database->RemoveTransaction(this);
  }
  query_.reset();
  session_.reset();
}

void TZTransact::SetConnected(bool value) {
  if (value == connected_) return;
  if (value) {
    Connect();
  } else {
    Disconnect();
  }
}

// Moves the transaction: disconnect, leave the old database, join the new one. It ends
// disconnected even if the new database is connected; Connect then opens the session.
void TZTransact::SetDatabase(TZDatabase* value) {
  if (value == database_) return;
  Disconnect();
  if (database_) {
    TZDatabase* old = database_;
    // Cleared before the old database is told, so nothing called from there sees this transaction
    // as still belonging to it.
    database_ = nullptr;
    RemoveFreeNotification(old);
    old->RemoveTransaction(this);
  }
  database_ = value;
  if (database_) {
    database_->AddTransaction(this);
    FreeNotification(database_);
  }
  // Session and query must point to the same connect object, or both to none, or statements would
  // run against a database the transaction has left.
  TDirConnect* connect = database_ ? database_->ConnectObject() : nullptr;
  session_->SetConnect(connect);
  query_->SetConnect(connect);
}

void TZTransact::Loaded() {
  TComponent::Loaded();
  if (database_) database_->OpenPendingDatasets();
}

// Brought about by the FreeNotification in SetDatabase when the database is being destroyed. The
// pointers are dropped even if closing fails, since the connect object goes with its database.
void TZTransact::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component && component == database_) {
    try {
      Disconnect();
    } catch (const std::exception&) {
    }
    database_ = nullptr;
    session_->SetConnect(nullptr);
    query_->SetConnect(nullptr);
  }
}

void TZTransact::CheckConnected() const {
  if (!connected_) throw EDatabaseError(kNotConnectedYet);
}

std::unique_ptr<TZSqlScanner> TZTransact::CreateScanner() {
  return CreateSqlScanner(database_kind_);
}

void TZTransact::Connect() {
  if (connected_ || connecting_) return;
  if (!database_) throw EDatabaseError(kDatabaseNotDefined);
  // Connecting the database connects its transactions, this one among them: that inner call
  // returns at once, and this one carries on.
  connecting_ = true;
  // Clears the flag on every way out, exceptions included. If it stayed set after a failed
  // attempt, each later Connect would return at once and do nothing.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{connecting_};
  Fire(OnBeforeConnect, this);
  // When this call opens the database, AfterConnect of the database fires before the session below
  // is opened, so its handlers find this transaction not yet connected. A session that then fails
  // to open leaves the database connected.
  database_->Connect();
  if (!database_->Connected()) throw EDatabaseError(kServerConnectionErrorText);
  if (!session_->Active()) {
    session_->Open();
    if (session_->GetStatus() != csOk)
      throw EDatabaseError(session_->GetErrorMsg(), session_->GetErrorCode());
  }
  connected_ = session_->Active();
  Fire(OnAfterConnect, this);
}

void TZTransact::Disconnect() {
  if (!connected_) return;
  Fire(OnBeforeDisconnect, this);
  // Cleared before the closing, so a call back into Disconnect returns at once and a close that
  // fails still leaves the transaction disconnected. OnAfterDisconnect fires only after a clean
  // close.
  connected_ = false;
  // No result may outlive the session it came from.
  query_->Close();
  session_->Close();
  if (session_->GetStatus() != csOk) throw EDatabaseError(session_->GetErrorMsg());
  Fire(OnAfterDisconnect, this);
}

std::int64_t TZTransact::ExecSql(const std::u16string& sql) {
  return ExecSqlParams(sql, {});
}

std::int64_t TZTransact::ExecSqlParams(const std::u16string& sql,
                                       std::span<const TVariant> params) {
  CheckConnected();
  // The statement is run as the caller has it: a long one is not copied for the query.
  query_->LendSql(sql);
  // The query refers to the caller's string, which may be gone after the return. The destructor
  // takes it out again on success and on exceptions alike.
  struct ClearSql {
    TDirQuery& query;
    ~ClearSql() { query.SetSql({}); }
  } clear{*query_};
  const std::int64_t rows = query_->ExecSqlParams(params);
  if (query_->Status() != qsCommandOk) {
    // Text and number are copied before DoBeforeStatementError, so whatever that hook does with
    // the query, the exception carries the error of the statement itself.
    const std::string error = query_->GetErrorMsg();
    const int code = query_->GetErrorCode();
    DoBeforeStatementError();
    throw EDatabaseError(error, code);
  }
  // Fires before the commit, so a handler has already run when Commit throws.
  if (IsDataChangeStatement(StatementKind(sql))) Fire(OnDataChange, this);
  if (auto_commit_) Commit();
  return rows;
}

// Returns the first field: the expression VERSION() runs as SELECT VERSION(). On failure value
// keeps what it held. The result is closed before the commit, so that the session is free for the
// next command.
void TZTransact::SelectValue(const std::u16string& expression, std::u16string& value) {
  CheckConnected();
  query_->SetSql(u"SELECT " + expression);
  query_->Open();
  if (query_->Status() != qsTuplesOk) {
    const std::string error = query_->GetErrorMsg();
    const int code = query_->GetErrorCode();
    query_->Close();
    query_->SetSql({});
    throw EDatabaseError(error, code);
  }
  value = query_->GetField(0);
  query_->Close();
  query_->SetSql({});
  if (auto_commit_) Commit();
}

// This and the next methods are the answer of a connection without such a feature; TZMySqlTransact
// falls back on the block ones when it has no tunnel. Callers ask CanRunBlocks or CanRunGroups
// first.
TTunnelBlockReply TZTransact::ExecBlock(const std::vector<std::u16string>&,
                                        const std::vector<bool>&, const std::vector<bool>&,
                                        bool) {
  throw EDatabaseError("This connection cannot run statements in blocks");
}

std::size_t TZTransact::BeginBlocks(const std::vector<std::u16string>&, const std::vector<bool>&,
                                    const std::vector<bool>&, const std::vector<std::size_t>&,
                                    bool) {
  throw EDatabaseError("This connection cannot run several blocks in one request");
}

// False means no further answer, so a loop that reads replies until false ends at once.
bool TZTransact::NextBlockReply(TTunnelBlockReply&) {
  return false;
}

std::vector<TStatementOutcome> TZTransact::ExecGroup(const std::vector<std::u16string>&) {
  throw EDatabaseError("This connection cannot run statements in groups");
}

void TZTransact::StartTransaction() {
  CheckConnected();
  session_->StartTransaction();
  if (session_->GetStatus() != csOk) throw EDatabaseError(session_->GetErrorMsg());
}

// OnCommit fires only after the session has reported success, so handlers can count on the commit
// having happened. Rollback works the same way.
void TZTransact::Commit() {
  CheckConnected();
  session_->Commit();
  if (session_->GetStatus() != csOk) throw EDatabaseError(session_->GetErrorMsg());
  Fire(OnCommit, this);
}

void TZTransact::Rollback() {
  CheckConnected();
  session_->Rollback();
  if (session_->GetStatus() != csOk) throw EDatabaseError(session_->GetErrorMsg());
  Fire(OnRollback, this);
}

// ---- TZMySqlTransact --------------------------------------------------------------------------

const TClassInfo& TZMySqlTransact::StaticClassInfo() {
  using T = TZMySqlTransact;
  static const TClassInfo info =
      TClassInfoBuilder<T>("TZMySqlTransact", &TZTransact::StaticClassInfo())
          // Stored by its name, never with its settings (password, Connected).
          .Reference<TZMySqlDatabase>(
              "Database", [](T& t) { return dynamic_cast<TZMySqlDatabase*>(t.Database()); },
              [](T& t, TZMySqlDatabase* v) { t.SetDatabase(v); }, "TZMySqlDatabase")
          .OrdinalAccessor(
              "TransactSafe", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](T& t) -> std::int64_t { return t.TransactSafe() ? 1 : 0; },
              [](T& t, std::int64_t v) { t.SetTransactSafe(v != 0); })
          .Build();
  return info;
}

// The session and query made here are what the casts in MySqlSession and MySqlQuery rely on.
TZMySqlTransact::TZMySqlTransact(TComponent* owner)
    : TZTransact(owner, std::make_unique<TDirMySqlTransact>(), std::make_unique<TDirMySqlQuery>(),
                 dkMySql) {}

TDirMySqlTransact* TZMySqlTransact::MySqlSession() const {
  return static_cast<TDirMySqlTransact*>(Session());
}

TDirMySqlQuery* TZMySqlTransact::MySqlQuery() const {
  return static_cast<TDirMySqlQuery*>(Query());
}

bool TZMySqlTransact::TransactSafe() const {
  return Session()->TransactSafe();
}

// On an open connection the flag is true during both session calls: it is set before the
// transaction starts, and cleared only after the transaction has ended. Without a connection only
// the flag changes.
void TZMySqlTransact::SetTransactSafe(bool value) {
  TDirTransact* session = Session();
  if (value == session->TransactSafe()) return;
  if (Connected()) {
    if (value) {
      session->SetTransactSafe(true);
      session->StartTransaction();
    } else {
      session->EndTransaction();
      session->SetTransactSafe(false);
    }
    return;
  }
  session->SetTransactSafe(value);
}

std::string TZMySqlTransact::GetServerVersionText() {
  if (!Connected()) return {};
  return myapi::mysql_get_server_info(MySqlSession()->Handle());
}

// Asks the server itself, where Connected() only tells what was last known here. A failed ping
// throws but does not change Connected(); the caller has to disconnect.
void TZMySqlTransact::CheckConnection() {
  if (myapi::mysql_ping(MySqlSession()->Handle()) != 0)
    throw EDatabaseError(Session()->GetErrorMsg());
}

bool TZMySqlTransact::NoBackslashEscapes() const {
  return MySqlSession()->NoBackslashEscapes();
}

std::unique_ptr<TZSqlScanner> TZMySqlTransact::CreateScanner() {
  std::unique_ptr<TZSqlScanner> scanner = TZTransact::CreateScanner();
  scanner->SetKeepLineBreaks(true);
  scanner->SetMoveStartPastLineBreaks(true);
  return scanner;
}

bool TZMySqlTransact::IsTunnelled() const {
  return Connected() && myapi::IsTunnelled(MySqlSession()->Handle());
}

// A tunnel alone is not enough: the script on the web server must also report a level that knows
// blocks. False for a direct connection.
bool TZMySqlTransact::CanRunBlocks() {
  if (!Connected()) return false;
  const TZMyHttpConnection* tunnel = myapi::TunnelConnection(MySqlSession()->Handle());
  return tunnel && tunnel->ScriptLevel() >= kTunnelBlockLevel;
}

// Gives one text per statement in the same order, which the flags passed beside them depend on, as
// they are matched by position.
std::vector<std::string> TZMySqlTransact::ToServerTexts(
    const std::vector<std::u16string>& statements) const {
  const auto* connect = dynamic_cast<const TDirMySqlConnect*>(Session()->Connect());
  const TMyCharsetType charset = connect ? connect->Charset() : myctUnknown;
  std::vector<std::string> texts;
  texts.reserve(statements.size());
  for (const std::u16string& statement : statements)
    texts.push_back(CharsetToServer(statement, charset));
  return texts;
}

// How many bytes of statements one request may carry, where 0 means that several blocks in one
// request are not possible. That needs a higher script level than a single block does.
std::size_t TZMySqlTransact::BlocksRequestBytes() {
  if (!CanRunBlocks()) return 0;
  const TZMyHttpConnection* tunnel = myapi::TunnelConnection(MySqlSession()->Handle());
  if (tunnel->ScriptLevel() < kTunnelBlocksLevel) return 0;
  // The script's own limit on a request (its memory), which form encoding makes a little
  // larger than the statements, and at most kTunnelRequestStatementBytes: a request costs the
  // web server a few milliseconds, and the program holds the statements of two requests (the
  // one in flight and the next, read meanwhile) several times over.
  const std::uint64_t limit = tunnel->ScriptRequestLimit();
  // A script limit of 4,000,003 gives 1,000,000 * 3 = 3,000,000 bytes, a quarter being left for
  // the encoding. Dividing first keeps the product from overflowing, and the minimum is taken in
  // 64 bits before the cast. A limit of 0 leaves only the program's own bound.
  return static_cast<std::size_t>(
      limit == 0 ? kTunnelRequestStatementBytes
                 : std::min<std::uint64_t>(limit / 4 * 3, kTunnelRequestStatementBytes));
}

// The size limits are the tunnel's, so without a connection or on a direct one there is nothing to
// test and the call does nothing.
void TZMySqlTransact::CheckBlockFits(std::uint64_t statement_bytes, std::size_t statements,
                                     std::uint64_t largest_statement) {
  if (!Connected()) return;
  if (const TZMyHttpConnection* tunnel = myapi::TunnelConnection(MySqlSession()->Handle()))
    tunnel->CheckBlockFits(statement_bytes, statements, largest_statement);
}

std::size_t TZMySqlTransact::BeginBlocks(const std::vector<std::u16string>& statements,
                                         const std::vector<bool>& must_change_rows,
                                         const std::vector<bool>& may_share_exchange,
                                         const std::vector<std::size_t>& ends,
                                         bool stop_at_error) {
  CheckConnected();
  TZMyHttpConnection* tunnel = myapi::TunnelConnection(MySqlSession()->Handle());
  if (!tunnel)
    return TZTransact::BeginBlocks(statements, must_change_rows, may_share_exchange, ends,
                                   stop_at_error);
  // Known to the caller's abort group while it waits, as a statement is, and run while the
  // caller's message pump goes on (TWaitPumpScope).
  const std::vector<std::string> texts = ToServerTexts(statements);
  const myapi::TWaitingCall waiting(MySqlSession()->Handle());
  std::size_t taken = 0;
  // The lambda works on variables of this call, so RunWaiting must not return before it has
  // finished; taken is read right after.
  myapi::TWaitPumpScope::RunWaiting([&] {
    taken = tunnel->BeginBlocks(texts, must_change_rows, may_share_exchange, ends, stop_at_error);
  });
  return taken;
}

// Returns 0 instead of throwing when there is no connection or no tunnel, so cleaning up can call
// it without asking first.
std::size_t TZMySqlTransact::AbandonBlocks() {
  if (!Connected()) return 0;
  TZMyHttpConnection* tunnel = myapi::TunnelConnection(MySqlSession()->Handle());
  return tunnel ? tunnel->AbandonBlocks() : 0;
}

bool TZMySqlTransact::NextBlockReply(TTunnelBlockReply& reply) {
  CheckConnected();
  TZMyHttpConnection* tunnel = myapi::TunnelConnection(MySqlSession()->Handle());
  if (!tunnel) return TZTransact::NextBlockReply(reply);
  const myapi::TWaitingCall waiting(MySqlSession()->Handle());
  bool answered = false;
  myapi::TWaitPumpScope::RunWaiting([&] { answered = tunnel->NextBlockReply(reply); });
  return answered;
}

// Sends one block and waits for its reply in a single call, where BeginBlocks and NextBlockReply
// split the two so that the caller can work in between.
TTunnelBlockReply TZMySqlTransact::ExecBlock(const std::vector<std::u16string>& statements,
                                             const std::vector<bool>& must_change_rows,
                                             const std::vector<bool>& may_share_exchange,
                                             bool stop_at_error) {
  CheckConnected();
  TZMyHttpConnection* tunnel = myapi::TunnelConnection(MySqlSession()->Handle());
  if (!tunnel)
    return TZTransact::ExecBlock(statements, must_change_rows, may_share_exchange, stop_at_error);
  const std::vector<std::string> texts = ToServerTexts(statements);
  const myapi::TWaitingCall waiting(MySqlSession()->Handle());
  TTunnelBlockReply reply;
  myapi::TWaitPumpScope::RunWaiting([&] {
    // RunBlock takes stop_at_error before may_share_exchange, the reverse of the order in this
    // method and in BeginBlocks.
    reply = tunnel->RunBlock(texts, must_change_rows, stop_at_error, may_share_exchange);
  });
  return reply;
}

bool TZMySqlTransact::CanRunGroups() {
  return Connected() && MySqlSession()->CanRunGroups();
}

std::vector<TStatementOutcome> TZMySqlTransact::ExecGroup(
    const std::vector<std::u16string>& statements) {
  CheckConnected();
  // Several statements in one text need this mode on the session. It stays on after the call, for
  // the next group, until EndGroups. If it cannot be set, the caller gets one failed outcome
  // however many statements it passed, not an exception.
  if (!MySqlSession()->SetMultiStatements(true)) {
    TStatementOutcome outcome;
    outcome.Failed = true;
    outcome.Message = Session()->GetErrorMsg();
    if (outcome.Message.empty()) outcome.Message = kServerConnectionErrorText;
    const unsigned int number = myapi::mysql_errno(MySqlSession()->Handle());
    // The client's marker for "no number" becomes 0, so callers need to know only one value for
    // it.
    outcome.ErrorNumber = number == myapi::kNoErrorNumber ? 0 : static_cast<int>(number);
    return {outcome};
  }
  std::vector<TStatementOutcome> outcomes = MySqlQuery()->ExecGroup(statements);
  // Runs whatever the outcomes say, so a failed statement in the group does not hold back the
  // commit. If the commit fails, its exception takes the place of the outcomes.
  if (AutoCommit()) Commit();
  return outcomes;
}

// Both ends have to know: the session for its own reading, and the tunnel, if there is one, for
// what it asks of the script.
void TZMySqlTransact::SetReadsWarnings(bool on) {
  MySqlSession()->SetReadsWarnings(on);
  if (TZMyHttpConnection* tunnel = myapi::TunnelConnection(MySqlSession()->Handle()))
    tunnel->SetAsksWarnings(on);
}

TStatementWarnings TZMySqlTransact::LastWarnings() {
  return MySqlQuery()->Warnings();
}

// Ends the mode ExecGroup switched on; from then on the server again refuses a text holding
// several statements. Without a connection there is no mode to end.
void TZMySqlTransact::EndGroups() {
  if (Connected()) MySqlSession()->SetMultiStatements(false);
}

// Lets the tunnel drop what it still keeps of an answered block. Like EndGroups it does nothing
// when not connected, so it can also be called after a disconnect.
void TZMySqlTransact::EndBlocks() {
  if (!Connected()) return;
  if (TZMyHttpConnection* tunnel = myapi::TunnelConnection(MySqlSession()->Handle()))
    tunnel->ForgetAnsweredBlock();
}

void TZMySqlTransact::AddMonitor(TZMonitor* monitor) {
  MonitorList().AddMonitor(monitor);
}

void TZMySqlTransact::DeleteMonitor(TZMonitor* monitor) {
  MonitorList().DeleteMonitor(monitor);
}

}  // namespace dv
