// A session host whose clock, pauses and reply waits are a pacer's: every
// wait of the session waits on its port. The forms, KolvenCtl and the browser
// server derive from it and add what they show.
#pragma once

#include <chrono>

#include "pacer.h"
#include "port_io.h"
#include "session.h"

namespace kolven::host {

class PacedHost : public SessionHost {
 public:
  WaitClock::time_point Now() override { return pacer_.Now(); }
  void Sleep(int ms) override { pacer_.Sleep(std::chrono::milliseconds(ms)); }
  void AwaitInput(unsigned port, std::chrono::milliseconds limit) override { pacer_.AwaitInput(io_, port, limit); }
  // A stopped pacer ends the session's steps.
  bool FormClosed() const override { return pacer_.Stopped(); }

 protected:
  // Both must outlive the host.
  PacedHost(PortIo& io, Pacer& pacer) : io_(io), pacer_(pacer) {}

  PortIo& io_;
  Pacer& pacer_;
};

}  // namespace kolven::host
