/*
 * Implements database registrations: their settings, the connect and disconnect sequence, the
 * table list made on demand, copying, and the lists that hold them. Connect and Disconnect wrap
 * the virtual DoConnect and DoDisconnect in events and state flags, so a subclass replaces the
 * inner step and keeps the order. TManagerDatabase adds folders, logs and to-do entries, and
 * copies most of them through one helper. DatabasePropInfo offers the settings by name as getter
 * and setter closures. A registration's own change log and its table list together decide whether
 * it counts as modified.
 */
#include "metadata/model/meta_databases.h"

#include <stdexcept>

#include "metadata/model/meta_server_objects.h"
#include "platform/format.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {

// ---------------------------------------------------------------------------------------------
// Enumerations

const TEnumInfo& DatabaseFontCharsetInfo() {
  // The names stand in the order of TDatabaseFontCharset, because a value is cast to int to find
  // its name. A charset added to the enumeration needs its name at the same position here.
  static const TEnumInfo info{
      "TDatabaseFontCharset",
      {"dfcDEFAULT_CHARSET", "dfcANSI_CHARSET", "dfcSYMBOL_CHARSET", "dfcMAC_CHARSET",
       "dfcSHIFTJIS_CHARSET", "dfcHANGEUL_CHARSET", "dfcJOHAB_CHARSET", "dfcGB2312_CHARSET",
       "dfcCHINESEBIG5_CHARSET", "dfcGREEK_CHARSET", "dfcTURKISH_CHARSET", "dfcVIETNAMESE_CHARSET",
       "dfcHEBREW_CHARSET", "dfcARABIC_CHARSET", "dfcBALTIC_CHARSET", "dfcRUSSIAN_CHARSET",
       "dfcTHAI_CHARSET", "dfcEASTEUROPE_CHARSET", "dfcOEM_CHARSET"},
      0};
  return info;
}

const TEnumInfo& DBConnectionTypeInfo() {
  static const TEnumInfo info{"TDBConnectionType", {"dbctDirect", "dbctSSH", "dbctHTTP"}, 0};
  return info;
}

std::string CharsetToName(TDatabaseFontCharset value) {
  const std::string name = DatabaseFontCharsetInfo().NameOf(static_cast<int>(value));
  // The empty test is needed because substr(3) on an empty string throws std::out_of_range.
  return name.empty() ? name : name.substr(3);
}

TDatabaseFontCharset NameToCharset(std::string_view name) {
  const TEnumInfo& info = DatabaseFontCharsetInfo();
  for (int i = info.min_value; i <= info.MaxValue(); ++i) {
    const auto value = static_cast<TDatabaseFontCharset>(i);
    // The comparison uses the shortened names, so "greek_charset" is found while
    // "dfcGREEK_CHARSET" matches nothing and gives the default.
    if (AnsiSameText(CharsetToName(value), name)) return value;
  }
  return dfcDEFAULT_CHARSET;
}

void GetCharsetNames(TStringList& list) {
  const TEnumInfo& info = DatabaseFontCharsetInfo();
  TUpdateGuard update(list);
  list.Clear();
  for (int i = info.min_value; i <= info.MaxValue(); ++i)
    list.Add(CharsetToName(static_cast<TDatabaseFontCharset>(i)));
}

// ---------------------------------------------------------------------------------------------
// To-do entries

const TClassInfo& TToDoItem::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TToDoItem>("TToDoItem", &TPersistent::StaticClassInfo())
          .Integer("Priority", &TToDoItem::Priority)
          .String("ObjectName", &TToDoItem::ObjectName)
          .String("Category", &TToDoItem::Category)
          .String("UserName", &TToDoItem::UserName)
          .String("Action", &TToDoItem::Action)
          .Build();
  return info;
}

void TToDoItem::Assign(const TPersistent& source) {
  // A to-do entry is copied field by field and the method returns; a source of another class is
  // left to the inherited Assign.
  if (const auto* item = dynamic_cast<const TToDoItem*>(&source)) {
    Priority = item->Priority;
    ObjectName = item->ObjectName;
    Category = item->Category;
    UserName = item->UserName;
    Action = item->Action;
    return;
  }
  TCollectionItem::Assign(source);
}

