// The one tally of a script run both programs print: every figure counts the statements without
// the COMMITs, and a block that failed as a whole counts all its statements.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compare/script/script_tally.h"

namespace dv {
namespace {

// The events of a run as the engine sends them, and the lines the tally then prints.
TEST(ScriptTally, CountsStatementsWithoutCommitsAndWholeBlocks) {
  const EDatabaseError failure("refused", 1146);
  const EScriptBlockError block_failure("http: the block failed", 0);
  using TEvents = std::function<void(TScriptTally&)>;
  const auto done = [](TScriptTally& tally, int statements) {
    for (int i = 0; i < statements; ++i) tally.StatementDone("UPDATE `t` SET `v`=1 WHERE `id`=1");
  };
  const struct {
    const char* name;
    TEvents events;
    std::string executed, errors, not_known;
  } cases[] = {
      {"COMMITs keep, not counted",
       [&](TScriptTally& t) {
         done(t, 3);
         t.StatementDone("COMMIT;");
         done(t, 2);
         t.StatementDone("COMMIT;");
       },
       "5 of 5 statements executed successfully", "", ""},
      {"a failed statement and the block it undid",
       [&](TScriptTally& t) {
         done(t, 2);
         t.StatementDone("COMMIT;");
         done(t, 3);
         t.StatementFailed(u"INSERT INTO `t` VALUES (1)", failure);
         t.RolledBack(3, TScriptRollback::kRunStopped);
       },
       "2 of 3 statements executed successfully", "1 errors occurred", ""},
      {"a COMMIT that lost its answer: its block not known, no failure of its own",
       [&](TScriptTally& t) {
         done(t, 100);
         t.StatementFailed(u"COMMIT;", failure);
         t.RolledBack(100, TScriptRollback::kOutcomeUnknown);
       },
       "0 of 100 statements executed successfully", "",
       "100 statements were run, but whether they were kept is not known"},
      {"a COMMIT that failed: the statements it was to keep failed",
       [&](TScriptTally& t) {
         done(t, 4);
         t.StatementDone("COMMIT;");
         done(t, 6);
         t.StatementFailed(u"COMMIT;", failure);
         t.RolledBack(6, TScriptRollback::kRunStopped);
       },
       "4 of 10 statements executed successfully", "6 errors occurred", ""},
      {"a block refused before it was sent counts all its statements",
       [&](TScriptTally& t) {
         t.StatementFailed(u"INSERT INTO `t` VALUES (1)", block_failure);
         t.RolledBack(100000, TScriptRollback::kBlockNotKept);
       },
       "0 of 100000 statements executed successfully", "100000 errors occurred", ""},
      {"a block whose answer was lost: all of it not known",
       [&](TScriptTally& t) {
         done(t, 20);
         t.StatementDone("COMMIT;");
         t.StatementFailed(u"UPDATE `t` SET `v`=1", block_failure);
         t.RolledBack(20, TScriptRollback::kBlockAnswerLost);
       },
       "20 of 40 statements executed successfully", "",
       "20 statements were run, but whether they were kept is not known"},
      {"one statement whose COMMIT lost its answer: said of one",
       [&](TScriptTally& t) {
         done(t, 1);
         t.StatementFailed(u"COMMIT;", failure);
         t.RolledBack(1, TScriptRollback::kOutcomeUnknown);
       },
       "0 of 1 statements executed successfully", "",
       "1 statement was run, but whether it was kept is not known"},
      {"a block whose answer was lost but which the tunnel script committed",
       [&](TScriptTally& t) {
         t.StatementFailed(u"UPDATE `t` SET `v`=1", block_failure);
         t.RolledBack(7, TScriptRollback::kKeptUnanswered);
       },
       "7 of 7 statements executed successfully", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptTally tally;
    c.events(tally);
    EXPECT_EQ(tally.ExecutedLine(), c.executed);
    EXPECT_EQ(tally.ErrorsLine(), c.errors);
    EXPECT_EQ(tally.NotKnownLine(), c.not_known);
  }
}

}  // namespace
}  // namespace dv
