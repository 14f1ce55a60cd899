// The main window of the desktop program: a seven-page wizard that leads from connecting both
// databases to running the synchronization script.
//
// Pages (the index is used everywhere): 0 welcome, 1 connection, 2 correspondence of tables and
// fields, 3 comparison results, 4 synchronization options, 5 script editor, 6 synchronization
// log. Each page is a TWizardPage (wizard_page.h), and Next and Back walk the list of them: Next
// does the work of the page being left (connect, compare, create the script, synchronize) and
// moves on, passing over the pages that say they are skipped (the script page when the script is
// not to be shown); Back leaves the page (the script page asks about unsaved edits) and moves
// back over the same pages. An error in a page's work leaves the wizard on the page (the silent
// abort shows nothing, other errors are shown). The window mediates between the pages: what one
// page's work means for the others (a connect, a comparison, a new script) it passes on.
// Connecting again keeps the table and field pairs (made anew by name) when both sides reach the
// databases of the last connect, and starts without pairs when either side's server or database
// changed.
//
// Busy: work that runs inside the window's event handling (a connect of Next, work under the
// progress dialog) holds a scope of the window's busy guard (busy_scope.h); while it lasts the
// controls it locks are disabled, and Next, Back, the Tools menu's commands and closing refuse to
// start (Busy()).
//
// TWizardForm is the database-independent window, TMyWizardForm the MySQL one the program
// makes. Make it with Create<TMyWizardForm>() (construction calls virtual operations, so it runs
// after the constructor). The window owns the options, the engine, the pages and their frames;
// it implements the services its pages ask for (IWizardHost) and the controls the options read
// and write (IWizardOptionControls). It refuses to close while work runs.
//
// GUI thread only; the engine's workers reach the window only through the progress dialog's
// queued posts.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/preferences/wizard_options.h"
#include "gui/wizard/busy_scope.h"
#include "gui/wizard/wizard_host.h"
#include "gui/wizard/wizard_page.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QAction;

namespace dv {

class TComparisonRun;
class TConnectionPage;
class TCorrespondencePage;
class TResultsPage;
class TScriptPage;
class TSyncLogPage;
class TSyncOptionsPage;
class TDataCompare;
class TfruStartWizard;
class TWizardInfoPanel;
class TZanvoFormLocalizer;
struct TPairsByName;

class TWizardForm : public QWidget, public IWizardHost, public IWizardOptionControls {
  Q_OBJECT

 public:
  // Page indexes.
  enum TPageIndex : int {
    kWelcomePage = 0,
    kConnectPage = 1,
    kSetEqualPage = 2,
    kResultPage = 3,
    kPrepareSyncPage = 4,
    kScriptPage = 5,
    kSynchronizePage = 6,
    kPageCount = 7,
  };
  // The value of the preferences key that keeps the window's size and place (binary).
  static constexpr const char* kPlacementValue = "WindowPlacement";

  template <class T>
  static std::unique_ptr<T> Create(QWidget* parent = nullptr) {
    auto form = std::make_unique<T>(parent);
    static_cast<TWizardForm&>(*form).Construct();
    return form;
  }

  explicit TWizardForm(QWidget* parent = nullptr);
  ~TWizardForm() override;

  // The one wizard window of the program (nullptr before it is made and after it is gone).
  static TWizardForm* Instance();

  // ---- IWizardHost ----
  TWizardOptions& Options() override { return *options_; }
  TDataCompare& DataCompare() override { return *data_compare_; }
  TMyDatabase& SourceDatabase() override;
  TMyDatabase& TargetDatabase() override;
  TfmMultiThreadDialog* ShowProgress(int frame_count) override;
  void HideProgress() override;
  TfmMultiThreadDialog* ProgressDialog() override { return progress_dialog_; }
  TBusyGuard& BusyGuard() override { return busy_guard_; }
  void UpdateButtons() override;
  bool Compared() const override { return compared_; }
  void SetCompared(bool value) override { compared_ = value; }
  bool ScriptChanged() const override { return script_changed_; }
  void SetScriptChanged(bool value) override { script_changed_ = value; }
  void SetCorrespondenceNotFound() override { correspondence_not_found_ = true; }
  bool LoadingTemplate() const override { return !template_file_name_.empty(); }
  bool ClosingAfterWork() const override { return close_after_work_; }

