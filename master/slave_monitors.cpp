#include "slave_monitors.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "error_box.h"
#include "launcher.h"
#include "window_directory.h"
#include "window_placement.h"

namespace kolven {

int ScreenAxis::ToDevice(int y) const { return origin + static_cast<int>(std::lround((y - origin) * scale)); }

// Qt rounds a window's scaled size half to even (112.5 gives 112) and its
// position half up.
int ScreenAxis::HeightToDevice(int h) const { return static_cast<int>(std::nearbyint(h * scale)); }

int ScreenAxis::AtOrAbove(int device) const {
  int y = origin + static_cast<int>(std::ceil((device - origin) / scale)) + 1;
  while (ToDevice(y) > device) --y;
  return y;
}

QRect SlaveSlot(const QRect& masterFrame, int n, int height, const ScreenAxis& axis) {
  // Device row under the window above, from the master down: each slave is
  // placed where the one above it really ends, so roundings never add up.
  int below = axis.ToDevice(masterFrame.top()) + axis.HeightToDevice(masterFrame.height());
  int top = masterFrame.top() + masterFrame.height();
  for (int i = 1; i <= n; ++i) {
    top = axis.AtOrAbove(below);
    below = axis.ToDevice(top) + axis.HeightToDevice(height);
  }
  return QRect(masterFrame.left(), top, masterFrame.width(), height);
}

ScreenAxis AxisOf(const QWidget& window) {
  ScreenAxis axis;
  axis.scale = window.devicePixelRatioF();
  if (const QScreen* screen = window.screen()) axis.origin = screen->geometry().top();
  return axis;
}

SlaveMonitors::SlaveMonitors(QString slaveProgram, std::function<QRect()> masterFrame, std::function<int()> count,
                             std::function<void()> whileBlocked, std::function<ScreenAxis()> screen)
    : slaveProgram_(std::move(slaveProgram)),
      masterFrame_(std::move(masterFrame)),
      count_(std::move(count)),
      whileBlocked_(std::move(whileBlocked)),
      screen_(std::move(screen)) {}

void SlaveMonitors::Pause(int ms) {
  for (int left = ms; left > 0; left -= kWaitSliceMs) {
    QThread::msleep(static_cast<unsigned long>(std::min(left, kWaitSliceMs)));
    if (whileBlocked_) whileBlocked_();
  }
}

QString StackingNeedsX11Text() {
  return QCoreApplication::translate("SlaveMonitors",
                                     "このデスクトップ (Wayland) ではスレーブモニタをパネルの下に並べられません。\n"
                                     "並べるには X11 または XWayland で起動してください。");
}

void SlaveMonitors::PlaceSlave(int n) {
  // A Wayland compositor places windows itself: the slave stays where it put it.
  if (!WindowPositionsKnown()) return;
  auto window = FindWindow(kSlaveWindowClass, SlaveCaption(n));
  if (!window) return;
  auto rect = GetWindowRect(*window);
  if (!rect) return;
  MoveWindow(*window, SlaveSlot(masterFrame_(), n, rect->height(), screen_ ? screen_() : ScreenAxis{}), true);
}

void SlaveMonitors::Restart() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (FindWindow(kSlaveWindowClass, QString())) {
    std::vector<qint64> closing;
    for (int n = 1; n <= kMaxSlaves; ++n)
      if (auto window = FindWindow(kSlaveWindowClass, SlaveCaption(n)))
        if (PostCloseMessage(*window)) closing.push_back(window->pid);
    Pause(kSlaveClosePauseMs);
    // A slave frees its port as its window closes; one busy in its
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
  if (count_() > 0 && !WindowPositionsKnown() && !toldNoStacking_) {
    toldNoStacking_ = true;  // once a run
    ShowErrorBox(StackingNeedsX11Text(), QString());
  }
}

void SlaveMonitors::Arrange() {
  for (int n = 1; n <= count_(); ++n) PlaceSlave(n);
}

void SlaveMonitors::CloseAll() {
  for (int n = 1; n <= count_(); ++n)
    if (auto window = FindWindow(kSlaveWindowClass, SlaveCaption(n))) PostCloseMessage(*window);
}

}  // namespace kolven
