// The end of a desktop session: logging out (SIGHUP) or a plain `kill`
// (SIGTERM) closes a program's main window as if its user had closed it, so
// that the window's close handler runs (remote mode left, settings written,
// slave monitors closed) before the process ends.
#pragma once

class QWidget;

namespace kolven {

// From now on SIGTERM and SIGHUP close `window` from the event loop (a
// blocking step under way finishes first). Call once, for the main window,
// which must outlive the event loop. GUI thread.
void CloseOnSessionEnd(QWidget& window);

}  // namespace kolven
