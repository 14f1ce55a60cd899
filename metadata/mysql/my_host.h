// The MySQL server as a whole, reached without choosing a database: its own connection and
// transaction, the server's databases, variables, status values and processes. A database
// makes a temporary host at every connect to read the server facts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "baseapp/ssh_forwarding.h"
#include "platform/charset_encoding.h"
#include "dataaccess/client/database_components.h"
#include "metadata/model/meta_server_objects.h"
#include "metadata/mysql/my_database.h"

namespace dv {

class TMyHost;
class TMyUsers;

class TMyVariable : public TVariable {};

class TMyVariables : public TVariables {
 public:
  explicit TMyVariables(THost* host);
  // "SHOW VARIABLES;" then "SHOW STATUS;" (IsStatus set) on the host's session; an empty list
  // and nothing sent when the host is not connected.
  void Refresh() override;
  TMyVariable* Add();
  TMyVariable* GetItem(int index) const { return static_cast<TMyVariable*>(Items(index)); }
  // The first item whose name equals name exactly (letter case included).
  TMyVariable* FindByName(const std::string& name) const;
};

class TMyProcess : public TProcess {
 public:
  void Assign(const TPersistent& source) override;

  std::int32_t Time = 0;
  std::int32_t Id = 0;
  std::string Db;
  std::string User;
  std::string Host;
  std::string State;
  std::string Command;
  std::string Info;
};

// Fills process from one row of a server process list, each column read by its name through
// column ("" for a NULL or missing column). Every line feed of "Info" becomes a blank (carriage
// returns stay); EConvertError when "Id" or "Time" is not a whole number of 32 bits.
using TMyColumnReader = std::function<std::string(const std::string& column)>;
void ReadMyProcessRow(TMyProcess& process, const TMyColumnReader& column);

class TMyProcesses : public TProcesses {
 public:
  explicit TMyProcesses(THost* host);
  void Refresh() override;
  TMyProcess* Add();
  TMyProcess* GetItem(int index) const { return static_cast<TMyProcess*>(Items(index)); }
};

class TMyHost : public THost, public IHTTPSettings, public TSSHSettingsFields {
 public:
  TMyHost();
  ~TMyHost() override;

  TZMySqlDatabase& Connection() const { return *connection_; }
  TZMySqlTransact& Transaction() const { return *transaction_; }
  // Made by CreateVariables / CreateProcesses on first use (a constructor cannot reach a
  // descendant's factory).
  TMyVariables& Variables() const;
  TMyProcesses& Processes() const;
  // The server's user accounts (Users, typed).
  TMyUsers& MyUsers() const;

  const std::string& Port() const { return port_; }
  void SetPort(const std::string& value);

  std::string HttpProxy;
  std::string HttpSecret;
  bool HttpAcceptUntrustedCertificate = false;
  TMyCharsetType ClientCharset = myctUnknown;
  // How long the host's connection waits for the server; taken at the next connect.
  TMySqlTimeouts Timeouts;

  // THost
  std::string GetLogin() const override;
  std::string GetPassword() const override;
  void SetLogin(const std::string& value) override;
  void SetHost(const std::string& value) override;
  void SetPassword(const std::string& value) override;
  std::unique_ptr<TMetaUsers> CreateUsers() override;
  bool GetConnected() const override;
  void SetConnected(bool value) override;
  void Refresh() override;
  bool Connect() override;
  void Disconnect() override;
  void GetDatabaseNames(TStringList* list) override;
  // The variable list (items TMyVariable) and the process list (items TMyProcess) of this host.
  virtual std::unique_ptr<TMyVariables> CreateVariables();
  virtual std::unique_ptr<TMyProcesses> CreateProcesses();

  // Runs one statement when connected; EDatabaseError with the server's text when it fails.
  void ExecSQL(const std::string& sql);
  std::int32_t GetServerVersion() const;
  std::string GetServerVersionText() const;
  bool SupportsTransactions() const;

  // IHTTPSettings
  std::string GetHttpProxy() override { return HttpProxy; }
  void SetHttpProxy(const std::string& value) override { HttpProxy = value; }
  bool GetUseHttpTunnel() override { return ConnectionType() == dbctHTTP; }
  void SetUseHttpTunnel(bool value) override;
  std::string GetHttpSecret() override { return HttpSecret; }
  void SetHttpSecret(const std::string& value) override { HttpSecret = value; }
  bool GetHttpAcceptUntrustedCertificate() override { return HttpAcceptUntrustedCertificate; }
  void SetHttpAcceptUntrustedCertificate(bool value) override {
    HttpAcceptUntrustedCertificate = value;
  }
  // ISSHSettings (the rest is TSSHSettingsFields)
  bool GetUseSSHTunnel() override { return ConnectionType() == dbctSSH; }
  void SetUseSSHTunnel(bool value) override;

 protected:
  bool GetInterface(const std::type_info& iid, void** object) override;

 private:
  // Disconnects (when connected), runs store, and connects again when it was connected, also
  // after store or the disconnect raised.
  void ChangeConnectionSetting(const std::function<void()>& store);
  // Gives back the SSH session use this host holds (none: nothing happens).
  void ReleaseSSHUse();

  std::unique_ptr<TZMySqlDatabase> connection_;
  std::unique_ptr<TZMySqlTransact> transaction_;
  mutable std::unique_ptr<TMyVariables> variables_;
  mutable std::unique_ptr<TMyProcesses> processes_;
  std::string port_ = "3306";
  // The local port of the SSH session use taken by the running connect; 0 when none is held.
  // Only a use this host took is ever given back, however often Disconnect runs.
  std::int32_t ssh_use_port_ = 0;
};

}  // namespace dv
