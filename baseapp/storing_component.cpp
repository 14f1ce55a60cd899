/*
 * Gives components a load and save pair that reports failure through a return value and a stored
 * message, with a variant that hands the work to a registry storage object it owns.
 */
#include "baseapp/storing_component.h"

#include <exception>

namespace dv {

const TClassInfo& TCustomStoringComponent::StaticClassInfo() {
  static const TClassInfo info{"TCustomStoringComponent", &TComponent::StaticClassInfo(), {}};
  return info;
}

bool TCustomStoringComponent::Load() {
  last_error_.clear();
  return true;
}

bool TCustomStoringComponent::Save() {
  last_error_.clear();
  return true;
}

// Load is virtual, so a derived override runs under the flag. The flag is cleared on both exits,
// since an exception would otherwise leave IsLoading() true.
bool TCustomStoringComponent::LoadWithFlag() {
  loading_ = true;
  bool result = false;
  try {
    result = Load();
  } catch (...) {
    loading_ = false;
    throw;
  }
  loading_ = false;
  return result;
}

const TClassInfo& TRegStoringComponent::StaticClassInfo() {
  static const TClassInfo info{
      "TRegStoringComponent", &TCustomStoringComponent::StaticClassInfo(), {}};
  return info;
}

TRegStoringComponent::TRegStoringComponent(TComponent* owner)
    : TCustomStoringComponent(owner), storage_(std::make_unique<TRegistryStorage>()) {
  // The storage works on this component through a plain back pointer; the component owns the
  // storage.
  storage_->Instance = this;
}

bool TRegStoringComponent::Load() {
  if (!TCustomStoringComponent::Load()) return false;
  try {
    storage_->Load();
  } catch (const std::exception& e) {
    last_error_ = e.what();
    return false;
  }
  return true;
}

bool TRegStoringComponent::Save() {
  if (!TCustomStoringComponent::Save()) return false;
  try {
    storage_->Save();
  } catch (const std::exception& e) {
    last_error_ = e.what();
    return false;
  }
  return true;
}

}  // namespace dv
