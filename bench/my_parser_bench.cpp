// Parses a stored procedure of about 100 KB (a BEGIN ... END body of cursor loops, IF/CASE
// blocks, joins, subqueries, INSERT ... SELECT and CALLs, as a large production routine reads)
// with the MySQL statement parser, as the dependency scan does, and reports the time of one
// parse and the text's size. The goal is well under one second per parse.
//
//   my_parser_bench [--benchmark_repetitions=N ...]
#include <benchmark/benchmark.h>

#include <string>

#include "metadata/my_parser.h"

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

}  // namespace

BENCHMARK_MAIN();
