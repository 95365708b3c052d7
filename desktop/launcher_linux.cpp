// Waiting for processes on Linux: a process descriptor (pidfd) turns readable
// when its process ends, also for processes that are not our children.
#include "launcher.h"
#include "launcher_platform.h"

#include "process_running_linux.h"
#include "unique_fd.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kolven {

int launch_detail::OpenProcessFd(qint64 pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  (void)pid;
  return -1;
#endif
}

bool WaitForProcessesToEnd(const std::vector<qint64>& pids, int timeoutMs, const std::function<void()>& whileWaiting) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (const qint64 pid : pids) {
    // Without a process descriptor (an older kernel) the wait polls.
    const UniqueFd fd(launch_detail::OpenProcessFd(pid));
    while (ProcessRunning(static_cast<pid_t>(pid))) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const int slice = static_cast<int>(std::min<long long>(left.count(), whileWaiting ? kWaitSliceMs : INT_MAX));
      if (fd) {
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, slice) == 0 && whileWaiting) whileWaiting();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 10)));
      }
    }
  }
  return true;
}

}  // namespace kolven
