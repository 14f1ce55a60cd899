// Root classes and the reflection facility for published properties.
//
// A class publishes properties by giving a TClassInfo (built with TClassInfoBuilder) from
// its ClassInfo() override. GetPropList() lists them ancestors first, in declaration order,
// which is the order in which settings are stored and loaded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace dv {

class TObject {
 public:
  virtual ~TObject() = default;
};

class TPersistent;

enum class TTypeKind : std::uint8_t {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray,
};

// A set of type kinds, one bit per kind.
class TTypeKinds {
 public:
  constexpr TTypeKinds() = default;
  constexpr TTypeKinds(std::initializer_list<TTypeKind> kinds) {
    for (auto k : kinds) bits_ |= Bit(k);
  }
  constexpr bool Contains(TTypeKind k) const { return (bits_ & Bit(k)) != 0; }
  constexpr void Include(TTypeKind k) { bits_ |= Bit(k); }
  constexpr void Exclude(TTypeKind k) { bits_ &= ~Bit(k); }
  constexpr bool operator==(const TTypeKinds&) const = default;

 private:
  static constexpr std::uint32_t Bit(TTypeKind k) { return 1u << static_cast<unsigned>(k); }
  std::uint32_t bits_ = 0;
};

// Names of an enumeration's members; names[i] is the member with ordinal min_value + i.
struct TEnumInfo {
  std::string name;
  std::vector<std::string> names;
  int min_value = 0;

  int MaxValue() const { return min_value + static_cast<int>(names.size()) - 1; }
  bool InRange(std::int64_t ordinal) const { return ordinal >= min_value && ordinal <= MaxValue(); }
  // The member's name; empty for an ordinal out of range.
  std::string NameOf(std::int64_t ordinal) const;
  // The ordinal of the member with that name (ASCII case-insensitive); -1 when none.
  int ValueOf(std::string_view member) const;
};

// The Boolean type: False, True.
const TEnumInfo& BooleanTypeInfo();

// One published property with its accessors. Only the accessors of its kind are set:
// ordinal (integer, character, wide character, enumeration, set, 64-bit integer), float,
// string (short/long string, variant as text, method name), wide string, object.
struct TPropInfo {
  std::string name;
  TTypeKind kind = TTypeKind::tkUnknown;
  std::string type_name;                 // "Integer", "Boolean", an enumeration's or class's name
  const TEnumInfo* enum_info = nullptr;  // enumeration, or the element type of a set

  std::function<std::int64_t(TPersistent&)> get_ordinal;
  std::function<void(TPersistent&, std::int64_t)> set_ordinal;
  std::function<double(TPersistent&)> get_float;
  std::function<void(TPersistent&, double)> set_float;
  std::function<std::string(TPersistent&)> get_string;
  std::function<void(TPersistent&, const std::string&)> set_string;
  std::function<std::u16string(TPersistent&)> get_wide;
  std::function<void(TPersistent&, const std::u16string&)> set_wide;
  std::function<TObject*(TPersistent&)> get_object;
  // Object properties that refer to an object the holder does not own (a dataset's database, a
  // transaction's database): such a reference is stored as the referenced object's name
  // (reference_name; "" for none), never with the referenced object's own properties, and
  // loaded by finding a component of that name among the holder's owners' components
  // (set_reference, which answers false for an object it cannot refer to).
  bool reference = false;
  std::function<std::string(TPersistent&)> reference_name;
  std::function<bool(TPersistent&, TObject*)> set_reference;
  // Method (event) properties: the name of the handler ("" when none; nullopt for a handler
  // that has no name), and the handler of a name ("" removes the handler; false when the
  // object has no method of that name).
  std::function<std::optional<std::string>(TPersistent&)> get_method_name;
  std::function<bool(TPersistent&, const std::string&)> set_method_name;
  // Whether a name finds a handler of the event's signature where set_method_name looks for it
  // (FindNamedHandler): a name that does not could be stored but never loaded back.
  std::function<bool(TPersistent&, const std::string&)> finds_method;
  // False for a property that is published but not part of the object's stored state (it is
  // stored in another form, or not at all); the storage engines pass it over.
  bool stored = true;
  // When set: whether the object's value is stored at all (checked on save; a value that is
  // not stored is not written, so loading leaves the property as it is).
  std::function<bool(TPersistent&)> is_stored;

