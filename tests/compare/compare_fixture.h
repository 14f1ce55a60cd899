// A source and a target database of their own on the test server, each with one table made from
// a column list and rows, compared by the MySQL engine; the results of the pair as (kind, source
// row, target row) triples.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "compare/engine/data_compare.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv::test {

// One result: its kind and the row numbers of both sides.
struct ResultRow {
  TcmpType kind = cmptNone;
  std::int64_t source = 0;
  std::int64_t target = 0;
  friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

inline const char* KindName(TcmpType kind) {
  switch (kind) {
    case cmptIdentical:
      return "identical";
    case cmptDifferent:
      return "different";
    case cmptMissing:
      return "missing";
    case cmptAdditional:
      return "additional";
    default:
      return "none";
  }
}

inline void PrintTo(const ResultRow& row, std::ostream* out) {
  *out << KindName(row.kind) << "(" << row.source << "," << row.target << ")";
}

inline std::vector<ResultRow> ResultRows(const TCompareResultList& results) {
  std::vector<ResultRow> rows;
  rows.reserve(static_cast<std::size_t>(results.Count()));
  for (std::int64_t i = 0; i < results.Count(); ++i) {
    const TCompareResult& result = results.GetItem(i);
    rows.push_back({result.ResultType, result.SourceRecNo, result.TargetRecNo});
  }
  return rows;
}

// A source and a target database made for one test (names from prefix) and dropped after it,
// with the two database objects and the engine on them that the fixtures below build on.
class DatabasePair {
 public:
  explicit DatabasePair(const std::string& prefix)
      : source_name_(UniqueName(prefix + "_s")), target_name_(UniqueName(prefix + "_t")) {
    session_.Exec("CREATE DATABASE " + QuoteMySqlName(source_name_) + " CHARACTER SET utf8mb4");
    session_.Exec("CREATE DATABASE " + QuoteMySqlName(target_name_) + " CHARACTER SET utf8mb4");
  }
  ~DatabasePair() {
    engine_.reset();
    source_.Disconnect();
    target_.Disconnect();
    try {
      session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(source_name_));
      session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(target_name_));
    } catch (const std::exception&) {
    }
  }
  DatabasePair(const DatabasePair&) = delete;
  DatabasePair& operator=(const DatabasePair&) = delete;

  // How the engine's two databases reach the server (before the first Prepare): directly by
  // default.
  void SetTransport(MyTransport transport) { transport_ = transport; }
  // Through the HTTP tunnel: the script at this URL instead of the suite's.
  void SetTunnelUrl(std::string url) { tunnel_url_ = std::move(url); }
  // The names of the two databases.
  const std::string& SourceName() const { return source_name_; }
  const std::string& TargetName() const { return target_name_; }
  // Settings both databases get after the transport's (the sshd of kSsh, timeouts).
  void SetExtraSettings(std::function<void(TMyDatabase&)> settings) {
    extra_settings_ = std::move(settings);
  }

 protected:
  MyTransport transport_ = MyTransport::kDirect;
  std::string tunnel_url_;
  std::function<void(TMyDatabase&)> extra_settings_;
  void Configure(TMyDatabase& database, const std::string& name) {
    ConfigureMyDatabase(database, transport_, name);
    if (transport_ == MyTransport::kTunnel && !tunnel_url_.empty())
      database.HttpProxy = tunnel_url_;
    if (extra_settings_) extra_settings_(database);
  }
  // Connects both databases (transport and settings as set above), makes the engine on them and
  // pairs every same-named table by the engine's automatic pairing. Raises Exception when a side
  // cannot connect or no table was paired.
  TMyDataCompare& ConnectAndPair() {
    Configure(source_, source_name_);
    Configure(target_, target_name_);
    if (!source_.Connect() || !target_.Connect()) throw Exception("cannot connect");
    engine_ = std::make_unique<TMyDataCompare>(nullptr, &source_, &target_);
    source_.MyTables().RefreshFull();
    target_.MyTables().RefreshFull();
    if (!engine_->AutoFillTables()) throw Exception("no table was paired");
    return *engine_;
  }
  PlainSession session_;
  std::string source_name_;
  std::string target_name_;
  TMyDatabase source_;
  TMyDatabase target_;
  std::unique_ptr<TMyDataCompare> engine_;
};

