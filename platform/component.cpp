/*
 * Keeps a tree of owned objects and a web of removal notices between them. Construction with an
 * owner appends the object to the owner's list; destruction first informs linked objects, then
 * deletes children, then leaves the owner's list. Both relations are raw pointers held at both
 * ends, so the two sides must change together.
 */
#include "platform/component.h"

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {

const TClassInfo& TComponent::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TComponent>("TComponent", &TPersistent::StaticClassInfo())
          .StringAccessor(
              "Name", [](TComponent& c) { return c.Name(); },
              [](TComponent& c, const std::string& v) { c.SetName(v); })
          .OrdinalAccessor(
              "Tag", TTypeKind::tkInteger, "Integer", nullptr,
              [](TComponent& c) { return c.Tag(); },
              [](TComponent& c, std::int64_t v) { c.SetTag(v); })
          .Build();
  return info;
}

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  // Tell everyone who asked, then drop the links both ways.
  auto notifies = free_notifies_;
  // Emptied before the loop, which walks a copy, so a Notification override that calls
  // RemoveFreeNotification on this object cannot disturb the iteration.
  free_notifies_.clear();
  for (TComponent* other : notifies) {
    auto& back = other->free_notifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    // Derived parts of this object are already destroyed here, so a receiver may compare the
    // pointer but must not use it as its derived type.
    other->Notification(this, TOperation::opRemove);
  }
  while (!components_.empty()) {
    TComponent* child = components_.back();
    components_.pop_back();
    // With the owner cleared, the child's destructor skips RemoveComponent. Children go in reverse
    // order of the list.
    child->owner_ = nullptr;
    delete child;
  }
  if (owner_) owner_->RemoveComponent(this);
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  const auto& list = owner_->components_;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TComponent::SetComponentIndex(int index) {
  if (!owner_) return;
  auto& list = owner_->components_;
  const int current = ComponentIndex();
  const int last = static_cast<int>(list.size()) - 1;
  if (index < 0) index = 0;
  if (index > last) index = last;
  if (current == index) return;
  list.erase(list.begin() + current);
  // The index counts in the shortened list: moving A to 2 in A B C leaves B C, then gives B C A.
  list.insert(list.begin() + index, this);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // An empty name would otherwise match the first unnamed component.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->name_, name)) return c;
  return nullptr;
}

void TComponent::EndLoad() {
  if (!loading_) return;
  // Cleared before the call, so a Loaded override already sees Loading() as false.
  loading_ = false;
  Loaded();
}

void TComponent::FreeNotification(TComponent* other) {
  if (!other || other == this) return;
  // Linked both ways, without duplicates, so whichever object dies first can remove itself from
  // the other.
  if (std::find(free_notifies_.begin(), free_notifies_.end(), other) == free_notifies_.end())
    free_notifies_.push_back(other);
  if (std::find(other->free_notifies_.begin(), other->free_notifies_.end(), this) ==
      other->free_notifies_.end())
    other->free_notifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (!other) return;
  free_notifies_.erase(std::remove(free_notifies_.begin(), free_notifies_.end(), other),
                       free_notifies_.end());
  other->free_notifies_.erase(
      std::remove(other->free_notifies_.begin(), other->free_notifies_.end(), this),
      other->free_notifies_.end());
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove && component) {
    free_notifies_.erase(std::remove(free_notifies_.begin(), free_notifies_.end(), component),
                         free_notifies_.end());
  }
}

void TComponent::InsertComponent(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component),
                    components_.end());
  component->owner_ = nullptr;
}

}  // namespace dv
