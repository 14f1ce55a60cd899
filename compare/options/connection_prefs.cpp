/*
 * Keeps the connection settings of a server and moves them between memory, the registry and an INI
 * section. Savers and loaders ask the class's capability mask through Has before they touch a
 * stored setting, so a subclass widens or narrows the stored set by its mask alone. Both loaders
 * fill a TSettingValues copy and commit it with SetValues at the end, which is why an exception on
 * the way leaves the single settings unchanged. The registry operations first turn the key into an
 * absolute path, then move the shared registry object from key to key while a guard remembers
 * where it stood. Passwords pass through one of two reversible scramblings, and a load must name
 * the same one as the save did.
 */
#include "compare/options/connection_prefs.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "dataaccess/client/direct_access.h"
#include "platform/exceptions.h"
#include "platform/mem_ini_file.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// One name for the registry value, the INI key and the INI error message, so that savers and
// loaders cannot drift apart.
constexpr char kPasswordKey[] = "Password";
// An array, not a pointer: ItemNumber takes the prefix length from sizeof, which gives 6 here,
// less 1 for the closing zero.
constexpr char kItemPrefix[] = "Item_";
// ConnTimeout of settings that were never saved.
constexpr std::int32_t kFreshConnTimeout = 15;

// ---- Registry helpers -------------------------------------------------------------------------

// Key as a path from the root ("\A\B"), taking a relative key from the registry's open key.
std::string AbsoluteKey(const TRegistry& registry, const std::string& key) {
  // The emptiness test must come first, because front() on an empty string is undefined.
  if (!key.empty() && key.front() == '\\') return key;
  std::string path = "\\";
  // With "A\B" open, the key "C" becomes "\A\B\C"; with no key open, or the root open, it becomes
  // "\C".
  if (registry.HasCurrentKey() && !registry.CurrentPath().empty())
    path += registry.CurrentPath() + "\\";
  return path + key;
}

// Puts the registry's open key back as it was when the operation began.
class TOpenKeyRestorer {
 public:
  // The path is taken at construction, so the guard must be created before the operation opens its
  // first key. It holds a reference, so the registry object must outlive it.
  explicit TOpenKeyRestorer(TRegistry& registry)
      : registry_(registry),
        had_key_(registry.HasCurrentKey()),
        path_("\\" + registry.CurrentPath()) {}
  // Runs on normal return and when an exception unwinds the operation, so callers find their key
  // open again either way.
  ~TOpenKeyRestorer() {
    try {
      // Opening with false never creates the key: if the old key has gone in the meantime, the
      // registry is left with no open key instead of with the operation's own.
      if (!had_key_ || !registry_.OpenKey(path_, false)) registry_.CloseKey();
    } catch (...) {
      // An exception leaving a destructor would end the program, so a failed reopening is
      // swallowed here and the key closed instead.
      registry_.CloseKey();
    }
  }
  // Two copies would both put the key back, the later one possibly after other code had opened a
  // different key.
  TOpenKeyRestorer(const TOpenKeyRestorer&) = delete;
  TOpenKeyRestorer& operator=(const TOpenKeyRestorer&) = delete;

 private:
  TRegistry& registry_;
  bool had_key_;
  std::string path_;
};

// Opens the key, creating it when needed, and turns a false result into an exception. Without
// that, the writes that follow would go to whatever key was open before.
void OpenForWriting(TRegistry& registry, const std::string& path) {
  if (!registry.OpenKey(path, true))
    throw ERegistryException("Failed to create key '" + path + "'");
}

// LoadRegList and ReadRegText share this test, so both accept the same two types and call
// ReadString on no other.
bool IsStringType(TRegDataType type) {
  return type == TRegDataType::rdString || type == TRegDataType::rdExpandString;
}

// A text value of the open key: "" when missing, wrong_type when of another type.
std::string ReadRegText(TRegistry& registry, const char* name, const std::string& wrong_type) {
  // Missing and mistyped values differ on purpose: with "localhost" as wrong_type, an absent Host
  // gives "" while a Host stored as a number gives "localhost".
  if (!registry.ValueExists(name)) return {};
  if (!IsStringType(registry.GetDataType(name))) return wrong_type;
  return registry.ReadString(name);
}

