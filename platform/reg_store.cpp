// The registry file.
//
// Format (UTF-8 text, one item a line):
//
//   MyDelvora Registry 1
//
//   [HKEY_CURRENT_USER\Software\ORV]
//   "Name"=sz:"text"
//   "Path"=expand_sz:"$HOME/x"
//   "Port"=dword:00000cea
//   "Blob"=hex:01,02,ff
//   "Odd"=none:01
//
// The first line names the format and its version. Each key has a block headed by its full
// path (root name first); a key without values still has its header, so empty keys survive.
// Blank lines and lines starting with ';' are ignored; blanks around a line are ignored.
//
// Key names cannot hold a backslash (it separates them); in the header '%', control
// characters and (in a name that is not valid UTF-8) bytes above 0x7f are written as %XX.
// Value names and strings are quoted: '\\', '\"', '\n', '\r', '\t', '\0' and '\xHH' (other
// control characters, and bytes above 0x7f in a text that is not valid UTF-8), so every
// byte round-trips. dword is up to 8 hex digits; hex and none are comma-separated bytes.
#include "platform/reg_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/string_list.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// Keeps a tree of keys and typed values in one text file that threads and processes can share.
// TRegistry joins key names to its current path and hands them to RegStore, whose operations run
// inside Read or Change. Those take the mutex, then the lock file, then call RefreshState, so the
// State in memory matches the file before it is used. Change edits a copy, writes it out whole
// under a temporary name and renames it over the old file. TRegistryUpdate holds the lock across
// several changes, so that they are written once when the outermost update ends.
constexpr std::string_view kHeader = "MyDelvora Registry";
constexpr int kVersion = 1;
// The position of a name is the numeric value of its HKEY and also the index into State::roots, so
// the three orders must stay the same.
constexpr std::array<std::string_view, 4> kRootNames = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                        "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

// Throws for a value outside the table. Public changing operations call it first just for this
// check, so a bad root fails before a folder or lock file is created.
std::size_t RootIndex(HKEY root) {
  const auto index = static_cast<std::size_t>(root);
  if (index >= kRootNames.size()) throw ERegistryException("Invalid root key");
  return index;
}

// The non-empty parts of a backslash-separated key path.
std::vector<std::string_view> SplitPath(std::string_view path) {
  // The views point into path, so the caller must keep that text alive while it uses the parts.
  // Leading, trailing and doubled backslashes vanish: "\A\\B\" gives "A" and "B", and an empty
  // path gives no parts, which stands for the root itself.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The counterpart of SplitPath. Splitting and joining a path brings it to one form, without outer
// or doubled backslashes.
std::string JoinPath(const std::vector<std::string_view>& parts) {
  std::string result;
  for (std::string_view part : parts) {
    if (!result.empty()) result += '\\';
    result += part;
  }
  return result;
}

const char kHexDigits[] = "0123456789abcdef";

// Writes two lower-case digits, high half first: 0xea gives 14 and 10, so "ea". The argument is
// unsigned because a negative char would index outside the digit table.
void AppendHexByte(std::string& out, unsigned char c) {
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 15];
}

// Accepts both cases, though the writer uses lower case, so that files edited by hand can be read.
// The result is 0 to 15, or -1 for another character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string QuoteText(std::string_view text) {
  // Validity is judged for the whole text, not byte by byte. The valid pair c3 a9 is written as it
  // is, but c3 a9 ff becomes \xc3\xa9\xff, since one bad byte makes the text invalid. This keeps
  // the output valid UTF-8 in both cases.
  const bool utf8 = IsValidUtf8(text);
  std::string out = "\"";
  for (char ch : text) {
    // The range tests below need the unsigned value: where char is signed, bytes from 0x80 up
    // would be negative and pass as control characters.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        // Takes no digits after it, so a zero byte followed by the character 1 is written as \01
        // and read back as the same two bytes.
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && !utf8)) {
          out += "\\x";
          AppendHexByte(out, c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Escaping '%' itself is what makes the result reversible: "50%" becomes "50%25", and
// DecodeKeyName turns it back. Line breaks are control characters and are escaped too, so a header
// stays on one line.
std::string EncodeKeyName(std::string_view name) {
  const bool utf8 = IsValidUtf8(name);
  std::string out;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '%' || c < 0x20 || c == 0x7f || (c >= 0x80 && !utf8)) {
      out += '%';
      AppendHexByte(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

// Empty data gives an empty text, which ParseHexList reads back as empty data.
std::string HexBytes(std::string_view data) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i > 0) out += ',';
    AppendHexByte(out, static_cast<unsigned char>(data[i]));
  }
  return out;
}

std::string ErrnoText(int error) {
  return std::strerror(error);
}

// Closes a descriptor when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Copying is forbidden because two owners would close the same number twice, and the second
  // close could hit a descriptor opened in between. Shared use goes through a shared_ptr, as with
  // State::pin.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The identity of a file as seen by stat: a replaced or rewritten file differs.
struct FileId {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_sec = 0;
  long mtime_nsec = 0;

  // Size and modification time catch a file rewritten in place, while device and inode catch one
  // replaced by a rename. The default value, with exists false, stands for a missing file and
  // differs from the identity of a real one.
  static FileId Of(const struct stat& st) {
    FileId id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime_sec = st.st_mtim.tv_sec;
    id.mtime_nsec = st.st_mtim.tv_nsec;
    return id;
  }
  bool operator==(const FileId&) const = default;
};

// An advisory lock on "<file>.lock", released when it goes.
class FileLock {
 public:
  FileLock(const std::string& path, bool exclusive) {
    // The lock sits on a file of its own because the registry file is replaced by rename: a lock
    // on that would stay with the old inode, and a process opening the new file would not see it.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock does not need write access, so a user who may only read an existing lock file can
    // still take the lock through a read-only descriptor.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
      error_ = errno;
      return;
    }
    fd_ = std::make_unique<FileDescriptor>(fd);
    // Waits until the lock is free. A signal can interrupt the wait, which is then simply started
    // again; another error closes the descriptor, so that Locked reports false.
    while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        fd_.reset();
        return;
      }
    }
  }
  bool Locked() const { return fd_ != nullptr; }
  int Error() const { return error_; }

 private:
  std::unique_ptr<FileDescriptor> fd_;
  int error_ = 0;
};

