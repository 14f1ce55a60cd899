// The language source: lists the available languages (lines Name=FileName), opens the active
// language's file and reads and writes its sections for the localizers registered with it.
//
// A language file is an INI file with a section "General Settings" (LanguageName, BiDiMode,
// FontCharSet), a section "Additional" with run-time texts by identifier and one section per
// form. Every value is stored encoded (see language_codec.h) and decoded on reading.
//
// Threads: the source belongs to the main thread, except ReadText, which any thread may call
// at any time (the comparison engine's workers fetch their texts with it). A shared mutex
// guards the open file against the main thread's Open, Close and writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/exceptions.h"
#include "platform/mem_ini_file.h"
#include "platform/persistent.h"
#include "platform/string_list.h"

namespace dv {

class TZanvoCustomLanguageSource;
class TZanvoCustomLocalizer;

// Every error of the localization engine.
class EZanvoLocalError : public Exception {
 public:
  using Exception::Exception;
};

// The section of a language file that holds its general settings.
inline constexpr const char* kLngGeneralSection = "General Settings";

// The bidirectional modes of the class library.
inline constexpr std::uint8_t bdLeftToRight = 0;
inline constexpr std::uint8_t bdRightToLeft = 1;
inline constexpr std::uint8_t bdRightToLeftNoAlign = 2;
inline constexpr std::uint8_t bdRightToLeftReadingOnly = 3;
const TEnumInfo& BiDiModeTypeInfo();

// Windows font character sets by name: the number, or 1 (DEFAULT_CHARSET) for a name that is
// not one of them (ASCII case-insensitive).
std::uint8_t FontCharSetFromName(std::string_view name);
// The name of a character set; "DEFAULT_CHARSET" for a number without one.
std::string FontCharSetName(std::uint8_t charset);

// A language file in memory. Values are decoded on reading and encoded on writing; every
// change is written to disk at once (UpdateFile).
class TZanvoLanguageFile : public TMemIniFile {
 public:
  explicit TZanvoLanguageFile(std::string file_name);

  // The decoded value; default_value as it is when the key is absent.
  std::string ReadString(std::string_view section, std::string_view ident,
                         const std::string& default_value) const override;
  void WriteString(std::string_view section, std::string_view ident,
                   const std::string& value) override;
  void EraseSection(std::string_view section) override;
  // For every key of the section sets strings' value of that name to the decoded value (so a
  // key whose value is empty is not listed). Does nothing when strings is null.
  void ReadSectionValues(std::string_view section, TStringList* strings) const;
};

// Checks that a language file can be used: a missing file is fine (an empty language); a
// file that exists but cannot be read, holds NUL bytes, or has a line before its first
// "[section]" that is neither blank, a comment (";" or "#") nor a Key=Value line raises
// EZanvoLocalError "Cannot read language file '%s': %s".
void CheckLanguageFile(const std::string& file_name);

// The general settings of the active language: read from and written to the section
// "General Settings" of its file, or kept in fields when no language is active.
class TZanvoLanguageSettings : public TPersistent {
 public:
  // Raises EZanvoLocalError "Language source must be specified!" for a null source.
  explicit TZanvoLanguageSettings(TZanvoCustomLanguageSource* source);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TZanvoCustomLanguageSource& Source() const { return *source_; }

  virtual std::string GetLanguageName() const;
  virtual void SetLanguageName(const std::string& value);
  virtual std::uint8_t GetBiDiMode() const;
  virtual void SetBiDiMode(std::uint8_t value);
  virtual std::uint8_t GetFontCharSet() const;
  virtual void SetFontCharSet(std::uint8_t value);

  // From other settings: copies BiDiMode and FontCharSet into the fields.
  void Assign(const TPersistent& source) override;

 private:
  bool UsesFields() const;
  std::string ReadSetting(std::string_view ident, const std::string& default_value) const;
  void WriteSetting(std::string_view ident, const std::string& value);

