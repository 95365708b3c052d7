#include "blocking_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include <QApplication>
#include <QThread>

namespace kolven::ui {

void PaintPending() {
  // Widgets ask for their repaint with a posted update request; only those
  // are delivered here, so no timer, input or queued call runs.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

void SystemPacer::Sleep(std::chrono::milliseconds pause) {
  if (pause.count() > 0) QThread::msleep(static_cast<unsigned long>(pause.count()));
  else if (pause.count() == 0) QThread::usleep(200);
}

void SystemPacer::AwaitInput(PortIo& io, unsigned port, std::chrono::milliseconds limit) {
  const auto start = Clock::now();
  const auto left = [&] { return limit - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start); };
  const int fd = io.Descriptor(port);
  if (fd >= 0) {
    pollfd pfd{fd, POLLIN, 0};
    int n = 0;
    do {
      n = ::poll(&pfd, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left().count())));
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return;
  }
  // Nothing can arrive: keep the wait's length without spinning.
  Sleep(left());
}

BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace kolven::ui
