#!/usr/bin/env bash
# Renders each manual page as lintian does and fails on any warning groff or
# man prints, and on a page that renders empty.
# Usage: check_man_pages.sh PAGE...
set -uo pipefail
status=0
for page in "$@"; do
  [ -s "$page" ] || { echo "$page: missing or empty"; status=1; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
  if [ -n "$warnings" ]; then
    echo "$page:"; echo "$warnings"; status=1
  elif ! grep -q '^NAME' <<<"$text"; then
    echo "$page: renders without a NAME section"; status=1
  else
    echo "$page: $(wc -l <<<"$text") lines, no warning"
  fi
done
exit $status
