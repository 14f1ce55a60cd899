// How one side's connection is tunnelled (not at all, through SSH, or through the HTTP tunnel
// script), kept in a template's connection section and copied into the database object before
// it connects.
//
// Stored under the property names, in this order: TunnelType, SSHHostName, SSHPort,
// SSHUserName, SSHPassword, SSHKeyFile, SSHUseKeyFile, HTTPUrl, HTTPSecret,
// HTTPAcceptUntrustedCertificate. SSHPassword and HTTPSecret are stored scrambled (hexadecimal
// text, see EncryptString) when the caller asks for it: the callers load templates of version 2
// or later with scrambling and always save with it. HTTPSecret is the shared secret the tunnel
// script asks for ("": none is sent); HTTPAcceptUntrustedCertificate (False or True, default
// False) lets the tunnel accept a certificate of the web server that cannot be verified.
#pragma once

#include <cstdint>
#include <string>

#include "platform/persistent.h"

namespace dv {

class IInterface;
class TBaseOrvAppConsts;

enum class TTunnelType : std::uint8_t { ttNotUse, ttSSH, ttHTTP };
using enum TTunnelType;
const TEnumInfo& TunnelTypeInfo();

class TTunnelOptions : public TPersistent {
 public:
  // Config says which tunnel kinds the product offers (not owned; nullptr offers none). All
  // settings start empty, 0 or False, the tunnel type ttNotUse.
  explicit TTunnelOptions(const TBaseOrvAppConsts* config);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const TBaseOrvAppConsts* Config() const { return config_; }
  // The flag of the last INI load or save.
  bool ScramblePassword() const { return scramble_password_; }

  // Every published property reads and writes through these, so that a descendant can keep
  // the values elsewhere (the desktop program's tunnelling frame keeps them in its controls).
  virtual std::string GetHTTPUrl() const { return http_url_; }
  virtual std::string GetHTTPSecret() const { return http_secret_; }
  virtual bool GetHTTPAcceptUntrustedCertificate() const {
    return http_accept_untrusted_certificate_;
  }
  virtual std::string GetSSHHostName() const { return ssh_host_name_; }
  virtual std::string GetSSHKeyFile() const { return ssh_key_file_; }
  virtual std::string GetSSHPassword() const { return ssh_password_; }
  virtual std::string GetSSHUserName() const { return ssh_user_name_; }
  virtual TTunnelType GetTunnelType() const { return tunnel_type_; }
  virtual bool GetSSHUseKeyFile() const { return ssh_use_key_file_; }
  virtual std::int32_t GetSSHPort() const { return ssh_port_; }
  virtual void SetHTTPUrl(const std::string& value) { http_url_ = value; }
  virtual void SetHTTPSecret(const std::string& value) { http_secret_ = value; }
  virtual void SetHTTPAcceptUntrustedCertificate(bool value) {
    http_accept_untrusted_certificate_ = value;
  }
  virtual void SetSSHHostName(const std::string& value) { ssh_host_name_ = value; }
  virtual void SetSSHKeyFile(const std::string& value) { ssh_key_file_ = value; }
  virtual void SetSSHPassword(const std::string& value) { ssh_password_ = value; }
  virtual void SetSSHPort(std::int32_t value) { ssh_port_ = value; }
  virtual void SetSSHUseKeyFile(bool value) { ssh_use_key_file_ = value; }
  virtual void SetSSHUserName(const std::string& value) { ssh_user_name_ = value; }
  virtual void SetTunnelType(TTunnelType value) { tunnel_type_ = value; }

  // Loads the properties whose keys are present in Section of the INI file (the others keep
  // their values), unscrambling SSHPassword and HTTPSecret when ScramblePassword is set. A
  // scrambled value that is not an even-length run of hexadecimal digits raises EConvertError
  // naming the key (never the value) and leaves every setting as it was; so do errors of the INI
  // file and a TunnelType, SSHUseKeyFile, SSHPort or HTTPAcceptUntrustedCertificate that cannot
  // be read (EConvertError naming the key, the section and the value): taken as unchanged, they
  // would connect without the tunnel or otherwise than the template says.
  void LoadFromIni(const std::string& file_name, const std::string& section,
                   bool scramble_password);
  // Writes TunnelType, the SSH keys when SSH tunnelling is offered and the HTTP keys when HTTP
  // tunnelling is offered into Section (the file's other sections are kept), SSHPassword and
  // HTTPSecret scrambled when ScramblePassword is set. The file is replaced atomically, mode 0600.
  void SaveToIni(const std::string& file_name, const std::string& section, bool scramble_password);

  // Copies the settings into a database object through its ISSHSettings (when SSH tunnelling is
  // offered) and IHTTPSettings (URL, secret and certificate choice, when HTTP tunnelling is
  // offered). The key file goes over only
  // when SSHUseKeyFile is set; otherwise the database's key file is cleared.
  void ApplyToDatabase(IInterface* database) const;

  // From other tunnel settings: every published property, through the accessors, and the
  // configuration. Anything else goes to the inherited assignment.
  void Assign(const TPersistent& source) override;

 private:
  std::int32_t ssh_port_ = 0;
  std::string http_url_;
  std::string http_secret_;
  std::string ssh_host_name_;
  std::string ssh_user_name_;
  std::string ssh_password_;
  std::string ssh_key_file_;
  TTunnelType tunnel_type_ = ttNotUse;
  bool ssh_use_key_file_ = false;
  bool http_accept_untrusted_certificate_ = false;
  bool scramble_password_ = false;
  const TBaseOrvAppConsts* config_;
};

}  // namespace dv
