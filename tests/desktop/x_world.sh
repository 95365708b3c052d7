#!/usr/bin/env bash
# x_world.sh [--monitors 2|mixed] COMMAND [ARGS...]
#
# Runs COMMAND on a private X server with a real window manager, as a desktop
# would: a fresh Xvfb on a free display (it names the display once it accepts
# clients), then openbox (which signals through its start-up command once it
# manages the screen). With --monitors 2 the screen holds two monitors side
# by side, as RandR monitors: a 1024x768 one on the left at (0,0) and the
# primary 1280x1024 one right of it at (1024,0), so "the screen" of a
# program is not at the origin. (Xvfb's Xinerama puts every head at the
# origin, so it cannot show that.) With --monitors mixed the two monitors
# differ in scale, as a laptop at 200 % beside an external screen at 100 %:
# "EXT", 1920x1080 at (0,0), and the primary "LAPTOP", 3840x2160 right of
# it, with QT_SCREEN_SCALE_FACTORS="EXT=1;LAPTOP=2". Both servers end with
# COMMAND, whose exit status is returned. Works without any display of the
# caller's (CI): nothing outside the private server is touched.
set -euo pipefail

monitors=1
if [ "${1:-}" = "--monitors" ]; then monitors=$2; shift 2; fi
monitors=${X_WORLD_MONITORS:-$monitors}
[ $# -gt 0 ] || { echo "usage: x_world.sh [--monitors 2] COMMAND [ARGS...]" >&2; exit 2; }
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "x_world: $tool is missing (bash scripts/setup.sh)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/x_world.XXXXXX")
xpid= wpid=
cleanup() {
  [ -n "$wpid" ] && kill "$wpid" 2>/dev/null && wait "$wpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

screens=(-screen 0 1280x1024x24)
[ "$monitors" = 2 ] && screens=(-screen 0 2304x1024x24)
[ "$monitors" = mixed ] && screens=(-screen 0 5760x2160x24)

# Xvfb writes the display number it chose to the pipe once it is ready.
mkfifo "$work/display" "$work/wm"
Xvfb -displayfd 3 -nolisten tcp -noreset "${screens[@]}" 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xpid=$!
read -r -t 30 number <"$work/display" || { echo "x_world: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 2; }
export DISPLAY=":$number"
if [ "$monitors" = 2 ]; then
  command -v xrandr >/dev/null || { echo "x_world: xrandr is missing (bash scripts/setup.sh)" >&2; exit 2; }
  xrandr --setmonitor left 1024/271x768/203+0+0 none >/dev/null
  xrandr --setmonitor '*right' 1280/338x1024/270+1024+0 screen >/dev/null
fi
if [ "$monitors" = mixed ]; then
  command -v xrandr >/dev/null || { echo "x_world: xrandr is missing (bash scripts/setup.sh)" >&2; exit 2; }
  xrandr --setmonitor EXT 1920/508x1080/286+0+0 none >/dev/null
  xrandr --setmonitor '*LAPTOP' 3840/344x2160/194+1920+0 screen >/dev/null
  export QT_SCREEN_SCALE_FACTORS="EXT=1;LAPTOP=2"
fi

# openbox runs its start-up command once it manages the screen.
HOME="$work" openbox --sm-disable --startup "sh -c 'echo up > $work/wm'" >"$work/wm.log" 2>&1 &
wpid=$!
read -r -t 30 _ <"$work/wm" || { echo "x_world: openbox did not start" >&2; cat "$work/wm.log" >&2; exit 2; }

export QT_QPA_PLATFORM=xcb
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset WAYLAND_DISPLAY
status=0
"$@" || status=$?
exit "$status"
