// The tunnelling frame of one side of the connection page.
#include "gui/connection/tunneling_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "baseapp/common_functions.h"
#include "baseapp/custom_localizer.h"
#include "baseapp/http_settings.h"
#include "baseapp/ssh_forwarding.h"
#include "gui/connection/connect_http_frame.h"
#include "gui/connection/connect_ssh_frame.h"
#include "gui/dialogs/file_edit_boxes.h"
#include "gui/localization/form_localizer.h"
#include "gui/qt_text.h"
#include "metadata/model/meta_object_model.h"
#include "metadata/product/product_constants.h"
#include "platform/reg_store.h"

namespace dv {

namespace {


// A panel holding one widget with the given left indent.
QWidget* Panel(const char* name, QWidget* parent, QWidget* content, int indent) {
  // The content becomes a child of the panel, which then deletes it, whatever parent it had
  // before. This allows nesting: paSSHLeft is made as a child of the frame and then moves into
  // paSSHTunneling.
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(indent, 0, 0, 0);
  content->setParent(panel);
  row->addWidget(content);
  return panel;
}

// Saving and loading share this spelling. Changing it would make tunnel kinds that are already
// stored unreadable, and loading would silently skip them.
constexpr const char* kTunnelTypeValue = "TunelType";

}  // namespace

// ---- TFrameTunnelOptions ----------------------------------------------------------------------

TFrameTunnelOptions::TFrameTunnelOptions(const TBaseOrvAppConsts* config, TTunnelingFrame& frame)
    : TTunnelOptions(config), frame_(frame) {}

// The getters read the controls at the moment of the call, so there is no second copy to keep in
// step. URL, host name and key file lose surrounding blanks; secret, password and login come back
// exactly as typed, since a blank may belong to them.
std::string TFrameTunnelOptions::GetHTTPUrl() const {
  return ToStd(frame_.frmHTTPTunneling->cbURL->currentText().trimmed());
}
std::string TFrameTunnelOptions::GetHTTPSecret() const {
  return ToStd(frame_.frmHTTPTunneling->edHTTPSecret->text());
}
std::string TFrameTunnelOptions::GetSSHHostName() const {
  return ToStd(frame_.frmSSHTunneling->cbSSHHost->currentText().trimmed());
}
std::string TFrameTunnelOptions::GetSSHKeyFile() const {
  return ToStd(frame_.frmSSHTunneling->edSSHKeyFile->text().trimmed());
}
std::string TFrameTunnelOptions::GetSSHPassword() const {
  return ToStd(frame_.frmSSHTunneling->edSSHPassword->text());
}
std::string TFrameTunnelOptions::GetSSHUserName() const {
  return ToStd(frame_.frmSSHTunneling->edSSHLogin->text());
}
// Neither tunnel button checked reads as a direct connection.
TTunnelType TFrameTunnelOptions::GetTunnelType() const {
  if (frame_.rbSSHTunneling->isChecked()) return ttSSH;
  if (frame_.rbHTTPTunneling->isChecked()) return ttHTTP;
  return ttNotUse;
}
bool TFrameTunnelOptions::GetSSHUseKeyFile() const {
  return frame_.frmSSHTunneling->cbUsePrivKey->isChecked();
}
std::int32_t TFrameTunnelOptions::GetSSHPort() const {
  return frame_.frmSSHTunneling->edSSHPort->value();
}
void TFrameTunnelOptions::SetHTTPUrl(const std::string& value) {
  frame_.frmHTTPTunneling->cbURL->setCurrentText(ToQ(value));
}
void TFrameTunnelOptions::SetHTTPSecret(const std::string& value) {
  frame_.frmHTTPTunneling->edHTTPSecret->setText(ToQ(value));
}
void TFrameTunnelOptions::SetSSHHostName(const std::string& value) {
  frame_.frmSSHTunneling->cbSSHHost->setCurrentText(ToQ(value));
}
void TFrameTunnelOptions::SetSSHKeyFile(const std::string& value) {
  frame_.frmSSHTunneling->edSSHKeyFile->setText(ToQ(value));
}
void TFrameTunnelOptions::SetSSHPassword(const std::string& value) {
  frame_.frmSSHTunneling->edSSHPassword->setText(ToQ(value));
}
// A spin box clamps a number outside its limits to the nearest one it allows.
void TFrameTunnelOptions::SetSSHPort(std::int32_t value) {
  frame_.frmSSHTunneling->edSSHPort->setValue(value);
}
// A check set from code sends no clicked signal, so the enabled states are refreshed here by hand.
void TFrameTunnelOptions::SetSSHUseKeyFile(bool value) {
  frame_.frmSSHTunneling->cbUsePrivKey->setChecked(value);
  frame_.UpdateControls();
}
void TFrameTunnelOptions::SetSSHUserName(const std::string& value) {
  frame_.frmSSHTunneling->edSSHLogin->setText(ToQ(value));
}
void TFrameTunnelOptions::SetTunnelType(TTunnelType value) {
  QRadioButton* button = value == ttSSH      ? frame_.rbSSHTunneling
                         : value == ttHTTP   ? frame_.rbHTTPTunneling
                         : value == ttNotUse ? frame_.rbDirectConnection
                                             : nullptr;
  // A value outside the three kinds leaves the present choice as it is.
  if (!button) return;
  // With automatic exclusivity off, the other buttons have to be cleared explicitly: going from
  // SSH to HTTP sets direct false, SSH false and HTTP true. RadioClicked does not run for this, so
  // a choice made from code is not reported by it.
  for (QRadioButton* b : {frame_.rbDirectConnection, frame_.rbSSHTunneling, frame_.rbHTTPTunneling})
    b->setChecked(b == button);
  frame_.UpdateControls();
}

// ---- TTunnelingFrame --------------------------------------------------------------------------

TTunnelingFrame::TTunnelingFrame(QWidget* parent, const TBaseOrvAppConsts* config)
    : QWidget(parent), config_(config) {
  setObjectName("TunnelingFrame");
  setProperty("dvFrame", true);
  // The radio buttons lie on different panels: the frame keeps them exclusive itself.
  rbDirectConnection = new QRadioButton("Don't use tunneling");
  rbDirectConnection->setObjectName("rbDirectConnection");
  rbDirectConnection->setAutoExclusive(false);
  // One button is checked from the start, so there is a valid choice before any settings are
  // loaded.
  rbDirectConnection->setChecked(true);
  rbSSHTunneling = new QRadioButton("Connect through the Secure SHell (&SSH) tunnel");
  rbSSHTunneling->setObjectName("rbSSHTunneling");
  rbSSHTunneling->setAutoExclusive(false);
  rbHTTPTunneling = new QRadioButton("Connect through the HTTP tunnel");
  rbHTTPTunneling->setObjectName("rbHTTPTunneling");
  rbHTTPTunneling->setAutoExclusive(false);
  // Both settings frames are made even when their tunnel kind is not offered, because the getters,
  // the registry code and SetLanguageSource use them without a check.
  frmSSHTunneling = new TConnectSSHFrame;
  frmSSHTunneling->setObjectName("frmSSHTunneling");
  frmHTTPTunneling = new TConnectHTTPFrame;
  frmHTTPTunneling->setObjectName("frmHTTPTunneling");

  paDirectConnection = Panel("paDirectConnection", this, rbDirectConnection, 0);
  paSSH = Panel("paSSH", this, rbSSHTunneling, 0);
  paSSHLeft = Panel("paSSHLeft", this, frmSSHTunneling, 20);
  paSSHTunneling = Panel("paSSHTunneling", this, paSSHLeft, 0);
  paHTTP = Panel("paHTTP", this, rbHTTPTunneling, 0);
  paHTTPTunneling = Panel("paHTTPTunneling", this, frmHTTPTunneling, 20);
  auto* column = new QVBoxLayout(this);
  // The order here is the order on screen. paSSHLeft is missing because it already lies inside
  // paSSHTunneling.
  for (QWidget* panel : {paDirectConnection, paSSH, paSSHTunneling, paHTTP, paHTTPTunneling})
    column->addWidget(panel);
  column->addStretch();

  // Without a config neither tunnel is offered and only the direct connection remains visible.
  const bool ssh = config && config->GetSSHTunnelAllowed();
  const bool http = config && config->GetHTTPTunnelAllowed();
  paSSH->setVisible(ssh);
  paSSHTunneling->setVisible(ssh);
  paHTTP->setVisible(http);
  paHTTPTunneling->setVisible(http);
  // SetDefaults may already report through the callback set just before it. That is harmless
  // during construction, since Changed does nothing while the frame's own OnChange is empty.
  if (ssh) {
    frmSSHTunneling->SetConfig(config);
    frmSSHTunneling->OnChange = [this](QObject*) { Changed(); };
    frmSSHTunneling->SetDefaults();
  }
  if (http) {
    frmHTTPTunneling->SetConfig(config);
    frmHTTPTunneling->OnChange = [this](QObject*) { Changed(); };
    frmHTTPTunneling->SetDefaults();
  }
  // The clicked signal is used, not toggled, so that setting a button from code does not come back
  // as a change made by the user.
  for (QRadioButton* b : {rbDirectConnection, rbSSHTunneling, rbHTTPTunneling})
    connect(b, &QRadioButton::clicked, this, [this, b] { RadioClicked(b); });
  UpdateControls();
  // Made after the controls, since the object works through a reference to this frame.
  // UpdateControls above can run earlier because it needs only the controls.
  options_ = std::make_unique<TFrameTunnelOptions>(config, *this);

  Localizer = new TZanvoFormLocalizer(this);
  Localizer->setObjectName("ZanvoFormLocalizer1");
  Localizer->SetPropNames({"Caption", "Hint"});
  Localizer->SetExcluded({"ZanvoFormLocalizer1"});
}

// Members go before the QWidget base deletes the child controls, so options_ does not outlive the
// controls it reads.
TTunnelingFrame::~TTunnelingFrame() = default;

// A change inside the SSH or HTTP frame is passed on with this frame as the sender, not the inner
// one.
void TTunnelingFrame::Changed() {
  if (OnChange) OnChange(this);
}

// Clicking the button that is already chosen keeps the choice but still reports a change.
void TTunnelingFrame::RadioClicked(QRadioButton* button) {
  // Without the automatic exclusivity a click would also uncheck a checked button.
  if (!button->isChecked()) button->setChecked(true);
  for (QRadioButton* b : {rbDirectConnection, rbSSHTunneling, rbHTTPTunneling})
    if (b != button) b->setChecked(false);
  UpdateControls();
  Changed();
}

// isHidden tells only whether the panel itself was hidden. isVisible would be false for both
// panels until the window is shown, and the calls made during construction would then skip them.
void TTunnelingFrame::UpdateControls() {
  if (!paSSHTunneling->isHidden()) frmSSHTunneling->SetFrameEnabled(rbSSHTunneling->isChecked());
  if (!paHTTPTunneling->isHidden()) frmHTTPTunneling->SetFrameEnabled(rbHTTPTunneling->isChecked());
}

// Saving and loading both walk this table, so a hidden value added here is handled in both
// directions under the same name.
std::array<std::pair<const char*, QLineEdit*>, 2> TTunnelingFrame::HiddenTexts() const {
  return {{{"SSHPassword", frmSSHTunneling->edSSHPassword},
           {"HTTPSecret", frmHTTPTunneling->edHTTPSecret}}};
}

void TTunnelingFrame::SaveToRegistry(const std::string& key, bool store_password,
                                     bool /*crypt_password*/) {
  TRegistry registry(HKEY_CURRENT_USER);
  if (!registry.OpenKey(key, true)) throw ERegistryException("Failed to open key " + key);
  registry.WriteInteger(kTunnelTypeValue, static_cast<std::int32_t>(options_->GetTunnelType()));
  // The boxes are stored as typed, without the trimming of the getters: a host entered with blanks
  // around it is shown again that way, while GetSSHHostName returns it without them.
  registry.WriteString("SSHHostName", ToStd(frmSSHTunneling->cbSSHHost->currentText()));
  // The port is kept as text, unlike the tunnel kind, and LoadFromRegistry parses it back.
  registry.WriteString("SSHPort", ToStd(frmSSHTunneling->edSSHPort->text()));
  registry.WriteString("SSHUserName", ToStd(frmSSHTunneling->edSSHLogin->text()));
  registry.WriteString("SSHKeyFile", ToStd(frmSSHTunneling->edSSHKeyFile->text()));
  registry.WriteInteger("SSHUseKeyFile", frmSSHTunneling->cbUsePrivKey->isChecked() ? 1 : 0);
  registry.WriteString("HTTPUrl", ToStd(frmHTTPTunneling->cbURL->currentText()));
  // The password and the secret are kept scrambled or not at all: a user who no longer wants
  // them remembered must not find the old ones left behind.
  for (const auto& [name, edit] : HiddenTexts()) {
    if (store_password)
      registry.WriteString(name, EncryptString(ToStd(edit->text()), kTunnelPasswordScramble));
    else if (registry.ValueExists(name))
      registry.DeleteValue(name);
  }
}

void TTunnelingFrame::LoadFromRegistry(const std::string& key, bool store_password,
                                       bool /*crypt_password*/) {
  TRegistry registry(HKEY_CURRENT_USER);
  // The key is opened with creation allowed here too, so loading from a missing key creates it and
  // leaves the controls unchanged.
  if (!registry.OpenKey(key, true)) throw ERegistryException("Failed to open key " + key);
  // Checking the type first covers a missing value as well: apply is not called and the control
  // keeps what it shows.
  auto text = [&](const char* name, auto&& apply) {
    if (registry.GetDataType(name) == TRegDataType::rdString) apply(registry.ReadString(name));
  };
  if (registry.GetDataType(kTunnelTypeValue) == TRegDataType::rdInteger) {
    const std::int32_t type = registry.ReadInteger(kTunnelTypeValue);
    // The range is checked before the cast: a stored 3 is ignored and the present choice stays.
    if (type >= 0 && type <= 2) options_->SetTunnelType(static_cast<TTunnelType>(type));
  }
  text("SSHHostName",
       [&](const std::string& v) { frmSSHTunneling->cbSSHHost->setCurrentText(ToQ(v)); });
  // Text that is no port leaves the box alone: " 2222 " gives 2222, while "22a" fails to parse and
  // 70000 is out of range.
  text("SSHPort", [&](const std::string& v) {
    bool ok = false;
    const int port = ToQ(v).trimmed().toInt(&ok);
    if (ok && port >= 0 && port <= 65535) frmSSHTunneling->edSSHPort->setValue(port);
  });
  text("SSHUserName", [&](const std::string& v) { frmSSHTunneling->edSSHLogin->setText(ToQ(v)); });
  text("SSHKeyFile", [&](const std::string& v) { frmSSHTunneling->edSSHKeyFile->setText(ToQ(v)); });
  if (registry.GetDataType("SSHUseKeyFile") == TRegDataType::rdInteger)
    options_->SetSSHUseKeyFile(registry.ReadInteger("SSHUseKeyFile") != 0);
  text("HTTPUrl", [&](const std::string& v) { frmHTTPTunneling->cbURL->setCurrentText(ToQ(v)); });
  // When passwords are not to be loaded, both boxes keep their present text; they are not cleared.
  if (store_password) {
    for (const auto& hidden : HiddenTexts())
      text(hidden.first, [&](const std::string& v) {
        std::string plain;
        // The same scramble key as in SaveToRegistry is needed. On failure the box is emptied, so
        // no earlier password stays in it and passes for the stored one.
        if (!TryDecryptString(v, kTunnelPasswordScramble, plain)) plain.clear();
        hidden.second->setText(ToQ(plain));
      });
  }
  // The setters refresh the enabled states only when their values were stored; this call covers a
  // key that holds neither.
  UpdateControls();
}

// The values arrive through the setters of options_, so they land directly in the controls.
void TTunnelingFrame::LoadFromIniFile(const std::string& file_name, const std::string& section,
                                      bool crypt) {
  options_->LoadFromIni(file_name, section, crypt);
}

// Copies what the controls show at this moment, whether or not it was ever saved.
void TTunnelingFrame::ApplyToDatabase(IInterface* database) const {
  options_->ApplyToDatabase(database);
}

// Starting from the direct connection keeps an earlier tunnel choice from surviving. With a null
// database that is the only change; the text boxes keep their contents.
void TTunnelingFrame::AssignFromDatabase(IInterface* database) {
  options_->SetTunnelType(ttNotUse);
  if (!database) return;
  if (config_ && config_->GetSSHTunnelAllowed()) {
    if (ISSHSettings* ssh = Supports<ISSHSettings>(database)) {
      // An empty host or a port of 0 does not overwrite the box, so a default shown there stays.
      // Login, password and key file are copied even when empty, so that those of an earlier
      // database do not remain.
      if (!ssh->GetSSHHost().empty()) options_->SetSSHHostName(ssh->GetSSHHost());
      if (ssh->GetSSHPort() != 0) options_->SetSSHPort(ssh->GetSSHPort());
      options_->SetSSHUserName(ssh->GetSSHLogin());
      options_->SetSSHPassword(ssh->GetSSHPassword());
      options_->SetSSHKeyFile(ssh->GetSSHKeyFile());
      options_->SetSSHUseKeyFile(ssh->GetSSHUseKeyFile());
      if (ssh->GetUseSSHTunnel()) options_->SetTunnelType(ttSSH);
    }
  }
  if (config_ && config_->GetHTTPTunnelAllowed()) {
    if (IHTTPSettings* http = Supports<IHTTPSettings>(database)) {
      if (!http->GetHttpProxy().empty()) options_->SetHTTPUrl(http->GetHttpProxy());
      // This comes after the SSH part, so if the database object reports both tunnels in use, HTTP
      // is the one left selected.
      if (http->GetUseHttpTunnel()) options_->SetTunnelType(ttHTTP);
    }
  }
}

// The two inner frames have localizers of their own, which must follow the same source. One that
// already has it is skipped, so a repeated call does not set it again.
void TTunnelingFrame::SetLanguageSource(TZanvoCustomLanguageSource* source) {
  for (TZanvoFormLocalizer* localizer :
       {Localizer, frmSSHTunneling->Localizer, frmHTTPTunneling->Localizer})
    if (localizer->Source() != source) localizer->SetSource(source);
}

}  // namespace dv
