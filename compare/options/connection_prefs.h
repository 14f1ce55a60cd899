// The connection settings of one side: host, port, login, password, database name, client and
// font character set, local or remote server, and short lists of recently used hosts, ports and
// database names. One class serves every database family: a capability mask chosen by the
// subclass says which settings exist, and every reader and writer consults it before touching a
// setting. The settings live in the registry between runs (below the side's key + "\Connect")
// and in the side's connection section of a template.
//
// TConnectionPrefs is the base, TMyConnectionPrefs the MySQL class, TdvMyConPrefs the class this
// product uses (MySQL plus the database name; ClassFactory().ConnPrefsClass() makes it).
//
// Passwords are held in plain text in memory only. What is written is always a scrambled form:
// - keyed: the keyed scrambler of common_functions.h with kConnectionPasswordScramble (upper-case
//   hexadecimal text), in the registry and in templates;
// - mask: every byte XORed with kConnectionPasswordMask; in the registry the masked bytes
//   themselves, in an INI section as upper-case hexadecimal text (two digits a byte).
// Templates of the first version hold the password in plain text; they are read with
// TPasswordScrambling::psPlainText, which is never accepted for writing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "baseapp/common_functions.h"
#include "baseapp/limited_strings.h"
#include "platform/persistent.h"

namespace dv {

class TRegistry;
class TMemIniFile;

// ---- Capability bits --------------------------------------------------------------------------

using TConnCapabilities = std::uint16_t;

inline constexpr TConnCapabilities ccHost = 0x0001;
inline constexpr TConnCapabilities ccPort = 0x0002;
inline constexpr TConnCapabilities ccRemote = 0x0004;
inline constexpr TConnCapabilities ccDBName = 0x0008;
inline constexpr TConnCapabilities ccLogin = 0x0010;
inline constexpr TConnCapabilities ccPassword = 0x0020;
inline constexpr TConnCapabilities ccNTAuth = 0x0040;
inline constexpr TConnCapabilities ccHosts = 0x0080;
inline constexpr TConnCapabilities ccPorts = 0x0100;
inline constexpr TConnCapabilities ccDBList = 0x0200;
inline constexpr TConnCapabilities ccCharSet = 0x0400;
inline constexpr TConnCapabilities ccFontCharset = 0x0800;
inline constexpr TConnCapabilities ccConnTimeout = 0x1000;
inline constexpr TConnCapabilities ccClientCursor = 0x2000;
inline constexpr TConnCapabilities ccProtocols = 0x4000;
// ReadTimeout and WriteTimeout.
inline constexpr TConnCapabilities ccSessionTimeouts = 0x8000;

// ---- Password scrambling ----------------------------------------------------------------------

// The keyed scrambler's constants for connection passwords: the same as the tunnel settings use
// for the SSH password, so one set of constants serves registry and templates alike.
inline constexpr TScrambleKey kConnectionPasswordScramble = kTunnelPasswordScramble;
// The byte of the mask scrambling. Fixed: settings written by one version are read by the next.
inline constexpr std::uint8_t kConnectionPasswordMask = 0xA5;

// How the password is kept in an INI section.
enum class TPasswordScrambling : std::uint8_t {
  psPlainText,  // read only: first-version templates
  psMask,       // mask scrambling, as hexadecimal text
  psKeyed,      // keyed scrambler (what templates are written with)
};

// The mask scrambling: every byte XORed with kConnectionPasswordMask (its own inverse).
std::string MaskPassword(std::string_view text);

// ---- Settings ---------------------------------------------------------------------------------

class TConnectionPrefs : public TPersistent {
 public:
  // The four capped lists (Ports 5, Protocols 5, DBList 20, Hosts 10) are made empty; Host,
  // Port and Login start as the class defaults (InitDefaults, called by each concrete class's
  // constructor, since defaults are virtual); everything else starts empty, False or 0.
  TConnectionPrefs();
  ~TConnectionPrefs() override;
  TConnectionPrefs(const TConnectionPrefs&) = delete;
  TConnectionPrefs& operator=(const TConnectionPrefs&) = delete;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The settings (registry and template names as the member names).
  std::string Login;
  std::string Password;  // plain text, in memory only
  // Whether the password is kept in the registry; set by the owner before every registry load
  // or save (templates always hold the password).
  bool StorePassword = false;
  std::string Port;
  std::string DBName;  // stored under GetDBNameKey()
  std::string Host;
  TMyLimitedStrings Ports{5};
  TMyLimitedStrings Protocols{5};  // loaded from the registry only, never written or copied
  TMyLimitedStrings DBList{20};
  TMyLimitedStrings Hosts{10};
  bool Remote = false;  // true: connect to Host; false: to the local machine (127.0.0.1)
  bool NTAuth = false;  // the operating system's authentication instead of login and password
  std::string CharSet;  // client character set name; empty: the server's default
  std::string FontCharset;
  std::int32_t ConnTimeout = 0;  // seconds
  // Seconds one read from, or one write to, a connected server may wait (0 or less: the
  // default of the database object).
  std::int32_t ReadTimeout = 0;
  std::int32_t WriteTimeout = 0;
  bool ClientCursor = false;
  // Whether connecting asks for the login and password first (set from a registered database
  // whose LoginPrompt is set). In memory only: neither the registry nor a template holds it,
  // and settings loaded from either clear it.
  bool LoginPrompt = false;

