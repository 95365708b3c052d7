// The measurements of system_bench, one function per mode (see main.cpp).
#pragma once

#include <string>

namespace kolven::bench {

// Connect time, display latency and program-list time, in this process; with
// `throughServer` the window reaches the emulator through ser2net on loopback
// (an RFC 2217 port entry) in its default settings.
int RunLinkFigures(int latencySamples, int connectRuns, int listRuns, bool throughServer = false);
// The front panel on a network serial server that floods: `presses` key
// presses to the server, resident memory over `seconds`, the window's close.
int RunFloodFigures(int presses, int seconds);
// The connect's rate change on a pty: "E" on the line -> line at 57600 bit/s,
// in place and by close and reopen, `runs` times each.
int RunRateSwitchFigures(int runs);
// Idle CPU and memory: forked connected master windows (DMX on and off) and
// the real KolvenUtl, KolvenSlv and KolvenSim processes.
int RunIdleFigures(int seconds);
// Start of the real KolvenUtl until it is idle for input, and of a replica of
// its main() that also reports its first paint. `platform`: offscreen or xcb.
int RunStartupFigures(int runs, const std::string& platform);
// Child side of the replica (started by RunStartupFigures).
int RunUtlReplica(int argc, char** argv);
// Choosing seven slaves: time to the stacked windows, then the idle CPU of
// the master and its seven real KolvenSlv processes.
int RunSlaveFigures(int runs, int seconds);
// Idle CPU of a master and seven slave monitor windows, all in remote sessions.
int RunFleetFigures(int seconds);
// Idle CPU of the real KolvenUtl and its seven real KolvenSlv, all in remote
// sessions, and of a KolvenSlv without a session, drawing on the X server of
// DISPLAY.
int RunDisplayFigures(int seconds);
// Child for the floor beside RunDisplayFigures: `kind` wake, timer or flicker
// (see floor_children.cpp); runs until it is ended.
int RunFloorChild(const std::string& kind, int argc, char** argv);
// KolvenCtl's version, key play and list --format csv against the emulator on
// a pty, each the real program from its start to its end, `runs` times.
int RunCtlFigures(int runs);
// KolvenWeb in a real headless Chromium (built when the tests' browser library
// is): prints its section of bench/RESULTS.md.
int RunWebFigures(int clicks, int lines, int cpuSeconds, int loads, int offlineRuns);
// The KolvenCtl section of bench/RESULTS.md from the collected lines.
int RunCtlReport(const std::string& resultsFile);
// Renders bench/RESULTS.md from the collected "key value" lines.
int RunReport(const std::string& resultsFile, const std::string& machineFile);

// Bodies of forked children (see ForkChild): the real window in this process,
// connected once its event loop runs; a byte on `control` closes it.
int MasterWindowChild(const std::string& settingsFile, int control, int report);
int SlaveWindowChild(int slaveNumber, int control, int report);

}  // namespace kolven::bench
