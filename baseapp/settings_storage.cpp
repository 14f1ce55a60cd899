#include "baseapp/settings_storage.h"

#include <charconv>
#include <optional>

#include "platform/collection.h"
#include "platform/component.h"
#include "platform/format.h"
#include "platform/mem_ini_file.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {
namespace {

constexpr int kHighestStoredSetOrdinal = 31;

std::optional<std::int64_t> ParseDecimal(std::string_view text) {
  std::int64_t v = 0;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// The text of an enumeration value: the member's name, or the number when it names none.
std::string EnumToText(const TPropInfo& prop, std::int64_t ordinal) {
  if (prop.enum_info && prop.enum_info->InRange(ordinal)) return prop.enum_info->NameOf(ordinal);
  return std::to_string(ordinal);
}

// A stored enumeration text: a member's name (any letter case), else a number in range.
std::optional<std::int64_t> EnumFromText(const TPropInfo& prop, std::string_view text) {
  if (!prop.enum_info) return std::nullopt;
  if (const int v = prop.enum_info->ValueOf(text); v != -1) return v;
  if (auto n = ParseDecimal(text); n && prop.enum_info->InRange(*n)) return n;
  return std::nullopt;
}

// Set members that a stored set can hold: ordinals of the element type up to 31.
template <class F>
void ForEachStoredMember(const TPropInfo& prop, F&& f) {
  if (!prop.enum_info) return;
  for (int ord = prop.enum_info->min_value; ord <= prop.enum_info->MaxValue(); ++ord)
    f(ord, prop.enum_info->NameOf(ord));
}

bool MaskHas(std::int64_t mask, int ord) {
  return ord >= 0 && ord < 64 && ((static_cast<std::uint64_t>(mask) >> ord) & 1u) != 0;
}

std::int64_t MaskWith(std::int64_t mask, int ord) {
  if (ord < 0 || ord >= 64) return mask;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(mask) | (std::uint64_t{1} << ord));
}

// "ItemN" item keys: the number after "Item", -1 when it is none.
int ItemNumber(std::string_view name) {
  const auto n = ParseDecimal(name.substr(4));
  if (!n || *n < -1'000'000'000 || *n > 1'000'000'000) return -1;
  return static_cast<int>(*n);
}

std::string GetStringValue(const TPropInfo& prop, TPersistent& obj) {
  if (prop.kind == TTypeKind::tkWString) return Utf16ToUtf8(prop.get_wide(obj));
  return prop.get_string(obj);
}

void SetStringValue(const TPropInfo& prop, TPersistent& obj, const std::string& value) {
  if (prop.kind == TTypeKind::tkWString)
    prop.set_wide(obj, Utf8ToUtf16(value));
  else
    prop.set_string(obj, value);
}

// The handler name a method-kind property is stored under; a handler without a name, or one
// whose name the object's handlers (its own, its owners') do not offer, so that it could not be
// loaded back, cannot be stored and is refused by the property's name.
std::string MethodNameToStore(const TPropInfo& prop, TPersistent& obj) {
  std::optional<std::string> name = prop.get_method_name(obj);
  if (!name)
    throw EPropertyStoreError("Property " + obj.ClassName() + "." + prop.name +
                              " holds a handler without a name; it cannot be stored");
  if (!name->empty() && prop.finds_method && !prop.finds_method(obj, *name))
    throw EPropertyStoreError("Property " + obj.ClassName() + "." + prop.name +
                              " holds the handler '" + *name +
                              "', which is not among the handlers offered to it; it could not "
                              "be loaded back");
  return *name;
}

void LoadMethodName(const TPropInfo& prop, TPersistent& obj, const std::string& method) {
  if (!prop.set_method_name(obj, method))
    throw EPropertyStoreError("Property " + obj.ClassName() + "." + prop.name +
                              ": there is no method named '" + method + "' to load");
}

// A stored reference: "" for none; else the component of that name found first among the
// components of the holder and of its owners, upwards. A name that names none, or a component
// the property cannot refer to, leaves the reference as it is.
void LoadReference(const TPropInfo& prop, TPersistent& obj, const std::string& referenced) {
  if (!prop.set_reference) return;
  if (referenced.empty()) {
    prop.set_reference(obj, nullptr);
    return;
  }
  for (auto* holder = dynamic_cast<TComponent*>(&obj); holder; holder = holder->Owner()) {
    TComponent* found = holder->FindComponent(referenced);
    if (found && found != &obj && prop.set_reference(obj, found)) return;
  }
}

// The published properties the engines walk (those stored), then the defined ones, as
// class-kind entries.
struct WalkEntry {
  const TPropInfo* prop = nullptr;            // a published property
  const TDefinedProperty* defined = nullptr;  // or a defined one
  const std::string& Name() const { return prop ? prop->name : defined->name; }
  TTypeKind Kind() const { return prop ? prop->kind : TTypeKind::tkClass; }
};

std::vector<WalkEntry> WalkEntries(TPersistent& obj, const std::vector<TDefinedProperty>& defined) {
  std::vector<WalkEntry> entries;
  for (const TPropInfo* prop : GetPropList(obj))
    if (prop->stored) entries.push_back({prop, nullptr});
  for (const TDefinedProperty& d : defined) entries.push_back({nullptr, &d});
  return entries;
}

// The values of one object in one place of a store (a registry key, an INI section), in that
// store's form: the property switches below read and write every property through it, and each
// engine says how a kind of value is kept.
class PropertyPlace {
 public:
  virtual ~PropertyPlace() = default;

