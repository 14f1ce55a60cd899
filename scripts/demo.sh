#!/usr/bin/env bash
# The console program in one command, on a fresh Debian machine: installs what is missing,
# builds MyDelvoraC (Release, in $DEMO_BUILD_DIR, default build-demo), starts a private MariaDB
# server on 127.0.0.1, makes two small demo databases that differ, writes a template for them
# and runs MyDelvoraC on it (progress, outcome, the script it ran, the log), checks that both
# databases hold the same rows afterwards, and stops the server.
#
#   scripts/demo.sh
#
# The template, the saved script and the run's log stay in $DEMO_BUILD_DIR/demo/ to look at.
# Nothing here touches a system-wide server.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${DEMO_BUILD_DIR:-build-demo}

work=$(mktemp -d /tmp/dvdemo.XXXXXX)
cleanup() {
  "$root/scripts/test-server.sh" stop "$work/server" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# The run keeps its settings away from the user's own.
export MYDELVORA_REGISTRY_FILE="$work/registry"

step() { printf '\n=== %s\n' "$*"; }

step "installing what is missing (apt-get)"
scripts/install-deps.sh

step "building MyDelvoraC in $build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$build" -j"$(nproc)" --target MyDelvoraC console_template_writer; } \
  >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
program="$(cd "$build" && pwd)/console/MyDelvoraC"
writer="$(cd "$build" && pwd)/tests/console_template_writer"
demo="$(cd "$build" && pwd)/demo"
mkdir -p "$demo"
rm -f "$demo"/demo.vkt "$demo"/demo-script.sql "$demo"/demo.log

# shellcheck source=lib/demo_databases.sh
. "$root/scripts/lib/demo_databases.sh"
start_demo_server
make_demo_databases

step "writing the template $demo/demo.vkt"
# The script is run on the target and also saved into demo-script.sql (which must exist).
: >"$demo/demo-script.sql"
"$writer" "$facts" demo_source demo_target "$demo/demo.vkt" script="$demo/demo-script.sql" \
  execute=1 abort=1 comment="Demo: bring demo_target in line with demo_source"
sed 's/^/  /' "$demo/demo.vkt"

step "running: MyDelvoraC $demo/demo.vkt -log$demo/demo.log"
set +e
"$program" "$demo/demo.vkt" "-log$demo/demo.log"
status=$?
set -e
echo "exit code: $status"

step "the script it ran ($demo/demo-script.sql, UTF-16; shown as UTF-8)"
iconv -f UTF-16 -t UTF-8 "$demo/demo-script.sql" | sed '/^$/d; s/^/  /'

step "the run's log ($demo/demo.log)"
sed 's/^/  /' "$demo/demo.log"

step "both databases now hold the same rows"
same=1
for table in customers orders products; do
  source_sum=$(client -N -e "CHECKSUM TABLE demo_source.$table EXTENDED" | cut -f2)
  target_sum=$(client -N -e "CHECKSUM TABLE demo_target.$table EXTENDED" | cut -f2)
  if [ "$source_sum" = "$target_sum" ]; then
    printf '  %-10s same (checksum %s)\n' "$table" "$source_sum"
  else
    printf '  %-10s DIFFERENT (%s / %s)\n' "$table" "$source_sum" "$target_sum"
    same=0
  fi
done

step "stopping the private server"
[ "$status" -eq 0 ] && [ "$same" -eq 1 ]
