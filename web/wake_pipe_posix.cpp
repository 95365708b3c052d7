/*
 * Builds the wake signal on a non-blocking pipe: signalling writes a byte that makes the read end
 * readable, and draining empties it again.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "wake_pipe.h"

namespace kolven::web {

WakePipe::WakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  read_ = fds[0];
  write_ = fds[1];
}

WakePipe::~WakePipe() {
  ::close(read_);
  ::close(write_);
}

void WakePipe::Signal() {
  const char byte = 1;
  // A full pipe is readable already: no signal is lost.
  [[maybe_unused]] const ssize_t n = ::write(write_, &byte, 1);
}

void WakePipe::Drain() {
  char bytes[64];
  // Non-blocking, so an empty pipe ends the loop instead of stalling it.
  while (::read(read_, bytes, sizeof bytes) > 0) {}
}

}  // namespace kolven::web
