// The database-independent machinery of the schema tree: named items and their collections
// (lookup with a case rule and an optional qualifier), collections that read their list from
// the server and remember when, metadata objects with a change log, and three small shared
// pieces: interface access without reference counting, the process-wide lock object and the
// lookup of user-visible texts.
//
// Collections own their items; lookups give nullptr for unknown names and never raise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/collection.h"
#include "platform/exceptions.h"
#include "platform/persistent.h"

namespace dv {

class TStringList;
class TMetaObject;
class TMetaRepository;
class TRefreshableMetaCollection;

using TNotifyEvent = std::function<void(TObject* sender)>;

// The class library's error for an operation a class does not implement.
class EAbstractError : public Exception {
 public:
  EAbstractError() : Exception("Abstract Error") {}
};

// ---------------------------------------------------------------------------------------------
// Millisecond tick counter

// The tick counter of the refresh stamps: milliseconds of the monotonic clock, as an unsigned
// 32-bit value that wraps around after about 49.7 days.
std::uint32_t MetaTickCount();
// Replaces the counter (tests); nullptr restores the monotonic clock.
using TTickCountSource = std::uint32_t (*)();
void SetMetaTickCountSource(TTickCountSource source);

// The expiry interval of every object and list, in milliseconds (about 13.9 hours).
inline constexpr std::int32_t kDefaultRefreshInterval = 50000000;

// ---------------------------------------------------------------------------------------------
// Resource texts

// Replaces Text, which holds the built-in English Default, by a translation.
using TResourceTextHook = std::function<void(const std::string& ident,
                                             const std::string& default_text, std::string& text)>;
// Installs the hook (an empty function removes it). Nothing installs one by default.
void SetResourceTextHook(TResourceTextHook hook);
// Text <- Default, then the hook when installed may replace it.
void GetLocalizedResString(const std::string& ident, const std::string& default_text,
                           std::string& text);
std::string GetLocalizedResString(const std::string& ident, const std::string& default_text);

// ---------------------------------------------------------------------------------------------
// Name texts

// The part of Text after the first Separator when Separator occurs, at least one character
// follows it and no "(" stands before it; otherwise Text unchanged.
std::string TextAfter(std::string_view text, std::string_view separator);
// The part before the first Separator under the same conditions; otherwise empty.
std::string TextBefore(std::string_view text, std::string_view separator);

// Lower case of UTF-8 text for ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters
// (other characters stay as they are).
std::string AnsiLowerCase(std::string_view text);
// Case-insensitive equality under AnsiLowerCase.
bool AnsiSameText(std::string_view a, std::string_view b);

// Format (a format with one "%s") applied to Name. A format that wraps the name in one quote
// character on each side ("`%s`", "\"%s\"") doubles that character inside the name, so that a
// name holding it stays one identifier.
std::string QuoteNameWithFormat(std::string_view format, std::string_view name);

// ---------------------------------------------------------------------------------------------
// Interface access

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

// An interface is an abstract class; QueryInterface looks it up by its type.
class IInterface {
 public:
  // S_OK and *object set when the object offers the interface, else E_NOINTERFACE and nullptr.
  virtual HRESULT QueryInterface(const std::type_info& iid, void** object) = 0;
  virtual std::int32_t AddRef() = 0;
  virtual std::int32_t Release() = 0;

 protected:
  ~IInterface() = default;
};

// The interface I of an object, or nullptr.
template <class I>
I* Supports(IInterface* object) {
  void* result = nullptr;
  if (!object || object->QueryInterface(typeid(I), &result) != S_OK) return nullptr;
  return static_cast<I*>(result);
}

// IInterface without reference counting: the object is never freed by a release.
class TUnknownBase : public TObject, public IInterface {
 public:
  HRESULT QueryInterface(const std::type_info& iid, void** object) override;
  std::int32_t AddRef() override { return 1; }
  std::int32_t Release() override { return 0; }

 protected:
  // The interfaces the class offers: a descendant answers its own and asks the inherited one.
  virtual bool GetInterface(const std::type_info& iid, void** object);
};

// ---------------------------------------------------------------------------------------------
// Process-wide lock object

// One instance per process. Acquire returns it with its lock entered and one reference added;
// Release drops the reference and leaves the lock. The lock is recursive: a thread that holds it
// may acquire it again. The instance lives as long as the process.
class TSingletonRegister : public TObject {
 public:
  static TSingletonRegister& Acquire();
  void Release();