const TClassInfo& TToDoItems::StaticClassInfo() {
  static const TClassInfo info{"TToDoItems", &TPersistent::StaticClassInfo(), {}};
  return info;
}

// ---------------------------------------------------------------------------------------------
// Database registrations

TMetaDatabase::TMetaDatabase(TMetaNamedItemCollection* collection) : TMetaObject(collection) {}

TMetaDatabase::~TMetaDatabase() = default;

const TClassInfo& TMetaDatabase::StaticClassInfo() {
  // Only the events and the two refresh flags are published here. The other settings are available
  // by name from DatabasePropInfo, for a descendant to put into its own property list.
  static const TClassInfo info =
      TClassInfoBuilder<TMetaDatabase>("TMetaDatabase", &TMetaObject::StaticClassInfo())
          .Event("OnAfterConnect", &TMetaDatabase::OnAfterConnect, "TNotifyEvent")
          .Event("OnBeforeConnect", &TMetaDatabase::OnBeforeConnect, "TNotifyEvent")
          .Event("OnBeforeDisconnect", &TMetaDatabase::OnBeforeDisconnect, "TNotifyEvent")
          .Boolean("RefreshOnConnect", &TMetaDatabase::refresh_on_connect_)
          .Boolean("AskedNotToRefreshOnConnect", &TMetaDatabase::asked_not_to_refresh_on_connect_)
          .Build();
  return info;
}

HRESULT TMetaDatabase::QueryInterface(const std::type_info& iid, void** object) {
  // A null result pointer is refused before anything is written through it. Otherwise the result
  // is set to null first, because GetInterface here leaves it alone when it does not know the
  // interface.
  if (!object) return E_NOINTERFACE;
  *object = nullptr;
  return GetInterface(iid, object) ? S_OK : E_NOINTERFACE;
}

bool TMetaDatabase::GetInterface(const std::type_info& iid, void** object) {
  // The cast to IInterface matters: the class has two bases, and the void pointer must hold the
  // address of the IInterface part, not that of the whole object.
  if (iid == typeid(IInterface)) {
    *object = static_cast<IInterface*>(this);
    return true;
  }
  return false;
}

TMetaTables& TMetaDatabase::Tables() const {
  // The list is made on first access, not in the constructor, where the virtual CreateTables would
  // not yet reach a subclass's override. An override has to return a list, since the result is
  // dereferenced at once.
  if (!tables_) tables_ = const_cast<TMetaDatabase*>(this)->CreateTables();
  return *tables_;
}

std::unique_ptr<TMetaTables> TMetaDatabase::CreateTables() {
  return std::make_unique<TMetaTables>(MetaItemFactory<TMetaTable>(), this, false);
}

std::unique_ptr<TToDoItems> TMetaDatabase::CreateToDoItems() {
  return std::make_unique<TToDoItems>();
}

void TMetaDatabase::SetAlias(const std::string& value) {
  if (value == alias_) return;
  // Only a registration held by a TMetaDatabases is checked; one outside such a list takes any
  // alias. The check runs before alias_ is written, which is why a refused alias leaves the old
  // one in place.
  if (const auto* list = dynamic_cast<const TMetaDatabases*>(GetCollection())) {
    const TMetaDatabase* other = list->FindByAlias(value);
    if (other && other != this) {
      const std::string default_text = "Database with alias '%s' already exists";
      std::string message;
      // A translation whose placeholders do not fit the argument makes Format throw EConvertError.
      // Falling back to the English text means the caller still learns of the duplicate alias and
      // does not get a formatting error.
      try {
        message = Format(GetLocalizedResString("SDatabaseAliasExists", default_text), {value});
      } catch (const EConvertError&) {
        message = Format(default_text, {value});  // a broken translation
      }
      throw Exception(message);
    }
  }
  alias_ = value;
}