  // ---- IWizardOptionControls ----
  bool IsChecked(TOptionCheck control) const override;
  void SetChecked(TOptionCheck control, bool value) override;
  QVariant SpinValue(TOptionSpin control) const override;
  void SetSpinValue(TOptionSpin control, std::int32_t value) override;
  std::string Text(TOptionText control) const override;
  void SetText(TOptionText control, const std::string& value) override;
  // The page control behind an option.
  QAbstractButton* OptionButton(TOptionCheck control) const;
  QSpinBox* OptionSpin(TOptionSpin control) const;
  QLineEdit* OptionEdit(TOptionText control) const;
  void NewTableOptionChanged() override;
  void SyncDirectionChanged() override;

  // ---- Navigation ----
  int PageIndex() const;
  void SetPageIndex(int index);
  void buNextClick();
  void buBackClick();
  // After a page change: header, buttons, the Next caption.
  void pcWizardChange();
  // Some work holds a scope of the busy guard.
  bool Busy() const { return busy_guard_.Busy(); }
  // Next and Back pass over the page now (only the script page ever is, when cbLoadScript is
  // not ticked).
  bool IsSkipped(int page) const;

  // ---- Table locks of the comparison (lock-tables option) ----
  // Whether the engine holds its read locks on the compared tables now.
  bool TablesLocked() const;
  // Lets go of them on both sides (UNLOCK TABLES), when held; a failed unlock is not reported
  // (the server lets go of a session's locks when the session ends).
  void ReleaseTableLocks();
  // After a page change or a change of the locks: back on the correspondence page (or before
  // it) the locks go; the results, options and script pages show laTablesLocked while they
  // are held.
  void UpdateTableLocks();

  // ---- Texts ----
  void UpdateHeader();
  QString GetStepText() const;
  // Every text set in code anew: at construction and after each change of the language.
  virtual void RefreshTexts();
  virtual QString GetBothConnectCaption() const;

  // Next is enabled on the connection page by the frames' input (nothing while Busy).
  void CheckConnectionInput();
  // Shows the preferences dialog when show is set; true when it was shown and left with OK.
  bool ShowPreferences(bool show);
  void ApplyFonts();
  // Help of the current page: topic 2100 + 10 * (page + 1).
  int HelpTopic() const;

  // ---- Templates ----
  // The program's first argument: loaded as a template when the window first shows, when it
  // does not begin with "-" or "/" and names an existing file.
  void SetStartTemplate(const std::string& argument) { start_template_ = argument; }
  // Reads the job from a template and replays Next up to the script (see the header comment of
  // the file). Raises when the file is missing or belongs to another product; errors of the
  // replayed steps are shown and end the replay on the page reached.
  virtual void LoadTemplate(const std::string& file_name);
  // The open dialog, then LoadTemplate; the name joins the recently used templates. Nothing
  // while Busy.
  void miLoadClick();
  // The save dialog, then the whole job into the file it names (written beside it and renamed
  // over it, so a failed save keeps the old file). Errors are shown. Nothing while Busy.
  void SaveTemplate();
  // The recently used templates as the items of the reopen submenu.
  void pmToolsPopup();
  // Where the open dialog of Load template starts: the folder of the most recent template, or
  // the program's folder (where a template saved under a bare name goes).
  QString TemplatesFolder() const;
  // Puts the engine's table pairs into the correspondence trees.
  void RefreshTablePairs();

  // The log of the synchronization page.
  virtual void ClearLog();
  virtual void AddToLog(const QString& text);

  // ---- Virtual operations of a database family ----
  virtual void AssignSpecOptions() {}
  virtual QString FormatDatabaseName(const QString& name) const { return name; }
  virtual bool AfterConnect() { return true; }
  virtual void DoAlterCompare() {}

