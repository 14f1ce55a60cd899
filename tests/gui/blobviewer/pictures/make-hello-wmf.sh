#!/usr/bin/env bash
# Makes the WMF fixture of the BLOB viewer's picture test and its reference drawing, both by
# LibreOffice (Draw): hello.wmf from hello_wmf.svg, and hello_wmf_reference.png, LibreOffice's
# own PNG of that WMF (at 96 pixels an inch, on a page) cut to the picture's frame. Run by hand
# when the fixture is to be made again; the tests use the files as they are committed.
# Needs libreoffice-draw-nogui and ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
office() {
  soffice -env:UserInstallation="file://$work/profile" --headless "$@" >/dev/null
}
cp "$here/hello_wmf.svg" "$work/hello.svg"
office --convert-to wmf --outdir "$work" "$work/hello.svg"
cp "$work/hello.wmf" "$here/hello.wmf"
office --convert-to png --outdir "$work/png" "$here/hello.wmf"
# The page is white; the picture's own background is not, so trimming leaves its frame.
convert "$work/png/hello.png" -alpha off -trim +repage "$here/hello_wmf_reference.png"
