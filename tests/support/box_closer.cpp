/*
 * Polls every 5 ms for an active modal message box, notes what it says and ends it with Ok.
 */
#include "box_closer.h"

#include <QApplication>
#include <QMessageBox>

namespace kolven::test {

BoxCloser::BoxCloser() {
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Null as well for a modal dialog of another type, which stays open.
    if (box == nullptr) return;
    if (whileShown) whileShown();
    texts.append(box->text());
    captions.append(box->windowTitle());
    box->done(QMessageBox::Ok);
  });
  timer_.start();
}

void BoxCloser::clear() {
  texts.clear();
  captions.clear();
}

}  // namespace kolven::test
