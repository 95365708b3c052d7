#!/usr/bin/env bash
# Builds the Windows programs (KolvenCtl.exe, KolvenWeb.exe) with MinGW-w64
# from a clean tree, runs their suites under Wine (against the native KolvenSim, which the
# default preset builds, and ser2net on loopback; the page's browser tests in the Linux
# Chromium against KolvenWeb.exe), then builds the zip and the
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

# libsodium for KolvenWeb.exe, cross-built from Debian's own source of the
# version Debian 12 ships (with its patches), once: kept in build/windows-deps.
sodium=$PWD/build/windows-deps/libsodium
build_sodium() {
  local work=$PWD/build/windows-deps/work
  rm -rf "$work"
  mkdir -p "$work/lists"
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian %s main\n' \
    bookworm >"$work/sources.list"
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security %s main\n' \
    bookworm-security >>"$work/sources.list"
  # A source list of its own: the machine's apt configuration stays as it is.
  local apt=(-q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/nonexistent
             -o "Dir::State::Lists=$work/lists")
  # apt checks the files against Debian's signed index; what it and
  # dpkg-source say on the way goes to a log.
  (cd "$work" && apt-get "${apt[@]}" update >fetch.log 2>&1 &&
    apt-get "${apt[@]}" source --download-only libsodium >>fetch.log 2>&1 &&
    dpkg-source -x libsodium_*.dsc src >>fetch.log 2>&1) || { cat "$work/fetch.log" >&2; return 1; }
  local log=$PWD/build/windows-deps/libsodium-build.log
  (cd "$work/src" && ./autogen.sh -s &&
    ./configure -q --host=x86_64-w64-mingw32 --prefix="$sodium" --disable-shared --enable-static \
      --disable-dependency-tracking CC=x86_64-w64-mingw32-gcc-posix &&
    make -s -j "$jobs" && make -s install) >"$log" 2>&1 ||
    { tail -20 "$log" >&2; echo "build_windows: libsodium did not build; see $log" >&2; return 1; }
  rm -rf "$work"
}
if [ ! -f "$sodium/lib/libsodium.a" ]; then
  echo "== windows: libsodium from Debian's source"
  build_sodium
fi

echo "== windows: the native emulator and the page's browser tests"
cmake --preset default -DKOLVEN_BUILD_BENCH=OFF -DKOLVEN_WERROR=ON >/dev/null
cmake --build --preset default -j "$jobs" --target KolvenSim web_live_tests
echo "== windows: configure and build"
cmake --preset windows -DKOLVEN_WERROR=ON -DKOLVEN_SODIUM_WIN32="$sodium" >/dev/null
cmake --build --preset windows -j "$jobs"
echo "== windows: zip and installer"
bash scripts/package_windows.sh
if [ "$tests" = 1 ]; then
  echo "== windows: tests under Wine"
  # Most tests wait on Wine, the emulator and other processes: four at once per core.
  ctest --preset windows -j $((4 * jobs)) "$@"
fi
