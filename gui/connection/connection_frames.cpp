// The connection frames of the connection page.
#include "gui/connection/connection_frames.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <initializer_list>

#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "compare/options/connection_prefs.h"
#include "gui/connection/select_databases_dialog.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/qt_text.h"
#include "metadata/model/meta_databases.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/product/tunnel_options.h"
#include "platform/string_list.h"

namespace dv {

namespace {


QString ReadCaption(TZanvoCustomLanguageSource& source, const char* ident, const char* def) {
  std::string value;
  source.ReadValue(ident, def, value);
  return ToQ(value);
}

// Clearing and refilling changes the box's current text, so its change signals fire. Callers
// therefore run this before the signals are connected or with loading_ set; otherwise the
// intermediate texts would be written into the settings.
void FillCombo(QComboBox* box, const TStringList& list) {
  box->clear();
  for (int i = 0; i < list.Count(); ++i) box->addItem(ToQ(list[i]));
}

// Tab reaches a group of radio buttons at its checked one, where Space changes nothing: the
// others take the focus by a click or an arrow key only. Qt moves a group's tab stop only to a
// button that takes the focus, so a choice set by the program (the settings, a template) would
// leave it on the first button.
void KeepTabStopOnChecked(std::initializer_list<QRadioButton*> group) {
  for (QRadioButton* button : group)
    button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

}  // namespace

// ---- TfrSrvConnect ----------------------------------------------------------------------------

TfrSrvConnect::TfrSrvConnect(QWidget* parent, TConnectionPrefs* prefs)
    : QWidget(parent), prefs_(prefs) {
  setObjectName("frSrvConnect");
  setProperty("dvFrame", true);
  rgConnectType = new QGroupBox("Connection Type", this);
  rgConnectType->setObjectName("rgConnectType");
  rbLocal = new QRadioButton("Local", rgConnectType);
  rbLocal->setObjectName("rbLocal");
  rbRemote = new QRadioButton("Remote", rgConnectType);
  rbRemote->setObjectName("rbRemote");
  rbLocal->setChecked(true);
  KeepTabStopOnChecked({rbLocal, rbRemote});
  // A switch toggles both buttons, so this runs once for each, and the last run sees the final
  // state. The toggled signal is used because it also fires for setChecked, which clicked does
  // not.
  for (QRadioButton* button : {rbLocal, rbRemote})
    connect(button, &QRadioButton::toggled, this,
            [this] { KeepTabStopOnChecked({rbLocal, rbRemote}); });
  auto* type_layout = new QHBoxLayout(rgConnectType);
  type_layout->addWidget(rbLocal);
  type_layout->addWidget(rbRemote);
  type_layout->addStretch();

  gbAuthorization = new QGroupBox("Authorization", this);
  gbAuthorization->setObjectName("gbAuthorization");
  laLogin = new QLabel("Login", gbAuthorization);
  laLogin->setObjectName("laLogin");
  edLogin = new QLineEdit(gbAuthorization);
  edLogin->setObjectName("edLogin");
  laPassword = new QLabel("Password", gbAuthorization);
  laPassword->setObjectName("laPassword");
  edPassword = new QLineEdit(gbAuthorization);
  edPassword->setObjectName("edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  auto* auth = new QGridLayout(gbAuthorization);
  auth->addWidget(laLogin, 0, 0);
  auth->addWidget(edLogin, 0, 1);
  auth->addWidget(laPassword, 1, 0);
  auth->addWidget(edPassword, 1, 1);

  laConnectionHost = new QLabel("Host", this);
  laConnectionHost->setObjectName("laConnectionHost");
  cbConnectionHost = new QComboBox(this);
  cbConnectionHost->setObjectName("cbConnectionHost");
  cbConnectionHost->setEditable(true);
  // Remembered host names may be long: the box takes the width the frame has.
  cbConnectionHost->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbConnectionHost->setMinimumContentsLength(12);
  paDelim = new QFrame(this);
  paDelim->setObjectName("paDelim");
  paDelim->setFixedHeight(4);
  laConnectionPort = new QLabel("Connection port", this);
  laConnectionPort->setObjectName("laConnectionPort");
  cbConnectionPort = new QComboBox(this);
  cbConnectionPort->setObjectName("cbConnectionPort");
  cbConnectionPort->setEditable(true);
  // The port row has its place in the grid but stays hidden until a derived constructor shows it,
  // as TfrMySrvConnect does.
  laConnectionPort->setVisible(false);
  cbConnectionPort->setVisible(false);
  laConnectionHost->setBuddy(cbConnectionHost);
  laConnectionPort->setBuddy(cbConnectionPort);

  // Rows 0 to 4 are taken here. The derived constructors fetch this same layout through layout()
  // and go on at rows 5, 6 and 7, so a row inserted here means renumbering theirs.
  auto* grid = new QGridLayout(this);
  grid->setObjectName("grid");
  grid->addWidget(rgConnectType, 0, 0, 1, 2);
  grid->addWidget(gbAuthorization, 1, 0, 1, 2);
  grid->addWidget(laConnectionHost, 2, 0);
  grid->addWidget(cbConnectionHost, 2, 1);
  grid->addWidget(paDelim, 3, 0, 1, 2);
  grid->addWidget(laConnectionPort, 4, 0);
  grid->addWidget(cbConnectionPort, 4, 1);
  grid->setColumnStretch(1, 1);

  // The textChanged signal fires for setText as well as for typing, which is why the handlers test
  // loading_ first. Without that test, filling the boxes would announce edits nobody made. A frame
  // without settings ignores edits altogether.
  connect(edLogin, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (loading_ || !prefs_) return;
    prefs_->Login = ToStd(text);
    Changed();
  });
  connect(edPassword, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (loading_ || !prefs_) return;
    prefs_->Password = ToStd(text);
    Changed();
  });
  connect(cbConnectionHost, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (loading_ || !prefs_) return;
    prefs_->Host = ToStd(text);
    Changed();
  });
  connect(cbConnectionPort, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (loading_ || !prefs_) return;
    prefs_->Port = ToStd(text);
    Changed();
  });
  // The clicked signal answers the user only, not setChecked. Code that sets the radio buttons
  // itself must call ConnectTypeClicked afterwards, as TfrMySrvConnect::LoadFromPrefs does.
  connect(rbLocal, &QRadioButton::clicked, this, [this] { ConnectTypeClicked(); });
  connect(rbRemote, &QRadioButton::clicked, this, [this] { ConnectTypeClicked(); });
}

