#!/usr/bin/env bash
# Measures a synchronization by the console program MyDelvoraC three ways: directly, through
# our HTTP tunnel script (tunnel/orvproxy.php served by PHP's built-in server with
# memory_limit=128M, as many web servers have it) and through an SSH tunnel (the private sshd
# of scripts/sshd-server.sh, key login). The pair: ROWS rows a table (an INT key and three wide
# text columns, about 750 bytes a row: some 75 MB a table at 100,000 rows); 0.5% of the rows
# only in the source, 0.5% only in the target, 1% changed. Each way starts from the same
# target table, runs the console on a template that compares, scripts and executes
# (CommitAlter COMMIT_AFTER), and is checked: exit code 0 and the tables identical afterwards
# (CHECKSUM TABLE and row counts).
#
# Each run is split in two by the console's progress output: up to its first "Executing script"
# report (connecting, reading and comparing both sides, writing the script: "reads") and from
# there to its end (the execution of the script alone).
#
# Printed: each way's wall time and the console's peak resident memory (/usr/bin/time -v), the
# ratios HTTP/direct and SSH/direct (for the whole run, the reads and the execution alone);
# and, for the tunnel script, what one read statement
# needs of PHP's memory: the smallest memory_limit (of 2M, 4M, 8M, 16M, 32M, 64M, 128M) with
# which the script answers one keyset batch of RecordsPerFetch (1000) rows, and the smallest
# with which it streams the whole table in one statement to its end record (how a side whose
# key is not unique is read).
#
#   bench/tunnel_bench.sh [ROWS]    ROWS defaults to 100000
#   RUNS=N                          runs per way, the best time counts (default 1)
#   COMMIT_AFTER=N                  the template's CommitAlter (default 100; through the HTTP
#                                   tunnel one request carries the statements up to a COMMIT)
#   DIFF_EVERY=N                    a multiple of 4: one row in N only in the source, one in N
#                                   only in the target, two in N changed (default 200: 2% of
#                                   the rows need a statement; 8: half of them do)
#   NO_SSH=1                        leave the SSH way out (no sshd here)
#
# Builds the programs in $BENCH_BUILD_DIR (default build-bench: optimised). Starts its own
# MariaDB server, PHP server and sshd in a work folder; nothing system-wide is touched (the
# sshd script creates its password account only when run as root, which this does not use).
# Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [ROWS]   (environment: RUNS=N, COMMIT_AFTER=N, DIFF_EVERY=N, NO_SSH=1)" >&2
  exit 2
}
rows=100000
for arg in "$@"; do
  case "$arg" in
  '' | *[!0-9]*) usage ;;
  *) rows=$arg ;;
  esac
done
runs=${RUNS:-1}
commit_after=${COMMIT_AFTER:-100}
diff_every=${DIFF_EVERY:-200}
for number in "$runs" "$commit_after" "$diff_every"; do
  case "$number" in '' | *[!0-9]*) usage ;; esac
done
if [ "$rows" -lt 1000 ] || [ "$runs" -lt 1 ] || [ "$commit_after" -lt 1 ] ||
  [ "$diff_every" -lt 4 ] || [ $((diff_every % 4)) -ne 0 ]; then
  echo "ROWS must be at least 1000, RUNS and COMMIT_AFTER at least 1, DIFF_EVERY a multiple of 4" >&2
  exit 2
fi
build=${BENCH_BUILD_DIR:-build-bench}
batch_rows=1000  # the engine's RecordsPerFetch, which the console keeps

for program in php curl perl; do
  command -v "$program" >/dev/null 2>&1 || {
    echo "$program is needed (scripts/install-deps.sh)" >&2
    exit 1
  }
done
source bench/common.sh
start_console_bench

# ---- Servers -----------------------------------------------------------------------------------

# The tunnel script is served from a copy in the work folder, so that it can be configured for
# the run without touching the repository.
mkdir -p "$work/tunnel"
cp tunnel/orvproxy.php "$work/tunnel/"

# The script serves only the database server its configuration allows: this run's.
cat >"$work/tunnel/orvproxy.config.php" <<CONFIG
<?php
const ORV_CONFIGURED = true;
const ORV_ALLOWED_SERVERS = ['$host:$port'];
CONFIG

answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
php_pid=""
php_port=""
# Starts PHP's built-in server on the copy with that memory_limit; sets $php_pid, $php_port.
# Its workers serve several requests at once, as a web server does (the two sides of a
# comparison may stream their rows at the same time).
start_php() {  # MEMORY_LIMIT
  stop_php
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    php_port=$((20000 + RANDOM % 30000))
    answers "$php_port" && continue
    PHP_CLI_SERVER_WORKERS=4 php -d memory_limit="$1" -d display_errors=0 -d log_errors=1 \
      -S "127.0.0.1:$php_port" -t "$work/tunnel" >>"$work/php.log" 2>&1 </dev/null &
    php_pid=$!
    for _ in $(seq 1 100); do
      kill -0 "$php_pid" 2>/dev/null || break
      answers "$php_port" && return 0
      sleep 0.1
    done
    kill "$php_pid" 2>/dev/null || true
    wait "$php_pid" 2>/dev/null || true
    php_pid=""
  done
  echo "PHP's server did not start:" >&2
  tail -20 "$work/php.log" >&2
  exit 1
}
stop_php() {
  if [ -n "$php_pid" ]; then
    pkill -P "$php_pid" 2>/dev/null || true  # its workers
    kill "$php_pid" 2>/dev/null || true
    wait "$php_pid" 2>/dev/null || true
    php_pid=""
  fi
}
ssh_dir="$work/sshd"
# shellcheck disable=SC2317  # run by the trap
stop_servers() {
  stop_php
  [ -f "$ssh_dir/sshd.conf" ] && "$root/scripts/sshd-server.sh" stop "$ssh_dir" >/dev/null 2>&1
  cleanup
}
trap stop_servers EXIT

use_ssh=1
[ "${NO_SSH:-}" = 1 ] && use_ssh=""
if [ -n "$use_ssh" ]; then
  if ! "$root/scripts/sshd-server.sh" start "$ssh_dir" >"$work/sshd.out" 2>&1; then
    echo "the sshd did not start (NO_SSH=1 leaves the SSH way out):" >&2
    cat "$work/sshd.out" >&2
    exit 1
  fi
  ssh_fact() { sed -n "s/^$1=//p" "$ssh_dir/sshd.conf"; }
  # The console's key folder trusts the private sshd's host key.
  mkdir -p "$XDG_CONFIG_HOME/MyDelvora/ssh"
  chmod 700 "$XDG_CONFIG_HOME" "$XDG_CONFIG_HOME/MyDelvora" "$XDG_CONFIG_HOME/MyDelvora/ssh"
  echo "[$(ssh_fact host)]:$(ssh_fact port) $(ssh_fact host_key)" \
    >"$XDG_CONFIG_HOME/MyDelvora/ssh/known_hosts"
fi

# ---- Tables ------------------------------------------------------------------------------------

# Rows: seq 1..N. With D = DIFF_EVERY: only in the source: seq % D = 0; only in the target:
# seq % D = D/2; changed in the target: seq % (D/2) = D/4 (one text column, chosen by
# seq DIV 100 % 3).
src=tunnel_src
dst=tunnel_dst
pristine=tunnel_pristine
wide="LEFT(REPEAT(MD5(seq), 8), 250), LEFT(REPEAT(SHA1(seq), 6), 240),
  REPEAT(MD5(seq + 1), 8)"
changed() { echo "seq % $((diff_every / 2)) = $((diff_every / 4)) AND seq DIV 100 % 3 = $1"; }
target_wide="IF($(changed 0), CONCAT('changed ', seq), LEFT(REPEAT(MD5(seq), 8), 250)),
  IF($(changed 1), CONCAT('changed ', seq), LEFT(REPEAT(SHA1(seq), 6), 240)),
  IF($(changed 2), CONCAT('changed ', seq), REPEAT(MD5(seq + 1), 8))"
columns="id INT NOT NULL PRIMARY KEY, a VARCHAR(255) NOT NULL, b VARCHAR(255) NULL, c TEXT NULL"

echo "creating t in $src and $pristine, $rows rows each ..."
client -e "SET GLOBAL innodb_buffer_pool_size = 1024 * 1024 * 1024"
for db in "$src" "$dst" "$pristine"; do
  client -e "CREATE DATABASE $db; CREATE TABLE $db.t ($columns) ENGINE=InnoDB;"
done
client "$src" -e "INSERT INTO t SELECT seq, $wide FROM seq_1_to_$rows
  WHERE seq % $diff_every <> $((diff_every / 2)) ORDER BY 1"
client "$pristine" -e "INSERT INTO t SELECT seq, $target_wide FROM seq_1_to_$rows
  WHERE seq % $diff_every <> 0 ORDER BY 1"
