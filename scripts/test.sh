#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer build (no
# benchmarks, warnings as errors) and runs every test in both, then the
# ThreadSanitizer build of the threaded parts and their tests. With --windows
# it then builds the Windows programs, runs their suites under Wine and
# installs their zip and installer silently (scripts/build_windows.sh). With
# --package it then builds the Debian package (scripts/package.sh) and runs
# the tests labelled package: lintian, and the install into a clean Debian 12
# root (needs root and Debian's package archive).
# Usage: scripts/test.sh [--windows] [--package] [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

package=()
windows=0
while [ $# -gt 0 ]; do
  case "$1" in
    --package) package=(--package) ;;
    --windows) windows=1 ;;
    *) break ;;
  esac
  shift
done
bash scripts/setup.sh "${package[@]}"
jobs=$(nproc)
# Most tests wait on ptys, timers and other processes rather than compute
# (at four per core they keep about two thirds of the cores busy): run four
# times as many at once as there are cores.
test_jobs=$((4 * jobs))

# tsan builds only the threaded parts (its build preset names the targets)
# and runs their tests, those labelled "threads".
for preset in default sanitize tsan; do
  echo "== ${preset}: configure and build"
  cmake --preset "$preset" -DKOLVEN_BUILD_BENCH=OFF -DKOLVEN_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== ${preset}: tests"
  # Under the sanitizers the browser tests run one at a time after the rest:
  # a headless Chromium beside an instrumented server is heavy enough that
  # several at once on a small machine only measure the machine.
  skip=package
  [ "$preset" = sanitize ] && skip='package|browser'
  ctest --preset "$preset" -j "$test_jobs" -LE "$skip" "$@"
  if [ "$preset" = sanitize ]; then
    ctest --preset "$preset" -j 1 -L browser "$@"
  fi
done

if [ "$windows" = 1 ]; then
  echo "== windows: build, tests under Wine, zip and installer"
  bash scripts/build_windows.sh
fi

if [ ${#package[@]} -gt 0 ]; then
  echo "== package: build"
  bash scripts/package.sh
  echo "== package: tests"
  ctest --preset default -L package "$@"
fi
