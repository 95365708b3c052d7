// What the window tests of both languages start from: a private ports folder
// (no ports unless a test links some), no serial devices of the machine, no
// other test's windows, and the interface in one language.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTranslator>

#include "kolven_contract.h"
#include "language.h"
#include "port_io.h"
#include "serial.h"

namespace kolven::ui {

class LanguageDesk {
 public:
  // Sets the folders up and installs `language`; false when either failed.
  bool Enter(Language language) {
    if (!dir_.isValid() || !windows_.isValid()) return false;
    const QDir dir(dir_.path());
    if (!dir.mkpath(QStringLiteral("ports")) || !dir.mkpath(QStringLiteral("no-sysfs"))) return false;
    qputenv("KOLVEN_PORTS_DIR", Ports().toLocal8Bit());
    qputenv("KOLVEN_SYSFS_TTY", dir.filePath(QStringLiteral("no-sysfs")).toLocal8Bit());
    qputenv("KOLVEN_WINDOWS_DIR", windows_.path().toLocal8Bit());
    return InstallLanguage(*QCoreApplication::instance(), language);
  }
  // Removes the translators, closes every port and clears the environment.
  void Leave() {
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
    for (unsigned port = 1; port <= kComPortCount; ++port) ComClose(port);
    for (const char* name : {"KOLVEN_PORTS_DIR", "KOLVEN_SYSFS_TTY", "KOLVEN_WINDOWS_DIR", "KOLVEN_LANG"})
      qunsetenv(name);
  }

  QString Ports() const { return dir_.filePath(QStringLiteral("ports")); }
  // The settings file of program `name` in the desk's folder.
  QString Settings(const QString& name) const { return dir_.filePath(name + QStringLiteral(".INI")); }

 private:
  QTemporaryDir dir_;
  QTemporaryDir windows_;
};

}  // namespace kolven::ui
