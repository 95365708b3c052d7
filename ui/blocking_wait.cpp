#include "blocking_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include <QApplication>
#include <QThread>

#include "serial.h"

namespace kolven::ui {

void PaintPending() {
  // Widgets ask for their repaint with a posted update request; only those
  // are delivered here, so no timer, input or queued call runs.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

void AwaitPortInput(unsigned port, std::chrono::milliseconds limit) {
  PaintPending();
  const auto start = std::chrono::steady_clock::now();
  const int fd = ComDescriptor(port);
  if (fd >= 0) {
    pollfd pfd{fd, POLLIN, 0};
    int n = 0;
    do {
      const auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start);
      n = ::poll(&pfd, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count())));
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return;
  }
  // Nothing can arrive: keep the wait's length without spinning.
  const auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start);
  if (left.count() > 0) QThread::msleep(static_cast<unsigned long>(left.count()));
}

BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace kolven::ui