// What a comparison is run with.
struct CompareSettings {
  std::vector<std::string> keys = {};  // column names of the compare key
  bool ignore_case = false;
  bool compare_blobs = false;
  int threads = 1;
};

// Two databases made for one test and dropped after it; the engine on two connected database
// objects. Setup failures raise Exception (the test then fails with its message).
class CompareDatabases : public DatabasePair {
 public:
  CompareDatabases() : DatabasePair("rowcls") {}

  // The table "t" on one side: columns is the column list of CREATE TABLE, each row a
  // parenthesised VALUES tuple.
  void MakeTable(bool is_source, const std::string& columns, const std::vector<std::string>& rows) {
    const std::string table = Table(is_source);
    session_.Exec("CREATE TABLE " + table + " (" + columns + ") CHARACTER SET utf8mb4");
    constexpr std::size_t kRowsPerInsert = 500;
    for (std::size_t first = 0; first < rows.size(); first += kRowsPerInsert) {
      std::string insert = "INSERT INTO " + table + " VALUES ";
      const std::size_t end = std::min(rows.size(), first + kRowsPerInsert);
      for (std::size_t i = first; i < end; ++i) insert += (i == first ? "" : ",") + rows[i];
      session_.Exec(insert);
    }
  }
  // The same columns on both sides.
  void MakeTables(const std::string& columns, const std::vector<std::string>& source_rows,
                  const std::vector<std::string>& target_rows) {
    MakeTable(true, columns, source_rows);
    MakeTable(false, columns, target_rows);
  }

  // Connects (once), makes the engine and pairs the two tables (once): the engine's automatic
  // pairing, then the same-named columns it left unpaired because their types differ. Then
  // marks exactly the settings' key columns and copies the options into the engine.
  TCompareTable& Prepare(const CompareSettings& settings) {
    if (!engine_) {
      if (ConnectAndPair().TableList().Count() != 1) throw Exception("the tables were not paired");
      PairLeftColumns(*engine_->TableList().GetItem(0));
    }
    TCompareTable& pair = Pair();
    TCompareFields& fields = pair.Fields();
    for (int i = 0; i < fields.Count(); ++i) {
      TCompareField* field = fields.GetItem(i);
      const std::string name = field->BareName(true);
      field->SetIsKey(std::find(settings.keys.begin(), settings.keys.end(), name) !=
                      settings.keys.end());
    }
    if (fields.KeyCount() != static_cast<int>(settings.keys.size()))
      throw Exception("not every key column became a key");
    engine_->IgnoreCase = settings.ignore_case;
    engine_->CompareBlobs = settings.compare_blobs;
    engine_->ThreadsCount = settings.threads;
    return pair;
  }

  // Prepare, Compare, and the pair's results.
  std::vector<ResultRow> Compare(const CompareSettings& settings) {
    Prepare(settings);
    engine_->Compare();
    return ResultRows(Pair().Results());
  }

  TMyDataCompare& Engine() const { return *engine_; }
  TCompareTable& Pair() const { return *engine_->TableList().GetItem(0); }
  PlainSession& Session() { return session_; }
  // The quoted, qualified name of the table of one side.
  std::string Table(bool is_source) const {
    return QuoteMySqlName(is_source ? source_name_ : target_name_) + ".`t`";
  }

 private:
  static void PairLeftColumns(TCompareTable& pair) {
    auto* my_pair = dynamic_cast<TMyCompareTable*>(&pair);
    if (!my_pair || !my_pair->SourceObject() || !my_pair->TargetObject())
      throw Exception("the pair has no tables");
    TMyFields& source_fields = my_pair->SourceObject()->Fields();
    TMyFields& target_fields = my_pair->TargetObject()->Fields();
    for (int i = 0; i < source_fields.Count(); ++i) {
      const std::string name = source_fields.GetItem(i)->Name();
      if (pair.Fields().FindByName(name, true)) continue;
      for (int j = 0; j < target_fields.Count(); ++j)
        if (target_fields.GetItem(j)->Name() == name) pair.Fields().AddPair(i, j);
    }
  }
};

}  // namespace dv::test
