// Parses a stored procedure of about 100 KB (a BEGIN ... END body of cursor loops, IF/CASE
// blocks, joins, subqueries, INSERT ... SELECT and CALLs, as a large production routine reads)
// with the MySQL statement parser, as the dependency scan does, and reports the time of one
// parse and the text's size. The goal is well under one second per parse.
//
// With the facts file of a private server (scripts/test-server.sh), it also reads the CREATE
// texts of every view, procedure and function of the server's `sys` schema (SHOW CREATE, once,
// before timing) and reports the time of parsing all of them, each under its own sql_mode, as
// the dependency scan of the whole schema does. bench/my_parser_bench.sh starts a server and
// runs both.
//
//   my_parser_bench [--facts=FILE] [--benchmark_repetitions=N ...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "bench/server_facts.h"
#include "metadata/grammar/my_lexer.h"
#include "metadata/grammar/my_parser.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "platform/dataset.h"

namespace {

std::string LargeRoutine(std::size_t min_bytes) {
  std::string text =
      "CREATE DEFINER=`app`@`%` PROCEDURE `nightly`(IN p_day DATE, OUT p_rows INT)\n"
      "    MODIFIES SQL DATA\nBEGIN\n"
      "  DECLARE done INT DEFAULT FALSE;\n  DECLARE v_id BIGINT;\n  DECLARE v_total "
      "DECIMAL(18,2);\n"
      "  DECLARE cur CURSOR FOR SELECT o.id, SUM(l.amount) FROM orders o JOIN lines l ON "
      "l.order_id = o.id WHERE o.day = p_day GROUP BY o.id;\n"
      "  DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = TRUE;\n";
  for (int block = 0; text.size() < min_bytes; ++block) {
    const std::string n = std::to_string(block);
    text += "  blk" + n + ": BEGIN\n";
    text += "    OPEN cur;\n    loop" + n + ": LOOP\n      FETCH cur INTO v_id, v_total;\n";
    text += "      IF done THEN LEAVE loop" + n + "; END IF;\n";
    text += "      IF v_total > " + n +
            " THEN\n        UPDATE orders o JOIN customers c ON c.id = "
            "o.customer_id SET o.flag = CASE WHEN c.level IN (1, 2, 3) THEN 'A' ELSE 'B' END "
            "WHERE o.id = v_id AND EXISTS (SELECT 1 FROM audit a WHERE a.order_id = o.id);\n";
    text += "      ELSEIF v_total BETWEEN 0 AND " + n + " THEN\n        INSERT INTO archive_" + n +
            " (id, total, noted) SELECT v_id, v_total, CONCAT('n', DATE_FORMAT(NOW(), "
            "'%Y-%m-%d')) FROM dual;\n";
    text +=
        "      ELSE\n        CALL reporting.flag_order(v_id, db.score(v_total) + "
        "f_rate(DATE_ADD(p_day, INTERVAL 1 DAY)));\n      END IF;\n";
    text += "    END LOOP loop" + n + ";\n    CLOSE cur;\n";
    text +=
        "    SELECT COUNT(*) INTO p_rows FROM (SELECT DISTINCT customer_id FROM orders WHERE "
        "day >= p_day - INTERVAL " +
        n + " DAY) x;\n";
    text += "  END blk" + n + ";\n";
  }
  return text + "END";
}

void ParseLargeRoutine(benchmark::State& state) {
  const std::string text = LargeRoutine(100 * 1024);
  for (auto _ : state) {
    auto ctx = dv::ParseMySQL(text, false);
    if (!ctx) {
      state.SkipWithError("the routine did not parse");
      break;
    }
    benchmark::DoNotOptimize(ctx->Names.size());
  }
  state.counters["text_kb"] = static_cast<double>(text.size()) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(ParseLargeRoutine)->Unit(benchmark::kMillisecond);

struct TSysText {
  std::string name;
  std::uint32_t sql_mode = dv::kMyParserDefaultSqlMode;
  std::string text;
};

// The CREATE texts of sys's views, procedures and functions, as the server shows them.
std::vector<TSysText> ReadSysTexts(const std::string& facts_file, std::uint32_t& version) {
  dv::TMyDatabase database;
  dv::bench::Configure(database, dv::bench::ReadFacts(facts_file), "sys");
  if (!database.Connect()) throw dv::Exception("cannot connect to the server's sys schema");
  version = static_cast<std::uint32_t>(database.ServerVersion);
  std::vector<std::pair<std::string, std::string>> objects;  // kind, name
  dv::ExecForEachRow(&database,
                     "SELECT table_name FROM information_schema.views WHERE table_schema = 'sys'",
                     0, [&](dv::TDataSet& row, std::int32_t) {
                       objects.emplace_back("VIEW", row.Fields(0)->AsString());
                     });
  dv::ExecForEachRow(&database,
                     "SELECT routine_type, routine_name FROM information_schema.routines "
                     "WHERE routine_schema = 'sys'",
                     0, [&](dv::TDataSet& row, std::int32_t) {
                       objects.emplace_back(row.Fields(0)->AsString(),
                                            row.Fields(1)->AsString());
                     });
  std::vector<TSysText> texts;
  for (const auto& [kind, name] : objects) {
    TSysText text;
    text.name = name;
    std::string quoted = name;
    for (std::size_t at = 0; (at = quoted.find('`', at)) != std::string::npos; at += 2)
      quoted.insert(at, 1, '`');
    dv::ExecForEachRow(&database, "SHOW CREATE " + kind + " `sys`.`" + quoted + "`", 0,
                       [&, is_view = kind == "VIEW"](dv::TDataSet& row, std::int32_t) {
                         if (is_view) {
                           text.text = row.Fields(1)->AsString();
                         } else {
                           const std::string mode = row.Fields(1)->AsString();
                           if (!mode.empty()) text.sql_mode = dv::MySqlModeFromText(mode);
                           text.text = row.Fields(2)->AsString();
                         }
                       });
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace

int main(int argc, char** argv) {
  std::string facts_file;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--facts=", 8) == 0)
      facts_file = argv[i] + 8;
    else
      args.push_back(argv[i]);
  }
  std::vector<TSysText> sys_texts;
  std::uint32_t version = 0;
  if (!facts_file.empty()) {
    try {
      sys_texts = ReadSysTexts(facts_file, version);
    } catch (const std::exception& e) {
      std::cerr << "my_parser_bench: " << e.what() << "\n";
      return 1;
    }
    std::size_t bytes = 0;
    for (const TSysText& text : sys_texts) bytes += text.text.size();
    benchmark::RegisterBenchmark("ParseSysSchema", [&sys_texts, version,
                                                    bytes](benchmark::State& state) {
      for (auto _ : state) {
        std::size_t names = 0;
        for (const TSysText& text : sys_texts) {
          auto ctx = dv::ParseMySQL(text.text, false, text.sql_mode, version);
          if (!ctx) {
            state.SkipWithError(("sys." + text.name + " did not parse").c_str());
            return;
          }
          names += ctx->Names.size();
        }
        benchmark::DoNotOptimize(names);
      }
      state.counters["objects"] = static_cast<double>(sys_texts.size());
      state.counters["text_kb"] = static_cast<double>(bytes) / 1024.0;
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                              static_cast<int64_t>(bytes));
    })->Unit(benchmark::kMillisecond);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
