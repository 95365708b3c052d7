#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's own prefix, made on first
# use. CTest puts it in front of every test of the Windows build.
# Usage: wine_run.sh --prefix DIR PROGRAM [ARGS...]
set -euo pipefail
[ "${1:-}" = "--prefix" ] || { echo "usage: $0 --prefix DIR PROGRAM [ARGS...]" >&2; exit 2; }
export WINEPREFIX=$2
shift 2
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wine wineboot --init >/dev/null 2>&1
fi
exec wine "$@"