  // Which settings exist for this class (ccXxx bits). Base: 0.
  virtual TConnCapabilities GetCapabilities() const { return 0; }
  bool Has(TConnCapabilities bits) const { return (GetCapabilities() & bits) == bits; }

  // Class defaults. Base: empty, 0, False.
  virtual std::string GetDefaultHost() const { return {}; }
  virtual std::string GetDefaultLogin() const { return {}; }
  virtual std::string GetDefaultPort() const { return {}; }
  virtual std::string GetDefaultCharSet() const { return {}; }
  virtual std::int32_t GetDefaultConnTimeout() const { return 0; }
  virtual std::int32_t GetDefaultReadTimeout() const { return 0; }
  virtual std::int32_t GetDefaultWriteTimeout() const { return 0; }
  virtual bool GetDefaultClientCursor() const { return false; }
  // The name the database name is stored under: "DBName".
  virtual std::string GetDBNameKey() const { return "DBName"; }

  // Below Key of an open registry object (a key starting with a backslash is taken from the
  // root, else from the registry's open key); the registry's open key is left as it was.
  // Crypt chooses the keyed scrambler (true) or the mask scrambling (false) for the password,
  // which is stored only when the class has the password bit and StorePassword is set (else an
  // empty "Password" value is written).
  //   Key\Hosts, Key\Ports, Key\DBList: "Item_0", "Item_1", ... in list order (rewritten whole);
  //   Key\Last: "FontCharset", "CharSet", "Host", "Port", "Remote", GetDBNameKey(), "Login",
  //   "Password", "NTAuth", "ConnTimeout", "ReadTimeout", "WriteTimeout", "ClientCursor"
  //   (Booleans and timeouts as DWORD).
  // Raises ERegistryException when the store cannot be written.
  virtual void SaveToRegistry(TRegistry& registry, const std::string& key, bool crypt) const;
  // The reverse (Protocols too, from Key\Protocols). Lists are replaced only when their subkey
  // holds values; "Item_%d" values are taken in number order, other names after them in the
  // registry's order. A value of the wrong type gives the setting's default; a password that
  // does not unscramble (stored with the other scrambling) reads as empty. Without Key\Last:
  // Host, Port, Login the class defaults, Remote and NTAuth False, ConnTimeout 15, ReadTimeout
  // and WriteTimeout the class defaults, ClientCursor False (Password, DBName, CharSet, FontCharset
  // kept). Nothing is created.
  virtual void LoadFromRegistry(TRegistry& registry, const std::string& key, bool crypt);
  // The same on a registry object of HKEY_CURRENT_USER of the user's default store.
  void SaveToRegistry(const std::string& key, bool crypt) const;
  void LoadFromRegistry(const std::string& key, bool crypt);

  // The server shown to the user for these settings. Base: empty.
  virtual std::string GetServerName() const { return {}; }

  // Appends Host to Hosts, Port to Ports and DBName to DBList, each only when its list bit is
  // set (the capped lists refuse duplicates and drop the oldest entry when full).
  virtual void AddToMRU();

