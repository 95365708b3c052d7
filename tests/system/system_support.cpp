/*
 * Gives the system tests their file, environment and process helpers. A PrivateFolders object
 * makes temporary folders and points the KOLVEN_* variables at them until it is destroyed;
 * RunChildAsNobody starts this same executable again, and the child inherits those variables
 * through execv. The variables are process-wide, so two such objects must not overlap: the first
 * one destroyed would unset them for the other.
 */
#include "system_support.h"

#include "support/resident_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <fstream>
#include <sstream>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kolven::systest {

long VmRssKb() { return test::VmRssKb(); }
long VmRssKb(pid_t pid) { return test::VmRssKb(pid); }

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadAll(const QString& path) {
  std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteAll(const QString& path, const std::string& bytes) {
  std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

PrivateFolders::PrivateFolders() {
  if (!root_.isValid()) return;
  ::chmod(QFile::encodeName(root_.path()).constData(), 0755);
  for (const QString& sub : {QStringLiteral("ports"), QStringLiteral("settings"), QStringLiteral("no-sysfs")})
    QDir().mkpath(root_.filePath(sub));
  ::mkdir(QFile::encodeName(windows()).constData(), 0700);
  qputenv("KOLVEN_PORTS_DIR", QFile::encodeName(ports()));
  qputenv("KOLVEN_SETTINGS_DIR", QFile::encodeName(settings()));
  qputenv("KOLVEN_WINDOWS_DIR", QFile::encodeName(windows()));
  qputenv("KOLVEN_SYSFS_TTY", QFile::encodeName(root_.filePath(QStringLiteral("no-sysfs"))));
}

PrivateFolders::~PrivateFolders() {
  for (const char* name : {"KOLVEN_PORTS_DIR", "KOLVEN_SETTINGS_DIR", "KOLVEN_WINDOWS_DIR", "KOLVEN_SYSFS_TTY"})
    qunsetenv(name);
}

QString SelfProgram() { return QCoreApplication::applicationFilePath(); }

int RunChildAsNobody(const std::string& mode, const QStringList& arguments, int timeoutMs) {
  // Everything the child needs is prepared before the fork: after it only
  // async-signal-safe calls.
  const std::string program = QFile::encodeName(SelfProgram()).toStdString();
  std::vector<std::string> words{program, "--child=" + mode};
  for (const QString& a : arguments) words.push_back(QFile::encodeName(a).toStdString());
  std::vector<char*> argv;
  // These pointers lead into the strings of words, so words must not change from here until execv.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0) {
      // The groups go first and the user last: once setuid has given up root, the other two calls
      // would be refused.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(200);
    }
    ::execv(argv[0], argv.data());
    ::_exit(201);
  }
  if (pid < 0) return -2000;
  QElapsedTimer clock;
  clock.start();
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (clock.elapsed() > timeoutMs) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1000;
    }
    QThread::msleep(5);
  }
  // Death by signal comes back negated, SIGKILL as -9, which keeps it apart from exit codes 0 to
  // 255, -1000 for the timeout and -2000 for a failed fork.
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace kolven::systest
