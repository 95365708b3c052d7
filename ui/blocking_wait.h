// The GUI thread blocked on a port: the connect handshake and the program
// list wait for each reply without running the event loop (no tick, no
// input). Meanwhile the window keeps what it shows current and the hourglass
// shows.
#pragma once

#include <chrono>

#include "pacer.h"

namespace kolven::ui {

// Paints what has changed since the last paint (the display mirror, the
// indicator) without handling any other event.
void PaintPending();

// The steady clock; the pauses sleep, and the reply waits wait on the port's
// descriptor. A port without a descriptor
// (closed) or a hung-up one cannot bring bytes: the wait then lasts all of
// its limit.
class SystemPacer final : public Pacer {
 public:
  Clock::time_point Now() override { return Clock::now(); }
  void Sleep(std::chrono::milliseconds pause) override;
  void AwaitInput(PortIo& io, unsigned port, std::chrono::milliseconds limit) override;
};

// The hourglass for the whole application while it lives.
class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace kolven::ui
