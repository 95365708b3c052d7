/*
 * Gives a benchmark its own folders and environment, starts and ends the processes it measures,
 * and turns their /proc readings and timings into printed results. A Sandbox has to exist before
 * ForkChild or Spawn is called, because children pick up its folders from this process's
 * environment. A forked child runs a function of this same program and is steered over three
 * pipes, while Spawn starts another executable; both can be ended through Terminate. CPU load
 * comes from two rounds of ReadProc handed to CpuPercent, and series of values go through
 * Summarise to ResultStats.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <thread>

extern char** environ;

namespace kolven::bench {

// ---------------------------------------------------------------- sandbox

Sandbox::Sandbox() : owner_(getpid()) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the X characters in place, so afterwards
  // the pattern holds the real folder name.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kolven-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) return;  // mkdtemp makes it 0700
  // Set before the subfolders are made, so that the destructor also removes a half-built tree when
  // a mkdir fails and ok_ stays false.
  root_ = pattern;
  for (const char* sub : {"/ports", "/windows", "/settings", "/no-sysfs"})
    if (mkdir((root_ + sub).c_str(), 0700) != 0) return;
  setenv("KOLVEN_PORTS_DIR", ports().c_str(), 1);
  setenv("KOLVEN_WINDOWS_DIR", windows().c_str(), 1);
  setenv("KOLVEN_SETTINGS_DIR", settings().c_str(), 1);
  setenv("KOLVEN_SYSFS_TTY", (root_ + "/no-sysfs").c_str(), 1);
  // The final 0 keeps a platform the caller has already chosen; the folder variables above are
  // overwritten.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ok_ = true;
}

Sandbox::~Sandbox() {
  // A forked child holds a copy of this object, and without the owner check its destructor would
  // delete the folders the parent is still using.
  if (root_.empty() || getpid() != owner_) return;
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

// ------------------------------------------------------------------ /proc

// CPU time of all live threads of `pid` in seconds, to the nanosecond (the
// scheduler's run time); negative when the kernel does not keep it.
double ScheduledSeconds(const std::string& base) {
  std::error_code ec;
  double total = 0;
  bool any = false;
  // If the task folder cannot be opened, the error code form yields an empty range, and the
  // function returns -1.
  for (const auto& task : std::filesystem::directory_iterator(base + "/task", ec)) {
    std::FILE* f = std::fopen((task.path().string() + "/schedstat").c_str(), "r");
    // A thread can end between the listing and this open; it is skipped.
    if (!f) continue;
    unsigned long long runNs = 0;
    if (std::fscanf(f, "%llu", &runNs) == 1) {
      total += static_cast<double>(runNs) / 1e9;
      any = true;
    }
    std::fclose(f);
  }
  // Tells a real total of zero from having read nothing; -1 sends ReadProc to the clock tick
  // figures.
  return any ? total : -1;
}

double StatCpuSeconds(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buf[1024] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // The fields after the command name in parentheses; utime and stime are 14 and 15.
  const char* p = std::strrchr(buf, ')');
  unsigned long utime = 0, stime = 0;
  // The search from the right copes with a command name that itself contains spaces or
  // parentheses. p + 2 lands on field 3, the state letter, and eleven skipped fields lead to field
  // 14. With 100 ticks per second, utime 200 and stime 50 give 2.5 s.
  if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return 0;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

ProcSample ReadProc(pid_t pid) {
  ProcSample s;
  const std::string base = "/proc/" + std::to_string(pid);
  s.cpuSeconds = ScheduledSeconds(base);
  // Without scheduler statistics: utime + stime.
  if (s.cpuSeconds < 0) s.cpuSeconds = StatCpuSeconds(pid);
  if (FILE* f = std::fopen((base + "/status").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      // Both patterns are tried on each line; sscanf stores a number only where the label matches,
      // so a missing label leaves its field at 0.
      std::sscanf(line, "VmRSS: %ld kB", &s.rssKiB);
      std::sscanf(line, "VmHWM: %ld kB", &s.hwmKiB);
    }
    std::fclose(f);
  }
  return s;
}

// Signal 0 delivers nothing and only checks that the process can be signalled. Zero and negative
// values are excluded because kill takes them as process groups.
bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

bool Ended(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return true;
  char buf[512] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  const char* p = std::strrchr(buf, ')');
  // In "12 (name) Z 1", p points at the closing parenthesis and p[2] is the state letter: Z is a
  // zombie, X is dead.
  return !p || p[1] == '\0' || p[2] == 'Z' || p[2] == 'X';
}

bool HoldsPort(pid_t pid, const std::string& link) {
  std::error_code ec;
  // The fd entries in /proc point at the final device path, so the port link is resolved fully
  // before comparing. A dangling link gives false.
  const auto device = std::filesystem::canonical(link, ec);
  if (ec) return false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code ec2;
    if (std::filesystem::read_symlink(entry.path(), ec2) == device) return true;
  }
  return false;
}

double CpuPercent(const std::vector<ProcSample>& before, const std::vector<ProcSample>& after, double wallSeconds) {
  double cpu = 0;
  // Samples are paired by index, so both vectors must list the same processes in the same order.
  // Two processes using 0.05 s and 0.10 s over 10 s give 1.5 percent.
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) cpu += after[i].cpuSeconds - before[i].cpuSeconds;
  return wallSeconds > 0 ? 100.0 * cpu / wallSeconds : 0;
}

// -------------------------------------------------------------- children

void WriteLine(int fd, const std::string& line) {
  const std::string text = line + '\n';
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A pipe may take only part of the text, hence the loop. An interrupted write is retried; any
    // other failure drops the rest without telling the caller.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

ForkedChild ForkChild(const std::function<int(int, int)>& body) {
  int go[2], control[2], report[2];
  // Close-on-exec keeps programs started by Spawn from inheriting these ends and holding the pipes
  // open.
  if (pipe2(go, O_CLOEXEC) != 0 || pipe2(control, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    // The child must drop its own copies of the write ends, or it could never see end of file on
    // the start and control pipes.
    close(go[1]);
    close(control[1]);
    close(report[0]);
    char byte = 0;
    // End of file here means that the start pipe was closed without Go(), as Stop() does; the
    // child then leaves without running the body.
    if (read(go[0], &byte, 1) != 1) _exit(1);
    close(go[0]);
    std::fflush(stdout);
    // _exit skips destructors and stdio flushing, so buffered output the body leaves unflushed is
    // lost.
    _exit(body(control[0], report[1]));
  }
  close(go[0]);
  close(control[0]);
  close(report[1]);
  ForkedChild child;
  child.pid = pid;
  child.goFd = go[1];
  child.controlFd = control[1];
  child.reportFd = report[0];
  return child;
}

void ForkedChild::Go() {
  const char byte = 1;
  if (goFd >= 0 && write(goFd, &byte, 1) == 1) {}
  if (goFd >= 0) close(goFd);
  // Makes a second Go() do nothing and keeps Stop() from closing the descriptor twice.
  goFd = -1;
}

void ForkedChild::Send(char command) {
  if (controlFd >= 0 && write(controlFd, &command, 1) != 1) {}
}

bool ForkedChild::ReadLine(std::string& line, int timeoutMs) {
  line.clear();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Rounded up so that a remainder of 0.3 ms still polls for 1 ms instead of counting as
    // expired. It is recomputed on each pass because a poll can end early on a signal.
    const int left = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    pollfd p{reportFd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char c = 0;
    // Reading one byte at a time leaves whatever follows the newline in the pipe for the next
    // call.
    const ssize_t n = read(reportFd, &c, 1);
    if (n <= 0) return false;  // the child is gone
    if (c == '\n') return true;
    line += c;
  }
}

void ForkedChild::Stop(int graceMs) {
  // Closing the pipes first lets a child that still waits for its start see end of file. Reports
  // not yet read are lost, so read them before stopping.
  if (goFd >= 0) close(goFd);
  if (controlFd >= 0) close(controlFd);
  if (reportFd >= 0) close(reportFd);
  goFd = controlFd = reportFd = -1;
  if (pid > 0) Terminate(pid, graceMs);
  pid = -1;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& overrides) {
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const std::string& o) {
      const auto eq = o.find('=');
      // The comparison includes the equals sign, so "A=1" replaces A but not AB. Each override
      // must therefore contain one.
      return entry.compare(0, eq + 1, o, 0, eq + 1) == 0;
    });
    if (!replaced) envp.push_back(*e);
  }
  // The arrays only borrow their strings, which need to live just until posix_spawn returns.
  for (const std::string& o : overrides) envp.push_back(const_cast<char*>(o.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

void Terminate(pid_t pid, int graceMs) {
  // Failed starts yield -1, and kill with -1 would signal every process this user may reach.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
  for (;;) {
    const pid_t r = waitpid(pid, nullptr, WNOHANG);
    // A process that is not our child gives ECHILD, so its end is recognised by Alive instead.
    if (r == pid || (r < 0 && errno == ECHILD && !Alive(pid))) return;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// ------------------------------------------------------------- statistics

Stats Summarise(std::vector<double> values) {
  Stats s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  // Nearest-rank percentiles.
  auto rank = [&](double p) {
    // With 10 values the median is rank 5, the lower of the middle two, and p95 is rank 10, the
    // maximum. The clamp keeps the rank within the vector.
    const auto k = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(k, 1, values.size()) - 1];
  };
  s.min = values.front();
  s.max = values.back();
  s.median = rank(0.5);
  s.p95 = rank(0.95);
  s.mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  return s;
}

void Result(const std::string& key, double value) {
  std::printf("RESULT %s %.6g\n", key.c_str(), value);
  // Flushed line by line, so results also survive a process that ends through _exit.
  std::fflush(stdout);
}

void ResultText(const std::string& key, const std::string& text) {
  std::printf("RESULT %s %s\n", key.c_str(), text.c_str());
  std::fflush(stdout);
}

void ResultStats(const std::string& key, const Stats& s) {
  Result(key + ".min", s.min);
  Result(key + ".median", s.median);
  Result(key + ".p95", s.p95);
  Result(key + ".max", s.max);
  Result(key + ".count", static_cast<double>(s.count));
}

std::string ExecutableDir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  // readlink adds no terminating zero, so the length comes from its return value.
  std::string path(buf, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

}  // namespace kolven::bench
