/*
 * Gives the store access to the registration list, Keywords and Functions through published
 * accessors, and creates the list on first use. Load and AddDatabase raise flags while they run,
 * so code called from inside them can tell what caused a new registration. The free handlers see
 * values on their way in and out, so InstallRepositoryHandlers has to run before the first Load or
 * Save that needs masking and filtering.
 */
#include "metadata/model/meta_repository.h"

#include "platform/text_conv.h"

namespace dv {

TMetaRepository::TMetaRepository(TComponent* owner) : TRegStoringComponent(owner) {}

TMetaRepository::~TMetaRepository() = default;

const TClassInfo& TMetaRepository::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TMetaRepository>("TMetaRepository",
                                         &TRegStoringComponent::StaticClassInfo())
          .ObjectAccessor(
              "Databases", [](TMetaRepository& r) -> TObject* { return &r.Databases(); },
              "TMetaDatabases")
          .ObjectAccessor(
              "Keywords", [](TMetaRepository& r) -> TObject* { return &r.Keywords(); },
              "TStringList")
          .ObjectAccessor(
              "Functions", [](TMetaRepository& r) -> TObject* { return &r.Functions(); },
              "TStringList")
          .Build();
  return info;
}

TMetaDatabases& TMetaRepository::Databases() const {
  if (!databases_) {
    databases_ = const_cast<TMetaRepository*>(this)->CreateDatabases();
    // Reached when an override of CreateDatabases returns null; the plain list made here keeps the
    // returned reference valid.
    if (!databases_)
      databases_ = std::make_unique<TMetaDatabases>(MetaItemFactory<TMetaDatabase>(),
                                                    const_cast<TMetaRepository*>(this));
  }
  return *databases_;
}

std::unique_ptr<TMetaDatabases> TMetaRepository::CreateDatabases() {
  return std::make_unique<TMetaDatabases>(MetaItemFactory<TMetaDatabase>(), this);
}

TMetaDatabase* TMetaRepository::AddDatabase() {
  TMetaDatabases& list = Databases();
  // Set after the list exists, so creating the list does not count as adding; both exits below
  // clear it.
  adding_ = true;
  try {
    TMetaDatabase* database = list.Add();
    adding_ = false;
    return database;
  } catch (...) {
    adding_ = false;
    throw;
  }
}

bool TMetaRepository::Load() {
  load_running_ = true;
  try {
    const bool result = TRegStoringComponent::Load();
    load_running_ = false;
    return result;
  } catch (...) {
    load_running_ = false;
    throw;
  }
}

bool TMetaRepository::Save() {
  return TRegStoringComponent::Save();
}

void ScrambleRepositoryPassword(TPersistent& object, const std::string& name, std::string& value) {
  if (name != "Password" && name != "SSHPassword") return;
  const auto* database = dynamic_cast<const TManagerDatabase*>(&object);
  if (!database) return;
  const auto* list = dynamic_cast<const TManagerDatabases*>(database->GetCollection());
  // On load the list's Encrypted must already be set when a password arrives, or the stored bytes
  // pass through still masked.
  if (!list || !list->Encrypted) return;
  // XOR keeps the length and undoes itself: 'A' (0x41) is stored as 0xE4, and 0xE4 gives 0x41
  // again.
  for (char& c : value)
    c = static_cast<char>(static_cast<unsigned char>(c) ^ kRepositoryPasswordMask);
}

void FilterRepositoryProperty(TPersistent& object, const std::string& name, bool& accept) {
  // Overwrites whatever accept held. Objects that are not components keep all their properties,
  // even one called Name.
  accept = !(dynamic_cast<TComponent*>(&object) &&
             (SameText(name, "Name") || SameText(name, "Tag") || SameText(name, "Keywords") ||
              SameText(name, "Functions")));
}

void InstallRepositoryHandlers(TMetaRepository& repository) {
  repository.SetOnLoadString(ScrambleRepositoryPassword);
  repository.SetOnSaveString(ScrambleRepositoryPassword);
  repository.SetOnLoadProperty(FilterRepositoryProperty);
  repository.SetOnSaveProperty(FilterRepositoryProperty);
}

}  // namespace dv
