// Running the synchronization script on the destination database on the private server: the
// progress and error reports, stopping by the user or on an error (and the rollback of what the
// last COMMIT did not keep), row statements that find no row, and the state the destination
// session and the table locks are left in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "compare/engine/data_compare.h"
#include "compare/script/script_execution.h"
#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/statement_kind.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/compare/compare_fixture.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/private_tunnel_server.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::CompareDatabases;
using test::CompareSettings;
using test::MyTransport;
using test::PlainSession;

constexpr char kColumns[] = "id INT PRIMARY KEY, v VARCHAR(20)";
const CompareSettings kById = {.keys = {"id"}};

// ---- Helpers ----------------------------------------------------------------------------------

// The statements of the script file as the batch executor announces them: comment lines left
// out, cut at the semicolons, without the semicolon and the line ends around each statement,
// the line ends inside it as LF.
std::vector<std::string> ScriptStatements(const TDataCompare& engine) {
  std::ifstream in(engine.Script()->FileName(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0)
    throw Exception("the script has no byte-order mark");
  std::u16string units;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
  const std::string text = Utf16ToUtf8(units);
  std::string code;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find("\r\n", begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    if (line.empty() || line[0] != '#') code += line + "\n";
    begin = end + 2;
  }
  std::vector<std::string> statements;
  for (std::size_t begin = 0; begin < code.size();) {
    std::size_t end = code.find(';', begin);
    if (end == std::string::npos) end = code.size();
    std::string statement = code.substr(begin, end - begin);
    const std::size_t first = statement.find_first_not_of("\n ");
    if (first != std::string::npos) {
      statement = statement.substr(first, statement.find_last_not_of("\n ") - first + 1);
      statements.push_back(statement);
    }
    begin = end + 1;
  }
  return statements;
}

std::int64_t TotalResults(const TDataCompare& engine) {
  std::int64_t total = 0;
  for (int i = 0; i < engine.TableList().Count(); ++i)
    total += engine.TableList().GetItem(i)->Results().Count();
  return total;
}

void SetSync(TDataCompare& engine, TcmpTypes types, int commit_after, bool abort_on_error) {
  TSyncOptions& options = engine.SyncOptions();
  options.STypes = types;
  options.CommitAfter = commit_after;
  options.AbortOnError = abort_on_error;
}

constexpr TcmpTypes kScriptExecutionAllKinds =
    CmpTypeBit(cmptDifferent) | CmpTypeBit(cmptMissing) | CmpTypeBit(cmptAdditional);

// The rows of a table as "id:v", by id.
std::vector<std::string> Rows(PlainSession& session, const std::string& table) {
  return session.Column("SELECT CONCAT(id, ':', v) FROM " + table + " ORDER BY id");
}

struct Progress {
  std::int64_t rec_no = 0;
  std::int64_t record_count = 0;
  std::string statement;
  friend bool operator==(const Progress&, const Progress&) = default;
};

struct Failure {
  std::int64_t rec_no = 0;
  std::int64_t record_count = 0;
  std::string statement;
  std::string message;
};

void PrintTo(const Progress& p, std::ostream* out) {
  *out << "#" << p.rec_no << "/" << p.record_count << " [" << p.statement << "]";
}

// Records what ExecuteScript reports; abort_at: the report (1-based) whose handler sets Abort.
struct ScriptExecutionReports {
  explicit ScriptExecutionReports(TDataCompare& engine, std::int64_t abort_at = 0) {
    engine.OnScriptExecuting = [this, abort_at](TObject*, std::int64_t rec_no,
                                                std::int64_t record_count,
                                                const std::string& statement, bool& abort) {
      EXPECT_FALSE(abort) << "Abort must come in False";
      progress.push_back({rec_no, record_count, statement});
      if (static_cast<std::int64_t>(progress.size()) == abort_at) abort = true;
    };
    engine.OnExecuteError = [this](TObject*, std::int64_t rec_no, std::int64_t record_count,
                                   const std::u16string& statement, const Exception& error) {
      failures.push_back({rec_no, record_count, Utf16ToUtf8(statement), error.Message()});
    };
  }
  std::vector<Progress> progress;
  std::vector<Failure> failures;
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The quoted database name of a qualified table name "`db`.`t`", and the table's own name.
std::string DatabaseOf(const std::string& table) {
  return table.substr(0, table.rfind(".`"));
}
// Waits, up to a generous deadline, until the condition holds; whether it does.
bool AwaitCondition(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Whether a session other than this one, connected to the database of a qualified table name,
// runs that statement (the server shows a trigger's statement while the trigger runs it); with
// no statement, whether such a session is connected at all (a request of the tunnel script
// holds its session to its end).
bool RunsTriggerStatement(PlainSession& session, const std::string& table,
                          const std::string& statement = {}) {
  std::string database = DatabaseOf(table);
  database = database.substr(1, database.size() - 2);
  return session.Column("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> "
                        "CONNECTION_ID() AND DB = '" + database + "'" +
                        (statement.empty() ? "" : " AND INFO = '" + statement + "'"))[0] != "0";
}
bool SessionsIn(PlainSession& session, const std::string& table) {
  return RunsTriggerStatement(session, table);
}

std::string TableOf(const std::string& table) {
  return table.substr(table.rfind(".`") + 1);
}

// How a failure report ends: the reason's ":  ", then the table and the statement it names
// (a line end written as one blank: the report stays one line).
std::string NamedFailureEnd(const std::string& table, const std::string& statement) {
  std::string text;
  for (const char c : statement) {
    if (c != '\n')
      text += c;
    else if (!text.empty() && text.back() != ' ')
      text += ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return ":  table " + table + ", statement: " + text;
}

// ---- Two tables per side ----------------------------------------------------------------------

// A source and a target database with any number of tables (made through Session), paired by
// the engine's automatic pairing; the compare keys are the primary keys.
class TablesDatabases : public test::DatabasePair {
 public:
  TablesDatabases() : DatabasePair("sexec") {}

  std::string Table(bool is_source, const std::string& name) const {
    return QuoteMySqlName(is_source ? source_name_ : target_name_) + "." + QuoteMySqlName(name);
  }
  PlainSession& Session() { return session_; }

  // Connects, pairs every table and compares.
  TMyDataCompare& Compare() {
    TMyDataCompare& engine = ConnectAndPair();
    engine.ThreadsCount = 1;
    engine.Compare();
    return engine;
  }
};

// ---- Progress ---------------------------------------------------------------------------------

// The total reported is the script's statement count, so that the last statement reports all of
// it: identical rows (and results the options leave alone) have no statement.
TEST(ScriptExecutionOnServer, ReportsEveryStatementNumberedFromOneOfTheScriptsStatements) {
  TablesDatabases dbs;
  PlainSession& session = dbs.Session();
  for (const char* name : {"a", "b"}) {
    session.Exec("CREATE TABLE " + dbs.Table(true, name) + " (" + kColumns + ")");
    session.Exec("CREATE TABLE " + dbs.Table(false, name) + " (" + kColumns + ")");
  }
  // a: one row to update, one to insert, one to delete (3 results); b: one identical row and
  // one to insert (2 results).
  session.Exec("INSERT INTO " + dbs.Table(true, "a") + " VALUES (1,'a1'),(2,'a2')");
  session.Exec("INSERT INTO " + dbs.Table(false, "a") + " VALUES (1,'old'),(3,'a3')");
  // The statement texts come as UTF-8.
  session.Exec("INSERT INTO " + dbs.Table(true, "b") +
               " VALUES (1,'b1'),(2,'b2 \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80')");
  session.Exec("INSERT INTO " + dbs.Table(false, "b") + " VALUES (1,'b1')");
  TMyDataCompare& engine = dbs.Compare();
  ASSERT_EQ(engine.TableList().Count(), 2);
  ASSERT_EQ(TotalResults(engine), 5);

  SetSync(engine, kScriptExecutionAllKinds, 100, false);
  engine.CreateScript();
  const std::vector<std::string> statements = ScriptStatements(engine);
  ASSERT_EQ(statements.size(), 7u) << "DELETE, COMMIT, UPDATE, INSERT, COMMIT, INSERT, COMMIT";

  ScriptExecutionReports reports(engine);
  int before = 0;
  engine.OnBeforeScriptExecute = [&](TObject* sender) {
    EXPECT_EQ(sender, &engine);
    EXPECT_TRUE(reports.progress.empty());
    ++before;
  };
  engine.ExecuteScript();
  EXPECT_EQ(before, 1);
  std::vector<Progress> expected;
  for (std::size_t i = 0; i < statements.size(); ++i)
    expected.push_back({static_cast<std::int64_t>(i + 1), 7, statements[i]});
  EXPECT_EQ(reports.progress, expected);
  EXPECT_TRUE(reports.failures.empty());
  EXPECT_EQ(Rows(session, dbs.Table(false, "a")), (std::vector<std::string>{"1:a1", "2:a2"}));
  EXPECT_EQ(Rows(session, dbs.Table(false, "b")),
            (std::vector<std::string>{"1:b1", "2:b2 \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"}));
}

// ---- Stopped by the user ----------------------------------------------------------------------

TEST(ScriptExecutionOnServer, AbortInTheSecondReportStopsBeforeTheThirdStatementAndRollsBack) {
  CompareDatabases dbs;
  dbs.MakeTable(true, kColumns, {"(1,'a')", "(2,'b')", "(3,'c')"});
  dbs.MakeTable(false, kColumns, {});
  dbs.Compare(kById);
  TMyDataCompare& engine = dbs.Engine();
  SetSync(engine, kScriptExecutionAllKinds, 10, false);
  engine.CreateScript();
  const std::vector<std::string> statements = ScriptStatements(engine);
  ASSERT_EQ(statements.size(), 4u) << "three INSERTs and one COMMIT";

  ScriptExecutionReports reports(engine, 2);
  try {
    engine.ExecuteScript();
    ADD_FAILURE() << "ExecuteScript did not raise";
  } catch (const EExecutingAbort& error) {
    EXPECT_EQ(error.Message().rfind("Executing aborted", 0), 0u) << error.Message();
    EXPECT_NE(error.Message().find("rolled back"), std::string::npos) << error.Message();
  }
  EXPECT_EQ(reports.progress,
            (std::vector<Progress>{{1, 4, statements[0]}, {2, 4, statements[1]}}));
  EXPECT_TRUE(reports.failures.empty());
  // The two INSERTs that ran were never committed; the third never ran.
  EXPECT_TRUE(Rows(dbs.Session(), dbs.Table(false)).empty());
}

TEST(ScriptExecutionOnServer, AbortKeepsWhatTheLastCommitKept) {
  CompareDatabases dbs;
  dbs.MakeTable(true, kColumns, {"(1,'a')", "(2,'b')", "(3,'c')"});
  dbs.MakeTable(false, kColumns, {});
  dbs.Compare(kById);
  TMyDataCompare& engine = dbs.Engine();
  SetSync(engine, kScriptExecutionAllKinds, 1, false);
  engine.CreateScript();
  ASSERT_EQ(ScriptStatements(engine).size(), 6u) << "INSERT, COMMIT three times";

  // Stopped after the second INSERT: the first one was committed, the second not.
  ScriptExecutionReports reports(engine, 3);
  EXPECT_THROW(engine.ExecuteScript(), EExecutingAbort);
  EXPECT_EQ(reports.progress.size(), 3u);
  EXPECT_EQ(Rows(dbs.Session(), dbs.Table(false)), std::vector<std::string>{"1:a"});
}

// Through the tunnel the web server runs the blocks of a request one after the other, and
// has committed a block by the time its statements are reported: a stop takes effect after that
// block, and says so. The block sent with it does not run when it is still running (a trigger
// keeps it busy), or, when the web server had committed it already (the stop comes a moment
// later), counts as done without a report; nothing after it runs.
TEST(ScriptExecutionOnServer, AbortThroughTheTunnelKeepsTheBlockInFlightAndRunsNothingAfterIt) {
  struct Case {
    const char* name;
    bool slow_second_block;
    std::vector<std::string> rows;
    std::int64_t kept_unanswered;
  };
  const Case cases[] = {
      {"second block still running", true, {"1:a", "2:b"}, 0},
      {"second block committed", false, {"1:a", "2:b", "3:c", "4:d"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompareDatabases dbs;
    dbs.SetTransport(MyTransport::kTunnel);
    dbs.MakeTable(true, kColumns, {"(1,'a')", "(2,'b')", "(3,'c')", "(4,'d')"});
    dbs.MakeTable(false, kColumns, {});
    const std::string table = dbs.Table(false);
    if (c.slow_second_block)
      dbs.Session().Exec("CREATE TRIGGER " + DatabaseOf(table) + ".`slow` BEFORE INSERT ON " +
                         table + " FOR EACH ROW BEGIN IF NEW.id = 3 THEN DO SLEEP(2); END IF; END");
    dbs.Compare(kById);
    TMyDataCompare& engine = dbs.Engine();
    SetSync(engine, kScriptExecutionAllKinds, 2, false);
    engine.CreateScript();
    ASSERT_EQ(ScriptStatements(engine).size(), 6u) << "INSERT, INSERT, COMMIT twice";

    ScriptExecutionReports reports(engine, 1);
    const auto report = engine.OnScriptExecuting;
    PlainSession watcher;
    engine.OnScriptExecuting = [&](TObject* sender, std::int64_t rec_no, std::int64_t count,
                                   const std::string& statement, bool& abort) {
      // The web server goes on with the second block meanwhile: awaited until it committed.
      if (!c.slow_second_block)
        EXPECT_TRUE(AwaitCondition([&] { return Rows(watcher, table).size() == 4; }));
      report(sender, rec_no, count, statement, abort);
    };
    std::int64_t kept_unanswered = 0;
    engine.OnScriptRolledBack = [&](TObject*, std::int64_t undone, TScriptRollback what,
                                    const Exception&) {
      if (what == TScriptRollback::kKeptUnanswered) kept_unanswered += undone;
    };
    try {
      engine.ExecuteScript();
      ADD_FAILURE() << "ExecuteScript did not raise";
    } catch (const EExecutingAbort& error) {
      EXPECT_NE(error.Message().find(TDataCompare::KeptBlockNote()), std::string::npos)
          << error.Message();
    }
    EXPECT_EQ(reports.progress.size(), 1u);
    EXPECT_EQ(kept_unanswered, c.kept_unanswered);
    EXPECT_EQ(Rows(dbs.Session(), table), c.rows);
    // The stopped block never commits later: not by the end of the web server's request.
    if (c.slow_second_block) {
      EXPECT_TRUE(AwaitCondition([&] { return !SessionsIn(watcher, table); }));
      EXPECT_EQ(Rows(dbs.Session(), table), c.rows);
    }
  }
}

// The web server goes away while the statements of a block run: what the last COMMIT kept
// stays, nothing after it; the run stops even though errors would let it go on. The run says
// what the tunnel script's record tells when a worker of the web server still answers the
// question (the block's process died before its COMMIT: rolled back), else that it is not
// known; never that the block was kept.
TEST(ScriptExecutionOnServer, WebServerGoneDuringABlockLeavesWhatTheLastCommitKept) {
  const char* source_dir = std::getenv("DV_SOURCE_DIR");
  ASSERT_NE(source_dir, nullptr);
  test::TempDir dir;
  const std::string script = std::string(source_dir) + "/scripts/tunnel-server.sh";
  const std::string server_dir = dir.File("php");
  ASSERT_EQ(
      std::system(
          (script + " start '" + server_dir + "' '" DV_TEST_SERVER_FILE "' >/dev/null").c_str()),
      0);
  std::string url = test::ReadFileBytes(server_dir + "/tunnel.conf");
  ASSERT_EQ(url.rfind("url=", 0), 0u) << url;
  url = url.substr(4, url.find('\n') - 4);

  CompareDatabases dbs;
  dbs.SetTransport(MyTransport::kTunnel);
  dbs.SetTunnelUrl(url);
  dbs.MakeTable(true, kColumns, {"(1,'a')", "(2,'b')", "(3,'c')", "(4,'d')"});
  dbs.MakeTable(false, kColumns, {});
  const std::string table = dbs.Table(false);
  // The fourth row keeps its statement busy long enough for the web server to be stopped, after
  // the third row's INSERT of the same block ran.
  dbs.Session().Exec("CREATE TRIGGER " + DatabaseOf(table) + ".`slow` BEFORE INSERT ON " + table +
                     " FOR EACH ROW BEGIN IF NEW.id = 4 THEN DO SLEEP(4); END IF; END");
  dbs.Compare(kById);
  TMyDataCompare& engine = dbs.Engine();
  SetSync(engine, kScriptExecutionAllKinds, 2, false);
  engine.CreateScript();
  ASSERT_EQ(ScriptStatements(engine).size(), 6u) << "INSERT, INSERT, COMMIT twice";

  PlainSession watcher;
  bool fourth_ran = false;
  std::thread stopper([&] {
    fourth_ran =
        AwaitCondition([&] { return RunsTriggerStatement(watcher, table, "DO SLEEP(4)"); });
    std::system((script + " stop '" + server_dir + "' >/dev/null").c_str());
  });
  ScriptExecutionReports reports(engine);
  try {
    engine.ExecuteScript();
    ADD_FAILURE() << "ExecuteScript did not raise";
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message().rfind("http: ", 0), 0u) << error.Message();
    EXPECT_TRUE(error.Message().find(TDataCompare::RolledBackNote()) != std::string::npos ||
                error.Message().find(TDataCompare::UnknownBlockNote()) != std::string::npos)
        << error.Message();
  }
  stopper.join();
  EXPECT_TRUE(fourth_ran) << "the fourth row's INSERT was not seen running";
  EXPECT_EQ(reports.progress.size(), 3u) << "the first block and its COMMIT";
  ASSERT_EQ(reports.failures.size(), 1u);
  EXPECT_EQ(reports.failures[0].rec_no, 4);
  // The server ends the broken session's statement and rolls its transaction back: the third
  // row never appears, whenever it is looked at.
  EXPECT_EQ(Rows(dbs.Session(), table), (std::vector<std::string>{"1:a", "2:b"}));
  EXPECT_TRUE(AwaitCondition([&] { return !SessionsIn(watcher, table); }));
  EXPECT_EQ(Rows(dbs.Session(), table), (std::vector<std::string>{"1:a", "2:b"}));
}

// The tunnel script keeps a record of every block until its client no longer needs it: when a
// tunnelled run ends, through to its last block or stopped by a failure, the web server's folder
// of records holds none of the run's blocks.
TEST(ScriptExecutionOnServer, TunnelledRunLeavesNoBlockRecordBehind) {
  struct Case {
    const char* name;
    bool failure;  // a row in the way of the second block's INSERT
    bool abort_on_error;
    std::vector<std::string> rows_after;
  };
  const Case cases[] = {
      {"run to the end", false, false, {"1:a", "2:b", "3:c"}},
      {"failure, run goes on", true, false, {"1:a", "2:x", "3:c"}},
      {"failure stops the run", true, true, {"1:a", "2:x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PrivateTunnelServer web;
    CompareDatabases dbs;
    dbs.SetTransport(MyTransport::kTunnel);
    dbs.SetTunnelUrl(web.Url());
    dbs.MakeTable(true, kColumns, {"(1,'a')", "(2,'b')", "(3,'c')"});
    dbs.MakeTable(false, kColumns, {});
    dbs.Compare(kById);
    TMyDataCompare& engine = dbs.Engine();
    SetSync(engine, kScriptExecutionAllKinds, 1, c.abort_on_error);
    engine.CreateScript();
    ASSERT_EQ(ScriptStatements(engine).size(), 6u) << "an INSERT and a COMMIT per row";
    if (c.failure) dbs.Session().Exec("INSERT INTO " + dbs.Table(false) + " VALUES (2,'x')");

    ScriptExecutionReports reports(engine);
    if (c.abort_on_error)
      EXPECT_THROW(engine.ExecuteScript(), EDatabaseError);
    else
      EXPECT_NO_THROW(engine.ExecuteScript());
    EXPECT_EQ(reports.failures.size(), c.failure ? 1u : 0u);
    EXPECT_EQ(Rows(dbs.Session(), dbs.Table(false)), c.rows_after);
    // The script's own files (its sweep's marker) may stay; no record of a block does. A
    // request's note of its connection (".thread") goes as the web server's worker ends the
    // request, which may be just after the program read its answer: awaited, with a deadline.
    std::vector<std::string> records;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (bool tracking = true; tracking;) {
      records.clear();
      tracking = false;
      if (std::filesystem::exists(web.StateFolder()))
        for (const auto& entry : std::filesystem::directory_iterator(web.StateFolder())) {
          const std::string name = entry.path().filename().string();
          if (name.starts_with(".")) continue;
          records.push_back(name);
          tracking = tracking || name.ends_with(".thread");
        }
      if (!tracking || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(records.empty()) << records.size() << " left, the first " << records.front();
  }
}

TEST(ScriptExecutionOnServer, EachRunStartsAtTheBeginningAndCountsFromOne) {
  CompareDatabases dbs;
  dbs.MakeTable(true, kColumns, {"(1,'a')", "(2,'b')"});
  dbs.MakeTable(false, kColumns, {});
  dbs.Compare(kById);
  TMyDataCompare& engine = dbs.Engine();
  SetSync(engine, kScriptExecutionAllKinds, 10, false);
  engine.CreateScript();
  const std::vector<std::string> statements = ScriptStatements(engine);
  ASSERT_EQ(statements.size(), 3u) << "two INSERTs and a COMMIT";
  {
    ScriptExecutionReports first(engine);
    engine.ExecuteScript();
    EXPECT_EQ(first.progress.size(), 3u);
  }
  // The second run repeats the same statements; the rows are there already.
  ScriptExecutionReports second(engine);
  EXPECT_NO_THROW(engine.ExecuteScript());
  ASSERT_EQ(second.failures.size(), 2u);
  EXPECT_EQ(second.failures[0].rec_no, 1);
  EXPECT_EQ(second.failures[0].statement, statements[0]);
  EXPECT_EQ(second.failures[1].rec_no, 2);
  EXPECT_EQ(second.failures[1].statement, statements[1]);
  EXPECT_EQ(second.progress, (std::vector<Progress>{{3, 3, statements[2]}}));
  EXPECT_EQ(Rows(dbs.Session(), dbs.Table(false)), (std::vector<std::string>{"1:a", "2:b"}));
}

// ---- Failing statements -----------------------------------------------------------------------

enum class Refusal { kDuplicateKey, kTrigger };

struct FailureCase {
  const char* name;
  Refusal refusal;
  bool abort_on_error;
  MyTransport transport = MyTransport::kDirect;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class FailingStatement : public ::testing::TestWithParam<FailureCase> {};

// The second of three INSERTs is refused by the target (a unique index only the target has, or
// a trigger that signals an error for that row); a COMMIT follows every second INSERT, so that
// the first INSERT is not committed yet when the second one fails.
TEST_P(FailingStatement, IsReportedAndStopsOnlyWithAbortOnError) {
  const FailureCase& c = GetParam();
  CompareDatabases dbs;
  dbs.SetTransport(c.transport);
  dbs.MakeTable(true, kColumns, {"(1,'a')", "(2,'b')", "(3,'c')"});
  std::string marker;
  std::vector<std::string> kept;  // target rows besides the inserted ones
  if (c.refusal == Refusal::kDuplicateKey) {
    dbs.MakeTable(false, std::string(kColumns) + ", UNIQUE KEY uv (v)", {"(9,'b')"});
    marker = "Duplicate entry";
    kept = {"9:b"};
  } else {
    dbs.MakeTable(false, kColumns, {});
    const std::string table = dbs.Table(false);
    dbs.Session().Exec("CREATE TRIGGER " + DatabaseOf(table) + ".`refuse` BEFORE INSERT ON " +
                       table +
                       " FOR EACH ROW BEGIN IF NEW.id = 2 THEN SIGNAL SQLSTATE '45000' SET "
                       "MESSAGE_TEXT = 'row 2 refused'; END IF; END");
    marker = "row 2 refused";
  }
  dbs.Compare(kById);
  TMyDataCompare& engine = dbs.Engine();
  // Only the INSERTs: a target row of its own stays.
  SetSync(engine, CmpTypeBit(cmptAdditional), 2, c.abort_on_error);
  engine.CreateScript();
  const std::vector<std::string> statements = ScriptStatements(engine);
  ASSERT_EQ(statements.size(), 5u) << "INSERT, INSERT, COMMIT, INSERT, COMMIT";
  const std::int64_t total = 5;

  ScriptExecutionReports reports(engine);
  bool raised = false;
  try {
    engine.ExecuteScript();
  } catch (const EDatabaseError& error) {
    raised = true;
    EXPECT_NE(error.Message().find(marker), std::string::npos) << error.Message();
    EXPECT_NE(error.Message().find(":  "), std::string::npos) << error.Message();
    EXPECT_NE(error.Message().find("rolled back."), std::string::npos) << error.Message();
    // The server's text as it stands: the statement's place in the script is not added.
    EXPECT_EQ(error.Message().find("(line "), std::string::npos) << error.Message();
  }
  EXPECT_EQ(raised, c.abort_on_error);

  // The failure takes a number of its own, after the first INSERT.
  ASSERT_EQ(reports.failures.size(), 1u);
  const Failure& failure = reports.failures[0];
  EXPECT_EQ(failure.rec_no, 2);
  EXPECT_EQ(failure.record_count, total);
  EXPECT_EQ(failure.statement, statements[1]);
  EXPECT_NE(failure.message.find(marker), std::string::npos) << failure.message;
  EXPECT_TRUE(EndsWith(failure.message, NamedFailureEnd(TableOf(dbs.Table(false)), statements[1])))
      << "[" << failure.message << "]";
  EXPECT_EQ(failure.message.find("(line "), std::string::npos) << failure.message;

  std::vector<Progress> expected = {{1, total, statements[0]}};
  std::vector<std::string> rows;
  if (!c.abort_on_error) {
    for (std::size_t i = 2; i < statements.size(); ++i)
      expected.push_back({static_cast<std::int64_t>(i + 1), total, statements[i]});
    rows = {"1:a", "3:c"};
  }
  // A stop: the third INSERT never ran, the first was rolled back.
  EXPECT_EQ(reports.progress, expected);
  rows.insert(rows.end(), kept.begin(), kept.end());
  EXPECT_EQ(Rows(dbs.Session(), dbs.Table(false)), rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingStatement,
    ::testing::Values(
        FailureCase{"DuplicateKeyGoesOn", Refusal::kDuplicateKey, false},
        FailureCase{"DuplicateKeyStops", Refusal::kDuplicateKey, true},
        FailureCase{"TriggerGoesOn", Refusal::kTrigger, false},
        FailureCase{"TriggerStops", Refusal::kTrigger, true},
        // Through the tunnel the statements up to a COMMIT go in one request.
        FailureCase{"TunnelDuplicateKeyGoesOn", Refusal::kDuplicateKey, false,
                    MyTransport::kTunnel},
        FailureCase{"TunnelDuplicateKeyStops", Refusal::kDuplicateKey, true, MyTransport::kTunnel},
        FailureCase{"TunnelTriggerStops", Refusal::kTrigger, true, MyTransport::kTunnel}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// ---- Long statements --------------------------------------------------------------------------

// Some 200,000 bytes of text: ASCII, characters of two, three and four bytes (a surrogate
// pair in UTF-16), quotes, backslashes and line ends, so that its INSERT is longer than many
// pieces of the script stream and than the head a failure names.
std::string LongText(const std::string& seed) {
  std::string text;
  while (text.size() < 200000) text += seed + " x'y\"z\\ \xC3\xA9\xE4\xB8\xAD\xF0\x9D\x84\x9E\r\n";
  return text;
}

// The text as a MySQL string literal.
std::string Literal(const std::string& text) {
  std::string literal = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') literal += '\\';
    literal += c;
  }
  return literal + "'";
}

class LongStatement : public ::testing::TestWithParam<MyTransport> {};

// Two rows of a long text; the target refuses the second. The first arrives byte for byte,
// the progress report carries its whole statement; the failure report carries the second's
// whole statement, and its message names the statement by its head as it names any.
TEST_P(LongStatement, RunsByteExactAndIsReportedWhole) {
  CompareDatabases dbs;
  dbs.SetTransport(GetParam());
  const std::string columns = "id INT PRIMARY KEY, v LONGTEXT";
  dbs.MakeTable(
      true, columns,
      {"(1," + Literal(LongText("first")) + ")", "(2," + Literal(LongText("second")) + ")"});
  dbs.MakeTable(false, columns, {});
  const std::string table = dbs.Table(false);
  dbs.Session().Exec("CREATE TRIGGER " + DatabaseOf(table) + ".`refuse` BEFORE INSERT ON " + table +
                     " FOR EACH ROW BEGIN IF NEW.id = 2 THEN SIGNAL SQLSTATE '45000' SET "
                     "MESSAGE_TEXT = 'row 2 refused'; END IF; END");
  dbs.Compare(kById);
  TMyDataCompare& engine = dbs.Engine();
  SetSync(engine, CmpTypeBit(cmptAdditional), 1, false);
  engine.CreateScript();
  const std::vector<std::string> statements = ScriptStatements(engine);
  ASSERT_EQ(statements.size(), 4u) << "INSERT, COMMIT, INSERT, COMMIT";
  ASSERT_GT(statements[0].size(), 200000u);

  ScriptExecutionReports reports(engine);
  engine.ExecuteScript();

  // (Compared without printing: the statements are long.)
  EXPECT_TRUE(
      reports.progress ==
      (std::vector<Progress>{{1, 4, statements[0]}, {2, 4, statements[1]}, {4, 4, statements[3]}}))
      << reports.progress.size() << " reports";
  ASSERT_EQ(reports.failures.size(), 1u);
  const Failure& failure = reports.failures[0];
  EXPECT_EQ(failure.rec_no, 3);
  EXPECT_TRUE(failure.statement == statements[2]) << failure.statement.substr(0, 100);
  EXPECT_NE(failure.message.find("row 2 refused"), std::string::npos) << failure.message;
  EXPECT_TRUE(EndsWith(failure.message, ":  " + FailedStatementText(statements[2])))
      << failure.message;
  EXPECT_TRUE(EndsWith(failure.message, "...")) << failure.message;
  EXPECT_EQ(dbs.Session().Column("SELECT MD5(v) FROM " + table),
            dbs.Session().Column("SELECT MD5(v) FROM " + dbs.Table(true) + " WHERE id = 1"));
}

INSTANTIATE_TEST_SUITE_P(Transports, LongStatement,
                         ::testing::Values(MyTransport::kDirect, MyTransport::kTunnel),
                         [](const ::testing::TestParamInfo<MyTransport>& info) {
                           return info.param == MyTransport::kDirect ? std::string("Direct")
                                                                     : std::string("Tunnel");
                         });

// ---- Row statements that find no row ----------------------------------------------------------

struct NoRowCase {
  const char* name;
  std::vector<std::string> source_rows;
  std::vector<std::string> target_rows;
  TcmpTypes types;
  std::string change;  // run on the target table between CreateScript and ExecuteScript
  std::vector<std::string> rows_after;
};

TEST(ScriptExecutionOnServer, RowStatementThatChangesNoRowIsAFailedStatement) {
  const std::vector<NoRowCase> cases = {
      {"update of a deleted row",
       {"(1,'a')", "(2,'b')"},
       {"(1,'x')", "(2,'y')"},
       CmpTypeBit(cmptDifferent),
       "DELETE FROM {t} WHERE id = 1",
       {"2:b"}},
      {"update of a changed row",
       {"(1,'a')", "(2,'b')"},
       {"(1,'x')", "(2,'y')"},
       CmpTypeBit(cmptDifferent),
       "UPDATE {t} SET v = 'q' WHERE id = 1",
       {"1:q", "2:b"}},
      {"delete of a deleted row",
       {"(2,'b')"},
       {"(1,'x')", "(2,'b')", "(3,'z')"},
       CmpTypeBit(cmptMissing),
       "DELETE FROM {t} WHERE id = 1",
       {"2:b"}},
  };
  for (const MyTransport transport : {MyTransport::kDirect, MyTransport::kTunnel})
    for (const NoRowCase& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(transport == MyTransport::kTunnel ? "tunnel" : "direct");
      CompareDatabases dbs;
      dbs.SetTransport(transport);
      dbs.MakeTable(true, kColumns, c.source_rows);
      dbs.MakeTable(false, kColumns, c.target_rows);
      dbs.Compare(kById);
      TMyDataCompare& engine = dbs.Engine();
      SetSync(engine, c.types, 10, false);
      engine.CreateScript();
      const std::vector<std::string> statements = ScriptStatements(engine);
      ASSERT_EQ(statements.size(), 3u) << "two row statements and a COMMIT";
      std::string change = c.change;
      change.replace(change.find("{t}"), 3, dbs.Table(false));
      dbs.Session().Exec(change);

      const std::int64_t total = 3;

      ScriptExecutionReports reports(engine);
      EXPECT_NO_THROW(engine.ExecuteScript());
      ASSERT_EQ(reports.failures.size(), 1u);
      EXPECT_EQ(reports.failures[0].rec_no, 1);
      EXPECT_EQ(reports.failures[0].record_count, total);
      EXPECT_EQ(reports.failures[0].statement, statements[0]);
      EXPECT_EQ(reports.failures[0].message.rfind("The statement changed no row", 0), 0u)
          << reports.failures[0].message;
      EXPECT_TRUE(EndsWith(reports.failures[0].message,
                           NamedFailureEnd(TableOf(dbs.Table(false)), statements[0])))
          << reports.failures[0].message;
      // Not reported as done; the rest of the script ran.
      EXPECT_EQ(reports.progress,
                (std::vector<Progress>{{2, total, statements[1]}, {3, total, statements[2]}}));
      EXPECT_EQ(Rows(dbs.Session(), dbs.Table(false)), c.rows_after);
    }
}

TEST(ScriptExecutionOnServer, RowStatementThatChangesNoRowStopsWithAbortOnError) {
  for (const MyTransport transport : {MyTransport::kDirect, MyTransport::kTunnel}) {
    SCOPED_TRACE(transport == MyTransport::kTunnel ? "tunnel" : "direct");
    CompareDatabases dbs;
    dbs.SetTransport(transport);
    dbs.MakeTable(true, kColumns, {"(1,'a')", "(2,'b')"});
    dbs.MakeTable(false, kColumns, {"(1,'x')", "(2,'y')"});
    dbs.Compare(kById);
    TMyDataCompare& engine = dbs.Engine();
    SetSync(engine, CmpTypeBit(cmptDifferent), 10, true);
    engine.CreateScript();
    // The second UPDATE finds nothing; the first one is not committed yet.
    dbs.Session().Exec("DELETE FROM " + dbs.Table(false) + " WHERE id = 2");

    ScriptExecutionReports reports(engine);
    try {
      engine.ExecuteScript();
      ADD_FAILURE() << "ExecuteScript did not raise";
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find("The statement changed no row"), std::string::npos)
          << error.Message();
      EXPECT_NE(error.Message().find("rolled back."), std::string::npos) << error.Message();
    }
    EXPECT_EQ(reports.progress.size(), 1u);
    ASSERT_EQ(reports.failures.size(), 1u);
    EXPECT_EQ(reports.failures[0].rec_no, 2);
    EXPECT_EQ(Rows(dbs.Session(), dbs.Table(false)), std::vector<std::string>{"1:x"});
  }
}

// Directly, the row statements up to the next COMMIT reach the server together: those after a
// statement that changed no row have run when it is reported. A stop undoes them with it.
TEST(ScriptExecutionOnServer, StopAtARowStatementThatChangesNoRowUndoesTheStatementsSentWithIt) {
  CompareDatabases dbs;
  dbs.MakeTable(true, kColumns, {"(1,'a')", "(2,'b')", "(3,'c')"});
  dbs.MakeTable(false, kColumns, {"(1,'x')", "(2,'y')", "(3,'z')"});
  dbs.Compare(kById);
  TMyDataCompare& engine = dbs.Engine();
  SetSync(engine, CmpTypeBit(cmptDifferent), 10, true);
  engine.CreateScript();
  const std::vector<std::string> statements = ScriptStatements(engine);
  ASSERT_EQ(statements.size(), 4u) << "three UPDATEs and a COMMIT";
  // The first UPDATE finds nothing.
  dbs.Session().Exec("DELETE FROM " + dbs.Table(false) + " WHERE id = 1");

  ScriptExecutionReports reports(engine);
  try {
    engine.ExecuteScript();
    ADD_FAILURE() << "ExecuteScript did not raise";
  } catch (const Exception& error) {
    EXPECT_NE(error.Message().find("The statement changed no row"), std::string::npos)
        << error.Message();
    EXPECT_NE(error.Message().find("rolled back."), std::string::npos) << error.Message();
  }
  EXPECT_TRUE(reports.progress.empty());
  ASSERT_EQ(reports.failures.size(), 1u);
  EXPECT_EQ(reports.failures[0].rec_no, 1);
  EXPECT_EQ(reports.failures[0].statement, statements[0]);
  EXPECT_EQ(Rows(dbs.Session(), dbs.Table(false)), (std::vector<std::string>{"2:y", "3:z"}));
}

// ---- Deadlocks ---------------------------------------------------------------------------------

struct RollBack {
  std::int64_t undone = 0;
  TScriptRollback what = TScriptRollback::kRunStopped;
  friend bool operator==(const RollBack&, const RollBack&) = default;
};

void PrintTo(const RollBack& r, std::ostream* out) {
  *out << "{" << r.undone << ", " << static_cast<int>(r.what) << "}";
}

// ScriptExecutionReports, and the blocks the server undid.
struct RollBackReports : ScriptExecutionReports {
  explicit RollBackReports(TDataCompare& engine) : ScriptExecutionReports(engine) {
    engine.OnScriptRolledBack = [this](TObject*, std::int64_t undone, TScriptRollback what,
                                       const Exception&) {
      rollbacks.push_back({undone, what});
    };
  }
  // The row statements that stayed done: those reported done, less those undone afterwards.
  std::int64_t KeptStatements() const {
    std::int64_t kept = 0;
    for (const Progress& p : progress)
      if (StatementKind(p.statement) != TStatementKind::kCommit) ++kept;
    for (const RollBack& r : rollbacks) {
      if (RollbackTakesBackDone(r.what)) kept -= r.undone;
      if (RollbackAddsDone(r.what)) kept += r.undone;
    }
    return kept;
  }
  std::vector<RollBack> rollbacks;
};

// Whether another session runs a statement on the row with that id (waiting for its lock).
bool RunsStatementOnRow(PlainSession& session, int id) {
  return session.Column(
             "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> "
             "CONNECTION_ID() AND COMMAND = 'Query' AND INFO LIKE '%`id`=" +
             std::to_string(id) + " %'")[0] != "0";
}

// A second session deadlocks with the script: it holds row 3, the script's block has changed
// rows 1 and 2 and waits for row 3, then the other session asks for row 1. The server undoes
// the lighter transaction (the script's: the other one has changed many rows) and the block
// runs again once the other session has ended; the target ends synchronized.
TEST(ScriptExecutionOnServer, DeadlockedBlockRunsAgainAndTheTargetEndsSynchronized) {
  for (const MyTransport transport : {MyTransport::kDirect, MyTransport::kTunnel}) {
    SCOPED_TRACE(transport == MyTransport::kTunnel ? "tunnel" : "direct");
    CompareDatabases dbs;
    dbs.SetTransport(transport);
    dbs.MakeTable(true, kColumns, {"(1,'a')", "(2,'b')", "(3,'c')"});
    dbs.MakeTable(false, kColumns, {"(1,'x')", "(2,'y')", "(3,'z')"});
    const std::string table = dbs.Table(false);
    const std::string heavy = DatabaseOf(table) + ".`heavy`";
    dbs.Session().Exec("CREATE TABLE " + heavy + " (id INT PRIMARY KEY) ENGINE=InnoDB");
    dbs.Session().Exec("INSERT INTO " + heavy + " SELECT seq FROM seq_1_to_300");
    dbs.Compare(kById);
    TMyDataCompare& engine = dbs.Engine();
    SetSync(engine, CmpTypeBit(cmptDifferent), 10, false);
    engine.CreateScript();
    ASSERT_EQ(ScriptStatements(engine).size(), 4u) << "three UPDATEs and a COMMIT";

    PlainSession other;
    other.Exec("SET SESSION innodb_lock_wait_timeout = 60");
    other.Exec("START TRANSACTION");
    other.Exec("UPDATE " + heavy + " SET id = id + 1000");
    other.Exec("SELECT * FROM " + table + " WHERE id = 3 FOR UPDATE");
    std::string other_error;
    std::thread closer([&] {
      try {
        PlainSession watcher;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!RunsStatementOnRow(watcher, 3) && std::chrono::steady_clock::now() < give_up)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Closes the cycle: the script's transaction is undone, this one gets row 1.
        other.Exec("SELECT * FROM " + table + " WHERE id = 1 FOR UPDATE");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.Exec("ROLLBACK");
      } catch (const std::exception& error) {
        other_error = error.what();
        other.Exec("ROLLBACK");
      }
    });
    RollBackReports reports(engine);
    EXPECT_NO_THROW(engine.ExecuteScript());
    closer.join();
    EXPECT_EQ(other_error, "");

    EXPECT_TRUE(reports.failures.empty()) << reports.failures.front().message;
    // Direct: the two UPDATEs reported done are undone; through the tunnel nothing of the block
    // is reported before its answer.
    EXPECT_EQ(reports.rollbacks, (std::vector<RollBack>{{transport == MyTransport::kDirect ? 2 : 0,
                                                         TScriptRollback::kRunAgain}}));
    EXPECT_EQ(reports.KeptStatements(), 3);
    EXPECT_EQ(reports.progress.back().rec_no, 4);
    EXPECT_EQ(Rows(dbs.Session(), table), (std::vector<std::string>{"1:a", "2:b", "3:c"}));
  }
}

// A block that deadlocks on every run: after its last run each of its statements counts as
// failed (those done before, the deadlocked one, those after it, which are not run), nothing of
// it is kept, and the next block runs. A trigger plays the deadlock on row 2 and counts the runs
// in a table that no rollback undoes.
TEST(ScriptExecutionOnServer, BlockThatDeadlocksOnEveryRunFailsWholeAndTheRunGoesOn) {
  for (const MyTransport transport : {MyTransport::kDirect, MyTransport::kTunnel}) {
    SCOPED_TRACE(transport == MyTransport::kTunnel ? "tunnel" : "direct");
    CompareDatabases dbs;
    dbs.SetTransport(transport);
    dbs.MakeTable(true, kColumns, {"(1,'a')", "(2,'b')", "(3,'c')", "(4,'d')", "(5,'e')"});
    dbs.MakeTable(false, kColumns, {"(1,'v')", "(2,'w')", "(3,'x')", "(4,'y')", "(5,'z')"});
    const std::string table = dbs.Table(false);
    const std::string runs = DatabaseOf(table) + ".`runs`";
    dbs.Session().Exec("CREATE TABLE " + runs +
                       " (n INT AUTO_INCREMENT PRIMARY KEY) ENGINE=MyISAM");
    dbs.Session().Exec(
        "CREATE TRIGGER " + DatabaseOf(table) + ".`deadlock` BEFORE UPDATE ON " + table +
        " FOR EACH ROW BEGIN IF NEW.id = 2 THEN INSERT INTO " + runs +
        " VALUES (NULL); SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = "
        "'Deadlock found when trying to get lock; try restarting transaction'; END IF; END");
    dbs.Compare(kById);
    TMyDataCompare& engine = dbs.Engine();
    SetSync(engine, CmpTypeBit(cmptDifferent), 4, false);
    engine.CreateScript();
    const std::vector<std::string> statements = ScriptStatements(engine);
    ASSERT_EQ(statements.size(), 7u) << "four UPDATEs, COMMIT, UPDATE, COMMIT";

    RollBackReports reports(engine);
    EXPECT_NO_THROW(engine.ExecuteScript());
    EXPECT_EQ(dbs.Session().Column("SELECT COUNT(*) FROM " + runs),
              std::vector<std::string>{std::to_string(kScriptBlockRuns)});
    ASSERT_EQ(reports.rollbacks.size(), static_cast<std::size_t>(kScriptBlockRuns));
    EXPECT_EQ(reports.rollbacks.back().what, TScriptRollback::kBlockFailed);
    for (std::size_t i = 0; i + 1 < reports.rollbacks.size(); ++i)
      EXPECT_EQ(reports.rollbacks[i].what, TScriptRollback::kRunAgain);

    // Each statement of the block failed, in order, numbered as in the script, each naming its
    // statement and why.
    const char* const why[] = {"undone with the statements since the last COMMIT", "Deadlock found",
                               "not run", "not run"};
    ASSERT_EQ(reports.failures.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(reports.failures[i].rec_no, static_cast<std::int64_t>(i + 1));
      EXPECT_EQ(reports.failures[i].statement, statements[i]);
      EXPECT_NE(reports.failures[i].message.find(why[i]), std::string::npos)
          << reports.failures[i].message;
      EXPECT_TRUE(
          EndsWith(reports.failures[i].message, NamedFailureEnd(TableOf(table), statements[i])))
          << reports.failures[i].message;
    }
    // Only the second block's UPDATE stays done.
    EXPECT_EQ(reports.KeptStatements(), 1);
    EXPECT_EQ(reports.progress.back().rec_no, 7);
    EXPECT_EQ(Rows(dbs.Session(), table),
              (std::vector<std::string>{"1:v", "2:w", "3:x", "4:y", "5:e"}));
  }
}

// ---- Without a script -------------------------------------------------------------------------

TEST(ScriptExecutionOnServer, WithoutAScriptRaisesBeforeAnythingElse) {
  CompareDatabases dbs;
  dbs.MakeTables(kColumns, {"(1,'a')"}, {});
  dbs.Compare(kById);
  TMyDataCompare& engine = dbs.Engine();
  ASSERT_EQ(engine.Script(), nullptr);
  bool before = false;
  engine.OnBeforeScriptExecute = [&](TObject*) { before = true; };
  try {
    engine.ExecuteScript();
    ADD_FAILURE() << "ExecuteScript did not raise";
  } catch (const EDataCompare& error) {
    EXPECT_EQ(error.Message(), "Cannot assigned script");
  }
  EXPECT_FALSE(before);
  EXPECT_TRUE(Rows(dbs.Session(), dbs.Table(false)).empty());
}

// ---- The destination session after a run -----------------------------------------------------

enum class Outcome { kFinished, kAborted, kStoppedOnError };

struct AfterRunCase {
  const char* name;
  Outcome outcome;
  bool target_to_source;
};

void PrintTo(const AfterRunCase& c, std::ostream* out) {
  *out << c.name;
}

class AfterRun : public ::testing::TestWithParam<AfterRunCase> {};

// Whatever way the run ends, the destination transaction has no batch handlers of the engine
// left, and the destination session commits plain statements again at once.
TEST_P(AfterRun, DestinationHasNoHandlersAndAutocommits) {
  const AfterRunCase& c = GetParam();
  CompareDatabases dbs;
  // The destination gets the rows 1 and 2; with a stop on error the second INSERT is refused.
  const std::string unique = c.outcome == Outcome::kStoppedOnError ? ", UNIQUE KEY uv (v)" : "";
  const bool destination_is_source = c.target_to_source;
  dbs.MakeTable(!destination_is_source, kColumns, {"(1,'a')", "(2,'b')"});
  dbs.MakeTable(destination_is_source, kColumns + unique,
                c.outcome == Outcome::kStoppedOnError ? std::vector<std::string>{"(9,'b')"}
                                                      : std::vector<std::string>{});
  dbs.Compare(kById);
  TMyDataCompare& engine = dbs.Engine();
  SetSync(engine, c.target_to_source ? CmpTypeBit(cmptMissing) : CmpTypeBit(cmptAdditional), 10,
          c.outcome == Outcome::kStoppedOnError);
  engine.SyncOptions().TargetToSource = c.target_to_source;
  engine.CreateScript();
  ScriptExecutionReports reports(engine, c.outcome == Outcome::kAborted ? 1 : 0);
  if (c.outcome == Outcome::kFinished) {
    EXPECT_NO_THROW(engine.ExecuteScript());
  } else {
    EXPECT_ANY_THROW(engine.ExecuteScript());
  }

  TMyDatabase& destination = c.target_to_source ? *engine.SourceDB : *engine.TargetDB;
  TZMySqlTransact& transaction = destination.Transaction();
  EXPECT_FALSE(transaction.OnBeforeBatchExec);
  EXPECT_FALSE(transaction.OnAfterBatchExec);
  EXPECT_FALSE(transaction.OnBatchError);

  // The session is back to autocommit: a plain statement through the database object is
  // committed at once, another session sees it.
  std::u16string autocommit;
  transaction.SelectValue(u"@@autocommit", autocommit);
  EXPECT_EQ(autocommit, u"1");
  destination.ExecSQL("INSERT INTO `t` VALUES (100, 'later')");
  const std::vector<std::string> rows = Rows(dbs.Session(), dbs.Table(destination_is_source));
  EXPECT_NE(std::find(rows.begin(), rows.end(), "100:later"), rows.end())
      << ::testing::PrintToString(rows);
  if (c.outcome == Outcome::kFinished) {
    EXPECT_EQ(rows, (std::vector<std::string>{"1:a", "2:b", "100:later"}));
  } else {
    // Nothing of the stopped run was committed.
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "1:a"), rows.end())
        << ::testing::PrintToString(rows);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AfterRun,
    ::testing::Values(AfterRunCase{"Finished", Outcome::kFinished, false},
                      AfterRunCase{"Aborted", Outcome::kAborted, false},
                      AfterRunCase{"StoppedOnError", Outcome::kStoppedOnError, false},
                      AfterRunCase{"FinishedTargetToSource", Outcome::kFinished, true},
                      AfterRunCase{"AbortedTargetToSource", Outcome::kAborted, true}),
    [](const ::testing::TestParamInfo<AfterRunCase>& info) { return info.param.name; });

// ---- Table locks ------------------------------------------------------------------------------

TEST(ScriptExecutionOnServer, UnlocksTheComparedTablesOfBothSides) {
  CompareDatabases dbs;
  dbs.MakeTables(kColumns, {"(1,'a')", "(2,'b')"}, {"(1,'a')"});
  dbs.Prepare(kById);
  TMyDataCompare& engine = dbs.Engine();
  engine.LockTables = true;
  engine.Compare();
  PlainSession& session = dbs.Session();
  // A safety net: a table still locked makes the writes below fail instead of hanging.
  session.Exec("SET SESSION lock_wait_timeout = 5");
  const auto locked = [&](bool is_source) {
    return !session
                .Column("SHOW OPEN TABLES FROM " + DatabaseOf(dbs.Table(is_source)) +
                        " WHERE `Table` = 't' AND In_use > 0")
                .empty();
  };
  ASSERT_TRUE(locked(true) && locked(false)) << "the comparison locks both tables";

  SetSync(engine, kScriptExecutionAllKinds, 10, true);
  engine.CreateScript();
  EXPECT_NO_THROW(engine.ExecuteScript());
  EXPECT_EQ(Rows(session, dbs.Table(false)), (std::vector<std::string>{"1:a", "2:b"}));
  for (const bool is_source : {true, false}) {
    SCOPED_TRACE(is_source ? "source" : "target");
    EXPECT_FALSE(locked(is_source));
    EXPECT_NO_THROW(session.Exec("INSERT INTO " + dbs.Table(is_source) + " VALUES (7, 'g')"));
  }
}

}  // namespace
}  // namespace dv
