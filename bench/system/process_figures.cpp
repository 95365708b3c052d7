// Figures of whole processes, measured from outside through /proc:
//   idle CPU and memory of connected master windows and of the real programs;
//   start of KolvenUtl until idle for input (and until first paint, replica).
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QStyleFactory>
#include <QTimer>

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "about_box.h"
#include "bench_support.h"
#include "steady_pacer.h"
#include "com_port_io.h"
#include "figures.h"
#include "ini_file.h"
#include "kolven_form.h"
#include "launcher.h"
#include "recorder.h"
#include "settings_path.h"
#include "window_helpers.h"

namespace kolven::bench {
namespace {

using namespace std::chrono_literals;

// Polls every 5 ms. On a time-out the condition is asked one last time, so something that came
// true during the final sleep still counts as success. The predicate therefore runs repeatedly and
// must be cheap and harmless to repeat.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return done();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// One measured process. The position in the list matters: the samples taken before and after the
// interval are matched to it by index.
struct Watched {
  std::string key;   // result key
  std::string what;  // readable name
  pid_t pid;
};

// Expects a and b to hold one sample per watched process, in the same order, with wall the seconds
// between the two passes. CpuPercent takes lists of samples, so each process is wrapped in a list
// of one to get its own figure.
void ReportIdle(const std::vector<Watched>& watched, const std::vector<ProcSample>& a, const std::vector<ProcSample>& b,
                double wall) {
  for (std::size_t i = 0; i < watched.size(); ++i) {
    const double cpu = CpuPercent({a[i]}, {b[i]}, wall);
    // Only a warning: the figures of an ended process are still printed and recorded below.
    if (Ended(watched[i].pid)) std::printf("warning: %s ended during the measurement\n", watched[i].what.c_str());
    std::printf("%-52s pid %-7d cpu %6.3f %%   VmRSS %6.1f MiB   VmHWM %6.1f MiB\n", watched[i].what.c_str(),
                static_cast<int>(watched[i].pid), cpu, static_cast<double>(b[i].rssKiB) / 1024.0,
                static_cast<double>(b[i].hwmKiB) / 1024.0);
    Result(watched[i].key + ".cpu_pct", cpu);
    // Memory is taken from the second sample, so it describes the process at the end of the
    // interval.
    Result(watched[i].key + ".rss_kib", static_cast<double>(b[i].rssKiB));
    Result(watched[i].key + ".hwm_kib", static_cast<double>(b[i].hwmKiB));
  }
}

// The children this process adopted (as a subreaper) whose command is `comm`.
std::vector<pid_t> AdoptedChildren(const std::string& comm) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    // Entries that are not processes, such as "self" or "meminfo", convert to 0 and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command stands in parentheses and may itself contain spaces or parentheses, so it ends
    // at the last ')' in the text. For "412 (KolvenUtl) S 77", open is 4 and close is 14: the
    // command is the 9 characters from 5, and the scan from 16 reads state S and parent 77.
    const auto open = text.find('('), close = text.rfind(')');
    // A process can vanish between the directory read and the open; its text is then empty and it
    // is passed over.
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(text.c_str() + close + 2, "%c %d", &state, &ppid) != 2) continue;
    // The kernel cuts this name to 15 characters, so a longer comm would never match. Both names
    // used here, KolvenUtl and system_bench, fit.
    if (ppid == getpid() && text.substr(open + 1, close - open - 1) == comm) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

}  // namespace

// ------------------------------------------------------------ idle figures

