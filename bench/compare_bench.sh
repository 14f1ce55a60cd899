#!/usr/bin/env bash
# Measures the comparison engine on a table pair of ROWS rows (six columns of mixed types; 1% of
# the rows changed, 0.5% only in the source, 0.5% only in the target) in a private MariaDB
# server started for the run, for two variants: an INT key (merge method) and a VARCHAR key
# (hash method). For each variant, best of three runs each:
#   (a) reading both tables with the mariadb client (--quick, one SELECT ... ORDER BY key each);
#   (b) pt-table-sync --print between the two tables (percona-toolkit; installed with apt-get
#       when missing, skipped when that fails);
#   (c) compare_bench: the engine's Compare with one worker, then CreateScript.
# and prints one line per variant with the goals: (c) within 2x of (a), at least 10x faster than
# (b), peak memory under 200 MB. A missed goal is reported, never an error; a failing
# compare_bench is (exit status 1 at the end).
#
#   bench/compare_bench.sh [ROWS]          ROWS defaults to 1000000
#   ENGINE_ONLY=1 bench/compare_bench.sh   only (c): for quick checks of the engine's figures
#
# Builds the benchmark in $BENCH_BUILD_DIR (default build-bench: optimised, without the tests).
# Nothing here touches a system-wide server.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
build=${BENCH_BUILD_DIR:-build-bench}
runs=3
case "$rows" in
'' | *[!0-9]*)
  echo "usage: $0 [ROWS]" >&2
  exit 2
  ;;
esac
if [ "$rows" -lt 200 ]; then
  echo "ROWS must be at least 200" >&2
  exit 2
fi

source bench/common.sh
build_bench compare_bench

# pt-table-sync: installed from the distribution when missing and apt-get can reach it.
pt_sync=$(command -v pt-table-sync || true)
if [ -z "$pt_sync" ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing percona-toolkit for pt-table-sync ..."
  install_toolkit() {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q percona-toolkit >>"$work/apt.log" 2>&1
  }
  if ! install_toolkit; then
    if apt-get update -q >>"$work/apt.log" 2>&1; then install_toolkit || true; fi
  fi
  pt_sync=$(command -v pt-table-sync || true)
fi
[ -z "$pt_sync" ] && echo "pt-table-sync not available (percona-toolkit not installed): (b) is skipped"

start_server
export MYSQL_PWD=$password
client() { mariadb --no-defaults -h"$host" -P"$port" -u"$user" "$@"; }

# The tables of both databases stay in memory: the figures are about the readers, not the disk.
client -e "SET GLOBAL innodb_buffer_pool_size = 1024 * 1024 * 1024"
for _ in $(seq 1 300); do  # the resize runs in the background
  resize=$(client -N -e "SHOW STATUS LIKE 'Innodb_buffer_pool_resize_status'" | cut -f2)
  case "$resize" in '' | Completed*) break ;; esac
  sleep 0.1
done

# Rows: seq 1..ROWS. Only in the source: seq % 200 = 0; only in the target: seq % 200 = 100;
# changed: seq % 100 = 50, in one column chosen by (seq DIV 100) % 5 (a name, a price set to
# NULL, a date, a double, a note). Notes are NULL for every 13th row.
changed() { echo "seq % 100 = 50 AND seq DIV 100 % 5 = $1"; }
source_columns="CONCAT('name ', seq), seq / 100, '2020-01-01' + INTERVAL seq SECOND, seq / 7e0,
  IF(seq % 13 = 0, NULL, CONCAT('note ', seq, REPEAT('.', seq % 17)))"
target_columns="IF($(changed 0), CONCAT('renamed ', seq), CONCAT('name ', seq)),
  IF($(changed 1), NULL, seq / 100),
  '2020-01-01' + INTERVAL seq SECOND + INTERVAL IF($(changed 2), 1, 0) DAY,
  IF($(changed 3), seq / 7e0 + 0.5, seq / 7e0),
  IF($(changed 4), CONCAT('changed note ', seq),
     IF(seq % 13 = 0, NULL, CONCAT('note ', seq, REPEAT('.', seq % 17))))"
other_columns="name VARCHAR(40), price DECIMAL(12,2), at DATETIME, ratio DOUBLE, note TEXT"

echo "creating 2 x 2 tables of $rows rows (databases src and dst) ..."
client -e "CREATE DATABASE src; CREATE DATABASE dst;"
for db in src dst; do
  client "$db" -e "
    CREATE TABLE t_int (id INT NOT NULL PRIMARY KEY, $other_columns) ENGINE=InnoDB;
    CREATE TABLE t_char (k VARCHAR(20) NOT NULL PRIMARY KEY, $other_columns) ENGINE=InnoDB;"
done
client src -e "
  INSERT INTO t_int SELECT seq, $source_columns FROM seq_1_to_$rows WHERE seq % 200 <> 100;
  INSERT INTO t_char SELECT CONCAT('key-', seq), $source_columns FROM seq_1_to_$rows
    WHERE seq % 200 <> 100 ORDER BY 1;"
client dst -e "
  INSERT INTO t_int SELECT seq, $target_columns FROM seq_1_to_$rows WHERE seq % 200 <> 0;
  INSERT INTO t_char SELECT CONCAT('key-', seq), $target_columns FROM seq_1_to_$rows
    WHERE seq % 200 <> 0 ORDER BY 1;"
client -e "ANALYZE TABLE src.t_int, src.t_char, dst.t_int, dst.t_char" >/dev/null

expected_additional=$((rows / 200))
expected_missing=$(((rows + 100) / 200))
expected_different=$(((rows + 50) / 100))
expected_identical=$((rows - expected_additional - expected_missing - expected_different))
expected="identical=$expected_identical different=$expected_different missing=$expected_missing additional=$expected_additional"

