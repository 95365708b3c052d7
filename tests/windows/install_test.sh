#!/usr/bin/env bash
# The installer and the zip as a user gets them, under Wine: the installer
# installs silently (/S) into a folder of the test's, the installed
# KolvenCtl.exe and KolvenWeb.exe answer --version, the uninstaller removes it all again; the
# zip holds the same program, which answers as well.
# Usage: install_test.sh PREFIX PACKAGE_DIR VERSION
set -euo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
package=$2 version=$3
setup=$package/KOLVEN-$version-setup.exe
zip=$package/KOLVEN-$version-windows-x64.zip
for f in "$setup" "$zip"; do
  [ -f "$f" ] || { echo "install_test: $f is missing (scripts/package_windows.sh)" >&2; exit 1; }
done
fail() { echo "install_test: $*" >&2; exit 1; }

folder=$(winepath -u 'C:\KOLVEN-install-test')
rm -rf "$folder"
# NSIS takes /D= last and unquoted; the installer returns once it is done.
wine "$setup" /S '/D=C:\KOLVEN-install-test'
[ -f "$folder/KolvenCtl.exe" ] || fail "the installer put no KolvenCtl.exe into $folder"
answer=$(wine 'C:\KOLVEN-install-test\KolvenCtl.exe' --version | tr -d '\r')
[ "$answer" = "KolvenCtl $version" ] || fail "the installed KolvenCtl.exe --version said '$answer'"
answer=$(wine 'C:\KOLVEN-install-test\KolvenWeb.exe' --version | tr -d '\r')
[ "$answer" = "KolvenWeb $version" ] || fail "the installed KolvenWeb.exe --version said '$answer'"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KOLVEN' /v DisplayVersion |
  grep -q "$version" || fail "no entry in the list of installed programs"

# _?= runs the uninstaller in place, so that it ends only when it is done.
wine 'C:\KOLVEN-install-test\Uninstall.exe' /S '_?=C:\KOLVEN-install-test'
# Run in place, the uninstaller cannot remove itself (NSIS documents as much).
left=$(ls -A "$folder" 2>/dev/null | grep -vx Uninstall.exe || true)
[ -z "$left" ] || fail "the uninstaller left $left"
if wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KOLVEN' >/dev/null 2>&1; then
  fail "the uninstaller left its entry in the list of installed programs"
fi
rm -rf "$folder"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
answer=$(wine "$unpacked/KOLVEN-$version/KolvenCtl.exe" --version | tr -d '\r')
[ "$answer" = "KolvenCtl $version" ] || fail "the zip's KolvenCtl.exe --version said '$answer'"
echo "install_test: installed, answered, uninstalled; the zip's program answered"