// A DWORD value of the open key; nothing when missing or of another type.
std::optional<std::int32_t> ReadRegDword(TRegistry& registry, const char* name) {
  // Type and size are both checked before ReadInteger, so a value that is not four bytes long
  // falls back to the caller's default.
  if (registry.GetDataType(name) != TRegDataType::rdInteger || registry.GetDataSize(name) != 4)
    return std::nullopt;
  return registry.ReadInteger(name);
}

// Any nonzero number counts as true, so 1 and 2 read alike; the default serves both a missing
// value and one of another type.
bool ReadRegBool(TRegistry& registry, const char* name, bool default_value) {
  const auto value = ReadRegDword(registry, name);
  return value ? *value != 0 : default_value;
}

// The number of an "Item_<n>" value name; nothing for another name.
std::optional<long long> ItemNumber(const std::string& name) {
  constexpr std::size_t prefix_length = sizeof(kItemPrefix) - 1;
  // A bare "Item_" is refused here as well, so at least one character is left to parse.
  if (name.size() <= prefix_length || name.compare(0, prefix_length, kItemPrefix) != 0)
    return std::nullopt;
  long long n = 0;
  const char* first = name.data() + prefix_length;
  const char* last = name.data() + name.size();
  const auto [end, ec] = std::from_chars(first, last, n);
  // The whole rest must be one number: "Item_12" gives 12, while "Item_12a" stops early, "Item_-1"
  // is negative and a number too large for long long sets ec; those three return nothing.
  if (ec != std::errc() || end != last || n < 0) return std::nullopt;
  return n;
}

// Replaces List with the text values of the list key Path when it holds any: "Item_<n>" values
// by their number (the order they were written in), any other names after them in the
// registry's order. Values that are not text are skipped.
void LoadRegList(TRegistry& registry, const std::string& path, TStringList& list) {
  // Opens without creating, so a list that was never saved leaves the caller's list as it is.
  if (!registry.OpenKey(path, false)) return;
  TStringList names;
  registry.GetValueNames(names);
  std::vector<std::pair<std::optional<long long>, std::string>> order;
  for (int i = 0; i < names.Count(); ++i) order.emplace_back(ItemNumber(names[i]), names[i]);
  // Compares numbers, not text, so "Item_2" comes before "Item_10". Names without a number rank
  // equal to one another, and the stable sort therefore keeps them in the order the registry gave.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.first && b.first) return *a.first < *b.first;
    return a.first.has_value() && !b.first.has_value();
  });
  // The values are gathered before the list is cleared, so an exception while reading, or a key
  // with no text in it, leaves the old entries in place.
  std::vector<std::string> values;
  for (const auto& [number, name] : order) {
    if (IsStringType(registry.GetDataType(name))) values.push_back(registry.ReadString(name));
  }
  if (values.empty()) return;
  list.Clear();
  for (const std::string& value : values) list.Add(value);
}

// Deletes the list key Path with its values and writes the list anew as "Item_0", "Item_1", ...
void SaveRegList(TRegistry& registry, const std::string& path, const TStringList& list) {
  // Without the deletion a shorter list would leave old entries behind: two items saved over three
  // would still have the former "Item_2", and the next load would bring it back.
  if (registry.KeyExists(path) && !registry.DeleteKey(path))
    throw ERegistryException("Failed to delete key '" + path + "'");
  OpenForWriting(registry, path);
  // The index in the name carries the list order, which LoadRegList rebuilds from the number
  // whatever order the registry lists the names in.
  for (int i = 0; i < list.Count(); ++i)
    registry.WriteString(kItemPrefix + std::to_string(i), list[i]);
}

// ---- Password forms ---------------------------------------------------------------------------

