#!/usr/bin/env bash
# Keeps the layering true: a source file includes headers of its own folder and of the layers
# below it only.
#   platform <- baseapp <- dataaccess <- metadata <- compare <- console, gui;  gui -> export
# Inside a layer that has subfolders the same rule holds one level down: each subfolder may
# include its own headers, those of the subfolders below it in the layer's order (see
# suborder), and the files at the layer's top level, which sit below every subfolder (a
# top-level file includes no subfolder). A layer without subfolders is one folder, as before;
# a subfolder missing from its layer's order is reported, so that a new one gets its place. A
# subfolder may also reach fewer layers than its layer does (see narrowed): compare/core, the
# comparison core with a library of its own, includes the platform layer only.
# Prints every include that reaches upwards (file:line: include) and exits 1 when there is one.
#   check_layers.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

# The folders a layer may include from (its own included).
allowed() {
  case "$1" in
  platform) echo "platform" ;;
  baseapp) echo "platform baseapp" ;;
  dataaccess) echo "platform baseapp dataaccess" ;;
  metadata) echo "platform baseapp dataaccess metadata" ;;
  compare) echo "platform baseapp dataaccess metadata compare" ;;
  console) echo "platform baseapp dataaccess metadata compare console" ;;
  export) echo "platform baseapp export" ;;
  gui) echo "platform baseapp dataaccess metadata compare export gui" ;;
  esac
}
layers="platform baseapp dataaccess metadata compare console export gui"

# The subfolders of a layer, lowest first: each may include itself and those before it. A layer
# that gets subfolders adds its line here.
suborder() {
  case "$1" in
  dataaccess) echo "sql client datasets" ;;
  metadata) echo "model grammar mysql product" ;;
  compare) echo "core engine script options" ;;
  gui) echo "export dialogs controls localization schemes editor progress connection blobviewer \
preferences wizard app" ;;
  esac
}

# The layers a subfolder may include when that is fewer than its layer's (its own layer
# included: inside it, the order of the subfolders holds); empty: those of its layer.
narrowed() {
  case "$1/$2" in
  compare/core) echo "platform compare" ;;
  esac
}

# The subfolders of layer that file (below layer/) may include, its own included; "." stands
# for the layer's top-level files. Empty when the file's subfolder has no place in the order.
allowed_below() {
  local layer=$1 sub=$2 order name out="."
  [ "$sub" = "." ] && { echo "."; return; }
  order=$(suborder "$layer")
  for name in $order; do
    out="$out $name"
    if [ "$name" = "$sub" ]; then
      echo "$out"
      return
    fi
  done
}

status=0
checked=0
# What a file's subfolder may reach and include, worked out once per subfolder; the includes of
# a layer are read by one grep (a process or two per file made the check take seconds).
declare -A reach_of inner_of
# subfolder_of FILE (below LAYER): sets sub, and the subfolder's entries in reach_of/inner_of.
subfolder_of() {
  local below=${1#"$layer"/}
  sub=.
  [ "$below" != "${below%%/*}" ] && sub=${below%%/*}
  if [ -z "${reach_of[$layer/$sub]+set}" ]; then
    reach_of[$layer/$sub]=$(narrowed "$layer" "$sub")
    inner_of[$layer/$sub]=""
    [ -n "$subfolders" ] && inner_of[$layer/$sub]=" $(allowed_below "$layer" "$sub") "
  fi
  return 0
}
for layer in $layers; do
  [ -d "$layer" ] || continue
  ok=" $(allowed "$layer") "
  subfolders=$(find "$layer" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
  while IFS= read -r -d '' file; do
    checked=$((checked + 1))
    subfolder_of "$file"
    if [ "${inner_of[$layer/$sub]}" = "  " ]; then
      echo "$file: $layer/$sub/ has no place in the order of $layer's subfolders"
      status=1
    fi
  done < <(find "$layer" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
  while IFS=: read -r file line folder target; do
    [ -n "$folder" ] || continue
    case " $layers " in *" $folder "*) ;; *) continue ;; esac  # not a layer (system, Qt)
    subfolder_of "$file"
    inner=${inner_of[$layer/$sub]}
    [ "$inner" = "  " ] && continue  # reported above
    file_ok=$ok
    reach=${reach_of[$layer/$sub]}
    [ -n "$reach" ] && file_ok=" $reach "
    case "$file_ok" in
    *" $folder "*) ;;
    *)
      echo "$file:$line: includes $folder/ (a $layer/$sub file may include only:$file_ok)"
      status=1
      continue
      ;;
    esac
    [ "$folder" = "$layer" ] && [ -n "$inner" ] || continue
    target_sub=.
    [ "$target" != "${target%%/*}" ] && target_sub=${target%%/*}
    case "$inner" in
    *" $target_sub "*) ;;
    *)
      from=""
      for name in $inner; do
        if [ "$name" = . ]; then from="$from $layer/*.h"; else from="$from $layer/$name/"; fi
      done
      echo "$file:$line: includes $folder/$target (a file in $layer/$sub may include:$from)"
      status=1
      ;;
    esac
  done < <(find "$layer" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
    xargs -0 -r grep -HnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/[^"]*"' |
    sed -E 's/^([^:]*):([0-9]+):[^"]*"([a-z_]+)\/([^"]*)"$/\1:\2:\3:\4/')
done
if [ "$checked" -eq 0 ]; then
  echo "no source files found below $root" >&2
  exit 1
fi
[ "$status" -eq 0 ] && echo "layers kept: $checked files checked"
exit "$status"
