#include "gui/wizard/connection_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

#include "baseapp/lang_strings.h"
#include "compare/options/compare_factory.h"
#include "compare/options/connection_prefs.h"
#include "compare/options/job_options.h"
#include "dataaccess/client/mysql_client_api.h"
#include "gui/connection/connect_work.h"
#include "gui/connection/connection_frames.h"
#include "gui/connection/registered_database_chooser.h"
#include "gui/connection/tunneling_frame.h"
#include "gui/controls/elided_label.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/lang_text.h"
#include "gui/preferences/wizard_options.h"
#include "gui/qt_text.h"
#include "gui/schemes/scheme_applier.h"
#include "gui/wizard/busy_scope.h"
#include "gui/wizard/correspondence_pairs.h"
#include "gui/wizard/refresh_thread.h"
#include "gui/wizard/wizard_host.h"
#include "metadata/model/database_reconnect.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_repository.h"
#include "metadata/product/product_constants.h"
#include "metadata/product/tunnel_options.h"
#include "platform/exceptions.h"

namespace dv {

namespace {

std::string SidePrefix(bool is_target) {
  std::string text;
  if (is_target)
    GetLangString("sTargetDatabase", "Target database: ", text);
  else
    GetLangString("sSourceDatabase", "Source database: ", text);
  return text;
}

// Enables every control below parent except the named ones (upper-cased object names) and the
// containers that hold them (a disabled container would disable what it holds).
void EnableControls(QWidget* parent, bool enabled, std::initializer_list<const char*> except) {
  std::vector<QWidget*> kept;
  for (QWidget* child : parent->findChildren<QWidget*>()) {
    const QString name = child->objectName().toUpper();
    for (const char* e : except)
      if (name == QLatin1String(e)) kept.push_back(child);
  }
  for (QWidget* child : parent->findChildren<QWidget*>()) {
    bool keep = false;
    for (QWidget* k : kept) keep = keep || child == k || child->isAncestorOf(k);
    if (!keep) child->setEnabled(enabled);
  }
}

// While Next connects and reads: the busy cursor, the page's controls disabled (so nothing the
// user does there goes unnoticed), laConnecting shown; all as before afterwards.
class TBusyPage {
 public:
  explicit TBusyPage(std::initializer_list<QWidget*> controls, TElidedLabel* status)
      : controls_(controls), status_(status) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (QWidget* control : controls_) control->setEnabled(false);
  }
  ~TBusyPage() {
    for (QWidget* control : controls_) control->setEnabled(true);
    status_->SetNote({});
    status_->hide();
    QApplication::restoreOverrideCursor();
  }
  TBusyPage(const TBusyPage&) = delete;
  TBusyPage& operator=(const TBusyPage&) = delete;

 private:
  std::vector<QWidget*> controls_;
  TElidedLabel* status_;
};

}  // namespace