std::string HexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside kDigits; as
    // unsigned, 0xE4 gives 14 and 4, hence "E4".
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit. Lower case is accepted too,
// although HexText writes upper case only.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of an even-length run of hexadecimal digits; nothing for any other text.
std::optional<std::string> BytesOfHex(std::string_view text) {
  // An odd length cannot be whole bytes, and the test also keeps text[i + 1] in the loop within
  // range. Empty text passes and gives an empty result, so an empty masked password is valid.
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "E4" hi is 14 and lo is 4, so the byte is 14 * 16 + 4 = 228.
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// The INI form of a password; psPlainText is refused.
std::string ScrambleForIni(const std::string& password, TPasswordScrambling scrambling) {
  // The two scrambled forms return from inside the switch; psPlainText breaks out of it and
  // reaches the throw, so no path returns the password as it is.
  switch (scrambling) {
    case TPasswordScrambling::psKeyed:
      return EncryptString(password, kConnectionPasswordScramble);
    case TPasswordScrambling::psMask:
      // Masked bytes may be unprintable, so the INI form spells them as hexadecimal: "AB" is 0x41
      // 0x42, masked 0xE4 0xE7, written "E4E7".
      return HexText(MaskPassword(password));
    case TPasswordScrambling::psPlainText:
      break;
  }
  throw Exception("A connection password is never written in plain text");
}

// The password of an INI form; nothing when the text is not of that form.
std::optional<std::string> UnscrambleFromIni(const std::string& text,
                                             TPasswordScrambling scrambling) {
  switch (scrambling) {
    case TPasswordScrambling::psKeyed: {
      std::string plain;
      // The scrambler reports failure by its result, which becomes an empty optional; LoadFromIni
      // turns that into its error.
      if (!TryDecryptString(text, kConnectionPasswordScramble, plain)) return std::nullopt;
      return plain;
    }
    case TPasswordScrambling::psMask: {
      auto bytes = BytesOfHex(text);
      if (!bytes) return std::nullopt;
      // Masking twice restores the text, so the function that wrote the password also reads it:
      // 0xE4 XOR 0xA5 is 0x41 again.
      return MaskPassword(*bytes);
    }
    case TPasswordScrambling::psPlainText:
      return text;
  }
  return std::nullopt;
}

}  // namespace

// Works on a copy and keeps the length. The result may hold any byte, zero included, so treat it
// as bytes with a length and not as a C string.
std::string MaskPassword(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(static_cast<unsigned char>(c) ^ kConnectionPasswordMask);
  return out;
}

// ---- TConnectionPrefs -------------------------------------------------------------------------

TConnectionPrefs::TConnectionPrefs() = default;
TConnectionPrefs::~TConnectionPrefs() = default;

const TClassInfo& TConnectionPrefs::StaticClassInfo() {
  // Built once, on the first call, and shared from then on. Asking for the parent's information
  // here also ensures that the parent's is built first, whatever the order of use.
  static const TClassInfo info =
      TClassInfoBuilder<TConnectionPrefs>("TConnectionPrefs", &TPersistent::StaticClassInfo())
          .Build();
  return info;
}

// The list is matched to TSettingValues by position, so it must follow the order of the struct's
// members. Two strings swapped here would still compile and would exchange settings without
// notice. The loaders start from this copy, so a setting without its capability bit keeps its
// present value.
TConnectionPrefs::TSettingValues TConnectionPrefs::Values() const {
  return {Host,     CharSet, FontCharset, Port,        Remote,       DBName,      Login,
          Password, NTAuth,  ConnTimeout, ReadTimeout, WriteTimeout, ClientCursor};
}

// The one commit point of a successful load. The strings are moved, which does not throw, so the
// settings change together; the argument is used up. A new member of TSettingValues needs a line
// here and in Values.
void TConnectionPrefs::SetValues(TSettingValues&& v) {
  LoginPrompt = false;  // loaded settings say nothing of a login question
  Host = std::move(v.host);
  CharSet = std::move(v.char_set);
  FontCharset = std::move(v.font_charset);
  Port = std::move(v.port);
  Remote = v.remote;
  DBName = std::move(v.db_name);
  Login = std::move(v.login);
  Password = std::move(v.password);
  NTAuth = v.nt_auth;
  ConnTimeout = v.conn_timeout;
  ReadTimeout = v.read_timeout;
  WriteTimeout = v.write_timeout;
  ClientCursor = v.client_cursor;
}

// The defaults are virtual, so this must run from a constructor of the class that overrides them
// or of one derived from it; called from the base constructor it would set three empty strings.
void TConnectionPrefs::InitDefaults() {
  Host = GetDefaultHost();
  Port = GetDefaultPort();
  Login = GetDefaultLogin();
}

