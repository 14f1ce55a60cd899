#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer/UBSan and runs the whole test suite
# (which starts and stops its own MariaDB server on loopback), then the threaded tests under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Sanitize
cmake --build "$build" -j"$(nproc)"
(cd "$build" && ctest --output-on-failure -j"$(nproc)")

# The tests whose threads share one SSH session and the session table, again under
# ThreadSanitizer (only the programs that hold them are built).
tsan=${TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=ThreadSanitize >/dev/null
cmake --build "$tsan" -j"$(nproc)" --target metadata_server_tests ssh_tests ssh_server_tests \
  compare_tests compare_server_tests
cd "$tsan"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j"$(nproc)" -R "FromTheirOwnThreads|Concurrent"