  // Integer, character and wide character properties.
  virtual void WriteInteger(const std::string& name, std::int64_t value) = 0;
  virtual void WriteEnumeration(const TPropInfo& prop, std::int64_t ordinal) = 0;
  virtual void WriteFloat(const std::string& name, double value) = 0;
  // Strings, string lists (their comma text), handler names and variants; empty says whether
  // the value counts as empty for a store that leaves empty values out.
  virtual void WriteText(const std::string& name, const std::string& value, bool empty) = 0;
  // A set property: the mask of its members' ordinals.
  virtual void WriteSet(const TPropInfo& prop, std::int64_t mask) = 0;
  // An object property other than a string list (value may be null or not persistent).
  virtual void WriteObject(const std::string& name, TObject* value) = 0;

  // The stored values, nothing when a value is missing (or, for enumerations, unusable).
  virtual std::optional<std::int64_t> ReadInteger(const std::string& name) = 0;
  virtual std::optional<std::int64_t> ReadEnumeration(const TPropInfo& prop) = 0;
  virtual std::optional<double> ReadFloat(const std::string& name) = 0;
  virtual std::optional<std::string> ReadText(const std::string& name) = 0;
  // A string list's comma text.
  virtual std::optional<std::string> ReadCommaText(const std::string& name) = 0;
  virtual std::optional<std::int64_t> ReadSet(const TPropInfo& prop) = 0;
  virtual void ReadObject(const std::string& name, TPersistent& nested) = 0;
};

// Stores one published property of obj in place, by its kind.
void SaveProperty(TPersistent& obj, const TPropInfo& prop, PropertyPlace& place,
                  const TStorageStringEvent& on_save_string) {
  using enum TTypeKind;
  const std::string& name = prop.name;
  switch (prop.kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
      place.WriteInteger(name, prop.get_ordinal(obj));
      break;
    case tkEnumeration:
      place.WriteEnumeration(prop, prop.get_ordinal(obj));
      break;
    case tkFloat:
      place.WriteFloat(name, prop.get_float(obj));
      break;
    case tkString:
    case tkLString:
    case tkWString: {
      std::string value = GetStringValue(prop, obj);
      if (on_save_string) on_save_string(obj, name, value);
      place.WriteText(name, value, value.empty());
      break;
    }
    case tkSet:
      place.WriteSet(prop, prop.get_ordinal(obj));
      break;
    case tkClass: {
      if (prop.reference) {
        const std::string referenced = prop.reference_name(obj);
        place.WriteText(name, referenced, referenced.empty());
        break;
      }
      TObject* value = prop.get_object(obj);
      if (auto* list = dynamic_cast<TStringList*>(value))
        place.WriteText(name, list->CommaText(), list->Count() == 0);
      else
        place.WriteObject(name, value);
      break;
    }
    case tkMethod: {
      const std::string method = MethodNameToStore(prop, obj);
      place.WriteText(name, method, method.empty());
      break;
    }
    case tkVariant:
      place.WriteText(name, prop.get_string(obj), false);
      break;
    default:  // 64-bit integers pass the filter but are not stored; nor are other kinds
      break;
  }
}

// Loads one published property of obj from place, by its kind; a missing value leaves the
// property as it is.
void LoadProperty(TPersistent& obj, const TPropInfo& prop, PropertyPlace& place,
                  const TStorageStringEvent& on_load_string) {
  using enum TTypeKind;
  const std::string& name = prop.name;
  switch (prop.kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
      if (const auto value = place.ReadInteger(name)) prop.set_ordinal(obj, *value);
      break;
    case tkEnumeration:
      if (const auto value = place.ReadEnumeration(prop)) prop.set_ordinal(obj, *value);
      break;
    case tkFloat:
      if (const auto value = place.ReadFloat(name)) prop.set_float(obj, *value);
      break;
    case tkString:
    case tkLString:
    case tkWString: {
      std::optional<std::string> value = place.ReadText(name);
      if (!value) break;
      if (on_load_string) on_load_string(obj, name, *value);
      SetStringValue(prop, obj, *value);
      break;
    }
    case tkSet:
      if (const auto mask = place.ReadSet(prop)) prop.set_ordinal(obj, *mask);
      break;
    case tkClass: {
      if (prop.reference) {
        if (const auto referenced = place.ReadText(name)) LoadReference(prop, obj, *referenced);
        break;
      }
      TObject* value = prop.get_object(obj);
      if (auto* list = dynamic_cast<TStringList*>(value)) {
        if (const auto text = place.ReadCommaText(name)) list->SetCommaText(*text);
      } else if (auto* nested = dynamic_cast<TPersistent*>(value)) {
        place.ReadObject(name, *nested);
      }
      break;
    }
    case tkMethod:
      if (const auto method = place.ReadText(name)) LoadMethodName(prop, obj, *method);
      break;
    case tkVariant:
      if (const auto value = place.ReadText(name)) prop.set_string(obj, *value);
      break;
    default:
      break;
  }
}

}  // namespace