void TConnectionPrefs::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TConnectionPrefs*>(&source);
  // A source of another kind goes to the parent class, which raises the error for it.
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  // Assigning to itself has nothing to copy, and stopping here means no list is ever asked to
  // assign from itself.
  if (other == this) return;
  // Members are copied without asking the capability mask, so settings pass between classes with
  // different masks. A new setting has to be added here by hand.
  Host = other->Host;
  Port = other->Port;
  Remote = other->Remote;
  DBName = other->DBName;
  Login = other->Login;
  Password = other->Password;
  NTAuth = other->NTAuth;
  Hosts.Assign(other->Hosts);
  Ports.Assign(other->Ports);
  DBList.Assign(other->DBList);
  CharSet = other->CharSet;
  FontCharset = other->FontCharset;
  ConnTimeout = other->ConnTimeout;
  ReadTimeout = other->ReadTimeout;
  WriteTimeout = other->WriteTimeout;
  ClientCursor = other->ClientCursor;
  StorePassword = other->StorePassword;
  LoginPrompt = other->LoginPrompt;
}

void TConnectionPrefs::AddToMRU() {
  // An empty setting is no entry worth recalling.
  if (Has(ccHosts) && !Host.empty()) Hosts.Add(Host);
  if (Has(ccPorts) && !Port.empty()) Ports.Add(Port);
  // TdvMyConPrefs has ccDBName but not ccDBList, so for it this line adds nothing.
  if (Has(ccDBList) && !DBName.empty()) DBList.Add(DBName);
}

void TConnectionPrefs::SaveToRegistry(TRegistry& registry, const std::string& key,
                                      bool crypt) const {
  // Must come before any OpenKey: a relative key is resolved against the key open now, and each
  // list below opens another one.
  const std::string base = AbsoluteKey(registry, key);
  TOpenKeyRestorer restore(registry);

  if (Has(ccHosts)) SaveRegList(registry, base + "\\Hosts", Hosts);
  if (Has(ccPorts)) SaveRegList(registry, base + "\\Ports", Ports);
  if (Has(ccDBList)) SaveRegList(registry, base + "\\DBList", DBList);

  // From here to the end the values go to the open "Last" key, so no other key may be opened in
  // between.
  OpenForWriting(registry, base + "\\Last");
  if (Has(ccFontCharset)) registry.WriteString("FontCharset", FontCharset);
  if (Has(ccCharSet)) registry.WriteString("CharSet", CharSet);
  if (Has(ccHost)) registry.WriteString("Host", Host);
  if (Has(ccPort)) registry.WriteString("Port", Port);
  if (Has(ccRemote)) registry.WriteBool("Remote", Remote);
  if (Has(ccDBName)) registry.WriteString(GetDBNameKey(), DBName);
  if (Has(ccLogin)) registry.WriteString("Login", Login);
  // Always written, so that a password stored earlier does not outlive the choice not to keep it.
  std::string stored;
  if (Has(ccPassword) && StorePassword)
    stored = crypt ? EncryptString(Password, kConnectionPasswordScramble) : MaskPassword(Password);
  registry.WriteString(kPasswordKey, stored);
  if (Has(ccNTAuth)) registry.WriteBool("NTAuth", NTAuth);
  if (Has(ccConnTimeout)) registry.WriteInteger("ConnTimeout", ConnTimeout);
  if (Has(ccSessionTimeouts)) {
    registry.WriteInteger("ReadTimeout", ReadTimeout);
    registry.WriteInteger("WriteTimeout", WriteTimeout);
  }
  if (Has(ccClientCursor)) registry.WriteBool("ClientCursor", ClientCursor);
}

