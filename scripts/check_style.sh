#!/usr/bin/env bash
# The layout (.clang-format) of every C++ file, or the checks of .clang-tidy
# on the widget-free sources of the engine (panel/) and the device layer
# (common/): those compiled without Qt, quick to parse.
# Usage: scripts/check_style.sh format
#        scripts/check_style.sh tidy BUILD_DIR   (a build with compile_commands.json)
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
    mapfile -t files < <(sources common panel ui master slave sim ctl tests bench)
    clang-format --dry-run --Werror "${files[@]}"
    echo "format: ${#files[@]} files laid out as .clang-format says"
    ;;
  tidy)
    build="${2:?usage: $0 tidy BUILD_DIR}"
    root=$(pwd)
    # In compile_commands.json each entry's command comes before its file.
    mapfile -t files < <(awk -F'"' '/"command":/ {command = $0} /"file":/ {if (command !~ /QtCore/) print $4}' \
      "$build/compile_commands.json" | grep -E "^$root/(panel|common)/[^/]*\.cpp$" | sort)
    clang-tidy --quiet -p "$build" "${files[@]}"
    echo "tidy: ${#files[@]} files pass .clang-tidy"
    ;;
  *)
    echo "usage: $0 format | tidy BUILD_DIR" >&2
    exit 64
    ;;
esac
