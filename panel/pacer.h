// The time a session's blocking steps are measured and spent in: the
// handshake's pauses and the reply waits of the handshake and the program
// list. The programs run on the steady clock and wait on the port itself;
// tests may hand in a virtual clock that moves only when they wait.
#pragma once

#include <chrono>

#include "port_io.h"

namespace kolven {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~Pacer() = default;
  virtual Clock::time_point Now() = 0;
  // Pauses for `pause` (none when negative); 0 gives the processor up once,
  // for a moment, so that what follows starts a fresh time slice.
  virtual void Sleep(std::chrono::milliseconds pause) = 0;
  // Blocks until bytes can be read from port `port` of `io` or `limit` has
  // passed, whichever comes first.
  virtual void AwaitInput(PortIo& io, unsigned port, std::chrono::milliseconds limit) = 0;
  // True once the host has been stopped: its waits then end at once.
  virtual bool Stopped() const { return false; }
};

}  // namespace kolven
