// Waits and sends that end at a deadline, on a local socket pair.
#include "deadline_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "unique_fd.h"

namespace kolven::deadline_io {
namespace {

using namespace std::chrono_literals;

struct Pair {
  Pair() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    a.reset(fds[0]);
    b.reset(fds[1]);
  }
  UniqueFd a, b;
};

TEST(DeadlineIo, TimeLeftIsRoundedUpSoThatAWaitNeverEndsEarly) {
  for (const std::chrono::microseconds ahead : {100us, 1500us, 20000us}) {
    const auto deadline = Clock::now() + ahead;
    const int left = MillisecondsLeft(deadline);
    // Whatever time passed meanwhile, the figure covers what is left after it.
    EXPECT_GE(std::chrono::milliseconds(left), deadline - Clock::now()) << ahead.count() << " us ahead";
  }
  EXPECT_EQ(MillisecondsLeft(Clock::now() - 1ms), 0);
}

TEST(DeadlineIo, AWaitOnNothingLastsAtLeastUntilTheDeadline) {
  Pair p;
  for (const auto wait : {300us, 2500us}) {
    const auto started = Clock::now();
    EXPECT_FALSE(AwaitReadable(p.a.get(), started + wait));
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(Clock::now() - started, wait);
  }
}

TEST(DeadlineIo, SendAllWaitsWhileTheBufferIsFullAndStopsAtTheDeadline) {
  Pair p;
  EXPECT_TRUE(AwaitWritable(p.a.get(), Clock::now() + 1s));
  const std::string block(1 << 20, 'x');  // more than the socket pair's buffers hold
  const auto started = Clock::now();
  EXPECT_FALSE(SendAll(p.a.get(), block, started + 20ms));
  EXPECT_GE(Clock::now() - started, 20ms);

  ASSERT_TRUE(AwaitReadable(p.b.get(), Clock::now() + 1s));
  p.b.reset();  // a peer that is gone raises no SIGPIPE: the send fails
  EXPECT_FALSE(SendAll(p.a.get(), "more", Clock::now() + 1s));
}

}  // namespace
}  // namespace kolven::deadline_io