TConnectionPage::TConnectionPage(IWizardHost& host, QWidget* parent)
    : QWidget(parent), host_(host) {
  setObjectName("tsConnect");
  TWizardOptions& options = host_.Options();
  const TBaseOrvAppConsts* consts = &MyOrvAppConsts();

  // The two sides stand side by side (each frame needs its full height), the same-server box
  // below them.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setHorizontalSpacing(8);
  layout->setVerticalSpacing(4);

  auto make_side = [&](bool is_target, QLabel*& label, QTabWidget*& pages, QWidget*& connect_sheet,
                       QWidget*& tunnel_sheet, TMyConnectionFrame*& connect_frame,
                       TTunnelingFrame*& tunnel_frame) {
    label = new QLabel(is_target ? "Target Database Connection Properties"
                                 : "Source Database Connection Properties",
                       this);
    label->setObjectName(is_target ? "laSetTargetConnect" : "laSetSourceConnect");
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    pages = new QTabWidget(this);
    pages->setObjectName(is_target ? "pcTargetConnect" : "pcSourceConnect");
    connect_sheet = new QWidget;
    connect_sheet->setObjectName(is_target ? "tsTrgConnect" : "tsSrcConnect");
    tunnel_sheet = new QWidget;
    tunnel_sheet->setObjectName(is_target ? "tsTrgTunnel" : "tsSrcTunnel");
    pages->addTab(connect_sheet, "Connection");
    pages->addTab(tunnel_sheet, "Tunneling");

    TdvDBParam& side = is_target ? options.Trg() : options.Src();
    connect_frame = new TMyConnectionFrame(connect_sheet, &side.Prefs());
    auto* connect_layout = new QVBoxLayout(connect_sheet);
    connect_layout->setContentsMargins(0, 0, 0, 0);
    connect_layout->addWidget(connect_frame);
    connect_frame->OnChange = [this](QObject*) { InputChanged(); };
    connect_frame->IsTarget = is_target;

    tunnel_frame = new TTunnelingFrame(tunnel_sheet, consts);
    auto* tunnel_layout = new QVBoxLayout(tunnel_sheet);
    tunnel_layout->setContentsMargins(0, 0, 0, 0);
    tunnel_layout->addWidget(tunnel_frame);
    // The mark follows the chosen tunnel however it is chosen: a click, a template, the
    // registry or a registered database.
    TTunnelingFrame* frame = tunnel_frame;
    for (QRadioButton* choice :
         {frame->rbDirectConnection, frame->rbSSHTunneling, frame->rbHTTPTunneling})
      connect(choice, &QRadioButton::toggled, this, [this, frame] { TunnelFrameChanged(frame); });
    connect_frame->Tunnel = &tunnel_frame->TunnelOptions();

    // The tabs are of no use when the product offers no tunnel.
    if (!consts->GetSSHTunnelAllowed() && !consts->GetHTTPTunnelAllowed()) {
      pages->tabBar()->hide();
      pages->setFocusPolicy(Qt::NoFocus);
    }
    QPushButton*& choose = is_target ? buTrgRefDB : buSrcRefDB;
    choose = new QPushButton("...", this);
    choose->setObjectName(is_target ? "buTrgRefDB" : "buSrcRefDB");
    choose->hide();
    connect(choose, &QPushButton::clicked, this,
            [this, is_target] { is_target ? buTrgRefDBClick() : buSrcRefDBClick(); });

    const int column = is_target ? 1 : 0;
    layout->addWidget(label, 0, column);
    layout->addWidget(pages, 1, column);
  };

  make_side(false, laSetSourceConnect, pcSourceConnect, tsSrcConnect, tsSrcTunnel, SrcConnectFrame,
            SrcTunnelFrame);

  paBoth = new QWidget(this);
  paBoth->setObjectName("paBoth");
  auto* both_layout = new QHBoxLayout(paBoth);
  both_layout->setContentsMargins(0, 2, 0, 2);
  cbBothConnect = new QCheckBox("Both databases on the same server", paBoth);
  cbBothConnect->setObjectName("cbBothConnect");
  both_layout->addWidget(cbBothConnect);
  both_layout->addStretch();
  // The note names the server and the way there (a tunnel's whole address): it takes the room
  // beside the check box and is shortened to it, never widening the window.
  laConnecting = new TElidedLabel(paBoth);
  laConnecting->setObjectName("laConnecting");
  laConnecting->hide();
  both_layout->addWidget(laConnecting);
  buCancelConnect = new QPushButton(LangText("sCancelConnect", "Cancel"), paBoth);
  buCancelConnect->setObjectName("buCancelConnect");
  // Enter on it, while it has the focus, presses it (as on the window's own buttons).
  buCancelConnect->setAutoDefault(true);
  buCancelConnect->hide();
  both_layout->addWidget(buCancelConnect);
  connect(buCancelConnect, &QPushButton::clicked, this, [this] { buCancelConnectClick(); });
  connect_abort_repeat_ = new QTimer(this);
  connect_abort_repeat_->setInterval(100);
  connect(connect_abort_repeat_, &QTimer::timeout, this, [this] {
    if (connect_abort_) connect_abort_->AbortCalls();
  });
  layout->addWidget(paBoth, 2, 0, 1, 2);
  layout->setRowStretch(3, 1);
  connect(cbBothConnect, &QCheckBox::clicked, this, [this] { UpdateBothConnect(); });

  make_side(true, laSetTargetConnect, pcTargetConnect, tsTrgConnect, tsTrgTunnel, TrgConnectFrame,
            TrgTunnelFrame);

  TunnelFrameChanged(SrcTunnelFrame);
  TunnelFrameChanged(TrgTunnelFrame);
}

