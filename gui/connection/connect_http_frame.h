// The HTTP tunnel settings of one side's tunnelling frame: the address of the tunnel script,
// with the recently used addresses, the secret the script asks for (typed hidden, as a
// password), and a warning while the address is a plain http one.
#pragma once

#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace dv {

class TBaseOrvAppConsts;
class TZanvoFormLocalizer;

class TConnectHTTPFrame : public QWidget {
  Q_OBJECT

 public:
  explicit TConnectHTTPFrame(QWidget* parent = nullptr);

  void SetConfig(const TBaseOrvAppConsts* config) { config_ = config; }
  std::function<void(QObject* sender)> OnChange;

  // The sample address shown when no address was used yet.
  static constexpr const char* kSampleUrl = "https://<your web server>/orvproxy.php";

  // The list from the recently used addresses, the first selected, or the sample address, and
  // no secret; fires no OnChange.
  void SetDefaults();
  void SetFrameEnabled(bool value);
  bool FrameEnabled() const { return enabled_; }
  // Whether the address sends the login and password unencrypted (an http:// address).
  static bool IsPlainHttp(const QString& url);

  QLabel* laURL;
  QComboBox* cbURL;
  // The script's ORV_SECRET; empty: none is sent.
  QLabel* laHTTPSecret;
  QLineEdit* edHTTPSecret;
  // Shown while the address is a plain http one: the server login travels in clear text.
  QLabel* laHTTPWarning;
  TZanvoFormLocalizer* Localizer;

 private:
  void UrlChanged();
  void Changed();

  const TBaseOrvAppConsts* config_ = nullptr;
  bool updating_ = false;
  bool enabled_ = true;
};

}  // namespace dv
