#!/usr/bin/env bash
# Times one long statement through the console program: a table of one row whose LONGBLOB holds
# SIZE MB of bytes, against an empty target, so that the synchronization script is a single
# INSERT of about twice SIZE MB of text (the value as a hexadecimal literal). MyDelvoraC
# compares, writes the script and executes it (CommitAlter 1), directly and through our HTTP
# tunnel script (PHP's built-in server, memory_limit=1G); beside it the mariadb client runs the
# same INSERT, read from the script the console saved. Each run is checked: exit code 0 and the
# row identical afterwards.
#
# Each run is split in two by the console's progress output: up to its first "Executing script"
# report (connecting, reading and comparing both sides, writing the script: "reads") and from
# there to its end (reading the script back, splitting it into statements and sending the
# INSERT: "execution"). Printed per size and way: the statement's size, the console's wall time
# with its two parts and its peak resident memory (/usr/bin/time -v), the mariadb client's time
# to read the row (SELECT) and to run the INSERT, and the ratios reads / SELECT, execution /
# INSERT and whole run / both. Reading, splitting and sending a statement is linear in its size:
# the ratios stay flat as the size grows, and the peak stays a small multiple of the statement.
#
#   bench/long_statement_bench.sh [SIZE ...]   sizes in MB, default 1 4 16 64
#   WAYS="direct http"                         which ways to run (default both)
#
# Builds the programs in $BENCH_BUILD_DIR (default build-bench: optimised). Starts its own
# MariaDB server in a work folder; nothing system-wide is touched. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

sizes=${*:-"1 4 16 64"}
ways=${WAYS:-"direct http"}
build=${BENCH_BUILD_DIR:-build-bench}
source bench/common.sh
# shellcheck disable=SC2086  # the sizes are words
need_counts "usage: $0 [SIZE ...]   (sizes in MB, at least 1)" $sizes
for way in $ways; do
  case "$way" in direct | http) ;; *)
    echo "WAYS must hold direct and/or http" >&2
    exit 2
    ;;
  esac
done
start_console_bench
# A statement of 64 MB of value is some 130 MB of text.
client -e "SET GLOBAL max_allowed_packet = 1024 * 1024 * 1024"
if [[ " $ways " == *" http "* ]]; then
  scripts/tunnel-server.sh start "$work/web" "$facts" memory_limit=1G >/dev/null
  trap 'scripts/tunnel-server.sh stop "$work/web" >/dev/null 2>&1 || true; cleanup' EXIT
  url=$(sed -n 's/^url=//p' "$work/web/tunnel.conf")
fi

# Seconds since start, two decimals.
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'; }
# A / B as "1.5x" (B at least 0.01 s).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1fx", a / (b > 0.01 ? b : 0.01) }'; }

declare -a summary
failed=0
for size in $sizes; do
  echo "one row of $size MB ..."
  for db in long_src long_dst; do
    client -e "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db;
      CREATE TABLE $db.t (id INT PRIMARY KEY, b LONGBLOB) ENGINE=InnoDB"
  done
  # Bytes of every value 0..255 (quotes, backslashes, NUL), 64 at a time.
  client --max-allowed-packet=1G long_src -e "INSERT INTO t SELECT 1, SUBSTRING(
    REPEAT(CONCAT(UNHEX(SHA2('a', 512)), UNHEX(SHA2('b', 512)), UNHEX(SHA2('c', 512)),
    UNHEX(SHA2('d', 512))), $size * 4096), 1, $size * 1024 * 1024)"
  source_md5=$(client -N long_src -e "SELECT MD5(b) FROM t")
  for way in $ways; do
    client -e "DELETE FROM long_dst.t"
    settings=()
    [ "$way" = http ] && settings=(tunnel=http "url=$url")
    template="$work/job.vkt"
    script="$work/script-$size.sql"
    rm -f "$script"
    "$writer" "$facts" long_src long_dst "$template" execute=1 commit=1 threads=1 \
      "script=$script" "${settings[@]}" >/dev/null
    start=$EPOCHREALTIME
    run_console_noting_execution "$template"
    seconds=$(since "$start")
    finished=$EPOCHREALTIME
    status=$(sed -n 's/^exit status //p' "$work/console.out" | tail -1)
    peak=$(awk -F: '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/time.out")
    if [ "$status" = 0 ] && [ ! -f "$work/created" ]; then status="0, but no script execution"; fi
    if [ "$status" != 0 ]; then
      summary+=("$(printf '  %5s %-6s FAILED: exit code %s' "$size" "$way" "$status")")
      tail -5 "$work/console.out" >&2
      failed=1
      continue
    fi
    if [ "$(client -N long_dst -e "SELECT MD5(b) FROM t")" != "$source_md5" ]; then
      summary+=("$(printf '  %5s %-6s FAILED: the row differs afterwards' "$size" "$way")")
      failed=1
      continue
    fi
    created=$(cat "$work/created")
    reads=$(awk -v a="$start" -v b="$created" 'BEGIN { printf "%.2f", b - a }')
    execution=$(awk -v a="$created" -v b="$finished" 'BEGIN { printf "%.2f", b - a }')
    # The mariadb client reads the row, and runs the same INSERT (the saved script is UTF-16).
    start=$EPOCHREALTIME
    client --max-allowed-packet=1G --quick long_src -e "SELECT id, b FROM t" >/dev/null
    select_seconds=$(since "$start")
    client -e "DELETE FROM long_dst.t"
    iconv -f UTF-16 -t UTF-8 "$script" | sed -n '/^INSERT/,/;\r*$/p' >"$work/insert.sql"
    statement_mb=$(awk -v b="$(stat -c %s "$work/insert.sql")" 'BEGIN { printf "%.1f", b / 1048576 }')
    start=$EPOCHREALTIME
    client --max-allowed-packet=1G long_dst <"$work/insert.sql"
    insert_seconds=$(since "$start")
    if [ "$(client -N long_dst -e "SELECT MD5(b) FROM t")" != "$source_md5" ]; then
      summary+=("$(printf '  %5s %-6s FAILED: the client'"'"'s INSERT differs' "$size" "$way")")
      failed=1
      continue
    fi
    summary+=("$(printf '  %5s %-6s %7s %8s %7s %9s %6s %7s %7s %7s %7s %7s' "$size" "$way" \
      "$statement_mb" "$seconds" "$reads" "$execution" "$peak" "$select_seconds" \
      "$insert_seconds" "$(ratio "$reads" "$select_seconds")" \
      "$(ratio "$execution" "$insert_seconds")" \
      "$(ratio "$seconds" "$(awk -v a="$select_seconds" -v b="$insert_seconds" 'BEGIN { print a + b }')")")")
  done
done

echo
echo "Summary: one row, one INSERT of a LONGBLOB; MyDelvoraC compares, scripts and executes" \
  "(CommitAlter 1; seconds = reads + execution; peak MB); the mariadb client reads the row" \
  "(SELECT) and runs the same INSERT; the ratios are reads / SELECT, execution / INSERT and" \
  "the whole run / both."
printf '  %5s %-6s %7s %8s %7s %9s %6s %7s %7s %7s %7s %7s\n' "MB" "way" "stmt MB" "seconds" \
  "reads" "execution" "peak" "SELECT" "INSERT" "r / S" "e / I" "all"
printf '%s\n' "${summary[@]}"
exit "$failed"
