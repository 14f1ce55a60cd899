#!/usr/bin/env bash
# Measures the comparison on table pairs of ROWS rows (six columns of mixed types; 1% of the rows
# changed, 0.5% only in the source, 0.5% only in the target) in a private MariaDB server started
# for the run. Variants: an INT key and a VARCHAR key (case-insensitive collation), each pair in
# two databases of its own; with --big also both kinds at BIG_ROWS rows. For each variant, best
# of RUNS runs each:
#   floor    the mariadb client reading both tables at the same time (--quick, one
#            SELECT ... ORDER BY key per table, the two clients started together): what the
#            wire and the server give;
#   pt       pt-table-sync --print between the two tables (percona-toolkit; installed with
#            apt-get when missing, skipped when that fails; run once only at the big size);
#   engine   compare_bench: the engine's Compare with one worker, then CreateScript;
#   console  the user's path: MyDelvoraC on a template for the pair that saves the script
#            without running it (SaveScript=0, ExecuteScript=0), once with progress output and
#            once quiet (-B); wall time, peak resident memory (/usr/bin/time; the Debian
#            package "time" is installed when missing), exit code 0 and the saved script's
#            statement counts are checked.
# The summary prints each figure and the goals as PASS or MISS: the console within 1.5x of the
# floor for the INT key and 2x for the VARCHAR key, at least 15x faster than pt-table-sync, peak
# memory under 256 MB (engine and console), and at the big size a time within 1.1x the rows
# ratio (11x for 10,000,000 against 1,000,000 rows) of the same key kind at ROWS. A missed goal
# is reported, never an error; a failed program or wrong counts are (exit status 1 at the end).
#
#   bench/compare_bench.sh [--big] [ROWS]  ROWS defaults to 1000000
#   BIG=1 bench/compare_bench.sh           the same as --big
#   BIG_ROWS=N                             the rows of the big variants (default 10000000)
#   RUNS=N                                 runs per figure (default 3)
#   ENGINE_ONLY=1 bench/compare_bench.sh   only the engine: for quick checks of its figures
#
# Builds the programs in $BENCH_BUILD_DIR (default build-bench: optimised; the test tree is
# configured for the template writer, but no test is built). Nothing here touches a system-wide
# server.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [--big] [ROWS]   (environment: BIG=1, BIG_ROWS=N, RUNS=N, ENGINE_ONLY=1)" >&2
  exit 2
}
rows=1000000
big=${BIG:-}
if [ "$big" = 0 ]; then big=""; fi
for arg in "$@"; do
  case "$arg" in
  --big) big=1 ;;
  '' | *[!0-9]*) usage ;;
  *) rows=$arg ;;
  esac
done
big_rows=${BIG_ROWS:-10000000}
runs=${RUNS:-3}
engine_only=${ENGINE_ONLY:-}
for number in "$big_rows" "$runs"; do
  case "$number" in '' | *[!0-9]*) usage ;; esac
done
if [ "$rows" -lt 200 ] || [ "$big_rows" -lt 200 ] || [ "$runs" -lt 1 ]; then
  echo "ROWS and BIG_ROWS must be at least 200, RUNS at least 1" >&2
  exit 2
fi
if [ -n "$big" ] && [ "$big_rows" -eq "$rows" ]; then
  echo "BIG_ROWS must differ from ROWS" >&2
  exit 2
fi
build=${BENCH_BUILD_DIR:-build-bench}

source bench/common.sh
build_bench compare_bench MyDelvoraC console_template_writer
prepare_console