client -e "ANALYZE TABLE $src.t, $pristine.t" >/dev/null
table_mb=$(client -N -e "SELECT ROUND(data_length / 1024 / 1024) FROM information_schema.tables
  WHERE table_schema = '$src' AND table_name = 't'")
bytes_mb=$(client -N -e "SELECT ROUND(SUM(LENGTH(a) + IFNULL(LENGTH(b), 0) + IFNULL(LENGTH(c), 0)
  + 4) / 1024 / 1024) FROM $src.t")
echo "source table: $table_mb MB in the server, $bytes_mb MB of values"

expected_additional=$((rows / diff_every))
expected_missing=$(((rows + diff_every / 2) / diff_every))
expected_different=$(((rows + diff_every / 4) / (diff_every / 2)))

reset_target() {
  client -e "DROP TABLE IF EXISTS $dst.t; CREATE TABLE $dst.t LIKE $pristine.t;
    INSERT INTO $dst.t SELECT * FROM $pristine.t;"
}
checksum() { client -N -e "CHECKSUM TABLE $1.t" | cut -f2; }
row_count() { client -N -e "SELECT COUNT(*) FROM $1.t"; }
source_checksum=$(checksum "$src")
source_rows=$(row_count "$src")

# ---- PHP's memory for one read statement -------------------------------------------------------

# Posts one statement to the served script; true when it answers "OK:".
tunnel_answers() {  # STATEMENT [FORM FIELD]
  curl -s --max-time 600 -A ORV -o "$work/reply" \
    --data-urlencode server=mysql --data-urlencode "host=$host" --data-urlencode "port=$port" \
    --data-urlencode "user=$user" --data-urlencode "password=$password" \
    --data-urlencode "dbname=$src" ${2:+--data-urlencode "$2"} --data-urlencode "r1=$1" \
    "http://127.0.0.1:$php_port/orvproxy.php" || return 1
  [ "$(head -c 3 "$work/reply")" = "OK:" ]
}
# Streams the whole source table; true when the reply ends with the end record of all its rows.
tunnel_streams_table() {
  tunnel_answers "SELECT id, a, b, c FROM t" stream=1 || return 1
  local end=".$source_rows"
  [ "$(tail -c "${#end}" "$work/reply")" = "$end" ]
}
batch_statement="SELECT id, a, b, c FROM t WHERE id > $((rows / 2)) ORDER BY id LIMIT $batch_rows"
batch_limit="more than 128M"
for limit in 2M 4M 8M 16M 32M 64M 128M; do
  start_php "$limit"
  if tunnel_answers "$batch_statement"; then
    batch_limit=$limit
    break
  fi
done
stream_limit="more than 128M"
for limit in 2M 4M 8M 16M 32M 64M 128M; do
  start_php "$limit"
  if tunnel_streams_table; then
    stream_limit=$limit
    break
  fi
done
start_php 128M
echo "tunnel script: one batch of $batch_rows rows needs memory_limit $batch_limit;" \
  "the whole table streamed in one statement: $stream_limit"

# ---- The three ways ----------------------------------------------------------------------------

# What the tunnel script and the sshd have served so far.
tunnel_requests() { grep -c '\]: POST /orvproxy.php' "$work/php.log" || true; }
ssh_logins() {
  if [ -f "$ssh_dir/sshd.log" ]; then grep -c 'Accepted publickey' "$ssh_dir/sshd.log" || true; else echo 0; fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# Runs the console on a template; sets $seconds, $peak and $execution (the time after the
# first "Executing script" report), or $problem when the run failed.
run_console() {  # TEMPLATE
  local start created="" finished status
  problem=""
  start=$EPOCHREALTIME
  run_console_noting_execution "$1"
  finished=$EPOCHREALTIME
  status=$(sed -n 's/^exit status //p' "$work/console.out" | tail -1)
  seconds=$(awk -v a="$start" -v b="$finished" 'BEGIN { printf "%.2f", b - a }')
  peak=$(awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time.out")
  [ -f "$work/created" ] && created=$(cat "$work/created")
  if [ "$status" != 0 ]; then
    problem="exit code $status"
    sed 's/^/    /' "$work/console.out" | tail -20
  elif [ -z "$created" ]; then
    problem="the console reported no script execution"
  else
    execution=$(awk -v a="$created" -v b="$finished" 'BEGIN { printf "%.2f", b - a }')
  fi
}
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(b == "" || a < b) }'; }

failed=0
declare -A seconds_of peak_of problem_of reads_of execution_of
ways=(direct http)
[ -n "$use_ssh" ] && ways+=(ssh)
for way in "${ways[@]}"; do
  template="$work/$way.vkt"
  case "$way" in
  direct) extra=() ;;
  http) extra=(tunnel=http "url=http://127.0.0.1:$php_port/orvproxy.php") ;;
  ssh)
    extra=(tunnel=ssh "sshhost=$(ssh_fact host)" "sshport=$(ssh_fact port)"
      "sshuser=$(ssh_fact user)" "sshkey=$(ssh_fact key)")
    ;;
  esac
  echo
  echo "== $way =="
  if ! "$writer" "$facts" "$src" "$dst" "$template" execute=1 "commit=$commit_after" \
    "${extra[@]}" >"$work/writer.out" 2>&1; then
    problem_of[$way]="the template writer failed: $(tail -1 "$work/writer.out")"
    echo "${problem_of[$way]}"
    failed=1
    continue
  fi
  for _ in $(seq 1 "$runs"); do
    reset_target
    requests_before=$(tunnel_requests)
    logins_before=$(ssh_logins)
    run_console "$template"
    if [ -n "$problem" ]; then
      problem_of[$way]=$problem
      break
    fi
    if [ "$(checksum "$dst")" != "$source_checksum" ] || [ "$(row_count "$dst")" != "$source_rows" ]; then
      problem_of[$way]="the tables differ afterwards"
      break
    fi
    # The way really went through its tunnel.
    requests=$(($(tunnel_requests) - requests_before))
    logins=$(($(ssh_logins) - logins_before))
    if { [ "$way" = http ] && [ "$requests" -eq 0 ]; } || { [ "$way" != http ] && [ "$requests" -ne 0 ]; } ||
      { [ "$way" = ssh ] && [ "$logins" -eq 0 ]; } || { [ "$way" != ssh ] && [ "$logins" -ne 0 ]; }; then
      problem_of[$way]="$requests requests to the tunnel script, $logins SSH logins"
      break
    fi
    reads=$(awk -v a="$seconds" -v b="$execution" 'BEGIN { printf "%.2f", a - b }')
    echo "run: $seconds s, peak $peak MB ($requests requests to the tunnel script, $logins SSH logins);" \
      "reads $reads s, execution $execution s"
    smaller "$seconds" "${seconds_of[$way]:-}" && seconds_of[$way]=$seconds
    smaller "$reads" "${reads_of[$way]:-}" && reads_of[$way]=$reads
    smaller "$execution" "${execution_of[$way]:-}" && execution_of[$way]=$execution
    if [ -z "${peak_of[$way]:-}" ] || awk -v a="$peak" -v b="${peak_of[$way]}" \
      'BEGIN { exit !(a > b) }'; then
      peak_of[$way]=$peak
    fi
  done
  if [ -n "${problem_of[$way]:-}" ]; then
    echo "FAILED: ${problem_of[$way]}"
    failed=1
  fi
