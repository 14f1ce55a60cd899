/*
 * Manages the languages of a program: which one is active, where its texts come from, and when the
 * registered localizers apply them. SetActiveLanguage drives this: it asks for permission, closes
 * the old language, opens the new one and then notifies. The base source passes reads and writes
 * on to event hooks, while TZanvoLanguageSource serves them from an INI file guarded by a shared
 * mutex. Access by ident uses the current section, which must be set beforehand; ReadText takes
 * the section as an argument instead. The settings object falls back to its own fields while no
 * language is active.
 */
#include "baseapp/language_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

#include "baseapp/custom_localizer.h"
#include "baseapp/language_codec.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

constexpr const char* kIndexOutOfBounds = "Index out of bounds (%d)";
constexpr const char* kReadOnlySource = "Cannot write to source file (ReadOnly = True)!";
constexpr const char* kNoSource = "Language source must be specified!";
constexpr const char* kCannotRead = "Cannot read language file '%s': %s";

struct CharSetName {
  const char* name;
  std::uint8_t value;
};

// The value 1 has no entry: FontCharSetFromName falls back to 1 and FontCharSetName to
// DEFAULT_CHARSET, so the pair still converts both ways. A value missing here, such as 5, is
// written as DEFAULT_CHARSET and comes back as 1.
constexpr std::array<CharSetName, 18> kCharSets{{
    {"ANSI_CHARSET", 0},
    {"SYMBOL_CHARSET", 2},
    {"MAC_CHARSET", 77},
    {"SHIFTJIS_CHARSET", 128},
    {"HANGEUL_CHARSET", 129},
    {"JOHAB_CHARSET", 130},
    {"GB2312_CHARSET", 134},
    {"CHINESEBIG5_CHARSET", 136},
    {"GREEK_CHARSET", 161},
    {"TURKISH_CHARSET", 162},
    {"VIETNAMESE_CHARSET", 163},
    {"HEBREW_CHARSET", 177},
    {"ARABIC_CHARSET", 178},
    {"BALTIC_CHARSET", 186},
    {"RUSSIAN_CHARSET", 204},
    {"THAI_CHARSET", 222},
    {"EASTEUROPE_CHARSET", 238},
    {"OEM_CHARSET", 255},
}};

[[noreturn]] void CannotRead(const std::string& file_name, const std::string& reason) {
  throw EZanvoLocalError(Format(kCannotRead, {file_name, reason}));
}