bool TMetaDatabase::Connect() {
  bool result = false;
  {
    // The guard's block takes in both events and AfterConnect, so Connecting() is true in all of
    // them. If one throws, the assignment below the block is skipped and connect_pending_ keeps
    // its earlier value.
    TFlagGuard connecting(connecting_);
    if (OnBeforeConnect) OnBeforeConnect(this);
    result = DoConnect();
    AfterConnect();
    if (OnAfterConnect) OnAfterConnect(this);
  }
  connect_pending_ = refresh_on_connect_;
  return result;
}

bool TMetaDatabase::Disconnect() {
  TFlagGuard disconnecting(disconnecting_);
  // The handler still sees the filled change log and tables, because DoDisconnect empties them
  // only afterwards.
  if (OnBeforeDisconnect) OnBeforeDisconnect(this);
  return DoDisconnect();
}

TMetaTable* TMetaDatabase::FindTable(const std::string& name, bool refresh_if_expired) {
  TMetaTable* table = Tables().FindByQualifiedName(name);
  if (table && refresh_if_expired) table->RefreshIfExpired();
  return table;
}

TMetaItemsCollection* TMetaDatabase::FindTableCollection(const std::type_info& item_class,
                                                         const std::string& table_name,
                                                         bool refresh_if_expired) {
  // False is passed so that the table itself is not refreshed; only the collection asked for is,
  // further down.
  TMetaTable* table = FindTable(table_name, false);
  if (!table) return nullptr;
  TMetaItemsCollection* collection = table->GetCollectionOf(item_class);
  if (collection && refresh_if_expired) collection->RefreshIfExpired();
  return collection;
}

TMetaFields* TMetaDatabase::FindTableFields(const std::string& table_name,
                                            bool refresh_if_expired) {
  // A missing table and a collection of another type both end as nullptr, since dynamic_cast turns
  // a null pointer into null.
  return dynamic_cast<TMetaFields*>(
      FindTableCollection(typeid(TMetaField), table_name, refresh_if_expired));
}

TMetaField* TMetaDatabase::FindTableItem(const std::string& table_name,
                                         const std::string& item_name, bool refresh_if_expired) {
  // An expired field list is refreshed before the name is looked up, so the search runs on the
  // updated list.
  TMetaFields* fields = FindTableFields(table_name, refresh_if_expired);
  return fields ? fields->FindByQualifiedName(item_name) : nullptr;
}

// Host, login and password are read through the virtual getters, so a subclass that overrides one
// passes on its own value. SetupHost calls this while the host is disconnected.
void TMetaDatabase::AssignToHost(THost* host) {
  if (!host) return;
  host->SetHost(GetHost());
  host->SetLogin(GetLogin());
  host->SetPassword(GetPassword());
  host->SetUseTransactions(use_transactions_);
}

void TMetaDatabase::SetHost(const std::string& value) {
  if (value != host_) host_ = value;
}

bool TMetaDatabase::DoConnect() {
  // True here means only that nothing speaks against going on. This class opens no connection and
  // leaves connected_ as it is; both are up to a subclass.
  if (!login_prompt_) return true;
  // The hook is held as a copy, so it stays callable even if another one is installed while the
  // dialog is open.
  const TLoginDialogHook dialog = LoginDialogHook();
  if (!dialog) return true;  // no dialog in this program: nothing to ask
  // The dialog works on local variables: the current login is proposed, the password starts empty
  // instead of showing the stored one. A refusal therefore changes nothing, while a confirmation
  // goes through the setters and logs what differs.
  std::string login = login_;
  std::string password;
  if (!dialog(GetName(), login, password)) return false;
  SetLogin(login);
  SetPassword(password);
  return true;
}

bool TMetaDatabase::DoDisconnect() {
  ModifyList().Clear();
  TMetaTables& tables = Tables();
  tables.Clear();
  // The emptied list no longer reflects the server: the next lookup reads it again.
  tables.SetRefreshed(false);
  // This comes after the clearing, so that changes the list may have recorded while being emptied
  // are dropped as well.
  tables.ClearChanges(false);
  // The database's own log is counted again at the end, so an entry added to it while the tables
  // were emptied would give false.
  return ModifyList().Count() == 0;
}

// The base has no way to run SQL. A subclass that offers it overrides this and does not call the
// inherited method, which only throws.
void TMetaDatabase::ExecSQL(const std::string&) {
  throw EAbstractError();
}
void TMetaDatabase::ExecScript(const std::string&) {
  throw EAbstractError();
}

