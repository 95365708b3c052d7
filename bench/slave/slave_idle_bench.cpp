// Resident memory and idle CPU of slave monitors, measured from outside
// through /proc while emulated slave units run in this process.
//
//   slave_idle_bench [seconds]     (default 10)
//
// Two processes are measured side by side, offscreen:
//   remote: the slave monitor window (the same form and session KolvenSlv
//           runs) in a child process that connects at start, so it runs a
//           remote session at 57600 bit/s: receiving lines, polling every
//           second, the indicator flickering with DMX reception;
//   idle:   the real KolvenSlv program, port open at 9600 bit/s, no session.
// Target: under 0.5 % of one core each. Figures go to stdout.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "steady_pacer.h"
#include "com_port_io.h"
#include "ded_eza_form.h"
#include "ini_file.h"
#include "recorder.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct Sample {
  double cpuSeconds = 0;  // utime + stime
  long rssKiB = 0;
};

Sample Read(pid_t pid) {
  Sample s;
  if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
    char buf[1024] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // Fields after the command name in parentheses; utime and stime are 14 and 15.
    const char* p = std::strrchr(buf, ')');
    unsigned long utime = 0, stime = 0;
    if (p && std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
      s.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmRSS: %ld kB", &s.rssKiB) == 1) break;
    std::fclose(f);
  }
  return s;
}

// The child of the remote measurement: the slave monitor's window, connected
// once the event loop runs. Waits for a byte on `go` before it starts.
[[noreturn]] void RunConnectedForm(int go, const QString& folder) {
  char byte = 0;
  if (read(go, &byte, 1) != 1) _exit(1);
  int argc = 1;
  char name[] = "KolvenSlv";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KolvenSlv"));
  kolven::ComPortIo ports;
  kolven::host::SteadyPacer pacer;
  kolven::TDedEzaForm form(
      QStringLiteral("-1"), [folder](const QString& baseName) { return QDir(folder).filePath(baseName + ".INI"); },
      ports, pacer);
  form.show();
  QTimer::singleShot(0, &form, [&form] { form.ConnectAction->trigger(); });
  _exit(QApplication::exec());
}

pid_t Spawn(const std::string& program, const std::string& argument) {
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

void Report(const char* what, pid_t pid, const Sample& a, const Sample& b, double wallSeconds) {
  const double percent = 100.0 * (b.cpuSeconds - a.cpuSeconds) / wallSeconds;
  std::printf("%-7s pid %-7d  cpu %6.3f %% of one core over %.1f s   VmRSS %ld KiB (%.1f MiB)   %s\n", what,
              static_cast<int>(pid), percent, wallSeconds, b.rssKiB, static_cast<double>(b.rssKiB) / 1024.0,
              percent < 0.5 ? "within the 0.5 % target" : "ABOVE the 0.5 % target");
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  const QString folder = dir.path();
  QDir().mkpath(folder + "/ports");
  QDir().mkpath(folder + "/no-devices");
  QDir().mkpath(folder + "/windows");
  QFile::setPermissions(folder + "/windows", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setenv("KOLVEN_PORTS_DIR", (folder + "/ports").toLocal8Bit().constData(), 1);
  setenv("KOLVEN_SYSFS_TTY", (folder + "/no-devices").toLocal8Bit().constData(), 1);
  setenv("KOLVEN_WINDOWS_DIR", (folder + "/windows").toLocal8Bit().constData(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // Fork before any thread exists; the child waits until the unit is there.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 1;
  const pid_t remotePid = fork();
  if (remotePid == 0) {
    close(pipeFds[1]);
    RunConnectedForm(pipeFds[0], folder);
  }
  close(pipeFds[0]);

  kolven::sim::RecorderOptions o;
  o.portsDir = (folder + "/ports").toStdString();
  o.dmx = std::getenv("BENCH_DMX_OFF") ? kolven::sim::DmxMode::Off : kolven::sim::DmxMode::On;
  o.port = 4;
  kolven::sim::Recorder remoteUnit(o);
  o.port = 5;
  kolven::sim::Recorder idleUnit(o);
  if (!remoteUnit.Start() || !idleUnit.Start()) {
    std::fprintf(stderr, "cannot start the emulated units: %s\n", remoteUnit.LastError().c_str());
    return 1;
  }
  kolven::IniFile((folder + "/KolvenSlv1.INI").toStdString()).WriteInteger("Option", "SerPort", 4);
  kolven::IniFile((folder + "/KolvenSlv2.INI").toStdString()).WriteInteger("Option", "SerPort", 5);

  // The real program, copied so that its settings file is the one above.
  const QString program = folder + "/KolvenSlv";
  QFile::copy(QStringLiteral(KOLVEN_SLV_EXE), program);
  const pid_t idlePid = Spawn(program.toStdString(), "-2");

  const char go = 1;
  if (write(pipeFds[1], &go, 1) != 1) return 1;
  close(pipeFds[1]);

  const bool remote = remoteUnit.WaitForRemote(true, 10s);
  const bool idleOpen = idleUnit.WaitForHostRate(9600, 10s);
  std::printf("slave monitor idle figures (offscreen, %d s)\n", seconds);
  if (!remote || !idleOpen || idlePid < 0)
    std::printf("warning: remote session %s, idle port %s\n", remote ? "up" : "NOT up", idleOpen ? "open" : "NOT open");
  std::this_thread::sleep_for(2s);  // past start-up work (fonts, first paint)

  const auto t0 = std::chrono::steady_clock::now();
  const Sample r0 = Read(remotePid), i0 = Read(idlePid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const Sample r1 = Read(remotePid), i1 = Read(idlePid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  Report("remote", remotePid, r0, r1, wall);
  Report("idle", idlePid, i0, i1, wall);
  std::printf("status polls answered during the run: %zu\n", remoteUnit.transcript().CommandCount("?"));

  for (const pid_t pid : {remotePid, idlePid}) {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  return 0;
}
