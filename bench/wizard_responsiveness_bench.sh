#!/usr/bin/env bash
# How responsive the wizard window stays while it compares two tables of ROWS rows (default
# 1,000,000; 1% of the rows differ) on a private MariaDB server started for the run: the
# longest and the 99th-percentile gap of a 10 ms timer of the window during the comparison, and
# how long the comparison takes to stop after Cancel. Then how long the wizard takes to create
# the script and show it (Next on the results and the options page), against the console
# program comparing the same pair and writing its script into a file (MyDelvoraC on a template
# that saves the script without running it): the wizard's comparison and script together must
# stay within 1.5x of the console's whole run. The wizard runs in a real window on a virtual
# display (Xvfb with the openbox window manager, as a user's desktop has one) and the script step
# counts until the script page is painted; without Xvfb and openbox it runs offscreen, which
# misses what waits on the display (OFFSCREEN=1 asks for that). On the display another program
# holds the clipboard and answers each request for it only after CLIPBOARD_DELAY_MS (default
# 70; 0: no such program), as a busy program on a user's desktop does: a window that reads the
# clipboard while it works waits for it. Nothing touches a system-wide server.
#
#   bench/wizard_responsiveness_bench.sh [ROWS [EVERY]]
#
# EVERY: every EVERY-th row differs (default 100: 1%).
#
# Builds the programs in $BENCH_BUILD_DIR (default build-bench: optimised).
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
every=${2:-100}
build=${BENCH_BUILD_DIR:-build-bench}

source bench/common.sh
build_bench wizard_responsiveness_bench MyDelvoraC console_template_writer clipboard_holder
wizard_bench=$bench
clipboard_holder="$(dirname "$bench")/clipboard_holder"
clipboard_delay=${CLIPBOARD_DELAY_MS:-70}
prepare_console

start_server
make_differing_tables bench_wizard_s bench_wizard_t "$rows" "$every"

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
display_kind=offscreen
if [ "${OFFSCREEN:-0}" != 1 ] && command -v Xvfb >/dev/null && command -v openbox >/dev/null; then
  # A display of its own: Xvfb picks a free number and tells it.
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  read -r -t 10 display_number <&"$display_fd" || { cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$display_number"
  openbox >"$work/openbox.log" 2>&1 &
  openbox_pid=$!
  holder_pid=""
  trap 'kill $holder_pid "$openbox_pid" "$xvfb_pid" 2>/dev/null || true; cleanup' EXIT
  sleep 1
  export QT_QPA_PLATFORM=xcb
  display_kind="virtual display $DISPLAY with openbox"
  if [ "$clipboard_delay" -gt 0 ]; then
    "$clipboard_holder" "$clipboard_delay" >"$work/holder.out" 2>&1 &
    holder_pid=$!
    sleep 0.5
    grep -q holding "$work/holder.out" || { cat "$work/holder.out" >&2; exit 1; }
    display_kind="$display_kind, the clipboard answering after $clipboard_delay ms"
  fi
fi
echo "the wizard's window: $display_kind"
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
echo "rows per table:            $rows (every $every. differs)"
echo "wizard compare:            $wizard_compare s"
echo "wizard script (create+show): $wizard_script s ($display_kind; until the script page is painted)"
echo "wizard compare + script:   $wizard_s s"
echo "console compare + script:  $console_s s (MyDelvoraC, script saved, $(wc -c <"$work/script.sql") bytes)"
echo "wizard / console:          ${ratio}x  (goal: within 1.5x) $goal"
script_ratio=$(awk -v w="$wizard_script" -v c="$console_s" 'BEGIN { printf "%.2f", w / c }')
echo "wizard script alone / console whole run: ${script_ratio}x"
