// Components that load and save themselves, and the registry-stored variety.
#pragma once

#include <memory>
#include <string>

#include "baseapp/settings_storage.h"
#include "platform/component.h"

namespace dv {

class TCustomStoringComponent : public TComponent {
 public:
  explicit TCustomStoringComponent(TComponent* owner = nullptr) : TComponent(owner) {}

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The base versions clear LastError and succeed.
  virtual bool Load();
  virtual bool Save();
  // Load with Loading() set while it runs.
  bool LoadWithFlag();

  const std::string& LastError() const { return last_error_; }
  bool IsLoading() const { return loading_; }

 protected:
  std::string last_error_;

 private:
  bool loading_ = false;
};

// Keeps its published properties in the registry store, below Path.
class TRegStoringComponent : public TCustomStoringComponent {
 public:
  explicit TRegStoringComponent(TComponent* owner = nullptr);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Run the storage after the inherited step; a failure goes to LastError and gives false.
  bool Load() override;
  bool Save() override;

  TRegistryStorage& Storage() { return *storage_; }
  void SetRootKey(HKEY root) { storage_->RootKey = root; }
  void SetPath(const std::string& path) { storage_->Path = path; }

  const TStorageStringEvent& OnLoadString() const { return storage_->OnLoadString; }
  void SetOnLoadString(TStorageStringEvent e) { storage_->OnLoadString = std::move(e); }
  const TStorageStringEvent& OnSaveString() const { return storage_->OnSaveString; }
  void SetOnSaveString(TStorageStringEvent e) { storage_->OnSaveString = std::move(e); }
  const TStoragePropertyEvent& OnLoadProperty() const { return storage_->OnLoadProperty; }
  void SetOnLoadProperty(TStoragePropertyEvent e) { storage_->OnLoadProperty = std::move(e); }
  const TStoragePropertyEvent& OnSaveProperty() const { return storage_->OnSaveProperty; }
  void SetOnSaveProperty(TStoragePropertyEvent e) { storage_->OnSaveProperty = std::move(e); }

 private:
  std::unique_ptr<TRegistryStorage> storage_;
};

}  // namespace dv
