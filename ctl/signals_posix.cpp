/*
 * Carries caught signals from the handler to the waiting loops as single bytes holding the signal
 * number, which TakeSignal reads back one per call.
 */
#include "signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace kolven::ctl {
namespace {

int pipeFds[2] = {-1, -1};

// May interrupt code that is about to check errno, so the value is put back after the write.
void OnSignal(int signo) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signo);
  [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);  // a full pipe already wakes the loop
  errno = saved;
}

}  // namespace

bool InstallSignalHandlers() {
  if (pipeFds[0] >= 0) return true;
  // Neither end blocks: the handler cannot hang on a full pipe, nor TakeSignal on an empty one.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signo : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) ::sigaction(signo, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

int SignalFd() { return pipeFds[0]; }

bool EndsCommand(int signo) { return signo == SIGINT || signo == SIGTERM || signo == SIGHUP; }

int TakeSignal() {
  unsigned char byte = 0;
  if (pipeFds[0] < 0) return 0;
  return ::read(pipeFds[0], &byte, 1) == 1 ? byte : 0;
}

}  // namespace kolven::ctl
