// INI files held in memory: sections and keys are matched without regard to ASCII letter
// case, file order is kept, section names may hold backslashes ("S\Tables\Item0"). Sections
// and keys are found through hash indexes, so reading a file and looking a name up take time
// in proportion to the file and the name, not to the number of sections before it.
// A line that opens a section header without closing it ("[Table1") starts a damaged section:
// it is found by no name and listed by DamagedHeaders, and the lines below it up to the next
// header belong to no section that can be read (they are written back as they were).
// A line "Key=Value" splits at its first '='; blanks (and other characters up to ' ') around
// the key and around the value are not part of them, so "Login = rel" reads as "rel". A value
// written with blanks at either end therefore reads back without them.
// The whole file is read at construction (a missing file reads as empty; UTF-8, or UTF-16 with
// its byte-order mark as Windows programs save "Unicode" text, with a Windows-1252 fallback for
// old files; UpdateFile writes UTF-8); only a regular file of at most kMaxIniFileBytes is
// read (a FIFO, a device or a larger file raises EFileError with the reason). UpdateFile
// writes it back atomically with mode 0600.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/persistent.h"

namespace dv {

class TStringList;

class TMemIniFile : public TObject {
 public:
  // The largest file read: far above any template, settings or language file.
  static constexpr std::int64_t kMaxIniFileBytes = 64 * 1024 * 1024;

  explicit TMemIniFile(std::string file_name);
  ~TMemIniFile() override = default;

  const std::string& FileName() const { return file_name_; }
  // Changes the file name; with reload the content is read again from the new file.
  void Rename(const std::string& file_name, bool reload);

  virtual std::string ReadString(std::string_view section, std::string_view ident,
                                 const std::string& default_value) const;
  virtual void WriteString(std::string_view section, std::string_view ident,
                           const std::string& value);
  // A text that is not a decimal (or $hex / 0x hex) integer gives the default.
  std::int64_t ReadInteger(std::string_view section, std::string_view ident,
                           std::int64_t default_value) const;
  void WriteInteger(std::string_view section, std::string_view ident, std::int64_t value);
  // "0" is false, any other integer true; a text that is no integer gives the default.
  bool ReadBool(std::string_view section, std::string_view ident, bool default_value) const;
  void WriteBool(std::string_view section, std::string_view ident, bool value);  // "1"/"0"
  // Accepts "." or "," as the decimal separator; other text gives the default.
  double ReadFloat(std::string_view section, std::string_view ident, double default_value) const;
  void WriteFloat(std::string_view section, std::string_view ident, double value);  // "."

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view ident) const;
  // Section names in file order (damaged headers are not sections).
  void ReadSections(TStringList& sections) const;
  // The damaged header lines in file order, each with the name of the section above it (empty
  // when it is the first).
  struct DamagedHeader {
    std::string line;
    std::string after_section;
  };
  std::vector<DamagedHeader> DamagedHeaders() const;
  // Key names of a section in file order.
  void ReadSection(std::string_view section, TStringList& keys) const;
  // "Key=Value" lines of a section in file order.
  void ReadSectionValues(std::string_view section, TStringList& lines) const;
  virtual void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view ident);
  // Empties the file in memory (not on disk).
  void Clear();

  // The whole content as lines ("[Section]", "Key=Value").
  void GetStrings(TStringList& lines) const;
  // Replaces the content by parsing lines.
  void SetStrings(const TStringList& lines);
  // The whole content as file text.
  std::string ToText() const;
  // Replaces the content by parsing a file text.
  void SetText(std::string_view text);

  // Writes the file: to a temporary file beside it, then renamed over it (mode 0600).
  // Raises EFileError when it cannot be written; the old file is then left as it was.
  virtual void UpdateFile();

 private:
  // A line with '=' is a key and its value; a line without one is kept as a name with no
  // value: it is listed and written back but reads as missing.
  struct Entry {
    std::string key;
    std::string value;
    bool has_value = true;
  };
  struct Section {
    std::string name;  // for a damaged header: the line as it was read
    std::vector<Entry> entries;
    bool damaged = false;
    // Upper-cased key name -> the first entry of that name, and the first one with a value.
    std::unordered_map<std::string, std::size_t> first_entry;
    std::unordered_map<std::string, std::size_t> first_valued;
    void Append(Entry entry);
    void Reindex();
  };
  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;
  // The first entry with that name (with a value only when with_value), or nullptr.
  static const Entry* FindEntry(const Section& section, std::string_view ident, bool with_value);
  static Entry* FindEntry(Section& section, std::string_view ident, bool with_value);
  void Load();
  Section& AppendSection(std::string name, bool damaged);
  void ReindexSections();

  std::string file_name_;
  std::vector<Section> sections_;
  // Upper-cased section name -> position in sections_ (damaged headers are not in it).
  std::unordered_map<std::string, std::size_t> section_index_;
};

// A text as an INI value that reads back as it was: the reader drops blanks around a value and,
// as the system's profile functions do, one pair of quotes around it, so a text with blanks at
// either end, or one that is itself enclosed in quotes, is written inside double quotes.
std::string IniQuotedValue(const std::string& text);
// The text of a value written by IniQuotedValue (one pair of enclosing quotes removed).
std::string IniUnquotedValue(const std::string& value);

}  // namespace dv
