// Page 6 of the wizard window: the synchronization run and its log.
#include "gui/wizard/sync_log_page.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeySequence>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "baseapp/lang_strings.h"
#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "compare/script/script_execution.h"
#include "dataaccess/client/mysql_client_api.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/editor/sql_editor_memo.h"
#include "gui/lang_text.h"
#include "gui/preferences/wizard_options.h"
#include "gui/wizard/sync_progress.h"
#include "gui/wizard/wizard_host.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Why each pair ticked for the synchronization got no statements (its SyncProblem), a line each.
std::vector<std::string> PairsLeftOut(const TDataCompare& engine) {
  std::vector<std::string> left_out;
  const TCompareTables& pairs = engine.TableList();
  for (int i = 0; i < pairs.Count(); ++i) {
    const TCompareTable* pair = pairs.GetItem(i);
    if (!pair->Synchronize) continue;
    if (std::string problem = pair->SyncProblem(); !problem.empty())
      left_out.push_back(std::move(problem));
  }
  return left_out;
}

}  // namespace

TSyncLogPage::TSyncLogPage(IWizardHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  setObjectName(QStringLiteral("tsSynchronize"));
  laLogDescr = new QLabel(QStringLiteral("Data synchronization log"), this);
  laLogDescr->setObjectName(QStringLiteral("laLogDescr"));
  cbAbortOnError = new QCheckBox(QStringLiteral("&Abort synchronization on error"), this);
  cbAbortOnError->setObjectName(QStringLiteral("cbAbortOnError"));
  cbAbortOnError->setChecked(true);
  cbDetailErrors = new QCheckBox(QStringLiteral("&Detailed error messages"), this);
  cbDetailErrors->setObjectName(QStringLiteral("cbDetailErrors"));
  cbDetailErrors->setChecked(true);
  reResult = new TSQLUniMemo(this);
  reResult->setObjectName(QStringLiteral("reResult"));
  reResult->SetGutterVisible(false);
  reResult->setEolMode(QsciScintilla::EolUnix);
  reResult->setReadOnly(true);
  // The log is written by the run only: nothing to undo.
  reResult->SendScintilla(QsciScintilla::SCI_SETUNDOCOLLECTION, 0UL);

  // The script editor's Find and Find next, on the log.
  auto* find = new QAction(this);
  find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QAction::triggered, this, &TSyncLogPage::FindClick);
  auto* find_next = new QAction(this);
  find_next->setShortcut(QKeySequence(Qt::Key_F3));
  find_next->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(find_next, &QAction::triggered, this, &TSyncLogPage::FindNextClick);
  addActions({find, find_next});

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(laLogDescr);
  layout->addWidget(reResult, 1);
  layout->addWidget(cbAbortOnError);
  layout->addWidget(cbDetailErrors);
}

void TSyncLogPage::Leave(TPageMove move) {
  if (move == TPageMove::kNext) Synchronize();
}

void TSyncLogPage::ClearLog() {
  reResult->setReadOnly(false);
  reResult->clear();
  reResult->setReadOnly(true);
}

void TSyncLogPage::AddToLog(const QString& text) {
  QString lines = text;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // The memo is read-only for the user; the run writes at its end, where the caret stays.
  reResult->setReadOnly(false);
  reResult->append(lines);
  reResult->setReadOnly(true);
  reResult->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
}

QString TSyncLogPage::LogText() const {
  return reResult->text();
}

void TSyncLogPage::FindClick() {
  FindWithDialog(*reResult, find_, this);
}

void TSyncLogPage::FindNextClick() {
  FindNextInEditor(*reResult, find_, this);
}

void TSyncLogPage::PrepareExecution() {}

