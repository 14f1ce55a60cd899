// Persisting an object's published properties below a registry key or in an INI section,
// each under the property's own name. An object the holder owns is stored in a subkey or
// sub-section of the property's name; an object it only refers to (a dataset's database, say)
// is stored as a text value holding the referenced component's name, never with that object's
// own properties (its password, its Connected), and loaded by finding the component of that
// name among the holder's owners' components.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/persistent.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"

namespace dv {

class TMemIniFile;
class TCollection;

// Called for string-kind properties; the handler may replace Value (for example to scramble a
// password).
using TStorageStringEvent =
    std::function<void(TPersistent& obj, const std::string& name, std::string& value)>;
// Called before each property that passes the kind filter; Accept false skips the property.
using TStoragePropertyEvent =
    std::function<void(TPersistent& obj, const std::string& name, bool& accept)>;

// The kinds stored by default: everything but methods, variants and the structured kinds.
TTypeKinds DefaultStorageTypeKinds();

// A property the engines refuse to store or load: a method-kind property whose handler has no
// name, or whose stored name names no method of the object. Both engines pass it to the
// caller (the registry engine skips other failures of a single property).
class EPropertyStoreError : public Exception {
 public:
  using Exception::Exception;
};

class TRegistryStorage : public TObject {
 public:
  TRegistryStorage();

  HKEY RootKey = HKEY_CURRENT_USER;
  std::string Path;
  TPersistent* Instance = nullptr;  // not owned
  TStorageStringEvent OnSaveString;
  TStorageStringEvent OnLoadString;
  TTypeKinds TypeKinds;
  TStoragePropertyEvent OnSaveProperty;
  TStoragePropertyEvent OnLoadProperty;
  // The store to use; the user's default store when unset.
  std::shared_ptr<RegStore> Store;

  // Loads Instance from the key Path when it exists (it is never created here).
  void Load();
  // Saves Instance below the key Path, creating it when missing.
  void Save();

 private:
  class Walker;
};

class TIniStorage : public TObject {
 public:
  TIniStorage();

  std::string FileName;
  std::string Section;
  std::string SubPath;              // path of the object being walked below Section
  TPersistent* Instance = nullptr;  // not owned
  bool WriteEmpty = true;
  TStorageStringEvent OnSaveString;
  TStorageStringEvent OnLoadString;
  TTypeKinds TypeKinds;
  TStoragePropertyEvent OnSaveProperty;
  TStoragePropertyEvent OnLoadProperty;
  TStringList ExcludedProps;  // names neither read nor written (case-insensitive)
  bool BooleanAsInteger = false;

  // Loads Instance from an open file when its section, or a sub-section of it, exists.
  virtual void LoadFromIni(TMemIniFile& ini);
  // Saves Instance into an open file, then rewrites the file on disk.
  virtual void SaveToIni(TMemIniFile& ini);
  // Open FileName, then LoadFromIni / SaveToIni.
  void Load();
  void Save();

  // The section of the object being walked: Section, then SubPath below it.
  std::string CurrentSection() const;

 private:
  class Walker;
};

}  // namespace dv
