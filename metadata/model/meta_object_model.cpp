/*
 * Keeps the change log, the refresh times and the name lookup that metadata objects and their
 * collections share. An edit goes through LogChange into a log made on first use, where
 * TModifyList::CanAdd decides whether it is kept and whether older entries go. Collections read
 * their items through DoRefreshList or DoRefreshListFull, and while that runs IsLoading is true
 * for the items, so that loading is not taken for editing. Objects reach their owner and
 * repository through the collection that holds them. Helpers for ticks, localized texts, UTF-8
 * lower case and quoting serve these parts.
 */
#include "metadata/model/meta_object_model.h"

#include <atomic>
#include <chrono>
#include <set>

#include "metadata/model/meta_repository.h"
#include "platform/format.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {

// ---------------------------------------------------------------------------------------------
// Tick counter

namespace {

std::uint32_t SteadyTickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Cut to 32 bits, so the count starts again at 0 after 4294967296 ms, about 49.7 days.
  // StampExpired has to allow for that.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms.count()));
}

std::atomic<TTickCountSource> tick_source{nullptr};

}  // namespace

std::uint32_t MetaTickCount() {
  // Loaded once into a local, so that the test and the call use the same pointer even if another
  // thread changes the source in between.
  const TTickCountSource source = tick_source.load(std::memory_order_acquire);
  return source ? source() : SteadyTickCount();
}