// Reads the whole file; false when it does not exist. Raises for a file that exists but
// cannot be read.
bool ReadWholeFile(const std::string& file_name, std::string& bytes) {
  // O_NONBLOCK: a FIFO under the name must not block the open.
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // errno is saved at once, because later library calls may change it.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return false;
    CannotRead(file_name, std::generic_category().message(error));
  }
  // Closes the descriptor on each way out, including the exceptions that CannotRead throws below.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) CannotRead(file_name, std::generic_category().message(errno));
  // A directory can be opened for reading too, and a FIFO without a writer would read as an empty
  // file; both are refused here, before the first read.
  if (!S_ISREG(st.st_mode)) CannotRead(file_name, "not a regular file");
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is simply tried again.
      if (errno == EINTR) continue;
      CannotRead(file_name, std::generic_category().message(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Restores the source's current section when it goes out of scope.
class SectionSwitch {
 public:
  // The old section is copied in the initializer list, before SetSection replaces it. Both the
  // switch and the restoring go through SetSection, so a source with an OnSectionChange hook sees
  // two calls per use.
  SectionSwitch(TZanvoCustomLanguageSource& source, const std::string& section)
      : source_(source), saved_(source.GetSection()) {
    source_.SetSection(section);
  }
  ~SectionSwitch() {
    try {
      source_.SetSection(saved_);
    } catch (...) {
      // Restoring a section does not fail in any source of the system; never throw here.
    }
  }
  SectionSwitch(const SectionSwitch&) = delete;
  SectionSwitch& operator=(const SectionSwitch&) = delete;

 private:
  TZanvoCustomLanguageSource& source_;
  std::string saved_;
};

}  // namespace

const TEnumInfo& BiDiModeTypeInfo() {
  // The position of a name is its ordinal, 0 to 3, the same range that GetBiDiMode accepts from a
  // file.
  static const TEnumInfo info{
      "TBiDiMode",
      {"bdLeftToRight", "bdRightToLeft", "bdRightToLeftNoAlign", "bdRightToLeftReadingOnly"},
      0};
  return info;
}

std::uint8_t FontCharSetFromName(std::string_view name) {
  // Names match without regard to ASCII case, so "russian_charset" gives 204. An unknown or empty
  // name gives 1.
  const std::string upper = AsciiUpper(name);
  for (const auto& cs : kCharSets)
    if (upper == cs.name) return cs.value;
  return 1;
}

std::string FontCharSetName(std::uint8_t charset) {
  for (const auto& cs : kCharSets)
    if (cs.value == charset) return cs.name;
  return "DEFAULT_CHARSET";
}

// ---------------------------------------------------------------------------------------------
// TZanvoLanguageFile

TZanvoLanguageFile::TZanvoLanguageFile(std::string file_name) : TMemIniFile(std::move(file_name)) {}

std::string TZanvoLanguageFile::ReadString(std::string_view section, std::string_view ident,
                                           const std::string& default_value) const {
  // A default is a built-in text, not a stored value: it is given back as it is.
  if (!ValueExists(section, ident)) return default_value;
  // Only a value that exists is decoded. Without the test above, a default text that itself begins
  // with a quote would lose its quotes.
  return DecodeLngString(TMemIniFile::ReadString(section, ident, std::string()));
}

void TZanvoLanguageFile::WriteString(std::string_view section, std::string_view ident,
                                     const std::string& value) {
  // Encoding turns line breaks into codes, so a text of several lines still fits on one Key=Value
  // line. UpdateFile follows each write, so storing many values updates the file once per value.
  TMemIniFile::WriteString(section, ident, EncodeLngString(value));
  UpdateFile();
}

void TZanvoLanguageFile::EraseSection(std::string_view section) {
  TMemIniFile::EraseSection(section);
  UpdateFile();
}

void TZanvoLanguageFile::ReadSectionValues(std::string_view section, TStringList* strings) const {
  // Entries are set in the given list without clearing it first; a caller that wants only this
  // section clears the list itself, as TZanvoLanguageSource::ReadSection does.
  if (!strings) return;
  TStringList keys;
  TMemIniFile::ReadSection(section, keys);
  for (int i = 0; i < keys.Count(); ++i)
    strings->SetValue(keys[i], ReadString(section, keys[i], std::string()));
}

// Tells a language file from some other file before the INI reader gets it. Only the lines up to
// the first section header are judged: blank lines, comments and Key=Value lines pass, and any
// other line raises an error with its number. An empty file passes as well.
void CheckLanguageFile(const std::string& file_name) {
  std::string bytes;
  if (!ReadWholeFile(file_name, bytes)) return;  // a missing file is an empty language
  if (bytes.find('\0') != std::string::npos)
    CannotRead(file_name, "not a language file (it holds NUL bytes)");
  const std::string text = DecodeTextFileBytes(bytes);
  std::size_t pos = 0;
  int line_number = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    ++line_number;
    const std::string line = Trim(std::string_view(text).substr(pos, end - pos));
    // Steps over the line feed. After a last line without one, pos ends up beyond text.size() and
    // the loop stops.
    pos = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') return;  // sections follow: the INI reader takes the rest
    if (line.find('=') == std::string::npos)
      CannotRead(file_name, Format("not a language file (line %d is neither a [section], a "
                                   "comment nor a Key=Value line)",
                                   {line_number}));
  }
}

// ---------------------------------------------------------------------------------------------
// TZanvoLanguageSettings

const TClassInfo& TZanvoLanguageSettings::StaticClassInfo() {
  // The accessors go through the setters, so values that arrive while the source is loading are
  // dropped by their Loading() check.
  static const TClassInfo info =
      TClassInfoBuilder<TZanvoLanguageSettings>("TZanvoLanguageSettings",
                                                &TPersistent::StaticClassInfo())
          .StringAccessor(
              "LanguageName", [](TZanvoLanguageSettings& s) { return s.GetLanguageName(); },
              [](TZanvoLanguageSettings& s, const std::string& v) { s.SetLanguageName(v); })
          .OrdinalAccessor(
              "BiDiMode", TTypeKind::tkEnumeration, "TBiDiMode", &BiDiModeTypeInfo(),
              [](TZanvoLanguageSettings& s) { return static_cast<std::int64_t>(s.GetBiDiMode()); },
              [](TZanvoLanguageSettings& s, std::int64_t v) {
                s.SetBiDiMode(static_cast<std::uint8_t>(v));
              })
          .OrdinalAccessor(
              "FontCharSet", TTypeKind::tkInteger, "TFontCharset", nullptr,
              [](TZanvoLanguageSettings& s) {
                return static_cast<std::int64_t>(s.GetFontCharSet());
              },
              [](TZanvoLanguageSettings& s, std::int64_t v) {
                s.SetFontCharSet(static_cast<std::uint8_t>(v));
              })
          .Build();
  return info;
}

