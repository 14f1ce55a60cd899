// Whole console runs on tables whose keys and CHAR values the collations make tricky: CHAR keys
// under collations that do not pad (the server orders CHAR values padded with spaces, so that
// 'a\t' comes before 'a' and '\n' before ''), CHAR values that end in control characters (the
// server keeps them: 'a\n' is not 'a'), and keys of one side that are one key in the other
// side's collation ('a' and 'A' in a case-insensitive one). Each case runs in both directions
// and in every statement mode; the destination must end exactly as the mode promises with the
// statements it needs and no more, or, where the origin's keys would clash in the destination,
// the pair is refused by name before anything runs while the other pair is synchronized.
//
// The expected destination is computed by the server: the origin's rows copied into a table
// built like the destination's (so that its collation matches the keys), then joined with the
// destination's rows as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "platform/mem_ini_file.h"
#include "tests/console/console_fixture.h"
#include "tests/console/console_template.h"
#include "tests/console/run_databases.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConsoleFolder;
using test::ConsoleTemplate;
using test::PlainSession;
using test::RunConsole;

struct CollationCase {
  const char* name;
  std::string source_columns;  // of table t; every table has the columns k (key) and c
  std::string target_columns;  // empty: as the source's
  std::string source_rows;
  std::string target_rows;
  // The error a run from source to target, and from target to source, ends with (the pair is
  // refused); empty: the run synchronizes the pair exactly.
  std::string refused_to_target;
  std::string refused_to_source;
};

void PrintTo(const CollationCase& c, std::ostream* out) {
  *out << c.name;
}

// The rows of the first CHAR key cases: identical rows '' and 'a' beside rows only the target
// has that end in control characters, which sort before the blanks the server pads with.
const char* const kControlKeySource = "('',1),('a',2),('b',5)";
const char* const kControlKeyTarget = "('',1),('a',2),('\\n',3),('a\\t',4),('b',6)";
// CHAR values ending in control characters on one side only: each pair of rows differs.
const char* const kControlValueSource =
    "(1,'a\\n'),(2,'a\\0'),(3,CONCAT('a',CHAR(31))),(4,'a\\r'),(5,'a\\t'),(6,'a \\t'),(7,'a'),"
    "(8,'a  ')";
const char* const kControlValueTarget =
    "(1,'a'),(2,'a'),(3,'a'),(4,'a'),(5,'a'),(6,'a'),(7,'a\\t'),(8,'a')";

const std::vector<CollationCase>& Cases() {
  static const std::vector<CollationCase> cases = {
      {"NoPadBinaryCharKey",
       "k CHAR(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL PRIMARY KEY, c INT", "",
       kControlKeySource, kControlKeyTarget, "", ""},
      {"NoPadCaseInsensitiveCharKey",
       "k CHAR(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_nopad_ci NOT NULL PRIMARY KEY, "
       "c INT",
       "", kControlKeySource, kControlKeyTarget, "", ""},
      {"NoPadLatin1CharKey",
       "k CHAR(5) CHARACTER SET latin1 COLLATE latin1_nopad_bin NOT NULL PRIMARY KEY, c INT", "",
       kControlKeySource, kControlKeyTarget, "", ""},
      // Controls: a VARCHAR key under a collation that does not pad keeps its blanks, a CHAR
      // key under one that pads.
      {"NoPadVarcharKey",
       "k VARCHAR(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL PRIMARY KEY, c INT",
       "", kControlKeySource, "('',1),('a',2),('\\n',3),('a\\t',4),('a ',7),(' ',8),('b',6)", "",
       ""},
      {"PadCharKey",
       "k CHAR(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL PRIMARY KEY, c INT", "",
       kControlKeySource, kControlKeyTarget, "", ""},
      // CHAR values: the server removes trailing blanks only.
      {"CharValuesEndingInControls", "k INT PRIMARY KEY, c CHAR(4) CHARACTER SET utf8mb4", "",
       kControlValueSource, kControlValueTarget, "", ""},
      {"CharValuesOfTwoByteUnits", "k INT PRIMARY KEY, c CHAR(4) CHARACTER SET utf16", "",
       kControlValueSource, kControlValueTarget, "", ""},
      {"CharValuesOfDifferentSets", "k INT PRIMARY KEY, c CHAR(4) CHARACTER SET latin1",
       "k INT PRIMARY KEY, c CHAR(4) CHARACTER SET utf8mb4", kControlValueSource,
       kControlValueTarget, "", ""},
      // Keys the other side's collation makes one.
      {"CaseOnlyInTheSource",
       "k VARCHAR(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL PRIMARY KEY, c INT",
       "k VARCHAR(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci NOT NULL PRIMARY KEY, c INT",
       "('a',1),('A',2),('b',3)", "('a',1)",
       "table `t`: keys 'A' and 'a' of the source are one key in the target's collation "
       "utf8mb4_general_ci",
       ""},
      {"TrailingBlankOnlyInTheSource",
       "k VARCHAR(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_nopad_ci NOT NULL PRIMARY KEY, "
       "c INT",
       "k VARCHAR(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci NOT NULL PRIMARY KEY, c INT",
       "('a',1),('a ',2)", "('a',1)",
       "table `t`: keys 'a' and 'a ' of the source are one key in the target's collation "
       "utf8mb4_general_ci",
       ""},
      {"BlankAndEmptyOnlyInTheTarget",
       "k VARCHAR(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL PRIMARY KEY, c INT",
       "k VARCHAR(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL PRIMARY KEY, c INT",
       "('',5),('x',6)", "('',1),(' ',2),('x',6)", "",
       "table `t`: keys '' and ' ' of the target are one key in the source's collation "
       "utf8mb4_bin"},
  };
  return cases;
}

