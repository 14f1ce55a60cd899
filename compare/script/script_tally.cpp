#include "compare/script/script_tally.h"

#include "baseapp/lang_strings.h"
#include "dataaccess/sql/statement_kind.h"

namespace dv {

void TScriptTally::StatementDone(std::string_view statement) {
  commit_failed_ = false;
  if (StatementKind(statement) == TStatementKind::kCommit)
    kept_ = executed_;
  else
    ++executed_;
}

void TScriptTally::StatementFailed(std::u16string_view statement, const Exception& error) {
  commit_failed_ = StatementKind(statement) == TStatementKind::kCommit;
  if (commit_failed_ || dynamic_cast<const EScriptBlockError*>(&error)) return;
  ++failed_;
}

void TScriptTally::RolledBack(std::int64_t statements, TScriptRollback what) {
  if (RollbackTakesBackDone(what)) executed_ -= statements;
  if (RollbackAddsDone(what)) executed_ += statements;
  if (RollbackLeavesNotKnown(what)) not_known_ += statements;
  if (RollbackAddsFailed(what)) failed_ += statements;
  // The statements a failed COMMIT was to keep: undone with the stop, they failed with it.
  if (what == TScriptRollback::kRunStopped && commit_failed_) failed_ += statements;
  commit_failed_ = false;
}

std::string TScriptTally::ExecutedLine() const {
  return FormatLangString("sLogExecuteSucs", "%d of %d statements executed successfully",
                          {Executed(), Executed() + failed_ + not_known_});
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

}  // namespace dv
