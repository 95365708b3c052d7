/*
 * Runs pauses and reply waits through one PortWait, so a stop or wake reaches both; only reply
 * waits are counted.
 */
#include "steady_pacer.h"

#include <thread>
#include <utility>

namespace kolven::host {

SteadyPacer::SteadyPacer(int wakeDescriptor, std::function<void()> onWoken)
    : wait_(wakeDescriptor), onWoken_(std::move(onWoken)) {}

WaitEnd SteadyPacer::Await(int descriptor, Clock::time_point deadline) {
  const WaitEnd end = wait_.Await(descriptor, deadline);
  // A stop skips the callback; if the callback throws, AwaitInput counts nothing for that wait.
  if (end == WaitEnd::Woken && !wait_.stopped() && onWoken_) onWoken_();
  return end;
}

void SteadyPacer::Sleep(std::chrono::milliseconds pause) {
  if (pause.count() == 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return;
  }
  // The deadline is fixed once, so the loop resumes after a wake without lengthening the pause; -1
  // waits on no port.
  const auto deadline = Clock::now() + pause;
  while (Clock::now() < deadline && !wait_.stopped()) Await(-1, deadline);
}

void SteadyPacer::AwaitInput(PortIo& io, unsigned port, std::chrono::milliseconds limit) {
  switch (Await(io.Descriptor(port), Clock::now() + limit)) {
    case WaitEnd::Input: ++counts_.input; break;
    case WaitEnd::Woken: ++counts_.woken; break;
    case WaitEnd::Deadline: ++counts_.deadline; break;
  }
}

}  // namespace kolven::host