  // Writes the section's keys, each only when its bit is set, in this order: "Host" (the class
  // default host instead when the class has the Remote bit and Remote is False), "Port",
  // "Remote" (1/0), GetDBNameKey(), "Login", "Password" (scrambled as Scrambling says;
  // StorePassword is not consulted), "NTAuth", "CharSet", "FontCharset", "ConnTimeout",
  // "ReadTimeout", "WriteTimeout", "ClientCursor". The file is changed in memory only. psPlainText
  // raises Exception (a password is never written in plain text) before anything is written.
  virtual void SaveToIni(TMemIniFile& ini, const std::string& section,
                         TPasswordScrambling scrambling) const;
  // Reads them back, each only when its bit is set, a missing key giving its default:
  // FontCharset empty, CharSet GetDefaultCharSet, Host GetDefaultHost, Port GetDefaultPort,
  // Remote True exactly when Host differs from GetDefaultHost (case-sensitive), DBName empty,
  // Login GetDefaultLogin, Password empty, NTAuth True exactly when Login is empty, ConnTimeout
  // ReadTimeout, WriteTimeout and ClientCursor the class defaults (also for a timeout that is
  // no 32-bit number). A password that does not unscramble raises EConvertError naming the key
  // (never the value) and leaves every setting as it was; so does a value the class refuses
  // (CheckIniValues).
  virtual void LoadFromIni(const TMemIniFile& ini, const std::string& section,
                           TPasswordScrambling scrambling);
  // Opens the file, SaveToIni, writes it back (atomically, mode 0600; the file's other sections
  // are kept).
  void SaveToIni(const std::string& file_name, const std::string& section,
                 TPasswordScrambling scrambling) const;

  // Whether the settings are enough to try connecting. Base: False.
  virtual bool IsValid() const { return false; }

  // From other connection settings: Host, Port, Remote, DBName, Login, Password, NTAuth, the
  // Hosts, Ports and DBList lists, CharSet, FontCharset, the timeouts, ClientCursor,
  // StorePassword and LoginPrompt (not Protocols). Any other source raises EConvertError "Cannot assign a X to
  // a Y".
  void Assign(const TPersistent& source) override;

 protected:
  // The single settings, read into a copy first by the loaders, so that a load that fails half
  // way changes nothing.
  struct TSettingValues {
    std::string host, char_set, font_charset, port;
    bool remote = false;
    std::string db_name, login, password;
    bool nt_auth = false;
    std::int32_t conn_timeout = 0;
    std::int32_t read_timeout = 0;
    std::int32_t write_timeout = 0;
    bool client_cursor = false;
  };
  TSettingValues Values() const;
  void SetValues(TSettingValues&& values);
  // Called by LoadFromIni with the values read from Section before any is set; raises
  // EConvertError naming the key, the section and the value of a setting that cannot be used.
  // Base: accepts everything.
  virtual void CheckIniValues(const TSettingValues& values, const std::string& section) const;
  // Host, Port and Login := the class defaults.
  void InitDefaults();
};

// MySQL: Host, Port, Remote, Login, Password, Hosts, Ports, CharSet, FontCharset.
class TMyConnectionPrefs : public TConnectionPrefs {
 public:
  TMyConnectionPrefs();

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  static constexpr TConnCapabilities kCapabilities = ccHost | ccPort | ccRemote | ccLogin |
                                                     ccPassword | ccHosts | ccPorts | ccCharSet |
                                                     ccFontCharset;  // 0x0DB7
  TConnCapabilities GetCapabilities() const override { return kCapabilities; }
  std::string GetDefaultHost() const override { return "localhost"; }
  std::string GetDefaultLogin() const override { return "root"; }
  std::string GetDefaultPort() const override { return "3306"; }
  // Host.
  std::string GetServerName() const override { return Host; }
  // False when Remote is set and Host is empty, or Port or Login is empty.
  bool IsValid() const override;

 protected:
  // Port: empty (the default port), a number 1 to 65535, or a socket path beginning with "/"
  // where the connection takes one (Remote set and Host empty or "localhost").
  void CheckIniValues(const TSettingValues& values, const std::string& section) const override;
};

// Whether Port names a server port the connection can use (see
// TMyConnectionPrefs::CheckIniValues); Host and Remote as the settings hold them.
bool IsUsableMySqlPort(std::string_view host, bool remote, std::string_view port);

// This product's settings: MySQL plus the database name (its recently used list, DBList, is not
// among the settings) and the timeouts, which start as their defaults: ConnTimeout 15 s,
// ReadTimeout and WriteTimeout 600 s each (TMySqlTimeouts).
class TdvMyConPrefs : public TMyConnectionPrefs {
 public:
  TdvMyConPrefs();

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  static constexpr TConnCapabilities kCapabilities =
      TMyConnectionPrefs::kCapabilities | ccDBName | ccConnTimeout | ccSessionTimeouts;  // 0x9DBF
  TConnCapabilities GetCapabilities() const override { return kCapabilities; }
  std::int32_t GetDefaultConnTimeout() const override;
  std::int32_t GetDefaultReadTimeout() const override;
  std::int32_t GetDefaultWriteTimeout() const override;
};

}  // namespace dv