  void Enter() { lock_.lock(); }
  void Leave() { lock_.unlock(); }
  int RefCount();

 private:
  TSingletonRegister() = default;
  static TSingletonRegister& Instance();

  std::recursive_mutex lock_;
  int ref_count_ = 0;
};

// Holds a reference (and the lock) for its lifetime.
class TSingletonRegisterReference {
 public:
  TSingletonRegisterReference() : register_(TSingletonRegister::Acquire()) {}
  ~TSingletonRegisterReference() { register_.Release(); }
  TSingletonRegisterReference(const TSingletonRegisterReference&) = delete;
  TSingletonRegisterReference& operator=(const TSingletonRegisterReference&) = delete;

 private:
  TSingletonRegister& register_;
};

// ---------------------------------------------------------------------------------------------
// Change log

// Stored numbers of the kinds of change; 0 and 9 are never recorded.
enum TModifyKind : std::uint8_t {
  mkNone = 0,
  mkCreated = 1,       // text: the name
  mkDropped = 2,       // text: the name
  mkRenamed = 3,       // text: the name before the change
  mkChanged = 4,       // text: the name
  mkChildDropped = 5,  // text: the child's drop script
  mkRefreshed = 6,     // text: the name
  mkApplied = 7,       // text: the name
  mkCancelled = 8,     // text: the name
  mkUnused9 = 9,
  mkRedefined = 10,  // text: the definition before the change
  mkUndo = 11,       // text: a statement that undoes an applied step
  mkDescriptionChanged = 12,
  mkQualifierChanged = 13,
};

class TModifyItem : public TObject {
 public:
  TModifyItem(std::uint8_t kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  std::uint8_t Kind() const { return kind_; }
  const std::string& Text() const { return text_; }

 private:
  std::uint8_t kind_;
  std::string text_;
};

// Owns its entries. Acceptance rules (CanAdd) keep it free of repeats and of changes that
// mean nothing for an object not yet on the server; a refresh, an apply or a cancel empties
// it and a drop replaces everything logged before.
class TModifyList : public TObject {
 public:
  TModifyList() = default;
  TModifyList(const TModifyList&) = delete;
  TModifyList& operator=(const TModifyList&) = delete;

  int Count() const { return static_cast<int>(entries_.size()); }
  // Raises EListError for a bad index.
  TModifyItem* Items(int index) const;
  void Delete(int index);
  void Clear() { entries_.clear(); }

  // A new entry of the list's entry class.
  virtual std::unique_ptr<TModifyItem> GetItemClass(std::uint8_t kind, const std::string& text);
  // Whether an entry of the list's entry class.
  virtual bool IsItemClass(const TModifyItem& entry) const;
  // The acceptance rules; clears the log for kinds 2, 6, 7 and 8 whatever the answer.
  virtual bool CanAdd(std::uint8_t kind, const std::string& text);
  // The first entry of that kind whose text equals Text exactly (any text when Text is empty).
  virtual TModifyItem* FindEntry(std::uint8_t kind, const std::string& text) const;

  // Index of the new entry, or -1 when refused.
  int AddChange(std::uint8_t kind, const std::string& text);
  // Appends Entry when it is accepted (index), else frees it (-1).
  int AddEntry(std::unique_ptr<TModifyItem> entry);
  bool HasKind(std::uint8_t kind) const { return IndexOfKind(kind) >= 0; }
  int IndexOfKind(std::uint8_t kind) const;

 private:
  std::vector<std::unique_ptr<TModifyItem>> entries_;
};

// ---------------------------------------------------------------------------------------------
// Named items and collections

class TMetaNamedItemCollection;

class TMetaNamedItem : public TCollectionItem {
 public:
  // Collection: the collection that is making the item (nullptr for an item on its own); the
  // item can reach it from its constructor on.
  explicit TMetaNamedItem(TMetaNamedItemCollection* collection = nullptr)
      : creating_in_(collection) {}

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const std::string& Name() const { return name_; }
  const std::string& Qualifier() const { return qualifier_; }
  virtual void SetName(const std::string& value) { name_ = value; }
  virtual void SetQualifier(const std::string& value) { qualifier_ = value; }
  // Appended to the full name; empty here.
  virtual std::string GetNameSuffix(bool quoted) const;
  // Whether the item is a system object (never here).
  virtual bool GetSystem() const { return false; }