TConnectionPage::~TConnectionPage() = default;

void TConnectionPage::RefreshTexts(TZanvoCustomLanguageSource* source) {
  if (source) {
    SrcConnectFrame->Localize(*source, "Connection");
    TrgConnectFrame->Localize(*source, "Connection");
  }
  cbBothConnect->setText(LangText("sBothConnect", "Both databases on the same server"));
  TunnelFrameChanged(SrcTunnelFrame);
  TunnelFrameChanged(TrgTunnelFrame);
}

void TConnectionPage::InputChanged() {
  if (OnInputChanged) OnInputChanged();
}

void TConnectionPage::TunnelFrameChanged(TTunnelingFrame* frame) {
  QTabWidget* pages = frame == SrcTunnelFrame ? pcSourceConnect : pcTargetConnect;
  if (!pages) return;
  QString caption = LangText("sTunnelingCap", "Tunneling");
  QString hint;
  switch (frame->TunnelOptions().GetTunnelType()) {
    case ttSSH:
      caption += "*";
      hint = LangText("sTunnelingSSHHint", "*: this database is reached through an SSH tunnel");
      break;
    case ttHTTP:
      caption += "*";
      hint = LangText("sTunnelingHTTPHint",
                      "*: this database is reached through the HTTP tunnel script");
      break;
    case ttNotUse:
      break;
  }
  pages->setTabText(1, caption);
  pages->setTabToolTip(1, hint);
}

bool TConnectionPage::ConnectionInputValid() const {
  const TWizardOptions& options = host_.Options();
  if (cbBothConnect->isChecked())
    return options.Src().Prefs().IsValid() && !options.Trg().Prefs().DBName.empty();
  return options.Src().Prefs().IsValid() && options.Trg().Prefs().IsValid();
}

void TConnectionPage::LinkTargetFrameToSource() {
  if (cbBothConnect->isChecked()) {
    TrgConnectFrame->LinkedPrefs = &host_.Options().Src().Prefs();
    TrgConnectFrame->LinkedTunnel = &SrcTunnelFrame->TunnelOptions();
  } else {
    TrgConnectFrame->LinkedPrefs = nullptr;
    TrgConnectFrame->LinkedTunnel = nullptr;
  }
}

void TConnectionPage::UpdateBothConnect() {
  const bool both = cbBothConnect->isChecked();
  // The database name (and its picker) stays the target's own.
  EnableControls(TrgConnectFrame, !both,
                 {"EDDBNAME", "BUSELECTDATABASE", "LADBNAME", "BEDATABASE", "BEDATABASEBUTTON"});
  EnableControls(tsTrgTunnel, !both, {});
  if (!both) {
    TrgConnectFrame->UpdateControls();
    TrgTunnelFrame->UpdateControls();
    TrgConnectFrame->LoadFromPrefs();
  } else {
    // The database name is all the target keeps of its own.
    for (QWidget* control : {static_cast<QWidget*>(TrgConnectFrame->laDbName),
                             static_cast<QWidget*>(TrgConnectFrame->beDatabase),
                             static_cast<QWidget*>(TrgConnectFrame->beDatabaseButton)})
      control->setEnabled(true);
  }
  LinkTargetFrameToSource();
  InputChanged();
}

void TConnectionPage::CopySourceToTarget() {
  TWizardOptions& options = host_.Options();
  TConnectionPrefs& target = options.Trg().Prefs();
  const std::string db_name = target.DBName;
  target.Assign(options.Src().Prefs());
  target.DBName = db_name;
  TrgConnectFrame->LoadFromPrefs();
  TrgTunnelFrame->TunnelOptions().Assign(SrcTunnelFrame->TunnelOptions());
}

void TConnectionPage::buSrcRefDBClick() {
  SelectRegisteredDatabase(false);
}

void TConnectionPage::buTrgRefDBClick() {
  SelectRegisteredDatabase(true);
}

