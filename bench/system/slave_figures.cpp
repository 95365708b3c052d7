// Seven slave monitors under a master window.
//   slaves: the master window (the real TKolvenForm in a forked bench process,
//           in a remote session) chooses 7 slaves; timed around
//           SlvComboBoxChange, then until all seven windows are found in the
//           window directory at their slots. The seven real KolvenSlv
//           processes it started (their ports open at 9600 bit/s to emulated
//           units) and the master are then measured idle.
//   fleet:  the master and seven slave monitor windows, all in remote sessions
//           with emulated units (each window in a forked bench process: the
//           real programs cannot be told to connect from outside).
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTimer>
#include <algorithm>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

#include "bench_support.h"
#include "steady_pacer.h"
#include "com_port_io.h"
#include "figures.h"
#include "ini_file.h"
#include "kolven_form.h"
#include "recorder.h"
#include "slave_monitors.h"
#include "window_directory.h"

namespace kolven::bench {
namespace {

using namespace std::chrono_literals;
// Also the SlvComboBox index the master selects, so entry n of that box has to stand for n slaves.
// Several printed texts say 7 or 8 literally and do not follow this constant.
constexpr int kSlaves = 7;

// Polls `done` while running this thread's Qt events, so windows in the same process keep working
// during the wait. A false result means the condition still did not hold after `ms` milliseconds.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    // The deadline is looked at after a failed check, so one last call decides: a condition that
    // came true in between still counts.
    if (Clock::now() > deadline) return done();
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// All seven slave windows are published and stand at their slots under `form`.
bool AllStacked(TKolvenForm& form, std::vector<pid_t>* pids) {
  // Refilled on every poll. If slave 3 is the first one missing, the list holds two pids, so it is
  // complete only when the function returns true.
  if (pids) pids->clear();
  for (int n = 1; n <= kSlaves; ++n) {
    const auto window = FindWindow(kSlaveWindowClass, SlaveCaption(n));
    if (!window) return false;
    // The slot is computed from the window's own height, so the rectangle is read first. The
    // comparison is exact: a window one pixel off does not count as stacked.
    const auto rect = GetWindowRect(*window);
    if (!rect || *rect != SlaveSlot(form.frameGeometry(), n, rect->height())) return false;
    if (pids) pids->push_back(static_cast<pid_t>(window->pid));
  }
  return true;
}

// The master side of the "slaves" mode (a forked child).
int MasterWithSlavesChild(const std::string& settingsFile, int runs, int control, int report) {
  // QApplication keeps referring to argc and argv, so they are locals of the function that also
  // runs the event loop and outlive `app`.
  int argc = 1;
  char name[] = "KolvenUtl";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KolvenUtl"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // Declared before the form, so that they are destroyed after it.
  ComPortIo ports;
  host::SteadyPacer pacer;
  TKolvenForm form(QString::fromStdString(settingsFile), ports, pacer);
  form.move(40, 40);
  form.show();
  // An enabled connect action is taken as the sign that the port is open. The parent treats the
  // "error" line as the end of the reports.
  if (!WaitUntil([&] { return form.ConnectAction->isEnabled(); }, 5000)) {
    WriteLine(report, "error the master did not open its port");
    return 1;
  }
  // The condition is never true, so this simply runs the event loop for about 100 ms; the false
  // result is expected and ignored.
  WaitUntil([] { return false; }, 100);  // the start-up work posted by the show
  form.ConnectAction->trigger();
  // Asked right after the trigger without a wait, so connecting has to be finished by the time
  // trigger() returns.
  if (!form.session().Remote()) {
    WriteLine(report, "error the master did not connect");
    return 1;
  }

  std::vector<pid_t> pids;
  for (int run = 0; run < runs; ++run) {
    form.SlvComboBox->setCurrentIndex(kSlaves);
    const auto t0 = Clock::now();
    form.SlvComboBoxChange();  // blocks while the slaves start
    const auto t1 = Clock::now();
    // Both times count from t0, so the second includes the first. After a timeout it also holds
    // the 5 s spent waiting, and the 0 at the end of the line marks it.
    const bool stacked = WaitUntil([&] { return AllStacked(form, &pids); }, 5000);
    const auto t2 = Clock::now();
    std::ostringstream line;
    // RunSlaveFigures parses this line by position: "run", ms until the call returned, ms until
    // stacked, then 1 or 0.
    line << "run " << MsBetween(t0, t1) << ' ' << MsBetween(t0, t2) << ' ' << (stacked ? 1 : 0);
    WriteLine(report, line.str());
    // The last run leaves its slaves running, because the parent measures them idle next.
    if (run + 1 == runs) break;
    // "無し": every slave closes; wait until their processes have ended and let go of their ports.
    const std::vector<pid_t> old = pids;
    form.SlvComboBox->setCurrentIndex(0);
    form.SlvComboBoxChange();
    // The result is ignored: after 10 s the next run starts even if a process is still there.
    WaitUntil(
        [&] {
          for (pid_t pid : old)
            if (!Ended(pid)) return false;
          return true;
        },
        10000);
  }
  std::ostringstream line;
  // Sends the pids of the last run, in slave order 1..7 when all were found.
  line << "ready";
  for (pid_t pid : pids) line << ' ' << pid;
  WriteLine(report, line.str());

  auto* notifier = new QSocketNotifier(control, QSocketNotifier::Read, &form);
  QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form, notifier] {
    // The byte on the control descriptor is not read here, so it stays readable; without disabling
    // the notifier, the slot would be called again and again.
    notifier->setEnabled(false);
    form.close();  // closes slaves 1..7 as at exit
    QTimer::singleShot(200, qApp, &QCoreApplication::quit);
  });
  return QApplication::exec();
}

