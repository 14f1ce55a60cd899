// Writing the synchronization script: the engine's CreateScript and statement exit, the MySQL
// table order, the row statements of each pair and the new-table variant.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "compare/engine/mysql_table_pair.h"
#include "compare/engine/sync_literals.h"
#include "dataaccess/client/direct_access.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_foreign_keys.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// The decimal digits of a new random GUID: its 32-bit part, its two 16-bit parts and its eight
// final bytes, one after another.
std::string GuidDigits() {
  std::random_device device;
  std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device());
  const std::uint64_t high = random();
  const std::uint64_t low = random();
  std::string digits = std::to_string(static_cast<std::uint32_t>(high >> 32)) +
                       std::to_string(static_cast<std::uint16_t>(high >> 16)) +
                       std::to_string(static_cast<std::uint16_t>(high));
  for (int i = 7; i >= 0; --i) digits += std::to_string(static_cast<std::uint8_t>(low >> (i * 8)));
  return digits;
}

std::string UnicodeBytes(std::u16string_view text) {
  std::string bytes;
  if constexpr (std::endian::native == std::endian::little) {
    // The units as they lie in memory are the bytes (a statement may be of many megabytes).
    bytes.resize(text.size() * 2);
    if (!text.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
  }
  bytes.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xff));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Appends the bytes [begin, end) of one file to another.
void CopySegment(TdvFileStream& from, std::int64_t begin, std::int64_t end, TdvFileStream& to) {
  std::iostream& in = from.Stream();
  in.clear();
  in.seekg(begin);
  std::vector<char> buffer(1 << 16);
  for (std::int64_t left = end - begin; left > 0;) {
    const auto chunk = static_cast<std::streamsize>(std::min<std::int64_t>(left, buffer.size()));
    errno = 0;
    in.read(buffer.data(), chunk);
    if (in.gcount() != chunk)
      throw EFileError("Error reading file \"" + from.FileName() + "\"" +
                       (errno != 0 ? std::string(". ") + std::strerror(errno) : std::string()));
    to.Write(buffer.data(), static_cast<std::size_t>(chunk));
    left -= chunk;
  }
}

// A temporary file removed when the object goes.
struct TTemporaryFile {
  explicit TTemporaryFile(const std::string& name) : File(std::make_unique<TdvFileStream>(name)) {}
  ~TTemporaryFile() {
    std::error_code error;
    std::filesystem::remove(File->FileName(), error);
    File.reset();
  }
  std::unique_ptr<TdvFileStream> File;
};

std::u16string HeaderComment(const std::string& table, bool target_to_source) {
  return Utf8ToUtf16("# Synchronize for \"" + WithoutControls(table) + "\" Type: " +
                     (target_to_source ? "Target to source" : "Source to target") + "\r\n");
}

const std::u16string kCommit = u"COMMIT;\r\n";

// Whether the statements of a pair may carry TIMESTAMP values: a table of it has such a column
// and the pair has rows to write (new tables: any row; else a result of the kinds synchronized).
bool PairWritesTimestamps(const TMyCompareTable& pair, const TSyncOptions& options) {
  const auto has_timestamp = [](const TMyTable* table) {
    if (!table) return false;
    for (int i = 0; i < table->Fields().Count(); ++i)
      if ((static_cast<int>(table->Fields().GetItem(i)->FieldType()) & 0x7F) == myftTimestamp)
        return true;
    return false;
  };
  if (!has_timestamp(pair.SourceObject()) && !has_timestamp(pair.TargetObject())) return false;
  const TCompareResultList& results = pair.Results();
  if (options.ToNewTable) return results.Count() > 0;
  for (const TcmpType kind : {cmptDifferent, cmptMissing, cmptAdditional})
    if (InCmpTypes(options.STypes, kind) && results.CountKind(kind) > 0) return true;
  return false;
}

// The first statement of a script that writes TIMESTAMP values: the time zone of the sessions
// that compared the rows (kSessionTimeZone), so that a client of its own, whatever the server's
// zone, writes the instants the comparison saw (and an hour that repeats in autumn names one).
// The program's own sessions run in that zone already.
std::u16string SessionTimeZoneStatement() {
  return Utf8ToUtf16("SET time_zone = " +
                     QuoteSQLString(std::string_view(kSessionTimeZone), true) + ";");
}

// The direct-execution query on the destination database's session.
std::unique_ptr<TDirMySqlQuery> DirectQueryOn(TMyDatabase& destination) {
  return std::make_unique<TDirMySqlQuery>(destination.Connection().ConnectObject(),
                                          destination.Transaction().Session());
}

