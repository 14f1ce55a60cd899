#!/usr/bin/env bash
# Checks check_layers.sh itself on small made-up source trees: each case writes a few files
# (path and the header it includes) into an empty tree and expects the check to pass or to fail
# naming the offending file.
#   check_layers_test.sh
set -uo pipefail
check=$(cd "$(dirname "$0")" && pwd)/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# case NAME EXPECT(pass|fail) OFFENDER FILE:INCLUDE...
case_() {
  local name=$1 expect=$2 offender=$3 tree="$work/$1" entry file include output rc
  shift 3
  mkdir -p "$tree"
  for entry in "$@"; do
    file=${entry%%:*}
    include=${entry#*:}
    mkdir -p "$tree/$(dirname "$file")"
    if [ -n "$include" ]; then
      printf '#include "%s"\n' "$include" >>"$tree/$file"
    else
      : >>"$tree/$file"
    fi
  done
  output=$(bash "$check" "$tree" 2>&1)
  rc=$?
  if [ "$expect" = pass ] && [ "$rc" -ne 0 ]; then
    echo "FAIL $name: expected to pass, got $rc: $output"
    failures=$((failures + 1))
  elif [ "$expect" = fail ] && { [ "$rc" -ne 1 ] || ! grep -q "^$offender" <<<"$output"; }; then
    echo "FAIL $name: expected $offender to be reported, got $rc: $output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# Between layers.
case_ lower_layer pass - metadata/a.cpp:dataaccess/sql/b.h dataaccess/sql/b.h:
case_ upper_layer fail dataaccess/sql/b.h dataaccess/sql/b.h:metadata/a.h metadata/a.h:
# Inside a layer with subfolders: its own, lower ones and the top-level files.
case_ own_subfolder pass - gui/wizard/a.cpp:gui/wizard/a.h gui/wizard/a.h:
case_ lower_subfolder pass - gui/wizard/a.cpp:gui/preferences/b.h gui/preferences/b.h:
case_ top_level_file pass - gui/dialogs/a.cpp:gui/qt_text.h gui/qt_text.h:
case_ upper_subfolder fail gui/preferences/b.cpp \
  gui/preferences/b.cpp:gui/wizard/a.h gui/wizard/a.h:
case_ cycle_in_dataaccess fail dataaccess/client/c.cpp \
  dataaccess/client/c.cpp:dataaccess/datasets/d.h dataaccess/datasets/d.h:dataaccess/client/c.h \
  dataaccess/client/c.h:
case_ top_level_includes_subfolder fail gui/qt_text.h gui/qt_text.h:gui/dialogs/a.h \
  gui/dialogs/a.h:
case_ subfolder_without_place fail gui/newfolder/a.cpp gui/newfolder/a.cpp:
# The comparison core reaches the platform layer only; the rest of compare/ reaches every layer
# below compare, and its subfolders keep their order (core, engine, script, options).
case_ core_on_platform pass - compare/core/a.cpp:platform/b.h platform/b.h:
case_ core_reaches_dataaccess fail compare/core/a.cpp \
  compare/core/a.cpp:dataaccess/sql/b.h dataaccess/sql/b.h:
case_ core_reaches_metadata fail compare/core/a.h compare/core/a.h:metadata/mysql/b.h \
  metadata/mysql/b.h:
case_ core_reaches_engine fail compare/core/a.cpp \
  compare/core/a.cpp:compare/engine/b.h compare/engine/b.h:
case_ engine_on_core_and_metadata pass - compare/engine/a.cpp:compare/core/b.h \
  compare/engine/a.cpp:metadata/mysql/c.h compare/core/b.h: metadata/mysql/c.h:
case_ engine_reaches_options fail compare/engine/a.cpp \
  compare/engine/a.cpp:compare/options/b.h compare/options/b.h:
case_ script_on_engine pass - compare/script/a.cpp:compare/engine/b.h compare/engine/b.h:
# A layer without subfolders is one folder, as metadata is.
case_ flat_layer pass - metadata/a.cpp:metadata/b.h metadata/b.h:metadata/a.h metadata/a.h:

[ "$failures" -eq 0 ] || exit 1
