/*
 * Spins a local event loop in slices of about 5 ms until a condition holds or the deadline
 * expires.
 */
#include "event_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace kolven::test {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const QDeadlineTimer deadline(timeout);
  while (!done()) {
    // A last check, so a condition met during the final slice still counts.
    if (deadline.hasExpired()) return done();
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

bool EventLoopTurns(std::chrono::milliseconds timeout) {
  bool ran = false;
  QTimer::singleShot(0, qApp, [&ran] { ran = true; });
  return WaitUntil([&] { return ran; }, timeout);
}

}  // namespace kolven::test
