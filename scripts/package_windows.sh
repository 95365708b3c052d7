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
for program in KolvenCtl KolvenWeb; do
  [ -f "$build/bin/$program.exe" ] || { echo "package_windows: no $program.exe: scripts/build_windows.sh" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$stage"
for program in KolvenCtl KolvenWeb; do
  x86_64-w64-mingw32-strip -o "$stage/$program.exe" "$build/bin/$program.exe"
done
sed 's/$/\r/' installer/README.txt >"$stage/README.txt"  # Notepad's line ends

(cd "$out" && zip -q -r "KOLVEN-$version-windows-x64.zip" "KOLVEN-$version")
makensis -V2 -DVERSION="$version" -DSTAGE="$PWD/$stage" -DOUT="$PWD/$out/KOLVEN-$version-setup.exe" \
  installer/kolven.nsi
echo "package_windows: $out/KOLVEN-$version-windows-x64.zip, $out/KOLVEN-$version-setup.exe"