TTypeKinds DefaultStorageTypeKinds() {
  using enum TTypeKind;
  return {tkInteger, tkChar,  tkEnumeration, tkFloat,   tkString, tkSet,
          tkClass,   tkWChar, tkLString,     tkWString, tkInt64};
}

// ---------------------------------------------------------------------------------------------
// Registry engine

class TRegistryStorage::Walker {
 public:
  Walker(TRegistryStorage& storage, TRegistry& reg) : storage_(storage), reg_(reg) {}

  void Walk(TPersistent* obj, const std::string& key, bool save) {
    if (!obj) return;
    std::vector<TDefinedProperty> defined;
    obj->DefineProperties(defined);
    for (const WalkEntry& entry : WalkEntries(*obj, defined)) {
      if (!storage_.TypeKinds.Contains(entry.Kind())) continue;
      if (save && entry.prop && entry.prop->is_stored && !entry.prop->is_stored(*obj)) continue;
      bool accept = true;
      const auto& event = save ? storage_.OnSaveProperty : storage_.OnLoadProperty;
      if (event) event(*obj, entry.Name(), accept);
      if (!accept) continue;
      try {
        Place place(*this, key);
        if (entry.defined)
          DefinedProperty(*entry.defined, key, save);
        else if (save)
          SaveProperty(*obj, *entry.prop, place, storage_.OnSaveString);
        else
          LoadProperty(*obj, *entry.prop, place, storage_.OnLoadString);
      } catch (const EPropertyStoreError&) {
        reg_.OpenKey("\\" + key, false);
        throw;
      } catch (const std::exception&) {
        // A value of the wrong type or size is skipped; the walk goes on.
      }
      // Sets and objects are walked in a subkey: back to this object's key, whatever happened.
      if (entry.Kind() == TTypeKind::tkSet || entry.Kind() == TTypeKind::tkClass)
        reg_.OpenKey("\\" + key, false);
    }
    if (auto* collection = dynamic_cast<TCollection*>(obj)) {
      if (save)
        SaveItems(*collection, key);
      else
        LoadItems(*collection, key);
    }
  }

