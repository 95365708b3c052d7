// Waits and sends on Winsock sockets that end at a deadline (WSAPoll, send).
#include <winsock2.h>

#include <algorithm>
#include <cerrno>

#include "deadline_io.h"

namespace kolven::deadline_io {
namespace {

// Winsock keeps its errors apart from errno, so errno is set here for callers that read it. An
// error or hang-up on the socket also counts as an event and gives true.
bool AwaitEvents(int fd, short events, Clock::time_point deadline) {
  WSAPOLLFD p{static_cast<SOCKET>(fd), events, 0};
  const int n = ::WSAPoll(&p, 1, MillisecondsLeft(deadline));
  if (n > 0) return true;
  errno = n == 0 ? ETIMEDOUT : EIO;
  return false;
}

}  // namespace

int MillisecondsLeft(Clock::time_point deadline) {
  // With 0.2 ms left this gives 1, where truncation would give 0 and a poll that returns at once.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

bool AwaitReadable(int fd, Clock::time_point deadline) { return AwaitEvents(fd, POLLRDNORM, deadline); }

bool AwaitWritable(int fd, Clock::time_point deadline) { return AwaitEvents(fd, POLLWRNORM, deadline); }

bool SendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // Winsock's send takes an int length, so a piece is capped at 1,048,576 bytes; 2.5 MiB needs
    // at least three sends.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    const int n = ::send(static_cast<SOCKET>(fd), bytes.data(), chunk, 0);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // WSAEWOULDBLOCK means a full buffer and leads to the wait below; other errors end the
    // sending, possibly with part of the bytes gone.
    if (n == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK) {
      errno = EIO;
      return false;
    }
    if (!AwaitWritable(fd, deadline)) return false;
  }
  return true;
}

}  // namespace kolven::deadline_io
