/*
 * Parses INI text into an ordered vector of sections, each with an ordered vector of entries, and
 * answers lookups through hash maps from upper-cased names to positions in those vectors. Load
 * takes the bytes from disk, has them decoded and hands them to SetText; edits then change only
 * memory until UpdateFile writes the result of ToText. The typed reads and writes convert text and
 * go through the virtual ReadString and WriteString, so an override of those serves them too.
 */
#include "platform/mem_ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// The casts matter where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// pass for a blank.
bool HasOuterBlank(std::string_view text) {
  return !text.empty() && (static_cast<unsigned char>(text.front()) <= ' ' ||
                           static_cast<unsigned char>(text.back()) <= ' ');
}

// Names and values that would not read back as written are refused.
void CheckSectionName(std::string_view section) {
  if (HasLineBreak(section) || HasOuterBlank(section)) {
    throw EFileError("Section name '" + std::string(section) + "' cannot be stored in an INI file");
  }
}

void CheckKeyName(std::string_view ident) {
  // Each refused form would be parsed as something else: key "a=b" with value "1" gives the line
  // "a=b=1", which reads back as key "a" with value "b=1"; a leading ';' makes the line a skipped
  // comment and a leading '[' a header.
  if (HasLineBreak(ident) || HasOuterBlank(ident) || ident.find('=') != std::string_view::npos ||
      (!ident.empty() && (ident.front() == ';' || ident.front() == '['))) {
    throw EFileError("Key name '" + std::string(ident) + "' cannot be stored in an INI file");
  }
}

void CheckValue(std::string_view ident, std::string_view value) {
  if (HasLineBreak(value)) {
    throw EFileError("Value for '" + std::string(ident) + "' contains a line break");
  }
}

// Takes the error number saved by the caller, since cleanup calls such as close and unlink may
// change errno before this runs.
[[noreturn]] void RaiseWriteError(const std::string& file_name, int error) {
  throw EFileError("Cannot write file '" + file_name + "': " + std::strerror(error));
}

std::string TooLargeText() {
  return "larger than " + std::to_string(TMemIniFile::kMaxIniFileBytes / (1024 * 1024)) +
         " MB, which no INI file of this system needs";
}

// The folder whose entry the rename in UpdateFile changes: "a.ini" gives ".", "/a.ini" gives "/",
// "/etc/app/a.ini" gives "/etc/app".
std::string FolderOf(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file_name.substr(0, slash);
}

}  // namespace

TMemIniFile::TMemIniFile(std::string file_name) : file_name_(std::move(file_name)) {
  Load();
}

void TMemIniFile::Rename(const std::string& file_name, bool reload) {
  file_name_ = file_name;
  if (reload) Load();
}

void TMemIniFile::Load() {
  sections_.clear();
  if (file_name_.empty()) return;
  // Without blocking: a FIFO or a device is refused below instead of waited on.
  const int fd = ::open(file_name_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    throw EFileError("Cannot read file '" + file_name_ + "': " + std::strerror(errno));
  }
  std::string bytes;
  char buffer[65536];
  std::string problem;
  struct stat st;
  // Examines the open descriptor, not the path, so the file checked is the one read even if the
  // name is pointed elsewhere meanwhile.
  if (::fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    problem = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    problem = "not a regular file";
  } else if (st.st_size > kMaxIniFileBytes) {
    problem = TooLargeText();
  }
  while (problem.empty()) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno != EINTR) problem = std::strerror(errno);
      continue;
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same bound.
    if (bytes.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxIniFileBytes)) {
      problem = TooLargeText();
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!problem.empty()) throw EFileError("Cannot read file '" + file_name_ + "': " + problem);
  SetText(DecodeTextFileBytes(bytes));
}

void TMemIniFile::Section::Append(Entry entry) {
  const std::size_t at = entries.size();
  std::string key = AsciiUpper(entry.key);
  // Must come before the next line, which moves key away. try_emplace keeps an existing position,
  // so the first line of a name wins: "A", "a=1", "A=2" give first_entry 0 and first_valued 1, and
  // ReadString returns "1".
  if (entry.has_value) first_valued.try_emplace(key, at);
  first_entry.try_emplace(std::move(key), at);
  entries.push_back(std::move(entry));
}

// Rebuilds both maps by the same first-wins rule as Append; needed after entries are removed, as
// those behind them move down.
void TMemIniFile::Section::Reindex() {
  first_entry.clear();
  first_valued.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string key = AsciiUpper(entries[i].key);
    if (entries[i].has_value) first_valued.try_emplace(key, i);
    first_entry.try_emplace(std::move(key), i);
  }
}

// The returned reference, like a pointer from FindSection, holds only until sections_ next grows
// or shrinks, since the vector may move its elements.
TMemIniFile::Section& TMemIniFile::AppendSection(std::string name, bool damaged) {
  // Runs before the section is added, so the current size is the position it will get. Damaged
  // headers stay out of the index, which is what keeps name lookups from finding them.
  if (!damaged) section_index_.try_emplace(AsciiUpper(name), sections_.size());
  Section& section = sections_.emplace_back();
  section.name = std::move(name);
  section.damaged = damaged;
  return section;
}

