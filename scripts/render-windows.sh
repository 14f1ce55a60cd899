#!/usr/bin/env bash
# Draws every window, dialog, page and frame of the desktop program built so far to PNG files
# under Xvfb (a real X server in memory, with real fonts), for people to look at.
#
#   scripts/render-windows.sh [--text-scale PERCENT] [OUTDIR] [NAME ...]
#
# OUTDIR defaults to build-render/windows; --text-scale 125 draws every text 25 % larger, as
# for a user who set a larger text size on the desktop (the windows must still fit them).
#
# Builds the render tool in $RENDER_BUILD_DIR (default build-render).
set -euo pipefail
cd "$(dirname "$0")/.."
scale=()
if [ "${1:-}" = "--text-scale" ]; then
  scale=(--text-scale "$2")
  shift 2
fi
out=${1:-build-render/windows}
shift || true
build=${RENDER_BUILD_DIR:-build-render}
bash scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)" --target gui_render_windows >/dev/null
mkdir -p "$out"
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/gui_render_windows" "${scale[@]}" "$out" "$@"
