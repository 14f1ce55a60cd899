// The tunnelling frame of one side of the connection page: a direct connection, an SSH tunnel
// or the HTTP tunnel script, with the SSH and HTTP settings frames. Its settings are also a
// tunnel-settings object (TFrameTunnelOptions) that reads and writes the controls, so the
// template reader and writer and the copy into a database object work on what the user sees;
// the frame keeps its values in the registry too.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "metadata/product/tunnel_options.h"

class QLineEdit;
class QRadioButton;

namespace dv {

class TConnectHTTPFrame;
class TConnectSSHFrame;
class TTunnelingFrame;
class TZanvoCustomLanguageSource;
class TZanvoFormLocalizer;

// Tunnel settings kept in the frame's controls.
class TFrameTunnelOptions : public TTunnelOptions {
 public:
  TFrameTunnelOptions(const TBaseOrvAppConsts* config, TTunnelingFrame& frame);

  std::string GetHTTPUrl() const override;
  std::string GetHTTPSecret() const override;
  std::string GetSSHHostName() const override;
  std::string GetSSHKeyFile() const override;
  std::string GetSSHPassword() const override;
  std::string GetSSHUserName() const override;
  TTunnelType GetTunnelType() const override;
  bool GetSSHUseKeyFile() const override;
  std::int32_t GetSSHPort() const override;
  void SetHTTPUrl(const std::string& value) override;
  void SetHTTPSecret(const std::string& value) override;
  void SetSSHHostName(const std::string& value) override;
  void SetSSHKeyFile(const std::string& value) override;
  void SetSSHPassword(const std::string& value) override;
  void SetSSHPort(std::int32_t value) override;
  void SetSSHUseKeyFile(bool value) override;
  void SetSSHUserName(const std::string& value) override;
  void SetTunnelType(TTunnelType value) override;

 private:
  TTunnelingFrame& frame_;
};

class TTunnelingFrame : public QWidget {
  Q_OBJECT

 public:
  // Config says which tunnel kinds are offered (not owned).
  TTunnelingFrame(QWidget* parent, const TBaseOrvAppConsts* config);
  ~TTunnelingFrame() override;

  std::function<void(QObject* sender)> OnChange;
  TTunnelOptions& TunnelOptions() { return *options_; }
  const TTunnelOptions& TunnelOptions() const { return *options_; }

  // Below HKEY_CURRENT_USER in Key (created when missing). The SSH password and the HTTP
  // tunnel's secret are written only when StorePassword is set, and then always scrambled with
  // the keyed scrambler (CryptPassword false still scrambles: a password is never kept in plain
  // text); with StorePassword clear an earlier stored one is deleted. Registry failures raise
  // ERegistryException.
  void SaveToRegistry(const std::string& key, bool store_password, bool crypt_password);
  // Reads the values that exist (a value of the wrong type is skipped); the password and the
  // secret only when StorePassword is set (one that does not unscramble reads as empty).
  void LoadFromRegistry(const std::string& key, bool store_password, bool crypt_password);
  void LoadFromIniFile(const std::string& file_name, const std::string& section, bool crypt);
  void ApplyToDatabase(IInterface* database) const;
  // Direct connection, then the tunnel the database object uses, with its settings.
  void AssignFromDatabase(IInterface* database);
  void SetLanguageSource(TZanvoCustomLanguageSource* source);

  // The enabling rule: each settings frame enabled exactly with its radio button.
  void UpdateControls();

  QWidget* paDirectConnection;
  QRadioButton* rbDirectConnection;
  QWidget* paSSH;
  QRadioButton* rbSSHTunneling;
  QWidget* paSSHTunneling;
  QWidget* paSSHLeft;
  TConnectSSHFrame* frmSSHTunneling;
  QWidget* paHTTP;
  QRadioButton* rbHTTPTunneling;
  QWidget* paHTTPTunneling;
  TConnectHTTPFrame* frmHTTPTunneling;
  TZanvoFormLocalizer* Localizer;

 private:
  // The values kept scrambled, with their registry names: the SSH password and the secret.
  std::array<std::pair<const char*, QLineEdit*>, 2> HiddenTexts() const;
  void RadioClicked(QRadioButton* button);
  void Changed();

  const TBaseOrvAppConsts* config_;
  std::unique_ptr<TFrameTunnelOptions> options_;
};

}  // namespace dv