TZanvoLanguageSettings::TZanvoLanguageSettings(TZanvoCustomLanguageSource* source)
    : source_(source) {
  // The other methods use source_ without testing it, so a null source is refused here. The
  // pointer is not owned: the source creates this object and outlives it.
  if (!source) throw EZanvoLocalError(kNoSource);
}

bool TZanvoLanguageSettings::UsesFields() const {
  // With no active language there is nothing to read from, so the settings come from the fields of
  // this object.
  return source_->ActiveLanguage() < 0;
}

std::string TZanvoLanguageSettings::ReadSetting(std::string_view ident,
                                                const std::string& default_value) const {
  std::string value;
  {
    // The inner block ends before the hook is called, so OnReadSetting runs with the caller's
    // section already restored. The section changes for a moment even though this method is const.
    SectionSwitch section(*source_, kLngGeneralSection);
    source_->ReadValue(ident, default_value, value);
  }
  if (source_->OnReadSetting) source_->OnReadSetting(source_, std::string(ident), value);
  return value;
}

void TZanvoLanguageSettings::WriteSetting(std::string_view ident, const std::string& value) {
  {
    // As in ReadSetting, the caller's section is back in place before the hook runs. An exception
    // from WriteValue restores it too and skips the hook.
    SectionSwitch section(*source_, kLngGeneralSection);
    source_->WriteValue(ident, value);
  }
  if (source_->OnWriteSetting) source_->OnWriteSetting(source_, std::string(ident), value);
}

std::string TZanvoLanguageSettings::GetLanguageName() const {
  if (UsesFields()) return language_name_;
  return ReadSetting("LanguageName", std::string());
}

void TZanvoLanguageSettings::SetLanguageName(const std::string& value) {
  if (source_->Loading()) return;
  // On a read-only source with an active language the value goes to the field, while
  // GetLanguageName goes on reading from the source. The field shows only once no language is
  // active. The other two setters work the same way.
  if (UsesFields() || source_->IsReadOnly()) {
    language_name_ = value;
    return;
  }
  WriteSetting("LanguageName", value);
}

std::uint8_t TZanvoLanguageSettings::GetBiDiMode() const {
  if (UsesFields()) return bidi_mode_;
  std::int64_t mode = 0;
  // The file holds the ordinal, not the name: "2" gives 2, while "7", "-1" and "bdRightToLeft" all
  // give 0.
  if (!TryStrToInt64(Trim(ReadSetting("BiDiMode", "0")), mode) || mode < 0 || mode > 3) mode = 0;
  return static_cast<std::uint8_t>(mode);
}

void TZanvoLanguageSettings::SetBiDiMode(std::uint8_t value) {
  if (source_->Loading()) return;
  if (UsesFields() || source_->IsReadOnly()) {
    bidi_mode_ = value;
    return;
  }
  WriteSetting("BiDiMode", std::to_string(value));
}

std::uint8_t TZanvoLanguageSettings::GetFontCharSet() const {
  if (UsesFields()) return font_charset_;
  // Unlike BiDiMode, this setting is stored by name. A missing entry and an unknown name both end
  // as 1.
  return FontCharSetFromName(Trim(ReadSetting("FontCharSet", "DEFAULT_CHARSET")));
}

void TZanvoLanguageSettings::SetFontCharSet(std::uint8_t value) {
  if (source_->Loading()) return;
  if (UsesFields() || source_->IsReadOnly()) {
    font_charset_ = value;
    return;
  }
  WriteSetting("FontCharSet", FontCharSetName(value));
}

