/*
 * Starts programs, directly or through shortcuts, and can wait until the new one is ready or has
 * ended. LaunchProgram resolves a shortcut, then either hands the file to the desktop's opener or
 * starts it with a private socket's path in kIdleNotifyVariable. The started program calls
 * NotifyIdleForInput, which connects to that socket; the connection, the program's end or the
 * deadline stops the wait. WaitForProcessesToEnd stands apart and waits for given process ids.
 */
#include "launcher.h"

#include "ini_file.h"
#include "local_socket.h"
#include "process_running.h"
#include "unique_fd.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kolven {
namespace {

constexpr int kNotifyTimeoutMs = 300;

// A private folder with a listening socket in it, removed on destruction.
class IdleListener {
 public:
  IdleListener() {
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::tempPath();
    std::string templ = QFile::encodeName(base).toStdString() + "/kolven-idle-XXXXXX";
    // On failure both paths stay empty and fd_ unset, so Ok() is false, the destructor removes
    // nothing and LaunchProgram starts the program without waiting.
    if (::mkdtemp(templ.data()) == nullptr) return;  // mkdtemp makes it 0700
    folder_ = templ;
    path_ = folder_ + "/idle";
    fd_.reset(local::Listen(path_));
  }
  ~IdleListener() {
    fd_.reset();  // before the socket file and its folder go
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }
  IdleListener(const IdleListener&) = delete;
  IdleListener& operator=(const IdleListener&) = delete;

