// The connection frames of the connection page: TfrSrvConnect edits the settings every server
// has (connection type, login, password, host), TfrMySrvConnect adds the MySQL port, client
// character set and font character set, TMyConnectionFrame the database name with its picker.
// Every edit goes into the settings object at once and is announced through OnChange.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace dv {

class TConnectionPrefs;
class TTunnelOptions;
class TZanvoCustomLanguageSource;

// Database-independent part: connection type, login, password, host (and a hidden port row).
class TfrSrvConnect : public QWidget {
  Q_OBJECT

 public:
  // Prefs is not owned; nullptr leaves the controls unattached.
  TfrSrvConnect(QWidget* parent, TConnectionPrefs* prefs);

  TConnectionPrefs* Prefs() const { return prefs_; }
  std::function<void(QObject* sender)> OnChange;

  virtual bool GetFontCharsetVisible() const { return false; }
  virtual void SetFontCharsetVisible(bool) {}
  // The controls from the settings.
  virtual void LoadFromPrefs();
  // The captions from Section of the language source, each with its built-in default.
  virtual void Localize(TZanvoCustomLanguageSource& source, const std::string& section);
  virtual void UpdateControls() = 0;

  QGroupBox* rgConnectType;
  QRadioButton* rbLocal;
  QRadioButton* rbRemote;
  QGroupBox* gbAuthorization;
  QLabel* laLogin;
  QLineEdit* edLogin;
  QLabel* laPassword;
  QLineEdit* edPassword;
  QLabel* laConnectionHost;
  QComboBox* cbConnectionHost;
  QWidget* paDelim;
  QLabel* laConnectionPort;
  QComboBox* cbConnectionPort;

 protected:
  void Changed();
  // The radio item index: 0 local, 1 remote.
  int ConnectTypeIndex() const;
  void SetConnectTypeIndex(int index);
  virtual void ConnectTypeClicked();
  // Set while the controls are filled from the settings: edits are then not written back.
  bool loading_ = false;

 private:
  TConnectionPrefs* prefs_;
};

// MySQL: host and port with recently used lists, client and font character sets.
class TfrMySrvConnect : public TfrSrvConnect {
  Q_OBJECT

 public:
  TfrMySrvConnect(QWidget* parent, TConnectionPrefs* prefs);

  bool GetFontCharsetVisible() const override;
  void SetFontCharsetVisible(bool value) override;
  void LoadFromPrefs() override;
  void Localize(TZanvoCustomLanguageSource& source, const std::string& section) override;
  // The host box and its label are enabled exactly for a remote connection.
  void UpdateControls() override;

  // The first entry of cbClCharset: the client character set is not named, and the
  // connection uses utf8mb4 (with the UTF-8 conversion of the texts) on servers that have it.
  static constexpr const char* kDefaultCharset = "DEFAULT";

  QLabel* laClCharset;
  QComboBox* cbClCharset;
  QWidget* paFontCharset;
  QLabel* laFontCharset;
  QComboBox* cbFontCharset;
};

// This product's frame: adds the database name, typed or picked from the server's list.
class TMyConnectionFrame : public TfrMySrvConnect {
  Q_OBJECT

 public:
  TMyConnectionFrame(QWidget* parent, TConnectionPrefs* prefs);

  void LoadFromPrefs() override;
  void Localize(TZanvoCustomLanguageSource& source, const std::string& section) override;

  // The other side's settings in same-server mode (not owned; nullptr otherwise): the picker
  // then lists that server's databases.
  TConnectionPrefs* LinkedPrefs = nullptr;
  // The tunnel settings of this side and, in same-server mode, of the other side (not
  // owned): the picker connects the way the side itself does.
  const TTunnelOptions* Tunnel = nullptr;
  const TTunnelOptions* LinkedTunnel = nullptr;
  // Whether the frame edits the target's settings (the side a failed connect of the picker
  // names).
  bool IsTarget = false;

  // The database button: the picker on a copy of the settings (the other side's server in
  // same-server mode, this side's database name kept); a chosen name becomes the database
  // box's text. Errors are shown to the user.
  void DatabaseButtonClick();

  QLabel* laDbName;
  QLineEdit* beDatabase;
  QToolButton* beDatabaseButton;
};

}  // namespace dv