void TZanvoLanguageSettings::Assign(const TPersistent& source) {
  if (const auto* other = dynamic_cast<const TZanvoLanguageSettings*>(&source)) {
    if (other == this) return;
    // Reading through the getters copies the values in effect, which come from the other source's
    // language when one is active. They land in the fields here, so nothing is written to a
    // language file.
    bidi_mode_ = other->GetBiDiMode();
    font_charset_ = other->GetFontCharSet();
    return;
  }
  TPersistent::Assign(source);
}

// ---------------------------------------------------------------------------------------------
// TZanvoCustomLanguageSource

const TClassInfo& TZanvoCustomLanguageSource::StaticClassInfo() {
  static const TClassInfo info = TClassInfoBuilder<TZanvoCustomLanguageSource>(
                                     "TZanvoCustomLanguageSource", &TComponent::StaticClassInfo())
                                     .Build();
  return info;
}

// The settings object receives this while the source is still being constructed, which works
// because its constructor only stores the pointer.
TZanvoCustomLanguageSource::TZanvoCustomLanguageSource(TComponent* owner)
    : TComponent(owner),
      languages_(std::make_unique<TStringList>()),
      active_settings_(std::make_unique<TZanvoLanguageSettings>(this)) {}

TZanvoCustomLanguageSource::~TZanvoCustomLanguageSource() {
  // The localizers hear of it through their free notification.
  localizers_.clear();
}

// Makes the language at that index active; -1 returns to the built-in texts. The old language is
// closed while its index is still current, and the new one is opened after the index has changed,
// because Open looks up the file by ActiveLanguage(). Choosing the language that is already active
// does nothing but set started_.
void TZanvoCustomLanguageSource::SetActiveLanguage(int value) {
  if (Loading()) {
    // While loading, the list of languages may not be filled yet, so the index is only recorded,
    // unchecked; Loaded applies it later.
    streamed_language_ = value;
    started_ = false;
    return;
  }
  if (value < -1 || value >= languages_->Count())
    throw EZanvoLocalError(Format(kIndexOutOfBounds, {value}));
  if (value != active_language_) {
    // Changing and changed events are sent only once started_ is set and outside
    // BeginLoading/EndLoading. The first change after streaming therefore cannot be vetoed, though
    // the localizers still get their Localize call below.
    const bool tell = !updating_ && started_;
    if (tell) {
      bool allow = true;
      LanguageChanging(value, allow);
      if (!allow) return;
    }
    if (active_language_ >= 0) Close();
    active_language_ = value;
    // An error from Open is held back until the end, so that localizers and listeners first see a
    // consistent state with language -1. Only then does the caller get the exception.
    std::exception_ptr open_error;
    if (value >= 0) {
      try {
        Open();
      } catch (...) {
        // The built-in texts stand in for a language whose file cannot be used.
        open_error = std::current_exception();
        active_language_ = -1;
      }
    }
    if (!updating_) {
      NotifyLocalizers();
      // Records what the localizers last applied. During BeginLoading/EndLoading it keeps the old
      // index, and EndLoading compares the two.
      applied_language_ = active_language_;
    }
    if (tell) LanguageChanged();
    started_ = true;
    if (open_error) std::rethrow_exception(open_error);
  }
  started_ = true;
}

void TZanvoCustomLanguageSource::SetLanguages(const TStringList& value) {
  // The guard allows the source's own list to be passed in after editing it in place. The active
  // index referred to the old entries, so the language goes back to -1.
  if (&value != languages_.get()) languages_->Assign(value);
  SetActiveLanguage(-1);
}

void TZanvoCustomLanguageSource::SetActiveSettings(const TZanvoLanguageSettings& value) {
  if (&value != active_settings_.get()) active_settings_->Assign(value);
}

// The list holds entries of the form Name=Value with the file as the value: "English=en.lng" gives
// "en.lng". Index -1, no language, gives an empty name, while any other index outside the list
// raises an error.
std::string TZanvoCustomLanguageSource::GetLanguageFileName(int index) const {
  if (index == -1) return {};
  if (index < -1 || index >= languages_->Count())
    throw EZanvoLocalError(Format(kIndexOutOfBounds, {index}));
  return languages_->ValueFromIndex(index);
}

void TZanvoCustomLanguageSource::BeginLoading() {
  // Until EndLoading, SetActiveLanguage still opens and closes languages, but it neither sends
  // events nor calls the localizers.
  updating_ = true;
}

