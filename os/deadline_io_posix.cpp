/*
 * Turns poll and send into operations bounded by an absolute deadline. The time left is computed
 * anew before each poll, so interruptions and partial sends do not extend the total wait.
 */
#include "deadline_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace kolven::deadline_io {
namespace {

// True means only that poll reported something, which includes an error or a hang-up; the next
// call on the descriptor tells which.
bool AwaitEvents(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (n > 0) return true;
    if (n < 0 && errno == EINTR) continue;  // the time left is taken again
    if (n == 0) errno = ETIMEDOUT;
    return false;
  }
}

}  // namespace

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A negative timeout would make poll wait without end, so a passed deadline becomes 0.
  return left < 0 ? 0 : static_cast<int>(left);
}

bool AwaitReadable(int fd, Clock::time_point deadline) { return AwaitEvents(fd, POLLIN, deadline); }

bool AwaitWritable(int fd, Clock::time_point deadline) { return AwaitEvents(fd, POLLOUT, deadline); }

// The socket should be non-blocking, since a blocking send would wait without looking at the
// deadline. On false, part of the bytes may already have been sent.
bool SendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // Reached when the socket buffer is full; the loop then sends from the first byte not yet
    // taken.
    if (!AwaitWritable(fd, deadline)) return false;
  }
  return true;
}

}  // namespace kolven::deadline_io
