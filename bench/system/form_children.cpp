// Forked processes that run the real windows in the bench binary, so that the
// bench can drive them (connect) and measure them from outside through /proc.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTimer>

#include <unistd.h>

#include "bench_support.h"
#include "steady_pacer.h"
#include "com_port_io.h"
#include "ded_eza_form.h"
#include "figures.h"
#include "kolven_form.h"

namespace kolven::bench {
namespace {

// Closes `window` and ends the event loop when the parent writes a byte or goes away.
void CloseOnControl(QWidget& window, int control) {
  auto* notifier = new QSocketNotifier(control, QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, notifier] {
    notifier->setEnabled(false);
    window.close();
    QTimer::singleShot(200, qApp, &QCoreApplication::quit);  // the close requests go out first
  });
}

}  // namespace

int MasterWindowChild(const std::string& settingsFile, int control, int report) {
  int argc = 1;
  char name[] = "KolvenUtl";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KolvenUtl"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  ComPortIo ports;
  host::SteadyPacer pacer;
  TKolvenForm form(QString::fromStdString(settingsFile), ports, pacer);
  form.show();
  QTimer::singleShot(0, &form, [&form, report] {
    form.ConnectAction->trigger();
    WriteLine(report, form.session().Remote() ? "remote" : "not-remote");
  });
  CloseOnControl(form, control);
  return QApplication::exec();
}

int SlaveWindowChild(int slaveNumber, int control, int report) {
  int argc = 1;
  char name[] = "KolvenSlv";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KolvenSlv"));
  const QString folder = QString::fromLocal8Bit(qgetenv("KOLVEN_SETTINGS_DIR"));
  ComPortIo ports;
  host::SteadyPacer pacer;
  TDedEzaForm form(
      QStringLiteral("-%1").arg(slaveNumber),
      [folder](const QString& baseName) { return QDir(folder).filePath(baseName + ".INI"); }, ports, pacer);
  form.show();
  QTimer::singleShot(0, &form, [&form, report] {
    form.ConnectAction->trigger();
    WriteLine(report, form.session().Remote() ? "remote" : "not-remote");
  });
  CloseOnControl(form, control);
  return QApplication::exec();
}

}  // namespace kolven::bench
