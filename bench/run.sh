#!/usr/bin/env bash
# Reads a 1,000,000-row table in key order through the MySQL dataset (batches of 1000 rows, as
# the comparison engine reads a table) and with the mariadb client (--quick) reading the same
# rows, against a private MariaDB server started for the run, and prints the rows per second
# of both and their ratios. Each figure is the best of three runs.
#
#   bench/run.sh [ROWS]                    ROWS defaults to 1000000
#   OFFSET_RUN=1 bench/run.sh              also reads with LIMIT offset, 1000 batches (slow:
#                                          the server skips offset rows for every batch)
#
# Builds the benchmark in $BENCH_BUILD_DIR (default build-bench: optimised, without the tests).
# Nothing here touches a system-wide server.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
build=${BENCH_BUILD_DIR:-build-bench}
runs=3

source bench/common.sh
build_bench dataset_read_bench

start_server
database=$(fact database)
export MYSQL_PWD
MYSQL_PWD=$(fact password)
client() { mariadb --no-defaults -h"$host" -P"$port" -u"$user" "$database" "$@"; }

table=bench_rows
echo "creating $rows rows (id INT key, BIGINT, VARCHAR, DECIMAL, DATETIME, DOUBLE) ..."
client -e "CREATE TABLE $table (id INT PRIMARY KEY, amount BIGINT, name VARCHAR(40),
  price DECIMAL(12,2), at DATETIME, ratio DOUBLE) ENGINE=InnoDB;
  INSERT INTO $table SELECT seq, seq * 1000003, CONCAT('name ', seq), seq / 100,
  '2020-01-01' + INTERVAL seq SECOND, seq / 7 FROM seq_1_to_$rows;"

now() { date +%s.%N; }
# The best rows-per-second figure of several runs of a command.
best_of() {
  local best=0 start seconds rate
  for _ in $(seq 1 "$runs"); do
    start=$(now)
    "$@" >/dev/null
    seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
    rate=$(awk -v r="$rows" -v s="$seconds" 'BEGIN { printf "%.0f", (s > 0 ? r / s : 0) }')
    [ "$rate" -gt "$best" ] && best=$rate
  done
  echo "$best"
}
best_dataset() {
  local best=0 line rate
  for _ in $(seq 1 "$runs"); do
    line=$("$bench" "$facts" "$table" "$@")
    rate=$(sed -n 's/.*rows_per_second=\([0-9]*\).*/\1/p' <<<"$line")
    [ "$rate" -gt "$best" ] && best=$rate
  done
  echo "$best"
}

one_select() { client --quick --batch --skip-column-names -e "SELECT * FROM $table ORDER BY id"; }
statements="$work/batches.sql"
awk -v n="$rows" -v t="$table" 'BEGIN {
  for (last = 0; last < n; last += 1000)
    printf "SELECT * FROM %s WHERE id > %d ORDER BY id LIMIT 1000;\n", t, last }' >"$statements"
keyset_batches() { client --quick --batch --skip-column-names <"$statements"; }

echo "reading ..."
one_select >/dev/null  # warms the server's buffer pool for every reader
client_rate=$(best_of one_select)
client_batch_rate=$(best_of keyset_batches)
keyset_rate=$(best_dataset --batch 1000)
keyset_quick_rate=$(best_dataset --batch 1000 --quick-open)
offset_rate="(not run; OFFSET_RUN=1)"
if [ "${OFFSET_RUN:-0}" = 1 ]; then
  runs=1
  offset_rate=$(best_dataset --batch 1000 --offset --quick-open)
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
echo
printf '%-62s %12s rows/s\n' "mariadb --quick, one SELECT" "$client_rate"
printf '%-62s %12s rows/s\n' "mariadb --quick, keyset batches of 1000" "$client_batch_rate"
printf '%-62s %12s rows/s\n' "dataset, keyset batches of 1000 (default options)" "$keyset_rate"
printf '%-62s %12s rows/s\n' "dataset, keyset batches of 1000, doQuickOpen" "$keyset_quick_rate"
printf '%-62s %12s rows/s\n' "dataset, LIMIT offset, 1000 batches, doQuickOpen" "$offset_rate"
echo
echo "client time / dataset time (goal: dataset within 1.5x of the client):"
echo "  client one SELECT     vs dataset doQuickOpen:       $(ratio "$client_rate" "$keyset_quick_rate")x"
echo "  client keyset batches vs dataset doQuickOpen:       $(ratio "$client_batch_rate" "$keyset_quick_rate")x"
echo "  client one SELECT     vs dataset default options:   $(ratio "$client_rate" "$keyset_rate")x"
echo "  (default options read SHOW COLUMNS and SHOW INDEX on every open: two more round trips"
echo "   per batch)"
