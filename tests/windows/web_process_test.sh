#!/usr/bin/env bash
# KolvenWeb.exe under Wine, served to a Linux client on loopback, with the
# front panel on the emulator's COM port: the page is served, the panel's
# WebSocket is refused without a login, the one-time start link logs in
# once (a cookie) and the WebSocket opens with that login; the spent link
# logs nobody in.
# Usage: web_process_test.sh PREFIX KOLVENWEB_EXE COM_PORT
set -euo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
exe=$2 port=$3
work=$(mktemp -d)
fail() { echo "web_process_test: $*" >&2; cat "$work/out" >&2 || true; exit 1; }
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

listen=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/settings"
KOLVEN_SETTINGS_DIR="Z:$work/settings" wine "$exe" --port "$port" --listen "127.0.0.1:$listen" >"$work/out" 2>&1 &
server=$!
link=
for _ in $(seq 300); do
  link=$(grep -o 'http://127\.0\.0\.1:[0-9]*/login?token=[A-Za-z0-9_-]*' "$work/out" | head -1 || true)
  [ -n "$link" ] && break
  kill -0 "$server" 2>/dev/null || fail "KolvenWeb.exe ended early"
  sleep 0.1
done
[ -n "$link" ] || fail "no start link within 30 s"
base=http://127.0.0.1:$listen

code() { curl -s -o "$work/body" -w '%{http_code}' "$@"; }
# The panel's WebSocket handshake; curl ends the open socket after 3 s.
upgrade() {
  curl -s -o /dev/null -w '%{http_code}' --max-time 3 -H 'Connection: Upgrade' -H 'Upgrade: websocket' \
    -H 'Sec-WebSocket-Version: 13' -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' \
    -H "Origin: $base" "$@" "$base/ws" || true
}
[ "$(code "$base/")" = 200 ] || fail "the page was not served"
grep -q '<title>KOLVEN Utility</title>' "$work/body" || fail "not the panel's page"
[ "$(upgrade)" = 401 ] || fail "the WebSocket opened without a login"
login=$(code -c "$work/jar" "$link")
case "$login" in 2*|3*) ;; *) fail "the start link answered $login" ;; esac
[ "$(upgrade -b "$work/jar")" = 101 ] || fail "the WebSocket did not open with the login"
code -c "$work/jar2" "$link" >/dev/null || true
[ "$(upgrade -b "$work/jar2")" = 401 ] || fail "the spent start link logged in again"
echo "web_process_test: KolvenWeb.exe served the page on loopback; the start link logged in once"
