// Reads a table in key order through the MySQL dataset, in batches, the way the comparison
// engine reads each side of a table pair, and prints the rows per second.
//
//   dataset_read_bench FACTS TABLE [--batch N] [--offset] [--quick-open]
//
// FACTS is the connection facts file scripts/test-server.sh writes (host, port, user,
// password, database). Batches are keyset batches (WHERE id > last ORDER BY id LIMIT N) unless
// --offset asks for LIMIT offset, N. --quick-open skips the table catalogue reads on open (by
// default every batch reads SHOW COLUMNS and SHOW INDEX, as the comparison engine's datasets
// do). Every field value of every row is read. Output: one line "rows=<n> seconds=<s>
// rows_per_second=<r> checksum=<c>".
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "bench/server_facts.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace {

using dv::bench::ReadFacts;

int Run(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FACTS TABLE [--batch N] [--offset] [--quick-open]\n", argv[0]);
    return 2;
  }
  const std::map<std::string, std::string> facts = ReadFacts(argv[1]);
  const std::string table = argv[2];
  long long batch = 1000;
  bool offset_batches = false;
  bool quick_open = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--batch") == 0 && i + 1 < argc) {
      batch = std::max(1LL, std::atoll(argv[++i]));
    } else if (std::strcmp(argv[i], "--offset") == 0) {
      offset_batches = true;
    } else if (std::strcmp(argv[i], "--quick-open") == 0) {
      quick_open = true;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  auto fact = [&](const char* name) {
    const auto it = facts.find(name);
    return it == facts.end() ? std::string() : it->second;
  };

  dv::TZMySqlDatabase database;
  database.SetHost(fact("host"));
  database.SetPort(fact("port"));
  database.SetLogin(fact("user"));
  database.SetPassword(fact("password"));
  database.SetDatabase(fact("database"));
  database.SetCharset(dv::myctUtf8mb4);
  dv::TZMySqlTransact transact;
  transact.SetDatabase(&database);
  transact.Connect();

  dv::TZMySqlQuery query;
  query.SetDatabase(&database);
  dv::TZDatasetOptions options = query.Options();
  options.Exclude(dv::doHourGlass);
  if (quick_open) options.Include(dv::doQuickOpen);
  query.SetOptions(options);

  const std::string quoted =
      dv::Utf16ToUtf8(dv::QuoteNameForHandle(nullptr, dv::Utf8ToUtf16(table)));
  std::uint64_t checksum = 0;
  long long rows = 0;
  std::string last_key;
  const auto start = std::chrono::steady_clock::now();
  for (long long offset = 0;; offset += batch) {
    std::string sql = "SELECT * FROM " + quoted;
    if (offset_batches) {
      sql += " ORDER BY id LIMIT " + std::to_string(offset) + ", " + std::to_string(batch);
    } else {
      if (!last_key.empty()) sql += " WHERE id > " + last_key;
      sql += " ORDER BY id LIMIT " + std::to_string(batch);
    }
    query.SetSqlText(dv::Utf8ToUtf16(sql));
    query.Open();
    long long in_batch = 0;
    const int fields = query.FieldCount();
    for (; !query.Eof(); query.Next()) {
      for (int f = 0; f < fields; ++f) {
        const dv::TVariant value = query.Fields(f)->Value();
        if (value.IsNull()) continue;
        checksum = checksum * 31 + value.VarType();
      }
      ++in_batch;
    }
    // At the end the last row stays current: its key starts the next batch.
    if (in_batch > 0) last_key = query.Fields(0)->AsString();
    query.Close();
    rows += in_batch;
    if (in_batch < batch) break;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("rows=%lld seconds=%.3f rows_per_second=%.0f checksum=%llu\n", rows, seconds,
              seconds > 0 ? static_cast<double>(rows) / seconds : 0.0,
              static_cast<unsigned long long>(checksum));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dataset_read_bench: %s\n", e.what());
    return 1;
  }
}
