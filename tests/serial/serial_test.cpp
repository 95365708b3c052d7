// The serial layer over real pseudo-terminals.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "pty_fixture.h"
#include "serial.h"
#include "serial_internal.h"
#include "wire_time.h"

namespace kolven {
namespace {

using serial_detail::LineSettingsFor;
using serial_detail::Parity;
using test::PollUntil;
using testing::PrivatePortMap;
using testing::Pty;

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override { map.link("COM1", pty.slavePath()); }
  void TearDown() override {
    for (unsigned p = 1; p <= kComPortCount; ++p) ComClose(p);
  }
  // Reads every byte the layer delivers for port 1 while bytes keep coming.
  std::string drain(unsigned port = 1) {
    std::string got;
    PollUntil([&] { return ComRxCount(port) > 0; }, std::chrono::milliseconds(500));
    while (ComRxCount(port) > 0) {
      int c = ComReadByte(port);
      if (c >= 0) got.push_back(static_cast<char>(c));
    }
    return got;
  }

  PrivatePortMap map;
  Pty pty;
};

TEST(LineSettings, RateCodesFollowTheTable) {
  struct Case {
    std::int32_t code;
    std::uint32_t rate;
  } cases[] = {{7, 1200},    {9, 2400}, {10, 4800}, {12, 9600}, {13, 19200}, {14, 38400},    {15, 57600},
               {16, 115200}, {8, 8},    {11, 11},   {1, 1},     {17, 17},    {31250, 31250}, {250000, 250000}};
  for (auto c : cases) {
    auto s = LineSettingsFor(c.code, 0);
    ASSERT_TRUE(s) << c.code;
    EXPECT_EQ(s->bitRate, c.rate) << c.code;
  }
  EXPECT_FALSE(LineSettingsFor(0, 0));
  EXPECT_FALSE(LineSettingsFor(-12, 0));
}

TEST(LineSettings, FormatByteSelectsParityAndStopBits) {
  struct Case {
    std::uint8_t format;
    Parity parity;
    int stopBits;
  } cases[] = {{0x00, Parity::None, 1}, {0x18, Parity::Even, 1}, {0x08, Parity::Odd, 1},  {0x10, Parity::None, 1},
               {0x04, Parity::None, 2}, {0x1C, Parity::Even, 2}, {0x03, Parity::None, 1}, {0xE3, Parity::None, 1}};
  for (auto c : cases) {
    auto s = LineSettingsFor(12, c.format);
    EXPECT_EQ(s->parity, c.parity) << int(c.format);
    EXPECT_EQ(s->stopBits, c.stopBits) << int(c.format);
    EXPECT_EQ(s->dataBits, 8) << int(c.format);
  }
}

TEST(LineSettings, ZeroBytesAreKeptOnlyAtTheDmxRate) {
  EXPECT_TRUE(LineSettingsFor(12, 0)->discardNul);
  EXPECT_TRUE(LineSettingsFor(15, 0)->discardNul);
  EXPECT_FALSE(LineSettingsFor(31250, 0)->discardNul);
}

TEST(LineErrors, EachGrownCounterSetsItsFlag) {
  serial_detail::ErrorCounters before{1, 2, 3, 4, 5};
  EXPECT_EQ(serial_detail::ErrorMaskBetween(before, before), 0u);
  auto after = before;
  after.overrun++;
  EXPECT_EQ(serial_detail::ErrorMaskBetween(before, after), kCeOverrun);
  after.parity++;
  after.frame++;
  after.brk++;
  after.bufOverrun++;
  EXPECT_EQ(serial_detail::ErrorMaskBetween(before, after), kCeOverrun | kCeParity | kCeFrame | kCeBreak | kCeRxOver);
}

TEST_F(SerialTest, InvalidArgumentsFailWithoutTouchingAnyPort) {
  ASSERT_TRUE(ComOpen(1, 12, 0));
  for (auto [port, rate] : {std::pair{0u, 12}, {17u, 12}, {1000u, 12}, {3u, 0}, {3u, -1}}) {
    EXPECT_FALSE(ComOpen(port, rate, 0)) << port << "/" << rate;
    EXPECT_EQ(ComLastError(), "") << port << "/" << rate;
  }
  EXPECT_NE(ComWrite(1, "?\r"), 0);  // port 1 still open
  EXPECT_EQ(pty.receive(2), "?\r");
}

TEST_F(SerialTest, RatesAndStopBitsReachTheLine) {
  for (auto [code, rate] : {std::pair{12, 9600u}, {15, 57600u}, {31250, 31250u}, {16, 115200u}, {7, 1200u}}) {
    ASSERT_TRUE(ComOpen(1, code, 0)) << ComLastError();
    EXPECT_EQ(serial_detail::ReadBitRate(pty.fd()).value_or(0), rate);
    termios t = pty.settings();
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    ComClose(1);
  }
  ASSERT_TRUE(ComOpen(1, 12, 0x04));
  EXPECT_NE(pty.settings().c_cflag & CSTOPB, 0u);
}

// The device side is left as the kernel makes it (echo, canonical lines,
// CR to NL, XON/XOFF, NL to CR NL on output): the open must undo all of it.
TEST_F(SerialTest, OpenTurnsACookedLineRaw) {
  ASSERT_NE(pty.settings().c_lflag & ECHO, 0u) << "the fixture must leave the line cooked";
  ASSERT_TRUE(ComOpen(1, 12, 0));
  const std::string fromDevice("A\rB\x03\x11\x13\x7f\x15\x1a", 9);  // no line end: canonical mode would hold it
  pty.send(fromDevice);
  ASSERT_TRUE(PollUntil([&] { return ComRxCount(1) == static_cast<int>(fromDevice.size()); }))
      << "received " << ComRxCount(1) << " bytes";
  EXPECT_EQ(drain(), fromDevice);
  ASSERT_NE(ComWrite(1, "!\n"), 0);
  EXPECT_EQ(pty.receive(2), "!\n");  // nothing echoed before it, no CR added
}

// Hardware flow control left on by another program would stop every byte on
// a three-wire cable.
TEST_F(SerialTest, OpenSwitchesHardwareFlowControlOff) {
  termios t = pty.settings();
  t.c_cflag |= CRTSCTS;
  ASSERT_EQ(::tcsetattr(pty.fd(), TCSANOW, &t), 0);
  ASSERT_NE(pty.settings().c_cflag & CRTSCTS, 0u);
  ASSERT_TRUE(ComOpen(1, 12, 0));
  EXPECT_EQ(pty.settings().c_cflag & CRTSCTS, 0u);
}

TEST_F(SerialTest, WritesReachTheDeviceUnchanged) {
  ASSERT_TRUE(ComOpen(1, 12, 0));
  ASSERT_NE(ComWrite(1, "E\r"), 0);
  ASSERT_NE(ComWrite(1, ""), 0);
  ASSERT_NE(ComWrite(1, std::string("K3\r\n\x7f", 5)), 0);
  EXPECT_EQ(pty.receive(7), std::string("E\rK3\r\n\x7f"));  // no CR/LF translation
}

TEST_F(SerialTest, ReceivedBytesAreCountedAndReadInOrder) {
  ASSERT_TRUE(ComOpen(1, 15, 0));
  pty.send(":800100\r\xff");
  ASSERT_TRUE(PollUntil([] { return ComRxCount(1) == 9; }));
  std::string got;
  for (int i = 0; i < 9; ++i) got.push_back(static_cast<char>(ComReadByte(1)));
  EXPECT_EQ(got, ":800100\r\xff");
  EXPECT_EQ(ComReadByte(1), -1);
  EXPECT_EQ(ComRxCount(1), 0);
}

TEST_F(SerialTest, ZeroBytesVanishExceptAtTheDmxRate) {
  const std::string withZeros("A\0B\0\0C", 6);
  for (auto [code, expected] : {std::pair{12, std::string("ABC")}, {15, std::string("ABC")}, {31250, withZeros}}) {
    ASSERT_TRUE(ComOpen(1, code, 0));
    pty.send(withZeros);
    ASSERT_TRUE(PollUntil([&] { return ComRxCount(1) == static_cast<int>(expected.size()); })) << code;
    EXPECT_EQ(drain(), expected) << code;
    ComClose(1);
  }
}

TEST_F(SerialTest, OpenStartsWithAnEmptyQueueAndNoErrors) {
  ASSERT_TRUE(ComOpen(1, 12, 0));
  ComClose(1);
  pty.send("stale bytes");
  ASSERT_TRUE(ComOpen(1, 12, 0));
  EXPECT_EQ(ComRxCount(1), 0);
  EXPECT_EQ(ComErrorFlags(), 0u);
  pty.send("x");
  EXPECT_EQ(drain(), "x");
}

TEST_F(SerialTest, PurgeDiscardsWhatWasReceived) {
  ASSERT_TRUE(ComOpen(1, 15, 0));
  pty.send("garbage");
  ASSERT_TRUE(PollUntil([] { return ComRxCount(1) == 7; }));
  ComPurgeRx(1);
  EXPECT_EQ(ComRxCount(1), 0);
  pty.send(":800000\r");
  EXPECT_EQ(drain(), ":800000\r");
}

// The connect's rate change: on the open descriptor, nothing received lost,
// the other line settings and the port's hold on the device kept.
TEST_F(SerialTest, SetRateChangesTheOpenLineInPlace) {
  ASSERT_TRUE(ComOpen(1, 12, 0x04));  // two stop bits, which the change keeps
  const int fd = ComDescriptor(1);
  pty.send("before");
  ASSERT_TRUE(PollUntil([] { return ComRxCount(1) == 6; }));
  ASSERT_TRUE(ComSetRate(1, 15));
  EXPECT_EQ(serial_detail::ReadBitRate(pty.fd()).value_or(0), 57600u);
  EXPECT_NE(pty.settings().c_cflag & CSTOPB, 0u);
  EXPECT_EQ(pty.settings().c_lflag & (ECHO | ICANON), 0u) << "still raw";
  EXPECT_EQ(ComDescriptor(1), fd) << "not reopened";
  pty.send("after");
  EXPECT_EQ(drain(), "beforeafter");
  EXPECT_FALSE(ComOpen(1, 12, 0)) << "still held";
  EXPECT_EQ(ComLastFailure(), ComFailure::Busy);
}

TEST_F(SerialTest, SetRateFollowsTheDmxRateForZeroBytes) {
  const std::string withZeros("A\0B", 3);
  ASSERT_TRUE(ComOpen(1, 12, 0));
  for (auto [code, expected] : {std::pair{31250, withZeros}, {12, std::string("AB")}}) {
    ASSERT_TRUE(ComSetRate(1, code)) << code;
    pty.send(withZeros);
    ASSERT_TRUE(PollUntil([&] { return ComRxCount(1) == static_cast<int>(expected.size()); })) << code;
    EXPECT_EQ(drain(), expected) << code;
  }
}

// The rate changes only once what was written has left the port: "E" goes
// out at 9600 bit/s, never at 57600.
TEST_F(SerialTest, SetRateWaitsUntilTheWrittenBytesHaveLeft) {
  int pending = 3;
  std::vector<std::uint32_t> ratesWhilePending;
  serial_detail::SetOutputQueueSource([&](int) {
    ratesWhilePending.push_back(serial_detail::ReadBitRate(pty.fd()).value_or(0));
    return pending > 0 ? pending-- : 0;
  });
  ASSERT_TRUE(ComOpen(1, 12, 0));
  ASSERT_NE(ComWrite(1, "E\r"), 0);
  ASSERT_TRUE(ComSetRate(1, 15));
  serial_detail::SetOutputQueueSource({});
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(ratesWhilePending, std::vector<std::uint32_t>(4, 9600u));
  EXPECT_EQ(serial_detail::ReadBitRate(pty.fd()).value_or(0), 57600u);
}

TEST_F(SerialTest, SetRateFailsForAPortNotOpenOrGoneOrABadRate) {
  EXPECT_FALSE(ComSetRate(1, 15));
  for (unsigned bad : {0u, 17u}) EXPECT_FALSE(ComSetRate(bad, 15));
  ASSERT_TRUE(ComOpen(1, 12, 0));
  EXPECT_FALSE(ComSetRate(1, 0));
  EXPECT_EQ(serial_detail::ReadBitRate(pty.fd()).value_or(0), 9600u);
  pty.hangUp();
  ComRxCount(1);  // the layer notices the hang-up when it reads
  EXPECT_FALSE(ComSetRate(1, 15));
}

TEST_F(SerialTest, ClosedPortsFailQuietly) {
  EXPECT_EQ(ComWrite(1, "E\r"), 0);
  EXPECT_EQ(ComRxCount(1), 0);
  EXPECT_EQ(ComReadByte(1), -1);
  ComClose(1);
  ComPurgeRx(1);
  ASSERT_TRUE(ComOpen(1, 12, 0));
  ComClose(1);
  EXPECT_EQ(ComWrite(1, "E\r"), 0);
  for (unsigned bad : {0u, 17u}) {
    EXPECT_EQ(ComWrite(bad, "E\r"), 0);
    EXPECT_EQ(ComRxCount(bad), 0);
    EXPECT_EQ(ComReadByte(bad), -1);
    ComClose(bad);
    ComPurgeRx(bad);
  }
}

TEST_F(SerialTest, MissingPortFailsWithTheSystemMessage) {
  EXPECT_FALSE(ComOpen(2, 12, 0));  // no entry
  EXPECT_EQ(ComLastFailure(), ComFailure::Missing);
  EXPECT_FALSE(ComLastError().empty());
  map.link("COM3", "/dev/does-not-exist");
  EXPECT_FALSE(ComOpen(3, 12, 0));
  EXPECT_EQ(ComLastFailure(), ComFailure::Missing);
  EXPECT_FALSE(ComLastError().empty());
}

// Sessions on two threads: each reads the outcome of its own last call,
// whatever the other thread's calls did meanwhile, and each port carries
// its own bytes while the other is busy.
TEST_F(SerialTest, EachThreadSeesItsOwnPortAndItsOwnLastError) {
  Pty second;
  map.link("COM2", second.slavePath());
  std::mutex mutex;
  std::condition_variable turn;
  int step = 0;
  const auto waitFor = [&](int n) {
    std::unique_lock lock(mutex);
    turn.wait(lock, [&] { return step >= n; });
  };
  const auto go = [&](int n) {
    const std::lock_guard lock(mutex);
    step = n;
    turn.notify_all();
  };
  ComFailure seenByFailingThread = ComFailure::None;
  std::string errorSeenByFailingThread;
  std::thread failing([&] {
    EXPECT_FALSE(ComOpen(3, 12, 0));  // no entry
    go(1);
    waitFor(2);
    seenByFailingThread = ComLastFailure();
    errorSeenByFailingThread = ComLastError();
  });
  std::thread opening([&] {
    waitFor(1);
    EXPECT_TRUE(ComOpen(2, 12, 0));  // clears this thread's last error
    EXPECT_EQ(ComLastFailure(), ComFailure::None);
    go(2);
  });
  failing.join();
  opening.join();
  EXPECT_EQ(seenByFailingThread, ComFailure::Missing);
  EXPECT_FALSE(errorSeenByFailingThread.empty());

  ASSERT_TRUE(ComOpen(1, 12, 0));
  const auto echo = [](unsigned port, Pty& far, char tag) {
    for (int i = 0; i < 200; ++i) {
      const std::string line = std::string(1, tag) + std::to_string(i) + "\r";
      EXPECT_NE(ComWrite(port, line), 0);
      far.send(far.receive(line.size()));
      std::string back;
      PollUntil([&] {
        for (int c = ComReadByte(port); c >= 0; c = ComReadByte(port)) back.push_back(static_cast<char>(c));
        return back.size() >= line.size();
      });
      EXPECT_EQ(back, line);
    }
  };
  std::thread one([&] { echo(1, pty, 'a'); });
  std::thread two([&] { echo(2, second, 'b'); });
  one.join();
  two.join();
}

TEST_F(SerialTest, NonTtyIsRefusedAndLeavesTheSlotClosed) {
  map.link("COM4", "/dev/null");
  EXPECT_FALSE(ComOpen(4, 12, 0));
  EXPECT_EQ(ComLastFailure(), ComFailure::Settings);
  EXPECT_EQ(ComWrite(4, "x"), 0);
}

TEST_F(SerialTest, SecondOpenInTheSameProcessFailsAndKeepsTheFirst) {
  map.link("COM2", pty.slavePath());  // a second number for the same device
  ASSERT_TRUE(ComOpen(1, 12, 0));
  EXPECT_FALSE(ComOpen(1, 12, 0));
  EXPECT_EQ(ComLastFailure(), ComFailure::Busy);
  EXPECT_FALSE(ComOpen(2, 12, 0));
  EXPECT_EQ(ComLastFailure(), ComFailure::Busy);
  EXPECT_FALSE(ComLastError().empty());
  EXPECT_NE(ComWrite(1, "?\r"), 0);
  EXPECT_EQ(pty.receive(2), "?\r");
}

// A forked child is another process; the tests run as root in CI, where
// TIOCEXCL alone would not keep it out.
TEST_F(SerialTest, AnotherProcessCannotOpenAPortInUse) {
  ASSERT_TRUE(ComOpen(1, 12, 0));
  const std::string device = pty.slavePath();
  pid_t child = ::fork();
  if (child == 0) {
    // Close the inherited descriptors' locks by opening anew, as a stranger would.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    bool opened = ComOpen(2, 12, 0);  // COM2 is not mapped yet: must stay false
    ::_exit(locked || opened ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "second process got the port";

  map.link("COM2", device);
  child = ::fork();
  if (child == 0) {
    ComClose(1);  // the child's copy of the table; the parent's lock must still hold
    ::_exit(ComOpen(2, 12, 0) ? 1 : 0);
  }
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "second process got the port";
}

TEST_F(SerialTest, VanishedDeviceGivesEmptyResultsWithoutHanging) {
  ASSERT_TRUE(ComOpen(1, 15, 0));
  pty.send("AB");
  ASSERT_TRUE(PollUntil([] { return ComRxCount(1) == 2; }));
  pty.hangUp();
  // What arrived before the hang-up is still delivered, then nothing.
  EXPECT_EQ(ComReadByte(1), 'A');
  EXPECT_EQ(ComReadByte(1), 'B');
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ComRxCount(1), 0);
    EXPECT_EQ(ComReadByte(1), -1);
  }
  EXPECT_EQ(ComWrite(1, "?\r"), 0);
  ComClose(1);
  EXPECT_FALSE(ComOpen(1, 12, 0));  // the pty's path is gone with it
}

TEST_F(SerialTest, CongestedLineFailsTheWriteInsteadOfBlocking) {
  ASSERT_TRUE(ComOpen(1, 15, 0));
  std::string big(1 << 20, 'x');  // far beyond what a pty buffers while nobody reads
  EXPECT_EQ(ComWrite(1, big), 0);
  EXPECT_NE(ComLastWriteError().find("could not be sent"), std::string::npos) << ComLastWriteError();
  EXPECT_NE(pty.receive(1).size(), 0u);
  pty.receive(1 << 20, std::chrono::milliseconds(200));
  EXPECT_NE(ComWrite(1, "E\r"), 0);
  EXPECT_EQ(ComLastWriteError(), "");
}

TEST_F(SerialTest, WriteFailuresSayWhy) {
  EXPECT_EQ(ComWrite(1, "E\r"), 0);  // not open
  EXPECT_FALSE(ComLastWriteError().empty());
  ASSERT_TRUE(ComOpen(1, 15, 0));
  pty.hangUp();
  EXPECT_EQ(ComWrite(1, "E\r"), 0);
  EXPECT_EQ(ComLastWriteError(), std::strerror(EIO));
}

// A pty has no driver error counters; a source of our own stands in for them.
class LineErrorTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    serial_detail::SetCounterSource([this](int) { return std::optional(counters); });
  }
  void TearDown() override {
    SerialTest::TearDown();
    serial_detail::SetCounterSource({});
  }
  serial_detail::ErrorCounters counters{3, 0, 0, 0, 0};  // counts from before the open
};

