/*
 * Keeps the SSH and HTTP tunnel settings of one connection and carries them between an ini section
 * and a database object. The class info ties each property name to its getter and setter, and the
 * same names serve as ini keys in the checks, the save filter and the scrambling. Loading checks
 * the raw texts, fills a copy through the property storage and takes the copy over only when all
 * went well. Saving and applying consult the application constants, so that settings of a tunnel
 * kind the product does not offer are left out.
 */
#include "metadata/product/tunnel_options.h"

#include <array>
#include <string_view>

#include "baseapp/common_functions.h"
#include "baseapp/http_settings.h"
#include "baseapp/settings_storage.h"
#include "baseapp/ssh_forwarding.h"
#include "metadata/model/meta_object_model.h"
#include "metadata/product/product_constants.h"
#include "platform/exceptions.h"
#include "platform/mem_ini_file.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// These texts must equal the property names in StaticClassInfo letter for letter, because the
// storage handlers compare them exactly; a mismatch would leave the value stored unscrambled.
constexpr std::string_view kPasswordKey = "SSHPassword";
constexpr std::string_view kSecretKey = "HTTPSecret";

// The keys whose values are stored scrambled.
bool IsScrambledKey(std::string_view name) {
  return name == kPasswordKey || name == kSecretKey;
}

// The keys written when the product offers SSH tunnelling.
constexpr std::array<std::string_view, 6> kSSHKeys = {"SSHHostName", "SSHPort",    "SSHUserName",
                                                      "SSHPassword", "SSHKeyFile", "SSHUseKeyFile"};
// The keys written when the product offers HTTP tunnelling.
constexpr std::array<std::string_view, 3> kHTTPKeys = {"HTTPUrl", "HTTPSecret",
                                                       "HTTPAcceptUntrustedCertificate"};

// Without application constants no tunnel is offered: SaveToIni then accepts only TunnelType, and
// ApplyToDatabase sets nothing.
bool SSHOffered(const TBaseOrvAppConsts* config) {
  return config && config->GetSSHTunnelAllowed();
}

bool HTTPOffered(const TBaseOrvAppConsts* config) {
  return config && config->GetHTTPTunnelAllowed();
}

// The number of a text of decimal digits only (at most nine); -1 for any other text.
std::int64_t DecimalNumber(const std::string& text) {
  // Nine digits at most give 999999999, which also fits a 32-bit integer. Signs and inner blanks
  // are refused, so "+22" gives -1, while "22" builds up as 2, then 2 * 10 + 2 = 22.
  if (text.empty() || text.size() > 9) return -1;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Whether text names a member of info (by name, any letter case, or by its number).
bool NamesMember(const TEnumInfo& info, const std::string& text) {
  // For the tunnel types both "ttSSH" and "1" pass. Other text, such as "ssh tunnel", becomes -1,
  // which lies outside the range, as does "3".
  return info.ValueOf(text) != -1 || info.InRange(DecimalNumber(text));
}

// The tunnel values that the property storage would pass over in silence when they cannot be
// read, leaving the tunnel type (a direct connection instead of the tunnel), the port or the
// key-file choice at what they were: refused with the key, the section and the value. An empty
// value keeps the setting, as a missing key does.
void CheckStoredValues(const TMemIniFile& ini, const std::string& section) {
  // Throws, so checking ends at the first bad value and the later keys are not looked at.
  const auto refuse = [&](const char* key, const std::string& text, const char* expected) {
    throw EConvertError(std::string("Template value ") + key + "=" + ShownText(text) +
                        " in section [" + section + "] " + expected);
  };
  if (ini.ValueExists(section, "TunnelType")) {
    const std::string text = Trim(ini.ReadString(section, "TunnelType", ""));
    if (!text.empty() && !NamesMember(TunnelTypeInfo(), text))
      refuse("TunnelType", text, "names no tunnel type (ttNotUse, ttSSH, ttHTTP)");
  }
  for (const char* key : {"SSHUseKeyFile", "HTTPAcceptUntrustedCertificate"}) {
    if (!ini.ValueExists(section, key)) continue;
    const std::string text = Trim(ini.ReadString(section, key, ""));
    if (!text.empty() && !NamesMember(BooleanTypeInfo(), text))
      refuse(key, text, "is not False or True");
  }
  if (ini.ValueExists(section, "SSHPort")) {
    const std::string text = Trim(ini.ReadString(section, "SSHPort", ""));
    const std::int64_t port = DecimalNumber(text);
    // The empty text also gives -1 and must be let through separately. "70000" is refused for its
    // size, "-1" because a sign is not a digit; "0" and "65535" are accepted.
    if (!text.empty() && (port < 0 || port > 65535))
      refuse("SSHPort", text, "is not a port number from 0 to 65535");
  }
}

}  // namespace

