/*
 * Keeps flat lists of a database's triggers and foreign keys, each entry holding a name and its
 * table's name rather than a pointer to the object. A lookup refreshes the list if it is no longer
 * valid, finds the matching entry and lets that entry resolve the object through its table's own
 * collection. The trigger list is filled from one information_schema query, the foreign key list
 * from the table objects the database already holds. Both are rebuilt from empty under an update
 * guard.
 */
#include "metadata/mysql/my_name_lists.h"

#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_table.h"
#include "metadata/mysql/my_triggers.h"
#include "platform/dataset.h"
#include "platform/update_guard.h"

namespace dv {

namespace {

// Servers from 3.23.44 know foreign keys.
constexpr std::int32_t kMyForeignKeysFrom = 32344;

}  // namespace

// ---- TMyListItem ------------------------------------------------------------------------------

const TClassInfo& TMyListItem::StaticClassInfo() {
  using T = TMyListItem;
  static const TClassInfo info = [] {
    TPropInfo system;
    system.name = "System";
    system.kind = TTypeKind::tkEnumeration;
    system.type_name = "Boolean";
    system.enum_info = &BooleanTypeInfo();
    system.get_ordinal = [](TPersistent& o) -> std::int64_t {
      return static_cast<T&>(o).GetSystem() ? 1 : 0;
    };
    system.set_ordinal = [](TPersistent&, std::int64_t) {};  // read-only
    return TClassInfoBuilder<T>("TMyListItem", &TMetaNamedItem::StaticClassInfo())
        .String("TableName", &T::TableName)
        .String("Comment", &T::Comment)
        .Add(std::move(system))
        // The database the list belongs to, stored by its name only.
        .Reference<TMyDatabase>(
            "Database", [](T& item) { return item.Database(); }, {}, "TMyDatabase",
            [](TMyDatabase& database) { return database.GetName(); })
        .Build();
  }();
  return info;
}

TMyDatabase* TMyListItem::Database() const {
  // The owning collection is the only link to the database, so an item outside a TMyList has none,
  // and the GetObject methods below then return null.
  if (const auto* list = dynamic_cast<const TMyList*>(GetCollection())) return list->Database();
  return nullptr;
}

void TMyListItem::Assign(const TPersistent& source) {
  TMetaNamedItem::Assign(source);
  if (const auto* other = dynamic_cast<const TMyListItem*>(&source); other && other != this) {
    TableName = other->TableName;
    system_ = other->GetSystem();
    Comment = other->Comment;
  }
}

// ---- TMyList ----------------------------------------------------------------------------------

TMyList::TMyList(TMyDatabase* database, TItemFactory factory)
    : TRefreshableMetaCollection(std::move(factory)), database_(database) {}

TMetaObject* TMyList::GetOwnerObject() const {
  return database_;
}

void TMyList::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TMyList*>(&source);
  if (!other) {
    TRefreshableMetaCollection::Assign(source);
    return;
  }
  // Without this check Clear would empty the source before anything was copied.
  if (other == this) return;
  TUpdateGuard update(*this);
  Clear();
  // Add creates the entry through this list's own factory, so the entry type follows the target
  // list, not the source.
  for (int i = 0; i < other->Count(); ++i) Add()->Assign(*other->GetItem(i));
}

TMetaNamedItem* TMyList::FindItem(const std::string& name, const std::string& table_name,
                                  bool case_sensitive) {
  const TMetaObject* owner = GetOwnerObject();
  const bool owner_is_new = owner && owner->ModifyList().HasKind(mkCreated);
  // A database whose log holds mkCreated is not asked for its list, and a lookup made while a
  // refresh is running must not start another one.
  if (!IsRefreshValid() && !RefreshRunning() && !owner_is_new) Refresh();
  auto same = [case_sensitive](const std::string& a, const std::string& b) {
    return case_sensitive ? a == b : AnsiSameText(a, b);
  };
  for (int i = 0; i < Count(); ++i) {
    TMyListItem* item = GetItem(i);
    if (!same(item->Name(), name)) continue;
    // An empty table name matches every table. With fk1 on both t1 and t2, a search for fk1 alone
    // gives the entry that comes first, while adding t2 gives the second.
    if (!table_name.empty() && !same(item->TableName, table_name)) continue;
    // The search ends at the first matching entry, even when that entry can't resolve its object
    // and gives null.
    return item->GetObject();
  }
  return nullptr;
}

