// KolvenUtl: the remote front panel of the VARNELOT recorder.
#include <QApplication>
#include <QStyleFactory>

#include "about_box.h"
#include "steady_pacer.h"
#include "com_port_io.h"
#include "error_box.h"
#include "kolven_form.h"
#include "language.h"
#include "session_end.h"
#include "settings_path.h"
#include "window_helpers.h"
#include "window_system.h"

int main(int argc, char* argv[]) {
  kolven::PreferX11Windows(argc, argv);       // before the application picks its platform
  kolven::ui::PreferRoundTripFreeRepaints();  // before the display connection opens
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
