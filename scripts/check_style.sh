#!/usr/bin/env bash
# The layout (.clang-format) of every C++ file, or the checks of .clang-tidy
# on the widget-free sources of the engine (panel/), the session host (host/)
# and the device layer (serial/, network/, port/ and os/): those compiled
# without Qt, quick to parse.
# Or the rooms: the product's folders include one another one way only (no
# cycle in the folder include graph) and none holds more than 20 C++ files.
# Usage: scripts/check_style.sh format
#        scripts/check_style.sh tidy BUILD_DIR   (a build with compile_commands.json)
#        scripts/check_style.sh rooms
set -euo pipefail
cd "$(dirname "$0")/.."

# The C++ files below the given folders: those under version control in a
# checkout, every one otherwise.
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- "$@" | grep -E '\.(cpp|h)$'
  else
    find "$@" \( -name '*.cpp' -o -name '*.h' \) | sort
  fi
}

case "${1:-}" in
  format)
    mapfile -t files < <(sources contract os network serial port settings desktop panel host ui master slave sim ctl web tests bench)
    clang-format --dry-run --Werror "${files[@]}"
    echo "format: ${#files[@]} files laid out as .clang-format says"
    ;;
  tidy)
    build="${2:?usage: $0 tidy BUILD_DIR}"
    root=$(pwd)
    # In compile_commands.json each entry's command comes before its file.
    mapfile -t files < <(awk -F'"' '/"command":/ {command = $0} /"file":/ {if (command !~ /QtCore/) print $4}' \
      "$build/compile_commands.json" | grep -E "^$root/(panel|host|serial|network|port)/[^/]*\.cpp$" | sort)
    clang-tidy --quiet -p "$build" "${files[@]}"
    echo "tidy: ${#files[@]} files pass .clang-tidy"
    ;;
  rooms)
    rooms=(contract os network serial port settings desktop panel host ui ui/widgets master slave sim ctl web web/server)
    # Which room each header lives in (internal/ headers belong to their room).
    declare -A room_of
    for room in "${rooms[@]}"; do
      while read -r header; do
        room_of[$(basename "$header")]=$room
      done < <(sources "$room" | grep -E "^$room/(internal/)?[^/]*\.h$")
    done
    edges=$(mktemp)
    trap 'rm -f "$edges"' EXIT
    crowded=0
    for room in "${rooms[@]}"; do
      mapfile -t files < <(sources "$room" | grep -E "^$room/(internal/)?[^/]*$")
      if [ "${#files[@]}" -gt 20 ]; then
        echo "rooms: $room holds ${#files[@]} C++ files (at most 20)" >&2
        crowded=1
      fi
      echo "$room $room" >>"$edges"
      for header in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "${files[@]}" | sort -u); do
        target=${room_of[$(basename "$header")]:-}
        [ -n "$target" ] && [ "$target" != "$room" ] && echo "$room $target" >>"$edges"
      done
    done
    # tsort names the rooms of a cycle and fails.
    tsort "$edges" >/dev/null
    [ "$crowded" -eq 0 ]
    echo "rooms: ${#rooms[@]} folders, includes one way only"
    ;;
  *)
    echo "usage: $0 format | tidy BUILD_DIR | rooms" >&2
    exit 64
    ;;
esac
