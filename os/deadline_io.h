// Waits on descriptors that end at a deadline, for the programs' sockets (the
// connection to a network serial server, the local sockets of the window
// directory and the launcher). POSIX poll and send.
#pragma once

#include <chrono>
#include <string_view>

namespace kolven::deadline_io {

using Clock = std::chrono::steady_clock;

// Whole milliseconds left until `deadline`, for poll(): rounded up, so that a
// wait never ends before its deadline; 0 once it has passed.
int MillisecondsLeft(Clock::time_point deadline);

// Wait until `fd` can be read (or the peer hung up), or can be written, or
// `deadline` passes. False on the deadline (errno ETIMEDOUT) or an error
// (errno set).
bool AwaitReadable(int fd, Clock::time_point deadline);
bool AwaitWritable(int fd, Clock::time_point deadline);

// Sends all of `bytes` on the socket `fd` (a peer that is gone raises no
// SIGPIPE), waiting while its buffer is full; false on an error or the
// deadline.
bool SendAll(int fd, std::string_view bytes, Clock::time_point deadline);

}  // namespace kolven::deadline_io