void TfrSrvConnect::Changed() {
  if (OnChange) OnChange(this);
}

int TfrSrvConnect::ConnectTypeIndex() const {
  return rbRemote->isChecked() ? 1 : 0;
}

// An index other than 1 selects Local, so out-of-range values need no check by the caller.
void TfrSrvConnect::SetConnectTypeIndex(int index) {
  (index == 1 ? rbRemote : rbLocal)->setChecked(true);
}

void TfrSrvConnect::ConnectTypeClicked() {
  // Remote is stored before UpdateControls because that method reads it from the settings rather
  // than from the buttons. The store is not guarded by loading_: during a load the button has just
  // been set from the same Remote, so the value stays as it was and only the announcement is held
  // back.
  if (prefs_) prefs_->Remote = ConnectTypeIndex() == 1;
  UpdateControls();
  if (!loading_) Changed();
}

void TfrSrvConnect::LoadFromPrefs() {
  if (!prefs_) return;
  // The flag is a plain bool, not a counter: it is false again when this method returns. An
  // override that fills more controls after calling this one has to set it anew.
  loading_ = true;
  edLogin->setText(ToQ(prefs_->Login));
  edPassword->setText(ToQ(prefs_->Password));
  loading_ = false;
}

void TfrSrvConnect::Localize(TZanvoCustomLanguageSource& source, const std::string& section) {
  // The section is chosen once, before the first caption, since ReadCaption passes only the ident.
  // Overrides call this method first and then read their own captions from the section it
  // selected.
  source.SetSection(section);
  rgConnectType->setTitle(ReadCaption(source, "sConnectionType", "Connection type"));
  gbAuthorization->setTitle(ReadCaption(source, "sAuthorization", "Authorization"));
  laConnectionHost->setText(ReadCaption(source, "sConnectionHost", "Host"));
  laConnectionPort->setText(ReadCaption(source, "sConnectionPort", "Connection port"));
  rbLocal->setText(ReadCaption(source, "sLocalType", "Local"));
  rbRemote->setText(ReadCaption(source, "sRemoteType", "Remote"));
  laLogin->setText(ReadCaption(source, "sLogin", "Login"));
  laPassword->setText(ReadCaption(source, "sPassword", "Password"));
}

// ---- TfrMySrvConnect --------------------------------------------------------------------------

