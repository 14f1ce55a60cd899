/*
 * Keeps a dataset's index definitions, finds them by name and copies them between lists. Lookups
 * rest on IndexOf, a scan that takes the first match without regard to ASCII letter case:
 * FindIndex turns its -1 into nullptr, and Find turns that into EDatabaseError.
 */
#include "platform/index_defs.h"

#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {

const TClassInfo& TIndexDef::StaticClassInfo() {
  static const TClassInfo info{"TIndexDef", &TPersistent::StaticClassInfo(), {}};
  return info;
}

void TIndexDef::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TIndexDef*>(&source);
  if (other == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  // Reached only for another index definition; the item's own place in its list is not touched
  // here.
  name_ = other->name_;
  fields_ = other->fields_;
  options_ = other->options_;
}

const TClassInfo& TIndexDefs::StaticClassInfo() {
  static const TClassInfo info{"TIndexDefs", &TPersistent::StaticClassInfo(), {}};
  return info;
}

TIndexDef* TIndexDefs::AddIndexDef(std::u16string_view name, std::u16string_view fields,
                                   TIndexOptions options) {
  TIndexDef* def = Add();
  def->SetName(name);
  def->SetFields(fields);
  def->SetOptions(options);
  return def;
}

int TIndexDefs::IndexOf(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name(), name)) return i;
  return -1;
}

TIndexDef* TIndexDefs::FindIndex(std::u16string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : Items(i);
}

TIndexDef& TIndexDefs::Find(std::u16string_view name) const {
  TIndexDef* def = FindIndex(name);
  if (def == nullptr) throw EDatabaseError("Index '" + Utf16ToUtf8(name) + "' not found");
  return *def;
}

void TIndexDefs::Assign(const TPersistent& source) {
  TCollection::Assign(source);
  // Goes beyond the base copy, which knows nothing of this flag; a source of another type leaves
  // it as it was.
  if (const auto* other = dynamic_cast<const TIndexDefs*>(&source)) updated_ = other->updated_;
}

}  // namespace dv
