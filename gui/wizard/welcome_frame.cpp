// The welcome page of the wizard window.
#include "gui/wizard/welcome_frame.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <string>

#include "baseapp/common_functions.h"
#include "baseapp/file_version.h"
#include "gui/localization/form_localizer.h"
#include "gui/qt_text.h"
#include "metadata/product/product_constants.h"
#include "platform/exceptions.h"

namespace dv {

namespace {

// Builds the wizard's first page and keeps its changing texts up to date. The constructor creates
// the widgets and leaves the description, home page and version labels empty until SetDescription,
// SetToolInfo and RefreshLabels fill them. Left clicks arrive through the event filter and go to
// LinkClick, which opens the clicked label's own text once IsOpenableLink accepts it.
QLabel* MakeLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

// A label that shows an address: link colour, underlined, hand cursor.
QLabel* MakeLinkLabel(const char* name, const QString& text, QWidget* parent) {
  QLabel* label = MakeLabel(name, text, parent);
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
  label->setForegroundRole(QPalette::Link);
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

void SetBold(QLabel* label) {
  // Works on a copy of the label's font, so family and size stay as they were.
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
}

}  // namespace

TfruStartWizard::TfruStartWizard(QWidget* parent) : QWidget(parent) {
  setObjectName("fruStartWizard");
  setProperty("dvFrame", true);

  Panel = new QWidget(this);
  Panel->setObjectName("Panel");
  paTop = new QWidget(Panel);
  paTop->setObjectName("paTop");
  laClickNext = MakeLabel("laClickNext", "Click 'Next' to start working with the wizard.", paTop);
  SetBold(laClickNext);
  laDescription = MakeLabel("laDescription", QString(), paTop);
  laDescription->setWordWrap(true);
  laDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  laProductInfo = MakeLabel("laProductInfo", "Product Information:", paTop);
  SetBold(laProductInfo);
  auto* top = new QVBoxLayout(paTop);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  top->addWidget(laClickNext);
  top->addSpacing(16);
  top->addWidget(laDescription);
  // The product information sits at the bottom of the page, its heading just above it.
  top->addStretch();
  top->addSpacing(24);
  top->addWidget(laProductInfo);

  paBottom = new QWidget(Panel);
  paBottom->setObjectName("paBottom");
  laSupportDescr = MakeLabel("laSupportDescr", "Support Ticket System: ", paBottom);
  laSupport = MakeLinkLabel("laSupport", QString::fromLatin1(kSupportPage), paBottom);
  laHomePageDescr = MakeLabel("laHomePageDescr", "Homepage:", paBottom);
  laHomePage = MakeLinkLabel("laHomePage", QString(), paBottom);
  laAppVersion = MakeLabel("laAppVersion", QString(), paBottom);
  auto* bottom = new QGridLayout(paBottom);
  bottom->setContentsMargins(12, 8, 0, 0);
  bottom->setHorizontalSpacing(6);
  bottom->setVerticalSpacing(6);
  bottom->addWidget(laSupportDescr, 0, 0);
  bottom->addWidget(laSupport, 0, 1);
  bottom->addWidget(laHomePageDescr, 1, 0);
  bottom->addWidget(laHomePage, 1, 1);
  bottom->addWidget(laAppVersion, 2, 0, 1, 2);
  // The address column takes the spare width, which keeps the addresses right beside their
  // headings.
  bottom->setColumnStretch(1, 1);

  auto* panel = new QVBoxLayout(Panel);
  panel->setContentsMargins(16, 16, 16, 24);
  panel->setSpacing(0);
  // Only paTop stretches, so paBottom stays at the lower edge with its own height.
  panel->addWidget(paTop, 1);
  panel->addWidget(paBottom);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Panel);

  // The casts give the braced list a single element type, without which the loop would not
  // compile. Panel is watched too, but LinkClick ignores it because it is no QLabel.
  for (QWidget* clickable :
       {Panel, static_cast<QWidget*>(laSupport), static_cast<QWidget*>(laHomePage)})
    clickable->installEventFilter(this);

  FormLocalizer = new TZanvoFormLocalizer(this);
  FormLocalizer->setObjectName("FormLocalizer");
  FormLocalizer->SetPropNames({"Caption", "Hint"});
  // LinkClick opens whatever text a link label shows, so translating laHomePage or laSupport would
  // also change where the click leads.
  FormLocalizer->SetExcluded(
      {"FormLocalizer", "laAppVersion", "laDescription", "laHomePage", "laSupport"});
}

QString TfruStartWizard::Description() const {
  return laDescription->text();
}

void TfruStartWizard::SetDescription(const QString& value) {
  laDescription->setText(value);
}

TZanvoCustomLanguageSource* TfruStartWizard::LocalSource() const {
  return FormLocalizer->Source();
}

void TfruStartWizard::SetLocalSource(TZanvoCustomLanguageSource* value) {
  if (FormLocalizer->Source() != value) FormLocalizer->SetSource(value);
}

void TfruStartWizard::SetToolInfo(const TToolConsts* value) {
  // Tested before anything is stored: a refused null leaves the earlier row and home page in
  // place.
  if (value == nullptr) throw Exception("TfruStartWizard.SetToolInfo: ToolInfo = nil!!!");
  tool_info_ = value;
  laHomePage->setText(ToQ(value->GetHomePage()));
}

void TfruStartWizard::RefreshLabels() {
  std::string caption;
  GetResString("sVersion", "Version:", caption);
  std::string version;
  GetAppFileVersion(version);
  laAppVersion->setText(ToQ(caption + " " + version));
}

bool TfruStartWizard::IsOpenableLink(const QString& address) {
  // StrictMode rejects a malformed address instead of repairing it into a different one.
  const QUrl url(address.trimmed(), QUrl::StrictMode);
  // A bare host name without a scheme counts as relative, and a mailto address has no host, so
  // both fail here. An ftp URL with a host passes this line and fails the scheme test below.
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void TfruStartWizard::LinkClick(QObject* sender) {
  const auto* label = qobject_cast<const QLabel*>(sender);
  // A null sender or one that is no label gives a null cast result, tested before its text is
  // read.
  if (label == nullptr || !IsOpenableLink(label->text())) return;
  // Trims and parses just as IsOpenableLink does, so the URL opened is the one that was checked;
  // change both together.
  QDesktopServices::openUrl(QUrl(label->text().trimmed(), QUrl::StrictMode));
}

bool TfruStartWizard::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested first because the cast to QMouseEvent is valid only for mouse events.
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    LinkClick(watched);
  // The click is not consumed: the base filter returns false, so the watched widget still receives
  // the event.
  return QWidget::eventFilter(watched, event);
}

}  // namespace dv
