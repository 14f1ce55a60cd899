#include "compare/script/script_tally.h"

#include "baseapp/lang_strings.h"
#include "dataaccess/sql/statement_kind.h"

namespace dv {

void TScriptTally::StatementDone(std::string_view statement) {
  if (StatementKind(statement) == TStatementKind::kCommit)
    kept_ = executed_;
  else
    ++executed_;
}

void TScriptTally::RolledBack(std::int64_t statements, TScriptRollback what) {
  if (RollbackTakesBackDone(what)) executed_ -= statements;
  if (RollbackAddsDone(what)) executed_ += statements;
  if (RollbackLeavesNotKnown(what)) not_known_ += statements;
}

std::string TScriptTally::ExecutedLine() const {
  return FormatLangString("sLogExecuteSucs", "%d of %d statements executed successfully",
                          {Executed(), Executed() + failed_});
}

std::string TScriptTally::ErrorsLine() const {
  if (failed_ == 0) return {};
  return FormatLangString("sLogErrors", "%d errors occurred", {failed_});
}

std::string TScriptTally::NotKnownLine() const {
  if (not_known_ == 0) return {};
  return FormatLangString("sLogOutcomeNotKnown",
                          "%d statements were run, but whether they were kept is not known",
                          {not_known_});
}

}  // namespace dv