void TMetaDatabase::SetLogin(const std::string& value) {
  // Without this test, setting the same login again would log a change, and GetModified would
  // report the database as modified.
  if (value == login_) return;
  login_ = value;
  LogChange(mkChanged);
}

void TMetaDatabase::SetPassword(const std::string& value) {
  if (value == password_) return;
  password_ = value;
  LogChange(mkChanged);
}

bool TMetaDatabase::CollectionUsesQualifier(const TMetaItemsCollection*) const {
  return false;
}

std::string TMetaDatabase::GetQuoteFormat() const {
  throw EAbstractError();
}
// ConnectRouteOf reads the port of whatever database it is given, so a class must override this
// before a route or a connect failure can be described for it.
std::string TMetaDatabase::GetPort() const {
  throw EAbstractError();
}
void TMetaDatabase::SetPort(const std::string&) {
  throw EAbstractError();
}

// The source is read through its virtual getters, but the target's fields are written directly.
// Tables are not copied, which is the main difference from Assign.
void TMetaDatabase::AssignConnection(const TPersistent& source) {
  const auto* other = dynamic_cast<const TMetaDatabase*>(&source);
  if (!other || other == this) return;
  alias_ = other->alias_;
  name_ = other->GetName();
  host_ = other->GetHost();
  login_ = other->GetLogin();
  password_ = other->GetPassword();
  login_prompt_ = other->GetLoginPrompt();
  use_transactions_ = other->use_transactions_;
  refresh_on_connect_ = other->refresh_on_connect_;
}

// The settings are exchanged while the host is disconnected. If AssignToHost throws, a host that
// was connected is connected again before the error goes on to the caller; one that was not
// connected stays that way in both cases.
void TMetaDatabase::SetupHost(THost* host) {
  if (!host) return;
  const bool was_connected = host->GetConnected();
  if (was_connected) host->Disconnect();
  try {
    AssignToHost(host);
  } catch (...) {
    if (was_connected) host->Connect();
    throw;
  }
  if (was_connected) host->Connect();
}

void TMetaDatabase::Assign(const TPersistent& source) {
  TMetaObject::Assign(source);
  const auto* other = dynamic_cast<const TMetaDatabase*>(&source);
  // A source that is not a database gets only the object assignment above. Fields such as
  // connected_ and connect_pending_ are not in the list below, as they describe the state of one
  // particular object.
  if (!other || other == this) return;
  Tables().Assign(other->Tables());
  alias_ = other->alias_;
  host_ = other->GetHost();
  login_ = other->GetLogin();
  password_ = other->GetPassword();
  login_prompt_ = other->login_prompt_;
  use_transactions_ = other->use_transactions_;
  refresh_on_connect_ = other->refresh_on_connect_;
}

void TMetaDatabase::DoRefresh() {
  TMetaObject::DoRefresh();
  // The tables are asked after the inherited refresh, and an unmodified table list is left as it
  // is.
  if (Tables().GetModified()) Tables().Refresh();
}

bool TMetaDatabase::GetModified() const {
  // A change in the tables makes the database modified even when its own log is empty. With an
  // empty log this call can create the table list, although the method is const.
  return ModifyList().Count() > 0 || Tables().GetModified();
}

void TMetaDatabase::ClearChanges(bool keep) {
  TMetaObject::ClearChanges(keep);
  Tables().ClearChanges(false);
}

TManagerDatabase::~TManagerDatabase() = default;

const TClassInfo& TManagerDatabase::StaticClassInfo() {
  static const TClassInfo info{"TManagerDatabase", &TMetaDatabase::StaticClassInfo(), {}};
  return info;
}

TToDoItems& TManagerDatabase::ToDoItems() const {
  if (!to_do_items_) {
    to_do_items_ = const_cast<TManagerDatabase*>(this)->CreateToDoItems();
    // An override of CreateToDoItems may return null; a plain list then takes its place, so the
    // reference returned is always valid.
    if (!to_do_items_) to_do_items_ = std::make_unique<TToDoItems>();
  }
  return *to_do_items_;
}

