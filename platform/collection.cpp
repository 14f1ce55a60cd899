/*
 * Keeps an ordered list of items that it owns and creates through a factory, and reports changes
 * to it. Each structural change ends in Changed, which stays silent while update_count_ is above
 * 0; the EndUpdate that brings it back to 0 then reports once for the whole batch. Items point
 * back to their collection and find their position by searching it.
 */
#include "platform/collection.h"

#include <string>

#include "platform/exceptions.h"
#include "platform/update_guard.h"

namespace dv {

int TCollectionItem::Index() const {
  return collection_ ? collection_->IndexOf(this) : -1;
}

const TPersistent* TCollectionItem::MethodTableParent() const {
  return collection_;
}

TCollection::TCollection(ItemFactory factory) : factory_(std::move(factory)) {}

TCollection::~TCollection() {
  // Cut before items_ is destroyed, so that an item asked for its Index() during its destruction
  // gives -1.
  for (auto& item : items_) item->collection_ = nullptr;
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<size_t>(index)].get();
}

TCollectionItem* TCollection::Add() {
  return Insert(Count());
}

TCollectionItem* TCollection::Insert(int index) {
  if (index < 0 || index > Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  std::unique_ptr<TCollectionItem> item = factory_();
  TCollectionItem* raw = item.get();
  // Set before Changed runs, so that an update handler already sees the item's collection and
  // index.
  raw->collection_ = this;
  items_.insert(items_.begin() + index, std::move(item));
  Changed();
  return raw;
}

void TCollection::Delete(int index) {
  Items(index);  // range check
  items_.erase(items_.begin() + index);
  Changed();
}

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  items_.clear();
  EndUpdate();
}

int TCollection::IndexOf(const TCollectionItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return static_cast<int>(i);
  return -1;
}

// The target is the final position, after removal: with A B C D, Move(0, 2) gives B C A D.
void TCollection::Move(int from, int to) {
  Items(from);
  Items(to);
  if (from == to) return;
  auto item = std::move(items_[static_cast<size_t>(from)]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(item));
  Changed();
}

void TCollection::EndUpdate() {
  // A surplus call at count 0 is ignored.
  if (update_count_ > 0 && --update_count_ == 0) Changed();
}

void TCollection::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TCollection*>(&source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  // Clearing below would otherwise destroy the source's items before they are copied.
  if (other == this) return;
  {
    TUpdateGuard update(*this);
    items_.clear();
    for (const auto& item : other->items_) Add()->Assign(*item);
  }
}

void TCollection::Update(TCollectionItem* item) {
  if (OnUpdate) OnUpdate(*this, item);
}

void TCollection::Changed() {
  if (update_count_ == 0) Update(nullptr);
}

}  // namespace dv
