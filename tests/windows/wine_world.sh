#!/usr/bin/env bash
# The world the Windows suites run in under Wine, started before them and
# ended after them (CTest fixtures), also when a test fails:
#   - the build's own Wine prefix, its server kept running (wineserver -p)
#     while the suites run and ended by that prefix alone;
#   - the native emulator (KolvenSim) with three units on pseudo-terminals;
#     Wine's dosdevices map COM5 and COM17 to the first two, and the prefix's
#     serial-port registry (HKLM\Software\Wine\Ports, written before the Wine
#     server starts) lists them;
#   - ser2net on a free loopback port in front of the third unit, entered as
#     COM20=rfc2217://127.0.0.1:PORT in the port map's ports.ini.
# The emulator answers "E" ANSWER_AFTER ms (default 100) after its command
# has arrived: the host switches its rate in that time, which a busy machine
# (Wine, ser2net) cannot promise within the 1 ms of a quick unit. What the
# suites need to know is written to world.ini in the world folder.
# Usage: wine_world.sh start|stop PREFIX WORLD_DIR KOLVENSIM [ANSWER_AFTER]
set -euo pipefail
action=$1 prefix=$2 world=$3 sim=${4:-} answer_after=${5:-100}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

stop() {
  # The Wine server takes a pseudo-terminal as its controlling terminal:
  # it ends before the emulator closes the far ends.
  wineserver -k 2>/dev/null || true
  for f in "$world"/*.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$f"
  done
}

# Waits until `path` exists (a link the emulator publishes), at most 10 s.
await_path() {
  for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done
  echo "wine_world: $1 did not appear" >&2
  return 1
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

if [ "$action" = stop ]; then
  stop
  exit 0
fi

stop
[ -x "$sim" ] || { echo "wine_world: the native emulator $sim is missing (build the default preset)" >&2; exit 1; }
command -v ser2net >/dev/null || { echo "wine_world: ser2net is missing (scripts/setup.sh --windows)" >&2; exit 1; }
rm -rf "$world"
mkdir -p "$world/sim-ports" "$world/ports"
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wine wineboot --init >/dev/null 2>&1
  wineserver -w
fi

setsid "$sim" --port 1 --units 3 --ports-dir "$world/sim-ports" --answer-after "$answer_after" >"$world/sim.log" 2>&1 </dev/null &
echo $! >"$world/sim.pid"
for n in 1 2 3; do await_path "$world/sim-ports/COM$n"; done
pty() { readlink -f "$world/sim-ports/COM$1"; }

tcp=$(free_port)
setsid ser2net -n -d -u -Y "connection: &c#  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,$tcp#  connector: serialdev,$(pty 3),9600n81,local#  options:#    chardelay: false" \
  >"$world/ser2net.log" 2>&1 </dev/null &
echo $! >"$world/ser2net.pid"
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$tcp") 2>/dev/null && break
  sleep 0.1
done

# The ports as Wine sees them, entered before its server starts.
rm -f "$prefix/dosdevices/com5" "$prefix/dosdevices/com17"
ln -s "$(pty 1)" "$prefix/dosdevices/com5"
ln -s "$(pty 2)" "$prefix/dosdevices/com17"
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$(pty 1)" /f >/dev/null
wine reg add 'HKLM\Software\Wine\Ports' /v COM17 /d "$(pty 2)" /f >/dev/null
wineserver -k
wineserver -w
setsid wineserver -p >"$world/wineserver.log" 2>&1 </dev/null &
# The first Windows program starts Wine's own services, which keep the
# standard streams they were given: theirs go to a log, not to a test's
# output, which CTest would otherwise wait on until the services end.
setsid wine cmd /c exit >"$world/services.log" 2>&1 </dev/null

printf '[Ports]\nCOM20=rfc2217://127.0.0.1:%s\n' "$tcp" >"$world/ports/ports.ini"
cat >"$world/world.ini" <<INI
[World]
SimPort=5
HighPort=17
NetworkPort=20
MissingPort=9
PortsDir=Z:$world/ports
INI
echo "wine_world: COM5 -> $(pty 1), COM17 -> $(pty 2), COM20 -> ser2net :$tcp -> $(pty 3)"
