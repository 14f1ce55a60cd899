/*
 * Keeps the running counts of a script run and turns them into the lines that report it. Execution
 * events move statements between the executed, failed, not-known and rolled-back counts, and the
 * text methods only read them. A failed COMMIT leaves a flag that decides how the next rollback is
 * counted, so events must arrive in the order they happened.
 */
#include "compare/script/script_tally.h"

#include "baseapp/lang_strings.h"
#include "dataaccess/sql/statement_kind.h"

namespace dv {

void TScriptTally::StatementDone(std::string_view statement) {
  // A flag left over from an earlier COMMIT would make a later stop count its undone statements as
  // failed.
  commit_failed_ = false;
  // Three statements, a COMMIT and two more give executed 5, kept 3.
  if (StatementKind(statement) == TStatementKind::kCommit)
    kept_ = executed_;
  else
    ++executed_;
}

void TScriptTally::StatementFailed(std::u16string_view statement, const Exception& error) {
  commit_failed_ = StatementKind(statement) == TStatementKind::kCommit;
  // The flag is already set here, so a failed COMMIT is remembered although it adds nothing to the
  // failed count.
  if (commit_failed_ || dynamic_cast<const EScriptBlockError*>(&error)) return;
  ++failed_;
}

void TScriptTally::RolledBack(std::int64_t statements, TScriptRollback what) {
  // These four tests are independent: one reason can take statements from one count and add them
  // to another.
  if (RollbackTakesBackDone(what)) executed_ -= statements;
  if (RollbackAddsDone(what)) executed_ += statements;
  if (RollbackLeavesNotKnown(what)) not_known_ += statements;
  if (RollbackAddsFailed(what)) failed_ += statements;
  // The statements a failed COMMIT was to keep: undone with the stop, they failed with it.
  // Others undone with the stop, or with a block that failed, were rolled back.
  if (what == TScriptRollback::kRunStopped && commit_failed_)
    failed_ += statements;
  else if (what == TScriptRollback::kRunStopped || what == TScriptRollback::kBlockFailed)
    rolled_back_ += statements;
  commit_failed_ = false;
}

void TScriptTally::RunStopped(std::int64_t statement, std::int64_t line) {
  // At least 1, because StopLine reads 0 as a run that did not stop.
  stopped_at_ = statement > 0 ? statement : 1;
  stopped_line_ = line > 0 ? line : 0;
  // Stopped at statement 10 with 6 executed, 1 failed and 2 rolled back, Reached is 9, so one more
  // counts as rolled back.
  if (stopped_line_ > 0 && Reached() < stopped_at_) rolled_back_ += stopped_at_ - Reached();
}

std::string TScriptTally::StopLine(std::int64_t script_statements) const {
  if (stopped_at_ == 0 || script_statements <= 0) return {};
  if (stopped_line_ > 0)
    return FormatLangString(
        "sLogStoppedAtStatementLine",
        "The script holds %d statements; the run stopped at statement %d (line %d of the script)",
        {script_statements, stopped_at_, stopped_line_});
  return FormatLangString("sLogStoppedBeforeStatement",
                          "The script holds %d statements; the run stopped before statement %d",
                          {script_statements, stopped_at_});
}

std::string TScriptTally::ExecutedLine() const {
  return FormatLangString("sLogExecuteSucs", "%d of %d statements executed successfully",
                          {Executed(), Reached()});
}

std::string TScriptTally::ErrorsLine() const {
  if (failed_ == 0) return {};
  return FormatLangString("sLogErrors", "%d errors occurred", {failed_});
}

std::string TScriptTally::NotKnownLine() const {
  if (not_known_ == 0) return {};
  if (not_known_ == 1)
    return FormatLangString("sLogOutcomeNotKnownOne",
                            "%d statement was run, but whether it was kept is not known",
                            {not_known_});
  return FormatLangString("sLogOutcomeNotKnown",
                          "%d statements were run, but whether they were kept is not known",
                          {not_known_});
}

std::string TScriptTally::RolledBackLine() const {
  if (rolled_back_ == 0) return {};
  return FormatLangString("sLogRolledBackCount", "%d statements were rolled back",
                          {rolled_back_});
}

// The line end goes before each line, so the result can be appended directly to ExecutedLine and
// is empty when there is nothing to add.
std::string TScriptTally::OutcomeLines(const std::string& line_end) const {
  std::string lines;
  for (const std::string& line : {ErrorsLine(), RolledBackLine(), NotKnownLine()})
    if (!line.empty()) lines += line_end + line;
  return lines;
}

}  // namespace dv
