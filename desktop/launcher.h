// Starting another program and waiting until it is ready for input.
//
// Programs are started from a path and a list of arguments, never through a
// shell: every argument reaches the program as one word, spaces and leading
// '-' included.
//
// Ready for input ("idle"): the launcher listens on a private local socket
// (a fresh 0700 folder under $XDG_RUNTIME_DIR or /tmp) and hands its path to
// the program in the environment variable KOLVEN_IDLE_NOTIFY. The program
// calls NotifyIdleForInput() once its window is shown and its event loop runs
// (e.g. QTimer::singleShot(0, ...) from its show handler), which connects to
// that socket. The wait ends at that signal, when the program exits, or at the
// time-out, whichever comes first. Programs that never signal simply use up
// the time-out.
//
// Shortcuts: a path whose last extension is ".lnk" in any letter case is a
// shortcut. On this platform a shortcut is either
//   - a symbolic link: its target is started, with no arguments and the
//     inherited directory, or
//   - a desktop entry file (freedesktop format, "[Desktop Entry]" with
//     Exec= and optionally Path=): Exec is split into words by the desktop
//     entry quoting rules (double quotes, backslash escapes; field codes such
//     as %f are dropped, %% is a '%'), the first word is the program (looked up
//     in PATH when it holds no '/'), the rest are the arguments; Path= is the
//     working directory.
// A shortcut's arguments and directory replace the caller's, also when empty.
// A shortcut that cannot be read gives an empty program, so the start fails.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kolven {

inline constexpr char kIdleNotifyVariable[] = "KOLVEN_IDLE_NOTIFY";

// True when the last extension of `path` (from the last '.' after the last
// '/') is ".lnk" in any letter case.
bool IsShortcutPath(const QString& path);

struct ShortcutTarget {
  QString program;  // empty when the shortcut names none
  QStringList arguments;
  QString directory;  // empty = inherit
};

// Reads a shortcut (see above). nullopt when the file is neither a symbolic
// link nor a readable desktop entry.
std::optional<ShortcutTarget> ResolveShortcut(const QString& path);

// Splits a desktop entry Exec value into words; nullopt for unbalanced quotes.
std::optional<QStringList> SplitExecLine(const QString& exec);

// Starts `path` with `arguments` in `directory` (empty = the caller's current
// directory). `show` is the requested initial window state (1 = normal); the
// started program decides its own window state here, so it is not used.
// timeoutMs > 0: the program is started as a process of its own that outlives
// the caller; the call blocks (no event processing) until the program signals
// idle, exits, or timeoutMs milliseconds pass, and returns true once the
// process was started, whatever ended the wait. False when the program could
// not be started (missing, not executable, bad directory, unusable shortcut).
// timeoutMs <= 0: the path is handed to the desktop's file opener
// (QDesktopServices, arguments and directory not used) and the call returns at
// once with the opener's result; false without asking it when nothing exists
// at the path. GUI thread; needs a Q(Gui)Application for the
// desktop opener only.
// `reason`, when given, receives why a start failed (for the user).
// `whileWaiting`, when given, runs every kWaitSliceMs of the blocking wait.
bool LaunchProgram(const QString& path, const QStringList& arguments, const QString& directory, int show, int timeoutMs,
                   QString* reason = nullptr, const std::function<void()>& whileWaiting = {});

// Waits (blocking, no event processing) until every process in `pids` has
// ended or `timeoutMs` pass; true when all have ended. Works for processes
// that are not this one's children; a pid that is not running counts as ended.
// `whileWaiting`, when given, runs every kWaitSliceMs of the wait.
bool WaitForProcessesToEnd(const std::vector<qint64>& pids, int timeoutMs,
                           const std::function<void()>& whileWaiting = {});

// How often a blocked caller gets to keep its window current (the tick's
// interval): between slices of a wait, it paints what changed.
inline constexpr int kWaitSliceMs = 50;

// The started program's side: tells a waiting launcher that this program is
// idle for input. Does nothing when KOLVEN_IDLE_NOTIFY is unset (started by
// hand) or the launcher has stopped waiting. Only the first call notifies;
// the variable is removed so that programs this one starts do not inherit it.
// Never blocks longer than a few hundred milliseconds.
void NotifyIdleForInput();

}  // namespace kolven
