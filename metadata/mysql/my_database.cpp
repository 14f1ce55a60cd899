/*
 * Connects a registered MySQL database, runs its statements, holds its catalogue lists and turns
 * logged changes into SQL. DoConnect takes the SSH session if one is used, then reads version and
 * variables over a temporary host connection, because the main connection's charset, quoting and
 * transactions depend on them. ExecSQL and ExecScript run inside StatementBracket, which opens the
 * connection and the transaction its caller lacks. in_transaction_ tells whether a caller owns the
 * transaction, and TunnelPort is 0 while no SSH session is held. Apply either creates the database
 * and connects, or runs the script of GetApplySQL.
 */
#include "metadata/mysql/my_database.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

#include "dataaccess/client/batch_sql.h"
#include "dataaccess/client/direct_access.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "metadata/mysql/my_host.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_routines.h"
#include "metadata/mysql/my_udfs.h"
#include "platform/dataset.h"
#include "platform/format.h"
#include "platform/hook_slot.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {

namespace {

// Server versions the connect sequence and the statements test.
constexpr std::int32_t kQuotesFrom = 32306;            // backquoted names
constexpr std::int32_t kTransactionsFrom = 32315;      // BEGIN / COMMIT
constexpr std::int32_t kConnectionUtf8From = 40100;    // the connection speaks utf8
constexpr std::int32_t kMyDatabaseCollationsFrom = 40101;  // SHOW COLLATION, ALTER DATABASE
constexpr std::int32_t kEnginesFrom = 40102;           // SHOW ENGINES
constexpr std::int32_t kDatabaseFunctionFrom = 50000;  // SELECT DATABASE()
constexpr std::int32_t kUtf8mb4From = 50503;           // the four-byte utf8mb4

// The slot is a local static, built at its first use and shared by all databases of the program.
THookSlot<TKeyPassphraseHook>& PassphraseHook() {
  static THookSlot<TKeyPassphraseHook> slot;
  return slot;
}

// "CHARACTER SET 'cs'", then between and "COLLATE 'co'" when there is a collation. The names
// come from the server (or a caller): only a name of letters, digits and "_" is written into
// a statement; any other raises EDatabaseError naming it.
std::string CharsetPhrase(const std::string& character_set, const std::string& collation,
                          const std::string& between) {
  // An empty name fails the test too, which makes the character set mandatory; the collation is
  // checked only when there is one. The result refers to the argument, so no copy is made.
  const auto checked = [](const std::string& name, const char* what) -> const std::string& {
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!plain)
      throw EDatabaseError(
          Format("The %s name '%s' is not a name the server gives one (only "
                 "letters, digits and '_'); it is not written into a statement",
                 {std::string(what), name}));
    return name;
  };
  // For utf8mb4, utf8mb4_bin and a between of one space this gives CHARACTER SET 'utf8mb4' COLLATE
  // 'utf8mb4_bin'. Without a collation, between is left out as well.
  std::string phrase = "CHARACTER SET '" + checked(character_set, "character set") + "'";
  if (!collation.empty()) phrase += between + "COLLATE '" + checked(collation, "collation") + "'";
  return phrase;
}

// The position of a name is its ordinal, and the ClientEncoding property casts that ordinal
// straight to TMyCharsetType, so the list must keep the order of the enum.
const TEnumInfo& MyCharsetTypeInfo() {
  static const TEnumInfo info = [] {
    TEnumInfo e;
    e.name = "TMyCharsetType";
    e.names = {"myctUnknown", "myctLatin1",  "myctArmscii8", "myctAscii",    "myctCp850",
               "myctCp852",   "myctCp866",   "myctCp1250",   "myctCp1251",   "myctCp1256",
               "myctCp1257",  "myctDec8",    "myctGeostd8",  "myctGreek",    "myctHebrew",
               "myctHp8",     "myctKeybcs2", "myctKoi8r",    "myctKoi8u",    "myctLatin2",
               "myctLatin5",  "myctLatin7",  "myctMacce",    "myctMacroman", "myctSwe7",
               "myctUtf8",    "myctUtf8mb4"};
    return e;
  }();
  return info;
}

// Describes a Boolean property by a getter and a setter. SSL, Compress and Interactive need this
// because they have no field of their own: their state lives in the client flags of the
// connection.
TPropInfo FlagProp(std::string name, bool (TMyDatabase::*get)() const,
                   void (TMyDatabase::*set)(bool)) {
  TPropInfo p;
  p.name = std::move(name);
  p.kind = TTypeKind::tkEnumeration;
  p.type_name = "Boolean";
  p.enum_info = &BooleanTypeInfo();
  // The cast is unchecked here and in the setter: the property is registered for TMyDatabase, so
  // the object handed in must be one. Any ordinal other than 0 sets the flag.
  p.get_ordinal = [get](TPersistent& o) -> std::int64_t {
    return (static_cast<TMyDatabase&>(o).*get)() ? 1 : 0;
  };
  p.set_ordinal = [set](TPersistent& o, std::int64_t v) {
    (static_cast<TMyDatabase&>(o).*set)(v != 0);
  };
  return p;
}

bool ConnectionFlag(const TZMySqlDatabase& connection, TZMySqlClientFlagItem item) {
  return connection.ClientFlag().Contains(item);
}

// Changes one flag in a local copy of the set and writes the whole set back, so that the others,
// such as cfFoundRows, stay as they are. Nothing is written when the flag already has the wanted
// state.
void SetConnectionFlag(TZMySqlDatabase& connection, TZMySqlClientFlagItem item, bool on) {
  TZMySqlClientFlag flags = connection.ClientFlag();
  if (flags.Contains(item) == on) return;
  if (on)
    flags.Include(item);
  else
    flags.Exclude(item);
  connection.SetClientFlag(flags);
}

// "ON" in any letter case and "1" count as on; any other text, "0" and the empty one included, is
// off.
bool IsOnValue(const std::string& value) {
  return SameText(value, "ON") || value == "1";
}

}  // namespace

// ---- TMyPerformanceOptions --------------------------------------------------------------------

const TClassInfo& TMyPerformanceOptions::StaticClassInfo() {
  using T = TMyPerformanceOptions;
  static const TClassInfo info =
      TClassInfoBuilder<T>("TMyPerformanceOptions", &TPersistent::StaticClassInfo())
          .Boolean("SelectAll", &T::SelectAll)
          .Integer("LimitRecords", &T::LimitRecords)
          .Boolean("LoadAllRowsMode", &T::LoadAllRowsMode)
          .Boolean("SharedConnection", &T::SharedConnection)
          .Boolean("SQLSort", &T::SQLSort)
          .Boolean("SQLFilter", &T::SQLFilter)
          .Build();
  return info;
}