void WriteSlaveSettings(const Sandbox& sandbox) {
  // Slave n gets port n + 1, the same numbering StartUnits uses: slave 1 on COM2, slave 7 on COM8.
  for (int n = 1; n <= kSlaves; ++n)
    IniFile(sandbox.SettingsFile("KolvenSlv" + std::to_string(n))).WriteInteger("Option", "SerPort", n + 1);
}

// Units on COM1 (the master) and COM2..COM8 (slaves 1..7).
std::vector<std::unique_ptr<sim::Recorder>> StartUnits(const Sandbox& sandbox) {
  std::vector<std::unique_ptr<sim::Recorder>> units;
  for (int port = 1; port <= kSlaves + 1; ++port) {
    sim::RecorderOptions o;
    o.portsDir = sandbox.ports();
    o.port = static_cast<unsigned>(port);
    o.dmx = sim::DmxMode::On;
    units.push_back(std::make_unique<sim::Recorder>(o));
    if (!units.back()->Start()) {
      std::fprintf(stderr, "emulator COM%d: %s\n", port, units.back()->LastError().c_str());
      // All or nothing: one failed port drops the units already started, and callers test for an
      // empty vector.
      units.clear();
      break;
    }
  }
  return units;
}

// Keeps the order of `pids`, so entry i of two readings belongs to the same process and their
// difference is its use.
std::vector<ProcSample> ReadAll(const std::vector<pid_t>& pids) {
  std::vector<ProcSample> s;
  for (pid_t pid : pids) s.push_back(ReadProc(pid));
  return s;
}

}  // namespace

int RunSlaveFigures(int runs, int seconds) {
  Sandbox sandbox;
  if (!sandbox.ok()) return 1;
  const std::string masterFile = sandbox.SettingsFile("KolvenUtl");
  // Forked before StartUnits, so the child does not inherit the emulators.
  ForkedChild master = ForkChild([&](int c, int r) { return MasterWithSlavesChild(masterFile, runs, c, r); });
  if (master.pid < 0) return 1;
  auto units = StartUnits(sandbox);
  if (units.empty()) return 1;
  IniFile(masterFile).WriteInteger("Option", "SerPort", 1);
  WriteSlaveSettings(sandbox);
  // Sent last, once the ports exist and the settings files name them.
  master.Go();

  std::vector<double> startMs, stackedMs;
  int stackedRuns = 0;
  std::vector<pid_t> slaves;
  std::string line;
  while (master.ReadLine(line, 60000)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "run") {
      double start = 0, stacked = 0;
      int ok = 0;
      in >> start >> stacked >> ok;
      startMs.push_back(start);
      stackedMs.push_back(stacked);
      stackedRuns += ok;
      std::printf(
          "choose 7 slaves: SlvComboBoxChange returned after %.0f ms, all seven at their slots after %.0f ms%s\n",
          start, stacked, ok ? "" : " (NOT all found at their slots)");
    } else if (word == "ready") {
      for (pid_t pid; in >> pid;) slaves.push_back(pid);
      break;
    } else {
      // Any other word, such as "error", ends the reading. `slaves` then stays empty, so the idle
      // measurement is skipped.
      std::fprintf(stderr, "master: %s\n", line.c_str());
      break;
    }
  }
  ResultStats("slaves_start_ms", Summarise(startMs));
  ResultStats("slaves_stacked_ms", Summarise(stackedMs));
  Result("slaves_stacked_runs", stackedRuns);
  Result("slaves_runs", static_cast<double>(startMs.size()));

  if (slaves.size() == kSlaves) {
    int open = 0;
    // Slave n is at index n - 1 and should hold COM n + 1: slaves[0] COM2, slaves[6] COM8.
    for (int n = 1; n <= kSlaves; ++n)
      open +=
          HoldsPort(slaves[static_cast<std::size_t>(n - 1)], sandbox.ports() + "/COM" + std::to_string(n + 1)) ? 1 : 0;
    std::this_thread::sleep_for(2s);  // past the slaves' start-up work
    std::vector<pid_t> all = slaves;
    // The master goes first, which is why a[0] and b[0] are its samples below.
    all.insert(all.begin(), master.pid);
    const auto t0 = Clock::now();
    const auto a = ReadAll(all);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto b = ReadAll(all);
    // Wall time runs from before the first reading to after the second, so it is slightly more
    // than `seconds`.
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double masterCpu = CpuPercent({a[0]}, {b[0]}, wall);
    const double total = CpuPercent(a, b, wall);
    int alive = 0;
    for (pid_t pid : all) alive += Ended(pid) ? 0 : 1;
    if (alive != kSlaves + 1) std::printf("warning: only %d of 8 processes still running\n", alive);
    long rss = 0;
    // VmRSS includes shared pages, so memory shared by several processes is counted once for each
    // of them.
    for (const ProcSample& s : b) rss += s.rssKiB;
    std::printf(
        "idle: master (remote, DMX on) %.3f %% + seven KolvenSlv (ports open at 9600 bit/s: %d of 7) "
        "= %.3f %% of one core over %.1f s; VmRSS together %.1f MiB\n",
        masterCpu, open, total, wall, static_cast<double>(rss) / 1024.0);
    Result("slaves_idle_total_cpu_pct", total);
    Result("slaves_idle_master_cpu_pct", masterCpu);
    Result("slaves_idle_ports_open", open);
    Result("slaves_idle_rss_kib", static_cast<double>(rss));
    Result("slaves_slave_rss_kib", static_cast<double>(b.back().rssKiB));
  }

  // The master closes its slaves itself on 'q'. Each one gets up to 5 s to end before it is
  // terminated, and the master is stopped last.
  master.Send('q');
  for (pid_t pid : slaves) {
    const auto deadline = Clock::now() + 5s;
    while (!Ended(pid) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    if (!Ended(pid)) Terminate(pid, 500);
  }
  master.Stop(2000);
  // Success needs at least one run and all runs stacked; the idle figures do not change the
  // result.
  return stackedRuns == static_cast<int>(startMs.size()) && !startMs.empty() ? 0 : 1;
}