 private:
  // The values of the object at key: registry values of the property's name; sets and objects
  // in the subkey of that name (left open: the walk goes back to key after them).
  class Place : public PropertyPlace {
   public:
    Place(Walker& walker, const std::string& key) : walker_(walker), reg_(walker.reg_), key_(key) {}

    void WriteInteger(const std::string& name, std::int64_t value) override {
      reg_.WriteInteger(name, static_cast<std::int32_t>(value));
    }
    void WriteEnumeration(const TPropInfo& prop, std::int64_t ordinal) override {
      reg_.WriteString(prop.name, EnumToText(prop, ordinal));
    }
    void WriteFloat(const std::string& name, double value) override {
      reg_.WriteFloat(name, value);
    }
    void WriteText(const std::string& name, const std::string& value, bool) override {
      reg_.WriteString(name, value);
    }
    void WriteSet(const TPropInfo& prop, std::int64_t mask) override {
      if (!reg_.OpenKey("\\" + key_ + "\\" + prop.name, true)) return;
      ForEachStoredMember(prop, [&](int ord, const std::string& member) {
        reg_.WriteInteger(member, ord <= kHighestStoredSetOrdinal && MaskHas(mask, ord));
      });
    }
    void WriteObject(const std::string& name, TObject* value) override {
      const std::string sub = key_ + "\\" + name;
      // A stored list must not keep the items of an older, longer one.
      if (dynamic_cast<TCollection*>(value) && reg_.KeyExists("\\" + sub))
        reg_.DeleteKey("\\" + sub);
      if (!reg_.OpenKey("\\" + sub, true)) return;
      walker_.Walk(dynamic_cast<TPersistent*>(value), sub, true);
    }

    std::optional<std::int64_t> ReadInteger(const std::string& name) override {
      if (!reg_.ValueExists(name)) return std::nullopt;
      return reg_.ReadInteger(name);
    }
    // An integer (any non-zero value true for a boolean, else in range) or a member's name.
    std::optional<std::int64_t> ReadEnumeration(const TPropInfo& prop) override {
      const std::string& name = prop.name;
      if (!reg_.ValueExists(name)) return std::nullopt;
      const TRegDataType type = reg_.GetDataType(name);
      if (type == TRegDataType::rdInteger) {
        const std::int64_t v = reg_.ReadInteger(name);
        if (prop.IsBoolean()) return v != 0 ? 1 : 0;
        if (prop.enum_info && prop.enum_info->InRange(v)) return v;
      } else if (type == TRegDataType::rdString || type == TRegDataType::rdExpandString) {
        return EnumFromText(prop, reg_.ReadString(name));
      }
      return std::nullopt;
    }
    std::optional<double> ReadFloat(const std::string& name) override {
      if (!reg_.ValueExists(name)) return std::nullopt;
      return reg_.ReadFloat(name);
    }
    std::optional<std::string> ReadText(const std::string& name) override {
      if (!reg_.ValueExists(name)) return std::nullopt;
      return reg_.ReadString(name);
    }
    std::optional<std::string> ReadCommaText(const std::string& name) override {
      return ReadText(name);
    }
    std::optional<std::int64_t> ReadSet(const TPropInfo& prop) override {
      if (!reg_.OpenKey("\\" + key_ + "\\" + prop.name, false)) return std::nullopt;
      std::int64_t mask = 0;
      ForEachStoredMember(prop, [&](int ord, const std::string& member) {
        if (ord >= 0 && ord <= kHighestStoredSetOrdinal && reg_.ValueExists(member) &&
            reg_.ReadInteger(member) != 0)
          mask = MaskWith(mask, ord);
      });
      return mask;
    }
    void ReadObject(const std::string& name, TPersistent& nested) override {
      const std::string sub = key_ + "\\" + name;
      if (reg_.OpenKey("\\" + sub, false)) walker_.Walk(&nested, sub, false);
    }

   private:
    Walker& walker_;
    TRegistry& reg_;
    const std::string& key_;
  };

