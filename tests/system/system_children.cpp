// The child modes of the test program: the real windows, each in a process
// of its own, driven by a test through the exit status or through lines on
// standard input and output.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "ded_eza_form.h"
#include "kolven_form.h"
#include "support/system_line.h"
#include "system_support.h"

namespace kolven::systest {
namespace {

// Exit statuses of the settings children (arguments: the settings file or
// folder, then the port number the window must start with).
constexpr int kStartedWithDefaults = 0;
constexpr int kNotDefaults = 3;
constexpr int kTickStopped = 4;
constexpr int kUsage = 64;

// The master window on the settings file `path`: it must start with the
// stored port number `port` (0 = the default, none) unopened and no slaves,
// and its tick must run; then it closes, which writes its settings.
int SettingsMaster(const QString& path, int port) {
  test::SystemLine line;
  TKolvenForm form(path, line.io, line.pacer);
  form.show();
  const std::int32_t first = form.session().TickCnt();
  if (!WaitUntil([&] { return form.session().TickCnt() >= first + 2; }, 10s)) return kTickStopped;
  const bool defaults =
      form.session().ComNo() == port && !form.session().ComOpened() && form.SlvComboBox->currentIndex() == 0;
  if (!defaults)
    std::fprintf(stderr, "master: ComNo %d, slaves %d\n", form.session().ComNo(), form.SlvComboBox->currentIndex());
  form.close();
  return defaults ? kStartedWithDefaults : kNotDefaults;
}

// Slave monitor 2 with its settings in `folder`: the same checks.
int SettingsSlave(const QString& folder, int port) {
  // A window directory of this user's own: one the window cannot publish
  // in would be reported in a box.
  QTemporaryDir windows;
  qputenv("KOLVEN_WINDOWS_DIR", windows.filePath(QStringLiteral("windows")).toLocal8Bit());
  test::SystemLine line;
  TDedEzaForm form(
      QStringLiteral("-2"),
      [folder](const QString& base) { return QDir(folder).filePath(base + QStringLiteral(".INI")); }, line.io,
      line.pacer);
  form.show();
  const std::int32_t first = form.session().TickCnt();
  if (!WaitUntil([&] { return form.session().TickCnt() >= first + 2; }, 10s)) return kTickStopped;
  const bool defaults = form.session().ComNo() == port && !form.session().ComOpened();
  if (!defaults) std::fprintf(stderr, "slave: ComNo %d\n", form.session().ComNo());
  form.close();
  return defaults ? kStartedWithDefaults : kNotDefaults;
}

// A master window with its own running tick, answering lines on stdin:
//   "state" -> "STATE <port open 0/1> <port status text> <tick count>"
//   "close" -> closes the window (writing the settings), "CLOSED", exit 0.
// "READY" once the window is shown and its event loop runs.
int MasterHost(const QString& path) {
  test::SystemLine line;
  TKolvenForm form(path, line.io, line.pacer);
  form.show();
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[256];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {  // the test went away: close as the user would
      form.close();
      QCoreApplication::exit(0);
      return;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string command = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (command == "state") {
        std::printf("STATE %d %s %d\n", form.session().ComOpened() ? 1 : 0,
                    form.ComSttLabel->text().toUtf8().constData(), static_cast<int>(form.session().TickCnt()));
      } else if (command == "close") {
        form.close();
        std::printf("CLOSED\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
        return;
      }
      std::fflush(stdout);
    }
  });
  QTimer::singleShot(0, [] {
    std::printf("READY\n");
    std::fflush(stdout);
  });
  return QCoreApplication::exec();
}

}  // namespace

int RunChildMode(const std::string& mode, const QStringList& arguments) {
  if (arguments.isEmpty()) return kUsage;
  const int port = arguments.size() > 1 ? arguments[1].toInt() : 0;
  if (mode == "settings-master") return SettingsMaster(arguments[0], port);
  if (mode == "settings-slave") return SettingsSlave(arguments[0], port);
  if (mode == "master-host") return MasterHost(arguments[0]);
  return kUsage;
}

}  // namespace kolven::systest