  // The parts of the window the tests and the pages reach.
  TWizardInfoPanel* wiHeader = nullptr;
  QWidget* paButtons = nullptr;
  QPushButton* buHelp = nullptr;
  QToolButton* buTools = nullptr;
  QPushButton* buBack = nullptr;
  QPushButton* buNext = nullptr;
  QPushButton* buExit = nullptr;
  // "Tables are locked for reading until synchronization", above the buttons.
  QLabel* laTablesLocked = nullptr;
  // Shown over the hidden pages while a template replays: the template's name and the step.
  QLabel* laLoadingTemplate = nullptr;
  QWidget* paLeftSide = nullptr;
  QLabel* imgLogo = nullptr;
  QStackedWidget* pcWizard = nullptr;
  QWidget* tsWelcome = nullptr;
  TfruStartWizard* StartFrame = nullptr;
  TConnectionPage* tsConnect = nullptr;
  TCorrespondencePage* tsSetEqual = nullptr;
  TResultsPage* tsResultCompare = nullptr;
  TSyncOptionsPage* tsPrepareSinh = nullptr;
  TScriptPage* tsSyncScript = nullptr;
  TSyncLogPage* tsSynchronize = nullptr;
  QMenu* pmTools = nullptr;
  QAction* miLoad = nullptr;
  QAction* miSave = nullptr;
  QAction* miPref = nullptr;
  QMenu* miReopenTemplate = nullptr;
  QTimer* Timer = nullptr;
  TZanvoFormLocalizer* ZanvoFormLocalizer = nullptr;

  TConnectionPage& ConnectionPage() { return *tsConnect; }
  TCorrespondencePage& CorrespondencePage() { return *tsSetEqual; }
  TResultsPage& ResultsPage() { return *tsResultCompare; }
  TSyncOptionsPage& SyncOptionsPage() { return *tsPrepareSinh; }
  TScriptPage& ScriptPage() { return *tsSyncScript; }
  TSyncLogPage& SyncLogPage() { return *tsSynchronize; }
  // The script is to be made again (an option, the pairs or the results changed).
  void ScriptOutdated();
  TComparisonRun& ComparisonRun() { return *comparison_run_; }

 protected:
  // Builds the window (everything that needs the virtual operations).
  virtual void Construct();
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  void FormShow();
  void FormActivate();
  // Asks (when ConfirmExit is set) and saves the options; false keeps the window open.
  bool FormClose();
  // Closing while the progress dialog is up: asks whether to stop the work and close once it
  // has stopped, without holding the work up meanwhile (the question stays open while the work
  // goes on); Yes presses the dialog's Cancel and the window closes when the work has ended,
  // without a further box but a failure's; No gives the keyboard back to the dialog. Nothing
  // while the work is being stopped already. Work that ends while the question is open takes
  // the question away (HideProgress) and ends as after Yes.
  void AskToStopAndClose();
  // Closes the window after the work the user stopped: at once, or, while a box is open (the
  // failure that ended the work), once that box has gone.
  void CloseAfterWork();
  void TimerTimer();
  void buHelpClick();
  // Gives the focus to the first field of the current page (Next on a page without controls),
  // unless a control of the page has it.
  void FocusFirstField();
  // The minimum size: the design size, or more where the pages' texts need it; a window
  // smaller than that grows, and goes back to the size the user gave it when its pages need
  // less again (so that a growth never outlives its cause, nor is kept at the next start).
  void UpdateMinimumSize();

