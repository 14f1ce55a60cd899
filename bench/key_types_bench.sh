#!/usr/bin/env bash
# Keys of another type side by side: builds key_types_bench, MyDelvoraC and the console template
# writer in an optimised tree, starts a private MariaDB server and our HTTP tunnel script (PHP's
# built-in server, memory_limit=128M) in a work folder, and runs key_types_bench there (see its
# opening comment for what it measures and the goals it prints).
#
#   bench/key_types_bench.sh [ROWS,ROWS...] [KEYS,KEYS...]
#       ROWS defaults to 1000000,10000000 (10,000,000 rows take minutes a pair), KEYS (the
#       unpaired typed keys through the tunnel) to 100000,400000
#   CONSOLE=PATH   measure that MyDelvoraC instead of the one built here (another checkout's)
#   PAIRS=ii,ib,.. only those pairs (ii INT/INT, ib INT/BIGINT, iw INT(10)/INT(11),
#                  vv VARCHAR/VARCHAR, vd VARCHAR/DATE, vh VARCHAR/DATE as held)
#   NO_TUNNEL=1    leave the runs through the HTTP tunnel out
#
# Builds in $BENCH_BUILD_DIR (default build-rel, RelWithDebInfo). Nothing system-wide is
# touched. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000,10000000}
keys=${2:-100000,400000}
for list in "$rows" "$keys"; do
  case "$list" in '' | *[!0-9,]*)
    echo "usage: $0 [ROWS,ROWS...] [KEYS,KEYS...]" >&2
    exit 2
    ;;
  esac
done
build=${BENCH_BUILD_DIR:-build-rel}
root=$(pwd)
work=$(mktemp -d /tmp/dvkeys.XXXXXX)
cleanup() {
  "$root/scripts/tunnel-server.sh" stop "$work/tunnel" >/dev/null 2>&1 || true
  "$root/scripts/test-server.sh" stop "$work/server" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "building in $build ..."
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON &&
  cmake --build "$build" -j"${BENCH_BUILD_JOBS:-4}" --target key_types_bench MyDelvoraC \
    console_template_writer; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
build_path=$(cd "$build" && pwd)
# The console's log goes next to the program: a copy in the work folder.
console="$work/MyDelvoraC"
cp "${CONSOLE:-$build_path/console/MyDelvoraC}" "$console"

"$root/scripts/test-server.sh" start "$work/server" >/dev/null
"$root/scripts/tunnel-server.sh" start "$work/tunnel" "$work/server/server.conf" \
  memory_limit=128M >/dev/null
url=$(sed -n 's/^url=//p' "$work/tunnel/tunnel.conf")
if [ -n "${NO_TUNNEL:-}" ]; then url=""; fi
mkdir -p "$work/run"
"$build_path/bench/key_types_bench" "$work/server/server.conf" "$console" \
  "$build_path/tests/console_template_writer" "$work/run" "rows=$rows" "keys=$keys" \
  ${url:+"tunnel=$url"} ${PAIRS:+"pairs=$PAIRS"}
