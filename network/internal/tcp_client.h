// A TCP connection as the network serial port needs it (tcp_client_posix.cpp
// here): connected within a deadline, non-blocking, TCP_NODELAY. Its waits
// and sends that end at a deadline are deadline_io's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "unique_fd.h"

namespace kolven::net::tcp {

using Clock = std::chrono::steady_clock;

enum class ConnectFailure { None, TimedOut, NotFound, Refused, Other };

struct Connection {
  UniqueFd fd;  // non-blocking, TCP_NODELAY; invalid on failure
  ConnectFailure failure = ConnectFailure::None;
  std::string error;  // the system's message on failure
};

// Looks `host` up (a name on a thread of its own, so that a slow resolver
// cannot hold the caller past `deadline`) and connects to `port` there, trying
// its addresses in turn, each with an equal share of the time left.
Connection Connect(const std::string& host, std::uint16_t port, Clock::time_point deadline);

enum class ReadResult { Data, Nothing, Closed };

// The most one read takes in.
inline constexpr std::size_t kReadChunk = 4096;

// Reads what is there, at most kReadChunk bytes, without waiting, appending
// to `out`, and acknowledges it to the server at once (no delayed
// acknowledgement): Data when bytes came, Nothing when none were waiting,
// Closed at the end of the stream or on an error (`error` then says which).
// One call is one read: a peer that sends without end never holds the
// caller longer than that.
ReadResult ReadAvailable(int fd, std::string& out, std::string& error);

// Says the end of this side's stream (the peer then sees its end).
void ShutdownWrite(int fd);

}  // namespace kolven::net::tcp
