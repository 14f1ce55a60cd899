#include "gui/wizard/wizard_form.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "baseapp/common_functions.h"
#include "baseapp/custom_localizer.h"
#include "baseapp/lang_strings.h"
#include "baseapp/ssh_forwarding.h"
#include "compare/engine/data_compare.h"
#include "compare/options/compare_factory.h"
#include "gui/connection/connection_frames.h"
#include "gui/connection/login_dialog.h"
#include "gui/connection/ssh_host_key_dialog.h"
#include "gui/connection/tunneling_frame.h"
#include "gui/controls/line_edit_start.h"
#include "gui/dialogs/file_choosers.h"
#include "gui/dialogs/form_utilities.h"
#include "gui/dialogs/help_topics.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/dialogs/user_folders.h"
#include "gui/editor/sql_editor_memo.h"
#include "gui/lang_text.h"
#include "gui/localization/form_localizer.h"
#include "gui/preferences/preferences_dialog.h"
#include "gui/progress/progress_dialog.h"
#include "gui/qt_text.h"
#include "gui/schemes/scheme_applier.h"
#include "gui/wizard/comparison_run.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/correspondence_pairs.h"
#include "gui/wizard/results_page.h"
#include "gui/wizard/save_template_dialog.h"
#include "platform/reg_store.h"
#include "gui/wizard/script_page.h"
#include "gui/wizard/sync_log_page.h"
#include "gui/wizard/sync_options_page.h"
#include "gui/wizard/welcome_frame.h"
#include "gui/wizard/wizard_info_panel.h"
#include "metadata/mysql/my_database.h"
#include "metadata/product/product_constants.h"
#include "platform/exceptions.h"
#include "platform/mem_ini_file.h"

namespace dv {

namespace {

TWizardForm* g_wizard = nullptr;

// Widens every dialog of the program to show its whole title (FitWindowTitle).
class TDialogTitleFitter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange) {
      auto* dialog = qobject_cast<QDialog*>(watched);
      if (dialog && dialog->isWindow()) FitWindowTitle(dialog);
    }
    return false;
  }
};

QString ProductTitle() {
  return ToQ(DVConsts().GetProductTitle());
}

// The picture of the left side: the product's name over two table symbols joined by arrows.
QPixmap SplashPicture() {
  // Taller than any window: the panel shows its top part.
  QPixmap picture(160, 1200);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient band(0, 0, 0, 1200);
  band.setColorAt(0, QColor(0x00, 0x00, 0x80));
  band.setColorAt(1, QColor(0x60, 0x90, 0xe0));
  painter.fillRect(QRect(0, 0, 160, 1200), band);
  auto table = [&painter](int x, int y) {
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(255, 255, 255, 40));
    painter.drawRoundedRect(QRect(x, y, 44, 56), 4, 4);
    for (int row = 1; row < 4; ++row) painter.drawLine(x, y + row * 14, x + 44, y + row * 14);
  };
  table(20, 150);
  table(96, 150);
  painter.setPen(QPen(QColor(0xff, 0xd0, 0x40), 3));
  painter.drawLine(68, 170, 92, 170);
  painter.drawLine(86, 164, 92, 170);
  painter.drawLine(86, 176, 92, 170);
  painter.drawLine(68, 190, 92, 190);
  painter.drawLine(68, 190, 74, 184);
  painter.drawLine(68, 190, 74, 196);
  QFont font = painter.font();
  font.setPixelSize(20);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 60, 160, 40), Qt::AlignCenter, "MyDelvora");
  font.setPixelSize(11);
  font.setBold(false);
  painter.setFont(font);
  painter.drawText(QRect(0, 96, 160, 20), Qt::AlignCenter, "data compare and sync");
  return picture;
}

}  // namespace

// A localizer of no form of its own: whenever the language source localizes its forms (a
// language chosen, or the active one applied again) or tells them that the language changed,
// it runs the window's refresh of the texts set in code.
class TWizardForm::TTextsRefresher : public TZanvoCustomLocalizer {
 public:
  explicit TTextsRefresher(std::function<void()> refresh) : refresh_(std::move(refresh)) {}
  void Localize() override { refresh_(); }
  void LanguageChanged() override {
    TZanvoCustomLocalizer::LanguageChanged();
    refresh_();
  }

 private:
  std::function<void()> refresh_;
};

TWizardForm* TWizardForm::Instance() {
  return g_wizard;
}

TWizardForm::TWizardForm(QWidget* parent) : QWidget(parent) {}

TWizardForm::~TWizardForm() {
  // No refresh of texts reaches a window that is going, and no end of busy work its controls.
  texts_refresher_.reset();
  busy_guard_.OnLockChanged = nullptr;
  if (constructed_) {
    try {
      SaveSettings();
    } catch (const std::exception&) {
      // Settings that cannot be written are lost; the program still ends.
    }
    SetKeyPassphraseHook({});
    RemoveSshHostKeyQuestion();
    RemoveLoginQuestion();
    SetDialogShowHandler({});
  }
  // The pages and frames go first: the engine and the options they show outlive them.
  if (tsResultCompare) tsResultCompare->ClearGrids();
  pages_.clear();
  delete pcWizard;
  pcWizard = nullptr;
  tsConnect = nullptr;
  tsSetEqual = nullptr;
  tsResultCompare = nullptr;
  tsPrepareSinh = nullptr;
  tsSyncScript = nullptr;
  tsSynchronize = nullptr;
  data_compare_.reset();
  comparison_run_.reset();
  options_.reset();
  if (g_wizard == this) g_wizard = nullptr;
}