void TConnectionPage::SelectRegisteredDatabase(bool is_target) {
  std::unique_ptr<TMetaRepository> repository;
  MyOrvAppConsts().LoadRepository(repository);
  auto* registrations = dynamic_cast<TMyRepository*>(repository.get());
  if (!registrations) return;
  std::string alias;
  std::string host;
  std::string port;
  const auto apply_scheme = [this](void*, TfmSelectDatabase* form) {
    ApplySchemeToControls(form, host_.Options().GetCurrentScheme());
  };
  if (!SelectFromRepository(*registrations, alias, host, apply_scheme, nullptr, port)) return;
  // A host has no alias and finds nothing.
  TMetaDatabase* database = alias.empty() ? nullptr : registrations->Databases().FindByAlias(alias);
  if (!database) return;
  TTunnelingFrame* tunnel = is_target ? TrgTunnelFrame : SrcTunnelFrame;
  TMyConnectionFrame* frame = is_target ? TrgConnectFrame : SrcConnectFrame;
  tunnel->AssignFromDatabase(database);
  ClassFactory().AssignPrefsClass().AssignFromDatabase(*database, *frame->Prefs());
  frame->LoadFromPrefs();
  UpdateBothConnect();
}

bool TConnectionPage::ConnectSide(bool is_target) {
  TWizardOptions& options = host_.Options();
  TdvDBParam& side = is_target ? options.Trg() : options.Src();
  TMyConnectionFrame* frame = is_target ? TrgConnectFrame : SrcConnectFrame;
  TTunnelingFrame* tunnel = is_target ? TrgTunnelFrame : SrcTunnelFrame;
  if (cbBothConnect->isChecked()) {
    CopySourceToTarget();
    UpdateBothConnect();
  }
  TMetaDatabase* database = side.Database();
  if (!database || !frame) return true;
  TConnectionPrefs& prefs = *frame->Prefs();
  ClassFactory().AssignPrefsClass().AssignToDatabase(*database, prefs, prefs.DBName);
  tunnel->ApplyToDatabase(database);
  SayBusy(SidePrefix(is_target) + FormatLangString("sConnectingTo", "connecting to %s ...",
                                                   {ConnectRouteText(ConnectRouteOf(*database))}));
  bool connected = false;
  connect_cancelled_ = false;
  connect_abort_ = std::make_unique<myapi::TCallAbortGroup>();
  buCancelConnect->setEnabled(true);
  buCancelConnect->show();
  // Next and the page's controls are disabled meanwhile, which would send the focus on to
  // Close: Cancel is what the keyboard reaches (after the connect the window gives the focus
  // back, or to the next page).
  buCancelConnect->setFocus(Qt::OtherFocusReason);
  struct EndOfConnect {
    TConnectionPage& page;
    ~EndOfConnect() {
      page.connect_abort_repeat_->stop();
      page.buCancelConnect->hide();
      page.connect_abort_.reset();
    }
  } end_of_connect{*this};
  try {
    // False: the user declined a question on the way (an empty pass phrase).
    RunConnectWork([&] { connected = ReconnectDatabase(*database, true); }, connect_abort_.get());
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception& error) {
    if (!connect_cancelled_)
      throw Exception(DescribeConnectFailure(*database, SidePrefix(is_target), error));
  }
  if (connect_cancelled_) {
    // Cancelled: whatever the connect got to is let go.
    if (connected) database->Disconnect();
    return false;
  }
  if (!connected) return false;
  // The login given in the login question serves every later connect of this database (the
  // engine's copies for its workers, a session opened again); the next Next asks again.
  database->SetLoginPrompt(false);
  prefs.AddToMRU();
  return true;
}

void TConnectionPage::SayBusy(const std::string& text) {
  laConnecting->SetNote(ToQ(text));
  laConnecting->show();
}

void TConnectionPage::buCancelConnectClick() {
  if (!connect_abort_ || connect_cancelled_) return;
  connect_cancelled_ = true;
  buCancelConnect->setEnabled(false);
  connect_abort_->AbortCalls();
  // A wait that had not begun yet (or was between two calls) is ended by the next round.
  connect_abort_repeat_->start();
}

