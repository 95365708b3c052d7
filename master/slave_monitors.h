// The slave monitors under the front panel: up to seven KolvenSlv processes,
// found again every time by window class and caption (the master keeps no
// list of processes), started and closed as the slave count changes, and
// stacked in a column directly under the master window.
#pragma once

#include <QRect>
#include <QString>

#include <functional>

#include "kolven_contract.h"  // kSlaveWindowClass, SlaveCaption

class QWidget;

namespace kolven {

inline constexpr int kMaxSlaves = 7;
inline constexpr int kSlaveStartTimeoutMs = 30000;
inline constexpr int kSlaveClosePauseMs = 500;
inline constexpr int kSlaveCloseTimeoutMs = 5000;  // the longest wait for closing slaves to end

// How logical pixels, in which windows are placed, land on the device pixels
// of a screen, vertically: logical row y is device row
// origin + round((y - origin) * scale), halves up, where `origin` is the
// screen's top (the same in both), as Qt maps a window's position; a height
// h is h * scale device rows rounded to the nearest, halves to even.
struct ScreenAxis {
  double scale = 1.0;
  int origin = 0;

  int ToDevice(int y) const;
  int HeightToDevice(int h) const;
  // The last logical row whose device row is `device` or above it.
  int AtOrAbove(int device) const;
};

// Where slave n (1-based) goes: the master's left and width, directly under
// the master and the n - 1 slaves above it, each `height` high. On a screen
// of `axis` the column is laid out in device pixels: each slave's first
// device row is the one after the window above it as that window lands
// there, or one above it where no logical row lands on it, so that no gap
// shows between them and at most one device pixel is covered twice.
QRect SlaveSlot(const QRect& masterFrame, int n, int height, const ScreenAxis& axis = {});

// The axis of the screen `window` is on, at the window's device-pixel ratio.
ScreenAxis AxisOf(const QWidget& window);

// What the master says once a run where it cannot stack its slave monitors
// (native Wayland).
QString StackingNeedsX11Text();

class SlaveMonitors {
 public:
  // `slaveProgram`: the KolvenSlv executable to start. `masterFrame` gives the
  // master window's outer rectangle now, `screen` the axis of the screen it
  // is on (none: one device pixel per pixel); `count` the slave count now (the
  // selector's index, -1 = none); both are asked again where the count or
  // the master may have changed meanwhile. `whileBlocked` runs every
  // kWaitSliceMs while a restart blocks (the master keeps its window current).
  SlaveMonitors(QString slaveProgram, std::function<QRect()> masterFrame, std::function<int()> count,
                std::function<void()> whileBlocked, std::function<ScreenAxis()> screen = {});

  // A change of the count: every running slave monitor 1..7 is asked to
  // close (then a pause of 500 ms, only if any slave window existed), and
  // slaves 1..count start afresh, each placed as soon as it is idle for input.
  // Blocks the GUI thread meanwhile, with the busy cursor. Where windows
  // cannot be placed (native Wayland) they are not, and the first restart
  // with slaves says so in a box.
  void Restart();

  // Re-stacks slaves 1..count under the master; missing ones leave their slot empty.
  void Arrange();

  // Asks slaves 1..count to close, without waiting.
  void CloseAll();

 private:
  void PlaceSlave(int n);
  // Sleeps `ms` in slices, running whileBlocked_ after each.
  void Pause(int ms);

  QString slaveProgram_;
  std::function<QRect()> masterFrame_;
  std::function<int()> count_;
  std::function<void()> whileBlocked_;
  std::function<ScreenAxis()> screen_;
  bool toldNoStacking_ = false;
};

}  // namespace kolven
