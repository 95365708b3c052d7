#!/usr/bin/env bash
# lintian on the package: no error and no warning.
# Usage: lintian_clean.sh DEB
set -euo pipefail
deb=$1
[ -f "$deb" ] || { echo "no package at $deb (run scripts/package.sh)"; exit 1; }
report=$(lintian --info --no-cfg "$deb" 2>&1 | grep -E '^[EWIPX]: ' || true)
echo "${report:-lintian: no tag at all}"
! grep -qE '^[EW]: ' <<<"$report"