void TConnectionPrefs::LoadFromRegistry(TRegistry& registry, const std::string& key, bool crypt) {
  const std::string base = AbsoluteKey(registry, key);
  // Covers the early return below as well as the normal end.
  TOpenKeyRestorer restore(registry);

  if (Has(ccHosts)) LoadRegList(registry, base + "\\Hosts", Hosts);
  if (Has(ccPorts)) LoadRegList(registry, base + "\\Ports", Ports);
  if (Has(ccProtocols)) LoadRegList(registry, base + "\\Protocols", Protocols);
  if (Has(ccDBList)) LoadRegList(registry, base + "\\DBList", DBList);

  // The lists have been loaded by now, so recent entries survive even when there are no last
  // settings. This branch sets the members directly and without asking the mask, since nothing in
  // it is read from the store.
  if (!registry.OpenKey(base + "\\Last", false)) {
    Host = GetDefaultHost();
    Port = GetDefaultPort();
    Login = GetDefaultLogin();
    Remote = false;
    NTAuth = false;
    ConnTimeout = kFreshConnTimeout;
    ReadTimeout = GetDefaultReadTimeout();
    WriteTimeout = GetDefaultWriteTimeout();
    ClientCursor = false;
    LoginPrompt = false;
    return;
  }

  // Read into copies first: a store that fails half-way changes nothing.
  TSettingValues v = Values();
  // Cleared before the test of StorePassword, so loading with that flag off drops the password
  // held in memory instead of pairing the old one with newly loaded settings.
  v.password.clear();

  // Host has to be read before Remote, whose default is worked out from v.host: a stored "db1"
  // without a flag gives true, "localhost" or no host at all gives false.
  if (Has(ccHost)) v.host = ReadRegText(registry, "Host", GetDefaultHost());
  if (Has(ccCharSet)) v.char_set = ReadRegText(registry, "CharSet", GetDefaultCharSet());
  if (Has(ccFontCharset)) v.font_charset = ReadRegText(registry, "FontCharset", {});
  if (Has(ccPort)) v.port = ReadRegText(registry, "Port", GetDefaultPort());
  // A missing flag: v.remote exactly when a v.host other than the local default is named, so that
  // named server is the one reached.
  if (Has(ccRemote))
    v.remote = ReadRegBool(registry, "Remote", !v.host.empty() && v.host != GetDefaultHost());
  if (Has(ccDBName)) v.db_name = ReadRegText(registry, GetDBNameKey().c_str(), {});
  if (Has(ccLogin)) v.login = ReadRegText(registry, "Login", GetDefaultLogin());
  if (Has(ccPassword) && StorePassword) {
    const std::string stored = ReadRegText(registry, kPasswordKey, {});
    if (!crypt) {
      v.password = MaskPassword(stored);
    } else if (!TryDecryptString(stored, kConnectionPasswordScramble, v.password)) {
      v.password.clear();  // kept with the other scrambling: the user types it again
    }
  }
  // Uses the login just read, so this must stay after Login: with no flag stored, an empty login
  // means the operating system's authentication.
  if (Has(ccNTAuth)) v.nt_auth = ReadRegBool(registry, "NTAuth", v.login.empty());
  if (Has(ccConnTimeout))
    v.conn_timeout = ReadRegDword(registry, "ConnTimeout").value_or(GetDefaultConnTimeout());
  if (Has(ccSessionTimeouts)) {
    v.read_timeout = ReadRegDword(registry, "ReadTimeout").value_or(GetDefaultReadTimeout());
    v.write_timeout = ReadRegDword(registry, "WriteTimeout").value_or(GetDefaultWriteTimeout());
  }
  if (Has(ccClientCursor))
    v.client_cursor = ReadRegBool(registry, "ClientCursor", GetDefaultClientCursor());

  SetValues(std::move(v));
}

// Goes through the virtual overload, so a subclass that overrides that one changes this form too.
// The same holds for the loading counterpart.
void TConnectionPrefs::SaveToRegistry(const std::string& key, bool crypt) const {
  TRegistry registry(HKEY_CURRENT_USER);
  SaveToRegistry(registry, key, crypt);
}

void TConnectionPrefs::LoadFromRegistry(const std::string& key, bool crypt) {
  TRegistry registry(HKEY_CURRENT_USER);
  LoadFromRegistry(registry, key, crypt);
}

