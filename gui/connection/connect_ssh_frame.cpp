// The SSH settings frame of the tunnelling frame.
#include "gui/connection/connect_ssh_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>

#include "gui/dialogs/file_edit_boxes.h"
#include "gui/localization/form_localizer.h"
#include "metadata/product/product_constants.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"

namespace dv {

namespace {

// Builds the SSH settings controls and reports their edits to the owner through OnChange. Control
// signals end in Changed, which stays silent while SetDefaults holds updating_ set. The private
// key check box decides which of password and key file can be edited; UpdateControls applies that
// choice after construction, a toggle, new defaults or enabling the frame. SetConfig has to come
// before SetDefaults for the remembered hosts to load.
QLabel* MakeLabel(const char* name, const char* text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

}  // namespace

TConnectSSHFrame::TConnectSSHFrame(QWidget* parent) : QWidget(parent) {
  setObjectName("frmSSH");
  setProperty("dvFrame", true);
  laSSHHost = MakeLabel("laSSHHost", "SSH h&ost name", this);
  cbSSHHost = new QComboBox(this);
  cbSSHHost->setObjectName("cbSSHHost");
  cbSSHHost->setEditable(true);
  // Remembered host names may be long: the box takes the width the frame has.
  cbSSHHost->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbSSHHost->setMinimumContentsLength(6);
  laSSHPort = MakeLabel("laSSHPort", "SSH &port ", this);
  edSSHPort = new QSpinBox(this);
  edSSHPort->setObjectName("edSSHPort");
  edSSHPort->setRange(0, 65535);
  edSSHPort->setValue(22);
  laSSHLogin = MakeLabel("laSSHLogin", "SSH &user name", this);
  edSSHLogin = new QLineEdit(this);
  edSSHLogin->setObjectName("edSSHLogin");
  laSSHPassword = MakeLabel("laSSHPassword", "SSH pass&word", this);
  edSSHPassword = new QLineEdit(this);
  edSSHPassword->setObjectName("edSSHPassword");
  edSSHPassword->setEchoMode(QLineEdit::Password);
  cbUsePrivKey = new QCheckBox("Use Private Key for authentication", this);
  cbUsePrivKey->setObjectName("cbUsePrivKey");
  laSSHKeyFile = MakeLabel("laSSHKeyFile", "SSH &key file", this);
  edSSHKeyFile = new TcxFilenameEdit(this);
  edSSHKeyFile->setObjectName("edSSHKeyFile");
  laSSHHost->setBuddy(cbSSHHost);
  laSSHPort->setBuddy(edSSHPort);
  laSSHLogin->setBuddy(edSSHLogin);
  laSSHPassword->setBuddy(edSSHPassword);
  laSSHKeyFile->setBuddy(edSSHKeyFile);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  // The host name takes the whole row (beside the port it had room for a few letters only);
  // the port follows on a row of its own.
  grid->addWidget(laSSHHost, 0, 0);
  grid->addWidget(cbSSHHost, 0, 1, 1, 2);
  grid->addWidget(laSSHPort, 1, 0);
  grid->addWidget(edSSHPort, 1, 1);
  grid->addWidget(laSSHLogin, 2, 0);
  grid->addWidget(edSSHLogin, 2, 1, 1, 2);
  grid->addWidget(laSSHPassword, 3, 0);
  grid->addWidget(edSSHPassword, 3, 1, 1, 2);
  grid->addWidget(cbUsePrivKey, 4, 0, 1, 3);
  grid->addWidget(laSSHKeyFile, 5, 0);
  grid->addWidget(edSSHKeyFile, 5, 1, 1, 2);
  grid->setColumnStretch(2, 1);

  connect(cbSSHHost, &QComboBox::currentTextChanged, this, [this] { Changed(); });
  connect(edSSHPort, &QSpinBox::valueChanged, this, [this] { Changed(); });
  connect(edSSHLogin, &QLineEdit::textChanged, this, [this] { Changed(); });
  connect(edSSHPassword, &QLineEdit::textChanged, this, [this] { Changed(); });
  connect(edSSHKeyFile, &QLineEdit::textChanged, this, [this] { Changed(); });
  // The enabled states are brought up to date before OnChange runs, so the owner's handler finds
  // them already matching the check box.
  connect(cbUsePrivKey, &QCheckBox::toggled, this, [this] {
    UpdateControls();
    Changed();
  });
  // The check box starts unchecked, so this leaves the password on and the key file off.
  UpdateControls();

  Localizer = new TZanvoFormLocalizer(this);
  Localizer->setObjectName("ZanvoFormLocalizer1");
  Localizer->SetPropNames({"Caption", "Hint"});
  Localizer->SetExcluded({"ZanvoFormLocalizer1", "cbSSHHost", "edSSHPort", "edSSHLogin",
                          "edSSHPassword", "edSSHKeyFile"});
}

void TConnectSSHFrame::Changed() {
  if (!updating_ && OnChange) OnChange(this);
}

void TConnectSSHFrame::SetDefaults() {
  // Every setter below may fire a change signal; the flag has to stay set until the last of them
  // is done.
  updating_ = true;
  cbSSHHost->clear();
  if (config_ && !config_->GetMRUKey().empty()) {
    TRegistry registry;
    if (registry.OpenKeyReadOnly("\\" + config_->GetMRUKey() + "\\SSHHosts")) {
      TStringList names;
      registry.GetValueNames(names);
      std::vector<std::string> sorted;
      for (int i = 0; i < names.Count(); ++i) sorted.push_back(names[i]);
      // Orders by the registry value names, not by the host names stored in them, and compares as
      // text: a name "10" comes before "2".
      std::sort(sorted.begin(), sorted.end());
      for (const std::string& name : sorted)
        if (registry.GetDataType(name) == TRegDataType::rdString)
          cbSSHHost->addItem(QString::fromStdString(registry.ReadString(name)));
    }
  }
  // findText matches the whole text and its case by default, so a remembered "LOCALHOST" doesn't
  // count and "localhost" is still added, after the remembered hosts.
  if (cbSSHHost->findText("localhost") < 0) cbSSHHost->addItem("localhost");
  // On an editable box this writes the edit text, whichever entry comes first in the list.
  cbSSHHost->setCurrentText("localhost");
  edSSHPort->setValue(22);
  edSSHLogin->clear();
  edSSHPassword->clear();
  edSSHKeyFile->clear();
  cbUsePrivKey->setChecked(false);
  // Unchecking a box that was already unchecked fires no toggled signal, so the rule is applied
  // here directly.
  UpdateControls();
  updating_ = false;
}

void TConnectSSHFrame::SetFrameEnabled(bool value) {
  enabled_ = value;
  // Enabling turns on the password and the key file alike; UpdateControls must follow to switch
  // one of them off again. When disabling, it returns at once and all controls stay off.
  for (QWidget* child : findChildren<QWidget*>()) child->setEnabled(value);
  UpdateControls();
}

void TConnectSSHFrame::UpdateControls() {
  // Without this return, a call from SetDefaults on a disabled frame would turn the password box
  // back on. The skipped rule is made up for when SetFrameEnabled(true) runs.
  if (!enabled_) return;
  const bool key = cbUsePrivKey->isChecked();
  edSSHPassword->setEnabled(!key);
  laSSHPassword->setEnabled(!key);
  edSSHKeyFile->setEnabled(key);
  laSSHKeyFile->setEnabled(key);
}

}  // namespace dv