int RunFleetFigures(int seconds) {
  Sandbox sandbox;
  if (!sandbox.ok()) return 1;
  const std::string masterFile = sandbox.SettingsFile("KolvenUtl");
  std::vector<ForkedChild> children;
  // The master must be the first child: index 0 is read as the master below, and 1..7 as the
  // slaves.
  children.push_back(ForkChild([&](int c, int r) { return MasterWindowChild(masterFile, c, r); }));
  // The master closes every slave window it finds at start: these windows
  // publish themselves in a folder of their own.
  const std::string slaveWindows = sandbox.root() + "/windows-slaves";
  mkdir(slaveWindows.c_str(), 0700);
  for (int n = 1; n <= kSlaves; ++n)
    children.push_back(ForkChild([n, &slaveWindows](int c, int r) {
      // Set inside the forked child, so neither the parent nor the master sees the other folder.
      setenv("KOLVEN_WINDOWS_DIR", slaveWindows.c_str(), 1);
      return SlaveWindowChild(n, c, r);
    }));
  auto units = StartUnits(sandbox);
  if (units.empty()) return 1;
  IniFile(masterFile).WriteInteger("Option", "SerPort", 1);
  WriteSlaveSettings(sandbox);

  std::vector<pid_t> pids;
  int remote = 0;
  // All children are started before any is waited for, so they come up in parallel.
  for (ForkedChild& child : children) {
    child.Go();
    pids.push_back(child.pid);
  }
  for (ForkedChild& child : children) {
    std::string line;
    // A window that reports something else or nothing is left out of `remote` but is still
    // measured.
    remote += child.ReadLine(line, 15000) && line == "remote" ? 1 : 0;
  }
  std::this_thread::sleep_for(2s);
  const auto t0 = Clock::now();
  const auto a = ReadAll(pids);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto b = ReadAll(pids);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double total = CpuPercent(a, b, wall);
  const double master = CpuPercent({a[0]}, {b[0]}, wall);
  int alive = 0;
  for (pid_t pid : pids) alive += Ended(pid) ? 0 : 1;
  if (alive != static_cast<int>(pids.size())) std::printf("warning: only %d of 8 windows still running\n", alive);
  Result("fleet_alive", alive);
  std::printf(
      "idle: master + seven slave monitor windows, %d of 8 in remote sessions (DMX on): %.3f %% of one core "
      "together (master %.3f %%) over %.1f s\n",
      remote, total, master, wall);
  double slaveMax = 0;
  for (std::size_t i = 1; i < pids.size(); ++i) {
    const double one = CpuPercent({a[i]}, {b[i]}, wall);
    slaveMax = std::max(slaveMax, one);
    std::printf("  slave monitor window %zu: %.3f %%\n", i, one);
  }
  Result("fleet_slave_max_cpu_pct", slaveMax);
  Result("fleet_total_cpu_pct", total);
  Result("fleet_master_cpu_pct", master);
  Result("fleet_remote", remote);
  // All are told to quit before the first Stop, so they close at the same time.
  for (ForkedChild& child : children) child.Send('q');
  for (ForkedChild& child : children) child.Stop(2000);
  return remote == kSlaves + 1 && alive == kSlaves + 1 ? 0 : 1;
}

}  // namespace kolven::bench