void TMemIniFile::ReindexSections() {
  section_index_.clear();
  for (std::size_t i = 0; i < sections_.size(); ++i)
    if (!sections_[i].damaged) section_index_.try_emplace(AsciiUpper(sections_[i].name), i);
}

TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) {
  return const_cast<Section*>(static_cast<const TMemIniFile*>(this)->FindSection(name));
}

const TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) const {
  const auto found = section_index_.find(AsciiUpper(name));
  return found == section_index_.end() ? nullptr : &sections_[found->second];
}

const TMemIniFile::Entry* TMemIniFile::FindEntry(const Section& section, std::string_view ident,
                                                 bool with_value) {
  const auto& index = with_value ? section.first_valued : section.first_entry;
  const auto found = index.find(AsciiUpper(ident));
  return found == index.end() ? nullptr : &section.entries[found->second];
}

TMemIniFile::Entry* TMemIniFile::FindEntry(Section& section, std::string_view ident,
                                           bool with_value) {
  return const_cast<Entry*>(FindEntry(static_cast<const Section&>(section), ident, with_value));
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident,
                                    const std::string& default_value) const {
  // A missing section, a missing key and a name without '=' all give the default, while "Key="
  // gives the empty string.
  const Section* s = FindSection(section);
  const Entry* entry = s != nullptr ? FindEntry(*s, ident, true) : nullptr;
  return entry != nullptr ? entry->value : default_value;
}

void TMemIniFile::WriteString(std::string_view section, std::string_view ident,
                              const std::string& value) {
  // All checks come before the first change, so a refused write leaves no empty section behind.
  CheckSectionName(section);
  CheckKeyName(ident);
  CheckValue(ident, value);
  Section* s = FindSection(section);
  if (s == nullptr) s = &AppendSection(std::string(section), false);
  // A name kept without a value gets the value in its place.
  Entry* entry = FindEntry(*s, ident, true);
  if (entry == nullptr) {
    entry = FindEntry(*s, ident, false);
    // The name now counts as valued, so its position, found by pointer difference from the start
    // of entries, goes into first_valued; without that ReadString would still miss the key.
    if (entry != nullptr)
      s->first_valued.try_emplace(AsciiUpper(ident),
                                  static_cast<std::size_t>(entry - s->entries.data()));
  }
  if (entry != nullptr) {
    entry->value = value;
    entry->has_value = true;
  } else {
    s->Append(Entry{std::string(ident), value, true});
  }
}

std::int64_t TMemIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                      std::int64_t default_value) const {
  const std::string text = Trim(ReadString(section, ident, ""));
  std::int64_t value;
  // value is set only when the parse succeeds, and it is read only then. "$10" gives 16, "12 px"
  // the default.
  return !text.empty() && TryStrToInt64(text, value) ? value : default_value;
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view ident,
                               std::int64_t value) {
  WriteString(section, ident, std::to_string(value));
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view ident,
                           bool default_value) const {
  const std::string text = Trim(ReadString(section, ident, ""));
  std::int64_t value;
  return !text.empty() && TryStrToInt64(text, value) ? value != 0 : default_value;
}

void TMemIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

double TMemIniFile::ReadFloat(std::string_view section, std::string_view ident,
                              double default_value) const {
  const std::string text = Trim(ReadString(section, ident, ""));
  double value;
  return !text.empty() && TryStrToFloat(text, value) ? value : default_value;
}

void TMemIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
  WriteString(section, ident, FloatToStr(value));
}

bool TMemIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  const Section* s = FindSection(section);
  return s != nullptr && FindEntry(*s, ident, true) != nullptr;
}

void TMemIniFile::ReadSections(TStringList& sections) const {
  sections.Clear();
  for (const Section& section : sections_)
    if (!section.damaged) sections.Add(section.name);
}

std::vector<TMemIniFile::DamagedHeader> TMemIniFile::DamagedHeaders() const {
  std::vector<DamagedHeader> headers;
  // The last readable section passed; damaged ones do not change it, so for "[A]", "[B", "[C" both
  // damaged headers report "A".
  std::string above;
  for (const Section& section : sections_) {
    if (section.damaged)
      headers.push_back({section.name, above});
    else
      above = section.name;
  }
  return headers;
}

void TMemIniFile::ReadSection(std::string_view section, TStringList& keys) const {
  keys.Clear();
  if (const Section* s = FindSection(section)) {
    for (const Entry& entry : s->entries) keys.Add(entry.key);
  }
}

void TMemIniFile::ReadSectionValues(std::string_view section, TStringList& lines) const {
  lines.Clear();
  if (const Section* s = FindSection(section)) {
    for (const Entry& entry : s->entries) {
      lines.Add(entry.has_value ? entry.key + "=" + entry.value : entry.key);
    }
  }
}

