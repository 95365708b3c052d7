// The settings writes of KolvenUtl and seven KolvenSlv closing at the same
// moment, in one folder, as eight processes.
//
//   settings_close_bench [rounds]     (default 10)
//
// Each process writes what its window writes when it closes: the master 2
// keys of [Option], the 5 placement keys and the 4 keys of the program-list
// window to KolvenUtl.INI; slave monitor n 1 key of [Option] and the 5
// placement keys to KolvenSlvn.INI. All start together (released by one pipe)
// and report how long their writes took. Modes:
//   alone:    the master's writes with nobody else writing;
//   together: the master and the seven slave monitors at once;
//   no locks: together, on a file system that refuses every lock (ENOLCK),
//             where a write must not wait for a lock it can never get.
// Figures (median over the rounds, of the slowest of the processes) go to stdout.
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ini_file.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Writer {
  std::string file;
  bool master;
};

void WriteClosingKeys(const Writer& w, int round) {
  kolven::IniFile ini(w.file);
  if (w.master) {
    ini.WriteInteger("Option", "RmtSlaves", 7);
    ini.WriteInteger("Option", "SerPort", 1);
  } else {
    ini.WriteInteger("Option", "SerPort", 2);
  }
  for (const char* key : {"WinState", "WinLeft", "WinTop", "WinWidth", "WinHeight"})
    ini.WriteInteger("General", key, round);
  if (w.master) {
    for (const char* key : {"InfoFormLeft", "InfoFormTop", "InfoFormWidth", "InfoFormHeight"})
      ini.WriteInteger("General", key, round);
  }
}

// One round: forks a process per writer, releases them together and returns
// the longest time one of them took, in milliseconds.
double Round(const std::vector<Writer>& writers, int round, bool noLocks) {
  int start[2], result[2];
  if (pipe(start) != 0 || pipe(result) != 0) std::exit(2);
  for (const Writer& w : writers) {
    if (fork() == 0) {
      close(start[1]);
      if (noLocks) kolven::IniFile::SetLockHookForTesting([] { return ENOLCK; });
      char go = 0;
      if (read(start[0], &go, 1) != 1) _exit(2);
      const auto t0 = Clock::now();
      WriteClosingKeys(w, round);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (write(result[1], &ms, sizeof ms) != sizeof ms) _exit(2);
      _exit(0);
    }
  }
  close(start[0]);
  close(result[1]);
  const std::string go(writers.size(), 'g');
  if (write(start[1], go.data(), go.size()) != static_cast<ssize_t>(go.size())) std::exit(2);
  close(start[1]);
  double slowest = 0, ms = 0;
  while (read(result[0], &ms, sizeof ms) == sizeof ms) slowest = std::max(slowest, ms);
  close(result[0]);
  while (wait(nullptr) > 0) {}
  return slowest;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  QTemporaryDir dir;
  if (!dir.isValid()) return 2;
  std::vector<Writer> all{{dir.filePath("KolvenUtl.INI").toStdString(), true}};
  for (int n = 1; n <= 7; ++n) all.push_back({dir.filePath(QString("KolvenSlv%1.INI").arg(n)).toStdString(), false});
  const std::vector<Writer> alone{all.front()};

  struct Mode {
    const char* name;
    const std::vector<Writer>* writers;
    bool noLocks;
  };
  for (const Mode& m : {Mode{"alone (master)", &alone, false}, Mode{"together (master + 7 slaves)", &all, false},
                        Mode{"together, no locks (ENOLCK)", &all, true}}) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) times.push_back(Round(*m.writers, r, m.noLocks));
    std::printf("settings writes at close, %-30s median %7.1f ms  max %7.1f ms  (%d rounds)\n", m.name, Median(times),
                *std::max_element(times.begin(), times.end()), rounds);
  }
  return 0;
}
