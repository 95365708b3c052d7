/*
 * Turns a path or shortcut into a program, arguments and folder, then starts it or hands it to the
 * desktop's opener. A shortcut is resolved first, and a desktop entry's command line is split into
 * words and its field codes expanded on the way. For a waited start, an idle endpoint is created
 * before the process and its address travels in the environment. The started program's side takes
 * that address out of its environment and signals it once.
 */
#include "launcher.h"

#include "ini_file.h"
#include "launcher_platform.h"
#include "window_system.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>

#include <string>

namespace kolven {
namespace {

constexpr int kNotifyTimeoutMs = 300;

// Expands one word: "50%%" becomes "50%", "--open=%f" becomes "--open=", and "%f" alone sets
// dropped so that the caller leaves the word out. A single '%' at the end is kept.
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
  // The dot must follow the last slash: "/a.lnk/b" has its dot in a folder name and is no
  // shortcut.
  if (dot < 0 || dot < slash) return false;
  return path.mid(dot).toUpper() == QLatin1String(".LNK");
}

// Walks the text once, collecting a word until an unquoted blank or the end. For example, "my app"
// in quotes followed by %f a%%b gives two words, my app and a%b.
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
        word += exec[++i];
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = true;
      // Set at the opening quote, so that "" still yields an empty word.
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
  // Checked before isFile(), which follows links and would send a link to a regular file on to the
  // desktop entry parser.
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
    // A name that is not found in PATH leaves the program empty, which LaunchProgram reports as a
    // failure.
    if (!target.program.contains('/')) target.program = QStandardPaths::findExecutable(target.program);
    target.arguments = words->mid(1);
  }
  target.directory = QString::fromStdString(entry.ReadString("Desktop Entry", "Path", {}));
  return target;
}

bool LaunchProgram(const QString& path, const QStringList& arguments, const QString& directory, int show, int timeoutMs,
                   QString* reason, const std::function<void()>& whileWaiting) {
  auto fail = [reason](const QString& why) {
    if (reason != nullptr) *reason = why;
    return false;
  };
  (void)show;  // the started program chooses its own initial window state
  QString program = path;
  QStringList args = arguments;
  QString dir = directory;
  if (IsShortcutPath(path)) {
    const std::optional<ShortcutTarget> target = ResolveShortcut(path);
    program = target ? target->program : QString();
    args = target ? target->arguments : QStringList();
    dir = target ? target->directory : QString();
  }
  if (program.isEmpty())
    return fail(QCoreApplication::translate("Launcher", "ショートカットから起動するプログラムが分かりません"));

  if (timeoutMs <= 0) {
    // The opener reports success for any well-formed URL: a path that does
    // not exist (links followed) is refused here, as the shell would.
    if (!QFileInfo::exists(program)) return fail(QCoreApplication::translate("Launcher", "ファイルが見つかりません"));
    return OpenWithDesktop(QUrl::fromLocalFile(program));
  }

  // Made before the process starts, so that a program that signals early finds the socket already
  // listening. It must live until the wait is over, since its destructor removes the socket.
  const launch_detail::IdleEndpoint idle;
  QProcess process;
  process.setProgram(program);
  process.setArguments(args);
  if (!dir.isEmpty()) process.setWorkingDirectory(dir);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!idle.Address().empty()) {
    env.insert(kIdleNotifyVariable, QFile::decodeName(idle.Address().c_str()));
  } else {
    // Without an endpoint, a value inherited from this program's own launcher must not reach the
    // new program, which would otherwise signal there.
    env.remove(kIdleNotifyVariable);
  }
  process.setProcessEnvironment(env);
  qint64 pid = 0;
  if (!process.startDetached(&pid)) return fail(process.errorString());
  // The wait's outcome is not looked at; once the process has started, the result is true.
  if (!idle.Address().empty()) idle.WaitForIdle(pid, timeoutMs, whileWaiting);
  return true;
}

void NotifyIdleForInput() {
  static bool notified = false;
  if (notified) return;
  notified = true;
  const QByteArray path = qgetenv(kIdleNotifyVariable);
  // The value was copied above, so the variable can go before the signal is sent, and it goes even
  // when it was empty.
  qunsetenv(kIdleNotifyVariable);
  if (path.isEmpty()) return;
  launch_detail::SignalIdle(path.toStdString(), kNotifyTimeoutMs);
}

}  // namespace kolven