void TZanvoCustomLanguageSource::EndLoading() {
  updating_ = false;
  // Switching away and back, say from 0 to 1 to 0, needs no further work, since the localizers
  // already show language 0.
  if (active_language_ == applied_language_) return;
  const int recorded = active_language_;
  // Back to the applied language (its file too, so that a veto leaves a consistent source),
  // then a full change to the recorded one.
  Close();
  // With 0 applied and 2 recorded, language 2 is closed, 0 is reopened, and SetActiveLanguage(2)
  // then runs as an ordinary change. Without the step back it would find the index unchanged and
  // tell nobody.
  active_language_ = applied_language_;
  // Before started_ is set no veto is possible, so the old language need not be reopened.
  if (started_ && active_language_ >= 0) {
    try {
      Open();
    } catch (const Exception&) {
      // That language stays unusable; the change below still runs.
    }
  }
  SetActiveLanguage(recorded);
}

void TZanvoCustomLanguageSource::RegisterLocalizer(TZanvoCustomLocalizer* localizer,
                                                   bool localize_now) {
  if (!localizer) return;
  // A localizer is held once, however often it registers; otherwise each change of language would
  // localize it several times.
  if (std::find(localizers_.begin(), localizers_.end(), localizer) != localizers_.end()) return;
  localizers_.push_back(localizer);
  // Asks to be told when the localizer is destroyed, so that Notification can drop the pointer.
  // The list does not own its localizers.
  FreeNotification(localizer);
  // A localizer that arrives after the language was chosen catches up here. With no active
  // language its built-in texts are already right.
  if (active_language_ >= 0 && localize_now) localizer->Localize();
}

void TZanvoCustomLanguageSource::UnregisterLocalizer(TZanvoCustomLocalizer* localizer) {
  localizers_.erase(std::remove(localizers_.begin(), localizers_.end(), localizer),
                    localizers_.end());
}

void TZanvoCustomLanguageSource::NotifyLocalizers() {
  // A localizer may unregister (or destroy another) while localizing.
  const auto snapshot = localizers_;
  // The copy keeps the iteration valid while localizers_ changes. Each pointer is looked up in the
  // live list before it is used, so one removed meanwhile is skipped and never dereferenced.
  for (TZanvoCustomLocalizer* localizer : snapshot)
    if (std::find(localizers_.begin(), localizers_.end(), localizer) != localizers_.end())
      localizer->Localize();
}

void TZanvoCustomLanguageSource::LanguageChanging(int language_index, bool& allow_change) {
  const auto snapshot = localizers_;
  for (TZanvoCustomLocalizer* localizer : snapshot) {
    if (std::find(localizers_.begin(), localizers_.end(), localizer) == localizers_.end()) continue;
    // Localizers are told of the coming change but cannot stop it: their answer goes into a
    // variable that is thrown away. Only the OnLanguageChanging hook receives the real
    // allow_change.
    bool ignored = true;
    localizer->LanguageChanging(language_index, ignored);
  }
  if (OnLanguageChanging) OnLanguageChanging(this, language_index, allow_change);
}

void TZanvoCustomLanguageSource::LanguageChanged() {
  const auto snapshot = localizers_;
  for (TZanvoCustomLocalizer* localizer : snapshot)
    if (std::find(localizers_.begin(), localizers_.end(), localizer) != localizers_.end())
      localizer->LanguageChanged();
  // The hook runs after the localizers, so its handler finds the components already localized.
  if (OnLanguageChanged) OnLanguageChanged(this);
}

void TZanvoCustomLanguageSource::Open() {
  if (OnOpen) OnOpen(this);
}

void TZanvoCustomLanguageSource::Close() {
  if (OnClose) OnClose(this);
}

std::string TZanvoCustomLanguageSource::GetSection() const {
  return section_;
}

bool TZanvoCustomLanguageSource::IsReadOnly() const {
  // The base source refuses writing: its write, erase and clear methods call CheckWritable first,
  // which raises an error unless a derived class overrides this.
  return true;
}

void TZanvoCustomLanguageSource::SetSection(const std::string& section) {
  section_ = section;
  // The hook is called even when the section stays the same, with the new section already in
  // place.
  if (OnSectionChange) OnSectionChange(this, section);
}

