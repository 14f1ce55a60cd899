// A source and a target database of their own on the test server with any number of tables,
// compared by the MySQL engine with every same-named table paired, and what the synchronization
// tests read back: the script as text and as statements, the rows of a table in a canonical
// form, the result kinds per table.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "compare/engine/data_compare.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/compare/compare_fixture.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv::test {

// How many results of each kind a table pair has.
struct KindCounts {
  std::int64_t identical = 0;
  std::int64_t different = 0;
  std::int64_t missing = 0;
  std::int64_t additional = 0;
  friend bool operator==(const KindCounts&, const KindCounts&) = default;
};

inline void PrintTo(const KindCounts& counts, std::ostream* out) {
  *out << "{identical " << counts.identical << ", different " << counts.different << ", missing "
       << counts.missing << ", additional " << counts.additional << "}";
}

inline KindCounts CountKinds(const TCompareResultList& results) {
  KindCounts counts;
  for (std::int64_t i = 0; i < results.Count(); ++i) {
    switch (results.GetItem(i).ResultType) {
      case cmptIdentical:
        ++counts.identical;
        break;
      case cmptDifferent:
        ++counts.different;
        break;
      case cmptMissing:
        ++counts.missing;
        break;
      case cmptAdditional:
        ++counts.additional;
        break;
      default:
        break;
    }
  }
  return counts;
}

// A text as a single-quoted SQL string (quotes and backslashes doubled: right with and without
// NO_BACKSLASH_ESCAPES for the names the tests use).
inline std::string SqlString(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') quoted.push_back(c);
    quoted.push_back(c);
  }
  return quoted + "'";
}

// The script bytes after the byte-order mark as UTF-8 (UTF-16 little-endian inside).
inline std::string Utf16LeToUtf8(const std::string& bytes) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return Utf16ToUtf8(units);
}

// The statements of a script text, each without the CR LF before it. A statement starts at a
// line that begins with a statement word or the comment mark; the continuation lines of an
// INSERT, UPDATE or CREATE TABLE stay with it, joined by CR LF. Empty lines are dropped.
inline std::vector<std::string> ScriptStatements(const std::string& text) {
  static const char* const kStarts[] = {"#",      "INSERT INTO ", "UPDATE ", "DELETE FROM ",
                                        "COMMIT", "DROP INDEX ",  "CREATE "};
  std::vector<std::string> statements;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find("\r\n", begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    begin = end + 2;
    if (line.empty()) continue;
    const bool starts = std::any_of(std::begin(kStarts), std::end(kStarts),
                                    [&line](const char* word) { return line.rfind(word, 0) == 0; });
    if (starts || statements.empty()) {
      statements.push_back(line);
    } else {
      statements.back() += "\r\n" + line;
    }
  }
  return statements;
}

// The kind of a statement: "#", "INSERT", "UPDATE", "DELETE", "COMMIT", "DROP", "CREATE".
inline std::string StatementKind(const std::string& statement) {
  if (statement.rfind("#", 0) == 0) return "#";
  const std::size_t end = statement.find_first_of(" ;\r");
  return statement.substr(0, end);
}

inline std::vector<std::string> StatementKinds(const std::vector<std::string>& statements) {
  std::vector<std::string> kinds;
  for (const std::string& statement : statements) kinds.push_back(StatementKind(statement));
  return kinds;
}

// Two databases made for one test and dropped after it, and the engine on two connected
// database objects with every same-named table paired. Setup failures raise Exception.
class SyncDatabases : public DatabasePair {
 public:
  SyncDatabases() : DatabasePair("sync") {}

  const std::string& Name(bool is_source) const { return is_source ? source_name_ : target_name_; }
  PlainSession& Session() { return session_; }

  // Runs a statement in the database of one side (or of both).
  void Exec(bool is_source, const std::string& statement) {
    session_.Exec("USE " + QuoteMySqlName(Name(is_source)));
    session_.Exec(statement);
  }
  void ExecBoth(const std::string& statement) {
    Exec(true, statement);
    Exec(false, statement);
  }

  // Connects (once), makes the engine and pairs every same-named table (once).
  TMyDataCompare& Prepare() {
    if (!engine_) ConnectAndPair().CompareBlobs = true;
    return *engine_;
  }
  TMyDataCompare& Engine() { return Prepare(); }

  // The bare source table names of the pairs, in list order.
  std::vector<std::string> PairNames() {
    std::vector<std::string> names;
    TCompareTables& pairs = Prepare().TableList();
    for (int i = 0; i < pairs.Count(); ++i) names.push_back(pairs.GetItem(i)->BareName(true));
    return names;
  }

