#include "error_box.h"

#include <QApplication>
#include <QMessageBox>

namespace kolven {

void ShowErrorBox(const QString& text, const QString& caption) {
  const QString title = caption.isEmpty() ? QCoreApplication::translate("ErrorBox", "エラー") : caption;
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace kolven