void TZanvoCustomLanguageSource::ReadValue(std::string_view ident,
                                           const std::string& default_value, std::string& value) {
  // The default is set first, so value is defined even when there is no hook, no ident or no
  // active language.
  value = default_value;
  if (OnReadValue && !ident.empty() && active_language_ >= 0)
    OnReadValue(this, GetSection(), ident, default_value, value);
}

void TZanvoCustomLanguageSource::WriteValue(std::string_view ident, const std::string& value) {
  CheckWritable();
  if (OnWriteValue && !ident.empty()) OnWriteValue(this, GetSection(), ident, value);
}

void TZanvoCustomLanguageSource::ReadSection(TStringList* list) {
  // Without a hook the list keeps its contents; it is cleared only when something can fill it.
  if (!list || !OnReadSection) return;
  list->Clear();
  OnReadSection(this, GetSection(), *list);
}

void TZanvoCustomLanguageSource::WriteSection(TStringList* list) {
  CheckWritable();
  if (list && OnWriteSection) OnWriteSection(this, GetSection(), *list);
}

void TZanvoCustomLanguageSource::EraseSection() {
  CheckWritable();
  if (OnEraseSection) OnEraseSection(this, GetSection());
}

void TZanvoCustomLanguageSource::Clear() {
  CheckWritable();
  if (OnClear) OnClear(this);
}

std::string TZanvoCustomLanguageSource::ReadText(std::string_view section, std::string_view ident,
                                                 const std::string& default_value) const {
  // Passes the section straight to the hook, so the current section is neither read nor changed
  // and OnSectionChange stays quiet. The cast is needed because the hook expects a non-const
  // sender.
  std::string value = default_value;
  if (OnReadValue && !ident.empty() && active_language_ >= 0)
    OnReadValue(const_cast<TZanvoCustomLanguageSource*>(this), std::string(section), ident,
                default_value, value);
  return value;
}

void TZanvoCustomLanguageSource::CheckWritable() const {
  if (IsReadOnly()) throw EZanvoLocalError(kReadOnlySource);
}

void TZanvoCustomLanguageSource::Assign(const TPersistent& source) {
  if (const auto* other = dynamic_cast<const TZanvoCustomLanguageSource*>(&source)) {
    if (other == this) return;
    // The list has to come before the index, or the range check in SetActiveLanguage would test
    // against the old list. The hooks follow last, so these changes still run through the hooks
    // this object had before.
    SetLanguages(other->Languages());
    SetActiveLanguage(other->ActiveLanguage());
    SetActiveSettings(other->ActiveSettings());
    original_name_ = other->original_name_;
    SetSection(other->GetSection());
    OnLanguageChanged = other->OnLanguageChanged;
    OnLanguageChanging = other->OnLanguageChanging;
    OnOpen = other->OnOpen;
    OnClose = other->OnClose;
    OnReadValue = other->OnReadValue;
    OnWriteValue = other->OnWriteValue;
    OnReadSection = other->OnReadSection;
    OnWriteSection = other->OnWriteSection;
    OnEraseSection = other->OnEraseSection;
    OnClear = other->OnClear;
    OnSectionChange = other->OnSectionChange;
    OnReadSetting = other->OnReadSetting;
    OnWriteSetting = other->OnWriteSetting;
    return;
  }
  TComponent::Assign(source);
}

void TZanvoCustomLanguageSource::Loaded() {
  // This comes first, since SetActiveLanguage would merely record the index again for as long as
  // Loading() holds. A streamed index outside the list is passed over without an error.
  TComponent::Loaded();
  if (streamed_language_ >= -1 && streamed_language_ < languages_->Count())
    SetActiveLanguage(streamed_language_);
}

void TZanvoCustomLanguageSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != TOperation::opRemove || !component) return;
  // Compares addresses only and calls nothing on the localizer, which may already be partly
  // destroyed at this point.
  localizers_.erase(std::remove_if(localizers_.begin(), localizers_.end(),
                                   [component](TZanvoCustomLocalizer* l) {
                                     return static_cast<TComponent*>(l) == component;
                                   }),
                    localizers_.end());
}

// ---------------------------------------------------------------------------------------------
// TZanvoFileLanguageSource

const TClassInfo& TZanvoFileLanguageSource::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TZanvoFileLanguageSource>("TZanvoFileLanguageSource",
                                                  &TZanvoCustomLanguageSource::StaticClassInfo())
          .Build();
  return info;
}

