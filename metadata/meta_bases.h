// The database-independent base of every schema object: items of a database (columns,
// indexes, foreign keys, tables, user-defined functions) with their collections, the database
// registration and connection with its list, the server object with users, grants, variables
// and processes, and the to-do entries of a registration. The MySQL classes derive from these.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "metadata/meta_object_model.h"
#include "platform/collection.h"
#include "platform/string_list.h"

namespace dv {

class TMetaDatabase;
class THost;

// ---------------------------------------------------------------------------------------------
// Items of a database

class TMetaItemsCollection;

class TMetaItem : public TMetaObject {
 public:
  using TMetaObject::TMetaObject;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Then Description and System from an item.
  void Assign(const TPersistent& source) override;
  // Also logs "qualifier changed on a connected server" where the database asks for it.
  void SetQualifier(const std::string& value) override;
  bool GetSystem() const override { return system_; }
  virtual void SetSystem(bool value);

  // The database of the holding items collection; nullptr when none.
  TMetaDatabase* GetDatabase() const;

 private:
  bool system_ = false;
};

// Every list of items of a database or of an item. Its owner is the database or the item.
class TMetaItemsCollection : public TMetaCollection {
 public:
  using TMetaCollection::TMetaCollection;

  // The database's rule for this collection; false without a database.
  bool UsesQualifier() const override;
  // The database's quote format; "%s" without a database.
  std::string GetQuoteFormat() const override;
  void DoRefreshListFull() override {}
  // The owner when it is a database, the owner's database when it is an item.
  virtual TMetaDatabase* GetDatabase() const;
};

class TMetaField : public TMetaItem {
 public:
  using TMetaItem::TMetaItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void Assign(const TPersistent& source) override;

  std::int32_t Precision() const { return precision_; }
  std::int32_t Size() const { return size_; }
  bool UseDimension() const { return use_dimension_; }
  void SetUseDimension(bool value) { use_dimension_ = value; }

  virtual std::string GetTypeName() const { return {}; }
  virtual std::string GetTypeText() const { return {}; }
  // Store a different value and log "changed".
  virtual void SetPrecision(std::int32_t value);
  virtual void SetSize(std::int32_t value);
  virtual bool GetReadOnly() const { return false; }

 protected:
  std::int32_t precision_ = 0;
  std::int32_t size_ = 0;
  bool use_dimension_ = true;
};

class TMetaIndex : public TMetaItem {
 public:
  using TMetaItem::TMetaItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void Assign(const TPersistent& source) override;

  bool Unique() const { return unique_; }
  // Stores a different value and logs "changed".
  void SetUnique(bool value);
  virtual std::string GetColumnList() const { return {}; }

 protected:
  bool unique_ = false;
};

class TMetaForeignKey : public TMetaItem {
 public:
  using TMetaItem::TMetaItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void Assign(const TPersistent& source) override;

  const std::string& ReferencedTable() const { return referenced_table_; }
  const TStringList& ReferencedColumns() const { return referenced_columns_; }
  const TStringList& Columns() const { return columns_; }

  // Each does nothing for its own object or the same text, else copies and logs "changed".
  virtual void SetColumns(const TStringList& list);
  virtual void SetReferencedColumns(const TStringList& list);
  virtual void SetReferencedTable(const std::string& text);

 protected:
  std::string referenced_table_;
  TStringList referenced_columns_;
  TStringList columns_;
};

class TMetaUDF : public TMetaItem {
 public:
  using TMetaItem::TMetaItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void Assign(const TPersistent& source) override;

  const std::string& LibName() const { return lib_name_; }
  // Stores a different value and logs "changed".
  virtual void SetLibName(const std::string& value);

 protected:
  std::string lib_name_;
};

class TMetaFields : public TTypedMetaCollection<TMetaField, TMetaItemsCollection> {
 public:
  using TTypedMetaCollection::TTypedMetaCollection;
};
class TMetaIndices : public TTypedMetaCollection<TMetaIndex, TMetaItemsCollection> {
 public:
  using TTypedMetaCollection::TTypedMetaCollection;
};
class TMetaForeignKeys : public TTypedMetaCollection<TMetaForeignKey, TMetaItemsCollection> {
 public:
  using TTypedMetaCollection::TTypedMetaCollection;
};
class TMetaUDFs : public TTypedMetaCollection<TMetaUDF, TMetaItemsCollection> {
 public:
  using TTypedMetaCollection::TTypedMetaCollection;
};

class TMetaTable : public TMetaItem {
 public:
  using TMetaItem::TMetaItem;
  ~TMetaTable() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // Then the columns and indexes from a table.
  void Assign(const TPersistent& source) override;

  // The columns and indexes (made by CreateFields / CreateIndices on first use).
  TMetaFields& Fields() const;
  TMetaIndices& Indices() const;

  virtual std::unique_ptr<TMetaFields> CreateFields();
  virtual std::unique_ptr<TMetaIndices> CreateIndices();
  // Every column's GetName, joined by ", ".
  virtual std::string GetFieldList() const;
  virtual void CopyDataFrom(TMetaTable* source);
  // Fields for TMetaField, Indices for TMetaIndex, else nullptr.
  virtual TMetaItemsCollection* GetCollectionOf(const std::type_info& item_class);

  // Then the columns and indexes are read again.
  void DoRefresh() override;
  // Any column or index modified, or its own log not empty.
  bool GetModified() const override;
  void ClearChanges(bool keep) override;

  // The column of that name; nullptr when absent.
  TMetaField* FieldByName(const std::string& name);

 private:
  mutable std::unique_ptr<TMetaFields> fields_;
  mutable std::unique_ptr<TMetaIndices> indices_;
};

class TMetaTables : public TTypedMetaCollection<TMetaTable, TMetaItemsCollection> {
 public:
  using TTypedMetaCollection::TTypedMetaCollection;
};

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
// Login questions (installed by the desktop program; the console program asks nothing)

// Asks for a login for Name (a database or host name) with Login proposed; true and the
// entered values when the user confirms.
using TLoginDialogHook =
    std::function<bool(const std::string& name, std::string& login, std::string& password)>;
void SetLoginDialogHook(TLoginDialogHook hook);
// Answers a host's login question before the dialog is considered.
using THostLoginHook = std::function<bool(THost& host)>;
void SetHostLoginHook(THostLoginHook hook);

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
  void SetHost(const std::string& value) { host_ = value; }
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
