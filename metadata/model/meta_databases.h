// The database-independent base of a database registration and connection (TMetaDatabase,
// TManagerDatabase) and their lists, with the enumerations of a registration and its to-do
// entries. The MySQL classes derive from these.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "metadata/model/login_hooks.h"
#include "metadata/model/meta_items.h"
#include "metadata/model/meta_object_model.h"
#include "platform/collection.h"
#include "platform/string_list.h"

namespace dv {

class THost;

// ---------------------------------------------------------------------------------------------
// Enumerations of a registration

enum class TDatabaseFontCharset : std::uint8_t {
  dfcDEFAULT_CHARSET,
  dfcANSI_CHARSET,
  dfcSYMBOL_CHARSET,
  dfcMAC_CHARSET,
  dfcSHIFTJIS_CHARSET,
  dfcHANGEUL_CHARSET,
  dfcJOHAB_CHARSET,
  dfcGB2312_CHARSET,
  dfcCHINESEBIG5_CHARSET,
  dfcGREEK_CHARSET,
  dfcTURKISH_CHARSET,
  dfcVIETNAMESE_CHARSET,
  dfcHEBREW_CHARSET,
  dfcARABIC_CHARSET,
  dfcBALTIC_CHARSET,
  dfcRUSSIAN_CHARSET,
  dfcTHAI_CHARSET,
  dfcEASTEUROPE_CHARSET,
  dfcOEM_CHARSET,
};
using enum TDatabaseFontCharset;
const TEnumInfo& DatabaseFontCharsetInfo();

enum class TDBConnectionType : std::uint8_t { dbctDirect, dbctSSH, dbctHTTP };
using enum TDBConnectionType;
const TEnumInfo& DBConnectionTypeInfo();

// The member's name without "dfc" ("GREEK_CHARSET"); empty for a value out of range.
std::string CharsetToName(TDatabaseFontCharset value);
// The first value whose name equals Name without regard to letter case; dfcDEFAULT_CHARSET
// when none.
TDatabaseFontCharset NameToCharset(std::string_view name);
// Clears List and adds the 19 names in order.
void GetCharsetNames(TStringList& list);

// ---------------------------------------------------------------------------------------------
// To-do entries

class TToDoItem : public TCollectionItem {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void Assign(const TPersistent& source) override;

  std::int16_t Priority = 0;
  std::string ObjectName;
  std::string Category;
  std::string UserName;
  std::string Action;
};

class TToDoItems : public TOwnedCollection<TToDoItem> {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// ---------------------------------------------------------------------------------------------
// Database registrations

class TToDoItems;

class TMetaDatabase : public TMetaObject, public IInterface {
 public:
  explicit TMetaDatabase(TMetaNamedItemCollection* collection = nullptr);
  ~TMetaDatabase() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Interface access without reference counting.
  HRESULT QueryInterface(const std::type_info& iid, void** object) override;
  std::int32_t AddRef() override { return -1; }
  std::int32_t Release() override { return -1; }

  // Events (sender first).
  TNotifyEvent OnAfterConnect;
  TNotifyEvent OnBeforeConnect;
  TNotifyEvent OnBeforeDisconnect;

  bool Connected() const { return connected_; }
  void SetConnectedFlag(bool value) { connected_ = value; }
  bool Cached() const { return cached_; }
  void SetCached(bool value) { cached_ = value; }
  // The tables (made by CreateTables on first use).
  TMetaTables& Tables() const;
  bool LoginPrompt() const { return login_prompt_; }
  bool Disconnecting() const { return disconnecting_; }
  bool Connecting() const { return connecting_; }
  const std::string& Alias() const { return alias_; }
  // Raises when another registration of the same list has the alias (the alias stays).
  void SetAlias(const std::string& value);
  bool UseTransactions() const { return use_transactions_; }
  void SetUseTransactions(bool value) { use_transactions_ = value; }
  bool ConnectPending() const { return connect_pending_; }
  void SetConnectPending(bool value) { connect_pending_ = value; }
  bool RefreshOnConnect() const { return refresh_on_connect_; }
  void SetRefreshOnConnect(bool value) { refresh_on_connect_ = value; }
  bool AskedNotToRefreshOnConnect() const { return asked_not_to_refresh_on_connect_; }
  void SetAskedNotToRefreshOnConnect(bool value) { asked_not_to_refresh_on_connect_ = value; }
  bool ClearOnDisconnect() const { return clear_on_disconnect_; }

  // BeforeConnect event, DoConnect, AfterConnect, AfterConnect event; then ConnectPending <-
  // RefreshOnConnect. Connecting is cleared in every case.
  bool Connect();
  // BeforeDisconnect event, then DoDisconnect. Disconnecting is cleared in every case.
  bool Disconnect();
  // The table of that (possibly qualified) name; refreshed first when RefreshIfExpired and
  // expired.
  TMetaTable* FindTable(const std::string& name, bool refresh_if_expired);
  TMetaItemsCollection* FindTableCollection(const std::type_info& item_class,
                                            const std::string& table_name, bool refresh_if_expired);
  TMetaFields* FindTableFields(const std::string& table_name, bool refresh_if_expired);
  TMetaField* FindTableItem(const std::string& table_name, const std::string& item_name,
                            bool refresh_if_expired);

