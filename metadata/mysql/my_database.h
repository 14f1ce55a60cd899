// One MySQL database as the rest of the system sees it: its connection settings (direct, SSH
// tunnel or HTTP tunnel), the owned connection and transaction, the server facts read at every
// connect, the catalogue lists, and statements and scripts run on it. TMyDatabases is the list
// of such registrations; TMyPerformanceOptions travels with each registration.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "baseapp/http_settings.h"
#include "baseapp/ssh_forwarding.h"
#include "platform/charset_encoding.h"
#include "dataaccess/client/database_components.h"
#include "metadata/model/meta_databases.h"
#include "metadata/mysql/my_collations.h"
#include "metadata/mysql/my_events.h"
#include "metadata/mysql/my_meta_item.h"
#include "metadata/mysql/my_name_lists.h"
#include "metadata/mysql/my_table.h"
#include "metadata/mysql/my_type_texts.h"
#include "metadata/mysql/my_views.h"
#include "platform/string_list.h"

namespace dv {

class TZMySqlQuery;
class TMyHost;
class TMyProcedures;
class TMyFunctions;

// Options kept, stored and copied with every registration.
class TMyPerformanceOptions : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void Assign(const TPersistent& source) override;

  bool SQLFilter = false;
  bool SelectAll = false;
  bool LoadAllRowsMode = true;
  bool SharedConnection = false;
  bool SQLSort = false;
  std::int32_t LimitRecords = 1000;
};

// Asks the user for the pass phrase of an SSH key. The desktop program installs one; without
// it the answer is empty (and the connect ends quietly).
using TKeyPassphraseHook = std::function<void(TObject* sender, std::string& text)>;
void SetKeyPassphraseHook(TKeyPassphraseHook hook);
std::string RequestKeyPassphrase(TObject* sender);

enum TMyServerOS : std::uint8_t { msoUnknown = 0, msoLinux = 1, msoWindows = 2 };

class TMyDatabase : public TManagerDatabase, public IHTTPSettings, public TSSHSettingsFields {
 public:
  explicit TMyDatabase(TMetaNamedItemCollection* collection = nullptr);
  ~TMyDatabase() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The session used for everything of this database, and its transaction.
  TZMySqlDatabase& Connection() const { return *connection_; }
  TZMySqlTransact& Transaction() const { return *transaction_; }

  TMetaUDFs& UDFs() const { return *udfs_; }
  TMyMetaItemsCollection& Procedures() const { return *procedures_; }
  TMyMetaItemsCollection& Functions() const { return *functions_; }
  // The same collections with their routine types.
  TMyProcedures& MyProcedures() const;
  TMyFunctions& MyFunctions() const;
  TMyViews& Views() const { return *views_; }
  TMyEvents& Events() const { return *events_; }
  TMyTriggerList& TriggerList() const { return *trigger_list_; }
  TMyFKList& FKList() const { return *fk_list_; }
  TMyCollations& Collations() const { return *collations_; }
  TStringList& Engines() const { return *engines_; }
  TMyPerformanceOptions& PerformanceOptions() const { return *performance_options_; }
  void SetPerformanceOptions(const TMyPerformanceOptions& value);

  // Published settings.
  bool AutoCommit = false;
  bool UseQuotes = true;
  bool KeepAlive = true;
  bool MetaLogSuccessOnly = false;
  std::string HttpProxy;
  // The HTTP tunnel's secret and certificate choice: from the template's tunnel settings, kept
  // in memory only (not published).
  std::string HttpSecret;
  bool HttpAcceptUntrustedCertificate = false;
  TMyCharsetType ClientEncoding = myctUnknown;
  // How long the connections of this database (and of its host and worker copies) wait for the
  // server; taken at the next connect.
  TMySqlTimeouts Timeouts;
  bool GetSSL() const;
  void SetSSL(bool value);
  bool GetCompress() const;
  void SetCompress(bool value);
  bool GetInteractive() const;
  void SetInteractive(bool value);

  // The SSH settings (TSSHSettingsFields) are published except KeyPassphrase and TunnelPort,
  // which live in memory only.

  // Server facts, read at every connect.
  std::int32_t ServerVersion = 0;
  std::string ServerVersionText = "?";
  bool LowerCaseNames = false;
  std::string ServerCharset;
  std::string CharacterSet;
  std::string Collation;
  TMyTableType DefaultEngine = static_cast<TMyTableType>(0);
  bool RoutineCatalogueFallback = false;
  TMyServerOS ServerOS = msoUnknown;
  std::string CurrentDatabase;

