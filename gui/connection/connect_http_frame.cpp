// The HTTP tunnel frame of the tunnelling frame.
#include "gui/connection/connect_http_frame.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "baseapp/lang_strings.h"
#include "gui/localization/form_localizer.h"
#include "metadata/product/product_constants.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"

namespace dv {

// Lays out the address box, the secret box and the warning, and reports edits to the owner through
// OnChange. An address edit runs UrlChanged, which refreshes the warning and goes on to Changed; a
// secret edit goes to Changed directly. SetDefaults refills the boxes with updating_ set, which
// keeps Changed silent. SetConfig has to come before SetDefaults for the remembered addresses to
// load.
TConnectHTTPFrame::TConnectHTTPFrame(QWidget* parent) : QWidget(parent) {
  setObjectName("frmHTTP");
  setProperty("dvFrame", true);
  laURL = new QLabel("U&RL", this);
  laURL->setObjectName("laURL");
  cbURL = new QComboBox(this);
  cbURL->setObjectName("cbURL");
  cbURL->setEditable(true);
  // Addresses are long: the box takes the width the frame has rather than set it.
  cbURL->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbURL->setMinimumContentsLength(16);
  laURL->setBuddy(cbURL);
  laHTTPSecret = new QLabel("S&ecret", this);
  laHTTPSecret->setObjectName("laHTTPSecret");
  edHTTPSecret = new QLineEdit(this);
  edHTTPSecret->setObjectName("edHTTPSecret");
  edHTTPSecret->setEchoMode(QLineEdit::Password);
  laHTTPSecret->setBuddy(edHTTPSecret);
  laHTTPWarning = new QLabel(this);
  laHTTPWarning->setObjectName("laHTTPWarning");
  laHTTPWarning->setWordWrap(true);
  std::string warning;
  GetLangString("sHTTPUrlNotEncrypted",
                "Warning: with an http address the server login and password travel "
                "unencrypted. Use an https address.",
                warning);
  laHTTPWarning->setText(QString::fromStdString(warning));
  laHTTPWarning->setStyleSheet("color: #b00000;");
  laHTTPWarning->setVisible(false);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(laURL, 0, 0);
  grid->addWidget(cbURL, 0, 1);
  grid->addWidget(laHTTPSecret, 1, 0);
  grid->addWidget(edHTTPSecret, 1, 1);
  grid->addWidget(laHTTPWarning, 2, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  connect(cbURL, &QComboBox::currentTextChanged, this, [this] { UrlChanged(); });
  connect(edHTTPSecret, &QLineEdit::textChanged, this, [this] { Changed(); });

  Localizer = new TZanvoFormLocalizer(this);
  Localizer->setObjectName("ZanvoFormLocalizer1");
  Localizer->SetPropNames({"Caption", "Hint"});
  // The two boxes hold what the user enters, and the warning already got its text from
  // GetLangString above.
  Localizer->SetExcluded({"ZanvoFormLocalizer1", "cbURL", "edHTTPSecret", "laHTTPWarning"});
}

bool TConnectHTTPFrame::IsPlainHttp(const QString& url) {
  return url.trimmed().startsWith("http://", Qt::CaseInsensitive);
}

void TConnectHTTPFrame::UrlChanged() {
  laHTTPWarning->setVisible(IsPlainHttp(cbURL->currentText()));
  Changed();
}

void TConnectHTTPFrame::Changed() {
  // Calling an empty std::function throws, so an unset OnChange is tested first.
  if (!updating_ && OnChange) OnChange(this);
}

void TConnectHTTPFrame::SetDefaults() {
  updating_ = true;
  cbURL->clear();
  // Without a config or with an empty key the list stays empty, and the sample address is used
  // below.
  if (config_ && !config_->GetMRUKey().empty()) {
    TRegistry registry;
    if (registry.OpenKeyReadOnly("\\" + config_->GetMRUKey() + "\\HTTPUrls")) {
      TStringList names;
      registry.GetValueNames(names);
      for (int i = 0; i < names.Count(); ++i)
        if (registry.GetDataType(names[i]) == TRegDataType::rdString)
          cbURL->addItem(QString::fromStdString(registry.ReadString(names[i])));
    }
  }
  if (cbURL->count() > 0)
    cbURL->setCurrentIndex(0);
  else
    cbURL->setCurrentText(kSampleUrl);
  edHTTPSecret->clear();
  // Set here as well because currentTextChanged fires only when the text differs from before.
  laHTTPWarning->setVisible(IsPlainHttp(cbURL->currentText()));
  updating_ = false;
}

void TConnectHTTPFrame::SetFrameEnabled(bool value) {
  enabled_ = value;
  // The search is recursive, so it also reaches the edit line inside the combo box.
  for (QWidget* child : findChildren<QWidget*>()) child->setEnabled(value);
}

}  // namespace dv