void TWizardForm::Construct() {
  if (GetServerType() == kServerTypeNotSet) throw Exception("Set the server type!!!!");
  g_wizard = this;
  // Texts fetched by identifier anywhere below come from the active language too.
  InitOrvCommonFunx(&GetLangString);
  setObjectName("WizardForm");
  options_ = TdvOptions::Create<TWizardOptions>(static_cast<IWizardOptionControls&>(*this));
  BuildControls();

  // Stored settings: what cannot be read leaves the defaults.
  try {
    options_->LoadFromRegistry();
  } catch (const std::exception&) {
  }
  try {
    ApplyFonts();
    tsConnect->SrcTunnelFrame->LoadFromRegistry(DVConsts().GetSourceDBKey(),
                                                options_->StorePassword, options_->CryptPassword);
    tsConnect->TrgTunnelFrame->LoadFromRegistry(DVConsts().GetTargetDBKey(),
                                                options_->StorePassword, options_->CryptPassword);
    ApplySchemeToControls(tsConnect, options_->GetCurrentScheme());
  } catch (const std::exception&) {
  }
  tsConnect->SrcConnectFrame->LoadFromPrefs();
  tsConnect->TrgConnectFrame->LoadFromPrefs();
  tsConnect->UpdateBothConnect();

  data_compare_ = ClassFactory().DataCompareClass()(nullptr, options_->Src().Database(),
                                                    options_->Trg().Database());
  data_compare_->OnAlterCompare = [this](TObject*, TCompareTable*) { DoAlterCompare(); };
  comparison_run_ = std::make_unique<TComparisonRun>(*this);
  comparison_run_->AssignSpecOptions = [this] { AssignSpecOptions(); };
  tsPrepareSinh->AttachEngineEvents();
  tsSynchronize->AttachEngineEvents();
  comparison_run_->SetTreesLocked = [this](bool locked) { tsSetEqual->SetTreesLocked(locked); };

  RefreshTexts();
  UpdateButtons();
  setWindowTitle(ProductTitle());
  QApplication::setApplicationDisplayName(ProductTitle());
  // The desktop shows the program's name after every window's own title: each dialog is made
  // wide enough for the whole of it when it is shown or its title changes.
  qApp->installEventFilter(new TDialogTitleFitter(this));
  // Every edit box of the program, in this window and in its dialogs, shows the start of a text
  // longer than the box while it does not have the focus.
  new TLineEditStartKeeper(this);
  SetButtonsEnabled(true);
  pcWizard->setCurrentIndex(kWelcomePage);
  // The design size, or what the texts of the widest and tallest page need when that is more
  // (a larger text size, longer translations).
  UpdateMinimumSize();
  resize(QSize(821, 664).expandedTo(minimumSize()));
  // Where the user left the window last time, when the settings keep that.
  RestorePlacement();
  SetApplicationHelpFile(ToQ(DVConsts().GetHelpFileName()));
  compared_ = false;
  first_activation_ = true;
  correspondence_not_found_ = false;
  SSHInitEngine("");
  DisableScalingOfAllForms();
  template_file_name_.clear();

  SetDialogShowHandler([this](QWidget* form) {
    if (options_) ApplySchemeToControls(form, options_->GetCurrentScheme());
  });
  SetKeyPassphraseHook([this](TObject* sender, std::string& text) {
    if (tsConnect) tsConnect->AskKeyPassphrase(sender, text);
  });
  InstallSshHostKeyQuestion();
  InstallLoginQuestion();
  constructed_ = true;
}

void TWizardForm::BuildControls() {
  setFocusPolicy(Qt::StrongFocus);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  wiHeader = new TWizardInfoPanel(this);
  wiHeader->setObjectName("wiHeader");
  wiHeader->setFixedHeight(57);
  root->addWidget(wiHeader);

  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  paLeftSide = new QWidget(this);
  paLeftSide->setObjectName("paLeftSide");
  paLeftSide->setFixedWidth(160);
  paLeftSide->setAutoFillBackground(true);
  QPalette white = paLeftSide->palette();
  white.setColor(QPalette::Window, Qt::white);
  paLeftSide->setPalette(white);
  auto* left_layout = new QVBoxLayout(paLeftSide);
  left_layout->setContentsMargins(0, 0, 0, 0);
  imgLogo = new QLabel(paLeftSide);
  imgLogo->setObjectName("imgLogo");
  imgLogo->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  // The picture is taller than any window: the panel shows its top part and asks no height.
  imgLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  imgLogo->setMinimumSize(0, 0);
  try {
    imgLogo->setPixmap(SplashPicture());
  } catch (...) {
  }
  left_layout->addWidget(imgLogo, 1);
  middle->addWidget(paLeftSide);

  pcWizard = new QStackedWidget(this);
  pcWizard->setObjectName("pcWizard");
  pcWizard->setFocusPolicy(Qt::NoFocus);
  // Hidden while a template replays: the logo panel keeps its place at the left.
  QSizePolicy pages_policy = pcWizard->sizePolicy();
  pages_policy.setRetainSizeWhenHidden(true);
  pcWizard->setSizePolicy(pages_policy);
  tsWelcome = new QWidget;
  tsWelcome->setObjectName("tsWelcome");
  pcWizard->addWidget(tsWelcome);
  StartFrame = new TfruStartWizard(tsWelcome);
  auto* welcome_layout = new QVBoxLayout(tsWelcome);
  welcome_layout->setContentsMargins(0, 0, 0, 0);
  welcome_layout->addWidget(StartFrame);
  StartFrame->SetLocalSource(GetLangSource());
  StartFrame->SetToolInfo(MyOrvAppConsts().Row(TBaseOrvAppConsts::kProductRow));
  tsConnect = new TConnectionPage(*this);
  pcWizard->addWidget(tsConnect);
  tsSetEqual = new TCorrespondencePage(*this);
  pcWizard->addWidget(tsSetEqual);
  tsResultCompare = new TResultsPage(*this);
  pcWizard->addWidget(tsResultCompare);
  tsPrepareSinh = new TSyncOptionsPage(*this);
  pcWizard->addWidget(tsPrepareSinh);
  tsSyncScript = new TScriptPage(*this);
  pcWizard->addWidget(tsSyncScript);
  tsSynchronize = new TSyncLogPage(*this);
  pcWizard->addWidget(tsSynchronize);
  pages_ = {StartFrame, tsConnect, tsSetEqual, tsResultCompare, tsPrepareSinh, tsSyncScript,
            tsSynchronize};
  tsConnect->OnConnected = [this](const TPairsByName& before) { DatabasesConnected(before); };
  tsSetEqual->OnCompare = [this] { ComparePairs(); };
  tsPrepareSinh->OnScriptReady = [this] { ScriptReady(); };
  tsPrepareSinh->OnCompareForTheDirection = [this] { CompareForTheDirection(); };
  tsSynchronize->OnSynchronized = [this] { TablesSynchronized(); };
  tsResultCompare->OnCompareAgain = [this] { CompareAgain(); };
  connect(tsPrepareSinh, &TSyncOptionsPage::ScriptOutdated, this,
          [this] { tsSynchronize->ClearLog(); });
  connect(tsPrepareSinh->cbLoadScript, &QAbstractButton::toggled, this,
          [this] { ScriptOutdated(); });
  middle->addWidget(pcWizard, 1);
  root->addLayout(middle, 1);

  tsConnect->OnInputChanged = [this] { CheckConnectionInput(); };

  laTablesLocked =
      new QLabel(QStringLiteral("Tables are locked for reading until synchronization"), this);
  laTablesLocked->setObjectName("laTablesLocked");
  laTablesLocked->setAlignment(Qt::AlignCenter);
  laTablesLocked->setContentsMargins(8, 4, 8, 4);
  QFont locked_font = laTablesLocked->font();
  locked_font.setBold(true);
  laTablesLocked->setFont(locked_font);
  laTablesLocked->hide();
  root->addWidget(laTablesLocked);

  // In place of the pages while a template replays (UpdateHeader).
  laLoadingTemplate = new QLabel(this);
  laLoadingTemplate->setObjectName("laLoadingTemplate");
  // At the top: the progress dialogs of the replayed steps stand in the middle.
  laLoadingTemplate->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  laLoadingTemplate->setContentsMargins(16, 48, 16, 16);
  laLoadingTemplate->setWordWrap(true);
  laLoadingTemplate->hide();

  paButtons = new QWidget(this);
  paButtons->setObjectName("paButtons");
  paButtons->setFixedHeight(40);
  auto* buttons = new QHBoxLayout(paButtons);
  buttons->setContentsMargins(8, 6, 8, 6);
  buHelp = new QPushButton("&Help", paButtons);
  buHelp->setObjectName("buHelp");
  buTools = new QToolButton(paButtons);
  buTools->setObjectName("buTools");
  buTools->setText("Tools");
  buTools->setPopupMode(QToolButton::InstantPopup);
  buTools->setToolButtonStyle(Qt::ToolButtonTextOnly);
  buTools->setMinimumWidth(75);
  buBack = new QPushButton("< &Back", paButtons);
  buBack->setObjectName("buBack");
  buNext = new QPushButton("&Next >", paButtons);
  buNext->setObjectName("buNext");
  buNext->setDefault(true);
  buExit = new QPushButton("&Close", paButtons);
  buExit->setObjectName("buExit");
  // Enter on a focused button presses that button; anywhere else it presses Next
  // (keyPressEvent).
  for (QPushButton* button : {buHelp, buBack, buNext, buExit}) button->setAutoDefault(true);
  buttons->addWidget(buHelp);
  buttons->addWidget(buTools);
  buttons->addStretch();
  buttons->addWidget(buBack);
  buttons->addWidget(buNext);
  buttons->addSpacing(12);
  buttons->addWidget(buExit);
  root->addWidget(paButtons);

  pmTools = new QMenu(this);
  pmTools->setObjectName("pmTools");
  miLoad = pmTools->addAction("Load template");
  miLoad->setObjectName("miLoad");
  miSave = pmTools->addAction("Save template");
  miSave->setObjectName("miSave");
  miPref = pmTools->addAction("Preferences");
  miPref->setObjectName("miPref");
  pmTools->addSeparator();
  miReopenTemplate = pmTools->addMenu("Reopen template");
  miReopenTemplate->setObjectName("miReopenTemplate");
  buTools->setMenu(pmTools);

  connect(buNext, &QPushButton::clicked, this, [this] { buNextClick(); });
  connect(buBack, &QPushButton::clicked, this, [this] { buBackClick(); });
  connect(buExit, &QPushButton::clicked, this, [this] { close(); });
  connect(buHelp, &QPushButton::clicked, this, [this] { buHelpClick(); });
  connect(miPref, &QAction::triggered, this, [this] {
    if (!Busy()) ShowPreferences(true);
  });
  connect(miLoad, &QAction::triggered, this, [this] { miLoadClick(); });
  connect(miSave, &QAction::triggered, this, [this] { SaveTemplate(); });
  connect(pmTools, &QMenu::aboutToShow, this, [this] { pmToolsPopup(); });
  connect(pcWizard, &QStackedWidget::currentChanged, this, [this] {
    pcWizardChange();
    FocusFirstField();
  });

  busy_guard_.OnLockChanged = [this](TBusyLock lock, bool locked) {
    BusyLockChanged(lock, locked);
  };

  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setInterval(100);
  connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
  Timer->start();

  // F1 and F5 reach the window whichever control has the focus.
  qApp->installEventFilter(this);
  ZanvoFormLocalizer = AttachFormLocalizer(this);
  // Registered after the window's localizer (and its pages' and frames'), so that the texts
  // set in code are put back after every localization has put the built-in ones in place.
  texts_refresher_ = std::make_unique<TTextsRefresher>([this] {
    if (constructed_) RefreshTexts();
  });
  texts_refresher_->SetSource(GetLangSource());
}

