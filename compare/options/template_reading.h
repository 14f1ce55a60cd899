// What the template's readers and writers share: its section names, the error that refuses a
// template as a whole, which names and values an INI line carries as they are, names made
// visible for messages, and the reader that takes values with warnings (a value that cannot
// be used takes its default and says so).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "baseapp/lang_strings.h"
#include "platform/exceptions.h"
#include "platform/mem_ini_file.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"

namespace dv {

// A template that cannot be read or written as a whole (another product's file, field names the
// template cannot hold).
class ETemplateError : public Exception {
 public:
  using Exception::Exception;
};

// ---- Template names ---------------------------------------------------------------------------

inline constexpr const char* kTplGeneralSection = "#General#";
inline constexpr const char* kTplSourceSection = "#SourceDB#";
inline constexpr const char* kTplTargetSection = "#TargetDB#";
inline constexpr const char* kTplOptionsSection = "#Options#";
inline constexpr const char* kTplSyncSection = "#SyncOptions#";
inline constexpr const char* kTplCommentSection = "#Comment#";
inline constexpr const char* kTplSpecSection = "#SpecOptions#";
// The version every template is written with.
inline constexpr int kTemplateVersion = 2;

// ---- Names and values an INI line carries ------------------------------------------------------

// Whether text ends with suffix, letters compared without case.
bool EndsWithText(std::string_view text, std::string_view suffix);
// Whether text begins or ends with mark (never for an empty mark or text).
bool StartsOrEndsWith(std::string_view text, std::string_view mark);
// A name an INI key line carries as it is: not empty, no line break, no blank or control
// character at either end, no "=", not starting with ";" or "[".
bool IsStorableKey(std::string_view name);
// A value an INI line carries as it is: no line break and nothing the reader trims at either
// end.
bool IsStorableValue(std::string_view value);
// Adds text to warnings (may be null).
void AddWarning(TStringList* warnings, const std::string& text);
// The name a line without "=" begins with, for messages: such a line may be a key and its value
// joined by something else ("Password:secret", "Password secret"), so only the leading run of
// letters, digits, "_", "#" and "$" is shown, at most 64 characters of it.
std::string LineName(std::string_view line);
// A name as a message shows it: line breaks and other control characters as "\n", "\r" or
// "\xNN", so that the message stays one line and says which name it is.
std::string VisibleName(std::string_view name);

// ---- Reading template values with warnings -----------------------------------------------------

// A warning shows the template's own texts (keys, values, section names) through ShownText: a
// value of megabytes is shown by its start and its length, never whole.
class TTemplateReader {
 public:
  TTemplateReader(const TMemIniFile& ini, TStringList* warnings) : ini_(ini), warnings_(warnings) {}

  std::string String(std::string_view section, std::string_view key,
                     const std::string& default_value) const {
    return ini_.ReadString(section, key, default_value);
  }

  // An integer within low .. high; a value that is none gives the default and a warning.
  std::int64_t Integer(std::string_view section, std::string_view key, std::int64_t default_value,
                       std::int64_t low = std::numeric_limits<std::int32_t>::min(),
                       std::int64_t high = std::numeric_limits<std::int32_t>::max()) const {
    if (!ini_.ValueExists(section, key)) return default_value;
    const std::string text = ini_.ReadString(section, key, "");
    std::int64_t value = 0;
    if (TryStrToInt64(Trim(text), value) && value >= low && value <= high) return value;
    NotANumber(section, key, text, std::to_string(default_value));
    return default_value;
  }

  // Any integer other than 0 is True; a value that is no integer gives the default.
  bool Boolean(std::string_view section, std::string_view key, bool default_value) const {
    if (!ini_.ValueExists(section, key)) return default_value;
    const std::string text = ini_.ReadString(section, key, "");
    std::int64_t value = 0;
    if (TryStrToInt64(Trim(text), value)) return value != 0;
    NotANumber(section, key, text, default_value ? "1" : "0");
    return default_value;
  }

  // The same, but a value that is no integer gives damaged_value: for a flag whose default
  // would do more than the user may have asked for when the line is garbled.
  bool Boolean(std::string_view section, std::string_view key, bool default_value,
               bool damaged_value) const {
    if (!ini_.ValueExists(section, key)) return default_value;
    const std::string text = ini_.ReadString(section, key, "");
    std::int64_t value = 0;
    if (TryStrToInt64(Trim(text), value)) return value != 0;
    Unreadable(section, key, text, damaged_value ? "1" : "0");
    return damaged_value;
  }

  // A value that cannot be read and is replaced by used_text (which says what it means).
  void Unreadable(std::string_view section, std::string_view key, const std::string& text,
                  const std::string& used_text) const {
    AddWarning(warnings_,
               FormatLangString("sTplNotNumberUsed",
                                "Template value %s=%s in section [%s] is not a valid "
                                "number; %s is used instead",
                                {ShownText(key), ShownText(text), ShownText(section), used_text}));
  }

  // Reports the lines of a section that have no value (a file cut short or edited by hand).
  void CheckLines(std::string_view section) const {
    TStringList keys;
    ini_.ReadSection(section, keys);
    // The line itself is never shown: it may be a password joined to its key by a ':'.
    for (int i = 0; i < keys.Count(); ++i)
      if (!ini_.ValueExists(section, keys[i]))
        AddWarning(warnings_, FormatLangString(
                                  "sTplNoValue",
                                  "Template line '%s' in section [%s] has no value; it is ignored",
                                  {LineName(keys[i]), ShownText(section)}));
  }

  // Reports the section headers cut short ("[Table1" without "]") whose name passes keep: the
  // lines below such a header up to the next one are not read as part of any section.
  template <class Keep>
  void CheckHeaders(Keep keep) const {
    for (const TMemIniFile::DamagedHeader& header : ini_.DamagedHeaders()) {
      const std::string_view whole = std::string_view(header.line).substr(1);
      if (!keep(std::string(whole))) continue;
      const std::string name = ShownText(whole);
      AddWarning(warnings_,
                 header.after_section.empty()
                     ? FormatLangString("sTplBadHeaderFirst",
                                        "Template section header '[%s' is not closed by ']'; "
                                        "the lines below it up to the next section are ignored",
                                        {name})
                     : FormatLangString("sTplBadHeader",
                                        "Template section header '[%s' below section [%s] is "
                                        "not closed by ']'; the lines below it up to the next "
                                        "section are ignored",
                                        {name, ShownText(header.after_section)}));
    }
  }

  bool Section(std::string_view section) const {
    if (ini_.SectionExists(section)) return true;
    AddWarning(warnings_,
               FormatLangString("sTplSectionMissing",
                                "Template section [%s] is missing; its defaults are used",
                                {std::string(section)}));
    return false;
  }

  TStringList* Warnings() const { return warnings_; }
  const TMemIniFile& Ini() const { return ini_; }

 private:
  void NotANumber(std::string_view section, std::string_view key, const std::string& text,
                  const std::string& default_text) const {
    AddWarning(warnings_, FormatLangString(
                              "sTplNotNumber",
                              "Template value %s=%s in section [%s] is not a valid "
                              "number; the default %s is used",
                              {ShownText(key), ShownText(text), ShownText(section), default_text}));
  }

  const TMemIniFile& ini_;
  TStringList* warnings_;
};

}  // namespace dv
