// Reading the port as bytes arrive.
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
  // Runs before the members are destroyed, so the ports close while their ptys still exist. The
  // whole range is closed because a test may have moved the session from COM1 to COM2.
  void TearDown() override {
    for (unsigned port = 1; port <= kComPortCount; ++port) ComClose(port);
  }

  // Order matters: host_ is built from idleClock_, and session_ from host_ and io_, so each is
  // declared after what it uses.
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
  // The applied line leaves the watchdog count at its full value, and with no tick run nothing has
  // counted it down.
  EXPECT_EQ(session_.RcvTmr(), Session::kWatchdogTicks);
  EXPECT_EQ(session_.TickCnt(), 0);
  // At least one, since the six bytes may arrive in more than one piece.
  EXPECT_GE(received, 1);
}

TEST_F(PortReaderTest, AStoppedTickReadsNothing) {
  PortReader reader(session_, io_, tick_, nullptr);
  tick_.stop();  // the window closing
  pty1_.send("A00HI\r");
  // Waiting for the disarm makes sure the reader has reacted before the row and the waiting bytes
  // are checked.
  ASSERT_TRUE(WaitUntil([&] { return !reader.armed(); }));
  EXPECT_EQ(RowText(session_.lcd(), 0).substr(0, 2), "  ");
  EXPECT_GT(ComRxCount(1), 0) << "the bytes stay waiting";
}

TEST_F(PortReaderTest, FollowsThePortThroughAPortChange) {
  PortReader reader(session_, io_, tick_, nullptr);
  const int first = reader.watched();
  // Follow is not called here: the reader has to move to the new descriptor by itself.
  session_.PortComboBoxChange(2);
  ASSERT_TRUE(session_.ComOpened());
  pty2_.send("A00NEW\r");
  ASSERT_TRUE(WaitUntil([&] { return RowText(session_.lcd(), 0).substr(0, 3) == "NEW"; }))
      << RowText(session_.lcd(), 0);
  EXPECT_EQ(reader.watched(), ComDescriptor(2));
  // Checked only for being valid, not for differing from the new descriptor, because the system
  // may reuse a closed descriptor's number.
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
  // A notifier left on would fire on every turn of the event loop. Disarming is not letting go:
  // the port stays open and its descriptor stays watched.
  ASSERT_TRUE(WaitUntil([&] { return !reader.armed(); }));
  EXPECT_TRUE(session_.ComOpened());
  EXPECT_EQ(reader.watched(), ComDescriptor(1));
}

TEST(BusyCursorTest, TheHourglassShowsWhileItLives) {
  {
    const BusyCursor busy;
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  // Qt returns null once no override cursor is left, so busy has taken its own off again.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace kolven::ui