// ---- IWizardHost ------------------------------------------------------------------------------

TMyDatabase& TWizardForm::SourceDatabase() {
  return dynamic_cast<TMyDatabase&>(*options_->Src().Database());
}

TMyDatabase& TWizardForm::TargetDatabase() {
  return dynamic_cast<TMyDatabase&>(*options_->Trg().Database());
}

TfmMultiThreadDialog* TWizardForm::ShowProgress(int frame_count) {
  HideProgress();
  QWidget* focused = QApplication::focusWidget();
  saved_focus_ = focused && isAncestorOf(focused) ? focused : nullptr;
  progress_dialog_ = new TfmMultiThreadDialog(this, frame_count);
  // While it is up the window takes no input: the work runs inside its event handling, and a
  // second Next or Back must not start while it does.
  progress_busy_.emplace(busy_guard_, TBusyLock::kWindow);
  return progress_dialog_;
}

void TWizardForm::HideProgress() {
  if (!progress_dialog_) return;
  if (close_question_) {
    // The work ended by itself while the user was asked whether to stop it and close the
    // window: there is nothing left to stop. The question goes unanswered and the window closes
    // as the user asked, the end of the work told as when the user had said Yes (a failure's
    // box, which then holds the log, before the window goes).
    if (auto* question = qobject_cast<QDialog*>(close_question_.data()))
      QObject::disconnect(question, &QDialog::finished, nullptr, nullptr);
    close_question_->hide();
    close_question_->deleteLater();
    close_question_ = nullptr;
    close_after_work_ = true;
  }
  // The user asked to close the window once the work stops.
  if (close_after_work_) QTimer::singleShot(0, this, [this] { CloseAfterWork(); });
  TfmMultiThreadDialog* dialog = progress_dialog_;
  progress_dialog_ = nullptr;
  dialog->CloseDialog();
  delete dialog;
  progress_busy_.reset();
  activateWindow();
  if (saved_focus_) saved_focus_->setFocus();
  saved_focus_ = nullptr;
}

void TWizardForm::UpdateCompareNext() {
  buNext->setEnabled(data_compare_->CanCompare());
  tsSetEqual->UpdateCompareBlockers();
  // The reason also where the user looks: on the disabled button.
  buNext->setToolTip(tsSetEqual->CompareBlockers());
}

void TWizardForm::UpdateButtons() {
  const int page = PageIndex();
  buBack->setEnabled(page != kWelcomePage);
  buNext->setEnabled(!ScriptRunRefused());
  if (page == kConnectPage) CheckConnectionInput();
  if (page == kSetEqualPage && data_compare_) {
    UpdateCompareNext();
    tsSetEqual->tlManualTables->setFocus();
  } else {
    buNext->setToolTip(ScriptRunRefused() ? ScriptRunText() : QString());
  }
  miSave->setEnabled(page == kPrepareSyncPage || page == kScriptPage || page == kSynchronizePage);
}

// ---- IWizardOptionControls ---------------------------------------------------------------------