  virtual std::unique_ptr<TMetaTables> CreateTables();
  virtual void AssignToHost(THost* host);
  virtual std::unique_ptr<TToDoItems> CreateToDoItems();
  virtual bool GetConnected() const { return connected_; }
  virtual std::string GetHost() const { return host_; }
  // Stores a different value; logs nothing.
  virtual void SetHost(const std::string& value);
  virtual std::string GetLogin() const { return login_; }
  virtual std::string GetPassword() const { return password_; }
  // The login question (see SetLoginDialogHook); subclasses connect only when it gives true.
  virtual bool DoConnect();
  // Empties the change log and the tables; true.
  virtual bool DoDisconnect();
  virtual bool GetLoginPrompt() const { return login_prompt_; }
  virtual void SetLoginPrompt(bool value) { login_prompt_ = value; }
  virtual void ExecSQL(const std::string& sql);
  virtual void ExecScript(const std::string& sql);
  // Store a different value and log "changed".
  virtual void SetLogin(const std::string& value);
  virtual void SetPassword(const std::string& value);
  virtual bool IsSystemDatabase() const { return false; }
  virtual bool CollectionUsesQualifier(const TMetaItemsCollection* collection) const;
  virtual std::string GetQuoteFormat() const;
  virtual std::string GetPort() const;
  virtual void SetPort(const std::string& port);
  virtual bool LogsQualifierChange() const { return false; }
  virtual void AfterConnect() {}
  // Copies the connection settings of another database (without the alias check or logging).
  virtual void AssignConnection(const TPersistent& source);
  // Gives Host this database's connection settings, reconnecting it when it was connected.
  virtual void SetupHost(THost* host);

  // The object assignment; from a database also its tables and connection settings.
  void Assign(const TPersistent& source) override;
  // Then the tables are read again when they are modified.
  void DoRefresh() override;
  bool GetModified() const override;
  void ClearChanges(bool keep) override;

 protected:
  // The interfaces the class offers: a descendant answers its own and asks the inherited one.
  virtual bool GetInterface(const std::type_info& iid, void** object);

  bool connected_ = false;
  bool cached_ = false;
  std::string host_;
  std::string login_;
  std::string password_;
  bool login_prompt_ = false;
  bool disconnecting_ = false;
  bool connecting_ = false;
  std::string alias_;
  bool use_transactions_ = true;
  bool connect_pending_ = false;
  bool refresh_on_connect_ = true;
  bool asked_not_to_refresh_on_connect_ = false;
  bool clear_on_disconnect_ = true;

 private:
  mutable std::unique_ptr<TMetaTables> tables_;
};

// A registration as the administration tool keeps it: folders, logs, to-do entries and hidden
// tree objects, persisted for that tool.
class TManagerDatabase : public TMetaDatabase {
 public:
  using TMetaDatabase::TMetaDatabase;
  ~TManagerDatabase() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool SQLLog = false;
  bool AutoConnect = false;
  bool MetaLog = false;
  TDatabaseFontCharset DBFontCharset = dfcDEFAULT_CHARSET;
  std::string ImportDir;
  std::string ExportDir;
  std::string MetaLogFile;
  std::string MetaDir;
  std::string SQLLogFile;
  std::string HTMLDir;
  std::string BackupDir;
  std::string ExportLastDir;
  std::string ImportLastDir;
  TDBConnectionType DBConnectionType = dbctDirect;

  // Made by CreateToDoItems on first use.
  TToDoItems& ToDoItems() const;
  // Copies the entries (nothing when given the owned object).
  void SetToDoItems(const TToDoItems& value);
  TStringList& TreeHiddenObjs() const { return *tree_hidden_objs_; }
  void SetTreeHiddenObjs(const TStringList& value);

  // A query on the database; none here.
  virtual std::unique_ptr<TObject> CreateQuery(const std::string& sql);

  void AssignConnection(const TPersistent& source) override;
  void Assign(const TPersistent& source) override;

 private:
  mutable std::unique_ptr<TToDoItems> to_do_items_;
  std::unique_ptr<TStringList> tree_hidden_objs_ = std::make_unique<TStringList>();
};

// A published property of a registration for a descendant's property list, by name: "Alias",
// "Cached", "Host", "LoginPrompt", "Login", "Password", "UseTransactions" (any database);
// "DBConnectionType", "MetaDir", "ExportDir", "ImportDir", "ExportLastDir", "ImportLastDir",
// "HTMLDir", "BackupDir", "MetaLog", "MetaLogFile", "SQLLog", "SQLLogFile", "AutoConnect",
// "DBFontCharset", "ToDoItems", "TreeHiddenObjs" (TManagerDatabase). Values go through the
// accessors (the alias check, the change log). Raises std::invalid_argument for another name.
TPropInfo DatabasePropInfo(std::string_view name);

// Adds a "child dropped" entry holding Text to Object's change log.
void LogChildChange(TMetaObject& object, const std::string& text);

// ---------------------------------------------------------------------------------------------
// Lists of registrations

class TMetaDatabases : public TTypedMetaCollection<TMetaDatabase, TMetaCollection> {
 public:
  // Owner: the repository (or nothing).
  TMetaDatabases(TTypedFactory factory, TObject* owner, bool no_auto_refresh = false)
      : TTypedMetaCollection(std::move(factory), owner, no_auto_refresh) {}

  void DoRefreshList() override {}
  void DoRefreshListFull() override {}
  // Clears List, then adds each registration's host once, in registration order.
  virtual void GetHostList(TStringList* list);

  TMetaDatabase* Add() { return AddItem(); }
  int GetCount() const { return Count(); }
  // Raises EListError for a bad index.
  TMetaDatabase* GetItems(int index) const;
  // The first registration whose alias equals Alias exactly; -1 / nullptr when none.
  int IndexOfAlias(const std::string& alias) const;
  TMetaDatabase* FindByAlias(const std::string& alias) const;
};

class TManagerDatabases : public TMetaDatabases {
 public:
  using TMetaDatabases::TMetaDatabases;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Whether the repository's handlers mask "Password" and "SSHPassword".
  bool Encrypted = true;

  void Assign(const TPersistent& source) override;
  // Reads every registration again.
  void DoRefreshList() override;
};

}  // namespace dv