TfrMySrvConnect::TfrMySrvConnect(QWidget* parent, TConnectionPrefs* prefs)
    : TfrSrvConnect(parent, prefs) {
  setObjectName("frMySrvConnect");
  laConnectionPort->setVisible(true);
  cbConnectionPort->setVisible(true);
  laClCharset = new QLabel("Client charset", this);
  laClCharset->setObjectName("laClCharset");
  cbClCharset = new QComboBox(this);
  cbClCharset->setObjectName("cbClCharset");
  laClCharset->setBuddy(cbClCharset);
  paFontCharset = new QWidget(this);
  paFontCharset->setObjectName("paFontCharset");
  laFontCharset = new QLabel("Font charset", paFontCharset);
  laFontCharset->setObjectName("laFontCharset");
  cbFontCharset = new QComboBox(paFontCharset);
  cbFontCharset->setObjectName("cbFontCharset");
  auto* font_row = new QHBoxLayout(paFontCharset);
  font_row->setContentsMargins(0, 0, 0, 0);
  font_row->addWidget(laFontCharset);
  font_row->addWidget(cbFontCharset, 1);
  // The lists hold long names: the boxes take the width the frame has rather than set it.
  for (QComboBox* box : {cbClCharset, cbFontCharset}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
  }
  // The cast relies on the base constructor having installed a QGridLayout; with another layout
  // type there, this would be undefined behaviour.
  auto* grid = static_cast<QGridLayout*>(layout());
  grid->addWidget(laClCharset, 5, 0);
  grid->addWidget(cbClCharset, 5, 1);
  grid->addWidget(paFontCharset, 6, 0, 1, 2);

  TStringList charsets;
  FillMyCharsetList(charsets, false);
  // Entry 0 stands for an unnamed character set and is kept in the settings as an empty string, so
  // it must stay first: the change handler and LoadFromPrefs both test for index 0. The entries
  // after it hold display texts, which CharsetFromDisplayText turns back into names.
  cbClCharset->addItem(kDefaultCharset);
  for (int i = 0; i < charsets.Count(); ++i)
    cbClCharset->addItem(ToQ(CharsetDisplayText(charsets[i])));
  cbClCharset->setItemData(0, "utf8mb4 (UTF-8 Unicode), texts converted to and from UTF-8",
                           Qt::ToolTipRole);
  TStringList fonts;
  GetCharsetNames(fonts);
  FillCombo(cbFontCharset, fonts);
  // Both boxes get their first entry before the handlers below are connected, so building the
  // frame writes nothing into the settings.
  cbClCharset->setCurrentIndex(0);
  cbFontCharset->setCurrentIndex(0);
  SetFontCharsetVisible(false);

  connect(cbClCharset, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The index is -1 when the box has no current entry; there is then no text to translate and
    // the stored character set is kept.
    if (loading_ || !Prefs() || index < 0) return;
    Prefs()->CharSet =
        index == 0 ? std::string() : CharsetFromDisplayText(ToStd(cbClCharset->itemText(index)));
    Changed();
  });
  connect(cbFontCharset, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (loading_ || !Prefs()) return;
    Prefs()->FontCharset = ToStd(text);
  });
  // UpdateControls is pure virtual in the base class, so this constructor is the first that can
  // call it. The call runs this class's version even when a derived frame is being built.
  UpdateControls();
}

bool TfrMySrvConnect::GetFontCharsetVisible() const {
  // Asking isHidden gives the state set by SetFontCharsetVisible even before the window is shown;
  // isVisible would be false until all parents are visible.
  return !paFontCharset->isHidden();
}

void TfrMySrvConnect::SetFontCharsetVisible(bool value) {
  paFontCharset->setVisible(value);
}

void TfrMySrvConnect::LoadFromPrefs() {
  TfrSrvConnect::LoadFromPrefs();
  TConnectionPrefs* prefs = Prefs();
  if (!prefs) return;
  // The base method has cleared the flag, and it is needed again here: emptying the host box would
  // otherwise write an empty Host into the settings before the next line reads it.
  loading_ = true;
  FillCombo(cbConnectionHost, prefs->Hosts);
  // The text is set after the list is filled, since filling replaces it. The box is editable, so a
  // host that is not in the remembered list is shown all the same.
  cbConnectionHost->setCurrentText(ToQ(prefs->Host));
  FillCombo(cbConnectionPort, prefs->Ports);
  cbConnectionPort->setCurrentText(ToQ(prefs->Port));
  SetConnectTypeIndex(prefs->Remote ? 1 : 0);
  // Setting the button emits no clicked signal, so the handler is called directly to enable or
  // disable the host box. With loading_ set it does not announce a change.
  ConnectTypeClicked();
  // MatchFixedString compares whole texts without regard to case. A stored name that is not listed
  // gives -1 and falls back to entry 0, and the settings then take the text of the entry shown, so
  // that box and settings agree.
  int font = cbFontCharset->findText(ToQ(prefs->FontCharset), Qt::MatchFixedString);
  cbFontCharset->setCurrentIndex(font < 0 ? 0 : font);
  prefs->FontCharset = ToStd(cbFontCharset->currentText());
  // Three cases end at a valid index: an empty CharSet stays at 0, a listed one gets its own
  // position, and an unlisted one gives -1 and returns to 0. In the last case the assignment below
  // also empties CharSet, so the settings name no character set that the box does not show.
  int charset = 0;
  if (!prefs->CharSet.empty()) {
    charset = cbClCharset->findText(ToQ(CharsetDisplayText(prefs->CharSet)), Qt::MatchFixedString);
    if (charset < 0) charset = 0;
  }
  cbClCharset->setCurrentIndex(charset);
  prefs->CharSet =
      charset == 0 ? std::string() : CharsetFromDisplayText(ToStd(cbClCharset->itemText(charset)));
  loading_ = false;
}