// Frees the direct-execution query when a writing run ends, also by an error.
struct TDirectQueryScope {
  std::unique_ptr<TDirMySqlQuery>& Query;
  ~TDirectQueryScope() { Query.reset(); }
};

}  // namespace

std::string TDataCompare::NewTempFileName(const std::string& prefix) const {
  if (TempFolder.empty()) throw EFileError(temp_folder_problem_);
  return TempFolder + prefix + GuidDigits() + ".tmp";
}

// ---- The engine -------------------------------------------------------------------------------

void TDataCompare::CreateScript() {
  TSyncOptions& options = SyncOptions();
  if (options.CommitAfter < 1) throw EDataCompare("Commit after must be more then zero");
  DropScript();
  script_statement_count_ = script_commit_count_ = 0;
  if (options.CreateScript()) {
    script_ = std::make_unique<TdvFileStream>(NewTempFileName("dv_script_"));
    if (IsUnicodeScript()) script_->Write("\xFF\xFE", 2);
  }
  // The file on disk holds every statement written, also when writing stops early: callers
  // copy it or show it.
  const auto flush = [this] {
    if (script_) script_->Stream().flush();
  };
  try {
    if (options.ToNewTable) {
      if (options.TablePostfix.empty()) throw EDataCompare("Postfix is not specified");
      SyncToNewTables();
    } else {
      TStringList order;
      OrderTables(order, options.TargetToSource);
      SyncTables(order);
    }
  } catch (...) {
    flush();
    throw;
  }
  // A script cut short by a failed last write is no script.
  if (script_) script_->Flush();
}

void TDataCompare::WriteStatement(const std::u16string& statement, TStatamentType kind,
                                  TCompareTable* pair) {
  if (SyncOptions().CreateScript()) {
    TdvFileStream* out = statement_sink_ ? statement_sink_ : script_.get();
    if (!out) throw EDataCompare("Cannot assigned script");
    // The line end, then the statement (not copied behind it first).
    for (const std::u16string_view text : {std::u16string_view(u"\r\n"),
                                            std::u16string_view(statement)}) {
      const std::string bytes = IsUnicodeScript() ? UnicodeBytes(text) : Utf16ToUtf8(text);
      out->Write(bytes.data(), bytes.size());
    }
    // Statements written ahead into a spool are copied into the script whole. A COMMIT keeps
    // the statements before it and is no statement of its own to count.
    if (kind == stCommit)
      ++script_commit_count_;
    else if (kind != stNone)
      ++script_statement_count_;
    return;
  }
  if (kind == stNone) return;
  try {
    ExecuteStatement(statement, kind);
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& error) {
    // Reported even without a pair (an index statement): a failure is never passed over.
    const std::int64_t rec_no = pair ? pair->ExecuteInfo().RecNo : 0;
    const std::int64_t count = pair ? pair->ExecuteInfo().RecordCount : 0;
    if (OnExecuteError) OnExecuteError(this, rec_no, count, statement, error);
    if (pair) ++pair->ExecuteInfo().Errors;
    if (SyncOptions().AbortOnError) Abort();
    return;
  }
  if (pair) {
    TdvExecuteInfo& info = pair->ExecuteInfo();
    ++info.Executed;
    if (kind == stInsert) ++info.Inserted;
    if (kind == stUpdate) ++info.Updated;
    if (kind == stDelete) ++info.Deleted;
  }
  if (OnExecuteStatement) OnExecuteStatement(this, kind);
}

TNewTableRowSource TDataCompare::GetNewTableRowSource(const TCompareTable&,
                                                      const TCompareResult& result) const {
  const TSyncOptions& options = SyncOptions();
  const bool in_types = InCmpTypes(options.STypes, result.ResultType);
  const bool origin_is_source = !options.TargetToSource;
  TNewTableRowSource source;
  switch (result.ResultType) {
    case cmptIdentical:
    case cmptDifferent:
      source.HasSourceRow = source.HasTargetRow = true;
      source.HasRow = true;
      source.IsSource =
          (result.ResultType == cmptIdentical || in_types) ? origin_is_source : !origin_is_source;
      break;
    case cmptMissing:
      source.HasTargetRow = true;
      source.HasRow = origin_is_source ? !in_types : in_types;
      source.IsSource = false;
      break;
    case cmptAdditional:
      source.HasSourceRow = true;
      source.HasRow = origin_is_source ? in_types : !in_types;
      source.IsSource = true;
      break;
    default:
      break;
  }
  return source;
}