// Creates the folder and its missing parents with mode 0700.
bool MakeFolders(const std::string& folder) {
  // FolderOfStore gives an empty text for a bare file name, which means the working directory, so
  // there is nothing to create.
  if (folder.empty()) return true;
  struct stat existing;
  if (::stat(folder.c_str(), &existing) == 0) return S_ISDIR(existing.st_mode);
  // Creates one prefix at each slash and one for the full name: "/a/b" makes "/a" at position 2
  // and "/a/b" at position 4. Starting at 1 skips the leading slash, which would give an empty
  // name.
  for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos < folder.size() && folder[pos] != '/') continue;
    const std::string prefix = folder.substr(0, pos);
    // EEXIST is accepted because the parent may be there already or another process may have just
    // made it. It is also reported when a plain file has that name, which is why the folder is
    // checked once more at the end.
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderOfStore(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return file_name.substr(0, slash);
}

// Appends to bytes until read reports the end of the file. On failure errno still tells the
// reason, and bytes may hold the part read so far.
bool ReadAll(int fd, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than asked, so the part already written is cut off and the loop
    // goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A failed write of the store; mapped to a false result by the changing operations.
struct WriteFailure {
  int error;
};

// The outcome of a change applied to the state.
enum class Outcome { kFailed, kUnchanged, kChanged };

// Reads one line of the registry file; errors name the file and the line.
class LineParser {
 public:
  // Keeps a view of the line and a reference to the file name, so both must outlive the parser.
  // Parse makes a new one for each line.
  LineParser(std::string_view line, const std::string& file_name, int line_number)
      : line_(line), file_name_(file_name), line_number_(line_number) {}

  [[noreturn]] void Fail(const std::string& problem) const {
    throw ERegistryException("Invalid registry file '" + file_name_ + "', line " +
                             std::to_string(line_number_) + ": " + problem);
  }
  bool AtEnd() const { return pos_ >= line_.size(); }
  char Peek() const { return AtEnd() ? '\0' : line_[pos_]; }
  void Expect(char c, const char* what) {
    // Peek gives a zero character at the end of the line, so AtEnd is tested as well to tell the
    // end from a real zero byte in the file.
    if (Peek() != c || AtEnd()) Fail(std::string("expected ") + what);
    ++pos_;
  }
  std::string_view Rest() const { return line_.substr(std::min(pos_, line_.size())); }
  void SkipTo(std::size_t pos) { pos_ = pos; }
  std::size_t Pos() const { return pos_; }

  // Starts at the opening quote and leaves the position just after the closing one, undoing the
  // escapes of QuoteText. The caller decides what may follow. The end of the line before a closing
  // quote is an error.
  std::string QuotedText() {
    Expect('"', "'\"'");
    std::string out;
    for (;;) {
      if (AtEnd()) Fail("missing closing quote");
      const char c = line_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (AtEnd()) Fail("missing closing quote");
      const char e = line_[pos_++];
      switch (e) {
        case '\\':
          out += '\\';
          break;
        case '"':
          out += '"';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case '0':
          out += '\0';
          break;
        case 'x': {
          // Both digits are checked against the end of the line before they are read. For "\x1f"
          // the halves are 1 and 15, giving 1 * 16 + 15 = 31.
          const int hi = pos_ < line_.size() ? HexValue(line_[pos_]) : -1;
          const int lo = pos_ + 1 < line_.size() ? HexValue(line_[pos_ + 1]) : -1;
          if (hi < 0 || lo < 0) Fail("'\\x' needs two hexadecimal digits");
          out += static_cast<char>(hi * 16 + lo);
          pos_ += 2;
          break;
        }
        default:
          Fail(std::string("unknown escape '\\") + e + "'");
      }
    }
  }

 private:
  std::string_view line_;
  const std::string& file_name_;
  int line_number_;
  std::size_t pos_ = 0;
};

// Removes the carriage return as well, so files with CRLF line ends can be read. Blanks inside a
// quoted text are not touched, because the quotes enclose them.
std::string_view StripBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string ParseHexList(std::string_view text, const LineParser& parser) {
  std::string out;
  text = StripBlanks(text);
  // Nothing at all means empty data. An empty item next to a comma, as in "01,", is an error
  // instead, because each item must have exactly two digits.
  if (text.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = StripBlanks(text.substr(start, end - start));
    if (item.size() != 2 || HexValue(item[0]) < 0 || HexValue(item[1]) < 0) {
      parser.Fail("invalid byte '" + std::string(item) + "' in a hex list");
    }
    out += static_cast<char>(HexValue(item[0]) * 16 + HexValue(item[1]));
    if (end == text.size()) return out;
    start = end + 1;
  }
}

std::string DecodeKeyName(std::string_view text, const LineParser& parser) {
  std::string out;
  // Each '%' must be followed by two digits, both inside the text. "50%25" yields "50%": the hex
  // digits 2 and 5 make 37, the code of '%', and the index then skips them.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) parser.Fail("'%' in a key name needs two hexadecimal digits");
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

// One key: its name (case as created), its subkeys and its values, both kept in
// case-insensitive name order.
struct RegStore::Node {
  struct Value {
    std::string name;
    TRegValue value;
  };
  std::string name;
  std::vector<Node> keys;
  std::vector<Value> values;

  // The one order used for sorting and for searching. Both vectors must stay sorted by it, as
  // lower_bound finds names by halving the range.
  static bool NameLess(std::string_view a, std::string_view b) { return CompareText(a, b) < 0; }

  // Gives the first key not less than the name: either the key itself or the place where it must
  // be inserted. Callers therefore compare the name again with SameText.
  std::vector<Node>::iterator KeyPos(std::string_view key) {
    return std::lower_bound(keys.begin(), keys.end(), key,
                            [](const Node& n, std::string_view k) { return NameLess(n.name, k); });
  }
  Node* FindKey(std::string_view key) {
    auto it = KeyPos(key);
    return it != keys.end() && SameText(it->name, key) ? &*it : nullptr;
  }
  // Returns the existing key if there is one, with the case of its name unchanged. An insertion
  // moves other keys in the vector, so pointers to siblings or their descendants must not be kept
  // across this call. The node that owns the vector stays where it is.
  Node& AddKey(std::string_view key) {
    auto it = KeyPos(key);
    if (it != keys.end() && SameText(it->name, key)) return *it;
    Node node;
    node.name = std::string(key);
    return *keys.insert(it, std::move(node));
  }
  bool RemoveKey(std::string_view key) {
    auto it = KeyPos(key);
    if (it == keys.end() || !SameText(it->name, key)) return false;
    // The node holds its subkeys and values by value, so the whole branch below it goes too.
    keys.erase(it);
    return true;
  }

  std::vector<Value>::iterator ValuePos(std::string_view value_name) {
    return std::lower_bound(values.begin(), values.end(), value_name,
                            [](const Value& v, std::string_view n) { return NameLess(v.name, n); });
  }
  // The pointer leads into the vector and is good only until the values next change;
  // RegStore::GetValue copies the data while the mutex is still held.
  const TRegValue* FindValue(std::string_view value_name) {
    auto it = ValuePos(value_name);
    return it != values.end() && SameText(it->name, value_name) ? &it->value : nullptr;
  }
  // An existing value keeps the case of its name.
  void SetValue(std::string_view value_name, const TRegValue& value) {
    auto it = ValuePos(value_name);
    if (it != values.end() && SameText(it->name, value_name)) {
      it->value = value;
    } else {
      values.insert(it, Value{std::string(value_name), value});
    }
  }
  bool RemoveValue(std::string_view value_name) {
    auto it = ValuePos(value_name);
    if (it == values.end() || !SameText(it->name, value_name)) return false;
    values.erase(it);
    return true;
  }

  void Serialize(const std::string& path, bool is_root, std::string& out) const {
    // The roots exist in each State, so a root needs a header only when it holds values itself. An
    // empty store is thus written as the format line alone.
    if (!is_root || !values.empty()) {
      out += "\n[" + path + "]\n";
      for (const Value& v : values) {
        out += QuoteText(v.name);
        switch (v.value.type) {
          case TRegDataType::rdString:
            out += "=sz:" + QuoteText(v.value.data);
            break;
          case TRegDataType::rdExpandString:
            out += "=expand_sz:" + QuoteText(v.value.data);
            break;
          case TRegDataType::rdInteger: {
            out += "=dword:";
            // The data of an integer is stored lowest byte first, so it is walked backwards to
            // print the highest digits first: the bytes ea 0c 00 00 give 00000cea, which is 3306.
            for (std::size_t i = v.value.data.size(); i-- > 0;) {
              AppendHexByte(out, static_cast<unsigned char>(v.value.data[i]));
            }
            break;
          }
          case TRegDataType::rdBinary:
            out += "=hex:" + HexBytes(v.value.data);
            break;
          case TRegDataType::rdUnknown:
            out += "=none:" + HexBytes(v.value.data);
            break;
        }
        out += '\n';
      }
    }
    // The full path is handed down with each name encoded, so a header can be read without regard
    // to the blocks around it.
    for (const Node& key : keys) key.Serialize(path + '\\' + EncodeKeyName(key.name), false, out);
  }
};

// The whole store as last read from or written to the file.
struct RegStore::State {
  std::array<Node, 4> roots;
  bool loaded = false;  // false until the file was first looked at
  FileId id;
  // The file the state was read from (or written to) stays open, so that its inode number
  // cannot be given to a newer file while this state is in use: an equal FileId then really
  // means the same file.
  std::shared_ptr<FileDescriptor> pin;

  // An empty path gives the root node. The result points into this State and ends with it, so the
  // callers use it only inside the function passed to Read or Change.
  Node* Find(HKEY root, std::string_view path) {
    Node* node = &roots[RootIndex(root)];
    for (std::string_view part : SplitPath(path)) {
      node = node->FindKey(part);
      if (node == nullptr) return nullptr;
    }
    return node;
  }
  // Adds the missing keys along the path as well, so creating "A\B" in an empty root makes both A
  // and B. Moving down while inserting is sound because an insertion moves only the children of
  // the current node.
  Node& Create(HKEY root, std::string_view path) {
    Node* node = &roots[RootIndex(root)];
    for (std::string_view part : SplitPath(path)) node = &node->AddKey(part);
    return *node;
  }

  std::string Serialize() const {
    std::string out = std::string(kHeader) + " " + std::to_string(kVersion) + "\n";
    for (std::size_t i = 0; i < roots.size(); ++i) {
      roots[i].Serialize(std::string(kRootNames[i]), true, out);
    }
    return out;
  }

  void Parse(std::string_view bytes, const std::string& file_name) {
    // Points to the key of the latest header. Keys are added only by ParseKeyPath, whose result
    // replaces this pointer at once, so it is not left pointing at a moved node.
    Node* current = nullptr;
    int line_number = 0;
    std::size_t start = 0;
    while (start < bytes.size()) {
      std::size_t end = bytes.find('\n', start);
      if (end == std::string_view::npos) end = bytes.size();
      std::string_view line = bytes.substr(start, end - start);
      start = end + 1;
      ++line_number;
      // A byte order mark, as some editors put at the start of a file, would otherwise make the
      // format line fail to match.
      if (line_number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
      line = StripBlanks(line);
      LineParser parser(line, file_name, line_number);
      // The first line must be the format line, so it is handled before the test for blank lines
      // and comments, neither of which may precede it.
      if (line_number == 1) {
        ParseHeader(line, parser);
        continue;
      }
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        // The size test rejects a lone bracket character, and only the last character of the line
        // ends the path, so a key name may contain ']' itself.
        if (line.back() != ']' || line.size() < 2) parser.Fail("missing ']' after the key path");
        // A repeated header finds the same key again, so its block is merged with the earlier one;
        // a value name given twice keeps the later data.
        current = &ParseKeyPath(line.substr(1, line.size() - 2), parser);
      } else if (line.front() == '"') {
        if (current == nullptr) parser.Fail("a value before the first key");
        ParseValue(*current, parser);
      } else {
        parser.Fail("expected '[key path]' or '\"name\"=type:data'");
      }
    }
  }

 private:
  static void ParseHeader(std::string_view line, const LineParser& parser) {
    if (!line.starts_with(kHeader) || line.size() <= kHeader.size() ||
        line[kHeader.size()] != ' ') {
      parser.Fail("not a registry file (the first line is not '" + std::string(kHeader) + " " +
                  std::to_string(kVersion) + "')");
    }
    const std::string_view version = line.substr(kHeader.size() + 1);
    // Compared as exact text, so "01" is refused just like a higher version. The data below is not
    // read by guesswork.
    if (version != std::to_string(kVersion)) {
      parser.Fail("unsupported format version '" + std::string(version) + "'");
    }
  }

  Node& ParseKeyPath(std::string_view path, const LineParser& parser) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Splits by hand because SplitPath drops empty parts, while an empty name in a header must be
    // reported as an error.
    for (;;) {
      std::size_t end = path.find('\\', start);
      if (end == std::string_view::npos) end = path.size();
      parts.push_back(path.substr(start, end - start));
      if (end == path.size()) break;
      start = end + 1;
    }
    std::size_t root = kRootNames.size();
    for (std::size_t i = 0; i < kRootNames.size(); ++i) {
      if (SameText(parts[0], kRootNames[i])) root = i;
    }
    if (root == kRootNames.size()) {
      parser.Fail("unknown root key '" + std::string(parts[0]) + "'");
    }
    Node* node = &roots[root];
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (parts[i].empty()) parser.Fail("empty key name in '" + std::string(path) + "'");
      // Decoding comes after the split, on one name at a time. Adding through AddKey also sorts
      // the keys and supplies missing parents, whatever the order of the blocks in the file.
      node = &node->AddKey(DecodeKeyName(parts[i], parser));
    }
    return *node;
  }

  static void ParseValue(Node& key, LineParser& parser) {
    const std::string name = parser.QuotedText();
    parser.Expect('=', "'=' after the value name");
    const std::string_view rest = parser.Rest();
    // The first colon ends the type; further colons belong to the data, as in a string holding a
    // time of day.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) parser.Fail("expected 'type:' after '='");
    const std::string_view type = rest.substr(0, colon);
    const std::string_view data = rest.substr(colon + 1);
    TRegValue value;
    if (type == "sz" || type == "expand_sz") {
      value.type = type == "sz" ? TRegDataType::rdString : TRegDataType::rdExpandString;
      // Moves the parser from just after '=' to the opening quote. In "a"=sz:"x" the position is 4
      // and the colon is at 2 in the rest, so parsing goes on at 4 + 2 + 1 = 7.
      parser.SkipTo(parser.Pos() + colon + 1);
      value.data = parser.QuotedText();
      if (!parser.AtEnd()) parser.Fail("unexpected text after the string");
    } else if (type == "dword") {
      // The limit of 8 digits keeps the sum below within 32 bits. Shorter forms are accepted:
      // "cea" and "00000cea" give the same number.
      if (data.empty() || data.size() > 8 ||
          !std::all_of(data.begin(), data.end(), [](char c) { return HexValue(c) >= 0; })) {
        parser.Fail("a dword needs 1 to 8 hexadecimal digits");
      }
      std::uint32_t n = 0;
      for (char c : data) n = n * 16 + static_cast<std::uint32_t>(HexValue(c));
      value.type = TRegDataType::rdInteger;
      // Splits the number into four bytes, lowest first, the order that Node::Serialize and
      // TRegistry::ReadInteger rely on. The result does not depend on the byte order of the
      // machine.
      for (int i = 0; i < 4; ++i) value.data += static_cast<char>((n >> (8 * i)) & 0xff);
    } else if (type == "hex") {
      value.type = TRegDataType::rdBinary;
      value.data = ParseHexList(data, parser);
    } else if (type == "none") {
      value.type = TRegDataType::rdUnknown;
      value.data = ParseHexList(data, parser);
    } else {
      parser.Fail("unknown value type '" + std::string(type) + "'");
    }
    key.SetValue(name, value);
  }
};