# Debian packages the run needs, installed when missing and apt-get can reach them.
apt_install() {
  command -v apt-get >/dev/null 2>&1 || return 1
  echo "installing $1 ..."
  local get=(env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$1")
  "${get[@]}" >>"$work/apt.log" 2>&1 && return 0
  apt-get update -q >>"$work/apt.log" 2>&1 && "${get[@]}" >>"$work/apt.log" 2>&1
}
pt_sync=$(command -v pt-table-sync || true)
if [ -z "$pt_sync" ] && [ -z "$engine_only" ]; then
  apt_install percona-toolkit || true
  pt_sync=$(command -v pt-table-sync || true)
  [ -z "$pt_sync" ] && echo "pt-table-sync not available (percona-toolkit not installed): skipped"
fi
time_program=/usr/bin/time
if [ ! -x "$time_program" ] && [ -z "$engine_only" ]; then
  apt_install time || true
  [ -x "$time_program" ] || echo "/usr/bin/time not available: the console's peak memory is not measured"
fi

start_server
export MYSQL_PWD=$password

# ---- Tables ------------------------------------------------------------------------------------

# Rows: seq 1..N. Only in the source: seq % 200 = 0; only in the target: seq % 200 = 100;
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

# What a key kind is: the table, its key column with the column's definition and its values
# made from seq, the console's goal against the floor, the comparison methods accepted.
use_kind() {  # KIND
  case "$1" in
  int)
    table=t_int key=id key_definition="id INT NOT NULL PRIMARY KEY" key_values=seq
    floor_goal=1.5 methods=merge
    ;;
  char)
    table=t_char key=k key_definition="k VARCHAR(20) NOT NULL PRIMARY KEY"
    key_values="CONCAT('key-', seq)" floor_goal=2 methods=merge,hash
    ;;
  esac
}
source_db() { echo "src_$1_$2"; }  # KIND ROWS
target_db() { echo "dst_$1_$2"; }

# The pair of one variant: both tables filled at the same time.
make_pair() {  # KIND ROWS
  local kind=$1 n=$2 src dst pid status=0
  use_kind "$kind"
  src=$(source_db "$kind" "$n")
  dst=$(target_db "$kind" "$n")
  echo "creating $table in $src and $dst, $n rows each ..."
  for db in "$src" "$dst"; do
    client -e "CREATE DATABASE $db;
      CREATE TABLE $db.$table ($key_definition, $other_columns) ENGINE=InnoDB;"
  done
  client "$src" -e "INSERT INTO $table SELECT $key_values, $source_columns
    FROM seq_1_to_$n WHERE seq % 200 <> 100 ORDER BY 1" &
  pid=$!
  client "$dst" -e "INSERT INTO $table SELECT $key_values, $target_columns
    FROM seq_1_to_$n WHERE seq % 200 <> 0 ORDER BY 1" || status=$?
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || exit 1
  client -e "ANALYZE TABLE $src.$table, $dst.$table" >/dev/null
}
# The bytes both tables of a variant take in the server.
pair_bytes() {  # KIND ROWS
  client -N -e "SELECT SUM(data_length + index_length) FROM information_schema.tables
    WHERE table_schema IN ('$(source_db "$1" "$2")', '$(target_db "$1" "$2")')"
}

variants=("int $rows" "char $rows")
[ -n "$big" ] && variants+=("int $big_rows" "char $big_rows")
largest=0
client -e "SET GLOBAL innodb_buffer_pool_size = 1024 * 1024 * 1024"
for variant in "${variants[@]}"; do
  read -r kind n <<<"$variant"
  make_pair "$kind" "$n"
  bytes=$(pair_bytes "$kind" "$n")
  if [ "$bytes" -gt "$largest" ]; then largest=$bytes; fi
done

# The pair being measured stays in memory: the figures are about the readers, not the disk.
pool=$((largest * 5 / 4 + 256 * 1024 * 1024))
if [ "$pool" -lt $((1024 * 1024 * 1024)) ]; then pool=$((1024 * 1024 * 1024)); fi
echo "largest pair: $((largest / 1024 / 1024)) MB; buffer pool $((pool / 1024 / 1024)) MB"
client -e "SET GLOBAL innodb_buffer_pool_size = $pool"
for _ in $(seq 1 600); do  # the resize runs in the background
  resize=$(client -N -e "SHOW STATUS LIKE 'Innodb_buffer_pool_resize_status'" | cut -f2)
  case "$resize" in '' | Completed*) break ;; esac
  sleep 0.1
done

# ---- Measures ----------------------------------------------------------------------------------

now() { date +%s.%N; }
# The best (smallest) number of seconds of several runs of a command (output dropped).
best_seconds() {  # RUNS COMMAND...
  local count=$1 best="" start seconds
  shift
  for _ in $(seq 1 "$count"); do
    start=$(now)
    "$@" >/dev/null
    seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
    best=$(awk -v a="$best" -v b="$seconds" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "$best"
}
field() { sed -n "s/.*[ ]$1=\([^ ]*\).*/\1/p" <<<"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
larger() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > a ? b : a) }'; }
# PASS or MISS: whether VALUE OP LIMIT holds (OP: <= < >=).
goal() {
  awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN {
    ok = op == "<=" ? v <= l : op == "<" ? v < l : v >= l
    print (ok ? "PASS" : "MISS") }'
}