// ---- MySQL ------------------------------------------------------------------------------------

void TMyDataCompare::OrderTables(TStringList& list, bool target_to_source) {
  list.Clear();
  TMyDatabase* destination = target_to_source ? SourceDB : TargetDB;
  const bool fold = destination && destination->LowerCaseNames;
  const auto same = [fold](const std::string& a, const std::string& b) {
    return fold ? SameText(a, b) : a == b;
  };
  struct TEntry {
    std::vector<std::string> Names;  // the table, then the tables it refers to
    TObject* Table = nullptr;
  };
  std::vector<TEntry> entries;
  const TCompareTables& pairs = TableList();
  for (int i = 0; i < pairs.Count(); ++i) {
    TCompareTable* pair = pairs.GetItem(i);
    auto* table =
        dynamic_cast<TMyTable*>(target_to_source ? pair->SourceObject() : pair->TargetObject());
    TEntry entry;
    entry.Names.push_back(pair->BareName(target_to_source));
    entry.Table = table;
    entries.push_back(entry);
  }
  // References count only between the tables being synchronized: a key to a table outside the
  // comparison cannot be helped by any order.
  const auto compared = [&](const std::string& name) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const TEntry& e) { return same(e.Names.front(), name); });
  };
  for (TEntry& entry : entries) {
    auto* table = static_cast<TMyTable*>(entry.Table);
    if (!table) continue;
    if (!table->IsRefreshed()) table->Refresh();
    TMyForeignKeys& keys = table->ForeignKeys();
    for (int k = 0; k < keys.Count(); ++k) {
      const std::string& referenced = keys.GetItem(k)->ReferencedTable();
      if (referenced.empty() || same(referenced, entry.Names.front()) || !compared(referenced))
        continue;
      entry.Names.push_back(referenced);
    }
  }
  for (std::size_t position = 0; position < entries.size();) {
    if (entries[position].Names.size() != 1) {
      ++position;
      continue;
    }
    const std::string name = entries[position].Names.front();
    list.AddObject(name, entries[position].Table);
    entries[position].Names.clear();
    for (TEntry& entry : entries) {
      std::erase_if(entry.Names, [&](const std::string& n) { return same(n, name); });
    }
    position = 0;
  }
  // Tables in a cycle of references, in pair order.
  for (TEntry& entry : entries) {
    if (!entry.Names.empty()) list.AddObject(entry.Names.front(), entry.Table);
  }
}

