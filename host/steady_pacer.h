// The session's time on the steady clock: the pauses and the reply waits
// wait on the host's PortWait, so a reply is read the moment it arrives and
// the host's wake or stop ends any of them early.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "pacer.h"
#include "port_wait.h"

namespace kolven::host {

class SteadyPacer final : public Pacer {
 public:
  // Woken by its own Stop() only.
  SteadyPacer() = default;
  // Also woken whenever `wakeDescriptor` turns readable; `onWoken` then runs
  // and must drain it (it may throw to end the session's step, e.g. on a
  // signal that ends the program).
  SteadyPacer(int wakeDescriptor, std::function<void()> onWoken);

  // How the waits on the port ended, for whoever wants to know why.
  struct Counts {
    std::uint64_t input = 0;
    std::uint64_t woken = 0;
    std::uint64_t deadline = 0;
  };
  const Counts& counts() const { return counts_; }

  // Ends the wait under way and every later one at once; from any thread.
  void Stop() { wait_.Stop(); }
  bool Stopped() const override { return wait_.stopped(); }

  Clock::time_point Now() override { return Clock::now(); }
  // Lasts all of `pause` unless stopped; 0 gives the processor up for a moment.
  void Sleep(std::chrono::milliseconds pause) override;
  // Ends at the first byte readable on the port, a wake or `limit`.
  void AwaitInput(PortIo& io, unsigned port, std::chrono::milliseconds limit) override;

 private:
  WaitEnd Await(int descriptor, Clock::time_point deadline);

  PortWait wait_;
  std::function<void()> onWoken_;
  Counts counts_;
};

}  // namespace kolven::host
