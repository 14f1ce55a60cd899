#!/usr/bin/env bash
# The desktop program in one command, on a fresh Debian machine: installs what is missing,
# builds MyDelvora (Release, in $DEMO_BUILD_DIR, default build-demo), starts a private MariaDB
# server on 127.0.0.1 with the two demo databases of scripts/demo.sh, writes a template for
# them and opens the wizard on it: the template connects both sides, pairs the tables,
# compares them and shows the synchronization script; Next on the last page synchronizes.
#
#   scripts/demo-gui.sh                 opens the wizard (on $DISPLAY); the server stops when
#                                       the wizard closes
#   scripts/demo-gui.sh --pictures DIR  no display needed: under Xvfb, draws every page of the
#                                       wizard at work (and the synchronization) to DIR/*.png
#
# Without a display the first form behaves like the second, into $DEMO_BUILD_DIR/demo/pictures.
# The wizard's settings of this run are kept apart from the user's own. Nothing here touches a
# system-wide server.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${DEMO_BUILD_DIR:-build-demo}
pictures=""
if [ "${1:-}" = "--pictures" ]; then
  pictures=${2:?"--pictures needs a folder"}
elif [ -z "${DISPLAY:-}" ]; then
  pictures="$build/demo/pictures"
fi

work=$(mktemp -d /tmp/dvdemo-gui.XXXXXX)
cleanup() {
  "$root/scripts/test-server.sh" stop "$work/server" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export MYDELVORA_REGISTRY_FILE="$work/registry" XDG_CONFIG_HOME="$work/config"
export XDG_STATE_HOME="$work/state"

step() { printf '\n=== %s\n' "$*"; }

step "installing what is missing (apt-get)"
scripts/install-deps.sh

step "building MyDelvora in $build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$build" -j"$(nproc)" --target MyDelvora console_template_writer \
    gui_render_wizard; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
build_path=$(cd "$build" && pwd)
demo="$build_path/demo"
mkdir -p "$demo"

# shellcheck source=lib/demo_databases.sh
. "$root/scripts/lib/demo_databases.sh"
start_demo_server
make_demo_databases

step "writing the template $demo/demo-gui.vkt"
rm -f "$demo/demo-gui.vkt"
"$build_path/tests/console_template_writer" "$facts" demo_source demo_target "$demo/demo-gui.vkt" \
  execute=0 comment="Demo: bring demo_target in line with demo_source"
# The wizard shows the script before it runs it.
sed -i 's/^LoadToScriptEditor=0/LoadToScriptEditor=1/' "$demo/demo-gui.vkt"

if [ -n "$pictures" ]; then
  step "drawing the wizard's pages at work into $pictures (Xvfb)"
  mkdir -p "$pictures"
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  xvfb-run -a -s "-screen 0 1280x800x24" "$build_path/tests/gui_render_wizard" "$pictures" \
    "$demo/demo-gui.vkt"
else
  step "opening MyDelvora on $demo/demo-gui.vkt (close the window to end the demo)"
  "$build_path/gui/MyDelvora" "$demo/demo-gui.vkt"
fi
