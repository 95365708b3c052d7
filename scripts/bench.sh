#!/usr/bin/env bash
# Installs what is missing, builds the default preset with its benchmarks, runs
# every benchmark once and writes bench/RESULTS.md from that one run.
# Usage: scripts/bench.sh            (about fifteen minutes after the build, ten of them fuzzing)
#        scripts/bench.sh ctl        (KolvenCtl's figures only: replaces their
#                                     section of bench/RESULTS.md, within a minute)
#        scripts/bench.sh web        (KolvenWeb's figures in headless Chromium only:
#                                     replaces their section, about five minutes)
#        scripts/bench.sh windows    (KolvenCtl.exe under Wine against the Linux
#                                     KolvenCtl: replaces their section; needs
#                                     scripts/build_windows.sh first)
# Raw output of each benchmark: build/default/bench-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# ---- KolvenCtl.exe under Wine beside the Linux program ----
# Both list the programs of the same emulated unit, in turns, `runs` times
# each: the Linux program through the port map's COM1, KolvenCtl.exe through
# COM5, which Wine maps to the same pseudo-terminal. Each time is the whole
# run of the program, its start and end included (under Wine a program's
# start costs a few tenths of a second even with the Wine server kept
# running). Writes the section "KolvenCtl.exe under Wine" of the report.
windows_bench() {
  local runs=${1:-10}
  local build="$root/build/windows" logs="$root/build/windows/bench-logs"
  local prefix="$build/wine-prefix" world="$build/wine-world"
  [ -f "$build/bin/KolvenCtl.exe" ] || { echo "bench windows: run scripts/build_windows.sh first" >&2; exit 1; }
  cmake --build --preset default -j "$(nproc)" --target KolvenCtl KolvenSim >/dev/null
  mkdir -p "$logs"
  # A quick unit (its answer 1 ms after the command), as in the ctl figures.
  bash tests/windows/wine_world.sh start "$prefix" "$world" "$root/build/default/bin/KolvenSim" 1 >"$logs/world.log"
  trap "bash '$root/tests/windows/wine_world.sh' stop '$prefix' '$world'" EXIT
  : >"$logs/windows.txt"
  local i start end
  # Times one run of a program into windows.txt under the name given.
  timed() {
    local name=$1 start end
    shift
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    echo "$name $(((end - start) / 1000))" >>"$logs/windows.txt"
  }
  local linux=("$root/build/default/bin/KolvenCtl") wine=(env WINEPREFIX="$prefix" WINEDEBUG=-all wine "$build/bin/KolvenCtl.exe")
  for i in $(seq "$runs"); do
    # --version: the program's start and end alone, no port.
    timed linux-start "${linux[@]}" --version >/dev/null
    timed wine-start "${wine[@]}" --version >/dev/null
    KOLVEN_PORTS_DIR="$world/sim-ports" timed linux "${linux[@]}" --port 1 list --format csv >"$logs/linux.csv"
    timed wine "${wine[@]}" --port 5 list --format csv >"$logs/wine.csv"
    cmp -s <(tr -d '\r' <"$logs/wine.csv") "$logs/linux.csv" || echo "bench windows: the two lists differ (run $i)" >&2
  done
  # Median of one program's times in ms.
  median() {
    grep "^$1 " "$logs/windows.txt" | cut -d' ' -f2 | sort -n |
      awk '{ a[NR] = $1 } END { printf "%.0f", (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) / 1000 }'
  }
  local lm wm ls ws
  lm=$(median linux)
  wm=$(median wine)
  ls=$(median linux-start)
  ws=$(median wine-start)
  {
    echo "## KolvenCtl.exe under Wine"
    echo
    echo "\`scripts/bench.sh windows\` ($(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)): \`KolvenCtl --port N list --format csv\`"
    echo "against one emulated unit, in turns: the Linux program on its pty, KolvenCtl.exe under Wine 8 on the same pty"
    echo "through \`dosdevices\`. Whole runs, start and end included, $runs of each. Timing under Wine says nothing about"
    echo "Windows itself."
    echo
    echo "| Program | Median | Target |"
    echo "|---|---|---|"
    echo "| Linux \`KolvenCtl --port 1 list\` | $lm ms | — |"
    echo "| \`KolvenCtl.exe --port 5 list\` under Wine | $wm ms | — |"
    echo "| Ratio Wine / Linux | $(awk -v w="$wm" -v l="$lm" 'BEGIN { printf "%.2f", w / l }') | as quick (1.00) |"
    echo "| … the start and end alone (\`--version\`): Linux; Wine | $ls ms; $ws ms | — |"
    echo "| … the list's own time (list − start and end): Linux; Wine; ratio | $((lm - ls)) ms; $((wm - ws)) ms; $(awk -v w="$((wm - ws))" -v l="$((lm - ls))" 'BEGIN { printf "%.2f", w / (l > 0 ? l : 1) }') | — |"
  } >"$logs/windows.md"
  cat "$logs/windows.md"
  awk -v section="$logs/windows.md" '
    /^## KolvenCtl.exe under Wine/ { skip = 1; next }
    skip && /^## / { skip = 0 }
    /^## How each figure is taken/ {
      while ((getline line < section) > 0) print line
      print ""
    }
    !skip { print }' bench/RESULTS.md >"$logs/RESULTS.md"
  cp "$logs/RESULTS.md" bench/RESULTS.md
}