RegStore::RegStore(std::string file_name)
    : file_name_(std::move(file_name)), state_(std::make_shared<State>()) {}

namespace {

// A static inside a function is made at its first use, so the default store can be asked for even
// while other static objects are still being built.
std::mutex& DefaultMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<RegStore>& DefaultStore() {
  static std::shared_ptr<RegStore> store;
  return store;
}

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

// The lock an open update holds.
class RegStore::FileLockHolder {
 public:
  explicit FileLockHolder(const std::string& path) : lock(path, true) {}
  FileLock lock;
};

RegStore::~RegStore() = default;

// Tries the sources in order: a file name given outright, an absolute XDG_CONFIG_HOME, HOME, and
// last the home folder in the user database. A relative XDG_CONFIG_HOME is passed over, since its
// meaning would change with the working directory.
std::string RegStore::DefaultFileName() {
  std::string file = EnvText("MYDELVORA_REGISTRY_FILE");
  if (!file.empty()) return file;
  const std::string config = EnvText("XDG_CONFIG_HOME");
  if (!config.empty() && config.front() == '/') return config + "/MyDelvora/registry";
  std::string home = EnvText("HOME");
  if (home.empty()) {
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
      // The entry points into the buffer, so the folder name must be copied before the buffer
      // goes.
      home = found->pw_dir;
    }
  }
  if (home.empty()) throw ERegistryException("Cannot find the home folder for the registry file");
  return home + "/.config/MyDelvora/registry";
}