  // Qualifier, separator and name (the qualifier only where the collection uses one), quoted
  // with the collection's format when Quoted; the suffix when WithSuffix.
  std::string GetFullName(bool quoted = false, bool with_suffix = false) const;
  // The collection that holds the item; nullptr when none.
  TMetaNamedItemCollection* GetCollection() const;

  // From a named item: its name and qualifier (through SetName and SetQualifier).
  void Assign(const TPersistent& source) override;

 protected:
  std::string name_;
  std::string qualifier_;

 private:
  friend class TMetaNamedItemCollection;  // forgets creating_in_ when it goes
  TMetaNamedItemCollection* creating_in_;
};

class TMetaNamedItemCollection : public TCollection {
 public:
  // Makes an item in the given collection.
  using TItemFactory =
      std::function<std::unique_ptr<TMetaNamedItem>(TMetaNamedItemCollection* collection)>;

  explicit TMetaNamedItemCollection(TItemFactory factory);
  ~TMetaNamedItemCollection() override;

  int CountAtRefresh() const { return count_at_refresh_; }

  // True when the item count differs from CountAtRefresh.
  virtual bool GetModified() const;
  // Keep false: CountAtRefresh <- the current count.
  virtual void ClearChanges(bool keep);
  virtual std::string GetQualifierSeparator() const { return "."; }
  // A format with one "%s" that quotes a name.
  virtual std::string GetQuoteFormat() const { return "%s"; }
  virtual bool IsCaseSensitive() const { return true; }
  // Lists the items' full names (or, with a qualifier, the bare names of the items of that
  // qualifier); repeated names of a case-sensitive collection are listed once. NonSystemList
  // (optional) receives the full names of the items that are no system objects.
  virtual void GetNames(TStringList* list, bool clear_first, TStringList* non_system_list,
                        const std::string& qualifier);
  // An exact (byte-wise) name match wins; otherwise the last match under the case rule.
  virtual TMetaNamedItem* FindItem(const std::string& name, const std::string& qualifier,
                                   bool ignore_case);
  // Moves a new item to its place in name order (see the source); returns the item in its
  // place, which may be a new object: Item itself is then freed.
  virtual TMetaNamedItem* SortItem(TMetaNamedItem* item);
  virtual bool UsesQualifier() const { return false; }

  TMetaNamedItem* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return FindItem(name, qualifier, false);
  }
  // Text may be "qualifier.name" where the collection uses qualifiers.
  TMetaNamedItem* FindByQualifiedName(const std::string& text);
  int IndexOfName(const std::string& text);
  // The first item whose lower-cased name equals Text exactly.
  TMetaNamedItem* FindByLowerName(const std::string& text) const;
  // Raises EListError for a bad index.
  TMetaNamedItem* GetItem(int index) const;

 protected:
  int count_at_refresh_ = 0;
};

// A collection that reads its list from the server and remembers when it did.
class TRefreshableMetaCollection : public TMetaNamedItemCollection {
 public:
  using TMetaNamedItemCollection::TMetaNamedItemCollection;

  // Events for the list readers (the base class never calls them).
  TNotifyEvent OnListRefreshed;
  std::function<void(TMetaNamedItem* item, int rec_no, bool& stop)> OnItemRefreshed;
  std::function<void(TObject* sender, int count)> OnListCount;

  bool Stopped() const { return stopped_; }
  void SetStopped(bool value) { stopped_ = value; }
  std::uint32_t DetailStamp() const { return detail_stamp_; }
  std::uint32_t ListStamp() const { return list_stamp_; }
  bool ListRefreshRunning() const { return list_refresh_running_; }
  bool RefreshRunning() const { return refresh_running_; }

  // First RefreshIfNeeded, then the listing.
  void GetNames(TStringList* list, bool clear_first, TStringList* non_system_list,
                const std::string& qualifier) override;