  // A defined property: an object kept in the subkey of its name, written only when it has
  // data (an older copy is removed otherwise), loaded only when the subkey exists.
  void DefinedProperty(const TDefinedProperty& property, const std::string& key, bool save) {
    const std::string sub = key + "\\" + property.name;
    auto* value = dynamic_cast<TPersistent*>(property.get_object());
    if (save) {
      if (reg_.KeyExists("\\" + sub)) reg_.DeleteKey("\\" + sub);
      if (!property.has_data() || !reg_.OpenKey("\\" + sub, true)) return;
      Walk(value, sub, true);
    } else if (value && reg_.OpenKey("\\" + sub, false)) {
      Walk(value, sub, false);
    }
  }

  void SaveItems(TCollection& collection, const std::string& key) {
    for (int i = 0; i < collection.Count(); ++i) {
      const std::string sub = key + "\\Item" + std::to_string(i);
      if (reg_.OpenKey("\\" + sub, true)) Walk(collection.Items(i), sub, true);
      reg_.OpenKey("\\" + key, false);
    }
  }

  void LoadItems(TCollection& collection, const std::string& key) {
    {
      TUpdateGuard update(collection);
      collection.Clear();
      TStringList names;
      reg_.GetKeyNames(names);
      for (int i = 0; i < names.Count(); ++i) {
        const std::string& name = names[i];
        if (name.compare(0, 4, "Item") != 0) continue;  // exact letter case
        int index = ItemNumber(name);
        if (index < 0 || index > collection.Count()) index = collection.Count();
        TCollectionItem* item = collection.Insert(index);
        const std::string sub = key + "\\" + name;
        if (reg_.OpenKey("\\" + sub, false)) Walk(item, sub, false);
        reg_.OpenKey("\\" + key, false);
      }
    }
  }

  TRegistryStorage& storage_;
  TRegistry& reg_;
};

TRegistryStorage::TRegistryStorage() : TypeKinds(DefaultStorageTypeKinds()) {}

namespace {
std::string NormalizeKeyPath(std::string path) {
  while (!path.empty() && path.front() == '\\') path.erase(0, 1);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}
}  // namespace

void TRegistryStorage::Load() {
  if (!Instance) return;
  TRegistry reg(Store ? Store : RegStore::Default(), RootKey);
  const std::string key = NormalizeKeyPath(Path);
  if (!reg.OpenKey("\\" + key, false)) return;
  Walker(*this, reg).Walk(Instance, key, false);
  reg.CloseKey();
}

void TRegistryStorage::Save() {
  if (!Instance) return;
  TRegistry reg(Store ? Store : RegStore::Default(), RootKey);
  const std::string key = NormalizeKeyPath(Path);
  if (!reg.OpenKey("\\" + key, true)) return;
  Walker(*this, reg).Walk(Instance, key, true);
  reg.CloseKey();
}

// ---------------------------------------------------------------------------------------------
// INI engine

// The walker is the place of the object being walked: values of the current section, objects
// in the sub-section of their property's name.
class TIniStorage::Walker : private PropertyPlace {
 public:
  Walker(TIniStorage& storage, TMemIniFile& ini) : storage_(storage), ini_(ini) {}

  void Walk(TPersistent* obj, bool save) {
    if (!obj) return;
    if (save && dynamic_cast<TCollection*>(obj)) DropStoredItems();
    std::vector<TDefinedProperty> defined;
    obj->DefineProperties(defined);
    for (const WalkEntry& entry : WalkEntries(*obj, defined)) {
      if (!storage_.TypeKinds.Contains(entry.Kind())) continue;
      if (save && entry.prop && entry.prop->is_stored && !entry.prop->is_stored(*obj)) continue;
      bool accept = true;
      const auto& event = save ? storage_.OnSaveProperty : storage_.OnLoadProperty;
      if (event) event(*obj, entry.Name(), accept);
      if (!accept) continue;
      if (storage_.ExcludedProps.IndexOf(entry.Name()) >= 0) continue;
      if (entry.defined)
        DefinedProperty(*entry.defined, save);
      else if (save)
        SaveProperty(*obj, *entry.prop, *this, storage_.OnSaveString);
      else
        LoadProperty(*obj, *entry.prop, *this, storage_.OnLoadString);
    }
    if (auto* collection = dynamic_cast<TCollection*>(obj)) {
      if (save)
        SaveItems(*collection);
      else
        LoadItems(*collection);
    }
  }

