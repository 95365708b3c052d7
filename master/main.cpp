// KolvenUtl: the remote front panel of the VARNELOT recorder.
#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include <exception>

#include "about_box.h"
#include "kolven_form.h"
#include "session_end.h"
#include "settings_path.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KolvenUtl"));
  // An exception that escapes start-up or the event loop is shown, then the
  // program ends.
  try {
    QApplication::setWindowIcon(kolven::KolvenIcon());  // before the forms: the about box copies it
    // The panel sets its own dark palette; Fusion honours it on every desktop.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    kolven::TKolvenForm form(kolven::SettingsFilePath(QStringLiteral("KolvenUtl")));
    kolven::CloseOnSessionEnd(form);
    form.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromLocal8Bit(e.what()));
  } catch (...) {
    QMessageBox::critical(nullptr, QApplication::applicationName(), QStringLiteral("Unknown error"));
  }
  return 0;
}
