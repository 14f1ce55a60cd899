// How TZTransact::BatchExecSql runs a script (batch_sql.h): the caller's policy for one run.
// Each part left unset runs the script as without it; a part the session cannot use (blocks
// without CanRunBlocks, groups without CanRunGroups) is passed over.
//
//   TBatchPolicy policy;
//   policy.Groups.emplace();                     // row statements together where the session can
//   transact.BatchExecSql(text, stream, policy);
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/persistent.h"

namespace dv {

// How BatchExecSql runs a script where the session runs blocks (CanRunBlocks: an HTTP tunnel,
// whose requests share no session): the statements up to each COMMIT (or the end of the
// script) go to the server in one exchange and are kept together or not at all. The events
// then come per statement once the block's answer is in: OnBeforeBatchExec receives each
// statement as sent (a change has no effect), OnAfterBatchExec its row count, OnBatchError
// its failure. The server must know beforehand what stops a block and rolls it back: a failed
// statement when StopAtError, and a statement for which MustChangeRows answers true that
// changed no row. A failed exchange stops the run whatever OnBatchError says. BeforeRequest,
// when set, is called before each request goes (a block run again included): what it raises
// stops the run there, with nothing of that request sent.
struct TBatchBlocks {
  bool StopAtError = true;
  std::function<bool(std::u16string_view statement)> MustChangeRows;
  std::function<void()> BeforeRequest;
};

// How BatchExecSql runs a script on a session that takes many statements in one exchange
// (CanRunGroups: a direct connection, also one through an SSH tunnel), for a session whose
// transaction the script's COMMIT statements end (autocommit off): consecutive row
// statements (INSERT, UPDATE, DELETE, REPLACE) go to the server together, at most MaxBytes of
// statement text and MaxStatements statements at a time, never past another statement (a
// COMMIT, a change of a table's structure); a statement that could hold a second one (a
// semicolon or a comment outside its literals, under either escape rule) goes alone, with the
// session's multiple statements switched off (TDirMySqlTransact::ReadyToSendAlone). Every
// statement keeps its own outcome and its events, in script order, once its group's answer is
// in: OnBeforeBatchExec receives the statement as sent (a change has no effect on a grouped
// statement), OnAfterBatchExec its row count, OnBatchError its failure. The server runs a group up
// to its first failed statement; the statements after that one are sent again when the run goes on.
// A stop (an error, or an event that raises) leaves statements of the group after the one reported
// run but not committed: the caller rolls them back. Rollbacks work as without groups. Blocks,
// where the session runs them, come first.
struct TBatchGroups {
  std::size_t MaxBytes = 1024 * 1024;
  std::size_t MaxStatements = 1000;
};

// How BatchExecSql meets a failure that undid the whole transaction (UndidTransaction answers
// true: a deadlock, say), for a session whose transaction the script's COMMIT statements end
// (autocommit off), or in blocks. Such a failure undoes every statement of its block (those
// since the last COMMIT): the block is rolled back and run again from its first statement,
// at most Attempts runs in all, each again announced through the events. Before a run again
// and when the last run failed too, OnRolledBack tells the caller that the statements of the
// block reported done so far are undone. A block that failed its last run is reported
// statement by statement through OnBatchError: its statements run so far ("undone"), the
// failing one, and those after it up to the next COMMIT ("not run"), which are not run.
struct TBatchRollbacks {
  int Attempts = 4;
  std::function<bool(const EDatabaseError& error)> UndidTransaction;
  std::function<void(TObject* sender, const Exception& error, bool run_again)> OnRolledBack;
};

struct TBatchPolicy {
  // Unset: only the size of the script stream tells whether it changed while it was read. Set:
  // answers whether the stream's source is still as it was when the run began, its size
  // included (a file's length and time of change, say); asked in place of the size check
  // (batch_sql.h: after each piece read and before each exchange), and false stops the run
  // there: as a stream cut short does where the stream is shorter, else as one that grew.
  std::function<bool()> StreamUnchanged;
  // Unset: one statement at a time, everywhere.
  std::optional<TBatchBlocks> Blocks;
  // Unset: one statement per exchange.
  std::optional<TBatchGroups> Groups;
  // Unset: a failure that undid the transaction is one failed statement like any other.
  std::optional<TBatchRollbacks> Rollbacks;
};

}  // namespace dv