void TManagerDatabase::SetToDoItems(const TToDoItems& value) {
  if (&value != &ToDoItems()) ToDoItems().Assign(value);
}

void TManagerDatabase::SetTreeHiddenObjs(const TStringList& value) {
  // The contents are copied into the list already owned, so references obtained earlier from
  // TreeHiddenObjs() stay valid.
  if (&value != tree_hidden_objs_.get()) tree_hidden_objs_->Assign(value);
}

std::unique_ptr<TObject> TManagerDatabase::CreateQuery(const std::string&) {
  return nullptr;
}

namespace {

// Shared by AssignConnection and Assign, so a new field that both should copy is added here once.
// The to-do entries are left out because only Assign copies them.
void CopyManagerFolders(TManagerDatabase& to, const TManagerDatabase& from) {
  to.SQLLog = from.SQLLog;
  to.AutoConnect = from.AutoConnect;
  to.MetaLog = from.MetaLog;
  to.ImportDir = from.ImportDir;
  to.ExportDir = from.ExportDir;
  to.MetaLogFile = from.MetaLogFile;
  to.MetaDir = from.MetaDir;
  to.ExportLastDir = from.ExportLastDir;
  to.ImportLastDir = from.ImportLastDir;
  to.SQLLogFile = from.SQLLogFile;
  to.HTMLDir = from.HTMLDir;
  to.BackupDir = from.BackupDir;
  to.DBFontCharset = from.DBFontCharset;
  to.SetTreeHiddenObjs(from.TreeHiddenObjs());
  to.DBConnectionType = from.DBConnectionType;
}

}  // namespace

void TManagerDatabase::AssignConnection(const TPersistent& source) {
  if (const auto* other = dynamic_cast<const TManagerDatabase*>(&source); other && other != this) {
    CopyManagerFolders(*this, *other);
    SetAskedNotToRefreshOnConnect(other->AskedNotToRefreshOnConnect());
  }
  // This is called for every source, so a plain TMetaDatabase still hands over its connection
  // settings even though it has no folders to copy.
  TMetaDatabase::AssignConnection(source);
}

void TManagerDatabase::Assign(const TPersistent& source) {
  TMetaDatabase::Assign(source);
  // A source that is only a TMetaDatabase stops here: the target keeps its own folders, logs and
  // to-do entries.
  if (const auto* other = dynamic_cast<const TManagerDatabase*>(&source); other && other != this) {
    CopyManagerFolders(*this, *other);
    SetToDoItems(other->ToDoItems());
  }
}

namespace {

TPropInfo StringProp(std::string name, std::function<std::string(TPersistent&)> get,
                     std::function<void(TPersistent&, const std::string&)> set) {
  TPropInfo p;
  p.name = std::move(name);
  p.kind = TTypeKind::tkLString;
  p.type_name = "String";
  p.get_string = std::move(get);
  p.set_string = std::move(set);
  return p;
}

// Also used for booleans, which are passed as an enumeration with BooleanTypeInfo and travel as
// the numbers 0 and 1.
TPropInfo OrdinalProp(std::string name, std::string type_name, const TEnumInfo* info,
                      std::function<std::int64_t(TPersistent&)> get,
                      std::function<void(TPersistent&, std::int64_t)> set) {
  TPropInfo p;
  p.name = std::move(name);
  p.kind = TTypeKind::tkEnumeration;
  p.type_name = std::move(type_name);
  p.enum_info = info;
  p.get_ordinal = std::move(get);
  p.set_ordinal = std::move(set);
  return p;
}

// Property closures receive a plain TPersistent. Casting to a reference throws std::bad_cast when
// the object is of another class, so a property applied to the wrong object fails at once.
TMetaDatabase& Db(TPersistent& o) {
  return dynamic_cast<TMetaDatabase&>(o);
}
TManagerDatabase& Mdb(TPersistent& o) {
  return dynamic_cast<TManagerDatabase&>(o);
}

// The member pointer is captured by value, so one function serves all the plain string fields.
// Writes go straight to the field and log nothing.
TPropInfo ManagerStringProp(std::string name, std::string TManagerDatabase::*field) {
  return StringProp(
      std::move(name), [field](TPersistent& o) { return Mdb(o).*field; },
      [field](TPersistent& o, const std::string& v) { Mdb(o).*field = v; });
}

// Any number other than 0 is stored as true and read back as 1, so writing 5 gives 1.
TPropInfo ManagerBoolProp(std::string name, bool TManagerDatabase::*field) {
  return OrdinalProp(
      std::move(name), "Boolean", &BooleanTypeInfo(),
      [field](TPersistent& o) -> std::int64_t { return (Mdb(o).*field) ? 1 : 0; },
      [field](TPersistent& o, std::int64_t v) { Mdb(o).*field = v != 0; });
}

}  // namespace

