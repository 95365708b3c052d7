#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "deadline_io.h"
#include "port_wait.h"

namespace kolven::host {

PortWait::PortWait() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  stop_ = fds[0];
  stopWrite_ = fds[1];
}

PortWait::PortWait(int wakeDescriptor) : PortWait() { wake_ = wakeDescriptor; }

PortWait::~PortWait() {
  ::close(stop_);
  ::close(stopWrite_);
}

void PortWait::Stop() {
  stopped_.store(true, std::memory_order_release);
  const char byte = 1;
  // Never read: the pipe stays readable. A full pipe is readable already.
  [[maybe_unused]] const ssize_t n = ::write(stopWrite_, &byte, 1);
}

WaitEnd PortWait::Await(int portDescriptor, Clock::time_point deadline) {
  pollfd fds[3] = {{stop_, POLLIN, 0}, {wake_, POLLIN, 0}, {portDescriptor, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 3, deadline_io::MillisecondsLeft(deadline));
    if (n < 0 && errno != EINTR) return WaitEnd::Deadline;  // cannot wait: nothing will come
    if (n <= 0) {
      if (Clock::now() >= deadline) return WaitEnd::Deadline;
      continue;  // interrupted, or poll's whole milliseconds ended a moment early
    }
    if (fds[0].revents != 0 || fds[1].revents != 0) return WaitEnd::Woken;
    if ((fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      fds[2].fd = -1;  // hung up: no more input, and no spinning on its state
      continue;
    }
    if ((fds[2].revents & POLLIN) != 0) return WaitEnd::Input;
  }
}

}  // namespace kolven::host
