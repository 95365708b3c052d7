#!/usr/bin/env bash
# KolvenWeb.exe under Wine in the place of the Linux KolvenWeb, for the Linux
# browser tests: the same arguments, the test's folders named as Wine sees
# them (Z:), each unit's link in the test's port folder entered as Wine's COM
# port of the same number, and SIGTERM ending it with the status a signal
# gives, as the tests expect of the Linux program.
# Environment: WINEPREFIX (the Wine world's), KOLVENWEB_EXE, and the test's
# KOLVEN_PORTS_DIR and KOLVEN_SETTINGS_DIR.
set -euo pipefail
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
for link in "$KOLVEN_PORTS_DIR"/COM*; do
  [ -L "$link" ] || continue
  name=$(basename "$link")
  ln -sfn "$(readlink -f "$link")" "$WINEPREFIX/dosdevices/com${name#COM}"
done
export KOLVEN_PORTS_DIR="Z:$KOLVEN_PORTS_DIR" KOLVEN_SETTINGS_DIR="Z:$KOLVEN_SETTINGS_DIR"
wine "$KOLVENWEB_EXE" "$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null || true; wait "$child" || true; exit 143' TERM
wait "$child"
