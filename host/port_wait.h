// The wait on a port up to a deadline, ended early by bytes on the port or by
// the host's wake signal. One object per session host: a session running on
// a thread of its own is stopped from another thread through its own wait.
#pragma once

#include <atomic>
#include <chrono>

namespace kolven::host {

// Why a wait ended.
enum class WaitEnd { Input, Woken, Deadline };

class PortWait {
 public:
  using Clock = std::chrono::steady_clock;

  // A wait with a stop signal of its own (Stop()). Throws std::system_error
  // when the system has no descriptor left for it.
  PortWait();
  // A wait that is woken whenever `wakeDescriptor` turns readable, e.g. the
  // pipe a signal handler writes to (on Windows a waitable handle, e.g. the
  // event a console control handler sets). The owner keeps it and must drain it
  // when woken, or every later wait ends at once. Stop() works as well.
  explicit PortWait(int wakeDescriptor);
  ~PortWait();
  PortWait(const PortWait&) = delete;
  PortWait& operator=(const PortWait&) = delete;

  // Ends the wait under way and every later one at once (WaitEnd::Woken).
  // Safe from any thread and from a signal handler.
  void Stop();
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

  // Blocks until `portDescriptor` can be read (on Windows: a socket, or a
  // waitable handle signalled while input waits), the wait is woken or stopped,
  // or `deadline` passes. A port without a descriptor (< 0) or one that hung
  // up or failed brings no input: the wait then lasts until the deadline or
  // the wake. Never reads either descriptor.
  WaitEnd Await(int portDescriptor, Clock::time_point deadline);

 private:
  int stop_ = -1;       // the own stop signal, set once Stop() ran: a pipe's read end, or an event's handle
  int stopWrite_ = -1;  // the pipe's write end (POSIX)
  int wake_ = -1;       // the owner's wake descriptor, or -1
  std::atomic<bool> stopped_{false};
};

}  // namespace kolven::host