std::shared_ptr<RegStore> RegStore::Default() {
  std::lock_guard guard(DefaultMutex());
  auto& store = DefaultStore();
  // The environment is read when the store is made, so later changes to it have no effect until
  // ResetDefault has been called.
  if (!store) store = std::make_shared<RegStore>(DefaultFileName());
  return store;
}

void RegStore::ResetDefault() {
  std::lock_guard guard(DefaultMutex());
  // Drops only the shared reference. Objects that already hold the store keep using it, while the
  // next call of Default makes a new one.
  DefaultStore().reset();
}

// Runs f on the current state under a shared lock.
template <class F>
auto RegStore::Read(F&& f) {
  // The mutex is taken before the file lock here, in Change and in BeginUpdate; keep this order,
  // or two threads could wait for each other. The file lock is declared later, so it is released
  // first.
  std::lock_guard guard(mutex_);
  // Without a lock file (no folder yet, or a read-only one) the file is read as it is: it is
  // only ever replaced whole, so it is never seen half written. An open update holds the lock
  // already.
  std::optional<FileLock> lock;
  if (!update_lock_) lock.emplace(file_name_ + ".lock", false);
  RefreshState();
  return f(*state_);
}

// Applies f to the freshly read state under an exclusive lock and writes the result.
// f returns an Outcome; the operation's result is true unless it failed or the write failed.
template <class F>
auto RegStore::Change(F&& f) {
  std::lock_guard guard(mutex_);
  std::optional<FileLock> lock;
  // During an update the lock must not be taken again: flock treats a newly opened descriptor as a
  // separate holder, so the store would wait for itself. Outside an update a missing lock ends the
  // change here, unlike in Read.
  if (!update_lock_) {
    if (!MakeFolders(FolderOfStore(file_name_))) return false;
    lock.emplace(file_name_ + ".lock", true);
    if (!lock->Locked()) return false;
  }
  RefreshState();
  // f works on a copy, so a refusal, an exception or a failed write leaves state_ as it was. The
  // copy also carries the file identity and shares the pinned descriptor.
  auto changed = std::make_shared<State>(*state_);
  const Outcome outcome = f(*changed);
  if (outcome != Outcome::kChanged) return outcome == Outcome::kUnchanged;
  if (update_lock_) {
    // Written when the update ends.
    update_changed_ = true;
  } else if (!WriteState(*changed)) {
    return false;
  }
  state_ = std::move(changed);
  return true;
}

