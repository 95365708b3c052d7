// The port on Windows against the emulator: through \\.\COM<n> that Wine
// maps to its pseudo-terminals (a low and a high COM number), and through
// ser2net on loopback over Winsock; and how opens fail.
#include <gtest/gtest.h>

#include <windows.h>

#include "com_port_io.h"
#include "kolven_contract.h"
#include "serial.h"
#include "wine_world.h"

namespace kolven {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kAnswerLimit{3000};

enum class Reach { Serial, HighNumber, Network };

unsigned PortOf(Reach reach) {
  const test::WineWorld world = test::World();
  switch (reach) {
    case Reach::Serial: return world.simPort;
    case Reach::HighNumber: return world.highPort;
    case Reach::Network: return world.networkPort;
  }
  return 0;
}

class PortReach : public ::testing::TestWithParam<Reach> {
 protected:
  void SetUp() override { ASSERT_TRUE(test::World().ok()) << "no world.ini: run through CTest (wine_world.sh)"; }
  void TearDown() override { io.Close(PortOf(GetParam())); }
  ComPortIo io;
};

// The emulator answers only at the rate its state expects (9600 bit/s idle,
// 57600 in remote mode): the rate change has to reach the far end, after
// the command written before it has left, for the session to go on; and
// back again after "Q".
TEST_P(PortReach, TalksToTheEmulatorAndChangesTheRateInPlace) {
  const unsigned port = PortOf(GetParam());
  ASSERT_TRUE(io.Open(port, kRateIdle, 0)) << io.LastError();
  ASSERT_NE(io.Descriptor(port), -1);

  ASSERT_NE(io.Write(port, "?\r"), 0);
  EXPECT_EQ(test::ReadLine(io, port, kAnswerLimit).substr(0, 1), ":");

  // "E" leaves at the idle rate; its answer comes at the session rate.
  ASSERT_NE(io.Write(port, "E\r"), 0);
  ASSERT_TRUE(io.SetRate(port, kRateSession));
  EXPECT_EQ(test::ReadLine(io, port, kAnswerLimit).substr(0, 1), ":");
  EXPECT_EQ(test::ReadLine(io, port, kAnswerLimit).substr(0, 1), "R");  // the firmware version
  io.PurgeRx(port);                                                     // the display lines that follow the version

  ASSERT_NE(io.Write(port, "?\r"), 0);
  EXPECT_EQ(test::ReadLine(io, port, kAnswerLimit).substr(0, 1), ":");
  ASSERT_NE(io.Write(port, "Q\r"), 0);
  EXPECT_EQ(test::ReadLine(io, port, kAnswerLimit).substr(0, 1), ":");
  ASSERT_TRUE(io.SetRate(port, kRateIdle));
  ASSERT_NE(io.Write(port, "?\r"), 0);
  EXPECT_EQ(test::ReadLine(io, port, kAnswerLimit).substr(0, 1), ":");
}

INSTANTIATE_TEST_SUITE_P(Win32, PortReach, ::testing::Values(Reach::Serial, Reach::HighNumber, Reach::Network),
                         [](const auto& named) {
                           switch (named.param) {
                             case Reach::Serial: return std::string("ComPort");
                             case Reach::HighNumber: return std::string("ComPortAbove16");
                             case Reach::Network: return std::string("Rfc2217Server");
                           }
                           return std::string();
                         });

TEST(WinSerial, OpensFailWithTheReasonAndNeverTwiceInOneProgram) {
  const test::WineWorld world = test::World();
  ASSERT_TRUE(world.ok());
  struct Case {
    unsigned port;
    ComFailure why;
  };
  for (const Case& c : {Case{world.missingPort, ComFailure::Missing}, Case{0, ComFailure::InvalidArgument},
                        Case{kComPortCount + 1, ComFailure::InvalidArgument}}) {
    EXPECT_FALSE(ComOpen(c.port, kRateIdle, 0)) << c.port;
    EXPECT_EQ(ComLastFailure(), c.why) << c.port;
  }
  EXPECT_FALSE(ComOpen(world.simPort, 0, 0));  // no rate
  EXPECT_EQ(ComLastFailure(), ComFailure::InvalidArgument);

  ASSERT_TRUE(ComOpen(world.simPort, kRateIdle, 0)) << ComLastError();
  EXPECT_FALSE(ComOpen(world.simPort, kRateIdle, 0));
  EXPECT_EQ(ComLastFailure(), ComFailure::Busy);
  EXPECT_NE(ComDescriptor(world.simPort), -1);  // the first open stays
  ComClose(world.simPort);
  EXPECT_EQ(ComDescriptor(world.simPort), -1);
  EXPECT_EQ(ComWrite(world.simPort, "?\r"), 0);
  EXPECT_EQ(ComReadByte(world.simPort), -1);
}

TEST(WinSerial, APortAnotherProgramHoldsIsBusy) {
  if (test::UnderWine()) GTEST_SKIP() << "Wine does not refuse a second open of a COM port";
  const test::WineWorld world = test::World();
  ASSERT_TRUE(world.ok());
  const std::wstring path = L"\\\\.\\COM" + std::to_wstring(world.simPort);
  HANDLE other = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ComOpen(world.simPort, kRateIdle, 0));
  EXPECT_EQ(ComLastFailure(), ComFailure::Busy);
  ::CloseHandle(other);
}

// The descriptor is what the session waits on: not signalled while nothing
// waits, signalled once an answer is in, quiet again once it is read.
TEST(WinSerial, TheDescriptorSignalsWaitingInput) {
  const test::WineWorld world = test::World();
  ASSERT_TRUE(world.ok());
  ASSERT_TRUE(ComOpen(world.simPort, kRateIdle, 0)) << ComLastError();
  const HANDLE ready = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(ComDescriptor(world.simPort)));
  EXPECT_EQ(::WaitForSingleObject(ready, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_NE(ComWrite(world.simPort, "?\r"), 0);
  EXPECT_EQ(::WaitForSingleObject(ready, static_cast<DWORD>(kAnswerLimit.count())), WAIT_OBJECT_0);
  while (ComReadByte(world.simPort) != '\r') ASSERT_TRUE(::WaitForSingleObject(ready, 3000) == WAIT_OBJECT_0);
  EXPECT_EQ(ComRxCount(world.simPort), 0);
  EXPECT_EQ(::WaitForSingleObject(ready, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ComClose(world.simPort);
}

}  // namespace
}  // namespace kolven
