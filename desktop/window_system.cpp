#include "window_system.h"

#include <QtGlobal>

namespace kolven {

QByteArray PreferredPlatform(const QByteArray& chosen, const QByteArray& display, const QStringList& arguments) {
  if (!chosen.isEmpty() || display.isEmpty()) return {};
  // Qt reads "-platform NAME", also with two dashes.
  for (const QString& argument : arguments)
    if (argument == QStringLiteral("-platform") || argument == QStringLiteral("--platform")) return {};
  return QByteArrayLiteral("xcb");
}

void PreferX11Windows(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const QByteArray platform = PreferredPlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), arguments);
  if (!platform.isEmpty()) qputenv("QT_QPA_PLATFORM", platform);
}

}  // namespace kolven
