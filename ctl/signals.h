// Signals as events: SIGINT, SIGTERM, SIGHUP and SIGWINCH are written to a
// pipe by their handler, so the program's poll() loops see them as readable
// input. SIGPIPE is ignored: output into a closed pipe must not stop the
// program before it has freed the recorder.
#pragma once

namespace kolven::ctl {

// Installs the handlers once; false when the pipe cannot be made.
bool InstallSignalHandlers();
// The pipe's read end: readable while a signal is pending.
int SignalFd();
// The next pending signal's number, or 0 when none is pending. Never waits.
int TakeSignal();

}  // namespace kolven::ctl
