#!/usr/bin/env bash
# Measures what a synchronization holds in memory while its script runs, against how often the
# script commits: the console program MyDelvoraC compares, scripts and executes directly on a
# pair of ROWS rows (an INT key and a 2,000-character text column) whose every row differs, so
# that the script holds ROWS UPDATE statements of about 2 KB each (some 200 MB of script text
# at the default size). Each run starts from the same target table, with the template's
# CommitAlter at each of COMMITS, and is checked: exit code 0 and the tables identical
# afterwards (CHECKSUM TABLE).
#
# Printed: each run's wall time and peak resident memory (/usr/bin/time -v), and each peak
# against the peak of the first (most often committing) run. A statement the server undoes
# with its block (a deadlock) must be run again with the statements since the last COMMIT: the
# memory of a run must not grow with them, so the ratios stay near 1 whatever CommitAlter is.
# With VIA=http the runs go through our HTTP tunnel script (PHP's built-in server with
# memory_limit=128M), where a block (the statements up to a COMMIT) must fit the script's
# memory: a larger one is refused, and is to be refused as soon as it outgrows that, with the
# same flat memory; such a run is shown with the first line of its refusal.
#
#   bench/script_memory.sh [ROWS]   ROWS defaults to 100000
#   COMMITS="N N ..."               the CommitAlter values (default "100 10000 1000000000")
#   VIA=direct|http                 how the console reaches the server (default direct)
#
# Builds the programs in $BENCH_BUILD_DIR (default build-bench: optimised). Starts its own
# MariaDB server in a work folder; nothing system-wide is touched. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

rows=${1:-100000}
commits=${COMMITS:-"100 10000 1000000000"}
case "$rows" in '' | *[!0-9]*)
  echo "usage: $0 [ROWS]   (environment: COMMITS=\"N N ...\")" >&2
  exit 2
  ;;
esac
build=${BENCH_BUILD_DIR:-build-bench}
source bench/common.sh
# shellcheck disable=SC2086  # the numbers are words
need_counts "COMMITS must hold numbers of at least 1" $commits
via=${VIA:-direct}
case "$via" in direct | http) ;; *)
  echo "VIA must be direct or http" >&2
  exit 2
  ;;
esac

start_console_bench
way=()
if [ "$via" = http ]; then
  scripts/tunnel-server.sh start "$work/web" "$facts" memory_limit=128M >/dev/null
  trap 'scripts/tunnel-server.sh stop "$work/web" >/dev/null 2>&1 || true; cleanup' EXIT
  way=(tunnel=http "url=$(sed -n 's/^url=//p' "$work/web/tunnel.conf")")
fi

echo "creating two tables of $rows rows, every row differing ..."
client -e "SET GLOBAL innodb_buffer_pool_size = 1024 * 1024 * 1024"
for db in mem_src mem_dst mem_pristine; do
  client -e "CREATE DATABASE $db; CREATE TABLE $db.t (id INT PRIMARY KEY, v TEXT) ENGINE=InnoDB"
done
client mem_src -e "INSERT INTO t SELECT seq, REPEAT(MD5(seq), 62) FROM seq_1_to_$rows"
client mem_pristine -e "INSERT INTO t SELECT seq, REPEAT(SHA1(seq), 50) FROM seq_1_to_$rows"
source_checksum=$(client -N -e "CHECKSUM TABLE mem_src.t" | cut -f2)

declare -a summary
first_peak=""
failed=0
for commit_after in $commits; do
  client -e "DROP TABLE IF EXISTS mem_dst.t; CREATE TABLE mem_dst.t LIKE mem_pristine.t;
    INSERT INTO mem_dst.t SELECT * FROM mem_pristine.t"
  template="$work/job-$commit_after.vkt"
  "$writer" "$facts" mem_src mem_dst "$template" execute=1 "commit=$commit_after" "${way[@]}" \
    >/dev/null
  start=$EPOCHREALTIME
  status=0
  /usr/bin/time -v -o "$work/time.out" "$console" "$template" -B >"$work/console.out" 2>&1 ||
    status=$?
  seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  peak=$(awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time.out")
  if [ "$status" != 0 ]; then
    reason=$(grep -m1 -o 'http: [^:]*' "$work/console.out" | cut -c1-100 || true)
    if [ "$via" = http ] && [ -n "$reason" ]; then
      summary+=("$(printf '  %-12s %10s %12s %12s  refused: %s' "$commit_after" "$seconds" "$peak" \
        "$(awk -v a="$peak" -v b="${first_peak:-$peak}" 'BEGIN { printf "%.2fx", a / b }')" "$reason")")
      continue
    fi
    summary+=("$(printf '  %-12s FAILED: exit code %s' "$commit_after" "$status")")
    tail -5 "$work/console.out" >&2
    failed=1
    continue
  fi
  if [ "$(client -N -e "CHECKSUM TABLE mem_dst.t" | cut -f2)" != "$source_checksum" ]; then
    summary+=("$(printf '  %-12s FAILED: the tables differ afterwards' "$commit_after")")
    failed=1
    continue
  fi
  [ -z "$first_peak" ] && first_peak=$peak
  ratio=$(awk -v a="$peak" -v b="$first_peak" 'BEGIN { printf "%.2f", a / b }')
  summary+=("$(printf '  %-12s %10s %12s %12s' "$commit_after" "$seconds" "$peak" "${ratio}x")")
done

echo
echo "Summary: $rows rows, every one different (one UPDATE of about 2 KB each), executed" \
  "$([ "$via" = http ] && echo "through the HTTP tunnel (memory_limit=128M)" || echo directly)."
printf '  %-12s %10s %12s %12s\n' "CommitAlter" "seconds" "peak MB" "/ first"
printf '%s\n' "${summary[@]}"
exit "$failed"
