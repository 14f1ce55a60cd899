// The SSH settings of one side's tunnelling frame: host (with the recently used hosts), port,
// user, password or private key file.
#pragma once

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace dv {

class TBaseOrvAppConsts;
class TcxFilenameEdit;
class TZanvoFormLocalizer;

class TConnectSSHFrame : public QWidget {
  Q_OBJECT

 public:
  explicit TConnectSSHFrame(QWidget* parent = nullptr);

  void SetConfig(const TBaseOrvAppConsts* config) { config_ = config; }
  // Fired after every control change, except while the defaults are set.
  std::function<void(QObject* sender)> OnChange;

  // Host list from the recently used SSH hosts (with "localhost"), host "localhost", port 22,
  // everything else empty; fires no OnChange.
  void SetDefaults();
  // Enables or disables every control, then applies the key-file rule.
  void SetFrameEnabled(bool value);
  bool FrameEnabled() const { return enabled_; }
  // The key-file rule: with a private key the password is off and the key file on, else the
  // reverse (only while the frame is enabled).
  void UpdateControls();

  QLabel* laSSHHost;
  QComboBox* cbSSHHost;
  QLabel* laSSHPort;
  QSpinBox* edSSHPort;
  QLabel* laSSHLogin;
  QLineEdit* edSSHLogin;
  QLabel* laSSHPassword;
  QLineEdit* edSSHPassword;
  QCheckBox* cbUsePrivKey;
  QLabel* laSSHKeyFile;
  TcxFilenameEdit* edSSHKeyFile;
  TZanvoFormLocalizer* Localizer;

 private:
  void Changed();

  const TBaseOrvAppConsts* config_ = nullptr;
  bool updating_ = false;
  bool enabled_ = true;
};

}  // namespace dv