void TSyncLogPage::Synchronize() {
  // An exception left the run: it stopped before the end of the script; the user stopped it.
  bool stopped = false;
  bool user_stopped = false;
  // What the log says about the stop, a line each.
  std::string stop_notes;
  {
    // A statement that waits for another session's lock says so in the progress dialog, which
    // stays alive meanwhile.
    const TScriptProgress progress(host_, /*lock_wait_note=*/true);
    TDataCompare& engine = host_.DataCompare();
    // Cancel stops the run at once, also a statement that waits for another session's lock.
    auto* my_engine = dynamic_cast<TMyDataCompare*>(&engine);
    const auto pump = [this, my_engine] {
      QCoreApplication::processEvents();
      if (my_engine && ProgressCancelled(host_.ProgressDialog())) my_engine->CancelScript();
    };
    host_.Options().AssignToDataCompare(engine);
    ClearLog();
    error_ = false;
    tally_.Reset();
    stop_reported_ = false;
    script_statements_ = engine.ScriptStatementCount();
    try {
      PrepareExecution();
      const myapi::TWaitPumpScope wait_pump(pump);
      engine.ExecuteScript();
    } catch (const std::exception& error) {
      stopped = true;
      const std::string message = error.what();
      user_stopped = dynamic_cast<const EExecutingAbort*>(&error) != nullptr;
      if (user_stopped)
        AddToLog(QString::fromStdString(
            "\r\n" + LangStd("sLogOperationAborted", "Synchronization interrupted by user!")));
      if (stop_reported_ || user_stopped) {
        // The stop of a reported failure or of the user: the log gets what it kept.
        for (const std::string note : TDataCompare::StopNotes()) {
          if (!EndsWith(message, note)) continue;
          AddToLog(QString::fromStdString("\r\n" + note));
          stop_notes += "\n" + note;
        }
      } else {
        // No statement report covers this failure: it is one of the run's errors.
        error_ = true;
        AddToLog(
            QString::fromStdString("\r\n" + LangStd("sError", "ERROR:") + " " + message + "\r\n"));
      }
    }
  }

  // Where it stopped, which the counts reach.
  if (stopped) {
    const TDataCompare& engine = host_.DataCompare();
    tally_.RunStopped(engine.StoppedAtStatement(), engine.StoppedAtLine());
  }
  // A script file another program changed since the run began holds what that program wrote:
  // Next on the options page makes the script anew instead of showing that file.
  if (host_.DataCompare().ScriptChangedSinceRun()) host_.SetScriptChanged(true);
  ran_to_the_end_ = !stopped;
  if (OnSynchronized) OnSynchronized();

  // A run the user stopped was interrupted, as the log says already; one that stopped by itself
  // failed; one that went through to the end is complete, with errors when statements failed on
  // the way.
  // The box of a run that failed or had errors says it in the same words.
  const std::string ended =
      user_stopped ? std::string()
      : stopped    ? LangStd("sSynchronizeFailedLog", "Synchronization failed")
                   : LangStd("sSynchronizeComplete", "Synchronization complete") +
                      (error_ ? " " + LangStd("sWithErrors", "with errors") : std::string());
  const std::string outcome =
      ended.empty() || stopped
          ? ended
          : ended + ChangedByServerNote(host_.DataCompare().ScriptChangedByServerCount());
  const bool failed = tally_.Failed() > 0;
  // A failure the statements' reports do not cover fails the run as well.
  const bool told_as_failure = error_ || (stopped && !user_stopped);
  // The pairs the script has no statements for, though ticked: the run's counts are not theirs.
  const std::vector<std::string> left_out = PairsLeftOut(host_.DataCompare());
  std::string left_out_text;
  if (!left_out.empty()) {
    left_out_text = FormatLangString("sPairsNotSynchronized", "Table pairs not synchronized (%d):",
                                     {static_cast<long long>(left_out.size())});
    for (const std::string& problem : left_out) left_out_text += "\n" + problem;
  }
  // The counts are of the statements the run reached; a stopped run's reach the statement it
  // stopped at.
  std::string counts = tally_.ExecutedLine() + tally_.OutcomeLines("\r\n\r\n");
  const std::string where = stopped ? tally_.StopLine(script_statements_) : std::string();
  if (!where.empty()) counts = where + "\r\n" + counts;
  AddToLog(QString::fromStdString("\r\n" + (outcome.empty() ? std::string() : outcome + "\r\n") +
                                  counts + (failed ? "\r\n" : "\r\n\r\n")));
  // Last, so that the end of the log does not read as if every ticked pair was synchronized.
  if (!left_out_text.empty()) AddToLog(QString::fromStdString(left_out_text + "\n"));

  // The user closes the window, which goes once the run has stopped: the box of the user's own
  // stop and the note of a complete run are left out, but a failure is told before the window
  // goes. The log goes with the window: the box holds it as its details.
  const bool closing = host_.ClosingAfterWork();
  if (closing && !told_as_failure) return;
  const QString details = closing ? LogForBox() : QString();
  TWizardOptions& options = host_.Options();
  // What ran and what failed, as the log has it.
  std::string tally = (where.empty() ? std::string() : where + "\n") + tally_.ExecutedLine() +
                      tally_.OutcomeLines("\n");
  if (!left_out_text.empty()) tally += "\n\n" + left_out_text + "\n";
  tally += "\n" + LangStd("sSeeSynchronizationLog", "The synchronization log tells what happened.");
  if (user_stopped) {
    // The user's own stop is no failure: one box says what the log says.
    TMsgDlgButtons buttons{TMsgDlgBtn::mbOK};
    if (!details.isEmpty()) buttons.Include(TMsgDlgBtn::mbDetails);
    MessageDlgEx(QString::fromStdString(
                     LangStd("sLogOperationAborted", "Synchronization interrupted by user!") +
                     stop_notes + "\n\n" + tally),
                 error_ ? TMsgDlgType::mtWarning : TMsgDlgType::mtInformation, buttons, 0,
                 details);
  } else if (told_as_failure) {
    // Whatever the options say, a failed run is told as one, with what ran and what failed,
    // in the words of the log's last line: failed where it stopped, complete with errors where
    // it went on to the end of the script.
    ErrorMessage(QString::fromStdString(ended + "!\n\n" + tally), details);
  } else if (!left_out_text.empty()) {
    // Complete for the pairs it had statements for; whatever the options say, the pairs left out
    // are told.
    MessageDlgEx(QString::fromStdString(
                     LangStd("sSynchronizeComplete", "Synchronization complete") + "!\n\n" + tally),
                 TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, 0);
  } else if (options.ViewCompleteMessage) {
    bool dont_show = false;
    MessageDlgWithCheck(
        QString::fromStdString(LangStd("sSynchronizeComplete", "Synchronization complete") + "!"),
        TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, 0,
        QString::fromStdString(LangStd("sDontShowMessage", "Don't show this message")), dont_show);
    options.ViewCompleteMessage = !dont_show;
  }
}

