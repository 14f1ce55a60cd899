// Compares one table of two databases with the MySQL comparison engine and prints how long the
// comparison and the script creation took, the results per kind and the peak memory of the
// process.
//
//   compare_bench FACTS SOURCE_DB TARGET_DB TABLE [--script] [--no-blobs] [--threads N]
//
// FACTS is the connection facts file scripts/test-server.sh writes (host, port, user,
// password). Both databases are connected and their tables read, AutoFillTables pairs the
// tables of the same name (pairs other than TABLE are dropped again), Compare runs with one
// worker; with --script the synchronization script (every result kind, the target made equal
// to the source) is written afterwards and dropped again. BLOB and text columns are compared
// unless --no-blobs.
//
// Output: readable lines, then one line "result method=<merge|hash> setup_seconds=<s>
// compare_seconds=<s> script_seconds=<s|not_built|not_run> script_bytes=<n> identical=<n>
// different=<n> missing=<n> additional=<n> peak_mb=<m>" for bench/compare_bench.sh.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "bench/server_facts.h"
#include "compare/core/compare_result.h"
#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"

namespace {

using dv::bench::Configure;
using dv::bench::ReadFacts;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The largest resident set of the process so far, in MB (Linux reports KB).
double PeakMegabytes() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int Run(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: %s FACTS SOURCE_DB TARGET_DB TABLE [--script] [--no-blobs] "
                 "[--threads N]\n",
                 argv[0]);
    return 2;
  }
  const std::map<std::string, std::string> facts = ReadFacts(argv[1]);
  const std::string source_name = argv[2];
  const std::string target_name = argv[3];
  const std::string table_name = argv[4];
  bool with_script = false;
  bool compare_blobs = true;
  int threads = 1;
  for (int i = 5; i < argc; ++i) {
    if (std::strcmp(argv[i], "--script") == 0) {
      with_script = true;
    } else if (std::strcmp(argv[i], "--no-blobs") == 0) {
      compare_blobs = false;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }

  // The databases outlive the engine that refers to them.
  dv::TMyDatabase source;
  dv::TMyDatabase target;
  Configure(source, facts, source_name);
  Configure(target, facts, target_name);

  const Clock::time_point setup_start = Clock::now();
  if (!source.Connect()) throw dv::Exception("cannot connect to " + source_name);
  if (!target.Connect()) throw dv::Exception("cannot connect to " + target_name);
  source.Tables().Refresh();
  target.Tables().Refresh();

  dv::TMyDataCompare engine(nullptr, &source, &target);
  engine.ThreadsCount = threads;
  engine.CompareBlobs = compare_blobs;
  if (!engine.AutoFillTables()) throw dv::Exception("AutoFillTables made no pair");
  dv::TCompareTables& pairs = engine.TableList();
  for (int i = pairs.Count() - 1; i >= 0; --i) {
    if (pairs.GetItem(i)->BareName(true) != table_name) pairs.Delete(i);
  }
  if (pairs.Count() != 1) throw dv::Exception("no pair for table " + table_name);
  dv::TCompareTable& pair = *pairs.GetItem(0);
  const char* method = pair.UseHashCompare() ? "hash" : "merge";
  const double setup_seconds = SecondsSince(setup_start);
  std::printf("table %s: %d field pairs, %d key pairs, %s method, setup %.3f s\n",
              table_name.c_str(), pair.Fields().Count(), pair.Fields().KeyCount(), method,
              setup_seconds);

  // Where the time of a comparison goes: opening (connections, counting), reading (hashing
  // both sides, or the whole merge), classifying.
  Clock::time_point opened;
  Clock::time_point read;
  engine.OnBeforeHashing = [&](dv::TObject*, dv::TCompareTable*) { opened = Clock::now(); };
  engine.OnBeforeCompare = [&](dv::TObject*, dv::TCompareTable*) {
    read = Clock::now();
    if (opened == Clock::time_point()) opened = read;
  };
  const Clock::time_point compare_start = Clock::now();
  engine.Compare();
  const double compare_seconds = SecondsSince(compare_start);
  const auto span = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
  };
  std::printf("compare phases: open %.3f s, hash %.3f s, classify %.3f s\n",
              span(compare_start, opened), span(opened, read), span(read, Clock::now()));
  const dv::TCompareResultList& results = pair.Results();
  const long long identical = results.CountKind(dv::cmptIdentical);
  const long long different = results.CountKind(dv::cmptDifferent);
  const long long missing = results.CountKind(dv::cmptMissing);
  const long long additional = results.CountKind(dv::cmptAdditional);
  std::printf(
      "compare: %.3f s (source %lld rows, target %lld rows): identical %lld, different %lld, "
      "missing %lld, additional %lld; peak %.1f MB\n",
      compare_seconds, static_cast<long long>(pair.SourceRecordCount),
      static_cast<long long>(pair.TargetRecordCount), identical, different, missing, additional,
      PeakMegabytes());

  std::string script_seconds = "not_run";
  long long script_bytes = 0;
  if (with_script) {
    dv::TSyncOptions& options = engine.SyncOptions();
    options.TargetToSource = false;
    options.CommitAfter = 1000;
    options.STypes = dv::CmpTypeBit(dv::cmptDifferent) | dv::CmpTypeBit(dv::cmptMissing) |
                     dv::CmpTypeBit(dv::cmptAdditional);
    const Clock::time_point script_start = Clock::now();
    try {
      engine.CreateScript();
      const double seconds = SecondsSince(script_start);
      char text[32];
      std::snprintf(text, sizeof text, "%.3f", seconds);
      script_seconds = text;
      if (dv::TdvFileStream* script = engine.Script()) script_bytes = script->Size();
      std::printf("script creation: %.3f s, %lld bytes; peak %.1f MB\n", seconds, script_bytes,
                  PeakMegabytes());
      engine.DropScript();
    } catch (const dv::Exception& e) {
      if (std::strstr(e.what(), "not built") == nullptr) throw;
      script_seconds = "not_built";
      std::printf("script creation: not built\n");
    }
  }

  std::printf(
      "result method=%s setup_seconds=%.3f compare_seconds=%.3f script_seconds=%s "
      "script_bytes=%lld identical=%lld different=%lld missing=%lld additional=%lld "
      "peak_mb=%.1f\n",
      method, setup_seconds, compare_seconds, script_seconds.c_str(), script_bytes, identical,
      different, missing, additional, PeakMegabytes());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "compare_bench: %s\n", e.what());
    return 1;
  }
}
