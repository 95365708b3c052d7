// Renders bench/RESULTS.md: every figure of one bench run beside its target,
// the physical floor or bound it is held against, and the ratio to it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "figures.h"

namespace kolven::bench {
namespace {

// Wire facts at 57600 bit/s, 8N1: ten bits per byte.
constexpr double kSessionBitsPerSecond = 57600.0;
constexpr double kIdleBitsPerSecond = 9600.0;
double WireMs(double bytes, double bitsPerSecond) { return bytes * 10.0 / bitsPerSecond * 1000.0; }
const double kLineMs = WireMs(9, kSessionBitsPerSecond);  // a 9-byte display line: 1.5625 ms
// Connect: "E\r" at 9600, the status reply ":800100\r" at 57600.
const double kConnectFloorMs = WireMs(2, kIdleBitsPerSecond) + WireMs(8, kSessionBitsPerSecond);
constexpr double kTickMs = 50.0;

class Figures {
 public:
  explicit Figures(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string key;
      words >> key;
      if (key == "RESULT") words >> key;
      double value = 0;
      if (!key.empty() && words >> value) values_[key] = value;
    }
  }
  std::optional<double> get(const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional<double>(it->second);
  }

 private:
  std::map<std::string, double> values_;
};

std::string Fmt(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string Mib(double kib) { return Fmt(kib / 1024.0, 1) + " MiB"; }

struct Row {
  std::string figure, measured, target, floor, ratio, verdict;
};

std::string Verdict(std::optional<double> value, double limit) {
  if (!value) return "not measured";
  return *value <= limit ? "met" : "**missed**";
}

}  // namespace

int RunCtlReport(const std::string& resultsFile) {
  const Figures f(resultsFile);
  auto v = [&](const std::string& key) { return f.get(key); };
  auto ms = [&](const std::string& key) {
    const auto x = v(key);
    return x ? Fmt(*x, 1) + " ms" : std::string("—");
  };
  const auto wireBytes = v("ctl_list_wire_bytes");
  const std::optional<double> listFloor =
      wireBytes ? std::optional<double>(WireMs(*wireBytes, kSessionBitsPerSecond)) : std::nullopt;
  const struct {
    const char* key;
    const char* label;
    std::string target;
    double limit;
    std::string floor;
  } figures[] = {
      {"ctl_version_ms", "`KolvenCtl --port 3 version`", "≤ 50 ms", 50, "—"},
      {"ctl_key_ms", "`KolvenCtl --port 3 key play`", "≤ 50 ms", 50, "—"},
      {"ctl_list_ms", "`KolvenCtl --port 3 list --format csv` (68 entries)", "≤ 1.4 × wire time",
       listFloor ? 1.4 * *listFloor : 0,
       listFloor ? "wire time of the 68 entries: " + Fmt(*listFloor, 0) + " ms (" + Fmt(*wireBytes, 0) + " bytes)"
                 : "—"},
  };
  std::printf("\n## KolvenCtl against the emulator\n\n");
  std::printf("`system_bench ctl`: the real KolvenCtl started for each command, timed from its start to its end (connect,\n"
              "the command, disconnect), against the emulator on a pty that answers at once; %s runs each, %s failed.\n\n",
              Fmt(v("ctl_version_ms.count").value_or(0), 0).c_str(), Fmt(v("ctl_failed_runs").value_or(0), 0).c_str());
  std::printf("| Figure | Measured | Target | Physical floor / bound | Target |\n|---|---|---|---|---|\n");
  for (const auto& c : figures) {
    const std::string key = c.key;
    std::printf("| %s, median | %s | %s | %s | %s |\n", c.label, ms(key + ".median").c_str(), c.target.c_str(),
                c.floor.c_str(), Verdict(v(key + ".median"), c.limit).c_str());
    std::printf("| … max | %s | %s | %s | %s |\n", ms(key + ".max").c_str(), c.target.c_str(), c.floor.c_str(),
                Verdict(v(key + ".max"), c.limit).c_str());
  }
  return 0;
}

int RunReport(const std::string& resultsFile, const std::string& machineFile) {
  const Figures f(resultsFile);
  auto v = [&](const std::string& key) { return f.get(key); };
  auto ms = [&](const std::string& key, int decimals = 1) {
    const auto x = v(key);
    return x ? Fmt(*x, decimals) + " ms" : std::string("—");
  };
  auto pct = [&](const std::string& key) {
    const auto x = v(key);
    return x ? Fmt(*x, 3) + " %" : std::string("—");
  };
  auto ratio = [&](const std::string& key, double floor) {
    const auto x = v(key);
    return x && floor > 0 ? Fmt(*x / floor, 1) + " ×" : std::string("—");
  };
  auto kib = [&](const std::string& key) {
    const auto x = v(key);
    return x ? Mib(*x) : std::string("—");
  };

  std::vector<Row> rows;
  const std::string lineFloor = "line " + Fmt(kLineMs, 2) + " ms; tick 50 ms";
  auto latencyRow = [&](const std::string& label, const std::string& key, double limit, const std::string& target) {
    rows.push_back({label, ms(key, 2), target, lineFloor,
                    v(key) ? ratio(key, kLineMs) + " line, " + Fmt(*v(key) / kTickMs, 2) + " tick" : "—",
                    Verdict(v(key), limit)});
  };
  latencyRow("1. Display latency, median (emulator writes a 9-byte line → cells show it)", "latency_ms.median", 5,
             "≤ 5 ms");
  latencyRow("1. Display latency, p95", "latency_ms.p95", 10, "≤ 10 ms");
  latencyRow("1. Display latency, max", "latency_ms.max", 10, "≤ 10 ms");
  latencyRow("1. … until the last cell is painted, median", "latency_painted_ms.median", 5, "≤ 5 ms");
  latencyRow("1. … until the last cell is painted, max", "latency_painted_ms.max", 10, "≤ 10 ms");

  const double connectLimit = 2 * kConnectFloorMs;
  const std::string connectTarget = "≤ 2 × floor (" + Fmt(connectLimit, 2) + " ms)";
  rows.push_back({"2. Connect: press connect → remote mode, median (emulator answers at once)", ms("connect_ms.median"),
                  connectTarget, "\"E\" at 9600 + reply at 57600: " + Fmt(kConnectFloorMs, 2) + " ms",
                  ratio("connect_ms.median", kConnectFloorMs), Verdict(v("connect_ms.median"), connectLimit)});
  rows.push_back({"2. Connect, max", ms("connect_ms.max"), connectTarget, Fmt(kConnectFloorMs, 2) + " ms",
                  ratio("connect_ms.max", kConnectFloorMs), Verdict(v("connect_ms.max"), connectLimit)});
  // The rate change after "E": a quick unit answers 1 ms after the CR's wire
  // time, so the line must be at 57600 well before; a close and full reopen
  // took 2.4–10 ms when first measured on ptys.
  constexpr double kSwitchLimit = 0.5;
  const std::string reopen = "close and reopen, same run: median " + ms("reopen_ms.median", 2) + ", max " +
                             ms("reopen_ms.max", 2) + " (first measured: 2.4–10 ms)";
  rows.push_back({"2. \"E\" on the line → line at 57600 bit/s (pty), switched in place, median",
                  ms("switch_ms.median", 3), "≤ 0.5 ms", reopen, "—", Verdict(v("switch_ms.median"), kSwitchLimit)});
  rows.push_back({"2. … switched in place, max", ms("switch_ms.max", 3), "—", reopen, "—", "—"});

  // Each window alone, idle: the tick's 20 wake-ups a second are all it needs.
  constexpr double kWindowCpu = 0.25;
  const std::string windowTarget = "≤ 0.25 %";
  auto windowRow = [&](const std::string& label, const std::string& key) {
    rows.push_back({label, pct(key), windowTarget, "tick: 20 wake-ups/s", "—", Verdict(v(key), kWindowCpu)});
  };
  windowRow("3. Idle CPU, master window in a remote session, DMX reception on", "idle_master_dmx_on.cpu_pct");
  windowRow("3. Idle CPU, master window in a remote session, DMX reception off", "idle_master_dmx_off.cpu_pct");
  windowRow("3. Idle CPU, KolvenUtl program (port open at 9600 bit/s, not connected)", "idle_kolvenutl.cpu_pct");
  windowRow("3. Idle CPU, slave monitor window in a remote session, DMX on (slave_idle_bench)",
            "slavebench.remote.cpu_pct");
  windowRow("3. Idle CPU, KolvenSlv program, port open at 9600 bit/s (slave_idle_bench)", "slavebench.idle.cpu_pct");
  windowRow("3. Idle CPU, the master of the eight windows below", "fleet_master_cpu_pct");
  windowRow("3. Idle CPU, the busiest of its seven slave monitor windows", "fleet_slave_max_cpu_pct");
  rows.push_back({"3. Idle CPU, master + 7 slave monitor windows, all in remote sessions with DMX reception, sum",
                  pct("fleet_total_cpu_pct"), "≤ 2.0 %", "8 × 20 wake-ups/s", "—",
                  Verdict(v("fleet_total_cpu_pct"), 2.0)});

  // The same kind of windows as the real programs on an X server (Xvfb):
  // every repaint reaches a display server there.
  const std::string load = v("display_load_start") ? "; load " + Fmt(*v("display_load_start"), 2) + " → " +
                                                         Fmt(v("display_load_end").value_or(0), 2)
                                                   : "";
  auto displayRow = [&](const std::string& label, const std::string& key, double limit, const std::string& floor) {
    rows.push_back({"3. On an X server (Xvfb): " + label, pct(key), "≤ " + Fmt(limit, 2) + " %", floor + load, "—",
                    Verdict(v(key), limit)});
  };
  // Beside them, in the same window of time, what the tick costs any program
  // on this machine: the windows cannot go below a bare Qt window that
  // repaints an 11 x 11 square on every tick.
  const auto flicker = v("display_floor_flicker_cpu_pct");
  const std::string perWindowFloor =
      flicker ? "bare Qt window flickering 11 × 11 at 20 Hz: " + pct("display_floor_flicker_cpu_pct")
              : "tick: 20 wake-ups/s";
  const std::string eightFloor =
      flicker ? "8 × bare flickering Qt window: " + Fmt(*flicker * 8, 2) + " %" : "8 × 20 wake-ups/s";
  displayRow("KolvenUtl in a remote session, DMX reception on", "display_master_cpu_pct", kWindowCpu, perWindowFloor);
  displayRow("the busiest of its seven KolvenSlv, each in a remote session, DMX reception on",
             "display_slave_max_cpu_pct", 0.15, perWindowFloor);
  displayRow("KolvenUtl + 7 KolvenSlv, all in remote sessions with DMX reception, sum", "display_total_cpu_pct", 1.5,
             eightFloor);
  displayRow("KolvenSlv not in a session (port open at 9600 bit/s)", "display_lone_cpu_pct", 0.05,
             "resting tick: 1 wake-up/s");
  const std::pair<const char*, const char*> floors[] = {
      {"wake", "floor: a loop waking 20 times a second, nothing else (no Qt)"},
      {"timer", "floor: a bare Qt window with a 50 ms timer that does nothing"},
      {"flicker", "floor: the same window repainting an opaque 11 × 11 widget on every tick"}};
  for (const auto& [kind, label] : floors) {
    const std::string key = std::string("display_floor_") + kind + "_cpu_pct";
    if (v(key))
      rows.push_back({"3. On an X server (Xvfb): " + std::string(label), pct(key), "—",
                      load.empty() ? "—" : load.substr(2), "—", "—"});
  }

  for (const std::string platform : {"offscreen", "xcb"}) {
    const std::string k = "startup_" + platform;
    if (!v(k + "_idle_ms.median")) continue;
    const std::string where = platform == "xcb" ? "under Xvfb" : "offscreen";
    rows.push_back({"4. KolvenUtl start → idle for input (" + where + "), median", ms(k + "_idle_ms.median", 0),
                    "< 300 ms", "—", "—", Verdict(v(k + "_idle_ms.median"), 300)});
    rows.push_back({"4. … max (first run apart: " + ms(k + "_first_run_ms", 0) + ")", ms(k + "_idle_ms.max", 0),
                    "< 300 ms", "—", "—", Verdict(v(k + "_idle_ms.max"), 300)});
    rows.push_back({"4. Replica of KolvenUtl's main: start → first paint done (" + where + "), median",
                    ms(k + "_paint_done_ms.median", 0), "< 300 ms", "—", "—",
                    Verdict(v(k + "_paint_done_ms.median"), 300)});
  }

  const std::string memNote = "VmHWM ";
  rows.push_back({"5. Memory, KolvenUtl (VmRSS)", kib("idle_kolvenutl.rss_kib"), "—",
                  memNote + kib("idle_kolvenutl.hwm_kib"), "—", "—"});
  rows.push_back({"5. Memory, master window in a remote session (VmRSS)", kib("idle_master_dmx_on.rss_kib"), "—",
                  memNote + kib("idle_master_dmx_on.hwm_kib"), "—", "—"});
  rows.push_back({"5. Memory, KolvenSlv (VmRSS)", kib("idle_kolvenslv.rss_kib"), "—",
                  memNote + kib("idle_kolvenslv.hwm_kib"), "—", "—"});
  rows.push_back({"5. Memory, KolvenSim with 2 units (VmRSS)", kib("idle_kolvensim.rss_kib"), "—",
                  memNote + kib("idle_kolvensim.hwm_kib"), "—", "—"});
  rows.push_back({"5. CPU, KolvenSim with 2 units", pct("idle_kolvensim.cpu_pct"), "—", "—", "—", "—"});

  rows.push_back({"6. Choose 7 slaves → SlvComboBoxChange returns, median", ms("slaves_start_ms.median", 0), "< 3 s",
                  "—", "—", Verdict(v("slaves_start_ms.median"), 3000)});
  rows.push_back({"6. Choose 7 slaves → all 7 found at their slots, max", ms("slaves_stacked_ms.max", 0), "< 3 s", "—",
                  "—", Verdict(v("slaves_stacked_ms.max"), 3000)});
  rows.push_back({"7. Idle CPU, master (remote) + 7 real KolvenSlv (ports open at 9600 bit/s), sum",
                  pct("slaves_idle_total_cpu_pct"), "≤ 2.0 %", "8 × 20 wake-ups/s", "—",
                  Verdict(v("slaves_idle_total_cpu_pct"), 2.0)});

  const auto listFloor = v("list_floor_ms");
  const std::string listFloorText = listFloor ? "wire time of 68 entries: " + Fmt(*listFloor, 0) + " ms (" +
                                                    Fmt(v("list_wire_bytes").value_or(0), 0) + " bytes)"
                                              : "—";
  // The emulator answering at once: the bytes on the wire are the floor.
  // Answering each request after its wire time: the 68 delays are.
  const double listLimit = listFloor ? std::min(300.0, 1.4 * *listFloor) : 300.0;
  const std::optional<double> delayedFloor =
      v("list_wire_ms.requests") && v("list_answer_delay_ms")
          ? std::optional<double>(
                std::max(listFloor.value_or(0), *v("list_wire_ms.requests") * *v("list_answer_delay_ms")))
          : std::nullopt;
  const std::string delayedFloorText = delayedFloor
                                           ? "68 answers each " + Fmt(v("list_answer_delay_ms").value_or(0), 0) +
                                                 " ms after the request: " + Fmt(*delayedFloor, 0) + " ms"
                                           : "—";
  const struct {
    const char* key;
    const char* label;
    std::optional<double> floor;
    std::string floorText;
    std::string target;
    double limit;
  } lists[] = {
      {"list_ms", "emulator answers at once", listFloor, listFloorText, "≤ 300 ms and ≤ 1.4 × floor", listLimit},
      {"list_wire_ms", "each answer after its wire time (5 ms)", delayedFloor, delayedFloorText, "≤ 1.5 × floor",
       delayedFloor ? 1.5 * *delayedFloor : 0},
  };
  for (const auto& l : lists) {
    const std::string key = l.key;
    rows.push_back({"8. Program list (68 requests and replies), " + std::string(l.label) + ", median",
                    ms(key + ".median", 0), l.target, l.floorText, l.floor ? ratio(key + ".median", *l.floor) : "—",
                    Verdict(v(key + ".median"), l.limit)});
    rows.push_back({"8. … max", ms(key + ".max", 0), l.target, l.floorText,
                    l.floor ? ratio(key + ".max", *l.floor) : "—", Verdict(v(key + ".max"), l.limit)});
  }

  // The wire brings at most 640 nine-byte lines a second.
  const double wireLinesPerSecond = kSessionBitsPerSecond / 10.0 / 9.0;
  for (const auto& [key, label] :
       {std::pair<std::string, std::string>{"panel.BM_ProcessLine/slave:0/display_only:1", "master, display lines"},
        {"panel.BM_ProcessLine/slave:0/display_only:0", "master, full traffic mix"},
        {"panel.BM_ProcessLine/slave:1/display_only:1", "slave, display lines"},
        {"panel.BM_TickReceive", "tick receive path (bytes → lines)"}}) {
    const auto x = v(key);
    rows.push_back({"9. ProcessLine throughput, " + label,
                    x ? Fmt(*x / 1e6, 2) + " M lines/s (" + Fmt(1e9 / *x, 0) + " ns/line)" : "—", "—",
                    "wire: " + Fmt(wireLinesPerSecond, 0) + " lines/s",
                    x ? Fmt(*x / wireLinesPerSecond, 0) + " × the wire" : "—", "—"});
  }

  std::printf("# Performance results\n\n");
  std::printf("Generated by `scripts/bench.sh`; every figure below comes from the same run. Do not edit by hand.\n\n");
  std::ifstream machine(machineFile);
  for (std::string line; std::getline(machine, line);)
    if (!line.empty()) std::printf("- %s\n", line.c_str());
  std::printf("\n| Figure | Measured | Target | Physical floor / bound | Ratio to floor | Target |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const Row& r : rows)
    std::printf("| %s | %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.measured.c_str(), r.target.c_str(),
                r.floor.c_str(), r.ratio.c_str(), r.verdict.c_str());

  std::printf(
      "\nSamples: display latency %s (lost %s), connects %s (retries %s), rate switches %s in place / %s "
      "reopened, program lists %s "
      "(%s lines shown), KolvenUtl starts %s offscreen / %s under Xvfb, seven-slave starts %s "
      "(%s found stacked), idle windows %s s (on the X server %s s, %s of 8 windows connected).\n",
      Fmt(v("latency_ms.count").value_or(0), 0).c_str(), Fmt(v("latency_lost").value_or(0), 0).c_str(),
      Fmt(v("connect_ms.count").value_or(0), 0).c_str(), Fmt(v("connect_retries").value_or(0), 0).c_str(),
      Fmt(v("switch_ms.count").value_or(0), 0).c_str(), Fmt(v("reopen_ms.count").value_or(0), 0).c_str(),
      Fmt(v("list_ms.count").value_or(0), 0).c_str(), Fmt(v("list_ms.lines").value_or(0), 0).c_str(),
      Fmt(v("startup_offscreen_idle_ms.count").value_or(0) + 1, 0).c_str(),
      v("startup_xcb_idle_ms.count") ? Fmt(*v("startup_xcb_idle_ms.count") + 1, 0).c_str() : "0",
      Fmt(v("slaves_runs").value_or(0), 0).c_str(), Fmt(v("slaves_stacked_runs").value_or(0), 0).c_str(),
      Fmt(v("idle_seconds").value_or(0), 1).c_str(), Fmt(v("display_seconds").value_or(0), 1).c_str(),
      Fmt(v("display_remote").value_or(0), 0).c_str());
  return 0;
}

}  // namespace kolven::bench