  // TMetaDatabase
  std::string GetName() const override;
  void SetName(const std::string& value) override;
  std::string GetLogin() const override;
  std::string GetPassword() const override;
  void SetLogin(const std::string& value) override;
  void SetPassword(const std::string& value) override;
  std::string GetPort() const override { return port_; }
  void SetPort(const std::string& value) override { port_ = value; }
  bool GetConnected() const override;
  bool DoConnect() override;
  bool DoDisconnect() override;
  void ExecSQL(const std::string& sql) override;
  void ExecScript(const std::string& sql) override;
  bool IsSystemDatabase() const override { return GetName() == "mysql"; }
  std::string GetQuoteFormat() const override;
  void AfterConnect() override {}
  void AssignConnection(const TPersistent& source) override;
  void AssignToHost(THost* host) override;
  std::unique_ptr<TObject> CreateQuery(const std::string& sql) override;
  void Assign(const TPersistent& source) override;
  std::string GetCreateSQL() override;
  std::string GetApplySQL() override;
  void DoRefresh() override;
  bool GetModified() const override;
  void Apply() override;
  void CancelChanges() override;
  void ClearChanges(bool keep) override;
  std::unique_ptr<TMetaTables> CreateTables() override;
  virtual std::unique_ptr<TMetaUDFs> CreateUDFs();
  TMyTables& MyTables() const { return static_cast<TMyTables&>(Tables()); }

  // A new query on this database's session; the caller owns it.
  std::unique_ptr<TZMySqlQuery> CreateMyQuery(const std::string& sql);
  // Pings the server, inside a transaction of its own (started, then ended, which commits)
  // when the caller holds none and the database uses transactions; every error is swallowed.
  void KeepAliveCheck();
  // Whether a caller holds a transaction on the session (SetInTransaction (true)); ending it
  // commits. The catalogue reads and statements run in one of their own when none is held.
  bool InTransaction() const;
  void SetInTransaction(bool active);
  // value as a string literal for this session (its sql_mode decides the escaping).
  std::string SqlLiteral(const std::string& value) const;

  TMetaTable* FindMyTable(const std::string& name, bool refresh_if_expired) {
    return FindTable(name, refresh_if_expired);
  }
  // The foreign keys / the triggers of the table named table_name (the table lookup of
  // FindTable, without refreshing the table); with refresh the collection is read again
  // first. nullptr when the database holds no such table.
  TMyForeignKeys* GetTableForeignKeys(const std::string& table_name, bool refresh);
  TMyTriggers* GetTableTriggers(const std::string& table_name, bool refresh);

  // Capability tests on ServerVersion.
  bool SupportsTransactions() const;
  bool IsServerWindows() const { return ServerOS == msoWindows; }
  bool VersionAtLeast(std::int32_t version) const { return ServerVersion >= version; }

  // IHTTPSettings
  std::string GetHttpProxy() override { return HttpProxy; }
  void SetHttpProxy(const std::string& value) override { HttpProxy = value; }
  bool GetUseHttpTunnel() override { return DBConnectionType == dbctHTTP; }
  void SetUseHttpTunnel(bool value) override;
  std::string GetHttpSecret() override { return HttpSecret; }
  void SetHttpSecret(const std::string& value) override { HttpSecret = value; }
  bool GetHttpAcceptUntrustedCertificate() override { return HttpAcceptUntrustedCertificate; }
  void SetHttpAcceptUntrustedCertificate(bool value) override {
    HttpAcceptUntrustedCertificate = value;
  }
  // ISSHSettings (the rest is TSSHSettingsFields)
  bool GetUseSSHTunnel() override { return DBConnectionType == dbctSSH; }
  void SetUseSSHTunnel(bool value) override;

 protected:
  bool GetInterface(const std::type_info& iid, void** object) override;
  // Points the connection at the server (tunnel, character set, host and port).
  void SetupConnection();

 private:
  void ReadServerFacts(TMyHost& host);
  void ReadServerSettings();
  void CopySettingsFrom(const TMyDatabase& source, bool with_catalogue_facts);
  std::string CharsetClause() const;
  template <class Body>
  void StatementBracket(Body&& body);

  std::unique_ptr<TZMySqlDatabase> connection_;
  std::unique_ptr<TZMySqlTransact> transaction_;
  std::unique_ptr<TMetaUDFs> udfs_;
  std::unique_ptr<TMyMetaItemsCollection> procedures_, functions_;
  std::unique_ptr<TMyViews> views_;
  std::unique_ptr<TMyEvents> events_;
  std::unique_ptr<TMyTriggerList> trigger_list_;
  std::unique_ptr<TMyFKList> fk_list_;
  std::unique_ptr<TMyCollations> collations_;
  std::unique_ptr<TStringList> engines_;
  std::unique_ptr<TMyPerformanceOptions> performance_options_;
  std::string port_ = "3306";
  bool in_transaction_ = false;
};

class TMyDatabases : public TManagerDatabases {
 public:
  TMyDatabases(TObject* owner, bool no_auto_refresh = false);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TMyDatabase* Add() { return static_cast<TMyDatabase*>(AddItem()); }
  TMyDatabase* GetItem(int index) const {
    return static_cast<TMyDatabase*>(TManagerDatabases::GetItem(index));
  }
  // Host texts of the registrations (host alone for port 3306 unless always_with_port), each
  // once, with the port number as the entry's object.
  void GetHostList(TStringList* list, bool always_with_port);
  void GetHostList(TStringList* list) override { GetHostList(list, false); }
};

}  // namespace dv
