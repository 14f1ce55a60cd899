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
make_differing_tables bench_wizard_s bench_wizard_t "$rows"

export MYDELVORA_REGISTRY_FILE="$work/registry" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
"$bench" "$facts" bench_wizard_s bench_wizard_t
