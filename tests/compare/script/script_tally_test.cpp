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
  // A failure of this type stands for one statement. The count later given to RolledBack leaves
  // that statement out.
  const EDatabaseError failure("refused", 1146);
  // With this type the failure covers the whole block, and the count given to RolledBack includes
  // the statement named in StatementFailed.
  const EScriptBlockError block_failure("http: the block failed", 0);
  using TEvents = std::function<void(TScriptTally&)>;
  // Reports the given number of successful statements. The text is not a COMMIT, so each call adds
  // one to the figures.
  const auto done = [](TScriptTally& tally, int statements) {
    for (int i = 0; i < statements; ++i) tally.StatementDone("UPDATE `t` SET `v`=1 WHERE `id`=1");
  };
  const struct {
    const char* name;
    // The lambdas capture by reference, so the two errors and the helper must outlive the loop
    // that runs the cases.
    TEvents events;
    std::string executed, errors, not_known, rolled_back = "";
  } cases[] = {
      {"COMMITs keep, not counted",
       [&](TScriptTally& t) {
         done(t, 3);
         // A COMMIT settles the statements before it: a later RolledBack no longer touches them.
         // It adds nothing itself, so 3 + 2 gives 5, not 7.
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
         // The 3 covers only the statements done since the COMMIT. The total is 2 kept + 3 rolled
         // back + 1 failed = 6.
         t.RolledBack(3, TScriptRollback::kRunStopped);
       },
       "2 of 6 statements executed successfully", "1 errors occurred", "",
       "3 statements were rolled back"},
      {"a block that failed after its runs, the run going on",
       [&](TScriptTally& t) {
         done(t, 4);
         t.StatementFailed(u"UPDATE `t` SET `v`=1", failure);
         t.RolledBack(4, TScriptRollback::kBlockFailed);
         // The run goes on after the failed block, so these two count as executed: 4 rolled back +
         // 1 failed + 2 kept = 7.
         done(t, 2);
         t.StatementDone("COMMIT;");
       },
       "2 of 7 statements executed successfully", "1 errors occurred", "",
       "4 statements were rolled back"},
      {"a block run again after a deadlock counts its statements once",
       [&](TScriptTally& t) {
         done(t, 3);
         // Takes the first three successes out of the tally without a rolled back line. Otherwise
         // the second pass would make it 6 statements.
         t.RolledBack(3, TScriptRollback::kRunAgain);
         done(t, 3);
         t.StatementDone("COMMIT;");
       },
       "3 of 3 statements executed successfully", "", ""},
      {"a COMMIT that lost its answer: its block not known, no failure of its own",
       [&](TScriptTally& t) {
         done(t, 100);
         // The failed COMMIT is no statement of the tally, so the total stays at 100 and no error
         // is printed. The reason given next moves all 100 to the not known line.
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
         // The same reason as for an ordinary stop, but after a failed COMMIT the 6 count as
         // errors and not also as rolled back, so no statement is counted twice: 4 + 6 = 10.
         t.RolledBack(6, TScriptRollback::kRunStopped);
       },
       "4 of 10 statements executed successfully", "6 errors occurred", ""},
      {"a block refused before it was sent counts all its statements",
       [&](TScriptTally& t) {
         t.StatementFailed(u"INSERT INTO `t` VALUES (1)", block_failure);
         // No statement was reported as done, so the whole figure comes from this count. The one
         // named in StatementFailed is already among the 100000.
         t.RolledBack(100000, TScriptRollback::kBlockNotKept);
       },
       "0 of 100000 statements executed successfully", "100000 errors occurred", ""},
      {"a block whose answer was lost: all of it not known",
       [&](TScriptTally& t) {
         done(t, 20);
         t.StatementDone("COMMIT;");
         t.StatementFailed(u"UPDATE `t` SET `v`=1", block_failure);
         // These 20 are a second block, not the 20 done above, which their COMMIT has settled: 20
         // kept + 20 not known = 40.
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
         // Despite the call's name the 7 statements count as executed, and the failure reported
         // just before leaves no error behind.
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
    EXPECT_EQ(tally.RolledBackLine(), c.rolled_back);
  }
}

// A run that stopped says where, and its counts reach that statement: the statements reached
// are each executed, failed, not known or rolled back. The stop at a statement that had begun
// (its line known) counts that statement; a statement the user's Cancel ended on the server,
// which has no report of its own, was rolled back with its block. A stop between two statements
// is before the next one.
TEST(ScriptTally, AStoppedRunsCountsReachTheStatementItStoppedAt) {
  const EDatabaseError failure("no new items", 1644);
  const auto done = [](TScriptTally& tally, int statements) {
    for (int i = 0; i < statements; ++i) tally.StatementDone("UPDATE `t` SET `v`=1 WHERE `id`=1");
  };
  using TEvents = std::function<void(TScriptTally&)>;
  const struct {
    const char* name;
    TEvents events;
    // The statement number starts at 1 and leaves out COMMITs. A line of 0 means that no statement
    // had begun at the stop.
    std::int64_t at, line;
    std::string stop, executed, rolled_back;
  } cases[] = {
      {"a trigger refuses the third statement, abort on error",
       [&](TScriptTally& t) {
         done(t, 2);
         t.StatementFailed(u"INSERT INTO `items` VALUES (3,'c')", failure);
         t.RolledBack(2, TScriptRollback::kRunStopped);
       },
       3, 17,
       "The script holds 1000 statements; the run stopped at statement 3 (line 17 of the script)",
       "0 of 3 statements executed successfully", "2 statements were rolled back"},
      {"the tunnel: nine blocks kept, the tenth refused at its 99th statement",
       [&](TScriptTally& t) {
         for (int block = 0; block < 9; ++block) {
           done(t, 100);
           t.StatementDone("COMMIT;");
         }
         // Nine blocks keep 900 statements. These 98 and the one that fails next bring the run to
         // 900 + 98 + 1 = 999.
         done(t, 98);
         t.StatementFailed(u"UPDATE `t` SET `v`=1 WHERE `id`=999", failure);
         t.RolledBack(98, TScriptRollback::kRunStopped);
       },
       999, 2001,
       "The script holds 1000 statements; the run stopped at statement 999 (line 2001 of the "
       "script)",
       "900 of 999 statements executed successfully", "98 statements were rolled back"},
      {"Cancel ends the statement that waits for a lock",
       [&](TScriptTally& t) {
         done(t, 200);
         t.StatementDone("COMMIT;");
         done(t, 29);
         // Only 229 statements have been reported so far, 200 kept and 29 undone. RunStopped(230,
         // 460) adds the one that was running, which makes 30 rolled back of 230.
         t.RolledBack(29, TScriptRollback::kRunStopped);
       },
       230, 460,
       "The script holds 1000 statements; the run stopped at statement 230 (line 460 of the "
       "script)",
       "200 of 230 statements executed successfully", "30 statements were rolled back"},
      {"Cancel between two statements",
       [&](TScriptTally& t) {
         done(t, 5);
         t.RolledBack(5, TScriptRollback::kRunStopped);
       },
       6, 0, "The script holds 1000 statements; the run stopped before statement 6",
       "0 of 5 statements executed successfully", "5 statements were rolled back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptTally tally;
    c.events(tally);
    // Until RunStopped is called there is no stop to report, whatever failed or was rolled back
    // before. The 1000 is the size of the script, which the caller supplies.
    EXPECT_EQ(tally.StopLine(1000), "");
    // Comes after the events, because the tally compares the stop with what they have already
    // counted to find a statement that had no report.
    tally.RunStopped(c.at, c.line);
    EXPECT_EQ(tally.StopLine(1000), c.stop);
    EXPECT_EQ(tally.ExecutedLine(), c.executed);
    EXPECT_EQ(tally.RolledBackLine(), c.rolled_back);
    EXPECT_EQ(tally.Reached(), c.line > 0 ? c.at : c.at - 1);
  }
}

}  // namespace
}  // namespace dv
