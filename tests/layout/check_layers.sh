#!/usr/bin/env bash
# Keeps the layering true: a source file includes headers of its own folder and of the layers
# below it only.
#   platform <- baseapp <- dataaccess <- metadata <- compare <- console, gui;  gui -> export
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

status=0
checked=0
for layer in $layers; do
  [ -d "$layer" ] || continue
  ok=" $(allowed "$layer") "
  while IFS= read -r -d '' file; do
    checked=$((checked + 1))
    while IFS=: read -r line folder; do
      [ -n "$folder" ] || continue
      case " $layers " in *" $folder "*) ;; *) continue ;; esac  # not a layer (system, Qt)
      case "$ok" in
      *" $folder "*) ;;
      *)
        echo "$file:$line: includes $folder/ (a $layer file may include only: $(allowed "$layer"))"
        status=1
        ;;
      esac
    done < <(grep -noE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$file" |
      sed -E 's/^([0-9]+):.*"([a-z_]+)\/$/\1:\2/')
  done < <(find "$layer" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done
if [ "$checked" -eq 0 ]; then
  echo "no source files found below $root" >&2
  exit 1
fi
[ "$status" -eq 0 ] && echo "layers kept: $checked files checked"
exit "$status"