if [ "${1:-}" = windows ]; then
  windows_bench "${2:-10}"
  exit 0
fi

# KolvenCtl's section of the report, from the ctl run's log.
ctl_section() {
  "$root/build/default/bin/system_bench" report-ctl "$1"
}

# KolvenWeb's figures in a real headless Chromium: runs them and replaces
# their section of bench/RESULTS.md (or puts it in before the notes on how
# the other figures are taken).
web_section() {
  cmake --preset default -DKOLVEN_BUILD_BENCH=ON >/dev/null
  cmake --build --preset default -j "$(nproc)" --target system_bench KolvenWeb KolvenSim
  local logs="$root/build/default/bench-logs"
  mkdir -p "$logs"
  echo "== web: $root/build/default/bin/system_bench web"
  local status=0
  "$root/build/default/bin/system_bench" web >"$logs/web.md" 2>"$logs/web.err" || status=$?
  cat "$logs/web.err"
  [ "$status" -eq 0 ] || echo "   (web ended with status $status; see $logs/web.err)"
  awk -v section="$logs/web.md" '
    function put(  line) { while ((getline line < section) > 0) print line; print ""; done = 1 }
    /^## KolvenWeb in a browser/ { skip = 1; next }
    skip && /^## / { skip = 0 }
    !done && !skip && /^## (How each figure is taken|History)/ { put() }
    !skip { print }
    END { if (!done) { print ""; put() } }' bench/RESULTS.md >"$logs/RESULTS.web.md"
  cp "$logs/RESULTS.web.md" bench/RESULTS.md
  echo "== wrote KolvenWeb's section of bench/RESULTS.md"
}

if [ "${1:-}" = web ]; then
  web_section
  exit 0
fi

if [ "${1:-}" = ctl ]; then
  cmake --preset default -DKOLVEN_BUILD_BENCH=ON >/dev/null
  cmake --build --preset default -j "$(nproc)" --target system_bench KolvenCtl KolvenSim
  logs="$root/build/default/bench-logs"
  mkdir -p "$logs"
  status=0
  "$root/build/default/bin/system_bench" ctl 20 >"$logs/ctl.log" 2>"$logs/ctl.err" || status=$?
  grep -v '^RESULT ' "$logs/ctl.log" || true
  [ "$status" -eq 0 ] || echo "   (ctl ended with status $status; see $logs/ctl.err)"
  ctl_section "$logs/ctl.log" >"$logs/ctl.md"
  # The old section out, the new one in before the notes on how figures are taken.
  awk -v section="$logs/ctl.md" '
    /^## KolvenCtl against the emulator/ { skip = 1; next }
    skip && /^## / { skip = 0 }
    /^## How each figure is taken/ {
      first = 1
      while ((getline line < section) > 0) { if (!(first && line == "")) print line; first = 0 }
      print ""
    }
    !skip { print }' bench/RESULTS.md >"$logs/RESULTS.md"
  cp "$logs/RESULTS.md" bench/RESULTS.md
  echo "== wrote KolvenCtl's section of bench/RESULTS.md"
  exit 0
fi

bash scripts/setup.sh