TEST_F(LineErrorTest, AnErrorIsReportedOnceAndKeptUntilTheNextOpen) {
  ASSERT_TRUE(ComOpen(1, 15, 0));
  EXPECT_EQ(ComErrorFlags(), 0u);
  pty.send("ABC");
  ASSERT_TRUE(PollUntil([] { return ComRxCount(1) == 3; }));

  counters.overrun++;
  counters.frame++;
  EXPECT_EQ(ComRxCount(1), 0) << "the call that sees the error reports no bytes";
  EXPECT_EQ(ComErrorFlags(), kCeOverrun | kCeFrame);
  EXPECT_EQ(ComRxCount(1), 3) << "the error was cleared by the call before";

  counters.parity++;
  EXPECT_EQ(ComReadByte(1), -1);
  EXPECT_EQ(ComErrorFlags(), kCeParity);
  EXPECT_EQ(ComReadByte(1), 'A');

  ComPurgeRx(1);
  EXPECT_EQ(ComErrorFlags(), kCeParity) << "a purge keeps the last flags";
  counters.brk++;
  ComPurgeRx(1);  // clears the pending error without reporting it
  EXPECT_EQ(ComRxCount(1), 0);
  EXPECT_EQ(ComErrorFlags(), kCeParity);

  ComClose(1);
  counters.overrun++;  // an error while closed is not this open's
  ASSERT_TRUE(ComOpen(1, 15, 0));
  EXPECT_EQ(ComErrorFlags(), 0u);
  pty.send("Z");
  EXPECT_EQ(drain(), "Z");
  EXPECT_EQ(ComErrorFlags(), 0u);
}

