#!/usr/bin/env bash
# How responsive the wizard window stays while it compares two tables of ROWS rows (default
# 1,000,000; 1% of the rows differ) on a private MariaDB server started for the run: the
# longest and the 99th-percentile gap of a 10 ms timer of the window during the comparison, and
# how long the comparison takes to stop after Cancel. Then how long the wizard takes to create
# the script and show it (Next on the results and the options page), against the console
# program comparing the same pair and writing its script into a file (MyDelvoraC on a template
# that saves the script without running it): the wizard's comparison and script together must
# stay within 1.5x of the console's whole run. Offscreen; nothing touches a system-wide server.
#
#   bench/wizard_responsiveness_bench.sh [ROWS]
#
# Builds the programs in $BENCH_BUILD_DIR (default build-bench: optimised).
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
build=${BENCH_BUILD_DIR:-build-bench}

source bench/common.sh
build_bench wizard_responsiveness_bench MyDelvoraC console_template_writer
wizard_bench=$bench
prepare_console

start_server
make_differing_tables bench_wizard_s bench_wizard_t "$rows"

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
"$wizard_bench" "$facts" bench_wizard_s bench_wizard_t | tee "$work/wizard.out"
result=$(sed -n 's/^result //p' "$work/wizard.out")
value() { tr ' ' '\n' <<<"$result" | sed -n "s/^$1=//p"; }
wizard_compare=$(value compare)
wizard_script=$(value script)

# The console on the same pair: compare with one worker, write the script, do not run it.
"$writer" "$facts" bench_wizard_s bench_wizard_t "$work/job.vkt" script="$work/script.sql" \
  execute=0 >"$work/writer.out" 2>&1 || {
  cat "$work/writer.out" >&2
  exit 1
}
start=$(date +%s.%N)
"$console" "$work/job.vkt" -B >"$work/console.out" 2>&1 || {
  tail -20 "$work/console.out" >&2
  exit 1
}
end=$(date +%s.%N)
console_s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
wizard_s=$(awk -v a="$wizard_compare" -v b="$wizard_script" 'BEGIN { printf "%.3f", a + b }')
ratio=$(awk -v w="$wizard_s" -v c="$console_s" 'BEGIN { printf "%.2f", w / c }')
goal=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.5 ? "PASS" : "MISS") }')
echo
echo "rows per table:            $rows"
echo "wizard compare:            $wizard_compare s"
echo "wizard script (create+show): $wizard_script s"
echo "wizard compare + script:   $wizard_s s"
echo "console compare + script:  $console_s s (MyDelvoraC, script saved, $(wc -c <"$work/script.sql") bytes)"
echo "wizard / console:          ${ratio}x  (goal: within 1.5x) $goal"
