#include "blocking_wait.h"

#include <QApplication>

namespace kolven::ui {

void PaintPending() {
  // Widgets ask for their repaint with a posted update request; only those
  // are delivered here, so no timer, input or queued call runs.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace kolven::ui