// Each option's control, by the page member that holds it; nullptr only while the pages are not
// built (the options are made first) or are gone. The switches name every value of their
// enumeration: one left out does not compile.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
QAbstractButton* TWizardForm::OptionButton(TOptionCheck control) const {
  if (!tsSynchronize) return nullptr;
  switch (control) {
    case TOptionCheck::AbortExecuteOnError: return tsSynchronize->cbAbortOnError;
    case TOptionCheck::Blobs: return tsSetEqual->cbBLOBs;
    case TOptionCheck::BothConnect: return tsConnect->cbBothConnect;
    case TOptionCheck::CreateComputed: return tsPrepareSinh->cbCreateComputed;
    case TOptionCheck::DeleteAddRecs: return tsPrepareSinh->cbDelAddRecs;
    case TOptionCheck::DetailErrors: return tsSynchronize->cbDetailErrors;
    case TOptionCheck::DisableTriggers: return tsPrepareSinh->cbDisableTriggers;
    case TOptionCheck::DropIndexes: return tsPrepareSinh->cbDropIndexes;
    case TOptionCheck::IgnoreCase: return tsSetEqual->cbCase;
    case TOptionCheck::InsertMissRecs: return tsPrepareSinh->cbInsMissRecs;
    case TOptionCheck::LoadToScriptEditor: return tsPrepareSinh->cbLoadScript;
    case TOptionCheck::SyncToNewTable: return tsPrepareSinh->cbSyncInNewTable;
    case TOptionCheck::SyncTargetToSource: return tsPrepareSinh->cbSyncTS;
    case TOptionCheck::SyncSourceToTarget: return tsPrepareSinh->cbSyncST;
    case TOptionCheck::UpdateDiffRecs: return tsPrepareSinh->cbDifferent;
    case TOptionCheck::UseOnlyCompareKey: return tsPrepareSinh->cbUseOnlyCompareKey;
    case TOptionCheck::ViewIdentical: return tsResultCompare->cbViewIdentical;
    case TOptionCheck::LockTables: return tsSetEqual->cbLockTables;
  }
  return nullptr;
}

QSpinBox* TWizardForm::OptionSpin(TOptionSpin control) const {
  if (!tsSynchronize) return nullptr;
  switch (control) {
    case TOptionSpin::CommitAlter: return tsPrepareSinh->seCommitAfter;
    case TOptionSpin::ThreadsCount: return tsSetEqual->seThreadCount;
    case TOptionSpin::ViewRecordsCount: return tsResultCompare->seViewCount;
  }
  return nullptr;
}

QLineEdit* TWizardForm::OptionEdit(TOptionText control) const {
  if (!tsSynchronize) return nullptr;
  switch (control) {
    case TOptionText::TablePostfix: return tsPrepareSinh->edTablePostFix;
  }
  return nullptr;
}
#pragma GCC diagnostic pop

bool TWizardForm::IsChecked(TOptionCheck control) const {
  const QAbstractButton* button = OptionButton(control);
  return button && button->isChecked();
}

void TWizardForm::SetChecked(TOptionCheck control, bool value) {
  if (QAbstractButton* button = OptionButton(control)) button->setChecked(value);
}

QVariant TWizardForm::SpinValue(TOptionSpin control) const {
  const QSpinBox* spin = OptionSpin(control);
  return spin ? QVariant(spin->value()) : QVariant();
}

void TWizardForm::SetSpinValue(TOptionSpin control, std::int32_t value) {
  if (QSpinBox* spin = OptionSpin(control)) spin->setValue(value);
}

std::string TWizardForm::Text(TOptionText control) const {
  const QLineEdit* edit = OptionEdit(control);
  return edit ? ToStd(edit->text()) : std::string();
}

void TWizardForm::SetText(TOptionText control, const std::string& value) {
  if (QLineEdit* edit = OptionEdit(control)) edit->setText(ToQ(value));
}

void TWizardForm::NewTableOptionChanged() {
  if (tsPrepareSinh) tsPrepareSinh->UpdateNewTableOptions();
}

void TWizardForm::SyncDirectionChanged() {
  if (tsPrepareSinh) tsPrepareSinh->UpdateDirectionOptions();
}

void TWizardForm::ScriptOutdated() {
  script_changed_ = true;
  if (tsSynchronize) tsSynchronize->ClearLog();
}

// ---- Navigation -------------------------------------------------------------------------------

int TWizardForm::PageIndex() const {
  return pcWizard->currentIndex();
}

void TWizardForm::SetPageIndex(int index) {
  pcWizard->setCurrentIndex(index);
}

bool TWizardForm::IsPage(int index) const {
  return index >= 0 && index < static_cast<int>(pages_.size());
}

bool TWizardForm::IsSkipped(int page) const {
  return IsPage(page) && Page(page).Skipped();
}

int TWizardForm::FollowingPage(int page, int step) const {
  for (int index = page + step; IsPage(index); index += step)
    if (!Page(index).Skipped()) return index;
  return -1;
}

void TWizardForm::SetButtonsEnabled(bool value) {
  buTools->setEnabled(value);
  // There is nothing before the welcome page.
  buBack->setEnabled(value && PageIndex() != kWelcomePage);
  buNext->setEnabled(value && !ScriptRunRefused());
}

bool TWizardForm::ScriptRunRefused() const {
  return script_run_ && PageIndex() == kSynchronizePage;
}

QString TWizardForm::ScriptRunText() const {
  if (script_run_stopped_)
    return LangText("sScriptRunStoppedCompareAgain",
                    "The run of this comparison's script stopped after changing the tables: "
                    "compare the tables again for a new script (Compare again on the results "
                    "page)");
  return LangText("sScriptRunCompareAgain",
                  "The script of this comparison has run: compare the tables again for a new "
                  "script (Compare again on the results page)");
}

void TWizardForm::BusyLockChanged(TBusyLock lock, bool locked) {
  switch (lock) {
    case TBusyLock::kNavigation:
      SetButtonsEnabled(!locked);
      break;
    case TBusyLock::kWindow:
      pcWizard->setEnabled(!locked);
      paButtons->setEnabled(!locked);
      break;
  }
}

void TWizardForm::DatabasesConnected(const TPairsByName& before) {
  const std::string databases = tsConnect->ConnectedDatabases();
  tsSetEqual->FillTableLists();
  // The pairs are made again when both sides reach the databases they were made for.
  if (databases == connected_databases_) {
    RestorePairsByName(*data_compare_, before);
    tsSetEqual->RefreshTablePairs();
  }
  connected_databases_ = databases;
  compared_direction_.reset();
  source_side_ = ToQ(tsConnect->SideCaption(false));
  target_side_ = ToQ(tsConnect->SideCaption(true));
  tsSetEqual->laInfo1->setText(source_side_ + " <-> " + target_side_);
  tsPrepareSinh->UpdateDirectionCaptions(source_side_, target_side_);
  tsResultCompare->SetInfoCaption(source_side_ + " <-> " + target_side_);
  compared_ = false;
}

void TWizardForm::ComparePairs() {
  tsResultCompare->ClearGrids();
  ScriptOutdated();
  // Until a comparison has ended, no direction has keys paired by its destination.
  const std::optional<bool> direction = compared_direction_;
  compared_direction_.reset();
  if (!comparison_run_->CompareData()) {
    // No to comparing again: the results are the last comparison's, and the tables may have
    // changed since. Their rows are not read again beside that comparison's kinds.
    compared_direction_ = direction;
    tsResultCompare->SetResultsOutdated(true, TResultsPage::TOutdatedBy::kNotComparedAgain);
    return;
  }
  compared_direction_ = data_compare_->SyncOptions().TargetToSource;
  // A new comparison: its script is to be run.
  script_run_ = false;
  script_run_stopped_ = false;
  tsResultCompare->RebuildTableChoice();
}

void TWizardForm::CompareForTheDirection() {
  if (compared_direction_ == options_->GetTargetToSource()) return;
  // The keys of the other direction were paired by the other side's server (its types, its
  // collation, its trailing blanks): its script would change rows that were not compared as
  // this destination holds them. The pairs are compared again, without asking.
  compared_ = false;
  ComparePairs();
  UpdateTableLocks();
}

