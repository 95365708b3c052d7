#include "slave_monitors.h"

#include <QApplication>
#include <QThread>

#include <algorithm>

#include "error_box.h"
#include "launcher.h"
#include "window_directory.h"

namespace kolven {

QRect SlaveSlot(const QRect& masterFrame, int n, int height) {
  return QRect(masterFrame.left(), masterFrame.top() + masterFrame.height() + (n - 1) * height, masterFrame.width(),
               height);
}

SlaveMonitors::SlaveMonitors(QString slaveProgram, std::function<QRect()> masterFrame, std::function<int()> count,
                             std::function<void()> whileBlocked)
    : slaveProgram_(std::move(slaveProgram)),
      masterFrame_(std::move(masterFrame)),
      count_(std::move(count)),
      whileBlocked_(std::move(whileBlocked)) {}

void SlaveMonitors::Pause(int ms) {
  for (int left = ms; left > 0; left -= kWaitSliceMs) {
    QThread::msleep(static_cast<unsigned long>(std::min(left, kWaitSliceMs)));
    if (whileBlocked_) whileBlocked_();
  }
}

void SlaveMonitors::PlaceSlave(int n) {
  auto window = FindWindow(kSlaveWindowClass, SlaveCaption(n));
  if (!window) return;
  auto rect = GetWindowRect(*window);
  if (!rect) return;
  MoveWindow(*window, SlaveSlot(masterFrame_(), n, rect->height()), true);
}

void SlaveMonitors::Restart() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (FindWindow(kSlaveWindowClass, QString())) {
    std::vector<qint64> closing;
    for (int n = 1; n <= kMaxSlaves; ++n)
      if (auto window = FindWindow(kSlaveWindowClass, SlaveCaption(n)))
        if (PostCloseMessage(*window)) closing.push_back(window->pid);
    Pause(kSlaveClosePauseMs);
    // A slave holds its port until its process ends; one busy in its
    // handshake or with a box open gets to the request later. Its successor
    // must find the port free.
    WaitForProcessesToEnd(closing, kSlaveCloseTimeoutMs, whileBlocked_);
  }
  QList<int> failed;
  QString reason;
  for (int i = 0; i < count_(); ++i) {
    if (!LaunchProgram(slaveProgram_, {SlaveArgument(i + 1)}, QString(), 1, kSlaveStartTimeoutMs, &reason,
                       whileBlocked_))
      failed << i + 1;
    PlaceSlave(i + 1);
  }
  QApplication::restoreOverrideCursor();
  // One box for all that failed (a missing program fails them all alike).
  if (!failed.isEmpty()) ShowErrorBox(SlaveNotStartedText(failed, slaveProgram_, reason), QString());
}

void SlaveMonitors::Arrange() {
  for (int n = 1; n <= count_(); ++n) PlaceSlave(n);
}

void SlaveMonitors::CloseAll() {
  for (int n = 1; n <= count_(); ++n)
    if (auto window = FindWindow(kSlaveWindowClass, SlaveCaption(n))) PostCloseMessage(*window);
}

}  // namespace kolven