QString TSyncLogPage::LogForBox() const {
  // A run with very many failed statements writes a long log: the box holds its start, where
  // the first failures are (the counts are in the box's text).
  constexpr int kMaxChars = 100000;
  const QString log = LogText();
  if (log.size() <= kMaxChars) return log;
  return log.left(kMaxChars) + QStringLiteral("\n...");
}

void TSyncLogPage::AttachEngineEvents() {
  TDataCompare& engine = host_.DataCompare();
  engine.OnBeforeScriptExecute = [this](TObject* sender) { DoBeforeScriptExecute(sender); };
  engine.OnScriptExecuting = [this](TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                                    const std::string& action, bool& abort) {
    DoScriptExecuting(sender, rec_no, record_count, action, abort);
  };
  engine.OnExecuteError = [this](TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                                 const std::u16string& statement, const Exception& error) {
    DoExecuteError(sender, rec_no, record_count, statement, error);
  };
  engine.OnScriptRolledBack = [this](TObject* sender, std::int64_t undone, TScriptRollback what,
                                     const Exception& reason) {
    DoScriptRolledBack(sender, undone, what, reason);
  };
  engine.OnScriptWarnings = [this](TObject* sender, const std::string& statement,
                                   const TStatementWarnings& warnings) {
    DoScriptWarnings(sender, statement, warnings);
  };
}

void TSyncLogPage::DoScriptWarnings(TObject*, const std::string& statement,
                                    const TStatementWarnings& warnings) {
  AddToLog(QString::fromStdString("\r\n" + ChangedByServerReport(statement, warnings) + "\r\n"));
}

void TSyncLogPage::DoBeforeScriptExecute(TObject*) {
  const QString text = QString::fromStdString(LangStd("sScriptExecuting", "Executing script..."));
  ProgressSetAction(host_.ProgressDialog(), text);
  AddToLog(text);
}

void TSyncLogPage::DoScriptExecuting(TObject*, std::int64_t rec_no, std::int64_t record_count,
                                     const std::string& action_process, bool& abort) {
  TfmMultiThreadDialog* dialog = host_.ProgressDialog();
  if (ProgressMax(dialog) <= 1) ProgressSetMax(dialog, record_count);
  ProgressSetPosition(dialog, rec_no);
  // The engine stops the run where the Cancel finds it (CancelScript): here, or at a statement
  // the Cancel ended on the server, which is still to be reported.
  abort = false;
  if (ProgressCancelled(dialog)) {
    if (auto* engine = dynamic_cast<TMyDataCompare*>(&host_.DataCompare()))
      engine->CancelScript();
    else
      abort = true;
  }
  tally_.StatementDone(action_process);
  QCoreApplication::processEvents();
}

void TSyncLogPage::DoExecuteError(TObject*, std::int64_t, std::int64_t,
                                  const std::u16string& statement, const Exception& error) {
  if (cbDetailErrors->isChecked() && !dynamic_cast<const EExecutingAbort*>(&error)) {
    std::string entry = "\r\n" + LangStd("sError", "ERROR:") + " " + error.Message() + "\r\n";
    if (!statement.empty())
      entry += FormatLangString("sLogStatement", "\r\nStatement: \r\n%s", {Utf16ToUtf8(statement)});
    entry += "\r\n" + std::string(34, '.') + "\r\n";
    AddToLog(QString::fromStdString(entry));
  }
  error_ = true;
  tally_.StatementFailed(statement, error);
  // With abort-on-error (or on a lost connection) this failure ends the run: the exception that
  // follows is its stop.
  if (host_.DataCompare().SyncOptions().AbortOnError ||
      IsConnectionLostFailure(error))
    stop_reported_ = true;
  QCoreApplication::processEvents();
}

void TSyncLogPage::DoScriptRolledBack(TObject*, std::int64_t undone, TScriptRollback what,
                                      const Exception& reason) {
  tally_.RolledBack(undone, what);
  if (what == TScriptRollback::kRunAgain) {
    AddToLog(QString::fromStdString("\r\n" + reason.Message() + "\r\n" +
                                    TDataCompare::BlockRunAgainNote() + "\r\n"));
  } else if (what == TScriptRollback::kBlockFailed) {
    error_ = true;
    AddToLog(QString::fromStdString("\r\n" + LangStd("sError", "ERROR:") + " " + reason.Message() +
                                    "\r\n" + TDataCompare::BlockFailedNote() + "\r\n"));
  }
}

}  // namespace dv