int RunIdleFigures(int seconds) {
  Sandbox sandbox;
  if (!sandbox.ok()) return 1;
  // Fork before any thread exists.
  const std::string onFile = sandbox.SettingsFile("KolvenUtlDmxOn"), offFile = sandbox.SettingsFile("KolvenUtlDmxOff");
  ForkedChild dmxOn = ForkChild([&](int c, int r) { return MasterWindowChild(onFile, c, r); });
  ForkedChild dmxOff = ForkChild([&](int c, int r) { return MasterWindowChild(offFile, c, r); });
  if (dmxOn.pid < 0 || dmxOff.pid < 0) return 1;

  sim::RecorderOptions o;
  o.portsDir = sandbox.ports();
  o.port = 1;
  o.dmx = sim::DmxMode::On;
  sim::Recorder onUnit(o);
  o.port = 2;
  o.dmx = sim::DmxMode::Off;
  sim::Recorder offUnit(o);
  if (!onUnit.Start() || !offUnit.Start()) return 1;
  // Each window's stored port must match its recorder, 1 with DMX on and 2 with DMX off. Both are
  // written before Go() is called on the children.
  IniFile(onFile).WriteInteger("Option", "SerPort", 1);
  IniFile(offFile).WriteInteger("Option", "SerPort", 2);

  // The real programs: KolvenSim with two units on COM5 and COM6, KolvenUtl
  // and slave monitor 1 with their ports open to them (idle at 9600 bit/s:
  // the programs cannot be told to connect from outside).
  const std::string bin = ExecutableDir();
  IniFile(sandbox.SettingsFile("KolvenUtl")).WriteInteger("Option", "SerPort", 5);
  IniFile(sandbox.SettingsFile("KolvenSlv1")).WriteInteger("Option", "SerPort", 6);
  // Two units from port 5 give COM5 and COM6, the ports just stored for the two programs. Waiting
  // for both names to appear keeps the programs from starting before their ports exist.
  const pid_t simPid = Spawn(bin + "/KolvenSim", {"--port", "5", "--units", "2", "--ports-dir", sandbox.ports()});
  const std::string com5 = sandbox.ports() + "/COM5", com6 = sandbox.ports() + "/COM6";
  if (simPid < 0 || !WaitFor([&] { return std::filesystem::exists(com5) && std::filesystem::exists(com6); }, 5s)) {
    std::fprintf(stderr, "KolvenSim did not publish COM5 and COM6\n");
    return 1;
  }
  const pid_t utlPid = Spawn(bin + "/KolvenUtl", {});
  // The masters close every slave window they find at start: this slave
  // monitor publishes its window in a folder of its own.
  const std::string slaveWindows = sandbox.root() + "/windows-slave";
  mkdir(slaveWindows.c_str(), 0700);
  const pid_t slvPid = Spawn(bin + "/KolvenSlv", {"-1"}, {"KOLVEN_WINDOWS_DIR=" + slaveWindows});

  // Both children are released before either answer is awaited, so they connect side by side.
  dmxOn.Go();
  dmxOff.Go();
  std::string line;
  const bool onRemote = dmxOn.ReadLine(line, 15000) && line == "remote";
  const bool offRemote = dmxOff.ReadLine(line, 15000) && line == "remote";
  const bool utlOpen = WaitFor([&] { return HoldsPort(utlPid, com5); }, 5s);
  const bool slvOpen = WaitFor([&] { return HoldsPort(slvPid, com6); }, 5s);
  if (!onRemote || !offRemote || !utlOpen || !slvOpen)
    std::printf("warning: dmx-on window %s, dmx-off window %s, KolvenUtl port %s, KolvenSlv port %s\n",
                onRemote ? "remote" : "NOT remote", offRemote ? "remote" : "NOT remote", utlOpen ? "open" : "NOT open",
                slvOpen ? "open" : "NOT open");
  // A failed connection does not stop the run; a 0 here marks the figures that follow as taken
  // without the full set-up.
  Result("idle_setup_ok", onRemote && offRemote && utlOpen && slvOpen ? 1 : 0);
  std::this_thread::sleep_for(2s);  // past start-up work (fonts, first paint)
  for (const pid_t pid : {utlPid, slvPid, simPid}) {
    int status = 0;
    // WNOHANG makes this return 0 at once for a child that is still running; only an ended one
    // returns its pid.
    if (waitpid(pid, &status, WNOHANG) == pid)
      std::printf("warning: process %d ended early (status %d)\n", static_cast<int>(pid), status);
  }

  const std::vector<Watched> watched = {
      {"idle_master_dmx_on", "master window, remote session, DMX reception on", dmxOn.pid},
      {"idle_master_dmx_off", "master window, remote session, DMX reception off", dmxOff.pid},
      {"idle_kolvenutl", "KolvenUtl program, port open at 9600 bit/s", utlPid},
      {"idle_kolvenslv", "KolvenSlv program (-1), port open at 9600 bit/s", slvPid},
      {"idle_kolvensim", "KolvenSim program, 2 units", simPid},
  };
  std::vector<ProcSample> a, b;
  // The clock brackets both sampling passes, and the CPU share is computed from this measured
  // time, not from the nominal number of seconds.
  const auto t0 = Clock::now();
  for (const Watched& w : watched) a.push_back(ReadProc(w.pid));
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  for (const Watched& w : watched) b.push_back(ReadProc(w.pid));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("idle CPU over %.1f s (percent of one core) and memory:\n", wall);
  ReportIdle(watched, a, b, wall);
  Result("idle_seconds", wall);
  Result("idle_polls_answered", static_cast<double>(onUnit.transcript().CommandCount("?")));

  // Both children are told to quit before either is waited for, so they shut down together.
  dmxOn.Send('q');
  dmxOff.Send('q');
  dmxOn.Stop(2000);
  dmxOff.Stop(2000);
  Terminate(utlPid, 2000);
  Terminate(slvPid, 2000);
  // Ended last, because it holds the far end of the ports the two programs have open.
  Terminate(simPid, 2000);
  return 0;
}

