// Reading the port as bytes arrive, and the blocking waits on the port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

#include "../serial/pty_fixture.h"
#include "blocking_wait.h"
#include "com_port_io.h"
#include "port_reader.h"
#include "serial.h"
#include "session.h"
#include "support/event_wait.h"
#include "support/fakes.h"

namespace kolven::ui {
namespace {

using namespace std::chrono_literals;

using test::RowText;
using test::WaitUntil;

// A slave-variant session on COM1 (a pty), with the tick never running.
class PortReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map_.link("COM1", pty1_.slavePath());
    map_.link("COM2", pty2_.slavePath());
    ASSERT_TRUE(session_.OpenStoredPort(1));
    tick_.start(3600 * 1000);  // running, as in an open window, but never due here
  }
  void TearDown() override {
    for (unsigned port = 1; port <= kComPortCount; ++port) ComClose(port);
  }

  kolven::testing::PrivatePortMap map_;
  kolven::testing::Pty pty1_, pty2_;
  test::FakePort idleClock_;  // the host's clock only: the session reads the pty
  test::FakeHost host_{idleClock_};
  ComPortIo io_;
  Session session_{kSlaveVariant, host_, io_};
  QTimer tick_;  // never fires in a test: only arrivals can read
};

TEST_F(PortReaderTest, LinesApplyAsTheyArriveWithoutATick) {
  PortReader reader(session_, io_, tick_, nullptr);
  int received = 0;
  QObject::connect(&reader, &PortReader::received, [&] { ++received; });
  EXPECT_TRUE(reader.armed());
  pty1_.send("A00HI\r");
  ASSERT_TRUE(WaitUntil([&] { return RowText(session_.lcd(), 0).substr(0, 2) == "HI"; })) << RowText(session_.lcd(), 0);
  EXPECT_EQ(session_.RcvTmr(), Session::kWatchdogTicks);
  EXPECT_EQ(session_.TickCnt(), 0);
  EXPECT_GE(received, 1);
}

TEST_F(PortReaderTest, AStoppedTickReadsNothing) {
  PortReader reader(session_, io_, tick_, nullptr);
  tick_.stop();  // the window closing
  pty1_.send("A00HI\r");
  ASSERT_TRUE(WaitUntil([&] { return !reader.armed(); }));
  EXPECT_EQ(RowText(session_.lcd(), 0).substr(0, 2), "  ");
  EXPECT_GT(ComRxCount(1), 0) << "the bytes stay waiting";
}

TEST_F(PortReaderTest, FollowsThePortThroughAPortChange) {
  PortReader reader(session_, io_, tick_, nullptr);
  const int first = reader.watched();
  session_.PortComboBoxChange(2);
  ASSERT_TRUE(session_.ComOpened());
  pty2_.send("A00NEW\r");
  ASSERT_TRUE(WaitUntil([&] { return RowText(session_.lcd(), 0).substr(0, 3) == "NEW"; }))
      << RowText(session_.lcd(), 0);
  EXPECT_EQ(reader.watched(), ComDescriptor(2));
  EXPECT_GE(first, 0);
}

TEST_F(PortReaderTest, ClosedPortIsNotWatched) {
  PortReader reader(session_, io_, tick_, nullptr);
  session_.ClosePort();
  reader.Follow();
  EXPECT_EQ(reader.watched(), -1);
  EXPECT_FALSE(reader.armed());
}

TEST_F(PortReaderTest, AHungUpDeviceDoesNotKeepTheLoopAwake) {
  PortReader reader(session_, io_, tick_, nullptr);
  pty1_.hangUp();  // its descriptor now reads as ready for good
  ASSERT_TRUE(WaitUntil([&] { return !reader.armed(); }));
  EXPECT_TRUE(session_.ComOpened());
  EXPECT_EQ(reader.watched(), ComDescriptor(1));
}

// ------------------------------------------------------- blocking waits

TEST_F(PortReaderTest, AWaitEndsWhenBytesAreThere) {
  pty1_.send("x");
  ASSERT_TRUE(test::PollUntil([] { return ComRxCount(1) > 0; }));
  ComPurgeRx(1);
  pty1_.send("y");
  // Would last ten minutes (past the test's time-out) if it ignored the byte.
  SystemPacer().AwaitInput(io_, 1, 600s);
  EXPECT_EQ(ComReadByte(1), 'y');
}

TEST_F(PortReaderTest, AWaitWithNothingToWaitOnKeepsItsLength) {
  pty1_.hangUp();
  for (const unsigned port : {1u, 5u}) {  // hung up; never opened
    SCOPED_TRACE(port);
    QElapsedTimer clock;
    clock.start();
    SystemPacer().AwaitInput(io_, port, 40ms);
    EXPECT_GE(clock.elapsed(), 40);
  }
}

TEST(SystemPacerTest, ANegativePauseIsNone) {
  // Taken as unsigned, -1 ms would block the GUI thread for weeks.
  for (const auto pause : {-1ms, -2000ms, 0ms}) {
    QElapsedTimer clock;
    clock.start();
    SystemPacer().Sleep(pause);
    EXPECT_LT(clock.elapsed(), 1000) << pause.count();
  }
}

TEST(BusyCursorTest, TheHourglassShowsWhileItLives) {
  {
    const BusyCursor busy;
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace kolven::ui
