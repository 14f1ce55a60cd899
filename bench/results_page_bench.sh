#!/usr/bin/env bash
# Pages through a result of ROWS rows (default 1,000,000; 1% of the rows differ) with the
# wizard's results page against a private MariaDB server started for the run, and prints the
# time to show the first page, each further page up to page 500, the last page from there, the
# page before the last and the last page read anew. The peer: the mariadb client reading the
# last page of each table with "LIMIT offset, 1000" (what a page read costs when the server
# skips every row before it).
#
#   bench/results_page_bench.sh [ROWS]
#
# Builds the programs in $BENCH_BUILD_DIR (default build-bench: optimised). Nothing here touches
# a system-wide server.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
build=${BENCH_BUILD_DIR:-build-bench}
page_size=1000

source bench/common.sh
build_bench results_page_bench

start_server
make_differing_tables bench_pages_s bench_pages_t "$rows"

"$bench" "$facts" bench_pages_s bench_pages_t t "$page_size" | tee "$work/out.txt"

now() { date +%s.%N; }
offset=$(((rows - 1) / page_size * page_size))
start=$(now)
client bench_pages_s --quick --batch --skip-column-names \
  -e "SELECT * FROM t ORDER BY id LIMIT $offset, $page_size" >/dev/null
peer=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.4f", b - a }')
line=$(grep '^result ' "$work/out.txt")
value() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<"$line"; }
echo
printf '%-58s %10s s\n' "mariadb client, last page of one table (LIMIT offset)" "$peer"
printf '%-58s %10s s\n' "results page, Next (mean per page)" "$(value next_mean)"
printf '%-58s %10s s\n' "results page, last page from page 500" "$(value last)"
printf '%-58s %10s s\n' "results page, page before the last" "$(value previous)"
echo "ratio Next page / client's LIMIT page: $(awk -v a="$(value next_mean)" -v b="$peer" \
  'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')x"
