// A bounded wait for code that runs no event loop: polls a condition.
#pragma once

#include <chrono>
#include <thread>

namespace kolven::test {

// Polls `condition` every millisecond until it holds or `timeout` passes;
// returns its last value.
template <class Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kolven::test