// A rate change after output that never leaves (a stopped line, an adapter
// that never reports its buffer empty) waits the bytes' wire time and a
// margin, then discards them, says so, and changes the rate all the same.
TEST_F(SerialTest, RateChangeDiscardsOutputThatCannotLeaveAndSaysSo) {
  int polls = 0;
  serial_detail::SetOutputQueueSource([&](int) {
    ++polls;
    return 2;
  });
  ASSERT_TRUE(ComOpen(1, 12, 0));
  ASSERT_NE(ComWrite(1, "E\r"), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ComSetRate(1, 15));
  const auto took = std::chrono::steady_clock::now() - start;
  serial_detail::SetOutputQueueSource({});
  EXPECT_GT(polls, 1) << "the rate change never waited for the output queue";
  EXPECT_GE(took, WireTime(2, 9600)) << "output was discarded without a chance to leave";
  EXPECT_LT(took, std::chrono::seconds(5)) << "the rate change waited for a line that never drains";
  EXPECT_EQ(ComLastWriteError(), "2 bytes could not be sent in time and were discarded");
  EXPECT_EQ(serial_detail::ReadBitRate(pty.fd()).value_or(0), 57600u);
  // A switch that sent everything says nothing.
  ASSERT_NE(ComWrite(1, "Q\r"), 0);
  EXPECT_TRUE(ComSetRate(1, 12));
  EXPECT_EQ(ComLastWriteError(), "");
}

