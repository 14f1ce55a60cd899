// The registry stand-in: a typed hierarchical store of keys and values (string, DWORD,
// binary) kept in one text file. Keys and value names are matched without regard to ASCII
// letter case and keep the case they were created with; subkeys and values list in
// case-insensitive name order, as the registry returns them.
//
// The file lies at $MYDELVORA_REGISTRY_FILE when set, else at
// $XDG_CONFIG_HOME/MyDelvora/registry (~/.config/MyDelvora/registry). Every operation
// re-reads the file when another process changed it; every change is made under an advisory
// lock on "<file>.lock" and written atomically (temporary file, then rename) with mode 0600,
// so two programs writing alternately lose no update.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"

namespace dv {

class TStringList;

// The registry's root keys; each is a top-level node of the store.
enum class HKEY { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS };
using enum HKEY;

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

struct TRegValue {
  TRegDataType type = TRegDataType::rdUnknown;
  std::string data;  // string bytes (UTF-8, NULs kept), 4 little-endian bytes, or binary
};

// The file itself. Shared by every TRegistry of a process that uses the same file.
class RegStore {
 public:
  explicit RegStore(std::string file_name);
  ~RegStore();
  RegStore(const RegStore&) = delete;
  RegStore& operator=(const RegStore&) = delete;
  // The store of this user (the path described above), created on first use.
  static std::shared_ptr<RegStore> Default();
  // Forgets the default store so the next Default() looks at the environment again.
  static void ResetDefault();
  static std::string DefaultFileName();

  const std::string& FileName() const { return file_name_; }

  // Key paths are root-relative, parts separated by backslashes ("Software\ORV\x").
  // Every operation raises ERegistryException when the file cannot be read or is malformed
  // (the message names the file and the line); a change that cannot be written gives false
  // and leaves file and store as they were.
  bool KeyExists(HKEY root, std::string_view path);
  bool CreateKey(HKEY root, std::string_view path);  // creates missing parents; false on error
  bool DeleteKey(HKEY root, std::string_view path);  // with everything below it
  std::vector<std::string> KeyNames(HKEY root, std::string_view path);
  std::vector<std::string> ValueNames(HKEY root, std::string_view path);
  // False when the key or value does not exist.
  bool GetValue(HKEY root, std::string_view path, std::string_view name, TRegValue& value);
  // False when the key does not exist.
  bool SetValue(HKEY root, std::string_view path, std::string_view name, const TRegValue& value);
  bool DeleteValue(HKEY root, std::string_view path, std::string_view name);

  // An update (TRegistryUpdate): from BeginUpdate to the matching EndUpdate the store holds the
  // exclusive lock, reads and changes go to the state in memory and nothing is written; the
  // outermost EndUpdate writes every change at once. False from BeginUpdate when the lock
  // cannot be had (nothing is held back then); false from EndUpdate when the write failed (the
  // changes are dropped, the store reads the file again). Begin and end on one thread; what
  // other threads change through this store meanwhile joins the update.
  bool BeginUpdate();
  bool EndUpdate();

 private:
  struct Node;
  struct State;
  class FileLockHolder;
  template <class F>
  auto Read(F&& f);
  template <class F>
  auto Change(F&& f);
  // Brings state_ up to date with the file; a file that did not change is not read again.
  void RefreshState();
  // Writes the state to the file (temporary file, then rename); false when that fails.
  bool WriteState(State& state);

  std::string file_name_;
  std::mutex mutex_;
  std::shared_ptr<State> state_;
  // While an update is open: its lock, its depth and whether it changed anything.
  std::unique_ptr<FileLockHolder> update_lock_;
  int update_depth_ = 0;
  bool update_changed_ = false;
};

// Access to the store in the manner of the class library's registry object: a root key, an
// open key, typed reads and writes of its values.
class TRegistry {
 public:
  explicit TRegistry(HKEY root = HKEY_CURRENT_USER);
  TRegistry(std::shared_ptr<RegStore> store, HKEY root = HKEY_CURRENT_USER);

  HKEY RootKey() const { return root_; }
  void SetRootKey(HKEY root);
  // The open key's path ("" when none).
  const std::string& CurrentPath() const { return current_path_; }
  bool HasCurrentKey() const { return has_current_; }

  // A key beginning with a backslash is taken from the root, else relative to the open key.
  bool OpenKey(std::string_view key, bool can_create);
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey();
  bool KeyExists(std::string_view key);
  bool CreateKey(std::string_view key);
  bool DeleteKey(std::string_view key);
  void GetKeyNames(TStringList& names);
  void GetValueNames(TStringList& names);
  bool ValueExists(std::string_view name);
  bool DeleteValue(std::string_view name);
  TRegDataType GetDataType(std::string_view name);
  // Bytes of the value's data (a string's bytes without a terminator, 4 for a DWORD);
  // -1 when the value is missing.
  int GetDataSize(std::string_view name);

  // Reads raise ERegistryException "Invalid data type for '%s'" on a wrong type;
  // ReadString gives "" for a missing value, the others raise.
  std::string ReadString(std::string_view name);
  void WriteString(std::string_view name, const std::string& value);
  std::int32_t ReadInteger(std::string_view name);
  void WriteInteger(std::string_view name, std::int32_t value);
  bool ReadBool(std::string_view name);
  void WriteBool(std::string_view name, bool value);
  double ReadFloat(std::string_view name);  // 8-byte binary; another size raises
  void WriteFloat(std::string_view name, double value);
  std::string ReadBinaryData(std::string_view name);
  void WriteBinaryData(std::string_view name, std::string_view data);

  // Writes raise ERegistryException "Failed to set data for '%s'" when no key is open or the
  // store cannot be written.
 private:
  std::string Resolve(std::string_view key) const;
  TRegValue Get(std::string_view name, TRegDataType expected);
  void Set(std::string_view name, TRegDataType type, std::string data);

  std::shared_ptr<RegStore> store_;
  HKEY root_;
  std::string current_path_;
  bool has_current_ = false;
  bool read_only_ = false;
};

// Changes that belong together, written to the store as one (see RegStore::BeginUpdate): made
// on a store (the user's by default), ended by Commit or by going out of scope. Updates nest;
// the outermost writes.
class TRegistryUpdate {
 public:
  explicit TRegistryUpdate(std::shared_ptr<RegStore> store = RegStore::Default());
  ~TRegistryUpdate();
  TRegistryUpdate(const TRegistryUpdate&) = delete;
  TRegistryUpdate& operator=(const TRegistryUpdate&) = delete;

  // Ends the update; raises ERegistryException when its changes could not be written.
  void Commit();

 private:
  std::shared_ptr<RegStore> store_;
  bool open_ = false;
};

}  // namespace dv