TZanvoFileLanguageSource::TZanvoFileLanguageSource(TComponent* owner)
    : TZanvoCustomLanguageSource(owner) {}

std::string TZanvoFileLanguageSource::GetLanguageFileName(int index) const {
  std::string name = TZanvoCustomLanguageSource::GetLanguageFileName(index);
  // The hook is asked only about a real file name; index -1, which gives an empty one, does not
  // reach it.
  if (!name.empty() && OnLanguageFileName)
    OnLanguageFileName(const_cast<TZanvoFileLanguageSource*>(this), index, name);
  return name;
}

void TZanvoFileLanguageSource::Assign(const TPersistent& source) {
  TZanvoCustomLanguageSource::Assign(source);
  if (const auto* other = dynamic_cast<const TZanvoFileLanguageSource*>(&source)) {
    if (other == this) return;
    default_file_ext_ = other->default_file_ext_;
    OnLanguageFileName = other->OnLanguageFileName;
  }
}

// ---------------------------------------------------------------------------------------------
// TZanvoLanguageSource

const TClassInfo& TZanvoLanguageSource::StaticClassInfo() {
  using S = TZanvoLanguageSource;
  // About and _Version read as empty and drop what is written to them. Languages and
  // ActiveSettings hand out the live objects, so they are edited in place and SetLanguages is not
  // called.
  static const TClassInfo info =
      TClassInfoBuilder<S>("TZanvoLanguageSource", &TZanvoFileLanguageSource::StaticClassInfo())
          .StringAccessor(
              "About", [](S&) { return std::string(); }, [](S&, const std::string&) {})
          .OrdinalAccessor(
              "ActiveLanguage", TTypeKind::tkInteger, "Integer", nullptr,
              [](S& s) { return static_cast<std::int64_t>(s.ActiveLanguage()); },
              [](S& s, std::int64_t v) {
                // The range is checked before the cast to int: 4294967296 would otherwise be cut
                // down to 0 and select the first language. Whether the index fits the list is left
                // to SetActiveLanguage.
                if (v < -1 || v > 0x7FFFFFFF)
                  throw EZanvoLocalError(Format(kIndexOutOfBounds, {static_cast<long long>(v)}));
                s.SetActiveLanguage(static_cast<int>(v));
              })
          .ObjectAccessor(
              "ActiveSettings", [](S& s) -> TObject* { return &s.ActiveSettings(); },
              "TZanvoLanguageSettings")
          .StringAccessor(
              "DefaultFileExt", [](S& s) { return s.DefaultFileExt(); },
              [](S& s, const std::string& v) { s.SetDefaultFileExt(v); })
          .ObjectAccessor(
              "Languages", [](S& s) -> TObject* { return &s.Languages(); }, "TStrings")
          .StringAccessor(
              "OriginalName", [](S& s) { return s.OriginalName(); },
              [](S& s, const std::string& v) { s.SetOriginalName(v); })
          .OrdinalAccessor(
              "SortSections", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](S& s) { return static_cast<std::int64_t>(s.SortSections()); },
              [](S& s, std::int64_t v) { s.SetSortSections(v != 0); })
          .Event<S::TLanguageChangingEvent>("OnLanguageChanging", &S::OnLanguageChanging,
                                            "TZanvoLanguageChangingEvent")
          .Event<S::TNotifyEvent>("OnLanguageChanged", &S::OnLanguageChanged, "TNotifyEvent")
          .StringAccessor(
              "_Version", [](S&) { return std::string(); }, [](S&, const std::string&) {})
          .Build();
  return info;
}

TZanvoLanguageSource::TZanvoLanguageSource(TComponent* owner) : TZanvoFileLanguageSource(owner) {}

TZanvoLanguageSource::~TZanvoLanguageSource() {
  CloseFile();
}

bool TZanvoLanguageSource::HasOpenFile() const {
  std::shared_lock lock(mutex_);
  return file_ != nullptr;
}

void TZanvoLanguageSource::CloseFile() {
  // Declared outside the block so that the file object is destroyed after the lock is released;
  // readers wait only for the pointer to be moved.
  std::unique_ptr<TZanvoLanguageFile> closing;
  {
    std::unique_lock lock(mutex_);
    closing = std::move(file_);
  }
}

