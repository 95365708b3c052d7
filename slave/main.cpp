// KolvenSlv: the slave monitor. One process watches one slave unit; the
// master starts it with "-" and the slave number.
#include <QApplication>

#include "com_port_io.h"
#include "command_line.h"
#include "ded_eza_form.h"
#include "error_box.h"
#include "kolven_contract.h"
#include "language.h"
#include "session_end.h"
#include "settings_path.h"
#include "steady_pacer.h"
#include "version.h"
#include "window_system.h"

namespace {

constexpr char kHelp[] = R"(Usage: KolvenSlv -N [-platform NAME] [Qt options]

The slave monitor of the VARNELOT DMX recorder: it watches slave unit N
(1..7; the front panel KolvenUtl starts one per slave unit).

Options:
  -N              the slave number 1..7, as in -3; slave 1 without it
  -platform NAME  Qt's window system: xcb, wayland or offscreen
  -h, --help      this text
  --version       the program's version

Environment: KOLVEN_PORTS_DIR, KOLVEN_SETTINGS_DIR, KOLVEN_LANG,
KOLVEN_WINDOWS_DIR, QT_QPA_PLATFORM, as for KolvenUtl.
The manual page KolvenSlv(1) says more.
)";

}  // namespace

int main(int argc, char* argv[]) {
  if (kolven::AnswerInfoOption(argc, argv, "KolvenSlv", kHelp)) return 0;
  kolven::ChooseDisplayPlatform(argc, argv);  // before the application picks its platform
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kolven::kSlaveProgram));
  // The language the front panel chose reaches here through KOLVEN_LANG; a
  // slave monitor started by hand follows the locale.
  kolven::ui::InstallLanguage(app, kolven::ui::ChooseLanguage(QString()));
  return kolven::RunShowingExceptions([] {
    kolven::ComPortIo ports;
    kolven::host::SteadyPacer pacer;
    kolven::TDedEzaForm DedEzaForm(kolven::FirstArgument(QApplication::arguments()), &kolven::SettingsFilePath, ports,
                                   pacer);
    kolven::CloseOnSessionEnd(DedEzaForm);
    DedEzaForm.show();
    return QApplication::exec();
  });
}