void TMyDataCompare::SyncTables(TStringList& table_order) {
  TSyncOptions& options = SyncOptions();
  std::vector<TMyCompareTable*> pairs;
  for (int i = 0; i < table_order.Count(); ++i) {
    TCompareTable* pair = TableList().FindByObject(
        dynamic_cast<TMetaNamedItem*>(table_order.Objects(i)), options.TargetToSource);
    if (!pair)
      throw EDataCompare(
          Format("TMyDataCompare.SyncTables: Table %s not found", {table_order.Strings(i)}));
    pair->ExecuteInfo().Clear();
    pair->ExecuteInfo().RecordCount = pair->Results().Count();
    pairs.push_back(static_cast<TMyCompareTable*>(pair));
  }

  if (!options.CreateScript()) {
    // Direct execution: each statement runs at once, the pairs in table order.
    direct_query_ = DirectQueryOn(*(options.TargetToSource ? SourceDB : TargetDB));
    const TDirectQueryScope scope{direct_query_};
    for (TMyCompareTable* pair : pairs) {
      if (!pair->Synchronize || !pair->SyncProblem().empty()) continue;
      if (OnBeforeScriptCreate) OnBeforeScriptCreate(this, pair);
      try {
        WriteRowStatements(*pair, nullptr, nullptr);
      } catch (...) {
        if (OnAfterScriptCreate) OnAfterScriptCreate(this, pair);
        throw;
      }
      if (OnAfterScriptCreate) OnAfterScriptCreate(this, pair);
    }
    return;
  }

  if (std::any_of(pairs.begin(), pairs.end(), [&](const TMyCompareTable* pair) {
        return pair->Synchronize && pair->SyncProblem().empty() &&
               PairWritesTimestamps(*pair, options);
      }))
    WriteStatement(SessionTimeZoneStatement(), stOther, nullptr);

  // With foreign keys between the tables the script runs in three parts: the DELETEs of tables
  // no other table refers to (children first); then per table, parents first, its INSERTs and
  // UPDATEs; then the DELETEs of the tables others refer to, children first, once the rows that
  // referred to them are gone or point elsewhere. The pairs are visited once, children first:
  // the first part goes straight into the script, the others into spool files that follow it.
  // Each pair's rows are read once.
  std::vector<bool> referenced(pairs.size(), false);
  {
    TMyDatabase* destination = options.TargetToSource ? SourceDB : TargetDB;
    const bool fold = destination && destination->LowerCaseNames;
    for (TMyCompareTable* pair : pairs) {
      auto* table = options.TargetToSource ? pair->SourceObject() : pair->TargetObject();
      if (!table) continue;
      if (!table->IsRefreshed()) table->Refresh();
      const std::string own = pair->BareName(options.TargetToSource);
      for (int f = 0; f < table->ForeignKeys().Count(); ++f) {
        const std::string& name = table->ForeignKeys().GetItem(f)->ReferencedTable();
        for (std::size_t k = 0; k < pairs.size(); ++k) {
          const std::string other = pairs[k]->BareName(options.TargetToSource);
          const bool same = fold ? SameText(other, name) : other == name;
          if (same && !(fold ? SameText(other, own) : other == own)) referenced[k] = true;
        }
      }
    }
  }
  TTemporaryFile spool(NewTempFileName("dv_spool_"));
  TTemporaryFile late_deletes(NewTempFileName("dv_spool_"));
  std::vector<std::pair<std::int64_t, std::int64_t>> segments(pairs.size(), {0, 0});
  for (std::size_t k = pairs.size(); k-- > 0;) {
    TMyCompareTable* pair = pairs[k];
    // A pair that could not be compared has no results to act on; one whose keys clash gets
    // no statement either.
    if (!pair->Synchronize || !pair->SyncProblem().empty()) continue;
    if (OnBeforeScriptCreate) OnBeforeScriptCreate(this, pair);
    const std::int64_t begin = spool.File->Size();
    try {
      WriteRowStatements(*pair, spool.File.get(),
                         referenced[k] ? late_deletes.File.get() : nullptr);
    } catch (...) {
      if (OnAfterScriptCreate) OnAfterScriptCreate(this, pair);
      throw;
    }
    if (OnAfterScriptCreate) OnAfterScriptCreate(this, pair);
    segments[k] = {begin, spool.File->Size()};
  }
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (segments[k].second > segments[k].first)
      CopySegment(*spool.File, segments[k].first, segments[k].second, *script_);
  }
  if (const std::int64_t size = late_deletes.File->Size(); size > 0)
    CopySegment(*late_deletes.File, 0, size, *script_);
}

void TMyDataCompare::SeekResultRow(TMyCompareTable& pair, bool is_source,
                                   const TCompareResult& result) {
  const std::int64_t rec_no = is_source ? result.SourceRecNo : result.TargetRecNo;
  // The key hash of that side's row (none is kept for identical rows).
  const bool both_rows = result.ResultType == cmptDifferent || result.ResultType == cmptIdentical;
  const std::uint64_t key_hash = !is_source && both_rows ? result.TargetKeyHash : result.KeyHash;
  const bool checked = result.ResultType != cmptIdentical;
  if (!pair.UseRow(is_source, rec_no) || (checked && pair.CurrentKeyHash(is_source) != key_hash)) {
    throw EDataCompare("The rows of table \"" + pair.BareName(is_source) +
                       "\" changed after the comparison; compare the tables again");
  }
}