  // Compare, then the result kinds of each pair by its source table name.
  std::map<std::string, KindCounts> Compare() {
    Prepare().Compare();
    return Counts();
  }
  std::map<std::string, KindCounts> Counts() {
    std::map<std::string, KindCounts> counts;
    TCompareTables& pairs = Prepare().TableList();
    for (int i = 0; i < pairs.Count(); ++i) {
      TCompareTable* pair = pairs.GetItem(i);
      counts[pair->BareName(true)] = CountKinds(pair->Results());
    }
    return counts;
  }

  // Runs the script; every reported or raised error as "message <- statement".
  std::vector<std::string> ExecuteScript() {
    std::vector<std::string> errors;
    TMyDataCompare& engine = Prepare();
    engine.OnExecuteError = [&errors](TObject*, std::int64_t, std::int64_t,
                                      const std::u16string& statement, const Exception& error) {
      errors.push_back(error.Message() + " <- " + Utf16ToUtf8(statement));
    };
    try {
      engine.ExecuteScript();
    } catch (const std::exception& error) {
      errors.push_back(std::string("raised: ") + error.what());
    }
    engine.OnExecuteError = nullptr;
    return errors;
  }

  // The script file's bytes (empty without a script).
  std::string ScriptBytes() {
    TdvFileStream* script = Prepare().Script();
    if (!script) return {};
    std::ifstream file(script->FileName(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // The script after its byte-order mark, as UTF-8.
  std::string ScriptText() {
    const std::string bytes = ScriptBytes();
    return bytes.size() < 2 ? std::string() : Utf16LeToUtf8(bytes.substr(2));
  }
  std::vector<std::string> Statements() { return ScriptStatements(ScriptText()); }

  // The rows of a table of one side in a canonical form: one text per row (every column
  // quoted, FLOAT and DOUBLE at full precision), sorted; the columns by their names' order,
  // those of table columns_of when given.
  std::vector<std::string> Dump(bool is_source, const std::string& table,
                                const std::string& columns_of = {}) {
    const std::vector<std::string> columns = session_.Column(
        "SELECT CONCAT(DATA_TYPE, ':', COLUMN_NAME) FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA = " +
        SqlString(Name(is_source)) + " AND TABLE_NAME = " +
        SqlString(columns_of.empty() ? table : columns_of) + " ORDER BY COLUMN_NAME");
    if (columns.empty()) throw Exception("no table " + table);
    std::string list;
    for (const std::string& column : columns) {
      const std::size_t colon = column.find(':');
      const std::string type = column.substr(0, colon);
      const std::string name = QuoteMySqlName(column.substr(colon + 1));
      const std::string value = (type == "float" || type == "double") ? "QUOTE(" + name + " + 0e0)"
                                                                      : "QUOTE(" + name + ")";
      list += (list.empty() ? "" : ", ") + value;
    }
    std::vector<std::string> rows = session_.Column("SELECT CONCAT_WS(' | ', " + list + ") FROM " +
                                                    Qualified(is_source, table));
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // The names of a table's columns, sorted; generated ones only when asked.
  std::vector<std::string> ColumnNames(bool is_source, const std::string& table,
                                       bool with_generated) {
    return session_.Column(
        "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = " +
        SqlString(Name(is_source)) + " AND TABLE_NAME = " + SqlString(table) +
        (with_generated ? "" : " AND IS_GENERATED = 'NEVER'") + " ORDER BY COLUMN_NAME");
  }

  std::string ShowCreate(bool is_source, const std::string& table) {
    return session_.SecondColumn("SHOW CREATE TABLE " + Qualified(is_source, table));
  }

  std::string Qualified(bool is_source, const std::string& table) const {
    return QuoteMySqlName(Name(is_source)) + "." + QuoteMySqlName(table);
  }

  // The server's CHECKSUM TABLE of a table of one side: equal for byte-equal contents.
  std::string Checksum(bool is_source, const std::string& table) {
    return session_.SecondColumn("CHECKSUM TABLE " + Qualified(is_source, table));
  }
};

// ---- pt-table-sync ----------------------------------------------------------------------------

inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

struct ToolRun {
  int status = -1;
  std::string output;
};

inline ToolRun RunShell(const std::string& command) {
  ToolRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, read);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

inline bool ToolInstalled() {
  return RunShell("command -v pt-table-sync").status == 0;
}

// pt-table-sync --print from the source table to the target table: the statements it would
// need (none when the tables are equal); it exits 2 when it finds differences.
inline ToolRun PtTableSync(SyncDatabases& db, const std::string& table) {
  const test::TestServer& server = test::GetTestServer();
  const auto dsn = [&](bool is_source) {
    return ShellQuoted("h=" + server.host + ",P=" + std::to_string(server.port) +
                       ",u=" + server.user + ",p=" + server.password + ",D=" + db.Name(is_source) +
                       ",t=" + table);
  };
  // "utf8" (not "utf8mb4") is the name with which the tool prints its statements as UTF-8.
  return RunShell("pt-table-sync --print --charset utf8 " + dsn(true) + " " + dsn(false));
}

}  // namespace dv::test