// Loads the file of the active language, which SetActiveLanguage must have set already. Reading
// and checking happen without the lock, so readers are not held up by the disk; until the new file
// is put in place they get their defaults.
void TZanvoLanguageSource::Open() {
  CloseFile();
  const int index = ActiveLanguage();
  if (index < 0) return;
  std::unique_ptr<TZanvoLanguageFile> file;
  try {
    const std::string name = GetLanguageFileName(index);
    // Runs before the INI reader, so a wrong file is refused with a clear message. A missing file
    // passes and leaves a language without entries.
    CheckLanguageFile(name);
    try {
      file = std::make_unique<TZanvoLanguageFile>(name);
    } catch (const EZanvoLocalError&) {
      // This error already has its final type and message; other exceptions are turned into one
      // that names the file.
      throw;
    } catch (const std::exception& e) {
      CannotRead(name, e.what());
    }
  } catch (...) {
    // Any failure drops the active language before the exception goes on, so the source does not
    // claim a language without a file.
    ResetActiveLanguage();
    throw;
  }
  std::unique_lock lock(mutex_);
  file_ = std::move(file);
}

void TZanvoLanguageSource::Close() {
  CloseFile();
}

void TZanvoLanguageSource::ReadValue(std::string_view ident, const std::string& default_value,
                                     std::string& value) {
  if (ident.empty()) {
    value = default_value;
    return;
  }
  // The section is copied before the lock is taken, so only the lookup in file_ is done under it.
  // Several readers may hold the shared lock together.
  const std::string section = GetSection();
  std::shared_lock lock(mutex_);
  value = file_ ? file_->ReadString(section, ident, default_value) : default_value;
}

void TZanvoLanguageSource::WriteValue(std::string_view ident, const std::string& value) {
  if (ident.empty()) return;
  const std::string section = GetSection();
  // Writing changes the file object, so it needs the exclusive lock. With no open file the value
  // is dropped without an error.
  std::unique_lock lock(mutex_);
  if (file_) file_->WriteString(section, ident, value);
}

void TZanvoLanguageSource::ReadSection(TStringList* list) {
  if (!list) return;
  const std::string section = GetSection();
  {
    std::shared_lock lock(mutex_);
    // With no open file the list keeps its contents; otherwise they are replaced by the section's
    // decoded entries.
    if (!file_) return;
    list->Clear();
    file_->ReadSectionValues(section, list);
  }
  // Sorting concerns only the caller's list, so it is done after the lock is released.
  if (sort_sections_) list->Sort();
}

void TZanvoLanguageSource::WriteSection(TStringList* list) {
  if (!list || !HasOpenFile()) return;
  // Sorts the caller's own list, which stays reordered afterwards.
  if (sort_sections_) list->Sort();
  for (int i = 0; i < list->Count(); ++i) {
    const std::string name = list->Names(i);
    // WriteValue takes the exclusive lock itself, so it must not be held around this loop. Entries
    // without a name are skipped, and keys already in the section but absent from the list stay in
    // the file.
    if (!name.empty()) WriteValue(name, list->ValueFromIndex(i));
  }
}

void TZanvoLanguageSource::EraseSection() {
  const std::string section = GetSection();
  // An empty section name erases nothing.
  if (section.empty()) return;
  std::unique_lock lock(mutex_);
  if (file_) file_->EraseSection(section);
}

void TZanvoLanguageSource::Clear() {
  std::unique_lock lock(mutex_);
  if (file_) file_->Clear();
}

std::string TZanvoLanguageSource::ReadText(std::string_view section, std::string_view ident,
                                           const std::string& default_value) const {
  if (ident.empty()) return default_value;
  // Needs only file_ and its arguments, so threads can read texts from different sections at once
  // without disturbing the current section.
  std::shared_lock lock(mutex_);
  return file_ ? file_->ReadString(section, ident, default_value) : default_value;
}

void TZanvoLanguageSource::Assign(const TPersistent& source) {
  // The base call also changes the language, and that opens a file object of this source's own;
  // the other source's file is not shared.
  TZanvoFileLanguageSource::Assign(source);
  if (const auto* other = dynamic_cast<const TZanvoLanguageSource*>(&source)) {
    if (other == this) return;
    sort_sections_ = other->sort_sections_;
  }
}

}  // namespace dv
