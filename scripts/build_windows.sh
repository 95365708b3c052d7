#!/usr/bin/env bash
# Builds the Windows programs (KolvenCtl.exe) with MinGW-w64 from a clean
# tree, runs their suites under Wine (against the native KolvenSim, which the
# default preset builds, and ser2net on loopback), then builds the zip and the
# installer (scripts/package_windows.sh) and installs the latter silently
# under Wine. Installs what it needs first (scripts/setup.sh --windows).
# Usage: scripts/build_windows.sh [--no-tests] [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

tests=1
if [ "${1:-}" = "--no-tests" ]; then
  tests=0
  shift
fi
bash scripts/setup.sh --windows
jobs=$(nproc)
build=build/windows

# Whatever ends this script, the Wine server of the build's prefix and the
# world the suites ran in end with it.
finish() {
  bash tests/windows/wine_world.sh stop "$PWD/$build/wine-prefix" "$PWD/$build/wine-world" || true
}
trap finish EXIT

echo "== windows: the native emulator"
cmake --preset default -DKOLVEN_BUILD_BENCH=OFF -DKOLVEN_WERROR=ON >/dev/null
cmake --build --preset default -j "$jobs" --target KolvenSim
echo "== windows: configure and build"
cmake --preset windows -DKOLVEN_WERROR=ON >/dev/null
cmake --build --preset windows -j "$jobs"
echo "== windows: zip and installer"
bash scripts/package_windows.sh
if [ "$tests" = 1 ]; then
  echo "== windows: tests under Wine"
  # Most tests wait on Wine, the emulator and other processes: four at once per core.
  ctest --preset windows -j $((4 * jobs)) "$@"
fi
