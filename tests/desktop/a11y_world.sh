#!/usr/bin/env bash
# a11y_world.sh COMMAND [ARGS...]
#
# Runs COMMAND as a screen reader's desktop has it: a private D-Bus session
# with the accessibility bus of at-spi2-core started in it, and the X world
# of x_world.sh (Xvfb and openbox). Qt's accessibility bridge in COMMAND
# finds the bus through the session bus (AT_SPI_BUS_ADDRESS must stay unset:
# Qt 6.4 connects through it but never registers its windows) and is on from
# the start (QT_LINUX_ACCESSIBILITY_ALWAYS_ON), so that accessibility events
# flow without a screen reader running. Nothing outside the private session
# and server is touched; COMMAND's exit status is returned.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: a11y_world.sh COMMAND [ARGS...]" >&2; exit 2; }
for tool in dbus-run-session dbus-send; do
  command -v "$tool" >/dev/null || { echo "a11y_world: $tool is missing (bash scripts/setup.sh)" >&2; exit 2; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "a11y_world: at-spi2-core is missing (bash scripts/setup.sh)" >&2; exit 2; }

if [ "${A11Y_WORLD_INSIDE:-}" != 1 ]; then
  export A11Y_WORLD_INSIDE=1
  unset AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS
  # The accessibility bus listens in the user's runtime folder, or in
  # ~/.cache/at-spi without one, where two worlds at once would take each
  # other's socket: each world has a runtime folder of its own.
  runtime=$(mktemp -d "${TMPDIR:-/tmp}/a11y_world.XXXXXX")
  trap 'rm -rf "$runtime"' EXIT
  status=0
  XDG_RUNTIME_DIR="$runtime" dbus-run-session -- "$0" "$@" 2> >(grep -v "Failed to set fd limit" >&2) || status=$?
  exit "$status"
fi

# Asking for the bus's address starts its launcher (D-Bus activation) and
# returns once the bus is up.
dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/x_world.sh" "$@"