void TMyDataCompare::WriteRowStatements(TMyCompareTable& pair, TdvFileStream* main_sink,
                                        TdvFileStream* delete_sink) {
  TSyncOptions& options = SyncOptions();
  const bool origin = !options.TargetToSource;
  const bool destination = !origin;
  TdvExecuteInfo& info = pair.ExecuteInfo();
  const std::int32_t commit_after = options.CommitAfter;
  const std::u16string header = HeaderComment(pair.BareName(destination), options.TargetToSource);

  // A block of statements with its COMMITs: the DELETEs, and the rest.
  struct TBlock {
    TdvFileStream* Sink = nullptr;
    std::int64_t Statements = 0;
    bool Started = false;
  };
  TBlock deletes{delete_sink};
  TBlock main{main_sink};
  const auto write = [&](TBlock& block, const std::u16string& statement, TStatamentType kind) {
    TdvFileStream* const saved = statement_sink_;
    statement_sink_ = block.Sink;
    try {
      WriteStatement(statement, kind, &pair);
    } catch (...) {
      statement_sink_ = saved;
      throw;
    }
    statement_sink_ = saved;
  };
  const auto start = [&](TBlock& block) {
    if (block.Started) return;
    block.Started = true;
    write(block, header, stNone);
  };
  const auto row_statement = [&](TBlock& block, const std::u16string& statement,
                                 TStatamentType kind) {
    if (statement.empty()) return;
    start(block);
    write(block, statement, kind);
    if (++block.Statements % commit_after == 0) write(block, kCommit, stCommit);
  };

  const auto index_step = [&](bool drop) {
    TdvFileStream* const saved = statement_sink_;
    statement_sink_ = main.Sink;
    try {
      WriteIndexStatements(pair, drop);
    } catch (...) {
      statement_sink_ = saved;
      throw;
    }
    statement_sink_ = saved;
  };
  start(main);
  index_step(true);
  TCompareResultList& results = pair.Results();
  const TcmpTypes types = options.STypes;
  pair.PrepareColumns(TColumnsUse::Rows);
  // The rows a block of results needs are fetched by key where the key identifies a row;
  // otherwise each side is read forward once.
  const bool fetch_source = pair.KeyFetchable(true);
  const bool fetch_target = pair.KeyFetchable(false);
  // Rows are fetched for the results ahead until a few thousand rows of a side are wanted.
  constexpr std::size_t kRowsPerFetch = 2000;
  std::vector<std::int64_t> source_rows;
  std::vector<std::int64_t> target_rows;
  std::int64_t fetched_until = 0;  // results before this one have their rows fetched
  for (std::int64_t i = 0; i < results.Count(); ++i) {
    if (i == fetched_until && (fetch_source || fetch_target)) {
      source_rows.clear();
      target_rows.clear();
      std::int64_t k = i;
      for (; k < results.Count() && source_rows.size() < kRowsPerFetch &&
             target_rows.size() < kRowsPerFetch;
           ++k) {
        const TCompareResult& wanted = results.GetItem(k);
        if (!InCmpTypes(types, wanted.ResultType)) continue;
        const bool source =
            wanted.ResultType == cmptDifferent || wanted.ResultType == cmptAdditional;
        const bool target = wanted.ResultType == cmptDifferent || wanted.ResultType == cmptMissing;
        if (source && fetch_source) source_rows.push_back(wanted.SourceRecNo);
        if (target && fetch_target) target_rows.push_back(wanted.TargetRecNo);
      }
      fetched_until = k;
      if (fetch_source) pair.FetchRows(true, source_rows);
      if (fetch_target) pair.FetchRows(false, target_rows);
    }
    const TCompareResult& result = results.GetItem(i);
    ++info.RecNo;
    if (OnScriptCreating) {
      bool abort = false;
      OnScriptCreating(this, info.RecNo, info.RecordCount, &pair, abort);
      if (abort) Abort();
    }
    if (!InCmpTypes(types, result.ResultType)) continue;
    switch (result.ResultType) {
      case cmptDifferent:
        SeekResultRow(pair, origin, result);
        SeekResultRow(pair, destination, result);
        row_statement(main, pair.BuildUpdateStatement(), stUpdate);
        break;
      case cmptMissing:       // the row is only in the target
      case cmptAdditional: {  // the row is only in the source
        const bool row_side = result.ResultType == cmptAdditional;
        SeekResultRow(pair, row_side, result);
        if (row_side == origin) {
          row_statement(main, pair.BuildInsertStatement(), stInsert);
        } else {
          row_statement(deletes, pair.BuildDeleteStatement(), stDelete);
        }
        break;
      }
      default:
        break;
    }
  }
  for (TBlock* block : {&deletes, &main}) {
    if (block->Statements % commit_after != 0) write(*block, kCommit, stCommit);
  }
  index_step(false);
  pair.CloseDataSets();
}

