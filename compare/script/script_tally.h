// What a run of the synchronization script did, counted from the engine's execution events
// (OnScriptExecuting, OnExecuteError, OnScriptRolledBack): the one tally both programs keep and
// print, so that the console and the desktop program give the same counts for the same run.
//
// Counting: the statements of the script without its COMMITs, the base of the script's size
// and of the number of the statement a run stopped at (TDataCompare::ScriptStatementCount,
// StoppedAtStatement). A statement reported
// done counts as executed, except a COMMIT, which keeps the statements before it and is no
// statement of its own to count; a statement reported failed counts as failed, except a COMMIT
// (its block's statements count as failed when the stop undoes them, or as not known) and the
// report that stands for a block that failed as a whole (EScriptBlockError: the rollback that
// follows counts its statements); statements the server undid afterwards leave the executed
// count, statements whose COMMIT lost its answer leave it for the not-known count, statements
// the tunnel script committed without a report of their own join it, and those of a block
// refused or not kept count as failed (TScriptRollback). Statements done that the server then
// undid with their block (the stop of the run, a block that failed) count as rolled back: every
// statement the run reached is counted once, as executed, failed, not known or rolled back, so
// that a stopped run's counts add up to the statement it stopped at.
//
// A plain value: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compare/engine/compare_types.h"

namespace dv {

class TScriptTally {
 public:
  // Before a run: every count 0.
  void Reset() { *this = TScriptTally(); }

  // A statement the run reports done (its text as OnScriptExecuting gives it).
  void StatementDone(std::string_view statement);
  // A statement the run reports failed (its text and error as OnExecuteError gives them).
  void StatementFailed(std::u16string_view statement, const Exception& error);
  void RolledBack(std::int64_t statements, TScriptRollback what);
  // The run stopped before the end of the script (TDataCompare::StoppedAtStatement and
  // StoppedAtLine after ExecuteScript raised): at the statement that had begun (line above 0),
  // or before the one after the last statement reported done (line 0). A statement the stop
  // ended before it had an outcome of its own (the user's Cancel ended it on the server) was
  // undone with its block: it counts as rolled back, so that the counts reach the statement the
  // run stopped at.
  void RunStopped(std::int64_t statement, std::int64_t line);

  // Statements done and kept so far (never below 0); statements failed; statements run whose
  // COMMIT lost its answer, so that nobody knows whether they were kept.
  std::int64_t Executed() const { return executed_ > 0 ? executed_ : 0; }
  std::int64_t Failed() const { return failed_; }
  std::int64_t NotKnown() const { return not_known_; }
  // Statements done that the server undid with their block, not run again.
  std::int64_t RolledBackCount() const { return rolled_back_; }
  // Every statement the run reached whose outcome it tells: executed, failed, not known and
  // rolled back.
  std::int64_t Reached() const { return Executed() + failed_ + not_known_ + rolled_back_; }
  // The executed count at the last COMMIT reported done: what the server has kept for sure.
  std::int64_t Kept() const { return kept_ > 0 ? kept_ : 0; }

  // "N of M statements executed successfully" (M: Reached).
  std::string ExecutedLine() const;
  // "N errors occurred"; empty when none failed.
  std::string ErrorsLine() const;
  // "N statements were run, but whether they were kept is not known" (one: "1 statement was
  // run, but whether it was kept is not known"); empty when none.
  std::string NotKnownLine() const;
  // "N statements were rolled back"; empty when none.
  std::string RolledBackLine() const;
  // After RunStopped, of a script of that many statements: "The script holds N statements; the
  // run stopped at statement M (line L of the script)", or "... the run stopped before
  // statement M" where none had begun; empty when the run did not stop or the script holds
  // none.
  std::string StopLine(std::int64_t script_statements) const;
  // The lines after ExecutedLine that are not empty (errors, rolled back, not known), each
  // after a line end of the caller's (CR LF in a log, LF in a box).
  std::string OutcomeLines(const std::string& line_end) const;

 private:
  std::int64_t executed_ = 0;
  std::int64_t failed_ = 0;
  std::int64_t not_known_ = 0;
  std::int64_t rolled_back_ = 0;
  std::int64_t kept_ = 0;
  // RunStopped: the statement and its line (0: the run stopped before the statement).
  std::int64_t stopped_at_ = 0;
  std::int64_t stopped_line_ = 0;
  // The last failure reported was a COMMIT's (until the next report).
  bool commit_failed_ = false;
};

}  // namespace dv
