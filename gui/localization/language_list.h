// The stored language list of the desktop program: the language files the user can choose
// from, the language to activate at start-up and the folder scanned for language files. The
// options object owns one TAppLocalization and loads it (after the visual schemes) when it is
// created; the Localization page of the preferences dialog edits it.
//
// Index space shared with the program's language source and the Localization page: line 0 is
// the built-in texts (the source's OriginalName with the file "(none)"), lines 1 and up the
// language files; ActiveLanguage -1 means the built-in texts.
//
// Registry layout, key <preferences key>\Localization under HKEY_CURRENT_USER:
//   "AutoScanLanguages"  DWORD 0/1   AutoScanLangs
//   "ActiveLanguage"     DWORD       ActiveLanguage (-1 for the built-in texts)
//   "DefaultDir"         string      DefaultDir
//   "Languages"          string      comma text of the lines Name=FileName, in list order
// Stored values of the wrong type or out of range are ignored (the setting keeps its value),
// and a stored language that cannot be activated leaves the built-in texts: start-up never
// fails on stored settings.
//
// Where language files are: the program's folder "Languages" (the files shipped with it, and
// those of existing users) and the user's data folder $XDG_DATA_HOME/MyDelvora/Languages. The
// default DefaultDir, the folder Add Defaults makes and the user puts files into, is the
// program's while it can be written, else the user's (gui/dialogs/user_folders.h); a scan lists
// DefaultDir alone, and while DefaultDir is that default also the user's folder and the
// program's.
//
// Folders end with "/" (DefaultDir's setter appends it). Threads: GUI thread only.
#pragma once

#include <string>
#include <vector>

namespace dv {

class TRegistry;
class TStringList;
class TZanvoCustomLanguageSource;

// The file of the built-in entry in lists.
inline constexpr const char* kBuiltInLanguageFile = "(none)";

struct TAppLanguage {
  std::string Name;
  std::string FileName;  // full path of the language file
  bool operator==(const TAppLanguage&) const = default;
};

class TAppLanguages {
 public:
  TAppLanguage& Add() { return items_.emplace_back(); }
  void Add(const TAppLanguage& language) { items_.push_back(language); }
  int Count() const { return static_cast<int>(items_.size()); }
  TAppLanguage& Items(int index) { return items_.at(static_cast<std::size_t>(index)); }
  const TAppLanguage& Items(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  void Clear() { items_.clear(); }
  // The first item whose file equals file_name exactly (case-sensitive); -1 when none.
  int IndexOfFile(const std::string& file_name) const;
  bool operator==(const TAppLanguages&) const = default;

 private:
  std::vector<TAppLanguage> items_;
};

class TAppLocalization {
 public:
  // The program's language source is GetLangSource() unless one is given; the program's
  // folder is that of the running program unless one is given.
  explicit TAppLocalization(TZanvoCustomLanguageSource* source = nullptr);
  TAppLocalization(TZanvoCustomLanguageSource* source, const std::string& program_folder);

  TZanvoCustomLanguageSource* LanguageSource() const;

  TAppLanguages& Languages() { return languages_; }
  const TAppLanguages& Languages() const { return languages_; }
  void SetLanguages(const TAppLanguages& value) { languages_ = value; }
  int ActiveLanguage() const { return active_language_; }
  void SetActiveLanguage(int value) { active_language_ = value; }
  const std::string& DefaultDir() const { return default_dir_; }
  // Appends "/" to a non-empty folder that lacks it.
  void SetDefaultDir(const std::string& value);
  bool AutoScanLangs() const { return auto_scan_langs_; }
  void SetAutoScanLangs(bool value) { auto_scan_langs_ = value; }

  // ActiveLanguage -1, DefaultDir FilesFolder(), no languages, AutoScanLangs on.
  void Reset();
  // ActiveLanguage, DefaultDir, Languages and AutoScanLangs (the source stays).
  void Assign(const TAppLocalization& other);

  // The key below HKEY_CURRENT_USER: the preferences key followed by "\Localization".
  static std::string RegistryKey();
  // Reads the key when it exists, appends the stored languages, hands their lines to the
  // language source and activates the stored language there. A stored DefaultDir that is the
  // program's folder "Languages" becomes FilesFolder() (the same while it can be written).
  void LoadFromRegistry(TRegistry& registry);
  // Deletes the key and writes it anew.
  void SaveToRegistry(TRegistry& registry) const;

  // Adds the *.lng files of DefaultDir and, while DefaultDir is FilesFolder() (the default),
  // then of UserLanguagesFolder() and of ProgramLanguagesFolder(); each folder once and in name
  // order (after emptying the list when clear is set). A file whose path is listed already (case-sensitive) is skipped, and so is
  // one whose file name a folder scanned before has (the user's copy of a shipped language
  // stands in for it). The name is the file's [General Settings] LanguageName, else made from
  // the file name (pt_br.lng gives Pt_br).
  void ScanLanguages(bool clear);
  // The name ScanLanguages gives a language file.
  static std::string LanguageNameOfFile(const std::string& file_name);

  // The folder of the running program ("/" ended).
  static std::string ProgramFolder();
  // The program's folder these settings were made for ("/" ended, empty when unknown).
  const std::string& ProgramFolderOfFiles() const { return program_folder_; }
  // The program's folder "Languages" ("/" ended; empty when the program's folder is unknown).
  std::string ProgramLanguagesFolder() const;
  // The user's data folder of language files ("/" ended).
  static std::string UserLanguagesFolder();
  // Where the user's language files go: the program's folder "Languages" while it can be
  // written, else UserLanguagesFolder() ("/" ended).
  std::string FilesFolder() const;

 private:
  TZanvoCustomLanguageSource* source_;
  std::string program_folder_;
  TAppLanguages languages_;
  int active_language_ = 0;
  std::string default_dir_;
  bool auto_scan_langs_ = false;
};

}  // namespace dv