void TConnectionPrefs::SaveToIni(TMemIniFile& ini, const std::string& section,
                                 TPasswordScrambling scrambling) const {
  // Scrambled before the first write, because a refused scrambling throws; done at the "Password"
  // line it would leave Host, Port and others already changed in the INI object.
  const std::string password =
      Has(ccPassword) ? ScrambleForIni(Password, scrambling) : std::string();
  if (Has(ccHost))
    ini.WriteString(section, "Host", Has(ccRemote) && !Remote ? GetDefaultHost() : Host);
  if (Has(ccPort)) ini.WriteString(section, "Port", Port);
  if (Has(ccRemote)) ini.WriteBool(section, "Remote", Remote);
  if (Has(ccDBName)) ini.WriteString(section, GetDBNameKey(), DBName);
  if (Has(ccLogin)) ini.WriteString(section, "Login", Login);
  if (Has(ccPassword)) ini.WriteString(section, kPasswordKey, password);
  if (Has(ccNTAuth)) ini.WriteBool(section, "NTAuth", NTAuth);
  if (Has(ccCharSet)) ini.WriteString(section, "CharSet", CharSet);
  if (Has(ccFontCharset)) ini.WriteString(section, "FontCharset", FontCharset);
  if (Has(ccConnTimeout)) ini.WriteInteger(section, "ConnTimeout", ConnTimeout);
  if (Has(ccSessionTimeouts)) {
    ini.WriteInteger(section, "ReadTimeout", ReadTimeout);
    ini.WriteInteger(section, "WriteTimeout", WriteTimeout);
  }
  if (Has(ccClientCursor)) ini.WriteBool(section, "ClientCursor", ClientCursor);
}

// The file is written only by UpdateFile, so an exception from the inner call skips it and the
// file stays as it was.
void TConnectionPrefs::SaveToIni(const std::string& file_name, const std::string& section,
                                 TPasswordScrambling scrambling) const {
  TMemIniFile ini(file_name);
  SaveToIni(ini, section, scrambling);
  ini.UpdateFile();
}

void TConnectionPrefs::LoadFromIni(const TMemIniFile& ini, const std::string& section,
                                   TPasswordScrambling scrambling) {
  TSettingValues v = Values();

  if (Has(ccFontCharset)) v.font_charset = ini.ReadString(section, "FontCharset", {});
  if (Has(ccCharSet)) v.char_set = ini.ReadString(section, "CharSet", GetDefaultCharSet());
  if (Has(ccHost)) v.host = ini.ReadString(section, "Host", GetDefaultHost());
  if (Has(ccPort)) v.port = ini.ReadString(section, "Port", GetDefaultPort());
  // Needs v.host from the line above: a missing Host has become the default by then, so a section
  // with neither key loads as not remote.
  if (Has(ccRemote)) v.remote = ini.ReadBool(section, "Remote", v.host != GetDefaultHost());
  if (Has(ccDBName)) v.db_name = ini.ReadString(section, GetDBNameKey(), {});
  if (Has(ccLogin)) v.login = ini.ReadString(section, "Login", GetDefaultLogin());
  if (Has(ccPassword)) {
    // A missing key is handled as empty text in the chosen form.
    auto plain = UnscrambleFromIni(ini.ReadString(section, kPasswordKey, {}), scrambling);
    // Thrown before SetValues, so no setting has changed. The message names the key and the
    // section and leaves out the stored text, which could reveal the password.
    if (!plain) {
      throw EConvertError(
          "The value of \"" + std::string(kPasswordKey) + "\" in section \"" + section +
          "\" is not valid scrambled text" +
          (scrambling == TPasswordScrambling::psKeyed ? kPlainTextTemplateHint : ""));
    }
    v.password = std::move(*plain);
  }
  if (Has(ccNTAuth)) v.nt_auth = ini.ReadBool(section, "NTAuth", v.login.empty());
  // A number of seconds; its default when missing or beyond 32 bits.
  auto seconds = [&](const char* name, std::int32_t default_value) {
    // Read as 64 bits so that an oversized number can be recognised: 5000000000 gives the default,
    // where a plain cast to 32 bits would have made it 705032704. Negative numbers within the
    // range pass unchanged.
    const std::int64_t value = ini.ReadInteger(section, name, default_value);
    return value < std::numeric_limits<std::int32_t>::min() ||
                   value > std::numeric_limits<std::int32_t>::max()
               ? default_value
               : static_cast<std::int32_t>(value);
  };
  if (Has(ccConnTimeout)) v.conn_timeout = seconds("ConnTimeout", GetDefaultConnTimeout());
  if (Has(ccSessionTimeouts)) {
    v.read_timeout = seconds("ReadTimeout", GetDefaultReadTimeout());
    v.write_timeout = seconds("WriteTimeout", GetDefaultWriteTimeout());
  }
  if (Has(ccClientCursor))
    v.client_cursor = ini.ReadBool(section, "ClientCursor", GetDefaultClientCursor());

  // Must stand between the last read and SetValues: the check needs the complete set, since a port
  // is judged together with host and remote, and its exception has to come before any member
  // changes.
  CheckIniValues(v, section);
  SetValues(std::move(v));
}