const TEnumInfo& TunnelTypeInfo() {
  // The position of each name must equal the number of its TTunnelType value, because the property
  // accessors cast between the two.
  static const TEnumInfo info{"TTunnelType", {"ttNotUse", "ttSSH", "ttHTTP"}, 0};
  return info;
}

// The pointer is kept and not owned; it may be null, but otherwise must stay valid as long as
// these options use it.
TTunnelOptions::TTunnelOptions(const TBaseOrvAppConsts* config) : config_(config) {}

const TClassInfo& TTunnelOptions::StaticClassInfo() {
  using T = TTunnelOptions;
  // Built once and shared by all instances, so the accessors receive the object as a parameter and
  // capture nothing. A new setting needs an entry here, a line in Assign and, to be saved, its
  // name in one of the key lists.
  static const TClassInfo info =
      TClassInfoBuilder<T>("TTunnelOptions", &TPersistent::StaticClassInfo())
          .OrdinalAccessor(
              "TunnelType", TTypeKind::tkEnumeration, "TTunnelType", &TunnelTypeInfo(),
              [](T& o) { return static_cast<std::int64_t>(o.GetTunnelType()); },
              [](T& o, std::int64_t v) {
                // A number outside the enumeration is ignored and the old type stays.
                // CheckStoredValues refuses such a number beforehand when loading from a file.
                if (TunnelTypeInfo().InRange(v)) o.SetTunnelType(static_cast<TTunnelType>(v));
              })
          .StringAccessor(
              "SSHHostName", [](T& o) { return o.GetSSHHostName(); },
              [](T& o, const std::string& v) { o.SetSSHHostName(v); })
          .OrdinalAccessor(
              "SSHPort", TTypeKind::tkInteger, "Integer", nullptr,
              [](T& o) { return static_cast<std::int64_t>(o.GetSSHPort()); },
              [](T& o, std::int64_t v) { o.SetSSHPort(static_cast<std::int32_t>(v)); })
          .StringAccessor(
              "SSHUserName", [](T& o) { return o.GetSSHUserName(); },
              [](T& o, const std::string& v) { o.SetSSHUserName(v); })
          .StringAccessor(
              "SSHPassword", [](T& o) { return o.GetSSHPassword(); },
              [](T& o, const std::string& v) { o.SetSSHPassword(v); })
          .StringAccessor(
              "SSHKeyFile", [](T& o) { return o.GetSSHKeyFile(); },
              [](T& o, const std::string& v) { o.SetSSHKeyFile(v); })
          .OrdinalAccessor(
              "SSHUseKeyFile", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](T& o) { return static_cast<std::int64_t>(o.GetSSHUseKeyFile() ? 1 : 0); },
              [](T& o, std::int64_t v) { o.SetSSHUseKeyFile(v != 0); })
          .StringAccessor(
              "HTTPUrl", [](T& o) { return o.GetHTTPUrl(); },
              [](T& o, const std::string& v) { o.SetHTTPUrl(v); })
          .StringAccessor(
              "HTTPSecret", [](T& o) { return o.GetHTTPSecret(); },
              [](T& o, const std::string& v) { o.SetHTTPSecret(v); })
          .OrdinalAccessor(
              "HTTPAcceptUntrustedCertificate", TTypeKind::tkEnumeration, "Boolean",
              &BooleanTypeInfo(),
              [](T& o) {
                return static_cast<std::int64_t>(o.GetHTTPAcceptUntrustedCertificate() ? 1 : 0);
              },
              [](T& o, std::int64_t v) { o.SetHTTPAcceptUntrustedCertificate(v != 0); })
          .Build();
  return info;
}

