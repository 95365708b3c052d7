#!/usr/bin/env bash
# Fails when the code has a translatable text that kolven_en.ts lacks (it
# would show in Japanese in the English interface) or when the file keeps a
# text the code no longer has. Runs lupdate over the sources into a copy.
# Usage: check_translations_current.sh <lupdate> <source root>
set -euo pipefail
lupdate=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/ui/translations/kolven_en.ts" "$work/kolven_en.ts"
cd "$root"
"$lupdate" -silent -locations none -source-language ja -target-language en \
  -extensions cpp,h contract settings desktop panel ui master slave -ts "$work/kolven_en.ts"
stale=$(grep -E -c 'type="(unfinished|vanished|obsolete)"' "$work/kolven_en.ts" || true)
if [ "$stale" -ne 0 ]; then
  echo "kolven_en.ts is not up to date with the code ($stale texts); run scripts/update_translations.sh and translate:"
  grep -E -B2 'type="(unfinished|vanished|obsolete)"' "$work/kolven_en.ts" | grep '<source>'
  exit 1
fi
echo "kolven_en.ts covers every translatable text"
