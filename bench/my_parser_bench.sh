#!/usr/bin/env bash
# Parses a 100 KB stored procedure, and every view, procedure and function of the `sys` schema
# of a private MariaDB server started for the run, with the MySQL statement parser, and prints
# the time of each (Google Benchmark).
#
#   bench/my_parser_bench.sh [--benchmark_repetitions=N ...]
#
# Builds the benchmark in $BENCH_BUILD_DIR (default build-bench: optimised, without the tests).
# Nothing here touches a system-wide server.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build-bench}

source bench/common.sh
build_bench my_parser_bench

start_server
"$bench" --facts="$facts" "$@"
