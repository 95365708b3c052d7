// Resident memory of a process (VmRSS from /proc), for the bounds the tests
// put on memory: counted, never timed.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kolven::test {

// VmRSS of process `pid` (this one by default) in KiB, or -1 when it is gone.
inline long VmRssKb(pid_t pid = ::getpid()) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace kolven::test
