#!/usr/bin/env bash
# Checks the include direction of navcore's layers. Usage: layers_check.sh DIR
# (DIR is the navcore source folder). Prints one line per include that goes
# the wrong way and exits 1 when there is any, 0 otherwise.
#
# Layers, from the bottom:
#   shell/os, shell/log, shell/nv   the services floor: includes only itself
#   satdata, solution, ephext       include of shell/ only the floor
#   the rest of shell/              may include everything below it
# A header named *_hooks.h is what its layer asks of the layers above
# (functions declared there, defined above): it includes only the floor.
# Includes are "path" forms relative to DIR; a bare name is a file of the
# including file's own folder; a path whose first folder is not one of
# navcore's (shell, satdata, solution, ephext) belongs to another library.
set -euo pipefail
export LC_ALL=C
root=${1:?usage: layers_check.sh NAVCORE_DIR}
cd "$root"

is_floor() { [[ $1 =~ ^shell/(os|log|nv)/ ]]; }

bad=0
report() {
  echo "$1 includes $2: $3"
  bad=$((bad + 1))
}

while IFS= read -r -d '' file; do
  file=${file#./}
  dir=${file%/*}
  while IFS= read -r inc; do
    [[ $inc == */* ]] || inc="$dir/$inc"
    case $inc in
      shell/* | satdata/* | solution/* | ephext/*) ;;
      *) continue ;;
    esac
    if [[ $file == *_hooks.h ]] && ! is_floor "$inc"; then
      report "$file" "$inc" "a hook header includes only the services floor"
    elif is_floor "$file" && ! is_floor "$inc"; then
      report "$file" "$inc" "the services floor includes only itself"
    elif [[ $file =~ ^(satdata|solution|ephext)/ && $inc == shell/* ]] && ! is_floor "$inc"; then
      report "$file" "$inc" "satdata, solution and ephext include of shell/ only the floor"
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0 | sort -z)

if [ "$bad" -ne 0 ]; then
  echo "navcore layers: $bad include(s) against the layer direction"
  exit 1
fi
echo "navcore layers: every include goes down"
