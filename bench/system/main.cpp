// system_bench: performance figures of the whole system on this machine, with
// the real parts: the emulator on pseudo-terminals in a private port folder,
// the real windows offscreen, the real KolvenUtl, KolvenSlv and KolvenSim
// processes. A harness, not a test: scripts/bench.sh runs every mode and
// renders bench/RESULTS.md from the "RESULT key value" lines they print.
//
//   system_bench link [latency-samples] [connect-runs] [list-runs]
//   system_bench switch [runs]
//   system_bench link-net [latency-samples] [connect-runs] [list-runs]   (through ser2net)
//   system_bench flood-net [presses] [seconds]   (a server that floods)
//   system_bench idle [seconds]
//   system_bench startup [runs] [platform]      (offscreen or xcb; xcb needs DISPLAY)
//   system_bench slaves [runs] [seconds]
//   system_bench fleet [seconds]
//   system_bench display [seconds]              (needs DISPLAY: the real programs on an X server)
//   system_bench floor wake|timer|flicker       (a child of display: what the tick costs any program)
//   system_bench ctl [runs]                     (KolvenCtl's version, key and list against the emulator)
//   system_bench web [clicks] [lines] [cpu-seconds] [loads] [offline-runs]   (KolvenWeb in a browser)
//   system_bench report <results-file> <machine-file>   (markdown on stdout)
//   system_bench report-ctl <results-file>      (the KolvenCtl section, markdown on stdout)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "figures.h"

namespace {

int Arg(int argc, char** argv, int i, int fallback) { return argc > i ? std::max(1, std::atoi(argv[i])) : fallback; }

}  // namespace

int main(int argc, char** argv) {
  using namespace kolven::bench;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "link") return RunLinkFigures(Arg(argc, argv, 2, 300), Arg(argc, argv, 3, 20), Arg(argc, argv, 4, 3));
  if (mode == "switch") return RunRateSwitchFigures(Arg(argc, argv, 2, 200));
  if (mode == "link-net")
    return RunLinkFigures(Arg(argc, argv, 2, 300), Arg(argc, argv, 3, 20), Arg(argc, argv, 4, 3), true);
#ifdef KOLVEN_BENCH_HOSTILE
  if (mode == "flood-net") return RunFloodFigures(Arg(argc, argv, 2, 20), Arg(argc, argv, 3, 10));
#endif
  if (mode == "idle") return RunIdleFigures(Arg(argc, argv, 2, 10));
  if (mode == "startup") return RunStartupFigures(Arg(argc, argv, 2, 10), argc > 3 ? argv[3] : "offscreen");
  if (mode == "utl-replica") return RunUtlReplica(argc, argv);
  if (mode == "slaves") return RunSlaveFigures(Arg(argc, argv, 2, 3), Arg(argc, argv, 3, 10));
  if (mode == "fleet") return RunFleetFigures(Arg(argc, argv, 2, 10));
  if (mode == "ctl") return RunCtlFigures(Arg(argc, argv, 2, 20));
#ifdef KOLVEN_BENCH_WEB
  if (mode == "web")
    return RunWebFigures(Arg(argc, argv, 2, 100), Arg(argc, argv, 3, 100), Arg(argc, argv, 4, 30),
                         Arg(argc, argv, 5, 5), Arg(argc, argv, 6, 5));
#endif
  if (mode == "display") return RunDisplayFigures(Arg(argc, argv, 2, 10));
  if (mode == "floor" && argc > 2) return RunFloorChild(argv[2], argc, argv);
  if (mode == "report-ctl" && argc > 2) return RunCtlReport(argv[2]);
  if (mode == "report" && argc > 3) return RunReport(argv[2], argv[3]);
  std::fprintf(
      stderr,
      "usage: system_bench link|link-net [samples] [connects] [lists] | switch [runs] | flood-net [presses] [s] |\n"
      "       idle [s] | startup [runs] [platform] | slaves [runs] [s] | fleet [s] | display [s] | ctl [runs] |\n"
      "       web [clicks] [lines] [cpu-s] [loads] [offline-runs] |\n"
      "       report <results> <machine>\n");
  return 2;
}
