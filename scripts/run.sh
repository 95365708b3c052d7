#!/usr/bin/env bash
# Installs what is missing, builds, starts the recorder emulator on a private
# port map and opens the front panel on it, ready to connect. With
# --emulator-only it starts the emulator alone and keeps it running.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target KolvenSim KolvenUtl KolvenSlv KolvenCtl

bin=build/default/bin
demo=${KOLVEN_DEMO_DIR:-$HOME/.local/state/kolven-demo}
mkdir -p "$demo/ports"
export KOLVEN_PORTS_DIR="$demo/ports"

# COM1 is the recorder; COM2..COM8 are slave units for the slave monitors.
"$bin/KolvenSim" --port 1 --units 8 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null' EXIT
for _ in $(seq 50); do [ -e "$KOLVEN_PORTS_DIR/COM1" ] && break; sleep 0.1; done

# --emulator-only: the recorders without the windows, for KolvenCtl and scripts.
if [ "${1:-}" = "--emulator-only" ]; then
  echo "run: emulated recorder on COM1 (slave units COM2..COM8) in $KOLVEN_PORTS_DIR; Ctrl-C ends it"
  wait $sim
  exit
fi

# The demo keeps its settings apart. The front panel starts on COM1 and slave
# monitor n on COM(n+1) the first time; afterwards they keep what you choose.
export KOLVEN_SETTINGS_DIR="$demo/settings"
mkdir -p "$KOLVEN_SETTINGS_DIR"
ini="$KOLVEN_SETTINGS_DIR/KolvenUtl.INI"
[ -e "$ini" ] || printf '[Option]\r\nSerPort=1\r\n' > "$ini"
for n in 1 2 3 4 5 6 7; do
  slave="$KOLVEN_SETTINGS_DIR/KolvenSlv$n.INI"
  [ -e "$slave" ] || printf '[Option]\r\nSerPort=%d\r\n' $((n + 1)) > "$slave"
done

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting under Xvfb on :99 (screenshots: DISPLAY=:99 import -window root shot.png)"
  Xvfb :99 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $sim $xvfb 2>/dev/null; wait 2>/dev/null' EXIT
  export DISPLAY=:99
  sleep 1
fi
"$bin/KolvenUtl"
