// KolvenSlv: the slave monitor. One process watches one slave unit; the
// master starts it with "-" and the slave number.
#include <QApplication>

#include "steady_pacer.h"
#include "com_port_io.h"
#include "command_line.h"
#include "ded_eza_form.h"
#include "error_box.h"
#include "kolven_contract.h"
#include "language.h"
#include "session_end.h"
#include "settings_path.h"
#include "window_helpers.h"
#include "window_system.h"

int main(int argc, char* argv[]) {
  kolven::PreferX11Windows(argc, argv);       // before the application picks its platform
  kolven::ui::PreferRoundTripFreeRepaints();  // before the display connection opens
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