  bool IsBoolean() const;  // an enumeration whose type is named "Boolean" (any case)
};

// A property an object stores besides its published ones: an object (a collection, say) kept
// under its own name, written only when HasData answers true.
struct TDefinedProperty {
  std::string name;
  std::function<TObject*()> get_object;
  std::function<bool()> has_data;
};

struct TClassInfo {
  std::string name;
  const TClassInfo* parent = nullptr;
  std::vector<TPropInfo> props;
};

// A handler with a name, as an event's std::function holds it. The storage engines store an
// event under its handler's name and load a stored name by finding the handler of that name in
// a table of handlers (TMethodTable) of the event's holder or of one of its owners. A handler
// assigned as a plain callable has no name: such an event cannot be stored.
//
//   owner.Methods().Add<void(TObject*)>("DoChange", [&](TObject*) { ... });
//   obj.OnChange = *owner.Methods().Find<void(TObject*)>("DoChange");
template <class Signature>
class TNamedHandler;

template <class R, class... Args>
class TNamedHandler<R(Args...)> {
 public:
  TNamedHandler(std::string name, std::function<R(Args...)> call)
      : name_(std::move(name)), call_(std::move(call)) {}
  const std::string& Name() const { return name_; }
  R operator()(Args... args) const { return call_(std::forward<Args>(args)...); }

 private:
  std::string name_;
  std::function<R(Args...)> call_;
};

// The named handlers an object offers to events, by name (ASCII case-insensitive), each with
// its signature: a name finds only a handler of the signature asked for.
class TMethodTable {
 public:
  // Adds the handler under name, replacing one of that name. An empty name or an empty
  // handler raises Exception.
  template <class Signature>
  void Add(const std::string& name, std::function<Signature> call) {
    CheckEntry(name, static_cast<bool>(call));
    Put(name, std::make_shared<Entry<Signature>>(TNamedHandler<Signature>(name, std::move(call))));
  }
  // The handler of that name and signature; nullptr when there is none.
  template <class Signature>
  const TNamedHandler<Signature>* Find(std::string_view name) const {
    const auto* entry = dynamic_cast<const Entry<Signature>*>(FindEntry(name));
    return entry ? &entry->handler : nullptr;
  }
  void Remove(std::string_view name);
  int Count() const { return static_cast<int>(entries_.size()); }

 private:
  struct EntryBase {
    virtual ~EntryBase() = default;
  };
  template <class Signature>
  struct Entry : EntryBase {
    explicit Entry(TNamedHandler<Signature> h) : handler(std::move(h)) {}
    TNamedHandler<Signature> handler;
  };
  static void CheckEntry(const std::string& name, bool has_call);
  void Put(const std::string& name, std::shared_ptr<const EntryBase> entry);
  const EntryBase* FindEntry(std::string_view name) const;

  std::vector<std::pair<std::string, std::shared_ptr<const EntryBase>>> entries_;
};

// Base of every object whose published properties can be stored.
class TPersistent : public TObject {
 public:
  // Copies what a descendant knows how to copy; the base raises EConvertError
  // ("Cannot assign a X to a Y") like the class library.
  virtual void Assign(const TPersistent& source);
  // Each class that publishes properties defines StaticClassInfo() and overrides ClassInfo()
  // to return it.
  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  std::string ClassName() const { return ClassInfo().name; }
  // The properties the object stores besides its published ones, appended to the list in
  // the order they are stored (after the published ones). A descendant calls the inherited
  // operation first. Base: none.
  virtual void DefineProperties(std::vector<TDefinedProperty>& properties) { (void)properties; }
  // The named handlers this object offers to the events of itself and of what it holds, and
  // the object whose table is looked in next when this one has no handler of a name (a
  // component's owner, a collection item's collection, a collection's owner where it has one).
  // Base: none.
  virtual const TMethodTable* MethodTable() const { return nullptr; }
  virtual const TPersistent* MethodTableParent() const { return nullptr; }

