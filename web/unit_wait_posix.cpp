/*
 * Blocks a thread in poll on a pipe and an optional port until a deadline; Wake() writes the byte
 * that ends the wait.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "unique_fd.h"
#include "unit_wait.h"

namespace kolven::web {

// A pipe whose read end turns readable on Wake().
struct UnitWait::Pipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

UnitWait::UnitWait() : pipe_(std::make_unique<Pipe>()) {
  int fds[2] = {-1, -1};
  // Non-blocking, so neither a write to a full pipe nor the draining read can hang.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    pipe_->readEnd = UniqueFd(fds[0]);
    pipe_->writeEnd = UniqueFd(fds[1]);
  }
}

UnitWait::~UnitWait() = default;

void UnitWait::Wake() {
  const char byte = 1;
  // A full pipe already holds a wake-up: nothing lost.
  [[maybe_unused]] const ssize_t n = ::write(pipe_->writeEnd.get(), &byte, 1);
}

void UnitWait::Wait(int port, std::chrono::steady_clock::time_point until) {
  using namespace std::chrono;
  // Rounds up: 300 µs left becomes 1 ms, where 0 would spin until the deadline.
  const auto left = duration_cast<milliseconds>(until - steady_clock::now() + microseconds(999));
  pollfd fds[2] = {{pipe_->readEnd.get(), POLLIN, 0}, {port, POLLIN, 0}};
  // A past deadline gives 0, not a negative, endless timeout; beyond 60 s the wait returns early.
  const int ready = ::poll(fds, port >= 0 ? 2 : 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000)));
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
    char drain[64];
    // Empties the pipe, so wake-ups that piled up end one Wait together.
    while (::read(pipe_->readEnd.get(), drain, sizeof drain) > 0) {}
  }
}

}  // namespace kolven::web
