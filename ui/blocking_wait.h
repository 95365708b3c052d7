// The GUI thread blocked on a port: the connect handshake and the program
// list wait for each reply without running the event loop (no tick, no
// input). Meanwhile the window keeps what it shows current and the hourglass
// shows.
#pragma once

#include <chrono>

namespace kolven::ui {

// Paints what has changed since the last paint (the display mirror, the
// indicator) without handling any other event.
void PaintPending();

// Waits until bytes can be read from serial port `port` or `limit` passes,
// having painted what changed first. A closed or hung-up port cannot bring
// bytes: the wait then lasts all of `limit`.
void AwaitPortInput(unsigned port, std::chrono::milliseconds limit);

// The hourglass for the whole application while it lives.
class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace kolven::ui