void TConnectionPage::Leave(TPageMove move) {
  if (move != TPageMove::kNext) return;
  const TBusyScope busy(host_.BusyGuard(), TBusyLock::kNavigation);
  // Pass phrases are asked only while this connect runs.
  struct TConnectingFlag {
    std::atomic<bool>& flag;
    explicit TConnectingFlag(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~TConnectingFlag() { flag = false; }
  };
  // The pairs by name before the table lists are read anew.
  const TPairsByName before = PairsByName(host_.DataCompare());
  {
    const TConnectingFlag connecting(Connecting);
    if (!ConnectDatabases()) Abort();
  }
  if (OnConnected) OnConnected(before);
}

bool TConnectionPage::ConnectDatabases() {
  const TBusyPage busy({pcSourceConnect, pcTargetConnect, cbBothConnect}, laConnecting);
  if (!ConnectSide(false)) return false;
  if (!ConnectSide(true)) return false;
  TWizardOptions& options = host_.Options();
  for (const bool is_target : {false, true}) {
    TMetaDatabase* database = (is_target ? options.Trg() : options.Src()).Database();
    SayBusy(SidePrefix(is_target) +
            FormatLangString("sReadingTables", "reading the tables of %s ...",
                             {database ? SideCaption(is_target) : std::string()}));
    RefreshDatabase(ClassFactory().TablesOf(database));
  }
  return true;
}

void TConnectionPage::RefreshDatabase(TRefreshableMetaCollection* list) {
  TRefreshThread thread;
  thread.Target = list;
  thread.Full = true;
  thread.Start();
  thread.Wait();
  if (!thread.ErrorText.empty()) throw Exception(thread.ErrorText);
}

bool TConnectionPage::SSHKeyFilesDiffer() const {
  return ToQ(SrcTunnelFrame->TunnelOptions().GetSSHKeyFile())
             .compare(ToQ(TrgTunnelFrame->TunnelOptions().GetSSHKeyFile()), Qt::CaseInsensitive) !=
         0;
}

std::string TConnectionPage::SideCaption(bool is_target) const {
  const TWizardOptions& options = host_.Options();
  const TMetaDatabase* database = (is_target ? options.Trg() : options.Src()).Database();
  if (!database) return {};
  std::string host = database->GetHost();
  const std::string port = database->GetPort();
  if (!port.empty()) host += ":" + port;
  return FormatLangString("sInfoString", "%s on %s", {database->Name(), host});
}

std::string TConnectionPage::ConnectedDatabases() const {
  const TWizardOptions& options = host_.Options();
  std::string text;
  for (const bool is_target : {false, true}) {
    const TMetaDatabase* database = (is_target ? options.Trg() : options.Src()).Database();
    const TTunnelOptions& tunnel = (is_target ? TrgTunnelFrame : SrcTunnelFrame)->TunnelOptions();
    // Each part with its length, so that no two different sets of parts read alike.
    for (const std::string& part :
         {database ? database->GetHost() : std::string(),
          database ? database->GetPort() : std::string(),
          database ? database->Name() : std::string(),
          std::to_string(static_cast<int>(tunnel.GetTunnelType())), tunnel.GetSSHHostName(),
          std::to_string(tunnel.GetSSHPort()), tunnel.GetHTTPUrl()})
      text += std::to_string(part.size()) + ":" + part + ";";
  }
  return text;
}

void TConnectionPage::AskKeyPassphrase(TObject* database, std::string& passphrase) {
  const bool is_source = database == host_.Options().Src().Database();
  std::string& stored = is_source ? SrcPassphrase : TrgPassphrase;
  // Only Next asks (its connects run in a thread of their own, so the question goes to the
  // GUI thread); every other caller gets what was given then.
  if (!Connecting.load()) {
    passphrase = stored;
    return;
  }
  AskOnGuiThread([&] {
    passphrase.clear();
    if (is_source || SSHKeyFilesDiffer()) {
      std::string prompt = SidePrefix(!is_source);
      std::string question;
      GetLangString("sSSHKeyFilePassPhrase", "Please enter the passphrase for the key", question);
      QString value;
      if (InputQueryEx("Passphrase dialog", ToQ(prompt + question), value, QChar('*')))
        passphrase = ToStd(value);
    } else {
      passphrase = SrcPassphrase;
    }
    stored = passphrase;
  });
}

}  // namespace dv