 protected:
  virtual void AssignTo(TPersistent& dest) const;
};

// The published properties of an object, ancestors first, in declaration order.
std::vector<const TPropInfo*> GetPropList(const TPersistent& object);
// A published property by name (ASCII case-insensitive); nullptr when none.
const TPropInfo* GetPropInfo(const TPersistent& object, std::string_view name);

// The handler of that name and signature offered to object's events: from the object's own
// table, else from the tables of its MethodTableParent chain; nullptr when none has one.
template <class Signature>
const TNamedHandler<Signature>* FindNamedHandler(const TPersistent& object, std::string_view name) {
  for (const TPersistent* holder = &object; holder; holder = holder->MethodTableParent())
    if (const TMethodTable* table = holder->MethodTable())
      if (const auto* handler = table->template Find<Signature>(name)) return handler;
  return nullptr;
}

template <class F>
struct TEventSignature;
template <class Signature>
struct TEventSignature<std::function<Signature>> {
  using type = Signature;
};

// Builds the property table of class C (which derives from TPersistent).
//   static const TClassInfo info = TClassInfoBuilder<TFoo>("TFoo", &TPersistent::StaticClassInfo())
//       .Integer("Port", &TFoo::port_).Boolean("Compress", &TFoo::compress_).Build();
template <class C>
class TClassInfoBuilder {
 public:
  TClassInfoBuilder(std::string name, const TClassInfo* parent) {
    info_.name = std::move(name);
    info_.parent = parent;
  }

  // Any integral field (int, unsigned, int64 ...), stored as tkInteger (or tkInt64 for 64-bit).
  template <class T>
  TClassInfoBuilder& Integer(std::string name, T C::*field) {
    static_assert(std::is_integral_v<T>);
    return Ordinal(std::move(name), sizeof(T) == 8 ? TTypeKind::tkInt64 : TTypeKind::tkInteger,
                   sizeof(T) == 8 ? "Int64" : "Integer", nullptr, field);
  }
  TClassInfoBuilder& Char(std::string name, char C::*field) {
    return Ordinal(std::move(name), TTypeKind::tkChar, "Char", nullptr, field);
  }
  TClassInfoBuilder& WideChar(std::string name, char16_t C::*field) {
    return Ordinal(std::move(name), TTypeKind::tkWChar, "WideChar", nullptr, field);
  }
  TClassInfoBuilder& Boolean(std::string name, bool C::*field) {
    return Ordinal(std::move(name), TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(), field);
  }
  // An enumeration field (enum or enum class) with its member names.
  template <class E>
  TClassInfoBuilder& Enum(std::string name, E C::*field, const TEnumInfo& info) {
    return Ordinal(std::move(name), TTypeKind::tkEnumeration, info.name, &info, field);
  }
  // A set held as a bit mask: bit k stands for the member with ordinal k.
  template <class T>
  TClassInfoBuilder& Set(std::string name, T C::*field, const TEnumInfo& element) {
    static_assert(std::is_unsigned_v<T>);
    return Ordinal(std::move(name), TTypeKind::tkSet, "Set of " + element.name, &element, field);
  }
  TClassInfoBuilder& Float(std::string name, double C::*field) {
    TPropInfo p = Make(std::move(name), TTypeKind::tkFloat, "Double", nullptr);
    p.get_float = [field](TPersistent& o) { return Self(o).*field; };
    p.set_float = [field](TPersistent& o, double v) { Self(o).*field = v; };
    return Add(std::move(p));
  }
  TClassInfoBuilder& String(std::string name, std::string C::*field) {
    TPropInfo p = Make(std::move(name), TTypeKind::tkLString, "String", nullptr);
    p.get_string = [field](TPersistent& o) { return Self(o).*field; };
    p.set_string = [field](TPersistent& o, const std::string& v) { Self(o).*field = v; };
    return Add(std::move(p));
  }
  TClassInfoBuilder& WideString(std::string name, std::u16string C::*field) {
    TPropInfo p = Make(std::move(name), TTypeKind::tkWString, "WideString", nullptr);
    p.get_wide = [field](TPersistent& o) { return Self(o).*field; };
    p.set_wide = [field](TPersistent& o, const std::u16string& v) { Self(o).*field = v; };
    return Add(std::move(p));
  }
  // An object held by value or through a pointer (raw or unique_ptr); a null pointer is a nil
  // reference.
  template <class F>
  TClassInfoBuilder& Object(std::string name, F C::*field, std::string class_name = {}) {
    TPropInfo p = Make(std::move(name), TTypeKind::tkClass, std::move(class_name), nullptr);
    p.get_object = [field](TPersistent& o) -> TObject* {
      auto& member = Self(o).*field;
      if constexpr (std::is_pointer_v<F>) {
        return member;
      } else if constexpr (requires { member.get(); }) {
        return member.get();
      } else {
        return &member;
      }
    };
    return Add(std::move(p));
  }

