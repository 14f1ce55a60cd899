// The stored language list: registry storage, the folder scan and the hand-over of the list
// to the program's language source.
#include "gui/localization/language_list.h"

#include <QCoreApplication>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "baseapp/lang_strings.h"
#include "baseapp/language_codec.h"
#include "baseapp/language_source.h"
#include "gui/dialogs/user_folders.h"
#include "metadata/product/product_constants.h"
#include "platform/mem_ini_file.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

constexpr const char* kAutoScanValue = "AutoScanLanguages";
constexpr const char* kActiveLanguageValue = "ActiveLanguage";
constexpr const char* kDefaultDirValue = "DefaultDir";
constexpr const char* kLanguagesValue = "Languages";

bool HasValueOfType(TRegistry& registry, const char* name, TRegDataType type) {
  return registry.ValueExists(name) && registry.GetDataType(name) == type;
}

// Two names of one folder, with or without the closing "/" or "." and ".." steps.
std::string LanguageFolderKey(const std::string& folder) {
  if (folder.empty()) return {};
  std::string key = std::filesystem::path(folder).lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

bool IsSameLanguageFolder(const std::string& a, const std::string& b) {
  return !a.empty() && LanguageFolderKey(a) == LanguageFolderKey(b);
}

}  // namespace

int TAppLanguages::IndexOfFile(const std::string& file_name) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].FileName == file_name) return static_cast<int>(i);
  return -1;
}

TAppLocalization::TAppLocalization(TZanvoCustomLanguageSource* source)
    : TAppLocalization(source, ProgramFolder()) {}

TAppLocalization::TAppLocalization(TZanvoCustomLanguageSource* source,
                                   const std::string& program_folder)
    : source_(source), program_folder_(program_folder) {
  if (!program_folder_.empty() && program_folder_.back() != '/') program_folder_ += '/';
  SetDefaultDir(FilesFolder());
}

std::string TAppLocalization::ProgramLanguagesFolder() const {
  return program_folder_.empty() ? std::string() : program_folder_ + "Languages/";
}

std::string TAppLocalization::UserLanguagesFolder() {
  return dv::UserLanguagesFolder().toStdString() + "/";
}