void TMyDataCompare::WriteIndexStatements(TMyCompareTable& pair, bool drop) {
  TSyncOptions& options = SyncOptions();
  if (!options.DropIndexes) return;
  TMyTable* table = options.TargetToSource ? pair.SourceObject() : pair.TargetObject();
  if (!table) return;
  if (!table->IsRefreshed()) table->Refresh();
  TMyForeignKeys& keys = table->ForeignKeys();
  // An index a foreign key needs (its columns lead the index) cannot be dropped.
  const auto backs_a_key = [&keys](TMyIndex& index) {
    for (int k = 0; k < keys.Count(); ++k) {
      const TStringList& columns = keys.GetItem(k)->Columns();
      if (columns.Count() == 0 || columns.Count() > index.Parts().Count()) continue;
      bool leads = true;
      for (int c = 0; c < columns.Count() && leads; ++c)
        leads = SameText(columns.Strings(c), index.Parts().Items(c)->FieldName());
      if (leads) return true;
    }
    return false;
  };
  int written = 0;
  TMyIndices& indices = table->Indices();
  for (int i = 0; i < indices.Count(); ++i) {
    TMyIndex& index = *indices.GetItem(i);
    // Only plain indexes: those the script can rebuild exactly as they were.
    if (index.IsPrimary() || index.Unique() || index.FullText() || index.Spatial() ||
        backs_a_key(index))
      continue;
    WriteStatement(drop ? pair.BuildDropIndexStatement(index.GetName())
                        : pair.BuildCreateIndexStatement(index),
                   stOther, &pair);
    ++written;
  }
  if (written > 0) WriteStatement(kCommit, stCommit, &pair);
}

void TMyDataCompare::SyncToNewTables() {
  TSyncOptions& options = SyncOptions();
  const bool origin = !options.TargetToSource;
  // Direct execution: the new tables are made and filled at once on the destination.
  if (!options.CreateScript())
    direct_query_ = DirectQueryOn(*(options.TargetToSource ? SourceDB : TargetDB));
  const TDirectQueryScope scope{direct_query_};
  if (options.CreateScript()) {
    for (int p = 0; p < TableList().Count(); ++p) {
      const auto& pair = static_cast<const TMyCompareTable&>(*TableList().GetItem(p));
      if (pair.Synchronize && pair.SyncProblem().empty() && PairWritesTimestamps(pair, options)) {
        WriteStatement(SessionTimeZoneStatement(), stOther, nullptr);
        break;
      }
    }
  }
  for (int p = 0; p < TableList().Count(); ++p) {
    auto& pair = static_cast<TMyCompareTable&>(*TableList().GetItem(p));
    if (!pair.Synchronize || !pair.SyncProblem().empty()) continue;
    if (OnBeforeScriptCreate) OnBeforeScriptCreate(this, &pair);
    try {
      TdvExecuteInfo& info = pair.ExecuteInfo();
      info.Clear();
      info.RecordCount = pair.Results().Count();
      const std::string destination_name = pair.BareName(!origin);
      const std::string new_name = destination_name + options.TablePostfix;
      WriteStatement(Utf8ToUtf16("# Synchronize for \"" + WithoutControls(destination_name) +
                                 "\" to \"" + WithoutControls(new_name) + "\"\r\n"),
                     stNone, &pair);
      pair.PrepareColumns(TColumnsUse::Rows);
      WriteStatement(pair.BuildCreateTableStatement(new_name), stCreateTable, &pair);
      std::int64_t statements = 0;
      TCompareResultList& results = pair.Results();
      for (std::int64_t i = 0; i < results.Count(); ++i) {
        const TCompareResult& result = results.GetItem(i);
        ++info.RecNo;
        const TNewTableRowSource source = GetNewTableRowSource(pair, result);
        if (source.HasRow) {
          SeekResultRow(pair, source.IsSource, result);
          WriteStatement(pair.BuildNewTableInsertStatement(new_name, source.IsSource), stInsert,
                         &pair);
        }
        if (++statements % options.CommitAfter == 0) WriteStatement(kCommit, stCommit, &pair);
        if (OnScriptCreating) {
          bool abort = false;
          OnScriptCreating(this, info.RecNo, info.RecordCount, &pair, abort);
          if (abort) Abort();
        }
      }
      if (statements % options.CommitAfter != 0) WriteStatement(u"COMMIT;", stCommit, &pair);
      pair.CloseDataSets();
    } catch (...) {
      if (OnAfterScriptCreate) OnAfterScriptCreate(this, &pair);
      throw;
    }
    if (OnAfterScriptCreate) OnAfterScriptCreate(this, &pair);
  }
}

void TMyDataCompare::ExecuteStatement(const std::u16string& statement, TStatamentType) {
  if (!direct_query_) throw Exception("TMyDataCompare.ExecuteStatement not assigned");
  direct_query_->SetSql(statement);
  direct_query_->ExecSql();
  const std::string error = direct_query_->GetErrorMsg();
  if (!error.empty())
    throw EDatabaseError(
        "Error code: " + std::to_string(direct_query_->GetErrorCode()) + "\r\n" + error,
        direct_query_->GetErrorCode());
}

}  // namespace dv
