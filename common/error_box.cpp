/*
 * Shows modal error boxes and closes them by the object name they share, so a form's other message
 * boxes are left alone.
 */
#include "error_box.h"

#include <QApplication>
#include <QMessageBox>

namespace kolven {

namespace {
constexpr char kErrorBoxName[] = "kolvenErrorBox";
}

void ShowErrorBox(const QString& text, const QString& caption, QWidget* owner) {
  const QString title = caption.isEmpty() ? QString::fromUtf16(kDefaultErrorCaption) : caption;
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, owner);
  box.setObjectName(QString::fromLatin1(kErrorBoxName));
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

void CloseErrorBoxes(QWidget& owner) {
  // Direct children only: a box owned by a widget inside owner stays open.
  for (QMessageBox* box : owner.findChildren<QMessageBox*>(QString::fromLatin1(kErrorBoxName),
                                                           Qt::FindDirectChildrenOnly))
    box->reject();
}

}  // namespace kolven
