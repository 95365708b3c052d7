// Support for the system benchmarks: a private sandbox of folders for ports,
// windows and settings, /proc readings, forked form processes, order
// statistics and the "RESULT key value" lines the report is made from.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kolven::bench {

using Clock = std::chrono::steady_clock;

inline double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Private folders (all 0700) under a fresh temporary folder, exported through
// KOLVEN_PORTS_DIR, KOLVEN_WINDOWS_DIR, KOLVEN_SETTINGS_DIR and
// KOLVEN_SYSFS_TTY (an empty folder: none of the machine's serial ports).
// QT_QPA_PLATFORM defaults to offscreen. Removed on destruction in the process
// that made it (forked children leave it alone).
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  bool ok() const { return ok_; }
  const std::string& root() const { return root_; }
  std::string ports() const { return root_ + "/ports"; }
  std::string windows() const { return root_ + "/windows"; }
  std::string settings() const { return root_ + "/settings"; }
  // "<settings>/<base>.INI"
  std::string SettingsFile(const std::string& base) const { return settings() + "/" + base + ".INI"; }

 private:
  std::string root_;
  pid_t owner_;
  bool ok_ = false;
};

// What /proc says about one process. Zero fields when it is gone.
struct ProcSample {
  double cpuSeconds = 0;  // run time of its live threads (scheduler statistics; else utime + stime)
  long rssKiB = 0;        // VmRSS
  long hwmKiB = 0;        // VmHWM (peak resident)
};
ProcSample ReadProc(pid_t pid);
// utime + stime of `pid` from /proc/<pid>/stat, in seconds (clock ticks, 10 ms); 0 when gone.
double StatCpuSeconds(pid_t pid);
bool Alive(pid_t pid);  // true also for a zombie
bool Ended(pid_t pid);  // gone or a zombie (its files are closed)
// True when process `pid` holds open the device that the port link `link` names.
bool HoldsPort(pid_t pid, const std::string& link);

// CPU share (percent of one core) of `pids` together between two readings.
double CpuPercent(const std::vector<ProcSample>& before, const std::vector<ProcSample>& after, double wallSeconds);

// A child process forked from this one before any thread exists. The child
// blocks until Go(), then runs `body(control, report)` and _exits with its
// result: `control` is readable by the child (the parent's commands, EOF when
// the parent goes), `report` is written by the child (text lines for the parent).
struct ForkedChild {
  pid_t pid = -1;
  int goFd = -1;       // parent: write end of the start pipe
  int controlFd = -1;  // parent: write end of the control pipe
  int reportFd = -1;   // parent: read end of the report pipe
  void Go();
  void Send(char command);                          // one byte on the control pipe
  bool ReadLine(std::string& line, int timeoutMs);  // one report line (without '\n')
  void Stop(int graceMs);                           // SIGTERM, wait, SIGKILL; reaps
};
ForkedChild ForkChild(const std::function<int(int control, int report)>& body);

// Writes a line (a '\n' is added) to `fd` completely.
void WriteLine(int fd, const std::string& line);

// Starts `program` with `args` (argv[1..]) and the current environment, with
// `overrides` ("NAME=value") replacing or adding variables. -1 on failure.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& overrides = {});
// SIGTERM, then SIGKILL after `graceMs`; reaps it when it is our child.
void Terminate(pid_t pid, int graceMs);

// Order statistics over a copy of `values` (empty: 0).
struct Stats {
  double min = 0, median = 0, p95 = 0, max = 0, mean = 0;
  std::size_t count = 0;
};
Stats Summarise(std::vector<double> values);

// "RESULT <key> <value>" on stdout: the lines the report is made from.
void Result(const std::string& key, double value);
void ResultText(const std::string& key, const std::string& text);
void ResultStats(const std::string& key, const Stats& s);  // key.median, key.p95, ...

// The folder of the running executable (where KolvenUtl, KolvenSlv and KolvenSim live).
std::string ExecutableDir();

}  // namespace kolven::bench