// Output that never leaves (a line stopped by flow control or a dead cable)
// is discarded at close instead of being waited for.
TEST_F(SerialTest, CloseDiscardsOutputThatCannotLeave) {
  int polls = 0;
  serial_detail::SetOutputQueueSource([&](int) {
    ++polls;
    return 100;
  });
  ASSERT_TRUE(ComOpen(1, 12, 0));
  ASSERT_NE(ComWrite(1, "K1\r"), 0);
  const auto start = std::chrono::steady_clock::now();
  ComClose(1);
  const auto took = std::chrono::steady_clock::now() - start;
  serial_detail::SetOutputQueueSource({});
  EXPECT_GT(polls, 0) << "the close never looked at the output queue";
  EXPECT_LT(took, std::chrono::seconds(5)) << "the close waited for a line that never drains";
  EXPECT_GE(took, serial_detail::kCloseDrainBudget) << "output was discarded without a chance to leave";
  ASSERT_TRUE(ComOpen(1, 12, 0));
}

TEST_F(SerialTest, CloseWaitsForOutputThatLeaves) {
  int pending = 3;
  serial_detail::SetOutputQueueSource([&](int) { return pending > 0 ? pending-- : 0; });
  ASSERT_TRUE(ComOpen(1, 12, 0));
  ComClose(1);
  serial_detail::SetOutputQueueSource({});
  EXPECT_EQ(pending, 0);
}

TEST_F(SerialTest, FloodIsBufferedInBoundedChunks) {
  ASSERT_TRUE(ComOpen(1, 15, 0));
  std::string flood(20000, 'g');
  std::thread writer([&] { pty.send(flood); });
  std::size_t total = 0;
  PollUntil(
      [&] {
        int n = ComRxCount(1);
        EXPECT_LE(n, 4096);
        while (ComRxCount(1) > 0)
          if (ComReadByte(1) >= 0) ++total;
        return total == flood.size();
      },
      std::chrono::seconds(5));
  writer.join();
  EXPECT_EQ(total, flood.size());
}

}  // namespace
}  // namespace kolven