std::string TAppLocalization::FilesFolder() const {
  std::string folder = LanguagesFolder(QString::fromStdString(program_folder_)).toStdString();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

TZanvoCustomLanguageSource* TAppLocalization::LanguageSource() const {
  return source_ ? source_ : GetLangSource();
}

void TAppLocalization::SetDefaultDir(const std::string& value) {
  default_dir_ = value;
  if (!default_dir_.empty() && default_dir_.back() != '/') default_dir_ += '/';
}

void TAppLocalization::Reset() {
  active_language_ = -1;
  SetDefaultDir(FilesFolder());
  languages_.Clear();
  auto_scan_langs_ = true;
}

void TAppLocalization::Assign(const TAppLocalization& other) {
  if (&other == this) return;
  active_language_ = other.active_language_;
  default_dir_ = other.default_dir_;
  languages_ = other.languages_;
  auto_scan_langs_ = other.auto_scan_langs_;
}

std::string TAppLocalization::RegistryKey() {
  return DVConsts().GetPreferencesKey() + "\\Localization";
}

void TAppLocalization::LoadFromRegistry(TRegistry& registry) {
  registry.SetRootKey(HKEY_CURRENT_USER);
  if (!registry.OpenKeyReadOnly(RegistryKey())) return;
  // A value of another type than the one written here is not ours: the setting stays.
  if (HasValueOfType(registry, kAutoScanValue, TRegDataType::rdInteger))
    auto_scan_langs_ = registry.ReadBool(kAutoScanValue);
  std::optional<std::int32_t> stored_active;
  if (HasValueOfType(registry, kActiveLanguageValue, TRegDataType::rdInteger))
    stored_active = registry.ReadInteger(kActiveLanguageValue);
  if (HasValueOfType(registry, kDefaultDirValue, TRegDataType::rdString)) {
    default_dir_ = registry.ReadString(kDefaultDirValue);
    // The program's own folder, the default of earlier versions, only while it can be written.
    if (IsSameLanguageFolder(default_dir_, ProgramLanguagesFolder())) SetDefaultDir(FilesFolder());
  }
  const bool has_list = HasValueOfType(registry, kLanguagesValue, TRegDataType::rdString);
  TStringList stored;
  if (has_list) stored.SetCommaText(registry.ReadString(kLanguagesValue));
  registry.CloseKey();
  TStringList lines;
  for (int i = 0; i < stored.Count(); ++i) {
    const std::string name = stored.Names(i);
    if (name.empty()) continue;  // not a Name=FileName line
    // Two lines of one name both take the file of the first.
    const TAppLanguage language{name, stored.Values(name)};
    languages_.Add(language);
    lines.Add(language.Name + "=" + language.FileName);
  }
  // An index outside the stored list names no language: the setting keeps its value.
  if (stored_active && *stored_active >= -1 && (!has_list || *stored_active < lines.Count()))
    active_language_ = *stored_active;
  TZanvoCustomLanguageSource* source = LanguageSource();
  if (!has_list || !source) return;
  source->SetLanguages(lines);
  int index = active_language_;
  if (index < -1 || index >= lines.Count()) return;
  // The built-in entry stands for the built-in texts, not for a file named "(none)".
  if (index >= 0 && lines.Names(index) == source->OriginalName()) index = -1;
  try {
    source->SetActiveLanguage(index);
  } catch (const Exception&) {
    // A language file that cannot be used: the built-in texts stay.
  }
}

void TAppLocalization::SaveToRegistry(TRegistry& registry) const {
  registry.SetRootKey(HKEY_CURRENT_USER);
  const std::string key = RegistryKey();
  if (registry.KeyExists(key)) registry.DeleteKey(key);
  if (!registry.OpenKey(key, true)) throw ERegistryException("Failed to create key '" + key + "'");
  registry.WriteBool(kAutoScanValue, auto_scan_langs_);
  registry.WriteInteger(kActiveLanguageValue, active_language_);
  registry.WriteString(kDefaultDirValue, default_dir_);
  TStringList lines;
  for (int i = 0; i < languages_.Count(); ++i)
    lines.Add(languages_.Items(i).Name + "=" + languages_.Items(i).FileName);
  registry.WriteString(kLanguagesValue, lines.CommaText());
  registry.CloseKey();
}

std::string TAppLocalization::LanguageNameOfFile(const std::string& file_name) {
  std::string name;
  try {
    const TMemIniFile file(file_name);
    name = DecodeLngString(file.ReadString(kLngGeneralSection, "LanguageName", std::string()));
  } catch (const std::exception&) {
    name.clear();  // unreadable settings: the name comes from the file name
  }
  if (!Trim(name).empty()) return name;
  name = AsciiLower(std::filesystem::path(file_name).filename().string());
  name = name.substr(0, name.find('.'));
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

void TAppLocalization::ScanLanguages(bool clear) {
  if (clear) languages_.Clear();
  // A folder the user chose is scanned alone. The program's own default also lists the user's
  // data folder and the program's folder "Languages" (the shipped files): in an installed copy
  // the default is the user's folder, beside which the shipped files stay where they are.
  std::vector<std::string> candidates{default_dir_};
  if (IsSameLanguageFolder(default_dir_, FilesFolder())) {
    candidates.push_back(UserLanguagesFolder());
    candidates.push_back(ProgramLanguagesFolder());
  }
  std::vector<std::string> folders;
  for (std::string folder : candidates) {
    if (folder.empty()) continue;
    if (folder.back() != '/') folder += '/';
    if (std::none_of(folders.begin(), folders.end(), [&folder](const std::string& seen) {
          return IsSameLanguageFolder(seen, folder);
        }))
      folders.push_back(folder);
  }
  std::set<std::string> taken;  // the file names of the folders scanned before
  for (const std::string& folder : folders) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      if (!it->is_regular_file(error)) continue;
      const std::string name = it->path().filename().string();
      if (name.size() > 4 && AsciiLower(name.substr(name.size() - 4)) == ".lng")
        names.push_back(name);
    }
    // In name order, so that every run lists a folder alike.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = folder + name;
      if (taken.count(name) || languages_.IndexOfFile(path) >= 0) continue;
      languages_.Add({LanguageNameOfFile(path), path});
    }
    taken.insert(names.begin(), names.end());
  }
}

std::string TAppLocalization::ProgramFolder() {
  if (!QCoreApplication::instance()) return {};
  std::string folder = QCoreApplication::applicationDirPath().toStdString();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace dv