bool RegStore::BeginUpdate() {
  std::lock_guard guard(mutex_);
  // Updates on the same store nest: an inner one only raises the count, and the lock taken by the
  // outermost serves them all.
  if (update_depth_ > 0) {
    ++update_depth_;
    return true;
  }
  if (!MakeFolders(FolderOfStore(file_name_))) return false;
  auto holder = std::make_unique<FileLockHolder>(file_name_ + ".lock");
  if (!holder->lock.Locked()) return false;
  // Comes before the members are set: if the file cannot be read and this throws, the local holder
  // frees the lock and no update is left open.
  RefreshState();
  update_lock_ = std::move(holder);
  update_depth_ = 1;
  update_changed_ = false;
  return true;
}

bool RegStore::EndUpdate() {
  std::lock_guard guard(mutex_);
  // A call without an open update does nothing and succeeds. Inner ends only lower the count and
  // also return true, so a failed write shows at the outermost end alone.
  if (update_depth_ == 0 || --update_depth_ > 0) return true;
  bool written = true;
  if (update_changed_ && !WriteState(*state_)) {
    written = false;
    // The changes held back are dropped: the next operation reads the file again.
    state_ = std::make_shared<State>();
  }
  update_changed_ = false;
  // The lock is given up only after the write, so no other process that takes it can read or
  // change the file between the first change and the result.
  update_lock_.reset();
  return written;
}

