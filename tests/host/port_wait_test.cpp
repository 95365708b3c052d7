// The session host's wait: it ends at the first byte on the port, at the
// host's stop (from another thread) or wake, or at its deadline; and a
// session on it hears each reply as it arrives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "../serial/pty_fixture.h"
#include "com_port_io.h"
#include "paced_host.h"
#include "serial.h"
#include "session.h"
#include "steady_pacer.h"
#include "support/poll_until.h"

namespace kolven::host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// COM1 on a pty, opened at the idle rate.
class PortWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map_.link("COM1", pty_.slavePath());
    ASSERT_TRUE(io_.Open(1, kRateIdle, 0));
  }
  void TearDown() override { io_.Close(1); }

  kolven::testing::PrivatePortMap map_;
  kolven::testing::Pty pty_;
  ComPortIo io_;
  SteadyPacer pacer_;
};

TEST_F(PortWaitTest, AWaitEndsWhenBytesAreThere) {
  pty_.send("x");
  ASSERT_TRUE(test::PollUntil([] { return ComRxCount(1) > 0; }));
  ComPurgeRx(1);
  pty_.send("y");
  // Would last ten minutes (past the test's time-out) if it ignored the port.
  pacer_.AwaitInput(io_, 1, 600s);
  EXPECT_EQ(pacer_.counts().input, 1u);
  EXPECT_EQ(ComReadByte(1), 'y');
}

TEST_F(PortWaitTest, AWaitWithNothingToWaitOnKeepsItsLength) {
  pty_.hangUp();
  for (const unsigned port : {1u, 5u}) {  // hung up; never opened
    SCOPED_TRACE(port);
    const auto deadlines = pacer_.counts().deadline;
    const auto start = Clock::now();
    pacer_.AwaitInput(io_, port, 40ms);
    EXPECT_GE(Clock::now() - start, 40ms);
    EXPECT_EQ(pacer_.counts().deadline, deadlines + 1);
  }
}

TEST(SteadyPacerTest, ANegativePauseIsNone) {
  SteadyPacer pacer;
  for (const auto pause : {-1ms, -2000ms, 0ms}) {
    const auto start = Clock::now();
    pacer.Sleep(pause);
    EXPECT_LT(Clock::now() - start, 1s) << pause.count();
  }
}

TEST_F(PortWaitTest, AStopFromAnotherThreadEndsTheWaitAndEveryLaterOne) {
  std::thread session([&] { pacer_.AwaitInput(io_, 1, 600s); });
  pacer_.Stop();
  session.join();  // a wait the stop missed would outlast the test
  EXPECT_EQ(pacer_.counts().woken, 1u);
  EXPECT_TRUE(pacer_.Stopped());
  pacer_.Sleep(600s);
  pacer_.AwaitInput(io_, 1, 600s);
  EXPECT_EQ(pacer_.counts().woken, 2u);
  EXPECT_EQ(pacer_.counts().deadline, 0u);
}

TEST(SteadyPacerTest, AWakeRunsTheHandlerAndThePauseGoesOn) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int wakes = 0;
  SteadyPacer pacer(fds[0], [&] {
    char byte = 0;
    if (::read(fds[0], &byte, 1) == 1) ++wakes;
  });
  ASSERT_EQ(::write(fds[1], "w", 1), 1);
  const auto start = Clock::now();
  pacer.Sleep(30ms);
  EXPECT_EQ(wakes, 1);
  EXPECT_GE(Clock::now() - start, 30ms);  // a wake that does not stop is no end of the pause
  EXPECT_FALSE(pacer.Stopped());
  ::close(fds[0]);
  ::close(fds[1]);
}

// A session host as a window-less program has it: nothing shown.
class BareHost final : public PacedHost {
 public:
  BareHost(PortIo& io, Pacer& pacer) : PacedHost(io, pacer) {}
  void UpdateActions() override {}
  void AppendProgramLine(std::string_view, bool) override {}
  void RepaintLcd() override {}
  void Beep() override {}
  void ShowError(const std::string&) override {}
};

// A master session on COM1 through a window-less host on the pacer.
class HostedSessionTest : public PortWaitTest {
 protected:
  void SetUp() override {
    PortWaitTest::SetUp();
    io_.Close(1);  // the session opens it
    ASSERT_TRUE(session_.OpenStoredPort(1));
  }

  BareHost host_{io_, pacer_};
  Session session_{kMasterVariant, host_, io_};
};

TEST_F(HostedSessionTest, ASessionHearsAReplyAsItArrives) {
  std::thread unit([&] {
    if (pty_.receive(3) == "L1\r") pty_.send("01: reply\r");
  });
  const std::string reply = session_.RequestReply("L1\r");
  unit.join();
  EXPECT_EQ(reply, "01: reply");
  // A wait that ignored the port would have lasted its whole limit. (On a
  // busy machine the reply may be in before the session waits at all.)
  EXPECT_EQ(pacer_.counts().deadline, 0u);
}

TEST_F(HostedSessionTest, AStoppedHostEndsTheConnectAtOnce) {
  // A silent unit: three attempts of two seconds each, unless the host stops.
  std::thread stopper([&] {
    pty_.receive(2);  // "E\r" went out: the handshake waits
    pacer_.Stop();
  });
  session_.ConnectActionExecute();
  stopper.join();
  EXPECT_FALSE(session_.Remote());
  // The stop either woke a wait under way or came before the next one, which
  // the stopped host then never began: either way no wait ran out.
  EXPECT_EQ(pacer_.counts().deadline, 0u);
}

}  // namespace
}  // namespace kolven::host