  // Properties whose accessors have side effects: getter and setter on the class itself.
  TClassInfoBuilder& OrdinalAccessor(std::string name, TTypeKind kind, std::string type_name,
                                     const TEnumInfo* enum_info,
                                     std::function<std::int64_t(C&)> get,
                                     std::function<void(C&, std::int64_t)> set) {
    TPropInfo p = Make(std::move(name), kind, std::move(type_name), enum_info);
    p.get_ordinal = [get](TPersistent& o) { return get(Self(o)); };
    p.set_ordinal = [set](TPersistent& o, std::int64_t v) { set(Self(o), v); };
    return Add(std::move(p));
  }
  TClassInfoBuilder& StringAccessor(std::string name, std::function<std::string(C&)> get,
                                    std::function<void(C&, const std::string&)> set) {
    TPropInfo p = Make(std::move(name), TTypeKind::tkLString, "String", nullptr);
    p.get_string = [get](TPersistent& o) { return get(Self(o)); };
    p.set_string = [set](TPersistent& o, const std::string& v) { set(Self(o), v); };
    return Add(std::move(p));
  }
  TClassInfoBuilder& WideStringAccessor(std::string name, std::function<std::u16string(C&)> get,
                                        std::function<void(C&, const std::u16string&)> set) {
    TPropInfo p = Make(std::move(name), TTypeKind::tkWString, "WideString", nullptr);
    p.get_wide = [get](TPersistent& o) { return get(Self(o)); };
    p.set_wide = [set](TPersistent& o, const std::u16string& v) { set(Self(o), v); };
    return Add(std::move(p));
  }
  TClassInfoBuilder& ObjectAccessor(std::string name, std::function<TObject*(C&)> get,
                                    std::string class_name = {}) {
    TPropInfo p = Make(std::move(name), TTypeKind::tkClass, std::move(class_name), nullptr);
    p.get_object = [get](TPersistent& o) { return get(Self(o)); };
    return Add(std::move(p));
  }
  // A reference to an object the class does not own (see TPropInfo::reference): get gives the
  // object (nullptr for none), set takes one of class R (nullptr for none; an object of
  // another class is not taken). The stored name is a component's Name; name_of gives it for
  // objects that are no components.
  template <class R>
  TClassInfoBuilder& Reference(std::string name, std::function<R*(C&)> get,
                               std::function<void(C&, R*)> set, std::string class_name,
                               std::function<std::string(R&)> name_of = {}) {
    TPropInfo p = Make(std::move(name), TTypeKind::tkClass, std::move(class_name), nullptr);
    p.reference = true;
    p.get_object = [get](TPersistent& o) -> TObject* { return get(Self(o)); };
    p.reference_name = [get, name_of](TPersistent& o) -> std::string {
      R* object = get(Self(o));
      if (!object) return {};
      if (name_of) return name_of(*object);
      if constexpr (requires { object->Name(); }) return std::string(object->Name());
      return {};
    };
    if (set)
      p.set_reference = [set](TPersistent& o, TObject* object) {
        R* typed = dynamic_cast<R*>(object);
        if (object && !typed) return false;
        set(Self(o), typed);
        return true;
      };
    return Add(std::move(p));
  }
  // An event held as a std::function member, stored by its handler's name: "" without a
  // handler, the name of a TNamedHandler, nameless (nullopt) for any other callable. A stored
  // name sets the handler of that name found by FindNamedHandler; "" removes the handler.
  template <class F>
  TClassInfoBuilder& Event(std::string name, F C::*field, std::string type_name) {
    return EventAccessor(
        std::move(name), [field](C& c) -> F& { return c.*field; }, std::move(type_name));
  }
  // The same for an event the class keeps elsewhere (in an object it owns): handler gives the
  // std::function that holds it.
  template <class Handler>
  TClassInfoBuilder& EventAccessor(std::string name, Handler handler, std::string type_name) {
    using F = std::remove_reference_t<decltype(handler(std::declval<C&>()))>;
    using Signature = typename TEventSignature<F>::type;
    TPropInfo p = Make(std::move(name), TTypeKind::tkMethod, std::move(type_name), nullptr);
    p.get_method_name = [handler](TPersistent& o) -> std::optional<std::string> {
      const F& event = handler(Self(o));
      if (!event) return std::string();
      if (const auto* named = event.template target<TNamedHandler<Signature>>())
        return named->Name();
      return std::nullopt;
    };
    p.set_method_name = [handler](TPersistent& o, const std::string& method) {
      if (method.empty()) {
        handler(Self(o)) = nullptr;
        return true;
      }
      const auto* found = FindNamedHandler<Signature>(o, method);
      if (!found) return false;
      handler(Self(o)) = *found;
      return true;
    };
    p.finds_method = [](TPersistent& o, const std::string& method) {
      return FindNamedHandler<Signature>(o, method) != nullptr;
    };
    return Add(std::move(p));
  }
  // Marks the property added last as not stored.
  TClassInfoBuilder& NotStored() {
    info_.props.back().stored = false;
    return *this;
  }
  // A fully described property.
  TClassInfoBuilder& Add(TPropInfo prop) {
    info_.props.push_back(std::move(prop));
    return *this;
  }

  TClassInfo Build() { return std::move(info_); }

 private:
  static C& Self(TPersistent& o) { return static_cast<C&>(o); }
  static TPropInfo Make(std::string name, TTypeKind kind, std::string type_name,
                        const TEnumInfo* enum_info) {
    TPropInfo p;
    p.name = std::move(name);
    p.kind = kind;
    p.type_name = std::move(type_name);
    p.enum_info = enum_info;
    return p;
  }
  template <class T>
  TClassInfoBuilder& Ordinal(std::string name, TTypeKind kind, std::string type_name,
                             const TEnumInfo* enum_info, T C::*field) {
    TPropInfo p = Make(std::move(name), kind, std::move(type_name), enum_info);
    p.get_ordinal = [field](TPersistent& o) { return static_cast<std::int64_t>(Self(o).*field); };
    p.set_ordinal = [field](TPersistent& o, std::int64_t v) {
      if constexpr (std::is_same_v<T, bool>) {
        Self(o).*field = v != 0;
      } else {
        Self(o).*field = static_cast<T>(v);
      }
    };
    return Add(std::move(p));
  }

  TClassInfo info_;
};

}  // namespace dv