 private:
  // While a template replays: what Next does on that page ("Comparing the tables...").
  static QString TemplateStepText(int page);
  // On the correspondence page: Next enabled exactly when the engine can compare; otherwise the
  // page and the button's tip say which pairs hold it back and why.
  void UpdateCompareNext();
  void BuildControls();
  void SaveSettings();
  // The job options into the store, as one change.
  void SaveOptions();
  // The window's size and place (with its maximized state) in the preferences key's value
  // kPlacementValue: written with the settings when the window goes, taken back when it is
  // made.
  void SavePlacement();
  void RestorePlacement();
  // Next's work and move; false when the work failed (the error was shown) or was declined.
  bool NextStep();
  // The index is one of a page; the page at an index of pcWizard.
  bool IsPage(int index) const;
  TWizardPage& Page(int index) const { return *pages_.at(static_cast<std::size_t>(index)); }
  // The first page from page in the direction step (+1, -1) that is not skipped; -1 when none.
  int FollowingPage(int page, int step) const;
  // Moves to the page and enters it by the move; an error of entering is shown.
  void MoveTo(int page, TPageMove move);
  // Tools, Back and Next enabled or not (Back never on the welcome page).
  void SetButtonsEnabled(bool value);
  // The busy guard's lock taken or let go: its controls disabled or enabled again.
  void BusyLockChanged(TBusyLock lock, bool locked);
  // What the pages' work means for the other pages: a connect of Next (before: the pairs by name
  // as they were), the comparison of Next, the script created (or fitting still) on Next.
  void DatabasesConnected(const TPairsByName& before);
  void ComparePairs();
  void ScriptReady();
  // After a run of the script: the results are from before it. The results page's Compare
  // again: the pairs compared anew (no question), the first pair shown.
  void TablesSynchronized();
  void CompareAgain();
  // Next on the options page, before the script is made: when the direction chosen there is not
  // the one the results were compared in, the pairs are compared again (without the question)
  // in the chosen one. Errors and the silent abort of a Cancel propagate (the page stays).
  void CompareForTheDirection();
  // On the synchronization page after a run of this comparison's script that may have changed
  // the tables (it went through to the end, or it stopped part way after a COMMIT): Next
  // (Synchronization) is disabled and does nothing until a new comparison.
  bool ScriptRunRefused() const;
  // What the header and the button's tip then say (why: the run went through, or it stopped
  // after changing the tables).
  QString ScriptRunText() const;
  // Adds a template file name to the recently used ones unless it names a file already there.
  void RememberTemplate(const std::string& file_name);

  class TTextsRefresher;
  std::unique_ptr<TTextsRefresher> texts_refresher_;
  std::unique_ptr<TWizardOptions> options_;
  std::unique_ptr<TDataCompare> data_compare_;
  std::unique_ptr<TComparisonRun> comparison_run_;
  TfmMultiThreadDialog* progress_dialog_ = nullptr;
  // The busy state; its scope for the progress dialog lives as long as the dialog (declared after
  // the guard, so that it goes first).
  TBusyGuard busy_guard_;
  std::optional<TBusyScope> progress_busy_;
  // The pages in the order of pcWizard.
  std::vector<TWizardPage*> pages_;
  // Closing was asked for during work that the user then stopped: the window closes (without
  // the exit question) as soon as the work has ended.
  bool close_after_work_ = false;
  // The question whether to stop the work and close, while it is open.
  QPointer<QWidget> close_question_;

  QWidget* saved_focus_ = nullptr;
  // The size the user gave the window (or the design size, or the size it was left at last
  // time); empty until the window has had a size. Sizes the window takes for its pages' needs
  // (UpdateMinimumSize, while growing_ is set) do not count.
  QSize user_size_;
  bool growing_ = false;
  bool script_changed_ = false;
  bool compared_ = false;
  // A run of the last comparison's script may have changed the tables (TablesSynchronized);
  // script_run_stopped_: that run stopped before the end of the script. A new comparison
  // (ComparePairs) ends both.
  bool script_run_ = false;
  bool script_run_stopped_ = false;
  // The direction (TargetToSource) the last comparison paired the keys in; none before a
  // comparison has ended (or while one runs). No script of the other direction is written from
  // its results (CompareForTheDirection).
  std::optional<bool> compared_direction_;
  bool first_activation_ = true;
  bool first_show_ = true;
  bool correspondence_not_found_ = false;
  bool constructed_ = false;
  std::string template_file_name_;
  std::string start_template_;
  // The sides as the last connect described them ("<database> on <host>"); empty before.
  QString source_side_;
  QString target_side_;
  // ConnectedDatabases of the last connect; the pairs belong to these databases.
  std::string connected_databases_;
};

// The MySQL wizard window.
class TMyWizardForm : public TWizardForm {
  Q_OBJECT

 public:
  explicit TMyWizardForm(QWidget* parent = nullptr);

  void AssignSpecOptions() override;
  void DoAlterCompare() override;

 protected:
  void Construct() override;
};

}  // namespace dv