  bool Ok() const { return fd_.valid(); }
  int Fd() const { return fd_.get(); }
  const std::string& Path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
  UniqueFd fd_;
};

// A descriptor that becomes readable when process `pid` ends; -1 when the
// kernel has no process descriptors (the wait then ends at idle or time-out).
int OpenProcessFd(qint64 pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  (void)pid;
  return -1;
#endif
}

// True when a connection from this user arrived on the listener.
bool AcceptIdleSignal(int listenFd) {
  // The connection itself is the signal: the text sent over it is not read. One from another user
  // is dropped, and WaitForIdle goes on waiting.
  const UniqueFd fd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
  return fd && local::PeerIsSameUser(fd.get());
}

// Blocks until the started program signals idle, exits, or the deadline passes.
void WaitForIdle(const IdleListener& listener, qint64 pid, int timeoutMs) {
  // Fixed once, so interrupted polls and refused connections do not lengthen the wait.
  const auto deadline = local::Clock::now() + std::chrono::milliseconds(timeoutMs);
  const UniqueFd processFd(OpenProcessFd(pid));
  for (;;) {
    pollfd fds[2] = {{listener.Fd(), POLLIN, 0}, {processFd.get(), POLLIN, 0}};
    const int n = ::poll(fds, processFd ? 2 : 1, local::RemainingMs(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;                                     // time-out or failure
    if (processFd && fds[1].revents != 0) break;           // the program ended
    if (fds[0].revents != 0 && AcceptIdleSignal(listener.Fd())) break;
  }
}

// Handles the % codes of an Exec line, for which no files are supplied: %% becomes %, any other
// code vanishes. So a%fb gives ab, while %f alone sets dropped and the caller leaves the word out.
// A % at the end stays.
QString ExpandFieldCodes(const QString& word, bool& dropped) {
  QString out;
  dropped = false;
  for (qsizetype i = 0; i < word.size(); ++i) {
    if (word[i] != '%' || i + 1 >= word.size()) {
      out += word[i];
      continue;
    }
    ++i;
    if (word[i] == '%') {
      out += '%';
    } else if (word.size() == 2) {
      dropped = true;  // a word that is only a field code disappears
    }
  }
  return out;
}

}  // namespace

bool IsShortcutPath(const QString& path) {
  const qsizetype slash = path.lastIndexOf('/');
  const qsizetype dot = path.lastIndexOf('.');
  // A dot before the last slash belongs to a folder, so /a.lnk/b is no shortcut.
  if (dot < 0 || dot < slash) return false;
  return path.mid(dot).toUpper() == QLatin1String(".LNK");
}

// Splits at blanks outside double quotes; an unclosed quote gives nullopt. The line "my app" --x
// %f becomes the two words my app and --x. Codes are expanded once the word is complete, so they
// count inside quotes too.
std::optional<QStringList> SplitExecLine(const QString& exec) {
  QStringList words;
  QString word;
  bool inWord = false;
  bool quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size()) {
        // A backslash escapes only inside quotes; elsewhere it is an ordinary character.
        word += exec[++i];
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = true;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) {
        bool dropped = false;
        const QString expanded = ExpandFieldCodes(word, dropped);
        if (!dropped) words << expanded;
      }
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return std::nullopt;
  if (inWord) {
    bool dropped = false;
    const QString expanded = ExpandFieldCodes(word, dropped);
    if (!dropped) words << expanded;
  }
  return words;
}

std::optional<ShortcutTarget> ResolveShortcut(const QString& path) {
  const QFileInfo info(path);
  ShortcutTarget target;
  // A symbolic link brings only a program; any other file is read as a desktop entry. An Exec
  // without words leaves program empty, which LaunchProgram refuses.
  if (info.isSymLink()) {
    target.program = info.symLinkTarget();
    return target;
  }
  if (!info.isFile()) return std::nullopt;
  const IniFile entry(QFile::encodeName(path).toStdString());
  const QString exec = QString::fromStdString(entry.ReadString("Desktop Entry", "Exec", {}));
  const std::optional<QStringList> words = SplitExecLine(exec);
  if (!words) return std::nullopt;
  if (!words->isEmpty()) {
    target.program = words->front();
    // A bare name is looked up in PATH; one not found leaves program empty.
    if (!target.program.contains('/')) target.program = QStandardPaths::findExecutable(target.program);
    target.arguments = words->mid(1);
  }
  target.directory = QString::fromStdString(entry.ReadString("Desktop Entry", "Path", {}));
  return target;
}

bool LaunchProgram(const QString& path, const QStringList& arguments, const QString& directory,
                   int show, int timeoutMs, QString* reason) {
  auto fail = [reason](const QString& why) {
    if (reason != nullptr) *reason = why;
    return false;
  };
  (void)show;  // the started program chooses its own initial window state
  QString program = path;
  QStringList args = arguments;
  QString dir = directory;
  // What the shortcut says replaces the caller's arguments and directory, even where it says
  // nothing.
  if (IsShortcutPath(path)) {
    const std::optional<ShortcutTarget> target = ResolveShortcut(path);
    program = target ? target->program : QString();
    args = target ? target->arguments : QStringList();
    dir = target ? target->directory : QString();
  }
  if (program.isEmpty()) return fail(QCoreApplication::translate("Launcher", "ショートカットから起動するプログラムが分かりません"));

  // Without a wait the desktop's opener takes the file, so a document works too; args and dir play
  // no part here.
  if (timeoutMs <= 0) {
    // The opener reports success for any well-formed URL: a path that does
    // not exist (links followed) is refused here, as the shell would.
    if (!QFileInfo::exists(program)) return fail(QCoreApplication::translate("Launcher", "ファイルが見つかりません"));
    return QDesktopServices::openUrl(QUrl::fromLocalFile(program));
  }

  // Must listen before the program starts, or an early signal would find no socket.
  const IdleListener listener;
  QProcess process;
  process.setProgram(program);
  process.setArguments(args);
  if (!dir.isEmpty()) process.setWorkingDirectory(dir);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (listener.Ok()) {
    env.insert(kIdleNotifyVariable, QFile::decodeName(listener.Path().c_str()));
  } else {
    // A value inherited from this process's own launcher must not reach the new program.
    env.remove(kIdleNotifyVariable);
  }
  process.setProcessEnvironment(env);
  qint64 pid = 0;
  if (!process.startDetached(&pid)) return fail(process.errorString());
  if (listener.Ok()) WaitForIdle(listener, pid, timeoutMs);
  return true;
}

void NotifyIdleForInput() {
  static bool notified = false;
  if (notified) return;
  notified = true;
  const QByteArray path = qgetenv(kIdleNotifyVariable);
  // Cleared so that programs started from here do not inherit a path meant for this one.
  qunsetenv(kIdleNotifyVariable);
  if (path.isEmpty()) return;
  const auto deadline = local::Clock::now() + std::chrono::milliseconds(kNotifyTimeoutMs);
  const UniqueFd fd(local::Connect(path.toStdString(), deadline));
  if (fd) local::SendAll(fd.get(), "idle\n", deadline);
}

// One deadline covers all the processes: with 1000 ms and the first ending after 700, 300 remain
// for the second. A zero or negative time-out just checks once and fails if one still runs.
bool WaitForProcessesToEnd(const std::vector<qint64>& pids, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (const qint64 pid : pids) {
    // A pidfd turns readable when its process ends: no polling where the
    // kernel offers one.
    const UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    while (ProcessRunning(static_cast<pid_t>(pid))) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (fd) {
        pollfd p{fd.get(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left.count(), 10)));
      }
    }
  }
  return true;
}

}  // namespace kolven