void TWizardForm::TablesSynchronized() {
  // A run that kept nothing (its statements failed or were rolled back) left the tables as the
  // comparison found them: the results stay as they are.
  if (!tsSynchronize->TablesMayHaveChanged()) return;
  // The results are from before: the results page says so, and Next on the correspondence
  // page compares without asking whether to compare again.
  tsResultCompare->SetResultsOutdated(true);
  compared_ = false;
  // A run that went through to the end applied the script, and one that stopped part way kept
  // what it committed before the stop: run again from its first statement, those statements
  // would be applied a second time (rows inserted again into a table without a key, updates of
  // rows that are no longer as they were). No script of this comparison runs again; the
  // Synchronization button waits for a new comparison.
  script_run_ = true;
  script_run_stopped_ = !tsSynchronize->RanToTheEnd();
  UpdateHeader();
  UpdateButtons();
}

void TWizardForm::CompareAgain() {
  if (Busy()) return;
  compared_ = false;
  try {
    ComparePairs();
  } catch (const EAbort&) {
    return;
  } catch (const std::exception& error) {
    ErrorMessage(ToQ(error.what()));
    return;
  }
  UpdateTableLocks();
  tsResultCompare->ShowFirstPair();
}

void TWizardForm::ScriptReady() {
  if (IsChecked(TOptionCheck::LoadToScriptEditor)) tsSyncScript->LoadScript();
}

void TWizardForm::MoveTo(int page, TPageMove move) {
  SetPageIndex(page);
  // Arriving shows what it can; the move stands whatever it says.
  try {
    Page(page).Enter(move);
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    ErrorMessage(ToQ(error.what()));
  }
}

bool TWizardForm::NextStep() {
  if (Busy() || ScriptRunRefused()) return false;
  const int page = PageIndex();
  // The page's work disables controls (the focused one among them, which sends the focus on to
  // the Help button): a refused move gives the focus back, so that Enter presses Next again.
  const QPointer<QWidget> focused = QApplication::focusWidget();
  const auto give_focus_back = [&] {
    if (focused && focused->isEnabled() && focused->isVisible() && isAncestorOf(focused))
      focused->setFocus(Qt::OtherFocusReason);
  };
  try {
    Page(page).Leave(TPageMove::kNext);
  } catch (const EAbort&) {
    give_focus_back();
    return false;
  } catch (const std::exception& error) {
    ErrorMessage(ToQ(error.what()));
    give_focus_back();
    return false;
  }
  // After the last page the wizard stays where it is.
  const int next = FollowingPage(page, +1);
  if (next >= 0) MoveTo(next, TPageMove::kNext);
  return true;
}

void TWizardForm::buNextClick() {
  NextStep();
}

void TWizardForm::buBackClick() {
  if (Busy()) return;
  const int page = PageIndex();
  try {
    Page(page).Leave(TPageMove::kBack);
  } catch (const EAbort&) {
    return;
  } catch (const std::exception& error) {
    ErrorMessage(ToQ(error.what()));
    return;
  }
  const int previous = FollowingPage(page, -1);
  if (previous >= 0) MoveTo(previous, TPageMove::kBack);
}

bool TWizardForm::TablesLocked() const {
  const auto* engine = dynamic_cast<const TMyDataCompare*>(data_compare_.get());
  return engine && engine->TablesLocked();
}

void TWizardForm::ReleaseTableLocks() {
  auto* engine = dynamic_cast<TMyDataCompare*>(data_compare_.get());
  if (!engine || !engine->TablesLocked()) return;
  try {
    engine->SetTablesLocked(false);
  } catch (const std::exception&) {
  }
}

void TWizardForm::UpdateTableLocks() {
  const int page = PageIndex();
  if (page <= kSetEqualPage) ReleaseTableLocks();
  laTablesLocked->setVisible(TablesLocked() && (page == kResultPage || page == kPrepareSyncPage ||
                                                page == kScriptPage));
}

void TWizardForm::pcWizardChange() {
  UpdateTableLocks();
  UpdateHeader();
  UpdateButtons();
  buNext->setText(PageIndex() == kSynchronizePage ? LangText("sSyncCaption", "&Synchronization")
                                                  : LangText("sNextCaption", "&Next >"));
  if (IsPage(PageIndex())) Page(PageIndex()).Shown();
}

// ---- Texts ------------------------------------------------------------------------------------

QString TWizardForm::GetStepText() const {
  // Each page's key with its built-in text.
  static const struct {
    const char* name;
    const char* text;
  } kSteps[kPageCount] = {
      {"sStep0", " "},
      {"sStep1", "Set %s connection properties"},
      {"sStep2", "Set correspondence of tables and fields to compare"},
      {"sStep3", "See the results of comparison"},
      {"sStep4", "Set synchronization options and click \"Next\" for creating script"},
      {"sStep5", "View/edit synchronization script"},
      // The button as it reads on that page (sSyncCaption).
      {"sStep6", "Click the \"%s\" button to start synchronization process"},
  };
  const int page = PageIndex();
  if (page < 0 || page >= kPageCount) return " ";
  const std::string name = kSteps[page].name;
  const char* const builtin = kSteps[page].text;
  if (page == kConnectPage) return ToQ(FormatLangString(name, builtin, {"MySQL"}));
  if (page == kSynchronizePage) {
    QString button = LangText("sSyncCaption", "&Synchronization");
    button.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    // A language's own text that names no button is shown as it is.
    std::string text;
    GetLangString(name, builtin, text);
    if (text.find("%s") == std::string::npos) return ToQ(text);
    return ToQ(FormatLangString(name, builtin, {ToStd(button)}));
  }
  std::string text;
  GetLangString(name, builtin, text);
  return ToQ(text);
}

QString TWizardForm::TemplateStepText(int page) {
  // What Next does on the page the replay stands on.
  switch (page) {
    case kWelcomePage:
    case kConnectPage:
      return LangText("sLoadingConnect", "Connecting to the source and target databases...");
    case kSetEqualPage:
      return LangText("sLoadingCompare", "Comparing the tables...");
    case kResultPage:
      return LangText("sLoadingOptions", "Reading the synchronization options...");
    default:
      return LangText("sLoadingScript", "Creating the synchronization script...");
  }
}