// A new TPropInfo is built on each call. Names are compared with regard to letter case, so "alias"
// is not found and ends in the exception at the bottom. The properties down to "UseTransactions"
// work on any TMetaDatabase; the later ones cast to TManagerDatabase and throw std::bad_cast for
// another object.
TPropInfo DatabasePropInfo(std::string_view name) {
  const std::string n(name);
  if (n == "Alias")
    return StringProp(
        n, [](TPersistent& o) { return Db(o).Alias(); },
        [](TPersistent& o, const std::string& v) { Db(o).SetAlias(v); });
  if (n == "Cached")
    return OrdinalProp(
        n, "Boolean", &BooleanTypeInfo(),
        [](TPersistent& o) -> std::int64_t { return Db(o).Cached(); },
        [](TPersistent& o, std::int64_t v) { Db(o).SetCached(v != 0); });
  if (n == "Host")
    return StringProp(
        n, [](TPersistent& o) { return Db(o).GetHost(); },
        [](TPersistent& o, const std::string& v) { Db(o).SetHost(v); });
  if (n == "LoginPrompt")
    return OrdinalProp(
        n, "Boolean", &BooleanTypeInfo(),
        [](TPersistent& o) -> std::int64_t { return Db(o).GetLoginPrompt(); },
        [](TPersistent& o, std::int64_t v) { Db(o).SetLoginPrompt(v != 0); });
  if (n == "Login")
    return StringProp(
        n, [](TPersistent& o) { return Db(o).GetLogin(); },
        [](TPersistent& o, const std::string& v) { Db(o).SetLogin(v); });
  if (n == "Password")
    return StringProp(
        n, [](TPersistent& o) { return Db(o).GetPassword(); },
        [](TPersistent& o, const std::string& v) { Db(o).SetPassword(v); });
  if (n == "UseTransactions")
    return OrdinalProp(
        n, "Boolean", &BooleanTypeInfo(),
        [](TPersistent& o) -> std::int64_t { return Db(o).UseTransactions(); },
        [](TPersistent& o, std::int64_t v) { Db(o).SetUseTransactions(v != 0); });
  if (n == "DBConnectionType")
    return OrdinalProp(
        n, DBConnectionTypeInfo().name, &DBConnectionTypeInfo(),
        [](TPersistent& o) -> std::int64_t { return static_cast<int>(Mdb(o).DBConnectionType); },
        [](TPersistent& o, std::int64_t v) {
          // The range test comes before the cast: 0 to 2 are stored, while 3 is ignored and the
          // earlier value stays.
          if (DBConnectionTypeInfo().InRange(v))
            Mdb(o).DBConnectionType = static_cast<TDBConnectionType>(v);
        });
  if (n == "DBFontCharset")
    return OrdinalProp(
        n, DatabaseFontCharsetInfo().name, &DatabaseFontCharsetInfo(),
        [](TPersistent& o) -> std::int64_t { return static_cast<int>(Mdb(o).DBFontCharset); },
        [](TPersistent& o, std::int64_t v) {
          // The same rule for the 19 charsets: 18 is stored as dfcOEM_CHARSET, 19 is ignored.
          if (DatabaseFontCharsetInfo().InRange(v))
            Mdb(o).DBFontCharset = static_cast<TDatabaseFontCharset>(v);
        });
  if (n == "MetaDir") return ManagerStringProp(n, &TManagerDatabase::MetaDir);
  if (n == "ExportDir") return ManagerStringProp(n, &TManagerDatabase::ExportDir);
  if (n == "ImportDir") return ManagerStringProp(n, &TManagerDatabase::ImportDir);
  if (n == "ExportLastDir") return ManagerStringProp(n, &TManagerDatabase::ExportLastDir);
  if (n == "ImportLastDir") return ManagerStringProp(n, &TManagerDatabase::ImportLastDir);
  if (n == "HTMLDir") return ManagerStringProp(n, &TManagerDatabase::HTMLDir);
  if (n == "BackupDir") return ManagerStringProp(n, &TManagerDatabase::BackupDir);
  if (n == "MetaLogFile") return ManagerStringProp(n, &TManagerDatabase::MetaLogFile);
  if (n == "SQLLogFile") return ManagerStringProp(n, &TManagerDatabase::SQLLogFile);
  if (n == "MetaLog") return ManagerBoolProp(n, &TManagerDatabase::MetaLog);
  if (n == "SQLLog") return ManagerBoolProp(n, &TManagerDatabase::SQLLog);
  if (n == "AutoConnect") return ManagerBoolProp(n, &TManagerDatabase::AutoConnect);
  // These two get no setter. The getter hands out the address of the object the database owns, so
  // a reader fills it in place, must not delete it and may use it only while the database exists.
  if (n == "ToDoItems" || n == "TreeHiddenObjs") {
    TPropInfo p;
    p.name = n;
    p.kind = TTypeKind::tkClass;
    if (n == "ToDoItems") {
      p.type_name = "TToDoItems";
      p.get_object = [](TPersistent& o) -> TObject* { return &Mdb(o).ToDoItems(); };
    } else {
      p.type_name = "TStringList";
      p.get_object = [](TPersistent& o) -> TObject* { return &Mdb(o).TreeHiddenObjs(); };
    }
    return p;
  }
  throw std::invalid_argument("no published database property " + n);
}

