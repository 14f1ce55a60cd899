/*
 * Keeps a MySQL host's own connection and transaction open, directly, through an HTTP tunnel or
 * over SSH, and reads the server's variables, status values, processes and database names over
 * them. Connect hands the stored settings to the connection, takes the SSH session use first when
 * one is needed, then opens the connection and after it the transaction; Disconnect and the
 * destructor go the other way round. The variable and process lists hold no connection of their
 * own: they reach it through their host, empty themselves first and read inside InHostTransaction.
 * Setters that change the login, password, host or port of an open host reconnect it through
 * ChangeConnectionSetting.
 */
#include "metadata/mysql/my_host.h"

#include <exception>
#include <limits>
#include <utility>

#include "dataaccess/client/direct_access.h"
#include "metadata/mysql/my_host_query.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_users.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {

namespace {

// The loopback address the client library reaches over TCP; "localhost" would make it take its
// default Unix socket and go past the tunnel.
constexpr const char* kTunnelHost = "127.0.0.1";

// Runs body inside the host's transaction: started when it is not active and the host uses
// transactions, and ended again (also after an error) when this call started it.
template <class Body>
void InHostTransaction(TMyHost& host, Body&& body) {
  // Fixed before body runs, so that the end matches the beginning. A transaction that was already
  // active is left open, which lets these calls run inside one that Connect or another caller
  // started.
  const bool started = !host.Transaction().Connected() && host.UseTransactions();
  if (started) host.Transaction().Connect();
  try {
    body();
  } catch (...) {
    // An error while ending the transaction is dropped here so that the one raised by body, which
    // tells the cause, reaches the caller. After a body that succeeded, the same error is passed
    // on.
    if (started) {
      try {
        host.Transaction().Disconnect();
      } catch (const std::exception&) {
      }
    }
    throw;
  }
  if (started) host.Transaction().Disconnect();
}

// The server check of a statement bracket: its failure only shows in the statement after it.
void PingQuietly(TMyHost& host) {
  try {
    host.Transaction().CheckConnection();
  } catch (const std::exception&) {
  }
}

// Parses into 64 bits first, so that a number such as 2147483648, one above the 32-bit maximum, is
// refused with EConvertError instead of being wrapped to a negative value by the cast.
std::int32_t ProcessNumber(const std::string& text) {
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value) || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    throw EConvertError("'" + text + "' is not a valid integer value");
  return static_cast<std::int32_t>(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Variables

TMyVariables::TMyVariables(THost* host)
    : TVariables(host, [] { return std::make_unique<TMyVariable>(); }) {}

TMyVariable* TMyVariables::Add() {
  return static_cast<TMyVariable*>(TCollection::Add());
}

// Refresh adds the variables before the status values, so a name that occurs in both lists finds
// the variable.
TMyVariable* TMyVariables::FindByName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Name() == name) return GetItem(i);
  return nullptr;
}

