// The slave monitors under the front panel: up to seven KolvenSlv processes,
// found again every time by window class and caption (the master keeps no
// list of processes), started and closed as the slave count changes, and
// stacked in a column directly under the master window.
#pragma once

#include <QRect>
#include <QString>

#include <functional>

#include "kolven_contract.h"  // kSlaveWindowClass, SlaveCaption

namespace kolven {

inline constexpr int kMaxSlaves = 7;
inline constexpr int kSlaveStartTimeoutMs = 30000;
inline constexpr int kSlaveClosePauseMs = 500;
inline constexpr int kSlaveCloseTimeoutMs = 5000;  // the longest wait for closing slaves to end

// Where slave n (1-based) goes: the master's left and width, directly under
// the master and the n - 1 slaves above it, each `height` high.
QRect SlaveSlot(const QRect& masterFrame, int n, int height);

class SlaveMonitors {
 public:
  // `slaveProgram`: the KolvenSlv executable to start. `masterFrame` gives the
  // master window's outer rectangle now; `count` the slave count now (the
  // selector's index, -1 = none); both are asked again where the count or
  // the master may have changed meanwhile. `whileBlocked` runs every
  // kWaitSliceMs while a restart blocks (the master keeps its window current).
  SlaveMonitors(QString slaveProgram, std::function<QRect()> masterFrame, std::function<int()> count,
                std::function<void()> whileBlocked);

  // A change of the count: every running slave monitor 1..7 is asked to
  // close (then a pause of 500 ms, only if any slave window existed), and
  // slaves 1..count start afresh, each placed as soon as it is idle for input.
  // Blocks the GUI thread meanwhile, with the busy cursor.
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
};

}  // namespace kolven