// Needs the mutex held. It replaces state_ rather than editing it, and only when the file differs.
// During an update the held-back changes live in state_ with the unchanged file identity, so the
// comparison is also what keeps them from being overwritten.
void RegStore::RefreshState() {
  struct stat st;
  if (::stat(file_name_.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      throw ERegistryException("Cannot read the registry file '" + file_name_ +
                               "': " + ErrnoText(errno));
    }
    // A missing file counts as an empty store. A state that already stands for a missing file is
    // kept, since in an update it may hold changes not yet written.
    if (state_->id.exists || !state_->loaded) {
      auto empty = std::make_shared<State>();
      empty->loaded = true;
      state_ = std::move(empty);
    }
    return;
  }
  if (state_->loaded && state_->id == FileId::Of(st)) return;

  auto fd = std::make_shared<FileDescriptor>(::open(file_name_.c_str(), O_RDONLY | O_CLOEXEC));
  std::string bytes;
  // The descriptor is examined anew because the file may have been replaced since the first stat;
  // the identity must belong to the bytes that are read.
  if (fd->Get() < 0 || ::fstat(fd->Get(), &st) != 0 || !ReadAll(fd->Get(), bytes)) {
    throw ERegistryException("Cannot read the registry file '" + file_name_ +
                             "': " + ErrnoText(errno));
  }
  // Filled apart from state_, so a file with an invalid line raises its error and leaves the
  // previous state in place. A file of length zero is taken as an empty store.
  auto fresh = std::make_shared<State>();
  if (!bytes.empty()) fresh->Parse(bytes, file_name_);
  fresh->loaded = true;
  fresh->id = FileId::Of(st);
  fresh->pin = std::move(fd);
  state_ = std::move(fresh);
}

bool RegStore::WriteState(State& state) {
  const std::string text = state.Serialize();
  // The temporary file is made beside the real one because rename replaces a file in one step only
  // within the same file system. mkostemp puts the actual name into this string.
  std::string temp = file_name_ + ".XXXXXX";
  auto fd = std::make_shared<FileDescriptor>(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd->Get() < 0) return false;
  struct stat st;
  // The order matters: the contents must reach the disk before the rename, or a crash could leave
  // the new name with incomplete data. The identity is taken after the last write and stays the
  // same through the rename.
  if (::fchmod(fd->Get(), 0600) != 0 || !WriteAll(fd->Get(), text) || ::fsync(fd->Get()) != 0 ||
      ::fstat(fd->Get(), &st) != 0 || ::rename(temp.c_str(), file_name_.c_str()) != 0) {
    // unlink may overwrite errno, which the caller uses for its message.
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  const std::string folder = FolderOfStore(file_name_);
  FileDescriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC));
  // Makes the rename itself durable by flushing the folder entry. The result is ignored, as the
  // new file is already in place.
  if (dir.Get() >= 0) ::fsync(dir.Get());
  // With the new identity recorded, the next RefreshState recognises the file as its own and does
  // not parse it again.
  state.id = FileId::Of(st);
  state.pin = std::move(fd);
  return true;
}

bool RegStore::KeyExists(HKEY root, std::string_view path) {
  return Read([&](State& s) { return s.Find(root, path) != nullptr; });
}

bool RegStore::CreateKey(HKEY root, std::string_view path) {
  RootIndex(root);
  return Change([&](State& s) {
    // Checked first so that an existing key counts as success without the file being written
    // again.
    if (s.Find(root, path) != nullptr) return Outcome::kUnchanged;
    s.Create(root, path);
    return Outcome::kChanged;
  });
}

bool RegStore::DeleteKey(HKEY root, std::string_view path) {
  RootIndex(root);
  std::vector<std::string_view> parts = SplitPath(path);
  // An empty path means the root, which cannot be deleted.
  if (parts.empty()) return false;
  const std::string_view last = parts.back();
  parts.pop_back();
  // Separates the last name from its parent: for "Software\ORV\Main" the node "Software\ORV" is
  // looked up and its subkey "Main" removed.
  const std::string parent = JoinPath(parts);
  return Change([&](State& s) {
    Node* node = s.Find(root, parent);
    return node != nullptr && node->RemoveKey(last) ? Outcome::kChanged : Outcome::kFailed;
  });
}

std::vector<std::string> RegStore::KeyNames(HKEY root, std::string_view path) {
  // The names are copied out because the nodes may be replaced as soon as the mutex is free. A
  // missing key gives an empty list, the same as a key without subkeys.
  return Read([&](State& s) {
    std::vector<std::string> names;
    if (const Node* node = s.Find(root, path)) {
      for (const Node& key : node->keys) names.push_back(key.name);
    }
    return names;
  });
}