  // Reads the list with every item's details; empty here.
  virtual void DoRefreshList() {}
  // Reads the list of names only; every concrete collection overrides it.
  virtual void DoRefreshListFull() { throw EAbstractError(); }
  // Both stamps <- the current tick count when Stamp, else 0.
  virtual void SetRefreshed(bool stamp);
  virtual void Refresh();
  virtual void RefreshFull();
  // RefreshFull when the list was never read (and the owner is not a new object).
  virtual void RefreshIfNeeded();
  // The metadata object that owns the collection; nullptr here.
  virtual TMetaObject* GetOwnerObject() const { return nullptr; }

  bool IsRefreshValid() const { return detail_stamp_ != 0 && !stopped_; }
  bool IsListRefreshed() const { return (list_stamp_ != 0 || detail_stamp_ != 0) && !stopped_; }
  // Refresh when never refreshed or older than the owner's interval (or the clock is more than
  // 2000 ms behind the stamp).
  void RefreshIfExpired();

 private:
  void NotifyRefreshed(bool first_time, bool names_only);

  bool stopped_ = false;
  std::uint32_t detail_stamp_ = 0;
  std::uint32_t list_stamp_ = 0;
  bool list_refresh_running_ = false;
  bool refresh_running_ = false;
};

// ---------------------------------------------------------------------------------------------
// Metadata objects

class TMetaObject : public TMetaNamedItem {
 public:
  // StateFlags bits.
  static constexpr std::uint8_t kRefreshing = 1;    // set while Refresh runs
  static constexpr std::uint8_t kUndoOnCancel = 2;  // cancel first runs the undo statements
  static constexpr std::uint8_t kRestoreNames = 4;  // ClearChanges restores logged names

  // Logs "created" unless the object's repository is loading or adding a database, or the
  // object is loading (made by a refresh of its list).
  explicit TMetaObject(TMetaNamedItemCollection* collection = nullptr);
  ~TMetaObject() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::uint8_t StateFlags() const { return state_flags_; }
  void SetStateFlag(std::uint8_t flag, bool on);
  std::uint8_t LastChangeKind() const { return last_change_kind_; }
  // The change log (made by CreateModifyList on first use).
  TModifyList& ModifyList() const;
  std::uint32_t LastRefresh() const { return last_refresh_; }
  bool DropOnDelete() const { return drop_on_delete_; }
  void SetDropOnDelete(bool value) { drop_on_delete_ = value; }
  const std::string& Description() const { return description_; }
  const std::string& OldQualifier() const { return old_qualifier_; }

  // Logs "name changed" (holding the old name) when Value differs, then stores Value trimmed.
  void SetName(const std::string& value) override;
  // Remembers the first qualifier since the last refresh in OldQualifier.
  void SetQualifier(const std::string& value) override;
  // The named-item assignment, then SetName (Source's GetName) from a metadata object.
  void Assign(const TPersistent& source) override;

  virtual std::unique_ptr<TModifyList> CreateModifyList();
  virtual std::string GetCreateSQL();
  // True when the change log holds an entry.
  virtual bool GetModified() const;
  virtual std::string GetName() const { return name_; }
  // The script for the logged changes; empty here.
  virtual std::string GetApplySQL();
  // Logs "refreshed" (which empties the log) and forgets OldQualifier.
  virtual void DoRefresh();
  virtual void Apply();
  // Restores a logged name and qualifier, reads the object again, logs "cancelled".
  virtual void CancelChanges();
  virtual void ClearChanges(bool keep);
  virtual std::string GetAlterSQL();
  virtual std::string GetDescription() const { return description_; }
  // Stores a different value; logs nothing.
  virtual void SetDescription(const std::string& value);
  // The owner object's interval, else kDefaultRefreshInterval.
  virtual std::int32_t GetRefreshInterval() const;
  // LastRefresh <- the current tick count when Stamp, else 0.
  virtual void SetRefreshed(bool stamp);
  // Logs "dropped", returns GetApplySQL and clears the log.
  virtual std::string GetDropSQL(const std::string& name);
  // Logs "changed", returns GetApplySQL and clears the log.
  virtual std::string GetModifySQL();
  // The text of the first "name changed" entry, else GetName.
  virtual std::string GetOldName() const;

