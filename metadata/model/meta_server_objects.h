// The database-independent base of a server and what it holds: users with their grants,
// variables, processes, and the host object that reads them. The MySQL classes derive from
// these.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "metadata/model/meta_databases.h"
#include "platform/collection.h"
#include "platform/string_list.h"

namespace dv {

// ---------------------------------------------------------------------------------------------
// Server objects: users, grants, variables, processes

class TMetaUser;
class TMetaGrants;

class TMetaGrant : public TCollectionItem {
 public:
  const std::string& Name() const { return name_; }
  // Stores a different name; Modified <- not loading.
  void SetName(const std::string& value);
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  virtual bool GetModified() const { return modified_; }
  virtual std::string GetGrantText() const { return {}; }
  // The name from a grant.
  void Assign(const TPersistent& source) override;

 private:
  std::string name_;
  bool modified_ = false;
};

class TMetaGrants : public TCollection {
 public:
  using TGrantFactory = std::function<std::unique_ptr<TMetaGrant>()>;
  TMetaGrants(TMetaUser* user, TGrantFactory factory);

  TMetaUser* User() const { return user_; }
  bool Refreshing() const { return refreshing_; }
  bool Applying() const { return applying_; }
  TMetaGrant* GetItem(int index) const { return static_cast<TMetaGrant*>(Items(index)); }

  virtual void Apply() {}
  virtual void Refresh() {}
  // Each grant's text followed by CR LF, except after the last and after an empty text.
  virtual std::string GetGrantsText() const;
  void ApplyGrants();
  void RefreshGrants();

 private:
  TMetaUser* user_;
  bool refreshing_ = false;
  bool applying_ = false;
};

class TMetaUser : public TCollectionItem {
 public:
  static constexpr std::uint8_t kLoading = 2;  // StateBits

  TMetaUser();
  ~TMetaUser() override;

  const std::string& Name() const { return name_; }
  const std::string& Host() const { return host_; }
  virtual void SetHost(const std::string& value) { host_ = value; }
  std::uint8_t StateBits() const { return state_bits_; }
  void SetStateBits(std::uint8_t value) { state_bits_ = value; }
  bool IsLoading() const { return (state_bits_ & kLoading) != 0; }
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  // Made by CreateGrants on first use.
  TMetaGrants& Grants() const;

  virtual void Apply();
  virtual std::unique_ptr<TMetaGrants> CreateGrants();
  // Stores a different name; sets Modified unless loading.
  virtual void SetName(const std::string& value);
  // Name, host, grants and state bits from a user.
  void Assign(const TPersistent& source) override;

 private:
  std::string name_;
  std::string host_;
  std::uint8_t state_bits_ = 0;
  mutable std::unique_ptr<TMetaGrants> grants_;
  bool modified_ = false;
};

class TMetaUsers : public TCollection {
 public:
  using TUserFactory = std::function<std::unique_ptr<TMetaUser>()>;
  TMetaUsers(THost* host, TUserFactory factory);

  THost* Host() const { return host_; }
  bool Refreshing() const { return refreshing_; }
  TMetaUser* GetItem(int index) const { return static_cast<TMetaUser*>(Items(index)); }

  virtual void Refresh();
  // Refresh with Refreshing set.
  void RefreshUsers();

 private:
  THost* host_;
  bool refreshing_ = false;
};

class TVariable : public TCollectionItem {
 public:
  const std::string& Value() const { return value_; }
  const std::string& Name() const { return name_; }
  bool IsStatus() const { return is_status_; }
  void SetValue(const std::string& value);
  void SetName(const std::string& value);
  void SetIsStatus(bool value);
  // Name and value from a variable.
  void Assign(const TPersistent& source) override;

 private:
  std::string value_;
  std::string name_;
  bool is_status_ = false;
};

class TVariables : public TCollection {
 public:
  using TVariableFactory = std::function<std::unique_ptr<TVariable>()>;
  TVariables(THost* host, TVariableFactory factory);
  THost* Host() const { return host_; }
  TVariable* GetItem(int index) const { return static_cast<TVariable*>(Items(index)); }
  virtual void Refresh();

 private:
  THost* host_;
};

class TProcess : public TCollectionItem {};

class TProcesses : public TCollection {
 public:
  using TProcessFactory = std::function<std::unique_ptr<TProcess>()>;
  TProcesses(THost* host, TProcessFactory factory);
  THost* Host() const { return host_; }
  virtual void Refresh();

 private:
  THost* host_;
};

// A database server with its users.
class THost : public TObject, public IInterface {
 public:
  THost() = default;
  ~THost() override;
  THost(const THost&) = delete;
  THost& operator=(const THost&) = delete;

  // Interface access without reference counting.
  HRESULT QueryInterface(const std::type_info& iid, void** object) override;
  std::int32_t AddRef() override { return -1; }
  std::int32_t Release() override { return -1; }

  bool UseTransactions() const { return use_transactions_; }
  void SetUseTransactions(bool value) { use_transactions_ = value; }
  TDBConnectionType ConnectionType() const { return connection_type_; }
  void SetConnectionType(TDBConnectionType value) { connection_type_ = value; }
  // Made by CreateUsers on first use.
  TMetaUsers& Users() const;

  virtual std::string GetLogin() const { return login_; }
  virtual std::string GetHost() const { return host_; }
  virtual std::string GetPassword() const { return password_; }
  virtual bool GetLoginPrompt() const { return login_prompt_; }
  // The setters store a different value.
  virtual void SetLogin(const std::string& value);
  virtual void SetHost(const std::string& value);
  virtual void SetPassword(const std::string& value);
  virtual void SetLoginPrompt(bool value);
  virtual std::unique_ptr<TMetaUsers> CreateUsers();
  virtual bool GetConnected() const;
  virtual void SetConnected(bool value);
  // Reads the users again.
  virtual void Refresh();
  // The login question when LoginPrompt: the host login hook, else the login dialog hook;
  // true without a question.
  virtual bool Connect();
  // Empties the users.
  virtual void Disconnect();
  // Lists the databases of the server; none here.
  virtual void GetDatabaseNames(TStringList* list);

 protected:
  virtual bool GetInterface(const std::type_info& iid, void** object);

 private:
  std::string host_;
  mutable std::unique_ptr<TMetaUsers> users_;
  std::string login_;
  std::string password_;
  bool login_prompt_ = false;
  bool use_transactions_ = true;
  TDBConnectionType connection_type_ = dbctDirect;
};

}  // namespace dv