void TMyList::DoRefreshList() {
  TUpdateGuard update(*this);
  // Clearing comes before the statement is asked for, so a list with no statement to run ends up
  // empty instead of keeping old rows.
  Clear();
  const std::string sql = GetListSQL();
  if (sql.empty()) return;
  ExecForEachRow(database_, sql, 0,
                 [this](TDataSet& dataset, std::int32_t) { ReadListRow(dataset); });
}

// ---- triggers ---------------------------------------------------------------------------------

const TClassInfo& TMyTriggerItem::StaticClassInfo() {
  static const TClassInfo info{"TMyTriggerItem", &TMyListItem::StaticClassInfo(), {}};
  return info;
}

TMetaObject* TMyTriggerItem::GetObject() {
  TMyDatabase* database = Database();
  TMyTriggers* triggers = database ? database->GetTableTriggers(TableName, false) : nullptr;
  if (!triggers) return nullptr;
  // What is already loaded is tried first; only a miss leads to RefreshIfExpired and a second
  // search, which may still give null.
  if (TMyTrigger* trigger = triggers->FindByName(Name())) return trigger;
  triggers->RefreshIfExpired();
  return triggers->FindByName(Name());
}

TMyTriggerList::TMyTriggerList(TMyDatabase* database)
    : TMyList(database, MetaItemFactory<TMyTriggerItem>()) {}

std::string TMyTriggerList::GetListSQL() {
  TMyDatabase* database = Database();
  // The empty text makes DoRefreshList stop before it sends anything, so servers below
  // kMyTriggersFrom are never asked for this catalogue table.
  if (!database || database->ServerVersion < kMyTriggersFrom) return {};
  return "select tr.TRIGGER_SCHEMA as trigschema, tr.TRIGGER_NAME as trigname, "
         "tr.EVENT_OBJECT_TABLE as objname from information_schema.triggers as tr where "
         "tr.EVENT_OBJECT_SCHEMA=" +
         MyQuoteIfNeeded(database->GetName(), database);
}

void TMyTriggerList::ReadListRow(TDataSet& dataset) {
  TMyDatabase* database = Database();
  // The catalogue compares the schema without regard to letter case; a schema whose name
  // differs only by case is another database where the server keeps names as given.
  const std::string schema = dataset.FieldByName("trigschema").AsString();
  // For a database named Shop, a row with schema shop is kept when LowerCaseNames is set and
  // skipped when it is not. The test comes before Add, so a skipped row leaves no blank entry
  // behind.
  if (database && (database->LowerCaseNames ? !AnsiSameText(schema, database->GetName())
                                            : schema != database->GetName()))
    return;
  TMyListItem* item = Add();
  item->SetName(dataset.FieldByName("trigname").AsString());
  item->TableName = dataset.FieldByName("objname").AsString();
}

// ---- foreign keys -----------------------------------------------------------------------------

const TClassInfo& TMyFKItem::StaticClassInfo() {
  static const TClassInfo info{"TMyFKItem", &TMyListItem::StaticClassInfo(), {}};
  return info;
}

TMetaObject* TMyFKItem::GetObject() {
  TMyDatabase* database = Database();
  TMyForeignKeys* keys = database ? database->GetTableForeignKeys(TableName, false) : nullptr;
  if (!keys) return nullptr;
  // Works in the same two steps as the trigger lookup: the loaded keys first, then once more after
  // RefreshIfExpired.
  if (TMyForeignKey* key = keys->FindByName(Name())) return key;
  keys->RefreshIfExpired();
  return keys->FindByName(Name());
}

TMyFKList::TMyFKList(TMyDatabase* database) : TMyList(database, MetaItemFactory<TMyFKItem>()) {}

void TMyFKList::DoRefreshList() {
  TMyDatabase* database = Database();
  // Versions compare as major * 10000 + minor * 100 + release: 3.23.44 gives 32344 and passes,
  // 3.23.43 gives 32343 and returns here.
  if (!database || database->ServerVersion < kMyForeignKeysFrom) return;
  TUpdateGuard update(*this);
  Clear();
  const TMyTables& tables = database->MyTables();
  for (int i = 0; i < tables.Count(); ++i) {
    // The qualified call picks the TMetaTables version of GetItem and bypasses overrides; the cast
    // then leaves out entries that are not a TMyTable.
    const auto* table = dynamic_cast<const TMyTable*>(tables.TMetaTables::GetItem(i));
    if (!table) continue;
    const TMyForeignKeys& keys = table->ForeignKeys();
    for (int k = 0; k < keys.Count(); ++k) {
      TMyListItem* item = Add();
      item->SetName(keys.GetItem(k)->Name());
      // GetObject needs the table name to find the collection that holds the key, as the key's
      // name alone does not lead there.
      item->TableName = table->Name();
    }
  }
}

}  // namespace dv
