// KolvenUtl: the remote front panel of the VARNELOT recorder.
#include <QApplication>
#include <QStyleFactory>

#include "about_box.h"
#include "com_port_io.h"
#include "error_box.h"
#include "kolven_form.h"
#include "language.h"
#include "session_end.h"
#include "settings_path.h"
#include "steady_pacer.h"
#include "version.h"
#include "window_system.h"

namespace {

constexpr char kHelp[] = R"(Usage: KolvenUtl [-platform NAME] [Qt options]

The remote front panel of the VARNELOT DMX recorder. It starts its slave
monitors (KolvenSlv) from its own folder.

Options:
  -platform NAME  Qt's window system: xcb (the default where an X display is
                  offered, XWayland included), wayland or offscreen
  -h, --help      this text
  --version       the program's version

Environment: KOLVEN_PORTS_DIR (the port directory, else
~/.config/kolven/ports), KOLVEN_SETTINGS_DIR (the settings files' folder),
KOLVEN_LANG (ja or en), KOLVEN_WINDOWS_DIR, QT_QPA_PLATFORM.
The manual page KolvenUtl(1) says more.
)";

}  // namespace

int main(int argc, char* argv[]) {
  if (kolven::AnswerInfoOption(argc, argv, "KolvenUtl", kHelp)) return 0;
  kolven::ChooseDisplayPlatform(argc, argv);  // before the application picks its platform
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KolvenUtl"));
  return kolven::RunShowingExceptions([&app] {
    QApplication::setWindowIcon(kolven::KolvenIcon());  // before the forms: the about box copies it
    // The panel sets its own dark palette; Fusion honours it on every desktop.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    const QString settings = kolven::SettingsFilePath(QStringLiteral("KolvenUtl"));
    // Before any window: every text is chosen when its widget is made. The
    // slave monitors started later inherit the choice (KOLVEN_LANG).
    kolven::ui::InstallLanguage(app, kolven::ui::ChooseLanguage(kolven::ui::LanguageSetting(settings)));
    kolven::ComPortIo ports;
    kolven::host::SteadyPacer pacer;
    kolven::TKolvenForm form(settings, ports, pacer);
    kolven::CloseOnSessionEnd(form);
    form.show();
    return QApplication::exec();
  });
}
