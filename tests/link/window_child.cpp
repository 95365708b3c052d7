// Test program for the window directory: publishes a borderless window of
// the class and caption given as arguments, prints "PUBLISHED <socket>" on
// standard output, and ends when the window is closed (or after a minute).
#include "window_directory.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3) return 2;
  QWidget window(nullptr, Qt::FramelessWindowHint);
  window.setWindowTitle(args[2]);
  window.setGeometry(115, 410, 772, 75);
  auto* publisher = new kolven::WindowPublisher(&window, args[1]);
  window.show();
  if (!publisher->Publish()) {
    std::fprintf(stderr, "%s\n", qPrintable(publisher->ErrorString()));
    return 3;
  }
  std::printf("PUBLISHED %s\n", qPrintable(publisher->SocketPath()));
  std::fflush(stdout);
  QTimer::singleShot(60000, &app, &QCoreApplication::quit);
  return app.exec();
}