// The rows a mode deals with, as the destination sees them.
struct Mode {
  const char* name;
  bool inserts;
  bool deletes;
  bool updates;
};

const std::vector<Mode>& Modes() {
  static const std::vector<Mode> modes = {{"Full", true, true, true},
                                          {"DeletesOnly", false, true, false},
                                          {"InsertsOnly", true, false, false},
                                          {"UpdatesOnly", false, false, true}};
  return modes;
}

class CollationRunBase : public ::testing::Test, protected test::RunDatabases {
 protected:
  // The rows a mode leaves in the destination (a SELECT), and how many statements it needs.
  struct TExpected {
    std::string Rows;
    long long Statements = 0;
  };

  CollationRunBase() : RunDatabases("col") {}
  // Table t of each side (made anew) and, beside it, a plain pair "other" that differs:
  // synchronized whatever becomes of t.
  void CreateTables(const std::string& source_columns, const std::string& target_columns) {
    for (const std::string* db : {&source_, &target_}) {
      session_.Exec("DROP TABLE IF EXISTS " + Table(*db, "t"));
      session_.Exec("CREATE TABLE IF NOT EXISTS " + Table(*db, "other") +
                    " (k INT PRIMARY KEY, c INT)");
    }
    session_.Exec("CREATE TABLE " + Table(source_, "t") + " (" + source_columns + ")");
    session_.Exec("CREATE TABLE " + Table(target_, "t") + " (" +
                  (target_columns.empty() ? source_columns : target_columns) + ")");
  }
  // Both sides' tables hold the rows given (again).
  void FillTables(const std::string& source_rows, const std::string& target_rows) {
    for (const std::string* db : {&source_, &target_})
      for (const char* table : {"t", "other"}) session_.Exec("DELETE FROM " + Table(*db, table));
    session_.Exec("INSERT INTO " + Table(source_, "t") + " VALUES " + source_rows);
    session_.Exec("INSERT INTO " + Table(target_, "t") + " VALUES " + target_rows);
    session_.Exec("INSERT INTO " + Table(source_, "other") + " VALUES (1,1),(2,2)");
    session_.Exec("INSERT INTO " + Table(target_, "other") + " VALUES (1,9),(3,3)");
  }
  // A template for both databases (the pairs of equal names).
  std::string WriteJob() {
    ConsoleTemplate job = test::TemplateOnTestServer(source_, target_);
    job.commit_after = 2;
    const std::string file = folder_.File("job.vkt");
    test::WriteConsoleTemplate(job, file);
    return file;
  }
  // The template's direction and the kinds of rows it deals with, as a user edits them: the
  // rows only the origin has are inserted, those only the destination has deleted.
  static void SetMode(const std::string& file, bool to_source, const Mode& mode) {
    TMemIniFile ini(file);
    ini.WriteBool("#SyncOptions#", "TargetToSource", to_source);
    ini.WriteBool("#SyncOptions#", to_source ? "InsertMissRecs" : "DeleteAddRecs", mode.inserts);
    ini.WriteBool("#SyncOptions#", to_source ? "DeleteAddRecs" : "InsertMissRecs", mode.deletes);
    ini.WriteBool("#SyncOptions#", "UpdateDiffRecs", mode.updates);
    ini.UpdateFile();
  }
  // Runs the console program on a template and checks that both pairs end as expected with the
  // statements they need and no more (an identical row is neither deleted nor inserted again),
  // and that the run succeeds, or fails with the refusal given.
  void RunAndCheck(const std::string& file, const std::string& destination, const TExpected& t,
                   const TExpected& other, const std::string& refusal) {
    const auto run = RunConsole({file}, folder_.Program());
    const std::string log = test::LastRunOfLog(test::ReadFileBytes(folder_.MainLog()));
    EXPECT_EQ(Dump("SELECT * FROM " + Table(destination, "t")), Dump(t.Rows)) << run.out;
    EXPECT_EQ(Dump("SELECT * FROM " + Table(destination, "other")), Dump(other.Rows)) << run.out;
    const long long statements = t.Statements + other.Statements;
    const std::string counted = std::to_string(statements) + " of " + std::to_string(statements) +
                                " statements executed successfully";
    EXPECT_NE(log.find(counted), std::string::npos) << counted << "\n" << log;
    if (refusal.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.out;
      EXPECT_NE(run.out.find("\nSynchronization complete\n"), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.exit_code, 1) << run.out;
      EXPECT_NE(run.out.find("ERROR: " + refusal + "\n"), std::string::npos) << run.out;
      EXPECT_NE(log.find(refusal), std::string::npos) << log;
      EXPECT_EQ(run.out.find("Synchronization complete"), std::string::npos) << run.out;
    }
  }
  // Every row as hexadecimal texts, in one order.
  std::vector<std::string> Dump(const std::string& rows) {
    return session_.Column("SELECT CONCAT(HEX(k), ':', IFNULL(HEX(c), 'NULL')) FROM (" + rows +
                           ") x ORDER BY 1");
  }
  // Fills the scratch tables <table>_o (the origin's rows in a table built like the
  // destination's, unless the origin's keys clash there) and <table>_d (the destination's
  // rows), from which Expected computes what a mode leaves.
  void CopyForExpected(const std::string& table, const std::string& origin,
                       const std::string& destination, bool copy_origin) {
    const std::string o = Table(scratch_, table + "_o");
    const std::string d = Table(scratch_, table + "_d");
    for (const std::string* copy : {&o, &d}) {
      session_.Exec("DROP TABLE IF EXISTS " + *copy);
      session_.Exec("CREATE TABLE " + *copy + " LIKE " + Table(destination, table));
    }
    session_.Exec("INSERT INTO " + d + " SELECT * FROM " + Table(destination, table));
    if (copy_origin) session_.Exec("INSERT INTO " + o + " SELECT * FROM " + Table(origin, table));
  }
  TExpected Expected(const std::string& table, const Mode& mode) {
    const std::string o = Table(scratch_, table + "_o");
    const std::string d = Table(scratch_, table + "_d");
    const std::string only_o = "SELECT o.* FROM " + o + " o WHERE NOT EXISTS (SELECT 1 FROM " + d +
                               " d WHERE d.k <=> o.k)";
    const std::string only_d = "SELECT d.* FROM " + d + " d WHERE NOT EXISTS (SELECT 1 FROM " + o +
                               " o WHERE d.k <=> o.k)";
    // A matched row is rewritten when its exact key or value differs.
    const std::string same = "BINARY o.k <=> BINARY d.k AND BINARY o.c <=> BINARY d.c";
    const std::string changed =
        "FROM " + o + " o JOIN " + d + " d ON d.k <=> o.k WHERE NOT (" + same + ")";
    TExpected expected;
    expected.Rows = "SELECT d.* FROM " + d + " d JOIN " + o + " o ON d.k <=> o.k AND " + same;
    expected.Rows += std::string(" UNION ALL SELECT ") + (mode.updates ? "o.* " : "d.* ") + changed;
    if (mode.inserts) expected.Rows += " UNION ALL " + only_o;
    if (!mode.deletes) expected.Rows += " UNION ALL " + only_d;
    const auto count = [this](const std::string& select) {
      return std::stoll(session_.Column("SELECT COUNT(*) FROM (" + select + ") x").at(0));
    };
    expected.Statements = (mode.inserts ? count(only_o) : 0) + (mode.deletes ? count(only_d) : 0) +
                          (mode.updates ? count("SELECT o.k " + changed) : 0);
    return expected;
  }