# The floor: both tables read by two clients at once, as the engine reads both sides at once.
read_table() { client --quick --batch --skip-column-names -e "SELECT * FROM $1.$table ORDER BY $key"; }
read_both() {  # SOURCE_DB TARGET_DB
  local pid status=0
  read_table "$1" &
  pid=$!
  read_table "$2" || status=$?
  wait "$pid" || status=$?
  return "$status"
}

pt_dsn() { echo "h=$host,P=$port,u=$user,p=$password,D=$1,t=$table"; }
# pt-table-sync exits with 2 when it found differences: that is success here.
pt_print() {  # SOURCE_DB TARGET_DB
  local status=0
  "$pt_sync" --noversion-check --print "$(pt_dsn "$1")" "$(pt_dsn "$2")" || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 2 ]
}

# The statements of a saved script (UTF-16) by kind, as "INSERT n UPDATE n DELETE n".
script_counts() {
  iconv -f UTF-16 -t UTF-8 "$1" | awk '
    /^INSERT INTO / { i++ } /^UPDATE / { u++ } /^DELETE FROM / { d++ }
    END { printf "INSERT %d UPDATE %d DELETE %d", i, u, d }'
}

# One console run: sets $run_seconds and $run_peak_mb ("" without /usr/bin/time); returns the
# program's exit code, its output in $work/console.out.
console_run() {  # TEMPLATE [SWITCH...]
  local start status=0
  start=$(now)
  if [ -x "$time_program" ]; then
    "$time_program" -f %M -o "$work/console.time" "$console" "$@" >"$work/console.out" 2>&1 ||
      status=$?
  else
    "$console" "$@" >"$work/console.out" 2>&1 || status=$?
  fi
  run_seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
  run_peak_mb=""
  if [ -x "$time_program" ] && [ "$status" -eq 0 ]; then
    run_peak_mb=$(awk 'END { printf "%.1f", $1 / 1024 }' "$work/console.time")
  fi
  return "$status"
}
# The best of RUNS console runs: sets $best_console, $peak_console (the largest of the runs) and
# $console_problem (empty when every run exited with 0 and the script held what was expected).
console_best() {  # RUNS TEMPLATE SCRIPT EXPECTED_STATEMENTS [SWITCH...]
  local count=$1 template=$2 script=$3 expected=$4 got status
  shift 4
  best_console="" peak_console=0 console_problem=""
  for _ in $(seq 1 "$count"); do
    status=0
    console_run "$template" "$@" || status=$?
    if [ "$status" -ne 0 ]; then
      console_problem="exit code $status"
      return
    fi
    if [ -z "$best_console" ] || [ "$(goal "$run_seconds" '<' "$best_console")" = PASS ]; then
      best_console=$run_seconds
    fi
    if [ -n "$run_peak_mb" ]; then peak_console=$(larger "$peak_console" "$run_peak_mb"); fi
  done
  got=$(script_counts "$script")
  [ "$got" = "$expected" ] || console_problem="the saved script holds $got, expected $expected"
}

# ---- Variants ----------------------------------------------------------------------------------