  TZanvoCustomLanguageSource* source_;
  std::string language_name_ = "Default";
  std::uint8_t bidi_mode_ = bdLeftToRight;
  std::uint8_t font_charset_ = 1;  // DEFAULT_CHARSET
};

// The base of the language sources: the list of languages, the active one, its settings, the
// current section and the registered localizers. The storage operations of this class are
// its optional handlers (below): without them it reads defaults; it refuses writes (it is
// read-only) before any handler runs. Descendants give the operations a store of their own.
class TZanvoCustomLanguageSource : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TObject* sender)>;
  using TLanguageChangingEvent =
      std::function<void(TObject* sender, int language_index, bool& allow_change)>;
  // value is preset to default_value; section is the section read from.
  using TReadValueHandler =
      std::function<void(TObject* sender, const std::string& section, std::string_view ident,
                         const std::string& default_value, std::string& value)>;
  using TWriteValueHandler = std::function<void(TObject* sender, const std::string& section,
                                                std::string_view ident, const std::string& value)>;
  using TSectionHandler = std::function<void(TObject* sender, const std::string& section)>;
  using TSectionListHandler =
      std::function<void(TObject* sender, const std::string& section, TStringList& list)>;
  // setting: "LanguageName", "BiDiMode" or "FontCharSet", as the language file names them;
  // value: its text as the file keeps it.
  using TReadSettingHandler =
      std::function<void(TObject* sender, const std::string& setting, std::string& value)>;
  using TWriteSettingHandler =
      std::function<void(TObject* sender, const std::string& setting, const std::string& value)>;

  explicit TZanvoCustomLanguageSource(TComponent* owner = nullptr);
  ~TZanvoCustomLanguageSource() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Index into Languages; -1 is no language (the built-in texts).
  int ActiveLanguage() const { return active_language_; }
  // Raises EZanvoLocalError "Index out of bounds (%d)" outside -1 .. Languages.Count - 1.
  // A language file that cannot be used leaves no language active and raises the error of
  // Open after the localizers were told.
  void SetActiveLanguage(int value);

  TStringList& Languages() { return *languages_; }
  const TStringList& Languages() const { return *languages_; }
  // Copies the list (when another object) and sets ActiveLanguage to -1.
  void SetLanguages(const TStringList& value);

  TZanvoLanguageSettings& ActiveSettings() { return *active_settings_; }
  const TZanvoLanguageSettings& ActiveSettings() const { return *active_settings_; }
  void SetActiveSettings(const TZanvoLanguageSettings& value);

  const std::string& OriginalName() const { return original_name_; }
  void SetOriginalName(const std::string& value) { original_name_ = value; }

  // The file name of a language: "" for -1, the value part of its line in Languages; any
  // other index raises EZanvoLocalError "Index out of bounds (%d)".
  virtual std::string GetLanguageFileName(int index) const;

  // Between BeginLoading and EndLoading language changes are made without telling the
  // localizers; EndLoading applies the last one as a full change.
  void BeginLoading();
  void EndLoading();
  bool Updating() const { return updating_; }

  // Adds a localizer once; with a language active and localize_now set, it localizes at once.
  void RegisterLocalizer(TZanvoCustomLocalizer* localizer, bool localize_now);
  void UnregisterLocalizer(TZanvoCustomLocalizer* localizer);
  // Calls Localize of every registered localizer in registration order.
  void NotifyLocalizers();
  int LocalizerCount() const { return static_cast<int>(localizers_.size()); }

  // Tells the localizers (their answer is not used), then OnLanguageChanging.
  virtual void LanguageChanging(int language_index, bool& allow_change);
  // Tells the localizers, then OnLanguageChanged.
  virtual void LanguageChanged();
  virtual void Open();
  virtual void Close();
  virtual std::string GetSection() const;
  virtual bool IsReadOnly() const;
  virtual void SetSection(const std::string& section);
  // value <- the text of ident in the current section, default_value when there is none.
  virtual void ReadValue(std::string_view ident, const std::string& default_value,
                         std::string& value);
  virtual void WriteValue(std::string_view ident, const std::string& value);
  // Fills list with the Name=Value lines of the current section.
  virtual void ReadSection(TStringList* list);
  // Writes every Name=Value line of list into the current section.
  virtual void WriteSection(TStringList* list);
  // Erases the current section.
  virtual void EraseSection();
  // Empties the open language in memory.
  virtual void Clear();

  // The text of ident in a section of the active language, default_value when none. Leaves
  // the current section alone; safe to call from any thread.
  virtual std::string ReadText(std::string_view section, std::string_view ident,
                               const std::string& default_value) const;

  // From another language source: languages, active language, settings, original name,
  // current section, events and storage handlers.
  void Assign(const TPersistent& source) override;

  TNotifyEvent OnLanguageChanged;
  TLanguageChangingEvent OnLanguageChanging;

  // The storage handlers, each optional, called by the operations of this class: Open and
  // Close (the active language's store), ReadValue and ReadText (any thread may call ReadText),
  // WriteValue, ReadSection (the list is cleared first), WriteSection, EraseSection, Clear,
  // a change of the current section (SetSection), and the reading and writing of a general
  // setting by the active language's settings (OnReadSetting may replace the text read).
  TNotifyEvent OnOpen;
  TNotifyEvent OnClose;
  TReadValueHandler OnReadValue;
  TWriteValueHandler OnWriteValue;
  TSectionListHandler OnReadSection;
  TSectionListHandler OnWriteSection;
  TSectionHandler OnEraseSection;
  TNotifyEvent OnClear;
  TSectionHandler OnSectionChange;
  TReadSettingHandler OnReadSetting;
  TWriteSettingHandler OnWriteSetting;

 protected:
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  // Raises EZanvoLocalError "Cannot write to source file (ReadOnly = True)!" when read-only.
  void CheckWritable() const;
  // Sets the active language without any of the change steps (for a failed Open).
  void ResetActiveLanguage() { active_language_ = -1; }

 private:
  int active_language_ = -1;
  int applied_language_ = -1;
  int streamed_language_ = -1;
  std::string original_name_ = "Original";
  std::unique_ptr<TStringList> languages_;
  bool started_ = false;
  bool updating_ = false;
  std::string section_;
  std::unique_ptr<TZanvoLanguageSettings> active_settings_;
  std::vector<TZanvoCustomLocalizer*> localizers_;
};