void TWizardForm::UpdateHeader() {
  if (!pcWizard->isVisible() && LoadingTemplate()) {
    // The pages stay hidden while the template replays: the header says what goes on.
    const QString name = QFileInfo(ToQ(template_file_name_)).fileName();
    const QString caption =
        ToQ(FormatLangString("sLoadingTemplate", "Loading template %s", {ToStd(name)}));
    const QString step = TemplateStepText(PageIndex());
    wiHeader->SetCaption(caption);
    wiHeader->SetComments({step});
    laLoadingTemplate->setText(caption + "\n\n" + step);
    // Where the pages stand: right of the logo panel (the hidden pages keep no geometry of
    // their own that the layout updates).
    const QRect logo = paLeftSide->geometry();
    laLoadingTemplate->setGeometry(logo.right() + 1, logo.top(), width() - logo.right() - 1,
                                   logo.height());
    laLoadingTemplate->show();
    laLoadingTemplate->raise();
    return;
  }
  laLoadingTemplate->hide();
  const int page = PageIndex();
  if (page == kWelcomePage)
    wiHeader->SetCaption(
        ToQ(FormatLangString("sWelcom", "Welcome to %s Wizard", {DVConsts().GetProductTitle()})));
  else
    wiHeader->SetCaption(ToQ(FormatLangString("sStepOf", "Step %d of %d", {page, kPageCount - 1})));
  // After a run of the script: the script and synchronization pages say that a new comparison
  // is needed before the next run.
  if (script_run_ && (page == kScriptPage || page == kSynchronizePage))
    wiHeader->SetComments({ScriptRunText()});
  else
    wiHeader->SetComments({GetStepText()});
  wiHeader->SetPageIndex(0);
}

QString TWizardForm::GetBothConnectCaption() const {
  return LangText("sBothConnect", "Both databases on the same server");
}

void TWizardForm::RefreshTexts() {
  UpdateHeader();
  pcWizardChange();
  StartFrame->SetDescription(LangText("sDescription",
                                      "This application allows comparing table data on different "
                                      "servers with further synchronization."));
  StartFrame->RefreshLabels();
  tsConnect->RefreshTexts(GetLangSource());
  tsConnect->cbBothConnect->setText(GetBothConnectCaption());
  tsResultCompare->UpdateResultCounts();
  // The direction captions name the sides once they are connected.
  if (!source_side_.isEmpty()) tsPrepareSinh->UpdateDirectionCaptions(source_side_, target_side_);
  tsPrepareSinh->UpdateDirectionOptions();
}

void TWizardForm::CheckConnectionInput() {
  if (Busy()) return;
  if (PageIndex() == kConnectPage) buNext->setEnabled(tsConnect->ConnectionInputValid());
}

namespace {

// An editor's whole text in a font family: every style keeps its size and weight.
void ApplyEditorFamily(QsciScintilla& editor_memo, const QString& editor_family) {
  QsciScintilla* editor = &editor_memo;
  if (QsciLexer* lexer = editor->lexer()) {
    for (int style = 0; style < QsciScintillaBase::STYLE_DEFAULT; ++style) {
      if (lexer->description(style).isEmpty()) continue;
      QFont style_font = lexer->font(style);
      style_font.setFamily(editor_family);
      lexer->setFont(style_font, style);
    }
    QFont default_font = lexer->defaultFont();
    default_font.setFamily(editor_family);
    lexer->setDefaultFont(default_font);
    editor->recolor();
  } else {
    QFont editor_font = editor->font();
    editor_font.setFamily(editor_family);
    editor->setFont(editor_font);
  }
}

}  // namespace

void TWizardForm::ApplyFonts() {
  // The options' initial name (or none) stands for the window's own font.
  const bool own_font = options_->FontName.empty() || options_->FontName == "MS Sans Serif";
  const QString family = ToQ(options_->FontName);
  // Each control keeps its size and weight and takes the data font's family.
  for (QWidget* control : {static_cast<QWidget*>(tsResultCompare->grSource),
                           static_cast<QWidget*>(tsResultCompare->grTarget)}) {
    if (!control) continue;
    if (own_font) {
      control->setFont(QFont());  // inherits the window's again
    } else {
      QFont data_font = control->font();
      data_font.setFamily(family);
      control->setFont(data_font);
    }
  }
  // The script editor's and the log's whole text: every style keeps its size and weight (bold
  // keywords) and takes the data font's family, or the editor's fixed-pitch one again.
  const QString editor_family =
      own_font ? QFontDatabase::systemFont(QFontDatabase::FixedFont).family() : family;
  for (QsciScintilla* editor :
       {tsSyncScript->meScript, static_cast<QsciScintilla*>(tsSynchronize->reResult)})
    if (editor) ApplyEditorFamily(*editor, editor_family);
}

bool TWizardForm::ShowPreferences(bool show) {
  auto dialog = TfmPreferences::Create<TfmUnicodePreferences>(*options_, show ? this : nullptr);
  dialog->LoadFromOptions();
  dialog->PrepareSchemes();
  bool accepted = false;
  if (show) {
    accepted = dialog->exec() == QDialog::Accepted;
    if (accepted) {
      // The choices go into the options (the schemes and languages into the store at once),
      // the data font onto the window; the rest is written now too, so that a program that
      // does not end normally still starts with them next time.
      std::string failure;
      {
        // The preferences go into the store as one change.
        TRegistryUpdate update;
        dialog->StoreToOptions();
        ApplyFonts();
        try {
          options_->SaveToRegistry();
          update.Commit();
        } catch (const std::exception& error) {
          failure = error.what();
        }
      }
      if (!failure.empty()) ErrorMessage(ToQ(failure));
    }
    ApplySchemeToControls(tsConnect, options_->GetCurrentScheme());
  }
  return accepted;
}

int TWizardForm::HelpTopic() const {
  return 2100 + 10 * (PageIndex() + 1);
}

void TWizardForm::buHelpClick() {
  // The page's header names the topic when its help cannot be shown.
  QString title = wiHeader->Caption();
  const QString comment = GetStepText().trimmed();
  if (!comment.isEmpty()) title += ": " + comment;
  ShowHelpTopic(QString(), HelpTopic(), title);
}

void TWizardForm::ClearLog() {
  tsSynchronize->ClearLog();
}

void TWizardForm::AddToLog(const QString& text) {
  tsSynchronize->AddToLog(text);
}

// ---- Events -----------------------------------------------------------------------------------