void TMemIniFile::EraseSection(std::string_view section) {
  std::erase_if(sections_,
                [&](const Section& s) { return !s.damaged && SameText(s.name, section); });
  // Sections behind an erased one have moved down, so the stored positions are rebuilt.
  ReindexSections();
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  // Every line of that name goes, so that no older duplicate shows through.
  if (Section* s = FindSection(section)) {
    std::erase_if(s->entries, [&](const Entry& e) { return SameText(e.key, ident); });
    s->Reindex();
  }
}

void TMemIniFile::Clear() {
  sections_.clear();
  section_index_.clear();
}

// Uses the layout of ToText: one blank line between sections, and a damaged header given as it was
// read, without added brackets.
void TMemIniFile::GetStrings(TStringList& lines) const {
  lines.Clear();
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (i > 0) lines.Add("");
    lines.Add(sections_[i].damaged ? sections_[i].name : "[" + sections_[i].name + "]");
    for (const Entry& entry : sections_[i].entries) {
      lines.Add(entry.has_value ? entry.key + "=" + entry.value : entry.key);
    }
  }
}

void TMemIniFile::SetStrings(const TStringList& lines) {
  std::string text;
  for (int i = 0; i < lines.Count(); ++i) {
    text += lines.Strings(i);
    text += '\n';
  }
  SetText(text);
}

std::string TMemIniFile::ToText() const {
  std::string text;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (i > 0) text += '\n';
    text += sections_[i].damaged ? sections_[i].name + "\n" : "[" + sections_[i].name + "]\n";
    for (const Entry& entry : sections_[i].entries) {
      text += entry.key;
      if (entry.has_value) text += "=" + entry.value;
      text += '\n';
    }
  }
  return text;
}

void TMemIniFile::SetText(std::string_view text) {
  Clear();
  Section* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    // Line ends: CR LF, LF or a lone CR.
    pos = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);

    // Comments and blank lines are dropped here, not stored, so UpdateFile writes a file without
    // them.
    if (line.empty() || line.front() == ';') continue;
    // A lone "[" fails this test, as its last character is not ']', so size() - 2 below never
    // wraps.
    if (line.front() == '[' && line.back() == ']') {
      const std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
      // A header seen before continues the first section of that name: "[A]", "x=1", "[B]", "[a]",
      // "y=2" leaves two sections, with both x and y in "A".
      current = FindSection(name);
      if (current == nullptr) current = &AppendSection(name, false);
      continue;
    }
    if (line.front() == '[') {
      // A header cut short: what follows belongs to no section that can be read, rather than
      // to the section above.
      current = &AppendSection(line, true);
      continue;
    }
    if (current == nullptr) continue;  // lines before the first section
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      current->Append(Entry{line, "", false});
    } else {
      // Blanks around the key and around the value are not part of them.
      current->Append(Entry{Trim(std::string_view(line).substr(0, eq)),
                            Trim(std::string_view(line).substr(eq + 1)), true});
    }
  }
}

void TMemIniFile::UpdateFile() {
  if (file_name_.empty()) throw EFileError("Cannot write an INI file without a file name");
  const std::string text = ToText();
  // The temporary file lies in the same folder because rename cannot work across file systems;
  // mkostemp writes the name it chose over the X's in temp.
  std::string temp = file_name_ + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) RaiseWriteError(file_name_, errno);
  int error = 0;
  if (::fchmod(fd, 0600) != 0) error = errno;
  // write may take only part of the data, so rest shrinks by what was taken until it is empty.
  std::string_view rest = text;
  while (error == 0 && !rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the name on an
  // empty or partial file.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  // rename swaps the file in one step, so a reader opens either the old file or the whole new one.
  if (error == 0 && ::rename(temp.c_str(), file_name_.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    RaiseWriteError(file_name_, error);
  }
  // Syncing the folder makes the rename itself last through a crash. Failures are ignored, as the
  // new file is already in place.
  const int dir = ::open(FolderOf(file_name_).c_str(), O_RDONLY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

namespace {

// At least two characters are needed, so that a lone quote does not count as both the opening and
// the closing one.
bool IsQuoteEnclosed(std::string_view text) {
  return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
         text.back() == text.front();
}

}  // namespace

std::string IniQuotedValue(const std::string& text) {
  const bool outer_blank = !text.empty() && (static_cast<unsigned char>(text.front()) <= ' ' ||
                                             static_cast<unsigned char>(text.back()) <= ' ');
  // Quotes inside are left as they are, since IniUnquotedValue takes off only the outer pair: "a"
  // with its quotes is stored as ""a"" and comes back as "a".
  return outer_blank || IsQuoteEnclosed(text) ? "\"" + text + "\"" : text;
}

std::string IniUnquotedValue(const std::string& value) {
  return IsQuoteEnclosed(value) ? value.substr(1, value.size() - 2) : value;
}

}  // namespace dv