// A language source whose languages are files.
class TZanvoFileLanguageSource : public TZanvoCustomLanguageSource {
 public:
  explicit TZanvoFileLanguageSource(TComponent* owner = nullptr);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The file extension proposed for language files.
  const std::string& DefaultFileExt() const { return default_file_ext_; }
  void SetDefaultFileExt(const std::string& value) { default_file_ext_ = value; }

  // Applies OnLanguageFileName to a non-empty name.
  std::string GetLanguageFileName(int index) const override;

  void Assign(const TPersistent& source) override;

  // May change the file name of a language.
  std::function<void(TObject* sender, int language_index, std::string& file_name)>
      OnLanguageFileName;

 private:
  std::string default_file_ext_ = "lng";
};

// The language source of the applications: the active language's file is held in memory
// while the language is active; writes go to it and are flushed to disk at once.
class TZanvoLanguageSource : public TZanvoFileLanguageSource {
 public:
  explicit TZanvoLanguageSource(TComponent* owner = nullptr);
  ~TZanvoLanguageSource() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Sorts the lists of ReadSection and WriteSection.
  bool SortSections() const { return sort_sections_; }
  void SetSortSections(bool value) { sort_sections_ = value; }
  // True while a language file is open.
  bool HasOpenFile() const;

  // Closes any open file, then opens the file of the active language (a missing file is an
  // empty language). A file that cannot be used raises EZanvoLocalError (see
  // CheckLanguageFile) and leaves no language active.
  void Open() override;
  void Close() override;
  bool IsReadOnly() const override { return false; }
  void ReadValue(std::string_view ident, const std::string& default_value,
                 std::string& value) override;
  void WriteValue(std::string_view ident, const std::string& value) override;
  void ReadSection(TStringList* list) override;
  void WriteSection(TStringList* list) override;
  void EraseSection() override;
  void Clear() override;
  std::string ReadText(std::string_view section, std::string_view ident,
                       const std::string& default_value) const override;

  void Assign(const TPersistent& source) override;

 private:
  void CloseFile();

  // Guards file_: shared for reads, exclusive for Open, Close and writes.
  mutable std::shared_mutex mutex_;
  std::unique_ptr<TZanvoLanguageFile> file_;
  bool sort_sections_ = false;
};

}  // namespace dv