bool TWizardForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_F1) {
        buHelpClick();
        return true;
      }
      if (key == Qt::Key_F5 && PageIndex() == kResultPage) {
        if (auto* refresh = findChild<QAbstractButton*>("buRefresh")) refresh->click();
        return true;
      }
      // The log of the synchronization page is read-only, and the page's first field: Enter
      // there presses Synchronization, as it presses Next anywhere else.
      QWidget* log = tsSynchronize ? tsSynchronize->reResult : nullptr;
      const auto modifiers = static_cast<QKeyEvent*>(event)->modifiers() & ~Qt::KeypadModifier;
      if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier && log &&
          (widget == log || log->isAncestorOf(widget))) {
        if (buNext->isEnabled() && buNext->isVisible() && paButtons->isEnabled()) buNext->click();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TWizardForm::keyPressEvent(QKeyEvent* event) {
  // Enter that no control used for itself (a field, a list) presses the default button, as
  // in a dialog.
  const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      modifiers == Qt::NoModifier) {
    if (buNext->isEnabled() && buNext->isVisible() && paButtons->isEnabled()) buNext->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TWizardForm::FocusFirstField() {
  QWidget* page = pcWizard->currentWidget();
  if (!page) return;
  QWidget* focused = QApplication::focusWidget();
  if (focused && page->isAncestorOf(focused) && focused->isVisibleTo(this)) return;
  // The first control in the tab order that takes input (an edit box, a choice, a list); a page
  // of check boxes only starts at its first one; a page without controls at Next.
  auto takes_focus = [page](QWidget* widget) {
    return page->isAncestorOf(widget) && widget->isVisibleTo(page) && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
  };
  auto is_field = [](QWidget* widget) {
    return qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QAbstractScrollArea*>(widget);
  };
  QWidget* first_field = nullptr;
  QWidget* first_control = nullptr;
  QWidget* widget = page;
  for (int guard = 0; guard < 10000 && !first_field; ++guard) {
    widget = widget->nextInFocusChain();
    if (!widget || widget == page) break;
    if (!takes_focus(widget)) continue;
    if (is_field(widget))
      first_field = widget;
    else if (!first_control && !qobject_cast<QTabBar*>(widget))
      first_control = widget;
  }
  QWidget* target = first_field ? first_field : first_control;
  if (!target) target = buNext->isEnabled() ? buNext : nullptr;
  if (target) target->setFocus(Qt::TabFocusReason);
}

void TWizardForm::UpdateMinimumSize() {
  const QSize needed = QSize(813, 664).expandedTo(layout()->totalMinimumSize());
  if (needed == minimumSize()) return;
  const QScopedValueRollback<bool> growing(growing_, true);
  setMinimumSize(needed);
  // A maximised or full-screen window keeps the size the desktop gives it.
  if (isMaximized() || isFullScreen()) return;
  const QSize wanted = (user_size_.isValid() ? user_size_ : size()).expandedTo(needed);
  if (wanted != size()) resize(wanted);
}

bool TWizardForm::event(QEvent* event) {
  const bool result = QWidget::event(event);
  // Texts changed (a language, a scheme's font, the sides' names): the window grows when its
  // pages need more room than it has.
  if (event->type() == QEvent::LayoutRequest && constructed_) UpdateMinimumSize();
  return result;
}

void TWizardForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!growing_) user_size_ = event->size();
}

void TWizardForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (first_show_) {
    first_show_ = false;
    FocusFirstField();
    QTimer::singleShot(0, this, [this] { FormShow(); });
  }
}

void TWizardForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TWizardForm::FormShow() {
  const std::string argument = start_template_;
  start_template_.clear();
  // A switch ("-x", or "/x" that names no file: an absolute path begins with "/" here) is no
  // template.
  if (argument.empty() || argument[0] == '-' || !QFileInfo(ToQ(argument)).isFile()) return;
  // The user named this file: a template that cannot be loaded says why.
  try {
    LoadTemplate(argument);
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    ErrorMessage(ToQ(error.what()));
  }
}

// ---- Templates --------------------------------------------------------------------------------

void TWizardForm::RememberTemplate(const std::string& file_name) {
  TStringList& templates = options_->Templates();
  // File names differing only in case are different files here; one file named two ways
  // ("a/../job.vkt", "job.vkt") is one.
  const auto same_file = [](const std::string& a, const std::string& b) {
    return QDir::cleanPath(QFileInfo(ToQ(a)).absoluteFilePath()) ==
           QDir::cleanPath(QFileInfo(ToQ(b)).absoluteFilePath());
  };
  for (int i = 0; i < templates.Count(); ++i)
    if (same_file(templates[i], file_name)) return;
  templates.Add(file_name);
}

void TWizardForm::LoadTemplate(const std::string& file_name) {
  if (!QFileInfo(ToQ(file_name)).isFile())
    throw Exception(FormatLangString("sFileNotFound", "File '%s' is not found", {file_name}));
  int version = 0;
  // Another product's file is refused before it changes anything.
  options_->LoadFromFile(file_name, version, true);
  tsConnect->SrcTunnelFrame->LoadFromIniFile(file_name, kTplSourceSection, version > 1);
  tsConnect->TrgTunnelFrame->LoadFromIniFile(file_name, kTplTargetSection, version > 1);
  tsConnect->SrcConnectFrame->LoadFromPrefs();
  tsConnect->TrgConnectFrame->LoadFromPrefs();
  tsConnect->UpdateBothConnect();

  SetPageIndex(kWelcomePage);
  pcWizard->hide();
  template_file_name_ = file_name;
  struct Finish {
    TWizardForm& form;
    ~Finish() {
      if (form.PageIndex() == kSetEqualPage) form.UpdateCompareNext();
      form.pcWizard->show();
      form.template_file_name_.clear();
      form.UpdateHeader();
    }
  } finish{*this};
  TMemIniFile ini(file_name);
  UpdateHeader();
  for (int step = 0; step < kPageCount - 2; ++step) {
    if (!NextStep()) break;
    UpdateHeader();
    if (PageIndex() == kSetEqualPage) {
      try {
        data_compare_->LoadFromIni(ini, "#");
      } catch (const EAbort&) {
        break;
      } catch (const std::exception& error) {
        ErrorMessage(ToQ(error.what()));
        break;
      }
      RefreshTablePairs();
      UpdateButtons();
    }
  }
}

void TWizardForm::SaveTemplate() {
  if (Busy()) return;
  TfmdvSaveTemplateDlg dialog(this, GetLangSource(), DVConsts().GetUtilityConsts(), *options_);
  ApplySchemeToControls(&dialog, options_->GetCurrentScheme());
  dialog.SetHelpContext(2210);
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.StoreConsoleOptions(*options_);
  const std::string name = dialog.GetFileName();
  RememberTemplate(name);
  try {
    options_->SaveTemplate(name, data_compare_.get(), &tsConnect->SrcTunnelFrame->TunnelOptions(),
                           &tsConnect->TrgTunnelFrame->TunnelOptions());
  } catch (const std::exception& error) {
    ErrorMessage(ToQ(error.what()));
  }
}

void TWizardForm::RefreshTablePairs() {
  tsSetEqual->RefreshTablePairs();
}

void TWizardForm::miLoadClick() {
  if (Busy()) return;
  TFileRequest request;
  request.parent = this;
  request.kind = TFileDialogKind::fdOpen;
  request.title = "Open template";
  request.filter = "Template Files (*.vkt)|*.vkt|All files (*.*)|*.*";
  request.default_ext = "vkt";
  request.options = {TOpenOption::ofFileMustExist};
  request.directory = TemplatesFolder();
  const std::optional<QString> chosen = FileChooser().ChooseFile(request);
  if (!chosen || chosen->isEmpty()) return;
  const QString name = *chosen;
  RememberTemplate(ToStd(name));
  try {
    LoadTemplate(ToStd(name));
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    ErrorMessage(ToQ(error.what()));
  }
}

QString TWizardForm::TemplatesFolder() const {
  // The folder of the template used last whose folder is still there.
  const TStringList& templates = options_->Templates();
  for (int i = templates.Count() - 1; i >= 0; --i) {
    const QFileInfo file(ToQ(templates[i]));
    if (!templates[i].empty() && file.absoluteDir().exists()) return file.absolutePath();
  }
  // A template saved under a bare name goes into the user's files folder.
  return UserFilesFolder();
}

