// Signals as events: SIGINT, SIGTERM, SIGHUP and SIGWINCH are written to a
// pipe by their handler, so the program's poll() loops see them as readable
// input. SIGPIPE is ignored: output into a closed pipe must not stop the
// program before it has freed the recorder. On Windows the console's
// Ctrl+C and Ctrl+Break arrive as SIGINT, its closing, log-off and shut-down
// as SIGTERM, through an event object instead of the pipe
// (signals_posix.cpp, signals_win32.cpp).
#pragma once

namespace kolven::ctl {

// Installs the handlers once; false when the pipe (the event) cannot be made.
bool InstallSignalHandlers();
// The pipe's read end (Windows: the event's handle): readable (signalled)
// while a signal is pending.
int SignalFd();
// The next pending signal's number, or 0 when none is pending. Never waits.
int TakeSignal();
// Whether signal `signo` ends a command (SIGINT, SIGTERM, SIGHUP); the
// others (SIGWINCH) only redraw.
bool EndsCommand(int signo);

}  // namespace kolven::ctl