// Passing nullptr brings back the steady clock.
void SetMetaTickCountSource(TTickCountSource source) {
  tick_source.store(source, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Resource texts

namespace {

std::mutex& ResourceHookMutex() {
  // A static inside a function is built on first use, so the hook can be set even while other
  // files' globals are still being initialized.
  static std::mutex mutex;
  return mutex;
}

TResourceTextHook& ResourceHook() {
  static TResourceTextHook hook;
  return hook;
}

}  // namespace

void SetResourceTextHook(TResourceTextHook hook) {
  std::lock_guard lock(ResourceHookMutex());
  ResourceHook() = std::move(hook);
}

void GetLocalizedResString(const std::string& ident, const std::string& default_text,
                           std::string& text) {
  // The default goes in first, so a hook that leaves the text alone, or no hook at all, yields the
  // default.
  text = default_text;
  TResourceTextHook hook;
  {
    // The hook is copied under the lock and called after it is released. A hook that itself asks
    // for a text or sets another hook would otherwise block on the mutex its own thread holds.
    std::lock_guard lock(ResourceHookMutex());
    hook = ResourceHook();
  }
  if (hook) hook(ident, default_text, text);
}

std::string GetLocalizedResString(const std::string& ident, const std::string& default_text) {
  std::string text;
  GetLocalizedResString(ident, default_text, text);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Name texts

namespace {

// Position of the first Separator when the text splits there, else npos.
std::size_t SplitPosition(std::string_view text, std::string_view separator) {
  // An empty separator would be found at position 0 and split off an empty prefix.
  if (separator.empty()) return std::string_view::npos;
  const std::size_t pos = text.find(separator);
  if (pos == std::string_view::npos) return pos;
  // A separator at the very end does not split, since nothing would be left for the name: "abc."
  // has its separator at 3, and 3 + 1 reaches the size of 4.
  if (pos + separator.size() >= text.size()) return std::string_view::npos;
  // A parenthesis before the separator means the separator may belong to an argument, so "f(a.b)"
  // stays whole.
  if (text.substr(0, pos).find('(') != std::string_view::npos) return std::string_view::npos;
  return pos;
}

// A fixed mapping for Latin, Greek and Cyrillic letters that does not depend on the locale.
// Characters outside the listed ranges come back unchanged.
char32_t LowerCodePoint(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 32;  // Latin-1 capitals, not the multiplication sign
  if (c >= 0x100 && c <= 0x137) return (c % 2 == 0) ? c + 1 : c;
  if (c == 0x130) return 'i';
  // In this stretch the capitals have odd codes, unlike in the range before it: 0x139 becomes
  // 0x13A, while 0x13A stays.
  if (c >= 0x139 && c <= 0x148) return (c % 2 == 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return (c % 2 == 0) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c % 2 == 1) ? c + 1 : c;
  if (c == 0x386) return 0x3AC;
  // Accented Greek capitals lie apart from the main block and need their own distances: 0x388 + 37
  // gives 0x3AD.
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek capitals
  if (c >= 0x400 && c <= 0x40F) return c + 80;                // Cyrillic Ѐ..Џ
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic А..Я
  return c;
}

}  // namespace

// Without a split the whole text counts as the name, while TextBefore gives an empty prefix. So
// "shop.orders" gives "orders" and "shop", and "orders" gives "orders" and "".
std::string TextAfter(std::string_view text, std::string_view separator) {
  const std::size_t pos = SplitPosition(text, separator);
  if (pos == std::string_view::npos) return std::string(text);
  return std::string(text.substr(pos + separator.size()));
}

std::string TextBefore(std::string_view text, std::string_view separator) {
  const std::size_t pos = SplitPosition(text, separator);
  if (pos == std::string_view::npos) return {};
  return std::string(text.substr(0, pos));
}

std::string AnsiLowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    char32_t cp = 0;
    // The loop has no step of its own: it depends on DecodeUtf8At moving i forward, for a
    // malformed byte as well, or it would never end.
    if (DecodeUtf8At(text, i, cp))
      AppendUtf8(out, LowerCodePoint(cp));
    else
      out += text[start];  // a malformed byte stays as it is
  }
  return out;
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  // Equal bytes settle the question without building two lowered copies.
  if (a == b) return true;
  return AnsiLowerCase(a) == AnsiLowerCase(b);
}

std::string QuoteNameWithFormat(std::string_view format, std::string_view name) {
  // Recognizes one quote character on both sides of %s. Only then is that character doubled inside
  // the name, so that it cannot end the quoted name early: with `%s`, the name a`b becomes `a``b`.
  if (format.size() == 4 && format.substr(1, 2) == "%s" && format[0] == format[3] &&
      format[0] != '%') {
    const char quote = format[0];
    std::string out(1, quote);
    for (char c : name) {
      out += c;
      if (c == quote) out += quote;
    }
    out += quote;
    return out;
  }
  // Formats of another shape, such as a plain %s or [%s], just have the name put in, with nothing
  // doubled.
  return Format(format, {std::string(name)});
}

// ---------------------------------------------------------------------------------------------
// Interface access

HRESULT TUnknownBase::QueryInterface(const std::type_info& iid, void** object) {
  if (!object) return E_NOINTERFACE;
  *object = nullptr;
  // The caller's pointer was set to null above, so a refused request leaves no stale pointer
  // behind.
  return GetInterface(iid, object) ? S_OK : E_NOINTERFACE;
}

// The pointer is converted to IInterface before it is stored as void*, so the caller must cast it
// back to exactly that type.
bool TUnknownBase::GetInterface(const std::type_info& iid, void** object) {
  if (iid == typeid(IInterface)) {
    *object = static_cast<IInterface*>(this);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Process-wide lock object

TSingletonRegister& TSingletonRegister::Instance() {
  static TSingletonRegister instance;
  return instance;
}

// Returns with the lock still held. The caller owes a Release, or a Leave if only the count is to
// stay raised.
TSingletonRegister& TSingletonRegister::Acquire() {
  TSingletonRegister& instance = Instance();
  instance.lock_.lock();
  ++instance.ref_count_;
  return instance;
}

void TSingletonRegister::Release() {
  // The count is lowered before unlocking, so it changes only while the lock is held.
  --ref_count_;
  lock_.unlock();
}

int TSingletonRegister::RefCount() {
  std::lock_guard lock(lock_);
  return ref_count_;
}

namespace {

// The metadata engine's own reference, held from start to end of the process.
struct EngineReference {
  // Acquire raises the count and takes the lock; Leave then gives back just the lock, so the count
  // stays raised.
  EngineReference() : instance(TSingletonRegister::Acquire()) { instance.Leave(); }
  ~EngineReference() {
    // Release unlocks, so the lock has to be taken first.
    instance.Enter();
    instance.Release();
  }
  TSingletonRegister& instance;
};
// Its constructor completes after the static inside Instance() is built, so at exit it is
// destroyed first and the register is still there for its destructor.
const EngineReference engine_reference;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Change log

TModifyItem* TModifyList::Items(int index) const {
  // The list keeps ownership: the returned pointer holds only until the entry is deleted or the
  // log is cleared.
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return entries_[static_cast<std::size_t>(index)].get();
}

void TModifyList::Delete(int index) {
  // Called only for its range check, which throws before erase could be given a bad position.
  Items(index);
  entries_.erase(entries_.begin() + index);
}

std::unique_ptr<TModifyItem> TModifyList::GetItemClass(std::uint8_t kind, const std::string& text) {
  return std::make_unique<TModifyItem>(kind, text);
}

bool TModifyList::IsItemClass(const TModifyItem&) const {
  return true;
}

// More than a question: besides judging the new entry, it can remove entries already logged, even
// when the answer is false. After a rename, for instance, mkRefreshed empties the log and is
// itself refused. Once mkCreated is logged, only a drop, a child's drop or a description change is
// accepted, so later renames of a new object leave no entry.
bool TModifyList::CanAdd(std::uint8_t kind, const std::string& text) {
  bool result = true;
  TModifyItem* found = FindEntry(kind, text);
  if (found)
    result = false;
  else if (kind == mkNone || kind == mkUnused9)
    result = false;
  else if (HasKind(mkCreated) && kind != mkDropped && kind != mkChildDropped &&
           kind != mkDescriptionChanged)
    result = false;
  else if (text.empty() && kind != mkCreated && kind != mkDescriptionChanged)
    result = false;
  else if (kind == mkRefreshed || kind == mkApplied || kind == mkCancelled)
    result = false;
  else if ((kind == mkRedefined || kind == mkRenamed) && HasKind(kind))
    result = false;  // the first entry keeps the state before the changes

  // Runs whatever was decided above. These four kinds end the story of earlier edits, which is how
  // refreshing, applying and cancelling reset an object's modified state.
  if (kind == mkDropped || kind == mkRefreshed || kind == mkApplied || kind == mkCancelled) {
    if (kind == mkDropped && found) {
      // A drop logged again keeps the one drop entry (and nothing else).
      for (int i = Count() - 1; i >= 0; --i)
        if (entries_[static_cast<std::size_t>(i)].get() != found) Delete(i);
    } else {
      Clear();
    }
  }
  return result;
}

TModifyItem* TModifyList::FindEntry(std::uint8_t kind, const std::string& text) const {
  for (const auto& entry : entries_) {
    if (!IsItemClass(*entry) || entry->Kind() != kind) continue;
    // An empty text matches any entry of the kind, so a second mkCreated, which is logged without
    // text, counts as a duplicate.
    if (text.empty() || entry->Text() == text) return entry.get();
  }
  return nullptr;
}

// Returns the new entry's index, or -1 when it is refused. A -1 does not mean that the log is
// unchanged, because CanAdd may have emptied it.
int TModifyList::AddChange(std::uint8_t kind, const std::string& text) {
  if (!CanAdd(kind, text)) return -1;
  return AddEntry(GetItemClass(kind, text));
}

int TModifyList::AddEntry(std::unique_ptr<TModifyItem> entry) {
  // The rules are checked here again for callers that bring a ready entry. A refused entry is
  // destroyed on return, as the list took ownership of it.
  if (!entry || !IsItemClass(*entry) || !CanAdd(entry->Kind(), entry->Text())) return -1;
  entries_.push_back(std::move(entry));
  return Count() - 1;
}

// Gives the earliest entry of the kind; GetOldName relies on that to read the name before the
// first rename.
int TModifyList::IndexOfKind(std::uint8_t kind) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->Kind() == kind) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Named items

const TClassInfo& TMetaNamedItem::StaticClassInfo() {
  static const TClassInfo info{"TMetaNamedItem", &TPersistent::StaticClassInfo(), {}};
  return info;
}

std::string TMetaNamedItem::GetNameSuffix(bool) const {
  return {};
}

TMetaNamedItemCollection* TMetaNamedItem::GetCollection() const {
  // While the factory is still constructing the item, it is not yet in a collection. creating_in_
  // then stands in, so constructors can already reach the owner and the repository.
  if (TCollection* collection = Collection())
    return dynamic_cast<TMetaNamedItemCollection*>(collection);
  return creating_in_;
}

// With the format `%s` and the separator ".", qualifier shop and name orders give `shop`.`orders`
// quoted and shop.orders unquoted. The qualifier is left out when it is empty or the collection
// does not use qualifiers.
std::string TMetaNamedItem::GetFullName(bool quoted, bool with_suffix) const {
  const TMetaNamedItemCollection* collection = GetCollection();
  std::string result;
  if (collection) {
    const std::string format = collection->GetQuoteFormat();
    if (!qualifier_.empty() && collection->UsesQualifier()) {
      const std::string separator = collection->GetQualifierSeparator();
      result = quoted ? QuoteNameWithFormat(format, qualifier_) + separator +
                            QuoteNameWithFormat(format, name_)
                      : qualifier_ + separator + name_;
    } else {
      result = quoted ? QuoteNameWithFormat(format, name_) : name_;
    }
  } else {
    result = name_;  // no collection, no format
  }
  if (with_suffix) result += GetNameSuffix(quoted);
  return result;
}

void TMetaNamedItem::Assign(const TPersistent& source) {
  if (const auto* item = dynamic_cast<const TMetaNamedItem*>(&source)) {
    if (item == this) return;
    // Both values are copied before a setter runs, so nothing the first setter sets off can alter
    // the second value.
    const std::string name = item->name_;
    const std::string qualifier = item->qualifier_;
    SetName(name);
    SetQualifier(qualifier);
    return;
  }
  TCollectionItem::Assign(source);
}

// ---------------------------------------------------------------------------------------------
// Named item collections

TMetaNamedItemCollection::TMetaNamedItemCollection(TItemFactory factory)
    : TCollection([this, factory = std::move(factory)]() -> std::unique_ptr<TCollectionItem> {
        // Hands the collection to the item factory, which the base class calls without arguments.
        // The lambda holds this, so the collection has to stay at its address.
        return factory(this);
      }) {}

TMetaNamedItemCollection::~TMetaNamedItemCollection() {
  // The items go after this part of the collection: none may reach it any more.
  for (int i = 0; i < Count(); ++i) GetItem(i)->creating_in_ = nullptr;
}

bool TMetaNamedItemCollection::GetModified() const {
  // Compares only the number of items, for example 5 at the last refresh and 6 now.
  // TMetaCollection adds the check of the items' own logs.
  return Count() != count_at_refresh_;
}

void TMetaNamedItemCollection::ClearChanges(bool keep) {
  if (!keep) count_at_refresh_ = Count();
}

// With a qualifier, only items carrying exactly that qualifier are listed, by bare name; without
// one, all are listed by full name. The second list receives full names in both cases.
void TMetaNamedItemCollection::GetNames(TStringList* list, bool clear_first,
                                        TStringList* non_system_list,
                                        const std::string& qualifier) {
  if (!list) return;
  {
    TUpdateGuard update(*list);
    std::multiset<std::string> listed;
    // Cleared whatever clear_first says; that switch concerns the main list only.
    if (non_system_list) non_system_list->Clear();
    if (clear_first) list->Clear();
    const bool case_sensitive = IsCaseSensitive();
    for (int i = 0; i < Count(); ++i) {
      const TMetaNamedItem* item = GetItem(i);
      const std::string full_name = item->GetFullName(false, false);
      std::string text;
      if (!qualifier.empty()) {
        if (item->Qualifier() != qualifier) continue;
        text = item->Name();
      } else {
        text = full_name;
      }
      // The text to be listed is the one compared, so that bare names repeat no more than
      // full names do.
      if (case_sensitive && listed.count(text) > 0) continue;
      listed.insert(text);
      list->Add(text);
      if (non_system_list && !item->GetSystem()) non_system_list->Add(full_name);
    }
  }
}

// An item spelled exactly like the name is returned at once. Otherwise the last one that matches
// without regard to case wins: looking for "orders" among "Orders" and "ORDERS" gives "ORDERS".
TMetaNamedItem* TMetaNamedItemCollection::FindItem(const std::string& name,
                                                   const std::string& qualifier, bool ignore_case) {
  const bool exact_rule = IsCaseSensitive() && !ignore_case;
  // An empty qualifier, or a collection without qualifiers, means that the name alone decides.
  const bool check_qualifier = UsesQualifier() && !qualifier.empty();
  auto same = [exact_rule](const std::string& a, const std::string& b) {
    return exact_rule ? a == b : AnsiSameText(a, b);
  };
  TMetaNamedItem* found = nullptr;
  for (int i = 0; i < Count(); ++i) {
    TMetaNamedItem* item = GetItem(i);
    if (!same(item->Name(), name)) continue;
    if (check_qualifier && !same(item->Qualifier(), qualifier)) continue;
    if (item->Name() == name) return item;
    found = item;
  }
  return found;
}

// Moves an item in front of the first one that sorts after it, by name and then by qualifier. The
// move makes a new object and deletes the old one, so callers must go on with the returned
// pointer.
TMetaNamedItem* TMetaNamedItemCollection::SortItem(TMetaNamedItem* item) {
  if (!item) return item;
  const int index = IndexOf(item);
  if (index < 0) return item;
  int position = -1;
  for (int i = 0; i < Count(); ++i) {
    if (i == index) continue;
    const TMetaNamedItem* other = GetItem(i);
    const int c = other->Name().compare(item->Name());
    if (c > 0 || (c == 0 && other->Qualifier().compare(item->Qualifier()) > 0)) {
      position = i;
      break;
    }
  }
  // Nothing to do when no other item sorts after it, or when the first such item already follows
  // directly.
  if (position < 0 || position == index + 1) return item;
  TMetaNamedItem* placed = static_cast<TMetaNamedItem*>(Insert(position));
  placed->Assign(*item);
  // A freshly inserted object may carry a mkCreated mark, and Assign may log a rename; neither
  // should make a mere move look like an edit.
  if (auto* object = dynamic_cast<TMetaObject*>(placed)) object->ClearChanges(false);
  // The index is looked up again because the insertion shifted the old item. In a, d, b the new b
  // goes in at 1, the old one slides from 2 to 3, and a, b, d remains.
  Delete(IndexOf(item));
  return placed;
}

TMetaNamedItem* TMetaNamedItemCollection::FindByQualifiedName(const std::string& text) {
  if (!UsesQualifier()) return FindItem(text, {}, false);
  const std::string separator = GetQualifierSeparator();
  std::string name = TextAfter(text, separator);
  std::string prefix = TextBefore(text, separator);
  TMetaNamedItem* result = FindItem(name, prefix, false);
  // Second try with the split one part further on. With the separator ".", "a.b.c" is first sought
  // as name "b.c" under "a", then as name "c" under "a.b".
  if (!result && !separator.empty() && name.find(separator) != std::string::npos) {
    prefix = prefix + separator + TextBefore(name, ".");
    name = TextAfter(name, ".");
    result = FindItem(name, prefix, false);
  }
  return result;
}

int TMetaNamedItemCollection::IndexOfName(const std::string& text) {
  const TMetaNamedItem* item = FindByQualifiedName(text);
  return item ? IndexOf(item) : -1;
}

// The text must already be in lower case, because only the items' names are converted. Unlike
// FindItem in TMetaCollection, it never loads the list.
TMetaNamedItem* TMetaNamedItemCollection::FindByLowerName(const std::string& text) const {
  for (int i = 0; i < Count(); ++i) {
    TMetaNamedItem* item = GetItem(i);
    if (AnsiLowerCase(item->Name()) == text) return item;
  }
  return nullptr;
}

TMetaNamedItem* TMetaNamedItemCollection::GetItem(int index) const {
  return static_cast<TMetaNamedItem*>(Items(index));
}

// ---------------------------------------------------------------------------------------------
// Refreshable collections

namespace {

// Whether a stamp has expired: older than the interval, or the clock more than 2000 ms behind
// it (as after the counter's wrap-around).
bool StampExpired(std::uint32_t stamp, std::int32_t interval) {
  // Taken in 64 bits with a sign, so a stamp ahead of the clock gives a negative number. With an
  // interval of 3000, stamp 10000 and clock 15000 give 5000, expired; stamp 4294967000 and clock
  // 500 after a wrap lie far below -2000, expired too.
  const std::int64_t d =
      static_cast<std::int64_t>(MetaTickCount()) - static_cast<std::int64_t>(stamp);
  return d > interval || d < -2000;
}

}  // namespace

void TRefreshableMetaCollection::GetNames(TStringList* list, bool clear_first,
                                          TStringList* non_system_list,
                                          const std::string& qualifier) {
  RefreshIfNeeded();
  TMetaNamedItemCollection::GetNames(list, clear_first, non_system_list, qualifier);
}

// Sets both stamps alike, whereas RefreshFull touches only the list stamp.
void TRefreshableMetaCollection::SetRefreshed(bool stamp) {
  const std::uint32_t value = stamp ? MetaTickCount() : 0;
  detail_stamp_ = value;
  list_stamp_ = value;
}

void TRefreshableMetaCollection::Refresh() {
  if (refresh_running_) return;
  // Read before the stamps change, since afterwards the first load could not be told from a later
  // one.
  const bool was_refreshed = IsListRefreshed();
  {
    // The guard makes IsLoading true for the items, so names set while reading are not logged as
    // renames, and it blocks a nested Refresh. If reading throws, the flag falls back and the old
    // stamps remain.
    TFlagGuard running(refresh_running_);
    DoRefreshList();
    count_at_refresh_ = Count();
    const std::uint32_t stamp = MetaTickCount();
    detail_stamp_ = stamp;
    list_stamp_ = stamp;
    if (Count() > 0 && dynamic_cast<TMetaObject*>(GetItem(0))) {
      // The items get the list's stamp, so RefreshIfExpired on one of them does not read it again
      // straight away.
      for (int i = 0; i < Count(); ++i)
        if (auto* object = dynamic_cast<TMetaObject*>(GetItem(i))) object->last_refresh_ = stamp;
    }
  }
  // Sent after the flag is released, so a handler that refreshes this collection is not turned
  // away.
  NotifyRefreshed(!was_refreshed, false);
}

void TRefreshableMetaCollection::RefreshFull() {
  if (refresh_running_ || list_refresh_running_) return;
  const bool was_refreshed = IsListRefreshed();
  {
    TFlagGuard list_running(list_refresh_running_);
    TFlagGuard running(refresh_running_);
    DoRefreshListFull();
    count_at_refresh_ = Count();
    // detail_stamp_ stays as it was, so RefreshIfExpired goes on judging the details by the last
    // Refresh.
    list_stamp_ = MetaTickCount();
  }
  NotifyRefreshed(!was_refreshed, true);
}

void TRefreshableMetaCollection::RefreshIfNeeded() {
  // Also returns while a refresh is running, because reading the list may itself look up names and
  // come back here.
  if (IsListRefreshed() || IsRefreshValid() || refresh_running_) return;
  const TMetaObject* owner = GetOwnerObject();
  if (owner && owner->ModifyList().HasKind(mkCreated)) return;  // nothing on the server yet
  RefreshFull();
}

void TRefreshableMetaCollection::RefreshIfExpired() {
  if (!IsRefreshValid()) {
    Refresh();
    return;
  }
  const TMetaObject* owner = GetOwnerObject();
  // The owner's interval applies, which may in turn come from further up the owner chain.
  const std::int32_t interval = owner ? owner->GetRefreshInterval() : kDefaultRefreshInterval;
  if (StampExpired(detail_stamp_, interval)) Refresh();
}

// The repository is reached through the owner, so a collection whose owner is not a TMetaObject
// sends no event.
void TRefreshableMetaCollection::NotifyRefreshed(bool first_time, bool names_only) {
  const TMetaObject* owner = GetOwnerObject();
  if (!owner) return;
  TMetaRepository* repository = owner->GetRepository();
  if (repository && repository->OnCollectionRefreshed)
    repository->OnCollectionRefreshed(this, first_time, names_only);
}

// ---------------------------------------------------------------------------------------------
// Metadata objects

const TClassInfo& TMetaObject::StaticClassInfo() {
  static const TClassInfo info{"TMetaObject", &TMetaNamedItem::StaticClassInfo(), {}};
  return info;
}

TMetaObject::TMetaObject(TMetaNamedItemCollection* collection) : TMetaNamedItem(collection) {
  const TMetaRepository* repository = GetRepository();
  // Objects made while the repository loads or is adding get no created mark. The same goes for
  // objects made during a refresh, which the next test covers.
  if (repository && (repository->IsLoadingRepository() || repository->Adding())) return;
  if (IsLoading()) return;
  // The log itself is made on first use, so that a descendant's CreateModifyList makes it.
  last_change_kind_ = mkCreated;
  // Remembered until the first ModifyList call, which turns it into the mkCreated entry.
  created_pending_ = true;
}

TMetaObject::~TMetaObject() = default;

void TMetaObject::SetStateFlag(std::uint8_t flag, bool on) {
  if (on)
    state_flags_ |= flag;
  else
    state_flags_ &= static_cast<std::uint8_t>(~flag);
}

// Even a const query such as GetModified may make the log here. For a new object that first call
// already yields one mkCreated entry, so it counts as modified.
TModifyList& TMetaObject::ModifyList() const {
  if (!modify_list_) {
    modify_list_ = const_cast<TMetaObject*>(this)->CreateModifyList();
    if (!modify_list_) modify_list_ = std::make_unique<TModifyList>();
    if (created_pending_) {
      created_pending_ = false;
      // Goes to the log directly rather than through LogChange, which would call ModifyList again
      // and might skip the entry during loading.
      modify_list_->AddChange(mkCreated, {});
    }
  }
  return *modify_list_;
}

std::unique_ptr<TModifyList> TMetaObject::CreateModifyList() {
  return std::make_unique<TModifyList>();
}

void TMetaObject::SetName(const std::string& value) {
  if (value == name_) return;
  // Logged before the name is stored, because LogChange records name_ as it stands. Going from a
  // to b to c leaves one entry with "a", as CanAdd refuses the second rename.
  LogChange(mkRenamed);
  name_ = Trim(value);
}

void TMetaObject::SetQualifier(const std::string& value) {
  if (value == qualifier_) return;
  // Keeps the first non-empty qualifier across several changes: after x, y and z it still holds x,
  // until DoRefresh clears it.
  if (old_qualifier_.empty()) old_qualifier_ = qualifier_;
  qualifier_ = value;
}

void TMetaObject::Assign(const TPersistent& source) {
  TMetaNamedItem::Assign(source);
  if (const auto* object = dynamic_cast<const TMetaObject*>(&source))
    if (object != this) SetName(object->GetName());
}

std::string TMetaObject::GetCreateSQL() {
  return {};
}

bool TMetaObject::GetModified() const {
  return ModifyList().Count() > 0;
}

std::string TMetaObject::GetApplySQL() {
  return {};
}

void TMetaObject::DoRefresh() {
  // Adds no entry but empties the log. LogChange lets this kind through although the refreshing
  // flag makes IsLoading true.
  LogChange(mkRefreshed);
  old_qualifier_.clear();
}

// Sends nothing to a server; it only empties the log once the changes count as applied.
void TMetaObject::Apply() {
  LogChange(mkApplied);
}

void TMetaObject::CancelChanges() {
  TModifyList& log = ModifyList();
  // A new object has no earlier state to return to or read again, so only the log is emptied for
  // it.
  if (!log.HasKind(mkCreated)) {
    if (log.HasKind(mkRenamed)) {
      const std::string old_name = GetOldName();
      if (!old_name.empty() && old_name != name_) SetName(old_name);
    }
    if ((log.HasKind(mkQualifierChanged) || log.HasKind(mkChanged)) && !old_qualifier_.empty() &&
        old_qualifier_ != qualifier_) {
      const std::string old_qualifier = old_qualifier_;
      SetQualifier(old_qualifier);
    }
    // Comes after the old name and qualifier are back, so that DoRefresh looks the object up under
    // those.
    Refresh();
  }
  LogChange(mkCancelled);
}

void TMetaObject::ClearChanges(bool keep) {
  if (keep) return;
  TModifyList& log = ModifyList();
  // Without kRestoreNames the current name stays and only the log goes. With it, the logged name
  // is put back as well.
  if ((state_flags_ & kRestoreNames) == 0) {
    log.Clear();
    return;
  }
  // From the last entry backwards, restoring every logged name on the way. Entries that the
  // restoring itself logs go with the rest.
  for (int i = log.Count() - 1; i >= 0; --i) {
    const TModifyItem* entry = log.Items(i);
    if (entry->Kind() == mkRenamed && entry->Text() != name_) {
      // Copied because the entry belongs to the log, which SetName writes to as well.
      const std::string text = entry->Text();
      SetName(text);
    }
    log.Delete(i);
  }
  log.Clear();
}

std::string TMetaObject::GetAlterSQL() {
  return {};
}

void TMetaObject::SetDescription(const std::string& value) {
  if (value != description_) description_ = value;
}

// Climbs the owners until one overrides the interval or the chain ends at the default.
std::int32_t TMetaObject::GetRefreshInterval() const {
  if (const TMetaObject* owner = GetOwnerObject()) return owner->GetRefreshInterval();
  return kDefaultRefreshInterval;
}

void TMetaObject::SetRefreshed(bool stamp) {
  last_refresh_ = stamp ? MetaTickCount() : 0;
}

std::string TMetaObject::GetDropSQL(const std::string&) {
  // The order matters: the drop is logged first so that GetApplySQL can find it in the log, and
  // the log is emptied only once the text is built.
  LogChange(mkDropped);
  std::string sql = GetApplySQL();
  ClearChanges(false);
  return sql;
}

std::string TMetaObject::GetModifySQL() {
  LogChange(mkChanged);
  std::string sql = GetApplySQL();
  ClearChanges(false);
  return sql;
}

// With no rename in the log, as for a new object, this is the current name.
std::string TMetaObject::GetOldName() const {
  const TModifyList& log = ModifyList();
  const int index = log.IndexOfKind(mkRenamed);
  if (index >= 0) return log.Items(index)->Text();
  return GetName();
}

void TMetaObject::Refresh() {
  SetStateFlag(kRefreshing, true);
  try {
    DoRefresh();
  } catch (...) {
    // Left set, the flag would keep IsLoading true, and later edits to this object and its
    // children would go unlogged.
    SetStateFlag(kRefreshing, false);
    throw;
  }
  SetStateFlag(kRefreshing, false);
  // Reached only on success, so a failed refresh stays due.
  last_refresh_ = MetaTickCount();
}

void TMetaObject::RefreshIfExpired() {
  if (!IsRefreshed() || StampExpired(last_refresh_, GetRefreshInterval())) Refresh();
}

void TMetaObject::LogChange(std::uint8_t kind) {
  if (kind != mkRefreshed && IsLoading()) return;
  // Noted even when the log then refuses the entry, so it can name a kind that the log does not
  // hold.
  last_change_kind_ = kind;
  ModifyList().AddChange(kind, name_);
}

// True if this object or any owner above it is being read, as the question is passed up the chain.
// Collections count through RefreshRunning, which RefreshFull sets as well.
bool TMetaObject::IsLoading() const {
  if (state_flags_ & kRefreshing) return true;
  if (const auto* collection = dynamic_cast<const TMetaCollection*>(GetCollection()))
    if (collection->RefreshRunning()) return true;
  if (const TMetaObject* owner = GetOwnerObject())
    if (owner->IsLoading()) return true;
  const TMetaRepository* repository = GetRepository();
  return repository && repository->IsLoadingRepository();
}

TMetaObject* TMetaObject::GetOwnerObject() const {
  if (const auto* collection = dynamic_cast<const TMetaCollection*>(GetCollection()))
    return dynamic_cast<TMetaObject*>(collection->CollectionOwner());
  return nullptr;
}

// Climbs to the topmost owner, then takes the owner of that object's collection if it is a
// repository. Any other end of the chain gives nullptr.
TMetaRepository* TMetaObject::GetRepository() const {
  const TMetaObject* top = this;
  // An owner chain is a tree; the bound only guards against a cycle made by mistake.
  for (int depth = 0; depth < 1000; ++depth) {
    const TMetaObject* owner = top->GetOwnerObject();
    if (!owner) break;
    top = owner;
  }
  if (const auto* collection = dynamic_cast<const TMetaCollection*>(top->GetCollection()))
    return dynamic_cast<TMetaRepository*>(collection->CollectionOwner());
  return nullptr;
}

// Call it while the object still exists: its drop SQL is built now and kept in the owner's log. If
// that SQL is empty, CanAdd refuses the mkChildDropped entry.
void TMetaObject::LogDropBeforeDelete() {
  LogChange(mkDropped);
  if (TMetaObject* owner = GetOwnerObject())
    owner->ModifyList().AddChange(mkChildDropped, GetApplySQL());
}

// ---------------------------------------------------------------------------------------------
// Metadata collections

TMetaCollection::TMetaCollection(TItemFactory factory, TObject* owner, bool no_auto_refresh)
    : TRefreshableMetaCollection(std::move(factory)),
      owner_(owner),
      no_auto_refresh_(no_auto_refresh) {}

TMetaObject* TMetaCollection::GetOwnerObject() const {
  return dynamic_cast<TMetaObject*>(owner_);
}

const TPersistent* TMetaCollection::MethodTableParent() const {
  return dynamic_cast<const TPersistent*>(owner_);
}

void TMetaCollection::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TMetaCollection*>(&source);
  if (!other) {
    TCollection::Assign(source);
    return;
  }
  // Has to come before Clear, or assigning a collection to itself would empty it.
  if (other == this) return;
  {
    TUpdateGuard update(*this);
    Clear();
    // Each item is first added and then filled, so the factory of this collection, not the
    // source's, decides the class.
    for (int i = 0; i < other->Count(); ++i) AddItem()->Assign(*other->GetItem(i));
  }
}

bool TMetaCollection::GetModified() const {
  if (TRefreshableMetaCollection::GetModified()) return true;
  for (int i = 0; i < Count(); ++i)
    if (const auto* object = dynamic_cast<const TMetaObject*>(GetItem(i)))
      if (object->GetModified()) return true;
  return false;
}

void TMetaCollection::ClearChanges(bool keep) {
  // The base takes the current count as the new reference, so earlier additions and removals no
  // longer show as modified.
  TRefreshableMetaCollection::ClearChanges(keep);
  if (keep) return;
  for (int i = 0; i < Count(); ++i)
    if (auto* object = dynamic_cast<TMetaObject*>(GetItem(i)))
      if (object->GetModified()) object->ClearChanges(false);
}

TMetaNamedItem* TMetaCollection::FindItem(const std::string& name, const std::string& qualifier,
                                          bool ignore_case) {
  // Loads the list on the first lookup, but only when the owner is neither being read, nor new,
  // nor in a list that is being refreshed. Without these tests a lookup during loading could start
  // further reads. An owner outside a refreshable collection gets no automatic load.
  if (!no_auto_refresh_) {
    const TMetaObject* owner = GetOwnerObject();
    if (owner && !owner->IsLoading()) {
      const auto* owner_list =
          dynamic_cast<const TRefreshableMetaCollection*>(owner->GetCollection());
      if (owner_list && !owner_list->RefreshRunning() && !owner_list->ListRefreshRunning() &&
          !owner->ModifyList().HasKind(mkCreated))
        RefreshIfNeeded();
    }
  }
  return TRefreshableMetaCollection::FindItem(name, qualifier, ignore_case);
}

void TMetaCollection::SetRefreshed(bool stamp) {
  TRefreshableMetaCollection::SetRefreshed(stamp);
  for (int i = 0; i < Count(); ++i)
    if (auto* object = dynamic_cast<TMetaObject*>(GetItem(i))) object->SetRefreshed(true);
}

TMetaNamedItem* TMetaCollection::AddItem() {
  return static_cast<TMetaNamedItem*>(Add());
}

TMetaNamedItem* TMetaCollection::InsertItem(int index) {
  return static_cast<TMetaNamedItem*>(Insert(index));
}

void TMetaCollection::DeleteItem(int index, bool drop) {
  // An index out of range skips the preparation and is left to Delete.
  if (index >= 0 && index < Count()) {
    if (auto* object = dynamic_cast<TMetaObject*>(GetItem(index))) {
      // The drop is marked and logged first, since Delete removes the object and with it the means
      // to build its SQL.
      object->SetDropOnDelete(drop);
      if (drop) object->LogDropBeforeDelete();
    }
  }
  Delete(index);
}

}  // namespace dv