void LogChildChange(TMetaObject& object, const std::string& text) {
  object.ModifyList().AddChange(mkChildDropped, text);
}

// ---------------------------------------------------------------------------------------------
// Lists of registrations

void TMetaDatabases::GetHostList(TStringList* list) {
  if (!list) return;
  TUpdateGuard update(*list);
  list->Clear();
  for (int i = 0; i < Count(); ++i) {
    const std::string host = GetItem(i)->GetHost();
    // The first occurrence decides the position: hosts "db1", "db2", "db1" give "db1", "db2". An
    // empty host is listed too, also once.
    if (list->IndexOf(host) < 0) list->Add(host);
  }
}

TMetaDatabase* TMetaDatabases::GetItems(int index) const {
  // An index equal to Count() is already out of range, so an empty list refuses even 0.
  if (index < 0 || index >= Count())
    throw EListError("Index out of bounds: TMetaDatabases.GetItems");
  return GetItem(index);
}

int TMetaDatabases::IndexOfAlias(const std::string& alias) const {
  // The comparison is exact, so "Main" and "main" are different aliases and SetAlias accepts both
  // in one list.
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Alias() == alias) return i;
  return -1;
}

TMetaDatabase* TMetaDatabases::FindByAlias(const std::string& alias) const {
  const int index = IndexOfAlias(alias);
  return index >= 0 ? GetItem(index) : nullptr;
}

const TClassInfo& TManagerDatabases::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TManagerDatabases>("TManagerDatabases", &TPersistent::StaticClassInfo())
          .Boolean("Encrypted", &TManagerDatabases::Encrypted)
          .Build();
  return info;
}

void TManagerDatabases::Assign(const TPersistent& source) {
  // A source of another list class leaves Encrypted unchanged and is passed on to the inherited
  // Assign alone.
  if (const auto* other = dynamic_cast<const TManagerDatabases*>(&source))
    Encrypted = other->Encrypted;
  TMetaDatabases::Assign(source);
}

void TManagerDatabases::DoRefreshList() {
  // The registrations are refreshed in place, in list order. An exception from one of them ends
  // the loop, and those after it are not refreshed.
  for (int i = 0; i < Count(); ++i) GetItem(i)->Refresh();
}

}  // namespace dv
