#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdint>

#include "signals.h"

namespace kolven::ctl {
namespace {

HANDLE pendingEvent = nullptr;  // manual reset: set while a signal is pending
std::atomic<int> pendingSignal{0};

// Runs on a thread the system starts for it.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: pendingSignal.store(SIGINT); break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: pendingSignal.store(SIGTERM); break;
    default: return FALSE;
  }
  ::SetEvent(pendingEvent);
  return TRUE;
}

}  // namespace

bool InstallSignalHandlers() {
  if (pendingEvent != nullptr) return true;
  pendingEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (pendingEvent == nullptr) return false;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  return true;
}

int SignalFd() {
  return pendingEvent == nullptr ? -1 : static_cast<int>(reinterpret_cast<std::intptr_t>(pendingEvent));
}

bool EndsCommand(int signo) { return signo == SIGINT || signo == SIGTERM; }

int TakeSignal() {
  if (pendingEvent == nullptr) return 0;
  ::ResetEvent(pendingEvent);  // before taking: a signal that comes now sets it again
  return pendingSignal.exchange(0);
}

}  // namespace kolven::ctl