void TConnectionPrefs::CheckIniValues(const TSettingValues&, const std::string&) const {}

// ---- TMyConnectionPrefs, TdvMyConPrefs --------------------------------------------------------

TMyConnectionPrefs::TMyConnectionPrefs() {
  // Virtual calls made here reach this class's overrides, so the settings start as "localhost",
  // "3306" and "root".
  InitDefaults();
}

const TClassInfo& TMyConnectionPrefs::StaticClassInfo() {
  static const TClassInfo info = TClassInfoBuilder<TMyConnectionPrefs>(
                                     "TMyConnectionPrefs", &TConnectionPrefs::StaticClassInfo())
                                     .Build();
  return info;
}

// Tests only for emptiness; the form of the port is checked when a template is loaded. Host
// matters only for a remote connection.
bool TMyConnectionPrefs::IsValid() const {
  if (Remote && Host.empty()) return false;
  return !Port.empty() && !Login.empty();
}

void TMyConnectionPrefs::CheckIniValues(const TSettingValues& values,
                                        const std::string& section) const {
  // Judges the values passed in, not the members, which still hold the previous settings while
  // LoadFromIni runs.
  if (!Has(ccPort) || IsUsableMySqlPort(values.host, values.remote, values.port)) return;
  throw EConvertError("Template value Port=" + ShownText(values.port) + " in section [" + section +
                      "] is not a port number from 1 to 65535");
}

// Decides in order: blank, socket path, number. Surrounding blanks are ignored in both texts, and
// the comparison with "localhost" is case-sensitive.
bool IsUsableMySqlPort(std::string_view host, bool remote, std::string_view port) {
  const std::string text = Trim(port);
  if (text.empty()) return true;
  if (text.front() == '/') {
    // The client takes a socket path only for the local server named as such; a connection
    // that is not remote goes to 127.0.0.1 by TCP.
    const std::string host_text = Trim(host);
    return remote && (host_text.empty() || host_text == "localhost");
  }
  // At most five digits keeps the sum below 100000, so it cannot overflow. Leading zeros count
  // towards the length: "03306" is accepted, "003306" is not.
  if (text.size() > 5) return false;
  unsigned number = 0;
  for (const char c : text) {
    // Refuses signs, inner blanks and letters, so "+80" and "33 06" are no ports.
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  // Five digits can still exceed the range: "65535" passes, "65536" and "0" do not.
  return number >= 1 && number <= 65535;
}

// The parent's constructor has already set host, port and login. The timeouts are set here because
// this class's overrides are not yet in effect while the parent's constructor runs.
TdvMyConPrefs::TdvMyConPrefs() {
  ConnTimeout = GetDefaultConnTimeout();
  ReadTimeout = GetDefaultReadTimeout();
  WriteTimeout = GetDefaultWriteTimeout();
}

// Serves as the starting value and as the fallback of both loaders when the stored number is
// missing or unusable; the read and write defaults below work the same way.
std::int32_t TdvMyConPrefs::GetDefaultConnTimeout() const {
  return TMySqlTimeouts::kDefaultConnect;
}

std::int32_t TdvMyConPrefs::GetDefaultReadTimeout() const {
  return TMySqlTimeouts::kDefaultRead;
}

std::int32_t TdvMyConPrefs::GetDefaultWriteTimeout() const {
  return TMySqlTimeouts::kDefaultWrite;
}

// Naming TMyConnectionPrefs as the parent links the chain of class information in the same order
// as the C++ inheritance; the two must be kept alike.
const TClassInfo& TdvMyConPrefs::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TdvMyConPrefs>("TdvMyConPrefs", &TMyConnectionPrefs::StaticClassInfo())
          .Build();
  return info;
}

}  // namespace dv
