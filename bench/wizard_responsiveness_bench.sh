#!/usr/bin/env bash
# How responsive the wizard window stays while it compares two tables of ROWS rows (default
# 1,000,000; 1% of the rows differ) on a private MariaDB server started for the run: the
# longest and the 99th-percentile gap of a 10 ms timer of the window during the comparison, and
# how long the comparison takes to stop after Cancel. Offscreen; nothing touches a system-wide
# server.
#
#   bench/wizard_responsiveness_bench.sh [ROWS]
#
# Builds the program in $BENCH_BUILD_DIR (default build-bench: optimised).
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
build=${BENCH_BUILD_DIR:-build-bench}

source bench/common.sh
build_bench wizard_responsiveness_bench

start_server
export MYSQL_PWD
MYSQL_PWD=$(fact password)
client() { mariadb --no-defaults -h"$host" -P"$port" -u"$user" "$@"; }

echo "creating two tables of $rows rows ..."
for db in bench_wizard_s bench_wizard_t; do
  client -e "CREATE DATABASE $db; CREATE TABLE $db.t (id INT PRIMARY KEY, amount BIGINT,
    name VARCHAR(40), price DECIMAL(12,2), at DATETIME(6)) ENGINE=InnoDB;"
done
client bench_wizard_s -e "INSERT INTO t SELECT seq, seq * 1000003, CONCAT('name ', seq),
  seq / 100, '2020-01-01' + INTERVAL seq SECOND FROM seq_1_to_$rows"
client bench_wizard_t -e "INSERT INTO t SELECT seq, seq * 1000003,
  IF(seq % 100 = 0, CONCAT('changed ', seq), CONCAT('name ', seq)), seq / 100,
  '2020-01-01' + INTERVAL seq SECOND FROM seq_1_to_$rows"

export MYDELVORA_REGISTRY_FILE="$work/registry" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
"$bench" "$facts" bench_wizard_s bench_wizard_t
