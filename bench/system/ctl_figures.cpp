// KolvenCtl against the emulator on a pty: the real program started for each
// command, timed from its start to its end, as a script calling it sees it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "figures.h"
#include "recorder.h"

namespace kolven::bench {
namespace {

struct Run {
  int status = -1;
  double ms = 0;
  std::string out;
};

// Runs KolvenCtl with `args` to its end, its output into `outFile`.
Run RunCtl(const std::vector<std::string>& args, const std::string& outFile) {
  const std::string program = ExecutableDir() + "/KolvenCtl";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Run run;
  const auto t0 = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(127);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (pid < 0) return run;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  run.ms = MsBetween(t0, Clock::now());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(outFile);
  std::stringstream text;
  text << in.rdbuf();
  run.out = text.str();
  return run;
}

int CountLines(const std::string& text) {
  int n = 0;
  for (const char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

}  // namespace

int RunCtlFigures(int runs) {
  Sandbox sandbox;
  if (!sandbox.ok()) return 1;
  sim::RecorderOptions o;
  o.port = 3;
  o.portsDir = sandbox.ports();
  o.dmx = sim::DmxMode::Off;
  o.answerAfterMs = 0;  // "E" answered the moment its CR has reached the unit, as for the window's figures
  o.pollMs = 1;
  sim::Recorder unit(o);
  if (!unit.Start()) {
    std::fprintf(stderr, "emulator: %s\n", unit.LastError().c_str());
    return 1;
  }
  const std::string outFile = sandbox.root() + "/ctl-out.txt";
  const struct {
    const char* key;
    std::vector<std::string> args;
    int minLines;  // what a complete answer prints at least
  } commands[] = {
      {"ctl_version_ms", {"--port", "3", "version"}, 1},
      {"ctl_key_ms", {"--port", "3", "key", "play"}, 2},
      {"ctl_list_ms", {"--port", "3", "list", "--format", "csv"}, 68},
  };
  int failures = 0;
  for (const auto& c : commands) {
    std::vector<double> ms;
    double wireBytes = 0;
    for (int i = 0; i < runs; ++i) {
      unit.WaitForHostRate(sim::kIdleRate, std::chrono::milliseconds(2000));
      unit.transcript().Clear();
      const Run run = RunCtl(c.args, outFile);
      if (run.status != 0 || CountLines(run.out) < c.minLines) {
        ++failures;
        std::fprintf(stderr, "%s: exit status %d, %d lines\n", c.key, run.status, CountLines(run.out));
        continue;
      }
      ms.push_back(run.ms);
      // The list's bytes on the wire: the requests and the entries, each with its CR.
      wireBytes = 0;
      bool listing = false;  // from the first request on: the connect's "R" line is no entry
      for (const sim::TranscriptEntry& e : unit.transcript().Entries()) {
        const bool request = e.kind == sim::TranscriptEntry::Kind::Command && !e.text.empty() && e.text[0] == 'L';
        listing = listing || request;
        const bool entry = listing && e.kind == sim::TranscriptEntry::Kind::Sent && !e.text.empty() && e.text[0] == 'R';
        if (request || entry) wireBytes += static_cast<double>(e.text.size() + 1);
      }
    }
    const Stats s = Summarise(ms);
    std::printf("KolvenCtl %s: %zu runs, min %.1f ms, median %.1f ms, max %.1f ms\n", c.key, s.count, s.min, s.median,
                s.max);
    ResultStats(c.key, s);
    if (std::string(c.key) == "ctl_list_ms") Result("ctl_list_wire_bytes", wireBytes);
  }
  Result("ctl_failed_runs", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace kolven::bench