  ConsoleFolder folder_;
};

class CollationRun : public CollationRunBase,
                     public ::testing::WithParamInterface<CollationCase> {};

// Each direction, each mode: a run of the console program on the case's table and the plain
// pair beside it, from the case's rows.
TEST_P(CollationRun, DestinationEndsExactOrThePairIsRefusedByName) {
  const CollationCase& c = GetParam();
  CreateTables(c.source_columns, c.target_columns);
  const std::string file = WriteJob();
  for (const bool to_source : {false, true}) {
    const std::string& origin = to_source ? target_ : source_;
    const std::string& destination = to_source ? source_ : target_;
    const std::string& refusal = to_source ? c.refused_to_source : c.refused_to_target;
    FillTables(c.source_rows, c.target_rows);
    CopyForExpected("t", origin, destination, refusal.empty());
    CopyForExpected("other", origin, destination, true);
    for (const Mode& mode : Modes()) {
      SCOPED_TRACE(std::string(to_source ? "to the source, " : "to the target, ") + mode.name);
      FillTables(c.source_rows, c.target_rows);
      // A refused pair is left as it is.
      const TExpected t = refusal.empty() ? Expected("t", mode)
                                          : TExpected{"SELECT * FROM " + Table(scratch_, "t_d")};
      SetMode(file, to_source, mode);
      RunAndCheck(file, destination, t, Expected("other", mode), refusal);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CollationRun, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CollationCase>& info) {
                           return std::string(info.param.name);
                         });

using CollationRunByHand = CollationRunBase;

// A CHAR key paired by hand with a VARCHAR key of the same collation that does not pad: the
// server orders the CHAR side padded ('\n' before '', 'a\t' before 'a') and the VARCHAR side
// not, so the two reads cannot be merged. The pair is matched by hashes instead, exactly.
TEST_F(CollationRunByHand, SidesTheServerOrdersDifferentlyAreStillMatchedExactly) {
  const std::string source_rows = "('',1),('a',2),('\\n',3),('a\\t',4),('b',5)";
  const std::string target_rows = "('',1),('a',2),('\\n',3),('b',6),('c',7)";
  const Mode& full = Modes().front();
  // The template writer pairs only columns of one type: it writes the template while there is
  // no t, and the section of t is added by hand.
  CreateTables("k INT", "");
  for (const std::string* db : {&source_, &target_}) session_.Exec("DROP TABLE " + Table(*db, "t"));
  const std::string file = WriteJob();
  test::WriteFileBytes(file, test::ReadFileBytes(file) +
                                 "\n[Table9]\n#SourceTable#=t\n#TargetTable#=t\nk=k\n"
                                 "k_CompareKey=1\nc=c\n");
  CreateTables(
      "k CHAR(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL PRIMARY KEY, c INT",
      "k VARCHAR(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL PRIMARY KEY, c INT");
  for (const bool to_source : {false, true}) {
    SCOPED_TRACE(to_source ? "to the source" : "to the target");
    SetMode(file, to_source, full);
    const std::string& origin = to_source ? target_ : source_;
    const std::string& destination = to_source ? source_ : target_;
    FillTables(source_rows, target_rows);
    CopyForExpected("t", origin, destination, true);
    CopyForExpected("other", origin, destination, true);
    const TExpected t = Expected("t", full);
    const TExpected other = Expected("other", full);
    RunAndCheck(file, destination, t, other, "");
  }
}

}  // namespace
}  // namespace dv