now() { date +%s.%N; }
# The best (smallest) number of seconds of several runs of a command (output dropped).
best_seconds() {
  local best="" start seconds
  for _ in $(seq 1 "$runs"); do
    start=$(now)
    "$@" >/dev/null
    seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
    best=$(awk -v a="$best" -v b="$seconds" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "$best"
}
field() { sed -n "s/.*[ ]$1=\([^ ]*\).*/\1/p" <<<"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v c="$1" 'BEGIN { print (c ? "PASS" : "MISS") }'; }

read_both() {
  client --quick --batch --skip-column-names -e "SELECT * FROM src.$1 ORDER BY $2"
  client --quick --batch --skip-column-names -e "SELECT * FROM dst.$1 ORDER BY $2"
}
pt_dsn() { echo "h=$host,P=$port,u=$user,p=$password,D=$1,t=$2"; }
# pt-table-sync exits with 2 when it found differences: that is success here.
pt_print() {
  local status=0
  "$pt_sync" --noversion-check --print "$(pt_dsn src "$1")" "$(pt_dsn dst "$1")" || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 2 ]
}

failed=0
summary=()
for variant in "t_int id merge" "t_char k hash"; do
  read -r table key method <<<"$variant"
  echo
  echo "== $table ($method method, key $key) =="
  read_both "$table" "$key" >/dev/null  # warms the buffer pool
  read_seconds=0
  [ -z "${ENGINE_ONLY:-}" ] && read_seconds=$(best_seconds read_both "$table" "$key")
  echo "(a) mariadb --quick, both tables:   $read_seconds s"

  pt_seconds=""
  if [ -n "${ENGINE_ONLY:-}" ]; then
    echo "(b) skipped (ENGINE_ONLY)"
  elif [ -n "$pt_sync" ]; then
    if pt_print "$table" >"$work/pt.out" 2>"$work/pt.err"; then
      echo "    pt-table-sync printed $(grep -c '^[A-Z]' "$work/pt.out" || true) statements"
      pt_seconds=$(best_seconds pt_print "$table")
      echo "(b) pt-table-sync --print:          $pt_seconds s"
    else
      echo "(b) pt-table-sync failed (skipped):"
      sed 's/^/    /' "$work/pt.err" | head -20
    fi
  else
    echo "(b) skipped: pt-table-sync not available"
  fi

  best_total="" peak=0 line="" error=""
  for _ in $(seq 1 "$runs"); do
    if ! out=$("$bench" "$facts" src dst "$table" --script 2>"$work/bench.err"); then
      error=$(cat "$work/bench.err")
      break
    fi
    result=$(grep '^result ' <<<"$out")
    compare_s=$(field compare_seconds "$result")
    script_s=$(field script_seconds "$result")
    total=$(awk -v c="$compare_s" -v s="$script_s" \
      'BEGIN { printf "%.3f", c + (s ~ /^[0-9.]+$/ ? s : 0) }')
    if [ -z "$best_total" ] || awk -v a="$total" -v b="$best_total" 'BEGIN { exit !(a < b) }'; then
      best_total=$total
      line=$out
    fi
    peak=$(awk -v a="$peak" -v b="$(field peak_mb "$result")" 'BEGIN { print (b > a ? b : a) }')
  done
  if [ -n "$error" ]; then
    echo "(c) compare_bench FAILED:"
    printf '%s\n' "$error" | sed 's/^/    /'
    [ -n "$out" ] && printf '%s\n' "$out" | sed 's/^/    /'
    failed=1
    summary+=("$(printf '%-7s %-5s FAILED: %s' "$table" "$method" "$(tail -1 <<<"$error")")")
    continue
  fi
  echo "(c) compare_bench (best run):"
  grep -v '^result ' <<<"$line" | sed 's/^/    /'
  result=$(grep '^result ' <<<"$line")
  script_s=$(field script_seconds "$result")
  got="identical=$(field identical "$result") different=$(field different "$result")"
  got+=" missing=$(field missing "$result") additional=$(field additional "$result")"
  if [ "$got" = "$expected" ]; then
    counts="counts OK"
  else
    counts="counts WRONG ($got, expected $expected)"
  fi
  [ "$(field method "$result")" = "$method" ] || counts+="; method $(field method "$result"), expected $method"

  what="compare+script"
  [ "$script_s" = not_built ] && what="compare (script not built)"
  vs_read=$(ratio "$best_total" "$read_seconds")
  read_goal=$(verdict "$(awk -v r="$vs_read" 'BEGIN { print (r <= 2) }')")
  if [ -n "$pt_seconds" ]; then
    vs_pt=$(ratio "$pt_seconds" "$best_total")
    pt_part="(b)/it ${vs_pt}x [>=10x: $(verdict "$(awk -v r="$vs_pt" 'BEGIN { print (r >= 10) }')")]"
  else
    pt_part="(b) skipped"
  fi
  mem_goal=$(verdict "$(awk -v p="$peak" 'BEGIN { print (p < 200) }')")
  summary+=("$(printf '%-7s %-5s %s %s s | it/(a) %sx [<=2x: %s] | %s | peak %s MB [<200 MB: %s] | %s' \
    "$table" "$method" "$what" "$best_total" "$vs_read" "$read_goal" "$pt_part" "$peak" \
    "$mem_goal" "$counts")")
done

echo
echo "$rows rows per table; best of $runs runs; (a) = mariadb --quick reading both tables, (b) = pt-table-sync --print"
printf '%s\n' "${summary[@]}"
exit "$failed"