std::vector<std::string> RegStore::ValueNames(HKEY root, std::string_view path) {
  return Read([&](State& s) {
    std::vector<std::string> names;
    if (const Node* node = s.Find(root, path)) {
      for (const Node::Value& v : node->values) names.push_back(v.name);
    }
    return names;
  });
}

bool RegStore::GetValue(HKEY root, std::string_view path, std::string_view name, TRegValue& value) {
  return Read([&](State& s) {
    Node* node = s.Find(root, path);
    const TRegValue* found = node != nullptr ? node->FindValue(name) : nullptr;
    // When the key or value is missing, the caller's value is left as it was.
    if (found == nullptr) return false;
    value = *found;
    return true;
  });
}

bool RegStore::SetValue(HKEY root, std::string_view path, std::string_view name,
                        const TRegValue& value) {
  RootIndex(root);
  // Keeps integers at four bytes, which the dword form needs: longer data would print more than
  // the 8 digits that the parser accepts.
  if (value.type == TRegDataType::rdInteger && value.data.size() != 4) return false;
  return Change([&](State& s) {
    Node* node = s.Find(root, path);
    // The key must exist already; unlike CreateKey, setting a value does not create the path.
    // Storing equal data still counts as a change and is written.
    if (node == nullptr) return Outcome::kFailed;
    node->SetValue(name, value);
    return Outcome::kChanged;
  });
}

bool RegStore::DeleteValue(HKEY root, std::string_view path, std::string_view name) {
  RootIndex(root);
  return Change([&](State& s) {
    Node* node = s.Find(root, path);
    return node != nullptr && node->RemoveValue(name) ? Outcome::kChanged : Outcome::kFailed;
  });
}

// ---------------------------------------------------------------------------------------------

TRegistry::TRegistry(HKEY root) : TRegistry(RegStore::Default(), root) {}

TRegistry::TRegistry(std::shared_ptr<RegStore> store, HKEY root)
    : store_(std::move(store)), root_(root) {
  RootIndex(root);
}

void TRegistry::SetRootKey(HKEY root) {
  RootIndex(root);
  // The current path belongs to the old root, so it is dropped. The check before it throws for a
  // bad root and leaves the object unchanged.
  CloseKey();
  root_ = root;
}

// A leading backslash starts at the root, otherwise the current key comes first. With
// "Software\ORV" open, "Main" gives "Software\ORV\Main" and "\Main" gives "Main". An empty key
// gives the current key itself.
std::string TRegistry::Resolve(std::string_view key) const {
  std::vector<std::string_view> parts;
  if (key.empty() || key.front() != '\\') {
    if (has_current_) parts = SplitPath(current_path_);
  }
  for (std::string_view part : SplitPath(key)) parts.push_back(part);
  return JoinPath(parts);
}

bool TRegistry::OpenKey(std::string_view key, bool can_create) {
  const bool relative = key.empty() || key.front() != '\\';
  std::string path = Resolve(key);
  bool ok;
  if (can_create) {
    ok = !(relative && read_only_ && has_current_) && store_->CreateKey(root_, path);
  } else {
    ok = store_->KeyExists(root_, path);
  }
  if (!ok) return false;
  // Only the path is remembered, not a node. If the key is deleted later, reads find nothing and
  // writes fail. A failed open returns before this point, so the earlier key stays open.
  current_path_ = std::move(path);
  has_current_ = true;
  read_only_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  std::string path = Resolve(key);
  if (!store_->KeyExists(root_, path)) return false;
  current_path_ = std::move(path);
  has_current_ = true;
  read_only_ = true;
  return true;
}

void TRegistry::CloseKey() {
  current_path_.clear();
  has_current_ = false;
  read_only_ = false;
}

bool TRegistry::KeyExists(std::string_view key) {
  return store_->KeyExists(root_, Resolve(key));
}

bool TRegistry::CreateKey(std::string_view key) {
  const bool relative = key.empty() || key.front() != '\\';
  // The read-only mark covers keys named relative to the current key; a path from the root does
  // not pass through it.
  if (relative && read_only_ && has_current_) return false;
  return store_->CreateKey(root_, Resolve(key));
}

bool TRegistry::DeleteKey(std::string_view key) {
  const bool relative = key.empty() || key.front() != '\\';
  if (relative && read_only_ && has_current_) return false;
  return store_->DeleteKey(root_, Resolve(key));
}

void TRegistry::GetKeyNames(TStringList& names) {
  names.Clear();
  if (!has_current_) return;
  for (const std::string& name : store_->KeyNames(root_, current_path_)) names.Add(name);
}

void TRegistry::GetValueNames(TStringList& names) {
  names.Clear();
  if (!has_current_) return;
  for (const std::string& name : store_->ValueNames(root_, current_path_)) names.Add(name);
}

bool TRegistry::ValueExists(std::string_view name) {
  TRegValue value;
  return has_current_ && store_->GetValue(root_, current_path_, name, value);
}

bool TRegistry::DeleteValue(std::string_view name) {
  return has_current_ && !read_only_ && store_->DeleteValue(root_, current_path_, name);
}

