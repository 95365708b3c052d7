// The GUI thread blocked on a port: the connect handshake and the program
// list wait for each reply without running the event loop (no tick, no
// input). Meanwhile the window keeps what it shows current and the hourglass
// shows.
#pragma once

namespace kolven::ui {

// Paints what has changed since the last paint (the display mirror, the
// indicator) without handling any other event.
void PaintPending();

// The hourglass for the whole application while it lives.
class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace kolven::ui
