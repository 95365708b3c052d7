// Test program for the launcher: shows a window, reports its arguments and
// current directory to the file named by KOLVEN_TEST_REPORT, then tells the
// launcher it is idle for input. KOLVEN_TEST_MODE changes the last step:
//   idle  (default) signal idle right after the event loop starts
//   late  signal idle a little later (the launcher must still be waiting)
//   never never signal
//   exit  end at once without a window or a signal
// The program ends by itself after a minute so that no test leaves it behind.
#include "launcher.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>

namespace {

void Report(const QByteArray& line) {
  QFile report(qEnvironmentVariable("KOLVEN_TEST_REPORT"));
  if (report.fileName().isEmpty() || !report.open(QIODevice::Append)) return;
  report.write(line + '\n');
}

}  // namespace

int main(int argc, char** argv) {
  const QByteArray mode = qgetenv("KOLVEN_TEST_MODE");
  if (mode == "exit") return 0;
  QApplication app(argc, argv);
  QByteArray header =
      "pid:" + QByteArray::number(QCoreApplication::applicationPid()) + "\ncwd:" + QDir::currentPath().toUtf8();
  for (const QString& arg : app.arguments().mid(1)) header += "\narg:" + arg.toUtf8();
  Report(header);

  QWidget window;
  window.setWindowTitle("idle child");
  window.resize(200, 50);
  window.show();
  auto signalIdle = [] {
    Report("idle");
    kolven::NotifyIdleForInput();
  };
  if (mode == "late") {
    QTimer::singleShot(300, signalIdle);
  } else if (mode != "never") {
    QTimer::singleShot(0, signalIdle);
  }
  QTimer::singleShot(60000, &app, &QCoreApplication::quit);
  return app.exec();
}