// --------------------------------------------------------- start-up figures

// The replica of KolvenUtl's main(): the same application set-up and window,
// plus a note of when the window's first paint began and when the event loop
// came back after it. Writes "<start ns> <painted ns>" (steady clock) to argv[2].
int RunUtlReplica(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string out = argv[2];
  // Qt sees the program name alone, not the mode and the note's path. QApplication keeps
  // references to both variables, so they must live as long as it does.
  int qargc = 1;
  char* qargv[] = {argv[0], nullptr};
  ui::PreferRoundTripFreeRepaints();
  QApplication app(qargc, qargv);
  QApplication::setApplicationName(QStringLiteral("KolvenUtl"));
  QApplication::setWindowIcon(KolvenIcon());
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  ComPortIo ports;
  host::SteadyPacer pacer;
  TKolvenForm form(SettingsFilePath(QStringLiteral("KolvenUtl")), ports, pacer);

  // An event filter runs before the window handles the event, so began is taken just ahead of
  // painting. The zero time point means no paint seen yet, which limits the note to the first one.
  // The zero timer fires once control is back in the event loop, after that paint. Returning false
  // lets every event go on to the window.
  struct FirstPaint : QObject {
    Clock::time_point began{};
    std::string out;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint && began == Clock::time_point{}) {
        began = Clock::now();
        QTimer::singleShot(0, this, [this] {
          std::ofstream(out) << began.time_since_epoch().count() << ' ' << Clock::now().time_since_epoch().count()
                             << '\n';
        });
      }
      return false;
    }
  } firstPaint;
  firstPaint.out = out;
  form.installEventFilter(&firstPaint);
  form.show();
  return QApplication::exec();
}