void TMyVariables::Refresh() {
  auto* host = dynamic_cast<TMyHost*>(Host());
  if (!host) return;
  // Emptied before the connection is looked at, so a host that is not connected shows no values
  // from an earlier session.
  Clear();
  if (!host->Connection().Connected()) return;
  InHostTransaction(*host, [&] {
    PingQuietly(*host);
    TMyHostQuery query(*host);
    // One query object serves both statements, one after the other; is_status marks the rows of
    // the second, since both land in the same list.
    for (const auto& [sql, is_status] :
         {std::pair{"SHOW VARIABLES;", false}, std::pair{"SHOW STATUS;", true}}) {
      query.Open(sql);
      while (!query.Eof()) {
        TMyVariable* variable = Add();
        variable->SetName(query.Column("Variable_name"));
        variable->SetValue(query.Column("Value"));
        variable->SetIsStatus(is_status);
        query.Next();
      }
      query.Close();
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Processes

void TMyProcess::Assign(const TPersistent& source) {
  // Another TMyProcess is copied here in full and the base is not called; a source of a different
  // type is left to TProcess::Assign.
  if (const auto* process = dynamic_cast<const TMyProcess*>(&source)) {
    Time = process->Time;
    Id = process->Id;
    Db = process->Db;
    User = process->User;
    Host = process->Host;
    State = process->State;
    Command = process->Command;
    Info = process->Info;
    return;
  }
  TProcess::Assign(source);
}

// Id is converted first, so a bad one raises before the process is changed; a bad Time raises
// after the fields above it are stored.
void ReadMyProcessRow(TMyProcess& process, const TMyColumnReader& column) {
  process.Id = ProcessNumber(column("Id"));
  process.User = column("User");
  process.Host = column("Host");
  process.Db = column("Db");
  process.Command = column("Command");
  process.Time = ProcessNumber(column("Time"));
  process.State = column("State");
  std::string info = column("Info");
  for (char& c : info)
    if (c == '\n') c = ' ';
  process.Info = std::move(info);
}

TMyProcesses::TMyProcesses(THost* host)
    : TProcesses(host, [] { return std::make_unique<TMyProcess>(); }) {}

TMyProcess* TMyProcesses::Add() {
  return static_cast<TMyProcess*>(TCollection::Add());
}

void TMyProcesses::Refresh() {
  auto* host = dynamic_cast<TMyHost*>(Host());
  if (!host) return;
  Clear();
  if (!host->Connection().Connected()) return;
  InHostTransaction(*host, [&] {
    PingQuietly(*host);
    TMyHostQuery query(*host);
    // Versions are single numbers, 40100 for 4.1.0, so 32307 is 3.23.7. Servers from there on are
    // asked with FULL, which gives the whole statement text in Info instead of its beginning.
    query.Open(host->GetServerVersion() < 32307 ? "SHOW PROCESSLIST;" : "SHOW FULL PROCESSLIST;");
    // Columns by name: MariaDB adds its own (Progress) to the list.
    const TMyColumnReader column = [&query](const std::string& name) { return query.Column(name); };
    while (!query.Eof()) {
      ReadMyProcessRow(*Add(), column);
      query.Next();
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Host

TMyHost::TMyHost() {
  connection_ = std::make_unique<TZMySqlDatabase>();
  transaction_ = std::make_unique<TZMySqlTransact>();
  transaction_->SetDatabase(connection_.get());
  connection_->SetLoginPrompt(false);
}

TMyHost::~TMyHost() {
  // Both lists were made with a pointer to this host, so they go while it is still whole.
  processes_.reset();
  variables_.reset();
  // An exception that left a destructor would end the program, and each step has its own handler
  // so that a transaction that fails to end does not keep the connection open.
  try {
    if (transaction_->Connected() && UseTransactions()) transaction_->Disconnect();
  } catch (const std::exception&) {
  }
  try {
    if (connection_->Connected()) connection_->Disconnect();
  } catch (const std::exception&) {
  }
  // A host freed while connected over SSH must not keep the session open for ever.
  ReleaseSSHUse();
  // The transaction was given a plain pointer to the connection in the constructor, so it must go
  // first.
  transaction_.reset();
  connection_.reset();
}

// Made on the first call and kept until the host is destroyed. Disconnect only empties the list,
// so a reference returned here outlives a reconnect.
TMyVariables& TMyHost::Variables() const {
  if (!variables_) variables_ = const_cast<TMyHost*>(this)->CreateVariables();
  return *variables_;
}

TMyProcesses& TMyHost::Processes() const {
  if (!processes_) processes_ = const_cast<TMyHost*>(this)->CreateProcesses();
  return *processes_;
}

std::unique_ptr<TMyVariables> TMyHost::CreateVariables() {
  return std::make_unique<TMyVariables>(this);
}

std::unique_ptr<TMyProcesses> TMyHost::CreateProcesses() {
  return std::make_unique<TMyProcesses>(this);
}

std::string TMyHost::GetLogin() const {
  return connection_->Login();
}

std::string TMyHost::GetPassword() const {
  return connection_->Password();
}

// An error from Disconnect or store is held until the reconnect has been tried, so a failed change
// does not leave a connected host closed. When Disconnect raises, store is skipped and the
// reconnect uses the connection's old value. An error from Connect itself goes out at once, in
// place of the held one.
void TMyHost::ChangeConnectionSetting(const std::function<void()>& store) {
  const bool was_connected = GetConnected();
  std::exception_ptr error;
  try {
    if (was_connected) Disconnect();
    store();
  } catch (...) {
    error = std::current_exception();
  }
  if (was_connected) Connect();
  if (error) std::rethrow_exception(error);
}

void TMyHost::SetLogin(const std::string& value) {
  THost::SetLogin(value);
  if (connection_->Login() == value) return;
  ChangeConnectionSetting([&] { connection_->SetLogin(value); });
}

void TMyHost::SetPassword(const std::string& value) {
  THost::SetPassword(value);
  if (connection_->Password() == value) return;
  ChangeConnectionSetting([&] { connection_->SetPassword(value); });
}

void TMyHost::SetHost(const std::string& value) {
  const std::string old_host = GetHost();
  THost::SetHost(value);
  // Over SSH the connection itself goes to the tunnel's loopback end: what changes is the
  // remote host.
  const bool differs =
      ConnectionType() == dbctSSH ? old_host != value : connection_->Host() != value;
  if (!differs) return;
  ChangeConnectionSetting([&] { connection_->SetHost(value); });
}

void TMyHost::SetPort(const std::string& value) {
  // Storing the port touches no open connection; Connect reads it, either for the connection
  // itself or as the remote end of the SSH session.
  if (value == port_) return;
  ChangeConnectionSetting([&] { port_ = value; });
}

std::unique_ptr<TMetaUsers> TMyHost::CreateUsers() {
  return std::make_unique<TMyUsers>(this);
}

// The cast relies on CreateUsers making a TMyUsers; a descendant that overrides it must keep to
// that type.
TMyUsers& TMyHost::MyUsers() const {
  return static_cast<TMyUsers&>(Users());
}

bool TMyHost::GetConnected() const {
  return connection_->Connected();
}

// Setting the current state again does nothing, whereas calling Connect on an open host closes and
// reopens it.
void TMyHost::SetConnected(bool value) {
  if (value == GetConnected()) return;
  if (value) {
    Connect();
  } else {
    Disconnect();
  }
}

// The field is zeroed before the session is given back, so a second call, or one after
// SSHDisconnect raised, finds 0 and does not return the same use twice.
void TMyHost::ReleaseSSHUse() {
  const std::int32_t port = std::exchange(ssh_use_port_, 0);
  if (port != 0) SSHDisconnect(port);
}

// False means that THost::Connect declined. True does not prove an open connection: it is also
// returned when the pass phrase is left empty, so callers check GetConnected, as GetDatabaseNames
// does.
bool TMyHost::Connect() {
  if (connection_->Connected()) Disconnect();
  if (!THost::Connect()) return false;

  // The tunnel settings and timeouts are plain fields whose change does not reach an open
  // connection; they take effect here, at the next connect.
  connection_->SetTunnelUrl(HttpProxy);
  connection_->SetTunnelSecret(HttpSecret);
  connection_->SetTunnelAcceptUntrustedCertificate(HttpAcceptUntrustedCertificate);
  connection_->SetUseTunnel(ConnectionType() == dbctHTTP);
  connection_->SetTimeouts(Timeouts);
  // A server that knows character sets gets full UTF-8, so that no character is lost.
  connection_->SetCharset(GetServerVersion() >= 40100 ? myctUtf8mb4 : ClientCharset);

  const std::int32_t tunnel_port_before = TunnelPort;
  if (ConnectionType() == dbctSSH) {
    if (SSHUseKeyFile && SSHCheckKey(*this)) {
      KeyPassphrase = RequestKeyPassphrase(this);
      if (KeyPassphrase.empty()) {  // the user gave up: nothing is opened
        ReleaseSSHUse();
        return true;
      }
    }
    // A use still held from a connection that went away is given back after the new one is
    // taken, so that a session this host alone uses is not closed and opened again.
    const std::int32_t stale_use = std::exchange(ssh_use_port_, 0);
    try {
      SSHConnect(*this, GetHost(), Port());
    } catch (...) {
      // The field no longer holds the earlier use, so it must be given back here too, or nothing
      // would release it after a failed SSHConnect.
      if (stale_use != 0) SSHDisconnect(stale_use);
      throw;
    }
    ssh_use_port_ = TunnelPort;
    if (stale_use != 0) SSHDisconnect(stale_use);
    connection_->SetHost(kTunnelHost);
    connection_->SetPort(std::to_string(TunnelPort));
  } else {
    ReleaseSSHUse();
    connection_->SetHost(GetHost());
    connection_->SetPort(Port());
  }

  try {
    connection_->Connect();
    // With the transaction active from here on, later InHostTransaction calls find it running and
    // leave it open until Disconnect.
    if (connection_->Connected() && !transaction_->Connected() && UseTransactions())
      transaction_->Connect();

    if (connection_->GetCharset() == myctUnknown && connection_->Connected()) {
      // Servers before 4.1 name their one character set here; later ones (and MariaDB) have no
      // such variable, and the session keeps the full UTF-8 it asked for.
      TMyCharsetType server_charset = myctUnknown;
      InHostTransaction(*this, [&] {
        TMyHostQuery query(*this);
        query.Open("show variables like 'character_set'");
        if (!query.Eof()) server_charset = CharsetByName(query.Column(1));
      });
      // A name that CharsetByName does not know leaves the connection's setting as it is.
      if (server_charset != myctUnknown) connection_->SetCharset(server_charset);
    }
  } catch (...) {
    // A failed connect keeps nothing: no half-open connection and no SSH session use.
    try {
      // Each step swallows its own error, so the rest still runs and the error that made the
      // connect fail is the one raised.
      if (transaction_->Connected()) transaction_->Disconnect();
    } catch (const std::exception&) {
    }
    try {
      if (connection_->Connected()) connection_->Disconnect();
    } catch (const std::exception&) {
    }
    // TunnelPort is put back only when this connect took an SSH use.
    if (ssh_use_port_ != 0) {
      ReleaseSSHUse();
      TunnelPort = tunnel_port_before;
    }
    throw;
  }
  return true;
}

void TMyHost::Disconnect() {
  THost::Disconnect();
  if (variables_) variables_->Clear();
  if (processes_) processes_->Clear();
  // The first error is kept and raised last, so a transaction that fails to end prevents neither
  // closing the connection nor giving back the SSH use.
  std::exception_ptr error;
  try {
    if (transaction_->Connected() && UseTransactions()) transaction_->Disconnect();
  } catch (...) {
    error = std::current_exception();
  }
  try {
    connection_->Disconnect();
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  // TunnelPort keeps its value; only the use this host took is given back.
  ReleaseSSHUse();
  if (error) std::rethrow_exception(error);
}

void TMyHost::Refresh() {
  THost::Refresh();
  Variables().Refresh();
  Processes().Refresh();
}

// Leaves the host as it was found: a connection opened here is closed again, also after an error,
// and one that was open stays open. The list is emptied first, so it is also empty when no
// connection comes about.
void TMyHost::GetDatabaseNames(TStringList* list) {
  if (!list) return;
  list->Clear();
  const bool was_connected = GetConnected();
  if (!was_connected) {
    Connect();
    if (!GetConnected()) return;  // the login or the pass phrase was not given
  }
  try {
    const bool was_active = transaction_->Connected();
    // A transaction started here only reads, so it is rolled back at the end; an active one is
    // just checked and left running. Unlike in PingQuietly, a failed check raises.
    if (!was_active && UseTransactions()) {
      transaction_->StartTransaction();
    } else {
      transaction_->CheckConnection();
    }
    try {
      TMyHostQuery query(*this);
      query.Open("SHOW DATABASES;");
      {
        TUpdateGuard update(*list);
        while (!query.Eof()) {
          list->Add(query.Column(0));
          query.Next();
        }
      }
    } catch (...) {
      // A failed rollback is dropped in favour of the listing's own error.
      if (!was_active && UseTransactions()) {
        try {
          transaction_->Rollback();
        } catch (const std::exception&) {
        }
      }
      throw;
    }
    if (!was_active && UseTransactions()) transaction_->Rollback();
  } catch (...) {
    if (!was_connected) {
      try {
        Disconnect();
      } catch (const std::exception&) {
      }
    }
    throw;
  }
  if (!was_connected) Disconnect();
}

// Without a connection the statement is silently not run, so a caller that depends on it must
// check first. The temporary query is closed at the end of its line, before a transaction started
// here ends.
void TMyHost::ExecSQL(const std::string& sql) {
  if (!connection_->Connected()) return;
  InHostTransaction(*this, [&] {
    PingQuietly(*this);
    TMyHostQuery(*this).Exec(sql);
  });
}

std::int32_t TMyHost::GetServerVersion() const {
  return GetMyServerVersion(transaction_.get());
}

std::string TMyHost::GetServerVersionText() const {
  return GetMyServerVersionText(transaction_.get());
}

// The HTTP tunnel rules transactions out whatever the version, and is tested first. On other
// connections 32314 gives false and 32315, version 3.23.15, gives true.
bool TMyHost::SupportsTransactions() const {
  return ConnectionType() != dbctHTTP && GetServerVersion() >= 32315;
}

// Switching off changes the type only when HTTP is in use: false on an SSH host leaves it on SSH.
void TMyHost::SetUseHttpTunnel(bool value) {
  if (value) {
    SetConnectionType(dbctHTTP);
  } else if (ConnectionType() == dbctHTTP) {
    SetConnectionType(dbctDirect);
  }
}

// The mirror case: false leaves an HTTP host on HTTP.
void TMyHost::SetUseSSHTunnel(bool value) {
  if (value) {
    SetConnectionType(dbctSSH);
  } else if (ConnectionType() == dbctSSH) {
    SetConnectionType(dbctDirect);
  }
}

// Each cast comes before the store into void*, because an interface base can lie at another
// address than the host itself; a caller casting the pointer back to the interface needs that
// address.
bool TMyHost::GetInterface(const std::type_info& iid, void** object) {
  if (iid == typeid(IHTTPSettings)) {
    *object = static_cast<IHTTPSettings*>(this);
    return true;
  }
  if (iid == typeid(ISSHSettings)) {
    *object = static_cast<ISSHSettings*>(this);
    return true;
  }
  return THost::GetInterface(iid, object);
}

}  // namespace dv