failed=0
declare -A floor_s pt_s engine_s console_s quiet_s peak_mb method_of problem_of counts_of
for variant in "${variants[@]}"; do
  read -r kind n <<<"$variant"
  use_kind "$kind"
  src=$(source_db "$kind" "$n")
  dst=$(target_db "$kind" "$n")
  variant_runs=$runs
  pt_runs=$runs
  if [ "$n" != "$rows" ]; then pt_runs=1; fi
  echo
  echo "== $kind key, $n rows ($table in $src and $dst) =="
  problems=()

  expected_additional=$((n / 200))
  expected_missing=$(((n + 100) / 200))
  expected_different=$(((n + 50) / 100))
  expected_identical=$((n - expected_additional - expected_missing - expected_different))
  expected="identical=$expected_identical different=$expected_different missing=$expected_missing additional=$expected_additional"
  expected_statements="INSERT $expected_additional UPDATE $expected_different DELETE $expected_missing"

  read_both "$src" "$dst" >/dev/null  # warms the buffer pool
  if [ -z "$engine_only" ]; then
    floor_s[$variant]=$(best_seconds "$variant_runs" read_both "$src" "$dst")
    echo "floor   mariadb --quick, both tables at once: ${floor_s[$variant]} s"

    if [ -n "$pt_sync" ]; then
      if pt_print "$src" "$dst" >"$work/pt.out" 2>"$work/pt.err"; then
        echo "        pt-table-sync printed $(grep -c '^[A-Z]' "$work/pt.out" || true) statements"
        pt_s[$variant]=$(best_seconds "$pt_runs" pt_print "$src" "$dst")
        echo "pt      pt-table-sync --print: ${pt_s[$variant]} s (best of $pt_runs)"
      else
        echo "pt      pt-table-sync failed (skipped):"
        sed 's/^/    /' "$work/pt.err" | head -20
      fi
    fi
  fi

  # The engine alone.
  best_total="" peak=0 line="" error=""
  for _ in $(seq 1 "$variant_runs"); do
    if ! out=$("$bench" "$facts" "$src" "$dst" "$table" --script 2>"$work/bench.err"); then
      error=$(cat "$work/bench.err")
      break
    fi
    result=$(grep '^result ' <<<"$out")
    compare_s=$(field compare_seconds "$result")
    script_s=$(field script_seconds "$result")
    total=$(awk -v c="$compare_s" -v s="$script_s" \
      'BEGIN { printf "%.3f", c + (s ~ /^[0-9.]+$/ ? s : 0) }')
    if [ -z "$best_total" ] || [ "$(goal "$total" '<' "$best_total")" = PASS ]; then
      best_total=$total
      line=$out
    fi
    peak=$(larger "$peak" "$(field peak_mb "$result")")
  done
  if [ -n "$error" ]; then
    echo "engine  compare_bench FAILED:"
    printf '%s\n' "$error" | sed 's/^/    /'
    problems+=("compare_bench failed: $(tail -1 <<<"$error")")
  else
    echo "engine  compare_bench (best run):"
    grep -v '^result ' <<<"$line" | sed 's/^/    /'
    result=$(grep '^result ' <<<"$line")
    engine_s[$variant]=$best_total
    if [ "$(field script_seconds "$result")" = not_built ]; then
      problems+=("compare_bench built no script")
    fi
    peak_mb[$variant]=$peak
    method_of[$variant]=$(field method "$result")
    got="identical=$(field identical "$result") different=$(field different "$result")"
    got+=" missing=$(field missing "$result") additional=$(field additional "$result")"
    if [ "$got" = "$expected" ]; then
      counts_of[$variant]="counts OK"
    else
      counts_of[$variant]="counts WRONG"
      problems+=("counts $got, expected $expected")
    fi
    case ",$methods," in
    *",${method_of[$variant]},"*) ;;
    *) problems+=("method ${method_of[$variant]}, expected one of $methods") ;;
    esac
  fi

  # The user's path: the console program on a template for this pair, script saved only.
  if [ -z "$engine_only" ]; then
    template="$work/$kind-$n.vkt"
    script="$work/$kind-$n.sql"
    : >"$script"  # the script file must exist
    if ! "$writer" "$facts" "$src" "$dst" "$template" script="$script" execute=0 commit=1000 \
      >"$work/writer.out" 2>&1; then
      problems+=("the template writer failed: $(tail -1 "$work/writer.out")")
    else
      for switch in plain -B; do
        if [ "$switch" = plain ]; then
          console_best "$variant_runs" "$template" "$script" "$expected_statements"
        else
          console_best "$variant_runs" "$template" "$script" "$expected_statements" -B
        fi
        if [ -n "$console_problem" ]; then
          echo "console MyDelvoraC ($switch) FAILED: $console_problem"
          sed 's/^/    /' "$work/console.out" | tail -20
          problems+=("console ($switch): $console_problem")
          continue
        fi
        echo "console MyDelvoraC ($switch): $best_console s, peak ${peak_console} MB," \
          "output $(wc -c <"$work/console.out") bytes, script: $(script_counts "$script")"
        peak_mb[$variant]=$(larger "${peak_mb[$variant]:-0}" "$peak_console")
        if [ "$switch" = plain ]; then console_s[$variant]=$best_console; else quiet_s[$variant]=$best_console; fi
      done
    fi
  fi
  if [ "${#problems[@]}" -gt 0 ]; then
    failed=1
    problem_of[$variant]=$(printf '%s; ' "${problems[@]}")
    problem_of[$variant]=${problem_of[$variant]%; }
  fi
