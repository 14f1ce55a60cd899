/*
 * Looks up published properties, enumeration members and named handlers by text, ignoring ASCII
 * case. Each class's property table points to its parent's, and GetPropList joins that chain into
 * the one list that GetPropInfo searches. TMethodTable matches a handler by name alone in
 * FindEntry; the Find template in the header then checks the signature.
 */
#include "platform/persistent.h"

#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {

std::string TEnumInfo::NameOf(std::int64_t ordinal) const {
  if (!InRange(ordinal)) return {};
  // With min_value 2, ordinal 3 reads names[1].
  return names[static_cast<size_t>(ordinal - min_value)];
}

int TEnumInfo::ValueOf(std::string_view member) const {
  for (size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], member)) return min_value + static_cast<int>(i);
  return -1;
}

const TEnumInfo& BooleanTypeInfo() {
  static const TEnumInfo info{"Boolean", {"False", "True"}, 0};
  return info;
}

bool TPropInfo::IsBoolean() const {
  return kind == TTypeKind::tkEnumeration && SameText(type_name, "Boolean");
}

const TClassInfo& TPersistent::StaticClassInfo() {
  static const TClassInfo info{"TPersistent", nullptr, {}};
  return info;
}

void TPersistent::Assign(const TPersistent& source) {
  // The source gets to do the copying; if its class has no AssignTo of its own, the call ends in
  // the EConvertError below.
  source.AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& dest) const {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
}

void TMethodTable::CheckEntry(const std::string& name, bool has_call) {
  if (name.empty()) throw Exception("A handler needs a name");
  if (!has_call) throw Exception("The handler '" + name + "' is empty");
}

void TMethodTable::Put(const std::string& name, std::shared_ptr<const EntryBase> entry) {
  for (auto& [key, value] : entries_)
    if (SameText(key, name)) {
      // The key takes the new spelling and the entry keeps its place. A pointer that Find gave for
      // the old handler must not be used after this.
      key = name;
      value = std::move(entry);
      return;
    }
  entries_.emplace_back(name, std::move(entry));
}

const TMethodTable::EntryBase* TMethodTable::FindEntry(std::string_view name) const {
  for (const auto& [key, value] : entries_)
    if (SameText(key, name)) return value.get();
  return nullptr;
}

void TMethodTable::Remove(std::string_view name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (SameText(it->first, name)) {
      entries_.erase(it);
      return;
    }
}

std::vector<const TPropInfo*> GetPropList(const TPersistent& object) {
  std::vector<const TClassInfo*> chain;
  for (const TClassInfo* info = &object.ClassInfo(); info; info = info->parent)
    chain.push_back(info);
  std::vector<const TPropInfo*> props;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const TPropInfo& p : (*it)->props) props.push_back(&p);
  return props;
}

const TPropInfo* GetPropInfo(const TPersistent& object, std::string_view name) {
  // The pointers lead into the class tables, so they outlive this temporary list. If a descendant
  // publishes an ancestor's name again, the ancestor's property is found.
  for (const TPropInfo* p : GetPropList(object))
    if (SameText(p->name, name)) return p;
  return nullptr;
}

}  // namespace dv