// An option added to the class needs a line here as well as in StaticClassInfo, or
// AssignConnection and Assign of the database will not carry it over.
void TMyPerformanceOptions::Assign(const TPersistent& source) {
  if (const auto* other = dynamic_cast<const TMyPerformanceOptions*>(&source)) {
    SQLFilter = other->SQLFilter;
    SelectAll = other->SelectAll;
    LoadAllRowsMode = other->LoadAllRowsMode;
    SharedConnection = other->SharedConnection;
    SQLSort = other->SQLSort;
    LimitRecords = other->LimitRecords;
    return;
  }
  TPersistent::Assign(source);
}

// ---- pass phrase hook -------------------------------------------------------------------------

void SetKeyPassphraseHook(TKeyPassphraseHook hook) {
  // An empty hook is allowed; RequestKeyPassphrase then returns an empty text.
  PassphraseHook().Set(std::move(hook));
}

// An empty result stands for a missing hook as well as for a user who gave no answer. DoConnect
// and Apply treat both as giving up and stop without an error.
std::string RequestKeyPassphrase(TObject* sender) {
  const TKeyPassphraseHook hook = PassphraseHook().Get();
  std::string text;
  if (hook) hook(sender, text);
  return text;
}

// ---- TMyDatabase ------------------------------------------------------------------------------

TMyDatabase::TMyDatabase(TMetaNamedItemCollection* collection)
    : TManagerDatabase(collection),
      connection_(std::make_unique<TZMySqlDatabase>()),
      transaction_(std::make_unique<TZMySqlTransact>()),
      engines_(std::make_unique<TStringList>()),
      performance_options_(std::make_unique<TMyPerformanceOptions>()) {
  // During construction this call reaches TMyDatabase's own CreateUDFs, even if a derived class
  // has another one.
  udfs_ = CreateUDFs();
  procedures_ = std::make_unique<TMyProcedures>(this);
  functions_ = std::make_unique<TMyFunctions>(this);
  views_ = std::make_unique<TMyViews>(this);
  events_ = std::make_unique<TMyEvents>(this);
  collations_ = std::make_unique<TMyCollations>(this);
  trigger_list_ = std::make_unique<TMyTriggerList>(this);
  fk_list_ = std::make_unique<TMyFKList>(this);
  connection_->SetLoginPrompt(false);
  // A statement's row count is the rows it found, not only those it changed: an UPDATE that
  // finds its row holding the values already, or holding them as finely as its columns can
  // (DATETIME(6) values into DATETIME, DECIMAL places beyond the column's), did its work. A row
  // statement of the synchronization script that counts no row found none.
  connection_->SetClientFlag(TZMySqlClientFlag{cfFoundRows});
  transaction_->SetDatabase(connection_.get());
  transaction_->SetAutoCommit(false);
  // Stays off until DoConnect has read the server version and knows whether transactions can be
  // used.
  transaction_->SetTransactSafe(false);
  // The defaults of a new registration, set without logging a change.
  host_ = "localhost";
  login_ = "root";
  // GetLogin answers from the connection and not from login_, so the default has to be put in both
  // places.
  connection_->SetLogin(login_);
}

// The constructor stores a TMyProcedures in procedures_, and the unchecked cast relies on that.
// MyFunctions does the same with functions_.
TMyProcedures& TMyDatabase::MyProcedures() const {
  return static_cast<TMyProcedures&>(*procedures_);
}

TMyFunctions& TMyDatabase::MyFunctions() const {
  return static_cast<TMyFunctions&>(*functions_);
}

// Takes things down from the outside in: first the lists, while the connection they belong to
// still exists, then the session, then the SSH tunnel, and last the handles.
TMyDatabase::~TMyDatabase() {
  performance_options_.reset();
  collations_.reset();
  procedures_.reset();
  functions_.reset();
  views_.reset();
  events_.reset();
  trigger_list_.reset();
  fk_list_.reset();
  udfs_.reset();
  try {
    if (transaction_->Connected() && UseTransactions() && SupportsTransactions())
      transaction_->Disconnect();
    if (connection_->Connected()) connection_->Disconnect();
  } catch (const Exception&) {
    // A destructor does not throw; the session is gone with the handles below either way.
  }
  // The tunnel is given up after the connection that runs through it. Port 0 means that no SSH
  // session is held, so there is nothing to release.
  if (DBConnectionType == dbctSSH && TunnelPort != 0) {
    SSHDisconnect(TunnelPort);
    TunnelPort = 0;
  }
  // The transaction was given a plain pointer to the connection, so it has to go first.
  transaction_.reset();
  connection_.reset();
}

