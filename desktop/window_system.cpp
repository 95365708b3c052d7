#include "window_system.h"

#include <QDesktopServices>
#include <QUrl>
#include <QtGlobal>

#include <vector>

namespace kolven {
namespace {

// A variable ChooseDisplayPlatform set: its name, the value it had (null:
// unset) and the one it set.
struct SetVariable {
  const char* name;
  QByteArray before;
  QByteArray ours;
};

std::vector<SetVariable>& SetForOwnWindows() {
  static std::vector<SetVariable> set;
  return set;
}

void SetUnlessChosen(const char* name, const QByteArray& value) {
  if (value.isEmpty() || !qEnvironmentVariableIsEmpty(name)) return;
  SetForOwnWindows().push_back({name, qgetenv(name), value});
  qputenv(name, value);
}

}  // namespace

QByteArray PreferredPlatform(const QByteArray& chosen, const QByteArray& display, const QStringList& arguments) {
  if (!chosen.isEmpty() || display.isEmpty()) return {};
  // Qt reads "-platform NAME", also with two dashes.
  for (const QString& argument : arguments)
    if (argument == QStringLiteral("-platform") || argument == QStringLiteral("--platform")) return {};
  // Qt tries each in turn: an X display that cannot be reached ends in Wayland.
  return QByteArrayLiteral("xcb;wayland");
}

void ChooseDisplayPlatform(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  SetUnlessChosen("QT_QPA_PLATFORM", PreferredPlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), arguments));
  SetUnlessChosen("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
}

bool OpenWithDesktop(const QUrl& url) {
  // The desktop's program is started from within the call, with the
  // environment as it is then; the windows read the variables only at start.
  for (const SetVariable& v : SetForOwnWindows()) {
    if (v.before.isNull()) qunsetenv(v.name);
    else qputenv(v.name, v.before);
  }
  const bool opened = QDesktopServices::openUrl(url);
  for (const SetVariable& v : SetForOwnWindows()) qputenv(v.name, v.ours);
  return opened;
}

}  // namespace kolven