  // DoRefresh with the Refreshing bit set, then LastRefresh <- the tick count. When DoRefresh
  // raises, LastRefresh stays and the error passes on.
  void Refresh();
  bool IsRefreshed() const { return last_refresh_ != 0; }
  void RefreshIfExpired();
  // Records a change unless the object is loading (a refresh is always recorded).
  void LogChange(std::uint8_t kind);
  // Refreshing, in a refreshing list, below a loading owner or in a loading repository.
  bool IsLoading() const;
  // The metadata object whose collection holds this one; nullptr when none.
  TMetaObject* GetOwnerObject() const;
  // The repository above the topmost owner object; nullptr when none.
  TMetaRepository* GetRepository() const;

  // Deleting as a drop: logs "dropped" and gives the owner a "child dropped" entry holding
  // this object's GetApplySQL. TMetaCollection::DeleteItem calls it before freeing the object.
  void LogDropBeforeDelete();

 protected:
  std::string description_;

 private:
  friend class TRefreshableMetaCollection;  // stamps every item of a refreshed list at once

  std::uint8_t state_flags_ = 0;
  std::uint8_t last_change_kind_ = mkNone;
  mutable std::unique_ptr<TModifyList> modify_list_;
  // The "created" entry made while the object was constructed, added when the log is made.
  mutable bool created_pending_ = false;
  std::uint32_t last_refresh_ = 0;
  bool drop_on_delete_ = false;
  std::string old_qualifier_;
};

// The collection of every metadata object list. The owner is the owning metadata object or
// repository (not owned).
class TMetaCollection : public TRefreshableMetaCollection {
 public:
  TMetaCollection(TItemFactory factory, TObject* owner, bool no_auto_refresh);

  bool NoAutoRefresh() const { return no_auto_refresh_; }
  TObject* CollectionOwner() const { return owner_; }
  TMetaObject* GetOwnerObject() const override;
  // The owner: its items' events name handlers of the owner (a repository) and upwards.
  const TPersistent* MethodTableParent() const override;

  // From a metadata collection: cleared, then a copy of each source item (AddItem, Assign).
  void Assign(const TPersistent& source) override;
  // The count test, or any item modified.
  bool GetModified() const override;
  // Then, when Keep is false, ClearChanges (false) on every modified item.
  void ClearChanges(bool keep) override;
  // Refreshes the list first when needed and the owner allows (see the source).
  TMetaNamedItem* FindItem(const std::string& name, const std::string& qualifier,
                           bool ignore_case) override;
  // Then SetRefreshed (true) on every item.
  void SetRefreshed(bool stamp) override;

  virtual TMetaNamedItem* AddItem();
  virtual TMetaNamedItem* InsertItem(int index);
  // Drop: the item logs its drop first. A bad index raises EListError and touches nothing.
  virtual void DeleteItem(int index, bool drop);

 private:
  TObject* owner_;
  bool no_auto_refresh_;
};

// A metadata collection of items of class T (T derives from TMetaNamedItem), with typed access.
template <class T, class Base>
class TTypedMetaCollection : public Base {
 public:
  using TTypedFactory = std::function<std::unique_ptr<T>(TMetaNamedItemCollection* collection)>;

  template <class... Args>
  explicit TTypedMetaCollection(TTypedFactory factory, Args&&... args)
      : Base([factory = std::move(factory)](TMetaNamedItemCollection* collection)
                 -> std::unique_ptr<TMetaNamedItem> { return factory(collection); },
             std::forward<Args>(args)...) {}

  T* GetItem(int index) const { return static_cast<T*>(Base::GetItem(index)); }
  T* AddItem() override { return static_cast<T*>(Base::AddItem()); }
  T* InsertItem(int index) override { return static_cast<T*>(Base::InsertItem(index)); }
  T* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return static_cast<T*>(Base::FindByName(name, qualifier));
  }
  T* FindByQualifiedName(const std::string& text) {
    return static_cast<T*>(Base::FindByQualifiedName(text));
  }
};

// The factory of items of class T made in their collection.
template <class T>
std::function<std::unique_ptr<T>(TMetaNamedItemCollection*)> MetaItemFactory() {
  return [](TMetaNamedItemCollection* collection) { return std::make_unique<T>(collection); };
}

}  // namespace dv
