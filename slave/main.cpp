// KolvenSlv: the slave monitor. One process watches one slave unit; the
// master starts it with "-" and the slave number.
#include <QApplication>
#include <QMessageBox>

#include <exception>

#include "command_line.h"
#include "ded_eza_form.h"
#include "session_end.h"
#include "settings_path.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KolvenSlv"));
  try {
    kolven::TDedEzaForm DedEzaForm(kolven::FirstArgument(QApplication::arguments()),
                                   &kolven::SettingsFilePath);
    kolven::CloseOnSessionEnd(DedEzaForm);
    DedEzaForm.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromLocal8Bit(e.what()));
  } catch (...) {
    QMessageBox::critical(nullptr, QApplication::applicationName(), QStringLiteral("Unknown error"));
  }
  return 0;
}
