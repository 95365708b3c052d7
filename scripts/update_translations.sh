#!/usr/bin/env bash
# Brings ui/translations/kolven_en.ts up to date with the texts in the code:
# new Japanese source texts appear unfinished (translate them, e.g. with
# Qt Linguist or by editing the file), texts no longer used are dropped.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)
"$lupdate" -silent -no-obsolete -locations none -source-language ja -target-language en \
  -extensions cpp,h contract settings desktop panel ui master slave -ts ui/translations/kolven_en.ts