void TfrMySrvConnect::Localize(TZanvoCustomLanguageSource& source, const std::string& section) {
  TfrSrvConnect::Localize(source, section);
  laClCharset->setText(ReadCaption(source, "sClientCharset", "Client charset"));
}

void TfrMySrvConnect::UpdateControls() {
  // The settings decide when there are any; the radio button is asked only for a frame without
  // them.
  const bool remote = Prefs() ? Prefs()->Remote : rbRemote->isChecked();
  cbConnectionHost->setEnabled(remote);
  laConnectionHost->setEnabled(remote);
}

// ---- TMyConnectionFrame -----------------------------------------------------------------------

TMyConnectionFrame::TMyConnectionFrame(QWidget* parent, TConnectionPrefs* prefs)
    : TfrMySrvConnect(parent, prefs) {
  setObjectName("MyConnectionFrame");
  laDbName = new QLabel("Database", this);
  laDbName->setObjectName("laDbName");
  // The edit and its button share this widget so that together they fill one grid cell.
  auto* box = new QWidget(this);
  beDatabase = new QLineEdit(box);
  beDatabase->setObjectName("beDatabase");
  beDatabaseButton = new QToolButton(box);
  beDatabaseButton->setObjectName("beDatabaseButton");
  beDatabaseButton->setText("...");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(beDatabase, 1);
  row->addWidget(beDatabaseButton);
  laDbName->setBuddy(beDatabase);
  auto* grid = static_cast<QGridLayout*>(layout());
  grid->addWidget(laDbName, 7, 0);
  grid->addWidget(box, 7, 1);
  // The empty row 8 takes the spare height, which keeps the rows above it together at the top.
  grid->setRowStretch(8, 1);
  connect(beDatabase, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (loading_ || !Prefs()) return;
    Prefs()->DBName = ToStd(text);
    Changed();
  });
  connect(beDatabaseButton, &QToolButton::clicked, this, [this] { DatabaseButtonClick(); });
}

void TMyConnectionFrame::LoadFromPrefs() {
  TfrMySrvConnect::LoadFromPrefs();
  if (!Prefs()) return;
  loading_ = true;
  beDatabase->setText(ToQ(Prefs()->DBName));
  loading_ = false;
}

void TMyConnectionFrame::Localize(TZanvoCustomLanguageSource& source, const std::string& section) {
  TfrMySrvConnect::Localize(source, section);
  laDbName->setText(ReadCaption(source, "sDatabase", "Database"));
}

void TMyConnectionFrame::DatabaseButtonClick() {
  if (!Prefs()) return;
  // The picker works on a copy: the other side's server in same-server mode, and nothing of
  // this side's settings changes unless a name is chosen.
  TdvMyConPrefs settings;
  settings.Assign(LinkedPrefs ? *LinkedPrefs : *Prefs());
  // Settings and tunnel must come from the same side. The choice hangs on LinkedPrefs alone, so
  // with LinkedPrefs set and LinkedTunnel null the picker gets a null tunnel, not this side's.
  const TTunnelOptions* tunnel = LinkedPrefs ? LinkedTunnel : Tunnel;
  std::string name;
  // The picker's constructor is inside the try block as well as Execute, so an exception from
  // either ends in a message box and leaves the database box as it was.
  try {
    TfmMySelectDatabases picker(this, settings, tunnel);
    if (IsTarget)
      GetLangString("sTargetDatabase", "Target database: ", picker.SideText);
    else
      GetLangString("sSourceDatabase", "Source database: ", picker.SideText);
    if (!picker.Execute(name)) return;
  } catch (const std::exception& e) {
    ErrorMessage(QString::fromUtf8(e.what()));
    return;
  }
  // Setting the text fires the textChanged handler, which stores DBName and calls Changed, so a
  // picked name takes the same path as a typed one. Picking the name already shown changes no text
  // and announces nothing.
  if (!name.empty()) beDatabase->setText(ToQ(name));
}

}  // namespace dv