done

# ---- Summary -----------------------------------------------------------------------------------

# One measured line: time, its ratio to the floor with the floor goal when it has one, its
# ratio against pt-table-sync with the 15x goal when it has one.
measured() {  # LABEL SECONDS WITH_GOALS
  local label=$1 seconds=$2 text
  if [ -z "$seconds" ]; then
    printf '  %-32s %9s\n' "$label" "not run"
    return
  fi
  text=$(printf '  %-32s %9s s' "$label" "$seconds")
  if [ -n "$floor" ]; then
    text+=" | $(ratio "$seconds" "$floor")x floor"
    [ "$3" = goals ] && text+=" [<=${floor_goal}x: $(goal "$(ratio "$seconds" "$floor")" '<=' "$floor_goal")]"
  fi
  if [ -n "$pt" ]; then
    text+=" | pt-table-sync $(ratio "$pt" "$seconds")x slower"
    [ "$3" = goals ] && text+=" [>=15x: $(goal "$(ratio "$pt" "$seconds")" '>=' 15)]"
  fi
  echo "$text"
}

echo
pt_note=""
if [ -n "$big" ]; then pt_note="; pt-table-sync once at $big_rows rows"; fi
echo "Summary (best of RUNS=$runs$pt_note)."
echo "Ratios: time / floor (mariadb --quick reading both tables at once); pt-table-sync's time / time."
for variant in "${variants[@]}"; do
  read -r kind n <<<"$variant"
  use_kind "$kind"
  floor=${floor_s[$variant]:-}
  pt=${pt_s[$variant]:-}
  echo
  echo "$kind key, $n rows: method ${method_of[$variant]:-?}, ${counts_of[$variant]:-counts not checked}"
  if [ -n "${problem_of[$variant]:-}" ]; then echo "  FAILED: ${problem_of[$variant]}"; fi
  if [ -n "$floor" ]; then
    printf '  %-32s %9s s\n' "floor (mariadb --quick, both)" "$floor"
  else
    printf '  %-32s %9s\n' "floor (mariadb --quick, both)" "not run"
  fi
  measured "engine (compare + script)" "${engine_s[$variant]:-}" info
  measured "console MyDelvoraC" "${console_s[$variant]:-}" goals
  measured "console MyDelvoraC -B" "${quiet_s[$variant]:-}" goals
  if [ -n "$pt" ]; then
    printf '  %-32s %9s s\n' "pt-table-sync --print" "$pt"
  else
    printf '  %-32s %9s\n' "pt-table-sync --print" "not run"
  fi
  if [ -n "${peak_mb[$variant]:-}" ]; then
    printf '  %-32s %9s MB [<256 MB: %s]\n' "peak memory (engine, console)" "${peak_mb[$variant]}" \
      "$(goal "${peak_mb[$variant]}" '<' 256)"
  fi
  # The big size against ROWS of the same kind: the console's time, else the engine's.
  if [ "$n" != "$rows" ]; then
    limit=$(awk -v b="$n" -v r="$rows" 'BEGIN { printf "%.1f", 1.1 * b / r }')
    for pair in "console_s console" "engine_s engine"; do
      read -r times label <<<"$pair"
      declare -n times_of=$times
      big_time=${times_of[$variant]:-}
      base_time=${times_of[$kind $rows]:-}
      unset -n times_of
      if [ -n "$big_time" ] && [ -n "$base_time" ]; then
        scale=$(ratio "$big_time" "$base_time")
        printf '  %-32s %9sx [<=%sx: %s]\n' "$label, against $rows rows" "$scale" "$limit" \
          "$(goal "$scale" '<=' "$limit")"
        break
      fi
    done
  fi
done
exit "$failed"
