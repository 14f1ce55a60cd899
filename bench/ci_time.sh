#!/usr/bin/env bash
# Times the continuous integration run as CI makes it: a fresh clone of this checkout's HEAD,
# `.ci/run` in it with no standard input, pinned to two cores (`taskset -c 0,1`, as a 2-core
# machine would run it; `nproc` then says 2, so every step runs two jobs at a time). Prints
# each phase's wall and CPU time as the run printed them, the tests' count and the total.
#
#   bench/ci_time.sh [CPUS]      CPUS: a taskset list, default 0,1
#
# Commit first: uncommitted changes are not part of the clone. The clone and the full log stay
# in a temporary folder, whose name is printed. The run must not share the machine with other
# work for its figures to mean anything.
set -euo pipefail
cpus=${1:-0,1}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ci-time.XXXXXX")
git clone -q "$source_dir" "$work/clone"
echo "clone of $(git -C "$source_dir" rev-parse --short HEAD) in $work/clone, on CPUs $cpus"

start=$SECONDS
status=0
(cd "$work/clone" && CI=true taskset -c "$cpus" bash .ci/run </dev/null >"$work/ci.log" 2>&1) ||
  status=$?
total=$((SECONDS - start))

grep -E '^phase |^tests: |tests passed|tests failed out of' "$work/ci.log" || true
printf 'total: %d s (%d min %02d s), exit status %d; the log: %s\n' "$total" $((total / 60)) \
  $((total % 60)) "$status" "$work/ci.log"
exit $status
