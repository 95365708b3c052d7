// Bounded waits on the event loop of the test thread: windows, timers and
// sockets of this thread keep working while a test waits.
#pragma once

#include <chrono>
#include <functional>
#include <future>

namespace kolven::test {

// Runs the event loop until `done` holds or `timeout` passes; returns done().
// The loop waits for events in between, so idle updates (the forms' action
// update) run as they do in a program.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// True when a call queued to the event loop now runs within `timeout`: the
// loop turns.
bool EventLoopTurns(std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs `fn` on a thread of its own while this thread keeps the event loop
// turning (so that windows of this process can answer the window directory);
// returns its result.
template <class F>
auto OffThread(F fn) -> decltype(fn()) {
  auto result = std::async(std::launch::async, std::move(fn));
  WaitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(30));
  return result.get();
}

}  // namespace kolven::test
