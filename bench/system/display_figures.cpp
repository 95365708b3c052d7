// Idle CPU on a real X server: the real KolvenUtl starts its seven real
// KolvenSlv (as a user's settings ask it to), each window is connected by a
// click on its connect button, as its user would, and all eight then run
// remote sessions with emulated units reporting DMX reception. Beside them a
// real KolvenSlv with its port open and no session. Needs DISPLAY (scripts/
// bench.sh starts a private Xvfb); the windows draw on it as on a desktop.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStyleFactory>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "bench_support.h"
#include "steady_pacer.h"
#include "com_port_io.h"
#include "ded_eza_form.h"
#include "figures.h"
#include "glyph_button.h"
#include "ini_file.h"
#include "kolven_contract.h"
#include "kolven_form.h"
#include "recorder.h"
#include "window_directory.h"

namespace kolven::bench {
namespace {

using namespace std::chrono_literals;
constexpr int kSlaves = 7;

double LoadAverage() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return done();
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The connect buttons' centres in their windows, taken from windows of the
// same kinds made here (offscreen, never shown, no port).
struct ConnectButtons {
  QPoint master, slave;
};
ConnectButtons FindConnectButtons(const QString& scratch) {
  ComPortIo ports;
  host::SteadyPacer pacer;
  TKolvenForm master(QDir(scratch).filePath(QStringLiteral("probe.INI")), ports, pacer);
  TDedEzaForm slave(
      QStringLiteral("-7"), [&scratch](const QString& base) { return QDir(scratch).filePath(base + ".INI"); }, ports,
      pacer);
  return {master.BitBtn8->mapTo(&master, master.BitBtn8->rect().center()),
          slave.BitBtn8->mapTo(&slave, slave.BitBtn8->rect().center())};
}

// The visible X window of process `pid`, or an empty text.
QString XWindowOf(qint64 pid) {
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--pid"), QString::number(pid)});
  xdotool.waitForFinished(5000);
  const QStringList ids = QString::fromLatin1(xdotool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  return ids.size() == 1 ? ids.front() : QString();
}

// Clicks the connect button at `button` in the window of process `pid` until
// `unit` is in remote mode (a click while the window still settles may go
// astray; a click on a connected window does nothing).
bool ClickConnect(qint64 pid, QPoint button, const sim::Recorder& unit) {
  QString window;
  if (!WaitUntil([&] { return !(window = XWindowOf(pid)).isEmpty(); }, 10s)) return false;
  for (int click = 0; click < 5; ++click) {
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(button.x()),
                       QString::number(button.y()), QStringLiteral("click"), QStringLiteral("1")});
    if (unit.WaitForRemote(true, 3000ms)) return true;
  }
  return false;
}

std::unique_ptr<sim::Recorder> StartUnit(const Sandbox& sandbox, unsigned port) {
  sim::RecorderOptions o;
  o.portsDir = sandbox.ports();
  o.port = port;
  o.dmx = sim::DmxMode::On;
  auto unit = std::make_unique<sim::Recorder>(o);
  if (!unit->Start()) {
    std::fprintf(stderr, "emulator COM%u: %s\n", port, unit->LastError().c_str());
    return nullptr;
  }
  return unit;
}

}  // namespace