done
stop_php

# ---- Summary -----------------------------------------------------------------------------------

echo
echo "Summary: $rows rows a table ($table_mb MB in the server), $expected_different changed," \
  "$expected_additional only in the source, $expected_missing only in the target;" \
  "CommitAlter $commit_after; best of RUNS=$runs."
echo "Tunnel script: memory_limit for one batch of $batch_rows rows: $batch_limit;" \
  "for the whole table streamed in one statement: $stream_limit."
printf '  %-28s %10s %12s %10s %10s %10s %12s %10s\n' "way" "seconds" "peak MB" "/ direct" \
  "reads s" "/ direct" "execution s" "/ direct"
for way in "${ways[@]}"; do
  label=$way
  case "$way" in
  direct) label="direct" ;;
  http) label="HTTP tunnel (PHP 128M)" ;;
  ssh) label="SSH tunnel" ;;
  esac
  if [ -n "${problem_of[$way]:-}" ]; then
    printf '  %-28s FAILED: %s\n' "$label" "${problem_of[$way]}"
    continue
  fi
  against="" reads_against="" execution_against=""
  if [ "$way" != direct ] && [ -z "${problem_of[direct]:-}" ]; then
    against="$(ratio "${seconds_of[$way]}" "${seconds_of[direct]}")x"
    reads_against="$(ratio "${reads_of[$way]}" "${reads_of[direct]}")x"
    execution_against="$(ratio "${execution_of[$way]}" "${execution_of[direct]}")x"
  fi
  printf '  %-28s %10s %12s %10s %10s %10s %12s %10s\n' "$label" "${seconds_of[$way]}" \
    "${peak_of[$way]}" "$against" "${reads_of[$way]}" "$reads_against" \
    "${execution_of[$way]}" "$execution_against"
done
exit "$failed"
