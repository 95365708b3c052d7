// How the host's rate switch after the connect's "E" went, seen from the
// host's own thread: a port that forwards to another and times the steps from
// the start of the write of "E\r" to the end of the switch to the session
// rate, on the wall clock and on the thread's processor clock.
//
// A quick unit answers a fixed allowance after "E" has reached it; its answer
// is lost when the host's line is still at the old rate by then. The two clocks
// tell a host whose own work takes too long (processor time) from a host the
// machine did not run in time (wall time alone: preempted on a busy machine,
// or its virtual processor not scheduled), which no program can help.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>
#include <string_view>

#include "kolven_contract.h"
#include "port_io.h"
#include "wire_time.h"

namespace kolven::test {

// The time a quick unit leaves the host between the start of the write of
// "E\r" and its answer: the two bytes' wire time at the idle rate, then
// `answerAfter`.
inline std::chrono::nanoseconds QuickUnitAllowance(std::chrono::milliseconds answerAfter) {
  return WireTime(2, kIdleBitRate) + answerAfter;
}

class SwitchWatch : public PortIo {
 public:
  using Clock = std::chrono::steady_clock;

  struct Switch {
    bool done = false;  // "E" was written and the rate switched after it
    int reopens = 0;    // opens and closes of the port between the two
    std::chrono::nanoseconds wall{0}, processor{0};
  };

  explicit SwitchWatch(PortIo& io) : io_(io) {}

  // The switch of the last connect (reset by its "E").
  const Switch& last() const { return last_; }

  bool Open(unsigned port, std::int32_t rate, std::uint8_t format) override {
    if (watching_) ++last_.reopens;
    const bool opened = io_.Open(port, rate, format);
    if (watching_ && rate == kRateSession) Stop();  // switched by a reopen
    return opened;
  }
  void Close(unsigned port) override {
    if (watching_) ++last_.reopens;
    io_.Close(port);
  }
  std::int32_t Write(unsigned port, std::string_view text) override {
    if (text == "E\r") {
      last_ = {};
      watching_ = true;
      wallStart_ = Clock::now();
      processorStart_ = ThreadProcessorTime();
    }
    return io_.Write(port, text);
  }
  bool SetRate(unsigned port, std::int32_t rate) override {
    const bool set = io_.SetRate(port, rate);
    if (watching_ && set && rate == kRateSession) Stop();
    return set;
  }
  std::int32_t RxCount(unsigned port) override { return io_.RxCount(port); }
  std::int32_t ReadByte(unsigned port) override { return io_.ReadByte(port); }
  void PurgeRx(unsigned port) override { io_.PurgeRx(port); }
  int Descriptor(unsigned port) override { return io_.Descriptor(port); }
  ComFailure LastFailure() override { return io_.LastFailure(); }
  std::string LastError() override { return io_.LastError(); }
  std::string DevicePath(unsigned port) override { return io_.DevicePath(port); }

 private:
  static std::chrono::nanoseconds ThreadProcessorTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  }
  void Stop() {
    last_.done = true;
    last_.wall = Clock::now() - wallStart_;
    last_.processor = ThreadProcessorTime() - processorStart_;
    watching_ = false;
  }

  PortIo& io_;
  Switch last_;
  bool watching_ = false;
  Clock::time_point wallStart_;
  std::chrono::nanoseconds processorStart_{0};
};

}  // namespace kolven::test