void TTunnelOptions::LoadFromIni(const std::string& file_name, const std::string& section,
                                 bool scramble_password) {
  // Set on this object directly, because Assign does not carry the flag over from the copy.
  scramble_password_ = scramble_password;
  // Loaded into a copy first, so that a failure leaves these settings as they were.
  TTunnelOptions loaded(config_);
  // Starting from the current values lets keys absent from the section keep their settings instead
  // of falling back to defaults.
  loaded.Assign(*this);
  TMemIniFile ini(file_name);
  // Must run before the storage reads the section, since the storage gives no sign of a value it
  // could not read.
  CheckStoredValues(ini, section);
  TIniStorage storage;
  storage.FileName = file_name;
  storage.Section = section;
  storage.Instance = &loaded;
  if (scramble_password) {
    storage.OnLoadString = [&](TPersistent&, const std::string& name, std::string& value) {
      if (!IsScrambledKey(name)) return;
      // Decoded into a separate text, so the value is replaced only on success. On failure the
      // exception leaves the function and the half-filled copy is dropped.
      std::string plain;
      if (!TryDecryptString(value, kTunnelPasswordScramble, plain))
        throw EConvertError("The value of \"" + name + "\" in section \"" + section + "\" of " +
                            file_name + " is not valid scrambled text" + kPlainTextTemplateHint);
      value = std::move(plain);
    };
  }
  // Reads the ini object already checked, not the file again, so the values checked are the values
  // loaded.
  storage.LoadFromIni(ini);
  Assign(loaded);
}

void TTunnelOptions::SaveToIni(const std::string& file_name, const std::string& section,
                               bool scramble_password) {
  scramble_password_ = scramble_password;
  TIniStorage storage;
  storage.FileName = file_name;
  storage.Section = section;
  storage.Instance = this;
  storage.OnSaveProperty = [this](TPersistent&, const std::string& name, bool& accept) {
    // The result depends on the name alone, whatever accept held before. With only SSH offered,
    // SSHPort is written and HTTPUrl is not.
    if (SSHOffered(config_)) {
      for (std::string_view key : kSSHKeys) {
        if (name == key) {
          accept = true;
          return;
        }
      }
    }
    if (HTTPOffered(config_)) {
      for (std::string_view key : kHTTPKeys) {
        if (name == key) {
          accept = true;
          return;
        }
      }
    }
    // The tunnel type is written whatever the product offers; a property in neither list is
    // skipped.
    accept = name == "TunnelType";
  };
  if (scramble_password) {
    storage.OnSaveString = [](TPersistent&, const std::string& name, std::string& value) {
      // Must use the same key constant as LoadFromIni, or saved passwords could not be read back.
      if (IsScrambledKey(name)) value = EncryptString(value, kTunnelPasswordScramble);
    };
  }
  storage.Save();
}

void TTunnelOptions::ApplyToDatabase(IInterface* database) const {
  if (!database) return;
  if (SSHOffered(config_)) {
    // A database object that does not support the interface is passed over without an error; the
    // HTTP part below is decided independently.
    if (ISSHSettings* ssh = Supports<ISSHSettings>(database)) {
      ssh->SetSSHHost(GetSSHHostName());
      ssh->SetSSHPort(GetSSHPort());
      ssh->SetSSHLogin(GetSSHUserName());
      ssh->SetSSHPassword(GetSSHPassword());
      // Set in both cases, so that a database that used the tunnel before is switched back when
      // the type is now another. As the type holds a single value, at most one of the two tunnels
      // is turned on here.
      ssh->SetUseSSHTunnel(GetTunnelType() == ttSSH);
      const bool use_key_file = GetSSHUseKeyFile();
      ssh->SetSSHUseKeyFile(use_key_file);
      // The key file is cleared when it is not to be used, so no earlier path remains in the
      // database's settings.
      ssh->SetSSHKeyFile(use_key_file ? GetSSHKeyFile() : std::string());
    }
  }
  if (HTTPOffered(config_)) {
    if (IHTTPSettings* http = Supports<IHTTPSettings>(database)) {
      http->SetHttpProxy(GetHTTPUrl());
      http->SetHttpSecret(GetHTTPSecret());
      http->SetHttpAcceptUntrustedCertificate(GetHTTPAcceptUntrustedCertificate());
      http->SetUseHttpTunnel(GetTunnelType() == ttHTTP);
    }
  }
}

void TTunnelOptions::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TTunnelOptions*>(&source);
  // A source of another class is left to the base class to handle.
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  SetSSHPort(other->GetSSHPort());
  SetHTTPUrl(other->GetHTTPUrl());
  SetHTTPSecret(other->GetHTTPSecret());
  SetHTTPAcceptUntrustedCertificate(other->GetHTTPAcceptUntrustedCertificate());
  SetSSHHostName(other->GetSSHHostName());
  SetSSHUserName(other->GetSSHUserName());
  SetSSHPassword(other->GetSSHPassword());
  SetTunnelType(other->GetTunnelType());
  SetSSHKeyFile(other->GetSSHKeyFile());
  SetSSHUseKeyFile(other->GetSSHUseKeyFile());
  // The target takes over the source's application constants too, so its later saves and
  // ApplyToDatabase calls follow what the source's product offers.
  config_ = other->config_;
}

}  // namespace dv
