#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer/UBSan and runs the whole test suite
# (which starts and stops its own MariaDB server on loopback), then the threaded tests under
# ThreadSanitizer. Each phase ends with a line "phase NAME: W s wall, C s CPU" (CPU: the time of
# every process it waited for), and the run with the tests' own count, "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."

# cpu_seconds: the CPU time (user + system, whole seconds) of the finished child processes so
# far. `times` is a builtin and must run in this shell: in a subshell it counts nothing.
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
cpu_seconds=0
count_cpu() {
  local self children
  times >"$times_file"
  { read -r self; read -r children; } <"$times_file"
  cpu_seconds=$(awk -v u="${children%% *}" -v s="${children##* }" 'function sec(t, m) {
      m = t; sub(/m.*/, "", m); sub(/^[0-9]+m/, "", t); sub(/s$/, "", t); return m * 60 + t }
    BEGIN { printf "%d", sec(u) + sec(s) }')
}
# phase NAME COMMAND...: runs the command and prints how long it took.
phase() {
  local name=$1 start cpu status=0
  shift
  start=$SECONDS
  count_cpu
  cpu=$cpu_seconds
  "$@" || status=$?
  count_cpu
  echo "phase $name: $((SECONDS - start)) s wall, $((cpu_seconds - cpu)) s CPU" >&2
  return $status
}

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
jobs=$(nproc)

phase install scripts/install-deps.sh
# Clang where it is installed (scripts/install-deps.sh installs it): with the same sanitizers it
# compiles the test programs in half the time GCC takes. A build folder keeps the compiler it
# was made with.
compilers=()
command -v clang++ >/dev/null 2>&1 && compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
build=${BUILD_DIR:-build}
# A build folder keeps the generator and the compiler it was made with.
build_compilers=("${compilers[@]}")
[ -f "$build/CMakeCache.txt" ] && generator=() && build_compilers=()
phase configure cmake -S . -B "$build" "${generator[@]}" "${build_compilers[@]}" \
  -DCMAKE_BUILD_TYPE=Sanitize >/dev/null
phase build cmake --build "$build" -j"$jobs"
rm -rf "$build/test-results"
# CTest's list of the tests that failed, written by a run that had failures and left in place by
# one that had none: this run's list only.
failed_log=$build/Testing/Temporary/LastTestsFailed.log
rm -f "$failed_log"
# The order CTest starts the tests in: the longest first (their last times, from
# tests/support/test-costs.txt in a new build folder; CTest keeps them up to date), so that the
# short ones fill the gaps beside them. Twice as many tests as cores at once: most of the long
# ones wait for servers and timeouts rather than compute.
costs=$build/Testing/Temporary/CTestCostData.txt
[ -f "$costs" ] || { mkdir -p "$(dirname "$costs")" && cp tests/support/test-costs.txt "$costs"; }
status=0
(cd "$build" && phase tests ctest --output-on-failure -j$((2 * jobs))) || status=$?
if [ $status -ne 0 ]; then
  scripts/test-results.sh "$build/test-results" "$failed_log" || true
  exit $status
fi

# The tests whose threads share one SSH session, the session table, the registry file and the
# comparison's slots, again under ThreadSanitizer (only the two programs that hold them are
# built).
tsan=${TSAN_BUILD_DIR:-build-tsan}
generator=()
command -v ninja >/dev/null 2>&1 && [ ! -f "$tsan/CMakeCache.txt" ] && generator=(-G Ninja)
[ -f "$tsan/CMakeCache.txt" ] && compilers=()
phase tsan-configure cmake -S . -B "$tsan" "${generator[@]}" "${compilers[@]}" \
  -DCMAKE_BUILD_TYPE=ThreadSanitize >/dev/null
phase tsan-build cmake --build "$tsan" -j"$jobs" --target threaded_tests threaded_server_tests
(cd "$tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  phase tsan-tests ctest --output-on-failure -j"$jobs" -L threaded)

# The closing line: every GoogleTest test of the sanitizer build, counted from the programs'
# own results (CTest counts suites), and the programs CTest runs directly.
scripts/test-results.sh "$build/test-results" "$failed_log"