// A missing value and one stored as "none" both give rdUnknown; ValueExists tells them apart.
TRegDataType TRegistry::GetDataType(std::string_view name) {
  TRegValue value;
  if (!has_current_ || !store_->GetValue(root_, current_path_, name, value)) {
    return TRegDataType::rdUnknown;
  }
  return value.type;
}

// Counts the stored bytes, so an integer gives 4 and an empty string 0. That leaves -1 free to
// mean a missing value.
int TRegistry::GetDataSize(std::string_view name) {
  TRegValue value;
  if (!has_current_ || !store_->GetValue(root_, current_path_, name, value)) return -1;
  return static_cast<int>(value.data.size());
}

TRegValue TRegistry::Get(std::string_view name, TRegDataType expected) {
  TRegValue value;
  if (!has_current_ || !store_->GetValue(root_, current_path_, name, value)) {
    throw ERegistryException("Failed to get data for '" + std::string(name) + "'");
  }
  // Two near types are let through besides the exact one: an expandable string may be read as a
  // string, with its variables left as written, and untyped bytes as binary. Callers that need the
  // exact type check it again.
  const bool ok =
      value.type == expected ||
      (expected == TRegDataType::rdString && value.type == TRegDataType::rdExpandString) ||
      (expected == TRegDataType::rdBinary && value.type == TRegDataType::rdUnknown);
  if (!ok) throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
  return value;
}

// Turns the false results of the store into an exception. The tests run from left to right, so
// without an open writable key the store is not called.
void TRegistry::Set(std::string_view name, TRegDataType type, std::string data) {
  TRegValue value;
  value.type = type;
  value.data = std::move(data);
  if (!has_current_ || read_only_ || !store_->SetValue(root_, current_path_, name, value)) {
    throw ERegistryException("Failed to set data for '" + std::string(name) + "'");
  }
}

std::string TRegistry::ReadString(std::string_view name) {
  TRegValue value;
  // A missing value reads as an empty text, unlike the other typed reads, which go through Get and
  // throw.
  if (!has_current_ || !store_->GetValue(root_, current_path_, name, value)) return "";
  if (value.type != TRegDataType::rdString && value.type != TRegDataType::rdExpandString) {
    throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
  }
  return value.data;
}

void TRegistry::WriteString(std::string_view name, const std::string& value) {
  Set(name, TRegDataType::rdString, value);
}

std::int32_t TRegistry::ReadInteger(std::string_view name) {
  const std::string data = Get(name, TRegDataType::rdInteger).data;
  if (data.size() != 4)
    throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
  std::uint32_t n = 0;
  // Starts with the highest byte, at index 3: ea 0c 00 00 builds 0, 0, 0x0c and then 0x0cea, which
  // is 3306. The unsigned cast stops a byte from 0x80 up from spreading its sign.
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(data[i]);
  return static_cast<std::int32_t>(n);
}

void TRegistry::WriteInteger(std::string_view name, std::int32_t value) {
  // The conversion keeps the bit pattern of negative numbers, so -1 is stored as four ff bytes and
  // ReadInteger gives -1 back.
  const auto n = static_cast<std::uint32_t>(value);
  std::string data;
  for (int i = 0; i < 4; ++i) data += static_cast<char>((n >> (8 * i)) & 0xff);
  Set(name, TRegDataType::rdInteger, std::move(data));
}

bool TRegistry::ReadBool(std::string_view name) {
  return ReadInteger(name) != 0;
}

void TRegistry::WriteBool(std::string_view name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

double TRegistry::ReadFloat(std::string_view name) {
  const TRegValue value = Get(name, TRegDataType::rdBinary);
  // The type is tested again because Get also lets rdUnknown through as binary, and the size test
  // keeps memcpy within the data.
  if (value.type != TRegDataType::rdBinary || value.data.size() != sizeof(double)) {
    throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
  }
  double result;
  std::memcpy(&result, value.data.data(), sizeof result);
  return result;
}

void TRegistry::WriteFloat(std::string_view name, double value) {
  std::string data(sizeof value, '\0');
  // Stores the bytes of the double as they lie in memory, so unlike an integer the data follows
  // the byte order of the machine.
  std::memcpy(data.data(), &value, sizeof value);
  Set(name, TRegDataType::rdBinary, std::move(data));
}

std::string TRegistry::ReadBinaryData(std::string_view name) {
  return Get(name, TRegDataType::rdBinary).data;
}

void TRegistry::WriteBinaryData(std::string_view name, std::string_view data) {
  Set(name, TRegDataType::rdBinary, std::string(data));
}

// ---- TRegistryUpdate -------------------------------------------------------------------------

TRegistryUpdate::TRegistryUpdate(std::shared_ptr<RegStore> store) : store_(std::move(store)) {
  // Without the lock the changes are written one by one, as without an update.
  open_ = store_ && store_->BeginUpdate();
}

// Ends the update even when Commit was not reached, for instance after an exception, so the
// changes made so far are still written and not rolled back. A failed write goes unreported here;
// call Commit to learn of it.
TRegistryUpdate::~TRegistryUpdate() {
  if (open_) store_->EndUpdate();
}

void TRegistryUpdate::Commit() {
  if (!open_) return;
  // Cleared before the update is ended, so that the destructor does not end it a second time when
  // the exception below is thrown.
  open_ = false;
  if (!store_->EndUpdate())
    throw ERegistryException("Cannot write the registry file '" + store_->FileName() +
                             "': " + ErrnoText(errno));
}

}  // namespace dv
