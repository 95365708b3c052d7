// Whether a process is still running, for processes that are not our
// children (a slave monitor, the holder of a lock file), from /proc.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace kolven {

// True while process `pid` runs. A process that has exited but was not yet
// reaped (a zombie, which a container's first process may keep for long)
// has ended: it holds no files any more.
inline bool ProcessRunning(pid_t pid) {
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;          // no /proc: kill() is all there is
  const std::string::size_type end = line.rfind(')');  // the name may hold anything
  return end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'Z';
}

}  // namespace kolven