int RunDisplayFigures(int seconds) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "display: no DISPLAY (run it under an X server)\n");
    return 2;
  }
  Sandbox sandbox;
  if (!sandbox.ok()) return 1;
  int argc = 1;
  char name[] = "system_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);  // offscreen, for the probes and the window directory
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  const QString scratch = QString::fromStdString(sandbox.root() + "/probe");
  QDir().mkpath(scratch);
  const ConnectButtons buttons = FindConnectButtons(scratch);

  // Units on COM1 (the front panel), COM2..COM8 (slaves 1..7), COM9 (the
  // monitor without a session), all reporting DMX reception.
  std::vector<std::unique_ptr<sim::Recorder>> units;
  for (unsigned port = 1; port <= kSlaves + 2; ++port) {
    units.push_back(StartUnit(sandbox, port));
    if (!units.back()) return 1;
  }
  IniFile master(sandbox.SettingsFile("KolvenUtl"));
  master.WriteInteger("Option", "SerPort", 1);
  master.WriteInteger("Option", "RmtSlaves", kSlaves);
  // High on the screen, so that the seven windows stacked under it fit on it too.
  master.WriteInteger("General", "WinLeft", 40);
  master.WriteInteger("General", "WinTop", 20);
  for (int n = 1; n <= kSlaves; ++n)
    IniFile(sandbox.SettingsFile("KolvenSlv" + std::to_string(n))).WriteInteger("Option", "SerPort", n + 1);

  // The real programs draw on the X server.
  const std::string bin = ExecutableDir();
  const pid_t utlPid = Spawn(bin + "/KolvenUtl", {}, {"QT_QPA_PLATFORM=xcb"});
  std::vector<pid_t> slaves(kSlaves, -1);
  const bool started = WaitUntil(
      [&] {
        for (int n = 1; n <= kSlaves; ++n) {
          const auto window = FindWindow(QString::fromLatin1(kSlaveWindowClass), SlaveCaption(n));
          if (!window) return false;
          slaves[static_cast<std::size_t>(n - 1)] = static_cast<pid_t>(window->pid);
        }
        return true;
      },
      60s);
  if (utlPid < 0 || !started) {
    std::fprintf(stderr, "KolvenUtl did not start its seven slave monitors\n");
    Terminate(utlPid, 5000);
    return 1;
  }

  // The monitor without a session: settings and window directory of its own
  // (the front panel must not take it for one of its slaves).
  const std::string loneRoot = sandbox.root() + "/lone";
  for (const char* sub : {"", "/settings", "/windows"}) mkdir((loneRoot + sub).c_str(), 0700);
  IniFile lone(loneRoot + "/settings/KolvenSlv1.INI");
  lone.WriteInteger("Option", "SerPort", kSlaves + 2);
  lone.WriteInteger("General", "WinLeft", 40);  // below the stack: no click meant for a slave lands on it
  lone.WriteInteger("General", "WinTop", 900);
  const pid_t lonePid = Spawn(bin + "/KolvenSlv", {"-1"},
                              {"QT_QPA_PLATFORM=xcb", "KOLVEN_SETTINGS_DIR=" + loneRoot + "/settings",
                               "KOLVEN_WINDOWS_DIR=" + loneRoot + "/windows"});

  // The floor, on the same X server in the same window of time: what the
  // tick the windows need costs any program here.
  const std::vector<std::string> floorKinds = {"wake", "timer", "flicker"};
  std::vector<pid_t> floors;
  for (const std::string& kind : floorKinds)
    floors.push_back(Spawn(bin + "/system_bench", {"floor", kind}, {"QT_QPA_PLATFORM=xcb"}));

  int remote = ClickConnect(utlPid, buttons.master, *units[0]) ? 1 : 0;
  for (int n = 1; n <= kSlaves; ++n)
    remote += ClickConnect(slaves[static_cast<std::size_t>(n - 1)], buttons.slave, *units[static_cast<std::size_t>(n)])
                  ? 1
                  : 0;
  const bool loneOpen =
      WaitUntil([&] { return HoldsPort(lonePid, sandbox.ports() + "/COM" + std::to_string(kSlaves + 2)); }, 10s);
  for (std::size_t i = 0; i < units.size() - 1; ++i)
    if (!units[i]->WaitForRemote(true, 0ms)) std::printf("warning: the window on COM%zu did not connect\n", i + 1);
  if (remote != kSlaves + 1 || !loneOpen)
    std::printf("warning: %d of 8 windows in remote sessions; the lone monitor's port %s\n", remote,
                loneOpen ? "open" : "NOT open");
  std::this_thread::sleep_for(2s);  // past the connects' repaints

  std::vector<pid_t> all = {utlPid};
  all.insert(all.end(), slaves.begin(), slaves.end());
  all.push_back(lonePid);
  all.insert(all.end(), floors.begin(), floors.end());
  const std::size_t loneAt = kSlaves + 1;
  const double loadStart = LoadAverage();
  std::vector<ProcSample> a, b;
  const auto t0 = Clock::now();
  for (pid_t pid : all) a.push_back(ReadProc(pid));
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  for (pid_t pid : all) b.push_back(ReadProc(pid));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double loadEnd = LoadAverage();

  int alive = 0;
  for (pid_t pid : all) alive += Ended(pid) ? 0 : 1;
  if (alive != static_cast<int>(all.size()))
    std::printf("warning: only %d of %zu programs still running\n", alive, all.size());
  const auto one = [&](std::size_t i) { return CpuPercent({a[i]}, {b[i]}, wall); };
  const std::vector<ProcSample> eightA(a.begin(), a.begin() + kSlaves + 1), eightB(b.begin(), b.begin() + kSlaves + 1);
  const double total = CpuPercent(eightA, eightB, wall);
  std::printf("idle on the X server %s over %.1f s (load average %.2f at the start, %.2f at the end):\n",
              qgetenv("DISPLAY").constData(), wall, loadStart, loadEnd);
  std::printf("  KolvenUtl, remote session, DMX on:       %.3f %%\n", one(0));
  double slaveMax = 0;
  for (int n = 1; n <= kSlaves; ++n) {
    const double cpu = one(static_cast<std::size_t>(n));
    slaveMax = std::max(slaveMax, cpu);
    std::printf("  KolvenSlv %d, remote session, DMX on:     %.3f %%\n", n, cpu);
    Result("display_slave" + std::to_string(n) + "_cpu_pct", cpu);
  }
  std::printf("  the eight together:                      %.3f %%\n", total);
  std::printf("  KolvenSlv, port open, no session:        %.3f %%\n", one(loneAt));
  for (std::size_t i = 0; i < floors.size(); ++i) {
    std::printf("  floor: %-8s                         %.3f %%\n", floorKinds[i].c_str(), one(loneAt + 1 + i));
    Result("display_floor_" + floorKinds[i] + "_cpu_pct", one(loneAt + 1 + i));
  }
  Result("display_master_cpu_pct", one(0));
  Result("display_slave_max_cpu_pct", slaveMax);
  Result("display_total_cpu_pct", total);
  Result("display_lone_cpu_pct", one(loneAt));
  Result("display_remote", remote);
  Result("display_seconds", wall);
  Result("display_load_start", loadStart);
  Result("display_load_end", loadEnd);

  for (pid_t pid : floors) Terminate(pid, 500);
  Terminate(lonePid, 2000);
  Terminate(utlPid, 5000);  // closes its slave monitors as at exit
  for (pid_t pid : slaves) {
    WaitUntil([pid] { return Ended(pid); }, 5s);
    if (!Ended(pid)) Terminate(pid, 500);
  }
  return remote == kSlaves + 1 && alive == static_cast<int>(all.size()) ? 0 : 1;
}

}  // namespace kolven::bench