const TClassInfo& TMyDatabase::StaticClassInfo() {
  using T = TMyDatabase;
  // Name is registered through its accessors and not as a field, because SetName also updates the
  // connection and its cfConnectWithDB flag.
  static const TClassInfo info =
      TClassInfoBuilder<T>("TMyDatabase", &TManagerDatabase::StaticClassInfo())
          .Add(DatabasePropInfo("Alias"))
          .Add(DatabasePropInfo("Cached"))
          .Add(DatabasePropInfo("Host"))
          .Add(DatabasePropInfo("LoginPrompt"))
          .Add(DatabasePropInfo("Login"))
          .Add(DatabasePropInfo("Password"))
          .StringAccessor(
              "Port", [](T& d) { return d.GetPort(); },
              [](T& d, const std::string& v) { d.SetPort(v); })
          .StringAccessor(
              "Name", [](T& d) { return d.GetName(); },
              [](T& d, const std::string& v) { d.SetName(v); })
          .Add(FlagProp("SSL", &T::GetSSL, &T::SetSSL))
          .Add(FlagProp("Compress", &T::GetCompress, &T::SetCompress))
          .Add(FlagProp("Interactive", &T::GetInteractive, &T::SetInteractive))
          .String("HttpProxy", &T::HttpProxy)
          .OrdinalAccessor(
              "ClientEncoding", TTypeKind::tkEnumeration, MyCharsetTypeInfo().name,
              &MyCharsetTypeInfo(), [](T& d) -> std::int64_t { return d.ClientEncoding; },
              [](T& d, std::int64_t v) {
                // An ordinal outside the list of names is ignored and the old encoding stays, so
                // the cast cannot produce a value without a name.
                if (MyCharsetTypeInfo().InRange(v))
                  d.ClientEncoding = static_cast<TMyCharsetType>(v);
              })
          .Add(DatabasePropInfo("DBConnectionType"))
          .Add(DatabasePropInfo("MetaDir"))
          .Add(DatabasePropInfo("ExportDir"))
          .Add(DatabasePropInfo("ImportDir"))
          .Add(DatabasePropInfo("ExportLastDir"))
          .Add(DatabasePropInfo("ImportLastDir"))
          .Add(DatabasePropInfo("HTMLDir"))
          .Add(DatabasePropInfo("BackupDir"))
          .Add(DatabasePropInfo("MetaLog"))
          .Add(DatabasePropInfo("MetaLogFile"))
          .Boolean("MetaLogSuccessOnly", &T::MetaLogSuccessOnly)
          .Add(DatabasePropInfo("SQLLog"))
          .Add(DatabasePropInfo("SQLLogFile"))
          .Add(DatabasePropInfo("UseTransactions"))
          .Add(DatabasePropInfo("AutoConnect"))
          .Add(DatabasePropInfo("DBFontCharset"))
          .Add(DatabasePropInfo("ToDoItems"))
          .Boolean("AutoCommit", &T::AutoCommit)
          .Boolean("UseQuotes", &T::UseQuotes)
          .Boolean("KeepAlive", &T::KeepAlive)
          .Add(DatabasePropInfo("TreeHiddenObjs"))
          .String("SSHLogin", static_cast<std::string T::*>(&T::SSHLogin))
          .String("SSHPassword", static_cast<std::string T::*>(&T::SSHPassword))
          .String("SSHHost", static_cast<std::string T::*>(&T::SSHHost))
          .Integer("SSHPort", static_cast<std::int32_t T::*>(&T::SSHPort))
          .String("SSHKeyFile", static_cast<std::string T::*>(&T::SSHKeyFile))
          .Boolean("SSHUseKeyFile", static_cast<bool T::*>(&T::SSHUseKeyFile))
          .ObjectAccessor(
              "PerformanceOptions", [](T& d) -> TObject* { return &d.PerformanceOptions(); },
              "TMyPerformanceOptions")
          .Build();
  return info;
}

// Each static_cast moves the pointer to the right base class part before it is stored as void*.
// The caller must therefore cast it back to exactly the interface it asked for.
bool TMyDatabase::GetInterface(const std::type_info& iid, void** object) {
  if (iid == typeid(IHTTPSettings)) {
    *object = static_cast<IHTTPSettings*>(this);
    return true;
  }
  if (iid == typeid(ISSHSettings)) {
    *object = static_cast<ISSHSettings*>(this);
    return true;
  }
  return TManagerDatabase::GetInterface(iid, object);
}

// Copies the values into the existing object, so a reference obtained from PerformanceOptions()
// earlier remains valid.
void TMyDatabase::SetPerformanceOptions(const TMyPerformanceOptions& value) {
  if (&value != performance_options_.get()) performance_options_->Assign(value);
}

std::unique_ptr<TMetaTables> TMyDatabase::CreateTables() {
  return std::make_unique<TMyTables>(this);
}

std::unique_ptr<TMetaUDFs> TMyDatabase::CreateUDFs() {
  return std::make_unique<TMyUDFs>(this);
}

bool TMyDatabase::GetSSL() const {
  return ConnectionFlag(*connection_, cfSSL);
}
void TMyDatabase::SetSSL(bool value) {
  SetConnectionFlag(*connection_, cfSSL, value);
}
bool TMyDatabase::GetCompress() const {
  return ConnectionFlag(*connection_, cfCompress);
}
void TMyDatabase::SetCompress(bool value) {
  SetConnectionFlag(*connection_, cfCompress, value);
}
bool TMyDatabase::GetInteractive() const {
  return ConnectionFlag(*connection_, cfInteractive);
}
void TMyDatabase::SetInteractive(bool value) {
  SetConnectionFlag(*connection_, cfInteractive, value);
}

// Both tunnel kinds share DBConnectionType and so exclude each other. Switching this one off falls
// back to a direct connection only if it was the active one: while SSH is active, passing false
// changes nothing.
void TMyDatabase::SetUseHttpTunnel(bool value) {
  if (value)
    DBConnectionType = dbctHTTP;
  else if (DBConnectionType == dbctHTTP)
    DBConnectionType = dbctDirect;
}

// Works like SetUseHttpTunnel; passing true replaces an HTTP tunnel.
void TMyDatabase::SetUseSSHTunnel(bool value) {
  if (value)
    DBConnectionType = dbctSSH;
  else if (DBConnectionType == dbctSSH)
    DBConnectionType = dbctDirect;
}

std::string TMyDatabase::GetName() const {
  return connection_->Database();
}

// Keeps the base class, the connection and cfConnectWithDB in step, as the flag makes the client
// select the database while it connects. Going from no name to "shop" adds the flag, from "shop"
// to no name removes it, and from "shop" to "blog" leaves the flags alone.
void TMyDatabase::SetName(const std::string& value) {
  TManagerDatabase::SetName(value);
  if (connection_->Database() != value) connection_->SetDatabase(value);
  TZMySqlClientFlag flags = connection_->ClientFlag();
  const bool with_db = flags.Contains(cfConnectWithDB);
  if (!connection_->Database().empty() && !with_db) {
    flags.Include(cfConnectWithDB);
    connection_->SetClientFlag(flags);
  } else if (connection_->Database().empty() && with_db) {
    flags.Exclude(cfConnectWithDB);
    connection_->SetClientFlag(flags);
  }
}

std::string TMyDatabase::GetLogin() const {
  return connection_->Login();
}

std::string TMyDatabase::GetPassword() const {
  return connection_->Password();
}

// The base class and the connection each get the value, and the connection is touched only when it
// differs. SetPassword follows the same pattern.
void TMyDatabase::SetLogin(const std::string& value) {
  TManagerDatabase::SetLogin(value);
  if (connection_->Login() != value) connection_->SetLogin(value);
}

void TMyDatabase::SetPassword(const std::string& value) {
  TManagerDatabase::SetPassword(value);
  if (connection_->Password() != value) connection_->SetPassword(value);
}

// Asks the connection itself, not the flag set by SetConnectedFlag, so it is already true inside
// DoConnect before that flag is set.
bool TMyDatabase::GetConnected() const {
  return connection_->Connected();
}