int RunStartupFigures(int runs, const std::string& platform) {
  Sandbox sandbox;
  if (!sandbox.ok()) return 1;
  int argc = 1;
  char name[] = "system_bench";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  // Programs started detached are adopted by this process, so it can find and end them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Set in this process's environment, which the programs launched below inherit.
  setenv("QT_QPA_PLATFORM", platform.c_str(), 1);

  // A recorder on the stored port, as at a normal start.
  sim::RecorderOptions o;
  o.portsDir = sandbox.ports();
  o.port = 1;
  sim::Recorder unit(o);
  if (!unit.Start()) return 1;
  IniFile(sandbox.SettingsFile("KolvenUtl")).WriteInteger("Option", "SerPort", 1);

  const QString bin = QString::fromStdString(ExecutableDir());
  std::vector<double> idleMs, replicaIdleMs, paintMs, paintDoneMs, rssKiB;
  double firstRun = 0;
  for (int run = 0; run < runs; ++run) {
    // The real program, until it signals idle for input.
    const auto t0 = Clock::now();
    const bool started = LaunchProgram(bin + "/KolvenUtl", {}, QString(), 1, 30000);
    const auto t1 = Clock::now();
    const std::vector<pid_t> utl = AdoptedChildren("KolvenUtl");
    // Exactly one is expected: none means the start failed, and more would leave it unclear which
    // process to measure.
    if (!started || utl.size() != 1) {
      std::fprintf(stderr, "KolvenUtl did not start (%zu processes)\n", utl.size());
      return 1;
    }
    // The first run is reported on its own and kept out of the statistics, so 10 runs give 9 idle
    // samples.
    if (run == 0) firstRun = MsBetween(t0, t1);  // caches still cold for this program
    else idleMs.push_back(MsBetween(t0, t1));
    rssKiB.push_back(static_cast<double>(ReadProc(utl[0]).rssKiB));
    for (pid_t pid : utl) Terminate(pid, 2000);

    // The replica, for the first paint.
    const std::string note = sandbox.root() + "/paint-" + std::to_string(run);
    const auto r0 = Clock::now();
    LaunchProgram(bin + "/system_bench", {QStringLiteral("utl-replica"), QString::fromStdString(note)}, QString(), 1,
                  30000);
    const auto r1 = Clock::now();
    long long began = 0, done = 0;
    // The note is written by another process at its own time, so it is reopened until both numbers
    // can be read.
    WaitFor([&] { return (std::ifstream(note) >> began >> done) && done > 0; }, 5s);
    // All three lists grow together or not at all: the first run and a replica without a note add
    // nothing.
    if (run > 0 && done > 0) {
      replicaIdleMs.push_back(MsBetween(r0, r1));
      // The steady clock counts from the same origin in every process on the machine, so the
      // replica's ticks can be set against r0. With r0 at 5,000,000,000 ns and began at
      // 5,120,000,000 ns the result is 120 ms.
      paintMs.push_back(MsBetween(r0, Clock::time_point(Clock::duration(began))));
      paintDoneMs.push_back(MsBetween(r0, Clock::time_point(Clock::duration(done))));
    }
    // This process bears the same name but is not its own child, so the search does not return it.
    for (pid_t pid : AdoptedChildren("system_bench")) Terminate(pid, 2000);
  }
  const std::string key = "startup_" + platform;
  const Stats idle = Summarise(idleMs), painted = Summarise(paintDoneMs);
  std::printf(
      "KolvenUtl start -> idle for input (%s): first run %.0f ms, then median %.0f ms, max %.0f ms "
      "over %zu runs\n",
      platform.c_str(), firstRun, idle.median, idle.max, idle.count);
  std::printf("replica start -> first paint done (%s): median %.0f ms, max %.0f ms; its idle signal: median %.0f ms\n",
              platform.c_str(), painted.median, painted.max, Summarise(replicaIdleMs).median);
  Result(key + "_first_run_ms", firstRun);
  ResultStats(key + "_idle_ms", idle);
  ResultStats(key + "_paint_begin_ms", Summarise(paintMs));
  ResultStats(key + "_paint_done_ms", painted);
  ResultStats(key + "_replica_idle_ms", Summarise(replicaIdleMs));
  // Resident memory of the real program right after its idle signal, the first run included.
  Result(key + "_rss_kib", Summarise(rssKiB).median);
  return 0;
}

}  // namespace kolven::bench
