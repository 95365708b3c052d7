#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer build (no
# benchmarks, warnings as errors) and runs every test in both, then the
# ThreadSanitizer build of the threaded parts and their tests.
# Usage: scripts/test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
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
  ctest --preset "$preset" -j "$test_jobs" "$@"
done