 private:
  // Walks an object in the sub-section "<current>\<name>"; SubPath is restored afterwards.
  template <class F>
  void InSubSection(const std::string& name, F&& f) {
    const std::string saved = storage_.SubPath;
    struct Restore {
      TIniStorage& s;
      const std::string& saved;
      ~Restore() { s.SubPath = saved; }
    } restore{storage_, saved};
    if (!storage_.SubPath.empty() && storage_.SubPath.back() != '\\') storage_.SubPath += '\\';
    storage_.SubPath += name;
    f();
  }

  void WriteInteger(const std::string& name, std::int64_t value) override {
    ini_.WriteInteger(storage_.CurrentSection(), name, value);
  }
  void WriteEnumeration(const TPropInfo& prop, std::int64_t ordinal) override {
    if (storage_.BooleanAsInteger && prop.IsBoolean())
      ini_.WriteInteger(storage_.CurrentSection(), prop.name, ordinal != 0 ? 1 : 0);
    else
      ini_.WriteString(storage_.CurrentSection(), prop.name, EnumToText(prop, ordinal));
  }
  void WriteFloat(const std::string& name, double value) override {
    ini_.WriteString(storage_.CurrentSection(), name, FloatToStr(value));
  }
  void WriteText(const std::string& name, const std::string& value, bool empty) override {
    if (!empty || storage_.WriteEmpty) ini_.WriteString(storage_.CurrentSection(), name, value);
  }
  // The members as bits counted from the element type's lowest ordinal.
  void WriteSet(const TPropInfo& prop, std::int64_t mask) override {
    std::int64_t bits = 0;
    ForEachStoredMember(prop, [&](int ord, const std::string&) {
      const int k = ord - prop.enum_info->min_value;
      if (ord <= kHighestStoredSetOrdinal && k < 32 && MaskHas(mask, ord))
        bits |= std::int64_t{1} << k;
    });
    if (bits != 0 || storage_.WriteEmpty)
      ini_.WriteInteger(storage_.CurrentSection(), prop.name, bits);
  }
  void WriteObject(const std::string& name, TObject* value) override {
    auto* nested = dynamic_cast<TPersistent*>(value);
    InSubSection(name, [&] {
      if (dynamic_cast<TCollection*>(nested)) ini_.EraseSection(storage_.CurrentSection());
      Walk(nested, true);
    });
  }

  // A defined property: an object kept in the sub-section of its name, written only when it
  // has data (an older copy is erased otherwise), loaded only when the sub-section exists.
  void DefinedProperty(const TDefinedProperty& property, bool save) {
    auto* value = dynamic_cast<TPersistent*>(property.get_object());
    InSubSection(property.name, [&] {
      const std::string section = storage_.CurrentSection();
      if (save) {
        ini_.EraseSection(section);
        if (property.has_data()) Walk(value, true);
      } else if (value && ini_.SectionExists(section)) {
        Walk(value, false);
      }
    });
  }

  // The text of a value, nothing when the current section has no value of that name.
  std::optional<std::string> ReadText(const std::string& name) override {
    const std::string section = storage_.CurrentSection();
    if (!ini_.ValueExists(section, name)) return std::nullopt;
    return ini_.ReadString(section, name, "");
  }
  // A number that does not parse reads as 0.
  std::optional<std::int64_t> ReadInteger(const std::string& name) override {
    const std::optional<std::string> text = ReadText(name);
    if (!text) return std::nullopt;
    std::int64_t v = 0;
    if (!TryStrToInt64(Trim(*text), v)) v = 0;
    return v;
  }
  std::optional<std::int64_t> ReadEnumeration(const TPropInfo& prop) override {
    std::optional<std::string> text = ReadText(prop.name);
    if (!text) return std::nullopt;
    *text = Trim(*text);
    if (storage_.BooleanAsInteger && prop.IsBoolean()) {
      std::int64_t v = 0;
      if (!TryStrToInt64(*text, v)) return std::nullopt;
      return v != 0 ? 1 : 0;
    }
    return EnumFromText(prop, *text);
  }
  std::optional<double> ReadFloat(const std::string& name) override {
    const std::optional<std::string> text = ReadText(name);
    if (!text) return std::nullopt;
    double v = 0;
    if (!TryStrToFloat(*text, v)) v = 0;
    return v;
  }
  // A missing list reads as empty.
  std::optional<std::string> ReadCommaText(const std::string& name) override {
    return ini_.ReadString(storage_.CurrentSection(), name, "");
  }
  std::optional<std::int64_t> ReadSet(const TPropInfo& prop) override {
    const std::optional<std::int64_t> bits = ReadInteger(prop.name);
    if (!bits) return std::nullopt;
    std::int64_t mask = 0;
    ForEachStoredMember(prop, [&](int ord, const std::string&) {
      const int k = ord - prop.enum_info->min_value;
      if (ord <= kHighestStoredSetOrdinal && k < 32 && ((*bits >> k) & 1) != 0)
        mask = MaskWith(mask, ord);
    });
    return mask;
  }
  void ReadObject(const std::string& name, TPersistent& nested) override {
    InSubSection(name, [&] { Walk(&nested, false); });
  }