void TWizardForm::pmToolsPopup() {
  const TStringList& templates = options_->Templates();
  miReopenTemplate->setEnabled(templates.Count() > 0);
  miReopenTemplate->clear();
  for (int i = 0; i < templates.Count(); ++i) {
    const std::string file_name = templates[i];
    QAction* item = miReopenTemplate->addAction(ToQ(file_name));
    connect(item, &QAction::triggered, this, [this, file_name] {
      if (Busy()) return;
      try {
        LoadTemplate(file_name);
      } catch (const EAbort&) {
      } catch (const std::exception& error) {
        ErrorMessage(ToQ(error.what()));
      }
    });
  }
}

void TWizardForm::FormActivate() {
  if (!first_activation_) return;
  first_activation_ = false;
  try {
    ShowPreferences(false);
  } catch (const std::exception&) {
  }
}

void TWizardForm::TimerTimer() {
  // The clipboard's buttons matter on the script page only, and never while work runs inside
  // the window's event handling (reading the clipboard may wait for another program).
  if (PageIndex() == kScriptPage && !Busy()) {
    try {
      tsSyncScript->UpdateClipboardButtons();
    } catch (...) {
    }
  }
  if (correspondence_not_found_) {
    correspondence_not_found_ = false;
    InfoMessage(LangText("sCorrespondenceNotFound",
                         "No correspondence found. Set the correspondence manually."));
  }
}

bool TWizardForm::FormClose() {
  if (options_->ConfirmExit) {
    bool dont_ask = false;
    const int answer = MessageDlgWithCheck(
        ToQ(FormatLangString("sExitQuestionFormat", "Are you sure you wish to quit %s Wizard?",
                             {DVConsts().GetProductTitle()})),
        TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0,
        LangText("sConfirmExitDlg", "Quit without questions"), dont_ask);
    if (answer != mrYes) return false;
    try {
      SaveOptions();
    } catch (const std::exception& error) {
      ErrorMessage(ToQ(error.what()));
      return false;
    }
    if (dont_ask) options_->ConfirmExit = false;
  }
  try {
    SaveOptions();
  } catch (const std::exception&) {
  }
  return true;
}

void TWizardForm::closeEvent(QCloseEvent* event) {
  // Work in progress runs inside this window's event handling: it cannot be left half-done.
  // The user is told so, and work that can be stopped is offered to be stopped first.
  if (progress_dialog_) {
    event->ignore();
    AskToStopAndClose();
    return;
  }
  if (Busy()) {
    event->ignore();
    InfoMessage(LangText("sCloseWhileConnecting",
                         "The window cannot close while it connects to the databases: it can "
                         "close once the connection attempt has ended."));
    return;
  }
  if (close_after_work_) {
    // Asked and answered already.
    close_after_work_ = false;
    try {
      SaveOptions();
    } catch (const std::exception&) {
    }
  } else if (!FormClose()) {
    event->ignore();
    return;
  }
  // Other sessions wait for the compared tables no longer than the window is open.
  ReleaseTableLocks();
  laTablesLocked->hide();
  event->accept();
}

void TWizardForm::AskToStopAndClose() {
  if (close_after_work_ || progress_dialog_->Cancelled()) return;
  if (close_question_) {
    close_question_->raise();
    close_question_->activateWindow();
    return;
  }
  // This runs inside the work's event handling: the question must not hold the work up while
  // it waits for the answer.
  close_question_ = OpenConfirmMessage(
      this,
      LangText("sCloseDuringWork",
               "The window cannot close while this work runs. Stop the work and close the window "
               "once it has stopped?"),
      [this](bool yes) {
        if (!yes) {
          // The keyboard goes back to the work's dialog (Escape presses its Cancel).
          if (progress_dialog_) {
            progress_dialog_->raise();
            progress_dialog_->activateWindow();
          }
          return;
        }
        close_after_work_ = true;
        if (progress_dialog_) {
          // HideProgress closes the window once the work has stopped.
          if (!progress_dialog_->Cancelled()) progress_dialog_->buCancel->click();
        } else if (!Busy()) {
          // The work ended while the question was open.
          QTimer::singleShot(0, this, [this] { CloseAfterWork(); });
        }
      });
}

void TWizardForm::CloseAfterWork() {
  // The box that tells how the work ended is read before the window goes.
  if (QWidget* box = QApplication::activeModalWidget()) {
    const auto again = [this] { CloseAfterWork(); };
    if (auto* dialog = qobject_cast<QDialog*>(box))
      connect(dialog, &QDialog::finished, this, again, Qt::QueuedConnection);
    else
      connect(box, &QObject::destroyed, this, again, Qt::QueuedConnection);
    return;
  }
  close();
}

void TWizardForm::SaveSettings() {
  // One change of the store: a program started meanwhile reads all of it or none of it.
  TRegistryUpdate update;
  options_->SaveToRegistry();
  tsConnect->SrcTunnelFrame->SaveToRegistry(DVConsts().GetSourceDBKey(), options_->StorePassword,
                                            options_->CryptPassword);
  tsConnect->TrgTunnelFrame->SaveToRegistry(DVConsts().GetTargetDBKey(), options_->StorePassword,
                                            options_->CryptPassword);
  options_->SaveAppearance();
  SavePlacement();
  update.Commit();
}

void TWizardForm::SaveOptions() {
  TRegistryUpdate update;
  options_->SaveToRegistry();
  update.Commit();
}

void TWizardForm::SavePlacement() {
  // A window never shown has no place of its own to keep.
  if (first_show_) return;
  TRegistry registry;
  if (!registry.OpenKey(DVConsts().GetPreferencesKey(), true))
    throw ERegistryException("Failed to set data for '" + std::string(kPlacementValue) + "'");
  const QByteArray placement = saveGeometry();
  registry.WriteBinaryData(kPlacementValue, std::string_view(placement.constData(),
                                                             static_cast<std::size_t>(placement.size())));
}

void TWizardForm::RestorePlacement() {
  try {
    TRegistry registry;
    if (!registry.OpenKey(DVConsts().GetPreferencesKey(), false) ||
        !registry.ValueExists(kPlacementValue) ||
        registry.GetDataType(kPlacementValue) != TRegDataType::rdBinary)
      return;
    const std::string placement = registry.ReadBinaryData(kPlacementValue);
    // Qt checks what it is given: a damaged value, or a place on a screen that is no longer
    // there, leaves the window where the desktop puts it.
    restoreGeometry(QByteArray(placement.data(), static_cast<qsizetype>(placement.size())));
  } catch (const std::exception&) {
    // Settings that cannot be read leave the design size.
  }
}

// ---- The MySQL window -------------------------------------------------------------------------

TMyWizardForm::TMyWizardForm(QWidget* parent) : TWizardForm(parent) {}

void TMyWizardForm::Construct() {
  TWizardForm::Construct();
  if (auto* engine = dynamic_cast<TMyDataCompare*>(&DataCompare())) engine->RecordsPerFetch = 1000;
}

void TMyWizardForm::AssignSpecOptions() {
  auto* engine = dynamic_cast<TMyDataCompare*>(&DataCompare());
  auto* family = dynamic_cast<TMySpecOptions*>(&Options().SpecOptions());
  if (engine && family) engine->LockTables = family->GetLockTables();
}

void TMyWizardForm::DoAlterCompare() {
  QApplication::restoreOverrideCursor();
}

}  // namespace dv