// The answer depends on ServerVersion, which a clearing disconnect sets to 0; from then on it is
// false until ReadServerFacts has run again. Over the HTTP tunnel it is false whatever the
// version.
bool TMyDatabase::SupportsTransactions() const {
  return DBConnectionType != dbctHTTP && ServerVersion >= kTransactionsFrom;
}

// The flag alone does not suffice, since the transaction may have lost its connection after a
// caller took it.
bool TMyDatabase::InTransaction() const {
  return in_transaction_ && transaction_->Connected();
}

void TMyDatabase::SetInTransaction(bool active) {
  if (active) {
    // The session always has a transaction begun (BEGIN follows every COMMIT); starting one
    // marks that a caller now owns it.
    transaction_->Connect();
    // Set after Connect, so that a failure there does not leave the caller marked as owner.
    in_transaction_ = true;
    return;
  }
  // Ending a transaction that no caller owns does nothing, so a repeated end does not commit
  // twice.
  if (!in_transaction_) return;
  // Cleared before the commit, so that a commit that throws does not leave the transaction marked
  // as owned.
  in_transaction_ = false;
  // Ending it commits, so that no read leaves a snapshot or table locks behind.
  if (transaction_->Connected()) transaction_->Commit();
}

// Returns null when there is no such table or it is not a TMyTable. The result points into the
// table and lasts no longer than the table does; the caller must not delete it.
TMyForeignKeys* TMyDatabase::GetTableForeignKeys(const std::string& table_name, bool refresh) {
  auto* table = dynamic_cast<TMyTable*>(FindTable(table_name, false));
  if (!table) return nullptr;
  TMyForeignKeys& keys = table->ForeignKeys();
  if (refresh) keys.Refresh();
  return &keys;
}

TMyTriggers* TMyDatabase::GetTableTriggers(const std::string& table_name, bool refresh) {
  auto* table = dynamic_cast<TMyTable*>(FindTable(table_name, false));
  if (!table) return nullptr;
  TMyTriggers& triggers = table->Triggers();
  if (refresh) triggers.Refresh();
  return &triggers;
}

// Whether a backslash is an escape character depends on the SQL mode of the session, which can be
// asked only while connected. Offline the literal is written for the mode in which backslashes do
// escape, so a text with backslashes may need another literal once connected.
std::string TMyDatabase::SqlLiteral(const std::string& value) const {
  const bool no_backslash_escapes = connection_->Connected() && transaction_->NoBackslashEscapes();
  return QuoteSQLString(std::string_view(value), true, no_backslash_escapes);
}

// The result is a pattern for Format. The version counts only while connected, because offline it
// may be unset or left from an earlier session. Connected to 32305 the pattern is plain, to 32306
// it has backquotes; offline UseQuotes alone decides.
std::string TMyDatabase::GetQuoteFormat() const {
  if (!UseQuotes || (GetConnected() && ServerVersion < kQuotesFrom)) return "%s";
  return "`%s`";
}

// ---- connecting -------------------------------------------------------------------------------

void TMyDatabase::SetupConnection() {
  // The charset below depends on ServerVersion and ServerCharset and the port on TunnelPort, so
  // DoConnect calls this after it has read the server's facts and taken the SSH session.
  connection_->SetTunnelUrl(HttpProxy);
  connection_->SetTunnelSecret(HttpSecret);
  connection_->SetTunnelAcceptUntrustedCertificate(HttpAcceptUntrustedCertificate);
  // Version 50503 gives utf8mb4 and 50100 gives utf8. At 40000 the ClientEncoding setting decides,
  // and if that is unknown, the charset the server reported.
  TMyCharsetType charset;
  if (ServerVersion >= kConnectionUtf8From)
    // Four-byte characters need utf8mb4; the three-byte utf8 would return them as "?".
    charset = ServerVersion >= kUtf8mb4From ? myctUtf8mb4 : myctUtf8;
  else if (ClientEncoding != myctUnknown)
    charset = ClientEncoding;
  else
    charset = CharsetByName(ServerCharset);
  connection_->SetCharset(charset);
  connection_->SetUseTunnel(DBConnectionType == dbctHTTP);
  connection_->SetTimeouts(Timeouts);
  if (DBConnectionType == dbctSSH) {
    // The forwarded port listens on the loopback address; "localhost" would make the client
    // library take the local Unix socket and bypass the tunnel.
    connection_->SetHost("127.0.0.1");
    connection_->SetPort(std::to_string(TunnelPort));
  } else {
    // Also replaces the loopback address and forwarded port that an earlier SSH connect left in
    // the connection.
    connection_->SetHost(GetHost());
    connection_->SetPort(GetPort());
  }
}

void TMyDatabase::ReadServerFacts(TMyHost& host) {
  // The host must be connected, and its variables have to be read before the lookups below can
  // find them.
  host.Variables().Refresh();
  const TMyVariable* lower_case = host.Variables().FindByName("lower_case_table_names");
  // A server that does not report the variable is taken to use lower-case names; otherwise "1"
  // gives true and "0" gives false.
  LowerCaseNames = !lower_case || IsOnValue(lower_case->Value());
  // The table list has a flag of its own, which must agree with this one.
  MyTables().LowerCaseNames = LowerCaseNames;
  // SetupConnection uses this value in its branch for servers below kConnectionUtf8From, so a
  // newer server may lack the variable and leave the text empty.
  const TMyVariable* charset = host.Variables().FindByName("character_set");
  ServerCharset = charset ? charset->Value() : std::string();
  ServerVersion = host.GetServerVersion();
  ServerVersionText = host.GetServerVersionText();
  ServerOS = msoUnknown;
  std::string os_text;
  if (const TMyVariable* os = host.Variables().FindByName("version_compile_os")) {
    os_text = AnsiLowerCase(os->Value());
    // "Win32" and "Win64" alike.
    if (os_text.find("win") != std::string::npos)
      ServerOS = msoWindows;
    else if (os_text.find("linux") != std::string::npos)
      ServerOS = msoLinux;
  } else {
    // Without the variable the version text has to tell the system, and there "-nt-" marks a
    // Windows server. The text is lowered first because the searches are case-sensitive.
    os_text = AnsiLowerCase(ServerVersionText);
    if (os_text.find("-nt-") != std::string::npos)
      ServerOS = msoWindows;
    else if (os_text.find("linux") != std::string::npos)
      ServerOS = msoLinux;
  }
}