  // Whether key begins with "Item" in any letter case (as LoadItems takes an item key).
  static bool IsItemKey(std::string_view key) {
    return key.size() >= 4 && SameText(key.substr(0, 4), "Item");
  }

  // Before a collection is saved, the items of an older, longer list go: their keys in the
  // collection's section and their sub-sections (with everything below them), so that loading
  // cannot bring them back. Its own properties are written afterwards.
  void DropStoredItems() {
    const std::string section = storage_.CurrentSection();
    TStringList keys;
    ini_.ReadSection(section, keys);
    for (int i = 0; i < keys.Count(); ++i)
      if (IsItemKey(keys[i])) ini_.DeleteKey(section, keys[i]);
    const std::string prefix = section + "\\";
    TStringList sections;
    ini_.ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i) {
      const std::string_view name = sections[i];
      if (name.size() > prefix.size() && SameText(name.substr(0, prefix.size()), prefix) &&
          IsItemKey(name.substr(prefix.size())))
        ini_.EraseSection(name);
    }
  }

  void SaveItems(TCollection& collection) {
    const std::string section = storage_.CurrentSection();
    for (int i = 0; i < collection.Count(); ++i) {
      const std::string key = "Item" + std::to_string(i);
      ini_.WriteString(section, key, section + "\\" + key);
      InSubSection(key, [&] { Walk(collection.Items(i), true); });
    }
  }

  void LoadItems(TCollection& collection) {
    const std::string section = storage_.CurrentSection();
    {
      TUpdateGuard update(collection);
      collection.Clear();
      TStringList keys;
      ini_.ReadSection(section, keys);
      for (int i = 0; i < keys.Count(); ++i) {
        const std::string& key = keys[i];
        if (!IsItemKey(key)) continue;
        TCollectionItem* item = collection.Add();
        InSubSection(key, [&] { Walk(item, false); });
      }
    }
  }

  TIniStorage& storage_;
  TMemIniFile& ini_;
};

TIniStorage::TIniStorage() : TypeKinds(DefaultStorageTypeKinds()) {}

std::string TIniStorage::CurrentSection() const {
  if (SubPath.empty()) return Section;
  if (!Section.empty() && Section.back() == '\\') return Section + SubPath;
  return Section + "\\" + SubPath;
}

void TIniStorage::LoadFromIni(TMemIniFile& ini) {
  // The object's own section, or a sub-section of one of its object properties.
  const std::string section = CurrentSection();
  const std::string prefix = section + "\\";
  TStringList sections;
  ini.ReadSections(sections);
  bool found = false;
  for (int i = 0; i < sections.Count() && !found; ++i) {
    const std::string& s = sections[i];
    found =
        SameText(s, section) || (s.size() > prefix.size() &&
                                 SameText(std::string_view(s).substr(0, prefix.size()), prefix));
  }
  if (found) Walker(*this, ini).Walk(Instance, false);
}

void TIniStorage::SaveToIni(TMemIniFile& ini) {
  Walker(*this, ini).Walk(Instance, true);
  ini.UpdateFile();
}

void TIniStorage::Load() {
  if (!Instance) return;
  TMemIniFile ini(FileName);
  LoadFromIni(ini);
}

void TIniStorage::Save() {
  if (!Instance) return;
  TMemIniFile ini(FileName);
  SaveToIni(ini);
}

}  // namespace dv
