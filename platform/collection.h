// Owning collections of persistent items.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/persistent.h"

namespace dv {

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  TCollectionItem() = default;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return collection_; }
  // Position in the owning collection; -1 when not in one.
  int Index() const;
  // An item's events name handlers of its collection's owner and upwards.
  const TPersistent* MethodTableParent() const override;

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
};

// Owns its items; an item factory makes new ones. Between BeginUpdate and EndUpdate change
// notifications are held back and Update(nullptr) is called once at the end.
class TCollection : public TPersistent {
 public:
  using ItemFactory = std::function<std::unique_ptr<TCollectionItem>()>;

  explicit TCollection(ItemFactory factory);
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const;  // raises EListError out of range
  TCollectionItem* Add();
  // index may be Count() (append); raises EListError out of range.
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  int IndexOf(const TCollectionItem* item) const;
  // Moves an item to another index.
  void Move(int from, int to);

  void BeginUpdate() { ++update_count_; }
  void EndUpdate();
  int UpdateCount() const { return update_count_; }

  // Copies the items of another collection of the same kind (through each item's Assign).
  void Assign(const TPersistent& source) override;

  // Called after a change (item nullptr: the whole collection) unless an update is running.
  std::function<void(TCollection&, TCollectionItem*)> OnUpdate;

 protected:
  virtual void Update(TCollectionItem* item);

 private:
  void Changed();
  ItemFactory factory_;
  std::vector<std::unique_ptr<TCollectionItem>> items_;
  int update_count_ = 0;
};

// A collection of items of type T, with typed access.
template <class T>
class TOwnedCollection : public TCollection {
 public:
  TOwnedCollection() : TCollection([] { return std::make_unique<T>(); }) {}
  explicit TOwnedCollection(ItemFactory factory) : TCollection(std::move(factory)) {}
  T* Items(int index) const { return static_cast<T*>(TCollection::Items(index)); }
  T* Add() { return static_cast<T*>(TCollection::Add()); }
  T* Insert(int index) { return static_cast<T*>(TCollection::Insert(index)); }
};

}  // namespace dv