echo "== default: configure and build the programs and benchmarks"
cmake --preset default -DKOLVEN_BUILD_BENCH=ON >/dev/null
targets=(KolvenUtl KolvenSlv KolvenSim KolvenCtl panel_bench slave_idle_bench system_bench system_flood_test)
# The program-list benchmark, when its folder is there.
master_targets=()
if [ -f bench/master/CMakeLists.txt ]; then
  mapfile -t master_targets < <(sed -n 's/^[[:space:]]*add_executable(\([A-Za-z0-9_]*\).*/\1/p' bench/master/CMakeLists.txt)
fi
cmake --build --preset default -j "$(nproc)" --target "${targets[@]}"
# Another area's benchmark must not stop this run: built apart, skipped when it does not build.
master_built=0
if [ ${#master_targets[@]} -gt 0 ]; then
  if cmake --build --preset default -j "$(nproc)" --target "${master_targets[@]}" >"$root/build/default/bench-master-build.log" 2>&1; then
    master_built=1
  else
    echo "== bench/master did not build (see build/default/bench-master-build.log): skipped"
  fi
fi

bin="$root/build/default/bin"
logs="$root/build/default/bench-logs"
rm -rf "$logs"
mkdir -p "$logs"
results="$logs/results.txt"
: >"$results"

# Runs one benchmark: its output goes to the log and to the screen; the
# "RESULT key value" lines to the results file.
run() {
  local name=$1
  shift
  echo "== $name: $*"
  local status=0
  "$@" >"$logs/$name.log" 2>"$logs/$name.err" || status=$?
  grep -v '^RESULT ' "$logs/$name.log" || true
  grep '^RESULT ' "$logs/$name.log" | cut -d' ' -f2- >>"$results" || true
  [ "$status" -eq 0 ] || echo "   ($name ended with status $status; see $logs/$name.err)"
}

export QT_QPA_PLATFORM=offscreen
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

run link "$bin/system_bench" link 300 20 5
run switch "$bin/system_bench" switch 200
# The same link through ser2net on loopback, in its default settings (an
# RFC 2217 port entry): its figures get a section of their own.
echo "== link-net: $bin/system_bench link-net 300 20 3"
net_status=0
"$bin/system_bench" link-net 300 20 3 >"$logs/link-net.log" 2>"$logs/link-net.err" || net_status=$?
grep -v '^RESULT ' "$logs/link-net.log" || true
[ "$net_status" -eq 0 ] || echo "   (link-net ended with status $net_status; see $logs/link-net.err)"
run ctl "$bin/system_bench" ctl 20
# The front panel on a server that floods (tests/support's hostile peer on
# loopback): its figures get a section of their own.
echo "== flood-net: $bin/system_bench flood-net 20 10"
flood_status=0
"$bin/system_bench" flood-net 20 10 >"$logs/flood-net.log" 2>"$logs/flood-net.err" || flood_status=$?
grep -v '^RESULT ' "$logs/flood-net.log" || true
run idle "$bin/system_bench" idle 20
run startup-offscreen "$bin/system_bench" startup 10 offscreen

# Under a real X server as well, when Xvfb is there.
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if command -v Xvfb >/dev/null; then
  display=""
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  if [ -n "$display" ]; then
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$logs/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
    DISPLAY=$display run startup-xcb "$bin/system_bench" startup 10 xcb
    # The idle windows where users run them: the real programs drawing on it.
    DISPLAY=$display run display "$bin/system_bench" display 20
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
else
  echo "== Xvfb not installed: start-up and idle figures under X skipped"
fi

run slaves "$bin/system_bench" slaves 3 20
run fleet "$bin/system_bench" fleet 20
# The garbage flood for a whole minute at the full line rate (the test suite
# pushes the same bytes six times as fast).
KOLVEN_FLOOD_SPEEDUP=1 run flood-minute "$bin/system_flood_test"

# Line interpreter throughput (Google Benchmark): items per second per case.
echo "== panel_bench"
"$bin/panel_bench" --benchmark_min_time=0.5 --benchmark_format=csv >"$logs/panel_bench.csv" 2>"$logs/panel_bench.err"
awk -F, 'NR > 1 { gsub(/"/, "", $1); print "panel." $1, $7; print "panel." $1 ".allocs_per_line", $12 }' \
  "$logs/panel_bench.csv" | tee -a "$results"

# The slave monitor's own idle harness.
echo "== slave_idle_bench"
"$bin/slave_idle_bench" 20 >"$logs/slave_idle_bench.log" 2>"$logs/slave_idle_bench.err" || true
cat "$logs/slave_idle_bench.log"
awk '$1 == "remote" || $1 == "idle" {
       for (i = 1; i <= NF; ++i) {
         if ($i == "cpu") print "slavebench." $1 ".cpu_pct", $(i + 1);
         if ($i == "VmRSS") print "slavebench." $1 ".rss_kib", $(i + 1);
       }
     }' "$logs/slave_idle_bench.log" >>"$results"

# The program-list benchmark of bench/master, when built.
master_section="$logs/master.md"
: >"$master_section"
if [ ${#master_targets[@]} -eq 0 ]; then
  echo "== bench/master not present: skipped (the program-list time comes from system_bench link)"
  printf '\n## bench/master\n\nNot present in this tree when the run was made; the program-list figures above come from `system_bench link`.\n' >"$master_section"
elif [ "$master_built" -eq 0 ]; then
  printf '\n## bench/master\n\n`%s` did not build in this run (see `build/default/bench-master-build.log`); the program-list figures above come from `system_bench link`.\n' "${master_targets[*]}" >"$master_section"
else
  printf '\n## bench/master (program list)\n\n' >"$master_section"
  for t in "${master_targets[@]}"; do
    echo "== $t"
    status=0
    timeout 120 "$bin/$t" >"$logs/$t.log" 2>"$logs/$t.err" || status=$?
    cat "$logs/$t.log"
    grep '^RESULT ' "$logs/$t.log" | cut -d' ' -f2- >>"$results" || true
    { printf '`%s` (exit status %s):\n\n```\n' "$t" "$status"; cat "$logs/$t.log"; printf '```\n'; } >>"$master_section"
  done
fi

# Machine facts and the report.
machine="$logs/machine.txt"
{
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "Commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)$(git diff --quiet HEAD -- . 2>/dev/null || echo ' (with uncommitted changes)')"
  echo "CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), nproc $(nproc)"
  echo "Kernel: $(uname -sr)"
  echo "Load average (1, 5, 15 min) before the run: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine shifts every figure)"
  echo "Qt: $(qtpaths6 --qt-version 2>/dev/null || pkg-config --modversion Qt6Core 2>/dev/null || echo unknown), build type RelWithDebInfo, QT_QPA_PLATFORM=offscreen unless noted"
} >"$machine"
# The history at the end of bench/RESULTS.md is written by hand and kept from run to run.
history=$(sed -n '/^## History/,$p' bench/RESULTS.md 2>/dev/null || true)
"$bin/system_bench" report "$results" "$machine" >bench/RESULTS.md
cat "$master_section" >>bench/RESULTS.md
awk -v status="$net_status" '
  $1 == "RESULT" { r[$2] = $3 }
  function row(title, key, limit, target) {
    if (!(key in r)) { printf "| %s | — | %s | not measured |\n", title, target; return }
    printf "| %s | %.1f ms | %s | %s |\n", title, r[key], target, (limit < 0 ? "—" : r[key] <= limit ? "met" : "missed")
  }
  END {
    printf "\n## Network port: the same link through ser2net (RFC 2217 on loopback, default settings)\n\n"
    printf "`system_bench link-net` (exit status %s): KolvenUtl'\''s window on COM2, an entry naming ser2net 4.3 on\n", status
    printf "127.0.0.1 in its default settings (chardelay on), which serves the emulator'\''s pty.\n\n"
    print "| Figure | Measured | Target | Target |"
    print "|---|---|---|---|"
    row("Connect through the server, median (quick unit, rate checks on)", "connect_ms.median", 200, "≤ 0.2 s")
    row("Connect through the server, max", "connect_ms.max", 200, "≤ 0.2 s")
    row("Slave monitor connect through the server, median (one attempt)", "slave_connect_ms.median", 200, "≤ 0.2 s")
    row("Slave monitor connect through the server, max", "slave_connect_ms.max", 200, "≤ 0.2 s")
    row("Program list (68 entries), emulator answers at once, median", "list_ms.median", 500, "≤ 0.5 s")
    row("Program list, max", "list_ms.max", 500, "≤ 0.5 s")
    row("Program list, each answer after its wire time (5 ms), median", "list_wire_ms.median", -1, "—")
    row("Display latency (emulator writes a line → cells show it), median", "latency_ms.median", 10, "≤ 10 ms")
    row("Display latency, p95", "latency_ms.p95", -1, "—")
    row("Display latency, max", "latency_ms.max", -1, "—")
    printf "\nSamples: display latency %s (lost %s), program lists %s. Presses of connect: the front panel %s (the answer to \"E\"\n", r["latency_ms.count"], r["latency_lost"], r["list_ms.count"], r["connect_first_attempt"] + r["connect_retries"] + r["connect_failed"]
    printf "heard at once %s, connected through the \"?\" retry %s, failed %s); a slave monitor %s (heard at once %s, failed %s: it\n", r["connect_first_attempt"], r["connect_retries"], r["connect_failed"], r["slave_connect_first_attempt"] + r["slave_connect_failed"], r["slave_connect_first_attempt"], r["slave_connect_failed"]
    printf "does not retry). The emulator answers \"E\" 1 ms after its CR has reached it and garbles what it sends while the\n"
    printf "pty is at the other rate. The retry'\''s connect times are in the median and max.\n"
  }' "$logs/link-net.log" >>bench/RESULTS.md
ctl_section "$logs/ctl.log" >>bench/RESULTS.md
awk -v status="$flood_status" '
  $1 == "RESULT" { r[$2] = $3 }
  function row(title, key, unit, limit, target) {
    if (!(key in r)) { printf "| %s | — | %s | not measured |\n", title, target; return }
    printf "| %s | %.1f %s | %s | %s |\n", title, r[key], unit, target, (r[key] <= limit ? "met" : "missed")
  }
  END {
    printf "\n## Network port: a server that floods\n\n"
    printf "`system_bench flood-net` (exit status %s): KolvenUtl'\''s window (offscreen, its own Timer1 and port reader) on COM5,\n", status
    printf "an entry naming a server on 127.0.0.1 that answers the settings and the connect'\''s \"E\", then sends display lines\n"
    printf "as fast as the socket takes them (%.0f MB in %s s). Each key press is a mouse press and release posted to the\n", r["flood_mb"], r["flood_seconds"]
    printf "key'\''s button; the figure ends when the server has read the key command.\n\n"
    print "| Figure | Measured | Target | Target |"
    print "|---|---|---|---|"
    row("Key press → the server has the command, median of " r["flood_key_ms.count"], "flood_key_ms.median", "ms", 100, "≤ 100 ms")
    row("Key press → server, max", "flood_key_ms.max", "ms", 1e9, "—")
    row("Resident memory growth over the flood", "flood_rss_growth_kib", "KiB", 4096, "≤ 4 MB")
    row("The window'\''s close with its port", "flood_close_ms", "ms", 500, "≤ 0.5 s")
  }' "$logs/flood-net.log" >>bench/RESULTS.md

# The fuzz target of the Telnet layer and the network port (the fuzz
# preset, clang), ten minutes on a copy of its corpus.
echo "== network_fuzz: 600 s"
fuzz_status=0
if cmake --preset fuzz >/dev/null && cmake --build --preset fuzz --target network_fuzz >"$logs/fuzz-build.log" 2>&1; then
  work="$logs/fuzz-corpus"
  mkdir -p "$work"
  cp tests/network/fuzz_corpus/* "$work/"
  (cd "$logs" && "$root/build/fuzz/bin/network_fuzz" -max_total_time=600 -print_final_stats=1 "$work" \
    >"$logs/fuzz.log" 2>&1) || fuzz_status=$?
else
  fuzz_status=build
fi
awk -v status="$fuzz_status" '
  /^stat::number_of_executed_units:/ { runs = $2 }
  /^stat::average_exec_per_sec:/ { rate = $2 }
  /^Done [0-9]+ runs in/ { seconds = $5 }
  /DONE +cov:/ { cov = $4 }
  END {
    printf "\n## Fuzzing: the Telnet layer and the network port\n\n"
    printf "`network_fuzz` (fuzz preset, libFuzzer with ASan and UBSan; exit status %s): each input is a server'\''s stream,\n", status
    printf "fed to the Telnet layer in pieces and sent by a scripted server on loopback to a real network port that is\n"
    printf "opened, read to the end, purged and switched in rate. Seed corpus: `tests/network/fuzz_corpus/`.\n\n"
    print "| Figure | Measured | Target |"
    print "|---|---|---|"
    printf "| Run time | %s s | ≥ 600 s |\n", seconds
    printf "| Inputs run | %s | — |\n", runs
    printf "| Executions per second | %s | — |\n", rate
    printf "| Edges covered | %s | — |\n", cov
    printf "| Findings | %s | none |\n", (status == "0" ? "none" : "see build/default/bench-logs/fuzz.log")
  }' "$logs/fuzz.log" >>bench/RESULTS.md 2>/dev/null || true

cat >>bench/RESULTS.md <<'EOF'

## How each figure is taken

- **Display latency**: the real `TKolvenForm` runs offscreen in `system_bench` with its own 50 ms `Timer1` and its port reader, connected to the emulator on a pty. A thread writes a 9-byte display line ("A0B" + five digits + CR) at a random phase of the tick; the start is the emulator's transcript time of the write, the end is the moment after the read of the arriving bytes (or the `Timer1Timer`) that put the five digits into the cells (a slot connected after the form's own), or the next paint of the last cell. A pty carries the line in no time, so the 1.6 ms a real line takes at 57600 bit/s is the floor the figure is held against.
- **Connect**: `ConnectAction` triggered → the handshake returns in remote mode; the emulator answers "E" the moment its CR has reached it (2.1 ms of wire time at 9600 bit/s, no turnaround), without waiting for the host. Disconnected between runs.
- **Rate switch**: `system_bench switch` holds the master side of a pty whose slave side is COM1, opened by the serial layer at 9600 bit/s. The host writes "E\r" and switches the open port to 57600 bit/s in place (`ComSetRate`: a drain and one ioctl); a thread on the far end reads until the CR has arrived, then reads the line's rate (`TCGETS2` on the master) until it is 57600. The figure is the time between the two; the same run also times the close and full reopen (`ComClose` + `ComOpen`) the handshake used to make.
- **Idle CPU**: scheduler run time of all threads of the measured processes (`/proc/<pid>/task/*/schedstat`) over the window given, after 2 s of settling. Master windows in remote sessions run the real form in a forked `system_bench` process that pressed connect (the programs have no hook to be told to connect from outside); "KolvenUtl program" and the seven slave monitors are the real programs, idle with their ports open at 9600 bit/s.
- **Idle CPU on an X server**: `system_bench display` under the Xvfb this script starts (`-screen 0 1280x1024x24`, no window manager). The real `KolvenUtl` starts its seven real `KolvenSlv` (its settings ask for seven slaves), each of the eight windows is connected by an `xdotool` click on its connect button, and emulated units on COM1..COM8 report DMX reception, so every indicator flickers; a ninth, real `KolvenSlv` keeps its port open at 9600 bit/s without a session. After 2 s, the scheduler run time of each process over the window given: each window alone, and the eight of the session together, from the same readings; the 1-minute load average at the start and the end of that window is shown beside them.
- **Start-up**: `LaunchProgram(KolvenUtl, timeout 30 s)`, which returns at the program's idle-for-input signal, sent from the first event-loop turn after the window was shown. The replica (`system_bench utl-replica`, the same set-up and window as KolvenUtl's `main`) also notes when the window's first paint began and when the event loop came back after it.
- **Seven slaves**: the real master form (in a forked `system_bench`, in a remote session) sets `SlvComboBox` to 7 and calls `SlvComboBoxChange`, which starts the real `KolvenSlv` from the bench's folder; then the window directory is asked until all seven windows stand at their slots. Between runs the count goes back to "無し" and the old processes are waited for.
- **Program list**: `Session::ListPrograms()` of the real form in remote mode, started from the tick's slot half-way between two status polls (a reply still queued would shift every reply by one request). With the emulator answering at once, the floor is the bytes of the 68 requests and replies at 57600 bit/s; with each answer held back by the wire time of a request and its reply (5 ms), the floor is the 68 delays.
- **Idle CPU targets**: offscreen, each window alone ≤ 0.25 % of one core, the master and seven slave monitor windows together ≤ 2.0 %; on the X server, a slave monitor in a remote session with DMX reception ≤ 0.15 %, the front panel ≤ 0.25 %, the eight together ≤ 1.5 %, a window not in a session ≤ 0.05 %. The floor is the tick's 20 wake-ups a second per window in a session.
EOF
[ -z "$history" ] || printf '\n%s\n' "$history" >>bench/RESULTS.md
echo "== wrote bench/RESULTS.md"

# KolvenWeb's figures, put into the report just written.
web_section
