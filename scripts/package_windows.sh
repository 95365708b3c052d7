#!/usr/bin/env bash
# Packs the Windows build (build/windows, made by scripts/build_windows.sh)
# into build/windows/package/KOLVEN-<version>-windows-x64.zip and the
# installer KOLVEN-<version>-setup.exe (Debian's NSIS, installer/kolven.nsi).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/windows
version=$(sed -n 's/^project(Kolven VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$build/package
stage=$out/KOLVEN-$version
[ -f "$build/bin/KolvenCtl.exe" ] || { echo "package_windows: build the windows preset first" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/KolvenCtl.exe" "$build/bin/KolvenCtl.exe"
sed 's/$/\r/' installer/README.txt >"$stage/README.txt"  # Notepad's line ends

(cd "$out" && zip -q -r "KOLVEN-$version-windows-x64.zip" "KOLVEN-$version")
makensis -V2 -DVERSION="$version" -DSTAGE="$PWD/$stage" -DOUT="$PWD/$out/KOLVEN-$version-setup.exe" \
  installer/kolven.nsi
echo "package_windows: $out/KOLVEN-$version-windows-x64.zip, $out/KOLVEN-$version-setup.exe"
