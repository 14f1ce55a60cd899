#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer/UBSan and runs the whole test suite
# (which starts and stops its own MariaDB server on loopback).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Sanitize
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
