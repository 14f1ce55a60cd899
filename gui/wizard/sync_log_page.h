// Page 6 of the wizard window (tsSynchronize): the synchronization run and its log. Next on
// this page (Synchronize) runs the script on the database being changed; the log memo reResult
// collects "Executing script...", the error entries, the interruption line and a summary of
// the run: whether it failed (it stopped by itself before the end of the script), was complete
// with errors or complete (a run the user stopped has the interruption line instead), where a
// stopped run stopped, how many statements ran, failed, were rolled back or are not known (the
// counts of a stopped run reach the statement it stopped at). A run that stopped by itself or
// had a failed statement ends with an error box whose heading is the log's (failed, or complete
// with errors), with the counts; the user's own stop (Cancel) is no failure: one box says what
// the log says (interrupted by the user, where, the counts); only a run without any failure ends
// with "Synchronization complete!". A pair ticked for the synchronization that the script has no
// statements for (its SyncProblem: keys that clash in the destination) is named with its reason
// at the end of the log and in the box, which is then a warning: the counts are not its. When
// the window closes once the run has stopped (IWizardHost::ClosingAfterWork), only a failure has
// its box (a run that failed, or had a failed statement, before the user's stop took effect),
// with the log, which goes with the window, as its details; the window goes once the box has
// been read.
//
// Counting: the engine's tally (compare/script/script_tally.h), which the console program
// prints as well: every statement reported run counts as executed but a COMMIT, every statement
// reported failed as failed; statements the server undid afterwards leave the executed count. A
// failure that no statement report covers (ExecuteScript itself raised: no script, a lost
// connection, a failed COMMIT, a script file that could not be read) is written into the log
// and makes the run one "with errors" as well.
//
// The log is the script editor's kind of memo (TSQLUniMemo) without its gutter and read-only:
// the editor's key commands (moving, selecting, copying, bookmarks, Ctrl+I search), Find
// (Ctrl+F) and Find next (F3) through the find dialog, and the data font work on the log as on
// the script (the window applies the font to both).
//
// The window binds the engine's execution events (AttachEngineEvents) and connects the options
// page's ScriptOutdated to ClearLog. As the last page of the wizard (TWizardPage), Next runs
// Synchronize and stays.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "compare/engine/compare_types.h"
#include "compare/script/script_tally.h"
#include "dataaccess/client/statement_warnings.h"
#include "gui/editor/find_replace_dialog.h"
#include "gui/wizard/wizard_page.h"

class QCheckBox;
class QLabel;

namespace dv {

class Exception;
class IWizardHost;
class TObject;
class TSQLUniMemo;

class TSyncLogPage : public QWidget, public TWizardPage {
  Q_OBJECT

 public:
  explicit TSyncLogPage(IWizardHost& host, QWidget* parent = nullptr);

  QLabel* laLogDescr = nullptr;         // "Data synchronization log"
  QCheckBox* cbAbortOnError = nullptr;  // on
  QCheckBox* cbDetailErrors = nullptr;  // on
  TSQLUniMemo* reResult = nullptr;      // the log, read-only, without gutter

  // Next: Synchronize.
  void Leave(TPageMove move) override;

  void ClearLog();
  // Appends text at the end of the log; CR LF and LF both end a line.
  void AddToLog(const QString& text);
  // The log's text, lines ended by LF.
  QString LogText() const;

  // Runs the script with the progress dialog shown and writes the summary into the log; then
  // a failed run's error box ("Synchronization failed!" with the counts), the box of the user's
  // stop ("Synchronization interrupted by user!" with the counts), or, while the options'
  // ViewCompleteMessage is set, "Synchronization complete!" with the box "Don't show this
  // message"; while the window closes after the run, only a failure's box, with the log as its
  // details. Raises nothing from the run: what happened is in the log.
  void Synchronize();
  // After every run of the script (complete, failed or stopped: the tables may have changed).
  std::function<void()> OnSynchronized;

  // Counters of the last run.
  bool HadErrors() const { return error_; }
  std::int64_t ExecutedCount() const { return tally_.Executed(); }
  std::int64_t FailedCount() const { return tally_.Failed(); }
  // Whether the last run may have changed the tables: a statement was kept, or whether some
  // were kept is not known. A run whose statements all failed or were rolled back left them as
  // they were.
  bool TablesMayHaveChanged() const { return tally_.Executed() > 0 || tally_.NotKnown() > 0; }
  // Whether the last run went through to the end of the script (with or without failed
  // statements), not stopped by a failure or by the user.
  bool RanToTheEnd() const { return ran_to_the_end_; }

  // Binds OnBeforeScriptExecute, OnScriptExecuting, OnExecuteError, OnScriptRolledBack and
  // OnScriptWarnings to the handlers below.
  void AttachEngineEvents();
  // "Executing script..." as progress text and into the log.
  void DoBeforeScriptExecute(TObject* sender);
  // After each statement that ran: progress, the executed counter; a cancel in the dialog
  // stops the run through the engine's CancelScript, which also ends a statement that waits
  // (for another session's lock) while the dialog's Cancel is pressed; the log then says
  // "Synchronization interrupted by user!" and that the block since the last COMMIT was rolled
  // back, and the stop is told at the statement that was running.
  void DoScriptExecuting(TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                         const std::string& action_process, bool& abort);
  // A statement failed: its entry (with cbDetailErrors), the error flag, the failed counter.
  virtual void DoExecuteError(TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                              const std::u16string& statement, const Exception& error);
  // The server undid statements counted as executed: they leave the counter; a block that runs
  // again or has failed says so in the log.
  void DoScriptRolledBack(TObject* sender, std::int64_t undone, TScriptRollback what,
                          const Exception& reason);
  // The server changed values of a statement on the way in: the statement and its warnings
  // into the log (the run's last line counts such statements).
  void DoScriptWarnings(TObject* sender, const std::string& statement,
                        const TStatementWarnings& warnings);

 protected:
  // Run just before the engine executes the script, after the counters were reset. Nothing
  // here.
  virtual void PrepareExecution();

 private:
  // The log as a box's details: its start when it is very long.
  QString LogForBox() const;

  // Find (Ctrl+F) and Find next (F3) on the log.
  void FindClick();
  void FindNextClick();

  IWizardHost& host_;
  TFindOptions find_;
  bool error_ = false;
  TScriptTally tally_;
  // A report of this run stops it (a failure with cbAbortOnError, the user's stop): the
  // exception ExecuteScript then raises is that stop, not a failure of its own.
  bool stop_reported_ = false;
  bool ran_to_the_end_ = false;
  // The statements the script holds.
  std::int64_t script_statements_ = 0;
};

}  // namespace dv
