#!/usr/bin/env bash
# wayland_world.sh COMMAND [ARGS...]
#
# Runs COMMAND beside a private headless Wayland session with XWayland, as a
# user of GNOME or KDE Plasma on Wayland has: sway on a virtual 1280x1024
# output, every window floating (a stacking desktop), XWayland started with
# it. sway refuses to run as root; as root the session runs as the
# unprivileged user "kolvenwl", created here when missing, and so does
# COMMAND, as on a desktop whose programs are its user's (XWayland serves its
# own user only). COMMAND gets QT_QPA_PLATFORM=offscreen for itself and the
# session's parts in the environment:
#   WAYLAND_WORLD_RUNTIME  the session's runtime folder (XDG_RUNTIME_DIR)
#   WAYLAND_WORLD_SOCKET   its Wayland socket name (WAYLAND_DISPLAY)
#   WAYLAND_WORLD_DISPLAY  its XWayland display (DISPLAY)
#   WAYLAND_WORLD_SWAYSOCK its IPC socket, for swaymsg
#   WAYLAND_WORLD_USER     the user the session runs as
# The session ends with COMMAND, whose exit status is returned. Nothing of
# the caller's own display is used or touched.
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: wayland_world.sh COMMAND [ARGS...]" >&2; exit 2; }
for tool in sway swaymsg Xwayland; do
  command -v "$tool" >/dev/null || { echo "wayland_world: $tool is missing (bash scripts/setup.sh)" >&2; exit 2; }
done

user=$(id -un)
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user=kolvenwl
  id "$user" >/dev/null 2>&1 || useradd --system --create-home --shell /usr/sbin/nologin "$user" 2>/dev/null ||
    id "$user" >/dev/null 2>&1 || { echo "wayland_world: cannot create user $user" >&2; exit 2; }
  as_user=(runuser -u "$user" --)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/wayland_world.XXXXXX")
chmod 0755 "$work"
run="$work/run"
mkdir -m 0700 "$run" "$work/home"
[ ${#as_user[@]} -eq 0 ] || chown "$user" "$run" "$work/home"
spid=
cleanup() {
  if [ -n "$spid" ]; then
    kill "$spid" 2>/dev/null || true
    # runuser does not pass the signal on: sway (and its XWayland with it)
    # is ended by its own command line, which names this session's folder.
    # A signal that comes while sway is still settling may go unheeded: it
    # is sent again until sway is gone, and after 5 s sway is killed.
    for _ in $(seq 50); do
      pkill -TERM -f -- "sway -c $work/config" 2>/dev/null || break
      sleep 0.1
    done
    pkill -KILL -f -- "sway -c $work/config" 2>/dev/null || true
    wait "$spid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# sway runs its exec lines once the session is up, with WAYLAND_DISPLAY and
# DISPLAY (XWayland's) set: one of them reports both through a pipe. The X
# display's socket listens from the start; XWayland serves it once running.
mkfifo -m 0600 "$run/session"
[ ${#as_user[@]} -eq 0 ] || chown "$user" "$run/session"
cat >"$work/config" <<CONFIG
output HEADLESS-1 resolution 1280x1024 position 0 0
xwayland force
for_window [app_id=".*"] floating enable
for_window [class=".*"] floating enable
exec sh -c 'echo "\$WAYLAND_DISPLAY \$DISPLAY \$SWAYSOCK" > $run/session'
CONFIG
chmod 0644 "$work/config"

env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$run" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
  WLR_RENDERER=pixman "${as_user[@]}" sway -c "$work/config" >"$work/sway.log" 2>&1 &
spid=$!
if ! read -r -t 30 socket display swaysock <"$run/session" || [ -z "$display" ]; then
  echo "wayland_world: sway did not start" >&2
  cat "$work/sway.log" >&2
  exit 2
fi

export WAYLAND_WORLD_RUNTIME="$run" WAYLAND_WORLD_SOCKET="$socket" WAYLAND_WORLD_DISPLAY="$display"
export WAYLAND_WORLD_SWAYSOCK="$swaysock" WAYLAND_WORLD_USER="$user"
export QT_QPA_PLATFORM=offscreen HOME="$work/home"
unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
status=0
"${as_user[@]}" "$@" || status=$?
exit "$status"