// Returns true only after the whole sequence has succeeded. It returns false when the base class
// refuses, no pass phrase is given or the connection stays closed; other failures leave as
// exceptions. The order matters, since each stage uses what the one before it found out or opened.
bool TMyDatabase::DoConnect() {
  if (!TManagerDatabase::DoConnect()) return false;
  bool result = false;
  // Whatever ends the sequence early releases the SSH session use it took.
  struct ReleaseTunnel {
    TMyDatabase& database;
    // A reference, so that the guard sees the value at the moment the method is left. Once result
    // is true it leaves the tunnel open for the session.
    bool& result;
    ~ReleaseTunnel() {
      if (database.DBConnectionType == dbctSSH && !result && database.TunnelPort != 0) {
        SSHDisconnect(database.TunnelPort);
        database.TunnelPort = 0;
      }
    }
  } release{*this, result};

  if (DBConnectionType == dbctSSH) {
    // A session use left from an earlier connect is given back before a new one is taken, which
    // keeps the uses balanced.
    if (TunnelPort != 0) {
      SSHDisconnect(TunnelPort);
      TunnelPort = 0;
    }
    // A pass phrase already in memory (a worker's copy, a reconnect) is used as it is: only the
    // thread that owns the user interface asks.
    if (SSHUseKeyFile && KeyPassphrase.empty() && SSHCheckKey(*this)) {
      KeyPassphrase = RequestKeyPassphrase(this);
      // Giving no pass phrase ends the connect quietly. One that was given stays in memory, so a
      // later connect does not ask for it.
      if (KeyPassphrase.empty()) return false;
    }
    SSHConnect(*this, GetHost(), GetPort());
  }

  {
    // The main connection must know the server version before it connects, as its charset depends
    // on it. This host exists just to fetch the facts and is gone again at the end of the block.
    TMyHost host;
    SetupHost(&host);
    host.Connect();
    try {
      ReadServerFacts(host);
    } catch (...) {
      // The host is closed on failure too, and the error goes on to the caller; the guard above
      // releases the SSH session.
      host.Disconnect();
      throw;
    }
    host.Disconnect();
  }
  RoutineCatalogueFallback = false;
  // An open session is closed first, so that the settings of SetupConnection apply to a new one. A
  // transaction owned in the old session ends with it, hence the flag reset.
  if (connection_->Connected()) connection_->Disconnect();
  in_transaction_ = false;
  SetupConnection();
  connection_->Connect();
  if (!connection_->Connected()) return false;
  try {
    // Switches quoting off for a server too old for it, but does not switch on what the setting
    // has turned off.
    UseQuotes = UseQuotes && ServerVersion >= kQuotesFrom;
    // Has to wait for ReadServerFacts, because SupportsTransactions tests the version read there.
    const bool transactions = UseTransactions() && SupportsTransactions();
    transaction_->SetTransactSafe(transactions);
    if (transactions) {
      transaction_->Connect();
      // Every statement sees what is committed when it runs: the session's transaction stays
      // open between statements and must not freeze one snapshot for the whole session.
      transaction_->ExecSql(u"SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
      // The new isolation level applies to transactions that begin after the statement, so the one
      // already open is ended here.
      transaction_->Commit();
    }
    // SetConnectedFlag has not run yet, but the collations can be read because their test goes
    // through GetConnected, which asks the connection.
    if (ServerVersion >= kMyDatabaseCollationsFrom) collations_->Refresh();
    ReadServerSettings();
  } catch (...) {
    // An error while disconnecting is swallowed, as it would otherwise replace the one that made
    // the connect fail.
    try {
      connection_->Disconnect();
    } catch (const Exception&) {
    }
    throw;
  }
  SetConnectedFlag(true);
  // From here on the guard keeps the tunnel, which now belongs to the open session.
  result = true;
  return result;
}

// Needs an open connection and comes last in DoConnect. Character set and collation are cleared
// first, so that values of an earlier session do not survive when the answer lacks these
// variables.
void TMyDatabase::ReadServerSettings() {
  // The configured name serves as a start value until the server has been asked below.
  CurrentDatabase = GetName();
  CharacterSet.clear();
  Collation.clear();
  ExecForEachRow(this, "SHOW VARIABLES;", 0, [this](TDataSet& row, std::int32_t) {
    const std::string name = row.Fields(0)->AsString();
    if (SameText(name, "character_set_database"))
      CharacterSet = row.Fields(1)->AsString();
    else if (SameText(name, "collation_database"))
      Collation = row.Fields(1)->AsString();
  });
  if (ServerVersion >= kEnginesFrom) {
    engines_->Clear();
    ExecForEachRow(this, "SHOW ENGINES;", 0, [this](TDataSet& row, std::int32_t) {
      const std::string support = row.Fields(1)->AsString();
      const bool is_default = SameText(support, "DEFAULT");
      // "DEFAULT" and "YES" mark the engines that can be used; rows with another support value are
      // skipped. InnoDB with DEFAULT is added and becomes DefaultEngine, while MEMORY with YES is
      // just added.
      if (!is_default && !SameText(support, "YES")) return;
      const std::string engine = row.Fields(0)->AsString();
      engines_->Add(engine);
      if (is_default) DefaultEngine = GetMyTableType(engine);
    });
  }
  if (ServerVersion >= kDatabaseFunctionFrom) {
    WithCatalogQuery(this, "select database();", [this](TDataSet& rows) {
      if (rows.Eof()) return;
      const std::string name = rows.Fields(0)->AsString();
      // With no database selected the answer holds no name, and the configured one stays.
      if (!name.empty()) CurrentDatabase = name;
    });
  }
}

bool TMyDatabase::DoDisconnect() {
  in_transaction_ = false;
  // The transaction ends before its connection, and the connection before the tunnel that carries
  // it. The test needs ServerVersion, which is reset further down.
  if (transaction_->Connected() && UseTransactions() && SupportsTransactions())
    transaction_->Disconnect();
  connection_->Disconnect();
  SetConnectedFlag(false);
  if (DBConnectionType == dbctSSH) {
    SSHDisconnect(TunnelPort);
    TunnelPort = 0;
  }
  // Emptied lists are also marked as not refreshed, so that they do not pass for a catalogue that
  // was read and found empty. Without this setting the lists keep their contents after the
  // disconnect.
  if (ClearOnDisconnect()) {
    for (TMetaCollection* list : {static_cast<TMetaCollection*>(udfs_.get()),
                                  static_cast<TMetaCollection*>(procedures_.get()),
                                  static_cast<TMetaCollection*>(functions_.get()),
                                  static_cast<TMetaCollection*>(views_.get()),
                                  static_cast<TMetaCollection*>(events_.get())}) {
      list->Clear();
      list->SetRefreshed(false);
    }
    for (TMyList* list :
         {static_cast<TMyList*>(trigger_list_.get()), static_cast<TMyList*>(fk_list_.get())}) {
      list->Clear();
      list->SetRefreshed(false);
    }
    collations_->Clear();
    collations_->SetRefreshed(false);
    engines_->Clear();
    DefaultEngine = static_cast<TMyTableType>(0);
    RoutineCatalogueFallback = false;
    // With version 0 the comparisons with the version constants fail until the next connect reads
    // the real one.
    ServerVersion = 0;
  }
  return TManagerDatabase::DoDisconnect();
}

// ---- statements -------------------------------------------------------------------------------

template <class Body>
void TMyDatabase::StatementBracket(Body&& body) {
  // Remembers what was open on entry, so that the bracket closes only what it opened and leaves a
  // caller's connection and transaction as they were.
  const bool was_connected = connection_->Connected();
  if (!was_connected) connection_->Connect();
  // False when a caller already owns a transaction: several statements can then share it, and the
  // caller decides when it is committed.
  const bool own_transaction = !InTransaction() && UseTransactions() && SupportsTransactions();
  struct Finish {
    TMyDatabase& database;
    bool own_transaction;
    bool was_connected;
    // Destructors do not let exceptions out by default, but a failed commit has to reach the
    // caller. While another exception is already unwinding the stack the new one is swallowed,
    // since letting it out would end the program.
    ~Finish() noexcept(false) {
      const bool unwinding = std::uncaught_exceptions() > 0;
      try {
        // This commits, after a body that threw as well, and it has to happen while the connection
        // is still open.
        if (own_transaction) database.SetInTransaction(false);
        if (!was_connected) database.connection_->Disconnect();
      } catch (const Exception&) {
        if (!unwinding) throw;
      }
    }
  } finish{*this, own_transaction, was_connected};
  // Comes after finish has been set up, so that a failure here still closes a connection opened
  // above.
  if (own_transaction) SetInTransaction(true);
  // The check finds the transaction begun just above and therefore does not begin and end one of
  // its own before the body runs.
  if (KeepAlive) KeepAliveCheck();
  body();
}

void TMyDatabase::ExecSQL(const std::string& sql) {
  StatementBracket([&] {
    // Created inside the bracket, because the connection object and session it uses must be those
    // of the connection the bracket may just have opened.
    TDirMySqlQuery query(connection_->ConnectObject(), transaction_->Session());
    query.SetSql(Utf8ToUtf16(sql));
    // A failure is read from the query's status and turned into an exception. The lower bound
    // applies to the error code: 1064 stays 1064, while -1 is passed on as 0.
    query.ExecSql();
    // With the client library's number of the error (0 where none is known), so that a caller
    // can tell a session that is gone from a statement the server refused.
    if (query.Status() == qsFail || query.Status() == qsNotImplemented)
      throw EDatabaseError(query.GetErrorMsg(), std::max(query.GetErrorCode(), 0));
  });
}

// Runs a text of several statements, such as GetApplySQL builds. The whole script shares one
// bracket, so a connection opened for it stays open to the last statement.
void TMyDatabase::ExecScript(const std::string& sql) {
  StatementBracket([&] {
    TZBatchSql batch;
    batch.SetTransaction(transaction_.get());
    batch.SetSqlText(Utf8ToUtf16(sql));
    batch.ExecSql();
  });
}

// The query is returned unopened and does not go through StatementBracket, so connection and
// transaction are the caller's concern. It holds plain pointers to both and must not outlive this
// database.
std::unique_ptr<TZMySqlQuery> TMyDatabase::CreateMyQuery(const std::string& sql) {
  auto query = std::make_unique<TZMySqlQuery>();
  query->SetDatabase(connection_.get());
  query->SetTransaction(transaction_.get());
  query->SetSqlText(Utf8ToUtf16(sql));
  return query;
}

std::unique_ptr<TObject> TMyDatabase::CreateQuery(const std::string& sql) {
  return CreateMyQuery(sql);
}

void TMyDatabase::KeepAliveCheck() {
  // The ping runs in a transaction: one of its own, started and ended here, when the caller
  // owns none.
  const bool own_transaction = !InTransaction() && UseTransactions() && SupportsTransactions();
  // The inner try hides a failed ping so that the transaction is still ended afterwards; the outer
  // one covers the start and the end themselves.
  try {
    if (own_transaction) SetInTransaction(true);
    try {
      transaction_->CheckConnection();
    } catch (const std::exception&) {
      // A dead connection shows at the next statement.
    }
    if (own_transaction) SetInTransaction(false);
  } catch (const std::exception&) {
    // Neither starting nor ending the transaction may fail the caller's statement here.
    in_transaction_ = false;
  }
}

// ---- assignment -------------------------------------------------------------------------------

void TMyDatabase::CopySettingsFrom(const TMyDatabase& source, bool with_catalogue_facts) {
  // Values that live in the connection go through their setters; the tunnel fields and timeouts
  // are plain and reach the connection at the next SetupConnection. DBConnectionType is not copied
  // here, so the callers set it themselves.
  SetHost(source.GetHost());
  SetPort(source.GetPort());
  SetName(source.GetName());
  SetLogin(source.GetLogin());
  SetPassword(source.GetPassword());
  ClientEncoding = source.ClientEncoding;
  Timeouts = source.Timeouts;
  // These two describe the database on the server and not the way to reach it, hence the separate
  // switch.
  if (with_catalogue_facts) {
    CharacterSet = source.CharacterSet;
    Collation = source.Collation;
  }
  SetLoginPrompt(source.GetLoginPrompt());
  SetSSL(source.GetSSL());
  SetCompress(source.GetCompress());
  SetInteractive(source.GetInteractive());
  AutoCommit = source.AutoCommit;
  UseQuotes = source.UseQuotes;
  KeepAlive = source.KeepAlive;
  HttpProxy = source.HttpProxy;
  HttpSecret = source.HttpSecret;
  HttpAcceptUntrustedCertificate = source.HttpAcceptUntrustedCertificate;
  SSHHost = source.SSHHost;
  SSHPassword = source.SSHPassword;
  SSHKeyFile = source.SSHKeyFile;
  SSHUseKeyFile = source.SSHUseKeyFile;
  SSHLogin = source.SSHLogin;
  SSHPort = source.SSHPort;
  MetaLogSuccessOnly = source.MetaLogSuccessOnly;
}

void TMyDatabase::AssignConnection(const TPersistent& source) {
  const auto* other = dynamic_cast<const TMyDatabase*>(&source);
  if (!other) {
    TManagerDatabase::AssignConnection(source);
    return;
  }
  if (other == this) return;
  // Decided before anything is copied, because afterwards the two databases would compare as the
  // same connection.
  const bool reconnect = GetConnected() && !SameMyConnection(this, other);
  // Has to run under the old settings: DoDisconnect looks at DBConnectionType and TunnelPort to
  // release the old SSH session.
  if (reconnect) Disconnect();
  struct Reconnect {
    TMyDatabase& database;
    bool reconnect;
    // Connects again on the way out, also when copying failed, so that a database that was
    // connected is not simply left closed. An error of this connect reaches the caller unless
    // another exception is already under way.
    ~Reconnect() noexcept(false) {
      if (!reconnect) return;
      if (std::uncaught_exceptions() > 0) {
        try {
          database.Connect();
        } catch (const Exception&) {
        }
      } else {
        database.Connect();
      }
    }
  } again{*this, reconnect};
  TManagerDatabase::AssignConnection(source);
  SetAlias(other->Alias());
  SetUseTransactions(other->UseTransactions());
  CopySettingsFrom(*other, true);
  DBConnectionType = other->DBConnectionType;
  // A worker's copy carries the pass phrase so that it never asks the user from its thread;
  // it shares the SSH session through the session table, not through the tunnel port.
  KeyPassphrase = other->KeyPassphrase;
  performance_options_->Assign(*other->performance_options_);
}

void TMyDatabase::Assign(const TPersistent& source) {
  TManagerDatabase::Assign(source);
  const auto* other = dynamic_cast<const TMyDatabase*>(&source);
  if (!other || other == this) return;
  // The contents of the catalogue lists are copied from the source's lists, without a query to the
  // server.
  udfs_->Assign(*other->udfs_);
  functions_->Assign(*other->functions_);
  procedures_->Assign(*other->procedures_);
  views_->Assign(*other->views_);
  events_->Assign(*other->events_);
  trigger_list_->Assign(*other->trigger_list_);
  fk_list_->Assign(*other->fk_list_);
  collations_->Assign(*other->collations_);
  performance_options_->Assign(*other->performance_options_);
  const bool reconnect = GetConnected() && !SameMyConnection(this, other);
  if (reconnect) Disconnect();
  CopySettingsFrom(*other, true);
  DBConnectionType = other->DBConnectionType;
  if (reconnect) connection_->Connect();
}

void TMyDatabase::AssignToHost(THost* host) {
  TManagerDatabase::AssignToHost(host);
  auto* my_host = dynamic_cast<TMyHost*>(host);
  // A host of another class keeps just what the base class has assigned.
  if (!my_host) return;
  my_host->SetPort(GetPort());
  my_host->SetConnectionType(DBConnectionType);
  my_host->SSHHost = SSHHost;
  my_host->SSHPort = SSHPort;
  my_host->SSHLogin = SSHLogin;
  my_host->SSHPassword = SSHPassword;
  my_host->SSHKeyFile = SSHKeyFile;
  my_host->SSHUseKeyFile = SSHUseKeyFile;
  // The host shares this database's SSH session and must not ask for the pass phrase again.
  my_host->KeyPassphrase = KeyPassphrase;
  // The host reaches the server through the tunnel that is already open, so DoConnect takes the
  // SSH session before it sets up the host.
  my_host->TunnelPort = TunnelPort;
  my_host->HttpProxy = HttpProxy;
  my_host->HttpSecret = HttpSecret;
  my_host->HttpAcceptUntrustedCertificate = HttpAcceptUntrustedCertificate;
  my_host->ClientCharset = ClientEncoding;
  my_host->Timeouts = Timeouts;
  // While ServerVersion is 0, as after a clearing disconnect, this is false and the host works
  // without transactions.
  my_host->SetUseTransactions(UseTransactions() && SupportsTransactions());
}

// ---- catalogue refresh and change script ------------------------------------------------------

void TMyDatabase::DoRefresh() {
  TManagerDatabase::DoRefresh();
  udfs_->Refresh();
  functions_->Refresh();
  procedures_->Refresh();
  views_->Refresh();
  events_->Refresh();
  trigger_list_->Refresh();
  fk_list_->Refresh();
  collations_->Refresh();
}

// The lists asked here are the ones ClearChanges resets. One added here must be added there too,
// or the database would still count as modified after its changes were cleared.
bool TMyDatabase::GetModified() const {
  return TManagerDatabase::GetModified() || udfs_->GetModified() || procedures_->GetModified() ||
         functions_->GetModified() || views_->GetModified() || events_->GetModified();
}

void TMyDatabase::ClearChanges(bool keep) {
  TManagerDatabase::ClearChanges(keep);
  udfs_->ClearChanges(keep);
  procedures_->ClearChanges(keep);
  functions_->ClearChanges(keep);
  views_->ClearChanges(keep);
  events_->ClearChanges(keep);
}

// Drops local edits by reading the objects from the server again, choosing for each modified list
// between a full refresh, a refresh of the list and one of its modified items.
void TMyDatabase::CancelChanges() {
  for (TMetaCollection* list :
       {static_cast<TMetaCollection*>(&Tables()), static_cast<TMetaCollection*>(udfs_.get()),
        static_cast<TMetaCollection*>(functions_.get()),
        static_cast<TMetaCollection*>(procedures_.get()),
        static_cast<TMetaCollection*>(views_.get()),
        static_cast<TMetaCollection*>(events_.get())}) {
    if (!list->GetModified()) continue;
    int modified = 0;
    for (int i = 0; i < list->Count(); ++i)
      if (auto* item = dynamic_cast<TMetaObject*>(list->GetItem(i)); item && item->GetModified())
        ++modified;
    // The list reports a change that none of its items has, so refreshing single items would not
    // undo it.
    if (modified == 0) {
      list->RefreshFull();
    } else if (list->Count() != list->CountAtRefresh() || list->Count() / modified < 10) {
      // A count that differs from the last refresh means members came or went, which refreshing
      // items cannot repair. Otherwise the integer quotient decides: of 100 items with 11 modified
      // it is 9 and the list is read as a whole, with 10 modified it is 10 and the items are read
      // one by one. The branch above has ruled out a division by 0.
      list->Refresh();
    } else {
      for (int i = 0; i < list->Count(); ++i)
        if (auto* item = dynamic_cast<TMetaObject*>(list->GetItem(i)); item && item->GetModified())
          item->Refresh();
    }
  }
  LogChange(mkCancelled);
}

// Empty when no character set is known; a collation alone is not written. The text begins with its
// indent and not with a line break, which the callers add only when there is a clause.
std::string TMyDatabase::CharsetClause() const {
  if (CharacterSet.empty()) return {};
  return "    " + CharsetPhrase(CharacterSet, Collation, "\r\n    ");
}

std::string TMyDatabase::GetCreateSQL() {
  std::string sql = "CREATE DATABASE " + MyQuoteIdentifier(GetName(), this);
  const std::string clause = CharsetClause();
  if (!clause.empty()) sql += "\r\n" + clause;
  return sql + ";";
}

// Goes through the change log in its order and puts the database's own statements before those of
// its children, so that a CREATE DATABASE precedes the tables made in it.
std::string TMyDatabase::GetApplySQL() {
  std::string own;
  auto append = [&own](const std::string& piece) {
    if (!own.empty()) own += "\r\n";
    own += piece;
  };
  // Built once for all entries. A name that CharsetPhrase refuses therefore raises here, before
  // any part of the script exists.
  const std::string clause = CharsetClause();
  const TModifyList& log = ModifyList();
  for (int i = 0; i < log.Count(); ++i) {
    const TModifyItem* entry = log.Items(i);
    switch (entry->Kind()) {
      case mkCreated:
        append("CREATE DATABASE " + QuoteMySqlName(GetName()) +
               (clause.empty() ? std::string() : "\r\n" + clause) + ";");
        break;
      case mkDropped:
        append("DROP DATABASE " + MyQuoteIdentifier(GetName(), this) + ";");
        break;
      case mkChanged:
        // Offline, or on a server below this version, a change of the database adds no statement.
        if (GetConnected() && ServerVersion >= kMyDatabaseCollationsFrom)
          append("ALTER DATABASE " + QuoteMySqlName(GetName()) +
                 (clause.empty() ? std::string() : "\r\n" + clause) + ";");
        break;
      case mkChildDropped:
        // The entry carries the finished statement, since the loops below do not meet a child that
        // has left its list.
        append(entry->Text());
        break;
      default:
        break;
    }
  }
  std::string children;
  // Children without changes or without a text add nothing, not even a line break, so no blank
  // lines arise between the statements.
  auto add_child = [&children](TMetaObject* item) {
    if (!item || !item->GetModified()) return;
    const std::string text = item->GetApplySQL();
    if (text.empty()) return;
    if (!children.empty()) children += "\r\n";
    children += text;
  };
  for (int i = 0; i < Tables().Count(); ++i) add_child(Tables().GetItem(i));
  for (int i = 0; i < udfs_->Count(); ++i) add_child(udfs_->GetItem(i));
  // The separating break is needed only between two non-empty parts; in the other cases one of
  // them is empty and joining them is enough.
  if (!own.empty() && !children.empty()) return own + "\r\n" + children;
  return own + children;
}

void TMyDatabase::Apply() {
  TModifyList& log = ModifyList();
  // A pending creation cannot go through the normal connect, which would select a database that
  // does not exist yet. The connection component creates it instead, and the script is not used.
  const int created = log.IndexOfKind(mkCreated);
  if (created >= 0) {
    // Built before a tunnel is opened, so that a refused name leaves nothing to undo.
    const std::string parameters =
        CharacterSet.empty() ? std::string() : CharsetPhrase(CharacterSet, Collation, " ");
    if (!GetConnected()) {
      // Records that this call took an SSH session, so that the failing and the normal way out
      // both give it back.
      bool tunnel_taken = false;
      if (DBConnectionType == dbctSSH) {
        if (SSHUseKeyFile && KeyPassphrase.empty() && SSHCheckKey(*this)) {
          KeyPassphrase = RequestKeyPassphrase(this);
          // The log is left as it is, so the creation stays pending for another Apply.
          if (KeyPassphrase.empty()) return;
        }
        SSHConnect(*this, GetHost(), GetPort());
        tunnel_taken = true;
      }
      SetupConnection();
      try {
        connection_->CreateDatabase(Utf8ToUtf16(parameters));
      } catch (...) {
        if (tunnel_taken) {
          SSHDisconnect(TunnelPort);
          TunnelPort = 0;
        }
        throw;
      }
      if (tunnel_taken) {
        // Given back before Connect below, because DoConnect takes a session use of its own.
        SSHDisconnect(TunnelPort);
        TunnelPort = 0;
      }
    } else {
      connection_->CreateDatabase(Utf8ToUtf16(parameters));
    }
    // Removed only after the creation succeeded; if the entry stayed, the next Apply would try to
    // create the database again.
    log.Delete(created);
    // The connection component connects itself again after creating the database, but without
    // this object's connect steps (the server's facts, the SSH tunnel, the transaction and its
    // isolation, the collations, the settings): it connects the normal way instead.
    if (connection_->Connected()) connection_->Disconnect();
    Connect();
  } else {
    ExecScript(GetApplySQL());
  }
  // Reached only when the creation or the script did not throw.
  TManagerDatabase::Apply();
}

// ---- TMyDatabases -----------------------------------------------------------------------------

TMyDatabases::TMyDatabases(TObject* owner, bool no_auto_refresh)
    : TManagerDatabases(MetaItemFactory<TMyDatabase>(), owner, no_auto_refresh) {}

const TClassInfo& TMyDatabases::StaticClassInfo() {
  static const TClassInfo info{"TMyDatabases", &TManagerDatabases::StaticClassInfo(), {}};
  return info;
}

// Fills the list with the different host texts in the order they first appear. The object slot of
// an entry holds a plain number and no object, so nothing may dereference or free it.
void TMyDatabases::GetHostList(TStringList* list, bool always_with_port) {
  if (!list) return;
  TUpdateGuard update(*list);
  list->Clear();
  for (int i = 0; i < Count(); ++i) {
    const TMyDatabase* database = GetItem(i);
    const std::string text =
        MyHostDisplayText(database->GetHost(), database->GetPort(), always_with_port);
    // Of several databases with the same text the first one counts, and its port is the one kept.
    if (list->IndexOf(text) >= 0) continue;
    std::int64_t port = 0;
    // A port that cannot be read as a number counts as MySQL's default port.
    if (!TryStrToInt64(database->GetPort(), port)) port = 3306;
    // The port number travels as the entry's object, as the host lists of the front ends read it.
    list->AddObject(text, reinterpret_cast<TObject*>(static_cast<std::intptr_t>(port)));
  }
}

}  // namespace dv
