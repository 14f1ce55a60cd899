// Components: named objects (publishing Name and Tag) owned by another component, with owner-driven
// lifetime, loading state and removal notifications.
#pragma once

#include <string>
#include <vector>

#include "platform/persistent.h"

namespace dv {

enum class TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
 public:
  // The owner (may be null) takes ownership and frees the component with itself.
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name) { name_ = name; }
  TComponent* Owner() const { return owner_; }
  std::int64_t Tag() const { return tag_; }
  void SetTag(std::int64_t tag) { tag_ = tag; }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }
  int ComponentIndex() const;
  // Moves this component to position index among its owner's components.
  void SetComponentIndex(int index);
  // The owned component with that name (ASCII case-insensitive), or nullptr.
  TComponent* FindComponent(std::string_view name) const;

  // Loading from a stored form: Loading() is true between BeginLoad and EndLoad, which calls
  // Loaded() as the class library does after a component was read.
  bool Loading() const { return loading_; }
  void BeginLoad() { loading_ = true; }
  void EndLoad();
  bool Designing() const { return designing_; }
  void SetDesigning(bool value) { designing_ = value; }
  bool Destroying() const { return destroying_; }

  // The named handlers this component offers to the events of itself and of the components it
  // owns (a stored event name is looked up here, then in the owners' tables upwards).
  TMethodTable& Methods() { return methods_; }
  const TMethodTable* MethodTable() const override { return &methods_; }
  const TPersistent* MethodTableParent() const override { return owner_; }

  // Asks that this component be told (Notification opRemove) when other is destroyed.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

 protected:
  virtual void Loaded() {}
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  std::string name_;
  std::int64_t tag_ = 0;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
  TMethodTable methods_;
  bool loading_ = false;
  bool designing_ = false;
  bool destroying_ = false;
};

}  // namespace dv
