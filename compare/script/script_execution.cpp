#include "compare/script/script_execution.h"

#include <algorithm>

#include "baseapp/lang_strings.h"
#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "dataaccess/client/batch_sql.h"
#include "dataaccess/client/http_tunnel.h"
#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/sql/statement_kind.h"
#include "metadata/mysql/my_database.h"
#include "platform/text_conv.h"
#include "platform/variant.h"

namespace dv {

namespace {

// Without the blanks and control characters at its front.
std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  return text;
}

// The server's text of a failed statement, without the place in the script the batch executor
// adds: the progress reports already number the statement.
std::string StatementErrorText(const Exception& error) {
  if (const auto* batch_error = dynamic_cast<const EBatchSqlError*>(&error))
    return batch_error->ServerMessage();
  return error.Message();
}

int ErrorCodeOf(const Exception& error) {
  const auto* database_error = dynamic_cast<const EDatabaseError*>(&error);
  return database_error ? database_error->ErrorCode() : 0;
}

bool IsConnectionLost(const Exception& error) {
  const int code = ErrorCodeOf(error);
  return code > 0 && IsConnectionLostError(static_cast<unsigned int>(code));
}

constexpr int kQueryInterruptedError = 1317;  // ER_QUERY_INTERRUPTED (KILL QUERY)
constexpr int kDeadlockError = 1213;         // ER_LOCK_DEADLOCK
constexpr int kServerGoneError = 2006;       // CR_SERVER_GONE_ERROR
constexpr int kLockWaitTimeoutError = 1205;  // ER_LOCK_WAIT_TIMEOUT

// The first statement a front end names of a failure: this many characters of it.
constexpr std::size_t kNamedStatementLength = 200;

// The statement's first characters (UTF-8 kept whole), control characters as escapes.
std::string NamedStatementText(std::string_view statement) {
  std::string text;
  std::size_t characters = 0;
  std::size_t at = 0;
  const auto hex = [](unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
      out += kDigits[(value >> shift) & 15];
    return out;
  };
  while (at < statement.size() && characters < kNamedStatementLength) {
    const auto byte = static_cast<unsigned char>(statement[at]);
    std::size_t length = 1;
    if (byte >= 0xF0)
      length = 4;
    else if (byte >= 0xE0)
      length = 3;
    else if (byte >= 0xC0)
      length = 2;
    length = std::min(length, statement.size() - at);
    ++characters;
    if (length == 1) {
      // A line end is the statement's layout (the script writes every value's own line ends as
      // escapes): a blank, so that the name reads as one line without escapes in it.
      if (byte == '\n' || byte == '\r') {
        if (!text.empty() && text.back() != ' ') text += ' ';
      } else if (byte == '\t')
        text += "\\t";
      else if (byte < 0x20 || byte == 0x7F || byte >= 0x80)
        text += "\\x" + hex(byte, 2);
      else
        text += static_cast<char>(byte);
      ++at;
      continue;
    }
    const std::u16string unit = Utf8ToUtf16(statement.substr(at, length));
    const unsigned code = unit.size() == 1 ? unit[0] : 0x10000;
    // C1 controls, line and paragraph separators, and the marks that turn the text's direction.
    if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
        (code >= 0x200E && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
        (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF)
      text += "\\u" + hex(code, 4);
    else
      text += statement.substr(at, length);
    at += length;
  }
  if (at < statement.size())
    text += "...";
  else
    while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Whether the database still has its session on the server: a ping on it answers. A session
// the server has dropped (it was restarted, the connection was killed or timed out) does not;
// through an HTTP tunnel every request is a session of its own.
bool SessionAnswers(TMyDatabase& database) {
  if (database.GetUseHttpTunnel()) return true;
  if (!database.GetConnected()) return false;
  TZMySqlTransact& transaction = database.Transaction();
  if (!transaction.Connected()) return true;  // the next statement opens one
  try {
    transaction.CheckConnection();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

bool IsConnectionLostFailure(const Exception& error) {
  return IsConnectionLost(error);
}

namespace {

// FailedStatementText of a statement whose table is known (statement: its text, or its head).
std::string FailedStatementText(std::string_view table, std::string_view statement) {
  std::string text;
  if (!table.empty()) text = "table " + NamedStatementText(table) + ", ";
  return text + "statement: " + NamedStatementText(SkipBlanks(statement));
}

// Of a statement longer than this (UTF-16 units) the run keeps the head only as UTF-8: enough
// for the characters a failure report names.
constexpr std::size_t kStatementHeadLength = 1024;
static_assert(kStatementHeadLength >= 2 * kNamedStatementLength + 2);

}  // namespace

std::string FailedStatementText(std::string_view statement) {
  return FailedStatementText(StatementTable(statement), statement);
}

std::string ChangedByServerCount(std::int64_t statements) {
  if (statements <= 0) return {};
  return statements == 1
             ? FormatLangString("sChangedByServerOne",
                                "%d statement was changed by the server on the way in",
                                {statements})
             : FormatLangString("sChangedByServerMany",
                                "%d statements were changed by the server on the way in",
                                {statements});
}

std::string ChangedByServerNote(std::int64_t statements) {
  if (statements <= 0) return {};
  std::string above;
  GetLangString("sChangedByServerWarningsAbove", "(warnings above)", above);
  return "; " + ChangedByServerCount(statements) + " " + above;
}

std::string ChangedByServerReport(const std::string& statement,
                                  const TStatementWarnings& warnings) {
  std::string text = FormatLangString(
      "sChangedByServerReport", "The server changed values of a statement on the way in: %s",
      {statement});
  // The server's texts may quote the values: each stays on its line, its control characters
  // written as escapes.
  for (const std::string& message : warnings.Messages)
    text += "\r\n  " + NamedStatementText(message);
  if (warnings.Count > warnings.Messages.size()) {
    const std::uint64_t more = warnings.Count - warnings.Messages.size();
    text += "\r\n  " + (warnings.Messages.empty()
                             ? FormatLangString("sChangedByServerWarnings", "(%d warnings)", {more})
                             : FormatLangString("sChangedByServerMoreWarnings",
                                                "(%d more warnings)", {more}));
  }
  return text;
}

void TDataCompare::ExecuteScript() {
  if (!script_) throw EDataCompare("Cannot assigned script");
  // What another program wrote into the file while a run read it never runs.
  if (ScriptChangedSinceRun())
    throw EDataCompare(
        FormatLangString("sScriptNotRun", "The script was not run: %s", {ScriptChangedText()}));
  if (OnBeforeScriptExecute) OnBeforeScriptExecute(this);
}

std::optional<EDatabaseError> TMyDataCompare::ReopenDroppedSessions(TMyDatabase& destination) {
  std::optional<EDatabaseError> failure;
  for (TMyDatabase* database : {SourceDB, TargetDB}) {
    if (!database || SessionAnswers(*database)) continue;
    // Connecting again with the database's own settings, as a fresh registration connects for
    // the results view, keeps its catalogue and the pairs that refer to it.
    std::string reason;
    try {
      if (!database->Connect()) reason = "the connection was refused";
    } catch (const std::exception& error) {
      reason = error.what();
    }
    // The other side is not needed to run the script; its table locks went with its session.
    if (!reason.empty() && database == &destination)
      failure.emplace("connecting again failed: " + reason, kServerGoneError);
  }
  return failure;
}

void TMyDataCompare::ExecuteScript() {
  stopped_at_statement_ = stopped_at_line_ = 0;
  changed_by_server_ = block_changed_by_server_ = 0;
  TDataCompare::ExecuteScript();
  TMyDatabase* destination = SyncOptions().TargetToSource ? SourceDB : TargetDB;
  // A session the server dropped since the comparison (a restart, a killed or timed-out
  // connection) is opened again first. When the database being changed cannot be reached, the
  // script's first statement fails with that reason and the run ends there.
  unreachable_ = ReopenDroppedSessions(*destination);
  if (!unreachable_) {
    SetTablesLocked(false);
  } else {
    // The locks of the side that still answers end; those of the lost session went with it.
    try {
      SetTablesLocked(false);
    } catch (const std::exception&) {
    }
  }
  TZMySqlTransact& transaction = destination->Transaction();

  // Through an HTTP tunnel every request is a session of its own: the statements up to each
  // COMMIT go in one request and the web server keeps them together or not at all.
  const bool tunnelled = transaction.IsTunnelled();
  if (tunnelled && !transaction.CanRunBlocks())
    throw EDataCompare(
        "The HTTP tunnel script is older than this program and cannot run a synchronization "
        "script as one transaction per COMMIT; install the tunnel script of this version "
        "(orvproxy.php)");

  // What the run reports against: the statements the script holds with its COMMITs (identical
  // rows have none).
  total_results_ = ScriptStatementCount() + script_commit_count_;
  executed_count_ = 0;
  statement_number_ = executing_number_ = 0;
  executing_line_ = 0;
  executing_done_ = true;
  block_reported_ = 0;
  executing_statement_.clear();
  executing_whole_ = true;
  executing_kind_ = TStatementKind::kOther;
  executing_table_.clear();
  executing_sql_ = {};
  block_table_.clear();

  // A deadlock always undoes the transaction; a lock wait timeout does where the server is set
  // to roll the transaction back then.
  bool timeout_rolls_back = false;
  if (!unreachable_) {
    try {
      std::u16string value;
      transaction.SelectValue(u"@@innodb_rollback_on_timeout", value);
      timeout_rolls_back = value == u"1";
    } catch (const EDatabaseError&) {
      // A server without InnoDB: a timeout ends the statement only.
    }
  }

  std::iostream& stream = script_->Stream();
  stream.clear();
  stream.seekg(0);
  TZBatchSql batch(nullptr);
  batch.SetTransaction(&transaction);
  batch.SetSqlStream(&stream);

  // The script's own COMMITs decide what is kept.
  TBatchPolicy policy;
  // The script file runs as it was when the run began: another program that changes it
  // meanwhile stops the run (the reader sees its size, the stamp a change of the same size, also
  // one whose time of writing was set back). The front ends ask the same stamp afterwards
  // (ScriptChangedSinceRun) before they copy the file.
  script_run_stamp_ = script_->Stamp();
  policy.StreamUnchanged = [this, stamp = *script_run_stamp_] { return script_->Stamp() == stamp; };
  if (tunnelled) {
    TBatchBlocks& blocks = policy.Blocks.emplace();
    blocks.StopAtError = SyncOptions().AbortOnError;
    blocks.MustChangeRows = [](std::u16string_view statement) {
      return IsDataChangeStatement(StatementKind(statement));
    };
    // After a Cancel no further request goes to the web server.
    blocks.BeforeRequest = [this] {
      if (script_cancelled_) throw EExecutingAbort("Executing aborted");
    };
  } else if (!unreachable_) {
    destination->ExecSQL("SET autocommit = 0");
    // The row statements between two COMMITs go to the server together: one exchange for many,
    // each exchange at most half the server's packet limit (a larger one would end the session).
    TBatchGroups& groups = policy.Groups.emplace();
    try {
      std::u16string value;
      transaction.SelectValue(u"@@max_allowed_packet", value);
      std::uint64_t limit = 0;
      if (TryTextToUInt64(Utf16ToUtf8(value), limit))
        groups.MaxBytes =
            static_cast<std::size_t>(std::min<std::uint64_t>(groups.MaxBytes, limit / 2));
    } catch (const EDatabaseError&) {
      // Not known: the default bound is well below the limit servers start with.
    }
  }
  transaction.OnBatchStatement = [this](TObject* sender, std::u16string_view sql) {
    BeforeBatchExec(sender, sql);
  };
  transaction.OnAfterBatchExec = [this](TObject* sender, std::int64_t& result) {
    AfterBatchExec(sender, result);
  };
  transaction.OnBatchError = [this](TObject* sender, const Exception& error, bool& stop) {
    BatchError(sender, error, stop);
  };
  transaction.OnBatchSentAhead = [this](TObject*, std::int64_t statements) {
    if (OnScriptSentAhead) OnScriptSentAhead(this, statements);
  };
  transaction.OnBatchWarnings = [this](TObject*, const TStatementWarnings& warnings) {
    BatchWarnings(warnings);
  };
  TBatchRollbacks& rollbacks = policy.Rollbacks.emplace();
  rollbacks.Attempts = kScriptBlockRuns;
  rollbacks.UndidTransaction = [timeout_rolls_back](const EDatabaseError& error) {
    return error.ErrorCode() == kDeadlockError ||
           (timeout_rolls_back && error.ErrorCode() == kLockWaitTimeoutError);
  };
  rollbacks.OnRolledBack = [this](TObject*, const Exception& error, bool run_again) {
    BatchRolledBack(error, run_again ? TScriptRollback::kRunAgain : TScriptRollback::kBlockFailed);
  };
  batch.SetPolicy(std::move(policy));
  const auto finish = [&] {
    transaction.OnBatchStatement = nullptr;
    transaction.OnAfterBatchExec = nullptr;
    transaction.OnBatchError = nullptr;
    transaction.OnBatchSentAhead = nullptr;
    transaction.OnBatchWarnings = nullptr;
  };
  // The user's Cancel may end a statement that waits (CancelScript): the calls of this thread
  // are the run's until it stops.
  script_running_ = true;
  script_tunnelled_ = tunnelled;
  script_cancelled_ = false;
  kill_pending_ = false;
  exchange_given_up_ = false;
  struct TRunEnd {
    bool& running;
    ~TRunEnd() { running = false; }
  } run_end{script_running_};
  try {
    const myapi::TCallAbortScope abort_scope(&CallAbortGroup());
    batch.ExecSql();
  } catch (const std::exception& error) {
    // Nothing after this (the rollback) may be ended by a Cancel.
    script_running_ = false;
    // Where it stopped: at the statement that had begun, or before the one after the last
    // statement reported done.
    stopped_at_statement_ =
        std::min(executing_done_ ? statement_number_ + 1 : executing_number_,
                 std::max<std::int64_t>(ScriptStatementCount(), 1));
    stopped_at_line_ = executing_done_ ? 0 : executing_line_;
    // A stop while the statements of a block the web server had committed were reported, or
    // after the answer to a block was lost (the tunnel script tells what the block did, when it
    // can).
    const bool block_kept = tunnelled && transaction.BatchBlockCommitted();
    const bool block_lost = tunnelled && transaction.BatchBlockLost();
    const auto* base_error = dynamic_cast<const Exception*>(&error);
    // A COMMIT whose connection was lost may have been carried out before the answer went.
    const bool outcome_unknown =
        (tunnelled && transaction.BatchBlockUnknown()) ||
        (!tunnelled && base_error && IsConnectionLost(*base_error) &&
         executing_kind_ == TStatementKind::kCommit);
    finish();
    if (!tunnelled) {
      // What the last COMMIT did not keep goes; the session returns to autocommit.
      try {
        transaction.Rollback();
        destination->ExecSQL("SET autocommit = 1");
      } catch (const std::exception&) {
        // The connection may be gone: the server has dropped the uncommitted changes then.
      }
    }
    // The statements of the block reported done are undone with it, or, where the answer to
    // its COMMIT was lost, no longer known to be done.
    const Exception reason = base_error ? *base_error : Exception(error.what());
    // Blocks the tunnel script committed without their answers reaching the run (a lost answer,
    // or blocks sent with the one whose report stopped the run): kept, though never reported.
    if (const std::int64_t kept = tunnelled ? transaction.BatchKeptUnreported() : 0; kept > 0) {
      executed_count_ += kept;
      if (OnScriptRolledBack) OnScriptRolledBack(this, kept, TScriptRollback::kKeptUnanswered, reason);
    }
    // A block sent whole whose answer was lost and whose outcome is not known: none of its
    // statements was reported. One refused before it was sent, or whose exchange failed with
    // nothing of it kept: its statements count as failed.
    const bool block_failed = tunnelled && transaction.BatchBlockExchangeFailed();
    if (tunnelled && outcome_unknown && block_lost) {
      block_reported_ = transaction.BatchLostBlockStatements();
      BatchRolledBack(reason, TScriptRollback::kBlockAnswerLost);
    } else if (block_failed && !block_kept) {
      block_reported_ = transaction.BatchLostBlockStatements();
      BatchRolledBack(reason, TScriptRollback::kBlockNotKept);
    } else if (!block_kept) {
      BatchRolledBack(reason, outcome_unknown ? TScriptRollback::kOutcomeUnknown
                                              : TScriptRollback::kRunStopped);
    }
    // Counted above: what the blocks sent ahead did is told by now.
    if (OnScriptSentAhead) OnScriptSentAhead(this, 0);
    const char* what_was_kept = RolledBackNote();
    if (outcome_unknown)
      what_was_kept = UnknownBlockNote();
    else if (block_kept)
      what_was_kept = block_lost ? LostKeptBlockNote() : KeptBlockNote();
    const std::string note = std::string("\r\n") + what_was_kept;
    // The script file itself failed (changed or cut short while the run read it, or a read
    // error): the message names it.
    if (dynamic_cast<const EStreamChangedError*>(&error))
      throw Exception(std::string(error.what()) + ": the script file '" + script_->FileName() +
                      "' was changed while the run read it (by another program): the run "
                      "stops" + note);
    if (dynamic_cast<const EReadError*>(&error))
      throw Exception(std::string(error.what()) + ": the script file '" + script_->FileName() +
                      "' could not be read to its end (it was cut short, or a read failed)" + note);
    // The user's stop, also where it ended a waiting statement (whose error is not a failure).
    if (dynamic_cast<const EExecutingAbort*>(&error))
      throw EExecutingAbort(std::string(error.what()) + note);
    if (script_cancelled_) throw EExecutingAbort("Executing aborted" + note);
    if (const auto* database_error = dynamic_cast<const EDatabaseError*>(&error))
      throw EDatabaseError(FailureText(*database_error) + note, database_error->ErrorCode());
    throw Exception(std::string(error.what()) + note);
  }
  finish();
  if (!tunnelled) {
    transaction.Commit();
    destination->ExecSQL("SET autocommit = 1");
  }
}

void TMyDataCompare::ScriptEdited() {
  TDataCompare::ScriptEdited();
  if (!script_) return;
  TMyDatabase* destination = SyncOptions().TargetToSource ? SourceDB : TargetDB;
  if (!destination) return;
  std::iostream& stream = script_->Stream();
  stream.flush();
  stream.clear();
  stream.seekg(0);
  const TZTransact::TBatchStatementCount count =
      destination->Transaction().CountBatchStatements(u"", &stream);
  script_statement_count_ = count.Statements;
  script_commit_count_ = count.Commits;
}

void TMyDataCompare::BeforeBatchExec(TObject* sender, std::u16string_view sql) {
  // A long statement (a value of many megabytes) is not copied: its head names it.
  executing_sql_ = sql;
  executing_whole_ = sql.size() <= kStatementHeadLength;
  if (executing_whole_) {
    executing_statement_ = Utf16ToUtf8(sql);
  } else {
    std::u16string_view head = sql;
    while (!head.empty() && head.front() <= u' ') head.remove_prefix(1);
    head = head.substr(0, kStatementHeadLength);
    if (head.size() == kStatementHeadLength && head.back() >= 0xD800 && head.back() <= 0xDBFF)
      head.remove_suffix(1);  // a surrogate pair is not cut
    executing_statement_ = Utf16ToUtf8(head);
  }
  executing_kind_ = StatementKind(sql);
  executing_table_ = Utf16ToUtf8(StatementTable(sql));
  const auto* transaction = dynamic_cast<const TZTransact*>(sender);
  executing_line_ = transaction ? transaction->BatchCurrentLine() : 0;
  executing_done_ = false;
  // A COMMIT has no number of its own: it stands where the statement before it does.
  const bool commit = executing_kind_ == TStatementKind::kCommit;
  executing_number_ = commit ? std::max<std::int64_t>(statement_number_, 1) : statement_number_ + 1;
  if (!executing_table_.empty()) block_table_ = executing_table_;
  // Without a session the statement cannot run: it fails, which ends the run.
  if (unreachable_) throw *unreachable_;
}

void TMyDataCompare::AfterBatchExec(TObject*, std::int64_t& result) {
  // A row statement that found no row did not do its work: the row changed since comparing.
  if (result == 0 && IsDataChangeStatement(executing_kind_))
    throw EDatabaseError(
        "The statement changed no row: the row was changed or deleted after the "
        "comparison");
  if (!OnScriptExecuting) return;
  ++executed_count_;
  if (executing_kind_ == TStatementKind::kCommit) {
    block_reported_ = 0;
    block_changed_by_server_ = 0;
  } else {
    ++statement_number_;
    ++block_reported_;
  }
  bool abort = false;
  OnScriptExecuting(this, executed_count_, total_results_,
                    executing_whole_ ? executing_statement_ : Utf16ToUtf8(executing_sql_), abort);
  executing_done_ = true;
  if (abort) throw EExecutingAbort("Executing aborted");
  // A Cancel stops the run here, unless it ended a statement on the server that is still to
  // be reported (a statement run together with it comes first): nothing was sent since.
  if (script_cancelled_ && !(kill_pending_ && CallAbortGroup().StatementsSent() == kill_calls_))
    throw EExecutingAbort("Executing aborted");
}

void TMyDataCompare::CancelScript() {
  if (!script_running_) return;
  script_cancelled_ = true;
  const auto now = std::chrono::steady_clock::now();
  myapi::TCallAbortGroup& group = CallAbortGroup();
  if (script_tunnelled_) {
    // The tunnel script ends the request in flight on the server (its connection there): the
    // statement it runs fails, the block is rolled back, and the request's answer tells so. A
    // web server that has not answered a while after that is given up: the exchange ends here,
    // and what became of the block is asked as for a lost answer.
    constexpr auto kAnswerGrace = std::chrono::seconds(kTunnelKillSeconds + 2);
    if (!kill_pending_) {
      if (!group.EndTunnelRequests()) return;
      kill_pending_ = true;
      kill_calls_ = group.StatementsSent();
      kill_sent_ = now;
    } else if (!exchange_given_up_ && now - kill_sent_ >= kAnswerGrace &&
               group.WaitingCalls() > 0) {
      exchange_given_up_ = true;
      group.AbortCalls();
    }
    return;
  }
  // A call that began after the last round of kills is caught by the next.
  constexpr std::chrono::milliseconds kKillRepeat(250);
  if (kill_pending_ && now - kill_sent_ < kKillRepeat) return;
  if (group.WaitingCalls() == 0) return;
  kill_pending_ = true;
  kill_calls_ = group.StatementsSent();
  kill_sent_ = now;
  group.AbortCalls();
}

void TMyDataCompare::BatchError(TObject* sender, const Exception& error, bool& stop) {
  // The statement the user's Cancel ended on the server: the run stops there, without a
  // failure of its own.
  if (script_cancelled_ && (ErrorCodeOf(error) == kQueryInterruptedError ||
                            (script_tunnelled_ && kill_pending_ && IsConnectionLost(error)))) {
    stop = true;
    return;
  }
  // Nothing runs on a lost connection: the run ends there whatever AbortOnError says.
  stop = SyncOptions().AbortOnError || dynamic_cast<const EExecutingAbort*>(&error) != nullptr ||
         IsConnectionLost(error) || script_cancelled_;
  if (!OnExecuteError) return;
  ++executed_count_;
  if (executing_kind_ != TStatementKind::kCommit) ++statement_number_;
  // A block that failed as a whole is reported at its first statement, as no failure of it.
  const auto* transaction = dynamic_cast<const TZTransact*>(sender);
  if (transaction && transaction->BatchBlockExchangeFailed()) {
    const EScriptBlockError reported(FailureText(error), ErrorCodeOf(error));
    OnExecuteError(this, executed_count_, total_results_, ExecutingStatementText(), reported);
    return;
  }
  const EDatabaseError reported(FailureText(error), ErrorCodeOf(error));
  OnExecuteError(this, executed_count_, total_results_, ExecutingStatementText(), reported);
}

void TMyDataCompare::BatchRolledBack(const Exception& error, TScriptRollback what) {
  const std::int64_t undone = block_reported_;
  block_reported_ = 0;
  // The statements run again (or reported failed) take the numbers they had.
  if (RollbackTakesBackDone(what)) {
    executed_count_ -= undone;
    statement_number_ -= undone;
    changed_by_server_ -= block_changed_by_server_;
    block_changed_by_server_ = 0;
  }
  if (!OnScriptRolledBack) return;
  if (RollbackEndsRun(what) || block_table_.empty()) {
    OnScriptRolledBack(this, undone, what, error);
    return;
  }
  // The block is undone as a whole (its COMMIT may be the statement that failed): its report
  // names the table, as a failed statement's does.
  const EDatabaseError reported(
      StatementErrorText(error) + ":  table " + NamedStatementText(block_table_),
      ErrorCodeOf(error));
  OnScriptRolledBack(this, undone, what, reported);
}

void TMyDataCompare::BatchWarnings(const TStatementWarnings& warnings) {
  ++changed_by_server_;
  ++block_changed_by_server_;
  if (OnScriptWarnings)
    OnScriptWarnings(this, FailedStatementText(executing_table_, executing_statement_), warnings);
}

std::string TMyDataCompare::FailureText(const Exception& error) const {
  std::string text = StatementErrorText(error);
  if (IsConnectionLost(error))
    text = "The connection to the server was lost, the run ends here: " + text;
  return text + ":  " + FailedStatementText(executing_table_, executing_statement_);
}

std::u16string TMyDataCompare::ExecutingStatementText() const {
  return Utf8ToUtf16(executing_whole_ ? executing_statement_ : Utf16ToUtf8(executing_sql_));
}

}  // namespace dv
