// The repository of registered databases: a component that keeps its list of registrations in
// the registry store below its path. The administration tool reads and writes the same key:
//
//   <path>\Databases            value Encrypted ("True"/"False")
//   <path>\Databases\Item<n>    one key per registration, in list order from 0, holding the
//                               published properties of the registration class
//
// With the handlers below installed, "Password" and "SSHPassword" of a list marked Encrypted
// are stored masked, and the component's own Name, Tag, Keywords and Functions are not stored.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "baseapp/storing_component.h"
#include "metadata/model/meta_databases.h"
#include "platform/string_list.h"

namespace dv {

using TBeforeCommitEvent = std::function<void(TObject* sender, bool& accept)>;
// Fired by the refreshes of the lists below the repository's registrations.
using TCollectionRefreshedEvent =
    std::function<void(TRefreshableMetaCollection* collection, bool first_time, bool names_only)>;

class TMetaRepository : public TRegStoringComponent {
 public:
  explicit TMetaRepository(TComponent* owner = nullptr);
  ~TMetaRepository() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNotifyEvent OnAfterCommit;
  TBeforeCommitEvent OnBeforeCommit;
  TCollectionRefreshedEvent OnCollectionRefreshed;

  // The registrations (made by CreateDatabases on first use).
  TMetaDatabases& Databases() const;
  TStringList& Keywords() { return keywords_; }
  TStringList& Functions() { return functions_; }
  // True while AddDatabase adds a registration.
  bool Adding() const { return adding_; }
  // True while the repository loads (LoadWithFlag or Load): new registrations log nothing.
  bool IsLoadingRepository() const { return IsLoading() || load_running_; }

  // The registry load and save of the published properties; the list is replaced on load.
  bool Load() override;
  bool Save() override;
  virtual std::unique_ptr<TMetaDatabases> CreateDatabases();
  // A new registration, which logs no "created" change.
  virtual TMetaDatabase* AddDatabase();

 private:
  mutable std::unique_ptr<TMetaDatabases> databases_;
  TStringList keywords_;
  bool adding_ = false;
  TStringList functions_;
  bool load_running_ = false;
};

// The one-byte mask of the stored passwords, shared with every program that reads the same
// repository.
inline constexpr unsigned char kRepositoryPasswordMask = 0xA5;

// String handler for load and save (the operation is its own inverse): masks the value of
// "Password" and "SSHPassword" (exact names) of a TManagerDatabase held in a list whose
// Encrypted is true; other values pass unchanged.
void ScrambleRepositoryPassword(TPersistent& object, const std::string& name, std::string& value);
// Property filter for load and save: skips "Name", "Tag", "Keywords" and "Functions" (any
// letter case) of a component.
void FilterRepositoryProperty(TPersistent& object, const std::string& name, bool& accept);
// Installs both handlers on a repository for load and save.
void InstallRepositoryHandlers(TMetaRepository& repository);

}  // namespace dv
